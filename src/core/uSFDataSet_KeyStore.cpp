// The stored side of the key dictionary and the reference lists. The rows are what keys and
// references are made of: a loaded row enters its key and references from its values, and the
// stored dictionary ("Hash" buckets, "HashItem" items, "RefData" lists) answers for the rows
// still on file. A save loads every row and writes the stored dictionary again from memory in
// the saved numbering of the rows.
#include "uDiagnostics.h"
#include "uSFDataSet_Storage.h"
#include "uSFiledHash.h"
#include "uSimpleHash.h"

#include <QtEndian>
#include <algorithm>
#include <map>
#include <unordered_set>

using namespace sfdb_format;

namespace {

constexpr int kRefEntryLen = 8; // a reference list entry: IndependorId, RefDataListRecNo
constexpr int kReferrerLen = 4; // a referrer list entry: the referring row's OrgData number

// One key as the stored dictionary holds it: the row that bears it (-1 none) and its
// referrers grouped by independent ancestor, every number an OrgData record number.
struct TStoredKey {
    int32_t DataRecNo = -1;
    std::map<int32_t, std::vector<int32_t>> Groups;
    bool operator==(const TStoredKey&) const = default;
};
using TStoredDict = std::map<QString, TStoredKey>;

size_t Fingerprint(const TStoredDict& dict, int32_t buckets)
{
    size_t seed = qHash(buckets);
    for (const auto& [key, entry] : dict) {
        seed = qHashMulti(seed, key, entry.DataRecNo, entry.Groups.size());
        for (const auto& [independor, ids] : entry.Groups)
            seed = qHashMulti(seed, independor, qHashRange(ids.begin(), ids.end()));
    }
    return seed;
}

QByteArray EncodeInts(const std::vector<int32_t>& values)
{
    QByteArray bytes(qsizetype(values.size()) * kReferrerLen, Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], bytes.data() + i * kReferrerLen);
    return bytes;
}

std::vector<int32_t> DecodeInts(const QByteArray& bytes)
{
    std::vector<int32_t> values(size_t(bytes.size() / kReferrerLen));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = qFromLittleEndian<int32_t>(bytes.constData() + i * kReferrerLen);
    return values;
}

QString RefDataName()
{
    return QString::fromLatin1(kOthersStreams[orfRefData].StreamName);
}

// The stored dictionary as read back, with what reading it found.
struct TReadDict {
    TStoredDict Keys;
    QHash<QString, int32_t> Items; // item record of each key
    std::vector<int32_t> Blobs; // the "RefData" blobs read
    QStringList Dangling; // what was dropped because it names no row
};

// Reads one "RefData" blob whose length must be a multiple of `entryLen` and at most
// `maxBytes`, and that no other list uses (`seen`); anything else is damage.
QByteArray ReadRefBlob(TSDSRecordStream& refData, TSDSRecordStream* idx, int32_t ref, int entryLen,
    int64_t maxBytes, std::unordered_set<int32_t>& seen)
{
    if (!seen.insert(ref).second)
        throw EDamagedDatabase(RefDataName(), QStringLiteral("Reference list %1 is used twice.").arg(ref));
    TSStream dest(std::make_unique<TSMemoryFile>());
    int64_t length = -1;
    try {
        length = refData.ReadBlobData(ref, dest, idx, maxBytes);
    } catch (const Exception& e) {
        throw EDamagedDatabase(RefDataName(), e.Message());
    }
    if (length < 0 || length % entryLen != 0)
        throw EDamagedDatabase(RefDataName(),
            length < 0 ? QStringLiteral("Reference list %1 is longer than the database.").arg(ref)
                       : QStringLiteral("Reference list %1 is %2 bytes long.").arg(ref).arg(length));
    return dest.ReadAllBytes();
}

} // namespace

int32_t TSFDataSet::FiledHashBucketCount(TSFDataSetFiledHashSize size)
{
    static constexpr int32_t kRequested[]
        = {kHashBucketsMini, kHashBucketsSmall, kHashBucketsMedium, kHashBucketsLarge};
    return int32_t(NextPrime(uint32_t(kRequested[size <= shsLarge ? size : shsMedium])));
}

