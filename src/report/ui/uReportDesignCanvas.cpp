// The template designer's design area; see uReportDesignCanvas.h.
#include "uReportDesignCanvas.h"

#include "uReportRender.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The ruler and gap sizes are in pixels and stay the same at any zoom, while values in report
// units are multiplied by the zoom when laid out.
constexpr double RulerPx = 22; // the rulers along the top and left edges
constexpr double GapPx = 16; // grey space around the paper
// A report-unit size, so the strip scales with the zoom. Strips and band gaps also push bands
// down, so a view's place on screen is lower than band heights alone would give.
constexpr double TitleUnits = 18; // the labelled strip above each band
constexpr double BandGapUnits = 6;
constexpr double HandlePx = 6;
constexpr double EdgePx = 4; // how near a band's lower edge a press drags its height

// The orientation decides which side is the width, not the stored order of the two sizes: 210 by
// 297 and 297 by 210 both give 297 mm in landscape and 210 mm otherwise. The result is in report
// units.
double PageWidthUnits(const TReportPage& APage)
{
    const double w = APage.Orientation == roLandscape ? std::max(APage.PaperWidth, APage.PaperHeight)
                                                      : std::min(APage.PaperWidth, APage.PaperHeight);
    return w * ReportUnitsPerMM;
}

// Takes the side that PageWidthUnits leaves, so the two must keep opposite min and max choices.
double PageHeightUnits(const TReportPage& APage)
{
    const double h = APage.Orientation == roLandscape ? std::min(APage.PaperWidth, APage.PaperHeight)
                                                      : std::max(APage.PaperWidth, APage.PaperHeight);
    return h * ReportUnitsPerMM;
}

// The bands of a page in print order (by kind, then as stored).
std::vector<TReportBand*> BandsInOrder(TReportPage* APage)
{
    std::vector<TReportBand*> bands;
    // The page is tested in the loop condition, so a null page gives an empty list. Children that
    // are not bands are skipped.
    for (int i = 0; APage && i < APage->ChildCount(); ++i)
        if (auto* band = dynamic_cast<TReportBand*>(APage->Child(i)))
            bands.push_back(band);
    // The sort relies on the numeric order of the band kinds, and it must be stable so that bands
    // of one kind keep their stored order.
    std::stable_sort(bands.begin(), bands.end(), [](auto* a, auto* b) { return a->Kind < b->Kind; });
    return bands;
}

// A view as the renderer draws it, its template texts shown unevaluated.
TPreparedObject DesignObject(TReportView& AView, const QRectF& ARect)
{
    TPreparedObject object;
    // When the renderer has no object for this view, a memo showing the class name stands in, so
    // the view can still be seen and selected.
    if (!ReportViewObject(AView, object)) {
        object.Kind = pkMemo;
        object.Text = AView.ClassName();
        object.FontName = QStringLiteral("宋体");
    }
    object.Rect = ARect;
    // A memo bound to a field shows the binding instead of its text: data set Orders with field
    // Total reads [Orders."Total"]. Other memos show their raw template text.
    if (auto* memo = dynamic_cast<TReportMemoView*>(&AView))
        object.Text = memo->DataField.isEmpty()
            ? memo->Text
            : QStringLiteral("[%1.\"%2\"]").arg(memo->DataSetName, memo->DataField);
    else if (auto* rich = dynamic_cast<TReportRichView*>(&AView))
        object.RichHtml = rich->RichText;
    return object;
}

} // namespace

QString ReportBandKindCaption(int AKind)
{
    // The list is indexed by the kind's number, so its order must follow the band kind
    // enumeration. A number outside the list gives an empty string.
    static const QStringList captions {QStringLiteral("报表标题"), QStringLiteral("页眉"),
        QStringLiteral("主数据"), QStringLiteral("明细数据"), QStringLiteral("栏脚"), QStringLiteral("页脚")};
    return captions.value(AKind);
}

