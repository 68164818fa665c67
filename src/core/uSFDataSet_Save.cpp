// Saving the database: the image (main file, class directory, record 517, the tables' streams
// and the OrgData row tree, compressed into its DataBlock stream or as ".data" files beside it)
// written atomically over the database file, with the outcomes of a save told apart.
#include "uLargeBlock.h"
#include "uSFDataSet_Storage.h"
#include "uSFileBuffered.h"

#include <QDir>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

using namespace sfdb_format;

namespace {

// The held nodes of one table, the k-th the one that takes the k-th new record: newest first, as
// writing the queue adds them. The queue's entries from `Queue` on when it holds only them, else
// a list of their own, both in queue order.
template <typename Entry> struct THeldNodesOf {
    const Entry* Queue = nullptr;
    size_t QueueSize = 0;
    std::vector<uint8_t*, large_block::TAllocator<uint8_t*>> List;

    size_t Size() const { return Queue ? QueueSize : List.size(); }
    uint8_t* operator[](size_t k) const
    {
        return Queue ? Queue[QueueSize - 1 - k].Node : List[List.size() - 1 - k];
    }
};

// The OrgData records of the tree below `root`. A row's record number is its 32-bit id, so that
// ids (and the keys, references and values made of them) name the same rows when the file is
// opened again; ids that no stored row bears (deleted rows, copies, utility rows) are left as
// deleted records. The root is record 0: a root of another id trades its number with the row of
// id 0. Row copies and utility rows (with what hangs under them) are not stored. Which ids are
// stored is a bit each; the row of an id is the dataset's (`rowOf`), so that a save of many rows
// makes no list of them. With `keepIds` every row, the root too, is the record of its id.
class TOrgDataBuilder {
public:
    TOrgDataBuilder(const std::function<TOrgDataRec(TSFRowItem*, int32_t)>& describe,
        const std::function<TSFRowItem*(int32_t)>& rowOf, bool keepIds = false)
        : FDescribe(describe)
        , FRowOf(rowOf)
        , FKeepIds(keepIds)
    {
    }

    // Numbers the rows below `root` (once); RecNoOf answers from then on. `ids`: how many row
    // ids there are, so that the marks are made at their size at once.
    void NumberTree(TSFRowItem* root, size_t ids = 0)
    {
        if (!root || FRecords > 0)
            return;
        FStored.assign((ids + 63) / 64, 0);
        Number(root);
    }

    // Records of the numbering (rows and the deleted records between them).
    size_t Count() const { return size_t(FRecords); }

    // Gives back what the records were emitted from (RecNoOf still answers).
    void ReleaseOrder() { TRowList<TSFRowItem*>().swap(FByNumber); }

    int32_t RecNoOf(const TSFRowItem* row) const
    {
        const int id = row ? row->OrgRecNo() : -1;
        if (!IsStored(id))
            return -1;
        return id == FRootId ? 0 : id == 0 ? FRootId : id;
    }

    // Hands the records to `sink` in their numbering, one at a time: sink(&record, row) for a
    // row, sink(nullptr, nullptr) for a number no stored row bears.
    template <typename Sink> void Emit(TSFRowItem* root, Sink sink)
    {
        if (!root)
            return;
        NumberTree(root);
        for (int32_t n = 0; n < FRecords; ++n) {
            TSFRowItem* row = RowAt(n);
            if (!row) {
                sink(static_cast<const TOrgDataRec*>(nullptr), static_cast<const TSFRowItem*>(nullptr));
                continue;
            }
            TOrgDataRec rec = FDescribe(row, n);
            if (row != root) {
                // The next stored row of the parent's list the row is in (children, or the
                // aggregates, where the row's index is its aggregate index): found from the row
                // itself, so that the rows are visited once.
                TSBaseRowItem* parent = row->ParentObj();
                const int at = row->Index();
                if (row->IsExtChild()) {
                    rec.ExtIndex = int16_t(at);
                    for (int a = at + 1; a < parent->ClassDef()->AggFieldCount() && rec.NextRecNo < 0; ++a)
                        if (TSBaseRowItem* sub = parent->GetExtChildren(a); Stored(sub))
                            rec.NextRecNo = RecNoOf(static_cast<TSFRowItem*>(sub));
                } else {
                    for (int c = at + 1; c < parent->CountLoaded() && rec.NextRecNo < 0; ++c)
                        if (TSBaseRowItem* child = parent->GetChildrenObj(c); Stored(child))
                            rec.NextRecNo = RecNoOf(static_cast<TSFRowItem*>(child));
                }
                rec.ParentRecNo = RecNoOf(static_cast<TSFRowItem*>(parent));
            }
            for (int c = 0; c < row->CountLoaded() && rec.FirstChildRecNo < 0; ++c)
                if (TSBaseRowItem* child = row->GetChildrenObj(c); Stored(child))
                    rec.FirstChildRecNo = RecNoOf(static_cast<TSFRowItem*>(child));
            for (int a = 0; a < row->ClassDef()->AggFieldCount() && rec.FirstAggRecNo < 0; ++a)
                if (TSBaseRowItem* sub = row->GetExtChildren(a); Stored(sub))
                    rec.FirstAggRecNo = RecNoOf(static_cast<TSFRowItem*>(sub));
            sink(&rec, static_cast<const TSFRowItem*>(row));
        }
    }

private:
    static bool Stored(const TSBaseRowItem* row) { return row && row->IsNormalObj(); }

