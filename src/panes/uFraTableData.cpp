// The table-rows editor: the working copy with its code row, the columns and their widths, the
// row commands as undo steps of the copy, the clipboard, the display rules and the write-back.
#include "uFraTableData.h"

#include "uColor.h"
#include "uDiagnostics.h"
#include "uDialogUtils.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uIntf_KeyValues.h"
#include "uPaneHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uTempFolder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace panes {

namespace {

// Lets the user edit the rows of one document table in a scratch dataset, FTempData, whose rows
// reach the document through ConfirmTempData. LoadData has to run first: it builds the columns and
// the code row, fills in the rows, binds the grid and only then starts undo logging. Commands
// arrive from the menu, shortcuts or grid events and change the scratch dataset, while drawing
// callbacks ask a short-lived row handler for hints and errors. An idle callback keeps the actions
// in step with the selection. The code row stays at index 0, and the move, insert, paste and count
// arithmetic depends on that.
constexpr int kIndicatorWidth = 15;
constexpr int kCharWidth = 13;
// Caps the length used for a text column: 8 characters give 8 * 13 = 104, while 50 count as 20 and
// give 260, the same as a blob column.
constexpr int kMaxLenChars = 20;
constexpr int kBlobWidth = 260;
// Compared with the widest column met so far in BuildColumns, not with the width of the column
// being tested.
constexpr int kAutoAdjThreshold = 100;
constexpr int kFrameMargin = 30;

} // namespace

// ---- construction

TFraTableData::TFraTableData(QWidget* AOwner, IJsbService* ASys, const QString& ADefaultFieldName)
    : QWidget(AOwner)
    , grdData(new grid::TSGrid(this))
    , pm1(new QMenu(this))
    , FSys(ASys)
    , FDefaultFieldName(ADefaultFieldName)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grdData);
    resize(500, 300);
    grdData->SetAutoAdjColWidth(true);
    grdData->AutoAdjustRowHeight = true;
    grdData->SetOptions(grdData->Options() | grid::goEditing | grid::goTabs);
    CreateActions();
    BindGridEvents();
    BindCellEvents();
    // The callback captures this, so the id is kept for the destructor to unregister it.
    FIdleId = platform::IdleHub::instance().add([this] {
        ApplicationIdle();
        return false;
    });
}

TFraTableData::~TFraTableData()
{
    // Unregistered before anything is torn down, because ApplicationIdle reads the grid and the
    // working copy.
    platform::IdleHub::instance().remove(FIdleId);
    // The grid is bound to the working copy's dataset: it goes first.
    delete grdData;
    grdData = nullptr;
}

void TFraTableData::CreateActions()
{
    // Builds an action that runs a member command inside Guard, as the grid's copy and paste
    // events do. The shortcut context covers child widgets, so the keys work while the grid has
    // the focus. addAction on the frame is what makes the shortcuts live without the menu being
    // open.
    auto make = [this](const QString& caption, const QKeySequence& key, void (TFraTableData::*run)()) {
        auto* action = new QAction(caption, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, run] { Guard([&] { (this->*run)(); }); });
        addAction(action);
        return action;
    };
    actInsert = make(QStringLiteral("插入行"), {}, &TFraTableData::InsertRow);
    actAppend = make(QStringLiteral("添加行"), QKeySequence(Qt::CTRL | Qt::Key_N), &TFraTableData::AppendRow);
    actDelete
        = make(QStringLiteral("删除行"), QKeySequence(Qt::CTRL | Qt::Key_Delete), &TFraTableData::DeleteRows);
    actMoveUp = make(QStringLiteral("上移"), QKeySequence(Qt::CTRL | Qt::Key_Up), &TFraTableData::MoveUp);
    actMoveDown
        = make(QStringLiteral("下移"), QKeySequence(Qt::CTRL | Qt::Key_Down), &TFraTableData::MoveDown);
    actExportExcel = make(QStringLiteral("导出Excel"), {}, &TFraTableData::ExportExcel);
    actImportFromExcel = make(QStringLiteral("从Excel导入数据"), {}, &TFraTableData::ImportFromExcel);
    actFileSaveAs = make(QStringLiteral("附件另存为"), {}, &TFraTableData::FileSaveAs);
    actSetExpr = make(QStringLiteral("设置表达式"), {}, &TFraTableData::SetExpr);
    actCopy = make(QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), &TFraTableData::CopyRows);
    actPaste = make(QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), &TFraTableData::PasteRows);
    actSelectAll
        = make(QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A), &TFraTableData::SelectAll);
    actUndo = make(QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TFraTableData::Undo);
    actRedo
        = make(QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TFraTableData::Redo);
    // These start hidden; ShowRows shows them whenever no in-place editor is open.
    for (QAction* hidden : {actCopy, actPaste, actSelectAll, actUndo, actRedo})
        hidden->setVisible(false);

    pm1->addActions({actInsert, actAppend, actDelete});
    pm1->addSeparator();
    pm1->addActions({actUndo, actRedo});
    pm1->addSeparator();
    pm1->addActions({actSelectAll, actCopy, actPaste});
    pm1->addSeparator();
    pm1->addActions({actFileSaveAs, actSetExpr});
    pm1->addSeparator();
    pm1->addActions({actMoveUp, actMoveDown});
    pm1->addSeparator();
    pm1->addActions({actImportFromExcel, actExportExcel});
    grdData->setContextMenuPolicy(Qt::CustomContextMenu);
    // The actions are refreshed here as well as on idle, so the menu matches the selection at the
    // moment it opens.
    connect(grdData, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        pm1->popup(grdData->mapToGlobal(pos));
    });
}

