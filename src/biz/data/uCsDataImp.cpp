// The measures of a project: copies of measures rows, lump-sum item rules, the default measure
// structure and the norm-mode measure items.
#include "uCsDataImp.h"

#include "uBizCalcorSource.h"
#include "uBizDataRegistry.h"
#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uRowAppend.h"
#include "uSFDataSet.h"
#include "uSVariant.h"

#include <utility>

using file_schema::ClassId;

namespace cs_imp {

// Compares with this project's own class object, and a null row answers false. Source rows that
// may come from another project go through IsOfName instead.
bool IsOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->ClassDef() == fd.Class(id);
}

// The row's class by name in its own project: a source row of another project is compared by
// its table's name.
bool IsOfName(const TSFRowItem* row, const QString& defName)
{
    return row && row->ClassDef()->DefName() == defName;
}

// Looks at direct children only and returns the first match; a null parent gives null, which the
// CopyData methods accept.
TSFRowItem* FirstChildNamed(TSFRowItem* parent, const QString& defName)
{
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (IsOfName(parent->GetChildren(i), defName))
            return parent->GetChildren(i);
    return nullptr;
}

using data_rows::AppendRow;

// A source row that can be read: a row of an open project.
bool IsReadableSource(TSFRowItem* row)
{
    TFileDataHandler* owner = TFileDataHandler::FileDataOfRow(row);
    return owner && owner->Root() != nullptr;
}

// The number a base text holds, read with the default format settings; 0 when it is none.
double NumberOfText(const QString& text)
{
    bool ok = false;
    // Text such as " 12.5 " gives 12.5, while an expression such as "#GC.E1" is no number and
    // gives 0.
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

// The shortest text of a value that reads back the same (15 significant digits).
QString FloatText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace cs_imp

// ---- TCsDataImp

TCsDataImp::TCsDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TFields& f = FFileData.Fields();
    // Two calculated fields are chained: the measures row reads GlfLr of its DjCs child, which is
    // itself the sum calculated below. Without such a child the result is 0.
    f.Cs.GlfLr->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* djCs = TFileDataHandler::FindChild(row, fotDjCs);
        return TSVariant(djCs ? djCs->GetPropAsFloat(FFileData.Fields().DjCs.GlfLr) : 0.0);
    };
    f.DjCs.GlfLr->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        // Adds the divisions directly below the row and passes over removed ones: totals of 120
        // and 30 beside a removed 50 give 150.
        double sum = 0;
        TSFClass* fb = FFileData.Class(ClassId::Fb);
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == fb && !FFileData.HasRemoved(child))
                sum += child->GetPropAsFloat(FFileData.Fields().Fb.GlfLrHj);
        }
        return TSVariant(sum);
    };
    // The calculator learns what a measures part is from its tag.
    FFileData.Class(ClassId::DjCs)->OnGetCalcTag = [](TSFRowItem*, TSFRowItem*, uint8_t& tag) { tag = 7; };
    FFileData.Class(ClassId::ZjCs)->OnGetCalcTag = [](TSFRowItem*, TSFRowItem*, uint8_t& tag) { tag = 8; };
}

// Copies the content of one measures row into another. In norm mode all children are replaced at
// once; otherwise the work is split between the ZjCs and DjCs objects, which choose between
// merging and replacing.
void TCsDataImp::CopyData(TSFRowItem* csRow, TSFRowItem* srcCsRow)
{
    using namespace cs_imp;
    // The target must belong to this project's class, the source only to a table of the same name,
    // because it may sit in another project. A failed test leaves the target untouched.
    if (!csRow || !srcCsRow || !IsOf(FFileData, csRow, ClassId::Cs) || !IsOfName(srcCsRow, csRow->ClassDef()->DefName())
        || !IsReadableSource(srcCsRow))
        return;
    if (IsDeMode(FFileData)) {
        // Both states last until the return below, so they cover the clearing as well as the
        // cloning.
        TBizStateScope fill(FFileData, bsDataFill);
        TBizStateScope copying(FFileData, bsDataIsCopy);
        // Cleared before cloning, as the old children would otherwise remain beside the copies.
        csRow->ClearItems();
        csRow->CloneAllChildrenFrom(srcCsRow, true);
        return;
    }
    TSFRowItem* zjCs = FirstChildNamed(csRow, QStringLiteral("ZjCs"));
    TSFRowItem* srcZjCs = FirstChildNamed(srcCsRow, QStringLiteral("ZjCs"));
    // Either part may be missing on either side. The null is passed on, and TZjCsDataImp::CopyData
    // then returns without changing anything; the DjCs copy below works the same way.
    FFileData.ZjCsImp()->CopyData(zjCs, srcZjCs);
    TSFRowItem* djCs = FirstChildNamed(csRow, QStringLiteral("DjCs"));
    TSFRowItem* srcDjCs = FirstChildNamed(srcCsRow, QStringLiteral("DjCs"));
    FFileData.DjCsImp()->CopyData(djCs, srcDjCs);
}