TReportDesignCanvas::TReportDesignCanvas(QWidget* AParent)
    : QWidget(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves with no button down, which mouseMoveEvent needs to update the cursor
    // shape.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TReportDesignCanvas::SetPage(TReportPage* APage)
{
    // The selection and any running drag refer to objects of the previous page, so both are
    // dropped before the new layout is computed. A null page is accepted and leaves an empty
    // design area.
    FPage = APage;
    FSelection.clear();
    FDrag = dmNone;
    Relayout();
    EmitSelection();
}

void TReportDesignCanvas::SetZoom(double AZoom)
{
    // Keeps the zoom between 25 % and 400 %. The lower bound also keeps it above zero, which
    // matters because pixel distances are divided by it throughout.
    FZoom = std::clamp(AZoom, 0.25, 4.0);
    Relayout();
}

void TReportDesignCanvas::Relayout()
{
    // Objects removed behind the canvas's back leave the selection.
    if (FPage) {
        const auto all = FPage->Report()->AllObjects();
        // The selected pointers are only compared, not followed, so entries whose objects are
        // already freed can be removed here. No selection signal is sent; callers that need one
        // emit it afterwards.
        FSelection.removeIf(
            [&](TReportComponent* o) { return std::find(all.begin(), all.end(), o) == all.end(); });
    }
    // The widget sizes itself to the paper, and the explicit repaint covers changes that leave the
    // size as it was.
    resize(sizeHint());
    updateGeometry();
    update();
}

void TReportDesignCanvas::SetSelection(const QList<TReportComponent*>& ASelection)
{
    // The list is taken as given, and the signal is sent even when it equals the old selection.
    FSelection = ASelection;
    update();
    EmitSelection();
}

void TReportDesignCanvas::SelectAll()
{
    // Collects the children of the bands but not the bands themselves.
    QList<TReportComponent*> all;
    for (const TBandSlot& slot : BandSlots())
        for (int i = 0; i < slot.Band->ChildCount(); ++i)
            all.append(slot.Band->Child(i));
    SetSelection(all);
}

void TReportDesignCanvas::EmitSelection()
{
    emit SelectionChanged();
}

QPointF TReportDesignCanvas::PaperOrigin() const
{
    return {RulerPx + GapPx, RulerPx + GapPx};
}

// Computes the pixel rectangles of the bands from the current page on each call, so nothing needs
// invalidating after an edit. Painting, hit testing and dropping all use it and therefore agree on
// positions.
std::vector<TReportDesignCanvas::TBandSlot> TReportDesignCanvas::BandSlots() const
{
    std::vector<TBandSlot> strips;
    if (!FPage)
        return strips;
    const QPointF origin = PaperOrigin();
    const double left = FPage->LeftMargin * ReportUnitsPerMM;
    // The floor of 10 units keeps the bands visible when the margins take up the whole paper
    // width.
    const double width
        = std::max(10.0, PageWidthUnits(*FPage) - left - FPage->RightMargin * ReportUnitsPerMM);
    // A running position in report units. With a start of 40 and a band height of 50, the strip
    // covers 40 to 58, the area 58 to 108, and the next strip starts at 114.
    double y = FPage->TopMargin * ReportUnitsPerMM;
    for (TReportBand* band : BandsInOrder(FPage)) {
        TBandSlot slot;
        slot.Band = band;
        slot.Title
            = QRectF(origin.x() + left * FZoom, origin.y() + y * FZoom, width * FZoom, TitleUnits * FZoom);
        y += TitleUnits;
        slot.Area
            = QRectF(origin.x() + left * FZoom, origin.y() + y * FZoom, width * FZoom, band->Height * FZoom);
        y += band->Height + BandGapUnits;
        strips.push_back(slot);
    }
    return strips;
}

QRectF TReportDesignCanvas::PaperRect() const
{
    if (!FPage)
        return {};
    double height = PageHeightUnits(*FPage);
    const auto strips = BandSlots();
    // Title strips and gaps need room that the printed page does not have, so the drawn paper
    // grows when the last band plus the bottom margin would pass its end. The pixel distance is
    // divided by the zoom to compare it in units.
    if (!strips.empty())
        height = std::max(height,
            (strips.back().Area.bottom() - PaperOrigin().y()) / FZoom
                + FPage->BottomMargin * ReportUnitsPerMM);
    return QRectF(PaperOrigin(), QSizeF(PageWidthUnits(*FPage) * FZoom, height * FZoom));
}

QSize TReportDesignCanvas::sizeHint() const
{
    const QRectF paper = PaperRect();
    // Leaves the grey gap to the right of and below the paper. Without a page the paper is empty
    // and the 200 by 200 minimum applies.
    return QSize(int(paper.right() + GapPx), int(paper.bottom() + GapPx)).expandedTo(QSize(200, 200));
}

// Converts a view's band-relative units to widget pixels: with the area starting at x 100 and a
// zoom of 2, a Left of 10 gives 120. Null, a band, or a view whose parent is not a band of this
// page gives a null rectangle, which callers use as a test.
QRectF TReportDesignCanvas::ViewRect(const TReportComponent* AView) const
{
    auto* view = dynamic_cast<const TReportView*>(AView);
    if (!view)
        return {};
    for (const TBandSlot& slot : BandSlots())
        if (slot.Band == view->Parent())
            return QRectF(slot.Area.left() + view->Left * FZoom, slot.Area.top() + view->Top * FZoom,
                view->Width * FZoom, view->Height * FZoom);
    return {};
}

TReportBand* TReportDesignCanvas::BandAt(const QPointF& APoint) const
{
    // The title strip counts as part of the band, but the gap between two bands belongs to
    // neither, so a point there gives null.
    for (const TBandSlot& slot : BandSlots())
        if (slot.Area.contains(APoint) || slot.Title.contains(APoint))
            return slot.Band;
    return nullptr;
}

TReportView* TReportDesignCanvas::ViewAt(const QPointF& APoint) const
{
    // The topmost view: the last one drawn.
    const auto strips = BandSlots();
    // Walks bands and children backwards, the reverse of the paint order, so the first hit is the
    // one seen on top.
    for (auto slot = strips.rbegin(); slot != strips.rend(); ++slot)
        for (int i = slot->Band->ChildCount() - 1; i >= 0; --i) {
            // The cast is unchecked and relies on bands holding nothing but views.
            auto* view = static_cast<TReportView*>(slot->Band->Child(i));
            // Two extra pixels on each side make a line of zero height hittable, since an empty
            // rectangle contains no point.
            if (ViewRect(view).adjusted(-2, -2, 2, 2).contains(APoint))
                return view;
        }
    return nullptr;
}

double TReportDesignCanvas::Snap(double AUnits) const
{
    // A grid of zero or less turns snapping off. With a grid of 5 units, 12 becomes 10 and 13
    // becomes 15.
    const double grid = GridMM * ReportUnitsPerMM;
    return grid > 0 ? std::round(AUnits / grid) * grid : AUnits;
}

std::vector<QRectF> TReportDesignCanvas::Handles(const QRectF& ARect) const
{
    std::vector<QRectF> handles;
    const double h = HandlePx;
    // Clockwise from the top left corner: 0 top left, 2 top right, 4 bottom right, 6 bottom left,
    // with the odd numbers on the edge middles. The cursor choice and the resize code in
    // mouseMoveEvent depend on these numbers.
    const QPointF points[] = {ARect.topLeft(), {ARect.center().x(), ARect.top()}, ARect.topRight(),
        {ARect.right(), ARect.center().y()}, ARect.bottomRight(), {ARect.center().x(), ARect.bottom()},
        ARect.bottomLeft(), {ARect.left(), ARect.center().y()}};
    for (const QPointF& p : points)
        handles.emplace_back(p.x() - h / 2, p.y() - h / 2, h, h);
    return handles;
}

int TReportDesignCanvas::HandleAt(const QPointF& APoint) const
{
    // Resizing by handle works on a single view. A selected band has a null rectangle and so gives
    // -1 as well.
    if (FSelection.size() != 1)
        return -1;
    const QRectF rect = ViewRect(FSelection.first());
    if (rect.isNull())
        return -1;
    const auto handles = Handles(rect);
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i].adjusted(-2, -2, 2, 2).contains(APoint))
            return int(i);
    return -1;
}

