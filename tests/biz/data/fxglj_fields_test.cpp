// The calculated fields of analysed resources as the dataset reads them: costs by kind and mark,
// contents and quantities with their rounding, prices of a secondary analysis, fee values, flags,
// display texts and the dynamic quantity-detail fields.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uFxGljDataImp.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"

using file_schema::ClassId;

namespace {

// The row classes' business objects for the life of a test (before its project is made).
struct TBizDataInstall {
    TBizDataInstall() { InstallBizDataImps(); }
    ~TBizDataInstall() { ReleaseBizDataImps(); }
    TBizDataInstall(const TBizDataInstall&) = delete;
    TBizDataInstall& operator=(const TBizDataInstall&) = delete;
};

struct FxGljFieldsTest : PricingProjectTest {
    TBizDataInstall install;
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("p.kys"), {.PrecControl = true});
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 8, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"), {.Dw = QStringLiteral("m3"), .Sl = 100});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"), {.Kind = 8});

    // An analysed resource of a resource priced `dj` (base price `jj`) with content `hl` and the
    // quantity factor `slYz`.
    TSFRowItem* Res(TSFRowItem* parent, const QString& bh, int kind, double dj, double hl = 1, double slYz = 1,
        const QString& bj = {}, double jj = 0)
    {
        TSFRowItem* row = b.FxGlj(parent, bh, {.Kind = kind, .Hl = hl});
        b.Set(b.FindGlj(bh), {{f.Glj.Dj, dj}, {f.Glj.Jj, jj}, {f.Glj.Bj, bj}, {f.Glj.Kind, kind}});
        return b.Set(row, {{f.FxGlj.SlYz, slYz}});
    }
    double Val(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsFloat(field); }
    QString Shown(TSFRowItem* row, TSFRowField* field) { return row->GetPropDrawText(field); }
    // A fee row with its code and name, which the fee-row rules read from the template item.
    TSFRowItem* FeeRow(TSFRowItem* fyb, const QString& bh, const QString& mc, double jsz)
    {
        if (feeTexts.isEmpty())
            for (TSFRowField* field : {f.Fyh.Bh, f.Fyh.Mc})
                field->OnCalcField = [this](TSFRowItem* row, TSFRowField* fld) {
                    const auto texts = feeTexts.value(row);
                    return TSVariant(fld == f.Fyh.Bh ? texts.first : texts.second);
                };
        TSFRowItem* row = b.Add(fyb, ClassId::Fyh, {{f.Fyh.Jsz, jsz}});
        feeTexts[row] = {bh, mc};
        return row;
    }
    QHash<const TSFRowItem*, std::pair<QString, QString>> feeTexts;
    // Gives every norm the unit amount `dwl`, as the norm rules compute it.
    void NormDwl(int dwl)
    {
        f.De.Dwl->OnCalcField = [dwl](TSFRowItem*, TSFRowField*) { return TSVariant(dwl); };
    }
};

} // namespace

