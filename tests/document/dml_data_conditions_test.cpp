// Conditions, enumerations chosen by conditions, hidden/required/not-applicable items, derived
// values, relation hints and blank hints of the dictionary.
#include "document_test_helpers.h"
#include "uSFDataHelpers.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// Feeds small inline dictionaries to TDmlData and checks the answers that hang on conditions:
// enumeration choice, hiding, being required or not applicable, derived values and hints. A
// condition asks for the value of a code, and either a finder passed by the test or the value
// stored in the dictionary's own row answers it. MapFinder builds such a finder from a map it
// copies, so a code absent from the map answers with an empty string. Tests first load the
// template, then set the row values that the later calls read. The last test runs the same calls
// over whole template fixtures.
TCodeValueFinder MapFinder(const QMap<QString, QString>& values)
{
    return [values](const QString& code) { return values.value(code); };
}

// The reference d binds to t.data, and members are initialised in declaration order, so t has to
// stay above d. Each test gets its own fixture object, so stored values don't leak from one test
// to the next.
struct Conditions : ::testing::Test {
    doctest::InlineTemplate t;
    TDmlData& d = t.data;
    // Codes go through Latin-1, so only plain codes such as "K" fit here. An unknown code gives a
    // null row, which the callers hand on without a check.
    TSFRowItem* Row(const char* code) { return d.FindPropRow(QString::fromLatin1(code)); }
    // Writes the value field of the string class, so the code must name a string item, such as K,
    // which has no 数据类型.
    void SetStr(const char* code, const QString& value)
    {
        TSFRowItemHelper::SetStrValue(Row(code), d.sd_StrProp_Value, value, false);
    }
};

} // namespace

// The first element of each fragment is the condition under test. The finder knows only A, so B
// and UNKNOWN answer empty and match a 域值 of "".
TEST(DmlConditions, TruthTable)
{
    // Equality ignores case ("x" holds for "X") while 包含 respects it ("A" is in "BAC" but not in
    // "bac"). An operand left out makes 包含 false and 不包含 true. In the nested case with A = "y",
    // the 或者 group holds through its second leaf and B's empty answer equals "", so the outer
    // group holds too.
    const struct {
        const char* xml;
        const char* current; // the finder's answer for code A
        bool holds;
    } cases[] = {
        {R"(<g><c 域代码="A" 域值="x"/></g>)", "X", true},
        {R"(<g><c 域代码="A" 匹配关系="等于" 域值="x"/></g>)", "y", false},
        {R"(<g><c 域代码="A" 匹配关系="不等于" 域值="x"/></g>)", "X", false},
        {R"(<g><c 域代码="A" 匹配关系="不等于" 域值="x"/></g>)", "y", true},
        {R"(<g><c 域代码="A" 匹配关系="包含" 域值="A"/></g>)", "BAC", true},
        {R"(<g><c 域代码="A" 匹配关系="包含" 域值="A"/></g>)", "bac", false},
        {R"(<g><c 域代码="A" 匹配关系="包含"/></g>)", "BAC", false},
        {R"(<g><c 域代码="A" 匹配关系="不包含" 域值="A"/></g>)", "bac", true},
        {R"(<g><c 域代码="A" 匹配关系="不包含"/></g>)", "BAC", true},
        {R"(<g><c 域代码="A" 匹配关系="大于" 域值="x"/></g>)", "X", true}, // unknown: equality
        {R"(<g/>)", "", true},
        {R"(<g 条件关系="或者"/>)", "", false},
        {R"(<g><c 域代码="A" 域值="x"/><c 域代码="A" 域值="y"/></g>)", "x", false},
        {R"(<g 条件关系="或者"><c 域代码="A" 域值="x"/><c 域代码="A" 域值="y"/></g>)", "y", true},
        {R"(<g><h 条件关系="或者"><c 域代码="A" 域值="x"/><c 域代码="A" 域值="y"/></h><c 域代码="B" 域值=""/></g>)",
            "y", true},
        {R"(<g><h 条件关系="或者"/></g>)", "x", true}, // without children it is a leaf, not a group
        {R"(<g 域代码="A" 域值="x"/>)", "x", true}, // a childless element naming a field is its own leaf
        {R"(<g 域代码="A" 域值="x"/>)", "y", false},
        {R"(<g 域代码="A" 匹配关系="不等于" 域值="x"/>)", "y", true},
        {R"(<g><值>text</值></g>)", "x", true}, // the "值" leaf compares the empty code's answer
        {R"(<g><c 域代码="UNKNOWN" 域值=""/></g>)", "x", true},
    };
    for (const auto& c : cases) {
        pugi::xml_document doc;
        // The node handed to CheckConditions points into doc, so doc has to stay alive until the
        // check is done.
        ASSERT_TRUE(doc.load_string(c.xml));
        const TCodeValueFinder finder = MapFinder({{QStringLiteral("A"), QString::fromUtf8(c.current)}});
        EXPECT_EQ(TDmlData::CheckConditions(doc.first_child(), finder), c.holds)
            << c.xml << " / " << c.current;
    }
    // Code A would need an answer here, and the leaf expects "", so the condition can only hold if
    // a missing finder is taken as an empty answer.
    pugi::xml_document doc;
    doc.load_string(R"(<g><c 域代码="A" 域值=""/></g>)");
    EXPECT_TRUE(TDmlData::CheckConditions(doc.first_child(), TCodeValueFinder()))
        << "a null finder answers empty";
}

