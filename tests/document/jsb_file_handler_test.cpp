// The file handler: value rows, stored values, value lists with the input history, project
// code and name per kind, item expressions, and the propagation of a changed value through
// item and cell expressions (chains, cycles, letter case, deleted cells, many bindings).
#include "jsb_handler_test_helpers.h"
#include "uIntf_KeyValues.h"
#include "uSSException.h"

#include <gtest/gtest.h>

namespace {

using doctest::HandlerDoc;

// Items A (text), N (integer), D (date), and B..C with expressions over A.
const QString kChainBody = QStringLiteral(R"(
    <项 数据项代码="A" 子目名称="甲" 数据类型="string"/>
    <项 数据项代码="N" 子目名称="数" 数据类型="int"/>
    <项 数据项代码="D" 子目名称="日" 数据类型="date"/>
    <项 数据项代码="DT" 子目名称="时" 数据类型="datetime"/>
    <项 数据项代码="B" 子目名称="乙" 数据类型="string"/>
    <项 数据项代码="C" 子目名称="丙" 数据类型="string"/>
    <表 数据表代码="T" 子目名称="表"><数据列>
      <列 数据列代码="X" 数据列名称="X" 数据类型="string"/>
      <列 数据列代码="Y" 数据列名称="Y" 数据类型="string"/>
    </数据列></表>)");

// The template gives no item an expression; the tests put them on B and C, or on cells of column
// Y. The check of the load report does not stop the constructor, so after a load message the test
// body still runs and more failures may follow from it.
struct ChainDoc : HandlerDoc {
    ChainDoc() { EXPECT_EQ(Load(kChainBody), QString()); }
};

TEST(JsbFileHandler, ValueRowsOfItemsDatesAndTables)
{
    ChainDoc doc;
    // FindValueRow only looks and answers null for an item without a value, while GetValueRow
    // creates the row. The later look has to return that same row, not a second one.
    EXPECT_EQ(doc.h->FindValueRow(doc.Row("A")), nullptr);
    TSFRowItem* a = doc.h->GetValueRow(doc.Row("A"));
    EXPECT_EQ(a->ClassDef(), doc.vf->sd_StrProp);
    EXPECT_EQ(doc.h->FindValueRow(doc.Row("A")), a);
    // Dates live in decimal rows.
    EXPECT_EQ(doc.h->GetValueRow(doc.Row("D"))->ClassDef(), doc.vf->sd_FloatProp);
    EXPECT_EQ(doc.h->GetValueRow(doc.Row("DT"))->ClassDef(), doc.vf->sd_FloatProp);
    // A table's value row is the value file's table, not a stray row among the items.
    TSFRowItem* table = doc.h->GetValueRow(doc.Row("T"));
    EXPECT_EQ(table, doc.vf->FindTableRow(QStringLiteral("T")));
    EXPECT_EQ(doc.h->FindValueRow(doc.Row("T")), table);
    // The loop is skipped when the value file has no such group of items. Otherwise it goes
    // through the group's direct children to show that asking for T's row put no table among them.
    TSFRowItem* props = doc.vf->Root()->QueryAggObj(doc.vf->sd_Root_DataProps);
    for (int i = 0; props && i < props->Count(); ++i)
        EXPECT_NE(props->GetChildren(i)->ClassDef(), doc.vf->sd_DataTable);
}

TEST(JsbFileHandler, SaveValuesReportsWhatChangedAndStoresDates)
{
    ChainDoc doc;
    QStringList modified;
    // One batch mixes four items with two codes that must be passed over: NOPE is not in the
    // dictionary, and T is a table, which has no single text value. Neither stops the entries
    // after it from being saved, and neither is reported.
    doc.h->SaveValues({{"A", "x"}, {"NOPE", "1"}, {"D", "2024-03-05"}, {"DT", "2024-03-05 08:00:00"},
                          {"T", "table"}, {"N", "12"}},
        &modified);
    // The report keeps the order of the batch, so N comes last although the template declares it
    // second.
    EXPECT_EQ(modified, QStringList({"A", "D", "DT", "N"}));
    // D is held in a decimal row, yet both the value file and the dictionary row's Value field
    // give back the text that was saved.
    EXPECT_EQ(doc.Stored("D"), QStringLiteral("2024-03-05"));
    EXPECT_EQ(doc.Field("D", "Value"), QStringLiteral("2024-03-05"));
    EXPECT_EQ(doc.Field("N", "Value"), QStringLiteral("12"));
    // The same values again: nothing written, nothing reported.
    modified.clear();
    doc.h->SaveValues({{"A", "x"}, {"D", "2024-03-05"}}, &modified);
    EXPECT_TRUE(modified.isEmpty());
    // Passing over an unknown code must not leave a table of that name behind either.
    EXPECT_FALSE(doc.vf->FindTableRow(QStringLiteral("NOPE")));
}

TEST(JsbFileHandler, PlainAndEmptyExpressions)
{
    ChainDoc doc;
    // Text without brackets is a plain value: it is stored as it stands and the row gets no
    // expression.
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("abc"));
    TSFRowItem* b = doc.h->FindValueRow(doc.Row("B"));
    EXPECT_EQ(doc.vf->GetValue(b), QStringLiteral("abc"));
    EXPECT_EQ(doc.vf->GetRowExpr(b), QString());

