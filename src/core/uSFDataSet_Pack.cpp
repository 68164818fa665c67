// The two forms of a database on disk: the commit journal that makes an unpacked save replace
// its whole set of files at once, packing an unpacked database into one file and unpacking a
// packed one, compacting the auxiliary streams, and the progress reports of open and save.
#include "uSFDataSet_Storage.h"
#include "uSFDataSet_WorkPath.h"

#include <cerrno>

using namespace sfdb_format;

namespace {

// A journal line is the tag, a tab and a plain file name, such as R, tab, "x.data". R has
// CompleteCommit rename the ".saving" copy over that name, and D has it delete the file.
constexpr char16_t kRenameTag = u'R';
constexpr char16_t kRemoveTag = u'D';

// One line of the commit journal.
QString JournalLine(char16_t tag, const QString& name)
{
    return QChar(tag) + u'\t' + name + u'\n';
}

} // namespace

// Splits at the last forward slash only: "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives
// ".", so a slash and a name can be appended to any result.
QString sfdb_storage::FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString sfdb_storage::FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString sfdb_storage::DataFileName(const QString& streamName)
{
    return streamName + QStringLiteral(".data");
}

// CompleteCommit joins journal names to the database folder, so a name must denote an entry
// directly in that folder: separators, "." and ".." are refused.
bool sfdb_storage::IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString sfdb_storage::JournalPath(const QString& mainPath)
{
    return mainPath + QStringLiteral(".commit");
}

QString sfdb_storage::SavingPath(const QString& path)
{
    return path + QStringLiteral(".saving");
}

// Answers Present as false when there is no journal, including one that vanishes between the
// existence check and the read. An oversized file is Present with both lists empty, so
// CompleteCommit renames nothing and just removes it.
sfdb_storage::TCommitJournal sfdb_storage::ReadCommitJournal(const QString& mainPath)
{
    platform::IFileSystem& fs = platform::fileSystem();
    TCommitJournal journal;
    const QString path = JournalPath(mainPath);
    if (!fs.exists(path))
        return journal;
    // The journal lists a few dozen names: anything larger is not one of ours.
    constexpr int64_t kMaxJournal = 1 << 20;
    QByteArray bytes;
    try {
        if (fs.fileSize(path) > kMaxJournal) {
            journal.Present = true;
            return journal;
        }
        bytes = fs.readAll(path);
    } catch (const platform::FileSystemError& e) {
        // Gone since: the writer holding the set completed its commit meanwhile.
        if (e.code() == ENOENT)
            return journal;
        throw;
    }
    journal.Present = true;
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // The shortest valid line has three characters: tag, tab and a one-letter name. A
        // malformed line is skipped and the rest still count.
        if (line.size() < 3 || line[1] != u'\t' || !IsPlainFileName(line.mid(2)))
            continue;
        if (line[0] == kRenameTag)
            journal.Renamed << line.mid(2);
        else if (line[0] == kRemoveTag)
            journal.Removed << line.mid(2);
    }
    return journal;
}

// Carries out what the journal lists and can be run again after an interruption at any step,
// because the journal is deleted last and steps already done are passed over. Without a journal it
// does nothing, and the lock is not consulted.
void sfdb_storage::CompleteCommit(const QString& mainPath, platform::IFileLock& lock)
{
    const TCommitJournal journal = ReadCommitJournal(mainPath);
    if (!journal.Present)
        return;
    // Tested before the first rename, so the set stays untouched when the lock is no longer in
    // place.
    if (!lock.inPlace())
        throw Exception(FileInUseMessage(mainPath));
    platform::IFileSystem& fs = platform::fileSystem();
    const QString folder = FolderOf(mainPath);
    for (const QString& name : journal.Renamed) {
        const QString path = folder + u'/' + name;
        // A missing ".saving" copy means that an earlier, interrupted run already renamed it.
        if (fs.exists(SavingPath(path)))
            fs.rename(SavingPath(path), path);
    }
    for (const QString& name : journal.Removed)
        fs.remove(folder + u'/' + name);
    // The renames and removals must reach the disk before the journal goes; otherwise a crash
    // could leave a half-replaced set with nothing to finish it from.
    fs.syncDirectory(folder);
    fs.remove(JournalPath(mainPath));
    fs.syncDirectory(folder);
}

// Tells a reader where the committed content of a file lies while a journal is still pending,
// without changing anything on disk. The result is empty for a file the commit removes, the
// ".saving" copy if its rename is still due, and otherwise the path itself.
QString sfdb_storage::CommittedPath(const QString& path, const TCommitJournal& journal)
{
    if (!journal.Present)
        return path;
    const QString name = FileNameOf(path);
    if (journal.Removed.contains(name))
        return {};
    if (journal.Renamed.contains(name) && platform::fileSystem().exists(SavingPath(path)))
        return SavingPath(path);
    return path;
}

