// The fee questions of the project query vocabulary: which fee table and template apply to a row,
// the values of template items and fee rows, template comparison and sharing, rates in fee
// formulas, the tender specialty of a bill kind and the engineering-fee tables.
#include "file_data_helper_test_helpers.h"
#include "uFileDataHelper_Fees.h"
#include "uPricingProjectBuilder_Fees.h"

#include <array>
#include <cmath>
#include <map>

namespace file_data_helper_fees_test {

using file_schema::ClassId;

// Scope texts of two special templates: "-" marks the one for the unit itself, "default" the one
// used by rows that find no key on their way up. Other templates carry lists such as "1,2".
const QString kProject = QStringLiteral("-");
const QString kDefault = QStringLiteral("default");

struct FeeTest : FileDataHelperTest {
    // The code, name and formula of a fee row are calculated from its template in a running
    // project; here they come from the texts each row was made with.
    std::map<const TSFRowItem*, std::array<QString, 3>> feeTexts;

    // Starts a project whose fee rows read their code, name and formula from feeTexts. The map is
    // cleared because its keys are row pointers of the project before.
    TFileDataHandler& MakeWithFeeTexts(const TPricingGroupValues& values = {})
    {
        Make(values);
        feeTexts.clear();
        const std::array<TSFRowField*, 3> fields = {F().Fyh.Bh, F().Fyh.Mc, F().Fyh.Jss};
        // The handler looks into the map when a field is read, so rows added later are covered
        // too. The index is captured by value, since the loop variable is gone by then; a row not
        // in the map reads as empty text.
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->OnCalcField = [this, i](TSFRowItem* row, TSFRowField*) {
                const auto at = feeTexts.find(row);
                return at == feeTexts.end() ? TSVariant(QString()) : TSVariant(at->second[i]);
            };
        return *fd;
    }

    // Makes the row and records its texts under its pointer. A fee row made without this helper
    // would read as having no code, name or formula, and lookups by code or name would miss it.
    TSFRowItem* FeeRow(TSFRowItem* parent, const QString& bh, const QString& mc, double jsz, const QString& jss = {})
    {
        TSFRowItem* row = AddFeeRow(*b, parent, bh, mc, jsz, jss);
        feeTexts[row] = {bh, mc, jss};
        return row;
    }

    TSFRowItem *dx = nullptr, *dw = nullptr;
    TSFRowItem *tplProject = nullptr, *tplDefault = nullptr, *tplA = nullptr, *tplB = nullptr;
    // Items of template A in pre-order: x1 (0), x1a (1), x2 (2).
    TSFRowItem *x1 = nullptr, *x1a = nullptr, *x2 = nullptr;

    // A single project with one unit holding four templates.
    void MakeProject(const TPricingGroupValues& values, int jfMs)
    {
        // A test may call this several times with other settings. All the members below are then
        // set to rows of the new project; rows a test took before must be made again.
        MakeWithFeeTexts(values);
        dx = b->DxGc(QStringLiteral("单项"));
        dw = b->DwGc(dx, QStringLiteral("单位"), {.JfMs = jfMs});
        // The unit's own template is left without items and rates. The comparison tests rely on
        // this: it is the first match for another template that has neither.
        tplProject = AddFeeTemplate(*b, dw, QStringLiteral("M0"), QStringLiteral("单位工程费用"), kProject);
        tplDefault = AddFeeTemplate(*b, dw, QStringLiteral("M1"), QStringLiteral("默认费用"), kDefault);
        tplA = AddFeeTemplate(*b, dw, QStringLiteral("MA"), QStringLiteral("土建费用"), QStringLiteral("1,2"));
        tplB = AddFeeTemplate(*b, dw, QStringLiteral("MB"), QStringLiteral("安装费用"), QStringLiteral("3"));
        x1 = b->FyXm(tplA, QStringLiteral("直接费"));
        x1a = b->FyXm(x1, QStringLiteral("人工费"));
        x2 = b->FyXm(tplA, QStringLiteral("管理费"));
        // The default template and template B get the same item names in the same shape as A.
        // Items can thus be matched by name or position between them, and A and the default count
        // as equal in comparisons.
        for (TSFRowItem* tpl : {tplDefault, tplB}) {
            TSFRowItem* item = b->FyXm(tpl, QStringLiteral("直接费"));
            b->FyXm(item, QStringLiteral("人工费"));
            b->FyXm(tpl, QStringLiteral("管理费"));
        }
    }

