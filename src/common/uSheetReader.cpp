// The spreadsheet reader's common part: picking the reader by content, the application object,
// the caps from the options, value blocks and the date rules both readers share.
#include "uSheetReader.h"
#include "uSheetLayout.h"
#include "uSheetReader_XlsRecords.h"

#include "uAppIntf.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace sheet {

namespace {

const char kZipSignature[] = "PK\x03\x04";
const char kEmptyZipSignature[] = "PK\x05\x06";
const char kCompoundSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

} // namespace

TSheetLimits TSheetLimits::FromOptions(ISysOption* options)
{
    TSheetLimits limits;
    if (!options)
        return limits;
    const QString section = QStringLiteral("SheetImport");
    // A missing key reads as -1 and, like a setting of 0 or below, leaves the default, so the
    // options cannot switch a cap off. The value is widened before the multiplication: 4096 MB is
    // 2^32 bytes, more than an int holds.
    const auto read = [&](const char* key, qint64 current, qint64 unit) {
        const int value = options->ReadInteger(section, QString::fromLatin1(key), -1);
        return value > 0 ? qint64(value) * unit : current;
    };
    limits.MaxPartBytes = read("MaxPartMB", limits.MaxPartBytes, 1 << 20);
    limits.MaxTotalBytes = read("MaxTotalMB", limits.MaxTotalBytes, 1 << 20);
    limits.MaxCellsPerSheet = read("MaxCellsPerSheet", limits.MaxCellsPerSheet, 1);
    limits.MaxStringChars = read("MaxStringChars", limits.MaxStringChars, 1);
    limits.MaxPartNodes = read("MaxPartNodes", limits.MaxPartNodes, 1);
    limits.MaxSharedNodes = read("MaxSharedNodes", limits.MaxSharedNodes, 1);
    limits.MaxMergeCostPerSheet = read("MaxMergeCostPerSheet", limits.MaxMergeCostPerSheet, 1);
    return limits;
}

QString TSheetValues::Text(int row, int col) const
{
    if (row < 1 || row > Rows || col < 1 || col > Cols)
        return {};
    // In a block of 5 columns, cell (2, 3) is at index 1 * 5 + 2 = 7.
    return Texts[size_t(row - 1) * size_t(Cols) + size_t(col - 1)];
}

bool TSheetValues::IsError(int row, int col) const
{
    if (row < 1 || row > Rows || col < 1 || col > Cols)
        return false;
    return Errors[size_t(row - 1) * size_t(Cols) + size_t(col - 1)];
}

std::unique_ptr<ISheetBook> OpenSheetBook(
    const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw SheetReadError(QStringLiteral("无法打开文件“%1”：%2").arg(fileName, file.errorString()));
    // Eight bytes are as many as the longest signature needs. A shorter file gives a shorter head,
    // and an empty one matches no signature and ends in the last throw.
    const QByteArray head = file.read(8);
    if (head.startsWith(kZipSignature) || head.startsWith(kEmptyZipSignature))
        return detail::OpenXlsxBook(fileName, mode, limits);
    if (head == QByteArray(kCompoundSignature, 8)) {
        // An encrypted ".xlsx" is a compound document holding this stream; its directory is
        // read wherever it lies, so a package of any size is recognised.
        if (detail::CompoundHoldsStream(fileName, "EncryptedPackage"))
            throw SheetReadError(
                QStringLiteral("文件“%1”已设置密码保护，请在Excel中取消密码后再导入。").arg(fileName));
        return detail::OpenXlsBook(fileName, mode, limits);
    }
    throw SheetReadError(QStringLiteral("文件“%1”不是可识别的Excel工作簿（.xlsx或.xls）。").arg(fileName));
}

// The reference holds until Close or the next successful open replaces the book.
ISheetBook& TSheetApplication::Book() const
{
    if (!FBook)
        throw SheetReadError(QStringLiteral("没有打开的工作簿。"));
    return *FBook;
}

