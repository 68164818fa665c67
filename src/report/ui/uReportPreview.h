// The preview control of the report layer: prepared pages stacked on a grey workspace beside an
// outline panel, with zoom, page navigation and the prepared object under the mouse. The
// document preview builds on it; it neither prepares nor owns the pages it shows.
#pragma once

#include "uReportOutline.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TPageDrawing;

// Where a prepared object sits: page (0-based) and index in the page's Objects; -1 when none.
struct TPreviewObjectRef {
    int Page = -1;
    int Object = -1;
    bool IsValid() const { return Page >= 0 && Object >= 0; }
    bool operator==(const TPreviewObjectRef&) const = default;
};
Q_DECLARE_METATYPE(TPreviewObjectRef)

class TReportPreviewWorkspace;

// Usage: SetPages (and SetOutline after each preparation), then navigate with SetPageNo or
// SetPosition. Coordinates on pages are in report units (1/96 inch); the workspace's in pixels.
class TReportPreviewControl : public QWidget, public IReportPreview {
    Q_OBJECT
public:
    enum TZoomMode {
        zmFixed, // Zoom() as set
        zmPageWidth, // the widest page fills the workspace's width
    };

    // Pixels between pages and around them.
    static constexpr int PageGap = 10;
    // Width of the outline panel.
    static constexpr int OutlineWidth = 121;
    // Rendered pages kept for painting, as a cost in megapixels (each page costs at least 1).
    static constexpr int CacheMegapixels = 24;

    explicit TReportPreviewControl(QWidget* AParent = nullptr);
    ~TReportPreviewControl() override;

    // ---- content (not owned; both must outlive the control or be replaced first)
    // Shows `APages` from the first page; null shows an empty workspace.
    void SetPages(const TPreparedReport* APages);
    // Fills the outline panel from `AOutline`; null empties it.
    void SetOutline(const TReportOutline* AOutline);
    const TPreparedReport* PreviewPages() const override { return FPages; }
    int PageCount() const;

    // ---- zoom
    double Zoom() const { return FZoom; }
    // Sets a fixed zoom (1: 96 pixels per inch), clamped to 0.1 .. 10.
    void SetZoom(double AZoom);
    TZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TZoomMode AMode);

    // ---- position
    // The 1-based page at the top of the workspace; 0 without pages.
    int PageNo() const override;
    // Scrolls so that page `APageNo` (1-based, clamped) starts at the top, below its gap.
    void SetPageNo(int APageNo) override;
    // Scrolls so that position `ATop` (units) of page `APageNo` is one gap below the top.
    void SetPosition(int APageNo, double ATop);
    // The scroll position and the height of all stacked pages, in pixels.
    int WorkspaceTop() const;
    void SetWorkspaceTop(int ATop);
    int WorkspaceHeight() const;
    // The rectangle of page `AIndex` (0-based) in workspace pixels (before scrolling).
    QRect PageRect(int AIndex) const;

    // ---- updates
    // After pages were added, removed or resized: lays them out again keeping the scroll position.
    void Refresh();
    // After prepared objects changed: draws the pages again.
    void RepaintPages();

    // ---- objects
    // The prepared object at a point of the workspace's viewport (the topmost one drawn).
    TPreviewObjectRef ObjectAt(const QPoint& AViewportPos) const;
    const TPreparedObject* Object(const TPreviewObjectRef& ARef) const;
    // The object under the mouse as it last moved over the workspace; invalid once it left.
    TPreviewObjectRef HoverObject() const { return FHover; }

    // ---- parts, for tests and embedding
    QTreeWidget* OutlinePanel() const { return FOutlinePanel; }
    QAbstractScrollArea* Workspace() const;
    // Page indexes rendered since the last SetPages / RepaintPages / zoom change.
    int RenderedPageCount() const { return FRenderCount; }

signals:
    void PageChanged(int APageNo);
    void ObjectClicked(TPreviewObjectRef AObject, Qt::MouseButton AButton);
    void ObjectDoubleClicked(TPreviewObjectRef AObject);
    // `AGlobalPos` is where the menu opens.
    void ObjectContextMenu(TPreviewObjectRef AObject, const QPoint& AGlobalPos);

private:
    friend class TReportPreviewWorkspace;
    void Layout();
    void UpdateScrollRange();
    void ScrollChanged();
    void OutlineActivated(QTreeWidgetItem* AItem);
    void PaintWorkspace(QPainter& APainter, const QRect& AExposed);
    QImage PageImage(int AIndex);
    // Keeps the drawings page `AIndex` waits for (see TAsyncPageDrawing), in place of those it
    // waited for before; the workspace is painted again as each ends.
    void KeepDrawings(int AIndex, std::vector<std::shared_ptr<TPageDrawing>> ADrawings);
    // Lets go of the drawings of pages scrolled out of sight: those nothing else shows stop.
    void DropHiddenDrawings();
    double Scale() const;

    const TPreparedReport* FPages = nullptr;
    TReportPreviewWorkspace* FWorkspace;
    QTreeWidget* FOutlinePanel;
    double FZoom = 1;
    TZoomMode FZoomMode = zmFixed;
    std::vector<int> FPageTops; // slot tops in pixels (a gap above each page), plus the end
    int FContentWidth = 0;
    int FLastPageNo = 0;
    QCache<int, QImage> FCache;
    std::map<int, std::vector<std::shared_ptr<TPageDrawing>>> FDrawings; // by page index
    int FRenderCount = 0;
    TPreviewObjectRef FHover;
};
