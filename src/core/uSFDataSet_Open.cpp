// Opening a stored database file: the main file read and checked (version rules and upgrades),
// the tables matched with their stored definitions and given their stored streams, and the
// row tree rebuilt from the OrgData stream with its 32-bit and 64-bit identifiers.
#include "uSFDataSet_FormatTree.h"
#include "uSFDataSet_Storage.h"

#include "uDiagnostics.h"

#include <algorithm>
#include <cerrno>

using namespace sfdb_format;

QString sfdb_storage::FileInUseMessage(const QString& fileName)
{
    return QStringLiteral("File in use: ") + fileName;
}

QString sfdb_storage::ReadOnlyLocationMessage(const QString& fileName)
{
    return QStringLiteral("文件或其所在的文件夹是只读的，不能写入：") + fileName;
}

void sfdb_storage::RaiseIfReadOnly(const platform::FileSystemError& error, const QString& fileName)
{
    if (error.code() == EACCES || error.code() == EPERM || error.code() == EROFS)
        throw Exception(ReadOnlyLocationMessage(fileName));
}

QString sfdb_storage::LockPath(const QString& databaseName)
{
    return FolderOf(databaseName) + QStringLiteral("/.") + FileNameOf(databaseName) + QStringLiteral(".lock");
}

namespace {

// The writer's lock of a database: the lock file beside the file its name reaches, so that a
// name through a symbolic link is one lock with the file's own name, and a lock on the file
// itself, so that every hard link of it is one lock too. Saves replace the file, so after each
// the new file is locked as well, and an earlier one stays locked while a name still reaches it
// (a hard link made before the save): a writer through that name is kept out too. The lock
// file is never replaced, nor is the folder, which an unpacked set locks as well: its files are
// shared by every main file in it.
class TDatabaseLock final : public platform::IFileLock {
public:
    TDatabaseLock(std::unique_ptr<platform::IFileLock> pathLock,
        std::unique_ptr<platform::IFileLock> fileLock, QString file)
        : FPathLock(std::move(pathLock))
        , FFile(std::move(file))
    {
        if (fileLock)
            FFileLocks.push_back(std::move(fileLock));
    }
    bool inPlace() override { return FPathLock->inPlace(); }
    bool named() override { return FPathLock->named(); }
    void removeOnRelease() override { FPathLock->removeOnRelease(); }

    void Renew()
    {
        platform::IFileSystem& fs = platform::fileSystem();
        std::erase_if(FFileLocks, [](const auto& lock) { return !lock->named(); });
        for (const auto& lock : FFileLocks)
            if (lock->inPlace())
                return;
        if (fs.exists(FFile) && !fs.isDirectory(FFile))
            if (auto lock = fs.lockFile(FFile, false))
                FFileLocks.push_back(std::move(lock));
    }

    // False when another writer holds the folder.
    bool LockFolder()
    {
        if (!FFolderLock)
            FFolderLock = platform::fileSystem().lockFile(sfdb_storage::FolderOf(FFile), false);
        return FFolderLock != nullptr;
    }

private:
    // Released last: while the file's lock changes hands the lock file still keeps its name.
    std::unique_ptr<platform::IFileLock> FPathLock;
    std::vector<std::unique_ptr<platform::IFileLock>> FFileLocks;
    std::unique_ptr<platform::IFileLock> FFolderLock;
    QString FFile;
};

} // namespace

std::unique_ptr<platform::IFileLock> sfdb_storage::LockDatabase(const QString& databaseName, bool unpackedSet)
{
    platform::IFileSystem& fs = platform::fileSystem();
    const QString file = fs.resolvedPath(databaseName);
    std::unique_ptr<platform::IFileLock> lock;
    std::unique_ptr<platform::IFileLock> fileLock;
    try {
        lock = fs.lockFile(LockPath(file), false);
        if (lock) {
            lock->removeOnRelease();
            // A writer must be able to replace the file itself, not only its folder's entries.
            if (fs.exists(file) && !fs.isDirectory(file)) {
                fs.open(file, platform::OpenMode::ReadWrite);
                fileLock = fs.lockFile(file, false);
                if (!fileLock)
                    lock.reset();
            }
        }
    } catch (const platform::FileSystemError& e) {
        RaiseIfReadOnly(e, databaseName);
        throw;
    }
    if (!lock)
        throw Exception(FileInUseMessage(databaseName));
    auto held = std::make_unique<TDatabaseLock>(std::move(lock), std::move(fileLock), file);
    if (unpackedSet)
        LockUnpackedSet(*held, databaseName);
    return held;
}

