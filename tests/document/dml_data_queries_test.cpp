// Dictionary queries: paths, attributes up the parents, item and column attributes, the column
// cache per table, row counts, master/detail pairing, codes and values, and the date texts.
#include "document_test_helpers.h"
#include "uSFDataHelpers.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own freshly loaded copy of the bid template, since googletest builds a new
// fixture object per test. Values that one test writes into rows are therefore not seen by the
// next.
struct BidDictionary : ::testing::Test {
    TDmlData d;
    void SetUp() override
    {
        // LoadFrom answers an error text, empty on success. The check is a fatal one, so a failed
        // load ends the test before its body asks for rows.
        ASSERT_EQ(d.LoadFrom(doctest::FixturePath(QStringLiteral("投标.xml"))), QString());
    }
    // The code goes through fromLatin1, so it must be plain ASCII; a Chinese code passed here
    // would be decoded byte by byte and match nothing.
    TSFRowItem* Row(const char* code) { return d.FindPropRow(QString::fromLatin1(code)); }
};

} // namespace

// A path lists the chapters above an item, joined by backslashes, and does not name the item
// itself. The template covers an unnamed chapter, a name holding both a backslash and quotes, and
// an item directly under the root.
TEST(DmlDataPaths, UnnamedChaptersAreNumberedAndPathsFindRowsAgain)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <章节 名称="A">
          <项 数据项代码="FIRST"/>
          <章节><项 数据项代码="X"/></章节>
        </章节>
        <章节 名称="第 1 章"><章节 名称="a\b &quot;c&quot;"><项 数据项代码="Q"/></章节></章节>
        <项 数据项代码="TOP"/>)"));
    TDmlData& d = t.data;
    TSFRowItem* x = d.FindPropRow(QStringLiteral("X"));
    // The index in brackets is zero-based and counts items as well as chapters: FIRST is child 0
    // of A, so the unnamed chapter after it becomes [1].
    EXPECT_EQ(d.FindPath(x), QStringLiteral("A\\[1]"));
    // The item code is matched without regard to case, here x for X.
    EXPECT_EQ(d.FindByPath(QStringLiteral("A\\[1]"), QStringLiteral("x")), x);
    TSFRowItem* q = d.FindPropRow(QStringLiteral("Q"));
    // A quoted part doubles its inner quotes and keeps its backslash, so this path has two parts,
    // not three. The next check feeds it back to FindByPath, which has to split it at the same
    // place.
    EXPECT_EQ(d.FindPath(q), QStringLiteral("\"第 1 章\"\\\"a\\b \"\"c\"\"\""));
    EXPECT_EQ(d.FindByPath(d.FindPath(q), QStringLiteral("Q")), q);
    EXPECT_EQ(d.FindPath(d.FindPropRow(QStringLiteral("TOP"))), QString());

    // With an empty code the row reached by the path is the answer, so A\[0] gives FIRST. An index
    // that is out of range, negative or empty leaves the search at the root, which is then
    // answered itself, while an empty path with an empty code gives null. The code is looked up
    // among the children of the row reached, so TOP is not found under A.
    const struct {
        const char* path;
        const char* code;
        const char* expected; // code of the row answered, "" for null, "root" for the root
    } cases[] = {
        {"", "", ""},
        {"", "top", "TOP"},
        {"", "X", ""}, // only the root's own children
        {"[9]", "", "root"},
        {"[9]", "TOP", "TOP"},
        {"[-1]", "", "root"},
        {"[]", "", "root"},
        {"A\\[0]", "", "FIRST"},
        {"nothing\\A\\[1]", "X", "X"}, // a missing part stays where it is
        {"A", "TOP", ""},
    };
    for (const auto& c : cases) {
        TSFRowItem* row = d.FindByPath(QString::fromUtf8(c.path), QString::fromUtf8(c.code));
        const QString expected = QString::fromUtf8(c.expected);
        // Null and the root have no code to look up, so the table marks them with an empty text
        // and the word root; neither clashes with a code in this template.
        if (expected.isEmpty())
            EXPECT_EQ(row, nullptr) << c.path << " " << c.code;
        else if (expected == u"root")
            EXPECT_EQ(row, d.sd.SFRoot()) << c.path;
        else
            EXPECT_EQ(row, d.FindPropRow(expected)) << c.path << " " << c.code;
    }
}

