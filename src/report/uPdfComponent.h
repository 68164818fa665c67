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
#include <memory>
#include <string>

// The file of the module in the program's module folder.
inline constexpr const char* PdfComponentFileName = "tenvora-pdf.so";
// The function the module exports: the component, alive until the process ends.
inline constexpr const char* PdfComponentEntry = "TenvoraPdfComponent";

// A PDF opened by the PDF library.
class IPdfReader {
public:
    virtual ~IPdfReader() = default;
    // Why the file did not open, in the user's words; empty when it opened.
    virtual QString OpenError() const = 0;
    virtual int PageCount() const = 0;
    // The size of the page with that 0-based index in points.
    virtual QSizeF PagePointSize(int AIndex) const = 0;
    // Page `AIndex` (0-based) rastered to `ASize`, turned a quarter clockwise inside that size
    // when `ATurn`; a null image when it cannot be drawn.
    virtual QImage Render(int AIndex, const QSize& ASize, bool ATurn) = 0;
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

// The pages of one PDF checked one at a time against a cap on what a page decodes to (see
// report_qpdf::TPageInspector).
class IPdfPageInspector {
public:
    virtual ~IPdfPageInspector() = default;
    // Page `APage` (1-based) against `ACap` decoded bytes; `ADecoded` takes the bytes decoded.
    virtual report_qpdf::TPageCheck Check(int APage, size_t ACap, size_t& ADecoded) = 0;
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
    // NewSources of this component). Raises std::exception as report_qpdf::Finish does.
    virtual std::string Finish(const report_qpdf::TDocument& ADocument, IPdfSources& ASources) = 0;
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
