// Cell drawing and row heights of the tree grid: draw parameters and texts, the tree column's
// geometry (node shift, expand button, row image), check boxes, hit tests and row heights.
#include "uSGrid.h"

#include "uExtInplaceEdit.h"
#include "uGuiColors.h"
#include "uResources.h"
#include "uSCommDef_Canvas.h"
#include "uSSDataSet_Types.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace grid {

namespace {

const QString& GridFontName()
{
    static const QString name = QStringLiteral("微软雅黑");
    return name;
}

constexpr int kNodeButtonHalf = 7; // the expand button's hit square is 14 x 14
constexpr int kCheckBoxWidth = 11;
// Returned by CheckBoxWalk when no box was hit. Boxes are numbered 0 to 7, so the value cannot be
// mistaken for one, and GetClickPos needs only to test for less than 8.
constexpr int kNoCheckBox = 11;

// Tree-line colours by level mod 4 (0x00BBGGRR).
const int kLevelColors[4] = {4210943, 15631683, 424648, 1748996};
const int kCurrentFixedColor = 10932221;
const int kCutMarkColor = 10198015;
const int kCopyMarkColor = 9621109;

} // namespace

QColor TSGrid::ColorOf(int color)
{
    return platform::gui::ColorToQColor(TColor(color), Qt::black);
}

QFont TSGrid::FontOf(const TxFontRec& rec) const
{
    QFont font(GridFontName());
    // A size of 0 or less falls back to 9 points, and a zoom of 0 or less counts as 1. Size 9 at
    // zoom 1.5 gives 13.5. The lower limit of 1 is there because Qt rejects point sizes that are
    // not positive.
    const double size = rec.Size > 0 ? rec.Size : 9;
    font.setPointSizeF(std::max(1.0, size * (ZoomRatio() > 0 ? ZoomRatio() : 1.0)));
    // Style is a set of bits, so 5 means bold and underlined.
    font.setBold(rec.Style & 1);
    font.setItalic(rec.Style & 2);
    font.setUnderline(rec.Style & 4);
    font.setStrikeOut(rec.Style & 8);
    return font;
}

// Builds the look of a cell in layers, each able to change what the one before set: defaults, the
// row's own values, the grid's event, then the row's GetObjDrawParam. getDefault leaves out the
// last layer. Without a row or field, only the defaults and the event apply.
void TSGrid::GetDrawParam(IBasicRow* obj, ISRowField* field, bool getDefault, TxDrawBackParam& back,
    TxFontRec& font, int gridRow, int gridCol)
{
    font = TxFontRec {GridFontName(), 0, 0, 9, 0};
    back = TxDrawBackParam {int(0xFFFFFF), 0};
    if (obj && field)
        obj->GetDrawParam(field, font, back);
    if (OnGetFieldDrawParam)
        OnGetFieldDrawParam(field, obj, GetBindColDef(gridCol), gridCol, gridRow, font, back);
    if (!getDefault && obj && field) {
        bool handled = false;
        obj->GetObjDrawParam(field, font, back, handled);
    }
    // Set again at the end, so no layer can change the font family.
    font.Name = GridFontName();
}

TSSEditStyle TSGrid::GetEditParam(
    IBasicRow* obj, ISRowField* field, int gridCol, int gridRow, TxFontRec& font, TxDrawBackParam& back)
{
    // GetEditStyle returns a plain number, so it is limited to 0 to 2 before the cast. Without a
    // row or field the style is 0.
    TSSEditStyle style = TSSEditStyle(std::clamp(obj && field ? obj->GetEditStyle(field) : 0, 0, 2));
    // The editor starts from the values the cell is drawn with; the edit events can then change
    // them.
    GetDrawParam(obj, field, false, back, font, gridRow, gridCol);
    if (field) {
        if (OnGetFieldEditParam)
            OnGetFieldEditParam(field, obj, GetBindColDef(gridCol), gridCol, gridRow, font, back);
        if (OnGetFieldEditStyle)
            OnGetFieldEditStyle(field, obj, style);
    }
    return style;
}

QString TSGrid::GetCellDrawText(int col, int row)
{
    if (!FDataSet || row < 1 || row - 1 >= FViewList->Count())
        return {};
    IBasicRow* obj = FViewList->Items(row - 1);
    TIntf<ISRowField> field = GetBindField(obj, col);
    QString text = field ? obj->GetDrawText(field.Get()) : QString();
    // The event also runs for a cell without a field and gets null for it, so it can supply text
    // for an unbound column. Its result replaces the row's text.
    if (OnGetFieldDrawText)
        text = OnGetFieldDrawText(field.Get(), obj, col, row, text);
    return text;
}

