// Delimited texts as lists, joining and the type tests of string arrays; see uListHelpers.h.
#include "uListHelpers.h"

#include "uCommaText.h"
#include "uException.h"
#include "uNumberText.h"

#include <algorithm>
#include <limits>

namespace {

// Walks the text once and cuts a piece at each CR or LF. Only pieces with at least one character
// are stored, so blank lines never become items.
QStringList lineItems(QStringView text)
{
    QStringList out;
    qsizetype start = 0;
    // The bound is inclusive on purpose: the extra round at text.size() acts as a final line end,
    // so a last line without CR or LF is still stored. For "a\r\nb", "a" is stored at 1, start
    // becomes 3, and "b" is stored at 4, the size of the text.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > start)
            out.append(text.mid(start, i - start).toString());
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return out;
}

// The non-empty items of a strictly delimited text (see TStrArrayUtils).
QStringList strictItems(QStringView text, QChar delimiter)
{
    // QChar(0) selects line splitting; any other delimiter goes to the strict reading of
    // DelimitedItems.
    QStringList items = delimiter.isNull() ? lineItems(text) : DelimitedItems(text, delimiter, true);
    // A null QString equals an empty one in Qt, so this drops both kinds. The positions used by
    // IndexOf and TryGetItem therefore count non-empty items only.
    items.removeAll(QString());
    return items;
}

QString joinRange(const QStringList& items, QStringView delimiter, qsizetype first, qsizetype last,
    const TStrArrayUtils::TItemHandler& handler)
{
    // Both ends are clipped here, so callers may pass any range. An empty list makes last -1 and
    // the loop does not run.
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, items.size() - 1);
    QString out;
    for (qsizetype i = first; i <= last; ++i) {
        // The handler works on a copy, so the caller's list keeps its own text.
        QString item = items[i];
        if (handler)
            handler(item);
        // The test looks at the result so far, not at the position. With a comma, the items "",
        // "a", "", "b" give "a,,b": the leading empty item leaves nothing, the middle one leaves a
        // second comma.
        if (!out.isEmpty())
            out += delimiter;
        out += item;
    }
    // Trailing empty items leave delimiters behind, which are cut here: "a", "", "" builds "a,,"
    // and returns "a". Delimiter characters that end the last item's own text go as well. Longer
    // delimiters are left in place.
    if (delimiter.size() == 1) {
        while (out.endsWith(delimiter[0]))
            out.chop(1);
    }
    return out;
}

// Blank items pass without being tested, and an empty list gives true. Trimming serves only the
// blank check: the test receives the item with its spaces.
template <typename Test> bool allNonBlank(const QStringList& items, Test test)
{
    return std::all_of(items.begin(), items.end(),
        [&test](const QString& item) { return item.trimmed().isEmpty() || test(item); });
}

} // namespace

const QString TStrArrayUtils::SimilaritySplits = QStringLiteral("-,\\/ \r");

void TStrArrayUtils::Fill(QStringList& ADestList, const QStringList& AItems)
{
    // For an empty AItems the last index is -1, so nothing is appended.
    Fill(ADestList, AItems, 0, AItems.size() - 1);
}

void TStrArrayUtils::Fill(
    QStringList& ADestList, const QStringList& AItems, qsizetype AFirst, qsizetype ALast)
{
    // The upper bound is clipped once before the loop and the lower one in its start value, so
    // out-of-range arguments shorten the copy instead of failing.
    ALast = std::min(ALast, AItems.size() - 1);
    for (qsizetype i = std::max<qsizetype>(AFirst, 0); i <= ALast; ++i) {
        if (!AItems[i].isEmpty())
            ADestList.append(AItems[i]);
    }
}

void TStrArrayUtils::Fill(QStringList& ADestList, QStringView ASrcText, QChar ADelimiter)
{
    ADestList.append(strictItems(ASrcText, ADelimiter));
}

qsizetype TStrArrayUtils::IndexOf(QStringView ASrcText, QChar ADelimiter, QStringView AItem)
{
    // Of several equal items the first position is returned. An empty AItem is never found,
    // because strictItems leaves no empty items.
    const QStringList items = strictItems(ASrcText, ADelimiter);
    return Find(
        items, [AItem](const QString& item) { return item.compare(AItem, Qt::CaseInsensitive) == 0; });
}

