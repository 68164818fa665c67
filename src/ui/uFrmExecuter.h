// The executer host: a modal window around the caller's content that runs a job when OK is
// pressed, shows its progress in the button bar, lets the user cancel it, and closes only when
// the job reports success. Also the ready-made message, wait and input windows.
#pragma once

#include "uIntf_Progress.h"
#include "uModalHost.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <vector>

namespace ui {

class TFrmExecuter : public TModalHost, public IProgress {
    Q_OBJECT
public:
    // The job: the chosen OK item's caption (empty without items); a message to show; the
    // result, False on entry. The window closes with OK when the result is True.
    using TExecuteEvent = std::function<void(const QString& caption, QString& message, bool& result)>;
    // OK enabling (caption empty) and OK-item enabling (the item's caption); True on entry.
    using TAcceptEvent = std::function<void(const QString& caption, bool& enabled)>;
    template <class T>
    using TExecuteEventOf = std::function<void(T* content, QString& message, bool& result)>;
    template <class T> using TAcceptEventOf = std::function<void(T* content, bool& enabled)>;
    template <class T>
    using TExecuteMutiEventOf
        = std::function<void(T* content, const QString& caption, QString& message, bool& result)>;
    template <class T>
    using TAcceptMutiEventOf = std::function<void(T* content, const QString& caption, bool& enabled)>;
    template <class T> using TInitEventOf = std::function<void(T* content)>;
    using TCommonExecuteEvent = std::function<void(QString& message, bool& result)>;
    using TInputExecuteEvent = std::function<void(const QString& text, QString& message, bool& result)>;
    using TWattingEvent = std::function<void(bool& done)>;

    explicit TFrmExecuter(QWidget* owner);
    ~TFrmExecuter() override;

    // The host around the content, not shown; the caller frees it. Without a job OK is hidden.
    template <class T>
    static std::unique_ptr<TFrmExecuter> CreateAs(QWidget* AOwner, const QString& AOkCaption, T* AContent,
        TAcceptEventOf<T> AAcceptEvent, TExecuteEventOf<T> AExecuteEvent)
    {
        TAcceptEvent accept;
        TExecuteEvent execute;
        if (AAcceptEvent)
            accept = [AContent, AAcceptEvent](
                         const QString&, bool& enabled) { AAcceptEvent(AContent, enabled); };
        if (AExecuteEvent)
            execute = [AContent, AExecuteEvent](const QString&, QString& message, bool& result) {
                AExecuteEvent(AContent, message, result);
            };
        auto host = std::make_unique<TFrmExecuter>(AOwner);
        host->Build(AOkCaption, AContent, std::move(accept), std::move(execute), {});
        host->AttachContent(
            AContent, dynamic_cast<IProgressClient*>(AContent), dynamic_cast<IFileDragHandler*>(AContent));
        return host;
    }

    // The multi-OK host: OK opens a menu of `AOkItems`, each passing its caption to the job.
    template <class T>
    static std::unique_ptr<TFrmExecuter> CreateAsMulti(QWidget* AOwner, const QString& AOkCaption,
        T* AContent, const QStringList& AOkItems, TAcceptMutiEventOf<T> AAcceptEvent,
        TExecuteMutiEventOf<T> AExecuteEvent)
    {
        TAcceptEvent accept = [AContent, AAcceptEvent](const QString& caption, bool& enabled) {
            if (AAcceptEvent)
                AAcceptEvent(AContent, caption, enabled);
        };
        TExecuteEvent execute
            = [AContent, AExecuteEvent](const QString& caption, QString& message, bool& result) {
                  if (AExecuteEvent)
                      AExecuteEvent(AContent, caption, message, result);
              };
        auto host = std::make_unique<TFrmExecuter>(AOwner);
        host->Build(
            AOkCaption + QStringLiteral("↓"), AContent, std::move(accept), std::move(execute), AOkItems);
        host->AttachContent(
            AContent, dynamic_cast<IProgressClient*>(AContent), dynamic_cast<IFileDragHandler*>(AContent));
        return host;
    }