int TSGrid::GetNodeShift(IBasicRow* obj) const
{
    if (!obj || FShowWithoutStruct || FShowOneLevel)
        return 0;
    // Distance from the cell's left edge to the centre of the expand button. With FLevelFrom 1 and
    // FIndent 16, level 1 gives 6 and level 3 gives 2 * 16 + 6 = 38. Views without a tree return 0
    // above.
    return (obj->GetLevel() - FLevelFrom) * FIndent + 6;
}

// Finds the picture in front of a row. The event decides alone if it is set; otherwise the view
// option for the row's class is used, its own image before its index into Images. The pointer
// refers to a picture held by the grid or its options, so the caller must not delete it.
const QPixmap* TSGrid::RowImage(IBasicRow* obj) const
{
    if (!obj)
        return nullptr;
    int index = -1;
    if (OnGetRowImageIndex) {
        index = OnGetRowImageIndex(const_cast<TSGrid*>(this), obj);
    } else {
        const int option = FViewOption->Count() ? FViewOption->IndexOfItemClass(obj->GetSClass().Get()) : -1;
        if (option < 0)
            return nullptr;
        const TViewOption* view = FViewOption->ViewOption(option);
        if (!view->Image.isNull())
            return &view->Image;
        index = view->ImageIndex;
    }
    if (index < 0 || index >= int(Images.size()))
        return nullptr;
    return &Images[size_t(index)];
}

int TSGrid::RowImageWidth(IBasicRow* obj) const
{
    const QPixmap* image = RowImage(obj);
    // The 2 extra pixels are the gap between picture and text. GetClickPos takes them off again,
    // so that a click in the gap does not count as one on the picture.
    return image ? image->width() + 2 : 0;
}

int TSGrid::GetNodeColShift(IBasicRow* obj) const
{
    const int shift = GetNodeShift(obj);
    // Where the content of the tree column starts. A shift of 38 and a 16 pixel picture give 38 +
    // 6 + 18 = 62. Drawing, hit tests, the editor and row measuring all use this value, so they
    // have to change together.
    return (shift > 0 ? shift + 6 : shift) + RowImageWidth(obj);
}

bool TSGrid::MouseInNodeButton(int col, int row, QPoint pos)
{
    if (col != FixedCols() || row < 1 || row - 1 >= FViewList->Count() || FShowWithoutStruct || FShowOneLevel)
        return false;
    TViewNodeData* node = FViewList->Node(row - 1);
    // A row gets a button if it has inheritors or a branch that is not empty. DrawTreeCell makes
    // the same test, so only a button that is drawn can be hit.
    if (node->CountOfInheritor == 0 && (!node->Branch || node->Branch->Count() == 0))
        return false;
    const QRect cell = CellRect(col, row);
    // The button is centred on the node shift, the same x at which DrawTreeCell paints it.
    const QPoint centre(cell.left() + GetNodeShift(node->Obj.Get()), cell.center().y());
    return std::abs(pos.x() - centre.x()) <= kNodeButtonHalf
        && std::abs(pos.y() - centre.y()) <= kNodeButtonHalf;
}

