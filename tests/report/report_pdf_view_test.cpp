// PDF page views and page sets: visible-page lists, the page chosen per record, turning pages
// whose orientation differs, empty and failing states, scratch bitmaps; PDFs made by the tests.
#include "report_test_helpers.h"
#include "uPdfPageView.h"
#include "uReportEngine.h"
#include "uReportRender.h"
#include "uReportXml.h"
#include "uWidgetTest.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// A PDF of the pages given (true: landscape A4). Each page has a black bar along its own top
// edge and its number in the middle, so a turn shows in the picture.
QByteArray MakePdf(const std::vector<bool>& landscape)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one device unit is one point, so an upright A4 page is about 595 by 842 units and
    // its bar is 842 / 8 = 105 units high.
    writer.setResolution(72);
    auto layoutOf = [](bool wide) {
        return QPageLayout(
            QPageSize(QPageSize::A4), wide ? QPageLayout::Landscape : QPageLayout::Portrait, {});
    };
    // The first page takes its layout when the painter begins, so the layout has to be set before
    // that. An empty list falls back to portrait and still gives a PDF of one blank page.
    writer.setPageLayout(layoutOf(landscape.empty() ? false : landscape[0]));
    QPainter painter(&writer);
    for (size_t i = 0; i < landscape.size(); ++i) {
        if (i > 0) {
            // A new layout applies from the next newPage() on, so it is set first; in the other
            // order each turn would come one page late.
            writer.setPageLayout(layoutOf(landscape[i]));
            writer.newPage();
        }
        const QRect page = painter.viewport();
        painter.fillRect(QRect(0, 0, page.width(), page.height() / 8), Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(page.height() / 4);
        painter.setFont(font);
        painter.drawText(page, Qt::AlignCenter, QString::number(i + 1));
    }
    // The writer completes the document when the painter ends; returned earlier, the bytes would
    // lack the end of the PDF.
    painter.end();
    return bytes;
}

// The PDF encrypted by the qpdf tool with a user password (AES-256); empty when qpdf fails.
QByteArray EncryptWithQpdf(const QByteArray& plain)
{
    // Holds both the plain and the encrypted file and removes them when the function returns, so
    // the result has to be read into memory first.
    QTemporaryDir dir;
    QFile in(dir.filePath(u"plain.pdf"_qs));
    if (!in.open(QIODevice::WriteOnly) || in.write(plain) != plain.size())
        return {};
    // Closing flushes the buffered bytes to disk; qpdf is another process and could otherwise read
    // a shortened file.
    in.close();
    QProcess qpdf;
    // The arguments after --encrypt are the user password, the owner password and the key length
    // in bits; "--" ends that group, then come the input and the output file.
    qpdf.start(u"qpdf"_qs,
        {u"--encrypt"_qs, u"user"_qs, u"owner"_qs, u"256"_qs, u"--"_qs, in.fileName(),
            dir.filePath(u"locked.pdf"_qs)});
    // A tool that is not installed, runs longer than 30 s, crashes or returns a code other than 0
    // ends here. The exit status is asked before the code, as the code means something only after
    // a normal exit.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return {};
    QFile out(dir.filePath(u"locked.pdf"_qs));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

// Draws a prepared page and leaves a PNG of it in the artifact folder for a person to look at. The
// result of the save is ignored: a picture that can't be written doesn't fail a test.
QImage Render(const TPreparedPage& page, const QString& name)
{
    const QImage image = RenderPreparedPageImage(page);
    const QString folder = testsupport::ArtifactFolder() + QStringLiteral("/report");
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    return image;
}

// The tests pass points taken from a prepared object's Rect, so this relies on one report unit
// being one pixel of the rendered image. Pure red counts as dark too: qGray gives 255 * 11 / 32 =
// 87, under 96.
bool Dark(const QImage& image, QPointF at)
{
    return qGray(image.pixel(at.toPoint())) < 96;
}

TEST(PdfPageViewTest, VisiblePageListParsing)
{
    // The order written is kept and a page named twice stays at its first place: in "3,1-2,2,5~4"
    // the second 2 is dropped and the backward range 5~4 gives nothing. Blanks separate like
    // commas, quotes are ignored, "x" is skipped, and "1-2-3" counts as its first number, 1.
    const std::vector<std::pair<QString, QList<int>>> cases {{u"3,1-2,2,5~4"_qs, {3, 1, 2}}, {u"  "_qs, {}},
        {u"2 4,\"6\""_qs, {2, 4, 6}}, {u"x,7,1-2-3,8"_qs, {7, 1, 8}}, {u"4~6"_qs, {4, 5, 6}}};
    for (const auto& [text, pages] : cases)
        EXPECT_EQ(ParseVisiblePageList(text), pages) << text.toStdString();

    // A view outside any report is enough here. Pages set as numbers read back as text in the same
    // order, and an empty list is what stands for all pages.
    TPDFPageView view;
    view.SetVisiblePages({5, 2});
    EXPECT_EQ(view.VisiblePageList(), QStringLiteral("5,2"));
    view.ShowAllPages();
    EXPECT_TRUE(view.VisiblePageList().isEmpty());
    EXPECT_TRUE(view.GetVisiblePages().isEmpty());
}

TEST(PdfPageViewTest, StoredPropertiesReadAndWriteBack)
{
    TReport report;
    // The XML leaves Width out, so the 100 checked below is the view's default.
    LoadReportFromXml(report,
        "<Report Version=\"1\"><Page Name=\"P\"><Band Name=\"B\">"
        "<PDFPageView Name=\"V\" PDFFile=\"k\" VisiblePageList=\"2,4-5\" AutoRotate=\"false\" />"
        "</Band></Page></Report>");
    auto* view = FindObjectAs<TPDFPageView>(report, u"V");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetVisiblePages(), (QList<int> {2, 4, 5}));
    EXPECT_FALSE(view->AutoRotate);
    EXPECT_EQ(view->Width, 100);
    // The list is saved as it was written, "2,4-5", not spelled out as 2,4,5, and a width equal to
    // the default is not written at all.
    const QByteArray saved = SaveReportToXml(report);
    EXPECT_TRUE(saved.contains("VisiblePageList=\"2,4-5\"")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("Width=")) << saved.toStdString();
    // Saving what was just loaded has to give the same bytes, so repeated saves don't change a
    // report file.
    TReport again;
    LoadReportFromXml(again, saved);
    EXPECT_EQ(SaveReportToXml(again), saved);
}

