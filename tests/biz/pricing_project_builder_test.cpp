// The project builder of the pricing tests: the rows it makes sit where the project tree has
// them, carry their values and are posted (not blank).
#include "file_data_helper_test_helpers.h"

namespace pricing_project_builder_test {

using FileBuilder = FileDataHelperTest;

// Builds one branch from the top down, each call taking a row returned earlier as its parent. The
// checks run only after all the rows are made, so a later insertion must not have moved or changed
// an earlier row.
TEST_F(FileBuilder, MakesTheProjectTreeWithPostedRows)
{
    Make();
    TSFRowItem* dx = b->DxGc(QStringLiteral("单项"), {.Kind = 2, .QdKind = 3});
    TSFRowItem* dw = b->DwGc(dx, QStringLiteral("单位"), {.Kind = 1, .QdKind = 20, .ZtbKind = 4, .JfMs = 2});
    // The unit itself is passed as the parent, yet the row must end up under b->FbFx(dw): the
    // builder redirects it.
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("101"));
    TSFRowItem* inner = b->Fb(fb, QStringLiteral("10101"), QStringLiteral("土方"));
    TSFRowItem* qd = b->Qd(
        inner, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3")});
    TSFRowItem* de
        = b->De(qd, QStringLiteral("01-1-1"), {.Kind = 7, .Marks = {dmZhDe, dmCalMmDe}, .JjGf = 3});
    TSFRowItem* fx = b->FxGlj(de, QStringLiteral("R001"),
        {.Kind = 6, .GljMarks = {gmZbCl}, .XyqKind = 4, .Mc = QStringLiteral("人工")});
    TSFRowItem* measure = b->Qd(b->DjCs(dw), QStringLiteral("011701001001"));

    EXPECT_EQ(dx->SFParent(), fd->QtGc());
    EXPECT_EQ(b->FbFx(dw)->SFParent(), dw);
    EXPECT_EQ(fb->SFParent(), b->FbFx(dw));
    EXPECT_EQ(measure->SFParent()->SFParent()->SFParent(), dw); // DjCs under Cs under the unit
    EXPECT_EQ(b->DjCs(dw), b->DjCs(dw)); // found again, not made twice
    EXPECT_EQ(dw->GetPropAsInteger(F().DwGc.JfMs), 2);
    EXPECT_EQ(dw->GetPropAsInteger(F().DwGc.QdKind), 20);
    EXPECT_EQ(inner->GetPropAsString(F().Fb.Mc), QStringLiteral("土方"));
    EXPECT_EQ(qd->GetPropAsString(F().Qd.Dw), QStringLiteral("m3"));
    // Marks are given as enum values but stored as one bit set. Values 7 and 11 become bits 7 and
    // 11, so the integer is 128 + 2048 = 2176.
    EXPECT_EQ(de->GetPropAsInteger(F().De.Mark), (1 << 7) | (1 << 11));
    EXPECT_EQ(fx->GetPropAsInteger(F().FxGlj.GljMark), 1); // looked up from the file's resource
    EXPECT_EQ(fx->GetPropAsString(F().FxGlj.Mc), QStringLiteral("人工"));
    EXPECT_EQ(fx->GetPropAsInteger(F().FxGlj.XyqKind), 4);
    EXPECT_EQ(b->FindGlj(QStringLiteral("R001"))->SFParent(), fd->GljRoot());
    for (TSFRowItem* row : {dx, dw, fb, inner, qd, de, fx, measure})
        EXPECT_FALSE(row->RowState().Has(rsBlank)) << row->SFClassDef()->DefName().toStdString();
    // Blank leaves its row unposted, so the flag the loop looks for is one that a builder row can
    // really carry.
    EXPECT_TRUE(b->Blank(qd, ClassId::De)->RowState().Has(rsBlank));
}

// These lists hang from their owner as aggregate objects, so they are read with QueryAggObj.
// Adding twice must fill one list with two rows.
TEST_F(FileBuilder, MakesListsOfAggregatesOnce)
{
    Make();
    TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("单项")), QStringLiteral("单位"));
    TSFRowItem* qd = b->Qd(dw, QStringLiteral("010101001001"));
    b->XmTz(qd, QStringLiteral("土壤类别"), QStringLiteral("三类土"));
    b->XmTz(qd, QStringLiteral("挖土深度"), QStringLiteral("2m"), false);
    b->GzNr(qd, QStringLiteral("排地表水"), QString());
    b->GclMx(qd, QStringLiteral("长"), QStringLiteral("3*4"), 12);
    b->GclMx(qd, QStringLiteral("宽"), QStringLiteral("2"), 2, false);
    TSFRowItem* fyh = b->Fyh(b->Fyb(qd), QStringLiteral("F1"), QStringLiteral("直接费"));
    // The parent here is a fee row, not the fee table, so the table keeps one direct child and fyh
    // gets one.
    b->Fyh(fyh, QStringLiteral("F11"));
    TSFRowItem* mb = b->FyMbb(dw, QStringLiteral("MB1"), QStringLiteral("模板"));
    // The inner call returns the row directly under mb and the outer call adds one below it, hence
    // the single child of GetChildren(0).
    b->FyXm(b->FyXm(mb, QStringLiteral("直接费"), QStringLiteral("E1")), QStringLiteral("人工费"));
    b->GcGkLb(2, QStringLiteral("招标说明"), QStringLiteral("说明文字"));
    b->ZbFile(QStringLiteral("招标.xml"));

    EXPECT_EQ(qd->QueryAggObj(F().Qd.XmTz)->Count(), 2);
    EXPECT_EQ(qd->QueryAggObj(F().Qd.GzNr)->Count(), 1);
    TSFRowItem* gclMx = qd->QueryAggObj(F().Qd.GclMx);
    ASSERT_NE(gclMx, nullptr);
    EXPECT_TRUE(gclMx->GetPropAsBoolean(F().GclMxHj.IsValid));
    EXPECT_EQ(gclMx->Count(), 2);
    EXPECT_EQ(qd->QueryAggObj(F().Qd.Fyb)->Count(), 1);
    EXPECT_EQ(fyh->Count(), 1);
    EXPECT_EQ(mb->GetChildren(0)->Count(), 1);
    EXPECT_EQ(fd->QtGc()->QueryAggObj(F().QtGc.GcGk)->Count(), 1);
    EXPECT_EQ(fd->QtGc()->QueryAggObj(F().QtGc.ZbFiles)->Count(), 1);
}

TEST_F(FileBuilder, ABareModuleHasTheRowsAboveTheProjectGroup)
{
    TdmlFileData bare;
    // The module must be opened first, because the constructor of the builder needs rows that
    // already exist.
    TPricingProjectBuilder::OpenBareModule(bare);
    TPricingProjectBuilder builder(bare);
    EXPECT_EQ(builder.QtGc()->SFClassDef(), bare.Class(ClassId::QtGc));
    EXPECT_EQ(builder.GljRoot()->SFClassDef(), bare.Class(ClassId::GljLb));
    EXPECT_EQ(builder.Glj(QStringLiteral("R1"))->SFParent(), builder.GljRoot());

    TdmlFileData empty;
    // With false there is a data root but not the rows the builder needs, so its constructor
    // throws instead of yielding a half-usable builder.
    TPricingProjectBuilder::OpenBareModule(empty, false);
    EXPECT_NE(empty.DataRoot(), nullptr);
    EXPECT_THROW(TPricingProjectBuilder {empty}, std::runtime_error);
}

} // namespace pricing_project_builder_test
