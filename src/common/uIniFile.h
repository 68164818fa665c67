// INI files of our own (layouts, options): sections and keys stay in the order of the file and
// values are kept verbatim, with no escaping, so "|", "," and "=" inside a value survive.
#pragma once

#include "uTextFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// An INI file held in memory. Section names and keys match ignoring case (as the system's
// INI files always have). A key line is `key=value`: the key is the text before the first
// '=', the value everything after it, both with surrounding blanks removed. Lines that are
// neither a section head nor a key line (comments, blank lines are dropped) are kept where
// they stand. Lines before the first section head belong to the section named "".
class TIniFile {
public:
    TIniFile() = default;

    // The file read from `text`.
    static TIniFile FromText(QStringView text);
    // The file at `path` through the file-system seam, with its encoding remembered for Save;
    // a missing file gives an empty one. Throws Exception when the file cannot be read.
    static TIniFile Load(const QString& path);

    // The file's text, lines ended by CR LF.
    QString Text() const;
    // Saves the text atomically in the encoding the file was read in (UTF-8 with a BOM for a
    // new file). Throws platform::FileSystemError when the file cannot be written.
    void Save(const QString& path) const;

    // Section names in file order ("" only when lines stand before the first section head).
    QStringList Sections() const;
    bool HasSection(QStringView section) const;
    // The keys of the section in file order; empty for an absent section.
    QStringList Keys(QStringView section) const;
    bool HasKey(QStringView section, QStringView key) const;
    // The value of the key, `defaultValue` when the section or the key is absent.
    QString Value(QStringView section, QStringView key, const QString& defaultValue = {}) const;

    // Replaces the key's value where it stands, or appends the key to its section; an absent
    // section is appended to the file.
    void SetValue(QStringView section, QStringView key, const QString& value);
    // Removes the key; an absent key is ignored.
    void RemoveKey(QStringView section, QStringView key);
    // Removes every line of the section but keeps its place in the file (creating it at the
    // end when absent), so keys set next are written where the section stood.
    void ClearSection(QStringView section);
    // Removes the section with its head; an absent section is ignored.
    void RemoveSection(QStringView section);

    TTextEncoding Encoding() const { return FEncoding; }

private:
    struct TLine {
        QString Key; // empty: a line kept as it is (Text)
        QString Text; // the value of a key line, or the whole line
    };
    struct TSection {
        QString Name;
        QList<TLine> Lines;
    };

    const TSection* findSection(QStringView name) const;
    TSection* findSection(QStringView name);
    TSection& sectionForWriting(QStringView name);

    QList<TSection> FSections;
    TTextEncoding FEncoding = TTextEncoding::Utf8Bom;
};
