// Conversion coefficients of a norm: choosing them, units kept in step, quantity coefficients
// taken back and the conversion mark.
#include "de_test_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds coefficient trees by hand: groups sit in the norm's HsXs, options and details below their
// group. Groups and options share one class and both use Selected. In a group it is the one-based
// number of the chosen option, with 0 for none; in an option it is a flag. The Group helper hides
// any function of that name in the base fixture.
struct DeHs : DeTest {
    const file_schema::TXsTzFields& x = fs.XsTz;
    // A coefficient group with options of the given ids (the first option without details).
    TSFRowItem* Group(TSFRowItem* de, const QString& tzDw, QList<int> optionIds, int selected = 0)
    {
        TSFRowItem* group = b.AddTo(de, f.HsXs, file_schema::ClassId::XsTz, {{x.TzDw, tzDw}, {x.Selected, selected}});
        for (int id : optionIds)
            b.Add(group, file_schema::ClassId::XsTz, {{x.XsId, id}});
        return group;
    }
    // With tzLb 2, mbDx is the code of a resource to add; with 1 it is a mark such as "g" or "r".
    void Detail(TSFRowItem* group, const QString& mbDx, int tzLb = 1)
    {
        b.Add(group, file_schema::ClassId::XsTzMx, {{fs.XsTzMx.MbDx, mbDx}, {fs.XsTzMx.TzLb, tzLb}});
    }
};

TEST_F(DeHs, SelectingWithoutIdAndNameDoesNothing)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    // Id 0 with an empty name must not even create the coefficient list or set a mark.
    imp.SelectXsTz(de, 0, QString());
    EXPECT_EQ(de->QueryAggObj(f.HsXs), nullptr);
    EXPECT_TRUE(ReadDeMarks(de).IsEmpty());
}

TEST_F(DeHs, SelectingMarksTheFirstGroupHoldingTheOptionAndRenames)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* first = Group(de, QString(), {3, 7});
    TSFRowItem* second = Group(de, QString(), {7});
    imp.SelectXsTz(de, 7, QStringLiteral("挖沟槽 深度×1.1"));
    // The position of the option, not its id: 7 is the second of {3, 7}.
    EXPECT_EQ(first->GetPropAsInteger(x.Selected), 2);
    EXPECT_EQ(first->GetChildren(1)->GetPropAsInteger(x.Selected), 1);
    EXPECT_EQ(first->GetChildren(0)->GetPropAsInteger(x.Selected), 0);
    // The second group also holds option 7, but the search ends at the first match.
    EXPECT_EQ(second->GetPropAsInteger(x.Selected), 0);
    EXPECT_EQ(Text(de, f.Mc), QStringLiteral("挖沟槽 深度×1.1"));
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmZmXs));
}

TEST_F(DeHs, UnitFollowsTheCoefficientsOnlyWhenTheNormAllowsIt)
{
    struct Case {
        const char* bj;
        int selected;
        const char* defDw;
        const char* expected;
    } cases[] = {
        {"", 1, "", "m3"}, // without "x" the unit never changes
        {"x", 1, "", "t"}, // a selected group gives its unit
        {"x", 0, "", "m3"}, // not selected, the unit differs: nothing
    };
    for (const Case& c : cases) {
        TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Bj, QString::fromUtf8(c.bj)}});
        TSFRowItem* group = Group(de, QStringLiteral("t"), {1}, c.selected);
        b.Set(group, {{x.DefDw, QString::fromUtf8(c.defDw)}});
        // The result tells whether the unit was changed, so it is true only in the case that ends
        // with "t".
        EXPECT_EQ(imp.UpdateDwByXsTz(de), QString::fromUtf8(c.expected) != QStringLiteral("m3")) << c.bj << c.selected;
        EXPECT_EQ(Text(de, f.Dw), QString::fromUtf8(c.expected)) << c.bj << c.selected;
    }
    // A group standing for the current unit that is not selected goes back to its default unit.
    TSFRowItem* de = Norm(qd, QStringLiteral("t"), {{f.Bj, QStringLiteral("x")}});
    // The group's TzDw equals the norm's present unit, unlike in the third case above, so being
    // unselected now means going back to DefDw.
    TSFRowItem* group = Group(de, QStringLiteral("t"), {1}, 0);
    b.Set(group, {{x.DefDw, QStringLiteral("m3")}});
    EXPECT_TRUE(imp.UpdateDwByXsTz(de));
    EXPECT_EQ(Text(de, f.Dw), QStringLiteral("m3"));
}