// The last argument decides whether the search climbs to parent elements when the element itself
// lacks the attribute.
TEST_F(BidDictionary, AttributesAreFoundOnTheElementOrUpItsParents)
{
    QString value;
    // The same item is asked twice: it has no 导航 of its own, so the first call fails, and the
    // second finds the value on a parent.
    EXPECT_FALSE(d.FindAttriValue(Row("CT01000001"), "导航", value, false));
    EXPECT_TRUE(d.FindAttriValue(Row("CT01000001"), "导航", value, true));
    EXPECT_EQ(value, QStringLiteral("是"));
    EXPECT_EQ(d.FindAttriValue(QStringLiteral("CT02000001"), "版本", true), QStringLiteral("1.0"))
        << "up to the root element";
    // An unknown code gives an empty text even with climbing on; the search does not fall back to
    // the root element, which does carry 版本.
    EXPECT_EQ(d.FindAttriValue(QStringLiteral("NOPE"), "版本", true), QString());
    EXPECT_EQ(d.FindAttriValue(QStringLiteral("CT01000004"), "表达式", false),
        QStringLiteral("[CT01000001]+[CT01000002]"));
    EXPECT_EQ(d.FindAttriValue(QStringLiteral("CT01000003"), "招标数据项代码", false),
        QStringLiteral("CZ01000087"));
    EXPECT_FALSE(d.FindAttriValue(d.sd.SFRoot(), "版本", value, true)) << "the root row is not bound";
    TSFRowItem* zyry = Row("ZYRY");
    // The column code is matched without regard to case: xm here and XM in the next query name the
    // same column.
    EXPECT_EQ(d.FindTableFieldAttriValue(zyry, QStringLiteral("xm"), "招标数据列代码", false),
        QStringLiteral("ZB_XM"));
    // The blanks around the text are part of the expected value: attribute values come back
    // untrimmed.
    EXPECT_EQ(d.FindTableFieldAttriValue(zyry, QStringLiteral("XM"), "子目名称", true),
        QStringLiteral(" 主要人员 "));
    // A column that does not exist ends the query, although climbing is switched on and the same
    // attribute was found from XM.
    EXPECT_FALSE(d.FindTableFieldAttriValue(zyry, QStringLiteral("NONE"), "子目名称", value, true));
}

// These queries share one pattern: the return value says whether a usable attribute was found, and
// the value itself comes back through the reference argument. Text that cannot be read as the
// wanted kind counts as not found, as with the length abc.
TEST_F(BidDictionary, ItemAttributeQueries)
{
    TCodeDataType type;
    ASSERT_TRUE(d.FindDataType(Row("CT01000006"), type));
    EXPECT_EQ(type, cdtString);
    ASSERT_TRUE(d.FindDataType(Row("CT02000002"), type));
    EXPECT_EQ(type, cdtFloat);
    EXPECT_FALSE(d.FindDataType(Row("CT02000010"), type)) << "money is no type";
    EXPECT_FALSE(d.FindDataType(Row("CT01000005"), type));
    int len = 0;
    EXPECT_TRUE(d.FindDataLen(Row("CT01000001"), len));
    EXPECT_EQ(len, 10);
    EXPECT_FALSE(d.FindDataLen(Row("CT02000009"), len)) << "长度 abc";
    EXPECT_TRUE(d.FindLineLen(Row("CT01000007"), len));
    EXPECT_EQ(len, 11);
    EXPECT_TRUE(d.IsFixedLineLen(Row("CT01000007")));
    QString text;
    EXPECT_TRUE(d.FindInputDelimiter(Row("CT01000007"), text));
    EXPECT_EQ(text, QStringLiteral(";"));
    EXPECT_TRUE(d.FindBlankHint(Row("CT01000007"), text));
    double number = 0;
    EXPECT_TRUE(d.FindMinUnit(Row("CT02000001"), number));
    EXPECT_DOUBLE_EQ(number, 0.01);
    EXPECT_TRUE(d.FindMaxVaue(Row("CT02000003"), number));
    EXPECT_DOUBLE_EQ(number, 3650);
    EXPECT_TRUE(d.FindMinVaue(Row("CT02000003"), number));
    EXPECT_DOUBLE_EQ(number, 1);
    EXPECT_TRUE(d.FindDefValue(Row("CT01000010"), text));
    EXPECT_EQ(text, QStringLiteral("否"));
    bool multi = false;
    EXPECT_TRUE(d.SupportValueList(Row("CT01000013"), multi));
    EXPECT_TRUE(multi);
    // The flag is set to the opposite of what is expected before the call, so a call that forgot
    // to write it would fail the check. The third query uses the same trick to show that the flag
    // stays untouched.
    multi = true;
    EXPECT_TRUE(d.SupportValueList(Row("CT01000012"), multi));
    EXPECT_FALSE(multi);
    multi = true;
    EXPECT_FALSE(d.SupportValueList(Row("CT01000001"), multi));
    EXPECT_TRUE(multi) << "left alone without a value list";
    EXPECT_TRUE(d.SupportOtherValue(Row("CT01000013")));
    EXPECT_TRUE(d.NoPopup(Row("CT01000010")));
    EXPECT_TRUE(d.IsNeedHistory(Row("CT01000005")));
    EXPECT_TRUE(d.IsReadOnly(Row("CT01000004")));
    // Tables can be read-only too; the query is not limited to single items.
    EXPECT_TRUE(d.IsReadOnly(Row("JXSBMX")));
    EXPECT_TRUE(d.SupportAsFile(Row("CT01000008")));
    EXPECT_TRUE(d.IsExportAsXML(Row("CT03000003")));
    EXPECT_TRUE(d.IsExportAsXML(Row("CT03010001"))) << "case ignored";
    EXPECT_TRUE(d.IsExportAsTable(Row("JXSB")));
    EXPECT_TRUE(d.FindDataRow(Row("ZYRY")));
    EXPECT_FALSE(d.FindDataRow(Row("JXSB")));
}

