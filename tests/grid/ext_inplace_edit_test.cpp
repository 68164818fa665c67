// The extended editor driven by mouse and keys: the button, the drop-down list (rows, placement,
// type-ahead, choosing), growth with the text, and the pictures of an open list and editor.
#include "ext_grid_test_helpers.h"
#include "uExtInplaceEdit.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

// The tests live in the grid namespace rather than pulling it in: the unity build puts other
// files after this one, whose headers name the core's types of the same names.
namespace grid {
using gridtest::TTestExtGrid;

namespace {

// Types text the key tables of the test library do not know (Chinese), one character at a time.
void TypeText(QWidget* target, const QString& text)
{
    // The events carry key code 0 and just the text, so the editor has to take the character from
    // the event's text. One QChar is one UTF-16 unit, which is enough for the characters used
    // here.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
    }
}

// A shown and focused grid with one pick-list cell at (2, 3) and one button cell at (3, 3). The
// handlers read the fields when they are called, so a test may set pickText and pickWidth up to
// the moment the list is opened.
struct Fixture {
    TTestExtGrid g;
    QString pickText;
    int pickWidth = 0;
    int buttonClicks = 0;
    Fixture()
    {
        g.resize(460, 280);
        // The widget reference is left as it came, so the editor uses its own default list. A
        // width of 0 gives a list as wide as the editor; 160 gives a list 160 pixels wide.
        g.OnGetPicklist = [this](TExtDrawGrid*, int, int, QWidget*&, int& width, QString& simple) {
            simple = pickText;
            width = pickWidth;
        };
        g.OnEditButtonClick = [this](TExtDrawGrid*) { ++buttonClicks; };
        g.Styles[{2, 3}] = TSSEditStyle::esPickList;
        g.Styles[{3, 3}] = TSSEditStyle::esEllipsis;
        g.show();
        // Activation and focus come before the event round, so that the grid can receive the keys
        // that the tests send next.
        g.activateWindow();
        g.setFocus();
        QApplication::processEvents();
    }
    // Selects the cell and then opens the editor with F2. A fatal assertion cannot be used in a
    // function that returns a value, so a failed open is reported here and may return null;
    // callers have to check the pointer.
    TExtInplaceEdit* OpenEditor(int c, int r)
    {
        g.GoToCell(c, r, true, true);
        QTest::keyClick(&g, Qt::Key_F2);
        auto* ed = dynamic_cast<TExtInplaceEdit*>(g.InplaceEditor());
        EXPECT_TRUE(ed && ed->isVisible());
        return ed;
    }
    // Finds the child widget under the button's centre and clicks that child, with the point
    // mapped into its own coordinates. The fatal assertion leaves just this function, so the
    // calling test goes on to its own checks.
    void PressButton(TExtInplaceEdit* ed)
    {
        const QPoint pt = ed->ButtonRect().center();
        QWidget* button = ed->childAt(pt);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(ed, pt));
    }
};

} // namespace

TEST(ExtInplaceEdit, ListRowsAndPlacement)
{
    // Three items give three rows, while twenty items are cut off at fifteen rows and the rest has
    // to be scrolled to. The expected height is rows times the item height plus 4 pixels.
    struct Case {
        int items;
        int rows;
    };
    for (const Case& c : {Case {3, 3}, Case {20, 15}}) {
        Fixture f;
        QStringList items;
        for (int i = 0; i < c.items; ++i)
            items << QStringLiteral("item %1").arg(i);
        f.pickText = items.join(QLatin1Char(','));
        TExtInplaceEdit* ed = f.OpenEditor(2, 3);
        ASSERT_TRUE(ed);
        f.PressButton(ed);
        ASSERT_TRUE(ed->ListVisible());
        TPopupListbox* list = ed->DefaultPickList();
        EXPECT_EQ(list->count(), c.items);
        EXPECT_EQ(list->height(), c.rows * list->ItemHeight() + 4) << c.items;
        EXPECT_EQ(list->geometry().top(), ed->mapToGlobal(QPoint(0, ed->height())).y()) << "below the editor";
        EXPECT_EQ(list->width(), ed->width());
        EXPECT_TRUE(ed->hasFocus()) << "the editor keeps the focus";
    }
    // Near the bottom of the screen the list opens above the editor.
    Fixture f;
    f.pickText = QStringLiteral("a,b,c,d,e,f");
    const QRect screen = f.g.screen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a screen bottom of
    // 767 and a height of 280 the grid moves to 488 and ends exactly on 767, which leaves no room
    // under row 8 for six items.
    f.g.move(f.g.x(), screen.bottom() - f.g.height() + 1);
    QApplication::processEvents();
    // The style has to be set before the editor opens; the fixture prepares a pick list for row 3
    // alone.
    f.g.Styles[{2, 8}] = TSSEditStyle::esPickList;
    TExtInplaceEdit* ed = f.OpenEditor(2, 8);
    ASSERT_TRUE(ed);
    ASSERT_EQ(ed->EditStyle(), TSSEditStyle::esPickList);
    // Alt+Down is the keyboard's way to the same list that the button opens.
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(ed->ListVisible());
    // Adding 1 to the inclusive bottom gives the first pixel row under the list, which must be the
    // editor's top row: the two touch without overlapping.
    EXPECT_EQ(ed->DefaultPickList()->geometry().bottom() + 1, ed->mapToGlobal(QPoint(0, 0)).y());
}

