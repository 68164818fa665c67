// PDF pages whose drawing would take the machine's time or memory: forms drawing forms, megabytes
// of tiny operators, glyphs, patterns and soft masks that run large procedures, pages whose fills
// or groups the PDF library draws slowly or in gigabytes. Each is drawn or replaced by a
// placeholder that names its file and page, in the preview and in the export, within bounds
// measured in the test's own process and in the drawing programs it ended; ordinary pages draw
// as the PDF library draws them.
#include "report_test_helpers.h"
#include "uDiagnostics.h"
#include "uPageSet.h"
#include "uPdfComponent.h"
#include "uPdfPageView.h"
#include "uReportPdf.h"
#include "uReportRender.h"
#include "uWidgetTest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;
using namespace reporttest;

namespace {

QByteArray Deflated(const QByteArray& dict, const QByteArray& data)
{
    return DeflatedStreamObject(dict, qCompress(data, 9).mid(4));
}

// One page of `content` (deflated, a stream of its own, then `more` as a second content stream
// when given) under `resources`, then `objects` numbered from 6 on.
QByteArray PagePdf(const QByteArray& content, const QByteArray& resources,
    const std::vector<QByteArray>& objects = {}, const QByteArray& more = {})
{
    std::vector<QByteArray> all {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents [4 0 R 5 0 R] /Resources " + resources
            + " >>",
        content, more.isEmpty() ? Deflated("<<", "\n") : more};
    all.insert(all.end(), objects.begin(), objects.end());
    return HandWrittenPdf(all);
}

QByteArray Repeated(const QByteArray& unit, int count)
{
    QByteArray text;
    text.reserve(unit.size() * count);
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// A second content stream that claims to be deflated and is not: the page's contents do not
// decode, so the export draws the page as a picture instead of splicing it.
const QByteArray DamagedStream = "<< /Filter /FlateDecode /Length 16 >>\nstream\nnot deflated at\nendstream";

// The page draws /F `perLevel` times, and each form the one below it as often, `levels` forms
// deep; the last draws a blue square.
QByteArray FormBomb(int perLevel, int levels, const QByteArray& more = {})
{
    std::vector<QByteArray> forms;
    for (int level = 1; level <= levels; ++level) {
        const QByteArray box = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595]";
        if (level < levels)
            forms.push_back(Deflated(
                box + " /Resources << /XObject << /F " + QByteArray::number(6 + level) + " 0 R >> >>",
                Repeated("/F Do\n", perLevel)));
        else
            forms.push_back(Deflated(box, "0 0 1 rg 100 100 200 200 re f\n"));
    }
    return PagePdf(
        Deflated("<<", Repeated("/F Do\n", perLevel)), "<< /XObject << /F 6 0 R >> >>", forms, more);
}

// Forms A and B each draw the other 500 times; the page draws A once and B a thousand times. The
// PDF library does not run a form inside itself, but B drawn from the page runs A, and A runs B
// no more: each B from the page runs 250,500 operators.
QByteArray FormsDrawingEachOther()
{
    const QByteArray resources = " /Resources << /XObject << /A 6 0 R /B 7 0 R >> >>";
    const QByteArray box = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595]";
    return PagePdf(Deflated("<<", "/A Do\n" + Repeated("/B Do\n", 1000)),
        "<< /XObject << /A 6 0 R /B 7 0 R >> >>",
        {Deflated(box + resources, Repeated("/B Do\n", 500)),
            Deflated(box + resources, Repeated("/A Do\n", 500))});
}

// Procedures that paint with a cost beside each paint: a Type 3 glyph, a tiling pattern's cell and
// a soft mask's group each of 40,000 operators, used 100 times.
const QByteArray LargeProcedure = Repeated("0 0 1 1 re f\n", 20000);

QByteArray Type3Glyphs()
{
    return PagePdf(Deflated("<<", "BT /T 12 Tf 10 10 Td (" + QByteArray(100, 'a') + ") Tj ET\n"),
        "<< /Font << /T 6 0 R >> >>",
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << "
         "/a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
            Deflated("<<", "1000 0 0 0 1000 1000 d1\n" + LargeProcedure)});
}

