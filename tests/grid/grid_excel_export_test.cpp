// The grid's spreadsheet export, checked by reading the saved workbook's parts back: headings and
// merges, values and text formats, outline levels, per-cell fonts and fills, widths, frozen panes,
// chunked writing with a failing chunk, and the save and open steps.
#include "../support/uScopedEnvironment.h"
#include "sgrid_test_helpers.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uException.h"
#include "uFakeFileSystem.h"
#include "uFileSystem.h"
#include "uGridExcelUtils.h"
#include "uWidgetTest.h"
#include "uZipFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace sgridtest;

// A cell of the saved sheet: its text (shared strings resolved) and the look of its style.
struct TReadCell {
    // For a shared string the text comes from the string table. For other cell types it is the raw
    // value as stored, so the number 1.5 reads back as "1.5".
    QString Text;
    bool IsString = false;
    bool Bold = false;
    bool Border = false;
    // True when the cell's style uses number format 49, the format's built-in text format. It is
    // independent of IsString: a code such as "001" should have it, while a heading is a string
    // without it.
    bool TextFormat = false;
    QString FontColor; // "FFRRGGBB" or empty
    QString Fill; // "FFRRGGBB" or empty
    // The default stays only for a cell the sheet does not hold. A cell that was read takes the
    // size from its font record.
    double FontSize = 11;
};

// The saved workbook's first sheet read back with libzip and pugixml.
struct TReadSheet {
    // Keyed by the reference as the file writes it, such as "BC452". A cell absent from the sheet
    // is absent here too, and At then supplies a blank one.
    std::map<QString, TReadCell> Cells;
    std::map<int, int> OutlineLevels; // sheet row -> outlineLevel attribute (absent: 0)
    QStringList Merges;
    std::map<int, double> Widths; // 1-based column -> width
    QString SheetName;
    QString Pane; // "xSplit,ySplit,state"
    // The attribute's raw text: "0" means summary rows stand above their details, and an empty
    // string means the attribute was not written.
    QString SummaryBelow;