    doc.Set("A", "1");
    // Just the bracketed part is evaluated, and the text around it is copied. With A = 1, "<[A]>"
    // is stored as "<1>", while the row keeps the source text and one binding on A.
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("<[A]>"));
    EXPECT_EQ(doc.vf->GetValue(b), QStringLiteral("<1>"));
    EXPECT_EQ(doc.vf->GetRowExpr(b), QStringLiteral("<[A]>"));
    EXPECT_EQ(doc.h->BoundRowCount("A"), 1);

    // An empty expression removes the formula, not the result. The row still shows "<1>" but names
    // no variables any more.
    doc.h->UpdatePropRowExpr(doc.Row("B"), QString());
    EXPECT_EQ(doc.vf->GetValue(b), QStringLiteral("<1>"));
    EXPECT_EQ(doc.vf->GetRowExpr(b), QString());
    QStringList names;
    doc.vf->GetExprVarNames(b, names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(JsbFileHandler, FailingExpressionKeepsItsQuestionMarksAndItsError)
{
    ChainDoc doc;
    // The failing bracket turns into one question mark and its surroundings stay, so "x[1/0]y"
    // gives "x?y". The message is kept under the item's code, apart from the value.
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("x[1/0]y"));
    EXPECT_EQ(doc.Stored("B"), QStringLiteral("x?y"));
    EXPECT_EQ(doc.h->FindExprErrMsg("B"), QStringLiteral("除数为零"));
    // An expression that evaluates must also clear the message of the one before it, or B would go
    // on showing an error beside the good value "x2y".
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("x[1+1]y"));
    EXPECT_EQ(doc.Stored("B"), QStringLiteral("x2y"));
    EXPECT_EQ(doc.h->FindExprErrMsg("B"), QString());
}

TEST(JsbFileHandler, ChainsPropagateAndCyclesEnd)
{
    ChainDoc doc;
    doc.Set("A", "1");
    // B is set before C because C is computed as soon as it gets its expression, from the value B
    // has then: A = 1 makes B "1b" and C "1bc".
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("[A]b"));
    doc.h->UpdatePropRowExpr(doc.Row("C"), QStringLiteral("[B]c"));
    EXPECT_EQ(doc.Stored("C"), QStringLiteral("1bc"));

    doc.Set("A", "2");
    // The result lists the changed code first and then its dependents in the order they are
    // reached. C has to come after B, since it reads B's new text: 2, then "2b", then "2bc".
    EXPECT_EQ(doc.h->UpdateRelatedCells(QStringLiteral("A")), QStringList({"A", "B", "C"}));
    EXPECT_EQ(doc.Stored("C"), QStringLiteral("2bc"));
    // Codes differing only in case, and empty codes, are visited once.
    EXPECT_EQ(doc.h->UpdateRelatedCells(QStringList({"a", "", "A"})), QStringList({"a"}));

    // B and C use each other: one call visits each code once and returns.
    doc.h->UpdatePropRowExpr(doc.Row("B"), QStringLiteral("[C]"));
    const QStringList visited = doc.h->UpdateRelatedCells(QStringLiteral("C"));
    // Whether B appears at all is left open; what matters is that it is not there twice. C, the
    // starting code, must appear exactly once and in first place.
    EXPECT_EQ(visited.count("B"), visited.contains("B") ? 1 : 0);
    EXPECT_EQ(visited.count("C"), 1);
    EXPECT_EQ(visited.first(), QStringLiteral("C"));
}

