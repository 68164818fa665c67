// The data-items pane's item dialogs and value commands: memo and delimited lists, multi-select
// lists, attached files, the table dialog, clearing values and expressions, and the popup menu.
#include "attachment_test_helpers.h"
#include "data_pane_test_helpers.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uFraCheckList.h"
#include "uFraConfirmMemo.h"
#include "uFraTableData.h"
#include "uFrmConfirm.h"
#include "uWidgetTest.h"
#include "ui/dialog_test_helpers.h"

#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using panes::TFraData;
using panestest::ExpectAttachmentSaveAs;
using panestest::TPaneDoc;

namespace {

const auto Pick = panestest::PickFile;

// Null when the dialog holds no memo frame. The modal actions below use the result unchecked, so
// queue them only for calls that open the memo dialog.
QPlainTextEdit* MemoBox(QDialog& dialog)
{
    auto* memo = dialog.findChild<panes::TFraConfirmMemo*>();
    return memo ? memo->mmo1 : nullptr;
}

// Each round opens the real dialog through ShowAsMemo, which returns once the dialog is done. What
// the dialog should do is therefore queued beforehand as a modal action, and the checks after the
// call see its result.
TEST(DataValues, MemoListsSplitAndJoinStrictly)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    struct TCase {
        const char* Stored;
        QStringList Lines;
    };
    // Only a semicolon outside quotes separates entries. `"x;y";z` gives the two lines x;y and z,
    // the space in `b c` splits nothing, and the spaces around ` a ` are part of the entry.
    const TCase cases[] = {
        {"a;b c", {"a", "b c"}},
        {"\"x;y\";z", {"x;y", "z"}},
        {" a ;b", {" a ", "b"}},
    };
    for (const TCase& t : cases) {
        doc.Set(QStringLiteral("LB"), QString::fromUtf8(t.Stored));
        QStringList shown;
        dialogs.ModalActions.push_back([&](QDialog& dialog) {
            shown = MemoBox(dialog)->toPlainText().split(u'\n');
            // t is a reference into the array, so comparing addresses picks out the first case,
            // and the screenshot is taken once.
            if (&t == &cases[0])
                testsupport::SaveScreenshot(dialog, QStringLiteral("pane/memo_list"));
            static_cast<ui::TFrmConfirm&>(dialog).PressOk();
        });
        doc.Pane->ShowAsMemo(doc.Row(QStringLiteral("LB")));
        EXPECT_EQ(shown, t.Lines) << t.Stored;
        // OK on untouched text has to write back the very text it was split from, with the quotes
        // and outer spaces in place.
        EXPECT_EQ(doc.Stored(QStringLiteral("LB")), QString::fromUtf8(t.Stored)) << "an unchanged list";
    }
    EXPECT_EQ(dialogs.ModalTitles.value(0), QStringLiteral("LB 分项"));

