// INI files with their order and values kept as written; see uIniFile.h.
#include "uIniFile.h"

#include "uFileSystem.h"

#include <algorithm>

namespace {

// Keeps an INI file as a list of sections, each a list of lines, so that reading, editing and
// writing preserve the order. Parsing fills that list and Text walks it back. Lookups and edits
// compare names through this case-blind test and work on the first section that matches, whereas
// RemoveSection drops every match. Load remembers the encoding that Save later writes with.
bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniFile TIniFile::FromText(QStringView text)
{
    TIniFile ini;
    for (const QString& raw : SplitTextLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Heads are recognised before keys, so "[a=b]" opens a section named "a=b". A repeated
        // head adds a second section of that name, which lookups by name do not reach while the
        // first one stands.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            ini.FSections.append({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        if (ini.FSections.isEmpty())
            ini.FSections.append({QString(), {}});
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". With '=' in front, as
        // in "=x", there is no key and the line is kept whole.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (key.isEmpty())
            ini.FSections.last().Lines.append({QString(), line});
        else
            ini.FSections.last().Lines.append({key, line.mid(eq + 1).trimmed()});
    }
    return ini;
}

TIniFile TIniFile::Load(const QString& path)
{
    if (!platform::fileSystem().exists(path))
        return {};
    TTextEncoding encoding;
    TIniFile ini = FromText(ReadTextFile(path, &encoding));
    // FromText returns an object with the default encoding, so the one found by reading has to be
    // set afterwards.
    ini.FEncoding = encoding;
    return ini;
}

QString TIniFile::Text() const
{
    QString text;
    for (const TSection& section : FSections) {
        if (!section.Name.isEmpty())
            text += u'[' + section.Name + QStringLiteral("]\r\n");
        // Blanks around the '=' were dropped on reading, so "a = 1" is written back as "a=1".
        for (const TLine& line : section.Lines)
            text += (line.Key.isEmpty() ? line.Text : line.Key + u'=' + line.Text) + QStringLiteral("\r\n");
    }
    return text;
}

void TIniFile::Save(const QString& path) const
{
    WriteTextFile(path, Text(), FEncoding);
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    for (const TSection& section : FSections)
        names.append(section.Name);
    return names;
}

bool TIniFile::HasSection(QStringView section) const
{
    return findSection(section) != nullptr;
}

QStringList TIniFile::Keys(QStringView section) const
{
    QStringList keys;
    if (const TSection* s = findSection(section)) {
        for (const TLine& line : s->Lines) {
            if (!line.Key.isEmpty())
                keys.append(line.Key);
        }
    }
    return keys;
}

bool TIniFile::HasKey(QStringView section, QStringView key) const
{
    return Keys(section).contains(key, Qt::CaseInsensitive);
}

QString TIniFile::Value(QStringView section, QStringView key, const QString& defaultValue) const
{
    if (const TSection* s = findSection(section)) {
        for (const TLine& line : s->Lines) {
            // Of repeated keys the first one counts, here and in SetValue, while RemoveKey deletes
            // them all. Kept lines have an empty key and are skipped, so asking for an empty key
            // does not hit them.
            if (!line.Key.isEmpty() && sameName(line.Key, key))
                return line.Text;
        }
    }
    return defaultValue;
}

void TIniFile::SetValue(QStringView section, QStringView key, const QString& value)
{
    TSection& s = sectionForWriting(section);
    for (TLine& line : s.Lines) {
        if (!line.Key.isEmpty() && sameName(line.Key, key)) {
            line.Text = value;
            return;
        }
    }
    // The new key goes behind the section's last line, kept lines included.
    s.Lines.append({key.toString(), value});
}

void TIniFile::RemoveKey(QStringView section, QStringView key)
{
    if (TSection* s = findSection(section))
        s->Lines.removeIf(
            [key](const TLine& line) { return !line.Key.isEmpty() && sameName(line.Key, key); });
}

void TIniFile::ClearSection(QStringView section)
{
    sectionForWriting(section).Lines.clear();
}

void TIniFile::RemoveSection(QStringView section)
{
    FSections.removeIf([section](const TSection& s) { return sameName(s.Name, section); });
}

const TIniFile::TSection* TIniFile::findSection(QStringView name) const
{
    const auto it = std::find_if(
        FSections.cbegin(), FSections.cend(), [name](const TSection& s) { return sameName(s.Name, name); });
    // The pointer leads into FSections, so it must not be used after sections have been added or
    // removed.
    return it == FSections.cend() ? nullptr : &*it;
}

TIniFile::TSection* TIniFile::findSection(QStringView name)
{
    // Dropping const is sound because this overload runs only on a non-const object.
    return const_cast<TSection*>(std::as_const(*this).findSection(name));
}

TIniFile::TSection& TIniFile::sectionForWriting(QStringView name)
{
    if (TSection* s = findSection(name))
        return *s;
    // Lines outside any section can only stand before the first head.
    if (name.isEmpty()) {
        // The unnamed section is written without a head, so anywhere but in front its lines would
        // be read back as part of the section before them.
        FSections.prepend({QString(), {}});
        return FSections.first();
    }
    FSections.append({name.toString(), {}});
    return FSections.last();
}