TEST(JsbFileHandler, CellExpressionsReadTheirRowAndPurgeDeletedRecords)
{
    ChainDoc doc;
    doc.Set("A", "5");
    // A cell is split at its first equals sign, so "Y==[X]:[A]" gives the code Y and the value
    // "=[X]:[A]". The sign still in front marks an expression, which is stored as "[X]:[A]".
    TSFRowItem* first = doc.AddRecord("T", {"X=3", "Y==[X]:[A]"});
    TSFRowItem* second = doc.AddRecord("T", {"X=4", "Y==[X]:[A]"});
    // AddRecord writes to the value file directly and binds nothing, so the bindings have to be
    // built before a change of A can reach the cells.
    doc.h->BuildCodeRowsBinds();
    EXPECT_EQ(doc.h->BoundRowCount("A"), 2);

    doc.Set("A", "6");
    const QStringList visited = doc.h->UpdateRelatedCells(QStringLiteral("A"));
    // Both records hold a cell of column Y, but the column is listed once, followed by the table
    // that contains it.
    EXPECT_EQ(visited, QStringList({"A", "Y", "T"}));
    // A is shared by all records, while [X] means the cell of the same record: 3 for the first and
    // 4 for the second.
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindFieldRow(first, "Y")), QStringLiteral("3:6"));
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindFieldRow(second, "Y")), QStringLiteral("4:6"));

    // A deleted record's cell is dropped from the bindings, not recomputed.
    second->SFParent()->DeleteItem(second->Index());
    doc.Set("A", "7");
    doc.h->UpdateRelatedCells(QStringLiteral("A"));
    // The count is taken after the update. Two cells were bound to A, and with the second record
    // gone just the first one's is left, which has been recomputed to "3:7".
    EXPECT_EQ(doc.h->BoundRowCount("A"), 1);
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindFieldRow(first, "Y")), QStringLiteral("3:7"));
}

TEST(JsbFileHandler, TenThousandBindingsOnOneCode)
{
    ChainDoc doc;
    doc.Set("A", "1");
    // Each record adds one cell bound to A, so the number of bindings equals the number of
    // records.
    for (int i = 0; i < 10000; ++i)
        doc.AddRecord("T", {QStringLiteral("X=%1").arg(i), "Y==[A]"});
    doc.h->RebuildTableRowExprBinds(doc.Row("T"));
    EXPECT_EQ(doc.h->BoundRowCount("A"), 10000);
    // A rebuild replaces the table's bindings. If it added to them, this second call would bring
    // the count to 20000.
    doc.h->RebuildTableRowExprBinds(doc.Row("T"));
    EXPECT_EQ(doc.h->BoundRowCount("A"), 10000);
    doc.Set("A", "2");
    // Ten thousand recomputed cells still give three visited codes, because they share one column
    // and one table.
    EXPECT_EQ(doc.h->UpdateRelatedCells(QStringLiteral("A")), QStringList({"A", "Y", "T"}));
    TSFRowItem* table = doc.vf->FindTableRow("T");
    // Index 9999 is the last record, so its new value shows that the update ran to the end of the
    // bindings.
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindFieldRow(table->GetChildren(9999), "Y")), QStringLiteral("2"));
}

