// The single-project business object and the row services of the project levels.
#include "uDxGcDataImp.h"

#include "uBizDataRegistry.h"
#include "uBizStateScope.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFeeTableRules.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFyMbMatcher.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <QHash>

using file_schema::ClassId;

// ---- shared row services

namespace gc_levels {

// The comparison only decides whether an edit is opened: once one value differs, all given values
// are written, the equal ones too. Null fields are skipped in both loops. False covers a null row,
// nothing to change and a refused edit alike, so a caller can't tell these apart.
bool SetGcFields(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    if (!row)
        return false;
    bool differs = false;
    for (const auto& value : values)
        if (value.first && !(row->GetPropValue(value.first) == value.second))
            differs = true;
    if (!differs)
        return false;
    TSFDataSet* ds = row->SFOwner();
    if (!ds || !ds->Edit(row))
        return false;
    try {
        for (const auto& value : values)
            if (value.first)
                row->SetPropValue(value.first, value.second);
        ds->Post();
    } catch (...) {
        // Takes the row out of its edit before the exception goes on to the caller, so that a
        // half-written row isn't left open.
        ds->CancelEdit();
        throw;
    }
    return true;
}

namespace {

TSFRowItem* AddPosted(TFileDataHandler& fd, TSFRowItem* parent, int classId, int pos = -1)
{
    // A position outside the list means the end: in a list of three rows both -1 and 5 insert at
    // 3.
    TSFRowItem* row = parent->Insert(pos < 0 || pos > parent->Count() ? parent->Count() : pos,
        fd.Class(ClassId(classId)));
    TSFDataSet& ds = fd.sdFile();
    if (row && ds.Edit(row))
        ds.Post();
    return row;
}

} // namespace

TSFRowItem* EnsureAggWithRow(TFileDataHandler& fd, TSFRowItem* row, TSFRowField* agg, int firstId)
{
    if (!row || !agg || !agg->Active())
        return nullptr;
    // A list that exists is returned as it is, even when it is empty; the first row is added only
    // to a list made here. A negative `firstId` makes the list without a row.
    if (TSFRowItem* list = row->QueryAggObj(agg))
        return list;
    TSFRowItem* list = row->GetAggObj(agg);
    if (list && firstId >= 0)
        AddPosted(fd, list, firstId);
    return list;
}

double SumChildren(TFileDataHandler& fd, TSFRowItem* row, int childId, TSFRowField* field,
    double (*weight)(TFileDataHandler&, TSFRowItem*))
{
    if (!row || !field)
        return 0;
    // Only direct children count, and rows marked as removed are left out. With a weight, children
    // of 100 and 50 weighted 2 and 1 give 250; without one each counts once, giving 150.
    TSFClass* cls = fd.Class(ClassId(childId));
    double sum = 0;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (child->SFClassDef() != cls || fd.HasRemoved(child))
            continue;
        sum += child->GetPropAsFloat(field) * (weight ? weight(fd, child) : 1.0);
    }
    return sum;
}

double AggFloat(TSFRowItem* row, const QString& aggName, const QString& fieldName)
{
    // Reads through the query call, which makes no list, so calculating a total doesn't add empty
    // lists to the project.
    TSFRowItem* agg = row ? row->QueryAggObjByName(aggName) : nullptr;
    TSFRowField* field = agg ? agg->GetFieldByName(fieldName) : nullptr;
    return field ? agg->GetPropAsFloat(field) : 0;
}

namespace {

// The first fee item below `parent`, in pre-order, whose name contains "规费".
TSFRowItem* FindGfItem(TFileDataHandler& fd, TSFRowItem* parent)
{
    static const QString gf = QStringLiteral("规费");
    TSFClass* fyXm = fd.Class(ClassId::FyXm);
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* item = parent->GetChildren(i);
        // A child of another class is skipped together with everything below it.
        if (item->SFClassDef() != fyXm)
            continue;
        if (item->GetPropAsString(fd.Fields().FyXm.Mc).contains(gf))
            return item;
        // The item itself was tested first and its children come before its next sibling; this
        // gives the pre-order and makes an outer match win over one nested in it.
        if (TSFRowItem* inner = FindGfItem(fd, item))
            return inner;
    }
    return nullptr;
}

} // namespace

