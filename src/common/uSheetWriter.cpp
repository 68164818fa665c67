// The sheet writer over libxlsxwriter: each distinct cell format becomes one workbook format,
// the workbook is built in a private temporary file and then copied atomically to its target.
#include "uSheetWriter.h"

#include "uException.h"
#include "uFileSystem.h"
#include "uNumberText.h"
#include "uSharedLibrary.h"
#include "uTempFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace sheet {

namespace {

// libxlsxwriter, with the zip and crypto libraries it pulls in, is a good part of the dynamic
// loader's work at start, yet only a workbook export needs it: it is loaded on the first save.
// The soname is the one the Debian libxlsxwriter4 package provides and our headers come from.
const char* xlsxWriterSoname = "libxlsxwriter.so.4";

// The libxlsxwriter functions this file calls, resolved once from the loaded library.
struct XlsxWriterApi {
    // decltype takes each signature from the header in an unevaluated operand, so this file needs
    // no link to the library itself. A function added here must also be added to the resolve chain
    // in xlsx(), or its pointer stays null.
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_border) format_set_border = nullptr;
    decltype(&::format_set_align) format_set_align = nullptr;
    decltype(&::format_set_num_format_index) format_set_num_format_index = nullptr;
    decltype(&::format_set_font_size) format_set_font_size = nullptr;
    decltype(&::format_set_font_color) format_set_font_color = nullptr;
    decltype(&::format_set_pattern) format_set_pattern = nullptr;
    decltype(&::format_set_bg_color) format_set_bg_color = nullptr;
    decltype(&::worksheet_set_column_opt) worksheet_set_column_opt = nullptr;
    decltype(&::worksheet_set_row_opt) worksheet_set_row_opt = nullptr;
    decltype(&::worksheet_write_blank) worksheet_write_blank = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_merge_range) worksheet_merge_range = nullptr;
    decltype(&::worksheet_outline_settings) worksheet_outline_settings = nullptr;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
};

// Loads libxlsxwriter once for the whole process (thread-safe); the export fails with the
// library's name when it is missing or lacks a function.
const XlsxWriterApi& xlsx()
{
    // Static because every later call uses the same filled table for the rest of the process.
    static XlsxWriterApi api;
    static const XlsxWriterApi* const loaded
        = platform::LoadSharedLibraryApi(xlsxWriterSoname, api, [](void* library, XlsxWriterApi& into) {
              using platform::ResolveFunction;
              // The && chain stops at the first name that cannot be resolved, so a library lacking
              // one function is refused as a whole rather than used with a null pointer.
              return ResolveFunction(library, "workbook_new_opt", into.workbook_new_opt)
                  && ResolveFunction(library, "workbook_add_worksheet", into.workbook_add_worksheet)
                  && ResolveFunction(library, "workbook_add_format", into.workbook_add_format)
                  && ResolveFunction(library, "workbook_close", into.workbook_close)
                  && ResolveFunction(library, "format_set_bold", into.format_set_bold)
                  && ResolveFunction(library, "format_set_border", into.format_set_border)
                  && ResolveFunction(library, "format_set_align", into.format_set_align)
                  && ResolveFunction(library, "format_set_num_format_index", into.format_set_num_format_index)
                  && ResolveFunction(library, "format_set_font_size", into.format_set_font_size)
                  && ResolveFunction(library, "format_set_font_color", into.format_set_font_color)
                  && ResolveFunction(library, "format_set_pattern", into.format_set_pattern)
                  && ResolveFunction(library, "format_set_bg_color", into.format_set_bg_color)
                  && ResolveFunction(library, "worksheet_set_column_opt", into.worksheet_set_column_opt)
                  && ResolveFunction(library, "worksheet_set_row_opt", into.worksheet_set_row_opt)
                  && ResolveFunction(library, "worksheet_write_blank", into.worksheet_write_blank)
                  && ResolveFunction(library, "worksheet_write_number", into.worksheet_write_number)
                  && ResolveFunction(library, "worksheet_write_string", into.worksheet_write_string)
                  && ResolveFunction(library, "worksheet_merge_range", into.worksheet_merge_range)
                  && ResolveFunction(library, "worksheet_outline_settings", into.worksheet_outline_settings)
                  && ResolveFunction(library, "worksheet_freeze_panes", into.worksheet_freeze_panes)
                  && ResolveFunction(library, "lxw_strerror", into.lxw_strerror);
          });
    // The outcome of the load is kept in a static: after a load that returned null, each later
    // export throws here again without another try.
    if (!loaded)
        throw Exception(
            QStringLiteral("无法加载系统的表格组件 %1。").arg(QString::fromLatin1(xlsxWriterSoname)));
    return *loaded;
}