TEST(DmlDataQueries, NumbersReadOnlyTheDecimalPoint)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"0.5", true, 0.5}, {" 12 ", true, 12}, {"-3.25", true, -3.25}, {"1E3", true, 1000},
        {"1,5", false, 0}, {"1,000", false, 0}, {"abc", false, 0}, {"", false, 0}, {"inf", false, 0},
        {"nan", false, 0}};
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(TryParseTemplateNumber(QString::fromLatin1(c.text), value), c.ok) << c.text;
        // After a refusal the value is not compared, so the zeros in the failing rows are mere
        // fillers.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

// The second argument of IsNeedExport is the answer for an item without the attribute or with an
// empty one: NONE and EMPTY simply return it. A filled attribute decides for itself, so NO is
// false and TABLE and XML are true whichever default is passed.
TEST(DmlDataQueries, ExportFlags)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(
        R"(<项 数据项代码="NONE"/><项 数据项代码="EMPTY" 导出=""/><项 数据项代码="NO" 导出="否"/>
        <项 数据项代码="TABLE" 导出="数据表"/><项 数据项代码="XML" 导出="Xml"/>)"));
    // withTrue and withFalse hold the answers expected for the two defaults. The XML row spells
    // its value Xml, which has to match regardless of case.
    const struct {
        const char* code;
        bool withTrue;
        bool withFalse;
        bool asTable;
        bool asXml;
    } cases[] = {
        {"NONE", true, false, false, false},
        {"EMPTY", true, false, false, false},
        {"NO", false, false, false, false},
        {"TABLE", true, true, true, false},
        {"XML", true, true, false, true},
    };
    for (const auto& c : cases) {
        TSFRowItem* row = t.data.FindPropRow(QString::fromLatin1(c.code));
        EXPECT_EQ(t.data.IsNeedExport(row, true), c.withTrue) << c.code;
        EXPECT_EQ(t.data.IsNeedExport(row, false), c.withFalse) << c.code;
        EXPECT_EQ(t.data.IsExportAsTable(row), c.asTable) << c.code;
        EXPECT_EQ(t.data.IsExportAsXML(row), c.asXml) << c.code;
    }
}

// The default row count goes before the least one: A has 2 and 1 and gives 2, while B has no
// default and gives its least count 3. Text that is no number counts as 0, as in D, and blanks are
// trimmed, so " 4 " gives 4. The count of variable rows is a separate figure: E shows 0 rows but
// has 4 of those.
TEST(DmlDataQueries, RecordCountsOfEmptyTables)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(
        R"(<表 数据表代码="A" 默认记录行="2" 最少记录行="1"/><表 数据表代码="B" 最少记录行="3"/>
        <表 数据表代码="C"/><表 数据表代码="D" 默认记录行="abc" 转为变量行数量="x"/><表 数据表代码="E" 转为变量行数量=" 4 "/>)"));
    const struct {
        const char* code;
        int shown;
        int vars;
    } cases[] = {{"A", 2, 0}, {"B", 3, 0}, {"C", 0, 0}, {"D", 0, 0}, {"E", 0, 4}};
    for (const auto& c : cases) {
        TSFRowItem* row = t.data.FindPropRow(QString::fromLatin1(c.code));
        EXPECT_EQ(t.data.FindDefaultOrLeastRowCount(row), c.shown) << c.code;
        EXPECT_EQ(t.data.FindTableRevertToVarCount(row), c.vars) << c.code;
    }
}

