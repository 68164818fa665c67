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
    // What a number's text (digits, "." and "-", the exponent's "E", "NAN", "INF") must hold
    // for the search text to be in it: -1 when no number text can hold it, the search text's
    // length when it is all digits (a run of that many), else 0.
    int NumberTextNeed() const { return FNumberNeed; }

private:
    bool ContainsExact(QStringView AText) const;
    [[gnu::noinline]] bool ContainsFolded(QStringView AText) const;

    QString FNeedle; // case-folded when the case is ignored
    QString FRaw;
    Qt::CaseSensitivity FCase;
    bool FGeneral = false; // a folded search with surrogate pairs: Qt's search answers
    int FNumberNeed = 0;
};

// The contains-matcher of grid searches.
class TContainsCellMatcher final : public ICellMatcher {
public:
    TContainsCellMatcher(const QString& ANeedle, Qt::CaseSensitivity ACase)
        : FFinder(ANeedle, ACase)
    {
    }
    bool IsMatched(const QString& ACellText) override;
    const TCellTextFinder& Finder() const { return FFinder; }

private:
    TCellTextFinder FFinder;
};

} // namespace grid
