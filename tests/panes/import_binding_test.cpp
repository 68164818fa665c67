// Column binding after a load (title row, saved scheme, values), binding by hand, column captions,
// schemes in the option store and the hiding of columns without a field.
#include "import_match_helpers.h"

using namespace importtest;

namespace {

// Loads small in-memory sheets, or sets up a column-to-field map directly, and checks which field
// each column ends up with. A load tries the title row first, then a saved scheme, then the cell
// values, and later bindings by hand or by scheme move fields between columns. Columns and fields
// are both zero-based indexes, and FColFieldDict maps the first to the second, with -1 for a
// column that lost its field. The fixture scripts the answers to name questions through Names and
// records them in Asked, while TScriptedDialogs collects the message boxes, so both must be set up
// before the call that asks.
const QStringList kHeaders {"序号", "编码", "名称", "项目特征", "单位", "工程量", "Note"};

TEST(ImportBindingTest, TitleRowBindsItsColumnsAndItsRepeatIsInvalid)
{
    // Data(n) counts sheet rows from zero, so the title row is Data(2) and its repeat Data(5). The
    // repeat spells its last cell NOTE instead of Note, which shows that the comparison with the
    // title row ignores case.
    TSheetFixture sheet(SheetRows({{"某工程分部分项工程量清单"}, {"第1页"}, kHeaders,
        {"1", "010101001", "平整场地", "", "m2", "100", "x"},
        {"2", "010101002", "挖土方", "", "m3", "50", "y"},
        {"序号", "编码", "名称", "项目特征", "单位", "工程量", "NOTE"},
        {"3", "010101003", "回填", "", "m3", "20", "z"}}));
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    // A and G are absent because 序号 and Note name no field; they stay in the grid with a bare
    // letter as caption.
    EXPECT_EQ(f.Bound(), QStringLiteral("B:编码 C:名称 D:项目特征 E:单位 F:工程量"));
    ASSERT_EQ(f.Rows.FTitleRow, f.Data(2));
    EXPECT_EQ(f.Class(f.Data(2)), kTitleRowClass);
    EXPECT_EQ(f.Class(f.Data(5)), kInvalidRowClass);
    EXPECT_EQ(f.Rows.FColumns[1].Caption, QStringLiteral("B=编码"));
    EXPECT_EQ(f.Rows.FColumns[0].Caption, QStringLiteral("A"));
    // Title and repeated title rows are settled without the importer.
    for (const QString& call : *f.Log)
        EXPECT_FALSE(call.startsWith(QStringLiteral("Match 序号"))) << call.toStdString();
    EXPECT_TRUE(f.Log->contains(QStringLiteral("BeginBatchMatch")));
    EXPECT_TRUE(f.Asked.isEmpty());
}

TEST(ImportBindingTest, FewMatchingHeadersFallBackToTheSchemeThenToTheValues)
{
    // Just two of the five headers name a field, too few for a title row, so the first row is
    // treated as data and its cells are among the values offered for matching.
    TSheetFixture sheet(SheetRows({{"编码", "名称", "甲", "乙", "丙"},
        {"010101001", "平整场地", "m2", "100", "a"}, {"010101002", "挖土方", "m3", "50", "b"}}));
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    // The return value says whether the importer has an opinion at all, and matched carries that
    // opinion. Returning false for the other fields leaves their columns to the default handling.
    f.Importer->OnIsMatchedField = [](const QString& field, const QStringList& values, bool& matched) {
        if (field == QStringLiteral("单位")) {
            matched = values.contains(QStringLiteral("m3"));
            return true;
        }
        if (field == QStringLiteral("工程量")) {
            matched = values.contains(QStringLiteral("100"));
            return true;
        }
        return false;
    };
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    EXPECT_EQ(f.Rows.FTitleRow, nullptr);
    EXPECT_TRUE(f.Asked.isEmpty()); // no scheme saved: nothing is offered
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(2), QStringLiteral("单位"));
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(3), QStringLiteral("工程量"));
    // C held 项目特征 from the start: asked about it first (no opinion), then takes 单位.
    EXPECT_TRUE(f.Log->contains(QStringLiteral("IsMatchedField 项目特征 甲,m2,m3 T")));
    EXPECT_TRUE(f.Log->contains(QStringLiteral("IsMatchedField 单位 甲,m2,m3 F")));

    // With a saved scheme the user is asked first and the values are not consulted.
    f.Option->WriteString(f.Binding.SchemeSection(), QStringLiteral("方案列表"), QStringLiteral("甲方;乙方"));
    // A scheme is a list of field=column pairs with zero-based columns. This one swaps A and B
    // compared with the headers, so the result can come from nothing but the scheme.
    f.Option->WriteString(f.Binding.SchemeSection(), QStringLiteral("乙方"), QStringLiteral("名称=0;编码=1"));
    f.Names = {QStringLiteral("乙方")};
    // The first load logged IsMatchedField calls; without clearing them the loop at the end would
    // fail on old entries.
    f.Log->clear();
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    // Asked entries read title|proposed name|choices. The first scheme in the list is proposed,
    // and the one picked moves to the front, as the stored list shows below.
    EXPECT_EQ(f.Asked, QStringList {QStringLiteral("加载列绑定方案|甲方|甲方;乙方")});
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(0), QStringLiteral("名称"));
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(1), QStringLiteral("编码"));
    EXPECT_EQ(f.Scheme(QStringLiteral("方案列表")), QStringLiteral("乙方;甲方"));
    for (const QString& call : *f.Log)
        EXPECT_FALSE(call.startsWith(QStringLiteral("IsMatchedField"))) << call.toStdString();
}

