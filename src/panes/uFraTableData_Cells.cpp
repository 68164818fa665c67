// Editing one cell of the table-rows editor: which cells open, their edit styles and drop-downs,
// the type rules of typed text, cell expressions with their row variables, attached files and
// multi-select value lists. Every change lands in the working copy only.
#include "uFraTableData.h"

#include "uColor.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFraCheckList.h"
#include "uFraConfirmMemo.h"
#include "uIntf_KeyValues.h"
#include "uNumberText.h"
#include "uPaneHelpers.h"
#include "uPopupMonthCalendar.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>

namespace panes {

namespace {

// Drives the editing of single cells in the working copy. The grid's events come in through the
// handlers bound in BindCellEvents, which resolve the grid row with CellRow and hand typed text,
// chosen files and ticked lists to the methods below. A typed text takes one of two roads: a plain
// cell goes through the type rules of its column, while a cell with an expression changes the
// expression or the one variable it uses and is computed again. Column properties are asked of the
// document through FData and FTableRow, whereas cell contents are read and written through
// FTempData. Variables that are not row fields wait in FCodeValueDict.
TSFRowItem* CellRow(IBasicRow* row)
{
    return row ? dynamic_cast<TSFRowItem*>(row->GetObject()) : nullptr;
}

// Surrounding blanks are ignored, so " 42 " passes, and the number has to fit a signed 64-bit
// integer. A caller that stores the text must trim it itself, as SetPlainCellText does.
bool ParsesAsInteger(const QString& text)
{
    qint64 value = 0;
    return platform::TryTextToInt64(text.trimmed(), value);
}

} // namespace

// The type comes from the document's table row, not from the working copy. A column without a
// known type is reported as cdtString, so a caller that must tell it from a real text column has
// to pass AKnown.
TCodeDataType TFraTableData::ColumnDataType(const QString& AFieldName, bool* AKnown)
{
    TCodeDataType type = cdtString;
    const bool known = FData->FindDataType(FTableRow, AFieldName, type);
    if (AKnown)
        *AKnown = known;
    // The fallback is applied again here, so whatever a failed lookup may have left in the local
    // variable does not reach the caller.
    return known ? type : cdtString;
}

// Each handler first turns the grid's row object into a working-copy row and treats a null row and
// the code row as not editable. Column decisions are made afresh on every event, so a handler
// holds no state of its own between two cells.
void TFraTableData::BindCellEvents()
{
    grdData->OnFieldCanEdit = [this](ISRowField*, IBasicRow* obj, bool& allowEdit) {
        // Opening is allowed even for locked cells; the lock is the grid's read-only switch. That
        // switch belongs to the grid as a whole, so it has to be set again for each cell asked
        // about, or the state of the previous cell would carry over.
        allowEdit = true;
        TSFRowItem* row = CellRow(obj);
        grdData->SetReadOnly(!row || row == FCodeRow || FData->IsReadOnly(FTableRow));
    };
    grdData->OnGetFieldEditStyle = [this](ISRowField* field, IBasicRow* obj, grid::TSSEditStyle& style) {
        TSFRowItem* row = CellRow(obj);
        if (!row || row == FCodeRow || !field)
            return;
        const QString name = field->GetFieldName();
        bool known = false;
        const TCodeDataType type = ColumnDataType(name, &known);
        // An unknown column keeps the style the grid passed in.
        if (!known)
            return;
        // The order decides for columns with several properties. A value list wins over an
        // attached file, and a file wins over dates, history and master-table columns. A
        // multi-select list gets the button style because its choice is made in a separate dialog,
        // while a single choice drops down in place.
        bool multi = false;
        if (FData->SupportValueList(FTableRow, name, multi))
            style = multi ? grid::TSSEditStyle::esEllipsis : grid::TSSEditStyle::esPickList;
        else if (FData->SupportAsFile(FTableRow, name))
            style = grid::TSSEditStyle::esEllipsis;
        else if (type == cdtDate || type == cdtDateTime || FData->IsNeedHistory(FTableRow, name)
            || FData->HasMasterTableFieldName(FTableRow, name))
            style = grid::TSSEditStyle::esPickList;
        else
            style = grid::TSSEditStyle::esSimple;
    };
    grdData->OnGetFieldPickList
        = [this](ISRowField* field, IBasicRow* obj, QWidget*& pickList, int&, QString& simpleText) {
              TSFRowItem* row = CellRow(obj);
              if (!row || row == FCodeRow || !field)
                  return;
              const QString name = field->GetFieldName();
              bool known = false;
              const TCodeDataType type = ColumnDataType(name, &known);
              // Dates are tested first here, so a date column that opens a drop-down gets the
              // calendar even when it also has a value list or a history. The other columns fill
              // simpleText and leave the widget alone.
              if (known && (type == cdtDate || type == cdtDateTime)) {
                  PrepareDatePicker(row, name, pickList);
                  return;
              }
              if (FData->IsNeedHistory(FTableRow, name) || FData->SupportValueList(FTableRow, name)
                  || FData->HasMasterTableFieldName(FTableRow, name)) {
                  const QString caption = FData->FindColCaption(FTableRow, name);
                  // The callback gives the list the other fields of the selected row, so the
                  // choices offered can depend on what that row already holds.
                  simpleText = FFileHandler->FindValueListText(FTableRow, caption, name,
                      [this](const QString& code) { return FindSelectedFieldValue(code); });
              }
          };
    grdData->OnGetFieldEditText = [this](ISRowField* field, IBasicRow* obj, const QString& value) -> QString {
        TSFRowItem* row = CellRow(obj);
        if (!row || row == FCodeRow || !field)
            return value;
        return CellEditText(row, field->GetFieldName());
    };
    grdData->OnSetFieldEditText = [this](ISRowField* field, IBasicRow* obj, QString& value) {
        TSFRowItem* row = CellRow(obj);
        if (row && row != FCodeRow && field) {
            // Errors are caught and reported inside the handler, so a standard exception from the
            // edit road does not travel out through the grid's own event code.
            try {
                SetCellEditText(row, field->GetFieldName(), value);
            } catch (const std::exception& e) {
                platform::reportError(QString::fromUtf8(e.what()));
            }
        }
        return false; // the cell edit road wrote what was to be written
    };
    grdData->OnFieldDblClick = [this](ISRowField* field, IBasicRow* obj) {
        TSFRowItem* row = CellRow(obj);
        if (row && row != FCodeRow && field && FData->SupportAsFile(FTableRow, field->GetFieldName()))
            SelectCellFile(row, field->GetFieldName());
    };
    grdData->OnFieldEditButtonClick = [this](ISRowField* field, IBasicRow* obj) {
        TSFRowItem* row = CellRow(obj);
        if (!row || row == FCodeRow || !field)
            return;
        const QString name = field->GetFieldName();
        bool known = false;
        ColumnDataType(name, &known);
        if (!known)
            return;
        // Uses the same precedence as the edit style. A single-select list does not count here,
        // because its column drops down without a button, so control goes on to the file test.
        bool multi = false;
        if (FData->SupportValueList(FTableRow, name, multi) && multi)
            ShowAsValueList(row, name);
        else if (FData->SupportAsFile(FTableRow, name))
            SelectCellFile(row, name);
    };
}

void TFraTableData::PrepareDatePicker(TSFRowItem* ARow, const QString& AFieldName, QWidget*& APickList)
{
    // One calendar is created on first use and shared by all date cells. It must therefore be
    // preset from the cell's text, and told whether the column carries a time, each time before it
    // is handed out.
    if (!FDatePicker)
        FDatePicker = new ui::TPopupMonthCalendar(grdData);
    const QString text = FTempData->FieldText(ARow, AFieldName);
    PresetDatePicker(*FDatePicker, text, ColumnDataType(AFieldName) == cdtDateTime);
    APickList = FDatePicker;
}

// ---- the text of the in-place editor

QString TFraTableData::CellEditText(TSFRowItem* ARow, const QString& AFieldName)
{
    // Without an expression the editor starts from the cell text. With one, it starts from the
    // thing SetCellEditText would change, so the two methods must choose their target by the same
    // tests. For an expression using only the variable qty, the user edits the value of qty and
    // not the computed result.
    const QString expr = FTempData->FindCellExpr(ARow, AFieldName);
    if (expr.isEmpty())
        return FTempData->FieldText(ARow, AFieldName);
    const QStringList vars = FTempData->FindCellExprVars(ARow, AFieldName);
    // With no variable or with several there is no single value to edit, so the expression itself
    // is shown.
    if (vars.size() != 1 || vars.first().isEmpty())
        return expr;
    const QString var = vars.first();
    // A row field wins over a document item of the same name.
    if (ARow->ClassDef()->GetFieldByName(var))
        return FTempData->FieldText(ARow, var);
    ICodeValuesCacherPtr saver = FFileHandler->ValueSaver();
    if (saver && saver->IsReadOnly(var))
        return expr;
    // A pending value is preferred to the document's, because the document does not yet know what
    // was typed earlier in this editor.
    if (FCodeValueDict.contains(var))
        return FCodeValueDict.value(var);
    return FData->GetCodeValueStr(var);
}

// ---- the cell edit road

void TFraTableData::SetCellEditText(TSFRowItem* ARow, const QString& AFieldName, const QString& AText)
{
    // The step is opened before the first write, so the field, the fields computed from it and any
    // row numbers filled in along the way are undone together.
    StartStep(QStringLiteral("编辑数据"));
    const QString expr = FTempData->FindCellExpr(ARow, AFieldName);
    if (expr.isEmpty()) {
        TSRowField* field = ARow->ClassDef()->GetFieldByName(AFieldName);
        if (field)
            SetPlainCellText(ARow, field, AText);
        return;
    }
    const QStringList vars = FTempData->FindCellExprVars(ARow, AFieldName);
    // If the expression uses just the variable qty and the user types 5, then 5 is written to qty
    // and the unchanged expression is evaluated again. The cell thus keeps its expression instead
    // of having it replaced by the number.
    if (vars.size() == 1 && !vars.first().isEmpty()) {
        const QString var = vars.first();
        if (ARow->ClassDef()->GetFieldByName(var)) {
            FTempData->WriteField(ARow, var, AText);
            grdData->viewport()->update();
        } else {
            ICodeValuesCacherPtr saver = FFileHandler->ValueSaver();
            // The value goes only into the pending dictionary. The document receives it when the
            // whole editor is confirmed, so leaving without confirming does not touch it.
            if (!saver || !saver->IsReadOnly(var))
                FCodeValueDict.insert(var, AText);
        }
        WriteExprResult(ARow, AFieldName, expr);
        return;
    }
    // With several variables or none, the typed text becomes the new expression.
    WriteExprResult(ARow, AFieldName, AText);
}

// Evaluates the expression and puts its result into the cell. On an error the cell shows "?" and
// the dependent fields are not recomputed, so they keep their last values instead of being
// computed from a failed one.
void TFraTableData::WriteExprResult(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr)
{
    QString errMsg;
    const QString value = FTempData->UpdateExprAndVars(ARow, AFieldName, AExpr, false, &errMsg);
    if (!errMsg.isEmpty()) {
        FTempData->WriteField(ARow, AFieldName, QStringLiteral("?"));
        platform::reportError(errMsg);
        return;
    }
    FTempData->WriteField(ARow, AFieldName, value);
    FTempData->UpdateRelatedFields(ARow, AFieldName);
    grdData->viewport()->update();
}

// Integer and float cells take only numbers (floats rounded as the column asks); a date-time
// column takes an empty text or a valid date-time; a date column turns a date-time into its
// date and keeps anything else as typed.
void TFraTableData::SetPlainCellText(TSFRowItem* ARow, TSRowField* AField, const QString& AText)
{
    const QString name = AField->FieldName();
    QString text = AText;
    const TCodeDataType type = ColumnDataType(name);
    // Blob fields and empty text skip the type rules, so a cell of any type can be cleared. A text
    // that breaks the rule of an integer, float or date-time column returns before anything is
    // written, and the old cell text stays.
    if (AField->FieldType() != sftBlob && !text.isEmpty()) {
        if (type == cdtInteger) {
            if (!ParsesAsInteger(text))
                return;
            text = text.trimmed();
        } else if (type == cdtFloat) {
            double number = 0;
            if (!platform::TryTextToFloat(text.trimmed(), number))
                return;
            text = text.trimmed();
            FData->HandleAsFloat(
                FTableRow, name, text, [this](const QString& code) { return FindSelectedFieldValue(code); });
        } else if (type == cdtDateTime) {
            if (!IsIsoDateTime(text))
                return;
        } else if (type == cdtDate) {
            QDateTime dateTime;
            // A date column given "2024-03-05 08:30:00" stores only the date part, 2024-03-05.
            // Text that is already a date is not parsed a second time.
            if (!IsIsoDate(text) && TryParseIsoDateTime(text, dateTime))
                text = FormatIsoDate(dateTime.date());
        }
    }
    // Must be read before the write, since the row no longer counts as blank once it holds the new
    // text.
    const bool wasBlank = FTempData->IsBlankRow(ARow);
    FTempData->WriteField(ARow, name, text);
    if (!text.isEmpty() && FSys && FSys->KeyValues() && FData->IsNeedHistory(FTableRow, name))
        FSys->KeyValues()->PushValue(AField->Caption(), text);
    // The first value typed into a blank row also numbers it. The edited column is excepted, so a
    // number typed by hand into a row-number column is not overwritten.
    if (wasBlank)
        FillRowNumbers(ARow, name);
    // Clearing the cell also drops its attachment; otherwise an empty cell would still carry a
    // file.
    if (text.isEmpty())
        FTempData->RemoveFile(ARow, name);
    FTempData->SetAsManuValued(ARow, name);
    if (FTempData->UpdateRelatedFields(ARow, name) > 0)
        grdData->viewport()->update();
}

// ---- cell expressions

void TFraTableData::SetExpr()
{
    TSFRowItem* row = SelectedRow();
    const QString name = FieldNameAt(grdData->Col());
    if (!row || row == FCodeRow || name.isEmpty())
        return;
    // A cell without an expression offers its plain text as the starting point, so a fixed value
    // can be extended into an expression.
    QString expr = FTempData->FindCellExpr(row, name);
    if (expr.isEmpty())
        expr = FTempData->FieldText(row, name);
    // Values entered in the dialog collect in the cacher. When the dialog is cancelled they vanish
    // with it, and neither the row nor the pending dictionary has changed.
    auto cacher = std::make_shared<TTableRowCacher>(this,
        std::static_pointer_cast<IVarContainSaver>(FFileHandler->CreateValuesCacher()), &FCodeValueDict, row);
    QString value;
    if (!TFraConfirmMemo::ExecuteWidthParams(this, QStringLiteral("文本"), true, {}, QStringLiteral("[,]"),
            FFileHandler->StrExprParser(), cacher.get(), value, expr))
        return;
    // The order matters: the step opens only after confirmation, so cancelling leaves no undo
    // step. The variables are submitted next, inside that step, and the expression is evaluated
    // last so that it sees the new values.
    StartStep(QStringLiteral("设置表达式"));
    cacher->SubmitCache();
    WriteExprResult(row, name, expr);
}

// Only short-string and blob fields become row variables. The name of a field of any other type is
// passed on to the base saver, as if the row did not have it.
TTableRowCacher::TTableRowCacher(TFraTableData* AOwner, std::shared_ptr<IVarContainSaver> ABaseSaver,
    QHash<QString, QString>* ACodeValueDict, TSFRowItem* AValueRow)
    : FOwner(AOwner)
    , FRowHandler(AOwner, AValueRow)
    , FValueRow(AValueRow)
    , FCodeValueDict(ACodeValueDict)
    , FBaseSaver(std::move(ABaseSaver))
{
    const TSClass* cls = AValueRow->ClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        const TSRowField* field = cls->Fields(i);
        if (field->FieldType() == sftShortString || field->FieldType() == sftBlob)
            FFieldNames << field->FieldName();
    }
}