void TFraTableData::BindGridEvents()
{
    grdData->OnTabSelectCell = [this] { return TabSelectCell(); };
    grdData->OnCopyObj = [this](grid::TSGrid*, grid::TClipOp) { Guard([this] { CopyRows(); }); };
    grdData->OnPasteObj = [this](grid::TSGrid*) { Guard([this] { PasteRows(); }); };
    grdData->OnHint = [this](grid::TSGrid*, QString& hint) { hint = FindCurrHint(); };
    // The checks run in order of precedence and the early returns matter: the code row has a fixed
    // look, a wholly blank row is grey, and a blank cell is coloured by its hint. Only a cell with
    // text is checked for errors, and an error colour takes the place of the variable-field style.
    grdData->OnGetFieldDrawParam = [this](ISRowField* field, IBasicRow* obj, grid::TSColDef*, int,
                                       int gridRow, TxFontRec& font, TxDrawBackParam& back) {
        TSFRowItem* row = AsRow(obj);
        if (!row || !field)
            return;
        if (row == FCodeRow) {
            back.Color = clBtnFace;
            back.Align = taCenter;
            return;
        }
        const QString name = field->GetFieldName();
        TAlignment alignment;
        if (FData->FindAlignment(FTableRow, name, alignment))
            back.Align = alignment;
        if (FTempData->IsBlankRow(row)) {
            font.Color = clGrayText;
            return;
        }
        if (FTempData->FieldText(row, name).isEmpty()) {
            // An empty cell is coloured only when it has a hint to show, red if a value is
            // required and grey otherwise.
            if (!FindCellBlankHint(row, name).isEmpty())
                font.Color = IsCellRequired(row, name) ? clRed : clGrayText;
            return;
        }
        // gridRow - 1 is the data row's number counted from 1, so with FRevertVarCount at 3 the
        // style applies to grid rows 2 to 4.
        if (!FindCellErrMsg(row, name).isEmpty())
            font.Color = clRed;
        else if (FTableVarFields.contains(name, Qt::CaseInsensitive) && gridRow - 1 <= FRevertVarCount)
            font.Style |= 1; // grid rows 0 and 1 are the title and the code row
    };
    // The cell being edited keeps the plain look whatever its row's state.
    grdData->OnGetFieldEditParam
        = [](ISRowField*, IBasicRow*, grid::TSColDef*, int, int, TxFontRec& font, TxDrawBackParam& back) {
              font.Color = clWindowText;
              back.Color = clWindow;
          };
    grdData->OnGetFieldDrawText
        = [this](ISRowField* field, IBasicRow* obj, int, int, const QString& value) -> QString {
        TSFRowItem* row = AsRow(obj);
        if (!row || !field)
            return value;
        // The code row's cells hold field codes; a code that is also a table variable is drawn in
        // brackets, so Qty appears as [Qty].
        if (row == FCodeRow) {
            const QString code = value;
            return FTableVarFields.contains(code, Qt::CaseInsensitive) ? QStringLiteral("[%1]").arg(code)
                                                                       : code;
        }
        const QString name = field->GetFieldName();
        if (!value.isEmpty())
            return FTempData->FieldText(row, name); // a blob cell shows its text
        // The hint is only drawn, never stored, so the cell still counts as blank for checks and
        // saving.
        return FindCellBlankHint(row, name);
    };
}

// ---- loading

