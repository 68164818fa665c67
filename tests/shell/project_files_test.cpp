// Project files through the main window: open, edit, save and reopen; save as; the close query;
// a file a newer version wrote converted and written back to its path; failed saves that keep
// the previous file; broken files that open nothing; the status bar while a file opens; the exit
// question over real documents.
#include "../support/uForwardingFileSystem.h"
#include "fake_command_doc.h"
#include "project_file_test_helpers.h"
#include "uAppIntf.h"
#include "uDiagnostics.h"
#include "uDialogSeam.h"
#include "uDmlValue.h"
#include "uFakeFileSystem.h"
#include "uFileSystem.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uFrmJsbMain_Files.h"
#include "uJsbDocWindow.h"
#include "uRecentFiles.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../support/qt_print.h"

namespace {

// Every document here carries its test value under this one property code: WriteDocument and
// Edit() post to it, Value() and the reopening checks read it. The failed-save test adds digits to
// it (XMMC0, XMMC1 and so on) to get further rows.
const QString kItem = QStringLiteral("XMMC");

// A document window stand-in over a real value file.
class TValueDocWindow final : public QLabel, public IJsbDocWindow {
public:
    // Takes ownership of the value file, so the file lives exactly as long as the window and is
    // released when the window is deleted.
    explicit TValueDocWindow(std::unique_ptr<TDmlValue> valueFile)
        : FValueFile(std::move(valueFile))
    {
        setMinimumSize(320, 160);
        // A virtual call in a constructor runs this class's own override, which is what is wanted
        // here, and the member it reads is already initialised. The label then shows the file's
        // path from the start.
        AfterSaveAs();
    }
    // The edited state and the name are read from the value file on each call and never kept here,
    // so a save or a rename made through DocValueFile() shows at once.
    bool DocEdited() const override { return FValueFile->sd.Edited(); }
    QString DocFileName() const override { return FValueFile->sd.DatabaseName; }
    // Deletes the work area's sub window around this label; Qt deletes children with their parent,
    // so this object is gone when the call returns. Without a parent the delete acts on null and
    // does nothing.
    void FreeDocWindow() override { delete parentWidget(); }
    TDmlValue* DocValueFile() override { return FValueFile.get(); }
    QString DocDefFileName() override { return DefName; }
    void SaveRecentCode() override { ++RecentCodeSaves; }
    void AfterSaveAs() override { setText(FValueFile->sd.DatabaseName); }

    QString Value()
    {
        return FValueFile->GetValue(FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, kItem));
    }
    void Edit(const QString& value)
    {
        // Writing goes through GetPropRow, also for codes posted for the first time, while reading
        // goes through FindPropRow.
        FValueFile->PostValue(FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, kItem), value);
    }

    // The name the save dialog should offer while the document has none of its own; the
    // new-document test sets it and checks it in the dialog request.
    QString DefName;
    // Counts the calls the main window makes during a save, so that a test can tell one call from
    // none or two.
    int RecentCodeSaves = 0;

private:
    std::unique_ptr<TDmlValue> FValueFile;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a before-and-after
    // comparison cannot pass because the file has vanished.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening for writing alone truncates, so earlier content is replaced. A failed assertion
    // leaves only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A saved document of the tender kind holding `value`, optionally with a root field of
// `newerType` this program does not know (as a newer version writes it) and the version that
// last edited it.
void WriteDocument(const QString& path, const QString& value, bool newer = false,
    const QString& version = QStringLiteral("25.0.0.1"), TSFieldType newerType = sftShortString)
{
    // The order matters: the unknown field has to be declared while the file is still closed, so
    // before OpenAsNew, and the path has to be set before Save. The value file is local, so it no
    // longer holds the document when the test opens the path.
    TDmlValue vf;
    if (newer)
        DeclareNewerRootField(vf, newerType);
    vf.OpenAsNew(vfkTb);
    vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, kItem), value);
    // An empty version skips the stamp, which gives a newer file that cannot say which version
    // wrote it; the conversion failure test depends on that.
    if (!version.isEmpty())
        vf.SetCurrAppVersion(version);
    vf.sd.DatabaseName = path;
    ASSERT_TRUE(vf.sd.Save());
}

class ProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
            // For a variable that is not set qgetenv returns a null array, which differs from one
            // set to an empty text. TearDown uses that difference to unset the first and restore
            // the second.
            FSaved.emplace_back(name, qgetenv(name));
            qputenv(name, FHome.filePath(QString::fromLatin1(name)).toUtf8());
            QDir().mkpath(FHome.filePath(QString::fromLatin1(name)));
        }
        QDir().mkpath(FHome.filePath(QStringLiteral("docs")));
        window = std::make_unique<TFrmJsbMain>();
        // Replaces the real document window, and counts the calls, so a test can see that opening
        // a file a second time or opening a broken one made no window. The lambda uses the
        // fixture's counter, which is why the window must not outlive the fixture.
        window->ChildCreator = [this](std::unique_ptr<TDmlValue> valueFile) -> QWidget* {
            ++created;
            return new TValueDocWindow(std::move(valueFile));
        };
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, so whatever it still does while closing down happens under the
        // redirected folders and not in the user's own.
        window.reset();
        for (const auto& [name, value] : FSaved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QString doc(const QString& name) const { return FHome.filePath(QStringLiteral("docs/") + name); }
    TValueDocWindow* active() const { return dynamic_cast<TValueDocWindow*>(window->ActiveDocWindow()); }
    int windows() const { return int(window->mdiArea()->subWindowList().size()); }
    void closeActive()
    {
        window->mdiArea()->activeSubWindow()->close();
        // Qt puts off deletions requested with deleteLater until an event loop runs. No loop runs
        // in these tests, so the pending ones are delivered here; otherwise a closed window could
        // still be counted and still hold its file.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Files in the program's own temporary folder (where converted copies go).
    QStringList tempFiles() const
    {
        return QDir(window->PathService()->MyTempPath()->GetFullName()).entryList(QDir::Files);
    }

    // Declared before the window, so it is destroyed after it: the folder is removed only once
    // nothing in the window can still use it.
    QTemporaryDir FHome;
    std::vector<std::pair<const char*, QByteArray>> FSaved;
    std::unique_ptr<TFrmJsbMain> window;
    int created = 0;
};

} // namespace

TEST_F(ProjectFilesTest, OpenEditSaveCloseReopenKeepsTheValue)
{
    const QString path = doc(QStringLiteral("a.kjsb"));
    WriteDocument(path, QStringLiteral("旧值"));
    ui::TScriptedDialogs dialogs;
    window->OpenProjectFile(path);
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(window->mdiArea()->activeSubWindow()->windowTitle(), path);
    EXPECT_EQ(window->RecentFiles().Files().value(0), path);
    // The same file again only brings its window forward.
    window->OpenProjectFile(path);
    EXPECT_EQ(created, 1);

    active()->Edit(QStringLiteral("新值"));
    EXPECT_TRUE(active()->DocEdited());
    // A disabled QAction ignores trigger(), so the actions have to be brought up to date with the
    // edit before the save command can run.
    window->UpdateActions(); // as the idle moment after an edit does
    window->actSave()->trigger();
    EXPECT_FALSE(active()->DocEdited());
    EXPECT_EQ(active()->RecentCodeSaves, 1);
    closeActive();
    EXPECT_EQ(windows(), 0);
    EXPECT_TRUE(dialogs.Messages.empty()) << "a saved document closes without a question";

    window->OpenProjectFile(path);
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->Value(), QStringLiteral("新值"));
    TDmlValue* vf = active()->DocValueFile();
    EXPECT_EQ(vf->Root()->GetPropAsString(vf->sd_Root_LastEditVersion), kJsbAppVersion);
}

TEST_F(ProjectFilesTest, SaveWorksWhileAnotherWindowHasTheFocus)
{
    // A dialog or another program in front leaves the work area without an active window;
    // the document stays current and the save command keeps working on it.
    const QString path = doc(QStringLiteral("b.kjsb"));
    WriteDocument(path, QStringLiteral("旧值"));
    window->OpenProjectFile(path);
    ASSERT_NE(active(), nullptr);
    active()->Edit(QStringLiteral("新值"));
    QWidget other;
    other.show();
    // Takes the activation away from the main window, so UpdateActions below has to find the
    // document without relying on an active window.
    QApplication::setActiveWindow(&other);
    window->UpdateActions();
    ASSERT_TRUE(window->actSave()->isEnabled());
    window->actSave()->trigger();
    EXPECT_FALSE(active()->DocEdited());
}

