// The resource summary: hooks, rows and levels, the edit of a summary row, removal, marks, the
// copy of tender-material rows and the calculated fields.
#include "uGljHzDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uLocaleNumber.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"
#include "uBizProgress.h"
#include "uOther.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <cassert>
#include <cmath>
#include <cstdint>

using file_schema::ClassId;

namespace gljhz_imp {

// Anything not listed as a number or a boolean goes over as text, so an invalid QVariant arrives
// in the row as an empty string rather than as a null. Unsigned and short types are folded into
// int, and the two 64-bit types into int64_t.
TSVariant ToSVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return TSVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return TSVariant(value.toInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TSVariant(int64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return TSVariant(value.toDouble());
    default:
        return TSVariant(value.toString());
    }
}

// The value of field i: the only value for a single field (element 0 of a list), else element i.
QVariant ValueAt(const QList<QVariant>& values, int count, int i)
{
    // With several fields, a value list that is too short gives an invalid QVariant for the fields
    // past its end. For fields {Mc, Gg} and values {"a"}, Gg gets the invalid value, which later
    // converts to an empty text or to 0, so the field is cleared rather than left alone.
    if (count == 1)
        return values.isEmpty() ? QVariant() : values.front();
    return i < values.size() ? values[i] : QVariant();
}

// A field of the table by its name, letter case ignored; null when none or when it belongs to a
// module the project was not opened with.
TSFRowField* FieldOf(TSFClass* cls, const QString& name)
{
    if (!cls)
        return nullptr;
    // An exact name settles the question: if that field is inactive the answer is null and no
    // other spelling is tried. The scan below runs only when no field has the exact name.
    if (TSFRowField* field = cls->GetFieldByName(name))
        return field->Active() ? field : nullptr;
    for (int i = 0; i < cls->Count(); ++i)
        if (auto* field = dynamic_cast<TSFRowField*>(cls->Fields(i)); field && field->Name().compare(name, Qt::CaseInsensitive) == 0)
            return field->Active() ? field : nullptr;
    return nullptr;
}

// Typed text is read with the locale's number format after trimming, and text that is not a number
// counts as 0 instead of raising an error. Values that are not text use the plain QVariant
// conversion.
double ToNumber(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        double number = 0;
        return TryStrToFloatLocale(value.toString().trimmed(), number) ? number : 0.0;
    }
    return value.toDouble();
}

// A set of code numbers: open addressing, linear probing. Each owner of a build holds one, so
// that the codes of the owner whose lines are being read stay close at hand.
class TCodeSet {
public:
    // The probe stops at the code or at the first free slot. It cannot loop for ever because
    // Insert keeps at least half of the slots free, and an empty table is answered before Slot
    // could mask with a size of 0.
    bool Contains(int code) const
    {
        if (FSlots.empty())
            return false;
        for (size_t i = Slot(code);; i = (i + 1) & (FSlots.size() - 1)) {
            if (FSlots[i] == code)
                return true;
            if (FSlots[i] == kEmpty)
                return false;
        }
    }
    void Insert(int code)
    {
        // The table is kept at most half full. With 16 slots the first eight codes fit, since (7 +
        // 1) * 2 is 16, and inserting a ninth gives 18 and doubles the table to 32. The very first
        // insert takes the same path from size 0.
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        size_t i = Slot(code);
        while (FSlots[i] != kEmpty && FSlots[i] != code)
            i = (i + 1) & (FSlots.size() - 1);
        if (FSlots[i] == kEmpty) {
            FSlots[i] = code;
            ++FCount;
        }
    }

private:
    // Minus one marks a free slot, so it can never be stored as a code. The build only inserts
    // indexes into its code list, which start at 0.
    static constexpr int kEmpty = -1;
    // Codes are small consecutive numbers, and the multiplication scatters them over the table.
    // Masking with size - 1 works as a remainder only while the size is a power of two, which Grow
    // guarantees by starting at 16 and doubling.
    size_t Slot(int code) const { return (size_t(uint32_t(code)) * 0x9E3779B1u) & (FSlots.size() - 1); }
    void Grow()
    {
        // The slot of a code depends on the table size, so the codes are inserted afresh instead
        // of being copied across. The count is reset first because Insert counts them again; the
        // doubled table has room for them all, so this does not call Grow again.
        std::vector<int> old(FSlots.empty() ? 16 : FSlots.size() * 2, kEmpty);
        old.swap(FSlots);
        FCount = 0;
        for (int code : old)
            if (code != kEmpty)
                Insert(code);
    }
    std::vector<int> FSlots;
    size_t FCount = 0;
};

// The owners a build meets, numbered as they come: each one's owner one level up, whether its
// table has a summary, its summary aggregate and categories, each worked out once.
class TBuildOwners {
public:
    explicit TBuildOwners(TFileDataHandler& fd)
        : FFd(fd)
    {
    }
    // The number of an owner row; -1 for none.
    int IndexOf(TSFRowItem* row)
    {
        if (!row)
            return -1;
        // Lines of one owner tend to follow each other, so the last answer is tried before the
        // hash is consulted.
        if (row == FLastRow)
            return FLastIndex;
        auto it = FIndexOf.constFind(row);
        if (it == FIndexOf.constEnd()) {
            TOwner owner;
            owner.Row = row;
            // Whether a summary exists depends on the table and not on the row, so the field
            // lookup by name runs once per class, and later owners of that class take the stored
            // answer.
            auto summary = FHasSummary.constFind(row->SFClassDef());
            if (summary == FHasSummary.constEnd())
                summary = FHasSummary.insert(row->SFClassDef(), row->GetFieldByName(QStringLiteral("GljHz")) != nullptr);
            owner.Summary = summary.value();
            FOwners.push_back(owner);
            it = FIndexOf.insert(row, int(FOwners.size() - 1));
        }
        FLastRow = row;
        FLastIndex = it.value();
        return FLastIndex;
    }
    TSFRowItem* Row(int index) const { return FOwners[size_t(index)].Row; }
    bool HasSummary(int index) const { return FOwners[size_t(index)].Summary; }
    // The owner one level up; -1 for none.
    int Above(int index)
    {
        // IndexOf may append an owner and move the whole vector, so no reference to an element is
        // held across the call, and the element is indexed again to store the result. Minus one is
        // a valid stored answer for "no owner above"; only kUnknown triggers the search.
        if (FOwners[size_t(index)].Above == kUnknown) {
            const int above = IndexOf(FindQdOrGcRow(FFd, FOwners[size_t(index)].Row));
            FOwners[size_t(index)].Above = above;
        }
        return FOwners[size_t(index)].Above;
    }
    // The summary aggregate, made and opened for adding (`prepare`) the first time it is asked for.
    TSFRowItem* Root(int index, void (*prepare)(TSFRowItem*))
    {
        TOwner& owner = FOwners[size_t(index)];
        // The flag is separate from the pointer so that an owner whose aggregate turned out to be
        // null is not asked again for each of its missing rows.
        if (!owner.RootOpened) {
            owner.RootOpened = true;
            owner.Root = owner.Row->GetAggObj(owner.Row->GetFieldByName(QStringLiteral("GljHz")));
            if (owner.Root)
                prepare(owner.Root);
        }
        return owner.Root;
    }
    // The codes known to be borne under the owner (found, or to be made).
    TCodeSet& Codes(int index) { return FOwners[size_t(index)].Codes; }
    // The remembered category of a kind (null until one is remembered).
    TSFRowItem*& Category(int index, int kind)
    {
        // A short list is searched in order, since an owner has few categories. The caller gets a
        // reference to the slot and fills it by assignment. That reference holds only until
        // another kind is added for the same owner, so it must be used at once.
        auto& categories = FOwners[size_t(index)].Categories;
        for (auto& [k, lb] : categories)
            if (k == kind)
                return lb;
        categories.emplace_back(kind, nullptr);
        return categories.back().second;
    }

private:
    static constexpr int kUnknown = -2;
    // Above starts as kUnknown and Root as not opened, so a new entry costs only the summary flag.
    // The rest is worked out on demand, and an owner whose codes all exist already never has its
    // aggregate opened.
    struct TOwner {
        TSFRowItem* Row = nullptr;
        int Above = kUnknown;
        bool Summary = false;
        bool RootOpened = false;
        TSFRowItem* Root = nullptr;
        std::vector<std::pair<int, TSFRowItem*>> Categories;
        TCodeSet Codes;
    };
    TFileDataHandler& FFd;
    std::vector<TOwner> FOwners;
    QHash<TSFRowItem*, int> FIndexOf;
    QHash<TSFClass*, bool> FHasSummary;
    TSFRowItem* FLastRow = nullptr;
    int FLastIndex = -1;
};

} // namespace gljhz_imp

using namespace gljhz_imp;

// Thrown by UpdateFieldValue when the row passed in is not a summary row of this project's own
// data set.
const QString TGljHzDataImp::NotOwnRowText = QStringLiteral("更新工料机汇总必须传入当前文件的工料机汇总行");

