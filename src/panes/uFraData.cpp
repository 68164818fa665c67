// The data-items pane: the grid over the dictionary, its display rules and edit styles, the value
// edit road with its undo step and dependents, navigation and the hidden-item filter.
#include "uFraData.h"

#include "uColor.h"
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uHourglass.h"
#include "uIntf_KeyValues.h"
#include "uPaneHelpers.h"
#include "uPopupMonthCalendar.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace panes {

namespace {

// The font-style values are separate bits, OR-ed into the style the grid passes in, so a bit
// already set there survives.
constexpr int kFontStyleBold = 1;
constexpr int kFontStyleStrikeOut = 8;
// Both limits are exclusive and are compared with an item's declared length: a read-only text of
// length 20 gets no button and one of 21 does. For editable texts the turn comes between 10 and
// 11.
constexpr int kLongTextLen = 20;
constexpr int kMemoTextLen = 10;

} // namespace

// ---- construction

TFraData::TFraData(QWidget* AOwner, IJsbService* ASys)
    : QWidget(AOwner)
    , grdData(new grid::TSGrid(this))
    , pm1(new QMenu(this))
    , FSys(ASys)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grdData);
    grdData->SetAutoAdjColWidth(true);
    grdData->SetAutoAdjColFields(QStringLiteral("BlobProp.SrcValue"));
    // The new flags are OR-ed with the grid's present options, so its defaults stay on.
    grdData->SetOptions(grdData->Options() | grid::goEditing | grid::goTabs);
    grdData->FixedTitleHeight = kTitleHeight;
    BuildColumns();
    // The actions must exist before the grid's events are bound: the callbacks dereference them
    // without a null test, as FilterObj does with actShowHideCodes.
    CreateActions();
    BindGridEvents();
}

TFraData::~TFraData()
{
    // QueueRefreshGrid may have registered this pane for a delayed rebuild, and the service must
    // not call a destroyed object.
    if (FSys && FSys->AppIdleService())
        FSys->AppIdleService()->RemoveResponser(this);
    // The grid is bound to the dictionary's dataset, which the handler owns: the grid and the
    // history's rows go first.
    FRowLocateList.clear();
    FRowBackList.clear();
    // An edit still open is written as the grid goes; the owner's parts that hear of changes
    // may already be gone by then, so they hear nothing more.
    OnDataRowChanged = nullptr;
    OnDataFieldChanged = nullptr;
    OnRowValueChanged = nullptr;
    OnTableRowCountChanged = nullptr;
    OnDataImported = nullptr;
    OnGotoPage = nullptr;
    OnAutoLocateChanged = nullptr;
    // Deleted here rather than left to the QWidget base class, which destroys its children after
    // this class's members are gone, while the grid's callbacks still capture this pane.
    delete grdData;
    // EditorHoldsTyping tests this pointer, so a late call finds null and not a dangling grid.
    grdData = nullptr;
}

void TFraData::BuildColumns()
{
    const QString items = QStringLiteral("StrProp,BlobProp,IntProp,FloatProp,DateTimeProp,DateProp");
    // Pairs each class with one field name: "StrProp,IntProp" with "Code" gives
    // "StrProp.Code,IntProp.Code". One column can so show rows of different classes.
    auto bind = [](const QString& classes, const QString& field) {
        QStringList binds;
        for (const QString& cls : classes.split(u','))
            binds << cls + u'.' + field;
        return binds.join(u',');
    };
    struct TColumn {
        QString Caption;
        int Width;
        QString Binds;
    };
    // The order matters elsewhere: column 0 has no bound field and gets its text from
    // OnGetFieldDrawText, and TabSelectCell takes the last column to be the value column. A
    // table's value is bound as "Value" and an item's as "SrcValue"; the drawing and editing rules
    // tell them apart by these names.
    const TColumn columns[] = {
        {{}, 15, {}},
        {QStringLiteral("域代码"), 130, bind(QStringLiteral("DataTable,") + items, QStringLiteral("Code"))},
        {QStringLiteral("名称"), 150,
            bind(QStringLiteral("Zj,DataTable,StrProp,BlobProp,IntProp,FloatProp,DateProp,DateTimeProp"),
                QStringLiteral("Name"))},
        {QStringLiteral("内容"), 18600,
            QStringLiteral("DataTable.Value,") + bind(items, QStringLiteral("SrcValue"))},
    };
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9); // 12 pixels at the program's 96 dots per inch
    grdData->ColDefs().Clear();
    for (const TColumn& column : columns) {
        grid::TSColDef* def = grdData->ColDefs().Add();
        def->SetCaption(column.Caption);
        def->SetWidth(column.Width);
        def->Font = font;
        if (!column.Binds.isEmpty())
            def->SetBindFields({column.Binds});
    }
}