TEST_F(ProjectFilesTest, CloseQueryAsksOnlyForAnEditedDocument)
{
    // One row for each answer: yes closes and stores the edit, no closes and keeps the stored
    // value, cancel keeps the window open and the file as it was.
    const struct {
        int answer;
        bool closed;
        const char* stored;
    } cases[] = {{ui::mrYes, true, "改"}, {ui::mrNo, true, "原"}, {ui::mrCancel, false, "原"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString path = doc(QStringLiteral("close%1.kjsb").arg(c.answer));
        WriteDocument(path, QStringLiteral("原"));
        window->OpenProjectFile(path);
        ASSERT_NE(active(), nullptr);
        active()->Edit(QStringLiteral("改"));
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = {c.answer};
        closeActive();
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("当前文件尚未保存，是否在关闭前先保存？"));
        EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("关闭文件"));
        EXPECT_EQ(windows(), c.closed ? 0 : 1);
        // After a cancel the window is still open with its edit. It is removed directly, without
        // the close question, so that the next row starts from no windows and its one scripted
        // answer is not used up.
        if (!c.closed)
            window->findChild<TValueDocWindow*>()->FreeDocWindow();
        TDmlValue reopened;
        // Read-only is set before opening, because this check only looks at what is stored and
        // must not change it.
        reopened.sd.SetReadOnly(true);
        ASSERT_TRUE(OpenJsbValueFile(reopened, path));
        EXPECT_EQ(reopened.GetValue(reopened.FindPropRow(reopened.sd_StrProp_Code, kItem)),
            QString::fromUtf8(c.stored));
    }
}

TEST_F(ProjectFilesTest, NewDocumentSaveAsksForANameWithTheProjectExtension)
{
    auto valueFile = std::make_unique<TDmlValue>();
    valueFile->OpenAsNew(vfkZb);
    auto* child = new TValueDocWindow(std::move(valueFile));
    child->DefName = QStringLiteral("示范工程");
    window->TieChild(child);
    child->Edit(QStringLiteral("甲"));

    const QString existing = doc(QStringLiteral("held.kjsb"));
    WriteDocument(existing, QStringLiteral("别人的"));
    const QByteArray existingBytes = ReadAll(existing);
    // Stays open to the end of the test, so the overwrite below meets a file in use even after the
    // user has agreed to it.
    TDmlValue holder; // another instance holds the file
    ASSERT_TRUE(OpenJsbValueFile(holder, existing));

    ui::TScriptedDialogs dialogs;
    // Queues the answer for the next file dialog and checks that the dialog offered the document's
    // default name. The name is captured by value because the handler runs only later, inside
    // SaveChildFile.
    auto choose = [&](const QString& name) {
        dialogs.FileAnswers.push_back([name](ui::TFileRequest& request, QStringList& files) {
            EXPECT_EQ(request.FileName, QStringLiteral("示范工程"));
            files = {name};
            return true;
        });
    };
    // Cancelled dialog, declined overwrite, a target in use: nothing written, still unnamed.
    dialogs.FileAnswers.push_back([](ui::TFileRequest&, QStringList&) { return false; });
    EXPECT_FALSE(window->SaveChildFile(child));
    // The chosen held.txt does not exist, but held.kjsb does. The question names held.kjsb, so the
    // extension is replaced before the check for an existing file; checking the typed name would
    // overwrite without asking.
    choose(doc(QStringLiteral("held.txt")));
    dialogs.MessageAnswers = {ui::mrNo};
    EXPECT_FALSE(window->SaveChildFile(child));
    choose(existing);
    dialogs.MessageAnswers = {ui::mrYes};
    EXPECT_FALSE(window->SaveChildFile(child));
    // The cancelled dialog gives no message, the declined overwrite gives one, and the accepted
    // overwrite gives two: the question and then the refusal because the file is held. So index 2
    // is the refusal.
    ASSERT_EQ(dialogs.Messages.size(), 3u);
    EXPECT_EQ(dialogs.Messages[0].Text,
        QStringLiteral("已选择的文件名称已经存在, 即将被覆盖，是否继续？\r\n") + existing);
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("保存文件"));
    EXPECT_EQ(dialogs.Messages[2].Text, QStringLiteral("选定的文件已经存在且不能被覆盖\n\r") + existing);
    // Comparing bytes shows that the refused overwrite did not even begin to write into the other
    // instance's file.
    EXPECT_EQ(ReadAll(existing), existingBytes);
    EXPECT_TRUE(child->DocFileName().isEmpty());
    EXPECT_TRUE(child->DocEdited());

    // "x.txt" is written as "x.kjsb".
    choose(doc(QStringLiteral("x.txt")));
    EXPECT_TRUE(window->SaveChildFile(child));
    EXPECT_EQ(child->DocFileName(), doc(QStringLiteral("x.kjsb")));
    EXPECT_EQ(child->text(), doc(QStringLiteral("x.kjsb")));
    EXPECT_TRUE(QFileInfo::exists(doc(QStringLiteral("x.kjsb"))));
    EXPECT_FALSE(QFileInfo::exists(doc(QStringLiteral("x.txt"))));
    EXPECT_EQ(window->RecentFiles().Files().value(0), doc(QStringLiteral("x.kjsb")));

    // Save as: another name, the document follows it; no version stamped.
    dialogs.FileAnswers.push_back([&](ui::TFileRequest&, QStringList& files) {
        files = {doc(QStringLiteral("y.doc"))};
        return true;
    });
    child->Edit(QStringLiteral("乙"));
    window->UpdateActions();
    window->actSaveAs()->trigger();
    EXPECT_EQ(child->DocFileName(), doc(QStringLiteral("y.kjsb")));
    EXPECT_FALSE(child->DocEdited());
    TDmlValue copy;
    copy.sd.SetReadOnly(true);
    ASSERT_TRUE(OpenJsbValueFile(copy, doc(QStringLiteral("y.kjsb"))));
    EXPECT_EQ(copy.GetValue(copy.FindPropRow(copy.sd_StrProp_Code, kItem)), QStringLiteral("乙"));
    // By now the document has been written twice, as x.kjsb and as y.kjsb, yet its version history
    // holds a single entry.
    EXPECT_EQ(copy.Root()->QueryAggObj(copy.sd_Root_HisVersions)->Count(), 1);
}

