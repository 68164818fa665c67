// The design area of the template designer: one report page drawn with its rulers, snap grid,
// bands as labelled strips and the views on them; selection by click, Shift and rubber band,
// moving and resizing by mouse and arrow keys, band heights by dragging their lower edge.
#pragma once

#include "uReport.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class TReportDesignCanvas : public QWidget {
    Q_OBJECT
public:
    // Geometry of a band on the canvas, in widget pixels.
    struct TBandSlot {
        TReportBand* Band = nullptr;
        QRectF Title; // the labelled strip above the band
        QRectF Area; // the band itself
    };

    explicit TReportDesignCanvas(QWidget* AParent = nullptr);

    void SetPage(TReportPage* APage);
    TReportPage* Page() const { return FPage; }
    void SetZoom(double AZoom);
    double Zoom() const { return FZoom; }
    // The snap grid in millimetres.
    double GridMM = 2;

    // Views or one band; empty means the page itself.
    const QList<TReportComponent*>& Selection() const { return FSelection; }
    void SetSelection(const QList<TReportComponent*>& ASelection);
    void SelectAll();

    // A view class to place with the next click on a band; empty: selecting.
    QString InsertClass;
    // The size and font a new view gets (units, points).
    double NewViewWidth = 30 * ReportUnitsPerMM, NewViewHeight = 6 * ReportUnitsPerMM;
    QString NewFontName = QStringLiteral("Arial");
    double NewFontSize = 9.75;

    // The layout: bands in print order with their strips, views, hit tests. Pixels.
    std::vector<TBandSlot> BandSlots() const;
    QRectF PaperRect() const;
    QRectF ViewRect(const TReportComponent* AView) const;
    TReportBand* BandAt(const QPointF& APoint) const;
    TReportView* ViewAt(const QPointF& APoint) const;

    // A new view of that class on the band at `AUnits` (band coordinates), selected.
    TReportView* PlaceView(const QString& AClassName, TReportBand* ABand, const QPointF& AUnits);
    // Moves or resizes the selected views by units; nothing for a band or the page.
    void MoveSelection(double ADx, double ADy);
    void ResizeSelection(double ADw, double ADh);
    void DeleteSelection();

    QSize sizeHint() const override;
    // Lays the canvas out again after the model changed.
    void Relayout();

signals:
    void SelectionChanged();
    // The design changed (an object moved, resized, placed or deleted).
    void Changed();
    // The placing of `InsertClass` ended.
    void InsertDone();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    enum TDragMode { dmNone, dmMove, dmResize, dmBandHeight, dmRubber };
    struct TOrigin {
        TReportRectComponent* Object;
        QRectF Rect; // units
    };
    QPointF PaperOrigin() const;
    double Snap(double AUnits) const;
    int HandleAt(const QPointF& APoint) const;
    std::vector<QRectF> Handles(const QRectF& ARect) const;
    void PaintRulers(QPainter& APainter, const QRectF& APaper);
    void PaintBands(QPainter& APainter, const std::vector<TBandSlot>& ASlots);
    // Which views a pass paints: all of them, all but the dragged ones, or only those.
    enum TViewPass { vpAll, vpStill, vpDragged };
    void PaintViews(QPainter& APainter, const std::vector<TBandSlot>& ASlots, TViewPass APass = vpAll);
    // The page as it stands without the views a drag moves (or everything when none are).
    void PaintPage(QPainter& APainter, TViewPass APass);
    bool IsDragged(const TReportComponent* AObject) const;
    void FinishMove();
    void EmitSelection();

    TReportPage* FPage = nullptr;
    double FZoom = 1;
    QList<TReportComponent*> FSelection;
    TDragMode FDrag = dmNone;
    QPointF FDragStart;
    QPointF FDragNow;
    int FHandle = -1;
    TReportBand* FDragBand = nullptr;
    double FDragBandHeight = 0;
    std::vector<TOrigin> FOrigins;
    bool FDragChanged = false;
    // While views are moved or resized, the rest of the page is painted once into this picture
    // and each frame draws only the dragged views over it.
    QPixmap FDragCache;
};

// Captions of the band kinds in the designer ("页眉", "页脚" ...).
QString ReportBandKindCaption(int AKind);