// One pass over a cell's check boxes serves drawing, hit testing and measuring, so that all three
// agree on the positions. Null for painter, hit or endX leaves that part out. Returns the index of
// the box hit, or kNoCheckBox. A hit returns early, so endX then still holds the cell's left edge.
int TSGrid::CheckBoxWalk(QPainter* painter, const QRect& cell, IBasicRow* obj, ISRowField* field,
    const QString& text, const QFont& font, QPoint* hit, bool toggle, int* endX)
{
    TIntf<ICheckBoxItems> items = field ? field->GetCheckBoxItems() : nullptr;
    if (endX)
        *endX = cell.left();
    if (!items || !items->GetVisible(obj))
        return kNoCheckBox;
    const QFontMetrics fm(font);
    // No more than 8 boxes are handled, because GetClickPos can only turn indexes 0 to 7 into a
    // position value.
    const int count = std::min(items->GetCount(), 8);
    int x = cell.left();
    // Boxes are centred only when there is no text beside them. Two captions of 30 pixels need 2 *
    // (30 + 11) = 82, so in a 200 pixel cell they start at (200 - 82) / 2 - 2 = 57. If they do not
    // fit, they start at the left edge.
    if (text.isEmpty() && field->GetCheckBoxCentered()) {
        int total = 0;
        for (int i = 0; i < count; ++i)
            total += fm.horizontalAdvance(items->GetCaption(i)) + kCheckBoxWidth;
        x += std::max(0, (cell.width() - total) / 2 - 2);
    }
    const bool radio = field->GetRadioCheckBox();
    for (int i = 0; i < count; ++i) {
        const QString caption = items->GetCaption(i);
        const int captionWidth = fm.horizontalAdvance(caption);
        if (hit) {
            // The target is 15 pixels wide and reaches 2 pixels above and below the cell. The
            // caption is not part of it.
            const QRect area(x, cell.top() - 2, 2 + kCheckBoxWidth + 2, cell.height() + 4);
            if (area.contains(*hit)) {
                // A disabled box keeps its value, but its index is still returned, so the caller
                // knows the click fell on a box.
                if (toggle && items->GetEnabled(obj, i)) {
                    // The cut or copied rows are dropped before the value changes, so their marks
                    // do not outlast the edit.
                    ClearObjOnClipboard();
                    items->SetValue(i, obj, !items->GetValue(i, obj));
                }
                return i;
            }
        }
        if (painter) {
            DrawCheckGlyph(*painter, QRect(x + 2, cell.top(), kCheckBoxWidth, cell.height()),
                items->GetEnabled(obj, i), items->GetValue(i, obj), radio);
            painter->setPen(ColorOf(items->GetFontColor(i)));
            painter->drawText(QRect(x + 13, cell.top(), captionWidth + 2, cell.height()),
                Qt::AlignLeft | Qt::AlignVCenter, caption);
        }
        // 2 pixels of margin, 11 for the box, then the caption: with a 20 pixel caption the next
        // box starts 33 pixels further on.
        x += 13 + captionWidth;
    }
    if (endX)
        *endX = x;
    return kNoCheckBox;
}

// Tells which part of a cell was clicked. The tree column is tested first for its button and then
// its picture, and what is left is searched for check boxes. Only action 1 changes a box; any
// other value just reports the position.
TSGridPos TSGrid::GetClickPos(QPoint pos, int col, int action, int row)
{
    if (!FDataSet || row < 1 || row - 1 >= FViewList->Count())
        return TSGridPos::sgpNoEdit;
    IBasicRow* obj = FViewList->Items(row - 1);
    QRect cell = CellRect(col, row);
    if (col == FixedCols()) {
        if (MouseInNodeButton(col, row, pos))
            return TSGridPos::sgpNodeBtn;
        const int shift = GetNodeShift(obj);
        const int imageWidth = RowImageWidth(obj);
        if (imageWidth > 0 && pos.x() >= cell.left() + shift + 6
            && pos.x() < cell.left() + shift + 6 + imageWidth - 2)
            return TSGridPos::sgpNodeImg;
        // Moves the start past the tree part, as DrawDataCell does, or the boxes would be looked
        // for to the left of where they are painted.
        cell.setLeft(cell.left() + GetNodeColShift(obj));
    }
    TIntf<ISRowField> field = GetBindField(obj, col);
    if (!field)
        return TSGridPos::sgpNoEdit;
    TxFontRec font;
    TxDrawBackParam back;
    // The positions of the boxes depend on the caption widths, so the cell's real font, events
    // included, is needed for the test.
    GetDrawParam(obj, field.Get(), false, back, font, row, col);
    const int hit = CheckBoxWalk(
        nullptr, cell, obj, field.Get(), GetCellDrawText(col, row), FontOf(font), &pos, action == 1, nullptr);
    return hit < 8 ? TSGridPos(hit) : TSGridPos::sgpNoEdit;
}

// Narrows rect, in place, to the part of the cell the editor may cover. An unknown row leaves it
// unchanged.
void TSGrid::GetCellEditRect(int col, int row, QRect& rect)
{
    if (!FDataSet || row < 1 || row - 1 >= FViewList->Count())
        return;
    IBasicRow* obj = FViewList->Items(row - 1);
    if (col == FixedCols())
        rect.setLeft(rect.left() + GetNodeColShift(obj));
    TIntf<ISRowField> field = GetBindField(obj, col);
    TIntf<ICheckBoxItems> items = field ? field->GetCheckBoxItems() : nullptr;
    // A field without boxes keeps the whole cell: its empty cells would otherwise get an
    // editor of no width, which takes keys nobody sees.
    if (!items || items->GetCount() == 0 || !items->GetVisible(obj))
        return;
    const QString text = GetCellDrawText(col, row);
    if (text.isEmpty() && field->GetCheckBoxCentered()) {
        // Right one less than left is a width of 0 in QRect. The cell holds only centred boxes, so
        // there is no room for an editor.
        rect.setRight(rect.left() - 1);
        return;
    }
    TxFontRec font;
    TxDrawBackParam back;
    GetDrawParam(obj, field.Get(), false, back, font, row, col);
    int endX = rect.left();
    // A pass without painter or hit point, run only to learn where the last box ends; the editor
    // starts there.
    CheckBoxWalk(nullptr, rect, obj, field.Get(), text, FontOf(font), nullptr, false, &endX);
    rect.setLeft(endX);
}

