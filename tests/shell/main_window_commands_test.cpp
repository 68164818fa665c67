// The main window's commands over a scripted document: the document menus by kind, the page box,
// the search box, bookmarks by key, the blinking hint, undo hints, the new-document and export
// commands with scripted wizards, and the stored entries opened and extracted.
#include "child_test_helpers.h"
#include "fake_command_doc.h"
#include "menu_shot_helpers.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uFraData.h"
#include "uFraRecentFiles.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uIdleHub.h"
#include "uJsbCommandDoc.h"
#include "uJsbDocWindow.h"
#include "uPathService.h"
#include "uRegistry.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "../support/qt_print.h"

namespace {

// Drives the main window through its actions, menus, boxes and keys, and compares what comes out
// with scripted expectations. The fixture moves the home and temporary folders into its own,
// builds the window, and replaces the creation of documents with a fake one. A test opens a
// document, triggers commands, then reads the fake's Calls, the command log, the dialog messages
// and the desktop requests. After a fake changes, UpdateActions must run before the state of an
// action is checked. Two derived fixtures change the surroundings: one gives up root rights, the
// other uses real document windows.
class MainWindowCommands : public ::testing::Test {
protected:
    // The variables are changed before the window is built, so whatever it resolves while being
    // constructed already points into FHome.
    void SetUp() override
    {
        // The temporary folder too is the test's own: a test may stop it from being made.
        QDir().mkpath(FHome.filePath(QStringLiteral("TMPDIR")));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
            // qgetenv gives a null array for a variable that is not set and an empty one for a
            // variable set to nothing. TearDown relies on that difference to choose between
            // unsetting and restoring.
            FSaved.emplace_back(name, qgetenv(name));
            qputenv(name, FHome.filePath(QString::fromLatin1(name)).toUtf8());
        }
        Window = std::make_unique<TFrmJsbMain>();
        Window->CommandLog
            = [this](const QString& name, const QString& param) { Logged << name + u'|' + param; };
        // Stands in for the real creation of a document. The request is recorded before the
        // failure is thrown, so Created also holds the attempts that failed.
        Window->NewChildCreator = [this](TValueFileKind kind, const QString& source, const QString& caption) {
            Created << caption + u'|' + source;
            if (FailCreation)
                throw std::runtime_error("无法创建文档");
            // addSubWindow puts the document inside a QMdiSubWindow, so the parent widget is the
            // frame, whose title the tests and the window menu read.
            open(kind)->parentWidget()->setWindowTitle(caption);
            return true;
        };
    }
    void TearDown() override
    {
        // The bookmark keys need an active window; later tests start without one.
        QApplication::setActiveWindow(nullptr);
        // The window goes while the variables still name the test's folders, so nothing it does on
        // closing reaches the user's own ones.
        Window.reset();
        for (const auto& [name, value] : FSaved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Opens a fake document the way a real one would appear: framed, shown, active, then announced
    // to the window. The MDI area owns the frame and the frame owns the document, so the returned
    // pointer is good until the document is freed or the window is reset.
    TFakeCommandDoc* open(TValueFileKind kind, const QString& fileName = {})
    {
        auto* doc = new TFakeCommandDoc(kind, fileName);
        QMdiSubWindow* sub = Window->mdiArea()->addSubWindow(doc);
        sub->show();
        Window->mdiArea()->setActiveSubWindow(sub);
        // The two refreshes come after the activation because they work on the active document;
        // run earlier they would still see the previous one, or none.
        Window->RefreshDocCommands();
        Window->UpdateActions();
        return doc;
    }
    // The result can be null when the name belongs to a menu instead of an action; the visibility
    // check in the first test uses that to fall back on the menu.
    QAction* act(const char* name) const { return Window->CommandAction(QLatin1String(name)); }
    QMenu* menu(const char* name) const { return Window->CommandMenu(QLatin1String(name)); }
    // Writes a file below FHome, making its folders on the way, and returns the full path. Opening
    // with WriteOnly truncates, so a second call with the same name replaces the old content. The
    // bytes are flushed when the local QFile is destroyed on return.
    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = FHome.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The window with one of its menus open, the menu painted where it pops up.
    void menuBarScreenshot(const char* name, const QString& picture)
    {
        // The window has to be on the screen before a menu can pop up at its place in the menu
        // bar.
        Window->show();
        const QString path = testsupport::ArtifactFolder() + u'/' + picture + QStringLiteral(".png");
        EXPECT_TRUE(shelltest::SaveWindowWithMenu(Window.get(), menu(name), path));
    }

    // Declared first and therefore destroyed last, so the folder outlives the window and the other
    // members.
    QTemporaryDir FHome;
    // The names are kept as bare pointers, which is fine for the string literals SetUp puts in but
    // would dangle for temporary strings.
    std::vector<std::pair<const char*, QByteArray>> FSaved;
    std::unique_ptr<TFrmJsbMain> Window;
    // One entry per logged command, in the form name|parameter; the bar stays when the parameter
    // is empty, as in "NewZbFile|".
    QStringList Logged;
    // One entry per requested document, in the form caption|source, with nothing after the bar
    // when there is no source.
    QStringList Created;
    bool FailCreation = false;
    ui::TScriptedDialogs Dialogs;
    platform::gui::RecordingDesktop Desktop;
};

// Checks the empty state first, because the loop below leaves no moment without having opened
// documents before. Then each kind is opened alone and its status text, its menus and the visible
// commands are compared with the table.
TEST_F(MainWindowCommands, DocumentMenusFollowTheKind)
{
    // With nothing open the document menus and the page and search controls are off.
    for (const char* name : {"mnuZb", "mnuTb", "mnuZgYs"})
        EXPECT_FALSE(menu(name)->menuAction()->isEnabled()) << name;
    for (QWidget* control :
        std::initializer_list<QWidget*> {Window->PageEdit(), Window->PageSpin(), Window->SearchCombo()})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(act("actPrevError")->isEnabled());
    EXPECT_FALSE(act("actNextError")->isEnabled());
    EXPECT_EQ(Window->PageCountLabel()->text(), QStringLiteral("页(共0页)"));
    EXPECT_EQ(Window->StatusPanel(0)->text(), QStringLiteral("-"));

    struct Case {
        TValueFileKind Kind;
        const char16_t* Panel;
        bool Zb, Tb, ZgYs;
        // Shown and Hidden may mix the names of actions and of submenus; the lookup in the loop
        // accepts both.
        std::vector<const char*> Shown, Hidden;
    };
    const Case cases[] = {
        {vfkZb, u"招标", true, false, false, {"actExportZbFile", "actExportAsZbXml", "actExportAsZbPDF"},
            {"mnuOpenZbFile", "mnuExtractZbFile", "mniReloadZbFile"}},
        {vfkTb, u"投标", true, true, false,
            {"mnuOpenZbFile", "mnuExtractZbFile", "mniReloadZbFile", "actOpenZBQD"},
            {"actExportZbFile", "actExportAsZbXml", "actImportAsZbXml", "actExportAsZbPDF"}},
        {vfkZgYs, u"资格预审", false, false, true,
            {"actExportZgYsFile", "actExportAsZgYsXml", "actExportAsZgYsPDF"},
            {"actExportZgYsSqFile", "actReloadZgYs", "actExportAsZySqXml", "mnuOpenZgYsFile",
                "mnuExtractZgYsFile"}},
        {vfkZgYsSq, u"资格预审申请", false, false, true,
            {"actExportZgYsSqFile", "actReloadZgYs", "actExportAsZySqPDF", "mnuOpenZgYsFile",
                "mnuExtractZgYsFile"},
            {"actExportZgYsFile", "actExportAsZgYsXml"}},
        {vfkZbWithZgYs, u"招标(资格预审)", true, false, true,
            {"actExportZbFile", "actExportAsZbXml", "actReloadZgYs", "mnuOpenZgYsFile"},
            {"mnuOpenZbFile", "actExportZgYsFile", "actExportZgYsSqFile", "actExportAsZgYsXml",
                "actExportAsZySqXml"}},
    };
    for (const Case& c : cases) {
        TFakeCommandDoc* doc = open(c.Kind);
        SCOPED_TRACE(QString::fromUtf16(c.Panel).toStdString());
        EXPECT_EQ(Window->StatusPanel(0)->text(), QString::fromUtf16(c.Panel));
        EXPECT_EQ(menu("mnuZb")->menuAction()->isEnabled(), c.Zb);
        EXPECT_EQ(menu("mnuTb")->menuAction()->isEnabled(), c.Tb);
        EXPECT_EQ(menu("mnuZgYs")->menuAction()->isEnabled(), c.ZgYs);
        // Looks for an action first and otherwise takes the menu's own action, since a submenu is
        // shown or hidden through its menuAction.
        auto visible = [&](const char* name) {
            QAction* action = act(name);
            return (action ? action : menu(name)->menuAction())->isVisible();
        };
        for (const char* name : c.Shown)
            EXPECT_TRUE(visible(name)) << name;
        for (const char* name : c.Hidden)
            EXPECT_FALSE(visible(name)) << name;
        EXPECT_TRUE(Window->PageEdit()->isEnabled());
        EXPECT_EQ(Window->PageCountLabel()->text(), QStringLiteral("页(共5页)"));
        // One picture per kind, numbered by the enum value. The tender menu wins where it is
        // enabled, so the bid kind and the combined kind are both pictured with mnuZb, and mnuZgYs
        // is used for the two kinds where Zb is false.
        menuBarScreenshot(c.Zb ? "mnuZb" : "mnuZgYs", QStringLiteral("commands_kind_%1").arg(int(c.Kind)));
        // The document is removed so that the next kind starts without another window beside it.
        doc->FreeDocWindow();
    }
}

// The fake begins on page 2 of 5. Refused entries must leave the document alone, and accepted ones
// must reach it exactly once.
TEST_F(MainWindowCommands, PageBoxTakesOnlyANewPageWithinTheCount)
{
    TFakeCommandDoc* doc = open(vfkTb);
    ASSERT_EQ(Window->PageEdit()->text(), QStringLiteral("2"));
    // 0 lies below the range, 6 is one past the last page, 2 is the current page and 99999999999
    // does not fit a 32-bit int. For 3.5 it does not matter whether the point is dropped, which
    // gives 35, or kept: neither is a page of this document.
    for (const char* typed : {"0", "6", "2", "3.5", "99999999999"}) {
        // The box is emptied each time because typed keys are added to what is already there.
        Window->PageEdit()->clear();
        QTest::keyClicks(Window->PageEdit(), QLatin1String(typed));
        QTest::keyClick(Window->PageEdit(), Qt::Key_Return);
        EXPECT_EQ(doc->Page, 2) << typed;
    }
    Window->PageEdit()->clear();
    QTest::keyClicks(Window->PageEdit(), QStringLiteral("a4x"));
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("4")) << "letters are swallowed";
    QTest::keyClick(Window->PageEdit(), Qt::Key_Return);
    // The list must hold this one call. That also covers the typed 2 above, where the page number
    // alone could not tell a refused request from a repeated one.
    EXPECT_EQ(doc->Calls, QStringList {QStringLiteral("page 4")});
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("4"));