void TFraTableData::LoadData(IJsbFileHandler* AFileHandler, TSFRowItem* ATableRow)
{
    // Takes the handler's structure and value file and builds a fresh working copy. That copy is
    // given the address of FCodeValueDict, which WritePendingItems later reads. If the copy ends
    // up without a row class, loading stops here with no columns and with logging not switched on,
    // and ConfirmTempData then does nothing.
    FFileHandler = AFileHandler;
    FData = AFileHandler->Data();
    FValue = AFileHandler->ValueFile();
    FTableRow = ATableRow;
    FTempData = std::make_unique<TDmlTableData>(AFileHandler, &FCodeValueDict);
    FTempData->InitByTable(FData, FValue, ATableRow);
    if (!FTempData->TempDef())
        return;
    // Columns come before rows because BuildColumns creates FCodeRow, which LoadRows passes on
    // when it adds blank rows.
    BuildColumns();
    LoadRows();
    grdData->SetDataSet(&FTempData->sd);
    grdData->SetFixedCols(1);
    grdData->SetLevelParent(FTempData->Root());
    // RowCount includes the code row, so more than 1 means there is a data row. Grid row 0 is the
    // title and row 1 the code row, which makes row 2 the first data row. The column falls back to
    // 0 if only the indicator exists.
    if (FTempData->RowCount() > 1)
        grdData->GoToCell(std::min(1, grdData->ColCount() - 1), 2, true, true);
    // The copy's undo log spills into the document's work folder, else the private temporary one.
    FTempData->sd.WorkPath
        = FValue->sd.WorkPath.isEmpty() ? platform::PrivateTempFolder() : FValue->sd.WorkPath;
    // Cleared before logging is switched on, so the user cannot undo the loading itself.
    FTempData->sd.CmdMgr()->ClearUndoRedo();
    FTempData->sd.EnableLog = true;
}

// Creates one grid column per field from TableColumns, plus the indicator, and fills the code row
// along the way. It also picks the stretching column and the default field, and may widen the
// frame.
void TFraTableData::BuildColumns()
{
    FTableVarFields.clear();
    FData->FindTableVarFields(FTableRow, FTableVarFields);
    FRevertVarCount = FData->FindTableRevertToVarCount(FTableRow);

    TSFClass* rowClass = FTempData->TempDef();
    // Index 0 is reserved for the code row: MoveUp, InsertRow and PasteRows all keep data rows at
    // index 1 or above.
    FCodeRow = FTempData->Root()->Insert(0, FTempData->sd_Code);
    grdData->ColDefs().Clear();
    grid::TSColDef* indicator = grdData->ColDefs().Add();
    indicator->SetWidth(kIndicatorWidth);

    QString autoAdjField;
    int maxWidth = 0;
    int widthSum = kIndicatorWidth + 1;
    for (TSRowField* field : TableColumns()) {
        const QString code = field->FieldName();
        grid::TSColDef* def = grdData->ColDefs().Add();
        def->SetCaption(field->Caption());
        // Each column binds two row classes, so the code row and the data rows share it. For code
        // Qty and class Row the text is "Code.Code_Qty,Row.Qty"; FieldNameAt takes the field name
        // back out of the second part, so the two must change together.
        def->SetBindFields({QStringLiteral("Code.Code_%1,%2.%1").arg(code, rowClass->DefName())});
        TSFRowItemHelper::SetStrValue(
            FCodeRow, FTempData->sd_Code->GetFieldByName(QStringLiteral("Code_") + code), code, false);

        const bool isBlob = field->FieldType() == sftBlob;
        int width = 0;
        // A width found in the table definition is used as it is; the calculation below is only
        // the fallback.
        if (!FData->FindColWidth(FTableRow, code, width)) {
            // The working field's length: the column's "长度" for a text column, 100 for a
            // column without one or of another type; a blob has none.
            const auto* sf = dynamic_cast<const TSFRowField*>(field);
            const int len = sf && !isBlob ? int(sf->Length()) : 0;
            width = len > 0 ? kCharWidth * std::min(len, kMaxLenChars) : (isBlob ? kBlobWidth : 0);
            // The caption sets a minimum: a field of length 2 would get 26, but a five-character
            // caption raises it to 65.
            width = std::max<int>(width, kCharWidth * int(field->Caption().size()));
        }
        def->SetWidth(width);
        widthSum += width + 1;
        maxWidth = std::max(maxWidth, width);
        const bool isNo = FData->IsNoField(FTableRow, code);
        bool known = false;
        const bool isText = isBlob || ColumnDataType(code, &known) == cdtString;
        // Later matches overwrite earlier ones, so the last suitable text column is the one that
        // stretches. Number columns and columns with a value list are passed over.
        if (maxWidth > kAutoAdjThreshold && isText && !isNo && !FData->SupportValueList(FTableRow, code))
            autoAdjField = QStringLiteral("%1.%2").arg(rowClass->DefName(), code);
        // Without a name from the constructor, the first column that is not a number column
        // becomes the one ApplicationIdle selects.
        if (FDefaultFieldName.isEmpty() && !isNo)
            FDefaultFieldName = code;
    }
    if (!autoAdjField.isEmpty())
        grdData->SetAutoAdjColFields(autoAdjField);
    // The frame only ever grows here. Columns adding up to 700 ask for 730, cut to the screen's
    // available width, and the max below keeps the current width if that is already larger.
    if (width() < widthSum + kFrameMargin) {
        int limit = widthSum + kFrameMargin;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            limit = std::min(limit, screen->availableGeometry().width());
        resize(std::max(width(), limit), height());
    }
}

