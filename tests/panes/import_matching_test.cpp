// Row-class matching: the two passes with their context, parents judged by their children, manual
// classes, names outside the pick list, ignored rows, re-matching edited rows and classes by hand.
#include "import_match_helpers.h"

using namespace importtest;

namespace {

// 分部… and 清单… name their class ("不选" leaves the row unchecked); 待定 takes the class after
// it; 标记 answers a name of its own; 父 is decided by its children; 抛出 fails.
QString ScriptedClass(const QString& text, const QString&, const QString&, const QString& next,
    const QStringList& children, bool byChildren, bool& select)
{
    if (text == QStringLiteral("抛出"))
        throw Exception(QStringLiteral("识别失败"));
    if (text.startsWith(QStringLiteral("分部")))
        return QStringLiteral("分部");
    if (text.startsWith(QStringLiteral("清单"))) {
        select = !text.contains(QStringLiteral("不选"));
        return QStringLiteral("清单");
    }
    if (text == QStringLiteral("待定"))
        return next;
    if (text == QStringLiteral("标记"))
        return QStringLiteral("自定义");
    if (text == QStringLiteral("父") && byChildren)
        return children.contains(QStringLiteral("清单")) ? QStringLiteral("分部") : QString();
    return {};
}

struct TFlatRows : TMatchFixture {
    TFlatRows()
    {
        Importer->OnMatchRow = ScriptedClass;
        Rows.LoadDataFromLines({"分部一", "待定", "清单a", "标记", "清单b不选", "其他", "", "清单c忽略"});
    }
    QStringList Classes()
    {
        QStringList classes;
        for (TSFRowItem* row : Rows.FDataRows)
            classes << Class(row);
        return classes;
    }
};

TEST(ImportMatchingTest, TwoPassesGiveEachRowItsNeighboursClasses)
{
    ui::TScriptedDialogs dialogs;
    TFlatRows f;
    EXPECT_EQ(
        f.Classes(), (QStringList {"分部", "清单", "清单", "未识别", "清单", "未识别", "空白行", "清单"}));
    // 待定 is undecided forward and takes the class after it on the way back.
    EXPECT_TRUE(f.Log->contains(QStringLiteral("Match 待定 p= prev=分部 next=")));
    EXPECT_TRUE(f.Log->contains(QStringLiteral("Match 待定 p= prev=分部 next=清单")));
    // A name outside the pick list is not stored but is the next row's context.
    EXPECT_TRUE(f.Log->contains(QStringLiteral("Match 清单b不选 p= prev=自定义 next=")));
    // Blank rows are settled without the importer.
    for (const QString& call : *f.Log)
        EXPECT_FALSE(call.startsWith(QStringLiteral("Match  "))) << call.toStdString();
    // The importer's check, then the ignored rows unchecked.
    EXPECT_TRUE(f.Selected(f.Data(2)));
    EXPECT_FALSE(f.Selected(f.Data(4)));
    EXPECT_FALSE(f.Selected(f.Data(7)));
    EXPECT_TRUE(f.Selected(f.Data(1)));
    EXPECT_EQ(f.Log->count(QStringLiteral("BeginBatchMatch")), 1);
    EXPECT_EQ(f.Log->last(), QStringLiteral("EndBatchMatch"));
    EXPECT_TRUE(f.Progress.Steps.contains(QStringLiteral("识别行数据")));
    EXPECT_EQ(AutoMatchAllRowClass(f.Rows), 2);
}

TEST(ImportMatchingTest, ManualClassesAreKeptAndUnknownOnesMatchedAgain)
{
    ui::TScriptedDialogs dialogs;
    TFlatRows f;
    SetRowClassByHand(f.Rows, f.Data(5), QStringLiteral("清单"));
    SetRowClassByHand(f.Rows, f.Data(0), kUnknownRowClass);
    EXPECT_EQ(f.Class(f.Data(0)), kUnknownRowClass);
    EXPECT_FALSE(f.Selected(f.Data(0)));
    EXPECT_TRUE(f.Manual(f.Data(5)));
    EXPECT_TRUE(f.Selected(f.Data(5)));
    f.Log->clear();
    AutoMatchAllRowClass(f.Rows);
    EXPECT_EQ(f.Class(f.Data(5)), QStringLiteral("清单"));
    for (const QString& call : *f.Log)
        EXPECT_FALSE(call.startsWith(QStringLiteral("Match 其他"))) << call.toStdString();
    EXPECT_EQ(f.Class(f.Data(0)), QStringLiteral("分部"));
    EXPECT_FALSE(f.Manual(f.Data(0)));
}

TEST(ImportMatchingTest, AnEditedRowIsMatchedAgainWithItsClassedSiblings)
{
    ui::TScriptedDialogs dialogs;
    TFlatRows f;
    TSFRowItem* row = f.Data(5);
    f.Ed().SetCellText(f.Rows.Cells(row).front(), QStringLiteral("清单d"));
    f.Log->clear();
    MatchRows(f.Rows, {row});
    // The blank row after it has no registered class: the next one does.
    EXPECT_EQ(*f.Log, QStringList {QStringLiteral("Match 清单d p= prev=清单 next=清单")});
    EXPECT_EQ(f.Class(row), QStringLiteral("清单"));
    EXPECT_TRUE(f.Selected(row));
    EXPECT_EQ(f.Progress.Steps.count(QStringLiteral("识别行数据")), 1);
}

TEST(ImportMatchingTest, ParentsAreJudgedAgainByTheirChildrenAndPassTheirClassDown)
{
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        const QStringList texts {"父", "清单x", "清单y", "分部二", "清单z"};
        for (int r = 0; r < texts.size(); ++r)
            w.SetValue(r, 0, texts[r]);
        for (int r : {1, 2, 4})
            w.SetRowOutlineLevel(r, 2);
    });
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Importer->OnMatchRow = ScriptedClass;
    f.Rows.LoadDataFromSheet(sheet.Book(), 0);
    ASSERT_EQ(f.Rows.FRootRow->Count(), 2);
    EXPECT_EQ(f.Class(f.Data(0)), QStringLiteral("分部"));
    EXPECT_TRUE(f.Log->contains(QStringLiteral("Match 父 p= prev= next= by=清单")));
    EXPECT_TRUE(f.Log->contains(QStringLiteral("Match 清单z p=分部 prev= next=")));
    EXPECT_EQ(AutoMatchAllRowClass(f.Rows), 1);
    // Matching read the cells where the load left them: no row got cell rows.
    for (TSFRowItem* row : f.Rows.FDataRows) {
        TSFRowItem* values = row->QueryAggObj(f.Ed().sdExcel_Data_Values);
        EXPECT_TRUE(!values || values->Count() == 0) << f.Class(row).toStdString();
    }

    // "无效行" by hand on a parent leaves it unchecked and checks its checkable descendants.
    f.Ed().SetSelect(f.Data(0), false);
    SetRowClassByHand(f.Rows, f.Data(0), kInvalidRowClass);
    EXPECT_EQ(f.Class(f.Data(0)), kInvalidRowClass);
    EXPECT_TRUE(f.Manual(f.Data(0)));
    EXPECT_FALSE(f.Selected(f.Data(0)));
    EXPECT_TRUE(f.Selected(f.Data(1)));
    EXPECT_TRUE(f.Selected(f.Data(2)));

    // A name picked in the class column: checked, manual, then stored.
    f.Ed().SetSelect(f.Data(3), false);
    SetRowClassFromPickList(f.Rows, f.Data(3), QStringLiteral("清单"));
    EXPECT_EQ(f.Class(f.Data(3)), QStringLiteral("清单"));
    EXPECT_TRUE(f.Manual(f.Data(3)));
    EXPECT_TRUE(f.Selected(f.Data(3)));
}

TEST(ImportMatchingTest, AFailingImporterStillClosesTheBatchAndTheProgress)
{
    ui::TScriptedDialogs dialogs;
    TMatchFixture f;
    f.Importer->OnMatchRow = ScriptedClass;
    f.Rows.LoadDataFromLines({"分部一"});
    f.Ed().SetCellText(f.Rows.Cells(f.Data(0)).front(), QStringLiteral("抛出"));
    f.Log->clear();
    const int ended = f.Progress.Ended;
    EXPECT_THROW(AutoMatchAllRowClass(f.Rows), Exception);
    EXPECT_EQ(f.Log->last(), QStringLiteral("EndBatchMatch"));
    EXPECT_EQ(f.Progress.Ended, ended + 1);
}

} // namespace