// ---- TDjCsDataImp

TDjCsDataImp::TDjCsDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

void TDjCsDataImp::CopyData(TSFRowItem* djCsRow, TSFRowItem* srcDjCsRow)
{
    using namespace cs_imp;
    if (!djCsRow || !srcDjCsRow || !IsOf(FFileData, djCsRow, ClassId::DjCs) || !IsOfName(srcDjCsRow, QStringLiteral("DjCs"))
        || !IsReadableSource(srcDjCsRow))
        return;
    // The merge path returns before the fill and copy states are set, and it keeps the target's
    // rows. Only the path below empties the target and copies the divisions anew.
    if (IsTbOrDeFile(FFileData)) {
        // The merger pairs the divisions and bills at full match (100) and carries their pricing.
        FFileData.Merger()->MergeQdZj(djCsRow, srcDjCsRow, 100);
        return;
    }
    TBizStateScope fill(FFileData, bsDataFill);
    TBizStateScope copying(FFileData, bsDataIsCopy);
    djCsRow->ClearItems();
    FFileData.FbImp()->CopyAllFb(djCsRow, srcDjCsRow);
}

// ---- TZjCsDataImp

TZjCsDataImp::TZjCsDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

void TZjCsDataImp::CopyData(TSFRowItem* zjCsRow, TSFRowItem* srcZjCsRow)
{
    using namespace cs_imp;
    if (!zjCsRow || !srcZjCsRow || !IsOf(FFileData, zjCsRow, ClassId::ZjCs) || !IsOfName(srcZjCsRow, QStringLiteral("ZjCs"))
        || !IsReadableSource(srcZjCsRow))
        return;
    // Follows the same split as the DjCs copy, but merges without a match percentage and, on the
    // other path, clones the children directly.
    if (IsTbOrDeFile(FFileData)) {
        FFileData.Merger()->Merge(zjCsRow, srcZjCsRow);
        return;
    }
    TBizStateScope fill(FFileData, bsDataFill);
    TBizStateScope copying(FFileData, bsDataIsCopy);
    zjCsRow->ClearItems();
    zjCsRow->CloneAllChildrenFrom(srcZjCsRow, true);
}

// ---- TZjCsXmDataImp

TZjCsXmDataImp::TZjCsXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TZjCsXmFields& f = FFileData.Fields().ZjCsXm;
    // Keeps the readable form in JsJcDys in step with the base expression whenever JsJc changes.
    f.JsJc->OnFieldChange = [this](TSFRowField*, TSFRowItem* row) { DoJsJcChanged(row); };
    // The base is kept as text and not as a lookup key of the project rows it names: a base on
    // a project-level total (#QTGC.E1) would make the item a receiver of the total it feeds,
    // and the recalculation would never end. The calculator reads the stored totals instead.
    FFileData.Class(ClassId::ZjCsXm)->BeforePost = [this](TSFRowItem* row, TSFPostStatus) { DoBeforePost(row); };
}

// Turns a base expression into readable text by letting the class's calculator verify it. False
// means that the row is of another class, that its calculator can't verify expressions, or that
// the verifier refused the text.
bool TZjCsXmDataImp::GetJsJcDys(TSFRowItem* zjCsXmRow, const QString& jsJc, QString& dys)
{
    dys.clear();
    if (!cs_imp::IsOf(FFileData, zjCsXmRow, ClassId::ZjCsXm))
        return false;
    // The cast also gives null when the class has no calculator, so one test covers both cases.
    auto* verifier = dynamic_cast<IFeeExprVerifier*>(FFileData.Class(ClassId::ZjCsXm)->Calcor.get());
    if (!verifier)
        return false;
    // The whole item is compared without regard to case, so "#gc.e1" gets its caption and
    // "#GC.E10" is not mistaken for "#GC.E1". Other items are shown as written.
    const TGetRetExprFunc caption = [](TSFRowItem*, const QString& item, int) {
        if (item.compare(QStringLiteral("#GC.E1"), Qt::CaseInsensitive) == 0)
            return ZjCsE1Caption;
        if (item.compare(QStringLiteral("#GC.E10"), Qt::CaseInsensitive) == 0)
            return ZjCsE10Caption;
        return item;
    };
    return verifier->VerifyFyExpr(zjCsXmRow, jsJc, caption, dys);
}

