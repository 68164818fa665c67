// The project fee table: code and base checks, amounts by method with rate bands and rounding,
// the print texts, the recalculation after a change (bounded on cycles), the overview amount and
// a save-and-reopen round trip.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uGcFybDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_ProjectFees.h"
#include "uSFDataHelpers.h"

#include <QHash>

using file_schema::ClassId;

namespace {

// Installs the implementations without naming a registry and releases them at the end of the
// scope. Copying is deleted because each copy would release them once more.
struct TGcFybInstall {
    TGcFybInstall() { InstallBizDataImps(); }
    ~TGcFybInstall() { ReleaseBizDataImps(); }
    TGcFybInstall(const TGcFybInstall&) = delete;
    TGcFybInstall& operator=(const TGcFybInstall&) = delete;
};

// The install member stands first so that the implementations are in place before NewProject runs,
// which gets no registry here, and are released only after the project has been destroyed. The
// references f and x point into the open project and must not outlive fd.
struct GcFybTest : PricingProjectTest {
    TGcFybInstall install;
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();
    const file_schema::TGcFyXmFields& x = f.GcFyXm;
    TSFRowItem* table = GcFybTable(b);

    // The cast is to a reference, so an implementation of another type throws std::bad_cast
    // instead of yielding a null pointer.
    TGcFybDataImp& Imp() { return dynamic_cast<TGcFybDataImp&>(*fd->GcZFybImp()); }
    // An item with a hand-entered amount.
    TSFRowItem* Fixed(const QString& bh, double je, TSFRowItem* parent = nullptr)
    {
        // The code doubles as the name, so texts that print names show the same letters as the
        // expressions.
        TSFRowItem* row = GcFyXmItem(b, parent ? parent : table, bh, bh);
        b.Set(row, {{x.Je, je}});
        return row;
    }
    // The base is only stored with the row. Tests that depend on codes call InitDict after
    // creating their items, or UpdateJsJs for a base that is set later.
    TSFRowItem* Item(const QString& bh, int jsFs, const QString& jsJs = {}, TSFRowItem* parent = nullptr)
    {
        return GcFyXmItem(b, parent ? parent : table, bh, bh, jsFs, jsJs);
    }
    double Je(TSFRowItem* row) { return row->GetPropAsFloat(x.Je); }
    QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
};

} // namespace

TEST_F(GcFybTest, CodeChecksFindDuplicatesAndTakenCodes)
{
    TSFRowItem* g1 = Fixed(QStringLiteral("G1"), 1);
    TSFRowItem* g1b = Fixed(QStringLiteral("G1"), 2);
    TSFRowItem* other = Fixed(QStringLiteral("H"), 3);
    Imp().InitDict();
    // Without a second argument the row's stored code is judged, and both holders of G1 are
    // reported. With one, the argument is judged as a new code for the row, which has a message of
    // its own.
    EXPECT_EQ(Imp().CheckBh(g1), QStringLiteral("费用代码重复"));
    EXPECT_EQ(Imp().CheckBh(g1b), QStringLiteral("费用代码重复"));
    // The blanks around the code are ignored, so it still collides with G1.
    EXPECT_EQ(Imp().CheckBh(other, QStringLiteral(" G1 ")), QStringLiteral("该费用代码已经存在"));
    EXPECT_EQ(Imp().CheckBh(other, QStringLiteral("H")), QString()); // its own code
    EXPECT_EQ(Imp().CheckBh(other, QString()), QString());
    EXPECT_EQ(Imp().CheckBh(other), QString());

    // Renaming moves the code in the index; a deleted item no longer counts.
    Imp().UpdateBh(g1b, QStringLiteral("G2"));
    // UpdateBh writes the field as well as the index, so no new InitDict is needed before the next
    // checks.
    EXPECT_EQ(Text(g1b, x.Bh), QStringLiteral("G2"));
    EXPECT_EQ(Imp().CheckBh(g1), QString());
    EXPECT_EQ(Imp().CheckBh(other, QStringLiteral("G2")), QStringLiteral("该费用代码已经存在"));
    Imp().DeleteRow(g1b);
    EXPECT_EQ(Imp().CheckBh(other, QStringLiteral("G2")), QString());
}

