/*
 * Brings the content of rows in one open pricing project into the matching rows of another. The
 * public calls check the source project, open one undo transaction on the destination and hand
 * over to a short-lived TDataMerge, whose Merge picks a rule by the class of the destination row.
 * The rules call one another downwards, from project and unit to divisions, bills and norms,
 * pairing rows by position, tender id, name, code or likeness of text. The mode flags set in the
 * constructor decide what may be renamed, removed or appended. A cancel ends the walk early
 * without an error, so what was merged up to then is committed.
 */
#include "uDataMerger.h"

#include "uAllMark.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uQdChildrenMerger.h"
#include "uRowFieldByName.h"
#include "uSCommand.h"
#include "uSFDataHelpers.h"
#include "ubizFyb.h"
#include "ubizRateList.h"

#include <algorithm>

using file_schema::ClassId;

namespace data_merge {

// The comma text with the entry `name` set to `value` (appended when missing).
QString WithRateEntry(const QString& list, const QString& name, const QString& value)
{
    // An empty text has to give an empty list here, because split would return one empty entry and
    // the result would start with a comma. Names are compared whole up to the first "=": setting
    // F1 to 5 turns "F1=2,F10=3" into "F1=5,F10=3". Repeated entries of the name are all
    // rewritten.
    QStringList entries = list.isEmpty() ? QStringList() : list.split(QLatin1Char(','));
    bool found = false;
    for (QString& entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && entry.left(eq) == name) {
            entry = name + QLatin1Char('=') + value;
            found = true;
        }
    }
    if (!found)
        entries.append(name + QLatin1Char('=') + value);
    return entries.join(QLatin1Char(','));
}

// Returns what follows the first "=" of the first entry with that name. A missing entry and an
// entry with an empty value both give an empty text, so the caller cannot tell them apart.
QString RateEntry(const QString& list, const QString& name)
{
    for (const QString& entry : list.split(QLatin1Char(','))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && entry.left(eq) == name)
            return entry.mid(eq + 1);
    }
    return {};
}

// Other rows of the project refer to the row (through its key).
bool HasReferrers(TFileDataHandler& fd, TSFRowItem* row)
{
    // References are counted by key, so a row without a key counts as not referred to.
    const QString key = row->GetKey();
    return !key.isEmpty() && fd.sdFile().GetReferCount(key) > 0;
}

// The source project of a call; refuses a source that is not an open project of the same
// pricing standard as the destination.
TFileDataHandler* CheckedSource(TFileDataHandler& fd, TSFRowItem* sourceRow)
{
    TFileDataHandler* src = TFileDataHandler::FileDataOfRow(sourceRow);
    if (!src || GetJjGf(*src) != GetJjGf(fd))
        return nullptr;
    return src;
}

// Runs `work` as one unit of work, or as part of the caller's; an error takes back what the
// call wrote and passes on.
template <class F> auto InTransaction(TFileDataHandler& fd, const QString& caption, F&& work)
{
    // Commit is reached whenever the work returns, also with 0 or false and also after a cancel.
    // Only an exception skips it.
    TSUndoTransaction trans(fd.sdFile().GetCmdMgr(), caption);
    try {
        auto result = work();
        trans.Commit();
        return result;
    } catch (...) {
        // An exception can come between Edit and Post. The open edit is dropped first, so the
        // rollback does not meet a half-written row.
        fd.sdFile().CancelEdit();
        throw; // leaving the scope rolls the transaction back
    }
}

} // namespace data_merge

// ---- the interface

int TDataMerger::Merge(
    const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows, const TProgressEvent& progress)
{
    if (sourceRows.isEmpty() || destRows.isEmpty())
        return 0;
    // The first source row decides the source project for the whole call. The other source rows
    // must belong to the same project, since the worker checks classes and compares rows against
    // that one project.
    TFileDataHandler* src = data_merge::CheckedSource(FFileData, sourceRows.first());
    if (!src)
        return 0;
    return data_merge::InTransaction(FFileData, QStringLiteral("合并数据"), [&] {
        TDataMerge worker(FFileData, *src, progress);
        return worker.Merge(destRows, sourceRows);
    });
}

bool TDataMerger::MergeAll(TSFRowItem* sourceQtGcRow, const TProgressEvent& progress)
{
    TFileDataHandler* src = data_merge::CheckedSource(FFileData, sourceQtGcRow);
    // Merging a whole project into itself is refused here. The two other public calls do accept a
    // source row from the destination project itself.
    if (!src || src == &FFileData)
        return false;
    return data_merge::InTransaction(FFileData, QStringLiteral("合并工程"), [&] {
        TDataMerge worker(FFileData, *src, progress);
        return worker.MergeAll(sourceQtGcRow);
    });
}

int TDataMerger::MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow, int matchPercent)
{
    if (!destRow || !sourceRow)
        return 0;
    // This call has no progress parameter and gives the worker an empty callback, so the caller
    // has no way to cancel it.
    TFileDataHandler* src = data_merge::CheckedSource(FFileData, sourceRow);
    if (!src)
        return 0;
    return data_merge::InTransaction(FFileData, QStringLiteral("合并清单组价"), [&] {
        TDataMerge worker(FFileData, *src, {});
        return worker.MergeQdZj(destRow, sourceRow, matchPercent);
    });
}

// ---- the worker: building blocks

TDataMerge::TDataMerge(TFileDataHandler& fileData, TFileDataHandler& srcFileData, TDataProgressEvent progress)
    : TFileDataImpBase(fileData)
    , FSrcFD(srcFileData)
    , FProgress(std::move(progress))
    , FQdMode(IsQdMode(fileData))
    , FGlQd(IsGlQdFile(fileData))
    , FTbFile(IsTbFile(fileData))
    , FTbOrDe(IsTbOrDeFile(fileData))
    , FDeMode(IsDeMode(fileData))
{
}

// Class definitions belong to a project, so a row is checked against those of both projects and
// one helper serves destination and source rows alike. A null row gives false, which lets callers
// pass lookup results without testing them.
bool TDataMerge::IsClass(TSFRowItem* row, int classId) const
{
    if (!row)
        return false;
    const TSFClass* cls = row->SFClassDef();
    return cls == FFileData.Class(ClassId(classId)) || cls == FSrcFD.Class(ClassId(classId));
}

// Returns the first child of the class, or null. Null for a null row makes nested lookups
// possible, such as the unit-price measures below the measures of a unit that may have none.
TSFRowItem* TDataMerge::ChildOfClass(TSFRowItem* row, int classId) const
{
    if (!row)
        return nullptr;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* child = row->GetChildren(i); IsClass(child, classId))
            return child;
    return nullptr;
}

// A null row or a table without the field gives null. Callers pass `create` only for destination
// rows, and only once the source is known to have the sub-row, so a source project is just
// queried.
TSFRowItem* TDataMerge::AggOf(TSFRowItem* row, const QString& fieldName, bool create)
{
    TSFRowField* f = row ? row->GetFieldByName(fieldName) : nullptr;
    if (!f)
        return nullptr;
    return create ? row->GetAggObj(f) : row->QueryAggObj(f);
}

// An empty text marks a row as the project's own, any other a row that came with the tender. The
// merge rules rest on this test when they decide whether a row may be renamed or removed.
QString TDataMerge::GuidOf(TSFRowItem* row) const
{
    return row_field::Text(row, "Guid");
}

bool TDataMerge::IsBlankRow(TSFRowItem* row) const
{
    return !row || TSFRowItemHelper::IsBlank(row);
}

// Returns the number of fields written, 0 when nothing differed or the row could not be edited.
// Values are compared as text but copied as typed values. With Mc, Dw and Sl listed and only Sl
// different, one field is written and the result is 1.
int TDataMerge::CopyChangedFields(
    TSFRowItem* destRow, TSFRowItem* sourceRow, std::initializer_list<const char16_t*> names)
{
    if (!destRow || !sourceRow)
        return 0;
    TSFDataSet& ds = FFileData.sdFile();
    if (!ds.Edit(destRow))
        return 0;
    int written = 0;
    for (const char16_t* name16 : names) {
        const QString name = QString::fromUtf16(name16);
        TSFRowField* f = destRow->GetFieldByName(name);
        TSFRowField* sf = sourceRow->GetFieldByName(name);
        // A name that one of the two tables lacks is passed over, so one list of names can serve
        // rows of different tables. Fields that are not plain data (rfoData) are not written
        // either.
        if (!f || !sf || f->FieldOption() != rfoData)
            continue;
        if (destRow->GetPropAsString(f) != sourceRow->GetPropAsString(sf)) {
            destRow->SetPropValue(f, sourceRow->GetPropValue(sf));
            ++written;
        }
    }
    // The edit was opened before the comparison. When nothing differed it has to be closed with
    // CancelEdit, so an unchanged row is not posted.
    if (written > 0)
        ds.Post();
    else
        ds.CancelEdit();
    return written;
}

