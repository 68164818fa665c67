// The dataset base: open and close, the root, grid links and the exact notification
// sequence the grids see, zoom, row notifications, interface errors and the layout file.
#include "dataset_test_helpers.h"

#include "uFakeFileSystem.h"
#include "uFileSystem.h"

#include <gtest/gtest.h>

namespace {

// The fixture holds a closed in-memory dataset with one item class; tests open it with
// OpenWithRoot and build rows with Add. Mock grids linked to the dataset log the calls they get as
// short texts, so a test can compare which views were told what, and in which order. Other tests
// go through the interfaces or the layout file and check the exact error texts. Handlers and
// classes are set up before the dataset is opened.
class DataSetBase : public ::testing::Test {
protected:
    void SetUp() override { cls = AddItemClass(ds); }
    TMemRowItem* Add(TSBaseRowItem* parent, const QString& code, int num = 0)
    {
        // The row is inserted first and its values are set afterwards, so grids hear of the
        // insertion while its Code is not yet filled in.
        TMemRowItem* row = ds.Add(parent, cls);
        row->SetPropAsStringByName(QStringLiteral("Code"), code);
        row->SetPropAsIntegerByName(QStringLiteral("Num"), num);
        return row;
    }
    TMemDataSet ds;
    TSClass* cls = nullptr;
};

TEST_F(DataSetBase, GridsSeeTheNotificationSequence)
{
    TMockGrid grid;
    // Linking returns the slot number, kept in grid.Index; the first grid gets 0.
    grid.SetDataSet(&ds);
    EXPECT_EQ(grid.Index, 0);
    TMemRowItem* root = ds.OpenWithRoot(cls);
    root->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("R"));
    TMemRowItem* a = Add(root, QStringLiteral("A"), 3);
    Add(a, QStringLiteral("A1"));
    Add(root, QStringLiteral("B"), 1);
    // A move reaches the grids as a removal marked "move" followed by an insertion. A goes from 0
    // to 1, so the delete two lines below hits A at index 1.
    root->ItemMoveTo(0, 1);
    // A sort hides the children with "keep" and shows them again, instead of reporting each row.
    root->ReSort();
    root->DeleteItem(1); // A with its child
    // B is the only child left, so C is inserted at index 1.
    Add(root, QStringLiteral("C"));
    root->ClearItems();
    ds.Close();
    const QStringList expected = {
        QStringLiteral("SetDataSet(ds)"),
        QStringLiteral("SetLevelParent(none)"), // new root
        QStringLiteral("Refresh"), QStringLiteral("Inserted(R,0)"), QStringLiteral("Inserted(A,0)"),
        QStringLiteral("Inserted(R,1)"), QStringLiteral("Removing(R,A,move)"),
        QStringLiteral("Inserted(R,1)"), QStringLiteral("Hide(R,keep)"), QStringLiteral("Reshow(R)"),
        QStringLiteral("Removing(R,A,delete)"), // A's own subtree goes silently with it
        QStringLiteral("Inserted(R,1)"), QStringLiteral("Hide(R,clear)"),
        QStringLiteral("Refresh"), // close
    };
    EXPECT_EQ(grid.Calls, expected);
    // The grid is a local and ends before the fixture's dataset, so it is unlinked first.
    grid.SetDataSet(nullptr);
}

TEST_F(DataSetBase, LinkSlotsAreReusedFromTheEnd)
{
    TMockGrid a, b, c, d;
    // The second argument selects the action: 0 links and 1 unlinks, and the slot number comes
    // back. Linking a grid again returns the slot it already has, d takes the slot b left empty,
    // and -1 answers an unknown action or a grid that is not linked.
    EXPECT_EQ(ds.LinkGrid(&a, 0), 0);
    EXPECT_EQ(ds.LinkGrid(&b, 0), 1);
    EXPECT_EQ(ds.LinkGrid(&c, 0), 2);
    EXPECT_EQ(ds.LinkGrid(&a, 0), 0);
    EXPECT_EQ(ds.LinkGrid(&b, 1), 1);
    EXPECT_EQ(ds.LinkGrid(&d, 0), 1);
    EXPECT_EQ(ds.LinkGrid(&c, 1), 2);
    EXPECT_EQ(ds.LinkCount(), 2);
    EXPECT_EQ(ds.LinkGrid(&c, 1), -1);
    EXPECT_EQ(ds.LinkGrid(&a, 7), -1);
    // This empties slot 0 but keeps the count at 2, since slot 1 is still in use; unlinking d then
    // shortens it to 1.
    ds.LinkGrid(&a, 1);
    ds.LinkGrid(&d, 1);
    EXPECT_EQ(ds.LinkCount(), 1); // only unlinking the last slot shortens the array, by one
    EXPECT_EQ(ds.Links(0), nullptr);
}

