// A small extended draw grid for tests: 6 columns, 10 rows of 24 pixels, text cells, a pressed
// look for title buttons, and per-cell edit styles.
#pragma once

#include "uExtDrawGrid.h"

#include <QPainter>
#include <map>

namespace gridtest {

using namespace grid;

// Column titles of a bill of quantities.
inline const QString kTitles[6] = {QString(), QStringLiteral("编码"), QStringLiteral("项目名称"),
    QStringLiteral("单位"), QStringLiteral("工程量"), QStringLiteral("备注")};

// Cell text, edit styles and a write counter are held in public members, so a test can prepare a
// cell before the editor opens on it and read the result afterwards.
class TTestExtGrid : public TExtDrawGrid {
public:
    explicit TTestExtGrid(QWidget* parent = nullptr)
        : TExtDrawGrid(parent)
    {
        while (ColCount() < 6)
            InsertCol(ColCount());
        const int widths[] = {28, 76, 140, 48, 72, 80};
        for (int c = 0; c < 6; ++c)
            SetColWidths(c, true, widths[c]);
        // The row count goes first, because a fixed row count has to be less than the row count.
        SetRowCount(10);
        SetFixedRows(1);
        OnGetEditText = [this](TCustomExtDrawGrid*, int c, int r, QString& v) { v = Text(c, r); };
        OnSetEditText = [this](TCustomExtDrawGrid*, int c, int r, const QString& v) {
            Texts[{c, r}] = v;
            ++HandBacks;
        };
    }
    std::map<std::pair<int, int>, QString> Texts;
    // Counts calls of the write event, so handing back an unchanged text adds one as well.
    int HandBacks = 0;
    // A stored entry wins even when it is an empty string. Without one, row 0 falls back to the
    // titles and other rows to their coordinates: Text(2, 3) gives "2,3". The remainder keeps the
    // title index in range when columns are added, so column 7 reads title 1.
    QString Text(int c, int r) const
    {
        auto it = Texts.find({c, r});
        return it != Texts.end() ? it->second
                                 : (r == 0 ? kTitles[c % 6] : QStringLiteral("%1,%2").arg(c).arg(r));
    }
    std::map<std::pair<int, int>, TSSEditStyle> Styles;
    // The height is the same whatever the arguments are, so rows stay at 24 even when an editor
    // grows over them.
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
    // A pressed cell takes a darker shade of the colour it would have at rest. Otherwise the
    // selection colour is used, but not on fixed cells: a fixed cell that is also selected keeps
    // the fixed colour.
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
        // The pressed look moves just the text, one pixel right and down; the fill still covers
        // the whole cell.
        DrawStr(p, pressed ? rect.translated(1, 1) : rect, Text(c, r), Qt::AlignLeft);
    }
};

// Rows 1 to 9 of a small bill of quantities, for the pictures.
inline void FillBill(TTestExtGrid& g)
{
    const char* rows[][4] = {
        {"010101001", "平整场地", "m²", "1250.00"},
        {"010101002", "挖一般土方", "m³", "3680.50"},
        {"010103001", "回填方", "m³", "2140.00"},
        {"010401001", "砖基础", "m³", "86.40"},
        {"010501001", "垫层 C15 混凝土", "m³", "42.80"},
        {"010502001", "矩形柱 C30", "m³", "128.60"},
        {"010503002", "矩形梁 C30", "m³", "96.25"},
        {"010515001", "现浇构件钢筋 HRB400", "t", "58.34"},
        {"011702001", "基础模板", "m²", "412.00"},
    };
    // Row 0 is left out so that it keeps its titles; grid row r therefore takes table entry r - 1.
    for (int r = 1; r <= 9; ++r) {
        g.Texts[{0, r}] = QString::number(r);
        for (int c = 1; c <= 4; ++c)
            g.Texts[{c, r}] = QString::fromUtf8(rows[r - 1][c - 1]);
        // The empty string is stored on purpose. Without an entry the cell would show its
        // coordinates, such as "5,1".
        g.Texts[{5, r}] = r == 8 ? QStringLiteral("含损耗") : QString();
    }
}

} // namespace gridtest