void TDataMerge::ClearXhGuid(TSFRowItem* row)
{
    // A copied row is the project's own: it carries no tender id and takes a new sequence.
    if (IFileDataImp* imp = FFileData.FileDataImp().get())
        imp->ClearXhGuid(row);
}

// The index is taken before the clone, so the new row is the one found at the old count. The count
// is checked as well as the return value, and null tells the caller that nothing was added. The
// copy loses its tender id and counts as the project's own row in later merges.
TSFRowItem* TDataMerge::CloneToEnd(TSFRowItem* parent, TSFRowItem* source)
{
    const int at = parent->Count();
    if (parent->CloneItemFrom(at, source, true) <= 0 || parent->Count() <= at)
        return nullptr;
    TSFRowItem* copy = parent->GetChildren(at);
    ClearXhGuid(copy);
    return copy;
}

// Called after the children of a bill have been replaced by CopyChildren. It does nothing when the
// project has no ZbClImp or when that builds no responder.
void TDataMerge::RespondZbCl(TSFRowItem* qdRow)
{
    if (IZbClImp* imp = FFileData.ZbClImp().get())
        if (const std::shared_ptr<IZbClAutoResper> resper = imp->BuildAutoResper())
            resper->ExecuteQd(qdRow);
}

// Removal goes through the parent, so a null row or a row without a parent is left alone. Loops
// that remove rows read the parent's count again after each call.
void TDataMerge::RemoveRow(TSFRowItem* row)
{
    if (TSFRowItem* parent = row ? row->SFParent() : nullptr)
        parent->RemoveItem(row);
}

// A new comparer is built for each call because it remembers rows it has looked up, and the merge
// changes the destination between calls. It gets an empty progress callback, so a comparison does
// not move the progress of the merge.
bool TDataMerge::SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit)
{
    TDataCompare compare(FFileData, &FSrcFD, forEdit, {});
    return compare.SameRow(destRow, sourceRow, {});
}

// Returns -1 when the children are equal, otherwise the position of a difference. Callers in this
// code only test for -1.
int TDataMerge::IndexOfDiffChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit)
{
    QList<TSFRowItem*> dest, source;
    for (int i = 0; i < destRow->Count(); ++i)
        dest.append(destRow->GetChildren(i));
    for (int i = 0; i < sourceRow->Count(); ++i)
        source.append(sourceRow->GetChildren(i));
    // An empty source is settled without the comparer: equal when the destination is empty too,
    // otherwise different from position 0. Two rows against none therefore gives 0, not -1.
    if (source.isEmpty())
        return dest.isEmpty() ? -1 : 0;
    TDataCompare compare(FFileData, &FSrcFD, forEdit, {});
    return compare.IndexOfDiffRow(dest, source);
}

// Makes a flat list follow the source by position: shared positions take the listed fields,
// surplus rows of the destination go, surplus rows of the source are cloned. With `keepGuidRows` a
// tender row keeps its values but still uses up its position, so the rows behind it stay in step.
// The result counts changed, removed and added rows.
int TDataMerge::MergeOrderedList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath,
    std::initializer_list<const char16_t*> fields, bool keepGuidRows)
{
    int count = 0;
    for (int i = 0; i < destRow->Count(); ++i) {
        if (Cancelled())
            return count;
        if (i >= sourceRow->Count()) {
            // The index stands still because the next row moves into the freed position. The run
            // ends at the first row with a tender id: with three source rows and five here, of
            // which only the last has an id, the row at index 3 goes and the last one stays.
            while (i < destRow->Count() && GuidOf(destRow->GetChildren(i)).isEmpty()) {
                RemoveRow(destRow->GetChildren(i));
                ++count;
            }
            break;
        }
        TSFRowItem* dest = destRow->GetChildren(i);
        if (!(keepGuidRows && !GuidOf(dest).isEmpty()) && CopyChangedFields(dest, sourceRow->GetChildren(i), fields) > 0)
            ++count;
        if (FProgress.Step(stepPath, i, destRow->Count()))
            return count;
    }
    // The start is the destination count before cloning, used as an index into the source. With 2
    // rows here and 5 there, source rows 2, 3 and 4 are cloned in order.
    for (int i = destRow->Count(); i < sourceRow->Count(); ++i) {
        if (Cancelled())
            break;
        if (CloneToEnd(destRow, sourceRow->GetChildren(i)))
            ++count;
        if (FProgress.Step(stepPath, i, sourceRow->Count()))
            break;
    }
    return count;
}

// Follows the source by position like MergeOrderedList, but a missing row is created as an empty
// row of `classId` and filled from the listed fields alone, so nothing else of the source row
// comes along. Surplus destination rows are left in place.
int TDataMerge::MergePairList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, int classId,
    std::initializer_list<const char16_t*> fields)
{
    int count = 0;
    const int n = sourceRow->Count();
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        TSFRowItem* source = sourceRow->GetChildren(i);
        if (i < destRow->Count()) {
            if (CopyChangedFields(destRow->GetChildren(i), source, fields) > 0)
                ++count;
        } else if (TSFRowItem* added = destRow->Add(FFileData.Class(ClassId(classId)))) {
            CopyChangedFields(added, source, fields);
            ++count;
        }
        if (FProgress.Step(stepPath, i, n))
            break;
    }
    return count;
}

// ---- pairs and the whole project

int TDataMerge::Merge(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows)
{
    // Pairs by position up to the shorter list and returns the number of pairs changed. Equal
    // pairs are skipped before any rule runs, which avoids needless writes, and they do not move
    // the progress.
    int changed = 0;
    const qsizetype n = std::min(destRows.size(), sourceRows.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        if (SameRow(destRows[i], sourceRows[i], false))
            continue;
        if (Merge(destRows[i], sourceRows[i], {}))
            ++changed;
        if (FProgress.Step({}, int(i), int(destRows.size())))
            break;
    }
    return changed;
}

// The destination row's class alone picks the rule, and null on either side gives false. Bill
// items and norms have no branch here: they are merged through the division that holds them.
bool TDataMerge::Merge(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return false;
    if (IsClass(destRow, int(ClassId::Universal))) {
        // A Universal row is a container. When both sides start with a fee template it is a
        // template list, which needs matching by project type instead of by position. Other
        // containers are merged child by child through this same method.
        TSFRowItem* first = destRow->Count() > 0 ? destRow->GetChildren(0) : nullptr;
        TSFRowItem* sourceFirst = sourceRow->Count() > 0 ? sourceRow->GetChildren(0) : nullptr;
        if (IsClass(first, int(ClassId::FyMbb)) && IsClass(sourceFirst, int(ClassId::FyMbb)))
            return MergeFyMbList(destRow, sourceRow, stepPath);
        bool changed = false;
        // The call stands to the left of "|| changed" on purpose. The other way round, the first
        // true result would keep the remaining rows from being merged. The same order is used
        // throughout this code.
        const int n = std::min(destRow->Count(), sourceRow->Count());
        for (int i = 0; i < n && !Cancelled(); ++i)
            changed = Merge(destRow->GetChildren(i), sourceRow->GetChildren(i), stepPath) || changed;
        return changed;
    }
    if (IsClass(destRow, int(ClassId::FyMbb)))
        return MergeAsFyMbb(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::Fb)))
        return MergeAsFb(destRow, sourceRow, stepPath, true);
    if (IsClass(destRow, int(ClassId::FbFx)))
        return MergeAsFbFx(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::SlSbFb)))
        return MergeSlSb(destRow, sourceRow, stepPath) > 0;
    if (IsClass(destRow, int(ClassId::ZjCsXm)))
        return MergeAsZjCsXm(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::ZjCsFl)))
        return MergeAsZjCsFl(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::ZjCs)))
        return MergeAsZjCs(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::DjCs)))
        return MergeAsDjCs(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::Cs)))
        return MergeAsCs(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::DwGc)))
        return MergeAsDwGc(destRow, sourceRow, stepPath);
    if (IsClass(destRow, int(ClassId::DxGc)))
        return FQdMode && MergeAsDxGc(destRow, sourceRow, stepPath);
    return false;
}

