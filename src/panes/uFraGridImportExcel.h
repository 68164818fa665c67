// The import grid frame: the rows of a sheet or of pasted text in a tree grid with their numbers,
// classes, check boxes and cells under lettered columns, the commands that check, filter and search
// them, and the import of the checked rows through the importer's row classes.
#pragma once

#include "uFraGridImportExcel_Binding.h"
#include "uFraGridImportExcel_Rows.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>

class IPathService;
class ISysOption;

namespace grid {
class TSGrid;
class TCheckBoxSetValueHooker;
} // namespace grid
namespace ui {
class TFrmExecuter;
class TFraViewFind;
} // namespace ui

namespace panes {

class TFraGridImportExcel : public QWidget {
    Q_OBJECT
public:
    // The option store and folder service are not owned and must outlive the frame.
    TFraGridImportExcel(QWidget* AOwner, ISysOption* AOption, IPathService* APath,
        const QStringList& AExcelApps, bool AAutoHideOtherCols);
    ~TFraGridImportExcel() override;

    // Called once before any load: the importer's classes and fields, column i holding field i.
    void Init(const QString& ADataKind, const TIntf<IExcelRowImporter>& ARowImporter,
        TDestRowLocateFunc ADestRowLocateFunc);
    // See TGridImportRows; the grid follows the rows, under the hourglass.
    void LoadDataFromSheet(sheet::ISheetBook& ABook, int ASheet);
    void LoadDataFromLines(const QStringList& ALines);
    void ImportData(const QString& AAction, int& AHandleRowCount, int& AImportedCount);
    bool HasSelected() { return FRows.HasSelected(); }

    // The data owner importers are given.
    IExcelDataOwner* DataOwner() { return &FRows; }
    TGridImportRows& Rows() { return FRows; }
    TColBinding& Binding() { return FBinding; }
    TdmExcelData* ExcelData() const { return FRows.FExcelData.get(); }
    void SetProgress(ui::IProgress* AProgress) { FRows.FProgress = AProgress; }

    // Commands.
    void CheckInSelectRows(bool AValue);
    void CheckInAllRows(bool AValue);
    // The check-list of classes; true when accepted.
    bool ExecuteFilter();
    void ShowFinder();
    // Moves to the next cell the find frame accepts; false when none.
    bool FindNextMatched();
    bool FindNextUnChecked();
    void FindNext();
    void UpdateActions();
    // Re-classifies all rows, or the selected ones (the current one when none is selected).
    void AutoMatchAllRows();
    void AutoMatchSelectedRows();
    // Captions and checks of the field items for the grid's current column; false when the item
    // is to be hidden.
    bool UpdateBindToFieldMenuItems();
    ui::TFraViewFind* FraViewFind() const { return FFraViewFind; }
    ui::TFrmExecuter* FrmFind() const { return FFrmFind.get(); }

    grid::TSGrid* grdExcel;
    QMenu* pmSetting;
    QMenu* miBindToField;
    QMenu* miMatchRowClass;
    QAction* actSaveColBinding;
    QAction* actLoadColBinding;
    QAction* actHideOtherCols;
    QAction* actAutoMatchAllRows;
    QAction* actAutoMatchRows;
    QAction* actSelectAll;
    QAction* actCheck;
    QAction* actCheckAll;
    QAction* actUncheck;
    QAction* actUnCheckAll;
    QAction* actFilter;
    QAction* actFind;
    QAction* actFindUnChecked;
    QAction* actFindNext;

    // Grid columns before the sheet's: the row number and the class.
    static constexpr int kRowNoCol = 0;
    static constexpr int kClassCol = 1;
    static constexpr int kFirstValueCol = 2;

private:
    void BuildActions();
    void BuildMenu();
    void BuildColumns();
    void BindGridEvents();
    // Brings the grid's value columns, captions and widths in line with the rows.
    void ApplyColumns();
    // The data row of a grid row, or null.
    TSFRowItem* DataRowOf(IBasicRow* ARow) const;
    bool IsRootRow(IBasicRow* ARow) const;
    // The sheet column of a grid column, -1 for the row number and class columns.
    static int SheetColOf(int AGridCol) { return AGridCol - kFirstValueCol; }
    QString CellTextAt(IBasicRow* ARow, int AGridCol);
    void DrawParam(IBasicRow* ARow, int AGridCol, TxFontRec& AFont, TxDrawBackParam& ABack);
    void ExpandChanged(IBasicRow* ARow);
    // Runs a command; an error is shown, never passed into the event loop.
    template <class F> void Guarded(F&& command);
    // Runs row matching under the hourglass with the grid's updates locked.
    template <class F> void Locked(F&& work);
    void BindFieldMenuItemClick(QAction* AItem, int AIndex, bool ANowChecked);

    ISysOption* FOption;
    IPathService* FPath;
    QStringList FExcelApps;
    bool FAutoHideOtherCols;
    bool FGridExpanding = false;
    bool FFindNextMatched = false;
    TGridImportRows FRows;
    TColBinding FBinding;
    grid::TCheckBoxSetValueHooker* FCheckHooker = nullptr;
    std::unique_ptr<ui::TFrmExecuter> FFrmFind;
    ui::TFraViewFind* FFraViewFind = nullptr;
};

} // namespace panes
