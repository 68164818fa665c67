// The file-backed object database: owns its tables (each with a record stream and a row
// record cache) and the row tree, and changes rows only through its edit zone: Edit copies a
// row's record, the row setters write into the copy and record what changed, Post writes it
// back and queues the row for writing to its table stream. Opening stored files, saving,
// keys, references, undo records and task processing build on this class.
#pragma once

#include "uFileSystem.h"
#include "uId64Table.h"
#include "uLargeBlock.h"
#include "uSCommand.h"
#include "uSFDataSet_Format.h"
#include "uSFDataSet_FormatTree.h"
#include "uSFDataSet_KeyStore.h"
#include "uSFDataSet_Keys.h"
#include "uSFDataSet_Row.h"
#include "uSFDataSet_Tasks.h"
#include "uSFDataSet_WorkPath.h"

#include <QVarLengthArray>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

enum TSFDataSetOption : uint8_t {
    sfoUnExistsCreate, // opening a DatabaseName that does not exist creates a new database
    sfoMemory, // table streams are kept in memory
    sfoCalcSkipBlank, // blank rows without children are not calculated
    sfoCreateEncrypted, // new table streams encipher their records
};
using TSFDataSetOptions = TByteSet<TSFDataSetOption>;

enum TSFDataSetStateItem : uint8_t {
    sfsInEditing,
    sfsInPosting,
    sfsInCalculating,
    sfsRootLoaded, // the root row is in memory (loaded from the file or inserted)
};

// How much free space the blob, reference and cell-format streams of an opened file may hold
// before the open compacts them (pvsNever: only when they hold nothing but free space).
enum TPurgeOnVoidSpace : uint8_t { pvsNever, pvs30Percent, pvs50Percent, pvs70Percent, pvs90Percent };
using TSFDataSetStates = TByteSet<TSFDataSetStateItem>;

// Result codes of posting.
enum : int {
    sfpKeyViolation = -100,
    sfpNotActive = -102,
    sfpEditEnded = -103, // a before-post handler ended the edit
    sfpOtherError = -104,
};

// The edit zone: the one row under edit, its working copy and the values from before the edit.
struct TEditDataZone {
    TSFRowItem* Obj = nullptr;
    std::vector<uint8_t> Datas; // working copy of the record (built-in area + data area)
    std::vector<uint8_t> Swap; // the record before the edit; byte 0 holds the row state then
    std::vector<uint8_t> FieldChanged; // one byte per editable field, by edit index: 1 = changed
    uint32_t Changes = 0; // OR of the feature bits of the changed fields
    int8_t CalcTag = 127; // smallest calculation tag of the changed calc senders; 127 none
    int MaxFldCount = 0; // size of FieldChanged
};

struct TSFRowSData;

class TSFDataSet : public TCustomSDataSet, public ISCommandDataSet {
public:
    explicit TSFDataSet(const QString& name = {}, const QString& ownerName = {});
    // Closes first (pending rows are written, the tree is dropped).
    ~TSFDataSet() override;

    TSFDataSetOptions Options {sfoUnExistsCreate};
    // The folder of the tables' work files (the work folder of the database).
    QString WorkPath;

    // ---- tables
    // The table in slot `id` (1..500), or none.
    TSFClass* ClassOfId(uint16_t id) const;
    TSFClass* SFClasses(int index) const { return static_cast<TSFClass*>(Classes().GetSClass(index)); }

    // ---- lifecycle (in memory or in the work folder; stored files come with the file format)
    // Checks the definitions, numbers the tables, lays out their records over active fields,
    // rebuilds their derived lists, resets their caches and creates their streams.
    bool DoOpen(bool enableDrop, const QString& templateFile) override;
    // Writes pending rows, drops the tree, frees the caches and closes the streams.
    bool DoClose() override;
    // A new root row of `cls` for an open database ("Dataset not active!" otherwise).
    TSFRowItem* CreateRoot(TSFClass* cls);
    // CreateRoot, answering null instead unless the database is open and writable, `cls` is
    // this database's table with that number and no root is loaded.
    TSFRowItem* AddRootItem(TSFClass* cls);
    TSFRowItem* SFRoot() const { return static_cast<TSFRowItem*>(RootObject()); }

    // ---- rows
    // A new, unlinked stored row of `cls` with an id record and the next Id64.
    TSFRowItem* NewRowOfClass(TSFClass* cls);
    // The row that bears `key` (in its canonical form), or none. With autoLoad a row not loaded
    // yet is found through the key dictionary on file and loaded (with the path to it).
    virtual TSFRowItem* FindObject(const QString& key, bool autoLoad);
    TSBaseRowItem* GetObjectById64(int64_t id64) override;
    // The loaded row with that Id64 (rows still on file are not searched), or none.
    TSFRowItem* ObjectById64(int64_t id64) { return static_cast<TSFRowItem*>(GetObjectById64(id64)); }
    // The next 64-bit row identifier, taken.
    int64_t NextId64() { return FNextId64++; }

    // ---- id records: per row id, its record in its table's stream, its Id64 and row state
    int NewIdRecord(TSFClass* cls);
    // Inline: every field read of a row that holds no node asks it.
    int32_t IdRecordClassRecNo(int orgRecNo) const { return IdRecord(orgRecNo).ClassRecNo; }
    void SetIdRecordClassRecNo(int orgRecNo, int32_t recNo);
    int64_t IdRecordId64(int orgRecNo) const;
    void SetIdRecordRowState(int orgRecNo, TRowStates state);
    TRowStates IdRecordRowState(int orgRecNo) const;

    // ---- pending writes of changed rows to their table streams
    // Queues the row's node (the node of a copy is never queued).
    void MarkRowForWrite(TSFRowItem* row);
    // Writes every queued node; answers how many were listed.
    int FlushPendingWrites();
    bool HasPendingWrites() const { return !FPendingWrites.empty(); }

    // ---- editing
    // Starts editing `row`; false when not active or while undo or redo replays.
    bool Edit(TSFRowItem* row);
    // Posts the pending edit raising errors; 0 when done or nothing to do, -102 when not active.
    int Post();
    // Posts without raising: errors become result codes and cancel the edit.
    int TryPost();
    // Drops the pending edit.
    void CancelEdit() override;
    // The row under edit or being posted, else none.
    TSFRowItem* EditingObj() const;
    const TEditDataZone& EditZone() const { return FEditZone; }
    TSFDataSetStates SFState() const { return FSFState; }
    // The calculation runner marks its runs.
    void SetCalculating(bool value) { FSFState.Set(sfsInCalculating, value); }
    // "Operate On Wrong Database State!" while finishing, closing or unloading; "当前只读状态，
    // 不能编辑!" when read-only; false for a row of another dataset; "Can not DoEdit in Posting
    // State!" while posting. Another row's edit is cancelled first. A blank row gets its
    // fields' default values.
    bool DoEdit(TSBaseRowItem* row, bool noLogging) override;
    // flag 0 raises (Post), any other flag answers codes (TryPost); true when the result is 0.
    bool DoPost(int flag = 0) override;
    bool DoCancel() override;
    int DoPostRow(bool raise);
    // Records that the edited row's `field` changed: its flag, its feature bits, the calc tag,
    // and its OnFieldChange unless undo or redo replays.
    void RecordFieldChange(TSFRowField* field);
    // The row's data in the edit buffer when it is the edited row, else null.
    uint8_t* EditBufferOf(const TSFRowItem* row)
    {
        return FSFState.Has(sfsInEditing) && FEditZone.Obj == row ? FEditZone.Datas.data() : nullptr;
    }

