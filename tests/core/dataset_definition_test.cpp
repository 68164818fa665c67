// Field and class definitions: name rules, the definition builder's one check at the end,
// refusals while the dataset is open, sort fields, preparation and grid column bindings.
#include "dataset_test_helpers.h"

#include "uDiagnostics.h"

#include <gtest/gtest.h>

namespace {

// Definitions of classes and fields are changed in three situations here: on a closed dataset,
// where a bad name is refused at once; between BeginDefinition and EndDefinition, where everything
// is stored and checked at the end; and on an open dataset, where changes are refused. ErrorText
// runs an action and returns the message of the Exception it throws, or a marker text if none
// comes, so refusals can be compared as plain strings. The last tests cover the lists built on
// opening, grid column bindings and component names.
template <class F> QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

TEST(FieldDefinition, InvalidNamesAreIgnoredAndRenamesFollowTheIndex)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    TSRowField* code = cls->GetFieldByName(QStringLiteral("Code"));
    // The names are tried in turn on the same field, so a refused name must leave the previous one
    // standing. A name may have 32 characters but not 33, and may not start with a digit or
    // contain "-".
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QString(33, u'a'), QStringLiteral("Code")},
        {QStringLiteral("1abc"), QStringLiteral("Code")},
        {QStringLiteral("a-b"), QStringLiteral("Code")},
        {QStringLiteral("qty"), QStringLiteral("Code")}, // taken by Qty, letter case ignored
        {QStringLiteral("CODE"), QStringLiteral("CODE")}, // its own name in other letter case
        {QString(32, u'_'), QString(32, u'_')},
    };
    for (const auto& c : cases) {
        code->SetFieldName(c.name);
        EXPECT_EQ(code->FieldName(), c.expected) << c.name.toStdString();
    }
    EXPECT_EQ(cls->GetFieldByName(QString(32, u'_')), code);
    // The old name must vanish from the index on a rename, or lookups would find a field that no
    // longer has it.
    EXPECT_EQ(cls->GetFieldByName(QStringLiteral("Code")), nullptr);
    EXPECT_EQ(cls->FieldList().IndexOfFieldName(QStringLiteral("QTY")), 1);
    // The component name follows the rename as well: dataset, class and field name joined with
    // "_".
    EXPECT_EQ(code->Name(), QStringLiteral("MemData_Item_") + QString(32, u'_'));
}

TEST(FieldDefinition, TypeKindAlignmentWordWrapAndAssign)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    TSRowField* note = cls->GetFieldByName(QStringLiteral("Note"));
    // Changing the type also resets the kind and alignment: numbers go right, text goes left.
    note->SetFieldType(sftFloat);
    EXPECT_EQ(note->FieldKind(), sfkFloat);
    EXPECT_EQ(note->Alignment(), taRightJustify);
    note->SetFieldType(sftString);
    EXPECT_EQ(note->Alignment(), taLeftJustify);
    note->SetFieldType(sftBlob);
    // The setter is ignored without an error, since a blob field does not wrap.
    note->SetWordWrap(true);
    EXPECT_FALSE(note->WordWrap());
    EXPECT_FALSE(note->CanEditField());
    // A caption of 65 characters is refused and the field keeps its empty one.
    note->SetCaption(QString(65, u'x'));
    EXPECT_EQ(note->Caption(), QString());
    note->SetCaption(QString(32, u'工'));
    EXPECT_EQ(note->Caption(), QString(32, u'工'));

    TSRowField plain;
    plain.SetColor(0x123456);
    // Assign takes only a source of exactly the base type; a derived one is ignored, although it
    // converts to a TSRowField reference.
    struct Derived : TSRowField { };
    Derived derived;
    derived.SetColor(0x654321);
    note->Assign(derived);
    EXPECT_NE(note->Color(), 0x654321);
    note->Assign(plain);
    EXPECT_EQ(note->Color(), 0x123456);
    EXPECT_TRUE(IsValidFieldLength(sftString, 8192));
    EXPECT_FALSE(IsValidFieldLength(sftShortString, 0));
    EXPECT_FALSE(IsValidFieldLength(sftString, 8193));
    // Integers carry no length, so 0 is valid for them but not for a short string.
    EXPECT_TRUE(IsValidFieldLength(sftInteger, 0));
}