    QTest::keyClick(Window->PageEdit(), Qt::Key_Down);
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("5"));
    // The first Down went from 4 to 5, the last page, so this one has nowhere to go and must not
    // wrap or run past the count.
    QTest::keyClick(Window->PageEdit(), Qt::Key_Down);
    EXPECT_EQ(doc->Page, 5) << "no page after the last";
    QTest::mouseClick(Window->PageUpButton(), Qt::LeftButton);
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("4"));
}

// Covers when the search controls become usable, which keys search forward and back, and which way
// of searching reports a miss.
TEST_F(MainWindowCommands, SearchBoxSearchesOnAndBack)
{
    TFakeCommandDoc* doc = open(vfkZb);
    QLineEdit* edit = Window->SearchCombo()->lineEdit();
    EXPECT_FALSE(Window->SearchNextLabel()->isEnabled());
    QTest::keyClicks(edit, QStringLiteral("  "));
    EXPECT_FALSE(Window->SearchNextLabel()->isEnabled()) << "blanks are no text";
    // keyClicks turns each character into Latin-1, which has no code for this one, so the key
    // event is sent directly with the text attached.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("桥"), Qt::NoModifier);
    EXPECT_TRUE(Window->SearchNextLabel()->isEnabled());
    EXPECT_TRUE(Window->SearchPrevLabel()->isEnabled());

    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    // The two blanks typed earlier are still in front of the word and are passed on untrimmed: one
    // space after "next" plus the two typed ones makes three. Blanks count for nothing in deciding
    // whether there is text, yet they stay part of it.
    EXPECT_EQ(doc->Calls, (QStringList {QStringLiteral("next   桥"), QStringLiteral("prev   桥")}));
    // No refresh is called here, so the search itself has to bring the page box to the page of the
    // hit.
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("4"));
    EXPECT_TRUE(Dialogs.Messages.empty());

    // From here on the fake reports no match, which separates the two ways of searching: Enter
    // stays quiet, while a click on the label shows a message.
    doc->Found = false;
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(Dialogs.Messages.empty()) << "a miss by Enter shows nothing";
    QTest::mouseClick(Window->SearchPrevLabel(), Qt::LeftButton);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, QStringLiteral("没有找到匹配的"));
    EXPECT_EQ(doc->Calls.last(), QStringLiteral("prev   桥"));
}

