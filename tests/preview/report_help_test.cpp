// The report engine's help: F1 in the rich-text editor opens it (once, as a window of the window
// that asked, also from the editor's modal dialog), it describes every function a preview report
// can call and nothing else, and its examples evaluate as it says.
#include "doc_preview_fixture.h"
#include "uFraRichEdit.h"
#include "uFraRichEditAdv.h"
#include "uReportHelp.h"
#include "uRptFuncExt.h"
#include "uWidgetTest.h"
#include "ui/dialog_test_helpers.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The help windows made for `window` so far (open or not yet deleted).
QList<QWidget*> HelpWindowsOf(QWidget& window)
{
    return window.findChildren<QWidget*>(QStringLiteral("FrmReportHelp"), Qt::FindDirectChildrenOnly);
}

// Presses F1 on `target` in the active `window`, as the user does with the focus there.
void PressF1(QWidget& window, QWidget* target)
{
    QApplication::setActiveWindow(&window);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F1);
}

// The text of an HTML snippet without tags: its entities read, its blanks kept.
QString PlainOf(QString html)
{
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

} // namespace

// F1 opens the help from the text and from the toolbar; a second F1 brings the same window
// back rather than a second one; Escape closes it.
TEST(ReportHelp, F1InTheRichTextEditorOpensTheHelpOnce)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* form = new TFraRichEdit(&host);
    layout->addWidget(form);
    host.resize(700, 360);
    host.show();
    form->Append(QStringLiteral("合计：[金额] 元"));

    for (QWidget* target : std::initializer_list<QWidget*> {form->Edit(), form->FontSizeCB}) {
        PressF1(host, target);
        const QList<QWidget*> helps = HelpWindowsOf(host);
        ASSERT_EQ(helps.size(), 1) << target->objectName().toStdString();
        EXPECT_TRUE(helps[0]->isWindow());
        EXPECT_TRUE(helps[0]->isVisible());
        EXPECT_EQ(helps[0]->windowTitle(), QStringLiteral("报表帮助"));
    }
    auto* help = dynamic_cast<TFrmReportHelp*>(HelpWindowsOf(host).value(0));
    ASSERT_NE(help, nullptr);
    const QString text = help->Browser()->toPlainText();
    for (const char16_t* part : {u"表达式的写法", u"变量", u"扩展函数", u"数据表函数", u"格式化文本编辑器",
             u"模板文字编辑器", u"限制与错误信息", u"F1"})
        EXPECT_TRUE(text.contains(QString::fromUtf16(part))) << QString::fromUtf16(part).toStdString();
    testsupport::SaveScreenshot(*help, QStringLiteral("report_help"));
    help->Browser()->scrollToAnchor(QStringLiteral("funcs-ext"));
    EXPECT_GT(help->Browser()->verticalScrollBar()->value(), 0);
    testsupport::SaveScreenshot(*help, QStringLiteral("report_help_functions"));

    QApplication::setActiveWindow(help);
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HelpWindowsOf(host).isEmpty()) << "Escape left the help open";
}

// In the editor's own dialog the help is a window of that dialog: it answers while the dialog is
// modal and goes with it.
TEST(ReportHelp, F1InTheEditorsDialogOpensTheHelpAsItsWindow)
{
    ui::TScriptedDialogs dialogs;
    QWidget* helpParent = nullptr;
    bool opened = false;
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        TFraRichEdit* form = nullptr;
        for (QWidget* child : dialog.findChildren<QWidget*>())
            form = form ? form : dynamic_cast<TFraRichEdit*>(child);
        ASSERT_NE(form, nullptr);
        PressF1(dialog, form->Edit());
        const QList<QWidget*> helps = HelpWindowsOf(dialog);
        ASSERT_EQ(helps.size(), 1);
        opened = helps[0]->isVisible();
        helpParent = helps[0]->parentWidget();
        EXPECT_EQ(helpParent, &dialog);
    });
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    TFraRichEditAdv::ExecuteWidthParams(
        nullptr, QStringLiteral("编辑格式文本"), true, {}, QStringLiteral("[,]"), nullptr, nullptr, stream);
    EXPECT_TRUE(opened);
    EXPECT_NE(helpParent, nullptr);
}

// Every function a report of the document preview can call has its entry ("fn-<name>"), and
// every entry names such a function: a function added to the reports, or one taken away, shows
// here.
TEST(ReportHelp, TheHelpDescribesEveryFunctionOfThePreviewsReports)
{
    previewdoc::TPreviewDoc doc(QString {});
    TFraDocPreview& frame = doc.Open();
    QSet<QString> registered;
    for (const TScriptMethodInfo* method : frame.Report().Script().Methods())
        registered.insert(method->Name);
    QSet<QString> described;
    const QRegularExpression anchor(QStringLiteral("<a name=\"fn-([A-Za-z0-9_]+)\">"));
    const QString html = ReportHelpHtml();
    for (auto match = anchor.globalMatch(html); match.hasNext();)
        described.insert(match.next().captured(1));
    EXPECT_EQ(QSet<QString>(registered).subtract(described), QSet<QString>()) << "functions without help";
    EXPECT_EQ(QSet<QString>(described).subtract(registered), QSet<QString>()) << "help of no function";
}

// Each example "<code>expression</code> → <code>value</code>" of the help gives that value in the
// expression engine with the report functions registered.
TEST(ReportHelp, TheHelpsExamplesEvaluateAsTheySay)
{
    TScriptContext script;
    TRptFuncExt::Reg(script);
    const QRegularExpression example(QStringLiteral("<code>([^<]*)</code> → <code>([^<]*)</code>"));
    int examples = 0;
    for (auto match = example.globalMatch(ReportHelpHtml()); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString expr = PlainOf(found.captured(1));
        const QString expected = PlainOf(found.captured(2));
        TSVariant value;
        QString error;
        EXPECT_TRUE(script.Calc(expr, value, error)) << expr.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(ScriptValueToText(value), expected) << expr.toStdString();
        ++examples;
    }
    EXPECT_GE(examples, 40) << "the examples were not found";
}