TEST_F(DataSetBase, ZoomRatioIsCheckedAndPassedOn)
{
    TMockGrid grid;
    grid.SetDataSet(&ds);
    for (double ok : {0.1, 10.0, 1.5}) {
        ds.SetViewZoomRatio(ok);
        EXPECT_EQ(ds.ViewZoomRatio(), ok);
    }
    // Any comparison with NaN is false, so a test such as "below 0.1 or above 10" would let it
    // pass. The range check has to accept good values rather than look for bad ones.
    for (double bad : {0.09, 10.01, std::nan("")}) {
        try {
            ds.SetViewZoomRatio(bad);
            FAIL();
        } catch (const SSException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Zoom Ratio of View can between 0.1 and 10."));
        }
    }
    EXPECT_EQ(ds.ViewZoomRatio(), 1.5);
    // One call for each accepted ratio; the three refused ones reach no grid.
    EXPECT_EQ(grid.Calls.filter(QStringLiteral("Zoom")).size(), 3);
    grid.SetDataSet(nullptr);
}

TEST_F(DataSetBase, RowNotifyStopsOnceTheViewsAnswered)
{
    TMockGrid g1, g2, g3;
    for (TMockGrid* g : {&g1, &g2, &g3})
        g->SetDataSet(&ds);
    TMemRowItem* root = ds.OpenWithRoot(cls);
    TMemRowItem* row = Add(root, QStringLiteral("X"));
    for (TMockGrid* g : {&g1, &g2, &g3})
        g->Calls.clear();
    // With no view showing the row there is nobody to tell, so the grids are not even asked.
    ds.RowNotify(row); // ViewCount 0
    EXPECT_TRUE(g1.Calls.isEmpty());
    // One view is now expected. g1 answers for it, so the search ends there and g2 hears nothing.
    row->IncViewCount();
    ds.RowNotify(row);
    ds.UpdateRowHeight(row);
    EXPECT_EQ(g1.Calls,
        (QStringList {
            QStringLiteral("RowNotify(X)"), QStringLiteral("Find(X)"), QStringLiteral("RowHeight(3)")}));
    EXPECT_TRUE(g2.Calls.isEmpty());
    g1.ShowsRows = false;
    g1.Calls.clear();
    // Two views are expected but g1 no longer answers, so the walk has to go on through g2 to g3.
    row->IncViewCount();
    ds.RowNotify(row);
    EXPECT_EQ(g1.Calls.size(), 1);
    EXPECT_EQ(g2.Calls.size(), 1);
    EXPECT_EQ(g3.Calls.size(), 1);
    g2.FilterAssigned = true;
    ds.ReFilterAItem(row);
    EXPECT_EQ(g2.Calls.last(), QStringLiteral("ReFilter(X)"));
    // g1 has no filter and its last entry is still the earlier notification, so the refilter did
    // not reach it as one.
    EXPECT_EQ(g1.Calls.last(), QStringLiteral("RowNotify(X)"));
    for (TMockGrid* g : {&g1, &g2, &g3})
        g->SetDataSet(nullptr);
}

