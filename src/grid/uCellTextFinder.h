// A search text prepared once for the many short cell texts of a grid search, and the cell
// matcher that asks whether a cell's text contains it.
#pragma once

#include "uIntf_CellMatcher.h"

#include <QString>
#include <QStringView>

namespace grid {

// Answers "does the text contain the search text" exactly as QStringView::contains does, with
// the search text folded once instead of Qt's general set-up for every cell.
class TCellTextFinder {
public:
    TCellTextFinder(const QString& ANeedle, Qt::CaseSensitivity ACase);
    bool Contains(QStringView AText) const;

private:
    QString FNeedle; // case-folded when the case is ignored
    QString FRaw;
    Qt::CaseSensitivity FCase;
    bool FGeneral = false; // a folded search with surrogate pairs: Qt's search answers
};

// The contains-matcher of grid searches.
class TContainsCellMatcher final : public ICellMatcher {
public:
    TContainsCellMatcher(const QString& ANeedle, Qt::CaseSensitivity ACase)
        : FFinder(ANeedle, ACase)
    {
    }
    bool IsMatched(const QString& ACellText) override;

private:
    TCellTextFinder FFinder;
};

} // namespace grid