    // Parses the parts into the maps above. A workbook or sheet part that cannot be parsed fails
    // the test here without stopping it, while a style or string index outside its table throws
    // from at().
    explicit TReadSheet(const QString& path)
    {
        // Looking up a name that is not in the archive adds an empty part, which then fails to
        // parse instead of crashing.
        std::map<QString, QByteArray> parts;
        for (TZipEntry& e : ReadZipEntries(path))
            parts[e.Name] = e.Data;
        pugi::xml_document wb, sheet, styles, strings;
        EXPECT_TRUE(wb.load_buffer(parts["xl/workbook.xml"].constData(), parts["xl/workbook.xml"].size()));
        SheetName = QString::fromUtf8(
            wb.child("workbook").child("sheets").child("sheet").attribute("name").value());
        EXPECT_TRUE(sheet.load_buffer(
            parts["xl/worksheets/sheet1.xml"].constData(), parts["xl/worksheets/sheet1.xml"].size()));
        // The results of these two loads are not checked. A failed load leaves an empty document,
        // so the tables built from it below are simply empty.
        styles.load_buffer(parts["xl/styles.xml"].constData(), parts["xl/styles.xml"].size());
        strings.load_buffer(parts["xl/sharedStrings.xml"].constData(), parts["xl/sharedStrings.xml"].size());

        std::vector<QString> shared;
        // Order matters, because a cell refers to a string by its position in this table. Just the
        // direct text child is read, so a string made of formatted runs would come back empty.
        for (pugi::xml_node si : strings.child("sst").children("si"))
            shared.push_back(QString::fromUtf8(si.child("t").text().get()));
        const pugi::xml_node ss = styles.child("styleSheet");
        // A cell's style is found in two steps: its "s" attribute is an index into cellXfs, and
        // that record holds the indexes into the font, fill and border tables. The vectors keep
        // document order so that position equals index.
        std::vector<pugi::xml_node> fonts, fills, borders, xfs;
        for (pugi::xml_node n : ss.child("fonts").children("font"))
            fonts.push_back(n);
        for (pugi::xml_node n : ss.child("fills").children("fill"))
            fills.push_back(n);
        for (pugi::xml_node n : ss.child("borders").children("border"))
            borders.push_back(n);
        for (pugi::xml_node n : ss.child("cellXfs").children("xf"))
            xfs.push_back(n);

        const pugi::xml_node ws = sheet.child("worksheet");
        SummaryBelow
            = QString::fromUtf8(ws.child("sheetPr").child("outlinePr").attribute("summaryBelow").value());
        // When no pane element exists, Pane stays empty. Otherwise xSplit counts the frozen
        // columns and ySplit the frozen rows, so two heading rows and one column give
        // "1,2,frozen".
        const pugi::xml_node pane = ws.child("sheetViews").child("sheetView").child("pane");
        if (pane)
            Pane = QStringLiteral("%1,%2,%3")
                       .arg(pane.attribute("xSplit").as_int())
                       .arg(pane.attribute("ySplit").as_int())
                       .arg(QString::fromUtf8(pane.attribute("state").value()));
        // One col element may cover a run of equal columns, so the range is spread out: min 5 and
        // max 55 fill 51 entries with the same width.
        for (pugi::xml_node col : ws.child("cols").children("col"))
            for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
                Widths[c] = col.attribute("width").as_double();
        for (pugi::xml_node m : ws.child("mergeCells").children("mergeCell"))
            Merges << QString::fromUtf8(m.attribute("ref").value());
        for (pugi::xml_node row : ws.child("sheetData").children("row")) {
            // A missing attribute reads as 0, so a top-level row gets an entry too, and at() in
            // the tests throws just for rows the sheet does not contain.
            OutlineLevels[row.attribute("r").as_int()] = row.attribute("outlineLevel").as_int();
            for (pugi::xml_node c : row.children("c")) {
                TReadCell cell;
                const QString type = QString::fromUtf8(c.attribute("t").value());
                const QString v = QString::fromUtf8(c.child("v").text().get());
                cell.IsString = type == u"s";
                // A string cell stores an index into the shared table, not its text. For example,
                // type "s" with value 3 means the fourth string.
                cell.Text = cell.IsString ? shared.at(size_t(v.toInt())) : v;
                // A cell without an "s" attribute yields index 0, which is the workbook's default
                // style.
                const pugi::xml_node xf = xfs.at(size_t(c.attribute("s").as_int()));
                const pugi::xml_node font = fonts.at(size_t(xf.attribute("fontId").as_int()));
                // The presence of the element is what counts here, not its value.
                cell.Bold = bool(font.child("b"));
                cell.FontSize = font.child("sz").attribute("val").as_double();
                // Just an explicit rgb value is picked up. A theme or indexed colour has no such
                // attribute and reads as empty, as does a font with no colour.
                cell.FontColor = QString::fromUtf8(font.child("color").attribute("rgb").value());
                const pugi::xml_node fill = fills.at(size_t(xf.attribute("fillId").as_int()));
                cell.Fill
                    = QString::fromUtf8(fill.child("patternFill").child("fgColor").attribute("rgb").value());
                // The left edge stands for the whole border. An edge without a line has no style
                // attribute.
                cell.Border = bool(
                    borders.at(size_t(xf.attribute("borderId").as_int())).child("left").attribute("style"));
                cell.TextFormat = xf.attribute("numFmtId").as_int() == 49;
                Cells[QString::fromUtf8(c.attribute("r").value())] = cell;
            }
        }
    }
    // Returns a blank cell for a reference the sheet does not hold, so an expected empty text
    // passes both for a missing cell and for one with a style but no value.
    const TReadCell& At(const QString& ref) const
    {
        static const TReadCell none;
        const auto it = Cells.find(ref);
        return it == Cells.end() ? none : it->second;
    }
};

// The folder is a sibling of the artifact folder, because absolutePath drops the last part of the
// path. mkpath also succeeds when the folder exists, so tests can call this in any order.
QString ExportFolder()
{
    const QString dir
        = QFileInfo(testsupport::ArtifactFolder()).absolutePath() + QStringLiteral("/grid_export");
    QDir().mkpath(dir);
    return dir;
}

// The big grid: columns G1 "编码" (Code) and G1 "数量" (Qty), the ungrouped "标记" (Flags), a hidden
// definition, G2 "完成" (Done) and 51 more quantity columns "Q5".."Q55"; 450 rows on three
// levels with codes "001".."450", every seventh row drawn red on yellow in 12 points in its
// last column.
struct TExportFixture {
    // The draw handler set in the constructor captures this, so the fixture must stay where it was
    // built and not be copied or moved.
    TGridFixture F {QString(), false};
    std::vector<TSFRowItem*> Rows;