TEST(ImportBindingTest, AReloadKeepsAHandBindingAndOtherHeadersReplaceIt)
{
    TSheetFixture first(SheetRows({kHeaders, {"1", "010101001", "平整场地", "", "m2", "100", "x"}}));
    TSheetFixture other(
        SheetRows({{"名称", "编码", "单位", "工程量", "合价"}, {"平整场地", "010101001", "m2", "1", "9"}}));
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Rows.LoadDataFromSheet(first.Book(), 0);
    // Column 6 is G and field 7 is 备注. The title Note would not give this binding by itself, so
    // finding it after the reload proves that it was kept.
    f.Binding.BindColToField(6, 7, true); // "Note" -> 备注 by hand
    f.Rows.LoadDataFromSheet(first.Book(), 0);
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(6), QStringLiteral("备注"));
    EXPECT_EQ(f.Rows.FTitleRow, f.Data(0));
    f.Rows.LoadDataFromSheet(other.Book(), 0);
    // All five new titles name fields, so the whole binding is rebuilt from them and nothing of
    // the hand binding on G survives.
    EXPECT_EQ(f.Bound(), QStringLiteral("A:名称 B:编码 C:单位 D:工程量 E:合价"));
}

TEST(ImportBindingTest, ADisplacedColumnTakesTheBestFreeFieldOfItsTitleElseNone)
{
    TSheetFixture sheet(
        SheetRows({{"编码", "名称", "单位", "工程量", "合价", "备注"}, {"1", "2", "3", "4", "5", "6"}}));
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    ASSERT_EQ(f.Bound(), QStringLiteral("A:编码 B:名称 C:单位 D:工程量 E:合价 F:备注"));
    // F takes 合价 from E; E's title "合价" is most like the free field 综合单价 (60 or more).
    f.Binding.BindColToField(5, 6, true);
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(4), QStringLiteral("综合单价"));
    // D takes 编码 from A; A's title fits none of the free fields, so A is left without one.
    f.Binding.BindColToField(3, 0, true);
    EXPECT_EQ(f.Rows.FieldIndexOfCol(0), -1);
    // The entry stays in the map with -1 instead of being erased, so code that counts entries must
    // not take each one for a bound column.
    EXPECT_EQ(f.Rows.FColFieldDict.at(0), -1);
    // Without rebinding the displaced column gets nothing.
    f.Binding.BindColToField(0, 1, false);
    EXPECT_EQ(f.Rows.FieldIndexOfCol(1), -1);
    EXPECT_EQ(f.Rows.FColumns[1].Caption, QStringLiteral("B"));
    EXPECT_EQ(f.Rows.FColumns[0].Caption, QStringLiteral("A=名称"));
    EXPECT_EQ(f.Rows.FColumns[3].Caption, QStringLiteral("D=编码"));
}

TEST(ImportBindingTest, ColumnLetterNamesAndBoundCaptions)
{
    // Letters count from 1 and have no zero digit, so the carry falls after Z: 52 is 1*26+26,
    // giving AZ, 53 is 2*26+1, giving BA, and 703 is 1*676+1*26+1, giving AAA.
    const std::vector<std::pair<int, QString>> cases {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [n, name] : cases)
        EXPECT_EQ(ColName(n), name) << n;
    TMatchFixture f;
    f.Rows.EnsureColCount(27);
    // Index 26 is the 27th column, hence AA. A new fixture binds the first eight columns to the
    // eight fields in order, so this takes 编码 away from A, whose caption falls back to the letter.
    f.Binding.BindColToField(26, 0, true);
    EXPECT_EQ(f.Rows.FColumns[26].Caption, QStringLiteral("AA=编码"));
    EXPECT_EQ(f.Rows.FColumns[0].Caption, QStringLiteral("A"));
}

