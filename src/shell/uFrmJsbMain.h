// The main window of the document tool: the frame in which every open project file gets its
// own child window. It owns the application services for the whole run, keeps the recent
// list with its menus, reports usage, and asks once at exit about unsaved documents.
#pragma once

#include "uAppIntf.h"

#include "uDmlValue.h"

#include <QMainWindow>
#include <QSet>
#include <array>
#include <functional>
#include <memory>

class IJsbDocWindow;
class IJsbCommandDoc;
class TDmlValue;
class TFrmJsbChild;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QAction;
class TDMAppIdle;
class TPathService;
class TSysOption;
class TRecentFiles;
class IKeyValues;
class TAppVersionCheck;
class TSoftInfoClient;
struct TSoftInfo;

class TFrmJsbMain : public QMainWindow, public IJsbService {
    Q_OBJECT
public:
    // `arguments`: the command line without the program; the first names a project file to
    // open when the window is first shown (dropped when no such file exists).
    explicit TFrmJsbMain(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TFrmJsbMain() override;

    QMdiArea* mdiArea() const { return FMdiArea; }
    TRecentFiles& RecentFiles() const { return *FRecentFiles; }
    const QString& ParamFileName() const { return FParamFileName; }
    QAction* actOpen() const { return FActOpen; }
    QToolButton* OpenButton() const { return FOpenButton; }

    QAction* actOpenKYS() const { return FActOpenKYS; }
    QAction* actCallService() const { return FActCallService; }
    QAction* actAbout() const { return FActAbout; }

    // IJsbService.
    ISysOption* SysOption() override;
    IKeyValues* KeyValues() override;
    IPathService* PathService() override;
    IAppIdleService* AppIdleService() override;
    bool VersionChecking() override;
    bool CanCheckVersion() override { return CanCheckAppVersion(); }
    bool HasNewVersion() override { return HasNewAppVersion(); }
    // Checks switched on by the soft info and the update assistant beside the program.
    bool CanCheckAppVersion() override;
    int GetAppVersionCheckStatus() override;
    bool HasNewAppVersion() const;
    // Asked by every export: true to go on (see TAppVersionCheck).
    bool ConfirmInstallNewVersion();

    // The soft info as it stands, and the update check (tests point it at another assistant).
    const TSoftInfo& SoftInfo() const { return *FSoftInfo; }
    TAppVersionCheck& AppVersionCheck() const { return *FAppVersionCheck; }
    void SetUpdaterFileName(const QString& fileName);
    // The idle hook, run at the first idle moment of the application: the soft-info request,
    // then the background update check when checks are allowed.
    void AppIdle();
    // "打开计价软件", "呼叫客服" and "关于(&A) ...".
    void actOpenKYSExecute();
    void CallCustomerServiceExecute();
    void AboutExecute();

    // The open dialog, then OpenProjectFile of the chosen file.
    void actOpenExecute();
    // A file already shown in a document window only brings that window forward. Otherwise
    // the status bar says the file is being opened while DocumentOpener makes the window; on
    // success the file joins the recent list and "OpenFile" is logged with its name. However
    // the road ends, the status bar then shows the active document again (RefreshDocCommands).
    // Errors are shown in the standard error box.
    void OpenProjectFile(const QString& fileName);
    void AddRecentFile(const QString& fileName);
    // Files dropped from the desktop, in order: ".kjsb" opens, ".CZY" and ".CZB" go to the new-
    // document commands, anything else is ignored. True when at least one file was given.
    bool DropFiles(const QStringList& fileNames);
    // The "管理列表" item.
    void MngRecentlyFileMenuItemClick();

    // The open document windows, in window order, and the active one (or none).
    QList<IJsbDocWindow*> DocWindows() const;
    IJsbDocWindow* ActiveDocWindow() const;
    // Writes what is typed and not yet confirmed in every document window: the commands run it
    // before they read or write a document.
    void PostDocEdits();

    // Stand-ins for tests of the other roads: makes a document window over the file in place of
    // OpenDocumentFile and answers whether it opened; saves one document in place of
    // SaveChildFile (false when the user cancelled); brings a window forward.
    std::function<bool(const QString& fileName)> DocumentOpener;
    std::function<bool(IJsbDocWindow* child)> ChildSaver;
    std::function<void(IJsbDocWindow* child)> ChildActivator;
    // Supplied by the new-document commands: a dropped package preselected in their wizards.
    std::function<void(const QString& fileName)> OnNewTbFile;
    std::function<void(const QString& fileName)> OnNewZgYsSqFile;

public:
    // Opening, saving and closing documents (uFrmJsbMain_Files.cpp)
    // Makes the document window over an opened value file, taking it, and answers its widget
    // (which implements IJsbDocWindow), or null. A TFrmJsbChild unless a test puts a stand-in.
    std::function<QWidget*(std::unique_ptr<TDmlValue> valueFile)> ChildCreator;
    // The value-file road of OpenProjectFile: opens the file (a newer version's file through
    // ConvertNewerVersionFile), makes its window and ties it. True when a window was made; the
    // dataset's errors propagate with the value file freed.
    bool OpenDocumentFile(const QString& fileName);
    // The question and the conversion of a file a newer version wrote (see the free function);
    // the copy is removed when the document's window goes.
    bool ConvertNewerVersionFile(const QString& fileName, TDmlValue* valueFile);
    // Saves the document, asking for a name when it has none. False when the user declined or
    // the target is in use; a failed save raises the dataset's error, the document keeping the
    // name it had.
    bool SaveChildFile(IJsbDocWindow* child);
    // Ctrl+S and "另存为" on the active document; errors go to the standard error box.
    void actSaveExecute();
    void actSaveAsExecute();
    // The close query of a document window: asks when it is edited; true when it may close.
    bool SaveChildOnClose(IJsbDocWindow* child);
    // Puts a document window into the work area, shown maximized, with the close query; a real
    // document window also gets its events tied (TieChildEvents).
    QMdiSubWindow* TieChild(QWidget* child);
    // The file menu's save commands (they run actSaveExecute and actSaveAsExecute).
    QAction* actSave() const { return CommandAction(QStringLiteral("actSave")); }
    QAction* actSaveAs() const { return CommandAction(QStringLiteral("actSaveAs")); }

private:
    void buildFileActions();
    // The copy a conversion made, until the window over it exists.
    QString FConvertedCopy;
    // Documents opened to read from a file this session cannot write (read-only, in a read-only
    // folder, or held by another program): they work on a private copy, and saving asks for
    // another name.
    QSet<const TDmlValue*> FReadCopies;
    // Opens AFileName's bytes as a private copy in the user temp folder; the copy's path in
    // ACopyFile. A copy a newer version wrote stays closed for the conversion, with ANewer set.
    // False (nothing left behind) when the copy cannot be made or does not open either.
    bool OpenReadCopy(TDmlValue& AValueFile, const QString& AFileName, QString& ACopyFile, bool& ANewer);
    // End of opening, saving and closing documents

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMenus();
    IJsbDocWindow* findDocWindow(const QString& fileName) const;

    QMdiArea* FMdiArea;
    std::unique_ptr<TDMAppIdle> FAppIdles;
    std::unique_ptr<TPathService> FPathService;
    std::unique_ptr<TSysOption> FSysOption;
    std::unique_ptr<IKeyValues> FHisValues;
    TRecentFiles* FRecentFiles = nullptr;
    QString FParamFileName;
    bool FShown = false;
    QAction* FActOpen = nullptr;
    QToolButton* FOpenButton = nullptr;
    QAction* FActOpenKYS = nullptr;
    QAction* FActCallService = nullptr;
    QAction* FActAbout = nullptr;
    std::unique_ptr<TSoftInfo> FSoftInfo;
    TSoftInfoClient* FSoftInfoClient = nullptr;
    std::unique_ptr<TAppVersionCheck> FAppVersionCheck;
    int FIdleHandlerId = 0;
    // Commands -------------------------------------------------------------------------------
public:
    // The document the commands work on: the active window's, or none.
    IJsbCommandDoc* ActiveCommandDoc() const;
    // The page box, the spin button, the search box and the problem buttons follow the document.
    void UpdateDocControls(IJsbCommandDoc* doc);
    // Enables the three document menus and shows their items for the document's kind.
    void UpdateMenusByFileKind(IJsbCommandDoc* doc);
    // The page box shows the current page and "页(共%d页)" the count (0 and empty for none).
    void ShowPageNo(IJsbCommandDoc* doc);
    // Panel 1 takes the hint of the document's selected row and blinks three times.
    void UpdateHintMsg();
    // One tick of the blink timer (every 500 ms while it runs).
    void BlinkTimerTick();
    // Re-evaluates every command's enabled state (run at idle and before a menu opens).
    void UpdateActions();
    // What a window's activation refreshes: hint, controls, kind panel, page, menus.
    void RefreshDocCommands();
    // The new-document commands; `fileName` a package preselected in the wizard (may be empty).
    void NewZbFile();
    void NewZgYsFile();
    void NewTbFile(const QString& fileName);
    void NewZgYsSqFile(const QString& fileName);
    // The export command of a kind's package; the reload of a bid's or an application's source.
    void ExportPackage(TValueFileKind kind);
    // The document's own checks before a package goes out: true when none refuses an item, or
    // the user goes on knowing; otherwise the first problem is selected.
    bool ConfirmDocProblems(IJsbCommandDoc* doc, const QString& title);
    void ReloadOrigData(bool zgYs);
    // Writes a stored entry to the private temp folder (named after its MD5) and opens it;
    // false when the document has no such entry. Throws "创建目录失败" when the folder fails.
    bool OpenFileData(IJsbCommandDoc* doc, const QString& code, const QString& ext);
    // Saves a stored entry where the user chooses; false when the document has no such entry.
    bool ExtractFileData(
        IJsbCommandDoc* doc, const QString& code, const QString& filter, const QString& defaultName);
    // The action, menu or status panel of that object name ("actUndo", "mnuZb", panel 0 or 1).
    QAction* CommandAction(const QString& name) const;
    QMenu* CommandMenu(const QString& name) const;
    QLabel* StatusPanel(int index) const { return FStatusPanels[index]; }
    QTimer* BlinkTimer() const { return FBlinkTimer; }
    int BlinkTag() const { return FBlinkTag; }
    QLineEdit* PageEdit() const { return FPageEdit; }
    QWidget* PageSpin() const { return FPageSpin; }
    QToolButton* PageUpButton() const { return FPageUpButton; }
    QToolButton* PageDownButton() const { return FPageDownButton; }
    QLabel* PageCountLabel() const { return FPageCountLabel; }
    QComboBox* SearchCombo() const { return FSearchCombo; }
    QLabel* SearchNextLabel() const { return FSearchNext; }
    QLabel* SearchPrevLabel() const { return FSearchPrev; }

    // Seams of the commands, set to the real wizards and document window by default; tests
    // script them. A wizard answers the chosen package (empty when cancelled).
    std::function<bool(QString& zgYsFileName)> NewZbWizard;
    std::function<QString(const QString& title, const QString& preselected)> NewTbWizard;
    std::function<QString(const QString& title, const QString& preselected)> NewZgYsSqWizard;
    std::function<QString(TValueFileKind kind, IJsbCommandDoc* doc)> ExportWizard;
    // Makes and shows a new document window (kind, source package or empty, caption); false
    // when it could not be made.
    std::function<bool(TValueFileKind kind, const QString& source, const QString& caption)> NewChildCreator;
    // Save as of the active document (the open and save commands of the document window).
    std::function<void(IJsbDocWindow* child)> ChildSaverAs;
    // Logs a command's use (PostActionLog by default).
    std::function<void(const QString& actionName, const QString& param)> CommandLog;
    // Ties a document window's page, row and value events to the page box and the hint.
    void TieChildEvents(TFrmJsbChild* child);
    // The default NewChildCreator: a new document window, shown maximized and tied.
    bool CreateNewChild(TValueFileKind kind, const QString& source, const QString& caption);
    // Finds the command side of a document window's widget (the real window is adapted here).
    std::function<IJsbCommandDoc*(QWidget* widget)> CommandDocOf;

private:
    void buildCommandActions();
    void buildFileMenuItems(QMenu* fileMenu);
    void buildDocumentMenus();
    void buildCommandToolBar(QToolBar* toolBar);
    void buildWindowMenu();
    void buildStatusPanels();
    // Before the window goes: the document windows close, no more activation or idle updates.
    void releaseCommands();
    QAction* addCommand(
        const QString& name, const QString& caption, std::function<void(IJsbCommandDoc*)> run);
    void PageEditEnter();
    void SearchDoc(bool backwards, bool fromLabel);
    // Panel 0 "-" and panel 1 `text` while a document is read or made, painted at once.
    void beginLoading(const QString& text);

    std::vector<QAction*> FSetBookmarkActs;
    std::vector<QAction*> FBookmarkActs;
    QMenu* FNewMenu = nullptr;
    std::array<QLabel*, 2> FStatusPanels {};
    QTimer* FBlinkTimer = nullptr;
    int FBlinkTag = 0;
    QString FCurrHintMsg;
    bool FPageNoChanging = false;
    QLineEdit* FPageEdit = nullptr;
    QWidget* FPageSpin = nullptr;
    QToolButton* FPageUpButton = nullptr;
    QToolButton* FPageDownButton = nullptr;
    QLabel* FPageCountLabel = nullptr;
    QComboBox* FSearchCombo = nullptr;
    QLabel* FSearchNext = nullptr;
    QLabel* FSearchPrev = nullptr;
    int FCommandIdleId = 0;
    // ----------------------------------------------------------------------------------------
};

// The commands' view of a document window's widget: the real window's adapter (made once, kept
// as its child), or the widget itself when it answers the commands; null otherwise.
IJsbCommandDoc* JsbChildCommands(QWidget* widget);

// The application title shown in the caption and in every message box.
QString ApplicationTitle();
