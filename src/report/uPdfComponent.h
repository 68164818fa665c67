// The PDF component: qpdf and the PDF library, built as a module of their own (tenvora-pdf.so in
// the program's module folder) and loaded on the first PDF export, page view or PDF file, so that
// a start does not load them and the dozen libraries they pull in.
#pragma once

#include "uReportPdf_Qpdf.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The file of the module in the program's module folder.
inline constexpr const char* PdfComponentFileName = "tenvora-pdf.so";
// Its drawing program, beside it, and how many of them are kept with a PDF at once at the most
// (one per PDF drawn, the one drawn with longest ago closing its PDF to make room), besides those
// waiting for the next PDF (one started ahead, and up to two done with a PDF).
inline constexpr const char* PdfDrawProgramFileName = "tenvora-pdf-draw";
inline constexpr int PdfDrawProgramsRunning = 8;
// The function the module exports: the component, alive until the process ends.
inline constexpr const char* PdfComponentEntry = "TenvoraPdfComponent";

// What a drawing of a page may take: bounds that stop hostile work, far beyond what a real page
// takes. The drawing program ends itself past the time or memory limit, and refuses a page past
// a cap before drawing it.
struct TPdfDrawLimits {
    // Processor time for one page (or the opening of the PDF). A tender page draws in tens of
    // milliseconds; an A0 sheet of 3,000,000 line segments took 25-39 s at its size in the
    // preview, 38 s at 300 dpi (in-process), on a busy machine.
    int TimeMs = 90000;
    // Private memory of the drawing program (with the pieces of the PDF it keeps, 16 MiB at the
    // most): that sheet takes 150 MB, one of 860,000 short polylines 315 MB, an A4 page at 300
    // dpi 35 MB of picture; 60 MiB of "re f" operators would take 1.1 GB.
    int MemoryMiB = 1024;
    // Operators a page may run, its forms, glyphs and patterns expanded: the PDF library takes
    // over a microsecond each (1.3 µs for "re f"), so a page past the cap would pass the time
    // limit anyway; the largest real sheets run a few million.
    quint64 OperatorCap = 100000000;
    // Bytes the content of a page, its forms and glyph procedures may decode to (pictures do not
    // count): the PDF library holds it whole, and that sheet's is 46 MB.
    quint64 ContentCap = quint64(512) << 20;
    bool operator==(const TPdfDrawLimits&) const = default;
};

// Why a page was not drawn.
enum class TPdfDrawFault {
    None, // drawn, or no such page
    OverTime, // the drawing passed its time limit
    OverMemory, // the drawing passed its memory limit
    OverOperators, // the page runs more operators than the cap
    OverContent, // its content decodes to more than the cap
    Failed, // the drawing program ended without a picture
    NoProgram, // the drawing program could not be started
};

// A PDF opened by the PDF library. Its pages are drawn by the component's drawing program, one
// process per reader (PdfDrawProgramsRunning of them kept at once at the most), given the PDF on
// the first drawing.
class IPdfReader {
public:
    // What a drawing asked for with RenderLater gives: the picture, or a null one and why.
    using TDrawn = std::function<void(const QImage& AImage, TPdfDrawFault AFault)>;

    virtual ~IPdfReader() = default;
    // Why the file did not open, in the user's words; empty when it opened.
    virtual QString OpenError() const = 0;
    virtual int PageCount() const = 0;
    // The size of the page with that 0-based index in points.
    virtual QSizeF PagePointSize(int AIndex) const = 0;
    // Page `AIndex` (0-based) rastered to `ASize`, turned a quarter clockwise inside that size
    // when `ATurn`, within `ALimits`; a null image when it is not drawn, and `AFault` says why.
    // Waits for the drawing (and those asked for before it) to end.
    virtual QImage Render(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault)
        = 0;
    // The same without waiting: `ADone` is called on this thread when the drawing ended (from its
    // event loop, or while a drawing of this reader is waited for), never from within this call;
    // answers a number for CancelRender. Needs a running event loop (QCoreApplication).
    virtual quint64 RenderLater(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TDrawn ADone)
        = 0;
    // Forgets a drawing asked for with RenderLater: `ADone` is not called. One being drawn ends
    // the drawing program; the next drawing gives the PDF to another.
    virtual void CancelRender(quint64 ATicket) = 0;
};

// The source PDFs of PDF page views, each opened by qpdf once and kept until the export ends.
// A source is named by an opaque key (its page set).
class IPdfSources {
public:
    virtual ~IPdfSources() = default;
    // Opens `AData` as the source `AKey` the first time it is named; answers its page count, or
    // -1 when qpdf cannot read it or it is encrypted.
    virtual int Open(const void* AKey, const char* AData, size_t ASize) = 0;
};

// The pages of one PDF checked one at a time (see report_qpdf::TPageInspector).
class IPdfPageInspector {
public:
    virtual ~IPdfPageInspector() = default;
    // Page `APage` (1-based) against `ACap` decoded bytes of content and `AOperatorCap`
    // operators; `AWork` takes what the check took.
    virtual report_qpdf::TPageCheck Check(
        int APage, size_t ACap, uint64_t AOperatorCap, report_qpdf::TPageWork& AWork)
        = 0;
    // Whether page `APage` can be copied as it stands, decoding no more than `ACap` bytes.
    virtual report_qpdf::TPageCheck Copyable(int APage, size_t ACap, report_qpdf::TPageWork& AWork) = 0;
};

class IPdfComponent {
public:
    virtual ~IPdfComponent() = default;
    // Opens `AData` with an empty password; the reader keeps a (shared) copy of the bytes.
    virtual std::unique_ptr<IPdfReader> OpenReader(const QByteArray& AData) = 0;
    virtual std::unique_ptr<IPdfSources> NewSources() = 0;
    // The data must outlive the inspector.
    virtual std::unique_ptr<IPdfPageInspector> NewPageInspector(const char* AData, size_t ASize) = 0;
    // Writes the finished file of `ADocument`, whose splices name sources opened in `ASources`
    // (made by NewSources of this component), to `AOut`; false, with the pages that could not be
    // copied in `AFailedPages`, as report_qpdf::Finish answers. Raises std::exception as it does.
    virtual bool Finish(const report_qpdf::TDocument& ADocument, IPdfSources& ASources,
        std::vector<std::pair<const void*, int>>& AFailedPages,
        const std::function<void(const char*, size_t)>& AOut)
        = 0;
    // qpdf's version.
    virtual std::string Version() = 0;
    // The pages qpdf finds in a PDF; -1 when qpdf cannot read it.
    virtual int PageCount(const char* AData, size_t ASize) = 0;
    // See report_qpdf::Recompressed.
    virtual std::string Recompressed(const char* AData, size_t ASize, size_t ACap) = 0;
};

// The component, loaded the first time it is asked for (thread-safe); null when the module
// cannot be loaded, and then `PdfComponentError` says so. A failed load is not tried again.
IPdfComponent* PdfComponent();
// "无法加载PDF组件：<file>。" once a load has failed; empty otherwise.
QString PdfComponentError();
// The module's file in place of the one in the program folder, before the first load. Only
// tests change it, to stand for an installation without the module.
void SetPdfComponentFile(const QString& AFile);
