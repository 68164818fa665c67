// Loading a sheet or pasted lines into the import rows: ranges of rows, the column cut, hidden
// rows and columns, merged blocks, outline levels as a tree, widths, cancel and reader errors.
#include "import_test_helpers.h"

#include "uDialogSeam.h"

#include <algorithm>
#include <cmath>

namespace importtest {
namespace {

// A sheet of `rows` rows: column A the row number, column B "名称<n>".
void NumberedRows(sheet::TSheetWriter& w, int rows)
{
    for (int r = 0; r < rows; ++r) {
        w.SetValue(r, 0, QString::number(r + 1));
        w.SetValue(r, 1, QStringLiteral("名称%1").arg(r + 1));
    }
}

TEST(ImportLoadTest, RowsArriveInRangesWithProgress)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) { NumberedRows(w, 25); });
    TRecordingBook book(sheet.Book());
    TImportFixture f;
    f.Rows.LoadDataFromSheet(book, 0);
    EXPECT_EQ(book.Ranges, QStringList({QStringLiteral("1-21"), QStringLiteral("22-25")}));
    EXPECT_EQ(f.Rows.FDataRowCount, 25);
    EXPECT_EQ(f.Progress.Steps, QStringList {QStringLiteral("读取Excel数据")});
    EXPECT_EQ(f.Progress.Ended, 1);
    // Before and after each range: 1 and 21 of 25, then 22 and 25.
    for (int value : {4, 84, 88, 100})
        EXPECT_NE(
            std::find(f.Progress.Values.begin(), f.Progress.Values.end(), value), f.Progress.Values.end())
            << value;
    EXPECT_EQ(f.Cells(f.Data(24)), QStringLiteral("0:25|1:名称25"));
    EXPECT_EQ(f.Class(f.Data(0)), kUnknownRowClass);
    EXPECT_FALSE(f.Rows.FLevelParentAsRoot);
}

TEST(ImportLoadTest, WideSheetsAreCutAtFiftyColumnsAndTheUserIsTold)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        for (int c = 0; c < 60; ++c)
            w.SetValue(0, c, QStringLiteral("c%1").arg(c + 1));
    });
    ui::TScriptedDialogs dialogs;
    TImportFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    ASSERT_EQ(f.Rows.FColumns.size(), 50u);
    EXPECT_EQ(f.Rows.FColumns.back().Caption, QStringLiteral("AX"));
    EXPECT_EQ(f.Rows.FMaxColIndex, 49);
    EXPECT_EQ(
        f.Rows.FindCell(f.Data(0), 49)->GetPropAsString(f.Ed().sdExcel_Value_Value), QStringLiteral("c50"));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("60")))
        << dialogs.Messages[0].Text.toStdString();
}

TEST(ImportLoadTest, HiddenRowsAndColumnsAreLeftOutAndWidthsFollowTheSheet)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        NumberedRows(w, 5);
        for (int r = 0; r < 5; ++r)
            w.SetValue(r, 2, QStringLiteral("x"));
        w.SetRowHidden(1, true);
        w.SetRowHidden(3, true);
        w.SetColumnHidden(2, true);
        w.SetColumnWidth(0, 5); // narrower than the field's 90 px
        w.SetColumnWidth(1, 30); // wider than the field's 120 px
        w.SetColumnWidth(3, 12); // no field
        w.SetValue(0, 3, QStringLiteral("d"));
    });
    TImportFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(f.Tree(), QStringLiteral("1,3,5"));
    EXPECT_EQ(f.Cells(f.Data(1)), QStringLiteral("0:3|1:名称3|3:"));
    // The sheet's widths times 6; the first column's field keeps its wider 90.
    auto sheetWidth = [&](int col) { return int(std::lround(sheet.Book().ColumnWidth(0, col) * 6)); };
    ASSERT_LT(sheetWidth(1), 90);
    const std::vector<int> widths {90, sheetWidth(2), 1, sheetWidth(4)};
    for (size_t c = 0; c < widths.size(); ++c)
        EXPECT_EQ(f.Rows.FColumns[c].Width, widths[c]) << c;
    EXPECT_EQ(f.Rows.FColumns[0].Caption, QStringLiteral("A=编码"));
    EXPECT_EQ(f.Rows.FColumns[2].Caption, QStringLiteral("C"));
}

