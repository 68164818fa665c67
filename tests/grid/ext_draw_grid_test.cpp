// The extended draw grid driven by mouse and keys: title-row buttons, right-button column drags,
// cancel on Esc, the current-row frame and the darkened highlight colour.
#include "ext_grid_test_helpers.h"
#include "uResources.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

// The tests live in the grid namespace rather than pulling it in: the unity build puts other
// files after this one, whose headers name the core's types of the same names.
namespace grid {
using gridtest::TTestExtGrid;

namespace {

// Pending events are run before returning, so that the window is shown and laid out when a test
// takes cell rectangles from it or sets the focus. For a grid inside a window, pass the window,
// since it is the one activated.
void ShowGrid(QWidget& w)
{
    w.resize(460, 280);
    w.show();
    w.activateWindow();
    QApplication::processEvents();
}

// Presses at `from`, moves in four equal steps and releases at `to`; over 80 pixels the moves land
// at 20, 40, 60 and 80. Each move is built by hand so that it carries `button` as held down, which
// is what tells a drag from plain hovering.
void Drag(QWidget* viewport, QPoint from, QPoint to, Qt::MouseButton button)
{
    QTest::mousePress(viewport, button, {}, from);
    for (int i = 1; i <= 4; ++i) {
        const QPointF pt = from + (to - from) * i / 4;
        QMouseEvent move(
            QEvent::MouseMove, pt, viewport->mapToGlobal(pt), Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, button, {}, to);
}

} // namespace

TEST(ExtDrawGrid, DarkenColor)
{
    // Each channel drops to 85 percent with the fraction cut off, not rounded: 10 gives 8.5 and so
    // 8, 255 gives 216.75 and so 216.
    EXPECT_EQ(DarkenColor(QColor(200, 100, 10)), QColor(170, 85, 8));
    EXPECT_EQ(DarkenColor(QColor(255, 255, 255)), QColor(216, 216, 216));
}

TEST(ExtDrawGrid, TitleButtons)
{
    TTestExtGrid g;
    ShowGrid(g);
    g.setFocus();
    std::vector<std::pair<int, int>> clicks;
    g.OnFixedCellClick = [&](TExtDrawGrid*, int c, int r) { clicks.emplace_back(c, r); };
    bool veto = true;
    // `veto` is captured by reference, so the same handler first refuses the press and later
    // allows it.
    g.OnCheckButton = [&](TExtDrawGrid*, int, int, bool& enabled) { enabled = !veto; };
    const QPoint title = g.CellRect(3, 0).center();
    const TSSGridCoord before {g.Col(), g.Row()};

    // A vetoed press starts nothing: no button, no column move, no selection.
    QTest::mousePress(g.viewport(), Qt::LeftButton, {}, title);
    EXPECT_FALSE(g.Tracking());
    EXPECT_EQ(g.GridState(), TSSGridState::gsNormal);
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, title);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ((TSSGridCoord {g.Col(), g.Row()}), before);

    veto = false;
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, title);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(3, 0));

    // Released outside the pressed cell: no click.
    Drag(g.viewport(), title, g.CellRect(3, 4).center(), Qt::LeftButton);
    // The count is still the one from the plain click before, so the drag down to row 4 added
    // nothing.
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_FALSE(g.Tracking());

    // A double click on a title button is a second press: press, release, double click, release.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, title);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, title);
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, title);
    // One click from the start of the test, one from the plain click and one from the double
    // click's own press and release make three.
    EXPECT_EQ(clicks.size(), 3u);
    // A double click on a data cell fires the double-click event once.
    int dbl = 0;
    g.OnDblClick = [&] { ++dbl; };
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 3).center());
    EXPECT_EQ(dbl, 1);
}

// Column 4 gets a width of its own as a marker: finding 90 at index 2 afterwards shows that the
// column's width travelled with it, beyond the event merely reporting the move.
TEST(ExtDrawGrid, RightDragMovesColumn)
{
    TTestExtGrid g;
    ShowGrid(g);
    g.setFocus();
    g.SetColWidths(4, true, 90);
    std::vector<std::pair<int, int>> moves;
    g.OnColumnMoved = [&](TCustomExtDrawGrid*, int from, int to) { moves.emplace_back(from, to); };
    Drag(g.viewport(), g.CellRect(4, 0).center(), g.CellRect(2, 0).center(), Qt::RightButton);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(4, 2));
    EXPECT_EQ(g.GetColWidths(2), 90);
    EXPECT_EQ(g.GridState(), TSSGridState::gsNormal);
}

