// The dictionary's computed fields as the file handler supplies them: source value, shown
// value and message per item class, hidden and attachment items, blank hints and draw texts,
// and a table's record count, check and running text (format, grouping, trailing blanks).
#include "jsb_handler_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using doctest::HandlerDoc;

TEST(JsbComputedFields, ItemsShowTheirTypedValueAndMessage)
{
    HandlerDoc doc;
    // One item per data class, without captions or chapters. S and E also have defaults, to show
    // what is displayed before a value is stored.
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="S" 数据类型="string" 默认值="默认"/>
        <项 数据项代码="I" 数据类型="int"/>
        <项 数据项代码="F" 数据类型="decimal" 长度="2"/>
        <项 数据项代码="D" 数据类型="date"/>
        <项 数据项代码="Q" 数据类型="datetime"/>
        <项 数据项代码="E" 数据类型="int" 默认值="7"/>)"));
    // Without a value row the source is the default.
    EXPECT_EQ(doc.Field("S", "SrcValue"), QStringLiteral("默认"));
    EXPECT_EQ(doc.Field("E", "Value"), QStringLiteral("7"));
    // Stores texts that do not fit their types on purpose: saving keeps them unchanged, and the
    // computed fields deal with the mismatch.
    doc.h->SaveValues(
        {{"S", "文本"}, {"I", "12a"}, {"F", "1.005"}, {"D", "2024-03-05 10:00:00"}, {"Q", "bad"}}, nullptr);

    struct TCase {
        const char* Code;
        const char* Src;
        const char* Value;
        bool HasMessage;
    };
    // SrcValue repeats the stored text, while Value is its typed form. 12a is no integer and shows
    // 0 with a message. 1.005 with two decimals gives 1.01, although the nearest double lies
    // slightly below 1.005 and plain binary rounding would give 1.00. A date with a time part
    // shows the date but still gets a message, and an unreadable datetime shows nothing.
    const TCase cases[] = {
        {"S", "文本", "文本", false},
        {"I", "12a", "0", true},
        {"F", "1.005", "1.01", false},
        {"D", "2024-03-05 10:00:00", "2024-03-05", true},
        {"Q", "bad", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(doc.Field(c.Code, "SrcValue"), QString::fromUtf8(c.Src));
        EXPECT_EQ(doc.Field(c.Code, "Value"), QString::fromUtf8(c.Value));
        EXPECT_EQ(!doc.Field(c.Code, "ErrMsg").isEmpty(), c.HasMessage)
            << doc.Field(c.Code, "ErrMsg").toStdString();
    }
    EXPECT_EQ(doc.Field("I", "ErrMsg"), doc.d->FindAsIntErrMsg(doc.Row("I"), QStringLiteral("12a")));
    // What the dictionary answers for the codes follows.
    EXPECT_EQ(doc.d->GetCodeValueStr(QStringLiteral("F")), QStringLiteral("1.01"));
}

TEST(JsbComputedFields, HiddenAndAttachmentItems)
{
    HandlerDoc doc;
    // H is hidden unless K has the value 显示. K is not set at first, so H starts hidden.
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="K" 数据类型="string"/>
        <项 数据项代码="H" 数据类型="string" 默认值="缺省" 隐藏="是"><隐藏排除><条件 域代码="K" 域值="显示"/></隐藏排除></项>
        <项 数据项代码="FILE" 数据类型="string" 附件="是"/>)"));
    // While H is hidden its Value is the default, although another text is stored.
    doc.h->SaveValues({{"H", "已存"}, {"FILE", "证书.pdf"}}, nullptr);
    EXPECT_EQ(doc.Field("H", "Value"), QStringLiteral("缺省"));
    // Changing K alone makes the stored text of H appear, so hiding must not have erased it, and H
    // has to be computed again.
    doc.Set("K", "显示");
    EXPECT_EQ(doc.Field("H", "Value"), QStringLiteral("已存"));
    // An attachment whose file data is missing shows nothing although a name is stored.
    EXPECT_EQ(doc.Field("FILE", "SrcValue"), QStringLiteral("证书.pdf"));
    EXPECT_EQ(doc.Field("FILE", "Value"), QString());
}

