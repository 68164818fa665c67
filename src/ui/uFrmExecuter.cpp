// The executer host; see uFrmExecuter.h.
#include "uFrmExecuter.h"

#include "uDialogSeam.h"
#include "uHostLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Hosts a caller's control above a bar with OK, Close and a progress strip, and runs the caller's
// job when OK is pressed. Run calls the job synchronously, so the job reports back through the
// progress methods while Run is still on the stack. Meanwhile FRunning holds off UpdateActions,
// and the Close button carries Cancel instead of Close. Separate timers drive the automatic OK,
// the repeating bar, the polling of a wait and the delayed start of a job. The static functions at
// the end build ready-made message, waiting and input windows on this host.
constexpr int kExecButtonWidth = 75;
constexpr int kExecButtonHeight = 25;
constexpr int kCloseRightMargin = 18;
constexpr int kButtonGap = 11;
constexpr int kOptionGap = 15;
const QString kCloseCaption = QStringLiteral("关闭(&C)");
const QString kCancelCaption = QStringLiteral("取消(&C)");
const QString kDefaultOkCaption = QStringLiteral("确定(&O)");

// How much a button of width `width` grows for a caption of `length` characters.
int CaptionGrowth(int width, qsizetype length)
{
    // Allows a fifth of the width per character plus 4. Width 75 with 6 characters gives 30 * 6 /
    // 2 + 4 - 75 = 19, so the button becomes 94 wide. Four characters give -11, which is why
    // callers apply only a positive result.
    return static_cast<int>(width * 2.0 / 5.0 * length / 2.0) + 4 - width;
}

QWidget* MessagePanel(const QString& message)
{
    auto* panel = new QWidget;
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    auto* label = new QLabel(message, panel);
    label->setObjectName(QStringLiteral("lblMessage"));
    label->setFont(HostFont());
    // Measured after the font is set, as the panel size below is derived from it.
    const QSize size = label->sizeHint();
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(label, 0, Qt::AlignCenter);
    panel->resize(size.width() + 40, size.height() + 60);
    // The panel has no parent, so the caller must own it.
    return panel;
}

} // namespace

// Lets code inside the content reach the host's progress through its top-level window. The result
// is null when the widget is null or its window offers no progress.
IProgress* FindProgress(QWidget* widget)
{
    return widget ? dynamic_cast<IProgress*>(widget->window()) : nullptr;
}