// The handler answers with an empty string here. The editor then does not even create its default
// list, so the pointer stays null and must not be used.
TEST(ExtInplaceEdit, NoValuesNoList)
{
    Fixture f;
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    f.PressButton(ed);
    EXPECT_FALSE(ed->ListVisible());
    EXPECT_EQ(ed->DefaultPickList(), nullptr);
}

// A, then B 300 later, builds the search "ab", whose first match is "abacus". After a further 4001
// the old search has lapsed, so B starts a new one and finds "banana". Had it not lapsed, "abb"
// would match none of the items.
TEST(ExtInplaceEdit, TypeAheadRestartsAfterPause)
{
    Fixture f;
    f.pickText = QStringLiteral("apple,abacus,about,banana,bread");
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    f.PressButton(ed);
    TPopupListbox* list = ed->DefaultPickList();
    qint64 now = 100000;
    // The clock reads the local variable by reference, so adding to it moves the list's time and
    // the test needs no real waiting. It is installed before the first key, so that both keys are
    // timed by the same clock.
    list->Clock = [&] { return now; };
    QTest::keyClick(list, Qt::Key_A);
    now += 300;
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(list->currentItem()->text(), "abacus");
    now += 4001;
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(list->SearchText(), "b");
    EXPECT_EQ(list->currentItem()->text(), "banana");
    // Enter takes the value.
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_FALSE(ed->ListVisible());
    EXPECT_EQ(ed->toPlainText(), "banana");
}

// The cell's text "2,3" is not among the items, so the list opens without a current row and Return
// has nothing to take over. It still closes the list.
TEST(ExtInplaceEdit, EmptyChoiceKeepsTextAndEscClosesOnlyTheList)
{
    Fixture f;
    f.pickText = QStringLiteral("x,y");
    int cancels = 0;
    f.g.OnCancelEdit = [&](TExtDrawGrid*) { ++cancels; };
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    f.PressButton(ed);
    ASSERT_EQ(ed->DefaultPickList()->currentRow(), -1) << "the text matches no item";
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(ed->toPlainText(), "2,3");
    // Opening the list again also proves that Return closed it, since Alt+Down on an open list
    // closes it.
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(ed->ListVisible());
    // The first Escape is used up by the list, and the edit goes on without a cancel event. The
    // second one reaches the editor, hides it and reports exactly one cancel.
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_FALSE(ed->ListVisible());
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(cancels, 0);
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(cancels, 1);
}

// The same button position serves both styles. With the ellipsis style a click goes to the grid's
// event and no list is opened.
TEST(ExtInplaceEdit, EllipsisButtonReportsClicks)
{
    Fixture f;
    TExtInplaceEdit* ed = f.OpenEditor(3, 3);
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->EditStyle(), TSSEditStyle::esEllipsis);
    f.PressButton(ed);
    EXPECT_EQ(f.buttonClicks, 1);
    EXPECT_FALSE(ed->ListVisible());
}

