// The recent-files manager as the user meets it: pinned entries starred and numbered in bold,
// missing files grey, the folder action, the find window, and OK or Cancel from the main
// window's "管理列表".
#include "uAppIntf.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFraRecentFiles.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uRecentFiles.h"
#include "uWidgetTest.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the manager in two layers. RecentFilesManagerTest builds a TFraRecentFiles directly, sets
// the current row, triggers its actions and reads back cells, entries and recorded requests.
// ManagerHostTest runs the same frame inside the modal dialog over a real TRecentFiles, to see
// what OK or Cancel leaves in the list, its file and the options. Scripted dialogs and the
// recording desktop stand in for the user and the system, and have to exist before the action that
// needs them. This option store keeps integers only, under "section/key", and answers other reads
// with the default.
class TOptionStub final : public ISysOption {
public:
    QMap<QString, int> Values;
    void ReadSections(QStringList&) override { }
    void ReadSection(const QString&, QStringList&) override { }
    void DeleteKey(const QString&, const QString&) override { }
    void EraseSection(const QString&) override { }
    int ReadInteger(const QString& s, const QString& k, int d) override
    {
        return Values.value(s + u'/' + k, d);
    }
    bool ReadBool(const QString&, const QString&, bool d) override { return d; }
    double ReadFloat(const QString&, const QString&, double d) override { return d; }
    QString ReadString(const QString&, const QString&, const QString& d) override { return d; }
    void WriteInteger(const QString& s, const QString& k, int v) override { Values[s + u'/' + k] = v; }
    void WriteBool(const QString&, const QString&, bool) override { }
    void WriteFloat(const QString&, const QString&, double) override { }
    void WriteString(const QString&, const QString&, const QString&) override { }
};

class RecentFilesManagerTest : public ::testing::Test {
protected:
    // Makes an empty file together with its parent folders, so a name such as "there/a.kjsb" works
    // at once.
    QString makeFile(const QString& name)
    {
        const QString path = FDir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Only forms a path in the test folder; it neither creates nor removes anything, so the file
    // is missing unless a test made it.
    QString gone(const QString& name) const { return FDir.filePath(name); }

    // A row's number and name cells as shown.
    struct TShownRow {
        QString number, name;
        bool blue, bold, grey;
    };
    // Blue and bold are read from the number cell, grey from the name cell. A cell with no
    // foreground set gives a brush of style NoBrush, so that is ruled out before its colour is
    // compared with the disabled text colour.
    static TShownRow shown(TFraRecentFiles& frame, int row)
    {
        const QTableWidgetItem* number = frame.grdData->item(row, 0);
        const QTableWidgetItem* name = frame.grdData->item(row, 1);
        const QColor greyColour = frame.palette().color(QPalette::Disabled, QPalette::Text);
        return {number->text(), name->text(), number->foreground().color() == QColor(0, 0, 255),
            number->font().bold(),
            name->foreground().style() != Qt::NoBrush && name->foreground().color() == greyColour};
    }

    QTemporaryDir FDir;
    TOptionStub FOption;
};

TEST_F(RecentFilesManagerTest, RowsShowNumbersStarsAndGreyAsTheListStands)
{
    QStringList files;
    // Seventeen local names, of which only index 3 has no file; the cloud name added next makes
    // row 17.
    for (int i = 0; i < 17; ++i)
        files << (i == 3 ? gone(QStringLiteral("missing.kjsb"))
                         : makeFile(QStringLiteral("f%1.kjsb").arg(i)));
    files << QStringLiteral("@CloudServer\\proj\\x.kjsb");
    TFraRecentFiles frame(nullptr);
    frame.LoadFiles(files);
    frame.SetLockedCount(2);
    EXPECT_EQ(frame.lblHint->text(),
        QStringLiteral(" 提示：前15条将在最近打开文件菜单中显示；其中，*号代表已被固定在列表顶部(限10个)"));
    ASSERT_EQ(frame.grdData->rowCount(), 18);
    struct Expect {
        int row;
        const char* number;
        bool star, blue, bold, grey;
    };
    // The rows sit on both sides of each limit: 1 and 2 for the two pinned, 14 and 15 for the
    // fifteen menu places. Row 17 is a cloud name, which must not turn grey although no such local
    // file exists.
    const Expect expects[] = {
        {0, "1", true, true, true, false},
        {1, "2", true, true, true, false},
        {2, "3", false, true, false, false},
        {3, "4", false, true, false, true},
        {14, "15", false, true, false, false},
        {15, "16", false, false, false, false},
        {17, "18", false, false, false, false},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.row);
        const TShownRow row = shown(frame, e.row);
        EXPECT_EQ(row.number, QString::fromLatin1(e.number));
        // The name cell begins with a star or a space, so its text is never the bare path.
        EXPECT_EQ(row.name, (e.star ? QStringLiteral("*") : QStringLiteral(" ")) + files.at(e.row));
        EXPECT_EQ(row.blue, e.blue);
        EXPECT_EQ(row.bold, e.bold);
        EXPECT_EQ(row.grey, e.grey);
    }