    bool IsStored(int id) const
    {
        return id >= 0 && size_t(id) / 64 < FStored.size() && (FStored[size_t(id) / 64] >> (id % 64) & 1);
    }

    // The row of record `n`, null for a deleted record.
    TSFRowItem* RowAt(int32_t n) const
    {
        if (!FByNumber.empty())
            return FByNumber[size_t(n)];
        const int32_t id = n == 0 ? FRootId : n == FRootId ? 0 : n;
        return IsStored(id) ? FRowOf(id) : nullptr;
    }

    // Pushes the stored aggregates and children of the row, so that they come off the stack in
    // tree order (children first, then aggregates).
    static void PushStoredBelow(TSFRowItem* row, std::vector<TSFRowItem*>& stack)
    {
        for (int i = row->ClassDef()->AggFieldCount() - 1; i >= 0; --i)
            if (TSBaseRowItem* sub = row->GetExtChildren(i); Stored(sub))
                stack.push_back(static_cast<TSFRowItem*>(sub));
        for (int i = row->CountLoaded() - 1; i >= 0; --i)
            if (TSBaseRowItem* child = row->GetChildrenObj(i); Stored(child))
                stack.push_back(static_cast<TSFRowItem*>(child));
    }

    void Number(TSFRowItem* root)
    {
        std::vector<TSFRowItem*> stack {root};
        int32_t last = -1;
        // Whether every stored row is its id's row in the dataset: else the rows are listed.
        bool byId = true;
        while (!stack.empty()) {
            TSFRowItem* row = stack.back();
            stack.pop_back();
            const int id = row->OrgRecNo();
            if (id < 0)
                throw Exception(QStringLiteral("Invalid row id: %1").arg(id));
            if (size_t(id) / 64 >= FStored.size())
                FStored.resize(std::max(size_t(id) / 64 + 1, FStored.size() * 2), 0);
            FStored[size_t(id) / 64] |= uint64_t(1) << (id % 64);
            last = std::max(last, int32_t(id));
            byId = byId && FRowOf(id) == row;
            PushStoredBelow(row, stack);
        }
        FRootId = FKeepIds ? 0 : root->OrgRecNo();
        FRecords = last + 1;
        if (byId)
            return;
        FByNumber.assign(size_t(FRecords), nullptr);
        stack.push_back(root);
        while (!stack.empty()) {
            TSFRowItem* row = stack.back();
            stack.pop_back();
            FByNumber[size_t(RecNoOf(row))] = row;
            PushStoredBelow(row, stack);
        }
    }

    template <typename T> using TRowList = std::vector<T, large_block::TAllocator<T>>;

    std::function<TOrgDataRec(TSFRowItem*, int32_t)> FDescribe;
    std::function<TSFRowItem*(int32_t)> FRowOf;
    std::vector<uint64_t> FStored; // a bit by row id: the row is stored below the root
    TRowList<TSFRowItem*> FByNumber; // by record number when rows are not their ids' rows
    bool FKeepIds;
    int32_t FRootId = 0;
    int32_t FRecords = 0;
};

// In memory, or on `on` (a file of the save's own) when given.
std::unique_ptr<TSDSRecordFile> NewOrgDataStream(platform::IFile* on)
{
    auto file = on
        ? TSDSRecordFile::CreateNewOn(std::make_unique<TSStream>(*on), QString(),
            OthersStreamDescs(orfOrgData), false, OthersStreamChained(orfOrgData, kCurrentVersion, true),
            OthersStreamIndexed(orfOrgData, kCurrentVersion), 0, false)
        : TSDSRecordFile::CreateNew(QString(), false, OthersStreamDescs(orfOrgData), false,
            OthersStreamChained(orfOrgData, kCurrentVersion, true),
            OthersStreamIndexed(orfOrgData, kCurrentVersion), 0, false, true);
    file->SetName(QString::fromLatin1(kOthersStreams[orfOrgData].StreamName));
    return file;
}

} // namespace

