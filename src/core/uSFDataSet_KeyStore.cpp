// The stored side of the key dictionary and the reference lists. The rows are what keys and
// references are made of: a loaded row enters its key and references from its values, and the
// stored dictionary ("Hash" buckets, "HashItem" items, "RefData" lists) answers for the rows
// still on file. A save loads every row and writes the stored dictionary again from memory in
// the saved numbering of the rows, only when it differs from what the file holds.
#include "uDiagnostics.h"
#include "uLargeBlock.h"
#include "uSFDataSet_Storage.h"
#include "uSFiledHash.h"
#include "uSimpleHash.h"

#include <QtEndian>
#include <algorithm>
#include <optional>

using namespace sfdb_format;

// ---- the table kept in memory

void TStoredKeyTable::Reserve(size_t keys, size_t refs)
{
    FEntries.reserve(keys);
    FRefs.reserve(refs);
    FIndex.reserve(qsizetype(keys));
}

QStringView TStoredKeyTable::StoreText(QStringView key)
{
    constexpr size_t kBlockChars = size_t(32) << 10;
    const size_t n = size_t(key.size());
    if (FBlocks.empty() || FBlockUsed + n > kBlockChars) {
        FBlocks.push_back(std::make_unique_for_overwrite<char16_t[]>(std::max(n, kBlockChars)));
        FBlockUsed = 0;
    }
    char16_t* text = FBlocks.back().get() + FBlockUsed;
    std::copy(key.utf16(), key.utf16() + n, text);
    FBlockUsed += n;
    return QStringView(text, qsizetype(n));
}

bool TStoredKeyTable::Add(QStringView key, int32_t item, int32_t dataRecNo, const std::vector<TStoredRef>& refs)
{
    IndexAppended();
    // One probe: the stored text is entered, and taken back when the key was there already.
    const qsizetype before = FIndex.size();
    const QStringView text = StoreText(key);
    uint32_t& index = FIndex[text];
    if (FIndex.size() == before) {
        FBlockUsed -= size_t(text.size());
        return false;
    }
    index = uint32_t(FEntries.size());
    FEntries.push_back({item, dataRecNo, uint32_t(FRefs.size()), uint32_t(refs.size())});
    FRefs.insert(FRefs.end(), refs.begin(), refs.end());
    return true;
}

void TStoredKeyTable::KeepTexts(TKeptTexts texts)
{
    FKeptTexts = std::move(texts);
}

void TStoredKeyTable::Append(QStringView key, int32_t item)
{
    FUnindexed.push_back(key);
    FEntries.push_back({item, -1, uint32_t(FRefs.size()), 0});
}

void TStoredKeyTable::IndexAppended() const
{
    if (FUnindexed.empty())
        return;
    FIndex.reserve(FIndex.size() + qsizetype(FUnindexed.size()));
    uint32_t index = uint32_t(FEntries.size() - FUnindexed.size());
    for (const QStringView text : FUnindexed)
        FIndex.insert(text, index++);
    std::vector<QStringView>().swap(FUnindexed);
}

const TStoredKeyTable::TEntry* TStoredKeyTable::Find(QStringView key) const
{
    IndexAppended();
    const auto it = FIndex.constFind(key);
    return it == FIndex.constEnd() ? nullptr : &FEntries[*it];
}

int32_t TStoredKeyTable::ItemOf(QStringView key) const
{
    const TEntry* entry = Find(key);
    return entry ? entry->Item : -1;
}

void TStoredKeyTable::ForgetRows()
{
    FRefs = std::vector<TStoredRef>();
    FHasRows = false;
}

void TStoredKeyTable::Clear()
{
    FEntries = std::vector<TEntry>();
    FRefs = std::vector<TStoredRef>();
    FIndex = QHash<QStringView, uint32_t>();
    FUnindexed = std::vector<QStringView>();
    FBlocks.clear();
    FBlockUsed = 0;
    FKeptTexts = TKeptTexts();
    FHasRows = true;
}