// ---- row heights

int TSGrid::MeasuredTitleHeight() const
{
    if (FColumns.Count() == 0)
        return 25;
    int height = 0;
    int band = 0, bandLeft = 0;
    for (int c = 0; c < FColumns.Count(); ++c) {
        TSColDef* def = GetBindColDef(c);
        if (!def)
            continue;
        const int width = std::max(1, GetColWidths(c, false) - 4);
        // The head of a group measures the group caption across the width of all its columns,
        // capped at the last column.
        if (def->Grouped() && !def->GroupCaption().isEmpty() && def->ColCountInGroup > 0) {
            int groupWidth = 0;
            for (int g = c; g < c + def->ColCountInGroup && g < FColumns.Count(); ++g)
                groupWidth += GetColWidths(g, false);
            QFont groupFont(GridFontName());
            groupFont.setPointSizeF(std::max(1.0, def->GroupFont.pointSizeF() * ZoomRatio()));
            band = QFontMetrics(groupFont)
                       .boundingRect(QRect(0, 0, std::max(1, groupWidth - 4), 10000), Qt::TextWordWrap,
                           def->GroupCaption())
                       .height()
                + 5;
            // Counts the columns still under the band, this one included. With ColCountInGroup 3,
            // the head and the next two columns get the band height and the fourth gets 0.
            bandLeft = def->ColCountInGroup;
        }
        const int b = bandLeft > 0 ? band : 0;
        if (bandLeft > 0)
            --bandLeft;
        QFont font(GridFontName());
        font.setPointSizeF(std::max(1.0, def->Font.pointSizeF() * ZoomRatio()));
        const int captionHeight
            = QFontMetrics(font)
                  .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, def->Caption())
                  .height();
        def->GHeight = b;
        // Without a band the caption gets 8 pixels of room, with one the band and 4: a caption of
        // 18 needs 26, or 18 + 22 + 4 = 44 under a band of 22.
        height = std::max(height, captionHeight + b + (b > 0 ? 4 : 8));
    }
    return height;
}

int TSGrid::TitleHeight() const
{
    // Hidden is -1 and not 0, so callers that calculate with the height limit it to 0 first.
    if (FHideTitleRow)
        return -1;
    if (FixedTitleHeight > 0)
        return FixedTitleHeight;
    // 0 means not measured yet. The result is kept, so a change to captions, widths, fonts or zoom
    // shows only after FTitleHeight is set back to 0.
    if (FTitleHeight == 0)
        FTitleHeight = MeasuredTitleHeight();
    return FTitleHeight;
}

int TSGrid::MeasureColumnText(IBasicRow* obj, ISRowField* field, int col, int row, const TxFontRec& fontRec)
{
    // Starts from the column's width and takes off whatever stands beside the text: the tree part
    // or the field's picture, the check boxes, and the margins. With 120 pixels and one box with a
    // caption of 20, 120 - 35 - 6 = 79 are left.
    int width = GetColWidths(col, false);
    if (col == FixedCols())
        width -= GetNodeColShift(obj);
    else if (OnGetFieldImageIndex) {
        const int image = OnGetFieldImageIndex(this, obj, field);
        if (image >= 0 && image < int(Images.size()))
            width -= Images[size_t(image)].width();
    }
    const QFontMetrics fm(FontOf(fontRec));
    if (TIntf<ICheckBoxItems> items = field ? field->GetCheckBoxItems() : nullptr;
        items && items->GetVisible(obj))
        for (int i = 0; i < items->GetCount(); ++i)
            width -= fm.horizontalAdvance(items->GetCaption(i)) + 15;
    // Matches the 3 pixel margin DrawCellPart keeps on each side; the two must stay equal, or text
    // would wrap differently than it was measured.
    width -= 6;
    QString text = GetCellDrawText(col, row);
    // One character stands in for empty text, so the cell still counts as one line high.
    if (text.isEmpty())
        text = QStringLiteral("干");
    const bool wrap = field && field->GetWordWrap();
    return fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), wrap ? Qt::TextWordWrap : 0, text)
        .height();
}

