// The spreadsheet reader: ".xlsx" files written by libxlsxwriter and zipped by hand, the checked-in
// ".xls" files (tests/data/sheets/make_xls_fixtures.py) checked against xlrd and against the same
// workbook saved as ".xlsx", block reads, and damaged, hostile and encrypted files in both modes.
#include "cost_test_helpers.h"
#include "sheet_bomb_helpers.h"
#include "uSheetReader.h"
#include "uSheetReader_XlsRecords.h"
#include "uZipFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <functional>

namespace {

using namespace sheet;

// Gives one temporary directory to the whole test process: the static is made on the first call
// and removed with its contents at normal exit. Tests share it, so a file name used twice means
// the same file, as with generated.xlsx, which each call of WriteGeneratedBook writes afresh.
QString SheetFixtureDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Three sheets, the third active: a title on row 3, data below it, hidden row 6 and column C,
// column B 20 wide, outline levels 2 and 3, a merged block A10:A12, a date and a date-time, a
// code "007" as text, a cell in column 60 and a formula with its result.
QString WriteGeneratedBook()
{
    // The indices passed to libxlsxwriter below count from 0, while the reader's rows and columns
    // count from 1: index pair (3, 2) here is the cell the tests ask for as row 4, column 3.
    const QString path = SheetFixtureDir() + QStringLiteral("/generated.xlsx");
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    workbook_add_worksheet(book, "一");
    lxw_worksheet* second = workbook_add_worksheet(book, "二");
    lxw_worksheet* ws = workbook_add_worksheet(book, "数据");
    worksheet_write_string(second, 0, 0, "second", nullptr);
    worksheet_activate(ws);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    worksheet_write_string(ws, 2, 0, "标题", nullptr);
    // Indices 3 to 24 are sheet rows 4 to 25, which is where the expected 25 used rows come from.
    // Column B holds the index times 1.5, so row 4 reads 4.5 and row 25 reads 36.
    for (int r = 3; r < 25; ++r) {
        if (r < 9 || r > 11) // A10:A12 is the merged block
            worksheet_write_string(
                ws, lxw_row_t(r), 0, QStringLiteral("行%1").arg(r + 1).toUtf8().constData(), nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 1, r * 1.5, nullptr);
    }
    // Written as a string, so the leading zeros must survive; a reader turning numeric-looking
    // text into a number would give 7.
    worksheet_write_string(ws, 3, 2, "007", nullptr);
    lxw_datetime d {2024, 3, 5, 0, 0, 0};
    worksheet_write_datetime(ws, 4, 2, &d, date);
    lxw_datetime dt {2024, 3, 5, 13, 45, 30};
    worksheet_write_datetime(ws, 5, 2, &dt, dateTime);
    // libxlsxwriter does not calculate formulas, so the result is handed over with the formula: B7
    // holds 6 * 1.5 = 9, and twice that is 18. The reader is expected to return this stored
    // result.
    worksheet_write_formula_num(ws, 6, 2, "=B7*2", nullptr, 18);
    // Index 59 is column 60. This lone cell is what stretches the used columns to 60, far past the
    // data in A to C.
    worksheet_write_string(ws, 3, 59, "末列", nullptr);
    // The three members are hidden, outline level and collapsed. Index 5 below is sheet row 6 and
    // column index 2 is C.
    lxw_row_col_options hidden {1, 0, 0};
    worksheet_set_row_opt(ws, 5, LXW_DEF_ROW_HEIGHT, nullptr, &hidden);
    worksheet_set_column_opt(ws, 2, 2, 12, nullptr, &hidden);
    worksheet_set_column(ws, 1, 1, 20, nullptr);
    // The file stores outline levels from 0, while the reader reports an ungrouped row as level 1.
    // Stored levels 1 and 2 are therefore expected back as 2 and 3, on sheet rows 8 and 9.
    lxw_row_col_options level2 {0, 1, 0}, level3 {0, 2, 0};
    worksheet_set_row_opt(ws, 7, LXW_DEF_ROW_HEIGHT, nullptr, &level2);
    worksheet_set_row_opt(ws, 8, LXW_DEF_ROW_HEIGHT, nullptr, &level3);
    worksheet_merge_range(ws, 9, 0, 11, 0, "合并", nullptr);
    // Closing is what writes the file and also frees the workbook with its sheets and formats, so
    // none of the pointers above may be used after this line.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
}

// The parts of a small hand-made workbook; tests change one and zip them.
struct TSheetParts {
    // Maps a path inside the package to its bytes. Tests edit entries through operator[], which
    // creates an empty part when the key is misspelt, and a replace whose pattern is absent
    // changes nothing; when the XML below is altered, the patterns searched for by the tests must
    // be kept in step.
    std::map<QString, QByteArray> Parts;

    TSheetParts()
    {
        Parts["_rels/.rels"] = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";
        // The workbook and the sheet use an "x:" prefix while the styles and shared strings use
        // the default namespace, so element matching is exercised both ways. date1904 moves the
        // origin of dates: serial 0 is 1904-01-01 here.
        Parts["xl/workbook.xml"] = R"(<?xml version="1.0"?>
<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<x:workbookPr date1904="1"/>
<x:sheets><x:sheet name="表" sheetId="1" r:id="rId1"/></x:sheets>
</x:workbook>)";
        // Targets come in both legal forms: the sheet and the styles are relative to xl/, and the
        // shared strings start with a slash and so count from the package root.
        Parts["xl/_rels/workbook.xml.rels"] = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>
</Relationships>)";
        // A cell's s attribute is an index into cellXfs, not a format number. s="1" leads to
        // built-in date format 14, s="2" to 164, a plain number between quoted literals, and s="3"
        // to 165, a custom date with a locale tag in brackets and quoted year and month signs.
        Parts["xl/styles.xml"] = R"(<?xml version="1.0"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="&quot;第&quot;0&quot;号&quot;"/><numFmt numFmtId="165" formatCode="[$-804]yyyy&quot;年&quot;m&quot;月&quot;"/></numFmts>
<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>
</styleSheet>)";
        // The second string is split into runs that must be joined as "ri" + "ch " = "rich ",
        // keeping the preserved trailing blank. The phonetic text in rPh belongs to the same item
        // but must stay out of the result.
        Parts["xl/sharedStrings.xml"] = R"(<?xml version="1.0"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space="preserve">ch </t></r><rPh><t>ふり</t></rPh></si>
</sst>)";
        // No dimension; data from row 3; the cells of row 4 carry no references.
        Parts["xl/worksheets/sheet1.xml"] = R"(<?xml version="1.0"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:sheetData>
<x:row r="3"><x:c r="B3" t="s"><x:v>0</x:v></x:c><x:c r="C3" t="s"><x:v>1</x:v></x:c><x:c r="D3" t="e"><x:v>#DIV/0!</x:v></x:c></x:row>
<x:row r="4"><x:c t="inlineStr"><x:is><x:t>in&amp;line</x:t></x:is></x:c><x:c t="inlineStr"><x:is><x:r><x:t>a</x:t></x:r><x:r><x:t>b</x:t></x:r></x:is></x:c><x:c t="b"><x:v>1</x:v></x:c><x:c t="b"><x:v>0</x:v></x:c></x:row>
<x:row r="5"><x:c r="A5" s="1"><x:v>0</x:v></x:c><x:c r="B5" s="1"><x:v>1.5</x:v></x:c><x:c r="C5" s="2"><x:v>7</x:v></x:c><x:c r="D5" s="3"><x:v>45000</x:v></x:c><x:c r="E5"><x:v>0.1</x:v></x:c><x:c r="F5"><x:v>1E+20</x:v></x:c></x:row>
<x:row r="6"><x:c r="A6" t="str"><x:f>A1</x:f><x:v>公式</x:v></x:c></x:row>
</x:sheetData>
</x:worksheet>)";
    }
    // Packs the parts as they stand now into the shared directory and returns the path. It leaves
    // the parts unchanged, so a test can build, edit and zip in one expression, and commits the
    // archive before the path is handed out for opening.
    QString Zip(const QString& name) const
    {
        const QString path = SheetFixtureDir() + u'/' + name;
        TZipFile zip(path);
        for (const auto& [part, data] : Parts)
            zip.Add(part, data);
        zip.Commit();
        return path;
    }
};