TEST(PdfPageViewTest, LineNumberPicksThePage)
{
    TReport report;
    auto pages = std::make_shared<TPdfPageSet>(
        QStringLiteral("k10"), MakePdf(std::vector<bool>(10, false)), QStringLiteral("十页.pdf"));
    ASSERT_EQ(pages->GetCount(), 10) << pages->OpenError().toStdString();
    // The view knows its PDF by key and gets the page set through this callback; it is set before
    // PDFFile and PageCount() are used.
    report.OnFindPageSet = [&](const QString& key) { return key == u"k10"_qs ? pages : nullptr; };
    auto* band = report.AddBand(report.AddPage(), bkMasterData);
    auto* view = dynamic_cast<TPDFPageView*>(report.AddView(band, QStringLiteral("PDFPageView")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Width, 100);
    EXPECT_EQ(view->Height, 140);
    view->SetPDFFile(QStringLiteral("k10"));
    EXPECT_EQ(view->PageCount(), 10);

    // Stands for the pages 3, 1, 2, as in the parsing test above.
    view->SetVisiblePageList(QStringLiteral("3,1-2,2,5~4"));
    const std::vector<std::pair<TSVariant, int>> withList {
        {TSVariant(1), 3}, {TSVariant(3), 2}, {TSVariant(4), 0}, {TSVariant(0), 0}, {TSVariant(u"x"), 0}};
    for (const auto& [line, page] : withList) {
        view->GetData(line);
        EXPECT_EQ(view->PageNo, page) << ScriptValueToText(line).toStdString();
    }
    // Without a list the line number is the page number itself, up to the ten pages of the file.
    view->ShowAllPages();
    view->GetData(TSVariant(7));
    EXPECT_EQ(view->PageNo, 7);
    view->GetData(TSVariant(11)); // beyond the count
    EXPECT_EQ(view->PageNo, 0);
}

// A report whose band prints five rows, one for each page of a PDF with three portrait pages
// followed by two landscape ones. The tests change View and prepare Report themselves.
class PdfPageViewDrawTest : public testing::Test {
protected:
    TReport Report;
    std::shared_ptr<IPageSet> Pages = std::make_shared<TPdfPageSet>(
        u"mixed"_qs, MakePdf({false, false, false, true, true}), u"混合.pdf"_qs);
    TPDFPageView* View = nullptr;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // PDF that opened and don't check it again.
        ASSERT_EQ(Pages->OpenError(), QString());
        Report.OnFindPageSet = [this](const QString& key) { return key == u"mixed"_qs ? Pages : nullptr; };
        auto* band = Report.AddBand(Report.AddPage(), bkMasterData);
        // Two rows of 500 units fit on a report page, so five rows make three pages, holding 2, 2
        // and 1 views.
        band->RowCount = 5;
        band->Height = 500;
        View = dynamic_cast<TPDFPageView*>(Report.AddView(band, QStringLiteral("PDFPageView")));
        // The view is upright, 340 by 480, so a landscape page matches its shape only after a
        // quarter turn.
        View->Width = 340;
        View->Height = 480;
        View->PDFFile = QStringLiteral("mixed");
    }
};

