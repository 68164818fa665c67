// The sheet writer: one worksheet collected in memory (values, per-cell formats, merges, widths,
// outline levels, frozen panes) and saved as an ".xlsx" workbook through libxlsxwriter.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace sheet {

// Cell limits of the ".xlsx" format.
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetCols = 16384;
constexpr int kMaxCellChars = 32767;
constexpr int kMaxOutlineLevel = 7;
constexpr int kMaxSheetNameChars = 31;

// How a cell is shown. Colours are 0xRRGGBB; -1 leaves the spreadsheet's default.
struct TSheetCellFormat {
    bool Bold = false;
    bool Border = false; // a thin line on all four sides
    bool CentreAcross = false; // centred across the selection
    bool TextFormat = false; // number format "@": the value stays text
    double FontSize = 0; // points; 0 keeps the default
    int32_t FontColor = -1;
    int32_t FillColor = -1;
    bool operator==(const TSheetCellFormat&) const = default;
    auto operator<=>(const TSheetCellFormat&) const = default;
};

// A sheet name the format accepts: "[]:*?/\" become "_", at most 31 characters, no leading or
// trailing apostrophe; "Sheet1" when nothing is left.
QString SafeSheetName(const QString& name);

// Column letters of a 1-based column: 1 "A", 26 "Z", 27 "AA", 52 "AZ", 53 "BA".
QString SheetColumnLetters(int col);

// One worksheet being put together. Rows and columns are 0-based. Nothing touches the disk
// before Save.
class TSheetWriter {
public:
    void SetSheetName(const QString& name) { FName = SafeSheetName(name); }
    const QString& SheetName() const { return FName; }

    // A text value. At save time a text that reads as a number in a cell without TextFormat is
    // written as a number, as the spreadsheet would take it when typed; any other as a string.
    // Texts longer than kMaxCellChars are cut (see TruncatedCells). Throws Exception for a cell
    // outside the format's grid.
    void SetValue(int row, int col, const QString& text);
    // The format of a cell; the setters below change one attribute and keep the others.
    TSheetCellFormat& Format(int row, int col);
    const QString* Value(int row, int col) const;

    void SetColumnWidth(int col, double width) { FColumns[col].Width = width; }
    void SetColumnHidden(int col, bool hidden) { FColumns[col].Hidden = hidden; }
    // Outline level 1 is a top-level row (no grouping); deeper levels are clamped to the
    // format's deepest (kMaxOutlineLevel + 1).
    void SetRowOutlineLevel(int row, int level) { FRows[row].Level = level; }
    void SetRowHidden(int row, bool hidden) { FRows[row].Hidden = hidden; }
    // Merges the block; its first cell's value and format are shown across it.
    void Merge(int firstRow, int firstCol, int lastRow, int lastCol);
    // Summary rows of an outline stand above their details (the default puts them below).
    void SetSummaryRowsAbove(bool above) { FSummaryAbove = above; }
    // Rows above `row` and columns left of `col` stay in view.
    void FreezePanes(int row, int col)
    {
        FFreezeRow = row;
        FFreezeCol = col;
    }

    // Cells whose text was cut to kMaxCellChars so far.
    int TruncatedCells() const { return FTruncated; }
    int RowCount() const { return int(FCells.size()); }

    // Writes the workbook to `path` atomically through the program's file system: a failure
    // (a folder that cannot be written, a full disk) throws Exception naming the file and leaves
    // an earlier file at `path` as it was.
    void Save(const QString& path) const;

private:
    struct TCell {
        QString Text;
        bool HasValue = false;
        TSheetCellFormat Format;
    };
    struct TColumn {
        double Width = -1;
        bool Hidden = false;
    };
    struct TRowInfo {
        int Level = 1;
        bool Hidden = false;
    };
    struct TMerge {
        int FirstRow, FirstCol, LastRow, LastCol;
    };
    TCell& CellAt(int row, int col);
    void WriteWorkbook(const QByteArray& tempPath) const;

    QString FName = QStringLiteral("Sheet1");
    std::vector<std::vector<TCell>> FCells;
    std::map<int, TColumn> FColumns;
    std::map<int, TRowInfo> FRows;
    std::vector<TMerge> FMerges;
    bool FSummaryAbove = false;
    int FFreezeRow = 0;
    int FFreezeCol = 0;
    int FTruncated = 0;
};

namespace detail {
// Names the library the writer loads on its first save; for tests of a system without it.
void SetXlsxWriterLibraryName(const char* soname);
} // namespace detail

} // namespace sheet
