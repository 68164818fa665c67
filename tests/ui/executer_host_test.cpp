// The executer host: the job behind OK, its progress display and cancel, the OK menu, the
// self-pressing message, the wait window, the input window and dropped files.
#include "dialog_test_helpers.h"
#include "uFrmExecuter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace ui;
using uitest::ButtonOf;

namespace {

// The cast is unchecked, so it may only be used on windows that the executer opened. Tests queue
// in ModalActions what the user would do, then call a static entry of TFrmExecuter; the windows it
// opens take the actions in order, and a message that opens during an action takes the next one.
TFrmExecuter& ExecuterHost(QDialog& dialog)
{
    return static_cast<TFrmExecuter&>(dialog);
}

// Content that can be cancelled and takes dropped files.
class TJobContent : public QLabel,
                    public IProgressClient,
                    public IClosableProgressClient,
                    public IFileDragHandler {
public:
    TJobContent()
        : QLabel(QStringLiteral("将清单导入到当前工程"))
    {
        resize(360, 120);
        setAlignment(Qt::AlignCenter);
    }
    // The answer to a cancel request: any text refuses the cancel and is shown to the user, an
    // empty one lets it pass.
    QString RefuseWith;
    // Grows only when a cancel went through, not when one was asked for and refused.
    int CancelledCount = 0;
    QStringList Dropped;
    void QueryCancel(QString& message, bool&) override { message = RefuseWith; }
    void Cancelled() override { ++CancelledCount; }
    bool HandleFiles(const QStringList& files) override
    {
        // Each drop replaces the one before, so a test that drops twice clears the list in
        // between.
        Dropped = files;
        return true;
    }
};

using Job = TFrmExecuter::TExecuteEventOf<TJobContent>;

// The result is true once the job has reported success. An empty job is allowed and gives a window
// without OK.
bool RunJob(TJobContent& content, Job job, const QString& okCaption = {})
{
    return TFrmExecuter::Execute<TJobContent>(QStringLiteral("导入清单"), okCaption, &content, {}, job);
}

} // namespace

TEST(ExecuterHost, OkRunsTheJobAndClosesOnlyOnSuccess)
{
    TScriptedDialogs script;
    TJobContent content;
    int runs = 0;
    script.ModalActions.push_back([&](QDialog& dialog) {
        EXPECT_EQ(ExecuterHost(dialog).btnClose()->text(), QStringLiteral("取消(&C)"))
            << "before the first run";
        // The click returns after the job has run, and the failure message opens and ends inside
        // it. The lines below therefore see the state after a failed run: the window is open, OK
        // can be pressed again and the other button now says close.
        ExecuterHost(dialog).btnOk()->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(ExecuterHost(dialog).btnClose()->text(), QStringLiteral("关闭(&C)"));
        EXPECT_TRUE(ExecuterHost(dialog).btnOk()->isEnabled());
        ExecuterHost(dialog).btnOk()->click();
    });
    script.ModalActions.push_back(
        [](QDialog& dialog) { ExecuterHost(dialog).CountdownTick(); }); // no message box
    EXPECT_TRUE(RunJob(content, [&](TJobContent*, QString& message, bool& result) {
        // The first run sets runs to 1 and fails with a message; the second sets it to 2 and
        // succeeds, which closes the window.
        result = ++runs == 2;
        if (!result)
            message = QStringLiteral("清单为空");
    }));
    EXPECT_EQ(runs, 2);
    // The content is a local of the test, so the window must hand it back without a parent; a
    // parent left in place would delete it a second time.
    EXPECT_EQ(content.parentWidget(), nullptr);
    EXPECT_EQ(script.ModalTitles.size(), 2) << "the failure message shows in its own window";
}