TEST(JsbComputedFields, ConditionsReadingEachOtherEnd)
{
    HandlerDoc doc;
    // P is shown when Q is q, and Q is shown when P is p. Working out either one leads back to
    // itself, so the evaluation must stop by itself; here both end up visible with their stored
    // values.
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="P" 数据类型="string" 隐藏="是"><隐藏排除><条件 域代码="Q" 域值="q"/></隐藏排除></项>
        <项 数据项代码="Q" 数据类型="string" 隐藏="是"><隐藏排除><条件 域代码="P" 域值="p"/></隐藏排除></项>)"));
    doc.h->SaveValues({{"P", "p"}, {"Q", "q"}}, nullptr);
    EXPECT_EQ(doc.Field("P", "Value"), QStringLiteral("p"));
    EXPECT_EQ(doc.Field("Q", "Value"), QStringLiteral("q"));
}

TEST(JsbComputedFields, DrawTextsAndBlankHints)
{
    HandlerDoc doc;
    // The raw string needs the delimiter X because the hint "(自定)" contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    doc.Load(QStringLiteral(R"X(
        <项 数据项代码="E" 是否枚举="是" 枚举类型="级" 必填="是"/>
        <项 数据项代码="T" 数据类型="string" 必填="是"/>
        <项 数据项代码="N" 数据类型="int" 输入提示="件数"/>
        <项 数据项代码="R" 数据类型="string" 必填="是" 输入提示="(自定)"/>
        <项 数据项代码="X" 数据类型="decimal" 不适用条件域="T" 不适用条件域值="无"/>)X"),
        QStringLiteral(R"(<级 显示描述="是"><条目 值="1" 描述="合格"/></级>)"));
    // A hint is built from the kind of item and the required mark, unless the item brings its own
    // text. 件数 is put in parentheses, while (自定) already has them and is used as it is, without
    // the required mark.
    EXPECT_EQ(doc.Draw("E", "SrcValue"), QStringLiteral("(必选)"));
    EXPECT_EQ(doc.Draw("T", "SrcValue"), QStringLiteral("(文本|必填)"));
    EXPECT_EQ(doc.Draw("N", "SrcValue"), QStringLiteral("(件数)"));
    EXPECT_EQ(doc.Draw("R", "SrcValue"), QStringLiteral("(自定)"));
    EXPECT_EQ(doc.Draw("X", "SrcValue"), QStringLiteral("(数字)"));
    // The value 无 in T meets the condition that disables X. The enumeration draws the description
    // of entry 1, and " 3 " is drawn without its blanks.
    doc.h->SaveValues({{"E", "1"}, {"T", "无"}, {"N", " 3 "}}, nullptr);
    EXPECT_EQ(doc.Draw("E", "SrcValue"), QStringLiteral("合格"));
    EXPECT_EQ(doc.Draw("N", "SrcValue"), QStringLiteral("3"));
    // A disabled item shows no hint.
    EXPECT_EQ(doc.Draw("X", "SrcValue"), QString());
}

// T needs at least 3 records, D starts with 2 by default, F has a format string with one unknown
// name, and G groups by k although its column code is K, so that match ignores case.
const QString kTables = QStringLiteral(R"(
    <表 数据表代码="T" 子目名称="表" 最少记录行="3" 必填="是"><数据列>
      <列 数据列代码="NO" 数据列名称="序号" 数据类型="string"/>
      <列 数据列代码="A" 数据列名称="甲" 数据类型="string"/>
      <列 数据列代码="B" 数据列名称="乙" 数据类型="string"/>
    </数据列></表>
    <表 数据表代码="F" 子目名称="格式" 格式化串="[A]-[B] [Z]"><数据列>
      <列 数据列代码="A" 数据列名称="甲" 数据类型="string"/>
      <列 数据列代码="B" 数据列名称="乙" 数据类型="string"/>
    </数据列></表>
    <表 数据表代码="G" 子目名称="分组" 分组域="k" 分组前缀="组："><数据列>
      <列 数据列代码="K" 数据列名称="键" 数据类型="string"/>
      <列 数据列代码="V" 数据列名称="值" 数据类型="string"/>
    </数据列></表>
    <表 数据表代码="D" 子目名称="缺省" 默认记录行="2" 必填="是"><数据列>
      <列 数据列代码="A" 数据列名称="甲" 数据类型="string"/>
    </数据列></表>)");