TFrmExecuter::TFrmExecuter(QWidget* owner)
    : TModalHost(owner)
{
    setObjectName(RandomHostName(QStringLiteral("FrmExecuter")));
    setWindowTitle(QStringLiteral("FrmExecuter"));
    setFont(HostFont());
    setMinimumSize(350, 120);
    resize(344, 171);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FPnlButtons = new QWidget(this);
    FPnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    FPnlButtons->setFixedHeight(kButtonBarHeight);
    StyleButtonBar(*FPnlButtons);
    // The filter places the buttons again whenever the bar is resized, as they are not in a
    // layout.
    FPnlButtons->installEventFilter(this);
    layout->addWidget(FPnlButtons);

    FPnlOption = new QWidget(FPnlButtons);
    FPnlOption->setObjectName(QStringLiteral("pnlOption"));
    auto* optionLayout = new QVBoxLayout(FPnlOption);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    // The strip lives inside the option area, so it shares its place with the caller's option
    // panel and is raised above it when shown.
    FPnlProgress = new QWidget(FPnlOption);
    FPnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    FPnlProgress->setAutoFillBackground(true);
    auto* progressLayout = new QVBoxLayout(FPnlProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(1);
    FLblValue = new QLabel(QStringLiteral("0%"), FPnlProgress);
    FLblValue->setObjectName(QStringLiteral("lblValue"));
    FPbValue = new QProgressBar(FPnlProgress);
    FPbValue->setRange(0, 100);
    FPbValue->setTextVisible(false);
    FPbValue->setFixedHeight(10);
    progressLayout->addWidget(FLblValue);
    progressLayout->addWidget(FPbValue, 1);
    optionLayout->addWidget(FPnlProgress);
    FPnlProgress->hide();

    FBtnOk = MakeHostButton(FPnlButtons, kDefaultOkCaption, QSize(kExecButtonWidth, kExecButtonHeight));
    FBtnOk->setObjectName(QStringLiteral("btnOk"));
    FBtnClose = MakeHostButton(FPnlButtons, kCloseCaption, QSize(kExecButtonWidth, kExecButtonHeight));
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    FOkMenu = new QMenu(this);
    connect(FBtnOk, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(FBtnClose, &QPushButton::clicked, this, [this] {
        // One button has two roles: while a job can be cancelled it asks the job, otherwise it
        // closes the window.
        if (FCloseCarries == TCloseAction::Cancel)
            CancelProgress();
        else
            done(QDialog::Rejected);
    });

    FTimer1.setInterval(1000);
    FTmrRepeat.setInterval(1000);
    FTmrWatting.setInterval(1000);
    FTmrExecute.setInterval(500);
    connect(&FTimer1, &QTimer::timeout, this, &TFrmExecuter::CountdownTick);
    connect(&FTmrRepeat, &QTimer::timeout, this, &TFrmExecuter::RepeatTick);
    connect(&FTmrWatting, &QTimer::timeout, this, &TFrmExecuter::WattingTick);
    connect(&FTmrExecute, &QTimer::timeout, this, &TFrmExecuter::ExecuteTick);
    PlaceButtons();
}

TFrmExecuter::~TFrmExecuter()
{
    // The option panel belongs to the caller. It is taken out before the child widgets are
    // destroyed, which would delete it too; a panel that has since moved to another parent is left
    // alone.
    if (FOptionPanel && FOptionPanel->parentWidget() == FPnlOption) {
        FOptionPanel->hide();
        FOptionPanel->setParent(nullptr);
    }
}

void TFrmExecuter::Build(const QString& okCaption, QWidget* content, TAcceptEvent accept,
    TExecuteEvent execute, const QStringList& okItems)
{
    SetOkCaption(okCaption);
    // Without a job there is nothing for OK to start, so it is hidden for good, and callers that
    // want a bare OK must pass a job.
    if (execute) {
        FBtnClose->setText(kCancelCaption);
        FOnAccept = std::move(accept);
        FOnExecute = std::move(execute);
    } else {
        FOkHidden = true;
        FBtnOk->hide();
    }
    resize(content->width(), kButtonBarHeight + content->height()); // the content keeps its size
    LendContent(content, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content, 1);
    // Each menu entry passes its own caption to Run, which is how the job learns which one was
    // chosen.
    for (const QString& item : okItems)
        FOkMenu->addAction(item, this, [this, item] { Run(item); });
}

void TFrmExecuter::AttachContent(QWidget*, IProgressClient* progressClient, IFileDragHandler* dragHandler)
{
    // Kept as the fallback for BeginProgress when it is called without a client.
    FProgressClient = progressClient;
    if (dragHandler)
        SetDragHandler(dragHandler);
}

void TFrmExecuter::SetOkCaption(const QString& caption)
{
    if (caption.isEmpty() || caption == FOkCaption)
        return;
    FOkCaption = caption;
    FBtnOk->setText(caption);
    QString plain = caption;
    if (plain.length() >= 3) {
        // Growth starts from the current width and is never taken back, so a later short caption
        // keeps the wider button.
        const int grow = CaptionGrowth(FBtnOk->width(), caption.length());
        if (grow > 0)
            FBtnOk->setFixedWidth(FBtnOk->width() + grow);
    }
    PlaceButtons();
}

// With a bar 350 wide and both buttons 75 wide, Close starts at 257 and OK at 171, and the option
// area gets 171 - 15 - 8 = 148.
void TFrmExecuter::PlaceButtons()
{
    const int w = FPnlButtons->width();
    const int closeRight = w - kCloseRightMargin;
    FBtnClose->move(closeRight - FBtnClose->width(), 8);
    // Uses the standard button width, not that of Close, so the option area keeps its size when OK
    // takes the place of Close.
    const int regularOkLeft = closeRight - kExecButtonWidth - kButtonGap - FBtnOk->width();
    if (FOkAtClosePlace)
        FBtnOk->move(closeRight - FBtnOk->width(), 8);
    else
        FBtnOk->move(closeRight - FBtnClose->width() - kButtonGap - FBtnOk->width(), 8);
    FPnlOption->setGeometry(8, 5, std::max(0, regularOkLeft - kOptionGap - 8), 28);
}

bool TFrmExecuter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPnlButtons && event->type() == QEvent::Resize)
        PlaceButtons();
    return TModalHost::eventFilter(watched, event);
}

