// The template-text memo editor: the plain text dialogs, the three template modes, evaluation at
// idle, the used codes steering the parameter grid, and the links between box and grid.
#include "uFraConfirmMemo.h"

#include "uFraPages.h"
#include "uFraParams.h"
#include "uFrmConfirm.h"
#include "uGuiColors.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uSGrid.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace panes {

namespace {

const QString& ParamPageTitle()
{
    static const QString title = QStringLiteral("模板参数");
    return title;
}

// A dialog's confirm check: the accept event asked with the trimmed text.
template <class F>
ui::TFrmConfirm::TConfirmEventOf<TFraConfirmMemo> Confirmer(TFraConfirmMemo::TAcceptStrEvent accept, F textOf)
{
    // The closure owns its copy of the accept event, so it does not depend on the caller's object.
    // Without an event the message stays untouched.
    return [accept = std::move(accept), textOf](TFraConfirmMemo* frame, QString& message) {
        if (accept)
            accept(textOf(frame).trimmed(), message);
    };
}

// The frame remains the caller's, who reads the edited text from it after the dialog has answered
// true.
bool RunEditor(const QString& title, TFraConfirmMemo* frame, bool resizable,
    const TFraConfirmMemo::TAcceptStrEvent& accept)
{
    return ui::TFrmConfirm::Execute<TFraConfirmMemo>(
        title, frame, {}, Confirmer(accept, [](TFraConfirmMemo* f) { return f->Value(); }), nullptr,
        [](TFraConfirmMemo* f) { f->mmo1->setFocus(); }, resizable, true);
}

void RunReadOnly(const QString& title, TFraConfirmMemo* frame, bool resizable)
{
    frame->mmo1->setReadOnly(true);
    ui::TFrmConfirm::Execute<TFraConfirmMemo>(title, frame, {}, {}, nullptr, {}, resizable, false);
}

} // namespace

QStringList SortedCodes(QStringList ACodes)
{
    // unique drops neighbouring duplicates alone, so the sort must come first: b, a, b becomes a,
    // b. The fixed order also lets TakeUsedCodes compare two lists directly.
    std::sort(ACodes.begin(), ACodes.end());
    ACodes.erase(std::unique(ACodes.begin(), ACodes.end()), ACodes.end());
    return ACodes;
}

// In "x[ab]y" columns 1 to 5 answer "ab": at 5, just behind the "]", the search for it starts one
// column back, at 4. Column 6 starts at 5, finds no "]" and answers empty.
QString BracketedCodeAt(const QString& ALine, int ACol)
{
    // For an empty line the start index would become -1, which Qt reads as the last character.
    if (ALine.isEmpty())
        return {};
    const int open = int(ALine.lastIndexOf(u'[', std::min<qsizetype>(ACol, ALine.size() - 1)));
    const int close = int(ALine.indexOf(u']', std::max(ACol - 1, 0)));
    return open >= 0 && close > open ? ALine.mid(open + 1, close - open - 1) : QString();
}

qint64 SteadyTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // The added 1 keeps the first reading above zero, because a zero time stamp means that no edit
    // is waiting.
    return clock.elapsed() + 1;
}

QAction* NewShowAllCodesAction(QWidget* AOwner, std::function<TFraParams*()> AGrid)
{
    auto* action = new QAction(QStringLiteral("显示所有代码"), AOwner);
    action->setCheckable(true);
    action->setChecked(true);
    // Connected after the initial setChecked, so creation triggers no refresh. The grid is asked
    // for at each toggle because it may not exist yet when the action is made.
    QObject::connect(action, &QAction::toggled, AOwner, [grid = std::move(AGrid)] {
        if (TFraParams* params = grid())
            params->RefreshGrid();
    });
    return action;
}