TEST_F(GcFybTest, BaseChecksGiveTheFirstProblem)
{
    // S sums its children; C1 below it; chains through methods 5, 6 and 4 lead back to E.
    TSFRowItem* e = Item(QStringLiteral("E"), 5, QStringLiteral("A"));
    Fixed(QStringLiteral("A"), 100);
    Item(QStringLiteral("X5"), 5, QStringLiteral("Y6*2"));
    Item(QStringLiteral("Y6"), 6, QStringLiteral("E"));
    Item(QStringLiteral("Z4"), 4, QStringLiteral("E+A"));
    // Method 2 makes S depend on its children without any expression, so a child whose base names
    // S closes a loop.
    TSFRowItem* s = Item(QStringLiteral("S"), 2);
    TSFRowItem* c1 = Item(QStringLiteral("C1"), 5, QStringLiteral("A"), s);
    Imp().InitDict();

    struct Case {
        TSFRowItem* row;
        const char* expr;
        const char* message;
    };
    // The message names the code written in the checked expression, not the link that closes the
    // loop: A+X5 reports X5, although it is Y6 further down that uses E. Unknown codes are
    // reported in the order they are read, and in the last case the only code is known, so the
    // broken syntax is what remains.
    const Case cases[] = {
        {e, "A*2", ""},
        {e, "a+A", "未找到费用行[a]"}, // codes are looked up exactly
        {e, "A+e", "自身引用, 无法取值"}, // but the own code in any letter case
        {e, "X1+A", "未找到费用行[X1]"},
        {e, "A+X5", "与费用行[X5]循环引用"}, // X5 -> Y6 -> E
        {e, "Y6", "与费用行[Y6]循环引用"},
        {e, "Z4", "与费用行[Z4]循环引用"}, // method 4 is followed too
        {c1, "S*0.1", "与费用行[S]循环引用"}, // the parent sums its children
        {c1, "A+", "计算基数表达式无法计算"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Imp().CheckJsJs(c.row, QString::fromUtf8(c.expr)), QString::fromUtf8(c.message)) << c.expr;

    // The child list check: a child that uses its parent's code.
    EXPECT_EQ(Imp().CheckBh(s), QString());
    // UpdateJsJs stores the base without refusing it. The loop then shows from both ends: the
    // parent's code check reports its children, and the child's base check names the parent.
    Imp().UpdateJsJs(c1, QStringLiteral("S+A"));
    EXPECT_EQ(Imp().CheckBh(s), QStringLiteral("与子行间循环引用"));
    EXPECT_EQ(Imp().CheckJsJs(c1), QStringLiteral("与费用行[S]循环引用"));
}

TEST_F(GcFybTest, ProgressiveBandsAndMinimumAmount)
{
    // The limits are in units of 10,000 and the rates in percent. The last entry repeats 500
    // because it has no upper limit: it takes every base from 5,000,000 up.
    TSFRowItem* flb
        = GcFyXmRateTable(b, QStringLiteral("设计费率"), true, {{100, 1.5}, {500, 1.1}, {500, 0.8}});
    Fixed(QStringLiteral("B"), 3000000);
    TSFRowItem* item = Item(QStringLiteral("D"), 4, QStringLiteral("B"));
    b.Set(item, {{x.Flb, QStringLiteral("设计费率")}});
    Imp().InitDict();

    TSFRowItem* band2 = flb->GetChildren(1);
    const auto& h = f.GcFyXmFlbh;
    // Each band carries what the bands below it add up to. For the second band that is 100 x 1.5%
    // = 1.5, charged on the first 100, both in units of 10,000.
    EXPECT_DOUBLE_EQ(band2->GetPropAsFloat(h.JcFy), 1.5);
    EXPECT_DOUBLE_EQ(band2->GetPropAsFloat(h.JcJe), 100);
    EXPECT_EQ(Text(flb->GetChildren(0), h.JsGs), QStringLiteral("?×1.5%"));
    // The question mark holds the place of the base; the item's own text below has B there.
    EXPECT_EQ(Text(band2, h.JsGs), QStringLiteral("1.5万+(?-100万)×1.1%"));

    EXPECT_TRUE(Imp().UpdateJe(item, false));
    // The base of 3,000,000 falls in the second band: 15,000 for the first million plus 2,000,000
    // x 1.1% = 22,000.
    EXPECT_DOUBLE_EQ(Je(item), 37000);
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.JsJsz), 3000000);
    EXPECT_EQ(Text(item, x.JeJsGs), QStringLiteral("1.5万+(B-100万)×1.1%"));
    EXPECT_EQ(Text(item, x.AutoDyBds), QStringLiteral("1.5万+(B-100万)×1.1%"));
    EXPECT_FALSE(Imp().UpdateJe(item, false)); // nothing changed

    // The bands for other bases, and a flat table with a minimum amount.
    struct Case {
        double base;
        int band; // -1: none
    };
    // A base equal to a limit belongs to the band above it: 999,999 is still in band 0, 1,000,000
    // is in band 1 and 5,000,000 in band 2.
    for (const Case& c : {Case {0, 0}, Case {999999, 0}, Case {1000000, 1}, Case {4999999, 1},
             Case {5000000, 2}, Case {9e9, 2}})
        EXPECT_EQ(Imp().FindBand(flb, c.base), c.band < 0 ? nullptr : flb->GetChildren(c.band)) << c.base;

    GcFyXmRateTable(b, QStringLiteral("平"), false, {{100, 2}}, 500);
    TSFRowItem* flat = Item(QStringLiteral("P"), 4, QStringLiteral("B/1000"));
    b.Set(flat, {{x.Flb, QStringLiteral("平")}});
    // This item was created after InitDict, so its base is registered here before the amount is
    // calculated.
    Imp().UpdateJsJs(flat, QStringLiteral("B/1000"));
    EXPECT_TRUE(Imp().UpdateJe(flat, false));
    EXPECT_DOUBLE_EQ(Je(flat), 500); // 3000 x 2% = 60, raised to the minimum
}