// Adds up the new contents and the journal text. A six-letter ASCII name adds 9 journal bytes:
// tag, tab, name and line end. Each removed name is counted, though CommitUnpacked lists only
// those that exist, so the journal may turn out smaller.
int64_t TSFDataSet::UnpackedSaveBytes(const QString& mainPath, const TSaveImage& image)
{
    using sfdb_storage::FileNameOf;
    int64_t bytes = image.Main.size() + JournalLine(kRenameTag, FileNameOf(mainPath)).toUtf8().size();
    for (const auto& [name, content] : image.DataFiles)
        bytes += content.size() + JournalLine(kRenameTag, name).toUtf8().size();
    for (const QString& name : image.Removed)
        bytes += JournalLine(kRemoveTag, name).toUtf8().size();
    return bytes;
}

// Writes each new file beside the old one as ".saving", syncs it, then puts the journal in place
// and lets CompleteCommit swap the files. The old files are not touched before the journal exists,
// so an earlier failure leaves the previous set as it was.
void TSFDataSet::CommitUnpacked(const QString& mainPath, const TSaveImage& image, platform::IFileLock& lock)
{
    using namespace sfdb_storage;
    platform::IFileSystem& fs = platform::fileSystem();
    const QString folder = FolderOf(mainPath);
    // Case is ignored because on a case-insensitive file system both names would share one file
    // and one ".saving" copy.
    for (const auto& file : image.DataFiles)
        if (file.first.compare(FileNameOf(mainPath), Qt::CaseInsensitive) == 0)
            DataSetError(QStringLiteral("Database file name clashes with a stream file: ") + mainPath);
    fs.makeDirectories(folder);
    // A journal of an earlier save that failed after its commit is completed first, so that
    // the temporaries below never mix with the files it names.
    CompleteCommit(mainPath, lock);
    // Holds pointers into the image, which must stay unchanged until the files are written.
    std::vector<std::pair<QString, const QByteArray*>> files;
    for (const auto& [name, bytes] : image.DataFiles)
        files.emplace_back(name, &bytes);
    files.emplace_back(FileNameOf(mainPath), &image.Main); // renamed last
    QString journal;
    try {
        for (const auto& [name, bytes] : files) {
            auto file = fs.open(SavingPath(folder + u'/' + name), platform::OpenMode::CreateTruncate);
            file->writeAllAt(0, bytes->constData(), bytes->size());
            file->flush();
            file->sync();
            journal += JournalLine(kRenameTag, name);
        }
        for (const QString& name : image.Removed)
            if (fs.exists(folder + u'/' + name))
                journal += JournalLine(kRemoveTag, name);
        // The directory entries of the ".saving" files must be on disk before a journal names
        // them.
        fs.syncDirectory(folder);
        // The journal is the commit point: once it is in place the new set is the saved one.
        fs.writeFileAtomically(JournalPath(mainPath), journal.toUtf8());
    } catch (...) {
        // A failure while cleaning up is swallowed so that the caller gets the error that stopped
        // the save.
        try {
            for (const auto& file : files)
                fs.remove(SavingPath(folder + u'/' + file.first));
        } catch (...) {
        }
        throw;
    }
    // Stands outside the try block: from here on the ".saving" files belong to the saved set and
    // must not be deleted on an error. A later CompleteCommit can finish the work.
    CompleteCommit(mainPath, lock);
}

// Answers false when the state or the name rules packing out or the folder can't be made; later
// failures are thrown.
bool TSFDataSet::DatabasePackAs(const QString& fileName)
{
    if (!Active() || PackedMode || Edited() || PendingWork() || fileName.isEmpty()
        || fileName == DatabaseName)
        return false;
    platform::IFileSystem& fs = platform::fileSystem();
    try {
        fs.makeDirectories(sfdb_storage::FolderOf(fileName));
    } catch (const platform::FileSystemError&) {
        return false;
    }
    const auto lock = sfdb_storage::LockDatabase(fileName);
    try {
        WritePackedFile(fileName);
    } catch (const platform::FileSystemError& e) {
        sfdb_storage::RaiseIfReadOnly(e, fileName);
        throw;
    }
    ReportProgress(OnSaveProgress, 100);
    return true;
}

bool TSFDataSet::DatabaseUnpackTo(const QString& dir)
{
    if (!Active() || !PackedMode || Edited() || PendingWork() || DatabaseName.isEmpty() || dir.isEmpty())
        return false;
    const QString target = dir + u'/' + sfdb_storage::FileNameOf(DatabaseName);
    // The target has the packed file's own name, so in the same folder it would be that very file.
    if (sfdb_storage::FolderOf(target) == sfdb_storage::FolderOf(DatabaseName))
        return false;
    platform::IFileSystem& fs = platform::fileSystem();
    try {
        fs.makeDirectories(dir);
    } catch (const platform::FileSystemError&) {
        return false;
    }
    const auto lock = sfdb_storage::LockDatabase(target, true);
    try {
        CommitUnpacked(target, BuildImage(false), *lock);
    } catch (const platform::FileSystemError& e) {
        sfdb_storage::RaiseIfReadOnly(e, target);
        throw;
    }
    ReportProgress(OnSaveProgress, 100);
    return true;
}

bool TSFDataSet::Purge()
{
    return PurgeStreams(OnPurgeProgress, 0);
}