// Decides which fields become columns, in class order; the list is empty while there is no working
// copy or row class.
std::vector<TSRowField*> TFraTableData::TableColumns() const
{
    std::vector<TSRowField*> columns;
    TSFClass* rowClass = FTempData ? FTempData->TempDef() : nullptr;
    // The value fields, as the working copy gives the code row one field each.
    for (int i = 0; rowClass && i < rowClass->Count(); ++i) {
        TSRowField* field = rowClass->Fields(i);
        if (field->FieldOption() == rfoData
            && (field->FieldType() == sftShortString || field->FieldType() == sftBlob))
            columns.push_back(field);
    }
    return columns;
}

// Fills the working copy from the document, then from the table's default rows, and failing both
// adds one blank row.
void TFraTableData::LoadRows()
{
    FTempData->LoadFromFile();
    // A count of 1 is the code row alone, meaning the document had no rows for this table.
    if (FTempData->RowCount() <= 1) {
        const pugi::xml_node defaults = FData->FindDataRow(FTableRow);
        if (defaults)
            FTempData->LoadDefaultRows(defaults);
        else
            FTempData->AddBlankRow(FCodeRow);
    }
    // Tops up with blank rows to the table's minimum: with 2 data rows and a minimum of 5, three
    // are added. The - 1 leaves out the code row.
    const int least = FData->FindDefaultOrLeastRowCount(FTableRow);
    while (FTempData->RowCount() - 1 < least)
        FTempData->AddBlankRow(FCodeRow);
}

// ---- rows

void TFraTableData::FillRowNumbers(TSFRowItem* ARow, const QString& AExceptField)
{
    // An empty AExceptField means no field is excepted, and null is passed on.
    TSRowField* except = AExceptField.isEmpty() ? nullptr : ARow->ClassDef()->GetFieldByName(AExceptField);
    FTempData->HandleNoFields(ARow, except, FCodeRow);
}

// Numbers the row, writes the default values, then numbers it again if it is no longer blank,
// because the defaults can change whether the row counts as blank. The row must already be in the
// dataset.
void TFraTableData::InitNewRow(TSFRowItem* ARow)
{
    FillRowNumbers(ARow);
    TSFClass* rowClass = FTempData->TempDef();
    for (int i = 0; i < rowClass->Count(); ++i) {
        const QString name = rowClass->Fields(i)->FieldName();
        QString defValue;
        if (FData->FindDefValue(FTableRow, name, defValue))
            FTempData->WriteField(ARow, name, defValue);
    }
    if (!FTempData->IsBlankRow(ARow))
        FillRowNumbers(ARow);
}

// Opens an undo step on the working copy, not on the document. DeleteRows, MoveUp and MoveDown
// call it after their early returns, so a refused command opens no step.
void TFraTableData::StartStep(const QString& ACaption)
{
    FTempData->sd.CmdMgr()->StartTransaction(ACaption, nullptr, nullptr);
}

// View item i sits on grid row i + 1 because the title takes row 0. Row 1 therefore answers the
// code row, and anything outside the view answers null.
TSFRowItem* TFraTableData::RowAt(int AGridRow) const
{
    TSFRowItem* row = nullptr;
    if (AGridRow >= 1 && AGridRow - 1 < grdData->ViewList()->Count())
        row = AsRow(grdData->ViewList()->Items(AGridRow - 1));
    return row;
}

// The reverse of RowAt; null gives 0, the title row.
int TFraTableData::GridRowOf(TSFRowItem* ARow) const
{
    return ARow ? grdData->ViewList()->FindAItem(ARow) + 1 : 0;
}