    frame.resize(760, 460);
    frame.SetCurrentIndex(5);
    testsupport::SaveScreenshot(frame, QStringLiteral("recent_files_manager"));

    // Lowering the count must also redraw rows that are already shown, taking star and bold away
    // again.
    frame.SetLockedCount(0);
    EXPECT_FALSE(shown(frame, 0).name.startsWith(u'*'));
    EXPECT_FALSE(shown(frame, 0).bold);
}

TEST_F(RecentFilesManagerTest, ActionsFollowTheSelectionAndOpenFailuresTurnGrey)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString b = makeFile(QStringLiteral("b.kjsb"));
    TFraRecentFiles frame(nullptr);
    frame.LoadFiles({a, b});
    // Loading selects no row, so opening is off, while finding needs no selection.
    EXPECT_FALSE(frame.actOpen->isEnabled());
    EXPECT_TRUE(frame.actFind->isEnabled());
    // Row 1 is the last of two and nothing is pinned, which leaves up as the only one of these
    // three actions enabled.
    frame.SetCurrentIndex(1);
    EXPECT_TRUE(frame.actUp->isEnabled());
    EXPECT_FALSE(frame.actDown->isEnabled());
    EXPECT_FALSE(frame.actCancelLock->isEnabled());

    QStringList asked;
    // Returning false reports that opening failed. The file b does exist on disk, so the mark
    // checked below comes from this answer and not from a look at the disk.
    frame.OnOpenFile = [&asked](const QString& name) {
        asked << name;
        return false;
    };
    frame.actOpen->trigger();
    EXPECT_EQ(asked, QStringList {b});
    EXPECT_TRUE(frame.Entries().At(1).Invalid);
    EXPECT_TRUE(shown(frame, 1).grey);

    // Pins b from row 1 to row 0. The selection, the grey and the star must all be found at the
    // new place.
    frame.actMoveToFirst->trigger();
    EXPECT_EQ(frame.CurrFileName(), b);
    EXPECT_TRUE(shown(frame, 0).grey) << "the mark goes with its file";
    EXPECT_TRUE(shown(frame, 0).name.startsWith(u'*'));
    EXPECT_EQ(frame.MovedFirstFilename(), b);
    EXPECT_TRUE(frame.Modified());

    // Both rows go in one action. With them go the pinned count of 1 and the remembered name of b.
    frame.grdData->selectAll();
    frame.actDelete->trigger();
    EXPECT_EQ(frame.grdData->rowCount(), 0);
    EXPECT_EQ(frame.LockedCount(), 0);
    EXPECT_TRUE(frame.MovedFirstFilename().isEmpty());
    EXPECT_FALSE(frame.actOpenDir->isEnabled());
}

