// Fee-item expressions: row numbers and row variables, variable replacement, captions, the
// derived forms an item stores, checks with repairs and renumbering.
#include "calc_engine_test_helpers.h"
#include "uExprFyXm.h"

namespace {

// A template A (A1, A2), B; rows in walk order A, A1, A2, B are R1 to R4.
struct ExprFyXmTest : CalcEngineTest {
    // The initialisers run in the order declared, and that order builds the tree: both children of
    // A exist before B is added after A. Moving a line here changes the row numbers the tests rely
    // on.
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("1"));
    TSFRowItem* a = b.FyXm(mb, QStringLiteral("A"));
    TSFRowItem* a1 = b.FyXm(a, QStringLiteral("A1"));
    TSFRowItem* a2 = b.FyXm(a, QStringLiteral("A2"));
    TSFRowItem* bRow = b.FyXm(mb, QStringLiteral("B"));

    QString Text(TSFRowItem* row, const char* name) { return calcrow::TextOf(row, QString::fromUtf8(name)); }
    double Float(TSFRowItem* row, const char* name) { return calcrow::FloatOf(row, QString::fromUtf8(name)); }
};

// An item's number is its place in a walk that visits children before the next sibling, so B is 4
// and not 2. The template itself and null are no items and give 0, which in turn gives an empty
// variable name; a negative number throws.
TEST_F(ExprFyXmTest, RowNumbersCountItemsDepthFirst)
{
    EXPECT_EQ(TExprFyXm::RowNumber(a), 1);
    EXPECT_EQ(TExprFyXm::RowNumber(a1), 2);
    EXPECT_EQ(TExprFyXm::RowNumber(a2), 3);
    EXPECT_EQ(TExprFyXm::RowNumber(bRow), 4);
    EXPECT_EQ(TExprFyXm::RowNumber(mb), 0);
    EXPECT_EQ(TExprFyXm::RowNumber(nullptr), 0);
    EXPECT_EQ(TExprFyXm::RowVarName(a2), QStringLiteral("R3"));
    EXPECT_EQ(TExprFyXm::RowVarName(mb), QString());
    EXPECT_EQ(TExprFyXm::RowVarName(0), QString());
    EXPECT_EQ(TExprFyXm::RowVarName(12), QStringLiteral("R12"));
    EXPECT_THROW(TExprFyXm::RowVarName(-1), Exception);

    // A nested item's object works on the whole template, values by the same numbering.
    b.Set(a2, {{f.FyXm.Jsz, 7.5}});
    b.Set(bRow, {{f.FyXm.Jsz, 2.0}});
    // Built from a nested item, the object still climbs to the template and looks rows up there:
    // R3 is A2 with 7.5 and R4 is B with 2. R5 lies past the last row and E1 is no row variable,
    // so both read as 0. A row outside a template, such as the unit, yields no template.
    TExprFyXm expr(a1);
    EXPECT_EQ(expr.FyMb(), mb);
    EXPECT_EQ(expr.ValueOf(QStringLiteral("R3")), 7.5);
    EXPECT_EQ(expr.ValueOf(QStringLiteral("R4")), 2.0);
    EXPECT_EQ(expr.ValueOf(QStringLiteral("R5")), 0);
    EXPECT_EQ(expr.ValueOf(QStringLiteral("E1")), 0);
    EXPECT_EQ(TExprFyXm::VarValue(mb, QStringLiteral("R3")), 7.5);
    EXPECT_EQ(TExprFyXm::VarValue(nullptr, QStringLiteral("R3")), 0);
    EXPECT_EQ(TExprFyXm(dw).FyMb(), nullptr);
}