    // ---- logging switches
    bool EnableLog = false;
    // A grid's cell edit forms its own undo transaction, captioned after the column and text.
    bool GridEditTransEnabled = true;
    TCommandState CmdState = cdsGeneral;
    void EnableNoSkipRow() { FEnableNoSkipRow = true; }
    void DisableNoSkipRow() { FEnableNoSkipRow = false; }
    bool NoSkipRowEnabled() const { return FEnableNoSkipRow; }
    // Whether a change of `row` is logged for undo now.
    bool ValidForLog(const TSFRowItem* row) const;
    bool IsUndoRedoing() const override { return CmdState != cdsGeneral; }

    // ---- base hooks
    // "当前只读状态，不能编辑!" when read-only; "Can not Delete When It's In Editting!" for the row
    // under edit.
    void CheckDeleteItem(TSBaseRowItem* row, int index) override;
    // While a calculation runs only rows of tables that skip the undo log may be deleted.
    void DoBeforeDeleteItem(TSBaseRowItem* row, bool isClearChildren, bool& canDel) override;
    // A row leaves the tree: its edit is cancelled and its record is queued for removal.
    void DoRemovingItem(TSBaseRowItem* row, int index, bool isAgg) override;
    // A row's or a table's cell formats changed: they are stored (StoreRowFormat,
    // StoreClassFormat; not while read-only) and the grids redraw them.
    void DoRowFormatChanged(TSBaseRowItem* row) override;
    virtual void DoClassFormatChanged(TSFClass* cls);
    std::unique_ptr<QIODevice> CreateTempFileStream() override;
    // ReadBlob and SaveBlob for the base; a row of another dataset is left alone.
    void DoReadBlob(QIODevice& dest, TSBaseRowItem* row, TSRowField* field) override;
    void DoSaveBlob(QIODevice& source, TSBaseRowItem* row, TSRowField* field) override;

    // ---- keys, references, posting steps and undo records (uSFDataSet_Post/_Keys/_Refs/_Undo)
    // Keys held by the key dictionary.
    int GetNamedObjCount() const { return FNamedObjs.Count(); }
    TNamedObjDict& NamedObjs() { return FNamedObjs; }
    // Number of rows referring to `key` (counting referrers on file not loaded yet), and those
    // rows (loading the ones not loaded yet).
    int GetReferCount(const QString& key) const;
    std::vector<TSFRowItem*> GetReferList(const QString& key) const;
    // Whether a row other than `excluded` refers to the key `row` bears: with `referClass` only
    // referrers of that table count, with `excludeAncestor` also none at or below `excluded`.
    // False for a row without key.
    bool HaveRefer(const TSFRowItem* row, const TSFClass* referClass = nullptr,
        const TSFRowItem* excluded = nullptr, bool excludeAncestor = false) const;
    // Brings the row's references up to date (modes: post, build, remove); false when a
    // referred key could not be entered (empty, or longer than a key may be).
    enum TUpdateRefMode : uint8_t { urmPost, urmBuild, urmRemove };
    bool UpdateRefs(TSFRowItem* row, TUpdateRefMode mode);
    bool BuildAddRef(TSFRowItem* row) { return UpdateRefs(row, urmBuild); }
    // Rebuild every reference list, or every row key, from the loaded tree. False, with the
    // error text in IntegrityError() and the integrity marked invalid, when anything failed.
    bool RebuildRef();
    bool ReBuildKey();
    // Percent of the rows a rebuild has gone through (0 - 99 as it goes, 100 at the end).
    std::function<void(int percent)> OnRebuildRefProgress;
    std::function<void(int percent)> OnRebuildKeyProgress;
    // Whether the key dictionary and reference lists are known to be sound, and why not.
    bool IntegrityValid() const { return FIntegrityError.isEmpty(); }
    const QString& IntegrityError() const { return FIntegrityError; }
    // Without references (settings sfdsNoReference) posting leaves the reference lists alone.
    bool NoReference = false;
    // Called for each referrer of a key whose row appeared (after the referrer's repaint).
    std::function<void(TSFRowItem* referrer, TSFRowItem* keyRow)> OnNotifyReferrer;

