// Rich views prepared with their expressions evaluated over the report's variables and functions:
// the formatting around each value kept, rich values inserted formatted, nesting and quotes,
// failures reported and shown as their own text, values never evaluated again, other delimiters;
// the prepared page drawn and exported to PDF with the values in its text.
#include "report_test_helpers.h"
#include "uReportEngine.h"
#include "uReportPdf.h"
#include "uReportRender.h"
#include "uRtfReader.h"
#include "uWidgetTest.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPdfDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace reporttest;
using namespace Qt::Literals::StringLiterals;

namespace {

// A report of one page whose stretched band holds the rich view "Rich1", with the variables and
// the template function the cases use.
class ReportRichViewTest : public testing::Test {
protected:
    TReport Report;
    TReportRichView* View = nullptr;

    void SetUp() override
    {
        TReportBand* band = Report.AddBand(Report.AddPage(), bkMasterData);
        band->Width = 700;
        band->Height = 60;
        band->Stretched = true;
        // The cast is unchecked: it relies on the name "RichText" creating a TReportRichView.
        View = static_cast<TReportRichView*>(Report.AddView(band, u"RichText"_s));
        // Error messages begin with the view's name, and the cases below look for "Rich1" there.
        Report.Rename(View, u"Rich1"_s);
        View->Width = 600;
        View->Height = 40;
        // Silent collects failures in Report.Errors() and lets the preparation go on; with it off,
        // PrepareReport throws.
        Report.Silent = true;
        Report.SetVariable(u"XMMC"_s, TSVariant(u"城东快速路工程"));
        Report.SetVariable(u"金额"_s, TSVariant(1200.5));
        // Values that test how text is told from formatting: RTF with a bold and a plain part, RTF
        // starting with "{urtf", HTML tags that must stay text, a value that looks like an
        // expression, and one with both "\r" and "\r\n" as line breaks.
        Report.SetVariable(u"章节"_s, TSVariant(uR"({\rtf1 {\b 加粗}文字})"));
        Report.SetVariable(u"斜体"_s, TSVariant(uR"({urtf1 {\i 斜体}})"));
        Report.SetVariable(u"标记"_s, TSVariant(u"<b>粗</b>"));
        Report.SetVariable(u"开"_s, TSVariant(u"[XMMC]"));
        Report.SetVariable(u"列表"_s, TSVariant(u"甲\r乙\r\n丙"));
        // Puts its argument between < and >, so the printed text shows that the function ran and
        // exactly what it was given.
        Report.SetFunction({u"Wrap"_s, {u"T"_s}, u"'<' + T + '>'"_s});
    }

