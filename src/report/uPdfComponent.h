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
#include <memory>
#include <string>
#include <vector>

// The file of the module in the program's module folder.
inline constexpr const char* PdfComponentFileName = "tenvora-pdf.so";
// Its drawing program, beside it, and how many of them run at once at the most (one per PDF
// drawn, the one drawn with longest ago ended to make room).
inline constexpr const char* PdfDrawProgramFileName = "tenvora-pdf-draw";
inline constexpr int PdfDrawProgramsRunning = 3;
// The function the module exports: the component, alive until the process ends.
inline constexpr const char* PdfComponentEntry = "TenvoraPdfComponent";

// What a drawing of a page may take. The drawing program ends itself past either limit.
struct TPdfDrawLimits {
    // Processor time for one page (or the opening of the PDF). A tender page draws in a few
    // tens of milliseconds, a dense drawing in some hundred.
    int TimeMs = 1500;
    // Private memory of the drawing program: an A3 page at 300 dpi with its pictures takes a
    // little over 100 MB.
    int MemoryMiB = 256;
    bool operator==(const TPdfDrawLimits&) const = default;
};

// Why a page was not drawn.
enum class TPdfDrawFault {
    None, // drawn, or no such page
    OverTime, // the drawing passed its time limit
    OverMemory, // the drawing passed its memory limit
    Failed, // the drawing program ended without a picture
    NoProgram, // the drawing program could not be started
};

// A PDF opened by the PDF library. Its pages are drawn by the component's drawing program, one
// process per reader (PdfDrawProgramsRunning of them at once at the most), started on the first
// drawing.
class IPdfReader {
public:
    virtual ~IPdfReader() = default;
    // Why the file did not open, in the user's words; empty when it opened.
    virtual QString OpenError() const = 0;
    virtual int PageCount() const = 0;
    // The size of the page with that 0-based index in points.
    virtual QSizeF PagePointSize(int AIndex) const = 0;
    // Page `AIndex` (0-based) rastered to `ASize`, turned a quarter clockwise inside that size
    // when `ATurn`, within `ALimits`; a null image when it is not drawn, and `AFault` says why.
    virtual QImage Render(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault)
        = 0;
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

// The pages of one PDF checked one at a time against caps on what a page decodes to and on the
// operators it runs (see report_qpdf::TPageInspector).
class IPdfPageInspector {
public:
    virtual ~IPdfPageInspector() = default;
    // Page `APage` (1-based) against `ACap` decoded bytes and `AOperatorCap` operators; `AWork`
    // takes what the check took.
    virtual report_qpdf::TPageCheck Check(
        int APage, size_t ACap, uint64_t AOperatorCap, report_qpdf::TPageWork& AWork)
        = 0;
};

class IPdfComponent {
public:
    virtual ~IPdfComponent() = default;
    // Opens `AData` with an empty password; the reader keeps a (shared) copy of the bytes.
    virtual std::unique_ptr<IPdfReader> OpenReader(const QByteArray& AData) = 0;
    virtual std::unique_ptr<IPdfSources> NewSources() = 0;
    // The data must outlive the inspector.
    virtual std::unique_ptr<IPdfPageInspector> NewPageInspector(const char* AData, size_t ASize) = 0;
    // The finished file of `ADocument`, whose splices name sources opened in `ASources` (made by
    // NewSources of this component); empty, with the sources whose pages could not be copied in
    // `AFailedSources`, as report_qpdf::Finish answers. Raises std::exception as it does.
    virtual std::string Finish(const report_qpdf::TDocument& ADocument, IPdfSources& ASources,
        std::vector<const void*>& AFailedSources)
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