// Creates a view at a point given in units relative to the band's area. The band must not be null,
// as its report creates the view.
TReportView* TReportDesignCanvas::PlaceView(
    const QString& AClassName, TReportBand* ABand, const QPointF& AUnits)
{
    TReport* report = ABand->Report();
    TReportView* view = report->AddView(ABand, AClassName);
    // Clamped after snapping, so a point near the edge cannot round to a negative position.
    view->Left = std::max(0.0, Snap(AUnits.x()));
    view->Top = std::max(0.0, Snap(AUnits.y()));
    view->Width = NewViewWidth;
    // Lines start flat with zero height; check boxes then replace the default size with a 5 mm
    // square.
    view->Height = dynamic_cast<TReportLineView*>(view) ? 0 : NewViewHeight;
    if (dynamic_cast<TReportCheckBoxView*>(view))
        view->Width = view->Height = 5 * ReportUnitsPerMM;
    if (auto* memo = dynamic_cast<TReportMemoView*>(view)) {
        memo->FontName = NewFontName;
        memo->FontSize = NewFontSize;
    }
    // The band grows to hold the new view but is not made smaller.
    if (view->Top + view->Height > ABand->Height)
        ABand->Height = view->Top + view->Height;
    Relayout();
    // The new view is selected before Changed goes out, so listeners already find it as the
    // selection.
    SetSelection({view});
    emit Changed();
    return view;
}