    // The accept check keeps the dialog open; a valid list is written as one step.
    doc.Steps.clear();
    // Steps and Changed keep growing over the life of the document, so what the cases above left
    // is dropped before the single edit is counted.
    doc.Changed.clear();
    bool stayed = false;
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        // Joined by a semicolon, these lines make 4 + 1 + 4 = 9 characters, against 1 + 1 + 3 = 5
        // for the text accepted below.
        MemoBox(dialog)->setPlainText(QStringLiteral("一二三四\n五六七八"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
        // Read between the two presses: a refused OK leaves the same dialog open, so this one
        // action can correct the text and press again.
        stayed = dialog.isVisible();
        MemoBox(dialog)->setPlainText(QStringLiteral("甲\n乙 丙"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.Pane->ShowAsMemo(doc.Row(QStringLiteral("LB")));
    EXPECT_TRUE(stayed) << "too long for the item";
    EXPECT_EQ(doc.Stored(QStringLiteral("LB")), QStringLiteral("甲;乙 丙"));
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑数据项值")});
    ASSERT_EQ(doc.Changed.size(), 1u);
    EXPECT_EQ(doc.Changed[0].value(0), QStringLiteral("LB"));

    // A blob item takes the text as its blob.
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        // The line break is stored as it is here. Unlike LB, this item's lines are not joined with
        // semicolons.
        MemoBox(dialog)->setPlainText(QStringLiteral("第一行\n第二行"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.Pane->ShowAsMemo(doc.Row(QStringLiteral("SM")));
    EXPECT_EQ(doc.Stored(QStringLiteral("SM")), QStringLiteral("第一行\n第二行"));

    // A read-only item only shows "关闭" and writes nothing.
    doc.Steps.clear();
    QStringList buttons;
    dialogs.ModalActions.push_back([&](QDialog& dialog) { buttons = uitest::VisibleButtons(dialog); });
    doc.Pane->ShowAsMemo(doc.Row(QStringLiteral("DW")));
    EXPECT_EQ(buttons, QStringList {QStringLiteral("关闭")});
    EXPECT_TRUE(doc.Steps.isEmpty());
}

// The item stores codes joined by commas, while the list shows code=name. Ticking has to compare
// whole codes: with AB stored, a search for the mere text would tick A as well.
TEST(DataValues, ValueListsCheckByExactNames)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    doc.Set(QStringLiteral("ZZ"), QStringLiteral("AB"));
    QStringList checked;
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        QListWidget* list = dialog.findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) {
            // The state is read before anything is ticked in the same round, so `checked` holds
            // only what the dialog itself had ticked on opening.
            if (list->item(i)->checkState() == Qt::Checked)
                checked << list->item(i)->text();
            if (list->item(i)->text().startsWith(u'C'))
                list->item(i)->setCheckState(Qt::Checked);
        }
        testsupport::SaveScreenshot(dialog, QStringLiteral("pane/value_list"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.Pane->ShowAsValueList(doc.Row(QStringLiteral("ZZ")));
    EXPECT_EQ(checked, QStringList {QStringLiteral("AB=乙级")}) << "A is no item of AB";
    // Only the code goes into the value, not the name shown after the equals sign, and the new
    // code follows the one already there.
    EXPECT_EQ(doc.Stored(QStringLiteral("ZZ")), QStringLiteral("AB,C"));
    EXPECT_EQ(dialogs.ModalTitles.value(0), QStringLiteral("选择资质"));

    // Stored and shown lists alike: the comma text is edited directly.
    doc.Set(QStringLiteral("ZY"), QStringLiteral("建筑"));
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        QListWidget* list = dialog.findChild<QListWidget*>();
        // Rows count from 0, so this ticks the second entry, which the check below expects to be
        // 市政.
        list->item(1)->setCheckState(Qt::Checked);
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.Pane->ShowAsValueList(doc.Row(QStringLiteral("ZY")));
    EXPECT_EQ(doc.Stored(QStringLiteral("ZY")), QStringLiteral("建筑,市政"));

    doc.Steps.clear();
    // No modal action is left in the queue, so the dialog ends without an OK, and that must not
    // leave an undo step.
    doc.Pane->ShowAsValueList(doc.Row(QStringLiteral("ZY"))); // cancelled
    EXPECT_TRUE(doc.Steps.isEmpty());
}

TEST(DataValues, AttachmentsAreReadBeforeTheStep)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    platform::gui::RecordingDesktop desktop;
    doc.fs.makeDirectories(QStringLiteral("/scan"));
    doc.fs.setContent(QStringLiteral("/scan/资质.pdf"), QByteArray("%PDF-1"));
    doc.fs.setContent(QStringLiteral("/scan/营业执照.pdf"), QByteArray("%PDF-2"));
    TSFRowItem* item = doc.Row(QStringLiteral("FJ"));
    // The row is looked up anew at each use, so no row pointer is held across an edit that might
    // replace it.
    auto valueRow = [&] { return doc.vf->FindPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("FJ")); };
    // A missing blob reads as an empty array, so it shows up as a failed comparison with the
    // expected bytes.
    auto content = [&] {
        return doc.vf->sd.BlobContent(doc.vf->FindAsFileDataRow(valueRow()), doc.vf->sd_BlobProp_Value)
            .value_or(QByteArray());
    };

    dialogs.FileAnswers.push_back(Pick(QStringLiteral("/scan/资质.pdf")));
    doc.Pane->SelectAttachedFile(item);
    EXPECT_EQ(dialogs.FileRequests.back().Title, QStringLiteral("选择附件"));
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑数据项值")});
    // One attachment is kept in three places: the item's value has the bare file name, a second
    // row the full path it was read from, and a third the bytes. A pick has to update them
    // together, in one step.
    EXPECT_EQ(doc.vf->GetValue(valueRow()), QStringLiteral("资质.pdf"));
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindAsFileNameRow(valueRow())), QStringLiteral("/scan/资质.pdf"));
    EXPECT_EQ(content(), QByteArray("%PDF-1"));

    // The same name asks nothing; another name asks "附件名称".
    dialogs.FileAnswers.push_back(Pick(QStringLiteral("/scan/资质.pdf")));
    doc.Pane->SelectAttachedFile(item);
    EXPECT_TRUE(dialogs.ModalTitles.isEmpty());
    // The file dialog starts in the folder of the stored path: /scan/资质.pdf gives /scan.
    EXPECT_EQ(dialogs.FileRequests.back().InitialDir, QStringLiteral("/scan"));
    dialogs.FileAnswers.push_back(Pick(QStringLiteral("/scan/营业执照.pdf")));
    // OK is pressed without typing, so the name the dialog offers is taken, here that of the newly
    // picked file.
    dialogs.ModalActions.push_back([](QDialog& dialog) { static_cast<ui::TFrmConfirm&>(dialog).PressOk(); });
    doc.Pane->SelectAttachedFile(item);
    EXPECT_EQ(dialogs.ModalTitles, QStringList {QStringLiteral("附件名称")});
    EXPECT_EQ(doc.vf->GetValue(valueRow()), QStringLiteral("营业执照.pdf"));
    EXPECT_EQ(content(), QByteArray("%PDF-2"));

    // An unreadable file: a message, and neither the document nor the undo list changes.
    doc.Steps.clear();
    // The folder /gone was never made, so reading fails. The file name equals the stored one, so
    // no name question is due and no modal action is queued.
    dialogs.FileAnswers.push_back(Pick(QStringLiteral("/gone/营业执照.pdf")));
    doc.Pane->SelectAttachedFile(item);
    EXPECT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.Steps.isEmpty());
    EXPECT_EQ(content(), QByteArray("%PDF-2"));

    // Save-as: the overwrite question, the atomic write, the folder offered.
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("FJ")));
    doc.Pane->UpdateActions();
    EXPECT_TRUE(doc.Pane->actFileSavAs->isVisible());
    EXPECT_TRUE(doc.Pane->actFileSavAs->isEnabled());
    ExpectAttachmentSaveAs(doc.fs, dialogs, desktop, [&] { doc.Pane->FileSaveAs(); });
    // The title quotes the stored full path. It still names /scan, which also shows that the
    // failed pick from /gone did not replace it.
    EXPECT_EQ(dialogs.FileRequests.back().Title, QStringLiteral("附件[/scan/营业执照.pdf] 另存为"));
}