TEST_F(ExprFyXmTest, VariablesAndTheirReplacement)
{
    // Each variable is listed with its one-based position in the text: in "E1*F12+R3" the F is the
    // fourth character and the R the eighth. The return value is the number found, 0 for an empty
    // text or one with numbers only.
    QStringList vars;
    EXPECT_EQ(TExprFyXm::GetVarsOfExpr(QStringLiteral("E1*F12+R3"), vars), 3);
    EXPECT_EQ(vars, QStringList({QStringLiteral("E1=1"), QStringLiteral("F12=4"), QStringLiteral("R3=8")}));
    EXPECT_EQ(TExprFyXm::GetVarsOfExpr(QString(), vars), 0);
    EXPECT_EQ(TExprFyXm::GetVarsOfExpr(QStringLiteral("1+2"), vars), 0);

    TExprFyXm expr(mb);
    // The callback returns false to leave a name as it stands, or true after filling `value` with
    // the replacement. It is given whole names, so E22 becomes <E22> and is not split after E2.
    const TGetVarReplaceVal upper = [](const QString& name, QString& value, void*) {
        if (!name.startsWith(u'E'))
            return false;
        value = u'<' + name + u'>';
        return true;
    };
    EXPECT_EQ(expr.ExprReplaceVar(QStringLiteral("E1*F1+E22"), upper, nullptr), QStringLiteral("<E1>*F1+<E22>"));
    EXPECT_EQ(expr.ExprReplaceVar(QStringLiteral("F1+R1"), upper, nullptr), QStringLiteral("F1+R1"));
    EXPECT_EQ(expr.ExprReplaceVar(QString(), upper, nullptr), QString());

    // With several rate variables the first in the text wins, here F3 although it stands inside
    // brackets and F4 follows.
    EXPECT_EQ(TExprFyXm::GetFlVarName(QStringLiteral("E1*(R2+F3)*F4")), QStringLiteral("F3"));
    EXPECT_EQ(TExprFyXm::GetFlVarName(QStringLiteral("E1*R2")), QString());

    struct Case {
        const char* sub;
        const char* place;
        const char* expr;
        const char* result;
    };
    // `sub` is inserted directly before `place`, so "E2+" at F1 turns "E1*F1" into "E1*E2+F1". An
    // empty `place` appends it at the end, and a `place` that does not occur leaves the expression
    // as it was.
    const Case cases[] = {
        {"", "F1", "E1*F1", "E1*F1"},
        {"E2+", "F1", "E1*F1", "E1*E2+F1"},
        {"E2+", "F9", "E1*F1", "E1*F1"},
        {"+E2", "", "E1*F1", "E1*F1+E2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExprFyXm::JoinExpr(QString::fromUtf8(c.sub), QString::fromUtf8(c.place), QString::fromUtf8(c.expr)),
            QString::fromUtf8(c.result))
            << c.sub << " " << c.place;
}

TEST_F(ExprFyXmTest, RowVariablesFollowInsertedAndDeletedItems)
{
    struct Case {
        const char* expr;
        int index;
        bool increase;
        const char* result;
    };
    // `index` counts from 0, so index 1 is the row called R2. Deleting it turns R2 into 0 and
    // moves R3 down to R2; inserting there leaves R1 alone and moves R2 and R3 up by one. RZ and
    // the E and F variables are not renumbered, nor are rows before the index.
    const Case cases[] = {
        {"R1+R2+R3", 1, false, "R1+0+R2"},
        {"R1+R2+R3", 1, true, "R1+R3+R4"},
        {"R1+R2+R3", 0, false, "0+R1+R2"},
        {"(RZ+E1)*F2+R5", 2, true, "(RZ+E1)*F2+R6"},
        {"R1*F3", 5, false, "R1*F3"},
        {"", 0, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExprFyXm::RebulidRowVar(QString::fromUtf8(c.expr), c.index, c.increase), QString::fromUtf8(c.result))
            << c.expr << " at " << c.index;
}

TEST_F(ExprFyXmTest, CaptionsByKindOfVariable)
{
    // The reset is a call on the class, so its effect is not tied to the objects of this test; it
    // is repeated at the end for the tests that follow.
    TExprFyXm::ResetFlxCaptions();
    TRateList rates;
    rates.Add(QStringLiteral("F1"), 15);
    rates.Add(QStringLiteral("F2"), -2);
    TExprFyXm withRates(mb, &rates);
    TExprFyXm plain(mb);
    b.Set(a1, {{f.FyXm.Fl, 12.5}});

    // RZ has a fixed caption and a row variable shows its number in brackets. R0 names no row and
    // X1 is of no known kind, so both come back unchanged.
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("RZ"), a1), QStringLiteral("子项费用合计"));
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("R3"), a1), QStringLiteral("[3]"));
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("R0"), a1), QStringLiteral("R0"));
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("X1"), a1), QStringLiteral("X1"));
    EXPECT_EQ(withRates.CaptionOf(QStringLiteral("F1"), a1), QStringLiteral("15%"));
    // A negative rate is put in brackets so that it can follow an operator, as in E1*(-2%).
    EXPECT_EQ(withRates.CaptionOf(QStringLiteral("F2"), a1), QStringLiteral("(-2%)"));
    // Without a rate list, and with none stored in the template, the caption falls back to the
    // item's own rate, 12.5.
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("F1"), a1), QStringLiteral("12.5%"));
    // No rate-name captions in this project's library: names stand for themselves.
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("F1"), nullptr), QStringLiteral("F1"));
    EXPECT_EQ(plain.CaptionOf(QStringLiteral("E1"), a1), QStringLiteral("E1"));
    // Each variable is captioned in place while operators and brackets stay. E1 has no caption
    // here and remains as typed.
    EXPECT_EQ(withRates.ExprToCaption(QStringLiteral("(E1+R2)*F1+RZ"), a1),
        QStringLiteral("(E1+[2])*15%+子项费用合计"));
    // Without a template R2 cannot be matched to a row, so the name is returned.
    EXPECT_EQ(TExprFyXm::VarCaption(nullptr, QStringLiteral("R2"), a1), QStringLiteral("R2"));
    EXPECT_EQ(TExprFyXm::VarCaption(mb, QStringLiteral("R2"), a1), QStringLiteral("[2]"));
    TExprFyXm::ResetFlxCaptions();
}

