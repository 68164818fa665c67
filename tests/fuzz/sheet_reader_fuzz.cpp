// Fuzz target: any bytes opened as a spreadsheet, strictly and in extract-data mode, give a
// workbook or SheetReadError, never a crash, a hang or an unbounded allocation.
#include "uSheetReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    sheet::TSheetLimits limits;
    limits.MaxPartBytes = 16 << 20;
    limits.MaxTotalBytes = 64 << 20;
    limits.MaxCellsPerSheet = 1 << 20;
    for (sheet::TSheetOpenMode mode : {sheet::TSheetOpenMode::Strict, sheet::TSheetOpenMode::ExtractData}) {
        try {
            auto book = sheet::OpenSheetBook(path, mode, limits);
            for (int s = 0; s < book->SheetNames().size(); ++s) {
                const int rows = book->UsedRows(s);
                const int cols = book->UsedCols(s);
                for (int first = 1; first <= std::min(rows, 2000); first += 501)
                    book->Values(s, first, std::min(first + 500, rows), std::min(cols, 256));
                book->RowHidden(s, 1);
                book->ColumnWidth(s, 1);
                book->MergeCells(s, 1, 1);
            }
        } catch (const sheet::SheetReadError&) {
        }
    }
    return 0;
}
