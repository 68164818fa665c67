// The grid operations of uSGridHelper.h: collection, iteration, selection, searching, column
// lookup, expand and collapse, row numbers and column binding over a tree grid.
#include "uSGridHelper.h"

#include "uCellTextFinder.h"
#include "uSSDataSet_CellText.h"

#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace grid {

namespace {

// Null both for a null row and for a row whose object is of another type, so callers need one null
// test for the two cases.
TSBaseRowItem* RowObjOf(IBasicRow* row)
{
    return row ? dynamic_cast<TSBaseRowItem*>(row->GetObject()) : nullptr;
}

// An empty event lets every row object through; a null row fails before the event is asked, so
// callbacks get a real row.
bool Passes(const TRowMatchEvent& match, TSBaseRowItem* row)
{
    return row && (!match || match(row));
}

// The current row's object, null when there is none.
TSBaseRowItem* CurrentRowObj(TSGrid* grid)
{
    return RowObjOf(grid->SelectedIntf());
}

// The definitions a search looks at for grid column `col` and row `row`: the definition and
// the field shown there (see TSGrid::GetBindField).
TIntf<ISRowField> SearchField(TSGrid* grid, TSBaseRowItem* row, int defIndex, TSColDef* def)
{
    // With simple field show the binding lines play no part: definition i shows field i - 1 of the
    // row's class. Definition 1 shows field 0, definition 0 shows nothing, and a definition past
    // the class's last field gives null.
    if (grid->SimpleFieldShow()) {
        TIntf<ISClass> cls = row->GetSClass();
        if (!cls || defIndex - 1 < 0 || defIndex - 1 >= cls->GetFieldCount())
            return nullptr;
        return cls->GetFields(defIndex - 1);
    }
    TIntf<ISClass> cls = row->GetSClass();
    return cls ? def->GetFieldDefByClass(cls.Get()) : nullptr;
}

// The text the grid draws for the row in grid column `col` at view index `rowIndex`.
QString SearchCellText(TSGrid* grid, TSBaseRowItem* row, int rowIndex, int col, int defIndex, TSColDef* def)
{
    TIntf<ISRowField> field = SearchField(grid, row, defIndex, def);
    QString text = field ? row->GetDrawText(field.Get()) : QString();
    // The event is asked even when the cell has no field, so it may supply text for an otherwise
    // empty cell. It gets the row counted from 1: view index 0 is passed as 1.
    if (grid->OnGetFieldDrawText)
        text = grid->OnGetFieldDrawText(field.Get(), row, col, rowIndex + 1, text);
    return text;
}

// Folds case only for code units below 128; all others must be identical. "Name" equals "NAME",
// but a caption with "é" does not equal one with "É".
bool EqualIgnoringAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = x.toLower();
        if (y.unicode() < 128)
            y = y.toLower();
        if (x != y)
            return false;
    }
    return true;
}

// The cells a search reads, worked out once per search: the definition behind each grid column
// and, per row class, the field each column shows. A search changes neither the definitions nor
// the classes, so every cell reads as SearchCellText reads it, without looking its column up.
class TCellSearch {
public:
    // Keeps the visible definitions in order, so a position in FDefs is the grid column, just as
    // IndexOfVisible counts it. With definitions 0, 1 and 2 and the second hidden, FDefs holds 0
    // and 2, and grid column 1 reads definition 2. The list is taken once, so an instance must not
    // outlive a change of the definitions.
    TCellSearch(TSGrid* grid, ICellMatcher* matcher)
        : FGrid(grid)
        , FMatcher(matcher)
        , FSimple(grid->SimpleFieldShow())
    {
        const TSColDefs& defs = grid->ColDefs();
        for (int i = 0; i < defs.Count(); ++i)
            if (defs.Items(i)->Visible())
                FDefs.push_back({i, defs.Items(i)});
        // A contains-search tells which numbers' texts cannot hold its text: those are not
        // written at all, unless the grid's event may change every text.
        if (const auto* contains = dynamic_cast<const TContainsCellMatcher*>(matcher);
            contains && !grid->OnGetFieldDrawText) {
            // A negative need becomes the largest int, a digit count no number's text reaches, so
            // numbers are passed over altogether. When the matcher is of another type or the draw
            // text event is set, the field stays 0 and each number's text is read.
            const int need = contains->Finder().NumberTextNeed();
            FNumberDigits = need < 0 ? std::numeric_limits<int>::max() : need;
        }
    }

