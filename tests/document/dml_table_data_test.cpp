// The table working copy: load, edit, save and reload of records with their side tables, a
// failed save, default records, numbering of new rows, cell expressions, deleting rows and the
// clipboard XML of rows.
#include "jsb_handler_test_helpers.h"
#include "uDmlTableData.h"
#include "uXmlDocLoader.h"

#include <gtest/gtest.h>

namespace {

using doctest::HandlerDoc;

// Table T: a serial column, a name, a price, a long note (blob) and a total over the price.
const QString kTableBody = QStringLiteral(R"(
    <项 数据项代码="RATE" 子目名称="费率" 数据类型="string"/>
    <表 数据表代码="T" 子目名称="表"><数据列>
      <列 数据列代码="NO" 数据列名称="序号" 数据类型="string"/>
      <列 数据列代码="NAME" 数据列名称="名称" 数据类型="string" 长度="50"/>
      <列 数据列代码="PRICE" 数据列名称="单价" 数据类型="decimal"/>
      <列 数据列代码="NOTE" 数据列名称="备注" 数据类型="string" 长度="500"/>
      <列 数据列代码="TOTAL" 数据列名称="合价" 数据类型="string"/>
    </数据列>
    <数据行>
      <行><数据列><列 数据列代码="NO">1</列><列 数据列代码="NAME">钢筋</列>
        <列 数据列代码="TOTAL" 表达式="[PRICE]元"/></数据列></行>
      <行><数据列><列 数据列代码="NAME">水泥</列><列 数据列代码="PRICE">3.5</列>
        <列 数据列代码="UNKNOWN">x</列><列 数据列代码="TOTAL" 表达式="[PRICE]元"/></数据列></行>
    </数据行></表>)");

// Base of the table tests: the constructor loads the body into the inherited document, and the
// helpers then look past the working copy into the value file behind it. The expectation in the
// constructor reports a failed load but does not stop the test.
struct TableDoc : HandlerDoc {
    TableDoc() { EXPECT_EQ(Load(kTableBody), QString()); }
    // Builds a fresh working copy on the same document each time, so a second call shows what an
    // earlier copy really saved. The copy starts without rows; a test loads or adds them itself.
    std::unique_ptr<TDmlTableData> Copy(const QHash<QString, QString>* cacher = nullptr)
    {
        auto copy = std::make_unique<TDmlTableData>(h.get(), cacher);
        copy->InitByTable(d, vf, Row("T"));
        return copy;
    }
    // The cell of the table's record `r` for column `code`.
    TSFRowItem* Cell(int r, const QString& code)
    {
        // Neither lookup is checked for null, so the table and record r must exist. Tests
        // establish this with RecordCount first.
        return vf->FindFieldRow(vf->FindTableRow("T")->GetChildren(r), code);
    }
    int RecordCount()
    {
        // A value file without table T counts as zero records here, which lets a test ask before
        // anything was saved.
        TSFRowItem* table = vf->FindTableRow("T");
        return table ? table->Count() : 0;
    }
};

// Reads an attached file back as bytes. The buffer is write-only for GetFile, but data() returns
// its whole byte array whatever the open mode or position.
QByteArray FileOf(TDmlTableData& copy, TSFRowItem* row, const QString& field)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    copy.GetFile(row, field, out);
    return out.data();
}

TEST(DmlTableData, RowClassHasOneFieldPerColumnAndLongCodeFields)
{
    // The declared length decides the field type: NOTE with 500 becomes a blob, NAME with 50 stays
    // a short string.
    TableDoc doc;
    auto copy = doc.Copy();
    ASSERT_NE(copy->TempDef(), nullptr);
    EXPECT_EQ(copy->TempDef()->GetFieldByName("NOTE")->FieldType(), sftBlob);
    EXPECT_EQ(copy->TempDef()->GetFieldByName("NAME")->FieldType(), sftShortString);
    // The code row class names its fields by the prefix Code_ and the column code. The cast runs
    // before the null check, which is fine because static_cast keeps a null pointer null.
    auto* codeField = static_cast<TSFRowField*>(copy->sd_Code->GetFieldByName("Code_NAME"));
    ASSERT_NE(codeField, nullptr);
    // The 200 belongs to the code field itself and is independent of the 50 declared for the NAME
    // column.
    EXPECT_EQ(codeField->Length(), 200);
    // InitByTable builds the row classes without filling in rows, even though the template lists
    // two default ones.
    EXPECT_EQ(copy->RowCount(), 0);

    TDmlTableData unknown(doc.h.get());
    // RATE is a plain item, not a table, so no row class is built. Loading then answers false
    // instead of raising.
    unknown.InitByTable(doc.d, doc.vf, doc.Row("RATE"));
    EXPECT_EQ(unknown.TempDef(), nullptr);
    EXPECT_FALSE(unknown.LoadFromFile());
}

