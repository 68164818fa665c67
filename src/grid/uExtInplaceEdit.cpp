// The extended in-place editor: growth with its text, the button, the dotted frame, and the
// drop-down list of values with its type-ahead search.
#include "uExtInplaceEdit.h"

#include "uCommaText.h"
#include "uExtDrawGrid.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

namespace grid {

namespace {

// Edits a grid cell in place over the grid's viewport. Loading a cell picks the edit style, and
// the style decides whether a button stands at the right edge; text changes then run the layout,
// which sizes the editor, its margins and the button. The button and the keyboard both reach the
// list through DropDown and CloseUp, which share FActiveList and FListVisible: DropDown sets them,
// and CloseUp does nothing without them. While a list is open, navigation keys and mouse presses
// dragged off the button are forwarded to it, and closing with acceptance writes the chosen value
// into the text.
constexpr int kMaxListRows = 15;
// Milliseconds between two typed characters after which the search starts afresh; a gap of exactly
// 4000 still extends the old text.
constexpr int kSearchPause = 4000;
constexpr int kMaxSearch = 32;

} // namespace

// ---------------------------------------------------------------------------------------------
// TPopupListbox

TPopupListbox::TPopupListbox(QWidget* owner)
    : QListWidget(owner)
    , Clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The list never takes the focus from the editor, not even when it is clicked.
    setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setUniformItemSizes(true);
    setFont(QFont(QStringLiteral("微软雅黑"), 9));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// DropDown uses this height both for the popup's total height and for the size hints of its rows,
// so the two must keep coming from here.
int TPopupListbox::ItemHeight() const
{
    return QFontMetrics(font()).height() + 6;
}

// Printable characters build up a prefix, and the first row that starts with it, ignoring case,
// becomes current. "B" and then "e" one second later looks for "Be"; with five seconds between
// them the second key looks for "e" alone. Without a match the current row stays and the prefix is
// kept.
void TPopupListbox::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    // Backspace drops the whole prefix, not its last character, before the base class sees the
    // key.
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Escape) {
        FSearchText.clear();
        QListWidget::keyPressEvent(e);
        return;
    }
    if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() <= 0xF8F5) {
        const qint64 now = Clock();
        if (now - FSearchTickCount > kSearchPause)
            FSearchText.clear();
        // The time is renewed even when the prefix is full, so steady typing past 32 characters
        // drops the extra ones but keeps the prefix alive.
        FSearchTickCount = now;
        if (FSearchText.size() < kMaxSearch)
            FSearchText += text;
        for (int i = 0; i < count(); ++i) {
            if (item(i)->text().startsWith(FSearchText, Qt::CaseInsensitive)) {
                setCurrentRow(i);
                break;
            }
        }
        e->accept();
        return;
    }
    QListWidget::keyPressEvent(e);
}

// Moves the current row by one for each event, whatever the size of the delta, and stops at both
// ends. With no current row (-1) a downward turn selects row 0; an empty list stays as it is.
void TPopupListbox::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    if (delta < 0 && currentRow() < count() - 1)
        setCurrentRow(currentRow() + 1);
    else if (delta > 0 && currentRow() > 0)
        setCurrentRow(currentRow() - 1);
    e->accept();
}

// The base class handles the release first, so that the current row is settled before OnRelease
// closes the list. A release outside the viewport reports false, which DropDown's handler turns
// into a cancel.
void TPopupListbox::mouseReleaseEvent(QMouseEvent* e)
{
    QListWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && OnRelease)
        OnRelease(viewport()->rect().contains(e->position().toPoint()));
}

// ---------------------------------------------------------------------------------------------
// The editor's button