void sfdb_storage::LockUnpackedSet(platform::IFileLock& lock, const QString& databaseName)
{
    if (auto* held = dynamic_cast<TDatabaseLock*>(&lock); held && !held->LockFolder())
        throw Exception(FileInUseMessage(databaseName));
}

void sfdb_storage::RenewDatabaseLock(platform::IFileLock& lock)
{
    if (auto* held = dynamic_cast<TDatabaseLock*>(&lock))
        held->Renew();
}

TCurrentClassDef sfdb_storage::DescribeSFClass(const TSFClass& cls)
{
    const auto sizeOf = [](const TSRowField& field) {
        return FieldDataSize(uint16_t(field.FieldType()), static_cast<const TSFRowField&>(field).Length());
    };
    TCurrentClassDef def = DescribeClass(cls, sizeOf, uint8_t(cls.SFClassType()), cls.KeyFields());
    // A field added since a file was written starts in its stored rows with its default value.
    for (size_t i = 0; i < def.Fields.size(); ++i) {
        const TSFRowField& field = *cls.GetSFields(int(i));
        if (def.Fields[i].DataSize == 0 || field.DefaultValue().IsClear())
            continue;
        QByteArray bytes(def.Fields[i].DataSize, '\0');
        field.SetValue(reinterpret_cast<uint8_t*>(bytes.data()), field.DefaultValue());
        def.Fields[i].DefaultBytes = bytes;
    }
    return def;
}

namespace {

// The main file of `path` read into memory (one copy, sized once), its short directory records
// upgraded (`upgraded` set then).
std::unique_ptr<TSDSRecordFile> OpenMainFile(
    const QString& path, bool readOnly, const TSOnReadCustomId& onReadCustomId, bool& upgraded)
{
    TSStream source(platform::fileSystem().open(path, platform::OpenMode::ReadOnly));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), readOnly, onReadCustomId, true);
    CheckMainFile(*main);
    upgraded = MainFileNeedsUpgrade(*main);
    if (upgraded)
        main = UpgradeMainFile(*main, QString(), true);
    return main;
}

} // namespace

void TSFDataSet::CreateWorkFolder()
{
    if (Options.Has(sfoMemory) || !WorkPath.isEmpty())
        return;
    platform::IFileSystem& fs = platform::fileSystem();
    auto folder = std::make_unique<TSFWorkPath>(fs);
    if (WorkPathBaseFolders)
        folder->SetBaseFolders(WorkPathBaseFolders);
    if (WorkPathFreeSpace)
        folder->SetFreeSpace(WorkPathFreeSpace);
    int64_t databaseFileSize = -1;
    if (!DatabaseName.isEmpty() && fs.exists(DatabaseName) && !fs.isDirectory(DatabaseName))
        databaseFileSize = fs.fileSize(DatabaseName);
    WorkPath = folder->CreateWorkPath(Name(), databaseFileSize);
    FWorkFolder = std::move(folder);
    if (databaseFileSize >= 0)
        FWorkFolder->WarnLowDiskSpace(databaseFileSize);
}

void TSFDataSet::ReleaseWorkFolder()
{
    if (!FWorkFolder)
        return;
    try {
        FWorkFolder->ReleaseWorkPath();
    } catch (const std::exception& e) {
        // What cannot be removed now is a stale folder that the next creation removes.
        platform::reportWarning(QStringLiteral("Release Work Path Failed!\r\n") + WorkPath
            + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what()));
    }
    FWorkFolder.reset();
    WorkPath.clear();
}

