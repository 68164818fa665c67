// The norm operations: quantity expressions and their re-evaluation, quantity factors, quantity
// details, lookups, the tender-material response, fee templates and rates, and bad input.
#include "de_test_fixture.h"

#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uPricingLibraryBuilder.h"

using TDeOpsTest = DeTest;

namespace {

// A rule that only records the rows it is asked about after a copy.
struct TDeCopyRuleClass final : TBizClassDesc {
    // Mutable because the query that records into it is const.
    mutable QList<TSFRowItem*> Asked;
    // Answering false means the rule is asked but not applied, so the test sees the order of the
    // questions and nothing else changes.
    bool CanApplyOfAfterCopyData(TSFRowItem* row, TFileDataHandler*) const override
    {
        Asked << row;
        return false;
    }
};

// One expression with the unit it is read in, the settings that influence the result, and the
// expected value and error.
struct TExprCase {
    const char* name;
    QString expr;
    const char* dw;
    // True skips the division by the amount in the unit.
    bool noDivision;
    // Handed to the project settings before the expression is evaluated.
    int calcMode;
    double value;
    bool error;
};

} // namespace

// The typed number counts real units and the norm stores multiples of its unit: "250" with 100m3
// gives 2.5. Mode 1 rounds 1.1234567 to 1.12346, mode 0 leaves it alone. Each failure gives 0
// together with an error text.
TEST_F(TDeOpsTest, QuantityExpressionsAreReadInRealUnits)
{
    const TExprCase cases[] = {
        {"blanks", QStringLiteral("   "), "m3", false, -1, 0, false},
        {"ideographic full stop", QStringLiteral("2。5"), "m3", false, -1, 2.5, false},
        {"divided by the unit amount", QStringLiteral("250"), "100m3", false, -1, 2.5, false},
        {"not divided on request", QStringLiteral("250"), "100m3", true, -1, 250, false},
        {"calculation mode 1", QStringLiteral("1.1234567"), "m3", false, 1, 1.12346, false},
        {"calculation mode 0 keeps the digits", QStringLiteral("1.1234567"), "m3", false, 0, 1.1234567, false},
        {"unknown identifier", QStringLiteral("x+1"), "m3", false, -1, 0, true},
        {"overflowing number", QStringLiteral("1e999"), "m3", false, -1, 0, true},
        {"double sign", QStringLiteral("--1"), "m3", false, -1, 0, true},
        {"64 KB of text", QString(64 * 1024, u'9') + QStringLiteral("x"), "m3", false, -1, 0, true},
    };
    for (const TExprCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Applied anew for each case, so that no case runs with the mode of the one before.
        Group(jgk13Qd, false, c.calcMode);
        TSFRowItem* de = Norm(qd, QString::fromUtf8(c.dw));
        // Starts with an old text and an impossible value: a good expression has to clear the
        // error, and a failing one has to set the value to 0.
        QString error = QStringLiteral("stale");
        double value = -1;
        imp.CalcSlExpr(de, c.expr, error, c.noDivision, value);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(!error.isEmpty(), c.error) << error.left(80).toStdString();
    }
    // Texts the evaluator rejects without a message are errors; a true 0 is none.
    {
        // For these texts the evaluator gives no message of its own, so the caller must tell an
        // invalid text from one that really amounts to 0.
        slExpr->Silent = QStringList {QStringLiteral("(((("), QStringLiteral("1/0"), QStringLiteral("1+"),
            QStringLiteral("0*5"), QString(64 * 1024, u'9')};
        struct Case {
            QString text;
            bool error;
        };
        const Case silent[] = {{QStringLiteral("(((("), true}, {QStringLiteral("1/0"), true},
            {QStringLiteral("1+"), true}, {QStringLiteral("0*5"), false}, {QString(64 * 1024, u'9'), true}};
        // The quantity 3 differs from the 0 of a rejected text, which shows whether an update
        // wrote to it.
        TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 3.0}});
        for (const Case& c : silent) {
            SCOPED_TRACE(c.text.left(10).toStdString());
            QString error;
            double value = -1;
            imp.CalcSlExpr(de, c.text, error, false, value);
            EXPECT_DOUBLE_EQ(value, 0.0);
            EXPECT_EQ(error, c.error ? QStringLiteral("计算式无效") : QString());
            if (c.text.size() > 100)
                continue; // longer than the expression column holds
            b.Set(de, {{f.SlExpr, c.text}});
            imp.UpdateSlByExpr(de, false);
            // A rejected text leaves the quantity at 3, while "0*5" is valid and does set it to 0.
            EXPECT_DOUBLE_EQ(Num(de, f.Sl), c.error ? 3.0 : 0.0);
            // The "0*5" case wrote 0, so the starting quantity is restored for the next one.
            b.Set(de, {{f.Sl, 3.0}});
        }
        // Later evaluations in this test need the normal behaviour again.
        slExpr->Silent.clear();
    }
    // A norm of its own quantity precision rounds before dividing.
    Group(jgk13Qd);
    // With one decimal, 24.46 becomes 24.5 and then 24.5 / 10 = 2.45. Without that rounding the
    // result would be 2.446.
    TSFRowItem* de = Norm(qd, QStringLiteral("10m3"), {{f.IsGclJdCustomed, true}, {f.CustomedGclJd, 1}});
    QString error;
    double value = 0;
    imp.CalcSlExpr(de, QStringLiteral("24.46"), error, false, value);
    EXPECT_DOUBLE_EQ(value, 2.45);
    // A row of another class is evaluated, never divided.
    imp.CalcSlExpr(qd, QStringLiteral("250"), error, false, value);
    EXPECT_DOUBLE_EQ(value, 250.0);
    EXPECT_TRUE(error.isEmpty());
}