namespace {

// A list of a save's that may hold an entry for every key: a large block of its own, which goes
// back to the system as soon as it is dropped.
template <typename T> using TLargeList = std::vector<T, large_block::TAllocator<T>>;

constexpr int kRefEntryLen = 8; // a reference list entry: IndependorId, RefDataListRecNo
constexpr int kReferrerLen = 4; // a referrer list entry: the referring row's OrgData number

QString StreamName(TOthersRecFileEnum n)
{
    return QString::fromLatin1(kOthersStreams[n].StreamName);
}

// What the stored dictionary holds of one key, for the fingerprint of the whole: the text, the
// row and the referrers in order. The whole adds its keys' values up, so that it is the same in
// whatever order the keys come.
size_t EntryFingerprint(QStringView key, int32_t dataRecNo, const std::vector<TStoredRef>& refs)
{
    size_t seed = qHashMulti(0, key, dataRecNo, refs.size());
    for (const auto& [independor, id] : refs)
        seed = qHashMulti(seed, independor, id);
    return seed;
}

// A stream of the stored dictionary ready for many small reads: the stream itself when it lies in
// memory, else a copy read in one piece, since walking chains and blobs on file would cost a read
// per record.
class TInMemory {
public:
    explicit TInMemory(TSDSRecordFile& stream)
        : FStream(&stream)
    {
        if (dynamic_cast<const TSMemoryFile*>(&stream.Stream()->File()))
            return;
        FCopy = TSDSRecordFile::CreateOpenFromStream(*stream.Stream(), QString(), true, {}, true);
        FCopy->SetName(stream.Name());
        FStream = FCopy.get();
    }
    TSDSRecordFile* get() const { return FStream; }

private:
    std::unique_ptr<TSDSRecordFile> FCopy;
    TSDSRecordFile* FStream;
};

// Reads the "RefData" lists: every blob at most once, of a length that is a whole number of
// entries and names no more rows than the database has; anything else is damage.
class TRefListReader {
public:
    TRefListReader(TSDSRecordFile& refData, TSDSRecordFile* index, int64_t maxIds)
        : FRefData(refData)
        , FIndex(index ? std::optional<TInMemory>(std::in_place, *index) : std::nullopt)
        , FMaxIds(maxIds)
        , FSeen(size_t((FIndex ? FIndex->get() : FRefData.get())->Capacity()), false)
    {
    }