TEST_F(GcFybTest, QuantitiesRoundUpToTheMinimumStep)
{
    GcFyXmCalcTable(b, QStringLiteral("面积表"), QStringLiteral("面积"), QStringLiteral("m2"), 12, 3);
    Fixed(QStringLiteral("B"), 10);
    TSFRowItem* item = Item(QStringLiteral("Q"), 6, QStringLiteral("B"));
    // The item names a table with a unit type, which makes the step valid. A quantity of 12 with a
    // step of 5 needs three steps, hence 15.
    b.Set(item, {{x.Slb, QStringLiteral("面积表")}, {x.MinSl, 5.0}, {x.SrSl, 12.0}});
    EXPECT_TRUE(item->GetPropAsBoolean(x.MinSlValid));
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.Sl), 15);
    // An exact multiple is not pushed up a further step. The value also differs from the table's
    // 12, so the UpdateSl below has something to change.
    b.Set(item, {{x.SrSl, 10.0}});
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.Sl), 10);

    // UpdateSl takes the calculation table's quantity.
    EXPECT_TRUE(Imp().UpdateSl(item));
    // Only the entered quantity is replaced. Sl is derived from it and becomes 15 again, which is
    // what the amount uses.
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.SrSl), 12);
    Imp().InitDict();
    EXPECT_TRUE(Imp().UpdateJe(item, false));
    EXPECT_DOUBLE_EQ(Je(item), 150); // 15 x 10
    // The formula shows the rounded quantity, not the 12 that was taken over.
    EXPECT_EQ(Text(item, x.JeJsGs), QStringLiteral("B×15"));

    // Without a unit type the step does not apply.
    TSFRowItem* plain = Item(QStringLiteral("R"), 6, QStringLiteral("B"));
    b.Set(plain, {{x.MinSl, 5.0}, {x.SrSl, 12.0}});
    EXPECT_FALSE(plain->GetPropAsBoolean(x.MinSlValid));
    EXPECT_DOUBLE_EQ(plain->GetPropAsFloat(x.Sl), 12);
}

TEST_F(GcFybTest, AmountViewsFollowTheRoundingSetting)
{
    TSFRowItem* item = Fixed(QStringLiteral("A"), 1234.56);
    struct Case {
        int trunc;
        bool needTrunc;
        double forCalc;
        double forShow;
    };
    // Setting 0 rounds for display only, even with the item's flag on. Setting 1 rounds both
    // views, even with the flag off. Setting 2 leaves it to the flag, which then governs both
    // views alike.
    for (const Case& c : {Case {0, true, 1234.56, 1235}, Case {1, false, 1235, 1235},
             Case {2, true, 1235, 1235}, Case {2, false, 1234.56, 1234.56}}) {
        b.Set(table, {{f.GcFyb.TruncFyXm, c.trunc}});
        b.Set(item, {{x.NeedTruncJe, c.needTrunc}});
        EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.JeForCalc), c.forCalc) << c.trunc << c.needTrunc;
        EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.JeForShow), c.forShow) << c.trunc << c.needTrunc;
    }
    // Halves go away from zero.
    b.Set(table, {{f.GcFyb.TruncFyXm, 0}});
    // 2.5 tells the rounding modes apart: rounding halves to even would give 2.
    b.Set(item, {{x.Je, 2.5}});
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(x.JeForShow), 3);
}

