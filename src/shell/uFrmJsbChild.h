// The document child window's non-visual parts: the PDF exporter interface the export wizards
// use, and the load of a new document's source (a data XML or an exchange package).
#pragma once

#include "uImportUtils.h"

#include <QString>
#include <QStringList>

class TDmlData;
class TDmlValue;
class IPathService;
class ISysOption;

// Exports the open document as PDF. The child window implements it; the export wizards call it.
class IDocExporter {
public:
    virtual ~IDocExporter() = default;
    // Writes the whole document to AFileName; false when nothing usable was written.
    virtual bool ExportToPDFFile(const QString& AFileName) = 0;
};

// Limits on what a source package may unpack to, from the settings (section "Package", keys
// "MaxEntryMB" and "MaxPackageMB"); a package over either is refused whole.
struct TOrigDataCaps {
    qint64 EntryCap = qint64(512) << 20;
    qint64 PackageCap = qint64(2048) << 20;
    static TOrigDataCaps FromOptions(ISysOption* AOptions);
};

// The import a new document makes of its source's data XML: empty values too, read-only and
// editable items both, matched by code only (the source kind's codes mapped through the
// dictionary's "招标数据项代码"/"资格预审数据项代码", never by caption).
TDataXmlImportOptions OrigDataImportOptions();

// Loads the source AFileName into AValueFile, a new document over the dictionary AData:
// - a name ending in ".XML" (any case) is a data XML whose "正文" is imported;
// - anything else must be a zip package; its entries are matched by the ends of their names
//   and stored as file data, the tender or prequalification data also imported; the rest go
//   under "OtherZbPdfFile"/"OtherZbZipFile" for a bid, "OtherZyPdfFile"/"OtherZyZipFile"
//   otherwise (the zip repacked in the private temp folder of APaths).
// Every stored entry is read and CRC-checked before anything is stored, so a broken or
// oversized package stores nothing. Answers the messages to show, in order (empty when all
// went well). Throws nothing for bad input.
QStringList LoadOrigDataFile(TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName,
    IPathService* APaths, const TOrigDataCaps& ACaps);

// The texts of a refused source.
inline const QString kOrigDataBadFormat = QStringLiteral("源文件格式错误");
