// Editing from the preview: a double-click on a memo, check box, rich text, PDF page view or
// picture opens its editor (the table editor for memos bound to a document table) and the page
// shows the result; template edits are stored in the document, value edits are undo steps.
#include "uFraDocPreview.h"

#include "uDialogUtils.h"
#include "uException.h"
#include "uExprParser.h"
#include "uFraConfirmMemo.h"
#include "uFraPictureEdit.h"
#include "uFraRichEditAdv.h"
#include "uFraTableData.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"
#include "uHourglass.h"
#include "uPageSet.h"
#include "uPdfPageView.h"
#include "uReportXml.h"
#include "uSFDataHelpers.h"

#include <QBuffer>

namespace {

// Turns a double-click on a prepared object into an edit of its template component or of the value
// behind it. RespRptPreviewDblClick resolves the object, hands it with its template to the editor
// for its kind, and stores the template when that editor reports a change. Memo and rich text
// editors write values into a recording cacher, and SubmitEditedValues later submits them and
// updates the cells that depend on them. Editors return false on cancel, before a transaction is
// opened, so an abandoned dialog leaves no undo step. ReloadDocTemplate goes the other way and
// brings the report back in line with the stored template.
const QString NotEditableMsg = QStringLiteral("当前所选元素暂不支持编辑");
const QString MemoEditTitle = QStringLiteral("文本");
const QString RichEditTitle = QStringLiteral("格式化文本");
const QString EditTemplateStep = QStringLiteral("编辑模板");
const QString EditValueStep = QStringLiteral("编辑数据项值");
const QString CheckBoxTitle = QStringLiteral("设置域代码【%1】");
const QString YesText = QStringLiteral("是");
const QString NoText = QStringLiteral("否");

// A values cacher that remembers the codes written through it, so that what depends on them
// can follow once they are submitted.
class TRecordingCacher final : public ICodeValuesCacher {
public:
    // Takes over the inner cacher's pointer; calls are forwarded to it, and writes are noted here
    // as well.
    explicit TRecordingCacher(ICodeValuesCacherPtr AInner)
        : FInner(std::move(AInner))
    {
    }
    bool FindVarValue(const QString& AName, TSVariant& AValue) override
    {
        return FInner->FindVarValue(AName, AValue);
    }
    int GetVarCount() override { return FInner->GetVarCount(); }
    QString GetVarName(int AIndex) override { return FInner->GetVarName(AIndex); }
    QString GetVarCaption(int AIndex) override { return FInner->GetVarCaption(AIndex); }
    bool IsReadOnly(const QString& ACode) override { return FInner->IsReadOnly(ACode); }
    bool CheckValue(const QString& ACode, const QString& AValue, QString& AMsg) override
    {
        return FInner->CheckValue(ACode, AValue, AMsg);
    }
    QString GetBlankHint(const QString& ACode) override { return FInner->GetBlankHint(ACode); }
    void SetVarValue(const QString& ACode, const QString& AValue) override
    {
        FInner->SetVarValue(ACode, AValue);
        // A code written several times is listed once, at the place of its first write, so the
        // later update gets no duplicates.
        if (!Codes.contains(ACode))
            Codes << ACode;
    }
    bool HasCachedValue() override { return FInner->HasCachedValue(); }
    void SubmitCache() override { FInner->SubmitCache(); }

    // Public because SubmitEditedValues reads it after casting the interface back to this class.
    QStringList Codes;

private:
    ICodeValuesCacherPtr FInner;
};

} // namespace

