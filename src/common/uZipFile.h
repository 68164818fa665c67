// The zip module: writes package archives over libzip. Entry names are kept as the caller
// gives them (packages use "\" inside names) and stored as UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct zip;

// An archive being written. Nothing appears at the target path until Commit succeeds:
// libzip writes a temporary file beside it and renames it, so a failed write leaves no
// partial archive and an earlier file at the path untouched.
class TZipFile {
public:
    // Opens `path` for writing a new archive (an existing file is replaced on Commit).
    // Throws Exception when the archive cannot be started.
    explicit TZipFile(const QString& path);
    ~TZipFile(); // discards an archive that was not committed
    TZipFile(const TZipFile&) = delete;
    TZipFile& operator=(const TZipFile&) = delete;

    // Adds `data` under `name`, deflated (or stored when `deflate` is false). Throws Exception.
    void Add(const QString& name, const QByteArray& data, bool deflate = true);
    // Writes the archive. Throws Exception (the target keeps its old state) on failure.
    void Commit();

    const QString& Path() const { return FPath; }

private:
    QString FPath;
    zip* FZip = nullptr;
};

// The entries of an archive in order: names and contents. Throws Exception for a file that is
// missing or not a zip archive.
struct TZipEntry {
    QString Name;
    QByteArray Data;
    bool Deflated = false;
};
std::vector<TZipEntry> ReadZipEntries(const QString& path);
