// The calculated columns of a norm: unit amount and quantities, the quantity expression shown,
// prices by charging mode, fee and tax totals, the discount of composite prices, values from the
// library norm, and the five quantity-detail columns.
#include "de_test_fixture.h"

#include "uFileDataHelper_Fees.h"
#include "uPricingLibraryBuilder.h"

using TDeFieldsTest = DeTest;

// Each case puts a new norm under the same bill with Sl 2.5 and SlYz 2.0, so Gcl is 5.0 whatever
// the unit. RealSl and RealGcl multiply by the amount leading the unit text: "100m3" gives 250 and
// 500. A missing, zero or overflowing amount reads as 1, which leaves the real quantities equal to
// the plain ones.
TEST_F(TDeFieldsTest, UnitAmountAndRealQuantities)
{
    struct Case {
        const char* dw;
        int dwl;
    };
    const Case cases[] = {
        {"100m3", 100}, {"m3", 1}, {"", 1}, {"10m2", 10}, {"0m", 1},
        // An amount no integer holds reads as no amount.
        {"99999999999m3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dw);
        TSFRowItem* de = Norm(qd, QString::fromUtf8(c.dw), {{f.Sl, 2.5}, {f.SlYz, 2.0}});
        EXPECT_EQ(de->GetPropAsInteger(f.Dwl), c.dwl);
        EXPECT_DOUBLE_EQ(Num(de, f.RealSl), 2.5 * c.dwl);
        EXPECT_DOUBLE_EQ(Num(de, f.Gcl), 5.0);
        EXPECT_DOUBLE_EQ(Num(de, f.RealGcl), 5.0 * c.dwl);
    }
}

TEST_F(TDeFieldsTest, QuantityExpressionOfAChildNormIsWrittenOverItsParent)
{
    TSFRowItem* parent = Norm(qd, QStringLiteral("100m3"), {{f.Sl, 1.0}});
    // The blanks around 2.5 belong to the case: they are gone from the shown expression. The
    // divisor 100 is the unit amount of the parent, not of the child.
    TSFRowItem* child = Norm(parent, QStringLiteral("m3"), {{f.SlExpr, QStringLiteral(" 2.5 ")}}, QStringLiteral("1-2"));
    EXPECT_EQ(Text(child, f.GclExpr), QStringLiteral("D/100*2.5"));
    // An empty expression is written as 0 instead of dropping the factor, so the text stays a
    // complete product.
    b.Set(child, {{f.SlExpr, QString()}});
    EXPECT_EQ(Text(child, f.GclExpr), QStringLiteral("D/100*0"));
    // A parent of unit amount 1 writes D alone.
    b.Set(parent, {{f.Dw, QStringLiteral("m3")}});
    b.Set(child, {{f.SlExpr, QStringLiteral("3")}});
    EXPECT_EQ(Text(child, f.GclExpr), QStringLiteral("D*3"));
    EXPECT_EQ(Drawn(child, f.Sl), Text(child, f.Sl));
    // Typed directly: its own expression, and no quantity shown.
    b.Set(child, {{f.IsSrSl, true}, {f.SrSl, 3.0}});
    // SlExpr is still "3" from the step above. Setting IsSrSl takes away only the "D*" part that
    // ties the child to its parent.
    EXPECT_EQ(Text(child, f.GclExpr), QStringLiteral("3"));
    EXPECT_EQ(Drawn(child, f.Sl), QStringLiteral("-"));
    // Below a bill the expression stays and the quantity shows.
    TSFRowItem* top = Norm(qd, QStringLiteral("m3"), {{f.SlExpr, QStringLiteral("q*2")}, {f.IsSrSl, true}, {f.Sl, 7.0}});
    EXPECT_EQ(Text(top, f.GclExpr), QStringLiteral("q*2"));
    // IsSrSl is set on this norm too, so the dash needs both the flag and a norm as parent.
    EXPECT_EQ(Drawn(top, f.Sl), QStringLiteral("7"));
}

TEST_F(TDeFieldsTest, NormQuantityWorkQuantityAndContentPerBillUnit)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 3.0}, {f.SlYz, 2.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.TzSl), 3.0); // copied from Sl
    EXPECT_DOUBLE_EQ(Num(de, f.NomSl), 3.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Gcl), 6.0);
    EXPECT_DOUBLE_EQ(Num(de, f.AsQdHl), 0.75); // TzSl / bill Sl 4
    // With IsSrSl set, the typed SrSl is the work quantity and the norm quantity is worked back
    // from it: 5.0 / 2.0 = 2.5. Sl keeps its 3.0 but no longer feeds NomSl or Gcl.
    b.Set(de, {{f.IsSrSl, true}, {f.SrSl, 5.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.NomSl), 2.5);
    EXPECT_DOUBLE_EQ(Num(de, f.Gcl), 5.0);
    // A factor of 0 cannot divide, so NomSl falls back to the typed 5.0.
    b.Set(de, {{f.SlYz, 0.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.NomSl), 5.0);
    // With a bill quantity of 0 there is no quotient either, and the content is TzSl itself, 3.0.
    b.Set(qd, {{fs.Qd.Sl, 0.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.AsQdHl), 3.0);
    // A norm directly under the division has no bill to divide by and takes the same fallback.
    TSFRowItem* underFb = Norm(fb, QStringLiteral("m3"), {{f.Sl, 3.0}});
    EXPECT_DOUBLE_EQ(Num(underFb, f.AsQdHl), 3.0);
}

TEST_F(TDeFieldsTest, CalculationModeOneRoundsWorkQuantityAndFactorToFiveDecimals)
{
    // Both values carry more decimals than five, otherwise the two modes would give the same
    // result.
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.1234567}, {f.SlYz, 1.0000049}});
    Group(jgk13Qd, false, 0);
    // A fatal check, because the expected values below hold only for the mode named here.
    ASSERT_EQ(fd->FindCalcMode(), 0);
    EXPECT_DOUBLE_EQ(Num(de, f.Gcl), 1.1234567 * 1.0000049);
    Group(jgk13Qd, false, 1);
    ASSERT_EQ(fd->FindCalcMode(), 1);
    // 1.0000049 rounds to 1.0 at five decimals, and 1.1234567 then gives 1.12346.
    EXPECT_DOUBLE_EQ(Num(de, f.SlYzForCalc), 1.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Gcl), 1.12346);
}