// One expected cell: Sheet counts from 0, Row and Col count from 1, and Text is UTF-8.
struct TSheetCellCase {
    int Sheet, Row, Col;
    const char* Text;
};

// Checks each cell through a block of its own, one row high and reaching from column 1 to the
// cell's column.
void ExpectCells(ISheetBook& book, const std::vector<TSheetCellCase>& cases)
{
    for (const TSheetCellCase& c : cases) {
        // Rows of a block are numbered from its own first row, columns from the sheet's first. The
        // cell at row 25, column 2 is thus read back as Text(1, 2).
        const TSheetValues v = book.Values(c.Sheet, c.Row, c.Row, c.Col);
        EXPECT_EQ(v.Text(1, c.Col), QString::fromUtf8(c.Text)) << c.Sheet << ":" << c.Row << "," << c.Col;
    }
}

// Path of a checked-in file, as opposed to those written into the temporary directory. These are
// read in place and must not be modified; a test that needs a changed one works on a copy of its
// bytes.
QString SheetFixture(const char* name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/sheets/") + QString::fromLatin1(name);
}

// Turns the outcome of an action into a string that can be compared: the text of a SheetReadError,
// or a fixed marker when nothing was thrown. Exceptions of another type are not caught here, so
// they still fail the calling test.
QString SheetMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SheetReadError& e) {
        return e.Message();
    }
    // The marker matches none of the expected error texts, so a refusal that fails to happen shows
    // up as a mismatch, and tests that want success compare with it directly.
    return QStringLiteral("<no error>");
}

TEST(SheetReader, GeneratedWorkbookAnswersWhatTheImportAsks)
{
    const QString path = WriteGeneratedBook();
    auto app = CreateExcelApplication(true);
    app->Open(path);
    ISheetBook& book = app->Book();
    EXPECT_EQ(book.SheetNames(),
        (QStringList {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("数据")}));
    // Sheets count from 0, so the third sheet is 2.
    EXPECT_EQ(book.ActiveSheet(), 2);
    EXPECT_EQ(book.UsedRows(2), 25);
    EXPECT_EQ(book.UsedCols(2), 60);
    // The first sheet was added without a single cell, and must report no rows rather than one.
    EXPECT_EQ(book.UsedRows(0), 0);
    // Covers one cell of each kind. "18" is the stored formula result, and row 11 lies inside the
    // merged block, where only the first cell, row 10, carries the text.
    ExpectCells(book,
        {
            {1, 1, 1, "second"},
            {2, 3, 1, "标题"},
            {2, 4, 1, "行4"},
            {2, 4, 2, "4.5"},
            {2, 4, 3, "007"},
            {2, 5, 3, "2024-03-05"},
            {2, 6, 3, "2024-03-05 13:45:30"},
            {2, 7, 3, "18"},
            {2, 4, 60, "末列"},
            {2, 10, 1, "合并"},
            {2, 11, 1, ""},
            {2, 25, 2, "36"},
        });
    // The neighbours of row 6 are asked as well, which would catch a flag shifted by one row.
    // Column C is checked the same way against B below.
    const std::pair<int, bool> hiddenRows[] = {{5, false}, {6, true}, {7, false}};
    for (const auto& [row, hidden] : hiddenRows)
        EXPECT_EQ(book.RowHidden(2, row), hidden) << row;
    EXPECT_TRUE(book.ColumnHidden(2, 3));
    EXPECT_FALSE(book.ColumnHidden(2, 2));
    // libxlsxwriter adds cell padding to the width it stores, so 20 comes back slightly larger;
    // hence the tolerance of a whole unit. Column 4 has no setting of its own and must give the
    // default of 8.43.
    EXPECT_NEAR(book.ColumnWidth(2, 2), 20, 1);
    EXPECT_NEAR(book.ColumnWidth(2, 4), 8.43, 0.01);
    const std::pair<int, int> levels[] = {{7, 1}, {8, 2}, {9, 3}, {10, 1}};
    for (const auto& [row, level] : levels)
        EXPECT_EQ(book.RowOutlineLevel(2, row), level) << row;
    // The first and last rows of A10:A12 are inside; row 13 just below and column B just beside
    // are outside, which pins down the edges of the area.
    const std::tuple<int, int, bool> merges[]
        = {{10, 1, true}, {12, 1, true}, {13, 1, false}, {10, 2, false}};
    for (const auto& [row, col, merged] : merges)
        EXPECT_EQ(book.MergeCells(2, row, col), merged) << row << "," << col;
    app->Quit();
    EXPECT_FALSE(app->HasWorkbook());
}

TEST(SheetReader, BlocksEqualOneRead)
{
    const QString path = WriteGeneratedBook();
    auto book = OpenSheetBook(path);
    const TSheetValues whole = book->Values(2, 1, 25, 60);
    // The split after row 21 leaves a second block of rows 22 to 25, read on from where the first
    // ended. The same book object serves all four reads, so position kept from one call must not
    // disturb the next.
    const TSheetValues first = book->Values(2, 1, 21, 60);
    const TSheetValues second = book->Values(2, 22, 25, 60);
    const TSheetValues again = book->Values(2, 1, 25, 60); // going back starts over
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 60; ++c) {
            // Row 22 of the sheet is row 1 of the second block, hence r - 21.
            const QString part = r <= 21 ? first.Text(r, c) : second.Text(r - 21, c);
            ASSERT_EQ(part, whole.Text(r, c)) << r << "," << c;
            ASSERT_EQ(again.Text(r, c), whole.Text(r, c)) << r << "," << c;
        }
    // Without one known text, two reads that both came back empty would pass the comparison above.
    EXPECT_EQ(whole.Text(4, 1), QStringLiteral("行4"));
}

TEST(SheetReader, HandMadePartsGiveEveryValueKind)
{
    auto book = OpenSheetBook(TSheetParts().Zip(QStringLiteral("hand.xlsx")));
    EXPECT_EQ(book->SheetNames(), QStringList {QStringLiteral("表")});
    // The sheet declares no dimension, so the size must come from the cells themselves: A6 gives
    // the last row, F5 the last column.
    EXPECT_EQ(book->UsedRows(0), 6);
    EXPECT_EQ(book->UsedCols(0), 6);
    // The cells of row 4 have no references and take columns 1 to 4 in the order they stand. Dates
    // count from 1904: serial 1.5 is noon on 2 January, and 45000 falls on 2027-03-16. The number
    // under the quoted literals stays "7", and an error cell has empty text.
    ExpectCells(*book,
        {
            {0, 3, 2, "plain"},
            {0, 3, 3, "rich "},
            {0, 3, 4, ""},
            {0, 4, 1, "in&line"},
            {0, 4, 2, "ab"},
            {0, 4, 3, "True"},
            {0, 4, 4, "False"},
            {0, 5, 1, "1904-01-01"},
            {0, 5, 2, "1904-01-02 12:00:00"},
            {0, 5, 3, "7"},
            {0, 5, 4, "2027-03-16"},
            {0, 5, 5, "0.1"},
            {0, 5, 6, "1E20"},
            {0, 6, 1, "公式"},
        });
    // An error is reported apart from the text, since "" alone could not be told from an empty
    // cell. The block starts at sheet row 3, so D3 is row 1, column 4 in it.
    const TSheetValues errors = book->Values(0, 3, 3, 4);
    EXPECT_TRUE(errors.IsError(1, 4));
    EXPECT_FALSE(errors.IsError(1, 3));
}

