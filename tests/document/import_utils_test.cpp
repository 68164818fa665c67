// The data-exchange XML import: source matching by code, mapped code and caption, the override
// rules for items and tables, cells by column type, refused files, and an export read back.
#include "document_test_helpers.h"
#include "uDmlValue.h"
#include "uExportUtils.h"
#include "uImportUtils.h"
#include "uMachineIds.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <gtest/gtest.h>

namespace {

// Each entry serves one matching or typing rule: RO is read-only, TB_X and the column M carry a
// second code for mapping, and L has length 200 to go past the blob limit. Most items sit inside a
// chapter, so the import has to find them below the top level.
const QString kDict = QStringLiteral(R"(
    <项 数据项代码="S" 子目名称="名称" 数据类型="string"/>
    <章节 名称="一">
      <项 数据项代码="D" 子目名称="日期" 数据类型="date"/>
      <项 数据项代码="I" 子目名称="整数" 数据类型="int"/>
      <项 数据项代码="RO" 子目名称="只读" 数据类型="string" 只读="是"/>
      <项 数据项代码="TB_X" 子目名称="投标项" 数据类型="string" 招标数据项代码="ZB_X"/>
    </章节>
    <表 数据表代码="T" 子目名称="表">
      <数据列>
        <列 数据列代码="A" 数据列名称="甲" 数据类型="string"/>
        <列 数据列代码="N" 数据列名称="数" 数据类型="int"/>
        <列 数据列代码="L" 数据列名称="长文" 数据类型="string" 长度="200"/>
        <列 数据列代码="Y" 数据列名称="年" 数据类型="year"/>
        <列 数据列代码="M" 数据列名称="映射" 数据类型="string" 招标数据列代码="ZM"/>
      </数据列>
    </表>)");

struct XmlImport : ::testing::Test {
    doctest::InlineTemplate t;
    // A reference into t, which therefore has to be declared first.
    TDmlData& d = t.data;
    TDmlValue vf;

    void SetUp() override
    {
        t.Load(kDict);
        vf.OpenAsNew(vfkTb);
    }
    // Wraps the body in the root and body elements the import looks for, so a test writes only the
    // items and tables. A caller that passes no error pointer does not see the message.
    bool Import(const QString& body, const TDataXmlImportOptions& options, QString* error = nullptr)
    {
        QString message;
        const bool done = ImportDataXmlStream(
            &d, &vf, QStringLiteral("<根><正文>%1</正文></根>").arg(body).toUtf8(), options, message);
        if (error)
            *error = message;
        return done;
    }
    QString Value(TSFRowField* codeField, const char* code)
    {
        TSFRowItem* row = vf.FindPropRow(codeField, QString::fromUtf8(code));
        return row ? vf.GetValue(row) : QStringLiteral("<none>");
    }
    // The records of T as "code=value" cells joined by "," and records by "|".
    QString Records()
    {
        TSFRowItem* table = vf.FindTableRow(QStringLiteral("T"));
        if (!table)
            return QStringLiteral("<none>");
        QStringList records;
        for (int i = 0; i < table->Count(); ++i) {
            QStringList cells;
            TSFRowItem* record = table->GetChildren(i);
            for (int k = 0; k < record->Count(); ++k) {
                TSFRowItem* cell = record->GetChildren(k);
                // The row class name stands before the code, so a comparison also checks which
                // cell class was chosen for the column type.
                cells << QStringLiteral("%1:%2=%3")
                             .arg(cell->ClassDef()->DefName(), vf.GetCode(cell), vf.GetValue(cell));
            }
            records << cells.join(u',');
        }
        return records.join(u'|');
    }
};

// One record with a lower-case code, a column named only by caption, a year column, the column M
// under both its own and its mapped code, and an unknown code that has to be dropped.
const QString kRecord = QStringLiteral(
    R"(<数据表子目 数据表代码="T"><数据行子目>
         <数据列子目 数据列代码="a">x</数据列子目>
         <数据列子目 数据列名称="数">5</数据列子目>
         <数据列子目 数据列代码="L">long</数据列子目>
         <数据列子目 数据列代码="Y">2024</数据列子目>
         <数据列子目 数据列代码="M">not mapped</数据列子目>
         <数据列子目 数据列代码="ZM">mapped</数据列子目>
         <数据列子目 数据列代码="UNKNOWN">u</数据列子目>
       </数据行子目></数据表子目>)");

} // namespace

