// PDF export checked with the command-line tools a user's reader relies on: qpdf --check and
// --json (bookmarks), pdffonts (every face embedded), pdftotext (Chinese text exactly, spliced
// pages), pdfinfo (Author, Subject); failures leave the previous file; PDF/A-1b metadata.
#include "hostile_pdf_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"
#include "uPageSet.h"
#include "uPdfComponent.h"
#include "uReportPdf.h"
#include "uReportRender.h"
#include "uWidgetTest.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace reporttest;

namespace {

// Outcome of one command-line tool. ExitCode stays -1 when the tool could not be started, ran out
// of time or crashed, so a check for 0 fails in those cases too. Out holds standard output alone;
// what a tool writes to standard error is not in it.
struct TToolRun {
    int ExitCode = -1;
    QString Out;
};

TToolRun RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    TToolRun run;
    // The wait, at most a minute, also returns false when the program cannot be started. The
    // default result then goes back: exit code -1 and empty text. A tool still running is killed
    // as the QProcess is destroyed.
    if (!process.waitForFinished(60000))
        return run;
    // After a crash the exit code QProcess holds means nothing, so it is replaced by -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// Text of one page, counted from 1: the same number is passed as first and last page, and the
// final "-" sends the text to standard output. The -layout option keeps the look of the page by
// padding with spaces, which is why texts containing spaces are compared through Simplified. The
// exit code is dropped, so a failed run shows up as empty text.
QString PageText(const QString& file, int page)
{
    return RunTool(u"pdftotext"_s,
        {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), u"-layout"_s, file, u"-"_s})
        .Out;
}

// Builds a text object in units of 96 to the inch. The default left and width end at 40 + 600 =
// 640, inside the 794 units of a 210 mm page. A tag of 0 keeps the memo out of the outline;
// SampleDocument uses 2 and 3 for memos that get a bookmark.
TPreparedObject PdfMemo(const QString& text, int tag, double top, double left = 40, double width = 600)
{
    TPreparedObject memo;
    memo.Kind = pkMemo;
    memo.Text = text;
    memo.Tag = tag;
    memo.FontName = u"宋体"_s;
    memo.FontSize = 12;
    memo.Rect = QRectF(left, top, width, 30);
    return memo;
}

// A one-page PDF made by the test: the source of a spliced page.
QByteArray SourcePdf(const QString& text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and its painter live in a block of their own because the PDF is complete only
        // once painting has ended. The painter, declared last, is destroyed first, then the
        // writer, and the buffer is read after both.
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        TPreparedPage page;
        page.WidthMM = 148;
        page.HeightMM = 210;
        // A5 is 148 mm wide, about 559 units at 96 to the inch, so the memo from 40 to 440 stays
        // on the sheet.
        page.Objects.push_back(PdfMemo(text, 0, 60, 40, 400));
        RenderPreparedPage(painter, page, 1);
    }
    return buffer.data();
}

// Four pages: a cover, a landscape page with a spliced PDF page, the first chapter, and the
// spliced page again, turned.
TPreparedReport SampleDocument(const std::shared_ptr<IPageSet>& source)
{
    // The source may be null: the PDF/A test passes nullptr and removes the second page, while the
    // last page keeps its view without a page set. Tests rely on the order of the pages, on the
    // counts of 4 pages and 2 views of the source, and on the 3 bookmarks.
    TPreparedReport prepared;
    TPreparedPage cover;
    cover.TemplateName = u"封面"_s;
    cover.Objects.push_back(PdfMemo(u"某某市政道路工程施工招标文件"_s, 0, 100));
    cover.Objects.push_back(PdfMemo(u"一标段 金额 1234567.89 元"_s, 0, 160));
    prepared.Pages.push_back(cover);

    TPreparedPage attachment;
    attachment.TemplateName = u"附件"_s;
    attachment.WidthMM = 297;
    attachment.HeightMM = 210;
    attachment.Orientation = roLandscape;
    TPreparedObject view;
    view.Kind = pkPageSet;
    view.PageSet = source;
    // Source pages are counted from 1, unlike the nodes of the outline, which count from 0.
    view.PageNo = 1;
    view.Rect = QRectF(40, 40, 500, 700);
    attachment.Objects.push_back(view);
    prepared.Pages.push_back(attachment);

    TPreparedPage chapter;
    chapter.TemplateName = u"第一章"_s;
    // The page tag 1 and the memo tags 2 and 3 below make the three bookmarks that the first test
    // counts.
    chapter.Tag = 1;
    // The inner quotes belong to the value: the bookmark made from it is expected without them.
    chapter.OutlineText = u"'第一章 投标人须知'"_s;
    chapter.Objects.push_back(PdfMemo(u"一、总则"_s, 2, 100));
    chapter.Objects.push_back(PdfMemo(u"1. 工程概况 一二三"_s, 3, 160));
    prepared.Pages.push_back(chapter);

    // The same source page turned a quarter into a landscape frame of a portrait page.
    TPreparedPage turned;
    turned.TemplateName = u"附件"_s;
    // The view object is used again, so kind, page set and page number carry over from the second
    // page. Both views share one page set, which lets tests check that a warning about it is given
    // once and not twice. The frame is now wider than high, 700 by 500, to suit the quarter turn.
    view.Rect = QRectF(40, 300, 700, 500);
    view.Turn = true;
    view.FrameColor = u"#ff0000"_s;
    turned.Objects.push_back(view);
    prepared.Pages.push_back(turned);
    return prepared;
}

