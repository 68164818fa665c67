// Rows and the edit core: writing only inside an edit, recording changes, write-back and
// cancel, lookup and calculated fields, keys and lookup keys, expressions and insertion rules.
#include "sf_test_helpers.h"
#include "uSSDataSet_CellText.h"

#include "uDiagnostics.h"

namespace {

// Runs fn and returns the message of the Exception it throws, or an empty string when it returns
// normally, so comparing with QString() asserts that nothing was raised. An exception of a type
// not derived from Exception passes through and fails the test.
template <class F> QString ErrorOf(F&& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// All steps share one row, and each leaves the state the next one starts from. Code is stored as
// "A1" throughout, since every edit that changes it is cancelled; only Qty and Num are ever posted
// with new values.
TEST(SFRow, EditRecordsChangesWritesBackAndCancels)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A1"), 2.5, 7);
    EXPECT_FALSE(row->RowState().Has(rsBlank));

    // A write outside an edit raises instead of being dropped, and the message ends with the
    // field's Name().
    EXPECT_EQ(ErrorOf([&] { row->SetPropAsString(db.Code, QStringLiteral("B")); }),
        QStringLiteral("Row is not in Editing: ") + db.Code->Name());

    ASSERT_TRUE(db.Ds.Edit(row));
    EXPECT_EQ(db.Ds.EditingObj(), row);
    row->SetPropAsString(db.Code, QStringLiteral("B2"));
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("B2")); // reads see the edit
    QString kept;
    TCellTextReader(row).Read(db.Code, kept);
    EXPECT_EQ(kept, QStringLiteral("B2"));
    // While the edit is open the row answers with both values: GetPropAsString gives the edited
    // "B2", GetOrigProp the stored "A1".
    EXPECT_EQ(row->GetOrigProp(db.Code), TSVariant("A1"));
    EXPECT_TRUE(row->GetPropChanged(db.Code));
    EXPECT_FALSE(row->GetPropChanged(db.Qty));
    // The flags are one byte per field, placed by EditIndex. With room for 8 the call returns 4,
    // the number of flags; with room for only 2 it returns 0, so a caller must take 0 as "nothing
    // usable".
    uint8_t flags[8] = {};
    EXPECT_EQ(row->GetFieldChangedRawData(flags, 8), 4);
    EXPECT_EQ(flags[db.Code->EditIndex()], 1);
    EXPECT_EQ(row->GetFieldChangedRawData(flags, 2), 0);
    EXPECT_EQ(db.Ds.EditZone().Changes, uint32_t(sffData));
    db.Ds.CancelEdit();
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("A1"));
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);

    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropValue(db.Qty, TSVariant::Null()); // Null stores the field's NullValue
    row->SetPropAsInteger(db.Num, 9);
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(row->GetPropAsFloat(db.Qty), 0.0);
    EXPECT_EQ(row->GetPropAsInteger(db.Num), 9);
    // Post ends the edit but only queues the row. The table is written by FlushPendingWrites,
    // which also takes the pending mark off the row.
    EXPECT_TRUE(db.Ds.HasPendingWrites());
    EXPECT_TRUE(row->RuntimeStates().Has(rrtInPending));
    db.Ds.FlushPendingWrites();
    EXPECT_FALSE(row->RuntimeStates().Has(rrtInPending));
    EXPECT_EQ(db.Item->RowCount(), 1);

    // Post answers 0 with no edit open and for an edit without changes too, so 0 alone does not
    // prove that a value was stored.
    EXPECT_EQ(db.Ds.Post(), 0); // nothing to post
    ASSERT_TRUE(db.Ds.Edit(row));
    EXPECT_EQ(db.Ds.Post(), 0); // no change: the edit simply ends
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);

    // During an undo Edit refuses by returning false, without raising. The state has to go back to
    // cdsGeneral or the edits below would be refused as well.
    db.Ds.CmdState = cdsUndo;
    EXPECT_FALSE(db.Ds.Edit(row));
    db.Ds.CmdState = cdsGeneral;

    // Editing another row cancels the first edit.
    TSFRowItem* other = db.AddItem(root, QStringLiteral("C"));
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(db.Code, QStringLiteral("lost"));
    ASSERT_TRUE(db.Ds.Edit(other));
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("A1"));
    db.Ds.CancelEdit();

    db.Ds.Close();
    // On a closed data set Post reports a status of its own, unlike the 0 it gives on an open one
    // with nothing to post.
    EXPECT_EQ(db.Ds.Post(), sfpNotActive);
}