void TFrmExecuter::SetOptionPanel(QWidget* AOptionPanel)
{
    FOptionPanel = AOptionPanel;
    AOptionPanel->setParent(FPnlOption);
    static_cast<QVBoxLayout*>(FPnlOption->layout())->insertWidget(0, AOptionPanel);
    AOptionPanel->show();
    // A strip already showing must stay on top of the panel just added.
    if (FPnlProgress->isVisible())
        FPnlProgress->raise();
}

void TFrmExecuter::SupportResize()
{
    setSizeGripEnabled(true);
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowMinimizeButtonHint);
}

// The count is the number of seconds shown, not the exact delay: with 10 the ticks show 9 down to
// 0, and the eleventh presses OK.
void TFrmExecuter::SetAutoOkRemains(quint16 AValue)
{
    FAutoOkRemains = AValue;
    FTimer1.start();
}

void TFrmExecuter::SetOkDefault(bool value)
{
    FBtnOk->setDefault(value);
}

void TFrmExecuter::UpdateActions()
{
    // Run has disabled OK, and asking the accept callback now could enable it again in the middle
    // of the job.
    if (FRunning)
        return;
    bool enabled = true;
    // The empty caption asks about OK as a whole; PressOk asks again for each menu entry.
    if (FOnAccept)
        FOnAccept(QString(), enabled);
    FBtnOk->setEnabled(enabled);
}

void TFrmExecuter::PressOk()
{
    if (FOkHidden || !FBtnOk->isEnabled())
        return;
    // Without menu entries OK runs the job at once. Otherwise it only opens the menu, and the
    // chosen entry calls Run later.
    if (FOkMenu->actions().isEmpty()) {
        Run(QString());
        return;
    }
    for (QAction* item : FOkMenu->actions()) {
        bool enabled = true;
        if (FOnAccept)
            FOnAccept(item->text(), enabled);
        item->setEnabled(enabled);
    }
    FOkMenu->popup(OkMenuPoint());
}

QPoint TFrmExecuter::OkMenuPoint() const
{
    const qsizetype n = FOkMenu->actions().size();
    const int itemsHeight = static_cast<int>(n) * (FBtnOk->height() - 2);
    QPoint point = FBtnOk->mapToGlobal(QPoint(0, FBtnOk->height()));
    const QScreen* screen = FBtnOk->screen();
    // With no screen known, the large height makes the test below fail, so the menu opens under
    // the button.
    const int screenHeight = screen ? screen->geometry().height() : 1 << 16;
    // Three entries on a button 25 high count as 69. On a screen 1080 high with the button ending
    // at 1000, 1050 < 1069 holds and the menu goes above the button.
    if (screenHeight - 30 < itemsHeight + point.y())
        point = FBtnOk->mapToGlobal(QPoint(0, -itemsHeight));
    return point;
}

void TFrmExecuter::Run(const QString& caption)
{
    if (!FOnExecute)
        return;
    FPosition = 0;
    FPbValue->setValue(0);
    FStepName.clear();
    // Until the job calls BeginProgress there is no client, and pressing Cancel does nothing.
    FClosableClient = nullptr;
    // Set before OK is disabled, so that UpdateActions cannot undo it.
    FRunning = true;
    FBtnOk->setEnabled(false);
    SetCloseAction(TCloseAction::Cancel);
    QString message;
    // The job must set this to true for the window to close; by default it stays open for another
    // try.
    bool result = false;
    QString error;
    // No exception of the job leaves this method. It becomes an error box, and the window stays
    // open whatever the result says.
    try {
        FOnExecute(caption, message, result);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("未知错误");
    }
    // The buttons and the strip are put back before any message opens, because the message runs
    // its own modal window.
    FRunning = false;
    FPnlProgress->hide();
    FTmrRepeat.stop();
    SetCloseAction(TCloseAction::Close);
    FBtnOk->setEnabled(true);
    if (!error.isEmpty()) {
        dialogs().MessageBox({error, QApplication::applicationDisplayName(), MB_OK | MB_ICONERROR});
        return;
    }
    // A message does not stop the closing: with a true result it is shown first, then the window
    // ends as accepted.
    if (!message.isEmpty())
        ShowMessage(message);
    if (result)
        done(QDialog::Accepted);
}