    // TSGridUtils::RowColMatched.
    bool Matched(TSBaseRowItem* row, int rowIndex, int col)
    {
        if (!row)
            return false;
        TCellTextReader reader(row);
        return CellMatched(row, reader, FieldsOf(row), rowIndex, col);
    }
    // TSGridUtils::FindNextMatchedColIndex.
    int NextMatched(TSBaseRowItem* row, int rowIndex, int fromCol)
    {
        if (!row)
            return -1;
        // One reader serves all cells of the row; a new one is made for the next row.
        TCellTextReader reader(row);
        const TFields& fields = FieldsOf(row);
        // The bound of FindNextMatchedColIndex, cut to the visible definitions. Columns past those
        // have no definition and cannot match, so the result stays the same.
        const int end = std::min(FGrid->ColDefs().Count(), int(FDefs.size()));
        for (int c = std::max(fromCol, 0); c < end; ++c)
            if (CellMatched(row, reader, fields, rowIndex, c))
                return c;
        return -1;
    }
    // TSGridUtils::FindPrevMatchedColIndex.
    int PrevMatched(TSBaseRowItem* row, int rowIndex, int fromCol)
    {
        if (!row)
            return -1;
        TCellTextReader reader(row);
        const TFields& fields = FieldsOf(row);
        const int shown = FGrid->Columns().Count();
        // -1 stands for the last shown column, and a start past the end is pulled back to it. With
        // 5 shown columns both begin at column 4.
        if (fromCol == -1 || fromCol >= shown)
            fromCol = shown - 1;
        // Stops at 1, so an upward search does not report column 0. A shown column without an
        // entry in the fields is turned down by the range test in CellMatched.
        for (int c = fromCol; c >= 1; --c)
            if (CellMatched(row, reader, fields, rowIndex, c))
                return c;
        return -1;
    }

private:
    struct TDef {
        // The position among all definitions, hidden ones included. It can differ from the grid
        // column and is the number that simple field show counts from.
        int Index;
        TSColDef* Def;
    };
    // What one column shows for one row class. Both members stay null when the class has no field
    // there; the cell's text is then empty before the event sees it.
    struct TField {
        TIntf<ISRowField> Intf;
        TSRowField* Own = nullptr; // the dataset's field behind it
    };
    using TFields = std::vector<TField>;

    // The test of one cell, its text read into one buffer kept for the whole search.
    bool CellMatched(
        TSBaseRowItem* row, TCellTextReader& reader, const TFields& fields, int rowIndex, int col)
    {
        // Columns can come from the grid's shown columns or its current column, neither of which
        // is bound to the number of visible definitions, so the index is checked here for all
        // callers.
        if (col < 0 || col >= int(fields.size()))
            return false;
        const TField& cell = fields[size_t(col)];
        ISRowField* field = cell.Intf.Get();
        // The row's own text of the field, as its interface answers it (errors included): an
        // error is rethrown through IntfSafeCall, which turns it as for any interface call.
        if (cell.Own) {
            // The bare throw in the handler's lambda rethrows the exception being handled, so that
            // call has to stay inside the catch block.
            try {
                if (!reader.Read(cell.Own, FText, FNumberDigits))
                    return false; // a number too short to hold the search text
            } catch (...) {
                IntfSafeCall(IBasicRow::IID, [] { throw; });
            }
        } else if (field)
            FText = row->GetDrawText(field);
        else
            FText.clear();
        // Runs after each of the three ways of getting the text, also for a cell without a field.
        // A number skipped above does not get here, which is allowed because the digit limit is
        // set only when no event is assigned.
        if (FGrid->OnGetFieldDrawText)
            FText = FGrid->OnGetFieldDrawText(field, row, col, rowIndex + 1, FText);
        return FMatcher->IsMatched(FText);
    }

    // The field of every grid column for the row's class (SearchField), looked up once a class.
    const TFields& FieldsOf(TSBaseRowItem* row)
    {
        // Looks in three steps: the class of the previous call, then the classes met so far, then
        // a new entry. Neighbouring rows of one class thus cost a single pointer comparison.
        TIntf<ISClass> cls = row->GetSClass();
        // FLastFields is tested too because FLastClass starts as null: a first row without a class
        // would otherwise seem already looked up, and a null pointer would be dereferenced.
        if (FLastFields && cls.Get() == FLastClass)
            return *FLastFields;
        auto found = std::find_if(FClasses.begin(), FClasses.end(),
            [&](const TClassFields& c) { return c.Class.Get() == cls.Get(); });
        if (found == FClasses.end()) {
            // One empty entry per grid column. A row without a class keeps them all empty and gets
            // its own entry under the null class, so it is not worked out again either.
            TFields fields(FDefs.size());
            if (cls)
                for (size_t c = 0; c < FDefs.size(); ++c) {
                    // The same rule as in SearchField: definition 3 shows field 2, and definition
                    // 0 gives -1 and so no field.
                    const int simple = FDefs[c].Index - 1;
                    if (!FSimple)
                        fields[c].Intf = FDefs[c].Def->GetFieldDefByClass(cls.Get());
                    else if (simple >= 0 && simple < cls->GetFieldCount())
                        fields[c].Intf = cls->GetFields(simple);
                    fields[c].Own = FieldOfIntf(fields[c].Intf.Get());
                }
            // The vector sits on the heap, so its address holds when FClasses grows and moves its
            // entries. FLastFields and the references handed to callers rely on that.
            FClasses.push_back({cls, std::make_unique<TFields>(std::move(fields))});
            found = std::prev(FClasses.end());
        }
        FLastClass = cls.Get();
        FLastFields = found->Fields.get();
        return *FLastFields;
    }

    struct TClassFields {
        TIntf<ISClass> Class; // held, so its address names it for the whole search
        std::unique_ptr<TFields> Fields;
    };

