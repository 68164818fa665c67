// The confirm host: OK only with callbacks, OK enabling and its hint, the confirm message,
// the size around the content, and the content given back on every path.
#include "dialog_test_helpers.h"
#include "uFrmConfirm.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace ui;
using uitest::ButtonOf;
using uitest::Idle;

namespace {

// An unchecked cast: the dialog must be one that TFrmConfirm itself opened.
TFrmConfirm& Host(QDialog& dialog)
{
    return static_cast<TFrmConfirm&>(dialog);
}

// A list that counts the double-clicks its own handler receives.
class TCountingList : public QListWidget {
public:
    // Tells who handled a double-click: the host can take the event before the list's handler sees
    // it, and then the count stays as it was.
    int OwnDoubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        ++OwnDoubleClicks;
        QListWidget::mouseDoubleClickEvent(event);
    }
};

// Mouse events of an item view arrive at its viewport, not at the list itself. The point lies near
// the top left corner, in the first row of a filled list.
void DoubleClick(QListWidget& list)
{
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
}

} // namespace

TEST(ConfirmHost, WithoutCallbacksOnlyCloseShowsAndTheAnswerIsAlwaysFalse)
{
    TScriptedDialogs script;
    TCountingList content;
    content.addItem(QStringLiteral("甲"));
    // Starts false and is checked after Execute, so the test also fails if the scripted action
    // never ran.
    bool sawOnlyClose = false;
    script.ModalActions.push_back([&](QDialog& dialog) {
        sawOnlyClose = uitest::VisibleButtons(dialog) == QStringList {QStringLiteral("关闭")};
        QTest::keyClick(&dialog, Qt::Key_Return);
        DoubleClick(content);
        EXPECT_TRUE(dialog.isVisible()) << "nothing confirms a dialog without OK";
        dialog.accept(); // even a window ended as if by OK answers False
    });
    // The last argument makes OK the default, and the list is given for double-clicks, so it is
    // the lack of both callbacks that keeps Enter and double-click from confirming.
    EXPECT_FALSE(TFrmConfirm::Execute<QListWidget>(
        QStringLiteral("查看"), &content, {}, {}, &content, {}, false, true));
    EXPECT_TRUE(sawOnlyClose);
}

TEST(ConfirmHost, AcceptCallbackAloneLetsOkClose)
{
    TScriptedDialogs script;
    QLabel content(QStringLiteral("内容"));
    script.ModalActions.push_back(
        [](QDialog& dialog) { ButtonOf(dialog, QStringLiteral("确定(O)"))->click(); });
    // The callback leaves its arguments untouched and OK still works, so the answer starts as true
    // and a callback has to refuse actively.
    EXPECT_TRUE(
        TFrmConfirm::Execute<QLabel>(QStringLiteral("确认"), &content, [](QLabel*, bool&, QString&) {}));
}

