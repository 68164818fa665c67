// Row values: display texts, cell formats, check boxes, copying between rows and cloning
// rows with their children and aggregated sub-rows, within and across datasets.
#include "dataset_test_helpers.h"

#include <gtest/gtest.h>

namespace {

// Values left at their defaults stay undefined: a colour counts only from 0 upwards, so black can
// be given and -1 means none, and a size of 0 means no size. A format with nothing but a name
// therefore defines nothing.
TCellFormat Format(const QString& name, int fontSize = 0, int color = -1)
{
    TCellFormat f;
    InitCellFormat(f);
    f.SetName(name);
    f.FontSize = int8_t(fontSize);
    if (color >= 0) {
        f.ColorDefed = 1;
        f.Color = color;
    }
    return f;
}

TEST(CellFormat, RecordLayoutAndSortedRowFormats)
{
    // The record is read as raw memory, so member order, width and packing are all pinned. Two
    // characters of two GB18030 bytes each give the length byte 4; the colour flag sits at 33, the
    // colour's low byte at 34 and the font size at 38.
    TCellFormat f = Format(QStringLiteral("数量"), 11, 0x0000FF);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&f);
    EXPECT_EQ(bytes[0], 4); // GB18030 length byte
    EXPECT_EQ(bytes[33], 1);
    EXPECT_EQ(bytes[34], 0xFF);
    EXPECT_EQ(bytes[38], 11);
    EXPECT_EQ(f.Name(), QStringLiteral("数量"));

    TRowFormat rf;
    // SetCellFormat answers the index at which the entry now stands. Entries are sorted by name,
    // so each of these goes in front of the earlier ones: the list becomes Qty, then Code and Qty,
    // then the empty name, Code and Qty.
    EXPECT_EQ(rf.SetCellFormat(Format(QStringLiteral("Qty"), 10)), 0);
    EXPECT_EQ(rf.SetCellFormat(Format(QStringLiteral("Code"), 12)), 0);
    EXPECT_EQ(rf.SetCellFormat(Format(QString(), 0, 0x00FF00)), 0);
    ASSERT_EQ(rf.Count(), 3);
    EXPECT_EQ(rf.Items(1).Name(), QStringLiteral("Code"));
    EXPECT_EQ(rf.Items(2).Name(), QStringLiteral("Qty"));
    EXPECT_EQ(rf.SetCellFormat(Format(QStringLiteral("Price"))), -1); // defines nothing, absent
    EXPECT_EQ(rf.Count(), 3);
    EXPECT_EQ(rf.SetCellFormat(Format(QStringLiteral("Qty"))), 2); // present: replaced
    // The replaced entry keeps its slot although it no longer defines anything; the Merge at the
    // end relies on it still being listed.
    EXPECT_FALSE(rf.Items(2).Defines());
    TCellFormat out = Format(QStringLiteral("untouched"));
    // With true, a name without an entry falls back to the row-wide one, whose name is empty. With
    // false the call fails and must leave out alone, which the placeholder name reveals.
    EXPECT_TRUE(rf.GetCellFormat(QStringLiteral("Price"), out, true));
    EXPECT_EQ(out.Name(), QString());
    out = Format(QStringLiteral("untouched"));
    EXPECT_FALSE(rf.GetCellFormat(QStringLiteral("Price"), out, false));
    EXPECT_EQ(out.Name(), QStringLiteral("untouched"));
    EXPECT_TRUE(rf.DeleteCellFormat(QStringLiteral("Code")));
    EXPECT_FALSE(rf.DeleteCellFormat(QStringLiteral("Code")));
    TRowFormat other;
    EXPECT_EQ(other.Merge(rf), 1); // the empty Qty entry is not stored anew
}

class RowValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sub has to exist before Detail can refer to it, and the dataset is opened only after the
        // last field is declared.
        sub = ds.AddClass(QStringLiteral("Sub"));
        sub->AddField(QStringLiteral("Code"), sftString);
        cls = AddItemClass(ds);
        cls->AddField(QStringLiteral("Name"), sftString);
        cls->AddField(QStringLiteral("Pic"), sftBlob);
        cls->AddField(QStringLiteral("Detail"), sftAggField)->SetFieldAggClass(sub);
        root = ds.OpenWithRoot(cls);
    }
    // Num and Pic stay empty, so a test can tell a value that was copied from one that was
    // skipped.
    TMemRowItem* Add(TSBaseRowItem* parent, const QString& code)
    {
        TMemRowItem* row = ds.Add(parent, cls);
        row->SetPropAsStringByName(QStringLiteral("Code"), code);
        row->SetPropAsStringByName(QStringLiteral("Name"), code + QStringLiteral("-name"));
        row->SetPropAsFloatByName(QStringLiteral("Qty"), 1.5);
        return row;
    }
    TMemDataSet ds;
    TSClass* sub = nullptr;
    TSClass* cls = nullptr;
    TMemRowItem* root = nullptr;
};

