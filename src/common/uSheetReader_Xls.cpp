// The ".xls" reader: sheet names, used ranges and cell values through freexl (its date texts are
// already "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss"); the active sheet, row and column attributes
// and merges from the workbook stream's records.
#include "uNumberText.h"
#include "uSheetReader.h"
#include "uSheetReader_XlsRecords.h"

#include <QFile>

#include <freexl.h>

namespace sheet::detail {

namespace {

constexpr double kXlsDefaultWidth = 8.43;

class TXlsBook final : public ISheetBook {
public:
    TXlsBook(const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits)
        : FFile(fileName)
        , FLimits(limits)
    {
        const int rc = freexl_open(QFile::encodeName(fileName).constData(), &FHandle);
        if (rc != FREEXL_OK) {
            Close();
            Fail(rc);
        }
        unsigned int info = 0;
        if (freexl_get_info(FHandle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK
            && info == FREEXL_BIFF_OBFUSCATED) {
            Close();
            throw SheetReadError(
                QStringLiteral("文件“%1”已设置密码保护，请在Excel中取消密码后再导入。").arg(FFile));
        }
        unsigned int count = 0;
        if (freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
            Close();
            throw SheetReadError(
                QStringLiteral("文件“%1”不是有效的Excel工作簿：工作簿中没有工作表").arg(FFile));
        }
        for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
            const char* name = nullptr;
            freexl_get_worksheet_name(FHandle, (unsigned short)i, &name);
            FNames << QString::fromUtf8(name ? name : "");
        }
        try {
            FAttrs = ReadXlsBookAttrs(fileName, limits.MaxPartBytes);
        } catch (const Exception& e) {
            if (mode == TSheetOpenMode::Strict) {
                Close();
                throw SheetReadError(
                    QStringLiteral("文件“%1”不是有效的Excel工作簿：%2").arg(FFile, e.Message()));
            }
            FAttrs = {}; // extract-data mode: the values without the sheet attributes
        }
    }
    ~TXlsBook() override { Close(); }

    QStringList SheetNames() override { return FNames; }
    int ActiveSheet() override { return std::max(0, int(FNames.indexOf(FAttrs.ActiveName))); }
    int UsedRows(int sheet) override { return Select(sheet).first; }
    int UsedCols(int sheet) override { return Select(sheet).second; }
    bool ColumnHidden(int sheet, int col) override { return AttrsOf(sheet).ColumnHidden(col); }
    double ColumnWidth(int sheet, int col) override
    {
        return AttrsOf(sheet).ColumnWidth(col, kXlsDefaultWidth);
    }
    bool RowHidden(int sheet, int row) override { return AttrsOf(sheet).RowHidden(row); }
    int RowOutlineLevel(int sheet, int row) override { return AttrsOf(sheet).RowOutlineLevel(row); }
    bool MergeCells(int sheet, int row, int col) override { return AttrsOf(sheet).InMerge(row, col); }
    TSheetValues Values(int sheet, int firstRow, int lastRow, int lastCol) override
    {
        const auto [rows, cols] = Select(sheet);
        TSheetValues block;
        if (!StartValuesBlock(
                block, firstRow, lastRow, lastCol, FLimits.MaxCellsPerSheet, FFile, FNames[sheet]))
            return block;
        for (int r = firstRow; r <= std::min(lastRow, rows); ++r)
            for (int c = 1; c <= std::min(lastCol, cols); ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(FHandle, unsigned(r - 1), (unsigned short)(c - 1), &value)
                    != FREEXL_OK)
                    continue;
                block.Texts[size_t(r - firstRow) * size_t(lastCol) + size_t(c - 1)] = TextOf(value);
            }
        return block;
    }

private:
    [[noreturn]] void Fail(int rc) const
    {
        throw SheetReadError(
            QStringLiteral("文件“%1”不是有效的Excel工作簿（错误代码%2）。").arg(FFile).arg(rc));
    }
    void Close()
    {
        if (FHandle)
            freexl_close(FHandle);
        FHandle = nullptr;
    }
    QString TextOf(const FreeXL_CellValue& value) const
    {
        switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return platform::FloatToText(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            QString text = QString::fromUtf8(value.value.text_value);
            if (text.size() > FLimits.MaxStringChars)
                throw SheetReadError(QStringLiteral("文件“%1”中的文字超过%2个字符的限制。")
                                         .arg(FFile)
                                         .arg(FLimits.MaxStringChars));
            return text;
        }
        default:
            return {};
        }
    }
    const TXlsSheetAttrs& AttrsOf(int sheet)
    {
        static const TXlsSheetAttrs plain;
        Select(sheet);
        const auto it = FAttrs.Sheets.find(FNames[sheet]);
        return it == FAttrs.Sheets.end() ? plain : it->second;
    }
    // Makes `sheet` freexl's active sheet; its used rows and columns.
    std::pair<int, int> Select(int sheet)
    {
        if (sheet < 0 || sheet >= FNames.size())
            throw SheetReadError(QStringLiteral("文件“%1”中没有第%2个工作表。").arg(FFile).arg(sheet + 1));
        if (sheet != FSelected) {
            if (freexl_select_active_worksheet(FHandle, (unsigned short)sheet) != FREEXL_OK)
                throw SheetReadError(
                    QStringLiteral("文件“%1”的工作表“%2”已损坏。").arg(FFile, FNames[sheet]));
            unsigned int rows = 0;
            unsigned short cols = 0;
            if (freexl_worksheet_dimensions(FHandle, &rows, &cols) != FREEXL_OK)
                throw SheetReadError(
                    QStringLiteral("文件“%1”的工作表“%2”已损坏。").arg(FFile, FNames[sheet]));
            FSelected = sheet;
            FDims = {int(std::min<unsigned>(rows, 1u << 24)), int(cols)};
        }
        return FDims;
    }

    QString FFile;
    TSheetLimits FLimits;
    const void* FHandle = nullptr;
    QStringList FNames;
    int FSelected = -1;
    std::pair<int, int> FDims;
    TXlsBookAttrs FAttrs;
};

} // namespace

std::unique_ptr<ISheetBook> OpenXlsBook(
    const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits)
{
    return std::make_unique<TXlsBook>(fileName, mode, limits);
}

} // namespace sheet::detail