    TSGrid* FGrid;
    ICellMatcher* FMatcher;
    bool FSimple;
    std::vector<TDef> FDefs; // by grid column
    std::vector<TClassFields> FClasses;
    // A plain pointer used for comparison; the entry in FClasses holds the class itself.
    ISClass* FLastClass = nullptr;
    const TFields* FLastFields = nullptr;
    QString FText; // the current cell's text
    int FNumberDigits = 0; // the digits in a row a number's text needs to match (0: any text)
};

// The row test of the cell searches for view index `index`; may move the current column.
bool MatchRowCells(TSGrid* grid, TCellSearch& search, bool onlyCurCol, bool up, int index)
{
    TSBaseRowItem* row = RowObjOf(grid->ViewList()->Items(index));
    if (!row)
        return false;
    // Only the current column is tested and the column stays as it is. When the grid stands on
    // column 0 this branch is skipped and the whole row is searched, even if only the current
    // column was asked for.
    if (grid->Col() > 0 && onlyCurCol)
        return search.Matched(row, index, grid->Col());
    // Downward takes the leftmost match from column 1 on, upward the rightmost one, so repeated
    // searches go through the cells in reading order or its reverse. Column 0 is left out both
    // ways.
    const int col = up ? search.PrevMatched(row, index, -1) : search.NextMatched(row, index, 1);
    if (col < 0)
        return false;
    grid->SetCol(col);
    return true;
}

// Calls the event once per row and counts the calls that answered true. The rows are collected
// before the first call, so a callback may change the tree without disturbing the loop.
int RunForEach(TSGrid* grid, const TSFRowItemArray& rows, const TRowMatchEvent& event)
{
    const TBasicRowArray refs = ToBasicRowArray(rows); // keeps each row alive meanwhile
    if (refs.empty())
        return 0;
    // The lock is taken only when there are rows to visit. The guard releases it on every way out,
    // also when a callback throws; without it the grid would stay locked.
    grid->SetLockUpdate(true);
    const auto unlock = qScopeGuard([grid] { grid->SetLockUpdate(false); });
    int count = 0;
    for (const TIntf<IBasicRow>& ref : refs) {
        TSBaseRowItem* row = RowObjOf(ref.Get());
        if (!row || !row->ParentObj())
            continue; // an earlier callback took it out of the tree
        if (event && event(row))
            ++count;
    }
    return count;
}

// Hands the grid its own current column and row once more, after the expand and collapse loops
// have changed the view under them.
void GoToCurrentCellAgain(TSGrid* grid)
{
    grid->GoToCell(grid->Col(), grid->Row(), true, true);
}

} // namespace

// ---- column definitions

QString TSColDefUtils::GetFullCaption(const QString& AGroupCaption, const QString& AColCaption)
{
    // The two-argument form of arg fills both places in one pass, so a "%1" or "%2" inside a
    // caption is kept as text. "Cost" and "Net" give "Cost-Net".
    return QStringLiteral("%1-%2").arg(AGroupCaption, AColCaption);
}

QString TSColDefUtils::GetFullCaption(const TSColDef* ACol)
{
    return ACol->Grouped() ? GetFullCaption(ACol->GroupCaption(), ACol->Caption()) : ACol->Caption();
}

// A grouped column answers to its full caption and to its own one: "Cost-Net" and "Net" both find
// it. Columns of different groups may share the short caption, so the full one is the way to tell
// them apart.
bool TSColDefUtils::IsMatchedByCaption(const TSColDef* ACol, const QString& ACaption)
{
    if (ACol->Grouped() && EqualIgnoringAsciiCase(GetFullCaption(ACol), ACaption))
        return true;
    return EqualIgnoringAsciiCase(ACol->Caption(), ACaption);
}

// Turns a grid column into a definition index by counting visible definitions from 0. If the
// second of four definitions is hidden, n = 1 gives index 2, and n = 3 gives -1 because only three
// are visible.
int TSColDefsHelper::IndexOfVisible(int n) const
{
    if (n < 0)
        return -1;
    for (int i = 0, seen = 0; i < FDefs.Count(); ++i) {
        if (!FDefs.Items(i)->Visible())
            continue;
        if (seen++ == n)
            return i;
    }
    return -1;
}

// The first match wins and hidden definitions count as well, so the result is a definition index
// and not a grid column.
int TSColDefsHelper::IndexOfCaption(const QString& ACaption) const
{
    for (int i = 0; i < FDefs.Count(); ++i)
        if (TSColDefUtils::IsMatchedByCaption(FDefs.Items(i), ACaption))
            return i;
    return -1;
}

// The collection owns the returned definition, so the pointer must not be kept beyond its removal.
// Null when no definition binds the field.
TSColDef* TSColDefsHelper::FindByBindField(const QString& AFieldName) const
{
    const int i = FDefs.IndexOfBindFields(AFieldName);
    return i >= 0 ? FDefs.Items(i) : nullptr;
}

TSColDef* TSColDefsHelper::FindByCaption(const QString& ACaption) const
{
    const int i = IndexOfCaption(ACaption);
    return i >= 0 ? FDefs.Items(i) : nullptr;
}

// An unknown caption answers false, the same as a hidden column.
bool TSColDefsHelper::IsColVisible(const QString& ACaption) const
{
    const TSColDef* def = FindByCaption(ACaption);
    return def && def->Visible();
}

