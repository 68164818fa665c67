// The frame dialog container and the value frames: command buttons, sizes, messages,
// verification, registered frames; the string, option, check box and yes/no dialogs; shortcuts
// of a frame that act only inside it.
#include "dialog_test_helpers.h"
#include "uDialogUtils.h"
#include "uFraCustomView.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;
using uitest::Idle;

namespace {

// For dialogs opened through Dialog::Exec, whose host is a TDialogContainer; the cast is
// unchecked.
TDialogContainer& FramesContainer(QDialog& dialog)
{
    return static_cast<TDialogContainer&>(dialog);
}

// For the value frames' own Execute functions, whose host is a TFrmConfirm and not a container;
// mixing up the two casts would be undefined behaviour.
TFrmConfirm& FramesConfirm(QDialog& dialog)
{
    return static_cast<TFrmConfirm&>(dialog);
}

// A frame of 300 × 100 whose verification the test decides.
class TVerifyingFrame : public TfraCustomView {
public:
    explicit TVerifyingFrame(QWidget* parent)
        : TfraCustomView(parent)
    {
        // The container takes its size from this one, so the numbers in the first test depend on
        // it.
        resize(300, 100);
        auto* edit = new QLineEdit(QStringLiteral("投标保证金"), this);
        edit->setGeometry(10, 10, 200, 24);
    }
    // Static, because the container creates the frame from its class and the test has no object to
    // set up beforehand. The values outlive a test, so a test that counts on them sets them first.
    static inline int Verifications = 0;
    static inline bool Accept = false;
    static inline void* SeenData = nullptr;

protected:
    // Keeps the bare pointer, so the test can compare it with the address it passed in.
    void DoInitData(void* data) override { SeenData = data; }
    bool DoVerifyData(const QVariant&, QVariant&) override
    {
        ++Verifications;
        return Accept;
    }
};

} // namespace

TEST(DialogContainer, DefaultCommandsSizesAndAFailedVerificationStaysOpen)
{
    TScriptedDialogs script;
    // Clears what an earlier test in the same program may have left in the statics.
    TVerifyingFrame::Verifications = 0;
    TVerifyingFrame::Accept = false;
    int data = 7;
    script.ModalActions.push_back([](QDialog& dialog) {
        TDialogContainer& container = FramesContainer(dialog);
        // The frame of 300 × 100 plus 22 in width and 56 in height for the borders and the button
        // bar.
        EXPECT_EQ(container.size(), QSize(322, 156));
        ASSERT_EQ(container.Buttons().size(), 2u);
        // Buttons are kept in the order they were added and stand from the right, so the first
        // one, Cancel, is the rightmost.
        const QPushButton* cancel = container.Buttons()[0].Item;
        const QPushButton* ok = container.Buttons()[1].Item;
        EXPECT_EQ(cancel->text(), QStringLiteral("取消(&C)"));
        EXPECT_EQ(ok->text(), QStringLiteral("确定(&O)"));
        // QRect::right() is the last pixel inside, one less than the edge, hence the + 1. With a
        // width of 322 the button ends at 310, and OK ends 13 before Cancel begins.
        EXPECT_EQ(cancel->geometry().right() + 1, container.width() - 12);
        EXPECT_EQ(cancel->x() - (ok->geometry().right() + 1), 13);
        EXPECT_EQ(ok->size(), QSize(90, 28));
        // Runs the OK command as a click would. The frame refuses, so the dialog stays, and this
        // is the first of the two verifications counted at the end.
        container.CmdExec(1);
        EXPECT_TRUE(dialog.isVisible());
        container.ShowMsg(QStringLiteral("保证金不能超过最高限价的2%"), TCmdMsgType::cmtError);
        QLabel* label = container.MessageLabel();
        // The container puts the "* " in front of an error itself; the caller passes the bare
        // text.
        EXPECT_EQ(label->text(), QStringLiteral("* 保证金不能超过最高限价的2%"));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(label->font().bold());
        uitest::Shot(dialog, QStringLiteral("container_error"));
        // An empty text takes the message away, whatever its type.
        container.ShowMsg(QString(), TCmdMsgType::cmtHint);
        EXPECT_FALSE(label->isVisible());
        TVerifyingFrame::Accept = true;
        // The second verification is accepted and closes the dialog, which makes Exec answer true.
        container.CmdExec(1);
    });
    EXPECT_TRUE(Dialog::Exec(FrameClassOf<TVerifyingFrame>(), nullptr, &data, QStringLiteral("保证金")));
    EXPECT_EQ(TVerifyingFrame::Verifications, 2);
    EXPECT_EQ(TVerifyingFrame::SeenData, &data);
}

