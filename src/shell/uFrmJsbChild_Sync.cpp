// The follow rules of the document window: the preview follows the selected data item, the
// data pane follows the shown page at idle, and changed values reach the preview.
#include "uFrmJsbChild_Sync.h"

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFlagScope.h"
#include "uFraData.h"
#include "uFraDocPreview.h"
#include "uHourglass.h"
#include "uSFDataHelpers.h"
#include "uSGrid.h"
#include "uTableValueHandleUtils.h"

#include <QAction>
#include <QTextDocument>

using platform::TFlagScope;

// ---- the real panes

TSFRowItem* TChildDataPaneOf::SelectedRow()
{
    return FPane.SelectedRow();
}
QString TChildDataPaneOf::CurrCode()
{
    return FPane.CurrCode();
}
bool TChildDataPaneOf::RowEditing()
{
    return FPane.RowEditing();
}
bool TChildDataPaneOf::EditorHoldsTyping()
{
    return FPane.EditorHoldsTyping();
}
bool TChildDataPaneOf::AutoSyncByDoc()
{
    // A pane without the action counts as having the switch off, so nothing follows the document
    // in that case.
    return FPane.actAutoSyncByDoc && FPane.actAutoSyncByDoc->isChecked();
}
bool TChildDataPaneOf::LocateCode(const QString& ACode)
{
    return FPane.LocateCode(ACode);
}
bool TChildDataPaneOf::InnerLocateRow(TSFRowItem* ARow)
{
    return FPane.InnerLocateRow(ARow);
}
void TChildDataPaneOf::InvaliteData()
{
    FPane.InvaliteData();
}
void TChildDataPaneOf::SetCurrentColumn(int ACol)
{
    // The request is dropped when the grid is absent or too narrow: column 3 is set only if the
    // grid has at least four columns. Negative numbers are not checked here.
    if (FPane.grdData && ACol < FPane.grdData->ColCount())
        FPane.grdData->SetCol(ACol);
}

int TChildDocPreviewOf::DocPageNo()
{
    return FPreview.DocPageNo();
}
int TChildDocPreviewOf::DocPageCount()
{
    return FPreview.DocPageCount();
}
void TChildDocPreviewOf::SetDocPageNo(int APageNo)
{
    FPreview.SetDocPageNo(APageNo);
}
bool TChildDocPreviewOf::ExistsVarOnCurrPage(const QString& AVarName)
{
    return FPreview.ExistsVarOnCurrPage(AVarName);
}
bool TChildDocPreviewOf::StartHintVarOnCurrPage(const QString& AVarName)
{
    return FPreview.StartHintVarOnCurrPage(AVarName);
}
void TChildDocPreviewOf::ReHintingViews(const QString& AVarName)
{
    FPreview.ReHintingViews(AVarName);
}
bool TChildDocPreviewOf::LocateByFirstVar(const QString& AVarName)
{
    return FPreview.LocateByFirstVar(AVarName);
}
bool TChildDocPreviewOf::LocateByOutlines(const QStringList& AOutlines)
{
    return FPreview.LocateByOutlines(AOutlines);
}
QString TChildDocPreviewOf::FindFirstVarName()
{
    return FPreview.FindFirstVarName();
}
int TChildDocPreviewOf::FindPages(const QStringList& AVarNames, QList<uint>& APages)
{
    return FPreview.FindPages(AVarNames, APages);
}
bool TChildDocPreviewOf::SearchNext(const QString& AText)
{
    return FPreview.SearchNext(AText);
}
bool TChildDocPreviewOf::SearchPrev(const QString& AText)
{
    return FPreview.SearchPrev(AText);
}
void TChildDocPreviewOf::StartRefreshReport(bool ANeedBackToCurrPage)
{
    FPreview.StartRefreshReport(ANeedBackToCurrPage);
}
void TChildDocPreviewOf::UpdatePropValue(const QString& AName, const TSVariant& AValue)
{
    FPreview.UpdatePropValue(AName, AValue);
}
void TChildDocPreviewOf::InvalidatePreivew()
{
    FPreview.InvalidatePreivew();
}
bool TChildDocPreviewOf::PageEventFromRefresh()
{
    return FPreview.PageEventFromRefresh();
}

// ---- the rules

TJsbChildSync::TJsbChildSync(IJsbFileHandler& AFile, IChildDataPane& APane, IChildDocPreview& APreview)
    : FFile(AFile)
    , FData(*AFile.Data())
    , FValueFile(*AFile.ValueFile())
    , FPane(APane)
    , FPreview(APreview)
{
}