// ---- row collection

void TSGridUtils::FillAllRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent)
{
    const TViewList* view = AGrid->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        TSBaseRowItem* row = RowObjOf(view->Items(i));
        if (Passes(AMatchEvent, row))
            ARows.Add(row);
    }
}

void TSGridUtils::FillRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent)
{
    FillAllRows(AGrid, ARows, AMatchEvent);
}

TSFRowItemArray TSGridUtils::GetAllRows(
    TSGrid* AGrid, const TRowMatchEvent& AMatchEvent, const TRowComparer& ASortComparer)
{
    TSFRowItems rows;
    FillAllRows(AGrid, rows, AMatchEvent);
    // Without a comparer the rows keep the order of the view.
    if (ASortComparer)
        rows.Sort(ASortComparer);
    return rows.ToArray();
}

TSFRowItemArray TSGridUtils::GetRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    return GetAllRows(AGrid, AMatchEvent, {});
}

void TSGridUtils::FillSelectedRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent)
{
    const TSelectList* sel = AGrid->SelectList();
    // An empty selection list means that the current row is the selection. The other methods on
    // selected rows follow the same rule, so a command works on the current row without an
    // explicit selection.
    if (sel->Count() == 0) {
        TSBaseRowItem* current = CurrentRowObj(AGrid);
        if (Passes(AMatchEvent, current))
            ARows.Add(current);
        return;
    }
    // The rows come in the order of the selection list, which need not be the order of the view.
    // GetSelectedRows sorts for that reason.
    for (int i = 0; i < sel->Count(); ++i) {
        TSBaseRowItem* row = RowObjOf(sel->Items(i));
        if (Passes(AMatchEvent, row))
            ARows.Add(row);
    }
}

TSFRowItemArray TSGridUtils::GetSelectedRows(
    TSGrid* AGrid, const TRowMatchEvent& AMatchEvent, const TRowComparer& ASortComparer)
{
    TSFRowItems rows;
    FillSelectedRows(AGrid, rows, AMatchEvent);
    // Always sorts, unlike GetAllRows: without the caller's comparer a TSFRowItemIndexComparer
    // sets the order.
    rows.Sort(ASortComparer ? ASortComparer : TSFRowItemIndexComparer::Create());
    return rows.ToArray();
}

std::vector<int> TSGridUtils::GetSelectedRowIndexes(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    std::vector<int> result;
    const TSelectList* sel = AGrid->SelectList();
    if (sel->Count() == 0) {
        if (Passes(AMatchEvent, CurrentRowObj(AGrid)))
            result.push_back(AGrid->RowIndex());
        return result;
    }
    // Walks the view and not the selection list, so the indexes come out ascending and start from
    // 0. A selected row that is not in the view has no index and is left out.
    const TViewList* view = AGrid->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        IBasicRow* row = view->Items(i);
        if (sel->Exist(row) && Passes(AMatchEvent, RowObjOf(row)))
            result.push_back(i);
    }
    return result;
}

TSBaseRowItem* TSGridUtils::FindFirstRow(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    const TViewList* view = AGrid->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        TSBaseRowItem* row = RowObjOf(view->Items(i));
        if (Passes(AMatchEvent, row))
            return row;
    }
    return nullptr;
}

// "First" goes by the selection list; with several matches it need not be the topmost row in the
// view.
TSBaseRowItem* TSGridUtils::FindFirstSelectedRow(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    const TSelectList* sel = AGrid->SelectList();
    if (sel->Count() == 0) {
        TSBaseRowItem* current = CurrentRowObj(AGrid);
        return Passes(AMatchEvent, current) ? current : nullptr;
    }
    for (int i = 0; i < sel->Count(); ++i) {
        TSBaseRowItem* row = RowObjOf(sel->Items(i));
        if (Passes(AMatchEvent, row))
            return row;
    }
    return nullptr;
}

// ---- iteration

int TSGridUtils::ForEachInAllRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    // The event is the action here and not a filter: the rows are collected without it, then
    // RunForEach calls it once for each.
    return RunForEach(AGrid, GetAllRows(AGrid), AMatchEvent);
}

int TSGridUtils::ForEachInSelectedRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent)
{
    // The rows are visited in the sorted order of GetSelectedRows. With nothing selected the event
    // runs for the current row alone.
    return RunForEach(AGrid, GetSelectedRows(AGrid), AMatchEvent);
}

// ---- selection

bool TSGridUtils::IsInSelectedList(TSGrid* AGrid, TSBaseRowItem* ARow)
{
    // Looks at the list alone, so the current row is not reported while the list is empty;
    // IsSelectedRow covers that case.
    return ARow && AGrid->SelectList()->Exist(ARow);
}

bool TSGridUtils::IsSelectedRow(TSGrid* AGrid, TSBaseRowItem* ARow)
{
    if (!ARow)
        return false;
    if (AGrid->SelectList()->Count() == 0)
        return ARow == CurrentRowObj(AGrid);
    return IsInSelectedList(AGrid, ARow);
}

