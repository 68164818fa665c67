// Reading and writing report templates in our XML format (doc/formats/report-template.md).
// A template is data: nothing in it reaches files other than the one named, processes or
// the network.
#pragma once

#include "uReport.h"

#include <QByteArray>

// A template that cannot be read at all. The text is "模板文件不可识别或已损坏！" and, on a
// second line, the reason.
class EReportLoadError : public Exception {
public:
    using Exception::Exception;
};

// Replaces the report's content by the template in `AData`. Problems that leave the rest
// usable (unknown elements and attributes, bad values, duplicate names) are appended to
// `AReport.Errors()`; unknown elements and attributes are kept and written back on save.
// EReportLoadError when the data is no template; the report then keeps its content.
void LoadReportFromXml(TReport& AReport, const QByteArray& AData);
// The same for a file read through the file-system seam.
void LoadReportFromFile(TReport& AReport, const QString& AFileName);

// The template as UTF-8 XML. The same model always gives the same bytes.
QByteArray SaveReportToXml(TReport& AReport);
// Saves atomically: a failed save leaves the previous file intact. Raises Exception.
void SaveReportToFile(TReport& AReport, const QString& AFileName);