// Reads the code from the column's binding text: "Code.Code_Qty,Row.Qty" splits at the comma, and
// what follows the dot in the second part is Qty. The indicator and columns without such a binding
// give an empty name.
QString TFraTableData::FieldNameAt(int AGridCol) const
{
    grid::TSColDef* def = AGridCol >= 1 ? grdData->GetBindColDef(AGridCol) : nullptr;
    const QStringList binds
        = def && !def->BindFields().isEmpty() ? def->BindFields().at(0).split(u',') : QStringList();
    return binds.size() < 2 ? QString() : binds.at(1).section(u'.', 1);
}

// Starts at 1 to pass over the indicator and ignores case; -1 when no column has the field.
int TFraTableData::GridColOf(const QString& AFieldName) const
{
    for (int c = 1; c < grdData->ColCount(); ++c)
        if (FieldNameAt(c).compare(AFieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

TSFRowItem* TFraTableData::SelectedRow() const
{
    return AsRow(grdData->SelectedIntf());
}

// The marked rows, or the current row when none are marked, from top to bottom. The code row can
// be among them, so callers filter it out. The sort is what lets MoveUp and MoveDown treat the
// first and last entries as the edges of the selection.
std::vector<TSFRowItem*> TFraTableData::SelectedRows() const
{
    std::vector<TSFRowItem*> rows;
    const grid::TSelectList* marked = grdData->SelectList();
    for (int i = 0; i < marked->Count(); ++i)
        if (TSFRowItem* row = AsRow(marked->Items(i)))
            rows.push_back(row);
    if (rows.empty()) {
        if (TSFRowItem* current = SelectedRow())
            rows.push_back(current);
    }
    std::sort(rows.begin(), rows.end(),
        [this](TSFRowItem* a, TSFRowItem* b) { return GridRowOf(a) < GridRowOf(b); });
    return rows;
}

void TFraTableData::InsertRow()
{
    StartStep(QStringLiteral("插入行"));
    TSFRowItem* selected = SelectedRow();
    TSFRowItem* root = FTempData->Root();
    TSFRowItem* row = nullptr;
    // With nothing selected the row goes to the end; on the code row it goes to index 1, just
    // below it. Otherwise it takes the selected row's index, so inserting at index 3 moves the old
    // row to 4.
    if (!selected)
        row = root->Add(FTempData->TempDef());
    else if (selected == FCodeRow)
        row = root->Insert(1, FTempData->TempDef());
    else
        row = root->Insert(selected->Index(), FTempData->TempDef());
    InitNewRow(row);
    grdData->Locate(row);
}

void TFraTableData::AppendRow()
{
    StartStep(QStringLiteral("添加行"));
    TSFRowItem* row = FTempData->Root()->Add(FTempData->TempDef());
    InitNewRow(row);
    grdData->Locate(row);
}

void TFraTableData::DeleteRows()
{
    TTableRows rows;
    for (TSFRowItem* row : SelectedRows())
        if (row != FCodeRow)
            rows.push_back(row);
    if (rows.empty())
        return;
    StartStep(QStringLiteral("删除行"));
    // The marks are dropped first so that the selection list does not keep rows that are about to
    // go.
    grdData->SelectList()->Clear();
    FTempData->DeleteRows(rows);
}

namespace {

// Drops the code row and keeps the order, so a sorted selection stays sorted.
std::vector<TSFRowItem*> DataRowsOf(const std::vector<TSFRowItem*>& rows, TSFRowItem* codeRow)
{
    std::vector<TSFRowItem*> data;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(data),
        [codeRow](TSFRowItem* r) { return r != codeRow; });
    return data;
}

} // namespace

// Moves the selected rows up one place as one undo step. If the topmost is at index 1, directly
// under the code row, nothing moves at all, so the rows keep their spacing.
void TFraTableData::MoveUp()
{
    const std::vector<TSFRowItem*> rows = DataRowsOf(SelectedRows(), FCodeRow);
    if (rows.empty() || rows.front()->Index() < 2)
        return;
    StartStep(QStringLiteral("向上移动"));
    TSFRowItem* current = SelectedRow();
    // Works from the top down. With rows at 3 and 4, 3 goes to 2 and then 4 to 3; starting from
    // the bottom, the two would swap twice and end where they began.
    for (TSFRowItem* row : rows)
        FTempData->Root()->ItemMoveTo(row->Index(), row->Index() - 1);
    if (current)
        grdData->Locate(current);
}

// The mirror of MoveUp. RowCount includes the code row, so with a count of 5 the last index is 4,
// and a selection reaching it does not move.
void TFraTableData::MoveDown()
{
    const std::vector<TSFRowItem*> rows = DataRowsOf(SelectedRows(), FCodeRow);
    if (rows.empty() || rows.back()->Index() >= FTempData->RowCount() - 1)
        return;
    StartStep(QStringLiteral("向下移动"));
    TSFRowItem* current = SelectedRow();
    // Works from the bottom up, so that neighbouring selected rows do not swap with each other.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        FTempData->Root()->ItemMoveTo((*it)->Index(), (*it)->Index() + 1);
    if (current)
        grdData->Locate(current);
}

// Puts the selected data rows on the clipboard as XML text, the form PasteRows reads. With no data
// row selected the clipboard is left as it was.
void TFraTableData::CopyRows()
{
    const std::vector<TSFRowItem*> rows = DataRowsOf(SelectedRows(), FCodeRow);
    if (rows.empty())
        return;
    QGuiApplication::clipboard()->setText(FTempData->GetAsRowsXmlNodesText(rows));
}

// Inserts clipboard rows at the selected row, or passes -1 as the target when nothing is selected
// or the grid has no data row. While a cell is being edited it does nothing.
void TFraTableData::PasteRows()
{
    if (grdData->EditorMode())
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        ui::Dialog::Show(QStringLiteral("剪切板中无数据"));
        return;
    }
    int target = -1;
    if (grdData->ViewList()->Count() >= 2 && SelectedRow()) {
        target = grdData->ViewList()->FindAItem(SelectedRow());
        // Item 0 is the code row, so pasting there is shifted to 1 to keep the code row first.
        if (target == 0)
            target = 1;
    }
    StartStep(QStringLiteral("粘贴"));
    if (FTempData->AppendRowsFromXmlNodes(FTempData->Root(), text, target) == 0) {
        ui::Dialog::Show(QStringLiteral("剪切板没有数据表行"));
        return;
    }
    // Turns the target into a grid row: target 2 is grid row 3. Without a target the last row is
    // selected, whose grid row equals the item count.
    const int gridRow = target < 1 ? grdData->ViewList()->Count() : target + 1;
    grdData->GoToCell(std::max(grdData->Col(), 1), gridRow, true, true);
    grdData->viewport()->update();
}

void TFraTableData::SelectAll()
{
    grid::TSelectList* marked = grdData->SelectList();
    marked->Clear();
    // Starts at 1 to leave out the code row.
    for (int i = 1; i < grdData->ViewList()->Count(); ++i)
        marked->AddItem(grdData->ViewList()->Items(i));
    grdData->viewport()->update();
}

// EnableLog stays off until LoadData finishes, so nothing can be undone before that.
bool TFraTableData::CanUndo() const
{
    return FTempData && FTempData->sd.EnableLog && FTempData->sd.CmdMgr()->CanUndo();
}

bool TFraTableData::CanRedo() const
{
    return FTempData && FTempData->sd.EnableLog && FTempData->sd.CmdMgr()->CanRedo();
}

void TFraTableData::Undo()
{
    if (!CanUndo())
        return;
    // An undone step can take marked rows away, so the marks are cleared first.
    grdData->SelectList()->Clear();
    FTempData->sd.CmdMgr()->Undo();
    grdData->viewport()->update();
}

void TFraTableData::Redo()
{
    if (!CanRedo())
        return;
    grdData->SelectList()->Clear();
    FTempData->sd.CmdMgr()->Redo();
    grdData->viewport()->update();
}

// Tab moves one column to the right; from the last column it goes to the first data column of the
// next row, and on the last row it adds a row first. With 4 columns, Tab at column 3 of the last
// row 5 creates row 6 and lands on column 1.
bool TFraTableData::TabSelectCell()
{
    const int row = grdData->Row();
    const int col = grdData->Col();
    if (col < grdData->ColCount() - 1) {
        grdData->GoToCell(col + 1, row, true, true);
        return false;
    }
    if (row >= grdData->RowCount() - 1 && FTempData) {
        TSFRowItem* added = FTempData->Root()->Add(FTempData->TempDef());
        InitNewRow(added);
    }
    // RowCount is read again here because a row may just have been added. Without a next row the
    // cell stays where it is.
    if (row + 1 < grdData->RowCount())
        grdData->GoToCell(grdData->ColCount() > 2 ? 1 : col, row + 1, true, true);
    return false; // the grid's own Tab handling never runs
}

// ---- idle

void TFraTableData::ShowRows(bool AVisible)
{
    // AVisible is false while the in-place editor is open. Paste depends on that alone, since rows
    // can be pasted into an empty grid, while copy and select all also need something in the view.
    const bool hasRows = grdData->ViewList()->Count() > 0;
    const QList<QAction*> editorKeys = {actCopy, actPaste, actSelectAll, actUndo, actRedo};
    for (QAction* action : editorKeys)
        action->setVisible(AVisible);
    // While the in-place editor is open the keys belong to it.
    actCopy->setShortcut(AVisible ? QKeySequence(Qt::CTRL | Qt::Key_C) : QKeySequence());
    actPaste->setShortcut(AVisible ? QKeySequence(Qt::CTRL | Qt::Key_V) : QKeySequence());
    actSelectAll->setShortcut(AVisible ? QKeySequence(Qt::CTRL | Qt::Key_A) : QKeySequence());
    actUndo->setShortcut(AVisible ? QKeySequence(Qt::CTRL | Qt::Key_Z) : QKeySequence());
    actRedo->setShortcut(AVisible ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) : QKeySequence());
    actCopy->setEnabled(AVisible && hasRows);
    actPaste->setEnabled(AVisible);
    actSelectAll->setEnabled(AVisible && hasRows);
    actUndo->setEnabled(AVisible && CanUndo());
    actRedo->setEnabled(AVisible && CanRedo());
}