double GfFyTotal(TFileDataHandler& fd, TSFRowItem* row, double childrenSum, TSFRowField* stored)
{
    // A template without a matching item falls through to the other two cases. With an item worth
    // 120 and a children's sum of 300 the result is 420; without the item it is 300 in jgk18GlQd
    // files, and elsewhere the stored amount alone, to which the children's sum is not added.
    if (TSFRowItem* tpl = FindFyMbbOfFyb(fd, row))
        if (TSFRowItem* item = FindGfItem(fd, tpl))
            return FindFyXmJsz(fd, row, item, false) + childrenSum;
    if (fd.JjGf() == jgk18GlQd)
        return childrenSum;
    return stored ? row->GetPropAsFloat(stored) : 0;
}

TSFRowItem* FirstTemplate(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowField* agg = gcRow ? gcRow->GetFieldByName(QStringLiteral("FyMb")) : nullptr;
    TSFRowItem* list = agg ? gcRow->QueryAggObj(agg) : nullptr;
    TSFClass* fyMbb = fd.Class(ClassId::FyMbb);
    // The list is part of the loop condition, so a row without templates, or a null row, ends at
    // the null below. Rows of other classes in the list are passed over.
    for (int i = 0; list && i < list->Count(); ++i)
        if (list->GetChildren(i)->SFClassDef() == fyMbb)
            return list->GetChildren(i);
    return nullptr;
}

void CopyMeasuresAndOtherItems(
    TFileDataHandler& fd, TSFRowItem* row, TSFRowItem* srcRow, TSFRowField* csField, TSFRowField* qtXmField)
{
    // A list made (or found empty) here gets its default parts first, as a new project level
    // has them, so that the objects have somewhere to copy the source's parts to.
    if (TSFRowItem* srcCs = csField ? srcRow->QueryAggObjByName(csField->FieldName()) : nullptr) {
        // The source list was looked up by field name and not by `csField`, because the source row
        // may belong to another project, which has field objects of its own.
        TSFRowItem* cs = row->GetAggObj(csField);
        if (cs->Count() == 0)
            fd.ZjCsXmImp()->InitZjCsFl(cs);
        fd.CsImp()->CopyData(cs, srcCs);
    }
    if (TSFRowItem* srcQtXm = qtXmField ? srcRow->QueryAggObjByName(qtXmField->FieldName()) : nullptr) {
        TSFRowItem* qtXm = row->GetAggObj(qtXmField);
        if (qtXm->Count() == 0)
            fd.QtXmImp()->InitDefData(qtXm);
        fd.QtXmImp()->CopyAllData(qtXm, srcQtXm);
    }
}

void ApplyTaxRate(TFileDataHandler& fd, TSFRowItem* tpl, double rate)
{
    static const QString taxRate = QStringLiteral("F5");
    if (!tpl)
        return;
    // The rate goes in before the expression is applied again, or the tax item would be worked out
    // with the old one. Without fee table rules only the rate changes.
    fd.FyMbbImp()->UpdateFyMbFlz(tpl, taxRate, rate);
    // The tax item's stored expression is applied again over the new rate.
    static const QString taxCode = QStringLiteral("sj");
    const std::shared_ptr<IFeeTableRules> rules = FeeTableRules();
    for (int i = 0; rules && i < tpl->Count(); ++i)
        if (tpl->GetChildren(i)->GetPropAsString(fd.Fields().FyXm.Bh) == taxCode) {
            // Only the first item with the code "sj" directly below the template is refreshed.
            rules->ReapplyItemExpr(tpl, tpl->GetChildren(i), nullptr);
            break;
        }
}