// A newer file that only adds a text field opens in place with the field dropped; one that adds
// a stored-file field goes through a copy in the temporary folder, removed with its window.
// Either way a save writes the current format at the original path.
TEST_F(ProjectFilesTest, NewerVersionFileIsConvertedWrittenBackAndItsCopyRemoved)
{
    // The added field's type decides the road: a text field needs no copy, a stored-file field
    // needs one. The type's number is also part of the file name, so the rows do not share a file.
    const struct {
        TSFieldType added;
        int copies;
    } cases[] = {{sftShortString, 0}, {sftBlob, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.added));
        const QString path = doc(QStringLiteral("newer%1.kjsb").arg(int(c.added)));
        WriteDocument(path, QStringLiteral("高版本的值"), true, QStringLiteral("25.0.0.1"), c.added);
        {
            TDmlValue plain;
            // The plain open refuses both kinds of newer file and leaves the value file closed.
            // The inner block ends this attempt before the main window tries the same path.
            EXPECT_FALSE(OpenJsbValueFile(plain, path));
            EXPECT_FALSE(plain.sd.Active());
        }
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = {ui::mrNo};
        window->OpenProjectFile(path);
        EXPECT_EQ(windows(), 0);
        ASSERT_EQ(dialogs.Messages.size(), 1u) << "a refused conversion says nothing more";
        EXPECT_EQ(dialogs.Messages[0].Text,
            QStringLiteral("该文件使用更高软件版本编辑过, 是否尝试进行转换后打开? "
                           "\r(如要确保数据准确，请下载安装版本[25.0.0."
                           "1])"));
        EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("打开文件"));
        // A refused file must not enter the recent list, nor leave a half-made copy in the
        // temporary folder.
        EXPECT_FALSE(window->RecentFiles().Files().contains(path));
        EXPECT_TRUE(tempFiles().isEmpty());
        {
            TDmlValue plain;
            EXPECT_FALSE(OpenJsbValueFile(plain, path)) << "a refused conversion leaves the file as it was";
        }

        // The file is still unconverted after the refusal, so the same path brings the same
        // question again, this time answered with yes.
        dialogs.MessageAnswers = {ui::mrYes};
        window->OpenProjectFile(path);
        ASSERT_NE(active(), nullptr) << dialogs.Messages.back().Text.toStdString();
        // Even when the content comes from a temporary copy, the document goes by the original
        // path, so the user never sees the copy's name and a save goes back to where the file came
        // from.
        EXPECT_EQ(active()->DocFileName(), path);
        EXPECT_EQ(active()->Value(), QStringLiteral("高版本的值"));
        EXPECT_EQ(tempFiles().size(), c.copies);
        // Opened in place, the file on disk still waits for its current format: the document
        // counts as edited, so closing it or leaving asks to save.
        EXPECT_EQ(active()->DocEdited(), c.copies == 0);
        window->actSaveExecute(); // through the command itself (the button waits for a change)
        {
            TDmlValue current;
            current.sd.SetReadOnly(true);
            ASSERT_TRUE(OpenJsbValueFile(current, path)) << "the original path holds the current format";
            EXPECT_EQ(current.GetValue(current.FindPropRow(current.sd_StrProp_Code, kItem)),
                QStringLiteral("高版本的值"));
        }
        closeActive();
        EXPECT_EQ(windows(), 0);
        // The copy belongs to the open document, so it may be removed only when the window closes;
        // in the first row there was none to begin with.
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(u' ').toStdString();
    }
}

