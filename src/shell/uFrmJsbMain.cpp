// Main window of Tenvora: construction of the services in their order, the recent menus, the
// first show (cloud client, "OpenApp", the command-line file), the open and drop roads, and
// the exit question.
#include "uFrmJsbMain.h"

#include "uAboutBox.h"
#include "uActionLog.h"
#include "uAppIdle.h"
#include "uAppVersionCheck.h"
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uDialogUtils.h"
#include "uFraRecentFiles.h"
#include "uIdleHub.h"
#include "uJsbDocWindow.h"
#include "uKeyValues.h"
#include "uPathService.h"
#include "uRecentFiles.h"
#include "uRegistry.h"
#include "uSoftInfo.h"
#include "uSysOption.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// The same extension stands as the default one in actOpenExecute and as ".kjsb" in DropFiles; the
// three have to change together.
const QString ProjectFileFilter = QStringLiteral("科途技术标工程文件(*.kjsb)|*.kjsb");
// What the status bar says while a project file is read and its window made.
const QString OpeningFileText = QStringLiteral("正在打开文件，请稍后...");

// Runs a command; an error it raises is shown in the standard error box.
template <class F> void guarded(F&& command)
{
    // Commands run from Qt slots and event handlers, which exceptions must not leave. Only
    // std::exception and its descendants are caught, and what() is read as UTF-8. A nested call
    // reports its own error and returns normally, so the outer command goes on.
    try {
        command();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
    }
}

} // namespace

QString ApplicationTitle()
{
    return QStringLiteral("筑衡施工招投标编制工具");
}

TFrmJsbMain::TFrmJsbMain(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , FMdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("FrmJsbMain"));
    setWindowTitle(ApplicationTitle());
    FMdiArea->setViewMode(QMdiArea::SubWindowView);
    FMdiArea->setBackground(QColor(0xE8, 0xEB, 0xEF));
    // Mouse events of a scroll area arrive at its viewport, so the filter for the double click
    // sits there and not on the area itself.
    FMdiArea->viewport()->installEventFilter(this);
    setCentralWidget(FMdiArea);

    // The order follows the needs: the options take the idle service and the data path, and the
    // recent list takes the options. The members are declared in the same order, so they are
    // destroyed in reverse, the options before what they were given.
    FAppIdles = std::make_unique<TDMAppIdle>();
    FPathService = std::make_unique<TPathService>(QStringLiteral("筑衡技术标"));
    FSysOption = std::make_unique<TSysOption>(
        FAppIdles.get(), QStringLiteral("SysOption"), FPathService->MyDataPath());
    FRecentFiles = new TRecentFiles(FPathService->MyDataPath()->GetFullName(), FSysOption.get(), this);
    FRecentFiles->OnOpenFile = [this](const QString& fileName) { OpenProjectFile(fileName); };
    FRecentFiles->OnManage = [this] { MngRecentlyFileMenuItemClick(); };
    const platform::Registry registry;
    const TSoftInfoSettings softInfoSettings = ReadSoftInfoSettings(registry);
    FSoftInfo = std::make_unique<TSoftInfo>(softInfoSettings.Defaults());
    FSoftInfoClient = new TSoftInfoClient(*FSoftInfo, softInfoSettings, this);
    const TAppVersionCheckSettings checkSettings = ReadAppVersionCheckSettings(registry);
    FAppVersionCheck = std::make_unique<TAppVersionCheck>(
        QString(), checkSettings.SyncTimeoutMs, checkSettings.BackgroundTimeoutMs);
    // The handler captures this window, so it has to be removed before the window dies: AppIdle
    // does so after its first run, the destructor if no idle moment came.
    FIdleHandlerId = platform::IdleHub::instance().add([this] {
        AppIdle();
        return false;
    });
    // Needs FRecentFiles, whose two menus are hung into the file menu and onto the open button.
    buildMenus();
    buildFileActions();
    FRecentFiles->LoadRecentFiles();

    // Only noted here; showEvent opens it once the window is up. The absolute path keeps the name
    // valid if the working folder changes: "a.kjsb" started in D:/work is kept as
    // "D:/work/a.kjsb".
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).isFile())
        FParamFileName = QFileInfo(arguments.first()).absoluteFilePath();
    setAcceptDrops(true);
    resize(1280, 800);
}