TEST(SheetReader, DateRules)
{
    // Serial 60 stands for a 29 February 1900 that never existed, so 59 and 61 are neighbouring
    // real days. A fraction alone is a time: 0.5208333 of a day is 12.5 hours. The two date
    // systems lie 1462 days apart: 43894 + 1462 = 45356, both 2024-03-05. 73110 checks that 2100
    // has no leap day, and a negative serial gives no text.
    const std::tuple<double, bool, const char*> serials[] = {
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {61, false, "1900-03-01"},
        {45356, false, "2024-03-05"},
        {45356.5, false, "2024-03-05 12:00:00"},
        {0.5208333333333334, false, "12:30:00"},
        {0, true, "1904-01-01"},
        {0.5208333333333334, true, "12:30:00"},
        {1.5, true, "1904-01-02 12:00:00"},
        {73110, false, "2100-03-01"},
        {2958465, false, "9999-12-31"},
        {2957003, true, "9999-12-31"},
        {43894, true, "2024-03-05"},
        {-1, false, ""},
    };
    for (const auto& [serial, date1904, text] : serials)
        EXPECT_EQ(SheetSerialToText(serial, date1904), QString::fromLatin1(text)) << serial;
    // A letter d decides nothing by itself: inside quotes, after a backslash or in a colour name
    // such as [Red] it is no date field. The bracketed [h], an elapsed hour, does make the code a
    // date.
    const std::pair<const char*, bool> codes[] = {{"yyyy-mm-dd", true}, {"[h]:mm", true}, {"0.00", false},
        {"\"d\"0", false}, {"[Red]0", false}, {"General", false}, {"\\d0", false}, {"@", false}};
    for (const auto& [code, isDate] : codes)
        EXPECT_EQ(IsDateFormatCode(QString::fromLatin1(code)), isDate) << code;
}

TEST(SheetReader, XlsFixtureAndRenamedCopy)
{
    const QString fixture = QStringLiteral(TENVORA_TEST_DATA "/sheets/bill.xls");
    const QString renamed = SheetFixtureDir() + QStringLiteral("/bill-renamed.xlsx");
    // QFile::copy refuses to overwrite, so a copy left by an earlier run of this test in the same
    // process, as with repeated runs, has to go first.
    QFile::remove(renamed);
    ASSERT_TRUE(QFile::copy(fixture, renamed));
    // Both paths hold the same bytes, so equal answers show that the content and not the extension
    // decides how a file is read.
    for (const QString& path : {fixture, renamed}) {
        auto book = OpenSheetBook(path);
        EXPECT_EQ(book->SheetNames(), (QStringList {QStringLiteral("清单"), QStringLiteral("说明")}));
        EXPECT_EQ(book->UsedRows(0), 5);
        EXPECT_EQ(book->UsedCols(0), 4);
        ExpectCells(*book,
            {
                {0, 1, 1, "分部分项工程量清单"},
                {0, 3, 1, "010101001001"},
                {0, 3, 3, "12.5"},
                {0, 4, 2, ""},
                {0, 4, 3, "3"},
                {0, 5, 2, "2024-03-05"},
                {1, 1, 1, "说明"},
            });
        EXPECT_EQ(book->ActiveSheet(), 0);
        // Row number, hidden, outline level. Row 5 is hidden and at level 3 at once, which shows
        // the two properties are read independently.
        const std::tuple<int, bool, int> rows[] = {{3, false, 1}, {4, false, 2}, {5, true, 3}};
        for (const auto& [row, hidden, level] : rows) {
            EXPECT_EQ(book->RowHidden(0, row), hidden) << row;
            EXPECT_EQ(book->RowOutlineLevel(0, row), level) << row;
        }
        EXPECT_TRUE(book->ColumnHidden(0, 4));
        EXPECT_FALSE(book->ColumnHidden(0, 3));
        EXPECT_GT(book->ColumnWidth(0, 1), 0);
        // The merged area covers A1 to C1: column 4 is the first cell to its right and row 2 the
        // first below.
        const std::tuple<int, int, bool> merges[]
            = {{1, 1, true}, {1, 3, true}, {1, 4, false}, {2, 1, false}};
        for (const auto& [row, col, merged] : merges)
            EXPECT_EQ(book->MergeCells(0, row, col), merged) << row << "," << col;
    }
}

