// The prepared search text of grid searches: a first-unit scan over the cell text, units folded
// as Qt folds them when the case is ignored.
#include "uCellTextFinder.h"

#include <algorithm>

namespace grid {

namespace {

// Qt's simple case folding of one UTF-16 unit outside surrogate pairs; ASCII without a table.
inline char16_t FoldUnit(char16_t u)
{
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}

} // namespace

TCellTextFinder::TCellTextFinder(const QString& ANeedle, Qt::CaseSensitivity ACase)
    : FNeedle(ANeedle)
    , FRaw(ANeedle)
    , FCase(ACase)
{
    if (FCase == Qt::CaseSensitive)
        return;
    // A surrogate pair folds as one code point, which per-unit folding does not follow.
    FGeneral = std::any_of(FRaw.cbegin(), FRaw.cend(), [](QChar c) { return c.isSurrogate(); });
    for (QChar& c : FNeedle)
        c = QChar(FoldUnit(c.unicode()));
}

bool TCellTextFinder::Contains(QStringView AText) const
{
    const qsizetype n = FNeedle.size();
    const qsizetype m = AText.size();
    if (n == 0)
        return true;
    if (n > m)
        return false;
    if (FGeneral)
        return AText.contains(FRaw, FCase);
    const auto* text = reinterpret_cast<const char16_t*>(AText.utf16());
    const auto* needle = reinterpret_cast<const char16_t*>(FNeedle.constData());
    const char16_t first = needle[0];
    const qsizetype last = m - n;
    if (FCase == Qt::CaseSensitive) {
        for (qsizetype i = 0; i <= last; ++i) {
            if (text[i] != first)
                continue;
            qsizetype k = 1;
            while (k < n && text[i + k] == needle[k])
                ++k;
            if (k == n)
                return true;
        }
        return false;
    }
    // Qt folds a surrogate pair as one code point: texts holding any go to Qt's search.
    for (qsizetype i = 0; i < m; ++i)
        if (QChar::isSurrogate(text[i]))
            return AText.contains(FRaw, FCase);
    for (qsizetype i = 0; i <= last; ++i) {
        if (FoldUnit(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && FoldUnit(text[i + k]) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// Here, beside Contains, so the many calls of a grid search make one call each.
bool TContainsCellMatcher::IsMatched(const QString& ACellText)
{
    return FFinder.Contains(ACellText);
}

} // namespace grid