// Role and caption change together, so the button never reads one thing and does the other.
void TFrmExecuter::SetCloseAction(TCloseAction action)
{
    FCloseCarries = action;
    FBtnClose->setText(action == TCloseAction::Cancel ? kCancelCaption : kCloseCaption);
}

void TFrmExecuter::CancelProgress()
{
    if (!FClosableClient)
        return;
    QString message;
    bool mayCancel = true;
    // The client can refuse in two ways: with a message, which is shown, or silently by clearing
    // mayCancel.
    FClosableClient->QueryCancel(message, mayCancel);
    if (!message.isEmpty()) {
        ShowMessage(message);
        return;
    }
    if (!mayCancel)
        return;
    FPnlProgress->hide();
    FTmrRepeat.stop();
    SetCloseAction(TCloseAction::Close);
    FBtnOk->setEnabled(true);
    FBtnClose->setEnabled(true);
    // The field is emptied before the call, so a client that begins new progress inside Cancelled
    // keeps the client it sets there.
    IClosableProgressClient* client = std::exchange(FClosableClient, nullptr);
    client->Cancelled();
}

bool TFrmExecuter::CanClose() const
{
    // Visibility is asked relative to the host, so a hidden host does not count against its
    // buttons. OK counts too, because a plain message has no Close button.
    return (FBtnClose->isVisibleTo(this) && FBtnClose->isEnabled())
        || (!FOkHidden && FBtnOk->isVisibleTo(this) && FBtnOk->isEnabled());
}

// Goes through the Close button so that its current role applies: a cancellable job is asked,
// otherwise the window closes. Nothing happens when the button is hidden or disabled.
void TFrmExecuter::reject()
{
    if (FBtnClose->isVisibleTo(this) && FBtnClose->isEnabled())
        FBtnClose->click();
}

void TFrmExecuter::closeEvent(QCloseEvent* event)
{
    // The event is always refused; the window ends only through done.
    event->ignore();
    if (FRunning || FCloseCarries == TCloseAction::Cancel) {
        CancelProgress(); // closing under a running job would pull the window from under it
        return;
    }
    if (CanClose())
        done(QDialog::Rejected);
}

void TFrmExecuter::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Enter itself, as on the desktop; elsewhere Enter presses the
        // default button, with its state as the text typed last leaves it.
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        if (focused && isAncestorOf(focused)
            && (qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused))) {
            // A disabled focused button still takes the key, so Enter does not fall through to OK.
            if (focused->isEnabled())
                focused->click();
            return;
        }
        if (FBtnOk->isDefault() && !FRunning) {
            // Brings the enabled state up to date, which PressOk relies on.
            UpdateActions();
            PressOk();
        }
        return;
    }
    TModalHost::keyPressEvent(event);
}

bool TFrmExecuter::OnContentDblClick()
{
    if (FOkHidden || !FBtnOk->isEnabled())
        return false;
    PressOk();
    return true;
}

void TFrmExecuter::ShowProgress()
{
    if (!FPnlProgress->isVisible()) {
        FPnlProgress->show();
        FPnlProgress->raise();
    }
}

void TFrmExecuter::SetValue(quint16 value)
{
    // Values above 100 are cut to 100, and reaching 100 hides the strip and stops the repeating
    // bar.
    FPosition = std::min<int>(value, 100);
    FPbValue->setValue(FPosition);
    UpdateProgressText();
    if (FPosition < 100) {
        ShowProgress();
    } else {
        FLblValue->clear();
        FStepName.clear();
        FPnlProgress->hide();
        FTmrRepeat.stop();
    }
}