void TFraData::CreateActions()
{
    // Makes a command that runs a member function inside Guard. The shortcut context covers the
    // pane and its child widgets, and it works only because addAction also attaches the action to
    // the pane itself.
    auto make = [this](const QString& caption, void (TFraData::*run)()) {
        auto* action = new QAction(caption, this);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, run] { Guard([&] { (this->*run)(); }); });
        addAction(action);
        return action;
    };
    auto option = [this](const QString& caption, bool checked) {
        auto* action = new QAction(caption, this);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    actViewTable = make(QStringLiteral("查看表记录"), &TFraData::ShowSelectedTable);
    actEditTable = make(QStringLiteral("编辑表记录"), &TFraData::ShowSelectedTable);
    actFileSavAs = make(QStringLiteral("附件另存为"), &TFraData::FileSaveAs);
    actClearValue = make(QStringLiteral("清除域内容"), &TFraData::ClearValue);
    actClearValue->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    actSetExpr = make(QStringLiteral("设置表达式"), &TFraData::SetExpr);
    actAutoSyncByDoc = option(QStringLiteral("按右侧文档当前页内容自动跳转代码域"), true);
    // Bound to triggered, which Qt emits for a user's click but not for setChecked, so setting the
    // option from code does not start a jump.
    connect(actAutoSyncByDoc, &QAction::triggered, this, [this](bool on) {
        if (on && OnAutoLocateChanged)
            OnAutoLocateChanged(this);
    });
    actBoldCodeOnCurrPage = option(QStringLiteral("突显当前PDF页上的代码域"), true);
    // Bound to toggled, unlike its neighbours, so a change made from code repaints the bold marks
    // too.
    connect(actBoldCodeOnCurrPage, &QAction::toggled, this, [this] { grdData->viewport()->update(); });
    actShowHideCodes = option(QStringLiteral("显示隐藏代码域"), false);
    connect(actShowHideCodes, &QAction::triggered, this, [this](bool checked) {
        // A click that arrives while the filter is being rebuilt is taken back: the box has
        // already flipped, so it is set to the opposite of the new state. Signals are blocked so
        // that the reversal itself emits nothing.
        if (FFilterChecking) {
            const QSignalBlocker block(actShowHideCodes);
            actShowHideCodes->setChecked(!checked);
            return;
        }
        Guard([this] {
            platform::gui::THourglass hourglass;
            RefreshGridFilter();
        });
    });
    // These come before the menu is put together, because it takes actions and submenus that this
    // method does not create itself, such as actFind and miToPage.
    CreateNavActions();
    CreateExchangeActions();

    pm1->addActions({actViewTable, actEditTable, actFileSavAs, actClearValue, actSetExpr});
    miSplEdit = pm1->addSeparator();
    pm1->addActions({actFind, actFindNext});
    pm1->addSeparator();
    pm1->addMenu(miSetBookmark);
    pm1->addMenu(miBookmark);
    pm1->addAction(actDeleteBookmark);
    pm1->addSeparator();
    pm1->addActions(
        {actShowOnlyCurrPageZj, actShowOnlyCurrPageVars, actAutoSyncByDoc, actBoldCodeOnCurrPage});
    pm1->addMenu(miToPage);
    pm1->addAction(actShowHideCodes);
    pm1->addSeparator();
    pm1->addActions(
        {actExportAsZbXml, actImportAsZbXml, actExportAsTbXml, actImportAsTbXml, actExportAsZgYsXml,
            actImportAsZgYsXml, actExportAsZySqXml, actImportAsZySqXml, actImportTBQD, actImportZbQD});
    grdData->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdData, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pm1Popup();
        pm1->popup(grdData->mapToGlobal(pos));
    });
}