TEST_F(MainWindowCommands, BookmarkKeysAndUndoHints)
{
    Window->show();
    // Qt delivers shortcuts to the active window only, so without this the key clicks below would
    // not trigger the actions.
    QApplication::setActiveWindow(Window.get());
    TFakeCommandDoc* doc = open(vfkZb);
    QTest::keyClick(Window.get(), Qt::Key_3, Qt::ControlModifier);
    QTest::keyClick(Window.get(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(Window.get(), Qt::Key_4, Qt::ControlModifier);
    // Ctrl+3 jumps and Ctrl+Shift+3 sets. The jump comes first and already works, so the fake
    // starts with bookmark 3 set; the third key leaves no entry.
    EXPECT_EQ(doc->Calls, (QStringList {QStringLiteral("goto 3"), QStringLiteral("set 3")}))
        << "bookmark 4 is not set, so Ctrl+4 does nothing";
    EXPECT_EQ(act("actGotoBookmark3")->text(), QStringLiteral("书签3"));

    EXPECT_FALSE(act("actUndo")->isEnabled());
    EXPECT_EQ(act("actUndo")->statusTip(), QStringLiteral("撤销"));
    // The caption of the undo step is what switches the action on. It is also appended to the tip
    // after a blank, so an empty caption leaves the bare word.
    doc->UndoCaption = QStringLiteral("修改工程名称");
    Window->UpdateActions();
    EXPECT_TRUE(act("actUndo")->isEnabled());
    EXPECT_EQ(act("actUndo")->statusTip(), QStringLiteral("撤销 修改工程名称"));
    QTest::keyClick(Window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(doc->Calls.contains(QStringLiteral("undo")));
    // A shortcut eats its key before the application notes the modifiers are up again.
    QTest::keyClick(Window->PageEdit(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);

    // The next problem moves the page box along; the previous one is not there.
    EXPECT_FALSE(act("actPrevError")->isEnabled());
    act("actNextError")->trigger();
    EXPECT_EQ(Window->PageEdit()->text(), QStringLiteral("3"));
}

// The ticks are called by hand, so the test neither waits for the 500 ms timer nor depends on its
// timing. Each tick switches the panel between blank and the hint, beginning with blank.
TEST_F(MainWindowCommands, HintBlinksThreeTimesAndRestarts)
{
    TFakeCommandDoc* doc = open(vfkZb);
    doc->Hint = QStringLiteral("请输入工程名称");
    Window->UpdateHintMsg();
    QLabel* panel = Window->StatusPanel(1);
    EXPECT_TRUE(Window->BlinkTimer()->isActive());
    EXPECT_EQ(Window->BlinkTimer()->interval(), 500);
    QStringList shown;
    for (int i = 0; i < 3; ++i) {
        Window->BlinkTimerTick();
        shown << panel->text();
    }
    // A new hint starts counting again from the beginning.
    doc->Hint = QStringLiteral("请选择开标日期");
    Window->UpdateHintMsg();
    // Three ticks were already counted for the old hint. Without the reset, the new one would
    // begin in the middle of the rhythm and end early.
    EXPECT_EQ(Window->BlinkTag(), 0);
    for (int i = 0; i < 6; ++i) {
        Window->BlinkTimerTick();
        shown << panel->text();
    }
    const QString a = QStringLiteral("请输入工程名称"), b = QStringLiteral("请选择开标日期");
    // The first hint gives blank, text, blank. The second starts over with blank and gets its full
    // six ticks, that is three blanks and three showings, so the hint is left visible when the
    // timer stops.
    EXPECT_EQ(shown, (QStringList {{}, a, {}, {}, b, {}, b, {}, b}));
    EXPECT_FALSE(Window->BlinkTimer()->isActive());
}

// Runs each command for a new document with scripted wizards and follows one request through
// creation, status panel, log and title. Afterwards it does the same for creations that fail and
// for a dropped package.
TEST_F(MainWindowCommands, NewDocumentsGetTheirCaptionPanelAndLog)
{
    // Besides recording the wizard calls, the list steers the tender wizard below, so it must be
    // empty when the first case runs.
    QStringList titles;
    QString loading;
    Window->NewZbWizard = [&](QString& zgYs) {
        // The first call leaves the prequalification file empty and later calls name one. This
        // makes the same action produce the first two rows of the table, whose order therefore
        // matters.
        zgYs = titles.isEmpty() ? QString() : QStringLiteral("/pkg/资审.kjsb");
        titles << QStringLiteral("zb");
        return true;
    };
    // Behaves like a user who accepts the preselected file, or picks a fixed package when none is
    // given.
    auto bidWizard = [&](const QString& title, const QString& preselected) {
        titles << title + u'|' + preselected;
        loading = Window->StatusPanel(1)->text();
        return preselected.isEmpty() ? QStringLiteral("/pkg/招标.CZB") : preselected;
    };
    Window->NewTbWizard = bidWizard;
    Window->NewZgYsSqWizard = bidWizard;
    // The fixture's creator is copied into the capture before the assignment replaces it. Captured
    // by reference, the new function would end up calling itself.
    Window->NewChildCreator = [&, previous = Window->NewChildCreator](
                                  TValueFileKind kind, const QString& source, const QString& caption) {
        // The panel text is read while the document is being made, because the loading hint may be
        // gone once the command returns.
        loading = Window->StatusPanel(1)->text();
        // Documents of earlier cases stay open during the loop, yet the kind panel has to read "-"
        // until the new document is there.
        EXPECT_EQ(Window->StatusPanel(0)->text(), QStringLiteral("-"));
        return previous(kind, source, caption);
    };

    // Caption holds the whole Created entry, caption and source together; the part before the bar
    // is also the expected window title.
    struct Case {
        const char* Action;
        const char16_t* Caption;
        const char16_t* Panel;
        const char16_t* Log;
    };
    const Case cases[] = {
        {"actNewZb", u"新建招标|", u"招标", u"NewZbFile|"},
        {"actNewZb", u"新建招标(资格预审)|/pkg/资审.kjsb", u"招标(资格预审)", u"NewZbFileWithZgYs|资审.kjsb"},
        {"actNewTb", u"新建投标|/pkg/招标.CZB", u"投标", u"NewTbFile|招标.CZB"},
        {"actNewZgYs", u"新建资格预审|", u"资格预审", u"NewZgYsFile|"},
        {"actNewZgYsSq", u"新建资格预审申请|/pkg/招标.CZB", u"资格预审申请", u"NewZgYsSqFile|招标.CZB"},
    };
    for (const Case& c : cases) {
        Created.clear();
        Logged.clear();
        loading.clear();
        act(c.Action)->trigger();
        SCOPED_TRACE(c.Action);
        EXPECT_EQ(Created, QStringList {QString::fromUtf16(c.Caption)});
        EXPECT_EQ(loading, QStringLiteral("正在装载文件，请稍后..."));
        EXPECT_EQ(Window->StatusPanel(0)->text(), QString::fromUtf16(c.Panel));
        // The log keeps the bare file name while the creator gets the full path: /pkg/招标.CZB is
        // logged as 招标.CZB.
        EXPECT_EQ(Logged, QStringList {QString::fromUtf16(c.Log)});
        EXPECT_EQ(Window->mdiArea()->currentSubWindow()->windowTitle(),
            QString::fromUtf16(c.Caption).section(u'|', 0, 0));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The first two entries came from the tender wizard and are skipped. The plain
    // prequalification command asks no wizard and adds none, and the empty part after each bar
    // means nothing was preselected.
    EXPECT_EQ(titles.mid(2),
        (QStringList {
            QStringLiteral("创建施工技术标投标工程文件|"), QStringLiteral("创建资格预审申请文件|")}));

    // A failed creation shows its error, restores the cursor and the hint; only the tender logs
    // anyway.
    FailCreation = true;
    for (const char* action : {"actNewZb", "actNewTb", "actNewZgYs"}) {
        Logged.clear();
        act(action)->trigger();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << action;
        // The loading hint must be taken back on the error path too, or the status bar would go on
        // announcing a load that has ended.
        EXPECT_NE(Window->StatusPanel(1)->text(), QStringLiteral("正在装载文件，请稍后...")) << action;
        EXPECT_EQ(Logged.size(), QLatin1String(action) == QLatin1String("actNewZb") ? 1 : 0) << action;
    }

    // A dropped tender package opens the new-bid wizard with it chosen, whatever its case.
    FailCreation = false;
    // Emptied so that the comparison below sees the wizard call of the drop alone.
    titles.clear();
    Window->DropFiles({QStringLiteral("/pkg/b.czb")});
    EXPECT_EQ(titles, QStringList {QStringLiteral("创建施工技术标投标工程文件|/pkg/b.czb")});
}

// Walks one export command through four states: document not saved, success, a desktop that
// refuses, and a cancelled wizard. Messages and log entries add up over the whole test, so the
// later counts include the earlier steps.
TEST_F(MainWindowCommands, ExportAsksForASavedFileThenOffersTheFolder)
{
    int wizards = 0;
    QString package = file(QStringLiteral("out/工程.CZB"));
    // The package is captured by reference, which lets the last step turn the wizard into a
    // cancelled one by emptying the string.
    Window->ExportWizard = [&](TValueFileKind kind, IJsbCommandDoc*) {
        EXPECT_EQ(kind, vfkZb);
        ++wizards;
        return package;
    };
    TFakeCommandDoc* doc = open(vfkZb);
    act("actExportZbFile")->trigger();
    // The check for a saved file comes before the wizard, so an unsaved document must not reach it
    // at all.
    EXPECT_EQ(wizards, 0);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, QStringLiteral("请先保存文件"));

    doc->FileName = file(QStringLiteral("docs/工程.kjsb"));
    // Answers the question whether to open the folder; the export itself asks nothing before that.
    Dialogs.MessageAnswers = {ui::mrYes};
    act("actExportZbFile")->trigger();
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(Logged, QStringList {QStringLiteral("ExportZbFile|工程.kjsb")});
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[1].Text, QStringLiteral("导出成功，是否立即打开所在目录？"));
    EXPECT_EQ(Dialogs.Messages[1].Title, QStringLiteral("导出施工电子招标CZB文件"));
    ASSERT_EQ(Desktop.requests.size(), 1u);
    EXPECT_EQ(Desktop.requests[0].kind, platform::gui::RecordingDesktop::Kind::ShowInFileManager);
    // The request names the package, not its folder, so the file manager can select the file.
    EXPECT_EQ(Desktop.requests[0].target, package);

    // A desktop that cannot show the folder says why, naming the folder it tried.
    Desktop.Answer = false;
    Desktop.Reason = platform::gui::kNoOpenerText;
    // Installed just for this step, so that the texts compared below come from the refusing
    // desktop and not from the exports before it.
    platform::CollectingDiagnostics diagnostics;
    Dialogs.MessageAnswers = {ui::mrYes};
    act("actExportZbFile")->trigger();
    EXPECT_EQ(diagnostics.texts(),
        QStringList {platform::gui::kNoOpenerText + u'\n' + FHome.filePath(QStringLiteral("out"))});

    // A cancelled wizard (no package) says nothing more.
    package.clear();
    act("actExportZbFile")->trigger();
    // The three messages are the request to save and the two offers to open the folder. The two
    // log entries are the two finished exports; the second counts although its folder could not be
    // shown.
    EXPECT_EQ(Dialogs.Messages.size(), 3u);
    EXPECT_EQ(Logged.size(), 2);
}

// Follows an entry of the document out to the disk, first as a temporary copy for viewing and then
// as a file the user chooses.
TEST_F(MainWindowCommands, StoredEntryIsWrittenOnceAndExtractedWhole)
{
    TFakeCommandDoc* doc = open(vfkTb);
    EXPECT_FALSE(act("actOpenZbPDF")->isEnabled()) << "no entry, no command";
    const QByteArray pdf = "%PDF-1.4 招标正文";
    doc->Store(QStringLiteral("ZBPdf"), pdf);
    doc->Store(QStringLiteral("ZBQDXML"), "<清单/>");
    // Storing an entry does not refresh the window, so the actions would otherwise keep their
    // disabled state.
    Window->UpdateActions();
    EXPECT_TRUE(act("actOpenZbPDF")->isEnabled()) << "codes compare without case";
    EXPECT_TRUE(act("actExtractZBQD")->isEnabled()) << "the bill's XML alone is enough";

    act("actOpenZbPDF")->trigger();
    ASSERT_EQ(Desktop.requests.size(), 1u);
    const QString copy = Desktop.requests[0].target;
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".pdf")));
    const QFileInfo first(copy);
    ASSERT_TRUE(first.isFile());
    const auto written = first.lastModified();
    // Gives a second write time to produce a different timestamp; without the pause an unwanted
    // rewrite could go unnoticed.
    QTest::qWait(20);
    act("actOpenZbPDF")->trigger();
    EXPECT_EQ(Desktop.requests.back().target, copy);
    EXPECT_EQ(QFileInfo(copy).lastModified(), written) << "the same content is written once";

    // A copy cut short by a crash is written again.
    QFile cut(copy);
    // Opening for writing cuts the copy to nothing, and four bytes go back in. The file then
    // exists under the right name with the wrong content, so a check for existence alone would
    // hand out a broken document.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("%PDF");
    cut.close();
    act("actOpenZbPDF")->trigger();
    QFile whole(copy);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll(), pdf);

    // Extract: the default name, the overwrite question, then the folder offered.
    const QString target = file(QStringLiteral("out/正文.pdf"), "old");
    QString proposed;
    // Plays the file dialog: it keeps the name the command proposed and then chooses the existing
    // target instead.
    Dialogs.FileAnswers = {[&](ui::TFileRequest& request, QStringList& files) {
        proposed = request.FileName;
        files = {target};
        return true;
    }};
    // The answers are used in order, the first for overwriting and the second for opening the
    // folder.
    Dialogs.MessageAnswers = {ui::mrYes, ui::mrYes};
    act("actExtractZbPDF")->trigger();
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("桥梁工程_招标正文.pdf"));
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[0].Title, QStringLiteral("提取文件另存为"));
    EXPECT_TRUE(Dialogs.Messages[0].Text.endsWith(QStringLiteral("文件：") + target));
    EXPECT_EQ(Dialogs.Messages[1].Text, QStringLiteral("文件提取成功，是否立即打开所在目录？"));
    EXPECT_EQ(Dialogs.Messages[1].Title, QStringLiteral("文件提取完成"));
    EXPECT_EQ(Desktop.requests.back().target, target);
    QFile extracted(target);
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), pdf);

    // No to the overwrite question leaves the old file alone.
    file(QStringLiteral("out/正文.pdf"), "old");
    Dialogs.FileAnswers = {[&](ui::TFileRequest&, QStringList& files) {
        files = {target};
        return true;
    }};
    Dialogs.MessageAnswers = {ui::mrNo};
    act("actExtractZbPDF")->trigger();
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