// Asking for the value of the expression and updating the quantity are separate calls: the first
// yields a number, the second stores it. The flag of the update clears the expression instead of
// evaluating it.
TEST_F(TDeOpsTest, ReevaluatingKeepsTheQuantityOnErrorsAndClearsOnRequest)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("100m3"), {{f.Sl, 1.0}, {f.SlExpr, QStringLiteral("250")}});
    // 250 / 100 = 2.5, although the stored quantity is still 1.
    EXPECT_DOUBLE_EQ(imp.GetSlExprValue(de), 2.5);
    imp.UpdateSlByExpr(de, false);
    EXPECT_DOUBLE_EQ(Num(de, f.Sl), 2.5);
    // The adjusted quantity follows in the same update.
    EXPECT_DOUBLE_EQ(Num(de, f.TzSl), 2.5);
    // An unknown identifier keeps the quantity.
    b.Set(de, {{f.SlExpr, QStringLiteral("x*2")}});
    // A broken expression has the value 0 here, yet the update below must not store that 0.
    EXPECT_DOUBLE_EQ(imp.GetSlExprValue(de), 0.0);
    imp.UpdateSlByExpr(de, false);
    EXPECT_DOUBLE_EQ(Num(de, f.Sl), 2.5);
    EXPECT_EQ(Text(de, f.SlExpr), QStringLiteral("x*2"));
    // Directly typed: the direct quantity and the quantity together.
    b.Set(de, {{f.IsSrSl, true}, {f.SlExpr, QStringLiteral("500")}});
    imp.UpdateSlByExpr(de, false);
    EXPECT_DOUBLE_EQ(Num(de, f.SrSl), 5.0);
    EXPECT_DOUBLE_EQ(Num(de, f.Sl), 5.0);
    // Cleared: no expression, no quantity.
    imp.UpdateSlByExpr(de, true);
    EXPECT_EQ(Text(de, f.SlExpr), QString());
    EXPECT_DOUBLE_EQ(Num(de, f.SrSl), 0.0);
    // Rows of other classes are left alone.
    imp.UpdateSlByExpr(qd, true);
    // A missing row is accepted and ignored, even with the clearing flag.
    imp.UpdateSlByExpr(nullptr, true);
    // The bill has a quantity field of its own, which the clearing call must not touch.
    EXPECT_DOUBLE_EQ(Num(qd, fs.Qd.Sl), 4.0);
    EXPECT_DOUBLE_EQ(imp.GetSlExprValue(qd), 0.0);
}