// The handlers hold AUsed and AAllUsed by reference: both lists must outlive the parameter frame,
// and the caller has to update these same objects. AHost needs a layout beforehand.
TFraParams* AddTemplateParams(QWidget* AHost, IVarContainer* AContainer, QAction* AShowAll,
    const QStringList& AUsed, const QStringList& AAllUsed, std::function<void()> AOnValueChanged,
    std::function<void()> AOnGridDblClick, ui::TFraPages*& APages)
{
    APages = new ui::TFraPages(AHost);
    AHost->layout()->addWidget(APages);
    auto* params = new TFraParams(nullptr, AContainer);
    params->Init();
    // Codes in the current template are enabled; visibility goes by the larger list of codes used
    // so far, so a code just removed from the template stays in view, disabled.
    params->OnItemEnabled
        = [&AUsed](TFraParams*, const QString& name, bool& enabled) { enabled = AUsed.contains(name); };
    params->OnItemVisible = [&AAllUsed, AShowAll](TFraParams*, const QString& name, bool& visible) {
        visible = AShowAll->isChecked() || AAllUsed.contains(name);
    };
    params->OnValueChanged = [changed = std::move(AOnValueChanged)](TFraParams*) { changed(); };
    params->OnGridDblClick = [dblClick = std::move(AOnGridDblClick)](TFraParams*) { dblClick(); };
    params->grdData->setContextMenuPolicy(Qt::ActionsContextMenu);
    params->grdData->addAction(AShowAll);
    APages->AddPage(ParamPageTitle(), params);
    APages->AutoCollapsbleSetting();
    return params;
}

bool TakeUsedCodes(QStringList ACodes, QStringList& AUsed, QStringList& AAllUsed, TFraParams* AShowIn,
    const QAction* AShowAll)
{
    // Normalised before comparing, so a template that merely reorders or repeats its codes counts
    // as unchanged.
    ACodes = SortedCodes(std::move(ACodes));
    if (ACodes == AUsed)
        return false;
    // Both lists are updated before the grid is touched, since its handlers read them. AAllUsed
    // grows by union: after a, b and then b, c the used codes are b, c and the list of all holds
    // a, b, c.
    AUsed = ACodes;
    AAllUsed = SortedCodes(AAllUsed + ACodes);
    if (AShowIn) {
        // With all codes shown the set of rows stays the same and just their enabled state
        // changes, so a repaint is enough; with the filter on, rows may appear and the grid is
        // rebuilt.
        if (AShowAll->isChecked())
            AShowIn->grdData->viewport()->update();
        else
            AShowIn->RefreshGrid();
    }
    return true;
}

void TemplateParamsIdle(TFraParams* AParams, bool& AFiltered, QString& ANeedLocateVarName)
{
    if (!AParams)
        return;
    // The first idle pass applies the filter once, ahead of the locating below, so that the search
    // runs on the rows as finally shown.
    if (!AFiltered) {
        AFiltered = true;
        AParams->RefreshGrid();
    }
    if (!ANeedLocateVarName.isEmpty()) {
        AParams->LocateVarName(ANeedLocateVarName);
        ANeedLocateVarName.clear();
    }
}

TFraConfirmMemo::TFraConfirmMemo(QWidget* AOwner)
    : QWidget(AOwner)
    , TickSource(SteadyTicks)
{
    BuildControls();
    FDueTimer.setSingleShot(true);
}

TFraConfirmMemo::~TFraConfirmMemo()
{
    // The idle handler captures this frame, so it must be gone before the frame is. Zero means
    // that Init never registered one.
    if (FIdleId)
        platform::IdleHub::instance().remove(FIdleId);
}

void TFraConfirmMemo::BuildControls()
{
    resize(770, 487);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(30);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(6, 0, 6, 0);
    rbPreview = new QRadioButton(QStringLiteral("预览模式"), pnlTop);
    rbTemplate = new QRadioButton(QStringLiteral("模板模式"), pnlTop);
    rbValue = new QRadioButton(QStringLiteral("参数值模式"), pnlTop);
    // Checked before the buttons are connected. They are wired to clicked, which setChecked does
    // not emit, so selecting a mode from code does not call SetMode.
    rbTemplate->setChecked(true);
    lblExprHint = new QLabel(QStringLiteral("表达式错误提示"), pnlTop);
    lblExprHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblExprHint->setWordWrap(true);
    top->addWidget(rbPreview);
    top->addWidget(rbTemplate);
    top->addWidget(rbValue);
    top->addStretch(1); // keeps the buttons together while the error label is hidden
    top->addWidget(lblExprHint, 1);
    // The mode bar and the parameter panel stay hidden until Init shows them; the plain text
    // dialogs run without Init and show the box alone.
    pnlTop->hide();
    layout->addWidget(pnlTop);

    splMain = new QSplitter(Qt::Vertical, this);
    splMain->setChildrenCollapsible(false);
    mmo1 = new QPlainTextEdit(splMain);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pnlParams = new QWidget(splMain);
    pnlParams->setProperty(ui::TFraPages::kCollapsibleHost, true);
    auto* params = new QVBoxLayout(pnlParams);
    params->setContentsMargins(0, 0, 0, 0);
    splMain->addWidget(mmo1);
    splMain->addWidget(pnlParams);
    // The default height of 487 less the 30 of the mode bar leaves 303 for the box and 154 for the
    // parameters.
    splMain->setSizes({487 - 30 - 154, 154});
    pnlParams->hide();
    layout->addWidget(splMain, 1);

    actShowAllCodes = NewShowAllCodesAction(this, [this] { return FFraParams; });

    // The init capture copies the mode, because a structured binding cannot be captured by name
    // before C++20.
    for (auto [button, mode] :
        {std::pair {rbPreview, mdPreview}, {rbTemplate, mdTemplate}, {rbValue, mdValue}})
        connect(button, &QRadioButton::clicked, this, [this, mode = mode] { SetMode(mode); });
    connect(mmo1, &QPlainTextEdit::textChanged, this, [this] { MemoChanged(); });
    // Mouse events of a scroll area arrive at its viewport, so a filter on the edit itself would
    // miss the clicks.
    mmo1->viewport()->installEventFilter(this);
}