    // The entries of blob `ref`, `entryLen` bytes each, in `count`; valid until the next read.
    const uint8_t* Read(int32_t ref, int entryLen, int64_t& count)
    {
        if (ref >= 0 && size_t(ref) < FSeen.size()) {
            if (FSeen[size_t(ref)])
                throw EDamagedDatabase(
                    StreamName(orfRefData), QStringLiteral("Reference list %1 is used twice.").arg(ref));
            FSeen[size_t(ref)] = true;
        }
        FBuffer.SetSize(0);
        FBuffer.Seek(0);
        int64_t length = -1;
        try {
            length = FRefData.get()->ReadBlobData(
                ref, FBuffer, FIndex ? FIndex->get() : nullptr, FMaxIds * entryLen);
        } catch (const Exception& e) {
            throw EDamagedDatabase(StreamName(orfRefData), e.Message());
        }
        if (length < 0 || length % entryLen != 0)
            throw EDamagedDatabase(StreamName(orfRefData),
                length < 0 ? QStringLiteral("Reference list %1 is longer than the database.").arg(ref)
                           : QStringLiteral("Reference list %1 is %2 bytes long.").arg(ref).arg(length));
        count = length / entryLen;
        return FMemory.data();
    }

private:
    TInMemory FRefData;
    std::optional<TInMemory> FIndex;
    int64_t FMaxIds;
    std::vector<bool> FSeen;
    TSMemoryFile FMemory;
    TSStream FBuffer {FMemory};
};

struct TItemRead {
    int32_t RecNo;
    TFiledNameObjRecord Item;
};

void CollectItem(void* info, int32_t recNo, const TFiledNameObjRecord& item, bool&, bool&)
{
    static_cast<std::vector<TItemRead>*>(info)->push_back({recNo, item});
}

// Asks for the whole of `row` to be brought into the cache: the rows lie all over a large heap,
// and a walk that reads them one after another would wait on memory for each.
void PrefetchRow(const TSFRowItem* row)
{
    for (size_t offset = 0; offset < sizeof(TSFRowItem); offset += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(row) + offset);
}

// Calls fn(key, row, dataRecNo, refs) for each key of the dictionary in memory as it is stored under
// the numbering `recNoOf`, with its referrers sorted; keys of rows that are not stored and
// referrers that are not stored are left out, and so is a key left with neither. The rows a key
// names are asked for before they are read: its referrers together, the key's own row some keys
// ahead.
template <typename Fn>
void ForEachStoredKey(const TNamedObjDict& dict, const std::function<int32_t(const TSFRowItem*)>& recNoOf, Fn fn)
{
    struct TKeyAt {
        const QString* Key;
        TSFRowItem* Row;
        const TNamedObjRefs* Refs;
    };
    TLargeList<TKeyAt> keys;
    keys.reserve(size_t(dict.Count()));
    dict.ForEachKey([&](const QString& key, TSFRowItem* row, const TNamedObjRefs& list) {
        keys.push_back({&key, row, &list});
    });
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < std::min(kAhead, keys.size()); ++i)
        if (keys[i].Row)
            PrefetchRow(keys[i].Row);
    std::vector<TSFRowItem*> referrers;
    std::vector<TStoredRef> refs;
    // A row's independent owner is found from its parent up: referrers under one parent (the
    // rows of one bill) come together, so the last parent's answer is kept.
    const TSFRowItem* lastParent = nullptr;
    int32_t lastIndependor = -1;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + kAhead < keys.size() && keys[i + kAhead].Row)
            PrefetchRow(keys[i + kAhead].Row);
        const TKeyAt& at = keys[i];
        referrers.clear();
        at.Refs->ForEach([&](int32_t, int64_t, TSFRowItem* referrer) {
            PrefetchRow(referrer);
            referrers.push_back(referrer);
        });
        const int32_t dataRecNo = at.Row ? recNoOf(at.Row) : -1;
        refs.clear();
        for (TSFRowItem* referrer : referrers) {
            const int32_t id = recNoOf(referrer);
            if (id < 0)
                continue;
            const TSFRowItem* parent = referrer->SFParent();
            if (!parent || parent != lastParent) {
                TSFRowItem* independor = referrer->Independentor();
                lastIndependor = independor ? recNoOf(independor) : -1;
                lastParent = parent;
            }
            refs.emplace_back(lastIndependor, id);
        }
        std::sort(refs.begin(), refs.end());
        refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
        if (dataRecNo >= 0 || !refs.empty())
            fn(*at.Key, at.Row, dataRecNo, refs);
    }
}

} // namespace

int32_t TSFDataSet::FiledHashBucketCount(TSFDataSetFiledHashSize size)
{
    static constexpr int32_t kRequested[]
        = {kHashBucketsMini, kHashBucketsSmall, kHashBucketsMedium, kHashBucketsLarge};
    return int32_t(NextPrime(uint32_t(kRequested[size <= shsLarge ? size : shsMedium])));
}

