// The RTF export of prepared pages: sections with the paper and margins, texts in page order
// that our reader reads back, pictures and rich views inlined, and a failed write that leaves
// the previous file as it was.
#include "report_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uReportRtf.h"
#include "uRtfReader.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Checks the RTF export against pages built by hand, in two ways: Count looks for control words in
// the bytes, and ReadRtf turns the same bytes back into a document whose text is compared. The
// small builders give memos and pages of known geometry, so that the expected twips can be worked
// out on paper. The write test installs a fake file system before it exports, because the fault it
// needs is set there.
TPreparedObject Text(const QString& text, double top)
{
    TPreparedObject memo;
    memo.Kind = pkMemo;
    memo.Text = text;
    memo.FontName = QStringLiteral("黑体");
    memo.FontSize = 12;
    // One unit is 15 twips (1440 / 96) in the export: left 40 becomes \posx600, width 600
    // \absw9000 and height 30 \absh-450.
    memo.Rect = QRectF(40, top, 600, 30);
    return memo;
}

TPreparedPage Page(std::vector<TPreparedObject> objects, double width = 210, double height = 297)
{
    TPreparedPage page;
    page.WidthMM = width;
    page.HeightMM = height;
    page.Objects = std::move(objects);
    return page;
}

// Patterns are regular expressions, so the backslash of a control word is doubled even in a raw
// string. They are not anchored at the end: \posy3000 would match \posy30000 as well.
int Count(const QByteArray& data, const char* pattern)
{
    return int(QString::fromLatin1(data).count(QRegularExpression(QString::fromLatin1(pattern))));
}

} // namespace

TEST(ReportRtfExport, PagesBecomeSectionsWithTheirTextsInOrder)
{
    TPreparedObject rich;
    rich.Kind = pkRich;
    rich.RichHtml = QStringLiteral("<p><b>富文本</b>段落</p><p>第二段</p>");
    rich.Rect = QRectF(40, 200, 600, 80);
    TPreparedObject box;
    box.Kind = pkCheckBox;
    box.Checked = true;
    box.Rect = QRectF(40, 300, 16, 16);
    TPreparedReport report;
    // Braces and the backslash are RTF syntax, so this text comes back whole only if the writer
    // escapes them.
    report.Pages.push_back(
        Page({Text(QStringLiteral("第一页 {标题}\\"), 40), Text(QStringLiteral("甲"), 80)}));
    report.Pages.push_back(Page({Text(QStringLiteral("第二页"), 40), rich, box}, 297, 210));
    report.Pages.push_back(Page({}));
    // 25 mm / 25.4 * 1440 = 1417 twips, a value the other two pages must not show.
    report.Pages[1].LeftMarginMM = 25;

    const QByteArray rtf = ExportReportToRtfData(report);
    EXPECT_EQ(Count(rtf, R"(\\sectd)"), 3);
    EXPECT_EQ(Count(rtf, R"(\\sect\\)"), 2) << "a break before every page but the first";
    EXPECT_EQ(Count(rtf, R"(\\pgwsxn16838\\pghsxn11906)"), 1) << "the landscape page keeps its paper";
    EXPECT_EQ(Count(rtf, R"(\\marglsxn1417)"), 1);
    EXPECT_EQ(Count(rtf, R"(\\lndscpsxn)"), 1);
    // Matches the two memos at top 40, one on each of the first two pages; 甲 at top 80 comes to
    // \posy1200.
    EXPECT_EQ(Count(rtf, R"(\\posx600\\posy600\\absw9000\\absh-450)"), 2);
    // Every paragraph of the rich view keeps the frame.
    EXPECT_EQ(Count(rtf, R"(\\posy3000)"), 2);

    QTextDocument read;
    const TRtfReadResult result = ReadRtf(rtf, read);
    EXPECT_TRUE(result.Complete) << result.Error.toStdString();
    const QString text = read.toPlainText();
    QStringList order {QStringLiteral("第一页 {标题}\\"), QStringLiteral("甲"), QStringLiteral("第二页"),
        QStringLiteral("富文本段落"), QStringLiteral("第二段"), QStringLiteral("☑")};
    qsizetype at = 0;
    for (const QString& part : order) {
        // indexOf gives -1 for an absent part, which is below at and fails the check; std::max
        // then keeps the old position, so later parts are still looked for.
        const qsizetype found = text.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString() << " in " << text.toStdString();
        at = std::max(at, found);
    }
}

TEST(ReportRtfExport, PicturesArePngOfTheirShownSize)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    TPreparedObject picture;
    picture.Kind = pkPicture;
    picture.Picture = jpeg;
    // A 200 x 100 image fits the 400 x 400 box as 400 x 200 units, and times 15 that is 6000 x
    // 3000 twips.
    picture.Rect = QRectF(0, 0, 400, 400);
    TPreparedObject line;
    line.Kind = pkLine;
    line.Color = QStringLiteral("#000000");
    line.Rect = QRectF(0, 500, 300, 2);
    TPreparedReport report;
    report.Pages.push_back(Page({picture, line}));
    const QByteArray rtf = ExportReportToRtfData(report);
    EXPECT_EQ(Count(rtf, R"(\\pngblip)"), 2) << "the line is drawn as a picture";
    EXPECT_EQ(Count(rtf, R"(\\picwgoal6000\\pichgoal3000)"), 1) << "the aspect is kept";

    QTextDocument read;
    ReadRtf(rtf, read);
    EXPECT_EQ(read.toPlainText().count(QChar::ObjectReplacementCharacter), 2);
}

TEST(ReportRtfExport, FailedWriteKeepsThePreviousFile)
{
    platform::FakeFileSystem fs;
    // Declared after fs, so it is destroyed first and does not outlive the file system it refers
    // to.
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/out"));
    const QString file = QStringLiteral("/out/文档.doc");
    fs.setContent(file, "previous");
    TPreparedReport report;
    report.Pages.push_back(Page({Text(QStringLiteral("正文"), 40)}));

    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    const TRtfExportResult failed = ExportReportToRtf(report, file);
    EXPECT_FALSE(failed.Ok);
    EXPECT_FALSE(failed.Error.isEmpty());
    EXPECT_EQ(fs.content(file), QByteArray("previous"));

    // The fault is not cleared by hand before this call, so the test also relies on it hitting a
    // single write.
    const TRtfExportResult done = ExportReportToRtf(report, file);
    EXPECT_TRUE(done.Ok);
    EXPECT_EQ(done.Pages, 1);
    EXPECT_TRUE(IsRtf(*fs.content(file)));
}
