// The data-exchange XML export: the template's root attributes and "正文", the hide and export
// rules with and without all codes, record numbering, cell normalisation, embedded documents
// and refused templates.
#include "document_test_helpers.h"
#include "uDiagnostics.h"
#include "uDmlValue.h"
#include "uExportUtils.h"
#include "uMachineIds.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

const QString kExportTemplate = QStringLiteral("/t/export.xml");
const QString kDest = QStringLiteral("/t/out.xml");

// The elements below the root as one line each: name, attributes in order, text.
void DumpNode(const pugi::xml_node& node, int depth, QStringList& lines)
{
    for (pugi::xml_node child : node.children()) {
        // Declarations, comments and bare text nodes get no line; an element's text is picked up
        // below through child.text().
        if (child.type() != pugi::node_element)
            continue;
        QString line = QString(depth * 2, u' ') + XmlName(child);
        for (pugi::xml_attribute attr : child.attributes())
            line += QStringLiteral(" %1=%2").arg(XmlText(attr.name()), XmlText(attr.value()));
        const QString text = XmlText(child.text().get());
        if (!text.isEmpty())
            line += QStringLiteral(" [%1]").arg(text);
        lines << line;
        DumpNode(child, depth + 1, lines);
    }
}

// Starts at the document node, so the root element has depth 0 and no indent. Joining leaves no
// newline at the end, which the expected texts rely on.
QString Dump(const QByteArray& xml)
{
    pugi::xml_document doc;
    LoadXmlDocument(doc, xml);
    QStringList lines;
    DumpNode(doc, 0, lines);
    return lines.join(u'\n');
}

// Runs the exporter against a dictionary, value file, file system and machine identifiers held in
// memory. Member order matters: d refers into t, and scopedIds installs ids, so each must follow
// what it uses. A test loads a dictionary, sets items in d and records in vf, then calls Export
// and compares the dump.
struct XmlExport : ::testing::Test {
    doctest::InlineTemplate t;
    TDmlData& d = t.data;
    TDmlValue vf;
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scopedIds {ids};

    void SetUp() override
    {
        ids.processor = QStringLiteral("CPU1");
        ids.network = QStringLiteral("AA-BB-CC-DD-EE-01");
        ids.disk = QStringLiteral("DISK1");
        // Reset once the fake identifiers are in place, and again in TearDown, so that no network
        // address read under one test's identifiers serves another.
        platform::ResetMacAddress();
        vf.OpenAsNew(vfkTb);
        // The empty root attributes are slots for the exporter to fill; 固定 stands for fixed
        // content that must stay, ahead of the exported elements.
        SetExportTemplate(QStringLiteral(
            R"(<?xml version="1.0" encoding="UTF-8"?><根 CPU序列号="" 网卡MAC号="" 硬盘序列号="" 文件生成时间=""><正文><固定/></正文></根>)"));
    }
    void TearDown() override { platform::ResetMacAddress(); }

    void SetExportTemplate(const QString& xml) { t.fs.setContent(kExportTemplate, xml.toUtf8()); }

    // Sets the item's current value (string items) or source value (typed items).
    void SetItem(const QString& code, const QString& value)
    {
        TSFRowItem* row = d.FindPropRow(code);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
        // value.
        ASSERT_NE(row, nullptr) << code.toStdString();
        const QString field = row->ClassDef() == d.sd_StrProp || row->ClassDef() == d.sd_BlobProp
            ? QStringLiteral("Value")
            : QStringLiteral("SrcValue");
        TSFRowItemHelper::SetStrValue(row, row->GetFieldByName(field), value, false);
    }
    // A record of the table with the cells given as code=value pairs.
    void AddRecord(const QString& table, const QStringList& cells)
    {
        // Each call appends one record, and an empty list gives a record without cells. Cells keep
        // the order of the list, so a test can reach them by index.
        TSFRowItem* record = vf.GetTableRow(table)->Add(vf.sd_DataRow);
        for (const QString& cell : cells) {
            TSFRowItem* row = record->Add(vf.sd_StrProp);
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Code, cell.section(u'=', 0, 0), false);
            // Everything after the first equals sign is the value, further equals signs included:
            // "N=2*3+0.5" gives code N and text 2*3+0.5.
            TSFRowItemHelper::SetStrValue(row, vf.sd_StrProp_Value, cell.section(u'=', 1), false);
        }
    }
    QString Export(bool allCode)
    {
        TXmlExporter exporter(&d, allCode, &vf);
        // A fixed clock makes the generation time comparable: it is written as
        // 2024-03-05T14:07:09.
        exporter.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(exporter.ExportFile(kExportTemplate, kDest)) << exporter.LastError().toStdString();
        return Dump(t.fs.readAll(kDest));
    }
};

