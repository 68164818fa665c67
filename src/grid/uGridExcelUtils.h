// Export of what a tree grid shows into a worksheet: widths, grouped headings, the visible rows as
// display texts with their tree depth as outline levels, text format for string columns, and the
// fonts and fills the grid draws; and the export into a workbook that the desktop then opens.
#pragma once

#include "uSGrid.h"
#include "uSheetWriter.h"

#include <QStringList>

#include <functional>

namespace grid {

class TGridExcelUtils {
public:
    TGridExcelUtils() = delete;

    // Rows go to the sheet in chunks of this many rows at most.
    static constexpr int ChunkRows = 201;

    // Fills `ASheet` with the grid's exported columns (the visible definitions after the first)
    // and visible rows; answers the number of heading rows (2 when a column is grouped, else 1).
    // An Exception while a chunk of rows is written is reported through the diagnostics sink and
    // the export goes on with the next chunk; other errors propagate. Texts cut to the format's
    // cell limit are reported once.
    static int ExportToExcelSheet(TSGrid* AGrid, sheet::TSheetWriter& ASheet);

    // Exports the grid into a new workbook whose summary rows stand above their details, with
    // the heading rows and the first column frozen, saves it atomically as "<sheet name>.xlsx"
    // in the private temporary folder and opens it with the desktop's application. When no
    // application opens it, reports "系统没有安装Excel" and the file's path, and answers false.
    // A failed save throws Exception (no partial file is left). `AWpsFirst` and the application
    // identifiers are accepted for the callers' sake: the file opens with whatever the desktop
    // has.
    static bool OpenInExcel(TSGrid* AGrid, const QString& ASheetName, bool AWpsFirst);
    static bool OpenInExcel(TSGrid* AGrid, const QString& ASheetName, const QStringList& AProgIds);
    // Where OpenInExcel saves the workbook for `ASheetName`.
    static QString ExportFilePath(const QString& ASheetName);

    // Called inside each chunk's guarded block with its first and last view index (tests inject
    // failures here).
    static inline std::function<void(int first, int last)> OnWriteChunk;
};

} // namespace grid