    // ISCommandDataSet: the undo manager replays the dataset's records through these.
    bool GetEnableLog() const override { return EnableLog; }
    TCommandState GetCmdState() const override { return CmdState; }
    QString GetWorkPath() const override { return WorkPath; }
    // The dataset's undo/redo manager, created on first use.
    ISCommandMgr* GetCmdMgr() const override;
    TSCommandMgr* CmdMgr() const { return static_cast<TSCommandMgr*>(GetCmdMgr()); }
    int32_t GetFieldDataSize(int32_t fieldId) override;
    std::optional<QByteArray> ReadFieldBytes(int64_t rowId64, int32_t fieldId) override;
    void PostFieldBytes_NoLogging(int64_t rowId64, int32_t fieldId, const QByteArray& bytes) override;
    QByteArray FieldTextToBytes(int32_t fieldId, const QString& value) override;
    // The loaded row with that Id64, or none.
    TSFRowItem* SFObjectById64(int64_t id64) { return static_cast<TSFRowItem*>(GetObjectById64(id64)); }
    // Restores the multi-field edit record: `record` (the class's record size, byte 0 the row
    // state) into the row's fields flagged in `changed`, posted without logging. Raises
    // "Restore MEdit Error!" when the row is not loaded or the sizes do not fit its table.
    void MEdit_RestoreFrom(int64_t id64, const QByteArray& record, const QByteArray& changed);
    // Restores the delete record (undo of an insert): the row leaves its parent (a sub-row its
    // aggregation slot). "Restore Delete Error!" when the row is not loaded.
    void Delete_RestoreFrom(const TSFRowSData& data);
    // Restores the undelete record (undo of a delete): the row comes back at its index (a
    // sub-row in its aggregation slot) with its Id64, row state and `record` (byte 0 the row
    // state). "Restore UnDelete Error!" when the parent is not loaded, the table number names no
    // table, the record does not fit its table, or the slot is taken or holds another table.
    TSFRowItem* UnDelete_RestoreFrom(const TSFRowSData& data, const QByteArray& record);
    // Logs a move of `parent`'s child from `fromIndex` to `toIndex`, and the child order of
    // `parent` before a re-sort, when the parent's changes are logged.
    void LogItemMove(TSFRowItem* parent, int fromIndex, int toIndex);
    void LogResort(TSFRowItem* parent);
    // Restores the move record: the child at `toIndex` goes back to `fromIndex` and the parent
    // takes `parentState`. "Restore ItemMove Error!" when the parent is not loaded or an index
    // is out of range.
    void ItemMove_RestoreFrom(int64_t parentId64, int fromIndex, int toIndex, TRowStates parentState);
    // Restores the re-sort record: the children take the logged order. "Restore Resort Error!"
    // on any failure.
    void Resort_RestoreFrom(int64_t parentId64, TRowStates parentState, const TId64Array& order);
    // A new child row is logged for undo (as the delete record that removes it again).
    void DoAfterInsertItem(TSBaseRowItem* row, int index, bool isAgg) override;

private:
    // Key check of a post: "Key length too long: %s!" and SSException -100 "Key violation: %s!".
    // The key it built is kept in FPostKey for the dictionary update of the same post.
    void CheckPostKey(TSFRowItem* row);
    QString FPostKey;
    // Key dictionary and reference updates after the record is written back.
    // psBuildRefFailed when a referred key could not be entered.
    TSFPostStatus PostKeysAndRefs(TSFRowItem* row, uint32_t changes);
    // Logs the posted edit for undo when the row's changes are logged.
    void LogPostedEdit(TSFRowItem* row);
    // Logs a child row about to leave the tree (as the undelete record that brings it back).
    void LogRemovedRow(TSFRowItem* row, int index, bool isAgg);
    void MarkIntegrityInvalid(const QString& error);
    // Enters the key `row` bears into the key dictionary; the problem ("Key length too long: %s!",
    // "Key violation: %s!") when it could not, else empty.
    QString EnterRowKey(TSFRowItem* row);
    // A referrer of `key` came or went (`referrer` null when the key row itself came or went):
    // the row bearing the key, loaded when it is still on file, is recalculated from its
    // referrers (ctcRefer, tagged with the referrer's table) and its table told (OnReferChange,
    // not while undo or redo replays). Nothing while rows load or references are rebuilt.
    void ReferChanged(const QString& key, TSFRowItem* referrer, TUpdateRefMode mode);
    void KeyRowReferChanged(TSFRowItem* keyRow, TSFRowItem* referrer, TUpdateRefMode mode);
    // The row bearing `key` loaded from file, when there is one and the change is a user's.
    TSFRowItem* StoredKeyRow(const QString& key, TUpdateRefMode mode);
    // Runs a rebuild that names its failure in `failed` or raises; marks the integrity.
    bool RunRebuild(const std::function<void(QString& failed)>& rebuild);
    TNamedObjDict FNamedObjs;
    // The keys a row refers to (each row keeps what was last entered: TRowRefRecord).
    using TRefKeys = TRowRefRecord::TKeys;
    // A posted or re-entered row's key went in: its referrers are notified.
    void NotifyKeyRowAppeared(TSFRowItem* row);
    // A row no longer bears `key` that rows still refer to: its table's OnReferChange runs and
    // the referrers are notified.
    void NotifyKeyRowLeft(TSFRowItem* row, const QString& key);
    // A row leaves the tree: its key and its references go.
    void ReleaseRowKeyAndRefs(TSFRowItem* row);
    QString FIntegrityError;
    mutable std::unique_ptr<TSCommandMgr> FCmdMgr;
    // ---- end of keys, references, posting steps and undo records

public:
    // ==== the stored database file (uSFDataSet_Open.cpp, uSFDataSet_Save.cpp,
    // uSFDataSet_Pack.cpp, uSFDataSet_Storage.h) ====
    // What a save did.
    enum class TSaveResult : uint8_t {
        Saved, // the whole image was written and replaced the file
        NothingToSave, // unchanged since the last save to the same file: nothing written
        RefusedPendingWork, // a row is under edit or queued work waits
        RefusedReadOnly,
        NotActive,
    };
    // The database file. Opening reads it when it exists (else an empty database is created
    // and written at the first save); changes while open are ignored. In the unpacked form it
    // is the main file, and each stream lies beside it as "<stream or table name>.data".
    QString DatabaseName;
    // The form on disk: packed (one file, the default) or unpacked (main file plus ".data"
    // files). Opening a stored file takes the file's form; a new database takes this one.
    // Opening a new unpacked database raises "Invalid DatabaseName!" without DatabaseName and
    // "Can not Create a Unpacked Mem Database!" with sfoMemory.
    bool PackedMode = true;
    // Progress (0 - 100) of opening, of saving (also of pack and unpack) and of Purge. An
    // exception raised by the open or save handler is swallowed; the purge handler's is not.
    std::function<void(int percent)> OnOpenProgress;
    std::function<void(int percent)> OnSaveProgress;
    std::function<void(int percent)> OnPurgeProgress;
    // Answers true while queued work (calculations, notifications) waits; a save is refused then.
    std::function<bool()> OnQueryPendingWork;
    // The custom identifier and version in the database file's header: an open asks
    // OnReadCustomId whether it takes the file ("不可识别的文件标识！" when not), a save lets
    // OnWriteCustomId change what it writes (the opened file's values otherwise stay).
    TSOnReadCustomId OnReadCustomId;
    TSOnWriteCustomId OnWriteCustomId;
    // Opening a writable file compacts its blob, reference and cell-format streams when their
    // free space reaches this share (reporting through OnOpenProgress); the next save writes them.
    TPurgeOnVoidSpace PurgeOnVoidSpace = pvsNever;
    // Writes the database image to DatabaseName atomically: a temporary file beside it, synced,
    // renamed over it, the folder synced. On any failure the old file stays byte-identical and
    // the dataset stays edited. With `strict` a table stream with a failed write refuses the
    // save with SSException -106; otherwise the save goes on. Raises the file system's error.
    // The unpacked form writes every ".data" file and the main file to temporaries beside
    // them, then a commit journal (DatabaseName + ".commit"), then renames them into place,
    // the main file last; opening completes the renames of a journal a crash left behind, so
    // the set on disk is always the old or the new one. Saving to another name (Save As)
    // writes everything there and moves the lock to the new file.
    TSaveResult SaveToDatabase(bool strict = true);
    // Clears the failed-write marks of the tables' and auxiliary streams, so that a later strict
    // save is no longer refused for them (the caller takes the data as it stands).
    void ClearInvalidIntegrityException();
    // SaveToDatabase answering only whether the file was written.
    bool Save(bool strict = true) { return SaveToDatabase(strict) == TSaveResult::Saved; }
    // Open and changed since the last save: rows queued for writing, a table stream or the row
    // tree changed, or the definitions changed.
    bool Edited() const;
    // The next 64-bit row identifier (kept in the file).
    int64_t Id64Seed() const { return FNextId64; }
    // Writes the packed image into `dest` without touching the database file; the dataset
    // stays edited. False, with nothing written, when not active or while work is pending
    // (as SaveToDatabase); a read-only database may be exported. Raises the device's write error.
    bool ExportTo(QIODevice& dest);
    // Writes at most 300 of the queued rows, the newest first; answers how many it took.
    int FlushPendingWriteStep();
    // The whole database image in its packed form, as Save writes it.
    QByteArray PackedImage();
    // Writes the open unpacked, unchanged database in the packed form to `fileName` (atomically;
    // its folder is created when missing). The open database is not changed. False when not
    // active, packed, edited, `fileName` is empty or DatabaseName, or its folder cannot be made;
    // "File in use: " when another database holds `fileName`; raises the file system's error.
    bool DatabasePackAs(const QString& fileName);
    // Writes the open packed, unchanged database in the unpacked form into `dir` (main file
    // named as DatabaseName's file, ".data" files beside it; committed as an unpacked save).
    // The open database is not changed. False when not active, unpacked, edited, without
    // DatabaseName, when `dir` is DatabaseName's own folder or cannot be made.
    bool DatabaseUnpackTo(const QString& dir);
    // Compacts the indexed auxiliary streams (blobs, references, cell formats, posting lists)
    // and the tables' streams of a writable, unchanged database created at version 0x30000 or
    // later, reporting through OnPurgeProgress. True when any stream was compacted; the next
    // save then writes the file.
    bool Purge();