int TSGrid::ContentHeight(IBasicRow* obj, int row)
{
    TxFontRec font;
    TxDrawBackParam back;
    int size = 0;
    int height = 0;
    for (int c = 0; c < FColumns.Count(); ++c) {
        TIntf<ISRowField> field = GetBindField(obj, c);
        GetDrawParam(obj, field.Get(), false, back, font, row, c);
        // Only wrapping string fields, or every column in simple view, have their text measured.
        // The others just report their font size, and the largest is measured once after the loop,
        // which saves laying out each cell.
        if (FSimpleFieldShow || (field && field->GetWordWrap() && field->GetFieldKind() == sfkString))
            height = std::max(height, MeasureColumnText(obj, field.Get(), c, row, font));
        else
            size = std::max(size, font.Size);
        // A laid-out column needs one text line per layout line.
        const TSColDef* def = FSimpleFieldShow ? nullptr : GetBindColDef(c);
        if (const int lines = def ? int(def->LayoutData().size()) : 0; lines > 1)
            height = std::max(
                height, lines * QFontMetrics(FontOf(font)).boundingRect(QStringLiteral("干Gg")).height());
    }
    if (size > 0) {
        QFont f(GridFontName());
        f.setPointSizeF(std::max(1.0, size * ZoomRatio()));
        height = std::max(height, QFontMetrics(f).boundingRect(QStringLiteral("干Gg")).height());
    }
    // 6 pixels are added around the content. 0 tells GetRowHeights that nothing could be measured.
    return height > 0 ? height + 6 : 0;
}

// Row heights are measured on first use and kept in the node, where 0 means not measured. Whatever
// changes a row's text or font has to set the node's Height to 0 to get a new value. An index
// outside the rows gets the title's height.
int TSGrid::GetRowHeights(int index, bool) const
{
    if (index == 0 || index - 1 >= FViewList->Count() || index < 0)
        return TitleHeight();
    TViewNodeData* node = FViewList->Node(index - 1);
    if (node->Height != 0)
        return node->Height;
    auto* self = const_cast<TSGrid*>(this);
    int height = self->ContentHeight(node->Obj.Get(), index);
    // The event sees the measured height and has the last word; if it returns 0 or less, the
    // title's height is used below.
    if (OnGetCustomRowHeight)
        height = OnGetCustomRowHeight(node->Obj.Get(), index, height);
    if (height <= 0) {
        // A hidden title row has no height to lend: the row takes the title's height as if shown.
        height = FHideTitleRow ? MeasuredTitleHeight() : TitleHeight();
    }
    // Height holds 16 bits, so a larger value would wrap round: 70000 would become 4464 without
    // the limit. The minimum of 1 keeps a measured row from looking unmeasured.
    node->Height = uint16_t(std::clamp(height, 1, 65535));
    return node->Height;
}

// ---- painting

void TSGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state)
{
    if (!FDataSet) {
        p.fillRect(rect, col < FixedCols() || row < FixedRows() ? FixedColor() : QColor(Qt::white));
        return;
    }
    if (row == 0)
        DrawTitleCell(p, col, rect, state);
    else
        DrawDataCell(p, col, row, rect, state);
}