// Compares row objects and searches from the top, so the cost grows with the view. A null object
// ends the loop at once and gives -1.
int TSGridUtils::IndexOfRow(TSGrid* AGrid, TSBaseRowItem* AObj)
{
    const TViewList* view = AGrid->ViewList();
    for (int i = 0; AObj && i < view->Count(); ++i)
        if (RowObjOf(view->Items(i)) == AObj)
            return i;
    return -1;
}

void TSGridUtils::SelectRow(TSGrid* AGrid, TSBaseRowItem* ARow)
{
    if (!ARow)
        return;
    TSelectList* sel = AGrid->SelectList();
    // Once something is selected, the row is added without moving the current row, and a row
    // already in the list is not added twice. With an empty list the row must first become the
    // current one; if Locate fails, nothing is selected.
    if (sel->Count() > 0) {
        if (!sel->Exist(ARow))
            sel->AddItem(ARow);
        return;
    }
    // The first selected row is always the current row.
    if (ARow == CurrentRowObj(AGrid) || AGrid->Locate(ARow))
        sel->AddItem(ARow);
}

// Widens the selection by one step per call: like rows under the same parent, then the same level
// everywhere, then blank and filled rows alike, then one level up, then the whole view, then back
// to the start. Take rows A, B, C, D, E at levels 0, 1, 1, 0, 1, none blank, with B current and
// selected. The calls give B C, then E as well, then A and D too; the next finds all five selected
// and returns to B C. Returns the number of selected rows.
int TSGridUtils::SelectPlusRows(TSGrid* AGrid)
{
    const TViewList* view = AGrid->ViewList();
    const int n = view->Count();
    if (n == 0)
        return 0;
    TSelectList* sel = AGrid->SelectList();
    enum class TKind { Blank, NonBlank, Any };
    // A row without a TSBaseRowItem counts as not blank.
    const auto isBlank = [](IBasicRow* r) {
        TSBaseRowItem* obj = RowObjOf(r);
        return obj && TSFRowItemHelper::IsBlank(obj);
    };
    const auto fits = [&](IBasicRow* r, TKind kind) {
        return kind == TKind::Any || (kind == TKind::Blank) == isBlank(r);
    };
    // The list keeps the order in which rows are added to the selection, the set keeps duplicates
    // out. The two must be changed together.
    std::vector<IBasicRow*> list;
    std::unordered_set<IBasicRow*> present;
    int added = 0;
    // Rows taken over from the old selection, or the current row, are put with counts = false.
    // `added` therefore counts new rows only, and its being 0 is what sends the search on to the
    // next wider step.
    const auto put = [&](IBasicRow* r, bool counts) {
        if (present.insert(r).second) {
            list.push_back(r);
            added += counts ? 1 : 0;
        }
    };
    // Takes the rows of exactly one level. Deeper rows are passed over. A shallower row ends the
    // scan when it is confined to one parent, since that parent's branch ends there; otherwise it
    // is skipped and the scan goes on through the view.
    const auto scan = [&](int from, int level, TKind kind, bool stopAtShallower) {
        for (int i = from; i < n; ++i) {
            IBasicRow* r = view->Items(i);
            const int lv = r->GetLevel();
            if (lv > level)
                continue;
            if (lv < level) {
                if (stopAtShallower)
                    break;
                continue;
            }
            if (fits(r, kind))
                put(r, true);
        }
    };
    // The first row below the parent: index 3 gives 4. A null parent, or one that is not in the
    // view, gives 0, so top rows are scanned from the start.
    const auto afterParent = [&](IBasicRow* parent) {
        const int i = parent ? view->IndexOfVisibleItem(parent) : -1;
        return i >= 0 ? i + 1 : 0;
    };
    // The first step: the current row and the rows of its level and kind under the same parent.
    // Without a current row the list stays empty, and the end of the method clears the selection.
    const auto startFromCurrent = [&] {
        IBasicRow* current = AGrid->SelectedIntf();
        if (!current)
            return;
        const TKind kind = isBlank(current) ? TKind::Blank : TKind::NonBlank;
        put(current, false);
        scan(afterParent(current->GetParent().Get()), current->GetLevel(), kind, true);
    };

    if (sel->Count() == 0) {
        startFromCurrent();
    } else {
        bool anyBlank = false, anyNonBlank = false;
        // The shallowest level in the selection sets the level to scan. The start value is always
        // replaced, as this branch runs only with a selection.
        int level = INT_MAX;
        for (int i = 0; i < sel->Count(); ++i) {
            IBasicRow* r = sel->Items(i);
            (isBlank(r) ? anyBlank : anyNonBlank) = true;
            level = std::min(level, r->GetLevel());
            put(r, false);
        }
        // One blank and one filled row selected together mean that the difference no longer
        // matters, so both kinds are taken.
        const TKind kind = anyBlank && anyNonBlank ? TKind::Any : (anyBlank ? TKind::Blank : TKind::NonBlank);
        // Only rows at the shallowest level have a say; deeper selected rows would bring in
        // parents from inside the branches. Null parents count as one common parent.
        std::unordered_set<IBasicRow*> parents;
        for (int i = 0; i < sel->Count(); ++i)
            if (sel->Items(i)->GetLevel() == level)
                parents.insert(sel->Items(i)->GetParent().Get());
        // With one common parent its branch is filled up first, and other branches follow only
        // when nothing was missing there. With several parents the selection already spans
        // branches, so the whole view is scanned at once.
        if (parents.size() == 1) {
            scan(afterParent(*parents.begin()), level, kind, true);
            if (added == 0)
                scan(0, level, kind, false);
        } else {
            scan(0, level, kind, false);
        }
        if (added == 0 && kind != TKind::Any)
            scan(0, level, TKind::Any, false);
        // One level up. At the topmost level no row fits, and the next step takes over.
        if (added == 0)
            scan(0, level - 1, TKind::Any, false);
        if (added == 0) {
            if (int(list.size()) < n) {
                for (int i = 0; i < n; ++i)
                    put(view->Items(i), true);
            } else {
                // Everything is selected already, so the cycle starts again. The selection has to
                // be emptied here because the closing loop only adds rows.
                sel->Clear();
                list.clear();
                present.clear();
                startFromCurrent();
            }
        }
    }
    if (list.empty()) {
        sel->Clear();
        return 0;
    }
    for (IBasicRow* r : list)
        if (!sel->Exist(r))
            sel->AddItem(r);
    return sel->Count();
}

