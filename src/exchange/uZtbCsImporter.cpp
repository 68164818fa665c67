// The import of measures, other items, statutory fees, taxes, tender materials and water-works
// equipment from the bill-of-quantities exchange file.
#include "uZtbCsImporter.h"

#include "uFeeTableRules.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataImpBase.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uSFDataSet.h"
#include "uZtbData.h"

#include <array>
#include <bit>
#include <vector>

namespace exchange {

// The folder is built in batches of files: the helpers of this module have a name of their own.
namespace ztb_cs_import {

using file_schema::ClassId;

// The statutory-fee kinds 1 to 6: hint name and rate name (the fee code is GfKindCode).
struct TGfKindRec {
    const char16_t* HintName;
    // The key under which ImportGfXm hands the rate to UpdateFyMbFlz when one group of rates
    // serves the whole fee template.
    const char16_t* RateName;
};
// The index is the TGfKind value, so the order must follow that enum. Entry 0 stands for "no
// kind", and the lookups below refuse it.
constexpr TGfKindRec kGfKinds[] = {
    {u"", u""},
    {u"社会保险费", u"F3"},
    {u"管理人员", u"F9"},
    {u"生产工人", u"F10"},
    {u"住房公积金", u"F4"},
    {u"工程排污费", u"F2"},
    {u"河道管理费", u"F8"},
};
// Set by hand, unlike kZtbZyCount. It must stay equal to the number of entries above, because it
// bounds both the table lookups and the slot array of TGfGroup.
constexpr int kGfKindCount = 7;

// The tender specialties as the statutory-fee rows name them, with their fee expressions.
struct TZtbZyFeeRec {
    const char16_t* Name;
    // Holds the fee base only, without rate or outer brackets; ImportGfXm wraps it as
    // "(Expr)*rate%".
    const char16_t* Expr;
};
// The index is the TZtbZy value, so entries may not be reordered apart from the enum. The
// water-works specialties at the end share one expression, but each keeps its own name because the
// name goes into the label of the fee sub-row.
constexpr TZtbZyFeeRec kZtbZyFees[] = {
    {u"", u""},
    {u"土建装饰", u"E44+E57*20%"},
    {u"安装工程", u"E45+E58*20%"},
    {u"市政土建", u"E46+E59*20%"},
    {u"市政安装", u"E47+E60*20%"},
    {u"轨道土建", u"E48+E61*20%"},
    {u"轨道安装", u"E49+E62*20%"},
    {u"园林种植", u"E50+E63*20%"},
    {u"园林养护", u"E51+E64*20%"},
    {u"仿古建筑", u"E52+E65*20%"},
    {u"房修工程", u"E53+E66*20%"},
    {u"民防工程", u"E54+E67*20%"},
    {u"市政管网", u"E55+E68*20%"},
    {u"水务工程", u"E56+E69*20%"},
    {u"水利土方工程", u"E56+E69*20%"},
    {u"水利泵（闸）站工程", u"E56+E69*20%"},
    {u"水利水（套）闸工程-围涂工程", u"E56+E69*20%"},
    {u"水利护岸-塘堤-桥涵-道路-农田水利工程", u"E56+E69*20%"},
    {u"水利安装工程", u"E56+E69*20%"},
};
constexpr int kZtbZyCount = int(std::size(kZtbZyFees));

// Raised as an exception, so it ends the import; the two texts after it are only added to the
// hints.
const QString kNoDlBjFb = QStringLiteral("目标文件中没有发现独立报价分部行！");
const QString kGfIncomplete = QStringLiteral("规费费率数据不完整！");
const QString kSjZero = QStringLiteral("税金 费率为零！");

// One fee group of the statutory-fee step: a slot per fee kind, and the specialties the group
// stands for.
struct TGfSlot {
    // In percent: 2.5 means 2.5 %, since the sign is appended when the fee expression is built.
    double Rate = 0;
    // The extended code, with the group's number as a suffix from the second group on.
    QString Code;
    // Tells a rate of zero that the file really gives from a kind the file does not list. Only the
    // former earns a zero-rate hint.
    bool Present = false;
};
struct TGfGroup {
    // Indexed by TGfKind; slot 0 stays unused.
    std::array<TGfSlot, kGfKindCount> Slots;
    // The identity of the group: rows whose calculation base yields the same set of specialties
    // share one group.
    TZtbZySet Zys;
};

// A rate as text in a fee expression: the shortest form that reads back as the same number.
QString RateText(double rate)
{
    // Fifteen significant digits keep binary noise out of the text: 2.50 becomes "2.5", and 0.1 +
    // 0.2 becomes "0.3".
    return QString::number(rate, 'g', 15);
}

// Sets fields of a target row in one post; the edit is cancelled when a value is refused.
class TRowPost {
public:
    // A null row, or one the data set will not edit, leaves FEditing false. The setters and Post()
    // then do nothing, so callers can chain them without checking the row first.
    TRowPost(TFileDataHandler& fd, TSFRowItem* row)
        : FDs(fd.sdFile())
        , FRow(row)
    {
        FEditing = row && FDs.Edit(row);
    }
    // Reached with FEditing still set only if Post() did not complete, for instance when a setter
    // threw. The half-filled row is then rolled back and the data set is not left in edit state.
    ~TRowPost()
    {
        if (FEditing)
            FDs.CancelEdit();
    }
    TRowPost(const TRowPost&) = delete;
    TRowPost& operator=(const TRowPost&) = delete;

