// Delimited ("comma") text: a list of items written on one line and read back. One reader and
// one writer for every list, history and option that stores its items this way.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

// The items joined by `delimiter`. An item holding a blank or control character (code <= 32),
// a '"' or the delimiter is written in '"'s with every inner '"' doubled; other items are
// written as they are. A list of one empty item is written `""`, so it reads back as one item;
// an empty list gives an empty text.
// Strict: only an item holding the delimiter or a '"' is quoted, so that the strict reader gives
// the items back with their blanks.
QString DelimitedText(const QStringList& items, QChar delimiter, bool strict = false);

// The items of a delimited text. An item that begins with '"' runs to the matching closing
// quote, may hold the delimiter and blanks, and loses its quotes ("" inside stands for one
// '"'); an unclosed quote runs to the end. Consecutive delimiters give an empty item, and so
// does a delimiter at the end; an empty text gives no item.
// Strict: only the delimiter separates items; blanks belong to them, and text between a
// closing quote and the next delimiter stays in the item.
// Not strict: blanks and control characters separate items as well and are dropped around
// them; a closing quote ends its item.
QStringList DelimitedItems(QStringView text, QChar delimiter, bool strict);

// The same with ',' as the delimiter.
QString CommaText(const QStringList& items);
QStringList CommaItems(QStringView text, bool strict = false);