TEST_F(FxGljFieldsTest, CostColumnsFollowTheKind)
{
    struct Case {
        const char* name;
        int kind;
        int sbKind;
        bool calMm;
        // Rgf, Clf, NoZc_Clf, Jxf, Zcf, Sbf, ScxSbf, Mmf, AllClf, Rgs, SortKind
        std::array<double, 11> expected;
        QString tag;
    };
    const Case cases[] = {
        {"labour", 1, 0, false, {50, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, QStringLiteral("人")},
        {"material", 2, 0, false, {0, 50, 50, 0, 0, 0, 0, 0, 50, 0, 2}, QStringLiteral("材")},
        {"machine", 3, 0, false, {0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 3}, QStringLiteral("机")},
        {"main material", 4, 0, false, {0, 50, 0, 0, 50, 0, 0, 0, 50, 0, 2}, QStringLiteral("主")},
        {"equipment", 5, 1, false, {0, 0, 0, 0, 0, 50, 0, 0, 50, 0, 2}, QStringLiteral("设")},
        {"production equipment", 5, 2, false, {0, 0, 0, 0, 0, 0, 50, 0, 50, 0, 2}, QStringLiteral("设")},
        {"nursery stock counted", 6, 0, true, {0, 0, 0, 0, 0, 0, 0, 50, 50, 0, 2}, QStringLiteral("苗")},
        {"nursery stock not counted", 6, 0, false, {0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 2}, QStringLiteral("苗")},
    };
    const auto& x = f.FxGlj;
    TSFRowField* const fields[] = {x.Rgf, x.Clf, x.NoZc_Clf, x.Jxf, x.Zcf, x.Sbf, x.ScxSbf, x.Mmf, x.AllClf, x.Rgs,
        x.SortKind};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bh = QStringLiteral("R%1").arg(++n);
        TSFRowItem* row = Res(de, bh, c.kind, 50, 2, 3, {}, 40);
        b.Set(b.FindGlj(bh), {{f.Glj.SbKind, c.sbKind}, {f.Glj.GljMark, int64_t(c.calMm ? 2 : 0)}});
        for (size_t i = 0; i < std::size(fields); ++i)
            EXPECT_DOUBLE_EQ(Val(row, fields[i]), c.expected[i]) << fields[i]->Name().toStdString();
        EXPECT_EQ(row->GetPropAsString(x.KindTag), c.tag);
        // Totals are per unit times the quantity: Sl = 2 x 3.
        EXPECT_DOUBLE_EQ(Val(row, x.ZjfHj), 300);
        EXPECT_DOUBLE_EQ(Val(row, x.RgfHj), c.kind == 1 ? 300 : 0);
        EXPECT_DOUBLE_EQ(Val(row, x.ClfHj), c.kind == 2 || c.kind == 4 ? 300 : 0);
        // Base-price columns read Jj.
        EXPECT_DOUBLE_EQ(Val(row, x.JjRgf), c.kind == 1 ? 40 : 0);
        EXPECT_DOUBLE_EQ(Val(row, x.JjClf), c.kind == 2 || c.kind == 4 ? 40 : 0);
        EXPECT_DOUBLE_EQ(Val(row, x.JjSbf), c.kind == 5 ? 40 : 0);
        EXPECT_DOUBLE_EQ(Val(row, x.Dwl), 1);
    }
}

TEST_F(FxGljFieldsTest, MarkColumnsTakePriceAndTotal)
{
    struct Case {
        const char* bj;
        int kind; // the kind the column needs; 0 for any
        TSFRowField* perUnit;
        TSFRowField* total;
    };
    const auto& x = f.FxGlj;
    const Case cases[] = {
        {"e", 2, x.GbzZlf, x.GbzZlfZj},
        {"j", 3, x.YtWyf, x.YtWyfZj},
        {"f", 3, x.SsWyf, x.SsWyfZj},
        {"$", 3, x.TfNjWyf, x.TfNjWyfZj},
        {"n", 3, x.JxJccf, x.JxJccfZj},
        {"零", 0, x.Gdf, x.GdfZj},
        {"一", 0, x.Fmf, x.FmfZj},
        {"二", 0, x.FJASbf, x.FJASbfZj},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bj);
        const QString bj = QString::fromUtf8(c.bj);
        for (int kind : {1, 2, 3, 5}) {
            TSFRowItem* row = Res(de, QStringLiteral("M%1").arg(++n), kind, 20, 1, 1, bj);
            b.Set(row, {{x.Zj, 35.5}});
            const bool applies = c.kind == 0 || c.kind == kind;
            EXPECT_DOUBLE_EQ(Val(row, c.perUnit), applies ? 20 : 0) << kind;
            EXPECT_DOUBLE_EQ(Val(row, c.total), applies ? 35.5 : 0) << kind;
        }
    }
    // Ready-mixed concrete and road-works auxiliary materials take the base price.
    TSFRowItem* k = Res(de, QStringLiteral("K1"), 2, 20, 1, 1, QStringLiteral("K"), 18);
    b.Set(k, {{x.JjZj, 36}});
    EXPECT_TRUE(k->GetPropAsBoolean(x.IsSptWgCl));
    EXPECT_DOUBLE_EQ(Val(k, x.SptWgClf), 18);
    EXPECT_DOUBLE_EQ(Val(k, x.SptWgClfZj), 36);
    EXPECT_DOUBLE_EQ(Val(k, x.JjCgClf), 0);
    TSFRowItem* l = Res(de, QStringLiteral("L1"), 2, 20, 1, 1, QStringLiteral("L"), 18);
    EXPECT_TRUE(l->GetPropAsBoolean(x.IsGlFc));
    EXPECT_DOUBLE_EQ(Val(l, x.GlFcf), 18);
    EXPECT_DOUBLE_EQ(Val(l, x.GlZcf), 2);
}

