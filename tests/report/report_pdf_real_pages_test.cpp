// The PDFs a clerk attaches every day lose nothing: every page reaches the exported tender PDF
// as the original page (spliced, its text extracted by pdftotext as from the source, its
// pictures copied byte for byte) and is drawn in the preview, never a placeholder, under the
// drawing's default limits. The files are made here, smaller in CI; with TENVORA_LARGE_TESTS
// they are full size: an A0 sheet of 3,000,000 segments, an A1 sheet scanned at 600 dpi into a
// JPEG of 68 MiB, a book of 200 pages scanned at 300 dpi.
#include "real_pdf_helpers.h"
#include "uDiagnostics.h"
#include "uPageSet.h"
#include "uPdfPageView.h"
#include "uReportPdf.h"
#include "uWidgetTest.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace reporttest;

namespace {

bool LargeTests()
{
    return qEnvironmentVariableIsSet("TENVORA_LARGE_TESTS");
}

// The characters pdftotext finds on page `APage` (1-based) of `AFile`, in the order the page
// draws them, without the blanks (where it breaks words depends on the scale a page is drawn at);
// read at 300 dpi, as at 72 dpi it drops the smallest letters of a sheet shrunk onto A4.
QString TextOfPage(const QString& AFile, int APage)
{
    QProcess process;
    process.start(u"pdftotext"_s,
        {u"-raw"_s, u"-r"_s, u"300"_s, u"-f"_s, QString::number(APage), u"-l"_s, QString::number(APage),
            AFile, u"-"_s});
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return u"(pdftotext failed)"_s;
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    text.remove(QRegularExpression(u"\\s"_s));
    return text;
}

struct TRealFile {
    QString Name;
    std::function<QByteArray()> Make;
    QByteArray Word; // a word pdftotext finds on the first page checked
    std::vector<int> Checked; // pages checked in the export and in the preview
    // Bytes of a picture the file stores, found again in the export; empty for none.
    std::function<QByteArray(const QByteArray&)> Picture;
};

// The stored bytes of the first picture of `APdf` (its first "stream" after "/Subtype /Image").
QByteArray FirstPicture(const QByteArray& APdf)
{
    const qsizetype image = APdf.indexOf("/Subtype /Image");
    const qsizetype length = APdf.indexOf("/Length ", image) + 8;
    const qsizetype data = APdf.indexOf("stream\n", image) + 7;
    if (image < 0 || length < 8 || data < 7)
        return {};
    return APdf.mid(data, APdf.mid(length, 16).split(' ').front().split('>').front().toLongLong());
}

// In CI each file passes the bound that used to take its pages, at the least cost: the A0 sheet
// runs over a million operators, the A1 scan's JPEG is 70 MiB (over 64 MiB of a page), the grey
// scan decodes to 348 MB (over 256 MiB of a file); the scanned book there has 40 pages, its JPEGs
// cross 256 MiB only at full size (200 pages, 275 MB), as a full export of it under the
// sanitizers takes half a minute (0.6 s in a release build, see BM_PdfExportRealAttachment).
std::vector<TRealFile> RealFiles()
{
    const bool large = LargeTests();
    const int bookPages = large ? 200 : 40;
    return {
        {u"总平面图A0.pdf"_s, [=] { return CadSheetPdf(large ? 3000000 : 1000000, 2000); }, "CAD-01999", {1},
            {}},
        {u"轴网标注A1.pdf"_s, [] { return LineFontSheetPdf(20000); }, "K999", {1}, {}},
        {u"扫描图集.pdf"_s, [=] { return ScannedBookPdf(bookPages); }, "BOOK-00031", {31, 1, bookPages},
            FirstPicture},
        {u"扫描总图A1.pdf"_s,
            [=] {
                return large ? ScannedSheetPdf(14043, 19866, 82, 10) : ScannedSheetPdf(5000, 7070, 100, 40);
            },
            "SCAN-00001", {1}, FirstPicture},
        {u"灰度扫描.pdf"_s, [] { return GreyScanPdf(40); }, "GREY-00031", {31, 1, 40}, FirstPicture},
    };
}

// Page `APageNo` of `set` as the preview draws it on an A4 page at 96 dpi, saved for a look;
// null when DrawPage drew nothing.
QImage PreviewPage(TPdfPageSet& set, int APageNo, const QString& AName)
{
    const QRectF rect(0, 0, 210 * ReportUnitsPerMM, 297 * ReportUnitsPerMM);
    QImage image(rect.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!set.DrawPage(painter, APageNo, rect, false))
        return {};
    painter.end();
    const QString folder = testsupport::ArtifactFolder() + u"/report"_s;
    QDir().mkpath(folder);
    image.save(folder + u"/real_"_s + AName + u".png"_s);
    return image;
}

int InkPixels(const QImage& AImage)
{
    int ink = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            ink += qGray(AImage.pixel(x, y)) < 160;
    return ink;
}

TEST(PdfRealPages, EveryPageReachesTheExportAsItIsAndIsDrawnInThePreview)
{
    QTemporaryDir dir;
    for (const TRealFile& real : RealFiles()) {
        SCOPED_TRACE(real.Name.toStdString());
        const QByteArray pdf = real.Make();
        const QString source = dir.filePath(u"source.pdf"_s), exported = dir.filePath(u"ZB.PDF"_s);
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(pdf), pdf.size());
        }
        auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, real.Name);
        ASSERT_EQ(set->OpenError(), QString());

        // The export: every page spliced, nothing told.
        platform::CollectingDiagnostics diagnostics;
        const TPdfExportResult result = ExportReportToPdf(EmbeddingDocument(set), nullptr, {}, exported);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.SplicedPages, set->GetCount());
        EXPECT_EQ(result.PicturePages, 0);
        EXPECT_EQ(result.Warnings, QStringList());
        EXPECT_EQ(diagnostics.texts(), QStringList());
        for (const int pageNo : real.Checked) {
            SCOPED_TRACE(pageNo);
            const QString text = TextOfPage(source, pageNo);
            const QString copied = TextOfPage(exported, pageNo);
            EXPECT_EQ(copied.size(), text.size());
            EXPECT_TRUE(copied == text)
                << "the first difference at character "
                << std::mismatch(text.begin(), text.end(), copied.begin(), copied.end()).first - text.begin();
            if (pageNo == real.Checked.front())
                EXPECT_TRUE(text.contains(QString::fromLatin1(real.Word))) << text.left(200).toStdString();
        }
        if (real.Picture) {
            QFile out(exported);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            const QByteArray picture = real.Picture(pdf);
            ASSERT_GT(picture.size(), 100 << 10);
            EXPECT_TRUE(out.readAll().contains(picture)) << "the picture copied byte for byte";
        }

        // The preview: each page drawn.
        for (const int pageNo : real.Checked) {
            SCOPED_TRACE(pageNo);
            const QImage drawn
                = PreviewPage(*set, pageNo, QFileInfo(real.Name).baseName() + QString::number(pageNo));
            EXPECT_EQ(set->PageFault(pageNo), QString());
            ASSERT_FALSE(drawn.isNull()) << "a placeholder";
            EXPECT_GT(InkPixels(drawn), 2000) << "the page's lines, labels or print";
        }
    }
}

} // namespace