void TSFDataSet::LoadKeyStore()
{
    ReleaseKeyStore();
    // Rows are loaded on demand, so the stored dictionary answers for the rows still on file; its
    // numbers must be rows of the stored tree, whose records and classes opening has checked.
    const auto live = [this](int32_t id) {
        return id >= 0 && size_t(id) < FStubInTree.size() && FStubInTree[size_t(id)];
    };
    std::vector<int32_t> blobs;
    QStringList dangling;
    // By item record: the row its key names (-1 none); -2 for no key kept.
    std::vector<int32_t> rowOfItem;
    size_t fingerprint = 0;
    QString damage;
    try {
        if (HasOthersStream(orfHashBucket) && HasOthersStream(orfHashItem)) {
            std::vector<TItemRead> items;
            try {
                const TInMemory buckets(OthersStream(orfHashBucket));
                const TInMemory keyItems(OthersStream(orfHashItem));
                TFiledHashTable table;
                table.Open(buckets.get(), keyItems.get());
                items.reserve(size_t(keyItems.get()->Count()));
                table.ForEach(CollectItem, &items);
                rowOfItem.assign(size_t(keyItems.get()->Capacity()), -2);
            } catch (const Exception& e) {
                throw EDamagedDatabase(StreamName(orfHashItem), e.Message());
            }
            std::optional<TRefListReader> lists;
            std::vector<TStoredRef> refs;
            FStoredKeys.Reserve(items.size(), 0);
            for (const TItemRead& item : items) {
                const QString key = CanonicalKey(item.Item.Name.Text());
                const auto repeats = [&] {
                    return EDamagedDatabase(StreamName(orfHashItem),
                        QStringLiteral("Item %1 repeats or lacks its key.").arg(item.RecNo));
                };
                if (key.isEmpty())
                    throw repeats();
                int32_t dataRecNo = item.Item.DataRecNo();
                bool dangled = false;
                if (dataRecNo >= 0 && !live(dataRecNo)) {
                    dangling.push_back(QStringLiteral("Key \"%1\" names row %2, which does not exist; removed.")
                                           .arg(key)
                                           .arg(dataRecNo));
                    dataRecNo = -1;
                    dangled = true;
                }
                refs.clear();
                if (const int32_t listRef = item.Item.RefListRecNo(); listRef >= 0) {
                    if (!lists)
                        lists.emplace(OthersStream(orfRefData), BlobIndexStream() ? &OthersStream(orfIndex) : nullptr,
                            int64_t(FIdRecords.size()) + 1);
                    int64_t pairs = 0;
                    const uint8_t* list = lists->Read(listRef, kRefEntryLen, pairs);
                    blobs.push_back(listRef);
                    // The list is copied out: reading a group reuses the buffer.
                    const std::vector<uint8_t> listBytes(list, list + pairs * kRefEntryLen);
                    for (int64_t i = 0; i < pairs; ++i) {
                        const uint8_t* pair = listBytes.data() + i * kRefEntryLen;
                        const int32_t independor = qFromLittleEndian<int32_t>(pair);
                        const int32_t groupRef = qFromLittleEndian<int32_t>(pair + 4);
                        if (groupRef < 0)
                            continue;
                        int64_t count = 0;
                        const uint8_t* ids = lists->Read(groupRef, kReferrerLen, count);
                        blobs.push_back(groupRef);
                        for (int64_t k = 0; k < count; ++k) {
                            const int32_t id = qFromLittleEndian<int32_t>(ids + k * kReferrerLen);
                            if (live(id)) {
                                refs.emplace_back(independor, id);
                                continue;
                            }
                            dangling.push_back(
                                QStringLiteral("Reference list of key \"%1\" names row %2, which does not exist; removed.")
                                    .arg(key)
                                    .arg(id));
                            dangled = true;
                        }
                    }
                    std::sort(refs.begin(), refs.end());
                }
                // A key that only a missing row or missing referrers kept goes with them.
                if (dangled && dataRecNo < 0 && refs.empty())
                    continue;
                if (!FStoredKeys.Add(key, item.RecNo, dataRecNo, refs))
                    throw repeats();
                rowOfItem[size_t(item.RecNo)] = dataRecNo;
                fingerprint += EntryFingerprint(key, dataRecNo, refs);
            }
        }
    } catch (const Exception& e) {
        damage = e.Message();
    }

    if (!damage.isEmpty()) {
        // Keys and references are made of rows: with every row loaded they are whole again.
        platform::reportWarning(damage + QStringLiteral("\rThe key dictionary is rebuilt from the rows."));
        FStoredKeys.Clear();
        FKeyStoreDamaged = true;
        MarkStoresEdited();
        LoadAllStubs();
        return;
    }
    for (const QString& text : dangling)
        platform::reportWarning(text);
    // Each item's row must name the item in its OrgData record, and each record naming an item
    // must be that item's row; otherwise the rows answer, all of them loaded. One pass over the
    // records confirms every item that names a row.
    size_t named = 0;
    for (int32_t row : rowOfItem)
        named += row >= 0;
    size_t confirmed = 0;
    bool sound = true;
    if (FStubRowsWithItem > 0)
        ForEachStubRecord([&](int32_t recNo, const TOrgDataRec& rec) {
            if (rec.HashItemRecNo < 0)
                return;
            if (size_t(rec.HashItemRecNo) < rowOfItem.size() && rowOfItem[size_t(rec.HashItemRecNo)] == recNo)
                ++confirmed;
            else
                sound = false;
        });
    FKeyStoreBlobs = std::move(blobs);
    if (!sound || confirmed != named) {
        platform::reportWarning(
            QStringLiteral("The stored key dictionary differs from the rows; it is rebuilt from them."));
        FStoredKeys.Clear();
        MarkStoresEdited();
        LoadAllStubs();
        return;
    }
    if (!dangling.isEmpty()) {
        MarkStoresEdited();
        return;
    }
    // A save compares the dictionary it would write with this one (in the saved numbering).
    const bool haveBuckets = HasOthersStream(orfHashBucket);
    FKeyStoreCurrent = haveBuckets || FStoredKeys.Size() == 0;
    FKeyStoreFingerprint = qHash(haveBuckets ? OthersStream(orfHashBucket).Count() : 0) + fingerprint;
    FKeyStoreItems.clear();
    for (size_t item = 0; item < rowOfItem.size(); ++item)
        if (const int32_t recNo = rowOfItem[item]; recNo >= 0) {
            if (size_t(recNo) >= FKeyStoreItems.size())
                FKeyStoreItems.resize(size_t(recNo) + 1, -1);
            FKeyStoreItems[size_t(recNo)] = int32_t(item);
        }
}