QByteArray PatternFills()
{
    return PagePdf(Deflated("<<", "/Pattern cs /P scn\n" + Repeated("10 10 100 100 re f\n", 100)),
        "<< /Pattern << /P 6 0 R >> >>",
        {Deflated("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Resources << >>",
            LargeProcedure)});
}

QByteArray SoftMaskPaints()
{
    return PagePdf(Deflated("<<", "/M gs\n" + Repeated("10 10 100 100 re f\n", 100)),
        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
        {Deflated("<< /Type /XObject /Subtype /Form /BBox [0 0 420 595] /Group << /S /Transparency >>",
            LargeProcedure)});
}

// Few operators the PDF library draws slowly: a thousand fills of curves across the page (15 s
// at 96 dpi).
QByteArray CurveFills(const QByteArray& more = {})
{
    return PagePdf(
        Deflated("<<", Repeated("0 0 1 rg 0 0 m 420 0 l 420 595 l 200 650 0 650 0 595 c h f\n", 1000)),
        "<< >>", {}, more);
}

// Forty transparency groups, each inside the one before: the PDF library keeps a picture of the
// page for each (1.4 GB at 300 dpi).
QByteArray NestedGroups()
{
    std::vector<QByteArray> forms;
    for (int level = 0; level < 40; ++level) {
        const QByteArray box
            = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595] /Group << /S /Transparency "
              "/I true /K true >>";
        forms.push_back(level < 39
                ? Deflated(box + " /Resources << /XObject << /F " + QByteArray::number(7 + level)
                        + " 0 R >> /ExtGState << /G << /ca 0.9 >> >> >>",
                    "/G gs /F Do\n")
                : Deflated(box, "0 0 1 rg 0 0 420 595 re f\n"));
    }
    return PagePdf(Deflated("<<", "/F Do\n"), "<< /XObject << /F 6 0 R >> >>", forms);
}

// A page as a user's PDF has it: text and shapes drawn by QPdfWriter.
QByteArray OrdinaryPdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(QRect(40, 40, 400, 60), Qt::blue);
        painter.setFont(QFont(u"DejaVu Sans"_s, 24));
        painter.drawText(QRect(40, 200, 500, 100), u"Ordinary 123"_s);
        painter.setPen(QPen(Qt::darkGreen, 3));
        painter.drawEllipse(QRect(100, 400, 300, 200));
    }
    return buffer.data();
}

// What a case cost: wall time, the growth of the test's resident memory to its peak, and the
// peak of the largest drawing program it ended (all programs ended so far, in truth).
class TCostMeter {
public:
    TCostMeter()
    {
        // Resets the peak the kernel keeps for the process ("VmHWM").
        QFile clear(u"/proc/self/clear_refs"_s);
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        FStartKb = StatusKb("VmRSS:");
        FClock.start();
    }
    double Seconds() const { return double(FClock.elapsed()) / 1000; }
    double OwnGrowthMb() const { return double(StatusKb("VmHWM:") - FStartKb) / 1024; }
    static double ChildPeakMb()
    {
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_maxrss) / 1024;
    }

private:
    static qint64 StatusKb(const char* AKey)
    {
        QFile status(u"/proc/self/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(AKey))
                return line.mid(qsizetype(strlen(AKey))).trimmed().split(' ').front().toLongLong();
        return 0;
    }

    qint64 FStartKb = 0;
    QElapsedTimer FClock;
};

// Bounds for a test on a busy machine under the sanitizers; the benchmark holds the strict ones.
constexpr double kMaxSeconds = 30;
constexpr double kMaxGrowthMb = 300;
constexpr double kMaxChildMb = 400;

void ExpectWithinBounds(const TCostMeter& AMeter)
{
    EXPECT_LT(AMeter.Seconds(), kMaxSeconds);
    EXPECT_LT(AMeter.OwnGrowthMb(), kMaxGrowthMb);
    EXPECT_LT(AMeter.ChildPeakMb(), kMaxChildMb);
}

