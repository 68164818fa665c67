// The ".xls" reader: the workbook (Excel 97 and later, or Excel 95) read whole from its records
// when opened, then answered from memory. Cell texts take the forms the ".xlsx" reader gives (dates
// "yyyy-mm-dd", booleans "True"/"False", numbers in the general format), so one workbook reads the
// same saved either way.
#include "uNumberText.h"
#include "uSheetReader.h"
#include "uSheetReader_XlsRecords.h"

namespace sheet::detail {

namespace {

constexpr double kXlsDefaultWidth = 8.43;

class TXlsBook final : public ISheetBook {
public:
    TXlsBook(const QString& fileName, const TSheetLimits& limits)
        : FFile(fileName)
        , FLimits(limits)
    {
        // A damaged workbook is refused in either open mode: records that do not read leave no
        // way to tell which values are missing.
        try {
            FBook = ReadXlsWorkbook(fileName, limits);
        } catch (const SheetReadError&) {
            throw;
        } catch (const XlsEncryptedError&) {
            throw SheetReadError(
                QStringLiteral("文件“%1”已设置密码保护，请在Excel中取消密码后再导入。").arg(FFile));
        } catch (const XlsLibraryError& e) {
            throw SheetReadError(QStringLiteral("文件“%1”无法读取：%2").arg(FFile, e.Message()));
        } catch (const Exception& e) {
            throw SheetReadError(QStringLiteral("文件“%1”不是有效的Excel工作簿：%2").arg(FFile, e.Message()));
        }
        for (const TXlsSheet& sheet : FBook.Sheets) {
            if (qint64(sheet.UsedRows) * qint64(sheet.UsedCols) > FLimits.MaxCellsPerSheet)
                throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”超过%3个单元格的限制。")
                                         .arg(FFile, sheet.Name)
                                         .arg(FLimits.MaxCellsPerSheet));
            // Overlapping areas are damage, refused in either open mode as the rest is.
            CheckSheetMerges(sheet.Merges, FLimits.MaxMergeCostPerSheet, true, FFile, sheet.Name);
        }
    }

    QStringList SheetNames() override
    {
        QStringList names;
        for (const TXlsSheet& sheet : FBook.Sheets)
            names << sheet.Name;
        return names;
    }
    int ActiveSheet() override { return FBook.Active; }
    int UsedRows(int sheet) override { return Sheet(sheet).UsedRows; }
    int UsedCols(int sheet) override { return Sheet(sheet).UsedCols; }
    bool ColumnHidden(int sheet, int col) override { return Sheet(sheet).ColumnHidden(col); }
    double ColumnWidth(int sheet, int col) override
    {
        return Sheet(sheet).ColumnWidth(col, kXlsDefaultWidth);
    }
    bool RowHidden(int sheet, int row) override { return Sheet(sheet).RowHidden(row); }
    int RowOutlineLevel(int sheet, int row) override { return Sheet(sheet).RowOutlineLevel(row); }
    bool MergeCells(int sheet, int row, int col) override { return Sheet(sheet).InMerge(row, col); }
    TSheetValues Values(int sheet, int firstRow, int lastRow, int lastCol) override
    {
        const TXlsSheet& s = Sheet(sheet);
        TSheetValues block;
        if (!StartValuesBlock(block, firstRow, lastRow, lastCol, FLimits.MaxCellsPerSheet, FFile, s.Name))
            return block;
        auto it = std::lower_bound(s.Cells.begin(), s.Cells.end(), firstRow,
            [](const TXlsCell& cell, int row) { return cell.Row < row; });
        for (; it != s.Cells.end() && it->Row <= lastRow; ++it) {
            if (it->Col > lastCol)
                continue;
            const size_t at = size_t(it->Row - firstRow) * size_t(lastCol) + size_t(it->Col - 1);
            block.Errors[at] = it->Kind == TXlsCellKind::Error;
            block.Texts[at] = TextOf(*it);
        }
        return block;
    }

private:
    const TXlsSheet& Sheet(int sheet) const
    {
        if (sheet < 0 || sheet >= int(FBook.Sheets.size()))
            throw SheetReadError(QStringLiteral("文件“%1”中没有第%2个工作表。").arg(FFile).arg(sheet + 1));
        return FBook.Sheets[size_t(sheet)];
    }
    QString TextOf(const TXlsCell& cell) const
    {
        switch (cell.Kind) {
        case TXlsCellKind::Number:
            return platform::FloatToText(cell.Number);
        case TXlsCellKind::Date: {
            const QString date = SheetSerialToText(cell.Number, FBook.Date1904);
            return date.isEmpty() ? platform::FloatToText(cell.Number) : date;
        }
        case TXlsCellKind::Text:
            return FBook.Strings[cell.Text];
        case TXlsCellKind::Bool:
            return cell.Flag ? QStringLiteral("True") : QStringLiteral("False");
        case TXlsCellKind::Error:
            break;
        }
        return {};
    }

    QString FFile;
    TSheetLimits FLimits;
    TXlsWorkbook FBook;
};

} // namespace

std::unique_ptr<ISheetBook> OpenXlsBook(
    const QString& fileName, TSheetOpenMode /*mode*/, const TSheetLimits& limits)
{
    return std::make_unique<TXlsBook>(fileName, limits);
}

} // namespace sheet::detail