// The factor handed to children is the row's own quantity times its own factor: 3 * 2 = 6 for the
// norm, 0.5 * 9 = 4.5 for the resource. Updating writes these factors down the tree.
TEST_F(TDeOpsTest, QuantityFactorsFollowTheTree)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 3.0}, {f.SlYz, 2.0}});
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R1"), {.Kind = 1});
    // 9 does not fit the norm's 6. It shows that the stored factor is used as it is until an
    // update replaces it.
    b.Set(fx, {{fs.FxGlj.TzHl, 0.5}, {fs.FxGlj.SlYz, 9.0}});
    TSFRowItem* blank = b.Blank(de, ClassId::FxGlj);
    // Children of a bill, division or other row get 1.
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(qd), 1.0);
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(fb), 1.0);
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(nullptr), 1.0);
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(de), 6.0);
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(fx), 0.5 * 9.0);
    // A directly typed quantity is final: the result is 4, not 4 * 9.
    b.Set(fx, {{fs.FxGlj.IsSrSl, true}, {fs.FxGlj.SrSl, 4.0}});
    EXPECT_DOUBLE_EQ(imp.GetChildSlYz(fx), 4.0);

    // With false the norm first takes its own factor anew from the bill, 1 in place of 2, and then
    // hands 3 * 1 = 3 to the resource.
    imp.UpdateSlYz(de, false);
    EXPECT_DOUBLE_EQ(Num(de, f.SlYz), 1.0); // from the bill
    EXPECT_DOUBLE_EQ(Num(fx, fs.FxGlj.SlYz), 3.0);
    EXPECT_DOUBLE_EQ(Num(blank, fs.FxGlj.SlYz), 0.0); // blank rows are passed over
    b.Set(de, {{f.SlYz, 2.0}});
    // Set to 0 so that the value checked afterwards can only come from the update.
    b.Set(fx, {{fs.FxGlj.SlYz, 0.0}});
    // With true the norm keeps its own factor of 2 and only what lies below is renewed: 3 * 2 = 6.
    imp.UpdateSlYz(de, true);
    EXPECT_DOUBLE_EQ(Num(de, f.SlYz), 2.0);
    EXPECT_DOUBLE_EQ(Num(fx, fs.FxGlj.SlYz), 6.0);
}

// The details are summed to 20 + (3 + 2) * 3 = 35. That sum becomes the expression, and 35 / 10
// for the unit 10m2 gives the quantity 3.5.
TEST_F(TDeOpsTest, QuantityDetailsBecomeTheDirectQuantity)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("10m2"), {{f.Sl, 1.0}});
    // The second text uses full-width brackets, which must be read like plain ones. The third is
    // no expression.
    imp.SetGclMxItems(de, {QStringLiteral("20"), QStringLiteral("（3+2）*3"), QStringLiteral("长")});
    TSFRowItem* list = de->QueryAggObj(f.GclMx);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    // The row is kept in the list, but it is not added to the sum.
    EXPECT_FALSE(list->GetChildren(2)->GetPropAsBoolean(fs.GclMx.Lj)); // a name only
    EXPECT_TRUE(list->GetPropAsBoolean(fs.GclMxHj.IsValid));
    EXPECT_EQ(Text(de, f.SlExpr), QStringLiteral("35"));
    // The norm now counts as directly typed, so the direct quantity and the quantity have to
    // agree.
    EXPECT_TRUE(de->GetPropAsBoolean(f.IsSrSl));
    EXPECT_DOUBLE_EQ(Num(de, f.SrSl), 3.5);
    EXPECT_DOUBLE_EQ(Num(de, f.Sl), 3.5);
    // Only norms take details.
    imp.SetGclMxItems(qd, {QStringLiteral("1")});
    imp.SetGclMxItems(nullptr, {});
    // The refused call must not even create an empty detail list on the bill.
    EXPECT_EQ(qd->QueryAggObj(fs.Qd.GclMx), nullptr);
}

