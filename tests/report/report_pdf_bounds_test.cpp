// PDF pages whose drawing would take the machine's time or memory: forms drawing forms, megabytes
// of tiny operators, glyphs, patterns and soft masks that run large procedures, pages whose fills
// or groups the PDF library draws slowly or in gigabytes. Each is drawn or shown as a placeholder
// that names its file and page, within bounds measured in the test's own process and in the
// drawing programs it ended; the export copies each as it stands unless it cannot be copied and
// its drawing fails too. Ordinary pages draw as the PDF library draws them.
#include "hostile_pdf_helpers.h"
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

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace reporttest;

namespace {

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

// What a case cost: the processor time of the test's process and of the drawing programs (those
// it ended and those still kept for the next page), the wall time, the growth of the test's
// resident memory to its peak, and the peak of the largest drawing program it ended (all programs
// ended so far, in truth). The time bound is on processor time: on a machine busy with other work
// the wall clock measures the machine, and a hostile page is stopped by what it makes the program
// do. The wall clock only tells that nothing waits for ever.
class TCostMeter {
public:
    TCostMeter()
    {
        // Resets the peak the kernel keeps for the process ("VmHWM").
        QFile clear(u"/proc/self/clear_refs"_s);
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        FStartKb = StatusKb("VmRSS:");
        FStartCpu = CpuSeconds();
        FClock.start();
    }
    double Seconds() const { return double(FClock.elapsed()) / 1000; }
    double ProcessorSeconds() const { return CpuSeconds() - FStartCpu; }
    double OwnGrowthMb() const { return double(StatusKb("VmHWM:") - FStartKb) / 1024; }
    static double ChildPeakMb()
    {
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_maxrss) / 1024;
    }

private:
    static double Seconds(const timeval& AValue)
    {
        return double(AValue.tv_sec) + double(AValue.tv_usec) / 1e6;
    }
    // Processor time of this process, of its children ended and waited for, and of those living.
    static double CpuSeconds()
    {
        rusage self {}, children {};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        double seconds = Seconds(self.ru_utime) + Seconds(self.ru_stime) + Seconds(children.ru_utime)
            + Seconds(children.ru_stime);
        const QByteArray parent = QByteArray::number(QCoreApplication::applicationPid());
        const long ticks = sysconf(_SC_CLK_TCK);
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(u"/proc/"_s + pid + u"/stat"_s);
            if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ... utime stime": fields after the name, which may hold spaces.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12 && fields[1] == parent && ticks > 0)
                seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
        }
        return seconds;
    }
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
    double FStartCpu = 0;
    QElapsedTimer FClock;
};

// Bounds for a test on a busy machine under the sanitizers; the benchmark holds the strict ones.
constexpr double kMaxProcessorSeconds = 30;
// Only that nothing waits for ever: a machine busy with other work may take some times longer.
constexpr double kMaxSeconds = 240;
constexpr double kMaxGrowthMb = 300;
// A drawing program ends itself past 1 GiB of its own; it maps the PDF and its libraries besides.
constexpr double kMaxChildMb = 1200;

void ExpectWithinBounds(const TCostMeter& AMeter)
{
    EXPECT_LT(AMeter.ProcessorSeconds(), kMaxProcessorSeconds);
    EXPECT_LT(AMeter.Seconds(), kMaxSeconds);
    EXPECT_LT(AMeter.OwnGrowthMb(), kMaxGrowthMb);
    EXPECT_LT(AMeter.ChildPeakMb(), kMaxChildMb);
}

// A view showing page 1 of `set` in `rect`.
TPreparedObject ViewOf(const std::shared_ptr<IPageSet>& set, const QRectF& rect)
{
    TPreparedObject view;
    view.Kind = pkPageSet;
    view.PageSet = set;
    view.PageNo = 1;
    view.Rect = rect;
    return view;
}

