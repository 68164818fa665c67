// The field hash table over a bucket stream and a chained item stream. Every chain walk is
// checked against the item stream, so a damaged file gives an error instead of a loop.
#include "uSFiledHash.h"

#include "uSFile.h"

#include <QtEndian>
#include <vector>

namespace {

// Keeps a dictionary of names in two record streams: a bucket record names the newest item of its
// chain, and the link read with each item names the one before it. A key is hashed to a bucket,
// the bucket gives the chain's tail, and lookups, removals and the full walk follow the links
// until -1. Until Open succeeds, the operations return without touching a stream. Adding and
// deleting order their two writes so that a failure between them does not leave a bucket naming a
// missing item.
constexpr int32_t kNoItem = -1; // empty bucket, or the first item of a chain

} // namespace

// ---- base ----

void TCustomFiledHashTable::SetBucketCount(int32_t value)
{
    // BucketOf depends on the count, so a change while open would send stored keys to other
    // buckets: hash 10 is in bucket 3 of 7 but in bucket 0 of 5.
    if (IsOpen())
        throw Exception(QStringLiteral("Can not change BucketCount of an open hash table."));
    if (value < 0)
        throw Exception(QStringLiteral("Invalid BucketCount: %1.").arg(value));
    FBucketCount = value;
}

// ---- opening ----

uint32_t TFiledHashTable::HashOf(QStringView AKey) const
{
    return ObjNameHash(AKey);
}

void TFiledHashTable::Open(TSDSRecordStream* ABucketFile, TSDSRecordStream* AKeyItemFile)
{
    // Closing first and setting the fields only after the last check leaves the table closed when
    // a stream is refused.
    Close();
    if (!ABucketFile || !AKeyItemFile)
        return;
    const int32_t bucketCount = FBucketCount == 0 ? ABucketFile->Count() : FBucketCount;
    const auto refuse = [](const QString& what, int64_t value) {
        throw EArrayException(what + kCorruptSuffix
            + QStringLiteral("\rUnit:uSFiledHash, Class:TFiledHashTable, Method:Open, Value:%1.").arg(value));
    };
    if (ABucketFile->DataLength() != 4)
        refuse(QStringLiteral("Bad Hash Bucket Record."), ABucketFile->DataLength());
    if (AKeyItemFile->DataLength() != int32_t(sizeof(TFiledNameObjRecord)))
        refuse(QStringLiteral("Bad Hash Item Record."), AKeyItemFile->DataLength());
    if (bucketCount <= 0 || bucketCount > ABucketFile->Capacity())
        refuse(QStringLiteral("Bad Hash Bucket Count."), bucketCount);
    // A count taken from the stream is kept here, so after Close the next Open uses it again
    // unless SetBucketCount(0) comes between.
    FBucketCount = bucketCount;
    FBucketFile = ABucketFile;
    FKeyItemFile = AKeyItemFile;
    FActive = true;
}

void TFiledHashTable::Close()
{
    FActive = false;
    FBucketFile = nullptr;
    FKeyItemFile = nullptr;
}

int32_t TFiledHashTable::Count() const
{
    return FActive ? FKeyItemFile->Count() : 0;
}

// ---- stored records ----

void TFiledHashTable::RaiseCorrupt(const char* method, int64_t value) const
{
    const QString name = FKeyItemFile->Name().isEmpty() ? QStringLiteral("-unnamed-") : FKeyItemFile->Name();
    throw EArrayException(QStringLiteral("Bad File Record Link.") + kCorruptSuffix
        + QStringLiteral("\rUnit:uSFiledHash, Class:TFiledHashTable, Method:%1, ObjName:%2, Value:%3.")
              .arg(QLatin1String(method), name)
              .arg(value));
}

void TFiledHashTable::CheckLink(int32_t link, const char* method) const
{
    // The bound is the stream's slots, not its live items: with a Capacity of 100, links 0 to 99
    // pass, and -1 passes as the end of the chain.
    if (link != kNoItem && (link < 0 || link >= FKeyItemFile->Capacity()))
        RaiseCorrupt(method, link);
}

int32_t TFiledHashTable::ReadBucket(int32_t bucket, const char* method)
{
    uint8_t word[4];
    FBucketFile->Read(bucket, word);
    // Bucket records are little-endian whatever the host, so the bytes FF FF FF FF read as -1, an
    // empty bucket.
    const int32_t tail = qFromLittleEndian<int32_t>(word);
    CheckLink(tail, method);
    return tail;
}

void TFiledHashTable::WriteBucket(int32_t bucket, int32_t recNo)
{
    uint8_t word[4];
    qToLittleEndian(recNo, word);
    FBucketFile->Write(bucket, word);
}

int32_t TFiledHashTable::ReadItem(int32_t recNo, TFiledNameObjRecord& item, const char* method)
{
    const int32_t prior = FKeyItemFile->Read(recNo, &item);
    // A damaged length byte is cut to the size of the name, so later uses of the name stay within
    // its bytes.
    if (item.Name.Len > TObjName::MaxBytes)
        item.Name.Len = TObjName::MaxBytes;
    CheckLink(prior, method);
    return prior;
}

int32_t TFiledHashTable::FindItem(QStringView AKey, TFiledNameObjRecord& item, const char* method)
{
    const TObjName name = TObjName::FromKey(AKey);
    // A sound chain has at most Count items; walking further means it loops.
    int32_t budget = FKeyItemFile->Count();
    for (int32_t recNo = ReadBucket(BucketOf(AKey), method); recNo != kNoItem;) {
        // With a Count of 2, two items are read and a third step raises the error.
        if (budget-- == 0)
            RaiseCorrupt(method, recNo);
        const int32_t prior = ReadItem(recNo, item, method);
        if (item.Name == name)
            return recNo;
        recNo = prior;
    }
    // The walk has left the last item it read in the caller's record, so a miss has to clear it.
    item = {};
    return kNoItem;
}

