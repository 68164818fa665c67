// What both spreadsheet readers keep of a sheet's layout besides its values: rows and columns
// with their hidden flags, widths and outline levels, and the merged areas; and the answers the
// readers give from it.
#pragma once

#include "uSheetReader.h"

#include <cstdint>
#include <map>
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
// many areas there are and however they overlap.
class TSheetMergeIndex {
public:
    // Areas are added while a sheet is read, then indexed once before the first question.
    void Add(TSheetMergeArea area);
    void Build();
    bool Contains(int row, int col) const;

private:
    struct TEntry {
        uint32_t Node;
        int FirstCol;
        int LastCol; // after Build: the greatest last column of this node's entries up to here
    };
    std::vector<TEntry> FEntries;
    uint32_t FLevels = 0; // bit n: some node at depth n holds areas
};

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
