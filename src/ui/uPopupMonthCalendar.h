// The drop-down calendar of date and date-time cells: handed to a grid's in-place editor as its
// drop-down control, it writes the picked day (and the cell's time) into the editor and ends the
// editing.
#pragma once

#include <QCalendarWidget>
#include <functional>

namespace grid {
class TExtDrawGrid;
}

namespace ui {

class TPopupMonthCalendar : public QCalendarWidget {
    Q_OBJECT
    // What the in-place editor takes when the drop-down closes accepting.
    Q_PROPERTY(QString text READ Text)
public:
    // Asked before a picked date is taken; accept False leaves the editor as it is.
    using TOnDateSelectingEvent = std::function<void(QObject* sender, QDate date, bool& accept)>;

    // A hidden calendar of 218 × 178 belonging to the grid, floating above it when shown.
    explicit TPopupMonthCalendar(grid::TExtDrawGrid* AGrid);

    // The date as "yyyy-MM-dd". Writing reads "yyyy-mm-dd", "yyyy/mm/dd" and "yyyy年mm月dd日"
    // whatever the locale, and otherwise the user's locale's short date; any other text is ignored.
    QString DateStr() const;
    void SetDateStr(const QString& value);
    // The time appended to the date ("hh:mm:ss"); empty for date-only cells.
    const QString& TimeStr() const { return FTimeStr; }
    void SetTimeStr(const QString& value) { FTimeStr = value; }
    TOnDateSelectingEvent OnDateSelecting;

    // DateStr and TimeStr joined by a blank, trimmed.
    QString Text() const;
    // The user picked a day: the editor takes the text and the grid ends the editing.
    void DateSelected(QDate date);

private:
    grid::TExtDrawGrid* FGrid;
    QString FTimeStr;
};

// Reads the fixed date forms above; false, `date` untouched, for anything else.
bool ParseFixedDate(const QString& text, QDate& date);

} // namespace ui
