// The key-value lists of the input histories: one text file per key in one folder, all
// loaded at creation and written back whenever a list changes.
#pragma once

#include "uIntf_KeyValues.h"
#include "uPathService.h"
#include "uTextFile.h"

#include <QHash>
#include <memory>

// How a key's file was read, so that it is written back the same way.
using TKeyFileEncoding = TTextEncoding;

// The file of a key is the key with ".txt" appended. Characters that cannot stand in a
// file name ("/", "\", ":", "*", "?", """, "<", ">", "|", control characters, a leading
// ".") and "%" itself are written "%XX" (hex), so every key has a file of its own; plain
// keys keep their names. Files are read with byte-order-mark detection, then strict UTF-8,
// then the ANSI code page, and written back in that encoding through a temporary file and
// a rename; lists never read from a file are written as UTF-8 with a BOM; one value per
// line, lines ended by CR LF.
class TKeyValues final : public IKeyValues {
public:
    // Loads every ".txt" file of APath. A null APath keeps the lists in memory only.
    // Throws when a file cannot be read or is larger than MaxFileBytes.
    explicit TKeyValues(std::shared_ptr<IPath> APath);

    static constexpr qint64 MaxFileBytes = kMaxTextFileBytes;

    int FindValues(const QString& AKey, QStringList& AValues) const override;
    QStringList FindValues(const QString& AKey) const override;
    bool FindValuesText(const QString& AKey, QString& AValuesText) const override;
    QString FindValuesText(const QString& AKey) const override;
    bool Contains(const QString& AKey) const override;
    int GetKeys(QStringList& AKeys) const override;
    QStringList GetKeys() const override;
    // Throws Exception for an empty key and for a key whose file name would be too long.
    void PushValue(const QString& AKey, const QString& AValue) override;
    void ClearValues(const QString& AKey) override;

    // Replaces the key's list; nothing happens when it already holds exactly AValues, and
    // an absent key with no values is not created.
    void SetValues(const QString& AKey, const QStringList& AValues);
    // Forgets a present key and deletes its file; an absent key is ignored.
    void DeleteKey(const QString& AKey);
    // Reads a present key's file again (no file: cleared and saved as by ClearValues); an
    // absent key whose file exists is read and registered.
    void ReloadKey(const QString& AKey);
    // How the key's file is written; Utf8Bom for an absent key.
    TKeyFileEncoding EncodingOf(const QString& AKey) const;

    // The file name of a key (without folder), and the key of a file name.
    static QString KeyFileName(const QString& AKey);
    static QString FileNameKey(const QString& AFileName);

private:
    struct TValueList {
        QStringList Values;
        TKeyFileEncoding Encoding = TKeyFileEncoding::Utf8Bom;
        QString FileName;
    };

    TValueList& Register(const QString& AKey, TValueList AList);
    TValueList ReadList(const QString& AFileName) const;
    void Save(const TValueList& AList);
    void SaveNew(const QString& AKey, const QStringList& AValues);

    std::shared_ptr<IPath> FPath;
    QHash<QString, TValueList> FDict;
    QStringList FKeys;
};
