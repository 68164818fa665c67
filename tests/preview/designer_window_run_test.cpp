// The preview's "打开模板编辑器" with the program's own designer window: it opens on the page
// the preview shows, a key move and a property edit mark the copy modified, the close question's
// Cancel stays and No leaves the document untouched, save as names the template in the library.
#include "doc_preview_fixture.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"
#include "uFrmReportDesigner.h"
#include "uReportDesignCanvas.h"
#include "uReportInspector.h"
#include "ui/dialog_test_helpers.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// Pages "A", "B", "C", each a band with the memo "M_<name>".
QByteArray ThreePages()
{
    TReport report;
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        AddMemo(report, AddBand(report, AddPage(report, name), bkMasterData, kPageBandHeight), name,
            QStringLiteral("M_") + name);
    // The pages are returned as XML, the form in which a template is embedded in the document.
    return SaveReportToXml(report);
}

QByteArray Embedded(TPreviewDoc& doc)
{
    // Gives empty bytes when the document holds no template, so callers can compare the states
    // before and after without a null check.
    std::unique_ptr<QBuffer> data = doc.vf().ReadFileData(DocTemplateCode);
    return data ? data->data() : QByteArray();
}

// The order in the constructor counts: the designer is registered before a test calls
// EditTemplate, and the template is embedded before Open so that the preview shows it. Page 2,
// which is "B", differs from the first page, so opening on the shown page can be told from opening
// at the start.
struct TDesignerRun : TPreviewDoc {
    TDesignerRun()
        : TPreviewDoc(kDict)
    {
        RegisterTenvoraReportDesigner();
        fs.makeDirectories(kMyData);
        EmbedTemplate(ThreePages());
        Open();
        frame->Preview()->SetPageNo(2);
    }
    // The registration outlives the fixture, so an empty one replaces it for the tests that
    // follow.
    ~TDesignerRun() { RegisterReportDesigner({}); }
};

TFrmReportDesigner& Form(QDialog& dialog)
{
    // The cast is unchecked. It holds for the dialog opened by EditTemplate while the fixture's
    // designer is registered, so the designer's action must be the first in the queue.
    return static_cast<TFrmReportDesigner&>(dialog);
}

} // namespace

TEST(DesignerWindowRun, OpensOnTheShownPageAndNoAtClosingKeepsTheDocument)
{
    TDesignerRun doc;
    const QByteArray before = Embedded(doc);
    // The answers are used up in order: the first close gets Cancel, the second gets No.
    doc.dialogs.MessageAnswers = {ui::mrCancel, ui::mrNo};
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        TFrmReportDesigner& form = Form(dialog);
        ASSERT_NE(form.CurrentPage(), nullptr);
        EXPECT_EQ(form.CurrentPage()->Name(), QStringLiteral("B"));
        EXPECT_FALSE(form.Modified());
        form.Canvas()->SetSelection({form.Report().FindObject(QStringLiteral("M_B"))});
        QTest::keyClick(form.Canvas(), Qt::Key_Down);
        EXPECT_TRUE(form.Modified());
        // Cleared so that the next check can owe its result to the property edit and not to the
        // key move before it.
        form.SetModified(false);
        EXPECT_TRUE(form.Inspector()->SetValue(QStringLiteral("FontBold"), QStringLiteral("true")));
        EXPECT_TRUE(form.Modified());
        form.close(); // Cancel
        EXPECT_TRUE(form.isVisible());
        form.close(); // No
        EXPECT_FALSE(form.isVisible());
    });
    doc.frame->EditTemplate();
    // Stops the test here on a wrong count, because the next line indexes the first message.
    ASSERT_EQ(doc.dialogs.Messages.size(), 2u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("模板已被修改，关闭前是否保存模板？"));
    EXPECT_EQ(Embedded(doc), before);
    auto* memo = static_cast<TReportMemoView*>(doc.frame->Report().FindObject(QStringLiteral("M_B")));
    // The designer set FontBold on its own report, so the preview's memo must still have the old
    // value.
    EXPECT_FALSE(memo->FontBold);
}

TEST(DesignerWindowRun, SaveAsNamesTheTemplateInTheLibraryAndTheDocumentTakesIt)
{
    TDesignerRun doc;
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        TFrmReportDesigner& form = Form(dialog);
        form.Canvas()->SetSelection({form.Report().FindObject(QStringLiteral("M_C"))});
        form.MemoEditor()->setPlainText(QStringLiteral("改过的第三页"));
        // The name prompt opens inside this trigger and is served by the second queued action.
        // Both actions must therefore be queued before EditTemplate; when the trigger returns, the
        // name is already set.
        form.ActionByText(QStringLiteral("另存为..."))->trigger();
        EXPECT_EQ(form.FileName(), QStringLiteral("我的模板"));
        EXPECT_FALSE(form.Modified());
        form.close(); // saved: nothing asked
        EXPECT_FALSE(form.isVisible());
    });
    doc.dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<ui::TFraConfirmStr*>();
        ASSERT_NE(frame, nullptr);
        frame->cmb->setCurrentText(QStringLiteral("我的模板"));
        // Lets the frame finish reacting to the new text before OK is pressed.
        uitest::Idle();
        static_cast<ui::TFrmConfirm&>(dialog).PressOk();
    });
    doc.frame->EditTemplate();
    EXPECT_TRUE(doc.dialogs.Messages.empty());
    EXPECT_EQ(doc.frame->GetDocTemplateName(), QStringLiteral("我的模板"));
    EXPECT_TRUE(doc.fs.exists(doc.UserFolder() + QStringLiteral("我的模板.xml")));
    auto* memo = static_cast<TReportMemoView*>(doc.frame->Report().FindObject(QStringLiteral("M_C")));
    // The text typed in the designer must also be in the report the preview holds, not just in the
    // saved file.
    EXPECT_EQ(memo->Text, QStringLiteral("改过的第三页"));
}