TEST_F(ProjectFilesTest, NewerVersionFileFailuresSayWhy)
{
    const QString noVersion = doc(QStringLiteral("noversion.kjsb"));
    // The empty version leaves the unknown field in the file but no version to name in the
    // question, so the conversion ends with the data error before asking anything.
    WriteDocument(noVersion, QStringLiteral("v"), true, QString());
    const QString garbage = doc(QStringLiteral("garbage.kjsb"));
    WriteAll(garbage, QByteArray(4096, '\x5a'));
    // A stored-file field only a copy leaves behind: the copy needs the temporary folder.
    const QString newer = doc(QStringLiteral("newer.kjsb"));
    WriteDocument(newer, QStringLiteral("v"), true, QStringLiteral("25.0.0.1"), sftBlob);
    // A folder cannot be made below a regular file, so the copy fails here for every user;
    // withdrawn folder permissions would not stop root.
    const QString tempIsAFile = doc(QStringLiteral("tempfile"));
    WriteAll(tempIsAFile, "x");
    const struct {
        QString file;
        QString temp;
        std::deque<int> answers;
        const char* message;
    } cases[] = {
        {noVersion, FHome.path(), {}, "文件数据异常"},
        {garbage, FHome.path(), {}, "文件数据异常"},
        {newer, tempIsAFile + QStringLiteral("/sub"), {ui::mrYes}, "请升级软件版本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = c.answers;
        TDmlValue vf;
        QString copy;
        EXPECT_FALSE(ConvertNewerVersionFile(c.file, vf, c.temp, copy));
        // Must be an assertion that stops the test, since back() on an empty list is undefined.
        // The last message is compared because the third row asks its question first and gives the
        // reason after it.
        ASSERT_FALSE(dialogs.Messages.empty());
        EXPECT_EQ(dialogs.Messages.back().Text, QString::fromUtf8(c.message));
        EXPECT_TRUE(copy.isEmpty());
        EXPECT_FALSE(vf.sd.Active());
    }
}

TEST_F(ProjectFilesTest, BrokenFilesOpenNothingAndLeaveTheRecentListAlone)
{
    const QString good = doc(QStringLiteral("good.kjsb"));
    WriteDocument(good, QStringLiteral("v"));
    const QByteArray bytes = ReadAll(good);
    QByteArray wrongMagic = bytes;
    // An exclusive or with a non-zero value always changes the byte, so the first byte is wrong
    // whatever it was, while the rest of the file stays sound.
    wrongMagic[0] = char(wrongMagic[0] ^ 0x5a);
    QByteArray random(8192, '\0');
    // A fixed formula instead of a random source, so a failure repeats exactly: the bytes begin
    // 13, 151, 38, as 7919 + 13 = 7932 leaves 151 when divided by 251.
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {{"random", random}, {"truncated", bytes.left(bytes.size() / 2)}, {"magic", wrongMagic},
        {"empty", QByteArray()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = doc(QString::fromLatin1(c.name) + QStringLiteral(".kjsb"));
        WriteAll(path, c.content);
        platform::CollectingDiagnostics errors;
        ui::TScriptedDialogs dialogs;
        window->OpenProjectFile(path);
        EXPECT_EQ(windows(), 0);
        // The sum allows either channel, the diagnostics sink or a dialog, but demands exactly one
        // message: a broken file is neither passed over in silence nor reported twice.
        EXPECT_EQ(errors.entries.size() + dialogs.Messages.size(), 1u);
        EXPECT_TRUE(window->RecentFiles().Files().isEmpty());
        EXPECT_EQ(created, 0);
    }
}

namespace {

// The real file system, calling OnRead whenever the project file is opened to read: the open
// road is held there, while the file is read.
class TReadWatchingFileSystem final : public ForwardingFileSystem {
public:
    QString Watched;
    std::function<void()> OnRead;

    std::unique_ptr<platform::IFile> open(const QString& path, platform::OpenMode mode) override
    {
        // Only reads of the watched file count, so saves and other files do not disturb the
        // record. Absolute paths are compared, so a relative spelling of the same file still
        // matches.
        if (mode == platform::OpenMode::ReadOnly && OnRead
            && QFileInfo(path).absoluteFilePath() == QFileInfo(Watched).absoluteFilePath())
            OnRead();
        return ForwardingFileSystem::open(path, mode);
    }
};

// Each error with the two status panels as they stood when it was told.
class TPanelsAtErrors final : public platform::IDiagnosticsSink {
public:
    // Remembers the sink in place before putting itself there, and the destructor puts that one
    // back, so the object has to be destroyed before any sink installed earlier.
    explicit TPanelsAtErrors(TFrmJsbMain& window)
        : FWindow(window)
        , FPrevious(&platform::diagnostics())
    {
        platform::setDiagnosticsSink(this);
    }
    ~TPanelsAtErrors() override { platform::setDiagnosticsSink(FPrevious); }
    // A copy would restore the previous sink a second time when destroyed, possibly while the
    // original was still meant to listen.
    TPanelsAtErrors(const TPanelsAtErrors&) = delete;
    TPanelsAtErrors& operator=(const TPanelsAtErrors&) = delete;

    void report(const platform::Diagnostic&) override
    {
        // Reads the panels inside the report, because their state after OpenProjectFile returns
        // could not show whether they were reset before or after the error was told.
        Panels << FWindow.StatusPanel(0)->text() + u'|' + FWindow.StatusPanel(1)->text();
    }
    QStringList Panels;

private:
    TFrmJsbMain& FWindow;
    platform::IDiagnosticsSink* FPrevious;
};

} // namespace

// While a project file is read, panel 0 shows "-" and panel 1 "正在打开文件，请稍后..."; when the
// road ends they show the active document again (its kind and the hint of its row, or "-" and
// nothing), whether the file opened, was damaged or was refused, and before an error is told.
TEST_F(ProjectFilesTest, StatusBarSaysAFileIsOpeningUntilTheRoadEnds)
{
    const QString hint = QStringLiteral("投标人名称：必须填写");
    // The fake document takes just the kind and the name; the value file itself ends with this
    // call. The lambda refers to the local hint, so the window must not create documents after
    // this test's locals are gone.
    window->ChildCreator = [&](std::unique_ptr<TDmlValue> valueFile) -> QWidget* {
        auto* opened = new TFakeCommandDoc(valueFile->FileKind(), valueFile->sd.DatabaseName);
        opened->Hint = hint;
        return opened;
    };
    const QString good = doc(QStringLiteral("投标.kjsb"));
    WriteDocument(good, QStringLiteral("v"));
    const QString damaged = doc(QStringLiteral("damaged.kjsb"));
    WriteAll(damaged, ReadAll(good).left(ReadAll(good).size() / 2));
    const QString newer = doc(QStringLiteral("newer.kjsb"));
    WriteDocument(newer, QStringLiteral("v"), true);
    const QString reading = QStringLiteral("-|正在打开文件，请稍后...");
    const QString shown = QStringLiteral("投标|") + hint;
    // The rows share one window and their order matters: the first runs with nothing open, the
    // second opens the sound file, and the last two fail beside it and must bring its texts back.
    const struct {
        const char* Name;
        QString File;
        std::deque<int> Answers;
        QString After; // panel 0 | panel 1 once the road has ended
        int Windows;
        bool Error;
    } cases[] = {
        {"damaged, nothing open", damaged, {}, QStringLiteral("-|"), 0, true},
        {"sound", good, {}, shown, 1, false},
        {"damaged, beside an open document", damaged, {}, shown, 1, true},
        {"newer, conversion refused", newer, {ui::mrNo}, shown, 1, false},
    };
    // The documents' work folders keep the file system they were opened on: it outlives them.
    TReadWatchingFileSystem files;
    platform::ScopedFileSystem installed(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        files.Watched = c.File;
        QStringList whileRead;
        files.OnRead = [&] {
            whileRead << window->StatusPanel(0)->text() + u'|' + window->StatusPanel(1)->text();
            if (whileRead.size() == 1 && c.File == good)
                testsupport::SaveScreenshot(*window->statusBar(), QStringLiteral("open_road_status_bar"));
        };
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = c.Answers;
        TPanelsAtErrors errors(*window);
        window->OpenProjectFile(c.File);
        ASSERT_FALSE(whileRead.isEmpty()) << "the file was not read";
        // The file may be opened more than once on the road. Only the first read is compared, as
        // it proves that the panels were set before reading began.
        EXPECT_EQ(whileRead.first(), reading);
        EXPECT_EQ(window->StatusPanel(0)->text() + u'|' + window->StatusPanel(1)->text(), c.After);
        // A failing row must report exactly one error, with the panels already showing their final
        // texts; the other rows must report none.
        EXPECT_EQ(errors.Panels, c.Error ? QStringList {c.After} : QStringList());
        EXPECT_EQ(windows(), c.Windows);
        // An answer left over would mean that the conversion question was never asked.
        EXPECT_EQ(dialogs.MessageAnswers.size(), 0u);
    }
    // The fixture would destroy the window only in TearDown, after the local file system above is
    // gone, so it is closed here while that still exists.
    window.reset();
}

TEST_F(ProjectFilesTest, ExitAsksOnlyAboutDocumentsChangedSinceOpening)
{
    const QString a = doc(QStringLiteral("a.kjsb"));
    const QString b = doc(QStringLiteral("b.kjsb"));
    WriteDocument(a, QStringLiteral("a"));
    WriteDocument(b, QStringLiteral("b"));
    window->OpenProjectFile(a);
    window->OpenProjectFile(b);
    ASSERT_EQ(windows(), 2);
    // Opening an untouched file changes nothing that a save would write.
    for (IJsbDocWindow* child : window->DocWindows())
        EXPECT_FALSE(child->DocEdited()) << child->DocFileName().toStdString();
    // The file opened last is the active one, so the edit goes to b and a stays untouched; the
    // single question at exit must therefore be about b.
    active()->Edit(QStringLiteral("b2"));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*window, QStringLiteral("main_window_two_project_files"));

    ui::TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {ui::mrYes};
    EXPECT_TRUE(window->close());
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("当前文件尚未保存，是否在退出程序前先保存？"));
    EXPECT_EQ(windows(), 0);
    TDmlValue saved;
    saved.sd.SetReadOnly(true);
    ASSERT_TRUE(OpenJsbValueFile(saved, b));
    EXPECT_EQ(saved.GetValue(saved.FindPropRow(saved.sd_StrProp_Code, kItem)), QStringLiteral("b2"));
}

