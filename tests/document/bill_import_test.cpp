// The bill-of-quantities import: item values and table records read through the template's
// paths (attributes, child elements, nested and continued table paths, prefixed children,
// cycles of masters), the refusals, GB2312 bills and undoing an import in one step; also the
// default records of a new document.
#include "jsb_handler_test_helpers.h"
#include "template_generator_helpers.h"
#include "uDmlTableData.h"
#include "uXmlDocLoader.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using doctest::FixturePath;
using doctest::HandlerDoc;

QString BoqPath(const char* name)
{
    return FixturePath(QStringLiteral("boq/") + QString::fromUtf8(name));
}

// Holds a document made from the import template. The checks in the constructor and in Import are
// EXPECT, since gtest's ASSERT macros return without a value and so fit neither a constructor nor
// a function that returns a QString.
struct BillDoc : HandlerDoc {
    BillDoc()
    {
        fs.setContent(doctest::kTemplate, doctest::ReadText(BoqPath("import_template.xml")).toUtf8());
        EXPECT_EQ(d->LoadFrom(doctest::kTemplate), QString());
    }
    // Imports a fixture bill; answers the message of a refusal, empty on success.
    QString Import(const char* name, QStringList* modified = nullptr)
    {
        // The bill goes in as raw bytes, not by way of ReadText as the template does, so that the
        // importer itself has to deal with the file's encoding.
        QFile file(BoqPath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        fs.setContent(QStringLiteral("/t/bill.xml"), file.readAll());
        QString errMsg;
        const bool ok = h->LoadFromTBQD(QStringLiteral("/t/bill.xml"), modified, errMsg);
        // The result and the message have to agree on each import: success with a message fails
        // the test, and so does a refusal without one.
        EXPECT_EQ(ok, errMsg.isEmpty());
        return errMsg;
    }
    int Records(const char* table)
    {
        // A table with no row and a table row with no records both answer 0, so a count of 0 does
        // not tell them apart.
        TSFRowItem* row = vf->FindTableRow(QString::fromUtf8(table));
        return row ? row->Count() : 0;
    }
    QString CellText(const char* table, int record, const char* code)
    {
        // Unlike Records, this dereferences the table row unchecked, so the table must exist. The
        // record index counts from 0.
        TSFRowItem* row = vf->FindTableRow(QString::fromUtf8(table))->GetChildren(record);
        return vf->GetValue(vf->FindFieldRow(row, QString::fromUtf8(code)));
    }
};

TEST(BillImport, ItemsAndTablesFollowTheirPaths)
{
    BillDoc doc;
    // These values and the CYC1 record are set up to be compared after the import: SECTION has to
    // stay out of the modified list, MISSING has to keep its text, and CYC1 has to drop from one
    // record to none. Without the old record, a count of 0 would not show that the table was
    // cleared.
    doc.Set("SECTION", "02");
    doc.Set("MISSING", "留着");
    doc.AddRecord("CYC1", {"C1=old"});
    QStringList modified;
    ASSERT_EQ(doc.Import("zbqd_2x2x10.xml", &modified), QString());
    EXPECT_EQ(doc.Stored("NAME"), QStringLiteral("滨江路排水改造工程"));
    EXPECT_EQ(doc.Stored("CODE"), QStringLiteral("2400002")); // from an attribute
    EXPECT_EQ(doc.Stored("MISSING"), QStringLiteral("留着"));
    // Unchanged values and tables are not reported.
    EXPECT_EQ(modified, QStringList({"NAME", "CODE"}));

    // 2 x 2 x 10 items make 40 records, stored in the order of the bill. Item 2-2-10 is therefore
    // at index 20 + 10 + 9 = 39, and its code ends in 040 because the codes count from 1.
    ASSERT_EQ(doc.Records("ITEMS"), 40);
    EXPECT_EQ(doc.CellText("ITEMS", 0, "NO"), QStringLiteral("1"));
    EXPECT_EQ(doc.CellText("ITEMS", 39, "ICODE"), QStringLiteral("040101001040"));
    EXPECT_EQ(doc.CellText("ITEMS", 39, "INAME"), QStringLiteral("子目2-2-10"));
    EXPECT_EQ(doc.CellText("ITEMS", 1, "QTY"), QStringLiteral("2.5")); // by caption, a child
    EXPECT_EQ(doc.CellText("ITEMS", 1, "SKIP"), QString()); // an empty path skips the column
    // The detail continues its master's path; its column is the record's prefixed child.
    ASSERT_EQ(doc.Records("PRICES"), 40);
    EXPECT_EQ(doc.CellText("PRICES", 2, "PRICE"), QStringLiteral("3.25"));
    // One record for each of the 2 x 2 units, so index 3 is unit 2-2.
    ASSERT_EQ(doc.Records("UNITS"), 4);
    EXPECT_EQ(doc.CellText("UNITS", 3, "UNAME"), QStringLiteral("单位2-2"));
    EXPECT_EQ(doc.Records("ANY"), 4); // an empty last name: every child element
    // Masters in a cycle end the path; the table's old records go all the same.
    EXPECT_EQ(doc.Records("CYC1"), 0);
    EXPECT_EQ(doc.Records("CYC2"), 0);
}

TEST(BillImport, OneUndoRestoresTheDocument)
{
    BillDoc doc;
    doc.vf->sd.EnableLog = true;
    // The old name and the old record get a transaction of their own. The single Undo below has to
    // stop at this state, which works only if the import runs in a separate transaction; if it
    // joined this one, the old values would be undone as well.
    ASSERT_TRUE(doc.vf->sd.CmdMgr()->StartTransaction(QStringLiteral("before"), nullptr, nullptr));
    doc.Set("NAME", "旧名称");
    doc.AddRecord("ITEMS", {"INAME=旧子目"});
    ASSERT_EQ(doc.Import("zbqd_2x2x10.xml"), QString());
    ASSERT_EQ(doc.Records("ITEMS"), 40);
    // One call has to take back the changed item value, the replaced ITEMS records (40 back to 1)
    // and the new PRICES records together.
    ASSERT_TRUE(doc.vf->sd.CmdMgr()->Undo());
    EXPECT_EQ(doc.Stored("NAME"), QStringLiteral("旧名称"));
    ASSERT_EQ(doc.Records("ITEMS"), 1);
    EXPECT_EQ(doc.CellText("ITEMS", 0, "INAME"), QStringLiteral("旧子目"));
    EXPECT_EQ(doc.Records("PRICES"), 0);
}

TEST(BillImport, KindsAndEncodings)
{
    // Each bill gets its own document, so the counts and texts cannot come from the other import.
    BillDoc lower;
    EXPECT_EQ(lower.Import("tbqd_lower_case_kind.xml"), QString());
    EXPECT_EQ(lower.Records("ITEMS"), 2);
    BillDoc gb;
    EXPECT_EQ(gb.Import("zbqd_gb2312.xml"), QString());
    // The expected text is the same as for the UTF-16 literal in the first test, so a wrongly
    // decoded byte pair shows up here for an item value and on the next line for a table cell.
    EXPECT_EQ(gb.Stored("NAME"), QStringLiteral("滨江路排水改造工程"));
    EXPECT_EQ(gb.CellText("ITEMS", 2, "INAME"), QStringLiteral("子目1-1-3"));
}

TEST(BillImport, RefusalsChangeNothing)
{
    struct TCase {
        const char* File;
        const char* Message;
    };
    // The messages are compared in full, so a changed wording in the importer has to be changed
    // here too.
    const TCase cases[] = {
        {"no_kind.xml", "所选文件并非是工程量清单数据文件"},
        {"no_body.xml", "所选文件中不存在【正文】节点"},
        {"no_bill.xml", "所选文件中不存在【工程量清单】节点"},
    };
    for (const TCase& c : cases) {
        BillDoc doc;
        // An item value and a record are stored first, so that an import which cleared or wrote
        // something before refusing would be noticed.
        doc.Set("NAME", "原名");
        doc.AddRecord("ITEMS", {"INAME=x"});
        EXPECT_EQ(doc.Import(c.File), QString::fromUtf8(c.Message)) << c.File;
        EXPECT_EQ(doc.Stored("NAME"), QStringLiteral("原名"));
        EXPECT_EQ(doc.Records("ITEMS"), 1);
    }
}

TEST(BillImport, WorkingCopyReadsRecordsOfAPath)
{
    BillDoc doc;
    pugi::xml_document bill;
    LoadXmlDocument(bill, doctest::ReadText(BoqPath("zbqd_2x2x10.xml")).toUtf8());
    // The paths below start at this node. In pugixml, child() on a missing node gives an empty
    // node again, so the chain needs no checks in between.
    const pugi::xml_node content = bill.document_element().child("正文").child("工程量清单");
    struct TCase {
        const char* Path;
        int Records;
    };
    // A path is followed from the start node one name at a time and is not searched for at any
    // depth: 单位工程 alone finds nothing, though 4 such elements lie below 单项工程. An empty path yields
    // no records here.
    const TCase cases[] = {
        {"单项工程", 2},
        {"单项工程\\单位工程", 4},
        {"单项工程 单位工程", 4}, // blanks separate names too
        {"单位工程", 0},
        {"", 0},
    };
    for (const TCase& c : cases) {
        // A new working copy for each case keeps RowCount from including the rows of the case
        // before. The returned number and the rows held must match.
        TDmlTableData copy(doc.h.get());
        copy.InitByTable(doc.d, doc.vf, doc.Row("UNITS"));
        EXPECT_EQ(copy.LoadFromTBQD(content, QString::fromUtf8(c.Path)), c.Records) << c.Path;
        EXPECT_EQ(copy.RowCount(), c.Records);
    }
}

TEST(BillImport, AGeneratedBillImportsEveryItem)
{
    BillDoc doc;
    const QByteArray bill = doctest::GenerateBill(300, 300 * 1024);
    // The size may be off by 60 bytes per item: 307200 bytes asked, give or take 18000, so 289200
    // to 325200 pass.
    EXPECT_NEAR(double(bill.size()), 300.0 * 1024, 300.0 * 60);
    doc.fs.setContent(QStringLiteral("/t/big.xml"), bill);
    QString errMsg;
    // The list of modified codes is optional; a null pointer is passed here.
    ASSERT_TRUE(doc.h->LoadFromTBQD(QStringLiteral("/t/big.xml"), nullptr, errMsg)) << errMsg.toStdString();
    ASSERT_EQ(doc.Records("ITEMS"), 300);
    EXPECT_EQ(doc.CellText("ITEMS", 299, "ICODE"), QStringLiteral("040000000300"));
    EXPECT_EQ(doc.Stored("NAME"), QStringLiteral("生成的工程"));
}

TEST(BillImport, NewDocumentsGetTheDefaultRecords)
{
    HandlerDoc doc;
    // Table T has two default records, the first with an expression cell; table E has a column but
    // no default records.
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="A" 默认值="甲"/>
        <表 数据表代码="T" 子目名称="表"><数据列>
          <列 数据列代码="NO" 数据列名称="序号" 数据类型="string"/>
          <列 数据列代码="X" 数据列名称="X" 数据类型="string"/>
          <列 数据列代码="Y" 数据列名称="Y" 数据类型="string"/>
        </数据列><数据行>
          <行><数据列><列 数据列代码="NO">1</列><列 数据列代码="X">x1</列>
            <列 数据列代码="Y" 表达式="[X]-[A]"/></数据列></行>
          <行><数据列><列 数据列代码="NO">2</列><列 数据列代码="X">x2</列></数据列></行>
        </数据行></表>
        <表 数据表代码="E" 子目名称="空"><数据列><列 数据列代码="Z" 数据列名称="Z"/></数据列></表>)"));
    doc.h->LoadDefaultValues();
    TSFRowItem* table = doc.vf->FindTableRow("T");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Count(), 2);
    TSFRowItem* y = doc.vf->FindFieldRow(table->GetChildren(0), "Y");
    // [X] is taken from the same record (x1) and [A] from the item outside the table (甲), which
    // gives x1-甲. The cell keeps its expression next to the computed value.
    EXPECT_EQ(doc.vf->GetValue(y), QStringLiteral("x1-甲"));
    EXPECT_EQ(doc.vf->GetRowExpr(y), QStringLiteral("[X]-[A]"));
    // The auto-input mark is set cell by cell: the NO cell of the first record has it, the X cell
    // of the second does not.
    EXPECT_TRUE(
        doc.vf->FindFieldRow(table->GetChildren(0), "NO")->GetPropAsBoolean(doc.vf->sd_StrProp_AutoInputed));
    EXPECT_FALSE(
        doc.vf->FindFieldRow(table->GetChildren(1), "X")->GetPropAsBoolean(doc.vf->sd_StrProp_AutoInputed));
    // A table without default records gets no row in the value file, not an empty one.
    EXPECT_EQ(doc.vf->FindTableRow("E"), nullptr);
}