void TReportDesignCanvas::MoveSelection(double ADx, double ADy)
{
    bool moved = false;
    // Bands in the selection are skipped, and without a view nothing is signalled. Unlike a mouse
    // drag, this neither snaps nor changes a view's band.
    for (TReportComponent* object : FSelection)
        if (auto* view = dynamic_cast<TReportView*>(object)) {
            view->Left += ADx;
            view->Top += ADy;
            moved = true;
        }
    if (moved) {
        Relayout();
        emit Changed();
    }
}

void TReportDesignCanvas::ResizeSelection(double ADw, double ADh)
{
    bool resized = false;
    for (TReportComponent* object : FSelection)
        if (auto* view = dynamic_cast<TReportView*>(object)) {
            // Sizes stop at zero: a width of 3 changed by -5 becomes 0.
            view->Width = std::max(0.0, view->Width + ADw);
            view->Height = std::max(0.0, view->Height + ADh);
            resized = true;
        }
    if (resized) {
        Relayout();
        emit Changed();
    }
}

void TReportDesignCanvas::DeleteSelection()
{
    if (FSelection.isEmpty() || !FPage)
        return;
    // The loop works on a copy and the selection is emptied first, so the canvas holds no pointers
    // to objects while they are being freed. The signals follow once the layout matches what is
    // left.
    const QList<TReportComponent*> doomed = FSelection;
    FSelection.clear();
    for (TReportComponent* object : doomed)
        FPage->Report()->FreeObject(object);
    Relayout();
    EmitSelection();
    emit Changed();
}

// ---- painting

void TReportDesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // While views are moved or resized, the rest of the page is painted once into a pixmap and
    // reused, so each mouse move draws only the dragged views on top.
    if ((FDrag == dmMove || FDrag == dmResize) && !FOrigins.empty() && FPage) {
        const qreal ratio = devicePixelRatioF();
        // The picture is built on the first paint of a drag and again if the widget changes size
        // meanwhile.
        if (FDragCache.isNull() || FDragCache.deviceIndependentSize() != QSizeF(size())) {
            // Allocated in device pixels and tagged with the ratio, so the picture stays sharp on
            // scaled displays.
            FDragCache = QPixmap(size() * ratio);
            FDragCache.setDevicePixelRatio(ratio);
            QPainter cache(&FDragCache);
            PaintPage(cache, vpStill);
        }
        painter.drawPixmap(0, 0, FDragCache);
        // The rulers are already in the picture, so clipping keeps a dragged view from being drawn
        // over them.
        painter.setClipRect(QRectF(RulerPx, RulerPx, width() - RulerPx, height() - RulerPx));
        PaintViews(painter, BandSlots(), vpDragged);
        return;
    }
    // Discarded outside such a drag, so the next one starts from the page as it then is.
    FDragCache = QPixmap();
    PaintPage(painter, vpAll);
}

bool TReportDesignCanvas::IsDragged(const TReportComponent* AObject) const
{
    // The origins stay filled after the button is released, until the next press, so the answer is
    // meaningful only while a drag runs.
    return std::any_of(
        FOrigins.begin(), FOrigins.end(), [AObject](const TOrigin& o) { return o.Object == AObject; });
}

void TReportDesignCanvas::PaintPage(QPainter& painter, TViewPass APass)
{
    // Paints from back to front, and this first fill covers the whole widget as the opaque paint
    // attribute requires.
    painter.fillRect(rect(), QColor(0x9a, 0x9f, 0xa6));
    if (!FPage)
        return;
    const QRectF paper = PaperRect();
    painter.fillRect(paper.translated(3, 3), QColor(0x60, 0x64, 0x6a));
    painter.fillRect(paper, Qt::white);
    // The margins as a dotted frame.
    const QRectF body(paper.left() + FPage->LeftMargin * ReportUnitsPerMM * FZoom,
        paper.top() + FPage->TopMargin * ReportUnitsPerMM * FZoom,
        paper.width() - (FPage->LeftMargin + FPage->RightMargin) * ReportUnitsPerMM * FZoom,
        paper.height() - (FPage->TopMargin + FPage->BottomMargin) * ReportUnitsPerMM * FZoom);
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    painter.drawRect(body);
    const auto strips = BandSlots();
    PaintBands(painter, strips);
    PaintViews(painter, strips, APass);
    // Drawn after the views so that a view reaching past the paper does not cover the rulers.
    PaintRulers(painter, paper);
    if (FDrag == dmRubber) {
        painter.setPen(QPen(QColor(0x33, 0x66, 0xcc), 1, Qt::DashLine));
        painter.setBrush(QColor(0x33, 0x66, 0xcc, 40));
        painter.drawRect(QRectF(FDragStart, FDragNow).normalized());
    }
}