TEST(DialogContainer, AddedCommandsStandRightToLeftAndLongCaptionsAreWider)
{
    TDialogContainer container(nullptr);
    container.resize(400, 200);
    container.AddCmd(2, QStringLiteral("取消"), TCmdMode::cmCancel);
    container.AddCmd(5, QStringLiteral("保存并继续编辑"), TCmdMode::cmOther);
    // The caption of seven characters does not fit the standard 90, so its button is wider, while
    // the short one keeps 90. The gap between them is 13 all the same.
    EXPECT_EQ(container.Buttons()[1].Item->width(), 110);
    EXPECT_EQ(container.Buttons()[0].Item->width(), 90);
    EXPECT_EQ(container.Buttons()[0].Item->x() - container.Buttons()[1].Item->geometry().right() - 1, 13);
    // The button bar takes the lowest 48 of the window and a button stands 10 below its top edge:
    // 200 - 48 + 10 = 162.
    EXPECT_EQ(container.Buttons()[1].Item->y(), 200 - 48 + 10);
}

TEST(DialogContainer, RegisteredFramesOpenByNameAndUnknownNamesShowNothing)
{
    TScriptedDialogs script;
    // An unknown name is not an error: the answer is false and no dialog opens, as the empty list
    // of titles shows.
    EXPECT_FALSE(Dialog::Exec(QStringLiteral("未注册"), nullptr, nullptr, QString()));
    EXPECT_TRUE(script.ModalTitles.isEmpty());
    Dialog::RegDlgFrame(QStringLiteral("input"), FrameClassOf<TfraInputBox>(), QStringLiteral("输入"));
    TInputBoxParams params {QStringLiteral("数量："), QStringLiteral("3")};
    script.ModalActions.push_back([](QDialog& dialog) { FramesContainer(dialog).CmdExec(1); });
    // The title passed is empty, so the one given at registration is shown.
    EXPECT_TRUE(Dialog::Exec(QStringLiteral("input"), nullptr, &params, QString()));
    EXPECT_EQ(script.ModalTitles, QStringList {QStringLiteral("输入")});
    // The parameters carry the value in and out; OK without an edit hands back the same text.
    EXPECT_EQ(params.Value, QStringLiteral("3"));
}

TEST(ConfirmStr, BlanksAreEmptyAndTheResultIsTrimmedWhileTheConfirmSeesTheTypedText)
{
    TScriptedDialogs script;
    QString typedSeen;
    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraConfirmStr*>();
        // Three blanks count as no text, so OK goes off as it would for an empty field.
        frame->SetValue(QStringLiteral("   "));
        Idle();
        EXPECT_FALSE(FramesConfirm(dialog).btnOk()->isEnabled());
        EXPECT_EQ(FramesConfirm(dialog).lblHint()->text(), QStringLiteral("不可为空"));
        frame->SetValue(QStringLiteral("  三号楼  "));
        Idle();
        // OK is on again after the idle round, so Enter confirms.
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QString value = QStringLiteral("旧");
    EXPECT_TRUE(TFraConfirmStr::Execute(QStringLiteral("名称"), QStringLiteral("楼栋："), value, false,
        nullptr, {}, [&](const QString& typed, QString&) { typedSeen = typed; }));
    // The callback gets the text as typed, with its blanks, and trimming happens on the way to the
    // caller. A check in the callback must allow for blanks at both ends.
    EXPECT_EQ(value, QStringLiteral("三号楼"));
    EXPECT_EQ(typedSeen, QStringLiteral("  三号楼  "));
}

