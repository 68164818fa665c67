// The working state of the spreadsheet import grid without its widgets: the rows read from a sheet
// or pasted text, the fields and their binding to columns, the row classes, the check and filter
// state, the grid's data-owner operations for importers, and the import walk over the checked rows.
// The frame adds the grid, the menus and the commands; tests drive this class alone.
#pragma once

#include "uExcelRowImporter.h"
#include "udmExcelData.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sheet {
class ISheetBook;
}
namespace ui {
class IProgress;
}

namespace panes {

// Letter name of the 1-based sheet column n: "A".."Z", then "AA".."ZZ".
QString ColName(int n);

// One sheet column as the grid shows it.
struct TImportColumn {
    QString Caption;
    int Width = 64;
};

class TGridImportRows : public IExcelDataOwner {
public:
    // Sheets are read up to this many columns.
    static constexpr int kMaxCols = 50;
    static constexpr int kFirstRangeRows = 21;
    static constexpr int kRangeRows = 501;
    static constexpr int kRowNoColWidth = 20;
    static constexpr int kClassColWidth = 80;

    TGridImportRows();
    ~TGridImportRows();
    TGridImportRows(const TGridImportRows&) = delete;
    TGridImportRows& operator=(const TGridImportRows&) = delete;

    // The grid's lifetime is the owner's: references are not counted.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    // Empties the dataset, adds the Root (title) row, asks the importer (may be null) for its row
    // classes and fields, makes column i hold field i unless it is another field, completes the
    // class pick list and calls the importer's LoadCfg.
    void Init(const QString& ADataKind, const TIntf<IExcelRowImporter>& ARowImporter,
        TDestRowLocateFunc ADestRowLocateFunc);

    // Reads the used range of `sheet` in ranges of rows (see the source). An empty used range loads
    // nothing and keeps the old rows. Errors of the reader go on after the view is restored.
    void LoadDataFromSheet(sheet::ISheetBook& ABook, int ASheet);
    // One Data row per line, cells split at TAB. Needs an importer.
    void LoadDataFromLines(const QStringList& ALines);
    // Walks the checked rows and imports them through their classes; the caller zeroes the counts.
    void ImportData(const QString& AAction, int& AHandleRowCount, int& AImportedCount);
    // Some row of the tree has Select set, whatever its class.
    bool HasSelected();
    // The data module's FillCellValue, keeping the highest column seen.
    TSFRowItem* FillCellValue(TSFRowItem* AValueParentRow, int ARow, int ACol, const QString& AValue);
    // The Value row of the data row at the 0-based sheet column, or null.
    TSFRowItem* FindCell(TSFRowItem* ADataRow, int ACol);
    // The cell rows of a data row, in column order.
    std::vector<TSFRowItem*> Cells(TSFRowItem* ADataRow);
    // The text of the data row's cell at the 0-based sheet column, without making cell rows (a
    // load keeps cells compact); false when there is no cell.
    bool CellTextOf(TSFRowItem* ADataRow, int ACol, QString& AText);

    // ---- binding
    int FieldIndexOfCol(int AColIndex) const;
    int ColIndexOfField(int AFieldIndex) const;
    QString FieldCaptionOfCol(int AColIndex) const;
    // Binds a sheet column to a field, or with -1 marks it as taken away; recaptions the column.
    void SetColField(int ACol, int AField);
    // Adds value columns up to `ACount` (never removes) and recaptions them all.
    void EnsureColCount(int ACount);
    void UpdateColCaptions();
    // Data rows of that class in the whole tree.
    int CountRowsOfClass(const QString& AClass);
    // Shown rows: a data row is hidden by the row filter.
    bool IsRowFiltered(TSBaseRowItem* ARow) const;
    void SetHidedRowClasses(const QStringList& AClasses);

    // ---- IExcelDataOwner
    bool IsFieldBinded(const QString& AFieldCaption) override;
    QString GetDataRowFieldValue(TSFRowItem* ADataRow, const QString& AFieldCaption) override;
    bool IsSameFieldValues(TSFRowItem* ADataRow1, TSFRowItem* ADataRow2) override;
    int GetDataRowFieldCount(TSFRowItem* ADataRow) override;
    QString GetDataRowText(TSFRowItem* ADataRow) override;
    bool TryGetDataRowFieldValue(
        TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AFieldValue, int AAddRows) override;
    bool IsNullOrBlankField(TSFRowItem* ADataRow, const QString& AFieldCaption) override;
    bool IsFieldMerged(TSFRowItem* ADataRow, const QString& AFieldCaption) override;
    QString GetDataRowClass(TSFRowItem* ADataRow) override;
    void SetDataRowClass(TSFRowItem* ADataRow, const QString& ARowClass) override;
    int GetDataRowFieldValues(TSFRowItem* ADataRow, QHash<QString, QString>& AValueDict) override;
    bool HasClassSelected(const QString& ADataClass, bool AIncludeChild) override;

