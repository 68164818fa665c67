// Bill quantities from their expressions and their precision, the project-wide re-evaluation,
// the system bill library, tender control, the quantity-detail columns and the check of
// fee-base expressions.
#include "biz/file_datahandle_test_helpers.h"
#include "de_test_fixture.h"
#include "uBizCalcorSource.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uQdDataImp.h"
#include "uSFDataSet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the bill object behind QdImp: a test writes codes, units, expressions or marks through
// the project builder, calls the object, and reads the bill's fields or the returned text back.
// Members initialise in declaration order, so the registry must stand before fd, which is opened
// with its address, and fd before the references and rows taken from it. The builder sits behind a
// pointer because tests that open a road-works project release it first; b is then no longer
// usable, and rows come from that project's own builder.
struct QdSlTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"sl.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    const file_schema::TQdFields& q = f.Qd;
    IQdDataImp& imp = *fd->QdImp();
    std::unique_ptr<TPricingProjectBuilder> builder = std::make_unique<TPricingProjectBuilder>(*fd);
    TPricingProjectBuilder& b = *builder;
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* dw = b.DwGc(dx, u"土建"_s, {.Kind = 8, .QdKind = 8, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, u"101"_s);
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Dw = u"100m3"_s, .OrigBh = u"010101001"_s});

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }

    // The value and error text of evaluating `expr` on `row`.
    std::pair<double, QString> Calc(TSFRowItem* row, const QString& expr, bool ignoreDwl = false)
    {
        // Starts at -1 so that a call that leaves the value unwritten cannot pass for a computed
        // 0.
        double value = -1;
        const QString error = imp.CalcSl(row, expr, value, ignoreDwl);
        return {value, error};
    }
};

// A calculator that only verifies fee expressions: each "+"-separated identifier is shown as
// the caller's map gives it.
class TCaptionCalcor final : public ISFCalcor, public IFeeExprVerifier {
public:
    // The calculation hooks do nothing; an instance is needed only for its IFeeExprVerifier side,
    // which the bill object has to reach from the Calcor of the bill class.
    bool OnBeginCalc(TCalcTaskClass, uint16_t, TSBaseRowItem*) override { return false; }
    void OnCalcItem(TSBaseRowItem*) override { }
    void OnEndCalc(bool, int) override { }
    bool VerifyFyExpr(
        TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr, QString& dyBds) override
    {
        // The captions come from the callback alone, so the result shows exactly what the caller
        // maps. "#GC.E1+#GC.E2" becomes two lookups whose answers are joined with "+" again.
        QStringList shown;
        for (const QString& item : expr.split(u'+'))
            shown << onGetRetExpr(sender, item, 0);
        dyBds = shown.join(u'+');
        // A "?" stands for a bad expression. The caption text is built before this verdict, so a
        // caller gets text along with false.
        return !expr.contains(u'?');
    }
};

} // namespace

TEST_F(QdSlTest, QuantityExpressionsInUnitsOfTheBill)
{
    struct Case {
        QString expr;
        bool ignoreDwl;
        double value;
        QString error;
    };
    // The bill's unit is 100m3, so 250 gives 250 / 100 = 2.5, and the ideographic full stop counts
    // as a decimal point: 12.5 / 100 = 0.125, or 12.5 when the unit multiple is ignored. Blank
    // text is a valid 0, while a second point or letters give an error and a value of 0.
    const Case cases[] = {
        {u"12。5"_s, false, 0.125, {}},
        {u"12。5"_s, true, 12.5, {}},
        {u" 250 "_s, false, 2.5, {}},
        {u"0"_s, false, 0, {}},
        {u"  "_s, false, 0, {}},
        {u"abc"_s, false, 0, u"含非法字符"_s},
        {u"12。5。5"_s, false, 0, u"含非法字符"_s},
    };
    // The pairs are compared exactly, which works because 0.125, 2.5 and 12.5 have exact binary
    // forms.
    for (const Case& c : cases)
        EXPECT_EQ(Calc(qd, c.expr, c.ignoreDwl), std::make_pair(c.value, c.error)) << c.expr.toStdString();

    // RecalcSl takes a valid expression and leaves Sl alone for an invalid one.
    b.Set(qd, {{q.SlExpr, u"300"_s}});
    imp.RecalcSl(qd);
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Sl), 3);
    b.Set(qd, {{q.SlExpr, u"3x"_s}});
    imp.RecalcSl(qd);
    // 300 / 100 = 3 is still there. CalcSl yields 0 for bad text, so this shows that RecalcSl does
    // not store the value of a failed evaluation.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Sl), 3);
}