// Creating the object installs its hooks on the project's class definitions. The hooks capture
// this object and the file handler, so both must stay alive for as long as those classes can raise
// events or calculate fields.
TGljHzDataImp::TGljHzDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    AttachEvents();
    AttachCalcFields();
}

// ---- small helpers

bool TGljHzDataImp::IsHzRow(const TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::GljHz);
}

bool TGljHzDataImp::IsLbRow(const TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::GljLb);
}

bool TGljHzDataImp::IsOwnHzRow(TSFRowItem* row) const
{
    // The class alone does not tell projects apart by their data, so the owning data set is
    // compared as well. A row from another data set would otherwise be edited through this
    // project's file.
    return IsHzRow(row) && row->SFOwner() == &FFileData.sdFile();
}

TSFRowItem* TGljHzDataImp::OwnerOf(TSFRowItem* row)
{
    // The climb steps over categories and other summary rows and stops at the first ancestor of
    // another type. A row that is itself a summary row or a category therefore gives the element
    // that carries the whole summary. Null comes back for a null row or when the parents run out.
    TSFRowItem* p = row ? row->SFParent() : nullptr;
    while (p) {
        const TFileObjType type = TdmlFileData::RowToFileType(p);
        if (type != fotGljLb && type != fotGljHz)
            return p;
        p = p->SFParent();
    }
    return nullptr;
}

bool TGljHzDataImp::IsMarked(TSFRowItem* gljHz)
{
    return IsGljHzMarked(FFileData, gljHz);
}

bool TGljHzDataImp::OwnerIsQd(TSFRowItem* gljHz)
{
    return TdmlFileData::RowToFileType(OwnerOf(gljHz)) == fotQd;
}

bool TGljHzDataImp::OwnerIsGroupOrDxGc(TSFRowItem* gljHz)
{
    const TFileObjType type = TdmlFileData::RowToFileType(OwnerOf(gljHz));
    return type == fotQtGc || type == fotDxGc;
}

bool TGljHzDataImp::OwnerIsDwOrDxGc(TSFRowItem* gljHz)
{
    const TFileObjType type = TdmlFileData::RowToFileType(OwnerOf(gljHz));
    return type == fotDwGc || type == fotDxGc;
}

int TGljHzDataImp::CategoryKindOf(int kind)
{
    // Three kinds share the category of dgkCl, so a resource of kind dgkZc is filed under dgkCl.
    // AddHzRow and BuildHzRows both go through this mapping; if one skipped it, the same resource
    // could land in a different category depending on how its row was made.
    return kind == int(dgkZc) || kind == int(dgkSb) || kind == int(dgkMm) ? int(dgkCl) : kind;
}

std::vector<TSFRowItem*> TGljHzDataImp::ReferrersOf(TSFRowItem* row)
{
    // References are found by the row's current key, so a row without a key has no referrers. The
    // result is the caller's own list, which may be walked while rows are edited or removed, but
    // the rows in it can become invalid on the way.
    const QString key = row ? row->GetKey() : QString();
    if (key.isEmpty() || !row->SFOwner())
        return {};
    return row->SFOwner()->GetReferList(key);
}

std::vector<TSFRowItem*> TGljHzDataImp::HzReferrersOf(TSFRowItem* row)
{
    std::vector<TSFRowItem*> result;
    for (TSFRowItem* r : ReferrersOf(row))
        if (IsHzRow(r))
            result.push_back(r);
    return result;
}

bool TGljHzDataImp::SetFieldValues(TSFRowItem* row, const TFieldValues& values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds)
        return false;
    // Values equal to the stored ones are dropped before an edit is opened. Writing the code a row
    // already has therefore posts nothing and fires no post events. Entries with a null field are
    // skipped as well.
    std::vector<const std::pair<TSFRowField*, TSVariant>*> changed;
    for (const auto& item : values)
        if (item.first && !(row->GetPropValue(item.first) == item.second))
            changed.push_back(&item);
    if (changed.empty())
        return false;
    // If the row is already being edited, the values join that edit and its opener must post or
    // cancel it. Only an edit opened here is posted, or cancelled on an exception, which is then
    // passed on. False means that nothing was written, either because nothing differed or because
    // no edit could be opened.
    const bool ownEdit = ds->EditingObj() != row;
    if (ownEdit && !ds->Edit(row))
        return false;
    try {
        for (const auto* item : changed)
            row->SetPropValue(item->first, item->second);
        if (ownEdit)
            ds->Post();
    } catch (...) {
        if (ownEdit)
            ds->CancelEdit();
        throw;
    }
    return true;
}

bool TGljHzDataImp::SetJg(TSFRowItem* gljHz, int allJg, double jgl)
{
    const auto& h = FFileData.Fields().GljHz;
    // Both fields go into one edit, so the post events never see the new amount together with the
    // old price flag.
    return SetFieldValues(gljHz, {{h.AllJg, TSVariant(allJg)}, {h.Jgl, TSVariant(jgl)}});
}

bool TGljHzDataImp::Alive(TSFRowItem* row, const QString& key) const
{
    // A row whose last referrer went away may have been removed (and freed) by the no-refer
    // rule: it is looked up again by its key before it is touched.
    return row && !key.isEmpty() && FFileData.sdFile().FindObject(key, true) == row;
}

bool TGljHzDataImp::UsedOutside(TSFRowItem* glj, TSFRowItem* gljHz)
{
    // The lines that reach the summary row (directly or through lower summary rows) are the
    // row's own; the summary rows of other levels only follow them.
    QSet<TSFRowItem*> own;
    std::vector<TSFRowItem*> stack {gljHz};
    // The walk goes down through summary rows until it meets lines. Suppose lines A and B use the
    // resource under two different owners. Asked for A's summary row, own holds only A, and B
    // makes the answer true. Asked for a row one level up that both reach, own holds A and B, and
    // the answer is false.
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        for (TSFRowItem* r : ReferrersOf(row)) {
            if (IsHzRow(r))
                stack.push_back(r);
            else
                own.insert(r);
        }
    }
    for (TSFRowItem* r : ReferrersOf(glj))
        if (r != gljHz && !IsHzRow(r) && !own.contains(r))
            return true;
    return false;
}

void TGljHzDataImp::RemoveRow(TSFRowItem* row)
{
    // A row without a parent is already detached, so asking twice for the same removal does
    // nothing the second time.
    if (row && row->SFParent())
        DeleteRowFromParent(row);
}

// ---- events