namespace {

int32_t ValueOr(const std::unordered_map<const TSFRowItem*, int32_t>& map, const TSFRowItem* row)
{
    const auto it = map.find(row);
    return it == map.end() ? -1 : it->second;
}

} // namespace

TOrgDataRec TSFDataSet::DescribeStoredRow(const TSFRowItem* row, int32_t recNo, const TSaveContext* context) const
{
    const TIdRecord& id = IdRecord(row->FOrgRecNo);
    TOrgDataRec rec;
    rec.ClassId = row->SFClassDef()->ClassId();
    rec.ClassRecNo = id.ClassRecNo;
    // A new row a save holds has its record's number in its node while the save runs.
    if (rec.ClassRecNo == -1 && !FHeldTables.empty() && row->FData)
        rec.ClassRecNo = rownode::RecNo(row->FData);
    rec.RowState = row->RowState().Bits();
    rec.Id64 = id.Id64;
    if (context) {
        if (size_t(recNo) < context->HashItemRecNo.size())
            rec.HashItemRecNo = context->HashItemRecNo[size_t(recNo)];
        rec.FormatRecNo = ValueOr(context->FormatRecNo, row);
    }
    return rec;
}

void TSFDataSet::MakeStubTreeOfLoadedRows()
{
    // Every row is in memory and the saved tree is the tree in memory: its records, numbered by
    // the rows' ids, are what the saved file would give an open.
    TOrgDataBuilder builder(
        [this](TSFRowItem* row, int32_t recNo) { return DescribeStoredRow(row, recNo, nullptr); },
        [this](int32_t id) { return size_t(id) < FIdRecords.size() ? FIdRecords[size_t(id)].Row : nullptr; },
        true);
    builder.NumberTree(SFRoot(), FIdRecords.size());
    auto orgData = NewOrgDataStream(nullptr);
    std::vector<bool> inTree(FIdRecords.size(), false);
    std::vector<int32_t> unused;
    uint8_t encoded[orgdata::kLen];
    builder.Emit(SFRoot(), [&](const TOrgDataRec* rec, const TSFRowItem*) {
        if (rec)
            rec->Encode(encoded);
        else
            std::memset(encoded, 0, sizeof(encoded));
        const int32_t recNo = orgData->Add(encoded);
        if (rec)
            inTree[size_t(recNo)] = true;
        else
            unused.push_back(recNo);
    });
    for (int32_t recNo : unused)
        orgData->Delete(recNo);
    auto walker = std::make_unique<TOrgDataWalker>(
        *orgData, [this](uint16_t id) { return ClassOfId(id) != nullptr; });
    FStubInTree = std::move(inTree);
    FStubCount = int32_t(FIdRecords.size());
    FStubRowsLeft = 0;
    FStubOrgData = std::move(orgData);
    FStubWalker = std::move(walker);
}

int TSFDataSet::FlushPendingWriteStep()
{
    constexpr size_t kStep = 300;
    const size_t count = std::min(kStep, FPendingWrites.size());
    // Each node leaves the list once written, so a failing write can be retried.
    for (size_t i = 0; i < count; ++i) {
        const TPendingWrite& write = FPendingWrites.back();
        write.Class->FlushRowData(write.Node);
        rownode::SetFlags(write.Node, rownode::Flags(write.Node) & ~rownode::InPendingList);
        FPendingWrites.pop_back();
    }
    return int(count);
}

// ---- new rows a packed save writes from their nodes
//
// A table that many posted rows were added to would be written whole into its working copy by
// the save, only to be compressed from there: a second copy of every new row, in memory that
// is touched for the first time (dear on a virtual machine) and that the working copy keeps
// afterwards. A packed save instead compresses the table as those adds would make it, taking
// the new rows' records from their nodes. The rows stay queued: they go into the table when
// the queue is next written (a calculation, a node recycled, a save that does not hold them),
// and that write changes nothing the saved tree describes.

namespace {

// The new rows' records (slots) from which a table's are held: about 8 MiB.
constexpr int64_t kHoldFromBytes = int64_t(8) << 20;

} // namespace

bool TSFDataSet::HeldNewRow(const TPendingWrite& write) const
{
    if (FHeldTables.empty()
        || std::find(FHeldTables.begin(), FHeldTables.end(), write.Class) == FHeldTables.end())
        return false;
    // Only the node is read (the rows lie all over memory): a queued node's row has its record
    // to write until the node leaves the queue.
    const uint8_t flags = rownode::Flags(write.Node);
    return !(flags & (rownode::Deleted | rownode::Released)) && rownode::RecNo(write.Node) == -1
        && rownode::Row(write.Node);
}

