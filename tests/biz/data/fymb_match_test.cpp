// Choosing the fee-template category of a project row: the single candidate, the charging basis
// of unit projects, ordering and filtering by project type and charging basis, and narrowing by
// the rates of the row's project template.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFyMbMatcher.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_FeeTemplates.h"

using namespace Qt::Literals::StringLiterals;

namespace {

struct FyMbMatchTest : PricingProjectTest {
    std::shared_ptr<TCategoryReader> reader = std::make_shared<TCategoryReader>();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"match.kys"_s, {}, &registry);
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    std::unique_ptr<TPricingLibraryBuilder> lib = std::make_unique<TPricingLibraryBuilder>(PathOf(u"qd.lib"_s), jgk13Qd);

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        r.Register<TFileDataSlot::QdDataReader>([this](TFileDataHandler&) { return reader; });
        return r;
    }
    TSFRowItem* Category(const QString& jfYj, const QString& gcLx, const QString& flb = {})
    {
        TSFRowItem* row = lib->FybMbFl(1, 1, jgk13Qd, {}, jfYj, gcLx);
        if (!flb.isEmpty())
            SetCategoryCodes(*lib, row, {{"Flb", flb}});
        return row;
    }
    // Hands the library over and serves the categories in this order.
    void Serve(std::initializer_list<TSFRowItem*> rows)
    {
        host->SetLibrary(jgk13Qd, lib->Finish());
        reader->Categories = QList<TSFRowItem*>(rows);
    }
    TSFRowItem* Unit(const QString& mc, const QString& gcLx, int qdKind = 8)
    {
        TSFRowItem* dw = b.DwGc(dx, mc, {.QdKind = qdKind});
        return b.Set(dw, {{fd->Fields().DwGc.GcLx, gcLx}});
    }
};

} // namespace

TEST_F(FyMbMatchTest, NoneOrOneCandidateNeedsNoComparison)
{
    TSFRowItem* dw = Unit(u"土建"_s, u"房屋建筑"_s);
    TSFRowItem* only = Category(u"沪2016"_s, u"市政"_s);
    Serve({});
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), nullptr);
    reader->Categories = {only};
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), only);
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, b.Fb(dw, u"01"_s), {}), nullptr); // not a project row
}

TEST_F(FyMbMatchTest, TheProjectTypeOrdersAndFiltersTheCandidates)
{
    TSFRowItem* first = Category(u"沪2016"_s, u"安装工程"_s);
    TSFRowItem* second = Category(u"沪2016"_s, u"房屋建筑与装饰工程"_s);
    Serve({first, second});
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, Unit(u"土建"_s, u"房屋建筑与装饰工程"_s), {}), second);
    // Without a type the name stands for it.
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, Unit(u"安装工程"_s, {}), {}), first);
    // A single project with the same rule.
    b.Set(dx, {{fd->Fields().DxGc.GcLx, u"房屋建筑与装饰工程"_s}});
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dx, {}), second);
}

TEST_F(FyMbMatchTest, TheChargingBasisDecidesFirst)
{
    TSFRowItem* a = Category(u"沪2000"_s, u"房屋建筑与装饰工程"_s);
    TSFRowItem* c = Category(u"沪2016"_s, u"房屋建筑与装饰工程"_s);
    Serve({a, c});
    TSFRowItem* dw = Unit(u"土建"_s, u"房屋建筑与装饰工程"_s);
    // The given basis wins; without one the first candidate's basis, shared by no other.
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, u"沪2016"_s), c);
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), a);
    // At group level the basis orders, and candidates of another basis are dropped.
    b.Set(fd->QtGc(), {{fd->Fields().QtGc.GcLx, u"房屋建筑与装饰工程"_s}});
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, fd->QtGc(), u"沪2016"_s), c);
}

TEST_F(FyMbMatchTest, WaterWorksInAnotherFileAreNarrowedByTheTemplateRates)
{
    AddLibRateTable(*lib, u"T1"_s, {{u"F1"_s, 5}, {u"F2"_s, 1}});
    AddLibRateTable(*lib, u"T2"_s, {{u"F1"_s, 5}, {u"F2"_s, 3}});
    TSFRowItem* near = Category(u"沪2016"_s, u"水利泵站工程"_s, u"T1"_s);
    TSFRowItem* far = Category(u"沪2016"_s, u"水利护岸工程"_s, u"T2"_s);
    Serve({near, far});
    TSFRowItem* dw = Unit(u"泵站"_s, u"水利泵站工程"_s, int(dgkSl));
    AddClassedTemplate(b, dw, u"水利"_s, u"-"_s, u"F1=5,F2=3"_s);
    // The project type is not used to filter: the rates of the project template decide.
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), far);
}

