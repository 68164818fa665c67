// Row comparison between two open projects: floats at 5 decimals, other fields by text, the
// class rules for bills, divisions, fee templates and other items, every field of the rules of
// machine analyses, measures, other items and norm-mode price differences, the edit rules of bid
// files, the index of the first differing pair, progress and a sticky cancel.
#include "pricing_calc_test_helpers.h"
#include "uDataComparer.h"
#include "uFileDataHelper_Resources.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Resources.h"

#include <functional>
#include <vector>

namespace {

// Builds the same rows in two open projects and checks what the destination project's comparer
// says about them, usually once while they are equal and once after a single change. Each project
// has its own builder, and rows are written through the builder of the project that owns them. The
// destination row is passed first to the comparer, the source row second. Opening again replaces
// both projects, so row pointers taken earlier must not be used afterwards. Most tests compare at
// several levels, because a change deep in the tree has to make the bills and units above it
// differ too.
struct CompareTest : PricingProjectTest {
    // Declared before the projects, so it is constructed before the constructor body opens them
    // and destroyed after they are gone.
    TRowCalcInstall install;
    std::unique_ptr<TFileDataHandler> dest;
    std::unique_ptr<TFileDataHandler> src;
    std::unique_ptr<TPricingProjectBuilder> db;
    std::unique_ptr<TPricingProjectBuilder> sb;

    // Can be called again on a fixture that already holds projects: the rule loop does so for each
    // rule and the bid fixture does so in its constructor. Both sides get the same group values,
    // so a difference found later comes from the rows.
    void Open(const TPricingGroupValues& values = {})
    {
        // The builders were constructed on the old projects, so they go first; the assignments
        // below destroy those projects.
        sb.reset();
        db.reset();
        dest = NewProject(QStringLiteral("dest.kys"), values);
        src = NewProject(QStringLiteral("src.kys"), values);
        db = std::make_unique<TPricingProjectBuilder>(*dest);
        sb = std::make_unique<TPricingProjectBuilder>(*src);
    }
    CompareTest() { Open(); }
    ~CompareTest() override
    {
        db.reset();
        sb.reset();
    }
    // The comparer is taken from the destination project on each call, so it is still the right
    // one after Open has replaced the projects.
    IDataComparer& Comparer() const { return *dest->Comparer(); }
    // The empty last argument is the progress callback, so comparisons made through this helper
    // cannot be cancelled.
    bool Same(TSFRowItem* a, TSFRowItem* b, bool forEdit = false) { return Comparer().SameRow(a, b, forEdit, {}); }

    // The same bill with one norm and one resource in a project.
    static TSFRowItem* Bill(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& mc, double sl)
    {
        // Code, unit, norm and resource are fixed; name and quantity are the two things a caller
        // can vary. Tests rely on the shape: the bill's first child is the norm, and the norm's
        // first child is the resource.
        TSFRowItem* qd = b.Qd(parent, QStringLiteral("010101001001"), {.Mc = mc, .Dw = QStringLiteral("m3"), .Sl = sl});
        TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Mc = QStringLiteral("挖土"), .Sl = 2});
        b.FxGlj(de, QStringLiteral("R00001"), {.Kind = 1, .Hl = 0.5});
        return qd;
    }
};