TEST_F(DataSetBase, RootNeedsAnOpenDataSetAndCloseIsRepeatable)
{
    try {
        ds.RootItem();
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dataset not active!"));
    }
    // This row is never linked into a dataset, so the test must free it itself after the refused
    // call.
    auto* early = new TMemRowItem(cls);
    try {
        ds.SetRootItemChecked(early);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DataSet not Opened!"));
    }
    FreeUnlinkedRow(early);
    ISDataSet* intf = &ds;
    // Through the interface a closed dataset gives a null root, while the direct RootItem() call
    // throws.
    EXPECT_EQ(intf->GetRootItem().Get(), nullptr);
    EXPECT_EQ(intf->GetActive(), false);
    TMemRowItem* root = ds.OpenWithRoot(cls);
    EXPECT_EQ(intf->GetRootItem().Get(), static_cast<IBasicRow*>(root));
    EXPECT_EQ(intf->GetIsNormal(), 1);
    // The root counts as an object of the dataset but not of its class.
    EXPECT_EQ(ds.ObjCount(), 1);
    EXPECT_EQ(cls->ObjCount(), 0);
    EXPECT_TRUE(ds.Close());
    // Closing a closed dataset also reports success.
    EXPECT_TRUE(ds.Close());
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.ObjCount(), 0);
    EXPECT_THROW(ds.RootObject(), SSException);
}

TEST_F(DataSetBase, InsertAndRemoveEventsRunInTheNormalStateOnly)
{
    QStringList events;
    cls->AfterInsertItem = [&](TSBaseRowItem*) { events << QStringLiteral("class insert"); };
    ds.AfterInsertItem = [&](TSBaseRowItem*) { events << QStringLiteral("ds insert"); };
    cls->BeforeRemoveItem = [&](TSBaseRowItem*) { events << QStringLiteral("class before remove"); };
    ds.BeforeRemoveItem = [&](TSBaseRowItem*) { events << QStringLiteral("ds before remove"); };
    cls->AfterRemoveItem = [&](TSBaseRowItem*, TSBaseRowItem*) { events << QStringLiteral("class remove"); };
    ds.AfterRemoveItem = [&](TSBaseRowItem*, TSBaseRowItem*) { events << QStringLiteral("ds remove"); };
    TMemRowItem* root = ds.OpenWithRoot(cls);
    Add(root, QStringLiteral("A"));
    root->DeleteItem(0);
    // While serializing, a row is still added and counted but raises no events. The final count of
    // 2 is the root plus this row, since A was deleted.
    ds.SetSerializing(true);
    ds.Add(root, cls);
    ds.SetSerializing(false);
    // The nesting is deliberate to check: the class handler runs before the dataset's for an
    // insertion and after a removal, but the dataset's comes first before a removal.
    EXPECT_EQ(events,
        (QStringList {QStringLiteral("class insert"), QStringLiteral("ds insert"), // root
            QStringLiteral("class insert"), QStringLiteral("ds insert"), QStringLiteral("ds before remove"),
            QStringLiteral("class before remove"), QStringLiteral("class remove"),
            QStringLiteral("ds remove")}));
    EXPECT_EQ(ds.ObjCount(), 2);
}

TEST_F(DataSetBase, InterfaceFailuresCarryTheInterfaceIdentity)
{
    TMemRowItem* root = ds.OpenWithRoot(cls);
    IBasicRow* row = root;
    try {
        // The root has no children, so any index fails; the interface layer turns the list error
        // into one that carries the interface's IID and keeps the message.
        row->GetItems(5);
        FAIL();
    } catch (const EIntfCallError& e) {
        EXPECT_EQ(e.Iid(), IBasicRow::IID);
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (5)"));
    }
    TIntf<ISClassList> classes = static_cast<ISDataSet&>(ds).GetClasses();
    try {
        classes->GetItems(3);
        FAIL();
    } catch (const EIntfCallError& e) {
        EXPECT_EQ(e.Iid(), ISClassList::IID);
    }
    TIntf<ISRowField> qty = cls->GetFieldByName(QStringLiteral("Qty"));
    row->SetValue(qty.Get(), TSVariant(2.5));
    EXPECT_EQ(row->GetValue(qty.Get()), TSVariant(2.5));
    EXPECT_EQ(row->GetDrawText(qty.Get()), QStringLiteral("2.5"));
    row->SetExpanded(true);
    EXPECT_TRUE(row->GetExpanded());
    EXPECT_EQ(qty->GetFieldKind(), sfkFloat);
    // ClassOfIntf leads from the interface back to the very object behind it, so the pointers can
    // be compared.
    EXPECT_EQ(ClassOfIntf(qty->GetSClass().Get()), cls);
    EXPECT_EQ(row->GetAncestorOf(cls, true).Get(), nullptr);
}