TEST_F(RecentFilesManagerTest, OpenDirShowsTheFileOrTheNearestFolderOrSaysItCannot)
{
    const QString a = makeFile(QStringLiteral("there/a.kjsb"));
    const QString deep = gone(QStringLiteral("there/gone1/gone2/b.kjsb"));
    TFraRecentFiles frame(nullptr);
    // One row per outcome: an existing file, a missing one whose nearest existing folder is
    // "there", and two with no usable folder. The root above /nonexistent-mount is not accepted as
    // a nearest folder.
    frame.LoadFiles(
        {a, deep, QStringLiteral("D:\\old\\c.kjsb"), QStringLiteral("/nonexistent-mount/x/y.kjsb")});
    // Neither object is handed to the frame; they take over desktop requests and messages by being
    // alive, so they are made before the first trigger.
    platform::gui::RecordingDesktop desktop;
    ui::TScriptedDialogs dialogs;
    for (int i = 0; i < 4; ++i) {
        frame.SetCurrentIndex(i);
        frame.actOpenDir->trigger();
    }
    using Kind = platform::gui::RecordingDesktop::Kind;
    ASSERT_EQ(desktop.requests.size(), 2u);
    EXPECT_EQ(desktop.requests[0], (platform::gui::RecordingDesktop::Request {Kind::ShowInFileManager, a}));
    // The search climbs from gone2 over gone1 to "there", the first folder that exists.
    EXPECT_EQ(desktop.requests[1],
        (platform::gui::RecordingDesktop::Request {
            Kind::ShowInFileManager, FDir.filePath(QStringLiteral("there"))}));
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    for (const ui::TMessageRequest& message : dialogs.Messages)
        EXPECT_EQ(message.Text, QStringLiteral("无法定位到该文件所在目录"));

    // The host may take the folder action over.
    frame.OnOpenFileDir = [](const QString&) { return true; };
    frame.SetCurrentIndex(0);
    frame.actOpenDir->trigger();
    // The callback returned true, so the count stays at the two requests from the loop.
    EXPECT_EQ(desktop.requests.size(), 2u);
}

TEST_F(RecentFilesManagerTest, FindMovesToTheNextMatchAndSaysWhenThereIsNone)
{
    TFraRecentFiles frame(nullptr);
    // None of the files exists; the find works on the names alone. Rows 0 and 2 contain the text,
    // row 1 does not.
    frame.LoadFiles({gone(QStringLiteral("招标一.kjsb")), gone(QStringLiteral("投标.kjsb")),
        gone(QStringLiteral("招标二.kjsb"))});
    // The find window does not block: trigger() returns with it open, and the test then works it
    // by hand.
    frame.actFind->trigger();
    ASSERT_NE(frame.FindWindow(), nullptr);
    EXPECT_EQ(frame.FindWindow()->windowTitle(), QStringLiteral("查找"));
    EXPECT_EQ(frame.FindWindow()->btnOk()->text(), QStringLiteral("下一个"));
    frame.FindFrame()->cmbValue->setEditText(QStringLiteral("招标"));
    ui::TScriptedDialogs dialogs;
    // With no current row the search begins at the top and stops at row 0. The next press
    // continues below it and skips to row 2. The third finds nothing further, does not wrap round,
    // and leaves the selection in place.
    frame.FindWindow()->PressOk();
    EXPECT_EQ(frame.CurrentIndex(), 0);
    frame.FindWindow()->PressOk();
    EXPECT_EQ(frame.CurrentIndex(), 2);
    frame.FindWindow()->PressOk();
    EXPECT_EQ(frame.CurrentIndex(), 2);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("没有查找到匹配的"));
    EXPECT_TRUE(frame.FindWindow()->isVisible()) << "a miss keeps the window open";
    frame.FindWindow()->close();
}

