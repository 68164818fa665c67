// Constant name tables of enumerations (index = ordinal): the name of a value without copying
// it, and the value of a name, by a scan for short tables or by an index built once for long
// ones. Every lookup keeps the first-match rule: of two equal names the lower ordinal wins.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <span>

using TNameTable = std::span<const char16_t* const>;

// The name at `index` as a QString over the table's constant text (no copy); an index outside
// the table gives an empty text.
QString NameAt(TNameTable names, int index);

// The index of the first name equal to `text`; -1 when none is.
int IndexOfName(TNameTable names, QStringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// A hash index over a table, for tables long enough that a scan would cost. Built once by its
// owner (a function-local static), read-only afterwards.
class TNameIndex {
public:
    explicit TNameIndex(TNameTable names);
    // The index of the first name equal to `text`; -1 when none is.
    int IndexOf(const QString& text) const { return FIndex.value(text, -1); }

private:
    QHash<QString, int> FIndex;
};
