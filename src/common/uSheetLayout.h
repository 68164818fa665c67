// What both spreadsheet readers keep of a sheet's layout besides its values: rows and columns
// with their hidden flags, widths and outline levels, and the merged areas; and the answers the
// readers give from it.
#pragma once

#include "uSheetReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sheet::detail {

struct TSheetRowAttr {
    bool Hidden = false;
    int Level = 1;
};

struct TSheetColAttr {
    int First = 1, Last = 1; // 1-based columns
    double Width = 0; // characters
    bool Hidden = false;
    int Level = 1;
};

struct TSheetMergeArea {
    int FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0; // 1-based
};

// The merged areas of a sheet, for the question an import asks of every blank cell: does a
// merge cover (row, col)? A segment tree over the rows holds each area at the few nodes that
// together cover its rows; at a node its areas are sorted by first column with the greatest last
// column so far beside each, so one binary search per level of the row's path answers, however
// many areas there are.
//
// A sheet lists each area once and no two overlap; a file that does otherwise was not written by
// a spreadsheet program. Repeated areas are dropped, and a reader is told when a sheet's areas
// cost the index more than it may hold and which areas overlap, to refuse the sheet.
class TSheetMergeIndex {
public:
    using TOverlap = std::pair<TSheetMergeArea, TSheetMergeArea>;

    // What an area costs the index: the tree nodes that together cover its rows, one for an area
    // of one row or of an aligned run of rows, at most 40.
    static int CostOf(const TSheetMergeArea& area);

    // Areas are added while a sheet is read (corners in any order), then indexed once before the
    // first question. Repeats of one area are dropped as the listing goes on, before anything is
    // counted, each time the areas held have doubled since; once the distinct areas cost more
    // than `maxCost` nothing is kept and OverCap() answers true. The work and memory of the
    // listing stay in proportion to the distinct areas, however often one is repeated.
    void Add(TSheetMergeArea area, qint64 maxCost);
    bool OverCap() const { return FOverCap; }
    // Indexes the areas, repeats dropped (OverCap() answering true once they cost more than
    // `maxCost`). They are taken in the order of their top-left cells (row, then column; the
    // smaller area first where two share one), and an area overlapping one taken before it is
    // left out; Overlap() then names the first area left out (second) and a kept area it
    // overlaps (first). Sorting and one sweep down the rows: O(n log n) for n areas.
    void Build(qint64 maxCost);
    const std::optional<TOverlap>& Overlap() const { return FOverlap; }
    bool Contains(int row, int col) const;

private:
    struct TEntry {
        uint32_t Node;
        int FirstCol;
        int LastCol; // after Build: the greatest last column of this node's entries up to here
    };
    // Sorts the areas held and drops repeats; over `maxCost`, drops them all and is over the cap.
    void DropRepeats(qint64 maxCost);
    void AddEntries(const TSheetMergeArea& area);

    std::vector<TSheetMergeArea> FAreas; // corners in order, until Build
    size_t FDistinct = 0; // areas held after the repeats were last dropped
    bool FOverCap = false;
    std::optional<TOverlap> FOverlap;
    std::vector<TEntry> FEntries;
    uint32_t FLevels = 0; // bit n: some node at depth n holds areas
};

// Refuses sheet `sheetName` of `file` (SheetReadError naming both) when its merged areas cost
// more than `maxCost`, or, when `refuseOverlaps`, when two of its areas overlap.
void CheckSheetMerges(const TSheetMergeIndex& merges, qint64 maxCost, bool refuseOverlaps,
    const QString& file, const QString& sheetName);

struct TSheetLayout {
    std::map<int, TSheetRowAttr> Rows; // rows with attributes other than the plain ones
    std::vector<TSheetColAttr> Cols;
    TSheetMergeIndex Merges;

    const TSheetColAttr* ColumnOf(int col) const
    {
        for (const TSheetColAttr& c : Cols)
            if (col >= c.First && col <= c.Last)
                return &c;
        return nullptr;
    }
    bool ColumnHidden(int col) const
    {
        const TSheetColAttr* c = ColumnOf(col);
        return c && c->Hidden;
    }
    double ColumnWidth(int col, double defaultWidth) const
    {
        const TSheetColAttr* c = ColumnOf(col);
        return c && c->Width > 0 ? c->Width : defaultWidth;
    }
    bool RowHidden(int row) const
    {
        const auto it = Rows.find(row);
        return it != Rows.end() && it->second.Hidden;
    }
    int RowOutlineLevel(int row) const
    {
        const auto it = Rows.find(row);
        return it != Rows.end() ? it->second.Level : 1;
    }
    bool InMerge(int row, int col) const { return Merges.Contains(row, col); }
};

// Sizes `block` for rows `firstRow` (raised to 1) to `lastRow` by `lastCol` columns, all cells
// empty; false for an empty range. A block beyond the cell cap throws SheetReadError naming the
// file and the sheet.
bool StartValuesBlock(TSheetValues& block, int& firstRow, int lastRow, int lastCol, qint64 maxCells,
    const QString& file, const QString& sheetName);

} // namespace sheet::detail