    // ---- what the view supplies; each may be left empty
    struct TViewHooks {
        std::function<void()> LockUpdate;
        std::function<void()> UnlockUpdate;
        // The columns, their captions or widths changed, or the rows were replaced.
        std::function<void()> ColumnsChanged;
        std::function<void()> Repaint;
        // Width in pixels of a text in the grid's font; 8 per character without a view.
        std::function<int(const QString&)> TextWidth;
    } View;
    // Asked at the points where pending window messages may be processed: true lets them run now.
    std::function<bool()> ShouldYield;
    // Processes pending window messages; a cancel request sets FNeedCancel meanwhile.
    std::function<void()> ProcessMessages;
    // The last steps of a load (see TColBinding::AttachToLoad): with the grid still locked, given
    // the title text noted before the rows were replaced; then after the grid was unlocked.
    std::function<void(const QString& APrevTitleText)> AfterLoadLocked;
    std::function<void()> AfterLoadUnlocked;

    // ---- state (names as the frame's)
    ui::IProgress* FProgress = nullptr;
    QString FDataKind;
    TIntf<IExcelRowImporter> FRowImporter;
    std::unique_ptr<TdmExcelData> FExcelData;
    bool FReadLevels = true;
    bool FNeedQueryLevels = true;
    TDestRowLocateFunc FDestRowLocateFunc;
    bool FNeedCancel = false;
    std::vector<TColFieldDef> FColFieldDefs;
    QStringList FFieldCaptions;
    std::map<int, int> FColFieldDict; // sheet column -> field index; -1: taken away
    TExcelRowClassList FRowClasses;
    QStringList FHidedRowClasses;
    QStringList FClassPickList;
    QHash<QString, TIntf<IExcelRowClass>> FRowClassDict;
    std::vector<TSFRowItem*> FDataRows;
    TSFRowItem* FRootRow = nullptr;
    int FDataRowCount = 0;
    int FMaxColIndex = -1;
    TSFRowItem* FTitleRow = nullptr;
    std::vector<TImportColumn> FColumns; // value columns, sheet column order
    int FRowNoColWidth = kRowNoColWidth;
    int FClassColWidth = kClassColWidth;
    bool FLevelParentAsRoot = true;

private:
    struct TLoadNote;
    struct TSheetRead;
    TLoadNote BeginLoad();
    void ReadSheetRows(TSheetRead& read);
    void ReadSheetRow(TSheetRead& read, int row);
    TSFRowItem* LevelParentOf(TSheetRead& read, int row, int& depth);
    void SetSheetColumnWidths(TSheetRead& read);
    void FinishLoadWidths(const TLoadNote& note);
    // Writes a Data row in one edit, cancelled when the write fails.
    void EditDataRow(TSFRowItem* ARow, const std::function<void()>& AWrite);
    // Runs AfterLoadLocked; on failure the grid is unlocked before the error goes on.
    void RunAfterLoadLocked(const QString& APrevTitleText);
    TSFRowItem* AddDataRow(TSFRowItem* AParent, int ARowNo);
    // The class a loaded row starts with, and its merge mark, in one edit.
    void SetRowClass(TSFRowItem* ADataRow, bool ANonBlank, bool AMerged);
    void ImportChildren(TSBaseRowItem* AParent, TSFRowItem* ADestParent, const QString& AAction,
        int& AHandleRowCount, int& AImportedCount);
    void Yield();
    void SetProgress(qint64 part, qint64 whole);
    int FieldIndex(const QString& AFieldCaption) const;
    // The field's cell text; false for an unknown or unbound field or no cell.
    bool FieldCellText(TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AText);
    // The (column, text) cells of a data row in order, compact or not.
    std::vector<std::pair<int, QString>> CellTexts(TSFRowItem* ADataRow);
    int TextWidth(const QString& AText) const;
    int CellCol(TSFRowItem* ACell);
};

} // namespace panes