TEST(SheetReader, BadFilesGiveErrorsNamingTheFile)
{
    const QString dir = SheetFixtureDir();
    // Writes bytes under a name and returns the path. The file is closed when the lambda returns,
    // so the content is on disk before a case opens it. EXPECT is used because ASSERT returns
    // without a value, which a lambda returning a path cannot do.
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    QFile generated(WriteGeneratedBook());
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    const QByteArray good = generated.readAll();
    QFile xls(QStringLiteral(TENVORA_TEST_DATA "/sheets/bill.xls"));
    ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
    const QByteArray goodXls = xls.readAll();
    QFile biff5(QStringLiteral(TENVORA_TEST_DATA "/sheets/values_biff5.xls"));
    ASSERT_TRUE(biff5.open(QIODevice::ReadOnly));
    const QByteArray goodBiff5 = biff5.readAll();
    // The record is an id, a length of 2 and the code page, low byte first: A8 03 is 0x03A8 = 936.
    // The UTF-16 case below swaps in B0 04, 0x04B0 = 1200. This check makes sure the pattern is
    // there, or that replacement would leave a good file. The explicit length of 6 is needed
    // because the bytes contain zeros.
    ASSERT_TRUE(goodBiff5.contains(QByteArray("\x42\x00\x02\x00\xA8\x03", 6))) << "CODEPAGE 936";

    TSheetParts missing;
    missing.Parts.erase(QStringLiteral("xl/workbook.xml"));
    TSheetParts outside;
    // Three steps up from xl/ leave the package, so the sheet's target points outside the file.
    outside.Parts["xl/_rels/workbook.xml.rels"].replace("worksheets/sheet1.xml", "../../../etc/passwd");
    TSheetParts cutStrings;
    // Cuts the table just before its second string, leaving one whole entry and no closing tag.
    cutStrings.Parts["xl/sharedStrings.xml"].truncate(
        cutStrings.Parts["xl/sharedStrings.xml"].indexOf("<si><r>"));
    TSheetParts bomb;
    // QByteArray::replace acts on each occurrence, so both strings get 3 MiB of blanks in front:
    // about 6 MiB once inflated against a cap of 1 MiB, while the zipped file stays small.
    bomb.Parts["xl/sharedStrings.xml"].replace("<si>", QByteArray(3 << 20, ' ') + "<si>");

    // Runs of blanks where Excel writes none, between two strings and between two rows, and a
    // text too long in a cell. With texts of at most 1,000 characters no run may pass 12,096
    // bytes.
    TSheetLimits shortTexts;
    shortTexts.MaxStringChars = 1000;
    TSheetParts stringsBomb;
    stringsBomb.Parts["xl/sharedStrings.xml"].replace("<si>", QByteArray(1 << 20, ' ') + "<si>");
    TSheetParts sheetBomb;
    sheetBomb.Parts["xl/worksheets/sheet1.xml"].replace(
        "<x:row r=\"4\">", QByteArray(1 << 20, ' ') + "<x:row r=\"4\">");
    TSheetParts longText;
    // 5,000 bytes lie below the 12,096 a run may have but above the 1,000 characters a text may
    // have, so it is the text limit that must answer here.
    longText.Parts["xl/worksheets/sheet1.xml"].replace("in&amp;line", QByteArray(5000, 'x'));
    TSheetLimits fewCells;
    // The hand-made sheet has 3 + 4 + 6 + 1 = 14 cells with values, so a limit of 10 is passed
    // within its third row.
    fewCells.MaxCellsPerSheet = 10;

    // Parts holding more than a sheet can: merged areas costing more than the cap, row elements
    // past the sheet's last row and column ranges past its last column.
    const auto withMerges = [](const QByteArray& mergeCells) {
        // Inserts the list right after the cell data, where the format places it, so a reader
        // going through the sheet in order meets the cells first.
        TSheetParts parts;
        parts.Parts["xl/worksheets/sheet1.xml"].replace(
            "</x:sheetData>", "</x:sheetData><x:mergeCells>" + mergeCells + "</x:mergeCells>");
        return parts;
    };
    // Six separate one-row areas, A10:B10 to A15:B15. They cost one row segment each, so the sixth
    // passes a limit of 5; being distinct, they cannot be dropped as repeats.
    QByteArray differentMerges;
    for (int row = 10; row < 16; ++row)
        differentMerges
            += "<x:mergeCell ref=\"A" + QByteArray::number(row) + ":B" + QByteArray::number(row) + "\"/>";
    TSheetLimits fiveMerges;
    fiveMerges.MaxMergeCostPerSheet = 5;
    TSheetLimits oneMerge;
    oneMerge.MaxMergeCostPerSheet = 1;
    // 1 << 20 is 1,048,576 empty rows, exactly the limit, put in front of the sheet's own four.
    // The total is therefore over the limit although the added rows alone are not.
    TSheetParts rowBomb;
    rowBomb.Parts["xl/worksheets/sheet1.xml"].replace(
        "<x:sheetData>", "<x:sheetData>" + QByteArray("<x:row/>").repeated(1 << 20));
    // 16,385 is one more than the 16,384 columns of a sheet. The ranges all name column 1, so it
    // is their number and not their position that is refused.
    TSheetParts colBomb;
    colBomb.Parts["xl/worksheets/sheet1.xml"].replace("<x:sheetData>",
        "<x:cols>" + QByteArray("<x:col min=\"1\" max=\"1\"/>").repeated(16385) + "</x:cols><x:sheetData>");

    TSheetLimits small;
    small.MaxPartBytes = 1 << 20;
    // Path, limits and a part of the expected message; empty braces mean the default limits. A
    // case should break one thing only, since a file with two faults could be refused for the
    // wrong one. In the last case the version in the file's first record is changed from 6 to 4.
    const std::tuple<QString, TSheetLimits, const char*> cases[] = {
        {withMerges(differentMerges).Zip(QStringLiteral("merges.xlsx")), fiveMerges,
            "合并单元格过多（超过5个行段的限制）"},
        {rowBomb.Zip(QStringLiteral("row-bomb.xlsx")), {}, "超过1048576行的限制"},
        {colBomb.Zip(QStringLiteral("col-bomb.xlsx")), {}, "列设置超过16384个的限制"},
        {SheetFixture("overlapping_merges.xls"), oneMerge, "合并单元格过多（超过1个行段的限制）"},
        {write(QStringLiteral("biff5-utf16.xls"),
             QByteArray(goodBiff5).replace(
                 QByteArray("\x42\x00\x02\x00\xA8\x03", 6), QByteArray("\x42\x00\x02\x00\xB0\x04", 6))),
            {}, "Excel 95工作簿不能使用代码页 1200"},
        {write(QStringLiteral("truncated.xlsx"), good.left(good.size() / 2)), {}, "不是有效的Excel工作簿"},
        {missing.Zip(QStringLiteral("missing.xlsx")), {}, "缺少工作簿"},
        {outside.Zip(QStringLiteral("outside.xlsx")), {}, "指向文件以外"},
        {bomb.Zip(QStringLiteral("bomb.xlsx")), small, "超过1048576字节的限制"},
        {stringsBomb.Zip(QStringLiteral("strings-bomb.xlsx")), shortTexts, "有一段内容超过12096字节的限制"},
        {sheetBomb.Zip(QStringLiteral("sheet-bomb.xlsx")), shortTexts, "有一段内容超过12096字节的限制"},
        {longText.Zip(QStringLiteral("long-text.xlsx")), shortTexts, "文字超过1000个字符的限制"},
        {TSheetParts().Zip(QStringLiteral("few-cells.xlsx")), fewCells, "超过10个单元格的限制"},
        {SheetFixture("values.xls"), fewCells, "的工作表“值”超过10个单元格的限制"},
        {cutStrings.Zip(QStringLiteral("cut-strings.xlsx")), {}, "sharedStrings.xml"},
        {QStringLiteral(TENVORA_TEST_DATA "/sheets/encrypted.xlsx"), {}, "密码保护"},
        {QStringLiteral(TENVORA_TEST_DATA "/sheets/encrypted.xls"), {}, "密码保护"},
        {QStringLiteral(TENVORA_TEST_DATA "/sheets/damaged_row.xls"), {}, "不是有效的Excel工作簿"},
        {write(QStringLiteral("text.xlsx"), "a,b,c\n1,2,3\n"), {}, "不是可识别的Excel工作簿"},
        {write(QStringLiteral("truncated.xls"), goodXls.left(goodXls.size() / 3)), {},
            "不是有效的Excel工作簿"},
        {QStringLiteral(TENVORA_TEST_DATA "/sheets/sheets_at_globals.xls"), {}, "工作表“值”的起始记录无效"},
        {write(QStringLiteral("biff4.xls"),
             QByteArray(goodXls).replace(
                 QByteArray("\x09\x08\x10\x00\x00\x06", 6), QByteArray("\x09\x08\x10\x00\x00\x04", 6))),
            {}, "不支持Excel 95以前的格式"},
    };
    // Each case runs in both modes: extract-data mode is lenient about some damage, but none of
    // these files may open in it.
    for (const auto& [path, limits, expected] : cases)
        for (TSheetOpenMode mode : {TSheetOpenMode::Strict, TSheetOpenMode::ExtractData}) {
            // The structured bindings are copied into named captures, because a lambda cannot
            // capture them directly before C++20.
            const QString message = SheetMessageOf([&, p = path, l = limits, m = mode] {
                auto book = OpenSheetBook(p, m, l);
                // Opening alone is not enough for each case: damage inside a sheet may show only
                // when its cells are read, so every sheet is read whole within the guarded action.
                for (int s = 0; s < book->SheetNames().size(); ++s)
                    book->Values(s, 1, book->UsedRows(s), book->UsedCols(s));
            });
            EXPECT_TRUE(message.contains(path)) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(expected))) << message.toStdString();
        }
}

