// Bill insertion: empty bills beside and under rows, feature and content lines, the three insert
// paths (empty, copied from an open project, from the system library), the copy and rescaling of
// a bill's children, and the rescaling before a bill's quantity changes.
#include "qd_test_fixture.h"

#include <gtest/gtest.h>

namespace {

using ClassId = file_schema::ClassId;
using QdInsert = QdTest;

TEST_F(QdInsert, AddGoesBeforeTheBillAboveOrUnderADivisionInFrontOfTrailingRows)
{
    TSFRowItem* first = AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 1);
    TSFRowItem* second = AddPricedBill(b, fb, QStringLiteral("010101001002"), QStringLiteral("010101001"), 1);
    TSFRowItem* de = AddBillNorm(b, second, QStringLiteral("01-1-1"), QStringLiteral("m3"), 1, QStringLiteral("1"));

    // On a norm: before the norm's bill.
    TSFRowItem* beside = imp.Add(de, true);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(beside->Index(), 1);
    EXPECT_EQ(second->Index(), 2);
    ASSERT_EQ(beside->Count(), 1);
    EXPECT_EQ(beside->GetChildren(0)->ClassDef(), fd->Class(ClassId::De));
    EXPECT_EQ(imp.Add(first, false)->Index(), 0);

    // On a division: at the end, but in front of a trailing blank and a tender-controlled bill.
    TSFRowItem* controlled = AddPricedBill(b, fb, QStringLiteral("010101001003"), QStringLiteral("010101001"), 1);
    b.Set(controlled, {{f.Mark, int64_t(TQdMarks {qmControled}.ToBits())}});
    TSFRowItem* blank = b.Blank(fb, ClassId::Qd);
    TSFRowItem* under = imp.Add(fb, false);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->Count(), 0);
    EXPECT_EQ(under->Index() + 1, controlled->Index());
    EXPECT_EQ(blank->Index(), fb->Count() - 1);

    // No bill at or above the row, or no row: nothing.
    EXPECT_EQ(imp.Add(dw, false), nullptr);
    EXPECT_EQ(imp.Add(nullptr, false), nullptr);
}

TEST_F(QdInsert, FeatureAndContentLines)
{
    TSFRowItem* qd = AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 1);
    TSFRowItem* feature = imp.AddTzNr(qd, qtkXmTz, QStringLiteral("土壤类别"));
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->ClassDef(), fd->Class(ClassId::QdXmTz));
    EXPECT_EQ(Text(feature, fs.QdXmTz.Mc), QStringLiteral("土壤类别"));
    TSFRowItem* holder = qd->QueryAggObj(f.XmTz);
    ASSERT_EQ(feature->SFParent(), holder);
    // The aggregate row itself takes the line too; an empty name leaves the line unnamed.
    TSFRowItem* next = imp.AddTzNr(holder, qtkXmTz, {});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(holder->Count(), 2);
    EXPECT_EQ(Text(next, fs.QdXmTz.Mc), QString());

    TSFRowItem* content = imp.AddTzNr(qd, qtkGzNr, QStringLiteral("场地找平"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->ClassDef(), fd->Class(ClassId::QdGzNr));
    EXPECT_EQ(content->SFParent(), qd->QueryAggObj(f.GzNr));
    EXPECT_EQ(Text(content, fs.QdGzNr.NrMs), QStringLiteral("场地找平"));

    // Other parents give nothing; an unknown type is reported in the system's words.
    TSFRowItem* de = AddBillNorm(b, qd, QStringLiteral("01-1-1"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    EXPECT_EQ(imp.AddTzNr(de, qtkXmTz, {}), nullptr);
    EXPECT_EQ(imp.AddTzNr(nullptr, qtkGzNr, {}), nullptr);
    EXPECT_TRUE(diagnostics.texts().isEmpty());
    EXPECT_EQ(imp.AddTzNr(qd, TQdTzNrKind(5), {}), nullptr);
    EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("清单特征内容类型5 未知，无法新建")});
}