void TZjCsXmDataImp::DoJsJcChanged(TSFRowItem* row)
{
    // The flag belongs to the object and not to a row: while one row's text is being written, a
    // change reported for a different row is ignored too.
    if (FUpdatingJsJc || !row)
        return;
    FUpdatingJsJc = true;
    // The flag must be reset on an exception as well. Left set, it would stop JsJcDys from
    // following later changes.
    try {
        const file_schema::TZjCsXmFields& f = FFileData.Fields().ZjCsXm;
        QString dys;
        // A refused expression writes an empty text, so that the caption of the previous base
        // doesn't stay beside the new one.
        if (!GetJsJcDys(row, row->GetPropAsString(f.JsJc), dys))
            dys.clear();
        row->SetPropAsString(f.JsJcDys, dys);
    } catch (...) {
        FUpdatingJsJc = false;
        throw;
    }
    FUpdatingJsJc = false;
}

// For an item with children the base is no longer an expression of its own: it takes the item's
// total as a number. Items without children keep the text they have.
void TZjCsXmDataImp::DoBeforePost(TSFRowItem* row)
{
    if (!row || row->Count() == 0)
        return;
    // The fields are looked up by name on the row itself, and a row lacking either one is left
    // alone.
    TSFRowField* hjField = row->GetFieldByName(QStringLiteral("Hj"));
    TSFRowField* jsJcField = row->GetFieldByName(QStringLiteral("JsJc"));
    if (!hjField || !jsJcField)
        return;
    const double hj = row->GetPropAsFloat(hjField);
    // Numbers are compared, not texts. With a total of 1200.5 the base "1200.50" stays as it is,
    // while "1000" or "#GC.E1" becomes "1200.5". With a total of 0 an expression stays, because it
    // reads as 0 too.
    if (hj != cs_imp::NumberOfText(row->GetPropAsString(jsJcField)))
        row->SetPropAsString(jsJcField, cs_imp::FloatText(hj));
}

// Completes the default structure under a measures row: one ZjCs part with two categories, and one
// DjCs part. Existing rows are recognised by class and name and kept, so a second call adds
// nothing to what the first one appended.
void TZjCsXmDataImp::InitZjCsFl(TSFRowItem* csRow)
{
    using namespace cs_imp;
    if (!IsOf(FFileData, csRow, ClassId::Cs))
        return;
    const file_schema::TFields& f = FFileData.Fields();
    TSFRowItem* zjCs = nullptr;
    TSFRowItem* djCs = nullptr;
    for (int i = 0; i < csRow->Count(); ++i) {
        TSFRowItem* child = csRow->GetChildren(i);
        // A part counts only under its default name. A ZjCs row with another name is skipped, and
        // a default one is added beside it.
        if (!zjCs && IsOf(FFileData, child, ClassId::ZjCs) && child->GetPropAsString(f.ZjCs.Mc) == ZjCsDefMc)
            zjCs = child;
        else if (!djCs && IsOf(FFileData, child, ClassId::DjCs) && child->GetPropAsString(f.DjCs.Mc) == DjCsDefMc)
            djCs = child;
    }
    if (!zjCs)
        zjCs = AppendRow(FFileData, csRow, ClassId::ZjCs, {{f.ZjCs.Mc, TSVariant(ZjCsDefMc)}});
    // Each category is a pair of its name and its type number. The search goes by name; the number
    // is stored with a new row, and FindOfLb later finds the category by it.
    for (const auto& [mc, lb] : {std::pair {ZjCsFlAqWmMc, int(zclAqWm)}, std::pair {ZjCsFlQtMc, int(zclQt)}}) {
        bool found = false;
        for (int i = 0; zjCs && i < zjCs->Count() && !found; ++i)
            found = IsOf(FFileData, zjCs->GetChildren(i), ClassId::ZjCsFl)
                && zjCs->GetChildren(i)->GetPropAsString(f.ZjCsFl.Mc) == mc;
        if (zjCs && !found)
            AppendRow(FFileData, zjCs, ClassId::ZjCsFl, {{f.ZjCsFl.Mc, TSVariant(mc)}, {f.ZjCsFl.Lb, TSVariant(lb)}});
    }
    // Appended after the ZjCs part, so a measures row that starts empty gets ZjCs first and DjCs
    // second.
    if (!djCs)
        AppendRow(FFileData, csRow, ClassId::DjCs, {{f.DjCs.Mc, TSVariant(DjCsDefMc)}});
}

