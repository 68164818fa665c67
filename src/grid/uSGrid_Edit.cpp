// Cell editing of the tree grid: whether the editor opens, its text, style, limit and keys, the
// drop-down list, and writing the edited text back as one undoable command.
#include "uSGrid.h"

#include "uBaseEditCommand.h"
#include "uExtInplaceEdit.h"
#include "uSFDataSet.h"
#include "uSSDataSet_Types.h"

#include <QScopeGuard>

namespace grid {

// Grid row r shows view-list entry r - 1, because row 0 is the title row, so row 1 reads entry 0.
// Both outputs are reset first, but obj can already be set when the column turns out to have no
// field, so callers must go by the return value.
bool TSGrid::CellField(int col, int row, TIntf<IBasicRow>& obj, TIntf<ISRowField>& field)
{
    obj.Reset();
    field.Reset();
    if (!FDataSet || row < 1 || row - 1 >= FViewList->Count() || col < 0 || col >= FColumns.Count())
        return false;
    obj = FViewList->Items(row - 1);
    field = GetBindField(obj.Get(), col);
    return bool(field);
}

// The answer is built in layers: the row's own CanEdit gives the start value, then the class
// handler and last the field handler may change it. OnFieldCanEdit therefore has the final word,
// even over a row that said no.
bool TSGrid::CellOpensEditor(int col, int row)
{
    if (!FDataSet || row < 1 || !(Options() & goEditing) || col >= FColumns.Count())
        return false;
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (!CellField(col, row, obj, field))
        return false;
    bool allow = obj->CanEdit(this, field.Get());
    if (OnClassCanEdit)
        if (TIntf<ISClass> cls = obj->GetSClass())
            OnClassCanEdit(cls.Get(), obj.Get(), allow);
    if (OnFieldCanEdit)
        OnFieldCanEdit(field.Get(), obj.Get(), allow);
    return allow;
}

bool TSGrid::EditorCanShow()
{
    if (!TExtDrawGrid::EditorCanShow())
        return false;
    // Leaving FEditorMode on after a refusal would make the grid believe an editor is open on a
    // cell that has none.
    if (!CellOpensEditor(Col(), Row())) {
        FEditorMode = false;
        return false;
    }
    TGridPasteData& paste = TGridPasteData::Instance();
    if (paste.RowCount() > 0 && paste.CheckClipboard())
        paste.ClearRows();
    FCanEditModify = !FReadOnly;
    return true;
}

QString TSGrid::GetCellEditText(int col, int row)
{
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (!CellField(col, row, obj, field))
        return {};
    const QString text = obj->GetEditText(field.Get());
    // The handler receives the row's own text and its result replaces that text entirely.
    return OnGetFieldEditText ? OnGetFieldEditText(field.Get(), obj.Get(), text) : text;
}

void TSGrid::SetCellEditText(int col, int row, const QString& value)
{
    TSFDataSet* ds = SFDataSet();
    if (!FDataSet || FColumns.Count() == 0)
        return;
    if (!FDataSet->GetIsNormal() || (ds && ds->CmdState != cdsGeneral))
        return;
    // A nested call, made while an outer one is still writing, only ends the editing state.
    // Without this the same edit could be written a second time from inside its own handlers.
    if (FIsDoingSetEditText) {
        SetIsEditing(false);
        return;
    }
    FIsDoingSetEditText = true;
    // The guard lowers the flag on every way out, exceptions included; a flag left up would block
    // all later writes.
    const auto reset = qScopeGuard([this] { FIsDoingSetEditText = false; });
    // Only text changed in the editor is written, so walking through cells without typing creates
    // no commands.
    const bool modified = InplaceEditor() && InplaceEditor()->document()->isModified();
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (modified && !FNoUpdateData && CellField(col, row, obj, field)) {
        QString text = value;
        // Field kinds ordered before sfkString cannot take an empty text, so clearing such a cell
        // stores "0".
        if (text.isEmpty() && field->GetFieldKind() < sfkString)
            text = QStringLiteral("0");
        const bool write = OnSetFieldEditText ? OnSetFieldEditText(field.Get(), obj.Get(), text) : true;
        if (write)
            WriteCellText(obj.Get(), field.Get(), col, text);
    }
    // This also runs when the handler refused the text. With the modified flag cleared below, a
    // refused text is not offered again until the user types once more.
    SetIsEditing(false);
    if (InplaceEditor())
        InplaceEditor()->document()->setModified(false);
}

// Writes a cell without going through the inplace editor, so neither the editor's modified flag
// nor FNoUpdateData is consulted. True means the cell was found and the text offered, even if
// OnSetFieldEditText turned it down.
bool TSGrid::WriteCellTextAside(int col, int row, const QString& value)
{
    TSFDataSet* ds = SFDataSet();
    if (!FDataSet || FColumns.Count() == 0 || !FDataSet->GetIsNormal() || (ds && ds->CmdState != cdsGeneral)
        || FIsDoingSetEditText)
        return false;
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (!CellField(col, row, obj, field))
        return false;
    FIsDoingSetEditText = true;
    const auto reset = qScopeGuard([this] { FIsDoingSetEditText = false; });
    QString text = value;
    if (text.isEmpty() && field->GetFieldKind() < sfkString)
        text = QStringLiteral("0");
    if (!OnSetFieldEditText || OnSetFieldEditText(field.Get(), obj.Get(), text))
        WriteCellText(obj.Get(), field.Get(), col, text);
    return true;
}

// The undoable route needs a TSFDataSet, concrete row and field objects, and a row that
// ValidForLog accepts. In all other cases the text goes straight to the row, with no command to
// undo.
void TSGrid::WriteCellText(IBasicRow* obj, ISRowField* field, int col, const QString& text)
{
    TSFDataSet* ds = SFDataSet();
    auto* row = dynamic_cast<TSFRowItem*>(obj->GetObject());
    auto* sfField = dynamic_cast<TSFRowField*>(field->GetObject());
    if (ds && row && sfField && ds->ValidForLog(row)) {
        auto param = std::make_shared<TSEditParam>(ds, cdsGeneral);
        // The command names the cell by row id and field id instead of holding pointers to the row
        // and field.
        param->SetEditValue(row->Id64(), sfField->FieldId(), text);
        if (ds->GridEditTransEnabled) {
            TSColDef* def = GetBindColDef(col);
            // The caption joins column and input: a column "Qty" given 5 yields "Qty列输入：5".
            // Without a column definition the caption part stays empty.
            const QString caption = (def ? def->Caption() : QString()) + QStringLiteral("列输入：") + text;
            ds->CmdMgr()->StartTransaction(caption, this, param);
        } else {
            ds->CmdMgr()->Execute(param);
        }
        return;
    }
    obj->SetEditText(field, text);
}

// Asking for the style has a side effect: the font and colours that GetEditParam fills in are put
// on the inplace editor, so the editor looks like the cell it covers.
TSSEditStyle TSGrid::GetCellEditStyle(int col, int row)
{
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (!CellField(col, row, obj, field))
        return TSSEditStyle::esSimple;
    TxFontRec font;
    TxDrawBackParam back;
    const TSSEditStyle style = GetEditParam(obj.Get(), field.Get(), col, row, font, back);
    if (auto* editor = dynamic_cast<TExtInplaceEdit*>(InplaceEditor())) {
        QFont f = FontOf(font);
        editor->setFont(f);
        QPalette pal = editor->palette();
        pal.setColor(QPalette::Base, ColorOf(back.Color));
        pal.setColor(QPalette::Text, ColorOf(font.Color));
        editor->setPalette(pal);
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    return style;
}

int TSGrid::GetEditLimit()
{
    if (!FSelected || !FSelField)
        return 0;
    return FSelected->GetEditLimit(FSelField.Get());
}

// Without a handler, or without a field under the cursor, the key is accepted. The first accepted
// key also switches the grid into the editing state; a refused one leaves that state alone.
bool TSGrid::AcceptEditKey(QChar& key)
{
    bool accepted = true;
    if (FDataSet && Row() >= 1 && FColumns.Count() > 0 && OnAcceptKey) {
        TIntf<IBasicRow> obj;
        TIntf<ISRowField> field;
        if (CellField(Col(), Row(), obj, field))
            accepted = OnAcceptKey(field.Get(), obj.Get(), key);
    }
    if (accepted && !IsEditing())
        SetIsEditing(true);
    return accepted;
}

void TSGrid::EditChange()
{
    TExtDrawGrid::EditChange();
    if (OnFieldEditChange && FSelected && FSelField && InplaceEditor())
        OnFieldEditChange(FSelField.Get(), FSelected.Get(), InplaceEditor()->toPlainText());
}

void TSGrid::EditButtonClick()
{
    TExtDrawGrid::EditButtonClick();
    if (OnFieldEditButtonClick && FSelected && FSelField)
        OnFieldEditButtonClick(FSelField.Get(), FSelected.Get());
}

// The list and text are cleared up front, but width keeps the caller's value unless the handler
// sets it, so the caller must initialise it.
void TSGrid::GetPickList(int col, int row, QString& simpleText, int& width, QWidget*& pickList)
{
    pickList = nullptr;
    simpleText.clear();
    TIntf<IBasicRow> obj;
    TIntf<ISRowField> field;
    if (OnGetFieldPickList && CellField(col, row, obj, field))
        OnGetFieldPickList(field.Get(), obj.Get(), pickList, width, simpleText);
}

// If a condition fails, value and setEditText stay as the caller passed them.
void TSGrid::PickValue(int selIndex, QString& value, bool accept, bool& setEditText)
{
    if (!FDataSet || !FDataSet->GetIsNormal() || !OnGetFieldPickValue || !FSelected || !FSelField)
        return;
    OnGetFieldPickValue(FSelField.Get(), FSelected.Get(), selIndex, value, accept, setEditText);
}

} // namespace grid