    TRowPost& Text(TSFRowField* field, const QString& value)
    {
        // A null field is skipped, so a value whose field the target lacks is dropped and the rest
        // of the chain still runs.
        if (FEditing && field)
            FRow->SetPropAsString(field, value);
        return *this;
    }
    TRowPost& Float(TSFRowField* field, double value)
    {
        if (FEditing && field)
            FRow->SetPropAsFloat(field, value);
        return *this;
    }
    TRowPost& Int(TSFRowField* field, int value)
    {
        if (FEditing && field)
            FRow->SetPropAsInteger(field, value);
        return *this;
    }
    TRowPost& Int64(TSFRowField* field, int64_t value)
    {
        if (FEditing && field)
            FRow->SetPropAsInt64(field, value);
        return *this;
    }
    TRowPost& Bool(TSFRowField* field, bool value)
    {
        if (FEditing && field)
            FRow->SetPropAsBoolean(field, value);
        return *this;
    }
    void Post()
    {
        if (!FEditing)
            return;
        FDs.Post();
        // Cleared only after the data set has accepted the post; if Post() throws, the destructor
        // still cancels the edit.
        FEditing = false;
    }

private:
    TSFDataSet& FDs;
    TSFRowItem* FRow;
    bool FEditing = false;
};

bool IsOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    // Only direct children are looked at, and the first match in row order wins.
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (IsOf(fd, parent->GetChildren(i), id))
            return parent->GetChildren(i);
    return nullptr;
}

// The unit project, single project or project row at or above the row; null.
TSFRowItem* LevelOf(TFileDataHandler& fd, TSFRowItem* row)
{
    // The row itself is tested first, so a level row answers itself.
    for (; row; row = row->SFParent())
        if (IsOf(fd, row, ClassId::DwGc) || IsOf(fd, row, ClassId::DxGc) || IsOf(fd, row, ClassId::QtGc))
            return row;
    return nullptr;
}

TSFRowField* LevelField(TSFRowItem* gcRow, const char* name)
{
    return gcRow ? gcRow->GetFieldByName(QString::fromLatin1(name)) : nullptr;
}

// The specialties recorded on a level, kept there as a bit mask in an integer field. A null row or
// a row without the field reads as the empty set, which callers treat as "nothing known yet".
TZtbZySet ZtbKindSetOf(TSFRowItem* gcRow)
{
    TSFRowField* field = LevelField(gcRow, "ZtbKindSet");
    return field ? TZtbZySet::FromBits(uint32_t(gcRow->GetPropAsInt64(field))) : TZtbZySet {};
}

// Adds a specialty to the level's mask. It reads the stored set first and posts only on a real
// change, so repeated calls with the same specialty cause no further edits.
void AddToZtbKindSet(TFileDataHandler& fd, TSFRowItem* gcRow, TZtbZy zy)
{
    TSFRowField* field = LevelField(gcRow, "ZtbKindSet");
    if (!field || zy == ztbNone)
        return;
    TZtbZySet set = ZtbKindSetOf(gcRow);
    if (set.Contains(zy))
        return;
    set.Include(zy);
    TRowPost(fd, gcRow).Int64(field, int64_t(set.ToBits())).Post();
}

// The smallest specialty of a set; ztbNone for an empty set.
TZtbZy FirstZtbZy(TZtbZySet set)
{
    // Starts at 1 because 0 is ztbNone. The result depends on enum order, not on the order in
    // which specialties were added.
    for (int i = 1; i < kZtbZyCount; ++i)
        if (set.Contains(TZtbZy(i)))
            return TZtbZy(i);
    return ztbNone;
}

int CountOf(TZtbZySet set)
{
    // Each specialty is one bit of the mask, so the number of set bits is the number of
    // specialties.
    return std::popcount(uint64_t(set.ToBits()));
}

} // namespace ztb_cs_import

using namespace ztb_cs_import;

QString ZtbZyFeeName(TZtbZy specialty)
{
    // The cast value is checked against the table before use: ztbNone and values beyond the last
    // entry give an empty string instead of reading outside the array.
    const int i = int(specialty);
    return i > 0 && i < kZtbZyCount ? QString::fromUtf16(kZtbZyFees[i].Name) : QString();
}

QString ZtbZyFeeExpr(TZtbZy specialty)
{
    const int i = int(specialty);
    return i > 0 && i < kZtbZyCount ? QString::fromUtf16(kZtbZyFees[i].Expr) : QString();
}

QString GfKindHintName(TGfKind kind)
{
    const int i = int(kind);
    return i > 0 && i < kGfKindCount ? QString::fromUtf16(kGfKinds[i].HintName) : QString();
}

QString GfKindRateName(TGfKind kind)
{
    const int i = int(kind);
    return i > 0 && i < kGfKindCount ? QString::fromUtf16(kGfKinds[i].RateName) : QString();
}

// ---- TZtbCsImporter

namespace ztb_cs_import {

// Reads fields of exchange rows; a field the variant leaves out, or one of another class, reads
// as empty.
class TExRow {
public:
    TExRow(TdmlZtb& ztb, TSFRowItem* row)
        : FZtb(ztb)
        , FRow(row)
    {
    }
    QString Text(TZtbField field) const
    {
        TSFRowField* f = Field(field);
        return f ? FRow->GetPropAsString(f) : QString();
    }
    double Float(TZtbField field) const
    {
        TSFRowField* f = Field(field);
        return f ? FRow->GetPropAsFloat(f) : 0.0;
    }
    int Int(TZtbField field) const
    {
        TSFRowField* f = Field(field);
        return f ? FRow->GetPropAsInteger(f) : 0;
    }
    bool Bool(TZtbField field) const
    {
        TSFRowField* f = Field(field);
        return f && FRow->GetPropAsBoolean(f);
    }

private:
    TSFRowField* Field(TZtbField field) const
    {
        // The class comparison matters because a field belongs to one row class. Reading it from a
        // row of another class is avoided here, so the readers above can return their empty value
        // instead.
        TSFRowField* f = FZtb.Field(field);
        return f && FRow && f->DefClass() == FRow->ClassDef() ? f : nullptr;
    }
    TdmlZtb& FZtb;
    TSFRowItem* FRow;
};

// The children of an exchange row that are of a class.
std::vector<TSFRowItem*> ExChildren(TdmlZtb& ztb, TSFRowItem* exRow, TZtbClass cls)
{
    // Collects the matches into a list in file order. Callers can then loop over it, or test it
    // for emptiness, without repeating the class test.
    std::vector<TSFRowItem*> out;
    TSFClass* want = ztb.Class(cls);
    for (int i = 0; exRow && want && i < exRow->Count(); ++i)
        if (exRow->GetChildren(i)->SFClassDef() == want)
            out.push_back(exRow->GetChildren(i));
    return out;
}

// The key of a provisional-price material: texts joined without a separator.
QString MaterialKey(std::initializer_list<QString> parts)
{
    // The order of the parts is part of the key. ImportMainMaterials and ImportClZgj must pass
    // them alike, as name, specification, unit, price, with the bill identifier in front for the
    // row table. The price takes part as text, so "12.5" and "12.50" are different keys.
    QString key;
    for (const QString& part : parts)
        key += part;
    return key;
}

} // namespace ztb_cs_import

TZtbCsImporter::TZtbCsImporter(
    TFileDataHandler& target, TdmlZtb& ztb, QStringList& hints, TZtbCsImportHooks hooks)
    : FTarget(target)
    , FZtb(ztb)
    , FHints(hints)
    , FHooks(std::move(hooks))
{
}

IFileDataHelperForZtb& TZtbCsImporter::Ztb() const
{
    // Needs a target whose ZtbImp() is set, as the result is dereferenced at once. Fetching and
    // creating the special target rows goes through this helper.
    return *FTarget.ZtbImp();
}

// The template's items are derived again over its rates (when the fee rules are installed).
void TZtbCsImporter::LoadRates(TSFRowItem* fyMbb)
{
    if (const std::shared_ptr<IFeeTableRules>& rules = FeeTableRules())
        rules->LoadRates(FTarget, fyMbb, nullptr);
}

bool TZtbCsImporter::IsEx(TSFRowItem* exRow, int cls) const
{
    return exRow && exRow->SFClassDef() == FZtb.Class(TZtbClass(cls));
}

void TZtbCsImporter::ListStarts(TZtbCsListKind kind, TSFRowItem* newList)
{
    // The hook stays silent in the continuing part of a split group, so a list that is spread over
    // several parts is not announced again for each of them.
    if (FHooks.ListStarts && newList && !Options.GroupContinues)
        FHooks.ListStarts(kind, newList);
}