TEST(ConfirmHost, RefusedAcceptBlocksOkEnterAndDoubleClickAndShowsTheHintInBlue)
{
    TScriptedDialogs script;
    TCountingList content;
    content.resize(300, 200);
    content.addItems({QStringLiteral("第一章 投标函"), QStringLiteral("第二章 法定代表人身份证明"),
        QStringLiteral("第三章 授权委托书")});
    bool refuse = true;
    int& ownDoubleClicks = content.OwnDoubleClicks;
    // Writes its answer only when it refuses. The host asks again when idle, so flipping `refuse`
    // is enough to turn OK on without any call to the host.
    auto accept = [&](QListWidget*, bool& ok, QString& hint) {
        if (refuse) {
            ok = false;
            hint = QStringLiteral("请先选择一个章节");
        }
    };
    script.ModalActions.push_back([&](QDialog& dialog) {
        TFrmConfirm& host = Host(dialog);
        // No idle round is needed here: the callback was already asked before the dialog appeared.
        EXPECT_FALSE(host.btnOk()->isEnabled());
        EXPECT_TRUE(host.lblHint()->isVisible());
        EXPECT_EQ(host.lblHint()->text(), QStringLiteral("请先选择一个章节"));
        EXPECT_EQ(host.lblHint()->palette().color(QPalette::WindowText), QColor(Qt::blue));
        uitest::Shot(dialog, QStringLiteral("confirm_hint"));
        QTest::keyClick(&dialog, Qt::Key_Return);
        DoubleClick(content);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(ownDoubleClicks, 1) << "the control keeps its own double-click while OK is off";
        refuse = false;
        // Lets the host ask the callback again; before that OK still shows the old refusal.
        Idle();
        EXPECT_TRUE(host.btnOk()->isEnabled());
        EXPECT_FALSE(host.lblHint()->isVisible());
        // The same gesture as above now closes the dialog, because OK is on.
        DoubleClick(content);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_TRUE(TFrmConfirm::Execute<QListWidget>(
        QStringLiteral("选择章节"), &content, accept, {}, &content, {}, false, true));
    EXPECT_EQ(ownDoubleClicks, 1) << "a double-click that pressed OK is the host's";
}

TEST(ConfirmHost, ConfirmMessageKeepsTheDialogOpenAndABlankRefusesSilently)
{
    TScriptedDialogs script;
    QLabel content;
    // The answers to three presses of OK: a text refuses and is shown, a single blank refuses
    // without a box, and an empty string agrees. A blank is thus not the same as empty.
    QStringList answers {QStringLiteral("名称已存在"), QStringLiteral(" "), QString()};
    int presses = 0;
    script.ModalActions.push_back([&](QDialog& dialog) {
        // The two refused presses; the third, after the loop, gets the empty answer and closes the
        // dialog.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(&dialog, Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible()) << i;
        }
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_TRUE(TFrmConfirm::Execute<QLabel>(
        QStringLiteral("确认"), &content, {},
        [&](QLabel*, QString& message) { message = answers[presses++]; }, nullptr, {}, false, true));
    EXPECT_EQ(presses, 3);
    ASSERT_EQ(script.Messages.size(), 1u) << "a blank message shows no box";
    EXPECT_EQ(script.Messages[0].Text, QStringLiteral("名称已存在"));
}

TEST(ConfirmHost, EnterPressesOkOnlyWhereOkIsTheDefault)
{
    TScriptedDialogs script;
    QLabel content;
    script.ModalActions.push_back([](QDialog& dialog) {
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
    });
    // The confirm callback means there is an OK button, and the last argument, false, means that
    // it is not the default. Enter therefore does nothing, and a dialog left without OK answers
    // false.
    EXPECT_FALSE(TFrmConfirm::Execute<QLabel>(
        QStringLiteral("确认"), &content, {}, [](QLabel*, QString&) {}, nullptr, {}, false, false));
}

TEST(ConfirmHost, SizeFollowsTheContentAndNamesDiffer)
{
    QWidget content;
    content.resize(300, 200);
    std::set<QString> names;
    for (int i = 0; i < 20; ++i) {
        auto host = TFrmConfirm::CreateAs<QWidget>(QStringLiteral("尺寸"), &content);
        EXPECT_EQ(host->width(), 300);
        // The button bar adds 43 below the content: 200 gives 243, while the width stays that of
        // the content.
        EXPECT_EQ(host->height(), 200 + 43) << "the content keeps its size above the button bar";
        EXPECT_EQ(host->windowTitle(), QStringLiteral("尺寸"));
        EXPECT_TRUE(host->objectName().startsWith(QStringLiteral("FrmConfirm")));
        names.insert(host->objectName());
        // Without this the host would delete its child at the end of the round, though the content
        // lives on the stack and is used again for the next host.
        content.setParent(nullptr); // a caller of CreateAs takes its content back itself
    }
    // Asks only that the 20 names are not all the same; a name that comes twice would pass.
    EXPECT_GT(names.size(), 1u);
}

TEST(ConfirmHost, AThrowingCallbackFreesTheHostAndGivesTheContentBack)
{
    struct Case {
        const char* where;
        bool throwInInit;
    };
    // The confirm callback throws in both cases; the second has the init callback throw as well,
    // which comes first.
    for (const Case c : {Case {"confirm", false}, Case {"init", true}}) {
        TScriptedDialogs script;
        TCountingList content;
        content.addItem(QStringLiteral("项"));
        int& ownDoubleClicks = content.OwnDoubleClicks;
        // Turns null when the dialog is deleted, so the test can ask whether the host is gone
        // without touching freed memory.
        QPointer<QDialog> seen;
        script.ModalActions.push_back([&](QDialog& dialog) {
            seen = &dialog;
            DoubleClick(content); // presses OK, whose callback throws
            // The dialog is already closed when the click returns, while the exception reaches the
            // caller from Execute.
            EXPECT_FALSE(dialog.isVisible());
        });
        auto throwing = [](QListWidget*, QString&) { throw std::runtime_error("校验失败"); };
        auto init = [&](QListWidget*) {
            if (c.throwInInit)
                throw std::runtime_error("校验失败");
        };
        EXPECT_THROW(TFrmConfirm::Execute<QListWidget>(
                         QStringLiteral("出错"), &content, {}, throwing, &content, init, false, true),
            std::runtime_error)
            << c.where;
        // The content is on the stack: had it kept its parent, the host would have deleted it.
        EXPECT_EQ(content.parentWidget(), nullptr) << c.where;
        EXPECT_TRUE(seen.isNull()) << c.where << ": the host is freed";
        DoubleClick(content);
        // Counts just the double-click made after the dialog; the one inside it went to the host.
        EXPECT_EQ(ownDoubleClicks, 1) << c.where << ": the control has its double-click back";
    }
}

TEST(ConfirmHost, RunsInTheRealModalLoopDrivenByAQueuedAction)
{
    QLabel content(QStringLiteral("真实循环"));
    // No scripted dialogs here, so Execute blocks in a real loop. The timer is set beforehand and
    // fires once that loop runs, which is the one chance to press OK.
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        uitest::ButtonOf(*modal, QStringLiteral("确定(O)"))->click();
    });
    EXPECT_TRUE(TFrmConfirm::Execute<QLabel>(QStringLiteral("确认"), &content, {}, [](QLabel*, QString&) {}));
    EXPECT_EQ(content.parentWidget(), nullptr);
}

TEST(ConfirmHost, ShowTextShowsTheTextReadOnlyWithCloseOnly)
{
    TScriptedDialogs script;
    script.ModalActions.push_back([](QDialog& dialog) {
        auto* memo = dialog.findChild<QPlainTextEdit*>();
        ASSERT_NE(memo, nullptr);
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("第一行\n第二行"));
        EXPECT_EQ(uitest::VisibleButtons(dialog), QStringList {QStringLiteral("关闭")});
        uitest::ButtonOf(dialog, QStringLiteral("关闭"))->click();
    });
    TFrmConfirm::ShowText(QStringLiteral("说明"), QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(script.ModalTitles, QStringList {QStringLiteral("说明")});
}