// Works from the top down: the project's own fee template, measures and other items in bill mode,
// then the single projects, then their units. Single projects and units the destination has beyond
// the source are left as they are.
bool TDataMerge::MergeAll(TSFRowItem* sourceQtGcRow)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc || !sourceQtGcRow)
        return false;
    bool changed = false;
    if (FQdMode) {
        changed = MergeAsFyMbb(AggOf(qtGc, QStringLiteral("FyMb"), false),
                      AggOf(sourceQtGcRow, QStringLiteral("FyMb"), false), {})
            || changed;
        if (!FProgress.Check({})) {
            // The source is asked first and the destination sub-row is created only when there is
            // something to merge, so a source without measures does not leave an empty measures
            // row here.
            TSFRowItem* sourceCs = AggOf(sourceQtGcRow, QStringLiteral("Cs"), false);
            if (sourceCs)
                changed = MergeAsCs(AggOf(qtGc, QStringLiteral("Cs"), true), sourceCs, {}) || changed;
        }
        if (!FProgress.Check({})) {
            TSFRowItem* sourceQtXm = AggOf(sourceQtGcRow, QStringLiteral("QtXm"), false);
            if (sourceQtXm)
                changed = MergeAsQtXm(AggOf(qtGc, QStringLiteral("QtXm"), true), sourceQtXm, {}) || changed;
        }
    }
    // The lists hold only rows of the DxGc class. Children of other classes therefore do not shift
    // the pairing by position.
    QList<TSFRowItem*> dxGcs, sourceDxGcs;
    for (int i = 0; i < qtGc->Count(); ++i)
        if (TSFRowItem* c = qtGc->GetChildren(i); IsClass(c, int(ClassId::DxGc)))
            dxGcs.append(c);
    for (int i = 0; i < sourceQtGcRow->Count(); ++i)
        if (TSFRowItem* c = sourceQtGcRow->GetChildren(i); IsClass(c, int(ClassId::DxGc)))
            sourceDxGcs.append(c);
    // Single projects pair by position, so two of the same name meet first with first.
    const qsizetype pairs = std::min(dxGcs.size(), sourceDxGcs.size());
    for (qsizetype i = 0; i < pairs && !Cancelled(); ++i) {
        TSFRowItem* dx = dxGcs[i];
        TSFRowItem* sourceDx = sourceDxGcs[i];
        if (FQdMode)
            changed = MergeAsDxGc(dx, sourceDx, {}) || changed;
        // Units are filtered by class for the same reason as the single projects above: the second
        // unit here meets the second unit there, whatever other rows stand between them.
        QList<TSFRowItem*> units, sourceUnits;
        for (int k = 0; k < dx->Count(); ++k)
            if (TSFRowItem* c = dx->GetChildren(k); IsClass(c, int(ClassId::DwGc)))
                units.append(c);
        for (int k = 0; k < sourceDx->Count(); ++k)
            if (TSFRowItem* c = sourceDx->GetChildren(k); IsClass(c, int(ClassId::DwGc)))
                sourceUnits.append(c);
        const qsizetype unitPairs = std::min(units.size(), sourceUnits.size());
        for (qsizetype k = 0; k < unitPairs && !Cancelled(); ++k)
            changed = MergeAsDwGc(units[k], sourceUnits[k], {}) || changed;
        // Source units without a partner are copied into the destination's single project. With 2
        // units here and 5 there, those at index 2, 3 and 4 are copied. Without the DwGcImp
        // service this step is skipped.
        IDwGcDataImp* dwImp = FFileData.DwGcImp().get();
        for (qsizetype k = unitPairs; k < sourceUnits.size() && dwImp && !Cancelled(); ++k)
            if (dwImp->CopyAt(dx, sourceUnits[k], -1))
                changed = true;
    }
    // Runs after the pairs and starts where they ended. The units of these surplus single projects
    // were not visited by the loop above, which covers paired ones only.
    IDxGcDataImp* dxImp = FFileData.DxGcImp().get();
    for (qsizetype i = pairs; i < sourceDxGcs.size() && dxImp && !Cancelled(); ++i)
        if (dxImp->CopyAt(sourceDxGcs[i], -1, false))
            changed = true;
    return changed;
}

// ---- fee templates

bool TDataMerge::MergeAsFyMbb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Without a destination template the result is false. A missing source template gives true
    // although nothing is written, so true from this method is no proof of a change in the data.
    if (!destRow)
        return false;
    if (!sourceRow)
        return true;
    // A first child that is itself a template shows that the row is a list of templates, so the
    // work goes to the list rule, which calls back here for each matched pair.
    if (destRow->Count() > 0 && IsClass(destRow->GetChildren(0), int(ClassId::FyMbb)))
        return MergeFyMbList(destRow, sourceRow, stepPath);
    bool changed = false;
    TSFRowField* fl = destRow->GetFieldByName(QStringLiteral("FlList"));
    TSFRowField* sfl = sourceRow->GetFieldByName(QStringLiteral("FlList"));
    if (fl && sfl) {
        const QString mine = destRow->GetPropAsString(fl);
        const QString theirs = sourceRow->GetPropAsString(sfl);
        QString merged = mine;
        // A bid file takes only the F1 rate from the source and keeps its other rates; other files
        // take the whole list. With "F1=10,F2=5" here and "F1=12,F2=7" there, the bid file ends
        // with "F1=12,F2=5" and others with "F1=12,F2=7". The values are compared first, so an F1
        // missing on both sides is not appended.
        if (FTbFile) {
            const QString rate = QStringLiteral("F1");
            const QString value = data_merge::RateEntry(theirs, rate);
            if (data_merge::RateEntry(mine, rate) != value)
                merged = data_merge::WithRateEntry(mine, rate, value);
        } else {
            merged = theirs;
        }
        if (merged != mine) {
            TSFDataSet& ds = FFileData.sdFile();
            if (ds.Edit(destRow)) {
                destRow->SetPropAsString(fl, merged);
                ds.Post();
                changed = true;
            }
        }
    }
    // Rates are loaded again only after the list text has changed and been posted. In a bid file
    // this is limited to templates whose SyFw is "default". The rates are read through the source
    // project and loaded through the destination, each with its own TbizFyb.
    if (changed && (!FTbFile || row_field::Text(destRow, "SyFw") == QLatin1String("default"))) {
        TbizFyb sourceFyb(&FSrcFD);
        TbizFyb destFyb(&FFileData);
        TRateList rates;
        sourceFyb.FillRatesOf(rates, sourceRow);
        destFyb.LoadRates(destRow, &rates);
    }
    // In norm mode the items of the template are merged as well, level by level and by position.
    // Items that only one side has are neither added nor removed. The recursion ends at a row
    // where either side has no children.
    if (FDeMode) {
        std::function<bool(TSFRowItem*, TSFRowItem*)> mergeItems = [&](TSFRowItem* d, TSFRowItem* s) {
            bool any = false;
            const int n = std::min(d->Count(), s->Count());
            for (int i = 0; i < n; ++i) {
                if (Cancelled())
                    break;
                TSFRowItem* item = d->GetChildren(i);
                TSFRowItem* sourceItem = s->GetChildren(i);
                any = CopyChangedFields(item, sourceItem, {u"Mc", u"Jss", u"JsJc"}) > 0 || any;
                any = mergeItems(item, sourceItem) || any;
                if (FProgress.Step(stepPath, i, n))
                    break;
            }
            return any;
        };
        changed = mergeItems(destRow, sourceRow) || changed;
    }
    return changed;
}

// The default template, whose SyFw is "-", is kept apart from the others, which are matched by
// their project type text. An empty source list changes nothing. The method works on the
// destination count taken at the start, so templates appended at the end are not visited.
bool TDataMerge::MergeFyMbList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow || sourceRow->Count() == 0)
        return false;
    QList<TSFRowItem*> candidates;
    TSFRowItem* sourceDefault = nullptr;
    for (int i = 0; i < sourceRow->Count(); ++i) {
        TSFRowItem* s = sourceRow->GetChildren(i);
        // Only the first "-" template becomes the source default. A second one falls in with the
        // ordinary candidates.
        if (!sourceDefault && row_field::Text(s, "SyFw") == QLatin1String("-"))
            sourceDefault = s;
        else
            candidates.append(s);
    }
    // Lookups run over this full copy while `candidates` shrinks. One source template can
    // therefore serve several destination templates, and `candidates` ends up holding those that
    // served none.
    const QList<TSFRowItem*> all = candidates;
    bool changed = false;
    const int n = destRow->Count();
    for (int i = 0; i < n; ++i) {
        TSFRowItem* dest = destRow->GetChildren(i);
        if (row_field::Text(dest, "SyFw") != QLatin1String("-")) {
            const QString text = row_field::Text(dest, "GcLb_");
            if (text.isEmpty())
                continue;
            const QString prefix = GetGcLbPrefix(text);
            auto find = [&](auto&& accept) -> TSFRowItem* {
                for (TSFRowItem* s : all)
                    if (accept(s))
                        return s;
                return nullptr;
            };
            // The search goes from exact to loose: a source text equal to ours, then one equal to
            // our prefix. If our text is longer than its prefix, the source's prefix is then
            // compared with our text and last with our prefix. The first hit ends the search, so
            // an exact template is not passed over for a general one.
            TSFRowItem* found = find([&](TSFRowItem* s) { return row_field::Text(s, "GcLb_") == text; });
            if (!found)
                found = find([&](TSFRowItem* s) { return row_field::Text(s, "GcLb_") == prefix; });
            if (!found && text != prefix) {
                found = find([&](TSFRowItem* s) { return GetFyMbGcLbPrefix(FSrcFD, s) == text; });
                if (!found)
                    found = find([&](TSFRowItem* s) { return GetFyMbGcLbPrefix(FSrcFD, s) == prefix; });
            }
            if (!found)
                continue; // skipped without progress
            changed = MergeAsFyMbb(dest, found, stepPath) || changed;
            // Marks the template as used, so the closing loop does not append a copy of what was
            // merged here.
            candidates.removeAll(found);
        } else if (!FTbFile && sourceDefault) {
            // A bid file keeps its default template; in other files each "-" row takes the values
            // of the source default.
            changed = MergeAsFyMbb(dest, sourceDefault, stepPath) || changed;
        }
        if (FProgress.Step(stepPath, i, n))
            return changed;
    }
    for (TSFRowItem* s : candidates)
        if (data_merge::HasReferrers(FSrcFD, s))
            CloneToEnd(destRow, s);
    return changed;
}