TEST(ExecuterHost, WithoutAJobOkIsHiddenAndRunDoesNothing)
{
    TScriptedDialogs script;
    TJobContent content;
    script.ModalActions.push_back([](QDialog& dialog) {
        EXPECT_EQ(uitest::VisibleButtons(dialog), QStringList {QStringLiteral("关闭(&C)")});
        // Both ways to start a job are called directly, since there is no button to press. Neither
        // may close the window or fail on the empty job.
        ExecuterHost(dialog).Run(QString());
        ExecuterHost(dialog).ExecuteTick();
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_FALSE(RunJob(content, {}));
}

TEST(ExecuterHost, ALongOkCaptionWidensTheButtonAndNarrowsTheOptionPanel)
{
    TJobContent content;
    auto plain
        = TFrmExecuter::CreateAs<TJobContent>(nullptr, QString(), &content, {}, [](auto*, auto&, auto&) {});
    plain->show();
    const int optionWidth = plain->pnlOption()->width();
    const int okRight = plain->btnOk()->geometry().right();
    // Both windows host the same content, so the first must be gone before the second takes it.
    plain.reset();
    auto wide = TFrmExecuter::CreateAs<TJobContent>(
        nullptr, QStringLiteral("开始导入数据"), &content, {}, [](auto*, auto&, auto&) {});
    wide->show();
    // The right edge is fixed, so the wider button grows to the left and the option panel gives up
    // 19 pixels for it.
    EXPECT_EQ(wide->btnOk()->width(), 94);
    EXPECT_EQ(wide->btnOk()->geometry().right(), okRight) << "its right edge stays";
    EXPECT_EQ(wide->pnlOption()->width(), optionWidth - 19);
}

TEST(ExecuterHost, StepsCoverATenthOfTheRestAndTheLabelSaysWhatRuns)
{
    TScriptedDialogs script;
    TJobContent content;
    struct Case {
        std::vector<quint16> steps;
        std::vector<int> positions;
    };
    // With a count of 10 each step covers a tenth of what is left: 0 + 100/10 = 10, 10 + 90/10 =
    // 19, 19 + 81/10 = 27.1, read as 27. Steps never overshoot this way, even if there are more
    // than announced. With two nested counts a single step only reaches 4; with no count at all
    // one step goes straight to 100.
    const std::vector<Case> cases {{{10}, {10, 19, 27}}, {{4, 5}, {4}}, {{}, {100}}};
    script.ModalActions.push_back([&](QDialog& dialog) { ExecuterHost(dialog).btnOk()->click(); });
    RunJob(content, [&](TJobContent*, QString&, bool&) {
        // The job gets no progress argument; it finds the display from its content. The host
        // itself implements IProgress, which is why the cast below works.
        IProgress* progress = FindProgress(&content);
        ASSERT_NE(progress, nullptr);
        auto& host = static_cast<TFrmExecuter&>(*progress);
        for (const Case& c : cases) {
            // Each case begins its own progress, so its positions count from 0. Every PushStep is
            // matched by a PopStep before EndProgress.
            progress->BeginProgress(QString(), nullptr, false);
            for (quint16 count : c.steps)
                progress->PushStep(count);
            for (int expected : c.positions) {
                progress->StepIt();
                EXPECT_EQ(progress->GetValue(), expected);
            }
            for (size_t i = 0; i < c.steps.size(); ++i)
                progress->PopStep();
            progress->EndProgress();
        }
        // The label has four forms, by whether a step name is set and whether the value is 0. At 0
        // the percentage is left out, and without a name a general text stands in. Each form is
        // read after a SetValue.
        progress->BeginProgress(QString(), nullptr, false);
        progress->SetValue(30);
        EXPECT_EQ(host.lblValue()->text(), QStringLiteral("已完成30%"));
        progress->SetStepName(QStringLiteral("导入"));
        progress->SetValue(40);
        EXPECT_EQ(host.lblValue()->text(), QStringLiteral("正在导入,已完成40%"));
        progress->SetValue(0);
        EXPECT_EQ(host.lblValue()->text(), QStringLiteral("正在导入..."));
        progress->SetStepName(QString());
        progress->SetValue(0);
        EXPECT_EQ(host.lblValue()->text(), QStringLiteral("正在执行..."));
        EXPECT_TRUE(progress->IsProgressing());
        // Reaching 100 ends the progress by itself, without EndProgress, and empties the label.
        progress->SetValue(100);
        EXPECT_FALSE(progress->IsProgressing());
        EXPECT_TRUE(host.lblValue()->text().isEmpty());
    });
}

TEST(ExecuterHost, ProgressShowsInTheButtonBarAndARefusedCancelLeavesItRunning)
{
    TScriptedDialogs script;
    TJobContent content;
    content.RefuseWith = QStringLiteral("正在写入数据，暂不能取消");
    script.ModalActions.push_back([](QDialog& dialog) { ExecuterHost(dialog).btnOk()->click(); });
    script.ModalActions.push_back([](QDialog& dialog) { dialog.accept(); }); // the refusal message
    script.ModalActions.push_back([](QDialog& dialog) { dialog.accept(); });
    RunJob(
        content,
        [&](TJobContent*, QString&, bool& result) {
            IProgress* progress = FindProgress(&content);
            auto& host = static_cast<TFrmExecuter&>(*progress);
            progress->BeginProgress(QStringLiteral("导入清单"), nullptr, false);
            progress->PushStep(10);
            // Three steps of a count of 10 put the display at 27 for the picture.
            for (int i = 0; i < 3; ++i)
                progress->StepIt();
            EXPECT_EQ(host.btnClose()->text(), QStringLiteral("取消(&C)"));
            uitest::Shot(host, QStringLiteral("executer_progress"));
            // While the job runs this button asks the content first. The refusal opens as a modal
            // window inside the click and takes the second queued action.
            host.btnClose()->click();
            EXPECT_TRUE(progress->IsProgressing()) << "a refused cancel only shows its message";
            EXPECT_EQ(content.CancelledCount, 0);
            // With no text to refuse with, the next request goes through.
            content.RefuseWith.clear();
            host.close(); // the close icon while the job runs asks to cancel, never closes
            EXPECT_TRUE(host.isVisible());
            EXPECT_FALSE(progress->IsProgressing());
            EXPECT_EQ(content.CancelledCount, 1);
            // The cancel ends the progress at once, though the job function has not returned yet,
            // and the button's caption changes with it.
            EXPECT_EQ(host.btnClose()->text(), QStringLiteral("关闭(&C)"));
            result = false;
        },
        QStringLiteral("导入"));
    // The job window and the refusal. Neither the accepted cancel nor a job that ends false
    // without a message opens another window.
    EXPECT_EQ(script.ModalTitles.size(), 2);
}

TEST(ExecuterHost, AJobErrorIsShownAndTheWindowStays)
{
    TScriptedDialogs script;
    TJobContent content;
    // The first run throws and the second succeeds, which shows that the window can still be used
    // after an error.
    bool fail = true;
    script.ModalActions.push_back([&](QDialog& dialog) {
        ExecuterHost(dialog).btnOk()->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(ExecuterHost(dialog).btnOk()->isEnabled());
        // The host must leave its running state when the job throws, or the second press could not
        // start it.
        EXPECT_FALSE(ExecuterHost(dialog).Running());
        fail = false;
        ExecuterHost(dialog).btnOk()->click();
    });
    EXPECT_TRUE(RunJob(content, [&](TJobContent*, QString&, bool& result) {
        if (fail)
            throw std::runtime_error("文件被占用");
        result = true;
    }));
    // The exception's text arrives as a message box, and the successful second run adds none.
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Text, QStringLiteral("文件被占用"));
    // The mask keeps the icon bits of the message box flags, so the choice of buttons does not
    // matter here.
    EXPECT_EQ(script.Messages[0].Flags & 0xF0, unsigned(MB_ICONERROR));
}

TEST(ExecuterHost, ShowMessageCountsDownAndPressesItself)
{
    TScriptedDialogs script;
    QStringList captions;
    bool closedByItself = false;
    script.ModalActions.push_back([&](QDialog& dialog) {
        TFrmExecuter& host = ExecuterHost(dialog);
        EXPECT_EQ(uitest::VisibleButtons(dialog), QStringList {QStringLiteral("确定(&O)")});
        // QRect::right() is the last column inside the button. In a window 400 wide that is 381,
        // which leaves columns 382 to 399, a margin of 18 pixels.
        EXPECT_EQ(host.btnOk()->geometry().right(), dialog.width() - 19) << "OK stands where Close was";
        EXPECT_TRUE(host.CountdownTimer().isActive());
        // The ticks are called directly, so the test does not wait for real seconds. Ten of them
        // run the caption from (9) to (0) with the window still open; the eleventh presses OK.
        for (int tick = 0; tick < 10; ++tick) {
            host.CountdownTick();
            captions << host.btnOk()->text();
            if (tick == 0)
                uitest::Shot(dialog, QStringLiteral("show_message"));
        }
        EXPECT_TRUE(dialog.isVisible());
        host.CountdownTick();
        // Both parts count: the window has to be gone, and gone as if OK had been pressed, not
        // cancelled.
        closedByItself = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    });
    TFrmExecuter::ShowMessage(QStringLiteral("工程文件已保存到“我的文档\\筑衡工程”目录。"));
    ASSERT_EQ(captions.size(), 10);
    EXPECT_EQ(captions.front(), QStringLiteral("确定(&O)(9)"));
    EXPECT_EQ(captions.back(), QStringLiteral("确定(&O)(0)"));
    EXPECT_TRUE(closedByItself);
}

TEST(ExecuterHost, MultiOkMenuPassesTheItemAndOpensUpwardNearTheScreenBottom)
{
    TScriptedDialogs script;
    TJobContent content;
    QString ran;
    QCheckBox option(QStringLiteral("完成后打开目录"));
    script.ModalActions.push_back([&](QDialog& dialog) {
        TFrmExecuter& host = ExecuterHost(dialog);
        EXPECT_EQ(host.btnOk()->text(), QStringLiteral("导出↓"));
        const QRect screen = host.screen()->geometry();
        // Near the top of the screen there is room below, so the menu starts at the lower left
        // corner of the button.
        host.move(host.x(), 40);
        const QPoint below = host.OkMenuPoint();
        EXPECT_EQ(below, host.btnOk()->mapToGlobal(QPoint(0, host.btnOk()->height())));
        // Puts the window's last row on the screen's last row. With a screen bottom of 1079 and a
        // frame 200 high, y is 1079 - 200 + 1 = 880, which covers rows 880 to 1079.
        host.move(host.x(), screen.bottom() - host.frameGeometry().height() + 1);
        const QPoint above = host.OkMenuPoint();
        // The height of the menu is reckoned as three items, each two pixels lower than the
        // button: for a button 25 high the menu starts 3 * 23 = 69 pixels above it.
        EXPECT_EQ(above, host.btnOk()->mapToGlobal(QPoint(0, -3 * (host.btnOk()->height() - 2))));
        // Back up before the menu opens, because the canvas below only has extra room under the
        // window.
        host.move(host.x(), 40);
        // The click opens the menu and returns without waiting for a choice, so the action can go
        // on to look at it.
        host.btnOk()->click();
        ASSERT_TRUE(host.OkMenu()->isVisible());
        EXPECT_FALSE(host.OkMenu()->actions()[2]->isEnabled());
        QPixmap picture(host.size() + QSize(0, host.OkMenu()->height()));
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, host.grab());
        painter.drawPixmap(host.mapFromGlobal(host.OkMenu()->pos()), host.OkMenu()->grab());
        painter.end();
        QLabel shot;
        shot.setPixmap(picture);
        shot.resize(picture.size());
        uitest::Shot(shot, QStringLiteral("executer_multi_ok"));
        // Triggering the action stands for picking the second item. Its caption is what the job
        // receives.
        host.OkMenu()->actions()[1]->trigger();
    });
    EXPECT_TRUE(TFrmExecuter::ExecuteMulti<TJobContent>(
        nullptr, QStringLiteral("导出投标文件"), QStringLiteral("导出"), &content,
        {QStringLiteral("导出为PDF"), QStringLiteral("导出为压缩包"), QStringLiteral("导出到平台")},
        [](TJobContent*, const QString& caption, bool& enabled) {
            // Asked with an item's caption; of the three, only the last is switched off.
            enabled = caption != QStringLiteral("导出到平台");
        },
        [&](TJobContent*, const QString& caption, QString&, bool& result) {
            ran = caption;
            result = true;
        },
        false, {}, &option));
    EXPECT_EQ(ran, QStringLiteral("导出为压缩包"));
    // The check box is a local too, so the window must let go of it before it ends.
    EXPECT_EQ(option.parentWidget(), nullptr) << "the option control is the caller's again";
}

