// An import as the user's unit of work: a refusal leaves the project and its undo and redo
// history as they were, a success is one step of the history.
#pragma once

#include "uFileDatahandle.h"

#include <QString>
#include <functional>

namespace exchange_test {

// One import as the user's unit of work, on a project that keeps an undo log and holds a
// history of its own (the project renamed twice, the second rename undone, so that one step
// waits to be undone and one to be redone). `refused` runs an import that must be refused
// and answers its error text: afterwards every row, the step to undo and the step to redo are
// as they were. `accepted` runs one that must succeed (answering an empty text): it is one step
// of the history, which one undo takes back to every row as it was and one redo brings again;
// its redo history ends. After each, every figure is what a full recalculation gives.
void ExpectImportIsOneUnitOfWork(TFileDataHandler& fd, const std::function<QString()>& refused,
    const QString& refusal, const std::function<QString()>& accepted);

} // namespace exchange_test