void TFraData::BindGridEvents()
{
    grdData->OnGetFieldDrawParam
        = [this](ISRowField* field, IBasicRow* obj, grid::TSColDef*, int, int gridRow, TxFontRec& font,
              TxDrawBackParam& back) { GetFieldDrawParam(field, obj, gridRow, font, back); };
    grdData->OnGetFieldDrawText
        = [this](ISRowField*, IBasicRow* obj, int gridCol, int, const QString& value) -> QString {
        // The leading column shows the row's bookmark number in place of the grid's text; without
        // a value file, or for a row that is not a dataset row, the grid's text stays.
        if (gridCol == 0 && FValueFile)
            if (TSFRowItem* row = AsRow(obj))
                return BookmarkText(row);
        return value;
    };
    grdData->OnHint = [this](grid::TSGrid*, QString& hint) {
        if (TSFRowItem* row = SelectedRow(); row && FData) {
            // The grid's own hint is replaced only when the selected row has an error to tell.
            const QString error = FData->GetRowError(row);
            if (!error.isEmpty())
                hint = error;
        }
    };
    // Editing is allowed for each cell, and the grid's read-only flag carries the real decision:
    // it is raised first and lowered only for the SrcValue of an item that is neither read-only
    // nor disabled. A long read-only text can so still be given its ellipsis button by
    // GetFieldEditStyle.
    grdData->OnFieldCanEdit = [this](ISRowField* field, IBasicRow* obj, bool& allowEdit) {
        allowEdit = true;
        grdData->SetReadOnly(true);
        TSFRowItem* row = AsRow(obj);
        if (field && row && FData && FData->IsItemRow(row) && field->GetFieldName() == u"SrcValue"
            && !FData->IsReadOnly(row) && !FData->IsDisnabled(row))
            grdData->SetReadOnly(false);
    };
    grdData->OnGetFieldEditStyle = [this](ISRowField* field, IBasicRow* obj, grid::TSSEditStyle& style) {
        // The present style goes in and comes back, so a cell for which GetFieldEditStyle sets
        // nothing keeps the style the grid proposed.
        int value = int(style);
        GetFieldEditStyle(field, obj, value);
        style = grid::TSSEditStyle(value);
    };
    grdData->OnGetFieldPickList
        = [this](ISRowField* field, IBasicRow* obj, QWidget*& pickList, int& width, QString& simpleText) {
              GetFieldPickList(field, obj, pickList, simpleText);
              // The calendar sets its own width; a plain text list keeps the width the grid
              // proposed.
              if (pickList && pickList == FDatePicker)
                  width = FDatePicker->sizeHint().width();
          };
    grdData->OnSetFieldEditText = [this](ISRowField* field, IBasicRow* obj, QString& value) {
        TSFRowItem* row = AsRow(obj);
        if (row && field && FData && FData->IsItemRow(row) && field->GetFieldName() == u"SrcValue")
            Guard([&] { SetFieldEditText(row, value); });
        return false; // the value road wrote what was to be written
    };
    grdData->OnSelectedCell = [this](int col, int row, IBasicRow* prior) { SelectedCell(col, row, prior); };
    grdData->OnTabSelectCell = [this] { return TabSelectCell(); };
    grdData->OnNodeExpandChanged
        = [this](grid::TSGrid*, IBasicRow*, int index, bool) { Guard([&] { NodeExpandChanged(index); }); };
    grdData->OnFilterObj = [this](IBasicRow* row, bool& accept) { accept = FilterObj(row); };
    grdData->OnFilterChildren = [this](IBasicRow* row, bool& childrenAccept) {
        TSFRowItem* chapter = AsRow(row);
        // The grid's answer is changed only for chapters and only while a page view is on;
        // otherwise childrenAccept stays as it came.
        if (chapter && FData && PageViewOn() && FData->IsChapterRow(chapter))
            childrenAccept = ChapterOnPage(chapter);
    };
    grdData->OnFieldDblClick = [this](ISRowField* field, IBasicRow* obj) {
        if (TSFRowItem* row = AsRow(obj); row && field)
            Guard([&] { DblClickRow(row, field->GetFieldName()); });
    };
    grdData->OnFieldEditButtonClick = [this](ISRowField* field, IBasicRow* obj) {
        if (TSFRowItem* row = AsRow(obj); row && field)
            Guard([&] { EditButtonClick(row, field->GetFieldName()); });
    };
}

// ---- loading

void TFraData::LoadData(IJsbFileHandlerPtr AFileHandler)
{
    // The visit history refers to rows of the previous dataset, so it is emptied before the old
    // handler, which owns that dataset, is replaced.
    FRowLocateList.clear();
    FRowBackList.clear();
    FFileHandler = std::move(AFileHandler);
    FData = FFileHandler->Data();
    FValueFile = FFileHandler->ValueFile();
    ShowExchangeActions();
    if (!FData->sd.Active())
        return;
    // The codes that can hide or show other items are gathered once per load; SetFieldEditText
    // looks an edited code up here to choose between a filter rebuild and a repaint.
    FFilterActionCodes.clear();
    CollectFilterActionCodes(FData->sd.SFRoot());
    grdData->SetDataSet(&FData->sd);
    // The selection the grid makes while it fills is no visit by the user, so the locating flag is
    // up and the history leaves it out.
    TFlagScope locating(FRowLocating);
    grdData->SetLevelParent(FData->sd.SFRoot());
}

// Walks the dataset and not the grid's view, so items hidden at the moment contribute their codes
// too. It descends into chapters only, and each call adds to the same list.
void TFraData::CollectFilterActionCodes(TSFRowItem* AParent)
{
    for (int i = 0; i < AParent->Count(); ++i) {
        TSFRowItem* row = AParent->GetChildren(i);
        FData->FindHideActionCodes(row, FFilterActionCodes);
        if (FData->IsChapterRow(row))
            CollectFilterActionCodes(row);
    }
}

// ---- state

TSFRowItem* TFraData::SelectedRow() const
{
    return AsRow(grdData->SelectedIntf());
}

QString TFraData::CurrCode() const
{
    TSFRowItem* row = SelectedRow();
    return row && FData ? FData->GetRowCode(row) : QString();
}

int TFraData::GridRowOf(TSFRowItem* ARow) const
{
    // The view's index counts from 0 while grid row 0 is the title, so index 4 is grid row 5. The
    // result 0 means that the row is not in the view.
    const int index = grid::TSGridUtils::IndexOfRow(grdData, ARow);
    return index < 0 ? 0 : index + 1;
}

