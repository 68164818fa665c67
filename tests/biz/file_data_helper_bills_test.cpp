// The bill and norm questions of the project query vocabulary: cost items per bill unit,
// quantity-detail lines and names, quantity precision, norm tests, the bills of a project level
// and the sums by project type and name.
#include "file_data_helper_test_helpers.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"

#include <QStringList>

namespace file_data_helper_bills_test {

using namespace Qt::StringLiterals;

struct Bills : FileDataHelperTest {
    void SetUp() override
    {
        Make();
        KeySummaryRowsUnderOwner();
    }

    // Summary rows are keyed below their owner, apart from the resources of the same code.
    void KeySummaryRowsUnderOwner()
    {
        TFileDataHandler* handler = fd.get();
        fd->Class(ClassId::GljHz)->OnBuildKey
            = [handler](TSFRowItem* row, const QString& key) { return BuildQdKey(*handler, row, key); };
    }

    TSFRowItem* Unit(const QString& mc = QStringLiteral("土建"), const TPricingGcSpec& spec = {})
    {
        return b->DwGc(b->DxGc(QStringLiteral("单项")), mc, spec);
    }

    // A category of the bill's resource summary.
    TSFRowItem* Category(TSFRowItem* qd, int kind)
    {
        return b->AddTo(qd, F().Qd.GljHz, ClassId::GljLb, {{F().GljLb.Kind, kind}});
    }

    // A summary row over a resource of the file with the given name, unit, price, mark and kind.
    struct TSummarySpec {
        QString Mc;
        QString Dw;
        double Dj = 0;
        double Sl = 0;
        double Hj = 0;
        QString Bj;
        int Kind = 0;
    };
    TSFRowItem* Summary(TSFRowItem* category, const QString& bh, const TSummarySpec& spec)
    {
        const auto& g = F().Glj;
        b->Set(b->Glj(bh, spec.Mc, spec.Kind), {{g.Dw, spec.Dw}, {g.Dj, spec.Dj}, {g.Bj, spec.Bj}});
        return b->Add(
            category, ClassId::GljHz, {{F().GljHz.Bh, bh}, {F().GljHz.Sl, spec.Sl}, {F().GljHz.Hj, spec.Hj}});
    }

    static QStringList Names(const TFxItems& items)
    {
        QStringList names;
        for (const TFxItem& item : items)
            names << item.Mc;
        return names;
    }
};

void ExpectItem(const TFxItem& item, const QString& mc, const QString& dw, double dj, double sl, double hj)
{
    SCOPED_TRACE(mc.toStdString());
    EXPECT_EQ(item.Mc, mc);
    EXPECT_EQ(item.Dw, dw);
    EXPECT_NEAR(item.Dj, dj, 1e-9);
    EXPECT_NEAR(item.Sl, sl, 1e-9);
    EXPECT_NEAR(item.Hj, hj, 1e-9);
}

// ---- cost items

struct BillCostItems : Bills {
    TSFRowItem* qd = nullptr;