void TSFDataSet::ChooseHeldTables()
{
    FHeldTables.clear();
    // Whatever the processors: writing the table first would fault in its fresh memory, which
    // helper threads cannot speed up where faults contend (virtual machines), and would touch
    // every record twice; the deflate threads take the records as they are made instead.
    std::unordered_map<const TSFClass*, int64_t> rows;
    const TSFClass* runClass = nullptr;
    int64_t* runCount = nullptr;
    for (const TPendingWrite& write : FPendingWrites) {
        const uint8_t flags = rownode::Flags(write.Node);
        if (rownode::RecNo(write.Node) != -1 || (flags & (rownode::Deleted | rownode::Released)))
            continue;
        if (write.Class != runClass) {
            runClass = write.Class;
            runCount = &rows[runClass];
        }
        ++*runCount;
    }
    for (const auto& [cls, count] : rows) {
        const TSDSRecordFile* stream = cls->WorkStream();
        if (stream && count * stream->RecordSize() >= kHoldFromBytes && stream->SubKindCount() == 1
            && !stream->ChainedRec() && !stream->CapacityFixed() && stream->ZeroPosition() == 0
            && int64_t(stream->Capacity()) + count <= std::numeric_limits<int32_t>::max())
            FHeldTables.push_back(cls);
    }
}

void TSFDataSet::FlushPendingWritesExceptHeld()
{
    if (FHeldTables.empty()) {
        FlushPendingWrites();
        return;
    }
    // The held rows keep their places in the queue, in order; the others are written.
    size_t kept = 0;
    size_t next = 0;
    try {
        for (; next < FPendingWrites.size(); ++next) {
            const TPendingWrite write = FPendingWrites[next];
            if (HeldNewRow(write)) {
                FPendingWrites[kept++] = write;
                continue;
            }
            write.Class->FlushRowData(write.Node);
            rownode::SetFlags(write.Node, rownode::Flags(write.Node) & ~rownode::InPendingList);
        }
    } catch (...) {
        // What was not reached stays queued behind what was kept.
        FPendingWrites.erase(
            FPendingWrites.begin() + std::ptrdiff_t(kept), FPendingWrites.begin() + std::ptrdiff_t(next));
        throw;
    }
    FPendingWrites.resize(kept);
}

void TSFDataSet::ClearInvalidIntegrityException()
{
    for (int i = 0; i < Classes().Count(); ++i)
        if (TSDSRecordFile* stream = SFClasses(i)->WorkStream())
            stream->ClearFailedMark();
    for (auto& stream : FOthers)
        if (stream)
            stream->ClearFailedMark();
}

bool TSFDataSet::Edited() const
{
    if (!Active())
        return false;
    if (FRowWriteMarks != FRowWriteMarksSaved || FTreeEdited || FStoresEdited || DefineEdited())
        return true;
    // Once a save held rows, their later write changes the tables: every other write of a table
    // has a row queued (counted above) or deleted (the tree edited) behind it.
    for (int i = 0; i < Classes().Count() && !FHeldRowsSaved; ++i)
        if (SFClasses(i)->WorkFileEdited())
            return true;
    // Rows moved or resorted leave no other mark: the tree is compared with the saved one.
    return LoadedTreeHash() != FSavedTreeHash;
}

QByteArray TSFDataSet::PackedImage()
{
    return BuildImage(true).Main;
}

void TSFDataSet::NoteStreamsSaved()
{
    for (size_t n = 0; n < FOthers.size(); ++n)
        FOthersSaved[n] = FOthers[n] ? std::pair {FOthers[n]->Serial(), FOthers[n]->ChangeCount()}
                                     : std::pair<uint64_t, uint64_t> {0, 0};
    FWriteAllNextSave = false;
}