TEST_F(FxGljFieldsTest, ContentsAndQuantities)
{
    const auto& x = f.FxGlj;
    // A typed content is the adjusted content; the content in use is rounded as a resource
    // quantity under precision control.
    TSFRowItem* row = Res(de, QStringLiteral("C1"), 2, 10, 0.123456, 2);
    EXPECT_DOUBLE_EQ(Val(row, x.TzHl), 0.123456);
    EXPECT_DOUBLE_EQ(Val(row, x.NomHl), 0.1235);
    EXPECT_DOUBLE_EQ(Val(row, x.Sl), 0.246912);
    b.Set(row, {{x.Hl, 0.5}});
    EXPECT_DOUBLE_EQ(Val(row, x.TzHl), 0.5);

    // A typed quantity gives the content through the factor, and hides the content under a norm.
    b.Set(row, {{x.IsSrSl, true}, {x.SrSl, 10.0}, {x.SlYz, 4.0}});
    EXPECT_DOUBLE_EQ(Val(row, x.NomHl), 2.5);
    EXPECT_DOUBLE_EQ(Val(row, x.Sl), 10);
    EXPECT_EQ(Shown(row, x.Hl), QStringLiteral("-"));
    EXPECT_EQ(Shown(row, x.TzHl), QStringLiteral("-"));
    b.Set(row, {{x.SlYz, 0.0}});
    EXPECT_DOUBLE_EQ(Val(row, x.NomHl), 10);

    // A percentage row has no quantity of its own unless one was typed.
    TSFRowItem* pct = Res(de, QStringLiteral("P1"), 4, 10, 5, 1, QStringLiteral("{"));
    EXPECT_DOUBLE_EQ(Val(pct, x.Sl), 0);
    EXPECT_EQ(Shown(pct, x.Sl), QStringLiteral("-"));
    EXPECT_EQ(Shown(pct, x.SlExpr), QStringLiteral("-"));
    EXPECT_EQ(pct->GetPropAsString(x.SlExpr), QString());
    EXPECT_NE(Shown(pct, x.Hl), QStringLiteral("-"));
    b.Set(pct, {{x.IsSrSl, true}, {x.SrSl, 3.0}});
    EXPECT_DOUBLE_EQ(Val(pct, x.Sl), 3);
}

TEST_F(FxGljFieldsTest, QuantityExpressionUnderANorm)
{
    const auto& x = f.FxGlj;
    TSFRowItem* row = Res(de, QStringLiteral("E1"), 2, 10);
    b.Set(row, {{x.HlExpr, QStringLiteral(" 0.5 ")}});
    const std::pair<int, QString> cases[] = {
        {100, QStringLiteral("D/100*0.5")}, {1, QStringLiteral("D*0.5")}, {0, QStringLiteral("D*0.5")}};
    for (const auto& [dwl, expected] : cases) {
        NormDwl(dwl);
        EXPECT_EQ(row->GetPropAsString(x.SlExpr), expected) << dwl;
    }
    b.Set(row, {{x.HlExpr, QString()}});
    EXPECT_EQ(row->GetPropAsString(x.SlExpr), QStringLiteral("D*0"));
    // Outside a norm, and with a typed quantity, the expression is the content expression.
    b.Set(row, {{x.HlExpr, QStringLiteral("0.5")}, {x.IsSrSl, true}});
    EXPECT_EQ(row->GetPropAsString(x.SlExpr), QStringLiteral("0.5"));
    TSFRowItem* inBill = Res(qd, QStringLiteral("E2"), 2, 10);
    b.Set(inBill, {{x.HlExpr, QStringLiteral("2*3")}});
    EXPECT_EQ(inBill->GetPropAsString(x.SlExpr), QStringLiteral("2*3"));
}