    // ---- the work folder (uSFDataSet_WorkPath.h)
    // Opening without sfoMemory and without a caller-given WorkPath creates a private work
    // folder (named after the dataset, see TSFWorkPath) and sets WorkPath to it; the tables'
    // and streams' working files are delete-on-close files there. Closing, and a failed open,
    // remove the folder and clear WorkPath again. A WorkPath the caller set is used as given
    // and left alone. Empty members keep TSFWorkPath's defaults (the private temporary folder
    // first, the file system's free space).
    TSFWorkPath::BaseFolders WorkPathBaseFolders;
    TSFWorkPath::FreeSpace WorkPathFreeSpace;
    // Whether WorkPath is a work folder this dataset created (and removes at close).
    bool OwnsWorkPath() const { return FWorkFolder != nullptr; }

    // ---- auxiliary streams (uSFDataSet_Others.cpp)
    using TOthersStream = TOthersRecFileEnum;
    // Auxiliary stream n; OrgData is not kept here (a save builds it from the row tree). After
    // an open it is the stored stream; otherwise it is created empty on first use: in memory
    // with sfoMemory or without a work folder, else a delete-on-close file in the work folder.
    // A new "BlobData" starts with its 10-byte lead blob. "Dataset not active!" when closed.
    TSDSRecordFile& OthersStream(TOthersStream n);
    // Whether stream n exists now (stored or created).
    bool HasOthersStream(TOthersStream n) const;
    // Puts `stream` in place of stream n (a store that builds its own, such as a bucket stream).
    void SetOthersStream(TOthersStream n, std::unique_ptr<TSDSRecordFile> stream);
    // Whether blob streams of this database are indexed (created from version 0x30000 on),
    // and then the "IdxOfBlob" stream their blobs go through; null when they are chained.
    bool BlobStreamsIndexed() const;
    TSDSRecordStream* BlobIndexStream();
    // The creation version of the database's main file (the current version for a new one).
    int32_t CreateVersion() const { return FCreateVersion; }
    // A store changed an auxiliary stream or what it keeps: the next save writes the file.
    void MarkStoresEdited() { FStoresEdited = true; }
    // Record 517's reference of the full-text index directory blob in "BlobData" (<= 0 none).
    int32_t FTIndexInfoRec() const { return FFTIndexInfoRec; }
    void SetFTIndexInfoRec(int32_t recNo);

    // What a save hands to the stores kept in the auxiliary streams, and what they give back
    // for the OrgData records and the class directory of the saved image.
    struct TSaveContext {
        // The OrgData record number the saved image gives a stored row (-1: not stored).
        std::function<int32_t(const TSFRowItem*)> RecNoOf;
        // Filled by the stores (absent: -1): the item record in "HashItem" of each keyed row by
        // its record number, the cell-format blob of a row and of a table in "RowFormat".
        std::vector<int32_t> HashItemRecNo;
        std::unordered_map<const TSFRowItem*, int32_t> FormatRecNo;
        std::unordered_map<const TSFClass*, int32_t> ClassFormatRecNo;
    };
    // While an open reads the stores: the stored cell-format blob of a table (-1 none);
    // "Dataset not active!" outside.
    int32_t StoredClassFormatRecNo(const TSFClass* cls) const;

private:
    struct TStoredImage;
    struct TSaveImage;
    // Installs stream n as it was created or read (nothing marked changed); the stream that
    // numbers the blobs of blob fields keeps record 0 from them.
    void PutOthersStream(TOthersStream n, std::unique_ptr<TSDSRecordFile> stream);
    // The image of the open database in either form: the main file, and for the unpacked form
    // the ".data" files and the stale ones to remove. Reports save progress.
    // With `onlyChanged` (an unpacked save over its own set) the ".data" files of streams and
    // tables unchanged since they were read or last saved are left as they are.
    // With `target` (packed only) the main file is written straight into it, chunk by chunk,
    // and the image's Main stays empty: no copy of the whole image is held in memory.
    TSaveImage BuildImage(bool packed, bool onlyChanged = false, platform::IFile* target = nullptr);
    // Saves the packed image to `fileName` atomically, streaming it into the temporary file.
    void WritePackedFile(const QString& fileName);
    // The bytes a packed save takes on the target's disk at its peak, found by building the
    // image once more in memory (without reporting progress); -1 when that fails.
    int64_t PackedSaveBytes();
    // The auxiliary streams as last read or saved (serial and change count), and whether
    // the next save must write every file (an upgraded or template open).
    std::array<std::pair<uint64_t, uint64_t>, sfdb_format::kOthersStreamCount> FOthersSaved {};
    bool FWriteAllNextSave = true;
    void NoteStreamsSaved();
    // Calls a progress handler inside a guard: what it raises is swallowed.
    static void ReportProgress(const std::function<void(int)>& handler, int percent);
    // Opening's progress after `loaded` of the streams were read.
    void ReportStreamLoaded(int loaded);
    // Writes an unpacked image as the set of `mainPath` through the commit journal; `lock` is
    // the database's lock (sfdb_storage::LockDatabase), which a writer holds throughout.
    static void CommitUnpacked(const QString& mainPath, const TSaveImage& image, platform::IFileLock& lock);
    // The bytes CommitUnpacked writes beside the old files before they are replaced: every new
    // file and the journal.
    static int64_t UnpackedSaveBytes(const QString& mainPath, const TSaveImage& image);
    // Reads the template file when one exists, else DatabaseName (when it exists), before the
    // tables are laid out: checks and upgrades the main file, plans the tables' upgrades and
    // takes the advisory lock of a writable open of DatabaseName. A DatabaseName that does not
    // exist without sfoUnExistsCreate (nor sfoMemory): "Open DataSetFile Failed!".
    void OpenWorkFiles(bool enableDrop, const QString& templateFile);
    // The table number of `cls`: its stored one, else the lowest free one.
    void NumberClasses();
    // Gives each table its stored stream (else a new one).
    void ActivateClassStreams();
    // Builds the row tree from the stored OrgData stream.
    void LoadStoredTree();
    // Walks the stored tree with `walker` (none: no stored rows), checking its links and every
    // row of it (its id in range and its own, its state, its table record) in that one pass;
    // sets FStubInTree, FStubRowsLeft and the counts of rows naming blobs, and starts the id
    // counter past the stored ids and `id64Seed`. EDamagedDatabase for the first fault.
    void CheckStoredRows(int64_t id64Seed, TOrgDataWalker* walker);
    void ReleaseStoredDatabase();
    // A row is under edit or being posted, or queued work waits.
    bool PendingWork() const;
    std::unique_ptr<TStoredImage> FStored;
    // The writer's lock of FLockedName (sfdb_storage::LockDatabase), held until close.
    std::unique_ptr<platform::IFileLock> FFileLock;
    QString FLockedName;
    // The work folder made by this dataset; none with sfoMemory or a caller-given WorkPath.
    std::unique_ptr<TSFWorkPath> FWorkFolder;
    // Creates the work folder unless the database lives in memory or WorkPath was given.
    void CreateWorkFolder();
    // Removes the work folder this dataset made (and clears WorkPath); never raises.
    void ReleaseWorkFolder();
    // Whether working files go to disk in WorkPath (else they are kept in memory).
    bool WorkFilesOnDisk() const { return !Options.Has(sfoMemory) && !WorkPath.isEmpty(); }
    QString FSavedName; // the file the current content was last read from or saved to
    bool FTreeEdited = false;
    // The OrgData record of a row as a save writes it (links aside), and the tree hash (see
    // LoadedTreeHash) when last read or saved.
    TOrgDataRec DescribeStoredRow(const TSFRowItem* row, int32_t recNo, const TSaveContext* context) const;
    uint64_t FSavedTreeHash = 0;
    std::array<std::unique_ptr<TSDSRecordFile>, sfdb_format::kOthersStreamCount> FOthers;
    int32_t FCreateVersion = sfdb_format::kCurrentVersion;
    // The custom identifier and version of the opened file's header.
    int32_t FCustomId = 0;
    uint16_t FCustomVersion = 0;
    // Purge and the purge of opening: progress goes to `progress` (offset by `progressBase`).
    bool PurgeStreams(const std::function<void(int)>& progress, int progressBase);
    // The purge check at the end of opening a writable file.
    void PurgeOnOpen();
    int32_t FFTIndexInfoRec = 0;
    bool FStoresEdited = false;
    // The stores kept in the auxiliary streams: each reads its part of an opened file after the
    // row tree is built, writes its part before a save and lets go at close (without touching
    // rows: the tree may be gone by then).
    void LoadStores();
    void SaveStores(TSaveContext& context);
    void ReleaseStores();
    // ==== end of the stored database file ====

