// Description texts of the query vocabulary: feature and work-content lists with quoting, line
// form, numbering and blank items; the shown feature line; quantity formulas; fee-template
// summaries; division paths; the likeness of bills across projects.
#include "file_data_helper_codes_test_helpers.h"

#include "uCommaText.h"

namespace {

// Checks the exact strings that the text queries build from the lists of a bill, from fee
// templates and from nested divisions. Each test first calls MakeProject, then fills lists below
// the rows of tree and compares the resulting text, including separators, quotes and line ends.
// Field pointers are taken from the handler of the project whose rows are written, which matters
// where a test has two projects open.
struct FileDataHelperTexts : CodesProjectTest {
    // One item shape serves both lists: Name and Content go to Mc and Nr of a feature, or to NrMs
    // and NrSm of a work content. Items with Output false are stored but must not appear in the
    // text.
    struct TItem {
        bool Output;
        QString Name;
        QString Content;
    };

    TSFRowItem* AddFeatures(TSFRowItem* qd, const std::vector<TItem>& items)
    {
        const file_schema::TFields& fs = fd->Fields();
        // GetAggObj creates the list when the bill has none, unlike QueryAggObj, so calling this
        // helper even with no items would change the bill.
        TSFRowItem* list = qd->GetAggObj(fs.Qd.XmTz);
        for (const TItem& item : items)
            AddRow(*fd, list, ClassId::QdXmTz,
                {{fs.QdXmTz.Output, item.Output}, {fs.QdXmTz.Mc, item.Name}, {fs.QdXmTz.Nr, item.Content}});
        return list;
    }