bool TSFDataSet::LoadStoredKeyHolder(const QString& key)
{
    int32_t bearer = -1;
    if (FStoredKeys.HasRows()) {
        if (const TStoredKeyTable::TEntry* entry = FStoredKeys.Find(CanonicalKey(key)))
            bearer = entry->DataRecNo;
    } else if (!FUnloadedKeys.isEmpty()) {
        if (const auto it = FUnloadedKeys.constFind(CanonicalKey(key)); it != FUnloadedKeys.cend())
            bearer = it->Bearer;
    }
    if (!IsUnloadedStoredId(bearer))
        return false;
    ObjectById(bearer);
    return true;
}

void TSFDataSet::ForEachUnloadedStoredReferrer(
    const QString& key, const std::function<void(int32_t independor, int32_t id)>& fn) const
{
    if (FStoredKeys.HasRows()) {
        const TStoredKeyTable::TEntry* entry = FStoredKeys.Find(CanonicalKey(key));
        if (!entry)
            return;
        const TStoredRef* refs = FStoredKeys.RefsOf(*entry);
        for (uint32_t i = 0; i < entry->Refs; ++i)
            if (IsUnloadedStoredId(refs[i].second))
                fn(refs[i].first, refs[i].second);
    } else if (!FUnloadedKeys.isEmpty()) {
        const auto it = FUnloadedKeys.constFind(CanonicalKey(key));
        if (it == FUnloadedKeys.cend())
            return;
        for (const auto& [independor, id] : it->Refs)
            if (IsUnloadedStoredId(id))
                fn(independor, id);
    }
}

int TSFDataSet::UnloadedStoredReferCount(const QString& key) const
{
    int count = 0;
    ForEachUnloadedStoredReferrer(key, [&count](int32_t, int32_t) { ++count; });
    return count;
}