TEST_F(PdfPageViewDrawTest, LandscapePagesTurnOnlyWithAutoRotate)
{
    const TPreparedReport turned = PrepareReport(Report);
    ASSERT_EQ(turned.Pages.size(), 3u);
    std::vector<int> pageNos;
    std::vector<bool> turns;
    // Flattened over the report pages, the views give one entry a row, so the order of the PDF
    // pages and their turns can be compared in one go.
    for (const TPreparedPage& page : turned.Pages)
        for (const TPreparedObject& object : page.Objects) {
            pageNos.push_back(object.PageNo);
            turns.push_back(object.Turn);
        }
    EXPECT_EQ(pageNos, (std::vector<int> {1, 2, 3, 4, 5}));
    EXPECT_EQ(turns, (std::vector<bool> {false, false, false, true, true}));

    // Page 4 is landscape: turned a quarter clockwise, its top bar stands on the right.
    const TPreparedPage& third = turned.Pages[1];
    // The second report page holds rows 3 and 4, so Objects[1] below is the view of PDF page 4,
    // the first landscape one.
    ASSERT_EQ(third.Objects.size(), 2u);
    const QRectF rect = third.Objects[1].Rect;
    const QImage image = Render(third, QStringLiteral("pdf_view_turned"));
    // The bar takes an eighth of the page, about 340 / 8 = 42 units across the turned view, so a
    // point 4 units inside the right edge lies well within it. The second point, near the top edge
    // and left of the middle, has to be clear of it.
    EXPECT_TRUE(Dark(image, QPointF(rect.right() - 4, rect.center().y())));
    EXPECT_FALSE(Dark(image, QPointF(rect.center().x() - 60, rect.top() + 4)));
    Render(turned.Pages[0], QStringLiteral("pdf_view_portrait"));

    // The same report is prepared again with this one property changed. The view keeps its place,
    // so `rect` from the first run serves for the second picture too.
    View->AutoRotate = false;
    const TPreparedReport stretched = PrepareReport(Report);
    const TPreparedObject& plain = stretched.Pages[1].Objects[1];
    EXPECT_FALSE(plain.Turn);
    const QImage unturned = Render(stretched.Pages[1], QStringLiteral("pdf_view_unturned"));
    // The same two points with the answers swapped: unturned, the bar lies along the top edge and
    // the right edge is free at half height.
    EXPECT_TRUE(Dark(unturned, QPointF(rect.center().x() - 60, rect.top() + 4)));
    EXPECT_FALSE(Dark(unturned, QPointF(rect.right() - 4, rect.center().y())));
}