TEST(ImportBindingTest, SavingProposesTheFirstSchemeAndMovesTheNameFirst)
{
    TMatchFixture f;
    f.Names = {QStringLiteral("列绑定方案1")};
    f.Binding.SaveColBinding();
    // With no scheme saved the proposal is a generated name and the list of choices after the last
    // bar is empty.
    EXPECT_EQ(f.Asked.last(), QStringLiteral("保存当前列绑定|列绑定方案1|"));
    EXPECT_EQ(f.Scheme(QStringLiteral("方案列表")), QStringLiteral("列绑定方案1"));
    EXPECT_EQ(f.Scheme(QStringLiteral("列绑定方案1")),
        QStringLiteral("编码=0;名称=1;项目特征=2;单位=3;工程量=4;综合单价=5;合价=6;备注=7"));

    // Pairs are written in column order and entries with -1 are left out, so this map is saved as
    // 名称=0;编码=3.
    f.Rows.FColFieldDict = {{3, 0}, {0, 1}, {1, -1}};
    f.Names = {QStringLiteral("我的 方案")};
    f.Binding.SaveColBinding();
    EXPECT_EQ(f.Asked.last(), QStringLiteral("保存当前列绑定|列绑定方案1|列绑定方案1"));
    // The name is quoted inside the list because it contains a space, but the scheme itself is
    // stored under the plain name.
    EXPECT_EQ(f.Scheme(QStringLiteral("方案列表")), QStringLiteral("\"我的 方案\";列绑定方案1"));
    EXPECT_EQ(f.Scheme(QStringLiteral("我的 方案")), QStringLiteral("名称=0;编码=3"));

    // Saving under the first name leaves the list as it is written.
    f.Option->WriteString(f.Binding.SchemeSection(), QStringLiteral("方案列表"),
        QStringLiteral("\"我的 方案\";\"列绑定方案1\""));
    f.Names = {QStringLiteral("我的 方案")};
    f.Binding.SaveColBinding();
    EXPECT_EQ(f.Scheme(QStringLiteral("方案列表")), QStringLiteral("\"我的 方案\";\"列绑定方案1\""));
    f.Names = {QString()}; // cancelled: nothing written
    // Changing the map first makes a wrong write visible: a save after the cancel would replace
    // the stored text with 编码=9.
    f.Rows.FColFieldDict = {{9, 0}};
    f.Binding.SaveColBinding();
    EXPECT_EQ(f.Scheme(QStringLiteral("我的 方案")), QStringLiteral("名称=0;编码=3"));
}