TEST_F(GcFybTest, TextsOfSumsAndBases)
{
    // Seven children are too many to list in full: the text keeps the first two and the last, with
    // dots between them.
    TSFRowItem* s = Item(QStringLiteral("S"), 2);
    for (const char* bh : {"A", "B", "C", "D", "E", "F", "G"})
        Fixed(QString::fromLatin1(bh), 1, s);
    EXPECT_EQ(Text(s, x.JsJsText), QStringLiteral("A+B+...+G"));
    EXPECT_EQ(Text(s, x.AutoDyBds), QStringLiteral("A+B+...+G"));

    TSFRowItem* t = Item(QStringLiteral("T"), 2);
    // A code made of digits is put in brackets so that it cannot be read as a number in the sum.
    Fixed(QStringLiteral("1"), 1, t);
    // An amount of zero does not drop an item from the text as long as it has a code.
    Fixed(QStringLiteral("K"), 0, t);
    TSFRowItem* unnamed = GcFyXmItem(b, t, QString(), QString()); // no code, no amount: left out
    (void)unnamed;
    EXPECT_EQ(Text(t, x.JsJsText), QStringLiteral("[1]+K"));
    // With no children to list, the print text falls back to a general phrase.
    EXPECT_EQ(Text(Item(QStringLiteral("U"), 2), x.AutoDyBds), QStringLiteral("子项合计"));

    // Names replace codes in the print text; method 5 shows its rate.
    TSFRowItem* named = GcFyXmItem(b, table, QStringLiteral("JA"), QStringLiteral("建安费"));
    (void)named;
    // The base is a sum, so it is put in parentheses before the rate is applied; without them the
    // rate would seem to cover only the last term.
    TSFRowItem* rate = Item(QStringLiteral("V"), 5, QStringLiteral("JA+A"));
    b.Set(rate, {{x.SrSl, 2.5}});
    EXPECT_EQ(Text(rate, x.AutoDyBds), QStringLiteral("(建安费+A)×2.5%"));
    // JeJsGs keeps the codes, while the print text above puts the item's name in place of JA.
    EXPECT_EQ(Text(rate, x.JeJsGs), QStringLiteral("(JA+A)×2.5%"));
    EXPECT_EQ(Text(rate, x.DyBds), QStringLiteral("(建安费+A)×2.5%"));
    // With the lock on, the handwritten text replaces the generated one in DyBds.
    b.Set(rate, {{x.LockDyBds, true}, {x.SrDyBds, QStringLiteral("手写")}});
    EXPECT_EQ(Text(rate, x.DyBds), QStringLiteral("手写"));

    struct Case {
        int jsFs;
        const char* text;
    };
    // These methods take no expression, so their print text is a fixed phrase; method 0, the
    // hand-entered amount, has none.
    for (const Case& c : {Case {1, "工程施工费"}, Case {8, "工程甲供费"}, Case {10, "工程人工费"},
             Case {12, "工程总价措施费"}, Case {0, ""}}) {
        TSFRowItem* row = Item(QStringLiteral("M%1").arg(c.jsFs), c.jsFs);
        EXPECT_EQ(Text(row, x.AutoDyBds), QString::fromUtf8(c.text)) << c.jsFs;
    }
    TSFRowItem* m3 = Item(QStringLiteral("M3"), 3);
    b.Set(m3, {{x.Slb, QStringLiteral("面积表")}});
    EXPECT_EQ(Text(m3, x.JsJsText), QStringLiteral("Σ面积表"));
    // Method 7 names a charged item instead of a table; with nothing chosen, a question mark
    // stands in its place.
    EXPECT_EQ(Text(Item(QString(), 7), x.JsJsText), QStringLiteral("Σ?"));
}

TEST_F(GcFybTest, ChangesReachTheUsersTheParentsAndTheOverview)
{
    TSFRowItem* lb = b.GcGkLb(0, QStringLiteral("工程概况"));
    // The area is the divisor for the cost per unit checked at the end: 7,500,000 / 2,000 = 3,750.
    GcGkItem(b, lb, QStringLiteral("#JzMj"), QStringLiteral("2000"));
    TSFRowItem* gk = GcGkItem(b, lb, QStringLiteral("#GcJsFy"));
    TSFRowItem* zb = GcGkItem(b, lb, QStringLiteral("#GcJsFyZb"));

    TSFRowItem* a = Fixed(QStringLiteral("A"), 1000);
    TSFRowItem* s = Item(QStringLiteral("S"), 2);
    TSFRowItem* c = Item(QStringLiteral("C"), 5, QStringLiteral("A*2"), s);
    TSFRowItem* total = Item(QStringLiteral("T"), 5, QStringLiteral("S+A"));
    // The key ties this item to the overview entry of the same name, so its amount is written
    // there as text.
    b.Set(total, {{x.Key, QStringLiteral("#GcJsFy")}, {x.Mc, QStringLiteral("工程总造价")}});
    Imp().InitDict();
    // With true the change is carried on from C: A*2 gives 2000, the parent S sums to 2000, and T,
    // which uses S and A, becomes 3000.
    EXPECT_TRUE(Imp().UpdateJe(c, true));
    EXPECT_DOUBLE_EQ(Je(c), 2000);
    EXPECT_DOUBLE_EQ(Je(s), 2000);
    EXPECT_DOUBLE_EQ(Je(total), 3000);
    EXPECT_EQ(Text(gk, f.GcGkXm.SValue), QStringLiteral("3000"));

    // A changed amount is carried on by the recalculator.
    b.Set(a, {{x.Je, 2500000.0}});
    // The new amount was written straight into the row, so Recalc starts from A and brings its
    // dependents up to date: C and S become 5,000,000 and T 7,500,000.
    EXPECT_TRUE(Imp().Recalc(a));
    EXPECT_DOUBLE_EQ(Je(c), 5000000);
    EXPECT_DOUBLE_EQ(Je(total), 7500000);
    EXPECT_EQ(Text(gk, f.GcGkXm.SValue), QStringLiteral("7500000"));
    EXPECT_EQ(Text(zb, f.GcGkXm.SValue), QStringLiteral("3750"));
    // Only the next step is returned, not the whole chain. C leads to its parent S; A leads to C
    // and T, which name it in their bases, while S is reached later through C.
    EXPECT_EQ(Imp().FindNextNeedCalcRows(c), (QList<TSFRowItem*> {s}));
    EXPECT_EQ(Imp().FindNextNeedCalcRows(a), (QList<TSFRowItem*> {c, total}));
}