namespace {
void fire(const std::function<void()>& event)
{
    // Calling an empty std::function throws std::bad_function_call, so this test is what makes
    // each window event optional.
    if (event)
        event();
}
} // namespace

void TJsbChildSync::DataImported()
{
    // The flag marks a move already under way between the two panes. An import event arriving
    // inside one is dropped, its page event included.
    if (FPageNoChanging)
        return;
    {
        TFlagScope guard(FPageNoChanging);
        FPreview.StartRefreshReport(true);
        SyncDocToCurrRow();
    }
    // Fired after the guard's scope has closed, so a handler that calls back into this class is
    // not turned away by the flag.
    fire(OnDocPageChanged);
}

// Moves the preview to the newly selected row. While LocateDataByPage selects a row itself, the
// flag is set and this returns at once; otherwise the preview would be moved in answer to its own
// page change.
void TJsbChildSync::DataRowChanged()
{
    if (FPageNoChanging)
        return;
    // The user picked an item: a follow still pending from an earlier page change must not take
    // the selection away from it.
    FNeedLocateData = false;
    {
        // Page events raised while the preview is being moved end in PreviewDocPageChanged, which
        // ignores them under this flag. The single page event below stands for all of them.
        TFlagScope guard(FPageNoChanging);
        SyncDocToCurrRow();
    }
    fire(OnDocPageChanged);
    fire(OnDataRowChanged);
}

void TJsbChildSync::DataFieldChanged()
{
    // Another cell of the same item (its editor opened): the pending follow goes as well.
    if (!FPageNoChanging)
        FNeedLocateData = false;
    SyncDocToCurrRow();
}

void TJsbChildSync::RowValueChanged(const QList<TSFRowItem*>& ARows)
{
    PushRowValues(ARows);
    fire(OnDataValueChanged);
}

void TJsbChildSync::GotoPage(int APageNo)
{
    FPreview.SetDocPageNo(APageNo);
    // Hinting comes after the page change because it has to apply to the views of the page now
    // shown. With no current code there is nothing to hint.
    const QString code = FPane.CurrCode();
    if (!code.isEmpty())
        FPreview.ReHintingViews(code);
}

void TJsbChildSync::PreviewDocPageChanged()
{
    // The page was turned by this class on behalf of the data pane, and the method that set the
    // flag deals with the events itself.
    if (FPageNoChanging)
        return;
    // Only a page the user turned to moves the pane: the pages prepared again after a value
    // was written show the same place and leave the selected item where it is.
    if (!FPane.RowEditing() && FPane.AutoSyncByDoc() && !FPreview.PageEventFromRefresh())
        FNeedLocateData = true;
    fire(OnDocPageChanged);
}

// Climbs from the row to the root and prepends each chapter name, so the outermost chapter comes
// first. For an item in chapter B inside chapter A, the result is [A, B]. Rows that are not
// chapters and chapters without a name are left out, and a null row gives an empty list.
QStringList TJsbChildSync::ChapterOutline(TSFRowItem* ARow, bool AWithRow)
{
    QStringList path;
    for (TSFRowItem* row = AWithRow ? ARow : (ARow ? ARow->SFParent() : nullptr); row;
         row = row->SFParent()) {
        if (!FData.IsChapterRow(row))
            continue;
        const QString name = row->GetPropAsString(FData.sd_Zj_Name);
        if (!name.isEmpty())
            path.prepend(name);
    }
    return path;
}

// Gives an empty list for a row that is not a table, which lets callers loop over the result
// without testing the row kind first.
QStringList TJsbChildSync::TableVarFields(TSFRowItem* ATableRow)
{
    QStringList fields;
    if (FData.IsTableRow(ATableRow))
        FData.FindTableVarFields(ATableRow, fields);
    return fields;
}

void TJsbChildSync::SyncDocToCurrRow()
{
    TSFRowItem* row = FPane.SelectedRow();
    if (!row)
        return;
    if (!FData.IsChapterRow(row)) {
        LocateDocByItem(row);
        return;
    }
    // A chapter is looked up by its outline path first. Failing that, its direct children are
    // tried in order until one can be located; deeper levels are not searched.
    const QStringList path = ChapterOutline(row, true);
    if (!path.isEmpty() && FPreview.LocateByOutlines(path))
        return;
    for (int i = 0; i < row->Count(); ++i)
        if (LocateDocByRow(row->GetChildren(i)))
            return;
}