TEST(SFRow, BlankRowGetsDefaultsAndClearValues)
{
    TSFTestDb db;
    db.Num->SetDefaultValue(5);
    TSFRowItem* root = db.Open();
    TSFRowItem* row = root->Add(db.Item);
    EXPECT_TRUE(row->RowState().Has(rsBlank));
    row->ClearValues(); // blank: left alone
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);
    ASSERT_TRUE(db.Ds.Edit(row));
    // Opening the edit on a blank row fills in the default 5 and counts it as a change, although
    // no setter was called for Num.
    EXPECT_TRUE(row->GetPropChanged(db.Num));
    EXPECT_EQ(row->GetPropAsInteger(db.Num), 5);
    row->SetPropAsString(db.Code, QStringLiteral("X"));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_FALSE(row->RowState().Has(rsBlank));

    // On a posted row ClearValues needs no edit opened by the caller. It empties the fields rather
    // than restoring defaults: Num becomes 0, not 5.
    row->ClearValues();
    EXPECT_EQ(row->GetPropAsString(db.Code), QString());
    EXPECT_EQ(row->GetPropAsInteger(db.Num), 0);
}

TEST(SFRow, BeforePostHandlerAndFieldChangeEvents)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A"));
    QStringList log;
    db.Code->OnFieldChange = [&](TSFRowField* f, TSFRowItem*) { log << f->FieldName(); };
    db.Item->AfterPost = [&](TSFRowItem*, TSFPostStatus) { log << QStringLiteral("after"); };
    // The handler ends the edit while Post is still working on it. Post must notice this, store
    // nothing and answer sfpEditEnded, so the row keeps "A".
    db.Item->BeforePost = [&](TSFRowItem*, TSFPostStatus) { db.Ds.CancelEdit(); };
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(db.Code, QStringLiteral("B"));
    EXPECT_EQ(db.Ds.Post(), sfpEditEnded);
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("A"));
    // Without removing the handler the next Post would be cancelled in the same way.
    db.Item->BeforePost = nullptr;
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(db.Code, QStringLiteral("C"));
    EXPECT_EQ(db.Ds.Post(), 0);
    // There is one "Code" for each of the two edits but a single "after": the cancelled post never
    // reaches AfterPost, and taking the value back raises no further field change.
    EXPECT_EQ(log, (QStringList {"Code", "Code", "after"}));

    // A conversion error inside a before-post handler: Post raises and keeps the edit, TryPost
    // answers -104 and cancels.
    db.Item->BeforePost = [](TSFRowItem*, TSFPostStatus) { TSVariant("x").ToDouble(); };
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(db.Code, QStringLiteral("D"));
    EXPECT_THROW(db.Ds.Post(), EVariantError);
    EXPECT_EQ(db.Ds.EditingObj(), row);
    // No new Edit is needed here, because the failed Post left this one open with "D" still in it.
    EXPECT_EQ(db.Ds.TryPost(), sfpOtherError);
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("C"));
}