TEST(DmlTableData, SaveAndReloadKeepValuesMarksExpressionsAndFiles)
{
    TableDoc doc;
    auto copy = doc.Copy();
    // The value file has no table T yet, so there is nothing to load and the answer is false.
    EXPECT_FALSE(copy->LoadFromFile());
    // The first row plays the top row, and the second is added with it as the argument.
    // SaveToFile(1) below skips that many leading rows, so just the second becomes a record.
    TSFRowItem* top = copy->AddBlankRow(nullptr);
    TSFRowItem* row = copy->AddBlankRow(top);
    copy->WriteField(row, "NAME", "钢筋");
    // NAME is marked as typed and PRICE is deliberately not, so that both states of the mark pass
    // through the save.
    copy->SetAsManuValued(row, "NAME");
    copy->WriteField(row, "PRICE", "12.5");
    // 300 characters in the blob column check that long text is carried whole through save and
    // reload.
    const QString longNote = QString(300, QChar(u'注'));
    copy->WriteField(row, "NOTE", longNote);
    // UpdateExprAndVars stores the expression and answers the evaluated text; writing that text
    // into the field is a separate step.
    copy->WriteField(row, "TOTAL", copy->UpdateExprAndVars(row, "TOTAL", "[PRICE]元", false));
    QBuffer file;
    file.setData(QByteArray("%PDF-1.4 content"));
    file.open(QIODevice::ReadOnly);
    copy->SetFile(row, "NOTE", file);
    // The file name is set apart from the file's content, and both are checked after the reload.
    copy->SetFileName(row, "NOTE", "说明.pdf");
    // A previous record goes: the table is replaced, the top row left out.
    doc.AddRecord("T", {"NAME=old"});
    copy->SaveToFile(1);

    ASSERT_EQ(doc.RecordCount(), 1);
    // The value file stores the mark inverted: a typed cell has AutoInputed false, a cell without
    // the mark has it true.
    EXPECT_FALSE(doc.Cell(0, "NAME")->GetPropAsBoolean(doc.vf->sd_StrProp_AutoInputed));
    EXPECT_TRUE(doc.Cell(0, "PRICE")->GetPropAsBoolean(doc.vf->sd_StrProp_AutoInputed));
    EXPECT_EQ(doc.vf->GetValue(doc.Cell(0, "NO")), QStringLiteral("1"));
    EXPECT_EQ(doc.vf->GetRowExpr(doc.Cell(0, "TOTAL")), QStringLiteral("[PRICE]元"));

    // A second copy on the same document starts empty, so what follows can come solely from the
    // saved records and not from the first copy's memory.
    auto reloaded = doc.Copy();
    ASSERT_TRUE(reloaded->LoadFromFile());
    ASSERT_EQ(reloaded->RowCount(), 1);
    TSFRowItem* back = reloaded->Rows(0);
    EXPECT_EQ(reloaded->FieldText(back, "NAME"), QStringLiteral("钢筋"));
    EXPECT_EQ(reloaded->FieldText(back, "NOTE"), longNote);
    // The saved price 12.5 followed by the literal unit gives 12.5元.
    EXPECT_EQ(reloaded->FieldText(back, "TOTAL"), QStringLiteral("12.5元"));
    EXPECT_TRUE(reloaded->IsManuValued(back, "NAME"));
    EXPECT_FALSE(reloaded->IsManuValued(back, "PRICE"));
    EXPECT_EQ(reloaded->FindCellExpr(back, "TOTAL"), QStringLiteral("[PRICE]元"));
    EXPECT_EQ(reloaded->FindCellExprVars(back, "TOTAL"), QStringList {"PRICE"});
    EXPECT_EQ(FileOf(*reloaded, back, "NOTE"), QByteArray("%PDF-1.4 content"));
    EXPECT_EQ(reloaded->FindFileName(back, "NOTE"), QStringLiteral("说明.pdf"));
}