    TSFRowItem* AddWorkContents(TSFRowItem* qd, const std::vector<TItem>& items)
    {
        const file_schema::TFields& fs = fd->Fields();
        TSFRowItem* list = qd->GetAggObj(fs.Qd.GzNr);
        for (const TItem& item : items)
            AddRow(*fd, list, ClassId::QdGzNr,
                {{fs.QdGzNr.Output, item.Output}, {fs.QdGzNr.NrMs, item.Name},
                    {fs.QdGzNr.NrSm, item.Content}});
        return list;
    }
};

TEST_F(FileDataHelperTexts, FeatureListQuotesNumbersAndSkipsAsAsked)
{
    MakeProject();
    const QString withBreaks = QStringLiteral("a\r\nb") + QChar(u'\0') + QStringLiteral("c");
    // Each item brings one difficulty: a separator in the content, quotes, a hidden item, a
    // missing content, spaces around both parts, a line break with a null character, and a missing
    // name.
    TSFRowItem* list = AddFeatures(tree.Qd,
        {{true, QStringLiteral("材质"), QStringLiteral("C30;抗渗")},
            {true, QStringLiteral("规格"), QStringLiteral("\"大\"号")},
            {false, QStringLiteral("隐藏"), QStringLiteral("x")}, {true, QStringLiteral("空"), QString()},
            {true, QStringLiteral(" 名 "), QStringLiteral(" 值 ")},
            {true, QStringLiteral("多行"), withBreaks}, {true, QString(), QStringLiteral("无名")}});

    // The three flags choose line form, skipping of items without content, and numbering. With all
    // off, items are joined by semicolons and spaces are kept. An item is quoted only if it holds
    // a semicolon or a quote, and inner quotes are doubled; line breaks alone do not cause
    // quoting. The colon is left out when the name or the content is empty.
    const QString single = GetAsXmTzStr(*fd, list, false, false, false);
    EXPECT_EQ(single,
        QStringLiteral("\"材质:C30;抗渗\";\"规格:\"\"大\"\"号\";空; 名 : 值 ;多行:") + withBreaks
            + QStringLiteral(";无名"));
    // The strict reader gives the items back as they were.
    EXPECT_EQ(DelimitedItems(single, u';', true),
        QStringList({QStringLiteral("材质:C30;抗渗"), QStringLiteral("规格:\"大\"号"), QStringLiteral("空"),
            QStringLiteral(" 名 : 值 "), QStringLiteral("多行:") + withBreaks, QStringLiteral("无名")}));

    // Numbers count the items written, not their places in the list: the hidden and the blank item
    // use none up, so the fifth item becomes number 3. Line form needs no quoting, trims both
    // parts here, and ends each item, the last included, with a line break.
    EXPECT_EQ(GetAsXmTzStr(*fd, list, true, true, true),
        QStringLiteral("1.材质:C30;抗渗\r\n2.规格:\"大\"号\r\n3.名:值\r\n4.多行:") + withBreaks
            + QStringLiteral("\r\n5.无名\r\n"));
    // The number is put in front before quoting, so it stands inside the quotes.
    EXPECT_EQ(GetAsXmTzStr(*fd, list, false, true, true),
        QStringLiteral("\"1.材质:C30;抗渗\";\"2.规格:\"\"大\"\"号\";3.名:值;4.多行:") + withBreaks
            + QStringLiteral(";5.无名"));
    // The query that takes the bill finds the list itself and must give the same text as the query
    // on the list.
    EXPECT_EQ(GetQdXmTzStr(*fd, tree.Qd, true, true, true), GetAsXmTzStr(*fd, list, true, true, true));
}

TEST_F(FileDataHelperTexts, WorkContentsJoinDescriptionAndExplanation)
{
    MakeProject();
    TSFRowItem* list = AddWorkContents(tree.Qd,
        {{true, QStringLiteral("挖土"), QStringLiteral("人工")}, {true, QStringLiteral("运输"), QString()},
            {false, QStringLiteral("回填"), QStringLiteral("机械")}});
    EXPECT_EQ(GetAsGzNrStr(*fd, list, false, false, false), QStringLiteral("挖土:人工;运输"));
    // The second flag drops an item whose explanation is blank even though it has a description,
    // so only the first item is left.
    EXPECT_EQ(GetAsGzNrStr(*fd, list, false, true, false), QStringLiteral("挖土:人工"));
    EXPECT_EQ(GetQdGzNrStr(*fd, tree.Qd, true, false, true), QStringLiteral("1.挖土:人工\r\n2.运输\r\n"));
}

TEST_F(FileDataHelperTexts, ListsWithoutItemsGiveNothingAndCreateNothing)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    // These queries must come before the GetAggObj call further down, which creates the list. The
    // two QueryAggObj checks would otherwise prove nothing about the queries.
    EXPECT_EQ(GetQdXmTzStr(*fd, tree.Qd, true, false, true), QString());
    EXPECT_EQ(GetQdGzNrStr(*fd, tree.Qd, false, false, false), QString());
    EXPECT_EQ(tree.Qd->QueryAggObj(fs.Qd.XmTz), nullptr);
    EXPECT_EQ(tree.Qd->QueryAggObj(fs.Qd.GzNr), nullptr);
    EXPECT_EQ(GetAsXmTzStr(*fd, tree.Qd->GetAggObj(fs.Qd.XmTz), true, false, false), QString());
    EXPECT_EQ(GetAsXmTzStr(*fd, nullptr, true, false, false), QString());
    AddFeatures(tree.Qd, {{false, QStringLiteral("隐藏"), QStringLiteral("x")}});
    // A list with only hidden items gives an empty text, without a stray number or line end. A
    // norm passed instead of a bill gives the same.
    EXPECT_EQ(GetQdXmTzStr(*fd, tree.Qd, true, false, true), QString());
    EXPECT_EQ(GetQdXmTzStr(*fd, tree.De, true, false, true), QString());
}

TEST_F(FileDataHelperTexts, ShownFeatureLine)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    // The name decides the form. 设计 is taken out of it, so 设计桩长 is shown as 桩长, and names such as
    // 运距 stay in front of the content. For 其他 and 混凝土 only the content is shown, and without
    // content nothing is.
    struct Case {
        QString name;
        QString content;
        QString shown;
    };
    // Concrete text starts at the grade: 泵送混凝土C30 碎石 becomes C30. A following 抗渗P6 is kept, with
    // two spaces reduced to one, but 抗渗等级P6 is not. CXX has no digits and is no grade, so that
    // text stays whole. Text from 塌落度 on is cut, also behind another name as in 厚度:C20, unless it
    // stands at the very start. The space before the cut remains, hence "C30 ".
    const Case cases[] = {
        {QStringLiteral("设计桩长"), QStringLiteral("18m"), QStringLiteral("桩长:18m")},
        {QStringLiteral("桩设计截面"), QStringLiteral("400*400"), QStringLiteral("桩截面:400*400")},
        {QStringLiteral("运距"), QStringLiteral("5km"), QStringLiteral("运距:5km")},
        {QStringLiteral("其他"), QStringLiteral("18m"), QStringLiteral("18m")},
        {QStringLiteral("运距"), QString(), QString()},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土C30 抗渗P6"), QStringLiteral("C30 抗渗P6")},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土C30  抗渗P6"), QStringLiteral("C30 抗渗P6")},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土C30 抗渗等级P6"), QStringLiteral("C30")},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土C30 碎石"), QStringLiteral("C30")},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土C35"), QStringLiteral("C35")},
        {QStringLiteral("混凝土"), QStringLiteral("泵送混凝土CXX 抗渗P6"),
            QStringLiteral("泵送混凝土CXX 抗渗P6")},
        {QStringLiteral("混凝土"), QStringLiteral("C30塌落度120"), QStringLiteral("C30")},
        {QStringLiteral("混凝土"), QStringLiteral("C30 塌落度120"), QStringLiteral("C30 ")},
        {QStringLiteral("混凝土"), QStringLiteral("塌落度C30"), QStringLiteral("塌落度C30")},
        {QStringLiteral("厚度"), QStringLiteral("C20塌落度"), QStringLiteral("厚度:C20")},
    };
    TSFRowItem* list = tree.Qd->GetAggObj(fs.Qd.XmTz);
    for (const Case& c : cases) {
        TSFRowItem* item
            = AddRow(*fd, list, ClassId::QdXmTz, {{fs.QdXmTz.Mc, c.name}, {fs.QdXmTz.Nr, c.content}});
        EXPECT_EQ(GetXmTzShowText(*fd, item), c.shown) << c.content.toStdString();
    }
    EXPECT_EQ(GetXmTzShowText(*fd, tree.Qd), QString());
    EXPECT_EQ(GetXmTzShowText(*fd, nullptr), QString());
}

