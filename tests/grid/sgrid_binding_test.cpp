// The tree grid's binding to a dataset, its column definitions, row selection, keys and
// layout files.
#include "sgrid_test_helpers.h"

#include "uIniFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace sgridtest;

// Takes the grid through bound, rebound, unbound and bound again. The last step goes through
// SetLevelParent alone, which has to find the dataset from the row it is given.
TEST(SGridBinding, BindingAndUnbindingSetIndexIdAndRows)
{
    TGridFixture f(QStringLiteral("A,B"));
    EXPECT_GE(f.Grid->Index(), 0);
    EXPECT_GT(f.Grid->Id(), 0);
    // Kept so that the second SetDataSet call can be shown to leave the Id as it was rather than
    // hand out a new one.
    const int64_t id = f.Grid->Id();
    f.Grid->SetDataSet(&f.Db.Ds);
    EXPECT_EQ(f.Grid->Id(), id) << "binding the bound dataset changes nothing";
    f.Grid->SetDataSet(nullptr);
    EXPECT_EQ(f.Grid->Index(), -1);
    EXPECT_EQ(f.Grid->Id(), 0);
    // The one row left is the title row, so RowCount is 1 and not 0 on an unbound grid.
    EXPECT_EQ(f.Grid->RowCount(), 1);
    EXPECT_EQ(f.Grid->LevelParent(), nullptr);
    f.Grid->SetLevelParent(f.Db.Root);
    EXPECT_EQ(f.Grid->DataSet(), static_cast<ISDataSet*>(&f.Db.Ds)) << "the level parent brings its dataset";
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B"));
}

// A refused value raises no error; the setter simply leaves the property at its earlier value, so
// the checks compare with the values in force before the call.
TEST(SGridBinding, SettersIgnoreOutOfRangeValues)
{
    TGridFixture f(QStringLiteral("A"));
    // 9 is refused and the indent stays at 14. In the same way a minimum width of 29 below leaves
    // 30 standing, so 29 is already too small.
    f.Grid->SetIndent(9);
    EXPECT_EQ(f.Grid->Indent(), 14);
    f.Grid->SetAutoAdjColMinWidth(29);
    EXPECT_EQ(f.Grid->AutoAdjColMinWidth(), 30);
    f.Grid->SetHaveLevelParent(false);
    EXPECT_TRUE(f.Grid->HaveLevelParent());
    // The read-only flag is changed while the dataset is closed and the grid is unbound, so the
    // grid meets it on binding. The later SetReadOnly(false) then has to lose against the dataset.
    f.Grid->SetDataSet(nullptr);
    f.Db.Ds.Close();
    f.Db.Ds.SetReadOnly(true);
    f.Db.Ds.Open();
    f.Grid->SetDataSet(&f.Db.Ds);
    EXPECT_TRUE(f.Grid->ReadOnly());
    f.Grid->SetReadOnly(false);
    EXPECT_TRUE(f.Grid->ReadOnly()) << "a read-only dataset keeps the grid read-only";
}

// The foreign root belongs to a second, equally valid dataset, so the refusal rests on ownership
// and not on a bad row. The call returns quietly and both the level parent and the rows shown
// stay.
TEST(SGridBinding, LevelParentOfAnotherDatasetIsRefused)
{
    TGridFixture f(QStringLiteral("A,B"));
    TTreeDb other;
    other.Build(other.Root, QStringLiteral("X"));
    f.Grid->SetLevelParent(other.Root);
    EXPECT_EQ(f.Grid->LevelParent(), static_cast<IBasicRow*>(f.Db.Root));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B"));
}

// Closing clears the level parent along with the rows. Reopening the dataset does not bring it
// back, so the view stays empty although the dataset has rows again.
TEST(SGridBinding, ClosingTheDatasetEmptiesTheView)
{
    TGridFixture f(QStringLiteral("A,B"));
    f.Db.Ds.Close();
    EXPECT_EQ(f.Grid->ViewList()->Count(), 0);
    EXPECT_EQ(f.Grid->LevelParent(), nullptr);
    f.Db.Ds.Open();
    EXPECT_EQ(f.Grid->ViewList()->Count(), 0) << "shows nothing until the host sets a level parent";
}