class TExtInplaceEdit::TButton : public QWidget {
public:
    explicit TButton(TExtInplaceEdit* editor)
        : QWidget(editor)
        , FEditor(editor)
    {
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const int bw = r.width();
        // The gap between the dots, from 1 to 3 pixels. A button 16 wide gives m = 2 and x0 = 3,
        // so the dots start at 3, 7 and 11 and leave 3 pixels free on either side.
        const int m = std::clamp((bw - 12) / 2, 1, 3);
        int x0 = (bw - 2 * m - 6) / 2;
        int y0 = (FEditor->height() - 2) / 2;
        if (FEditor->FPressed) {
            ++x0;
            ++y0;
        }
        if (FEditor->FEditStyle == TSSEditStyle::esPickList) {
            // Five rows of 9, 7, 5, 3 and 1 pixels make a triangle pointing down.
            for (int i = 0; i < 5; ++i)
                p.fillRect(x0 + i, y0 + i, 9 - 2 * i, 1, Qt::black);
        } else {
            for (int x : {x0, x0 + m + 2, x0 + 2 * m + 4})
                p.fillRect(x, y0, 2, 2, Qt::black);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // A press while the list is open cancels it and starts no tracking, so the same click does
        // not open it again.
        if (FEditor->FListVisible) {
            FEditor->CloseUp(false);
            return;
        }
        FEditor->FTracking = true;
        FEditor->FPressed = true;
        update();
        if (FEditor->FEditStyle == TSSEditStyle::esPickList)
            FEditor->DropDown();
    }
    // Follows a held press. Over the open list the press is handed over to it; elsewhere the
    // button looks pressed just while the pointer is above it, which also decides whether the
    // release counts as a click.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (FPressOnList) {
            ForwardToList(e);
            return;
        }
        if (!FEditor->FTracking)
            return;
        QWidget* list = FEditor->FActiveList;
        if (FEditor->FListVisible && list
            && list->rect().contains(list->mapFromGlobal(e->globalPosition()).toPoint())) {
            // The press goes on as a press on the list: the button lets go, the list takes over.
            FEditor->FTracking = false;
            FEditor->FPressed = false;
            update();
            FPressOnList = true;
            // The list has not seen the original press, which went to the button, so it gets one
            // of its own before the moves and the release that follow.
            QMouseEvent press(QEvent::MouseButtonPress, e->position(), e->globalPosition(), Qt::LeftButton,
                Qt::LeftButton, e->modifiers());
            ForwardToList(&press);
            return;
        }
        const bool over = rect().contains(e->position().toPoint());
        if (over != FEditor->FPressed) {
            FEditor->FPressed = over;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The flag is cleared before forwarding, because the release can close the list and must
        // not leave the next press tied to it.
        if (std::exchange(FPressOnList, false)) {
            ForwardToList(e);
            return;
        }
        // Read before the reset: it is false when the pointer was dragged off the button, and then
        // the ellipsis click is dropped.
        const bool wasPressed = FEditor->FPressed;
        FEditor->FTracking = false;
        FEditor->FPressed = false;
        update();
        if (e->button() == Qt::LeftButton && wasPressed && FEditor->FEditStyle == TSSEditStyle::esEllipsis)
            FEditor->ExtGrid()->EditButtonClick();
    }
    // By default Qt treats a double click as another press, which would close the list that the
    // first click has just opened.
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }

private:
    // Hands a mouse event of this button's press on to the list widget under its point.
    void ForwardToList(QMouseEvent* e)
    {
        QWidget* list = FEditor->FActiveList;
        if (!list || !list->isVisible())
            return;
        QWidget* target = list;
        // Scroll areas take their mouse input on the viewport, so the event goes there and its
        // position is mapped into the viewport's coordinates.
        if (auto* view = qobject_cast<QAbstractScrollArea*>(list))
            target = view->viewport();
        const QPointF local = target->mapFromGlobal(e->globalPosition());
        QMouseEvent copy(e->type(), local, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
        QCoreApplication::sendEvent(target, &copy);
    }
    TExtInplaceEdit* FEditor;
    bool FPressOnList = false;
};

// ---------------------------------------------------------------------------------------------
// TExtInplaceEdit

TExtInplaceEdit::TExtInplaceEdit(TExtDrawGrid* grid)
    : TSSInplaceEdit(grid)
{
    FButtonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    FButton = new TButton(this);
    FButton->hide();
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The insets come from the viewport margins set in LayoutText; a document margin would add to
    // them and upset the measured height.
    document()->setDocumentMargin(0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The viewport margins show the editor's own background, so it takes the colour of the text
    // area.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (isVisible())
            LayoutText();
    });
}

TExtInplaceEdit::~TExtInplaceEdit() = default;

// The unchecked cast holds because the constructor accepts nothing but a TExtDrawGrid.
TExtDrawGrid* TExtInplaceEdit::ExtGrid() const
{
    return static_cast<TExtDrawGrid*>(Grid());
}

QRect TExtInplaceEdit::ButtonRect() const
{
    if (FEditStyle == TSSEditStyle::esSimple)
        return {};
    return QRect(width() - FButtonWidth, 0, FButtonWidth, height());
}

void TExtInplaceEdit::SetEditStyle(TSSEditStyle value)
{
    FEditStyle = value;
    // Leaving the pick-list style detaches the list, while FPickList keeps the last one for a
    // return to that style.
    FActiveList = value == TSSEditStyle::esPickList ? FPickList : nullptr;
    FButton->setVisible(value != TSSEditStyle::esSimple);
    update();
}

void TExtInplaceEdit::LoadCellContents()
{
    // The style comes before the contents, because a text change in a visible editor runs the
    // layout, and that needs the new button width.
    SetEditStyle(Grid()->GetCellEditStyle(Grid()->FInplaceCol, Grid()->FInplaceRow));
    TSSInplaceEdit::LoadCellContents();
}

