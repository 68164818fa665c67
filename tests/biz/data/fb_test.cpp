// The division object: insertion and inheritance, fee-template scopes, road-works chapters,
// quantity details and the calculated columns.
#include "fb_test_fixture.h"

#include <gtest/gtest.h>

namespace {

struct FbOpsTest : FbTest {
    std::unique_ptr<TFileDataHandler> fd = Project(QStringLiteral("fb.kys"));
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .ZtbKind = 3, .JfMs = 2});
    IFbDataImp& imp = *fd->FbImp();
};

TEST_F(FbOpsTest, ANestedDivisionInheritsTheTemplateKeyAndTenderSpecialty)
{
    TSFRowItem* outer = imp.InsertAt(b.FbFx(dw), nullptr, false, -1, false, false);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->SFParent(), b.FbFx(dw));
    b.Set(outer, {{fs.Fb.ZtbKind, 7}});
    b.Set(outer->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, QStringLiteral("M1")}});

    TSFRowItem* inner = imp.InsertAt(outer, nullptr, false, -1, false, false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->SFParent(), outer);
    EXPECT_EQ(MbKey(*fd, inner), QStringLiteral("M1"));
    EXPECT_EQ(inner->GetPropAsInteger(fs.Fb.ZtbKind), 7);

    // An empty division goes where the first blank child is.
    b.Blank(outer, file_schema::ClassId::Fb);
    b.Qd(outer, QStringLiteral("010101001001"));
    TSFRowItem* atBlank = imp.InsertAt(outer, nullptr, false, -1, false, false);
    EXPECT_EQ(atBlank->Index(), 1);
}

TEST_F(FbOpsTest, ADivisionUnderTheDivisionItemsTakesTheUnitsSpecialty)
{
    TSFRowItem* fb = imp.InsertAt(b.FbFx(dw), nullptr, false, -1, false, false);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->GetPropAsInteger(fs.Fb.ZtbKind), 3);
    b.Set(dw, {{fs.DwGc.ZtbKind, 5}});
    imp.SyncDataWithGc(dw, nullptr);
    EXPECT_EQ(fb->GetPropAsInteger(fs.Fb.ZtbKind), 5);
}

TEST_F(FbOpsTest, TemplateScopesListEachDivisionOnce)
{
    TSFRowItem* fb1 = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b.Fb(dw, QStringLiteral("2"));
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("T1"), QStringLiteral("土建"));
    const QString id1 = QString::number(fb1->Id());
    const QString id2 = QString::number(fb2->Id());

    imp.SetFyMb(fb1, mb);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1);
    EXPECT_EQ(MbKey(*fd, fb1), QStringLiteral("T1"));
    imp.SetFyMb(fb2, mb);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1 + u',' + id2);

    // Already listed: the key stays as it was.
    b.Set(fb2->GetAggObj(fs.Fb.Fyb), {{fs.Fyb.MbKey, QStringLiteral("OTHER")}});
    imp.SetFyMb(fb2, mb);
    EXPECT_EQ(MbKey(*fd, fb2), QStringLiteral("OTHER"));
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id1 + u',' + id2);

    imp.RemoveFromFyMb(fb1);
    EXPECT_EQ(Text(mb, fs.FyMbb.SyFw), id2);

    // The default template keeps its scope.
    TSFRowItem* def = b.FyMbb(dw, QStringLiteral("D"));
    b.Set(def, {{fs.FyMbb.SyFw, QStringLiteral("default")}});
    imp.SetFyMb(fb1, def);
    EXPECT_EQ(Text(def, fs.FyMbb.SyFw), QStringLiteral("default"));
    EXPECT_EQ(MbKey(*fd, fb1), QStringLiteral("D"));
}

TEST_F(FbOpsTest, ARoadWorksChapterIsFoundOrCreatedAboveTheBill)
{
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("203"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("203-1-a"));

    // No chapter code: the row itself.
    EXPECT_EQ(imp.GetGlZjRootFbRow(qd, QString()), qd);
    EXPECT_EQ(imp.GetGlZjRootFbRow(qd, QStringLiteral("a-1")), qd);

    TSFRowItem* chapter = imp.GetGlZjRootFbRow(qd, QStringLiteral("203-1-a"));
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(Text(chapter, fs.Fb.FbBh), QStringLiteral("200"));
    EXPECT_EQ(chapter->SFParent(), b.FbFx(dw));
    // Found from anywhere inside the chapter; only ancestors are searched.
    TSFRowItem* inner = b.Qd(b.Fb(chapter, QStringLiteral("201")), QStringLiteral("201-1"));
    EXPECT_EQ(imp.GetGlZjRootFbRow(inner, QStringLiteral("204-2")), chapter);
    EXPECT_EQ(b.FbFx(dw)->Count(), 2);
}