TEST(ImportLoadTest, BlanksUnderMergedCellsStoreNoCellInEveryRange)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        NumberedRows(w, 40);
        // A block in the first range and one in a later range, with no merge in the first between.
        for (int r : {1, 2, 30, 31})
            w.SetValue(r, 1, QString());
        w.Merge(0, 1, 2, 1);
        w.Merge(29, 1, 31, 1);
        w.SetValue(35, 1, QString()); // a blank that is not merged
    });
    TImportFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    TdmExcelData& ed = f.Ed();
    for (int index : {1, 2, 30, 31}) {
        TSFRowItem* row = f.Data(index);
        EXPECT_TRUE(row->GetPropAsBoolean(ed.sdExcel_Data_MergeCells)) << index;
        EXPECT_EQ(f.Rows.FindCell(row, 1), nullptr) << index;
        EXPECT_TRUE(f.Rows.IsFieldMerged(row, QStringLiteral("名称"))) << index;
    }
    TSFRowItem* blank = f.Data(35);
    EXPECT_FALSE(blank->GetPropAsBoolean(ed.sdExcel_Data_MergeCells));
    EXPECT_NE(f.Rows.FindCell(blank, 1), nullptr);
    EXPECT_FALSE(f.Rows.IsFieldMerged(blank, QStringLiteral("名称")));
    EXPECT_FALSE(f.Rows.IsFieldMerged(f.Data(0), QStringLiteral("名称")));
    EXPECT_FALSE(f.Rows.IsFieldMerged(f.Data(1), QStringLiteral("数量"))); // unbound
}

TEST(ImportLoadTest, OutlineLevelsBecomeTheTreeWhenTheUserSaysSo)
{
    // Levels 1, 3, 2, 1, 2.
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        NumberedRows(w, 5);
        w.SetRowOutlineLevel(1, 3);
        w.SetRowOutlineLevel(2, 2);
        w.SetRowOutlineLevel(4, 2);
    });
    ui::TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {ui::mrYes, ui::mrNo, ui::mrNo};
    TImportFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(f.Tree(), QStringLiteral("1(2,3),4(5)"));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("是否从EXEL读取层次结构？"));
    const int treeClassWidth = f.Rows.FClassColWidth;

    // No keeps the whole file flat, and the next file asks again.
    f.Rows.FNeedQueryLevels = true;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(f.Tree(), QStringLiteral("1,2,3,4,5"));
    EXPECT_EQ(f.Rows.FClassColWidth, treeClassWidth + 10); // one level less deep
    f.Rows.FNeedQueryLevels = true;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(dialogs.Messages.size(), 3u);
    // Without a new question the last answer holds.
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(dialogs.Messages.size(), 3u);
    EXPECT_EQ(f.Tree(), QStringLiteral("1,2,3,4,5"));
}

TEST(ImportLoadTest, EmptyUsedRangeKeepsTheOldRows)
{
    TSheetFixture rows([](sheet::TSheetWriter& w) { NumberedRows(w, 3); });
    TSheetFixture empty([](sheet::TSheetWriter& w) { w.SetSheetName(QStringLiteral("空")); });
    TImportFixture f;
    f.Rows.LoadDataFromSheet(rows.Book(), 0);
    ASSERT_EQ(empty.Book().UsedRows(0), 0);
    f.Rows.LoadDataFromSheet(empty.Book(), 0);
    EXPECT_EQ(f.Tree(), QStringLiteral("1,2,3"));
    EXPECT_EQ(f.Rows.FDataRowCount, 3);
}

