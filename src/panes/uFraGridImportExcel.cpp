// The import grid frame: the grid over the sheet data module with its columns, looks and edits,
// the popup menu and its commands (check, block select, class filter, find), and the wiring of the
// widget-free rows to the grid.
#include "uFraGridImportExcel.h"

#include "uAppIntf.h"
#include "uCheckBoxSetValueHooker.h"
#include "uColor.h"
#include "uDialogUtils.h"
#include "uExcelRowMatcher.h"
#include "uFraCheckList.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uHourglass.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QVBoxLayout>

namespace panes {

namespace {

// The find window loads its search history from this file in MyDataPath and saves it there, so
// both sides must use the same name.
const QString kSearchTextsFile = QStringLiteral("SearchTexts.txt");
const QString kNoMatch = QStringLiteral("没有查找到匹配的");

} // namespace

// Menu and shortcut commands go through here because Qt does not support exceptions that leave a
// slot. The text of what() is read as UTF-8, so error messages with Chinese captions must be
// encoded that way to show correctly.
template <class F> void TFraGridImportExcel::Guarded(F&& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        ui::Dialog::Show(QString::fromUtf8(e.what()), ui::MB_OK | ui::MB_ICONERROR);
    }
}

// Unlocks on both paths: without the catch, a failing match would leave the grid locked after
// Guarded has shown the error. The exception is rethrown unchanged, and the repaint is requested
// only after success.
template <class F> void TFraGridImportExcel::Locked(F&& work)
{
    platform::gui::THourglass hourglass;
    grdExcel->SetLockUpdate(true);
    try {
        work();
    } catch (...) {
        grdExcel->SetLockUpdate(false);
        throw;
    }
    grdExcel->SetLockUpdate(false);
    grdExcel->viewport()->update();
}

// FBinding keeps working on FRows, so FRows must be declared before it in the class. The body
// creates the actions before the menu that lists them, and sets the callbacks of FRows and
// FBinding last, once the grid and actions they use exist.
TFraGridImportExcel::TFraGridImportExcel(QWidget* AOwner, ISysOption* AOption, IPathService* APath,
    const QStringList& AExcelApps, bool AAutoHideOtherCols)
    : QWidget(AOwner)
    , grdExcel(new grid::TSGrid(this))
    , FOption(AOption)
    , FPath(APath)
    , FExcelApps(AExcelApps)
    , FAutoHideOtherCols(AAutoHideOtherCols)
    , FBinding(FRows, AOption)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grdExcel);
    resize(640, 360);
    grdExcel->SetOptions(grdExcel->Options() | grid::goEditing);
    BuildActions();
    BuildMenu();
    BindGridEvents();
    TdmExcelData* ed = ExcelData();
    // The hooker is given the class and select fields of the data module along with three
    // questions about rows. It must be deleted while that module still lives, which the destructor
    // sees to.
    FCheckHooker = new grid::TCheckBoxSetValueHooker(
        this, grdExcel, ed->sdExcel_Data_Class, ed->sdExcel_Data_Select,
        [ed](TSBaseRowItem* row) { return ed->IsDataRow(row); },
        [ed](TSBaseRowItem* row) { return ed->CheckEnabled(row); },
        [ed](TSBaseRowItem* row) { ed->SyncChildrenCheckState(row); });
    FRows.View.LockUpdate = [this] { grdExcel->SetLockUpdate(true); };
    FRows.View.UnlockUpdate = [this] { grdExcel->SetLockUpdate(false); };
    FRows.View.Repaint = [this] { grdExcel->viewport()->update(); };
    // Text is measured in the grid's own font, so widths worked out by the widget-free rows match
    // what the grid draws.
    FRows.View.TextWidth
        = [this](const QString& text) { return grdExcel->fontMetrics().horizontalAdvance(text); };
    FRows.View.ColumnsChanged = [this] { ApplyColumns(); };
    FBinding.FAutoHideOtherCols = AAutoHideOtherCols;
    FBinding.AttachToLoad();
    // Takes the same path as AutoMatchAllRows, so a rematch started by the binding also runs with
    // the grid locked and under the hourglass.
    FBinding.RematchAllRows = [this] { Locked([this] { AutoMatchAllRowClass(FRows); }); };
    // setChecked emits toggled but not triggered, so bringing the menu tick in line here does not
    // run the command connected to actHideOtherCols a second time.
    FBinding.HideOtherColsChanged = [this](bool value) { actHideOtherCols->setChecked(value); };
}