    TExportFixture()
    {
        F.Grid->ColDefs().Clear();
        // This column becomes the fixed one through SetFixedCols(1) and does not reach the sheet,
        // so sheet column A is the code column after it.
        F.AddColDef(QStringLiteral("Node.Code"), QStringLiteral("序"), 20);
        Group(F.AddColDef(QStringLiteral("Node.Code"), QStringLiteral("编码"), 120), QStringLiteral("G1"));
        Group(F.AddColDef(QStringLiteral("Node.Qty"), QStringLiteral("数量"), 60), QStringLiteral("G1"));
        F.AddColDef(QStringLiteral("Node.Flags"), QStringLiteral("标记"), 66);
        // A hidden column between visible ones. If it were exported, "完成" would move from D to E
        // and the later references in the test would be off by one.
        F.AddColDef(QStringLiteral("Node.Name"), QStringLiteral("隐藏"), 66)->SetVisible(false);
        Group(F.AddColDef(QStringLiteral("Node.Done"), QStringLiteral("完成"), 48), QStringLiteral("G2"));
        // The number in the caption is the sheet column: four visible columns come before, so Q5
        // lands in column 5 (E) and Q55 in column 55 (BC).
        for (int k = 5; k <= 55; ++k)
            F.AddColDef(QStringLiteral("Node.Qty"), QStringLiteral("Q%1").arg(k), 36);
        int n = 0;
        const auto add = [&](TSFRowItem* parent) {
            // The leading zeros are what make the text format matter: written as a number, "001"
            // would read back as 1.
            TSFRowItem* row = F.Db.Add(parent, QString::asprintf("%03d", ++n));
            EXPECT_TRUE(F.Db.Ds.Edit(row));
            // Row n holds n * 1.5, so the expected value of a quantity cell follows from its code:
            // 1.5 for "001" and 675 for "450".
            row->SetPropAsFloat(F.Db.Qty, n * 1.5);
            row->SetPropAsBoolean(F.Db.Done, n % 2 == 0);
            row->SetPropAsString(F.Db.Name, QStringLiteral("hidden"));
            EXPECT_EQ(F.Db.Ds.Post(), 0);
            Rows.push_back(row);
            return row;
        };
        // Rows are added in the order the grid lists them, parents before children, so code n is
        // grid row n. One top row brings 1 + 4 * (1 + 10) = 45 rows, and ten of them make 450.
        for (int a = 0; a < 10; ++a) {
            TSFRowItem* top = add(F.Db.Root);
            for (int b = 0; b < 4; ++b) {
                TSFRowItem* mid = add(top);
                for (int c = 0; c < 10; ++c)
                    add(mid);
            }
        }
        F.Grid->SetDataSet(&F.Db.Ds);
        F.Grid->SetFixedCols(1);
        F.Grid->SetLevelParent(F.Db.Root);
        F.Grid->OnGetFieldDrawParam = [this](ISRowField*, IBasicRow*, TSColDef* def, int, int gridRow,
                                          TxFontRec& font, TxDrawBackParam& back) {
            // The condition looks at both the row and the last definition, so a style that leaks
            // into a neighbouring cell or the next row can be detected.
            if (gridRow % 7 == 0 && def == F.Grid->ColDefs().Items(F.Grid->ColDefs().Count() - 1)) {
                font.Color = clRed;
                font.Size = 12;
                back.Color = clYellow;
            }
        };
    }
    static void Group(TSColDef* def, const QString& caption)
    {
        def->SetGroupCaption(caption);
        def->SetGrouped(true);
    }
};

// One expected cell: its reference, its text in UTF-8 and whether it must carry the text format.
struct TExportCase {
    const char* Ref;
    const char* Text;
    bool TextFormat;
};