TEST(ClassDefinition, SortFieldsParseTrimAndRefuseEmptyTokens)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    // Blanks around names are trimmed and one closing ";" is allowed, so this gives two fields,
    // not three.
    cls->SetSortFields(QStringLiteral("Code; Qty;"));
    ASSERT_EQ(cls->SortFieldCount(), 2);
    EXPECT_EQ(cls->GetASortField(1)->FieldName(), QStringLiteral("Qty"));
    EXPECT_TRUE(cls->GetFieldByName(QStringLiteral("Code"))->IsSortField());
    EXPECT_EQ(ErrorText([&] { cls->SetSortFields(QStringLiteral("Code;;Qty")); }),
        QStringLiteral("Sort FieldName is InValid!"));
    // A refused list does not bring the old one back: the count, the text and the fields' sort
    // flags are all cleared.
    EXPECT_EQ(cls->SortFieldCount(), 0);
    EXPECT_EQ(cls->SortFields(), QString());
    EXPECT_FALSE(cls->GetFieldByName(QStringLiteral("Code"))->IsSortField());
    // Sort names must match the letter case exactly, unlike IndexOfFieldName, which finds "QTY"
    // for Qty.
    EXPECT_EQ(ErrorText([&] { cls->SetSortFields(QStringLiteral("code")); }),
        QStringLiteral("Sort FieldName is InValid!"));
}

TEST(ClassDefinition, NamesAreUniqueIgnoringLetterCase)
{
    TMemDataSet ds;
    TSClass* bill = ds.AddClass(QStringLiteral("Bill"));
    TSClass* other = ds.AddClass(QStringLiteral("bill"));
    // The duplicate name is dropped but the class is still created, nameless, and can be named
    // later as below.
    EXPECT_EQ(other->DefName(), QString());
    EXPECT_EQ(ds.GetSClassByName(QStringLiteral("BILL")), bill);
    other->SetDefName(QStringLiteral("Norm"));
    bill->SetDefName(QStringLiteral("Bill2"));
    EXPECT_EQ(ds.GetSClassByName(QStringLiteral("bill2")), bill);
    EXPECT_EQ(ds.GetSClassByName(QStringLiteral("Bill")), nullptr); // the index follows the rename
    EXPECT_EQ(bill->Name(), QStringLiteral("MemData_Bill2"));
    TIntf<ISClassList> list = static_cast<ISDataSet&>(ds).GetClasses();
    // Renaming does not move a class in the list: the second one added stays at index 1.
    EXPECT_EQ(list->IndexOfName(QStringLiteral("NORM")), 1);
    EXPECT_EQ(list->IndexOf(bill), 0);
}

TEST(ClassDefinition, ChangesWhileOpenAreRefusedWithTheExactText)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    TSRowField* qty = cls->GetFieldByName(QStringLiteral("Qty"));
    ds.Open();
    // Each action is only stored here and runs in the loop below, while the dataset is open.
    const struct {
        std::function<void()> change;
        QString text;
    } cases[] = {
        {[&] { cls->SetDefName(QStringLiteral("X")); },
            QStringLiteral("Can not Change ClassName while DataSet Active!")},
        {[&] { cls->SetCalcLevel(2); }, QStringLiteral("Can not Set CalcLevel. while DataSet Active!")},
        {[&] { cls->FieldList().Move(0, 1); }, QStringLiteral("Can not Move Field while DataSet Active!")},
        {[&] { cls->RemoveField(qty); }, QStringLiteral("Can not Edit FieldList while DataSet Active!")},
        {[&] { cls->AddField(QStringLiteral("New"), sftInteger); },
            QStringLiteral("Can not Edit FieldList while DataSet Active!")},
        {[&] { ds.RemoveClass(cls); }, QStringLiteral("Can not Edit ClassList while DataSet Active!")},
        {[&] { ds.AddClass(QStringLiteral("More")); },
            QStringLiteral("Can not Edit ClassList while DataSet Active!")},
        {[&] { ds.LoadModuleDefines(2); }, QStringLiteral("Can not LoadModuleDefines while DataSet Active!")},
        {[&] { ds.BeginDefinition(); }, QStringLiteral("Can not Edit ClassList while DataSet Active!")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.change), c.text);
    TIntf<ISClass> intf = cls;
    try {
        // The same refusal through the interface arrives as EIntfCallError with the IID of ISClass
        // and an unchanged text.
        intf->SetCalcLevel(3);
        FAIL();
    } catch (const EIntfCallError& e) {
        EXPECT_EQ(e.Iid(), ISClass::IID);
        EXPECT_EQ(e.Message(), QStringLiteral("Can not Set CalcLevel. while DataSet Active!"));
    }
    EXPECT_EQ(cls->CalcLevel(), 0);
    cls->SetModuleId(4); // ignored silently
    cls->SetGlobalChildrenOrderNo(true);
    EXPECT_EQ(cls->ModuleId(), 0);
    EXPECT_FALSE(cls->GlobalChildrenOrderNo());
    // Neither the refused removal nor the refused AddField changed the list.
    EXPECT_EQ(cls->Count(), 4);
}