    // Runs the whole dialog; true when a job reported success. With a job, OK is the default
    // button. Content and option control are the caller's again afterwards.
    template <class T>
    static bool Execute(QWidget* AOwner, const QString& ATitle, const QString& AOkCaption, T* AContent,
        TAcceptEventOf<T> AAcceptEvent, TExecuteEventOf<T> AExecuteEvent, bool AResizable = false,
        QWidget* ADblControl = nullptr, TInitEventOf<T> AInitEvent = {}, QWidget* AOptionPanel = nullptr)
    {
        auto host = CreateAs<T>(AOwner, AOkCaption, AContent, AAcceptEvent, AExecuteEvent);
        host->setWindowTitle(ATitle);
        // A dialog with a job is a wizard step: Enter presses its execute button, as in every
        // dialog of the desktop.
        if (AExecuteEvent)
            host->SetOkDefault(true);
        if (AOptionPanel)
            host->SetOptionPanel(AOptionPanel);
        if (ADblControl)
            host->SetDblControl(ADblControl);
        if (AInitEvent)
            AInitEvent(AContent);
        if (AResizable)
            host->SupportResize();
        return host->ShowModal() == QDialog::Accepted;
    }
    template <class T>
    static bool Execute(const QString& ATitle, const QString& AOkCaption, T* AContent,
        TAcceptEventOf<T> AAcceptEvent, TExecuteEventOf<T> AExecuteEvent, bool AResizable = false,
        QWidget* ADblControl = nullptr, TInitEventOf<T> AInitEvent = {}, QWidget* AOptionPanel = nullptr)
    {
        return Execute<T>(GetDefaultOwner(), ATitle, AOkCaption, AContent, AAcceptEvent, AExecuteEvent,
            AResizable, ADblControl, AInitEvent, AOptionPanel);
    }

    template <class T>
    static bool ExecuteMulti(QWidget* AOwner, const QString& ATitle, const QString& AOkCaption, T* AContent,
        const QStringList& AOkItems, TAcceptMutiEventOf<T> AAcceptEvent, TExecuteMutiEventOf<T> AExecuteEvent,
        bool AResizable = false, TInitEventOf<T> AInitEvent = {}, QWidget* AOptionPanel = nullptr)
    {
        auto host = CreateAsMulti<T>(AOwner, AOkCaption, AContent, AOkItems, AAcceptEvent, AExecuteEvent);
        host->setWindowTitle(ATitle);
        if (AOptionPanel)
            host->SetOptionPanel(AOptionPanel);
        if (AResizable)
            host->SupportResize();
        if (AInitEvent)
            AInitEvent(AContent);
        return host->ShowModal() == QDialog::Accepted;
    }

    // A message with an optional job; with a countdown OK presses itself.
    static bool ExecuteMsg(const QString& ATitle, const QString& AMessage,
        TCommonExecuteEvent AExecuteEvent = {}, quint16 AAutoOkRemains = 0, const QString& AOkCaption = {});
    // A wait window running `AExecuteEvent` shortly after it opens; closes when it succeeds.
    static bool ExecuteWaitting(const QString& ATitle, const QString& AMessage, TExecuteEvent AExecuteEvent,
        bool ACanClose = false, const QString& ACloseCaption = {});
    // A wait window polling `AWattingEvent` every second; closes with True once it reports done.
    static bool ExecuteWaitting(const QString& ATitle, const QString& AMessage, TWattingEvent AWattingEvent,
        bool ACanClose = false, const QString& ACloseCaption = {});
    // A one-line input; the text reaches the caller only through `AExecuteEvent`.
    static bool ExecuteInput(const QString& ATitle, TInputExecuteEvent AExecuteEvent = {},
        bool AAsPassword = false, const QString& AOkCaption = {}, const QString& AValue = {});
    // A message under the application title whose OK counts down from 10 and presses itself.
    static void ShowMessage(const QString& AMessage);

    void SetOptionPanel(QWidget* AOptionPanel);
    void SupportResize();
    void SetAutoOkRemains(quint16 AValue);
    void SetOkDefault(bool value);
    void UpdateActions() override;
    // The OK action: runs the job, or opens the OK menu.
    void PressOk();
    // Runs the job with the chosen caption; nothing without a job.
    void Run(const QString& caption);
    // The cancel action of a running progress.
    void CancelProgress();
    // Where the OK menu opens (global): below OK, or above it near the screen's bottom.
    QPoint OkMenuPoint() const;