TEST(SheetReader, MergedAreasAreKeptOnceAndOverlapsRefused)
{
    // A1:B2 listed three times, B2:C3 overlapping it, D5:E5 apart. A spreadsheet program lists
    // an area once and never lets two overlap: repeats are dropped, an overlap refuses the sheet,
    // and extract-data mode leaves the later area out as a repair does.
    TSheetParts parts;
    // B2:A1 and E5:D5 name their corners in reverse. They must be put in order before comparing,
    // so that B2:A1 counts as a repeat of A1:B2 and E5:D5 covers the same cells as D5:E5.
    parts.Parts["xl/worksheets/sheet1.xml"].replace("</x:sheetData>",
        "</x:sheetData><x:mergeCells><x:mergeCell ref=\"A1:B2\"/><x:mergeCell ref=\"B2:A1\"/>"
        "<x:mergeCell ref=\"A1:B2\"/><x:mergeCell ref=\"E5:D5\"/><x:mergeCell "
        "ref=\"B2:C3\"/></x:mergeCells>");
    const QString xlsx = parts.Zip(QStringLiteral("overlapping-merges.xlsx"));
    const QString xls = SheetFixture("overlapping_merges.xls");
    for (const QString& path : {xlsx, xls}) {
        // Both files hold the same areas but name their sheet differently, and the message quotes
        // the sheet's name.
        const QString sheetName = path == xls ? QString::fromUtf16(u"合并") : QString::fromUtf16(u"表");
        // The whole text is compared, which also fixes the order: the area listed first is named
        // first.
        EXPECT_EQ(SheetMessageOf([&] { OpenSheetBook(path)->MergeCells(0, 1, 1); }),
            QString::fromUtf16(u"文件“%1”的工作表“%2”中合并单元格A1:B2与B2:C3重叠。").arg(path, sheetName));
    }
    EXPECT_TRUE(SheetMessageOf([&] { OpenSheetBook(xls, TSheetOpenMode::ExtractData); }).contains(u"重叠"))
        << "a damaged .xls is refused in either mode";

    auto book = OpenSheetBook(xlsx, TSheetOpenMode::ExtractData);
    // B2 lies in both overlapping areas and stays merged through A1:B2. C2 and C3 belong only to
    // the later B2:C3, which is left out, so they are not merged.
    const std::tuple<int, int, bool> merges[] = {
        {1, 1, true}, {2, 2, true}, {2, 3, false}, {3, 3, false}, {5, 4, true}, {5, 5, true}, {5, 6, false}};
    for (const auto& [row, col, merged] : merges)
        EXPECT_EQ(book->MergeCells(0, row, col), merged) << row << "," << col;

    // The repeats alone read as one area.
    TSheetParts repeats;
    repeats.Parts["xl/worksheets/sheet1.xml"].replace("</x:sheetData>",
        "</x:sheetData><x:mergeCells>" + QByteArray("<x:mergeCell ref=\"A1:B2\"/>").repeated(3)
            + "</x:mergeCells>");
    auto strict = OpenSheetBook(repeats.Zip(QStringLiteral("repeated-merges.xlsx")));
    EXPECT_TRUE(strict->MergeCells(0, 2, 2));
    EXPECT_FALSE(strict->MergeCells(0, 3, 1));
}

// Bounds of the bomb tests, loose enough for a sanitizer build on a busy machine; the sheet
// reader's benchmark holds the strict ones (2 s, 300 MB in a Release build).
constexpr double kSheetBombSeconds = 30;
constexpr double kSheetBombPeakMb = 600;

TEST(SheetReader, TinyRepeatedNodesAreRefusedWithinBounds)
{
    // Parts whose headers declare 1,000 bytes and that inflate to 3 GiB of one tiny node: each
    // node is counted against the part's budget as it is read, so every one is refused (or, where
    // a sheet only breaks off, read up to the break in extract-data mode) long before its end.
    // The table runs with a quarter of the budget, to keep the sanitizer build's run short; the
    // empty shared strings and the comments run with the default one. The limit a message names
    // is the part's budget with what its cells and texts added to it: each one-character text
    // adds two nodes to the budget and takes three, so the strings run out when the budget has
    // grown to three times its start.
    TSheetLimits quarter;
    // A quarter of the defaults, which are 4 << 20 nodes for a sheet and 1 << 20 for the shared
    // strings, as the rows with default limits below show.
    quarter.MaxPartNodes = 1 << 20;
    quarter.MaxSharedNodes = 1 << 18;
    const QString shared = QStringLiteral("xl/sharedStrings.xml");
    // The first marker takes the part and the second the limit, so chained arg calls must keep
    // that order.
    const QString nodes = QString::fromUtf16(u"“%1”的XML节点超过%2个的限制");
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    // Nodes that a cell with a value adds to its sheet's budget. After one such cell the quarter
    // budget of 1,048,576 is reported as 1,048,592.
    const int perValueCell = 16;
    // Extract-data mode, which reads past what does not parse, is tried where it reads the sheet
    // up to where it breaks off, and where it once went on without the part refused.
    enum class TExtract { NotTried, Refuses, ReadsToTheBreak };
    struct Expected {
        TSheetLimits Limits;
        QString Strict; // in the message in strict mode
        TExtract Extract;
    };
    // Matched to the bombs by position, so a bomb added or moved in the helper needs the same
    // change here. For the one-character strings each text takes three nodes and adds two, a net
    // loss of one: a start of 262,144 lasts for 262,144 texts, by which time the budget has grown
    // to 3 * 262,144 = 786,432.
    const Expected expected[] = {
        {quarter, nodes.arg(sheet).arg((1 << 20) + perValueCell), TExtract::NotTried},
        {quarter, nodes.arg(sheet).arg((1 << 20) + perValueCell), TExtract::NotTried},
        {quarter, QString::fromUtf16(u"第1行的单元格超过16384列"), TExtract::ReadsToTheBreak},
        {quarter, nodes.arg(sheet).arg(1 << 20), TExtract::Refuses},
        {quarter, nodes.arg(sheet).arg((1 << 20) + perValueCell), TExtract::NotTried},
        {{}, nodes.arg(shared).arg((1 << 20) + 2 * 5), TExtract::NotTried},
        {quarter, nodes.arg(shared).arg(3 * (1 << 18) + 16), TExtract::NotTried},
        {{}, nodes.arg(QStringLiteral("xl/styles.xml")).arg(1 << 20), TExtract::Refuses},
        {{}, nodes.arg(sheet).arg((4 << 20) + perValueCell), TExtract::NotTried},
    };
    std::vector<TSheetNodeBomb> bombs = SheetNodeBombs();
    // Runs the first bomb once more at the end, this time with the default limits, to meet the
    // last row of the table. The size check below catches a helper whose list no longer fits.
    bombs.push_back(bombs.front());
    ASSERT_EQ(bombs.size(), std::size(expected));
    for (size_t i = 0; i < bombs.size(); ++i) {
        SCOPED_TRACE(bombs[i].Title);
        // One path serves the whole table, each bomb being written over the one before.
        const QString path = SheetFixtureDir() + QStringLiteral("/bomb.xlsx");
        WriteSheetNodeBomb(path, bombs[i]);
        std::vector<TSheetOpenMode> modes {TSheetOpenMode::Strict};
        if (expected[i].Extract != TExtract::NotTried)
            modes.push_back(TSheetOpenMode::ExtractData);
        for (TSheetOpenMode mode : modes) {
            const bool strict = mode == TSheetOpenMode::Strict;
            SCOPED_TRACE(strict ? "strict" : "extract data");
            QString message;
            // Time and memory are measured around the open and the reads together, and the message
            // is carried out of the lambda so that the checks stay outside the measured work.
            const costtest::TWorkCost cost = costtest::CostOfWork([&] {
                message = SheetMessageOf([&] {
                    auto book = OpenSheetBook(path, mode, expected[i].Limits);
                    book->Values(0, 1, book->UsedRows(0), book->UsedCols(0));
                    // Asks for merged areas as well as cells, since a sheet lists its merges after
                    // its cell data.
                    book->MergeCells(0, 1, 1);
                });
            });
            if (!strict && expected[i].Extract == TExtract::ReadsToTheBreak) {
                EXPECT_EQ(message, QStringLiteral("<no error>"));
            } else {
                EXPECT_TRUE(message.contains(path)) << message.toStdString();
                EXPECT_TRUE(message.contains(expected[i].Strict)) << message.toStdString();
            }
            EXPECT_LT(cost.Seconds, kSheetBombSeconds);
            EXPECT_LT(cost.PeakGrowthMb, kSheetBombPeakMb);
            // The index and mode make each key unique; a key recorded twice would keep only its
            // last value.
            RecordProperty(std::to_string(i) + (strict ? "_strict" : "_extract"),
                QStringLiteral("%1 s, %2 MB").arg(cost.Seconds).arg(cost.PeakGrowthMb).toStdString());
        }
    }
}