// ---- the dialogs

bool TFraConfirmMemo::Execute(
    const QString& ATitle, QString& AValue, bool ASupportResize, const TAcceptStrEvent& AAcceptEvent)
{
    TFraConfirmMemo frame;
    frame.SetValue(AValue);
    // The caller's value is written back after acceptance alone; a cancelled dialog leaves it as
    // it was. The same holds for the list variant, which hands its lines back untrimmed.
    if (!RunEditor(ATitle, &frame, ASupportResize, AAcceptEvent))
        return false;
    AValue = frame.Value().trimmed();
    return true;
}

bool TFraConfirmMemo::Execute(
    const QString& ATitle, QStringList& AValues, bool ASupportResize, const TAcceptStrEvent& AAcceptEvent)
{
    TFraConfirmMemo frame;
    frame.SetValues(AValues);
    if (!RunEditor(ATitle, &frame, ASupportResize, AAcceptEvent))
        return false;
    AValues = frame.Values();
    return true;
}

void TFraConfirmMemo::ExecuteReadOnly(const QString& ATitle, const QString& AValue, bool ASupportResize)
{
    TFraConfirmMemo frame;
    frame.SetValue(AValue);
    RunReadOnly(ATitle, &frame, ASupportResize);
}

void TFraConfirmMemo::ExecuteReadOnly(const QString& ATitle, const QStringList& AValues, bool ASupportResize)
{
    TFraConfirmMemo frame;
    frame.SetValues(AValues);
    RunReadOnly(ATitle, &frame, ASupportResize);
}

bool TFraConfirmMemo::ExecuteWidthParams(QWidget* AOwner, const QString& ATitle, bool ASupportResize,
    const TAcceptStrEvent& AAcceptEvent, const QString& AExprDelimiter, IStrExprParser* AExprParser,
    IVarContainer* AVarContainer, QString& AValue, QString& AExpr)
{
    Q_UNUSED(AOwner); // the confirm host parents its windows to the program's main window
    TFraConfirmMemo frame;
    // A copy of the incoming template for the callback, which runs Init inside the dialog call,
    // before AExpr is assigned.
    const QString expr = AExpr;
    const bool ok = ui::TFrmConfirm::Execute<TFraConfirmMemo>(
        ATitle, &frame, {}, Confirmer(AAcceptEvent, [](TFraConfirmMemo* f) { return f->Value(); }), nullptr,
        [&](TFraConfirmMemo* f) {
            platform::gui::THourglass hourglass;
            f->Init(expr, AExprParser, AExprDelimiter, AVarContainer);
            f->mmo1->setFocus();
        },
        ASupportResize, true);
    if (!ok)
        return false;
    // Which text is the value depends on the mode at closing: the box in value mode, the last
    // evaluated text otherwise. The template comes from FExpr each time, as the box may be showing
    // something else.
    switch (frame.Mode()) {
    case mdValue:
        AExpr = frame.FExpr;
        AValue = frame.mmo1->toPlainText().trimmed();
        break;
    case mdPreview:
        AExpr = frame.FExpr;
        AValue = frame.FText;
        break;
    default:
        // A template edit not yet evaluated is evaluated now, so the value matches the template.
        frame.FExpr = frame.mmo1->toPlainText();
        // A stamp that is still set means the idle evaluation has not run. Clearing it first keeps
        // that from evaluating the same edit again.
        if (frame.FLastExprChangedAt) {
            frame.FLastExprChangedAt = 0;
            frame.Evaluate(true);
        }
        AExpr = frame.FExpr.trimmed();
        AValue = frame.FText;
        break;
    }
    return true;
}