// The alignment is looked for in steps: the column's own attribute, then that of its enumeration,
// and finally centre for a column captioned 序号. The enumeration is the one named by 枚举类型 or,
// without that, one named like the caption.
TEST(DmlDataQueries, ColumnAlignmentFallsBackToItsEnumerationAndSerialColumns)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <项 数据项代码="I1" 子目名称="职称"/>
        <项 数据项代码="I2" 枚举类型="状况" 对齐="靠左"/>
        <项 数据项代码="I3" 对齐="上下"/>
        <表 数据表代码="T">
          <数据列>
            <列 数据列代码="XH" 数据列名称="序号"/>
            <列 数据列代码="XH2" 数据列名称="序号" 对齐="靠右"/>
            <列 数据列代码="ZK" 数据列名称="状况显示" 枚举类型="状况"/>
            <列 数据列代码="ZC" 数据列名称="职称"/>
            <列 数据列代码="BAD" 数据列名称="序号" 对齐="中间"/>
            <列 数据列代码="NONE" 数据列名称="名称"/>
          </数据列>
        </表>)"),
        QStringLiteral(R"(<职称 对齐="居中"><x 值="1"/></职称><状况 对齐="靠右"><x 值="A"/></状况>)"));
    TDmlData& d = t.data;
    TSFRowItem* table = d.FindPropRow(QStringLiteral("T"));
    // XH2 keeps its own right alignment although it is a serial column. ZK reaches 状况 through 枚举类型
    // and ZC reaches 职称 through its caption. BAD has an alignment text that is not recognised,
    // which counts as none, so it falls through to the centre of serial columns.
    const struct {
        const char* field;
        bool found;
        TAlignment alignment;
    } columns[] = {{"XH", true, taCenter}, {"XH2", true, taRightJustify}, {"ZK", true, taRightJustify},
        {"ZC", true, taCenter}, {"BAD", true, taCenter}, {"NONE", false, taLeftJustify},
        {"MISSING", false, taLeftJustify}};
    for (const auto& c : columns) {
        TAlignment alignment = taLeftJustify;
        EXPECT_EQ(d.FindAlignment(table, QString::fromLatin1(c.field), alignment), c.found) << c.field;
        if (c.found) {
            EXPECT_EQ(alignment, c.alignment) << c.field;
        }
    }
    // It starts as right-aligned, so the centre expected next must have been written by the call.
    // Each found result below likewise differs from the value left by the call before.
    TAlignment alignment = taRightJustify;
    EXPECT_TRUE(d.FindAlignment(d.FindPropRow(QStringLiteral("I1")), alignment));
    EXPECT_EQ(alignment, taCenter) << "the enumeration named like the caption";
    EXPECT_TRUE(d.FindAlignment(d.FindPropRow(QStringLiteral("I2")), alignment));
    EXPECT_EQ(alignment, taLeftJustify) << "the element's own first";
    // The unrecognised text 上下 is passed over as in column BAD, but here no later step applies, so
    // nothing is found.
    EXPECT_FALSE(d.FindAlignment(d.FindPropRow(QStringLiteral("I3")), alignment));
}

// The data type of the column decides the kind of the default. A numeric column always has a
// number: IBAD cannot read 3.5 as an integer and gives 0, FBAD gives 0.0. Years stay text, and
// string or date columns without a default give an empty text, not null. Null is left for a column
// with neither type nor default and for one that does not exist; the unknown type money passes its
// text through as 9.
TEST(DmlDataQueries, ColumnDefaultsFollowTheirType)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(<表 数据表代码="T"><数据列>
        <列 数据列代码="I" 数据类型="int" 默认值="35"/>
        <列 数据列代码="IBAD" 数据类型="int" 默认值="3.5"/>
        <列 数据列代码="F" 数据类型="decimal" 默认值="2.5"/>
        <列 数据列代码="FBAD" 数据类型="decimal" 默认值="abc"/>
        <列 数据列代码="Y" 数据类型="year" 默认值="2024"/>
        <列 数据列代码="S" 数据类型="string"/>
        <列 数据列代码="IN" 数据类型="int"/>
        <列 数据列代码="FN" 数据类型="decimal"/>
        <列 数据列代码="D" 数据类型="date"/>
        <列 数据列代码="U" 默认值="x"/>
        <列 数据列代码="UN"/>
        <列 数据列代码="M" 数据类型="money" 默认值="9"/>
        </数据列></表>)"));
    TSFRowItem* table = t.data.FindPropRow(QStringLiteral("T"));
    const struct {
        const char* field;
        TSVariant expected;
    } cases[] = {{"I", 35}, {"IBAD", 0}, {"F", 2.5}, {"FBAD", 0.0}, {"Y", QStringLiteral("2024")},
        {"S", QString()}, {"IN", 0}, {"FN", 0.0}, {"D", QString()}, {"U", QStringLiteral("x")},
        {"UN", TSVariant::Null()}, {"M", QStringLiteral("9")}, {"MISSING", TSVariant::Null()}};
    for (const auto& c : cases) {
        const TSVariant value = t.data.GetDefValue(table, QString::fromLatin1(c.field));
        // The kind is compared apart from the text, so an integer 0 and a decimal 0.0 are told
        // apart however they are printed.
        EXPECT_EQ(value.Kind(), c.expected.Kind()) << c.field;
        if (!c.expected.IsNull()) {
            EXPECT_EQ(value.ToString(), c.expected.ToString()) << c.field;
        }
    }
}