void TFrmExecuter::UpdateProgressText()
{
    QString text;
    // With step "导入" at 40 the text is "正在导入,已完成40%". A repeating bar has no real percentage, so
    // only the step name is shown then.
    if (FPosition > 0 && !FTmrRepeat.isActive()) {
        text = QStringLiteral("已完成%1%").arg(FPosition);
        if (!FStepName.isEmpty())
            text = QStringLiteral("正在%1,%2").arg(FStepName, text);
    } else if (!FStepName.isEmpty()) {
        text = QStringLiteral("正在%1...").arg(FStepName);
    } else {
        text = QStringLiteral("正在执行...");
    }
    FLblValue->setText(text);
    // Painted at once, because a job busy on this thread would not let a queued paint through.
    FLblValue->repaint();
}

void TFrmExecuter::BeginProgress(const QString& stepName, IClosableProgressClient* client, bool repeat)
{
    FStepName = stepName;
    FPosition = 0;
    FPbValue->setValue(0);
    // The client given here wins. Otherwise the content's own client is used if it can also be
    // cancelled, and with neither the Close button keeps its role.
    FClosableClient = client ? client : dynamic_cast<IClosableProgressClient*>(FProgressClient);
    if (FClosableClient) {
        // Remembered so that EndProgress can put this role back.
        FCloseAction = FCloseCarries;
        SetCloseAction(TCloseAction::Cancel);
    }
    if (repeat) {
        // The strip itself appears with the first tick, a second later.
        FTmrRepeat.start();
        if (!stepName.isEmpty())
            FLblValue->setText(QStringLiteral("正在%1...").arg(stepName));
    }
}

bool TFrmExecuter::IsProgressing() const
{
    return FPnlProgress->isVisibleTo(const_cast<TFrmExecuter*>(this));
}

// Advances by a share of what is left, not of the whole. With one level of 4 steps the position
// goes 0, 25, then 25 + 75 / 4 = 43. A second level of 5 steps moves from 0 only by 22 / 5 = 4, as
// each deeper level takes nine tenths of the share above it. With no levels it jumps straight to
// 100.
void TFrmExecuter::StepIt()
{
    quint16 rest = static_cast<quint16>(100 - FPosition);
    for (size_t level = 0; level < FProgressSteps.size(); ++level) {
        if (level > 0)
            rest = static_cast<quint16>(rest * 9 / 10);
        // A level of zero steps is passed over, which also avoids dividing by zero.
        if (FProgressSteps[level] != 0)
            rest = static_cast<quint16>(rest / FProgressSteps[level]);
    }
    SetValue(static_cast<quint16>(FPosition + rest));
}

void TFrmExecuter::PopStep()
{
    if (!FProgressSteps.empty())
        FProgressSteps.pop_back();
}

void TFrmExecuter::EndProgress()
{
    FStepName.clear();
    FLblValue->clear();
    FPnlProgress->hide();
    FTmrRepeat.stop();
    SetCloseAction(FCloseAction);
}

void TFrmExecuter::RepeatTick()
{
    // Runs 0, 10 and so on to 100, then starts again from 0.
    FPosition = FPosition >= 100 ? 0 : FPosition + 10;
    FPbValue->setValue(std::min(FPosition, 100));
    ShowProgress();
}

void TFrmExecuter::CountdownTick()
{
    if (FAutoOkRemains > 0) {
        --FAutoOkRemains;
        FBtnOk->setText(QStringLiteral("%1(%2)").arg(FOkCaption).arg(FAutoOkRemains));
        return;
    }
    // Stopped before the press, since the job may run an event loop in which another tick would
    // press OK again.
    FTimer1.stop();
    FBtnOk->setText(FOkCaption);
    PressOk();
}

void TFrmExecuter::WattingTick()
{
    bool done = false;
    if (FOnWatting)
        FOnWatting(done);
    if (!done)
        return;
    FTmrWatting.stop();
    FBtnClose->setEnabled(true);
    // The local flag hides the method of the same name, hence the qualified call.
    TModalHost::done(QDialog::Accepted);
}