void TSFDataSet::OpenWorkFiles(bool enableDrop, const QString& templateFile)
{
    ReleaseStoredDatabase();
    platform::IFileSystem& fs = platform::fileSystem();
    // A template is read like the stored file but never locked or changed: the first save
    // writes a new database under DatabaseName.
    const bool fromTemplate = !templateFile.isEmpty() && fs.exists(templateFile);
    // Through a symbolic link the files are those beside the file it names, where saves go.
    const QString source = fs.resolvedPath(fromTemplate ? templateFile : DatabaseName);
    if (!fromTemplate && (DatabaseName.isEmpty() || !fs.exists(DatabaseName))) {
        if (!Options.Has(sfoUnExistsCreate) && !Options.Has(sfoMemory))
            DataSetError(QStringLiteral("Open DataSetFile Failed!"));
        if (!PackedMode && Options.Has(sfoMemory))
            DataSetError(QStringLiteral("Can not Create a Unpacked Mem Database!"));
        if (!PackedMode && DatabaseName.isEmpty())
            DataSetError(QStringLiteral("Invalid DatabaseName!"));
        return;
    }
    // An unpacked save that a crash interrupted after its commit is completed first, under the
    // lock of the set (its journal tells it is one); a read-only open reads the committed files
    // where they lie.
    sfdb_storage::TCommitJournal journal;
    if (!ReadOnly() && !fromTemplate) {
        FFileLock = sfdb_storage::LockDatabase(DatabaseName);
        FLockedName = DatabaseName;
        if (sfdb_storage::ReadCommitJournal(source).Present)
            sfdb_storage::LockUnpackedSet(*FFileLock, DatabaseName);
        sfdb_storage::CompleteCommit(source, *FFileLock);
        // What a save killed before it was done left beside the file goes now.
        fs.removeStaleTemporaries(source);
    } else {
        journal = sfdb_storage::ReadCommitJournal(source);
    }
    auto stored = std::make_unique<TStoredImage>();
    stored->FromTemplate = fromTemplate;
    // The main file is worked on as a copy in memory: the user's file is only ever replaced whole.
    const QString mainPath = sfdb_storage::CommittedPath(source, journal);
    bool mainUpgraded = false;
    stored->MainFile
        = OpenMainFile(mainPath.isEmpty() ? source : mainPath, false, OnReadCustomId, mainUpgraded);
    TSDSRecordFile& main = *stored->MainFile;
    FCustomId = main.CustomId();
    FCustomVersion = main.CustomVersion();
    stored->Upgraded = mainUpgraded || main.Version() < kCurrentVersion;
    stored->Info = ReadMainFileInfo(main);
    const bool packed = stored->Info.Info.PackedMode;
    if (!packed && FFileLock)
        sfdb_storage::LockUnpackedSet(*FFileLock, DatabaseName);
    const bool readOnlyUnpacked = ReadOnly() && !packed;
    if (readOnlyUnpacked && mainUpgraded)
        throw Exception(ReadOnlyUpgradeMessage());
    if (stored->Info.Version == kVersion1)
        MoveVersion1Directory(main);
    const std::vector<TStoredClass> directory = ReadClassDirectory(main);
    if (stored->Info.Version == kVersion1)
        MoveVersion1StreamInfo(main);
    for (int n = stored->Info.StoredStreams; n < kOthersStreamCount; ++n)
        WriteStreamInfo(main, TOthersRecFileEnum(n), stored->Info.OthersRecInfo[size_t(n)]);
    RaiseMainFileVersion(main);
    PackedMode = packed;
    ReportProgress(OnOpenProgress, 10);

    TSDSRecordStream& dataBlock = *DataBlockStream(main);
    // Working copies of the stored streams: delete-on-close files in the work folder, or memory.
    const bool inMemory = !WorkFilesOnDisk();
    const QString workFile = inMemory ? QString() : WorkPath + QStringLiteral("/stream.work");
    // The compressed streams pass through here one at a time, in memory also when the working
    // copies are files: each is a part of the main file, which is in memory whole already, and a
    // blob is read a record at a time, which a file would see as one write each. From a file of a
    // MiB or more it starts as one large block rather than growing through the heap.
    auto tempFile = std::make_unique<TSMemoryFile>();
    if (main.Stream()->Size() >= (int64_t(1) << 20))
        tempFile->reserve(int64_t(large_block::kGranule));
    const auto temp = std::make_unique<TSStream>(std::move(tempFile));
    const QString folder = sfdb_storage::FolderOf(source);
    int loaded = 0;
    // A stored stream: packed, the DataBlock blob at `recInfo` (-1 none); unpacked, the file
    // "<name>.data", which must exist when `recInfo` counts records and must hold that many.
    const auto loadStream
        = [&](const QString& name, int32_t recInfo, bool toMemory,
              const TSDSRecordFile::TDeclaredCheck& check = {}) -> std::unique_ptr<TSDSRecordFile> {
        std::unique_ptr<TSDSRecordFile> stream;
        if (packed) {
            if (recInfo >= 0)
                stream = LoadFromDataBlock(
                    dataBlock, recInfo, toMemory ? QString() : workFile, false, toMemory, *temp, -1, check);
        } else {
            const QString path = folder + u'/' + sfdb_storage::DataFileName(name);
            const QString readPath = sfdb_storage::CommittedPath(path, journal);
            if (readPath.isEmpty() || !fs.exists(readPath)) {
                if (recInfo != 0)
                    DataSetError(QStringLiteral("Missing File: ") + path);
            } else {
                if (toMemory) {
                    stream = TSDSRecordFile::CreateOpen(readPath, false, {}, true);
                } else {
                    TSStream source(fs.open(readPath, platform::OpenMode::ReadOnly));
                    stream = TSDSRecordFile::CreateOpenFromStream(source, workFile, false, {}, false);
                }
                if (stream->Count() != recInfo)
                    throw EDamagedDatabase(name,
                        QStringLiteral("%1 records where the main file counts %2.")
                            .arg(stream->Count())
                            .arg(recInfo));
            }
        }
        if (stream)
            ReportStreamLoaded(++loaded);
        return stream;
    };
    const auto streamName = [](int n) { return QString::fromLatin1(kOthersStreams[n].StreamName); };
    // The row tree first: no table can hold more records than it has rows. OrgData stays open
    // while rows of it are not loaded: a work file with a record cache.
    if ((stored->OrgData
            = loadStream(streamName(orfOrgData), stored->Info.OthersRecInfo[orfOrgData], inMemory))) {
        if (CheckOrgDataRecordSize(*stored->OrgData, readOnlyUnpacked)) {
            stored->OrgData = UpgradeOrgData(*stored->OrgData, QString(), false, true);
            stored->Upgraded = true;
        }
        WarnLargeOrgData(stored->OrgData->Count());
        if (!inMemory)
            stored->OrgData->SetCache(256, 160);
    }
    const int32_t storedRows = stored->OrgData ? stored->OrgData->Count() : 0;
    const auto rowsFit = [storedRows](const QString& table, int32_t records) {
        if (records > storedRows)
            throw EDamagedDatabase(
                table, QStringLiteral("%1 records where the tree has %2 rows.").arg(records).arg(storedRows));
    };
    const int classCount = Classes().Count();
    stored->ClassIds.assign(size_t(classCount), 0);
    stored->ClassFormatRecNo.assign(size_t(classCount), -1);
    stored->ClassStreams.resize(size_t(classCount));
    std::vector<TCurrentClassDef> declared;
    for (int i = 0; i < classCount; ++i)
        declared.push_back(sfdb_storage::DescribeSFClass(*SFClasses(i)));
    const auto openClassStream = [&](const TStoredClass& storedClass, int classIndex, int32_t& dataLen) {
        // A stored table whose fields do not fit its declaration, or that claims more records
        // than there are rows, is refused before its rows are inflated: a crafted header could
        // claim any number of them.
        const auto fieldsFit = [&](const TSDSRecordFile::TDeclaredStream& stream) {
            CheckStoredFields(declared[size_t(classIndex)], stream.FldDescs, stream.DataLength, enableDrop);
            rowsFit(storedClass.Rec.DefName, stream.Count);
        };
        auto stream = loadStream(storedClass.Rec.DefName, storedClass.Rec.RecInfo, inMemory, fieldsFit);
        if (stream)
            rowsFit(storedClass.Rec.DefName, stream->Count());
        if (!stream) {
            const TFldDescs descs = ClassStreamDescs(declared[size_t(classIndex)]);
            dataLen = 0;
            for (const TFldDesc& desc : descs)
                dataLen += desc.DataSize;
            return descs;
        }
        TFldDescs descs;
        stream->ReadFldDesc(descs);
        dataLen = stream->DataLength();
        stored->ClassStreams[size_t(classIndex)] = std::move(stream);
        return descs;
    };
    const std::vector<TClassDefLoad> plans
        = LoadClassDefs(directory, declared, openClassStream, enableDrop, readOnlyUnpacked);
    for (const TClassDefLoad& plan : plans) {
        TSFClass* cls = SFClasses(plan.ClassIndex);
        ApplyStoredFieldOrder(*cls, plan);
        stored->ClassIds[size_t(plan.ClassIndex)] = plan.Stored.Rec.ClassId;
        stored->ClassFormatRecNo[size_t(plan.ClassIndex)] = plan.Stored.Rec.FormatRecNo;
        stored->Upgraded = stored->Upgraded || plan.DirectoryChanged || plan.NeedsUpgrade();
        auto& stream = stored->ClassStreams[size_t(plan.ClassIndex)];
        if (stream && plan.NeedsUpgrade())
            stream = UpgradeClassStream(*stream, ClassStreamDescs(sfdb_storage::DescribeSFClass(*cls)), plan,
                workFile, !inMemory, inMemory);
    }
    for (int n = orfOrgData + 1; n < kOthersStreamCount; ++n)
        stored->Others[size_t(n)]
            = loadStream(streamName(n), stored->Info.OthersRecInfo[size_t(n)], inMemory);
    FStored = std::move(stored);
}