void TZtbCsImporter::ListImported(TZtbCsListKind kind, TSFRowItem* newList)
{
    if (FHooks.ListImported && newList && !Options.GroupContinues)
        FHooks.ListImported(kind, newList);
}

void TZtbCsImporter::RecordTree(TSFRowItem* exRow)
{
    if (!exRow)
        return;
    // Only rows that have an XhGuid field can be recorded. Rows without one are still descended
    // into, as their children may carry it. A parent is recorded before its children.
    if (FHooks.RecordExtract && exRow->GetFieldByName(QStringLiteral("XhGuid")))
        FHooks.RecordExtract(exRow);
    for (int i = 0; i < exRow->Count(); ++i)
        RecordTree(exRow->GetChildren(i));
}

// In a split group's continuing part nothing is made; on the bid road the rows are recorded.
bool TZtbCsImporter::Continuing(TSFRowItem* exRow)
{
    // A true result tells the caller to stop at once. The importers call this before touching any
    // target list, so a continuing part adds no rows or rates.
    if (!Options.GroupContinues)
        return false;
    if (Options.ImportForTb)
        for (int i = 0; exRow && i < exRow->Count(); ++i)
            RecordTree(exRow->GetChildren(i));
    return true;
}

// ---- levels

void TZtbCsImporter::ImportLevel(TSFRowItem* exLevel, TSFRowItem* gcRow)
{
    if (!exLevel || !gcRow)
        return;
    const bool unit = IsOf(FTarget, gcRow, ClassId::DwGc);
    // A unit project holds its measures and other items as children, the other levels in their
    // aggregates of the same name.
    auto listOf = [&](ClassId id, const char* aggName) -> TSFRowItem* {
        // The aggregate lookup gives null when the level lacks the field. That null is passed on,
        // and ImportMeasures and ImportOtherItems return on it, so the level simply gets no such
        // rows.
        if (unit)
            return ChildOf(FTarget, gcRow, id);
        TSFRowField* field = LevelField(gcRow, aggName);
        return field ? gcRow->GetAggObj(field) : nullptr;
    };
    // Children are handled in file order, and one unknown to the chain below is skipped. Fee
    // elements are not tested for children: an empty tax element still reaches ImportSjXm and
    // produces its zero-rate hint.
    for (int i = 0; i < exLevel->Count(); ++i) {
        TSFRowItem* child = exLevel->GetChildren(i);
        // Empty measure and other-item elements make no lists.
        if (IsEx(child, int(TZtbClass::CsXm)) && child->Count() > 0)
            ImportMeasures(listOf(ClassId::Cs, "Cs"), child);
        else if (IsEx(child, int(TZtbClass::QtXm)) && child->Count() > 0)
            ImportOtherItems(listOf(ClassId::QtXm, "QtXm"), child);
        else if (IsEx(child, int(TZtbClass::DwGcGfXm)) || IsEx(child, int(TZtbClass::DxGcGfXm))
            || IsEx(child, int(TZtbClass::GcXmGfXm)))
            ImportGfXm(gcRow, child);
        else if (IsEx(child, int(TZtbClass::DwGcSjXm)) || IsEx(child, int(TZtbClass::DxGcSjXm))
            || IsEx(child, int(TZtbClass::GcXmSjXm)))
            ImportSjXm(gcRow, child);
        else if (IsEx(child, int(TZtbClass::GcSbXm)) && IsOf(FTarget, gcRow, ClassId::QtGc)
            && !Options.GroupContinues)
            ImportGcSbXm(gcRow, child);
    }
}

// ---- measures

void TZtbCsImporter::ImportMeasures(TSFRowItem* csList, TSFRowItem* exCsXm)
{
    // Continuing() stands last in the condition because it has a side effect: it may record the
    // rows, which should happen only for valid arguments.
    if (!csList || !exCsXm || Continuing(exCsXm))
        return;
    for (int i = 0; i < exCsXm->Count(); ++i) {
        TSFRowItem* child = exCsXm->GetChildren(i);
        if (IsEx(child, int(TZtbClass::ZjCsXm)))
            ImportZjCsXm(csList, child);
        else if (IsEx(child, int(TZtbClass::DjCsXm)))
            ImportDjCsXm(csList, child);
    }
}

void TZtbCsImporter::ImportZjCsXm(TSFRowItem* csList, TSFRowItem* exZjCsXm)
{
    TSFRowItem* zjCs = Ztb().Ztb_GetZjCsRow(csList);
    if (!zjCs)
        return;
    for (int i = 0; exZjCsXm && i < exZjCsXm->Count(); ++i) {
        TSFRowItem* child = exZjCsXm->GetChildren(i);
        if (IsEx(child, int(TZtbClass::AqWmCsXm)))
            ImportAqWmCsXm(zjCs, child);
        else if (IsEx(child, int(TZtbClass::QtCsXm)))
            ImportQtCsXm(zjCs, child);
    }
}

void TZtbCsImporter::ImportAqWmCsXm(TSFRowItem* zjCsRow, TSFRowItem* exAqWmCsXm)
{
    TSFRowItem* fl = Ztb().Ztb_GetAqWmCsFl(zjCsRow);
    if (!fl)
        return;
    for (TSFRowItem* zm : ExChildren(FZtb, exAqWmCsXm, TZtbClass::ZjCsZm))
        ImportZjCsZm(fl, zm);
    ListImported(TZtbCsListKind::AqWmCs, fl);
}

void TZtbCsImporter::ImportQtCsXm(TSFRowItem* zjCsRow, TSFRowItem* exQtCsXm)
{
    TSFRowItem* fl = Ztb().Ztb_GetQtCsFl(zjCsRow);
    if (!fl)
        return;
    // The mark is optional: a category row without the field is left as it is, and the measures
    // below are imported either way.
    if (TSFRowField* exported = fl->GetFieldByName(QStringLiteral("Exported"))) {
        TRowPost post(FTarget, fl);
        post.Bool(exported, true).Post();
    }
    for (TSFRowItem* zm : ExChildren(FZtb, exQtCsXm, TZtbClass::ZjCsZm))
        ImportZjCsZm(fl, zm);
    ListImported(TZtbCsListKind::QtCs, fl);
}