    // A fee table whose rows mirror template A's items, with the given values in pre-order.
    TSFRowItem* FeeTableOf(TSFRowItem* owner, TSFRowItem* tpl, double v0, double v1, double v2)
    {
        // The nesting must repeat that of the template, because values are found by position in
        // pre-order: v0 belongs to x1, v1 to its child x1a and v2 to x2. Without a change here, a
        // changed item tree in MakeProject would shift the values.
        TSFRowItem* fyb = UseFeeTemplate(*b, owner, tpl);
        TSFRowItem* h0 = FeeRow(fyb, QStringLiteral("zjf"), QStringLiteral("直接费"), v0);
        FeeRow(h0, QStringLiteral("rgf"), QStringLiteral("人工费"), v1);
        FeeRow(fyb, QStringLiteral("glf"), QStringLiteral("管理费"), v2);
        return fyb;
    }
};

// ---- the template that applies

TEST_F(FeeTest, BillModeTemplatesFollowTheBillAndDivisionRules)
{
    // In this bill-standard file ZhDjOnDe gives norms a fee calculation of their own, so norms
    // have a template too. The tables are added step by step, and each step changes which row on
    // the way up answers first.
    MakeProject({.JjGf = jgk13Qd, .ZhDjOnDe = true}, 0);
    TSFRowItem* fb1 = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b->Fb(fb1, QStringLiteral("2"));
    TSFRowItem* qd1 = b->Qd(fb2, QStringLiteral("010101001001"));
    TSFRowItem* de1 = b->De(qd1, QStringLiteral("1-1"));
    TSFRowItem* qd2 = b->Qd(fb2, QStringLiteral("010101001002"));
    TSFRowItem* de2 = b->De(qd2, QStringLiteral("1-2"));
    TSFRowItem* topQd = b->Qd(dw, QStringLiteral("010101001003")); // directly in the division items
    UseFeeTemplate(*b, qd2, tplB);

    struct Case {
        const char* what;
        TSFRowItem* row;
        TSFRowItem* expected;
    };
    // Only qd2 has a table at this point. Rows inside divisions therefore end at the unit's
    // default, while a bill placed directly under the division items gets nothing.
    const Case before[] = {
        {"unit: its own template", dw, tplProject},
        {"division chain without tables: the unit's default", fb2, tplDefault},
        {"bill below divisions without tables", qd1, tplDefault},
        {"norm of a bill with all-in prices", de1, tplDefault},
        {"bill with its own table", qd2, tplB},
        {"norm below that bill", de2, tplB},
        {"bill outside any division", topQd, nullptr},
        {"single project without a scope \"-\" template", dx, nullptr},
        {"null row", nullptr, nullptr},
    };
    for (const Case& c : before)
        EXPECT_EQ(FindFyMb(*fd, c.row), c.expected) << c.what;

    // The outer division's key reaches the bill through the inner division.
    UseFeeTemplate(*b, fb1, tplA);
    // fb2 has no table, so the bill's search passes through it to fb1 and finds A there instead of
    // the default.
    EXPECT_EQ(FindFyMb(*fd, qd1), tplA);
    EXPECT_EQ(FindFyMb(*fd, fb2), tplA);
    // A norm's own key wins.
    UseFeeTemplate(*b, de1, tplB);
    EXPECT_EQ(FindFyMb(*fd, de1), tplB);
    // A fee table with an empty key asks its owner.
    TSFRowItem* emptyKey = UseFeeTemplate(*b, qd1, nullptr);
    EXPECT_EQ(FindFyMb(*fd, emptyKey), tplA);
    EXPECT_EQ(FindFyMb(*fd, GetFybOfRowEx(*fd, qd2, false)), tplB);
    // This lookup goes to the unit's table and not to those of the norm or the divisions: the norm
    // names B, yet the answer is null until the unit gets a table.
    EXPECT_EQ(FindFyMbbOfFyb(*fd, de1), nullptr); // the unit has no table yet
    UseFeeTemplate(*b, dw, tplProject);
    EXPECT_EQ(FindFyMbbOfFyb(*fd, de1), tplProject);
    // Only the nested item of A carries this code. qd1 reaches A through fb1, while qd2 has B,
    // whose items carry no such code.
    b->Set(x1a, {{F().FyXm.Bh, QStringLiteral("RGF")}});
    EXPECT_EQ(FindFyXmRow(*fd, qd1, QStringLiteral("RGF")), x1a); // found below the top items
    EXPECT_EQ(FindFyXmRow(*fd, qd2, QStringLiteral("RGF")), nullptr);
}

TEST_F(FeeTest, NormsWithoutTheirOwnFeeCalculationHaveNoTemplateAndNoValues)
{
    // The settings are those of the test before except for ZhDjOnDe. The norm even gets a filled
    // table, so the zeros below show that the fee-calculation rule is asked before any stored
    // value is read.
    MakeProject({.JjGf = jgk13Qd, .ZhDjOnDe = false}, 0);
    TSFRowItem* qd = b->Qd(b->Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    TSFRowItem* de = b->De(qd, QStringLiteral("1-1"));
    FeeTableOf(de, tplA, 1, 2, 3);
    EXPECT_FALSE(IsFyCalcRow(*fd, de));
    EXPECT_EQ(FindFyMb(*fd, de), nullptr);
    for (TSFRowItem* item : {x1, x1a, x2})
        EXPECT_EQ(FindFyXmJsz(*fd, de, item, true), 0.0);
    EXPECT_EQ(FindFyXmJszByMc(*fd, de, QStringLiteral("管理费")), 0.0);
}

TEST_F(FeeTest, NormModeDivisionsCarryTemplatesOnlyWithTheirOwnFeeCalculation)
{
    // JfMs 0: divisions carry no fee calculation.
    MakeProject({.JjGf = jgk16De, .WorkKind = fwkYs}, 0);
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"));
    EXPECT_EQ(FindFyMb(*fd, fb), nullptr);
    // The table names A and holds 3 for x2, yet with JfMs 0 the division's template and its values
    // are not used.
    FeeTableOf(fb, tplA, 1, 2, 3);
    EXPECT_EQ(FindFyXmJsz(*fd, fb, x2, true), 0.0);

    // JfMs 1: a division under divisions without tables takes the unit's default; by position.
    MakeProject({.JjGf = jgk16De, .WorkKind = fwkYs}, 1);
    TSFRowItem* outer = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* inner = b->Fb(outer, QStringLiteral("2"));
    // Neither division has a table, so the inner one ends at the default. Once it has its own
    // table, that table decides both the template and the values.
    EXPECT_EQ(FindFyMb(*fd, inner), tplDefault);
    FeeTableOf(inner, tplA, 10, 20, 30);
    EXPECT_EQ(FindFyMb(*fd, inner), tplA);
    // Positions in pre-order: x1 is first (10), x1a second (20), x2 third (30).
    EXPECT_EQ(FindFyXmJsz(*fd, inner, x1a, true), 20.0);
    EXPECT_EQ(FindFyXmJsz(*fd, inner, x2, false), 30.0);
    // A norm below a division in JfMs 1 has no fee calculation of its own.
    TSFRowItem* de = b->De(inner, QStringLiteral("1-1"));
    // The division above has a table naming A, but a norm does not borrow it in this mode; the
    // JfMs 2 case below is the one where it does.
    EXPECT_EQ(FindFyMb(*fd, de), nullptr);

    // JfMs 2: the norm looks up to its division.
    MakeProject({.JjGf = jgk16De, .WorkKind = fwkYs}, 2);
    TSFRowItem* fb2 = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* de2 = b->De(fb2, QStringLiteral("1-1"));
    UseFeeTemplate(*b, fb2, tplB);
    EXPECT_EQ(FindFyMb(*fd, de2), tplB);
}

TEST_F(FeeTest, FeeTablesOfRowsAndLookingUp)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* qd = b->Qd(fb, QStringLiteral("010101001001"));
    TSFRowItem* de = b->De(qd, QStringLiteral("1-1"));
    // With the last argument true the search climbs to the rows above, but no table has been made
    // yet. With false, as further down, only the row itself is asked.
    EXPECT_EQ(GetFybOfRowEx(*fd, de, true), nullptr);
    TSFRowItem* fbFyb = UseFeeTemplate(*b, fb, tplA);
    // The bill between them has no table yet, so the search reaches the division. As soon as the
    // bill gets one, the nearer table wins.
    EXPECT_EQ(GetFybOfRowEx(*fd, de, true), fbFyb); // the grandparent division's
    TSFRowItem* qdFyb = UseFeeTemplate(*b, qd, tplB);
    EXPECT_EQ(GetFybOfRowEx(*fd, de, true), qdFyb); // the parent bill's
    EXPECT_EQ(GetFybOfRowEx(*fd, de, false), nullptr);
    EXPECT_EQ(GetFybOfRowEx(*fd, dw, true), nullptr);
    // Made when missing, for owners of fee tables only.
    TSFRowItem* made = GetFybOfRow(*fd, de);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetFybOfRowEx(*fd, de, false), made);
    EXPECT_EQ(GetFybOfRow(*fd, b->FbFx(dw)), nullptr);
    EXPECT_EQ(GetFybOfRow(*fd, nullptr), nullptr);
    // The project levels: the unit's table when it has one, else the single's, else the group's.
    TSFRowItem* groupFyb = UseFeeTemplate(*b, fd->QtGc(), nullptr);
    EXPECT_EQ(GetGcFybOfRow(*fd, de), groupFyb);
    TSFRowItem* dxFyb = UseFeeTemplate(*b, dx, nullptr);
    EXPECT_EQ(GetGcFybOfRow(*fd, de), dxFyb);
    TSFRowItem* dwFyb = UseFeeTemplate(*b, dw, tplProject);
    EXPECT_EQ(GetGcFybOfRow(*fd, de), dwFyb);
    // The result is the parent row that holds the unit's templates, not a single template. The
    // group lies above any unit and has none.
    EXPECT_EQ(GetFyMbOfRow(*fd, de), tplA->SFParent());
    EXPECT_EQ(GetFyMbOfRow(*fd, fd->QtGc()), nullptr);
}

