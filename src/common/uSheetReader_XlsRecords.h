// The sheet attributes of an ".xls" file that freexl does not give: active sheet, hidden rows and
// columns, widths, outline levels and merged areas, read from the workbook stream's records.
#pragma once

#include "uException.h"
#include "uSheetLayout.h"

#include <QString>

#include <map>
#include <vector>

namespace sheet::detail {

using TXlsRowAttr = TSheetRowAttr;
using TXlsColAttr = TSheetColAttr;
using TXlsMergeArea = TSheetMergeArea;
using TXlsSheetAttrs = TSheetLayout;

struct TXlsBookAttrs {
    QString ActiveName;
    std::map<QString, TXlsSheetAttrs> Sheets; // by sheet name
};

// Reads the attributes of every sheet of `fileName`; the workbook stream may be at most `cap`
// bytes. Throws Exception (no file name) for a damaged compound document or record stream.
TXlsBookAttrs ReadXlsBookAttrs(const QString& fileName, qint64 cap);

} // namespace sheet::detail
