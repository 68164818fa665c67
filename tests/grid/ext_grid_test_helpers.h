// A small extended draw grid for tests: 6 columns, 10 rows of 24 pixels, text cells, a pressed
// look for title buttons, and per-cell edit styles.
#pragma once

#include "uExtDrawGrid.h"

#include <QPainter>
#include <map>

namespace gridtest {

using namespace grid;

class TTestExtGrid : public TExtDrawGrid {
public:
    explicit TTestExtGrid(QWidget* parent = nullptr)
        : TExtDrawGrid(parent)
    {
        while (ColCount() < 6)
            InsertCol(ColCount());
        SetRowCount(10);
        SetFixedRows(1);
        OnGetEditText = [this](TCustomExtDrawGrid*, int c, int r, QString& v) { v = Text(c, r); };
        OnSetEditText = [this](TCustomExtDrawGrid*, int c, int r, const QString& v) {
            Texts[{c, r}] = v;
            ++HandBacks;
        };
    }
    std::map<std::pair<int, int>, QString> Texts;
    int HandBacks = 0;
    QString Text(int c, int r) const
    {
        auto it = Texts.find({c, r});
        return it != Texts.end()
            ? it->second
            : (r == 0 ? QStringLiteral("Title %1").arg(c) : QStringLiteral("%1,%2").arg(c).arg(r));
    }
    std::map<std::pair<int, int>, TSSEditStyle> Styles;
    int GetRowHeights(int, bool) const override { return 24; }
    bool RowIsSelected(int) const override { return false; }

protected:
    TSSEditStyle GetCellEditStyle(int c, int r) override
    {
        auto it = Styles.find({c, r});
        return it == Styles.end() ? TSSEditStyle::esSimple : it->second;
    }
    void MouseOverCell(Qt::KeyboardModifiers, int, int, TSSGridCoord) override { }
    void ColumnDragSized(int) override { }
    void ZoomRatioChanged() override { }
    void DrawCell(QPainter& p, int c, int r, const QRect& rect, TSSGridDrawState state) override
    {
        const bool pressed = CellPressed(c, r);
        QColor fill = (state & gdFixed) ? FixedColor() : Qt::white;
        if (pressed)
            fill = DarkenColor(fill);
        else if ((state & gdSelected) && !(state & gdFixed))
            fill = QColor(220, 232, 250);
        p.fillRect(rect, fill);
        p.setPen(Qt::black);
        DrawStr(p, pressed ? rect.translated(1, 1) : rect, Text(c, r), Qt::AlignLeft);
    }
};

} // namespace gridtest