TEST_F(TDeOpsTest, ControlledNormsAndLibraryNormsByStandard)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}});
    // Marked below but with quantity 0: the mark alone is not enough to count.
    TSFRowItem* controlled = Norm(de, QStringLiteral("m3"), {{f.Sl, 0.0}}, QStringLiteral("1-2"));
    // The marks are stored as the bits of the set, in one integer.
    b.Set(controlled, {{f.Mark, int(TDeMarks {dmControled}.ToBits())}});
    EXPECT_FALSE(imp.HasControledDe(de)); // no work quantity
    // Quantity and factor are both set, because the work quantity depends on the two of them.
    b.Set(controlled, {{f.Sl, 2.0}, {f.SlYz, 1.0}});
    EXPECT_TRUE(imp.HasControledDe(de));
    // The marked norm is a grandchild of the bill, and the search does not go that deep.
    EXPECT_FALSE(imp.HasControledDe(qd)); // only direct children count
    EXPECT_FALSE(imp.HasControledDe(nullptr));

    // The library of the norm's own standard, keyed by kind name and code.
    struct Case {
        // The standard of the norm and the library it leads to. They are equal except in the last
        // pair, where the 2013 bill standard leads to the 2016 norm library.
        TJjGfKind jjGf;
        TJjGfKind library;
    };
    const Case cases[] = {{jgk2kDe, jgk2kDe}, {jgk18GlDe, jgk18GlDe}, {jgk22GlDe, jgk22GlDe}, {jgk16De, jgk16De},
        {jgk13Qd, jgk16De}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.jjGf));
        host->AddLibrary(c.library, {TPricingLibraryBuilder::DeKey(1, QStringLiteral("1-1"))});
        // The standard is set on the norm itself; the project's own setting is not changed between
        // the cases.
        b.Set(de, {{f.JjGf, int(c.jjGf)}});
        TSFRowItem* sysDe = imp.FindSysDeRowByJjGf(de);
        EXPECT_NE(sysDe, nullptr);
        // Compared with the exact row, so a hit in another library would not pass.
        EXPECT_EQ(sysDe, host->LibraryRow(c.library, TPricingLibraryBuilder::DeKey(1, QStringLiteral("1-1"))));
        // Removed within the pass, which shows that the lookup depends on the library and keeps
        // the next case from finding this one.
        host->RemoveLibrary(c.library);
        EXPECT_EQ(imp.FindSysDeRowByJjGf(de), nullptr);
    }
    EXPECT_EQ(imp.FindSysDeRowByJjGf(qd), nullptr);
}

TEST_F(TDeOpsTest, RowsThatMayBeInserted)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R1"), {.Kind = 1});
    // There must be a target; a norm alone does not help.
    EXPECT_FALSE(imp.CanInsertFrom(nullptr, de));
    // No source means a blank norm, which a bill can take.
    EXPECT_TRUE(imp.CanInsertFrom(qd, nullptr));
    EXPECT_TRUE(imp.CanInsertFrom(qd, de));
    EXPECT_TRUE(imp.CanInsertFrom(qd, fx));
    EXPECT_TRUE(imp.CanInsertFrom(qd, b.FindGlj(QStringLiteral("R1"))));
    // Neither a division nor the bill itself can become a child of the bill.
    EXPECT_FALSE(imp.CanInsertFrom(qd, fb));
    EXPECT_FALSE(imp.CanInsertFrom(qd, qd));
    // Norms and resources of the library chosen by the kind of the project above the target.
    TPricingLibraryBuilder lib(PathOf(QStringLiteral("de16.sys")), jgk16De);
    TSFRowItem* ml = lib.Ml(lib.Specialty(sdskDeRoot, 1), QStringLiteral("01"), QStringLiteral("土方"));
    TSFRowItem* sysDe = lib.De(ml, 1, QStringLiteral("1-1"), QStringLiteral("挖土方"), QStringLiteral("m3"));
    TSFRowItem* sysFx = lib.Fx(sysDe, TLibFx(QStringLiteral("R1"), 1.0));
    TSFRowItem* sysGlj = lib.Glj(TLibGlj(QStringLiteral("R1"), QStringLiteral("人工")));
    // This local share keeps the library alive to the end of the test. The row pointers above are
    // still used after the host has let go of it.
    std::shared_ptr<TSysDataHandler> library = lib.Finish();
    host->SetLibrary(jgk16De, library);
    // Sets the kind from which the library is chosen; without it the library rows would belong to
    // no library in use.
    Group(jgk16De);
    EXPECT_TRUE(imp.CanInsertFrom(qd, sysDe));
    EXPECT_TRUE(imp.CanInsertFrom(qd, sysGlj));
    // Unlike an analysed resource of the project, which was accepted above, one of the library is
    // refused, and so is a chapter row.
    EXPECT_FALSE(imp.CanInsertFrom(qd, sysFx));
    EXPECT_FALSE(imp.CanInsertFrom(qd, ml));
    // A norm of a library the project does not use does not qualify.
    host->SetLibrary(jgk16De, nullptr);
    EXPECT_FALSE(imp.CanInsertFrom(qd, sysDe));
}