TEST_F(XmlImport, ItemsAndRecordsByCodeCaptionAndColumnType)
{
    QStringList changed;
    TDataXmlImportOptions options;
    // The import writes through this pointer, so the list must outlive the call. It is added to
    // and not cleared, which the second import below relies on.
    options.ChangedCodes = &changed;
    ASSERT_TRUE(Import(QStringLiteral(R"(<数据项子目 数据项代码="S">s</数据项子目>
        <数据项子目 数据项名称="日期">2024-03-05</数据项子目>
        <数据项子目 数据项代码="I">7</数据项子目>
        <数据项子目 数据项代码="RO">r</数据项子目>
        <数据项子目 数据项代码="ZB_X">only through the mapping</数据项子目>
        <其他 数据项代码="S">ignored</其他>)")
            + kRecord,
        options));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "S"), QStringLiteral("s"));
    EXPECT_EQ(Value(vf.sd_FloatProp_Code, "D"), QStringLiteral("2024-03-05")) << "by caption, text unchanged";
    EXPECT_EQ(Value(vf.sd_IntProp_Code, "I"), QStringLiteral("7"));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "RO"), QStringLiteral("r"));
    // For items the mapped code is ignored unless FromOtherKind is set. Columns differ: in the
    // same import ZM fills the column M.
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "TB_X"), QStringLiteral("<none>"));
    EXPECT_EQ(Records(), QStringLiteral("StrProp:A=x,IntProp:N=5,BlobProp:L=long,StrProp:M=mapped"))
        << "case-blind code, caption, blob over 100, no year cell, the mapped column code";
    EXPECT_EQ(changed, QStringList({"S", "D", "I", "RO"}));

    // S already holds s, so the list stays at the four codes of the first import.
    ASSERT_TRUE(Import(QStringLiteral(R"(<数据项子目 数据项代码="S">s</数据项子目>)"), options));
    EXPECT_EQ(changed.size(), 4) << "an unchanged value is not listed again";
}

TEST_F(XmlImport, FromOtherKindMapsCodesAndIgnoresCaptions)
{
    TDataXmlImportOptions options;
    // With this option an item that has a mapped code is matched by that code and not by its own.
    // ZB_X therefore fills TB_X, and the later element named TB_X does not replace bid.
    options.FromOtherKind = true;
    // Read-only items are imported by default, as the previous test shows for RO, so skipping them
    // has to be asked for.
    options.ImportReadOnly = false;
    ASSERT_TRUE(Import(QStringLiteral(R"(<数据项子目 数据项代码="ZB_X">bid</数据项子目>
        <数据项子目 数据项代码="TB_X">own code is not used</数据项子目>
        <数据项子目 数据项名称="日期">2024-03-05</数据项子目>
        <数据项子目 数据项代码="RO">read-only skipped</数据项子目>)"),
        options));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "TB_X"), QStringLiteral("bid"));
    EXPECT_EQ(Value(vf.sd_FloatProp_Code, "D"), QStringLiteral("<none>"));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "RO"), QStringLiteral("<none>"));
}

TEST_F(XmlImport, DontOverrideKeepsPresentValuesAndTables)
{
    TDataXmlImportOptions keep;
    keep.DontOverride = true;
    // The default options prepare the state to be protected: S = old and one record in T.
    ASSERT_TRUE(Import(QStringLiteral(R"(<数据项子目 数据项代码="S">old</数据项子目>)") + kRecord, {}));
    ASSERT_TRUE(Import(QStringLiteral(R"(<数据项子目 数据项代码="S">new</数据项子目>
        <数据项子目 数据项代码="I">3</数据项子目>
        <数据项子目 数据项代码="RO"></数据项子目>
        <数据表子目 数据表代码="T"/>)"),
        keep));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "S"), QStringLiteral("old"));
    EXPECT_EQ(Value(vf.sd_IntProp_Code, "I"), QStringLiteral("3"));
    EXPECT_EQ(Value(vf.sd_StrProp_Code, "RO"), QStringLiteral("<none>")) << "an empty source changes nothing";
    EXPECT_NE(Records(), QString()) << "a table with records is kept";

    ASSERT_TRUE(Import(QStringLiteral(R"(<数据表子目 数据表代码="T"/>)"), {}));
    EXPECT_EQ(Records(), QString()) << "without DontOverride an empty source table empties it";
    // DontOverride goes by the records and not by the table row: T exists here but is empty, so it
    // may be filled.
    ASSERT_TRUE(Import(kRecord, keep));
    EXPECT_NE(Records(), QString()) << "an empty table is filled";
}

