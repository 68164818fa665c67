// The advanced rich-text editor: the "预览" and "模板" pages, the parameter grid steered by the
// codes the template uses, code collection at idle, and the preview rendered only when shown.
#include "uFraRichEditAdv.h"

#include "uFraPages.h"
#include "uFraParams.h"
#include "uFraRichEdit.h"
#include "uFrmConfirm.h"
#include "uGuiColors.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uRichParser.h"
#include "uSGrid.h"

#include <QAction>
#include <QBuffer>
#include <QFileDevice>
#include <QLabel>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The preview always reads bracketed expressions, whatever delimiter the template's codes use.
const QString& PreviewDelimiters()
{
    static const QString delims = QStringLiteral("[,]");
    return delims;
}

// Empties a stream and makes it writable before the template is written into it again.
void EmptyStream(QIODevice& stream)
{
    // A QBuffer is closed before its byte array is cleared, because the array must not be changed
    // behind an open buffer. Opening it again also starts writing at position 0.
    if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
        buffer->close();
        buffer->buffer().clear();
        buffer->open(QIODevice::ReadWrite);
        return;
    }
    if (!stream.isWritable())
        stream.open(QIODevice::ReadWrite);
    // A file is cut to nothing first; otherwise a shorter template would leave the tail of the old
    // one behind it.
    if (auto* file = qobject_cast<QFileDevice*>(&stream))
        file->resize(0);
    stream.seek(0);
}

} // namespace

const QString& TFraRichEditAdv::PreviewPageText()
{
    static const QString text = QStringLiteral("预览");
    return text;
}

const QString& TFraRichEditAdv::TemplatePageText()
{
    static const QString text = QStringLiteral("模板");
    return text;
}

// Builds only what does not depend on the edited value. The pages, the grid and the idle handler
// come with Init, so the methods that can run earlier have to allow for null frames.
TFraRichEditAdv::TFraRichEditAdv(QWidget* AOwner)
    : QWidget(AOwner)
    , TickSource(panes::SteadyTicks)
{
    BuildControls();
    FDueTimer.setSingleShot(true);
}

// The idle callback holds this pointer, so it must be taken out of the hub before the object goes.
// An id of 0 means that Init never registered one.
TFraRichEditAdv::~TFraRichEditAdv()
{
    if (FIdleId)
        platform::IdleHub::instance().remove(FIdleId);
}

void TFraRichEditAdv::BuildControls()
{
    resize(770, 487);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    splMain = new QSplitter(Qt::Vertical, this);
    splMain->setChildrenCollapsible(false);
    pnlEdits = new QWidget(splMain);
    auto* edits = new QVBoxLayout(pnlEdits);
    edits->setContentsMargins(0, 0, 0, 0);
    pnlParams = new QWidget(splMain);
    pnlParams->setProperty(ui::TFraPages::kCollapsibleHost, true);
    auto* params = new QVBoxLayout(pnlParams);
    params->setContentsMargins(0, 0, 0, 0);
    splMain->addWidget(pnlEdits);
    splMain->addWidget(pnlParams);
    splMain->setStretchFactor(0, 1);
    // Shares the designed height of 487 as 333 for the editor and 154 for the grid. The stretch
    // factor set before gives extra height to the editor.
    splMain->setSizes({487 - 154, 154});
    pnlParams->hide();
    layout->addWidget(splMain, 1);

    lblExprHint = new QLabel(this);
    lblExprHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblExprHint->setWordWrap(true);
    lblExprHint->setContentsMargins(6, 2, 6, 2);
    lblExprHint->hide();
    layout->addWidget(lblExprHint);

    // The action asks for the grid frame when it needs it, since FFraParams is created only in
    // Init and stays empty without variables.
    actShowAllCodes = panes::NewShowAllCodesAction(this, [this] { return FFraParams; });
}

// ---- the dialog