// With a chain 9, 7, 4, deleting 9 makes the bucket name 7, while deleting 7 leaves the bucket
// record alone and leaves the links to the item stream's Delete.
void TFiledHashTable::DeleteItem(int32_t bucket, int32_t recNo, int32_t prior, int32_t& tail)
{
    // The bucket first: should the delete fail, the chain the bucket names stays sound.
    if (recNo == tail) {
        WriteBucket(bucket, prior);
        tail = prior;
    }
    FKeyItemFile->Delete(recNo);
}

// ---- operations ----

int32_t TFiledHashTable::Add(QStringView AKey, int32_t AData)
{
    TFiledNameObjRecord item;
    item.SetDataRecNo(AData);
    item.SetRefListRecNo(-1);
    return Add(AKey, item);
}

int32_t TFiledHashTable::Add(QStringView AKey, const TFiledNameObjRecord& AData)
{
    if (!FActive)
        return -1;
    const int32_t bucket = BucketOf(AKey);
    const int32_t tail = ReadBucket(bucket, "Add");
    TFiledNameObjRecord item = AData;
    item.Name = TObjName::FromKey(AKey);
    // The new item is written with the old tail as its link before the bucket names it: if the
    // bucket held 7 and the item becomes 9, then 9 links to 7 and the bucket changes to 9.
    const int32_t recNo = FKeyItemFile->Add(&item, tail);
    try {
        WriteBucket(bucket, recNo);
    } catch (...) {
        // Leave no item that its bucket does not reach; the first error is the one reported.
        try {
            FKeyItemFile->Delete(recNo);
        } catch (...) {
        }
        throw;
    }
    return recNo;
}

bool TFiledHashTable::Find(QStringView AKey, int32_t& AData, int32_t& AHashItemRecNo)
{
    TFiledNameObjRecord item;
    const bool found = Find(AKey, AHashItemRecNo, item);
    // A stored DataRecNo can be -1 as well, so only the return value tells a miss from a hit.
    AData = found ? item.DataRecNo() : -1;
    return found;
}

bool TFiledHashTable::Find(QStringView AKey, int32_t& HashItemRecNo, TFiledNameObjRecord& HashItem)
{
    HashItemRecNo = FActive ? FindItem(AKey, HashItem, "Find") : kNoItem;
    if (!FActive)
        HashItem = {};
    return HashItemRecNo != kNoItem;
}

bool TFiledHashTable::Exists(QStringView AKey)
{
    int32_t recNo;
    TFiledNameObjRecord item;
    return Find(AKey, recNo, item);
}

bool TFiledHashTable::SetData(QStringView AKey, int32_t AData, int32_t& HashItemRecNo)
{
    TFiledNameObjRecord item;
    if (!Find(AKey, HashItemRecNo, item))
        return false;
    // Only the first four variant bytes change, so a key item keeps its RefListRecNo; in a term
    // item the same bytes hold Weight and half of ObjIdListRecNo.
    item.SetDataRecNo(AData);
    FKeyItemFile->Write(HashItemRecNo, &item);
    return true;
}

bool TFiledHashTable::Remove(QStringView AKey, int32_t AKeyItemRecNo)
{
    if (!FActive)
        return false;
    const int32_t bucket = BucketOf(AKey);
    const int32_t tail = ReadBucket(bucket, "Remove");
    TFiledNameObjRecord item;
    int32_t budget = FKeyItemFile->Count();
    for (int32_t recNo = tail; recNo != kNoItem;) {
        if (budget-- == 0)
            RaiseCorrupt("Remove", recNo);
        const int32_t prior = ReadItem(recNo, item, "Remove");
        // The match is by record number alone; AKey only selects the chain, so an item with
        // another name in the same bucket is removed too.
        if (recNo == AKeyItemRecNo) {
            int32_t newTail = tail;
            DeleteItem(bucket, recNo, prior, newTail);
            return true;
        }
        recNo = prior;
    }
    return false;
}

bool TFiledHashTable::ForEach(TFiledHashProc AProc, void* AInfo)
{
    if (!FActive)
        return true;
    // Chains are disjoint: an item reached twice means a loop or two chains run together.
    std::vector<bool> visited(size_t(FKeyItemFile->Capacity()));
    bool goOn = true;
    TFiledNameObjRecord item;
    for (int32_t bucket = 0; bucket < FBucketCount; ++bucket) {
        int32_t tail = ReadBucket(bucket, "ForEach");
        for (int32_t recNo = tail; recNo != kNoItem;) {
            // Links are checked against the present Capacity, which may have grown since the
            // vector was sized, for example when AProc adds items.
            if (size_t(recNo) >= visited.size())
                visited.resize(size_t(FKeyItemFile->Capacity()));
            if (visited[size_t(recNo)])
                RaiseCorrupt("ForEach", recNo);
            visited[size_t(recNo)] = true;
            // The link is taken before AProc runs and before any deletion, so the walk can go on
            // from an item that no longer exists.
            const int32_t prior = ReadItem(recNo, item, "ForEach");
            bool removeItem = false;
            AProc(AInfo, recNo, item, removeItem, goOn);
            // Removal comes before the stop test, so a callback that asks for both gets both.
            if (removeItem)
                DeleteItem(bucket, recNo, prior, tail);
            if (!goOn)
                return false;
            recNo = prior;
        }
    }
    return true;
}