namespace {

// Rows from which a streamed save keeps the OrgData stream on disk (about 3 MiB of records).
constexpr size_t kSpillOrgDataRows = 65536;

// The pages of a save's own files: the record layer's many small writes (records, links, header
// counts) land in a few cached pages, which go out whole, so the file sees few large writes and
// memory stays bounded.
constexpr int64_t kSavePageSize = 256 << 10;
constexpr size_t kSavePages = 16; // 4 MiB of the file in memory at most

// Makes room at once in the memory files of the tables that new rows are about to be added to, so
// that a table filled by many posted rows is made in one large block rather than grown through
// the heap's fresh small pages. Rows already in their table are written over their records.
template <typename Pending> void ReserveTableRoom(const Pending& writes)
{
    constexpr int64_t kWorthIt = 4096; // rows
    if (int64_t(writes.size()) < kWorthIt)
        return;
    std::unordered_map<TSFClass*, int64_t> rows;
    // Rows come in runs of one table: its count is looked up once a run.
    TSFClass* runClass = nullptr;
    int64_t* runCount = nullptr;
    for (const auto& write : writes)
        if (rownode::RecNo(write.Node) == -1
            && !(rownode::Flags(write.Node) & (rownode::Deleted | rownode::Released))) {
            if (write.Class != runClass) {
                runClass = write.Class;
                runCount = &rows[runClass];
            }
            ++*runCount;
        }
    for (const auto& [cls, count] : rows) {
        if (count < kWorthIt)
            continue;
        TSDSRecordFile* stream = cls->WorkStream();
        auto* memory = stream ? dynamic_cast<TSMemoryFile*>(&stream->Stream()->File()) : nullptr;
        if (!memory)
            continue;
        const int64_t size = memory->size();
        const int64_t needed = count * stream->RecordSize();
        memory->reserve(size + needed);
    }
}

// Has `build` write the image into `file` through a save target; when the file failed, the
// failure is raised as the file system reported it rather than in the record layer's words.
template <typename Build> void StreamImageTo(platform::IFile& file, Build build)
{
    TSBufferedFile target(file, kSavePageSize, kSavePages);
    try {
        build(target);
        target.flush();
    } catch (const platform::FileSystemError&) {
        throw;
    } catch (...) {
        target.RaiseFailure();
        throw;
    }
}

} // namespace

int64_t TSFDataSet::PackedSaveBytes()
{
    const auto progress = std::exchange(OnSaveProgress, nullptr);
    int64_t bytes = -1;
    try {
        const TSaveImage image = BuildImage(true);
        bytes = std::max<int64_t>(image.Main.size(), image.SpillPeak);
    } catch (...) {
    }
    OnSaveProgress = progress;
    return bytes;
}

void TSFDataSet::WritePackedFile(const QString& fileName)
{
    platform::fileSystem().writeFileAtomically(fileName, [this](platform::IFile& file) {
        StreamImageTo(file, [this](platform::IFile& target) { BuildImage(true, false, &target); });
    });
}