TEST(DmlTableData, DecimalAndUnknownCellsOfARecord)
{
    TableDoc doc;
    // The record is built by hand to control the class of each cell: PRICE sits in a float row,
    // and GONE is a code for which the table has no column.
    TSFRowItem* record = doc.vf->GetTableRow("T")->Add(doc.vf->sd_DataRow);
    TSFRowItem* price = record->Add(doc.vf->sd_FloatProp);
    TSFRowItemHelper::SetStrValue(price, doc.vf->sd_FloatProp_Code, "PRICE", false);
    doc.vf->PostValue(price, "7.25");
    TSFRowItem* stray = record->Add(doc.vf->sd_StrProp);
    TSFRowItemHelper::SetStrValue(stray, doc.vf->sd_StrProp_Code, "GONE", false);
    doc.vf->PostValue(stray, "x");
    auto copy = doc.Copy();
    ASSERT_TRUE(copy->LoadFromFile());
    EXPECT_EQ(copy->FieldText(copy->Rows(0), "PRICE"), QStringLiteral("7.25"));
    // The stray cell does not stop the load, and asking for a field the row class lacks gives an
    // empty text.
    EXPECT_EQ(copy->FieldText(copy->Rows(0), "GONE"), QString());
}

TEST(DmlTableData, AFailedSaveLeavesThePreviousRecords)
{
    TableDoc doc;
    doc.AddRecord("T", {"NAME=keep"});
    auto copy = doc.Copy();
    // Two rows make the save long enough to be interrupted after part of the work is done.
    copy->WriteField(copy->AddBlankRow(nullptr), "NAME", "a");
    copy->WriteField(copy->AddBlankRow(nullptr), "NAME", "b");
    int cells = 0;
    EXPECT_THROW(copy->SaveToFile(0,
                     [&](TSFRowItem*, TSRowField*) {
                         // If the callback runs once for each of the five columns, call 7 is the
                         // second cell of the second row, so the first row has already been passed
                         // when the save breaks off. With fewer than seven calls nothing is thrown
                         // and the test fails.
                         if (++cells == 7)
                             throw Exception("disk full");
                     }),
        Exception);
    // Still one record, and it is the old one: a save that replaced the table before all new
    // records were complete would show here.
    ASSERT_EQ(doc.RecordCount(), 1);
    EXPECT_EQ(doc.vf->GetValue(doc.Cell(0, "NAME")), QStringLiteral("keep"));
}

TEST(DmlTableData, DefaultRowsFromTheTemplate)
{
    TableDoc doc;
    auto copy = doc.Copy();
    // The default rows come from the template's data row node, not from the value file, which
    // holds no record of T at this point.
    copy->LoadDefaultRows(doc.d->FindDataRow(doc.Row("T")));
    ASSERT_EQ(copy->RowCount(), 2);
    TSFRowItem* first = copy->Rows(0);
    TSFRowItem* second = copy->Rows(1);
    EXPECT_EQ(copy->FieldText(first, "NO"), QStringLiteral("1"));
    EXPECT_FALSE(copy->IsManuValued(first, "NO")); // the serial column is never "typed"
    EXPECT_TRUE(copy->IsManuValued(first, "NAME"));
    // The second default row has price 3.5, so [PRICE]元 gives 3.5元. Its UNKNOWN cell matches no
    // column and does not disturb the others.
    EXPECT_EQ(copy->FieldText(second, "TOTAL"), QStringLiteral("3.5元"));
    EXPECT_EQ(copy->FindCellExpr(second, "TOTAL"), QStringLiteral("[PRICE]元"));
    // An empty price evaluates to the bare unit; the forced expression is kept.
    EXPECT_EQ(copy->FieldText(first, "TOTAL"), QStringLiteral("元"));
    EXPECT_EQ(copy->FindCellExpr(first, "TOTAL"), QStringLiteral("[PRICE]元"));
}

TEST(DmlTableData, NewRowsAreNumberedAfterThePreviousRow)
{
    TableDoc doc;
    auto copy = doc.Copy();
    TSFRowItem* top = copy->AddBlankRow(nullptr);
    EXPECT_EQ(copy->FieldText(top, "NO"), QStringLiteral("1"));
    // Right after the top row numbering starts again.
    TSFRowItem* first = copy->AddBlankRow(top);
    EXPECT_EQ(copy->FieldText(first, "NO"), QStringLiteral("1"));
    // The next number continues from the text of the previous row: in A-009 the trailing digits
    // count up to 010, keeping the prefix and the width of three.
    copy->WriteField(first, "NO", "A-009");
    EXPECT_EQ(copy->FieldText(copy->AddBlankRow(top), "NO"), QStringLiteral("A-010"));
}