void TReportDesignCanvas::PaintRulers(QPainter& APainter, const QRectF& APaper)
{
    const QColor face(0xf2, 0xf2, 0xee);
    APainter.fillRect(QRectF(0, 0, width(), RulerPx), face);
    APainter.fillRect(QRectF(0, 0, RulerPx, height()), face);
    APainter.setPen(QColor(0x80, 0x80, 0x80));
    APainter.drawLine(QPointF(0, RulerPx - 0.5), QPointF(width(), RulerPx - 0.5));
    APainter.drawLine(QPointF(RulerPx - 0.5, 0), QPointF(RulerPx - 0.5, height()));
    QFont font = APainter.font();
    font.setPixelSize(9);
    APainter.setFont(font);
    const double mm = ReportUnitsPerMM * FZoom;
    // One tick per millimetre, each placed from its index so that rounding does not add up. Index
    // 20 gets a long tick and the label 2, as labels are in centimetres.
    for (int i = 0; APaper.left() + i * mm <= APaper.right(); ++i) {
        const double x = APaper.left() + i * mm;
        const double tick = i % 10 == 0 ? 10 : (i % 5 == 0 ? 6 : 3);
        APainter.drawLine(QPointF(x, RulerPx - tick), QPointF(x, RulerPx - 1));
        if (i % 10 == 0 && i > 0)
            APainter.drawText(QPointF(x + 2, 10), QString::number(i / 10));
    }
    for (int i = 0; APaper.top() + i * mm <= APaper.bottom(); ++i) {
        const double y = APaper.top() + i * mm;
        const double tick = i % 10 == 0 ? 10 : (i % 5 == 0 ? 6 : 3);
        APainter.drawLine(QPointF(RulerPx - tick, y), QPointF(RulerPx - 1, y));
        if (i % 10 == 0 && i > 0)
            APainter.drawText(QPointF(2, y - 2), QString::number(i / 10));
    }
    // Painted last to cover what both rulers drew in their shared corner.
    APainter.fillRect(QRectF(0, 0, RulerPx, RulerPx), face.darker(105));
}