// A page of the document showing page 1 of `set` at `zoom` (1: 96 dpi), saved for a look.
QImage DrawnView(const std::shared_ptr<IPageSet>& set, double zoom, const QString& name)
{
    TPreparedPage page;
    page.WidthMM = 148;
    page.HeightMM = 210;
    TPreparedObject view;
    view.Kind = pkPageSet;
    view.PageSet = set;
    view.PageNo = 1;
    view.Rect = QRectF(20, 20, 520, 740);
    page.Objects.push_back(view);
    const QImage image = RenderPreparedPageImage(page, zoom);
    const QString folder = testsupport::ArtifactFolder() + u"/report"_s;
    QDir().mkpath(folder);
    image.save(folder + u"/"_s + name + u".png"_s);
    return image;
}

// Pixels of the drawn page's blue, and of the placeholder's red text.
int CountPixels(const QImage& image, bool red)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += red ? c.red() > 180 && c.green() < 90 && c.blue() < 90
                         : c.blue() > 180 && c.red() < 90 && c.green() < 90;
        }
    return count;
}

// A document of one page showing page 1 of `set` twice.
TPreparedReport TwoViews(const std::shared_ptr<IPageSet>& set)
{
    TPreparedReport prepared;
    TPreparedPage page;
    TPreparedObject view;
    view.Kind = pkPageSet;
    view.PageSet = set;
    view.PageNo = 1;
    view.Rect = QRectF(20, 20, 360, 500);
    page.Objects.push_back(view);
    view.Rect = QRectF(400, 20, 360, 500);
    page.Objects.push_back(view);
    prepared.Pages.push_back(page);
    return prepared;
}

struct TBombCase {
    QString File;
    std::function<QByteArray()> Make;
    QString Fault; // what the page's placeholder says after "PDF文件“<file>”的"
    bool Spliced; // the export places the page as it stands (nothing of it is drawn)
    double Zoom = 1;
};

TEST(PdfDrawingBounds, EveryPageIsDrawnOrReplacedWithinBounds)
{
    const QString operators = u"第1页展开后超过1000000条绘制指令的限制"_s;
    const TBombCase cases[] = {
        {u"嵌套表单.pdf"_s, [] { return FormBomb(174762, 3); }, operators, false},
        {u"嵌套表单损坏.pdf"_s, [] { return FormBomb(174762, 3, DamagedStream); }, operators, false},
        {u"细小指令.pdf"_s,
            [] {
                return PagePdf(
                    DeflatedStreamObject("<<", DeflatedRepeat("100 100 1 1 re f\n", qint64(60) << 20)),
                    "<< >>");
            },
            operators, false},
        {u"互相绘制.pdf"_s, FormsDrawingEachOther, operators, false},
        {u"字形.pdf"_s, Type3Glyphs, operators, false},
        {u"图案.pdf"_s, PatternFills, operators, false},
        {u"软蒙版.pdf"_s, SoftMaskPaints, operators, false},
        // What no count finds, the drawing program's limits end: the page is spliced as it
        // stands, or, damaged, drawn as the preview draws it.
        {u"曲线.pdf"_s, [] { return CurveFills(); }, u"第1页绘制超过1.5秒的限制"_s, true},
        {u"曲线损坏.pdf"_s, [] { return CurveFills(DamagedStream); }, u"第1页绘制超过1.5秒的限制"_s, false},
        {u"透明组.pdf"_s, NestedGroups, u"第1页绘制超过256MB内存的限制"_s, true, 300.0 / 96},
    };
    for (const TBombCase& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        const QByteArray pdf = c.Make();
        EXPECT_LT(pdf.size(), 200 << 10) << "a small file";
        const QString fault = u"PDF文件“%1”的%2"_s.arg(c.File, c.Fault);
        {
            // The preview: the page set opened and the page drawn where a view shows it.
            const TCostMeter meter;
            auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, c.File);
            ASSERT_EQ(set->OpenError(), QString());
            const QImage image = DrawnView(set, c.Zoom, u"bounds_"_s + QFileInfo(c.File).baseName());
            EXPECT_EQ(PageFaultText(*set, 1), fault);
            EXPECT_GT(CountPixels(image, true), 20) << "the reason in red";
            EXPECT_EQ(CountPixels(image, false), 0) << "nothing of the page";
            ExpectWithinBounds(meter);
            // Known once: the page is not drawn again.
            QElapsedTimer again;
            again.start();
            DrawnView(set, c.Zoom, u"bounds_again"_s);
            EXPECT_LT(again.elapsed(), 5000);
        }
        {
            // The export of a page showing it twice: told once, nothing of the page drawn or
            // copied unless it is spliced as it stands.
            const TCostMeter meter;
            auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, c.File);
            platform::CollectingDiagnostics diagnostics;
            TPdfExportResult result;
            const QByteArray out = ExportReportToPdfData(TwoViews(set), nullptr, {}, result);
            ASSERT_TRUE(result.Ok) << result.Error.toStdString();
            EXPECT_EQ(result.SplicedPages, c.Spliced ? 2 : 0);
            EXPECT_EQ(result.PicturePages, c.Spliced ? 0 : 2);
            if (!c.Spliced) {
                const bool damaged = c.File.contains(u"损坏"_s) && c.Fault != operators;
                const QString warning = damaged ? u"PDF文件“%1”的第1页已损坏，已按预览绘制。"_s.arg(c.File)
                                                : fault + u"，已以占位框代替。"_s;
                EXPECT_EQ(result.Warnings, QStringList {warning});
                EXPECT_EQ(diagnostics.texts(), QStringList {warning});
                EXPECT_LT(out.size(), 200 << 10);
            }
            QPdfDocument exported;
            QBuffer buffer;
            buffer.setData(out);
            buffer.open(QIODevice::ReadOnly);
            exported.load(&buffer);
            EXPECT_EQ(exported.pageCount(), 1);
            ExpectWithinBounds(meter);
        }
    }
}

