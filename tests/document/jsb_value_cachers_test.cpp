// The value cachers: the file's saver answering item, table and column variables with letter
// case significant, checks and hints, and a temporary cacher whose values reach the file only
// when submitted.
#include "jsb_handler_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using doctest::HandlerDoc;

// The template sets up the cases the tests need: N is read-only, D is required, and T turns two of
// its rows into variables, with XM as a variable column and ZC as an ordinary one.
struct CacherDoc : HandlerDoc {
    CacherDoc()
    {
        Load(QStringLiteral(R"(
            <项 数据项代码="A" 子目名称="甲" 数据类型="string"/>
            <项 数据项代码="N" 子目名称="数" 数据类型="int" 只读="是"/>
            <项 数据项代码="D" 子目名称="日" 数据类型="date" 必填="是"/>
            <表 数据表代码="T" 子目名称="人员" 转为变量行数量="2"><数据列>
              <列 数据列代码="XM" 数据列名称="姓名" 数据类型="string" 转为变量="是"/>
              <列 数据列代码="ZC" 数据列名称="职称" 数据类型="string"/>
            </数据列></表>)"));
    }
    QString Lookup(IVarValueDict& dict, const QString& name)
    {
        TSVariant value;
        if (!dict.FindVarValue(name, value))
            return QStringLiteral("<none>");
        return value.IsNull() ? QString() : value.ToString();
    }
};

TEST(JsbValueCachers, FileSaverListsAndAnswersVariables)
{
    CacherDoc doc;
    ICodeValuesCacherPtr saver = doc.h->ValueSaver();
    // The handler hands out one saver and does not make a new one for each call.
    EXPECT_EQ(saver, doc.h->ValueSaver());
    QStringList names;
    for (int i = 0; i < saver->GetVarCount(); ++i)
        names << saver->GetVarName(i) + u'=' + saver->GetVarCaption(i);
    // The table is a variable itself, and its column XM is listed with its code as caption, not
    // its name "姓名". ZC is left out, and so are numbered names such as XM_1, though those are
    // answered below.
    EXPECT_EQ(names, QStringList({"A=甲", "N=数", "D=日", "T=人员", "XM=XM"}));

    doc.Set("A", "值");
    doc.AddRecord("T", {"XM=张三", "ZC=工程师"});
    // The empty XM separates two rules: XM_2 answers with an empty text, while the joined value of
    // XM leaves this record out.
    doc.AddRecord("T", {"XM=", "ZC=x"});
    doc.AddRecord("T", {"XM=李四"});
    struct TCase {
        const char* Name;
        const char* Expected;
    };
    // Numbers count from 1 up to the table's limit of two rows, so XM_3 is not answered even
    // though a third record exists. In the text of T, cells are joined by a space and each record
    // ends with a line break; an empty cell leaves no stray space, as the line "x" shows.
    const TCase cases[] = {
        {"A", "值"},
        {"a", "<none>"}, // letter case counts
        {"T", "张三 工程师\r\nx\r\n李四\r\n"},
        {"XM", "张三\r李四"}, // the column's non-empty values
        {"XM_1", "张三"}, // the first record, as the report names it
        {"XM_2", ""},
        {"XM_3", "<none>"}, // beyond the rows turned into variables
        {"XM_0", "<none>"},
        {"ZC", "<none>"}, // not turned into a variable
        {"ZC_1", "<none>"},
        {"NOPE", "<none>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(doc.Lookup(*saver, QString::fromUtf8(c.Name)), QString::fromUtf8(c.Expected)) << c.Name;
    // An expression reads the same variables.
    QString value;
    QString errMsg;
    EXPECT_TRUE(doc.h->ParseStr(QStringLiteral("[XM_1]/[A]"), nullptr, value, errMsg))
        << errMsg.toStdString();
    EXPECT_EQ(value, QStringLiteral("张三/值"));
}

TEST(JsbValueCachers, ChecksReadOnlyAndHints)
{
    CacherDoc doc;
    ICodeValuesCacherPtr saver = doc.h->ValueSaver();
    // The starting text shows that checking an unknown name passes without writing to the message.
    QString msg = QStringLiteral("untouched");
    EXPECT_TRUE(saver->CheckValue(QStringLiteral("NOPE"), QStringLiteral("x"), msg));
    EXPECT_EQ(msg, QStringLiteral("untouched"));
    EXPECT_TRUE(saver->CheckValue(QStringLiteral("T"), QStringLiteral("x"), msg));
    EXPECT_FALSE(saver->CheckValue(QStringLiteral("N"), QStringLiteral("12a"), msg));
    // The message for "12a" has to be the dictionary's own, so both places tell the user the same.
    EXPECT_EQ(msg, doc.d->FindAsIntErrMsg(doc.Row("N"), QStringLiteral("12a")));
    // A passing check of an item also clears the message left by the failed one before it.
    EXPECT_TRUE(saver->CheckValue(QStringLiteral("D"), QStringLiteral("2024-03-05"), msg));
    EXPECT_EQ(msg, QString());
    EXPECT_TRUE(saver->IsReadOnly(QStringLiteral("N")));
    EXPECT_FALSE(saver->IsReadOnly(QStringLiteral("A")));
    // The hint joins the data type and the required mark. A table gets no hint.
    EXPECT_EQ(saver->GetBlankHint(QStringLiteral("D")), QStringLiteral("(日期|必填)"));
    EXPECT_EQ(saver->GetBlankHint(QStringLiteral("T")), QString());
    EXPECT_FALSE(saver->HasCachedValue());
}

TEST(JsbValueCachers, TemporaryValuesReachTheFileOnlyOnSubmit)
{
    CacherDoc doc;
    doc.Set("A", "旧");
    ICodeValuesCacherPtr cacher = doc.h->CreateValuesCacher();
    EXPECT_EQ(cacher->GetVarCount(), doc.h->ValueSaver()->GetVarCount());
    cacher->SetVarValue(QStringLiteral("A"), QStringLiteral("一"));
    // A second value for the same name replaces the first, so "二" is what gets submitted.
    cacher->SetVarValue(QStringLiteral("A"), QStringLiteral("二"));
    cacher->SetVarValue(QStringLiteral("D"), QStringLiteral("2024-03-05"));
    // An unknown name is accepted quietly here and is still unanswered after the submit.
    cacher->SetVarValue(QStringLiteral("NOPE"), QStringLiteral("x"));
    EXPECT_TRUE(cacher->HasCachedValue());
    // The cacher answers with its own pending value while the file keeps the old one.
    EXPECT_EQ(doc.Lookup(*cacher, QStringLiteral("A")), QStringLiteral("二"));
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("旧"));

    cacher->SubmitCache();
    EXPECT_FALSE(cacher->HasCachedValue());
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("二"));
    EXPECT_EQ(doc.Stored("D"), QStringLiteral("2024-03-05"));
    // The cache is empty by now, but the cacher still gives the submitted value.
    EXPECT_EQ(doc.Lookup(*cacher, QStringLiteral("A")), QStringLiteral("二"));
    EXPECT_EQ(doc.Lookup(*cacher, QStringLiteral("NOPE")), QStringLiteral("<none>"));

    // Dropped without submitting: nothing written.
    doc.h->CreateValuesCacher()->SetVarValue(QStringLiteral("A"), QStringLiteral("三"));
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("二"));
}

} // namespace

namespace {

TEST(JsbValueCachers, ADictionaryLoadedAgainLeavesTheSaverSafe)
{
    CacherDoc doc;
    ICodeValuesCacherPtr saver = doc.h->ValueSaver();
    doc.Load(QStringLiteral(R"(<项 数据项代码="A" 数据类型="string"/>)"));
    // A exists in the new dictionary and has a value, yet the saver taken before the reload must
    // answer nothing for it. A saver held across a reload has to give up its old variables, not
    // use the rows they stood for.
    doc.Set("A", "新");
    EXPECT_EQ(doc.Lookup(*saver, QStringLiteral("A")), QStringLiteral("<none>"));
    EXPECT_EQ(doc.Lookup(*saver, QStringLiteral("T")), QStringLiteral("<none>"));
    EXPECT_EQ(doc.Lookup(*saver, QStringLiteral("XM_1")), QStringLiteral("<none>"));
}

} // namespace