void TZtbCsImporter::ImportZjCsZm(TSFRowItem* parent, TSFRowItem* exZjCsZm)
{
    if (!parent || !exZjCsZm)
        return;
    // Copies one lump-sum measure and then calls itself for the measures nested in it, so the
    // target tree gets the same depth and order as the file. If a row cannot be made, its whole
    // subtree is left out.
    TSFRowItem* row = Ztb().Ztb_NewZjCsXm(parent);
    if (!row)
        return;
    const TExRow ex(FZtb, exZjCsZm);
    const auto& f = FTarget.Fields().ZjCsXm;
    TRowPost post(FTarget, row);
    post.Text(f.Xh, ex.Text(TZtbField::ZjCsZm_CsXh))
        .Text(f.Guid, ex.Text(TZtbField::ZjCsZm_XhGuid))
        .Text(f.Bh, ex.Text(TZtbField::ZjCsZm_CsBm))
        .Text(f.Mc, ex.Text(TZtbField::ZjCsZm_CsMc))
        .Text(f.Dw, ex.Text(TZtbField::ZjCsZm_CsDw))
        .Text(f.GzNr, ex.Text(TZtbField::ZjCsZm_CsGzNr))
        .Bool(f.YqMx, ex.Bool(TZtbField::ZjCsZm_CsYqMx));
    // In a bid import the rate and the base are left alone; only the descriptive fields come from
    // the file.
    if (!Options.ImportForTb) {
        const double rate = ex.Float(TZtbField::ZjCsZm_CsFl);
        post.Float(f.Fl, rate);
        // The file gives rate and amount but the row needs the base, so it is worked back: an
        // amount of 250 at a rate of 5 gives 100 * 250 / 5 = 5000. A rate of zero would divide by
        // zero, so the base then stays as it was.
        if (rate != 0)
            post.Text(f.JsJc, RateText(FloatRound(2, 100 * ex.Float(TZtbField::ZjCsZm_CsHj) / rate)));
    }
    // The edit is closed before the recursion, which creates and edits further rows in the same
    // data set.
    post.Post();
    for (TSFRowItem* zm : ExChildren(FZtb, exZjCsZm, TZtbClass::ZjCsZm))
        ImportZjCsZm(row, zm);
}

void TZtbCsImporter::ImportDjCsXm(TSFRowItem* csList, TSFRowItem* exDjCsXm)
{
    TSFRowItem* djCs = Ztb().Ztb_GetDjCsRow(csList);
    if (!djCs)
        return;
    // The start hook runs before the first bill list and the end hook after the last one, so a
    // caller can set up and finish the whole list around the ImportQdList calls.
    ListStarts(TZtbCsListKind::DjCs, djCs);
    for (TSFRowItem* list : ExChildren(FZtb, exDjCsXm, TZtbClass::ZyQd)) {
        // Writing bills is the caller's work. Without the hook nothing is created, and each list
        // is named in the hints so that the user learns what was left out.
        if (FHooks.ImportQdList)
            FHooks.ImportQdList(list, djCs);
        else
            FHints << QStringLiteral("单价措施项目清单未导入：%1")
                          .arg(TExRow(FZtb, list).Text(TZtbField::ZyQd_QdMc));
    }
    ListImported(TZtbCsListKind::DjCs, djCs);
}

// ---- other items

void TZtbCsImporter::ImportOtherItems(TSFRowItem* qtXmList, TSFRowItem* exQtXm)
{
    if (!qtXmList || !exQtXm || Continuing(exQtXm))
        return;
    for (int i = 0; i < exQtXm->Count(); ++i) {
        TSFRowItem* child = exQtXm->GetChildren(i);
        if (IsEx(child, int(TZtbClass::ZlJe)))
            ImportZlJe(qtXmList, child);
        else if (IsEx(child, int(TZtbClass::ZgjXx)))
            ImportZgjXx(qtXmList, child);
        else if (IsEx(child, int(TZtbClass::Jrg)))
            ImportJrg(qtXmList, child);
        else if (IsEx(child, int(TZtbClass::ZCbFwf)))
            ImportZcbFwf(qtXmList, child);
        else if (IsEx(child, int(TZtbClass::DlBj)))
            ImportDlBj(qtXmList, child);
    }
}

void TZtbCsImporter::ImportZlJe(TSFRowItem* qtXmList, TSFRowItem* exZlJe)
{
    TSFRowItem* fl = Ztb().Ztb_GetZlJeFl(qtXmList);
    if (!fl)
        return;
    const auto& f = FTarget.Fields().ZlJe;
    for (TSFRowItem* mx : ExChildren(FZtb, exZlJe, TZtbClass::ZlJeMx)) {
        TSFRowItem* row = Ztb().Ztb_NewZlJe(fl);
        // A row that cannot be made is skipped and the remaining ones are still imported.
        if (!row)
            continue;
        const TExRow ex(FZtb, mx);
        TRowPost(FTarget, row)
            .Int(f.Xh, ex.Int(TZtbField::ZlJeMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::ZlJeMx_XhGuid))
            .Text(f.Mc, ex.Text(TZtbField::ZlJeMx_Mc))
            .Float(f.Je, ex.Float(TZtbField::ZlJeMx_Je))
            .Text(f.Bz, ex.Text(TZtbField::ZlJeMx_Bz))
            .Text(f.Dw, ex.Text(TZtbField::ZlJeMx_Dw))
            .Post();
    }
}

void TZtbCsImporter::ImportZgjXx(TSFRowItem* qtXmList, TSFRowItem* exZgjXx)
{
    TSFRowItem* zgjXx = Ztb().Ztb_GetZgjXxFl(qtXmList);
    if (!zgjXx)
        return;
    for (int i = 0; exZgjXx && i < exZgjXx->Count(); ++i) {
        TSFRowItem* child = exZgjXx->GetChildren(i);
        if (IsEx(child, int(TZtbClass::ZyGcZgj)))
            ImportZyGcZgj(zgjXx, child);
        else if (IsEx(child, int(TZtbClass::ClZgj)))
            ImportClZgj(zgjXx, child);
    }
}

void TZtbCsImporter::ImportZyGcZgj(TSFRowItem* zgjXxRow, TSFRowItem* exZyGcZgj)
{
    TSFRowItem* fl = Ztb().Ztb_GetZyGcZgjFl(zgjXxRow);
    if (!fl)
        return;
    // Found by walking up from the category row. It may be null; the specialty then stays at its
    // default below, and no set is updated.
    TSFRowItem* level = LevelOf(FTarget, fl);
    // Chooses how the specialty is stored: as the file's own text in GcSxStr, or as the enum
    // number in GcSx. Only one of the two is written.
    const bool asText = FTarget.IsQdMode() && !FTarget.IsGlQdFile();
    const auto& f = FTarget.Fields().ZyGcZgj;
    for (TSFRowItem* mx : ExChildren(FZtb, exZyGcZgj, TZtbClass::ZyGcZgjMx)) {
        TSFRowItem* row = Ztb().Ztb_NewZyGcZgj(fl);
        if (!row)
            continue;
        const TExRow ex(FZtb, mx);
        const QString gcSx = ex.Text(TZtbField::ZyGcZgjMx_GcSx);
        TZtbZy zy = ztbTj;
        // A bid import, or a file flagged FileIsTbqd, takes the specialty from the name in the
        // row. Otherwise the specialties already recorded on the level win, and the name is used
        // only while that set is empty. With several recorded, the one with the smallest enum
        // value is taken.
        if (Options.ImportForTb || Options.FileIsTbqd)
            zy = ZtbZyOfName(gcSx);
        else if (level) {
            const TZtbZySet set = ZtbKindSetOf(level);
            zy = set.IsEmpty() ? ZtbZyOfName(gcSx) : FirstZtbZy(set);
        }
        TRowPost post(FTarget, row);
        post.Int(f.Xh, ex.Int(TZtbField::ZyGcZgjMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::ZyGcZgjMx_XhGuid))
            .Text(f.Mc, ex.Text(TZtbField::ZyGcZgjMx_Mc))
            .Int(f.FbCgFs, int(FbCgFsOfName(ex.Text(TZtbField::ZyGcZgjMx_FbCgFs))))
            .Int(f.FbCgr, int(FbCgrOfName(ex.Text(TZtbField::ZyGcZgjMx_FbCgr))))
            .Float(f.Hj, ex.Float(TZtbField::ZyGcZgjMx_Hj));
        if (asText)
            post.Text(f.GcSxStr, gcSx);
        else
            post.Int(f.GcSx, int(zy));
        post.Post();
        // In text mode the row itself does not hold the enum value, so the specialty is kept on
        // the level instead. This runs after the post because it edits another row.
        if (asText)
            AddToZtbKindSet(FTarget, level, zy);
    }
}