TEST_F(QdSlTest, QuantitiesKeepTheirPrecision)
{
    // A plain m3 takes the factor of 100 out, leaving only the rounding to see: three decimals,
    // with halves going away from zero, as -1.2345 to -1.235 shows.
    b.Set(qd, {{q.Dw, u"m3"_s}});
    EXPECT_DOUBLE_EQ(Calc(qd, u"1.23456"_s).first, 1.235);
    EXPECT_DOUBLE_EQ(Calc(qd, u"-1.2345"_s).first, -1.235);
    // The bill's own precision.
    b.Set(qd, {{q.IsGclJdCustomed, true}, {q.CustomedGclJd, 1}});
    EXPECT_DOUBLE_EQ(Calc(qd, u"1.25"_s).first, 1.3);
    // A custom precision of 0 means whole numbers and not "unset": 7.5 becomes 8.
    b.Set(qd, {{q.CustomedGclJd, 0}});
    EXPECT_DOUBLE_EQ(Calc(qd, u"7.5"_s).first, 8);

    // Road-works bill files keep 2 decimals.
    builder.reset();
    auto gl = NewProject(u"gl.kys"_s, {.JjGf = jgk18GlQd}, &registry);
    TPricingProjectBuilder glb(*gl);
    TSFRowItem* glQd = glb.Qd(glb.Fb(glb.DwGc(glb.DxGc(u"单项"_s), u"路"_s), u"200"_s), u"-1"_s, {.Dw = u"m3"_s});
    double value = 0;
    // Calc is bound to the first project's bill object, so this project's own object is called
    // directly.
    EXPECT_EQ(gl->QdImp()->CalcSl(glQd, u"1.23456"_s, value, false), QString());
    EXPECT_DOUBLE_EQ(value, 1.23);
}

TEST_F(QdSlTest, RecalcAllReachesTheBillsOfTopDivisionsOnly)
{
    struct Placed {
        const char* where;
        TSFRowItem* qd;
        bool reached;
    };
    // A division inside another division; its bill is the counterpart of qd, which sits in the
    // outer one.
    TSFRowItem* nested = b.Fb(fb, u"10101"_s);
    TSFRowItem* csFb = b.Fb(b.DjCs(dw), u"1"_s);
    TSFRowItem* dxCsFb = b.Fb(b.DjCs(dx), u"1"_s);
    const Placed placed[] = {
        {"top division", qd, true},
        {"division items root", b.Qd(b.FbFx(dw), u"010101001002"_s), false},
        {"nested division", b.Qd(nested, u"010101001003"_s), false},
        {"division of the unit's measures", b.Qd(csFb, u"011701001001"_s), true},
        {"unit's measures", b.Qd(b.DjCs(dw), u"011701001002"_s), false},
        {"division of the single project's measures", b.Qd(dxCsFb, u"011701001003"_s), true},
    };
    // Each bill starts with a stored 0 and an expression worth 5, so its quantity tells whether it
    // was visited. The m3 unit also replaces the 100m3 of qd, which would otherwise give 0.05.
    for (const Placed& p : placed)
        b.Set(p.qd, {{q.Dw, u"m3"_s}, {q.SlExpr, u"5"_s}, {q.Sl, 0.0}, {q.IsGclJdCustomed, true}});
    imp.RecalcAllQdSl();
    for (const Placed& p : placed) {
        EXPECT_EQ(p.qd->GetPropAsFloat(q.Sl), p.reached ? 5.0 : 0.0) << p.where;
        // The re-evaluation also clears the custom-precision flag, so the flag must survive
        // exactly where the bill was not reached.
        EXPECT_EQ(p.qd->GetPropAsBoolean(q.IsGclJdCustomed), !p.reached) << p.where;
    }
}