// ---- the strict save over the fault-injecting file system

TEST(ProjectFileSave, FailedSaveKeepsThePreviousFileAndTheDocumentEdited)
{
    using Fault = platform::FakeFileSystem::WriteFault;
    const QString path = QStringLiteral("/db/a.kjsb");
    const struct {
        const char* name;
        std::function<void(platform::FakeFileSystem&)> inject;
    } cases[] = {
        {"full disk",
            [](platform::FakeFileSystem& fs) {
                // Leaves 64 bytes beyond the size of the saved file, while the edits made before
                // this call add 40 values of 200 characters each.
                fs.setCapacity(fs.content(QStringLiteral("/db/a.kjsb"))->size() + 64);
            }},
        {"no space at the first write",
            [](platform::FakeFileSystem& fs) { fs.failWriteAt(1, Fault::NoSpace); }},
        {"short write", [](platform::FakeFileSystem& fs) { fs.failWriteAt(1, Fault::ShortWrite); }},
        {"read-only folder", [](platform::FakeFileSystem& fs) { fs.setReadOnly(QStringLiteral("/db")); }},
        {"sync fails", [](platform::FakeFileSystem& fs) { fs.failSyncs(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeFileSystem fs;
        platform::ScopedFileSystem scope(fs);
        fs.makeDirectories(QStringLiteral("/db"));
        TDmlValue vf;
        vf.sd.Options.Include(sfoMemory);
        vf.OpenAsNew(vfkTb);
        vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, kItem), QStringLiteral("旧"));
        vf.sd.DatabaseName = path;
        // The good save comes before any fault is injected. It gives the bytes and the folder
        // listing that the failed save must leave unchanged.
        SaveJsbValueFile(vf, true);
        const QByteArray before = *fs.content(path);
        const QStringList names = fs.list(QStringLiteral("/db"));

        for (int i = 0; i < 40; ++i)
            vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, kItem + QString::number(i)), QString(200, u'新'));
        // The faults start only here, so they strike the second save and not the one that made the
        // file to be kept.
        c.inject(fs);
        try {
            SaveJsbValueFile(vf, true);
            ADD_FAILURE() << "the save was reported as done";
        } catch (const std::exception& e) {
            // ADD_FAILURE records and does not throw, so a save wrongly reported as done is not
            // swallowed here. The catch takes any standard exception, since the rows fail in
            // different places, and asks only that it carries a text.
            EXPECT_STRNE(e.what(), "");
        }
        EXPECT_EQ(*fs.content(path), before);
        // The document must still count as edited; otherwise closing it after a failed save would
        // lose the changes without a question.
        EXPECT_TRUE(vf.sd.Edited());
        EXPECT_EQ(fs.list(QStringLiteral("/db")), names) << "nothing left beside the file";
    }
}