// An input-history store with fixed answers, or one that fails.
class TStubHistory : public IKeyValues {
public:
    bool Fail = false;
    int FindValues(const QString& AKey, QStringList& AValues) const override
    {
        // The first value is added before the failure, so a caller that catches the exception is
        // left with a partly filled list. The test below needs that leftover entry to be thrown
        // away.
        AValues << AKey + QStringLiteral("#1");
        if (Fail)
            throw Exception(QStringLiteral("历史文件损坏"));
        AValues << AKey + QStringLiteral("#2");
        return 2;
    }
    // This form goes through the one above, so it throws in the same way when Fail is set.
    QStringList FindValues(const QString& AKey) const override
    {
        QStringList values;
        FindValues(AKey, values);
        return values;
    }
    bool FindValuesText(const QString&, QString&) const override { return false; }
    QString FindValuesText(const QString&) const override { return {}; }
    bool Contains(const QString&) const override { return true; }
    int GetKeys(QStringList&) const override { return 0; }
    QStringList GetKeys() const override { return {}; }
    void PushValue(const QString&, const QString&) override { }
    void ClearValues(const QString&) override { }
};

TEST(JsbFileHandler, ValueListsPutTheHistoryFirst)
{
    HandlerDoc doc;
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="H" 子目名称="带历史" 是否枚举="是" 枚举类型="AB" 历史="是"/>
        <项 数据项代码="P" 子目名称="无历史" 是否枚举="是" 枚举类型="AB"/>
        <表 数据表代码="T" 子目名称="表"><数据列>
          <列 数据列代码="X" 数据列名称="列X" 是否枚举="是" 枚举类型="AB" 历史="是"/>
        </数据列></表>)"),
        QStringLiteral(R"(<AB><条目 值="a"/><条目 值="b"/></AB>)"));
    TStubHistory history;
    doc.sys.Histories = &history;
    QStringList values;
    // The count covers both sources: two history values and two dictionary choices. The history is
    // asked by the item's name, "带历史", not by its code H.
    EXPECT_EQ(doc.h->FindValueList(doc.Row("H"), values), 4);
    EXPECT_EQ(values, QStringList({"带历史#1", "带历史#2", "a", "b"}));
    // P does not ask for history in the template, so it gets none, although the stub would answer
    // for any key.
    EXPECT_EQ(doc.h->FindValueListText(doc.Row("P")), QStringLiteral("a,b"));
    // For a column the key is its name, "列X", and not its code X, as the prefix of the history
    // values shows.
    EXPECT_EQ(doc.h->FindValueListText(doc.Row("T"), "列X", "X", {}), QStringLiteral("列X#1,列X#2,a,b"));
    // A failing store gives no history, and the dictionary's choices still come.
    history.Fail = true;
    EXPECT_EQ(doc.h->FindValueListText(doc.Row("H")), QStringLiteral("a,b"));
    // Without a store the list falls back to the dictionary in the same way as with a failing one.
    doc.sys.Histories = nullptr;
    EXPECT_EQ(doc.h->FindValueListText(doc.Row("H")), QStringLiteral("a,b"));
}

TEST(JsbFileHandler, ProjectCodeAndNamePerKind)
{
    // The codes of the project items differ by kind, so each round builds a template from that
    // kind's own three codes and starts with a new document.
    for (int kind = 0; kind < ValueFileKindCount; ++kind) {
        SCOPED_TRACE(kind);
        HandlerDoc doc {TValueFileKind(kind)};
        const QString name = QString::fromUtf16(ProjectNameCodes[kind]);
        const QString head = QString::fromUtf16(ProjectCodeHeadCodes[kind]);
        const QString tail = QString::fromUtf16(ProjectCodeTailCodes[kind]);
        doc.Load(QStringLiteral(R"(<项 数据项代码="%1"/><项 数据项代码="%2"/><项 数据项代码="%3"/>)")
                     .arg(name, head, tail));
        // The project code is kept in two items and joined head first: "HZ-" and "0042" give
        // "HZ-0042". The proposed file name is simply the project name.
        doc.h->SaveValues({{name, "某工程"}, {head, "HZ-"}, {tail, "0042"}}, nullptr);
        EXPECT_EQ(doc.h->FindProjectName(), QStringLiteral("某工程"));
        EXPECT_EQ(doc.h->FindDefFileName(), QStringLiteral("某工程"));
        EXPECT_EQ(doc.h->FindProjectCode(), QStringLiteral("HZ-0042"));
    }
    // A tender with prequalification reads the tender's codes.
    EXPECT_EQ(
        QString::fromUtf16(ProjectNameCodes[vfkZbWithZgYs]), QString::fromUtf16(ProjectNameCodes[vfkZb]));
}