TEST_F(QdSlTest, LibraryLookupFallsBackToTheNineDigitCode)
{
    TPricingLibraryBuilder lib(PathOf(u"qd13.lib"_s), jgk13Qd);
    lib.Qd(u"010101001"_s, u"010101001"_s, u"挖一般土方"_s, u"m3"_s);
    lib.Qd(u"010101001001"_s, u"010101001001"_s, u"挖一般土方(自定)"_s, u"100m3"_s);
    lib.Qd(u"010101002"_s, u"010101002"_s, u"挖沟槽土方"_s, u"m3/m"_s);
    host->SetLibrary(jgk13Qd, lib.Finish());
    // A missing row reads as "nil", which keeps it apart from a row whose name is empty.
    const auto mc = [](TSFRowItem* row) {
        return row ? row->GetPropAsString(row->SFClassDef()->GetFieldByName(u"Mc"_s)) : u"nil"_s;
    };
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(u"010101001001"_s)), u"挖一般土方(自定)"_s);
    // No row has the twelve-digit code, so its first nine digits, 010101002, decide. The lookup
    // before this one has a twelve-digit row, and that row wins over 010101001.
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(u"010101002007"_s)), u"挖沟槽土方"_s);
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(u"010101002"_s)), u"挖沟槽土方"_s);
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(u"010101003"_s)), u"nil"_s);
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(u"010101003001"_s)), u"nil"_s);
    EXPECT_EQ(mc(imp.FindSysQdRowByBh(QString())), u"nil"_s);

    // From a bill, or from a norm or resource below it; any other row finds nothing.
    TSFRowItem* other = b.Qd(fb, u"010101002003"_s);
    TSFRowItem* de = b.De(other, u"01-1-1"_s);
    EXPECT_EQ(mc(imp.FindSysQdRow(other)), u"挖沟槽土方"_s);
    EXPECT_EQ(mc(imp.FindSysQdRow(de)), u"挖沟槽土方"_s);
    EXPECT_EQ(mc(imp.FindSysQdRow(b.FxGlj(de, u"R1"_s))), u"挖沟槽土方"_s);
    EXPECT_EQ(imp.FindSysQdRow(fb), nullptr);

    // The library unit of a bill, never of a temporary one.
    b.Set(other, {{q.SysKey, u"010101002"_s}});
    EXPECT_EQ(imp.GetQdSysDw(other), u"m3/m"_s);
    b.Set(other, {{q.Kind, int(dgkLs)}});
    EXPECT_EQ(imp.GetQdSysDw(other), QString());
    // The code of qd has a library row of its own, yet no unit comes back; this test sets a SysKey
    // only on the other bill.
    EXPECT_EQ(imp.GetQdSysDw(qd), QString());
}

TEST_F(QdSlTest, TenderControlOfBills)
{
    EXPECT_FALSE(imp.IsControlledQd(qd));
    EXPECT_FALSE(imp.HasControlledQd(fb));
    b.Set(qd, {{q.Mark, 1}});
    EXPECT_TRUE(imp.IsControlledQd(qd));
    EXPECT_TRUE(imp.HasControlledQd(fb));

    // A parent of controlled norms counts while one of them has a quantity.
    TSFRowItem* parent = b.Qd(fb, u"010101001002"_s);
    // With mark 2 the answer depends on the norms below the bill, whereas mark 1 above was enough
    // by itself.
    b.Set(parent, {{q.Mark, 2}});
    TSFRowItem* de = b.De(parent, u"01-1-1"_s, {.Marks = {dmControled}});
    b.Set(de, {{f.De.IsSrSl, true}, {f.De.SrSl, 0.0}});
    // Makes sure the norm's quantity really followed SrSl; otherwise the next check could hold for
    // another reason.
    ASSERT_EQ(de->GetPropAsFloat(f.De.Gcl), 0.0);
    EXPECT_FALSE(imp.IsControlledQd(parent));
    b.Set(de, {{f.De.SrSl, 2.0}});
    ASSERT_GT(de->GetPropAsFloat(f.De.Gcl), 0.0);
    EXPECT_TRUE(imp.IsControlledQd(parent));
    b.Set(parent, {{q.Mark, 0}});
    // The norm still is controlled and has a quantity, but without the bill's own mark that does
    // not count.
    EXPECT_FALSE(imp.IsControlledQd(parent));
    EXPECT_FALSE(imp.IsControlledQd(de));
}

TEST_F(QdSlTest, QuantityDetailColumnsAndQuantities)
{
    const QList<TSFRowField*> columns = imp.GetGclMxFields();
    ASSERT_EQ(columns.size(), 5);
    EXPECT_EQ(columns[0]->FieldName(), u"GclMx_1"_s);
    imp.UpdateGclMxFields();
    TSFRowField* sl = imp.GetGclMxField(u"数量"_s);
    ASSERT_NE(sl, nullptr);
    EXPECT_TRUE(imp.IsDynGclMxField(sl));
    EXPECT_FALSE(imp.IsDynGclMxField(q.Sl));
    EXPECT_EQ(imp.GetGclMxField(u"没有"_s), nullptr);
    EXPECT_EQ(qd->GetPropAsFloat(sl), 0.0);

    // Two detail lines, worth 12.5 and 1 + 2 = 3.
    imp.SetGclMxItems(qd, {u"12.5"_s, u"1+2"_s});
    TSFRowItem* list = qd->QueryAggObj(q.GclMx);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    // The column of that caption shows the line that bears its name, so it reads 12.5 and not the
    // total of 15.5.
    b.Set(static_cast<TSFRowItem*>(list->GetChildren(0)), {{f.GclMx.Mc, u"数量"_s}});
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(sl), 12.5);
    EXPECT_TRUE(list->GetPropAsBoolean(f.GclMxHj.IsValid));
    EXPECT_EQ(qd->GetPropAsString(q.SlExpr), u"15.5"_s);
    // The total replaces the expression and is stored undivided: the unit is still 100m3, but Sl
    // is 15.5 and not 0.155.
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(q.Sl), 15.5);
}