TEST(SFRow, LookupAndCalculatedFields)
{
    TSFTestDb db;
    // The key joins the two field values without a separator, so Code "A1" and Name "B" give
    // "A1B", the text a Ref must hold to find the item.
    db.Item->SetKeyFields(QStringLiteral("Code;Name"));
    TSFClass* use = TSFClass::CreateNew(&db.Ds, QStringLiteral("Usage"));
    TSFRowField* ref = TSFRowField::CreateNew(use, sftShortString, rfoData, QStringLiteral("Ref"));
    TSFRowField* look = TSFRowField::CreateNew(use, sftFloat, rfoLookup, QStringLiteral("RefQty"));
    look->SetLookupKeyFields(QStringLiteral("Ref"));
    // The result field is given as class and field. RefQty takes the row's Ref, finds the Item row
    // with that key and answers its Qty.
    look->SetLookupResultFields(QStringLiteral("Item.Qty"));
    TSFRowField* calc = TSFRowField::CreateNew(use, sftFloat, rfoCalc, QStringLiteral("Twice"));
    int calcCalls = 0;
    // The handler reads RefQty, itself a lookup, so a read of Twice runs through Ref to the item:
    // Qty 2.5 gives 5.0.
    calc->OnCalcField = [&](TSFRowItem* row, TSFRowField*) {
        ++calcCalls;
        return TSVariant(row->GetPropAsFloat(row->GetFieldByName(QStringLiteral("RefQty"))) * 2);
    };
    TSFRowItem* root = db.Open();
    TSFRowItem* item = db.AddItem(root, QStringLiteral("A1"), 2.5);
    // The item's key is complete only once Name is set and posted; the lookup from the usage row
    // below depends on it.
    ASSERT_TRUE(db.Ds.Edit(item));
    item->SetPropAsString(db.Name, QStringLiteral("B"));
    db.Ds.Post();
    EXPECT_EQ(item->GetKey(), QStringLiteral("A1B"));
    EXPECT_TRUE(ref->IsLookupKeyField());

    TSFRowItem* u = root->Add(use);
    ASSERT_TRUE(db.Ds.Edit(u));
    u->SetPropAsString(ref, QStringLiteral("A1B"));
    u->SetPropAsFloat(look, 99); // a lookup field is never written
    u->SetPropAsFloat(calc, 99);
    EXPECT_FALSE(u->GetPropChanged(look));
    EXPECT_EQ(db.Ds.Post(), 0);
    EXPECT_EQ(u->GetPropAsFloat(look), 2.5);
    EXPECT_EQ(u->GetPropAsString(look), QStringLiteral("2.5"));
    EXPECT_EQ(u->GetPropAsFloat(calc), 5.0);
    EXPECT_EQ(u->GetPropAsFloat(calc), 5.0);
    EXPECT_EQ(calcCalls, 2); // worked out anew at every read
    // Cell texts read into a kept string are GetPropDrawText's, for stored, looked-up and
    // calculated fields, under a display format, hidden zeros and a draw-text event.
    look->SetDisplayFormat(QStringLiteral("0.00"));
    calc->SetNotDrawZeroValue(true);
    ref->OnGetDrawText = [](TSRowField*, TSBaseRowItem*, const QString& text) { return text + u'!'; };
    // The string starts out longer than the texts read into it, so characters left over from an
    // earlier value would show in the comparison.
    QString kept = QStringLiteral("an earlier, longer text");
    TCellTextReader reader(u);
    for (TSFRowField* field : {ref, look, calc}) {
        reader.Read(field, kept);
        EXPECT_EQ(kept, u->GetPropDrawText(field)) << field->Name().toStdString();
    }
    db.Qty->SetNotDrawZeroValue(true);
    TCellTextReader itemReader(item);
    for (TSFRowField* field : {db.Code, db.Qty, db.Num}) {
        itemReader.Read(field, kept);
        EXPECT_EQ(kept, item->GetPropDrawText(field)) << field->Name().toStdString();
    }
    look->SetDisplayFormat({});
    ref->OnGetDrawText = nullptr;

    ASSERT_TRUE(db.Ds.Edit(u));
    // No item has this key. The lookup then answers a byte 0 rather than Null, so it still reads
    // as a number.
    u->SetPropAsString(ref, QStringLiteral("nothing"));
    db.Ds.Post();
    EXPECT_EQ(u->GetPropValue(look), TSVariant::FromByte(0));

    // The type of the calculated value is not enforced when it is read as text: "abc" passes on a
    // float field, while Null raises an error naming the class and the field.
    calc->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant("abc"); };
    EXPECT_EQ(ErrorOf([&] { u->GetPropAsString(calc); }), QString()); // text converts
    calc->OnCalcField = [](TSFRowItem*, TSFRowField*) { return TSVariant::Null(); };
    EXPECT_EQ(ErrorOf([&] { u->GetPropAsString(calc); }), QStringLiteral("Usage Twice"));
    EXPECT_EQ(ErrorOf([&] { u->GetPropAsString(db.Code); }),
        QStringLiteral("Field:Code not exist in class: Usage or NOT active."));
    EXPECT_EQ(ErrorOf([&] { u->GetPropAsString(nullptr); }), QStringLiteral("Nil Field!"));
    QString text;
    // The reader made before these changes raises the same three messages as GetPropAsString, so
    // either way of reading can stand in for the other.
    EXPECT_EQ(ErrorOf([&] { reader.Read(calc, text); }), QStringLiteral("Usage Twice"));
    EXPECT_EQ(ErrorOf([&] { reader.Read(db.Code, text); }),
        QStringLiteral("Field:Code not exist in class: Usage or NOT active."));
    EXPECT_EQ(ErrorOf([&] { reader.Read(nullptr, text); }), QStringLiteral("Nil Field!"));
}