// Sets the hidden, required and not exported marks against each other, with one table inside the
// chapter and one outside. Table T has no chapter above it, so its 章节序号 comes out empty, while HT
// takes the chapter's 2.
const QString kRulesDict = QStringLiteral(R"(
    <项 数据项代码="S" 子目名称="名称" 数据类型="string" 章节序号="1"/>
    <章节 名称="一" 章节序号="2">
      <项 数据项代码="H" 子目名称="隐藏项" 数据类型="string" 隐藏="是"/>
      <项 数据项代码="HR" 子目名称="隐藏必填" 数据类型="string" 隐藏="是" 必填="是"/>
      <项 数据项代码="N" 子目名称="不导出" 数据类型="string" 导出="否"/>
      <项 数据项代码="I" 子目名称="整数" 数据类型="int"/>
      <项 数据项代码="DT" 子目名称="时间" 数据类型="datetime"/>
      <表 数据表代码="HT" 子目名称="隐藏表" 隐藏="是">
        <数据列><列 数据列代码="A" 数据列名称="甲" 数据类型="string"/></数据列>
      </表>
    </章节>
    <表 数据表代码="T" 子目名称="表">
      <数据列>
        <列 数据列代码="A" 数据列名称="甲" 数据类型="string"/>
        <列 数据列代码="N" 数据列名称="数" 数据类型="int"/>
        <列 数据列代码="X" 数据列名称="小数" 数据类型="decimal"/>
        <列 数据列代码="W" 数据列名称="时刻" 数据类型="datetime"/>
      </数据列>
    </表>)");

} // namespace

TEST_F(XmlExport, StandardCodesFollowHideAndExportRules)
{
    t.Load(kRulesDict);
    for (const auto& [code, value] : {std::pair {"S", "甲\x01乙"}, {"H", "h"}, {"HR", "hr"}, {"N", "n"},
             {"I", "7"}, {"DT", "2024-03-05 08:09:10"}})
        SetItem(QString::fromUtf8(code), QString::fromUtf8(value));
    AddRecord(QStringLiteral("HT"), {"A=x"});
    AddRecord(QStringLiteral("T"), {"A=a", "N=2.5", "X=1.50", "W=2024-1-2 3:04:05"});
    // This record and the next, whose only cell names no column of T, must vanish without using up
    // a number: the four records leave rows 1 and 2, the second being the one with A=b.
    AddRecord(QStringLiteral("T"), {});
    AddRecord(QStringLiteral("T"), {"Z=other column"});
    AddRecord(QStringLiteral("T"), {"A=b", "N=3.5", "X=abc", "W=2024-01-02T03:04:05"});
    platform::CollectingDiagnostics diagnostics;

    // Hidden H keeps its element but loses its text, hidden and required HR keeps both, and N with
    // 导出="否" is left out. HT appears without its record. In the cells 2.5 becomes 2 and 3.5
    // becomes 4, 1.50 loses its trailing zero, and abc in a decimal column gives an empty cell.
    EXPECT_EQ(Export(false),
        QStringLiteral("根 CPU序列号=CPU1 网卡MAC号=AA-BB-CC-DD-EE-01 硬盘序列号=DISK1 "
                       "文件生成时间=2024-03-05T14:07:09\n"
                       "  正文\n"
                       "    固定\n"
                       "    数据项子目 数据项代码=S 数据项名称=名称 章节序号=1 [甲乙]\n"
                       "    数据项子目 数据项代码=H 数据项名称=隐藏项 章节序号=2\n"
                       "    数据项子目 数据项代码=HR 数据项名称=隐藏必填 章节序号=2 [hr]\n"
                       "    数据项子目 数据项代码=I 数据项名称=整数 章节序号=2 [7]\n"
                       "    数据项子目 数据项代码=DT 数据项名称=时间 章节序号=2 [2024-03-05T08:09:10]\n"
                       "    数据表子目 数据表名称=隐藏表 数据表代码=HT 章节序号=2\n"
                       "    数据表子目 数据表名称=表 数据表代码=T 章节序号=\n"
                       "      数据行子目 行排序号=1 结构编码=001\n"
                       "        数据列子目 列排序号=1 数据列名称=甲 数据列代码=A [a]\n"
                       "        数据列子目 列排序号=2 数据列名称=数 数据列代码=N [2]\n"
                       "        数据列子目 列排序号=3 数据列名称=小数 数据列代码=X [1.5]\n"
                       "        数据列子目 列排序号=4 数据列名称=时刻 数据列代码=W [2024-01-02T03:04:05]\n"
                       "      数据行子目 行排序号=2 结构编码=002\n"
                       "        数据列子目 列排序号=1 数据列名称=甲 数据列代码=A [b]\n"
                       "        数据列子目 列排序号=2 数据列名称=数 数据列代码=N [4]\n"
                       "        数据列子目 列排序号=3 数据列名称=小数 数据列代码=X\n"
                       "        数据列子目 列排序号=4 数据列名称=时刻 数据列代码=W [2024-01-02T03:04:05]"));
    EXPECT_EQ(diagnostics.entries.size(), 1u) << "the control character of S is reported";

    // With all codes the same data shows what was held back: item N, the text of H and the record
    // of HT.
    const QString all = Export(true);
    EXPECT_TRUE(all.contains(QStringLiteral("数据项代码=N 数据项名称=不导出 章节序号=2 [n]")));
    EXPECT_TRUE(all.contains(QStringLiteral("数据项代码=H 数据项名称=隐藏项 章节序号=2 [h]")));
    EXPECT_TRUE(
        all.contains(QStringLiteral("数据表代码=HT 章节序号=2\n      数据行子目 行排序号=1 结构编码=001")))
        << all.toStdString();
}

