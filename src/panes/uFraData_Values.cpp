// The data-items pane's item dialogs and value commands: long texts and delimited lists, the
// multi-select list, attached files, the table dialog, clearing and cell expressions. Each
// confirmed change is one named undo step followed by the dependents and the change event.
#include "uFraData.h"

#include "uCommaText.h"
#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFraCheckList.h"
#include "uFraConfirmMemo.h"
#include "uFraTableData.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"
#include "uHourglass.h"
#include "uPaneHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>

#include <algorithm>

namespace panes {

namespace {

// The field is looked up by name because each row class has its own field object; a class without
// it counts as having no value.
QString SrcValueOf(TSFRowItem* ARow)
{
    TSRowField* field = ARow->SFClassDef()->GetFieldByName(QStringLiteral("SrcValue"));
    return field ? ARow->GetPropAsString(field) : QString();
}

// The name part of a shown list entry "name=value".
QString EntryName(const QString& AEntry)
{
    // The first equals sign divides the entry: "a=b=c" has the name "a", and an entry without the
    // sign is its own name.
    const qsizetype at = AEntry.indexOf(u'=');
    return at < 0 ? AEntry : AEntry.left(at);
}

} // namespace

// ---- double-click and the ellipsis button

void TFraData::DblClickRow(TSFRowItem* ARow, const QString& AFieldName)
{
    if (!FData)
        return;
    // Table rows are settled here whichever column was hit; only the value column opens the
    // dialog.
    if (FData->IsTableRow(ARow)) {
        if (AFieldName == u"Value")
            ShowAsTable(ARow);
        return;
    }
    const TSFClass* cls = ARow->SFClassDef();
    if ((cls != FData->sd_StrProp && cls != FData->sd_BlobProp)
        || (AFieldName != u"Value" && AFieldName != u"SrcValue"))
        return;
    QString delimiter;
    // The attachment test comes first, so such an item never opens as text. A plain string without
    // a delimiter matches neither branch and nothing opens.
    if (FData->SupportAsFile(ARow))
        SelectAttachedFile(ARow);
    else if ((FData->FindInputDelimiter(ARow, delimiter) && !delimiter.isEmpty())
        || cls == FData->sd_BlobProp)
        ShowAsMemo(ARow);
}

void TFraData::EditButtonClick(TSFRowItem* ARow, const QString& AFieldName)
{
    if (!FData)
        return;
    if (FData->IsTableRow(ARow)) {
        if (AFieldName == u"Value" && ShowAsTable(ARow))
            grdData->HideInplaceEditor();
        return;
    }
    // For items the button works in the source value column only, whereas a double-click is
    // accepted in the value column too.
    if (AFieldName != u"SrcValue")
        return;
    const TSFClass* cls = ARow->SFClassDef();
    if (cls == FData->sd_StrProp) {
        // A file item picks a file, an item with a value list gets the check list, and what is
        // left opens as text. So a plain string opens the memo from here, although a double-click
        // on it does nothing.
        if (ARow->GetPropAsBoolean(FData->sd_StrProp_AsFile))
            SelectAttachedFile(ARow);
        else if (FData->SupportValueList(ARow))
            ShowAsValueList(ARow);
        else
            ShowAsMemo(ARow);
    } else if (cls == FData->sd_BlobProp)
        ShowAsMemo(ARow);
}

// ---- long texts and delimited lists

void TFraData::ShowAsMemo(TSFRowItem* ARow)
{
    const QString code = FData->GetRowCode(ARow);
    const QString title = QStringLiteral("%1 %2").arg(code, FData->GetRowName(ARow));
    QString text = SrcValueOf(ARow);
    QString delimiterText;
    // A delimiter that is found but empty does not make a list; the text is then edited as a
    // whole.
    const bool asList = FData->FindInputDelimiter(ARow, delimiterText) && !delimiterText.isEmpty();
    // Only the first character of the delimiter text is used. The null character otherwise is a
    // placeholder, as each use below depends on asList.
    const QChar delimiter = asList ? delimiterText.at(0) : QChar();
    // Strict on both ways: an unchanged list gives back the very text it was made of.
    QStringList items = asList ? DelimitedItems(text, delimiter, true) : QStringList();
    // Read-only items are shown and left before any step is opened, so viewing does not touch the
    // undo history.
    if (FData->IsReadOnly(ARow)) {
        if (asList)
            TFraConfirmMemo::ExecuteReadOnly(title, items, true);
        else
            TFraConfirmMemo::ExecuteReadOnly(title, text, true);
        return;
    }
    auto check = [&](const QString& AText, QString& AErrMsg) {
        // The lines are joined back into the stored form before the check, so the item's rules
        // judge the text that would be saved and not its one-item-per-line display.
        const QString value = asList ? DelimitedText(AText.split(u'\n'), delimiter, true) : AText;
        AErrMsg = FData->FindAsStrErrMsg(ARow, value);
    };
    if (asList) {
        // Cancelling returns before StartStep, so it leaves neither a change nor an undo step.
        if (!TFraConfirmMemo::Execute(title, items, true, check))
            return;
        text = DelimitedText(items, delimiter, true);
    } else if (!TFraConfirmMemo::Execute(title, text, true, check))
        return;
    StartStep(QStringLiteral("编辑数据项值"));
    // Blob items are written to the blob rows and the others to the string rows, both found by
    // code. GetPropRow is called after StartStep, so that whatever it has to change in the value
    // file falls into the same step.
    if (ARow->SFClassDef() == FData->sd_BlobProp)
        FValueFile->sd.SaveBlobString(
            text, FValueFile->GetPropRow(FValueFile->sd_BlobProp_Code, code), FValueFile->sd_BlobProp_Value);
    else
        FValueFile->PostValue(FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, code), text);
    // The editor is hidden before the row is refreshed, so it does not stay open over the new
    // value with the old text in it.
    grdData->HideInplaceEditor();
    UpdateRowValue(code);
    InvaliteData();
}