TEST_F(RowValues, DisplayTextsFollowFormatAndZeroRules)
{
    TSRowField* qty = cls->GetFieldByName(QStringLiteral("Qty"));
    TSRowField* num = cls->GetFieldByName(QStringLiteral("Num"));
    TMemRowItem* row = Add(root, QStringLiteral("A"));
    // A zero vanishes only without a format. Sections separated by semicolons serve positive,
    // negative and zero values. Halves round away from zero on the decimal digits: -2.005 gives
    // -2.01 although the nearest double lies slightly closer to zero, and -1.25 gives (1.3). The #
    // drops a leading zero, and a quoted percent sign is plain text that does not multiply by 100.
    const struct {
        QString format;
        double value;
        QString text;
    } cases[] = {
        {QStringLiteral("0.00"), 3, QStringLiteral("3.00")},
        {QStringLiteral("0.00"), 0, QStringLiteral("0.00")},
        {QString(), 0, QString()},
        {QStringLiteral("#,##0.0#"), 1234567.891, QStringLiteral("1,234,567.89")},
        {QStringLiteral("0.00"), -2.005, QStringLiteral("-2.01")},
        {QStringLiteral("0.0;(0.0);'zero'"), -1.25, QStringLiteral("(1.3)")},
        {QStringLiteral("0.0;(0.0);'zero'"), 0, QStringLiteral("zero")},
        {QStringLiteral("#.##'%'"), 0.5, QStringLiteral(".5%")},
    };
    for (const auto& c : cases) {
        qty->SetDisplayFormat(c.format);
        row->SetPropAsFloat(qty, c.value);
        EXPECT_EQ(row->GetPropDrawText(qty), c.text) << c.format.toStdString() << " " << c.value;
    }
    row->SetPropAsInteger(num, 0);
    EXPECT_EQ(row->GetPropDrawTextByName(QStringLiteral("Num")), QString());
    num->SetNotDrawZeroValue(false);
    EXPECT_EQ(row->GetPropDrawText(num), QStringLiteral("0"));
    num->OnGetDrawText = [](TSRowField*, TSBaseRowItem*, const QString& t) { return t + u'!'; };
    EXPECT_EQ(row->GetPropDrawText(num), QStringLiteral("0!"));
    num->OnGetEditLimit = [](TSRowField*, TSBaseRowItem*, int& limit) { limit = 7; };
    EXPECT_EQ(row->GetEditLimit(num), 7);
    EXPECT_THROW(row->GetPropDrawTextByName(QStringLiteral("Missing")), SSException);
}