TEST_F(FxGljFieldsTest, LossRateAndAmountPerBillUnit)
{
    const auto& x = f.FxGlj;
    const std::pair<double, double> cases[] = {{100.5, 0}, {102, 2}, {100, 0}, {98, 0}, {112.345, 12.35}};
    int n = 0;
    for (const auto& [sl, shl] : cases) {
        TSFRowItem* row = Res(qd, QStringLiteral("S%1").arg(++n), 2, 10);
        b.Set(row, {{x.IsSrSl, true}, {x.SrSl, sl}});
        EXPECT_DOUBLE_EQ(Val(row, x.Shl), shl) << sl;
        EXPECT_DOUBLE_EQ(Val(row, x.AsQdHl), sl / 100) << sl;
    }
    // A bill of quantity 0 gives no base.
    TSFRowItem* empty = b.Qd(fb, QStringLiteral("010101001002"));
    TSFRowItem* row = Res(empty, QStringLiteral("S9"), 2, 10);
    b.Set(row, {{x.IsSrSl, true}, {x.SrSl, 5.0}});
    EXPECT_DOUBLE_EQ(Val(row, x.Shl), 0);
    EXPECT_DOUBLE_EQ(Val(row, x.AsQdHl), 5);
}

TEST_F(FxGljFieldsTest, PricesOfASecondaryAnalysis)
{
    const auto& x = f.FxGlj;
    TSFRowItem* mix = Res(de, QStringLiteral("H1"), 2, 300, 1, 1, {}, 280);
    Res(mix, QStringLiteral("H1.a"), 2, 10, 2);
    b.Set(mix, {{x.BuiltUpDj, 123.45}, {x.BuiltUpJj, 111.0}});
    // Without an analysed resource the stored library price applies.
    EXPECT_FALSE(mix->GetPropAsBoolean(x.NeedJpFx));
    EXPECT_FALSE(mix->GetPropAsBoolean(x.IsFxed));
    EXPECT_DOUBLE_EQ(Val(mix, x.Dj), 300);
    EXPECT_DOUBLE_EQ(Val(mix, x.Jj), 280);

    // The resource rules answer NeedJpFx of the file's resources.
    f.Glj.NeedJpFx->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant(true); };
    EXPECT_TRUE(mix->GetPropAsBoolean(x.NeedJpFx));
    EXPECT_TRUE(mix->GetPropAsBoolean(x.IsFxed));
    EXPECT_DOUBLE_EQ(Val(mix, x.OrigDj), 123.45);
    EXPECT_DOUBLE_EQ(Val(mix, x.Dj), 123.45);
    EXPECT_DOUBLE_EQ(Val(mix, x.Jj), 111);
    // Its sub-resources are visible; a tender material is not analysed.
    EXPECT_TRUE(mix->GetChildren(0)->GetPropAsBoolean(x.Visible));
    b.Set(b.FindGlj(QStringLiteral("H1")), {{f.Glj.GljMark, int64_t(1)}});
    EXPECT_FALSE(mix->GetPropAsBoolean(x.NeedJpFx));
    EXPECT_FALSE(mix->GetPropAsBoolean(x.IsFxed));
    EXPECT_FALSE(mix->GetChildren(0)->GetPropAsBoolean(x.Visible));
    EXPECT_DOUBLE_EQ(Val(mix, x.Dj), 300);
}