TEST(SheetReader, ImportsSecondTryInExtractModeEndsAtOnceWhereStrictModeIsNotTheCause)
{
    // The import opens read-only and, refused, tries again in extract-data mode. Shared strings
    // that do not read, or a cap, refuse the workbook in either mode: the second try gives the
    // same refusal at once (the benchmark shows the time). A part that only strict mode refuses
    // (styles that do not parse) is read past on the second try, and a file changed since the
    // refusal is read again. A sixteenth of the budget keeps the sanitizer build's run short.
    const QString bomb = SheetFixtureDir() + QStringLiteral("/import-bomb.xlsx");
    const std::vector<TSheetNodeBomb> bombs = SheetNodeBombs();
    // Looks the bomb up by its part and repeated node rather than by position, so a reordered list
    // does not silently change what is tested.
    const auto empty = std::find_if(bombs.begin(), bombs.end(), [](const TSheetNodeBomb& b) {
        return b.Part.endsWith(u"sharedStrings.xml") && b.Unit == "<si><t/></si>";
    });
    ASSERT_NE(empty, bombs.end());
    WriteSheetNodeBomb(bomb, *empty);
    TSheetLimits limits;
    limits.MaxSharedNodes = 1 << 16;
    // One application object is used to the end, because the behaviour under test is what it does
    // on a second try after a refusal.
    TSheetApplication app(limits);
    const QString strict = SheetMessageOf([&] { app.Open(bomb); });
    EXPECT_TRUE(strict.contains(QString::fromUtf16(u"“xl/sharedStrings.xml”的XML节点超过")))
        << strict.toStdString();
    EXPECT_TRUE(strict.contains(bomb));
    // The full text must be equal, so the second try may not come up with a different reason.
    EXPECT_EQ(SheetMessageOf([&] { app.OpenExtract(bomb); }), strict);
    EXPECT_FALSE(app.HasWorkbook());

    TSheetParts brokenStyles;
    // Removing 20 bytes takes the closing styleSheet tag and cuts into the one before it, leaving
    // "</ce" at the end: the part cannot parse, while the sheet and the strings stay whole.
    brokenStyles.Parts["xl/styles.xml"].chop(20);
    const QString styles = brokenStyles.Zip(QStringLiteral("import-styles.xlsx"));
    EXPECT_TRUE(SheetMessageOf([&] { app.Open(styles); }).contains(u"styles.xml"));
    EXPECT_EQ(SheetMessageOf([&] { app.OpenExtract(styles); }), QStringLiteral("<no error>"));
    // B3 is row 1 of a block starting at row 3. Its text comes from the shared strings, so the
    // workbook was really read and not just accepted.
    EXPECT_EQ(app.Book().Values(0, 3, 3, 2).Text(1, 2), QStringLiteral("plain"));

    app.Close();
    // Has the bomb refused once more, so that the most recent refusal is for this very path when
    // the file is replaced below.
    EXPECT_NE(SheetMessageOf([&] { app.Open(bomb); }), QStringLiteral("<no error>"));
    // The good workbook takes over the refused one's path, so a refusal remembered by path alone
    // would wrongly be repeated. The old file is removed first because QFile::copy does not
    // overwrite.
    ASSERT_TRUE(QFile::remove(bomb));
    ASSERT_TRUE(QFile::copy(TSheetParts().Zip(QStringLiteral("import-good.xlsx")), bomb));
    EXPECT_EQ(SheetMessageOf([&] { app.OpenExtract(bomb); }), QStringLiteral("<no error>"));
    EXPECT_EQ(app.Book().Values(0, 3, 3, 2).Text(1, 2), QStringLiteral("plain"));
}

TEST(SheetReader, TheLargestRealSharedStringsReadWhole)
{
    // Texts of one character or none and rich runs are what takes from the nodes a table of
    // shared strings may hold whatever it carries; a real one comes nowhere near them. The
    // largest, a full sheet column of the shortest texts there can be, reads whole.
    const QString path = SheetFixtureDir() + QStringLiteral("/largest-strings.xlsx");
    WriteLargestSharedStringsBook(path);
    auto book = OpenSheetBook(path);
    const std::vector<int> picked = TLargestSharedStrings::Picked();
    // The sample texts stand side by side in row 1, the c-th picked string in column c + 1, so one
    // single-row block fetches them all for comparison.
    const TSheetValues values = book->Values(0, 1, 1, int(picked.size()));
    for (size_t c = 0; c < picked.size(); ++c)
        EXPECT_EQ(values.Text(1, int(c) + 1), TLargestSharedStrings::Text(picked[c])) << picked[c];
}

// An ".xls" of make_xls_fixtures.py written with `option` and `count`; empty when python3 cannot.
QString WriteXlsWithPython(const char* option, int count, const QString& name)
{
    const QString path = SheetFixtureDir() + u'/' + name;
    QProcess make;
    make.setWorkingDirectory(QStringLiteral(TENVORA_TEST_DATA "/sheets"));
    make.start(QStringLiteral("/usr/bin/python3"),
        {SheetFixture("make_xls_fixtures.py"), QString::fromLatin1(option), QString::number(count), path});
    // Waits up to five minutes. A python3 that does not start, a timeout and a non-zero exit code
    // give the same empty string, which callers must test before opening.
    return make.waitForFinished(300000) && make.exitCode() == 0 ? path : QString();
}