    // The rich text Rich1 prints with that template text and those delimiters.
    QString Printed(const QString& text, const QString& delimiters = u"[,]"_s)
    {
        // The one view is reused for every case, so its text, its delimiters and the error list
        // are set anew; the errors then belong to this run alone.
        View->RichText = text;
        View->ExprDelimiters = delimiters;
        Report.Errors().clear();
        const TPreparedReport prepared = PrepareReport(Report);
        // The marker can't be mistaken for a printed value, so a view that went missing shows up
        // as a failed comparison instead of an access past the end.
        if (prepared.Pages.empty() || prepared.Pages[0].Objects.empty())
            return u"<nothing printed>"_s;
        // RichHtml holds RTF as well as HTML, whichever the view's text ended up as.
        return prepared.Pages[0].Objects[0].RichHtml;
    }
};

// Reads the text through a QTextDocument, so RTF and HTML results compare alike, with "\n" between
// paragraphs.
QString RichPlainText(const QString& rich)
{
    QTextDocument doc;
    SetRichText(doc, rich);
    return doc.toPlainText();
}

// The format of the first character of `text` at its first occurrence; the text has to occur in
// `rich`.
QTextCharFormat RichFormatAt(const QString& rich, const QString& text)
{
    QTextDocument doc;
    SetRichText(doc, rich);
    const QTextCursor found = doc.find(text);
    QTextCursor at(&doc);
    // A cursor's charFormat() describes the character before it, so the cursor goes one past the
    // start of the match.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// Tells whether an inserted value brought a paragraph of its own: a text on one line has to stay
// one block.
int RichBlockCount(const QString& rich)
{
    QTextDocument doc;
    SetRichText(doc, rich);
    return doc.blockCount();
}

// An RTF value holding a small red picture between two words.
QString RtfWithPicture()
{
    QImage image(24, 12, QImage::Format_RGB32);
    image.fill(QColor(220, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open for writing before the image is saved into it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // RTF carries the PNG as hex digits within the \pict group; picw and pich repeat the image's
    // 24 by 12 pixels.
    return uR"({\rtf1 图{\pict\pngblip\picw24\pich12 )"_s + QString::fromLatin1(png.toHex()) + uR"(}例})"_s;
}

} // namespace

TEST_F(ReportRichViewTest, ExpressionsPrintTheirValuesInTheFormattedText)
{
    enum TForm { Rtf, Html };
    // In the nested case the inner <XMMC> doesn't close the outer expression, so Wrap gets the
    // project name. In [Wrap('[XMMC]')] the brackets are inside quotes, so they are passed on as
    // text and print as <[XMMC]>. A failed expression prints without its delimiters: "x [未知] y"
    // becomes "x 未知 y".
    const struct {
        const char* what;
        QString text;
        QString delimiters;
        QString shown;
        TForm form;
        int errors;
    } cases[] = {
        {"a plain value in RTF", uR"({\rtf1 工程名称：{\b [XMMC]}})"_s, u"[,]"_s,
            u"工程名称：城东快速路工程"_s, Rtf, 0},
        {"a plain value in HTML stays HTML", u"<p>工程名称：<i>[XMMC]</i></p>"_s, u"[,]"_s,
            u"工程名称：城东快速路工程"_s, Html, 0},
        {"an RTF value goes in formatted, without a line of its own", uR"({\rtf1 前[章节]后})"_s, u"[,]"_s,
            u"前加粗文字后"_s, Rtf, 0},
        {"\"{urtf\" values are rich text too, and make an HTML view RTF", u"<p>[斜体]</p>"_s, u"[,]"_s,
            u"斜体"_s, Rtf, 0},
        {"an HTML value is text", uR"({\rtf1 [标记]})"_s, u"[,]"_s, u"<b>粗</b>"_s, Rtf, 0},
        {"nested delimiters belong to one expression", uR"({\rtf1 <Wrap(<XMMC>)>})"_s, u"<,>"_s,
            u"<城东快速路工程>"_s, Rtf, 0},
        {"quoted delimiters belong to the expression", uR"({\rtf1 [Wrap('[XMMC]')] a[Wrap(']')]b})"_s,
            u"[,]"_s, u"<[XMMC]> a<]>b"_s, Rtf, 0},
        {"a failing expression shows its own text", uR"({\rtf1 x [未知] y})"_s, u"[,]"_s, u"x 未知 y"_s, Rtf,
            1},
        {"a value holding the delimiter is not evaluated again", uR"({\rtf1 [开]!})"_s, u"[,]"_s,
            u"[XMMC]!"_s, Rtf, 0},
        {"two expressions on one line after a line break", uR"({\rtf1 第一行\par [XMMC] 与 [金额]。})"_s,
            u"[,]"_s, u"第一行\n城东快速路工程 与 1200.5。"_s, Rtf, 0},
        {"the view's own delimiters", uR"({\rtf1 <<XMMC>> [XMMC]})"_s, u"<<,>>"_s, u"城东快速路工程 [XMMC]"_s,
            Rtf, 0},
        {"line breaks of a value start paragraphs", uR"({\rtf1 [列表]})"_s, u"[,]"_s, u"甲\n乙\n丙"_s, Rtf,
            0},
        {"an expression left open stays", uR"({\rtf1 ok [XMMC] then [never})"_s, u"[,]"_s,
            u"ok 城东快速路工程 then [never"_s, Rtf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString printed = Printed(c.text, c.delimiters);
        EXPECT_EQ(RichPlainText(printed), c.shown);
        // The form is checked apart from the text: HTML stays HTML with plain values and becomes
        // RTF once a rich value is inserted.
        EXPECT_EQ(IsRtf(QStringView(printed)), c.form == Rtf) << printed.left(200).toStdString();
        // Fatal, as first() below needs an error in the list.
        ASSERT_EQ(Report.Errors().size(), c.errors) << Report.Errors().join(u'|').toStdString();
        if (c.errors) {
            EXPECT_TRUE(Report.Errors().first().startsWith(u"Rich1：未知的名称"_s))
                << Report.Errors().first().toStdString();
        }
    }

    // The value takes the format of its place; a rich value keeps its own.
    QString printed = Printed(uR"({\rtf1 工程名称：{\b [XMMC]}})"_s);
    // "城东" is the start of the inserted value and stands where the expression was, inside the bold
    // group; "名称" comes before that group and must not be bold.
    EXPECT_EQ(RichFormatAt(printed, u"城东"_s).fontWeight(), QFont::Bold);
    EXPECT_NE(RichFormatAt(printed, u"名称"_s).fontWeight(), QFont::Bold);
    printed = Printed(u"<p>工程名称：<i>[XMMC]</i></p>"_s);
    EXPECT_TRUE(RichFormatAt(printed, u"城东"_s).fontItalic());
    EXPECT_FALSE(RichFormatAt(printed, u"名称"_s).fontItalic());
    printed = Printed(uR"({\rtf1 前[章节]后})"_s);
    // Here the bold comes from the value itself: its first part keeps it and the rest stays plain,
    // in a text that has no bold of its own.
    EXPECT_EQ(RichFormatAt(printed, u"加粗"_s).fontWeight(), QFont::Bold);
    EXPECT_NE(RichFormatAt(printed, u"文字"_s).fontWeight(), QFont::Bold);
    EXPECT_EQ(RichBlockCount(printed), 1);

    // Without an expression the view prints its text as stored.
    for (const QString& stored : {uR"({\rtf1 {\b 无表达式}})"_s, u"<p>无<b>表达式</b></p>"_s})
        EXPECT_EQ(Printed(stored), stored);
}

TEST_F(ReportRichViewTest, FailureRaisesWhenNotSilentAsInAMemo)
{
    // SetUp turned this on. The text is set directly, without Printed(), so the view's default
    // delimiters are the ones that find the expression.
    Report.Silent = false;
    View->RichText = uR"({\rtf1 x [未知] y})"_s;
    EXPECT_THROW(PrepareReport(Report), Exception);
}

TEST_F(ReportRichViewTest, PicturesOfARichValueSurviveInAnHtmlView)
{
    Report.SetVariable(u"图例"_s, TSVariant(RtfWithPicture()));
    const QString printed = Printed(u"<p>见[图例]。</p>"_s);
    ASSERT_TRUE(IsRtf(QStringView(printed))) << "HTML holds pictures by reference only";
    QTextDocument doc;
    SetRichText(doc, printed);
    // U+FFFC is the character a QTextDocument puts in its plain text where a picture stands, so
    // this also proves the picture sits between its two words.
    EXPECT_EQ(doc.toPlainText(), u"见图\uFFFC例。"_s);
    QImage picture;
    // A picture is a fragment whose format names a resource of the document; the image itself is
    // looked up by that name. If none is found, `picture` stays null and the next check stops the
    // test.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat format = it.fragment().charFormat(); format.isImageFormat())
                picture = doc.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                              .value<QImage>();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(24, 12));
    // A pixel away from the edges still has the exact red it was made with, so the picture came
    // through without loss.
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(220, 0, 0));
}

// The prepared page as drawn and as exported: the values, not the expressions.
TEST_F(ReportRichViewTest, DrawnPageAndPdfShowTheValues)
{
    // The first expression is inside a larger bold group and the second in plain text after a
    // paragraph break, so values in both formats reach the page.
    View->RichText = uR"({\rtf1 {\fs32\b 工程名称：[XMMC]}\par 投标报价：[金额] 元})"_s;
    const TPreparedReport prepared = PrepareReport(Report);
    ASSERT_EQ(prepared.Pages.size(), 1u);
    EXPECT_TRUE(Report.Errors().isEmpty()) << Report.Errors().join(u'|').toStdString();
    const QString folder = testsupport::ArtifactFolder() + u"/report"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(RenderPreparedPageImage(prepared.Pages[0]).save(folder + u"/rich_view_values.png"_s));

    TPdfExportResult result;
    QBuffer pdf;
    // The data is set while the buffer is still closed, as an open QBuffer refuses setData().
    // `pdf` is declared before `reader` and so outlives it, which the reader needs because it
    // reads from this device.
    pdf.setData(ExportReportToPdfData(prepared, nullptr, {}, result));
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    pdf.open(QIODevice::ReadOnly);
    QPdfDocument reader;
    reader.load(&pdf);
    ASSERT_EQ(reader.pageCount(), 1);
    const QString text = reader.getAllText(0).text();
    EXPECT_TRUE(text.contains(u"工程名称：城东快速路工程"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"投标报价：1200.5 元"_s)) << text.toStdString();
    // The template has no bracket but those of its expressions, so a single one in the PDF means
    // an expression was printed instead of its value.
    EXPECT_FALSE(text.contains(u'[')) << text.toStdString();
}