bool TTableRowCacher::IsRowField(const QString& AName) const
{
    return FFieldNames.contains(AName, Qt::CaseInsensitive);
}

// Looks in the pending values first, then in the row, then in the base saver. If qty is 3 in the
// row and SetVarValue has just set it to 5, this returns 5 while the cell still holds 3 until
// SubmitCache.
bool TTableRowCacher::FindVarValue(const QString& AName, TSVariant& AValue)
{
    if (FValueDict.contains(AName)) {
        AValue = TSVariant(FValueDict.value(AName));
        return true;
    }
    if (IsRowField(AName)) {
        AValue = TSVariant(FOwner->TempData()->FieldText(FValueRow, AName));
        return true;
    }
    return FBaseSaver && FBaseSaver->FindVarValue(AName, AValue);
}

int TTableRowCacher::GetVarCount()
{
    return int(FFieldNames.size()) + (FBaseSaver ? FBaseSaver->GetVarCount() : 0);
}

// Row fields take the first indexes and the base saver's variables follow, shifted by their count.
// With 4 row fields, index 5 is the base saver's variable 1. The index must be below GetVarCount,
// which is also what keeps a null base saver from being reached.
QString TTableRowCacher::GetVarName(int AIndex)
{
    if (AIndex < FFieldNames.size())
        return FFieldNames.at(AIndex);
    return FBaseSaver->GetVarName(AIndex - int(FFieldNames.size()));
}