TEST(DataCompareFloat, RoundsToFiveDecimalsHalfAwayFromZero)
{
    struct Case {
        double a, b;
        bool same;
    };
    // Values are equal when their fifth decimals agree after rounding. 2.5000049 becomes 2.50000
    // and equals 2.5, while 0.000006 becomes 0.00001 and differs from 0. The last row keeps nine
    // integer digits, to show that a large magnitude does not upset the fifth decimal: both sides
    // become 123456789.12345.
    const Case cases[] = {
        {1.000004, 1.000001, true}, // both 1.00000
        {1.000006, 1.000004, false}, // 1.00001 against 1.00000
        {-1.000004, -1.000001, true},
        {-1.000006, -1.000004, false},
        {2.5, 2.5000049, true},
        {0, 1e-13, true},
        {0, 0.000006, false},
        {123456789.123451, 123456789.123454, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(TDataCompare::SameFloat(c.a, c.b), c.same);
        // The swapped call checks that the result does not depend on which side is the
        // destination.
        EXPECT_EQ(TDataCompare::SameFloat(c.b, c.a), c.same);
    }
}

TEST_F(CompareTest, TheRealComparerTakesTheSlotAndEqualCopiesAreTheSame)
{
    // With the null implementation in the slot, the answers below would say nothing about the real
    // rules.
    EXPECT_FALSE(IsNullFileDataImp(dest->Comparer()));
    TSFRowItem* a = Bill(*db, db->Fb(db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
        QStringLiteral("挖土方"), 10);
    TSFRowItem* b = Bill(*sb, sb->Fb(sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
        QStringLiteral("挖土方"), 10);
    EXPECT_TRUE(Same(a, b));
    EXPECT_TRUE(Same(a, a));
    EXPECT_TRUE(Comparer().SameAllField(a, b, false, {}));
    // One missing row is a difference, two missing rows are not; the last expectation of this test
    // covers the second half.
    EXPECT_FALSE(Same(a, nullptr));
    EXPECT_FALSE(Comparer().SameAllField(a, nullptr, false, {}));
    EXPECT_TRUE(Comparer().SameAllField(nullptr, nullptr, false, {}));
}

TEST_F(CompareTest, TextFieldsCompareExactlyAndBillsByQuantityAndChildren)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    struct Case {
        const char* what;
        QString destMc;
        double destSl;
        bool extraBlank;
        bool same;
    };
    // The source bill is "Abc" with quantity 10 in each case, so the table lists the destination
    // side alone. 10.00001 still differs from 10 at the fifth decimal; 10.000004 rounds to
    // 10.00000 and is equal.
    const Case cases[] = {
        {"equal", QStringLiteral("Abc"), 10, false, true},
        {"leading blank", QStringLiteral(" Abc"), 10, false, false},
        {"letter case", QStringLiteral("abc"), 10, false, false},
        {"quantity", QStringLiteral("Abc"), 10.00001, false, false},
        {"quantity within rounding", QStringLiteral("Abc"), 10.000004, false, true},
        {"extra blank child", QStringLiteral("Abc"), 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bills of earlier cases stay in the unit. That does no harm, because the new pair is
        // compared directly and not through the unit.
        TSFRowItem* a = Bill(*db, db->FbFx(dw), c.destMc, c.destSl);
        // The blank row goes to the destination bill alone, which then has two children against
        // one.
        if (c.extraBlank)
            db->Blank(a, ClassId::De);
        TSFRowItem* b = Bill(*sb, sb->FbFx(sdw), QStringLiteral("Abc"), 10);
        EXPECT_EQ(Same(a, b), c.same);
    }
}

TEST_F(CompareTest, NormsDifferByTheirFieldsAndResourcesBelowThem)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* a = Bill(*db, db->FbFx(dw), QStringLiteral("挖土方"), 10);
    TSFRowItem* b = Bill(*sb, sb->FbFx(sdw), QStringLiteral("挖土方"), 10);
    // The equal start is asserted, so that the differences below can come from nothing but the
    // changed resource.
    ASSERT_TRUE(Same(a, b));
    // Walks from the bill to its norm and on to the norm's resource, in the order Bill created
    // them.
    TSFRowItem* glj = b->GetChildren(0)->GetChildren(0);
    sb->Set(glj, {{src->Fields().FxGlj.Hl, 0.7}});
    // The change from 0.5 to 0.7 sits two levels below the bill and must still reach it; the next
    // line checks the level in between.
    EXPECT_FALSE(Same(a, b));
    EXPECT_FALSE(Same(a->GetChildren(0), b->GetChildren(0)));
}

TEST_F(CompareTest, UnitProjectsDifferingOnlyInATopDivisionNameAreEqual)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    Bill(*db, db->Fb(dw, QStringLiteral("101"), QStringLiteral("土方")), QStringLiteral("挖土方"), 10);
    TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("101"), QStringLiteral("土石方工程"));
    TSFRowItem* sqd = Bill(*sb, sfb, QStringLiteral("挖土方"), 10);
    // The two divisions have the same code but different names, and neither the unit nor its
    // division list reports that.
    EXPECT_TRUE(Same(dw, sdw));
    EXPECT_TRUE(Same(db->FbFx(dw), sb->FbFx(sdw)));
    // Leaving out the division's name must not leave out what is below it: a bill quantity of 11
    // against 10 makes the units differ.
    sb->Set(sqd, {{src->Fields().Qd.Sl, 11.0}});
    EXPECT_FALSE(Same(dw, sdw));
}

