// The key dictionary of the file-backed database (see uSFDataSet_Keys.h).
#include "uSFDataSet_Keys.h"

#include "uSFDataSet_Row.h"
#include "uSimpleHash.h"

#include <QHash>

#include <algorithm>

// Maps the canonical text of a key to one entry, which holds the row bearing the key and the rows
// that refer to it. A lookup hashes the text, probes a flat table of 64-bit slots and follows the
// index found there to an entry in a chunk, so the table can grow without moving entries. An entry
// lives as long as it has a row or a referrer; whichever goes last erases it. Rows point back to
// their entry, and that link counts only while the entry names the same row.
QString CanonicalKey(const QString& key)
{
    // A key that fits is its own canonical form: shared, not copied.
    const QStringView canonical = ObjNameKey(key);
    return canonical.size() == key.size() ? key : canonical.toString();
}

bool KeyFitsCanonical(const QString& key)
{
    // Comparing sizes is enough only as long as ObjNameKey returns either the whole key or
    // something shorter.
    return ObjNameKey(key).size() == key.size();
}

namespace {
uint32_t KeyHash(QStringView canonical)
{
    // Under the process's random seed, so that keys read from a file cannot be chosen to share
    // slots; spread over the high half, whose low bits pick the slot.
    return uint32_t((uint64_t(qHash(canonical, QHashSeed::globalSeed())) * 0x9E3779B97F4A7C15ull) >> 32);
}

constexpr uint64_t SlotOf(uint32_t hash, uint32_t index)
{
    // The index is stored plus one so that zero can mean an empty slot: hash 0 with index 0 gives
    // 1, and hash 5 with index 0 gives 0x0000000500000001.
    return (uint64_t(hash) << 32) | (uint64_t(index) + 1);
}
constexpr uint32_t SlotHash(uint64_t slot)
{
    return uint32_t(slot >> 32);
}
constexpr uint32_t SlotIndex(uint64_t slot)
{
    return uint32_t(slot) - 1;
}
} // namespace

TNamedObjEntry* TNamedObjDict::Find(QStringView canonical, uint32_t hash) const
{
    if (FSlots.empty())
        return nullptr;
    const size_t mask = FSlots.size() - 1;
    // The mask works as a modulo because the size is 64 doubled some number of times. The loop
    // ends because FindOrAdd keeps some slots empty.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = FSlots[i];
        if (slot == 0)
            return nullptr;
        // The hash in the slot is compared first, so the entry is read only on a match; equal
        // hashes can still belong to different keys, hence the text comparison.
        if (SlotHash(slot) == hash)
            if (TNamedObjEntry& entry = At(SlotIndex(slot)); entry.Key == canonical)
                return &entry;
    }
}

TNamedObjEntry* TNamedObjDict::FindKey(const QString& key) const
{
    if (key.isEmpty() || FCount == 0)
        return nullptr;
    const QStringView canonical = ObjNameKey(key);
    return Find(canonical, KeyHash(canonical));
}

// Starts at 64 slots and then doubles. FindOrAdd calls it before the 45th entry goes into 64
// slots, since 45 * 10 exceeds 64 * 7 = 448. The hashes come from the old slots, so no key text is
// read.
void TNamedObjDict::Grow()
{
    const size_t size = FSlots.empty() ? 64 : FSlots.size() * 2;
    TSlots grown(size, 0);
    const size_t mask = size - 1;
    for (const uint64_t slot : FSlots) {
        if (slot == 0)
            continue;
        size_t i = SlotHash(slot) & mask;
        while (grown[i] != 0)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    FSlots = std::move(grown);
}

TNamedObjEntry& TNamedObjDict::FindOrAdd(const QString& canonical)
{
    const uint32_t hash = KeyHash(canonical);
    if (TNamedObjEntry* entry = Find(canonical, hash))
        return *entry;
    // At most 7/10 full: probe chains stay short.
    if ((size_t(FCount) + 1) * 10 > FSlots.size() * 7)
        Grow();
    uint32_t index;
    if (!FFree.empty()) {
        index = FFree.back();
        FFree.pop_back();
    } else {
        index = FNextIndex++;
        // After Clear the indexes start again at 0 while the chunks remain, so a chunk is
        // allocated only when the index passes the last one.
        if ((index >> ChunkBits) >= FChunks.size())
            FChunks.push_back(std::make_unique<TNamedObjEntry[]>(ChunkSize));
    }
    TNamedObjEntry& entry = At(index);
    entry.Key = canonical;
    entry.Hash = hash;
    entry.Index = index;
    // Refs needs no reset here, as Erase and Clear leave it empty.
    entry.Row = nullptr;
    // The mask must be taken after Grow, which may have changed the table's size.
    const size_t mask = FSlots.size() - 1;
    size_t i = hash & mask;
    while (FSlots[i] != 0)
        i = (i + 1) & mask;
    FSlots[i] = SlotOf(hash, index);
    ++FCount;
    return entry;
}

// The entry must be in the table: the search for its slot does not stop at an empty one. Its
// memory stays, but the next FindOrAdd may give it to another key.
void TNamedObjDict::Erase(TNamedObjEntry& entry)
{
    const size_t mask = FSlots.size() - 1;
    const uint64_t own = SlotOf(entry.Hash, entry.Index);
    size_t hole = entry.Hash & mask;
    while (FSlots[hole] != own)
        hole = (hole + 1) & mask;
    // Later slots of the chain whose home is not strictly between the hole and them move back.
    for (size_t i = (hole + 1) & mask; FSlots[i] != 0; i = (i + 1) & mask) {
        const size_t home = SlotHash(FSlots[i]) & mask;
        // Distances are taken round the table. With the hole at 5, a slot at 7 whose home is 6
        // stays (1 < 2), while one whose home is 5 moves (2 >= 2) and leaves the hole at 7.
        // Without the move, a lookup would stop at the hole and miss it.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            FSlots[hole] = FSlots[i];
            hole = i;
        }
    }
    FSlots[hole] = 0;
    // The empty key marks the entry as free, which ClearReferences relies on.
    entry.Key = QString();
    entry.Row = nullptr;
    entry.Refs.Clear();
    FFree.push_back(entry.Index);
    --FCount;
}