// The four items cover the sources of an enumeration name: S has the 枚举类型 attribute, CAP falls
// back to its caption, C adds conditional choices to the attribute, and E holds an empty 枚举类型
// element, which yields no name.
TEST_F(Conditions, EnumNameWithAndWithoutFinder)
{
    // The first 选择 of C has an empty 类型 and no condition. It must not end the search, or K = 3
    // would never reach the choice of 丙.
    t.Load(QStringLiteral(R"(
        <项 数据项代码="S" 子目名称="甲" 是否枚举="是" 枚举类型="乙"/>
        <项 数据项代码="CAP" 子目名称="甲" 是否枚举="是"/>
        <项 数据项代码="C" 子目名称="丙" 是否枚举="是" 枚举类型="甲">
          <规则><枚举类型>
            <选择 类型=""/>
            <选择 类型="乙"><条件 域代码="K" 域值="2"/></选择>
            <选择 类型="丙"><条件 域代码="K" 域值="3"/></选择>
          </枚举类型></规则>
        </项>
        <项 数据项代码="E" 子目名称="丁" 是否枚举="是"><枚举类型/></项>)"),
        QStringLiteral(R"(<甲><条目 值="a1"/></甲><乙><条目 值="b1"/><条目 值="b 2"/></乙>
                          <丙 显示描述="是"><条目 值="1" 描述="甲"/><条目 值="2" 描述="乙"/></丙>)"));
    const pugi::xml_node c = d.FindRowNode(Row("C"));
    EXPECT_EQ(d.FindEnumName(c, "子目名称", MapFinder({{"K", "3"}})), QStringLiteral("丙"));
    // C's caption is 丙 and its attribute is 甲, so an empty result shows that neither is used as a
    // fallback once the choices have been tried with a finder.
    EXPECT_EQ(d.FindEnumName(c, "子目名称", MapFinder({{"K", "9"}})), QString())
        << "a conditional choice without a match still counts as made";
    EXPECT_EQ(d.FindEnumName(c, "子目名称", {}), QStringLiteral("甲"))
        << "without a finder the attribute wins";
    EXPECT_EQ(d.FindEnumName(d.FindRowNode(Row("S")), "子目名称", MapFinder({})), QStringLiteral("乙"));
    EXPECT_EQ(d.FindEnumName(d.FindRowNode(Row("CAP")), "子目名称", {}), QStringLiteral("甲"));
    EXPECT_EQ(d.FindEnumName(d.FindRowNode(Row("E")), "子目名称", MapFinder({})), QString());
    EXPECT_EQ(d.FindEnumName(pugi::xml_node(), "子目名称", {}), QString());

    // Values are joined with commas, and one holding a blank is put in quotes so that it can be
    // told apart when the text is split again.
    EXPECT_EQ(d.FindValueListText(Row("S"), {}, false), QStringLiteral("b1,\"b 2\""));
    // The list starts with an entry to show that FindValueList appends. It returns the number of
    // values it added, here 2, and not the size of the list, which is 3.
    QStringList values {QStringLiteral("history")};
    EXPECT_EQ(d.FindValueList(Row("C"), MapFinder({{"K", "3"}}), values, true), 2);
    EXPECT_EQ(values, (QStringList {"history", "1=甲", "2=乙"}));
    EXPECT_EQ(d.FindValueList(Row("E"), {}, values, false), 0);

    // The text is converted part by part: 1 becomes 甲, while 3 has no entry in 丙 and stays as it
    // is. One converted part is enough for a true result.
    QString text = QStringLiteral("1,3");
    EXPECT_TRUE(d.ConvertAsDescText(Row("C"), text, MapFinder({{"K", "3"}})));
    EXPECT_EQ(text, QStringLiteral("甲,3"));
    text = QStringLiteral("b1");
    EXPECT_FALSE(d.ConvertAsDescText(Row("S"), text, {})) << "no descriptions to show";
    text.clear();
    EXPECT_FALSE(d.ConvertAsDescText(Row("C"), text, {}));
}

// An item marked hidden or required can carry an exclusion, and the mark is lifted when that
// exclusion holds. IsHidedByCondition tells whether such an exclusion exists, which is why it is
// false for H1 although H1 is hidden.
TEST_F(Conditions, HiddenRequiredAndNotApplicable)
{
    t.Load(QStringLiteral(R"(
        <项 数据项代码="K"/>
        <项 数据项代码="N" 数据类型="int"/>
        <项 数据项代码="F" 数据类型="decimal"/>
        <项 数据项代码="H1" 隐藏="是"/>
        <项 数据项代码="H2" 隐藏="是"><隐藏排除 条件关系="或者"/></项>
        <项 数据项代码="H3" 隐藏="是"><隐藏排除/></项>
        <项 数据项代码="H5" 隐藏="是"><隐藏排除 域代码="K" 域值="show"/></项>
        <项 数据项代码="H4" 隐藏="是"><隐藏排除><条件 域代码="K" 域值="show"/><条件 域代码="N" 匹配关系="不等于" 域值="0"/><条件 域代码="K" 匹配关系="不等于" 域值="x"/></隐藏排除></项>
        <项 数据项代码="R1" 必填="是"><必填排除><条件 域代码="K" 域值="no"/></必填排除></项>
        <项 数据项代码="D1" 不适用条件域="K" 不适用条件域值="X|Y"/>
        <项 数据项代码="D2" 不适用条件域="K"/>
        <项 数据项代码="D3" 不适用条件域="N" 不适用条件域值="0"/>
        <项 数据项代码="D4" 不适用条件域="F" 不适用条件域值="0"/>
        <项 数据项代码="D5" 不适用条件域="D5" 不适用条件域值="x"/>
        <项 数据项代码="D6" 不适用条件域="NOPE"/>)"));
    EXPECT_TRUE(d.IsHided(Row("H1")));
    EXPECT_FALSE(d.IsHidedByCondition(Row("H1")));
    EXPECT_TRUE(d.IsHided(Row("H2"))) << "an empty 或者 group never holds";
    EXPECT_TRUE(d.IsHidedByCondition(Row("H2")));
    EXPECT_FALSE(d.IsHided(Row("H3"))) << "an empty group always holds";
    // K has no value yet, so the first of the three conditions fails and the exclusion doesn't
    // lift the mark.
    EXPECT_TRUE(d.IsHided(Row("H4")));
    // "SHOW" equals "show" without regard to case, "1" differs from "0" and "SHOW" differs from
    // "x". All three conditions hold, so the item is shown.
    EXPECT_FALSE(d.IsHided(Row("H4"), MapFinder({{"K", "SHOW"}, {"N", "1"}})));
    EXPECT_TRUE(d.IsHided(Row("H5"))) << "an exclusion written as one condition on itself";
    EXPECT_TRUE(d.IsHidedByCondition(Row("H5")));
    EXPECT_FALSE(d.IsHided(Row("H5"), MapFinder({{"K", "show"}})));
    QStringList own;
    d.FindHideActionCodes(Row("H5"), own);
    EXPECT_EQ(own, QStringList {"K"});
    // The list already holds N, and H4 names K, N and K again. The result N, K shows that codes
    // are added once, counting those present before the call.
    QStringList codes {QStringLiteral("N")};
    d.FindHideActionCodes(Row("H4"), codes);
    EXPECT_EQ(codes, (QStringList {"N", "K"}));
    // H1 has no exclusion and so adds nothing; the size stays at 2.
    d.FindHideActionCodes(Row("H1"), codes);
    EXPECT_EQ(codes.size(), 2);

    EXPECT_TRUE(d.IsNotNull(Row("R1")));
    // R1 is required until K answers "no". The finder says "No", which matches because equality
    // ignores case.
    EXPECT_FALSE(d.IsNotNull(Row("R1"), MapFinder({{"K", "No"}})));
    EXPECT_FALSE(d.IsNotNull(Row("K")));
    EXPECT_FALSE(d.IsNotNull(nullptr));

    // D1 lists its values separated by "|" and compares them without case, so "y" meets X|Y. D2
    // lists no values and is disabled exactly when K is empty. D5 names itself and D6 an unknown
    // code, and both stay enabled.
    const struct {
        const char* item;
        const char* k; // text value of K
        bool disabled;
    } cases[] = {
        {"D1", "y", true},
        {"D1", "z", false},
        {"D1", "", false},
        {"D2", "", true},
        {"D2", "a", false},
        {"D5", "", false},
        {"D6", "", false},
    };
    // IsDisnabled gets no finder and reads K from its row, so K is written anew for each case and
    // the cases don't depend on their order.
    for (const auto& c : cases) {
        SetStr("K", QString::fromUtf8(c.k));
        EXPECT_EQ(d.IsDisnabled(Row(c.item)), c.disabled) << c.item << " K=" << c.k;
    }
    TSFRowItemHelper::SetIntValue(Row("N"), d.sd_IntProp_Value, 0);
    EXPECT_TRUE(d.IsDisnabled(Row("D3"))) << "integer fields are read";
    // SetFloatValue takes its flag before the number, whereas SetStrValue takes it last. Swapping
    // the two here could still compile, since false and 0 convert to each other.
    TSFRowItemHelper::SetFloatValue(Row("F"), d.sd_FloatProp_Value, false, 0);
    EXPECT_FALSE(d.IsDisnabled(Row("D4"))) << "decimal fields hold 0 when empty, so they read as empty";
}

// UpdateValue works on the caller's string: it returns true when it has put a derived value there
// and false when it has left the string alone. The base comes from the row named by 关联域代码, so
// these rows are filled before the calls.
TEST_F(Conditions, DerivedValuesAndHints)
{
    t.Load(QStringLiteral(R"(
        <项 数据项代码="DT" 数据类型="datetime"/>
        <项 数据项代码="PD" 数据类型="date"/>
        <项 数据项代码="B" 数据类型="int"/>
        <项 数据项代码="BD" 数据类型="decimal"/>
        <项 数据项代码="T1" 数据类型="datetime" 关联域代码="DT" 关联域运算="3" 关联域提示="h"/>
        <项 数据项代码="T2" 数据类型="date" 关联域代码="PD" 关联域运算="+30" 关联域提示="h"/>
        <项 数据项代码="T3" 数据类型="date" 关联域代码="DT" 关联域运算="3"/>
        <项 数据项代码="I1" 数据类型="int" 关联域代码="B" 关联域运算="2" 关联域提示="h"/>
        <项 数据项代码="I2" 数据类型="int" 关联域代码="B" 关联域运算="-2" 关联域提示="h"/>
        <项 数据项代码="F1" 数据类型="decimal" 关联域代码="BD" 关联域运算="0.2" 关联域提示="h"/>
        <项 数据项代码="F2" 数据类型="decimal" 关联域代码="BD" 关联域运算="*0.2" 关联域提示="h"/>
        <项 数据项代码="C1" 数据类型="string" 关联域代码="B"/>
        <项 数据项代码="SELF" 数据类型="int" 关联域代码="SELF" 关联域运算="1"/>
        <项 数据项代码="BR" 数据类型="int" 关联域代码="[B]+[BD]" 关联域运算="1"/>)"));
    // DT and PD keep these values for the whole test. B is set again for each case, and BD only
    // before the decimal checks.
    TSFRowItemHelper::SetStrValue(
        Row("DT"), d.sd_DateTimeProp_Value, QStringLiteral("2024-01-01 08:00:00"), false);
    TSFRowItemHelper::SetStrValue(Row("PD"), d.sd_DateProp_Value, QStringLiteral("2024-01-01"), false);
    // The base plus the offset is a limit. A positive offset makes it a lower limit: with B = 5
    // and offset 2, "3" is raised to 7 and "9" stays. A negative one makes it an upper limit: with
    // -2 the limit is 3, so "9" drops to 3 and "1" stays. An empty value takes the limit, and C1,
    // which has no offset, takes the base itself.
    const struct {
        const char* item;
        const char* trigger;
        int base; // value of B
        const char* before;
        bool derived;
        const char* after;
    } cases[] = {
        {"T1", "DT", 0, "", true, "2024-01-04 08:00:00"},
        {"T1", "dt", 0, "2024-01-05 08:00:00", false, "2024-01-05 08:00:00"},
        // A derived value takes the form of the item's type, whatever the old value looked like.
        {"T1", "DT", 0, "2024-01-02", true, "2024-01-04 08:00:00"},
        {"T1", "B", 0, "", false, ""},
        {"T2", "PD", 0, "", true, "2024-01-31"},
        {"T3", "DT", 0, "", true, "2024-01-04"}, // a date item from a date-time field
        {"T2", "PD", 0, "2024-01-02", true, "2024-01-31"},
        {"I1", "B", 5, "", true, "7"},
        {"I1", "B", 5, "3", true, "7"},
        {"I1", "B", 5, "9", false, "9"},
        {"I1", "B", -5, "-10", true, "-3"}, // the offset's sign decides the side
        {"I2", "B", 5, "9", true, "3"},
        {"I2", "B", 5, "1", false, "1"},
        {"C1", "B", 5, "x", true, "5"},
        {"SELF", "SELF", 0, "4", false, "4"},
        {"BR", "B", 5, "1", false, "1"},
    };
    for (const auto& c : cases) {
        TSFRowItemHelper::SetIntValue(Row("B"), d.sd_IntProp_Value, c.base);
        // UpdateValue may overwrite its argument, so each case starts from its own copy of the
        // text.
        QString value = QString::fromUtf8(c.before);
        EXPECT_EQ(d.UpdateValue(Row(c.item), value, QString::fromUtf8(c.trigger)), c.derived)
            << c.item << " " << c.before;
        // Checked for refused updates as well, because a false result must leave the text as it
        // was.
        EXPECT_EQ(value, QString::fromUtf8(c.after)) << c.item << " " << c.before;
    }
    // As doubles, 0.1 + 0.2 comes out slightly above 0.3, so the sum has to be rounded before it
    // becomes text. The old text "abc" is no number and is replaced.
    TSFRowItemHelper::SetFloatValue(Row("BD"), d.sd_FloatProp_Value, false, 0.1);
    QString value = QStringLiteral("abc");
    EXPECT_TRUE(d.UpdateValue(Row("F1"), value, QStringLiteral("BD")));
    EXPECT_EQ(value, QStringLiteral("0.3")) << "no binary noise";
    // The value now equals the limit of 0.3, so there is nothing left to raise.
    EXPECT_FALSE(d.UpdateValue(Row("F1"), value, QStringLiteral("BD")));
    EXPECT_FALSE(d.UpdateValue(Row("F2"), value, QStringLiteral("BD"))) << "an offset that is no number";

    TSFRowItemHelper::SetIntValue(Row("B"), d.sd_IntProp_Value, 5);
    // With B = 5 the limits are 7 for I1 and 3 for I2. A value on the wrong side of its limit
    // brings the hint, and one equal to it does not. Text that is no number brings the hint for
    // I1, but text that is no date brings none for T1. F1 accepts 0.3 although the plain binary
    // sum lies just above it.
    const struct {
        const char* item;
        const char* value;
        bool hint;
    } hints[] = {
        {"I1", "6", true},
        {"I1", "7", false},
        {"I1", "x", true},
        {"I2", "4", true},
        {"I2", "2", false},
        {"T1", "2024-01-03 23:00:00", true},
        {"T1", "2024-01-04 08:00:00", false},
        {"T1", "junk", false},
        {"T2", "2024-01-30", true},
        {"T2", "2024-01-31", false},
        {"F1", "0.25", true},
        {"F1", "0.3", false},
        {"F2", "0", false},
        {"C1", "x", false},
    };
    for (const auto& c : hints)
        EXPECT_EQ(d.FindRelateCodeHint(Row(c.item), QString::fromUtf8(c.value)),
            c.hint ? QStringLiteral("h") : QString())
            << c.item << " " << c.value;

    // One list collects the results of three calls. BR gives both codes from its brackets and I1
    // adds B a second time, so codes already in the list are not filtered out, unlike in
    // FindHideActionCodes.
    QStringList codes;
    EXPECT_EQ(d.FindRelatedCodes(Row("BR"), codes), 2);
    EXPECT_EQ(d.FindRelatedCodes(Row("I1"), codes), 1);
    EXPECT_EQ(d.FindRelatedCodes(Row("DT"), codes), 0);
    EXPECT_EQ(codes, (QStringList {"B", "BD", "B"}));
}

// A default table joins the values of all entries that hold when 拼接 is 是, and otherwise takes the
// first that holds. 拼接符 sets the separator, with a comma when it is absent.
TEST_F(Conditions, DefaultTables)
{
    t.Load(QStringLiteral(R"(
        <项 数据项代码="K"/>
        <项 数据项代码="J">
          <默认值><拼接>是</拼接><拼接符>;</拼接符>
            <条目 域代码="K"><条件 域代码="K" 域值="go"/><值>A</值></条目>
            <条目 域代码="K"><条件 域代码="K" 匹配关系="包含" 域值="g"/><值>B</值></条目>
            <条目 域代码="K"><条件 域代码="K" 域值="stop"/><值>C</值></条目>
          </默认值>
        </项>
        <项 数据项代码="JC">
          <默认值><拼接>是</拼接>
            <条目 域代码="K"><条件 域代码="K" 域值="go"/><值>A</值></条目>
            <条目><值>B</值></条目>
          </默认值>
        </项>
        <项 数据项代码="FIRST">
          <默认值>
            <条目 域代码="K"><条件 域代码="K" 域值="go"/><值>A</值></条目>
            <条目 域代码="K"><值>B</值></条目>
            <条目 域代码="K"><条件 域代码="K" 域值="go"/></条目>
          </默认值>
        </项>)"));
    SetStr("K", QStringLiteral("go"));
    QString value;
    // With K = "go" the first entry of J holds by equality and the second because "go" contains
    // "g", while "stop" fails, which gives "A;B". The trigger "k" matches the code K without
    // regard to case.
    EXPECT_TRUE(d.UpdateValue(Row("J"), value, QStringLiteral("k")));
    EXPECT_EQ(value, QStringLiteral("A;B"));
    // The string still holds "A;B" from J and is replaced, not extended. The second entry of JC
    // has no condition and therefore holds.
    EXPECT_TRUE(d.UpdateValue(Row("JC"), value, QStringLiteral("K")));
    EXPECT_EQ(value, QStringLiteral("A,B"));
    EXPECT_TRUE(d.UpdateValue(Row("FIRST"), value, QStringLiteral("K")));
    EXPECT_EQ(value, QStringLiteral("A"));
    EXPECT_FALSE(d.UpdateValue(Row("J"), value, QStringLiteral("OTHER"))) << "the trigger is not read";
    // "none" equals neither "go" nor "stop" and contains no "g", so no entry of J holds and the
    // text left by FIRST stays.
    SetStr("K", QStringLiteral("none"));
    EXPECT_FALSE(d.UpdateValue(Row("J"), value, QStringLiteral("K")));
    EXPECT_EQ(value, QStringLiteral("A"));
    QStringList codes;
    EXPECT_EQ(d.FindRelatedCodes(Row("JC"), codes), 1)
        << "each code once, the entry's own or its conditions'";
    EXPECT_EQ(codes, QStringList {"K"});
}

// An empty string from LoadFrom means success. The comparison of the lists also fixes the order in
// which the codes are reported.
TEST(DmlConditionsFixtures, DefaultTableCodesInConditionsBind)
{
    QStringList codes;
    TDmlData bid;
    ASSERT_EQ(bid.LoadFrom(doctest::FixturePath(QStringLiteral("投标.xml"))), QString());
    EXPECT_EQ(bid.FindRelatedCodes(bid.FindPropRow(QStringLiteral("CT02000008")), codes), 2);
    EXPECT_EQ(codes, (QStringList {"CT01000012", "CT02000003"}))
        << "codes written only in the conditions bind too";
}

TEST_F(Conditions, BlankHints)
{
    // The X delimiter is needed because the 输入提示 of PH contains a closing parenthesis followed by
    // a quote, which would end a plain raw string there.
    t.Load(QStringLiteral(R"X(
        <项 数据项代码="K"/>
        <项 数据项代码="RI" 数据类型="int" 必填="是"/>
        <项 数据项代码="RE" 数据类型="string" 是否枚举="是" 必填="是"/>
        <项 数据项代码="OE" 数据类型="string" 是否枚举="是"/>
        <项 数据项代码="RF" 数据类型="string" 附件="是" 必填="是"/>
        <项 数据项代码="OF" 数据类型="string" 附件="是"/>
        <项 数据项代码="OS" 数据类型="string"/>
        <项 数据项代码="OY" 数据类型="year"/>
        <项 数据项代码="OD" 数据类型="decimal"/>
        <项 数据项代码="ODA" 数据类型="date"/>
        <项 数据项代码="ODT" 数据类型="datetime"/>
        <项 数据项代码="OH" 输入提示="yyyy"/>
        <项 数据项代码="RH" 输入提示="yyyy" 必填="是"/>
        <项 数据项代码="PH" 输入提示="(see below)" 必填="是"/>
        <项 数据项代码="RN" 必填="是"/>
        <项 数据项代码="ON"/>
        <项 数据项代码="RC" 数据类型="int" 必填="是"><必填排除><条件 域代码="K" 域值=""/></必填排除></项>)X"));
    // A required item adds 必填 after its type word, as in (整数|必填), but enumerations and attachments
    // show 必选 alone. 输入提示 takes the place of the type word, and one that already has its own
    // parentheses, as in PH, is used unchanged. Without a type or a hint only 必填 remains, or
    // nothing for ON.
    const struct {
        const char* item;
        const char* hint;
    } cases[] = {
        {"RI", "(整数|必填)"},
        {"RE", "(必选)"},
        {"OE", "(选择)"},
        {"RF", "(必选)"},
        {"OF", "(附件)"},
        {"OS", "(文本)"},
        {"OY", "(年份)"},
        {"OD", "(数字)"},
        {"ODA", "(日期)"},
        {"ODT", "(日期时间)"},
        {"OH", "(yyyy)"},
        {"RH", "(yyyy|必填)"},
        {"PH", "(see below)"},
        {"RN", "(必填)"},
        {"ON", ""},
        {"RC", "(整数)"},
    };
    // K is never set in this test, so the exclusion of RC, which asks for an empty K, holds and
    // its hint lacks 必填.
    for (const auto& c : cases)
        EXPECT_EQ(d.GetBlankHint(Row(c.item)), QString::fromUtf8(c.hint)) << c.item;
}

// The answers are thrown away here: the point is that each call returns for real templates, with
// row values and with a finder that answers empty.
TEST(DmlConditionsFixtures, EveryItemAnswersWithOwnAndEmptyFinder)
{
    const char* files[] = {"投标.xml", "招标.xml", "招标(资格预审).xml", "资格预审.xml", "资格预审申请.xml"};
    for (const char* file : files) {
        TDmlData d;
        // The result isn't looked at here. A failed load would leave this new dictionary without
        // codes, and the check after the inner loop would report the file.
        d.LoadFrom(doctest::FixturePath(QString::fromUtf8(file)));
        QStringList codes;
        QHash<QString, TSFRowItem*> dict;
        d.PickAllPropCodes(codes, dict);
        const TCodeValueFinder empty = [](const QString&) { return QString(); };
        for (const QString& code : codes) {
            TSFRowItem* row = d.FindPropRow(code);
            QString value;
            QStringList list;
            d.IsHided(row);
            d.IsHided(row, empty);
            d.IsNotNull(row, empty);
            d.IsDisnabled(row);
            d.FindValueList(row, empty, list, true);
            // The item's own code serves as the trigger. This call comes before FindRelateCodeHint
            // because both share value, so the hint is asked for whatever text was derived.
            d.UpdateValue(row, value, code);
            d.FindRelatedCodes(row, list);
            d.FindRelateCodeHint(row, value);
            d.GetBlankHint(row);
        }
        EXPECT_FALSE(codes.isEmpty()) << file;
    }
}