TEST(ExtInplaceEdit, GrowsWithLinesNotPastTheClientBottom)
{
    Fixture f;
    gridtest::FillBill(f.g);
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    const int cellHeight = f.g.CellRect(2, 3).height();
    EXPECT_EQ(ed->height(), cellHeight);
    // The caret goes to the end of the text first, so that the break is added after it.
    // Ctrl+Return inserts a line break, whereas plain Return is not used for this.
    QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_Return, Qt::ControlModifier);
    TypeText(ed, QStringLiteral("人工回填"));
    // The two-line height is kept as a measure for the third line; line heights depend on the
    // font, so no pixel numbers are fixed here.
    const int twoLines = ed->height();
    EXPECT_GT(twoLines, cellHeight);
    QTest::keyClick(ed, Qt::Key_Return, Qt::ControlModifier);
    TypeText(ed, QStringLiteral("分层夯实"));
    EXPECT_GT(ed->height(), twoLines);
    QApplication::processEvents();
    testsupport::SaveScreenshot(f.g, QStringLiteral("grid_base/editor_three_lines"));

    // On the last visible row the editor stops at the client bottom.
    f.g.GoToCell(1, 9, true, true);
    ed = f.OpenEditor(1, 9);
    // Eight breaks make nine lines, far more than the strip left under the top of row 9 in a grid
    // 280 pixels high, so the limit has to take effect.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(ed, Qt::Key_Return, Qt::ControlModifier);
    // Both sides are inclusive pixel positions: in a viewport of height h the last row is h - 1.
    EXPECT_LE(ed->geometry().bottom(), f.g.viewport()->height() - 1);
}

TEST(ExtInplaceEdit, Screenshots)
{
    // Both button styles, one editor each, side by side in one picture.
    QImage both;
    {
        Fixture f;
        gridtest::FillBill(f.g);
        QImage parts[2];
        int i = 0;
        // The grid moves its editor from cell to cell, so the two button styles cannot be on show
        // together. Each is grabbed in turn.
        for (int col : {2, 3}) {
            TExtInplaceEdit* ed = f.OpenEditor(col, 3);
            ASSERT_TRUE(ed);
            QApplication::processEvents();
            parts[i++] = f.g.grab().toImage();
        }
        // Twice the height of one picture: the pick-list cell is drawn in the upper half and the
        // ellipsis cell in the lower half.
        both = QImage(parts[0].width(), parts[0].height() * 2, QImage::Format_ARGB32);
        // The painter ends with this block, before the image is turned into a pixmap. An image
        // should not be read or replaced while a painter is still active on it.
        QPainter p(&both);
        p.drawImage(0, 0, parts[0]);
        p.drawImage(0, parts[0].height(), parts[1]);
    }
    QLabel label;
    label.setPixmap(QPixmap::fromImage(both));
    label.resize(both.size());
    testsupport::SaveScreenshot(label, QStringLiteral("grid_base/editor_buttons"));

    // An open list drawn where it stands over the grid.
    Fixture f;
    gridtest::FillBill(f.g);
    // The third value contains a comma itself, which is why it stands in quotes within the
    // comma-separated text.
    f.pickText = QStringLiteral("C30 混凝土,C35 混凝土,\"钢筋, HRB400\",基础模板,脚手架");
    f.pickWidth = 160;
    // The cell's text equals the fourth item, and it is set before the editor opens. The list then
    // starts with that item current, unlike a list opened on a text that matches nothing.
    f.g.Texts[{2, 3}] = QStringLiteral("基础模板");
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    f.PressButton(ed);
    ASSERT_TRUE(ed->ListVisible());
    EXPECT_EQ(ed->DefaultPickList()->currentItem()->text(), "基础模板");
    EXPECT_EQ(ed->DefaultPickList()->width(), 160) << "the owner's wider list width";
    QApplication::processEvents();
    QImage shot = f.g.grab().toImage();
    {
        // The list is a window of its own and is missing from the grid's grab. It is therefore
        // grabbed separately and painted at its screen position, mapped back into the grid. The
        // inner block ends the painter before the picture is used.
        QPainter p(&shot);
        TPopupListbox* list = ed->DefaultPickList();
        p.drawPixmap(f.g.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    }
    label.setPixmap(QPixmap::fromImage(shot));
    label.resize(shot.size());
    testsupport::SaveScreenshot(label, QStringLiteral("grid_base/picklist"));
}

// Covers one continuous gesture: press on the button, move onto the list, let go. Choosing happens
// on the release, without a second click.
TEST(ExtInplaceEdit, PressOnTheButtonCarriesOntoTheList)
{
    Fixture f;
    f.pickText = QStringLiteral("甲级,乙级,丙级,丁级");
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    QWidget* button = ed->childAt(ed->ButtonRect().center());
    ASSERT_NE(button, nullptr);
    // Just the press is sent, because the checks that follow need the state while the mouse button
    // is still down.
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(ed->ListVisible()) << "a press on the pick-list button drops the list at once";
    EXPECT_TRUE(ed->ButtonPressed());
    // Still holding the button, the mouse goes down onto the third item and lets go there.
    TPopupListbox* list = ed->DefaultPickList();
    const QPoint onItem = list->viewport()->mapToGlobal(list->visualItemRect(list->item(2)).center());
    // While a mouse button is held, Qt keeps sending the mouse events to the widget that took the
    // press. The events therefore go to the editor's button although the pointer is over the list,
    // with the point given both in the button's coordinates and on the screen.
    auto send = [&](QEvent::Type type, Qt::MouseButton button_, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, button->mapFromGlobal(QPointF(onItem)), QPointF(onItem), button_, buttons, {});
        QApplication::sendEvent(button, &ev);
    };
    // A move reports no changed button but does report the held one; the release below is the
    // reverse. The editor can tell a drag from a plain hover by this.
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(ed->ButtonPressed()) << "the button lets go once the list has the press";
    EXPECT_EQ(list->currentRow(), 2);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(ed->ListVisible());
    EXPECT_EQ(ed->toPlainText(), "丙级");
}