TEST_F(FxGljFieldsTest, PriceRoundingAndPriceInUseFollowTheParent)
{
    const auto& x = f.FxGlj;
    b.Group({{f.QtGc.TruncGljDjDigit, 3}, {f.QtGc.ZhDjOnDe, true}});
    ASSERT_TRUE(fd->IsCalcMode1());
    TSFRowItem* underDe = Res(de, QStringLiteral("D1"), 2, 1.23456);
    TSFRowItem* underQd = Res(qd, QStringLiteral("D2"), 2, 1.23456);
    TSFRowItem* underFb = Res(fb, QStringLiteral("D3"), 2, 1.23456);
    EXPECT_DOUBLE_EQ(Val(underDe, x.Dj), 1.23456);
    EXPECT_DOUBLE_EQ(Val(underQd, x.Dj), 1.235);
    EXPECT_DOUBLE_EQ(Val(underFb, x.Dj), 1.235);
    // In bill mode with unit prices on norms a resource of a bill shows its composite price.
    for (TSFRowItem* row : {underDe, underQd, underFb})
        b.Set(row, {{x.ZhDj, 9.5}});
    EXPECT_DOUBLE_EQ(Val(underQd, x.NomDj), 9.5);
    EXPECT_DOUBLE_EQ(Val(underDe, x.NomDj), 1.23456);
    EXPECT_DOUBLE_EQ(Val(underFb, x.NomDj), 1.235);
    b.Group({{f.QtGc.ZhDjOnDe, false}});
    EXPECT_DOUBLE_EQ(Val(underQd, x.NomDj), 1.235);
}

TEST_F(FxGljFieldsTest, FeeValuesFromTheRowsFeeTable)
{
    const auto& x = f.FxGlj;
    b.Group({{f.QtGc.ZhDjOnDe, true}});
    TSFRowItem* row = Res(qd, QStringLiteral("F1"), 2, 10);
    b.Set(row, {{x.IsSrSl, true}, {x.SrSl, 4.0}, {x.ZhDj, 20.0}, {x.GlfLr, 1.5}});
    TSFRowItem* fyb = b.Fyb(row);
    FeeRow(fyb, QStringLiteral("gf"), QStringLiteral("规费"), 2.5);
    FeeRow(fyb, QStringLiteral("sj"), QStringLiteral("增值税"), 1.25);
    FeeRow(fyb, QStringLiteral("zk"), QStringLiteral("让利"), -3);
    EXPECT_DOUBLE_EQ(Val(row, x.Gf), 2.5);
    EXPECT_DOUBLE_EQ(Val(row, x.GfHj), 10);
    EXPECT_DOUBLE_EQ(Val(row, x.Sj), 1.25);
    EXPECT_DOUBLE_EQ(Val(row, x.SjHj), 5);
    EXPECT_DOUBLE_EQ(Val(row, x.YsZhDj), 17);
    EXPECT_DOUBLE_EQ(Val(row, x.DeGlfLr), 1.5);
    // Content 4 (typed quantity with factor 1) times the quantity factor.
    EXPECT_DOUBLE_EQ(Val(row, x.GlfLrHj), 1.5 * 4);
    // Without unit prices on norms the fee condition fails.
    b.Group({{f.QtGc.ZhDjOnDe, false}});
    EXPECT_DOUBLE_EQ(Val(row, x.Gf), 0);
    EXPECT_DOUBLE_EQ(Val(row, x.Sj), 0);
    EXPECT_DOUBLE_EQ(Val(row, x.DeGlfLr), 0);
}

TEST_F(FxGljFieldsTest, NormModeManagementFeeByName)
{
    const auto& x = f.FxGlj;
    b.Group({{f.QtGc.JjGf, int(jgk2kDe)}, {f.QtGc.WorkKind, int(fwkYs)}});
    ASSERT_FALSE(fd->IsQdMode());
    TSFRowItem* row = Res(fb, QStringLiteral("G1"), 2, 10);
    TSFRowItem* fyb = b.Fyb(row);
    FeeRow(fyb, QStringLiteral("a"), QStringLiteral("企业管理费"), 3);
    FeeRow(fyb, QStringLiteral("b"), QStringLiteral("利润"), 2);
    EXPECT_DOUBLE_EQ(Val(row, x.DeGlfLr), 5);
    FeeRow(fyb, QStringLiteral("c"), QStringLiteral("企业管理费和利润"), 4.5);
    EXPECT_DOUBLE_EQ(Val(row, x.DeGlfLr), 4.5);
    // A unit not charged by norm has none.
    b.Set(dw, {{f.DwGc.JfMs, 1}});
    EXPECT_DOUBLE_EQ(Val(row, x.DeGlfLr), 0);
}