void TSGrid::DrawTitleCell(QPainter& p, int col, const QRect& rect, TSSGridDrawState)
{
    TSColDef* def = GetBindColDef(col);
    if (!def) {
        p.fillRect(rect, FixedColor());
        if (FHotFixedCell.X == col && FHotFixedCell.Y == 0)
            DrawHotMark(p, col, rect, CellPressed(col, 0));
        return;
    }
    QRect area = rect;
    // GroupColumnNo is the index of the group's first column, whose definition holds the caption,
    // colour and band height for the whole group. A negative value means the column is in no
    // group.
    if (def->GroupColumnNo >= 0 && def->GroupColumnNo < FColumns.Count()) {
        TSColDef* head = GetBindColDef(def->GroupColumnNo);
        if (head && head->GHeight > 0) {
            const QRect band(rect.left(), rect.top(), rect.width(), head->GHeight);
            p.fillRect(band, ColorOf(head->GroupColor));
            p.setPen(QPen(QColor(192, 192, 192), GridLineWidth()));
            p.drawLine(band.bottomLeft(), band.bottomRight());
            // The caption is drawn across the whole group, clipped to this cell.
            int groupLeft = rect.left();
            // Goes back from this column to where the group starts. For the third column of a
            // group, with widths of 50 and a 1 pixel line, that is 102 pixels to the left.
            for (int c = col - 1; c >= def->GroupColumnNo; --c)
                groupLeft -= GetColWidths(c, false) + GridLineWidth();
            int groupWidth = 0;
            for (int c = def->GroupColumnNo; c < def->GroupColumnNo + head->ColCountInGroup; ++c)
                groupWidth += GetColWidths(c, false) + (c > def->GroupColumnNo ? GridLineWidth() : 0);
            QFont groupFont(GridFontName());
            groupFont.setPointSizeF(std::max(1.0, head->GroupFont.pointSizeF() * ZoomRatio()));
            p.save();
            // The clip keeps this cell's share of the caption from painting over its neighbours,
            // and leaves out the bottom row of pixels so the line drawn there stays.
            p.setClipRect(band.adjusted(0, 0, 0, -1));
            p.setFont(groupFont);
            p.setPen(head->GroupFont.pointSizeF() > 0 ? QColor(Qt::black) : QColor(Qt::black));
            p.drawText(QRect(groupLeft, band.top(), groupWidth, band.height()),
                Qt::AlignCenter | Qt::TextWordWrap, head->GroupCaption());
            p.restore();
            // The column's own caption gets only the space below the band.
            area.setTop(band.bottom() + 1);
        }
    }
    QColor back = ColorOf(def->Color);
    QColor textColor = ColorOf(def->FontColor);
    // The selected column's colours replace those of its definition.
    if (col == FSelColumn) {
        back = DarkenColor(SelectedColor);
        textColor = Qt::white;
    }
    p.fillRect(area, back);
    QFont font(GridFontName());
    font.setPointSizeF(std::max(1.0, def->Font.pointSizeF() * ZoomRatio()));
    p.setFont(font);
    p.setPen(textColor);
    const bool pressed = CellPressed(col, 0);
    // A pressed title moves its caption by one pixel right and down, which makes it look pushed
    // in.
    p.drawText(area.adjusted(2, 0, 0, 0).translated(pressed ? QPoint(1, 1) : QPoint()),
        Qt::AlignCenter | Qt::TextWordWrap, def->Caption());
    if (FHotFixedCell.X == col && FHotFixedCell.Y == 0)
        DrawHotMark(p, col, rect, pressed);
}

void TSGrid::DrawHotMark(QPainter& p, int col, const QRect& rect, bool pressed)
{
    if (col == 0) {
        QFont font(QStringLiteral("宋体"));
        font.setPointSizeF(std::max(1.0, 9 * ZoomRatio()));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(rect.translated(0, 1), Qt::AlignCenter, QStringLiteral("≡"));
    }
    const QImage& mark = GridModuleResources().SelectMark;
    if (mark.isNull())
        return;
    p.save();
    // The mark is drawn very faintly over the finished cell, at about 6 percent and 10 percent
    // when pressed, so the caption stays readable. The surrounding save and restore keep this
    // opacity from reaching later drawing.
    p.setOpacity((pressed ? 25 : 15) / 255.0);
    p.drawImage(rect, mark);
    p.restore();
}