TEST(SFRow, KeysAndReferenceExpressionLookupKeys)
{
    TSFTestDb db;
    auto* expr = static_cast<TSFShortStringField*>(
        TSFRowField::CreateNew(db.Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 60));
    expr->SetIsRefCalcExpr(true);
    TSFRowItem* root = db.Open();
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A1"));
    EXPECT_EQ(row->GetKey(), QString()); // no key fields
    ASSERT_TRUE(db.Ds.Edit(row));
    row->SetPropAsString(expr, QStringLiteral("K1.Qty*K2.Price+3"));
    db.Ds.Post();
    // The lookup key of a reference expression is made of the names before the dots, joined with
    // ";". The field names and the constant 3 are left out: K1.Qty and K2.Price give "K1;K2".
    EXPECT_EQ(row->GetLookupKey(expr), QStringLiteral("K1;K2"));
    // The handler is called for each key separately, and an empty answer drops the key. K1
    // vanishes with its separator and K2 becomes "K2!", leaving no stray ";".
    expr->OnBuildLookupKey = [](TSFRowItem*, TSFRowField*, const QString& k) {
        return k == QStringLiteral("K1") ? QString() : k + u'!';
    };
    EXPECT_EQ(row->GetLookupKey(expr), QStringLiteral("K2!"));
    EXPECT_EQ(db.Item->LookupFieldList().size(), 1u);
}

TEST(SFRow, CalcExprRestoresTheTableHandlers)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A"));
    int previousCalls = 0;
    // This handler stands on the table before the calls below, which bring their own. Its counter
    // shows whether it was called in their place and whether it is back afterwards.
    db.Item->OnGetExprItemValue = [&](TSFRowItem*, const QString&, double& v, void*) {
        ++previousCalls;
        v = 1;
        return true;
    };
    double result = 0;
    int marker = 0;
    auto values = [&](TSFRowItem* r, const QString& item, double& v, void* ext) {
        EXPECT_EQ(r, row);
        EXPECT_EQ(ext, &marker);
        v = item == QStringLiteral("A") ? 2 : 3;
        return item != QStringLiteral("Bad");
    };
    // With A = 2 and B = 3 the result is 2*3+1 = 7. The marker's address must reach the callback
    // unchanged.
    EXPECT_TRUE(row->CalcExpr(QStringLiteral("A*B+1"), result, values, &marker));
    EXPECT_EQ(result, 7);
    // The callback also sets a value for "Bad", but its false return decides, and the whole
    // expression fails.
    EXPECT_FALSE(row->CalcExpr(QStringLiteral("A+Bad"), result, values, &marker));

    QString display, used;
    EXPECT_TRUE(row->VerifyExpr(
        QStringLiteral("A+B"), values,
        [](TSFRowItem*, const QString& item, void*) { return QStringLiteral("<%1>").arg(item); }, &marker,
        &display, &used));
    // Each item is listed with its 1-based position in the original expression, not in the display
    // text: in "A+B", A is at 1 and B at 3.
    EXPECT_EQ(used, QStringLiteral("A=1,B=3"));
    EXPECT_EQ(display, QStringLiteral("<A>+<B>"));

    double v = 0;
    ASSERT_TRUE(db.Item->OnGetExprItemValue);
    db.Item->OnGetExprItemValue(row, QStringLiteral("x"), v, nullptr);
    EXPECT_EQ(previousCalls, 1); // the handler in place before the calls is back
    EXPECT_FALSE(db.Item->OnGetExprItemRetExpr);
    // A dotted name is one item: in "P.q+R" it takes positions 1 to 3, the plus is at 4 and R at
    // 5.
    EXPECT_EQ(TSFRowItem::GetCalcExprItems(QStringLiteral("P.q+R")), QStringLiteral("P.q=1,R=5"));
}

