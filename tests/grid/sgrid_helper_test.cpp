// The grid operations from outside the grid: collection and iteration, selection, searching
// with a row test or a cell matcher, column lookups, progressive selection, expand helpers,
// multi-level numbers, binding columns from a table, and the check-box hooker.
#include "sgrid_test_helpers.h"
#include "uCellTextFinder.h"
#include "uCheckBoxSetValueHooker.h"
#include "uSGridHelper.h"

#include <random>
#include <stdexcept>

namespace {

using namespace sgridtest;

// Matches cells whose text contains the needle; counts the texts it saw.
class TContainsMatcher : public ICellMatcher {
public:
    explicit TContainsMatcher(QString needle)
        : Needle(std::move(needle))
    {
    }
    // Each text is recorded before it is tested, so Seen also shows how many cells a search looked
    // at and in what order. An empty needle never matches, although QString::contains would accept
    // it.
    bool IsMatched(const QString& text) override
    {
        Seen << text;
        return !Needle.isEmpty() && text.contains(Needle);
    }
    QString Needle;
    QStringList Seen;
};

// Keeps the order of the given rows, so a comparison with its result checks the order as well as
// the members. A row without a code leaves an empty entry between the commas, which would show up
// as a stray comma.
QString Codes(TGridFixture& f, const TSFRowItemArray& rows)
{
    QStringList codes;
    for (TSBaseRowItem* row : rows)
        codes << f.RowCode(row);
    return codes.join(u',');
}

TGridColDef ColDef(const QString& caption, const QString& fields, int width)
{
    TGridColDef def;
    def.Caption = caption;
    def.Fields = fields;
    def.Width = width;
    return def;
}

// The view is A, A1, A2, B, C, so B has the zero-based index 3. RowOf answers the grid's row
// number, which is one higher because row 0 is the heading.
TEST(SGridHelper, SelectedRowsFallBackToTheCurrentRow)
{
    TGridFixture f(QStringLiteral("A(A1,A2),B,C"));
    TSGridHelper h(f.Grid.get());
    f.Grid->SetRow(f.RowOf(QStringLiteral("B")));
    ASSERT_EQ(f.Current(), QStringLiteral("B"));

    // Nothing is in the selection list yet. The helper then treats the current row as the selected
    // one, and IsSelectedRow follows the same rule, while IsInSelectedList looks at the list alone
    // and answers false for the same row.
    EXPECT_EQ(Codes(f, h.GetSelectedRows()), QStringLiteral("B"));
    EXPECT_EQ(h.GetSelectedRowIndexes(), std::vector<int> {3});
    EXPECT_TRUE(h.IsSelectedRow(f.Db.Find(QStringLiteral("B"))));
    EXPECT_FALSE(h.IsSelectedRow(f.Db.Find(QStringLiteral("C"))));
    EXPECT_FALSE(h.IsInSelectedList(f.Db.Find(QStringLiteral("B"))));
    // The filter also applies to the fallback row. When it rejects the current row the answer is
    // empty or null, and no other row is taken instead.
    const TRowMatchEvent notB = [&](TSBaseRowItem* r) { return f.RowCode(r) != QStringLiteral("B"); };
    EXPECT_TRUE(h.GetSelectedRows(notB).empty());
    EXPECT_EQ(h.FindFirstSelectedRow(notB), nullptr);

    // A selection in click order comes back in tree order; the indexes in view order.
    h.SelectRow(f.Db.Find(QStringLiteral("B")));
    h.SelectRow(f.Db.Find(QStringLiteral("A1")));
    h.SelectRow(f.Db.Find(QStringLiteral("A1"))); // already there
    EXPECT_EQ(f.Grid->SelectList()->Count(), 2);
    EXPECT_EQ(Codes(f, h.GetSelectedRows()), QStringLiteral("A1,B"));
    EXPECT_EQ(h.GetSelectedRowIndexes(), (std::vector<int> {1, 3}));
    EXPECT_FALSE(h.IsSelectedRow(f.Db.Find(QStringLiteral("C"))));
    EXPECT_EQ(f.RowCode(h.FindFirstSelectedRow(notB)), QStringLiteral("A1"));

    // GetRows filters all rows of the view and takes no notice of the selection, which holds only
    // A1 and B here.
    EXPECT_EQ(Codes(f, h.GetRows(notB)), QStringLiteral("A,A1,A2,C"));
    EXPECT_EQ(h.IndexOfRow(f.Db.Find(QStringLiteral("A2"))), 2);
    EXPECT_EQ(f.RowCode(h.FindFirstRow()), QStringLiteral("A"));
}

TEST(SGridHelper, SelectRowWithEmptySelectionMakesTheRowCurrentFirst)
{
    TGridFixture f(QStringLiteral("A(A1-(A1a)),B"));
    TSGridHelper h(f.Grid.get());
    // The selection list is empty at this point, so the row has to become current as well as
    // selected. The list must then hold A1a alone, with no entry for the row that was current
    // before.
    h.SelectRow(f.Db.Find(QStringLiteral("A1a"))); // hidden in a collapsed branch
    EXPECT_EQ(f.Current(), QStringLiteral("A1a"));
    ASSERT_EQ(f.Grid->SelectList()->Count(), 1);
    EXPECT_EQ(f.RowCode(f.Grid->SelectList()->Items(0)), QStringLiteral("A1a"));
}

// The callback's answer is counted but does not end the loop: C answers false, yet D is still
// visited. The count is therefore 2, for A and D, although three rows were seen.
TEST(SGridHelper, ForEachSkipsRowsACallbackRemovedAndUnlocksOnThrow)
{
    TGridFixture f(QStringLiteral("A,B,C,D"));
    TSGridHelper h(f.Grid.get());
    QStringList seen;
    const int count = h.ForEachInAllRows([&](TSBaseRowItem* row) {
        seen << f.RowCode(row);
        // The grid's updates are locked while the callback runs and must be unlocked again
        // afterwards, both on a normal return and when the callback throws.
        EXPECT_TRUE(f.Grid->LockUpdate());
        // B is deleted while the loop stands on A, before its own turn comes. A loop that kept B's
        // pointer and used it without a check would touch a deleted row here.
        if (f.RowCode(row) == QStringLiteral("A"))
            f.Db.Root->DeleteItem(1); // B, the next sibling
        return f.RowCode(row) != QStringLiteral("C");
    });
    EXPECT_EQ(seen.join(u','), QStringLiteral("A,C,D"));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(f.Grid->LockUpdate());

    // Nothing was put into the selection, so the callback can only run, and throw, through the
    // fallback to the current row. The exception must reach the caller and the lock must still be
    // released.
    EXPECT_THROW(h.ForEachInSelectedRows([](TSBaseRowItem*) -> bool { throw std::runtime_error("boom"); }),
        std::runtime_error);
    EXPECT_FALSE(f.Grid->LockUpdate());
}

// The search starts at the row after the current one (before it when going up), wraps round the
// end and tests the current row last. From B, index 1 of four rows, downward gives 2, 3, 0, 1 and
// upward gives 0, 3, 2, 1.
TEST(SGridHelper, LocateByOrderWrapsAndCancels)
{
    TGridFixture f(QStringLiteral("A,B,C,D"));
    TSGridHelper h(f.Grid.get());
    struct TCase {
        QString Current; // "" for none
        bool Up;
        QString Order;
    };
    const TCase cases[] = {
        {QStringLiteral("D"), false, QStringLiteral("0,1,2,3")},
        {QStringLiteral("B"), false, QStringLiteral("2,3,0,1")},
        {QStringLiteral("B"), true, QStringLiteral("0,3,2,1")},
        {QStringLiteral("A"), true, QStringLiteral("3,2,1,0")},
    };
    for (const TCase& c : cases) {
        // A search without a match leaves the current row alone, so each case can set its own
        // start and check afterwards that it is unchanged.
        f.Grid->SetRow(f.RowOf(c.Current));
        ASSERT_EQ(f.Current(), c.Current);
        QStringList order;
        QList<int> percents;
        EXPECT_FALSE(h.LocateBy(
            [&](int i) {
                order << QString::number(i);
                return false;
            },
            [&](int percent, bool&) { percents << percent; }, c.Up));
        EXPECT_EQ(order.join(u','), c.Order) << c.Current.toStdString() << c.Up;
        // Progress is reported before each test as the share of rows already tested: 0, 1, 2 and 3
        // out of 4 give 0, 25, 50 and 75. It does not reach 100 here.
        EXPECT_EQ(percents, (QList<int> {0, 25, 50, 75}));
        EXPECT_EQ(f.Current(), c.Current);
    }

    // A match moves the current row; a selection that does not hold it is dropped.
    f.Grid->SetRow(f.RowOf(QStringLiteral("A")));
    h.SelectRow(f.Db.Find(QStringLiteral("A")));
    // Index 2 is C. The selection holds only A, so it would no longer include the current row and
    // is emptied by the move.
    EXPECT_TRUE(h.LocateBy([](int i) { return i == 2; }));
    EXPECT_EQ(f.Current(), QStringLiteral("C"));
    EXPECT_EQ(f.Grid->SelectList()->Count(), 0);

    // A cancel at the second test answers false and leaves the current row.
    int tests = 0;
    EXPECT_FALSE(h.LocateBy(
        [&](int) { return ++tests == 2; }, [&](int percent, bool& cancel) { cancel = percent > 0; }));
    // The progress call comes before the test. At 0 percent it lets the first test run, which
    // answers false; at 25 percent it cancels, so the second test, which would have matched, is
    // not reached.
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(f.Current(), QStringLiteral("C"));
    // An empty test function is accepted and simply finds nothing.
    EXPECT_FALSE(h.LocateBy({}));

    EXPECT_TRUE(h.LocateByID(f.Db.Find(QStringLiteral("B"))->Id()));
    EXPECT_EQ(f.Current(), QStringLiteral("B"));
}

TEST(SGridHelper, LocateByWithoutCurrentRowCoversEveryRow)
{
    TGridFixture f(QStringLiteral("A,B,C"));
    TSGridHelper h(f.Grid.get());
    f.Grid->SetRow(0); // the heading row: no current row
    ASSERT_EQ(f.Grid->SelectedIntf(), nullptr);
    // With no current row there is no row to keep for last, so the search runs from one end of the
    // view to the other. No row may be left out or tested twice. The progress callback is left
    // empty here, which is allowed.
    for (const bool up : {false, true}) {
        QStringList order;
        h.LocateBy(
            [&](int i) {
                order << QString::number(i);
                return false;
            },
            {}, up);
        EXPECT_EQ(order.join(u','), up ? QStringLiteral("2,1,0") : QStringLiteral("0,1,2"));
    }
}

// The last two arguments of these calls are the zero-based view index and the grid column. Columns
// 0 and 1 are both bound to the code, so A0 matches in both, and the results tell which of them
// each direction may report.
TEST(SGridHelper, ColumnSearchBoundsAndCellMatching)
{
    TGridFixture f(QStringLiteral("A01,B02"));
    TSGridHelper h(f.Grid.get());
    TSBaseRowItem* a = f.Db.Find(QStringLiteral("A01"));
    TContainsMatcher code(QStringLiteral("A0"));
    const int defs = f.Grid->ColDefs().Count();

    // Column 0 shows the code too, but the backward search never reports it.
    EXPECT_EQ(h.FindPrevMatchedColIndex(a, &code, 0, -1), 1);
    // Searching backward, -1 and a column past the end such as 99 both mean starting from the last
    // column. Starting from 0 leaves nothing to report, since column 0 is excluded.
    EXPECT_EQ(h.FindPrevMatchedColIndex(a, &code, 0, 0), -1);
    EXPECT_EQ(h.FindPrevMatchedColIndex(a, &code, 0, 99), 1);
    // The forward search includes its start column, so from 0 it finds column 0 itself. A start
    // equal to the number of columns is past the end and answers -1 without an error.
    EXPECT_EQ(h.FindNextMatchedColIndex(a, &code, 0, 0), 0);
    EXPECT_EQ(h.FindNextMatchedColIndex(a, &code, 0, 2), -1);
    EXPECT_EQ(h.FindNextMatchedColIndex(a, &code, 0, defs), -1);
    EXPECT_FALSE(h.RowColMatched(a, &code, 0, defs));

    // A hidden definition is passed over: grid column 2 is the next visible one.
    f.Grid->ColDefs().Items(2)->SetVisible(false); // 名称
    // The searches above have already filled Seen. It is emptied so that the single text found
    // below can only come from the next call.
    code.Seen.clear();
    h.RowColMatched(a, &code, 0, 2);
    ASSERT_EQ(code.Seen.size(), 1);
    // With definition 2 hidden, grid column 2 belongs to definition 3, the quantity. Comparing the
    // text and not the match result proves which field was read.
    EXPECT_EQ(code.Seen[0], f.Db.Find(QStringLiteral("A01"))->GetDrawText(f.Db.Qty));
}

// The view is A1, B, A2, C. All codes but those of B and C contain an A, and B gets the name xA,
// so B matches through its name only. That separates a search over all columns from one in a
// single column.
TEST(SGridHelper, LocateNextMatchedRowAndSelectAllMatched)
{
    TGridFixture f(QStringLiteral("A1,B,A2,C"));
    TSGridHelper h(f.Grid.get());
    ASSERT_TRUE(TSFRowItemHelper::SetStrValue(
        f.Db.Find(QStringLiteral("B")), f.Db.Name, QStringLiteral("xA"), false));
    // The search goes on from the current cell, so the start column matters as well as the row.
    // From the code cell of A1, the rest of that row is tested before B is reached.
    f.Grid->GoToCell(1, f.RowOf(QStringLiteral("A1")), true, true);
    TContainsMatcher m(QStringLiteral("A"));

    EXPECT_TRUE(h.LocateNextMatchedRow(&m, false, false));
    EXPECT_EQ(f.Current(), QStringLiteral("B"));
    EXPECT_EQ(f.Grid->Col(), 2); // the name column
    EXPECT_TRUE(h.LocateNextMatchedRow(&m, false, false));
    EXPECT_EQ(f.Current(), QStringLiteral("A2"));
    EXPECT_EQ(f.Grid->Col(), 1);
    // Only the current column (the code): B's name does not count.
    EXPECT_TRUE(h.LocateNextMatchedRow(&m, true, false));
    EXPECT_EQ(f.Current(), QStringLiteral("A1"));
    // Upward from A1 the search wraps to the last row. C and A2 follow in that order, and C does
    // not match, so A2 is the answer.
    EXPECT_TRUE(h.LocateNextMatchedRow(&m, true, true));
    EXPECT_EQ(f.Current(), QStringLiteral("A2"));

    // The current row is put on C, which does not match, so the later check on A1 proves that
    // selecting moves the current row to the first match.
    f.Grid->SetRow(f.RowOf(QStringLiteral("C")));
    EXPECT_EQ(h.SelectAllMatchedRows(&m, false), 3);
    EXPECT_EQ(Codes(f, h.GetSelectedRows()), QStringLiteral("A1,B,A2"));
    EXPECT_EQ(f.Current(), QStringLiteral("A1"));
    TContainsMatcher none(QStringLiteral("zz"));
    // A search that matches nothing still clears the earlier selection of three rows.
    EXPECT_EQ(h.SelectAllMatchedRows(&none, false), 0);
    EXPECT_EQ(f.Grid->SelectList()->Count(), 0);
}

// The searches read each column's definition and field once per search: over random tables and
// grid settings they find exactly the cells the one-cell test (RowColMatched) finds, in reading
// order from the current cell (upward: the reverse), the current row last.
TEST(SGridHelper, SearchesFindWhatTheOneCellTestFinds)
{
    // Each setting changes how cell texts are made or which columns exist. A search that reads a
    // column's definition once must still respect all of this for every cell.
    struct TSetting {
        const char* Name;
        std::function<void(TGridFixture&)> Apply;
    };
    const TSetting settings[] = {
        {"plain", [](TGridFixture&) {}},
        {"a hidden definition", [](TGridFixture& f) { f.Grid->ColDefs().Items(2)->SetVisible(false); }},
        {"fields by position", [](TGridFixture& f) { f.Grid->SetSimpleFieldShow(true); }},
        {"number format, zeros and a field event",
            [](TGridFixture& f) {
                f.Db.Qty->SetDisplayFormat(QStringLiteral("0.00"));
                f.Db.Qty->SetNotDrawZeroValue(true);
                f.Db.Name->OnGetDrawText
                    = [](TSRowField*, TSBaseRowItem*, const QString& text) { return text + text; };
            }},
        {"draw text event",
            [](TGridFixture& f) {
                // The text now depends on the cell's position, so a search that passed the wrong
                // column or row to the event would find different cells. The needle #2.1 can match
                // only in column 2, and only where the row leaves 1 when divided by 3.
                f.Grid->OnGetFieldDrawText
                    = [](ISRowField*, IBasicRow*, int col, int row, const QString& text) {
                          return text + QStringLiteral("#%1.%2").arg(col).arg(row % 3);
                      };
            }},
    };
    // The seed is fixed and the generator is shared by all settings, so each table gets different
    // data while a failing run can be repeated exactly.
    std::mt19937 random(4321);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (const TSetting& setting : settings) {
        SCOPED_TRACE(setting.Name);
        // A new fixture for each setting keeps their changes from adding up. R7 is collapsed, so
        // R8 gets values like the others but is not in the view, which holds 15 of the 16 rows.
        TGridFixture f(QStringLiteral("R0(R1,R2(R3,R4)),R5,R6(R7-(R8)),R9,R10,R11,R12(R13,R14),R15"));
        for (int i = 0; i <= 15; ++i) {
            TSFRowItem* row = f.Db.Find(QStringLiteral("R%1").arg(i));
            ASSERT_TRUE(f.Db.Ds.Edit(row));
            static const char* const names[] = {"", "ab", "ba", "a1", "xyz"};
            row->SetPropAsString(f.Db.Name, QString::fromLatin1(names[pick(5)]));
            static const double quantities[] = {0, 1.5, 12, 2.25, 1e20, -2.25, 123456.5};
            row->SetPropAsFloat(f.Db.Qty, quantities[pick(7)]);
            ASSERT_EQ(f.Db.Ds.Post(), 0);
        }
        setting.Apply(f);
        const int rows = f.Grid->ViewList()->Count();
        const int cols = f.Grid->Columns().Count();
        for (const char* needle : {"1", "a", "b", "2", "0", "25", "225", "00", "1E20", "#2.1", "zz"}) {
            SCOPED_TRACE(needle);
            TContainsMatcher m(QString::fromLatin1(needle));
            // The grid's own matcher, which tells the search which numbers need no text.
            TContainsCellMatcher prepared(QString::fromLatin1(needle), Qt::CaseSensitive);
            ICellMatcher* const matchers[] = {&m, &prepared};
            // This is the yardstick: the one-cell test with the plain matcher. The results of the
            // prepared matcher are compared with it too, so any shortcut it allows must not change
            // which cells are found.
            const auto cellMatched = [&](int index, int col) {
                auto* row = dynamic_cast<TSBaseRowItem*>(f.Grid->ViewList()->Items(index)->GetObject());
                return TSGridUtils::RowColMatched(f.Grid.get(), row, &m, index, col);
            };
            for (int trial = 0; trial < 12; ++trial) {
                // The row is a grid row from 1 to rows, and the column leaves out column 0. Odd
                // trials search upward and every third one stays in its column, so the twelve
                // trials cover all four combinations.
                const int row = 1 + pick(rows), col = 1 + pick(cols - 1);
                const bool up = trial % 2 == 1, onlyCol = trial % 3 == 2;
                // The expected cell: reading order from the one after the current cell (the
                // reverse upward), round the table back to the current row.
                std::vector<std::pair<int, int>> order;
                // The current row is visited twice. Step 0 takes only the cells beyond the current
                // one, and the last step takes the whole row, so a match in the current cell
                // itself is still found, but last.
                for (int step = 0; step <= rows; ++step) {
                    // Adding 2 * rows keeps the value positive before the remainder is taken,
                    // since step can be as large as rows. With 15 rows, from row 1 one step
                    // upward: (0 - 1 + 30) % 15 = 14, the last row.
                    const int index = ((row - 1) + (up ? -step : step) + 2 * rows) % rows;
                    std::vector<int> cells;
                    for (int c = 1; c < cols; ++c)
                        if (!onlyCol || c == col)
                            cells.push_back(c);
                    if (up)
                        std::reverse(cells.begin(), cells.end());
                    for (int c : cells)
                        if (step > 0 || (!onlyCol && (up ? c < col : c > col)))
                            order.emplace_back(index, c);
                }
                std::pair<int, int> expected {-1, -1};
                for (const auto& [index, c] : order)
                    if (cellMatched(index, c)) {
                        expected = {index, c};
                        break;
                    }
                SCOPED_TRACE(testing::Message()
                    << "from row " << row << " col " << col << (up ? " up" : " down")
                    << (onlyCol ? " in its column" : ""));
                for (ICellMatcher* matcher : matchers) {
                    // Both matchers must start from the same cell, and the search before may have
                    // moved it.
                    f.Grid->GoToCell(col, row, true, true);
                    const bool found = TSGridUtils::LocateNextMatchedRow(f.Grid.get(), matcher, onlyCol, up);
                    EXPECT_EQ(found, expected.first >= 0);
                    if (found) {
                        EXPECT_EQ(std::pair(f.Grid->RowIndex(), f.Grid->Col()), expected);
                    }
                }
            }

            // Every row with a matching cell is selected, and the column is the last one's first.
            std::vector<int> expectedRows;
            // Column 1 is also where the grid is placed before selecting, so it stays the expected
            // column when nothing matches. Otherwise the inner loop stops at a row's first
            // matching cell, and the last matching row decides.
            int lastCol = 1;
            for (int index = 0; index < rows; ++index)
                for (int c = 1; c < cols; ++c)
                    if (cellMatched(index, c)) {
                        expectedRows.push_back(index);
                        lastCol = c;
                        break;
                    }
            for (ICellMatcher* matcher : matchers) {
                f.Grid->GoToCell(1, 1, true, true);
                EXPECT_EQ(TSGridUtils::SelectAllMatchedRows(f.Grid.get(), matcher, false),
                    int(expectedRows.size()));
                // The selection is read back by walking the view, so this checks which rows are
                // selected but not their order in the list.
                std::vector<int> selected;
                for (int index = 0; index < rows; ++index)
                    if (f.Grid->SelectList()->Exist(f.Grid->ViewList()->Items(index)))
                        selected.push_back(index);
                EXPECT_EQ(selected, expectedRows);
                EXPECT_EQ(f.Grid->Col(), lastCol);
            }
        }
    }
}

TEST(SGridHelper, ColumnLookupsByCaptionAndField)
{
    TGridFixture f;
    TSColDef* grouped = f.Grid->ColDefs().Items(2);
    grouped->SetGroupCaption(QStringLiteral("A"));
    grouped->SetCaption(QStringLiteral("B"));
    grouped->SetGrouped(true);
    // Captions are compared without regard to case. Both the full caption and the column's own
    // part match, but the group caption alone and an empty text do not.
    const std::pair<QString, bool> cases[]
        = {{QStringLiteral("A-B"), true}, {QStringLiteral("a-b"), true}, {QStringLiteral("B"), true},
            {QStringLiteral("b"), true}, {QStringLiteral("A"), false}, {QString(), false}};
    for (const auto& [text, matched] : cases)
        EXPECT_EQ(TSColDefUtils::IsMatchedByCaption(grouped, text), matched) << text.toStdString();
    EXPECT_EQ(TSColDefUtils::GetFullCaption(grouped), QStringLiteral("A-B"));
    EXPECT_EQ(TSColDefUtils::GetFullCaption(f.Grid->ColDefs().Items(1)), QStringLiteral("编码"));

    TSGridHelper h(f.Grid.get());
    EXPECT_EQ(h.FindColByCaption(QStringLiteral("a-b")), grouped);
    EXPECT_EQ(h.FindColByField(QStringLiteral("node.qty")), f.Grid->ColDefs().Items(3));
    EXPECT_EQ(h.FindColByCaption(QStringLiteral("无")), nullptr);
    f.Grid->ColDefs().Items(3)->SetVisible(false);
    EXPECT_FALSE(h.IsColVisible(QStringLiteral("数量")));
    EXPECT_TRUE(h.IsColVisible(QStringLiteral("完成")));
    EXPECT_FALSE(h.IsColVisible(QStringLiteral("无")));
    const TSColDefsHelper defs(f.Grid->ColDefs());
    // The index counts visible definitions from zero. With definition 3 hidden the visible ones
    // are 0, 1, 2, 4 and 5, so number 3 is definition 4, and 9 lies beyond them.
    EXPECT_EQ(defs.IndexOfVisible(3), 4);
    EXPECT_EQ(defs.IndexOfVisible(9), -1);
}

TEST(SGridHelper, SelectPlusRowsWidensStepByStepThenStartsOver)
{
    TGridFixture f(QStringLiteral("P,Q"));
    TSFRowItem* p = f.Db.Find(QStringLiteral("P"));
    TSFRowItem* q = f.Db.Find(QStringLiteral("Q"));
    // The row is inserted without being given any value, which is what makes it count as blank.
    // Rows made with Db.Add carry a code and do not.
    const auto blank = [&](TSFRowItem* parent) { return parent->Insert(parent->Count(), f.Db.Node, true); };
    TSFRowItem* b1 = blank(p);
    f.Db.Add(p, QStringLiteral("x1"));
    blank(p);
    f.Db.Add(p, QStringLiteral("x2"));
    blank(q);
    f.Db.Add(q, QStringLiteral("x3"));
    f.Db.Add(f.Db.Find(QStringLiteral("x1")), QStringLiteral("g"));
    ASSERT_TRUE(TSFRowItemHelper::IsBlank(b1));
    ASSERT_EQ(f.Grid->ViewList()->Count(), 9);
    TSGridHelper h(f.Grid.get());
    ASSERT_TRUE(f.Grid->Locate(b1));

    const auto selected = [&] {
        QStringList codes;
        for (TSBaseRowItem* row : h.GetSelectedRows())
            codes << (TSFRowItemHelper::IsBlank(row) ? QStringLiteral("_") : f.RowCode(row));
        return codes.join(u',');
    };
    const std::pair<int, QString> steps[] = {
        {2, QStringLiteral("_,_")}, // the current blank row and its blank sibling
        {3, QStringLiteral("_,_,_")}, // blank rows of the level everywhere
        {6, QStringLiteral("_,x1,_,x2,_,x3")}, // every row of the level
        {8, QStringLiteral("P,_,x1,_,x2,Q,_,x3")}, // one level up
        {9, QStringLiteral("P,_,x1,g,_,x2,Q,_,x3")}, // every row
        {2, QStringLiteral("_,_")}, // over again from the current row
    };
    // The calls depend on each other: each one widens the selection left by the one before, so the
    // steps must run in this order and with nothing in between that changes the selection.
    for (const auto& [count, rows] : steps) {
        EXPECT_EQ(h.SelectPlusRows(), count);
        EXPECT_EQ(selected(), rows);
    }
    EXPECT_EQ(f.Grid->SelectList()->Items(0), static_cast<IBasicRow*>(b1)); // the current row first
}

TEST(SGridHelper, MultiLevelNumbersAndExpandHelpers)
{
    TGridFixture f(QStringLiteral("A,B,C(X,Y(Y1)),D(Z)"));
    TSGridHelper h(f.Grid.get());
    // Each part is a grid row number in the view, not a position among siblings. C stands in row
    // 3, Y in row 5 and Y1 in row 6, so Y1 gets 3.5.6.
    EXPECT_EQ(h.CalcRowMutiNo(f.Db.Find(QStringLiteral("Y"))), QStringLiteral("3.5"));
    EXPECT_EQ(h.CalcRowMutiNo(f.Db.Find(QStringLiteral("Y1"))), QStringLiteral("3.5.6"));
    EXPECT_EQ(h.CalcRowMutiNo(f.Db.Find(QStringLiteral("B"))), QStringLiteral("2"));
    EXPECT_EQ(h.FindMaxLenMutiNo(), QStringLiteral("3.5.6"));

    h.ExpandToLevel(0);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C,D"));
    h.ExpandToLevel(1);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C,X,Y,D,Z"));
    EXPECT_EQ(h.CalcRowMutiNo(f.Db.Find(QStringLiteral("Y1"))), QString()); // not shown
    h.ExpandAll();
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C,X,Y,Y1,D,Z"));

    h.CollapseAll();
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C,D"));
    f.Grid->ViewList()->Expand(2, false); // C
    // The state of the row at this view index is passed on to its siblings. C was just expanded,
    // so D opens too, while Y, one level deeper, stays closed.
    h.ExpandBrothers(2);
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C,X,Y,D,Z"));
    EXPECT_EQ(f.Current(), QStringLiteral("C"));
    h.ExpandBrothers(99); // outside: nothing

    // The total includes the heading, which is row 0, so the loop over the view's rows starts at
    // 1.
    int expected = f.Grid->GetRowHeights(0, false);
    for (int r = 1; r <= f.Grid->ViewList()->Count(); ++r)
        expected += f.Grid->GetRowHeights(r, false);
    EXPECT_EQ(h.CalcRowHeight(), expected);
}

TEST(SGridHelper, ExpandAndCollapseAllSurviveAnEventThatChangesTheOtherRows)
{
    // As the data pane does with Ctrl held: a row's expand or collapse applies to its level.
    TGridFixture f(QStringLiteral("A(A1(A1a)),B(B1),C(C1(C1a),C2)"));
    // ExpandBrothers changes other rows and may raise the same event again. The flag stops the
    // handler from calling itself for those rows.
    bool inEvent = false;
    f.Grid->OnNodeExpandChanged = [&](TSGrid* grid, IBasicRow*, int index, bool) {
        if (inEvent)
            return;
        inEvent = true;
        // Changing the siblings here adds or removes view rows while ExpandAll or CollapseAll is
        // still working through them, so neither can rely on a row count or index taken
        // beforehand.
        TSGridUtils::ExpandBrothers(grid, index);
        inEvent = false;
    };
    TSGridHelper h(f.Grid.get());
    h.CollapseAll();
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C"));
    h.ExpandAll();
    EXPECT_EQ(f.Shown(), QStringLiteral("A,A1,A1a,B,B1,C,C1,C1a,C2"));
    h.CollapseAll();
    EXPECT_EQ(f.Shown(), QStringLiteral("A,B,C"));
}

TEST(SGridHelper, BindColDefsRebuildsTheColumnsAndRebinds)
{
    TGridFixture f(QStringLiteral("A,B"));
    TSGridHelper h(f.Grid.get());
    const std::vector<TGridColDef> table = {
        ColDef(QStringLiteral("名称"), QStringLiteral("Node.Name"), 80),
        ColDef(QStringLiteral("编码"), QStringLiteral("Node.Code"), 70),
    };
    // The second argument is the width of a leading column placed before those of the table. Two
    // entries therefore give three definitions, and the six from the fixture are gone.
    EXPECT_TRUE(h.BindColDefs(table, 16));
    ASSERT_EQ(f.Grid->ColDefs().Count(), 3);
    EXPECT_EQ(f.Grid->ColDefs().Items(0)->Width(), 16);
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->Caption(), QStringLiteral("编码"));
    EXPECT_EQ(f.Grid->ColDefs().Items(2)->BindFields(), QStringList {QStringLiteral("Node.Code")});
    EXPECT_EQ(f.Grid->DataSet(), &f.Db.Ds);
    f.Grid->SetLevelParent(f.Db.Root); // unbinding dropped the view
    EXPECT_EQ(f.Grid->GetCellDrawText(2, 2), QStringLiteral("B"));