    // ==== a database file without opening it (uSFDataSet_Definitions.cpp) ====
public:
    // Creates the stored tables and their stored fields of DatabaseName (a file of version
    // 0x40000 or newer) on a closed dataset that has no tables yet, which then stays closed and
    // becomes read-only. False when the dataset is open, has tables or the file does not exist;
    // "不能载入高版本的数据库文件。" for a newer file, "数据库文件版本太低，不支持载入定义。" for an
    // older one; a damaged file gives its error and leaves no table behind.
    bool LoadDefinitions();
    // Deletes the closed database's file and the ".data" files of its unpacked form (only those
    // its directory names, so other databases in the folder keep theirs). Nothing when open or
    // without DatabaseName; "Can not Delete A ReadOnly DatabaseFile!" when read-only; "File in
    // use: " when another holds the file.
    void DeleteDataSet();
    // The custom identity in a record file's header (and its version), -1 when it has none.
    static int32_t GetDataSetFileId(const QString& fileName, uint16_t& fileVersion);
    // ==== end of a database file without opening it ====

    // ==== blobs and cell formats on file (uSFDataSet_Blobs.cpp) ====
public:
    // Appends the blob of `field` in `row` to `dest`; true when the field holds one. False for
    // a row of another dataset. "Field:%s not exist in class: %s or NOT active." unless `field`
    // is an active, stored blob field of the row's active table.
    bool ReadBlob(QIODevice& dest, TSFRowItem* row, TSRowField* field);
    // The blob as text in the ANSI code page (GB18030); `text` is emptied first.
    bool ReadBlobString(QString& text, TSFRowItem* row, TSRowField* field);
    // Stores all of `source` (from its start when it can seek) as the field's blob in place of
    // the previous one; an empty source frees it. False when read-only or for a row of another
    // dataset; SSException -105 "DataSet Is Editing!" while a row is edited; the field check of
    // ReadBlob. The new blob is written before the old one is freed, so a failed write leaves
    // the row with its old blob. Logged for undo with the whole previous blob. A blank row
    // stops being blank, except that a replayed undo or redo that empties the blob of a row
    // logged blank makes it blank again.
    bool SaveBlob(QIODevice& source, TSFRowItem* row, TSRowField* field);
    // SaveBlob of the text's ANSI bytes (GB18030, so characters outside GBK survive).
    bool SaveBlobString(const QString& text, TSFRowItem* row, TSRowField* field);
    // The field's blob now, none when it holds none (the field check of ReadBlob).
    std::optional<QByteArray> BlobContent(TSFRowItem* row, TSRowField* field);

    // Cell formats. A row's formats live in its record node and in a "RowFormat" blob written at
    // every change; a node that lost them (recycled, or new) reads them back on first use.
    // Writes the row's formats as its format blob (an empty format frees it), logging the
    // previous ones when the row's changes are logged.
    void StoreRowFormat(TSFRowItem* row);
    // Sets the row's formats from `len` bytes at `data` (46 per format), or with no data from
    // its format blob. Marks the formats looked up; true when the row has a format then.
    // "Bad Blob Data." style errors for a damaged blob.
    bool LoadRowFormat(TSFRowItem* row, const uint8_t* data, int len);
    // Writes the table's own format and each field format that defines anything as the
    // table's format blob, logging the previous ones when logging is enabled.
    void StoreClassFormat(TSFClass* cls);
    // The formats as stored: 46 bytes per format.
    QByteArray RowFormatBytes(TSFRowItem* row);
    static QByteArray ClassFormatBytes(TSFClass* cls);
    // The current format blob of a row or table in "RowFormat", -1 none.
    int32_t RowFormatRecNo(const TSFRowItem* row) const;
    int32_t ClassFormatRecNo(const TSFClass* cls) const;