// The bookmarks of a file as "  title@page" lines, through qpdf --json.
QStringList PdfOutline(const QString& file)
{
    // If qpdf fails or prints no valid JSON, parsing gives an empty array and so an empty list,
    // which does not equal a filled outline.
    const TToolRun run = RunTool(u"qpdf"_s, {u"--json"_s, u"--json-key=outlines"_s, file});
    const QJsonArray top = QJsonDocument::fromJson(run.Out.toUtf8()).object().value(u"outlines").toArray();
    QStringList lines;
    // The walk calls itself for nested bookmarks, so it needs a named std::function captured by
    // reference; an auto lambda could not refer to itself this way.
    std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& items, int depth) {
        for (const QJsonValue& value : items) {
            const QJsonObject item = value.toObject();
            // Two spaces per level make the nesting part of the compared text. A bookmark without
            // a target page comes out as "@0", since toInt gives 0 for a value that is not a
            // number.
            lines.append(QString(depth * 2, u' ') + item.value(u"title").toString() + u'@'
                + QString::number(item.value(u"destpageposfrom1").toInt()));
            // Children follow directly after their parent, the same order OutlineLines uses; the
            // two lists can be compared only because of that.
            walk(item.value(u"kids").toArray(), depth + 1);
        }
    };
    walk(top, 0);
    return lines;
}

// Writes the outline held in memory in the format of PdfOutline, so that the two can be compared
// line by line. The root itself gives no line; its children start at depth 0.
QStringList OutlineLines(const TReportOutline& outline)
{
    QStringList lines;
    std::function<void(const TReportOutlineNode*, int)> walk
        = [&](const TReportOutlineNode* node, int depth) {
              for (int i = 0; i < node->ChildCount(); ++i) {
                  // Nodes count pages from 0 and qpdf from 1: a node with Page 2 is written as
                  // "@3".
                  lines.append(QString(depth * 2, u' ') + node->Child(i)->Text + u'@'
                      + QString::number(node->Child(i)->Page + 1));
                  walk(node->Child(i), depth + 1);
              }
          };
    walk(outline.Root(), 0);
    return lines;
}

// Trims the text and turns each run of whitespace, line breaks included, into one space, which
// undoes the padding of pdftotext.
QString Simplified(const QString& text)
{
    return text.simplified();
}

} // namespace