TEST(BillImport, EveryFixtureTemplateWritesItsDefaultRecords)
{
    struct TCase {
        const char* Template;
        const char* Table;
        int Records;
    };
    const TCase cases[] = {
        {"投标.xml", "ZYRY", 2},
        {"招标.xml", "BD", 1},
        {"资格预审.xml", "SCYS", 2},
        {"资格预审申请.xml", "YJ", 1},
        {"招标(资格预审).xml", "BDFB", 1},
    };
    for (const TCase& c : cases) {
        HandlerDoc doc;
        doc.fs.setContent(
            doctest::kTemplate, doctest::ReadText(FixturePath(QString::fromUtf8(c.Template))).toUtf8());
        doc.d->LoadFrom(doctest::kTemplate);
        doc.h->LoadDefaultValues();
        TSFRowItem* table = doc.vf->FindTableRow(QString::fromUtf8(c.Table));
        // Has to be an ASSERT, because the count on the next line dereferences the row.
        ASSERT_NE(table, nullptr) << c.Template;
        EXPECT_EQ(table->Count(), c.Records) << c.Template;
    }
    // The bid template's expression cell holds no "[...]" part: its text is the value.
    HandlerDoc bid;
    bid.fs.setContent(
        doctest::kTemplate, doctest::ReadText(FixturePath(QStringLiteral("投标.xml"))).toUtf8());
    bid.d->LoadFrom(doctest::kTemplate);
    bid.h->LoadDefaultValues();
    TSFRowItem* age = bid.vf->FindFieldRow(bid.vf->FindTableRow("ZYRY")->GetChildren(0), "NL");
    ASSERT_NE(age, nullptr);
    // The text is not calculated: the value stays 30+5 and does not become 35, and the same text
    // is kept as the expression.
    EXPECT_EQ(bid.vf->GetValue(age), QStringLiteral("30+5")); // no "[...]": plain text
    EXPECT_EQ(bid.vf->GetRowExpr(age), QStringLiteral("30+5"));
}

} // namespace