TEST_F(RowValues, CellFormatsApplyClassFieldRowThenCell)
{
    TSRowField* code = cls->GetFieldByName(QStringLiteral("Code"));
    TMemRowItem* row = Add(root, QStringLiteral("A"));
    // Each level overrides only what it defines. For Code the size goes from 8 (class) to 9
    // (field) to 14 (cell), while the colour goes from 0x111111 to the row-wide 0x222222, because
    // neither the field nor the cell entry defines one.
    cls->Format() = Format(QString(), 8, 0x111111);
    code->Format() = Format(QString(), 9);
    row->GetRowFormat(true)->SetCellFormat(Format(QString(), 0, 0x222222));
    row->GetRowFormat(true)->SetCellFormat(Format(QStringLiteral("Code"), 14));
    TxFontRec font;
    TxDrawBackParam back;
    row->GetDrawParam(code, font, back);
    EXPECT_EQ(font.Name, QStringLiteral("宋体"));
    bool handled = true;
    static_cast<IBasicRow*>(row)->GetObjDrawParam(code, font, back, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(font.Size, 14);
    EXPECT_EQ(back.Color, 0x222222);
    TSRowField* num = cls->GetFieldByName(QStringLiteral("Num"));
    row->GetObjDrawParam(num, font, back, handled);
    EXPECT_EQ(font.Size, 8); // the class format; the row-wide entry defines no size
}

TEST_F(RowValues, CheckBoxItemsAskTheFieldsEvents)
{
    TSRowField* code = cls->GetFieldByName(QStringLiteral("Code"));
    code->CheckBoxItems().Add().Caption = QStringLiteral("是");
    code->CheckBoxItems().Add().Enabled = false;
    TIntf<ICheckBoxItems> items = static_cast<ISRowField*>(code)->GetCheckBoxItems();
    TMemRowItem* row = Add(root, QStringLiteral("A"));
    EXPECT_EQ(items->GetCount(), 2);
    EXPECT_FALSE(items->GetValue(0, row));
    EXPECT_FALSE(items->GetEnabled(row, 1));
    EXPECT_TRUE(items->GetVisible(row));
    // The handlers capture this local by reference but stay attached to a field of ds, which
    // outlives it, so check box values must not be queried after the test body.
    std::vector<bool> stored(2);
    code->OnGetCheckBoxValue = [&](TSRowField*, TSBaseRowItem*, int i) { return bool(stored[size_t(i)]); };
    code->OnSetCheckBoxValue = [&](TSRowField*, TSBaseRowItem*, int i, bool v) { stored[size_t(i)] = v; };
    items->SetValue(1, row, true);
    EXPECT_TRUE(items->GetValue(1, row));
    EXPECT_THROW(items->GetCaption(5), EIntfCallError);
    EXPECT_EQ(items->GetCaption(0), QStringLiteral("是"));
}

TEST_F(RowValues, AssignCopiesNamedOrAllButExcludedFields)
{
    TMemRowItem* source = Add(root, QStringLiteral("S"));
    source->SetPropAsIntegerByName(QStringLiteral("Num"), 42);
    ds.Blobs[{source->Id64(), QStringLiteral("Pic")}] = "picture";
    TMemRowItem* a = ds.Add(root, cls);
    // Commas and blanks both separate names, and a name without a field is passed over instead of
    // raising an error. Num is not listed and so stays empty in the copy.
    a->Assign(source, QStringLiteral("Code, Name Missing"));
    EXPECT_EQ(a->GetPropAsStringByName(QStringLiteral("Code")), QStringLiteral("S"));
    EXPECT_EQ(a->GetPropAsStringByName(QStringLiteral("Name")), QStringLiteral("S-name"));
    EXPECT_TRUE(a->GetPropValueByName(QStringLiteral("Num")).IsEmpty());
    TMemRowItem* b = ds.Add(root, cls);
    // The excluded name matches in any letter case. The blob is then expected under b's own id, so
    // its content is copied and not shared with the source row.
    b->AssignExcept(source, QStringLiteral("name"), true);
    EXPECT_EQ(b->GetPropAsIntegerByName(QStringLiteral("Num")), 42);
    EXPECT_TRUE(b->GetPropValueByName(QStringLiteral("Name")).IsEmpty());
    EXPECT_EQ((ds.Blobs[{b->Id64(), QStringLiteral("Pic")}]), QByteArray("picture"));
    TMemRowItem* blank = static_cast<TMemRowItem*>(root->NewItem(-1, cls, TRowStates {rsBlank}));
    blank->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("B"));
    TMemRowItem* c = ds.Add(root, cls);
    // A source in the blank state hands over nothing, even though its Code was set just before.
    c->Assign(blank);
    EXPECT_TRUE(c->GetPropValueByName(QStringLiteral("Code")).IsEmpty());
}

