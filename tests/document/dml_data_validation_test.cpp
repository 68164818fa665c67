// Validation messages and normalisation of item and column values, the decimal rounding to a
// unit checked against exact integer arithmetic, and every fixture item run through both.
#include "document_test_helpers.h"
#include "uSFDataHelpers.h"

#include <gtest/gtest.h>

namespace {

// Each item isolates one attribute or one combination, so a wrong message points to a single rule.
// IR, FR, DR and DTR are the required twins of IN, F, D and DT. FBAD and FHUGE carry lengths and
// units that cannot be used, the latter with a length beyond the range of int.
struct Validation : ::testing::Test {
    doctest::InlineTemplate t;
    // This refers into t, so t must stay declared before it: members are initialised in the order
    // of their declaration.
    TDmlData& d = t.data;
    void SetUp() override
    {
        t.Load(QStringLiteral(R"(
            <项 数据项代码="I" 数据类型="int" 最小值="1" 最大值="10"/>
            <项 数据项代码="IR" 数据类型="int" 必填="是"/>
            <项 数据项代码="IN" 数据类型="int"/>
            <项 数据项代码="FMAX" 数据类型="decimal" 最大值="2.5"/>
            <项 数据项代码="FMIN" 数据类型="decimal" 最小值="-1"/>
            <项 数据项代码="F" 数据类型="decimal"/>
            <项 数据项代码="FR" 数据类型="decimal" 必填="是"/>
            <项 数据项代码="F1" 数据类型="decimal" 长度="1"/>
            <项 数据项代码="F2" 数据类型="decimal" 长度="2"/>
            <项 数据项代码="FU" 数据类型="decimal" 最小单位="0.5"/>
            <项 数据项代码="FBAD" 数据类型="decimal" 长度="-3" 最小单位="-1"/>
            <项 数据项代码="FHUGE" 数据类型="decimal" 长度="99999999999"/>
            <项 数据项代码="Y" 数据类型="year"/>
            <项 数据项代码="YR" 数据类型="year" 最小值="2000" 最大值="2100"/>
            <项 数据项代码="S5" 数据类型="string" 长度="5"/>
            <项 数据项代码="MS" 数据类型="string" 是否枚举="是" 多选="是" 枚举类型="AB"/>
            <项 数据项代码="SS" 数据类型="string" 是否枚举="是" 枚举类型="AB"/>
            <项 数据项代码="OS" 数据类型="string" 是否枚举="是" 允许例外值="是" 枚举类型="AB"/>
            <项 数据项代码="PF" 数据类型="string" 行长度="3" 换行符=";" 固定行长="是"/>
            <项 数据项代码="PV" 数据类型="string" 行长度="3" 换行符=";"/>
            <项 数据项代码="D" 数据类型="date"/>
            <项 数据项代码="DR" 数据类型="date" 必填="是"/>
            <项 数据项代码="DT" 数据类型="datetime"/>
            <项 数据项代码="DTR" 数据类型="datetime" 必填="是"/>
            <项 数据项代码="B" 数据类型="int"/>
            <项 数据项代码="IH" 数据类型="int" 关联域代码="B" 关联域运算="2" 关联域提示="太小"/>
            <表 数据表代码="T" 子目名称="表">
              <数据列>
                <列 数据列代码="A" 数据列名称="甲" 数据类型="string" 长度="3" 是否枚举="是" 枚举类型="AB"/>
                <列 数据列代码="N" 数据列名称="数" 数据类型="int" 最大值="5" 关联域代码="A" 关联域运算="1" 关联域提示="列提示"/>
                <列 数据列代码="R" 数据列名称="日" 数据类型="date" 必填="是"><必填排除><条件 域代码="A" 域值="B"/></必填排除></列>
                <列 数据列代码="X" 数据列名称="小数" 数据类型="decimal" 长度="1" 最小单位="0.25"/>
              </数据列>
            </表>)"),
            QStringLiteral(R"(<AB><条目 值="A"/><条目 值="B"/></AB>)"));
    }
    TSFRowItem* Row(const char* code) { return d.FindPropRow(QString::fromLatin1(code)); }
};

// The tables hold Chinese messages as plain char texts, which fromLatin1 would garble.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// An empty message means the value is accepted. Numbers may be expressions and are judged by their
// result: 2*3 is 6 and lies within 1~10, 2*6 is 12 and does not. With both limits given the
// message names the range, with one it names that limit. Numbers too large for their type get the
// same message as text that is no number.
TEST_F(Validation, ItemMessages)
{
    // The form of a year is checked before its range: for YR, 1499 is refused as a year, while
    // 1999 passes that step and fails at 2000~2100. A multiple choice is split at commas and may
    // be empty; the single choice SS takes neither an empty text nor A,B. Entries match regardless
    // of case, and OS also accepts values outside its list.
    const struct {
        char kind; // s string, i integer, f decimal, d date, t date-time
        const char* item;
        const char* value;
        const char* message;
    } cases[] = {
        {'i', "I", "0", "输入值不在规定的范围1~10内"},
        {'i', "I", "11", "输入值不在规定的范围1~10内"},
        {'i', "I", "5", ""},
        {'i', "I", "2*3", ""},
        {'i', "I", "2*6", "输入值不在规定的范围1~10内"},
        {'i', "IN", "abc", "应输入数字"},
        {'i', "IN", "99999999999", "应输入数字"},
        {'i', "IN", "1E400", "应输入数字"},
        {'i', "IN", "2147483647", ""},
        {'f', "FMAX", "3", "输入值已超过规定的最大值：2.5"},
        {'f', "FMAX", "2.5", ""},
        {'f', "FMIN", "-1.5", "输入值已低于规定的最小值：-1"},
        {'f', "F", "NAN", "应输入数字"},
        {'f', "F", "INF", "应输入数字"},
        {'f', "F", "1E400", "应输入数字"},
        {'f', "F", "1,5", "应输入数字"},
        {'f', "F", "0.1*3", ""},
        {'i', "Y", "99", "应输入四位数字年份"},
        {'i', "Y", "3000", "应输入四位数字年份"},
        {'i', "Y", "1999", ""},
        {'i', "YR", "1499", "应输入四位数字年份"},
        {'i', "YR", "1999", "输入值不在规定的范围2000~2100内"},
        {'s', "S5", "abcdef", "字符数量超出5个"},
        {'s', "S5", "abcde", ""},
        {'s', "MS", "A,B", ""},
        {'s', "MS", "a", ""},
        {'s', "MS", "", ""},
        {'s', "MS", "A,C", "必须从列项中选取值"},
        {'s', "SS", "", "必须从列项中选取值"},
        {'s', "SS", "A,B", "必须从列项中选取值"},
        {'s', "OS", "C", ""},
        {'s', "PF", "abc;de", "每项长度应为3位, 多项之间用\";\"分隔"},
        {'s', "PF", "abc;def", ""},
        {'s', "PV", "abcd;a", "每项长度不应超出3位, 多项之间用\";\"分隔"},
        {'s', "PV", "ab;c", ""},
        {'d', "D", "2024-02-30", "应输入日期格式"},
        {'d', "D", "2024-13-01", "应输入日期格式"},
        {'d', "D", "2024-02-29", ""},
        {'t', "DT", "2024-03-01", "应输入日期时间格式"},
        {'t', "DT", "2024-03-01 08:30:00", ""},
        {'i', "IH", "1", "太小"},
    };
    // IH is checked against the value of B, so B must be filled before the loop. With 5 in B, the
    // value 1 is refused with the item's own hint.
    TSFRowItemHelper::SetIntValue(Row("B"), d.sd_IntProp_Value, 5);
    for (const auto& c : cases) {
        TSFRowItem* row = Row(c.item);
        const QString value = U(c.value);
        QString message;
        // The letter picks the method, not the type of the item: the year items run through the
        // integer check, which has to notice their type by itself.
        switch (c.kind) {
        case 's':
            message = d.FindAsStrErrMsg(row, value);
            break;
        case 'i':
            message = d.FindAsIntErrMsg(row, value);
            break;
        case 'f':
            message = d.FindAsFloatErrMsg(row, value);
            break;
        case 'd':
            message = d.FindAsDateErrMsg(row, value);
            break;
        default:
            message = d.FindAsDateTimeErrMsg(row, value);
            break;
        }
        EXPECT_EQ(message, U(c.message)) << c.item << " " << c.value;
    }
    // The leading blank makes the text four characters long, so counting characters without
    // looking at the digits would let it pass.
    EXPECT_EQ(TDmlData::FindAsYearErrMsg(QStringLiteral(" 999")), U("应输入四位数字年份"));
}

// The text is rewritten in place. Where it cannot be used, an optional item is cleared; a required
// number becomes 0, and a required date keeps the text as typed.
TEST_F(Validation, ItemNormalisation)
{
    // Integers round halves to the even neighbour, 2.5 to 2 and 3.5 to 4, while decimal places
    // round halves away from zero. That must hold for the decimal text: 1.005 gives 1.01 although
    // its binary value lies slightly below the half. A smallest unit always rounds upwards, so
    // with 0.5 the value 12.3 becomes 12.5 and -12.3 becomes -12. Unusable lengths and units leave
    // the number as it is.
    const struct {
        char kind; // s string, i integer, f decimal, y year, d date, t date-time
        const char* item;
        const char* value;
        const char* result;
    } cases[] = {
        {'i', "IN", "2*3", "6"},
        {'i', "IN", "2.5", "2"},
        {'i', "IN", "3.5", "4"},
        {'i', "IN", " +007 ", "7"},
        {'i', "IN", "12。0", "12"},
        {'i', "IN", "abc", ""},
        {'i', "IR", "abc", "0"},
        {'i', "IN", "", ""},
        {'i', "IR", "", "0"},
        {'i', "IN", "99999999999", ""},
        {'i', "IN", "1E400", ""},
        {'f', "F", " 12。5 ", "12.5"},
        {'f', "F", "0.1+0.2", "0.3"},
        {'f', "F", "NAN", ""},
        {'f', "FR", "INF", "0"},
        {'f', "FR", "", "0"},
        {'f', "F1", "12.26", "12.3"},
        {'f', "F1", "12.24", "12.2"},
        {'f', "F1", "-12.26", "-12.3"},
        {'f', "F2", "1.005", "1.01"},
        {'f', "F2", "0.285", "0.29"},
        {'f', "FU", "12.3", "12.5"},
        {'f', "FU", "12.5", "12.5"},
        {'f', "FU", "-12.3", "-12"},
        {'f', "FBAD", "1.234", "1.234"},
        {'f', "FHUGE", "1.234", "1.234"},
        {'s', "S5", "abcdef", "abcde"},
        {'y', "Y", "2024-03-01 08:30:00", "2024"},
        {'y', "Y", "2024", "2024"},
        {'d', "D", "2024-03-01 08:30:00", "2024-03-01"},
        {'d', "D", " 2024-03-01 ", "2024-03-01"},
        {'d', "D", "2024-02-30", ""},
        {'d', "DR", "2024-02-30", "2024-02-30"},
        {'t', "DT", "2024-03-01", ""},
        {'t', "DTR", "2024-03-01", "2024-03-01"},
    };
    for (const auto& c : cases) {
        TSFRowItem* row = Row(c.item);
        QString value = U(c.value);
        switch (c.kind) {
        case 's':
            d.HandleAsStr(row, value);
            break;
        case 'i':
            d.HandleAsInt(row, value);
            break;
        case 'f':
            d.HandleAsFloat(row, value);
            break;
        case 'y':
            d.HandleAsYear(row, value);
            break;
        case 'd':
            d.HandleAsDate(row, value);
            break;
        default:
            d.HandleAsDateTime(row, value);
            break;
        }
        EXPECT_EQ(value, U(c.result)) << c.item << " '" << c.value << "'";
    }
}

// For a column, other values of the same record come from the finder passed in, not from the
// template. The two finders differ in the value of column A alone.
TEST_F(Validation, ColumnFormsReadTheRecordThroughTheFinder)
{
    TSFRowItem* table = Row("T");
    const TCodeValueFinder recordA
        = [](const QString& code) { return code == u"A" ? QStringLiteral("A") : QString(); };
    const TCodeValueFinder recordB
        = [](const QString& code) { return code == u"A" ? QStringLiteral("B") : QString(); };
    // ABCD is both too long and not in the list; the message shows that the length is checked
    // first.
    EXPECT_EQ(
        d.FindAsStrErrMsg(table, QStringLiteral("A"), QStringLiteral("ABCD"), recordA), U("字符数量超出3个"));
    EXPECT_EQ(
        d.FindAsStrErrMsg(table, QStringLiteral("A"), QStringLiteral("C"), recordA), U("必须从列项中选取值"));
    EXPECT_EQ(d.FindAsIntErrMsg(table, QStringLiteral("N"), QStringLiteral("6"), recordA),
        U("输入值已超过规定的最大值：5"));
    EXPECT_EQ(d.FindAsIntErrMsg(table, QStringLiteral("N"), QStringLiteral("x"), recordA), U("应输入数字"));
    // N is an integer column, yet the year check applies, because the method called decides the
    // check.
    EXPECT_EQ(d.FindAsYearErrMsg(table, QStringLiteral("N"), QStringLiteral("12"), recordA),
        U("应输入四位数字年份"));
    EXPECT_EQ(
        d.FindAsDateErrMsg(table, QStringLiteral("R"), QStringLiteral("x"), recordA), U("应输入日期格式"));
    EXPECT_EQ(d.FindAsFloatErrMsg(table, QStringLiteral("X"), QStringLiteral("1.5"), recordA), QString());

    QString value = QStringLiteral("bad");
    // R is required except where A holds B. The same unusable text is thus kept for the first
    // record and cleared for the second, which still finds bad in the variable.
    d.HandleAsDate(table, QStringLiteral("R"), value, recordA);
    EXPECT_EQ(value, QStringLiteral("bad")) << "required in this record: kept";
    d.HandleAsDate(table, QStringLiteral("R"), value, recordB);
    EXPECT_EQ(value, QString()) << "not required in this record: cleared";
    value = QStringLiteral("1.26");
    d.HandleAsFloat(table, QStringLiteral("X"), value, recordA);
    // One decimal place turns 1.26 into 1.3, and the next multiple of 0.25 above that is 1.5.
    EXPECT_EQ(value, QStringLiteral("1.5"));
    value = QStringLiteral("abcdef");
    // Normalising cuts the text to three characters but leaves abc in place although the list does
    // not contain it; reporting that is the task of the message methods.
    d.HandleAsStr(table, QStringLiteral("A"), value, recordA);
    EXPECT_EQ(value, QStringLiteral("abc"));
}

// IsRowError does not validate a filled value: it reads the message stored in the row. The message
// therefore has to be written first, as done here by hand for IN and for the table, which keeps
// its message in a property of its own. The root and a null row are never in error.
TEST_F(Validation, RowErrors)
{
    EXPECT_TRUE(d.IsRowError(Row("IR"))) << "required and empty";
    EXPECT_FALSE(d.IsRowError(Row("IN")));
    TSFRowItemHelper::SetStrValue(Row("IN"), d.sd_IntProp_SrcValue, QStringLiteral("x"), false);
    EXPECT_FALSE(d.IsRowError(Row("IN"))) << "a filled item is in error only through its message";
    TSFRowItemHelper::SetStrValue(Row("IN"), d.sd_IntProp_ErrMsg, QStringLiteral("应输入数字"), false);
    EXPECT_TRUE(d.IsRowError(Row("IN")));
    EXPECT_FALSE(d.IsRowError(Row("T")));
    TSFRowItemHelper::SetStrValue(Row("T"), d.sd_DataTable_ErrMsg, QStringLiteral("不可为空"), false);
    EXPECT_TRUE(d.IsRowError(Row("T")));
    EXPECT_FALSE(d.IsRowError(d.sd.SFRoot()));
    EXPECT_FALSE(d.IsRowError(nullptr));
}

// The expected value is computed in whole cents, where rounding up is exact: 12 cents with unit 5
// give (12 + 4) / 5 * 5 = 15.
TEST(RoundUpToUnitTest, TwoDecimalValuesAgainstIntegerArithmetic)
{
    const int unitsInCents[] = {1, 5, 10, 20, 25, 50};
    for (int unit : unitsInCents) {
        for (int cents = 0; cents <= 2000; ++cents) {
            double value = cents / 100.0;
            RoundUpToUnit(value, unit / 100.0);
            const int expected = (cents + unit - 1) / unit * unit;
            // The comparison is exact on purpose: the result must be the very double closest to
            // the decimal value, not merely a near one.
            ASSERT_EQ(value, expected / 100.0) << cents << " unit " << unit;
        }
    }
    // Rounding up means towards plus infinity, so -1.7 becomes -1.5. Exact multiples stay, a unit
    // of zero or less changes nothing, and neither huge nor tiny values may be damaged on the way.
    const struct {
        double value, unit, result;
    } cases[] = {
        {1.7, 0.1, 1.7},
        {-1.7, 0.5, -1.5},
        {-2, 0.5, -2},
        {3, 0, 3},
        {3, -1, 3},
        {1e300, 0.1, 1e300},
        {1.5e-7, 1e-7, 2e-7},
    };
    for (const auto& c : cases) {
        double value = c.value;
        RoundUpToUnit(value, c.unit);
        EXPECT_EQ(value, c.result) << c.value << " unit " << c.unit;
    }
    double nan = std::nan("");
    RoundUpToUnit(nan, 0.5);
    // NaN is not equal to itself, so the result has to be tested with isnan.
    EXPECT_TRUE(std::isnan(nan));
}

TEST_F(Validation, DecimalRoundingAgainstDecimalOracle)
{
    for (int cents = -2000; cents <= 2000; ++cents) {
        QString text = QString::number(cents / 100.0, 'f', 2);
        d.HandleAsFloat(Row("F1"), text);
        // The sign is applied after rounding, which sends halves away from zero: -5 cents give
        // -0.1. For -4 cents the integer product is a plain 0, so the text expected is 0 and not
        // -0.
        const int tenths = (std::abs(cents) + 5) / 10 * (cents < 0 ? -1 : 1);
        ASSERT_EQ(text, QString::number(tenths / 10.0, 'g', 15)) << cents;
    }
}

// Each item goes through the methods of the other types as well, whatever its own type. The
// results are not compared; the test is about no call raising.
TEST(DmlValidationFixtures, EveryItemValidatesAndNormalisesWithoutRaising)
{
    const char* files[] = {"投标.xml", "招标.xml", "招标(资格预审).xml", "资格预审.xml", "资格预审申请.xml"};
    const QString samples[] = {QString(), QStringLiteral("abc"), QStringLiteral("12.5"),
        QStringLiteral("2024-02-30"), QStringLiteral("1E400"), QStringLiteral("2024-01-01 08:00:00")};
    for (const char* file : files) {
        TDmlData d;
        d.LoadFrom(doctest::FixturePath(U(file)));
        QStringList codes;
        QHash<QString, TSFRowItem*> dict;
        d.PickAllPropCodes(codes, dict);
        for (const QString& code : codes) {
            TSFRowItem* row = d.FindPropRow(code);
            for (const QString& sample : samples) {
                QString value = sample;
                d.FindAsStrErrMsg(row, value);
                d.FindAsIntErrMsg(row, value);
                d.FindAsFloatErrMsg(row, value);
                d.FindAsDateErrMsg(row, value);
                d.FindAsDateTimeErrMsg(row, value);
                d.HandleAsStr(row, value);
                d.HandleAsInt(row, value);
                // The handlers rewrite the text, so it is reset to let the decimal and date
                // handlers start from the sample itself. HandleAsInt and HandleAsDateTime instead
                // get what the handler before them left.
                value = sample;
                d.HandleAsFloat(row, value);
                value = sample;
                d.HandleAsDate(row, value);
                d.HandleAsDateTime(row, value);
                d.IsRowError(row);
            }
        }
        // Without codes the loops above would make no call and the test would pass without having
        // checked anything.
        EXPECT_FALSE(codes.isEmpty()) << file;
    }
}
