// The twelve table functions: their registration, the records each selects (field and
// expression filters, details of the master's current record), sums and lists, unknown table
// codes, engine errors, fixed number texts and the dataset's cursor kept through each call.
#include "preview_test_helpers.h"
#include "uDocFuncExt.h"
#include "uRptFuncExt.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

using namespace previewtest;

namespace {

// Google Test builds a new fixture for each test, so each starts from the same four records and
// may delete or add some freely.
struct TableFunctions : ::testing::Test, TDocFixture {
    TDocFuncExt funcs {&dict};

    void SetUp() override
    {
        // N is declared as a string so that it can hold "abc" and an empty cell beside 1.5 and 2.
        // The dictionary is loaded before the data sets are made from its tables.
        t.Load(kThreeLevels + QStringLiteral(R"(
            <表 数据表代码="T" 子目名称="表">
              <数据列>
                <列 数据列代码="F1" 数据列名称="一" 数据类型="string"/>
                <列 数据列代码="N" 数据列名称="数" 数据类型="string"/>
                <列 数据列代码="G" 数据列名称="组" 数据类型="string"/>
              </数据列>
            </表>)"));
        MakeDataSets({"A", "B", "C", "T"});
        TRptFuncExt::Reg(report.Script());
        funcs.Reg(report.Script());
        AddRecord(QStringLiteral("T"), {"F1=a", "N=1.5", "G=x"});
        AddRecord(QStringLiteral("T"), {"F1=b", "N=2", "G=y"});
        AddRecord(QStringLiteral("T"), {"F1=c", "N=abc", "G=x"});
        AddRecord(QStringLiteral("T"), {"F1=d", "N=", "G=x"});
    }

    // Passes the arguments as text straight to the method, past the script parser. A filter such
    // as G = 'y' therefore arrives as it stands and needs no quoting for the script.
    TSVariant Call(const QString& name, const QStringList& args)
    {
        std::vector<TSVariant> values;
        for (const QString& arg : args)
            values.emplace_back(arg);
        return report.Script().CallMethod(name, values);
    }
};

} // namespace

TEST_F(TableFunctions, EachFunctionSelectsSumsAndLists)
{
    // The records have N = 1.5, 2, abc, empty and G = x, y, x, x. SumRecords with N * 2 and G = x
    // thus adds 3 for the first and 0 for the two that fail, where ListRecords prints "?" for
    // those two. In a list the last line also ends with a line break, and [No#] gives the position
    // in the whole table: 1, 3, 4 for the records in group x.
    const struct {
        const char* name;
        QStringList args; // after the table code
        TSVariant expected;
    } cases[] = {
        {"SumFieldAll", {"N"}, TSVariant(3.5)}, // "abc" and the empty cell count 0
        {"SumField", {"N", "G", "x"}, TSVariant(1.5)},
        {"SumField", {"N", "", "zzz"}, TSVariant(3.5)}, // no filter field: every record
        {"SumFieldWithFilter", {"N", "G = 'y'"}, TSVariant(2.0)},
        {"SumAllRecords", {"N * 2", "G", "x"}, TSVariant(7.0)}, // the filter is ignored; failures add 0
        {"SumRecords", {"N * 2", "G", "x"}, TSVariant(3.0)},
        {"SumRecordsWithFilter", {"N", "F1 <> 'a'"}, TSVariant(2.0)},
        {"SumRecordsWithFilter", {"", ""}, TSVariant(0.0)},
        {"ListFieldAll", {"F1"}, TSVariant(QStringLiteral("a\r\nb\r\nc\r\nd\r\n"))},
        {"ListFieldAll", {""}, TSVariant(QString())},
        {"ListField", {"F1", "G", "x"}, TSVariant(QStringLiteral("a\r\nc\r\nd\r\n"))},
        {"ListField", {"F1", "G", "X"}, TSVariant(QString())}, // texts compare with case
        {"ListFieldWithFilter", {"F1", "G = 'y'"}, TSVariant(QStringLiteral("b\r\n"))},
        {"ListAllRecords", {"[F1]-[G]"}, TSVariant(QStringLiteral("a-x\r\nb-y\r\nc-x\r\nd-x\r\n"))},
        {"ListAllRecords", {""}, TSVariant(QStringLiteral("\r\n\r\n\r\n\r\n"))},
        {"ListRecords", {"[F1]-[N * 2]", "G", "x"}, TSVariant(QStringLiteral("a-3\r\nc-?\r\nd-?\r\n"))},
        {"ListRecordsWithFilter", {"[No#]", "G = 'x'"}, TSVariant(QStringLiteral("1\r\n3\r\n4\r\n"))},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(Call(name, QStringList {QStringLiteral("T")} + c.args), c.expected)
            << c.name << "(" << c.args.join(QStringLiteral(", ")).toStdString() << ")";
        QStringList unknown = QStringList {QStringLiteral("t")} + c.args; // codes match exactly
        // An unknown table gives an empty text from the sums as well, not the number 0.
        EXPECT_EQ(Call(name, unknown), TSVariant(QString())) << c.name << " with an unknown table";
    }
}

TEST_F(TableFunctions, ExpressionFiltersPassOnTruthyValuesOnly)
{
    // One record with N = 1 remains, so the sum is 1 when the filter passes and 0 when it does
    // not. Among the cases, the integer 1 passes while the text '1' does not, and a trailing blank
    // is enough to make '是 ' fail.
    vf.DeleteTableRecords(QStringLiteral("T"));
    AddRecord(QStringLiteral("T"), {"F1=a", "N=1", "G=x"});
    const struct {
        const char* filter;
        bool passes;
    } cases[] = {
        {"", true}, {"1", true}, {"True", true}, {"'是'", true}, {"'TRUE'", true}, {"'yes'", true},
        {"G = 'x'", true}, {"'否'", false}, {"0", false}, {"False", false}, {"'是 '", false},
        {"'1'", false}, // a text, not a number
        {"1.5", false}, // not of integer kind
        {"1 +", false}, // fails to compile
        {"NoSuchName", false}, // fails to evaluate
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(QStringLiteral("SumFieldWithFilter"), {"T", "N", QString::fromUtf8(c.filter)}),
            TSVariant(c.passes ? 1.0 : 0.0))
            << c.filter;
}

// C hangs on B through BK and K2, and B on A through AK and K. A sum over C therefore depends on
// where the cursors of both masters stand.
TEST_F(TableFunctions, DetailTablesSumTheMastersCurrentRecordsOnly)
{
    AddRecord(QStringLiteral("A"), {"K=a1"});
    AddRecord(QStringLiteral("B"), {"AK=a1", "K2=b1", "F=bf1"});
    AddRecord(QStringLiteral("B"), {"AK=a1", "K2=b2", "F=bf2"});
    AddRecord(QStringLiteral("C"), {"BK=b2", "金额=100"});
    AddRecord(QStringLiteral("C"), {"BK=B1", "金额=0.25"});
    AddRecord(QStringLiteral("C"), {"BK=b1", "金额=12.5"});
    AddRecord(QStringLiteral("C"), {"BK=b1", "金额=7.5"});
    // The outer master is placed first, because B's records are those of A's current record.
    DS(QStringLiteral("A")).First();
    DS(QStringLiteral("B")).First();
    // B stands on b1. The link ignores case, so BK=B1 counts too: 0.25 + 12.5 + 7.5 = 20.25, and
    // the 100 of b2 is left out.
    EXPECT_EQ(Call(QStringLiteral("SumFieldAll"), {"C", "金额"}), TSVariant(20.25));
    DS(QStringLiteral("B")).Next();
    EXPECT_EQ(Call(QStringLiteral("SumFieldAll"), {"C", "金额"}), TSVariant(100.0));
    // The leading dot in [.F] reads the field from the master's current record, here bf2, while
    // [金额] comes from the detail record.
    EXPECT_EQ(Call(QStringLiteral("ListRecordsWithFilter"), {"C", "[.F]:[金额]", ""}),
        TSVariant(QStringLiteral("bf2:100\r\n")));
}

TEST_F(TableFunctions, ADataSetStaysOnItsRecordThroughEveryFunction)
{
    TDocTableDataSet& ds = DS(QStringLiteral("T"));
    // Driven by the declarations, so a function added there is covered without a change here.
    for (const QString& declaration : TDocFuncExt::Declarations()) {
        // Takes the text after the first blank and cuts it at the parenthesis: "function
        // SumField(const ..." gives SumField.
        const QString name = declaration.section(u' ', 1).section(u'(', 0, 0);
        // Parameters are split by commas and semicolons. SumField has one semicolon and two
        // commas, so 1 + 2 + 1 = 4; SumFieldAll has one semicolon, so 2.
        const int arity = int(declaration.count(u',') + declaration.count(u';') + 1);
        ds.First();
        // Leaves the first record without reaching the last, so a function that left the cursor at
        // either end would be noticed. RecNo counts from 0, which makes this record 1.
        ds.Next();
        QStringList args {QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("G"), QStringLiteral("x")};
        // The result does not matter here. Functions with fewer parameters get the front part of
        // the list.
        Call(name, args.mid(0, arity));
        EXPECT_EQ(ds.RecNo(), 1) << name.toStdString();
        EXPECT_EQ(ds.GetValue(QStringLiteral("F1")), TSVariant(QStringLiteral("b"))) << name.toStdString();
    }
}

TEST_F(TableFunctions, EngineErrorsAndRegistration)
{
    TSVariant value;
    QString err;
    // Goes through the script parser, unlike Call(). SumAllRecords takes four arguments, so three
    // must fail and fill the error text.
    EXPECT_FALSE(report.Script().Calc(QStringLiteral("SumAllRecords('T', 'N', 'G')"), value, err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(report.Script().Calc(QStringLiteral("SumAllRecords('T', 'N', '', '')"), value, err))
        << err.toStdString();
    EXPECT_EQ(value, TSVariant(3.5));

    const QStringList expected {
        "function SumFieldAll(const TableCode: string; const SumFieldCode: string): Double",
        "function SumField(const TableCode: string; const SumFieldCode, FilterField, FilterValue: string): "
        "Double",
        "function SumFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): "
        "Double",
        "function SumAllRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: "
        "string): Double",
        "function SumRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): "
        "Double",
        "function SumRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): "
        "Double",
        "function ListFieldAll(const TableCode: string; const ListFieldCode: string): string",
        "function ListField(const TableCode: string; const ListFieldCode, FilterField, FilterValue: string): "
        "string",
        "function ListFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): "
        "Double",
        "function ListAllRecords(const TableCode: string; const RecordExpr: string): string",
        "function ListRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): "
        "string",
        "function ListRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): "
        "string",
    };
    QStringList registered;
    for (const TScriptMethodInfo* method : report.Script().Methods()) {
        // The script also holds methods from other registrations, such as those of TRptFuncExt;
        // they are passed over.
        if (!expected.contains(method->Declaration))
            continue;
        registered.append(method->Declaration);
        EXPECT_EQ(method->Category, QStringLiteral("扩展"));
        EXPECT_TRUE(method->Description.isEmpty());
    }
    // Comparing the whole lists also checks the order of registration and catches a function that
    // is absent or registered twice.
    EXPECT_EQ(registered, expected);
}

TEST_F(TableFunctions, NumberTextsIgnoreTheLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const QLocale savedQt;
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; Qt's default locale is set either way
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes one and a half as 1,5, so reading "1.5" by the locale would spoil both the sum
    // and the filter match in the next call.
    const TSVariant sum = Call(QStringLiteral("SumAllRecords"), {"T", "N", "", ""});
    const TSVariant filtered = Call(QStringLiteral("SumField"), {"T", "N", "N", "1.5"});
    // Both locales apply to the whole process, so they are put back before the results are checked
    // and other tests run.
    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, savedC.c_str());
    EXPECT_EQ(sum, TSVariant(3.5));
    EXPECT_EQ(filtered, TSVariant(1.5));
}