TEST(SFRow, InsertionRules)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    // AddInSort works only under a parent marked as sorted; once the mark is lost it returns null,
    // as shown further down.
    root->SetRowState({rsIsSorted});
    ASSERT_TRUE(root->IsSorted());
    int index = -1;
    TSFRowItem* b = root->AddInSort(db.Item, TVariantObject(TSVariant(20)), index);
    // 10 sorts before the 20 already there, so the row goes to index 0. The sort value is stored
    // in Num at once, which is why the new row is no longer blank.
    TSFRowItem* a = root->AddInSort(db.Item, TVariantObject(TSVariant(10)), index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(root->GetChildren(0), a);
    EXPECT_EQ(root->GetChildren(1), b);
    EXPECT_EQ(a->GetPropAsInteger(db.Num), 10);
    EXPECT_FALSE(a->RowState().Has(rsBlank));
    EXPECT_TRUE(root->IsSorted());
    // The number of values must match the table's sort fields; two values for the single one raise
    // an error.
    EXPECT_EQ(ErrorOf([&] {
        root->AddInSort(db.Item, TVariantObject(QList<TSVariant> {1, 2}), index);
    }),
        QStringLiteral("Error SortFieldValue count!"));

    // Inserting at a chosen position may break the order, so the parent loses its sorted mark and
    // the AddInSort below adds nothing.
    TSFRowItem* c = root->Insert(0, db.Item);
    EXPECT_EQ(root->GetChildren(0), c);
    EXPECT_FALSE(root->IsSorted());
    EXPECT_EQ(root->AddInSort(db.Item, TVariantObject(TSVariant(5)), index), nullptr);
    TSFRowItem* afterB = root->InsertAfter(b, db.Item);
    // The children are now c, a, b and the new row, which puts it at index 3.
    EXPECT_EQ(afterB, root->GetChildren(3));
    // The root is not a child of itself, so there is no position to insert after and the answer is
    // null.
    EXPECT_EQ(root->InsertAfter(root, db.Item), nullptr);

    db.Ds.SetCalculating(true);
    EXPECT_EQ(ErrorOf([&] { root->Add(db.Item); }),
        QStringLiteral("Can not Insert a \"Not-Skip-Log\" Row in Calcing proc."));
    // While calculating, only rows of a table with SkipLog may be added. The flag stays on for the
    // rest of this test.
    db.Item->SkipLog = true;
    EXPECT_NE(root->Add(db.Item), nullptr);
    db.Ds.SetCalculating(false);

    db.Ds.CmdState = cdsRedo;
    // During a redo an insert returns null, whereas the calculating state above raises, so callers
    // have to handle both.
    EXPECT_EQ(root->Insert(0, db.Item), nullptr);
    db.Ds.CmdState = cdsGeneral;

    TSFDataSet foreign;
    // The foreign table has the same name as db.Item, which shows that the check goes by the
    // owning data set and not by name.
    TSFClass* alien = TSFClass::CreateNew(&foreign, QStringLiteral("Item"));
    EXPECT_EQ(ErrorOf([&] { root->Add(alien); }), QStringLiteral("ClassDef is not in current DataSet!"));
}

TEST(SFRow, ReadOnlyDatabaseRefusesInsertsAndEdits)
{
    TSFTestDb db;
    db.Ds.SetReadOnly(true);
    TSFRowItem* root = db.Open();
    // A read-only data set raises from both calls, unlike the undo and redo states, where Edit
    // returns false and Insert returns null.
    EXPECT_EQ(ErrorOf([&] { root->Add(db.Item); }), QStringLiteral("当前只读状态，不能编辑!"));
    EXPECT_EQ(ErrorOf([&] { db.Ds.Edit(root); }), QStringLiteral("当前只读状态，不能编辑!"));
}