void TReportDesignCanvas::PaintBands(QPainter& APainter, const std::vector<TBandSlot>& ASlots)
{
    // The grid spacing in pixels at the current zoom, used to decide how densely dots are drawn.
    const double grid = GridMM * ReportUnitsPerMM * FZoom;
    QFont font = APainter.font();
    font.setPixelSize(12);
    APainter.setFont(font);
    for (const TBandSlot& slot : ASlots) {
        const bool selected = FSelection.contains(slot.Band);
        QLinearGradient strip(slot.Title.topLeft(), slot.Title.bottomLeft());
        strip.setColorAt(0, selected ? QColor(0xc9, 0xdc, 0xf5) : QColor(0xf4, 0xf1, 0xe2));
        strip.setColorAt(1, selected ? QColor(0x9e, 0xbf, 0xea) : QColor(0xda, 0xd6, 0xb6));
        APainter.fillRect(slot.Title, strip);
        APainter.setPen(QColor(0x70, 0x6c, 0x58));
        APainter.drawRect(slot.Title.adjusted(0, 0, -1, 0));
        QString caption
            = QStringLiteral("%1：%2").arg(ReportBandKindCaption(slot.Band->Kind), slot.Band->Name());
        if (!slot.Band->DataSetName.isEmpty())
            caption += QStringLiteral("  [%1]").arg(slot.Band->DataSetName);
        APainter.setPen(QColor(0x20, 0x20, 0x20));
        APainter.drawText(slot.Title.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        // The snap grid as dots.
        if (grid >= 4) {
            APainter.setPen(QColor(0xc8, 0xc8, 0xc8));
            // Below 8 pixels each second dot is left out, so a spacing of 6 draws dots 12 apart.
            // The test for at least 4 pixels also keeps a zero grid from looping here without
            // advancing.
            const int step = grid < 8 ? 2 : 1;
            for (double y = slot.Area.top(); y < slot.Area.bottom(); y += grid * step)
                for (double x = slot.Area.left(); x < slot.Area.right(); x += grid * step)
                    APainter.drawPoint(QPointF(x, y));
        }
        APainter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
        APainter.drawLine(slot.Area.bottomLeft(), slot.Area.bottomRight());
    }
}

void TReportDesignCanvas::PaintViews(QPainter& APainter, const std::vector<TBandSlot>& ASlots, TViewPass APass)
{
    const auto painted = [this, APass](const TReportComponent* object) {
        // The still pass takes views that are not dragged and the dragged pass those that are, so
        // together they draw each view once.
        return APass == vpAll || (APass == vpDragged) == IsDragged(object);
    };
    // The views go through the page renderer in unit coordinates relative to the paper.
    const QPointF origin = PaperOrigin();
    TPreparedPage page;
    page.WidthMM = PageWidthUnits(*FPage) / ReportUnitsPerMM;
    // Uses the drawn paper height, which may exceed the real page, so that the lower bands still
    // lie within the page handed to the renderer.
    page.HeightMM = PaperRect().height() / FZoom / ReportUnitsPerMM;
    for (const TBandSlot& slot : ASlots)
        for (int i = 0; i < slot.Band->ChildCount(); ++i) {
            auto* view = static_cast<TReportView*>(slot.Band->Child(i));
            if (!painted(view))
                continue;
            const QRectF r = ViewRect(view);
            // Positions are turned back into units because RenderPreparedPage gets the zoom as its
            // scale. They come from the screen rectangle, so they include the title strips above
            // the view.
            page.Objects.push_back(DesignObject(*view,
                QRectF((r.left() - origin.x()) / FZoom, (r.top() - origin.y()) / FZoom, view->Width,
                    view->Height)));
        }
    APainter.save();
    APainter.translate(origin);
    RenderPreparedPage(APainter, page, FZoom);
    APainter.restore();
    // Every view's outline, so empty texts stay visible; handles on the selection.
    for (const TBandSlot& slot : ASlots)
        for (int i = 0; i < slot.Band->ChildCount(); ++i) {
            TReportComponent* view = slot.Band->Child(i);
            if (!painted(view))
                continue;
            APainter.setPen(QPen(QColor(0xa8, 0xa8, 0xa8), 1, Qt::DotLine));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawRect(ViewRect(view));
        }
    if (APass == vpStill)
        return; // the selection is drawn over the picture, with the dragged views
    for (TReportComponent* object : FSelection) {
        const QRectF r = ViewRect(object);
        // Skips selected bands, which have no view rectangle, while a line of zero length still
        // gets its handles.
        if (r.isNull() && !dynamic_cast<TReportLineView*>(object))
            continue;
        APainter.setPen(QPen(QColor(0x1e, 0x5a, 0xc8), 1));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRect(r);
        // Blue handles mark a single view that can be resized; grey ones only show membership in a
        // larger selection.
        APainter.setBrush(FSelection.size() == 1 ? QColor(0x1e, 0x5a, 0xc8) : QColor(0x80, 0x80, 0x80));
        for (const QRectF& handle : Handles(r))
            APainter.drawRect(handle);
    }
}

// ---- mouse and keys

void TReportDesignCanvas::mousePressEvent(QMouseEvent* AEvent)
{
    setFocus();
    if (AEvent->button() != Qt::LeftButton || !FPage)
        return;
    const QPointF p = AEvent->position();
    FDragStart = FDragNow = p;
    FDragChanged = false;
    // Each press starts with no origins and no recorded change, so the release handler cannot act
    // on an earlier drag.
    FOrigins.clear();
    const bool shift = AEvent->modifiers() & Qt::ShiftModifier;
    if (!InsertClass.isEmpty()) {
        for (const TBandSlot& slot : BandSlots())
            if (slot.Area.contains(p)) {
                // Copied because the member is cleared before PlaceView emits its signals, so
                // listeners see the insert mode already ended. A press outside the band areas
                // keeps the mode on.
                const QString className = InsertClass;
                InsertClass.clear();
                PlaceView(className, slot.Band, (p - slot.Area.topLeft()) / FZoom);
                emit InsertDone();
                return;
            }
        return;
    }
    // Tested before the views because the handles lie partly over the selected view. A result of 0
    // or more means exactly one view is selected, which makes the cast below valid.
    if (int handle = HandleAt(p); handle >= 0) {
        FDrag = dmResize;
        FHandle = handle;
        auto* view = static_cast<TReportView*>(FSelection.first());
        FOrigins.push_back({view, QRectF(view->Left, view->Top, view->Width, view->Height)});
        return;
    }
    // The lower edge reacts only where no view lies, so a view placed across it can still be
    // picked up.
    for (const TBandSlot& slot : BandSlots())
        if (std::abs(p.y() - slot.Area.bottom()) <= EdgePx && p.x() >= slot.Area.left()
            && p.x() <= slot.Area.right() && !ViewAt(p)) {
            FDrag = dmBandHeight;
            FDragBand = slot.Band;
            FDragBandHeight = slot.Band->Height;
            return;
        }
    if (TReportView* view = ViewAt(p)) {
        if (shift) {
            if (FSelection.contains(view))
                FSelection.removeAll(view);
            else
                FSelection.append(view);
            // Bands drop out as soon as views are added or removed with Shift, leaving a selection
            // of views alone.
            FSelection.removeIf([](TReportComponent* o) { return dynamic_cast<TReportView*>(o) == nullptr; });
        } else if (!FSelection.contains(view)) {
            // Pressing a view that is already selected keeps the whole selection, so several views
            // can be dragged together.
            FSelection = {view};
        }
        EmitSelection();
        update();
        FDrag = dmMove;
        // Origins are stored in selection order, and the first one leads the snapping during the
        // move. The list can be empty when Shift has just removed the last view.
        for (TReportComponent* object : FSelection)
            if (auto* v = dynamic_cast<TReportView*>(object))
                FOrigins.push_back({v, QRectF(v->Left, v->Top, v->Width, v->Height)});
        return;
    }
    for (const TBandSlot& slot : BandSlots())
        if (slot.Title.contains(p)) {
            SetSelection({slot.Band});
            return;
        }
    // Started on empty ground. With Shift the present selection stays, and the rectangle adds to
    // it.
    FDrag = dmRubber;
    if (!shift)
        SetSelection({});
}

void TReportDesignCanvas::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPointF p = AEvent->position();
    if (FDrag == dmNone) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (!InsertClass.isEmpty())
            shape = Qt::CrossCursor;
        else if (int handle = HandleAt(p); handle >= 0)
            shape = (handle % 4 == 0) ? Qt::SizeFDiagCursor
                : (handle % 4 == 2)   ? Qt::SizeBDiagCursor
                : (handle % 4 == 1)   ? Qt::SizeVerCursor
                                      : Qt::SizeHorCursor;
        else if (ViewAt(p))
            shape = Qt::SizeAllCursor;
        else
            for (const TBandSlot& slot : BandSlots())
                if (std::abs(p.y() - slot.Area.bottom()) <= EdgePx && slot.Area.left() <= p.x()
                    && p.x() <= slot.Area.right())
                    shape = Qt::SplitVCursor;
        setCursor(shape);
        return;
    }
    FDragNow = p;
    // Measured from the press rather than the last move, and applied to the saved origins, so
    // snapping errors do not accumulate.
    const QPointF delta = (p - FDragStart) / FZoom;
    switch (FDrag) {
    case dmMove:
        if (!FOrigins.empty()) {
            // The first view snaps to the grid; the others keep their distance to it.
            const QRectF first = FOrigins.front().Rect;
            // With a grid of 5, a first view at 12 dragged by 4 snaps from 16 to 15, so the shift
            // is 3 and another view at 20 goes to 23.
            const double dx = Snap(first.left() + delta.x()) - first.left();
            const double dy = Snap(first.top() + delta.y()) - first.top();
            for (const TOrigin& origin : FOrigins) {
                origin.Object->Left = origin.Rect.left() + dx;
                origin.Object->Top = origin.Rect.top() + dy;
            }
            FDragChanged = FDragChanged || dx != 0 || dy != 0;
        }
        break;
    case dmResize: {
        const QRectF r = FOrigins.front().Rect;
        double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
        // Each moved edge stops at the opposite one instead of flipping the view: with edges at 10
        // and 30 and a grid of 5, dragging the left one by 27 snaps to 35 and is held at 30, for a
        // width of 0.
        if (FHandle == 0 || FHandle == 6 || FHandle == 7)
            left = std::min(Snap(r.left() + delta.x()), right);
        if (FHandle >= 2 && FHandle <= 4)
            right = std::max(Snap(r.right() + delta.x()), left);
        if (FHandle <= 2)
            top = std::min(Snap(r.top() + delta.y()), bottom);
        if (FHandle >= 4 && FHandle <= 6)
            bottom = std::max(Snap(r.bottom() + delta.y()), top);
        TReportRectComponent* view = FOrigins.front().Object;
        view->Left = left;
        view->Top = top;
        view->Width = right - left;
        view->Height = bottom - top;
        FDragChanged = true;
        break;
    }
    case dmBandHeight:
        FDragBand->Height = std::max(0.0, Snap(FDragBandHeight + delta.y()));
        // Compared with the starting height, so dragging the edge back to where it was counts as
        // no change.
        FDragChanged = FDragBand->Height != FDragBandHeight;
        // Needed during the drag because the bands below shift and the paper may grow; moved or
        // resized views wait for the release.
        Relayout();
        break;
    default:
        break;
    }
    update();
}

