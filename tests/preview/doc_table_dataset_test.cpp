// The report dataset over document tables: blank records, master-detail by link text, "No#",
// dotted names, field types and widths, the report variables filled from the document, and
// the document's expression parser working on a report's context.
#include "preview_test_helpers.h"
#include "uRptFuncExt.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace previewtest;

namespace {

// Gives empty bytes when the template can't be opened, so a missing file shows up as failed
// expectations in the tests, not as an error here.
QByteArray ReadBidTemplate()
{
    QFile file(FixturePath(QStringLiteral("投标.xml")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of one field over a walk from First to Eof.
QStringList Walk(TReportDataSet& ds, const QString& field)
{
    QStringList values;
    // The cap of 100 values ends the walk even if Eof never turns true, so a broken cursor fails a
    // comparison instead of hanging the test run.
    for (ds.First(); !ds.Eof() && values.size() < 100; ds.Next()) {
        const TSVariant v = ds.GetValue(field);
        // A null gets its own mark, so that a blank record can be told from one holding an empty
        // text.
        values.append(v.IsNull() ? QStringLiteral("<null>") : v.ToString());
    }
    return values;
}

// The fixture's constructor has already opened an empty value file. SetUp must load the dictionary
// before it makes the datasets, because each one is built on the dictionary row found by its code.
struct BidTables : ::testing::Test, TDocFixture {
    void SetUp() override
    {
        t.LoadBytes(ReadBidTemplate());
        MakeDataSets({"ZYRY", "JXSB", "JXSBMX"});
    }
};

} // namespace

TEST_F(BidTables, BlankRecordsWhenTheTableIsNotStored)
{
    TDocTableDataSet& jxsb = DS(QStringLiteral("JXSB")); // at least three records
    // The blank records can be walked but aren't counted: three steps to Eof, yet RecordCount
    // stays 0.
    EXPECT_EQ(Walk(jxsb, QStringLiteral("SL")), QStringList({"<null>", "<null>", "<null>"}));
    EXPECT_EQ(jxsb.RecordCount(), 0);

    // Asking for the table's row is enough to make the table count as stored, and from then on the
    // blank records are gone.
    vf.GetTableRow(QStringLiteral("JXSB")); // stored, without rows
    EXPECT_EQ(Walk(jxsb, QStringLiteral("SL")), QStringList());
    EXPECT_EQ(jxsb.RecordCount(), 0);

    AddRecord(QStringLiteral("JXSB"), {"SBMC=挖掘机", "SL=2"});
    EXPECT_EQ(Walk(jxsb, QStringLiteral("SL")), QStringList({"2"}));
    EXPECT_TRUE(jxsb.GetValue(QStringLiteral("SBMC")).IsNull())
        << "a column without a data type shows nothing";
    EXPECT_EQ(jxsb.RecordCount(), 1);
    jxsb.First();
    // Stepping back from the first record leaves the cursor on no record, and Eof reports that at
    // this end too.
    jxsb.Prior();
    EXPECT_TRUE(jxsb.Eof());
    EXPECT_TRUE(jxsb.GetValue(QStringLiteral("SL")).IsNull()) << "no record before the first";
}

TEST_F(BidTables, FieldsTypesAndWidthsComeFromTheDictionary)
{
    TDocTableDataSet& zyry = DS(QStringLiteral("ZYRY"));
    QStringList fields;
    zyry.GetFieldList(fields);
    // The order matters here: fields are listed as the dictionary has them, including XH, which
    // has no data type.
    EXPECT_EQ(fields, QStringList({"XH", "XM", "ZC", "NL", "GZ", "JL", "RQ"}));
    EXPECT_EQ(zyry.FieldsCount(), 7);
    // A column without a data type is narrower (40) than the typed ones (100), while an unknown
    // name isn't an error and answers as a string of width 100.
    const struct {
        const char* field;
        TReportFieldType type;
        int width;
    } cases[] = {
        {"XH", fftString, 40}, // no data type
        {"XM", fftString, 100},
        {"NL", fftNumeric, 100},
        {"GZ", fftNumeric, 100},
        {"RQ", fftString, 100},
        {"NOSUCH", fftString, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zyry.GetFieldType(QString::fromLatin1(c.field)), c.type) << c.field;
        EXPECT_EQ(zyry.GetDisplayWidth(QString::fromLatin1(c.field)), c.width) << c.field;
    }
    AddRecord(QStringLiteral("ZYRY"), {"XM=张三", "NL=35"});
    zyry.First();
    EXPECT_EQ(zyry.GetValue(QStringLiteral("XM")), TSVariant(QStringLiteral("张三")));
    EXPECT_TRUE(zyry.GetValue(QStringLiteral("NOSUCH")).IsNull());
    EXPECT_EQ(zyry.GetDisplayText(QStringLiteral("NL")), QStringLiteral("35"));
}

namespace {

// One chain of records through the three tables: a1 links A to B, and b1 links B to both rows of
// C. F exists in all three with different values, so a result tells which table answered.
struct ThreeLevels : ::testing::Test, TDocFixture {
    void SetUp() override
    {
        t.Load(kThreeLevels + QStringLiteral(R"(<项 数据项代码="工程名称" 数据类型="string"/>)"));
        MakeDataSets({"A", "B", "C"});
        AddRecord(QStringLiteral("A"), {"K=a1", "TOP=顶1", "F=af"});
        AddRecord(QStringLiteral("B"), {"AK=a1", "K2=b1", "F=bf"});
        AddRecord(QStringLiteral("C"), {"BK=b1", "金额=12.5", "F=cf"});
        AddRecord(QStringLiteral("C"), {"BK=b1", "金额=7.5", "F=cf2"});
        vars.Vars.append({QStringLiteral("工程名称"), TSVariant(QStringLiteral("城东道路"))});
        // Goes from master to detail, so that B and C are positioned when their master already
        // stands on the record they are linked to.
        for (const char* code : {"A", "B", "C"})
            DS(QString::fromLatin1(code)).First();
    }
};

} // namespace

TEST_F(ThreeLevels, DottedNamesReachTheTablesAbove)
{
    TDocTableDataSet& c = DS(QStringLiteral("C"));
    const struct {
        const char* name;
        const char* value; // null: not found
    } cases[] = {
        {"F", "cf"}, // this table's column
        {".F", "bf"}, // the master
        {"..F", "af"}, // the nearest table above the master with F
        {"..TOP", "顶1"},
        {".TOP", nullptr}, // the master has no TOP: left to the document's variables
        {"A.K", "a1"}, // dataset A at its current record
        {"B.F", "bf"},
        {"X.F", nullptr}, // no dataset X
        {"F.", nullptr}, // a dot at the end is no dotted name
        {"工程名称", "城东道路"}, // the document's variables answer last
        {"无此变量", nullptr},
    };
    // The name must be found exactly when the case has a value; the value is compared only then,
    // since a null pointer has no text to compare.
    for (const auto& tc : cases) {
        TSVariant value;
        const bool found = c.FindVarValue(QString::fromUtf8(tc.name), value);
        EXPECT_EQ(found, tc.value != nullptr) << tc.name;
        if (found && tc.value) {
            EXPECT_EQ(value, TSVariant(QString::fromUtf8(tc.value))) << tc.name;
        }
    }
    // The same names in expressions of the document's parser, with the dataset as dictionary.
    TSVariant value;
    QString err;
    // The dataset passed last resolves the names: ..F gives af, .F gives bf, F gives cf, and No#
    // is 1 because C stands on its first row.
    ASSERT_TRUE(parser->Parse(
        QStringLiteral("..F + '/' + .F + '/' + F + '/' + IntToStr(No#)"), nullptr, value, err, &c))
        << err.toStdString();
    EXPECT_EQ(value, TSVariant(QStringLiteral("af/bf/cf/1")));
}

TEST_F(ThreeLevels, ParserWorksOverTheReportsContext)
{
    // Registered on the same script context that the fixture's parser was built on, so the parser
    // sees these functions and the report's variables.
    TRptFuncExt::Reg(report.Script());
    report.AddVariable(QStringLiteral("报告变量"), TSVariant(QStringLiteral("r")));
    TSVariant value;
    QString err;
    // No dataset is passed, so the names come from the report's context: r, then cf and b1 from
    // the current records of C and B, then xx.
    ASSERT_TRUE(parser->Parse(QStringLiteral("报告变量 + C.\"F\" + <B.\"K2\"> + RepeatString('x', 2)"),
        nullptr, value, err, nullptr))
        << err.toStdString();
    EXPECT_EQ(value, TSVariant(QStringLiteral("rcfb1xx")));
    QString text;
    // Only the part between the brackets named in the last argument is evaluated; the text after
    // it is kept. 金额 is read from the first row of C, hence 12.5.
    EXPECT_TRUE(parser->ParseAsStr(
        QStringLiteral("[金额]元"), nullptr, text, err, &DS(QStringLiteral("C")), QStringLiteral("[,]")));
    EXPECT_EQ(text, QStringLiteral("12.5元"));
}

TEST_F(ThreeLevels, ReportVariablesFromItemsAndTables)
{
    // Replaces the dictionary only. The value file keeps the records added in SetUp, which is
    // where 12.5 and 7.5 below come from.
    t.Load(kThreeLevels + QStringLiteral(R"(
        <章节 名称="一" 章节序号="1">
          <项 数据项代码="S" 数据类型="string"/>
          <项 数据项代码="I" 数据类型="int"/>
          <项 数据项代码="D" 数据类型="decimal"/>
          <项 数据项代码="R" 数据类型="date"/>
        </章节>)"));
    // The assertion returns from the lambda alone: a missing row is reported, and the test goes on
    // with the next value.
    auto setValue = [&](const char* code, TSRowField* field, const TSVariant& value) {
        TSFRowItem* row = d.FindPropRow(QString::fromLatin1(code));
        ASSERT_NE(row, nullptr) << code;
        TSFRowItemHelper::SetFieldValue(row, field, value);
    };
    setValue("S", d.sd_StrProp_Value, TSVariant(QStringLiteral("文本")));
    setValue("I", d.sd_IntProp_Value, TSVariant(42));
    setValue("D", d.sd_FloatProp_Value, TSVariant(2.5));
    setValue("R", d.sd_DateProp_Value, TSVariant(QStringLiteral("2024-03-05")));
    setValue("C", d.sd_DataTable_ValueStr, TSVariant(QStringLiteral("丙表")));
    TSFRowItem* chapter = nullptr;
    for (int i = 0; i < d.sd.SFRoot()->Count() && !chapter; ++i)
        if (d.IsChapterRow(d.sd.SFRoot()->GetChildren(i)))
            chapter = d.sd.SFRoot()->GetChildren(i);
    ASSERT_NE(chapter, nullptr);

    QHash<QString, TSFRowItem*> items;
    for (const char* code : {"S", "I", "D", "R", "C"})
        items.insert(QString::fromLatin1(code), d.FindPropRow(QString::fromLatin1(code)));
    // A chapter has no value of its own, so its variable is expected to exist without one, shown
    // as "-" below.
    items.insert(QStringLiteral("Z"), chapter);
    // The variables follow the order of this list, not that of the dictionary, and NOITEM, which
    // has no entry in the items, adds nothing.
    FillReportVariables(&report, &d, &vf, items, {"I", "NOITEM", "S", "C", "Z", "D", "R"});

    QStringList lines;
    // Each line reads name=kind:text, so a value of the right text but the wrong kind fails too.
    for (const TReportVariable& v : report.Variables())
        lines.append(v.Name + u'='
            + (v.Value ? QString::number(int(v.Value->Kind())) + u':' + ScriptValueToText(*v.Value)
                       : QStringLiteral("-")));
    const auto kind = [](TVarKind k) { return QString::number(int(k)) + u':'; };
    // Table C gives four variables: its own text, the 金额 column joined by a carriage return, and
    // one for each of the two rows the dictionary exposes. The column's values are strings
    // although its type is decimal, while the item D stays a Double.
    EXPECT_EQ(lines,
        QStringList({"I=" + kind(TVarKind::Integer) + "42", "S=" + kind(TVarKind::String) + "文本",
            "C=" + kind(TVarKind::String) + "丙表", "金额=" + kind(TVarKind::String) + "12.5\r7.5",
            "金额_1=" + kind(TVarKind::String) + "12.5", "金额_2=" + kind(TVarKind::String) + "7.5", "Z=-",
            "D=" + kind(TVarKind::Double) + "2.5", "R=" + kind(TVarKind::String) + "2024-03-05"}));

    // One stored row of two exposed: the second is an empty text.
    vf.DeleteTableRecords(QStringLiteral("C"));
    AddRecord(QStringLiteral("C"), {"金额=3"});
    // Cleared so that the size below counts this call alone: 金额, 金额_1 and 金额_2. The joined text is
    // just "3", with no separator for the missing row.
    report.Variables().clear();
    FillTableReportVariables(&report, &d, &vf, d.FindPropRow(QStringLiteral("C")));
    ASSERT_EQ(report.Variables().size(), 3u);
    EXPECT_EQ(report.Variables()[0].Value, TSVariant(QStringLiteral("3")));
    EXPECT_EQ(report.Variables()[2].Name, QStringLiteral("金额_2"));
    EXPECT_EQ(report.Variables()[2].Value, TSVariant(QString()));
}

TEST_F(ThreeLevels, DetailFollowsTheMasterIgnoringAsciiCase)
{
    TDocTableDataSet& master = DS(QStringLiteral("A"));
    TDocTableDataSet& detail = DS(QStringLiteral("B"));
    ASSERT_EQ(detail.Master(), &master);
    // Drops the rows from SetUp, so that the row numbers and matches below depend only on the five
    // records added here.
    vf.DeleteTableRecords(QStringLiteral("A"));
    vf.DeleteTableRecords(QStringLiteral("B"));
    AddRecord(QStringLiteral("A"), {"K=a"});
    AddRecord(QStringLiteral("A"), {"K=b"});
    AddRecord(QStringLiteral("B"), {"AK=a", "F=r1"});
    AddRecord(QStringLiteral("B"), {"AK=A", "F=r2"});
    AddRecord(QStringLiteral("B"), {"AK=b", "F=r3"});

    master.First();
    // The master's key is a, and the rows keyed a and A both match, so the count is 2 of the 3
    // stored rows.
    EXPECT_EQ(Walk(detail, QStringLiteral("F")), QStringList({"r1", "r2"}));
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Next();
    EXPECT_EQ(Walk(detail, QStringLiteral("F")), QStringList({"r3"}));
    EXPECT_EQ(detail.RecordCount(), 1);
    detail.First();
    TSVariant no;
    // The name is found in lower case as well. r3 is the only row matching b but the third one
    // stored in B, so the number is 3, not 1.
    ASSERT_TRUE(detail.FindVarValue(QStringLiteral("no#"), no));
    EXPECT_EQ(no, TSVariant(3)) << "the row's place in the whole table";
    // Going back passes over r2 and r1, which belong to the other master record, and ends on no
    // record.
    detail.Prior();
    EXPECT_TRUE(detail.Eof()) << "no earlier row matches b";
    EXPECT_EQ(detail.RecNo(), -1);
    master.Next(); // past the last master record: the link value is empty
    EXPECT_EQ(Walk(detail, QStringLiteral("F")), QStringList());
    EXPECT_EQ(master.DetailDataSets(), QList<TDocTableDataSet*>({&detail}));
}

TEST(ReportPages, FoundByExactName)
{
    TReport report;
    // The first page keeps the default name Page1, which the last two lookups rely on.
    report.AddPage();
    TReportPage* cover = report.AddPage();
    report.Rename(cover, QStringLiteral("封面"));
    EXPECT_EQ(FindReportPageByName(&report, QStringLiteral("封面")), cover);
    EXPECT_EQ(FindReportPageByName(&report, QStringLiteral("page1")), nullptr) << "case-sensitive";
    EXPECT_EQ(FindReportPageByName(&report, QStringLiteral("Page1")), report.Page(0));
}