TSFRowItem* TZtbCsImporter::ClZgjFlOf(TSFRowItem* qtXmListOrLevel)
{
    TSFRowItem* zgjXx = Ztb().Ztb_GetZgjXxFl(qtXmListOrLevel);
    return zgjXx ? Ztb().Ztb_GetClZgjFl(zgjXx) : nullptr;
}

QString TZtbCsImporter::ZgjClBh(TSFRowItem* from, const QString& zbBh, bool forceNew)
{
    // The caller's hook replaces the helper completely, so all material codes of this importer
    // come from a single source.
    if (FHooks.GetZgjClBh)
        return FHooks.GetZgjClBh(from, zbBh, forceNew);
    return Ztb().Ztb_GetZgjClBh(from, zbBh, forceNew);
}

void TZtbCsImporter::ImportClZgj(TSFRowItem* zgjXxRow, TSFRowItem* exClZgj)
{
    TSFRowItem* fl = Ztb().Ztb_GetClZgjFl(zgjXxRow);
    if (!fl)
        return;
    // Remembered in the member so that it points at the material category of the level imported
    // last; ImportMainMaterials sets it too.
    FClZgjFlOfCurrentGc = fl;
    const auto& f = FTarget.Fields().ClZgjMx;
    const auto& g = FTarget.Fields().Glj;
    const bool water = FTarget.IsSlQdFile();
    // The codes already used under the current bill item. Together with lastQdBh this relies on
    // the file listing the materials of one bill item next to each other.
    QStringList qdCodes;
    QString lastQdBh;
    int order = 0;
    for (TSFRowItem* mx : ExChildren(FZtb, exClZgj, TZtbClass::ClZgjMx)) {
        // Counts every source row, including one whose target row cannot be made, so ImportOrder
        // is the position in the file: if row 2 fails, row 3 still gets 3.
        ++order;
        const TExRow ex(FZtb, mx);
        const QString qdBh = ex.Text(TZtbField::ClZgjMx_XmQdBh);
        if (qdBh != lastQdBh)
            qdCodes.clear();
        lastQdBh = qdBh;
        const QString mc = ex.Text(TZtbField::ClZgjMx_Mc);
        const QString gg = ex.Text(TZtbField::ClZgjMx_Gg);
        const QString dw = ex.Text(TZtbField::ClZgjMx_Dw);
        const QString dj = ex.Text(TZtbField::ClZgjMx_Dj);
        const QString qdGuid = ex.Text(TZtbField::ClZgjMx_QdZmXhGuid);
        // ImportMainMaterials may already have made a row for this material of this bill item. It
        // is then completed instead of duplicated, which requires the bills of the level to be
        // imported before its other items.
        TSFRowItem* row = FMainClRows.value(MaterialKey({qdGuid, mc, gg, dw, dj}));
        const bool existing = row != nullptr;
        QString code;
        if (existing) {
            // The row keeps the code it was given earlier; that code leads to the resource row,
            // which receives the procurement fields found only here.
            code = row->GetPropAsString(f.Bh);
            if (TSFRowItem* glj = FTarget.FindGljRow(code); glj && IsOf(FTarget, glj, ClassId::Glj))
                TRowPost(FTarget, glj)
                    .Int(g.ZbClKind, int(zbclkZgDj))
                    .Int(g.FbCgFs, int(FbCgFsOfName(ex.Text(TZtbField::ClZgjMx_FbCgFs))))
                    .Int(g.FbCgr, int(FbCgrOfName(ex.Text(TZtbField::ClZgjMx_FbCgr))))
                    .Post();
        } else {
            // The code the file gives the same material in a bill analysis, looked up without the
            // bill identifier; empty when none was seen.
            const QString zbBh = FMainClCodes.value(MaterialKey({mc, gg, dw, dj}));
            code = ZgjClBh(mx, zbBh, false);
            // Within one bill item a code may stand for one material only. If the first request
            // answers a code already used there, say for the same name at another price, a second
            // request forces a new one. Under a different bill item the same code may be used
            // again.
            if (qdCodes.contains(code))
                code = ZgjClBh(mx, zbBh, true);
            row = Ztb().Ztb_NewClZgj(fl);
            if (!row)
                continue;
        }
        TRowPost post(FTarget, row);
        // An existing row must keep its code, because the resource row was found through it.
        if (!existing)
            post.Text(f.Bh, code);
        post.Text(f.Xh, ex.Text(TZtbField::ClZgjMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::ClZgjMx_XhGuid))
            .Int(f.QdZmXh, ex.Int(TZtbField::ClZgjMx_QdZmXh))
            .Text(f.QdZmGuid, qdGuid)
            .Text(f.QdBh, qdBh)
            .Int(f.ImportOrder, order);
        // For a row made by ImportMainMaterials this replaces the quantity worked out there with
        // the one the file states.
        if (water)
            post.Float(f.ZbSl, ex.Float(TZtbField::ClZgjMx_Sl));
        post.Post();
        qdCodes << code;
    }
    // The tables serve a single material element. Clearing them keeps materials of this level from
    // being matched by the next one.
    FMainClRows.clear();
    FMainClCodes.clear();
}