// ---- multi-select value lists

void TFraData::ShowAsValueList(TSFRowItem* ARow)
{
    const TCodeValueFinder finder = FData->OwnFinder();
    // The two calls differ in the last argument: false asks for the entries as stored, true as
    // shown to the user.
    const QString stored = FData->FindValueListText(ARow, finder, false);
    const QString shown = FData->FindValueListText(ARow, finder, true);
    const QString current = ARow->GetPropAsString(FData->sd_StrProp_Value);
    const QString title = QStringLiteral("选择") + FData->GetRowName(ARow);
    QString value = current;
    // Equal texts mean there are no separate display names, so the check list can work on the
    // value directly.
    if (stored == shown) {
        if (!ui::TFraCheckList::Execute(title, stored, value, true))
            return;
    } else {
        // Shown entries are "name=value": an entry is checked when its name is one of the value's
        // items, and only the names are stored.
        const QStringList currentItems = CommaItems(current);
        const QStringList entries = CommaItems(shown);
        QStringList checked;
        // With the value "a,c" and the entries "a=X", "b=Y" and "c=Z", the first and third start
        // checked, and confirming them unchanged stores the names a and c. An item of the value
        // that matches no entry is not carried over.
        for (const QString& entry : entries)
            if (currentItems.contains(EntryName(entry)))
                checked << entry;
        if (!ui::TFraCheckList::Execute(title, entries, checked, true))
            return;
        QStringList names;
        for (const QString& entry : checked)
            names << EntryName(entry);
        value = CommaText(names);
    }
    const QString code = FData->GetRowCode(ARow);
    StartStep(QStringLiteral("编辑数据项值"));
    FValueFile->PostValue(FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, code), value);
    grdData->HideInplaceEditor();
    UpdateRowValue(code);
    InvaliteData();
}

// ---- attached files