// ---- measures

bool TDataMerge::MergeAsCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return false;
    // Bill mode has two branches of measures, total-price and unit-price, merged by rules of their
    // own. Norm mode has one flat list in which missing rows are created.
    if (FQdMode) {
        bool changed = false;
        TSFRowItem* zjCs = ChildOfClass(destRow, int(ClassId::ZjCs));
        TSFRowItem* sourceZjCs = ChildOfClass(sourceRow, int(ClassId::ZjCs));
        if (zjCs)
            changed = MergeAsZjCs(zjCs, sourceZjCs, stepPath) || changed;
        TSFRowItem* djCs = ChildOfClass(destRow, int(ClassId::DjCs));
        TSFRowItem* sourceDjCs = ChildOfClass(sourceRow, int(ClassId::DjCs));
        if (djCs && sourceDjCs)
            changed = MergeAsDjCs(djCs, sourceDjCs, stepPath) || changed;
        return changed;
    }
    return MergePairList(destRow, sourceRow, stepPath, int(ClassId::DeCsXm), {u"CsMc", u"Dj", u"Dw", u"Sl"}) > 0;
}

bool TDataMerge::MergeAsZjCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return false;
    bool changed = false;
    // Categories pair by position and are neither added nor removed here; changes happen inside
    // them.
    const int n = std::min(destRow->Count(), sourceRow->Count());
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        changed = MergeAsZjCsFl(destRow->GetChildren(i), sourceRow->GetChildren(i), stepPath) || changed;
        if (FProgress.Step(stepPath, i, n))
            break;
    }
    return changed;
}

// No field of the category itself is written. Its name only extends the path shown with the
// progress.
bool TDataMerge::MergeAsZjCsFl(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    const QString path = TDataWalkProgress::AddStep(stepPath, row_field::Text(destRow, "Mc"));
    return MergeZjCsXmList(destRow, sourceRow, path) > 0;
}

bool TDataMerge::MergeAsZjCsXm(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    // A tender item keeps its code and name, while its base JsJc and rate Fl are taken over like
    // those of an own item. Items below it are then merged by the list rule, which calls this
    // method again, so the tree is walked to its full depth.
    int changed = 0;
    if (GuidOf(destRow).isEmpty())
        changed += CopyChangedFields(destRow, sourceRow, {u"Bh", u"Mc"});
    changed += CopyChangedFields(destRow, sourceRow, {u"JsJc", u"Fl"});
    changed += MergeZjCsXmList(destRow, sourceRow, stepPath);
    return changed > 0;
}

// Pairs items by tender id first and by name second, not by position, so reordered items still
// meet. A matched source item leaves the candidates and is used once. An empty source list leaves
// the destination unchanged.
int TDataMerge::MergeZjCsXmList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow || sourceRow->Count() == 0)
        return 0;
    QList<TSFRowItem*> candidates;
    for (int i = 0; i < sourceRow->Count(); ++i)
        candidates.append(sourceRow->GetChildren(i));
    const int sourceCount = sourceRow->Count();
    int count = 0;
    for (int i = 0; i < destRow->Count(); ++i) {
        if (Cancelled())
            return count;
        // Destination rows at or beyond the source count are not matched. Starting there, own rows
        // are removed until one with a tender id comes up, and that one ends the loop. With 2
        // source items and 4 own items here, those at index 2 and 3 go.
        if (i >= sourceCount) {
            while (i < destRow->Count() && GuidOf(destRow->GetChildren(i)).isEmpty()) {
                RemoveRow(destRow->GetChildren(i));
                ++count;
            }
            break;
        }
        TSFRowItem* dest = destRow->GetChildren(i);
        const QString guid = GuidOf(dest);
        TSFRowItem* found = nullptr;
        if (!guid.isEmpty())
            for (TSFRowItem* c : candidates)
                if (GuidOf(c) == guid) {
                    found = c;
                    break;
                }
        // The name is also tried for a row that has a tender id the source does not know.
        if (!found) {
            const QString mc = row_field::Text(dest, "Mc");
            for (TSFRowItem* c : candidates)
                if (row_field::Text(c, "Mc") == mc) {
                    found = c;
                    break;
                }
        }
        if (found) {
            candidates.removeOne(found);
            if (MergeAsZjCsXm(dest, found, stepPath))
                ++count;
        }
        if (FProgress.Step(stepPath, i, destRow->Count()))
            return count;
    }
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        if (Cancelled())
            break;
        if (!GuidOf(candidates[k]).isEmpty())
            continue; // tender items the destination lacks stay out
        if (CloneToEnd(destRow, candidates[k]))
            ++count;
        if (FProgress.Step(stepPath, int(k), int(candidates.size())))
            break;
    }
    return count;
}

bool TDataMerge::MergeAsDjCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    // Unit-price measures are built like divisions and share their list rule. Appending is allowed
    // here in every kind of file, unlike for the divisions in MergeAsFbFx.
    return MergeChildList(destRow, sourceRow, TDataWalkProgress::AddStep(stepPath, QStringLiteral("单价措施")), true) > 0;
}

// ---- divisions and bill items

bool TDataMerge::MergeAsFbFx(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow)
        return false;
    const QString path = TDataWalkProgress::AddStep(stepPath, QStringLiteral("分部分项"));
    // Without a source list the destination is emptied, except in a bid file, which keeps its
    // divisions. Both cases return true.
    if (!sourceRow) {
        if (!FTbFile)
            while (destRow->Count() > 0)
                RemoveRow(destRow->GetChildren(destRow->Count() - 1));
        return true;
    }
    // In these files the bills stay and receive pricing, so bills are matched by likeness instead
    // of being overwritten by position. The limit of 0 lets the best partner through however weak
    // it is, but the pair must still choose each other.
    if (FQdMode && FTbOrDe) {
        if (FGlQd)
            return MergeFbQdZjList(destRow, sourceRow, path, 0) > 0;
        return TQDChildrenMerger(FFileData, FSrcFD).Execute(destRow, sourceRow) > 0;
    }
    // Here divisions follow the source by position. A bid file does not get divisions it lacks.
    return MergeChildList(destRow, sourceRow, path, !FTbFile) > 0;
}

// Merges divisions by position, trims what the source does not have and, with `canAppend`, inserts
// what is missing here. The surplus rule depends on the file: outside bid and norm files the whole
// tail goes, while in those files the removal stops at the first row from the tender.
int TDataMerge::MergeChildList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend)
{
    if (!destRow || !sourceRow)
        return 0;
    int count = 0;
    IQdDataImp* qdImp = FFileData.QdImp().get();
    for (int i = 0; i < destRow->Count(); ++i) {
        if (Cancelled())
            return count;
        if (i >= sourceRow->Count()) {
            if (!FTbOrDe) {
                while (destRow->Count() > i)
                    RemoveRow(destRow->GetChildren(destRow->Count() - 1));
            } else {
                while (i < destRow->Count() && GuidOf(destRow->GetChildren(i)).isEmpty()) {
                    TSFRowItem* row = destRow->GetChildren(i);
                    // The bill codes have to be read while the row still exists, and their
                    // sequences are cleared after it is gone.
                    QStringList codes;
                    if (FQdMode && qdImp)
                        qdImp->GetBhList({row}, codes);
                    RemoveRow(row);
                    if (FQdMode && qdImp)
                        qdImp->ClearBhSeqs(codes);
                    ++count;
                }
            }
            break;
        }
        if (MergeAsFb(destRow->GetChildren(i), sourceRow->GetChildren(i), stepPath, canAppend))
            ++count;
        if (FProgress.Step(stepPath, i, destRow->Count()))
            return count;
    }
    if (!canAppend)
        return count;
    IFbDataImp* fbImp = FFileData.FbImp().get();
    // Fixed before the loop because each insertion raises the count. With 2 divisions here and 5
    // there, source rows 2, 3 and 4 are inserted and the progress runs over 3 steps.
    const int from = destRow->Count();
    for (int i = from; i < sourceRow->Count() && fbImp; ++i) {
        if (Cancelled())
            break;
        TSFRowItem* added = fbImp->InsertAt(destRow, sourceRow->GetChildren(i), false, -1, false, false);
        if (added && FQdMode) {
            // The tender id goes first, so the inserted division counts as the project's own.
            // After that the bill codes below it are rebuilt, except in road-works files.
            ClearXhGuid(added);
            if (!FGlQd && qdImp)
                qdImp->RebuildAllQdBh(added);
            ++count;
        }
        if (FProgress.Step(stepPath, i - from, sourceRow->Count() - from))
            break;
    }
    return count;
}