TEST(ProjectFileSave, RefusedSavesSaySo)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    TDmlValue closed;
    // Covers a value file that was never opened: there is nothing to write, so the save must throw
    // and not return quietly.
    EXPECT_THROW(SaveJsbValueFile(closed, false), Exception);
    {
        // The block ends the writer before the reader opens the same path, so the reader meets a
        // finished file that nobody else holds.
        TDmlValue writer;
        writer.sd.Options.Include(sfoMemory);
        writer.OpenAsNew(vfkZb);
        writer.sd.DatabaseName = QStringLiteral("/db/r.kjsb");
        SaveJsbValueFile(writer, false);
    }
    TDmlValue reader;
    reader.sd.Options.Include(sfoMemory);
    reader.sd.SetReadOnly(true);
    ASSERT_TRUE(OpenJsbValueFile(reader, QStringLiteral("/db/r.kjsb")));
    try {
        SaveJsbValueFile(reader, false);
        ADD_FAILURE() << "a read-only document was saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("文件以只读方式打开，不能保存！"));
    }
}

TEST(ProjectFileSave, ChosenNamesTakeTheProjectExtension)
{
    // Only the last suffix of the file name is replaced, so a.b.txt becomes a.b.kjsb, and an
    // upper-case extension comes out in lower case. A dot in a folder does not count: /v1.2/x gets
    // the extension added and is not cut at v1.
    const struct {
        const char* chosen;
        const char* stored;
    } cases[] = {{"/d/x.txt", "/d/x.kjsb"}, {"/d/x", "/d/x.kjsb"}, {"/d/x.KJSB", "/d/x.kjsb"},
        {"/d/a.b.txt", "/d/a.b.kjsb"}, {"/v1.2/x", "/v1.2/x.kjsb"}};
    for (const auto& c : cases)
        EXPECT_EQ(ProjectFileNameOf(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.stored)) << c.chosen;
}