void TFraData::SelectAttachedFile(TSFRowItem* ARow)
{
    const QString code = FData->GetRowCode(ARow);
    // FindPropRow is used here and GetPropRow only after the step opens, because the dialogs in
    // between can still be cancelled. Without a value row the names and the folder stay empty.
    TSFRowItem* valueRow = FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, code);
    QString fileName;
    QString folder;
    QString oldName;
    if (valueRow) {
        oldName = FValueFile->GetValue(valueRow);
        fileName = oldName;
        // The name row holds the full path chosen last time, so the file dialog can start in that
        // folder.
        if (TSFRowItem* nameRow = FValueFile->FindAsFileNameRow(valueRow)) {
            const QString previous = FValueFile->GetValue(nameRow);
            if (!previous.isEmpty())
                folder = QFileInfo(previous).absolutePath();
        }
    }
    if (!ui::Dialog::OpenFile(QStringLiteral("选择") + FData->GetRowName(ARow),
            QStringLiteral("所有文件|*.*"), fileName, {}, folder))
        return;
    QString displayName = QFileInfo(fileName).fileName();
    // The question comes only when the attachment already had a different name. Both names are
    // offered, with the new file's name preset.
    if (!oldName.isEmpty() && oldName != displayName) {
        const QStringList names {oldName, displayName};
        if (!ui::TFraConfirmStr::Execute(
                QStringLiteral("附件名称"), QStringLiteral("附件名称"), displayName, false, &names))
            return;
    }
    // Read whole before the step opens: a file that cannot be read changes nothing.
    QByteArray content;
    if (!ReadChosenFile(fileName, content))
        return;
    StartStep(QStringLiteral("编辑数据项值"));
    valueRow = FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, code);
    // An attachment is three values written in one step: the display name in the item's own row,
    // the bytes in the data row and the chosen path in the name row.
    FValueFile->PostValue(valueRow, displayName);
    // The buffer reads from content without owning it, so content must live until SaveBlob is
    // done, and the buffer has to be open for reading before that call.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    FValueFile->sd.SaveBlob(buffer, FValueFile->GetAsFileDataRow(valueRow), FValueFile->sd_BlobProp_Value);
    FValueFile->PostValue(FValueFile->GetAsFileNameRow(valueRow), fileName);
    grdData->HideInplaceEditor();
    UpdateRowValue(code);
    InvaliteData();
}

void TFraData::FileSaveAs()
{
    TSFRowItem* row = SelectedRow();
    if (!FData || !IsAttachment(row))
        return;
    // Only Find calls are used, with null passed along for whatever is missing, since saving a
    // copy should not add rows to the document.
    TSFRowItem* valueRow = FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, FData->GetRowCode(row));
    TSFRowItem* nameRow = valueRow ? FValueFile->FindAsFileNameRow(valueRow) : nullptr;
    TSFRowItem* dataRow = valueRow ? FValueFile->FindAsFileDataRow(valueRow) : nullptr;
    const QString stored = nameRow ? FValueFile->GetValue(nameRow) : QString();
    // An empty stored name means there is no attachment to save; UpdateActions greys the command
    // out by the same test.
    if (stored.isEmpty())
        return;
    QString target = stored;
    if (!ui::Dialog::SaveFile(
            QStringLiteral("附件[%1] 另存为").arg(stored), QStringLiteral("所有文件|*.*"), target))
        return;
    // A missing data row or blob becomes empty content, which is still handed to SaveAttachmentAs.
    const QByteArray content = dataRow
        ? FValueFile->sd.BlobContent(dataRow, FValueFile->sd_BlobProp_Value).value_or(QByteArray())
        : QByteArray();
    SaveAttachmentAs(target, content);
}

// ---- the table dialog

bool TFraData::ShowAsTable(TSFRowItem* ATableRow)
{
    // The frame has no parent and is owned here. The dialogs get only a raw pointer, so it must
    // outlive them.
    auto frame = std::make_unique<TFraTableData>(nullptr, FSys, QString());
    {
        // The block ends the hourglass before the dialog opens.
        platform::gui::THourglass hourglass;
        frame->LoadData(FFileHandler.get(), ATableRow);
    }
    const QString title = FData->GetRowName(ATableRow);
    if (FData->IsReadOnly(ATableRow)) {
        // No confirm callback is passed, and the method returns false, which tells EditButtonClick
        // that nothing was changed.
        ui::TFrmConfirm::Execute<TFraTableData>(title, frame.get(), {}, {}, nullptr, {}, true, true);
        return false;
    }
    // One list serves all attempts to confirm. A retry after a failed write-back can report a code
    // again, which is why the list is sorted and freed of duplicates below.
    QStringList changed;
    const bool ok = ui::TFrmConfirm::Execute<TFraTableData>(
        title, frame.get(), [](TFraTableData* table, bool&, QString& hint) { hint = table->FindCurrHint(); },
        [&changed](TFraTableData* table, QString& message) {
            // A failing write-back keeps the dialog and tells why; what was written stays in the step.
            try {
                table->ConfirmTempData(&changed);
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            }
        },
        nullptr, {}, true, true);
    if (!ok)
        return false;
    changed.sort();
    changed.removeDuplicates();
    grdData->HideInplaceEditor();
    {
        platform::gui::THourglass hourglass;
        TFlagScope editing(FRowEditing);
        // Dependents are updated only when codes were reported, but the row count event and
        // InvaliteData follow each confirmed dialog. All of it runs with FRowEditing set.
        if (!changed.isEmpty())
            UpdateRelatedCodes(changed);
        if (OnTableRowCountChanged)
            OnTableRowCountChanged(this, ATableRow);
        InvaliteData();
    }
    return true;
}