TEST_F(RowValues, CloneCountsChildrenAndSubRows)
{
    TMemRowItem* source = Add(root, QStringLiteral("S"));
    Add(source, QStringLiteral("C1"));
    Add(source, QStringLiteral("C2"));
    TSBaseRowItem* detail = source->AggObjOfField(cls->GetFieldByName(QStringLiteral("Detail")), true);
    detail->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("D"));
    source->GetRowFormat(true)->SetCellFormat(Format(QStringLiteral("Code"), 12));
    TDualInterfaceList mapping;
    const int before = ds.ObjCount();
    // Position -1 appends, so the copy is the last child of root. The count covers S, C1, C2 and
    // the sub-row D; further down, leaving out ckAggFields gives 3 and no options give 1.
    EXPECT_EQ(root->CloneItemFrom(-1, source, false, {ckChildren, ckAggFields}, false, &mapping), 4);
    EXPECT_EQ(ds.ObjCount(), before + 4);
    EXPECT_EQ(mapping.Count(), 4);
    TSBaseRowItem* copy = root->GetChildrenObj(root->Count() - 1);
    EXPECT_EQ(copy->GetPropAsStringByName(QStringLiteral("Code")), QStringLiteral("S"));
    EXPECT_EQ(copy->GetChildrenObj(1)->GetPropAsStringByName(QStringLiteral("Code")), QStringLiteral("C2"));
    ASSERT_NE(copy->GetExtChildren(0), nullptr);
    EXPECT_TRUE(copy->GetExtChildren(0)->IsExtChild());
    EXPECT_EQ(copy->GetExtChildren(0)->GetPropAsStringByName(QStringLiteral("Code")), QStringLiteral("D"));
    // The mapping leads from copy to source. Entries are found by interface pointer, so both sides
    // must be cast through IBasicRow: the pointer to another base of the same row may differ.
    EXPECT_EQ(mapping.Items2(static_cast<IBasicRow*>(copy)),
        static_cast<IInterface*>(static_cast<IBasicRow*>(source)));
    EXPECT_EQ(copy->GetRowFormat(false)->Count(), 1);
    EXPECT_TRUE(ds.Log.contains(QStringLiteral("formatChanged")));
    EXPECT_EQ(root->CloneItemFrom(-1, source, false, {ckChildren}), 3);
    EXPECT_EQ(root->CloneItemFrom(-1, source, false, {}), 1);
}

TEST_F(RowValues, CloneSkipsLogFreeClassesAndKeepsOrder)
{
    TSClass* noLog = nullptr;
    ds.Close();
    noLog = AddItemClass(ds, QStringLiteral("NoLog"));
    noLog->SkipLog = true;
    root = ds.OpenWithRoot(cls);
    TMemRowItem* source = Add(root, QStringLiteral("S"));
    Add(source, QStringLiteral("C1"));
    ds.Add(source, noLog);
    Add(source, QStringLiteral("C3"));
    // The last argument leaves out rows whose class has SkipLog set: S, C1 and C3 make 3. The
    // siblings close the gap, which puts C3 at index 1.
    EXPECT_EQ(root->CloneItemFrom(-1, source, false, {ckChildren, ckAggFields}, true), 3);
    TSBaseRowItem* copy = root->GetChildrenObj(root->Count() - 1);
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->GetChildrenObj(1)->GetPropAsStringByName(QStringLiteral("Code")), QStringLiteral("C3"));
    ds.UndoRedoing = true; // clones are refused while undoing
    EXPECT_EQ(root->CloneItemFrom(-1, source, false), 0);
}

TEST_F(RowValues, CloneIntoItsOwnSubtreeTerminates)
{
    TMemRowItem* source = Add(root, QStringLiteral("S"));
    TMemRowItem* child = Add(source, QStringLiteral("C"));
    // The copy is attached below the very tree being read, so a walk that also visited rows it had
    // just added would never end. The result is 2, S and C, without the new copy.
    EXPECT_EQ(child->CloneItemFrom(-1, source, false), 2);
    EXPECT_EQ(source->CloneItemFrom(-1, source, false), 4); // S with C, and C with its copy of S
    EXPECT_EQ(source->Count(), 2);
}

TEST_F(RowValues, CloneAcrossDataSetsMatchesClassesAndFieldsByName)
{
    TMemDataSet target(QStringLiteral("Target"));
    // Classes are paired by name, so this one must be called Item like the source class. It has no
    // Detail field, which is why the sub-row D is dropped as well and only S and C count.
    TSClass* targetClass = target.AddClass(QStringLiteral("Item"));
    targetClass->AddField(QStringLiteral("Code"), sftString);
    targetClass->AddField(QStringLiteral("Num"), sftInteger);
    TMemRowItem* targetRoot = target.OpenWithRoot(targetClass);
    TMemRowItem* source = Add(root, QStringLiteral("S"));
    source->SetPropAsIntegerByName(QStringLiteral("Num"), 7);
    Add(source, QStringLiteral("C"));
    ds.Add(source, sub); // no class Sub in the target: not cloned
    TSBaseRowItem* aggSub = source->AggObjOfField(cls->GetFieldByName(QStringLiteral("Detail")), true);
    aggSub->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("D"));
    EXPECT_EQ(targetRoot->CloneAllChildrenFrom(root, false), 2);
    TSBaseRowItem* copy = targetRoot->GetChildrenObj(0);
    EXPECT_EQ(copy->GetPropAsIntegerByName(QStringLiteral("Num")), 7);
    EXPECT_EQ(copy->Count(), 1);
    EXPECT_EQ(copy->AggFieldsCount(), 0);
}

} // namespace