// Groups are sorted by id, and the rows within a group by id64. An id64 already present gets the
// new row without being counted again.
void TNamedObjRefs::Add(int32_t group, int64_t id64, TSFRowItem* row)
{
    auto g = std::lower_bound(FGroups.begin(), FGroups.end(), group,
        [](const TGroup& item, int32_t id) { return item.Id < id; });
    if (g == FGroups.end() || g->Id != group) {
        g = FGroups.insert(g, TGroup());
        g->Id = group;
    }
    if (g->Tree) {
        FSize += g->Tree->insert_or_assign(id64, row).second ? 1 : 0;
        return;
    }
    std::vector<TRef>& flat = g->Flat;
    // New rows come last: that place is checked first.
    auto it = flat.empty() || flat.back().Id64 < id64
        ? flat.end()
        : std::lower_bound(flat.begin(), flat.end(), id64, [](const TRef& ref, int64_t id) { return ref.Id64 < id; });
    if (it != flat.end() && it->Id64 == id64) {
        it->Row = row;
        return;
    }
    ++FSize;
    if (flat.size() < FlatLimit) {
        flat.insert(it, {id64, row});
        return;
    }
    // The flat list is full, so the group turns into a tree and remains one until its last row is
    // removed. The list is sorted, so each element goes in at the end.
    g->Tree = std::make_unique<std::map<int64_t, TSFRowItem*>>();
    for (const TRef& ref : flat)
        g->Tree->emplace_hint(g->Tree->end(), ref.Id64, ref.Row);
    g->Tree->emplace(id64, row);
    flat = {};
}

bool TNamedObjRefs::Remove(int32_t group, int64_t id64)
{
    auto g = std::lower_bound(FGroups.begin(), FGroups.end(), group,
        [](const TGroup& item, int32_t id) { return item.Id < id; });
    if (g == FGroups.end() || g->Id != group)
        return false;
    bool empty;
    if (g->Tree) {
        if (g->Tree->erase(id64) == 0)
            return false;
        empty = g->Tree->empty();
    } else {
        std::vector<TRef>& flat = g->Flat;
        auto it = std::lower_bound(
            flat.begin(), flat.end(), id64, [](const TRef& ref, int64_t id) { return ref.Id64 < id; });
        if (it == flat.end() || it->Id64 != id64)
            return false;
        flat.erase(it);
        empty = flat.empty();
    }
    --FSize;
    // No empty group is kept.
    if (empty)
        FGroups.erase(g);
    return true;
}

void TNamedObjRefs::Clear()
{
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<TGroup>().swap(FGroups);
    FSize = 0;
}

bool TNamedObjDict::HasKey(const QString& key) const
{
    return FindKey(key) != nullptr;
}

TSFRowItem* TNamedObjDict::FindRow(const QString& key) const
{
    const TNamedObjEntry* entry = FindKey(key);
    return entry ? entry->Row : nullptr;
}

TNamedObjEntry* TNamedObjDict::HeldEntry(const TSFRowItem* row)
{
    // The row's pointer is trusted only while its entry still names it: a cleared dictionary
    // gives its entries to other keys.
    TNamedObjEntry* entry = row ? row->FKeyEntry : nullptr;
    return entry && entry->Row == row ? entry : nullptr;
}

QString TNamedObjDict::KeyOf(const TSFRowItem* row) const
{
    const TNamedObjEntry* entry = HeldEntry(row);
    return entry ? entry->Key : QString();
}

// Returns true only when the row has taken a new key that already has referrers; an unchanged key
// or an empty one gives false.
bool TNamedObjDict::SetRowKey(TSFRowItem* row, const QString& key)
{
    const QString canonical = CanonicalKey(key);
    const TNamedObjEntry* held = HeldEntry(row);
    if (held ? held->Key == canonical : canonical.isEmpty())
        return false;
    // The old key goes first, so an entry freed here can be reused at once for the new key.
    ReleaseRowKey(row);
    if (canonical.isEmpty())
        return false;
    TNamedObjEntry& entry = FindOrAdd(canonical);
    // If another row bore the key, it loses it here: HeldEntry then finds that the entry names a
    // different row.
    entry.Row = row;
    row->FKeyEntry = &entry;
    return !entry.Refs.Empty();
}