TEST_F(XmlImport, RefusedFilesChangeNothing)
{
    struct Case {
        QByteArray xml;
        QString error; // empty: the loader raises
    };
    // A well-formed file without a body element is refused through the return value and the
    // message. Input without a root element, a truncated document and one with a DOCTYPE are
    // refused earlier by the loader, which throws.
    for (const Case& c : {Case {"<根><其他/></根>", kImportNoBody}, Case {"<!-- none -->", {}},
             Case {"<根><正文>", {}}, Case {"<!DOCTYPE 根 [<!ENTITY e \"x\">]><根><正文/></根>", {}}}) {
        QString error;
        if (c.error.isEmpty()) {
            EXPECT_THROW(ImportDataXmlStream(&d, &vf, c.xml, {}, error), EXmlLoadError) << c.xml.constData();
        } else {
            EXPECT_FALSE(ImportDataXmlStream(&d, &vf, c.xml, {}, error));
            EXPECT_EQ(error, c.error);
        }
    }
    QString error;
    pugi::xml_document doc;
    // An empty document passed in directly does not go through the loader, so the missing root is
    // reported as a message and not as an exception.
    EXPECT_FALSE(ImportDataXml(&d, &vf, doc, {}, error));
    EXPECT_EQ(error, kImportNoRoot);
    // The last argument is the size limit in bytes; the padding alone is 64 bytes against a limit
    // of 16.
    EXPECT_THROW(LoadXmlDocument(doc, "<根><正文/></根>" + QByteArray(64, ' '), 16), EXmlLoadError)
        << "oversized input is refused before parsing";
    // All attempts above share this value file, so a row left behind by any of them would show
    // here.
    EXPECT_EQ(vf.Root()->Count(), 0);
}

TEST_F(XmlImport, ExportReadBackGivesTheSameValuesAndRecords)
{
    platform::FakeMachineIds ids;
    // Installs the fake ids for this scope. It is declared after ids so that it is destroyed
    // before the object it refers to.
    platform::ScopedMachineIds scopedIds(ids);
    TSFRowItem* s = d.FindPropRow(QStringLiteral("S"));
    // The text contains &, < and >, which have to be escaped in the XML and restored on reading.
    TSFRowItemHelper::SetStrValue(s, d.sd_StrProp_Value, QStringLiteral("甲 & <乙>"), false);
    TSFRowItem* i = d.FindPropRow(QStringLiteral("I"));
    TSFRowItemHelper::SetStrValue(i, d.sd_IntProp_SrcValue, QStringLiteral("42"), false);
    ASSERT_TRUE(Import(kRecord, {}));
    const QString before = Records();

    // The export takes this file as its template and writes the result to a second path, all
    // within the test's file system.
    t.fs.setContent(QStringLiteral("/t/export.xml"), "<根 文件生成时间=\"\"><正文/></根>");
    QString error;
    ASSERT_TRUE(
        ExportDataXml(&d, &vf, QStringLiteral("/t/export.xml"), false, QStringLiteral("/t/out.xml"), error));
    // A new value file, so whatever is found in it can only have come from the exported file.
    TDmlValue fresh;
    fresh.OpenAsNew(vfkTb);
    ASSERT_TRUE(ImportDataXmlFile(&d, &fresh, QStringLiteral("/t/out.xml"), {}, error))
        << error.toStdString();
    EXPECT_EQ(fresh.GetValue(fresh.FindPropRow(fresh.sd_StrProp_Code, QStringLiteral("S"))),
        QStringLiteral("甲 & <乙>"));
    EXPECT_EQ(
        fresh.GetValue(fresh.FindPropRow(fresh.sd_IntProp_Code, QStringLiteral("I"))), QStringLiteral("42"));
    TSFRowItem* table = fresh.FindTableRow(QStringLiteral("T"));
    // These two checks are ASSERTs because the lines below use the table and its first record
    // without testing them again.
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Count(), 1);
    EXPECT_EQ(
        fresh.GetValue(fresh.FindFieldRow(table->GetChildren(0), QStringLiteral("A"))), QStringLiteral("x"));
    EXPECT_EQ(fresh.GetValue(fresh.FindFieldRow(table->GetChildren(0), QStringLiteral("L"))),
        QStringLiteral("long"));
    EXPECT_FALSE(before.isEmpty());
}