// The private temporary folder cannot be made (a file holds its name): the command says so and
// nothing is opened.
TEST_F(MainWindowCommands, StoredEntryWithoutATemporaryFolderSaysSo)
{
    TFakeCommandDoc* doc = open(vfkTb);
    doc->Store(QStringLiteral("ZBPdf"), "%PDF-1.4 招标正文");
    Window->UpdateActions();
    // cleanPath removes a trailing slash, which is needed because the same path is used below as
    // the name of a plain file.
    const QString temp = QDir::cleanPath(Window->PathService()->MyTempPath()->GetFullName());
    // Stops the test before it writes anything if the path service points outside the test's own
    // folder.
    ASSERT_TRUE(temp.startsWith(FHome.path())) << temp.toStdString();
    // The helper takes names relative to FHome, hence the conversion. Its open would fail if the
    // folder already existed, so the folder must not have been made yet at this point.
    file(QDir(FHome.path()).relativeFilePath(temp), "not a folder");

    platform::CollectingDiagnostics errors;
    act("actOpenZbPDF")->trigger();
    EXPECT_EQ(errors.texts(), QStringList {QStringLiteral("创建目录失败")});
    EXPECT_TRUE(Desktop.requests.empty());
    EXPECT_TRUE(QFileInfo(temp).isFile()) << "the file in the way stays";
}