void TSFDataSet::LoadStoredReferrers(const QString& key)
{
    // Loading may change the table (loading every row forgets it): the ids are taken first.
    std::vector<int32_t> ids;
    ForEachUnloadedStoredReferrer(key, [&ids](int32_t, int32_t id) { ids.push_back(id); });
    for (int32_t id : ids)
        if (IsUnloadedStoredId(id))
            ObjectById(id);
}

int TSFDataSet::GetReferCount(const QString& key) const
{
    return FNamedObjs.GetReferCount(key) + UnloadedStoredReferCount(key);
}

std::vector<TSFRowItem*> TSFDataSet::GetReferList(const QString& key) const
{
    const_cast<TSFDataSet*>(this)->LoadStoredReferrers(key);
    return FNamedObjs.GetReferList(key);
}

void TSFDataSet::SaveKeyStore(TSaveContext& context)
{
    const bool haveStreams = HasOthersStream(orfHashBucket) && HasOthersStream(orfHashItem);
    const bool keepBuckets = haveStreams && !FKeyStoreDamaged && OthersStream(orfHashBucket).DataLength() == 4
        && OthersStream(orfHashBucket).Count() > 0;
    const int32_t buckets
        = keepBuckets ? OthersStream(orfHashBucket).Count() : FiledHashBucketCount(FiledHashSize);
    // When the file's dictionary is current, the one to write is first only counted and
    // fingerprinted: most later saves find it as the file holds it.
    size_t fingerprint = qHash(buckets);
    if (FKeyStoreCurrent && haveStreams) {
        ForEachStoredKey(FNamedObjs, context.RecNoOf,
            [&](const QString& key, const TSFRowItem*, int32_t dataRecNo, const std::vector<TStoredRef>& refs) {
                fingerprint += EntryFingerprint(key, dataRecNo, refs);
            });
        // The same entries as on file (the same texts naming the same record numbers): each
        // keyed row has the item it had when the dictionary was last read or written.
        if (fingerprint == FKeyStoreFingerprint) {
            context.HashItemRecNo = FKeyStoreItems;
            return;
        }
        fingerprint = qHash(buckets);
    }
    // The keys with their referrers in one array and their texts side by side in another, copied
    // while the dictionary is walked in its own order: the passes in the order of the texts below
    // then read one compact block rather than strings all over the heap.
    struct TKeyImage {
        size_t Text; // in texts
        size_t FirstRef; // in allRefs
        uint32_t Length;
        int32_t DataRecNo;
        int32_t RefListRecNo; // once its referrers are written: their list, -1 none
        uint32_t Refs;
    };
    // Sorted by the first eight UTF-16 units held as two numbers, the texts compared only where
    // those are alike: the order of the texts' units, without a walk into each text per compare
    // (codes of one kind share their first few characters).
    struct TOrdered {
        uint64_t Head[2];
        uint32_t Index;
    };
    TLargeList<TKeyImage> image;
    TLargeList<TOrdered> order;
    TLargeList<char16_t> texts;
    TLargeList<TStoredRef> allRefs;
    // Room for the most the walk may copy, so that no list grows through a copy of itself.
    size_t textRoom = 0, refRoom = 0;
    FNamedObjs.ForEachKey([&](const QString& key, TSFRowItem*, const TNamedObjRefs& refs) {
        textRoom += size_t(key.size());
        refRoom += refs.Size();
    });
    image.reserve(size_t(FNamedObjs.Count()));
    order.reserve(size_t(FNamedObjs.Count()));
    texts.reserve(textRoom);
    allRefs.reserve(refRoom);
    ForEachStoredKey(FNamedObjs, context.RecNoOf,
        [&](const QString& key, const TSFRowItem*, int32_t dataRecNo, const std::vector<TStoredRef>& refs) {
            fingerprint += EntryFingerprint(key, dataRecNo, refs);
            TOrdered ordered {{0, 0}, uint32_t(image.size())};
            for (qsizetype k = 0; k < 8; ++k)
                ordered.Head[k / 4] = ordered.Head[k / 4] << 16 | (k < key.size() ? key.at(k).unicode() : 0u);
            order.push_back(ordered);
            image.push_back(
                {texts.size(), allRefs.size(), uint32_t(key.size()), dataRecNo, -1, uint32_t(refs.size())});
            texts.insert(texts.end(), key.utf16(), key.utf16() + key.size());
            allRefs.insert(allRefs.end(), refs.begin(), refs.end());
        });
    const auto textOf = [&texts](const TKeyImage& entry) {
        return QStringView(texts.data() + entry.Text, entry.Length);
    };
    const size_t keys = image.size();
    if (keys == 0 && !haveStreams && FKeyStoreBlobs.empty())
        return;

    // Written again from scratch; until that has succeeded nothing on file is current.
    FKeyStoreCurrent = false;
    FKeyStoreItems.clear();
    FStoredKeys.Clear();
    TSDSRecordStream* idx = BlobIndexStream();
    if (FKeyStoreDamaged) {
        SetOthersStream(orfRefData, nullptr);
        FKeyStoreBlobs.clear();
        FKeyStoreDamaged = false;
    }
    TSDSRecordFile& refData = OthersStream(orfRefData);
    TSStream source(std::make_unique<TSMemoryFile>());
    while (!FKeyStoreBlobs.empty()) {
        refData.WriteBlobData(source, 0, FKeyStoreBlobs.back(), idx);
        FKeyStoreBlobs.pop_back();
    }
    std::vector<uint8_t> bytes;
    const auto writeBlob = [&] {
        source.SetSize(0);
        source.Seek(0);
        source.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        const int32_t ref = refData.WriteBlobData(source, int64_t(bytes.size()), -1, idx);
        FKeyStoreBlobs.push_back(ref);
        return ref;
    };

    if (keys == 0) {
        // No key left: the stored dictionary goes.
        SetOthersStream(orfHashBucket, nullptr);
        SetOthersStream(orfHashItem, nullptr);
        FKeyStoreFingerprint = fingerprint;
        FKeyStoreCurrent = true;
        return;
    }
    std::sort(order.begin(), order.end(), [&](const TOrdered& a, const TOrdered& b) {
        if (a.Head[0] != b.Head[0])
            return a.Head[0] < b.Head[0];
        if (a.Head[1] != b.Head[1])
            return a.Head[1] < b.Head[1];
        return textOf(image[a.Index]) < textOf(image[b.Index]);
    });

    // Written in steps, each dropping what the next does not need, so that the hash table in
    // memory never lies beside the referrers: first the referrers of each key, in the order of the
    // texts, go into their lists; then the keys alone, in that order, go into the hash table, whose
    // streams go to their working files before the table of stored keys is made. The records come
    // in the same order as if each key were done at once.
    std::vector<uint8_t> list;
    for (const TOrdered& ordered : order) {
        TKeyImage& entry = image[ordered.Index];
        list.clear();
        const TStoredRef* refs = allRefs.data() + entry.FirstRef;
        for (uint32_t first = 0, end = first; first < entry.Refs; first = end) {
            const int32_t independor = refs[first].first;
            while (end < entry.Refs && refs[end].first == independor)
                ++end;
            bytes.resize((end - first) * kReferrerLen);
            for (uint32_t k = first; k < end; ++k)
                qToLittleEndian(refs[k].second, bytes.data() + (k - first) * kReferrerLen);
            const int32_t groupRef = writeBlob();
            list.resize(list.size() + kRefEntryLen);
            qToLittleEndian(independor, list.data() + list.size() - kRefEntryLen);
            qToLittleEndian(groupRef, list.data() + list.size() - 4);
        }
        bytes = list;
        entry.RefListRecNo = list.empty() ? -1 : writeBlob();
    }
    TLargeList<TStoredRef>().swap(allRefs);
    // The keys in the order of the texts, and their texts side by side in that order, in place of
    // the walk's image: first the keys with where their texts are, then the texts.
    struct TSortedKey {
        uint32_t Length;
        int32_t DataRecNo;
        int32_t RefListRecNo;
    };
    TLargeList<TSortedKey> sorted;
    TLargeList<size_t> textAt;
    sorted.reserve(keys);
    textAt.reserve(keys);
    for (const TOrdered& ordered : order) {
        const TKeyImage& entry = image[ordered.Index];
        sorted.push_back({entry.Length, entry.DataRecNo, entry.RefListRecNo});
        textAt.push_back(entry.Text);
    }
    TLargeList<TOrdered>().swap(order);
    TLargeList<TKeyImage>().swap(image);
    TStoredKeyTable::TKeptTexts sortedTexts;
    sortedTexts.reserve(texts.size());
    for (size_t k = 0; k < keys; ++k)
        sortedTexts.insert(
            sortedTexts.end(), texts.data() + textAt[k], texts.data() + textAt[k] + sorted[k].Length);
    TLargeList<size_t>().swap(textAt);
    TLargeList<char16_t>().swap(texts);
    // fn(k, text) for the k-th key in the order of the texts. The texts stay where they are from
    // here on, also once the table of stored keys keeps them.
    const char16_t* const sortedText = sortedTexts.data();
    const auto forEachSorted = [&](const auto& fn) {
        size_t at = 0;
        for (size_t k = 0; k < sorted.size(); ++k) {
            fn(k, QStringView(sortedText + at, qsizetype(sorted[k].Length)));
            at += sorted[k].Length;
        }
    };

    // Both streams are filled in memory and go to their working files whole.
    auto bucketFile = NewBucketStream(orfHashBucket, buckets);
    // The item stream is always chained: a plain one would hold a single item per bucket.
    auto itemFile = TSDSRecordFile::CreateNew(
        QString(), false, OthersStreamDescs(orfHashItem), false, true, false, 0, false, true);
    TFiledHashTable table;
    table.Open(bucketFile.get(), itemFile.get());
    TLargeList<int32_t> stored; // the item of each key, in the order of the texts
    stored.reserve(keys);
    std::vector<int32_t> items;
    forEachSorted([&](size_t k, QStringView text) {
        const TSortedKey& entry = sorted[k];
        TFiledNameObjRecord item;
        item.SetDataRecNo(entry.DataRecNo);
        item.SetRefListRecNo(entry.RefListRecNo);
        stored.push_back(table.Add(text, item));
        if (entry.DataRecNo >= 0) {
            if (size_t(entry.DataRecNo) >= items.size())
                items.resize(size_t(entry.DataRecNo) + 1, -1);
            items[size_t(entry.DataRecNo)] = stored.back();
        }
    });
    table.Close();
    const QString workPath = Options.Has(sfoMemory) ? QString() : WorkPath;
    SetOthersStream(orfHashBucket, SettleOthersStream(std::move(bucketFile), orfHashBucket, workPath));
    SetOthersStream(orfHashItem, SettleOthersStream(std::move(itemFile), orfHashItem, workPath));
    // The table views the texts it keeps rather than a copy of them.
    FStoredKeys.KeepTexts(std::move(sortedTexts));
    forEachSorted([&](size_t k, QStringView text) { FStoredKeys.Append(text, stored[k]); });
    // Every row is loaded for a save: they answer for themselves.
    FStoredKeys.ForgetRows();
    FKeyStoreFingerprint = fingerprint;
    FKeyStoreCurrent = true;
    context.HashItemRecNo = items;
    FKeyStoreItems = std::move(items);
}

void TSFDataSet::ReleaseKeyStore()
{
    FStoredKeys.Clear();
    FKeyStoreCurrent = false;
    FKeyStoreItems.clear();
    FKeyStoreFingerprint = 0;
    FKeyStoreBlobs.clear();
    FKeyStoreDamaged = false;
}

bool TSFDataSet::RowKeyOnFile(const TSFRowItem* row) const
{
    const QString key = row ? FNamedObjs.KeyOf(row) : QString();
    return !key.isEmpty() && FStoredKeys.ItemOf(CanonicalKey(key)) >= 0;
}