TEST(ExecuterHost, WaitWindowClosesOnlyWhenThePollSaysDone)
{
    TScriptedDialogs script;
    int polls = 0;
    script.ModalActions.push_back([&](QDialog& dialog) {
        TFrmExecuter& host = ExecuterHost(dialog);
        EXPECT_TRUE(host.WattingTimer().isActive());
        // Escape and the close icon are separate ways out, and both have to be blocked while the
        // poll is not done.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        EXPECT_TRUE(dialog.isVisible()) << "the user cannot close it";
        // Each tick asks the poll once. The first makes polls 1 and the window stays; the second
        // makes it 2, which reports done and closes it.
        host.WattingTick();
        EXPECT_TRUE(dialog.isVisible());
        host.WattingTick();
    });
    EXPECT_TRUE(TFrmExecuter::ExecuteWaitting(QStringLiteral("请稍候"), QStringLiteral("正在连接交易平台..."),
        TFrmExecuter::TWattingEvent([&](bool& done) { done = ++polls == 2; })));
    EXPECT_EQ(polls, 2);
}

TEST(ExecuterHost, WaitWindowRunsItsJobFromTheTimerAndCanBeClosedWhenAllowed)
{
    TScriptedDialogs script;
    script.ModalActions.push_back([](QDialog& dialog) {
        TFrmExecuter& host = ExecuterHost(dialog);
        // The caller's own caption replaces the usual one, and the button widens to 94 for it, as
        // OK does for a long caption.
        EXPECT_EQ(host.btnClose()->text(), QStringLiteral("停止等待连接"));
        EXPECT_EQ(host.btnClose()->width(), 94);
        EXPECT_TRUE(host.ExecuteTimer().isActive());
        // The job is not started by a button here but by the timer, so the tick is called in its
        // place. Success closes the window within the call.
        host.ExecuteTick();
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_TRUE(TFrmExecuter::ExecuteWaitting(QStringLiteral("请稍候"), QStringLiteral("正在检查更新..."),
        TFrmExecuter::TExecuteEvent([](const QString&, QString&, bool& result) { result = true; }), true,
        QStringLiteral("停止等待连接")));
}

TEST(ExecuterHost, InputWindowHandsTheTextToItsJob)
{
    TScriptedDialogs script;
    QString got;
    script.ModalActions.push_back([](QDialog& dialog) {
        // The edit is found by its object name, so renaming it in the window breaks this test.
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edtInput"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        edit->setText(QStringLiteral("gc2024"));
        // Return goes to the dialog and presses OK, which runs the job with the text of the edit.
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_TRUE(TFrmExecuter::ExecuteInput(
        QStringLiteral("输入密码"),
        [&](const QString& text, QString&, bool& result) {
            got = text;
            result = true;
        },
        true, QString(), QStringLiteral("旧")));
    // The job must see what was entered in the window, not the text passed to ExecuteInput.
    EXPECT_EQ(got, QStringLiteral("gc2024"));
}

TEST(ExecuterHost, HandleFileOfMatchesExtensionsWithOrWithoutTheDot)
{
    // Two of the files are spreadsheets, one with its extension in capitals, to show that case is
    // ignored and that the search ends at the first file taken.
    const QStringList files {
        QStringLiteral("/tmp/说明.doc"), QStringLiteral("/tmp/清单.XLS"), QStringLiteral("/tmp/b.xls")};
    struct Case {
        QStringList exts;
        // The index of the file that the callback took, or -1 when no extension fits. An empty
        // list of extensions lets every file through, so index 0 is taken.
        int expected;
        QStringList offered;
    };
    const std::vector<Case> cases {
        {{QStringLiteral("xls")}, 1, {files[1]}},
        {{QStringLiteral(".xls")}, 1, {files[1]}},
        {{}, 0, {files[0]}},
        {{QStringLiteral("pdf")}, -1, {}},
    };
    for (const Case& c : cases) {
        QStringList offered;
        EXPECT_EQ(HandleFileOf(
                      files,
                      [&](const QString& f) {
                          // The callback accepts at once, so files[2] is never offered although it
                          // fits xls as well.
                          offered << f;
                          return true;
                      },
                      c.exts),
            c.expected)
            << c.exts.join(u',').toStdString();
        EXPECT_EQ(offered, c.offered);
    }
}

TEST(ExecuterHost, DroppedFilesArriveWholeAndFoldersOrRemoteAddressesAreLeftOut)
{
    QTemporaryDir dir;
    // Pads the name so that the whole path has 150 characters; the 5 stands for the slash and
    // ".xls". A folder path of 20 gives 125 letters: 20 + 1 + 125 + 4 = 150.
    const QString longName
        = dir.path() + u'/' + QString(150 - dir.path().size() - 5, u'a') + QStringLiteral(".xls");
    ASSERT_EQ(longName.size(), 150);
    // Opening for writing creates the file, and the temporary QFile closes it again at once.
    ASSERT_TRUE(QFile(longName).open(QIODevice::WriteOnly));
    TJobContent content;
    auto host
        = TFrmExecuter::CreateAs<TJobContent>(nullptr, QString(), &content, {}, [](auto*, auto&, auto&) {});
    EXPECT_TRUE(host->acceptDrops());
    // One local file, one folder and one remote address: only the file reaches the content, in
    // full length, and one usable entry is enough for true.
    EXPECT_TRUE(host->DropUrls({QUrl::fromLocalFile(longName), QUrl::fromLocalFile(dir.path()),
        QUrl(QStringLiteral("https://example.com/a.xls"))}));
    EXPECT_EQ(content.Dropped, QStringList {longName});
    // Emptied so that the next check can tell that nothing was delivered, not that the old list is
    // still there.
    content.Dropped.clear();
    // With nothing usable in the drop the content is not called and the result is false.
    EXPECT_FALSE(
        host->DropUrls({QUrl::fromLocalFile(dir.path()), QUrl(QStringLiteral("ftp://example.com/b.xls"))}));
    EXPECT_TRUE(content.Dropped.isEmpty());
}

namespace {

// Content with a check box over a multi-line note, as an options step of a wizard has.
class TNoteContent : public QWidget {
public:
    TNoteContent()
    {
        resize(360, 160);
        auto* layout = new QVBoxLayout(this);
        check = new QCheckBox(QStringLiteral("导出后打开文件夹"), this);
        note = new QPlainTextEdit(this);
        layout->addWidget(check);
        layout->addWidget(note);
    }
    // Both are children of this widget, which deletes them, so the pointers are good as long as
    // the content lives.
    QCheckBox* check;
    QPlainTextEdit* note;
};

} // namespace

TEST(ExecuterHost, EnterInAWizardPressesItsJobButMultiLineTextKeepsIt)
{
    TScriptedDialogs script;
    TNoteContent content;
    int runs = 0;
    script.ModalActions.push_back([&](QDialog& dialog) {
        // As the default button, OK is what Enter presses unless the focused control keeps the
        // key.
        EXPECT_TRUE(ExecuterHost(dialog).btnOk()->isDefault());
        // Enter in the note is a line break, not OK.
        content.note->setFocus();
        QTest::keyClicks(content.note, QStringLiteral("line 1"));
        QTest::keyClick(content.note, Qt::Key_Return);
        QTest::keyClicks(content.note, QStringLiteral("line 2"));
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(content.note->toPlainText(), QStringLiteral("line 1\nline 2"));
        // Enter on the check box presses OK and leaves the box as it was.
        content.check->setFocus();
        // The key must neither toggle the box nor run the job twice.
        QTest::keyClick(content.check, Qt::Key_Return);
        EXPECT_FALSE(content.check->isChecked());
        EXPECT_EQ(runs, 1);
    });
    // The job succeeds on its first run, so the one press of Enter also closes the window and
    // gives true.
    EXPECT_TRUE(TFrmExecuter::Execute<TNoteContent>(QStringLiteral("导出"), QStringLiteral("导出"), &content,
        {}, [&](TNoteContent*, QString&, bool& result) { result = ++runs > 0; }));
    EXPECT_EQ(runs, 1);

    // Without a job there is no OK to press: Enter leaves the window open.
    script.ModalActions.push_back([&](QDialog& dialog) {
        // The same content goes into a second window, which works because the first gave it back.
        content.check->setFocus();
        QTest::keyClick(content.check, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_FALSE(TFrmExecuter::Execute<TNoteContent>(QStringLiteral("说明"), {}, &content, {}, {}));
}
