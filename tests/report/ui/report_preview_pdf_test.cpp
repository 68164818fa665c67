// The preview control draws the pages of other PDFs apart from the window: while a page is drawn
// it shows "正在绘制…" and the window goes on handling events, a page that is only slow shows once
// drawn, a hostile one ends as a placeholder that says why, and a drawing the user scrolled away
// from is stopped.
#include "../hostile_pdf_helpers.h"
#include "uPageSet.h"
#include "uPdfPageView.h"
#include "uReportPreview.h"
#include "uWidgetTest.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace reporttest;

namespace {

// Pixels of the page's blue, of a placeholder's red text and of the grey "being drawn" text in
// the part of the viewport showing page `AIndex`.
struct TShown {
    int Blue = 0, Red = 0, Grey = 0;
};

TShown Shown(TReportPreviewControl& AControl, int AIndex)
{
    const QImage image = AControl.Workspace()->viewport()->grab().toImage();
    const QRect page = AControl.PageRect(AIndex).translated(
        -AControl.Workspace()->horizontalScrollBar()->value(), -AControl.WorkspaceTop());
    TShown shown;
    const QRect seen = page.intersected(image.rect());
    for (int y = seen.top(); y <= seen.bottom(); ++y)
        for (int x = seen.left(); x <= seen.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            shown.Blue += c.blue() > 180 && c.red() < 90 && c.green() < 90;
            shown.Red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            shown.Grey
                += c.red() < 140 && std::abs(c.red() - c.blue()) < 8 && std::abs(c.red() - c.green()) < 8;
        }
    return shown;
}

// The longest the event loop went without running a timer of 10 ms, while `AWaiting` holds, and
// for at most `ATimeoutMs`; how long it waited goes to `AWaitedMs`.
qint64 LongestPause(const std::function<bool()>& AWaiting, int ATimeoutMs, qint64& AWaitedMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticks.start(10);
    while (AWaiting() && clock.elapsed() < ATimeoutMs)
        QTest::qWait(5);
    AWaitedMs = clock.elapsed();
    return std::max(longest, clock.elapsed() - last);
}

struct TPdfPreview {
    std::shared_ptr<TPdfPageSet> Set;
    TPreparedReport Pages;
    TReportPreviewControl Control;

    TPdfPreview(const QByteArray& APdf, const TPdfDrawLimits& ALimits)
        : Set(std::make_shared<TPdfPageSet>(u"k"_s, APdf, u"附图.pdf"_s))
        , Pages(EmbeddingDocument(Set))
    {
        Set->SetDrawLimits(ALimits);
        Control.resize(900, 640);
        Control.SetPages(&Pages);
        Control.show();
        Control.SetZoom(1);
    }
};

} // namespace

// A page the PDF library takes seconds to draw, then one that never ends within a limit of two
// seconds: each shows as being drawn, the window answers its events all the while (a timer of 10
// ms is never held for more than a moment of a busy machine), and the page shows once drawn, or as a
// placeholder that says why.
TEST(ReportPreviewPdf, TheWindowAnswersWhileAPageIsDrawnAndShowsItOnceDrawn)
{
    struct TCase {
        const char* Name;
        int Fills; // of curves across the page
        int TimeMs; // the drawing's limit
        bool Drawn;
    };
    for (const TCase& c : {TCase {"slow", 400, 60000, true}, TCase {"hostile", 20000, 2000, false}}) {
        SCOPED_TRACE(c.Name);
        TPdfDrawLimits limits;
        limits.TimeMs = c.TimeMs;
        TPdfPreview preview(PagePdf(Deflated("<<", CurveFillsContent(c.Fills)), "<< >>"), limits);
        const TShown first = Shown(preview.Control, 0);
        ASSERT_TRUE(preview.Set->PageDrawing(1)) << "the drawing is under way";
        EXPECT_GT(first.Grey, 20) << PageBeingDrawnText.toStdString();
        EXPECT_EQ(first.Blue, 0);
        testsupport::SaveScreenshot(
            preview.Control, u"preview/pdf_being_drawn_"_s + QString::fromLatin1(c.Name));
        // The window's own first paints done, the drawing goes on apart.
        QTest::qWait(100);
        qint64 waited = 0;
        const qint64 pause = LongestPause([&] { return preview.Set->PageDrawing(1); }, 60000, waited);
        ASSERT_FALSE(preview.Set->PageDrawing(1)) << "drawn within a minute";
        if (waited < 300)
            GTEST_SKIP() << "the page was drawn in " << waited << " ms: no slow drawing was staged";
        // A window that waited for the drawing pauses as long as it takes; one that answers
        // pauses only as a busy machine holds it from running (a tenth of a second or two).
        EXPECT_LT(pause, std::max<qint64>(250, waited / 4)) << "the drawing took " << waited << " ms";
        QTest::qWait(50);
        const TShown last = Shown(preview.Control, 0);
        testsupport::SaveScreenshot(preview.Control, u"preview/pdf_drawn_"_s + QString::fromLatin1(c.Name));
        if (c.Drawn) {
            EXPECT_EQ(preview.Set->PageFault(1), QString());
            EXPECT_GT(last.Blue, 100000) << "the page";
        } else {
            EXPECT_EQ(PageFaultText(*preview.Set, 1), u"PDF文件“附图.pdf”的第1页绘制超过2秒的限制"_s);
            EXPECT_GT(last.Red, 20) << "the reason";
            EXPECT_EQ(last.Blue, 0);
        }
    }
}

// Page 1 never ends drawing within the default 90 seconds; the user scrolls on to page 2 of the same
// PDF, which is drawn by the same program after it: page 1's drawing is stopped, and page 2 shows
// within seconds, not after page 1's limit.
TEST(ReportPreviewPdf, ADrawingScrolledAwayFromIsStopped)
{
    const QByteArray ordinary = "0 0 1 rg 50 50 300 400 re f\n";
    TPdfPreview preview(PagesPdf({DeflatedStreamObject("<<", qCompress(CurveFillsContent(20000), 9).mid(4)),
                            DeflatedStreamObject("<<", qCompress(ordinary, 9).mid(4))}),
        TPdfDrawLimits {});
    Shown(preview.Control, 0);
    ASSERT_TRUE(preview.Set->PageDrawing(1));
    QTest::qWait(300);
    preview.Control.SetPageNo(2);
    qint64 waited = 0;
    LongestPause([&] { return Shown(preview.Control, 1).Blue < 10000; }, 30000, waited);
    EXPECT_LT(waited, 30000) << "page 2 waited behind page 1";
    EXPECT_GT(Shown(preview.Control, 1).Blue, 10000);
    EXPECT_FALSE(preview.Set->PageDrawing(1));
    testsupport::SaveScreenshot(preview.Control, u"preview/pdf_scrolled_on"_s);
}