// With two heading rows, code n stands in sheet row n + 2. The expected references below rest on
// that offset.
TEST(GridExcelExport, BigGroupedGridReadsBackAsTheGridShowsIt)
{
    TExportFixture x;
    // The row numbers below hold just when the tree is fully expanded, so the test stops here if
    // it is not.
    ASSERT_EQ(x.F.Grid->ViewList()->Count(), 450);
    platform::CollectingDiagnostics diags;
    // The hook gets 0-based view indexes, both inclusive. The second chunk, 201 to 401, holds
    // codes "202" to "402" in sheet rows 204 to 404. Throwing here makes that chunk's values fail
    // while the export goes on with the third chunk.
    TGridExcelUtils::OnWriteChunk = [](int first, int last) {
        if (first == 201) {
            EXPECT_EQ(last, 401);
            throw Exception(QStringLiteral("第二块写入失败"));
        }
    };
    sheet::TSheetWriter book;
    book.SetSummaryRowsAbove(true);
    book.SetSheetName(QStringLiteral("清单"));
    const int headRows = TGridExcelUtils::ExportToExcelSheet(x.F.Grid.get(), book);
    // The hook is static and would otherwise stay set for later exports in the same process.
    TGridExcelUtils::OnWriteChunk = nullptr;
    EXPECT_EQ(headRows, 2);
    // The export returns the number of heading rows, and the caller freezes them. The arguments
    // are rows, then columns, the reverse of the order in the pane text checked below.
    book.FreezePanes(headRows, 1);
    const QString path = ExportFolder() + QStringLiteral("/grouped_450_rows.xlsx");
    book.Save(path);
    // Exactly one message: the failed chunk is reported once and the others add nothing.
    EXPECT_EQ(diags.texts(), QStringList {QStringLiteral("第二块写入失败")});

    const TReadSheet s(path);
    EXPECT_EQ(s.SheetName, QStringLiteral("清单"));
    // G1 covers two neighbouring columns and merges across the first row, while an ungrouped
    // column merges downwards over both heading rows.
    EXPECT_EQ(s.Merges.mid(0, 4),
        (QStringList {QStringLiteral("A1:B1"), QStringLiteral("C1:C2"), QStringLiteral("E1:E2"),
            QStringLiteral("F1:F2")}))
        << "the first merges; each ungrouped column after G2 spans both rows";
    EXPECT_TRUE(s.Merges.contains(QStringLiteral("BC1:BC2")));
    EXPECT_FALSE(std::any_of(s.Merges.begin(), s.Merges.end(), [](const QString& m) {
        return m.startsWith(u"D1:");
    })) << "G2 starts at the last grouped column: a single cell";

    const TExportCase cases[] = {
        {"A1", "G1", false},
        {"C1", "标记", false},
        {"D1", "G2", false},
        {"A2", "编码", false},
        {"B2", "数量", false},
        {"D2", "完成", false},
        {"AZ1", "Q52", false},
        {"BA1", "Q53", false},
        {"BC1", "Q55", false},
        // Data from row 3: the code column as text, quantities as numbers, "是" for True.
        {"A3", "001", true},
        {"B3", "1.5", false},
        {"D3", "", false},
        {"A4", "002", true},
        {"D4", "是", false},
        {"A203", "201", true}, // the last row of the first chunk
        {"A204", "", false},
        {"A404", "", false}, // the failed second chunk left empty
        {"A405", "403", true},
        {"A452", "450", true},
        {"BC452", "675", false},
    };
    for (const TExportCase& c : cases) {
        const TReadCell& cell = s.At(QString::fromLatin1(c.Ref));
        EXPECT_EQ(cell.Text, QString::fromUtf8(c.Text)) << c.Ref;
        EXPECT_EQ(cell.TextFormat, c.TextFormat) << c.Ref;
    }
    // B1, C2 and BC2 lie inside merged ranges but are not their top-left cell. They must carry the
    // heading style as well, so that the merged area has its border on all sides.
    for (const char* ref : {"A1", "B1", "C2", "D2", "BC2"}) {
        EXPECT_TRUE(s.At(QString::fromLatin1(ref)).Bold) << ref;
        EXPECT_TRUE(s.At(QString::fromLatin1(ref)).Border) << ref;
    }
    EXPECT_FALSE(s.At(QStringLiteral("A3")).Bold);
    EXPECT_TRUE(s.At(QStringLiteral("A3")).Border);

    // Levels 1, 2, 3 are outlineLevel 0, 1, 2; summaries stand above.
    EXPECT_EQ(s.SummaryBelow, QStringLiteral("0"));
    // Sheet rows 3, 4 and 5 are codes "001", "002" and "003": a top row, its first child and that
    // child's first child.
    EXPECT_EQ(s.OutlineLevels.at(3), 0);
    EXPECT_EQ(s.OutlineLevels.at(4), 1);
    EXPECT_EQ(s.OutlineLevels.at(5), 2);
    EXPECT_EQ(s.OutlineLevels.at(48), 0); // the second top row (view index 45)
    EXPECT_EQ(s.Pane, QStringLiteral("1,2,frozen"));

    // Every seventh grid row is red on yellow in 12 points in its last cell only; its neighbour
    // and the next row's first cell keep the plain look (9 points, no fill of their own).
    for (int gridRow : {7, 14, 203, 448}) {
        const TReadCell& last = s.At(QStringLiteral("BC%1").arg(gridRow + 2));
        EXPECT_EQ(last.FontColor, QStringLiteral("FFFF0000")) << gridRow;
        EXPECT_EQ(last.Fill, QStringLiteral("FFFFFF00")) << gridRow;
        EXPECT_EQ(last.FontSize, 12) << gridRow;
        const TReadCell& before = s.At(QStringLiteral("BB%1").arg(gridRow + 2));
        EXPECT_TRUE(before.Fill.isEmpty()) << gridRow; // the window colour is a system colour
        EXPECT_EQ(before.FontSize, 9) << gridRow;
        const TReadCell& next = s.At(QStringLiteral("A%1").arg(gridRow + 3));
        EXPECT_TRUE(next.Fill.isEmpty()) << gridRow;
        EXPECT_TRUE(next.FontColor.isEmpty()) << gridRow;
    }

    // Widths are the definition's width / 6 (the file adds the format's cell padding).
    for (const auto& [col, width] : std::map<int, double> {{1, 20.0}, {2, 10.0}, {3, 11.0}, {55, 6.0}}) {
        // The stored width may exceed the requested one by less than one character, which leaves
        // room for the padding without fixing its exact size. For column 1, 120 / 6 = 20 must read
        // back from 20 up to but not including 21.
        EXPECT_GE(s.Widths.at(col), width) << col;
        EXPECT_LT(s.Widths.at(col), width + 1) << col;
    }
}