TEST_F(CompareTest, IndexOfDiffRowTable)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    QList<TSFRowItem*> d, s;
    for (int i = 0; i < 3; ++i) {
        // Name and quantity both depend on i, so d[i] matches s[i] and no other row of the two
        // lists.
        d.append(Bill(*db, db->FbFx(dw), QStringLiteral("项%1").arg(i), 10 + i));
        s.append(Bill(*sb, sb->FbFx(sdw), QStringLiteral("项%1").arg(i), 10 + i));
    }
    TSFRowItem* other = Bill(*sb, sb->FbFx(sdw), QStringLiteral("别的"), 1);
    struct Case {
        const char* what;
        QList<TSFRowItem*> dest, source;
        int index;
    };
    // When one list is a prefix of the other, the result is the length of the shorter one: two
    // equal pairs give index 2. An empty source gives -1 although the destination has a row, so -1
    // does not prove that the lists have the same length.
    const Case cases[] = {
        {"source longer", {d[0], d[1]}, {s[0], s[1], s[2]}, 2},
        {"destination longer", {d[0], d[1], d[2]}, {s[0], s[1]}, 2},
        {"equal", {d[0], d[1], d[2]}, {s[0], s[1], s[2]}, -1},
        {"empty source", {d[0]}, {}, -1},
        {"second differs", {d[0], d[1], d[2]}, {s[0], other, s[2]}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Comparer().IndexOfDiffRow(c.dest, c.source, false, {}), c.index);
    }
}

TEST_F(CompareTest, AFeeTemplateListWithExtraSourceTemplatesIsEqual)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    db->FyXm(db->FyMbb(dw, QStringLiteral("1"), QStringLiteral("建筑")), QStringLiteral("直接费"), QStringLiteral("A"));
    sb->FyXm(sb->FyMbb(sdw, QStringLiteral("1"), QStringLiteral("建筑")), QStringLiteral("直接费"), QStringLiteral("A"));
    // The source now has two templates against one in the destination, and the units still count
    // as equal.
    TSFRowItem* extra = sb->FyMbb(sdw, QStringLiteral("2"), QStringLiteral("安装"));
    EXPECT_TRUE(Same(dw, sdw));
    // The list's own rule only looks at the destination's templates.
    TSFRowField* fyMb = dw->GetFieldByName(QStringLiteral("FyMb"));
    // The parent of the extra template is the source's template list, so its first child is the
    // counterpart of the destination's single template.
    EXPECT_TRUE(Same(dw->QueryAggObj(fyMb)->GetChildren(0), extra->SFParent()->GetChildren(0)));
    // Ignoring the extra template must not hide a difference in the matching one: its fee item now
    // has B as JsJc where the destination has A.
    sb->Set(extra->SFParent()->GetChildren(0)->GetChildren(0), {{src->Fields().FyXm.JsJc, QStringLiteral("B")}});
    EXPECT_FALSE(Same(dw, sdw));
}

// One class rule: the rows it compares, built alike in a unit project of each side (the row the
// user edits, and the row compared), and a value for each field of the rule's list as a user
// types it. Each value alone makes the rows differ, and the unit projects a merge compares.
struct TFieldRule {
    const char* name;
    // Passed to Open before the rows are built, because some rules need a project in norm mode.
    TPricingGroupValues group;
    // Returns the row to edit first and the row to compare second. The second may be a parent, a
    // grandparent, the unit, or a bill that reaches the edited row through a resource.
    std::function<std::pair<TSFRowItem*, TSFRowItem*>(TPricingProjectBuilder&, TSFRowItem* dw)> build;
    // Field names with the value to plant. A value must differ from the one the build function
    // sets, otherwise the rows stay equal and the test fails.
    std::vector<std::pair<const char*, TSVariant>> planted;
};