void TFraData::InvaliteData()
{
    // The page views follow the preview's page: their rows are chosen again.
    if (PageViewOn() && !FFilterChecking) {
        // The flag stops a second rebuild: when the rebuild leads back to this method, it only
        // repaints.
        TFlagScope checking(FFilterChecking);
        RefreshGridFilter();
    }
    grdData->viewport()->update();
}

// ---- display

bool TFraData::IsHidedOrParent(TSFRowItem* ARow)
{
    // Goes from the row up through its parents and stops before the root, so an item inside a
    // hidden chapter counts as hidden even when it is not marked itself.
    for (TSFRowItem* row = ARow; row && row != FData->sd.SFRoot(); row = row->SFParent())
        if (FData->IsHided(row))
            return true;
    return false;
}

bool TFraData::RowNeedBold(TSFRowItem* ARow)
{
    // Without the option or without the owner's callback nothing is bold; otherwise the owner
    // decides, starting from false.
    if (!actBoldCodeOnCurrPage->isChecked() || !OnCodeNeedBold)
        return false;
    bool needBold = false;
    OnCodeNeedBold(this, ARow, needBold);
    return needBold;
}

// A chapter is bold when an item at some depth below it is. The search ends at the first hit, and
// an empty chapter gives false.
bool TFraData::ChapterNeedBold(TSFRowItem* AChapter)
{
    for (int i = 0; i < AChapter->Count(); ++i) {
        TSFRowItem* child = AChapter->GetChildren(i);
        if (FData->IsChapterRow(child) ? ChapterNeedBold(child) : RowNeedBold(child))
            return true;
    }
    return false;
}

// The rules run from strongest to weakest, and most of them return at once: hidden, being edited,
// chapter, disabled, then the finer rules for code, read-only state and value. Moving a rule
// changes which one wins.
void TFraData::GetFieldDrawParam(
    ISRowField* AField, IBasicRow* AObj, int AGridRow, TxFontRec& AFont, TxDrawBackParam& ABack)
{
    TSFRowItem* row = AsRow(AObj);
    if (!row || !FData)
        return;
    // The chapter colour is set before the test for a missing field, so the first column, which
    // has no bound field, is coloured as well.
    const bool chapter = FData->IsChapterRow(row);
    if (chapter)
        ABack.Color = kChapterColor;
    if (!AField)
        return;
    auto greyStruck = [&] {
        AFont.Color = clGrayText;
        AFont.Style |= kFontStyleStrikeOut;
    };
    // Tested before the chapter rule, so a hidden chapter is struck out too and is not made bold.
    if (IsHidedOrParent(row)) {
        greyStruck();
        return;
    }
    // The row with the open editor keeps the grid's own font and alignment; only the hidden look
    // above still applies to it.
    if (grdData->EditorMode() && grdData->Row() == AGridRow)
        return;
    const QString name = AField->GetFieldName();
    if (chapter) {
        if (name == u"Name" && actBoldCodeOnCurrPage->isChecked() && OnCodeNeedBold && ChapterNeedBold(row))
            AFont.Style |= kFontStyleBold;
        return;
    }
    if (FData->IsDisnabled(row)) {
        greyStruck();
        return;
    }
    const bool readOnly = FData->IsReadOnly(row);
    // Bold takes the place of grey here: the code of a read-only item on the current page is bold
    // in the normal colour, while its other cells are grey.
    if (name == u"Code" && RowNeedBold(row))
        AFont.Style |= kFontStyleBold;
    else if (readOnly)
        AFont.Color = clGrayText;

    const TSFClass* cls = row->SFClassDef();
    const bool isValue = name == u"SrcValue" || (name == u"Value" && FData->IsTableRow(row));
    if (!isValue)
        return;
    if (FData->IsTableRow(row)) {
        // A table's cell is grey in the normal case and red once the table row carries an error
        // message.
        ABack.Align = taRightJustify;
        AFont.Color = row->GetPropAsString(FData->sd_DataTable_ErrMsg).isEmpty() ? clGrayText : clRed;
        return;
    }
    const bool dateLike = cls == FData->sd_DateProp || cls == FData->sd_DateTimeProp;
    if (cls == FData->sd_IntProp || cls == FData->sd_FloatProp || dateLike)
        ABack.Align = taRightJustify;
    TAlignment alignment;
    // An alignment set for the item replaces the default just chosen, but two later rules can
    // still override it: an empty text goes right, and so does a date.
    if (FData->FindAlignment(row, alignment))
        ABack.Align = alignment;
    const QString value = row->GetPropAsString(row->SFClassDef()->GetFieldByName(QStringLiteral("SrcValue")));
    const bool textLike = cls == FData->sd_StrProp || cls == FData->sd_BlobProp;
    if (value.isEmpty()) {
        // An empty value is red only when the item must be filled in. Other errors are looked up
        // for a value that is present.
        AFont.Color = FData->IsNotNull(row) ? clRed : clGrayText;
        if (textLike)
            ABack.Align = taRightJustify;
    } else if (!FData->GetRowError(row).isEmpty())
        AFont.Color = clRed;
    // Repeated after FindAlignment, so an alignment set for a date item has no effect.
    if (dateLike)
        ABack.Align = taRightJustify;
}