// In bid and norm files the existing rows matter, so differences are merged child by child and a
// tender division keeps its name, unit and quantity. In other files the division takes the fields
// and, on a difference, the complete set of children from the source.
bool TDataMerge::MergeAsFb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend)
{
    if (!destRow || !sourceRow)
        return false;
    const QString path = TDataWalkProgress::AddStep(stepPath, row_field::Text(destRow, "Mc"));
    if (IFbDataImp* fbImp = FFileData.FbImp().get(); fbImp && IsClass(destRow, int(ClassId::Fb)))
        fbImp->CopyFbData(destRow, sourceRow);
    auto updateFields = [&]() {
        int n = 0;
        if (FGlQd)
            n += CopyChangedFields(destRow, sourceRow, {u"FbBh"});
        n += CopyChangedFields(destRow, sourceRow, {u"Mc", u"Dw", u"Sl", u"Mark"});
        return n > 0;
    };
    bool changed = false;
    if (FTbOrDe) {
        if (GuidOf(destRow).isEmpty())
            changed = updateFields() || changed;
        // The comparison returns -1 for equal children, which spares an unchanged division the
        // list merge. This matters most in norm mode, where the list merge starts by removing
        // rows.
        if (IndexOfDiffChildren(destRow, sourceRow, true) != -1) {
            if (FQdMode)
                changed = MergeFbQdList(destRow, sourceRow, path, canAppend) > 0 || changed;
            else
                changed = MergeFbDeGljList(destRow, sourceRow, path) > 0 || changed;
        }
        return changed;
    }
    changed = updateFields();
    if (IndexOfDiffChildren(destRow, sourceRow, true) != -1) {
        // The old children are removed before the source's are copied in, so the two sets do not
        // mix. Note the argument order: this service takes the destination first, while
        // CopyChildren of the bill service takes the source first.
        while (destRow->Count() > 0)
            RemoveRow(destRow->GetChildren(destRow->Count() - 1));
        if (IFbDataImp* fbImp = FFileData.FbImp().get())
            fbImp->CopyChildren(destRow, sourceRow, false);
        changed = true;
    }
    return changed;
}

// Bills and sub-divisions are merged by position as long as both sides have the same kind of row.
// Sub-divisions go back through MergeAsFb, so nested levels are handled by the same two methods.
int TDataMerge::MergeFbQdList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend)
{
    int count = 0;
    IQdDataImp* qdImp = FFileData.QdImp().get();
    IFbDataImp* fbImp = FFileData.FbImp().get();
    for (int i = 0; i < destRow->Count(); ++i) {
        if (Cancelled())
            return count;
        TSFRowItem* dest = destRow->GetChildren(i);
        TSFRowItem* source = i < sourceRow->Count() ? sourceRow->GetChildren(i) : nullptr;
        // Class names are compared because the two rows carry class definitions of different
        // projects. At the first mismatch, or when the source has run out, the pairing stops. The
        // row found there is removed, unless it is a tender bill or division in a bid or norm
        // file.
        if (!source || dest->ClassDef()->DefName() != source->ClassDef()->DefName()) {
            const bool billOrDivision = IsClass(dest, int(ClassId::Qd)) || IsClass(dest, int(ClassId::Fb));
            if (!billOrDivision || !(FTbOrDe && !GuidOf(dest).isEmpty())) {
                // The code sequence is cleared from the row itself, so this has to come before the
                // removal.
                if (qdImp)
                    qdImp->ClearBhSeqOf(dest);
                RemoveRow(dest);
                ++count;
            }
            break;
        }
        if (IsClass(dest, int(ClassId::Qd))) {
            if (MergeAsQd(dest, source, stepPath))
                ++count;
        } else if (IsClass(dest, int(ClassId::Fb))) {
            if (fbImp)
                fbImp->CopyFbData(dest, source);
            if (MergeAsFb(dest, source, stepPath, canAppend))
                ++count;
        }
        if (FProgress.Step(stepPath, i, destRow->Count()))
            return count;
    }
    const int from = destRow->Count();
    for (int i = from; i < sourceRow->Count(); ++i) {
        if (Cancelled())
            break;
        TSFRowItem* source = sourceRow->GetChildren(i);
        // Stays null for a source row that is neither a bill nor a division, so such rows are
        // passed over. Inserted rows lose their tender id like other copies.
        TSFRowItem* added = nullptr;
        if (IsClass(source, int(ClassId::Qd)) && qdImp)
            added = qdImp->InsertAt(destRow, source, false, -1, false, false);
        else if (IsClass(source, int(ClassId::Fb)) && fbImp)
            added = fbImp->InsertAt(destRow, source, false, -1, false, false);
        if (added) {
            ClearXhGuid(added);
            ++count;
        }
        if (FProgress.Step(stepPath, i - from, sourceRow->Count() - from))
            break;
    }
    return count;
}

// Norm lists are rebuilt instead of paired: own rows are removed, then the source's norms and
// resources are inserted in order. An empty source returns early, before the removal, so it does
// not wipe the list.
int TDataMerge::MergeFbDeGljList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow || sourceRow->Count() == 0)
        return 0;
    // Only blank rows and divisions from the tender stay.
    for (int i = destRow->Count() - 1; i >= 0; --i) {
        // The walk goes backwards so that a removal does not shift the rows still to be visited.
        TSFRowItem* row = destRow->GetChildren(i);
        if (IsBlankRow(row) || (IsClass(row, int(ClassId::Fb)) && !GuidOf(row).isEmpty()))
            continue;
        RemoveRow(row);
    }
    IDeDataImp* deImp = FFileData.DeImp().get();
    int count = 0;
    const int n = sourceRow->Count();
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        TSFRowItem* source = sourceRow->GetChildren(i);
        if (IsClass(source, int(ClassId::Fb))) {
            // Own divisions were removed above, so a source division can only meet one from the
            // tender: by tender id, then by code and name. A source division without a match is
            // not inserted.
            TSFRowItem* match = nullptr;
            if (const QString guid = GuidOf(source); !guid.isEmpty())
                for (int k = 0; k < destRow->Count() && !match; ++k)
                    if (TSFRowItem* d = destRow->GetChildren(k); IsClass(d, int(ClassId::Fb)) && GuidOf(d) == guid)
                        match = d;
            if (!match)
                match = FindMachestFb(destRow, source);
            if (match) {
                MergeAsFb(match, source, stepPath, true);
                ++count;
            }
        } else if ((IsClass(source, int(ClassId::De)) || IsClass(source, int(ClassId::FxGlj))) && !IsBlankRow(source)
            && deImp) {
            // New rows go in front of the first blank row, or at the end when there is none. With
            // a blank row at index 3, the first insertion takes 3 and moves the blank to 4, the
            // next takes 4, so the source order is kept.
            int at = -1;
            for (int k = 0; k < destRow->Count() && at < 0; ++k)
                if (IsBlankRow(destRow->GetChildren(k)))
                    at = k;
            if (deImp->InsertAt(destRow, source, false, at < 0 ? destRow->Count() : at, false))
                ++count;
        }
        if (destRow->Count() > 0 ? FProgress.Step(stepPath, i, n) : FProgress.Check(stepPath))
            break;
    }
    return count;
}

// Looks for code and name together first, then for the name alone; the code alone counts only when
// the source has no name. For code "2" and name "Walls", a row "3 Walls" is accepted when there is
// no "2 Walls", but "2 Roof" is not. Texts are trimmed, and without name and code there is no
// match.
TSFRowItem* TDataMerge::FindMachestFb(TSFRowItem* destParent, TSFRowItem* sourceFb) const
{
    if (!destParent || !sourceFb)
        return nullptr;
    const QString name = row_field::Text(sourceFb, "Mc").trimmed();
    const QString code = row_field::Text(sourceFb, "FbBh").trimmed();
    auto find = [&](bool byCode, bool byName) -> TSFRowItem* {
        for (int i = 0; i < destParent->Count(); ++i) {
            TSFRowItem* d = destParent->GetChildren(i);
            if (!IsClass(d, int(ClassId::Fb)))
                continue;
            if (byCode && row_field::Text(d, "FbBh").trimmed() != code)
                continue;
            if (byName && row_field::Text(d, "Mc").trimmed() != name)
                continue;
            return d;
        }
        return nullptr;
    };
    if (name.isEmpty())
        return code.isEmpty() ? nullptr : find(true, false);
    TSFRowItem* found = code.isEmpty() ? nullptr : find(true, true);
    return found ? found : find(false, true);
}