    // A bill of amount 10 with labour, material and machine categories.
    void SetUp() override
    {
        Bills::SetUp();
        qd = b->Qd(Unit(), QStringLiteral("010101001001"), {.Sl = 10});
        TSFRowItem* labour = Category(qd, 1);
        Summary(labour, QStringLiteral("R1"), {u"综合人工"_s, u"工日"_s, 150.456, 25, 0, {}, 1});
        // Same name and unit, and a price that rounds to the same cents: merged with R1.
        Summary(labour, QStringLiteral("R2"), {u"综合人工"_s, u"工日"_s, 150.4649, 12.345, 0, {}, 1});
        // A price that rounds to 0 gives nothing.
        Summary(labour, QStringLiteral("R3"), {u"辅助人工"_s, u"工日"_s, 0.004, 100, 0, {}, 1});
        // Merged amounts 0.01 + 0.01 at 1.50: a total of 0.03, where summed totals would be 0.04.
        Summary(labour, QStringLiteral("R4"), {u"普工"_s, u"工日"_s, 1.5, 0.1, 0, {}, 1});
        Summary(labour, QStringLiteral("R5"), {u"普工"_s, u"工日"_s, 1.4999, 0.1, 0, {}, 1});
        TSFRowItem* material = Category(qd, 2);
        Summary(material, QStringLiteral("C1"), {u"水泥"_s, u"t"_s, 400, 3.3333, 0, {}, 2});
        // A main material counts its total at price 1, whatever its own price.
        Summary(material, QStringLiteral("Z1"), {u"钢筋"_s, u"t"_s, 0, 0, 12345.678, u"H"_s, 4});
        Summary(material, QStringLiteral("L1"), {u"辅材"_s, u"kg"_s, 2, 50, 0, u"L"_s, 2});
        // An amount that rounds to 0 per bill unit gives nothing.
        Summary(material, QStringLiteral("C0"), {u"砂"_s, u"m3"_s, 80, 0.0004, 0, {}, 2});
        Summary(Category(qd, 3), QStringLiteral("J1"), {u"挖掘机"_s, u"台班"_s, 800, 1, 0, {}, 3});
    }
};

TEST_F(BillCostItems, AllItemsPerBillUnitMergedByNameUnitAndPrice)
{
    TFxItems items;
    PickQdFx(*fd, qd, items, 2, {});
    ASSERT_EQ(
        Names(items), (QStringList {u"综合人工"_s, u"普工"_s, u"水泥"_s, u"钢筋"_s, u"辅材"_s, u"挖掘机"_s}));
    // 2.5 + 1.23: the total is recomputed from the summed amount, not summed.
    ExpectItem(items[0], u"综合人工"_s, u"工日"_s, 150.46, 3.73, 561.22);
    ExpectItem(items[1], u"普工"_s, u"工日"_s, 1.5, 0.02, 0.03);
    ExpectItem(items[2], u"水泥"_s, u"t"_s, 400, 0.33, 132);
    ExpectItem(items[3], u"钢筋"_s, u"t"_s, 1, 1234.57, 1234.57);
    ExpectItem(items[4], u"辅材"_s, u"kg"_s, 2, 5, 10);
    ExpectItem(items[5], u"挖掘机"_s, u"台班"_s, 800, 0.1, 80);
}

TEST_F(BillCostItems, LabourMaterialAndAuxiliaryPickersAndSums)
{
    TFxItems labour;
    PickQdRgf(*fd, qd, 4, labour);
    ASSERT_EQ(labour.size(), 2u);
    ExpectItem(labour[0], u"综合人工"_s, u"工日"_s, 150.46, 3.7345, 561.89);
    EXPECT_NEAR(CalcQdRgf(*fd, qd, 4), 561.89 + 0.03, 1e-9);

    // Material items leave out main materials, equipment and "L" rows.
    TFxItems material;
    PickGlQdZcf(*fd, qd, 4, material);
    ASSERT_EQ(material.size(), 1u);
    ExpectItem(material[0], u"水泥"_s, u"t"_s, 400, 0.3333, 133.32);
    EXPECT_NEAR(CalcGlQdZcf(*fd, qd, 4), 133.32, 1e-9);

    // The auxiliary sum takes just those rows.
    EXPECT_NEAR(CalcGlQdFcf(*fd, qd), 1234.57 + 10, 1e-9);

    // The predicate sees categories and rows: rejecting the material category drops its rows.
    TFxItems picked;
    PickQdFx(*fd, qd, picked, 2, [&](TSFRowItem* row) {
        return row->SFClassDef() != fd->Class(ClassId::GljLb) || row->GetPropAsInteger(F().GljLb.Kind) != 2;
    });
    EXPECT_EQ(Names(picked), (QStringList {u"综合人工"_s, u"普工"_s, u"挖掘机"_s}));
}

TEST_F(Bills, CostItemsFollowTheBillAmount)
{
    struct Case {
        double qdSl;
        std::vector<double> sl; // of the plain row (price 2), then of the main material
    };
    const Case cases[] = {
        {0, {3, 50}}, // amount 0 divides by 1
        {-2, {-1.5, -25}}, {1e9, {}}, // amounts that round to 0 give nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qdSl);
        TSFRowItem* qd = b->Qd(Unit(), QStringLiteral("010101001001"), {.Sl = c.qdSl});
        TSFRowItem* material = Category(qd, 2);
        Summary(material, QStringLiteral("C%1").arg(c.qdSl), {u"水泥"_s, u"t"_s, 2, 3, 0, {}, 2});
        Summary(material, QStringLiteral("Z%1").arg(c.qdSl), {u"钢筋"_s, u"t"_s, 0, 0, 50, u"{"_s, 4});
        TFxItems items;
        PickQdFx(*fd, qd, items, 4, {});
        ASSERT_EQ(items.size(), c.sl.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_NEAR(items[i].Sl, c.sl[i], 1e-12);
            EXPECT_NEAR(items[i].Hj, items[i].Dj * c.sl[i], 1e-12);
        }
    }
}

TEST_F(Bills, CostItemsOfOtherRowsAppendNothing)
{
    TSFRowItem* dw = Unit();
    TSFRowItem* withoutSummary = b->Qd(dw, QStringLiteral("010101001001"), {.Sl = 1});
    TSFRowItem* de = b->De(withoutSummary, QStringLiteral("01-1-1"));
    TFxItems items {{u"已有"_s, u"t"_s, 1, 1, 1}};
    for (TSFRowItem* row : {withoutSummary, de, dw, static_cast<TSFRowItem*>(nullptr)})
        PickQdFx(*fd, row, items, 2, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(withoutSummary->QueryAggObj(F().Qd.GljHz), nullptr);
    EXPECT_EQ(CalcQdRgf(*fd, nullptr, 2), 0);
    EXPECT_EQ(CalcGlQdFcf(*fd, de), 0);

    // Items already in the list stay; new ones are appended after them.
    TSFRowItem* qd = b->Qd(dw, QStringLiteral("010101001002"), {.Sl = 1});
    Summary(Category(qd, 1), QStringLiteral("R1"), {u"已有"_s, u"t"_s, 1, 1, 0, {}, 1});
    PickQdRgf(*fd, qd, 2, items);
    EXPECT_EQ(Names(items), (QStringList {u"已有"_s, u"已有"_s}));
}

// ---- quantity details

TEST_F(Bills, QuantityDetailValueAndText)
{
    TSFRowItem* qd = b->Qd(Unit(), QStringLiteral("010101001001"));
    TSFRowItem* de = b->De(qd, QStringLiteral("01-1-1"));
    TSFRowItem* plainDe = b->De(qd, QStringLiteral("01-1-2"));
    F().De.Dwl->OnCalcField = [de](TSFRowItem* row, TSFRowField*) { return TSVariant(row == de ? 100 : 0); };
    F().GclMx.Jsz->OnGetDrawText
        = [](TSRowField*, TSBaseRowItem*, const QString& text) { return text + u"(显示)"_s; };
    for (TSFRowItem* owner : {qd, de, plainDe}) {
        b->GclMx(owner, u"长度"_s, u"3.5"_s, 3.5);
        b->Set(b->GclMx(owner, u"数量"_s, u"250"_s, 250), {{F().GclMx.Code, u"sl"_s}});
        b->GclMx(owner, u"合计"_s, {}, 1234.5);
    }
    struct Case {
        TSFRowItem* row;
        QString mc, text;
    };
    const Case cases[] = {
        {de, u"数量"_s, u"2.5"_s}, // per norm unit of 100
        {de, u"合计"_s, u"12.345"_s},
        {de, u"长度"_s, u"3.5(显示)"_s},
        {plainDe, u"数量"_s, u"250(显示)"_s}, // a unit amount of 0 divides by nothing
        {qd, u"数量"_s, u"250(显示)"_s}, // only norms have a unit amount here
        {qd, u"合计"_s, u"1234.5(显示)"_s},
        {de, u"宽度"_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindGclMxText(*fd, c.row, c.mc), c.text) << c.mc.toStdString();

    double value = -1;
    EXPECT_TRUE(FindGclMxValue(*fd, de, u"数量"_s, value));
    EXPECT_EQ(value, 250);
    value = -1;
    EXPECT_FALSE(FindGclMxValue(*fd, de, u"宽度"_s, value));
    EXPECT_FALSE(FindGclMxValue(*fd, qd->SFParent(), u"数量"_s, value));
    EXPECT_FALSE(FindGclMxValue(*fd, nullptr, u"数量"_s, value));
    EXPECT_EQ(value, -1);

    // Asking never creates the list.
    TSFRowItem* bare = b->De(qd, QStringLiteral("01-1-3"));
    EXPECT_FALSE(FindGclMxValue(*fd, bare, u"数量"_s, value));
    EXPECT_EQ(FindGclMxText(*fd, bare, u"数量"_s), QString());
    EXPECT_EQ(bare->QueryAggObj(F().De.GclMx), nullptr);
}

struct GclMxNames : Bills {
    TSFRowItem* dw1 = nullptr;
    TSFRowItem* fb1 = nullptr;

    void AddLines(TSFRowItem* owner, const QStringList& names)
    {
        for (const QString& mc : names)
            b->GclMx(owner, mc, {}, 1);
    }

    // Unit 1: division (长 宽) > bill (" 高 ", "", 长, 深) > composite norm (面积) > norm (体积);
    // the bill's plain norm ("", 周长) with a child norm (不取) and a resource (重量).
    // Unit 2 of another single project: a division (单位二).
    void SetUp() override
    {
        Bills::SetUp();
        dw1 = Unit(u"一"_s);
        fb1 = b->Fb(dw1, u"1"_s);
        AddLines(fb1, {u"长"_s, u"宽"_s});
        TSFRowItem* qd = b->Qd(fb1, u"010101001001"_s);
        AddLines(qd, {u" 高 "_s, {}, u"长"_s, u"深"_s});
        TSFRowItem* composite = b->De(qd, u"01-1-1"_s, {.Marks = {dmZhDe}});
        AddLines(composite, {u"面积"_s});
        AddLines(b->De(composite, u"01-1-2"_s), {u"体积"_s});
        TSFRowItem* plain = b->De(qd, u"01-1-3"_s);
        AddLines(plain, {{}, u"周长"_s});
        AddLines(b->De(plain, u"01-1-4"_s), {u"不取"_s});
        AddLines(b->FxGlj(qd, u"C1"_s), {u"重量"_s});
        AddLines(b->Fb(b->DwGc(b->DxGc(u"二"_s), u"二"_s), u"2"_s), {u"单位二"_s});
    }

    static QStringList Texts(const TGclMxNames& names)
    {
        QStringList texts;
        for (const TGclMxName& name : names)
            texts << name.Mc;
        return texts;
    }
};

TEST_F(GclMxNames, NamesGoAfterTheLastNameOfAnEarlierOrEqualPosition)
{
    TGclMxNames names;
    PickGclMxItems(*fd, names, dw1, 0);
    EXPECT_EQ(Texts(names),
        (QStringList {u"长"_s, u"高"_s, u"面积"_s, u"体积"_s, u"重量"_s, u"宽"_s, u"周长"_s, u"深"_s}));

    names.clear();
    PickGclMxItems(*fd, names, nullptr, 0); // every unit
    EXPECT_EQ(Texts(names),
        (QStringList {
            u"长"_s, u"高"_s, u"面积"_s, u"体积"_s, u"重量"_s, u"单位二"_s, u"宽"_s, u"周长"_s, u"深"_s}));

    names.clear();
    PickGclMxItems(*fd, names, nullptr, 3);
    EXPECT_EQ(Texts(names), (QStringList {u"长"_s, u"高"_s, u"宽"_s}));

    // A name without an earlier-or-equal position goes to the end; held names are not repeated.
    names = {{u"宽"_s, 7}};
    PickGclMxItems(*fd, names, dw1, 0);
    EXPECT_EQ(Texts(names).mid(0, 3), (QStringList {u"宽"_s, u"长"_s, u"高"_s}));
    EXPECT_EQ(names.size(), 8u);

    names.clear();
    PickGclMxItems(*fd, names, fb1, 0); // not a unit project
    EXPECT_TRUE(names.empty());
}

TEST_F(Bills, QuantityPrecisionOfABill)
{
    TSFRowItem* dw = Unit();
    auto bill = [&](const QString& dwText) { return b->Qd(dw, u"010101001001"_s, {.Dw = dwText}); };
    int prec = -1;
    EXPECT_FALSE(GetQdGclJd(*fd, bill(u"m3"_s), prec)); // no precision table
    EXPECT_EQ(prec, -1);

    const auto& j = F().GclDwJd;
    TSFRowItem* table
        = b->Set(b->QtGc()->GetAggObj(F().QtGc.QdGclJd), {{j.IsUsed, true}, {j.Jdz, 2}, {j.AsInt, false}});
    b->Add(table, ClassId::GclDwJd, {{j.Dw, u"m3"_s}, {j.IsUsed, true}, {j.AsInt, true}, {j.Jdz, 3}});
    b->Add(table, ClassId::GclDwJd, {{j.Dw, u"t"_s}, {j.IsUsed, false}, {j.Jdz, 3}});
    b->Add(table, ClassId::GclDwJd, {{j.Dw, u"m2"_s}, {j.IsUsed, true}, {j.Jdz, 0}});
    TSFRowItem* customised
        = b->Set(bill(u"m3"_s), {{F().Qd.IsGclJdCustomed, true}, {F().Qd.CustomedGclJd, 5}});
    struct Case {
        TSFRowItem* qd;
        bool found;
        int prec;
    };
    const Case cases[] = {
        {customised, true, 5},
        {bill(u"m3"_s), true, 0}, // whole numbers
        {bill(u"t"_s), true, 2}, // the unit's row is not used: the table's own
        {bill(u"kg"_s), true, 2}, // no row of the unit
        {bill(u"m2"_s), false, -1}, // a used row with no decimals
        {dw, false, -1},
    };
    for (const Case& c : cases) {
        prec = -1;
        EXPECT_EQ(GetQdGclJd(*fd, c.qd, prec), c.found);
        EXPECT_EQ(prec, c.prec);
    }

    b->Set(table, {{j.IsUsed, false}});
    prec = -1;
    EXPECT_FALSE(GetQdGclJd(*fd, bill(u"kg"_s), prec));
    EXPECT_TRUE(GetQdGclJd(*fd, bill(u"m3"_s), prec));
    EXPECT_EQ(prec, 0);
}

// ---- norm tests

TEST_F(Bills, MasterAndBusinessNormsOfNestedNorms)
{
    TSFRowItem* qd = b->Qd(Unit(), u"010101001001"_s);
    // qd > a > b > c > fx1 (plain chain); qd > z (composite) > y > x > fx2
    TSFRowItem* a = b->De(qd, u"a"_s);
    TSFRowItem* bb = b->De(a, u"b"_s);
    TSFRowItem* c = b->De(bb, u"c"_s);
    TSFRowItem* fx1 = b->FxGlj(c, u"C1"_s);
    TSFRowItem* z = b->De(qd, u"z"_s, {.Marks = {dmZhDe}});
    TSFRowItem* y = b->De(z, u"y"_s);
    TSFRowItem* x = b->De(y, u"x"_s);
    TSFRowItem* fx2 = b->FxGlj(x, u"C2"_s);
    struct Case {
        TSFRowItem* row;
        TSFRowItem *master, *biz;
        bool isMaster;
    };
    const Case cases[] = {
        {a, a, a, true},
        {bb, a, a, false},
        {fx1, a, a, false},
        {z, z, z, true},
        {y, y, z, true}, // below a composite norm: its own master, but the composite's business
        {x, y, y, false},
        {fx2, y, y, false},
        {qd, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(GetNearestMasterDeRow(*fd, c.row), c.master);
        EXPECT_EQ(GetBizDeRow(*fd, c.row), c.biz);
        EXPECT_EQ(IsMasterDeRow(*fd, c.row), c.isMaster);
    }
}

TEST_F(Bills, NormMarksKindsAndLists)
{
    TSFRowItem* qd = b->Qd(Unit(u"人防"_s, {.Kind = 12}), u"010101001001"_s);
    TSFRowItem* other = b->Qd(Unit(u"土建"_s, {.Kind = 11}), u"010101001001"_s);
    const auto& d = F().De;
    TSFRowItem* plain = b->De(qd, u"1"_s, {.Kind = 8});
    EXPECT_FALSE(HasDeXs(*fd, plain)); // coefficients default to 1
    EXPECT_TRUE(IsRfDe(*fd, plain));
    EXPECT_FALSE(IsDeMarkF(*fd, plain));
    EXPECT_FALSE(HasZhDeTzList(*fd, plain));
    for (TSFRowField* field : {d.RgXs, d.ClXs, d.JxXs})
        EXPECT_TRUE(HasDeXs(*fd, b->Set(b->De(qd, u"2"_s), {{field, 1.1}})));

    EXPECT_TRUE(IsDeMarkF(*fd, b->Set(b->De(qd, u"3"_s), {{d.Bj, u"xF"_s}})));
    EXPECT_FALSE(IsDeMarkF(*fd, b->Set(b->De(qd, u"4"_s), {{d.Bj, u"f"_s}})));
    EXPECT_FALSE(IsDeMarkF(*fd, b->Set(qd, {{F().Qd.Bj, u"F"_s}}))); // not a norm
    EXPECT_TRUE(HasZhDeTzList(*fd, b->Set(b->De(qd, u"5"_s), {{d.ZhDeTzList, u"1,2"_s}})));
    EXPECT_FALSE(IsRfDe(*fd, b->De(qd, u"6"_s, {.Kind = 7})));
    EXPECT_FALSE(IsRfDe(*fd, b->De(other, u"7"_s, {.Kind = 8})));
    for (auto test : {HasDeXs, IsRfDe, IsDeMarkF, HasZhDeTzList, HasSelectedDeTz, HasCustomGdCs})
        EXPECT_FALSE(test(*fd, nullptr));
}

struct NormConversions : Bills {
    TSFRowItem* qd = nullptr;
    void SetUp() override
    {
        Bills::SetUp();
        qd = b->Qd(Unit(), u"010101001001"_s);
    }

    // A coefficient group with `selected` and its children: options (XsTz) with their own
    // selection, or a detail (XsTzMx) for a negative entry.
    TSFRowItem* Group(TSFRowItem* de, int selected, std::initializer_list<int> children)
    {
        TSFRowItem* group = b->AddTo(de, F().De.HsXs, ClassId::XsTz, {{F().XsTz.Selected, selected}});
        for (int child : children)
            if (child < 0)
                b->Add(group, ClassId::XsTzMx);
            else
                b->Add(group, ClassId::XsTz, {{F().XsTz.Selected, child}});
        return group;
    }
};

TEST_F(NormConversions, SelectedGroupPointsAtASelectedOptionOrBeyondItsOptions)
{
    struct Case {
        const char* name;
        int selected;
        std::initializer_list<int> children;
        bool want;
    };
    const Case cases[] = {
        {"unselected", 0, {1, 1}, false},
        {"second option chosen", 2, {0, 1}, true},
        {"second option not chosen", 2, {1, 0}, false},
        {"a detail at the position", 2, {0, -1}, true},
        {"fewer children", 3, {0, 0}, true},
        {"negative", -1, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSFRowItem* de = b->De(qd, u"01-1-1"_s);
        Group(de, c.selected, c.children);
        EXPECT_EQ(HasSelectedDeTz(*fd, de), c.want);
        Group(de, 1, {1}); // a later selected group answers for the norm
        EXPECT_TRUE(HasSelectedDeTz(*fd, de));
    }
    EXPECT_FALSE(HasSelectedDeTz(*fd, b->De(qd, u"01-1-2"_s)));
}

TEST_F(NormConversions, SelectedRowsAreTheDetailsAndTheChosenOptions)
{
    TSFRowItem* de = b->De(qd, u"01-1-1"_s);
    TSFRowItem* detail = b->AddTo(de, F().De.HsXs, ClassId::XsTzMx);
    TSFRowItem* first = Group(de, 2, {0, 1, -1});
    TSFRowItem* second = Group(de, 0, {3});
    TSFRowItems list;
    list.Add(qd);
    EXPECT_TRUE(GetSelectedDeTzMxRows(*fd, de, list));
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {qd, detail, first->GetChildren(1), second->GetChildren(0)}));

    TSFRowItems none;
    TSFRowItem* empty = b->De(qd, u"01-1-2"_s);
    EXPECT_FALSE(GetSelectedDeTzMxRows(*fd, empty, none));
    b->Set(empty->GetAggObj(F().De.HsXs), {});
    EXPECT_FALSE(GetSelectedDeTzMxRows(*fd, empty, none));
    EXPECT_FALSE(GetSelectedDeTzMxRows(*fd, qd, none));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(NormConversions, CustomPipeParameters)
{
    struct Case {
        const char* name;
        QString bj;
        bool dict;
        std::vector<std::pair<QString, double>> entries;
        double pipeHl; // of the first pipe resource, whose library content is 1
        bool want;
    };
    const std::vector<Case> cases = {
        {"no mark", {}, true, {{u"管道长度"_s, 10}}, 2, false},
        {"no dictionary", u"c"_s, false, {}, 2, false},
        {"length and changed pipe", u"c"_s, true, {{u"管道长度"_s, 10}}, 2, true},
        {"length and library pipe", u"c"_s, true, {{u"管道长度"_s, 10}}, 1, false},
        {"changed pipe without length", u"c"_s, true, {}, 2, false},
        {"joint length 5", u"j"_s, true, {{u"管道节长"_s, 5}}, 2, false},
        {"joint length 6", u"j"_s, true, {{u"管道节长"_s, 6}}, 1, true},
        {"no joint length", u"j"_s, true, {{u"管道长度"_s, 6}}, 2, false},
        {"both, by the joint", u"cj"_s, true, {{u"管道长度"_s, 1}, {u"管道节长"_s, 6}}, 1, true},
        {"both, by the pipe", u"cj"_s, true, {{u"管道长度"_s, 1}, {u"管道节长"_s, 5}}, 2, true},
    };
    int no = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSFRowItem* de = b->Set(b->De(qd, u"01-1-1"_s), {{F().De.Bj, c.bj}});
        if (c.dict)
            b->Set(de->GetAggObj(F().De.NumDict), {});
        for (const auto& entry : c.entries)
            b->AddTo(de, F().De.NumDict, ClassId::NumDict,
                {{F().NumDict.Key, entry.first}, {F().NumDict.Value, entry.second}});
        // A changed resource without a pipe mark comes first: only the first pipe counts.
        auto resource = [&](const QString& bj, double hl) {
            const QString bh = QStringLiteral("G%1").arg(++no);
            b->Set(b->Glj(bh), {{F().Glj.Bj, bj}});
            b->Set(b->FxGlj(de, bh), {{F().FxGlj.Hl, hl}, {F().FxGlj.SysHl, 1.0}});
        };
        resource(u"c"_s, 9);
        resource(u"G"_s, c.pipeHl);
        resource(u"P"_s, 9);
        EXPECT_EQ(HasCustomGdCs(*fd, de), c.want);
    }
}

// ---- collections and sums

struct BillCollections : Bills {
    TSFRowItem *dx1 = nullptr, *dw1 = nullptr;
    TSFRowItem *qG1 = nullptr, *qG2 = nullptr, *qX1 = nullptr, *q1 = nullptr, *q2 = nullptr, *q3 = nullptr,
               *blank = nullptr, *qM1 = nullptr, *qM2 = nullptr, *q5 = nullptr, *q6 = nullptr, *f1 = nullptr;

    // group measures: qG1, division > qG2; single 1 measures: qX1;
    // unit 1: f1 [q2, f11 [q3], blank], q1; unit measures: qM1, division > qM2;
    // unit 2: q5; single 2 > unit 3: q6.
    void SetUp() override
    {
        Bills::SetUp();
        auto qd = [&](TSFRowItem* parent, const QString& bh) { return b->Qd(parent, bh, {.Mc = bh}); };
        TSFRowItem* groupDjCs = b->DjCs(b->QtGc());
        qG1 = qd(groupDjCs, u"G1"_s);
        qG2 = qd(b->Fb(groupDjCs, u"G"_s), u"G2"_s);
        dx1 = b->DxGc(u"一"_s);
        qX1 = qd(b->DjCs(dx1), u"X1"_s);
        dw1 = b->DwGc(dx1, u"甲"_s);
        f1 = b->Fb(dw1, u"1"_s);
        q2 = qd(f1, u"2"_s);
        q3 = qd(b->Fb(f1, u"11"_s), u"3"_s);
        blank = b->Blank(f1, ClassId::Qd);
        q1 = qd(dw1, u"1"_s);
        TSFRowItem* unitDjCs = b->DjCs(dw1);
        qM1 = qd(unitDjCs, u"M1"_s);
        qM2 = qd(b->Fb(unitDjCs, u"M"_s), u"M2"_s);
        q5 = qd(b->DwGc(dx1, u"乙"_s), u"5"_s);
        q6 = qd(b->DwGc(b->DxGc(u"二"_s), u"丙"_s), u"6"_s);
    }
};

TEST_F(BillCollections, AllBillsOfAProjectLevel)
{
    TSFRowItems list;
    FillAllQdRows(*fd, b->QtGc(), list);
    // Measures of the group first, then level by level; unit measures are not entered.
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {qG1, qG2, qX1, q1, q2, q3, q5, q6}));

    list.Clear();
    FillAllQdRows(*fd, dw1, list);
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {q1, q2, q3}));

    list.Clear();
    FillCsQdRows(*fd, b->Cs(dw1), list);
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {qM1, qM2}));

    list.Clear();
    FillAllQdRows(*fd, nullptr, list);
    FillCsQdRows(*fd, nullptr, list);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(BillCollections, BillsOfProjectRowsWithAndWithoutPredicate)
{
    TSFRowItems list;
    CollectGcRows(*fd, list, b->QtGc());
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {qG1, qG2, qX1, q2, q3, q1, qM1, qM2, q5, q6}));

    list.Clear();
    CollectGcRows(*fd, list, dw1, [](TSFRowItem*) { return true; }); // the predicate alone decides
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {q2, q3, blank, q1, qM1, qM2}));

    list.Clear();
    CollectGcRows(*fd, list, f1, [&](TSFRowItem* qd) { return qd != q2; });
    CollectGcRows(*fd, list, q1); // a bill is no project row
    CollectGcRows(*fd, list, nullptr);
    EXPECT_EQ(list.ToArray(), (TSFRowItemArray {q3, blank}));
}