// Ordinary pages come from the drawing program exactly as the PDF library draws them, turned or
// not.
TEST(PdfDrawingBounds, OrdinaryPagesDrawAsThePdfLibraryDrawsThem)
{
    const QByteArray pdf = OrdinaryPdf();
    QPdfDocument reference;
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    reference.load(&buffer);
    ASSERT_EQ(reference.pageCount(), 1);
    auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, u"普通.pdf"_s);
    for (const bool turn : {false, true})
        for (const QSize size : {QSize(595, 842), QSize(200, 283), QSize(1240, 1754)}) {
            SCOPED_TRACE(testing::Message() << turn << " " << size.width());
            QPdfDocumentRenderOptions options;
            if (turn)
                options.setRotation(QPdfDocumentRenderOptions::Rotation::Clockwise90);
            const QImage expected = reference.render(0, size, options);
            const QImage drawn = set->RenderPage(1, size, turn);
            ASSERT_FALSE(drawn.isNull());
            EXPECT_EQ(drawn, expected);
        }
    EXPECT_EQ(set->PageFault(1), QString());
    const QImage view = DrawnView(set, 1, u"bounds_ordinary"_s);
    EXPECT_GT(CountPixels(view, false), 1000) << "the blue bar";
    EXPECT_EQ(CountPixels(view, true), 0) << "no reason in red";
}

// Without its drawing program (a broken installation) a page is a placeholder that says so. The
// component is loaded once per process, from a folder of its own here: this runs in a process
// of its own.
TEST(PdfDrawingBounds, MissingDrawingProgramIsNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            const QString module = dir.filePath(u"tenvora-pdf.so"_s);
            if (!QFile::copy(QCoreApplication::applicationDirPath() + u"/modules/tenvora-pdf.so"_s, module))
                std::_Exit(1);
            SetPdfComponentFile(module);
            auto set = std::make_shared<TPdfPageSet>(u"k"_s, OrdinaryPdf(), u"普通.pdf"_s);
            QImage canvas(200, 200, QImage::Format_RGB32);
            QPainter painter(&canvas);
            if (!set->OpenError().isEmpty() || set->DrawPage(painter, 1, QRectF(0, 0, 100, 100), false))
                std::_Exit(2);
            std::fputs(PageFaultText(*set, 1).toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "PDF文件“普通\.pdf”的第1页无法绘制：无法启动PDF绘制程序$");
}

} // namespace