bool TDataMerge::MergeAsQd(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    (void)stepPath;
    IQdDataImp* qdImp = FFileData.QdImp().get();
    if (!qdImp)
        return false;
    // A bill of the project's own may be changed as a whole or replaced. A tender bill in bill
    // mode skips this block and can only receive children.
    if (!FQdMode || GuidOf(destRow).isEmpty()) {
        if (SameRow(destRow, sourceRow, true))
            return false;
        // A different OrigBh means a different bill, so the row is exchanged and not edited. The
        // copy is inserted at the old row's index first, and the old row goes only if that worked.
        // Its code is read before the removal because the sequence is cleared afterwards.
        if (row_field::Text(destRow, "OrigBh") != row_field::Text(sourceRow, "OrigBh")) {
            TSFRowItem* parent = destRow->SFParent();
            const int at = destRow->Index();
            TSFRowItem* copy = qdImp->InsertAt(parent, sourceRow, GetWorkKind(FFileData) == fwkZb, at, false, false);
            if (copy) {
                const QString oldBh = row_field::Text(destRow, "Bh");
                RemoveRow(destRow);
                qdImp->ClearBhSeq(oldBh);
            }
            return true;
        }
        const bool fields = CopyChangedFields(destRow, sourceRow, {u"Mc", u"Dw", u"SlExpr"}) > 0;
        // The bill is the same, so only its children are exchanged, and only on a difference.
        // RespondZbCl has to follow, since it works on the new children.
        if (IndexOfDiffChildren(destRow, sourceRow, true) != -1) {
            qdImp->CopyChildren(sourceRow, destRow, true);
            RespondZbCl(destRow);
            return true;
        }
        return fields;
    }
    // A tender bill keeps its code, name, unit and quantity. Its children are exchanged only if it
    // already has some; an empty tender bill stays empty here.
    if (destRow->Count() > 0 && IndexOfDiffChildren(destRow, sourceRow, true) != -1) {
        qdImp->CopyChildren(sourceRow, destRow, true);
        RespondZbCl(destRow);
        return true;
    }
    return false;
}

// ---- other items

bool TDataMerge::MergeAsQtXm(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return false;
    const QString path = TDataWalkProgress::AddStep(stepPath, QStringLiteral("其他项目"));
    bool changed = false;
    const int n = destRow->Count();
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        TSFRowItem* dest = destRow->GetChildren(i);
        // Categories are paired by their Lb value and not by position. Categories the source lacks
        // are left alone, and those the destination lacks are not added.
        const int lb = row_field::Int(dest, "Lb");
        TSFRowItem* source = nullptr;
        for (int k = 0; k < sourceRow->Count() && !source; ++k)
            if (row_field::Int(sourceRow->GetChildren(k), "Lb") == lb)
                source = sourceRow->GetChildren(k);
        if (!source)
            continue;
        changed = MergeAsQtXmFl(dest, source, path) || changed;
        if (FProgress.Step(path, i, n))
            break;
    }
    return changed;
}

bool TDataMerge::MergeAsQtXmFl(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow || destRow->ClassDef()->DefName() != sourceRow->ClassDef()->DefName())
        return false;
    // The remainder makes values that are 128 apart share one rule: 1 and 129 both give 1. Both
    // rows must be of the same class, which is checked above, and kinds without a case change
    // nothing.
    switch (row_field::Int(destRow, "Lb") % 128) {
    case int(TQtXmLb::qxlZlJe):
        if (FTbFile)
            return false;
        return MergeOrderedList(destRow, sourceRow, stepPath, {u"Mc", u"Dw", u"Je", u"Bz"}, false) > 0;
    case int(TQtXmLb::qxlZgjXx): {
        if (FTbFile)
            return false;
        // The list to merge is not the category itself but its child with Lb 1. If either side
        // lacks that child, nothing is done.
        auto withLb1 = [](TSFRowItem* row) -> TSFRowItem* {
            for (int i = 0; i < row->Count(); ++i)
                if (row_field::Int(row->GetChildren(i), "Lb") == 1)
                    return row->GetChildren(i);
            return nullptr;
        };
        TSFRowItem* zy = withLb1(destRow);
        TSFRowItem* sourceZy = withLb1(sourceRow);
        if (!zy || !sourceZy)
            return false;
        const bool changed
            = MergeOrderedList(zy, sourceZy, stepPath, {u"Mc", u"Hj", u"FbCgFs", u"FbCgr"}, false) > 0;
        if (changed)
            for (int i = 0; i < zy->Count(); ++i) {
                // After a change the list may hold rows without a GcSx value. Rows at 0 get the
                // kind worked out for their place in this project; a value already set is kept.
                TSFRowItem* row = zy->GetChildren(i);
                TSFRowField* gcSx = row->GetFieldByName(QStringLiteral("GcSx"));
                if (gcSx && row->GetPropAsInteger(gcSx) == 0 && FFileData.sdFile().Edit(row)) {
                    row->SetPropAsInteger(gcSx, GetZtbKindOfRow(FFileData, row));
                    FFileData.sdFile().Post();
                }
            }
        return changed;
    }
    case int(TQtXmLb::qxlJrg):
        // In a bid file the tender's rows keep their values, while own rows still follow the
        // source. The case below works the same way.
        return MergeOrderedList(destRow, sourceRow, stepPath, {u"Lx", u"Mc", u"Dw", u"Sl", u"Dj"}, FTbFile) > 0;
    case int(TQtXmLb::qxlZcbFwf):
        return MergeOrderedList(destRow, sourceRow, stepPath, {u"Mc", u"XmJz", u"Nr", u"Fl", u"Je"}, FTbFile) > 0;
    case int(TQtXmLb::qxlDlBj): {
        if (!IsSlQdZtb(FFileData))
            return false;
        TSFRowItem* fb = ChildOfClass(destRow, int(ClassId::Fb));
        TSFRowItem* sourceFb = ChildOfClass(sourceRow, int(ClassId::Fb));
        // The division below this category is merged by the common division rule. Missing rows are
        // appended only when the work kind is fwkZb.
        return fb && sourceFb && MergeAsFb(fb, sourceFb, stepPath, GetWorkKind(FFileData) == fwkZb);
    }
    default:
        return false;
    }
}

// ---- project levels

int TDataMerge::MergeSlSb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return 0;
    int count = 0;
    // Rows pair by position up to the shorter list, and only Dj, Pp and Zzs are taken over. The
    // lists keep their length.
    const int n = std::min(destRow->Count(), sourceRow->Count());
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        if (CopyChangedFields(destRow->GetChildren(i), sourceRow->GetChildren(i), {u"Dj", u"Pp", u"Zzs"}) > 0)
            ++count;
        if (FProgress.Step(stepPath, i, n))
            break;
    }
    return count;
}

bool TDataMerge::MergeAsDwGc(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    if (!destRow || !sourceRow)
        return false;
    IDwGcDataImp* dwImp = FFileData.DwGcImp().get();
    if (!dwImp)
        return MergeDwGcParts(destRow, sourceRow, stepPath, false);
    // The unit's own data is copied before its parts are merged. The result is passed on, so a
    // unit in which nothing else differs is still reported as changed.
    const bool own = dwImp->CopyGcData(destRow, sourceRow, false);
    bool changed = false;
    try {
        changed = MergeDwGcParts(destRow, sourceRow, stepPath, own);
    } catch (...) {
        // ExecuteBiz must follow CopyGcData on the error path too. The exception is then passed
        // on, so the enclosing transaction can roll the unit back.
        dwImp->ExecuteBiz(destRow);
        throw;
    }
    dwImp->ExecuteBiz(destRow);
    return changed;
}