TEST(SGridBinding, LocateExpandsCollapsedAncestors)
{
    // In these tree strings parentheses hold the children and a minus after a code marks the node
    // as collapsed. Here both A and A1 are closed, so A1b is hidden two levels deep.
    TGridFixture f(QStringLiteral("A-(A1-(A1a,A1b)),B"));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B"));
    // Locate has to open A and then A1 to reach the row. Opening A1 also brings its other child
    // A1a into view, which is why five rows are shown afterwards.
    EXPECT_TRUE(f.Grid->Locate(f.Db.Find(QStringLiteral("A1b"))));
    EXPECT_EQ(f.Shown(), QStringLiteral("A,A1,A1a,A1b,B"));
    EXPECT_EQ(f.Current(), QStringLiteral("A1b"));
    EXPECT_FALSE(f.Grid->Locate(f.Db.Root)) << "the level parent itself is not shown";
    f.Grid->SetShowWithoutStruct(true);
    f.Grid->SetLevelParent(nullptr);
    // B exists in the dataset and was visible before, so the failure comes from the missing level
    // parent and not from the row.
    EXPECT_FALSE(f.Grid->Locate(f.Db.Find(QStringLiteral("B")))) << "flat view without a level parent";
}

TEST(SGridBinding, PostedNotificationsRepaintOnALaterTurn)
{
    TGridFixture f(QStringLiteral("A,B,C"));
    f.Show();
    // The posted call runs on the next turn; the repaint it asks for on the one after.
    auto settle = [] {
        QApplication::processEvents();
        QApplication::processEvents();
    };
    // Lets the painting caused by Show finish first; otherwise those cells could land in Painted
    // after it is cleared and pass for the effect of a notification.
    settle();
    // Searches the recorded (column, row) pairs. Painted has to be cleared before each step, or an
    // earlier repaint would satisfy the check.
    auto painted = [&](int col, int row) {
        const auto& cells = f.Grid->Painted;
        return std::find(cells.begin(), cells.end(), std::make_pair(col, row)) != cells.end();
    };
    const int rowB = f.RowOf(QStringLiteral("B"));
    f.Grid->Painted.clear();
    f.Grid->PostColNotify(f.Db.Find(QStringLiteral("B")), 3);
    EXPECT_TRUE(f.Grid->Painted.empty()) << "nothing happens before the event loop turns";
    settle();
    EXPECT_TRUE(painted(3, rowB));
    EXPECT_FALSE(painted(3, f.RowOf(QStringLiteral("C")))) << "only the notified cell";

    f.Grid->Painted.clear();
    f.Grid->PostRowNotify(f.Db.Find(QStringLiteral("C")));
    settle();
    // Columns 1 and 4 are both checked because a row notification covers the row, whereas the
    // column notification above repaints a single cell.
    EXPECT_TRUE(painted(1, f.RowOf(QStringLiteral("C"))));
    EXPECT_TRUE(painted(4, f.RowOf(QStringLiteral("C"))));

    // A row deleted before the notification runs, and a nil row, are ignored without harm.
    f.Grid->PostRowNotify(f.Db.Find(QStringLiteral("A")));
    f.Grid->PostColNotify(nullptr, 1);
    f.Db.Root->DeleteItem(0);
    settle();
    EXPECT_EQ(f.Shown(), QStringLiteral("B,C"));

    // A grid that goes away first drops what was posted to it.
    f.Grid->PostRowNotify(f.Db.Find(QStringLiteral("B")));
    f.Grid->PostColNotify(f.Db.Find(QStringLiteral("C")), 2);
    // The two posted calls are still waiting when the grid is destroyed. Nothing is compared
    // afterwards: the test is that the event loop can turn without a call reaching the dead grid.
    f.Grid.reset();
    settle();
}