// Exports the sample with its outline and document properties to a real file, since the tools run
// as separate processes and need a path they can open. The counts in the result are checked first,
// then the file itself through the tools.
TEST(ReportPdfExport, SampleDocumentPassesTheTools)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"招标文件.pdf"_s);
    auto source = std::make_shared<TPdfPageSet>(u"k"_s, SourcePdf(u"附件原文 一号 金 2024"_s), u"a.pdf"_s);
    const TPreparedReport prepared = SampleDocument(source);
    TReport report;
    TReportOutline outline;
    QHash<QString, int> paths;
    std::vector<TOutlineItem> items;
    // The outline has to be filled before the export, which takes its bookmarks from it. The paths
    // and items are filled by the same call and not looked at here.
    BuildOutline(report, prepared, outline, paths, items);

    TPdfExportOptions options;
    options.Title = u"招标文件"_s;
    options.Author = u"张工"_s;
    options.Subject = u"施工标"_s;
    const TPdfExportResult result = ExportReportToPdf(prepared, &outline, options, file);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Pages, 4);
    // Views are counted, not sources: pages 2 and 4 show the same source page and count as two.
    EXPECT_EQ(result.SplicedPages, 2);
    EXPECT_EQ(result.Bookmarks, 3);

    const TToolRun check = RunTool(u"qpdf"_s, {u"--check"_s, file});
    EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString();

    // Every face embedded, none of them a CFF face of Noto CJK.
    const QStringList fonts = RunTool(u"pdffonts"_s, {file}).Out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& row : fonts) {
        const QStringList columns = row.simplified().split(u' ');
        ASSERT_GE(columns.size(), 5);
        // Columns are counted from the end because a font type may contain a space. The last five
        // are embedded, subset, unicode and the two numbers of the object ID. A row such as
        // "ABCDEF+Face CID TrueType Identity-H yes yes yes 12 0" splits into 9 columns, and 9 - 5
        // = 4 is the first "yes".
        EXPECT_EQ(columns[columns.size() - 5], u"yes"_s) << row.toStdString();
        EXPECT_FALSE(row.contains(u"Noto"_s)) << row.toStdString();
    }

    // The text layer gives back the memos exactly: digits, 一 and 金 included.
    const QString cover = PageText(file, 1);
    // This title has no spaces and is searched in the raw text, so a gap put between its
    // characters would fail the check.
    EXPECT_TRUE(cover.contains(u"某某市政道路工程施工招标文件"_s)) << cover.toStdString();
    EXPECT_TRUE(Simplified(cover).contains(u"一标段 金额 1234567.89 元"_s)) << cover.toStdString();
    EXPECT_TRUE(Simplified(PageText(file, 3)).contains(u"1. 工程概况 一二三"_s));
    // The spliced page is a vector page: its text is there too.
    const QString spliced = PageText(file, 2);
    EXPECT_TRUE(Simplified(spliced).contains(u"附件原文 一号 金 2024"_s)) << spliced.toStdString();

    const QString info = RunTool(u"pdfinfo"_s, {file}).Out;
    EXPECT_TRUE(info.contains(QRegularExpression(u"Author:\\s+张工"_s))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(u"Subject:\\s+施工标"_s))) << info.toStdString();
    // 210 mm is 210 / 25.4 * 72 = 595.3 points, the width of an upright page.
    EXPECT_TRUE(info.contains(QRegularExpression(u"Page size:\\s+595"_s))) << info.toStdString();
    const TToolRun second = RunTool(u"pdfinfo"_s, {u"-f"_s, u"2"_s, u"-l"_s, u"2"_s, file});
    // With a page range pdfinfo prints one size line per page. The landscape page is 297 mm wide,
    // 841.9 points, so the pattern takes both 841 and 842.
    EXPECT_TRUE(second.Out.contains(QRegularExpression(u"Page    2 size:\\s+84[12] x 595"_s)))
        << second.Out.toStdString();

    // The bookmarks equal the outline, titles and pages included; the first sits on page 3.
    EXPECT_EQ(PdfOutline(file), OutlineLines(outline));
    // A fixed expected line backs up the comparison above, which two empty lists would also pass.
    // value(0) gives an empty string when there are no bookmarks, so the check fails without
    // reading out of range.
    EXPECT_EQ(PdfOutline(file).value(0), u"第一章 投标人须知@3"_s);

    // Pictures of the pages to look at.
    const QString pictures = testsupport::ArtifactFolder() + u"/pdf"_s;
    // pdftoppm does not create the folder it writes to.
    QDir().mkpath(pictures);
    EXPECT_EQ(
        RunTool(u"pdftoppm"_s, {u"-r"_s, u"60"_s, u"-png"_s, file, pictures + u"/sample"_s}).ExitCode, 0);
    // pdftoppm pads page numbers to the digits of the last page; with four pages the second is
    // "-2", not "-02".
    EXPECT_TRUE(QFile::exists(pictures + u"/sample-2.png"_s));
}