TEST_F(GcFybTest, ProjectDependentItemsFollowTheGroupTotal)
{
    // Method 1 reads its amount from this total of the group, not from other items in the fee
    // table.
    b.Group({{f.QtGc.TbZj, 800.0}});
    TSFRowItem* g = Item(QStringLiteral("G"), 1);
    TSFRowItem* user = Item(QStringLiteral("U"), 5, QStringLiteral("G/2"));
    Imp().InitDict();
    // Refreshes the project-dependent items and also their users: G takes 800 and U, with base
    // G/2, follows with 400.
    Imp().UpdateGcFy();
    EXPECT_DOUBLE_EQ(Je(g), 800);
    EXPECT_DOUBLE_EQ(Je(user), 400);
    // Leaving the project-dependent methods leaves the list.
    Imp().UpdateJsFs(g, TGcFyXmJsFs::gcfyxmjsfsNone);
    b.Group({{f.QtGc.TbZj, 900.0}});
    Imp().UpdateGcFy();
    EXPECT_DOUBLE_EQ(Je(g), 800);
    // Back on a project-dependent method, G is picked up again: it takes 900 and U becomes 450.
    Imp().UpdateJsFs(g, TGcFyXmJsFs::gcfyxmjsfsGcSgfy);
    Imp().UpdateGcFy();
    EXPECT_DOUBLE_EQ(Je(user), 450);
}

// Each pass raises the amounts by one, so the values never settle and only the visit limit can end
// the recalculation.
TEST_F(GcFybTest, ChangingCyclesStopAfterTheVisitLimit)
{
    // A = B + 1 and B = A + 1 through method 5 (registered without the checks).
    TSFRowItem* a = Item(QStringLiteral("A"), 5);
    TSFRowItem* bb = Item(QStringLiteral("B"), 5);
    Imp().InitDict();
    // The bases go in after InitDict through UpdateJsJs, so each item is known as a user of the
    // other when Recalc looks for the next rows.
    Imp().UpdateJsJs(a, QStringLiteral("B+1"));
    Imp().UpdateJsJs(bb, QStringLiteral("A+1"));
    QHash<TSFRowItem*, int> posts;
    TSFClass* cls = fd->Class(ClassId::GcFyXm);
    // Counts the amount writes of each item.
    TSFPostEvent previous = cls->BeforePost;
    TSFRowField* je = x.Je;
    cls->BeforePost = [&posts, previous, je](TSFRowItem* row, TSFPostStatus status) {
        if (previous)
            previous(row, status);
        // Posts that leave the amount as it was are not counted, so the numbers below stand for
        // real recalculations.
        if (row->GetPropChanged(je))
            ++posts[row];
    };
    EXPECT_TRUE(Imp().Recalc(bb));
    EXPECT_LE(posts.value(a), TGcFybDataImp::MaxVisits);
    EXPECT_LE(posts.value(bb), TGcFybDataImp::MaxVisits);
    // Without this lower bound, a recalculation that never entered the cycle would pass the two
    // limits above as well.
    EXPECT_GT(posts.value(a), 50); // it did go round

    posts.clear();
    EXPECT_TRUE(Imp().UpdateJe(a, true));
    // One more is allowed for A because UpdateJe writes its amount once before the change starts
    // to travel round the cycle.
    EXPECT_LE(posts.value(a), TGcFybDataImp::MaxVisits + 1);
    EXPECT_LE(posts.value(bb), TGcFybDataImp::MaxVisits);
    // Methods 4 and 6 in the cycle stop the same way.
    b.Set(a, {{x.JsFs, 4}});
    // Method 6 multiplies the base by the quantity. A quantity of 1 keeps B changing with A; with
    // 0 its amount would stay at 0 and the cycle would come to rest.
    b.Set(bb, {{x.JsFs, 6}, {x.SrSl, 1.0}});
    posts.clear();
    Imp().UpdateJe(a, true);
    EXPECT_LE(posts.value(bb), TGcFybDataImp::MaxVisits);
    cls->BeforePost = previous;
}