// ---- the real document window

TEST_F(ProjectFilesTest, DocumentWindowOpensUntouchedSavesAndAsksOnlyWhenEdited)
{
    window = std::make_unique<TFrmJsbMain>(); // the default document window
    window->show();
    const QString path = doc(QStringLiteral("real.kjsb"));
    WriteDocument(path, QStringLiteral("值"));
    ui::TScriptedDialogs dialogs;
    window->OpenProjectFile(path);
    ASSERT_EQ(windows(), 1);
    auto* child = dynamic_cast<TFrmJsbChild*>(window->ActiveDocWindow());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->windowTitle(), path);
    // What users see at exit: a file opened and left alone is not counted as changed.
    EXPECT_FALSE(child->DocEdited());

    // Posts straight into the value file, without the window's editors, so the edited state has to
    // come from the document itself.
    TDmlValue* vf = child->ValueFile();
    vf->PostValue(vf->GetPropRow(vf->sd_StrProp_Code, kItem), QStringLiteral("改过"));
    EXPECT_TRUE(child->DocEdited());
    window->UpdateActions(); // as the idle moment after an edit does
    window->actSave()->trigger();
    EXPECT_FALSE(child->DocEdited());
    closeActive();
    EXPECT_EQ(windows(), 0);
    EXPECT_TRUE(dialogs.Messages.empty());
    TDmlValue reopened;
    reopened.sd.SetReadOnly(true);
    ASSERT_TRUE(OpenJsbValueFile(reopened, path));
    EXPECT_EQ(
        reopened.GetValue(reopened.FindPropRow(reopened.sd_StrProp_Code, kItem)), QStringLiteral("改过"));
}
