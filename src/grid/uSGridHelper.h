// Operations on a tree grid from outside the class: row collection, iteration under a painting
// lock, searching and locating rows and cells, selection, expand and collapse, multi-level row
// numbers, column lookup and column binding from a table. `TSGridUtils` holds them as static
// methods taking the grid first; `TSGridHelper` offers the same operations on a grid it wraps.
#pragma once

#include "uGridColDef.h"
#include "uIntf_CellMatcher.h"
#include "uSFDataHelpers.h"
#include "uSGrid.h"

#include <functional>
#include <vector>

namespace grid {

// A test of a row by its view index.
using TMatchRowEvent = std::function<bool(int viewIndex)>;
// Progress of a search: the percentage done; setting `cancel` ends the search.
using TProgressEvent = std::function<void(int percent, bool& cancel)>;

// Column definitions: full captions and matching by caption.
class TSColDefUtils {
public:
    TSColDefUtils() = delete;
    // "<group>-<caption>".
    static QString GetFullCaption(const QString& AGroupCaption, const QString& AColCaption);
    // The full caption of a grouped definition, else its caption.
    static QString GetFullCaption(const TSColDef* ACol);
    // A grouped definition matches its full caption or its caption, any other its caption;
    // ASCII letter case is ignored.
    static bool IsMatchedByCaption(const TSColDef* ACol, const QString& ACaption);
};

// Lookups over one definition.
class TSColDefHelper {
public:
    explicit TSColDefHelper(const TSColDef* col)
        : FCol(col)
    {
    }
    QString GetFullCaption() const { return TSColDefUtils::GetFullCaption(FCol); }
    bool IsMatchedByCaption(const QString& ACaption) const
    {
        return TSColDefUtils::IsMatchedByCaption(FCol, ACaption);
    }

private:
    const TSColDef* FCol;
};

// Lookups over a grid's definitions; each answers -1, null or false when nothing fits.
class TSColDefsHelper {
public:
    explicit TSColDefsHelper(const TSColDefs& defs)
        : FDefs(defs)
    {
    }
    // The definition index of the n-th visible definition (from 0).
    int IndexOfVisible(int n) const;
    int IndexOfCaption(const QString& ACaption) const;
    TSColDef* FindByBindField(const QString& AFieldName) const;
    TSColDef* FindByCaption(const QString& ACaption) const;
    bool IsColVisible(const QString& ACaption) const;

private:
    const TSColDefs& FDefs;
};

// The grid operations. Rows are the dataset's row objects; "visible rows" are the rows of the
// grid's view list in view order, "selected rows" those of its selection list (the current row
// alone when the list is empty). Lookups answer null, -1 or false rather than raising;
// exceptions from callbacks reach the caller.
class TSGridUtils {
public:
    TSGridUtils() = delete;