// Runs the same export against a fake file system that fails in a different way for each case.
// Each time the export has to report an error with a text, keep the bytes of the old file and
// leave nothing else in the folder.
TEST(ReportPdfExport, FailuresLeaveThePreviousFile)
{
    auto source = std::make_shared<TPdfPageSet>(u"k"_s, SourcePdf(u"原文"_s), u"a.pdf"_s);
    const TPreparedReport prepared = SampleDocument(source);
    const QString target = u"/docs/out.pdf"_s;
    const QByteArray previous = "%PDF-1.4 previous";
    struct TCase {
        const char* Name;
        // Sets up the fault of the case on a file system that already holds the old file.
        std::function<void(platform::FakeFileSystem&)> Arrange;
    };
    const TCase cases[] = {
        {"read-only folder", [](platform::FakeFileSystem& fs) { fs.setReadOnly(u"/docs"_s); }},
        {"full disk",
            [](platform::FakeFileSystem& fs) {
                fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
            }},
        {"short write",
            [](platform::FakeFileSystem& fs) {
                fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::ShortWrite);
            }},
        {"failed sync", [](platform::FakeFileSystem& fs) { fs.failSyncs(true); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::FakeFileSystem fs;
        fs.makeDirectories(u"/docs"_s);
        // The old file is put in place before the fault is arranged, so that the fault meets the
        // export and not the setup.
        fs.setContent(target, previous);
        c.Arrange(fs);
        // The scope is declared after the fake file system and so ends before it does. Each case
        // gets a fresh pair, and no fault carries over to the next one.
        platform::ScopedFileSystem scope(fs);
        const TPdfExportResult result = ExportReportToPdf(prepared, nullptr, {}, target);
        EXPECT_FALSE(result.Ok);
        EXPECT_FALSE(result.Error.isEmpty());
        // Comparing with an optional tells a file that is gone from one whose content has changed.
        EXPECT_EQ(fs.content(target), std::optional<QByteArray>(previous));
        fs.setReadOnly(u"/docs"_s, false);
        // The old file must be the only entry: a temporary file left behind by the failed export
        // would show up here.
        EXPECT_EQ(fs.list(u"/docs"_s), QStringList {u"out.pdf"_s});
    }
    // A folder that does not exist.
    QTemporaryDir dir;
    // The fake scopes have ended, so this runs on the real file system. The export has to fail,
    // not create the missing folder.
    EXPECT_FALSE(ExportReportToPdf(prepared, nullptr, {}, dir.filePath(u"missing/out.pdf"_s)).Ok);
}

// Without the PDF component (a broken installation) every PDF action says so in the user's words:
// an export fails leaving the previous file, a PDF file shows nothing; nothing crashes. The
// component is loaded once per process, so this runs in a process of its own.
TEST(ReportPdfExport, MissingComponentFailsEveryPdfActionWithItsText)
{
    // The threadsafe style starts the test program again for the child. A plain fork would inherit
    // a component that an earlier test had already loaded, and the path set below would come too
    // late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetPdfComponentFile(u"/nonexistent/tenvora-pdf.so"_s);
            const QString expected = u"无法加载PDF组件：/nonexistent/tenvora-pdf.so。"_s;
            auto source = std::make_shared<TPdfPageSet>(u"k"_s, SourcePdf(u"原文"_s), u"a.pdf"_s);
            QImage canvas(200, 200, QImage::Format_RGB32);
            QPainter painter(&canvas);
            if (source->OpenError() != expected || source->GetCount() != 0
                || source->DrawPage(painter, 1, QRectF(0, 0, 100, 100), false)
                || source->CheckPage(1, 1 << 20) != report_qpdf::TPageCheck::Unknown)
                std::_Exit(1);
            platform::FakeFileSystem fs;
            fs.makeDirectories(u"/docs"_s);
            fs.setContent(u"/docs/out.pdf"_s, "%PDF-1.4 previous");
            platform::ScopedFileSystem scope(fs);
            const TPreparedReport prepared = SampleDocument(source);
            for (const bool splice : {true, false}) {
                TPdfExportOptions options;
                // Both ways of showing a PDF page, copied or drawn, have to fail with the same
                // text.
                options.SplicePdfPages = splice;
                const TPdfExportResult result
                    = ExportReportToPdf(prepared, nullptr, options, u"/docs/out.pdf"_s);
                // Expectations that fail in the child do not reach the parent, so the child
                // reports through its exit code: 1 for the page set checks, 2 for the export, 0
                // when everything held. The parent also matches the text the child wrote to
                // standard error.
                if (result.Ok || result.Error != expected
                    || fs.content(u"/docs/out.pdf"_s) != std::optional<QByteArray>("%PDF-1.4 previous"))
                    std::_Exit(2);
            }
            std::fputs(PdfComponentError().toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "无法加载PDF组件：/nonexistent/tenvora-pdf\\.so。$");
}

// Sizes that have to be refused: zero, negative, not a number, finite but far too large, and
// infinite. NaN deserves its own case because every ordered comparison with it is false, so a test
// like "width <= 0" lets it through.
TEST(ReportPdfExport, BadPageSizesAreErrors)
{
    for (const auto& [width, height] : std::vector<std::pair<double, double>> {{0, 297}, {210, 0}, {-5, 297},
             {std::nan(""), 297}, {210, 1e9}, {std::numeric_limits<double>::infinity(), 1}}) {
        TPreparedReport prepared;
        TPreparedPage page;
        page.WidthMM = width;
        page.HeightMM = height;
        prepared.Pages.push_back(page);
        TPdfExportResult result;
        // This form of the export returns the bytes and fills the result passed in; on failure the
        // bytes are empty and Ok is false.
        EXPECT_TRUE(ExportReportToPdfData(prepared, nullptr, {}, result).isEmpty());
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Error.contains(u"纸张大小无效"_s)) << result.Error.toStdString();
    }
    TPdfExportResult result;
    // A report without pages is an error as well, not an empty PDF.
    EXPECT_TRUE(ExportReportToPdfData(TPreparedReport {}, nullptr, {}, result).isEmpty());
    EXPECT_FALSE(result.Ok);
}

TEST(ReportPdfExport, SourceQpdfRefusesFallsBackToThePicture)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_s), locked = dir.filePath(u"locked.pdf"_s);
    {
        // The block closes the file, and so flushes it, before qpdf opens it from another process.
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SourcePdf(u"加密原文"_s));
    }
    // Encrypted with an empty user password: the viewer opens it, the splice does not.
    ASSERT_EQ(
        RunTool(u"qpdf"_s, {u"--encrypt"_s, u""_s, u"owner"_s, u"256"_s, u"--"_s, plain, locked}).ExitCode,
        0);
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto source = std::make_shared<TPdfPageSet>(u"k"_s, file.readAll(), u"locked.pdf"_s);
    // The source has to open in the viewer; otherwise the test would not reach the step where the
    // splice is refused and the picture takes over.
    ASSERT_TRUE(source->OpenError().isEmpty()) << source->OpenError().toStdString();

    // Collects the messages reported while it exists, so it is created before the export. The same
    // texts are expected here and in the warnings of the result.
    platform::CollectingDiagnostics diagnostics;
    TPdfExportResult result;
    const QByteArray data = ExportReportToPdfData(SampleDocument(source), nullptr, {}, result);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.SplicedPages, 0);
    // Both views of the source page are drawn, and each counts as a picture page.
    EXPECT_EQ(result.PicturePages, 2);
    EXPECT_TRUE(data.contains("/Subtype /Image"));
    // Its text can no longer be searched: the user is told, once for the file.
    const QStringList told
        = {u"PDF文件“locked.pdf”无法按原样嵌入，其页面已按预览绘制为图片，文字不能检索。"_s};
    EXPECT_EQ(result.Warnings, told);
    EXPECT_EQ(diagnostics.texts(), told);
}