void AssertFailed(const char* module, int line)
{
    throw EFDImpException(QStringLiteral("Assertion failure (%1, line %2)").arg(QLatin1String(module)).arg(line));
}

} // namespace gc_levels

using namespace gc_levels;

namespace dxgc_imp {

const QString DefaultDxGcMc = QStringLiteral("单项工程");

// The rule that picks the row a level takes its settings from: the first child whose QdKind is
// q (q > 0), else whose ZtbKind is z (z > 0); the first child when none.
TSFRowItem* PickSettingsSource(TFileDataHandler& fd, const QList<TSFRowItem*>& rows, int z, int q, bool match,
    TSFRowField* ztbField, TSFRowField* qdField)
{
    if (rows.isEmpty())
        return nullptr;
    TSFRowItem* chosen = nullptr;
    // With q = 2 and z = 3 the first row of QdKind 2 wins, and only if there is none the first row
    // of ZtbKind 3. With q = 0 ZtbKind decides alone. When `match` is false, or both are below 1,
    // `chosen` stays null and the first row is taken.
    if (match) {
        auto first = [&](TSFRowField* field, int value) -> TSFRowItem* {
            for (TSFRowItem* r : rows)
                if (r->GetPropAsInteger(field) == value)
                    return r;
            return nullptr;
        };
        if (q < 1)
            chosen = z < 1 ? nullptr : first(ztbField, z);
        else {
            chosen = first(qdField, q);
            if (!chosen && z > 0)
                chosen = first(ztbField, z);
        }
    }
    (void)fd;
    return chosen ? chosen : rows.first();
}

QList<TSFRowItem*> ChildrenOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    // The result is a snapshot, so callers can add rows below `row` while they walk it. A null row
    // gives an empty list.
    QList<TSFRowItem*> rows;
    TSFClass* cls = fd.Class(id);
    for (int i = 0; row && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == cls && !fd.HasRemoved(row->GetChildren(i)))
            rows << row->GetChildren(i);
    return rows;
}

QList<TSFRowItem*> GcTemplates(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFRowItem* list = gcRow ? gcRow->QueryAggObjByName(QStringLiteral("FyMb")) : nullptr;
    return ChildrenOf(fd, list, ClassId::FyMbb);
}

// Whether the row is a live row of an open project; its project in `owner`.
bool IsLiveRow(TSFRowItem* row, TFileDataHandler*& owner)
{
    // `owner` is filled even when the answer is false, as with a closed project. The row itself is
    // asked about deletion only after an open owner is found.
    owner = row ? TFileDataHandler::FileDataOfRow(row) : nullptr;
    return owner && owner->sdFile().Active() && !row->Deleted();
}

} // namespace dxgc_imp

using namespace dxgc_imp;

// ---- construction

TDxGcDataImp::TDxGcDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The post handlers are stored on the class and write FFysChanged through `this`, so this
    // object has to exist for as long as single projects are posted.
    HookEvents();
    HookTotals();
}

bool TDxGcDataImp::IsDxGc(const TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::DxGc);
}