TSFDataSet::TSaveImage TSFDataSet::BuildImage(bool packed, bool onlyChanged, platform::IFile* target)
{
    using sfdb_storage::DataFileName;
    ReportProgress(OnSaveProgress, 2);
    // An image holds every row: the rows still on file are loaded first.
    LoadAllStubs();
    FlushPendingWritesExceptHeld();
    ReportProgress(OnSaveProgress, 10);
    // The stores learn the saved numbering of the rows and write their streams first: the
    // OrgData records and the class directory carry what they answer.
    TSaveContext context;
    TOrgDataBuilder builder(
        [this, &context](TSFRowItem* row, int32_t recNo) { return DescribeStoredRow(row, recNo, &context); },
        [this](int32_t id) { return size_t(id) < FIdRecords.size() ? FIdRecords[size_t(id)].Row : nullptr; });
    builder.NumberTree(SFRoot(), FIdRecords.size());
    context.RecNoOf = [&builder](const TSFRowItem* row) { return builder.RecNoOf(row); };
    SaveStores(context);
    ReportProgress(OnSaveProgress, 20);
    TSaveImage image;
    auto main = target ? CreateMainFileOn(std::make_unique<TSStream>(*target))
                       : CreateMainFile(QString(), false, true);
    // The creation version decides how the blob streams are laid out: it stays the file's own.
    main->SetCreateVersion(FCreateVersion);
    main->OnWriteCustomId = [this](int32_t& customId, uint16_t& customVersion) {
        customId = FCustomId;
        customVersion = FCustomVersion;
        if (OnWriteCustomId)
            OnWriteCustomId(customId, customVersion);
    };
    InitMainFileRecords(*main, 0, packed);
    TSDSRecordStream& dataBlock = *AddDataBlockStream(*main);
    // The compressed copy of each stream in turn: for large tables it starts as a large block.
    auto tempFile = std::make_unique<TSMemoryFile>();
    if (packed) {
        int64_t largest = 0;
        for (int i = 0; i < Classes().Count(); ++i)
            if (TSDSRecordFile* stream = SFClasses(i)->WorkStream())
                largest = std::max(largest, stream->Stream()->Size());
        if (largest >= int64_t(large_block::kGranule))
            tempFile->reserve(int64_t(large_block::kGranule));
    }
    TSStream temp(std::move(tempFile));
    // Packed: the stream's compressed copy goes into DataBlock and offset 104 holds its blob;
    // unpacked: the stream becomes "<name>.data" and offset 104 holds its record count.
    platform::IFileSystem& fs = platform::fileSystem();
    const QString folder = sfdb_storage::FolderOf(DatabaseName);
    // An unchanged stream whose file is in place keeps it (and its record count).
    const auto keep = [&](bool unchanged, const QString& name) {
        return onlyChanged && !FWriteAllNextSave && unchanged
            && fs.exists(folder + u'/' + DataFileName(name));
    };
    const auto store = [&](TSDSRecordFile& stream, const QString& name, bool unchanged = false) {
        if (packed)
            return StoreToDataBlock(dataBlock, stream, -1, true, temp);
        if (keep(unchanged, name))
            return stream.Count();
        stream.Flush();
        image.DataFiles.emplace_back(DataFileName(name), stream.Stream()->ReadAllBytes());
        return stream.Count();
    };
    const auto absent = [&](const QString& name) {
        if (!packed)
            image.Removed << DataFileName(name);
        return FreshRecInfo(packed);
    };

    // A streamed save of a large tree keeps its OrgData stream (43 bytes and a slot header a row)
    // in a nameless temporary file beside the database, through a few cached pages, rather than
    // in memory beside the tables.
    std::unique_ptr<platform::IFile> spillFile;
    std::optional<TSBufferedFile> spill;
    const bool spills
        = packed && builder.Count() > kSpillOrgDataRows && !DatabaseName.isEmpty() && fs.exists(folder);
    if (target && spills) {
        spillFile = fs.openTemporary(folder);
        spill.emplace(*spillFile, kSavePageSize, kSavePages);
    }
    auto orgData = NewOrgDataStream(spill ? &*spill : nullptr);
    uint8_t encoded[orgdata::kLen];
    std::vector<int32_t> unused;
    // The held new rows of each table: the k-th is its table's record Capacity() + k in this
    // image, and its node says so while the records are emitted.
    // Only held rows are left in the queue: with one table held, the queue is its list.
    using THeldNodes = THeldNodesOf<TPendingWrite>;
    std::unordered_map<const TSFClass*, THeldNodes> held;
    if (FHeldTables.size() == 1 && !FPendingWrites.empty())
        held[FHeldTables.front()] = THeldNodes {FPendingWrites.data(), FPendingWrites.size(), {}};
    else
        for (const TPendingWrite& write : FPendingWrites)
            held[write.Class].List.push_back(write.Node);
    try {
        // The tree as Edited() compares it (LoadedTreeHash), summed over the rows as they go out.
        uint64_t treeHash = 0;
        {
            struct TNumbered {
                const std::unordered_map<const TSFClass*, THeldNodes>& Held;
                void Set(bool numbered)
                {
                    for (const auto& [cls, nodes] : Held) {
                        const int32_t first = cls->WorkStream()->Capacity();
                        for (size_t k = 0; k < nodes.Size(); ++k)
                            rownode::SetRecNo(nodes[k], numbered ? first + int32_t(k) : -1);
                    }
                }
                ~TNumbered() { Set(false); }
            } numbered {held};
            numbered.Set(true);
            builder.Emit(SFRoot(), [&](const TOrgDataRec* rec, const TSFRowItem* row) {
                if (rec) {
                    rec->Encode(encoded);
                    treeHash += RowTreeTerm(row);
                } else {
                    std::memset(encoded, 0, sizeof(encoded));
                }
                const int32_t recNo = orgData->Add(encoded);
                if (!rec)
                    unused.push_back(recNo);
            });
        }
        // Freed once every record is in place, so that no row takes one of their numbers.
        for (int32_t recNo : unused)
            orgData->Delete(recNo);
        FSavedTreeHash = treeHash;
        WriteStreamInfo(
            *main, orfOrgData, store(*orgData, QString::fromLatin1(kOthersStreams[orfOrgData].StreamName)));
        // Then the spilled stream lies whole on disk beside what of the main file so far its
        // pages in memory do not hold.
        if (spills)
            image.SpillPeak = orgData->Stream()->Size()
                + std::max<int64_t>(0, main->Stream()->Size() - kSavePageSize * int64_t(kSavePages));
    } catch (...) {
        // The spilled stream's failed write is told as the file system told it, not as what the
        // record layer made of it (a failed add, a slot that cannot be read back).
        if (spill)
            spill->RaiseFailure();
        throw;
    }
    // Stored: its memory goes before the tables are compressed.
    builder.ReleaseOrder();
    orgData.reset();
    spill.reset();
    spillFile.reset();
    for (int n = orfOrgData + 1; n < kOthersStreamCount; ++n) {
        TSDSRecordFile* stream = FOthers[size_t(n)].get();
        const QString name = QString::fromLatin1(kOthersStreams[n].StreamName);
        const bool unchanged = stream && FOthersSaved[size_t(n)].first == stream->Serial()
            && FOthersSaved[size_t(n)].second == stream->ChangeCount();
        WriteStreamInfo(
            *main, TOthersRecFileEnum(n), stream ? store(*stream, name, unchanged) : absent(name));
        ReportProgress(OnSaveProgress, (n * 10 + 10) / 9 + 21);
    }
    const int classCount = Classes().Count();
    for (int i = 0; i < classCount; ++i) {
        TSFClass* cls = SFClasses(i);
        if (!packed
            && (!sfdb_storage::IsPlainFileName(DataFileName(cls->DefName()))
                || std::any_of(
                    std::begin(kOthersStreams), std::end(kOthersStreams), [&](const TOthersStreamDef& def) {
                        return cls->DefName().compare(QLatin1String(def.StreamName), Qt::CaseInsensitive)
                            == 0;
                    })))
            DataSetError(QStringLiteral("Table name not usable as a file name: ") + cls->DefName());
        TClassDefRec rec;
        rec.DefName = cls->DefName();
        rec.Caption = cls->Caption();
        rec.ClassId = cls->ClassId();
        rec.SFClassType = uint8_t(cls->SFClassType());
        rec.KeyFields = cls->KeyFields();
        if (const auto it = context.ClassFormatRecNo.find(cls); it != context.ClassFormatRecNo.end())
            rec.FormatRecNo = it->second;
        if (const auto it = held.find(cls); it != held.end() && packed) {
            const THeldNodes& nodes = it->second;
            TSDSRecordFile& stream = *cls->WorkStream();
            const int64_t slotSize = stream.RecordSize();
            temp.SetSize(0);
            temp.Seek(0);
            stream.GetCompressStreamAppending(
                temp, int32_t(nodes.Size()), [&](int64_t first, int64_t count, uint8_t* out) {
                    for (int64_t k = 0; k < count; ++k) {
                        uint8_t* node = nodes[size_t(first + k)];
                        stream.EncodeLiveSlot(
                            rownode::Record(node), rownode::Row(node)->FOrgRecNo, out + k * slotSize);
                    }
                });
            rec.RecInfo = dataBlock.WriteBlobData(temp, temp.Size(), -1, nullptr);
        } else {
            rec.RecInfo = cls->WorkStream()
                ? store(*cls->WorkStream(), cls->DefName(), !cls->WorkFileEdited())
                : absent(cls->DefName());
        }
        WriteClassDefRec(*main, i, rec);
        ReportProgress(OnSaveProgress, (i * 50 + 50) / classCount + 30);
    }
    TDatabaseInfoRec info;
    info.Settings = NoReference ? info::kSettingNoReference : 0;
    info.Id64Seed = FNextId64;
    info.PackedMode = packed;
    info.FTIndexInfoRec = FFTIndexInfoRec;
    WriteDatabaseInfo(*main, info);
    main->Flush();
    if (!target)
        image.Main = main->Stream()->ReadAllBytes();
    ReportProgress(OnSaveProgress, 90);
    return image;
}