    // Replays of the blob-edit and cell-format undo records (see uSFDataSet_Undo.h): the row
    // or table takes the logged blob or formats. "Restore BlobField Error!" / "Restore RowFormat
    // Error!" when the row is not loaded, the field or table is unknown, or the data does not fit.
    void BlobEdit_RestoreFrom(
        int64_t id64, int32_t fieldId, uint8_t loggedState, const std::optional<QByteArray>& bytes);
    void RowFormat_RestoreFrom(int64_t id64, int32_t classId, const QByteArray& bytes);

private:
    void LoadBlobStore();
    void SaveBlobStore(TSaveContext& context);
    void ReleaseBlobStore();
    // A row leaves the tree: its formats and blobs are logged (before the record that brings
    // the row back, so they are replayed after it) and freed.
    void RemovingRowBlobsAndFormats(TSFRowItem* row);
    TSFBlobField* CheckedBlobField(TSFRowItem* row, TSRowField* field) const;
    void WriteBlob(
        TSFRowItem* row, TSFBlobField* field, const QByteArray& bytes, std::optional<uint8_t> loggedState);
    void LogBlobEdit(TSFRowItem* row, TSFBlobField* field);
    // Writes `bytes` (not empty) as a new "BlobData" blob and returns its reference, above 0. A
    // reference its owner would read as no blob is freed again and raised (SSException -107).
    int32_t NewBlobDataBlob(const QByteArray& bytes);
    // Frees the "BlobData" blob `ref` (nothing for a negative one).
    void FreeBlobDataBlob(int32_t ref);
    void LogFormat(int64_t id64, int32_t classId, const QByteArray& old);
    // Writes `bytes` as a "RowFormat" blob and then frees the one at `recNo`; the new reference.
    int32_t ReplaceFormatBlob(const QByteArray& bytes, int32_t recNo);
    QByteArray ReadFormatBlob(int32_t recNo, int64_t maxLen);
    // The row's format blob by its id record (FOrgRecNo, unique while open).
    std::unordered_map<int, int32_t> FRowFormatRecNo;
    struct TClassFormatBlob {
        int32_t RecNo = -1;
        QByteArray Bytes; // as last written
    };
    std::unordered_map<const TSFClass*, TClassFormatBlob> FClassFormats;
    // ==== end of blobs and cell formats on file ====

    // ==== key dictionary and reference lists on file (uSFDataSet_KeyStore.cpp) ====
public:
    // Bucket count requested for a new "Hash" stream: 1,000, 40,000, 400,000 or 1,000,000,
    // rounded up by NextPrime. A stored "Hash" stream keeps the count it was made with.
    enum TSFDataSetFiledHashSize : uint8_t { shsMini, shsSmall, shsMedium, shsLarge };
    TSFDataSetFiledHashSize FiledHashSize = shsMedium;
    static int32_t FiledHashBucketCount(TSFDataSetFiledHashSize size);
    // Whether the key dictionary on file, as opened or as last saved, holds the key `row` bears
    // now (false for a row without key).
    bool RowKeyOnFile(const TSFRowItem* row) const;

private:
    // Opening: enters the key of every loaded row and builds its references from the rows,
    // then checks the stored dictionary against them. Referrer ids naming no row are dropped
    // with a diagnostic; a damaged or differing stored dictionary is reported and rebuilt from
    // the rows at the next save.
    void LoadKeyStore();
    // Saving: writes "Hash", "HashItem" and "RefData" from memory in the saved numbering (only
    // when that differs from what they hold) and gives every keyed row its item record.
    void SaveKeyStore(TSaveContext& context);
    void ReleaseKeyStore();
    // What the stored dictionary holds now: whether it matches FKeyStoreFingerprint, and the
    // "RefData" blobs it owns (freed when it is written again).
    bool FKeyStoreCurrent = false;
    size_t FKeyStoreFingerprint = 0;
    std::vector<int32_t> FKeyStoreBlobs;
    // While the dictionary is current: the item record of each keyed row by its record number
    // (-1 none), what a save that finds it current hands on without looking up every key.
    std::vector<int32_t> FKeyStoreItems;
    // "RefData" could not be read back: it is replaced, not freed blob by blob.
    bool FKeyStoreDamaged = false;
    // The item record of each key on file and, until every stored row is loaded, what the
    // stored dictionary says of rows not loaded yet (canonical keys): the stored row bearing a
    // key and its stored referrers. Rows loaded answer from memory.
    TStoredKeyTable FStoredKeys;
    // Loads the stored row that bears `key` when it is on file and not loaded yet; true when it
    // did.
    bool LoadStoredKeyHolder(const QString& key);
    // Calls fn(independor, id) for each stored referrer of `key` that is not loaded yet.
    void ForEachUnloadedStoredReferrer(
        const QString& key, const std::function<void(int32_t independor, int32_t id)>& fn) const;
    // The stored referrers of `key` not loaded yet: their number, or loading them.
    int UnloadedStoredReferCount(const QString& key) const;
    void LoadStoredReferrers(const QString& key);
    // ==== end of key dictionary and reference lists on file ====

    // ==== full-text indexes on file (uSFDataSet_FullTextStore.cpp) ====
public:
    // Called after each indexed row of a build: the row, the rows indexed so far; set `stop` to
    // end the build there.
    using TFullTextBuildProgress = std::function<void(TSFRowItem* row, int count, bool& stop)>;
    // (Re)builds the full-text index `indexName` over the rows below `from` (the root when
    // null). `fields`: groups separated by ";", each a table name and its field names
    // separated by ",". Raises "Can not Build FullText Index without FullTextHash activation."
    // when the database is not open, "Build FullTextIndex Params Error.", "Class: X not
    // found.", "Field: X.Y not found." (the index is then empty), and the directory's errors.
    void BuildFullTextIndex(const QString& indexName, const QString& fields, TSFRowItem* from = nullptr,
        const TFullTextBuildProgress& progress = {});
    // The rows of the index that match `text`, best first, at most `maxResultCount`, stopping at
    // the first whose score is below `minMatch` percent. Empty when the database is not open,
    // the index does not exist or nothing matches. Rows deleted since the build are left out.
    // A damaged posting list raises the damaged-file error.
    std::vector<TSFRowItem*> FullTextSearch(
        const QString& indexName, const QString& text, uint16_t minMatch, uint16_t maxResultCount);
    // Removes an index with its terms (nothing when it does not exist); ResetFulltextIndex
    // removes every index. Both raise the activation error when the database is not open.
    void DeleteFulltextIndex(const QString& indexName);
    void ResetFulltextIndex();
    // The index names separated by ";" in the directory's order; empty when not open.
    QString GetFulltextIndexNames() const;

private:
    struct TFullTextState;
    struct TFullTextStateDeleter {
        void operator()(TFullTextState* state) const;
    };
    std::unique_ptr<TFullTextState, TFullTextStateDeleter> FFullText;
    // The full-text state of the open database, created on first use; with `openDictionary` the
    // term dictionary streams are opened (created when missing). Raises the activation error
    // when the database is not open.
    TFullTextState& FullTextState(bool openDictionary);
    void OpenFullTextDictionary(TFullTextState& state);
    // Rewrites the posting lists for the row numbering of the image being saved.
    void RenumberFullTextPostings(TFullTextState& state, const TSaveContext& context);
    void LoadFullTextStore();
    void SaveFullTextStore(TSaveContext& context);
    void ReleaseFullTextStore();
    // ==== end of full-text indexes on file ====

    // ==== cached updates (uSFDataSet_Cached.cpp) ====
public:
    // The utility rows under which fetched rows and cached copies hang. A row is taken only
    // when it is a TUtilityNode of this open database (else that node is left unset); both
    // are let go at close. Setting a new caching node drops the copies of the old one.
    void SetUtilityNode(TSFRowItem* nodeForGettingObj, TSFRowItem* nodeForCacheUpdate);
    TUtilityNode* UtilityNodeForGetting() const { return FUtilityNodeForGetting.Get(); }
    TUtilityNode* UtilityNodeForCaching() const { return FUtilityNodeForCaching.Get(); }
    // Appends a utility row of `cls` under the root, expanded. Utility rows and everything
    // under them are never saved. Null when not active, read-only or without a root; raises
    // "ClassDef is not in current DataSet!" for a table of another database.
    TSFRowItem* AddUtilityRow(TSFClass* cls);