// Enables the row commands under the same conditions MoveUp, MoveDown and DeleteRows test
// themselves, so a change to one side needs the same change on the other. Without a working copy
// the data list is empty, and the short-circuit keeps RowCount from being reached through null.
void TFraTableData::UpdateActions()
{
    const std::vector<TSFRowItem*> data
        = FTempData ? DataRowsOf(SelectedRows(), FCodeRow) : std::vector<TSFRowItem*>();
    actDelete->setEnabled(!data.empty());
    actMoveUp->setEnabled(!data.empty() && data.front()->Index() >= 2);
    actMoveDown->setEnabled(!data.empty() && data.back()->Index() < FTempData->RowCount() - 1);
    ShowRows(!grdData->EditorMode());
    const QString name = FieldNameAt(grdData->Col());
    TSFRowItem* row = SelectedRow();
    const bool fileColumn = FData && !name.isEmpty() && FData->SupportAsFile(FTableRow, name);
    actFileSaveAs->setVisible(fileColumn);
    actFileSaveAs->setEnabled(fileColumn && row && row != FCodeRow && FTempData->HasFile(row, name));
    actSetExpr->setEnabled(row && row != FCodeRow && !name.isEmpty());
}

// Refreshes the actions on each idle pass and carries out a pending jump to the default field.
void TFraTableData::ApplicationIdle()
{
    if (!FTempData || !grdData)
        return;
    UpdateActions();
    // The jump waits until no editor is open, and the flag is cleared first, so it happens once
    // and later passes leave the user's cell alone.
    if (FNeedLocateDefaultField && !grdData->EditorMode()) {
        FNeedLocateDefaultField = false;
        if (!FDefaultFieldName.isEmpty())
            SelFieldByName(FDefaultFieldName);
    }
}