bool TFraRichEditAdv::ExecuteWidthParams(QWidget* AOwner, const QString& ATitle, bool ASupportResize,
    const TAcceptStrEvent& AAcceptEvent, const QString& AExprDelimiter, IStrExprParser* AExprParser,
    IVarContainer* AVarContainer, QIODevice& AValue)
{
    Q_UNUSED(AOwner); // the confirm host parents its windows to the program's main window
    // The frame lives on the stack for the length of the dialog. The host calls Init through the
    // set-up callback, and the edited template is read from the frame after the dialog has closed.
    TFraRichEditAdv frame;
    // Always a check, even an empty one: a host without one offers only "关闭".
    const ui::TFrmConfirm::TConfirmEventOf<TFraRichEditAdv> confirm
        = [AAcceptEvent](TFraRichEditAdv* f, QString& message) {
              // The caller's check sees trimmed plain text, without formatting; what is saved
              // after OK is the full RTF with its outer blanks.
              if (AAcceptEvent)
                  AAcceptEvent(f->FRichTemplate->Text().trimmed(), message);
          };
    const bool ok = ui::TFrmConfirm::Execute<TFraRichEditAdv>(
        ATitle, &frame, {}, confirm, nullptr,
        [&](TFraRichEditAdv* f) {
            platform::gui::THourglass hourglass;
            f->Init(&AValue, AExprParser, AExprDelimiter, AVarContainer);
            f->FRichTemplate->Edit()->setFocus();
        },
        ASupportResize, true);
    if (!ok)
        return false;
    // The stream is emptied only after OK, so that a cancelled dialog leaves its content as it
    // was.
    EmptyStream(AValue);
    frame.FRichTemplate->SaveToStream(AValue);
    return true;
}

// ---- set-up

qint64 TFraRichEditAdv::Now() const
{
    // Never below 1, because 0 in FLastExprChangedAt means that no change is waiting.
    return std::max<qint64>(1, TickSource());
}

void TFraRichEditAdv::Init(QIODevice* AValue, IStrExprParser* AExprParser, const QString& AExprDelimiter,
    IVarContainer* AVarContainer)
{
    // Sets up in a fixed order: parser and grid, then the pages, then the template's text and its
    // codes, and the callbacks last. Loading the text therefore does not count as an edit by the
    // user.
    FExprParser = AExprParser;
    FVarContainer = AVarContainer;
    FExprDelimiter = AExprDelimiter;
    lblExprHint->clear();
    QPalette red = lblExprHint->palette();
    red.setColor(QPalette::WindowText, platform::gui::ColorToQColor(clRed));
    lblExprHint->setPalette(red);
    FUsedCodes.clear();
    FAllUsedCodes.clear();
    FRichParser = std::make_unique<TRichParser>(AExprParser);

    if (AVarContainer) {
        // Without variables there is no grid, and no empty panel under the editor either.
        pnlParams->show();
        // A changed value only raises a flag here. The preview is rendered later, by PageChanged
        // or by DoAppIdle, so several changes in a row cost one rendering.
        FFraParams = panes::AddTemplateParams(
            pnlParams, AVarContainer, actShowAllCodes, FUsedCodes, FAllUsedCodes,
            [this] { FParamValueChanged = true; }, [this] { GridDblClick(); }, FFraHelpers);
        FFraHelpers->setObjectName(QStringLiteral("FraHelpers"));
    }

    FFraEdits = new ui::TFraPages(pnlEdits);
    FFraEdits->setObjectName(QStringLiteral("FraEdits"));
    pnlEdits->layout()->addWidget(FFraEdits);
    FRichPreview = new TRichEditControl();
    FRichPreview->setReadOnly(true);
    QPalette grey = FRichPreview->palette();
    grey.setColor(QPalette::Base, platform::gui::ColorToQColor(clBtnFace));
    FRichPreview->setPalette(grey);
    FRichTemplate = new TFraRichEdit();
    FFraEdits->AddPage(PreviewPageText(), FRichPreview);
    FFraEdits->AddPage(TemplatePageText(), FRichTemplate);

    // While this is set, CollectCodes hands no grid to TakeUsedCodes, so the first collection
    // fills the code lists without passing the grid along.
    FIniting = true;
    // The stream may stand anywhere, so it is read from the start. A null, unreadable or empty one
    // leaves the template blank.
    if (AValue && AValue->isReadable() && AValue->size() > 0) {
        AValue->seek(0);
        FRichTemplate->LoadFromStream(*AValue);
    }
    if (FExprParser) {
        CollectCodes();
        if (!FUsedCodes.isEmpty())
            FNeedLocateVarName = FUsedCodes.first();
    }
    // Makes the first visit to the preview page render, even if nothing has been edited by then.
    FTemplateChanged = true;
    FIniting = false;

    // The page is chosen before OnPageChanged is assigned, so this first switch does not reach
    // PageChanged.
    FFraEdits->SetActivePageText(TemplatePageText());
    FFraEdits->OnPageChanged = [this](ui::TFraPages*) { PageChanged(); };
    FRichTemplate->OnRichChanged = [this] { TemplateChanged(); };
    FRichTemplate->OnRichClick = [this] { TemplateClicked(); };
    // Registered once only; a second Init keeps the existing callback, which works on the new
    // frames through this.
    if (!FIdleId)
        FIdleId = platform::IdleHub::instance().add([this] {
            DoAppIdle();
            return false;
        });
}

// ---- codes and preview