TEST_F(FileDataHelperTexts, QuantityFormulaForEditingAndForDisplay)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* total = tree.Qd->GetAggObj(fs.Qd.GclMx);
    // The total row must be flagged valid or its text is empty whatever details it has; the end of
    // the test switches the flag off to show this.
    SetValues(*fd, total, {{fs.GclMxHj.IsValid, true}});
    auto detail = [&](const QString& name, const QString& expr, double value, bool counted) {
        AddRow(*fd, total, ClassId::GclMx,
            {{fs.GclMx.Mc, name}, {fs.GclMx.Bds, expr}, {fs.GclMx.Jsz, value}, {fs.GclMx.Lj, counted}});
    };
    EXPECT_EQ(GetAsGclMxStr(*fd, total, true), QString());
    detail(QStringLiteral("长"), QStringLiteral("12.5"), 12.5, true);
    EXPECT_EQ(GetAsGclMxStr(*fd, total, true), QStringLiteral("12.5"));
    // The value is added behind the expression only where the two texts differ: 12.5 stands alone,
    // while 2*3 is shown as 2*3=6.
    EXPECT_EQ(GetAsGclMxStr(*fd, total, false), QStringLiteral("长: 12.5\r\n"));

    detail(QStringLiteral("宽"), QStringLiteral("2*3"), 6, true);
    detail(QStringLiteral("不计"), QStringLiteral("9"), 9, false);
    detail(QStringLiteral("零"), QStringLiteral("0"), 0, true);
    detail(QStringLiteral("无式"), QString(), 4, true);
    detail(QString(), QStringLiteral("1/3"), 1.0 / 3, true);
    // The editing form joins values, not expressions, so 2*3 enters as 6 and 1/3 with 15 digits.
    // Left out are the detail not counted, the zero, and the one without an expression although
    // its value is 4.
    EXPECT_EQ(GetAsGclMxStr(*fd, total, true), QStringLiteral("12.5+6+0.333333333333333"));
    // The display form drops the uncounted detail and the one without an expression too, but keeps
    // the zero. A detail without a name loses the colon prefix.
    EXPECT_EQ(GetAsGclMxStr(*fd, total, false),
        QStringLiteral("长: 12.5\r\n宽: 2*3=6\r\n零: 0\r\n1/3=0.333333333333333\r\n"));

    SetValues(*fd, total, {{fs.GclMxHj.IsValid, false}});
    EXPECT_EQ(GetAsGclMxStr(*fd, total, true), QString());
    EXPECT_EQ(GetAsGclMxStr(*fd, tree.Qd, true), QString());
}