TEST(DefinitionBuilder, StoresWhileLoadingAndChecksOnceAtTheEnd)
{
    // The collector is set up before the definition starts, because the faults are reported as
    // diagnostics and not thrown.
    platform::CollectingDiagnostics diagnostics;
    TMemDataSet ds;
    ds.BeginDefinition();
    TSClass* bill = ds.AddClass(QStringLiteral("Bill"));
    bill->AddField(QStringLiteral("Code"), sftString);
    bill->AddField(QStringLiteral("1Bad"), sftString);
    // Differs from "Code" only in letter case, so it counts as a duplicate, even though its type
    // is different.
    bill->AddField(QStringLiteral("code"), sftInteger);
    bill->AddField(QStringLiteral("Name"), sftString);
    bill->SetSortFields(QStringLiteral("Code;;Name")); // stored, checked at the end
    TSClass* dup = ds.AddClass(QStringLiteral("BILL"));
    TSClass* norm = ds.AddClass(QStringLiteral("Norm"));
    norm->SetCaption(QString(70, u'c'));
    norm->AddField(QStringLiteral("Code"), sftString);
    norm->SetSortFields(QStringLiteral("Code"));
    (void)dup;
    // All four fields are present, bad ones included, because nothing is checked until
    // EndDefinition().
    EXPECT_EQ(bill->Count(), 4);
    ds.EndDefinition();

    // Only Bill and Norm remain. The duplicate BILL has been dropped from the list, so `dup` is
    // not used after this point.
    EXPECT_EQ(ds.Classes().Count(), 2);
    EXPECT_EQ(bill->Count(), 2);
    // One empty token voids the whole sort list of Bill, while Norm's good list is kept.
    EXPECT_EQ(bill->SortFieldCount(), 0);
    EXPECT_EQ(norm->SortFieldCount(), 1);
    EXPECT_EQ(norm->Caption(), QString());
    EXPECT_EQ(ds.GetSClassByName(QStringLiteral("norm")), norm);
    const QStringList texts = diagnostics.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sort FieldName is InValid!")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Bill.1Bad is InValid!")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Bill.code is InValid!")));
    EXPECT_TRUE(texts.contains(QStringLiteral("ClassName BILL is InValid!")));
    for (const QString& t : texts)
        EXPECT_TRUE(t.endsWith(QStringLiteral(" is InValid!"))) << t.toStdString();
    // With "1Bad" and "code" gone, Name has moved up from index 3 to 1.
    EXPECT_EQ(bill->Fields(1)->Name(), QStringLiteral("MemData_Bill_Name"));
}

TEST(DefinitionBuilder, ModulesActivateOnlyTheirClassesAndFields)
{
    TMemDataSet ds;
    TSClass* base = AddItemClass(ds, QStringLiteral("Base"));
    TSClass* extra = AddItemClass(ds, QStringLiteral("Extra"));
    extra->SetModuleId(2);
    TSRowField* moduleField = base->AddField(QStringLiteral("Mod3"), sftInteger);
    moduleField->SetModuleId(3);
    // Module 2 has not been loaded yet, so the class is inactive and the row constructor below
    // throws.
    EXPECT_FALSE(extra->Active());
    EXPECT_FALSE(moduleField->CanEditField());
    EXPECT_THROW(TMemRowItem row(extra), SSException);
    // Loading module 2 wakes the class with that number but not the field of module 3.
    ds.LoadModuleDefines(2);
    EXPECT_TRUE(extra->Active());
    EXPECT_FALSE(moduleField->Active());
    ds.LoadModuleDefines(3);
    EXPECT_TRUE(moduleField->CanEditField());
    try {
        // Allowed because the dataset is closed, but module 5 was not loaded, so base turns
        // inactive and creating a row fails.
        base->SetModuleId(5);
        TMemRowItem row(base);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Class:Base is NOT active!"));
    }
}