TEST_F(Bills, SumsOfUnitsByProjectTypeAndName)
{
    const auto& x = F().DxGc;
    const auto& w = F().DwGc;
    TSFRowItem* dx1 = b->Set(b->DxGc(u"一号楼"_s), {{x.Fys, 2}, {x.Zj, 1000.0}});
    b->Set(b->DwGc(dx1, u"土建"_s), {{w.GcLx, u"建筑"_s}, {w.Zj, 300.0}});
    b->Set(b->DwGc(dx1, u" 安装 "_s), {{w.GcLx, u"安装"_s}, {w.Zj, 200.0}});
    TSFRowItem* dx2 = b->Set(b->DxGc(u" 二号楼 "_s), {{x.Fys, 0}, {x.Zj, 500.0}});
    b->Set(b->DwGc(dx2, u"土建"_s), {{w.GcLx, u"建筑"_s}, {w.Zj, 50.0}});

    EXPECT_EQ(SumDwGcZjOfGcLx(*fd, u"建筑"_s), 300 * 2 + 50);
    EXPECT_EQ(SumDwGcZjOfGcLx(*fd, u"安装"_s), 200 * 2);
    EXPECT_EQ(SumDwGcZjOfGcLx(*fd, u"市政"_s), 0);
    EXPECT_EQ(SumZjOfGcMc(*fd, u"二号楼"_s), 500); // reuse count 0 counts once
    EXPECT_EQ(SumZjOfGcMc(*fd, u"一号楼"_s), 2000); // its units are not added again
    EXPECT_EQ(SumZjOfGcMc(*fd, u"土建"_s), 300 * 2 + 50);
    EXPECT_EQ(SumZjOfGcMc(*fd, u"安装"_s), 200 * 2);
    EXPECT_EQ(SumZjOfGcMc(*fd, u"无"_s), 0);
}