// Child widgets would otherwise be deleted by the QWidget destructor, which runs after the
// members, FRows among them, are already gone. That is why the grid and the hooker are deleted by
// hand here.
TFraGridImportExcel::~TFraGridImportExcel()
{
    // The find window goes first because its callback searches the grid through this frame.
    FFrmFind.reset();
    // The hooker gives the field its events back while the dataset still lives; the grid lets go of
    // the dataset before the rows go.
    delete FCheckHooker;
    delete grdExcel;
}

void TFraGridImportExcel::BuildActions()
{
    auto make = [this](const QString& caption, const QKeySequence& shortcut = {}) {
        auto* action = new QAction(caption, this);
        action->setShortcut(shortcut);
        // The shortcut works while the focus is in this frame or a child such as the grid, so two
        // frames in one window do not compete for Ctrl+F. This context needs the action to be
        // added to the frame itself, which addAction does.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    actSaveColBinding = make(QStringLiteral("保存当前所有列绑定"));
    actLoadColBinding = make(QStringLiteral("加载列绑定方案"));
    actHideOtherCols = make(QStringLiteral("隐藏未绑定字段的列"));
    actHideOtherCols->setCheckable(true);
    actAutoMatchAllRows = make(QStringLiteral("自动识别所有行类型"));
    actAutoMatchRows = make(QStringLiteral("自动识别当前选择行类型"));
    actSelectAll = make(QStringLiteral("块选"), QKeySequence(Qt::CTRL | Qt::Key_A));
    actCheck = make(QStringLiteral("勾选当前选择行"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    actCheckAll = make(QStringLiteral("勾选所有行"));
    actUncheck
        = make(QStringLiteral("当前选择行去除勾选"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    actUnCheckAll = make(QStringLiteral("所有行去除勾选"));
    actFilter = make(QStringLiteral("行筛选"));
    actFind = make(QStringLiteral("查找"), QKeySequence(Qt::CTRL | Qt::Key_F));
    actFindUnChecked = make(QStringLiteral("查找未勾选行"));
    actFindNext = make(QStringLiteral("查找下一个"), QKeySequence(Qt::Key_F3));
    // There is nothing to repeat yet. FindNextMatched and FindNextUnChecked show the action once
    // one of them has run.
    actFindNext->setVisible(false);

    connect(actCheck, &QAction::triggered, this, [this] { Guarded([this] { CheckInSelectRows(true); }); });
    connect(actUncheck, &QAction::triggered, this, [this] { Guarded([this] { CheckInSelectRows(false); }); });
    connect(actCheckAll, &QAction::triggered, this, [this] { Guarded([this] { CheckInAllRows(true); }); });
    connect(actUnCheckAll, &QAction::triggered, this, [this] { Guarded([this] { CheckInAllRows(false); }); });
    connect(actSelectAll, &QAction::triggered, this,
        [this] { Guarded([this] { grid::TSGridUtils::SelectPlusRows(grdExcel); }); });
    connect(actFilter, &QAction::triggered, this, [this] { Guarded([this] { ExecuteFilter(); }); });
    connect(actFind, &QAction::triggered, this, [this] { Guarded([this] { ShowFinder(); }); });
    connect(
        actFindUnChecked, &QAction::triggered, this, [this] { Guarded([this] { FindNextUnChecked(); }); });
    connect(actFindNext, &QAction::triggered, this, [this] { Guarded([this] { FindNext(); }); });
    connect(actSaveColBinding, &QAction::triggered, this,
        [this] { Guarded([this] { FBinding.SaveColBinding(); }); });
    connect(actLoadColBinding, &QAction::triggered, this,
        [this] { Guarded([this] { FBinding.ExecuteLoadColBinding(); }); });
    // Connected to triggered, which fires on a user's click and not on setChecked. The new state
    // is stored first, and then the column visibility is updated from it.
    connect(actHideOtherCols, &QAction::triggered, this, [this](bool checked) {
        Guarded([this, checked] {
            FBinding.SetHideOtherCols(checked);
            FBinding.UpdateVisibleOfOtherCols();
        });
    });
    connect(
        actAutoMatchAllRows, &QAction::triggered, this, [this] { Guarded([this] { AutoMatchAllRows(); }); });
    connect(actAutoMatchRows, &QAction::triggered, this,
        [this] { Guarded([this] { AutoMatchSelectedRows(); }); });
}

void TFraGridImportExcel::BuildMenu()
{
    pmSetting = new QMenu(this);
    miBindToField = pmSetting->addMenu(QStringLiteral("把当前列绑定到字段&"));
    pmSetting->addAction(actSaveColBinding);
    pmSetting->addAction(actLoadColBinding);
    pmSetting->addAction(actHideOtherCols);
    pmSetting->addSeparator();
    pmSetting->addAction(actAutoMatchAllRows);
    pmSetting->addAction(actAutoMatchRows);
    miMatchRowClass = pmSetting->addMenu(QStringLiteral("把当前选择行类型设置为"));
    pmSetting->addSeparator();
    pmSetting->addAction(actSelectAll);
    QMenu* check = pmSetting->addMenu(QStringLiteral("勾选"));
    check->addAction(actCheck);
    check->addAction(actCheckAll);
    QMenu* uncheck = pmSetting->addMenu(QStringLiteral("去除勾选"));
    uncheck->addAction(actUncheck);
    uncheck->addAction(actUnCheckAll);
    pmSetting->addSeparator();
    pmSetting->addAction(actFilter);
    pmSetting->addAction(actFind);
    pmSetting->addAction(actFindUnChecked);
    pmSetting->addAction(actFindNext);
    // Qt emits customContextMenuRequested only under this policy.
    grdExcel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdExcel, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        // Both submenus need loaded rows and an importer. The test also comes first in the
        // conditions below, so the field items are not updated before there is anything to bind.
        const bool prepared = FRows.FRootRow && FRows.FRootRow->Count() > 0 && FRows.FRowImporter;
        miBindToField->menuAction()->setVisible(prepared && UpdateBindToFieldMenuItems());
        TdmExcelData* ed = ExcelData();
        // The class submenu acts on selected rows, so it is shown only if at least one of them is
        // a data row.
        miMatchRowClass->menuAction()->setVisible(prepared
            && grid::TSGridUtils::FindFirstSelectedRow(
                grdExcel, [ed](TSBaseRowItem* row) { return ed->IsDataRow(row); }));
        pmSetting->popup(grdExcel->mapToGlobal(pos));
    });
}

void TFraGridImportExcel::BuildColumns()
{
    // The order of the two Add calls fixes the indexes: the row number lands on kRowNoCol (0) and
    // the class on kClassCol (1). ApplyColumns and the grid events rely on these positions and on
    // the value columns following from index 2.
    grdExcel->ColDefs().Clear();
    grid::TSColDef* rowNo = grdExcel->ColDefs().Add();
    rowNo->SetBindFields({QStringLiteral("Data.RowNo")});
    rowNo->SetWidth(TGridImportRows::kRowNoColWidth);
    grid::TSColDef* cls = grdExcel->ColDefs().Add();
    cls->SetBindFields({QStringLiteral("Root.Class,Data.Class")});
    cls->SetWidth(FRows.FClassColWidth);
}

void TFraGridImportExcel::ApplyColumns()
{
    // Expects the two fixed columns to be in place. With three sheet columns wanted is 2 + 3 = 5,
    // so right after BuildColumns three value columns are added, and sheet column 0 gets its
    // caption and width at grid index 2.
    grid::TSColDefs& defs = grdExcel->ColDefs();
    const int wanted = kFirstValueCol + int(FRows.FColumns.size());
    // The value columns all share this binding, so the bound field does not tell one sheet column
    // from another. CellTextAt does that by the grid column.
    const QStringList bind {QStringLiteral("Root.Values,Data.Values")};
    while (defs.Count() < wanted)
        defs.Add()->SetBindFields(bind);
    for (int i = 0; i < int(FRows.FColumns.size()); ++i) {
        grid::TSColDef* def = defs.Items(kFirstValueCol + i);
        def->SetCaption(FRows.FColumns[size_t(i)].Caption);
        def->SetWidth(FRows.FColumns[size_t(i)].Width);
    }
    defs.Items(kRowNoCol)->SetWidth(FRows.FRowNoColWidth);
    defs.Items(kClassCol)->SetWidth(FRows.FClassColWidth);
    // The caption of the class column is the sign that a row filter is on; it is empty while no
    // class is hidden.
    defs.Items(kClassCol)->SetCaption(
        FRows.FHidedRowClasses.isEmpty() ? QString() : QStringLiteral("(已筛选)"));
    grdExcel->SetLevelParentAsRoot(FRows.FLevelParentAsRoot);
    grdExcel->Refresh();
}

void TFraGridImportExcel::Init(const QString& ADataKind, const TIntf<IExcelRowImporter>& ARowImporter,
    TDestRowLocateFunc ADestRowLocateFunc)
{
    // ApplyColumns must not run before BuildColumns: on an empty grid it would fill positions 0
    // and 1 with value columns. The callback is therefore off while FRows.Init runs, and
    // ApplyColumns is called by hand once the fixed columns exist.
    FRows.View.ColumnsChanged = nullptr;
    FRows.Init(ADataKind, ARowImporter, std::move(ADestRowLocateFunc));
    FRows.View.ColumnsChanged = [this] { ApplyColumns(); };
    // A repeated Init would otherwise add the classes and fields a second time. QMenu::clear also
    // deletes the old actions it owns, and their connections with them.
    miMatchRowClass->clear();
    miBindToField->clear();
    TdmExcelData* ed = ExcelData();
    auto addClassItem = [this, ed](const QString& cls) {
        // The slot runs long after this helper has returned, so it captures its own copy of the
        // class caption instead of the reference.
        connect(miMatchRowClass->addAction(cls), &QAction::triggered, this, [this, ed, cls] {
            Guarded([this, ed, cls] {
                grid::TSGridUtils::ForEachInSelectedRows(grdExcel, [this, ed, cls](TSBaseRowItem* row) {
                    if (!ed->IsDataRow(row))
                        return false;
                    // The cast relies on IsDataRow being true only for TSFRowItem rows, so the
                    // test above must stay in front of it.
                    SetRowClassByHand(FRows, static_cast<TSFRowItem*>(row), cls);
                    return true;
                });
                grdExcel->viewport()->update();
            });
        });
    };
    for (const TIntf<IExcelRowClass>& cls : FRows.FRowClasses)
        addClassItem(cls->GetCaption());
    miMatchRowClass->addSeparator();
    addClassItem(kInvalidRowClass);
    addClassItem(kUnknownRowClass);
    // The menu position is the field index: the click handler passes i on, and
    // UpdateBindToFieldMenuItems matches captions to actions by position. Another item or a
    // separator placed among them would shift the binding to the wrong field.
    for (int i = 0; i < FRows.FFieldCaptions.size(); ++i) {
        QAction* item = miBindToField->addAction(FRows.FFieldCaptions[i]);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
            [this, item, i](bool checked) { Guarded([&] { BindFieldMenuItemClick(item, i, checked); }); });
    }
    BuildColumns();
    grdExcel->SetDataSet(&ExcelData()->sdExcel);
    grdExcel->SetLevelParent(FRows.FRootRow);
    grdExcel->SetLevelParentAsRoot(true);
    ApplyColumns();
    // Fixes the first column, the row number.
    grdExcel->SetFixedCols(1);
}

// Loading and importing are not wrapped in Guarded, so an error travels on to the caller, which
// has to handle it.
void TFraGridImportExcel::LoadDataFromSheet(sheet::ISheetBook& ABook, int ASheet)
{
    platform::gui::THourglass hourglass;
    FRows.LoadDataFromSheet(ABook, ASheet);
}

void TFraGridImportExcel::LoadDataFromLines(const QStringList& ALines)
{
    {
        // The inner block ends the hourglass before the grid moves to the title row. Lines without
        // a title row leave the grid's position alone.
        platform::gui::THourglass hourglass;
        FRows.LoadDataFromLines(ALines);
    }
    if (FRows.FTitleRow)
        grdExcel->Locate(FRows.FTitleRow);
}

void TFraGridImportExcel::ImportData(const QString& AAction, int& AHandleRowCount, int& AImportedCount)
{
    FRows.ImportData(AAction, AHandleRowCount, AImportedCount);
}

// ---- grid events

TSFRowItem* TFraGridImportExcel::DataRowOf(IBasicRow* ARow) const
{
    // Gives null for a null ARow and for an object of another type. That null is passed to
    // IsDataRow too, which must be able to take it.
    auto* row = ARow ? dynamic_cast<TSFRowItem*>(ARow->GetObject()) : nullptr;
    return ExcelData()->IsDataRow(row) ? row : nullptr;
}

bool TFraGridImportExcel::IsRootRow(IBasicRow* ARow) const
{
    return ARow && FRows.FRootRow && ARow->GetObject() == static_cast<TSPersistent*>(FRows.FRootRow);
}

QString TFraGridImportExcel::CellTextAt(IBasicRow* ARow, int AGridCol)
{
    // Grid column 5 is sheet column 3. The row number and class columns give -2 and -1, so callers
    // test for a negative value rather than for -1.
    const int col = SheetColOf(AGridCol);
    if (col < 0)
        return {};
    // The root row serves as a header line: a column bound to a field shows its caption in square
    // brackets, and an unbound one stays blank.
    if (IsRootRow(ARow)) {
        const QString field = FRows.FieldCaptionOfCol(col);
        return field.isEmpty() ? QString() : QStringLiteral("[%1]").arg(field);
    }
    QString text;
    if (TSFRowItem* row = DataRowOf(ARow))
        FRows.CellTextOf(row, col, text);
    return text;
}

// The row number and class cells return early, so an importer's row class can only restyle value
// cells. Style bits are added with |= so that those already set on the font survive.
void TFraGridImportExcel::DrawParam(IBasicRow* ARow, int AGridCol, TxFontRec& AFont, TxDrawBackParam& ABack)
{
    TdmExcelData* ed = ExcelData();
    if (IsRootRow(ARow)) {
        if (AGridCol >= kFirstValueCol) {
            ABack.Align = 2;
            AFont.Style |= 1;
        } else {
            ABack.Color = clBtnFace;
        }
        return;
    }
    TSFRowItem* row = DataRowOf(ARow);
    if (!row)
        return;
    if (AGridCol == kRowNoCol) {
        ABack.Align = 2;
        return;
    }
    if (AGridCol == kClassCol) {
        ABack.Color = clBtnFace;
        if (row->GetPropAsBoolean(ed->sdExcel_Data_ManualClass))
            AFont.Style |= 1;
        return;
    }
    const QString cls = row->GetPropAsString(ed->sdExcel_Data_Class);
    const QString field = FRows.FieldCaptionOfCol(SheetColOf(AGridCol));
    // In the title row the look tells bound columns from unbound ones: a column without a field is
    // grayed, a bound one gets style bit 1.
    if (cls == kTitleRowClass) {
        if (field.isEmpty())
            AFont.Color = clGrayText;
        else
            AFont.Style |= 1;
    } else if (ed->CanCheckDataRow(row)) {
        if (!row->GetPropAsBoolean(ed->sdExcel_Data_Select))
            AFont.Style |= 8;
    } else {
        AFont.Color = clGrayText;
    }
    // Runs last, so the row class can override the defaults set above. A class name without an
    // entry in the dictionary gives an empty pointer and keeps them.
    if (const TIntf<IExcelRowClass> rowClass = FRows.FRowClassDict.value(cls))
        rowClass->FillDrawParam(row, field, AFont, ABack);
}

void TFraGridImportExcel::BindGridEvents()
{
    grdExcel->OnGetFieldDrawText
        = [this](ISRowField*, IBasicRow* row, int gridCol, int, const QString& value) {
              return gridCol >= kFirstValueCol ? CellTextAt(row, gridCol) : value;
          };
    grdExcel->OnGetFieldDrawParam
        = [this](ISRowField*, IBasicRow* row, grid::TSColDef*, int gridCol, int, TxFontRec& font,
              TxDrawBackParam& back) { DrawParam(row, gridCol, font, back); };
    // This event carries no column, so the grid's current column stands for the cell being edited.
    grdExcel->OnGetFieldEditText = [this](ISRowField*, IBasicRow* row, const QString& value) {
        return grdExcel->Col() >= kFirstValueCol ? CellTextAt(row, grdExcel->Col()) : value;
    };
    // Rows that are not data rows are refused outright. For a value cell that FRows can supply,
    // editing is allowed; in the remaining cases the grid's own answer in allowEdit stands.
    grdExcel->OnFieldCanEdit = [this](ISRowField*, IBasicRow* row, bool& allowEdit) {
        TSFRowItem* data = DataRowOf(row);
        if (!data) {
            allowEdit = false;
            return;
        }
        const int col = SheetColOf(grdExcel->Col());
        QString text;
        if (col >= 0 && FRows.CellTextOf(data, col, text))
            allowEdit = true;
    };
    // The result tells the grid whether to store the value itself. True is returned for the row
    // number and class cells; value cells return false because SetCellText has already written the
    // text, or there was no cell to write to.
    grdExcel->OnSetFieldEditText = [this](ISRowField*, IBasicRow* row, QString& value) {
        const int col = SheetColOf(grdExcel->Col());
        TSFRowItem* data = DataRowOf(row);
        if (data && grdExcel->Col() == kClassCol) {
            // A class picked by hand: checked and marked manual before the grid stores it.
            SetRowClassFromPickList(FRows, data, value);
            return true;
        }
        if (col < 0 || !data)
            return col < 0; // the row number and class cells are the grid's
        TSFRowItem* cell = FRows.FindCell(data, col);
        if (!cell || !ExcelData()->SetCellText(cell, value))
            return false;
        // New text can change which class fits, so the row is matched again, but only while it is
        // unchecked. A checked row keeps the class it was checked with.
        if (FRows.FRowImporter && !data->GetPropAsBoolean(ExcelData()->sdExcel_Data_Select))
            MatchRows(FRows, {data});
        grdExcel->viewport()->update();
        return false;
    };
    // The filter can only narrow: a row already refused stays refused, and an object that is not a
    // TSBaseRowItem keeps the answer it came with.
    grdExcel->OnFilterObj = [this](IBasicRow* row, bool& accept) {
        if (auto* item = row ? dynamic_cast<TSBaseRowItem*>(row->GetObject()) : nullptr)
            accept = accept && !FRows.IsRowFiltered(item);
    };
    // Holding Ctrl spreads the change to the sibling nodes. ExpandBrothers changes nodes in turn,
    // so FGridExpanding makes the events raised meanwhile return at once instead of starting the
    // same work again.
    grdExcel->OnNodeExpandChanged = [this](grid::TSGrid*, IBasicRow*, int index, bool) {
        if (FGridExpanding || !(QApplication::keyboardModifiers() & Qt::ControlModifier))
            return;
        FGridExpanding = true;
        platform::gui::THourglass hourglass;
        grid::TSGridUtils::ExpandBrothers(grdExcel, index);
        FGridExpanding = false;
    };
    // A double click does not come through an action, so it needs its own Guarded call around the
    // importer's code.
    grdExcel->OnFieldDblClick = [this](ISRowField*, IBasicRow* row) {
        if (TSFRowItem* data = DataRowOf(row); data && FRows.FRowImporter)
            Guarded([&] { FRows.FRowImporter->DblClick(data); });
    };
}

// ---- commands

void TFraGridImportExcel::CheckInSelectRows(bool AValue)
{
    TdmExcelData* ed = ExcelData();
    grid::TSGridUtils::ForEachInSelectedRows(
        grdExcel, [ed, AValue](TSBaseRowItem* row) { return ed->SetSelect(row, AValue) > 0; });
    grdExcel->viewport()->update();
}

void TFraGridImportExcel::CheckInAllRows(bool AValue)
{
    TdmExcelData* ed = ExcelData();
    grid::TSGridUtils::ForEachInAllRows(
        grdExcel, [ed, AValue](TSBaseRowItem* row) { return ed->SetSelect(row, AValue) > 0; });
    grdExcel->viewport()->update();
}

// Ticked classes stay visible and unticked ones are hidden. With A on 3 rows and B on none, the
// list shows "A(3)" and "B"; unticking A leaves only "B" in checked, so A is hidden. Cancelling
// returns false and leaves the filter as it was.
bool TFraGridImportExcel::ExecuteFilter()
{
    QStringList items;
    QStringList checked;
    for (const QString& cls : FRows.FClassPickList) {
        const int count = FRows.CountRowsOfClass(cls);
        const QString item = count > 0 ? QStringLiteral("%1(%2)").arg(cls).arg(count) : cls;
        items << item;
        if (!FRows.FHidedRowClasses.contains(cls))
            checked << item;
    }
    if (!ui::TFraCheckList::Execute(QStringLiteral("按行匹配类型筛选行"), items, checked, true))
        return false;
    QStringList hidden;
    // The choice comes back as item texts that may carry a count. The class name is therefore
    // taken from FClassPickList by index, which works because items was built in that same order.
    for (int i = 0; i < items.size(); ++i)
        if (!checked.contains(items[i]))
            hidden << FRows.FClassPickList[i];
    // The row is remembered before the filter changes. ApplyColumns then refreshes the grid and
    // its filter caption, and only after that can the grid return to the row.
    IBasicRow* selected = grdExcel->SelectedIntf();
    TIntf<IBasicRow> keep(selected);
    FRows.SetHidedRowClasses(hidden);
    ApplyColumns();
    if (keep)
        grdExcel->Locate(keep.Get());
    return true;
}

void TFraGridImportExcel::ShowFinder()
{
    // The window is built on first use and then reused, so the search texts are loaded from the
    // file once and earlier input is still there when it is shown again.
    if (!FFrmFind) {
        FFraViewFind = new ui::TFraViewFind();
        FFrmFind = ui::TFrmExecuter::CreateAs<ui::TFraViewFind>(this, QStringLiteral("下一个"), FFraViewFind,
            {}, [this](ui::TFraViewFind* find, QString&, bool& result) {
                // The history is saved before the search runs, so a text that finds nothing is
                // kept too. Blank input is not saved, and without a path service nothing is.
                if (!find->cmbValue->currentText().trimmed().isEmpty() && FPath)
                    find->SaveSearchValuesToFile(FPath->MyDataPath()->FileName(kSearchTextsFile));
                if (!FindNextMatched())
                    ui::Dialog::Show(kNoMatch);
                result = false; // the window stays for the next search
            });
        FFrmFind->SetOkDefault(true);
        FFrmFind->setWindowTitle(QStringLiteral("查找(按F3匹配下一个)"));
        if (FPath)
            FFraViewFind->TryLoadSearchValuesFromFile(FPath->MyDataPath()->FileName(kSearchTextsFile));
    }
    FFrmFind->show();
    FFraViewFind->cmbValue->setFocus();
}

bool TFraGridImportExcel::FindNextMatched()
{
    if (!FFraViewFind)
        return false;
    const bool found = grid::TSGridUtils::LocateNextMatchedRow(grdExcel, FFraViewFind,
        FFraViewFind->ckbOnlyCurrCol->isChecked(), FFraViewFind->ckbToUp->isChecked());
    // Set whether or not a row was found, so that F3 repeats this kind of search and not the one
    // for unchecked rows.
    FFindNextMatched = true;
    actFindNext->setVisible(true);
    return found;
}

bool TFraGridImportExcel::FindNextUnChecked()
{
    TdmExcelData* ed = ExcelData();
    grid::TViewList* view = grdExcel->ViewList();
    // The test receives a position in the view list, not a row, and DataRowOf turns away entries
    // that are not data rows.
    const bool found = grid::TSGridUtils::LocateBy(grdExcel, [this, ed, view](int index) {
        TSFRowItem* row = DataRowOf(view->Items(index));
        return row && !row->GetPropAsBoolean(ed->sdExcel_Data_Select);
    });
    actFindNext->setVisible(true);
    FFindNextMatched = false;
    return found;
}

void TFraGridImportExcel::FindNext()
{
    // The flag holds the kind of the last search: true for the find window's conditions, false for
    // unchecked rows.
    if (FFindNextMatched) {
        if (!FindNextMatched())
            ui::Dialog::Show(kNoMatch);
    } else {
        FindNextUnChecked();
    }
}

void TFraGridImportExcel::AutoMatchAllRows()
{
    Locked([this] { AutoMatchAllRowClass(FRows); });
}

void TFraGridImportExcel::AutoMatchSelectedRows()
{
    TdmExcelData* ed = ExcelData();
    std::vector<TSFRowItem*> rows;
    for (TSBaseRowItem* row : grid::TSGridUtils::GetSelectedRows(grdExcel))
        if (ed->IsDataRow(row))
            rows.push_back(static_cast<TSFRowItem*>(row));
    // With no data row selected, the current row is used if it is one. If it is not, MatchRows
    // gets an empty list.
    if (rows.empty())
        if (TSFRowItem* current = DataRowOf(grdExcel->SelectedIntf()))
            rows.push_back(current);
    try {
        Locked([this, &rows] { MatchRows(FRows, rows); });
    } catch (...) {
        // Progress may still be running when matching stops, so it is ended on both the failing
        // and the normal path. FProgress is optional, and IsProgressing keeps EndProgress from
        // being called when nothing was started.
        if (FRows.FProgress && FRows.FProgress->IsProgressing())
            FRows.FProgress->EndProgress();
        throw;
    }
    if (FRows.FProgress && FRows.FProgress->IsProgressing())
        FRows.FProgress->EndProgress();
}

bool TFraGridImportExcel::UpdateBindToFieldMenuItems()
{
    const int col = SheetColOf(grdExcel->Col());
    if (col < 0)
        return false;
    const std::vector<TColBinding::TFieldMenuItem> items = FBinding.BindToFieldMenuItems(col);
    const QList<QAction*> actions = miBindToField->actions();
    // Captions and ticks are paired by position, up to the shorter of the two lists. setChecked
    // does not emit triggered, so refreshing the ticks binds nothing.
    for (int i = 0; i < actions.size() && i < int(items.size()); ++i) {
        actions[i]->setText(items[size_t(i)].Caption);
        actions[i]->setChecked(items[size_t(i)].Checked);
    }
    return true;
}

void TFraGridImportExcel::BindFieldMenuItemClick(QAction* AItem, int AIndex, bool ANowChecked)
{
    // Triggering a checkable item has already flipped it: a checked item was clicked to unbind.
    if (FBinding.BindFieldMenuItemClick(SheetColOf(grdExcel->Col()), AIndex, !ANowChecked, AItem->text()))
        grdExcel->viewport()->update();
}

// Runs just before the menu opens. Checking and the unchecked search need rows, matching and
// hiding columns also need an importer, and the two binding scheme items need only the importer.
void TFraGridImportExcel::UpdateActions()
{
    const bool hasRows = FRows.FRootRow && FRows.FRootRow->Count() > 0;
    const bool hasImporter = bool(FRows.FRowImporter);
    for (QAction* action : {actCheck, actUncheck, actCheckAll, actUnCheckAll, actFindUnChecked})
        action->setEnabled(hasRows);
    for (QAction* action : {actAutoMatchRows, actAutoMatchAllRows, actHideOtherCols})
        action->setEnabled(hasRows && hasImporter);
    for (QAction* action : {actSaveColBinding, actLoadColBinding}) {
        action->setEnabled(hasImporter);
        // LevelParentAsRoot is copied from FRows by ApplyColumns, so these two items appear or
        // disappear with that setting of the rows.
        action->setVisible(!grdExcel->LevelParentAsRoot());
    }
}

} // namespace panes