// A bill in a division of the unit with a norm over machine J001, whose analysis has one
// selected category with one selected item.
struct TMachineAnalysis {
    TSFRowItem* Bill;
    TSFRowItem* Kind;
    TSFRowItem* Item;
};
TMachineAnalysis MachineAnalysis(TPricingProjectBuilder& b, TSFRowItem* dw)
{
    const auto& f = b.F();
    TSFRowItem* qd = CompareTest::Bill(b, b.Fb(dw, QStringLiteral("101"), QStringLiteral("土方")), QStringLiteral("挖土方"), 10);
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-2"), {.Mc = QStringLiteral("机械挖土"), .Sl = 1});
    // The machine is added to the project and not below the norm, and its analysis hangs on the
    // machine. The norm's line added further down refers to it by the code J001, so comparing the
    // bill finds a changed analysis only by going from that line to the resource.
    TSFRowItem* glj
        = AddResource(b, QStringLiteral("J001"), {{f.Glj.Mc, QStringLiteral("挖掘机")}, {f.Glj.Kind, 3}, {f.Glj.SrDj, 800.0}});
    TSFRowItem* kind = b.Add(GetJxFxOfRow(b.FileData(), glj, true), ClassId::JxFxKind,
        {{f.JxFxKind.Selected, true}, {f.JxFxKind.Mc, QStringLiteral("第一类费用")}});
    TSFRowItem* item = b.Add(kind, ClassId::JxFx,
        {{f.JxFx.Selected, true}, {f.JxFx.Mc, QStringLiteral("折旧费")}, {f.JxFx.Dw, QStringLiteral("元")}, {f.JxFx.Dj, 1.0},
            {f.JxFx.Hl, 120.0}});
    AddFxGljLine(b, de, QStringLiteral("J001"), 3);
    return {qd, kind, item};
}

// An other-items category of `lb` of a unit.
TSFRowItem* OtherItems(TPricingProjectBuilder& b, TSFRowItem* dw, TQtXmLb lb)
{
    return AddQtXmFl(b, AddQtXm(b, dw), int(lb));
}