TEST_F(FyMbMatchTest, RatesScoreTheCategoriesAndKeepTheBest)
{
    AddLibRateTable(*lib, u"S3"_s, {{u"F1"_s, 1}, {u"F2"_s, 2}, {u"F3"_s, 3}, {u"F4"_s, 0}});
    AddLibRateTable(*lib, u"S5"_s, {{u"F1"_s, 1}, {u"F2"_s, 2}, {u"F3"_s, 3}, {u"F4"_s, 4}, {u"F5"_s, 5}});
    AddLibRateTable(*lib, u"S2"_s, {{u"F1"_s, 1}, {u"F2"_s, 2}, {u"F3"_s, 9}});
    QList<TSFRowItem*> rows {Category({}, u"a"_s, u"S3"_s), Category({}, u"b"_s, u"S5"_s),
        Category({}, u"c"_s, u"S5"_s), Category({}, u"d"_s, u"S2"_s), Category({}, u"e"_s)};
    Serve({});
    TSFRowItem* dw = Unit(u"土建"_s, {});
    TSFRowItem* project = AddClassedTemplate(b, dw, u"土建"_s, u"-"_s, u"F1=1,F2=2,F3=3,F4=4,F5=5"_s);
    (void)project;
    QList<TSFRowItem*> list = rows;
    fd->FyMbbImp()->FilterFyMbFlRowsByFyMbFlz(dw->QueryAggObjByName(u"FyMb"_s), list);
    EXPECT_EQ(list, (QList<TSFRowItem*> {rows[1], rows[2]}));
    // Without a project template nothing changes.
    QList<TSFRowItem*> untouched = rows;
    fd->FyMbbImp()->FilterFyMbFlRowsByFyMbFlz(b.DwGc(dx, u"空"_s)->GetAggObjByName(u"FyMb"_s), untouched);
    EXPECT_EQ(untouched, rows);
}

TEST_F(FyMbMatchTest, TheTypeDecidesWhenMoreThanHalfAlikeElseWaterWorksEarthworkComesFirst)
{
    // Water-works single projects in a general file: the candidates are not filtered by type, so
    // the likeness of the first to the type decides, strictly above 50 and above the second's.
    struct Case {
        QString type, first, earthwork; // Dice likeness of first / earthwork to the type
        bool earthworkBill;
        int expected; // 0 first, 1 earthwork
    };
    const Case cases[] = {
        {u"水利泵站工"_s, u"水利泵房屋"_s, u"水利土方堤"_s, true, 0}, // 60 against 40
        {u"水利泵站"_s, u"水利房屋"_s, u"水利土方堤坝"_s, true, 1}, // 50 against 40: earthwork reorders
        {u"水利泵站"_s, u"水利房屋"_s, u"水利土方堤坝"_s, false, 0}, // no earthwork bill: the first
    };
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> rows;
    for (const Case& c : cases)
        rows.emplace_back(Category(u"沪2016"_s, c.first), Category(u"沪2016"_s, c.earthwork));
    Serve({});
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const Case& c = cases[n];
        const auto [first, earthwork] = rows[n];
        reader->Categories = {earthwork, first};
        TSFRowItem* single = b.DxGc(c.type, {.QdKind = int(dgkSl)});
        b.Set(single, {{fd->Fields().DxGc.GcLx, c.type}});
        if (c.earthworkBill)
            b.Qd(b.Fb(b.DjCs(single), u"01"_s), u"500101002001"_s, {.OrigBh = u"500101002"_s});
        EXPECT_EQ(FindMatchedSysFyMbFl(*fd, single, {}), c.expected == 0 ? first : earthwork);
    }
}

TEST_F(FyMbMatchTest, AWaterWorksUnitSkipsTheLikenessTestAndPutsEarthworkFirst)
{
    TSFRowItem* first = Category(u"沪2016"_s, u"水利泵站工程"_s);
    TSFRowItem* earthwork = Category(u"沪2016"_s, u"水利土方工程"_s);
    Serve({first, earthwork});
    TSFRowItem* dw = Unit(u"泵站"_s, u"水利泵站工程"_s, int(dgkSl));
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), first);
    b.Qd(b.Fb(dw, u"01"_s), u"500101002001"_s, {.OrigBh = u"500101002"_s});
    EXPECT_EQ(FindMatchedSysFyMbFl(*fd, dw, {}), earthwork);
}