QString TFraData::BookmarkText(TSFRowItem* ARow)
{
    if (!FData->IsItemRow(ARow) && !FData->IsTableRow(ARow) && !FData->IsChapterRow(ARow))
        return {};
    // The bookmark is looked up by path and code together; a row without one shows an empty cell.
    TSFRowItem* mark = FValueFile->FindBookmarkRow(FData->FindPath(ARow), FData->GetRowCode(ARow));
    return mark ? QString::number(mark->GetPropAsInteger(FValueFile->sd_Bookmark_Index)) : QString();
}

// ---- editing

void TFraData::GetFieldEditStyle(ISRowField* AField, IBasicRow* AObj, int& AStyle)
{
    using grid::TSSEditStyle;
    // Each early return leaves AStyle as it was, so the grid's proposed style holds for cells not
    // named here.
    TSFRowItem* row = AsRow(AObj);
    if (!row || !AField || !FData)
        return;
    const QString name = AField->GetFieldName();
    const TSFClass* cls = row->SFClassDef();
    const bool readOnly = FData->IsReadOnly(row);
    auto set = [&](TSSEditStyle style) { AStyle = int(style); };
    if (FData->IsTableRow(row)) {
        if (name == u"Value")
            set(TSSEditStyle::esEllipsis);
        return;
    }
    if (name != u"SrcValue")
        return;
    if (cls == FData->sd_StrProp || cls == FData->sd_BlobProp) {
        int len = 0;
        const bool hasLen = FData->FindDataLen(row, len);
        const bool popups = !FData->NoPopup(row);
        // A read-only text gets the button only when a declared length is known and is over
        // kLongTextLen; without a declared length there is none.
        if (readOnly) {
            if (popups && hasLen && len > kLongTextLen)
                set(TSSEditStyle::esEllipsis);
            return;
        }
        bool multi = false;
        const bool history = FData->IsNeedHistory(row);
        // The order decides between rival styles. A value list comes first, as a button when
        // several values may be chosen and as a drop-down otherwise. A StrProp with history then
        // gets the drop-down even at length 50, whereas a BlobProp with history gets the button
        // and falls back to the drop-down only when popups are off.
        if (FData->SupportValueList(row, multi))
            set(multi ? TSSEditStyle::esEllipsis : TSSEditStyle::esPickList);
        else if (cls == FData->sd_StrProp && history)
            set(TSSEditStyle::esPickList);
        else if (popups && ((hasLen && len > kMemoTextLen) || cls == FData->sd_BlobProp))
            set(TSSEditStyle::esEllipsis);
        else if (history)
            set(TSSEditStyle::esPickList);
        return;
    }
    if (cls == FData->sd_DateProp || cls == FData->sd_DateTimeProp) {
        if (!readOnly)
            set(TSSEditStyle::esPickList);
        return;
    }
    if (!readOnly && FData->IsNeedHistory(row))
        set(TSSEditStyle::esPickList);
}

void TFraData::GetFieldPickList(
    ISRowField* AField, IBasicRow* AObj, QWidget*& APickList, QString& ASimpleText)
{
    TSFRowItem* row = AsRow(AObj);
    if (!row || !AField || !FData || !FData->IsItemRow(row) || AField->GetFieldName() != u"SrcValue")
        return;
    const TSFClass* cls = row->SFClassDef();
    const bool readOnly = FData->IsReadOnly(row);
    if (cls == FData->sd_DateProp || cls == FData->sd_DateTimeProp) {
        // One calendar is made at the first need and shared by the date cells. The grid is its
        // parent and destroys it, and since it is reused it must be preset from the cell's text
        // each time.
        if (!FDatePicker)
            FDatePicker = new ui::TPopupMonthCalendar(grdData);
        const QString text = row->GetPropAsString(cls->GetFieldByName(QStringLiteral("SrcValue")));
        PresetDatePicker(*FDatePicker, text, cls == FData->sd_DateTimeProp);
        APickList = FDatePicker;
        return;
    }
    if (readOnly)
        return;
    if (cls == FData->sd_StrProp || cls == FData->sd_BlobProp || FData->IsNeedHistory(row))
        ASimpleText = FFileHandler->FindValueListText(row);
}

// Opens the undo step under the caption the user will see. It must come before the first write, or
// that write lies outside the step.
void TFraData::StartStep(const QString& ACaption)
{
    FValueFile->sd.CmdMgr()->StartTransaction(ACaption, nullptr, nullptr);
}

bool TFraData::IsAttachment(TSFRowItem* ARow) const
{
    return ARow && ARow->SFClassDef() == FData->sd_StrProp
        && ARow->GetPropAsBoolean(FData->sd_StrProp_AsFile);
}

// A value row alone is not enough: the file's data row must hang on it, since that is what a typed
// name would rename.
bool TFraData::HoldsAttachedFile(TSFRowItem* ARow) const
{
    TSFRowItem* valueRow = FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, FData->GetRowCode(ARow));
    return valueRow && FValueFile->FindAsFileDataRow(valueRow);
}

