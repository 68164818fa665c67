// Row-class matching of the import grid: two passes over each level, so that an undecided row is
// judged again with both neighbours' classes, and a parent with its children's classes.
#include "uExcelRowMatcher.h"

#include "uIntf_Progress.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"

#include <algorithm>

namespace panes {

namespace {

// Writes the class and the manual mark in one edit; nothing when both are as asked.
void WriteRowClass(TdmExcelData& ed, TSFRowItem* row, const QString& cls, bool manual)
{
    // Comparing first spares an edit and post cycle, which matters because a matching run can
    // judge the same row several times.
    if (row->GetPropAsString(ed.sdExcel_Data_Class) == cls
        && row->GetPropAsBoolean(ed.sdExcel_Data_ManualClass) == manual)
        return;
    if (!ed.sdExcel.Edit(row))
        return;
    // Once Edit has succeeded the dataset must leave the edit state again, so a throwing setter or
    // Post cancels the edit before the exception travels on.
    try {
        row->SetPropAsString(ed.sdExcel_Data_Class, cls);
        row->SetPropAsBoolean(ed.sdExcel_Data_ManualClass, manual);
        ed.sdExcel.Post();
    } catch (...) {
        ed.sdExcel.CancelEdit();
        throw;
    }
}

// A row that IsDataRow rejects answers an empty class, which the importer receives as "no parent
// class" and the sibling search skips.
QString RowClassOf(TdmExcelData& ed, TSBaseRowItem* row)
{
    return ed.IsDataRow(row) ? row->GetPropAsString(ed.sdExcel_Data_Class) : QString();
}

} // namespace

TExcelRowMatcher::TExcelRowMatcher(TGridImportRows& AOwner, int ARowCount, bool ASkipMananualRow)
    : FOwner(AOwner)
    , FSkipMananualRow(ASkipMananualRow)
    , FRowCount(ARowCount)
{
}

int TExcelRowMatcher::CalcBfb() const
{
    // Widened to 64 bits so that the multiplication by 100 cannot overflow. With FRow at 49 and
    // 200 rows the answer is 50 * 100 / 200 = 25; a row count of zero answers 100 instead of
    // dividing by it.
    return FRowCount > 0 ? int((qint64(FRow) + 1) * 100 / FRowCount) : 100;
}

void TExcelRowMatcher::ShowProgress()
{
    // CalcBfb may pass 100 and is not cut back to it here; the clamp just keeps the narrowing to
    // quint16 from wrapping.
    if (FOwner.FProgress)
        FOwner.FProgress->SetValue(quint16(std::clamp(CalcBfb(), 0, 0xFFFF)));
}

bool TExcelRowMatcher::IsRegistered(const QString& AClass) const
{
    return !AClass.isEmpty() && FOwner.FRowClassDict.contains(AClass);
}

bool TExcelRowMatcher::EqualsTitleRow(TSFRowItem* ADataRow)
{
    if (!FOwner.FTitleRow)
        return false;
    if (ADataRow == FOwner.FTitleRow)
        return true;
    // Read where the cells lie, so matching a loaded sheet makes no cell rows.
    TdmExcelData& ed = *FOwner.FExcelData;
    QStringList title;
    // Cells are compared by their order of visit; the column index is ignored on both sides.
    ed.ForEachCell(FOwner.FTitleRow, [&](int, const QString& text) { title << text; });
    qsizetype i = 0;
    bool same = true;
    ed.ForEachCell(ADataRow, [&](int, const QString& text) {
        same = same && i < title.size() && text.compare(title[i], Qt::CaseInsensitive) == 0;
        ++i;
    });
    // The count catches a row that is a mere beginning of the title: two equal cells against a
    // title of three leave same true but i at 2.
    return same && i == title.size();
}

QString TExcelRowMatcher::MatchRowClass(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow,
    const QString& AParentClass, const QString& APrevClass, const QString& ANextClass,
    const QStringList& AChildClasses, bool AByChildClasses)
{
    TdmExcelData& ed = *FOwner.FExcelData;
    const QString current = ADataRow->GetPropAsString(ed.sdExcel_Data_Class);
    // A manual mark on the unknown class does not protect the row, so it is judged again.
    if (FSkipMananualRow && current != kUnknownRowClass
        && ADataRow->GetPropAsBoolean(ed.sdExcel_Data_ManualClass))
        return current;
    QString result;
    bool select = true;
    // The title row itself gets the title class, while another row repeating its texts is a second
    // heading and becomes invalid. Neither is put to the importer.
    if (EqualsTitleRow(ADataRow))
        result = ADataRow == FOwner.FTitleRow ? kTitleRowClass : kInvalidRowClass;
    else if (FOwner.FRowImporter)
        result = FOwner.FRowImporter->MatchRowClass(APrevDataRow, ADataRow, AParentClass, APrevClass,
            ANextClass, AChildClasses, AByChildClasses, select);
    // Empty means undecided: nothing is written, so the stored class and check stay as they were,
    // and the callers may try again with more context.
    if (result.isEmpty())
        return result;
    // Stored as not manual, so a later automatic run may replace it. The pick list and the
    // registered classes are tested separately, since a result can belong to one and not the
    // other.
    if (FOwner.FClassPickList.contains(result))
        WriteRowClass(ed, ADataRow, result, false);
    if (IsRegistered(result))
        TSFRowItemHelper::SetBoolValue(ADataRow, ed.sdExcel_Data_Select, select);
    return result;
}

QString TExcelRowMatcher::MatchRow(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow,
    const QString& AParentClass, const QString& APrevClass, const QString& ANextClass)
{
    TdmExcelData& ed = *FOwner.FExcelData;
    // No child rows does not yet mean blank, because cells may exist without rows of their own;
    // one reported cell is enough to go on.
    if (ADataRow->Count() == 0) {
        bool hasCells = false;
        ed.ForEachCell(ADataRow, [&](int, const QString&) { hasCells = true; });
        if (!hasCells)
            return kBlankRowClass;
    }
    QString result = MatchRowClass(APrevDataRow, ADataRow, AParentClass, APrevClass, ANextClass, {}, false);
    // The children are matched even when this row is decided, since their own classes have to be
    // stored too. They see this first result as parent class, which may still be empty.
    const QStringList childClasses = MatchChildrenRows(ADataRow, 0, result, QString());
    if (result.isEmpty() && !childClasses.isEmpty())
        result
            = MatchRowClass(APrevDataRow, ADataRow, AParentClass, APrevClass, ANextClass, childClasses, true);
    return result;
}

QStringList TExcelRowMatcher::MatchChildrenRows(
    TSFRowItem* ADataRow, int AFromIndex, const QString& AParentClass, const QString& APrevClass)
{
    QStringList found;
    const int count = ADataRow->Count();
    if (AFromIndex >= count)
        return found;
    // Sized for all children, even with a later start, so that kept can be indexed by child
    // position.
    std::vector<QString> kept(static_cast<size_t>(count));
    QString prevClass = APrevClass;
    TSFRowItem* prevRow = nullptr;
    for (int i = AFromIndex; i < count; ++i) {
        IncRow();
        ShowProgress();
        TSFRowItem* child = ADataRow->GetChildren(i);
        const QString result = MatchRow(prevRow, child, AParentClass, prevClass, QString());
        kept[size_t(i)] = result;
        // An undecided child does not replace the previous class and row, so the next child is
        // judged against the last decided one.
        if (result.isEmpty())
            continue;
        prevClass = result;
        prevRow = child;
        if (IsRegistered(result) && !found.contains(result))
            found << result;
    }
    // Takes back the steps of this level's own children before the second pass counts them again;
    // steps counted in nested levels stay.
    FRow -= count - AFromIndex;
    // Going backward lets a fresh result serve the row above. If the first pass gave "", "A", "",
    // the last row is judged with A before it and the first with A after it.
    for (int i = count - 1; i >= AFromIndex; --i) {
        IncRow();
        ShowProgress();
        if (!kept[size_t(i)].isEmpty())
            continue;
        // Unlike the first pass, this looks at the direct neighbour alone, which is still empty if
        // that one is undecided.
        const QString prev = i > AFromIndex ? kept[size_t(i - 1)] : APrevClass;
        const QString next = i < count - 1 ? kept[size_t(i + 1)] : QString();
        const QString result = MatchRow(nullptr, ADataRow->GetChildren(i), AParentClass, prev, next);
        // An unregistered answer is not kept as context, so the row above sees no next class from
        // it.
        if (!IsRegistered(result))
            continue;
        kept[size_t(i)] = result;
        if (!found.contains(result))
            found << result;
    }
    return found;
}

int AutoMatchAllRowClass(TGridImportRows& ARows)
{
    if (!ARows.FRootRow)
        return 0;
    TExcelRowMatcher matcher(ARows, ARows.FDataRowCount, true);
    if (ARows.FRowImporter)
        ARows.FRowImporter->BeginBatchMatch();
    // Set after BeginProgress has returned, so a failure in it does not lead to an unmatched
    // EndProgress.
    bool progressing = false;
    QStringList found;
    try {
        if (ARows.FProgress) {
            ARows.FProgress->BeginProgress(QStringLiteral("识别行数据"), nullptr, false);
            progressing = true;
        }
        found = matcher.MatchChildrenRows(ARows.FRootRow, 0, QString(), QString());
    } catch (...) {
        if (progressing)
            ARows.FProgress->EndProgress();
        if (ARows.FRowImporter)
            ARows.FRowImporter->EndBatchMatch();
        throw;
    }
    if (progressing)
        ARows.FProgress->EndProgress();
    if (ARows.FRowImporter)
        ARows.FRowImporter->EndBatchMatch();
    // Has to follow the matching, which sets the checks that are removed here.
    UncheckIgnoredRows(ARows);
    return int(found.size());
}

void MatchRows(TGridImportRows& ARows, const std::vector<TSFRowItem*>& ARowsToMatch)
{
    TdmExcelData& ed = *ARows.FExcelData;
    TExcelRowMatcher matcher(ARows, ARows.FDataRowCount, false);
    // Unregistered classes count as none, so the search below walks past such siblings to the
    // nearest registered one.
    auto registeredClass = [&](TSBaseRowItem* row) {
        const QString cls = RowClassOf(ed, row);
        return ARows.FRowClassDict.contains(cls) ? cls : QString();
    };
    // Classes are read from the stored rows, so a row later in the list sees what was just written
    // for an earlier one.
    for (TSFRowItem* row : ARowsToMatch) {
        if (!ed.IsDataRow(row))
            continue;
        TSFRowItem* parent = row->SFParent();
        const QString parentClass = RowClassOf(ed, parent);
        QString prevClass;
        QString nextClass;
        if (parent) {
            const int index = parent->IndexOfItem(row);
            for (int i = index - 1; i >= 0 && prevClass.isEmpty(); --i)
                prevClass = registeredClass(parent->GetChildren(i));
            for (int i = index + 1; i < parent->Count() && nextClass.isEmpty(); ++i)
                nextClass = registeredClass(parent->GetChildren(i));
        }
        matcher.MatchRow(nullptr, row, parentClass, prevClass, nextClass);
    }
}

void UncheckIgnoredRows(TGridImportRows& ARows)
{
    TdmExcelData& ed = *ARows.FExcelData;
    for (TSFRowItem* row : ARows.FDataRows) {
        if (!row->GetPropAsBoolean(ed.sdExcel_Data_Select))
            continue;
        // An unregistered class yields a null interface, and the row keeps its check.
        const TIntf<IExcelRowClass> cls
            = ARows.FRowClassDict.value(row->GetPropAsString(ed.sdExcel_Data_Class));
        if (cls && cls->NeedIgnoreImportRow(row))
            TSFRowItemHelper::SetBoolValue(row, ed.sdExcel_Data_Select, false);
    }
}

void SetRowClassByHand(TGridImportRows& ARows, TSFRowItem* ADataRow, const QString& AClass)
{
    TdmExcelData& ed = *ARows.FExcelData;
    if (!ed.IsDataRow(ADataRow))
        return;
    const bool unknown = AClass == kUnknownRowClass;
    // Choosing the unknown class clears the manual mark, which hands the row back to automatic
    // matching.
    WriteRowClass(ed, ADataRow, AClass, !unknown);
    ed.SetSelect(ADataRow, !unknown);
    if (ARows.View.Repaint)
        ARows.View.Repaint();
}

void SetRowClassFromPickList(TGridImportRows& ARows, TSFRowItem* ADataRow, const QString& AClass)
{
    TdmExcelData& ed = *ARows.FExcelData;
    if (!ed.IsDataRow(ADataRow))
        return;
    const bool unknown = AClass == kUnknownRowClass;
    if (!ed.sdExcel.Edit(ADataRow))
        return;
    try {
        // The unknown class leaves the check as it is, unlike in SetRowClassByHand.
        if (!unknown)
            ADataRow->SetPropAsBoolean(ed.sdExcel_Data_Select, true);
        ADataRow->SetPropAsBoolean(ed.sdExcel_Data_ManualClass, !unknown);
        ed.sdExcel.Post();
    } catch (...) {
        ed.sdExcel.CancelEdit();
        throw;
    }
    // Written after the post, so a refused edit or a failed post leaves the old class in place.
    TSFRowItemHelper::SetStrValue(ADataRow, ed.sdExcel_Data_Class, AClass, false);
}

} // namespace panes