TEST(ConfirmStr, AWiderPromptWidensTheFrameAndKeepsTheRightMargin)
{
    TFraConfirmStr frame;
    const int frameWidth = frame.width();
    const int comboLeft = frame.cmb->x();
    QString prompt = QStringLiteral("=");
    // Adds blanks until the prompt is at least 30 pixels wider than "=", measured in the label's
    // own font, so the test does not depend on which font is installed. With blanks of 4 pixels it
    // stops after 8, at 32.
    while (frame.lblPrompt->fontMetrics().horizontalAdvance(prompt)
        < frame.lblPrompt->fontMetrics().horizontalAdvance(QStringLiteral("=")) + 30)
        prompt += u' ';
    // Two labels in the same font give the widths that adjustSize would choose, for the new prompt
    // and for "=", the prompt the frame starts with. Their difference is the growth to expect.
    QLabel probe(prompt);
    probe.setFont(frame.lblPrompt->font());
    probe.adjustSize();
    QLabel eq(QStringLiteral("="));
    eq.setFont(frame.lblPrompt->font());
    eq.adjustSize();
    const int delta = probe.width() - eq.width();
    frame.SetPrompt(prompt);
    EXPECT_EQ(frame.width(), frameWidth + delta);
    EXPECT_EQ(frame.cmb->x(), comboLeft + delta);
    // Frame and combo box move by the same amount, so the 16 to the right of the combo box remain.
    EXPECT_EQ(frame.width() - frame.cmb->geometry().right() - 1, 16);
}

TEST(ConfirmStr, PickWithConfirmationNeedsAnItemAndAVetoKeepsItOpen)
{
    TScriptedDialogs script;
    script.ModalActions.push_back([](QDialog& dialog) {
        Idle();
        EXPECT_FALSE(FramesConfirm(dialog).btnOk()->isEnabled()) << "an empty list gives nothing to pick";
    });
    EXPECT_FALSE(TFraConfirmStr::Execute(QStringLiteral("选择"), QStringLiteral("模板："), QStringList {},
        TFraConfirmStr::TConfirmItemEvent([](int, bool&) {}), 0));

    bool veto = true;
    script.ModalActions.push_back([&](QDialog& dialog) {
        Idle();
        // The item at index 1 is preselected by the last argument of Execute, so the refusal here
        // comes from `veto` alone.
        FramesConfirm(dialog).btnOk()->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(script.Messages.empty()) << "a veto shows no message";
        veto = false;
        FramesConfirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TFraConfirmStr::Execute(QStringLiteral("选择"), QStringLiteral("模板："),
        QStringList {QStringLiteral("施工招标"), QStringLiteral("监理招标")},
        TFraConfirmStr::TConfirmItemEvent([&](int index, bool& ok) { ok = !veto && index == 1; }), 1));

    int index = 0;
    script.ModalActions.push_back([](QDialog& dialog) {
        // Execute starts at index 0 and writes the new choice back, so the 1 checked below can
        // come only from this line.
        dialog.findChild<TFraConfirmStr*>()->cmb->setCurrentIndex(1);
        FramesConfirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TFraConfirmStr::Execute(QStringLiteral("选择"), QStringLiteral("模板："),
        QStringList {QStringLiteral("施工招标"), QStringLiteral("监理招标")}, index, true));
    EXPECT_EQ(index, 1);
}

TEST(OptionGroup, GrowsForManyItemsAndNeedsATick)
{
    struct Case {
        int items;
        int groupHeight;
    };
    // Three items fit the group's height of 136, while ten make it grow to 220.
    for (const Case c : {Case {10, 220}, Case {3, 136}}) {
        TScriptedDialogs script;
        QStringList items;
        for (int i = 0; i < c.items; ++i)
            items << QStringLiteral("第%1种计税方式").arg(i + 1);
        script.ModalActions.push_back([&](QDialog& dialog) {
            auto* frame = dialog.findChild<TFraOptionGroup*>();
            EXPECT_EQ(frame->grp->height(), c.groupHeight) << c.items;
            // Execute gets an empty title below, and the dialog falls back to this one.
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));
            Idle();
            // The index starts at -1, so no option is ticked and there is nothing to confirm yet.
            EXPECT_FALSE(FramesConfirm(dialog).btnOk()->isEnabled());
            EXPECT_EQ(FramesConfirm(dialog).lblHint()->text(), QStringLiteral("请选择"));
            // The third option, which gives index 2 in both cases; a case therefore needs at least
            // three items.
            frame->Buttons[2]->setChecked(true);
            Idle();
            if (c.items == 3)
                uitest::Shot(dialog, QStringLiteral("option_group"));
            FramesConfirm(dialog).btnOk()->click();
        });
        int index = -1;
        EXPECT_TRUE(TFraOptionGroup::Execute(QString(), QStringLiteral("计税方式"), index, items));
        EXPECT_EQ(index, 2);
    }
}

