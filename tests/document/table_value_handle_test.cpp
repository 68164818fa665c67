// Table records of the value file through the dictionary's column rules: shown values, required
// columns per record, blank records, column values of a table and the first record error.
#include "document_test_helpers.h"
#include "uSFDataHelpers.h"
#include "uTableValueHandleUtils.h"

#include <gtest/gtest.h>

namespace {

// Checks how values stored in a table are judged by the column rules of a dictionary. The fixture
// loads a template with item K and table T, whose six columns each show a different rule, and
// opens a new value file next to it. Tests put records into the value file with AddRecord and then
// ask the table functions, which take the dictionary, the value file, the table's row and often
// one record. Several tests change a cell or an item and ask again, so their statements depend on
// the ones before.
struct TableRecords : ::testing::Test {
    doctest::InlineTemplate t;
    TDmlData& d = t.data;
    TDmlValue vf;
    // Belongs to the dictionary in d, while values belongs to vf; both are found by SetUp and only
    // borrowed here.
    TSFRowItem* table = nullptr;
    TSFRowItem* values = nullptr;

    void SetUp() override
    {
        // R is required unless A is B, and Q is required unless item K is empty. X keeps one
        // decimal place, and P has no data type at all.
        t.Load(QStringLiteral(R"(
            <项 数据项代码="K" 数据类型="string"/>
            <表 数据表代码="T" 子目名称="表">
              <数据列>
                <列 数据列代码="A" 数据列名称="甲" 数据类型="string" 是否枚举="是" 枚举类型="AB"/>
                <列 数据列代码="N" 数据列名称="数" 数据类型="int" 输入提示="件"/>
                <列 数据列代码="R" 数据列名称="日" 数据类型="date" 必填="是"><必填排除><条件 域代码="A" 域值="B"/></必填排除></列>
                <列 数据列代码="X" 数据列名称="小数" 数据类型="decimal" 长度="1"/>
                <列 数据列代码="Q" 数据列名称="条件" 数据类型="string" 必填="是"><必填排除><条件 域代码="K" 域值=""/></必填排除></列>
                <列 数据列代码="P" 数据列名称="无类型"/>
              </数据列>
            </表>)"),
            QStringLiteral(R"(<AB><条目 值="A"/><条目 值="B"/></AB>)"));
        table = d.FindPropRow(QStringLiteral("T"));
        vf.OpenAsNew(vfkTb);
        values = vf.GetTableRow(QStringLiteral("T"));
    }
    // A record with the cells given as code=value pairs.
    TSFRowItem* AddRecord(const QStringList& cells)
    {
        // A record is one data row with a child row per cell, and the child holds the column code
        // and the value as text.
        TSFRowItem* record = values->Add(vf.sd_DataRow);
        for (const QString& cell : cells) {
            TSFRowItem* row = record->Add(vf.sd_StrProp);
            // The text splits at the first equals sign, so "X=" gives an empty value and blanks
            // around a value are kept.
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Code, cell.section(u'=', 0, 0), false);
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Value, cell.section(u'=', 1), false);
        }
        return record;
    }
};

} // namespace

TEST_F(TableRecords, BlankRecordsAndTheFirstRecordError)
{
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, table), QString());
    TSFRowItem* empty = AddRecord({});
    TSFRowItem* foreign = AddRecord({"NOTCOL=x"});
    EXPECT_TRUE(IsBlankTableRecord(&d, &vf, table, empty));
    EXPECT_TRUE(IsBlankTableRecord(&d, &vf, table, foreign)) << "cells of other codes do not count";
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, table), QString());

    // This record breaks two rules, a text in the number column N and a missing date R. N is
    // reported because its column comes first.
    TSFRowItem* first = AddRecord({"A=A", "N=x"});
    AddRecord({"A=C"});
    EXPECT_FALSE(IsBlankTableRecord(&d, &vf, table, first));
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, table), QStringLiteral("表字段[N数]应输入数字"));
    // With N repaired, the missing R of the same record comes up before the bad A of the next one.
    TSFRowItemHelper::SetStrValue(
        vf.FindFieldRow(first, QStringLiteral("N")), vf.sd_StrProp_Value, QStringLiteral("3"), false);
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, table), QStringLiteral("[R|日]不可为空"))
        << "the required date of the first filled record";
    // B lifts the requirement on R, and Q is not required while K is empty, so the first record
    // has no error left. The second one also lacks R, but its A is checked earlier.
    TSFRowItemHelper::SetStrValue(
        vf.FindFieldRow(first, QStringLiteral("A")), vf.sd_StrProp_Value, QStringLiteral("B"), false);
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, table), QStringLiteral("表字段[A甲]必须从列项中选取值"))
        << "not required when A is B; the next record's error follows";
    EXPECT_EQ(FindTableRecordErrMsg(&d, &vf, nullptr), QString());
}