void TSGrid::DrawDataCell(QPainter& p, int col, int row, const QRect& rect, TSSGridDrawState state)
{
    if (row - 1 >= FViewList->Count())
        return;
    TViewNodeData* node = FViewList->Node(row - 1);
    IBasicRow* obj = node->Obj.Get();
    const bool fixed = col < FixedCols();
    const bool selected = FSelectList->GetSelected(obj);
    TIntf<ISRowField> field = GetBindField(obj, col);
    TxFontRec fontRec;
    TxDrawBackParam back;
    GetDrawParam(obj, field.Get(), false, back, fontRec, row, col);
    QColor background = fixed ? FixedColor() : ColorOf(back.Color);
    QColor textColor = ColorOf(fontRec.Color);
    // The colours go from weak to strong: the cell's own, then the current row's in the fixed
    // columns, then the selection, which overrides both.
    if (fixed && row == Row())
        background = ColorOf(kCurrentFixedColor);
    if (selected || col == FSelColumn) {
        background = fixed ? DarkenColor(SelectedColor) : SelectedColor;
        textColor = fixed ? QColor(Qt::white) : palette().color(QPalette::HighlightedText);
    }
    p.fillRect(rect, background);
    QRect textArea = rect;
    if (col == FixedCols() && !FShowWithoutStruct && !FShowOneLevel) {
        // Drawn after the background is known, because the tree cell fills the area behind its
        // button with it. The text then starts to the right of the tree part.
        DrawTreeCell(p, row, rect, node, background);
        textArea.setLeft(rect.left() + GetNodeColShift(obj));
    }
    const bool editorShown = InplaceEditor() && InplaceEditor()->isVisible() && (state & gdFocused);
    const TSColDef* def = GetBindColDef(col);
    const QString text = GetCellDrawText(col, row);
    bool clipped = false;
    if (def && !def->LayoutData().empty() && !FSimpleFieldShow) {
        // A laid-out cell: one part per layout line, each showing the field its binding line
        // gives for the row's class (the column's field when the line binds none).
        const int lines = int(def->LayoutData().size());
        TIntf<ISClass> cls = obj->GetSClass();
        for (int i = 0; i < lines; ++i) {
            // Both edges are rounded from the full height, so the parts meet without gaps or
            // overlap. A height of 50 in 3 lines splits at 17 and 33.
            const int top = textArea.top() + int(std::lround(double(i) * textArea.height() / lines));
            const int bottom = textArea.top() + int(std::lround(double(i + 1) * textArea.height() / lines));
            TIntf<ISRowField> lineField = i == 0 ? field : def->GetFieldDefByClass(i, cls.Get());
            if (!lineField)
                lineField = field;
            QString lineText = i == 0 ? text : (lineField ? obj->GetDrawText(lineField.Get()) : QString());
            if (i > 0 && OnGetFieldDrawText)
                lineText = OnGetFieldDrawText(lineField.Get(), obj, col, row, lineText);
            TxFontRec lineFont = fontRec;
            TxDrawBackParam lineBack = back;
            if (i > 0)
                GetDrawParam(obj, lineField.Get(), false, lineBack, lineFont, row, col);
            const QRect part(textArea.left(), top, textArea.width(), bottom - top);
            // The compound assignment always evaluates its right side, so each part is drawn even
            // after an earlier one was found clipped.
            clipped |= DrawCellPart(p, part, obj, lineField.Get(), lineText, lineFont,
                selected || col == FSelColumn ? textColor : ColorOf(lineFont.Color), lineBack.Align, col, row,
                editorShown);
        }
    } else {
        clipped = DrawCellPart(
            p, textArea, obj, field.Get(), text, fontRec, textColor, back.Align, col, row, editorShown);
    }
    // Only the focused cell sets the tooltip, and it holds the full text only when that did not
    // fit. An empty hint removes the one left by the cell focused before.
    if (!editorShown && (state & gdFocused) && col == Col() && row == Row()) {
        QString hint = clipped ? text : QString();
        if (OnHint)
            OnHint(this, hint);
        setToolTip(hint);
        FLastHint = hint;
    }
    // A cell with only centred check boxes gets no focus frame; it is also the kind of cell that
    // GetCellEditRect gives no room for an editor.
    if (!fixed && (state & gdFocused) && !editorShown
        && !(text.isEmpty() && field && field->GetCheckBoxCentered() && field->GetCheckBoxItems())) {
        p.setPen(QPen(hasFocus() || AlwaysShowSelect() == TAlwaysShowSelectOption::assShowAsActive
                ? FocusRectColor
                : QColor(Qt::gray),
            2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(
            QRect(textArea.left() + 1, textArea.top() + 1, textArea.width() - 1, textArea.height() - 1));
    }
    // Painted last, so the cut or copy frame lies on top of the cell's background and focus frame.
    DrawClipboardMarks(p, col, row, rect);
}

// Draws the boxes and text of a cell or of one layout line, and returns true if the text did not
// fit, which DrawDataCell uses for the hint. Text hidden by the editor or drawn by OnCellDraw
// counts as fitting.
bool TSGrid::DrawCellPart(QPainter& p, QRect area, IBasicRow* obj, ISRowField* field, const QString& text,
    const TxFontRec& fontRec, const QColor& textColor, int align, int col, int row, bool editorShown)
{
    const QFont font = FontOf(fontRec);
    p.setFont(font);
    if (field) {
        int endX = area.left();
        CheckBoxWalk(&p, area, obj, field, text, font, nullptr, false, &endX);
        if (endX > area.left())
            area.setLeft(endX);
    }
    if (editorShown || text.isEmpty())
        return false;
    const QRect textRect = area.adjusted(3, 0, -3, 0);
    if (OnCellDraw) {
        OnCellDraw(field, obj, GetBindColDef(col), col, row, p, textRect, text);
        return false;
    }
    p.setPen(textColor);
    // 1 is right, 2 is centred, and any other value is left.
    const Qt::Alignment horz = align == 1 ? Qt::AlignRight : align == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    const int flags = horz | Qt::AlignVCenter | (field && field->GetWordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = p.fontMetrics().boundingRect(textRect, flags, text);
    p.drawText(textRect, flags, text);
    return needed.width() > textRect.width() || needed.height() > textRect.height();
}

void TSGrid::DrawClipboardMarks(QPainter& p, int col, int row, const QRect& rect)
{
    const TGridPasteData& paste = TGridPasteData::Instance();
    if (col < FixedCols() || !paste.AsPasteRow(this, FViewList->Items(row - 1)))
        return;
    QPen pen(ColorOf(paste.AsCut() ? kCutMarkColor : kCopyMarkColor), 1, Qt::DotLine);
    p.save();
    p.setPen(pen);
    // Neighbouring marked rows share one frame. Grid row r is item r - 1, so item r - 2 lies above
    // and item r below. With rows 3 and 4 marked, row 3 gets the top line and row 4 the bottom
    // one.
    const bool above = row > 1 && paste.AsPasteRow(this, FViewList->Items(row - 2));
    const bool below = row < FViewList->Count() && paste.AsPasteRow(this, FViewList->Items(row));
    if (!above) {
        p.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        // Each side is two one-pixel lines next to each other, which gives a frame two pixels
        // thick that stays inside the cell.
        p.drawLine(rect.left(), rect.top() + 1, rect.right(), rect.top() + 1);
    }
    if (!below) {
        p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        p.drawLine(rect.left(), rect.bottom() - 1, rect.right(), rect.bottom() - 1);
    }
    // The left side is drawn only in the first column after the fixed ones and the right side only
    // in the last, so the frame goes round the whole row and not each cell.
    if (col == FixedCols()) {
        p.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
        p.drawLine(rect.left() + 1, rect.top(), rect.left() + 1, rect.bottom());
    }
    if (col == ColCount() - 1) {
        p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        p.drawLine(rect.right() - 1, rect.top(), rect.right() - 1, rect.bottom());
    }
    p.restore();
}

void TSGrid::DrawTreeCell(
    QPainter& p, int row, const QRect& rect, TViewNodeData* node, const QColor& background)
{
    IBasicRow* obj = node->Obj.Get();
    const int level = obj->GetLevel();
    const int shift = GetNodeShift(obj);
    const int x = rect.left() + shift;
    const int cy = rect.top() + rect.height() / 2;
    const bool lastRow = row >= RowCount() - 1;
    if (FDrawLinkLine) {
        // The four colours repeat by level, so level 5 has the same as level 1.
        const QColor color = ColorOf(kLevelColors[level % 4]);
        bool downDrawn = false;
        if (level > FLevelFrom) {
            p.setPen(color);
            DrawDotHorzLine(p, x, x + GridModuleResources().Expand.width() / 2 + 1, cy);
        }
        if (!lastRow && obj->GetParent()) {
            // A later sibling means the line must go on below this row, from the middle of the
            // cell down.
            if (node->Next && level > FLevelFrom) {
                p.setPen(color);
                DrawDotVertLine(p, cy, rect.bottom(), x, true, row == 1 && !FLevelParentAsRoot, false);
                downDrawn = true;
            }
            if (row >= 2)
                for (TViewNodeData* a = node->VParent; a; a = a->VParent) {
                    // Each ancestor with a later sibling has a line passing through this row. It
                    // is drawn over the full height, at that ancestor's own shift and in its
                    // colour; leaving it out would break the line between the siblings.
                    const int aLevel = a->Obj->GetLevel();
                    if (a->Next && aLevel > FLevelFrom) {
                        p.setPen(ColorOf(kLevelColors[aLevel % 4]));
                        DrawDotVertLine(p, rect.top(), rect.bottom(),
                            rect.left() + GetNodeShift(a->Obj.Get()), false, false, false);
                    }
                }
        }
        // The upper half joins this row to the line coming from above. Grid row 1 has nothing but
        // the title above it and gets none.
        if (row >= 2 && level > FLevelFrom) {
            const bool afterParent = FViewList->Items(row - 2) == obj->GetParent().Get();
            p.setPen(color);
            DrawDotVertLine(p, rect.top(), cy, x, false, afterParent, !downDrawn);
        }
    }
    if (node->CountOfInheritor > 0 || (node->Branch && node->Branch->Count() > 0)) {
        const bool hot = row == FHotBtnRow;
        const TGridModuleResources& res = GridModuleResources();
        // A node that has its branch is open and shows the collapse picture; one without it shows
        // expand. The hot forms follow FHotBtnRow, which MouseOverCell keeps up to date.
        const QImage& button
            = node->Branch ? (hot ? res.CollapseA : res.Collapse) : (hot ? res.ExpandA : res.Expand);
        const QRect target(x - button.width() / 2, cy - button.height() / 2, button.width(), button.height());
        // Covers the tree lines that cross the button's place, as they would show through the
        // transparent parts of its picture.
        p.fillRect(target, background);
        DrawBitmapUnscaledTransparent(p, target.left(), target.top(), button, clDefault);
    }
    if (const QPixmap* image = RowImage(obj))
        p.drawPixmap(rect.left() + shift + 6, cy - image->height() / 2, *image);
}

} // namespace grid