// The reader records the codes it is asked about and confirms those listed as accessible. The test
// therefore checks both the answer and which codes led to it.
TEST_F(TDeOpsTest, UndeterminedMaterialsTheLibraryCanResolve)
{
    Group(jgk16De);
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    // Has neither a mark nor an undetermined-material code, so it must not appear among the codes
    // asked.
    TSFRowItem* plain = b.FxGlj(de, QStringLiteral("C1"), {.Kind = 2, .Mc = QStringLiteral("水泥")});
    TSFRowItem* undetermined = b.FxGlj(de, QStringLiteral("C2"), {.Kind = 2, .Mc = QStringLiteral("砂浆")});
    b.Set(undetermined, {{fs.FxGlj.WqdClBh, QStringLiteral("W2")}});
    TSFRowItem* nested = Norm(de, QStringLiteral("m3"), {}, QStringLiteral("1-2"));
    TSFRowItem* marked = b.FxGlj(nested, QStringLiteral("C3"), {.Kind = 2, .Mc = QStringLiteral("混凝土")});
    // The mark is set on the project resource, not on the row below the norm.
    b.Set(b.FindGlj(QStringLiteral("C3")), {{fs.Glj.Bj, QStringLiteral("z")}});
    b.Set(marked, {{fs.FxGlj.OrigBh, QStringLiteral("K3")}});
    (void)plain;

    // Only marked resources count without the flag: the nested norm's, asked by its shown code.
    EXPECT_FALSE(imp.HasAccessableWqdCl(de, false));
    // A single question was asked, which shows that the search also goes down into the nested
    // norm.
    EXPECT_EQ(reader16->Asked, QStringList {GetFxGljShowBh(*fd, marked)});
    reader16->Accessable = reader16->Asked;
    EXPECT_TRUE(imp.HasAccessableWqdCl(de, false));
    // With the flag, resources with an undetermined-material code count too, in order.
    reader16->Asked.clear();
    reader16->Accessable = QStringList {QStringLiteral("W2")};
    EXPECT_TRUE(imp.HasAccessableWqdCl(de, true));
    // W2 comes first and is accessible, so the search stops there and the marked resource further
    // down is not asked about.
    EXPECT_EQ(reader16->Asked, QStringList {QStringLiteral("W2")});
    EXPECT_FALSE(imp.HasAccessableWqdCl(nullptr, true));
}

