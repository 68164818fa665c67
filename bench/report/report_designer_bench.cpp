// Speed of the template designer: opening a 300-page template (window, tabs, first page laid out
// and painted), and one frame of dragging a view on a page of 500 views.
#include "../grid/bench_grid_app.h"
#include "uFrmReportDesigner.h"
#include "uReportDesignCanvas.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// `pages` pages, each a header and a data band holding `views` memos in a grid.
void BuildTemplate(TReport& report, int pages, int views)
{
    // Each page gets 3 + `views` objects, so 300 pages of 20 views make 6,900.
    for (int p = 0; p < pages; ++p) {
        TReportPage* page = report.AddPage();
        TReportBand* header = report.AddBand(page, bkPageHeader);
        header->Height = 40;
        auto* title = static_cast<TReportMemoView*>(report.AddView(header, QStringLiteral("Memo")));
        title->Text = QStringLiteral("第%1页 [XMMC]").arg(p + 1);
        title->Width = 700;
        title->Height = 30;
        TReportBand* body = report.AddBand(page, bkMasterData);
        body->Height = 1000;
        for (int i = 0; i < views; ++i) {
            auto* memo = static_cast<TReportMemoView*>(report.AddView(body, QStringLiteral("Memo")));
            memo->Text = QStringLiteral("项目%1 [T.\"金额\"]").arg(i);
            // Ten columns, 70 apart, in rows 20 apart: memo 37 lands at Left 210, Top 60. With 500
            // views the last row starts at 980 and ends at 998, just inside the band's height of
            // 1000.
            memo->Left = (i % 10) * 70;
            memo->Top = (i / 10) * 20;
            memo->Width = 68;
            memo->Height = 18;
        }
    }
}

void PaintInto(QWidget& widget, QImage& image)
{
    QPainter painter(&image);
    // render() paints at once, without the widget being shown.
    widget.render(&painter);
}

void BM_OpenDesignerOn300Pages(benchmark::State& state)
{
    // Qt needs the application object before any widget is created.
    BenchGridApp();
    TReport report;
    BuildTemplate(report, 300, 20);
    QImage image(1280, 820, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The form is built, painted and destroyed in each iteration, while all iterations share
        // one report.
        TFrmReportDesigner form(report, TReportDesignerSettings {});
        form.resize(1280, 820);
        PaintInto(form, image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_OpenDesignerOn300Pages)->Unit(benchmark::kMillisecond);

void BM_DragFrameOn500Views(benchmark::State& state)
{
    BenchGridApp();
    TReport report;
    BuildTemplate(report, 1, 500);
    TReportDesignCanvas canvas;
    canvas.SetPage(report.Page(0));
    // The canvas is sized after it has its page, and the image then copies that size, so a frame
    // covers the whole canvas.
    canvas.resize(canvas.sizeHint());
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    // With children in the order they were added, this is memo 250 of the body band, at Left 0,
    // Top 500.
    TReportComponent* view = report.Page(0)->Child(1)->Child(250);
    const QPointF start = canvas.ViewRect(view).center();
    // No release is ever sent, so the button stays down through all the moves.
    QMouseEvent press(QEvent::MouseButtonPress, start, start, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas, &press);
    int step = 0;
    for (auto _ : state) {
        // The offset runs from 0 to 39 and then jumps back to 0, so the view stays near its start
        // however many iterations run.
        const QPointF at = start + QPointF(step % 40, 0);
        ++step;
        // A move has no button of its own; the held one is given in the buttons argument.
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&canvas, &move);
        PaintInto(canvas, image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DragFrameOn500Views)->Unit(benchmark::kMillisecond);

} // namespace
