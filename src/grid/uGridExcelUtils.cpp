// The grid's spreadsheet export: headings, rows in chunks, outline levels and cell formats into a
// sheet writer, and the workbook saved and handed to the desktop.
#include "uGridExcelUtils.h"

#include "uColor.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uHourglass.h"
#include "uSFDataSet_Row.h"
#include "uSafeFileName.h"
#include "uTempFolder.h"

#include <QSet>

namespace grid {

namespace {

// One exported column: its definition and the grid column that shows it (-1 when none).
struct TExportColumn {
    TSColDef* Def;
    int GridCol;
};

// Collects the visible definitions from index 1 on; definition 0 is left out even when visible.
// The position in the result is the sheet column, which the heading, text and format steps all
// rely on.
std::vector<TExportColumn> ExportedColumns(TSGrid* grid)
{
    std::vector<TExportColumn> cols;
    const TSColDefs& defs = grid->ColDefs();
    for (int d = 1; d < defs.Count(); ++d)
        if (defs.Items(d)->Visible())
            cols.push_back({defs.Items(d), grid->Columns().IndexOfColDef(d)});
    return cols;
}

// Writes one heading row, or two when a column is grouped. With columns A, X and Y in group G, and
// B, the cells of A and B are merged downwards over both rows, and G is merged across X and Y.
void WriteHeadings(sheet::TSheetWriter& sheet, const std::vector<TExportColumn>& cols, int headRows)
{
    const int n = int(cols.size());
    for (int k = 0; k < n; ++k)
        sheet.SetColumnWidth(k, cols[size_t(k)].Def->Width() / 6.0);
    if (headRows == 2) {
        int groupStart = -1;
        const auto closeGroup = [&](int end) {
            // A group of a single column has nothing to merge; its caption simply stays in its
            // cell.
            if (groupStart >= 0 && end > groupStart)
                sheet.Merge(0, groupStart, 0, end);
            groupStart = -1;
        };
        for (int k = 0; k < n; ++k) {
            const TSColDef* def = cols[size_t(k)].Def;
            if (!def->Grouped()) {
                closeGroup(k - 1);
                sheet.SetValue(0, k, def->Caption());
                sheet.Merge(0, k, 1, k);
                continue;
            }
            // Just neighbouring columns with the same group caption are joined; the same caption
            // after a break starts a new group.
            if (groupStart >= 0 && cols[size_t(groupStart)].Def->GroupCaption() == def->GroupCaption())
                continue;
            closeGroup(k - 1);
            sheet.SetValue(0, k, def->GroupCaption());
            groupStart = k;
        }
        // Closes a group that reaches the last column, which no later column would end.
        closeGroup(n - 1);
    }
    for (int k = 0; k < n; ++k)
        sheet.SetValue(headRows - 1, k, cols[size_t(k)].Def->Caption());
    for (int r = 0; r < headRows; ++r)
        for (int k = 0; k < n; ++k) {
            sheet::TSheetCellFormat& f = sheet.Format(r, k);
            f.Border = true;
            f.Bold = true;
            f.CentreAcross = true;
        }
}

// The text the export writes for `row` under `col`; a string field's caption joins `textCols`.
QString ExportCellText(TSGrid* grid, IBasicRow* row, const TExportColumn& col, QSet<QString>& textCols)
{
    TIntf<ISClass> cls = row->GetSClass();
    TIntf<ISRowField> field = col.Def->GetFieldDefByClass(cls.Get());
    // Rows of different classes can share the view, so a column may have no field for this row;
    // the text then starts empty, and the draw-text event can still supply one.
    QString text = field ? row->GetDrawText(field.Get()) : QString();
    // An empty cell is written empty: what the draw-text event shows in it is an input hint
    // (grey placeholder text), not the cell's value, and an import would take it for data.
    if (grid->OnGetFieldDrawText && !(field && text.isEmpty()))
        text = grid->OnGetFieldDrawText(field.Get(), row, -1, -1, text);
    if (!field)
        return text;
    auto* rowField = dynamic_cast<TSRowField*>(field->GetObject());
    auto* rowItem = dynamic_cast<TSBaseRowItem*>(row->GetObject());
    if (!rowField)
        return text;
    // A true boolean without a draw text is written as a word, while a false one stays empty.
    if (text.isEmpty() && rowField->FieldType() == sftBoolean && rowItem
        && rowItem->GetPropAsBoolean(rowField))
        text = QStringLiteral("是");
    // Empty texts do not count, so a string column without content is not marked as text.
    if (!text.isEmpty() && (rowField->FieldType() == sftString || rowField->FieldType() == sftShortString))
        textCols.insert(col.Def->Caption());
    return text;
}

// Font size, font colour and fill of every data cell, as the grid draws it.
void WriteCellFormats(
    TSGrid* grid, sheet::TSheetWriter& sheet, const std::vector<TExportColumn>& cols, int headRows)
{
    TViewList* view = grid->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        IBasicRow* row = view->Items(i);
        TIntf<ISClass> cls = row->GetSClass();
        // The formats are changed in place after the chunks have been written, so the border and
        // text format set there remain.
        for (size_t k = 0; k < cols.size(); ++k) {
            TIntf<ISRowField> field = cols[k].Def->GetFieldDefByClass(cls.Get());
            TxFontRec font;
            TxDrawBackParam back;
            grid->GetDrawParam(row, field.Get(), false, back, font, i + 1, cols[k].GridCol);
            sheet::TSheetCellFormat& f = sheet.Format(headRows + i, int(k));
            if (font.Size > 0)
                f.FontSize = font.Size;
            // The limits differ: a font colour of 0 keeps the sheet's default, while a fill of 0
            // is applied and a negative one means no fill.
            if (font.Color > 0)
                f.FontColor = ColorToRgb(font.Color);
            if (back.Color >= 0)
                f.FillColor = ColorToRgb(back.Color);
        }
    }
}

// Works in two passes. The first gathers the texts of the whole chunk and so completes textCols;
// the second writes them, so one string value gives its column the text format in all rows of the
// chunk. The gathering lies outside the try block, and an error there ends the export.
void WriteChunk(TSGrid* grid, sheet::TSheetWriter& sheet, const std::vector<TExportColumn>& cols,
    int headRows, int first, int last, int baseLevel, QSet<QString>& textCols)
{
    TViewList* view = grid->ViewList();
    std::vector<QStringList> texts;
    texts.reserve(size_t(last - first + 1));
    for (int i = first; i <= last; ++i) {
        IBasicRow* row = view->Items(i);
        QStringList line;
        for (const TExportColumn& col : cols)
            line << ExportCellText(grid, row, col, textCols);
        texts.push_back(std::move(line));
    }
    try {
        if (TGridExcelUtils::OnWriteChunk)
            TGridExcelUtils::OnWriteChunk(first, last);
        for (int i = first; i <= last; ++i) {
            const int sheetRow = headRows + i;
            for (size_t k = 0; k < cols.size(); ++k) {
                sheet::TSheetCellFormat& f = sheet.Format(sheetRow, int(k));
                f.TextFormat = textCols.contains(cols[k].Def->Caption());
                f.Border = true;
                sheet.SetValue(sheetRow, int(k), texts[size_t(i - first)][qsizetype(k)]);
            }
        }
        // Levels count from the first row of the view: with a base level of 1, a row at level 1
        // gets 1 and a row at level 3 gets 3.
        for (int i = last; i >= first; --i)
            sheet.SetRowOutlineLevel(headRows + i, view->Items(i)->GetLevel() - baseLevel + 1);
    } catch (const Exception& e) {
        platform::reportError(e.Message());
    }
}

} // namespace