TEST_F(ExprFyXmTest, DerivedFormsOfAnItem)
{
    TRateList rates;
    rates.Add(QStringLiteral("F1"), 15);
    rates.Add(QStringLiteral("F2"), -2);
    TExprFyXm expr(mb, &rates);
    // Both forms replace a rate variable by its percentage; the DyBds form also writes the
    // multiplication sign as ×. A formula that does not parse, such as "E1*", gives an empty
    // DyBds.
    EXPECT_EQ(expr.BdsToJss(bRow, QStringLiteral("E1*F1")), QStringLiteral("E1*15%"));
    EXPECT_EQ(expr.BdsToJss(bRow, QStringLiteral("E1*F2")), QStringLiteral("E1*(-2%)"));
    EXPECT_EQ(expr.BdsToDyBds(bRow, QStringLiteral("E1*F1")), QStringLiteral("E1×15%"));
    EXPECT_EQ(expr.BdsToDyBds(bRow, QStringLiteral("E1*")), QString());
    // A rate the list lacks takes the item's own rate.
    b.Set(bRow, {{f.FyXm.Fl, 3.0}});
    EXPECT_EQ(expr.BdsToJss(bRow, QStringLiteral("E1*F9")), QStringLiteral("E1*3%"));
    // Without a list the template's stored rates are used.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F4=12.5")}});
    TExprFyXm own(mb);
    EXPECT_EQ(own.BdsToJss(bRow, QStringLiteral("E1*F4")), QStringLiteral("E1*12.5%"));

    // The item is row 4, so rows 1 and 3 are valid operands. An item may not refer to itself,
    // which is why R4 fails for B and R1 fails for A.
    EXPECT_TRUE(expr.CheckExpr(bRow, QStringLiteral("R1+R3*F1")));
    EXPECT_FALSE(expr.CheckExpr(bRow, QStringLiteral("R4"))); // itself
    EXPECT_FALSE(expr.CheckExpr(a, QStringLiteral("R1")));
    EXPECT_FALSE(expr.CheckExpr(bRow, QStringLiteral("E1**")));
}