TEST_F(DeHs, QuantityCoefficientsAreTakenBack)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* quantity = Group(de, QString(), {}, 1);
    Detail(quantity, QStringLiteral("g"));
    TSFRowItem* labour = Group(de, QString(), {}, 1);
    Detail(labour, QStringLiteral("r"));
    TSFRowItem* idle = Group(de, QString(), {}, 0);
    Detail(idle, QStringLiteral("g"));
    // Only the first group counts: it is selected and has a "g" detail. The labour group is
    // selected but targets "r", and the idle one has nothing to take back.
    EXPECT_EQ(imp.CancelGclXsHs(de), 1);
    EXPECT_EQ(quantity->GetPropAsInteger(x.Selected), 0);
    EXPECT_EQ(labour->GetPropAsInteger(x.Selected), 1);
}

TEST_F(DeHs, ConversionMarkPropagatesUpAndIsReevaluatedWhenCleared)
{
    TSFRowItem* composite = Norm(qd, QStringLiteral("m3"), {}, QStringLiteral("Z-1"));
    TSFRowItem* sub = b.De(composite, QStringLiteral("1-1"), {.Kind = 1});
    auto& deImp = static_cast<TDeDataImp&>(imp);
    bool differs = true;
    // The hook decides whether a norm differs. It captures the flag by reference, so changing the
    // flag later changes the answer without setting the hook again.
    deImp.OnHasDeHs = [&](TSFRowItem* row) { return row == sub && differs; };
    EXPECT_TRUE(imp.UpdateDeHsMark(sub));
    EXPECT_TRUE(ReadDeMarks(sub).Contains(dmDeHs));
    EXPECT_TRUE(ReadDeMarks(composite).Contains(dmDeHs));
    // Nothing changes on a second call, and the result says so.
    EXPECT_FALSE(imp.UpdateDeHsMark(sub));

    differs = false;
    EXPECT_TRUE(imp.UpdateDeHsMark(sub));
    EXPECT_FALSE(ReadDeMarks(sub).Contains(dmDeHs));
    // The hook is false for the composite as well, so its mark rested only on the child and goes
    // with it.
    EXPECT_FALSE(ReadDeMarks(composite).Contains(dmDeHs));
}

TEST_F(DeHs, ResourcesAddedByCoefficientsFollowTheSelection)
{
    // The resource is put into the project first, so that the detail's code has something to refer
    // to.
    b.Glj(QStringLiteral("C0000001"), QStringLiteral("添加材料"), 2);
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* group = Group(de, QString(), {}, 1);
    Detail(group, QStringLiteral("C0000001"), 2);
    Detail(group, QStringLiteral("r"), 1); // a mark target adds nothing

    // The result counts changed rows: one added here, none on the repeated call, one removed after
    // deselecting.
    EXPECT_EQ(imp.UpdateDeZmAddiFxGlj(de), 1);
    ASSERT_EQ(de->Count(), 1);
    // The mark tells rows added by a coefficient from the norm's other resources.
    EXPECT_TRUE(ReadFxGljMarks(de->GetChildren(0)).Contains(fgmZmXsBcGlj));
    EXPECT_EQ(imp.UpdateDeZmAddiFxGlj(de), 0); // present: nothing more

    // Deselecting the group leaves the added row without a reason to exist, and the next update
    // removes it.
    b.Set(group, {{x.Selected, 0}});
    EXPECT_EQ(imp.UpdateDeZmAddiFxGlj(de), 1);
    EXPECT_EQ(de->Count(), 0);

    // A resource whose code is longer and begins with the detail's 8 characters counts as present.
    TSFRowItem* other = Norm(qd, QStringLiteral("m3"));
    Detail(Group(other, QString(), {}, 1), QStringLiteral("C0000001"), 2);
    b.Glj(QStringLiteral("C00000019"), QStringLiteral("添加材料"), 2);
    TSFRowItem* longer = fd->FxGljImp()->Insert(other, QStringLiteral("C00000019"), nullptr, {}, -1);
    ASSERT_NE(longer, nullptr);
    ASSERT_EQ(Text(longer, fs.FxGlj.OrigBh), QStringLiteral("C00000019"));
    // "C00000019" has nine characters and starts with "C0000001", so the selected detail finds its
    // resource present and adds no second row.
    EXPECT_EQ(imp.UpdateDeZmAddiFxGlj(other), 0);
    EXPECT_EQ(other->Count(), 1);
}

} // namespace