    // ---- row collection
    static void FillAllRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent = {});
    static void FillRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent = {});
    // Sorted with the comparer when one is given, else in view order.
    static TSFRowItemArray GetAllRows(
        TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {}, const TRowComparer& ASortComparer = {});
    static TSFRowItemArray GetRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {});
    static void FillSelectedRows(TSGrid* AGrid, TSFRowItems& ARows, const TRowMatchEvent& AMatchEvent = {});
    // Sorted with the comparer, in tree order without one.
    static TSFRowItemArray GetSelectedRows(
        TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {}, const TRowComparer& ASortComparer = {});
    static std::vector<int> GetSelectedRowIndexes(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {});
    static TSBaseRowItem* FindFirstRow(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {});
    static TSBaseRowItem* FindFirstSelectedRow(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent = {});

    // ---- iteration: the grid's painting is locked meanwhile; rows a callback removed from
    // the tree are passed over. Answers how many calls answered true.
    static int ForEachInAllRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent);
    static int ForEachInSelectedRows(TSGrid* AGrid, const TRowMatchEvent& AMatchEvent);

    // ---- selection
    static bool IsInSelectedList(TSGrid* AGrid, TSBaseRowItem* ARow);
    static bool IsSelectedRow(TSGrid* AGrid, TSBaseRowItem* ARow);
    // The row's view index, -1 when it is not shown.
    static int IndexOfRow(TSGrid* AGrid, TSBaseRowItem* AObj);
    static void SelectRow(TSGrid* AGrid, TSBaseRowItem* ARow);
    // Widens the selection by one step; answers the selection count.
    static int SelectPlusRows(TSGrid* AGrid);

    // ---- searching
    // Tests the rows after the current one, wrapping round, so the current row comes last
    // (upward: the rows before it). A match becomes the current row.
    static bool LocateBy(TSGrid* AGrid, const TMatchRowEvent& AMatchRowEvent,
        const TProgressEvent& AProgressEvent = {}, bool ABeginToUp = false);
    static bool LocateByID(TSGrid* AGrid, int ADestID, const TProgressEvent& AProgressEvent = {});
    static bool LocateNextMatchedRow(TSGrid* AGrid, ICellMatcher* ACellMatcher, bool AOnlyMatchCurrCol,
        bool ABeginToUp, const TProgressEvent& AProgressEvent = {});
    static int SelectAllMatchedRows(TSGrid* AGrid, ICellMatcher* ACellMatcher, bool AOnlyMatchCurrCol,
        const TProgressEvent& AProgressEvent = {});
    // Whether the cell text of the row (at view index ARowIndex) in grid column AColIndex matches.
    static bool RowColMatched(
        TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AColIndex);
    static int FindNextMatchedColIndex(
        TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AFromCol);
    // Never reports column 0; a start of -1 or past the shown columns starts at the last one.
    static int FindPrevMatchedColIndex(
        TSGrid* AGrid, TSBaseRowItem* ARow, ICellMatcher* ACellMatcher, int ARowIndex, int AFromCol);

    // ---- columns
    static TSColDef* FindColByCaption(TSGrid* AGrid, const QString& AColCaption);
    static TSColDef* FindColByField(TSGrid* AGrid, const QString& ABindField);
    static bool IsColVisible(TSGrid* AGrid, const QString& AColCaption);
    // Rebuilds the definitions from a table (Caption, Fields and Width are read); a first
    // column of that width comes first when it is above 0. Always true.
    static bool BindColDefs(TSGrid* AGrid, const std::vector<TGridColDef>& ADefs, int AFirstColWidth);

    // ---- expand and collapse
    static void ExpandAll(TSGrid* AGrid);
    static void CollapseAll(TSGrid* AGrid);
    // Rows less than ALevel below the first row's level are expanded, all others collapsed.
    static void ExpandToLevel(TSGrid* AGrid, uint16_t ALevel);
    // Gives every other shown row of the level of view row ARow that row's expanded state.
    static void ExpandBrothers(TSGrid* AGrid, int ARow);

    // ---- numbers and heights
    // "<parent number>.<own number>" from view positions, or the own number alone.
    static QString CalcRowMutiNo(TSGrid* AGrid, TSBaseRowItem* ARow);
    static QString FindMaxLenMutiNo(TSGrid* AGrid);
    static int CalcRowHeight(TSGrid* AGrid);
};