TEST(ReportPdfExport, DamagedOrOversizedSourcePagesAreDrawnAndReported)
{
    // The 200 bytes after "stream" of the source page's content stream overwritten with 0xFF.
    QByteArray damaged = SourcePdf(u"损坏原文"_s);
    // Latin-1 maps each byte to one character, so binary data goes through the expression
    // unharmed. The source has a single page, whose content object is the one found.
    const QRegularExpressionMatch contents
        = QRegularExpression(u"/Contents (\\d+) 0 R"_s).match(QString::fromLatin1(damaged));
    ASSERT_TRUE(contents.hasMatch());
    // The leading line break keeps the search from matching the tail of a longer number: for
    // object 4 it does not stop at "14 0 obj".
    const qsizetype object = damaged.indexOf("\n" + contents.captured(1).toLatin1() + " 0 obj");
    ASSERT_GT(object, 0);
    // The 7 skips the word "stream" and the line break after it. If the word is not found, the sum
    // is -1 + 7 = 6, which lies before the object, and the next assertion stops the test.
    const qsizetype data = damaged.indexOf("stream", object) + 7;
    ASSERT_GT(data, object);
    // 200 bytes replace 200 bytes, so the file keeps its length and the offsets in its
    // cross-reference table still hold; only the content is damaged.
    damaged.replace(data, 200, QByteArray(200, '\xFF'));

    // Rewritten with object streams and a cross-reference stream, then its "startxref" pointed
    // at the header: qpdf looks for a trailer to rebuild the table from and finds none, while
    // the viewer rebuilds it from the objects.
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_s), streams = dir.filePath(u"streams.pdf"_s);
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SourcePdf(u"读不了的原文"_s));
    }
    ASSERT_EQ(RunTool(u"qpdf"_s, {u"--object-streams=generate"_s, plain, streams}).ExitCode, 0);
    QFile streamsFile(streams);
    ASSERT_TRUE(streamsFile.open(QIODevice::ReadOnly));
    QByteArray unreadable = streamsFile.readAll();
    // Readers start from the last "startxref" of a file, hence the search from the end.
    const qsizetype startxref = unreadable.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    // Everything before the keyword is kept, so the objects are still there to be found. Offset 9
    // falls right after a first line such as "%PDF-1.5" with its line break, 8 + 1 bytes, where
    // there is no cross-reference data.
    unreadable = unreadable.left(startxref) + "startxref\n9\n%%EOF\n";

    struct Case {
        QString Name;
        QByteArray Bytes;
        // The damaged source is reported by page number, the unreadable one as a whole file.
        QString Warning;
    };
    const Case cases[] = {
        {u"损坏.pdf"_s, damaged, u"PDF文件“损坏.pdf”的第1页已损坏，已按预览绘制。"_s},
        {u"读不了.pdf"_s, unreadable,
            u"PDF文件“读不了.pdf”无法按原样嵌入，其页面已按预览绘制为图片，文字不能检索。"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        auto source = std::make_shared<TPdfPageSet>(u"k"_s, c.Bytes, c.Name);
        ASSERT_TRUE(source->OpenError().isEmpty()) << source->OpenError().toStdString();
        platform::CollectingDiagnostics diagnostics;
        TPdfExportResult result;
        const QByteArray out = ExportReportToPdfData(SampleDocument(source), nullptr, {}, result);
        // A source that cannot be copied does not fail the export; it costs a warning and the text
        // of its pages.
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.Pages, 4);
        EXPECT_EQ(result.SplicedPages, 0);
        EXPECT_EQ(result.PicturePages, 2) << "both views of the page";
        EXPECT_EQ(result.Warnings, QStringList {c.Warning}) << "told once per page";
        EXPECT_EQ(diagnostics.texts(), QStringList {c.Warning});
        EXPECT_TRUE(out.startsWith("%PDF"));
        EXPECT_LT(out.size(), 1 << 20) << "nothing of the page is copied";
    }
}