// Keeps the current row but never goes above grid row 1; an unknown field name changes nothing.
void TFraTableData::SelFieldByName(const QString& AFieldName)
{
    const int col = GridColOf(AFieldName);
    if (col >= 1)
        grdData->GoToCell(col, std::max(grdData->Row(), 1), true, true);
}

// ---- hints and checks

TTempTableRowHandler::TTempTableRowHandler(TFraTableData* AOwner, TSFRowItem* AValueRow)
    : TCustomTableRowHandler(AOwner->Data(), AOwner->ValueFile(), AOwner->TableRow())
    , FOwner(AOwner)
    , FValueRow(AValueRow)
{
}

// A field of the row itself is answered from the working copy, even when it is blank, so rules see
// edits not yet saved. Other names go to the document's value saver, where a null or empty value
// gives an empty string.
QString TTempTableRowHandler::FindFieldSrcValue(const QString& AFieldName)
{
    if (FValueRow && FValueRow->ClassDef()->GetFieldByName(AFieldName))
        return FOwner->TempData()->FieldText(FValueRow, AFieldName);
    TSVariant value;
    ICodeValuesCacherPtr saver = FOwner->FileHandler()->ValueSaver();
    if (saver && saver->FindVarValue(AFieldName, value) && !value.IsNull() && !value.IsEmpty())
        return value.ToString();
    return {};
}