TEST(ImportLoadTest, CancelKeepsTheRowsReadAndErrorsRestoreTheView)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) { NumberedRows(w, 60); });
    TImportFixture f;
    int locks = 0;
    f.Rows.View.LockUpdate = [&] { ++locks; };
    f.Rows.View.UnlockUpdate = [&] { --locks; };
    // The cancel request comes while the 30th row is read.
    f.Rows.ProcessMessages = [&] {
        if (f.Rows.FDataRowCount == 30)
            f.Rows.FNeedCancel = true;
    };
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(f.Rows.FDataRowCount, 30);
    EXPECT_EQ(f.Rows.FRootRow->Count(), 30);
    EXPECT_EQ(locks, 0);

    f.Rows.ProcessMessages = [] {};
    TRecordingBook failing(sheet.Book());
    failing.FailAtRange = 2;
    EXPECT_THROW(f.Rows.LoadDataFromSheet(failing, 0), sheet::SheetReadError);
    EXPECT_EQ(locks, 0);
    EXPECT_FALSE(f.Progress.IsProgressing());
    EXPECT_EQ(f.Rows.FDataRowCount, 21);
}

// The largest sheet the format allows: its first and last rows hold a cell, all between are blank.
constexpr int kSheetMaxRows = 1048576;
void FullHeightSheet(sheet::TSheetWriter& w)
{
    w.SetValue(0, 0, QStringLiteral("首行"));
    w.SetValue(kSheetMaxRows - 1, 0, QStringLiteral("末行"));
}

TEST(ImportLoadTest, AFullHeightSheetShowsProgressAndCancels)
{
    TSheetFixture sheet(FullHeightSheet);
    ASSERT_EQ(sheet.Book().UsedRows(0), kSheetMaxRows);
    TRecordingBook book(sheet.Book());
    TImportFixture f;
    // The user cancels once the bar has moved to 1 %.
    f.Rows.ProcessMessages = [&] {
        if (f.Progress.GetValue() >= 1)
            f.Rows.FNeedCancel = true;
    };
    f.Rows.LoadDataFromSheet(book, 0);
    // 1 % is reached at row 10,486, within the 22nd range; the row is finished and nothing after.
    EXPECT_EQ(book.Ranges.size(), 22u);
    EXPECT_EQ(book.Ranges.back(), QStringLiteral("10042-10542"));
    EXPECT_EQ(f.Rows.FDataRowCount, 10486);
    EXPECT_EQ(f.Rows.FRootRow->Count(), f.Rows.FDataRowCount);
    EXPECT_TRUE(std::is_sorted(f.Progress.Values.begin(), f.Progress.Values.end()));
    EXPECT_EQ(f.Progress.Ended, 1);
    EXPECT_EQ(f.Cells(f.Data(0)), QStringLiteral("0:首行"));
    EXPECT_EQ(f.Class(f.Data(1)), kBlankRowClass);
    EXPECT_EQ(f.Cells(f.Data(1)), QStringLiteral("0:"));
}

// Reading every row takes a data row per sheet row; under the address sanitizer that costs more
// time and memory than a test run should, so there it runs only when TENVORA_LARGE_TESTS is set.
#if defined(__SANITIZE_ADDRESS__)
#define TENVORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENVORA_UNDER_ASAN 1
#endif
#endif

TEST(ImportLoadTest, AFullHeightSheetIsReadToItsLastRow)
{
#ifdef TENVORA_UNDER_ASAN
    if (qEnvironmentVariableIsEmpty("TENVORA_LARGE_TESTS"))
        GTEST_SKIP() << "a million rows under the address sanitizer (TENVORA_LARGE_TESTS=1 runs it)";
#endif
    TSheetFixture sheet(FullHeightSheet);
    TImportFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    ASSERT_EQ(f.Rows.FDataRowCount, kSheetMaxRows);
    TSFRowItem* last = f.Data(kSheetMaxRows - 1);
    EXPECT_EQ(f.RowNo(last), kSheetMaxRows);
    EXPECT_EQ(f.Class(last), kUnknownRowClass);
    QString text;
    EXPECT_TRUE(f.Rows.CellTextOf(last, 0, text));
    EXPECT_EQ(text, QStringLiteral("末行"));
    EXPECT_EQ(f.Progress.Values.back(), 100);
}