// Sums the heights of the paragraphs, each rounded up to whole pixels: two lines of 14.3 count as
// 29. A paragraph without height counts as one font line.
int TExtInplaceEdit::TextHeight(const QString& text, int width) const
{
    // Laid out as the edit lays out its paragraphs: wrapping at word boundaries, or anywhere in
    // a word longer than the line.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetrics fm(font());
    int height = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        qreal paragraphHeight = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            paragraphHeight += line.height();
        }
        layout.endLayout();
        height += paragraphHeight > 0 ? int(std::ceil(paragraphHeight)) : fm.height();
    }
    return height;
}

// Fits the editor to its text. The height is the cell's or the text's plus 6, whichever is larger:
// a cell 20 high with 28 pixels of text grows to 34. The flag makes a nested call return at once
// while the geometry is changing.
void TExtInplaceEdit::LayoutText()
{
    if (FInLayout)
        return;
    FInLayout = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard {FInLayout};
    FButtonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QRect bounds = geometry();
    ExtGrid()->GetEditRect(Grid()->Col(), Grid()->Row(), bounds);
    const int buttonWidth = FEditStyle == TSSEditStyle::esSimple ? 0 : FButtonWidth;
    // The 6 pixels are the left and right margins of 3 set below; the lower limit keeps the
    // wrapping width positive in very narrow cells.
    const int textWidth = std::max(1, bounds.width() - 6 - buttonWidth);
    QString text = toPlainText();
    // An empty text, or an empty last line, is measured with sample characters, so the height does
    // not jump when the first character is typed there.
    if (text.isEmpty())
        text = QStringLiteral("干Fg");
    else if (text.endsWith(QLatin1Char('\n')))
        text += QStringLiteral("干");
    const int textHeight = TextHeight(text, textWidth);
    bounds.setHeight(std::max(bounds.height(), textHeight + 6));
    int top = 3;
    // Spare room is split evenly: 14 pixels of text in a height of 40 start at 13.
    if (bounds.height() - textHeight > 6)
        top = (bounds.height() - textHeight) / 2;
    const int clientHeight = Grid()->viewport()->height();
    // QRect's bottom is the last row inside, so clientHeight - 1 is the lowest row allowed. Text
    // cut off here is reached by scrolling, hence the ensureCursorVisible at the end.
    if (bounds.bottom() >= clientHeight)
        bounds.setBottom(clientHeight - 1);
    const int textBottom = std::min(bounds.height() - top, textHeight + 2 * top);
    setGeometry(bounds);
    setViewportMargins(3, top, 3 + buttonWidth, std::max(0, bounds.height() - textBottom));
    // Must follow setGeometry, because ButtonRect reads the editor's new width and height.
    FButton->setGeometry(ButtonRect());
    ensureCursorVisible();
}

// Asks the grid for either a comma text or a widget of its own; the widget wins. A comma text
// fills the default popup, which is created on first use and then kept. With neither, nothing
// opens.
void TExtInplaceEdit::DropDown()
{
    if (FListVisible)
        return;
    QString simpleText;
    int listWidth = 0;
    QWidget* list = nullptr;
    ExtGrid()->GetPickList(Grid()->Col(), Grid()->Row(), simpleText, listWidth, list);
    if (!list && !simpleText.isEmpty()) {
        if (!FDefPickList) {
            FDefPickList = new TPopupListbox(window());
            FDefPickList->hide();
            FDefPickList->OnRelease = [this](bool inside) { CloseUp(inside); };
        }
        FDefPickList->clear();
        FDefPickList->addItems(CommaItems(simpleText, true));
        list = FDefPickList;
    }
    FPickList = list;
    FActiveList = list;
    if (!list)
        return;
    int w = listWidth == 0 ? width() : std::max(listWidth, width());
    int h = list->height();
    if (!dynamic_cast<TPopupListbox*>(list))
        w = std::max(w, list->width()); // a calendar or other own popup keeps at least its size
    if (auto* popup = dynamic_cast<TPopupListbox*>(list)) {
        popup->setPalette(palette());
        // At most 15 rows show at once: 3 rows of 20 make 64 pixels, and 40 rows are cut to 304.
        h = std::min(popup->count(), kMaxListRows) * popup->ItemHeight() + 4;
        for (int i = 0; i < popup->count(); ++i)
            popup->item(i)->setSizeHint(QSize(0, popup->ItemHeight()));
        // Cleared first, so that a text missing from the list leaves no row current and accepting
        // then changes nothing.
        popup->setCurrentRow(-1);
        for (int i = 0; i < popup->count(); ++i)
            if (popup->item(i)->text().compare(toPlainText(), Qt::CaseInsensitive) == 0) {
                popup->setCurrentRow(i);
                break;
            }
    }
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const QRect screenRect = screen() ? screen()->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // The list opens below the editor, or above it when it would pass the screen's usable bottom;
    // an exact fit still stays below.
    int y = topLeft.y() + height();
    if (y + h > screenRect.bottom() + 1)
        y = topLeft.y() - h;
    list->setGeometry(topLeft.x(), y, w, h);
    list->show();
    FListVisible = true;
    update();
}

