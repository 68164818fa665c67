// Quantity expressions: plain numbers, the items q/Q and d/D under bills and norms, the error
// texts, grammar-only checks, hostile texts and the diagnostic entries of failures.
#include "calc_engine_test_helpers.h"
#include "uBizExpr.h"

namespace {

// Rows form a chain of bill, norm, then resource line. Each initializer uses the row before it as
// parent, so the declaration order must stay.
struct QuantityExprTest : CalcEngineTest {
    TSFRowItem* qd = b.Qd(Division(), QStringLiteral("010101001001"), {.Sl = 3});
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"));
    TSFRowItem* underDe = b.FxGlj(de, QStringLiteral("C1"));
    ISFExpr& expr = *fd->DeSlExpr();

    // Runs after the rows exist. It gives the bill 3 * 100 = 300 for q and the norm 2.5 * 100 =
    // 250 for d, the figures behind the expected values in the cases.
    QuantityExprTest()
    {
        Calc(qd, f.Qd.Dwl, 100);
        Calc(de, f.De.Gcl, 2.5);
        Calc(de, f.De.Dwl, 100);
    }
};

// An item takes its value from the direct parent's kind: q works on the norm under the bill but
// fails on the resource line one level deeper, although the bill is still an ancestor there.
TEST_F(QuantityExprTest, ItemsAndNumbers)
{
    ASSERT_FALSE(IsNullFileDataImp(fd->DeSlExpr()));
    struct Case {
        TSFRowItem* row;
        const char* text;
        double value;
        const char* error;
    };
    // The ideographic full stop reads as a decimal point, with or without a row, so "d*0。5" is 250
    // * 0.5 = 125.
    const Case cases[] = {
        {de, "12.5", 12.5, ""},
        {de, "12。5", 12.5, ""},
        {nullptr, "12。5", 12.5, ""},
        {de, "q*2", 600, ""},
        {de, "Q*2", 600, ""},
        {underDe, "d", 250, ""},
        {underDe, "D/10+2", 27, ""},
        {underDe, "d*0。5", 125, ""},
        {underDe, "2*3。5", 7, ""},
        {de, "d", 0, "[d]: 只能在定额下面的行使用"},
        {underDe, "q", 0, "[q]: 只能在清单下面的行使用"},
        {de, "x+1", 0, "[x]: 无法识别的标识符"},
        {de, "x+y", 0, "[x]: 无法识别的标识符"}, // the evaluator stops at the first
        {nullptr, "q", 0, "[q]: 只能在清单下面的行使用"},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that an expected 0 proves the failing call wrote the value.
        double value = -1;
        EXPECT_EQ(expr.Calc(c.row, QString::fromUtf8(c.text), value, false), QString::fromUtf8(c.error))
            << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }

    // A zero unit factor counts as 1, so q becomes the plain 3 and not 0.
    Calc(qd, f.Qd.Dwl, 0);
    double value = -1;
    EXPECT_EQ(expr.Calc(de, QStringLiteral("q"), value, false), QString());
    EXPECT_EQ(value, 3);
}

// With the third argument true, only the names are checked and the row's position is ignored, so
// even a null row passes. With false, the position counts as well.
TEST_F(QuantityExprTest, GrammarChecksAcceptKnownItemsAnywhere)
{
    for (TSFRowItem* row : {qd, de, underDe, static_cast<TSFRowItem*>(nullptr)}) {
        EXPECT_EQ(expr.Check(row, QStringLiteral("q+d"), true, false), QString());
        EXPECT_EQ(expr.Check(row, QStringLiteral("q/d"), true, false), QString());
        EXPECT_EQ(
            expr.Check(row, QStringLiteral("q+z"), true, false), QStringLiteral("[z]: 无法识别的标识符"));
    }
    EXPECT_EQ(
        expr.Check(de, QStringLiteral("q+d"), false, false), QStringLiteral("[d]: 只能在定额下面的行使用"));
    // A check records nothing.
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);
}

TEST_F(QuantityExprTest, HostileTextsAreInvalidWithoutRaising)
{
    // The parentheses balance, so it is the nesting depth of 10000 that makes this text invalid.
    const QString deep = QString(10000, u'(') + u'1' + QString(10000, u')');
    // 65537 characters of valid grammar. Only the absence of an exception is asserted for it, not
    // a result.
    const QString huge = QStringLiteral("q+").repeated(32768) + u'1';
    for (const QString& text : {deep, QStringLiteral("."), QStringLiteral("。"), QStringLiteral("1..2"),
             QStringLiteral("1。2。3"), QStringLiteral("*"), QStringLiteral("q+")}) {
        double value = -1;
        QString error;
        EXPECT_NO_THROW(error = expr.Calc(de, text, value, false));
        EXPECT_EQ(value, 0) << text.left(20).toStdString();
        EXPECT_NE(fd->CalcDiagnostics().Find(de, text), nullptr) << "<" << text.left(20).toStdString() << ">";
    }
    // An empty text is the evaluator's 0.
    double value = -1;
    EXPECT_EQ(expr.Calc(de, QString(), value, false), QString());
    EXPECT_EQ(value, 0);
    EXPECT_NO_THROW(expr.Calc(de, huge, value, false));
    EXPECT_NO_THROW(expr.Calc(de, QStringLiteral("q/0"), value, false));

    // One entry per row and text, gone once the text calculates.
    const int count = fd->CalcDiagnostics().Count();
    // Calculated twice on purpose: the second failure must reuse the entry, so the count rises by
    // one over the earlier failures.
    expr.Calc(de, QStringLiteral("x+1"), value, false);
    expr.Calc(de, QStringLiteral("x+1"), value, false);
    EXPECT_EQ(fd->CalcDiagnostics().Count(), count + 1);
    EXPECT_EQ(fd->CalcDiagnostics().Find(de, QStringLiteral("x+1"))->Reason,
        QStringLiteral("[x]: 无法识别的标识符"));
}

// The generic object knows no items; a calcer of one evaluation reports through its list.
TEST_F(QuantityExprTest, GenericExpressionsKnowOnlyNumbers)
{
    auto generic = TBizExpr::Create(*fd);
    double value = -1;
    EXPECT_EQ(generic->Calc(de, QStringLiteral("2*3"), value, false), QString());
    EXPECT_EQ(value, 6);
    EXPECT_EQ(generic->Calc(de, QStringLiteral("q"), value, false), QStringLiteral("[q]: 无法识别的标识符"));

    TExprItemDict dict;
    bool sawIncludeSelf = false;
    // The handler captures the flag by reference, so the test can see that CalcExpr passes its
    // last argument on to the item.
    dict.insert(QStringLiteral("k"), [&](TSFRowItem*, bool includeSelf, double& v, QString&) {
        sawIncludeSelf = includeSelf;
        v = 4;
    });
    TBizCalcer calcer(dict, false);
    EXPECT_TRUE(calcer.CalcExpr(nullptr, QStringLiteral("k*k"), true));
    EXPECT_EQ(calcer.Value(), 16);
    EXPECT_TRUE(sawIncludeSelf);
    // The known k does not leave a partial result: the value falls from the previous 16 to 0.
    EXPECT_FALSE(calcer.CalcExpr(nullptr, QStringLiteral("k*m"), false));
    EXPECT_EQ(calcer.GetErrMsg(), QStringLiteral("[m]: 无法识别的标识符"));
    EXPECT_EQ(calcer.Value(), 0);
}

} // namespace