void TZtbCsImporter::ImportMainMaterials(TSFRowItem* gcRow, TSFRowItem* qdRow, TSFRowItem* exQd)
{
    // Applies to water-works files only. It prepares the rows and lookup tables that ImportClZgj
    // later consumes, so it has to run for each bill item before that.
    if (!FTarget.IsSlQdFile() || Options.GroupContinues || !qdRow || !exQd)
        return;
    // Only the first price analysis and the first resource list within it are followed. Each step
    // checks the one before, so a bill item without any of them ends here with no rows made.
    std::vector<TSFRowItem*> analyses = ExChildren(FZtb, exQd, TZtbClass::ZhDjFxMx);
    std::vector<TSFRowItem*> lists = analyses.empty() ? std::vector<TSFRowItem*> {}
                                                      : ExChildren(FZtb, analyses.front(), TZtbClass::RcjMx);
    std::vector<TSFRowItem*> materials
        = lists.empty() ? std::vector<TSFRowItem*> {} : ExChildren(FZtb, lists.front(), TZtbClass::ZyRcjMx);
    if (materials.empty())
        return;
    // For a unit project the category hangs below its other-items child; for the other levels the
    // row is passed on as given. No category means one hint naming the bill item, and nothing is
    // imported for it.
    TSFRowItem* qtXm = gcRow;
    if (IsOf(FTarget, gcRow, ClassId::DwGc))
        qtXm = ChildOf(FTarget, gcRow, ClassId::QtXm);
    TSFRowItem* fl = ClZgjFlOf(qtXm);
    if (!fl) {
        FHints << QStringLiteral("没有材料暂估价分类，主要材料未导入：%1")
                      .arg(qdRow->GetPropAsString(FTarget.Fields().Qd.Bh));
        return;
    }
    FClZgjFlOfCurrentGc = fl;
    const auto& f = FTarget.Fields().ClZgjMx;
    const QString qdGuid = qdRow->GetPropAsString(FTarget.Fields().Qd.Guid);
    const double qdSl = qdRow->GetPropAsFloat(FTarget.Fields().Qd.Sl);
    // Every row gets a material row of its own, whatever its category: a row never takes over
    // the material (and the procurement fields) of the row before it.
    for (TSFRowItem* mx : materials) {
        const TExRow ex(FZtb, mx);
        // No tender code is passed, so the code does not depend on what the file calls the
        // material; the file's own code goes into FMainClCodes below.
        const QString code = ZgjClBh(mx, {}, false);
        TSFRowItem* row = Ztb().Ztb_NewClZgj(fl);
        if (!row)
            continue;
        TRowPost(FTarget, row)
            .Text(f.Bh, code)
            .Text(f.Xh, QString::number(ex.Int(TZtbField::ZyRcjMx_RcjXh)))
            .Text(f.Guid, ex.Text(TZtbField::ZyRcjMx_XhGuid))
            .Text(f.QdZmGuid, qdGuid)
            .Float(f.ZbSl, FloatRound(3, ex.Float(TZtbField::ZyRcjMx_RcjSl) * qdSl))
            .Post();
        // The bill identifier is part of this key, so the same material under two bill items leads
        // to two different rows.
        FMainClRows.insert(
            MaterialKey({qdGuid, ex.Text(TZtbField::ZyRcjMx_RcjMc), ex.Text(TZtbField::ZyRcjMx_RcjGg),
                ex.Text(TZtbField::ZyRcjMx_RcjDw), ex.Text(TZtbField::ZyRcjMx_RcjDj)}),
            row);
    }
    // A separate pass over all materials, so that a code is remembered even where no target row
    // could be made. The key leaves out the bill identifier, which lets a material row of another
    // bill item find the code as well.
    for (TSFRowItem* mx : materials) {
        const TExRow ex(FZtb, mx);
        const QString bm = ex.Text(TZtbField::ZyRcjMx_RcjBm);
        if (!bm.isEmpty())
            FMainClCodes.insert(
                MaterialKey({ex.Text(TZtbField::ZyRcjMx_RcjMc), ex.Text(TZtbField::ZyRcjMx_RcjGg),
                    ex.Text(TZtbField::ZyRcjMx_RcjDw), ex.Text(TZtbField::ZyRcjMx_RcjDj)}),
                bm);
    }
}

void TZtbCsImporter::ImportJrg(TSFRowItem* qtXmList, TSFRowItem* exJrg)
{
    TSFRowItem* fl = Ztb().Ztb_GetJrgFl(qtXmList);
    if (!fl)
        return;
    const bool water = FTarget.IsSlQdFile();
    const auto& f = FTarget.Fields().Jrg;
    for (TSFRowItem* mx : ExChildren(FZtb, exJrg, TZtbClass::JrgMx)) {
        TSFRowItem* row = Ztb().Ztb_NewJrg(fl);
        if (!row)
            continue;
        const TExRow ex(FZtb, mx);
        TRowPost post(FTarget, row);
        post.Int(f.Xh, ex.Int(TZtbField::JrgMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::JrgMx_XhGuid))
            .Text(f.Bm, ex.Text(TZtbField::JrgMx_Bm))
            .Int(f.Lx, int(DeGljKindOfName(ex.Text(TZtbField::JrgMx_Lx))))
            .Text(f.Mc, ex.Text(TZtbField::JrgMx_Mc))
            .Text(f.Dw, ex.Text(TZtbField::JrgMx_Dw))
            .Float(f.Sl, ex.Float(TZtbField::JrgMx_Sl));
        // The specification is read for water-works files only; other files leave the target field
        // as it was.
        if (water)
            post.Text(f.Gg, ex.Text(TZtbField::JrgMx_JrgGgXh));
        // A bidder enters his own prices, so the bid import does not take over the price from the
        // file. ImportZcbFwf treats the rate the same way.
        if (!Options.ImportForTb)
            post.Float(f.Dj, ex.Float(TZtbField::JrgMx_ZhDj));
        post.Post();
    }
    ListImported(TZtbCsListKind::Jrg, fl);
}

void TZtbCsImporter::ImportZcbFwf(TSFRowItem* qtXmList, TSFRowItem* exZcbFwf)
{
    TSFRowItem* fl = Ztb().Ztb_GetZcbFwfFl(qtXmList);
    if (!fl)
        return;
    const auto& f = FTarget.Fields().ZcbFwf;
    for (TSFRowItem* mx : ExChildren(FZtb, exZcbFwf, TZtbClass::ZCbFwfMx)) {
        TSFRowItem* row = Ztb().Ztb_NewZcbFwf(fl);
        if (!row)
            continue;
        const TExRow ex(FZtb, mx);
        TRowPost post(FTarget, row);
        post.Int(f.Xh, ex.Int(TZtbField::ZCbFwfMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::ZCbFwfMx_XhGuid))
            .Text(f.Mc, ex.Text(TZtbField::ZCbFwfMx_Mc))
            .Float(f.XmJz, ex.Float(TZtbField::ZCbFwfMx_Jz))
            .Text(f.Nr, ex.Text(TZtbField::ZCbFwfMx_Nr));
        if (!Options.ImportForTb)
            post.Float(f.Fl, ex.Float(TZtbField::ZCbFwfMx_Fl));
        post.Post();
    }
    ListImported(TZtbCsListKind::ZcbFwf, fl);
}