QString TStrArrayUtils::FirstItemOf(const QString& ASrcText, QChar ADelimiter)
{
    const QStringList items = strictItems(ASrcText, ADelimiter);
    // The fallback returns the source unchanged, so a text made only of delimiters comes back with
    // them.
    return items.isEmpty() ? ASrcText : items.first();
}

QString TStrArrayUtils::LastItemOf(const QString& ASrcText, QChar ADelimiter)
{
    const QStringList items = strictItems(ASrcText, ADelimiter);
    return items.isEmpty() ? ASrcText : items.last();
}

bool TStrArrayUtils::TryGetItem(QStringView ASrcText, QChar ADelimiter, qsizetype AIndex, QString& AItemValue)
{
    // The index is checked before the text is parsed, so a negative one throws even for an empty
    // text.
    if (AIndex < 0)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    const QStringList items = strictItems(ASrcText, ADelimiter);
    // AItemValue must stay untouched on this path: GetItemDef puts its default there first and
    // returns whatever is left.
    if (AIndex >= items.size())
        return false;
    AItemValue = items[AIndex];
    return true;
}

QString TStrArrayUtils::GetItemDef(
    QStringView ASrcText, QChar ADelimiter, qsizetype AIndex, const QString& ADefValue)
{
    QString item = ADefValue;
    TryGetItem(ASrcText, ADelimiter, AIndex, item);
    return item;
}

QString TStrArrayUtils::AddItem(const QString& AItems, const QString& AItem, QChar ADelimiter)
{
    // This uses the non-strict reading, unlike the lookups above, and does not filter out empty
    // items. The result is rebuilt from the parsed list even when nothing is added, so spacing and
    // quoting may change.
    QStringList items = DelimitedItems(AItems, ADelimiter, false);
    if (!AItem.isEmpty() && !items.contains(AItem, Qt::CaseInsensitive))
        items.append(AItem);
    return DelimitedText(items, ADelimiter);
}

QString TStrArrayUtils::ReJoin(QStringView AText, QChar AOldDelimiter, QChar ANewDelimiter)
{
    QStringList pieces;
    // This is a plain split: quotes have no meaning here, so a delimiter between quotes separates
    // too.
    for (QStringView piece : AText.split(AOldDelimiter))
        pieces.append(piece.toString());
    // Just one empty piece is dropped here; joinRange then removes delimiters still at the end.
    // "a;;b;" rejoined with a comma gives "a,,b".
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return joinRange(pieces, QStringView(&ANewDelimiter, 1), 0, pieces.size() - 1, {});
}

QStringList TStrArrayUtils::Join(const QList<QStringList>& AArrays)
{
    QStringList out;
    for (const QStringList& array : AArrays)
        out.append(array);
    return out;
}

QString TStrArrayUtils::Join(const QStringList& AItems, QChar ADelimiter, qsizetype AFirst, qsizetype ALast,
    const TItemHandler& AHandler)
{
    return joinRange(AItems, QStringView(&ADelimiter, 1), AFirst, ALast, AHandler);
}

QString TStrArrayUtils::Join(
    const QStringList& AItems, const QString& ADelimiter, const TItemHandler& AHandler)
{
    // A delimiter of several characters is not trimmed: "a" and "" joined with ", " give "a, ".
    return joinRange(AItems, ADelimiter, 0, AItems.size() - 1, AHandler);
}

bool TStrArrayUtils::IsAllInt(const QStringList& AItems)
{
    return allNonBlank(AItems, [](const QString& item) {
        qint64 v = 0;
        // The item is read as 64 bits and then checked against the 32-bit limits, so 2147483648 is
        // rejected although it converts.
        return platform::TryTextToInt64(item, v) && v >= std::numeric_limits<int32_t>::min()
            && v <= std::numeric_limits<int32_t>::max();
    });
}

bool TStrArrayUtils::IsAllNumber(const QStringList& AItems)
{
    return allNonBlank(AItems, [](const QString& item) {
        double v = 0;
        return platform::TryTextToFloat(item, v);
    });
}

bool TStrArrayUtils::IsAllBoolean(const QStringList& AItems)
{
    return allNonBlank(AItems, [](const QString& item) {
        double v = 0;
        // The words are compared with the item as it stands, so spaces around "True" or "False"
        // prevent a match.
        return platform::TryTextToFloat(item, v) || item.compare(u"True", Qt::CaseInsensitive) == 0
            || item.compare(u"False", Qt::CaseInsensitive) == 0;
    });
}