void TDxGcDataImp::HookEvents()
{
    TSFClass* cls = FFileData.Class(ClassId::DxGc);
    TFileDataHandler* fd = &FFileData;
    // The list of changed fields is read before the post and kept in FFysChanged, because the
    // handler that acts on it runs only after the post. Every post sets the flag anew, so an
    // earlier result doesn't linger.
    auto noteFys = [this, fd](TSFRowItem* row) {
        TFieldChangedData data;
        data.Count = row->GetFieldChangedRawData(data.Items.data(), uint16_t(TFieldChangedData::MaxItems));
        data.Row = row;
        FFysChanged = TFileDataHandler::IsFieldChanged(fd->Fields().DxGc.Fys, data);
    };
    cls->BeforePost = [fd, noteFys](TSFRowItem* row, TSFPostStatus) {
        noteFys(row);
        TSFRowField* key = fd->Fields().DxGc.Key;
        // Gives a row without a key the text "#GC"; a key that is already there isn't touched. The
        // undo and redo handler below leaves keys alone.
        if (key && row->GetPropAsString(key).isEmpty())
            row->SetPropAsString(key, QStringLiteral("#GC"));
    };
    // Undo and redo call the project's own BeforeRowPost and AfterRowPost from here, around the
    // Fys handling; the normal post handlers don't call them.
    cls->BeforeUndoRedoPost = [fd, noteFys](TSFRowItem* row, bool) {
        fd->BeforeRowPost(row);
        noteFys(row);
    };
    auto afterPost = [this, fd](TSFRowItem* row) {
        if (!FFysChanged)
            return;
        // Cleared before the recalculation is dispatched, so a later post isn't taken for another
        // Fys change.
        FFysChanged = false;
        TSFRowItem* parent = row->SFParent();
        if (parent && parent == fd->QtGc())
            if (TSFRowItem* gljHz = parent->QueryAggObjByName(QStringLiteral("GljHz")))
                fd->sdFile().Tasks().DispatchCalc(gljHz, 0, ctcRefer);
    };
    cls->AfterPost = [afterPost](TSFRowItem* row, TSFPostStatus) { afterPost(row); };
    cls->AfterUndoRedoPost = [fd, afterPost](TSFRowItem* row, bool) {
        afterPost(row);
        fd->AfterRowPost(row);
    };
    cls->OnBuildKey = [fd](TSFRowItem* row, const QString& key) { return BuildGcKey(*fd, row, key); };
}

void TDxGcDataImp::HookTotals()
{
    TFileDataHandler* fd = &FFileData;
    const auto& f = fd->Fields().DxGc;
    const auto& u = fd->Fields().DwGc;
    const int dw = int(ClassId::DwGc);
    // Fields the schema leaves null are passed over, so each total can be bound without a test of
    // its own.
    auto bind = [](TSFRowField* field, TSFCalcFieldEvent handler) {
        if (field)
            field->OnCalcField = std::move(handler);
    };
    auto own = [](TSFRowItem* row, TSFRowField* field) { return field ? row->GetPropAsFloat(field) : 0.0; };
    // Own stored amounts plus the unit projects' values.
    struct TSum {
        TSFRowField* Total;
        std::vector<TSFRowField*> Own;
        TSFRowField* Unit;
        const char* QtXmField;
    };
    // Each line gives a total its parts. For RgfHj, units with a GcRgf sum of 1000, an own Rgf of
    // 50 and a CsRgf of 20 make 1070. The last column names a field of the row's QtXm list that is
    // added on top, as for JrgHj and ZlJeHj.
    const TSum sums[] = {
        {f.RgfHj, {f.Rgf, f.CsRgf}, u.GcRgf, nullptr},
        {f.ClfHj, {f.Clf}, u.GcClf, nullptr},
        {f.JxfHj, {f.Jxf}, u.GcJxf, nullptr},
        {f.YlBxfHj, {f.YlBxf}, u.YlBxf, nullptr},
        {f.SyBxfHj, {f.SyBxf}, u.SyBxf, nullptr},
        {f.YlBxf_Hj, {f.YlBxf_}, u.YlBxf_, nullptr},
        {f.GsBxfHj, {f.GsBxf}, u.GsBxf, nullptr},
        {f.ZgjHj, {}, u.Zgj, nullptr},
        {f.QdHj_NoZgjHj, {}, u.QdHj_NoZgj, nullptr},
        {f.JrgHj, {}, u.Jrg, "Jrg"},
        {f.ZlJeHj, {}, u.ZlJe, "ZlJe"},
        {f.QtXmfHj, {f.QtXmf}, u.QtXmf, nullptr},
    };
    for (const TSum& s : sums) {
        // `s` is captured by value: the array is local and gone by the time a total is calculated.
        bind(s.Total, [fd, s, own](TSFRowItem* row, TSFRowField*) {
            double value = SumChildren(*fd, row, dw, s.Unit);
            for (TSFRowField* field : s.Own)
                value += own(row, field);
            if (s.QtXmField)
                value += AggFloat(row, QStringLiteral("QtXm"), QString::fromLatin1(s.QtXmField));
            return TSVariant(value);
        });
    }
    bind(f.GlfLr, [fd](TSFRowItem* row, TSFRowField*) {
        if (!fd->IsQdMode())
            return TSVariant(0.0);
        return TSVariant(AggFloat(row, QStringLiteral("Cs"), QStringLiteral("GlfLr"))
            + AggFloat(row, QStringLiteral("QtXm"), QStringLiteral("GlfLr")));
    });
    // The stored field handed on is GfFyHj, while the column being calculated is GfFyHj_; the two
    // must stay apart or the total would read itself.
    bind(f.GfFyHj_, [fd, f, u](TSFRowItem* row, TSFRowField*) {
        return TSVariant(GfFyTotal(*fd, row, SumChildren(*fd, row, dw, u.GfFy_), f.GfFyHj));
    });
}