// ---- properties

QString TFraConfirmMemo::Value() const
{
    // In preview the box shows the result, so the template is taken from FExpr. In value mode the
    // answer is the parameter's text, which is also what the accept event then gets.
    return FMode == mdPreview ? FExpr : mmo1->toPlainText();
}

void TFraConfirmMemo::SetValue(const QString& AValue)
{
    // Without the guard of SetBoxText this reaches MemoChanged like typing.
    mmo1->setPlainText(AValue);
}

QStringList TFraConfirmMemo::Values() const
{
    // An empty box answers a list with one empty string, not an empty list. An entry that itself
    // contains a line break comes back from the box as two.
    return mmo1->toPlainText().split(u'\n');
}

void TFraConfirmMemo::SetValues(const QStringList& AValues)
{
    mmo1->setPlainText(AValues.join(u'\n'));
}

qint64 TFraConfirmMemo::Now() const
{
    // Kept at 1 or more whatever the tick source answers, since zero stands for no waiting edit in
    // FLastExprChangedAt.
    return std::max<qint64>(1, TickSource());
}

// ---- template editing

void TFraConfirmMemo::Init(const QString& AValue, IStrExprParser* AExprParser, const QString& AExprDelimiter,
    IVarContainer* AVarContainer)
{
    FVarContainer = AVarContainer;
    // A container that cannot save values, or a null one, gives null here, and value mode is then
    // not offered.
    FVarSaver = dynamic_cast<IVarContainSaver*>(AVarContainer);
    rbValue->setVisible(FVarSaver != nullptr);
    FExprDelimiter = AExprDelimiter;
    FExprParser = AExprParser;
    QPalette red = lblExprHint->palette();
    red.setColor(QPalette::WindowText, platform::gui::ColorToQColor(clRed));
    lblExprHint->setPalette(red);
    lblExprHint->hide();
    pnlTop->show();
    pnlParams->show();
    // Emptied before the grid is created, because its handlers are bound to these two lists.
    FUsedCodes.clear();
    FAllUsedCodes.clear();

    // A changed parameter just sets a flag; DoAppIdle evaluates later, so several changes in a row
    // cost one evaluation.
    FFraParams = AddTemplateParams(
        pnlParams, AVarContainer, actShowAllCodes, FUsedCodes, FAllUsedCodes,
        [this] { FParamValueChanged = true; }, [this] { GridDblClick(); }, FFraPages);
    FFraPages->OnPagesCollapsed = [this](ui::TFraPages* pages) { ParamPageOpened(!pages->PagesCollapsed()); };

    // While set, MemoChanged ignores the box and Evaluate leaves the grid alone; the first idle
    // pass refreshes it anyway.
    FIniting = true;
    SetBoxText(AValue);
    FExpr = AValue;
    // Must run before the choice below, since CanEditValue relies on the used codes collected
    // here.
    Evaluate(true);
    FIniting = false;

    // A template consisting of one writable code opens directly on its value with the parameters
    // folded away; any other opens as a template, with its first code to be located in the grid.
    if (FVarSaver && CanEditValue()) {
        rbValue->setEnabled(true);
        rbValue->setChecked(true);
        // Set directly, because SetMode would first save the box text as belonging to the mode
        // being left.
        FMode = mdValue;
        SetBoxText(FText);
        SetBoxEditable(true);
        FFraPages->SetPagesCollapsed(true);
    } else {
        rbValue->setEnabled(false);
        rbTemplate->setChecked(true);
        FMode = mdTemplate;
        SetBoxEditable(true);
        if (!FUsedCodes.isEmpty())
            FNeedLocateVarName = FUsedCodes.first();
    }
    // Registered once, even if Init is called again.
    if (!FIdleId)
        FIdleId = platform::IdleHub::instance().add([this] {
            DoAppIdle();
            return false;
        });
}