// Taking a value from the list changes the editor's text and so fires the change event. During
// that event the pick-list handler must be unset, and afterwards it must be back for the next
// opening.
TEST(ExtInplaceEdit, ChosenValueIsSetWithThePickListEventDetached)
{
    Fixture f;
    f.pickText = QStringLiteral("x,y,z");
    int changes = 0;
    bool detached = true;
    // The flag stays true only if the handler was unset at each change. It would also stay true
    // without a change, so the count is checked to be above zero as well.
    f.g.OnEditChange = [&](TExtDrawGrid* g) {
        ++changes;
        detached = detached && !g->OnGetPicklist;
    };
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(ed->ListVisible());
    // Makes "y" current in the open list without taking it yet. The Alt+Down that follows closes
    // the list and takes the current item, as Enter does.
    ed->DefaultPickList()->setCurrentRow(1);
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(ed->toPlainText(), "y");
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(detached);
    ASSERT_TRUE(f.g.OnGetPicklist) << "reconnected afterwards";
    // A list needs the values from the handler, so a list that opens once more shows that the
    // handler was really put back.
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(ed->ListVisible());
}

TEST(ExtInplaceEdit, AClickOnAnEntryOfTheListChoosesIt)
{
    // Clicked as in every list: the press and release go to the list's own window, which the
    // desktop may make active on the press (the editor then loses the focus to another window);
    // the entry clicked becomes the value.
    Fixture f;
    f.pickText = QStringLiteral("甲级,乙级,丙级,丁级");
    TExtInplaceEdit* ed = f.OpenEditor(2, 3);
    ASSERT_TRUE(ed);
    QTest::keyClick(ed, Qt::Key_Down, Qt::AltModifier);
    TPopupListbox* list = ed->DefaultPickList();
    ASSERT_TRUE(ed->ListVisible() && list);
    // The mouse events are sent to the native window instead of the list widget, so Qt itself
    // decides which child gets them. The handle exists once the list has been shown as a window.
    QWindow* window = list->windowHandle();
    ASSERT_NE(window, nullptr);
    // Item rectangles are relative to the viewport, but the window expects points relative to the
    // whole list, so the offset of the viewport has to be added.
    const QPoint onItem = list->viewport()->mapTo(list, list->visualItemRect(list->item(2)).center());
    QTest::mousePress(window, Qt::LeftButton, {}, onItem);
    // A window manager that activates every clicked window does so with the press.
    list->activateWindow();
    // activateWindow() is just a request to the window system. This call changes the active window
    // within Qt at once, so the editor loses the focus between press and release, which must not
    // close the list before the item is chosen.
    QApplication::setActiveWindow(list);
    QTest::mouseRelease(window, Qt::LeftButton, {}, onItem);
    EXPECT_FALSE(ed->ListVisible());
    EXPECT_EQ(ed->toPlainText(), "丙级");
}

} // namespace grid