TEST_F(FileDataHelperTexts, FeeTemplateSummaryNestsSubListsAsQuotedItems)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    TSFRowItem* fyMbb = AddRow(
        *fd, tree.DwGc->GetAggObj(fs.DwGc.FyMb), ClassId::FyMbb, {{fs.FyMbb.Mc, QStringLiteral("模板")}});
    auto item = [&](TSFRowItem* parent, const QString& mc, const QString& bds, const QString& jss) {
        return AddRow(*fd, parent, ClassId::FyXm, {{fs.FyXm.Mc, mc}, {fs.FyXm.Bds, bds}, {fs.FyXm.Jss, jss}});
    };
    EXPECT_EQ(GetFyMbStr(*fd, fyMbb), QString());
    TSFRowItem* direct = item(fyMbb, QStringLiteral("直接费"), QStringLiteral("E1"), QStringLiteral("Rgf"));
    item(direct, QStringLiteral("人工"), QStringLiteral("E2"), QString());
    item(direct, QStringLiteral("材料"), QStringLiteral("E3"), QString());
    item(fyMbb, QStringLiteral("利润"), QStringLiteral("R1*5%"), QString());
    item(fyMbb, QStringLiteral("税\"金"), QString(), QString());
    // The summary covers what lies below the given row, so asking an item gives its children and
    // not the item itself.
    EXPECT_EQ(GetFyMbStr(*fd, direct), QStringLiteral("人工:E2;材料:E3"));
    // An item joins its filled parts with colons, Mc, Bds, Jss and then the text of its children.
    // The children's text brings a semicolon with it, so the whole first item is quoted and still
    // reads as one item. The last item is quoted because of the quote in its name, which is
    // doubled.
    EXPECT_EQ(
        GetFyMbStr(*fd, fyMbb), QStringLiteral("\"直接费:E1:Rgf:人工:E2;材料:E3\";利润:R1*5%;\"税\"\"金\""));
}

TEST_F(FileDataHelperTexts, DivisionPathOutermostFirst)
{
    MakeProject();
    const file_schema::TFields& fs = fd->Fields();
    // The spaces around this name and the unnamed division below it must leave no trace: the path
    // has one space between its two names.
    TSFRowItem* inner = AddRow(*fd, tree.Fb, ClassId::Fb, {{fs.Fb.Mc, QStringLiteral(" 挖方 ")}});
    TSFRowItem* unnamed = AddRow(*fd, inner, ClassId::Fb);
    TSFRowItem* qd = AddRow(*fd, unnamed, ClassId::Qd);
    EXPECT_EQ(GetFbPath(*fd, qd), QStringLiteral("土方 挖方"));
    // A division counts itself as the end of its path, so the inner division and the bill two
    // levels below it give the same text.
    EXPECT_EQ(GetFbPath(*fd, inner), QStringLiteral("土方 挖方"));
    EXPECT_EQ(GetFbPath(*fd, tree.Fb), QStringLiteral("土方"));
    EXPECT_EQ(GetFbPath(*fd, tree.FxGlj), QStringLiteral("土方"));
    EXPECT_EQ(GetFbPath(*fd, tree.DwGc), QString());
    EXPECT_EQ(GetFbPath(*fd, nullptr), QString());
}

TEST_F(FileDataHelperTexts, SimilarityReadsEachBillInItsOwnProject)
{
    MakeProject();
    AddFeatures(tree.Qd, {{true, QStringLiteral("土壤类别"), QStringLiteral("一类")}});
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("other.kys"));
    TCodesTree otherTree = BuildTree(*other);
    const file_schema::TFields& ofs = other->Fields();
    // The name and content of this feature equal those added to the first project's bill, so the
    // two bills match fully and score 100.
    AddRow(*other, otherTree.Qd->GetAggObj(ofs.Qd.XmTz), ClassId::QdXmTz,
        {{ofs.QdXmTz.Output, true}, {ofs.QdXmTz.Mc, QStringLiteral("土壤类别")},
            {ofs.QdXmTz.Nr, QStringLiteral("一类")}});
    EXPECT_EQ(GetQdSimilarity(*fd, tree.Qd, otherTree.Qd, true), 100);
    // The handler passed is the first project's in both calls, while the foreign bill changes its
    // place. Each bill must therefore be read with the fields of its own project, and the order
    // must not matter.
    EXPECT_EQ(GetQdSimilarity(*fd, otherTree.Qd, tree.Qd, true), 100);

    SetValues(*other, otherTree.Qd, {{ofs.Qd.Mc, QStringLiteral("挖基坑土方")}});
    // Only the name differs now and the features still match, so the score lies strictly between 0
    // and 100. The exact number is left open, so that the weighting can change without breaking
    // this test.
    const double different = GetQdSimilarity(*fd, tree.Qd, otherTree.Qd, true);
    EXPECT_GT(different, 0);
    EXPECT_LT(different, 100);
    EXPECT_EQ(GetQdSimilarity(*fd, tree.Qd, otherTree.De, true), 0);
    EXPECT_EQ(GetQdSimilarity(*fd, tree.Qd, nullptr, true), 0);
}

} // namespace