void TGljHzDataImp::AttachEvents()
{
    TFileDataHandler& fd = FFileData;
    TSFClass* cls = fd.Class(ClassId::GljHz);
    if (!cls)
        return;
    const auto& h = fd.Fields().GljHz;

    cls->BeforeClone = [](TSBaseRowItem*, TSBaseRowItem*, TSVariant&) { return false; };
    // Lookups elsewhere call the same BuildQdKey with a category or a row and a code. The two must
    // stay in step: if the hook built keys differently, FindObject would miss existing rows and
    // second rows for the same code would be made.
    cls->OnBuildKey = [&fd](TSFRowItem* row, const QString& key) { return BuildQdKey(fd, row, key); };
    cls->OnCanHaveKey = [](TSFRowItem*) { return true; };
    // A summary row goes away when its last referrer does, except a marked one directly under an
    // fotQd owner, which may stand without lines. Any change of code can therefore remove rows as
    // a side effect, which is why callers check Alive or Invalid afterwards.
    cls->OnNoRefer = [this](TSFRowItem* row) {
        if (!IsHzRow(row) || !row->SFParent())
            return;
        if (OwnerIsQd(row) && IsMarked(row))
            return;
        RemoveRow(row);
    };
    // The link to the level above is not a stored pointer but a key derived from the row's place
    // and code. Changing the code changes this key too, so the row one level up must exist under
    // the new code; EnsureUpRow sees to that.
    h.UpLevelGljHz->OnBuildLookupKey
        = [&fd](TSFRowItem* row, TSFRowField*, const QString& key) { return BuildQdKeyOfParent(fd, row, key); };

    // The handler that was there before is kept and called first, so that other parts hooked on
    // the same class keep working. AfterPost is chained in the same way, but calls its predecessor
    // last.
    TSFPostEvent previousBefore = cls->BeforePost;
    cls->BeforePost = [this, previousBefore, h](TSFRowItem* row, TSFPostStatus status) {
        if (previousBefore)
            previousBefore(row, status);
        // The change of code is noted before the post for AfterPost to use. AfterPost tests it
        // before making any row, because the posts made inside AddToUpLevelHz run this handler
        // again and overwrite the member.
        FGljHzBhChanged = row->GetPropChanged(h.Bh);
        RecalcJsJc(row);
    };
    TSFPostEvent previousAfter = cls->AfterPost;
    cls->AfterPost = [this, previousAfter, h, &fd](TSFRowItem* row, TSFPostStatus status) {
        // When the reference upwards could not be entered after a change of code, the missing
        // upper row is made and the reference is then entered again. If a row with that key
        // exists, the failure had another cause and nothing is made.
        if (FGljHzBhChanged && status.Has(psBuildRefFailed)) {
            const QString key = row->GetLookupKey(h.UpLevelGljHz);
            if (!key.isEmpty() && !fd.sdFile().FindObject(key, true) && AddToUpLevelHz(row))
                fd.sdFile().BuildAddRef(row);
        }
        if (previousAfter)
            previousAfter(row, status);
    };

    // Display: "-" for quantities of main materials and equipment, "√" once all is responded.
    auto zcSbDash = [h](TSRowField*, TSBaseRowItem* item, const QString& value) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        return row && IsZcSbMark(row->GetPropAsString(h.Bj)) ? QStringLiteral("-") : value;
    };
    h.Sl->OnGetDrawText = zcSbDash;
    h.FormatedSl->OnGetDrawText = zcSbDash;
    h.TbXySl2->OnGetDrawText = [h](TSRowField*, TSBaseRowItem* item, const QString& value) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        return row && row->GetPropAsBoolean(h.TbXyAllZbSl) ? QStringLiteral("√") : value;
    };
    // An item that is not a TSFRowItem counts as kind 0, which none of the boxes below accept, so
    // no check box appears for it.
    auto kindOf = [h](TSBaseRowItem* item) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        return row ? row->GetPropAsInteger(h.Kind) : 0;
    };
    h.IsSptWgCl->OnGetCheckBoxVisible = [kindOf](TSRowField*, TSBaseRowItem* item) {
        const int kind = kindOf(item);
        return kind == 2 || kind == 4;
    };
    auto zbClBox = [&fd, kindOf](TSBaseRowItem* item) {
        auto* row = dynamic_cast<TSFRowItem*>(item);
        const int kind = kindOf(item);
        return row && (kind == 2 || kind == 4 || kind == 5) && !IsZcSbGlj(fd, row);
    };
    h.IsZbCl->OnGetCheckBoxVisible = [zbClBox](TSRowField*, TSBaseRowItem* item) { return zbClBox(item); };
    // This box follows the same kinds as IsZbCl but is also hidden on a row that is already
    // marked.
    h.IsJzYgCl->OnGetCheckBoxVisible = [this, zbClBox](TSRowField*, TSBaseRowItem* item) {
        return zbClBox(item) && !IsMarked(dynamic_cast<TSFRowItem*>(item));
    };
}

// ---- rows and levels

void TGljHzDataImp::PrepareHzRoot(TSFRowItem* root)
{
    // The categories and rows of a reopened project may still be on file.
    root->LoadChildrenStubs(true);
    if (!root->IsSorted())
        root->ReSort();
}

// Returns the category for a kind, making it when it is missing. In a sorted root the kind is the
// sort value and decides the place; otherwise the category is appended. Kind and name are written
// in a second step, so a null result means that the row itself could not be added.
TSFRowItem* TGljHzDataImp::HzCategoryOf(TSFRowItem* root, int kind)
{
    TFileDataHandler& fd = FFileData;
    if (TSFRowItem* lb = FindGljLbOfKind(fd, root, kind))
        return lb;
    const auto& lbf = fd.Fields().GljLb;
    int index = 0;
    TSFRowItem* lb = root->IsSorted() ? root->AddInSort(fd.Class(ClassId::GljLb), TVariantObject(TSVariant(kind)), index)
                                      : root->Add(fd.Class(ClassId::GljLb));
    if (!lb)
        return nullptr;
    SetFieldValues(lb, {{lbf.Kind, TSVariant(kind)}, {lbf.Mc, TSVariant(DeGljKindName(TDeGljKind(kind)))}});
    return lb;
}

TSFRowItem* TGljHzDataImp::NewHzRow(TSFRowItem* lb, TSFRowItem* gljRow, TSFRowItem* srcRow)
{
    const auto& g = FFileData.Fields().Glj;
    return NewHzRow(lb, gljRow->GetPropAsString(g.Bh), gljRow->GetPropAsString(g.Lb), srcRow);
}

// Makes the row without checking for a duplicate; callers must have looked the code up first. The
// new row is filled inside one edit of the project's data set, and a failure cancels that edit
// before the exception goes on.
TSFRowItem* TGljHzDataImp::NewHzRow(TSFRowItem* lb, const QString& bh, const QString& lbText, TSFRowItem* srcRow)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    TSFDataSet& ds = fd.sdFile();
    TSFClass* cls = fd.Class(ClassId::GljHz);
    TSFRowItem* row = nullptr;
    // This branch refuses a category of another data set, because the insert leaves the row in
    // edit and that edit is closed below through this project's data set. Without the check, the
    // post and the insert would address different data sets.
    if (lb->IsSorted()) {
        // A sorted category keeps its order, so that FindHzRow can look the code up; the row is
        // written in the insert's edit, so that one post builds its key and references.
        if (lb->SFOwner() != &ds)
            return nullptr;
        int index = 0;
        row = lb->AddInSortEditing(cls, TVariantObject(TSVariant(bh)), index);
        if (!row)
            return nullptr;
    } else {
        row = lb->Add(cls);
        if (!row)
            return nullptr;
        ds.Edit(row);
    }
    try {
        // The code of the source row is left out of the copy: it must be the one asked for, and in
        // a sorted category it has already fixed the row's position.
        if (srcRow)
            row->AssignExcept(srcRow, QStringLiteral("Bh"));
        if (!lb->IsSorted())
            row->SetPropAsString(h.Bh, bh);
        row->SetPropAsString(h.Lb, lbText);
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
    return row;
}

TSFRowItem* TGljHzDataImp::AddHzRow(TSFRowItem* gljRow, TSFRowItem* ownerRow, TSFRowItem* srcRow)
{
    // Finds or makes the summary row of a resource under an owner. The owner's aggregate is
    // opened, the category chosen by kind, and the key built from the category and the code; an
    // existing row with that key is returned as it is, without copying srcRow. Null means a row of
    // the wrong class, an owner without a summary, or a failed insert. The level above is left to
    // the caller.
    TFileDataHandler& fd = FFileData;
    if (!gljRow || !ownerRow || gljRow->SFClassDef() != fd.Class(ClassId::Glj))
        return nullptr;
    TSFRowField* aggField = ownerRow->GetFieldByName(QStringLiteral("GljHz"));
    if (!aggField)
        return nullptr;
    TSFRowItem* root = ownerRow->GetAggObj(aggField);
    if (!root)
        return nullptr;
    PrepareHzRoot(root);
    TSFRowItem* lb = HzCategoryOf(root, CategoryKindOf(gljRow->GetPropAsInteger(fd.Fields().Glj.Kind)));
    if (!lb)
        return nullptr;
    const QString key = BuildQdKey(fd, lb, gljRow->GetPropAsString(fd.Fields().Glj.Bh));
    if (TSFRowItem* existing = key.isEmpty() ? nullptr : fd.sdFile().FindObject(key, true); IsHzRow(existing))
        return existing;
    return NewHzRow(lb, gljRow, srcRow);
}

// Looks for a code in each category in turn, since the code alone does not tell the category. In a
// sorted category the found row's code is compared once more, so a position that merely sorts
// alike is not taken for a match. Null when no category holds the code.
TSFRowItem* TGljHzDataImp::FindHzRow(TSFRowItem* hzRootRow, const QString& bh)
{
    if (!hzRootRow)
        return nullptr;
    hzRootRow->LoadChildrenStubs(true);
    const auto& h = FFileData.Fields().GljHz;
    for (int i = 0; i < hzRootRow->Count(); ++i) {
        TSFRowItem* lb = hzRootRow->GetChildren(i);
        if (!IsLbRow(lb))
            continue;
        if (lb->IsSorted()) {
            int index = 0;
            if (lb->Count() > 0 && lb->FindItem(TSVariant(bh), index) && index < lb->Count()) {
                TSFRowItem* row = lb->GetChildren(index);
                if (IsHzRow(row) && row->GetPropAsString(h.Bh) == bh)
                    return row;
            }
        } else {
            // An unsorted category is searched in order (the row keeps its place).
            for (int j = 0; j < lb->Count(); ++j)
                if (TSFRowItem* row = lb->GetChildren(j); IsHzRow(row) && row->GetPropAsString(h.Bh) == bh)
                    return row;
        }
    }
    return nullptr;
}