// ---- searching

bool TSGridUtils::LocateBy(TSGrid* AGrid, const TMatchRowEvent& AMatchRowEvent,
    const TProgressEvent& AProgressEvent, bool ABeginToUp)
{
    const int n = AGrid->ViewList()->Count();
    if (!AMatchRowEvent || n == 0)
        return false;
    const int current = AGrid->SelectedIntf() ? AGrid->RowIndex() : -1;
    // The order: after the current row to the end, then from the start up to it (upward: the
    // mirror). Without a current row every row is tested once from the first (the last).
    std::vector<int> order;
    // With 5 rows and view index 2 current, downward gives 3, 4, 0, 1, 2 and upward 1, 0, 4, 3, 2.
    // The current row comes last, so a repeated search moves on to another match before it settles
    // on the same row.
    order.reserve(size_t(n));
    if (!ABeginToUp) {
        for (int i = current + 1; i < n; ++i)
            order.push_back(i);
        for (int i = 0; i <= current && i < n; ++i)
            order.push_back(i);
    } else {
        const int from = current >= 0 ? current : n;
        for (int i = from - 1; i >= 0; --i)
            order.push_back(i);
        for (int i = n - 1; i >= from && i >= 0; --i)
            order.push_back(i);
    }
    int tested = 0;
    for (int index : order) {
        if (AProgressEvent) {
            bool cancel = false;
            // Reports the share of rows already tested, before the next test: the last of 200 rows
            // reports 199 * 100 / 200 = 99. Setting cancel ends the search with false, before the
            // selection or the current row is touched here.
            AProgressEvent(tested * 100 / n, cancel);
            if (cancel)
                return false;
        }
        ++tested;
        if (!AMatchRowEvent(index))
            continue;
        IBasicRow* found = AGrid->ViewList()->Items(index);
        // A selection that contains the found row is kept, so one can step through its rows; any
        // other selection is dropped.
        if (!AGrid->SelectList()->Exist(found))
            AGrid->SelectList()->Clear();
        // Grid rows lie one above view indexes: view index 0 is grid row 1.
        AGrid->SetRow(index + 1);
        return true;
    }
    return false;
}

// The search starts below the current row. Should several rows carry the ID, the next one down is
// found, and the current row itself only after all others.
bool TSGridUtils::LocateByID(TSGrid* AGrid, int ADestID, const TProgressEvent& AProgressEvent)
{
    return LocateBy(
        AGrid, [AGrid, ADestID](int i) { return AGrid->ViewList()->Items(i)->GetId() == ADestID; },
        AProgressEvent, false);
}

// Works out the definition and field anew for this single cell. Searches over many rows use
// TCellSearch, which must give the same answers, so a change to the rules here belongs there too.
bool TSGridUtils::RowColMatched(
    TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AColIndex)
{
    if (!ARow || !ACellMatcher)
        return false;
    const int defIndex = TSColDefsHelper(AGrid->ColDefs()).IndexOfVisible(AColIndex);
    if (defIndex < 0)
        return false;
    TSColDef* def = AGrid->ColDefs().Items(defIndex);
    return ACellMatcher->IsMatched(SearchCellText(AGrid, ARow, ARowIndex, AColIndex, defIndex, def));
}

int TSGridUtils::FindNextMatchedColIndex(
    TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AFromCol)
{
    // Counts up to the number of all definitions; columns past the visible ones have no definition
    // and do not match. A negative start means column 0, which can be returned here, unlike in the
    // upward search.
    for (int c = std::max(AFromCol, 0); c < AGrid->ColDefs().Count(); ++c)
        if (RowColMatched(AGrid, ARow, ACellMatcher, ARowIndex, c))
            return c;
    return -1;
}

int TSGridUtils::FindPrevMatchedColIndex(
    TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AFromCol)
{
    // Starting from -1 with 5 shown columns tests 4, 3, 2, 1. Column 0 is left out.
    const int shown = AGrid->Columns().Count();
    if (AFromCol == -1 || AFromCol >= shown)
        AFromCol = shown - 1;
    for (int c = AFromCol; c >= 1; --c)
        if (RowColMatched(AGrid, ARow, ACellMatcher, ARowIndex, c))
            return c;
    return -1;
}