// Covers both ways out of an edit. Esc drops the typed text, fires the cancel event once and
// leaves the cell as it was; moving on with Down stores the text. The second half needs no new
// GoToCell, because cancelling leaves the current cell at column 2, row 3.
TEST(ExtDrawGrid, EscCancelsWithoutHandingBack)
{
    TTestExtGrid g;
    ShowGrid(g);
    g.setFocus();
    int cancels = 0;
    g.OnCancelEdit = [&](TExtDrawGrid*) { ++cancels; };
    g.GoToCell(2, 3, true, true);
    QTest::keyClicks(&g, "typed");
    ASSERT_TRUE(g.InplaceEditor() && g.InplaceEditor()->isVisible());
    EXPECT_TRUE(g.IsEditing());
    EXPECT_EQ(g.HandBacks, 0) << "the text goes back only when the editor hides";
    QTest::keyClick(g.InplaceEditor(), Qt::Key_Escape);
    EXPECT_FALSE(g.InplaceEditor()->isVisible());
    EXPECT_FALSE(g.EditorMode());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(g.HandBacks, 0);
    EXPECT_EQ(g.Text(2, 3), "2,3");

    // Typing and moving on hands the text back.
    QTest::keyClicks(&g, "kept");
    // Typing opens the editor over the grid, so the key is sent to whichever widget holds the
    // focus by then, not to the grid itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(g.Text(2, 3), "kept");
    EXPECT_EQ(g.Row(), 4);
    EXPECT_FALSE(g.IsEditing());
}

// Reads the frame's colour from one pixel of the painted grid. The line edit exists only to take
// the focus away, since the setting matters while the grid is unfocused: assShow gives a grey
// frame, assShowAsActive the focused colour, assNone neither of them.
TEST(ExtDrawGrid, CurrentRowFrameFollowsAlwaysShowSelect)
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* g = new TTestExtGrid(&window);
    // The frame is tested around a whole row, so row selection is switched on and range selection
    // off.
    g->SetOptions((g->Options() | goRowSelect) & ~goRangeSelect);
    window.resize(480, 320);
    g->setGeometry(0, 30, 460, 280);
    ShowGrid(window);
    g->GoToCell(1, 3, true, true);
    const QRect row = g->CellBlockRect(1, 3, 5, 3);
    // One pixel below the row's top edge, halfway along it, lies on the frame line and away from
    // the row's ends.
    const QPoint probe(row.center().x(), row.top() + 1);
    auto frameColor = [&]() {
        QApplication::processEvents();
        return g->viewport()->grab().toImage().pixelColor(probe);
    };
    g->setFocus();
    EXPECT_EQ(frameColor(), g->FocusFrameColor()) << "focused";
    other->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(g->hasFocus());
    g->SetAlwaysShowSelect(TAlwaysShowSelectOption::assShow);
    EXPECT_EQ(frameColor(), QColor(128, 128, 128));
    g->SetAlwaysShowSelect(TAlwaysShowSelectOption::assShowAsActive);
    EXPECT_EQ(frameColor(), g->FocusFrameColor());
    g->SetAlwaysShowSelect(TAlwaysShowSelectOption::assNone);
    const QColor none = frameColor();
    EXPECT_NE(none, g->FocusFrameColor());
    EXPECT_NE(none, QColor(128, 128, 128));
}

// The picture is taken between press and release, because the title is drawn pressed only while
// the button is held. The release at the end finishes the click that the press began.
TEST(ExtDrawGrid, ScreenshotTitlePressed)
{
    TTestExtGrid g;
    gridtest::FillBill(g);
    ShowGrid(g);
    g.setFocus();
    g.GoToCell(2, 3, true, true);
    QTest::mousePress(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 0).center());
    ASSERT_TRUE(g.Pressed());
    QApplication::processEvents();
    testsupport::SaveScreenshot(g, QStringLiteral("grid_base/title_pressed"));
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 0).center());
}