// Merges fee templates and divisions first, then what belongs to the mode: supplementary lists,
// measures and the resource summary in norm mode, measures and other items in bill mode. `changed`
// comes in with the result of the unit's own data and is only ever raised. A cancel is checked
// between the larger parts.
bool TDataMerge::MergeDwGcParts(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool changed)
{
    changed = MergeAsFyMbb(AggOf(destRow, QStringLiteral("FyMb"), false), AggOf(sourceRow, QStringLiteral("FyMb"), false),
                  stepPath)
        || changed;
    TSFRowItem* fbFx = ChildOfClass(destRow, int(ClassId::FbFx));
    // The source may lack the divisions row, and null is passed on deliberately: MergeAsFbFx
    // decides by the kind of file whether the destination is then emptied.
    if (fbFx)
        changed = MergeAsFbFx(fbFx, ChildOfClass(sourceRow, int(ClassId::FbFx)), stepPath) || changed;
    if (FProgress.Check(stepPath))
        return changed;
    if (!FQdMode) {
        for (int lb = 0; lb <= 1; ++lb) {
            // A unit can hold two lists of the same class, told apart by Lb 0 and 1. Looking each
            // up by Lb keeps them from being merged crosswise if their order differs.
            auto list = [this, lb](TSFRowItem* gc) -> TSFRowItem* {
                for (int i = 0; i < gc->Count(); ++i)
                    if (TSFRowItem* c = gc->GetChildren(i);
                        IsClass(c, int(ClassId::SqShBc)) && row_field::Int(c, "Lb") == lb)
                        return c;
                return nullptr;
            };
            TSFRowItem* d = list(destRow);
            TSFRowItem* s = list(sourceRow);
            if (d && s)
                changed = MergePairList(d, s, stepPath, int(ClassId::SqShBcXm), {u"XmMc", u"Dw", u"Dj", u"Sl"}) > 0
                    || changed;
        }
        changed = MergeAsCs(ChildOfClass(destRow, int(ClassId::Cs)), ChildOfClass(sourceRow, int(ClassId::Cs)), stepPath)
            || changed;
        TSFRowItem* hz = AggOf(destRow, QStringLiteral("GljHz"), false);
        TSFRowItem* sourceHz = AggOf(sourceRow, QStringLiteral("GljHz"), false);
        if (hz && sourceHz)
            if (IGljHzDataImp* imp = FFileData.GljHzImp().get())
                imp->CopyGljJgl(hz, sourceHz);
        // Norm mode ends here; the parts below exist for bill mode only.
        return changed;
    }
    if (row_field::Int(destRow, "QdKind") == 20) {
        changed = MergeSlSb(AggOf(destRow, QStringLiteral("SlSb"), false), AggOf(sourceRow, QStringLiteral("SlSb"), false),
                      stepPath)
                > 0
            || changed;
        if (FProgress.Check(stepPath))
            return changed;
    }
    changed = MergeAsCs(ChildOfClass(destRow, int(ClassId::Cs)), ChildOfClass(sourceRow, int(ClassId::Cs)), stepPath)
        || changed;
    if (FProgress.Check(stepPath))
        return changed;
    changed = MergeAsQtXm(ChildOfClass(destRow, int(ClassId::QtXm)), ChildOfClass(sourceRow, int(ClassId::QtXm)), stepPath)
        || changed;
    return changed;
}

bool TDataMerge::MergeAsDxGc(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath)
{
    bool changed = MergeAsFyMbb(
        AggOf(destRow, QStringLiteral("FyMb"), false), AggOf(sourceRow, QStringLiteral("FyMb"), false), stepPath);
    if (FProgress.Check(stepPath))
        return changed;
    // If either project has units only, the level of the single project ends with its fee
    // template. Returning here also avoids creating a measures or other-items row that such a
    // project does not have. Units are not visited by this method but by MergeAll.
    if (GetOnlyDwGc(FFileData) || GetOnlyDwGc(FSrcFD))
        return changed;
    if (TSFRowItem* sourceCs = AggOf(sourceRow, QStringLiteral("Cs"), false))
        changed = MergeAsCs(AggOf(destRow, QStringLiteral("Cs"), true), sourceCs, stepPath) || changed;
    if (FProgress.Check(stepPath))
        return changed;
    if (TSFRowItem* sourceQtXm = AggOf(sourceRow, QStringLiteral("QtXm"), false))
        changed = MergeAsQtXm(AggOf(destRow, QStringLiteral("QtXm"), true), sourceQtXm, stepPath) || changed;
    return changed;
}

// ---- bill pricing

int TDataMerge::MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow, int matchPercent)
{
    // Ordinary bill projects leave the whole task to TQDChildrenMerger, which is not given
    // `matchPercent`. The rules below serve the remaining files, road-works bills among them.
    if (FQdMode && !FGlQd)
        return TQDChildrenMerger(FFileData, FSrcFD).Execute(destRow, sourceRow);
    IQdDataImp* qdImp = FFileData.QdImp().get();
    if (IsClass(destRow, int(ClassId::Qd))) {
        TSFRowItem* match = nullptr;
        if (IsClass(sourceRow, int(ClassId::Qd))) {
            // A bill given directly as the source must be another row with the same OrigBh. A
            // `matchPercent` of 0 skips the likeness test; at 80, a likeness of 79 is refused and
            // 80 passes.
            if (sourceRow == destRow
                || row_field::Text(destRow, "OrigBh") != row_field::Text(sourceRow, "OrigBh"))
                return 0;
            if (matchPercent > 0 && GetQdSimilarity(FFileData, destRow, sourceRow, true) < matchPercent)
                return 0;
            match = sourceRow;
        } else {
            // If the source is a container, its bills are searched for the best partner instead.
            match = FindMatchedQd(FFileData, destRow, sourceRow, matchPercent, true);
        }
        if (!match || match == destRow || !qdImp)
            return 0;
        qdImp->CopyChildren(match, destRow, true);
        return 1;
    }
    if ((IsClass(destRow, int(ClassId::Fb)) && IsClass(sourceRow, int(ClassId::Fb)))
        || (IsClass(destRow, int(ClassId::FbFx)) && IsClass(sourceRow, int(ClassId::FbFx)))
        || (IsClass(destRow, int(ClassId::DjCs)) && IsClass(sourceRow, int(ClassId::DjCs))))
        return MergeFbQdZjList(destRow, sourceRow, {}, matchPercent);
    // Project levels: each list of divisions and bill items meets its counterpart on the source,
    // unit-price measures with unit-price measures, so their pricing is carried too.
    auto pairLists = [&](TSFRowItem* dest, TSFRowItem* source) {
        int count = 0;
        if (dest && source)
            count += MergeFbQdZjList(dest, source, {}, matchPercent);
        return count;
    };
    // A unit holds its measures as a child row, while the higher levels hold them as a sub-row in
    // the Cs field. Both ways lead to the same unit-price list, or to null, which the pairing
    // above counts as 0.
    auto djCsOf = [this](TSFRowItem* gc) -> TSFRowItem* {
        if (IsClass(gc, int(ClassId::DwGc)))
            return ChildOfClass(ChildOfClass(gc, int(ClassId::Cs)), int(ClassId::DjCs));
        return ChildOfClass(AggOf(gc, QStringLiteral("Cs"), false), int(ClassId::DjCs));
    };
    if (IsClass(destRow, int(ClassId::DwGc)) && IsClass(sourceRow, int(ClassId::DwGc))) {
        int count = pairLists(ChildOfClass(destRow, int(ClassId::FbFx)), ChildOfClass(sourceRow, int(ClassId::FbFx)));
        if (!FGlQd)
            count += pairLists(djCsOf(destRow), djCsOf(sourceRow));
        return count;
    }
    if ((IsClass(destRow, int(ClassId::DxGc)) && IsClass(sourceRow, int(ClassId::DxGc)))
        || (IsClass(destRow, int(ClassId::QtGc)) && IsClass(sourceRow, int(ClassId::QtGc))))
        return pairLists(djCsOf(destRow), djCsOf(sourceRow));
    return 0;
}