// A page of the document showing page 1 of `set` at `zoom` (1: 96 dpi), saved for a look: an A5
// page, or an A3 one when `large`.
QImage DrawnView(const std::shared_ptr<IPageSet>& set, double zoom, const QString& name, bool large = false)
{
    const double side = large ? 2 : 1;
    TPreparedPage page;
    page.WidthMM = 148 * side;
    page.HeightMM = 210 * side;
    page.Objects.push_back(ViewOf(set, QRectF(20, 20, 520 * side, 740 * side)));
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
    page.Objects.push_back(ViewOf(set, QRectF(20, 20, 360, 500)));
    page.Objects.push_back(ViewOf(set, QRectF(400, 20, 360, 500)));
    prepared.Pages.push_back(page);
    return prepared;
}

struct TBombCase {
    QString File;
    std::function<QByteArray()> Make;
    QString Fault; // what the page's placeholder says after "PDF文件“<file>”的"
    bool Damaged; // its second content stream does not decode: the export cannot copy it
    double Zoom = 1;
    bool Large = false; // shown on an A3 page
    // The limits drawn under: the defaults, but seconds where only the time limit finds the page
    // (the default, 90 seconds, is the same bound).
    TPdfDrawLimits Limits = {};
};

TPdfDrawLimits SecondsLimit()
{
    TPdfDrawLimits limits;
    limits.TimeMs = 2000;
    return limits;
}