void TZtbCsImporter::ImportDlBj(TSFRowItem* qtXmList, TSFRowItem* exDlBj)
{
    TSFRowItem* fl = Ztb().Ztb_GetDlbjFl(qtXmList);
    // Separately quoted items are bills and need a division to hang under. The first child of the
    // category must be that division; otherwise the import stops here, even if the element has no
    // bill rows.
    TSFRowItem* fb = fl && fl->Count() > 0 ? fl->GetChildren(0) : nullptr;
    if (!IsOf(FTarget, fb, ClassId::Fb))
        throw Exception(kNoDlBjFb);
    for (TSFRowItem* qd : ExChildren(FZtb, exDlBj, TZtbClass::QdxZm)) {
        if (FHooks.ImportQdItem)
            FHooks.ImportQdItem(qd, fb);
        else
            FHints
                << QStringLiteral("独立报价清单未导入：%1").arg(TExRow(FZtb, qd).Text(TZtbField::QdxZm_XmBm));
    }
}

// ---- fees

void TZtbCsImporter::ImportGfXm(TSFRowItem* gcRow, TSFRowItem* exGfXm)
{
    if (!gcRow || !exGfXm || Continuing(exGfXm))
        return;
    // Both the fee list and the fee table field must exist on the level; without either one
    // nothing is written.
    TSFRowField* gfField = LevelField(gcRow, "Gf");
    TSFRowField* fybField = LevelField(gcRow, "Fyb");
    if (!gfField || !fybField)
        return;
    TSFRowItem* gfList = gcRow->GetAggObj(gfField);
    if (!gfList)
        return;
    const auto& f = FTarget.Fields().GfXm;
    std::vector<TGfGroup> groups;
    for (TSFRowItem* mx : ExChildren(FZtb, exGfXm, TZtbClass::GfXmMx)) {
        const TExRow ex(FZtb, mx);
        const QString bh = ex.Text(TZtbField::GfXmMx_Bm);
        const QString jsJc = ex.Text(TZtbField::GfXmMx_JsJc);
        const double rate = ex.Float(TZtbField::GfXmMx_Fl);
        QString extBh = bh;
        const int kind = int(GfKindOfCode(bh));
        // Rows with an unknown code are still copied to the list, but they join no group and do
        // not influence the template rates.
        if (kind > 0 && kind < kGfKindCount) {
            const TZtbZySet zys = ZtbZyOfText(jsJc);
            // A linear search keeps the groups in the order of their first appearance, and that
            // position supplies the code suffix below.
            size_t index = 0;
            while (index < groups.size() && !(groups[index].Zys == zys))
                ++index;
            if (index == groups.size())
                groups.push_back(TGfGroup {{}, zys});
            // The first group keeps the plain code and later ones get their index: with code X,
            // the rows of groups 0, 1 and 2 get X, X.1 and X.2. This keeps the codes of one kind
            // apart between specialties.
            if (index > 0)
                extBh += u'.' + QString::number(index);
            // If the same kind occurs twice in one group, the later row replaces the earlier one.
            TGfSlot& slot = groups[index].Slots[size_t(kind)];
            slot.Rate = rate;
            slot.Present = true;
            slot.Code = extBh;
        }
        TSFRowItem* row = gfList->Add(FTarget.Class(ClassId::GfXm), true);
        TRowPost(FTarget, row)
            .Text(f.Xh, ex.Text(TZtbField::GfXmMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::GfXmMx_XhGuid))
            .Text(f.Bh, bh)
            .Text(f.ExtBh, extBh)
            .Text(f.Mc, ex.Text(TZtbField::GfXmMx_Mc))
            .Text(f.JsJc, jsJc)
            .Float(f.Fl, rate)
            .Post();
    }
    // The social-insurance rate, when the file left it out, is the sum of its two parts.
    for (TGfGroup& group : groups) {
        TGfSlot& sb = group.Slots[size_t(gfkSb)];
        const TGfSlot& gl = group.Slots[size_t(gfkGl)];
        if (sb.Rate == 0) {
            // With 1.2 for managers and 1.3 for workers the slot gets 2.5. Present is not touched:
            // a kind the file did not list stays unlisted and raises no zero-rate hint.
            sb.Rate = gl.Rate + group.Slots[size_t(gfkSc)].Rate;
            // Takes the group number from the managers' code, so the derived code carries the same
            // suffix: "X.1" yields "1".
            const QString part = gl.Code.section(u'.', 1, 1);
            sb.Code = part.isEmpty() ? GfKindCode(gfkSb) : GfKindCode(gfkSb) + u'.' + part;
        }
    }
    // Without a template the rates have nowhere to go; the rows added above remain and the
    // zero-rate hints below are still given.
    TSFRowItem* tpl = FindFyMbbOfFyb(FTarget, gcRow);
    if (tpl) {
        const TZtbZySet levelZys = ZtbKindSetOf(gcRow);
        // One set of rates is enough when the file has a single group, or when the level has a
        // single specialty and this is no bid import. In all other cases the template items are
        // split by specialty.
        const bool simple = groups.size() == 1 || (CountOf(levelZys) == 1 && !Options.ImportForTb);
        if (simple) {
            const TGfGroup* group = nullptr;
            if (groups.size() == 1)
                group = &groups.front();
            else
                for (const TGfGroup& g : groups)
                    if ((g.Zys & levelZys) == levelZys) {
                        group = &g;
                        break;
                    }
            if (!group)
                FHints << kGfIncomplete;
            else {
                // The default template gets the same rates, so that it agrees with the one in use.
                // The comparison avoids updating one template twice when both are the same row.
                TSFRowItem* defTpl = FindGcDefFyMb(FTarget, gcRow, {});
                std::vector<TSFRowItem*> tpls {tpl};
                if (defTpl && defTpl != tpl)
                    tpls.push_back(defTpl);
                IFyMbbDataImp& fyMbb = *FTarget.FyMbbImp();
                for (TSFRowItem* t : tpls) {
                    // All kinds are written, also those the file did not list: their slots hold 0,
                    // which replaces a rate left in the template.
                    for (int kind = 1; kind < kGfKindCount; ++kind)
                        fyMbb.UpdateFyMbFlz(
                            t, GfKindRateName(TGfKind(kind)), group->Slots[size_t(kind)].Rate);
                    // Has to follow the loop, as the items are derived from the rates just
                    // written.
                    LoadRates(t);
                }
            }
        } else {
            const auto& x = FTarget.Fields().FyXm;
            const std::shared_ptr<IFeeTableRules> rules = FeeTableRules();
            TZtbZySet covered;
            for (int kind = 1; kind < kGfKindCount; ++kind) {
                const QString code = GfKindCode(TGfKind(kind));
                TSFRowItem* item = nullptr;
                // The item is found by its fee code, which is why the code may be cleared only
                // after this search. A template without an item for the kind skips the kind.
                for (int i = 0; i < tpl->Count() && !item; ++i)
                    if (IsOf(FTarget, tpl->GetChildren(i), ClassId::FyXm)
                        && tpl->GetChildren(i)->GetPropAsString(x.Bh) == code)
                        item = tpl->GetChildren(i);
                if (!item)
                    continue;
                // The rules get the first try at storing the expression. If they refuse it, the
                // text is written to the row unchecked and a hint names it; without rules it is
                // written silently.
                auto storeExpr = [&](TSFRowItem* row, const QString& expr) {
                    if (rules && rules->StoreItemExpr(tpl, row, expr))
                        return;
                    TRowPost(FTarget, row).Text(x.Bds, expr).Post();
                    if (rules)
                        FHints << QStringLiteral("规费行计算式错误：") + expr;
                };
                // The item becomes a mere parent: its own expression is replaced and its code is
                // emptied, so that the code is carried by the sub-rows, one for each specialty.
                storeExpr(item, QStringLiteral("RZ"));
                TRowPost(FTarget, item).Text(x.Bh, {}).Post();
                const QString mc = item->GetPropAsString(x.Mc);
                for (const TGfGroup& group : groups) {
                    const TGfSlot& slot = group.Slots[size_t(kind)];
                    // A group whose text named no specialty has an empty set and adds no sub-rows.
                    for (int zy = 1; zy < kZtbZyCount; ++zy) {
                        if (!group.Zys.Contains(TZtbZy(zy)))
                            continue;
                        TSFRowItem* sub = Ztb().Ztb_AddFyXmZx(item);
                        TRowPost(FTarget, sub)
                            .Text(x.Mc, mc + u'(' + ZtbZyFeeName(TZtbZy(zy)) + u')')
                            .Text(x.Bh, slot.Code)
                            .Float(x.Fl, slot.Rate)
                            .Post();
                        // For the first specialty in the table at a rate of 2.5 this gives
                        // "(E44+E57*20%)*2.5%". The brackets are needed because the base is a sum,
                        // and the rate must apply to both terms.
                        storeExpr(sub,
                            u'(' + ZtbZyFeeExpr(TZtbZy(zy)) + QStringLiteral(")*") + RateText(slot.Rate)
                                + u'%');
                        // Counts a specialty as covered once any kind has produced a sub-row for
                        // it; it does not mean that all kinds were found.
                        covered.Include(TZtbZy(zy));
                    }
                }
            }
            // Reports a level with several specialties of which at least one received no sub-row.
            // With one specialty or none recorded there is nothing to compare.
            if (CountOf(levelZys) > 1 && !((levelZys & covered) == levelZys))
                FHints << kGfIncomplete;
        }
    }
    for (const TGfGroup& group : groups)
        for (int kind = 1; kind < kGfKindCount; ++kind) {
            const TGfSlot& slot = group.Slots[size_t(kind)];
            // Looks at every group, so a kind that is zero in two groups is reported twice. The
            // derived social-insurance rate is already in place, so a zero there that its parts
            // made up for gives no hint.
            if (slot.Present && slot.Rate == 0)
                FHints << QStringLiteral("规费项目: %1 费率为零！").arg(GfKindHintName(TGfKind(kind)));
        }
}

