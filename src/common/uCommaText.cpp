// Delimited text reading and writing; see uCommaText.h for the rules.
#include "uCommaText.h"

#include <algorithm>

namespace {

// Turns a list of strings into one delimited text and back, quoting items where needed and
// doubling the quotes inside them. Writer and reader must use the same strict flag: strict splits
// only at the delimiter, while the other mode also splits at blanks and therefore quotes items
// that hold one.
constexpr QChar kQuote = u'"';

bool isBlankChar(QChar c)
{
    return c.unicode() <= u' ';
}

bool needsQuotes(const QString& item, QChar delimiter)
{
    return std::any_of(item.begin(), item.end(),
        [delimiter](QChar c) { return isBlankChar(c) || c == kQuote || c == delimiter; });
}

// The quoted item from the quote at `i`: the text up to the matching closing quote with ""
// read as one quote; `i` ends behind the closing quote (or at the end of an unclosed item).
QString readQuoted(QStringView text, qsizetype& i)
{
    QString item;
    qsizetype runStart = ++i;
    for (; i < text.size(); ++i) {
        if (text[i] != kQuote)
            continue;
        item += text.mid(runStart, i - runStart);
        // For "a""b" the pair adds one quote and the next run starts behind it, at b, which gives
        // a"b.
        if (i + 1 < text.size() && text[i + 1] == kQuote) {
            item += kQuote;
            runStart = ++i + 1;
            continue;
        }
        return ++i, item;
    }
    item += text.mid(runStart);
    return item;
}

} // namespace

QString DelimitedText(const QStringList& items, QChar delimiter, bool strict)
{
    // A lone empty item would give an empty text, which reads back as no items, so it is written
    // as two quotes.
    if (items.size() == 1 && items.first().isEmpty())
        return QString(2, kQuote);
    qsizetype length = items.size();
    for (const QString& item : items)
        length += item.size() + 2;
    QString out;
    out.reserve(length);
    for (qsizetype k = 0; k < items.size(); ++k) {
        const QString& item = items[k];
        if (k > 0)
            out += delimiter;
        const bool quoted
            = strict ? item.contains(delimiter) || item.contains(kQuote) : needsQuotes(item, delimiter);
        if (!quoted) {
            out += item;
            continue;
        }
        out += kQuote;
        for (QChar c : item) {
            out += c;
            if (c == kQuote)
                out += kQuote;
        }
        out += kQuote;
    }
    return out;
}

QStringList DelimitedItems(QStringView text, QChar delimiter, bool strict)
{
    QStringList out;
    out.reserve(text.count(delimiter) + 1);
    qsizetype i = 0;
    const auto separates = [&](QChar c) { return c == delimiter || (!strict && isBlankChar(c)); };
    const auto skipBlanks = [&] {
        // A blank that is itself the delimiter, such as a tab, must stay, or empty items between
        // delimiters would be lost.
        while (!strict && i < text.size() && isBlankChar(text[i]) && text[i] != delimiter)
            ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        QString item;
        const bool quoted = text[i] == kQuote && delimiter != kQuote;
        if (quoted)
            item = readQuoted(text, i);
        // Strict mode joins text behind a closing quote to the item, so "a"b gives ab; otherwise
        // it becomes an item of its own, giving a and b.
        if (strict || !quoted) {
            const qsizetype start = i;
            while (i < text.size() && !separates(text[i]))
                ++i;
            item += text.mid(start, i - start);
        }
        out.append(item);
        skipBlanks();
        if (i < text.size() && text[i] == delimiter) {
            // The loop ends at the end of the text, so the empty item behind a final delimiter is
            // added here: "a," gives a and an empty item.
            if (++i == text.size())
                out.append(QString());
            skipBlanks();
        }
    }
    return out;
}

QString CommaText(const QStringList& items)
{
    return DelimitedText(items, u',');
}

QStringList CommaItems(QStringView text, bool strict)
{
    return DelimitedItems(text, u',', strict);
}
