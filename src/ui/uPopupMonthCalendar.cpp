// The drop-down calendar of date cells; see uPopupMonthCalendar.h.
#include "uPopupMonthCalendar.h"

#include "uDateText.h"
#include "uExtDrawGrid.h"
#include "uExtInplaceEdit.h"

#include <QFontMetrics>
#include <QLocale>

#include <algorithm>

namespace ui {

bool ParseFixedDate(const QString& text, QDate& date)
{
    QString plain = text.trimmed();
    if (plain.endsWith(u'日') && plain.contains(u'年') && plain.contains(u'月')) {
        plain.chop(1);
        plain.replace(u'年', u'-').replace(u'月', u'-');
    }
    return TryParseDateText(plain, date);
}

TPopupMonthCalendar::TPopupMonthCalendar(grid::TExtDrawGrid* AGrid)
    : QCalendarWidget(AGrid)
    , FGrid(AGrid)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    setLocale(QLocale(QLocale::Chinese, QLocale::China)); // month and day names as the user reads them
    setFirstDayOfWeek(Qt::Monday);
    setStyleSheet(QStringLiteral("QCalendarWidget { border: 1px solid palette(dark); }"));
    // At least the classic size; wider and taller when the grid's font needs it, so the day names
    // ("周三") and the sixth week are never cut.
    const QFontMetrics metrics = fontMetrics();
    const int dayWidth = metrics.horizontalAdvance(QStringLiteral("周三")) + 10;
    const int rowHeight = metrics.height() + 6;
    resize(std::max(218, 7 * dayWidth + 4), std::max(178, 8 * rowHeight + 12));
    hide();
    connect(this, &QCalendarWidget::clicked, this, &TPopupMonthCalendar::DateSelected);
    connect(this, &QCalendarWidget::activated, this, &TPopupMonthCalendar::DateSelected);
}

QString TPopupMonthCalendar::DateStr() const
{
    return selectedDate().toString(QStringLiteral("yyyy-MM-dd"));
}

void TPopupMonthCalendar::SetDateStr(const QString& value)
{
    QDate date;
    if (!ParseFixedDate(value, date)) {
        const QLocale locale;
        date = locale.toDate(value.trimmed(), QLocale::ShortFormat);
        // A two-digit year lies within fifty years of today, not in the 1900s.
        const int thisYear = QDate::currentDate().year();
        if (date.isValid() && !locale.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy")))
            while (date.year() < thisYear - 50)
                date = date.addYears(100);
    }
    if (date.isValid())
        setSelectedDate(date);
}

QString TPopupMonthCalendar::Text() const
{
    return (DateStr() + u' ' + FTimeStr).trimmed();
}

void TPopupMonthCalendar::DateSelected(QDate date)
{
    if (OnDateSelecting) {
        bool accept = true;
        OnDateSelecting(this, date, accept);
        if (!accept)
            return;
    }
    setSelectedDate(date);
    auto* editor = dynamic_cast<grid::TExtInplaceEdit*>(FGrid->InplaceEditor());
    if (!editor)
        return;
    if (editor->ListVisible() && editor->ActiveList() == this) {
        editor->CloseUp(true);
    } else {
        hide();
        editor->setPlainText(Text());
    }
    editor->document()->setModified(true);
    FGrid->HideInplaceEditor();
}

} // namespace ui