void TReportDesignCanvas::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    const TDragMode mode = FDrag;
    // Reset before any signal or repaint, so that painting takes the normal path with the full
    // page.
    FDrag = dmNone;
    FDragCache = QPixmap();
    if (mode == dmRubber) {
        const QRectF area = QRectF(FDragStart, FDragNow).normalized();
        // Empty at this point unless Shift was held at the press, so the rectangle either replaces
        // or extends the selection.
        QList<TReportComponent*> chosen = FSelection;
        chosen.removeIf([](TReportComponent* o) { return dynamic_cast<TReportView*>(o) == nullptr; });
        for (const TBandSlot& slot : BandSlots())
            for (int i = 0; i < slot.Band->ChildCount(); ++i)
                if (area.intersects(ViewRect(slot.Band->Child(i))) && !chosen.contains(slot.Band->Child(i)))
                    chosen.append(slot.Band->Child(i));
        SetSelection(chosen);
        return;
    }
    // Parents are settled before the layout and the Changed signal, so listeners see each view in
    // its final band.
    if (mode == dmMove && FDragChanged)
        FinishMove();
    if (FDragChanged) {
        Relayout();
        emit Changed();
    }
    update();
}

void TReportDesignCanvas::FinishMove()
{
    // A view dropped with its centre over another band moves to that band.
    for (const TOrigin& origin : FOrigins) {
        auto* view = static_cast<TReportView*>(origin.Object);
        const QRectF r = ViewRect(view);
        TReportBand* target = nullptr;
        for (const TBandSlot& slot : BandSlots())
            if (slot.Area.contains(r.center()))
                target = slot.Band;
        // A view whose centre lies over a title strip, a gap or the grey space stays in its old
        // band.
        if (!target || target == view->Parent())
            continue;
        QRectF oldArea, newArea;
        for (const TBandSlot& slot : BandSlots()) {
            if (slot.Band == view->Parent())
                oldArea = slot.Area;
            if (slot.Band == target)
                newArea = slot.Area;
        }
        // Rebases the position so that the view stays put on screen: from an area top of 100 to
        // one of 300 at zoom 2, a Top of 250 becomes 150, and both give pixel 600.
        view->Top += (oldArea.top() - newArea.top()) / FZoom;
        view->Left += (oldArea.left() - newArea.left()) / FZoom;
        FPage->Report()->MoveObject(view, target);
    }
}

void TReportDesignCanvas::keyPressEvent(QKeyEvent* AEvent)
{
    double dx = 0, dy = 0;
    switch (AEvent->key()) {
    // Arrow keys set a direction of one report unit, which the modifiers below scale or turn into
    // a size change.
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    case Qt::Key_Delete:
        DeleteSelection();
        return;
    case Qt::Key_Escape:
        // Escape first leaves the insert mode and clears the selection only when no insert is
        // pending.
        if (!InsertClass.isEmpty()) {
            InsertClass.clear();
            emit InsertDone();
        } else {
            SetSelection({});
        }
        return;
    default:
        QWidget::keyPressEvent(AEvent);
        return;
    }
    // Ctrl steps by the grid; Shift resizes instead of moving.
    if (AEvent->modifiers() & Qt::ControlModifier) {
        dx *= GridMM * ReportUnitsPerMM;
        dy *= GridMM * ReportUnitsPerMM;
    }
    // Shift with Right widens the views by one step and Shift with Up makes them lower; adding
    // Ctrl makes that step one grid cell.
    if (AEvent->modifiers() & Qt::ShiftModifier)
        ResizeSelection(dx, dy);
    else
        MoveSelection(dx, dy);
}