TEST(DataValues, TheTableDialog)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    QList<TSFRowItem*> recounted;
    doc.Pane->OnTableRowCountChanged = [&](TFraData*, TSFRowItem* table) { recounted << table; };

    QStringList buttons;
    dialogs.ModalActions.push_back([&](QDialog& dialog) { buttons = uitest::VisibleButtons(dialog); });
    // CK is read-only: the dialog offers nothing but closing, and the false result tells the
    // caller that nothing was written.
    EXPECT_FALSE(doc.Pane->ShowAsTable(doc.Row(QStringLiteral("CK"))));
    EXPECT_EQ(buttons, QStringList {QStringLiteral("关闭")});
    EXPECT_TRUE(doc.Steps.isEmpty());
    EXPECT_TRUE(recounted.isEmpty());

    // A failing write-back answers with its message and keeps the dialog; the next OK succeeds.
    doc.History.FailPushes = 1;
    bool stayed = false;
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* table = dialog.findChild<panes::TFraTableData*>();
        TSFRowItem* first = table->TempData()->Rows(1);
        // The edit goes into the dialog's temporary data and reaches the document only when OK
        // writes it back. That is why a second OK can succeed with the same record after the first
        // has failed.
        table->TempData()->WriteField(first, QStringLiteral("XM"), QStringLiteral("张三"));
        table->TempData()->SetAsManuValued(first, QStringLiteral("XM"));
        auto& host = static_cast<ui::TFrmConfirm&>(dialog);
        host.PressOk();
        stayed = dialog.isVisible();
        host.PressOk();
    });
    EXPECT_TRUE(doc.Pane->ShowAsTable(doc.Row(QStringLiteral("RY"))));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("历史记录文件无法写入"));
    // Both attempts are listed, the failed one too, while the row-count callback below fires just
    // once, for the write that succeeded.
    EXPECT_EQ(doc.Steps, (QStringList {QStringLiteral("编辑数表记录"), QStringLiteral("编辑数表记录")}));
    EXPECT_EQ(recounted, QList<TSFRowItem*> {doc.Row(QStringLiteral("RY"))});
    ASSERT_NE(doc.vf->FindTableRow(QStringLiteral("RY")), nullptr);
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("RY"))->Count(), 1);
}

