// Norm insertion: blank norms, copies of project norms, temporary norms.
#include "de_test_fixture.h"

#include <gtest/gtest.h>

namespace {

using DeInsert = DeTest;

// Position -1 means behind the last non-blank child, not the end of the list. With the first norm
// at index i and the blank row at i + 1, the new norm takes i + 1 and pushes the blank row to i +
// 2.
TEST_F(DeInsert, BlankNormAtMinusOneLandsAfterTheLastNonBlankChild)
{
    TSFRowItem* first = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* trailing = qd->Add(fd->Class(file_schema::ClassId::De)); // a blank row typed into
    // The test needs a row that still counts as blank; otherwise -1 would rightly land behind it.
    ASSERT_TRUE(trailing->RowState().Has(rsBlank));

    TSFRowItem* made = imp.InsertAt(qd, nullptr, false, -1, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Index(), first->Index() + 1);
    EXPECT_EQ(trailing->Index(), made->Index() + 1);

    // Without any non-blank child the norm is appended; a position is taken as it is.
    TSFRowItem* empty = b.Qd(fb, QStringLiteral("010101001002"), {.Sl = 1});
    EXPECT_EQ(imp.InsertAt(empty, nullptr, false, -1, false)->Index(), 0);
    EXPECT_EQ(imp.InsertAt(qd, nullptr, false, 0, false)->Index(), 0);
    // A source the object cannot insert gives nothing.
    EXPECT_EQ(imp.InsertAt(qd, fb, false, -1, false), nullptr);
    // The data-fill state must not outlast an insertion, including the refused one just above.
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

TEST_F(DeInsert, TemporaryNormTakesKindCodeAndTheBillsUnit)
{
    // The bill gets its unit before the norm is made, so there is a unit to take over.
    b.Set(qd, {{fs.Qd.Dw, QStringLiteral("m3")}});
    TSFRowItem* de = imp.InsertAt(qd, nullptr, false, -1, false);
    imp.FillAsTemp(de, QStringLiteral("LS-1"));
    EXPECT_EQ(Text(de, f.Lb), QStringLiteral("临时"));
    EXPECT_EQ(de->GetPropAsInteger(f.Kind), 7);
    EXPECT_EQ(Text(de, f.Bh), QStringLiteral("LS-1"));
    EXPECT_EQ(Text(de, f.Dw), QStringLiteral("m3"));

    // Below a division the unit stays empty.
    TSFRowItem* underFb = imp.InsertAt(fb, nullptr, false, -1, false);
    imp.FillAsTemp(underFb, QStringLiteral("LS-2"));
    EXPECT_EQ(Text(underFb, f.Dw), QString());
    EXPECT_EQ(underFb->GetPropAsInteger(f.Kind), 7);
}

// The source holds 2.5 of 100m3 with the text "2.5". A quantity text is read in real units and
// divided by the unit amount, so the copy needs 2.5 * 100 = 250 to come out at 2.5 again.
TEST_F(DeInsert, CopiedNormTurnsATypedNumberBackIntoRealUnitsAndSkipsRuleMadeChildren)
{
    TSFRowItem* source = Norm(qd, QStringLiteral("100m3"), {{f.Sl, 2.5}, {f.SlExpr, QStringLiteral("2.5")}});
    // The mark is what tells this child from the typed one below: marked children stay behind when
    // the norm is copied.
    TSFRowItem* made = b.De(source, QStringLiteral("1-9"), {.Kind = 1, .Marks = TDeMarks {dmControled}});
    TSFRowItem* typed = b.De(source, QStringLiteral("1-8"), {.Kind = 1});
    ASSERT_NE(made, nullptr);
    ASSERT_NE(typed, nullptr);

    TSFRowItem* target = b.Qd(fb, QStringLiteral("010101001003"), {.Sl = 1});
    TSFRowItem* copy = imp.InsertAt(target, source, false, -1, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy, f.Bh), QStringLiteral("1-1"));
    EXPECT_EQ(Text(copy, f.SlExpr), QStringLiteral("250"));
    EXPECT_DOUBLE_EQ(Num(copy, f.Sl), 2.5);
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_EQ(Text(copy->GetChildren(0), f.Bh), QStringLiteral("1-8"));

    // Without children only the norm itself comes over.
    TSFRowItem* bare = imp.InsertAt(target, source, true, 0, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Count(), 0);
    EXPECT_EQ(bare->Index(), 0);
    // The import flag must be down again once the copies are done.
    EXPECT_FALSE(fd->Importting);
}

// The text "250" already gives 250 / 100 = 2.5, the stored quantity. Multiplying it again would
// give 25000 and a quantity of 250.
TEST_F(DeInsert, AnExpressionAlreadyInRealUnitsIsKept)
{
    TSFRowItem* source = Norm(qd, QStringLiteral("100m3"), {{f.Sl, 2.5}, {f.SlExpr, QStringLiteral("250")}});
    TSFRowItem* copy = imp.InsertAt(qd, source, false, -1, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy, f.SlExpr), QStringLiteral("250"));
    EXPECT_DOUBLE_EQ(Num(copy, f.Sl), 2.5);
}

} // namespace