TEST_F(GcFybTest, BadBasesLeaveAmountsAlone)
{
    TSFRowItem* a = Fixed(QStringLiteral("A"), 10);
    TSFRowItem* item = Item(QStringLiteral("E"), 5, QStringLiteral("A"));
    Imp().InitDict();
    // A valid calculation first gives the item an amount of 10, so that an untouched amount can be
    // told from one that was never calculated.
    ASSERT_TRUE(Imp().UpdateJe(item, false));
    ASSERT_DOUBLE_EQ(Je(item), 10);

    // Balanced and using a known code, so the only thing wrong with it is the depth of 400 nested
    // parentheses.
    QString deep;
    for (int i = 0; i < 400; ++i)
        deep += u'(';
    deep += QStringLiteral("A");
    for (int i = 0; i < 400; ++i)
        deep += u')';
    // A long variant: each round opens four parentheses and closes none, which leaves 1,200 open
    // at the end.
    QString wide = QStringLiteral("A");
    for (int i = 0; i < 300; ++i)
        wide += QStringLiteral("+(A*(A-(A/(A");
    const QStringList bad {QStringLiteral("Nope*2"), QStringLiteral("A+"), deep, wide, QStringLiteral("A)")};
    for (const QString& expr : bad) {
        EXPECT_FALSE(Imp().CheckJsJs(item, expr).isEmpty()) << qPrintable(expr.left(40));
        // Setting the field directly bypasses the check, as a stored file with such a base would.
        // UpdateJe must then report no change and keep the 10.
        b.Set(item, {{x.JsJs, expr}});
        EXPECT_FALSE(Imp().UpdateJe(item, true)) << qPrintable(expr.left(40));
        EXPECT_DOUBLE_EQ(Je(item), 10) << qPrintable(expr.left(40));
    }
    // A self-reference is refused by the check; stored anyway, its recalculation still ends.
    EXPECT_EQ(Imp().CheckJsJs(item, QStringLiteral("e+1")), QStringLiteral("自身引用, 无法取值"));
    Imp().UpdateJsJs(item, QStringLiteral("E+1"));
    EXPECT_TRUE(Imp().UpdateJe(item, true));
    // Each pass adds one to the item's own amount: from 10, one step by the direct update and at
    // most MaxVisits further ones.
    EXPECT_LE(Je(item), 10 + 1 + TGcFybDataImp::MaxVisits);
    b.Set(a, {{x.Je, 20.0}});
    Imp().Recalc(a);
    EXPECT_LE(Je(item), 20 + 1 + 2 * TGcFybDataImp::MaxVisits);
}