TEST_F(DataSetBase, RegisteringRowClasses)
{
    // The descriptor is registered by address and the lookup below returns that same address, so
    // it is static rather than a temporary.
    static const TSRowItemClass memRow(QStringLiteral("TMemRowItem"),
        [](TSClass* c) { return new TMemRowItem(c); }, {QStringLiteral("code")});
    TMemDataSet other;
    // This class belongs to the other dataset, which is why ds refuses to register it.
    TSClass* foreign = AddItemClass(other);
    try {
        ds.RegisterRowClass(&memRow, foreign, 1);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The Registered Class is not in the DataSet!"));
    }
    EXPECT_TRUE(ds.RegisterRowClass(&memRow, cls, 1));
    EXPECT_FALSE(ds.RegisterRowClass(&memRow, cls, 2)); // a second registration of the same type
    EXPECT_EQ(FindRowItemClass(QStringLiteral("TMemRowItem")), &memRow);
    ds.Open();
    EXPECT_EQ(cls->ItemClass(), &memRow);
    EXPECT_EQ(ds.ClassItemByType(&memRow), cls);
    // The descriptor lists "code" and the field is "Code", so the match ignores letter case; the
    // result is the property's index. Qty is not listed and gets -1.
    EXPECT_EQ(cls->GetFieldByName(QStringLiteral("Code"))->PropInfo(), 0);
    EXPECT_EQ(cls->GetFieldByName(QStringLiteral("Qty"))->PropInfo(), -1);
}

TEST_F(DataSetBase, LayoutRoundTripRestoresFontsAndColours)
{
    platform::FakeFileSystem fake;
    // From here on, file access goes to the fake, so the test leaves nothing on disk.
    platform::ScopedFileSystem scope(fake);
    fake.makeDirectories(QStringLiteral("/cfg"));
    TMemDataSet source(QStringLiteral("MemData"), QStringLiteral("Module"));
    TSClass* sourceClass = AddItemClass(source);
    TSRowField* code = sourceClass->GetFieldByName(QStringLiteral("Code"));
    code->SetFont(TSFont {QStringLiteral("微软雅黑"), 12, fsBold | fsItalic, 0x0000FF});
    code->SetColor(clWindow);
    sourceClass->GetFieldByName(QStringLiteral("Qty"))->SetColor(0x00FFEE);
    source.SaveLayout(QStringLiteral("/cfg/layout.ini"));
    // The three skipped bytes are the length of a UTF-8 byte order mark; the section header must
    // follow directly.
    const QString text = QString::fromUtf8(fake.readAll(QStringLiteral("/cfg/layout.ini")).mid(3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Module.MemData]\r\n")));
    // The parts are font name, size, style, font colour and field colour. Bold plus italic is 3,
    // 0x0000FF is 255, and clWindow is a system colour stored as a negative signed number.
    EXPECT_TRUE(text.contains(QStringLiteral("Item.Code=微软雅黑|12|3|255|-16777211\r\n")));

    // The names must equal the source's, since together they form the section [Module.MemData]
    // that is looked up.
    TMemDataSet target(QStringLiteral("MemData"), QStringLiteral("Module"));
    TSClass* targetClass = AddItemClass(target);
    target.LoadLayout(QStringLiteral("/cfg/layout.ini"));
    for (int i = 0; i < targetClass->Count(); ++i) {
        EXPECT_EQ(targetClass->Fields(i)->Font(), sourceClass->Fields(i)->Font()) << i;
        EXPECT_EQ(targetClass->Fields(i)->Color(), sourceClass->Fields(i)->Color()) << i;
    }
    // A malformed value and a missing file change nothing.
    fake.writeFileAtomically(
        QStringLiteral("/cfg/bad.ini"), "[Module.MemData]\nItem.Code=x|y\nItem.Qty=a|1|2|3|zz\n");
    // The Code entry has two parts instead of five, and the last part of the Qty entry is not a
    // number.
    target.LoadLayout(QStringLiteral("/cfg/bad.ini"));
    target.LoadLayout(QStringLiteral("/cfg/missing.ini"));
    EXPECT_EQ(targetClass->GetFieldByName(QStringLiteral("Code"))->Font().Size, 12);
}

} // namespace