// The services are still alive throughout this body: the smart pointers free them only after it,
// and Qt deletes the remaining child objects later still. Whatever uses a service on its way out
// therefore has to be let go here.
TFrmJsbMain::~TFrmJsbMain()
{
    releaseCommands();
    if (FIdleHandlerId != 0)
        platform::IdleHub::instance().remove(FIdleHandlerId);
    // A background check still waiting is killed; its answer never reaches the window.
    FAppVersionCheck.reset();
    // The menus go before the services they were built over.
    delete FRecentFiles;
    // Left to Qt, the list would be deleted as a child object, after FSysOption was already gone.
    // Deleting it by hand also takes it off the window's child list, so it is not deleted twice.
    FRecentFiles = nullptr;
}

void TFrmJsbMain::buildMenus()
{
    // Comes first because the file menu takes FNewMenu and the help menu looks up "actOpenSignWeb"
    // further down.
    buildCommandActions();
    FActOpen = new QAction(QStringLiteral("打开(&O) ..."), this);
    FActOpen->setObjectName(QStringLiteral("actOpen"));
    FActOpen->setShortcut(QKeySequence::Open);
    connect(FActOpen, &QAction::triggered, this, [this] { actOpenExecute(); });
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    fileMenu->addMenu(FNewMenu);
    fileMenu->addAction(FActOpen);
    fileMenu->addMenu(FRecentFiles->FileMenu());
    buildFileMenuItems(fileMenu);
    buildDocumentMenus();

    QToolBar* toolBar = addToolBar(QStringLiteral("标准"));
    toolBar->setObjectName(QStringLiteral("tbStandard"));
    toolBar->setMovable(false);
    FOpenButton = new QToolButton(toolBar);
    // The button mirrors the action's text and enabled state, and a click on it runs
    // actOpenExecute. With MenuButtonPopup only the arrow beside it drops the recent menu.
    FOpenButton->setDefaultAction(FActOpen);
    FOpenButton->setMenu(FRecentFiles->OpenButtonMenu());
    FOpenButton->setPopupMode(QToolButton::MenuButtonPopup);
    toolBar->addWidget(FOpenButton);
    buildCommandToolBar(toolBar);

    FActOpenKYS = new QAction(QStringLiteral("打开计价软件"), this);
    FActOpenKYS->setObjectName(QStringLiteral("actOpenKYS"));
    connect(FActOpenKYS, &QAction::triggered, this, [this] { actOpenKYSExecute(); });
    menuBar()->addMenu(QStringLiteral("工具"))->addAction(FActOpenKYS);
    // The menu bar shows the menus in the order they are added, so this call puts the window menu
    // between the tools and the help menu.
    buildWindowMenu();
    FActCallService = new QAction(QStringLiteral("呼叫客服"), this);
    connect(FActCallService, &QAction::triggered, this, [this] { CallCustomerServiceExecute(); });
    FActAbout = new QAction(QStringLiteral("关于(&A) ..."), this);
    connect(FActAbout, &QAction::triggered, this, [this] { AboutExecute(); });
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H）"));
    helpMenu->addAction(FActCallService);
    helpMenu->addAction(CommandAction(QStringLiteral("actOpenSignWeb")));
    helpMenu->addSeparator();
    helpMenu->addAction(FActAbout);
    buildStatusPanels();
}

bool TFrmJsbMain::VersionChecking()
{
    return FAppVersionCheck->CheckRunning();
}

// The flag is read from FSoftInfo at each call, so a changed soft info counts from the next
// question on.
bool TFrmJsbMain::CanCheckAppVersion()
{
    return FAppVersionCheck->CanCheckAppVersion(FSoftInfo->FSupportCheckVersion);
}

int TFrmJsbMain::GetAppVersionCheckStatus()
{
    return static_cast<int>(FAppVersionCheck->GetAppVersionCheckStatus());
}

bool TFrmJsbMain::HasNewAppVersion() const
{
    return FAppVersionCheck->HasNewAppVersion();
}

bool TFrmJsbMain::ConfirmInstallNewVersion()
{
    return FAppVersionCheck->ConfirmInstallNewVersion();
}

// The whole checker is replaced: the old one's state goes with it, and the timeouts are read from
// the registry again. Once the first idle moment has passed, nothing here starts a check with the
// new one by itself; AppIdle has to be called again.
void TFrmJsbMain::SetUpdaterFileName(const QString& fileName)
{
    const TAppVersionCheckSettings settings = ReadAppVersionCheckSettings(platform::Registry());
    FAppVersionCheck
        = std::make_unique<TAppVersionCheck>(fileName, settings.SyncTimeoutMs, settings.BackgroundTimeoutMs);
}