// Without groups there is one heading row and no merges, so data starts in sheet row 2: A, A1, A2
// and B fill rows 2 to 5.
TEST(GridExcelExport, OpenInExcelSavesAFlatGridAndHandsItToTheDesktop)
{
    TGridFixture f(QStringLiteral("A(A1,A2),B"));
    // Hides the column that would be the fifth in the sheet, so E1 must read back empty.
    f.Grid->ColDefs().Items(5)->SetVisible(false);
    platform::gui::RecordingDesktop desktop;
    platform::CollectingDiagnostics diags;
    ASSERT_TRUE(TGridExcelUtils::OpenInExcel(f.Grid.get(), QStringLiteral("bad:name/[x]"), true));
    const QString path = TGridExcelUtils::ExportFilePath(QStringLiteral("bad:name/[x]"));
    // The next line indexes the first request, so the test has to stop when there is none.
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, path);
    EXPECT_TRUE(diags.texts().isEmpty());

    const TReadSheet s(path);
    // The characters ":", "/", "[" and "]" are replaced one by one, so "/[" becomes two
    // underscores.
    EXPECT_EQ(s.SheetName, QStringLiteral("bad_name__x_"));
    EXPECT_TRUE(s.Merges.isEmpty());
    EXPECT_EQ(s.Pane, QStringLiteral("1,1,frozen"));
    EXPECT_EQ(s.At(QStringLiteral("A1")).Text, QStringLiteral("编码"));
    EXPECT_EQ(s.At(QStringLiteral("D1")).Text, QStringLiteral("完成"));
    EXPECT_EQ(s.At(QStringLiteral("E1")).Text, QString());
    EXPECT_EQ(s.At(QStringLiteral("A2")).Text, QStringLiteral("A"));
    EXPECT_EQ(s.At(QStringLiteral("A5")).Text, QStringLiteral("B"));
    EXPECT_EQ(s.OutlineLevels.at(3), 1);

    // Without an application for the file: the message names the saved file.
    desktop.Answer = false;
    // This overload takes a string list where the first call passed a flag. The earlier call left
    // no messages, so the list compared below holds just this one.
    EXPECT_FALSE(TGridExcelUtils::OpenInExcel(f.Grid.get(), QString(), QStringList {}));
    EXPECT_EQ(diags.texts(),
        QStringList {QStringLiteral("系统没有安装Excel\n") + TGridExcelUtils::ExportFilePath(QString())});
}