TEST(SheetReader, BillsWithAMergeOnEveryRowReadWhole)
{
    // A bill of 100,000 rows (".xlsx") and one of 65,536, the most an ".xls" holds, with C:D
    // merged on every row: every merge is read, and nothing beside them is merged. An ".xls"
    // listing one area 70,000 times reads as that one area.
    const QString xlsx = SheetFixtureDir() + QStringLiteral("/merged-bill.xlsx");
    {
        lxw_workbook* book = workbook_new(QFile::encodeName(xlsx).constData());
        lxw_worksheet* ws = workbook_add_worksheet(book, "清单");
        for (int r = 0; r < 100000; ++r) {
            worksheet_write_string(
                ws, lxw_row_t(r), 0, QString::asprintf("%06d", r).toUtf8().constData(), nullptr);
            // Column indices 2 and 3 are C and D. The text repeats every 50 rows, so the bill has
            // many merges but few distinct texts. The number written next, in E, puts a filled
            // cell directly beside each merge.
            worksheet_merge_range(ws, lxw_row_t(r), 2, lxw_row_t(r), 3,
                QStringLiteral("项目特征%1").arg(r % 50).toUtf8().constData(), nullptr);
            worksheet_write_number(ws, lxw_row_t(r), 4, r * 0.25, nullptr);
        }
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    std::vector<std::pair<QString, int>> bills = {{xlsx, 100000}};
    const QString xls = WriteXlsWithPython("--merged-bill", 65536, QStringLiteral("merged-bill.xls"));
    // The .xls bill is added only when it could be written; the .xlsx one is checked in any case.
    if (!xls.isEmpty())
        bills.emplace_back(xls, 65536);
    for (const auto& [path, rows] : bills) {
        SCOPED_TRACE(path.toStdString());
        bool allRead = true;
        // ASSERT inside the lambda leaves the lambda and not the test; the failure is still
        // recorded, and the loop goes on to the next bill.
        const costtest::TWorkCost cost = costtest::CostOfWork([&, p = path, n = rows] {
            auto book = OpenSheetBook(p);
            ASSERT_EQ(book->UsedRows(0), n);
            // Asks four cells per row: C and D must be merged, B and E must not. The result is
            // gathered in one flag and the loop stops at the first mismatch, which avoids up to
            // 400,000 separate expectations.
            for (int r = 1; r <= n && allRead; ++r)
                allRead = book->MergeCells(0, r, 3) && book->MergeCells(0, r, 4) && !book->MergeCells(0, r, 2)
                    && !book->MergeCells(0, r, 5);
            const TSheetValues last = book->Values(0, n, n, 5);
            // The last row proves the file was read to its end: for 100,000 rows the text ends in
            // 99,999 % 50 = 49, for 65,536 rows in 65,535 % 50 = 35.
            EXPECT_EQ(last.Text(1, 3), QStringLiteral("项目特征%1").arg((n - 1) % 50));
        });
        EXPECT_TRUE(allRead) << "a merge missing, or a cell beside one merged";
        RecordProperty(
            QFileInfo(path).suffix().toStdString() + "_seconds", QString::number(cost.Seconds).toStdString());
    }
    // GTEST_SKIP returns from the test, so it has to come after the loop for the .xlsx bill to be
    // checked on machines without python3.
    if (xls.isEmpty())
        GTEST_SKIP() << "python3 cannot write the .xls bill; the .xlsx one was read";

    const QString repeated
        = WriteXlsWithPython("--repeated-merge", 70000, QStringLiteral("repeated-merge.xls"));
    // The same script has just written the other .xls, so a failure here is an error and no longer
    // a reason to skip.
    ASSERT_FALSE(repeated.isEmpty());
    auto book = OpenSheetBook(repeated);
    EXPECT_TRUE(book->MergeCells(0, 3, 4));
    EXPECT_FALSE(book->MergeCells(0, 4, 4));
}

// Without libgsf on the machine an ".xls" read, plain or encrypted, fails naming the file and the
// library, every time, and ".xlsx" files still read. The library is loaded once per process, so
// this runs in a process of its own.
TEST(SheetReader, MissingXlsLibraryFailsEveryXlsReadWithItsText)
{
    // The threadsafe style starts the test binary anew for the child instead of merely forking, so
    // the child begins without a library that earlier tests may have loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sheet::detail::SetXlsLibraryName("libgsf-absent.so.114");
            QString message;
            for (const char* name : {"bill.xls", "encrypted.xls", "bill.xls"}) {
                // bill.xls is opened a second time after the encrypted file, to show that the
                // failure repeats with the same text rather than changing after the first attempt.
                const QString path = QStringLiteral(TENVORA_TEST_DATA "/sheets/") + QString::fromLatin1(name);
                message = SheetMessageOf([&] { OpenSheetBook(path); });
                // Each stage has an exit code of its own: 1 for a wrong message, 2 for an .xlsx
                // without sheets, 0 for success. Only after both stages is the last message sent
                // to stderr, where the parent matches its end.
                if (message != QStringLiteral("文件“%1”无法读取：无法加载系统的表格组件 libgsf-absent.so.114。").arg(path))
                    std::_Exit(1);
            }
            if (OpenSheetBook(WriteGeneratedBook())->SheetNames().isEmpty())
                std::_Exit(2);
            std::fputs(message.toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "无法读取：无法加载系统的表格组件 libgsf-absent\\.so\\.114。$");
}

TEST(SheetReader, BrokenSheetFailsStrictAndKeepsEarlierRowsInExtractMode)
{
    TSheetParts parts;
    // A reference into the map, so the edits below change the part itself. It stays valid while
    // other parts are assigned, and the broken XML is used again for the second workbook.
    QByteArray& sheetXml = parts.Parts["xl/worksheets/sheet1.xml"];
    sheetXml.truncate(sheetXml.indexOf("<x:row r=\"5\""));
    // Row 5 starts properly and breaks off inside its first value, at a "<" with nothing after it.
    sheetXml += "<x:row r=\"5\"><x:c r=\"A5\"><x:v>1<";
    parts.Parts["xl/styles.xml"] = "<styleSheet><cellXfs>";
    const QString path = parts.Zip(QStringLiteral("broken.xlsx"));

    // Both the styles and the sheet are broken in this file; strict mode names the styles, so the
    // sheet's own error needs the second workbook further down.
    EXPECT_TRUE(SheetMessageOf([&] { OpenSheetBook(path); }).contains(QStringLiteral("styles.xml")));
    auto app = CreateOleObjectOfAny({QStringLiteral("ket.Application")});
    app->OpenExtract(path);
    ISheetBook& book = app->Book();
    // The row that broke off still counts as used, although its only value was lost: its text
    // below is empty, while rows 3 and 4 keep theirs.
    EXPECT_EQ(book.UsedRows(0), 5);
    // Row 6 is past the used rows; a block may reach beyond the data.
    const TSheetValues v = book.Values(0, 1, 6, 4);
    EXPECT_EQ(v.Text(3, 2), QStringLiteral("plain"));
    EXPECT_EQ(v.Text(4, 3), QStringLiteral("True"));
    EXPECT_EQ(v.Text(5, 1), QString());

    // Here the styles are the good ones, which lets strict mode get as far as the sheet and name
    // it in the error.
    TSheetParts sheetOnly;
    sheetOnly.Parts["xl/worksheets/sheet1.xml"] = sheetXml;
    const QString sheetBroken = sheetOnly.Zip(QStringLiteral("broken-sheet.xlsx"));
    const QString message = SheetMessageOf([&] { OpenSheetBook(sheetBroken)->UsedRows(0); });
    EXPECT_TRUE(message.contains(QStringLiteral("工作表“表”格式错误"))) << message.toStdString();
}

// Truncations and byte flips of a small workbook: each opens or fails with SheetReadError, in
// either mode; none crashes, hangs or escapes with another exception.
TEST(SheetReader, CorruptedCopiesNeverCrash)
{
    QFile file(TSheetParts().Zip(QStringLiteral("seed.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray seed = file.readAll();
    QFile xls(QStringLiteral(TENVORA_TEST_DATA "/sheets/bill.xls"));
    ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
    // The remaining two entries are filled by the loop below: index 1 from values.xls and index 2
    // from long_strings.xls.
    QByteArray xlsSeeds[3] = {xls.readAll()};
    for (int k = 1; k < 3; ++k) {
        QFile more(SheetFixture(k == 1 ? "values.xls" : "long_strings.xls"));
        ASSERT_TRUE(more.open(QIODevice::ReadOnly));
        xlsSeeds[k] = more.readAll();
    }
    const QString path = SheetFixtureDir() + QStringLiteral("/mutant");
    uint32_t state = 12345;
    // A small generator with a fixed start, so each run produces the same damaged files and a
    // failure can be repeated. The shift drops the lowest bits, which have very short periods in a
    // generator of this kind.
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int opened = 0;
    for (int i = 0; i < 160; ++i) {
        // Odd rounds damage the .xlsx seed, even ones an .xls seed in turn: i = 0, 2, 4 take
        // entries 0, 1, 2 and i = 6 starts over.
        QByteArray bytes = i % 2 ? seed : xlsSeeds[i / 2 % 3];
        // Every third round cuts the file to a length from 0 to one byte less than whole. The
        // others overwrite 1 to 5 bytes at arbitrary places: with i = 7, 1 + 7 % 5 = 3 bytes.
        if (i % 3 == 0)
            bytes.truncate(qsizetype(next() % uint32_t(bytes.size())));
        else
            for (int k = 0; k < 1 + i % 5; ++k)
                bytes[qsizetype(next() % uint32_t(bytes.size()))] = char(next());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        for (TSheetOpenMode mode : {TSheetOpenMode::Strict, TSheetOpenMode::ExtractData}) {
            try {
                auto book = OpenSheetBook(path, mode);
                for (int s = 0; s < book->SheetNames().size(); ++s) {
                    // Damaged counts may claim a huge used range, so at most 50 rows and columns
                    // are read; the aim is to reach the parsing code, not to read the whole sheet.
                    book->Values(s, 1, std::min(book->UsedRows(s), 50), std::min(book->UsedCols(s), 50));
                    book->RowHidden(s, 1);
                    book->MergeCells(s, 1, 1);
                }
                // Reached only when a copy opened and all its sheets could be read. The check
                // after the loops makes sure that some got this far, as a reader refusing
                // everything would otherwise pass.
                ++opened;
            } catch (const SheetReadError&) {
            }
        }
    }
    EXPECT_GT(opened, 0);
}

// Every cell of every sheet: "name rows x cols" and then one text per cell, "#ERR" for errors.
QStringList ReadAllCells(ISheetBook& book)
{
    QStringList out;
    const QStringList names = book.SheetNames();
    for (int s = 0; s < names.size(); ++s) {
        // For a sheet without cells both are 0. The list then gets just the heading, such as "name
        // 0x0", and Values is still called, with a last row before its first.
        const int rows = book.UsedRows(s), cols = book.UsedCols(s);
        out << QStringLiteral("%1 %2x%3").arg(names[s]).arg(rows).arg(cols);
        const TSheetValues v = book.Values(s, 1, rows, cols);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                out << QStringLiteral("%1,%2=%3")
                           .arg(r)
                           .arg(c)
                           .arg(v.IsError(r, c) ? QStringLiteral("#ERR") : v.Text(r, c));
    }
    return out;
}

TEST(SheetReader, XlsCellsMatchXlrd)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // The result is non-zero both when the module is missing and when python3 cannot be started,
    // so either case skips the test.
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import xlrd")}) != 0)
        GTEST_SKIP() << "python3-xlrd is not installed";
    for (const char* name : {"values.xls", "values_1904.xls", "long_strings.xls", "bill.xls"}) {
        SCOPED_TRACE(name);
        QProcess dump;
        dump.start(python, {SheetFixture("xlrd_dump.py"), SheetFixture(name)});
        ASSERT_TRUE(dump.waitForFinished(60000));
        ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
        QStringList expected;
        // The dump is an array of sheets with a name, a size and rows of cells. It is flattened
        // into the same lines ReadAllCells produces, so a single list comparison covers names,
        // sizes and cells, and a difference shows its row and column.
        for (const QJsonValue& sheet : QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
            const QJsonObject o = sheet.toObject();
            expected << QStringLiteral("%1 %2x%3")
                            .arg(o["name"].toString())
                            .arg(o["rows"].toInt())
                            .arg(o["cols"].toInt());
            const QJsonArray rows = o["cells"].toArray();
            for (int r = 0; r < rows.size(); ++r) {
                const QJsonArray cells = rows[r].toArray();
                // The cells must arrive as JSON strings already formatted like the reader's texts;
                // toString gives an empty string for another type.
                for (int c = 0; c < cells.size(); ++c)
                    expected << QStringLiteral("%1,%2=%3").arg(r + 1).arg(c + 1).arg(cells[c].toString());
            }
        }
        auto book = OpenSheetBook(SheetFixture(name));
        EXPECT_EQ(ReadAllCells(*book), expected);
    }
}

TEST(SheetReader, OneWorkbookReadsTheSameWhateverItWasSavedAs)
{
    // Saved as ".xls" (Excel 97) and ".xlsx", in both date systems, and as Excel 95 (BIFF5, texts
    // in code page 936 and no merged areas, which the workbook has none of).
    const std::pair<const char*, const char*> pairs[] = {{"values.xls", "values.xlsx"},
        {"values_1904.xls", "values_1904.xlsx"}, {"values_biff5.xls", "values.xls"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first);
        auto one = OpenSheetBook(SheetFixture(first));
        auto other = OpenSheetBook(SheetFixture(second));
        const QStringList cells = ReadAllCells(*one);
        EXPECT_EQ(cells, ReadAllCells(*other));
        // Two reads that are wrong in the same way would still be equal, so a few lines are
        // required outright: a text, a time of day, and the sizes of two special sheets.
        EXPECT_TRUE(cells.contains(QString::fromUtf16(u"1,1=编码")));
        EXPECT_TRUE(cells.contains(QStringLiteral("5,3=12:30:00"))) << "a time of day in either date system";
        EXPECT_TRUE(cells.contains(QString::fromUtf16(u"空 0x0"))) << "an empty sheet has no used range";
        EXPECT_TRUE(cells.contains(QString::fromUtf16(u"格式 3x10"))) << "formatted empty cells are not used";
    }
}

// The values freexl read wrong or not at all, checked without the reference reader.
TEST(SheetReader, XlsFormulaResultsLongStringsAndLateDates)
{
    struct Case {
        const char* File;
        int Row, Col;
        QString Text;
    };
    // Five characters repeated 6,180 times make 30,900. At two bytes each that is 61,800 bytes,
    // well over the 8,224 a single .xls record can carry, so the text has to be put together from
    // several records.
    const QString cjk = QString::fromUtf16(u"工程量清单").repeated(6180);
    const Case cases[] = {
        {"values.xls", 3, 1, QStringLiteral("0")},
        {"values.xls", 3, 2, QStringLiteral("1E20")},
        {"values.xls", 3, 3, QString::fromUtf16(u"拼接")},
        {"values.xls", 3, 5, QStringLiteral("True")},
        {"values.xls", 3, 6, QString()},
        {"values.xls", 2, 1, QStringLiteral("True")},
        {"values.xls", 4, 3, QStringLiteral("2100-03-01")},
        {"values.xls", 4, 4, QStringLiteral("9999-12-31")},
        {"values.xls", 5, 3, QStringLiteral("12:30:00")},
        {"values_1904.xls", 4, 3, QStringLiteral("2100-03-01")},
        {"values_1904.xls", 4, 4, QStringLiteral("9999-12-31")},
        {"long_strings.xls", 1, 1, cjk},
        {"long_strings.xls", 2, 1, QString::fromUtf16(u"末尾")},
        {"long_strings.xls", 3, 1, QStringLiteral("c")},
        {"long_strings.xls", 4, 1, QStringLiteral("x").repeated(20000)},
        {"long_strings.xls", 5, 1, QStringLiteral("a").repeated(9000) + QString::fromUtf16(u"中文中文中文")},
        {"long_strings.xls", 6, 1, QString::fromUtf16(u"尾")},
        {"long_strings.xls", 7, 1, QStringLiteral("y").repeated(10000) + QString::fromUtf16(u"尾")},
        {"long_strings.xls", 7, 2, QString::fromUtf16(u"公式之后")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.File << " " << c.Row << "," << c.Col);
        auto book = OpenSheetBook(SheetFixture(c.File));
        // The block consists of the cell's row alone, hence row 1 in Text whatever the sheet row
        // is.
        const QString text = book->Values(0, c.Row, c.Row, c.Col).Text(1, c.Col);
        // The lengths are compared first and only 40 characters are printed on a mismatch, as a
        // plain equality check would dump texts of up to 30,900 characters.
        EXPECT_EQ(text.size(), c.Text.size());
        EXPECT_TRUE(text == c.Text) << text.left(40).toStdString();
    }
    auto values = OpenSheetBook(SheetFixture("values.xls"));
    // The block covers sheet rows 2 and 3, so IsError(1, 3) asks about C2 and IsError(2, 4) about
    // D3.
    const TSheetValues errors = values->Values(0, 2, 3, 4);
    EXPECT_TRUE(errors.IsError(1, 3));
    EXPECT_TRUE(errors.IsError(2, 4)) << "a formula's cached error";
}

TEST(SheetReader, FormattedEmptyCellsDoNotCountTowardsTheLimit)
{
    // One formatted cell with no value at the last cell of the sheet, beside the data.
    TSheetParts parts;
    // Style 1 is a date format, and the cell has no value. Counted as used, it would stretch the
    // sheet from 6 x 6 to 1,048,576 x 26, over 27 million cells; the expected size stays 6 x 6.
    parts.Parts["xl/worksheets/sheet1.xml"].replace(
        "</x:sheetData>", "<x:row r=\"1048576\"><x:c r=\"Z1048576\" s=\"1\"/></x:row></x:sheetData>");
    auto book = OpenSheetBook(parts.Zip(QStringLiteral("far-format.xlsx")));
    EXPECT_EQ(book->UsedRows(0), 6);
    EXPECT_EQ(book->UsedCols(0), 6);
    EXPECT_EQ(book->Values(0, 3, 3, 2).Text(1, 2), QStringLiteral("plain"));
}

} // namespace