TEST_F(QdInsert, EmptyBillFillsTheFirstBlankSlotOrAppends)
{
    AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 1);
    TSFRowItem* made = imp.InsertAt(fb, nullptr, false, -1, false, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Index(), 1);

    // The new bill is blank itself: the next one goes in front of it.
    EXPECT_TRUE(made->RowState().Has(rsBlank));
    AddPricedBill(b, fb, QStringLiteral("010101001002"), QStringLiteral("010101001"), 1);
    TSFRowItem* filled = imp.InsertAt(fb, nullptr, false, -1, false, false);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->Index(), 1);
    EXPECT_EQ(made->Index(), 2);
    // An explicit position is taken; one past the end appends.
    TSFRowItem* first = imp.InsertAt(fb, nullptr, false, 0, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Index(), 0);
    TSFRowItem* appended = imp.InsertAt(fb, nullptr, false, 99, false, false);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->Index(), fb->Count() - 1);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
    EXPECT_EQ(imp.InsertAt(nullptr, nullptr, false, -1, false, false), nullptr);
}

TEST_F(QdInsert, WhatCanBecomeABill)
{
    TSFRowItem* qd = AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 1);
    TSFRowItem* de = AddBillNorm(b, qd, QStringLiteral("01-1-1"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    TSFRowItem* otherFb = ob.Fb(ob.DwGc(ob.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101"));
    TSFRowItem* otherQd = AddPricedBill(ob, otherFb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 1);
    TSFRowItem* libQd = qd13->FindRow(QStringLiteral("010101001"));
    ASSERT_NE(libQd, nullptr);

    EXPECT_FALSE(imp.CanInsertAt(nullptr, nullptr));
    EXPECT_TRUE(imp.CanInsertAt(fb, nullptr));
    EXPECT_TRUE(imp.CanInsertAt(fb, qd));
    EXPECT_TRUE(imp.CanInsertAt(fb, otherQd));
    EXPECT_TRUE(imp.CanInsertAt(fb, libQd));
    EXPECT_FALSE(imp.CanInsertAt(fb, de));
    EXPECT_FALSE(imp.CanInsertAt(fb, otherFb));
    EXPECT_FALSE(imp.CanInsertAt(fb, libQd->SFParent()));
    // A source that cannot become a bill inserts nothing.
    const int count = fb->Count();
    EXPECT_EQ(imp.InsertAt(fb, de, false, -1, false, false), nullptr);
    EXPECT_EQ(fb->Count(), count);
}

TEST_F(QdInsert, CopyFromAnotherProjectClearsGuidsAndDrawsTheNextCode)
{
    TSFRowItem* otherFb = ob.Fb(ob.DwGc(ob.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101"));
    TSFRowItem* source = AddPricedBill(ob, otherFb, QStringLiteral("010101001007"), QStringLiteral("010101001"), 10);
    ob.Set(source, {{other->Fields().Qd.Guid, QStringLiteral("{G-1}")}, {other->Fields().Qd.Mc, QStringLiteral("平整场地")}});
    ob.Set(ob.XmTz(source, QStringLiteral("土壤类别"), QStringLiteral("一类")), {{other->Fields().QdXmTz.Guid, QStringLiteral("{T}")}});
    ob.Set(ob.GzNr(source, QStringLiteral("场地找平"), {}), {{other->Fields().QdGzNr.Guid, QStringLiteral("{N}")}});
    AddBillNorm(ob, source, QStringLiteral("01-1-1"), QStringLiteral("m3"), 10, QStringLiteral("10"));
    ob.De(source, QStringLiteral("01-1-9"), {.Kind = 1, .Marks = TDeMarks {dmControled}});

    TSFRowItem* copy = imp.InsertAt(fb, source, false, -1, false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->SFOwner(), &fd->sdFile());
    EXPECT_EQ(Text(copy, f.Mc), QStringLiteral("平整场地"));
    EXPECT_EQ(Text(copy, f.Guid), QString());
    EXPECT_EQ(Text(copy, f.Bh), QStringLiteral("010101001001"));
    EXPECT_EQ(Text(copy, f.OrigBh), QStringLiteral("010101001"));
    EXPECT_EQ(Text(copy->QueryAggObj(f.XmTz)->GetChildren(0), fs.QdXmTz.Guid), QString());
    EXPECT_EQ(Text(copy->QueryAggObj(f.XmTz)->GetChildren(0), fs.QdXmTz.Nr), QStringLiteral("一类"));
    EXPECT_EQ(Text(copy->QueryAggObj(f.GzNr)->GetChildren(0), fs.QdGzNr.Guid), QString());
    // The norms come along, the tender-controlled one stays behind; the source is untouched.
    EXPECT_EQ(Codes(copy), QStringList {QStringLiteral("01-1-1")});
    EXPECT_EQ(Text(source, other->Fields().Qd.Guid), QStringLiteral("{G-1}"));
    EXPECT_EQ(source->Count(), 2);

    // The next copy draws the next number; a reserved code is kept; no children on request.
    EXPECT_EQ(Text(imp.InsertAt(fb, source, false, -1, false, false), f.Bh), QStringLiteral("010101001002"));
    TSFRowItem* kept = imp.InsertAt(fb, source, false, 0, true, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Index(), 0);
    EXPECT_EQ(Text(kept, f.Bh), QStringLiteral("010101001007"));
    EXPECT_EQ(kept->Count(), 0);
    // A position past the end gives nothing.
    EXPECT_EQ(imp.InsertAt(fb, source, false, fb->Count() + 1, false, false), nullptr);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

TEST_F(QdInsert, CopyWithinTheProjectOfASupplementaryBillDrawsATemporaryCode)
{
    TSFRowItem* source = AddPricedBill(b, fb, QStringLiteral("01B001"), QStringLiteral("01B"), 2);
    TSFRowItem* copy = imp.InsertAt(fb, source, false, -1, false, false);
    ASSERT_NE(copy, nullptr);
    // The temporary code of the unit's specialty: its prefix and the first number under it.
    const QString prefix = Text(copy, f.OrigBh);
    EXPECT_TRUE(prefix.endsWith(u'B')) << prefix.toStdString();
    EXPECT_EQ(Text(copy, f.Bh), prefix + QStringLiteral("001"));
    // A bill without a prefix keeps its code.
    TSFRowItem* plain = AddPricedBill(b, fb, QStringLiteral("X-1"), {}, 2);
    EXPECT_EQ(Text(imp.InsertAt(fb, plain, false, -1, false, false), f.Bh), QStringLiteral("X-1"));
}

TEST_F(QdInsert, LibraryBillTakesTheNextCodeAndTheFirstUnit)
{
    TSFRowItem* libQd = qd13->FindRow(QStringLiteral("010101001"));
    TSFRowItem* qd = imp.InsertAt(fb, libQd, false, -1, false, false);
    ASSERT_NE(qd, nullptr);
    EXPECT_EQ(Text(qd, f.Mc), QStringLiteral("平整场地"));
    EXPECT_EQ(Text(qd, f.Bh), QStringLiteral("010101001001"));
    EXPECT_EQ(Text(qd, f.OrigBh), QStringLiteral("010101001"));
    EXPECT_EQ(Text(qd, f.Dw), QStringLiteral("m2"));
    EXPECT_EQ(Text(qd, f.SysKey), QStringLiteral("010101001"));
    ASSERT_NE(qd->QueryAggObj(f.XmTz), nullptr);
    EXPECT_EQ(qd->QueryAggObj(f.XmTz)->Count(), 1);
    EXPECT_EQ(Text(imp.InsertAt(fb, libQd, false, -1, false, false), f.Bh), QStringLiteral("010101001002"));
}

TEST_F(QdInsert, LibraryBillUnderAnotherKeyKeepsOnlyTheUnitOfTheSecondDraw)
{
    // A library row whose key differs from its code: the unit recorded under the key is taken,
    // and the number drawn for it goes straight back to the store.
    TSFRowItem* libQd = qd13->FindRow(QStringLiteral("010101001"));
    ASSERT_NE(libQd, nullptr);
    IQdSeq& seq = *fd->QdSeq();
    seq.SetQdBhDw(QStringLiteral("Q-KEY-000"), QStringLiteral("m3"));
    qd13->sdData().Edit(libQd);
    libQd->SetPropAsString(libQd->GetFieldByName(QStringLiteral("Key")), QStringLiteral("Q-KEY-000"));
    qd13->sdData().Post();

    TSFRowItem* qd = imp.InsertAt(fb, libQd, false, -1, false, false);
    ASSERT_NE(qd, nullptr);
    EXPECT_EQ(Text(qd, f.Bh), QStringLiteral("010101001001"));
    EXPECT_EQ(Text(qd, f.Dw), QStringLiteral("m3"));
    QString dw;
    QString prefix = QStringLiteral("Q-KEY-000");
    EXPECT_EQ(seq.GetNextSeq(prefix, dw), 1);
}

TEST_F(QdInsert, CopiedChildrenAreRescaledToTheDestinationQuantity)
{
    TSFRowItem* source = AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 10);
    TSFRowItem* de = AddBillNorm(b, source, QStringLiteral("01-1-1"), QStringLiteral("m3"), 3, QStringLiteral("3"));
    TSFRowItem* entered = AddEnteredNorm(b, de, QStringLiteral("01-1-2"), 4);
    b.De(source, QStringLiteral("01-1-9"), {.Kind = 1, .Marks = TDeMarks {dmControled}});
    TSFRowItem* dest = AddPricedBill(b, fb, QStringLiteral("010101001002"), QStringLiteral("010101001"), 25);
    AddBillNorm(b, dest, QStringLiteral("OLD"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    Factors(source);
    ASSERT_GT(Num(de, fs.De.Gcl), 0);

    imp.CopyChildren(source, dest, true);
    EXPECT_EQ(Codes(dest), QStringList {QStringLiteral("01-1-1")});
    TSFRowItem* copied = dest->GetChildren(0);
    EXPECT_EQ(Text(copied, fs.De.SlExpr), platform::FloatToText(FloatRound(6, Num(de, fs.De.Gcl) * 2.5)));
    ASSERT_EQ(copied->Count(), 1);
    EXPECT_DOUBLE_EQ(Num(copied->GetChildren(0), fs.De.SrSl), 10);
    EXPECT_EQ(Text(copied->GetChildren(0), fs.De.SlExpr), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(Num(entered, fs.De.SrSl), 4);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
    EXPECT_FALSE(fd->BizStates().Contains(bsDataIsCopy));

    // Without clearing, the copies are appended; equal quantities copy the expressions as they are.
    TSFRowItem* same = AddPricedBill(b, fb, QStringLiteral("010101001003"), QStringLiteral("010101001"), 10);
    AddBillNorm(b, same, QStringLiteral("KEEP"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    imp.CopyChildren(source, same, false);
    EXPECT_EQ(Codes(same), (QStringList {QStringLiteral("KEEP"), QStringLiteral("01-1-1")}));
    EXPECT_EQ(Text(same->GetChildren(1), fs.De.SlExpr), QStringLiteral("3"));
}

TEST_F(QdInsert, AdjustChildrenBeforeAQuantityChange)
{
    TSFRowItem* qd = AddPricedBill(b, fb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 4);
    TSFRowItem* byQ = AddBillNorm(b, qd, QStringLiteral("01-1-1"), QStringLiteral("m3"), 4, QStringLiteral("q"));
    TSFRowItem* typed = AddBillNorm(b, qd, QStringLiteral("01-1-2"), QStringLiteral("m3"), 2, QStringLiteral("2"));
    TSFRowItem* full = AddBillNorm(b, qd, QStringLiteral("01-1-3"), QStringLiteral("m3"), 4, QStringLiteral("4"));
    TSFRowItem* entered = AddEnteredNorm(b, typed, QStringLiteral("01-1-4"), 3);
    Factors(qd);
    ASSERT_DOUBLE_EQ(Num(typed, fs.De.Gcl), 2);

    // Doubling (the bill still holds 4): "q" is left alone, the others scale, one reaching the
    // new quantity becomes "Q", an entered quantity below follows the factor.
    imp.AdjustChildrenGcl(qd, 8);
    EXPECT_EQ(Text(byQ, fs.De.SlExpr), QStringLiteral("q"));
    EXPECT_EQ(Text(typed, fs.De.SlExpr), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(Num(typed, fs.De.Sl), 4);
    EXPECT_EQ(Text(full, fs.De.SlExpr), QStringLiteral("Q"));
    EXPECT_DOUBLE_EQ(Num(entered, fs.De.SrSl), 6);
    EXPECT_EQ(Text(entered, fs.De.SlExpr), QStringLiteral("6"));

    // The same quantity changes nothing.
    imp.AdjustChildrenGcl(qd, 4);
    EXPECT_EQ(Text(typed, fs.De.SlExpr), QStringLiteral("4"));
    // A new quantity of 0 counts as 1: 4 × 1/4 reaches it.
    imp.AdjustChildrenGcl(qd, 0);
    EXPECT_EQ(Text(typed, fs.De.SlExpr), QStringLiteral("Q"));
    EXPECT_DOUBLE_EQ(Num(entered, fs.De.SrSl), 1.5);
    imp.AdjustChildrenGcl(nullptr, 3);
}

} // namespace
