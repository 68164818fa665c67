// The sheet data module's check rules and the data-owner operations importers read rows through:
// the field copies of the base row class, sibling reads, row comparison and class queries.
#include "import_test_helpers.h"

#include "uSFDataSet_Field.h"

namespace importtest {
namespace {

// Rows from pasted lines: "编码" is column A, "名称" column B, column C holds no field.
struct TLinesFixture : TImportFixture {
    // The base constructor has already run Init, so the importer's fields and row classes exist
    // before the lines are loaded.
    explicit TLinesFixture(const QStringList& lines) { Rows.LoadDataFromLines(lines); }
};

TEST(ExcelDataCheckTest, CheckingFollowsTheClassRulesAndUncheckingReachesEveryRow)
{
    TLinesFixture f({QStringLiteral("a"), QStringLiteral("b")});
    TdmExcelData& ed = f.Ed();
    // An unrecognised parent with a "清单" child and an unrecognised grandchild.
    TSFRowItem* parent = f.Data(0);
    // These two rows go straight into the tree, so Data() does not reach them and the test keeps
    // its own pointers.
    TSFRowItem* child = parent->Add(ed.sdExcel_Data);
    TSFRowItem* grandChild = child->Add(ed.sdExcel_Data);
    f.SetClass(child, QStringLiteral("清单"));
    f.SetClass(grandChild, kUnknownRowClass);
    ASSERT_EQ(f.Class(parent), kUnknownRowClass);

    EXPECT_EQ(ed.SetSelect(parent, true), 1); // only the child: unrecognised rows stay unchecked
    EXPECT_FALSE(f.Selected(parent));
    EXPECT_TRUE(f.Selected(child));
    EXPECT_FALSE(f.Selected(grandChild));

    // Rows of classes that may not be checked are unchecked all the same.
    for (TSFRowItem* row : {parent, grandChild})
        f.Check(row, true);
    // The grandchild moves to a second class that may not be checked, while the parent stays
    // unrecognised, so unchecking is tried on both.
    f.SetClass(grandChild, kInvalidRowClass);
    // All three rows are checked by now, the child by the first SetSelect and the other two by
    // hand, which gives 3.
    EXPECT_EQ(ed.SetSelect(parent, false), 3);
    for (TSFRowItem* row : {parent, child, grandChild})
        EXPECT_FALSE(f.Selected(row));
    EXPECT_EQ(ed.SetSelect(f.Rows.FRootRow, false), 0); // the Root row is no data row
}

TEST(ExcelDataCheckTest, CheckBoxShowsTickOnlyForCheckableClasses)
{
    TLinesFixture f({QStringLiteral("a"), QStringLiteral("b")});
    TdmExcelData& ed = f.Ed();
    TSFRowField* cls = f.Ed().sdExcel_Data_Class;
    // Ticked is the expected answer of both the check box handler and CheckEnabled, which have to
    // agree for each class.
    const struct {
        QString Class;
        bool Ticked;
    } cases[] = {{QStringLiteral("清单"), true}, {kBlankRowClass, true}, {kInvalidRowClass, false},
        {kTitleRowClass, false}, {kUnknownRowClass, false}};
    TSFRowItem* row = f.Data(0);
    // The stored check is set once, before the loop, so an unticked box comes from the row's class
    // and not from an unchecked row.
    f.Check(row, true);
    for (const auto& c : cases) {
        f.SetClass(row, c.Class);
        EXPECT_EQ(cls->OnGetCheckBoxValue(cls, row, 0), c.Ticked) << c.Class.toStdString();
        EXPECT_EQ(ed.CheckEnabled(row), c.Ticked) << c.Class.toStdString();
    }
    EXPECT_FALSE(ed.CheckEnabled(f.Rows.FRootRow));
}

TEST(ExcelDataCheckTest, FailingCellFillCancelsItsEdit)
{
    TLinesFixture f({QStringLiteral("a\tb")});
    TdmExcelData& ed = f.Ed();
    // Loading "a\tb" has already filled columns 0 and 1 of sheet row 0, so the fill at (0, 1)
    // below meets an existing cell.
    TSFRowItem* values = f.Data(0)->GetAggObj(ed.sdExcel_Data_Values);
    // The same place twice breaks the cell key.
    EXPECT_THROW(ed.FillCellValue(values, 0, 1, QStringLiteral("again")), std::exception);
    // The exception must not leave the half-made cell row in edit, or the module would carry it
    // into the next fill.
    EXPECT_EQ(ed.sdExcel.EditingObj(), nullptr);
    EXPECT_EQ(TdmExcelData::GetValueKey(3, 12), QStringLiteral("Row=3;Col=12"));
    // The module keeps working after the failure.
    EXPECT_NO_THROW(ed.FillCellValue(values, 0, 5, QStringLiteral("more")));
}

TEST(ExcelDataCheckTest, LongCellTextsAreKeptWhole)
{
    // The text is 301 characters long and ends in a different one, so cutting off even the last
    // character fails the comparison.
    const QString longText = QString(300, u'长') + QStringLiteral("尾");
    TLinesFixture f({QStringLiteral("a\t") + longText});
    EXPECT_EQ(f.Rows.GetDataRowFieldValue(f.Data(0), QStringLiteral("名称")), longText);
}

TEST(ExcelDataCheckTest, LoadedCellsReadAlikeBeforeAndAfterTheyBecomeRows)
{
    // The doubled tab leaves column 2 without a cell, so "z" lands in column 3 and the first row
    // has three cells, not four.
    TLinesFixture f({QStringLiteral("a\t名称1\t\tz"), QStringLiteral("b\t名称2")});
    const QString name = QStringLiteral("名称");
    // Joins the answers of six readers into one string, so the state before and after the cell
    // rows exist can be compared at once. The neighbour's name is read with an offset of 1, and
    // "-" stands for no row below.
    auto reads = [&](TSFRowItem* row) {
        QString next;
        const bool hasNext = f.Rows.TryGetDataRowFieldValue(row, name, next, 1);
        QHash<QString, QString> values;
        f.Rows.GetDataRowFieldValues(row, values);
        return QStringList {f.Rows.GetDataRowText(row), QString::number(f.Rows.GetDataRowFieldCount(row)),
            f.Rows.GetDataRowFieldValue(row, name), hasNext ? next : QStringLiteral("-"),
            QString::number(f.Rows.IsFieldMerged(row, name)), values.value(QStringLiteral("编码"))}
            .join(u'|');
    };
    // This has to be read before Rows.Cells() is called, because that call turns the loaded cells
    // into rows.
    const QString loaded = reads(f.Data(0));
    EXPECT_EQ(loaded, QStringLiteral("a名称1z|3|名称1|名称2|0|a"));
    EXPECT_TRUE(f.Rows.IsSameFieldValues(f.Data(0), f.Data(0)));
    EXPECT_FALSE(f.Rows.IsSameFieldValues(f.Data(0), f.Data(1)));
    // Asking for the cell rows makes them, keyed and calculated, with the same texts.
    ASSERT_EQ(f.Rows.Cells(f.Data(0)).size(), 3u);
    EXPECT_EQ(f.Cells(f.Data(0)), QStringLiteral("0:a|1:名称1|3:z"));
    EXPECT_EQ(reads(f.Data(0)), loaded);
    // Only the first row has been asked for its cell rows, so this compares a converted row with
    // one that is still as loaded.
    EXPECT_FALSE(f.Rows.IsSameFieldValues(f.Data(0), f.Data(1)));
    // An edit of a cell row is what every reader sees afterwards.
    ASSERT_TRUE(f.Ed().SetCellText(f.Rows.FindCell(f.Data(0), 1), QStringLiteral("名称2")));
    QString text;
    EXPECT_TRUE(f.Rows.CellTextOf(f.Data(0), 1, text));
    EXPECT_EQ(text, QStringLiteral("名称2"));
    EXPECT_EQ(f.Rows.GetDataRowText(f.Data(0)), QStringLiteral("a名称2z"));
    // Column 2 was empty in the pasted line, and converting or editing the other cells does not
    // make a cell there.
    EXPECT_FALSE(f.Rows.CellTextOf(f.Data(0), 2, text));
}

// A destination for the field copies with one field of each kind.
struct TTypedDest {
    TSFDataSet Ds {QStringLiteral("Typed")};
    TSFClass* Item;
    TSFRowField* I;
    TSFRowField* B;
    TSFRowField* F;
    TSFRowField* S;
    TSFRowItem* Row;
    TTypedDest()
    {
        // The option, the class and its fields are set up before Open, and the root row is created
        // after it, in the same order as TDestDb.
        Ds.Options.Include(sfoMemory);
        Item = TSFClass::CreateNew(&Ds, QStringLiteral("Item"));
        I = TSFRowField::CreateNew(Item, sftInteger, rfoData, QStringLiteral("I"));
        B = TSFRowField::CreateNew(Item, sftBoolean, rfoData, QStringLiteral("B"));
        F = TSFRowField::CreateNew(Item, sftFloat, rfoData, QStringLiteral("F"));
        S = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("S"), {}, 40);
        Ds.Open();
        Row = Ds.CreateRoot(Item);
    }
    // Presets values that none of the test texts convert to: no case yields 7, 7.5 or "旧". A field
    // that still holds its preset was therefore not written. The boolean has no such spare value,
    // so it starts as true and a write shows only when it turns false.
    void Reset()
    {
        TSFRowItemHelper::SetIntValue(Row, I, 7);
        TSFRowItemHelper::SetBoolValue(Row, B, true);
        TSFRowItemHelper::SetFloatValue(Row, F, false, 7.5);
        TSFRowItemHelper::SetStrValue(Row, S, QStringLiteral("旧"), false);
    }
};

TEST(ExcelRowClassTest, FieldCopiesConvertTheCellText)
{
    TLinesFixture f({QStringLiteral("a")});
    TSFRowItem* data = f.Data(0);
    TSFRowItem* values = data->GetAggObj(f.Ed().sdExcel_Data_Values);
    // The line "a" fills column A only, so the name cell is added here with an empty text. An
    // empty cell differs from a missing one: it still clears the string and the boolean, as the
    // first case shows.
    TSFRowItem* cell = f.Rows.FillCellValue(values, 0, 1, QString());
    TTypedDest dest;
    // The scripted class does not override the field copies, so calling them through it runs the
    // base class code.
    TIntf<IExcelRowClass> cls = f.Rows.FRowClassDict.value(QStringLiteral("清单"));
    const QString name = QStringLiteral("名称");
    // Each case gives the text and the value expected in each field. For example "1.5" is no
    // integer and gives 0, reads as true, gives 1.5 as a float and is copied unchanged, while " 12
    // " is trimmed before every conversion.
    const struct {
        QString Text;
        int Int; // 7: untouched
        bool Bool;
        double Float; // 7.5: untouched
        QString Str;
    } cases[] = {
        {QString(), 7, false, 7.5, QString()},
        {QStringLiteral("FALSE"), 0, false, 0, QStringLiteral("FALSE")},
        {QStringLiteral("0"), 0, false, 0, QStringLiteral("0")},
        {QStringLiteral("否"), 0, false, 0, QStringLiteral("否")},
        {QStringLiteral("是"), 0, true, 0, QStringLiteral("是")},
        {QStringLiteral("abc"), 0, true, 0, QStringLiteral("abc")},
        {QStringLiteral("1.5"), 0, true, 1.5, QStringLiteral("1.5")},
        {QStringLiteral(" 12 "), 12, true, 12, QStringLiteral("12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        f.Ed().SetCellText(cell, c.Text);
        // The presets are restored for each case, so a value written by the previous text cannot
        // pass for an untouched or a freshly written one.
        dest.Reset();
        EXPECT_EQ(cls->ImportIntField(dest.Row, data, dest.I, name), c.Int != 7);
        // The boolean starts as true, so the copy answers true only when the text turns it to
        // false. "是" and "abc" leave it as it was and answer false.
        EXPECT_EQ(cls->ImportBoolField(dest.Row, data, dest.B, name), !c.Bool);
        EXPECT_EQ(cls->ImportFloatField(dest.Row, data, dest.F, name), c.Float != 7.5);
        EXPECT_TRUE(cls->ImportStrField(dest.Row, data, dest.S, name));
        EXPECT_EQ(dest.Row->GetPropAsInteger(dest.I), c.Int);
        EXPECT_EQ(dest.Row->GetPropAsBoolean(dest.B), c.Bool);
        EXPECT_EQ(dest.Row->GetPropAsFloat(dest.F), c.Float);
        EXPECT_EQ(dest.Row->GetPropAsString(dest.S), c.Str);
    }
    // An unbound field or a missing cell writes nothing at all.
    dest.Reset();
    // A fresh sibling without any cells stands for a row whose name cell is missing.
    TSFRowItem* other = f.Data(0)->SFParent()->Add(f.Ed().sdExcel_Data);
    EXPECT_FALSE(cls->ImportBoolField(dest.Row, other, dest.B, name)); // no cell
    // The importer defines "数量" but no column is bound to it, and the second name is not defined
    // at all. Both must fail without touching the destination.
    for (const QString& field : {QStringLiteral("数量"), QStringLiteral("无此字段")}) {
        EXPECT_FALSE(cls->ImportBoolField(dest.Row, data, dest.B, field));
        EXPECT_FALSE(cls->ImportStrField(dest.Row, data, dest.S, field));
    }
    // An absent cell read as empty text would have cleared the boolean, so the preset true proves
    // that nothing was written.
    EXPECT_TRUE(dest.Row->GetPropAsBoolean(dest.B));
}

TEST(ExcelDataOwnerTest, SiblingReadsStopAtBothEnds)
{
    TLinesFixture f({QStringLiteral("1\t甲"), QStringLiteral("2\t乙"), QStringLiteral("3\t丙")});
    const QString name = QStringLiteral("名称");
    // AddRows is an offset from Row: {2, -1} reads row 1, {0, 2} reaches the last row, and {1, -2}
    // would be row -1 and finds nothing.
    const struct {
        int Row;
        int AddRows;
        bool Found;
        QString Value;
    } cases[] = {
        {0, -1, false, {}},
        {0, 0, true, QStringLiteral("甲")},
        {0, 1, true, QStringLiteral("乙")},
        {2, -1, true, QStringLiteral("乙")},
        {2, 1, false, {}},
        {1, -2, false, {}},
        {0, 2, true, QStringLiteral("丙")},
    };
    for (const auto& c : cases) {
        // The preset shows that a failed read leaves the caller's variable alone instead of
        // emptying it.
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(f.Rows.TryGetDataRowFieldValue(f.Data(c.Row), name, value, c.AddRows), c.Found)
            << c.Row << " " << c.AddRows;
        EXPECT_EQ(value, c.Found ? c.Value : QStringLiteral("unchanged"));
    }
    QString value;
    EXPECT_FALSE(f.Rows.TryGetDataRowFieldValue(f.Data(0), QStringLiteral("数量"), value, 0)); // unbound
    EXPECT_FALSE(f.Rows.TryGetDataRowFieldValue(f.Data(0), QStringLiteral("无"), value, 0)); // unknown
}

TEST(ExcelDataOwnerTest, RowComparisonCountsBoundCellsAndMissingOnesAsEmpty)
{
    // Column C holds no field, so its texts do not count.
    TLinesFixture f({QStringLiteral("1\t甲\tx"), QStringLiteral("1\t甲\ty"), QStringLiteral("1\t乙"),
        QStringLiteral("1"), QStringLiteral("1\t\t"), QStringLiteral(" ")});
    // The order of the arguments matters, because the cells of the first row decide what is
    // compared. Row 3 has only "1" and agrees with row 0, but row 0 also has a name that row 3
    // lacks, so the reverse is false.
    auto same = [&](int a, int b) { return f.Rows.IsSameFieldValues(f.Data(a), f.Data(b)); };
    EXPECT_TRUE(same(0, 1)); // they differ in an unbound column only
    EXPECT_FALSE(same(0, 2));
    EXPECT_FALSE(same(0, 3)); // the second row lacks the name
    EXPECT_TRUE(same(3, 0)); // the first row's cells all agree
    EXPECT_TRUE(same(3, 4));
    EXPECT_TRUE(same(5, 5)); // neither has a cell
    // Row 5 has no cells that could disagree, so it matches a filled row as well.
    EXPECT_TRUE(same(5, 0));

    EXPECT_EQ(f.Rows.GetDataRowText(f.Data(0)), QStringLiteral("1甲x"));
    EXPECT_EQ(f.Rows.GetDataRowText(f.Data(5)), QString());
    // The text and this count take in the unbound column C, while GetDataRowFieldValues below
    // returns only the 2 bound fields.
    EXPECT_EQ(f.Rows.GetDataRowFieldCount(f.Data(0)), 3);
    EXPECT_EQ(f.Rows.GetDataRowFieldCount(f.Data(5)), 0);
    QHash<QString, QString> values;
    EXPECT_EQ(f.Rows.GetDataRowFieldValues(f.Data(0), values), 2);
    EXPECT_EQ(values.value(QStringLiteral("名称")), QStringLiteral("甲"));
    EXPECT_TRUE(f.Rows.IsNullOrBlankField(f.Data(3), QStringLiteral("名称")));
    EXPECT_FALSE(f.Rows.IsNullOrBlankField(f.Data(0), QStringLiteral("名称")));
    EXPECT_EQ(f.Rows.GetDataRowClass(f.Rows.FRootRow), QString());
    // A line holding a single space is loaded as a blank row without cells.
    EXPECT_EQ(f.Rows.GetDataRowClass(f.Data(5)), kBlankRowClass);
}

TEST(ExcelDataOwnerTest, ClassSelectedLooksAtTopRowsOrTheWholeTree)
{
    TLinesFixture f({QStringLiteral("1"), QStringLiteral("2")});
    TdmExcelData& ed = f.Ed();
    TSFRowItem* top = f.Data(0);
    TSFRowItem* child = top->Add(ed.sdExcel_Data);
    f.SetClass(top, QStringLiteral("分部"));
    f.SetClass(child, QStringLiteral("清单"));
    const QString item = QStringLiteral("清单");
    EXPECT_FALSE(f.Rows.HasClassSelected(item, true));
    f.Check(child, true);
    // The checked child lies below a top row, so the search limited to top rows misses it and the
    // whole tree search finds it.
    EXPECT_FALSE(f.Rows.HasClassSelected(item, false));
    EXPECT_TRUE(f.Rows.HasClassSelected(item, true));
    // The top row has this class but is not checked yet, and having the class alone is not enough.
    EXPECT_FALSE(f.Rows.HasClassSelected(QStringLiteral("分部"), true));
    f.Check(top, true);
    EXPECT_TRUE(f.Rows.HasClassSelected(QStringLiteral("分部"), false));
    EXPECT_TRUE(f.Rows.HasSelected());
}

} // namespace
} // namespace importtest