// Gives the code field and the AutoInputed field of the value table that stores the row's class.
// Dates share the float table, and a class not named here falls to the string table.
// WriteTypedValue and TypedValueHeld both go through this, so they look in the same place.
std::pair<TSFRowField*, TSFRowField*> TFraData::TypedValueFields(const TSFRowItem* ARow) const
{
    const TSFClass* cls = ARow->SFClassDef();
    const TDmlValue& vf = *FValueFile;
    if (cls == FData->sd_IntProp)
        return {vf.sd_IntProp_Code, vf.sd_IntProp_AutoInputed};
    if (cls == FData->sd_FloatProp || cls == FData->sd_DateProp || cls == FData->sd_DateTimeProp)
        return {vf.sd_FloatProp_Code, vf.sd_FloatProp_AutoInputed};
    if (cls == FData->sd_BlobProp)
        return {vf.sd_BlobProp_Code, vf.sd_BlobProp_AutoInputed};
    return {vf.sd_StrProp_Code, vf.sd_StrProp_AutoInputed};
}

void TFraData::WriteTypedValue(TSFRowItem* ARow, const QString& AText)
{
    const QString code = FData->GetRowCode(ARow);
    TDmlValue& vf = *FValueFile;
    const auto [codeField, autoField] = TypedValueFields(ARow);
    if (codeField == vf.sd_StrProp_Code && ARow->GetPropAsBoolean(FData->sd_StrProp_AsFile)) {
        // An attachment: an empty text drops the value with its file, a name renames the file entry.
        if (AText.isEmpty())
            vf.DeletePropRow(vf.sd_StrProp_Code, code);
        else
            vf.PostValue(vf.GetAsFileNameRow(vf.GetPropRow(vf.sd_StrProp_Code, code)), AText);
        return;
    }
    TSFRowItem* valueRow = vf.GetPropRow(codeField, code);
    if (codeField == vf.sd_BlobProp_Code) {
        // Despite its name, the flag set to true marks a value as typed by the user:
        // TypedValueHeld relies on this to tell it from one the program filled in.
        TSFRowItemHelper::SetBoolValue(valueRow, autoField, true);
        vf.sd.SaveBlobString(AText, valueRow, vf.sd_BlobProp_Value);
        return;
    }
    vf.PostValue(valueRow, AText);
    TSFRowItemHelper::SetBoolValue(valueRow, autoField, true);
}

// True only when a value row exists, is marked as typed and holds exactly this text. If the
// program filled in "5" and the user types "5", the mark is missing, so the result is false and
// the edit is written. An attachment gives false each time, so it always goes on to the write.
bool TFraData::TypedValueHeld(TSFRowItem* ARow, const QString& AText) const
{
    if (IsAttachment(ARow))
        return false;
    const auto [codeField, autoField] = TypedValueFields(ARow);
    // (A value the program filled in becomes the clerk's own when typed: that is a change.)
    TSFRowItem* valueRow = FValueFile->FindPropRow(codeField, FData->GetRowCode(ARow));
    return valueRow && valueRow->GetPropAsBoolean(autoField) && FValueFile->GetValue(valueRow) == AText;
}

bool TFraData::SetFieldEditText(TSFRowItem* ARow, const QString& AText)
{
    // The rules of OnFieldCanEdit are tested again, so a call that does not come through the
    // grid's editor cannot write to a locked item either.
    if (!FData || !FData->IsItemRow(ARow) || FData->IsReadOnly(ARow) || FData->IsDisnabled(ARow))
        return false;
    // An empty text passes this test, because for an attachment it means removing the value
    // together with its file.
    if (IsAttachment(ARow) && !AText.isEmpty() && !HoldsAttachedFile(ARow)) {
        // A name typed for an attachment renames its file; without a file it would be dropped
        // unseen. The file is chosen with the cell's button or a double-click.
        ui::dialogs().MessageBox(
            {QStringLiteral("请选择附件"), FData->GetRowName(ARow), ui::MB_OK | ui::MB_ICONWARNING});
        return false;
    }
    // Text typed over the same text (a value selected and typed again) changes nothing, and is no
    // step for Ctrl+Z to take back in place of the edit before it.
    if (TypedValueHeld(ARow, AText))
        return false;
    // Opened only after the refusals above, so a refused or unchanged edit leaves no empty step in
    // the undo list.
    StartStep(QStringLiteral("编辑数据项值"));
    WriteTypedValue(ARow, AText);
    const QString code = FData->GetRowCode(ARow);
    // The dependents are recalculated before the grid is touched, so the rebuild or repaint below
    // shows their new values.
    UpdateRowValue(code);
    const TSFClass* cls = ARow->SFClassDef();
    const bool filtered = cls != FData->sd_BlobProp && !IsAttachment(ARow);
    // A full rebuild is needed only when this code can change which items are hidden and hidden
    // items are not being shown. With them shown, the edit removes no row and InvaliteData is
    // enough.
    if (filtered && !actShowHideCodes->isChecked() && FFilterActionCodes.contains(code))
        QueueRefreshGrid(ARow);
    else
        InvaliteData();
    // Comes after the value is written, because PushHistory asks for the row's error and must
    // judge the new value.
    PushHistory(ARow, AText);
    return false;
}