TEST_F(GcFybTest, ReopenedProjectKeepsCodesBasesAndAmounts)
{
    QString path;
    {
        // The inner block ends the life of the builder and of the references into the project
        // before SaveAndClose takes the handler over.
        std::unique_ptr<TFileDataHandler> p = NewProject(QStringLiteral("rt.kys"));
        {
            TPricingProjectBuilder pb(*p);
            const auto& px = p->Fields().GcFyXm;
            TSFRowItem* t = GcFybTable(pb);
            const auto fixed = [&](const QString& bh, double je, TSFRowItem* parent) {
                return pb.Set(GcFyXmItem(pb, parent, bh, bh), {{px.Je, je}});
            };
            GcFyXmRateTable(pb, QStringLiteral("监理费率"), true, {{100, 2}, {500, 1.5}, {500, 1}});
            // Codes of digits and of Chinese characters are included on purpose: they must survive
            // saving and be found again in the index.
            fixed(QStringLiteral("1"), 700, t);
            fixed(QStringLiteral("土建"), 300, t);
            TSFRowItem* s = GcFyXmItem(pb, t, QStringLiteral("S"), QStringLiteral("S"), 2);
            fixed(QStringLiteral("A"), 2000000, s);
            fixed(QStringLiteral("B"), 1500000, s);
            TSFRowItem* j
                = GcFyXmItem(pb, t, QStringLiteral("J"), QStringLiteral("监理费"), 4, QStringLiteral("S"));
            pb.Set(j, {{px.Flb, QStringLiteral("监理费率")}});
            TSFRowItem* k
                = GcFyXmItem(pb, t, QStringLiteral("K"), QStringLiteral("K"), 5, QStringLiteral("J+S*0.01"));
            pb.Set(k, {{px.SrSl, 3.0}});
            auto& pimp = dynamic_cast<TGcFybDataImp&>(*p->GcZFybImp());
            pimp.InitDict();
            // One call from S is enough: J uses S, and K uses both J and S.
            pimp.UpdateJe(s, true);
            EXPECT_DOUBLE_EQ(s->GetPropAsFloat(px.Je), 3500000);
            // S is 3,500,000, so J lies in the second band: 100 x 2% gives 20,000 for the first
            // million, and 2,500,000 x 1.5% adds 37,500, together 57,500.
            EXPECT_DOUBLE_EQ(j->GetPropAsFloat(px.Je), 20000 + 1.5 * 2500000 / 100);
            // K is 3% of 57,500 + 35,000, which is 2,775.
            EXPECT_DOUBLE_EQ(k->GetPropAsFloat(px.Je), 3 * (j->GetPropAsFloat(px.Je) + 35000) / 100);
        }
        path = SaveAndClose(p);
    }
    std::unique_ptr<TFileDataHandler> re = Open(path);
    ASSERT_NE(re, nullptr);
    TSFRowItem* reopened = re->QtGc()->QueryAggObj(re->Fields().QtGc.GcZFyb);
    ASSERT_NE(reopened, nullptr);
    // The rows are loaded before the walk below goes through the children.
    reopened->LoadStubs(true);
    // InitDict is not called on the reopened project, so the code checks below also show that the
    // index is filled without it.
    auto& imp = dynamic_cast<TGcFybDataImp&>(*re->GcZFybImp());
    QHash<QString, TSFRowItem*> byCode;
    QHash<QString, std::pair<double, double>> before;
    // A std::function, because the lambda calls itself by name. It passes over rows of other
    // classes and notes the amounts and base values before anything is recalculated.
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            if (c->SFClassDef() != re->Class(ClassId::GcFyXm))
                continue;
            const QString bh = c->GetPropAsString(re->Fields().GcFyXm.Bh);
            byCode.insert(bh, c);
            before.insert(bh,
                {c->GetPropAsFloat(re->Fields().GcFyXm.Je), c->GetPropAsFloat(re->Fields().GcFyXm.JsJsz)});
            walk(c);
        }
    };
    walk(reopened);
    // The rows are keyed by code, so a lost item or two items with one code would both make the
    // number smaller than seven.
    ASSERT_EQ(byCode.size(), 7);
    // Digit and Chinese codes are indexed after reopening like any other.
    EXPECT_EQ(
        imp.CheckBh(byCode[QStringLiteral("S")], QStringLiteral("1")), QStringLiteral("该费用代码已经存在"));
    EXPECT_EQ(imp.CheckBh(byCode[QStringLiteral("S")], QStringLiteral("土建")),
        QStringLiteral("该费用代码已经存在"));
    EXPECT_EQ(imp.CheckJsJs(byCode[QStringLiteral("J")]), QString());
    EXPECT_EQ(imp.FindNextNeedCalcRows(byCode[QStringLiteral("J")]),
        (QList<TSFRowItem*> {byCode[QStringLiteral("K")]}));
    // A recalculation changes nothing.
    for (TSFRowItem* row : byCode)
        EXPECT_FALSE(imp.UpdateJe(row, true)) << qPrintable(row->GetPropAsString(re->Fields().GcFyXm.Bh));
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        EXPECT_DOUBLE_EQ(it.value()->GetPropAsFloat(re->Fields().GcFyXm.Je), before[it.key()].first);
        EXPECT_DOUBLE_EQ(it.value()->GetPropAsFloat(re->Fields().GcFyXm.JsJsz), before[it.key()].second);
    }
    // The band's formula is available after reopening too, with the code S in the place of the
    // base.
    EXPECT_EQ(byCode[QStringLiteral("J")]->GetPropAsString(re->Fields().GcFyXm.JeJsGs),
        QStringLiteral("2万+(S-100万)×1.5%"));
}

TEST_F(GcFybTest, LoadingAnotherProjectsTableReplacesItAndKeysTheTotal)
{
    std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("src.kys"));
    TPricingProjectBuilder ob(*other);
    GcFyXmRateTable(ob, QStringLiteral("费率"), false, {{100, 3}});
    TSFRowItem* src = GcFybTable(ob);
    ob.Set(src, {{other->Fields().GcFyb.TruncFyXm, 1}});
    GcFyXmItem(ob, src, QStringLiteral("A"), QStringLiteral("甲"));
    GcFyXmItem(ob, src, QStringLiteral("Z"), QStringLiteral("工程总造价"), 5, QStringLiteral("A"));

    // A row from before the load. It has to vanish from the table and from the index, which the
    // last check tests by offering its code again.
    Fixed(QStringLiteral("OLD"), 1);
    Imp().LoadDataFrom(src);
    ASSERT_EQ(table->Count(), 2);
    // The source row was given no key in this test. The loaded total gets one, and with it the
    // link to the overview amount.
    EXPECT_EQ(Text(table->GetChildren(1), x.Key), QStringLiteral("#GcJsFy"));
    EXPECT_EQ(table->GetPropAsInteger(f.GcFyb.TruncFyXm), 1);
    // The load also renews the index: Z is already taken without a call to InitDict.
    EXPECT_EQ(
        Imp().CheckBh(table->GetChildren(0), QStringLiteral("Z")), QStringLiteral("该费用代码已经存在"));
    EXPECT_EQ(Imp().CheckBh(table->GetChildren(0), QStringLiteral("OLD")), QString());
}