TEST_F(FbOpsTest, FillGclMxRowsWritesCountCoefficientAndTotal)
{
    struct Case {
        QString xs;
        QString code;
        double sl;
        double count, coefficient, total;
    };
    const Case cases[] = {
        {QStringLiteral("3"), QString(), 12, 4, 3, 12},
        {QStringLiteral("0"), QStringLiteral("N"), 12, 12, 1, 12}, // 0 counts as 1
        {QStringLiteral("2*2"), QStringLiteral("N"), 8, 2, 4, 8},
        {QStringLiteral("3"), QString(), 0, 0, 3, 0},
    };
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    const auto& g = fs.GclMx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xs.toStdString());
        TSFRowItem* hj = fb->GetAggObj(fs.Fb.GclMx);
        imp.FillGclMxRows(hj, QStringLiteral("系数"), c.code, c.xs, QStringLiteral("m3"), c.sl);
        ASSERT_EQ(hj->Count(), 3);
        const QString code = c.code.isEmpty() ? QStringLiteral("K") : c.code;
        TSFRowItem* l1 = hj->GetChildren(0);
        TSFRowItem* l2 = hj->GetChildren(1);
        TSFRowItem* l3 = hj->GetChildren(2);
        EXPECT_EQ(Text(l1, g.Mc), QStringLiteral("数量"));
        EXPECT_EQ(Text(l1, g.Code), QStringLiteral("sl"));
        EXPECT_EQ(Text(l1, g.NrSm), QStringLiteral("计量单位: m3"));
        EXPECT_DOUBLE_EQ(Num(l1, g.Jsz), c.count);
        EXPECT_EQ(Text(l2, g.Code), code);
        EXPECT_EQ(Text(l2, g.Bds), c.xs);
        EXPECT_DOUBLE_EQ(Num(l2, g.Jsz), c.coefficient);
        EXPECT_EQ(Text(l3, g.Mc), QStringLiteral("合计"));
        EXPECT_EQ(Text(l3, g.Bds), QStringLiteral("sl*") + code);
        EXPECT_DOUBLE_EQ(Num(l3, g.Jsz), c.total);
        EXPECT_TRUE(l3->GetPropAsBoolean(g.Lj));
        EXPECT_TRUE(hj->GetPropAsBoolean(fs.GclMxHj.IsValid));
    }
    EXPECT_EQ(Text(fb->GetAggObj(fs.Fb.GclMx)->GetChildren(0), g.Bds), QString());
}

TEST_F(FbOpsTest, CalculatedColumnsPerUnitAndTotals)
{
    const auto& f = fs.Fb;
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    b.Set(fb, {{f.Sl, 0.0}, {f.Rgf, 100.0}, {f.Clf, 50.0}, {f.Zcf, 20.0}, {f.Jxf, 10.0}, {f.Sbf, 5.0}, {f.Mmf, 1.0},
                  {f.GfFy, 7.0}, {f.SjFy, 9.0}});
    struct Case {
        TSFRowField* field;
        double atZero, atThree;
    };
    const Case cases[] = {
        {f.RgfDj, 100, 33.33},
        {f.ClfDj, 50, 16.67},
        {f.ZcfDj, 0, 6.67},
        {f.Zjf, 166, 166},
        {f.NoZc_Clf, 30, 30},
        {f.NoZc_ClfDj, 30, 10},
        {f.AllClf, 56, 56},
        {f.AllClfDj, 56, 18.67},
        {f.GfHj, 7, 7},
        {f.Gf, 7, 2.33},
        {f.SjHj, 9, 9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Num(fb, c.field), c.atZero) << c.field->Name().toStdString();
    b.Set(fb, {{f.Sl, 3.0}});
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Num(fb, c.field), c.atThree) << c.field->Name().toStdString();
    EXPECT_FALSE(fb->GetPropAsBoolean(f.PriceLocked));
    EXPECT_EQ(fb->GetPropAsString(f.ShowBh), QStringLiteral("1"));
    TSFRowItem* inner = b.Fb(fb, QStringLiteral("1.1"));
    b.Fb(fb, QStringLiteral("1.2"));
    EXPECT_EQ(fb->GetChildren(1)->GetPropAsInteger(f.Hh), 2);
    EXPECT_EQ(inner->GetPropAsInteger(f.Hh), 1);
}

TEST_F(FbOpsTest, TheDivisionItemsRootSumsItsDivisionsManagementFees)
{
    TSFRowItem* fb1 = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fb2 = b.Fb(dw, QStringLiteral("2"));
    b.Qd(fb1, QStringLiteral("010101001001"));
    b.Qd(fb2, QStringLiteral("010101001002"));
    // Without bill-level fees both divisions give 0; the root adds what they give.
    EXPECT_DOUBLE_EQ(b.FbFx(dw)->GetPropAsFloat(fs.FbFx.GlfLr),
        fb1->GetPropAsFloat(fs.Fb.GlfLrHj) + fb2->GetPropAsFloat(fs.Fb.GlfLrHj));
}

TEST_F(FbOpsTest, QuantityDetailColumnsFollowTheProjectsDetailNames)
{
    const QList<TSFRowField*> fields = imp.GetGclMxFields();
    ASSERT_EQ(fields.size(), 5);
    imp.UpdateGclMxFields();
    EXPECT_EQ(fields[0]->Caption(), QStringLiteral("数量"));
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("数量")), fields[0]);
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("无")), nullptr);
    EXPECT_TRUE(imp.IsDynGclMxField(fields[4]));
    EXPECT_FALSE(imp.IsDynGclMxField(fs.Fb.Sl));

    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    imp.FillGclMxRows(fb->GetAggObj(fs.Fb.GclMx), QStringLiteral("系数"), QString(), QStringLiteral("3"),
        QStringLiteral("m"), 12);
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(fields[0]), 4);
}

} // namespace