TEST_F(TableRecords, RequiredPerRecordAndDocumentItems)
{
    TSFRowItem* a = AddRecord({"A=A"});
    // The lower-case b still meets the condition value B, so case does not matter in the
    // comparison.
    TSFRowItem* b = AddRecord({"A=b"});
    EXPECT_TRUE(FindTableCellIsNotNull(&d, &vf, table, QStringLiteral("R"), a));
    EXPECT_FALSE(FindTableCellIsNotNull(&d, &vf, table, QStringLiteral("R"), b));
    EXPECT_FALSE(FindTableCellIsNotNull(&d, &vf, table, QStringLiteral("Q"), a)) << "K is empty";
    // Once K has a value, the exclusion of Q no longer applies. T has no column K, so the
    // condition is looked up among the document items.
    TSFRowItemHelper::SetStrValue(
        d.FindPropRow(QStringLiteral("K")), d.sd_StrProp_Value, QStringLiteral("k"), false);
    EXPECT_TRUE(FindTableCellIsNotNull(&d, &vf, table, QStringLiteral("Q"), a))
        << "items are read after columns";

    // Made after K was filled, so Q shows as required; R does too, because A is A in this record.
    TTableRowHandler handler(&d, &vf, table, a);
    // N shows its own input hint in place of a type name, A shows a choice because it is
    // enumerated, and P without a type shows nothing.
    const struct {
        const char* field;
        const char* hint;
    } hints[] = {{"A", "(选择)"}, {"N", "(件)"}, {"R", "(日期|必填)"}, {"Q", "(文本|必填)"}, {"P", ""},
        {"X", "(数字)"}};
    for (const auto& c : hints)
        EXPECT_EQ(handler.FindFieldBlankHint(QString::fromLatin1(c.field)), QString::fromUtf8(c.hint))
            << c.field;
}

TEST_F(TableRecords, ValuesOfCellsAndColumns)
{
    QStringList list;
    EXPECT_EQ(PickTableFieldValues(&d, &vf, table, list, QStringLiteral("X")), 0);
    // 1.26 is read despite the blanks around it and rounded to one place, giving 1.3. The 2.5 in
    // the whole-number column reads as 2.
    TSFRowItem* r1 = AddRecord({"X= 1.26 ", "N=2.5", "P=free"});
    AddRecord({"X="});
    AddRecord({"X=abc"});
    AddRecord({"X=3"});
    EXPECT_EQ(FindTableCellValue(&d, &vf, table, QStringLiteral("X"), r1).ToString(), QStringLiteral("1.3"));
    EXPECT_EQ(FindTableCellValue(&d, &vf, table, QStringLiteral("N"), r1).ToString(), QStringLiteral("2"));
    EXPECT_TRUE(FindTableCellValue(&d, &vf, table, QStringLiteral("P"), r1).IsNull()) << "no data type";
    EXPECT_TRUE(FindTableCellValue(&d, &vf, table, QStringLiteral("NOPE"), r1).IsNull());
    EXPECT_TRUE(FindTableCellValue(&d, &vf, table, QString(), r1).IsNull());
    // Four records exist, but the empty cell and "abc" give no value, so the count is 2.
    EXPECT_EQ(PickTableFieldValues(&d, &vf, table, list, QStringLiteral("X")), 2);
    EXPECT_EQ(list, (QStringList {"1.3", "3"}));
    EXPECT_EQ(JoinTableFieldValues(&d, &vf, table, QStringLiteral("、"), QStringLiteral("X")),
        QStringLiteral("1.3、3"));
    // Starts at -1 so that a result left unwritten would be noticed.
    double value = -1;
    HandleAsTableFloat(&d, &vf, table, value, QStringLiteral("X"), r1);
    EXPECT_EQ(value, 1.3);
    // Child 2 is the third record, "X=abc"; text that is no number replaces the earlier 1.3 with
    // 0.
    HandleAsTableFloat(&d, &vf, table, value, QStringLiteral("X"), values->GetChildren(2));
    EXPECT_EQ(value, 0);
}