void TFraData::UpdateRowValue(const QString& ACode)
{
    platform::gui::THourglass hourglass;
    // The flag stays up during both the recalculation and the owner's OnRowValueChanged, and drops
    // when the method ends.
    TFlagScope editing(FRowEditing);
    DoRowValueChanged(FFileHandler->UpdateRelatedCells(ACode));
}

void TFraData::DoRowValueChanged(const QStringList& ACodes)
{
    if (!OnRowValueChanged)
        return;
    QList<TSFRowItem*> rows;
    // Codes without a row in the dictionary are skipped, so the owner may receive fewer rows than
    // there were codes, or an empty list.
    for (const QString& code : ACodes)
        if (TSFRowItem* row = FData->FindPropRow(code))
            rows << row;
    OnRowValueChanged(this, rows);
}

void TFraData::PushHistory(TSFRowItem* ARow, const QString& AText)
{
    IKeyValues* history = FSys ? FSys->KeyValues() : nullptr;
    const QString name = FData->GetRowName(ARow);
    // Values are remembered under the item's name, not its code, so items of the same name share
    // their suggestions. A value with an error is not offered again.
    if (history && !name.isEmpty() && FData->IsNeedHistory(ARow) && FData->GetRowError(ARow).isEmpty())
        history->PushValue(name, AText);
}

void TFraData::PostEditor()
{
    grdData->CommitEditorText();
}

bool TFraData::EditorHoldsTyping() const
{
    const grid::TSSInplaceEdit* editor = grdData ? grdData->InplaceEditor() : nullptr;
    // An editor that is merely open does not count; its document must have been changed.
    // RefreshGridFilter sets this mark again when it restores an editor, so the answer survives a
    // rebuild.
    return editor && editor->isVisible() && grdData->EditorMode() && editor->document()->isModified();
}

void TFraData::LeaveEditAndRepaint()
{
    grdData->HideInplaceEditor();
    InvaliteData();
}

// ---- selection and navigation

void TFraData::SelectedCell(int, int, IBasicRow* APrior)
{
    // The same row before and after means that only the column changed: the owner hears of a field
    // change, and neither the history nor the navigation actions are touched.
    if (APrior == grdData->SelectedIntf()) {
        if (OnDataFieldChanged)
            OnDataFieldChanged(this);
        return;
    }
    // The visit is recorded before the navigation actions are updated, so that they reflect the
    // new history.
    RecordLocate(APrior);
    UpdateNavActions();
    if (OnDataRowChanged)
        OnDataRowChanged(this);
    grdData->viewport()->update();
}

// Jumps made by the program go through here: the locating flag keeps them out of the visit history
// and falls back when the call ends.
bool TFraData::InnerLocateRow(TSFRowItem* ARow)
{
    TFlagScope locating(FRowLocating);
    return grdData->Locate(ARow);
}

bool TFraData::LocateCode(const QString& ACode)
{
    if (!FData)
        return false;
    // Only the rows the grid shows now are searched, so an item that the filter has removed gives
    // false. Chapters are passed over, and the first matching code wins.
    grid::TViewList* view = grdData->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        TSFRowItem* row = AsRow(view->Items(i));
        if (row && (FData->IsItemRow(row) || FData->IsTableRow(row)) && FData->GetRowCode(row) == ACode)
            return InnerLocateRow(row);
    }
    return false;
}

bool TFraData::TabSelectCell()
{
    if (FFilterChecking)
        return true;
    const int row = grdData->Row();
    // Tab goes down the value column: with 10 grid rows, row 8 leads to row 9, and on row 9 the
    // selection stays.
    if (row < grdData->RowCount() - 1)
        grdData->GoToCell(grdData->ColCount() - 1, row + 1, true, true);
    return false;
}

void TFraData::NodeExpandChanged(int AIndex)
{
    // Only Ctrl with the click carries the change over to the sibling nodes. Expanding these can
    // raise the same event again, and FGridExpanding stops that from recursing.
    if (FGridExpanding || !(QApplication::keyboardModifiers() & Qt::ControlModifier))
        return;
    TFlagScope expanding(FGridExpanding);
    platform::gui::THourglass hourglass;
    grid::TSGridUtils::ExpandBrothers(grdData, AIndex);
}

// ---- the hidden-item filter

bool TFraData::FilterObj(IBasicRow* ARow)
{
    TSFRowItem* row = AsRow(ARow);
    if (!row || !FData)
        return true;
    // An item marked hidden is dropped before the page views are asked, so a page view cannot
    // bring it back.
    if (!actShowHideCodes->isChecked() && FData->IsHided(row))
        return false;
    return PageFilterObj(row);
}