// Start-up must be repeatable after a failure but run once after a success. The counter follows
// this: the first call counts 1 and throws, the second counts 2 and finishes, and the third, like
// the later fetch of the resources, leaves it at 2.
TEST(ExtDrawGrid, ModuleStartupRunsOnceWithTheTreeGridSteps)
{
    // Another test in the same process may already have started the module, in which case the
    // steps set below would not run, so it is shut down first.
    FinalizeGridModule();
    int treeGridSteps = 0;
    bool failOnce = true;
    SetTreeGridStartup([&] {
        ++treeGridSteps;
        // exchange returns the old value and stores false, so only the first run throws.
        if (std::exchange(failOnce, false))
            throw std::runtime_error("clipboard format refused");
    });
    EXPECT_THROW(InitializeGridModule(), std::runtime_error);
    InitializeGridModule();
    InitializeGridModule();
    EXPECT_EQ(treeGridSteps, 2) << "a failed start-up runs again, a finished one never";
    const TGridModuleResources& r = GridModuleResources();
    EXPECT_EQ(treeGridSteps, 2);
    // The step refers to local variables of this test and must not stay registered once they are
    // gone.
    SetTreeGridStartup(nullptr);
    EXPECT_EQ(r.Collapse.size(), QSize(9, 9));
    EXPECT_EQ(r.Expand.size(), QSize(9, 9));
    EXPECT_EQ(r.CollapseA.size(), QSize(11, 11));
    EXPECT_EQ(r.ExpandA.size(), QSize(11, 11));
    EXPECT_EQ(r.SelectMark.size(), QSize(47, 44));
    const char* cursors[] = {"DRAGCOPY", "DRAGCLIP", "RIGHTARROW", "DOWNARROW"};
    // The names stand in slot order and slots count from 1, so slot 3 is compared with cursors[2],
    // "RIGHTARROW". A new cursor has to be added at the same place in both.
    for (int slot = crDragCopy; slot <= crDownArrow; ++slot) {
        EXPECT_EQ(GridCursor(slot).pixmap().toImage(),
            platform::gui::ResourceCursorPixmap(QLatin1String(cursors[slot - 1])).toImage())
            << slot;
    }
    EXPECT_EQ(GridCursor(0).shape(), Qt::ArrowCursor);

    // Slot 3 is the row selector over column 0 below the title row.
    TTestExtGrid g;
    ShowGrid(g);
    QTest::mouseMove(g.viewport(), g.CellRect(0, 3).center());
    EXPECT_EQ(g.viewport()->cursor().pixmap().toImage(), GridCursor(crRowSelector).pixmap().toImage());
    QTest::mouseMove(g.viewport(), g.CellRect(2, 3).center());
    EXPECT_EQ(g.viewport()->cursor().shape(), Qt::ArrowCursor);
}

namespace {

// Kept at file level because a Qt message handler is a plain function pointer and cannot capture a
// local list.
QStringList gWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        gWarnings << text;
}

} // namespace

// An exception from a handler must not leave the grid half-way through an action. The test throws
// once while edited text is handed back and once from a title click, then checks that editor,
// pressed cell and mouse grab are released and that both messages came out as Qt warnings.
TEST(ExtDrawGrid, ThrowingHandlersReleaseEditorAndButton)
{
    // The list outlives a single run of the test, so texts from an earlier run are dropped first.
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    TTestExtGrid g;
    ShowGrid(g);
    g.setFocus();
    g.OnSetEditText = [](TCustomExtDrawGrid*, int, int, const QString&) {
        throw EInvalidSSGridOperation(QStringLiteral("值不合法"));
    };
    g.GoToCell(2, 3, true, true);
    QTest::keyClicks(&g, "bad");
    ASSERT_TRUE(g.InplaceEditor() && g.InplaceEditor()->isVisible());
    QTest::keyClick(g.InplaceEditor(), Qt::Key_Down);
    EXPECT_FALSE(g.InplaceEditor()->isVisible()) << "the editor is hidden although the hand-back failed";
    EXPECT_EQ(g.InplaceCol(), -1);
    // The guard was cleared: the next hand-back goes through.
    g.OnSetEditText = [&](TCustomExtDrawGrid*, int c, int r, const QString& v) { g.Texts[{c, r}] = v; };
    g.GoToCell(2, 5, true, true);
    QTest::keyClicks(&g, "good");
    QTest::keyClick(g.InplaceEditor(), Qt::Key_Down);
    EXPECT_EQ(g.Text(2, 5), "good");

    g.OnFixedCellClick
        = [](TExtDrawGrid*, int, int) { throw EInvalidSSGridOperation(QStringLiteral("排序失败")); };
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(3, 0).center());
    EXPECT_FALSE(g.Tracking());
    EXPECT_EQ(g.PressedCell(), (TSSGridCoord {-1, -1}));
    // A grab left behind would send all later mouse input to the grid, in the tests that follow as
    // well.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The former handler goes back before the texts are checked; the collected warnings remain in
    // the list.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(gWarnings.contains(QStringLiteral("值不合法"))) << gWarnings.join(u'|').toStdString();
    EXPECT_TRUE(gWarnings.contains(QStringLiteral("排序失败")));
}

} // namespace grid