bool TGljHzDataImp::AddToUpLevelHz(TSFRowItem* row)
{
    // A line is entered in the summary of its own owner, a summary row in that of the owner one
    // level higher. The row made then goes through EnsureUpRow, which calls back here, so the
    // chain climbs by itself. For a line in A, with B above A and C above B, it makes the rows of
    // A, B and C. True also covers a row that was already there.
    TFileDataHandler& fd = FFileData;
    if (!row)
        return false;
    TSFRowField* bhField = row->GetFieldByName(QStringLiteral("Bh"));
    if (!bhField)
        return false;
    const QString bh = row->GetPropAsString(bhField);
    TSFRowItem* owner = FindQdOrGcRow(fd, row);
    if (IsHzRow(row))
        owner = owner ? FindQdOrGcRow(fd, owner) : nullptr;
    if (!owner)
        return false;
    TSFRowItem* glj = bh.isEmpty() ? nullptr : fd.sdFile().FindObject(bh, true);
    TSFRowItem* made = AddHzRow(glj, owner, nullptr);
    if (!made)
        return false;
    EnsureUpRow(made);
    return true;
}

// Works in two passes: the first only reads and lists what is missing, the second makes it. The
// result counts the given rows that have a valid resource and an owner with a summary, whether or
// not a row had to be made for them. It is not the number of new summary rows.
int TGljHzDataImp::BuildHzRows(const std::vector<TSFRowItem*>& rows)
{
    TFileDataHandler& fd = FFileData;
    TSFDataSet& ds = fd.sdFile();
    TSFClass* gljClass = fd.Class(ClassId::Glj);
    const auto& g = fd.Fields().Glj;

    // ---- gather: per row its owner, code and resource; per level the rows still missing, in
    // the order the row-by-row links would make them (a row, then the levels above it that
    // have no row of the code yet). Owners and codes are numbered as they are met; a key is
    // built and looked up once per (owner, code) pair, the first time the pair comes up.
    TBuildOwners owners(fd);
    // Codes and gljOfCode run in parallel and are indexed by the number held in codeIndexOf. A
    // code that leads to no resource is kept with a null entry, so the failed lookup is not
    // repeated for every line that carries it.
    std::vector<QString> codes;
    std::vector<TSFRowItem*> gljOfCode;
    QHash<QString, int> codeIndexOf;
    QHash<TSFClass*, TSFRowField*> codeFieldOf;
    struct TMissing {
        int Owner;
        int Code;
    };
    // Say A1 and A2 both lie under B, B lies under C, and each has one line with the same new
    // code. The first line lists A1, B and C. The second lists A2 and stops at B, which is already
    // noted. Four rows are made, and the method returns 2.
    std::vector<TMissing> missing;
    std::vector<char> linked(rows.size(), 0);
    // Whether the owner already has the code: looked up in the dictionary once per pair.
    auto isPresent = [&](int owner, int code) {
        // Only hits are remembered here. After a miss the caller adds the code itself when it puts
        // the pair on the missing list, and that is what keeps the same pair from being listed
        // twice.
        TCodeSet& borne = owners.Codes(owner);
        if (borne.Contains(code))
            return true;
        if (!ds.FindObject(GetRowKey(fd, owners.Row(owner), codes[size_t(code)]), true))
            return false;
        borne.Insert(code);
        return true;
    };
    TSFClass* lastClass = nullptr;
    TSFRowField* lastField = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        TSFRowItem* row = rows[i];
        if (!row)
            continue;
        // The code field is looked up by name once per class, and a run of rows of one class does
        // not even touch the hash. A class without the field keeps a null entry, and its rows are
        // skipped.
        if (row->SFClassDef() != lastClass) {
            lastClass = row->SFClassDef();
            auto field = codeFieldOf.find(lastClass);
            if (field == codeFieldOf.end())
                field = codeFieldOf.insert(lastClass, row->GetFieldByName(QStringLiteral("Bh")));
            lastField = field.value();
        }
        if (!lastField)
            continue;
        const QString bh = row->GetPropAsString(lastField);
        int owner = owners.IndexOf(FindQdOrGcRow(fd, row));
        // This is the same rule as in AddToUpLevelHz: a summary row counts for the owner above its
        // own, a line for its own.
        if (IsHzRow(row))
            owner = owner >= 0 ? owners.Above(owner) : -1;
        if (owner < 0 || bh.isEmpty())
            continue;
        auto found = codeIndexOf.constFind(bh);
        if (found == codeIndexOf.constEnd()) {
            TSFRowItem* glj = ds.FindObject(bh, true);
            codes.push_back(bh);
            gljOfCode.push_back(glj && glj->SFClassDef() == gljClass ? glj : nullptr);
            found = codeIndexOf.insert(bh, int(codes.size() - 1));
        }
        const int code = found.value();
        TSFRowItem* glj = gljOfCode[size_t(code)];
        if (!glj || !owners.HasSummary(owner))
            continue;
        // The row counts as linked once resource and summary are known, before it is clear whether
        // anything is missing. A repeated run with nothing left to make therefore returns the same
        // number.
        linked[i] = 1;
        if (!isPresent(owner, code)) {
            owners.Codes(owner).Insert(code);
            missing.push_back({owner, code});
        }
        // The level above is made while it has no row of the code; a level that has one ends
        // the climb (its own levels were made with it).
        for (int up = owners.Above(owner); up >= 0 && owners.HasSummary(up); up = owners.Above(up)) {
            if (isPresent(up, code))
                break;
            owners.Codes(up).Insert(code);
            missing.push_back({up, code});
        }
    }

    // ---- make: the missing rows in one pass, each in one edit; the aggregates and categories
    // are opened once per owner, and what a row takes from its resource is read once per code.
    struct TResourceText {
        bool Read = false;
        int Kind = 0;
        QString Bh;
        QString Lb;
    };
    std::vector<TResourceText> texts(codes.size());
    for (const TMissing& m : missing) {
        TSFRowItem* root = owners.Root(m.Owner, &TGljHzDataImp::PrepareHzRoot);
        if (!root)
            continue;
        TResourceText& text = texts[size_t(m.Code)];
        if (!text.Read) {
            TSFRowItem* glj = gljOfCode[size_t(m.Code)];
            text = {true, CategoryKindOf(glj->GetPropAsInteger(g.Kind)), glj->GetPropAsString(g.Bh),
                glj->GetPropAsString(g.Lb)};
        }
        TSFRowItem*& lb = owners.Category(m.Owner, text.Kind);
        // The reference points into the owner's cache, so the assignment also serves the following
        // rows of that kind. The remembered category is tested again because it may have become
        // invalid since it was stored.
        if (!lb || lb->Invalid())
            lb = HzCategoryOf(root, text.Kind);
        if (lb)
            NewHzRow(lb, text.Bh, text.Lb, nullptr);
    }
    return int(std::count(linked.begin(), linked.end(), char(1)));
}

void TGljHzDataImp::EnsureUpRow(TSFRowItem* gljHz)
{
    // The database enters a reference to a key that has no row yet without failing, so the
    // row one owner up is made here whenever it is missing (the post rule covers a failed link).
    if (!IsHzRow(gljHz))
        return;
    // An empty lookup key means there is no level above, and that ends the climb. Otherwise only
    // the next level is checked here; AddToUpLevelHz calls back for the one after it.
    const QString key = gljHz->GetLookupKey(FFileData.Fields().GljHz.UpLevelGljHz);
    if (!key.isEmpty() && !FFileData.sdFile().FindObject(key, true))
        AddToUpLevelHz(gljHz);
}

// ---- the edit of a summary row

QString TGljHzDataImp::NextZbCode(bool machine)
{
    // The two series are separate, one for machines and one for materials. A code counts as taken
    // when any object of the file has it as its key, whether or not a summary row shows it.
    TSFDataSet& ds = FFileData.sdFile();
    const QString first = machine ? QStringLiteral("_ZBJX001") : QStringLiteral("_ZBCL001");
    auto taken = [&ds](const QString& candidate) { return ds.FindObject(candidate, true) != nullptr; };
    return taken(first) ? GetNextSerialText(first, taken, 0, 1) : first;
}

bool TGljHzDataImp::MergeJgl(TSFRowItem* src, TSFRowItem* dest)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    // The amount of src is added to dest: 3 on src and 5 on dest give 8. src keeps its own amount,
    // so the caller must remove it or the 3 would count twice. Nothing is moved, and false
    // returned, when src has no amount or when both rows satisfy IsZbClRow.
    const double jgl = src->GetPropAsFloat(h.Jgl);
    if (jgl == 0 || (IsZbClRow(fd, src) && IsZbClRow(fd, dest)))
        return false;
    const double sum = dest->GetPropAsFloat(h.Jgl) + jgl;
    if (IsZbClRow(fd, dest))
        SetJg(dest, int(ajkPart), sum);
    else
        SetFieldValues(dest, {{h.Jgl, TSVariant(sum)}});
    return true;
}

void TGljHzDataImp::PassCodeToReferrers(TSFRowItem* row, const QString& code, bool merge)
{
    PassCodeToRows(ReferrersOf(row), code, merge);
}

