// The shared pane pieces: row lookup, date drop-down preset and the whole-file read.
#include "uPaneHelpers.h"

#include "uDialogUtils.h"
#include "uDmlData.h"
#include "uFileSystem.h"
#include "uPopupMonthCalendar.h"
#include "uSFDataSet_Row.h"

namespace panes {

// Small helpers that turn failure into a plain result: a missing or foreign row object gives null,
// an unreadable date gives the current one, and a failed read gives false after a message.
TSFRowItem* AsRow(IBasicRow* row)
{
    return row ? dynamic_cast<TSFRowItem*>(row->GetObject()) : nullptr;
}

void PresetDatePicker(ui::TPopupMonthCalendar& picker, const QString& text, bool withTime)
{
    if (withTime) {
        QDateTime value;
        if (!TryParseIsoDateTime(text, value))
            value = QDateTime::currentDateTime();
        picker.setSelectedDate(value.date());
        picker.SetTimeStr(value.time().toString(QStringLiteral("hh:mm:ss")));
    } else {
        QDate value;
        if (!TryParseIsoDate(text, value))
            value = QDate::currentDate();
        picker.setSelectedDate(value);
        // Clears the time text, so a picker used earlier with a time does not keep it.
        picker.SetTimeStr({});
    }
}

bool ReadChosenFile(const QString& fileName, QByteArray& content)
{
    try {
        // The assignment happens only once the read has succeeded, so on failure the caller's
        // content stays as it was.
        content = platform::fileSystem().readAll(fileName);
        return true;
    } catch (const std::exception& e) {
        ui::Dialog::Show(QString::fromUtf8(e.what()), ui::MB_ICONERROR);
        return false;
    }
}

} // namespace panes