void TZtbCsImporter::ImportSjXm(TSFRowItem* gcRow, TSFRowItem* exSjXm)
{
    if (!gcRow || !exSjXm || Continuing(exSjXm))
        return;
    TSFRowField* sjField = LevelField(gcRow, "Sj");
    TSFRowField* fybField = LevelField(gcRow, "Fyb");
    if (!sjField || !fybField)
        return;
    TSFRowItem* sjList = gcRow->GetAggObj(sjField);
    if (!sjList)
        return;
    const auto& f = FTarget.Fields().SjXm;
    // Every tax row is copied to the list, but the template has room for one rate, so the last row
    // of the file decides it.
    double lastRate = 0;
    const std::vector<TSFRowItem*> rows = ExChildren(FZtb, exSjXm, TZtbClass::SjXmMx);
    for (TSFRowItem* mx : rows) {
        const TExRow ex(FZtb, mx);
        lastRate = ex.Float(TZtbField::SjXmMx_Fl);
        TSFRowItem* row = sjList->Add(FTarget.Class(ClassId::SjXm), true);
        TRowPost(FTarget, row)
            .Text(f.Xh, ex.Text(TZtbField::SjXmMx_Xh))
            .Text(f.Guid, ex.Text(TZtbField::SjXmMx_XhGuid))
            .Text(f.Mc, ex.Text(TZtbField::SjXmMx_Mc))
            .Text(f.JsJc, ex.Text(TZtbField::SjXmMx_JsJc))
            .Float(f.Fl, lastRate)
            .Post();
    }
    // An element without rows must not overwrite the template's tax rate with the initial 0, so
    // the template is not even looked up.
    TSFRowItem* tpl = rows.empty() ? nullptr : FindFyMbbOfFyb(FTarget, gcRow);
    if (tpl) {
        FTarget.FyMbbImp()->UpdateFyMbFlz(tpl, QStringLiteral("F5"), lastRate);
        LoadRates(tpl);
    }
    // Also true when the element has no rows, so an empty tax element is reported like a zero
    // rate.
    if (lastRate == 0)
        FHints << kSjZero;
}

// ---- water-works equipment

void TZtbCsImporter::ImportGcSbXm(TSFRowItem* qtGc, TSFRowItem* exGcSbXm)
{
    // Unlike the other groups, this one does not ask Continuing(); ImportLevel calls it only
    // outside continuing parts and only for the project row.
    TSFRowField* slSbField = LevelField(qtGc, "SlSb");
    if (!slSbField || !exGcSbXm)
        return;
    TSFRowItem* list = qtGc->GetAggObj(slSbField);
    if (!list)
        return;
    const auto& f = FTarget.Fields().SlSb;
    for (TSFRowItem* mx : ExChildren(FZtb, exGcSbXm, TZtbClass::GcSbQdMx)) {
        const TExRow ex(FZtb, mx);
        TSFRowItem* row = Ztb().Ztb_NewSlSb(list);
        // No null test is needed for the new row, since TRowPost ignores a null one.
        TRowPost(FTarget, row)
            .Int(f.QdXh, ex.Int(TZtbField::GcSbQdMx_QdxZmXh))
            .Text(f.QdGuid, ex.Text(TZtbField::GcSbQdMx_XhGuid))
            .Text(f.SbBh, ex.Text(TZtbField::GcSbQdMx_XmBm))
            .Text(f.Mc, ex.Text(TZtbField::GcSbQdMx_Mc))
            .Text(f.Dw, ex.Text(TZtbField::GcSbQdMx_JlDw))
            .Text(f.Gg, ex.Text(TZtbField::GcSbQdMx_GgXh))
            .Text(f.Tz, ex.Text(TZtbField::GcSbQdMx_XmTzMs))
            .Float(f.Sl, ex.Float(TZtbField::GcSbQdMx_Sl))
            .Float(f.Dj, ex.Float(TZtbField::GcSbQdMx_Dj))
            .Text(f.Pp, ex.Text(TZtbField::GcSbQdMx_Pp))
            .Text(f.Zzs, ex.Text(TZtbField::GcSbQdMx_Zzs))
            .Post();
    }
    ListImported(TZtbCsListKind::GcSb, list);
}

} // namespace exchange