QString TTableRowCacher::GetVarCaption(int AIndex)
{
    if (AIndex < FFieldNames.size())
        return FOwner->TempData()->TempDef()->GetFieldByName(FFieldNames.at(AIndex))->Caption();
    return FBaseSaver->GetVarCaption(AIndex - int(FFieldNames.size()));
}

// Row fields and names that already have a pending value can be changed; the base saver decides
// about the rest. Without a base saver nothing is read-only.
bool TTableRowCacher::IsReadOnly(const QString& ACode)
{
    if (FValueDict.contains(ACode) || IsRowField(ACode))
        return false;
    return FBaseSaver && FBaseSaver->IsReadOnly(ACode);
}

bool TTableRowCacher::CheckValue(const QString& ACode, const QString& AValue, QString& AMsg)
{
    if (IsRowField(ACode)) {
        Q_UNUSED(AValue);
        AMsg = FRowHandler.FindFieldErrMsg(ACode);
        return AMsg.isEmpty();
    }
    return !FBaseSaver || FBaseSaver->CheckValue(ACode, AValue, AMsg);
}

QString TTableRowCacher::GetBlankHint(const QString& ACode)
{
    if (IsRowField(ACode))
        return FRowHandler.FindFieldBlankHint(ACode);
    return FBaseSaver ? FBaseSaver->GetBlankHint(ACode) : QString();
}