void TGljHzDataImp::PassCodeToRows(const std::vector<TSFRowItem*>& rows, const QString& code, bool merge)
{
    // Referrers lie on lower levels, so the recursion runs down until it reaches the FxGlj lines,
    // which take the code as their Bh. Example: a row passes on Y to a referrer coded X. If that
    // owner has no row Y, X is renamed; if it has one, the lines below X are moved to Y and X is
    // removed. Rows that are neither kind are ignored.
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    const auto& fx = fd.Fields().FxGlj;
    for (TSFRowItem* referrer : rows) {
        if (referrer->Invalid())
            continue;
        if (referrer->SFClassDef() == fd.Class(ClassId::FxGlj)) {
            // The code is written in the bsDataFill state, which must be left on both paths. An
            // exception that skipped EndBizState would leave the whole file in that state.
            fd.BeginBizState(bsDataFill);
            try {
                SetFieldValues(referrer, {{fx.Bh, TSVariant(code)}});
            } catch (...) {
                fd.EndBizState(bsDataFill);
                throw;
            }
            fd.EndBizState(bsDataFill);
            continue;
        }
        if (!IsHzRow(referrer))
            continue;
        TSFRowItem* r = referrer;
        // The referrers and the key are read before the code changes, because both depend on the
        // row's current key. The old key is also what Alive needs further down.
        const std::vector<TSFRowItem*> lower = ReferrersOf(r);
        const QString rKey = r->GetKey();
        const QString key = BuildQdKey(fd, r, code);
        TSFRowItem* r2 = key.isEmpty() ? nullptr : fd.sdFile().FindObject(key, true);
        if (!IsHzRow(r2) || r2 == r)
            r2 = nullptr;
        // With no other row of the new code under this owner, the row is simply renamed and its
        // upper link checked. In a merge its effective quantity Jgl2 is then fixed as Jgl for
        // owners of type fotDwGc and fotDxGc, and a row that satisfies IsZbClRow is flagged
        // ajkPart as well.
        if (!r2) {
            SetFieldValues(r, {{h.Bh, TSVariant(code)}});
            EnsureUpRow(r);
            if (merge && OwnerIsDwOrDxGc(r) && r->GetPropAsFloat(h.Jgl2) != 0) {
                SetFieldValues(r, {{h.Jgl, TSVariant(r->GetPropAsFloat(h.Jgl2))}});
                if (IsZbClRow(fd, r))
                    SetFieldValues(r, {{h.AllJg, TSVariant(int(ajkPart))}});
            }
        } else if (OwnerIsDwOrDxGc(r2)) {
            MergeJgl(r, r2);
        }
        PassCodeToRows(lower, code, merge);
        // The row is removed only when another one has taken its place. Moving the last line away
        // may already have set off the no-refer rule, so it is looked up by its old key first.
        if (r2 && Alive(r, rKey))
            RemoveRow(r);
    }
}

TSFRowItem* TGljHzDataImp::UpdateFieldValue(
    TSFRowItem* gljHz, const QStringList& fields, const QList<QVariant>& values, bool flag)
{
    (void)flag;
    // The edit goes through a key record: it is filled from the row, the offered values are
    // applied, and the builder looks for a resource that fits. Then the current resource is
    // changed in place, a new one is built, or the row moves to a matching one. The result is the
    // row that now shows the resource, possibly another one, or null if none is found. Null also
    // comes back without an owner, builder or key record; a foreign row throws.
    TFileDataHandler& fd = FFileData;
    if (!IsOwnHzRow(gljHz))
        throw EBizException(NotOwnRowText);
    TSFRowItem* owner = OwnerOf(gljHz);
    assert(owner && "uGljHzDataImp: a summary row without an owner");
    if (!owner)
        return nullptr;
    const auto& h = fd.Fields().GljHz;
    const auto& g = fd.Fields().Glj;
    IGljBuilder* builder = fd.GljBuilder().get();
    if (!builder)
        return nullptr;
    IGljKeyInfoPtr key;
    if (!builder->BuildKeyInfoWith(owner, gljHz, key) || !key)
        return nullptr;

    // 3. The values offered to the record.
    const int count = int(fields.size());
    bool bhChanged = false;
    QStringList rest;
    QList<QVariant> restValues;
    for (int i = 0; i < count; ++i) {
        const QString& name = fields[i];
        const QVariant value = ValueAt(values, count, i);
        const QString lower = name.toLower();
        bool taken = true;
        if (lower == u"bh") {
            key->SetOrigBh(value.toString());
            bhChanged = true;
        } else if (lower == u"mc") {
            key->SetMc(value.toString());
        } else if (lower == u"gg") {
            key->SetGg(value.toString());
        } else if (lower == u"dw") {
            key->SetDw(value.toString());
        } else if (lower == u"bj") {
            key->SetBj(value.toString());
        } else if (lower == u"srdj") {
            // A blank price means 0 here and so clears the entered price.
            key->SetSrDj(value.toString().trimmed().isEmpty() ? 0.0 : ToNumber(value));
        } else if (lower == u"kind") {
            key->SetKind(TDeGljKind(value.toInt()));
        } else if (lower == u"fbcgfs") {
            key->SetFbCgFs(TFbCgFs(value.toInt()));
        } else if (lower == u"fbcgr") {
            key->SetFbCgr(TFbCgr(value.toInt()));
        } else if (lower == u"fdl") {
            key->SetFdl(ToNumber(value));
        } else if (lower == u"zsl") {
            key->SetZsl(ToNumber(value));
        } else if (lower == u"gljmark") {
            key->SetMark(TGljMarks::FromBits(uint32_t(value.toLongLong())));
        } else if (lower == u"gslbguid") {
            key->SetGsLbGuid(value.toString());
            // Without a GsLbGuid, gmZyCl is dropped unless gmZbCl, gmZbJx or kind 4 still
            // justifies it; with one, kinds 2, 4, 5 and 6 get it. Kind and marks are read from the
            // record, so values for them placed earlier in the same call already count.
            TGljMarks marks = key->Mark();
            const int kind = int(key->Kind());
            if (key->GsLbGuid().isEmpty()) {
                if (!marks.Contains(gmZbCl) && !marks.Contains(gmZbJx) && kind != 4)
                    marks.Exclude(gmZyCl);
            } else if (kind == 2 || kind == 4 || kind == 5 || kind == 6) {
                marks.Include(gmZyCl);
            }
            key->SetMark(marks);
        } else {
            taken = key->UpdatePropery(name, value);
        }
        // A field offered alone is kept for the last step even if the record took it, so it is
        // also written directly to the row or the resource. Among several fields, only those the
        // record refused are kept.
        if (count == 1 || !taken) {
            rest << name;
            restValues << value;
        }
    }

    // 4, 5. The current resource and a matching one.
    const QString oldBh = gljHz->GetPropAsString(h.Bh);
    TSFRowItem* current = fd.sdFile().FindObject(oldBh, true);
    if (current && current->SFClassDef() != fd.Class(ClassId::Glj))
        current = nullptr;
    TSFRowItem* oldJx = current ? GetJxFxOfRow(fd, current, false) : nullptr;
    // Everything describing the old state is read before any row is changed. Once lines have been
    // moved to another code, UsedOutside would no longer see who shared the old resource.
    const bool sharedElsewhere = current && UsedOutside(current, gljHz);
    const QString rowKey = gljHz->GetKey();
    const bool marked = IsMarked(gljHz);
    TGljKeyInfoCompares compares = key->Changeds();
    compares = marked ? compares.Exclude(gkicBh) : compares.Include(gkicBh);
    key->SetChangeds(compares);
    TSFRowItem* match = builder->Find(*key);
    bool codeChanged = bhChanged;
    // No fitting resource exists, so the question is whether the current one may be altered. If
    // lines outside this row use it, a new one must be built so that they keep theirs. For a
    // marked row, outside an IsGlQdFile project, the new one gets the next free code of its
    // series.
    if (!match) {
        if (marked) {
            if (sharedElsewhere) {
                if (!IsGlQdFile(fd))
                    key->SetOrigBh(NextZbCode(key->Kind() == dgkJx));
                codeChanged = true;
            }
        } else {
            codeChanged = codeChanged || sharedElsewhere;
        }
    }

    TSFRowItem* category = gljHz->SFParent();
    TSFRowItem* glj = current;
    // 7. No match.
    if (!match) {
        if (codeChanged) {
            glj = builder->Build(*key);
            if (glj) {
                SetFieldValues(glj, {{g.JgKind, TSVariant(gljHz->GetPropAsInteger(h.JgKind))}});
                const QString code = glj->GetPropAsString(g.Bh);
                // The row takes the new code before its referrers do. In the opposite order,
                // EnsureUpRow for a lower row would find no upper row with the new code and would
                // make a second one beside this one.
                SetFieldValues(gljHz, {{h.Bh, TSVariant(code)}});
                EnsureUpRow(gljHz);
                PassCodeToReferrers(gljHz, code, false);
            }
        } else if (current) {
            // This is reached only when no code was entered and no line outside this row uses the
            // resource, so overwriting it in place changes nobody else's data.
            builder->FillGljData(current, *key);
        }
    } else if (match != current) {
        // 8. Another resource matches.
        const QString code = match->GetPropAsString(g.Bh);
        // The match may already have a row in this category. The key is built from the category
        // and the new code, and a hit on the edited row itself does not count as another row.
        const QString otherKey = category ? BuildQdKey(fd, category, code) : QString();
        TSFRowItem* other = otherKey.isEmpty() ? nullptr : fd.sdFile().FindObject(otherKey, true);
        if (!IsHzRow(other) || other == gljHz)
            other = nullptr;
        if (other) {
            // Two rows of one category would now show the same resource, so this one gives way. In
            // IsDeMode its amount is added to the other row first, and the outcome decides whether
            // the lower rows merge as well. A marked row in an IsTbFile project stays although its
            // lines have moved.
            const bool merged = IsDeMode(fd) && MergeJgl(gljHz, other);
            PassCodeToReferrers(gljHz, code, merged);
            if (!(IsTbFile(fd) && marked) && Alive(gljHz, rowKey))
                RemoveRow(gljHz);
        } else {
            SetFieldValues(gljHz, {{h.Bh, TSVariant(code)}});
            EnsureUpRow(gljHz);
            PassCodeToReferrers(gljHz, code, false);
        }
        glj = match;
    }
    // The source of the price belongs to what the user sees on the row, so it follows from the old
    // resource to the new one, whether that was built or found.
    if (glj && glj != current && current)
        SetFieldValues(glj, {{g.DjSrKind, current->GetPropValue(g.DjSrKind)},
                                {g.DjLyBz, current->GetPropValue(g.DjLyBz)}});

    // 9. The row that shows the resource now.
    TSFRowItem* result = gljHz;
    if (glj && glj != current) {
        const QString newBh = glj->GetPropAsString(g.Bh);
        // If the key for the new code leads to the edited row, that row was renamed and still
        // stands. After a merge it is gone or still has its old code, and the scan then finds the
        // row that took over.
        if (category && Alive(gljHz, BuildQdKey(fd, category, newBh))) {
            result = gljHz;
        } else {
            result = nullptr;
            for (int i = 0; category && i < category->Count(); ++i)
                if (TSFRowItem* row = category->GetChildren(i); IsHzRow(row) && row->GetPropAsString(h.Bh) == newBh) {
                    result = row;
                    break;
                }
        }
        // The old resource is dropped only when it has no children, its code contains a dot and
        // nothing refers to it any more. If it stays, the breakdown below its JxFx row is copied
        // to the new resource, replacing what was there. If it has none, the new one's is emptied,
        // so both agree.
        if (current && current->Count() == 0 && oldBh.contains(u'.') && !fd.sdFile().HaveRefer(current))
            RemoveRow(current);
        else if (current) {
            TSFRowItem* newJx = GetJxFxOfRow(fd, glj, false);
            if (oldJx && oldJx->Count() > 0) {
                newJx = GetJxFxOfRow(fd, glj, true);
                if (newJx) {
                    newJx->ClearItems();
                    newJx->CloneAllChildrenFrom(oldJx, true);
                    const auto& k = fd.Fields().JxFxKind;
                    SetFieldValues(newJx, {{k.Selected, oldJx->GetPropValue(k.Selected)},
                                              {k.Mc, oldJx->GetPropValue(k.Mc)}, {k.Hj, oldJx->GetPropValue(k.Hj)}});
                }
            } else if (newJx) {
                newJx->ClearItems();
            }
        }
    }

    // 12. The fields the record did not take.
    if (!rest.isEmpty()) {
        TSFClass* hzClass = fd.Class(ClassId::GljHz);
        TSFRowItem* target = result;
        // The first remaining field decides where the whole list goes. In module 1, with that
        // field on the summary table, the values are written to the summary row, and those whose
        // name starts with Hz_ are also handed to DispachJcVal. Otherwise they go to the resource.
        // Names the chosen table does not know, or that are inactive there, are skipped.
        if (fd.ModulesID() == 1 && FieldOf(hzClass, rest.front()) && target) {
            TFieldValues list;
            QStringList down;
            QList<QVariant> downValues;
            for (int i = 0; i < rest.size(); ++i) {
                if (TSFRowField* field = FieldOf(hzClass, rest[i])) {
                    list.emplace_back(field, ToSVariant(restValues[i]));
                    if (rest[i].startsWith(u"Hz_")) {
                        down << rest[i];
                        downValues << restValues[i];
                    }
                }
            }
            SetFieldValues(target, list);
            if (!down.isEmpty())
                DispachJcVal(target, down, downValues);
        } else if (glj) {
            TFieldValues list;
            for (int i = 0; i < rest.size(); ++i) {
                // The code of a resource is its key: a rename goes through the record above.
                if (rest[i].compare(u"Bh", Qt::CaseInsensitive) == 0)
                    continue;
                if (TSFRowField* field = FieldOf(glj->SFClassDef(), rest[i]))
                    list.emplace_back(field, ToSVariant(restValues[i]));
            }
            SetFieldValues(glj, list);
        }
    }
    return result;
}