void TSFDataSet::NumberClasses()
{
    std::vector<TStoredClass> used;
    for (int i = 0; FStored && i < Classes().Count(); ++i)
        if (const uint16_t id = FStored->ClassIds[size_t(i)]) {
            TStoredClass entry;
            entry.Rec.ClassId = id;
            used.push_back(entry);
        }
    for (int i = 0; i < Classes().Count(); ++i) {
        TSFClass* cls = SFClasses(i);
        uint16_t id = FStored ? FStored->ClassIds[size_t(i)] : 0;
        if (id == 0) {
            id = FindFreeClassId(used);
            TStoredClass entry;
            entry.Rec.ClassId = id;
            used.push_back(entry);
        }
        cls->SetClassId(id);
        cls->UpdateSizeInfo(true);
    }
}

void TSFDataSet::ActivateClassStreams()
{
    for (int i = 0; i < Classes().Count(); ++i) {
        TSFClass* cls = SFClasses(i);
        std::unique_ptr<TSDSRecordFile> stream
            = FStored ? std::move(FStored->ClassStreams[size_t(i)]) : std::unique_ptr<TSDSRecordFile>();
        if (!stream) {
            cls->ActivateClassStream();
            continue;
        }
        if (stream->DataLength() != cls->RecordSize())
            throw EDamagedDatabase(cls->DefName(),
                QStringLiteral("Record size %1 does not match the table.").arg(stream->DataLength()));
        cls->CloseClassStream();
        stream->SetName(cls->WorkStreamName());
        cls->FWorkStream = std::move(stream);
        cls->FFileActive = true;
        cls->FWorkFileEdited = false;
    }
    // A table's working file on disk is read and written in slices of records kept in memory,
    // so that walking rows costs one file read per slice rather than one per row.
    constexpr int32_t kSliceRecords = 256;
    constexpr int32_t kSlicesInMemory = 32;
    for (int i = 0; WorkFilesOnDisk() && i < Classes().Count(); ++i)
        if (TSDSRecordFile* stream = SFClasses(i)->WorkStream())
            stream->SetCache(kSliceRecords, kSlicesInMemory);
}