TEST(DataValues, ClearingAsksForTablesAndSeveralRows)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    doc.Set(QStringLiteral("BZ"), QStringLiteral("备注"));
    doc.Set(QStringLiteral("GQ"), QStringLiteral("90"));
    doc.Set(QStringLiteral("JE"), QStringLiteral("4"));
    doc.AddRecord(QStringLiteral("RY"), {QStringLiteral("XM=张三")});
    // Brings the cells that depend on JE and RY up to date first, so that clearing them later has
    // something to change.
    doc.h->UpdateRelatedCells(QStringList {"JE", "RY"});

    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("BZ")));
    doc.Pane->UpdateActions();
    EXPECT_TRUE(doc.Pane->actClearValue->isEnabled());
    doc.Pane->ClearValue();
    EXPECT_TRUE(dialogs.Messages.empty()) << "one item asks nothing";
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("清除代码域内容")});
    // Clearing removes the item's row itself; it does not leave a row with an empty value.
    EXPECT_EQ(doc.vf->FindPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("BZ")), nullptr);
    doc.Pane->UpdateActions();
    EXPECT_FALSE(doc.Pane->actClearValue->isEnabled()) << "nothing left to clear";

    // A table asks once; its least count leaves the empty table row.
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("RY")));
    dialogs.MessageAnswers = {ui::mrOk};
    doc.Pane->ClearValue();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("清除域内容"));
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("确定清除所选代码域的内容？"));
    ASSERT_NE(doc.vf->FindTableRow(QStringLiteral("RY")), nullptr);
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("RY"))->Count(), 0);

    // Several rows ask once; cancel keeps them, OK clears them and their dependents update.
    doc.Grid().SelectList()->Clear();
    doc.Grid().SelectList()->AddItem(doc.Row(QStringLiteral("GQ")));
    doc.Grid().SelectList()->AddItem(doc.Row(QStringLiteral("JE")));
    dialogs.Messages.clear();
    doc.Steps.clear();
    // The mrOk given above was used up by the table question, so this one goes unanswered and
    // counts as a cancel.
    doc.Pane->ClearValue(); // cancelled
    EXPECT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.Steps.isEmpty());
    EXPECT_EQ(doc.Stored(QStringLiteral("GQ")), QStringLiteral("90"));
    doc.Changed.clear();
    dialogs.MessageAnswers = {ui::mrOk};
    doc.Pane->ClearValue();
    EXPECT_EQ(doc.Stored(QStringLiteral("GQ")), QString());
    EXPECT_EQ(doc.Stored(QStringLiteral("JE")), QString());
    // Both rows are reported in one notice that also lists the dependent ZJE, not in one notice
    // for each row.
    ASSERT_EQ(doc.Changed.size(), 1u);
    EXPECT_TRUE(doc.Changed[0].contains(QStringLiteral("ZJE")));
}

TEST(DataValues, ExpressionsUpdateTheirDependents)
{
    TPaneDoc doc;
    ui::TScriptedDialogs dialogs;
    doc.Set(QStringLiteral("JE"), QStringLiteral("4"));
    doc.h->UpdateRelatedCells(QStringLiteral("JE"));
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("BZ")));
    doc.Pane->UpdateActions();
    EXPECT_TRUE(doc.Pane->actSetExpr->isVisible());
    EXPECT_TRUE(doc.Pane->actSetExpr->isEnabled());
    dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* memo = dialog.findChild<panes::TFraConfirmMemo*>();
        // In template mode a code in brackets is replaced by that item's value and the text around
        // it is kept: with JE at 4, 合计[JE]元 becomes 合计4元.
        memo->SetMode(panes::TFraConfirmMemo::mdTemplate);
        memo->mmo1->setPlainText(QStringLiteral("合计[JE]元"));
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.Pane->SetExpr();
    EXPECT_EQ(dialogs.ModalTitles, QStringList {QStringLiteral("备注")});
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("设置表达式")});
    EXPECT_EQ(doc.Stored(QStringLiteral("BZ")), QStringLiteral("合计4元"));
    ASSERT_EQ(doc.Changed.size(), 1u) << "the preview hears of the new value";
    EXPECT_EQ(doc.Changed[0].value(0), QStringLiteral("BZ"));

    doc.Changed.clear();
    // JE is now edited through the pane. The notice has to name BZ as well, because its expression
    // is worked out again, from 合计4元 to 合计5元.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("JE")), QStringLiteral("5"));
    EXPECT_TRUE(doc.Changed.at(0).contains(QStringLiteral("BZ")));
    EXPECT_EQ(doc.Stored(QStringLiteral("BZ")), QStringLiteral("合计5元"));

    // A read-only item shows its text only.
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("DW")));
    doc.Pane->UpdateActions();
    EXPECT_FALSE(doc.Pane->actSetExpr->isEnabled());
}