// ---- removal and marks

void TGljHzDataImp::RemoveNoReferedItems(TSFRowItem* hzRootRow)
{
    if (!hzRootRow)
        return;
    // The loop runs backwards so that a removal does not shift the rows still to be visited.
    // Categories are entered by recursion and stay even when they end up empty. Unlike the
    // no-refer rule, this makes no exception for marked rows.
    for (int i = hzRootRow->Count() - 1; i >= 0; --i) {
        TSFRowItem* child = hzRootRow->GetChildren(i);
        if (IsHzRow(child)) {
            if (ReferrersOf(child).empty())
                RemoveRow(child);
        } else {
            RemoveNoReferedItems(child);
        }
    }
}

void TGljHzDataImp::ClearZBClMarks(TSFRowItem* gljHzRootRow)
{
    if (!gljHzRootRow)
        return;
    const auto& h = FFileData.Fields().GljHz;
    // The marked rows are collected first, because UpdateFieldValue may move a row to another
    // resource and remove or add rows in the category being walked. A row removed by an earlier
    // update is skipped. The root must belong to this project, since UpdateFieldValue throws for
    // other rows.
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < gljHzRootRow->Count(); ++i) {
        TSFRowItem* lb = gljHzRootRow->GetChildren(i);
        for (int j = 0; IsLbRow(lb) && j < lb->Count(); ++j)
            if (TSFRowItem* row = lb->GetChildren(j);
                IsHzRow(row) && TGljMarks::FromBits(uint32_t(row->GetPropAsInt64(h.GljMark))).Contains(gmZbCl))
                rows.push_back(row);
    }
    for (TSFRowItem* row : rows)
        if (!row->Invalid())
            UpdateFieldValue(row, {QStringLiteral("GljMark")}, {QVariant(qlonglong(row->GetPropAsInt64(h.GljMark) & 250))},
                false);
}

void TGljHzDataImp::ClearQdZgXmMarks(TSFRowItem* gljHzRow)
{
    TFileDataHandler& fd = FFileData;
    // The walk follows the referring summary rows down to the fotQd owners and clears ZgXm there.
    // Owners of type fotFb, fotDwGc and fotDxGc are passed through; any other type ends that
    // branch. Owners already at false are not posted again, thanks to SetFieldValues.
    for (TSFRowItem* r : HzReferrersOf(gljHzRow)) {
        TSFRowItem* owner = OwnerOf(r);
        const TFileObjType type = TdmlFileData::RowToFileType(owner);
        if (type == fotQd)
            SetFieldValues(owner, {{fd.Fields().Qd.ZgXm, TSVariant(false)}});
        else if (type == fotFb || type == fotDwGc || type == fotDxGc)
            ClearQdZgXmMarks(r);
    }
}

void TGljHzDataImp::ClearAllQdZBClMarks(TSFRowItem* gljHzRow)
{
    TFileDataHandler& fd = FFileData;
    // Takes the same way down as ClearQdZgXmMarks, but at each fotQd owner it clears the marks in
    // the whole summary and not only on the row that led there. An owner without an aggregate is
    // covered by the null test in ClearZBClMarks.
    for (TSFRowItem* r : HzReferrersOf(gljHzRow)) {
        TSFRowItem* owner = OwnerOf(r);
        const TFileObjType type = TdmlFileData::RowToFileType(owner);
        if (type == fotQd)
            ClearZBClMarks(owner->QueryAggObj(fd.Fields().Qd.GljHz));
        else if (type == fotFb || type == fotDwGc || type == fotDxGc)
            ClearAllQdZBClMarks(r);
    }
}

// ---- tender-material copy