    // The timers' ticks, public so that tests step time themselves.
    void CountdownTick();
    void RepeatTick();
    void WattingTick();
    void ExecuteTick();
    QTimer& CountdownTimer() { return FTimer1; }
    QTimer& WattingTimer() { return FTmrWatting; }
    QTimer& ExecuteTimer() { return FTmrExecute; }
    QTimer& RepeatTimer() { return FTmrRepeat; }

    // Hands dropped files to the handler; nothing is handed on without one.
    void SetDragHandler(IFileDragHandler* handler);
    // The local files of a drop, names whole; folders and remote addresses are left out.
    static QStringList DroppedFiles(const QList<QUrl>& urls);
    // Hands the local files of a drop to the handler; true when it took them.
    bool DropUrls(const QList<QUrl>& urls);

    QPushButton* btnOk() const { return FBtnOk; }
    QPushButton* btnClose() const { return FBtnClose; }
    QWidget* pnlOption() const { return FPnlOption; }
    QWidget* pnlProgress() const { return FPnlProgress; }
    QLabel* lblValue() const { return FLblValue; }
    QMenu* OkMenu() const { return FOkMenu; }
    bool Running() const { return FRunning; }

    // IProgress
    void Prepare() override { }
    QString GetStepName() const override { return FStepName; }
    void SetStepName(const QString& name) override { FStepName = name; }
    int GetValue() const override { return FPosition; }
    void SetValue(quint16 value) override;
    void BeginProgress(const QString& stepName, IClosableProgressClient* client, bool repeat) override;
    bool IsProgressing() const override;
    void PushStep(quint16 count) override { FProgressSteps.push_back(count); }
    void StepIt() override;
    void PopStep() override;
    void EndProgress() override;

protected:
    bool OnContentDblClick() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TCloseAction { Close, Cancel };
    void Build(const QString& okCaption, QWidget* content, TAcceptEvent accept, TExecuteEvent execute,
        const QStringList& okItems);
    void AttachContent(QWidget* content, IProgressClient* progressClient, IFileDragHandler* dragHandler);
    void SetOkCaption(const QString& caption);
    void SetCloseAction(TCloseAction action);
    void PlaceButtons();
    void UpdateProgressText();
    void ShowProgress();
    bool CanClose() const;
    void PutOkAtClosePlace();
    static std::unique_ptr<TFrmExecuter> CreateForPanel(
        QWidget* panel, const QString& okCaption, TExecuteEvent job);

    TWattingEvent FOnWatting;
    TAcceptEvent FOnAccept;
    TExecuteEvent FOnExecute;
    IProgressClient* FProgressClient = nullptr;
    IClosableProgressClient* FClosableClient = nullptr;
    QString FStepName;
    TCloseAction FCloseAction = TCloseAction::Close; // the close button's action before a progress took it
    TCloseAction FCloseCarries = TCloseAction::Close;
    quint16 FAutoOkRemains = 0;
    std::vector<quint16> FProgressSteps;
    IFileDragHandler* FDragHandler = nullptr;
    QPointer<QWidget> FOptionPanel;

    QString FOkCaption = QStringLiteral("确定(&O)");
    bool FOkHidden = false;
    bool FOkAtClosePlace = false;
    bool FRunning = false;
    int FPosition = 0;
    QWidget* FPnlButtons;
    QWidget* FPnlOption;
    QWidget* FPnlProgress;
    QLabel* FLblValue;
    QProgressBar* FPbValue;
    QPushButton* FBtnOk;
    QPushButton* FBtnClose;
    QMenu* FOkMenu;
    QTimer FTimer1, FTmrRepeat, FTmrWatting, FTmrExecute;
};

// Hands the files, in order, to `handler` until one is taken; with extensions, only files whose
// extension ends with one of them (ignoring case; "xls" and ".xls" alike). The taken file's index,
// or -1.
int HandleFileOf(
    const QStringList& AFiles, const std::function<bool(const QString&)>& handler, const QStringList& AExts);

} // namespace ui