// Valid files whose objects qpdf copies with care: a dangling reference to the highest object
// number qpdf allows (no new object can be made in such a file), resources that name the page
// itself and the page tree. Each is spliced as it stands, its text still searchable.
TEST(ReportPdfExport, SourcesWithOddReferencesAreSpliced)
{
    // qCompress puts 4 bytes with the uncompressed length before the zlib data. A PDF reader
    // expects the zlib data alone, so mid(4) drops them.
    const QByteArray content = DeflatedStreamObject("<<",
        qCompress("BT /F1 24 Tf 60 400 Td (Spliced as it stands) Tj ET 0 0 1 rg 60 60 100 100 re f\n", 9)
            .mid(4));
    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    // The objects are numbered from 1 in list order, which is what "2 0 R" or "4 0 R" refer to;
    // inserting one means renumbering the references after it. The first case has the dangling
    // reference in the page, the second in its resources, beside references back to the page and
    // the page tree.
    const std::pair<const char*, QByteArray> cases[] = {
        {"object 2147483647",
            HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R /Resources << " + font
                    + " >> /Junk 2147483647 0 R >>",
                content})},
        {"the page in its resources",
            HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R "
                "/Resources 5 0 R >>",
                content, "<< " + font + " /Page 3 0 R /Tree 2 0 R /Missing 2147483647 0 R >>"})},
    };
    QTemporaryDir dir;
    for (const auto& [name, pdf] : cases) {
        SCOPED_TRACE(name);
        const QString source = dir.filePath(u"source.pdf"_s);
        {
            // Opening for writing empties the file left by the previous case, and the end of the
            // block closes it before qpdf reads it.
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pdf);
        }
        // Makes sure the source counts as valid on its own, so that a later failure points at the
        // export.
        EXPECT_EQ(RunTool(u"qpdf"_s, {u"--check"_s, source}).ExitCode, 0) << "a valid file";
        auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, u"引用.pdf"_s);
        const QString out = dir.filePath(u"out.pdf"_s);
        platform::CollectingDiagnostics diagnostics;
        const TPdfExportResult result = ExportReportToPdf(SampleDocument(set), nullptr, {}, out);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.SplicedPages, 2);
        EXPECT_EQ(result.PicturePages, 0);
        EXPECT_EQ(result.Warnings, QStringList());
        EXPECT_EQ(RunTool(u"qpdf"_s, {u"--check"_s, out}).ExitCode, 0);
        EXPECT_TRUE(Simplified(PageText(out, 2)).contains(u"Spliced as it stands"_s))
            << PageText(out, 2).toStdString();
    }
}

// Two pages each showing a noisy photograph of about 400 KB, stored as JPEG (which qpdf passes
// as it is stored).
QByteArray PhotographPdf()
{
    QImage photo(512, 512, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run. Noise compresses badly, which keeps the
    // JPEG large.
    quint32 seed = 7;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // The unsigned arithmetic wraps at 32 bits by design. The shift by 8 leaves 24 bits,
            // one byte each for red, green and blue.
            seed = seed * 1664525 + 1013904223;
            photo.setPixel(x, y, seed >> 8);
        }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 95);
    const QByteArray image
        = "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceRGB "
          "/BitsPerComponent 8 /Filter /DCTDecode /Length "
        + QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
    const QByteArray content = "<< /Length 25 >>\nstream\nq 400 0 0 400 10 10 cm /P Do Q\nendstream";
    // The list below holds this page twice, as objects 3 and 4. Both refer to content 5 and image
    // 6, so the photograph is stored once.
    QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 5 0 R /Resources << "
                      "/XObject << /P 6 0 R >> >> >>";
    return HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page, content, image});
}

// The page of the export drawn by the PDF library at 96 dpi.
QImage ExportedPage(const QByteArray& AData, int APage)
{
    QPdfDocument document;
    QBuffer buffer;
    // QBuffer accepts new data only while it is closed, so setData comes before open.
    buffer.setData(AData);
    buffer.open(QIODevice::ReadOnly);
    document.load(&buffer);
    const QSizeF points = document.pagePointSize(APage);
    // Points are 72 to the inch: a width of 420 points becomes 420 * 96 / 72 = 560 pixels. Pages
    // are counted from 0 here.
    QImage image = document.render(APage, (points * 96 / 72).toSize());
    // The rendered page is transparent where nothing was drawn; laid on white, the empty areas of
    // two exports compare as equal.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, image);
    return paper;
}

// The share of pixels of two pictures of one size that differ clearly.
double DifferingShare(const QImage& AOne, const QImage& AOther)
{
    // Both pictures must have the same size, since the loops follow the first one; the caller
    // asserts this beforehand.
    qint64 differing = 0;
    for (int y = 0; y < AOne.height(); ++y)
        for (int x = 0; x < AOne.width(); ++x) {
            const QRgb a = AOne.pixel(x, y), b = AOther.pixel(x, y);
            // A pixel counts once if any channel differs by more than 96 of 255, so 200 against
            // 120 passes and 255 against 0 does not. This leaves room for the softer edges of a
            // page drawn as a picture.
            differing += std::abs(qRed(a) - qRed(b)) > 96 || std::abs(qGreen(a) - qGreen(b)) > 96
                || std::abs(qBlue(a) - qBlue(b)) > 96;
        }
    return double(differing) / double(AOne.width() * AOne.height());
}