TEST_F(TDeFieldsTest, CompositePriceAppliesWhereTheNormIsCharged)
{
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        bool zhDjOnDe;
        int jfMs;
        bool underQd;
        bool zhDj;
    };
    // The cases isolate one condition each: the second differs from the first only in zhDjOnDe,
    // the third from the first only in underQd, and the fifth from the fourth only in jfMs.
    const Case cases[] = {
        {"bill mode, composite prices on norms, below a bill", jgk13Qd, true, 2, true, true},
        {"bill mode without composite prices on norms", jgk13Qd, false, 2, true, false},
        {"bill mode below a division", jgk13Qd, true, 2, false, false},
        {"norm mode, unit charging per norm, below a division", jgk16De, false, 2, false, true},
        {"norm mode, unit charging per division", jgk16De, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group(c.jjGf, c.zhDjOnDe);
        b.Set(dw, {{fs.DwGc.JfMs, c.jfMs}});
        // Dj and ZhDj differ on purpose, so NomDj shows which of them was taken. The work quantity
        // is 2 x 1 = 2, which makes Hj 24 or 20.
        TSFRowItem* de = Norm(c.underQd ? qd : fb, QStringLiteral("m3"),
            {{f.Sl, 2.0}, {f.SlYz, 1.0}, {f.Dj, 10.0}, {f.ZhDj, 12.0}, {f.ScxSbf, 1.0}});
        EXPECT_DOUBLE_EQ(Num(de, f.NomDj), c.zhDj ? 12.0 : 10.0);
        EXPECT_DOUBLE_EQ(Num(de, f.Hj), (c.zhDj ? 12.0 : 10.0) * 2.0);
        // Zjf does not follow the choice of price: it is 18 in each case, with 9 matching Dj 10
        // less ScxSbf 1.
        EXPECT_DOUBLE_EQ(Num(de, f.Zjf), 9.0 * 2.0);
    }
}