// The same operations on one grid.
class TSGridHelper {
public:
    explicit TSGridHelper(TSGrid* grid)
        : FGrid(grid)
    {
    }
    // clang-format off
    void FillAllRows(TSFRowItems& r, const TRowMatchEvent& m = {}) const { TSGridUtils::FillAllRows(FGrid, r, m); }
    void FillRows(TSFRowItems& r, const TRowMatchEvent& m = {}) const { TSGridUtils::FillRows(FGrid, r, m); }
    TSFRowItemArray GetAllRows(const TRowMatchEvent& m = {}, const TRowComparer& c = {}) const { return TSGridUtils::GetAllRows(FGrid, m, c); }
    TSFRowItemArray GetRows(const TRowMatchEvent& m = {}) const { return TSGridUtils::GetRows(FGrid, m); }
    void FillSelectedRows(TSFRowItems& r, const TRowMatchEvent& m = {}) const { TSGridUtils::FillSelectedRows(FGrid, r, m); }
    TSFRowItemArray GetSelectedRows(const TRowMatchEvent& m = {}, const TRowComparer& c = {}) const { return TSGridUtils::GetSelectedRows(FGrid, m, c); }
    std::vector<int> GetSelectedRowIndexes(const TRowMatchEvent& m = {}) const { return TSGridUtils::GetSelectedRowIndexes(FGrid, m); }
    TSBaseRowItem* FindFirstRow(const TRowMatchEvent& m = {}) const { return TSGridUtils::FindFirstRow(FGrid, m); }
    TSBaseRowItem* FindFirstSelectedRow(const TRowMatchEvent& m = {}) const { return TSGridUtils::FindFirstSelectedRow(FGrid, m); }
    int ForEachInAllRows(const TRowMatchEvent& m) const { return TSGridUtils::ForEachInAllRows(FGrid, m); }
    int ForEachInSelectedRows(const TRowMatchEvent& m) const { return TSGridUtils::ForEachInSelectedRows(FGrid, m); }
    bool IsInSelectedList(TSBaseRowItem* row) const { return TSGridUtils::IsInSelectedList(FGrid, row); }
    bool IsSelectedRow(TSBaseRowItem* row) const { return TSGridUtils::IsSelectedRow(FGrid, row); }
    int IndexOfRow(TSBaseRowItem* row) const { return TSGridUtils::IndexOfRow(FGrid, row); }
    void SelectRow(TSBaseRowItem* row) const { TSGridUtils::SelectRow(FGrid, row); }
    int SelectPlusRows() const { return TSGridUtils::SelectPlusRows(FGrid); }
    bool LocateBy(const TMatchRowEvent& m, const TProgressEvent& p = {}, bool up = false) const { return TSGridUtils::LocateBy(FGrid, m, p, up); }
    bool LocateByID(int id, const TProgressEvent& p = {}) const { return TSGridUtils::LocateByID(FGrid, id, p); }
    bool LocateNextMatchedRow(ICellMatcher* m, bool onlyCurCol, bool up, const TProgressEvent& p = {}) const { return TSGridUtils::LocateNextMatchedRow(FGrid, m, onlyCurCol, up, p); }
    int SelectAllMatchedRows(ICellMatcher* m, bool onlyCurCol, const TProgressEvent& p = {}) const { return TSGridUtils::SelectAllMatchedRows(FGrid, m, onlyCurCol, p); }
    bool RowColMatched(TSBaseRowItem* row, ICellMatcher* m, int rowIndex, int col) const { return TSGridUtils::RowColMatched(FGrid, row, m, rowIndex, col); }
    int FindNextMatchedColIndex(TSBaseRowItem* row, ICellMatcher* m, int rowIndex, int from) const { return TSGridUtils::FindNextMatchedColIndex(FGrid, row, m, rowIndex, from); }
    int FindPrevMatchedColIndex(TSBaseRowItem* row, ICellMatcher* m, int rowIndex, int from) const { return TSGridUtils::FindPrevMatchedColIndex(FGrid, row, m, rowIndex, from); }
    TSColDef* FindColByCaption(const QString& c) const { return TSGridUtils::FindColByCaption(FGrid, c); }
    TSColDef* FindColByField(const QString& f) const { return TSGridUtils::FindColByField(FGrid, f); }
    bool IsColVisible(const QString& c) const { return TSGridUtils::IsColVisible(FGrid, c); }
    bool BindColDefs(const std::vector<TGridColDef>& defs, int firstWidth) const { return TSGridUtils::BindColDefs(FGrid, defs, firstWidth); }
    void ExpandAll() const { TSGridUtils::ExpandAll(FGrid); }
    void CollapseAll() const { TSGridUtils::CollapseAll(FGrid); }
    void ExpandToLevel(uint16_t level) const { TSGridUtils::ExpandToLevel(FGrid, level); }
    void ExpandBrothers(int row) const { TSGridUtils::ExpandBrothers(FGrid, row); }
    QString CalcRowMutiNo(TSBaseRowItem* row) const { return TSGridUtils::CalcRowMutiNo(FGrid, row); }
    QString FindMaxLenMutiNo() const { return TSGridUtils::FindMaxLenMutiNo(FGrid); }
    int CalcRowHeight() const { return TSGridUtils::CalcRowHeight(FGrid); }
    // clang-format on

private:
    TSGrid* FGrid;
};

} // namespace grid