TEST_F(CompareTest, EveryFieldOfTheRowRulesIsCompared)
{
    // Shared by the two norm-mode rules at the end of the table; the other rules open with default
    // group values.
    const TPricingGroupValues normMode {.JjGf = jgk16De, .WorkKind = fwkYs};
    const std::vector<TFieldRule> rules = {
        {"machine analysis item", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const TMachineAnalysis m = MachineAnalysis(b, dw);
                return std::pair {m.Item, m.Bill};
            },
            {{"Selected", false}, {"Mc", QStringLiteral("检修费")}, {"Dw", QStringLiteral("台班")}, {"Dj", 1.5},
                {"Hl", 100.0}}},
        {"machine analysis category", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const TMachineAnalysis m = MachineAnalysis(b, dw);
                return std::pair {m.Kind, m.Bill};
            },
            {{"Selected", false}, {"Mc", QStringLiteral("第二类费用")}}},
        {"lump-sum measure", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                TSFRowItem* fl = AddZjCsFl(b, dw, 0, QStringLiteral("安全文明"));
                TSFRowItem* xm = AddZjCsXm(b, fl, QStringLiteral("100"), 2);
                // The code is set separately because the helper call above passes only the base
                // and the rate.
                b.Set(xm, {{b.F().ZjCsXm.Bh, QStringLiteral("011707001001")}});
                return std::pair {xm, fl};
            },
            // The base's caption (JsJcDys) follows the base by the item's rule.
            {{"Bh", QStringLiteral("011707002001")}, {"Mc", QStringLiteral("夜间施工")}, {"JsJc", QStringLiteral("200")}}},
        {"day work", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                TSFRowItem* row = AddJrg(b, OtherItems(b, dw, TQtXmLb::qxlJrg), 1, 3, 150);
                b.Set(row, {{b.F().Jrg.Dw, QStringLiteral("工日")}});
                return std::pair {row, row->SFParent()};
            },
            {{"Lx", 2}, {"Mc", QStringLiteral("普工")}, {"Dw", QStringLiteral("台班")}, {"Sl", 4.0}, {"Dj", 160.0}}},
        {"service fee", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const auto& z = b.F().ZcbFwf;
                TSFRowItem* row = b.Add(OtherItems(b, dw, TQtXmLb::qxlZcbFwf), ClassId::ZcbFwf,
                    {{z.Mc, QStringLiteral("专业工程管理")}, {z.XmJz, 10000.0}, {z.Nr, QStringLiteral("协调")}, {z.Fl, 2.0}});
                return std::pair {row, row->SFParent()};
            },
            {{"Mc", QStringLiteral("材料保管")}, {"XmJz", 20000.0}, {"Nr", QStringLiteral("看管")}, {"Fl", 3.0}}},
        {"provisional sum", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const auto& z = b.F().ZlJe;
                TSFRowItem* row = b.Add(OtherItems(b, dw, TQtXmLb::qxlZlJe), ClassId::ZlJe,
                    {{z.Mc, QStringLiteral("暂列金额")}, {z.Dw, QStringLiteral("项")}, {z.Je, 5000.0}, {z.Bz, QStringLiteral("设计变更")}});
                return std::pair {row, row->SFParent()};
            },
            {{"Mc", QStringLiteral("预留金")}, {"Dw", QStringLiteral("元")}, {"Je", 6000.0}, {"Bz", QStringLiteral("签证")}}},
        {"specialty provisional estimate", {},
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const auto& z = b.F().ZyGcZgj;
                TSFRowItem* specialty = b.Add(OtherItems(b, dw, TQtXmLb::qxlZgjXx), ClassId::ZgjXxFl,
                    {{b.F().ZgjXxFl.Mc, QStringLiteral("专业工程暂估价")}, {b.F().ZgjXxFl.Lb, 1}});
                TSFRowItem* row = b.Add(specialty, ClassId::ZyGcZgj,
                    {{z.Mc, QStringLiteral("幕墙")}, {z.FbCgFs, 1}, {z.FbCgr, 1}, {z.GcSx, 1}});
                // The row lies two levels below the category, so the comparison has to pass
                // through the specialty row to find the change.
                return std::pair {row, specialty->SFParent()};
            },
            {{"Mc", QStringLiteral("电梯")}, {"FbCgFs", 2}, {"FbCgr", 2}, {"GcSx", 2}}},
        {"norm-mode measure", normMode,
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const auto& c = b.F().DeCsXm;
                TSFRowItem* row = b.Add(b.Cs(dw), ClassId::DeCsXm,
                    {{c.CsMc, QStringLiteral("脚手架")}, {c.Sl, 2.0}, {c.Dj, 300.0}});
                return std::pair {row, row->SFParent()};
            },
            {{"CsMc", QStringLiteral("垂直运输")}, {"Sl", 3.0}, {"Dj", 310.0}}},
        {"norm-mode price difference", normMode,
            [](TPricingProjectBuilder& b, TSFRowItem* dw) {
                const auto& x = b.F().SqShBcXm;
                TSFRowItem* list = b.Add(dw, ClassId::SqShBc, {{b.F().SqShBc.Mc, QStringLiteral("材料价差")}, {b.F().SqShBc.Lb, 1}});
                TSFRowItem* row = b.Add(list, ClassId::SqShBcXm,
                    {{x.XmMc, QStringLiteral("钢筋")}, {x.Dw, QStringLiteral("t")}, {x.Dj, 4200.0}});
                // Here the compared row is the unit itself, so both expectations in the loop look
                // at the same pair.
                return std::pair {row, dw};
            },
            {{"XmMc", QStringLiteral("水泥")}, {"Dw", QStringLiteral("kg")}, {"Dj", 4300.0}}},
    };
    for (const TFieldRule& rule : rules) {
        SCOPED_TRACE(rule.name);
        // New projects for each rule keep the rows and resources of one rule out of the next one's
        // comparison.
        Open(rule.group);
        TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        const auto [edited, compared] = rule.build(*db, dw);
        const auto [sourceEdited, sourceCompared] = rule.build(*sb, sdw);
        // Both levels must start equal; otherwise the differences expected below would appear
        // without any planted value.
        ASSERT_TRUE(Same(compared, sourceCompared));
        ASSERT_TRUE(Same(dw, sdw));
        for (const auto& [name, value] : rule.planted) {
            SCOPED_TRACE(name);
            // The field is looked up on the source row, since the source builder writes the value.
            // An unknown name stops the test at the assertion below.
            TSFRowField* field = sourceEdited->GetFieldByName(QString::fromLatin1(name));
            ASSERT_NE(field, nullptr);
            const TSVariant was = sourceEdited->GetPropValue(field);
            // Only the source changes. For the machine analysis item, Dj goes from 1.0 to 1.5
            // while the destination keeps 1.0.
            sb->Set(sourceEdited, {{field, value}});
            EXPECT_FALSE(Same(compared, sourceCompared));
            EXPECT_FALSE(Same(dw, sdw));
            // Putting the old value back makes each field count alone, and the equality that
            // follows shows that this field caused the difference.
            sb->Set(sourceEdited, {{field, was}});
            EXPECT_TRUE(Same(compared, sourceCompared));
        }
    }
}