void TGljHzDataImp::CopyZbClHzRows(TSFRowItem* hzOwnerRow, TSFRowItem* srcHzRootRow)
{
    TFileDataHandler& fd = FFileData;
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(srcHzRootRow);
    if (!hzOwnerRow || !srcFd)
        return;
    IBizProgressPtr progress = fd.SysService() ? fd.SysService()->GetProgress() : nullptr;
    const bool started = progress && !progress->IsProgressing();
    if (started)
        progress->BeginProgress(QStringLiteral("复制招标材料"), false);
    // Ends the progress on every way out, including the early return below and an exception. It
    // holds a pointer only when the progress was begun here, so one begun by a caller is left
    // running.
    struct TEnd {
        IBizProgressPtr P;
        ~TEnd()
        {
            if (P)
                P->EndProgress();
        }
    } end {started ? progress : nullptr};

    IGljBuilder* builder = fd.GljBuilder().get();
    if (!builder)
        return;
    const auto& sh = srcFd->Fields().GljHz;
    TSFClass* srcHz = srcFd->Class(ClassId::GljHz);
    const bool withJx = IsSlQdZtb(fd);
    // Depth first in source order; a summary row is not walked below.
    std::vector<TSFRowItem*> ordered;
    std::function<void(TSFRowItem*)> visit = [&](TSFRowItem* node) {
        for (int i = 0; i < node->Count(); ++i) {
            TSFRowItem* child = node->GetChildren(i);
            if (child->SFClassDef() != srcHz) {
                visit(child);
                continue;
            }
            const TGljMarks marks = TGljMarks::FromBits(uint32_t(child->GetPropAsInt64(sh.GljMark)));
            if (marks.Contains(gmZbCl) || (withJx && marks.Contains(gmZbJx)))
                ordered.push_back(child);
        }
    };
    visit(srcHzRootRow);
    for (TSFRowItem* src : ordered) {
        IGljKeyInfoPtr key;
        if (!builder->BuildKeyInfoWith(OwnerOf(src), src, key) || !key)
            continue;
        // The resource is found or built in this project, and AddHzRow returns an existing row of
        // the same code. Copying the same source twice therefore adds no second row. No source row
        // is passed on, so a new row gets only its code and Lb.
        if (TSFRowItem* glj = builder->FindAndBuild(*key, false, false))
            AddHzRow(glj, hzOwnerRow, nullptr);
    }
}

// ---- calculated fields

double TGljHzDataImp::CalcFtHj(TSFRowItem* lb)
{
    TFileDataHandler& fd = FFileData;
    const auto& lbf = fd.Fields().GljLb;
    // Only the category of kind 1 has a difference to spread: the owner's Rgf less the category's
    // own total. With an Rgf of 1050 and a total of 1000 it is 50, and it is negative when the
    // total is larger. Other owner types give 0.
    if (lb->GetPropAsInteger(lbf.Kind) != 1)
        return 0;
    TSFRowItem* owner = OwnerOf(lb);
    switch (TdmlFileData::RowToFileType(owner)) {
    case fotDwGc:
        return owner->GetPropAsFloat(fd.Fields().DwGc.Rgf) - lb->GetPropAsFloat(lbf.Hj);
    case fotDxGc:
        return owner->GetPropAsFloat(fd.Fields().DxGc.Rgf) - lb->GetPropAsFloat(lbf.Hj);
    case fotQtGc:
        return owner->GetPropAsFloat(fd.Fields().QtGc.Rgf) - lb->GetPropAsFloat(lbf.Hj);
    default:
        return 0;
    }
}

double TGljHzDataImp::CalcHjZb(TSFRowItem* row)
{
    TSFRowItem* lb = row->SFParent();
    if (!IsLbRow(lb))
        return 0;
    // The row's share of its category in percent: 250 out of a total of 1000 gives 25. An empty
    // category has total 0 and yields 0 instead of a division by zero.
    const double total = lb->GetPropAsFloat(FFileData.Fields().GljLb.Hj);
    return total == 0 ? 0.0 : row->GetPropAsFloat(FFileData.Fields().GljHz.Hj) * 100 / total;
}

double TGljHzDataImp::CalcHjAfterFt(TSFRowItem* row)
{
    const auto& h = FFileData.Fields().GljHz;
    const double hj = row->GetPropAsFloat(h.Hj);
    TSFRowItem* lb = row->SFParent();
    if (!IsLbRow(lb))
        return hj;
    const double ftHj = lb->GetPropAsFloat(FFileData.Fields().GljLb.FtHj);
    const double hjZb = row->GetPropAsFloat(h.HjZb);
    // The row takes its percentage of the category's difference: 250 + 50 * 25 / 100 gives 262.5,
    // rounded to two places. A row with no amount, price, quantity or share keeps its plain total,
    // so nothing is spread onto rows that could not show it.
    if (hj == 0 || row->GetPropAsFloat(h.Dj) == 0 || row->GetPropAsFloat(h.FormatedSl) == 0 || ftHj == 0 || hjZb == 0)
        return hj;
    return FloatRound(2, hj + ftHj * hjZb / 100);
}

double TGljHzDataImp::CalcFormatedSl(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    const double sl = row->GetPropAsFloat(h.Sl);
    TSFRowItem* owner = OwnerOf(row);
    // Directly under an fotQd owner the formatting also depends on the owner's quantity, with a
    // separate rule for marked rows. On higher levels only the row's own quantity counts.
    if (TdmlFileData::RowToFileType(owner) == fotQd) {
        const double qdSl = owner->GetPropAsFloat(fd.Fields().Qd.Sl);
        return IsMarked(row) ? fd.GetZbGljSlAtQd(qdSl, sl) : fd.GetGljSlAtQd(qdSl, sl);
    }
    if (IsMarked(row) && (IsGlQdFile(fd) || IsQtHy(fd)))
        return fd.Ztb_FormatGlOrQtHyZbClSl(sl);
    return fd.Ztb_FormatSl(sl);
}

double TGljHzDataImp::CalcFormatedSlHj(TSFRowItem* row)
{
    const auto& h = FFileData.Fields().GljHz;
    const TFileObjType type = TdmlFileData::RowToFileType(OwnerOf(row));
    if (type == fotQd)
        return row->GetPropAsFloat(h.FormatedSl);
    if (type != fotFb && type != fotDwGc && type != fotDxGc && type != fotQtGc)
        return 0;
    // Above the fotQd level the total is built from the formatted quantities of the rows below,
    // through this same field. Two lower rows with 1.2 and 0.8 give 2.0. This can differ from
    // formatting the unrounded sum, which is what FormatedSl does.
    double sum = 0;
    for (TSFRowItem* r : HzReferrersOf(row))
        sum += r->GetPropAsFloat(h.FormatedSlHj);
    return sum;
}

double TGljHzDataImp::CalcZbZSl(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    TSFRowItem* owner = OwnerOf(row);
    if (TdmlFileData::RowToFileType(owner) == fotQd) {
        if (IsTbFile(fd) && (IsGlQdFile(fd) || IsSlQdZtb(fd) || IsQtHy(fd)))
            return row->GetPropAsFloat(h.ZbSl);
        return row->GetPropAsFloat(h.FormatedSl);
    }
    const bool group = TdmlFileData::RowToFileType(owner) == fotQtGc;
    double sum = 0;
    for (TSFRowItem* r : HzReferrersOf(row)) {
        double value = r->GetPropAsFloat(h.ZbZSl);
        // Under an fotQtGc owner each fotDxGc part counts as often as its Fys says. Parts of 10
        // with Fys 3 and 5 with Fys 1 give 35. Rows below other owners are added once.
        if (group)
            if (TSFRowItem* rOwner = OwnerOf(r); TdmlFileData::RowToFileType(rOwner) == fotDxGc)
                value *= rOwner->GetPropAsFloat(fd.Fields().DxGc.Fys);
        sum += value;
    }
    return fd.Ztb_FormatSl(sum);
}

double TGljHzDataImp::CalcTbXySl(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    const double slHj = row->GetPropAsFloat(h.FormatedSlHj);
    if (IsTbFile(fd) && IsSlQdZtb(fd) && row->GetPropAsInteger(h.ZbClKind) == 0) {
        // The quantity is capped by ZbZSl when that is set. With 100 in FormatedSlHj, a ZbZSl of
        // 80 gives 80, while 0 or 120 gives 100.
        const double zb = row->GetPropAsFloat(h.ZbZSl);
        if (zb > 0 && zb < slHj)
            return zb;
    }
    return slHj;
}