TEST(JsbComputedFields, TableCountAndCheck)
{
    HandlerDoc doc;
    doc.Load(kTables);
    // No value table: the least row count; an empty value table of a required table.
    EXPECT_EQ(doc.Field("T", "Count"), QStringLiteral("3"));
    EXPECT_EQ(doc.Field("T", "ErrMsg"), QString());
    // Asking for the row creates the value table. From here on T counts as present but empty, and
    // the least row count no longer stands in for it.
    doc.vf->GetTableRow(QStringLiteral("T"));
    EXPECT_EQ(doc.Field("T", "ErrMsg"), QStringLiteral("不可为空"));
    // No value table: the default-or-least row count, checked like any count.
    EXPECT_EQ(doc.Field("D", "Count"), QStringLiteral("2"));
    EXPECT_EQ(doc.Draw("D", "Value"), QStringLiteral("(2条记录)"));
    EXPECT_EQ(doc.Field("D", "ErrMsg"), QString());

    // Filled, blank, filled, blank, blank: only the trailing blank records do not count.
    doc.AddRecord("T", {"A=x"});
    doc.AddRecord("T", {});
    doc.AddRecord("T", {"B=y"});
    // OTHER is not a column of T, so this record counts as blank. Of the five records the last two
    // are trailing blanks, which leaves 3, while the blank second record still counts.
    doc.AddRecord("T", {"OTHER=not a column"});
    doc.AddRecord("T", {});
    EXPECT_EQ(doc.Field("T", "Count"), QStringLiteral("3"));
    EXPECT_EQ(doc.Draw("T", "Value"), QStringLiteral("(3条记录)"));
    EXPECT_EQ(doc.Field("T", "ErrMsg"), QString());
    // The count satisfies the minimum of 3, so the message stored for the records is the one
    // shown.
    doc.vf->SetTableRecordErr(QStringLiteral("T"), QStringLiteral("第1行有误"));
    EXPECT_EQ(doc.Field("T", "ErrMsg"), QStringLiteral("第1行有误"));
    // Removes the record B=y at index 2. Only the first record is filled now, the rest are
    // trailing blanks, and the count falls to 1. The message about the minimum then takes the
    // place of the stored one.
    doc.vf->FindTableRow(QStringLiteral("T"))->DeleteItem(2);
    EXPECT_EQ(doc.Field("T", "Count"), QStringLiteral("1"));
    EXPECT_EQ(doc.Field("T", "ErrMsg"), QStringLiteral("必须含3条或以上记录"));
}

TEST(JsbComputedFields, TableRunningText)
{
    HandlerDoc doc;
    doc.Load(kTables);
    EXPECT_EQ(doc.Field("T", "ValueStr"), QString());
    doc.AddRecord("T", {"NO=1", "A=甲一", "B=乙一"});
    doc.AddRecord("T", {"A=", "B="});
    doc.AddRecord("T", {"A=甲三"});
    doc.AddRecord("T", {"A=", "B="});
    // The number column is followed by 、 and the other cells are separated by a blank. The blank
    // record in the middle leaves an empty line; the one at the end leaves nothing.
    EXPECT_EQ(doc.Field("T", "ValueStr"), QStringLiteral("1、甲一 乙一\r\n\r\n甲三\r\n"));

    doc.AddRecord("F", {"A=x", "B=y"});
    // Z is not a column, so its placeholder stays in the text as written.
    EXPECT_EQ(doc.Field("F", "ValueStr"), QStringLiteral("x-y [Z]\r\n"));

    doc.AddRecord("G", {"K=k1", "V=a"});
    doc.AddRecord("G", {"K=k2", "V=b"});
    doc.AddRecord("G", {"K=k1", "V=c"});
    // Records are gathered by key in order of first appearance: k1 takes the first and third
    // record, joined by 与, and 或 separates the groups.
    EXPECT_EQ(doc.Field("G", "ValueStr"), QStringLiteral("同时组：k1 a与k1 c或组：k2 b"));
}

} // namespace