void TFrmExecuter::ExecuteTick()
{
    // Makes the timer fire once; the job may process events, and a second tick would start it
    // again.
    FTmrExecute.stop();
    if (!FOnExecute)
        return;
    Run(QString());
    // Run hides the strip when it ends, so it is shown again if the window is still open.
    if (isVisible())
        ShowProgress();
}

void TFrmExecuter::SetDragHandler(IFileDragHandler* handler)
{
    if (handler == FDragHandler)
        return;
    FDragHandler = handler;
    // Without a handler the window refuses drops altogether.
    setAcceptDrops(handler != nullptr);
}

QStringList TFrmExecuter::DroppedFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        // Web links and folders are left out, so a drag of only those is not accepted.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            continue;
        files << path.trimmed();
    }
    return files;
}

void TFrmExecuter::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted on entering, so the same file filter is
    // applied here already.
    if (FDragHandler && event->mimeData()->hasUrls() && !DroppedFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

bool TFrmExecuter::DropUrls(const QList<QUrl>& urls)
{
    const QStringList files = DroppedFiles(urls);
    // True only when the handler reports the files as handled; otherwise the drop stays
    // unaccepted.
    return FDragHandler && !files.isEmpty() && FDragHandler->HandleFiles(files);
}

void TFrmExecuter::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls() && DropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
}

std::unique_ptr<TFrmExecuter> TFrmExecuter::CreateForPanel(
    QWidget* panel, const QString& okCaption, TExecuteEvent job)
{
    auto host = std::make_unique<TFrmExecuter>(GetDefaultOwner());
    // With no accept callback OK is enabled whenever no job runs.
    host->Build(okCaption, panel, {}, std::move(job), {});
    return host;
}

void TFrmExecuter::PutOkAtClosePlace()
{
    FOkAtClosePlace = true;
    FBtnClose->hide();
    PlaceButtons();
}

bool TFrmExecuter::ExecuteMsg(const QString& ATitle, const QString& AMessage,
    TCommonExecuteEvent AExecuteEvent, quint16 AAutoOkRemains, const QString& AOkCaption)
{
    std::unique_ptr<QWidget> panel(MessagePanel(AMessage));
    // The event is wrapped even when it is empty, because Build would hide OK without a job. The
    // wrapper then simply reports success and the window closes.
    auto host = CreateForPanel(
        panel.get(), AOkCaption, [AExecuteEvent](const QString&, QString& message, bool& result) {
            if (AExecuteEvent)
                AExecuteEvent(message, result);
            else
                result = true;
        });
    host->setWindowTitle(ATitle);
    host->SetOkDefault(true);
    // A message with nothing to run needs one button, so OK moves to the corner and Close
    // disappears.
    if (!AExecuteEvent)
        host->PutOkAtClosePlace();
    if (AAutoOkRemains > 0)
        host->SetAutoOkRemains(AAutoOkRemains);
    const bool ok = host->ShowModal() == QDialog::Accepted;
    // The host goes before the panel it has borrowed.
    host.reset();
    return ok;
}

void TFrmExecuter::ShowMessage(const QString& AMessage)
{
    // Closes itself after its countdown. With no event its job returns no message, so Run does not
    // open a further window from here.
    ExecuteMsg(QApplication::applicationDisplayName(), AMessage, {}, 10);
}

namespace {

bool RunWaitting(const QString& ATitle, const QString& AMessage, bool ACanClose, const QString& ACloseCaption,
    const std::function<void(TFrmExecuter&)>& install)
{
    auto panel = std::make_unique<QLabel>(AMessage);
    panel->setAlignment(Qt::AlignCenter);
    panel->setWordWrap(true);
    panel->resize(panel->sizeHint() + QSize(40, 60));
    // Built without a job, which hides OK; the work is plugged in by install afterwards.
    auto host
        = TFrmExecuter::CreateAs<QLabel>(TFrmExecuter::GetDefaultOwner(), QString(), panel.get(), {}, {});
    host->setWindowTitle(ATitle);
    host->btnOk()->setEnabled(ACanClose);
    host->SetOkDefault(true);
    install(*host);
    QPushButton* close = host->btnClose();
    if (ACanClose) {
        if (!ACloseCaption.isEmpty()) {
            close->setText(ACloseCaption);
            const int grow
                = ACloseCaption.length() >= 3 ? CaptionGrowth(close->width(), ACloseCaption.length()) : 0;
            if (grow > 0)
                close->setFixedWidth(close->width() + grow);
        }
        close->setEnabled(true);
    } else {
        // With OK hidden and Close disabled CanClose is false, so the user cannot close the window
        // and only the job or the poll ends it.
        close->setEnabled(false);
    }
    return host->ShowModal() == QDialog::Accepted;
}

} // namespace