void TSFDataSet::LoadStoredTree()
{
    FSavedName = FStored && !FStored->FromTemplate ? DatabaseName : QString();
    FTreeEdited = false;
    FRowWriteMarksSaved = FRowWriteMarks;
    FHeldRowsSaved = false;
    if (!FStored)
        return;
    // An upgraded file must be written back; one read from a template is not written yet.
    const bool upgraded = FStored->Upgraded || FStored->FromTemplate;
    std::unique_ptr<TOrgDataWalker> walker;
    if (FStored->OrgData && FStored->OrgData->Count() > 0)
        walker = std::make_unique<TOrgDataWalker>(
            *FStored->OrgData, [this](uint16_t id) { return ClassOfId(id) != nullptr; });
    // The whole stored tree is checked now (links, loops, classes, rows and rows no link
    // reaches), so that rows can be read from it later on demand; only the root row is loaded
    // here.
    CheckStoredRows(FStored->Info.Info.Id64Seed, walker.get());
    if (walker) {
        if (FStubRowsLeft != FStored->OrgData->Count())
            throw EDamagedDatabase(QString::fromLatin1(kOthersStreams[orfOrgData].StreamName),
                QStringLiteral("%1 of its %2 rows are not reached from the root.")
                    .arg(FStored->OrgData->Count() - FStubRowsLeft)
                    .arg(FStored->OrgData->Count()));
        FStubCount = FStored->OrgData->Capacity();
        FIdRecords.assign(size_t(FStubCount), TIdRecord {});
        ForgetRowsById64();
        FStubOrgData = std::move(FStored->OrgData);
        FStubWalker = std::move(walker);
    }
    FCreateVersion = FStored->MainFile->CreateVersion();
    FFTIndexInfoRec = FStored->Info.Info.FTIndexInfoRec;
    NoReference = (FStored->Info.Info.Settings & info::kSettingNoReference) != 0;
    for (int n = orfOrgData + 1; n < kOthersStreamCount; ++n)
        PutOthersStream(TOthersStream(n), std::move(FStored->Others[size_t(n)]));
    // The streams as read; what the stores repair or a purge compacts from here on is a change.
    NoteStreamsSaved();
    FWriteAllNextSave = upgraded;
    // A store that repairs what it read marks the stores edited, so the next save writes it.
    FStoresEdited = false;
    FSavedTreeHash = 0;
    LoadRootStub();
    LoadStores();
    FStored.reset();
    SetDefineEdited(false);
    FTreeEdited = upgraded;
    PurgeOnOpen();
}