bool TSFDataSet::ExportTo(QIODevice& dest)
{
    if (!Active() || State() != sdsNormal || PendingWork())
        return false;
    // The image goes through a nameless temporary file in fixed pages and then to `dest` in
    // chunks, so an export needs little memory whatever the size of the database: in the work
    // folder, else beside the database, else in the system's temporary folder.
    platform::IFileSystem& fs = platform::fileSystem();
    QString folder = WorkPath;
    if (folder.isEmpty() || !fs.exists(folder))
        folder = DatabaseName.isEmpty() ? QString() : sfdb_storage::FolderOf(DatabaseName);
    if (folder.isEmpty() || !fs.exists(folder))
        folder = QDir::tempPath();
    const std::unique_ptr<platform::IFile> file = fs.openTemporary(folder);
    StreamImageTo(*file, [this](platform::IFile& target) { BuildImage(true, false, &target); });
    constexpr int64_t kCopyChunk = 1 << 20;
    const int64_t size = file->size();
    std::vector<char> chunk(size_t(std::min(size, kCopyChunk)));
    for (int64_t pos = 0; pos < size;) {
        const int64_t n = std::min(kCopyChunk, size - pos);
        file->readExactAt(pos, chunk.data(), n);
        if (dest.write(chunk.data(), n) != n)
            DataSetError(QStringLiteral("Export failed: ") + dest.errorString());
        pos += n;
    }
    return true;
}