TEST_F(ExprFyXmTest, RepairsOfTypingSlips)
{
    TExprFyXm expr(mb);
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    };
    // Full-width brackets become plain ones, the full stop 。 becomes a decimal point, and spaces
    // beside an operator or bracket are dropped. The space in "E1 E2" separates two operands with
    // no operator between them, so the check fails and the text stays as typed.
    const Case cases[] = {
        {"E1+E2", true, "E1+E2"},
        {"（E1+E2）", true, "(E1+E2)"},
        {"E1 * F1", true, "E1*F1"},
        {"( E1 + E2 ) / 2", true, "(E1+E2)/2"},
        {"E1*0。5", true, "E1*0.5"},
        {"E1 *0。5", true, "E1*0.5"},
        {"E1 E2", false, "E1 E2"},
        {"E1*", false, "E1*"},
    };
    for (const Case& c : cases) {
        // CheckExprAdv repairs its argument in place, so each case needs its own copy and both the
        // result and the text are compared.
        QString text = QString::fromUtf8(c.in);
        EXPECT_EQ(expr.CheckExprAdv(bRow, text), c.ok) << c.in;
        EXPECT_EQ(text, QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(ExprFyXmTest, WritingAnExpression)
{
    TRateList rates;
    rates.Add(QStringLiteral("F1"), 15);
    TExprFyXm expr(mb, &rates);
    TSFDataSet& ds = fd->sdFile();
    // Logging must be on before the write, or the undo below would have no step to take back.
    ds.EnableLog = true;
    QStringList used;
    // One call writes the expression, its two derived texts and the rate Fl, and hands back the
    // rate variables used. The undo must therefore restore all of these together.
    ASSERT_EQ(expr.UpdateExpr(bRow, QStringLiteral("E1*F1"), true, true, false, &used), TExprFyXm::S_OK);
    EXPECT_EQ(Text(bRow, "Bds"), QStringLiteral("E1*F1"));
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("E1*15%"));
    EXPECT_EQ(Text(bRow, "DyBds"), QStringLiteral("E1×15%"));
    EXPECT_EQ(Float(bRow, "Fl"), 15);
    EXPECT_EQ(used, QStringList({QStringLiteral("F1")}));

    // One undo step.
    ASSERT_TRUE(ds.CmdMgr()->CanUndo());
    ASSERT_TRUE(ds.CmdMgr()->Undo());
    EXPECT_EQ(Text(bRow, "Bds"), QString());
    EXPECT_EQ(Text(bRow, "Jss"), QString());
    EXPECT_EQ(Float(bRow, "Fl"), 0);
    ASSERT_TRUE(ds.CmdMgr()->Redo());
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("E1*15%"));

    // The same text in another case: nothing to do unless the item is new.
    rates.Add(QStringLiteral("F1"), 20);
    EXPECT_EQ(expr.UpdateExpr(bRow, QStringLiteral("e1*f1"), true, false, false, nullptr), TExprFyXm::S_OK);
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("E1*15%"));
    EXPECT_EQ(expr.UpdateExpr(bRow, QStringLiteral("E1*F1"), true, false, true, nullptr), TExprFyXm::S_OK);
    EXPECT_EQ(Text(bRow, "Bds"), QStringLiteral("E1*F1"));
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("E1*20%"));
    EXPECT_EQ(Float(bRow, "Fl"), 20);

    // An invalid formula writes nothing.
    EXPECT_EQ(expr.UpdateExpr(bRow, QStringLiteral("E1*F1+R9"), false, false, false, nullptr), TExprFyXm::S_FALSE);
    EXPECT_EQ(Text(bRow, "Bds"), QStringLiteral("E1*F1"));
    // Without a rate the item's Fl becomes 0.
    EXPECT_EQ(expr.UpdateExpr(bRow, QStringLiteral("R1+R2"), false, false, false, nullptr), TExprFyXm::S_OK);
    // Jss keeps row variables by name, whereas DyBds shows them as bracketed numbers.
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("R1+R2"));
    EXPECT_EQ(Text(bRow, "DyBds"), QStringLiteral("[1]+[2]"));
    EXPECT_EQ(Float(bRow, "Fl"), 0);

    // Re-applying the item's own expression with the template's rates.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=7")}});
    // Setting Bds directly does not refresh the derived fields, so UpdateRowExpr has to rebuild
    // them, here with F1 = 7 from the template's stored list.
    b.Set(bRow, {{f.FyXm.Bds, QStringLiteral("E1*F1")}});
    TExprFyXm own(bRow);
    EXPECT_TRUE(own.UpdateRowExpr(bRow, nullptr));
    EXPECT_EQ(Text(bRow, "Jss"), QStringLiteral("E1*7%"));
    EXPECT_EQ(Float(bRow, "Fl"), 7);

    // A text longer than the field is refused or kept within it; never a throw.
    const QString huge = QStringLiteral("E1+").repeated(20000) + QStringLiteral("E1");
    EXPECT_NO_THROW(own.UpdateExpr(bRow, huge, false, false, false, nullptr));
    EXPECT_FALSE(expr.UpdateExpr(nullptr, QStringLiteral("E1"), false, false, false, nullptr) == TExprFyXm::S_OK);
}

} // namespace

namespace {

TEST_F(ExprFyXmTest, UpgradedRowNumbersAreStoredWithTheirDerivedForms)
{
    // Top-level numbering R1 (A), R2 (B), R3 (C) becomes whole-tree numbering 1, 4, 5.
    TSFRowItem* c = b.FyXm(mb, QStringLiteral("C"), QStringLiteral("R2*F1"));
    // D mixes a row that exists with one that does not. R3 meant C, the third top-level item, and
    // becomes R5; R9 matches no row and stays, so the formula fails its check and Jss remains
    // empty.
    TSFRowItem* d = b.FyXm(mb, QStringLiteral("D"), QStringLiteral("R9+R3"));
    // The rate list must be in place before the upgrade, which reads F1 from it to write 10% and
    // Fl = 10 for C.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=10")}});
    fd->DoUpgradeAFyMbbAsGRowNo(mb);
    EXPECT_EQ(Text(c, "Bds"), QStringLiteral("R4*F1"));
    EXPECT_EQ(Text(c, "Jss"), QStringLiteral("R4*10%"));
    EXPECT_EQ(Text(c, "DyBds"), QStringLiteral("[4]×10%"));
    EXPECT_EQ(Float(c, "Fl"), 10);
    // An expression that does not verify still keeps its rewritten text.
    EXPECT_EQ(Text(d, "Bds"), QStringLiteral("R9+R5"));
    EXPECT_EQ(Text(d, "Jss"), QString());
}

} // namespace