    // A deep copy of `obj` (its values, children and aggregated sub-rows, all marked as cached
    // copies) appended under the caching node; the copy is edited like any row, without keys,
    // logging or storage. Null without a caching node, for a copy, a utility or fetched row, a
    // row of another database, a row holding the caching node in its subtree, or when nothing
    // could be cloned (read-only, replaying undo).
    TSFRowItem* BeginCacheUpdate(TSFRowItem* obj);
    // A new blank cached row of `cls` under the caching node, to be placed by ApplyCacheUpdate
    // with an ApplyTo row. Null without a caching node or when the database cannot insert.
    TSFRowItem* BeginCacheUpdate(TSFClass* cls);
    // Applies a copy made by BeginCacheUpdate and drops it (also when applying raises). A copy
    // of existing rows (applyTo null): edited copies give their values to their source rows,
    // new rows in the copy are created under the source of their parent, sources of deleted
    // copies are removed and the sources take the copy's child order. A new cached row (from
    // the class form) is appended as a child of `applyTo` with its subtree. All changes go
    // through the normal edit and post path, so they are logged for undo and keyed. Answers
    // the number of changes; 0 (the copy only dropped) for a copy of existing rows with
    // `applyTo`, a new cached row without it, or a row that is not a copy under the node.
    // Sources removed from the tree meanwhile are left alone with what hangs below their copies.
    // When a post raises (a key violation), the edit is cancelled, the copy dropped and the
    // error raised; the changes made before it stay (and are logged).
    int ApplyCacheUpdate(TSFRowItem* cachedObj, TSFRowItem* applyTo = nullptr);
    // Drops a copy and its pairing. False without a caching node or for a row that is neither
    // a copy under it nor already deleted.
    bool CancelCacheUpdate(TSFRowItem* cachedObj);
    // The row `copy` was made from, by the pairing of `top`, a copy under the caching node that
    // holds it; null when it has none.
    TSFRowItem* CachedSourceOf(const TSFRowItem* top, TSFRowItem* copy) const;

private:
    // Lets go of the copies and the utility nodes; runs at close before the tree is dropped.
    void ReleaseCachedUpdates();
    // The (copy, source row) pairs of each copy under the caching node; the pairs hold counted
    // references, so deleted copies stay readable until the copy is applied or dropped.
    std::map<const TSFRowItem*, std::unique_ptr<TDualInterfaceList>, std::less<>> FCachedCopies;
    TIntf<TUtilityNode> FUtilityNodeForGetting;
    TIntf<TUtilityNode> FUtilityNodeForCaching;
    // The caching node while it is still in this database's tree, else null.
    TUtilityNode* CachingNode() const;
    // ApplyCacheUpdate without dropping the copy.
    int ApplyCopy(TUtilityNode* node, TSFRowItem* cachedObj, TSFRowItem* applyTo);
    // ==== end of cached updates ====

    // ==== deferred work: calculations and notifications (uSFDataSet_Calc.cpp) ====
public:
    // The database's task runner: posting rows whose calculation senders changed queues their
    // calculation (or their parent's, inside a calculation), rows referring to a changed
    // notification sender are queued for notification, removing a row recalculates its parent;
    // the idle driver works the queues off. Closing aborts every task; a save is refused while
    // tasks wait.
    TSFTaskRunner& Tasks() { return *FTasks; }
    // Whether a calculation runs now (the runner's, or one marked by SetCalculating).
    bool Calculating() const { return FSFState.Has(sfsInCalculating) || FTasks->InCalcing(); }
    bool HaveUnFinishedTask() const { return FTasks->HaveUnFinishedTask(); }
    bool ProcessTasks() { return FTasks->ProcessTasks(); }
    void DoAfterRemoveItem(TSBaseRowItem* parent, TSBaseRowItem* row, int index) override;

private:
    class TTaskHost;
    friend class TTaskHost;
    struct TTaskHostDeleter {
        void operator()(TTaskHost* host) const;
    };
    std::unique_ptr<TTaskHost, TTaskHostDeleter> FTaskHost;
    std::unique_ptr<TSFTaskRunner> FTasks;
    void CreateTasks();
    // The calculation and notification posts of a posted row (feature bits `changes`).
    void PostRowTasks(TSFRowItem* row, uint32_t changes, int8_t calcTag);

public:
    // Queues one notification per referrer group of `key` (rows still on file included; they
    // load when the notification runs). False when nothing refers to the key.
    bool NotifyReferrers(const QString& key, uint16_t tag, bool isCalcSender, bool isWordWrap);

private:
    // ==== end of deferred work ====

    // ==== loading the row tree on demand (uSFDataSet_Stubs.cpp) ====
public:
    // Opening a stored database loads the root row only; a row's children and aggregated
    // sub-rows are read from the stored row tree when first asked for (Count, GetChildren, an
    // aggregation field), keys and reference lists not loaded yet are answered from the stored
    // key dictionary, and an operation over the whole database (save, export, rebuilds,
    // full-text work) loads the rest first.
    // Loads the root row of the stored tree once per opening; false when already loaded, not
    // active, or the stored tree is empty.
    bool LoadRootStub();
    // The row with the 32-bit identifier `id` (its OrgRecNo), loading it and the path to it
    // when it is on file and not loaded yet; none for an unknown or removed row.
    TSFRowItem* ObjectById(int id);
    // Loads the children (kinds bit 0) and aggregated sub-rows (bit 1) of `row` that are still
    // on file, with recurse everything below; answers the rows created. A row whose table numbers
    // its children across siblings has its siblings' children loaded with it, numbered on.
    int LoadStubsOf(TSFRowItem* row, int kinds, bool recurse);
    // Loads every row still on file.
    void LoadAllStubs();
    // Whether rows of the stored tree wait to be loaded.
    bool HasUnloadedRows() const { return FStubOrgData && FStubRowsLeft > 0; }
    // A copy (with its subtree, all marked rsGettedObj) of the row bearing the key `name`,
    // appended under the fetching node; none without a fetching node or such a row. Copies are
    // neither keyed nor stored. ReleaseObject removes such a copy again (false for any other row).
    TSFRowItem* GetObject(const QString& name);
    bool ReleaseObject(TSFRowItem* obj);
    // Takes the children (kinds bit 0) and aggregated sub-rows (bit 1) of `row` out of memory,
    // with everything below them, so that they load again from the stored row tree when next
    // asked for: state sdsUnloading while they go (the grids are told, the rows' record nodes
    // are let go), then the grids are told the children are back. The stored tree is the
    // opened file's, or, once a save loaded every row, one made of the saved tree as it is in
    // memory. False, with nothing dropped, when `row` is not a stored row of this open database,
    // while anything is unsaved or work is pending, or while a cached copy still leads to a row
    // that would go, or when the children to drop hold a row that is never stored (a utility
    // row: a children list is loaded whole or not at all).
    bool UnloadStubsOf(TSFRowItem* row, int kinds);