struct BidCompareTest : CompareTest {
    // The base constructor has already opened a default pair; this call replaces it with two
    // projects whose WorkKind is fwkTb.
    BidCompareTest() { Open({.WorkKind = fwkTb}); }
};

TEST_F(BidCompareTest, ForEditOnlyTheF1RateCountsAndProvisionalSumsAlwaysDiffer)
{
    const auto& f = dest->Fields().FyMbb;
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* a = db->Set(db->FyMbb(dw, QStringLiteral("1")), {{f.FlList, QStringLiteral("F1=3.5,F2=1")}});
    TSFRowItem* b = sb->Set(sb->FyMbb(sdw, QStringLiteral("1")), {{src->Fields().FyMbb.FlList, QStringLiteral("F1=3.5,F2=7")}});
    // F1 is 3.5 on both sides and F2 is 1 against 7: equal under the edit rules, different under
    // the ordinary ones.
    EXPECT_TRUE(Same(a, b, true));
    EXPECT_FALSE(Same(a, b, false));
    // F2 now agrees and F1 comes second in the text, so the difference has to be found in F1 by
    // its name, 3.6 against 3.5.
    sb->Set(b, {{src->Fields().FyMbb.FlList, QStringLiteral("F2=1,F1=3.6")}});
    EXPECT_FALSE(Same(a, b, true));

    TSFRowItem* fl = AddQtXmFl(*db, AddQtXm(*db, dw), int(TQtXmLb::qxlZlJe));
    TSFRowItem* sfl = AddQtXmFl(*sb, AddQtXm(*sb, sdw), int(TQtXmLb::qxlZlJe));
    // The categories are built alike and no rows are added to them, so the edit rule alone makes
    // them differ. The last expectation shows that the result carries up to the other items row.
    EXPECT_TRUE(Same(fl, sfl, false));
    EXPECT_FALSE(Same(fl, sfl, true));
    EXPECT_FALSE(Same(fl->SFParent(), sfl->SFParent(), true));
}

TEST_F(CompareTest, ProgressStaysWithinRangeAndACancelIsStickyAndDiffers)
{
    TSFRowItem* dw = db->DwGc(db->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* sdw = sb->DwGc(sb->DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* fb = db->Fb(dw, QStringLiteral("101"), QStringLiteral("土方"));
    TSFRowItem* sfb = sb->Fb(sdw, QStringLiteral("101"), QStringLiteral("土方"));
    for (int i = 0; i < 5; ++i) {
        Bill(*db, fb, QStringLiteral("项%1").arg(i), 1 + i);
        Bill(*sb, sfb, QStringLiteral("项%1").arg(i), 1 + i);
    }
    std::vector<int> seen;
    QStringList paths;
    // The callback leaves the cancel flag alone, so this run goes through to its end.
    IDataComparer::TProgressEvent record = [&](const QString& path, int percent, bool&) {
        seen.push_back(percent);
        paths << path;
    };
    EXPECT_TRUE(Comparer().SameRow(dw, sdw, false, record));
    // With no reports at all, the loop below would pass without checking anything.
    ASSERT_FALSE(seen.empty());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 0);
        EXPECT_LE(seen[i], 100);
        // The first report has no predecessor, and i - 1 would wrap around for an unsigned 0.
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    // The divisions right below the list are not compared themselves and add no step.
    EXPECT_TRUE(paths.contains(QStringLiteral("分部分项\\项4"))) << paths.join(u'|').toStdString();

    int calls = 0;
    IDataComparer::TProgressEvent cancelFirst = [&](const QString&, int, bool& cancel) {
        ++calls;
        cancel = true;
    };
    // The run above found these same units equal, so false can come only from the cancel.
    EXPECT_FALSE(Comparer().SameRow(dw, sdw, false, cancelFirst));
    EXPECT_EQ(calls, 1); // no later list asks again once cancelled
    // The divisions are built alike, so without a cancel the result would be -1; the cancelled
    // first pair counts as different and gives index 0.
    EXPECT_EQ(Comparer().IndexOfDiffRow({fb, fb}, {sfb, sfb}, false, cancelFirst), 0);
}

} // namespace
