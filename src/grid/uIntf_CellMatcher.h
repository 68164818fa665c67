// The cell matcher: the one question grid searches ask about each cell ("does this display text
// match?"). The grids' find bar answers it; the grid search helpers only ask.
#pragma once

#include <QString>
#include <QUuid>

// Answers whether a cell's display text matches what the user searches for. Implementations
// read their settings at every call, so a change takes effect at the next cell. The matcher is
// owned by whoever made it (usually a find bar); searches only borrow it for their duration.
class ICellMatcher {
public:
    static inline const QUuid IID {QStringLiteral("{75B27C6A-0027-4204-94A6-373B7AFC7466}")};
    virtual ~ICellMatcher() = default;

    virtual bool IsMatched(const QString& ACellText) = 0;
};