QString TGljHzDataImp::CalcLyBh(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    if (!row->GetAncestorOf(fd.Class(ClassId::Qd), false))
        return {};
    const auto& fx = fd.Fields().FxGlj;
    QStringList codes;
    for (TSFRowItem* r : ReferrersOf(row)) {
        if (r->SFClassDef() != fd.Class(ClassId::FxGlj))
            continue;
        // A line without children is listed by its own Visible flag, and one with children only
        // when NeedJpFx is off. CalcVisible applies the same test, so the two should be changed
        // together.
        const bool shown = r->Count() == 0 ? r->GetPropAsBoolean(fx.Visible) : !r->GetPropAsBoolean(fx.NeedJpFx);
        if (!shown)
            continue;
        // The line's XyqBh is preferred and its Bh is the fallback. Each code is listed once, in
        // the order in which the referrers come.
        QString code = r->GetPropAsString(fx.XyqBh);
        if (code.isEmpty())
            code = r->GetPropAsString(fx.Bh);
        if (!codes.contains(code))
            codes << code;
    }
    return codes.join(u',');
}

bool TGljHzDataImp::CalcVisible(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    const auto& fx = fd.Fields().FxGlj;
    // A quantity or a mark is enough to show the row. Otherwise one visible referrer suffices, and
    // since lower summary rows are asked for this same field, a shown line at the bottom makes
    // every level above it visible.
    if (row->GetPropAsFloat(h.Sl) != 0 || IsMarked(row))
        return true;
    for (TSFRowItem* r : ReferrersOf(row)) {
        if (r->SFClassDef() == fd.Class(ClassId::FxGlj)) {
            if (r->Count() == 0 ? r->GetPropAsBoolean(fx.Visible) : !r->GetPropAsBoolean(fx.NeedJpFx))
                return true;
        } else if (IsHzRow(r) && r->GetPropAsBoolean(h.Visible)) {
            return true;
        }
    }
    return false;
}

double TGljHzDataImp::CalcShl(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    double sum = 0;
    int count = 0;
    for (TSFRowItem* r : ReferrersOf(row)) {
        double value = 0;
        if (r->SFClassDef() == fd.Class(ClassId::FxGlj))
            value = r->GetPropAsFloat(fd.Fields().FxGlj.Shl);
        else if (IsHzRow(r))
            value = r->GetPropAsFloat(fd.Fields().GljHz.Shl);
        // A plain average of the referrers with a positive value, not weighted by quantity. Values
        // 2, 4 and 0 give 3, because the 0 is left out of both sum and count. On higher levels it
        // is an average of the averages below.
        if (value > 0) {
            sum += value;
            ++count;
        }
    }
    return count == 0 ? 0.0 : FloatRound(2, sum / count);
}

QString TGljHzDataImp::CalcBjSm(TSFRowItem* row)
{
    TFileDataHandler& fd = FFileData;
    const QString bj = row->GetPropAsString(fd.Fields().GljHz.Bj);
    if (bj.isEmpty() || !fd.SysService())
        return {};
    std::shared_ptr<IBjSmDict> dict = fd.SysService()->GetBjSmDict();
    if (!dict)
        return {};
    QStringList result;
    // Bj may hold several marks in one text, so each mark of the dictionary is searched for inside
    // it. The descriptions come out in dictionary order, not in the order of the marks in Bj.
    for (const QString& description : dict->Descriptions()) {
        const QString mark = dict->MarkOf(description);
        if (!mark.isEmpty() && bj.contains(mark))
            result << description;
    }
    return result.join(u',');
}

void TGljHzDataImp::AttachCalcFields()
{
    TFileDataHandler& fd = FFileData;
    const auto& h = fd.Fields().GljHz;
    // A null field is passed over, so a formula may be given for a field the project does not
    // have. Formulas read other calculated fields, for example ZbClHj reads TbXySl, which reads
    // FormatedSlHj, which reads FormatedSl. A new formula must not close such a chain into a
    // circle.
    auto calc = [](TSFRowField* field, auto fn) {
        if (field)
            field->OnCalcField = [fn](TSFRowItem* row, TSFRowField*) { return TSVariant(fn(row)); };
    };
    calc(fd.Fields().GljLb.FtHj, [this](TSFRowItem* row) { return CalcFtHj(row); });
    calc(h.HjZb, [this](TSFRowItem* row) { return CalcHjZb(row); });
    calc(h.HjAfterFt, [this](TSFRowItem* row) { return CalcHjAfterFt(row); });
    calc(h.SlAfterFt, [this, h](TSFRowItem* row) {
        TFileDataHandler& d = FFileData;
        const double formatted = row->GetPropAsFloat(h.FormatedSl);
        if (formatted == 0)
            return 0.0;
        // The quantity is worked back from the adjusted total: 262.5 at a price of 10 gives 26.25
        // before formatting. Without a total or a price the formatted quantity stands, which also
        // avoids dividing by zero.
        const double hj = row->GetPropAsFloat(h.HjAfterFt);
        const double dj = row->GetPropAsFloat(h.Dj);
        return hj != 0 && dj != 0 ? d.Ztb_FormatSl(hj / dj) : formatted;
    });
    calc(h.FormatedHl, [this, h](TSFRowItem* row) {
        TSFRowItem* owner = OwnerOf(row);
        if (TdmlFileData::RowToFileType(owner) != fotQd)
            return 0.0;
        return FFileData.GetDwSlOfGljAtQd(owner->GetPropAsFloat(FFileData.Fields().Qd.Sl), row->GetPropAsFloat(h.Sl));
    });
    calc(h.FormatedSl, [this](TSFRowItem* row) { return CalcFormatedSl(row); });
    calc(h.FormatedSlHj, [this](TSFRowItem* row) { return CalcFormatedSlHj(row); });
    calc(h.FormatedJg, [this, h](TSFRowItem* row) { return FFileData.Ztb_FormatJg(row->GetPropAsFloat(h.Dj)); });
    calc(h.McGg, [h](TSFRowItem* row) {
        return QString(row->GetPropAsString(h.Mc) + u' ' + row->GetPropAsString(h.Gg)).trimmed();
    });
    calc(h.LyBh, [this](TSFRowItem* row) { return CalcLyBh(row); });
    calc(h.ZbZSl, [this](TSFRowItem* row) { return CalcZbZSl(row); });
    calc(h.TbXySl, [this](TSFRowItem* row) { return CalcTbXySl(row); });
    calc(h.TbXySl2, [this](TSFRowItem* row) { return CalcTbXySl(row); });
    calc(h.TbXyAllZbSl, [this, h](TSFRowItem* row) {
        TFileDataHandler& d = FFileData;
        if (!IsTbFile(d))
            return true;
        // True when the required quantity is covered, which TbXySl2 shows as a tick. A ZbZSl of 80
        // against a FormatedSlHj of 100 is covered. If nothing is required, any positive quantity
        // will do. Outside an IsTbFile project the answer is simply true.
        const double t = d.Ztb_FormatSl(row->GetPropAsFloat(h.ZbZSl));
        if (t <= 0)
            return row->GetPropAsFloat(h.Sl) > 0;
        if (IsGlQdFile(d) || IsQtHy(d))
            return t <= row->GetPropAsFloat(h.Sl);
        return t <= row->GetPropAsFloat(h.FormatedSlHj);
    });
    calc(h.ZbClHj, [this, h](TSFRowItem* row) {
        TFileDataHandler& d = FFileData;
        const double q = !IsZbFile(d) && IsSlQdZtb(d) ? row->GetPropAsFloat(h.TbXySl) : row->GetPropAsFloat(h.ZbZSl);
        return d.Ztb_FormatJg(row->GetPropAsFloat(h.FormatedJg) * q);
    });
    calc(h.Jgl2, [this, h](TSFRowItem* row) {
        // The effective quantity: rows that satisfy IsZbClRow count with their full Sl, others
        // with the stored Jgl. PassCodeToRows reads it in a merge to turn the effective value into
        // a stored one.
        return IsZbClRow(FFileData, row) ? row->GetPropAsFloat(h.Sl) : row->GetPropAsFloat(h.Jgl);
    });
    calc(h.IsJxFx, [this](TSFRowItem* row) {
        TSFRowItem* glj = GetGljOfRow(FFileData, row);
        return glj && HasJxFx(FFileData, GetJxFxOfRow(FFileData, glj, false));
    });
    calc(h.Visible, [this](TSFRowItem* row) { return CalcVisible(row); });
    calc(h.IsSptWgCl, [h](TSFRowItem* row) { return row->GetPropAsString(h.Bj).contains(u'K'); });
    calc(h.IsZbCl, [this](TSFRowItem* row) { return IsGljHzZbCl(FFileData, row); });
    calc(h.BjSm, [this](TSFRowItem* row) { return CalcBjSm(row); });
    calc(h.Shl, [this](TSFRowItem* row) { return CalcShl(row); });
}

// ---- registration

void biz_data::RegisterGljHzDataImps(TFileDataImpRegistry& registry, bool install)
{
    // The same function serves both directions, so the slot is named in one place. The registered
    // factory makes a new object for the handler it is given, and creating that object is what
    // attaches the hooks to the project's classes.
    if (!install) {
        registry.UnRegister(TFileDataSlot::GljHz);
        return;
    }
    registry.Register<TFileDataSlot::GljHz>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGljHzDataImp>(fileData); });
}