// Extracts table and field from a memo text such as [T1."F1"]: the dot splits it into [T1 and
// "F1"], the text after the last bracket gives T1, and cutting at the quotes gives F1. Only the
// first dot in the text counts. The outputs are written at the very end, so on false the caller's
// strings are unchanged.
bool ParseMemoTableRef(const QString& AText, QString& ATable, QString& AField)
{
    const qsizetype dot = AText.indexOf(u'.');
    // Covers both no dot (-1) and a dot as the first character (0), where no table name could
    // precede it.
    if (dot < 1)
        return false;
    QString field = AText.mid(dot + 1);
    if (field.isEmpty())
        return false;
    QString table = AText.left(dot);
    if (const qsizetype lt = table.lastIndexOf(u'<'); lt >= 0)
        table = table.mid(lt + 1);
    // The last bracket before the dot counts, so plain text or an earlier bracket in front of the
    // reference does not end up in the table name.
    const qsizetype open = table.lastIndexOf(u'[');
    if (open < 0)
        return false;
    table = table.mid(open + 1);
    if (!field.contains(u']'))
        return false;
    if (table.startsWith(u'>'))
        table.chop(1);
    if (table.isEmpty())
        return false;
    if (field.startsWith(u'"'))
        field.remove(0, 1);
    if (const qsizetype quote = field.indexOf(u'"'); quote >= 1)
        field.truncate(quote);
    if (field.endsWith(u'>'))
        field.remove(0, 1);
    ATable = table;
    AField = field;
    return true;
}

void TFraDocPreview::ConnectPreviewEditing()
{
    // The reference is captured by value because the signal's argument is gone once the slot
    // returns; passing this as context ends the connection when the frame is destroyed.
    connect(FRptPreview, &TReportPreviewControl::ObjectDoubleClicked, this, [this](TPreviewObjectRef ARef) {
        RunPreviewCommand([this, ARef] { RespRptPreviewDblClick(ARef); });
    });
}

bool TFraDocPreview::RespRptPreviewDblClick(const TPreviewObjectRef& ARef)
{
    // A reference holds only indexes, so it is resolved against the current pages; one that no
    // longer fits gives null and the click does nothing.
    TPreparedObject* object = ObjectOf(ARef);
    if (!object || !FValueFile)
        return false;
    // The template may be missing or of another class, in which case the casts below pass null;
    // the editors have to check it before use.
    TReportComponent* templ = FReport->FindObject(object->TemplateName);
    bool changed = false;
    switch (object->Kind) {
    case pkMemo:
        changed = EditMemo(*object, dynamic_cast<TReportMemoView*>(templ));
        break;
    case pkCheckBox:
        changed = EditCheckBox(*object, dynamic_cast<TReportCheckBoxView*>(templ));
        break;
    case pkRich:
        changed = EditRich(*object, dynamic_cast<TReportRichView*>(templ));
        break;
    case pkPageSet:
        changed = BindPdfView(*object, dynamic_cast<TPDFPageView*>(templ));
        break;
    case pkPicture:
        changed = EditPicture(*object, dynamic_cast<TReportPictureView*>(templ));
        break;
    default:
        ui::TDialogUtils::Show(NotEditableMsg);
        return false;
    }
    if (changed) {
        platform::gui::THourglass wait;
        // StopHinting must come first: it writes the saved fill colours back, while ClearHinting
        // simply forgets them. In the reverse order a highlighted object would keep the highlight
        // colour.
        StopHinting();
        ClearHinting();
        if (FHasIndexPage)
            FOutlineInvalid = true;
        // Runs for value edits too, since the handlers report only that something changed, not
        // what.
        StoreDocTemplate();
    }
    return changed;
}

// ---- memos and the tables they show