// The work quantity is 2 x 3 = 6 and the typed quantity 2. Most totals multiply the value per unit
// by 6, while GfHj and SjHj multiply by 2. The two numbers differ so that a total taken on the
// wrong quantity shows up.
TEST_F(TDeFieldsTest, TotalsGoByWorkQuantityExceptFeesAndTaxesByTypedQuantity)
{
    Group(jgk16De);
    TSFRowItem* de = Norm(fb, QStringLiteral("m3"),
        {{f.Sl, 2.0}, {f.SlYz, 3.0}, {f.Rgf, 10.0}, {f.Clf, 20.0}, {f.Zcf, 5.0}, {f.Jxf, 4.0}, {f.Sbf, 1.0},
            {f.Mmf, 0.5}, {f.GlFcf, 6.0}});
    TSFRowItem* fyb = b.Fyb(de);
    FeeRow(fyb, QStringLiteral("gf"), QStringLiteral("规费"), 1.5);
    FeeRow(fyb, QStringLiteral("sj"), QStringLiteral("增值税"), 0.9);
    FeeRow(fyb, QStringLiteral("glf"), QStringLiteral("企业管理费"), 3.0);
    FeeRow(fyb, QStringLiteral("lr"), QStringLiteral("利润"), 2.0);
    ASSERT_DOUBLE_EQ(Num(de, f.Gcl), 6.0);
    // The material sums per unit: AllClf is 20 + 1 + 0.5, with Sbf and Mmf added to Clf. NoZc_Clf
    // is 20 - 5 and GlZcf is 20 - 6.
    EXPECT_DOUBLE_EQ(Num(de, f.AllClf), 21.5);
    EXPECT_DOUBLE_EQ(Num(de, f.NoZc_Clf), 15.0);
    EXPECT_DOUBLE_EQ(Num(de, f.GlZcf), 14.0);
    EXPECT_DOUBLE_EQ(Num(de, f.RgfHj), 60.0);
    EXPECT_DOUBLE_EQ(Num(de, f.ClfHj), 120.0);
    EXPECT_DOUBLE_EQ(Num(de, f.ZcfHj), 30.0);
    EXPECT_DOUBLE_EQ(Num(de, f.NoZc_ClfHj), 90.0);
    // The total starts from the combined 21.5, so 21.5 x 6 = 129.
    EXPECT_DOUBLE_EQ(Num(de, f.AllClfHj), 129.0);
    EXPECT_DOUBLE_EQ(Num(de, f.JxfHj), 24.0);
    // Overhead and profit as two rows, summed.
    EXPECT_DOUBLE_EQ(Num(de, f.DeGlfLr), 5.0);
    EXPECT_DOUBLE_EQ(Num(de, f.GlfLrHj), 30.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Gf), 1.5);
    // 1.5 x 2 = 3.0; by work quantity it would be 9.0.
    EXPECT_DOUBLE_EQ(Num(de, f.GfHj), 3.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Sj), 0.9);
    EXPECT_DOUBLE_EQ(Num(de, f.SjHj), 1.8);
    // One row for both wins over the two.
    FeeRow(fyb, QStringLiteral("glflr"), QStringLiteral("企业管理费和利润"), 4.2);
    // The 3.0 and 2.0 rows are still present. The combined row replaces their sum instead of
    // adding to it, which would give 9.2.
    EXPECT_DOUBLE_EQ(Num(de, f.DeGlfLr), 4.2);
    // A unit charging per division: nothing charged at the norm.
    b.Set(dw, {{fs.DwGc.JfMs, 1}});
    // The fee rows remain under the norm; the charging mode of the unit alone turns these columns
    // to 0.
    EXPECT_DOUBLE_EQ(Num(de, f.DeGlfLr), 0.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Gf), 0.0);
    EXPECT_DOUBLE_EQ(Num(de, f.SjHj), 0.0);
}