// Both tables have a column C with different captions, so an answer remembered under the column
// code alone would return the wrong one.
TEST(DmlDataQueries, ColumnCacheAnswersEachTableItsOwnColumns)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <表 数据表代码="A"><数据列><列 数据列代码="C" 数据列名称="甲"/></数据列></表>
        <表 数据表代码="B"><数据列><列 数据列代码="C" 数据列名称="乙"/></数据列></表>
        <表 数据表代码="E"><数据列/></表>)"));
    TSFRowItem* a = t.data.FindPropRow(QStringLiteral("A"));
    TSFRowItem* b = t.data.FindPropRow(QStringLiteral("B"));
    // The second round repeats the questions once the first has had the chance to fill the cache.
    // Switching between the tables also catches a cache that keeps the last table's columns
    // without checking whose they are, and the missing D is asked again to test a remembered miss.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(t.data.FindColCaption(a, QStringLiteral("C")), QStringLiteral("甲"));
        EXPECT_EQ(t.data.FindColCaption(b, QStringLiteral("C")), QStringLiteral("乙"));
        EXPECT_EQ(t.data.FindColCaption(b, QStringLiteral("c")), QStringLiteral("乙"));
        EXPECT_FALSE(t.data.ColExists(a, QStringLiteral("D")));
    }
    EXPECT_FALSE(t.data.ColExists(t.data.FindPropRow(QStringLiteral("E")), QStringLiteral("C")));
    // A null table is a permitted argument and simply has no columns.
    EXPECT_FALSE(t.data.ColExists(nullptr, QStringLiteral("C")));
}

// Column positions run from 0 to count minus 1, here 0 to 6 for seven columns; positions outside
// give an empty code, and a row that is no table has 0 columns.
TEST_F(BidDictionary, ColumnLists)
{
    TSFRowItem* zyry = Row("ZYRY");
    EXPECT_EQ(d.FindColCount(zyry), 7);
    EXPECT_EQ(d.FindColCode(zyry, 0), QStringLiteral("XH"));
    EXPECT_EQ(d.FindColCode(zyry, 6), QStringLiteral("RQ"));
    EXPECT_EQ(d.FindColCode(zyry, 7), QString());
    EXPECT_EQ(d.FindColCode(zyry, -1), QString());
    EXPECT_EQ(d.FindColCount(Row("CT01000001")), 0);
    int width = 0;
    EXPECT_TRUE(d.FindColWidth(zyry, QStringLiteral("XH"), width));
    EXPECT_EQ(width, 40);
    EXPECT_FALSE(d.FindColWidth(zyry, QStringLiteral("XM"), width));
    QStringList fields;
    // The last argument chooses the form of the entries: false gives bare codes, true gives
    // caption=code pairs, as in the second list below.
    d.FindTableFields(zyry, fields, false);
    EXPECT_EQ(fields.join(u','), QStringLiteral("XH,XM,ZC,NL,GZ,JL,RQ"));
    fields.clear();
    d.FindTableFields(Row("JXSBMX"), fields, true);
    EXPECT_EQ(fields.join(u','), QStringLiteral("序号=XH,设备名称=MC,型号规格=XHGG,产地=CD"));
    // XM is put in beforehand and still appears once in the result, so a code already listed is
    // not added again.
    QStringList vars {QStringLiteral("XM")};
    d.FindTableVarFields(zyry, vars);
    EXPECT_EQ(vars.join(u','), QStringLiteral("XM,ZC"));
    EXPECT_TRUE(d.IsTableVarField(zyry, QStringLiteral("zc")));
    EXPECT_FALSE(d.IsTableVarField(zyry, QStringLiteral("NL")));
    QString name;
    EXPECT_TRUE(d.FindTableFieldName(zyry, QStringLiteral("年龄"), name));
    EXPECT_EQ(name, QStringLiteral("NL"));
    // The blank inside the caption makes it a different one: captions are not stripped of inner
    // blanks before comparison.
    EXPECT_FALSE(d.FindTableFieldName(zyry, QStringLiteral("年 龄"), name));
    EXPECT_TRUE(d.IsNoField(zyry, QStringLiteral("XH")));
    EXPECT_TRUE(d.IsNoField(Row("JXSB"), QStringLiteral("XH"))) << "captioned 序号";
    EXPECT_FALSE(d.IsNoField(zyry, QStringLiteral("XM")));
    TCodeDataType type;
    EXPECT_TRUE(d.FindDataType(zyry, QStringLiteral("NL"), type));
    EXPECT_EQ(type, cdtInteger);
    EXPECT_TRUE(d.SupportAsFile(zyry, QStringLiteral("JL")));
    EXPECT_TRUE(d.SupportValueList(zyry, QStringLiteral("ZC")));
    // The default passed is true, so the false answer has to come from an export flag that says
    // no.
    EXPECT_FALSE(d.IsNeedExport(Row("JXSBMX"), QStringLiteral("CD"), true));
}