// ---- values

TEST_F(FeeTest, ItemValuesByPositionInTheOwnFeeTable)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    // The table names the unit's own template, which has no items, while the items asked for
    // belong to A. The values still come out, since only an item's position within its own
    // template picks the fee row.
    FeeTableOf(dw, tplProject, 10, 11, 12);
    EXPECT_EQ(FindFyXmJsz(*fd, dw, x1, true), 10.0);
    EXPECT_EQ(FindFyXmJsz(*fd, dw, x1a, true), 11.0);
    EXPECT_EQ(FindFyXmJsz(*fd, dw, x2, true), 12.0);
    // A table shorter than the template, an item of no template, and other rows give 0.
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* fyb = UseFeeTemplate(*b, fb, tplA);
    FeeRow(fyb, QStringLiteral("zjf"), QStringLiteral("直接费"), 5);
    EXPECT_EQ(FindFyXmJsz(*fd, dx, x2, true), 0.0); // the single project has no table
    EXPECT_EQ(FindFyXmJsz(*fd, dw, nullptr, true), 0.0);
    // The division items own no fee table, so their value is 0 even though the unit above has one.
    EXPECT_EQ(FindFyXmJsz(*fd, b->FbFx(dw), x2, true), 0.0);
}

TEST_F(FeeTest, BillValuesSummedFromRoundedChildProducts)
{
    struct Case {
        double qdSl;
        double expected;
    };
    // Children 1.115 x 3 = 3.345 -> 3.35 and 0.333 x 7 = 2.331 -> 2.33, summed 5.68.
    const Case cases[] = {{1, 5.68}, {0, 5.68}, {2, 2.84}, {3, 1.89}, {-2, -2.84}};
    // The sum 5.68 is divided by the bill amount and rounded to two places: 5.68 / 3 = 1.8933
    // gives 1.89, and -2 gives -2.84. An amount of 0 divides nothing, so the sum stays as it is.
    for (const Case& c : cases) {
        MakeProject({.JjGf = jgk13Qd, .ZhDjOnDe = true}, 0);
        TSFRowItem* qd = b->Qd(b->Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = c.qdSl});
        // A norm's absolute quantity is calculated in a running project; here it is its amount.
        F().De.Gcl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
            return TSVariant(row->GetPropAsFloat(F().De.Sl));
        };
        TSFRowItem* de1 = b->De(qd, QStringLiteral("1-1"), {.Sl = 3});
        TSFRowItem* de2 = b->De(qd, QStringLiteral("1-2"), {.Sl = 7});
        b->De(qd, QStringLiteral("1-3")); // no template: skipped
        // Only the third value is filled, the one at the position of x2, so an answer taken from
        // another item would show as 0.
        FeeTableOf(de1, tplA, 0, 0, 1.115);
        FeeTableOf(de2, tplA, 0, 0, 0.333);
        EXPECT_DOUBLE_EQ(FindFyXmJsz(*fd, qd, x2, true), c.expected) << "bill amount " << c.qdSl;
        // The bill's template is the default one; its items are found by name in the norms'.
        EXPECT_DOUBLE_EQ(FindFyXmJszByMc(*fd, qd, QStringLiteral("管理费")), c.expected);
        // The bill's own fee row at the item's position is recomputed from its children.
        TSFRowItem* qdFyb = FeeTableOf(qd, tplA, 0, 0, 99);
        EXPECT_DOUBLE_EQ(FindFyXmJszByMc(*fd, qd, QStringLiteral("管理费")), c.expected);
        // Children are counted at the top level only. The labour row lies below the first one, so
        // index 1 is the management fee here and in the norm's table.
        TSFRowItem* glf = qdFyb->GetChildren(1);
        EXPECT_DOUBLE_EQ(FindFyhJsz(*fd, glf), c.expected);
        // On a norm the stored value is returned as it is, 1.115, without the rounding applied
        // when a bill adds up its children.
        EXPECT_DOUBLE_EQ(FindFyhJsz(*fd, de1->QueryAggObj(F().De.Fyb)->GetChildren(1)), 1.115);
    }
}