TEST_F(TDeFieldsTest, OverheadAndProfitInBillModeComeFromTheNormWithCompositePricesOnNorms)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}, {f.GlfLr, 7.456}});
    // The stored GlfLr is ignored until the group puts composite prices on norms.
    EXPECT_DOUBLE_EQ(Num(de, f.DeGlfLr), 0.0);
    Group(jgk13Qd, true);
    // The value is the norm's own 7.456 rounded to two decimals; no fee row is involved.
    EXPECT_DOUBLE_EQ(Num(de, f.DeGlfLr), 7.46);
}

TEST_F(TDeFieldsTest, DiscountRateAndPriceBeforeDiscount)
{
    Group(jgk16De);
    TSFRowItem* tpl = AddFeeTemplate(b, dw, QStringLiteral("T1"), QStringLiteral("建筑"), QStringLiteral("default"));
    TSFRowItem* de = Norm(fb, QStringLiteral("m3"), {{f.Sl, 1.0}, {f.ZhDj, 100.0}});
    // The norm has to be tied to the template first, since its rates and GcLx are read through
    // that link.
    UseFeeTemplate(b, de, tpl);
    // Without a "zk" item: no discount.
    EXPECT_DOUBLE_EQ(Num(de, f.ZhDjZkFl), 0.0);
    EXPECT_DOUBLE_EQ(Num(de, f.YsZhDj), 100.0);
    TSFRowItem* zk = b.FyXm(tpl, QStringLiteral("折扣"));
    b.Set(zk, {{fs.FyXm.Bh, QStringLiteral("zk")}, {fs.FyXm.Fl, 5.0}});
    // Rate and amount have separate sources: ZhDjZkFl comes from the Fl of the template's item,
    // YsZhDj from this row in the norm's own fee table. The amount is not 5 percent of 100, so
    // neither can be mistaken for the other.
    FeeRow(b.Fyb(de), QStringLiteral("zk"), QStringLiteral("折扣"), -3.0);
    EXPECT_DOUBLE_EQ(Num(de, f.ZhDjZkFl), 5.0);
    EXPECT_DOUBLE_EQ(Num(de, f.YsZhDj), 97.0);
    // A custom rate F20 of the norm wins.
    b.AddTo(de, f.CustomFl, ClassId::Flh, {{fs.Flh.Mc, QStringLiteral("F20")}, {fs.Flh.Value, 8.0}});
    // The template's 5.0 is unchanged; the norm's own entry is looked at before it.
    EXPECT_DOUBLE_EQ(Num(de, f.ZhDjZkFl), 8.0);
    // The overhead rate: the template's F1, or the norm's own.
    EXPECT_DOUBLE_EQ(Num(de, f.GlfLrFl), GetFl1OfRow(*fd, de));
    b.AddTo(de, f.CustomFl, ClassId::Flh, {{fs.Flh.Mc, QStringLiteral("F1")}, {fs.Flh.Value, 12.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.GlfLrFl), 12.0);
    EXPECT_EQ(Text(de, f.GcLx), Text(tpl, fs.FyMbb.GcLb_));
    // A blank row has none.
    TSFRowItem* blank = b.Blank(fb, ClassId::De);
    EXPECT_DOUBLE_EQ(Num(blank, f.ZhDjZkFl), 0.0);
    EXPECT_DOUBLE_EQ(Num(blank, f.GlfLrFl), 0.0);
    EXPECT_EQ(Text(blank, f.GcLx), QString());
}

TEST_F(TDeFieldsTest, CodesNamesAndLineNumber)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Mc, QStringLiteral("挖土方")}});
    EXPECT_EQ(Text(de, f.ExportBh), QStringLiteral("1-1"));
    b.Set(de, {{f.CustomBh, QStringLiteral("补1")}});
    // The custom code replaces the norm's code only in what ExportBh returns; Bh itself is not
    // written here.
    EXPECT_EQ(Text(de, f.ExportBh), QStringLiteral("补1"));
    EXPECT_EQ(Text(de, f.KindTag), QStringLiteral("定"));
    // The library name: the shown one, or the saved one of an adjusted name.
    EXPECT_EQ(Text(de, f.OrigMc), QStringLiteral("挖土方"));
    b.Set(de->GetAggObj(f.DeMcTz), {{fs.DeMcTz.YsMc, QStringLiteral("人工挖土方")}});
    // A saved YsMc is not enough by itself: without the dmMcTz mark the shown name still counts.
    EXPECT_EQ(Text(de, f.OrigMc), QStringLiteral("挖土方"));
    // Mark is stored as a bit set and is overwritten whole here. With dmMcTz in it, OrigMc
    // switches to the saved name.
    b.Set(de, {{f.Mark, int(TDeMarks {dmMcTz}.ToBits())}});
    EXPECT_EQ(Text(de, f.OrigMc), QStringLiteral("人工挖土方"));
    // The line number of the row object, held in 16 bits.
    comm->LineNo = 7;
    EXPECT_EQ(de->GetPropAsInteger(f.Hh), 7);
    comm->LineNo = 70000;
    // 70000 wraps to 70000 - 65536 = 4464 when narrowed to int16_t; the column passes on the
    // wrapped number and does not clamp it.
    EXPECT_EQ(de->GetPropAsInteger(f.Hh), int(int16_t(70000)));
    // Work contents typed, or the library's unless customised.
    b.Set(de, {{f.GzNr, QStringLiteral("挖土")}});
    EXPECT_EQ(Text(de, f.GzNrStr), QStringLiteral("挖土"));
}