    // A field the dataset lacks raises, and the dataset is bound again all the same.
    EXPECT_ANY_THROW(h.BindColDefs({ColDef(QStringLiteral("坏"), QStringLiteral("Node.Nope"), 10)}, 0));
    EXPECT_EQ(f.Grid->DataSet(), &f.Db.Ds);
}

} // namespace

namespace {

using namespace sgridtest;

TEST(CheckBoxSetValueHooker, AClickAppliesToTheSelectionOrTheClickedRowAlone)
{
    TGridFixture f(QStringLiteral("A,B,C,D"));
    TSFRowItem* blank = f.Db.Root->Insert(f.Db.Root->Count(), f.Db.Node, true);
    TSGridHelper h(f.Grid.get());
    const auto done = [&](const QString& code) { return f.Db.Find(code)->GetPropAsBoolean(f.Db.Done); };
    QStringList before, after;
    // The four callbacks are, in order: visible, enabled, after a change and before a change. The
    // test deletes the hooker itself while the grid and the field still exist, because its
    // destructor puts the field's events back.
    auto* hooker = new TCheckBoxSetValueHooker(
        f.Grid.get(), f.Grid.get(), f.Db.Done, [](TSBaseRowItem*) { return true; },
        [](TSBaseRowItem*) { return false; }, [&](TSBaseRowItem* r) { after << f.RowCode(r); },
        [&](TSBaseRowItem* r) { before << f.RowCode(r); });
    ASSERT_TRUE(f.Grid->Locate(f.Db.Find(QStringLiteral("A"))));
    h.SelectRow(f.Db.Find(QStringLiteral("A")));
    h.SelectRow(f.Db.Find(QStringLiteral("C")));
    // The blank row is selected on purpose: applying a click to the selection must pass over it,
    // without giving it a value or calling the procedures for it.
    h.SelectRow(blank);
    TCheckBoxItems& boxes = f.Db.Done->CheckBoxItems();

    boxes.SetValues(f.Db.Find(QStringLiteral("D")), 0, true); // not selected: alone
    EXPECT_TRUE(done(QStringLiteral("D")));
    // The values are read from the Done field itself, so the hooker writes to the field. They are
    // set although its enabled callback answers false, so SetValues does not ask whether the box
    // is enabled.
    EXPECT_FALSE(done(QStringLiteral("A")) || done(QStringLiteral("C")));
    EXPECT_EQ(after.join(u','), QStringLiteral("D"));

    after.clear();
    boxes.SetValues(f.Db.Find(QStringLiteral("C")), 0, true); // selected: every selected row
    EXPECT_TRUE(done(QStringLiteral("A")) && done(QStringLiteral("C")));
    EXPECT_FALSE(done(QStringLiteral("B")));
    EXPECT_TRUE(TSFRowItemHelper::IsBlank(blank));
    EXPECT_EQ(after.join(u','), QStringLiteral("A,C"));
    // Unlike after, this list was not cleared between the clicks, so it still begins with D from
    // the first one.
    EXPECT_EQ(before.join(u','), QStringLiteral("D,A,C"));
    after.clear();
    boxes.SetValues(f.Db.Find(QStringLiteral("A")), 0, true); // unchanged: no after-procedure
    EXPECT_TRUE(after.isEmpty());

    // The hooker answers visibility and enabling while it lives.
    ISRowField* field = f.Db.Done;
    TIntf<ICheckBoxItems> items = field->GetCheckBoxItems();
    EXPECT_TRUE(items->GetVisible(blank));
    EXPECT_FALSE(items->GetEnabled(f.Db.Find(QStringLiteral("B")), 0));

    delete hooker; // the former events are back
    EXPECT_TRUE(items->GetEnabled(f.Db.Find(QStringLiteral("B")), 0));
    boxes.SetValues(f.Db.Find(QStringLiteral("B")), 0, true);
    // With the hooker gone a click goes to the fixture's own event again, which stores the value
    // in Checks and leaves the Done field as it was.
    EXPECT_TRUE((f.Db.Checks[{f.Db.Find(QStringLiteral("B")), 0}]));
    EXPECT_FALSE(done(QStringLiteral("B")));
}

} // namespace