// ---- TQdCsXmDataImp

TQdCsXmDataImp::TQdCsXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

// Finds the first category of a type. The parent may be the ZjCs part itself or a unit project,
// from which the path leads over its measures row to that part.
TSFRowItem* TQdCsXmDataImp::FindOfLb(TSFRowItem* parent, TZjCsLb type)
{
    using namespace cs_imp;
    if (IsOf(FFileData, parent, ClassId::DwGc)) {
        TSFRowItem* cs = TFileDataHandler::FindChild(parent, fotCs);
        parent = cs ? TFileDataHandler::FindChild(cs, fotZjCs) : nullptr;
    }
    // Also catches a unit project without measures or without a ZjCs part, since the parent is
    // null by then.
    if (!IsOf(FFileData, parent, ClassId::ZjCs))
        return nullptr;
    const file_schema::TZjCsFlFields& f = FFileData.Fields().ZjCsFl;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (IsOf(FFileData, child, ClassId::ZjCsFl) && child->GetPropAsInteger(f.Lb) == int(type))
            return child;
    }
    return nullptr;
}

// Adds an item with the default unit below a category or below another item; a different parent
// gives null. An item that gains a child this way falls under the rule of DoBeforePost, which
// replaces its base with its total.
TSFRowItem* TQdCsXmDataImp::AddOfZjXm(TSFRowItem* parent, const QString& mc)
{
    using namespace cs_imp;
    if (!IsOf(FFileData, parent, ClassId::ZjCsFl) && !IsOf(FFileData, parent, ClassId::ZjCsXm))
        return nullptr;
    const file_schema::TZjCsXmFields& f = FFileData.Fields().ZjCsXm;
    return AppendRow(FFileData, parent, ClassId::ZjCsXm, {{f.Mc, TSVariant(mc)}, {f.Dw, TSVariant(ZjCsXmDefDw)}});
}

// ---- TDeCsXmDataImp

TDeCsXmDataImp::TDeCsXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // This object is chosen after the project's post bookkeeping was hooked, and may be chosen
    // again: the rule runs before what the table had and holds nothing of this object.
    TSFClass* cls = FFileData.Class(ClassId::DeCsXm);
    // The earlier handler is copied into the new one and called after it, so assigning BeforePost
    // doesn't lose the bookkeeping. Constructing this object again wraps the wrapper: the product
    // is computed twice with the same result.
    TSFPostEvent before = cls->BeforePost;
    TFileDataHandler& fd = FFileData;
    // Capturing fd refers to the project handler and not to the local name, so the rule stays
    // valid after the constructor ends, for as long as the handler lives.
    cls->BeforePost = [&fd, before](TSFRowItem* row, TSFPostStatus status) {
        const file_schema::TDeCsXmFields& x = fd.Fields().DeCsXm;
        // The total is set before the earlier handler runs, so that handler already sees it: a
        // price of 12.5 and a quantity of 4 give 50.
        if (row)
            row->SetPropAsFloat(x.Hj, row->GetPropAsFloat(x.Dj) * row->GetPropAsFloat(x.Sl));
        if (before)
            before(row, status);
    };
    // The row service is fetched at each calculation and not stored, so a replaced CommImp1 object
    // is picked up.
    FFileData.Fields().DeCsXm.Hh->OnCalcField
        = [&fd](TSFRowItem* row, TSFRowField*) { return TSVariant(fd.CommImp1()->GetRowNo(row)); };
}

void biz_data::RegisterCsDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    // The release list has to name the same six slots that are registered below; a slot left out
    // would keep its creator.
    if (!install) {
        for (TFileDataSlot slot : {Cs, DjCs, ZjCs, ZjCsXm, QdCsXm, DeCsXm})
            registry.UnRegister(slot);
        return;
    }
    registry.Register<Cs>([](TFileDataHandler& fd) { return std::make_shared<TCsDataImp>(fd); });
    registry.Register<DjCs>([](TFileDataHandler& fd) { return std::make_shared<TDjCsDataImp>(fd); });
    registry.Register<ZjCs>([](TFileDataHandler& fd) { return std::make_shared<TZjCsDataImp>(fd); });
    registry.Register<ZjCsXm>([](TFileDataHandler& fd) { return std::make_shared<TZjCsXmDataImp>(fd); });
    registry.Register<QdCsXm>([](TFileDataHandler& fd) { return std::make_shared<TQdCsXmDataImp>(fd); });
    registry.Register<DeCsXm>([](TFileDataHandler& fd) { return std::make_shared<TDeCsXmDataImp>(fd); });
}