// The caption 序号 makes a running number column by itself, as in A. An explicit 自动增长 goes before
// the caption in both directions: 否 switches B off and 是 switches C on.
TEST(DmlDataQueries, RunningNumberColumns)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(<表 数据表代码="T"><数据列>
        <列 数据列代码="A" 数据列名称="序号"/><列 数据列代码="B" 数据列名称="序号" 自动增长="否"/>
        <列 数据列代码="C" 数据列名称="编号" 自动增长="是"/><列 数据列代码="D" 数据列名称="编号"/></数据列></表>)"));
    TSFRowItem* table = t.data.FindPropRow(QStringLiteral("T"));
    EXPECT_TRUE(t.data.IsNoField(table, QStringLiteral("A")));
    EXPECT_FALSE(t.data.IsNoField(table, QStringLiteral("B")));
    EXPECT_TRUE(t.data.IsNoField(table, QStringLiteral("C")));
    EXPECT_FALSE(t.data.IsNoField(table, QStringLiteral("D")));
}

// A detail table names its master in 主表代码. The linking columns come from 关联数据列 and 主表数据列 where
// given; otherwise columns with the same caption are paired. 序号 is taken as a last resort, since a
// row number present in both tables says little about which records belong together.
TEST(DmlDataQueries, MasterAndDetailPairByCaption)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <表 数据表代码="M"><数据列><列 数据列代码="XH" 数据列名称="序号"/><列 数据列代码="MC" 数据列名称="名称"/>
          <列 数据列代码="GG" 数据列名称="规格"/></数据列></表>
        <表 数据表代码="D1" 主表代码="M"><数据列><列 数据列代码="N" 数据列名称="序号"/><列 数据列代码="NAME" 数据列名称="名称"/></数据列></表>
        <表 数据表代码="D2" 主表代码="M"><数据列><列 数据列代码="N" 数据列名称="序号"/><列 数据列代码="X" 数据列名称="其他"/></数据列></表>
        <表 数据表代码="D3" 主表代码="M" 关联数据列="FK" 主表数据列="GG"><数据列><列 数据列代码="FK" 数据列名称="任意"/></数据列></表>
        <表 数据表代码="D4" 主表代码="M" 关联数据列="FK"><数据列><列 数据列代码="FK" 数据列名称="规格"/></数据列></表>
        <表 数据表代码="D5" 主表代码="M" 关联数据列="FK"><数据列><列 数据列代码="FK"/></数据列></表>
        <表 数据表代码="D6" 主表代码="NOPE"/>
        <表 数据表代码="D7" 主表代码="D7"><数据列><列 数据列代码="C" 数据列名称="名称"/></数据列></表>
        <表 数据表代码="D8"><数据列><列 数据列代码="Z" 数据列名称="无关"/></数据列></表>)"));
    TDmlData& d = t.data;
    // In D3 both columns are named, so the caption 任意 does not matter. D4 names just its own
    // column, and the master's GG is found through the shared caption 规格. D6 names a master that
    // does not exist and D8 names none.
    const struct {
        const char* table;
        bool found;
        const char* masterField;
        const char* foreignField;
    } cases[] = {
        {"D1", true, "MC", "NAME"}, // 序号 is passed over for 名称
        {"D2", true, "XH", "N"}, // 序号 as the only common caption
        {"D3", true, "GG", "FK"},
        {"D4", true, "GG", "FK"}, // the master's column of the same caption
        {"D5", false, "", "FK"}, // the foreign column has no caption
        {"D6", false, "", ""},
        {"D8", false, "", ""},
    };
    for (const auto& c : cases) {
        // The three texts are declared inside the loop, so a result from the table before cannot
        // make the next one pass.
        QString masterCode;
        QString masterField;
        QString foreignField;
        TSFRowItem* table = d.FindPropRow(QString::fromLatin1(c.table));
        EXPECT_EQ(d.FindMasterTable(table, masterCode, masterField, foreignField), c.found) << c.table;
        if (c.found) {
            EXPECT_EQ(masterCode, QStringLiteral("M"));
            EXPECT_EQ(masterField, QString::fromLatin1(c.masterField)) << c.table;
            EXPECT_EQ(foreignField, QString::fromLatin1(c.foreignField)) << c.table;
        }
    }
    TSFRowItem* master = nullptr;
    QString field;
    // This goes the other way round, from one column of the detail to the master's row and its
    // matching column: NAME leads to MC through the caption 名称.
    EXPECT_TRUE(d.FindMasterTableFieldName(
        d.FindPropRow(QStringLiteral("D1")), QStringLiteral("NAME"), master, field));
    EXPECT_EQ(master, d.FindPropRow(QStringLiteral("M")));
    EXPECT_EQ(field, QStringLiteral("MC"));
    EXPECT_TRUE(d.HasMasterTableFieldName(d.FindPropRow(QStringLiteral("D4")), QStringLiteral("FK")));
    EXPECT_FALSE(d.HasMasterTableFieldName(d.FindPropRow(QStringLiteral("D2")), QStringLiteral("X")));
    // D7 names itself as master, so each of its columns would match itself by caption; such a
    // table must still count as having no master column.
    EXPECT_FALSE(d.HasMasterTableFieldName(d.FindPropRow(QStringLiteral("D7")), QStringLiteral("C")))
        << "its own master";
    EXPECT_FALSE(d.HasMasterTableFieldName(d.FindPropRow(QStringLiteral("D6")), QStringLiteral("C")));
}