bool TFraDocPreview::EditMemo(TPreparedObject& AObject, TReportMemoView* ATemplate)
{
    // A memo's table is looked for in three ways: from its text when it names no data set, from
    // data set and field when both are set, and from the text again, with the data set as
    // fallback, when only the field is missing.
    if (ATemplate) {
        QString table, field;
        bool bound = false;
        if (ATemplate->DataSetName.isEmpty())
            bound = ParseMemoTableRef(ATemplate->Text, table, field);
        else if (!ATemplate->DataField.isEmpty()) {
            table = ATemplate->DataSetName;
            field = ATemplate->DataField;
            bound = true;
        } else {
            // Even if the text names no table, the data set alone is enough to open one; the empty
            // field then means there is no default column to pass on.
            if (!ParseMemoTableRef(ATemplate->Text, table, field)) {
                table = ATemplate->DataSetName;
                field.clear();
            }
            bound = true;
        }
        // A name that does not lead to a table row is no error: the memo is then edited as plain
        // text below.
        if (bound) {
            if (TSFRowItem* row = FData->FindPropRow(table); FData->IsTableRow(row))
                return EditTable(row, field);
        }
    }

    // Two texts go to the editor: the template's with its expressions and the one shown on the
    // page. Without a template the page text serves as both.
    QString templateText = ATemplate ? ATemplate->Text : AObject.Text;
    QString shown = AObject.Text;
    auto cacher = std::make_shared<TRecordingCacher>(FFileHandler->CreateValuesCacher());
    const QString delimiters = ATemplate ? ATemplate->ExprDelimiters : QStringLiteral("[,]");
    if (!panes::TFraConfirmMemo::ExecuteWidthParams(
            this, MemoEditTitle, true, {}, delimiters, FExprParser.get(), cacher.get(), shown, templateText))
        return false;
    // The step is opened before the submit, so the values and the new template text are written
    // after it has begun.
    FValueFile->sd.CmdMgr()->StartTransaction(EditTemplateStep, nullptr, nullptr);
    const bool valuesChanged = SubmitEditedValues(*cacher);
    // Found again by name: the submit may have prepared nothing, but names are what stay.
    if (auto* memo = dynamic_cast<TReportMemoView*>(FReport->FindObject(AObject.TemplateName)))
        memo->Text = templateText;
    // The prepared object gets the text the editor returned, so a repaint is enough here and the
    // report is not prepared again.
    AObject.Text = shown;
    FRptPreview->RepaintPages();
    if (valuesChanged && OnValueChanged)
        OnValueChanged(this);
    return true;
}

// Submits the values held by the cacher, then updates dependent cells, then the report variables.
// The order matters: dependents need the submitted values, and the variables need both. Returns
// false when nothing was cached, which lets callers skip OnValueChanged.
bool TFraDocPreview::SubmitEditedValues(ICodeValuesCacher& ACacher)
{
    if (!ACacher.HasCachedValue())
        return false;
    ACacher.SubmitCache();
    // A cacher of another class is still submitted, but with no list of codes the update of
    // related cells is left out.
    if (auto* recording = dynamic_cast<TRecordingCacher*>(&ACacher); recording && !recording->Codes.isEmpty())
        FFileHandler->UpdateRelatedCells(recording->Codes);
    UpdateReportVars(*FReport);
    return true;
}

// Opens the table editor on a row. False means read-only or cancelled, and the caller then stores
// nothing.
bool TFraDocPreview::EditTable(TSFRowItem* ATableRow, const QString& ADefaultField)
{
    // The frame has no parent because this pointer owns it; the dialogs below only borrow it, and
    // it is deleted on return.
    auto frame = std::make_unique<panes::TFraTableData>(nullptr, FSys, ADefaultField);
    {
        platform::gui::THourglass wait;
        frame->LoadData(FFileHandler, ATableRow);
    }
    const QString title = FData->GetRowName(ATableRow);
    // A read-only table is shown without the confirm callback, so ConfirmTempData is not reached.
    if (FData->IsReadOnly(ATableRow)) {
        ui::TFrmConfirm::Execute<panes::TFraTableData>(title, frame.get());
        return false;
    }
    QStringList changed;
    const bool ok = ui::TFrmConfirm::Execute<panes::TFraTableData>(
        title, frame.get(),
        [](panes::TFraTableData* ATable, bool&, QString& AHint) { AHint = ATable->FindCurrHint(); },
        [&changed](panes::TFraTableData* ATable, QString& AMessage) {
            platform::gui::THourglass wait;
            // A failure while confirming is turned into the dialog's message instead of leaving
            // the callback as an exception.
            try {
                ATable->ConfirmTempData(&changed);
            } catch (const std::exception& e) {
                AMessage = QString::fromUtf8(e.what());
            }
        },
        nullptr, {}, true, true);
    if (!ok)
        return false;
    // Several edited cells can report the same code; one update for it is enough.
    changed.removeDuplicates();
    platform::gui::THourglass wait;
    if (!changed.isEmpty()) {
        FFileHandler->UpdateRelatedCells(changed);
        UpdateReportVars(*FReport);
    }
    // Requested even when no code was reported as changed, because the confirmed table itself may
    // be shown on the page.
    StartRefreshReport(true);
    if (OnValueChanged)
        OnValueChanged(this);
    return true;
}

// ---- check boxes