TEST(CheckBoxFrames, YesNoStartsFromTheValueAndAnEmptyPairRefusesOk)
{
    TScriptedDialogs script;
    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraCheckBoxYesNo*>();
        EXPECT_TRUE(frame->ckbNo->isChecked());
        EXPECT_FALSE(frame->ckbYes->isChecked());
        // Taking the tick off No does not set Yes: both can be empty, and that state is refused at
        // OK.
        frame->ckbNo->setChecked(false);
        Idle();
        EXPECT_FALSE(FramesConfirm(dialog).btnOk()->isEnabled());
        EXPECT_EQ(FramesConfirm(dialog).lblHint()->text(), QStringLiteral("请选择"));
        uitest::Shot(dialog, QStringLiteral("yes_no"));
        frame->ckbNo->setChecked(true);
        // Ticking one box clears the other, so both can never be confirmed together.
        frame->ckbYes->setChecked(true);
        EXPECT_FALSE(frame->ckbNo->isChecked());
        Idle();
        FramesConfirm(dialog).btnOk()->click();
    });
    bool value = false;
    EXPECT_TRUE(TFraCheckBoxYesNo::Execute(
        QStringLiteral("联合体投标"), QStringLiteral("是否接受联合体投标"), value));
    EXPECT_TRUE(value);

    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraCheckBox*>();
        EXPECT_EQ(frame->CheckBox1->text(), QStringLiteral("打印时包含封面"));
        frame->CheckBox1->setChecked(false);
        FramesConfirm(dialog).btnOk()->click();
    });
    // Starts as true, so the false at the end must have been written by the dialog.
    value = true;
    EXPECT_TRUE(TFraCheckBox::Execute(QString(), QStringLiteral("打印时包含封面"), value));
    EXPECT_FALSE(value);
}

TEST(CustomView, AFramesShortcutActsOnlyWhileTheFocusIsInside)
{
    QWidget window;
    auto* outside = new QLineEdit(&window);
    auto* frame = new TfraCustomView(&window);
    frame->setGeometry(0, 40, 200, 100);
    auto* inside = new QLineEdit(frame);
    QAction find(QStringLiteral("查找"));
    find.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // A QAction's shortcut acts in the whole window by default, so it is being added to the frame
    // that must limit it to the frame's own children.
    frame->addAction(&find);
    int found = 0;
    QObject::connect(&find, &QAction::triggered, [&] { ++found; });
    window.show();
    // Qt gives shortcuts to the active window only. Without this the count of 0 below would prove
    // nothing and the count of 1 would fail.
    QApplication::setActiveWindow(&window);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(found, 0);
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(found, 1);
}

TEST(CustomView, DataReachesTheFrameAndViewStylesReachInnerFramesAndParentsAnswerInterfaces)
{
    // Writes down which hooks were called and in what order, separately for each view.
    struct TLoadingView : TfraCustomView {
        using TfraCustomView::TfraCustomView;
        std::vector<std::string> Calls;
        void DoInitData(void*) override { Calls.push_back("init"); }
        void DoLoadData() override { Calls.push_back("load"); }
    };
    // A plain widget that is also dialog content, to stand as the outermost parent in the search
    // for an interface; its answers are never looked at.
    struct TOuter : QWidget, IDialogContent {
        QSize DialogContentSize() const override { return {}; }
        void InitDialogData(QObject*, void*) override { }
        bool VerifyDialogData(int, QVariant&) override { return true; }
    } outer;
    // Both views are deleted by their parents, the inner one by the outer view and that one by the
    // widget on the stack.
    auto* view = new TLoadingView(&outer);
    auto* inner = new TLoadingView(view);
    int x = 0;
    // InitData hands over the pointer and then loads, while InitDialogData hands it over without
    // loading, which gives the calls init, load, init.
    view->InitData(&x);
    view->InitDialogData(nullptr, &x);
    EXPECT_EQ(view->Calls, (std::vector<std::string> {"init", "load", "init"}));
    EXPECT_EQ(view->DataPointer(), &x);
    view->UpdateViewStyle();
    // A single load also shows that the two init calls above did not reach the inner view.
    EXPECT_EQ(inner->Calls, std::vector<std::string> {"load"});
    // The search begins at the parent, never at the view itself, and stops at the nearest one with
    // the interface: the inner view finds the view around it, and that view finds the outer
    // widget.
    EXPECT_EQ(inner->GetParentInterface<IDialogContent>(), view);
    EXPECT_EQ(view->GetParentInterface<IDialogContent>(), &outer);
}