int TGridExcelUtils::ExportToExcelSheet(TSGrid* AGrid, sheet::TSheetWriter& ASheet)
{
    platform::gui::THourglass hourglass;
    const std::vector<TExportColumn> cols = ExportedColumns(AGrid);
    const bool grouped
        = std::any_of(cols.begin(), cols.end(), [](const TExportColumn& c) { return c.Def->Grouped(); });
    const int headRows = grouped ? 2 : 1;
    // The writer's counter may already hold cuts from earlier use, so the warning reports the
    // difference.
    const int truncatedBefore = ASheet.TruncatedCells();
    WriteHeadings(ASheet, cols, headRows);

    TViewList* view = AGrid->ViewList();
    if (view && view->Count() > 0 && !cols.empty()) {
        const int baseLevel = view->Items(0)->GetLevel();
        // Shared by the chunks: a column found to hold strings keeps the text format in the chunks
        // after it.
        QSet<QString> textCols;
        // A view of 450 rows is written as 0 to 200, 201 to 401 and 402 to 449.
        for (int first = 0; first < view->Count(); first += ChunkRows) {
            const int last = std::min(first + ChunkRows - 1, view->Count() - 1);
            WriteChunk(AGrid, ASheet, cols, headRows, first, last, baseLevel, textCols);
        }
        // Runs once after the last chunk, outside its error handling, so an exception from here
        // reaches the caller.
        WriteCellFormats(AGrid, ASheet, cols, headRows);
    }
    const int truncated = ASheet.TruncatedCells() - truncatedBefore;
    if (truncated > 0)
        platform::reportWarning(QStringLiteral("有%1个单元格的文字超过%2个字符，导出时已截断。")
                                    .arg(truncated)
                                    .arg(sheet::kMaxCellChars));
    return headRows;
}

// A blank name falls back to "Sheet1". The same name gives the same path, so a later export under
// that name goes to the same file.
QString TGridExcelUtils::ExportFilePath(const QString& ASheetName)
{
    const QString name = ASheetName.trimmed().isEmpty() ? QStringLiteral("Sheet1") : ASheetName;
    return platform::PrivateTempFolder() + QLatin1Char('/') + platform::SafeFileName(name)
        + QStringLiteral(".xlsx");
}

bool TGridExcelUtils::OpenInExcel(TSGrid* AGrid, const QString& ASheetName, bool /*AWpsFirst*/)
{
    platform::gui::THourglass hourglass;
    sheet::TSheetWriter book;
    book.SetSummaryRowsAbove(true);
    if (!ASheetName.trimmed().isEmpty())
        book.SetSheetName(ASheetName);
    // The export comes before the panes are frozen, because its result tells how many heading rows
    // to hold in place.
    const int headRows = ExportToExcelSheet(AGrid, book);
    book.FreezePanes(headRows, 1);
    const QString path = ExportFilePath(ASheetName);
    // A failed save throws, so the desktop is not asked to open a file that was not written.
    book.Save(path);
    if (platform::gui::desktop().openFile(path))
        return true;
    platform::gui::ReportNotOpened(path, QStringLiteral("系统没有安装Excel"));
    return false;
}

bool TGridExcelUtils::OpenInExcel(TSGrid* AGrid, const QString& ASheetName, const QStringList& /*AProgIds*/)
{
    return OpenInExcel(AGrid, ASheetName, false);
}

} // namespace grid
