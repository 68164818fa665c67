// PDF export of prepared pages: the page renderer draws each page through QPdfWriter, then qpdf
// adds the document information, the bookmarks of the outline and the pages of PDF page views
// as vector pages, and the file replaces its target atomically.
#pragma once

#include "uReportEngine.h"
#include "uReportOutline.h"

#include <QString>
#include <QStringList>

struct TPdfExportOptions {
    QString Title;
    QString Author; // a setting, empty by default
    QString Subject; // the kind of document, such as "施工标"
    QString Creator = QStringLiteral("Tenvora");
    // PDF/A-1b, claimed only when no page of another PDF is spliced in.
    bool PdfA = false;
    // Pages of PDF page views placed as vector pages; off, or for a source qpdf cannot read,
    // they are drawn as pictures.
    bool SplicePdfPages = true;
    // What the checks of the pages of one export may decode, over all its PDF files, to find
    // the pages that cannot be copied as they stand: past it, a page of one content stream is
    // copied unchecked (it is copied as stored) and one of several, whose content is joined
    // decoded, is drawn as a picture. Tender pages decode to a few megabytes; an A0 sheet of
    // 3,000,000 line segments to 46 MB.
    qint64 InflateCap = DefaultExportInflateCap;
    static constexpr qint64 DefaultExportInflateCap = qint64(2) << 30;
};

// What an export did, for callers and tests.
struct TPdfExportResult {
    bool Ok = false;
    QString Error; // why it failed, in the system's words
    int Pages = 0;
    int SplicedPages = 0; // PDF page views written as vector pages
    int PicturePages = 0; // PDF page views that fell back to the picture
    int Bookmarks = 0;
    bool PdfA = false; // whether the file claims PDF/A-1b
    // Pages of other PDFs that did not go in as vector pages although asked to: damaged, or
    // unreadable or uncopyable by qpdf, drawn as pictures, or placeholders where the drawing
    // failed too (naming why), once per page, or once per file that qpdf cannot read at all;
    // each was also reported as a warning through the diagnostics sink.
    QStringList Warnings;
};

// Writes `APrepared` to `AFileName`, as the file is made (never held whole in memory). `AOutline`
// (may be null) gives the bookmarks. A failure leaves an existing file untouched and reports Ok
// false with the reason.
TPdfExportResult ExportReportToPdf(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, const QString& AFileName);

// The same into memory; empty with the reason in `AResult.Error` on failure.
QByteArray ExportReportToPdfData(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, TPdfExportResult& AResult);

// The largest paper side an export accepts, in millimetres (the format's 200 inches).
constexpr double PdfMaxPaperMM = 5080;