    void DoRootInserted(TSBaseRowItem* root) override;
    void DoRootRemoved(TSBaseRowItem* root) override;
    void DoItemInserted(TSBaseRowItem* row, int index, bool isAgg) override;
    void DoItemRemoved(TSBaseRowItem* row, int index, bool isAgg) override;

private:
    // A row linked into the tree is registered under its id (copies and utility rows are
    // not); an unlinked one leaves the register.
    void RegisterRow(TSBaseRowItem* row, bool linked);
    // The stored row tree of the opened file while rows of it are not loaded.
    std::unique_ptr<TSDSRecordFile> FStubOrgData;
    std::unique_ptr<TOrgDataWalker> FStubWalker;
    int32_t FStubCount = 0; // ids below this are records of the stored tree
    std::vector<bool> FStubInTree; // by record: a row of the stored tree (not a stray record)
    int FStubRowsLeft = 0; // rows of the stored tree not loaded yet
    // Rows of the stored tree, as opened, that name a format blob or a key item: the stores
    // pass over the stored rows only when some do.
    int FStubRowsWithFormat = 0;
    int FStubRowsWithItem = 0;
    // A stored row not loaded yet.
    bool IsUnloadedStoredId(int32_t id) const;
    // The stored record `recNo` when it is a row of the stored tree.
    bool ReadStubRec(int32_t recNo, TOrgDataRec& rec) const;
    // Every row of the stored tree, in record order, as fn(recNo, rec).
    template <class Fn> void ForEachStubRecord(const Fn& fn) const
    {
        TOrgDataRec rec;
        for (int32_t recNo = 0; FStubOrgData && recNo < FStubOrgData->Capacity(); ++recNo)
            if (ReadStubRec(recNo, rec))
                fn(recNo, rec);
    }
    // Creates the row of a stored record (`subRow`: one of an aggregation list), registered under
    // its id.
    TSFRowItem* NewStubRow(int32_t recNo, const TOrgDataRec& rec, bool subRow);
    // Loads the lists of one row; the rows made are appended to `loaded`.
    void LoadListsOf(TSFRowItem* row, bool children, bool subRows, std::vector<TSFRowItem*>& loaded);
    // Gives the children of `parent`'s children that number theirs across siblings their
    // numbers, running on from one sibling to the next.
    void NumberChildrenAcrossSiblings(TSFRowItem* parent);
    // Runs `fn` in the base state sdsSerializing, restoring the state after it.
    void RunSerializing(const std::function<void()>& fn);
    // Enters the keys and references of rows just loaded.
    void EnterLoadedRows(const std::vector<TSFRowItem*>& rows);
    void ReleaseStubs();
    // The stored tree of the rows in memory, numbered by their ids, for rows an unload takes out
    // of memory when no stored tree is left (a save loaded every row).
    void MakeStubTreeOfLoadedRows();
    // Whether a cached copy leads to a row that an unload of `kinds` below `row` takes out.
    bool CachedSourceBelow(const TSFRowItem* row, int kinds) const;
    // Takes the rows of `rows` that left the tree out of the key dictionary and the reference
    // lists without telling anyone (they are still on file), and marks them stored rows not
    // loaded; `terms` are their parts of the tree hash, taken while they were in place.
    void ForgetUnloadedRows(const std::vector<TIntf<TSFRowItem>>& rows, const std::vector<uint64_t>& terms);
    // What the rows an unload took out bear and refer to, while the stored key dictionary does not
    // tell of rows (see FStoredKeys): the row bearing a key and its referrers by canonical key, as
    // the stored dictionary keeps them. Entries of rows loaded again are passed over, as there.
    struct TUnloadedKey {
        int32_t Bearer = -1;
        std::vector<TStoredRef> Refs;
    };
    QHash<QString, TUnloadedKey> FUnloadedKeys;
    // The ids of the rows an unload took out by Id64, so that undo and redo still reach them.
    std::unordered_map<int64_t, int32_t> FUnloadedIds;
    // What Edited() compares: a sum over the stored rows of the loaded tree of a term for each
    // row's place and record; rows loaded later add their term to the saved sum as they come.
    uint64_t RowTreeTerm(const TSFRowItem* row) const;
    uint64_t LoadedTreeHash() const;
    // ==== end of loading the row tree on demand ====

private:
    friend class TSFClass;
    struct TIdRecord {
        int32_t ClassRecNo = -1;
        int64_t Id64 = 0;
        uint16_t ClassId = 0; // 0: a stored row not loaded yet
        TRowStates RowState;
        TSFRowItem* Row = nullptr; // the row while it is in the tree
    };
    struct TPendingWrite {
        TSFClass* Class;
        uint8_t* Node;
    };
    // "Invalid row id: %d" for an id without record.
    const TIdRecord& IdRecord(int orgRecNo) const
    {
        if (orgRecNo < 0 || size_t(orgRecNo) >= FIdRecords.size())
            InvalidRowId(orgRecNo);
        return FIdRecords[size_t(orgRecNo)];
    }
    TIdRecord& IdRecord(int orgRecNo)
    {
        return const_cast<TIdRecord&>(std::as_const(*this).IdRecord(orgRecNo));
    }
    [[noreturn]] static void InvalidRowId(int orgRecNo);
    void AfterPostChanges(TSFRowItem* row);
    int FinishPost(TSFRowItem* row, uint32_t changes, TSFPostStatus status);

    std::vector<TSFClass*> FClassSlots; // by table number; slot 0 unused
    TStableArray<TIdRecord> FIdRecords;
    int64_t FNextId64 = 1;
    std::vector<TPendingWrite> FPendingWrites;
    // Rows queued for writing, counted (the queue itself may hold rows a save already wrote),
    // and the count at the last open or save: Edited() compares the two.
    uint64_t FRowWriteMarks = 0;
    uint64_t FRowWriteMarksSaved = 0;
    // While a packed save runs: the tables whose queued new rows it writes from their nodes
    // rather than into the table first (see uSFDataSet_Save.cpp). Once such a save is done the
    // rows stay queued, and their later write into the table is no change of the saved tree.
    std::vector<const TSFClass*> FHeldTables;
    bool FHeldRowsSaved = false;
    bool HeldNewRow(const TPendingWrite& write) const;
    void ChooseHeldTables();
    void FlushPendingWritesExceptHeld();
    // Rows of the loaded tree below the root by Id64, so that undo and redo reach a row without
    // a walk of the tree: every such row but one of id 0 (see GetObjectById64). A row enters
    // when it is linked below the root, or loaded there, and leaves before it is unlinked, in
    // every state: a linked row cannot be freed, so no row here is ever a freed one. The root
    // itself is never here.
    TId64Table<TSFRowItem> FRowsById64;
    // Whether `row` is linked in the tree below the root (not the root itself).
    bool LinkedBelowRoot(const TSBaseRowItem* row) const;
    void IndexRowById64(TSFRowItem* row);
    void UnindexRowById64(TSFRowItem* row);
    void ForgetRowsById64();
    TEditDataZone FEditZone;
    TSFDataSetStates FSFState;
    bool FNoEditLogging = false;
    bool FEnableNoSkipRow = false;
};