void TTableRowCacher::SetVarValue(const QString& ACode, const QString& AValue)
{
    FValueDict.insert(ACode, AValue);
}

// Writes only the values and recomputes nothing, so the caller has to evaluate the expression
// afterwards. The cache is emptied at the end, so a second call writes nothing.
void TTableRowCacher::SubmitCache()
{
    for (auto it = FValueDict.cbegin(); it != FValueDict.cend(); ++it) {
        if (IsRowField(it.key()))
            FOwner->TempData()->WriteField(FValueRow, it.key(), it.value());
        else
            FCodeValueDict->insert(it.key(), it.value());
    }
    FValueDict.clear();
}

// ---- attached files

void TFraTableData::LeaveEditAndRepaint()
{
    // An open in-place editor still shows the text it started with and would cover the new cell
    // content, so it is closed before the repaint.
    if (grdData->EditorMode())
        grdData->HideInplaceEditor();
    grdData->viewport()->update();
}

void TFraTableData::SelectCellFile(TSFRowItem* ARow, const QString& AFieldName)
{
    const QString caption = FData->FindColCaption(FTableRow, AFieldName);
    const QString cellText = FTempData->FieldText(ARow, AFieldName);
    const QString previous = FTempData->FindFileName(ARow, AFieldName);
    QString fileName = cellText;
    if (!ui::Dialog::OpenFile(QStringLiteral("选择") + caption, QStringLiteral("所有文件|*.*"), fileName, {},
            previous.isEmpty() ? QString() : QFileInfo(previous).absolutePath()))
        return;
    QString displayName = QFileInfo(fileName).fileName();
    // The name is asked only when the cell already holds a different one. With "contract.pdf" in
    // the cell and "v2.pdf" chosen, both are offered and index 1 preselects "v2.pdf". Cancelling
    // here leaves the cell and its old attachment untouched.
    if (!cellText.isEmpty() && cellText != displayName) {
        const QStringList names {cellText, displayName};
        int index = 1;
        if (!ui::Dialog::SelectStrItem(names, index, QStringLiteral("附件名称")) || index < 0)
            return;
        displayName = names.at(index);
    }
    // Read whole before the cell changes: a file that cannot be read leaves the cell as it was.
    QByteArray content;
    if (!ReadChosenFile(fileName, content))
        return;
    // The buffer reads directly from the local byte array, which therefore must stay alive and
    // unchanged until SetFile has returned.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    FTempData->SetFile(ARow, AFieldName, buffer);
    // The full path is kept apart from the displayed name, so the next choice can start in the
    // same folder even if the cell shows another name.
    FTempData->SetFileName(ARow, AFieldName, fileName);
    FTempData->WriteField(ARow, AFieldName, displayName);
    FTempData->SetAsManuValued(ARow, AFieldName);
    LeaveEditAndRepaint();
}