// An extract into a folder the user may not write into. Root writes anywhere, so as root the
// test runs again in a child process as another user.
class MainWindowReadOnlyFolder : public MainWindowCommands {
protected:
    // Marks the child process. The parent passes it on when it starts the test again, and its
    // presence is what makes SetUp give up root.
    static constexpr const char* kChildVar = "TENVORA_COMMANDS_READONLY_CHILD";
    static bool InChild() { return !qEnvironmentVariableIsEmpty(kChildVar); }
    void SetUp() override
    {
        if (InChild() && ::geteuid() == 0) {
            // The folder is handed over while the process is still root, because afterwards it
            // would have no right to do so. The base SetUp follows as the other user, who then
            // owns the files the test makes.
            ASSERT_EQ(::chown(QFile::encodeName(FHome.path()).constData(), shelltest::kOtherUser,
                          shelltest::kOtherUser),
                0);
            shelltest::DropRootRights();
        }
        MainWindowCommands::SetUp();
    }
};

// An ordinary user runs the body directly. Root only starts the child and returns, and the child,
// no longer root, runs the body.
TEST_F(MainWindowReadOnlyFolder, ExtractGivesTheErrorAndWritesNothing)
{
    if (::geteuid() == 0) {
        // Without this check a child that kept root rights would start another child, and so on
        // without end.
        ASSERT_FALSE(InChild()) << "the child is still root";
        // The child makes its folders where the other user can reach them, not in this test's.
        for (const auto& [name, value] : FSaved)
            if (qstrcmp(name, "TMPDIR") == 0)
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
        shelltest::RunTestInChild(
            QStringLiteral("MainWindowReadOnlyFolder.ExtractGivesTheErrorAndWritesNothing"), kChildVar,
            QStringLiteral("1"));
        return;
    }
    TFakeCommandDoc* doc = open(vfkTb);
    // One mebibyte, so that an extract is more than a few buffered bytes.
    doc->Store(QStringLiteral("ZBPdf"), QByteArray(1 << 20, 'p'));
    Window->UpdateActions();
    const QString folder = FHome.filePath(QStringLiteral("readonly"));
    file(QStringLiteral("readonly/正文.pdf"), "old");
    // The old file is in place before the write right is removed. Reading and entering the folder
    // stay allowed, so it can still be listed and the old file read.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    // A new file and an existing one (overwrite answered Yes) are both refused.
    for (const QString& name : {QStringLiteral("新.pdf"), QStringLiteral("正文.pdf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = folder + u'/' + name;
        Dialogs.Messages.clear();
        Dialogs.FileAnswers = {[&](ui::TFileRequest&, QStringList& files) {
            files = {target};
            return true;
        }};
        // For the existing file the first Yes accepts the overwrite. Any further Yes would let a
        // wrongly offered folder be opened, which the checks below would notice.
        Dialogs.MessageAnswers = {ui::mrYes, ui::mrYes};
        // Made anew in each round, so that exactly one error is expected for each target.
        platform::CollectingDiagnostics errors;
        act("actExtractZbPDF")->trigger();
        ASSERT_EQ(errors.texts().size(), 1);
        EXPECT_TRUE(errors.texts()[0].contains(target)) << errors.texts()[0].toStdString();
        for (const ui::TMessageRequest& message : Dialogs.Messages)
            EXPECT_NE(message.Title, QStringLiteral("文件提取完成")) << "no success after a failure";
        EXPECT_TRUE(Desktop.requests.empty());
    }
    // Hidden files are listed as well, because a temporary file left behind could have a name
    // beginning with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("正文.pdf")})
        << "nothing half written beside the old file";
    QFile kept(folder + QStringLiteral("/正文.pdf"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    // The write right is needed again so that the temporary directory can delete what the folder
    // contains.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The menu entry and the registered action bear different texts, and the wizard has to receive the
// text of the entry that was used.
TEST_F(MainWindowCommands, ReloadRunsTheWizardWithItsTitle)
{
    QStringList titles;
    Window->NewTbWizard = [&](const QString& title, const QString&) {
        titles << title;
        return QStringLiteral("/pkg/新招标.CZB");
    };
    TFakeCommandDoc* doc = open(vfkTb);
    QAction* item = nullptr;
    // The entry is looked up by its text in the menu itself, since the action found by name reads
    // 重新加载 and not 重新载入.
    for (QAction* each : menu("mnuZb")->actions())
        if (each->text() == QStringLiteral("重新载入招标文件"))
            item = each;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(act("actReloadZbFile")->text(), QStringLiteral("重新加载招标文件"));
    item->trigger();
    EXPECT_EQ(titles, QStringList {QStringLiteral("重新载入招标文件")});
    EXPECT_EQ(doc->Calls, QStringList {QStringLiteral("reload /pkg/新招标.CZB")});
}

TEST_F(MainWindowCommands, WindowMenuTilesAndListsTheWindows)
{
    Window->resize(900, 600);
    Window->show();
    open(vfkZb)->parentWidget()->setWindowTitle(QStringLiteral("甲"));
    open(vfkTb)->parentWidget()->setWindowTitle(QStringLiteral("乙"));
    // The list is in order of creation by default, so index 0 is 甲 whichever window is active.
    const QList<QMdiSubWindow*> subs = Window->mdiArea()->subWindowList();
    // Vertical tiling means upright windows next to each other: equal tops, and the first ends
    // left of where the second begins. The horizontal command below gives equal left edges
    // instead.
    Window->findChild<QAction*>(QStringLiteral("actTileVertical"))->trigger();
    EXPECT_EQ(subs[0]->geometry().top(), subs[1]->geometry().top()) << "side by side";
    EXPECT_LT(subs[0]->geometry().right(), subs[1]->geometry().left());
    Window->findChild<QAction*>(QStringLiteral("actTileHorizontal"))->trigger();
    EXPECT_EQ(subs[0]->geometry().left(), subs[1]->geometry().left()) << "stacked";
    EXPECT_LT(subs[0]->geometry().bottom(), subs[1]->geometry().top());

    QMenu* window = menu("mnuWindow");
    // The signal is sent by hand because the menu is not popped up here, and the entries are
    // expected to be current once it has been handled.
    emit window->aboutToShow();
    QStringList items;
    for (QAction* action : window->actions())
        items << action->text();
    // The empty text is the separator between the fixed commands and the numbered windows.
    EXPECT_EQ(items,
        (QStringList {QStringLiteral("水平平铺"), QStringLiteral("垂直平铺"), QStringLiteral("层叠"),
            QString(), QStringLiteral("&1 甲"), QStringLiteral("&2 乙")}));
    menuBarScreenshot("mnuWindow", QStringLiteral("commands_window_menu"));
}

} // namespace

// The window from SetUp was built before any address was stored, so it shows the disabled state;
// the enabled one needs a second window.
TEST_F(MainWindowCommands, SignWebOpensTheConfiguredPageOnly)
{
    EXPECT_FALSE(act("actOpenSignWeb")->isEnabled()) << "no address, no command";
    ASSERT_TRUE(platform::Registry().writeString(QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\SignWeb"),
        QStringLiteral("Url"), QStringLiteral("https://sign.example.cn/")));
    // The stored address is expected to be picked up by a newly built window. This one has none of
    // the fixture's hooks, neither the log nor the fake creator, and the test uses neither.
    Window = std::make_unique<TFrmJsbMain>();
    QMenu* help = Window->menuBar()->actions().last()->menu();
    ASSERT_EQ(help->title(), QStringLiteral("帮助(&H）"));
    EXPECT_EQ(help->actions().at(1), act("actOpenSignWeb"));
    ASSERT_TRUE(act("actOpenSignWeb")->isEnabled());
    act("actOpenSignWeb")->trigger();
    ASSERT_EQ(Desktop.requests.size(), 1u);
    EXPECT_EQ(Desktop.requests[0].target, QStringLiteral("https://sign.example.cn/"));
}

namespace {

// A picture that cannot be found must still take up its place, so that lists of images keep their
// positions.
TEST(ResImages, MissingPictureIsAnEmptySixteenSquareAndThePatternFillsTheName)
{
    const QPixmap missing = LoadResImage(QStringLiteral("no-such-picture"));
    EXPECT_EQ(missing.size(), QSize(16, 16));
    // Looks at a pixel in the middle, where an alpha of 0 shows that the replacement is
    // transparent and not just blank white.
    EXPECT_EQ(missing.toImage().pixelColor(8, 8).alpha(), 0);
    QList<QPixmap> images;
    AddResImages(
        images, QSize(24, 24), {QStringLiteral("file_**"), QStringLiteral("x")}, QStringLiteral("kjsb"));
    // Two names give two images, so the index of a name is also the index of its image.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].size(), QSize(24, 24));
}

} // namespace

namespace {

// The commands over real document windows, made from the program's own dictionaries.
struct MainWindowRealChild : MainWindowCommands {
    void SetUp() override
    {
        // Runs first because it redirects the environment, which the second window below must find
        // already in place.
        MainWindowCommands::SetUp();
        TPathService::SetProgramFolder(QStringLiteral(TENVORA_SOURCE_DIR "/data"));
        // Replaces the window of the base fixture, whose creator made fakes. The new one keeps its
        // own creator and so opens real documents; the log has to be connected again. The program
        // folder is set beforehand so that the window is built with it.
        Window = std::make_unique<TFrmJsbMain>();
        Window->CommandLog
            = [this](const QString& name, const QString& param) { Logged << name + u'|' + param; };
        Window->resize(1280, 800);
        Window->show();
    }
    void TearDown() override
    {
        // The base destroys the window first, so the program folder is not taken away while
        // documents are still open.
        MainWindowCommands::TearDown();
        TPathService::SetProgramFolder(QString());
    }
    // Runs the waiting idle work until none reports more to do. The limit of 30 rounds keeps work
    // that renews itself from hanging the test.
    static void IdleAll()
    {
        for (int i = 0; i < 30 && platform::IdleHub::instance().runIdle(); ++i) { }
    }
    // A tender data XML naming the project.
    QString tenderXml(const QString& name, const QString& projectName)
    {
        return file(name,
            QStringLiteral(R"(<招标文件数据 文件类型="施工电子招标文件"><正文>
                <数据项子目 数据项代码="CZ01000087">%1</数据项子目></正文></招标文件数据>)")
                .arg(projectName)
                .toUtf8());
    }
    // Reads the name from the active real document. It needs a current window holding a
    // TFrmJsbChild, as the cast gives null for anything else and the result is not checked.
    QString projectName() const
    {
        auto* child = qobject_cast<TFrmJsbChild*>(Window->mdiArea()->currentSubWindow()->widget());
        return child->DataPane()->Data()->GetCodeValueStr(QStringLiteral("CT01000003"));
    }
};

} // namespace

// Creates a bid from one tender, reloads it from a second, and expects a single undo to restore
// the values of the first.
TEST_F(MainWindowRealChild, NewBidThenReloadIsOneUndoStep)
{
    QString source = tenderXml(QStringLiteral("src/a.XML"), QStringLiteral("甲桥"));
    // Captured by reference, so assigning the second file to source is enough to change what the
    // wizard returns at the reload.
    Window->NewTbWizard = [&](const QString&, const QString&) { return source; };
    act("actNewTb")->trigger();
    // Part of the work on a new document is left to idle time, so it is run to the end before
    // anything is read.
    IdleAll();
    ASSERT_NE(Window->mdiArea()->currentSubWindow(), nullptr);
    EXPECT_EQ(Window->mdiArea()->currentSubWindow()->widget()->windowTitle(), QStringLiteral("新建投标"));
    IJsbCommandDoc* doc = Window->ActiveCommandDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->DocFileKind(), vfkTb);
    EXPECT_EQ(Window->StatusPanel(0)->text(), QStringLiteral("投标"));
    EXPECT_EQ(Logged, QStringList {QStringLiteral("NewTbFile|a.XML")});
    // The tender XML carries the name under CZ01000087 while the bid is read under CT01000003, so
    // this also shows that the value was carried over between the two codes.
    EXPECT_EQ(projectName(), QStringLiteral("甲桥"));
    EXPECT_TRUE(menu("mnuTb")->menuAction()->isEnabled());
    EXPECT_TRUE(Window->PageEdit()->isEnabled());

    source = tenderXml(QStringLiteral("src/b.XML"), QStringLiteral("乙桥"));
    act("actReloadZbFile")->trigger();
    IdleAll();
    EXPECT_EQ(projectName(), QStringLiteral("乙桥"));
    Window->UpdateActions();
    EXPECT_TRUE(act("actUndo")->isEnabled());
    // The undo step bears the title of the reload, which shows that the newest step is the reload
    // as a whole and not one of the values it changed.
    EXPECT_EQ(act("actUndo")->statusTip(), QStringLiteral("撤销 重新载入招标文件"));
    act("actUndo")->trigger();
    IdleAll();
    EXPECT_EQ(projectName(), QStringLiteral("甲桥")) << "undo brings the earlier values back";
    menuBarScreenshot("mnuZb", QStringLiteral("commands_real_bid"));
}