void TSFDataSet::CheckStoredRows(int64_t id64Seed, TOrgDataWalker* walker)
{
    const QString orgName = QString::fromLatin1(kOthersStreams[orfOrgData].StreamName);
    if (id64Seed < 0 || id64Seed >= orgdata::kId64Limit)
        throw EDamagedDatabase(orgName, QStringLiteral("The next row id %1 is out of range.").arg(id64Seed));
    FNextId64 = std::max<int64_t>(id64Seed, 1);
    FStubRowsWithFormat = 0;
    FStubRowsWithItem = 0;
    if (!walker)
        return;
    // Every row keeps its own Id64: undo and redo find rows by it. The walk goes in tree order;
    // the ids are kept by record number, the order the rows were mostly made in.
    std::vector<int64_t, large_block::TAllocator<int64_t>> ids(size_t(FStored->OrgData->Capacity()), -1);
    FStubRowsLeft = walker->CheckTree(&FStubInTree, [&](int32_t recNo, const TOrgDataRec& rec) {
        if (rec.Id64 < 0 || rec.Id64 >= orgdata::kId64Limit)
            throw EDamagedDatabase(
                orgName, QStringLiteral("Row %1 has the id %2, out of range.").arg(recNo).arg(rec.Id64));
        ids[size_t(recNo)] = rec.Id64;
        FNextId64 = std::max(FNextId64, rec.Id64 + 1);
        FStubRowsWithFormat += rec.FormatRecNo >= 0;
        FStubRowsWithItem += rec.HashItemRecNo >= 0;
        // Copies live in memory only: a stored row state that names one is damage, and the
        // save would leave such a row out.
        const TRowStates state = TRowStates::FromByte(rec.RowState);
        if (state.Has(rsCachedObj) || state.Has(rsGettedObj))
            throw EDamagedDatabase(orgName,
                QStringLiteral("Row %1 has the row state %2 of a copy.").arg(recNo).arg(rec.RowState));
        const TSFClass* cls = ClassOfId(rec.ClassId);
        if (rec.ClassRecNo < -1 || (cls->WorkStream() && rec.ClassRecNo >= cls->WorkStream()->Capacity()))
            throw EDamagedDatabase(orgName,
                QStringLiteral("Row %1 names record %2 of %3.")
                    .arg(recNo)
                    .arg(rec.ClassRecNo)
                    .arg(cls->DefName()));
    });
    std::erase(ids, -1); // records that are no rows of the tree
    // Rows are mostly numbered in the order they were made, so the ids often come sorted.
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(ids.begin(), ids.end());
    if (const auto twice = std::adjacent_find(ids.begin(), ids.end()); twice != ids.end())
        throw EDamagedDatabase(orgName, QStringLiteral("Two rows have the id %1.").arg(*twice));
}

void TSFDataSet::ReleaseStoredDatabase()
{
    ReleaseStores();
    ReleaseStubs();
    for (auto& stream : FOthers)
        stream.reset();
    FCreateVersion = kCurrentVersion;
    FCustomId = 0;
    FCustomVersion = 0;
    FOthersSaved = {};
    FWriteAllNextSave = true;
    FFTIndexInfoRec = 0;
    FStoresEdited = false;
    FStored.reset();
    FFileLock.reset();
    FLockedName.clear();
    FSavedName.clear();
    FTreeEdited = false;
    FSavedTreeHash = 0;
    FRowWriteMarksSaved = FRowWriteMarks;
    FHeldRowsSaved = false;
}