// Calling it again does no harm: each start is guarded by its own started flag. The update check
// starts only if CanCheckAppVersion agrees at this very moment, because the idle handler is
// removed below either way.
void TFrmJsbMain::AppIdle()
{
    if (!FSoftInfoClient->Started())
        FSoftInfoClient->StartGetSoftInfo();
    if (!FAppVersionCheck->AppVersionCheckStarted() && CanCheckAppVersion())
        FAppVersionCheck->StartCheckAppVersion();
    // Both are decided once per run; later idle moments (after every burst of input) need not
    // look at the assistant's file again.
    platform::IdleHub::instance().remove(FIdleHandlerId);
    // Zero means no handler is registered, which tells the destructor there is nothing left to
    // remove.
    FIdleHandlerId = 0;
}

void TFrmJsbMain::actOpenKYSExecute()
{
    guarded([this] { FSoftInfoClient->OpenKYS(platform::Registry()); });
}

void TFrmJsbMain::CallCustomerServiceExecute()
{
    guarded([this] { FSoftInfoClient->CallCustomerService(); });
}

void TFrmJsbMain::AboutExecute()
{
    guarded([this] {
        ui::TAboutBox box(this, this);
        ui::dialogs().ShowModal(box);
    });
}

// Like the other service getters, this lends a pointer. The window stays the owner, so callers
// must neither delete it nor use it after the window is gone.
ISysOption* TFrmJsbMain::SysOption()
{
    return FSysOption.get();
}

IKeyValues* TFrmJsbMain::KeyValues()
{
    // Made on the first request, so a run that never asks for history values does not build the
    // store. Later calls get the same object.
    if (!FHisValues)
        FHisValues
            = std::make_unique<TKeyValues>(FPathService->MyDataPath()->SubPath(QStringLiteral("历史值")));
    return FHisValues.get();
}

IPathService* TFrmJsbMain::PathService()
{
    return FPathService.get();
}

IAppIdleService* TFrmJsbMain::AppIdleService()
{
    return FAppIdles.get();
}

QList<IJsbDocWindow*> TFrmJsbMain::DocWindows() const
{
    QList<IJsbDocWindow*> windows;
    // Subwindows whose widget is not a document window, or that hold no widget, fail the cast and
    // are left out. The list is a snapshot, and its pointers hold only while those windows exist.
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        if (auto* doc = dynamic_cast<IJsbDocWindow*>(sub->widget()))
            windows << doc;
    return windows;
}

// An error from one document ends the loop and reaches the caller; closeEvent relies on this to
// keep the program open.
void TFrmJsbMain::PostDocEdits()
{
    for (IJsbDocWindow* doc : DocWindows())
        doc->PostEdits();
}

IJsbDocWindow* TFrmJsbMain::ActiveDocWindow() const
{
    // As for the commands: the current window stays current while the program is in the
    // background or a dialog has the focus, so the save buttons do not go grey meanwhile.
    QMdiSubWindow* sub = FMdiArea->currentSubWindow();
    return sub ? dynamic_cast<IJsbDocWindow*>(sub->widget()) : nullptr;
}

IJsbDocWindow* TFrmJsbMain::findDocWindow(const QString& fileName) const
{
    for (IJsbDocWindow* doc : DocWindows())
        if (SameFile(doc->DocFileName(), fileName))
            return doc;
    return nullptr;
}

void TFrmJsbMain::actOpenExecute()
{
    guarded([this] {
        QString fileName;
        if (ui::Dialog::OpenFile(QString(), ProjectFileFilter, fileName, QStringLiteral("kjsb"), QString()))
            OpenProjectFile(fileName);
    });
}

// The open dialog, the recent menu, the command line and dropped files all end here, so the check
// for an open file, the recent list and the log are handled in one place.
void TFrmJsbMain::OpenProjectFile(const QString& fileName)
{
    guarded([&] {
        // Asked before beginLoading, so a file that is already open leaves the status bar
        // untouched and is never loaded a second time.
        if (IJsbDocWindow* open = findDocWindow(fileName)) {
            if (ChildActivator)
                ChildActivator(open);
            return;
        }
        beginLoading(OpeningFileText);
        bool opened = false;
        // The status bar is restored before the error travels on to guarded, so it no longer says
        // "opening" while the error box is up.
        try {
            opened = DocumentOpener ? DocumentOpener(fileName) : OpenDocumentFile(fileName);
        } catch (...) {
            RefreshDocCommands();
            throw;
        }
        // An opener may also answer false without an error; such a file joins neither the recent
        // list nor the log.
        if (opened) {
            AddRecentFile(fileName);
            // Only the bare name is logged, not the folder: "D:/work/a.kjsb" gives "a.kjsb".
            PostActionLog(QStringLiteral("OpenFile"), QFileInfo(fileName).fileName());
        }
        RefreshDocCommands();
    });
}

