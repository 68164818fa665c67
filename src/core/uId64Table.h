// A map from Id64 to a pointer, flat: one array of slots, a power of two long, probed linearly
// from the slot the id hashes to. Removing an entry shifts the later entries of its probe run
// back, so there are no tombstones and a look-up stops at the first free slot. Id 0 is never a
// key (it marks a free slot): inserting it does nothing, finding or erasing it finds nothing.
#pragma once

#include "uLargeBlock.h"

#include <QHash>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T> class TId64Table {
public:
    TId64Table()
        : FSeed(QHashSeed::globalSeed())
    {
    }
    TId64Table(const TId64Table&) = delete;
    TId64Table& operator=(const TId64Table&) = delete;

    bool Empty() const { return FCount == 0; }
    size_t Size() const { return FCount; }
    // Slots held (0 before the first insert and after Clear).
    size_t Capacity() const { return FSlots.size(); }

    // The entry of `id`; null when there is none.
    T* Find(int64_t id) const
    {
        if (id == 0 || FCount == 0)
            return nullptr;
        for (size_t i = HomeSlot(id, FSlots.size());; i = (i + 1) & FMask) {
            const TSlot& slot = FSlots[i];
            if (slot.Id == id)
                return slot.Value;
            if (slot.Id == 0)
                return nullptr;
        }
    }

    // Enters `value` for `id`, replacing what `id` had when `replace`; answers whether `id`
    // now has `value`.
    bool Insert(int64_t id, T* value, bool replace)
    {
        if (id == 0)
            return false;
        if ((FCount + 1) * 4 > FSlots.size() * 3)
            Rehash(FSlots.empty() ? kSmallest : FSlots.size() * 2);
        for (size_t i = HomeSlot(id, FSlots.size());; i = (i + 1) & FMask) {
            TSlot& slot = FSlots[i];
            if (slot.Id == id) {
                if (!replace)
                    return slot.Value == value;
                slot.Value = value;
                return true;
            }
            if (slot.Id == 0) {
                slot = TSlot {id, value};
                ++FCount;
                return true;
            }
        }
    }

    // Removes the entry of `id` when it is `only` (any entry when `only` is null); answers
    // whether one went.
    bool Erase(int64_t id, const T* only = nullptr)
    {
        if (id == 0 || FCount == 0)
            return false;
        size_t hole = HomeSlot(id, FSlots.size());
        while (FSlots[hole].Id != id) {
            if (FSlots[hole].Id == 0)
                return false;
            hole = (hole + 1) & FMask;
        }
        if (only && FSlots[hole].Value != only)
            return false;
        // Later entries of the run move back into the hole unless their home lies after it
        // (cyclically, up to where they are), where a look-up would no longer pass the hole.
        for (size_t next = (hole + 1) & FMask; FSlots[next].Id != 0; next = (next + 1) & FMask) {
            const size_t home = HomeSlot(FSlots[next].Id, FSlots.size());
            if (((next - home) & FMask) >= ((next - hole) & FMask)) {
                FSlots[hole] = FSlots[next];
                hole = next;
            }
        }
        FSlots[hole] = TSlot {};
        --FCount;
        return true;
    }

    // Makes room for `count` entries in all at once, so that a load of many rows fills one
    // table of its final size instead of rehashing through every size below it.
    void Reserve(size_t count)
    {
        size_t capacity = FSlots.empty() ? kSmallest : FSlots.size();
        while (count * 4 > capacity * 3)
            capacity *= 2;
        if (capacity > FSlots.size())
            Rehash(capacity);
    }

    // Forgets every entry and gives the slots back.
    void Clear()
    {
        TSlots().swap(FSlots);
        FMask = 0;
        FCount = 0;
    }

    // The slot a look-up of `id` starts from in a table of `capacity` slots (a power of two).
    size_t HomeSlot(int64_t id, size_t capacity) const
    {
        // Ids come mostly in runs (rows are numbered as they are made): each aligned group of
        // kGroup consecutive ids keeps consecutive slots, so that a run of new rows touches a
        // few cache lines, and the groups are spread by a hash of the group number under the
        // process's random seed, so that ids read from a file cannot be chosen to pile up.
        const int bits = std::countr_zero(uint64_t(capacity));
        if (bits <= kGroupBits)
            return size_t(id) & (capacity - 1);
        const uint64_t group = qHash(quint64(uint64_t(id) >> kGroupBits), FSeed);
        return size_t(group >> (64 - bits + kGroupBits)) << kGroupBits | (size_t(id) & (kGroup - 1));
    }

private:
    struct TSlot {
        int64_t Id = 0;
        T* Value = nullptr;
    };

    // Large tables lie in huge pages: a million rows' slots are touched in a few faults.
    using TSlots = std::vector<TSlot, large_block::TAllocator<TSlot>>;

    void Rehash(size_t capacity)
    {
        TSlots old(capacity);
        old.swap(FSlots);
        FMask = capacity - 1;
        for (const TSlot& slot : old) {
            if (slot.Id == 0)
                continue;
            size_t i = HomeSlot(slot.Id, capacity);
            while (FSlots[i].Id != 0)
                i = (i + 1) & FMask;
            FSlots[i] = slot;
        }
    }

    static constexpr size_t kSmallest = 16;
    static constexpr int kGroupBits = 4;
    static constexpr size_t kGroup = size_t(1) << kGroupBits;

    size_t FSeed;
    TSlots FSlots;
    size_t FMask = 0;
    size_t FCount = 0;
};