void TJsbChildSync::LocateDocByItem(TSFRowItem* ARow)
{
    const QString code = FData.GetRowCode(ARow);
    // An item already on the shown page is only hinted. Going on to the outline lookup could turn
    // the page away from where the user is reading.
    if (!code.isEmpty() && FPreview.ExistsVarOnCurrPage(code)) {
        FPreview.StartHintVarOnCurrPage(code);
        return;
    }
    QStringList path = ChapterOutline(ARow, false);
    // The 导航 attribute adds one more level below the chapters: chapters [A, B] with the value X
    // give the path [A, B, X]. It is read only for rows that have a code.
    const QString nav = code.isEmpty() ? QString() : FData.FindAttriValue(ARow, "导航", false);
    if (!nav.isEmpty())
        path << nav;
    if (!path.isEmpty() && FPreview.LocateByOutlines(path)) {
        if (!code.isEmpty())
            FPreview.StartHintVarOnCurrPage(code);
        return;
    }
    // Last resort, when no outline matches: the first place in the document where the row's own
    // variable or one of its table fields occurs.
    LocateDocByRow(ARow);
}

// Tries the row's code, then its table fields in order, and stops at the first that moves the
// preview. SyncDocToCurrRow relies on the result to know whether to try the next child.
bool TJsbChildSync::LocateDocByRow(TSFRowItem* ARow)
{
    const QString code = FData.GetRowCode(ARow);
    if (!code.isEmpty() && FPreview.LocateByFirstVar(code))
        return true;
    for (const QString& field : TableVarFields(ARow))
        if (FPreview.LocateByFirstVar(field))
            return true;
    return false;
}

// Uses the same names as LocateDocByRow but only asks about the shown page and never moves it, so
// it can be called for each row while the pane decides which codes to show in bold.
bool TJsbChildSync::RowExistsOnCurrPage(TSFRowItem* ARow)
{
    const QString code = FData.GetRowCode(ARow);
    if (!code.isEmpty() && FPreview.ExistsVarOnCurrPage(code))
        return true;
    for (const QString& field : TableVarFields(ARow))
        if (FPreview.ExistsVarOnCurrPage(field))
            return true;
    return false;
}

void TJsbChildSync::LocateDataByPage()
{
    // Cleared before anything else, so a request is used up even when typing prevents the move; it
    // is not retried at the next idle.
    FNeedLocateData = false;
    // Keys the user is typing into an item stay with it: no follow moves away from it.
    if (FPane.EditorHoldsTyping()) {
        FPane.InvaliteData();
        return;
    }
    const QString code = FPane.CurrCode();
    // The selection stays when its code is on the shown page. Otherwise the pane goes to the first
    // variable found, or stays put if there is none.
    if (code.isEmpty() || !FPreview.ExistsVarOnCurrPage(code)) {
        const QString first = FPreview.FindFirstVarName();
        if (!first.isEmpty()) {
            // Selecting a row can raise the pane's row event; the flag keeps DataRowChanged from
            // moving the preview in return.
            TFlagScope guard(FPageNoChanging);
            FPane.LocateCode(first);
        }
    }
    FPane.InvaliteData();
}

bool TJsbChildSync::DoIdle()
{
    // Several page changes before the idle step leave one flag set, so the pane is moved once, for
    // the page shown by then.
    if (FNeedLocateData)
        LocateDataByPage();
    return false;
}

// Requests the follow without the row editing and refresh tests of PreviewDocPageChanged, since
// the user gave the command. Typed text is still protected, because LocateDataByPage checks for
// it.
void TJsbChildSync::FollowSwitchRule()
{
    if (FPane.AutoSyncByDoc())
        FNeedLocateData = true;
}

bool TJsbChildSync::PageDown()
{
    const int pageNo = FPreview.DocPageNo();
    // Pages count from 1: on page 5 of 5 this answers false, and so does an empty document with a
    // count of 0.
    if (pageNo >= FPreview.DocPageCount())
        return false;
    FPreview.SetDocPageNo(pageNo + 1);
    FollowSwitchRule();
    return true;
}

bool TJsbChildSync::PageUp()
{
    const int pageNo = FPreview.DocPageNo();
    // Page 2 is the lowest that can go back; page 1, or 0 for no page, answers false.
    if (pageNo < 2)
        return false;
    FPreview.SetDocPageNo(pageNo - 1);
    FollowSwitchRule();
    return true;
}

bool TJsbChildSync::SearchDocNext(const QString& AText)
{
    if (!FPreview.SearchNext(AText))
        return false;
    // Searching for a page number moves to that page without moving the data pane.
    if (AText != QString::number(FPreview.DocPageNo()))
        FollowSwitchRule();
    return true;
}

bool TJsbChildSync::SearchDocPrev(const QString& AText)
{
    return FPreview.SearchPrev(AText);
}