// Closes the list and, when accepted, takes over its value. A repeated call returns at once.
// OnGetPickValue runs before the list is hidden, on a cancel too, with index -1 for a list other
// than the default one.
void TExtInplaceEdit::CloseUp(bool accept)
{
    if (!FListVisible || !FActiveList)
        return;
    bool setEditText = true;
    QString value;
    TExtDrawGrid* grid = ExtGrid();
    if (FActiveList == FDefPickList) {
        const int index = FDefPickList->currentRow();
        if (index >= 0)
            value = FDefPickList->item(index)->text();
        if (grid->OnGetPickValue)
            grid->OnGetPickValue(index, value, accept, setEditText);
    } else {
        if (accept)
            value = FActiveList->property("text").toString().left(126);
        if (grid->OnGetPickValue)
            grid->OnGetPickValue(-1, value, accept, setEditText);
    }
    // Asked before hiding, since hiding the active window changes the answer.
    const bool listActive = QApplication::activeWindow() == FActiveList->window();
    FActiveList->hide();
    FListVisible = false;
    if (listActive) {
        // The desktop made the clicked list active: the editor's window takes the keys again.
        window()->activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    }
    update();
    if (accept && grid->CanEditModify() && !value.isEmpty()) {
        // The owner's list event stays out of reach while the chosen value goes in.
        auto pickListEvent = std::exchange(grid->OnGetPicklist, nullptr);
        const auto reconnect = qScopeGuard([&] { grid->OnGetPicklist = std::move(pickListEvent); });
        setPlainText(value);
        // Has to follow setPlainText, which resets the modified flag.
        document()->setModified(setEditText);
    }
    SelectAllText();
}

void TExtInplaceEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool alt = e->modifiers() & Qt::AltModifier;
    const bool altArrow = alt && (key == Qt::Key_Up || key == Qt::Key_Down);
    if (FEditStyle == TSSEditStyle::esPickList || FListVisible
        || (FEditStyle == TSSEditStyle::esEllipsis && altArrow)) {
        if (altArrow) {
            if (FListVisible)
                CloseUp(true);
            else
                DropDown();
            e->accept();
            return;
        }
        // Enter accepts and then goes on to the base class, whereas Escape is used up by closing
        // the list and does not reach it.
        if (FListVisible && (key == Qt::Key_Return || key == Qt::Key_Enter))
            CloseUp(true);
        else if (FListVisible && key == Qt::Key_Escape) {
            CloseUp(false);
            e->accept();
            return;
        }
    }
    if (FListVisible && FActiveList
        && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down)) {
        QCoreApplication::sendEvent(FActiveList, e);
        return;
    }
    TSSInplaceEdit::keyPressEvent(e);
}

void TExtInplaceEdit::focusOutEvent(QFocusEvent* e)
{
    // A desktop that activates the clicked list takes the focus to the list's window: the list
    // stays open so that its release can choose the entry.
    const bool toOwnList = FListVisible && FActiveList && e->reason() == Qt::ActiveWindowFocusReason
        && QApplication::activeWindow() == FActiveList->window();
    if (!toOwnList)
        CloseUp(false);
    TSSInplaceEdit::focusOutEvent(e);
}

bool TExtInplaceEdit::event(QEvent* e)
{
    const bool result = TSSInplaceEdit::event(e);
    if (e->type() == QEvent::Paint) {
        // The dotted frame around the text part, drawn after the edit has painted itself.
        QPainter p(this);
        p.setPen(QPen(ExtGrid()->FocusFrameColor(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The frame stops short of the button: an editor 100 wide with a button of 16 ends at 83.
        // drawRect covers one pixel more than the rectangle's size, hence the adjustment by -1.
        const int right = width() - (FEditStyle == TSSEditStyle::esSimple ? 0 : FButtonWidth) - 1;
        p.drawRect(QRect(QPoint(0, 0), QPoint(right, height() - 1)).adjusted(0, 0, -1, -1));
    }
    return result;
}

void TExtInplaceEdit::wheelEvent(QWheelEvent* e)
{
    if (FListVisible && FActiveList)
        QCoreApplication::sendEvent(FActiveList, e);
    TSSInplaceEdit::wheelEvent(e);
}

} // namespace grid