TEST(DataValues, PopupMenuPerKindOfRow)
{
    TPaneDoc doc;
    struct TCase {
        const char* Code;
        bool View, Edit, Save, Expr;
    };
    // A table row offers either viewing (CK, read-only) or editing (RY), and neither of them
    // offers an expression. The attachment FJ offers both saving and an expression.
    const TCase cases[] = {
        {"RY", false, true, false, false},
        {"CK", true, false, false, false},
        {"BZ", false, false, false, true},
        {"FJ", false, false, true, true},
    };
    for (const TCase& t : cases) {
        ASSERT_TRUE(doc.Pane->LocateCode(QString::fromUtf8(t.Code))) << t.Code;
        // The handler that sets the visibility is called directly, so no menu has to open and
        // block the test.
        doc.Pane->pm1Popup();
        EXPECT_EQ(doc.Pane->actViewTable->isVisible(), t.View) << t.Code;
        EXPECT_EQ(doc.Pane->actEditTable->isVisible(), t.Edit) << t.Code;
        // This entry goes with the two table commands: it shows when either of them does.
        EXPECT_EQ(doc.Pane->miSplEdit->isVisible(), t.View || t.Edit) << t.Code;
        EXPECT_EQ(doc.Pane->actFileSavAs->isVisible(), t.Save) << t.Code;
        EXPECT_EQ(doc.Pane->actSetExpr->isVisible(), t.Expr) << t.Code;
    }
    QStringList order;
    // QMenu::actions() lists hidden actions too, so the order can be checked in full although the
    // last case, FJ, hides the table commands.
    for (QAction* action : doc.Pane->pm1->actions())
        order << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(order.mid(0, 6),
        (QStringList {"查看表记录", "编辑表记录", "附件另存为", "清除域内容", "设置表达式", "-"}));
}

} // namespace

TEST(DataValues, TypedValuesKeepEveryCharacter)
{
    // Typed into the pane as a user does (click, F2, keys, leave): neither a short text item nor
    // a long one is cut by the editor; the item's own length is checked after writing.
    TPaneDoc doc;
    doc.Pane->show();
    // The keys below are sent to QApplication::focusWidget(), which is null unless a window of the
    // program is active.
    QApplication::setActiveWindow(doc.Pane.get());
    grid::TSGrid& g = doc.Grid();
    const QString text = QStringLiteral("第一标段道路改造工程施工总承包项目ABCDEFGHIJ0123456789");
    for (const QString& code : {QStringLiteral("BZ"), QStringLiteral("SM")}) {
        // The cell is worked out in each round, since writing the previous item may have moved the
        // rows. Column 3 holds the values.
        const QRect cell = g.CellRect(3, doc.Pane->GridRowOf(doc.Row(code)));
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QPlainTextEdit* editor = g.InplaceEditor();
        ASSERT_TRUE(editor && editor->isVisible()) << code.toStdString();
        EXPECT_GT(editor->width(), cell.width() / 2) << code.toStdString();
        // The 37 characters are inserted at once and the last three come as real key events. A
        // limit in the editor would thus show whichever way the text arrives, and the full value
        // is 40 characters long.
        editor->insertPlainText(text);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
        const QRect away = g.CellRect(3, doc.Pane->GridRowOf(doc.Row(QStringLiteral("GQ"))));
        // Clicking another item's cell ends the edit and writes it; no Enter is sent. The value is
        // then read from the document, not from the editor.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, away.center());
        EXPECT_EQ(doc.d->FindCodeValue(code), text + QStringLiteral("xyz")) << code.toStdString();
    }
}
