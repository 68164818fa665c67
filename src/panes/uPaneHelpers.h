// Small pieces the editing panes share: running a command behind the standard error box, the
// dataset row behind a grid row, presetting the date drop-down from a cell's text, and reading a
// chosen file whole before anything changes.
#pragma once

#include "uDiagnostics.h"

#include <QByteArray>
#include <QString>
#include <exception>

class IBasicRow;
class TSFRowItem;

namespace ui {
class TPopupMonthCalendar;
}

namespace panes {

// Runs a command; its error is shown through the standard error box and goes no further.
template <class F> void Guard(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
    }
}

// The dataset row behind a grid row, or null.
TSFRowItem* AsRow(IBasicRow* row);

// Shows the cell's ISO date (or date and time) in the drop-down calendar; a text that does not
// read as one shows today (now).
void PresetDatePicker(ui::TPopupMonthCalendar& picker, const QString& text, bool withTime);

// Reads a chosen file whole; false, after an error box with the reason, when it cannot be read.
bool ReadChosenFile(const QString& fileName, QByteArray& content);

} // namespace panes