// Deletes a half-built workbook (libxlsxwriter frees it on close only).
struct TWorkbookCloser {
    // Null means there is nothing to close: either creation failed, or WriteWorkbook has taken the
    // book back to close it itself.
    lxw_workbook* Book;
    ~TWorkbookCloser()
    {
        // A non-null book can only come from a loaded library, so xlsx() does not throw inside
        // this destructor. The result of the close is dropped, since another error is already on
        // its way.
        if (Book)
            xlsx().workbook_close(Book);
    }
};

// The two-argument arg() fills both markers in one pass, so a "%2" inside the path is left as it
// is instead of being replaced by the reason.
[[noreturn]] void ThrowSheetError(const QString& path, const QString& why)
{
    throw Exception(QStringLiteral("文件“%1”保存失败：%2").arg(path, why));
}

// Sets just the attributes that differ from the defaults of TSheetCellFormat. The returned format
// belongs to the workbook and is freed with it, so the caller must neither free it nor use it
// after the close.
lxw_format* MakeFormat(lxw_workbook* book, const TSheetCellFormat& f)
{
    lxw_format* format = xlsx().workbook_add_format(book);
    if (f.Bold)
        xlsx().format_set_bold(format);
    if (f.Border)
        xlsx().format_set_border(format, LXW_BORDER_THIN);
    if (f.CentreAcross)
        xlsx().format_set_align(format, LXW_ALIGN_CENTER_ACROSS);
    if (f.TextFormat)
        xlsx().format_set_num_format_index(format, 49); // the built-in "@"
    if (f.FontSize > 0)
        xlsx().format_set_font_size(format, f.FontSize);
    // Colours are signed so that -1 can mean "not set"; the test must come before the cast, which
    // would turn -1 into a huge unsigned value.
    if (f.FontColor >= 0)
        xlsx().format_set_font_color(format, lxw_color_t(f.FontColor));
    if (f.FillColor >= 0) {
        // A background colour shows only together with a fill pattern, so both are set.
        xlsx().format_set_pattern(format, LXW_PATTERN_SOLID);
        xlsx().format_set_bg_color(format, lxw_color_t(f.FillColor));
    }
    return format;
}

} // namespace

// The steps build on each other: "'a/b'" first becomes "'a_b'", then "a_b".
QString SafeSheetName(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe)
        if (QStringView(u"[]:*?/\\").contains(c))
            c = u'_';
    // Cut before the apostrophes are stripped, because the cut itself may leave an apostrophe at
    // the end.
    safe.truncate(kMaxSheetNameChars);
    while (safe.startsWith(u'\''))
        safe.remove(0, 1);
    while (safe.endsWith(u'\''))
        safe.chop(1);
    // Trimming serves only the emptiness test: a name of spaces becomes "Sheet1", while " a "
    // keeps its spaces.
    return safe.trimmed().isEmpty() ? QStringLiteral("Sheet1") : safe;
}

