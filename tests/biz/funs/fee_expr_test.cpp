// Fee expressions: identifiers of elements, rates and fee rows, object-key prefixes, the four
// expression entry points, hostile expressions and the diagnostic entries of failures.
#include "calc_engine_test_helpers.h"

using file_schema::ClassId;

namespace {

// A bill with Zjf 3960 and its fee table: rows 1-4 hold 3960, 396, 392.04 and 4748.04; row 5
// has the children 30 and 10 (rows 6 and 7).
struct FeeExprTest : CalcEngineTest {
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    TSFRowItem* fyb = b.Fyb(qd);
    std::vector<TSFRowItem*> rows; // fee rows 1 to 5
    std::shared_ptr<TTestFeeCalc> calc = std::make_shared<TTestFeeCalc>();

    FeeExprTest()
    {
        Calc(qd, f.Qd.Zjf, 3960);
        for (double jsz : {3960.0, 396.0, 392.04, 4748.04, 40.0})
            rows.push_back(b.Set(b.Fyh(fyb, QString::number(rows.size() + 1)), {{f.Fyh.Jsz, jsz}}));
        b.Set(b.Fyh(rows[4], QStringLiteral("5.1")), {{f.Fyh.Jsz, 30.0}});
        b.Set(b.Fyh(rows[4], QStringLiteral("5.2")), {{f.Fyh.Jsz, 10.0}});
        fd->BuildAssFyh(fyb);
        calc->Begin(qd);
    }
    TSFRowItem* Row(int rowNo) const { return rows[size_t(rowNo - 1)]; }
};

TEST_F(FeeExprTest, IdentifiersOfAFeeTable)
{
    struct Case {
        int rowNo;
        const char* item;
        bool valid;
        double value;
    };
    const Case cases[] = {
        {4, "E1", true, 3960},
        {4, "R3", true, 392.04},
        {3, "R3", false, 0},
        {4, "R4", false, 0},
        {5, "R1", true, 3960},
        {4, "F1", true, 0.10},
        {4, "F2", true, 0},
        {4, "E71", true, 0},
        {5, "RZ", true, 40},
        {4, "RZ", true, 0}, // a row without children
        {4, "e1", false, 0},
        {4, "E0", false, 0},
        {4, "E121", false, 0},
        {4, "E1x", false, 0},
        {4, "E", false, 0},
        {4, "F0", false, 0},
        {4, "R0", false, 0},
        {4, "Rz", false, 0},
        {4, "X1", false, 0},
        {4, "#GC.F1", false, 0},
        {4, "#GC.R1", false, 0},
        {4, "#GC.RZ", false, 0},
        {4, "", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        const bool valid = calc->GetExprItemValue(Row(c.rowNo), QString::fromUtf8(c.item), c.rowNo, value);
        EXPECT_EQ(valid, c.valid) << c.item << " in row " << c.rowNo;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.item << " in row " << c.rowNo;
        }
    }

    double value = 0;
    EXPECT_TRUE(calc->EvalFyExpr(Row(3), QStringLiteral("R1+R2*F1"), 3, value));
    EXPECT_DOUBLE_EQ(value, 3999.6);
    EXPECT_FALSE(calc->EvalFyExpr(Row(3), QStringLiteral("R1+R3"), 3, value));
    EXPECT_EQ(value, 0);

    // While a parent row is evaluated before its children its RZ has no value.
    calc->SetPreOrder(true);
    EXPECT_FALSE(calc->GetExprItemValue(Row(5), QStringLiteral("RZ"), 5, value));
    calc->SetPreOrder(false);
    EXPECT_TRUE(calc->GetExprItemValue(Row(5), QStringLiteral("RZ"), 5, value));
    EXPECT_EQ(value, 40);

    // A fee row's value is that of the row with that number in the depth-first walk.
    EXPECT_TRUE(calc->GetExprItemValue(Row(5), QStringLiteral("R4"), 8, value));
    EXPECT_EQ(value, 4748.04);
    EXPECT_TRUE(calc->GetExprItemValue(Row(5), QStringLiteral("R7"), 8, value));
    EXPECT_EQ(value, 10);
    EXPECT_TRUE(calc->GetExprItemValue(Row(5), QStringLiteral("R20"), 30, value)); // no such row
    EXPECT_EQ(value, 0);
    // Fee-row references from a row that is no fee row.
    EXPECT_FALSE(calc->GetExprItemValue(qd, QStringLiteral("R1"), 5, value));
}

TEST_F(FeeExprTest, FeeItemsBeingVerifiedTakeEveryEarlierRowAsOne)
{
    TSFRowItem* item = b.FyXm(b.FyMbb(dw, QStringLiteral("1")), QStringLiteral("费用"));
    double value = 0;
    EXPECT_TRUE(calc->GetExprItemValue(item, QStringLiteral("R2"), 5, value));
    EXPECT_EQ(value, 1);

    const TGetRetExprFunc caption = [](TSFRowItem*, const QString& name, int) { return u'<' + name + u'>'; };
    QString dyBds = QStringLiteral("old");
    TCalcBase& bare = *BareCalcor();
    EXPECT_TRUE(bare.VerifyFyhJss(item, QStringLiteral("R2+E1*F3"), 5, caption, dyBds));
    EXPECT_EQ(dyBds, QStringLiteral("<R2>+<E1>×<F3>"));
    EXPECT_FALSE(bare.VerifyFyhJss(item, QStringLiteral("R5"), 5, caption, dyBds));
    EXPECT_TRUE(bare.VerifyFyhJss(item, QStringLiteral("RZ"), 5, caption, dyBds));

    // Row number 0 refuses every R<n> and RZ.
    for (const char* expr : {"R1", "RZ", "E1+R2", "(RZ)"}) {
        EXPECT_FALSE(bare.VerifyFyExpr(item, QString::fromUtf8(expr), caption, dyBds)) << expr;
        EXPECT_FALSE(bare.VerifyFyExpr(Row(4), QString::fromUtf8(expr), caption, dyBds)) << expr;
    }
    dyBds = QStringLiteral("old");
    EXPECT_TRUE(bare.VerifyFyExpr(item, QStringLiteral("E1*F2%"), {}, dyBds));
    EXPECT_TRUE(bare.VerifyFyExpr(item, QStringLiteral("E1*F2"), caption, dyBds));
    EXPECT_EQ(dyBds, QStringLiteral("<E1>×<F2>"));
    EXPECT_FALSE(bare.VerifyFyExpr(nullptr, QStringLiteral("E1"), caption, dyBds));
    EXPECT_TRUE(dyBds.isEmpty());
}

TEST_F(FeeExprTest, PrefixesNameTheRowByItsObjectKey)
{
    // The project-level key rule names the unit project's "#GC" from a lump-sum measure item:
    // the unit's own rule gave it that code when it was made, and the dataset files it under the
    // unit's own key.
    TSFRowItem* measure = b.Add(b.ZjCs(dw), ClassId::ZjCsXm, {{f.ZjCsXm.Bh, QStringLiteral("1")}});
    ASSERT_EQ(dw->GetPropAsString(f.DwGc.Key), QStringLiteral("#GC"));
    fd->Class(ClassId::DwGc)->Calcor = calc;
    // A norm the user names.
    TSFRowItem* de = b.De(qd, QStringLiteral("01-1-1"));
    b.Set(de, {{f.De.Key, QStringLiteral("a.b")}});
    fd->Class(ClassId::De)->Calcor = calc;
    TSFRowItem* item = b.FyXm(b.FyMbb(dw, QStringLiteral("1")), QStringLiteral("费用"));

    double value = -1;
    calc->Begin(measure);
    EXPECT_TRUE(calc->GetExprItemValue(measure, QStringLiteral("#GC.E1"), 0, value));
    EXPECT_EQ(calc->LastElementRow, dw);
    // A fee item takes the prefix as the key itself: "#GC" names no row.
    EXPECT_FALSE(calc->GetExprItemValue(item, QStringLiteral("#GC.E1"), 5, value));
    // The key ends at the last ".".
    calc->LastElementRow = nullptr;
    EXPECT_TRUE(calc->GetExprItemValue(Row(4), QStringLiteral("a.b.E3"), 4, value));
    EXPECT_EQ(calc->LastElementRow, de);
    EXPECT_FALSE(calc->GetExprItemValue(Row(4), QStringLiteral("a.c.E3"), 4, value));
    EXPECT_FALSE(calc->GetExprItemValue(Row(4), QStringLiteral("a.b.E121"), 4, value));
    EXPECT_FALSE(calc->GetExprItemValue(Row(4), QStringLiteral("a.b."), 4, value));
    // A row whose table calculates nothing is no element source.
    fd->Class(ClassId::De)->Calcor = NoOpCalcor();
    EXPECT_FALSE(calc->GetExprItemValue(Row(4), QStringLiteral("a.b.E3"), 4, value));
}

TEST_F(FeeExprTest, EntryPointsRestoreTheTaskContext)
{
    double value = -1;
    EXPECT_TRUE(calc->CalcFyExpr(Row(4), QStringLiteral("R1+R3"), value));
    EXPECT_DOUBLE_EQ(value, 3960 + 392.04);
    EXPECT_EQ(calc->Context().Dest, qd);
    EXPECT_FALSE(calc->CalcFyExpr(Row(3), QStringLiteral("R3"), value));
    EXPECT_EQ(value, 0);

    value = -1;
    EXPECT_TRUE(calc->CalcFyYs(Row(5), QStringLiteral("R2"), value, 5));
    EXPECT_EQ(value, 396);
    value = -1;
    EXPECT_FALSE(calc->CalcFyYs(Row(5), QStringLiteral("R5"), value, 5));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(calc->CalcFyYs(nullptr, QStringLiteral("E1"), value, 5));
    EXPECT_EQ(calc->Context().Dest, qd);
    EXPECT_EQ(calc->Context().FileData, fd.get());

    // A nil sender is no expression.
    EXPECT_FALSE(calc->CalcFyExpr(nullptr, QStringLiteral("1"), value));
    EXPECT_EQ(value, 0);
}

// Hostile expressions give 0 and a diagnostic entry, or the evaluator's own value; nothing raises.
TEST_F(FeeExprTest, HostileExpressionsNeitherRaiseNorHang)
{
    const QString deep = QString(10000, u'(') + u'1' + QString(10000, u')');
    const QString longItem = QStringLiteral("#GC.E") + QString(100, u'1');
    const QString bare = QStringLiteral("E1+").repeated(21845) + QStringLiteral("E1");
    ASSERT_GE(bare.size(), 65536);
    for (const QString& expr : {deep, longItem, QStringLiteral("."), QStringLiteral("。"),
             QStringLiteral("E1..2"), QStringLiteral("x+1"), QStringLiteral("R1+")}) {
        double value = -1;
        EXPECT_FALSE(calc->CalcFyExpr(Row(4), expr, value)) << expr.left(20).toStdString();
        EXPECT_EQ(value, 0);
        EXPECT_NE(fd->CalcDiagnostics().Find(Row(4), expr), nullptr) << expr.left(20).toStdString();
    }
    for (const QString& expr :
        {bare, QStringLiteral("1/0"), QStringLiteral("R1/(R2-396)"), QStringLiteral("()")}) {
        double value = -1;
        EXPECT_NO_THROW(calc->CalcFyExpr(Row(4), expr, value));
        if (const TCalcDiagnostic* entry = fd->CalcDiagnostics().Find(Row(4), expr)) {
            EXPECT_EQ(value, 0) << entry->Reason.toStdString();
        }
    }
}

TEST_F(FeeExprTest, FailuresAreListedOncePerRowAndItemUntilTheyGo)
{
    TCalcDiagnostics& diagnostics = fd->CalcDiagnostics();
    TSFRowItem* child = Row(5)->GetChildren(0);
    double value = 0;
    for (int i = 0; i < 3; ++i) {
        calc->CalcFyExpr(Row(4), QStringLiteral("x+1"), value);
        calc->CalcFyYs(Row(2), QStringLiteral("R5"), value, 2);
        calc->CalcFyYs(child, QStringLiteral("R9"), value, 6);
    }
    ASSERT_EQ(diagnostics.Count(), 3);
    const TCalcDiagnostic* entry = diagnostics.Find(Row(4), QStringLiteral("x+1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->RowId, Row(4)->Id64());
    EXPECT_EQ(entry->Reason, QStringLiteral("[x]: 无法识别的标识符"));
    EXPECT_EQ(
        diagnostics.Find(Row(2), QStringLiteral("R5"))->Reason, QStringLiteral("[R5]: 无法识别的标识符"));

    // A calculation that succeeds takes its entry away; a removed row takes its own and those
    // of the rows below it.
    EXPECT_TRUE(calc->CalcFyYs(Row(2), QStringLiteral("R5"), value, 6));
    EXPECT_EQ(diagnostics.Find(Row(2), QStringLiteral("R5")), nullptr);
    EXPECT_EQ(diagnostics.Count(), 2);
    TSFRowItem* parent = Row(5);
    fyb->DeleteItem(Row(4)->Index());
    EXPECT_EQ(diagnostics.Count(), 1);
    fyb->DeleteItem(parent->Index());
    EXPECT_EQ(diagnostics.Count(), 0);
}

using CalcDiagnosticsTest = CalcEngineTest;

TEST_F(CalcDiagnosticsTest, FullListOnlyCountsNewFailures)
{
    TSFRowItem* parent = Division();
    TSFRowItem* row = b.Qd(parent, QStringLiteral("010101001001"));
    TCalcDiagnostics diagnostics;
    for (int i = 0; i < TCalcDiagnostics::Cap + 5; ++i)
        diagnostics.Add(row, QString::number(i), QStringLiteral("错误"));
    EXPECT_EQ(diagnostics.Count(), TCalcDiagnostics::Cap);
    EXPECT_EQ(diagnostics.Dropped(), 5);
    diagnostics.Add(row, QStringLiteral("0"), QStringLiteral("另一个"));
    EXPECT_EQ(diagnostics.Count(), TCalcDiagnostics::Cap);
    EXPECT_EQ(diagnostics.Find(row, QStringLiteral("0"))->Reason, QStringLiteral("另一个"));
    diagnostics.Resolve(row, QStringLiteral("7"));
    EXPECT_EQ(diagnostics.Find(row, QStringLiteral("7")), nullptr);
    EXPECT_NE(diagnostics.Find(row, QStringLiteral("8")), nullptr);
    diagnostics.RemoveRow(parent);
    EXPECT_EQ(diagnostics.Count(), 0);
    diagnostics.Add(nullptr, QStringLiteral("x"), QStringLiteral("错误"));
    EXPECT_EQ(diagnostics.Count(), 0);
}

} // namespace

namespace {

// An expression evaluated while a task runs leaves that task's destination as it was.
TEST_F(FeeExprTest, ExpressionsDuringATaskKeepItsDestination)
{
    class TNestingCalc : public TTestFeeCalc {
    public:
        TSFRowItem* FeeRow = nullptr;
        std::vector<TSFRowItem*> DestsSeen;
        void OnCalcItem(TSBaseRowItem*) override
        {
            double value = 0;
            CalcFyExpr(FeeRow, QStringLiteral("R1+F1"), value);
            DestsSeen.push_back(Context().Dest);
        }
    };
    auto nesting = std::make_shared<TNestingCalc>();
    nesting->FeeRow = Row(4);
    b.De(qd, QStringLiteral("01-1-1"));
    fd->Class(ClassId::Qd)->Calcor = nesting;
    TSFDataSet& ds = fd->sdFile();
    ds.Tasks().SetDisableTask(false);
    ds.Tasks().PostCalc(qd, ctcDefault, 0, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_EQ(nesting->DestsSeen, std::vector<TSFRowItem*> {qd});
}

} // namespace