// The parent grid merely reports that its current row changed; the child's callback decides what
// to show by setting its own level parent. The test follows that path through two row changes, a
// column change and the release of the child.
TEST(SGridBinding, ChildGridsFollowTheParentsCurrentRow)
{
    TGridFixture parent(QStringLiteral("A(A1,A2),B(B1)"));
    TTestSGrid child;
    child.resize(300, 200);
    for (const char* bind : {"Node.Code", "Node.Name"})
        child.ColDefs().Add()->SetBindFields({QString::fromLatin1(bind)});
    child.SetDataSet(&parent.Db.Ds);
    // Holds one (prior, current) pair for each report, so the number of reports can be checked as
    // well as their rows.
    std::vector<std::pair<IBasicRow*, IBasicRow*>> changes;
    child.OnParentGridChangeRow = [&](TSGrid* from, IBasicRow* prior, IBasicRow* current) {
        EXPECT_EQ(from, parent.Grid.get());
        changes.emplace_back(prior, current);
        child.SetLevelParent(current);
    };
    parent.Grid->RegisterChildGrid(&child);
    // Had the second registration counted, the first row change below would be reported twice and
    // the size would be 2.
    parent.Grid->RegisterChildGrid(&child); // once only
    parent.Grid->GoToCell(2, parent.RowOf(QStringLiteral("B")), true, true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].second, static_cast<IBasicRow*>(parent.Db.Find(QStringLiteral("B"))));
    EXPECT_EQ(child.ViewList()->Count(), 1) << "the child shows B's rows";
    parent.Grid->GoToCell(3, parent.RowOf(QStringLiteral("B")), true, true);
    EXPECT_EQ(changes.size(), 1u) << "another column of the same row is no row change";
    parent.Grid->GoToCell(2, parent.RowOf(QStringLiteral("A")), true, true);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].first, static_cast<IBasicRow*>(parent.Db.Find(QStringLiteral("B"))));
    // A has the children A1 and A2, so the child grid goes from one row to two.
    EXPECT_EQ(child.ViewList()->Count(), 2);

    parent.Grid->UnRegisterChildGrid(&child);
    EXPECT_EQ(child.LevelParent(), nullptr) << "a child let go shows nothing";
    EXPECT_EQ(child.ViewList()->Count(), 0);
    parent.Grid->GoToCell(2, parent.RowOf(QStringLiteral("B")), true, true);
    // The count still stands at 2, so neither the release itself nor this later row change reached
    // the callback.
    EXPECT_EQ(changes.size(), 2u);
}