// Both tables also have a column captioned 序号, yet the pair found is SBMC with MC, so the rule
// that passes over serial columns is checked on a full template too.
TEST_F(BidDictionary, FixtureMasterDetailPairs)
{
    QString masterCode;
    QString masterField;
    QString foreignField;
    EXPECT_TRUE(d.FindMasterTable(Row("JXSBMX"), masterCode, masterField, foreignField));
    EXPECT_EQ(masterCode + u'.' + masterField + u'=' + foreignField, QStringLiteral("JXSB.SBMC=MC"));
}

// PickAllPropCodes uses the dictionary for input and output: codes already in it are skipped, and
// new ones are added with their rows. The list keeps the order of the codes, which the hash
// cannot.
TEST_F(BidDictionary, CodesValuesAndTheirOrder)
{
    QStringList codes;
    QHash<QString, TSFRowItem*> dict;
    // The entry has a null row on purpose: the key alone decides that a code is known.
    dict.insert(QStringLiteral("CT01000002"), nullptr);
    d.PickAllPropCodes(codes, dict);
    EXPECT_EQ(codes.first(), QStringLiteral("CT01000001"));
    EXPECT_FALSE(codes.contains(QStringLiteral("CT01000002"))) << "codes already known are passed over";
    const qsizetype zyry = codes.indexOf(QStringLiteral("ZYRY"));
    // A fatal check is needed here, because mid with the index -1 would quietly take codes from
    // the start of the list.
    ASSERT_GE(zyry, 0);
    EXPECT_EQ(codes.mid(zyry, 3).join(u','), QStringLiteral("ZYRY,XM,ZC"))
        << "variable columns follow their table";
    EXPECT_EQ(codes.last(), QStringLiteral("QDXM"));
    EXPECT_FALSE(codes.contains(QStringLiteral("CT99000001")));
    EXPECT_EQ(dict.value(QStringLiteral("JXSB")), Row("JXSB"));
    // Variable columns go into the list but not into the dictionary, which holds rows of items and
    // tables.
    EXPECT_FALSE(dict.contains(QStringLiteral("XM")));

    // Integers, decimals, texts and table texts each live in a property of their own, so the value
    // has to be written to the one that fits the row. The queries below find the right property
    // from the code alone and keep its kind: 90 comes back as an integer.
    TSFRowItemHelper::SetIntValue(Row("CT02000003"), d.sd_IntProp_Value, 90);
    TSFRowItemHelper::SetFloatValue(Row("CT02000001"), d.sd_FloatProp_Value, false, 1.5);
    TSFRowItemHelper::SetStrValue(Row("CT01000005"), d.sd_StrProp_Value, QStringLiteral("某公司"), false);
    TSFRowItemHelper::SetStrValue(Row("ZYRY"), d.sd_DataTable_ValueStr, QStringLiteral("2条"), false);
    EXPECT_EQ(d.GetCodeValue(QStringLiteral("CT02000003")).Kind(), TSVariant(90).Kind());
    EXPECT_EQ(d.GetCodeValueStr(QStringLiteral("CT02000003")), QStringLiteral("90"));
    EXPECT_DOUBLE_EQ(d.GetCodeValue(QStringLiteral("CT02000001")).ToDouble(), 1.5);
    EXPECT_EQ(d.FindCodeValue(QStringLiteral("CT01000005")), QStringLiteral("某公司"));
    EXPECT_EQ(d.FindCodeValue(QStringLiteral("ZYRY")), QStringLiteral("2条"));
    EXPECT_TRUE(d.GetCodeValue(QStringLiteral("NOPE")).IsNull());
    EXPECT_EQ(d.GetCodeValueStr(QStringLiteral("NOPE")), QString());
    EXPECT_TRUE(d.GetRowValue(d.sd.SFRoot()).IsNull());
    EXPECT_EQ(d.GetRowCode(d.sd.SFRoot()->GetChildren(0)), QString()) << "chapters have no code";
    // The search starts from the given chapter instead of the root and ignores the case of the
    // code.
    EXPECT_EQ(d.FindByCode(d.sd.SFRoot()->GetChildren(0), QStringLiteral("ct01000003")), Row("CT01000003"));
}

