// The preview control: lays prepared pages out one under another on a grey workspace, renders
// only the visible ones (a few kept cached) without waiting for the pages of other PDFs they
// show, which are drawn apart and shown once drawn, follows the outline panel and reports the
// object under the mouse.
#include "uReportPreview.h"

#include "uPageSet.h"
#include "uReportPdf.h"
#include "uReportRender.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// Item data of the outline tree: the page counted from 0 and the height on that page in report
// units. SetOutline writes both, OutlineActivated reads them.
constexpr int OutlinePageRole = Qt::UserRole;
constexpr int OutlineTopRole = Qt::UserRole + 1;
const QColor WorkspaceColor(0x80, 0x80, 0x80);

// A page side as laid out, in units: a side that is no number, negative or beyond what paper
// can be is shown as nothing rather than overflowing the layout.
double SideUnits(double AMM)
{
    // isfinite comes first so that NaN and infinity end as 0. The cap is applied in millimetres,
    // before the conversion to units.
    return std::isfinite(AMM) && AMM > 0 ? std::min(AMM, PdfMaxPaperMM) * ReportUnitsPerMM : 0;
}

// Pages larger than this on screen are drawn straight into the exposed part, never cached.
constexpr qint64 MaxCachedPixels = 4096LL * 4096;

} // namespace

// The scrolled area; events go back to the control.
class TReportPreviewWorkspace : public QAbstractScrollArea {
public:
    // Keeps a reference to its control and no state about pages of its own: painting, layout and
    // hit tests are passed on, with viewport coordinates.
    explicit TReportPreviewWorkspace(TReportPreviewControl& AControl)
        : FControl(AControl)
    {
        // PaintWorkspace fills the whole exposed area itself, so a background painted by Qt first
        // would just add flicker.
        viewport()->setAutoFillBackground(false);
        // Without tracking, move events come just while a button is held, and the hovered object
        // would go stale.
        viewport()->setMouseTracking(true);
        // A bar that comes and goes would change the width page-width zoom fills.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalScrollBar()->setSingleStep(40);
        horizontalScrollBar()->setSingleStep(40);
    }

protected:
    void paintEvent(QPaintEvent* AEvent) override
    {
        // In a scroll area the paint event is meant for the viewport, so the painter has to be
        // opened on it and not on this widget.
        QPainter painter(viewport());
        FControl.PaintWorkspace(painter, AEvent->rect());
    }
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QAbstractScrollArea::resizeEvent(AEvent);
        // The viewport's width decides the page-width zoom and its height the scroll range, so
        // both are worked out again after Qt has resized the viewport.
        FControl.Layout();
    }
    // Called by Qt when a scroll bar's value changes, by the user or by code. The viewport is
    // repainted as a whole instead of having its pixels moved; cached page images keep that cheap.
    void scrollContentsBy(int, int) override
    {
        viewport()->update();
        FControl.ScrollChanged();
    }
    // One line per notch, whatever the platform's setting.
    void wheelEvent(QWheelEvent* AEvent) override
    {
        // Fine wheels and touchpads send parts of a notch of 120, which are collected until a
        // whole one is reached. Three events of 50 give 0, 0 and then 150 / 120 = 1 notch with 30
        // left over. Division rounds toward zero, so scrolling down works the same way with
        // negative numbers.
        FWheelRest += AEvent->angleDelta().y();
        const int notches = FWheelRest / QWheelEvent::DefaultDeltasPerStep;
        FWheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
        QScrollBar* bar = verticalScrollBar();
        // A positive angle means the wheel was turned away from the user, which moves the view up,
        // hence the minus; one notch is a single step of 40 pixels.
        bar->setValue(bar->value() - notches * bar->singleStep());
        AEvent->accept();
    }
    void mouseMoveEvent(QMouseEvent* AEvent) override
    {
        // The result is stored even where no object lies, so leaving an object clears the hover as
        // well.
        FControl.FHover = FControl.ObjectAt(AEvent->position().toPoint());
        QAbstractScrollArea::mouseMoveEvent(AEvent);
    }
    void leaveEvent(QEvent* AEvent) override
    {
        FControl.FHover = {};
        QAbstractScrollArea::leaveEvent(AEvent);
    }
    void mousePressEvent(QMouseEvent* AEvent) override
    {
        const TPreviewObjectRef ref = FControl.ObjectAt(AEvent->position().toPoint());
        // The right button is reported through contextMenuEvent instead, so one press doesn't give
        // two signals.
        if (AEvent->button() != Qt::RightButton)
            emit FControl.ObjectClicked(ref, AEvent->button());
    }
    // Qt delivers the first press of a double click as an ordinary press, so ObjectClicked has
    // gone out before this signal.
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override
    {
        emit FControl.ObjectDoubleClicked(FControl.ObjectAt(AEvent->position().toPoint()));
    }
    void contextMenuEvent(QContextMenuEvent* AEvent) override
    {
        // The viewport position finds the object; the global one goes along so that the receiver
        // can place a menu on the screen.
        emit FControl.ObjectContextMenu(FControl.ObjectAt(AEvent->pos()), AEvent->globalPos());
    }