// The message gives the class and field as they were parsed. A binding without a dot has no class
// part, hence ".Name". The last case has a field name of 24 characters, which is cut to 20 before
// the lookup, so "Code" plus 16 digits is what appears.
TEST(SGridColumns, BindingErrorsNameTheClassOrField)
{
    struct TCase {
        QString Bind;
        QString Message;
    };
    const TCase cases[] = {
        {QStringLiteral("Nope.Code"), QStringLiteral("UnKnown ClassName: Nope")},
        {QStringLiteral("Node.Missing"), QStringLiteral("UnKnown FieldName: Node.Missing")},
        {QStringLiteral("Name"), QStringLiteral("UnKnown FieldName: .Name")}, // Project has no Name
        {QStringLiteral("Node.Code12345678901234567890"),
            QStringLiteral("UnKnown FieldName: Node.Code1234567890123456")},
    };
    for (const TCase& c : cases) {
        // A new fixture for each case keeps a definition that failed to bind from affecting the
        // next one.
        TGridFixture f;
        try {
            f.AddColDef(c.Bind, QStringLiteral("x"), 50);
            ADD_FAILURE() << c.Bind.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// The dataset's field has a name of exactly 20 characters and the binding adds "XYZ" to it.
// Binding finds the field just the same, because the three extra characters are dropped before the
// lookup.
TEST(SGridColumns, FieldNamesAreCutToTwentyCharacters)
{
    TTreeDb db;
    // The field is added while the dataset is closed, and the dataset is open again before the
    // grid binds to it.
    db.Ds.Close();
    TSFRowField* longField
        = TSFRowField::CreateNew(db.Node, sftInteger, rfoData, QStringLiteral("AbcdefghijAbcdefghij"));
    db.Ds.Open();
    TSGrid grid;
    TSColDef* def = grid.ColDefs().Add();
    def->SetBindFields({QStringLiteral("Node.AbcdefghijAbcdefghijXYZ")});
    grid.SetDataSet(&db.Ds);
    ASSERT_EQ(def->FieldsInfo().size(), 1u);
    EXPECT_EQ(def->FieldsInfo()[0][0].Get(), static_cast<ISRowField*>(longField));
}

// A semicolon separates the lines of the layout and commas the cells of a line. A cell of 0 takes
// a share of the width that the fixed cells leave, and the last such cell also takes the
// remainder.
TEST(SGridColumns, LayoutSharesTheRestAmongZeroCells)
{
    TSGrid grid;
    TSColDef* def = grid.ColDefs().Add();
    def->SetWidth(101);
    def->SetLayout(QStringLiteral("0,30,0;20,0"));
    ASSERT_EQ(def->LayoutData().size(), 2u);
    // 101 - 30 leaves 71 for two zero cells: 71 / 2 is 35, and the last one gets 35 + 1 = 36. In
    // the second line the single zero cell takes 101 - 20 = 81. Both lines add up to the full 101.
    EXPECT_EQ(def->LayoutData()[0], (std::vector<uint16_t> {35, 30, 36}));
    EXPECT_EQ(def->LayoutData()[1], (std::vector<uint16_t> {20, 81}));
    EXPECT_THROW(def->SetLayout(QStringLiteral("10,x")), Exception);
}

// The groups are read after EndUpdate, when the whole set of changes is in place. A group is known
// by the index of its first definition: definitions 2 and 4 both carry 2 as GroupColumnNo, and -1
// means outside any group.
TEST(SGridColumns, GroupsFormAcrossEmptyCaptionsAndInvisibleColumns)
{
    TGridFixture f(QStringLiteral("A"));
    auto group = [&](int def, bool grouped, const QString& caption) {
        f.Grid->ColDefs().Items(def)->SetGrouped(grouped);
        f.Grid->ColDefs().Items(def)->SetGroupCaption(caption);
    };
    f.Grid->ColDefs().BeginUpdate();
    group(2, true, QStringLiteral("A"));
    group(3, true, QString());
    f.Grid->ColDefs().Items(3)->SetVisible(false);
    group(4, true, QStringLiteral("A"));
    group(5, false, QString());
    f.Grid->ColDefs().EndUpdate();
    TSColDefs& defs = f.Grid->ColDefs();
    // Three grouped definitions stand side by side, but the count covers the visible ones: 2 and
    // 4.
    EXPECT_EQ(defs.Items(2)->ColCountInGroup, 2) << "the invisible one is skipped, the group goes on";
    EXPECT_EQ(defs.Items(2)->GroupColumnNo, 2);
    EXPECT_EQ(defs.Items(4)->GroupColumnNo, 2);
    EXPECT_EQ(defs.Items(3)->GroupColumnNo, -1);
    EXPECT_EQ(defs.Items(5)->GroupColumnNo, -1) << "a non-grouped definition ends the group";
    try {
        // Definition 0 lies in the fixed columns. The exception comes out of the setter, so
        // ADD_FAILURE runs only if grouping was wrongly accepted.
        group(0, true, QStringLiteral("B"));
        ADD_FAILURE() << "grouped a fixed column";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not Group in FixedCols!"));
    }
}

// The same column is measured in a narrow and then in a wide window. The events are processed
// after each resize so that the grid has its new width before the column is read.
TEST(SGridColumns, FittingKeepsTheMinimumWidth)
{
    TGridFixture f(QStringLiteral("A"));
    f.Show();
    f.Grid->resize(200, 200);
    QApplication::processEvents();
    f.Grid->SetAutoAdjColFields(QStringLiteral("Node.Name"));
    // Switched on after the field to fit has been named, so the first fit already knows which
    // column to change.
    f.Grid->SetAutoAdjColWidth(true);
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->Width(), 30) << "a narrow window keeps the minimum";
    f.Grid->resize(900, 200);
    QApplication::processEvents();
    EXPECT_GT(f.Grid->ColDefs().Items(2)->Width(), 120) << "a wide one gives the fitted column the room";
}

// Definitions 3 and 4 form one group. A foreign column must not land between them, and moving the
// head has to take the other member along.
TEST(SGridColumns, DragNeverSplitsAGroup)
{
    TGridFixture f(QStringLiteral("A"));
    f.Grid->ColDefs().BeginUpdate();
    f.Grid->ColDefs().Items(3)->SetGrouped(true);
    f.Grid->ColDefs().Items(3)->SetGroupCaption(QStringLiteral("G"));
    f.Grid->ColDefs().Items(4)->SetGrouped(true);
    f.Grid->ColDefs().EndUpdate();
    auto order = [&] {
        QStringList captions;
        for (int i = 0; i < f.Grid->ColDefs().Count(); ++i)
            captions << f.Grid->ColDefs().Items(i)->Caption();
        return captions.join(u',');
    };
    int from = 5, to = 4; // into the group from the right
    EXPECT_FALSE(f.Grid->CanDropColumnForTest(from, to));
    from = 3;
    to = 2; // the group's head moves left: the whole group goes
    f.Grid->ColumnMovedForTest(3, 2);
    // The captions began as 序,编码,名称,数量,完成,标记. Moving definition 3 to place 2 carries 数量 and 完成
    // together in front of 名称, with their own order kept.
    EXPECT_EQ(order(), QStringLiteral("序,编码,数量,完成,名称,标记"));
}

// ClickSelect takes indexes into the view list, counted from 0, so index 4 is R5. That first plain
// click sets the anchor, and a later shift-click replaces the range between the anchor and its
// predecessor instead of adding to it.
TEST(SGridSelection, ShiftClickGrowsAndShrinksTheRange)
{
    TGridFixture f(QStringLiteral("R1,R2,R3,R4,R5,R6,R7,R8,R9,R10"));
    auto selected = [&] {
        QStringList rows;
        for (int i = 0; i < f.Grid->ViewList()->Count(); ++i)
            if (f.Grid->SelectList()->GetSelected(f.Grid->ViewList()->Items(i)))
                rows << f.RowCode(f.Grid->ViewList()->Items(i));
        return rows.join(u',');
    };
    f.Grid->ClickSelect(4, false);
    f.Grid->ClickSelect(8, true);
    EXPECT_EQ(selected(), QStringLiteral("R5,R6,R7,R8,R9"));
    // The range now ends at index 6, so R8 and R9 drop out.
    f.Grid->ClickSelect(6, true);
    EXPECT_EQ(selected(), QStringLiteral("R5,R6,R7"));
    // A click above the anchor turns the range round: it runs from index 2 to the anchor at 4, and
    // R6 and R7 are no longer in it.
    f.Grid->ClickSelect(2, true);
    EXPECT_EQ(selected(), QStringLiteral("R3,R4,R5"));
    f.Grid->ClickSelect(4, false);
    // R5 was selected as the end of the range, so the plain click on index 4 switches it off and
    // leaves the others alone.
    EXPECT_EQ(selected(), QStringLiteral("R3,R4")) << "a plain click toggles one row";
}

TEST(SGridKeys, SpaceTogglesOnlyASingleEnabledCheckBox)
{
    TGridFixture f(QStringLiteral("A,B"));
    f.Show();
    // Check-box cells toggle by key only where no editor opens.
    f.Grid->OnFieldCanEdit = [](ISRowField* field, IBasicRow*, bool& allow) {
        // Refuses editing for fields that have check boxes, so the space key reaches the toggle
        // and not an editor. Other fields stay editable.
        allow = field->GetCheckBoxItems()->GetCount() == 0;
    };
    TSFRowItem* a = f.Db.Find(QStringLiteral("A"));
    // Row 1 is the first data row, A, below the title row. The cell has to be current before the
    // key is sent, since the key acts on the current cell.
    auto space = [&](int col) {
        f.Grid->GoToCell(col, 1, true, true);
        QTest::keyClick(f.Grid.get(), Qt::Key_Space);
    };
    space(4);
    EXPECT_TRUE((f.Db.Checks[{a, 0}])) << "one box: flipped";
    space(5);
    EXPECT_FALSE((f.Db.Checks[{a, 1}])) << "two boxes: nothing";
    // The box is still checked from the first step. A flip in spite of the disabled state would
    // therefore show up as false.
    f.Db.Disabled[{a, 0}] = true;
    space(4);
    EXPECT_TRUE((f.Db.Checks[{a, 0}])) << "a disabled box stays";
}

TEST(SGridKeys, ClicksOnDataCellsNameFieldAndRow)
{
    TGridFixture f(QStringLiteral("A,B"));
    f.Show();
    QStringList calls;
    // Builds a handler that notes "kind:field:row", so one list keeps the order of both events and
    // the arguments they came with.
    auto record = [&](const QString& kind) {
        return [&calls, &f, kind](ISRowField* field, IBasicRow* row) {
            calls << kind + u':' + field->GetFieldName() + u':' + f.RowCode(row);
        };
    };
    f.Grid->OnFieldClick = record(QStringLiteral("click"));
    f.Grid->OnFieldDblClick = record(QStringLiteral("double"));
    const QRect cell = f.Grid->CellRect(2, 2);
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(f.Grid->viewport(), Qt::LeftButton, {}, f.Grid->CellRect(3, 1).center());
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, {}, f.Grid->CellRect(2, 0).center());
    ASSERT_FALSE(calls.isEmpty());
    // Grid row 2 under the title row is B, and column 2 shows the field Name. Only the first entry
    // is compared by position, so further click entries around the double click do no harm.
    EXPECT_EQ(calls.first(), QStringLiteral("click:Name:B"));
    EXPECT_TRUE(calls.contains(QStringLiteral("double:Qty:A")));
    EXPECT_FALSE(calls.join(u' ').contains(QStringLiteral(":root"))) << "the title row raises nothing";
}

// First the saved width and visibility are changed and must come back from the file. Then the file
// itself is edited so that one entry matches no definition, and the load must pass over it without
// failing.
TEST(SGridLayout, SaveAndLoadRoundTripAndSkipUnknownIds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("layout.ini"));
    TGridFixture f(QStringLiteral("A"));
    f.Grid->setObjectName(QStringLiteral("Items"));
    f.Grid->ColDefs().Items(2)->SetWidth(77);
    f.Grid->ColDefs().Items(3)->SetVisible(false);
    f.Grid->SaveLayout(file);
    f.Grid->ColDefs().Items(2)->SetWidth(50);
    f.Grid->ColDefs().Items(3)->SetVisible(true);
    f.Grid->LoadLayout(file);
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->Width(), 77);
    EXPECT_FALSE(f.Grid->ColDefs().Items(3)->Visible());
    EXPECT_EQ(f.Grid->LayoutSection(), QStringLiteral(".Items"));

    // Id 3 becomes an Id no definition has, in the same place of the section.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray text = raw.readAll();
    raw.close();
    // The leading newline ties the match to a key at the start of a line, so "3=" at the end of a
    // longer key is not touched.
    text.replace("\n3=", "\n99=");
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(text);
    raw.close();
    // 60 differs from the 77 in the file, so the check below would notice if the renamed entry
    // were still applied to this definition.
    f.Grid->ColDefs().Items(2)->SetWidth(60);
    f.Grid->LoadLayout(file);
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->Width(), 60)
        << "Id 3 is gone from the file: its definition keeps its place";
}