TEST_F(FeeTest, HugeAndNegativeQuantitiesStayFinite)
{
    // The product 1e300 x 1e300 is beyond the range of a double, and the tiny bill amount would
    // enlarge the quotient further. The result must be 0, not infinity or NaN, which would spread
    // into every later sum.
    MakeProject({.JjGf = jgk13Qd, .ZhDjOnDe = true}, 0);
    TSFRowItem* qd = b->Qd(b->Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 1e-300});
    F().De.Gcl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsFloat(F().De.Sl));
    };
    TSFRowItem* de = b->De(qd, QStringLiteral("1-1"), {.Sl = 1e300});
    FeeTableOf(de, tplA, 0, 0, 1e300);
    const double value = FindFyXmJsz(*fd, qd, x2, true);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(value, 0.0);
}

TEST_F(FeeTest, FeeRowsByNamesAndByCodeRoundByCalculationMode)
{
    struct Case {
        TPricingGroupValues values;
        double byBh;
    };
    // The same stored 1.23456 is read under four settings. Two digits give 1.23, three give 1.235,
    // and the last two settings leave it unrounded.
    const Case cases[] = {
        {{.PrecControl = true, .TruncGljDjDigit = 2}, 1.23}, // mode 0
        {{.PrecControl = true, .TruncGljDjDigit = 3}, 1.235}, // mode 1
        {{.NoAnyTrunc = true}, 1.23456}, // mode 2: full precision
        {{.PrecControl = false}, 1.23456}, // precision control off
    };
    for (const Case& c : cases) {
        MakeProject(c.values, 0);
        TSFRowItem* fyb = UseFeeTemplate(*b, dw, tplProject);
        FeeRow(fyb, QStringLiteral("rgf"), QStringLiteral("人工费"), 100);
        // The group row is there only to put the management fee one level down, so that the search
        // by name has to go below the top rows.
        TSFRowItem* group = FeeRow(fyb, QStringLiteral("qt"), QStringLiteral("其他"), 0);
        FeeRow(group, QStringLiteral("glf"), QStringLiteral("管理费和利润"), 1.23456);
        FeeRow(fyb, QStringLiteral("sj"), QStringLiteral("税金"), 1.23456);
        double value = -1;
        // This form reports whether a row was found, which the form returning only the value
        // cannot tell apart from a value of 0.
        EXPECT_TRUE(FindFyhJszByBh(*fd, fyb, QStringLiteral("sj"), value));
        EXPECT_DOUBLE_EQ(value, c.byBh);
        EXPECT_DOUBLE_EQ(FindFyhJszByBh(*fd, fyb, QStringLiteral("sj")), c.byBh);
        EXPECT_FALSE(FindFyhJszByBh(*fd, fyb, QStringLiteral("none"), value));
        // Names in order; the nested row is found, the first name that finds a row wins.
        EXPECT_DOUBLE_EQ(FindFyhJsz(*fd, fyb, {QStringLiteral("规费"), QStringLiteral("管理费")}), c.byBh);
        EXPECT_DOUBLE_EQ(FindFyhJsz(*fd, fyb, {QStringLiteral("人工费"), QStringLiteral("管理费")}), 100.0);
        EXPECT_FALSE(FindFyhJsz(*fd, fyb, {QStringLiteral("规费")}, value));
    }
    // A null table and an empty one both answer false and leave the output alone, so a caller's
    // starting value survives a miss.
    double untouched = 7;
    EXPECT_FALSE(FindFyhJsz(*fd, nullptr, {QStringLiteral("税金")}, untouched));
    EXPECT_FALSE(FindFyhJsz(*fd, UseFeeTemplate(*b, dx, nullptr), {QStringLiteral("税金")}, untouched));
    EXPECT_EQ(untouched, 7.0);
}

TEST_F(FeeTest, ElevenPercentTaxThroughUnitSingleAndGroup)
{
    // Gives the owner a table with a single tax row. Its value is 0, so the answer can only come
    // from the formula text.
    auto taxTable = [&](TSFRowItem* owner, const QString& jss) {
        FeeRow(UseFeeTemplate(*b, owner, nullptr), QStringLiteral("sj"), QStringLiteral("税金"), 0, jss);
    };
    // Norm-standard file: containers ask their members.
    MakeWithFeeTexts({.JjGf = jgk16De, .WorkKind = fwkYs});
    TSFRowItem* dx1 = b->DxGc(QStringLiteral("一"));
    TSFRowItem* dw1 = b->DwGc(dx1, QStringLiteral("甲"));
    TSFRowItem* dw2 = b->DwGc(dx1, QStringLiteral("乙"));
    TSFRowItem* dx2 = b->DxGc(QStringLiteral("二"));
    TSFRowItem* dw3 = b->DwGc(dx2, QStringLiteral("丙"));
    EXPECT_FALSE(IsSj11Rate(*fd, dw1)); // no tax row anywhere
    taxTable(dw1, QStringLiteral("税前造价*11%"));
    taxTable(dw3, QStringLiteral("税前造价*0.11"));
    EXPECT_TRUE(IsSj11Rate(*fd, dw1));
    // The second unit has no table of its own. Its single project is asked, and that one finds the
    // rate in the first unit.
    EXPECT_TRUE(IsSj11Rate(*fd, b->Fb(dw2, QStringLiteral("1")))); // its single's other unit
    EXPECT_TRUE(IsSj11Rate(*fd, fd->QtGc()));
    TSFRowItem* dx3 = b->DxGc(QStringLiteral("三"));
    TSFRowItem* dw4 = b->DwGc(dx3, QStringLiteral("丁"));
    // The new unit makes its single project answer false. One such member is enough to turn the
    // group's answer to false, though units with the 11% rate keep theirs.
    taxTable(dw4, QStringLiteral("税前造价*9%"));
    EXPECT_FALSE(IsSj11Rate(*fd, dw4));
    EXPECT_FALSE(IsSj11Rate(*fd, fd->QtGc())); // one single project answers false
    EXPECT_TRUE(IsSj11Rate(*fd, dw3));

    // 2013 bill file: single project and group answer by their own tables.
    MakeWithFeeTexts({.JjGf = jgk13Qd});
    TSFRowItem* dxq = b->DxGc(QStringLiteral("一"));
    TSFRowItem* dwq = b->DwGc(dxq, QStringLiteral("甲"));
    TSFRowItem* dwq2 = b->DwGc(dxq, QStringLiteral("乙"));
    taxTable(dwq2, QStringLiteral("税前造价*11%"));
    EXPECT_FALSE(IsSj11Rate(*fd, dwq)); // units are not asked in this file kind
    taxTable(fd->QtGc(), QStringLiteral("税前造价*11%"));
    EXPECT_TRUE(IsSj11Rate(*fd, dwq));
    // The single project's table is nearer than the group's, so its 3.48% now decides and the
    // group's 11% is no longer reached.
    taxTable(dxq, QStringLiteral("税前造价*3.48%"));
    EXPECT_FALSE(IsSj11Rate(*fd, dwq));
    EXPECT_FALSE(IsSj11Rate(*fd, nullptr));
}