bool TFraDocPreview::EditCheckBox(TPreparedObject& AObject, TReportCheckBoxView* ATemplate)
{
    const QString code = AObject.TagStr;
    TSFRowItem* row = code.isEmpty() ? nullptr : FCodePropDict.value(code);
    QStringList values;
    const TCodeValueFinder finder = [this](const QString& ACode) { return FData->FindCodeValue(ACode); };
    // Editable only if the tag is a known code, its row is a string property, the template's
    // expression mentions that code and the row offers a list of values. The null test on the row
    // must stay first, as the next test dereferences it.
    if (!row || row->SFClassDef() != FData->sd_StrProp || !ATemplate || ATemplate->Expression.isEmpty()
        || !ATemplate->Expression.contains(code) || FData->FindValueList(row, finder, values, false) == 0) {
        ui::TDialogUtils::Show(NotEditableMsg);
        return false;
    }
    const QString itemCode = FData->GetRowCode(row);
    const QString before = FData->GetRowValue(row).ToString();
    const QString itemName = FData->GetRowName(row);
    const QString title = CheckBoxTitle.arg(itemCode);
    QString value = before;
    if (values.size() == 2 && values.contains(YesText) && values.contains(NoText)) {
        const bool flag = before == YesText;
        bool answer = flag;
        // The page may show the opposite of the stored value, for example a box unticked while the
        // value is 是, when its expression tests for 否. A plain check box would then contradict the
        // page, so the yes/no form is used instead.
        const bool ok = AObject.Checked == flag ? ui::TFraCheckBox::Execute(title, itemName, answer)
                                                : ui::TFraCheckBoxYesNo::Execute(title, itemName, answer);
        if (!ok || answer == flag)
            return false;
        value = answer ? YesText : NoText;
    } else {
        // Gives -1 when the present value is not in the list, so the group opens with no matching
        // choice; an index still out of range afterwards becomes an empty value.
        int index = int(values.indexOf(before));
        if (!ui::TFraOptionGroup::Execute(title, itemName, index, values))
            return false;
        value = index >= 0 && index < values.size() ? values[index] : QString();
    }
    // An unchanged choice ends here, before a transaction is opened, so it adds no undo step.
    if (value == before)
        return false;

    FValueFile->sd.CmdMgr()->StartTransaction(EditValueStep, nullptr, nullptr);
    // The value is posted to the document's own row for the code, not to the row found above,
    // which served for the name, the old value and the choices.
    TSFRowItem* valueRow = FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, code);
    FValueFile->PostValue(valueRow, value);
    TSFRowItemHelper::SetBoolValue(valueRow, FValueFile->sd_StrProp_AutoInputed, true);
    // Set directly because UpdateReportVars below runs only if related cells changed, while the
    // reevaluation of this box needs the new value in any case.
    FReport->SetVariable(code, value);
    // What depends on the item follows, as an edit in the data pane does.
    if (!FFileHandler->UpdateRelatedCells(code).isEmpty())
        UpdateReportVars(*FReport);
    ReevaluatePreparedObject(*FReport, AObject);
    if (OnValueChanged)
        OnValueChanged(this);
    UpdateCurrPages();
    return true;
}

// ---- rich text

bool TFraDocPreview::EditRich(TPreparedObject& AObject, TReportRichView* ATemplate)
{
    // The buffer serves both ways: it starts with the present rich text as UTF-8, and after the
    // dialog is accepted the result is read from it.
    QBuffer stream;
    stream.setData((ATemplate ? ATemplate->RichText : AObject.RichHtml).toUtf8());
    stream.open(QIODevice::ReadWrite);
    auto cacher = std::make_shared<TRecordingCacher>(FFileHandler->CreateValuesCacher());
    const QString delimiters = ATemplate ? ATemplate->ExprDelimiters : QStringLiteral("[,]");
    if (!TFraRichEditAdv::ExecuteWidthParams(
            this, RichEditTitle, true, {}, delimiters, FExprParser.get(), cacher.get(), stream))
        return false;
    const QString rich = QString::fromUtf8(stream.data());
    if (ATemplate)
        ATemplate->RichText = rich;
    else
        AObject.RichHtml = rich;
    FValueFile->sd.CmdMgr()->StartTransaction(EditTemplateStep, nullptr, nullptr);
    // Submitted before the refresh, so the report is prepared with the new values.
    const bool valuesChanged = SubmitEditedValues(*cacher);
    {
        platform::gui::THourglass wait;
        DoRefreshReport();
    }
    if (valuesChanged && OnValueChanged)
        OnValueChanged(this);
    return true;
}