// On a system without xdg-open (xdg-utils not installed) the real desktop opens nothing: the
// message says that, not that no spreadsheet program is installed, and the file is saved.
TEST(GridExcelExport, OpenInExcelWithoutXdgOpenSaysItIsMissing)
{
    TGridFixture f(QStringLiteral("A,B"));
    // The folder stays empty and becomes the whole PATH, so a program lookup finds nothing. It is
    // declared before the scoped variable, so it is removed only after PATH has been restored.
    QTemporaryDir bin;
    ScopedEnvironment path("PATH", bin.path());
    ScopedEnvironment browser("BROWSER", QString());
    platform::CollectingDiagnostics diags;
    const QString file = TGridExcelUtils::ExportFilePath(QStringLiteral("清单"));
    // A file left by an earlier run would let the final read succeed even if nothing was saved
    // now.
    QFile::remove(file);
    EXPECT_FALSE(TGridExcelUtils::OpenInExcel(f.Grid.get(), QStringLiteral("清单"), true));
    EXPECT_EQ(diags.texts(), QStringList {QStringLiteral("无法打开：系统缺少xdg-open\n") + file});
    EXPECT_EQ(TReadSheet(file).At(QStringLiteral("A2")).Text, QStringLiteral("A"));
}

TEST(GridExcelExport, AnEmptyCellIsWrittenEmptyNotWithTheHintItShows)
{
    // The grid shows an input hint in empty cells and brackets every other text.
    TGridFixture f(QStringLiteral("A,B"));
    TSFRowItem* a = f.Db.Find(QStringLiteral("A"));
    TSFRowItem* b = f.Db.Find(QStringLiteral("B"));
    // A gets a name and keeps its check box unset; B is the reverse. This gives a filled and an
    // empty cell in both kinds of column.
    ASSERT_TRUE(f.Db.Ds.Edit(a));
    a->SetPropAsString(f.Db.Name, QStringLiteral("甲方"));
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    ASSERT_TRUE(f.Db.Ds.Edit(b));
    b->SetPropAsBoolean(f.Db.Done, true);
    ASSERT_EQ(f.Db.Ds.Post(), 0);
    f.Grid->OnGetFieldDrawText = [](ISRowField*, IBasicRow*, int, int, const QString& value) {
        return value.isEmpty() ? QStringLiteral("请输入") : QStringLiteral("[%1]").arg(value);
    };
    // Confirms that the hint really is what the grid draws. Without this, an empty B3 in the sheet
    // would prove nothing.
    ASSERT_EQ(f.Grid->GetCellDrawText(2, 2), QStringLiteral("请输入")) << "B's name shows the hint";

    sheet::TSheetWriter book;
    TGridExcelUtils::ExportToExcelSheet(f.Grid.get(), book);
    const QString path = ExportFolder() + QStringLiteral("/input_hints.xlsx");
    book.Save(path);
    const TReadSheet s(path);
    const std::pair<const char*, QString> cells[] = {
        {"A2", QStringLiteral("[A]")}, {"B2", QStringLiteral("[甲方]")}, // texts as the grid shows them
        {"B3", QString()}, // an empty name, not its hint
        {"D2", QString()}, {"D3", QStringLiteral("是")}, // the check box: its own rule, no hint
    };
    // B2 comes back with its brackets, so the export uses the drawn text for filled cells, while
    // D3 is "是" without brackets because the check box column bypasses the handler.
    for (const auto& [ref, text] : cells)
        EXPECT_EQ(s.At(QString::fromLatin1(ref)).Text, text) << ref;
}

TEST(GridExcelExport, FailedSaveKeepsTheEarlierFile)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scoped(fs);
    fs.makeDirectories(QStringLiteral("/out"));
    fs.writeFileAtomically(QStringLiteral("/out/a.xlsx"), QByteArray("earlier"));
    sheet::TSheetWriter book;
    // Excel allows 32767 characters in a cell, so 40000 is too long. The cut is counted when the
    // value is set, before any save.
    book.SetValue(0, 0, QString(40000, u'x'));
    EXPECT_EQ(book.TruncatedCells(), 1);
    // Set after the earlier file is in place, so the fault meets the save and not the preparation.
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    try {
        book.Save(QStringLiteral("/out/a.xlsx"));
        FAIL() << "the save should fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/out/a.xlsx"))) << e.Message().toStdString();
    }
    EXPECT_EQ(fs.readAll(QStringLiteral("/out/a.xlsx")), QByteArray("earlier"));
    // The folder must hold nothing but the old file, so a failed save may not leave a partial or
    // temporary file behind.
    EXPECT_EQ(fs.list(QStringLiteral("/out")), QStringList {QStringLiteral("a.xlsx")});
}