// Carries pricing between two lists in two passes. The first goes through the destination rows and
// wants the best partner, in most cases one that chooses back; the second goes through the source
// rows left over and pairs them by code or a looser name test. Matched divisions are entered
// recursively. The result counts bills that received something, not divisions.
int TDataMerge::MergeFbQdZjList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, int minSimilarity)
{
    if (!destRow || !sourceRow)
        return 0;
    IQdDataImp* qdImp = FFileData.QdImp().get();
    auto hasPricing = [this](TSFRowItem* qd) {
        for (int i = 0; i < qd->Count(); ++i)
            if (!IsBlankRow(qd->GetChildren(i)))
                return true;
        return false;
    };
    auto provisional = [](TSFRowItem* qd) {
        TSFRowField* f = qd->GetFieldByName(QStringLiteral("ZgXm"));
        return f && qd->GetPropAsBoolean(f);
    };
    // These lists are the pools of rows still free. A pair is taken out as soon as it is made, so
    // no row is used twice.
    QList<TSFRowItem*> destFbs, destQds, sourceFbs, sourceQds;
    for (int i = 0; i < destRow->Count(); ++i) {
        TSFRowItem* c = destRow->GetChildren(i);
        if (IsBlankRow(c))
            continue;
        if (IsClass(c, int(ClassId::Fb)))
            destFbs.append(c);
        else if (IsClass(c, int(ClassId::Qd)))
            destQds.append(c);
    }
    QList<TSFRowItem*> sourceChildren;
    for (int i = 0; i < sourceRow->Count(); ++i) {
        TSFRowItem* c = sourceRow->GetChildren(i);
        if (IsBlankRow(c))
            continue;
        // Holds every non-blank source row, also bills without pricing. The second pass walks this
        // list, while the first chooses from the filtered ones.
        sourceChildren.append(c);
        if (IsClass(c, int(ClassId::Fb)))
            sourceFbs.append(c);
        else if (IsClass(c, int(ClassId::Qd))) {
            // Only bills that carry something: below the road-works fee chapter a fee base,
            // elsewhere a norm or resource.
            const bool priced = FGlQd && IsD100Fb(FSrcFD, c) ? !row_field::Text(c, "FyJs").isEmpty() : hasPricing(c);
            if (priced)
                sourceQds.append(c);
        }
    }
    // Road-works bid files keep provisional items and items with tender materials among their own.
    const bool pooled = FGlQd && FTbOrDe;
    QList<TSFRowItem*> provisionalQds, zbClQds, otherQds;
    if (pooled)
        for (TSFRowItem* c : sourceQds) {
            // The order of the tests matters: a provisional item that also has tender materials
            // goes to the provisional pool. The destination side tests in the same order, so such
            // rows look in the same place.
            if (provisional(c))
                provisionalQds.append(c);
            else if (IsQdWithZbCl(FSrcFD, c))
                zbClQds.append(c);
            else
                otherQds.append(c);
        }
    auto similarity = [](TSFRowItem* a, TSFRowItem* b) {
        const QString x = row_field::Text(a, "Mc");
        const QString y = row_field::Text(b, "Mc");
        auto chop = [](QString s) {
            while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
                s.chop(1);
            return s;
        };
        // Trailing line breaks are ignored for equality, so "Wall" and "Wall" followed by a line
        // break score 100. Other names are scored on their full text.
        if (chop(x) == chop(y))
            return 100.0;
        return TextSimilarity(x, y, false);
    };
    auto best = [&](TSFRowItem* row, const QList<TSFRowItem*>& pool) -> TSFRowItem* {
        TSFRowItem* winner = nullptr;
        double top = -1;
        for (TSFRowItem* c : pool) {
            const double s = similarity(row, c);
            // The strict comparison lets the first of equal scores win. The start value of -1
            // means that a score of 0 can still win, and it is accepted when the minimum is 0.
            if (s > top) {
                top = s;
                winner = c;
            }
        }
        return winner && top >= minSimilarity ? winner : nullptr;
    };
    // The row of `pool` the row comparer puts first against `row`'s values of `names`.
    auto ranked = [](TSFRowItem* row, const QList<TSFRowItem*>& pool, const QStringList& names) -> TSFRowItem* {
        // There is no lower limit here: a pool that is not empty gives a winner, however poor.
        // Callers must therefore confirm it, by the reverse search or by comparing codes.
        if (pool.isEmpty())
            return nullptr;
        TVariantArray values;
        for (const QString& name : names)
            values.push_back(TSVariant(row->GetPropAsStringByName(name)));
        const TRowComparer comparer = TSFRowItemComparer2::Create(names, values);
        TSFRowItem* winner = pool.first();
        for (TSFRowItem* c : pool)
            if (comparer->Compare(c, winner) < 0)
                winner = c;
        return winner;
    };
    const bool topDivisions = FGlQd && IsClass(destRow, int(ClassId::FbFx));
    const QStringList fbKeys {QStringLiteral("FbBh"), QStringLiteral("Mc")};
    auto takeOut = [](QList<TSFRowItem*>& list, TSFRowItem* row) { list.removeOne(row); };
    int count = 0;
    QSet<TSFRowItem*> matched;
    const int n = destRow->Count();
    for (int i = 0; i < n; ++i) {
        if (Cancelled())
            break;
        TSFRowItem* dest = destRow->GetChildren(i);
        if (IsBlankRow(dest))
            continue;
        if (IsClass(dest, int(ClassId::Qd))) {
            TSFRowItem* match = nullptr;
            if (FGlQd) {
                const QList<TSFRowItem*>& pool = !pooled ? sourceQds
                    : provisional(dest)                  ? provisionalQds
                    : IsGlQdWithZbCl(FFileData, dest)    ? zbClQds
                                                         : otherQds;
                // The choice has to be mutual. If this bill likes X best at 90 but X scores 95
                // with another free bill, this one gets no partner now and X is left for the
                // other.
                match = best(dest, pool);
                if (match)
                    if (TSFRowItem* back = best(match, destQds); back && back != dest)
                        match = nullptr;
            } else {
                match = FindMatchedQd(FFileData, dest, sourceRow, minSimilarity, true);
            }
            // The search above may return a bill without pricing or one already given away, since
            // it looks at the source row and not at the pool. Both are missing from `sourceQds`
            // and are refused here.
            if (!match || !sourceQds.contains(match))
                continue;
            // A source bill stands in `sourceQds` and possibly in one of the three split pools.
            // Taking it out of all four keeps a later bill from finding it again.
            for (QList<TSFRowItem*>* list : {&sourceQds, &provisionalQds, &zbClQds, &otherQds})
                takeOut(*list, match);
            takeOut(destQds, dest);
            // The pair counts as made even if nothing is copied below, so the second pass does not
            // offer this source bill again.
            matched.insert(match);
            if (FGlQd && IsD100Fb(FFileData, dest)) {
                // The fee chapter carries its base and rate, not norms.
                if (!row_field::Text(match, "FyJs").isEmpty() && CopyChangedFields(dest, match, {u"FyJs", u"FyFl"}) > 0)
                    ++count;
            } else if (qdImp && (!FGlQd || (!provisional(dest) && IsSameZbClOfQd(FFileData, dest, FSrcFD, match)))) {
                // In road-works files this is reached only by bills that are not provisional and
                // whose tender materials agree on both sides. Otherwise the copy would replace
                // materials the tender has fixed.
                qdImp->CopyChildren(match, dest, true);
                ++count;
            }
        } else if (IsClass(dest, int(ClassId::Fb))) {
            // Top divisions of road-works files are ranked by code and name, other divisions by
            // the likeness of their names.
            TSFRowItem* match = topDivisions ? ranked(dest, sourceFbs, fbKeys) : best(dest, sourceFbs);
            if (!match)
                continue;
            // The reverse search is the only check on the ranked choice, which has no minimum of
            // its own. A division that is not chosen back waits for the second pass.
            TSFRowItem* back = topDivisions ? ranked(match, destFbs, fbKeys) : best(match, destFbs);
            if (back != dest)
                continue;
            takeOut(sourceFbs, match);
            takeOut(destFbs, dest);
            matched.insert(match);
            count += MergeFbQdZjList(dest, match, TDataWalkProgress::AddStep(stepPath, row_field::Text(dest, "Mc")), minSimilarity);
        } else {
            continue;
        }
        if (FProgress.Step(stepPath, i, n))
            break;
    }
    // Provisional items and the bills below tender items with provisional or tender materials
    // keep what they have.
    destQds.removeIf([&](TSFRowItem* d) { return provisional(d) || IsGlQdZgXm(FFileData, d); });
    // Second pass: what is left pairs by code, and divisions by a looser likeness of names.
    const QStringList qdKeys {QStringLiteral("OrigBh"), QStringLiteral("Mc"), QStringLiteral("Dw"), QStringLiteral("Bh")};
    const QStringList fbRankKeys {QStringLiteral("FbBh"), QStringLiteral("Mc"), QStringLiteral("Dw")};
    for (qsizetype k = 0; k < sourceChildren.size() && !Cancelled(); ++k) {
        TSFRowItem* source = sourceChildren[k];
        if (matched.contains(source))
            continue;
        if (IsClass(source, int(ClassId::Qd))) {
            // The ranking brings the closest bill forward, but only an equal OrigBh makes it a
            // partner. Name, unit and full code decide between several bills with the same OrigBh.
            TSFRowItem* winner = ranked(source, destQds, qdKeys);
            if (winner && row_field::Text(winner, "OrigBh") == row_field::Text(source, "OrigBh")) {
                // The bill is taken out even when the source has no pricing to give. Two source
                // bills with the same code thus go to two different bills here, instead of the
                // second overwriting the first.
                takeOut(destQds, winner);
                if (hasPricing(source) && qdImp) {
                    qdImp->CopyChildren(source, winner, true);
                    ++count;
                }
            }
        } else if (IsClass(source, int(ClassId::Fb))) {
            // Road-works divisions must agree in code. Elsewhere the names have to pass
            // IsSimilarText at 60, whatever `minSimilarity` the caller set for the first pass.
            TSFRowItem* winner = ranked(source, destFbs, fbRankKeys);
            const bool accepted = winner
                && (FGlQd ? row_field::Text(winner, "FbBh") == row_field::Text(source, "FbBh")
                          : IsSimilarText(row_field::Text(winner, "Mc"), row_field::Text(source, "Mc"), 60));
            if (accepted) {
                takeOut(destFbs, winner);
                count += MergeFbQdZjList(winner, source, stepPath, minSimilarity);
            }
        }
        if (FProgress.Step(stepPath, int(k), sourceRow->Count()))
            break;
    }
    return count;
}
