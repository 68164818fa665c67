// The drop-down calendar of date cells: the picked day (with the cell's time) ends the editing,
// a veto leaves the editor open, and the fixed date forms read under any locale.
#include "dialog_test_helpers.h"
#include "grid/ext_grid_test_helpers.h"
#include "uExtInplaceEdit.h"
#include "uPopupMonthCalendar.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;
using gridtest::TTestExtGrid;

namespace {

// A grid whose cell (1, 2) drops a calendar as its pick list. The grid is the calendar's parent,
// so the fixture never deletes it. The pick-list callback holds this, so a fixture must stay where
// it was built.
struct CalendarGrid {
    TTestExtGrid g;
    TPopupMonthCalendar* calendar;
    CalendarGrid()
    {
        g.resize(460, 280);
        calendar = new TPopupMonthCalendar(&g);
        // The grid asks here for the control to drop. Column and row are ignored, so whichever
        // cell asks gets the same calendar at its own width.
        g.OnGetPicklist = [this](grid::TExtDrawGrid*, int, int, QWidget*& list, int& width, QString&) {
            list = calendar;
            width = calendar->width();
        };
        g.Styles[{1, 2}] = grid::TSSEditStyle::esPickList;
        g.SetColWidths(1, true, 150);
        g.Texts[{1, 2}] = QStringLiteral("2024-01-20");
        g.show();
        g.activateWindow();
        g.setFocus();
        // The show and activation events are handled here, before a test sends its first key.
        QApplication::processEvents();
    }
    grid::TExtInplaceEdit* DropDown(const QString& timeStr)
    {
        // The order matters: the cell becomes current, F2 brings up the editor that the cast below
        // relies on, and the calendar gets its time and date before it drops.
        g.GoToCell(1, 2, true, true);
        QTest::keyClick(&g, Qt::Key_F2);
        auto* editor = dynamic_cast<grid::TExtInplaceEdit*>(g.InplaceEditor());
        calendar->SetTimeStr(timeStr);
        calendar->SetDateStr(g.Text(1, 2));
        editor->DropDown();
        EXPECT_TRUE(calendar->isVisible());
        return editor;
    }
};

} // namespace

TEST(DatePopup, APickedDayEndsTheEditingWithTheDateAndTheCellsTime)
{
    struct Case {
        QString time;
        QString expected;
    };
    for (const Case& c : {Case {QString(), QStringLiteral("2024-03-05")},
             Case {QStringLiteral("08:30:00"), QStringLiteral("2024-03-05 08:30:00")}}) {
        // A new fixture for each case, because a pick overwrites the cell that has to start at
        // 2024-01-20.
        CalendarGrid fixture;
        grid::TExtInplaceEdit* editor = fixture.DropDown(c.time);
        EXPECT_EQ(fixture.calendar->selectedDate(), QDate(2024, 1, 20));
        // One picture is enough, so only the case without a time takes it.
        if (c.time.isEmpty()) {
            fixture.calendar->setSelectedDate(QDate(2024, 3, 5));
            const QRect popup(fixture.g.mapFromGlobal(fixture.calendar->pos()), fixture.calendar->size());
            // The calendar is a window of its own and is not in the grid's grab, so both are
            // painted onto one canvas. It covers the union of the two: a 200x250 popup at (50, 90)
            // over the 460x280 grid gives 460x340, plus one pixel each way.
            QPixmap picture(QRect(QPoint(0, 0), fixture.g.size()).united(popup).size() + QSize(1, 1));
            picture.fill(Qt::white);
            QPainter painter(&picture);
            painter.drawPixmap(0, 0, fixture.g.grab());
            painter.drawPixmap(fixture.g.mapFromGlobal(fixture.calendar->pos()), fixture.calendar->grab());
            // The painter has to let go of the pixmap before the label takes it.
            painter.end();
            QLabel shot;
            shot.setPixmap(picture);
            shot.resize(picture.size());
            uitest::Shot(shot, QStringLiteral("date_popup"));
        }
        // Emitting the signal stands for a click on a day and needs no pixel position inside the
        // calendar.
        emit fixture.calendar->clicked(QDate(2024, 3, 5));
        EXPECT_EQ(fixture.g.Text(1, 2), c.expected);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_FALSE(fixture.calendar->isVisible());
    }
}

TEST(DatePopup, AVetoLeavesTheEditorOpenAndUnchanged)
{
    CalendarGrid fixture;
    QDate offered;
    fixture.calendar->OnDateSelecting = [&](QObject*, QDate date, bool& accept) {
        offered = date;
        accept = false;
    };
    grid::TExtInplaceEdit* editor = fixture.DropDown(QString());
    emit fixture.calendar->clicked(QDate(2024, 3, 5));
    // Shows that the callback really ran; an unchanged cell alone could also mean that the click
    // went nowhere.
    EXPECT_EQ(offered, QDate(2024, 3, 5));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("2024-01-20"));
    EXPECT_EQ(fixture.g.Text(1, 2), QStringLiteral("2024-01-20"));
}

TEST(DatePopup, FixedDateFormsReadUnderAnyLocaleAndOtherTextIsIgnored)
{
    // A default-constructed QLocale is a copy of the current default, kept so that the German one
    // set next does not leak into other tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TTestExtGrid g;
    TPopupMonthCalendar calendar(&g);
    // The calendar is a local, so it is taken from the grid and lives by its own scope.
    calendar.setParent(nullptr);
    const QDate start(2020, 6, 1);
    struct Case {
        QString text;
        QDate expected;
    };
    const std::vector<Case> cases {
        {QStringLiteral("2024-03-05"), QDate(2024, 3, 5)},
        {QStringLiteral("2024/3/5"), QDate(2024, 3, 5)},
        {QStringLiteral("2024年03月05日"), QDate(2024, 3, 5)},
        {QStringLiteral("05.03.24"), QDate(2024, 3, 5)}, // the locale's own short form
        {QStringLiteral("不是日期"), start},
        {QStringLiteral("2024-02-30"), start},
    };
    for (const Case& c : cases) {
        // Back to the start date each time, so ignored text shows as 2020-06-01 and not as the
        // date of the case before. 2024-02-30 has the right form but is no real day, so it counts
        // as ignored.
        calendar.setSelectedDate(start);
        calendar.SetDateStr(c.text);
        EXPECT_EQ(calendar.selectedDate(), c.expected) << c.text.toStdString();
    }
    QLocale::setDefault(previous);
    // The last case was ignored, so the start date is still selected.
    EXPECT_EQ(calendar.DateStr(), QStringLiteral("2020-06-01"));
}