bool TSGridUtils::LocateNextMatchedRow(TSGrid* AGrid, ICellMatcher* ACellMatcher, bool AOnlyMatchCurrCol,
    bool ABeginToUp, const TProgressEvent& AProgressEvent)
{
    if (!ACellMatcher)
        return false;
    // Shared by the current row's check and the walk over the other rows, so the fields of each
    // class are looked up once for the whole search.
    TCellSearch search(AGrid, ACellMatcher);
    if (!AOnlyMatchCurrCol && AGrid->SelectedIntf()) {
        // The rest of the current row first.
        TSBaseRowItem* current = CurrentRowObj(AGrid);
        // On column 2 of 5, downward looks at 3 and 4 and upward at 1. The upward test needs at
        // least column 2, because column 0 is not searched.
        const int col = AGrid->Col();
        int found = -1;
        if (!ABeginToUp && col < AGrid->Columns().Count() - 1)
            found = search.NextMatched(current, AGrid->RowIndex(), col + 1);
        else if (ABeginToUp && col >= 2)
            found = search.PrevMatched(current, AGrid->RowIndex(), col - 1);
        // A match in the current row moves only the column; row and selection stay. Otherwise
        // LocateBy goes through the other rows and comes back to this one last, now with all its
        // columns, which reaches matches on the other side of the starting cell.
        if (found > 0) {
            AGrid->SetCol(found);
            return true;
        }
    }
    return LocateBy(
        AGrid, [&](int index) { return MatchRowCells(AGrid, search, AOnlyMatchCurrCol, ABeginToUp, index); },
        AProgressEvent, ABeginToUp);
}

int TSGridUtils::SelectAllMatchedRows(
    TSGrid* AGrid, ICellMatcher* ACellMatcher, bool AOnlyMatchCurrCol, const TProgressEvent&)
{
    TSelectList* sel = AGrid->SelectList();
    // The old selection goes first, even when there is no matcher and nothing gets selected.
    sel->Clear();
    if (!ACellMatcher)
        return 0;
    const TViewList* view = AGrid->ViewList();
    TCellSearch search(AGrid, ACellMatcher);
    int matched = 0;
    IBasicRow* first = nullptr;
    bool currentMatched = false;
    for (int i = 0; i < view->Count(); ++i) {
        // When whole rows are searched, each match also moves the grid's current column to the
        // matching cell.
        if (!MatchRowCells(AGrid, search, AOnlyMatchCurrCol, false, i))
            continue;
        IBasicRow* row = view->Items(i);
        sel->AddItem(row);
        first = first ? first : row;
        currentMatched = currentMatched || row == AGrid->SelectedIntf();
        ++matched;
    }
    // The current row stays if it is among the matches; otherwise the topmost match becomes
    // current.
    if (matched > 0 && !currentMatched)
        AGrid->Locate(first);
    return matched;
}

// ---- columns

TSColDef* TSGridUtils::FindColByCaption(TSGrid* AGrid, const QString& AColCaption)
{
    return TSColDefsHelper(AGrid->ColDefs()).FindByCaption(AColCaption);
}

TSColDef* TSGridUtils::FindColByField(TSGrid* AGrid, const QString& ABindField)
{
    return TSColDefsHelper(AGrid->ColDefs()).FindByBindField(ABindField);
}

bool TSGridUtils::IsColVisible(TSGrid* AGrid, const QString& AColCaption)
{
    return TSColDefsHelper(AGrid->ColDefs()).IsColVisible(AColCaption);
}

bool TSGridUtils::BindColDefs(TSGrid* AGrid, const std::vector<TGridColDef>& ADefs, int AFirstColWidth)
{
    // Holds a reference to the dataset while the grid is detached from it, so it can be attached
    // again below.
    TIntf<ISDataSet> dataSet = AGrid->DataSet();
    // SetBindFields binds at once while the grid has a dataset. Detaching first lets all
    // definitions be built before any is checked.
    AGrid->SetDataSet(nullptr);
    try {
        AGrid->ColDefs().Clear();
        AGrid->Columns().Clear();
        // Adds a leading column with a width only, without caption or fields. With a width of 0 or
        // less it is omitted, and the first entry of ADefs becomes definition 0.
        if (AFirstColWidth > 0)
            AGrid->ColDefs().Add()->SetWidth(AFirstColWidth);
        for (const TGridColDef& rec : ADefs) {
            TSColDef* def = AGrid->ColDefs().Add();
            def->SetCaption(rec.Caption);
            def->SetWidth(rec.Width);
            // The braces make a list of one entry, so each column gets a single binding line.
            def->SetBindFields({rec.Fields});
        }
    } catch (...) {
        // The grid gets its dataset back before the error goes on. The inner handler ends before
        // the final throw, so that throw passes on the first error and not one raised while
        // attaching.
        if (dataSet) {
            try {
                AGrid->SetDataSet(dataSet.Get());
            } catch (...) {
                // the first error is the one the caller hears of
            }
        }
        throw;
    }
    // Binding checks the new definitions: a field the dataset lacks raises here.
    if (dataSet)
        AGrid->SetDataSet(dataSet.Get());
    // Failures leave as exceptions, so a normal return is always true.
    return true;
}

