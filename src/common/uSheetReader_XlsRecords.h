// The sheet attributes of an ".xls" file that freexl does not give: active sheet, hidden rows and
// columns, widths, outline levels and merged areas, read from the workbook stream's records.
#pragma once

#include "uException.h"

#include <QString>

#include <map>
#include <vector>

namespace sheet::detail {

struct TXlsRowAttr {
    bool Hidden = false;
    int Level = 1;
};

struct TXlsColAttr {
    int First = 1, Last = 1; // 1-based columns
    double Width = 0; // characters
    bool Hidden = false;
    int Level = 1;
};

struct TXlsMergeArea {
    int FirstRow, FirstCol, LastRow, LastCol; // 1-based
};

struct TXlsSheetAttrs {
    std::map<int, TXlsRowAttr> Rows; // rows with attributes other than the plain ones
    std::vector<TXlsColAttr> Cols;
    std::vector<TXlsMergeArea> Merges;
};

struct TXlsBookAttrs {
    QString ActiveName;
    std::map<QString, TXlsSheetAttrs> Sheets; // by sheet name
};

// Reads the attributes of every sheet of `fileName`; the workbook stream may be at most `cap`
// bytes. Throws Exception (no file name) for a damaged compound document or record stream.
TXlsBookAttrs ReadXlsBookAttrs(const QString& fileName, qint64 cap);

} // namespace sheet::detail