// The two checks exclude each other: a date with a time is no date, and a bare date is no
// date-time. Month, day and hour may have one digit, but the year needs four and the separator
// must be a hyphen. The calendar counts too: 29 February passes for 2024 and fails for 2023.
// Seconds may be left out, and 24:00:00 is refused.
TEST(DmlDates, IsoDateTexts)
{
    const struct {
        const char* text;
        bool date;
        bool dateTime;
    } cases[] = {
        {"2024-03-01", true, false},
        {"2024-3-1", true, false},
        {" 2024-03-01 ", true, false},
        {"2024-02-29", true, false},
        {"2023-02-29", false, false},
        {"2024-02-30", false, false},
        {"2024-13-01", false, false},
        {"24-3-1", false, false},
        {"2024/3/1", false, false},
        {"2024.3.1", false, false},
        {"20240301", false, false},
        {"", false, false},
        {"2024-03-01 08:30:00", false, true},
        {"2024-03-01T08:30:00", false, true},
        {"2024-03-01 8:30", false, true},
        {"2024-03-01 24:00:00", false, false},
        {"2024-03-01 08:60", false, false},
        {"2024-02-30 08:30", false, false},
        {"08:30:00", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIsoDate(QString::fromLatin1(c.text)), c.date) << c.text;
        EXPECT_EQ(IsIsoDateTime(QString::fromLatin1(c.text)), c.dateTime) << c.text;
    }
    const QDateTime moment(QDate(2024, 3, 1), QTime(8, 30, 0));
    // The first argument chooses the separator between date and time, T for true and a blank for
    // false.
    EXPECT_EQ(FormatIsoDateTime(true, moment), QStringLiteral("2024-03-01T08:30:00"));
    EXPECT_EQ(FormatIsoDateTime(false, moment), QStringLiteral("2024-03-01 08:30:00"));
    EXPECT_EQ(FormatIsoDate(QDate(2024, 3, 1)), QStringLiteral("2024-03-01"));
    QDate date;
    // Reading is more lenient than writing: 2024-3-1 is read, while formatting the same day pads
    // it to 2024-03-01.
    ASSERT_TRUE(TryParseIsoDate(QStringLiteral("2024-3-1"), date));
    EXPECT_EQ(date, QDate(2024, 3, 1));
}

// The type text is trimmed and its case ignored. The text for cdtFloat is decimal, so float is
// refused despite the name of the constant.
TEST(DmlDates, DataTypeTexts)
{
    const struct {
        const char* text;
        bool ok;
        TCodeDataType type;
    } cases[] = {{"string", true, cdtString}, {"INT", true, cdtInteger}, {" year ", true, cdtYear},
        {"Decimal", true, cdtFloat}, {"date", true, cdtDate}, {"DateTime", true, cdtDateTime},
        {"float", false, cdtString}, {"", false, cdtString}};
    for (const auto& c : cases) {
        TCodeDataType type = cdtString;
        EXPECT_EQ(TryParseCodeDataType(QString::fromLatin1(c.text), type), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(type, c.type) << c.text;
            // The way back gives the trimmed lower-case spelling, so " year " returns as year and
            // INT as int.
            EXPECT_EQ(CodeDataTypeText(type), QString::fromLatin1(c.text).trimmed().toLower());
        }
    }
}