// ---- expand and collapse

// Both walk from the last row up, so a row's own change leaves the rows above it where they
// were. The grid's expand event may change other rows as well (a pane expanding or collapsing
// every row of the level when Ctrl is held), so each step reads the count again and goes on
// from the row above the visited one, or from the last row when the view shrank below it.
void TSGridUtils::ExpandAll(TSGrid* AGrid)
{
    TViewList* view = AGrid->ViewList();
    // If i is 5 and the view now has 3 rows, the next index is min(5, 3) - 1 = 2; if it grew to 9
    // rows, the next is 4. The index therefore stays inside the view and falls with every step, so
    // the loop ends.
    for (int i = view->Count() - 1; i >= 0; i = std::min(i, view->Count()) - 1)
        view->Expand(i, true);
}

void TSGridUtils::CollapseAll(TSGrid* AGrid)
{
    TViewList* view = AGrid->ViewList();
    for (int i = view->Count() - 1; i >= 0; i = std::min(i, view->Count()) - 1)
        view->Collapse(i, true);
}

void TSGridUtils::ExpandToLevel(TSGrid* AGrid, uint16_t ALevel)
{
    TViewList* view = AGrid->ViewList();
    if (view->Count() == 0)
        return;
    // Levels are counted from the first row's own level. With base 1 and ALevel 2, rows of levels
    // 1 and 2 are expanded and those of level 3 collapsed; ALevel 0 collapses every visited row.
    const int base = view->Items(0)->GetLevel();
    // Goes from the top down and reads the count on each pass, so rows that appear below an
    // expanded row are visited too and get their own state.
    for (int i = 0; i < view->Count(); ++i) {
        if (view->Items(i)->GetLevel() - base < int(ALevel))
            view->Expand(i, false);
        else
            view->Collapse(i, false);
    }
    GoToCurrentCellAgain(AGrid);
}

void TSGridUtils::ExpandBrothers(TSGrid* AGrid, int ARow)
{
    TViewList* view = AGrid->ViewList();
    if (ARow < 0 || ARow >= view->Count())
        return;
    // Held by reference, because the loop changes the view and the row is needed again afterwards.
    TIntf<IBasicRow> row = view->Items(ARow);
    const int level = row->GetLevel();
    // Read before the loop: the row's state is the pattern for the others, and ARow may no longer
    // be its index once rows above have been expanded or collapsed.
    const bool expanded = AGrid->Expanded(ARow);
    for (int i = 0; i < view->Count(); ++i) {
        // Every row of the same level in the view counts as a brother, whatever its parent. The
        // row itself is left as it is.
        if (view->Items(i) == row.Get() || view->Items(i)->GetLevel() != level)
            continue;
        if (expanded)
            view->Expand(i, false);
        else
            view->Collapse(i, false);
    }
    // Locates by the row and not by ARow, since the loop may have shifted its index.
    if (ARow != AGrid->RowIndex())
        AGrid->Locate(row.Get());
    GoToCurrentCellAgain(AGrid);
}

// ---- numbers and heights

QString TSGridUtils::CalcRowMutiNo(TSGrid* AGrid, TSBaseRowItem* ARow)
{
    IBasicRow* levelParent = AGrid->LevelParent();
    if (!levelParent || !ARow)
        return {};
    // Each part of the number is a place in the view counted from 1, not a place among the
    // siblings. A row at index 4 whose parent is at index 2 gets "3.5". A row outside the view
    // gets an empty text.
    const int index = AGrid->ViewList()->IndexOfVisibleItem(ARow);
    if (index < 0)
        return {};
    const QString own = QString::number(index + 1);
    TSBaseRowItem* parent = ARow->ParentObj();
    QString parentNo;
    // Climbs until the parent is the level parent or no deeper than it. A parent outside the view
    // yields an empty number, and the row then shows its own part alone.
    if (parent && parent != RowObjOf(levelParent) && levelParent->GetLevel() < parent->Level())
        parentNo = CalcRowMutiNo(AGrid, parent);
    return parentNo.isEmpty() ? own : QStringLiteral("%1.%2").arg(parentNo, own);
}

// Longest by characters, not by value: "1.2" beats "99". The first one wins a tie, and an empty
// view gives an empty text.
QString TSGridUtils::FindMaxLenMutiNo(TSGrid* AGrid)
{
    QString longest;
    const TViewList* view = AGrid->ViewList();
    for (int i = 0; i < view->Count(); ++i) {
        const QString no = CalcRowMutiNo(AGrid, RowObjOf(view->Items(i)));
        if (no.size() > longest.size())
            longest = no;
    }
    return longest;
}

int TSGridUtils::CalcRowHeight(TSGrid* AGrid)
{
    int height = 0;
    // The end is inclusive because grid rows run from 0 to the number of view rows, view index 0
    // being grid row 1. Three view rows add up four heights, and an empty view still counts row 0.
    for (int r = 0; r <= AGrid->ViewList()->Count(); ++r)
        height += AGrid->GetRowHeights(r, false);
    return height;
}

} // namespace grid