TEST_F(XmlExport, IntegerCellsEvaluateCalculationsOverTheirRecord)
{
    t.Load(kRulesDict);
    const struct {
        QStringList cells;
        QString exported; // the text of the integer column "N"
    } cases[] = {
        {{"N=2*3+0.5"}, QStringLiteral("6")},
        {{"X=1.25", "N=x*2"}, QStringLiteral("2")}, // a cell by code in any case; 2.5 to even
        {{"X=1.75", "N=X*2"}, QStringLiteral("4")},
        {{"A=b", "N=A+1"}, QString()}, // a cell that is no number
        {{"N=N+1"}, QString()}, // itself: its text is no number
        {{"N=Q+1"}, QString()}, // no such cell
        {{"N=1/0"}, QString()},
    };
    // One record per case, in order, so the position of an exported row is the index of its case.
    // Every case has a cell of a known column, so none is dropped as empty.
    for (const auto& c : cases)
        AddRecord(QStringLiteral("T"), c.cells);
    QStringList exported;
    for (const QString& line : Export(false).split(u'\n'))
        if (line.contains(QStringLiteral("数据列代码=N")))
            exported << line.section(u'[', 1).chopped(line.contains(u'[') ? 1 : 0);
    // Must stop the test on a mismatch, because the loop below indexes exported by case.
    ASSERT_EQ(exported.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(exported[i], cases[i].exported) << cases[i].cells.join(u' ').toStdString();
}

TEST_F(XmlExport, OnlyAttributesTheTemplateHasAreFilled)
{
    t.Load(QStringLiteral(R"(<项 数据项代码="S" 子目名称="名称" 数据类型="string"/>)"));
    SetExportTemplate(QStringLiteral("<根 文件生成时间=\"\">\n  <正文>\n  </正文>\n</根>"));
    EXPECT_EQ(Export(false),
        QStringLiteral("根 文件生成时间=2024-03-05T14:07:09\n  正文\n    数据项子目 数据项代码=S "
                       "数据项名称=名称 章节序号="));
    // An attribute missing from the template is not merely left out of the output: the network
    // identifier is never asked for.
    EXPECT_EQ(ids.networkCalls, 0);
}

// E and E2 are exported as whole XML documents held in the text of their elements. The chapter's
// 目标域代码 sends it into E's document and keeps it out of the main body.
TEST_F(XmlExport, EmbeddedDocumentTakesTheChaptersDestinedForTheItem)
{
    t.Load(QStringLiteral(R"(
        <项 数据项代码="TOP" 子目名称="顶" 数据类型="string"/>
        <项 数据项代码="E" 子目名称="评标" 数据类型="string" 导出="XML"/>
        <项 数据项代码="E2" 子目名称="另一" 数据类型="string" 导出="XML" 根节点="办法"/>
        <章节 名称="内" 目标域代码="E">
          <项 数据项代码="IN" 子目名称="内项" 数据类型="string"/>
        </章节>)"));
    SetItem(QStringLiteral("TOP"), QStringLiteral("t"));
    SetItem(QStringLiteral("IN"), QStringLiteral("<i>"));
    const QString dump = Export(false);
    // The embedded document is part of this dump as raw text, but there the code stands in quotes,
    // so only a real element of the main body could match.
    EXPECT_FALSE(dump.contains(QStringLiteral("数据项代码=IN"))) << "the chapter is not in 正文";

    pugi::xml_document doc;
    LoadXmlDocument(doc, t.fs.readAll(kDest));
    const pugi::xml_node body = doc.document_element().child("正文");
    // Reading the text undoes one level of escaping and Dump parses the result again, so the value
    // <i> must survive being escaped twice.
    const QString embedded = XmlText(body.find_child_by_attribute("数据项代码", "E").text().get());
    EXPECT_TRUE(embedded.startsWith(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)")));
    const QString inner = Dump(embedded.toUtf8());
    EXPECT_TRUE(inner.startsWith(QStringLiteral("评标办法\n  数据项子目 数据项代码=TOP 数据项名称=顶 [t]\n"
                                                "  数据项子目 数据项代码=E 数据项名称=评标\n")))
        << "items below the root come on every walk; E keeps its own value inside its document";
    EXPECT_TRUE(inner.endsWith(QStringLiteral("\n  数据项子目 数据项代码=IN 数据项名称=内项 [<i>]")))
        << inner.toStdString();
    const QString other = XmlText(body.find_child_by_attribute("数据项代码", "E2").text().get());
    // The root name comes from 根节点 here; E has no such attribute and gets 评标办法.
    EXPECT_TRUE(Dump(other.toUtf8()).startsWith(QStringLiteral("办法\n"))) << other.toStdString();
}

TEST_F(XmlExport, StructureCodeKeepsThreeCharactersAndWarnsAbove999)
{
    t.Load(QStringLiteral(
        R"(<表 数据表代码="T" 子目名称="表"><数据列><列 数据列代码="A" 数据列名称="甲" 数据类型="string"/></数据列></表>)"));
    // The values run from 0 to 1000, giving 1001 records, just enough for two numbers above 999.
    for (int i = 0; i < 1001; ++i)
        AddRecord(QStringLiteral("T"), {QStringLiteral("A=%1").arg(i)});
    platform::CollectingDiagnostics diagnostics;
    const QString dump = Export(false);
    // The row number stays whole while the structure code keeps its last three characters: 1000
    // gives 000, and 1001 gives 001 again, the code of the first row.
    EXPECT_TRUE(dump.contains(QStringLiteral("行排序号=1000 结构编码=000")));
    EXPECT_TRUE(dump.contains(QStringLiteral("行排序号=1001 结构编码=001")));
    // Two records pass 999, yet the table is reported once.
    EXPECT_EQ(diagnostics.entries.size(), 1u);
}

TEST_F(XmlExport, RefusedTemplatesWriteNothing)
{
    t.Load(QStringLiteral(R"(<项 数据项代码="S" 数据类型="string"/>)"));
    struct Case {
        QString xml;
        QString error;
    };
    // 100000 nested elements go far beyond the 64 levels named in the expected message.
    const QString deep = QStringLiteral("<根><正文>") + QStringLiteral("<层>").repeated(100000)
        + QStringLiteral("</层>").repeated(100000) + QStringLiteral("</正文></根>");
    for (const Case& c : {Case {QStringLiteral("<根><其他/></根>"), kExportTemplateNoBody},
             Case {QStringLiteral("<?xml version=\"1.0\"?><!-- nothing -->"), kExportTemplateNoRoot},
             Case {deep, QStringLiteral("模板文件格式错误：元素嵌套超过 64 层")}}) {
        SetExportTemplate(c.xml);
        QString error;
        bool done = true;
        // A refusal may come back as false with an error text or as an exception; both are brought
        // to the same form so that one set of checks covers them.
        try {
            done = ExportDataXml(&d, &vf, kExportTemplate, false, kDest, error);
        } catch (const Exception& e) {
            error = e.Message();
            done = false;
        }
        EXPECT_FALSE(done);
        // For the template without a root any error text is accepted; the other two must match
        // exactly.
        EXPECT_TRUE(error == c.error || c.error == kExportTemplateNoRoot) << error.toStdString();
        EXPECT_FALSE(t.fs.exists(kDest));
    }
    SetExportTemplate(QStringLiteral("<!DOCTYPE x [<!ENTITY a \"b\">]><根><正文/></根>"));
    QString error;
    EXPECT_THROW(ExportDataXml(&d, &vf, kExportTemplate, false, kDest, error), EXmlLoadError);
}

TEST_F(XmlExport, FailedSaveLeavesThePreviousFile)
{
    t.Load(QStringLiteral(R"(<项 数据项代码="S" 数据类型="string"/>)"));
    t.fs.setContent(kDest, "previous");
    // Armed after the template and the previous file are in place, so that the fault falls on the
    // export.
    t.fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    QString error;
    EXPECT_THROW(ExportDataXml(&d, &vf, kExportTemplate, false, kDest, error), platform::FileSystemError);
    // The old content must be intact after the throw, so the destination may not be emptied before
    // the new content is fully written.
    EXPECT_EQ(t.fs.readAll(kDest), QByteArray("previous"));
}

namespace {

// Keeps names and contents in step, in the order of delivery: entry i of both lists belongs to the
// same file.
struct CollectedFiles final : IAttachedFileSink {
    QStringList names;
    QList<QByteArray> contents;
    void AddFile(const QString& AFileName, const QByteArray& AFileData) override
    {
        names << AFileName;
        contents << AFileData;
    }
};

} // namespace

TEST_F(XmlExport, AttachedFilesOfItemsAndCellsWithSafeNames)
{
    t.Load(QStringLiteral(R"(
        <项 数据项代码="F" 子目名称="附件项" 数据类型="string" 附件="是"/>
        <项 数据项代码="P" 子目名称="普通" 数据类型="string"/>
        <章节 名称="一"><表 数据表代码="T" 子目名称="表"><数据列>
          <列 数据列代码="A" 数据列名称="附件" 数据类型="string" 附件="是"/>
          <列 数据列代码="B" 数据列名称="文字" 数据类型="string"/>
        </数据列></表></章节>)"));
    // Stores bytes as the file content behind a value row, for items and cells alike. The buffer
    // has to be open for reading before SaveBlob takes it.
    auto attach = [&](TSFRowItem* valueRow, const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        vf.sd.SaveBlob(buffer, vf.GetAsFileDataRow(valueRow), vf.sd_BlobProp_Value);
    };
    SetItem(QStringLiteral("F"), QStringLiteral("..\\..\\x.pdf"));
    // The file name of an item is its value in the dictionary, while its content hangs on the row
    // of the same code in vf, so both have to be set.
    attach(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("F")), "item");
    SetItem(QStringLiteral("P"), QStringLiteral("p.pdf"));
    attach(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("P")), "not an attachment column");
    AddRecord(QStringLiteral("T"), {"A=/etc/pass:wd", "B=b.pdf"});
    AddRecord(QStringLiteral("T"), {"A=..", "B=x"});
    AddRecord(QStringLiteral("T"), {"A=without content"});
    TSFRowItem* table = vf.FindTableRow(QStringLiteral("T"));
    // Indexes follow the AddRecord calls: record first, then cell, so 0 and 0 is column A of the
    // first record.
    attach(table->GetChildren(0)->GetChildren(0), "cell");
    attach(table->GetChildren(0)->GetChildren(1), "column takes no files");
    attach(table->GetChildren(1)->GetChildren(0), "refused name");

    platform::CollectingDiagnostics diagnostics;
    CollectedFiles files;
    // Five contents are attached and two delivered: P and column B are not marked 附件, and the name
    // ".." is refused. The third record has a name but no content and is passed over without a
    // report.
    EXPECT_EQ(PickAttachedFiles(files, &d, &vf), 2);
    // Only the part after the last separator is kept, for backslashes and slashes alike, and the
    // colon becomes an underscore: /etc/pass:wd gives pass_wd.
    EXPECT_EQ(files.names, QStringList({"x.pdf", "pass_wd"}));
    EXPECT_EQ(files.contents, QList<QByteArray>({"item", "cell"}));
    EXPECT_EQ(diagnostics.entries.size(), 1u) << "the name \"..\" is reported";
}