TEST(SFRow, AncestorsIndependentorAndDeletion)
{
    TSFTestDb db;
    TSFClass* group = TSFClass::CreateNew(&db.Ds, QStringLiteral("Grp"));
    group->SetSFClassType(sfctIndependentor);
    TSFRowItem* root = db.Open();
    TSFRowItem* g = root->Add(group);
    TSFRowItem* item = db.AddItem(g, QStringLiteral("A"));
    // The tree is root, g, item, sub. The last row is added but never edited or posted, so it
    // stays out of the table.
    TSFRowItem* sub = item->Add(db.Item);
    EXPECT_EQ(sub->Independentor(), g);
    EXPECT_EQ(g->Independentor(), root); // no independentor above: the topmost row
    EXPECT_EQ(sub->GetAncestorOf(group, false), g);
    // With true the search starts at the row itself, so sub is its own answer although its parent
    // is of the same class.
    EXPECT_EQ(sub->GetAncestorOf(db.Item, true), sub);
    EXPECT_EQ(sub->GetAncestorOfAny({db.Project}, false), root);
    EXPECT_GT(item->Id64(), 0);
    EXPECT_EQ(db.Ds.GetObjectById64(item->Id64()), item);

    db.Ds.FlushPendingWrites();
    // Two Item rows are in the tree but only the posted one is counted.
    EXPECT_EQ(db.Item->RowCount(), 1);
    // This deletes item together with sub below it. The table's count is checked after the flush,
    // since that is when the queued changes reach it.
    g->DeleteItem(0);
    db.Ds.FlushPendingWrites();
    EXPECT_EQ(db.Item->RowCount(), 0);
}

} // namespace

namespace {

// The name selects what the format applies to: a field, or the row or table itself when empty.
// InitCellFormat has to run first, as only the name and font size are set here. The size is cast
// to int8_t, so it must not exceed 127.
TCellFormat FontCellFormat(const QString& name, int fontSize)
{
    TCellFormat f;
    InitCellFormat(f);
    f.SetName(name);
    f.FontSize = int8_t(fontSize);
    return f;
}

TEST(SFRow, CellFormatsOfRowsAndTables)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TMockGrid grid;
    grid.SetDataSet(&db.Ds);
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A"));

    TCellFormat got;
    EXPECT_FALSE(row->GetFormat(QStringLiteral("Code"), got));
    row->SetFormat(FontCellFormat(QStringLiteral("Code"), 12));
    row->SetFormat(FontCellFormat(QStringLiteral("Nope"), 12)); // no such field: ignored
    ASSERT_TRUE(row->GetFormat(QStringLiteral("Code"), got));
    EXPECT_EQ(got.FontSize, 12);
    EXPECT_FALSE(row->GetFormat(QStringLiteral("Nope"), got));
    // A format with an empty name belongs to the row as a whole. Deleting the one for Code leaves
    // it in place; DeleteAllFormat removes it too.
    row->SetFormat(FontCellFormat(QString(), 9));
    row->DeleteFormat(QStringLiteral("Code"));
    EXPECT_FALSE(row->GetFormat(QStringLiteral("Code"), got));
    row->DeleteAllFormat();
    EXPECT_FALSE(row->GetFormat(QString(), got));

    // Drops the calls recorded while the row was added and formatted, so the list below holds only
    // what the table's format causes.
    grid.Calls.clear();
    db.Item->SetFormat(FontCellFormat(QStringLiteral("Qty"), 14));
    EXPECT_EQ(db.Qty->Format().FontSize, 14);
    EXPECT_EQ(grid.Calls, QStringList {QStringLiteral("ClassRows(Item)")});
    db.Item->SetFormat(FontCellFormat(QStringLiteral("Nope"), 14));
    // A format for an unknown field is ignored without telling the grid, so the count stays at the
    // one earlier call.
    EXPECT_EQ(grid.Calls.size(), 1);
    db.Item->SetFormat(FontCellFormat(QString(), 10));
    ASSERT_TRUE(db.Item->GetFormat(QString(), got));
    EXPECT_EQ(got.FontSize, 10);
    db.Item->DeleteFormat(QStringLiteral("Qty"));
    // Deleting a field's format returns its font size to 0, the value that stands for no size set.
    EXPECT_EQ(db.Qty->Format().FontSize, 0);
    db.Item->DeleteAllFormat();
    EXPECT_EQ(db.Item->Format().FontSize, 0);
    EXPECT_FALSE(db.Item->GetFormat(QStringLiteral("Nope"), got));
    grid.SetDataSet(nullptr);
}

} // namespace