TEST(ImportLoadTest, PastedLinesSplitAtTabs)
{
    TImportFixture f;
    const QString longName = QStringLiteral("一二三四五六七八九十");
    f.Rows.LoadDataFromLines({QStringLiteral("A1\t") + longName + QStringLiteral("\t\tz"),
        QStringLiteral(" \t  "), QStringLiteral("B2")});
    EXPECT_EQ(f.Tree(), QStringLiteral("1,2,3"));
    EXPECT_EQ(f.Cells(f.Data(0)), QStringLiteral("0:A1|1:") + longName + QStringLiteral("|3:z"));
    EXPECT_EQ(f.Class(f.Data(0)), kUnknownRowClass);
    EXPECT_EQ(f.Class(f.Data(1)), kBlankRowClass);
    EXPECT_EQ(f.Cells(f.Data(1)), QString());
    EXPECT_EQ(f.Rows.FMaxColIndex, 3);
    // 8 px per character of the caption plus 4 or the longest text; field columns keep a wider width.
    ASSERT_EQ(f.Rows.FColumns.size(), 4u);
    const std::vector<int> widths {90, 120, 8 * 5, 8 * 5};
    for (size_t c = 0; c < widths.size(); ++c)
        EXPECT_EQ(f.Rows.FColumns[c].Width, widths[c]) << c;
    const QString longer(20, u'长');
    f.Rows.LoadDataFromLines({QStringLiteral("x\t") + longer});
    EXPECT_EQ(f.Rows.FColumns[1].Width, 160);

    TImportFixture bare(false);
    EXPECT_THROW(bare.Rows.LoadDataFromLines({QStringLiteral("a\tb")}), Exception);
}

TEST(ImportLoadTest, ClassColumnWidensForLongClassCaptions)
{
    struct TClassesImporter : TExcelRowImporter {
        TClassesImporter(IExcelDataOwner* o, TdmExcelData* ed, QStringList captions)
            : TExcelRowImporter(o, nullptr, ed)
            , Captions(std::move(captions))
        {
        }
        void FillDataClasses(TExcelRowClassList& classes) override
        {
            struct TNamed : TExcelRowClass {
                using TExcelRowClass::TExcelRowClass;
                QString Name;
                QString GetCaption() override { return Name; }
            };
            for (const QString& c : Captions) {
                auto* cls = new TNamed(Owner(), ED());
                cls->Name = c;
                classes.emplace_back(cls);
            }
        }
        QStringList Captions;
    };
    const struct {
        QStringList Captions;
        int Width;
    } cases[] = {
        {{QStringLiteral("清单")}, 80},
        {{QStringLiteral("分部分项工程")}, 80 + 3 * 8},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
             QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("措施项目")},
            80 + 8 + 16},
    };
    for (const auto& c : cases) {
        TGridImportRows rows;
        rows.Init(
            {}, TIntf<IExcelRowImporter>(new TClassesImporter(&rows, rows.FExcelData.get(), c.Captions)), {});
        EXPECT_EQ(rows.FClassColWidth, c.Width) << c.Captions.join(u',').toStdString();
        EXPECT_EQ(rows.FClassPickList.first(), kTitleRowClass);
        EXPECT_EQ(rows.FClassPickList.last(), kUnknownRowClass);
        EXPECT_EQ(rows.FClassPickList.size(), c.Captions.size() + 4);
    }
}

} // namespace
} // namespace importtest