TEST_F(QdSlTest, FeeBaseExpressionsShowProjectCaptions)
{
    // Old text in the output shows that a call without a verifier also clears it.
    QString shown = u"old"_s;
    // Without a calculator that verifies, nothing is valid.
    EXPECT_FALSE(imp.VerifyFyJs(qd, u"#GC.E1"_s, shown));
    EXPECT_EQ(shown, QString());

    fd->Class(ClassId::Qd)->Calcor = std::make_shared<TCaptionCalcor>();
    EXPECT_TRUE(imp.VerifyFyJs(qd, u"#GC.E1+#GC.E2+#QTGC.E1+#gc.e1+#GC.E114"_s, shown));
    // Identifiers are matched with their case, so #gc.e1 stays as typed, as does #GC.E2. The #QTGC
    // form gets the caption of #GC.E1 with a prefix for all projects.
    EXPECT_EQ(shown, u"直接费合计+#GC.E2+(所有工程)直接费合计+#gc.e1+200章至700章清单合计(公路)"_s);
    EXPECT_FALSE(imp.VerifyFyJs(qd, u"#GC.E110+?"_s, shown));
    EXPECT_EQ(shown, u"清单合计(不含一切险、三者险)+?"_s);
}

TEST_F(QdSlTest, RoadWorksBillsFindTheirLibraryRowByTheWholeRelativeCode)
{
    TPricingLibraryBuilder gl(PathOf(u"qd18gl.lib"_s), jgk18GlQd);
    // Two rows share the code 203-1-a-1, and this one is added first, so taking the first row with
    // that code would give the wrong name.
    gl.Qd(u"X-203-1-a-1"_s, u"203-1-a-1"_s, u"挖土方(分)"_s, u"m3"_s);
    TSFRowItem* whole = gl.Qd(u"203-1-a-1"_s, u"203-1-a-1"_s, u"挖土方"_s, u"m3"_s);
    const QString wholeMc = whole->GetPropAsString(whole->GetFieldByName(u"Mc"_s));
    host->SetLibrary(jgk18GlQd, gl.Finish());
    TPricingLibraryBuilder qd13(PathOf(u"qd13.lib"_s), jgk13Qd);
    qd13.Qd(u"010101001"_s, u"010101001"_s, u"挖一般土方"_s, u"m3"_s);
    host->SetLibrary(jgk13Qd, qd13.Finish());

    builder.reset();
    auto road = NewProject(u"road.kys"_s, {.JjGf = jgk18GlQd}, &registry);
    TPricingProjectBuilder rb(*road);
    const file_schema::TFields& rf = road->Fields();
    TSFRowItem* chapter = rb.Fb(rb.DwGc(rb.DxGc(u"单项"_s), u"路"_s), u"203"_s);
    TSFRowItem* section = rb.Fb(chapter, u"a"_s);
    // The shown codes of the divisions (the division object's).
    rf.Fb.ShowBh->OnCalcField = [chapter](TSFRowItem* row, TSFRowField*) {
        // Only the chapter and the section show a code here, so every row but the chapter is
        // answered as the section.
        return TSVariant(row == chapter ? u"203-1"_s : u"-a"_s);
    };
    TSFRowItem* bill = rb.Qd(section, u"-1"_s);
    IQdDataImp& roadImp = *road->QdImp();
    const auto mc = [](TSFRowItem* row) {
        return row ? row->GetPropAsString(row->GetFieldByName(u"Mc"_s)) : u"nil"_s;
    };
    // The codes join from the top down: 203-1, then -a, then the bill's -1, giving 203-1-a-1.
    EXPECT_EQ(mc(roadImp.FindSysQdRow(bill)), wholeMc);
    // A bill of another specialty is looked up in the 2013 bill library by its prefix.
    rb.Set(bill, {{rf.Qd.Kind, int(dgkTj)}, {rf.Qd.OrigBh, u"010101001"_s}});
    EXPECT_EQ(mc(roadImp.FindSysQdRow(bill)), u"挖一般土方"_s);
    rb.Set(bill, {{rf.Qd.Kind, 0}, {rf.Qd.OrigBh, u"203-9"_s}});
    // Nothing has the code 203-9, and the bill's unchanged place under 203-1 and -a does not
    // supply a row instead.
    EXPECT_EQ(mc(roadImp.FindSysQdRow(bill)), u"nil"_s);
    // The handler compares with a row of this project, so it is detached before the project goes
    // away.
    rf.Fb.ShowBh->OnCalcField = nullptr;
}