// ---- rates of templates

TEST_F(FeeTest, RatesOfTemplatesTimesAHundred)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    EXPECT_EQ(GetDefFl1(*fd, dw), 0.0); // no rate table
    // Rates are stored as fractions and returned as percentages: 0.055 comes back as 5.5. The
    // three templates get different F1 values so that each answer shows its source.
    SetTemplateRates(*b, tplDefault, {{"F1", 0.055}});
    SetTemplateRates(*b, tplProject, {{"F1", 0.01}, {"F3", 0.0345}});
    SetTemplateRates(*b, tplA, {{"F1", 0.07}});
    b->Set(tplDefault, {{F().FyMbb.Wh, QStringLiteral("沪建〔2016〕1号")}});
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* qd = b->Qd(fb, QStringLiteral("010101001001"));
    EXPECT_DOUBLE_EQ(GetDefFl1(*fd, qd), 5.5);
    // Only the unit's own template, the one with scope "-", holds an F3, so 3.45 must come from
    // there and not from the default.
    EXPECT_DOUBLE_EQ(GetFlOfRow(*fd, qd, QStringLiteral("F3")), 3.45);
    // F51 and Bh are not rate fields. Both give 0, even though Bh is the name of an ordinary field
    // elsewhere.
    EXPECT_EQ(GetFlOfRow(*fd, qd, QStringLiteral("F51")), 0.0);
    EXPECT_EQ(GetFlOfRow(*fd, qd, QStringLiteral("Bh")), 0.0);
    EXPECT_EQ(GetDefFyMbWh(*fd, qd), QStringLiteral("沪建〔2016〕1号"));
    // Each call below follows the template that applies to the bill: first the default by way of
    // its division, then A, then B.
    EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, qd), 5.5); // the default template applies
    UseFeeTemplate(*b, qd, tplA);
    EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, qd), 7.0);
    UseFeeTemplate(*b, qd, tplB); // no rate table: the default's rate
    EXPECT_DOUBLE_EQ(GetFl1OfRow(*fd, qd), 5.5);
    // The group belongs to no unit, so there is no default template to ask.
    EXPECT_EQ(GetDefFl1(*fd, fd->QtGc()), 0.0);
}

TEST_F(FeeTest, GroupTemplatesByClassAndUnitTemplatesByName)
{
    MakeProject({.JjGf = jgk13Qd}, 1);
    // The unit's own template comes before B and gets the same class text. The search by class
    // must still return B, so the scope is checked as well as the class.
    b->Set(tplProject, {{F().FyMbb.GcLb, QStringLiteral("安装")}});
    b->Set(tplB, {{F().FyMbb.GcLb, QStringLiteral("安装")}});
    // An empty class text asks for the default template itself.
    EXPECT_EQ(FindGcDefFyMb(*fd, dw, QString()), tplDefault);
    EXPECT_EQ(FindGcDefFyMb(*fd, dw, QStringLiteral("安装")), tplB); // the "-" one is passed over
    EXPECT_EQ(FindGcDefFyMb(*fd, dw, QStringLiteral("市政")), nullptr);

    // The search by name wants a unit row, a JfMs other than 0 and a template that is not the
    // default; each of the calls after this one breaks one of these.
    EXPECT_EQ(FindDwGcFyMbByMc(*fd, dw, QStringLiteral("安装费用"), 50), tplB);
    EXPECT_EQ(FindDwGcFyMbByMc(*fd, dw, QStringLiteral("默认费用"), 50), nullptr); // scope "default"
    EXPECT_EQ(FindDwGcFyMbByMc(*fd, dx, QStringLiteral("安装费用"), 50), nullptr);
    // Made anew with JfMs 0. tplB now points into the new project, where the same name exists but
    // must not be found.
    MakeProject({.JjGf = jgk13Qd}, 0);
    EXPECT_EQ(FindDwGcFyMbByMc(*fd, dw, QStringLiteral("安装费用"), 50), nullptr); // JfMs 0
}

// ---- template comparison and sharing

struct FeeTemplateCompare : FeeTest {
    std::unique_ptr<TFileDataHandler> other;
    // Declared after the project it works on, so that it is destroyed before it.
    std::unique_ptr<TPricingProjectBuilder> ob;

    // The same template in this project and in another one.
    std::pair<TSFRowItem*, TSFRowItem*> MakePair()
    {
        MakeProject({.JjGf = jgk13Qd}, 0);
        // The old builder goes first, because assigning other destroys the project it works on.
        ob.reset();
        other = NewProject(QStringLiteral("other.kys"));
        ob = std::make_unique<TPricingProjectBuilder>(*other);
        TSFRowItem* odw = ob->DwGc(ob->DxGc(QStringLiteral("单项")), QStringLiteral("单位"));
        // Codes, names and scopes differ on purpose between the two templates, while kind, rates
        // and items agree. The untouched pair must therefore compare as equal.
        TSFRowItem* a = AddFeeTemplate(*b, dw, QStringLiteral("T1"), QStringLiteral("甲"), kDefault, {{"F1", 0.05}});
        TSFRowItem* o = AddFeeTemplate(*ob, odw, QStringLiteral("T9"), QStringLiteral("乙"), kProject, {{"F1", 0.05}});
        // Each template is filled through the builder of its own project, with that project's
        // fields; using the other project's fields here would mix the two files.
        for (auto [builder, tpl] : {std::pair {b.get(), a}, std::pair {ob.get(), o}}) {
            builder->Set(tpl, {{builder->F().FyMbb.Kind, 3}});
            TSFRowItem* item = builder->FyXm(tpl, QStringLiteral("直接费"), QStringLiteral("A"), QStringLiteral("A"));
            // A nested item with a rate in its formula, so that the comparison has to go below the
            // top items.
            builder->FyXm(item, QStringLiteral("人工费"), QStringLiteral("R*F1"), QStringLiteral("R*5%"));
        }
        return {a, o};
    }
};

