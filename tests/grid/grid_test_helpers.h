// A small grid for tests: fixed row heights, text cells, counters for the notifications.
#pragma once

#include "uSSGrid.h"

#include <QPainter>
#include <map>

namespace gridtest {

// A concrete grid for tests: the overridden hooks answer the base class from the maps and fields
// below and record what it reports, so a test can set up state, act and then read the result. The
// using-declarations make the named base members callable from test code.
class TTestGrid : public grid::TSSCustomGrid {
public:
    using TSSCustomGrid::FColWidths;
    using TSSCustomGrid::FTabStops;
    using TSSCustomGrid::FUpdateScrollPending;
    using TSSCustomGrid::RowHeightsChanged;
    using TSSCustomGrid::TSSCustomGrid;

    // Holds the rows whose height differs from DefaultHeight. An index without an entry gets the
    // default, so an empty map means uniform rows.
    std::map<int, int> Heights;
    int DefaultHeight = 24;
    std::map<std::pair<int, int>, QString> Texts;
    int EditLimit = 0;
    bool ThrowOnSizeChange = false;
    bool VetoDrop = false;
    // Stays -1 until a column drag is reported, so a test can tell "no drag" from column 0.
    int DragSized = -1;
    int ZoomChanges = 0;
    std::vector<std::pair<int, int>> Moves;

    // Builds a grid of the given size with text "c,r" in every cell.
    void Build(int cols, int rows, int fixedCols, int fixedRows)
    {
        // Columns are added or removed at the end until the count fits, which lets Build run again
        // on a grid of another size. Going from 5 columns to 3 deletes column 4, then column 3.
        while (ColCount() < cols)
            InsertCol(ColCount());
        while (ColCount() > cols)
            DeleteCol(ColCount() - 1);
        for (int c = 0; c < cols; ++c)
            SetColWidths(c, true, 64);
        SetRowCount(rows);
        // The fixed counts come after the totals, so they apply to a grid that already has its
        // final size.
        SetFixedCols(fixedCols);
        SetFixedRows(fixedRows);
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                Texts[{c, r}] = QStringLiteral("%1,%2").arg(c).arg(r);
    }

    // Mutable because GetRowHeights is const and still has to count its calls.
    mutable int64_t HeightCalls = 0;
    int GetRowHeights(int index, bool) const override
    {
        ++HeightCalls;
        auto it = Heights.find(index);
        return it == Heights.end() ? DefaultHeight : it->second;
    }
    void SetRowHeights(int index, bool, int value) override
    {
        Heights[index] = value;
        // The base class cannot see a change in the Heights map, so it has to be told.
        RowHeightsChanged();
    }
    bool RowIsSelected(int) const override { return false; }
    QString Text(int c, int r) const
    {
        auto it = Texts.find({c, r});
        return it == Texts.end() ? QString() : it->second;
    }

protected:
    void MouseOverCell(Qt::KeyboardModifiers, int, int, grid::TSSGridCoord) override { }
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, grid::TSSGridDrawState) override
    {
        p.drawText(rect.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, Text(col, row));
    }
    void ColumnDragSized(int col) override { DragSized = col; }
    void ZoomRatioChanged() override { ++ZoomChanges; }
    void GridSizeChanged(int oldCols, int oldRows) override
    {
        // The base class handles the new size first; the exception then leaves with that work
        // already done.
        TSSCustomGrid::GridSizeChanged(oldCols, oldRows);
        if (ThrowOnSizeChange)
            throw grid::EInvalidSSGridOperation(QStringLiteral("size refused"));
    }
    QString GetCellEditText(int c, int r) override { return Text(c, r); }
    void SetCellEditText(int c, int r, const QString& v) override { Texts[{c, r}] = v; }
    int GetEditLimit() override { return EditLimit; }
    bool CanDropColumn(int&, int&, QPoint) override { return !VetoDrop; }
    void ColumnMoved(int from, int to) override { Moves.emplace_back(from, to); }
};

} // namespace gridtest