void TFraData::ShowSelectedTable()
{
    if (TSFRowItem* row = SelectedRow(); row && FData && FData->IsTableRow(row))
        ShowAsTable(row);
}

void TFraData::UpdateRelatedCodes(QStringList& ACodes)
{
    // ACodes is changed for the caller: the dependents join it without duplicates. If "a" goes in
    // and the update reports "b" and "a", it ends as "a", "b", and DoRowValueChanged gets the
    // whole list in one call.
    for (const QString& code : FFileHandler->UpdateRelatedCells(ACodes))
        if (!ACodes.contains(code))
            ACodes.append(code);
    DoRowValueChanged(ACodes);
}

// ---- clearing values

std::vector<TSFRowItem*> TFraData::FindSelectedRowsWithValue(bool ASkipReadOnly)
{
    std::vector<TSFRowItem*> rows;
    if (!FData)
        return rows;
    for (TSBaseRowItem* base : grid::TSGridUtils::GetSelectedRows(grdData)) {
        // Selected rows of another row class give null here and are skipped.
        auto* row = dynamic_cast<TSFRowItem*>(base);
        if (!row || (ASkipReadOnly && FData->IsReadOnly(row)))
            continue;
        // An item counts when its source value is not empty, a table when it has at least one
        // record. Rows that are neither, such as chapters, are left out.
        if (FData->IsItemRow(row)
                ? !SrcValueOf(row).isEmpty()
                : FData->IsTableRow(row) && row->GetPropAsInteger(FData->sd_DataTable_Count) > 0)
            rows.push_back(row);
    }
    return rows;
}

void TFraData::ClearValue()
{
    const std::vector<TSFRowItem*> rows = FindSelectedRowsWithValue(true);
    // While a cell is being edited nothing is cleared, so the command does not act under the open
    // editor.
    if (rows.empty() || grdData->EditorMode())
        return;
    // This counts the whole selection, not just the rows with a value: three selected rows of
    // which one is filled still ask. A single item is cleared without a question, a single table
    // is not.
    const bool several = grdData->SelectList()->Count() > 1;
    if ((several || FData->IsTableRow(rows.front()))
        && ui::Dialog::Show(QStringLiteral("确定清除所选代码域的内容？"), QStringLiteral("清除域内容"),
               ui::MB_OKCANCEL | ui::MB_ICONQUESTION)
            != ui::mrOk)
        return;
    platform::gui::THourglass hourglass;
    StartStep(QStringLiteral("清除代码域内容"));
    TDmlValue& vf = *FValueFile;
    QStringList codes;
    for (TSFRowItem* row : rows) {
        const QString code = FData->GetRowCode(row);
        const TSFClass* cls = row->SFClassDef();
        if (FData->IsTableRow(row)) {
            // All records go first. A table with a default or least row count then gets
            // GetTableRow called for its effect alone, as the result is dropped.
            vf.DeleteTableRecords(code);
            if (FData->FindDefaultOrLeastRowCount(row) > 0)
                vf.GetTableRow(code);
        } else if (cls == FData->sd_StrProp)
            vf.DeletePropRow(vf.sd_StrProp_Code, code);
        else if (cls == FData->sd_BlobProp)
            vf.DeletePropRow(vf.sd_BlobProp_Code, code);
        else if (cls == FData->sd_IntProp)
            vf.DeletePropRow(vf.sd_IntProp_Code, code);
        else
            vf.DeletePropRow(vf.sd_FloatProp_Code, code);
        // Codes are gathered so that the dependents are worked out once, after all the values are
        // gone, and not from a half-cleared state after each row.
        codes << code;
    }
    codes.sort();
    codes.removeDuplicates();
    if (!codes.isEmpty()) {
        TFlagScope editing(FRowEditing);
        UpdateRelatedCodes(codes);
    }
    InvaliteData();
}

// ---- cell expressions