TEST_F(FxGljFieldsTest, QuantityDetailFieldsByCaption)
{
    const auto& x = f.FxGlj;
    auto* imp = fd->FxGljImp().get();
    const QList<TSFRowField*> fields = imp->GetGclMxFields();
    ASSERT_EQ(fields.size(), 5);
    for (int i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i]->FieldName(), QStringLiteral("GclMx_%1").arg(i + 1));
        EXPECT_TRUE(imp->IsDynGclMxField(fields[i]));
    }
    EXPECT_FALSE(imp->IsDynGclMxField(x.Sl));
    // The file has the two standard detail names only.
    imp->UpdateGclMxFields();
    EXPECT_EQ(fields[0]->Caption(), QStringLiteral("数量"));
    EXPECT_EQ(fields[1]->Caption(), QStringLiteral("合计"));
    EXPECT_EQ(fields[2]->Caption(), QString());
    EXPECT_EQ(imp->GetGclMxField(QStringLiteral("合计")), fields[1]);
    EXPECT_EQ(imp->GetGclMxField(QStringLiteral("长")), nullptr);

    TSFRowItem* row = Res(de, QStringLiteral("Q1"), 2, 10);
    EXPECT_DOUBLE_EQ(Val(row, fields[0]), 0); // no details yet
    b.GclMx(row, QStringLiteral("数量"), QStringLiteral("5"), 5);
    b.GclMx(row, QStringLiteral("合计"), QStringLiteral("9"), 9);
    b.GclMx(row, QStringLiteral("长"), QStringLiteral("3"), 3);
    EXPECT_DOUBLE_EQ(Val(row, fields[0]), 5);
    EXPECT_DOUBLE_EQ(Val(row, fields[1]), 9);
    EXPECT_DOUBLE_EQ(Val(row, fields[2]), 0);
}

TEST_F(FxGljFieldsTest, FlagsOfOtherCostBases)
{
    const auto& x = f.FxGlj;
    TSFRowItem* labour = Res(de, QStringLiteral("B1"), 1, 10);
    TSFRowItem* material = Res(de, QStringLiteral("B2"), 2, 10);
    TSFRowItem* machine = Res(de, QStringLiteral("B3"), 3, 10);
    TSFRowItem* excluded = Res(de, QStringLiteral("B4"), 2, 10, 1, 1, QStringLiteral("0"));
    EXPECT_FALSE(labour->GetPropAsBoolean(x.IsQtClfBase));
    EXPECT_TRUE(material->GetPropAsBoolean(x.IsQtClfBase));
    EXPECT_FALSE(excluded->GetPropAsBoolean(x.IsQtClfBase));
    EXPECT_FALSE(machine->GetPropAsBoolean(x.IsQtClfBase));
    EXPECT_TRUE(machine->GetPropAsBoolean(x.IsQtJxfBase));
    EXPECT_FALSE(material->GetPropAsBoolean(x.IsQtJxfBase));
    // A norm marked "F" makes its labour a base of other material costs.
    b.Set(de, {{f.De.Bj, QStringLiteral("F")}});
    EXPECT_TRUE(labour->GetPropAsBoolean(x.IsQtClfBase));
    // Norms of kind 12 make labour and material bases of other machine costs.
    b.Set(de, {{f.De.Kind, 12}});
    EXPECT_TRUE(labour->GetPropAsBoolean(x.IsQtJxfBase));
    EXPECT_TRUE(material->GetPropAsBoolean(x.IsQtJxfBase));

    // Check boxes of ready-mixed and tender materials by kind.
    auto visible = [](TSFRowField* field, TSFRowItem* row) { return field->OnGetCheckBoxVisible(field, row); };
    EXPECT_TRUE(visible(x.IsSptWgCl, material));
    EXPECT_FALSE(visible(x.IsSptWgCl, labour));
    EXPECT_TRUE(visible(x.IsZbCl, material));
    EXPECT_FALSE(visible(x.IsZbCl, machine));
    TSFRowItem* mainMat = Res(de, QStringLiteral("B5"), 4, 10, 1, 1, QStringLiteral("{"));
    EXPECT_TRUE(visible(x.IsSptWgCl, mainMat));
    EXPECT_FALSE(visible(x.IsZbCl, mainMat));
}