// ---- PDF page views and pictures

bool TFraDocPreview::BindPdfView(TPreparedObject& AObject, TPDFPageView* ATemplate)
{
    const QString oldKey = ATemplate ? ATemplate->PDFFile : QString();
    // While the bound file is among the loaded page sets there is nothing to choose, so the
    // double-click does nothing. The file dialog appears only for a view that is unbound or whose
    // file is not loaded.
    if (!oldKey.isEmpty())
        for (const auto& set : FPdfPageSets)
            if (set->PdfFileKey() == oldKey)
                return false;
    QString file;
    if (!ChoosePdfFile(file))
        return false;
    QByteArray data;
    bool known = false;
    std::shared_ptr<TPdfPageSet> set = ReadPdfFile(file, data, known);
    if (!set)
        return false;
    // Taken from the set just read, before EmbedPdfFile may replace that set, so file and template
    // are bound under the same key.
    const QString key = set->PdfFileKey();
    // The binding and its stored file are one template step, so an undo takes both back.
    FValueFile->sd.CmdMgr()->StartTransaction(EditTemplateStep, nullptr, nullptr);
    // Stored like an inserted file, so the view still shows it when the document opens again.
    if (!known)
        set = EmbedPdfFile(key, file, data, false);
    // Only a different file resets the view. A master data band gets one row per page, so a
    // 12-page file gives 12 rows, and the old list of visible pages is dropped because it referred
    // to the previous file.
    if (ATemplate && ATemplate->PDFFile != key) {
        if (auto* band = dynamic_cast<TReportBand*>(ATemplate->Parent()); band && band->Kind == bkMasterData)
            band->RowCount = set->GetCount();
        ATemplate->SetVisiblePageList(QString());
        ATemplate->PDFFile = key;
    }
    // Needed even when the key is unchanged: a template whose file was not loaded has the right
    // key but no page set yet.
    if (ATemplate)
        ATemplate->SetPageSet(set);
    AObject.PageSet = set;
    platform::gui::THourglass wait;
    StartRefreshReport(true);
    UpdatePdfActions();
    return true;
}

bool TFraDocPreview::EditPicture(TPreparedObject& AObject, TReportPictureView* ATemplate)
{
    // The dialog works on a local copy, so cancelling leaves both the template and the page as
    // they were.
    QByteArray picture = AObject.Picture;
    if (!TFraPictureEdit::Execute(picture))
        return false;
    FValueFile->sd.CmdMgr()->StartTransaction(EditTemplateStep, nullptr, nullptr);
    if (ATemplate)
        ATemplate->PictureData = picture;
    AObject.Picture = picture;
    FRptPreview->RepaintPages();
    return true;
}

// ---- undo and redo

bool TFraDocPreview::ReloadDocTemplate()
{
    if (!FValueFile)
        return false;
    // There may be no stored template at all; a null buffer and empty data both mean there is
    // nothing to reload.
    std::unique_ptr<QBuffer> data = FValueFile->ReadFileData(DocTemplateCode);
    const QByteArray stored = data ? data->data() : QByteArray();
    if (stored.isEmpty())
        return false;
    // Parsed into a separate report first, so unreadable XML ends in false with the current report
    // untouched.
    TReport storedReport;
    try {
        LoadReportFromXml(storedReport, stored);
    } catch (const EReportLoadError&) {
        return false;
    }
    // Both sides are written by the same function before comparing, so mere formatting of the
    // stored XML does not count as a change. An undo step that touched only values therefore
    // causes no reload.
    if (TemplateXmlOf(storedReport) == TemplateXmlOf(*FReport))
        return false;
    platform::gui::THourglass wait;
    // The hints refer to objects by page and index, which would point at other objects once the
    // template is loaded anew.
    StopHinting();
    ClearHinting();
    return LoadTemplateFromData(stored);
}