void TNamedObjDict::ReleaseRowKey(TSFRowItem* row)
{
    TNamedObjEntry* entry = HeldEntry(row);
    row->FKeyEntry = nullptr;
    if (!entry)
        return;
    // An entry with referrers outlives its row, so that the next row to take the key finds them.
    if (!entry->Refs.Empty())
        entry->Row = nullptr;
    else
        Erase(*entry);
}

bool TNamedObjDict::AddReference(
    const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem** keyRow, QString* enteredKey)
{
    const QString canonical = CanonicalKey(key);
    if (canonical.isEmpty() || !referrer)
        return false;
    // The key need not have a row yet; keyRow then receives null.
    TNamedObjEntry& entry = FindOrAdd(canonical);
    entry.Refs.Add(independorId, referrer->Id64(), referrer);
    if (keyRow)
        *keyRow = entry.Row;
    if (enteredKey)
        *enteredKey = entry.Key;
    return true;
}

// ---- reference records

TRowRefRecord::TPtr TRowRefRecord::Make(int32_t independorId, const TKeys& keys)
{
    // One block holds the record and, directly behind it, its strings: three keys take the
    // record's size plus three QStrings. TRowRefRecordFree must therefore destroy the strings
    // itself.
    void* block = ::operator new(sizeof(TRowRefRecord) + size_t(keys.size()) * sizeof(QString));
    auto* record = new (block) TRowRefRecord(independorId, uint32_t(keys.size()));
    auto* texts = reinterpret_cast<QString*>(record + 1);
    for (qsizetype i = 0; i < keys.size(); ++i)
        new (texts + i) QString(keys[i]);
    return TPtr(record);
}

void TRowRefRecordFree::operator()(TRowRefRecord* record) const noexcept
{
    if (!record)
        return;
    auto* texts = reinterpret_cast<QString*>(record + 1);
    for (uint32_t i = 0; i < record->FCount; ++i)
        texts[i].~QString();
    record->~TRowRefRecord();
    ::operator delete(record);
}

const QString* TRowRefRecord::Find(const QString& key) const
{
    const QString* found = std::find(begin(), end(), key);
    return found == end() ? nullptr : found;
}

bool TRowRefRecord::Holds(int32_t independorId, const TKeys& keys) const
{
    // Order counts: the same keys in another order do not match, nor does a different number of
    // keys.
    return independorId == FIndependorId && std::equal(begin(), end(), keys.begin(), keys.end());
}

bool TNamedObjDict::RemoveReference(
    const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem*& noReferRow)
{
    // Set only when the last referrer goes while a row still bears the key. A true result with
    // null here means that referrers remain or that the entry was erased.
    noReferRow = nullptr;
    TNamedObjEntry* entry = FindKey(key);
    if (!entry)
        return false;
    if (!entry->Refs.Remove(independorId, referrer->Id64()))
        return false;
    if (!entry->Refs.Empty())
        return true;
    if (!entry->Row)
        Erase(*entry);
    else
        noReferRow = entry->Row;
    return true;
}

int TNamedObjDict::GetReferCount(const QString& key) const
{
    const TNamedObjEntry* entry = FindKey(key);
    return entry ? int(entry->Refs.Size()) : 0;
}

std::vector<TSFRowItem*> TNamedObjDict::GetReferList(const QString& key) const
{
    std::vector<TSFRowItem*> list;
    if (const TNamedObjEntry* entry = FindKey(key)) {
        list.reserve(entry->Refs.Size());
        entry->Refs.ForEach([&](int32_t, int64_t, TSFRowItem* row) { list.push_back(row); });
    }
    return list;
}

const TNamedObjRefs* TNamedObjDict::Refs(const QString& key) const
{
    const TNamedObjEntry* entry = FindKey(key);
    // Points into the dictionary itself, so later changes show through it, unlike the copied list
    // of GetReferList.
    return entry && !entry->Refs.Empty() ? &entry->Refs : nullptr;
}

void TNamedObjDict::ClearReferences()
{
    // Walks the entries rather than the slots, because Erase shifts slots.
    for (uint32_t i = 0; i < FNextIndex; ++i) {
        TNamedObjEntry& entry = At(i);
        if (entry.Key.isEmpty())
            continue;
        entry.Refs.Clear();
        if (!entry.Row)
            Erase(entry);
    }
}

void TNamedObjDict::Clear()
{
    // The entries' memory stays: rows that bore keys may still point into it.
    for (uint32_t i = 0; i < FNextIndex; ++i) {
        TNamedObjEntry& entry = At(i);
        entry.Key = QString();
        entry.Row = nullptr;
        entry.Refs.Clear();
    }
    TSlots().swap(FSlots);
    // The free list must go along with the counter: a leftover index 3 would otherwise be handed
    // out twice, once from the list and once when the counter reached 3.
    FFree.clear();
    FNextIndex = 0;
    FCount = 0;
}