void TFrmJsbMain::AddRecentFile(const QString& fileName)
{
    FRecentFiles->AddRecentFile(fileName);
}

bool TFrmJsbMain::DropFiles(const QStringList& fileNames)
{
    // Each file is guarded separately, so one that fails shows its error and the next is still
    // tried. A package whose command is not set is passed over like an unknown extension.
    for (const QString& fileName : fileNames) {
        if (HasFileExtension(fileName, QStringLiteral(".kjsb")))
            OpenProjectFile(fileName);
        else if (HasFileExtension(fileName, QStringLiteral(".CZY")) && OnNewZgYsSqFile)
            guarded([&] { OnNewZgYsSqFile(fileName); });
        else if (HasFileExtension(fileName, QStringLiteral(".CZB")) && OnNewTbFile)
            guarded([&] { OnNewTbFile(fileName); });
    }
    // Tells whether files were given, not whether one opened: a single "a.txt" also answers true.
    return !fileNames.isEmpty();
}

void TFrmJsbMain::MngRecentlyFileMenuItemClick()
{
    guarded([this] {
        ExecuteRecentFilesManager(
            this, *FRecentFiles, GetRecentLockedCount(*FSysOption),
            [this](const QString& fileName) {
                // Answers the manager whether the file is already open, bringing its window
                // forward if so; the second callback is the road for opening it.
                IJsbDocWindow* open = findDocWindow(fileName);
                if (open && ChildActivator)
                    ChildActivator(open);
                return open != nullptr;
            },
            [this](const QString& fileName) { OpenProjectFile(fileName); });
    });
}

void TFrmJsbMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again, for instance after the window was hidden, but the start-up steps
    // must run once.
    if (FShown)
        return;
    FShown = true;
    if (TActionLogSender* sender = ActionLogSender())
        sender->StartCloudClient(JsbMainFormClassName());
    PostActionLog(QStringLiteral("OpenApp"));
    if (!FParamFileName.isEmpty()) {
        // The name is copied because OpenProjectFile takes a reference, and clearing the member
        // would empty the very string being opened.
        const QString fileName = FParamFileName;
        FParamFileName.clear();
        OpenProjectFile(fileName);
    }
}

void TFrmJsbMain::closeEvent(QCloseEvent* event)
{
    const QList<IJsbDocWindow*> windows = DocWindows();
    // The open files return to the top of the recent list once the program may close; their
    // names are taken now, before the windows go.
    QStringList openNames;
    for (IJsbDocWindow* doc : windows)
        openNames << doc->DocFileName();
    // A text typed into a document that cannot be written keeps the program open.
    bool mayClose = false;
    // mayClose stays false when anything in here throws, so an error counts as a refusal. The
    // edits are posted before the question, so text just typed is in the documents when they are
    // examined.
    guarded([&] {
        PostDocEdits();
        mayClose = JsbExitCloseQuery(
            windows, ActiveDocWindow(),
            [](const QString& text) {
                return ui::dialogs().MessageBox(
                    {text, QStringLiteral("退出程序"), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION});
            },
            [this](IJsbDocWindow* child) { return ChildSaver ? ChildSaver(child) : SaveChildFile(child); });
    });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Reached only when the exit is certain, so a cancelled one leaves the recent list as it was.
    // The work is done on a copy, written back only if PutOpenFilesToRecentList answers true.
    QStringList files = FRecentFiles->Files();
    if (PutOpenFilesToRecentList(openNames, files))
        FRecentFiles->ReplaceFiles(files);
    event->accept();
}

void TFrmJsbMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the drop only if the enter event was accepted. Extensions are not looked at yet;
    // DropFiles sorts them.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrmJsbMain::dropEvent(QDropEvent* event)
{
    QStringList fileNames;
    // Web addresses are left out. If nothing local remains, DropFiles gets an empty list, answers
    // false, and the drop is not accepted.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            fileNames << url.toLocalFile();
    if (DropFiles(fileNames))
        event->acceptProposedAction();
}

bool TFrmJsbMain::event(QEvent* event)
{
    // A key that may be a shortcut: the commands' states are brought up to date before it is
    // matched, as the idle updates may not have run since the last keys (Ctrl+S right after
    // typing into an item finds the save command enabled).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Plain typing is let through without the update, which would otherwise run at every
        // letter: Ctrl+S and F3 trigger it, "a" and Shift+A do not.
        if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            || (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35))
            UpdateActions();
    }
    return QMainWindow::event(event);
}

bool TFrmJsbMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMdiArea->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        actOpenExecute();
        // True ends the event here, so the work area does not handle the double click as well.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
