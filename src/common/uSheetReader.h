// The spreadsheet reader: what the import asks of a workbook (sheet names, the active sheet, used
// ranges, hidden rows and columns, widths, outline levels, cell values as text, merges), read from
// ".xlsx" and ".xls" files in-process. One application object opens a file and picks the reader
// by the file's content. Both readers give a cell the same text.
#pragma once

#include "uException.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ISysOption;

namespace sheet {

// Caps on what a workbook may make the reader take; exceeding one is an error naming the file.
struct TSheetLimits {
    qint64 MaxPartBytes = qint64(512) << 20; // one part once inflated
    qint64 MaxTotalBytes = qint64(2048) << 20; // all parts read, inflated
    qint64 MaxCellsPerSheet = 20000000; // used rows x used columns
    qint64 MaxStringChars = 1 << 20; // one cell text or shared string
    // Nodes (elements, comments, processing instructions, texts) a sheet may hold whatever they
    // carry, about a second's reading; more for each cell with a value.
    qint64 MaxPartNodes = qint64(4) << 20;
    // Nodes the shared strings may hold whatever they carry; more for each character of text. A
    // real table lists each text once, and only its texts of one character or none, its rich-text
    // formatting and its phonetic marks take from these (the largest, a full sheet column of the
    // shortest texts, some 42,000); a table of empty or one-character texts repeated is refused
    // after five million nodes read at most, in under a second.
    qint64 MaxSharedNodes = qint64(1) << 20;
    // What the distinct merged areas of one sheet may cost its index, in tree nodes (an area of
    // one row costs one): an area on every row of a full sheet four times over.
    qint64 MaxMergeCostPerSheet = qint64(4) << 20;
    // The caps from the options' section "SheetImport" (keys "MaxPartMB", "MaxTotalMB",
    // "MaxCellsPerSheet", "MaxStringChars", "MaxPartNodes", "MaxSharedNodes",
    // "MaxMergeCostPerSheet"); the defaults above for missing keys or no options.
    static TSheetLimits FromOptions(ISysOption* options);
};

// A spreadsheet file that cannot be read; the text names the file. StrictModeOnly: strict mode
// alone refuses it, for a part that extract-data mode reads past or does without.
class SheetReadError : public Exception {
public:
    explicit SheetReadError(QString message, bool strictModeOnly = false)
        : Exception(std::move(message))
        , FStrictModeOnly(strictModeOnly)
    {
    }
    bool StrictModeOnly() const { return FStrictModeOnly; }

private:
    bool FStrictModeOnly;
};

// A block of values: rows of texts, rows first, with error cells flagged (their text is empty).
struct TSheetValues {
    int Rows = 0;
    int Cols = 0;
    std::vector<QString> Texts;
    std::vector<bool> Errors;
    // Cell (row, col) of the block, both from 1 as the import counts them; empty outside.
    QString Text(int row, int col) const;
    bool IsError(int row, int col) const;
};

// One opened workbook. Sheets are counted from 0, rows and columns from 1 (row 1, column A).
class ISheetBook {
public:
    virtual ~ISheetBook() = default;
    virtual QStringList SheetNames() = 0;
    virtual int ActiveSheet() = 0;
    // Used rows and columns counted from row 1 and column A: the last row and column that hold
    // a value (cells that only carry a format do not count; an empty sheet has 0 and 0).
    virtual int UsedRows(int sheet) = 0;
    virtual int UsedCols(int sheet) = 0;
    virtual bool ColumnHidden(int sheet, int col) = 0;
    // Width in characters; the format's default when the file gives none.
    virtual double ColumnWidth(int sheet, int col) = 0;
    virtual bool RowHidden(int sheet, int row) = 0;
    // 1 for a top-level row, greater for grouped rows.
    virtual int RowOutlineLevel(int sheet, int row) = 0;
    virtual bool MergeCells(int sheet, int row, int col) = 0;
    // Rows firstRow..lastRow and columns 1..lastCol.
    virtual TSheetValues Values(int sheet, int firstRow, int lastRow, int lastCol) = 0;
};

// How a workbook is opened: strictly, or in extract-data mode, where a part of an ".xlsx" that
// fails to parse is dropped and a sheet that breaks off gives the rows before the break. Shared
// strings that do not read, and a damaged ".xls", refuse the workbook in either mode.
enum class TSheetOpenMode { Strict, ExtractData };

// Opens `fileName` read-only, by content: a zip archive is read as ".xlsx", a compound document as
// ".xls"; the extension only decides for files of neither kind. Throws SheetReadError naming the
// file: not a spreadsheet, damaged, encrypted, or over a cap.
std::unique_ptr<ISheetBook> OpenSheetBook(
    const QString& fileName, TSheetOpenMode mode = TSheetOpenMode::Strict, const TSheetLimits& limits = {});

// The application object the import drives: opens one workbook at a time and answers for it.
class TSheetApplication {
public:
    explicit TSheetApplication(TSheetLimits limits = {})
        : FLimits(limits)
    {
    }
    // Opens the file read-only (Open) or in extract-data mode (OpenExtract) and makes it the
    // active workbook. Throws SheetReadError. Extract-data mode right after a strict open of the
    // same unchanged file that was refused for a reason either mode shares (a cap, encryption,
    // shared strings that do not read) throws that refusal again at once: reading the file once
    // more could only end in it.
    void Open(const QString& fileName) { Use(fileName, TSheetOpenMode::Strict); }
    void OpenExtract(const QString& fileName) { Use(fileName, TSheetOpenMode::ExtractData); }
    bool HasWorkbook() const { return bool(FBook); }
    // The active workbook; throws SheetReadError when none is open.
    ISheetBook& Book() const;
    const QString& FileName() const { return FFileName; }
    // Close and Quit: the workbook goes.
    void Close() { FBook.reset(); }
    void Quit() { Close(); }

private:
    void Use(const QString& fileName, TSheetOpenMode mode);
    // The last strict open's refusal that holds in either mode, with the file as it was then.
    struct TRefusal {
        QString File;
        qint64 Size = -1;
        QDateTime Modified;
        QString Message;
    };
    TSheetLimits FLimits;
    QString FFileName;
    std::unique_ptr<ISheetBook> FBook;
    std::optional<TRefusal> FRefusal;
};

// The reader factory standing in for starting a spreadsheet program. The identifiers and the
// "others first" flag are accepted and ignored: the readers are built in. Throws Exception
// "系统没有安装Excel" only when no reader can be made.
std::unique_ptr<TSheetApplication> CreateOleObjectOfAny(const QStringList& progIds, TSheetLimits limits = {});
std::unique_ptr<TSheetApplication> CreateExcelApplication(bool othersFirst, TSheetLimits limits = {});

// Shared by the readers: a serial day number as "yyyy-mm-dd", or "yyyy-mm-dd hh:nn:ss" when it
// has a time part, in the 1900 or the 1904 date system; a time of day alone (a serial below 1,
// other than 0 in the 1904 system) as "hh:nn:ss"; empty for a serial outside the years 1900 to
// 9999.
QString SheetSerialToText(double serial, bool date1904);
// Whether a number format code shows a date or time: date letters outside quotes and brackets.
bool IsDateFormatCode(const QString& code);
// Whether a built-in number format id is a date or time format.
bool IsBuiltinDateFormat(int id);

namespace detail {
std::unique_ptr<ISheetBook> OpenXlsxBook(
    const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits);
std::unique_ptr<ISheetBook> OpenXlsBook(
    const QString& fileName, TSheetOpenMode mode, const TSheetLimits& limits);
} // namespace detail

} // namespace sheet