TEST_F(TDeFieldsTest, LibraryContentsAndMinorRepairRateOfAChildNorm)
{
    // The library norm 1-1 holds the analysis rows that a child norm of the project is later
    // compared with. Row "1-2" answers the child's current code and row "X9" its original code,
    // and they carry different contents so that a mix-up shows.
    TPricingLibraryBuilder lib(PathOf(QStringLiteral("de16.sys")), jgk16De);
    TSFRowItem* ml = lib.Ml(lib.Specialty(sdskDeRoot, 1), QStringLiteral("01"), QStringLiteral("土方"));
    TSFRowItem* sysDe = lib.De(ml, 1, QStringLiteral("1-1"), QStringLiteral("挖土方"), QStringLiteral("100m3"));
    // The content has six decimals so that the rounding done by ValuePrecAsFxGljSl can be seen in
    // NewSysHl.
    TSFRowItem* fx = lib.Fx(sysDe, TLibFx(QStringLiteral("1-2"), 150.123456, 9, QStringLiteral("土建")));
    TSFRowItem* other = lib.Fx(sysDe, TLibFx(QStringLiteral("X9"), 150.0, 9, QStringLiteral("土建")));
    // A repeated code and a row naming a resource the library lacks: the first match counts.
    lib.Fx(sysDe, TLibFx(QStringLiteral("1-2"), 99.0, 9, QStringLiteral("土建")));
    lib.Fx(sysDe, TLibFx(QStringLiteral("NONE"), 1.0, 1));
    TSFDataSet& sds = lib.Library().sdSys();
    const sys_schema::TFields& ls = lib.Fields();
    // Changes to a library row go between Edit and Post on its data set. Only this row gets the
    // rate 5.0, so SysXxByl shows that the rate comes from the row matched by the current code.
    sds.Edit(fx);
    fx->SetPropAsFloat(ls.DeFx.XxByl, 5.0);
    sds.Post();
    sds.Edit(sysDe);
    sysDe->SetPropAsString(ls.De.GzNr, QStringLiteral("挖、装、运"));
    sds.Post();
    (void)other;
    // The host gets the library only after the edits above, and before any norm of the project
    // looks something up in it.
    host->SetLibrary(jgk16De, lib.Finish());

    // The code, kind and library of this norm are those of the library norm, which is how its
    // contents are found.
    TSFRowItem* parent = b.De(qd, QStringLiteral("1-1"), {.Kind = 1, .JjGf = int(jgk16De)});
    b.Set(parent, {{f.Dw, QStringLiteral("100m3")}, {f.Sl, 1.0}});
    EXPECT_EQ(Text(parent, f.GzNrStr), QStringLiteral("挖、装、运"));
    // Once marked as customised, an empty text is taken at its word and the library's contents no
    // longer fill it.
    b.Set(parent, {{f.GzNrCustomed, true}});
    EXPECT_EQ(Text(parent, f.GzNrStr), QString());

    TSFRowItem* child = b.De(parent, QStringLiteral("1-2"), {.Kind = 1, .JjGf = int(jgk16De)});
    // OrigDeFxBh leads to row "X9" while the code still leads to row "1-2".
    b.Set(child, {{f.Dw, QStringLiteral("100m3")}, {f.Sl, 2.0}, {f.OrigDeFxBh, QStringLiteral("X9")}});
    // Contents of the analysis rows matched by code and by original code.
    EXPECT_DOUBLE_EQ(Num(child, f.NewSysHl), fd->ValuePrecAsFxGljSl(150.123456));
    EXPECT_DOUBLE_EQ(Num(child, f.SysHl), 150.0);
    EXPECT_DOUBLE_EQ(Num(child, f.SysXxByl), 5.0);
    // 5 x (2 x 100) / 150, to 2 decimals.
    EXPECT_DOUBLE_EQ(Num(child, f.XxByl), 6.67);
    EXPECT_TRUE(child->GetPropAsBoolean(f.IsXxBylCustomed));
    EXPECT_DOUBLE_EQ(Num(child, f.IsXxBylCustomed), 1.0);
    EXPECT_EQ(Text(child, f.XxByl), QStringLiteral("6.67"));
    // The library's own content: the rate as it is.
    b.Set(child, {{f.Sl, 1.5}});
    // 1.5 x 100 = 150 equals SysHl, so the rate is not scaled and does not count as customised.
    EXPECT_DOUBLE_EQ(Num(child, f.XxByl), 5.0);
    EXPECT_FALSE(child->GetPropAsBoolean(f.IsXxBylCustomed));
    b.Set(child, {{f.Sl, 0.0}});
    // A quantity of 0 scales the rate down to 0.
    EXPECT_DOUBLE_EQ(Num(child, f.XxByl), 0.0);
    // Below a bill nothing comes from a parent's library norm.
    TSFRowItem* top = b.De(qd, QStringLiteral("1-2"), {.Kind = 1, .JjGf = int(jgk16De)});
    EXPECT_DOUBLE_EQ(Num(top, f.NewSysHl), 0.0);
    EXPECT_DOUBLE_EQ(Num(top, f.SysHl), 0.0);
    EXPECT_DOUBLE_EQ(Num(top, f.SysXxByl), 0.0);
    EXPECT_FALSE(top->GetPropAsBoolean(f.IsXxBylCustomed));
}

