// Page sets: pages drawn from outside the report (the document's PDF files), with the PDF page
// set that holds one PDF in memory and draws its pages turned and scaled into rectangles.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "uPdfComponent.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QPainter;

// A drawing of a page asked for while pages are drawn without waiting (TAsyncPageDrawing): kept
// by whatever shows the page, and drawn as long as one keeps it. Letting go of the last one
// stops a drawing under way.
class TPageDrawing {
public:
    TPageDrawing() = default;
    TPageDrawing(const TPageDrawing&) = delete;
    TPageDrawing& operator=(const TPageDrawing&) = delete;
    ~TPageDrawing();
    // `ADrawn` is called once the drawing ended (drawn or not), in place of what `AOwner` gave
    // before.
    void WhenDrawn(const void* AOwner, std::function<void()> ADrawn);

private:
    friend class TPdfPageSet;
    void Drawn();
    std::function<void()> FCancel; // while it is drawn
    std::map<const void*, std::function<void()>> FDrawn;
};

// While one lives on a thread, the page sets drawn there do not wait for their pages: a page not
// drawn yet at its size is asked for, shows as being drawn ("正在绘制…"), and goes into the list
// given; the page shows once a later drawing finds it drawn. Without one, a page is drawn before
// DrawPage answers.
class TAsyncPageDrawing {
public:
    explicit TAsyncPageDrawing(std::vector<std::shared_ptr<TPageDrawing>>& ADrawings);
    ~TAsyncPageDrawing();
    TAsyncPageDrawing(const TAsyncPageDrawing&) = delete;
    TAsyncPageDrawing& operator=(const TAsyncPageDrawing&) = delete;
    // The list of the innermost one on this thread; null without one.
    static std::vector<std::shared_ptr<TPageDrawing>>* Current();

private:
    std::vector<std::shared_ptr<TPageDrawing>>* FOuter;
};

class IPageSet {
public:
    virtual ~IPageSet() = default;
    virtual int GetCount() = 0;
    // The size of the page with that 0-based index in points; false for no such page.
    virtual bool GetPageSize(int AIndex, double& AWidth, double& AHeight) = 0;
    // Draws page `APageNo` (1-based) into `ARect` (painter coordinates). `ATurn` is decided by
    // the caller; answers false and draws nothing when the page is not there, not drawn, or (see
    // TAsyncPageDrawing) being drawn.
    virtual bool DrawPage(QPainter& APainter, int APageNo, const QRectF& ARect, bool ATurn) = 0;
    // Why the set shows nothing (data that does not open); empty when it opened.
    virtual QString OpenError() const { return {}; }
    // Why page `APageNo` (1-based) is shown as a placeholder instead of drawn, as its last
    // drawing went; empty when it was drawn (or is not there).
    virtual QString PageFault(int /*APageNo*/) { return {}; }
    // Whether the last drawing of page `APageNo` asked for is still being drawn.
    virtual bool PageDrawing(int /*APageNo*/) { return false; }
};

class IPdfPageSet : public IPageSet {
public:
    virtual QString PdfFileKey() const = 0;
    virtual QString PdfFileName() const = 0;
    // Page `APageNo` (1-based) rastered to `ASize`, turned a quarter clockwise inside that size
    // when `ATurn`; a null image when it cannot be drawn (PageFault then says why). Waits for
    // the drawing.
    virtual QImage RenderPage(int APageNo, const QSize& ASize, bool ATurn) = 0;
    // The file's bytes as given: the PDF library cannot write them back.
    virtual const QByteArray& PdfData() const = 0;
    // Whether page `APageNo` (1-based) can be copied into another PDF as it stands (see
    // report_qpdf::TPageInspector::Copyable), its content decoded up to `ACap` bytes.
    virtual report_qpdf::TPageCheck CheckPage(int APageNo, qint64 ACap) = 0;
    // The bytes the check of page `APageNo` decoded out of a filter; 0 before it is checked.
    virtual qint64 PageInflated(int APageNo) const = 0;
};

// A quarter turn clockwise is how a page whose orientation differs from the report page is
// turned; pages converted into the document turn the same way.
constexpr int PdfPageTurnDegrees = 90;