// An attachment column that has text but no file behind it is reported before the general field
// rules. A blank attachment cell goes straight to those rules.
QString TFraTableData::FindCellErrMsg(TSFRowItem* ARow, const QString& AFieldName)
{
    if (FData->SupportAsFile(FTableRow, AFieldName) && !FTempData->FieldText(ARow, AFieldName).isEmpty()
        && !FTempData->HasFile(ARow, AFieldName))
        return QStringLiteral("请选择附件");
    TTempTableRowHandler handler(this, ARow);
    return handler.FindFieldErrMsg(AFieldName);
}

// The handler is built for this one call around the given row, so it reads the row's present text.
QString TFraTableData::FindCellBlankHint(TSFRowItem* ARow, const QString& AFieldName)
{
    TTempTableRowHandler handler(this, ARow);
    return handler.FindFieldBlankHint(AFieldName);
}

bool TFraTableData::IsCellRequired(TSFRowItem* ARow, const QString& AFieldName)
{
    TTempTableRowHandler handler(this, ARow);
    return handler.FindFieldIsNotNull(AFieldName);
}

// Blank cells get no tooltip, as their hint is already drawn inside the cell.
QString TFraTableData::FindCurrHint()
{
    TSFRowItem* row = SelectedRow();
    const QString name = FieldNameAt(grdData->Col());
    if (!row || row == FCodeRow || name.isEmpty() || FTempData->FieldText(row, name).isEmpty())
        return {};
    return FindCellErrMsg(row, name);
}

// The code row counts as no selection, so its field codes are not returned as values.
QString TFraTableData::FindSelectedFieldValue(const QString& AFieldName)
{
    TSFRowItem* row = SelectedRow();
    if (!row || row == FCodeRow)
        return {};
    return FTempData->FieldText(row, AFieldName);
}

// ---- write-back

void TFraTableData::PushCellHistory(TSFRowItem* ARow, TSRowField* AField)
{
    // Remembers a saved value for later input, provided the column asks for history and the value
    // is neither blank nor failing its check.
    const QString name = AField->FieldName();
    IKeyValues* history = FSys ? FSys->KeyValues() : nullptr;
    if (!history || !FData->IsNeedHistory(FTableRow, name))
        return;
    const QString value = FTempData->FieldText(ARow, name);
    if (value.isEmpty() || !FindCellErrMsg(ARow, name).isEmpty())
        return;
    // The key is the caption, not the field code, so columns with the same caption share one
    // history.
    history->PushValue(AField->Caption(), value);
}

// Saves the values collected in FCodeValueDict, skipping codes that have no property row, and adds
// each saved code to AChanged once, ignoring case.
void TFraTableData::WritePendingItems(QStringList& AChanged)
{
    for (auto it = FCodeValueDict.cbegin(); it != FCodeValueDict.cend(); ++it) {
        if (!FData->FindPropRow(it.key()))
            continue;
        FFileHandler->SaveValues({{it.key(), it.value()}}, nullptr);
        if (!AChanged.contains(it.key(), Qt::CaseInsensitive))
            AChanged.append(it.key());
    }
}

// Writes the working copy back to the document; without a loaded table it does nothing. The
// pending values go first, then the rows, and the related cells are updated after that because
// they depend on the rows just saved.
void TFraTableData::ConfirmTempData(QStringList* AValueChangedCodes)
{
    if (!FTempData || !FTempData->TempDef())
        return;
    platform::gui::THourglass hourglass;
    // This step belongs to the document's own command manager, separate from the working copy's
    // undo, and is opened before the first write.
    FValue->sd.CmdMgr()->StartTransaction(QStringLiteral("编辑数表记录"), nullptr, nullptr);
    QStringList changed;
    WritePendingItems(changed);
    FTempData->SaveToFile(1, [this](TSFRowItem* row, TSRowField* field) { PushCellHistory(row, field); });
    for (const QString& code : FFileHandler->UpdateRelatedCells(FData->GetRowCode(FTableRow)))
        if (!changed.contains(code, Qt::CaseInsensitive))
            changed.append(code);
    FFileHandler->RebuildTableRowExprBinds(FTableRow);
    // The caller's list may be null. It is added to, not replaced, so one list can collect codes
    // from several calls without duplicates.
    if (AValueChangedCodes)
        for (const QString& code : changed)
            if (!AValueChangedCodes->contains(code, Qt::CaseInsensitive))
                AValueChangedCodes->append(code);
}

} // namespace panes