TEST(PdfDrawingBounds, EveryPageIsDrawnOrReplacedWithinBounds)
{
    const QString operators = u"第1页展开后超过100000000条绘制指令的限制"_s;
    const TBombCase cases[] = {
        {u"嵌套表单.pdf"_s, [] { return FormBomb(174762, 3); }, operators, false},
        {u"嵌套表单损坏.pdf"_s, [] { return FormBomb(174762, 3, DamagedStream); }, operators, true},
        {u"互相绘制.pdf"_s, FormsDrawingEachOther, operators, false},
        {u"字形.pdf"_s, Type3Glyphs, operators, false},
        {u"图案.pdf"_s, PatternFills, operators, false},
        {u"软蒙版.pdf"_s, SoftMaskPaints, operators, false},
        // What no count finds, the drawing program's limits end.
        {u"细小指令.pdf"_s, [] { return TinyOperators(60); }, u"第1页绘制超过1024MB内存的限制"_s, false},
        {u"曲线.pdf"_s, [] { return CurveFills(); }, u"第1页绘制超过2秒的限制"_s, false, 1, false,
            SecondsLimit()},
        {u"曲线损坏.pdf"_s, [] { return CurveFills(DamagedStream); }, u"第1页绘制超过2秒的限制"_s, true, 1,
            false, SecondsLimit()},
        {u"透明组.pdf"_s, NestedGroups, u"第1页绘制超过1024MB内存的限制"_s, false, 300.0 / 96, true},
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
            set->SetDrawLimits(c.Limits);
            ASSERT_EQ(set->OpenError(), QString());
            const QImage image = DrawnView(set, c.Zoom, u"bounds_"_s + QFileInfo(c.File).baseName(), c.Large);
            EXPECT_EQ(PageFaultText(*set, 1), fault);
            EXPECT_GT(CountPixels(image, true), 20) << "the reason in red";
            EXPECT_EQ(CountPixels(image, false), 0) << "nothing of the page";
            ExpectWithinBounds(meter);
            // Known once: the drawing is not asked for again at that size.
            QElapsedTimer again;
            again.start();
            DrawnView(set, c.Zoom, u"bounds_again"_s, c.Large);
            EXPECT_LT(again.elapsed(), 5000);
            EXPECT_EQ(PageFaultText(*set, 1), fault);
        }
        {
            // The export of a page showing it twice: a page that can be copied is copied as it
            // stands, whatever drawing it would cost; one that cannot is drawn, and where that
            // fails too, it is a placeholder, told once.
            const TCostMeter meter;
            auto set = std::make_shared<TPdfPageSet>(u"k"_s, pdf, c.File);
            set->SetDrawLimits(c.Limits);
            platform::CollectingDiagnostics diagnostics;
            TPdfExportResult result;
            const QByteArray out = ExportReportToPdfData(TwoViews(set), nullptr, {}, result);
            ASSERT_TRUE(result.Ok) << result.Error.toStdString();
            EXPECT_EQ(result.SplicedPages, c.Damaged ? 0 : 2);
            EXPECT_EQ(result.PicturePages, c.Damaged ? 2 : 0);
            const QStringList told
                = c.Damaged ? QStringList {fault + u"，已以占位框代替。"_s} : QStringList {};
            EXPECT_EQ(result.Warnings, told);
            EXPECT_EQ(diagnostics.texts(), told);
            EXPECT_LT(out.size(), 400 << 10);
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

// A bound that is hit holds for that drawing: the page of nested groups passes the memory limit
// at 300 dpi on an A3 page, and is drawn at 96 dpi; at 300 dpi again it is not drawn again.
TEST(PdfDrawingBounds, ABoundHitHoldsForThatDrawingNotForThePageAtOtherSizes)
{
    TPdfPageSet set(u"k"_s, NestedGroups(), u"透明组.pdf"_s);
    auto draw = [&](double zoom) {
        const QRectF view(20, 20, 1040, 1480);
        QImage canvas((view.bottomRight() * zoom).toPoint().x() + 20,
            (view.bottomRight() * zoom).toPoint().y() + 20, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        painter.scale(zoom, zoom);
        return set.DrawPage(painter, 1, view, false);
    };
    const QString fault = u"第1页绘制超过1024MB内存的限制"_s;
    EXPECT_FALSE(draw(300.0 / 96));
    EXPECT_EQ(set.PageFault(1), fault);
    EXPECT_TRUE(draw(1));
    EXPECT_EQ(set.PageFault(1), QString());
    QElapsedTimer again;
    again.start();
    EXPECT_FALSE(draw(300.0 / 96));
    EXPECT_LT(again.elapsed(), 1000);
    EXPECT_EQ(set.PageFault(1), fault);
}

// Random pages of forms drawing forms, counted against a plain model that runs every form where it
// is drawn, as the PDF library does: a form drawn while it runs draws nothing, names resolve in the
// resources of the form or, without its own, of where it is drawn. The count worked out once per
// form must agree exactly where no form draws itself (the page passes a cap of the model's count
// and not one below it), and may only exceed it where one does.
struct TFormSample {
    // Each content: items of (form name or -1 for an operator, repeats).
    struct TContent {
        std::vector<std::pair<int, int>> Items;
        std::vector<int> Resources; // name i draws form Resources[i] (-1: none); empty: inherited
    };
    TContent Page;
    std::vector<TContent> Forms;

    QByteArray ContentText(const TContent& AContent) const
    {
        QByteArray text;
        for (const auto& [name, repeats] : AContent.Items)
            text += Repeated(
                name < 0 ? QByteArray("n\n") : "/N" + QByteArray::number(name) + " Do\n", repeats);
        return text;
    }
    static QByteArray ResourcesText(const TContent& AContent)
    {
        QByteArray names;
        for (size_t i = 0; i < AContent.Resources.size(); ++i)
            if (AContent.Resources[i] >= 0)
                names += "/N" + QByteArray::number(qsizetype(i)) + " "
                    + QByteArray::number(6 + AContent.Resources[i]) + " 0 R ";
        return "<< /XObject << " + names + ">> >>";
    }
    QByteArray Pdf() const
    {
        std::vector<QByteArray> forms;
        for (const TContent& form : Forms)
            forms.push_back(Deflated("<< /Type /XObject /Subtype /Form /BBox [0 0 420 595]"
                    + (form.Resources.empty() ? QByteArray() : " /Resources " + ResourcesText(form)),
                ContentText(form)));
        return PagePdf(Deflated("<<", ContentText(Page)), ResourcesText(Page), forms);
    }
    // The operators the page runs, expanded; stops past `ACap`. `ACut` tells whether a form was
    // drawn inside itself.
    uint64_t Expanded(uint64_t ACap, bool& ACut) const
    {
        ACut = false;
        std::vector<bool> active(Forms.size());
        std::function<uint64_t(const TContent&, const TContent&, int)> run
            = [&](const TContent& AContent, const TContent& AResources, int ADepth) -> uint64_t {
            const TContent& resources = AContent.Resources.empty() ? AResources : AContent;
            uint64_t total = 0;
            for (const auto& [name, repeats] : AContent.Items)
                for (int r = 0; r < repeats && total <= ACap; ++r) {
                    ++total;
                    const int form = name >= 0 && size_t(name) < resources.Resources.size()
                        ? resources.Resources[size_t(name)]
                        : -1;
                    ACut = ACut || (form >= 0 && active[size_t(form)]);
                    if (form < 0 || active[size_t(form)] || ADepth + 1 > 40)
                        continue;
                    active[size_t(form)] = true;
                    total += run(Forms[size_t(form)], resources, ADepth + 1);
                    active[size_t(form)] = false;
                }
            return total;
        };
        return run(Page, Page, 0);
    }
    std::string Describe() const
    {
        auto describe = [](const char* AName, const TContent& AContent) {
            std::string text = std::string(AName) + ":";
            for (const auto& [name, repeats] : AContent.Items)
                text += " " + std::to_string(repeats) + "x"
                    + (name < 0 ? std::string("op") : "N" + std::to_string(name));
            text += " res[";
            for (int form : AContent.Resources)
                text += std::to_string(form) + " ";
            return text + "]\n";
        };
        std::string text = describe("page", Page);
        for (size_t i = 0; i < Forms.size(); ++i)
            text += describe(("form " + std::to_string(i)).c_str(), Forms[i]);
        return text;
    }
};

TFormSample RandomFormSample(std::mt19937& ARandom)
{
    auto pick = [&](int AFrom, int ATo) { return std::uniform_int_distribution<int>(AFrom, ATo)(ARandom); };
    TFormSample sample;
    const int forms = pick(1, 5);
    const int names = pick(1, 3);
    auto content = [&](bool AInherits) {
        TFormSample::TContent made;
        for (int i = pick(0, 5); i > 0; --i)
            made.Items.push_back({pick(-1, names - 1), pick(1, 4)});
        if (!AInherits)
            for (int n = 0; n < names; ++n)
                made.Resources.push_back(pick(-1, forms - 1));
        return made;
    };
    sample.Page = content(false);
    for (int i = 0; i < forms; ++i)
        sample.Forms.push_back(content(pick(0, 2) == 0));
    return sample;
}

// How page 1 of `APdf` stands against `AOperatorCap` operators, as the drawing program checks it.
report_qpdf::TPageCheck CheckedPage(const QByteArray& APdf, uint64_t AOperatorCap)
{
    const std::unique_ptr<IPdfPageInspector> inspector
        = PdfComponent()->NewPageInspector(APdf.constData(), size_t(APdf.size()));
    report_qpdf::TPageWork work;
    return inspector->Check(1, TPdfDrawLimits().ContentCap, AOperatorCap, work);
}

// True when the page made of `ASample` passes a cap of `ACap` operators.
bool PassesCap(const TFormSample& ASample, uint64_t ACap)
{
    return CheckedPage(ASample.Pdf(), ACap) == report_qpdf::TPageCheck::Fine;
}

// The model runs pages up to this many operators; a page past it must not pass this cap.
constexpr uint64_t kModelCap = 100000;

// Whether the count disagrees with the model for `ASample`.
bool CountDisagrees(const TFormSample& ASample)
{
    bool cut = false;
    const uint64_t expanded = ASample.Expanded(kModelCap, cut);
    if (expanded > kModelCap)
        return PassesCap(ASample, kModelCap);
    const bool below = expanded > 0 && PassesCap(ASample, expanded - 1);
    return below || (!cut && !PassesCap(ASample, expanded));
}

// The smallest sample found by dropping items and repeats one at a time that still disagrees.
TFormSample Shrunk(TFormSample ASample)
{
    for (bool smaller = true; smaller;) {
        smaller = false;
        std::vector<TFormSample::TContent*> contents {&ASample.Page};
        for (TFormSample::TContent& form : ASample.Forms)
            contents.push_back(&form);
        for (TFormSample::TContent* content : contents)
            for (size_t i = 0; i < content->Items.size() && !smaller; ++i) {
                TFormSample::TContent before = *content;
                if (content->Items[i].second > 1)
                    --content->Items[i].second;
                else
                    content->Items.erase(content->Items.begin() + qsizetype(i));
                smaller = CountDisagrees(ASample);
                if (!smaller)
                    *content = before;
            }
    }
    return ASample;
}

// The CI budget finds a cost worked out once per form and kept for the form whatever resources
// its names resolve in (step 2,334), and one kept where a form beneath it was cut short (step 6).
TEST(PdfDrawingBounds, FormsAreCountedAsTheyRunRandomly)
{
    const int steps = qEnvironmentVariableIsSet("TENVORA_PDF_CHECK_STEPS")
        ? qEnvironmentVariableIntValue("TENVORA_PDF_CHECK_STEPS")
        : 3000;
    std::mt19937 random(142);
    int mismatches = 0;
    for (int step = 0; step < steps && mismatches == 0; ++step) {
        const TFormSample sample = RandomFormSample(random);
        if (CountDisagrees(sample)) {
            ++mismatches;
            const TFormSample smallest = Shrunk(sample);
            bool cut = false;
            ADD_FAILURE() << "step " << step << ": the model runs " << smallest.Expanded(kModelCap, cut)
                          << " operators (a form drawn inside itself: " << cut
                          << "), the check does not agree, for\n"
                          << smallest.Describe();
        }
    }
}

// Content of any bytes is read to its end or to the cap: strings that never close, hex strings,
// comments, names with escapes, inline images with or without their end, operators glued to
// delimiters. With nothing to draw in its resources, a page runs no more operators than its
// content has bytes; the CI budget finds an operator counted twice (step 46).
TEST(PdfDrawingBounds, ContentOfAnyBytesIsCountedWithinItsLength)
{
    const int steps = qEnvironmentVariableIsSet("TENVORA_PDF_CHECK_STEPS")
        ? qEnvironmentVariableIntValue("TENVORA_PDF_CHECK_STEPS")
        : 300;
    const std::vector<QByteArray> pieces {"q", "Q", " ", "\n", "(", ")", "\\", "<", ">", "<<", ">>", "[", "]",
        "/N#41", "/", "%", "BI", "ID", "EI", " EI ", "Do", "Tf", "gs", "scn", "1", "-2.5", "re", "f", "Tj",
        "TJ", "'", "\"", "{", "}", "true", "\r", "\0", "\xff"};
    std::mt19937 random(2147483647u);
    for (int step = 0; step < steps; ++step) {
        QByteArray content;
        for (int i = std::uniform_int_distribution<int>(0, 60)(random); i > 0; --i)
            content += pieces[size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(random))];
        const report_qpdf::TPageCheck check
            = CheckedPage(PagePdf(Deflated("<<", content), "<< >>"), quint64(content.size()));
        EXPECT_TRUE(check == report_qpdf::TPageCheck::Fine || check == report_qpdf::TPageCheck::Damaged)
            << "step " << step << ": " << content.toStdString();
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
    // More files than drawing programs run at once, drawn in turns: each program ended to make
    // room starts again when its file is drawn next.
    std::vector<std::shared_ptr<TPdfPageSet>> files;
    for (int i = 0; i < PdfDrawProgramsRunning + 2; ++i)
        files.push_back(std::make_shared<TPdfPageSet>(QString::number(i), pdf, u"普通.pdf"_s));
    const QImage expected = reference.render(0, QSize(200, 283));
    for (int round = 0; round < 2; ++round)
        for (const auto& file : files)
            EXPECT_EQ(file->RenderPage(1, QSize(200, 283), false), expected) << round;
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
        testing::ExitedWithCode(0), "PDF文件“普通\\.pdf”的第1页无法绘制：无法启动PDF绘制程序$");
}

} // namespace