// ---- names and copies

int TDxGcDataImp::GetNewDxGcMc(QString& gcMc)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    const QList<TSFRowItem*> rows = ChildrenOf(FFileData, qtGc, ClassId::DxGc);
    TSFRowField* mc = FFileData.Fields().DxGc.Mc;
    // An empty name starts from the last single project's name, or from the default when the group
    // has none. The next step then looks for a free serial name from there.
    if (gcMc.isEmpty())
        gcMc = rows.isEmpty() ? DefaultDxGcMc : rows.last()->GetPropAsString(mc);
    // The check remembers the single project under each taken candidate.
    TSFRowItem* lastTaken = nullptr;
    auto taken = [&rows, mc, &lastTaken](const QString& name) {
        for (TSFRowItem* r : rows)
            if (r->GetPropAsString(mc) == name) {
                lastTaken = r;
                return true;
            }
        return false;
    };
    gcMc = GetNextSerialText(gcMc, taken, 0, 1);
    // The text goes back through `gcMc`; the return value is the index of the single project that
    // held the last candidate found taken, or -1 when no candidate was taken.
    return lastTaken ? lastTaken->Index() : -1;
}

void TDxGcDataImp::CopyDataFrom(TSFRowItem* dxGcRow, TSFRowItem* srcDxGcRow, bool ignoreChildren)
{
    TFileDataHandler* src = nullptr;
    // Wrong rows raise an exception here, a closed source project included. DoCopyAt tests for
    // that case first and returns null, so it doesn't get this far.
    if (!IsDxGc(dxGcRow) || !IsLiveRow(srcDxGcRow, src) || srcDxGcRow->SFClassDef() != src->Class(ClassId::DxGc))
        AssertFailed("uDxGcDataImp", __LINE__);
    TFileDataHandler& fd = FFileData;
    const auto& f = fd.Fields().DxGc;
    const auto& sf = src->Fields().DxGc;
    TBizStateScope fill(fd, bsDataFill);
    TBizStateScope copying(fd, bsDataIsCopy);
    const bool tbOrDe = IsTbOrDeFile(fd);
    // Only a source Fys above 1 is carried over, and not into IsTbOrDeFile projects, whose own
    // value stays.
    if (!tbOrDe && srcDxGcRow->GetPropAsInt64(sf.Fys) > 1)
        SetGcFields(dxGcRow, {{f.Fys, srcDxGcRow->GetPropValue(sf.Fys)}});
    const bool qdMode = fd.IsQdMode();
    const bool glQd = fd.JjGf() == jgk18GlQd;
    if (qdMode && !glQd)
        if (TSFRowItem* srcMb = srcDxGcRow->QueryAggObj(sf.FyMb)) {
            TSFRowItem* mb = dxGcRow->GetAggObj(f.FyMb);
            // The old templates go before the clones come in, and the list is fetched again after
            // the clear, so the source's templates replace the old ones and are not appended to
            // them.
            dxGcRow->ClearAggObj(mb);
            mb = dxGcRow->GetAggObj(f.FyMb);
            mb->CloneAllChildrenFrom(srcMb, true, {ckChildren, ckAggFields});
        }
    if (qdMode) {
        // The measures (not in road-works bill files), then the other items.
        CopyMeasuresAndOtherItems(fd, dxGcRow, srcDxGcRow, glQd ? nullptr : f.Cs, f.QtXm);
    }
    SetGcFields(dxGcRow, {{f.GcLx, srcDxGcRow->GetPropValue(sf.GcLx)}});
    if (ignoreChildren)
        return;
    const QList<TSFRowItem*> srcUnits = ChildrenOf(*src, srcDxGcRow, ClassId::DwGc);
    if (tbOrDe) {
        // In this kind of file the unit projects already exist, so none is added: each one, in
        // order, takes the most similar source unit still left. Surplus source units are not
        // copied, and units that find no candidate left keep their contents.
        QList<TSFRowItem*> candidates = srcUnits;
        for (TSFRowItem* unit : ChildrenOf(fd, dxGcRow, ClassId::DwGc)) {
            if (candidates.isEmpty())
                break;
            const QString mc = unit->GetPropAsString(fd.Fields().DwGc.Mc);
            int best = 0;
            double bestScore = -1;
            for (int i = 0; i < candidates.size(); ++i) {
                const double score = TextSimilarity(mc, candidates[i]->GetPropAsString(src->Fields().DwGc.Mc), false);
                // The strict comparison gives a tie to the earlier candidate: scores of 0.4, 0.9
                // and 0.9 choose index 1.
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
            // takeAt removes the chosen unit from the candidates, so that a source unit fills one
            // destination unit at most.
            fd.DwGcImp()->CopyAllData(unit, candidates.takeAt(best));
        }
        return;
    }
    for (TSFRowItem* unit : srcUnits)
        fd.DwGcImp()->CopyAt(dxGcRow, unit, -1);
}

TSFRowItem* TDxGcDataImp::DoCopyAt(TSFRowItem* srcDxGcRow, int insertPos, bool ignoreChildren)
{
    TFileDataHandler* src = srcDxGcRow ? TFileDataHandler::FileDataOfRow(srcDxGcRow) : nullptr;
    // A null row or one of another class counts as a caller's error and raises; a project that was
    // closed is an ordinary case and gives null below.
    if (!src || srcDxGcRow->SFClassDef() != src->Class(ClassId::DxGc))
        AssertFailed("uDxGcDataImp", __LINE__);
    // A source whose project was closed meanwhile gives nothing.
    if (!IsLiveRow(srcDxGcRow, src))
        return nullptr;
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return nullptr;
    if (insertPos < 0)
        insertPos = qtGc->Count();
    TSFRowField* mc = FFileData.Fields().DxGc.Mc;
    QString name = srcDxGcRow->GetPropAsString(src->Fields().DxGc.Mc);
    const QList<TSFRowItem*> rows = ChildrenOf(FFileData, qtGc, ClassId::DxGc);
    auto taken = [&rows, mc](const QString& candidate) {
        for (TSFRowItem* r : rows)
            if (r->GetPropAsString(mc) == candidate)
                return true;
        return false;
    };
    // The source's name is kept when it is free in this group; a serial name is sought only for a
    // clash.
    if (taken(name))
        name = GetNextSerialText(name, taken, 0, 1);
    TBizStateScope fill(FFileData, bsDataFill);
    // The file-level object makes the row (from the project templates when there are some);
    // without a specialty of its own it takes the group's.
    TSFRowItem* row = FFileData.FileDataImp()->NewDxGc(qtGc, insertPos, ztbNone, dgkUnknown, dgkUnknown);
    if (!row)
        return nullptr;
    SetGcFields(row, {{mc, name}});
    // The units are left out here and added below. For an IsTbOrDeFile project CopyDataFrom would
    // only fill units the row already has, whereas this row is to receive the source's units as
    // further ones.
    CopyDataFrom(row, srcDxGcRow, true);
    if (!ignoreChildren) {
        TBizStateScope copying(FFileData, bsDataIsCopy);
        for (TSFRowItem* unit : ChildrenOf(*src, srcDxGcRow, ClassId::DwGc))
            FFileData.DwGcImp()->CopyAt(row, unit, -1);
    }
    return row;
}

// ---- settings

void TDxGcDataImp::ResetGcDataByDwGc(TSFRowItem* dxGcRow)
{
    if (!IsDxGc(dxGcRow))
        return;
    TFileDataHandler& fd = FFileData;
    const auto& f = fd.Fields().DxGc;
    const auto& u = fd.Fields().DwGc;
    const QList<TSFRowItem*> units = ChildrenOf(fd, dxGcRow, ClassId::DwGc);
    const bool qdMode = fd.IsQdMode();
    // The single project's own ZtbKind and QdKind steer the choice of unit, and only in bill mode;
    // otherwise the first live unit is used.
    TSFRowItem* unit = PickSettingsSource(fd, units, dxGcRow->GetPropAsInteger(f.ZtbKind),
        dxGcRow->GetPropAsInteger(f.QdKind), qdMode, u.ZtbKind, u.QdKind);
    if (!unit)
        return;
    // Only a setting that is still 0 is filled, so a kind chosen earlier for the single project
    // survives. GcLx below is taken from the unit in any case.
    auto takeIfZero = [&](TSFRowField* field, TSFRowField* from) {
        if (dxGcRow->GetPropAsInteger(field) == 0)
            SetGcFields(dxGcRow, {{field, unit->GetPropValue(from)}});
    };
    if (qdMode) {
        takeIfZero(f.ZtbKind, u.ZtbKind);
        takeIfZero(f.QdKind, u.QdKind);
    }
    takeIfZero(f.Kind, u.Kind);
    SetGcFields(dxGcRow, {{f.GcLx, unit->GetPropValue(u.GcLx)}});
    if (!qdMode)
        return;
    const QList<TSFRowItem*> own = GcTemplates(fd, dxGcRow);
    const QList<TSFRowItem*> theirs = GcTemplates(fd, unit);
    const auto& m = fd.Fields().FyMbb;
    // Templates are paired by position, not by key. With three of its own and two in the unit, the
    // third keeps its values.
    for (int i = 0; i < own.size() && i < theirs.size(); ++i)
        SetGcFields(own[i], {{m.Wh, theirs[i]->GetPropValue(m.Wh)}, {m.Kind, theirs[i]->GetPropValue(m.Kind)},
                                {m.GcLb, theirs[i]->GetPropValue(m.GcLb)}});
    // The rates stay as they are when the work kind is fwkTb or the unit has no templates.
    if (!theirs.isEmpty() && fd.WorkKind() != fwkTb)
        fd.FybImp()->CopyRates(unit->QueryAggObj(u.FyMb), dxGcRow->GetAggObj(f.FyMb));
}

void TDxGcDataImp::ResetGcDataByQtGc(TSFRowItem* dxGcRow)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!IsDxGc(dxGcRow) || !qtGc)
        return;
    const auto& f = FFileData.Fields().DxGc;
    const auto& q = FFileData.Fields().QtGc;
    // Unlike ResetGcDataByDwGc this overwrites all four settings, whether or not they were 0.
    SetGcFields(dxGcRow, {{f.ZtbKind, qtGc->GetPropValue(q.ZtbKind)}, {f.QdKind, qtGc->GetPropValue(q.QdKind)},
                             {f.Kind, qtGc->GetPropValue(q.Kind)}, {f.GcLx, qtGc->GetPropValue(q.GcLx)}});
    if (!GcTemplates(FFileData, qtGc).isEmpty())
        FFileData.FybImp()->CopyRates(qtGc->QueryAggObj(q.FyMb), dxGcRow->GetAggObj(f.FyMb));
}