// A source page spliced looks as the page drawn by the PDF library as a picture, whatever way
// its page gives its contents, box, turn and resources.
TEST(ReportPdfExport, SplicedPagesLookAsTheyDraw)
{
    const QByteArray text = "BT /F1 36 Tf 60 400 Td (Spliced) Tj ET 0 0 1 rg 60 60 150 100 re f\n";
    const QByteArray content = DeflatedStreamObject("<<", qCompress(text, 9).mid(4));
    const QByteArray red = "<< /Length 26 >>\nstream\n1 0 0 rg 250 450 100 80 re f\nendstream";
    const QByteArray font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // Parent and media box are the same in every case; a case adds only the keys it is about.
    auto page = [&](const QByteArray& AKeys) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] " + AKeys + " >>";
    };
    // The turn of 90 degrees shows the 420 by 595 page as 595 by 420, and the crop box leaves 340
    // by 520 of it. In the inherited case the resources sit on the page tree node and the page has
    // none of its own, so the export has to look them up there.
    const std::pair<const char*, QByteArray> cases[] = {
        {"one stream", HandWrittenPdf({catalog, pages, page("/Contents 4 0 R /Resources " + font), content})},
        {"turned",
            HandWrittenPdf({catalog, pages, page("/Rotate 90 /Contents 4 0 R /Resources " + font), content})},
        {"two streams",
            HandWrittenPdf(
                {catalog, pages, page("/Contents [4 0 R 5 0 R] /Resources " + font), content, red})},
        {"inherited resources",
            HandWrittenPdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + font + " >>",
                page("/Contents 4 0 R"), content})},
        {"cropped",
            HandWrittenPdf({catalog, pages,
                page("/CropBox [40 40 380 560] /Contents 4 0 R /Resources " + font), content})},
    };
    for (const auto& [name, pdf] : cases) {
        SCOPED_TRACE(name);
        TPreparedReport prepared;
        TPreparedPage sheet;
        sheet.WidthMM = 148;
        sheet.HeightMM = 210;
        TPreparedObject view;
        view.Kind = pkPageSet;
        view.PageSet = std::make_shared<TPdfPageSet>(u"k"_s, pdf, u"原文.pdf"_s);
        view.PageNo = 1;
        // The frame ends at 540 by 760, inside the roughly 559 by 794 units of the A5 sheet.
        view.Rect = QRectF(20, 20, 520, 740);
        sheet.Objects.push_back(view);
        prepared.Pages.push_back(sheet);

        TPdfExportResult spliced, drawn;
        const QByteArray vector = ExportReportToPdfData(prepared, nullptr, {}, spliced);
        TPdfExportOptions pictures;
        // The same report is exported a second time with splicing off, which gives the picture to
        // compare with.
        pictures.SplicePdfPages = false;
        const QByteArray picture = ExportReportToPdfData(prepared, nullptr, pictures, drawn);
        ASSERT_TRUE(spliced.Ok && drawn.Ok);
        // Without this check a page that fell back to a picture would be compared with another
        // picture and pass.
        EXPECT_EQ(spliced.SplicedPages, 1);
        const QImage one = ExportedPage(vector, 0), other = ExportedPage(picture, 0);
        ASSERT_EQ(one.size(), other.size());
        // One percent of a sheet of about 559 by 794 pixels is some 4,400 pixels.
        EXPECT_LT(DifferingShare(one, other), 0.01);
        const QString folder = testsupport::ArtifactFolder() + u"/report"_s;
        QDir().mkpath(folder);
        one.save(folder + u"/spliced_"_s + QString::fromLatin1(name).replace(u' ', u'_') + u".png"_s);
    }
}