// Letters are digits from 1 to 26 with no zero, hence the n - 1 in both steps. For 28, 27 % 26 = 1
// gives "B", then n = 27 / 26 = 1 gives "A" in front: "AB". Zero or a negative column gives an
// empty string.
QString SheetColumnLetters(int col)
{
    QString letters;
    for (int n = col; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Grows the grid on demand, so merely asking for a cell creates it and can raise RowCount. Rows
// have different lengths, each reaching only to its last touched column. Growth may move cells, so
// a returned reference must not be kept across a call that touches another cell.
TSheetWriter::TCell& TSheetWriter::CellAt(int row, int col)
{
    // Checked before the resize, so a bad index cannot cause a huge allocation; the message shows
    // 1-based numbers.
    if (row < 0 || row >= kMaxSheetRows || col < 0 || col >= kMaxSheetCols)
        throw Exception(QStringLiteral("单元格(%1, %2)超出工作表范围").arg(row + 1).arg(col + 1));
    if (size_t(row) >= FCells.size())
        FCells.resize(size_t(row) + 1);
    std::vector<TCell>& cells = FCells[size_t(row)];
    if (size_t(col) >= cells.size())
        cells.resize(size_t(col) + 1);
    return cells[size_t(col)];
}

void TSheetWriter::SetValue(int row, int col, const QString& text)
{
    TCell& cell = CellAt(row, col);
    cell.HasValue = true;
    cell.Text = text;
    if (cell.Text.size() > kMaxCellChars) {
        // Never split a surrogate pair at the cut.
        int cut = kMaxCellChars;
        // With a high surrogate at index 32766 the cut moves to 32766, which drops the whole pair
        // and keeps 32766 units.
        if (cell.Text.at(cut - 1).isHighSurrogate())
            --cut;
        cell.Text.truncate(cut);
        ++FTruncated;
    }
}

// The reference points into the grid: finish with it before touching another cell through
// SetValue, Format or Merge.
TSheetCellFormat& TSheetWriter::Format(int row, int col)
{
    return CellAt(row, col).Format;
}

// Unlike CellAt, this neither grows the grid nor throws. Null is returned outside the stored cells
// and for a cell that has only a format; a value set to empty text gives a non-null pointer. The
// pointer is subject to the same growth rule as CellAt's references.
const QString* TSheetWriter::Value(int row, int col) const
{
    if (row < 0 || size_t(row) >= FCells.size() || col < 0 || size_t(col) >= FCells[size_t(row)].size())
        return nullptr;
    const TCell& cell = FCells[size_t(row)][size_t(col)];
    return cell.HasValue ? &cell.Text : nullptr;
}

void TSheetWriter::Merge(int firstRow, int firstCol, int lastRow, int lastCol)
{
    // Both corners are created for their range check, before the merge is recorded. The first
    // corner must also exist because WriteWorkbook indexes it without a check.
    CellAt(lastRow, lastCol);
    CellAt(firstRow, firstCol);
    FMerges.push_back({firstRow, firstCol, lastRow, lastCol});
}

void TSheetWriter::WriteWorkbook(const QByteArray& tempPath) const
{
    // The zeroed options leave the library's constant-memory mode off, so cells stay in memory
    // until the close and the merge step may rewrite rows already written.
    lxw_workbook_options options {};
    options.use_zip64 = LXW_FALSE;
    TWorkbookCloser closer {xlsx().workbook_new_opt(tempPath.constData(), &options)};
    if (!closer.Book)
        throw Exception(QStringLiteral("无法创建工作簿"));
    lxw_worksheet* ws = xlsx().workbook_add_worksheet(closer.Book, FName.toUtf8().constData());
    if (!ws)
        throw Exception(QStringLiteral("工作表名称“%1”无效").arg(FName));

    // Shares one workbook format among all cells with equal attributes. The pointers belong to the
    // book and lose their meaning once it is closed.
    std::map<TSheetCellFormat, lxw_format*> formats;
    const auto formatOf = [&](const TSheetCellFormat& f) -> lxw_format* {
        // An all-default format maps to null, which also tells the cell loop that an empty cell
        // need not be written.
        if (f == TSheetCellFormat {})
            return nullptr;
        auto it = formats.find(f);
        if (it == formats.end())
            it = formats.emplace(f, MakeFormat(closer.Book, f)).first;
        return it->second;
    };

    for (const auto& [col, info] : FColumns) {
        lxw_row_col_options opt {};
        opt.hidden = info.Hidden;
        // A column that was only hidden still has the width -1 and gets the library's default
        // width.
        xlsx().worksheet_set_column_opt(ws, lxw_col_t(col), lxw_col_t(col),
            info.Width >= 0 ? info.Width : LXW_DEF_COL_WIDTH, nullptr, &opt);
    }
    for (const auto& [row, info] : FRows) {
        lxw_row_col_options opt {};
        opt.hidden = info.Hidden;
        // The file counts levels from 0: level 1 becomes 0, level 3 becomes 2, and level 9 is
        // clamped from 8 to 7.
        opt.level = uint8_t(std::clamp(info.Level - 1, 0, kMaxOutlineLevel));
        xlsx().worksheet_set_row_opt(ws, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, nullptr, &opt);
    }
    for (size_t r = 0; r < FCells.size(); ++r) {
        for (size_t c = 0; c < FCells[r].size(); ++c) {
            const TCell& cell = FCells[r][c];
            lxw_format* format = formatOf(cell.Format);
            lxw_error err = LXW_NO_ERROR;
            double number = 0;
            // An empty cell is written only when it has a format, so that its border or fill still
            // appears.
            if (!cell.HasValue || cell.Text.isEmpty()) {
                if (format)
                    err = xlsx().worksheet_write_blank(ws, lxw_row_t(r), lxw_col_t(c), format);
            } else if (!cell.Format.TextFormat && platform::TryTextToFloat(cell.Text, number)
                && cell.Text.trimmed() == cell.Text) {
                // TextFormat is tested first, so digits in a text cell stay a string. The trim
                // comparison also keeps text with outer spaces, such as " 12", a string.
                err = xlsx().worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), number, format);
            } else {
                err = xlsx().worksheet_write_string(
                    ws, lxw_row_t(r), lxw_col_t(c), cell.Text.toUtf8().constData(), format);
            }
            if (err != LXW_NO_ERROR)
                throw Exception(QString::fromUtf8(xlsx().lxw_strerror(err)));
        }
    }
    // Merges follow the cells because merge_range writes the first cell again and fills the others
    // with blanks; in the reverse order the cell loop would overwrite that. The first cell's value
    // goes in as a string, even if it was written as a number above.
    for (const TMerge& m : FMerges) {
        const TCell& first = FCells[size_t(m.FirstRow)][size_t(m.FirstCol)];
        const lxw_error err = xlsx().worksheet_merge_range(ws, lxw_row_t(m.FirstRow), lxw_col_t(m.FirstCol),
            lxw_row_t(m.LastRow), lxw_col_t(m.LastCol), first.Text.toUtf8().constData(),
            formatOf(first.Format));
        if (err != LXW_NO_ERROR)
            throw Exception(QString::fromUtf8(xlsx().lxw_strerror(err)));
    }
    if (FSummaryAbove)
        xlsx().worksheet_outline_settings(ws, LXW_TRUE, LXW_FALSE, LXW_TRUE, LXW_FALSE);
    if (FFreezeRow > 0 || FFreezeCol > 0)
        xlsx().worksheet_freeze_panes(ws, lxw_row_t(FFreezeRow), lxw_col_t(FFreezeCol));

    lxw_workbook* book = closer.Book;
    // Closing frees the book even when it fails, so the guard lets go first; otherwise its
    // destructor would close the book a second time. The close is done here because it writes the
    // file, and its error must reach the caller.
    closer.Book = nullptr;
    const lxw_error err = xlsx().workbook_close(book);
    if (err != LXW_NO_ERROR)
        throw Exception(QString::fromUtf8(xlsx().lxw_strerror(err)));
}

