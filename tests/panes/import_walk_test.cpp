// The import walk over the checked rows: call order, where children go, the after-import calls,
// unchecked parents, skipped subtrees, cancel and a failing importer.
#include "import_test_helpers.h"

namespace importtest {
namespace {

// Data rows built from a tree text such as "分1(清a,清b),杂": each name is the row's "名称" cell.
// Data(i) is the i-th name of the text.
struct TWalkFixture : TImportFixture {
    // Nothing has been loaded at this point, so FDataRows is empty and the first name becomes
    // Data(0) with RowNo 1.
    explicit TWalkFixture(const QString& tree)
    {
        int pos = 0;
        Build(Rows.FRootRow, tree, pos);
    }
    // Check writes the field directly and skips the rules of SetSelect, so a test can also check a
    // row whose class does not allow it.
    void Classify(int index, const QString& cls, bool checked)
    {
        SetClass(Data(index), cls);
        Check(Data(index), checked);
    }
    // Returns the whole log collected so far, so a test that compares it has to clear the log
    // first.
    QString Walk(int* handled = nullptr, int* imported = nullptr)
    {
        int h = 0;
        int i = 0;
        Rows.ImportData(QStringLiteral("导入"), h, i);
        if (handled)
            *handled = h;
        if (imported)
            *imported = i;
        return Log->join(u'\n');
    }

private:
    // Reads one level of the tree text and calls itself for each bracket. The position is shared
    // by reference, so the outer level goes on right after the closing bracket.
    void Build(TSFRowItem* parent, const QString& text, int& pos)
    {
        TSFRowItem* row = nullptr;
        QString name;
        auto flush = [&] {
            // After a closing bracket the next comma finds no pending name, as in "分1(清a),清b", and
            // must not add an empty row.
            if (name.isEmpty())
                return;
            row = parent->Add(Ed().sdExcel_Data, true);
            // RowNo counts from 1 and the cell's sheet row from 0. Column 1 is the "名称" column.
            const int rowNo = int(Rows.FDataRows.size()) + 1;
            TSFRowItemHelper::SetIntValue(row, Ed().sdExcel_Data_RowNo, rowNo);
            Rows.FillCellValue(row->GetAggObj(Ed().sdExcel_Data_Values), rowNo - 1, 1, name);
            Rows.FDataRows.push_back(row);
            ++Rows.FDataRowCount;
            name.clear();
        };
        while (pos < text.size()) {
            const QChar ch = text[pos++];
            if (ch == u'(') {
                // The parent is stored before its children are read, which keeps FDataRows in the
                // order of the names and gives the recursion its parent row.
                flush();
                Build(row, text, pos);
            } else if (ch == u')') {
                flush();
                return;
            } else if (ch == u',') {
                flush();
            } else {
                name += ch;
            }
        }
        // The last name of the text has no separator after it, so it is still pending here.
        flush();
    }
};

// These must equal the captions of the scripted row classes, since the walk finds the class of a
// row by that name.
const QString kPart = QStringLiteral("分部");
const QString kItem = QStringLiteral("清单");

TEST(ImportWalkTest, CheckedRowsAreImportedInOrderWithChildrenUnderTheirRow)
{
    // 分1(清a, 清b), 分2(清c), 未识别 row, 清d
    TWalkFixture f(QStringLiteral("分1(清b,清a),分2(清c),杂,已有"));
    // The indexes follow the text: 0 分1, 1 清b, 2 清a, 3 分2, 4 清c, 5 杂, 6 已有. Row 5 gets no class
    // and no check.
    for (int i : {0, 3})
        f.Classify(i, kPart, true);
    for (int i : {1, 2, 4, 6})
        f.Classify(i, kItem, true);
    f.Log->clear();
    int handled = 0;
    int imported = 0;
    const QString log = f.Walk(&handled, &imported);
    // The "after" row starts anew under each parent, so 清c follows nothing although 清a came before
    // it. No AfterImported line is expected, because the rows of each level stay under one parent.
    EXPECT_EQ(log,
        QStringList({
                        QStringLiteral("导入:分1 under 目标 after -"),
                        QStringLiteral("导入:清b under 分1 after -"),
                        QStringLiteral("导入:清a under 分1 after 清b"),
                        QStringLiteral("导入:分2 under 目标 after 分1"),
                        QStringLiteral("导入:清c under 分2 after -"),
                        QStringLiteral("导入:已有 under 目标 after 分2"),
                        QStringLiteral("AfterImport"),
                        QStringLiteral("AfterAllImported 分部"),
                        QStringLiteral("AfterAllImported 清单"),
                    })
            .join(u'\n'));
    EXPECT_EQ(f.Dest.Tree(), QStringLiteral("分1(清b,清a),分2(清c),已有"));
    // All seven data rows count as handled, including the unchecked 杂, which never reaches the
    // importer.
    EXPECT_EQ(handled, 7);
    EXPECT_EQ(imported, 5); // "已有" was found, not made
}

TEST(ImportWalkTest, AfterImportedIsCalledWhenTheParentOfALevelChanges)
{
    // A row class that files "清" rows under alternating parents.
    TWalkFixture f(QStringLiteral("清a,清b,清c"));
    TSFRowItem* other = f.Dest.Root->Add(f.Dest.Node, true);
    TSFRowItemHelper::SetStrValue(other, f.Dest.Name, QStringLiteral("另"), false);
    int calls = 0;
    f.Rows.FDestRowLocateFunc = [&] { return f.Dest.Root; };
    struct TAlternating : TExcelRowClass {
        using TExcelRowClass::TExcelRowClass;
        TSFRowItem* Other = nullptr;
        TDestDb* Dest = nullptr;
        QStringList* Log = nullptr;
        int* Calls = nullptr;
        QString GetCaption() override { return kItem; }
        TSFRowItem* ImportRowData(
            const QString&, TSFRowItem*, TSFRowItem* parent, TSFRowItem*, bool&) override
        {
            // The counter is 0, 1, 2 before each call, so r1 goes under the given parent, r2 under
            // the other one and r3 under the given one again.
            TSFRowItem* row = ((*Calls)++ % 2 ? Other : parent)->Add(Dest->Node);
            TSFRowItemHelper::SetStrValue(row, Dest->Name, QStringLiteral("r%1").arg(*Calls), false);
            return row;
        }
        void AfterImported(TSFRowItem* row) override { *Log << row->GetPropAsString(Dest->Name); }
    };
    auto* cls = new TAlternating(&f.Rows, f.Rows.FExcelData.get());
    cls->Other = other;
    cls->Dest = &f.Dest;
    QStringList after;
    cls->Log = &after;
    cls->Calls = &calls;
    // Replaces the scripted class registered under this name, so the walk calls the alternating
    // one.
    f.Rows.FRowClassDict.insert(kItem, TIntf<IExcelRowClass>(cls));
    for (int i = 0; i < 3; ++i)
        f.Classify(i, kItem, true);
    f.Walk();
    // The call gets the last row made under the parent being left: r1 when r2 goes elsewhere, then
    // r2 when r3 goes back. No row follows r3, so it gets no call.
    EXPECT_EQ(after, QStringList({QStringLiteral("r1"), QStringLiteral("r2")}));
}

TEST(ImportWalkTest, UncheckedParentsPassTheirCheckedChildrenOn)
{
    // 分1 unchecked with 清a checked; 跳过 answers null and 清c goes with it; 无名 has a class no
    // importer knows, and 清d goes with it.
    TWalkFixture f(QStringLiteral("分1(清a),清b,跳过(清c),无名(清d)"));
    f.Classify(0, kPart, false);
    f.Classify(1, kItem, true);
    f.Classify(2, kInvalidRowClass, true); // checked but not checkable
    f.Classify(3, kPart, true);
    f.Classify(4, kItem, true);
    // This class may be checked but has no row class behind it, so the row passes the check and
    // still cannot be imported.
    f.Classify(5, kBlankRowClass, true);
    f.Classify(6, kItem, true);
    f.Log->clear();
    int imported = 0;
    f.Walk(nullptr, &imported);
    // 清a lands directly under the root, because its unchecked parent made no destination row to
    // hold it.
    EXPECT_EQ(f.Dest.Tree(), QStringLiteral("清a"));
    EXPECT_EQ(imported, 1);
    EXPECT_FALSE(f.Log->join(u'\n').contains(QStringLiteral("清c")));
}

TEST(ImportWalkTest, CancelStopsTheWalkAndFailuresLeaveTheRowsUsable)
{
    TWalkFixture f(QStringLiteral("清a,清b,抛出,清c"));
    for (int i = 0; i < 4; ++i)
        f.Classify(i, kItem, true);
    // The fixture's ShouldYield answers true, so this runs during the walk and asks for the cancel
    // once the first row has arrived.
    f.Rows.ProcessMessages = [&] {
        if (f.Dest.Root->Count() == 1)
            f.Rows.FNeedCancel = true;
    };
    f.Log->clear();
    const QString log = f.Walk();
    EXPECT_EQ(f.Dest.Tree(), QStringLiteral("清a"));
    // A cancelled walk still makes the closing calls, in the same order as a complete one.
    EXPECT_TRUE(log.endsWith(QStringLiteral("AfterImport\nAfterAllImported 分部\nAfterAllImported 清单")));

    f.Rows.ProcessMessages = [] {};
    int handled = 0;
    int imported = 0;
    // Nothing here resets FNeedCancel, so an earlier cancel must not carry over into this run, or
    // the walk would stop before it reaches 抛出.
    EXPECT_THROW(f.Rows.ImportData(QStringLiteral("导入"), handled, imported), Exception);
    f.Check(f.Data(2), false);
    handled = imported = 0;
    f.Rows.ImportData(QStringLiteral("导入"), handled, imported);
    // With 抛出 unchecked, 清a, 清b and 清c are imported. The count covers this run only, although rows
    // from the earlier runs are still in the destination.
    EXPECT_EQ(imported, 3);
}

} // namespace
} // namespace importtest