// One PDF file in memory.
class TPdfPageSet : public IPdfPageSet {
public:
    // Keeps a copy of the bytes and opens them with an empty password. Without the PDF
    // component the set opens nothing and says why (PdfComponentError).
    TPdfPageSet(const QString& APdfFileKey, const QByteArray& AData, const QString& APdfFileName);
    // Reads the whole file; raises Exception when it cannot be read.
    static std::shared_ptr<TPdfPageSet> FromFile(const QString& APdfFileKey, const QString& AFileName);
    ~TPdfPageSet() override;

    int GetCount() override;
    bool GetPageSize(int AIndex, double& AWidth, double& AHeight) override;
    bool DrawPage(QPainter& APainter, int APageNo, const QRectF& ARect, bool ATurn) override;
    QString OpenError() const override { return FOpenError; }

    QString PdfFileKey() const override { return FPdfFileKey; }
    QString PdfFileName() const override { return FPdfFileName; }
    QImage RenderPage(int APageNo, const QSize& ASize, bool ATurn) override;
    const QByteArray& PdfData() const override { return FPagesData; }
    // A page is checked once; again only when asked with a larger cap than one it stopped at.
    report_qpdf::TPageCheck CheckPage(int APageNo, qint64 ACap) override;
    qint64 PageInflated(int APageNo) const override;
    // A drawing that passed a limit or cap is not asked for again at the same size and turn; at
    // another size it is.
    QString PageFault(int APageNo) override;
    bool PageDrawing(int APageNo) override;

    // Pages are drawn by the PDF component's drawing programs within these limits.
    void SetDrawLimits(const TPdfDrawLimits& ALimits) { FDrawLimits = ALimits; }
    const TPdfDrawLimits& DrawLimits() const { return FDrawLimits; }

    // Scratch bitmaps by size key "%d_%d"; only the last few sizes are kept.
    static constexpr size_t MaxScratchBitmaps = 4;
    // A page is rastered at most at this density and scaled beyond it.
    static constexpr double MaxRasterDpi = 300;
    QStringList ScratchKeys() const;
    // Pages drawn without waiting are kept for the drawing that shows them, up to this many
    // bytes (the most recent ones).
    static constexpr qint64 MaxKeptPictureBytes = qint64(128) << 20;

private:
    // A drawing: page, size and turn.
    using TDrawKey = std::tuple<int, int, int, bool>;
    struct TPending {
        std::weak_ptr<TPageDrawing> Drawing;
        quint64 Ticket = 0;
    };
    QImage& Scratch(const QSize& ASize);
    // The picture of the drawing `AKey`, kept or drawn now; null when it was not drawn (FFaults
    // says why) or, with `ALater` (see TAsyncPageDrawing), is asked for and goes into it.
    QImage Picture(const TDrawKey& AKey, std::vector<std::shared_ptr<TPageDrawing>>* ALater);
    void Ended(const TDrawKey& AKey, const QImage& AImage, TPdfDrawFault AFault);

    QString FPdfFileName;
    QString FPdfFileKey;
    QByteArray FPagesData;
    std::unique_ptr<IPdfReader> FReader; // null for no data or without the component
    QString FOpenError;
    std::deque<std::pair<QString, QImage>> FTempPages; // most recent last
    std::unique_ptr<IPdfPageInspector> FInspector; // made at the first check
    struct TChecked {
        report_qpdf::TPageCheck Check;
        report_qpdf::TPageWork Work;
        qint64 Cap; // the decoded bytes it was checked against
    };
    std::vector<std::optional<TChecked>> FChecks; // by page, once checked
    TPdfDrawLimits FDrawLimits;
    std::map<TDrawKey, TPdfDrawFault> FFaults; // drawings that were not drawn
    std::map<int, TDrawKey> FLastAsked; // by page
    std::map<TDrawKey, TPending> FPending; // drawings under way, asked for without waiting
    std::deque<std::pair<TDrawKey, QImage>> FKept; // pictures drawn without waiting, most recent last
    // Alive while the set is: what a drawing kept elsewhere reaches it by.
    std::shared_ptr<TPdfPageSet*> FSelf;
};