TEST_F(Bills, ProvisionalPriceTotalRoundsBillsAndUnits)
{
    EXPECT_EQ(FindGcZcbZgj(*fd), 0);
    const auto& q = F().Qd;
    TSFRowItem* dw1 = Unit(u"一"_s);
    TSFRowItem* fb = b->Fb(dw1, u"1"_s);
    // A provisional item counts its total, any other bill its provisional materials.
    b->Set(b->Qd(fb, u"A"_s), {{q.ZgXm, true}, {q.Zj, 100.005}, {q.ClZgj, 7.0}});
    b->Set(b->Qd(fb, u"B"_s), {{q.ClZgj, 20.004}});
    b->Set(b->Qd(b->DjCs(dw1), u"C"_s), {{q.ClZgj, 0.333}});
    b->Set(b->Qd(Unit(u"二"_s), u"D"_s), {{q.ClZgj, 1.115}});
    b->Set(b->Qd(b->DjCs(b->QtGc()), u"E"_s), {{q.ClZgj, 1000.0}}); // not in a unit
    EXPECT_NEAR(FindGcZcbZgj(*fd), 100.01 + 20.00 + 0.33 + 1.12, 1e-9);
}

TEST_F(Bills, WaterWorksEarthworkBills)
{
    auto unitWith = [&](const QString& origBh, bool inDivision, bool inMeasures) {
        TSFRowItem* dw = Unit();
        TSFRowItem* parent = inMeasures ? b->DjCs(dw) : b->FbFx(dw);
        if (inDivision)
            parent = b->Fb(parent, u"1"_s);
        b->Qd(parent, u"1"_s, {.OrigBh = origBh});
        return dw;
    };
    for (const QString& code :
        {u"500101002"_s, u"500101003"_s, u"500101004"_s, u"500101005"_s, u"沪500101013"_s})
        EXPECT_TRUE(HasSlTfQd(*fd, unitWith(code, true, false))) << code.toStdString();
    for (const QString& code : {u"500101001"_s, u"500101006"_s, u" 500101002"_s, u"沪500101002"_s, QString()})
        EXPECT_FALSE(HasSlTfQd(*fd, unitWith(code, true, false))) << code.toStdString();
    EXPECT_TRUE(HasSlTfQd(*fd, unitWith(u"沪500101013"_s, true, true))); // in the unit-price measures
    EXPECT_FALSE(HasSlTfQd(*fd, unitWith(u"500101003"_s, false, false))); // not below a division
    TSFRowItem* bare = b->Add(b->DxGc(u"空"_s), ClassId::DwGc);
    EXPECT_FALSE(HasSlTfQd(*fd, bare)); // no division items

    // Single projects and the group look at their own measures only.
    TSFRowItem* dx = b->DxGc(u"单项"_s);
    EXPECT_FALSE(HasSlTfQd(*fd, dx));
    b->Qd(b->Fb(b->DjCs(dx), u"1"_s), u"1"_s, {.OrigBh = u"500101005"_s});
    EXPECT_TRUE(HasSlTfQd(*fd, dx));
    EXPECT_FALSE(HasSlTfQd(*fd, b->QtGc()));
    b->Qd(b->Fb(b->DjCs(b->QtGc()), u"1"_s), u"1"_s, {.OrigBh = u"500101002"_s});
    EXPECT_TRUE(HasSlTfQd(*fd, b->QtGc()));
    EXPECT_FALSE(HasSlTfQd(*fd, b->FbFx(bare)));
    EXPECT_FALSE(HasSlTfQd(*fd, nullptr));
}

} // namespace file_data_helper_bills_test