void TSheetWriter::Save(const QString& path) const
{
    try {
        // Declared before the file opened inside it, so that file is closed before the folder is
        // removed, also when an exception leaves the block.
        QTemporaryDir work(platform::PrivateTempFolder() + QStringLiteral("/sheet-XXXXXX"));
        if (!work.isValid())
            throw Exception(work.errorString());
        const QString temp = work.filePath(QStringLiteral("book.xlsx"));
        WriteWorkbook(QFile::encodeName(temp));
        QFile built(temp);
        if (!built.open(QIODevice::ReadOnly))
            throw Exception(built.errorString());
        platform::fileSystem().writeFileAtomically(path, [&built](platform::IFile& file) {
            constexpr qint64 kChunk = 1 << 20;
            int64_t pos = 0;
            while (!built.atEnd()) {
                const QByteArray chunk = built.read(kChunk);
                // An empty read before the end means a read error; without the throw the loop
                // would never finish.
                if (chunk.isEmpty())
                    throw Exception(built.errorString());
                file.writeAllAt(pos, chunk.constData(), chunk.size());
                pos += chunk.size();
            }
        });
    } catch (const Exception& e) {
        ThrowSheetError(path, e.Message());
    } catch (const std::exception& e) {
        // what() is read in the local 8-bit encoding; the message then gets the same file name
        // prefix as the writer's own errors.
        ThrowSheetError(path, QString::fromLocal8Bit(e.what()));
    }
}

namespace detail {

// Takes effect only before the first call of xlsx(), whose result is kept. Only the pointer is
// stored, so the string must outlive that load.
void SetXlsxWriterLibraryName(const char* soname)
{
    xlsxWriterSoname = soname;
}

} // namespace detail

} // namespace sheet