namespace {

// The dictionary in memory as it is stored under the numbering `recNoOf`; keys of rows that
// are not stored and referrers that are not stored are left out, and so is a key left with
// neither.
TStoredDict MemoryDict(const TNamedObjDict& dict, const std::function<int32_t(const TSFRowItem*)>& recNoOf)
{
    TStoredDict stored;
    dict.ForEachKey([&](const QString& key, TSFRowItem* row, const TNamedObjRefs& refs) {
        TStoredKey entry;
        entry.DataRecNo = row ? recNoOf(row) : -1;
        refs.ForEach([&](int32_t, int64_t, TSFRowItem* referrer) {
            const int32_t id = recNoOf(referrer);
            if (id < 0)
                return;
            TSFRowItem* independor = referrer->Independentor();
            entry.Groups[independor ? recNoOf(independor) : -1].push_back(id);
        });
        for (auto& [independor, ids] : entry.Groups) {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
        if (entry.DataRecNo >= 0 || !entry.Groups.empty())
            stored.emplace(key, std::move(entry));
    });
    return stored;
}

struct TItemRead {
    int32_t RecNo;
    TFiledNameObjRecord Item;
};

void CollectItem(void* info, int32_t recNo, const TFiledNameObjRecord& item, bool&, bool&)
{
    static_cast<std::vector<TItemRead>*>(info)->push_back({recNo, item});
}

} // namespace

void TSFDataSet::LoadKeyStore()
{
    ReleaseKeyStore();
    // Rows are loaded on demand, so the stored dictionary answers for the rows still on file;
    // its numbers are checked against the stored tree.
    const auto live = [this](int32_t id) {
        TOrgDataRec rec;
        return ReadStubRec(id, rec);
    };
    TReadDict read;
    QString damage;
    try {
        if (HasOthersStream(orfHashBucket) && HasOthersStream(orfHashItem)) {
            std::vector<TItemRead> items;
            try {
                TFiledHashTable table;
                table.Open(&OthersStream(orfHashBucket), &OthersStream(orfHashItem));
                table.ForEach(CollectItem, &items);
            } catch (const Exception& e) {
                throw EDamagedDatabase(
                    QString::fromLatin1(kOthersStreams[orfHashItem].StreamName), e.Message());
            }
            const int64_t maxIds = int64_t(FIdRecords.size()) + 1;
            TSDSRecordStream* refData = nullptr;
            TSDSRecordStream* idx = nullptr;
            std::unordered_set<int32_t> seenBlobs;
            for (const TItemRead& item : items) {
                const QString key = item.Item.Name.Text();
                if (key.isEmpty() || read.Keys.count(key))
                    throw EDamagedDatabase(QString::fromLatin1(kOthersStreams[orfHashItem].StreamName),
                        QStringLiteral("Item %1 repeats or lacks its key.").arg(item.RecNo));
                TStoredKey& entry = read.Keys[key];
                read.Items.insert(key, item.RecNo);
                entry.DataRecNo = item.Item.DataRecNo();
                bool dangled = false;
                if (entry.DataRecNo >= 0 && !live(entry.DataRecNo)) {
                    read.Dangling.push_back(
                        QStringLiteral("Key \"%1\" names row %2, which does not exist; removed.")
                            .arg(key)
                            .arg(entry.DataRecNo));
                    entry.DataRecNo = -1;
                    dangled = true;
                }
                const int32_t listRef = item.Item.RefListRecNo();
                if (listRef < 0) {
                    if (dangled && entry.DataRecNo < 0)
                        read.Keys.erase(key);
                    continue;
                }
                if (!refData) {
                    refData = &OthersStream(orfRefData);
                    idx = BlobIndexStream();
                }
                const QByteArray list
                    = ReadRefBlob(*refData, idx, listRef, kRefEntryLen, maxIds * kRefEntryLen, seenBlobs);
                read.Blobs.push_back(listRef);
                for (qsizetype pos = 0; pos < list.size(); pos += kRefEntryLen) {
                    const int32_t independor = qFromLittleEndian<int32_t>(list.constData() + pos);
                    const int32_t groupRef = qFromLittleEndian<int32_t>(list.constData() + pos + 4);
                    if (groupRef < 0)
                        continue;
                    const QByteArray ids = ReadRefBlob(
                        *refData, idx, groupRef, kReferrerLen, maxIds * kReferrerLen, seenBlobs);
                    read.Blobs.push_back(groupRef);
                    std::vector<int32_t>& group = entry.Groups[independor];
                    for (int32_t id : DecodeInts(ids)) {
                        if (live(id))
                            group.push_back(id);
                        else {
                            read.Dangling.push_back(QStringLiteral(
                                "Reference list of key \"%1\" names row %2, which does not exist; removed.")
                                                        .arg(key)
                                                        .arg(id));
                            dangled = true;
                        }
                    }
                    std::sort(group.begin(), group.end());
                    if (group.empty())
                        entry.Groups.erase(independor);
                }
                // A key that only a missing row or missing referrers kept goes with them.
                if (dangled && entry.DataRecNo < 0 && entry.Groups.empty())
                    read.Keys.erase(key);
            }
        }
    } catch (const Exception& e) {
        damage = e.Message();
    }

    if (!damage.isEmpty()) {
        // Keys and references are made of rows: with every row loaded they are whole again.
        platform::reportWarning(damage + QStringLiteral("\rThe key dictionary is rebuilt from the rows."));
        FKeyStoreDamaged = true;
        MarkStoresEdited();
        LoadAllStubs();
        return;
    }
    for (const QString& text : read.Dangling)
        platform::reportWarning(text);
    // Each item's row must name the item in its OrgData record, and each record naming an item
    // must be that item's row; otherwise the rows answer, all of them loaded.
    bool sound = true;
    QHash<int32_t, int32_t> rowOfItem;
    for (const auto& [key, entry] : read.Keys) {
        const int32_t item = read.Items.value(key, -1);
        rowOfItem.insert(item, entry.DataRecNo);
        TOrgDataRec rec;
        if (entry.DataRecNo >= 0 && (!ReadStubRec(entry.DataRecNo, rec) || rec.HashItemRecNo != item))
            sound = false;
    }
    ForEachStubRecord([&](int32_t recNo, const TOrgDataRec& rec) {
        if (rec.HashItemRecNo >= 0 && rowOfItem.value(rec.HashItemRecNo, -2) != recNo)
            sound = false;
    });
    FKeyStoreItems = std::move(read.Items);
    FKeyStoreBlobs = std::move(read.Blobs);
    if (!sound) {
        platform::reportWarning(
            QStringLiteral("The stored key dictionary differs from the rows; it is rebuilt from them."));
        MarkStoresEdited();
        LoadAllStubs();
        return;
    }
    for (const auto& [key, entry] : read.Keys) {
        TStoredKeyRef& ref = FStoredKeys[CanonicalKey(key)];
        ref.DataRecNo = entry.DataRecNo;
        ref.Groups = entry.Groups;
    }
    if (!read.Dangling.empty()) {
        MarkStoresEdited();
        return;
    }
    // A save compares the dictionary it would write with this one (in the saved numbering).
    FKeyStoreCurrent = HasOthersStream(orfHashBucket) || read.Keys.empty();
    FKeyStoreFingerprint = Fingerprint(
        read.Keys, HasOthersStream(orfHashBucket) ? OthersStream(orfHashBucket).Count() : 0);
}

bool TSFDataSet::LoadStoredKeyHolder(const QString& key)
{
    if (FStoredKeys.isEmpty())
        return false;
    const auto it = FStoredKeys.constFind(CanonicalKey(key));
    if (it == FStoredKeys.constEnd() || !IsUnloadedStoredId(it->DataRecNo))
        return false;
    ObjectById(it->DataRecNo);
    return true;
}

int TSFDataSet::UnloadedStoredReferCount(const QString& key) const
{
    if (FStoredKeys.isEmpty())
        return 0;
    const auto it = FStoredKeys.constFind(CanonicalKey(key));
    if (it == FStoredKeys.constEnd())
        return 0;
    int count = 0;
    for (const auto& [independor, ids] : it->Groups)
        count += int(std::count_if(ids.begin(), ids.end(), [this](int32_t id) { return IsUnloadedStoredId(id); }));
    return count;
}

void TSFDataSet::LoadStoredReferrers(const QString& key)
{
    if (FStoredKeys.isEmpty())
        return;
    const auto it = FStoredKeys.constFind(CanonicalKey(key));
    if (it == FStoredKeys.constEnd())
        return;
    const auto groups = it->Groups; // loading may change the map
    for (const auto& [independor, ids] : groups)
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
    const TStoredDict dict = MemoryDict(FNamedObjs, context.RecNoOf);
    const bool haveStreams = HasOthersStream(orfHashBucket) && HasOthersStream(orfHashItem);
    if (dict.empty() && !haveStreams && FKeyStoreBlobs.empty())
        return;
    const bool keepBuckets = haveStreams && !FKeyStoreDamaged && OthersStream(orfHashBucket).DataLength() == 4
        && OthersStream(orfHashBucket).Count() > 0;
    const int32_t buckets
        = keepBuckets ? OthersStream(orfHashBucket).Count() : FiledHashBucketCount(FiledHashSize);
    const size_t fingerprint = Fingerprint(dict, buckets);
    const auto giveItems = [&] {
        FNamedObjs.ForEachKey([&](const QString& key, TSFRowItem* row, const TNamedObjRefs&) {
            if (row && context.RecNoOf(row) >= 0)
                context.HashItemRecNo[row] = FKeyStoreItems.value(key, -1);
        });
    };
    if (FKeyStoreCurrent && haveStreams && fingerprint == FKeyStoreFingerprint) {
        giveItems();
        return;
    }

    // Written again from scratch; until that has succeeded nothing on file is current.
    FKeyStoreCurrent = false;
    FKeyStoreItems.clear();
    TSDSRecordStream* idx = BlobIndexStream();
    if (FKeyStoreDamaged) {
        SetOthersStream(orfRefData, nullptr);
        FKeyStoreBlobs.clear();
        FKeyStoreDamaged = false;
    }
    TSDSRecordFile& refData = OthersStream(orfRefData);
    TSStream none(std::make_unique<TSMemoryFile>());
    while (!FKeyStoreBlobs.empty()) {
        refData.WriteBlobData(none, 0, FKeyStoreBlobs.back(), idx);
        FKeyStoreBlobs.pop_back();
    }
    const auto writeBlob = [&](const QByteArray& bytes) {
        TSStream source(std::make_unique<TSMemoryFile>(bytes));
        const int32_t ref = refData.WriteBlobData(source, bytes.size(), -1, idx);
        FKeyStoreBlobs.push_back(ref);
        return ref;
    };

    if (dict.empty()) {
        // No key left: the stored dictionary goes.
        SetOthersStream(orfHashBucket, nullptr);
        SetOthersStream(orfHashItem, nullptr);
        FKeyStoreFingerprint = fingerprint;
        FKeyStoreCurrent = true;
        return;
    }
    const bool memory = Options.Has(sfoMemory) || WorkPath.isEmpty();
    // The item stream is always chained: a plain one would hold a single item per bucket.
    const auto newStream = [&](TOthersRecFileEnum n, bool chained) {
        const QString path = memory
            ? QString()
            : WorkPath + u'/' + QString::fromLatin1(kOthersStreams[n].StreamName) + QStringLiteral(".work");
        auto file = TSDSRecordFile::CreateNew(
            path, true, OthersStreamDescs(n), false, chained, false, 0, false, memory);
        file->SetName(QString::fromLatin1(kOthersStreams[n].StreamName));
        return file;
    };
    auto bucketFile = newStream(orfHashBucket, false);
    const uint8_t empty[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (int32_t i = 0; i < buckets; ++i)
        bucketFile->Add(empty);
    auto itemFile = newStream(orfHashItem, true);
    TFiledHashTable table;
    table.Open(bucketFile.get(), itemFile.get());
    for (const auto& [key, entry] : dict) {
        QByteArray list;
        for (const auto& [independor, ids] : entry.Groups) {
            char pair[kRefEntryLen];
            qToLittleEndian(independor, pair);
            qToLittleEndian(writeBlob(EncodeInts(ids)), pair + 4);
            list.append(pair, kRefEntryLen);
        }
        TFiledNameObjRecord item;
        item.SetDataRecNo(entry.DataRecNo);
        item.SetRefListRecNo(list.isEmpty() ? -1 : writeBlob(list));
        FKeyStoreItems.insert(key, table.Add(key, item));
    }
    table.Close();
    SetOthersStream(orfHashBucket, std::move(bucketFile));
    SetOthersStream(orfHashItem, std::move(itemFile));
    giveItems();
    FKeyStoreFingerprint = fingerprint;
    FKeyStoreCurrent = true;
}

void TSFDataSet::ReleaseKeyStore()
{
    FStoredKeys.clear();
    FKeyStoreCurrent = false;
    FKeyStoreFingerprint = 0;
    FKeyStoreItems.clear();
    FKeyStoreBlobs.clear();
    FKeyStoreDamaged = false;
}

bool TSFDataSet::RowKeyOnFile(const TSFRowItem* row) const
{
    const QString key = row ? FNamedObjs.KeyOf(row) : QString();
    return !key.isEmpty() && FKeyStoreItems.contains(key);
}
