// The zip module: writes package archives over libzip. Entry names are kept as the caller
// gives them (packages use "\" inside names) and stored as UTF-8; every entry is written as a
// regular file or a folder, never as a link.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "uException.h"
#include <memory>
#include <vector>
#include <zipconf.h>

struct zip;
struct zip_file;
struct zip_source;
class TZipReader;

// An archive being written. Entry names are unique: adding a name the archive already holds
// throws, so no entry ever replaces another. Nothing appears at the target path until Commit succeeds:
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

    // Adds `data` under `name`, deflated (or stored when `deflate` is false). The archive keeps
    // a shared reference to the bytes until Commit, no copy. Throws Exception.
    void Add(const QString& name, const QByteArray& data, bool deflate = true);
    // Adds the file at `filePath` under `name`, deflated. The file is read at Commit, so it must
    // stay in place until then. Throws Exception when the file cannot be opened.
    void AddFile(const QString& name, const QString& filePath);
    // Adds entry `index` of `reader` under `name`, inflated and deflated again at Commit; the
    // reader must stay open until then. Throws Exception.
    void AddFrom(const QString& name, const TZipReader& reader, int index);
    // A placeholder for a folder of a package: `name` alone, no data, deflated, the current local
    // time and the directory attribute (0x10). Throws Exception.
    void AddFolderEntry(const QString& name);
    // Writes the archive. Throws Exception (the target keeps its old state) on failure.
    void Commit();

    const QString& Path() const { return FPath; }

private:
    zip_int64_t AddSource(const QString& name, zip_source* source);

    QString FPath;
    zip* FZip = nullptr;
    std::vector<QByteArray> FKeep; // the bytes libzip reads at Commit
};

// The entries of an archive in order: names (decoded as TZipReader::NameAt decodes them) and
// contents. Throws Exception for a file that is
// missing or not a zip archive.
struct TZipEntry {
    QString Name;
    QByteArray Data;
    bool Deflated = false;
};
std::vector<TZipEntry> ReadZipEntries(const QString& path);

// An archive opened for reading one entry at a time, each read capped: an entry that inflates
// past its cap (a zip bomb) fails instead of taking the memory it claims. Entry names are
// compared exactly.
class TZipReader {
public:
    // Opens `path`. Throws Exception "文件不可识别或已损坏！" for a file that is missing, is not
    // a zip archive or whose central directory is damaged.
    explicit TZipReader(const QString& path);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    const QString& Path() const { return FPath; }
    QStringList Names() const;
    bool Contains(const QString& name) const;
    // True when the entry is stored encrypted.
    bool IsEncrypted(const QString& name) const;

    // Why a capped read failed.
    enum class TReadFault { None, Missing, TooLarge, Damaged };

    // How the names an archive stores without the UTF-8 flag are read.
    enum class TUnflaggedNames { Ansi, Utf8, EachByItself };

    // Entries by index, in archive order. Names flagged UTF-8 (general-purpose bit 11 or a
    // Unicode path field) are decoded as UTF-8. The unflagged names of an archive are read one way
    // for all: as UTF-8 when every one is valid UTF-8 and one of them is either no valid Chinese
    // code-page text or holds a wide (three- or four-byte) character, as tools in a UTF-8 locale
    // write them; otherwise through the code page, as Windows tools write them, where a name that
    // only UTF-8 reads stays UTF-8 and bytes that decode to nothing become U+FFFD. Where they
    // disagree (one name no UTF-8 at all, another UTF-8 with a wide character), each is read by
    // itself: valid UTF-8 holding a wide character as UTF-8, otherwise as above.
    int Count() const;
    QString NameAt(int index) const;
    // The name's bytes as stored, however they read.
    QByteArray RawNameAt(int index) const;
    // The uncompressed size the central directory declares.
    qint64 DeclaredSizeAt(int index) const;
    // Inflates the entry to its end without keeping it, so libzip checks its CRC; answers the
    // bytes inflated. Throws
    // TZipReadError: TooLarge for more than `cap` bytes (declared or inflated), Damaged for a
    // broken stream or a CRC mismatch.
    qint64 VerifyAt(int index, qint64 cap) const;
    // As Read and OpenStream, by index.
    QByteArray ReadAt(int index, qint64 cap) const;
    class TEntryDevice;
    std::unique_ptr<TEntryDevice> OpenStreamAt(int index, qint64 cap) const;

    // The whole entry when it inflates to at most `cap` bytes; throws TZipReadError otherwise.
    QByteArray Read(const QString& name, qint64 cap) const;
    // The entry as a sequential device that fails (read answers -1 and Fault() says why) once
    // more than `cap` bytes come out or the data is damaged. Throws TZipReadError when the
    // entry is missing, declares more than `cap` bytes or cannot be opened. The device must not
    // outlive the reader.
    std::unique_ptr<TEntryDevice> OpenStream(const QString& name, qint64 cap) const;

private:
    friend class TZipFile;
    static QByteArray ReadDevice(TEntryDevice& device, const QString& name, qint64 cap);

    QString FPath;
    zip* FZip = nullptr;
    TUnflaggedNames FUnflagged = TUnflaggedNames::Ansi; // decided at opening
};

// A failed entry read: its fault and the entry's name.
class TZipReadError : public Exception {
public:
    TZipReadError(TZipReader::TReadFault fault, const QString& entry, const QString& message)
        : Exception(message)
        , FFault(fault)
        , FEntry(entry)
    {
    }
    TZipReader::TReadFault Fault() const { return FFault; }
    const QString& Entry() const { return FEntry; }

private:
    TZipReader::TReadFault FFault;
    QString FEntry;
};

class TZipReader::TEntryDevice final : public QIODevice {
public:
    TEntryDevice(zip_file* file, qint64 cap, qint64 size);
    ~TEntryDevice() override;
    bool isSequential() const override { return true; }
    qint64 size() const override { return FSize; }
    // Bytes inflated so far.
    qint64 Inflated() const { return FInflated; }
    TReadFault Fault() const { return FFault; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file* FFile;
    qint64 FCap;
    qint64 FSize;
    qint64 FInflated = 0;
    TReadFault FFault = TReadFault::None;
};

// Names the library the archives load when the first one is opened; for tests of a system
// without it.
void SetZipLibraryName(const char* soname);