TEST_F(FeeTemplateCompare, AcrossTwoProjects)
{
    const std::pair<TSFRowItem*, TSFRowItem*> first = MakePair();
    EXPECT_TRUE(IsSameFyMb(*fd, first.first, first.second)); // codes, names and scopes are ignored

    struct Case {
        const char* what;
        std::function<void(TSFRowItem* a, TSFRowItem* o)> change;
        bool same;
    };
    // Each case changes one thing in an otherwise equal pair. The two rate cases bracket the
    // tolerance: a relative difference of 1E-9 counts, while two steps of the last binary place do
    // not.
    const Case cases[] = {
        {"another kind", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { ob->Set(t, {{ob->F().FyMbb.Kind, 4}}); }, false},
        {"another rate list text", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { ob->Set(t, {{ob->F().FyMbb.FlList, QStringLiteral("垃圾")}}); },
            true},
        {"a class copy \"-2\"",
            [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) {
                // The number behind the hyphen marks a copy of a class, so both texts stand for
                // the same class.
                b->Set(a, {{F().FyMbb.GcLb, QStringLiteral("安装")}});
                ob->Set(t, {{ob->F().FyMbb.GcLb, QStringLiteral("安装-2")}});
            },
            true},
        {"another class",
            [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) {
                b->Set(a, {{F().FyMbb.GcLb, QStringLiteral("安装")}});
                ob->Set(t, {{ob->F().FyMbb.GcLb, QStringLiteral("建筑")}});
            },
            false},
        {"a rate 1E-9 apart", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { SetTemplateRates(*ob, t, {{"F1", 0.05 * (1 + 1e-9)}}); }, false},
        {"a rate a few units in the last place apart",
            [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { SetTemplateRates(*ob, t, {{"F1", std::nextafter(std::nextafter(0.05, 1.0), 1.0)}}); },
            true},
        {"an extra rate", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { SetTemplateRates(*ob, t, {{"F50", 0.01}}); }, false},
        {"a nested formula differs",
            [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) {
                // The changed item is the child of the first one; comparing only the top items
                // would wrongly give true.
                ob->Set(t->GetChildren(0)->GetChildren(0), {{ob->F().FyXm.Jss, QStringLiteral("R*6%")}});
            },
            false},
        {"an item name with blanks", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { ob->Set(t->GetChildren(0), {{ob->F().FyXm.Mc, QStringLiteral(" 直接费 ")}}); },
            true},
        {"an extra item", [&]([[maybe_unused]] TSFRowItem* a, TSFRowItem* t) { ob->FyXm(t, QStringLiteral("利润")); }, false},
    };
    for (const Case& c : cases) {
        // A new pair for every case keeps the changes from adding up. The lambdas reach ob through
        // the fixture, so they use the builder made here and not the one before.
        const std::pair<TSFRowItem*, TSFRowItem*> pair = MakePair();
        c.change(pair.first, pair.second);
        EXPECT_EQ(IsSameFyMb(*fd, pair.first, pair.second), c.same) << c.what;
    }
}

TEST_F(FeeTemplateCompare, AMissingRateTableCountsAsZeros)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    // One template has a rate table holding only a zero, the other has no table. The first
    // comparison needs them equal, the later change to 0.1 makes them differ.
    TSFRowItem* zeros = AddFeeTemplate(*b, dw, QStringLiteral("Z1"), QStringLiteral("零"), kDefault, {{"F2", 0.0}});
    TSFRowItem* none = AddFeeTemplate(*b, dw, QStringLiteral("Z2"), QStringLiteral("无"), kDefault);
    EXPECT_TRUE(IsSameFyMb(*fd, zeros, none));
    EXPECT_TRUE(IsFyXmListBlank(*fd, zeros)); // no items at all
    EXPECT_FALSE(IsFyXmListBlank(*fd, tplA));
    // The first match in the unit's order is returned: the unit's own template comes before both
    // new ones and is just as empty.
    EXPECT_EQ(FindFirstSameFyMbRow(*fd, zeros), tplProject); // no items, no rates either
    // The default precedes A and has the same items, so it is found before the search gets to A
    // itself.
    EXPECT_EQ(FindFirstSameFyMbRowFrom(*fd, zeros->SFParent(), tplA), tplDefault); // same items and rates
    SetTemplateRates(*b, none, {{"F2", 0.1}});
    EXPECT_FALSE(IsSameFyMb(*fd, zeros, none));
    EXPECT_FALSE(IsSameFyMb(*fd, zeros, nullptr));
}

TEST_F(FeeTest, TemplateCopiesByClassText)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    // Template A is the original the copies refer to, by its class set here or by the name it got
    // in MakeProject.
    b->Set(tplA, {{F().FyMbb.GcLb, QStringLiteral("土建")}});
    struct Case {
        const char* gcLb;
        bool copy;
    };
    // A copy needs a base text, a hyphen and a number, and the base must belong to a template of
    // the unit. "市政-2" has the right form but no template to match.
    const Case cases[] = {
        {"土建-2", true}, {"土建费用-3", true}, // base matches a class, or a name
        {"土建-x", false}, {"-2", false}, {"土建-", false}, {"市政-2", false}, {"土建", false},
    };
    for (const Case& c : cases) {
        b->Set(tplB, {{F().FyMbb.GcLb, QString::fromUtf8(c.gcLb)}});
        EXPECT_EQ(IsFyMbCopy(*fd, tplB), c.copy) << c.gcLb;
    }
    EXPECT_FALSE(IsFyMbCopy(*fd, nullptr));
}