TEST_F(TDeFieldsTest, QuantityDetailColumnsShowTheDetailNamedByTheirCaption)
{
    host->GclMxItems = QStringList {QStringLiteral("长"), QStringLiteral("宽")};
    // The captions are taken from the item names at this call, so it must follow the change of
    // GclMxItems.
    imp.UpdateGclMxFields();
    const QList<TSFRowField*> columns = imp.GetGclMxFields();
    // The number of columns is fixed at five whatever the number of names.
    ASSERT_EQ(columns.size(), 5);
    for (int i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i]->FieldName(), QStringLiteral("GclMx_%1").arg(i + 1));
        EXPECT_EQ(fd->Class(ClassId::De)->GetFieldByName(QStringLiteral("GclMx_%1").arg(i + 1)), columns[i]);
        EXPECT_TRUE(imp.IsDynGclMxField(columns[i]));
    }
    EXPECT_FALSE(imp.IsDynGclMxField(f.Sl));
    EXPECT_FALSE(imp.IsDynGclMxField(nullptr));
    const QStringList names = fd->FindAllGclMxItems();
    // A fatal check, because first(), last() and the index names.size() - 1 below need a filled
    // list. That index must also fall within the five columns.
    ASSERT_GE(names.size(), 3);
    ASSERT_EQ(names.first(), QStringLiteral("数量"));
    ASSERT_EQ(names.last(), QStringLiteral("合计"));
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_EQ(columns[i]->Caption(), i < names.size() ? names[i] : QString());
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("合计")), columns[names.size() - 1]);
    EXPECT_EQ(imp.GetGclMxField(QStringLiteral("没有")), nullptr);
    // The first column without a caption.
    EXPECT_EQ(imp.GetGclMxField(QString()), names.size() < 5 ? columns[names.size()] : nullptr);

    TSFRowItem* de = Norm(qd, QStringLiteral("10m2"), {{f.Sl, 1.0}});
    TSFRowField* sl = imp.GetGclMxField(QStringLiteral("数量"));
    TSFRowField* hj = imp.GetGclMxField(QStringLiteral("合计"));
    // No details: 0 and nothing shown.
    EXPECT_DOUBLE_EQ(Num(de, sl), 0.0);
    EXPECT_EQ(Drawn(de, sl), QString());
    b.GclMx(de, QStringLiteral("数量"), QStringLiteral("3*4"), 12.0);
    b.GclMx(de, QStringLiteral("合计"), QString(), 35.0);
    // A detail with value 0 exists but draws as empty text, just like a missing one.
    TSFRowItem* zero = b.GclMx(de, QStringLiteral("长"), QString(), 0.0);
    (void)zero;
    EXPECT_DOUBLE_EQ(Num(de, sl), 12.0);
    EXPECT_EQ(Drawn(de, sl), QStringLiteral("12"));
    // The total shows per norm unit.
    EXPECT_DOUBLE_EQ(Num(de, hj), 35.0);
    // 35 / 10 = 3.5, with 10 taken from the unit "10m2". Only the drawn text is divided; the value
    // stays 35.
    EXPECT_EQ(Drawn(de, hj), QStringLiteral("3.5"));
    EXPECT_EQ(Drawn(de, imp.GetGclMxField(QStringLiteral("长"))), QString());
    // A column whose caption names no detail row.
    if (TSFRowField* free = imp.GetGclMxField(QString())) {
        EXPECT_DOUBLE_EQ(Num(de, free), 0.0);
        EXPECT_EQ(Drawn(de, free), QString());
    }
}