private:
    TReportPreviewControl& FControl;
    int FWheelRest = 0;
};

TReportPreviewControl::TReportPreviewControl(QWidget* AParent)
    : QWidget(AParent)
    , FWorkspace(new TReportPreviewWorkspace(*this))
    , FOutlinePanel(new QTreeWidget)
{
    // Needed for the type to travel in queued connections and in QVariant.
    qRegisterMetaType<TPreviewObjectRef>();
    // The limit is counted in megapixels, not in pages, which is why PageImage states a cost for
    // each image it inserts.
    FCache.setMaxCost(CacheMegapixels);
    FOutlinePanel->setFixedWidth(OutlineWidth);
    FOutlinePanel->setHeaderHidden(true);
    FOutlinePanel->setColumnCount(1);
    // Clicks and keyboard activation both jump. Where a platform reports a click as both signals,
    // the second jump leads to the same place.
    connect(FOutlinePanel, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem* item) { OutlineActivated(item); });
    connect(FOutlinePanel, &QTreeWidget::itemActivated, this,
        [this](QTreeWidgetItem* item) { OutlineActivated(item); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the widgets to the layout gives them this control as parent, and with it their owner.
    layout->addWidget(FOutlinePanel);
    layout->addWidget(FWorkspace, 1);
}

TReportPreviewControl::~TReportPreviewControl() = default;

QAbstractScrollArea* TReportPreviewControl::Workspace() const
{
    return FWorkspace;
}

int TReportPreviewControl::PageCount() const
{
    return FPages ? int(FPages->Pages.size()) : 0;
}

// Shows another prepared report, or none for null. The report is referred to by pointer and not
// copied, so it has to stay alive as long as it is shown.
void TReportPreviewControl::SetPages(const TPreparedReport* APages)
{
    FPages = APages;
    // Hover, cached images and waiting drawings are all keyed by page index and would be taken for
    // pages of the new report. They go before Layout, which can already cause scrolling and so use
    // them.
    FHover = {};
    FCache.clear();
    FDrawings.clear();
    FRenderCount = 0;
    // No page has the number 0, so the ScrollChanged below reports page 1 even if the previous
    // report stood on page 1 too.
    FLastPageNo = 0;
    Layout();
    FWorkspace->verticalScrollBar()->setValue(0);
    ScrollChanged();
}

// Fills the outline panel from a tree of nodes. Text, page and position are copied into the items,
// so the panel doesn't refer to the outline afterwards. The root is not shown itself; its children
// become the top level.
void TReportPreviewControl::SetOutline(const TReportOutline* AOutline)
{
    FOutlinePanel->clear();
    if (!AOutline)
        return;
    // A node waits here together with the item its children belong under, null for the root. The
    // explicit stack spares a recursion as deep as the outline.
    std::vector<std::pair<const TReportOutlineNode*, QTreeWidgetItem*>> stack {{AOutline->Root(), nullptr}};
    while (!stack.empty()) {
        // Taken by value, because the entry is removed on the next line and push_back may move the
        // rest.
        auto [node, parentItem] = stack.back();
        stack.pop_back();
        // The children are walked from last to first and each is inserted at position 0, which
        // restores their order: from A, B, C, first C goes in, then B before it, then A.
        for (int i = node->ChildCount(); i-- > 0;) {
            const TReportOutlineNode* child = node->Child(i);
            auto* item = new QTreeWidgetItem({child->Text});
            item->setData(0, OutlinePageRole, child->Page);
            item->setData(0, OutlineTopRole, child->Top);
            item->setToolTip(0, child->Text);
            if (parentItem)
                parentItem->insertChild(0, item);
            else
                FOutlinePanel->insertTopLevelItem(0, item);
            stack.push_back({child, item});
        }
    }
    FOutlinePanel->expandAll();
}

void TReportPreviewControl::OutlineActivated(QTreeWidgetItem* AItem)
{
    // Items count pages from 0, SetPosition from 1.
    if (AItem)
        SetPosition(AItem->data(0, OutlinePageRole).toInt() + 1, AItem->data(0, OutlineTopRole).toDouble());
}

double TReportPreviewControl::Scale() const
{
    return FZoom;
}

// Sets a fixed zoom and leaves the page-width mode. The page in view is kept, shown from its top;
// the exact scroll position within it is not.
void TReportPreviewControl::SetZoom(double AZoom)
{
    if (!std::isfinite(AZoom))
        return;
    FZoomMode = zmFixed;
    FWorkspace->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Read while the page tops still belong to the old zoom; after Layout the same scroll position
    // may lie on another page.
    const int page = PageNo();
    // Zoom stays between 10 % and 1000 %: 0.05 becomes 0.1.
    FZoom = std::clamp(AZoom, 0.1, 10.0);
    // The images were drawn for the old scale.
    FCache.clear();
    Layout();
    SetPageNo(page);
}

// Leaving the page-width mode keeps the zoom it arrived at. The cache isn't cleared here; Layout
// does that if the zoom really changes.
void TReportPreviewControl::SetZoomMode(TZoomMode AMode)
{
    const int page = PageNo();
    FZoomMode = AMode;
    // In page-width mode the widest page is fitted to the viewport, so a horizontal bar has
    // nothing to do and would take away height.
    FWorkspace->setHorizontalScrollBarPolicy(
        AMode == zmPageWidth ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Layout();
    SetPageNo(page);
}

// Works out the zoom in page-width mode, then the top of each page and the content's width, and
// finally the scroll ranges. It has to run after any change of the pages, the zoom or the
// viewport's size, because PageRect, PageNo and SetPosition read its results.
void TReportPreviewControl::Layout()
{
    const int count = PageCount();
    if (FZoomMode == zmPageWidth && count > 0) {
        double widest = 0;
        for (const TPreparedPage& page : FPages->Pages)
            widest = std::max(widest, SideUnits(page.WidthMM));
        const int room = FWorkspace->viewport()->width() - 2 * PageGap;
        // A widest page of 600 units in a room of 900 pixels gives 1.5; a room of 30 gives 0.05,
        // raised to 0.1. The lower bound of 1.0 for the width keeps the division defined when no
        // page has a usable width, and a negative room in a tiny window also ends at 0.1.
        const double zoom = std::clamp(room / std::max(1.0, widest), 0.1, 10.0);
        // If the window just changes its height, the zoom comes out the same and the images stay
        // usable.
        if (zoom != FZoom) {
            FZoom = zoom;
            FCache.clear();
        }
    }
    // Each page's slot is the gap above it and the page; the last slot also has a gap below.
    FPageTops.assign(size_t(count) + 1, 0);
    FContentWidth = 0;
    int y = 0;
    for (int i = 0; i < count; ++i) {
        const TPreparedPage& page = FPages->Pages[size_t(i)];
        FPageTops[size_t(i)] = y;
        // Rounded page by page exactly as in PageRect, so a page's lower edge meets the start of
        // the next slot without drifting apart over many pages.
        y += PageGap + int(std::lround(SideUnits(page.HeightMM) * Scale()));
        FContentWidth
            = std::max(FContentWidth, int(std::lround(SideUnits(page.WidthMM) * Scale())) + 2 * PageGap);
    }
    // One entry more than there are pages, holding the total height. With pages of 100 and 200
    // pixels and a gap g, the entries are 0, g + 100 and 3g + 300.
    FPageTops[size_t(count)] = y + PageGap;
    // Comes after the page tops are complete: a smaller range can push the scroll value down, and
    // that calls ScrollChanged, which reads them.
    UpdateScrollRange();
    FWorkspace->viewport()->update();
}

void TReportPreviewControl::UpdateScrollRange()
{
    const QSize view = FWorkspace->viewport()->size();
    QScrollBar* vertical = FWorkspace->verticalScrollBar();
    vertical->setPageStep(view.height());
    // The largest value puts the content's end at the viewport's lower edge; content that fits
    // leaves a range of 0.
    vertical->setRange(0, std::max(0, WorkspaceHeight() - view.height()));
    QScrollBar* horizontal = FWorkspace->horizontalScrollBar();
    horizontal->setPageStep(view.width());
    horizontal->setRange(0, std::max(0, FContentWidth - view.width()));
}

int TReportPreviewControl::WorkspaceHeight() const
{
    // Before the first Layout there are no entries at all.
    return FPageTops.empty() ? 0 : FPageTops.back();
}

int TReportPreviewControl::WorkspaceTop() const
{
    return FWorkspace->verticalScrollBar()->value();
}

void TReportPreviewControl::SetWorkspaceTop(int ATop)
{
    FWorkspace->verticalScrollBar()->setValue(ATop);
}

// The page's rectangle in workspace pixels, that is, before scrolling is subtracted; an index out
// of range gives an empty one. It is computed on each call because its left edge depends on the
// current viewport width.
QRect TReportPreviewControl::PageRect(int AIndex) const
{
    if (AIndex < 0 || AIndex >= PageCount())
        return {};
    const TPreparedPage& page = FPages->Pages[size_t(AIndex)];
    const int width = int(std::lround(SideUnits(page.WidthMM) * Scale()));
    const int height = int(std::lround(SideUnits(page.HeightMM) * Scale()));
    // Centres the page in the viewport or in the content, whichever is wider. A page of 400 pixels
    // in a viewport of 1000, with nothing wider beside it, starts at 300. The gap is the least
    // margin.
    const int left
        = std::max(PageGap, (std::max(FContentWidth, FWorkspace->viewport()->width()) - width) / 2);
    return QRect(left, FPageTops[size_t(AIndex)] + PageGap, width, height);
}

// The current page counted from 1, or 0 without pages.
int TReportPreviewControl::PageNo() const
{
    const int count = PageCount();
    if (count == 0)
        return 0;
    const int top = WorkspaceTop();
    // The page whose slot (the gap above it and the page) holds the top of the viewport.
    const auto after = std::upper_bound(FPageTops.begin(), FPageTops.end() - 1, top);
    const int index = int(after - FPageTops.begin()) - 1;
    return std::clamp(index, 0, count - 1) + 1;
}

void TReportPreviewControl::SetPageNo(int APageNo)
{
    SetPosition(APageNo, 0);
}

// Scrolls to a height on a page, given in report units from the page's upper edge. Page numbers
// outside the report go to the first or last page, and an unusable height counts as 0.
void TReportPreviewControl::SetPosition(int APageNo, double ATop)
{
    const int count = PageCount();
    if (count == 0)
        return;
    const int index = std::clamp(APageNo, 1, count) - 1;
    const double top = std::isfinite(ATop) ? std::max(0.0, ATop) : 0.0;
    // Measured from the start of the slot and not of the page, so the point shows up one gap below
    // the viewport's edge. Near the end the scroll bar limits the value.
    SetWorkspaceTop(FPageTops[size_t(index)] + int(std::lround(top * Scale())));
    // The bar sends nothing if its value stays the same, so the page is checked here in any case.
    ScrollChanged();
}

// Runs after each scroll and is also called directly, so it must bear being called twice: the
// signal goes out just when the page number differs from the last one reported.
void TReportPreviewControl::ScrollChanged()
{
    DropHiddenDrawings();
    const int page = PageNo();
    if (page != FLastPageNo) {
        // Stored before the signal, so a receiver that scrolls in turn doesn't get the same page
        // reported again.
        FLastPageNo = page;
        emit PageChanged(page);
    }
}

// For a report whose content or page sizes changed in place: everything is drawn and laid out
// again, while the scroll position is kept as far as the new height allows.
void TReportPreviewControl::Refresh()
{
    const int top = WorkspaceTop();
    FCache.clear();
    Layout();
    SetWorkspaceTop(top);
    ScrollChanged();
}

// Draws the pages again without a layout, so it suits changes that leave the page sizes alone;
// otherwise Refresh is needed.
void TReportPreviewControl::RepaintPages()
{
    FCache.clear();
    FWorkspace->viewport()->update();
}

// The page drawn at the current scale, from the cache or new. The caller gets a QImage that shares
// its pixels with the cached one, so it stays usable if the cache drops the entry. The index must
// be valid and the page's rectangle not empty, as PaintWorkspace makes sure.
QImage TReportPreviewControl::PageImage(int AIndex)
{
    if (QImage* cached = FCache.object(AIndex))
        return *cached;
    // The laid-out size: a page whose paper is beyond any real size is cut there.
    QImage image(PageRect(AIndex).size(), QImage::Format_ARGB32_Premultiplied);
    // Scale 1 stands for 96 dots per inch, which is 96 / 0.0254 or about 3780 dots per metre; the
    // value grows with the zoom, so sizes given in points or millimetres keep their proportion to
    // the page.
    image.setDotsPerMeterX(qRound(96 * Scale() / 0.0254));
    image.setDotsPerMeterY(qRound(96 * Scale() / 0.0254));
    image.fill(Qt::white);
    std::vector<std::shared_ptr<TPageDrawing>> drawings;
    {
        // The collector has to be alive while the page is rendered, and the block ends it and the
        // painter before the image is copied or returned. The vector is declared outside, as it is
        // needed afterwards.
        const TAsyncPageDrawing later(drawings);
        QPainter painter(&image);
        RenderPreparedPage(painter, FPages->Pages[size_t(AIndex)], Scale());
    }
    ++FRenderCount;
    // A page that waits for drawings is drawn again, not kept, until they ended.
    if (drawings.empty())
        FCache.insert(AIndex, new QImage(image), 1 + int(qint64(image.width()) * image.height() / 1000000));
    // Called with an empty list too, which removes what the page was waiting for before.
    KeepDrawings(AIndex, std::move(drawings));
    return image;
}

// Holds on to the drawings a page waits for and has the viewport repainted as each is finished.
// That repaint renders the page again, and once nothing is outstanding, PageImage caches it.
void TReportPreviewControl::KeepDrawings(int AIndex, std::vector<std::shared_ptr<TPageDrawing>> ADrawings)
{
    // The callback may come late, so it watches the viewport through a QPointer instead of relying
    // on it to exist.
    const QPointer<QWidget> viewport = FWorkspace->viewport();
    for (const std::shared_ptr<TPageDrawing>& drawing : ADrawings)
        drawing->WhenDrawn(this, [viewport] {
            if (viewport)
                viewport->update();
        });
    if (ADrawings.empty())
        FDrawings.erase(AIndex);
    else
        FDrawings[AIndex] = std::move(ADrawings);
}

// Gives up the drawings of pages that have been scrolled out of view, so they aren't held for
// nothing; if such a page comes back, painting it asks for them again. An index without a page has
// an empty rectangle and is dropped as well.
void TReportPreviewControl::DropHiddenDrawings()
{
    const QRect visible(
        QPoint(FWorkspace->horizontalScrollBar()->value(), WorkspaceTop()), FWorkspace->viewport()->size());
    // erase returns the next entry, so the loop advances in either case without using a removed
    // iterator.
    for (auto page = FDrawings.begin(); page != FDrawings.end();)
        page = PageRect(page->first).intersects(visible) ? std::next(page) : FDrawings.erase(page);
}

// Paints the exposed part: workspace colour, then each page's shadow and the page on it. Positions
// are compared in workspace coordinates and drawn in viewport coordinates, which differ by the
// scroll offset.
void TReportPreviewControl::PaintWorkspace(QPainter& APainter, const QRect& AExposed)
{
    APainter.fillRect(AExposed, WorkspaceColor);
    const QPoint offset(FWorkspace->horizontalScrollBar()->value(), WorkspaceTop());
    const QRect visible = AExposed.translated(offset);
    for (int i = 0; i < PageCount(); ++i) {
        const QRect rect = PageRect(i);
        // Pages run from top to bottom, so none after this one can be visible either.
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        const QRect onScreen = rect.translated(-offset);
        // Drawn before the page, which covers all but a strip of 3 pixels at the right and bottom.
        APainter.fillRect(onScreen.translated(3, 3), QColor(0x50, 0x50, 0x50));
        // A page without a usable width or height has no image to make; a QImage of that size
        // would be null.
        if (rect.isEmpty())
            continue;
        // Multiplied in 64 bits, since both sides can be large at high zoom. The limit is
        // 16,777,216 pixels, which is 64 MiB at 4 bytes each.
        if (qint64(rect.width()) * rect.height() <= MaxCachedPixels) {
            APainter.drawImage(onScreen.topLeft(), PageImage(i));
            continue;
        }
        APainter.save();
        // The clip is set before the origin moves, as its rectangle is in viewport coordinates. It
        // keeps the rendering to the exposed part of the page and off its neighbours.
        APainter.setClipRect(onScreen.intersected(AExposed));
        APainter.fillRect(onScreen.intersected(AExposed), Qt::white);
        // Puts the origin at the page's corner, so RenderPreparedPage finds the same coordinates
        // as when it draws into an image.
        APainter.translate(onScreen.topLeft());
        std::vector<std::shared_ptr<TPageDrawing>> drawings;
        {
            const TAsyncPageDrawing later(drawings);
            RenderPreparedPage(APainter, FPages->Pages[size_t(i)], Scale());
        }
        APainter.restore();
        KeepDrawings(i, std::move(drawings));
        ++FRenderCount;
    }
}

// Finds what lies under a viewport position, with three outcomes: a page and an object, a page
// with object -1 where no object is hit, and an empty reference between or beside pages.
TPreviewObjectRef TReportPreviewControl::ObjectAt(const QPoint& AViewportPos) const
{
    const QPoint point = AViewportPos + QPoint(FWorkspace->horizontalScrollBar()->value(), WorkspaceTop());
    for (int i = 0; i < PageCount(); ++i) {
        const QRect rect = PageRect(i);
        if (!rect.contains(point))
            continue;
        // Back from pixels to report units, in which the objects' rectangles are given: 150 pixels
        // into the page at scale 1.5 are 100 units.
        const QPointF units = QPointF(point - rect.topLeft()) / Scale();
        const std::vector<TPreparedObject>& objects = FPages->Pages[size_t(i)].Objects;
        // Searched from the end, so where objects overlap, the one later in the list is found.
        for (size_t o = objects.size(); o-- > 0;)
            if (objects[o].Rect.contains(units))
                return {i, int(o)};
        return {i, -1};
    }
    return {};
}

// Looks up a reference, which may be older than the report now shown, so page and object are
// checked against the current counts and null is returned if either is gone. The pointer leads
// into the report's own list and is good just as long as that list is unchanged.
const TPreparedObject* TReportPreviewControl::Object(const TPreviewObjectRef& ARef) const
{
    if (!ARef.IsValid() || ARef.Page >= PageCount())
        return nullptr;
    const std::vector<TPreparedObject>& objects = FPages->Pages[size_t(ARef.Page)].Objects;
    return ARef.Object < int(objects.size()) ? &objects[size_t(ARef.Object)] : nullptr;
}