// A norm is asked before the norms below it, and those before the next bill. Resources are not
// asked, and a starting row that is a norm is asked itself.
TEST_F(TDeOpsTest, CopyRulesRunForEveryNormDepthFirst)
{
    TDeCopyRuleClass rule;
    // The rule is registered by address and lives in this test, so the registry has to be emptied
    // before the test ends.
    RegisterBiz({.ID = BizID_ZjHs, .ObjClass = &rule, .Title = QStringLiteral("复制")});
    // Runs after the registration, so that the project's operation data is set up with the rule in
    // place.
    EnsureBizExtData(fd.get());
    TSFRowItem* de1 = Norm(qd, QStringLiteral("m3"), {}, QStringLiteral("1-1"));
    TSFRowItem* de2 = Norm(de1, QStringLiteral("m3"), {}, QStringLiteral("1-2"));
    b.FxGlj(de1, QStringLiteral("R1"), {.Kind = 1});
    TSFRowItem* qd2 = b.Qd(fb, QStringLiteral("010101001002"));
    TSFRowItem* de3 = Norm(qd2, QStringLiteral("m3"), {}, QStringLiteral("1-3"));

    imp.ApplyCopyRules(fb);
    EXPECT_EQ(rule.Asked, (QList<TSFRowItem*> {de1, de2, de3}));
    rule.Asked.clear();
    imp.ApplyCopyRules(de1);
    EXPECT_EQ(rule.Asked, (QList<TSFRowItem*> {de1, de2}));
    rule.Asked.clear();
    imp.ApplyCopyRules(nullptr);
    EXPECT_TRUE(rule.Asked.isEmpty());
    // The registry is shared with other tests and would otherwise keep a pointer to a rule that no
    // longer exists.
    ClearBizRegistry();
}

TEST_F(TDeOpsTest, MatchingUnmarkedResourcesRespondToTheTenderMaterial)
{
    // The resource object decides which resources are graded; here the codes say so.
    fs.FxGlj.NeedJpFx->OnCalcField = [this](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsString(fs.FxGlj.Bh).startsWith(u'J'));
    };
    // Specification and unit are set on the project resource found by the code, while the returned
    // row is the one below the norm.
    const auto resource = [&](TSFRowItem* parent, const QString& bh, const QString& mc, const QString& gg,
                              const QString& dw) {
        TSFRowItem* fx = b.FxGlj(parent, bh, {.Kind = 2, .Mc = mc});
        b.Set(b.FindGlj(bh), {{fs.Glj.Gg, gg}, {fs.Glj.Dw, dw}});
        return fx;
    };
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    // The unit is "KG" against "kg" in the tender material; case must not prevent a match.
    TSFRowItem* match = resource(de, QStringLiteral("C1"), QStringLiteral("水泥"), QStringLiteral("P.O42.5"), QStringLiteral("KG"));
    // Same name and unit but another specification, so it must not respond.
    resource(de, QStringLiteral("C2"), QStringLiteral("水泥"), QStringLiteral("P.O32.5"), QStringLiteral("kg"));
    // A graded material is searched below instead.
    TSFRowItem* graded = resource(de, QStringLiteral("J1"), QStringLiteral("水泥"), QStringLiteral("P.O42.5"), QStringLiteral("kg"));
    // Sits below the graded material and writes the specification in lower case, so it tests the
    // deeper search and the comparison without case together.
    TSFRowItem* inner = resource(graded, QStringLiteral("C3"), QStringLiteral("水泥"), QStringLiteral("p.o42.5"), QStringLiteral("kg"));
    // Resources below a nested norm are not visited.
    TSFRowItem* nested = Norm(de, QStringLiteral("m3"), {}, QStringLiteral("1-2"));
    resource(nested, QStringLiteral("C4"), QStringLiteral("水泥"), QStringLiteral("P.O42.5"), QStringLiteral("kg"));

    TSFRowItem* material = b.Glj(QStringLiteral("Z1"), QStringLiteral("水泥"));
    b.Set(material, {{fs.Glj.Gg, QStringLiteral("P.O42.5")}, {fs.Glj.Dw, QStringLiteral("kg")}});
    // One match directly below the norm and one below the graded material. J1 agrees in name,
    // specification and unit but is not counted itself.
    EXPECT_EQ(imp.RespondZbCl(de, material), 2);
    EXPECT_EQ(zbCl->Responded, (QList<TSFRowItem*> {match, inner}));
    EXPECT_EQ(imp.RespondZbCl(nullptr, material), 0);
    EXPECT_EQ(imp.RespondZbCl(de, nullptr), 0);
}

