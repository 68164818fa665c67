// The ".xls" workbook read from the BIFF8 or BIFF5 records of its workbook stream: sheet names, the
// active sheet, every cell value (shared strings, labels, numbers, formula results, booleans,
// errors, dates by their number formats) and the sheet layout (rows, columns, merged areas).
#pragma once

#include "uException.h"
#include "uSheetLayout.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace sheet::detail {

// What a cell holds. Blank cells (formatting only) are not kept.
enum class TXlsCellKind : uint8_t { Number, Date, Text, Bool, Error };

struct TXlsCell {
    int Row = 0; // 1-based
    int Col = 0; // 1-based
    TXlsCellKind Kind = TXlsCellKind::Number;
    bool Flag = false; // the value of a Bool cell
    double Number = 0; // Number and Date cells
    uint32_t Text = 0; // Text cells: index into TXlsWorkbook::Strings
};

struct TXlsSheet : TSheetLayout {
    QString Name;
    std::vector<TXlsCell> Cells; // sorted by row, then column
    int UsedRows = 0; // the last row and column holding a value
    int UsedCols = 0;
};

struct TXlsWorkbook {
    std::vector<TXlsSheet> Sheets; // worksheets in tab order; chart and macro sheets are left out
    int Active = 0; // index into Sheets
    bool Date1904 = false;
    std::vector<QString> Strings; // the shared strings, then the texts of labels and formulas
};

// A workbook whose records are encrypted (FILEPASS).
class XlsEncryptedError : public Exception {
public:
    using Exception::Exception;
};

// libgsf, which opens the compound document, cannot be loaded (the text names it).
class XlsLibraryError : public Exception {
public:
    using Exception::Exception;
};

// Reads the whole workbook of `fileName`. The workbook stream may be at most
// `limits.MaxPartBytes`, one text at most `limits.MaxStringChars`; a sheet keeps at most
// merged areas costing `limits.MaxMergeCostPerSheet` (its index says when they cost more). Throws
// SheetReadError naming the file for a sheet of more than `limits.MaxCellsPerSheet` cell
// records, XlsEncryptedError, XlsLibraryError when libgsf cannot be loaded, or Exception (no file name)
// for a damaged compound document or record stream, any record running past its stream or a
// sheet whose offset leads to no worksheet of its own included, for workbooks older than BIFF5
// (Excel 95) and for a code page whose texts cannot be read.
TXlsWorkbook ReadXlsWorkbook(const QString& fileName, const TSheetLimits& limits);

// Whether `fileName` is a compound document holding a stream named `streamName` at its top
// level, by its directory (wherever in the file that lies). False for a file that is no readable
// compound document, or when libgsf cannot be loaded.
bool CompoundHoldsStream(const QString& fileName, const char* streamName);

// The libgsf the first ".xls" read loads, by soname ("libgsf-1.so.114" unless changed). Only
// tests change it, to stand for a machine without the library; a read that cannot load it
// throws XlsLibraryError, as every later one does.
void SetXlsLibraryName(const char* soname);

} // namespace sheet::detail