void TSheetApplication::Use(const QString& fileName, TSheetOpenMode mode)
{
    const QFileInfo info(fileName);
    // Taken out and cleared on every call, so a refusal can only answer the open that directly
    // follows it. Size and modification time must still match, or the file is read again.
    const std::optional<TRefusal> refusal = std::exchange(FRefusal, std::nullopt);
    if (mode == TSheetOpenMode::ExtractData && refusal && refusal->File == fileName
        && refusal->Size == info.size() && refusal->Modified == info.lastModified())
        throw SheetReadError(refusal->Message);
    try {
        // A failed open throws before the assignment, so the earlier book and FFileName stay as
        // they were.
        FBook = OpenSheetBook(fileName, mode, FLimits);
    } catch (const SheetReadError& e) {
        // A refusal that strict mode alone makes is not kept, because extract-data mode may still
        // read that file.
        if (mode == TSheetOpenMode::Strict && !e.StrictModeOnly())
            FRefusal = TRefusal {fileName, info.size(), info.lastModified(), e.Message()};
        throw;
    }
    FFileName = fileName;
}

std::unique_ptr<TSheetApplication> CreateOleObjectOfAny(const QStringList& /*progIds*/, TSheetLimits limits)
{
    return std::make_unique<TSheetApplication>(limits);
}

std::unique_ptr<TSheetApplication> CreateExcelApplication(bool /*othersFirst*/, TSheetLimits limits)
{
    return CreateOleObjectOfAny({}, limits);
}

QString SheetSerialToText(double serial, bool date1904)
{
    // NaN would pass both comparisons, so it needs the finiteness test before the conversions to
    // integers below.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    double dayPart = std::floor(serial);
    qint64 seconds = qint64(std::llround((serial - dayPart) * 86400.0));
    // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at midnight
    // instead of 24:00:00. As the carry comes before the test for day 0, 0.999999 turns into a
    // date as well.
    if (seconds >= 86400) {
        dayPart += 1;
        seconds -= 86400;
    }
    const qint64 days = qint64(dayPart);
    // The two 1900 bases differ by one day to step over serial 60: 59 gives 28 February 1900 and
    // 61 gives 1 March. Serial 60 shares its date with 59.
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days >= 61)
        date = QDate(1899, 12, 30).addDays(days);
    else if (days == 60)
        date = QDate(1900, 2, 28); // the 1900 system counts a 29 February that never was
    else
        date = QDate(1899, 12, 31).addDays(days);
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // A time of day alone is stored as a serial below 1 in either date system (day 0 of the 1900
    // system is no date at all). Only midnight of 1 January 1904, serial 0 itself, is a date.
    if (days == 0 && (!date1904 || seconds > 0))
        return time;
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (seconds > 0)
        text += u' ' + time;
    return text;
}

// Stops at the first date letter that would be shown as a value: 0.00"days" is no date, while
// [h]:mm is one through its mm.
bool IsDateFormatCode(const QString& code)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            // The index lands on the closing quote and the loop steps past it. Without the check
            // below, a missing quote would leave -1 and the scan would start over without end.
            i = code.indexOf(u'"', i + 1);
            if (i < 0)
                return false;
        } else if (c == u'[') {
            i = code.indexOf(u']', i + 1);
            if (i < 0)
                return false;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Each of these marks takes the character after it as its operand, so the d in \d0 is
            // not a date letter.
            ++i;
        } else if (QStringView(u"yYmMdDhHsS").contains(c)) {
            return true;
        }
    }
    return false;
}

// Decides by the number alone, with no code text to scan; ids in the gaps, such as 23 to 26, are
// not dates.
bool IsBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47)
        || (id >= 50 && id <= 58);
}

} // namespace sheet

namespace sheet::detail {

bool StartValuesBlock(TSheetValues& block, int& firstRow, int lastRow, int lastCol, qint64 maxCells,
    const QString& file, const QString& sheetName)
{
    // The caller sees the raised value, which it needs to map rows, as row 1 of the block is sheet
    // row `firstRow`.
    firstRow = std::max(firstRow, 1);
    if (lastRow < firstRow || lastCol < 1)
        return false;
    // Widened before multiplying, since 1048576 rows by 16384 columns is 2^34 cells. The test
    // precedes the resize, so a block over the cap is never allocated.
    if (qint64(lastRow - firstRow + 1) * qint64(lastCol) > maxCells)
        throw SheetReadError(
            QStringLiteral("文件“%1”的工作表“%2”超过%3个单元格的限制。").arg(file, sheetName).arg(maxCells));
    block.Rows = lastRow - firstRow + 1;
    block.Cols = lastCol;
    // Resizing blanks only the cells it adds, so `block` has to come in without texts or flags.
    block.Texts.resize(size_t(block.Rows) * size_t(block.Cols));
    block.Errors.resize(block.Texts.size());
    return true;
}

} // namespace sheet::detail