TEST_F(FxGljFieldsTest, SummaryKeyIsBuiltUnderTheNearestBill)
{
    const auto& x = f.FxGlj;
    TSFRowItem* underDe = Res(de, QStringLiteral("K9"), 2, 10);
    TSFRowItem* other = b.Qd(fb, QStringLiteral("010101001003"));
    TSFRowItem* underOther = Res(other, QStringLiteral("K9"), 2, 10);
    const QString key = x.GljHz->OnBuildLookupKey(underDe, x.GljHz, QStringLiteral("K9"));
    EXPECT_TRUE(key.endsWith(QStringLiteral(".K9")));
    EXPECT_NE(key, x.GljHz->OnBuildLookupKey(underOther, x.GljHz, QStringLiteral("K9")));
}

TEST_F(FxGljFieldsTest, LibraryContentAndMinorRepairRate)
{
    const auto& x = f.FxGlj;
    TPricingLibraryBuilder lib(PathOf(QStringLiteral("de16.sys")), jgk16De);
    TSFRowItem* ml = lib.Ml(lib.Specialty(sdskDeRoot, 1), QStringLiteral("01"), QStringLiteral("土方"));
    TSFRowItem* sysDe = lib.De(ml, 1, QStringLiteral("1-1"), QStringLiteral("挖土方"), QStringLiteral("100m3"));
    TSFRowItem* labour = lib.Fx(sysDe, TLibFx(QStringLiteral("R1"), 0.61234, 1));
    lib.Fx(sysDe, TLibFx(QStringLiteral("M9"), 2.0, 2));
    TSFDataSet& sds = lib.Library().sdSys();
    sds.Edit(labour);
    labour->SetPropAsFloat(lib.Fields().DeFx.XxByl, 5.0);
    sds.Post();
    host->SetLibrary(jgk16De, lib.Finish());

    TSFRowItem* norm = b.De(qd, QStringLiteral("1-1"), {.Kind = 1, .JjGf = int(jgk16De)});
    TSFRowItem* row = Res(norm, QStringLiteral("R1"), 1, 100, 0.6);
    b.Set(b.FindGlj(QStringLiteral("R1")), {{f.Glj.OrigBh, QStringLiteral("R1")}});
    b.Set(row, {{x.SysHl, 0.6}});
    // The library content of the row's code, rounded as a resource quantity.
    EXPECT_DOUBLE_EQ(Val(row, x.NewSysHl), 0.6123);
    EXPECT_DOUBLE_EQ(Val(row, x.SysXxByl), 5);
    EXPECT_EQ(row->GetPropAsString(x.XxByl), QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(Val(row, x.IsXxBylCustomed), 0);
    // A changed content scales the rate.
    b.Set(row, {{x.Hl, 0.9}});
    EXPECT_EQ(row->GetPropAsString(x.XxByl), QStringLiteral("7.5"));
    EXPECT_DOUBLE_EQ(Val(row, x.IsXxBylCustomed), 1);
    // An undetermined material takes the content of the chosen material's row.
    b.Set(row, {{x.WqdClBh, QStringLiteral("M9")}});
    EXPECT_DOUBLE_EQ(Val(row, x.NewSysHl), 2);
    // A code the library norm does not hold keeps the stored library content.
    TSFRowItem* other = Res(norm, QStringLiteral("Z1"), 2, 10, 1);
    b.Set(other, {{x.SysHl, 1.25}});
    EXPECT_DOUBLE_EQ(Val(other, x.NewSysHl), 1.25);
    EXPECT_DOUBLE_EQ(Val(other, x.SysXxByl), 0);
    // Without a library norm there is nothing to compare with.
    TSFRowItem* plain = Res(de, QStringLiteral("R1"), 1, 100, 0.6);
    EXPECT_DOUBLE_EQ(Val(plain, x.NewSysHl), 0);
}