TEST_F(GcFybTest, CalculationTablesAndChargedItemsFeedTheirMethods)
{
    const auto& jf = f.GcFyXmJfXm;
    // The first row has quantity 2 at 50, which is 100; the row added below brings 3 x 10 = 30.
    // The table therefore totals 5 pieces and 130.
    TSFRowItem* jsb = GcFyXmCalcTable(b, QStringLiteral("设备表"), QString(), QStringLiteral("台"), 2, 50);
    TSFRowItem* row2 = b.Add(jsb, ClassId::GcFyXmJsbh, {{f.GcFyXmJsbh.SrSl, 3.0}, {f.GcFyXmJsbh.Dj, 10.0}});
    TSFRowItem* charged
        = b.AddTo(jsb, f.GcFyXmJsb.JfXm, ClassId::GcFyXmJfXm, {{jf.Mc, QStringLiteral("运费")}});
    // The blanks around the name do not prevent the match with the charged item, so this value
    // counts with 2 x 4.
    b.AddTo(jsb->GetChildren(0), f.GcFyXmJsbh.JfXmZ, ClassId::GcFyXmJfXmz,
        {{f.GcFyXmJfXmz.Mc, QStringLiteral(" 运费 ")}, {f.GcFyXmJfXmz.Dj, 4.0}});
    TSFRowItem* value2 = b.AddTo(row2, f.GcFyXmJsbh.JfXmZ, ClassId::GcFyXmJfXmz,
        {{f.GcFyXmJfXmz.Mc, QStringLiteral("运费")}, {f.GcFyXmJfXmz.Dj, 1.5}});
    // No charged item of the table has this name, so the value stays out of the sum; counted, it
    // would add 300.
    b.AddTo(row2, f.GcFyXmJsbh.JfXmZ, ClassId::GcFyXmJfXmz,
        {{f.GcFyXmJfXmz.Mc, QStringLiteral("装卸")}, {f.GcFyXmJfXmz.Dj, 100.0}});

    EXPECT_DOUBLE_EQ(row2->GetPropAsFloat(f.GcFyXmJsbh.Je), 30);
    EXPECT_DOUBLE_EQ(jsb->GetPropAsFloat(f.GcFyXmJsb.Sl), 5);
    EXPECT_DOUBLE_EQ(jsb->GetPropAsFloat(f.GcFyXmJsb.Je), 130);
    EXPECT_DOUBLE_EQ(value2->GetPropAsFloat(f.GcFyXmJfXmz.Je), 4.5);
    // The table name and the item name are joined, and it is this joined name by which an item of
    // method 7 refers to the charged item.
    EXPECT_EQ(Text(charged, jf.WzMc), QStringLiteral("设备表运费"));
    EXPECT_DOUBLE_EQ(charged->GetPropAsFloat(jf.Je), 2 * 4 + 3 * 1.5);

    TSFRowItem* m3 = Item(QStringLiteral("M3"), 3);
    b.Set(m3, {{x.Slb, QStringLiteral("设备表")}});
    TSFRowItem* m7 = Item(QStringLiteral("M7"), 7);
    b.Set(m7, {{x.JfXm, QStringLiteral("设备表运费")}});
    TSFRowItem* none = Item(QStringLiteral("M7b"), 7);
    // The name matches no charged item. The 9 is there to show that an old amount is cleared to 0
    // and reported as a change, unlike a base that cannot be evaluated, which leaves the amount
    // standing.
    b.Set(none, {{x.JfXm, QStringLiteral("无")}, {x.Je, 9.0}});
    // InitDict has not run in this test: methods 3 and 7 find their source by table or charged
    // item name, not by fee code.
    EXPECT_TRUE(Imp().UpdateJe(m3, false));
    EXPECT_DOUBLE_EQ(Je(m3), 130);
    EXPECT_TRUE(Imp().UpdateJe(m7, false));
    EXPECT_DOUBLE_EQ(Je(m7), 12.5);
    EXPECT_TRUE(Imp().UpdateJe(none, false));
    EXPECT_DOUBLE_EQ(Je(none), 0);
    // A hand-entered amount (method 0) is kept.
    TSFRowItem* hand = Fixed(QStringLiteral("H"), 77);
    EXPECT_FALSE(Imp().UpdateJe(hand, true));
    EXPECT_DOUBLE_EQ(Je(hand), 77);
}