void TFraData::QueueRefreshGrid(TSFRowItem* ARow)
{
    // Edits made while a rebuild is waiting share it, and the row of the first one stays the
    // remembered row.
    if (FNeedRefreshGrid)
        return;
    IAppIdleService* idle = FSys ? FSys->AppIdleService() : nullptr;
    // Without an idle service nobody would call DoAppIdle, so the rebuild runs at once, and the
    // row is remembered only for its duration.
    if (!idle) {
        FRefreshActionRow = ARow;
        RefreshGridFilter();
        FRefreshActionRow = nullptr;
        return;
    }
    FNeedRefreshGrid = true;
    FRefreshActionRow = ARow;
    idle->AppendAppIdleResponser(this, kRefreshDelayMs);
}

void TFraData::DoAppIdle()
{
    if (!FNeedRefreshGrid)
        return;
    // The reset sits in a destructor so that it also happens when the rebuild throws; otherwise
    // FNeedRefreshGrid would stay set and QueueRefreshGrid would turn down each later request.
    struct TReset {
        TFraData* Self;
        ~TReset()
        {
            Self->FNeedRefreshGrid = false;
            Self->FRefreshActionRow = nullptr;
        }
    } reset {this};
    // While this is up, InvaliteData starts no rebuild of its own, Tab does not move and a click
    // on the hidden-items option is taken back.
    TFlagScope checking(FFilterChecking);
    RefreshGridFilter();
}

void TFraData::RefreshGridFilter()
{
    // The row kept is the one the user is on now. The edited row that queued the rebuild is kept
    // only when nothing is selected: a user who clicked on to another item in the meantime stays
    // there.
    TSFRowItem* row = SelectedRow();
    // A remembered row that no longer has an owner is not used.
    if (!row && FRefreshActionRow && FRefreshActionRow->SFOwner())
        row = FRefreshActionRow;
    // An open editor goes on through the rebuild on the same item: its text is not written (the
    // user has not ended the edit: Escape still takes it all back, and an undo after the Enter
    // that ends it takes back the whole edit), and the caret stays where it was, so that the next
    // keys go on where the last ones stopped instead of replacing a selected text.
    grid::TSSInplaceEdit* editor = grdData->InplaceEditor();
    const bool editing = grdData->EditorMode() && editor && editor->isVisible();
    const QString text = editing ? editor->toPlainText() : QString();
    const bool modified = editing && editor->document()->isModified();
    // Anchor and caret are kept apart, so a selection comes back with its direction and not just
    // its extent.
    const int anchor = editing ? editor->textCursor().anchor() : -1;
    const int caret = editing ? editor->textCursor().position() : -1;
    if (editing)
        grdData->HideInplaceEditorUnwritten();
    // The rebuild's own moves are no visits: the history does not record them.
    TFlagScope locating(FRowLocating);
    // Position, scroll and column are read before the refresh, which can change all three.
    const int oldIndex = row ? grid::TSGridUtils::IndexOfRow(grdData, row) : -1;
    const int oldTop = grdData->TopRow();
    const int col = grdData->Col();
    grdData->Refresh();
    // The column is put back even when no row can be located afterwards; grid row 0 is the title
    // and is left alone.
    if (col >= 0 && col < grdData->ColCount() && grdData->Row() > 0)
        grdData->GoToCell(col, grdData->Row(), true, false);
    // When the filter has just removed the row, there is no place to restore and the selection the
    // refresh left stands.
    if (!row || !InnerLocateRow(row))
        return;
    // Locating the row may move the column, so it is set once more.
    if (col >= 0 && col < grdData->ColCount())
        grdData->GoToCell(col, grdData->Row(), true, false);
    const int newIndex = grid::TSGridUtils::IndexOfRow(grdData, row);
    if (oldIndex >= 0 && newIndex != oldIndex) {
        // Scrolls by as much as the row moved, so it stays at the same height on the screen: with
        // top 10 and the row going from index 25 to 22, the new top is 7. A result of 0 or less,
        // or one past the end, is not applied.
        const int top = oldTop + newIndex - oldIndex;
        if (top > 0 && top < grdData->ViewList()->Count())
            grdData->SetTopRow(top);
    }
    // The editor is reopened only if the selection really is back on the edited item; otherwise
    // the saved text would land in another item's cell.
    if (editing && SelectedRow() == row) {
        if (!grdData->EditorMode())
            grdData->EnterEditorMode();
        editor = grdData->InplaceEditor();
        if (editor && editor->isVisible()) {
            if (modified) {
                editor->setPlainText(text);
                // setPlainText clears the modified mark, so it is raised again; without it
                // EditorHoldsTyping would report no typing.
                editor->document()->setModified(true);
            }
            // Qt counts the closing paragraph mark as a character: "abc" has a count of 4, and its
            // last caret position is 3. Positions beyond that are clamped, as the reopened text
            // may be shorter.
            const int last = std::max(0, editor->document()->characterCount() - 1);
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(std::clamp(anchor, 0, last));
            // KeepAnchor leaves the anchor set just before and moves only the caret, which
            // rebuilds the selection; equal positions give a plain caret.
            cursor.setPosition(std::clamp(caret, 0, last), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
        }
    }
}

} // namespace panes