void TJsbChildSync::AfterUndoRedo()
{
    // Only the selected row is sent again. With no selection nothing is sent, but the page event
    // still fires.
    PushCurrRowValues();
    fire(OnDocPageChanged);
}

void TJsbChildSync::PushRowValues(const QList<TSFRowItem*>& ARows)
{
    bool anyTable = false;
    for (TSFRowItem* row : ARows) {
        if (!row)
            continue;
        const QString code = FData.GetRowCode(row);
        // A disabled row is sent as the blank of its kind: 0 for an integer, 0.0 for a float,
        // empty text for the others.
        const bool disabled = FData.IsDisnabled(row);
        const TSClass* cls = row->ClassDef();
        // The integer and float classes are tested before the general item test so that their
        // values keep their type; the item branch turns the value into text.
        if (cls == FData.sd_IntProp)
            FPreview.UpdatePropValue(code, disabled ? TSVariant(int64_t(0)) : FData.GetRowValue(row));
        else if (cls == FData.sd_FloatProp)
            FPreview.UpdatePropValue(code, disabled ? TSVariant(0.0) : FData.GetRowValue(row));
        else if (FData.IsItemRow(row))
            FPreview.UpdatePropValue(code, disabled ? QString() : FData.GetRowValue(row).ToString());
        else if (FData.IsTableRow(row)) {
            // Set before the disabled test below, so a disabled table also leads to a refresh of
            // the report.
            anyTable = true;
            FPreview.UpdatePropValue(
                code, disabled ? QString() : row->GetPropAsString(FData.sd_DataTable_ValueStr));
            if (disabled)
                continue;
            TSFRowItem* values = FFile.FindTableValueRow(row);
            // Column fields take their values from the first value row. A table without value rows
            // sends Null for each field, which replaces what was sent earlier.
            TSFRowItem* first = values && values->Count() > 0 ? values->GetChildren(0) : nullptr;
            for (const QString& field : TableVarFields(row))
                FPreview.UpdatePropValue(field,
                    first ? FindTableCellValue(&FData, &FValueFile, row, field, first) : TSVariant::Null());
        }
    }
    // Decided once for the whole batch: one table among ten rows means a single report refresh,
    // while a batch without tables only invalidates the preview.
    if (anyTable)
        FPreview.StartRefreshReport(true);
    else
        FPreview.InvalidatePreivew();
}

void TJsbChildSync::PushCurrRowValues()
{
    if (TSFRowItem* row = FPane.SelectedRow())
        PushRowValues({row});
}

void TJsbChildSync::InitAfterLoad()
{
    platform::gui::THourglass hourglass;
    TSFRowItem* root = FValueFile.Root();
    const QString code = root ? root->GetPropAsString(FValueFile.sd_Root_RecentCode) : QString();
    const QString path = root ? root->GetPropAsString(FValueFile.sd_Root_RecentPath) : QString();
    // The recorded path is tried first, and the code alone is the fallback when the path finds no
    // row or the pane cannot select it. Without a root both strings are empty.
    TSFRowItem* row = FData.FindByPath(path, code);
    if (!row || !FPane.InnerLocateRow(row))
        FPane.LocateCode(code);
    FPane.SetCurrentColumn(3);
    if (!code.isEmpty())
        FPreview.StartHintVarOnCurrPage(code);
    // A page event of the first preparation, before the item was re-selected, must not move the
    // pane away from it.
    FNeedLocateData = false;
}

void TJsbChildSync::SaveRecentCode()
{
    TSFRowItem* root = FValueFile.Root();
    if (!root)
        return;
    TSFRowItem* row = FPane.SelectedRow();
    // Without a selection both strings are written empty, replacing the earlier place. Code and
    // path are stored together because InitAfterLoad looks the row up by both.
    const QString code = row ? FData.GetRowCode(row) : QString();
    const QString path = row ? FData.FindPath(row) : QString();
    TSFRowItemHelper::SetStrValue(root, FValueFile.sd_Root_RecentCode, code, false);
    TSFRowItemHelper::SetStrValue(root, FValueFile.sd_Root_RecentPath, path, false);
}

QString TJsbChildSync::FindCurrHintMsg()
{
    TSFRowItem* row = FPane.SelectedRow();
    if (!row || !(FData.IsItemRow(row) || FData.IsTableRow(row)))
        return {};
    const QString error = FData.GetRowError(row);
    if (error.isEmpty())
        return {};
    // Code A1, name Width and error "too big" give "A1|Width: too big". The three texts go in with
    // one arg call, so a %1 or %2 inside a name or error is left as it is.
    return QStringLiteral("%1|%2: %3").arg(FData.GetRowCode(row), FData.GetRowName(row), error);
}
