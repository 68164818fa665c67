// The RTF export of prepared pages, which word processors open as the document's Word form:
// one section per page with its paper and margins, every object in a frame at its place.
#pragma once

#include "uReportEngine.h"

#include <QByteArray>
#include <QString>

struct TRtfExportResult {
    bool Ok = false;
    QString Error; // why it failed, in the system's words
    int Pages = 0;
};

// The pages as RTF: texts and check boxes as framed paragraphs in their font, pictures as PNG,
// rich views inlined with their formatting, PDF pages and anything else drawn as pictures.
QByteArray ExportReportToRtfData(const TPreparedReport& APrepared);

// Writes the RTF to `AFileName` atomically: a failure leaves an existing file untouched and
// reports Ok false with the reason.
TRtfExportResult ExportReportToRtf(const TPreparedReport& APrepared, const QString& AFileName);