TEST(ClassDefinition, PrepareBuildsBlobAggregateAndEditableLists)
{
    TMemDataSet ds;
    TSClass* sub = ds.AddClass(QStringLiteral("Sub"));
    TSClass* cls = ds.AddClass(QStringLiteral("Main"));
    cls->AddField(QStringLiteral("A"), sftString);
    TSRowField* blob = cls->AddField(QStringLiteral("B"), sftBlob);
    cls->AddField(QStringLiteral("C"), sftInteger);
    TSRowField* agg = cls->AddField(QStringLiteral("D"), sftAggField);
    agg->SetFieldAggClass(sub);
    TSRowField* e = cls->AddField(QStringLiteral("E"), sftFloat);
    // Opening sorts the fields into lists by type. A, C and E are editable and get the indexes 0,
    // 1 and 2; the blob and the aggregate field are left out, so the blob's EditIndex is -1.
    ds.Open();
    EXPECT_EQ(cls->BlobFieldCount(), 1);
    EXPECT_EQ(cls->GetBlobFields(0), blob);
    EXPECT_EQ(cls->AggFieldCount(), 1);
    EXPECT_EQ(cls->GetRowItemFields(0), agg);
    EXPECT_EQ(agg->AggIndex(), 0);
    EXPECT_EQ(cls->EditFieldCount(), 3);
    EXPECT_EQ(e->EditIndex(), 2);
    EXPECT_EQ(blob->EditIndex(), -1);
    EXPECT_TRUE(cls->HasBlobField());
    ds.Close();
    // The lists live only while the dataset is open and are rebuilt on the next opening.
    EXPECT_EQ(cls->EditFieldCount(), 0);
}

TEST(ClassDefinition, BindFieldFollowsTheGridLayout)
{
    TMemDataSet ds;
    TSClass* cls = AddItemClass(ds);
    TMockGrid grid;
    grid.SetDataSet(&ds);
    // The empty middle column is bound to no field; it and an index past the last column both give
    // null.
    grid.Columns = {cls->Fields(0), nullptr, cls->Fields(2)};
    TIntf<ISClass> intf = cls;
    EXPECT_EQ(FieldOfIntf(intf->GetBindField(&grid, 2).Get()), cls->Fields(2));
    EXPECT_EQ(intf->GetBindField(&grid, 1).Get(), nullptr);
    EXPECT_EQ(intf->GetBindField(&grid, 9).Get(), nullptr);
    grid.Columns = {cls->Fields(3)};
    // The binding table is cached per grid stamp. New columns alone are not noticed, so a grid
    // must change its Id whenever its layout changes.
    EXPECT_EQ(cls->GetBindField(&grid, 0), cls->Fields(0)); // same stamp: the stored table
    grid.Id++;
    EXPECT_EQ(cls->GetBindField(&grid, 0), cls->Fields(3));
    grid.SetDataSet(nullptr);
}

} // namespace

// Component names join the dataset's, the class's and the field's names with "_", so different
// definitions can meet on one text: the later one gets a numbered name, in one naming pass at the
// end of a definition as in the rename of the dataset, and a component keeps a name it holds.
TEST(DefinitionBuilder, ComponentNamesStayUniqueWhereJoinedNamesMeet)
{
    TMemDataSet ds;
    ds.BeginDefinition();
    // Class A with field B_C and class A_B with field C both join to MemData_A_B_C. The first
    // keeps it and the second falls back to a numbered name.
    TSRowField* first = ds.AddClass(QStringLiteral("A"))->AddField(QStringLiteral("B_C"), sftString);
    TSClass* ab = ds.AddClass(QStringLiteral("A_B"));
    TSRowField* second = ab->AddField(QStringLiteral("C"), sftString);
    TSRowField* third = ab->AddField(QStringLiteral("c_1"), sftString);
    ds.EndDefinition();
    EXPECT_EQ(first->Name(), QStringLiteral("MemData_A_B_C"));
    EXPECT_EQ(second->Name(), QStringLiteral("TSRowField1"));
    // Adding "_1" to the clashing name would differ from this one only in letter case, so the
    // fallback starts from the type name instead.
    EXPECT_EQ(third->Name(), QStringLiteral("MemData_A_B_c_1"));
    EXPECT_EQ(ab->Name(), QStringLiteral("MemData_A_B"));

    ds.SetName(QStringLiteral("Dg"));
    EXPECT_EQ(first->Name(), QStringLiteral("Dg_A_B_C"));
    // After the rename the joined name Dg_A_B_C again belongs to the first field, so the second
    // keeps the name it holds.
    EXPECT_EQ(second->Name(), QStringLiteral("TSRowField1"));
    EXPECT_EQ(third->Name(), QStringLiteral("Dg_A_B_c_1"));
    // The new joined name is free, so the field leaves its numbered name.
    second->SetFieldName(QStringLiteral("D"));
    EXPECT_EQ(second->Name(), QStringLiteral("Dg_A_B_D"));
}