void TFraTableData::FileSaveAs()
{
    TSFRowItem* row = SelectedRow();
    const QString name = FieldNameAt(grdData->Col());
    if (!row || row == FCodeRow || name.isEmpty() || !FTempData->HasFile(row, name))
        return;
    const QString cellText = FTempData->FieldText(row, name);
    QString target = cellText;
    if (!ui::Dialog::SaveFile(
            QStringLiteral("附件[%1] 另存为").arg(cellText), QStringLiteral("所有文件|*.*"), target))
        return;
    // The attachment is collected in memory first, so the target file is not opened until the
    // content is complete and the overwrite question has been answered.
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    FTempData->GetFile(row, name, content);
    SaveAttachmentAs(target, content.data());
}

void SaveAttachmentAs(const QString& ATarget, const QByteArray& AContent)
{
    if (platform::fileSystem().exists(ATarget)
        && ui::Dialog::Show(QStringLiteral("已选择的文件名称已经存在, 即将被覆盖，是否继续？\r\n\r\n文件：%1")
                                .arg(ATarget),
               QStringLiteral("附件另存为"), ui::MB_YESNO | ui::MB_ICONQUESTION)
            != ui::mrYes)
        return;
    try {
        platform::fileSystem().writeFileAtomically(ATarget, AContent);
    } catch (const std::exception& e) {
        ui::Dialog::Show(QString::fromUtf8(e.what()), ui::MB_ICONERROR);
        return;
    }
    if (platform::fileSystem().exists(ATarget)
        && ui::Dialog::Show(QStringLiteral("附件导出成功，是否立即打开所在目录？"),
               QStringLiteral("附件导出完成"), ui::MB_YESNO | ui::MB_ICONQUESTION)
            == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(ATarget);
}

// ---- multi-select value lists

void TFraTableData::ShowAsValueList(TSFRowItem* ARow, const QString& AFieldName)
{
    const QString items = FData->FindValueListText(
        FTableRow, AFieldName, [this](const QString& code) { return FindSelectedFieldValue(code); }, false);
    // The variable works both ways: it brings the cell's present choice into the dialog and comes
    // back with the confirmed one.
    QString checked = FTempData->FieldText(ARow, AFieldName);
    if (!ui::TFraCheckList::Execute(
            QStringLiteral("选择") + FData->FindColCaption(FTableRow, AFieldName), items, checked, true))
        return;
    // Row numbers as typing gives them: only a row that was blank before gets them.
    const bool wasBlank = FTempData->IsBlankRow(ARow);
    FTempData->WriteField(ARow, AFieldName, checked);
    if (wasBlank)
        FillRowNumbers(ARow, AFieldName);
    FTempData->SetAsManuValued(ARow, AFieldName);
    LeaveEditAndRepaint();
}

} // namespace panes