// A template is chosen by its scope, and an empty scope means the default one. A changed rate goes
// into the template if the norm alone uses it; if others share it, the norm moves to a template
// with the new rate.
TEST_F(TDeOpsTest, FeeTemplateByScopeAndRateChanges)
{
    Group(jgk16De);
    TSFRowItem* def = AddFeeTemplate(b, dw, QStringLiteral("T0"), QStringLiteral("默认"), QStringLiteral("default"));
    TSFRowItem* az = AddFeeTemplate(b, dw, QStringLiteral("T1"), QStringLiteral("安装"), QStringLiteral("安装"));
    // The scope the lookup below asks for.
    b.Set(az, {{fs.FyMbb.GcLb, QStringLiteral("安装")}});
    TSFRowItem* de = Norm(fb, QStringLiteral("m3"), {{f.Sl, 1.0}});
    // No template of that scope: nothing changes, not even a fee table.
    EXPECT_FALSE(imp.UpdateFyMb(de, QStringLiteral("没有")));
    EXPECT_EQ(de->QueryAggObj(f.Fyb), nullptr);
    EXPECT_FALSE(imp.UpdateFyMb(qd, QString()));
    EXPECT_TRUE(imp.UpdateFyMb(de, QStringLiteral("安装")));
    EXPECT_EQ(Text(de->QueryAggObj(f.Fyb), fs.Fyb.MbKey), az->GetKey());
    EXPECT_TRUE(imp.UpdateFyMb(de, QString()));
    EXPECT_EQ(Text(de->QueryAggObj(f.Fyb), fs.Fyb.MbKey), def->GetKey());

    // Own template: changed in place, its rates then its items.
    TSFRowItem* own = AddFeeTemplate(b, dw, QStringLiteral("T2"), QStringLiteral("自有"), QStringLiteral("自有"));
    UseFeeTemplate(b, de, own);
    // Both checks secure the starting point: the norm uses this template and no other row does,
    // which selects the change in place.
    ASSERT_EQ(FindFyMb(*fd, de), own);
    ASSERT_FALSE(IsFyMbShared(*fd, own, de));
    // The template and item objects record their calls, so the test can see that both are given
    // the new rate.
    imp.UpdateFlz(de, QStringLiteral("F1"), 0.05);
    EXPECT_EQ(fyMbb->Calls, QStringList {QStringLiteral("template F1 0.05")});
    EXPECT_EQ(fyXm->Calls, QStringList {QStringLiteral("items F1 0.05")});
    // Shared template: the norm gets the template with the new rate.
    fyMbb->Calls.clear();
    fyXm->Calls.clear();
    TSFRowItem* other = Norm(fb, QStringLiteral("m3"), {{f.Sl, 1.0}}, QStringLiteral("1-9"));
    // Now two norms use the template. Changing it in place would also alter the fees of the other
    // one.
    UseFeeTemplate(b, other, own);
    ASSERT_TRUE(IsFyMbShared(*fd, own, de));
    // The template the recorder hands out when a new one is asked for.
    fyMbb->NewTemplate = az;
    imp.UpdateFlz(de, QStringLiteral("F1"), 0.06);
    EXPECT_EQ(fyMbb->Calls, QStringList {QStringLiteral("new F1 0.06")});
    // Calls for the items would mean that the shared template had been changed after all.
    EXPECT_TRUE(fyXm->Calls.isEmpty());
    EXPECT_EQ(Text(de->QueryAggObj(f.Fyb), fs.Fyb.MbKey), az->GetKey());
    // The other norm must stay with the old template and its old rate.
    EXPECT_EQ(Text(other->QueryAggObj(f.Fyb), fs.Fyb.MbKey), own->GetKey());
    // No template or no norm: nothing.
    fyMbb->Calls.clear();
    imp.UpdateFlz(qd, QStringLiteral("F1"), 0.07);
    EXPECT_TRUE(fyMbb->Calls.isEmpty());
}