bool TDxGcDataImp::UpdateZtbKind(TSFRowItem* row, int kind)
{
    TSFRowField* field = row ? row->GetFieldByName(QStringLiteral("ZtbKind")) : nullptr;
    // SetGcFields is false for an unchanged value too, so setting the same kind again skips the
    // walk over the divisions. `row` may be of any class with a ZtbKind field.
    if (!field || !SetGcFields(row, {{field, TSVariant(kind)}}))
        return false;
    // The null division stands for all divisions SyncDataWithGc reaches from this row. The kind
    // must be posted first, since that method reads it from the row.
    FFileData.FbImp()->SyncDataWithGc(row, nullptr);
    return true;
}

TSFRowItem* TDxGcDataImp::FindMatchedSysFyMbFl(TSFRowItem* dxGcRow, const QString& defWh)
{
    // The leading :: picks the free function; without it the method's own name would hide that
    // function.
    return IsDxGc(dxGcRow) ? ::FindMatchedSysFyMbFl(FFileData, dxGcRow, defWh) : nullptr;
}

// ---- whole-single-project mode and tax

void TDxGcDataImp::LoadDxGcZtData(TSFRowItem* dxGcRow, bool forceResetFyMb)
{
    if (!IsDxGc(dxGcRow))
        return;
    TFileDataHandler& fd = FFileData;
    const auto& f = fd.Fields().DxGc;
    EnsureAggWithRow(fd, dxGcRow, f.SqBc, int(ClassId::SqShBcXm));
    EnsureAggWithRow(fd, dxGcRow, f.ShBc, int(ClassId::SqShBcXm));
    EnsureAggWithRow(fd, dxGcRow, f.Cs, int(ClassId::DeCsXm));
    TSFRowItem* list = dxGcRow->GetAggObj(f.FyMb);
    // A forced reset empties the list first, so the test below finds no template and the default
    // set is loaded. Without force, templates stay unless the first one is missing or blank.
    if (forceResetFyMb)
        dxGcRow->ClearAggObj(list);
    list = dxGcRow->GetAggObj(f.FyMb);
    TSFRowItem* first = FirstTemplate(fd, dxGcRow);
    if (!first || IsFyXmListBlank(fd, first)) {
        dxGcRow->ClearAggObj(list);
        fd.FyMbbImp()->LoadGcFyMb(dxGcRow->GetAggObj(f.FyMb), QStringLiteral("#FybCMB1080"));
        first = FirstTemplate(fd, dxGcRow);
    }
    // The fee table is bound to whichever first template is there now, hence after any reload;
    // `first` was looked up again because the clear removed the old one.
    if (first && f.Fyb->Active())
        SetGcFields(dxGcRow->GetAggObj(f.Fyb), {{fd.Fields().Fyb.MbKey, first->GetPropValue(fd.Fields().FyMbb.Bh)}});
}

void TDxGcDataImp::LoadGcSjFlz(TSFRowItem* dxGcRow)
{
    if (!IsDxGc(dxGcRow))
        return;
    TSFRowItem* tpl = FirstTemplate(FFileData, dxGcRow);
    if (!tpl)
        return;
    TSFRowItem* qtGc = dxGcRow->SFParent();
    // A single project without a parent gets the rate 0; otherwise the rate comes from the row
    // above it.
    ApplyTaxRate(FFileData, tpl, qtGc ? GetFlOfRow(FFileData, qtGc, QStringLiteral("F5")) : 0);
}

void TDxGcDataImp::HandleForGzZcb(TSFRowItem* dxGcRow)
{
    // The unit projects' and the other items' adjustments belong to their own objects; a single
    // project adds nothing of its own.
    (void)dxGcRow;
}

// ---- registration

void biz_data::RegisterDxGcDataImps(TFileDataImpRegistry& registry, bool install)
{
    using enum TFileDataSlot;
    if (!install) {
        registry.UnRegister(DxGc);
        return;
    }
    registry.Register<DxGc>([](TFileDataHandler& fd) { return std::make_shared<TDxGcDataImp>(fd); });
}