TEST_F(PdfPageViewDrawTest, EmptyAndFailingStatesDrawTheirReason)
{
    // An unknown key: the hint under the logo.
    View->PDFFile = QStringLiteral("nope");
    // `object` refers into `prepared`, while `page` is a copy of its first page; what is done to
    // `page` below leaves `object` and its Rect as they are.
    TPreparedReport prepared = PrepareReport(Report);
    TPreparedObject& object = prepared.Pages[0].Objects[0];
    EXPECT_EQ(object.PageSet, nullptr);
    EXPECT_EQ(object.EmptyHint, QStringLiteral("(请插入PDF文件)"));
    TPreparedPage page = prepared.Pages[0];
    // Keeps the first view alone, so that nothing of the second row gets into the picture.
    page.Objects.resize(1);
    const QImage empty = Render(page, QStringLiteral("pdf_view_empty"));
    const QRectF rect = object.Rect;
    // Counts pixel rows with at least one dark pixel, starting 10 units below the middle; the
    // break makes a row count once however many dark pixels it has. More than 8 such rows mean a
    // line of text, not a thin rule.
    int hintRows = 0;
    for (int y = int(rect.center().y()) + 10; y < int(rect.bottom()); ++y)
        for (int x = int(rect.left()); x < int(rect.right()); ++x)
            if (Dark(empty, QPointF(x, y))) {
                ++hintRows;
                break;
            }
    EXPECT_GT(hintRows, 8);

    // Data that does not open, and a page the set cannot give.
    class TNoPages : public IPageSet {
    public:
        int GetCount() override { return 3; }
        // The comma expression sets both sizes, A4 in points, and yields true: this set has pages
        // and knows their size, and fails at the drawing alone.
        bool GetPageSize(int, double& w, double& h) override { return (w = 595, h = 842, true); }
        bool DrawPage(QPainter&, int, const QRectF&, bool) override { return false; }
    };
    const QByteArray encrypted = EncryptWithQpdf(MakePdf({false, false}));
    // EncryptWithQpdf gives an empty array when the tool fails, so the test stops here with a
    // message naming the tool; otherwise the empty data would be tested as if it were encrypted.
    ASSERT_TRUE(encrypted.startsWith("%PDF")) << "the qpdf tool (scripts/setup.sh) makes the encrypted PDF";
    const auto locked = std::make_shared<TPdfPageSet>(u"locked"_qs, encrypted, u"加密.pdf"_qs);
    EXPECT_EQ(locked->OpenError(), u"PDF文件已加密，无法打开"_qs);
    // The first three sets fail at opening and have no pages; the last one opens with three pages
    // but can't draw them.
    const std::vector<std::pair<std::shared_ptr<IPageSet>, QString>> cases {
        {std::make_shared<TPdfPageSet>(u"bad"_qs, QByteArray("%PDF-1.4 not really"), u"坏.pdf"_qs),
            u"corrupt"_qs},
        {locked, u"encrypted"_qs},
        {std::make_shared<TPdfPageSet>(u"none"_qs, QByteArray(), u"空.pdf"_qs), u"no_data"_qs},
        {std::make_shared<TNoPages>(), u"unfetchable"_qs}};
    for (const auto& [pageSet, name] : cases) {
        // The set is swapped in the prepared object, so the drawing is tested without preparing
        // the report again. Page 2 is within the three pages of TNoPages, so there it is the
        // drawing that fails, not the number.
        page.Objects[0].PageSet = pageSet;
        page.Objects[0].PageNo = 2;
        const QImage image = Render(page, QStringLiteral("pdf_view_") + name);
        // Both counts cover the top 40 pixel rows of the view, where the message stands: red for a
        // set that didn't open, dark for a page that couldn't be drawn.
        int red = 0, dark = 0;
        for (int y = int(rect.top()); y < int(rect.top()) + 40; ++y)
            for (int x = int(rect.left()); x < int(rect.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
                dark += qGray(c.rgb()) < 96;
            }
        if (name == u"unfetchable"_qs)
            EXPECT_GT(dark, 20) << "无法显示第2页";
        else {
            EXPECT_FALSE(pageSet->OpenError().isEmpty());
            EXPECT_EQ(pageSet->GetCount(), 0);
            EXPECT_GT(red, 20) << name.toStdString();
        }
    }
}

TEST(PdfPageSetTest, ScratchBitmapsByDeviceSizeKeepTheLastFew)
{
    TPdfPageSet pages(u"k"_qs, MakePdf({false}), u"一页.pdf"_qs);
    ASSERT_EQ(pages.OpenError(), QString());
    // The image is scaled with the painter, so the target of 100 by 140 units covers 100 * zoom by
    // 140 * zoom device pixels, the size its scratch bitmap is kept under.
    auto drawAt = [&](double zoom) {
        QImage image(int(120 * zoom), int(160 * zoom), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        EXPECT_TRUE(pages.DrawPage(painter, 1, QRectF(10, 10, 100, 140), false));
    };
    drawAt(1);
    drawAt(2);
    drawAt(1);
    // The keys run from the least to the most recently used: drawing at zoom 1 again reuses its
    // bitmap and moves "100_140" behind "200_280".
    EXPECT_EQ(pages.ScratchKeys(), (QStringList {u"200_280"_qs, u"100_140"_qs}));
    // Four more sizes make six different ones in all, more than are kept, so the oldest have to
    // go.
    for (double zoom : {1.5, 0.5, 0.75, 1.25})
        drawAt(zoom);
    EXPECT_EQ(pages.ScratchKeys().size(), int(TPdfPageSet::MaxScratchBitmaps));
    // A 1200-dpi painter gets a raster of at most 300 dpi, scaled.
    drawAt(12.5);
    const QStringList keys = pages.ScratchKeys();
    ASSERT_FALSE(keys.isEmpty());
    // Zoom 12.5 is 12.5 * 96 = 1200 dpi. Held to 300 dpi, 100 units become 100 / 96 * 300 = 312.5
    // pixels and 140 units 437.5, rounded up to 313 and 438.
    EXPECT_EQ(keys.last(), QStringLiteral("313_438"));
}

} // namespace

TEST(PdfPageSetTest, PagesWhoseContentDecodesPastTheCapAreShownAsPlaceholders)
{
    // Each part of a page that can decode to far more than it takes: with a cap of 1 MB on
    // content, 900 kB is drawn and 2 MB of content or of a form is not; a picture is drawn
    // whatever it decodes to (the drawing's own limits stand for it).
    TPdfDrawLimits limits;
    // The cap is 1,048,576 bytes: the 900 KiB tried below (921,600) stay under it and the 2 MiB
    // (2,097,152) go over.
    limits.ContentCap = 1 << 20;
    for (const TInflatingPart part : {TInflatingPart::Content, TInflatingPart::Image, TInflatingPart::Form}) {
        SCOPED_TRACE(int(part));
        for (const qsizetype decoded : {qsizetype(900) << 10, qsizetype(2) << 20}) {
            const bool over = decoded > (1 << 20) && part != TInflatingPart::Image;
            TPdfPageSet pages(u"k"_qs, InflatingPdf(part, decoded), u"大.pdf"_qs);
            pages.SetDrawLimits(limits);
            // The file opens without an error even when its page is over the cap; the limit is
            // applied page by page when drawing.
            ASSERT_EQ(pages.OpenError(), QString());
            QImage image(200, 280, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            // DrawPage tells by its result whether the page was drawn and PageFault gives the
            // reason afterwards, so both are checked: a drawn page must leave no fault behind.
            EXPECT_EQ(pages.DrawPage(painter, 1, QRectF(0, 0, 200, 280), false), !over);
            EXPECT_EQ(pages.PageFault(1), over ? u"第1页解压后超过1MB的限制"_qs : QString());
        }
    }

    // Each page stands on its own: five pages of 600 KiB of content, 3 MiB in all, against a
    // cap of 1 MiB are all drawn.
    TPdfPageSet file(u"k"_qs, InflatingPdfPages(5, qsizetype(600) << 10), u"多页.pdf"_qs);
    file.SetDrawLimits(limits);
    ASSERT_EQ(file.GetCount(), 5);
    for (int page = 1; page <= 5; ++page)
        EXPECT_FALSE(file.RenderPage(page, QSize(100, 140), false).isNull()) << page;

    // In a page of the document: the logo and the reason in red where the page would be.
    TPreparedPage page;
    page.WidthMM = 148;
    page.HeightMM = 210;
    TPreparedObject view;
    view.Kind = pkPageSet;
    view.PageNo = 1;
    // The loops below scan just this rectangle, x from 20 to 420 and y from 20 to 580, so both
    // counts are of the view alone.
    view.Rect = QRectF(20, 20, 400, 560);
    auto pages = std::make_shared<TPdfPageSet>(
        u"k"_qs, InflatingPdf(TInflatingPart::Content, 2 << 20), u"大.pdf"_qs);
    // The limits belong to the page set, not to the view or the renderer, so they are set here
    // before the page is rendered.
    pages->SetDrawLimits(limits);
    view.PageSet = pages;
    page.Objects.push_back(view);
    const QImage image = Render(page, u"pdf_view_over_cap"_qs);
    int red = 0, blue = 0;
    for (int y = 20; y < 580; ++y)
        for (int x = 20; x < 420; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            blue += c.blue() > 180 && c.red() < 90 && c.green() < 90;
        }
    EXPECT_GT(red, 20) << "the reason";
    EXPECT_EQ(blue, 0) << "nothing of the page is drawn";
}