void TFraRichEditAdv::ShowError(const QString& AError)
{
    // Code collection and preview share this one label, so the latest of them decides what it
    // shows, and an empty text hides it.
    lblExprHint->setText(AError);
    lblExprHint->setVisible(!AError.isEmpty());
}

// Parses the template's plain text for the codes it uses; the resulting value is dropped. An
// exception becomes the text of the hint label, and whatever codes were gathered by then are still
// passed on.
void TFraRichEditAdv::CollectCodes()
{
    if (!FExprParser)
        return;
    QStringList used;
    QString value;
    QString error;
    try {
        FExprParser->ParseAsStr(FRichTemplate->Text(), &used, value, error, FVarContainer, FExprDelimiter);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    ShowError(error);
    panes::TakeUsedCodes(used, FUsedCodes, FAllUsedCodes, FIniting ? nullptr : FFraParams, actShowAllCodes);
}

void TFraRichEditAdv::RenderPreview()
{
    // The copy belongs to the preview control; the copy it replaces goes once it is let go.
    QTextDocument* doc = FRichTemplate->Edit()->document()->clone(FRichPreview);
    QString error;
    try {
        FRichParser->Parse(*doc, nullptr, error, FVarContainer, PreviewDelimiters());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The new document is set before the old one is deleted, so the control never points at a
    // deleted document. At the first rendering FPreviewDoc is null and the delete does nothing.
    FRichPreview->setDocument(doc);
    delete FPreviewDoc;
    FPreviewDoc = doc;
    ++FPreviewRenders;
    ShowError(error);
}

bool TFraRichEditAdv::PreviewActive() const
{
    return FFraEdits && FFraEdits->ActivePageText() == PreviewPageText();
}

void TFraRichEditAdv::PageChanged()
{
    // Coming back to the preview without a change to the template or a value keeps the rendering
    // made before.
    if (!PreviewActive() || !(FTemplateChanged || FParamValueChanged))
        return;
    platform::gui::THourglass hourglass;
    RenderPreview();
    FTemplateChanged = false;
    FParamValueChanged = false;
}

void TFraRichEditAdv::TemplateChanged()
{
    if (FIniting)
        return;
    FTemplateChanged = true;
    if (FExprParser) {
        // Each change moves the stamp and restarts the timer, so codes are collected only after a
        // pause in typing, not at each key.
        FLastExprChangedAt = Now();
        // One millisecond more than the delay, because DoAppIdle tests for strictly more. Nothing
        // is connected to the timer here; its timeout wakes the event loop, so that an idle pass
        // can follow when the user does nothing else.
        FDueTimer.start(int(kEvaluateDelayMs) + 1);
    }
}

void TFraRichEditAdv::DoAppIdle()
{
    // One pass does at most one of the two jobs, with code collection first; a changed value keeps
    // its flag and is rendered in a later pass. Template edits are not looked at for the preview
    // here, since PageChanged picks them up on the switch.
    if (FLastExprChangedAt && Now() - FLastExprChangedAt > kEvaluateDelayMs) {
        // Cleared before collecting, so the same change is not collected again in the next pass.
        FLastExprChangedAt = 0;
        CollectCodes();
    } else if (PreviewActive() && FParamValueChanged) {
        FParamValueChanged = false;
        RenderPreview();
    }
    panes::TemplateParamsIdle(FFraParams, FParamFilterd, FNeedLocateVarName);
}

// ---- template and grid

void TFraRichEditAdv::TemplateClicked()
{
    // Only the text of the clicked paragraph is searched. A code found is just noted;
    // TemplateParamsIdle receives it in the next idle pass. A click beside a code keeps the
    // earlier request.
    const QTextCursor cursor = FRichTemplate->Edit()->textCursor();
    const QString code = panes::BracketedCodeAt(cursor.block().text(), cursor.positionInBlock());
    if (!code.isEmpty())
        FNeedLocateVarName = code;
}

void TFraRichEditAdv::GridDblClick()
{
    // Inserting makes sense only while the template page is up, as the preview is read-only and
    // rebuilt from the template.
    if (!FFraParams || FFraEdits->ActivePageText() != TemplatePageText())
        return;
    const QString code = FFraParams->GetCurrVarName();
    if (code.isEmpty())
        return;
    // A variable Total goes in as "[Total]" at the cursor, replacing a selection. The insertion
    // sends textChanged, so TemplateChanged schedules the collection of codes as for typing.
    FRichTemplate->Edit()->textCursor().insertText(QStringLiteral("[%1]").arg(code));
    RepaintGrid();
}

void TFraRichEditAdv::RepaintGrid()
{
    // The grid paints on its viewport, so the viewport is what has to be updated. There is no grid
    // when Init was given no variables.
    if (FFraParams)
        FFraParams->grdData->viewport()->update();
}