TEST(DmlTableData, CellExpressions)
{
    TableDoc doc;
    doc.Set("RATE", "0.3");
    // These are the creator's values, handed to the copy as a second source of variables beside
    // the row and the document.
    const QHash<QString, QString> cacher {{"EXTRA", "甲"}};
    auto copy = doc.Copy(&cacher);
    TSFRowItem* row = copy->AddBlankRow(nullptr);
    copy->WriteField(row, "PRICE", "2");

    // Plain text: the value is the text, stored without an expression.
    EXPECT_EQ(copy->UpdateExprAndVars(row, "NAME", "plain", false), QStringLiteral("plain"));
    EXPECT_EQ(copy->FindCellExpr(row, "NAME"), QString());
    // Row fields, the creator's values and the document's values are all variables.
    EXPECT_EQ(
        copy->UpdateExprAndVars(row, "TOTAL", "[PRICE]-[EXTRA]-[RATE]", false), QStringLiteral("2-甲-0.3"));
    // Variables are listed in the order in which the expression names them.
    EXPECT_EQ(copy->FindCellExprVars(row, "TOTAL"), QStringList({"PRICE", "EXTRA", "RATE"}));
    // A failing expression leaves the stored one, and says why.
    QString errMsg;
    // The expression and its variable list must stay together: after the failure both are still
    // those of the previous expression.
    copy->UpdateExprAndVars(row, "TOTAL", "[NOSUCH]", false, &errMsg);
    EXPECT_FALSE(errMsg.isEmpty());
    EXPECT_EQ(copy->FindCellExpr(row, "TOTAL"), QStringLiteral("[PRICE]-[EXTRA]-[RATE]"));
    EXPECT_EQ(copy->FindCellExprVars(row, "TOTAL"), QStringList({"PRICE", "EXTRA", "RATE"}));
    // Forced, it is stored anyway.
    copy->UpdateExprAndVars(row, "NAME", "[NOSUCH]", true);
    EXPECT_EQ(copy->FindCellExpr(row, "NAME"), QStringLiteral("[NOSUCH]"));
    // The answer tells whether the stored expression changed, so setting the same text again gives
    // false.
    EXPECT_TRUE(copy->SetCellExpr(row, "NOTE", "x"));
    EXPECT_FALSE(copy->SetCellExpr(row, "NOTE", "x"));
}

TEST(DmlTableData, RelatedFieldsFollowOneLevel)
{
    TableDoc doc;
    auto copy = doc.Copy();
    TSFRowItem* row = copy->AddBlankRow(nullptr);
    copy->WriteField(row, "PRICE", "2");
    copy->WriteField(row, "TOTAL", copy->UpdateExprAndVars(row, "TOTAL", "[PRICE]元", false));
    // This makes a chain: TOTAL depends on PRICE, and NOTE depends on TOTAL.
    copy->WriteField(row, "NOTE", copy->UpdateExprAndVars(row, "NOTE", "[TOTAL]!", false));
    copy->WriteField(row, "PRICE", "3");
    // The field name is matched ignoring case. The answer 1 stands for TOTAL, the one field naming
    // PRICE directly.
    EXPECT_EQ(copy->UpdateRelatedFields(row, "price"), 1);
    EXPECT_EQ(copy->FieldText(row, "TOTAL"), QStringLiteral("3元"));
    EXPECT_EQ(copy->FieldText(row, "NOTE"), QStringLiteral("2元!")); // not followed further
    // The answer counts changed fields, not dependent ones: TOTAL already reads 3元, so a second
    // pass changes nothing.
    EXPECT_EQ(copy->UpdateRelatedFields(row, "PRICE"), 0);
}

TEST(DmlTableData, DeletingARowFreesItsFileAndEntries)
{
    TableDoc doc;
    auto copy = doc.Copy();
    TSFRowItem* keep = copy->AddBlankRow(nullptr);
    TSFRowItem* gone = copy->AddBlankRow(nullptr);
    QBuffer file;
    file.setData("abc");
    file.open(QIODevice::ReadOnly);
    copy->SetFile(gone, "NOTE", file);
    // Both rows get a file in the same column, so the deletion has to tell entries apart by row
    // and not just by field.
    copy->SetFile(keep, "NOTE", file);
    copy->SetCellExpr(gone, "NAME", "[PRICE]");
    EXPECT_EQ(copy->FileCount(), 2);
    // Rows are passed as pointers; gone must not be used after this call, while keep stays valid.
    copy->DeleteRows({gone});
    EXPECT_EQ(copy->RowCount(), 1);
    EXPECT_EQ(copy->FileCount(), 1);
    EXPECT_TRUE(copy->HasFile(keep, "NOTE"));
    copy->RemoveFile(keep, "NOTE");
    EXPECT_EQ(copy->FileCount(), 0);
}