void TFraData::SetExpr()
{
    TSFRowItem* row = SelectedRow();
    if (!row || !FData || !FData->IsItemRow(row))
        return;
    const QString code = FData->GetRowCode(row);
    TSFRowItem* valueRow = FFileHandler->FindValueRow(row);
    // An item without a value row has no expression yet, so the dialog starts from its present
    // value.
    QString expr = valueRow ? FValueFile->GetRowExpr(valueRow) : FData->GetCodeValueStr(code);
    if (FData->IsReadOnly(row)) {
        TFraConfirmMemo::ExecuteReadOnly(QStringLiteral("设置表达式"), expr, true);
        return;
    }
    // The cacher holds the values set in the dialog apart from the document until SubmitCache, so
    // cancelling below discards them.
    ICodeValuesCacherPtr cacher = FFileHandler->CreateValuesCacher();
    QString value = FData->GetCodeValueStr(code);
    if (!TFraConfirmMemo::ExecuteWidthParams(this, FData->GetRowName(row), true, {}, QStringLiteral("[,]"),
            FFileHandler->StrExprParser(), cacher.get(), value, expr))
        return;
    StartStep(QStringLiteral("设置表达式"));
    QStringList codes {code};
    if (cacher->HasCachedValue()) {
        // The values the dialog set change their items too: they join the dependents' update.
        QHash<QString, QString> before;
        // The old values must be read before SubmitCache, or there would be nothing left to
        // compare with.
        for (int i = 0; i < cacher->GetVarCount(); ++i) {
            const QString name = cacher->GetVarName(i);
            before.insert(name, FData->GetCodeValueStr(name));
        }
        cacher->SubmitCache();
        // Only real changes join the list: a variable going from 5 to 7 is added, one submitted
        // again as 5 is not.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (FData->GetCodeValueStr(it.key()) != it.value() && !codes.contains(it.key()))
                codes << it.key();
    }
    // The expression is written after the submitted values and before the dependents' update, so
    // that update works with both.
    FFileHandler->UpdatePropRowExpr(row, expr);
    {
        platform::gui::THourglass hourglass;
        TFlagScope editing(FRowEditing);
        UpdateRelatedCodes(codes);
    }
    InvaliteData();
}

// ---- actions and the popup menu

void TFraData::UpdateActions()
{
    TSFRowItem* row = SelectedRow();
    // Without a selected row or a document each of these flags is false, which hides the table
    // commands.
    const bool table = row && FData && FData->IsTableRow(row);
    const bool readOnly = row && FData && FData->IsReadOnly(row);
    // A table shows exactly one of the two commands: view when it is read-only, edit when it is
    // not.
    actViewTable->setVisible(table && readOnly);
    actEditTable->setVisible(table && !readOnly);
    miSplEdit->setVisible(table);
    const bool attachment = FData && IsAttachment(row);
    actFileSavAs->setVisible(attachment);
    // Set only when the name row holds a path, the same condition FileSaveAs needs to do anything.
    bool hasFile = false;
    if (attachment)
        if (TSFRowItem* valueRow
            = FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, FData->GetRowCode(row)))
            if (TSFRowItem* nameRow = FValueFile->FindAsFileNameRow(valueRow))
                hasFile = !FValueFile->GetValue(nameRow).isEmpty();
    actFileSavAs->setEnabled(hasFile);
    // This applies the tests of ClearValue itself, read-only rows left out, so the command is on
    // only when it would find something to clear.
    actClearValue->setEnabled(FData && !grdData->EditorMode() && !FindSelectedRowsWithValue(true).empty());
    const bool item = row && FData && FData->IsItemRow(row);
    actSetExpr->setVisible(row && !table);
    bool hasExpr = false;
    if (item)
        if (TSFRowItem* valueRow = FFileHandler->FindValueRow(row))
            hasExpr = !FValueFile->GetRowExpr(valueRow).isEmpty();
    // A read-only item keeps the command only if it has an expression, because SetExpr can then do
    // no more than show it.
    actSetExpr->setEnabled(item && (!readOnly || hasExpr));
}

void TFraData::pm1Popup()
{
    // The states are worked out each time the menu opens, so changes made since by undo or a new
    // selection are reflected. The page menu is filled last, from the row selected at that moment.
    UpdateActions();
    UpdateNavActions();
    FillToPageMenu();
}

} // namespace panes