TEST_F(TDeFieldsTest, QuantityDetailColumnsComeBackWithAReopenedProject)
{
    QString path;
    {
        std::unique_ptr<TFileDataHandler> other = NewProject(QStringLiteral("re.kys"), {}, &registry);
        {
            // The builder refers to the project, so it lives in a scope of its own that ends
            // before the project is saved and closed.
            TPricingProjectBuilder ob(*other);
            TSFRowItem* otherQd = ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(QStringLiteral("单项")), QStringLiteral("土建")),
                                            QStringLiteral("101")),
                QStringLiteral("010101001001"));
            TSFRowItem* de = ob.De(otherQd, QStringLiteral("1-1"), {.Kind = 1, .Sl = 2.0});
            ob.GclMx(de, QStringLiteral("数量"), QString(), 2.0);
        }
        path = SaveAndClose(other);
    }
    auto reopened = Open(path, &registry);
    ASSERT_NE(reopened, nullptr);
    IDeDataImp& again = *reopened->DeImp();
    // The reopened project has its own field objects. Its columns are set up again here, and
    // fields of the closed project must not be used on its rows.
    again.UpdateGclMxFields();
    ASSERT_EQ(again.GetGclMxFields().size(), 5);
    TSFRowField* sl = again.GetGclMxField(QStringLiteral("数量"));
    ASSERT_NE(sl, nullptr);
    // The first norm of the project, loading rows on the way.
    std::function<TSFRowItem*(TSFRowItem*)> firstNorm = [&](TSFRowItem* row) -> TSFRowItem* {
        if (row->SFClassDef() == reopened->Class(ClassId::De))
            return row;
        // Children may not be loaded yet in a reopened file; without this call the loop could see
        // a count of 0 and miss the norm.
        row->LoadStubs(false);
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* de = firstNorm(row->GetChildren(i)))
                return de;
        return nullptr;
    };
    TSFRowItem* found = firstNorm(reopened->QtGc());
    ASSERT_NE(found, nullptr);
    EXPECT_DOUBLE_EQ(found->GetPropAsFloat(sl), 2.0);
}