// Loading has to be all or nothing: whichever way the section is spoilt, LoadLayout throws and the
// widths, the visibility and the number of columns stay as they were.
TEST(SGridLayout, BadFilesLeaveTheColumnsAsBefore)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("layout.ini"));
    TGridFixture f(QStringLiteral("A"));
    f.Grid->setObjectName(QStringLiteral("Items"));
    f.Grid->SaveLayout(file);
    const QString section = f.Grid->LayoutSection();
    struct TCase {
        const char* Name;
        std::function<void(TIniFile&)> Spoil;
    };
    const TCase cases[] = {
        {"bad number",
            [&](TIniFile& ini) {
                // Entry 1 has a width that is no number, while entry 2 is well formed with width
                // 999 and hidden. Definition 1, which has Id 2, is the one checked, so a loader
                // that applied good entries before giving up would be noticed.
                ini.SetValue(section, QStringLiteral("1"), QStringLiteral("Node.Code|序|wide|1"));
                ini.SetValue(section, QStringLiteral("2"), QStringLiteral("Node.Code|编码|999|0"));
            }},
        {"short section", [&](TIniFile& ini) { ini.RemoveKey(section, QStringLiteral("6")); }},
        {"missing section", [&](TIniFile& ini) { ini.RemoveSection(section); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a freshly written file, since the one before has spoilt it.
        f.Grid->SaveLayout(file);
        TIniFile ini = TIniFile::Load(file);
        c.Spoil(ini);
        ini.Save(file);
        EXPECT_THROW(f.Grid->LoadLayout(file), Exception);
        EXPECT_EQ(f.Grid->ColDefs().Items(1)->Width(), 110);
        EXPECT_TRUE(f.Grid->ColDefs().Items(1)->Visible());
        EXPECT_EQ(f.Grid->Columns().Count(), 6);
    }
}

} // namespace