// Adds the list behind the manager. FRecent keeps using FOption, which belongs to the base fixture
// and so is destroyed after it.
class ManagerHostTest : public RecentFilesManagerTest {
protected:
    void SetUp() override
    {
        FA = makeFile(QStringLiteral("a.kjsb"));
        FB = makeFile(QStringLiteral("b.kjsb"));
        FC = makeFile(QStringLiteral("c.kjsb"));
        FRecent = std::make_unique<TRecentFiles>(FDir.filePath(QStringLiteral("data")), &FOption);
        // Each name goes to the top, so every test starts from the order c, b, a.
        for (const QString& name : {FA, FB, FC})
            FRecent->AddRecentFile(name);
    }
    // Runs the manager with `drive` acting on the frame before the dialog ends with OK or not.
    void runManager(const std::function<void(TFraRecentFiles&)>& drive, bool ok)
    {
        // Queued before the manager is called, because that call does not return until the dialog
        // has ended. Without `ok` the action just returns and the dialog counts as cancelled.
        FDialogs.ModalActions.push_back([drive, ok](QDialog& dialog) {
            auto* frame = dialog.findChild<TFraRecentFiles*>();
            // A failed assertion leaves only this lambda, so neither `drive` nor the OK press runs
            // then.
            ASSERT_NE(frame, nullptr);
            drive(*frame);
            if (ok)
                static_cast<ui::TFrmExecuter&>(dialog).PressOk();
        });
        // The pinned count is read from the options on each run, so a second run sees what the
        // first stored. The callbacks answer whether a file is already open and record what is to
        // be opened.
        ExecuteRecentFilesManager(
            nullptr, *FRecent, GetRecentLockedCount(FOption),
            [this](const QString& name) { return FOpenWindows.contains(name); },
            [this](const QString& name) { FOpened << name; });
    }
    QByteArray listBytes() const
    {
        QFile file(FRecent->ListFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ui::TScriptedDialogs FDialogs;
    QString FA, FB, FC;
    std::unique_ptr<TRecentFiles> FRecent;
    QStringList FOpenWindows, FOpened;
};

TEST_F(ManagerHostTest, CancelDiscardsEveryChange)
{
    const QByteArray before = listBytes();
    runManager(
        [](TFraRecentFiles& frame) {
            // Row 2 is a. It is pinned to the top and then deleted, so order, count and content
            // have all changed in the frame when the dialog is cancelled.
            frame.SetCurrentIndex(2);
            frame.actMoveToFirst->trigger();
            frame.actDelete->trigger();
        },
        false);
    EXPECT_EQ(FDialogs.ModalTitles, QStringList {QStringLiteral("管理最近工程文件列表")});
    EXPECT_EQ(FRecent->Files(), (QStringList {FC, FB, FA}));
    EXPECT_EQ(listBytes(), before);
    // The key must be absent altogether; a stored 0 would already be a write.
    EXPECT_FALSE(FOption.Values.contains(QStringLiteral("RecentlyFiles/LockedCount")));
    EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(ManagerHostTest, OkWritesTheListAndCountAndOffersTheFileMovedToTheTop)
{
    // The answer to the question asked after OK has to be waiting before the manager runs.
    FDialogs.MessageAnswers.push_back(ui::mrYes);
    runManager(
        [](TFraRecentFiles& frame) {
            // Pins a, giving a, c, b with one entry pinned.
            frame.SetCurrentIndex(2);
            frame.actMoveToFirst->trigger();
        },
        true);
    EXPECT_EQ(FRecent->Files(), (QStringList {FA, FC, FB}));
    EXPECT_TRUE(listBytes().contains((FA + QStringLiteral("\r\n") + FC).toUtf8()));
    EXPECT_EQ(FOption.Values.value(QStringLiteral("RecentlyFiles/LockedCount")), 1);
    EXPECT_EQ(FRecent->MenuFiles(), (QStringList {FA, FC, FB}));
    ASSERT_EQ(FDialogs.Messages.size(), 1u);
    EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("是否打开工程文件[%1]?").arg(FA));
    EXPECT_EQ(FOpened, QStringList {FA});

    // Already open: its window is shown, nothing is asked.
    FOpenWindows << FB;
    runManager(
        [](TFraRecentFiles& frame) {
            // The list is now a, c, b, so two steps up take b from row 2 to row 0. Moving up into
            // the first place counts as well as pinning does.
            frame.SetCurrentIndex(2);
            frame.actUp->trigger();
            frame.actUp->trigger();
        },
        true);
    EXPECT_EQ(FRecent->Files().value(0), FB);
    // Both totals are still those of the first run: no second question and no second opening.
    EXPECT_EQ(FDialogs.Messages.size(), 1u);
    EXPECT_EQ(FOpened, QStringList {FA});
}

TEST_F(ManagerHostTest, DoubleClickOpensAnExistingFile)
{
    // Takes away the file of row 1 while its entry stays in the list c, b, a.
    QFile::remove(FB);
    runManager(
        [](TFraRecentFiles& frame) {
            for (const int row : {0, 1}) {
                frame.SetCurrentIndex(row);
                // Emits the table's signal directly, so no mouse position is needed. Row 0 opens
                // c, row 1 must open nothing.
                emit frame.grdData->cellDoubleClicked(row, 1);
            }
        },
        false);
    // The dialog ended without OK, so opening by double click does not depend on it.
    EXPECT_EQ(FOpened, QStringList {FC});
}

} // namespace