bool TFrmExecuter::ExecuteWaitting(const QString& ATitle, const QString& AMessage,
    TExecuteEvent AExecuteEvent, bool ACanClose, const QString& ACloseCaption)
{
    return RunWaitting(ATitle, AMessage, ACanClose, ACloseCaption, [&](TFrmExecuter& host) {
        // Set after Build, so the job exists while OK stays hidden. The timer's half second lets
        // the window appear before the job takes over the thread.
        host.FOnExecute = AExecuteEvent;
        if (AExecuteEvent)
            host.FTmrExecute.start();
    });
}

bool TFrmExecuter::ExecuteWaitting(const QString& ATitle, const QString& AMessage,
    TWattingEvent AWattingEvent, bool ACanClose, const QString& ACloseCaption)
{
    return RunWaitting(ATitle, AMessage, ACanClose, ACloseCaption, [&](TFrmExecuter& host) {
        host.FOnWatting = AWattingEvent;
        // The first question comes after one second and repeats each second until the event
        // reports done, which ends the window as accepted.
        host.FTmrWatting.start();
    });
}

bool TFrmExecuter::ExecuteInput(const QString& ATitle, TInputExecuteEvent AExecuteEvent, bool AAsPassword,
    const QString& AOkCaption, const QString& AValue)
{
    auto panel = std::make_unique<QWidget>();
    panel->resize(185, 41);
    auto* edit = new QLineEdit(AValue, panel.get());
    edit->setObjectName(QStringLiteral("edtInput"));
    edit->setGeometry(4, 6, panel->width() - 8, edit->sizeHint().height());
    if (AAsPassword)
        edit->setEchoMode(QLineEdit::Password);
    // The job reads the edit when OK is pressed. The edit belongs to the panel, which is declared
    // before the host and so outlives it.
    auto host = CreateForPanel(
        panel.get(), AOkCaption, [AExecuteEvent, edit](const QString&, QString& message, bool& result) {
            if (AExecuteEvent)
                AExecuteEvent(edit->text(), message, result);
            else
                result = true;
        });
    // The edit follows the panel's width, as anchored left and right.
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(4, 6, 4, 0);
    layout->addWidget(edit);
    layout->addStretch(1);
    host->setWindowTitle(ATitle);
    host->SetOkDefault(true);
    edit->setFocus();
    if (!AExecuteEvent)
        host->PutOkAtClosePlace();
    return host->ShowModal() == QDialog::Accepted;
}

// Offers the files in order and returns the index of the first one the handler takes, or -1 if
// none is. A handler that returns false passes the turn to the next file.
int HandleFileOf(
    const QStringList& AFiles, const std::function<bool(const QString&)>& handler, const QStringList& AExts)
{
    for (qsizetype i = 0; i < AFiles.size(); ++i) {
        if (!AExts.isEmpty()) {
            // Only the last suffix counts: "a.tar.gz" gives ".gz", so an entry ".tar.gz" never
            // matches, while "gz" and ".GZ" both do.
            const QString ext = QStringLiteral(".") + QFileInfo(AFiles[i]).suffix();
            // Empty entries are skipped, because every text ends with the empty string and one
            // would let all files through.
            const bool wanted = std::any_of(AExts.begin(), AExts.end(),
                [&](const QString& e) { return !e.isEmpty() && ext.endsWith(e, Qt::CaseInsensitive); });
            if (!wanted)
                continue;
        }
        if (handler(AFiles[i]))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace ui