void TFraConfirmMemo::Evaluate(bool ACollect)
{
    if (!FExprParser)
        return;
    QStringList used;
    QString error;
    FText.clear();
    // Stays false when the parser throws, so an exception shows the hint label just as a reported
    // error does.
    bool ok = false;
    try {
        ok = FExprParser->ParseAsStr(
            FExpr, ACollect ? &used : nullptr, FText, error, FVarContainer, FExprDelimiter);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    lblExprHint->setText(error);
    lblExprHint->setVisible(!ok);
    // These two modes show the result, so the box follows it; in template mode the box holds the
    // user's text and is left alone.
    if (FMode == mdPreview || FMode == mdValue)
        SetBoxText(FText);
    if (!ACollect)
        return;
    // While initialising no grid is passed, so the lists are updated without a refresh.
    if (!TakeUsedCodes(used, FUsedCodes, FAllUsedCodes, FIniting ? nullptr : FFraParams, actShowAllCodes))
        return;
    // isHidden tells whether the button itself was hidden, as Init does without a saver; isVisible
    // would also be false while the dialog is not yet shown.
    if (!rbValue->isHidden()) {
        const bool editable = CanEditValue();
        rbValue->setEnabled(editable);
        if (FMode == mdValue)
            SetBoxEditable(editable);
    }
}

// True when the template is one bare code that may be written. With "[" and "]" as first and last
// delimiter characters and the code abc, "[abc]" passes, also with line breaks behind it, while
// "[abc]x" or a trailing space does not.
bool TFraConfirmMemo::CanEditValue()
{
    if (FUsedCodes.size() != 1 || FExprDelimiter.size() <= 2)
        return false;
    const QString& code = FUsedCodes.first();
    try {
        if (!FVarSaver || FVarSaver->IsReadOnly(code))
            return false;
    } catch (const std::exception&) {
        // If the container cannot tell whether the code is read-only, the value is treated as not
        // editable.
        return false;
    }
    QString expr = FExpr;
    while (expr.size() > 1 && (expr.endsWith(u'\r') || expr.endsWith(u'\n')))
        expr.chop(1);
    return expr == FExprDelimiter.front() + code + FExprDelimiter.back();
}

void TFraConfirmMemo::SetBoxText(const QString& AText)
{
    // setPlainText emits textChanged at once, so the flag must be up around it; otherwise showing
    // a result would be stored as a parameter value or a template.
    FTextAssinging = true;
    mmo1->setPlainText(AText);
    FTextAssinging = false;
}

void TFraConfirmMemo::SetBoxEditable(bool AEditable)
{
    mmo1->setReadOnly(!AEditable);
    QPalette pal = mmo1->palette();
    pal.setColor(QPalette::Base, platform::gui::ColorToQColor(AEditable ? clWhite : clBtnFace));
    mmo1->setPalette(pal);
}

void TFraConfirmMemo::MemoChanged()
{
    if (FIniting || FTextAssinging)
        return;
    // In value mode each change goes straight into the variable of the first used code. If that
    // fails the message is shown and FText keeps its former content.
    if (FMode == mdValue && !FUsedCodes.isEmpty()) {
        if (FVarSaver) {
            try {
                FVarSaver->SetVarValue(FUsedCodes.first(), mmo1->toPlainText());
            } catch (const std::exception& e) {
                lblExprHint->setText(QString::fromUtf8(e.what()));
                lblExprHint->show();
                return;
            }
        }
        // With a single code the box text is the result itself, so no evaluation is needed. A
        // folded grid is skipped here and repainted by ParamPageOpened on opening.
        if (FUsedCodes.size() == 1) {
            FText = mmo1->toPlainText();
            if (ParamPageOpen())
                RepaintGrid();
        } else {
            FParamValueChanged = true;
        }
    } else if (FMode == mdTemplate) {
        FExpr = mmo1->toPlainText();
        if (FExprParser) {
            // Stamped anew with each change, so the delay counts from the last keystroke.
            FLastExprChangedAt = Now();
            // One millisecond longer than the delay, because DoAppIdle asks for strictly more than
            // it: an edit stamped 1000 is not yet due at 1000 plus the delay.
            FDueTimer.start(int(kEvaluateDelayMs) + 1);
        }
    }
}

void TFraConfirmMemo::DoAppIdle()
{
    if (FLastExprChangedAt && Now() - FLastExprChangedAt > kEvaluateDelayMs) {
        FLastExprChangedAt = 0;
        Evaluate(true);
    }
    // In template mode the flag stays up until preview or value mode is entered. The codes are not
    // collected again, as just values have changed.
    if ((FMode == mdPreview || FMode == mdValue) && FParamValueChanged) {
        FParamValueChanged = false;
        Evaluate(false);
    }
    // Comes last, so that locating a code works with the lists the evaluation above has updated.
    TemplateParamsIdle(FFraParams, FParamFilterd, FNeedLocateVarName);
}

void TFraConfirmMemo::SetMode(TMode AMode)
{
    if (FIniting) {
        FMode = AMode;
        return;
    }
    // The box is about to be refilled, so its text is saved to where the old mode keeps it. Value
    // mode needs no saving here, as MemoChanged has handled its edits already.
    if (FMode == mdPreview)
        FText = mmo1->toPlainText();
    else if (FMode == mdTemplate)
        FExpr = mmo1->toPlainText();
    // Assigned before any evaluation, because Evaluate looks at FMode to decide whether the box
    // gets the result.
    FMode = AMode;
    for (auto [button, mode] :
        {std::pair {rbPreview, mdPreview}, {rbTemplate, mdTemplate}, {rbValue, mdValue}})
        if (mode == AMode && !button->isChecked())
            button->setChecked(true);
    // Remembered before clearing: a waiting template edit is evaluated during the switch, so the
    // new mode does not show the result of the older template.
    const bool pending = FLastExprChangedAt != 0;
    FLastExprChangedAt = 0;
    switch (AMode) {
    case mdPreview:
        SetBoxEditable(false);
        if (pending)
            Evaluate(true);
        else
            SetBoxText(FText);
        break;
    case mdTemplate:
        SetBoxEditable(true);
        SetBoxText(FExpr);
        // Done on the first switch to template mode alone; afterwards the user's own folding of
        // the parameters is respected.
        if (!FTemplateClicked) {
            FTemplateClicked = true;
            if (FFraPages)
                FFraPages->SetPagesCollapsed(false);
            if (!FUsedCodes.isEmpty())
                FNeedLocateVarName = FUsedCodes.first();
        }
        break;
    case mdValue: {
        if (pending) {
            Evaluate(true);
        } else {
            // With one used code the box shows the variable's own value. Several codes, a failed
            // lookup, or a null or empty value fall back to the last evaluated text.
            TSVariant value;
            bool found = false;
            try {
                found = FUsedCodes.size() == 1 && FVarContainer
                    && FVarContainer->FindVarValue(FUsedCodes.first(), value);
            } catch (const std::exception&) {
                found = false;
            }
            SetBoxText(found && !value.IsNull() && !value.IsEmpty() ? value.ToString() : FText);
        }
        // Asked after the evaluation, which may have changed the used codes.
        SetBoxEditable(CanEditValue());
        break;
    }
    case mdNone:
        break;
    }
}

// ---- box and grid

bool TFraConfirmMemo::eventFilter(QObject* watched, QEvent* event)
{
    // By the release the press has already moved the caret, so MemoClicked reads the new position.
    // The event still goes on to the box.
    if (watched == mmo1->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        MemoClicked();
    return QWidget::eventFilter(watched, event);
}

// The code between the nearest "[" at or left of the caret and the nearest "]" at or right of it,
// on the caret's line, is selected in the grid at the next idle moment.
void TFraConfirmMemo::MemoClicked()
{
    const QTextCursor cursor = mmo1->textCursor();
    const QString code = BracketedCodeAt(cursor.block().text(), cursor.positionInBlock());
    if (!code.isEmpty())
        FNeedLocateVarName = code;
}

void TFraConfirmMemo::GridDblClick()
{
    // Codes are inserted in template mode alone, because in the other modes the box holds a result
    // or a value.
    if (FMode != mdTemplate || !FFraParams)
        return;
    const QString code = FFraParams->GetCurrVarName();
    if (code.isEmpty())
        return;
    // Replaces a selection if there is one. The resulting textChanged leads through MemoChanged to
    // the delayed evaluation, so nothing is evaluated here.
    mmo1->textCursor().insertText(QStringLiteral("[%1]").arg(code));
    RepaintGrid();
}

void TFraConfirmMemo::RepaintGrid()
{
    if (FFraParams)
        FFraParams->grdData->viewport()->update();
}

void TFraConfirmMemo::ParamPageOpened(bool AOpen)
{
    // Catches up on value changes that were not painted while the page was folded.
    if (AOpen)
        RepaintGrid();
}

bool TFraConfirmMemo::ParamPageOpen() const
{
    // Before Init there are no pages, which counts as closed.
    return FFraPages && !FFraPages->PagesCollapsed();
}

} // namespace panes
