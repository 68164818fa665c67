// The project match chooser window driven like a user: double-clicks on free and taken
// candidates, the confirmation below 50 %, OK without an answer, Cancel; screenshots go into
// the build tree.
#include "uDialogSeam.h"
#include "uFrmConfirm.h"
#include "uFrmSelMatchedGc.h"
#include "uSGrid.h"
#include "uWidgetTest.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_ui;

namespace {

// Runs the project match dialog without a person: a test queues message-box answers and a callback
// in TScriptedDialogs, then opens the window, and the callback does the clicking while the dialog
// is up. The first test copies what it sees into locals and judges them after Execute returns.
// Rows are made-up addresses built from a number, Fake(1) being 0x1010, so they serve only to be
// compared and must not be dereferenced.
TSFRowItem* Fake(int n)
{
    return reinterpret_cast<TSFRowItem*>(uintptr_t(0x1000 + 16 * n));
}

// 教学楼二期 (80 %), 食堂 (0 %), and 教学楼 taken.
TMatchCandidateList SampleList()
{
    return TMatchCandidateList(QStringLiteral("教学楼一期"), Fake(0), {{QStringLiteral("教学楼"), Fake(3)}},
        {{QStringLiteral("食堂"), Fake(2)}, {QStringLiteral("教学楼二期"), Fake(1)}});
}

// Index counts candidates from 0 and the grid's row 0 is skipped, so candidate 2 is clicked in row
// 3. The events go to the viewport, because QTest positions are relative to the widget that
// receives them.
void DblClickCandidate(TfrmSelMatchedGc& frame, int index)
{
    QWidget* cells = frame.grdSelection->viewport();
    const QPoint at = frame.grdSelection->CellRect(1, index + 1).center();
    QTest::mouseClick(cells, Qt::LeftButton, {}, at);
    QTest::mouseDClick(cells, Qt::LeftButton, {}, at);
}

TEST(SelMatchedGcWindow, ADoubleClickOnAFreeCandidateAnswersAndOkNeedsAnAnswer)
{
    ui::TScriptedDialogs dialogs;
    TMatchCandidateList list = SampleList();
    // The free rows were passed in as 食堂, 教学楼二期 and come back as 教学楼二期, 食堂, with the taken row
    // last. The indexes 0, 1 and 2 clicked below depend on this order.
    ASSERT_EQ(list.Candidates()[0].Obj, Fake(1));
    ASSERT_EQ(list.Candidates()[2].Obj, Fake(3));
    // These flags start at the opposite of what is expected, so the checks after Execute fail if
    // the callback stops early; a failed ASSERT inside the lambda leaves only the lambda.
    bool stayedOpen = false;
    bool answeredAfterTaken = true;
    bool answeredAfterNo = true;
    QString shotStart;
    QString shotAnswered;
    // The No goes to the low-match question and the Ok to the notice about the missing answer, so
    // this order follows the clicks below.
    dialogs.MessageAnswers = {ui::mrNo, ui::mrOk};
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = dialog.findChild<TfrmSelMatchedGc*>();
        auto* host = dynamic_cast<ui::TFrmConfirm*>(&dialog);
        ASSERT_TRUE(frame && host);
        dialog.resize(520, 420);
        shotStart = testsupport::SaveScreenshot(dialog, QStringLiteral("sel_matched_gc/start"));

        DblClickCandidate(*frame, 2); // taken: nothing happens, nothing is asked
        answeredAfterTaken = list.HasAnswer();
        DblClickCandidate(*frame, 1); // 食堂, 0 %: asked, the user says No
        answeredAfterNo = list.HasAnswer();

        QTest::mouseClick(host->btnOk(), Qt::LeftButton); // no answer yet: told, stays open
        stayedOpen = dialog.isVisible() && dialog.result() == 0;

        DblClickCandidate(*frame, 0); // 教学楼二期: answered without a question
        shotAnswered = testsupport::SaveScreenshot(dialog, QStringLiteral("sel_matched_gc/answered"));
        QTest::mouseClick(host->btnOk(), Qt::LeftButton);
    });
    EXPECT_TRUE(TfrmSelMatchedGc::Execute(list));
    EXPECT_EQ(dialogs.ModalTitles, QStringList {TfrmSelMatchedGc::Caption()});
    EXPECT_FALSE(answeredAfterTaken);
    EXPECT_FALSE(answeredAfterNo);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("确认"));
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("工程名称的匹配度小于 50%\r确定他们是同一个工程吗？"));
    // Only the low four bits, which hold the button set, are compared, so an icon flag would not
    // matter.
    EXPECT_EQ(dialogs.Messages[0].Flags & 0xF, unsigned(ui::MB_YESNO));
    EXPECT_EQ(dialogs.Messages[1].Title, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.Messages[1].Text, QStringLiteral("请在下方表格中双击选择匹配的工程名称。"));
    EXPECT_EQ(list.Result(), Fake(1));
    EXPECT_FALSE(shotStart.isEmpty());
    EXPECT_FALSE(shotAnswered.isEmpty());
}

TEST(SelMatchedGcWindow, YesTakesALowCandidateAndCancelGivesNoMatch)
{
    {
        ui::TScriptedDialogs dialogs;
        TMatchCandidateList list = SampleList();
        dialogs.MessageAnswers = {ui::mrYes};
        dialogs.ModalActions.push_back([&](QDialog& dialog) {
            auto* frame = dialog.findChild<TfrmSelMatchedGc*>();
            ASSERT_TRUE(frame);
            DblClickCandidate(*frame, 1);
            QTest::mouseClick(dynamic_cast<ui::TFrmConfirm&>(dialog).btnOk(), Qt::LeftButton);
        });
        EXPECT_TRUE(TfrmSelMatchedGc::Execute(list));
        EXPECT_EQ(list.Result(), Fake(2));
    }
    {
        ui::TScriptedDialogs dialogs;
        TMatchCandidateList list = SampleList();
        dialogs.ModalActions.push_back([&](QDialog& dialog) {
            auto* frame = dialog.findChild<TfrmSelMatchedGc*>();
            ASSERT_TRUE(frame);
            // Index 0 is accepted without a question, so a row is already picked when Cancel is
            // pressed.
            DblClickCandidate(*frame, 0);
            QTest::mouseClick(dynamic_cast<ui::TFrmConfirm&>(dialog).btnCancel(), Qt::LeftButton);
        });
        // The window chooser answers no match on Cancel even with a row picked.
        TWindowProjectMatchChooser chooser;
        EXPECT_FALSE(chooser.Choose(list));
        EXPECT_TRUE(dialogs.Messages.empty());
    }
}

} // namespace