TEST_F(FeeTest, SharedTemplates)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    TSFRowItem* fb1 = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b->Fb(dw, QStringLiteral("2"));
    TSFRowItem* qd1 = b->Qd(fb1, QStringLiteral("010101001001"));
    TSFRowItem* qd2 = b->Qd(fb2, QStringLiteral("010101001002"));
    TSFRowItem* qd3 = b->Qd(fb2, QStringLiteral("010101001003"));
    // Referred to from outside the row.
    UseFeeTemplate(*b, qd1, tplA);
    // The row asked about does not count as another user, so with qd1 as the only referrer the
    // template is not shared. It becomes shared for both bills once qd2 names it too.
    EXPECT_FALSE(IsFyMbShared(*fd, tplA, qd1)); // one referrer only
    UseFeeTemplate(*b, qd2, tplA);
    EXPECT_TRUE(IsFyMbShared(*fd, tplA, qd1));
    EXPECT_TRUE(IsFyMbShared(*fd, tplA, qd2));
    EXPECT_FALSE(IsFyMbShared(*fd, tplB, qd1));
    // The row's own table without a key.
    UseFeeTemplate(*b, qd3, nullptr);
    EXPECT_TRUE(IsFyMbShared(*fd, tplB, qd3));
    // The default template: other rows with their own fee calculation use it.
    MakeProject({.JjGf = jgk13Qd}, 0);
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"));
    TSFRowItem* a = b->Qd(fb, QStringLiteral("010101001001"));
    b->Qd(dw, QStringLiteral("010101001009")); // outside divisions: no template
    // The division above the bill uses the default as well, but as an ancestor of the row it does
    // not count as another user.
    EXPECT_FALSE(IsFyMbShared(*fd, tplDefault, a)); // only the division above it uses it
    TSFRowItem* fbB = b->Fb(dw, QStringLiteral("2"));
    TSFRowItem* other = b->Qd(fbB, QStringLiteral("010101001002"));
    EXPECT_TRUE(IsFyMbShared(*fd, tplDefault, a)); // the other division and its bill use it
    // This key takes both the second division and its bill away from the default, so no other user
    // is left.
    UseFeeTemplate(*b, fbB, tplB);
    EXPECT_FALSE(IsFyMbShared(*fd, tplDefault, a));
    // The new divisions have no table, but they inherit B from the division above them and so add
    // no user of the default.
    b->Fb(b->Fb(fbB, QStringLiteral("21")), QStringLiteral("211")); // below a division naming tplB
    EXPECT_FALSE(IsFyMbShared(*fd, tplDefault, a));
    // A division without a table directly in the unit falls back to the default, and that alone
    // makes it shared again.
    b->Fb(dw, QStringLiteral("3"));
    EXPECT_TRUE(IsFyMbShared(*fd, tplDefault, a));
    EXPECT_FALSE(IsFyMbShared(*fd, tplB, other)); // not the default template, one referrer
    EXPECT_FALSE(IsFyMbShared(*fd, nullptr, a));
}

// ---- rates in fee formulas

TEST(FeeRateText, RateFieldOfAnExpression)
{
    struct Case {
        const char* text;
        bool exact;
        const char* name;
    };
    // With exact set, a text with two rates such as F1+F2 gives no field, while the loose form
    // still names one. In A*F3+F40 the loose form must give F3, not F40. The letter is
    // case-sensitive: f1 is no rate.
    const Case cases[] = {
        {"人工费*F12", true, "F12"},
        {"人工费 * F1", true, "F1"},
        {"F1+F2", true, ""},
        {"F1+F2", false, "F2"},
        {"(A+B)*F3+C*F7", false, "F7"},
        {"A*F3+F40", false, "F3"},
        {"A*F51", true, ""}, // past the last rate field
        {"A*f1", false, ""},
        {"", false, ""},
        {"人工费", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindFlhField(QString::fromUtf8(c.text), c.exact), QString::fromUtf8(c.name)) << c.text;
}

TEST(FeeRateText, ClassPrefixes)
{
    // Trailing digits go, and then a hyphen before them. Of a run of ten digits only nine are
    // removed, so "A-1234567890" keeps its 1 and, with it, the hyphen. A text of digits alone
    // becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"安装-2", "安装"}, {"装饰12", "装饰"}, {"装饰", "装饰"}, {"", ""}, {"A-1234567890", "A-1"}, {"2", ""}};
    for (const auto& [text, prefix] : cases)
        EXPECT_EQ(GetGcLbPrefix(QString::fromUtf8(text)), QString::fromUtf8(prefix)) << text;
}

TEST(FeeRateText, TenderSpecialtyOfABillKind)
{
    struct Case {
        int kind;
        const char* text;
        bool found;
        TZtbZy expected;
    };
    // Some kinds, such as 8 or 24, decide by the number alone and ignore the text. Kinds such as
    // 10 and 20 cover several specialties, and the text tells them apart; without a text that
    // fits, nothing is found.
    const Case cases[] = {
        {8, "", true, ztbTj},
        {9, "x", true, ztbAz},
        {12, "", true, ztbFx},
        {17, "", true, ztbMf},
        {24, "", true, ztbFg},
        {10, "市政管网工程-给水燃气管道工程", true, ztbGw},
        {10, "市政工程-安装", true, ztbSzAz},
        {15, "城市轨道交通工程-土建", true, ztbGdTj},
        {20, "水利水闸等工程", true, ztbSlSz},
        {20, "水利安装", true, ztbSlAz},
        {22, "园林绿化工程-养护", true, ztbYlYh},
        {10, "", false, ztbNone},
        {11, "房屋", false, ztbNone},
    };
    for (const Case& c : cases) {
        // Set to ztbNone before every call, so that a miss can be checked by value as well as by
        // the returned false.
        TZtbZy kind = ztbNone;
        EXPECT_EQ(GetZtbKindOfQdKind(c.kind, QString::fromUtf8(c.text), kind), c.found) << c.kind << c.text;
        EXPECT_EQ(kind, c.expected) << c.kind << c.text;
    }
}

TEST_F(FeeTest, RateOfAFeeItemAndRateChanges)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    struct Case {
        const char* bds;
        const char* jss;
        bool found;
        const char* name;
        double value;
    };
    // The rate is found by putting a percentage from the formula in place of the field and
    // comparing: 5.5% for F1 turns the first expression into its formula. Blanks and letter case
    // do not matter, as "a * F2" against "A*7%" shows.
    const Case cases[] = {
        {"人工费*F1", "人工费*5.5%", true, "F1", 5.5},
        {"a * F2", "A*7%", true, "F2", 7},
        {"(A+B)*F3", "(A+B)*2%+1%", false, "F3", 0}, // no candidate reproduces the formula
        {"A*F4", "A*0.5", false, "F4", 0}, // no percentage
        {"A*F5", "", false, "F5", 0},
        {"A+B", "A*3%", false, "", 0},
        {"A*F99", "A*3%", false, "F9", 0}, // F9 found inside F99; F99 is no rate field
    };
    for (const Case& c : cases) {
        TSFRowItem* item = b->FyXm(tplB, QStringLiteral("x"), QString::fromUtf8(c.bds), QString::fromUtf8(c.jss));
        QString name;
        double value = 0;
        EXPECT_EQ(GetFyXmFlValue(*fd, item, name, false, value), c.found) << c.bds;
        // The field name is filled in even when no value is found, so callers must go by the
        // returned flag and not by the name.
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.bds;
        EXPECT_DOUBLE_EQ(value, c.value) << c.bds;
    }

    // Four items for the collection: a changed rate, a nested one, a zero and one without a
    // percentage. Only the first two may reach the list.
    TSFRowItem* list = AddFeeTemplate(*b, dw, QStringLiteral("L"), QStringLiteral("率"), QStringLiteral("9"));
    TSFRowItem* parent = b->FyXm(list, QStringLiteral("措施费"), QStringLiteral("A*F1"), QStringLiteral("A*5.5%"));
    b->FyXm(parent, QStringLiteral("安全"), QStringLiteral("B*F2"), QStringLiteral("B*7%"));
    b->FyXm(list, QStringLiteral("其他"), QStringLiteral("C*F3"), QStringLiteral("C*0%")); // 0: no change
    b->FyXm(list, QStringLiteral("无"), QStringLiteral("D*F4"), QStringLiteral("D*3")); // no rate
    // F1 is already listed with another value and F9 belongs to no item. F1 must be replaced in
    // its place, F9 left alone, and F2 added at the end.
    QStringList lines = {QStringLiteral("F1=5"), QStringLiteral("F9=1")};
    // The result counts replaced and added lines together, here F1 and F2. A second run finds the
    // same values in the list and therefore returns 0.
    EXPECT_EQ(CollectFlChanges(*fd, list, lines), 2);
    EXPECT_EQ(lines, (QStringList {QStringLiteral("F1=5.5"), QStringLiteral("F9=1"), QStringLiteral("F2=7")}));
    EXPECT_EQ(CollectFlChanges(*fd, list, lines), 0);
    EXPECT_EQ(CollectFlChanges(*fd, nullptr, lines), 0);
}

