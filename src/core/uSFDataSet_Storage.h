// What opening read from a stored database file and hands on to the tables and the row tree
// until the database is fully open: the checked main file, the tables' upgrade plans and their
// stored streams, and the OrgData row tree.
#pragma once

#include "uSFDataSet.h"
#include "uSFDataSet_FormatClassDefs.h"

struct TSFDataSet::TStoredImage {
    std::unique_ptr<TSDSRecordFile> MainFile;
    TMainFileInfo Info;
    // By class index: the stored table number (0: not stored) and stream (null: a new one).
    std::vector<uint16_t> ClassIds;
    std::vector<std::unique_ptr<TSDSRecordFile>> ClassStreams;
    // The stored file must be written again (its definitions or streams were upgraded).
    bool Upgraded = false;
    std::unique_ptr<TSDSRecordFile> OrgData;
    // Read from a template file: the first save writes a whole new database file.
    bool FromTemplate = false;
    // By class index: the stored cell-format blob of the table in "RowFormat" (-1 none).
    std::vector<int32_t> ClassFormatRecNo;
    // The stored auxiliary streams other than OrgData (null: not stored).
    std::array<std::unique_ptr<TSDSRecordFile>, sfdb_format::kOthersStreamCount> Others;
};

// A saved image: the main file and, in the unpacked form, the ".data" files (name and content)
// and the names of stale ".data" files of streams no longer stored.
struct TSFDataSet::TSaveImage {
    QByteArray Main;
    std::vector<std::pair<QString, QByteArray>> DataFiles;
    QStringList Removed;
    // Packed: what a streamed save holds on disk while its OrgData stream is spilled beside the
    // start of the main file (0 when the stream is kept in memory).
    int64_t SpillPeak = 0;
};

namespace sfdb_storage {
// "File in use: " + file name: another program holds the database file open for writing.
QString FileInUseMessage(const QString& fileName);
// The text for a database file that cannot be written because it, its folder or its medium
// is read-only; it names the file.
QString ReadOnlyLocationMessage(const QString& fileName);
// The lock file of a database: "." + its file name + ".lock", beside it. Saves replace the
// database file (and, unpacked, its ".data" files) but never this file, so the lock holds
// across them.
QString LockPath(const QString& databaseName);
// Takes the writer's lock of a database, held until the returned lock is destroyed, which
// removes the lock file. The lock belongs to the file, not the name: every name of the file,
// through symbolic or hard links, is the same lock, also after saves replaced the file. With
// `unpackedSet` the folder is locked as well (LockUnpackedSet). Raises "File in use: " + name
// when another program holds it, and ReadOnlyLocationMessage when the file or its folder
// refuses writing.
std::unique_ptr<platform::IFileLock> LockDatabase(const QString& databaseName, bool unpackedSet = false);
// Adds the lock of the database's folder to `lock` (from LockDatabase): the files of an
// unpacked set are shared by every main file in its folder. Raises "File in use: " + name when
// another program holds the folder.
void LockUnpackedSet(platform::IFileLock& lock, const QString& databaseName);
// After a save replaced the database file: the lock (from LockDatabase) takes the new file too.
void RenewDatabaseLock(platform::IFileLock& lock);
// Raises ReadOnlyLocationMessage(fileName) for a refusal for lack of rights; returns otherwise.
void RaiseIfReadOnly(const platform::FileSystemError& error, const QString& fileName);
// The stored layout of a declared table, as the checks of opening compare it.
TCurrentClassDef DescribeSFClass(const TSFClass& cls);

// The folder part and the file-name part of a path ("/" separated).
QString FolderOf(const QString& path);
QString FileNameOf(const QString& path);
// The file of a stream or table in the unpacked form: its name + ".data".
QString DataFileName(const QString& streamName);
// Whether `name` can be a file of the unpacked set: a plain name, no folder part.
bool IsPlainFileName(const QString& name);

// The commit journal of an unpacked save: mainPath + ".commit", one line per file, "R\t" +
// name (its temporary name + ".saving" is renamed over name) or "D\t" + name (removed), the
// main file renamed last. Lines that are not of this form, or name a file outside the folder,
// are never acted on.
struct TCommitJournal {
    bool Present = false;
    QStringList Renamed;
    QStringList Removed;
};
QString JournalPath(const QString& mainPath);
QString SavingPath(const QString& path);
TCommitJournal ReadCommitJournal(const QString& mainPath);
// Completes the renames and removals of a journal left by an interrupted save, then removes
// the journal. Nothing without a journal. Every step is idempotent. Only the holder of the
// database's lock (`lock`, from LockDatabase) may do it: another writer could be renaming
// the same files; a lock no longer in place raises "File in use: ".
void CompleteCommit(const QString& mainPath, platform::IFileLock& lock);
// The file to read for `path` of the set while a journal is pending and cannot be completed
// (read-only open): its temporary when the journal renames it and the temporary exists;
// empty when the journal removes it.
QString CommittedPath(const QString& path, const TCommitJournal& journal);
} // namespace sfdb_storage