TEST(ImportBindingTest, LoadingASchemeSkipsBadItemsAndAsksToRematchAndToHide)
{
    TSheetFixture sheet(SheetRows({{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}}));
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Binding.ExecuteLoadColBinding();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("您尚未保存过列绑定方案"));

    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    dialogs.Messages.clear();
    const QString section = f.Binding.SchemeSection();
    f.Option->WriteString(section, QStringLiteral("方案列表"), QStringLiteral("全;坏"));
    // Skipped are the unknown field, the missing name, the empty, non-numeric and negative columns
    // and the empty item. Two real moves remain: 编码 from A to K and 综合单价 from F to J.
    f.Option->WriteString(section, QStringLiteral("坏"),
        QStringLiteral(
            "编码=10;未知=1;=2;名称=;单位=x;工程量=-1;;综合单价=9;项目特征=2;合价=6;备注=7;名称=1"));
    int rematched = 0;
    f.Binding.RematchAllRows = [&rematched] { ++rematched; };
    // 没有 is not in the stored list, so it is refused with a message; 坏 is the name that gets
    // loaded.
    f.Names = {QStringLiteral("没有"), QStringLiteral("坏")};
    f.Binding.ExecuteLoadColBinding();
    EXPECT_EQ(f.ConfirmMessages, QStringList {QStringLiteral("请选择已有的方案")});
    f.Binding.ExecuteLoadColBinding();
    // Items already in force (项目特征=2 ...) count as no change; the others move their field.
    EXPECT_EQ(f.Bound(), QStringLiteral("B:名称 C:项目特征 D:单位 E:工程量 G:合价 H:备注 J:综合单价 K:编码"));
    EXPECT_EQ(f.Rows.FieldIndexOfCol(0), -1);
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("列绑定已发生变化, 是否重新识别行类型？"));
    EXPECT_EQ(rematched, 0); // answered No
    // The second question depends on the state after loading: all eight needed fields have a
    // column, and the sheet has eleven columns, so some are left over to hide.
    EXPECT_EQ(dialogs.Messages[1].Text,
        QStringLiteral("需要的字段和列已经全部自动匹配, 是否自动隐藏其他剩余的列？"));
    EXPECT_FALSE(f.Binding.HideOtherCols());
    EXPECT_EQ(f.Scheme(QStringLiteral("方案列表")), QStringLiteral("坏;全"));

    // Loading it again changes nothing: no question at all.
    dialogs.Messages.clear();
    // The scheme still leaves spare columns, but the hide question belongs to a changed binding,
    // so it is not repeated either.
    f.Names = {QStringLiteral("坏")};
    f.Binding.ExecuteLoadColBinding();
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST(ImportBindingTest, HidingIsOfferedOnlyWhenEveryNeededFieldHasAColumn)
{
    struct Case {
        const char* name;
        std::map<int, int> dict;
        int maxCol;
        bool asked;
    };
    // The offer needs both conditions: each needed field sits on a column, and there are columns
    // beyond the entries. A maxCol of 9 means ten columns against eight entries, while 7 means
    // eight against eight. The {8, -1} case also has eight entries but just seven bound fields.
    const std::vector<Case> cases {
        {"all eight needed fields and more columns",
            {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, 9, true},
        {"no more columns than entries", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, 7,
            false},
        {"a needed field without a column", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, 9,
            false},
        {"a column taken away does not count",
            {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {8, -1}}, 9, false},
        {"no entries", {}, 9, false},
    };
    for (const Case& c : cases) {
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = {ui::mrYes};
        TMatchFixture f;
        f.Rows.EnsureColCount(10);
        f.Rows.FColFieldDict = c.dict;
        f.Rows.FMaxColIndex = c.maxCol;
        f.Binding.ConfirmUpdateVisibleOfOtherCols();
        EXPECT_EQ(dialogs.Messages.size(), c.asked ? 1u : 0u) << c.name;
        // Yes is scripted for each case, so the hide flag ends up set exactly where the question
        // was asked.
        EXPECT_EQ(f.Binding.HideOtherCols(), c.asked) << c.name;
    }
    // Yes hides the unbound columns and remembers their widths; unchecking brings them back.
    ui::TScriptedDialogs dialogs;
    dialogs.MessageAnswers = {ui::mrYes};
    TMatchFixture f;
    f.Rows.EnsureColCount(10);
    // A width unlike the default 80 tells a remembered width from a reset one when the column
    // comes back.
    f.Rows.FColumns[9].Width = 77;
    f.Rows.FMaxColIndex = 9;
    f.Binding.ConfirmUpdateVisibleOfOtherCols();
    EXPECT_EQ(f.Rows.FColumns[8].Width, 0);
    EXPECT_EQ(f.Rows.FColumns[9].Width, 0);
    EXPECT_EQ(f.Rows.FColumns[0].Width, 80);
    // Setting the flag does not touch the columns; UpdateVisibleOfOtherCols has to follow to apply
    // it.
    f.Binding.SetHideOtherCols(false);
    f.Binding.UpdateVisibleOfOtherCols();
    EXPECT_EQ(f.Rows.FColumns[9].Width, 77);
    // Set to hide without asking.
    TMatchFixture quiet;
    quiet.Binding.FAutoHideOtherCols = true;
    quiet.Rows.EnsureColCount(10);
    quiet.Rows.FMaxColIndex = 9;
    dialogs.Messages.clear();
    quiet.Binding.ConfirmUpdateVisibleOfOtherCols();
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_TRUE(quiet.Binding.HideOtherCols());
}

TEST(ImportBindingTest, TheFieldMenuShowsWhereEachFieldSitsAndBindsByHand)
{
    TMatchFixture f;
    f.Rows.EnsureColCount(10);
    f.Rows.FColFieldDict = {{0, 0}, {3, 1}};
    // The argument is the column the menu was opened for. Each caption names the column that holds
    // the field, and the check mark goes to the field held by column 3 itself.
    const auto items = f.Binding.BindToFieldMenuItems(3);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].Caption, QStringLiteral("编码 (A)"));
    EXPECT_EQ(items[1].Caption, QStringLiteral("名称 (D)"));
    EXPECT_TRUE(items[1].Checked);
    EXPECT_EQ(items[2].Caption, QStringLiteral("项目特征 (未绑定)"));
    EXPECT_FALSE(items[2].Checked);
    // Binding widens a column that is too narrow: it goes from 10 to 96.
    f.Rows.FColumns[5].Width = 10;
    EXPECT_TRUE(f.Binding.BindFieldMenuItemClick(5, 2, false, QStringLiteral("项目特征 (未绑定)")));
    EXPECT_EQ(f.Rows.FieldCaptionOfCol(5), QStringLiteral("项目特征"));
    EXPECT_EQ(f.Rows.FColumns[5].Width, 8 * 10 + 16);
    // Clicking a checked item takes the field off the column, and a column index of -1 is refused
    // with false.
    EXPECT_TRUE(f.Binding.BindFieldMenuItemClick(3, 1, true, QStringLiteral("名称 (D)")));
    EXPECT_EQ(f.Rows.FieldIndexOfCol(3), -1);
    EXPECT_FALSE(f.Binding.BindFieldMenuItemClick(-1, 1, false, QString()));
}

} // namespace