TEST_F(FeeTest, RateRowsInOrder)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    // The F1 rate lies in a field of the table itself and not in a row, so it must not appear
    // among the pairs.
    TSFRowItem* flb = SetTemplateRates(*b, tplA, {{"F1", 0.1}});
    b->Add(flb, ClassId::Flh, {{F().Flh.Mc, QStringLiteral("管理费")}, {F().Flh.Value, 0.12}});
    b->Add(flb, ClassId::Flh, {{F().Flh.Mc, QStringLiteral("利润")}, {F().Flh.Value, 0.05}});
    const auto pairs = GetFlhPairs(*fd, flb);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, QStringLiteral("管理费"));
    // The value is passed on as stored, 0.12, without the factor of a hundred used by the rate
    // getters.
    EXPECT_DOUBLE_EQ(pairs[0].second, 0.12);
    EXPECT_EQ(pairs[1].first, QStringLiteral("利润"));
    EXPECT_TRUE(GetFlhPairs(*fd, nullptr).empty());
}

// ---- engineering-fee tables

TEST_F(FeeTest, EngineeringFeeRowsByName)
{
    MakeProject({.JjGf = jgk13Qd}, 0);
    // Asked before any row exists: the search must return null and not create one.
    EXPECT_EQ(FindGcFyXmFlbRow(*fd, QStringLiteral("设计费")), nullptr);
    // The full name of a charged item is calculated in a running project; here it is its name.
    F().GcFyXmJfXm.WzMc->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsString(F().GcFyXmJfXm.Mc));
    };
    TSFRowItem* gcz = fd->QtGc()->GetAggObj(F().QtGc.GcZFyb);
    ASSERT_NE(gcz, nullptr);
    TSFRowItem* flb = b->AddTo(gcz, F().GcFyb.Flb, ClassId::GcFyXmFlb, {{F().GcFyXmFlb.Mc, QStringLiteral("设计费")}});
    // Two calculation tables, with the charged item looked for below in the second, so the search
    // has to go on past the first one's items.
    TSFRowItem* jsb1 = b->AddTo(gcz, F().GcFyb.Jsb, ClassId::GcFyXmJsb, {{F().GcFyXmJsb.Mc, QStringLiteral("监理")}});
    TSFRowItem* jsb2 = b->AddTo(gcz, F().GcFyb.Jsb, ClassId::GcFyXmJsb, {{F().GcFyXmJsb.Mc, QStringLiteral("勘察")}});
    b->AddTo(jsb1, F().GcFyXmJsb.JfXm, ClassId::GcFyXmJfXm, {{F().GcFyXmJfXm.Mc, QStringLiteral("甲")}});
    TSFRowItem* jfXm = b->AddTo(jsb2, F().GcFyXmJsb.JfXm, ClassId::GcFyXmJfXm, {{F().GcFyXmJfXm.Mc, QStringLiteral("乙")}});
    EXPECT_EQ(FindGcFyXmFlbRow(*fd, QStringLiteral("设计费")), flb);
    EXPECT_EQ(FindGcFyXmJsbRow(*fd, QStringLiteral("勘察")), jsb2);
    EXPECT_EQ(FindGcFyXmJfXmRow(*fd, QStringLiteral("乙")), jfXm);
    EXPECT_EQ(FindGcFyXmJfXmRow(*fd, QStringLiteral("丙")), nullptr);

    // The item sits one level below another, and its name and Flb text have blanks around them,
    // which must be trimmed before they are compared with the table names.
    TSFRowItem* item = b->Add(b->Add(gcz, ClassId::GcFyXm), ClassId::GcFyXm,
        {{F().GcFyXm.Mc, QStringLiteral(" 勘察 ")}, {F().GcFyXm.Flb, QStringLiteral(" 设计费 ")},
            {F().GcFyXm.JfXm, QStringLiteral("乙")}});
    EXPECT_EQ(FindGcFyXmFlbRow(*fd, item), flb); // its trimmed Flb text
    EXPECT_EQ(FindGcFyXmJfXmRow(*fd, item), jfXm);
    EXPECT_EQ(FindGcFyXmJsbRow(*fd, item), jsb2); // no Slb text: its trimmed name
    // The cast picks the overload that takes a row, not the one that takes a name.
    EXPECT_EQ(FindGcFyXmJsbRow(*fd, static_cast<TSFRowItem*>(nullptr)), nullptr);
}

} // namespace file_data_helper_fees_test