// The workbook library is loaded once per process, so a system without it is tried in a child.
TEST(GridExcelExport, MissingWorkbookLibraryFailsEverySaveWithItsTextAndKeepsTheEarlierFile)
{
    // This style runs the test program again for the child instead of just forking, so the child
    // starts without a library that earlier tests loaded into this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sheet::detail::SetXlsxWriterLibraryName("libxlsxwriter-absent.so.4");
            platform::FakeFileSystem fs;
            platform::ScopedFileSystem scoped(fs);
            fs.makeDirectories(QStringLiteral("/out"));
            fs.writeFileAtomically(QStringLiteral("/out/a.xlsx"), QByteArray("earlier"));
            sheet::TSheetWriter book;
            book.SetValue(0, 0, QStringLiteral("工程名称"));
            QString message;
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Two attempts, because loading happens once: the second save must report the same
                // failure from the remembered result.
                try {
                    book.Save(QStringLiteral("/out/a.xlsx"));
                    // The exit codes tell the failures apart: 1 for a save that succeeded, 2 for a
                    // wrong message, 3 for a changed or extra file. On success the message goes to
                    // stderr, where the parent matches it.
                    std::_Exit(1);
                } catch (const Exception& e) {
                    message = e.Message();
                }
                if (message
                    != QStringLiteral(
                        "文件“/out/a.xlsx”保存失败：无法加载系统的表格组件 libxlsxwriter-absent.so.4。"))
                    std::_Exit(2);
            }
            if (fs.readAll(QStringLiteral("/out/a.xlsx")) != QByteArray("earlier")
                || fs.list(QStringLiteral("/out")) != QStringList {QStringLiteral("a.xlsx")})
                std::_Exit(3);
            std::fputs(message.toUtf8().constData(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "保存失败：无法加载系统的表格组件 libxlsxwriter-absent\\.so\\.4。$");
}

TEST(GridExcelExport, SheetNamesAndColumnLetters)
{
    // The seven characters Excel forbids in sheet names become underscores. The next checks cover
    // its limit of 31 characters, apostrophes at the ends, and a blank name, which gets a default.
    EXPECT_EQ(sheet::SafeSheetName(QStringLiteral("a[b]c:d*e?f/g\\h")), QStringLiteral("a_b_c_d_e_f_g_h"));
    EXPECT_EQ(sheet::SafeSheetName(QString(40, u'表')).size(), 31);
    EXPECT_EQ(sheet::SafeSheetName(QStringLiteral("'x'")), QStringLiteral("x"));
    EXPECT_EQ(sheet::SafeSheetName(QStringLiteral("  ")), QStringLiteral("Sheet1"));
    // Columns count from 1 and the letters have no zero, so the length changes after Z and ZZ: 702
    // = 26 * 26 + 26 is "ZZ" and 703 is "AAA". 16384 is the last column of a sheet: 24 * 676 + 6 *
    // 26 + 4 gives "XFD".
    const std::pair<int, const char*> letters[] = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [col, text] : letters)
        EXPECT_EQ(sheet::SheetColumnLetters(col), QString::fromLatin1(text)) << col;
}

TEST(GridExcelExport, DeepRowsTakeTheDeepestOutlineLevel)
{
    sheet::TSheetWriter book;
    book.SetValue(0, 0, QStringLiteral("x"));
    // The writer counts rows from 0 and the file from 1, so this is row 1 when read back. The file
    // format allows outline levels up to 7, so 12 is lowered to 7 rather than rejected.
    book.SetRowOutlineLevel(0, 12);
    const QString path = ExportFolder() + QStringLiteral("/deep_rows.xlsx");
    book.Save(path);
    EXPECT_EQ(TReadSheet(path).OutlineLevels.at(1), 7);
}

} // namespace