TEST(JsbFileHandler, DefaultsAndTemplateExpressionsOfANewDocument)
{
    HandlerDoc doc;
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="A" 默认值="甲"/>
        <项 数据项代码="B" 表达式="[A]乙"/>
        <项 数据项代码="C"/>)"));
    doc.h->LoadDefaultValues();
    doc.h->BuildCodeRowsBinds();
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("甲"));
    // B has no default value; its text comes from the template's expression over A's default. C
    // has neither, so no value row is made for it.
    EXPECT_EQ(doc.Stored("B"), QStringLiteral("甲乙"));
    EXPECT_EQ(doc.h->FindValueRow(doc.Row("C")), nullptr);
    // The template's expression is bound like one set later by hand, so B follows when A changes.
    doc.Set("A", "丙");
    doc.h->UpdateRelatedCells(QStringLiteral("A"));
    EXPECT_EQ(doc.Stored("B"), QStringLiteral("丙乙"));
}

} // namespace

namespace {

TEST(JsbFileHandler, BillImportTakesItemValuesAndRefusesOtherFiles)
{
    HandlerDoc doc;
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="NAME" TBQD="项目基本信息\工程名称"/>
        <项 数据项代码="GUID" TBQD="项目基本信息\标段号"/>
        <项 数据项代码="SAME" TBQD="项目基本信息\工程报建号"/>
        <项 数据项代码="NONE" TBQD="项目基本信息\没有"/>)"));
    // SAME and NONE are filled beforehand to show that the import leaves them out of its report.
    // NONE also has to keep its text instead of being blanked.
    doc.h->SaveValues({{"SAME", "2400001"}, {"NONE", "留着"}}, nullptr);
    doc.fs.setContent(
        QStringLiteral("/t/bill.xml"), doctest::ReadText(doctest::FixturePath("bill_tbqd.xml")).toUtf8());
    QStringList modified;
    QString errMsg;
    ASSERT_TRUE(doc.h->LoadFromTBQD(QStringLiteral("/t/bill.xml"), &modified, errMsg))
        << errMsg.toStdString();
    EXPECT_EQ(doc.Stored("NAME"), QStringLiteral("示范道路改建工程"));
    EXPECT_EQ(doc.Stored("NONE"), QStringLiteral("留着"));
    EXPECT_EQ(modified, QStringList({"NAME", "GUID"}));

    struct TCase {
        const char* Xml;
        const char* Message;
    };
    // Each case gets one step further than the one before: a wrong file type with the body in
    // place, the right type without a body, then a body without the bill list.
    const TCase refused[] = {
        {"<根 文件类型='XX'><正文><工程量清单/></正文></根>", "所选文件并非是工程量清单数据文件"},
        {"<根 文件类型='zbqd'/>", "所选文件中不存在【正文】节点"},
        {"<根 文件类型='zbqd'><正文/></根>", "所选文件中不存在【工程量清单】节点"},
    };
    for (const TCase& c : refused) {
        doc.fs.setContent(QStringLiteral("/t/bad.xml"), QByteArray(c.Xml));
        EXPECT_FALSE(doc.h->LoadFromTBQD(QStringLiteral("/t/bad.xml"), &modified, errMsg));
        EXPECT_EQ(errMsg, QString::fromUtf8(c.Message));
    }
}

} // namespace