bool TSFDataSet::PendingWork() const
{
    return FSFState.Has(sfsInEditing) || FSFState.Has(sfsInPosting) || FTasks->HaveUnFinishedTask()
        || (OnQueryPendingWork && OnQueryPendingWork());
}

TSFDataSet::TSaveResult TSFDataSet::SaveToDatabase(bool strict)
{
    if (!Active() || State() != sdsNormal)
        return TSaveResult::NotActive;
    if (ReadOnly())
        return TSaveResult::RefusedReadOnly;
    if (PendingWork())
        return TSaveResult::RefusedPendingWork;
    if (DatabaseName.isEmpty())
        DataSetError(QStringLiteral("Invalid DatabaseName!"));
    platform::IFileSystem& fs = platform::fileSystem();
    const bool sameFile = FSavedName == DatabaseName && fs.exists(DatabaseName);
    if (sameFile && !Edited())
        return TSaveResult::NothingToSave;
    // The lock is held from open to close on a file that saves never replace. A save to another
    // name takes that name's lock first; a lock whose file someone removed is taken anew, and
    // when another program holds it by then the save fails rather than overwrite its work.
    std::unique_ptr<platform::IFileLock> lock;
    if (!FFileLock || FLockedName != DatabaseName || !FFileLock->inPlace()) {
        // An unpacked set may go to a folder of its own that is made here.
        if (!PackedMode)
            try {
                fs.makeDirectories(sfdb_storage::FolderOf(DatabaseName));
            } catch (const platform::FileSystemError& e) {
                sfdb_storage::RaiseIfReadOnly(e, DatabaseName);
                throw;
            }
        // The lock on the file itself, still ours, would keep out its own renewal.
        if (FFileLock && FLockedName == DatabaseName)
            FFileLock.reset();
        lock = sfdb_storage::LockDatabase(DatabaseName, !PackedMode);
    }
    platform::IFileLock& held = lock ? *lock : *FFileLock;
    // Tables with many new rows are compressed from the rows' nodes by a packed save.
    struct THeldTables {
        std::vector<const TSFClass*>& Tables;
        ~THeldTables() { Tables.clear(); }
    } heldTables {FHeldTables};
    if (PackedMode)
        ChooseHeldTables();
    if (FHeldTables.empty())
        ReserveTableRoom(FPendingWrites);
    FlushPendingWritesExceptHeld();
    // A failed table write or a failed rebuild of keys or references leaves data that must
    // not replace the user's file.
    bool dirty = strict && !IntegrityValid();
    for (int i = 0; i < Classes().Count() && strict && !dirty; ++i) {
        const TSDSRecordFile* stream = SFClasses(i)->WorkStream();
        dirty = stream && stream->HaveFailedWritting();
    }
    if (dirty)
        throw SSException(
            QStringLiteral("May have Invalid data integrity.\rSaving Disabled for avoiding DirtyData!"),
            -106);
    // Through a symbolic link the file it names is replaced, never the link.
    const QString target = fs.resolvedPath(DatabaseName);
    // The new files are written whole beside the old ones, which they replace only then.
    int64_t needed = -1;
    try {
        if (PackedMode) {
            WritePackedFile(target);
        } else {
            const TSaveImage image = BuildImage(false, FSavedName == DatabaseName);
            needed = UnpackedSaveBytes(target, image);
            CommitUnpacked(target, image, held);
        }
    } catch (const platform::FileSystemError& e) {
        sfdb_storage::RaiseIfReadOnly(e, DatabaseName);
        if (e.code() == ENOSPC || e.code() == EDQUOT)
            RaiseNoSpace(sfdb_storage::FolderOf(target), PackedMode ? PackedSaveBytes() : needed,
                QStringLiteral("文件“%1”未能保存，原文件未被改动。").arg(DatabaseName));
        throw;
    }
    sfdb_storage::RenewDatabaseLock(held);
    ReportProgress(OnSaveProgress, 100);
    if (lock) {
        FFileLock = std::move(lock);
        FLockedName = DatabaseName;
    }
    for (int i = 0; i < Classes().Count(); ++i)
        SFClasses(i)->SetWorkFileEdited(false);
    NoteStreamsSaved();
    FTreeEdited = false;
    FStoresEdited = false;
    SetDefineEdited(false);
    FSavedName = DatabaseName;
    // Whatever is still queued is what the save held, written into the image from its nodes.
    FRowWriteMarksSaved = FRowWriteMarks;
    FHeldRowsSaved = !FPendingWrites.empty();
    return TSaveResult::Saved;
}