// Packs the indexed auxiliary streams first, then the tables' work streams, and answers whether
// any of them changed. The base shifts the percentage, capped at 100: 3 of 20 steps with base 10
// report 25.
bool TSFDataSet::PurgeStreams(const std::function<void(int)>& progress, int progressBase)
{
    if (!Active() || ReadOnly() || FCreateVersion < kIndexedBlobVersion || Edited() || PendingWork())
        return false;
    const int classCount = Classes().Count();
    const int steps = classCount + kOthersStreamCount;
    const auto report = [&](int done) {
        if (progress)
            progress(std::min(100, done * 100 / steps + progressBase));
    };
    bool packed = false;
    // Without an index stream, no auxiliary stream is packed.
    TSDSRecordStream* index = FOthers[orfIndex].get();
    for (int n = 0; n < kOthersStreamCount; ++n) {
        TSDSRecordFile* stream = FOthers[size_t(n)].get();
        if (stream && index && stream->Indexed() && stream->Pack(index)) {
            packed = true;
            MarkStoresEdited();
        }
        report(n + 1);
    }
    // A table record that moves is renumbered in its row's id record and, when the row holds
    // its record in memory, in that node; every row is loaded first so that each moved record
    // has its row at hand.
    LoadAllStubs();
    for (int i = 0; i < classCount; ++i) {
        TSFClass* cls = SFClasses(i);
        TSDSRecordFile* stream = cls->WorkStream();
        if (stream && stream->Indexed() && stream->Capacity() > 0) {
            // Maps each table record to the id of its row, so that the move callback finds the row
            // without a search.
            std::unordered_map<int32_t, int32_t> idOfRecord;
            for (size_t id = 0; id < FIdRecords.size(); ++id)
                if (FIdRecords[id].Row && FIdRecords[id].ClassId == cls->ClassId()
                    && FIdRecords[id].ClassRecNo >= 0)
                    idOfRecord.emplace(FIdRecords[id].ClassRecNo, int32_t(id));
            // A record no row holds could not be renumbered: such a stream is left as it is.
            if (idOfRecord.size() != size_t(stream->Count())) {
                report(kOthersStreamCount + i + 1);
                continue;
            }
            // The map keeps the numbers from before the pack. If record 9 moves to 2, the id found
            // under 9 gets 2, and so does the row's node if it still reads 9.
            stream->OnPackMoved = [&](int32_t from, int32_t to) {
                TIdRecord& record = FIdRecords[size_t(idOfRecord.at(from))];
                record.ClassRecNo = to;
                if (uint8_t* node = record.Row->FData; node && rownode::RecNo(node) == from)
                    rownode::SetRecNo(node, to);
            };
            // The callback refers to locals of this loop pass, so it is unhooked on every way out,
            // including an exception.
            struct TUnhook {
                TSDSRecordFile* Stream;
                ~TUnhook() { Stream->OnPackMoved = nullptr; }
            } unhook {stream};
            if (stream->Pack(nullptr)) {
                packed = true;
                cls->SetWorkFileEdited(true);
                FTreeEdited = true; // the rows' records moved
            }
        }
        report(kOthersStreamCount + i + 1);
    }
    report(steps);
    return packed;
}

void TSFDataSet::PurgeOnOpen()
{
    if (ReadOnly() || !Active())
        return;
    // Three streams decide whether to purge, but the purge itself covers all that PurgeStreams
    // handles.
    int64_t capacity = 0;
    int64_t data = 0;
    for (TOthersRecFileEnum n : {orfRefData, orfBlobData, orfRowFormat})
        if (const TSDSRecordFile* stream = FOthers[size_t(n)].get()) {
            capacity += int64_t(stream->Capacity()) * stream->RecordSize();
            data += int64_t(stream->Count()) * stream->RecordSize();
        }
    static constexpr double kThreshold[] = {1.0, 0.3, 0.5, 0.7, 0.9};
    const double threshold = kThreshold[PurgeOnVoidSpace <= pvs90Percent ? PurgeOnVoidSpace : pvsNever];
    // With a threshold of 0.3, 600 used bytes of 1000 start a purge, as 0.6 is below 0.7. Zero
    // capacity is ruled out before the division.
    if (capacity != 0 && double(data) / double(capacity) <= 1.0 - threshold)
        PurgeStreams(OnOpenProgress ? [this](int percent) { ReportProgress(OnOpenProgress, percent); }
                                    : std::function<void(int)>(),
            10);
}

void TSFDataSet::ReportProgress(const std::function<void(int)>& handler, int percent)
{
    if (!handler)
        return;
    try {
        handler(percent);
    } catch (...) {
        // A progress display never stops an open or a save.
    }
}

// Maps the streams loaded so far to 10 through 100: 15 of 30 give 15 * 90 / 30 + 10 = 55.
void TSFDataSet::ReportStreamLoaded(int loaded)
{
    if (OnOpenProgress)
        ReportProgress(
            OnOpenProgress, std::min(100, loaded * 90 / (Classes().Count() + kOthersStreamCount) + 10));
}
