// Name tables of enumerations: names without copies, scans and the first-match hash index.
#include "uNameTable.h"

#include <string>

namespace {

// Turns table entries into QStrings that point straight at the table's characters, both for a
// single lookup by ordinal and as the keys of the hash index, so the table text must outlive each
// of those strings.
QString RawName(const char16_t* name)
{
    return QString::fromRawData(
        reinterpret_cast<const QChar*>(name), qsizetype(std::char_traits<char16_t>::length(name)));
}

} // namespace

QString NameAt(TNameTable names, int index)
{
    if (index < 0 || size_t(index) >= names.size())
        return {};
    return RawName(names[size_t(index)]);
}

int IndexOfName(TNameTable names, QStringView text, Qt::CaseSensitivity cs)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (text.compare(QStringView(names[i]), cs) == 0)
            return int(i);
    }
    return -1;
}

TNameIndex::TNameIndex(TNameTable names)
{
    FIndex.reserve(qsizetype(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        QString name = RawName(names[i]);
        // Keeps the lowest ordinal: insert would overwrite the value of an earlier equal name.
        if (!FIndex.contains(name))
            FIndex.insert(name, int(i));
    }
}