// The checks of one export decode no more than the export's cap in all, whatever each file may:
// once the pages checked have decoded it, a page of one content stream is copied unchecked (it is
// copied as stored), and one of several, whose content would be joined decoded, is drawn as a
// picture, and the user is told which. Photographs pass as they are stored and cost nothing.
TEST(ReportPdfExport, PagesPastWhatOneExportMayDecodeAreCopiedUnchecked)
{
    TPreparedReport prepared;
    std::vector<std::shared_ptr<TPdfPageSet>> files;
    const QByteArray photographs = PhotographPdf();
    // Larger than the 300 KiB each page of the other files decodes to, so the photograph is not
    // passed merely for being small.
    ASSERT_GT(photographs.size(), 300 << 10);
    // 丁 draws its page through two content streams.
    const QByteArray spaces = DeflatedStreamObject("<<", qCompress(QByteArray(300 << 10, ' '), 9).mid(4));
    const QByteArray twoStreams
        = PagePdf(DeflatedStreamObject("<<", qCompress("0 0 1 rg 10 10 100 100 re f\n", 9).mid(4)), "<< >>",
            {}, spaces);
    for (const QString& name : {u"照片.pdf"_s, u"甲.pdf"_s, u"乙.pdf"_s, u"丙.pdf"_s, u"丁.pdf"_s}) {
        const QByteArray pdf = name == u"照片.pdf"_s ? photographs
            : name == u"丁.pdf"_s                    ? twoStreams
                                                     : InflatingPdfPages(2, qsizetype(300) << 10);
        // The page sets are kept in the list so that the test can ask them afterwards how much was
        // decoded. Their order is the order of the export and decides which pages still fit under
        // the cap.
        files.push_back(std::make_shared<TPdfPageSet>(name, pdf, name));
        for (int pageNo = 1; pageNo <= files.back()->GetCount(); ++pageNo) {
            TPreparedPage page;
            TPreparedObject view;
            view.Kind = pkPageSet;
            view.PageSet = files.back();
            view.PageNo = pageNo;
            view.Rect = QRectF(20, 20, 500, 700);
            page.Objects.push_back(view);
            prepared.Pages.push_back(page);
        }
    }
    // The second page of 乙 takes the pages checked past 1 MiB: 丙's pages are copied unchecked,
    // 丁's is drawn.
    TPdfExportOptions options;
    // The cap is 1,048,576 bytes, 1024 KiB. At 300 KiB a page the sum runs 300, 600 for 甲, then
    // 900, 1200 for 乙, so the fourth page crosses it. The photographs come first and add next to
    // nothing.
    options.InflateCap = 1 << 20;
    platform::CollectingDiagnostics diagnostics;
    TPdfExportResult result;
    const QByteArray out = ExportReportToPdfData(prepared, nullptr, options, result);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    // Four files of two pages and one of a single page make 9 pages: 8 copied and 1 drawn.
    EXPECT_EQ(result.SplicedPages, 8);
    EXPECT_EQ(result.PicturePages, 1);
    const QStringList told {
        u"PDF文件“丁.pdf”的第1页与本次导出的其他PDF页面解压后共超过1MB的限制，已按预览绘制为图片，文字不能检索。"_s};
    EXPECT_EQ(result.Warnings, told);
    EXPECT_EQ(diagnostics.texts(), told);
    EXPECT_LT(files[0]->PageInflated(1), 1024) << "the photograph passes as stored";
    EXPECT_EQ(files[3]->PageInflated(1), 0) << "not decoded";
    EXPECT_TRUE(out.contains("/DCTDecode")) << "the photographs spliced";
}

TEST(ReportPdfExport, PdfAMetadataAgreesWithInfo)
{
    QTemporaryDir dir;
    TPreparedReport prepared = SampleDocument(nullptr);
    // Takes out the upright view of the source page. The turned one stays with a null page set, so
    // nothing is spliced and the PDF/A claim can stand.
    prepared.Pages.erase(prepared.Pages.begin() + 1);
    TPdfExportOptions options;
    options.PdfA = true;
    options.Author = u"张工"_s;
    options.Subject = u"施工标"_s;
    // The characters <, & and > have to be escaped in the XMP metadata but appear as they are in
    // the document information, so both places are checked.
    options.Title = u"招标文件 <A&B>"_s;
    const QString file = dir.filePath(u"a.pdf"_s);
    const TPdfExportResult result = ExportReportToPdf(prepared, nullptr, options, file);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(result.PdfA);
    EXPECT_EQ(RunTool(u"qpdf"_s, {u"--check"_s, file}).ExitCode, 0);

    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    // PDF/A-1 builds on PDF 1.4, while object streams came with 1.5; a file that contains them
    // would not conform.
    EXPECT_TRUE(data.startsWith("%PDF-1.4"));
    EXPECT_FALSE(data.contains("/ObjStm"));
    EXPECT_TRUE(data.contains("/OutputIntents"));
    const QString xmp = RunTool(u"pdfinfo"_s, {u"-meta"_s, file}).Out;
    EXPECT_TRUE(xmp.contains(u"<pdfaid:part>1</pdfaid:part>"_s)) << xmp.toStdString();
    EXPECT_TRUE(xmp.contains(u"<pdfaid:conformance>B</pdfaid:conformance>"_s));
    EXPECT_TRUE(xmp.contains(u"<rdf:li>张工</rdf:li>"_s));
    // The pattern starts at ">" because the list item of a subject or title carries a language
    // attribute, unlike that of the author.
    EXPECT_TRUE(xmp.contains(u">施工标</rdf:li>"_s));
    EXPECT_TRUE(xmp.contains(u">招标文件 &lt;A&amp;B&gt;</rdf:li>"_s));
    const QString info = RunTool(u"pdfinfo"_s, {file}).Out;
    EXPECT_TRUE(info.contains(QRegularExpression(u"Title:\\s+招标文件 <A&B>"_s))) << info.toStdString();

    // With a page of another PDF spliced in, no PDF/A is claimed.
    auto source = std::make_shared<TPdfPageSet>(u"k"_s, SourcePdf(u"原文"_s), u"a.pdf"_s);
    TPdfExportResult spliced;
    // The options still ask for PDF/A. The export succeeds all the same and reports through the
    // result that the claim was dropped, so a caller has to read PdfA and not only Ok.
    const QByteArray mixed = ExportReportToPdfData(SampleDocument(source), nullptr, options, spliced);
    ASSERT_TRUE(spliced.Ok);
    EXPECT_FALSE(spliced.PdfA);
    EXPECT_FALSE(mixed.contains("pdfaid"));
}
