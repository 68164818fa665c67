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
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

class IPageSet {
public:
    virtual ~IPageSet() = default;
    virtual int GetCount() = 0;
    // The size of the page with that 0-based index in points; false for no such page.
    virtual bool GetPageSize(int AIndex, double& AWidth, double& AHeight) = 0;
    // Draws page `APageNo` (1-based) into `ARect` (painter coordinates). `ATurn` is decided by
    // the caller; answers false and draws nothing when the page is not there.
    virtual bool DrawPage(QPainter& APainter, int APageNo, const QRectF& ARect, bool ATurn) = 0;
    // Why the set shows nothing (data that does not open); empty when it opened.
    virtual QString OpenError() const { return {}; }
    // Why page `APageNo` (1-based) is shown as a placeholder instead of drawn; empty when it is
    // drawn (or is not there).
    virtual QString PageFault(int /*APageNo*/) { return {}; }
};

class IPdfPageSet : public IPageSet {
public:
    virtual QString PdfFileKey() const = 0;
    virtual QString PdfFileName() const = 0;
    // Page `APageNo` (1-based) rastered to `ASize`, turned a quarter clockwise inside that size
    // when `ATurn`; a null image when it cannot be drawn (PageFault may then say why).
    virtual QImage RenderPage(int APageNo, const QSize& ASize, bool ATurn) = 0;
    // The file's bytes as given: the PDF library cannot write them back.
    virtual const QByteArray& PdfData() const = 0;
    // How page `APageNo` (1-based) stands against the set's caps on what one page decodes to
    // and runs.
    virtual report_qpdf::TPageCheck CheckPage(int APageNo) = 0;
    // The bytes the check of page `APageNo` inflated (decoded out of a filter, where a few
    // stored bytes can stand for many); 0 before it is checked.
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
    // A page whose content streams, forms and images decode to more than the page cap is not
    // drawn (a few compressed bytes can stand for gigabytes), nor is any page once the checks of
    // the file have decoded its cap: a tender page decodes to a few megabytes, and the caps keep
    // a whole export of a hostile file to a second or two of decoding. Nor is a page that runs
    // more operators than the operator cap, the forms it draws expanded: a form drawing another
    // many times, levels deep, runs billions from a few kilobytes, and the PDF library takes
    // time and memory by the operator. A page is checked once, the first time it is asked for,
    // decoding no further than the cap that is left.
    report_qpdf::TPageCheck CheckPage(int APageNo) override;
    QString PageFault(int APageNo) override;
    qint64 PageInflated(int APageNo) const override;
    static constexpr qint64 DefaultPageInflateCap = qint64(64) << 20;
    static constexpr qint64 DefaultFileInflateCap = qint64(256) << 20;
    // A tender page runs a few thousand operators, a dense drawing some hundred thousand; the
    // PDF library takes about a second and 150 MB for a million.
    static constexpr quint64 DefaultPageOperatorCap = 1000000;
    // Caps of whole megabytes other than the defaults, before the first page is checked.
    void SetPageInflateCap(qint64 ACap) { FPageInflateCap = ACap; }
    void SetFileInflateCap(qint64 ACap) { FFileInflateCap = ACap; }
    void SetPageOperatorCap(quint64 ACap) { FPageOperatorCap = ACap; }

    // Pages are drawn by the PDF component's drawing program within these limits; a page that
    // passes one is not drawn again, and PageFault says which it passed.
    void SetDrawLimits(const TPdfDrawLimits& ALimits) { FDrawLimits = ALimits; }

    // Scratch bitmaps by size key "%d_%d"; only the last few sizes are kept.
    static constexpr size_t MaxScratchBitmaps = 4;
    // A page is rastered at most at this density and scaled beyond it.
    static constexpr double MaxRasterDpi = 300;
    QStringList ScratchKeys() const;

private:
    QImage& Scratch(const QSize& ASize);

    QString FPdfFileName;
    QString FPdfFileKey;
    QByteArray FPagesData;
    std::unique_ptr<IPdfReader> FReader; // null for no data or without the component
    QString FOpenError;
    std::deque<std::pair<QString, QImage>> FTempPages; // most recent last
    qint64 FPageInflateCap = DefaultPageInflateCap;
    qint64 FFileInflateCap = DefaultFileInflateCap;
    quint64 FPageOperatorCap = DefaultPageOperatorCap;
    qint64 FFileInflated = 0; // decoded by the checks so far
    std::unique_ptr<IPdfPageInspector> FInspector; // made at the first check
    struct TChecked {
        report_qpdf::TPageCheck Check;
        report_qpdf::TPageWork Work;
        qint64 Cap; // the decoded bytes it was checked against
        bool AfterOtherPages; // against what the file's cap left after other pages
    };
    std::vector<std::optional<TChecked>> FChecks; // by page, once checked
    TPdfDrawLimits FDrawLimits;
    std::map<int, TPdfDrawFault> FDrawFaults; // pages that were not drawn, by number
};