// The base is constructed before the member initializer runs, so the document is already loaded
// when Copy() reads table T. The constructor body then adds the rows a, b and c.
struct PasteDoc : TableDoc {
    std::unique_ptr<TDmlTableData> copy = Copy();
    PasteDoc()
    {
        for (const char* name : {"a", "b", "c"})
            copy->WriteField(copy->AddBlankRow(nullptr), "NAME", QString::fromUtf8(name));
    }
    // Lists the names in row order, which makes the position of pasted rows visible.
    QStringList Names()
    {
        QStringList names;
        for (int i = 0; i < copy->RowCount(); ++i)
            names << copy->FieldText(copy->Rows(i), "NAME");
        return names;
    }
};

TEST(DmlTableData, CopiedRowsPasteInTheirOrder)
{
    PasteDoc doc;
    doc.copy->UpdateExprAndVars(doc.copy->Rows(2), "TOTAL", "[NAME]!", false);
    // The rows are passed as c, then a, against their order in the table; the text has to keep the
    // caller's order.
    const QString text = doc.copy->GetAsRowsXmlNodesText({doc.copy->Rows(2), doc.copy->Rows(0)});
    EXPECT_TRUE(
        text.startsWith(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><数据行><数据行子目>)")));
    EXPECT_TRUE(
        text.contains(QStringLiteral(R"(<数据列子目 数据列名称="名称" 数据列代码="NAME">c</数据列子目>)")));
    EXPECT_TRUE(text.contains(QStringLiteral(R"(表达式="[NAME]!")")));
    // The XML is one line without breaks between the elements.
    EXPECT_FALSE(text.contains(u'\n'));

    // Index -1 appends at the end; an index from 0 inserts before the row at that position.
    EXPECT_EQ(doc.copy->AppendRowsFromXmlNodes(nullptr, text, -1), 2);
    EXPECT_EQ(doc.Names(), QStringList({"a", "b", "c", "c", "a"}));
    // Row 3 is the pasted c, which shows that its expression travels with the text and not just
    // its value.
    EXPECT_EQ(doc.copy->FindCellExpr(doc.copy->Rows(3), "TOTAL"), QStringLiteral("[NAME]!"));
    EXPECT_EQ(doc.copy->AppendRowsFromXmlNodes(nullptr, text, 1), 2);
    // Inserting c, a at index 1 puts them between a and b and shifts the five other rows into
    // their old order around them.
    EXPECT_EQ(doc.Names(), QStringList({"a", "c", "a", "b", "c", "c", "a"}));
}

TEST(DmlTableData, PastedFieldsMatchByCodeThenCaptionAnywhere)
{
    PasteDoc doc;
    // The first field has just a caption and is nested in another element, the second matches by
    // code despite a wrong caption, and the third matches nothing. The second row holds an unknown
    // field alone, and the element between the rows is no row at all.
    const QString text = QStringLiteral(
        R"(<数据行><数据行子目><组><数据列子目 数据列名称="名称">按名称</数据列子目></组>)"
        R"(<数据列子目 数据列名称="x" 数据列代码="PRICE">9</数据列子目>)"
        R"(<数据列子目 数据列代码="UNKNOWN">?</数据列子目></数据行子目>)"
        R"(<其他/><数据行子目><数据列子目 数据列代码="UNKNOWN">?</数据列子目></数据行子目></数据行>)");
    // The answer is 1 although two rows are added: the row without a matching field is not
    // counted, yet 3 + 2 = 5 rows exist afterwards.
    EXPECT_EQ(doc.copy->AppendRowsFromXmlNodes(nullptr, text, -1), 1);
    ASSERT_EQ(doc.copy->RowCount(), 5);
    EXPECT_EQ(doc.copy->FieldText(doc.copy->Rows(3), "NAME"), QStringLiteral("按名称"));
    EXPECT_EQ(doc.copy->FieldText(doc.copy->Rows(3), "PRICE"), QStringLiteral("9"));
}

TEST(DmlTableData, BadPastedTextAddsNoRow)
{
    // The cases are an unclosed document, one with a document type declaration, and plain text.
    // The second would otherwise hold a valid row, so it is the declaration that gets it refused.
    const QString cases[] = {
        QStringLiteral("<数据行><数据行子目>"),
        QStringLiteral(R"(<!DOCTYPE x [<!ENTITY a "b">]><数据行><数据行子目/></数据行>)"),
        QStringLiteral("not xml"),
    };
    for (const QString& text : cases) {
        // A new document for each case keeps a row left behind by one text from hiding in the
        // count of the next.
        PasteDoc doc;
        EXPECT_THROW(doc.copy->AppendRowsFromXmlNodes(nullptr, text, -1), EXmlLoadError)
            << text.toStdString();
        EXPECT_EQ(doc.copy->RowCount(), 3);
    }
}

} // namespace
