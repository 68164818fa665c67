// The prepared search text of grid searches: a first-unit scan over the cell text, units folded
// as Qt folds them when the case is ignored.
#include "uCellTextFinder.h"

#include <algorithm>
#include <string_view>

namespace grid {

namespace {

// Qt's simple case folding of one UTF-16 unit outside surrogate pairs; ASCII without a table.
inline char16_t FoldUnit(char16_t u)
{
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}

// The units of number texts, as they are and folded.
constexpr std::u16string_view kNumberTextUnits = u"0123456789.-ENAIF";
constexpr std::u16string_view kFoldedNumberTextUnits = u"0123456789.-enaif";

} // namespace

TCellTextFinder::TCellTextFinder(const QString& ANeedle, Qt::CaseSensitivity ACase)
    : FNeedle(ANeedle)
    , FRaw(ANeedle)
    , FCase(ACase)
{
    if (FCase == Qt::CaseInsensitive) {
        // A surrogate pair folds as one code point, which per-unit folding does not follow.
        FGeneral = std::any_of(FRaw.cbegin(), FRaw.cend(), [](QChar c) { return c.isSurrogate(); });
        for (QChar& c : FNeedle)
            c = QChar(FoldUnit(c.unicode()));
    }
    // A unit matches a number text's unit when both fold alike (when the case is ignored):
    // the prepared search text against the number units, folded the same way.
    const std::u16string_view units = FCase == Qt::CaseSensitive ? kNumberTextUnits : kFoldedNumberTextUnits;
    const auto* needle = reinterpret_cast<const char16_t*>(FNeedle.constData());
    const std::u16string_view prepared(needle, size_t(FNeedle.size()));
    if (FGeneral || prepared.empty())
        FNumberNeed = 0;
    else if (prepared.find_first_not_of(units) != std::u16string_view::npos)
        FNumberNeed = -1;
    else if (prepared.find_first_not_of(u"0123456789") == std::u16string_view::npos)
        FNumberNeed = int(prepared.size());
}

bool TCellTextFinder::Contains(QStringView AText) const
{
    return FCase == Qt::CaseSensitive ? ContainsExact(AText) : ContainsFolded(AText);
}

// The search of most finds, kept small: a scan for the first unit, then the rest compared.
bool TCellTextFinder::ContainsExact(QStringView AText) const
{
    const qsizetype n = FNeedle.size();
    const qsizetype m = AText.size();
    if (n == 0)
        return true;
    if (n > m)
        return false;
    const auto* text = reinterpret_cast<const char16_t*>(AText.utf16());
    const auto* needle = reinterpret_cast<const char16_t*>(FNeedle.constData());
    const char16_t first = needle[0];
    const char16_t* last = text + (m - n);
    for (const char16_t* p = text; p <= last; ++p) {
        if (*p != first)
            continue;
        qsizetype k = 1;
        while (k < n && p[k] == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

bool TCellTextFinder::ContainsFolded(QStringView AText) const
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
