// The flat Id64 table: look-ups after inserts, replacements and removals (removals inside a
// probe run and across the end of the slots), growth, and agreement with a plain map over a
// long mixed run.
#include "uId64Table.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <unordered_map>
#include <vector>

namespace id64_table_test {

struct TItem {
    int Tag = 0;
};

// Ids whose look-ups in `table` start from `home` once it has `capacity` slots, the first
// `count` found.
std::vector<int64_t> IdsHomedAt(
    const TId64Table<TItem>& table, size_t home, size_t capacity, size_t count, int64_t from = 1)
{
    std::vector<int64_t> ids;
    for (int64_t id = from; ids.size() < count; ++id)
        if (table.HomeSlot(id, capacity) == home)
            ids.push_back(id);
    return ids;
}

// Every id of `expected` maps to its item, and `absent` ids to nothing.
void ExpectHolds(const TId64Table<TItem>& table, const std::unordered_map<int64_t, TItem*>& expected,
    const std::vector<int64_t>& absent = {})
{
    EXPECT_EQ(table.Size(), expected.size());
    for (const auto& entry : expected)
        EXPECT_EQ(table.Find(entry.first), entry.second) << "id " << entry.first;
    for (int64_t id : absent)
        EXPECT_EQ(table.Find(id), nullptr) << "id " << id;
}

TEST(Id64Table, InsertReplaceAndEraseOfOneId)
{
    std::array<TItem, 2> items;
    TId64Table<TItem> table;
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_FALSE(table.Erase(5));

    EXPECT_TRUE(table.Insert(5, &items[0], false));
    EXPECT_FALSE(table.Insert(5, &items[1], false)); // kept: no replacement asked
    EXPECT_EQ(table.Find(5), &items[0]);
    EXPECT_TRUE(table.Insert(5, &items[1], true));
    EXPECT_EQ(table.Find(5), &items[1]);
    EXPECT_EQ(table.Size(), 1u);

    EXPECT_FALSE(table.Erase(5, &items[0])); // another row's entry stays
    EXPECT_EQ(table.Find(5), &items[1]);
    EXPECT_TRUE(table.Erase(5, &items[1]));
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_TRUE(table.Empty());

    // Id 0 marks a free slot: never a key.
    EXPECT_FALSE(table.Insert(0, &items[0], true));
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_FALSE(table.Erase(0));
    EXPECT_TRUE(table.Empty());
}

// Removals in a crowded run: entries after the hole must stay reachable whether they belong
// to the same home, to a later home, or sit past the end of the slots (the run wraps).
TEST(Id64Table, EraseInsideAProbeRunKeepsTheRestReachable)
{
    constexpr size_t kCapacity = 16; // the first table's size: it holds up to 12 entries
    struct TCase {
        const char* Name;
        size_t Home; // where the crowded run starts
        std::vector<int> Erased; // positions (in insertion order) removed one after the other
    };
    const std::vector<TCase> cases = {
        {"first of the run", 3, {0}},
        {"middle of the run", 3, {2}},
        {"last of the run", 3, {5}},
        {"head twice", 3, {0, 1}},
        {"run wrapping past the end, head", 14, {0}},
        {"run wrapping past the end, middle", 14, {3}},
        {"every other", 14, {0, 2, 4}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Four ids of one home, then two homed at the next slot, which land after them.
        TId64Table<TItem> table;
        std::vector<int64_t> ids = IdsHomedAt(table, c.Home, kCapacity, 4);
        for (int64_t id : IdsHomedAt(table, (c.Home + 1) % kCapacity, kCapacity, 2))
            ids.push_back(id);
        std::vector<TItem> items(ids.size());
        std::unordered_map<int64_t, TItem*> expected;
        for (size_t k = 0; k < ids.size(); ++k) {
            ASSERT_TRUE(table.Insert(ids[k], &items[k], false));
            expected[ids[k]] = &items[k];
        }
        ASSERT_EQ(table.Capacity(), kCapacity);
        std::vector<int64_t> gone;
        for (int position : c.Erased) {
            const int64_t id = ids[size_t(position)];
            EXPECT_TRUE(table.Erase(id));
            expected.erase(id);
            gone.push_back(id);
            ExpectHolds(table, expected, gone);
        }
        // The freed slots take new entries, and the run still answers for everyone.
        for (size_t k = 0; k < gone.size(); ++k) {
            ASSERT_TRUE(table.Insert(gone[k], &items[k], false));
            expected[gone[k]] = &items[k];
        }
        ExpectHolds(table, expected);
    }
}

TEST(Id64Table, GrowsKeepingEveryEntryAndClearGivesTheSlotsBack)
{
    TId64Table<TItem> table;
    std::vector<TItem> items(5000);
    std::unordered_map<int64_t, TItem*> expected;
    size_t lastCapacity = 0;
    int grown = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        // Consecutive ids and scattered ones, as rows made now and rows loaded from a file.
        const int64_t id = k % 2 ? int64_t(k + 1) : int64_t(k) * 7919 + (int64_t(1) << 40);
        ASSERT_TRUE(table.Insert(id, &items[k], true));
        expected[id] = &items[k];
        if (table.Capacity() != lastCapacity) {
            ++grown;
            lastCapacity = table.Capacity();
            ExpectHolds(table, expected);
        }
    }
    EXPECT_GT(grown, 5);
    EXPECT_LE(table.Size() * 4, table.Capacity() * 3);
    ExpectHolds(table, expected, {-1, int64_t(items.size()) * 3});
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Capacity(), 0u);
    EXPECT_EQ(table.Find(expected.begin()->first), nullptr);
    EXPECT_TRUE(table.Insert(42, &items[0], false));
    EXPECT_EQ(table.Find(42), &items[0]);
}

// A load reserves room for all its rows first: entering them moves no slot again, and a
// reservation below what the table holds changes nothing.
TEST(Id64Table, ReservedRoomTakesEveryEntryWithoutGrowing)
{
    TId64Table<TItem> table;
    std::vector<TItem> items(3000);
    std::unordered_map<int64_t, TItem*> expected;
    const auto insertFrom = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const int64_t id = k % 3 ? int64_t(k + 1) : int64_t(k) * 104729 + (int64_t(1) << 41);
            ASSERT_TRUE(table.Insert(id, &items[k], true));
            expected[id] = &items[k];
        }
    };
    insertFrom(0, 100);
    table.Reserve(items.size());
    const size_t reserved = table.Capacity();
    EXPECT_LE(items.size() * 4, reserved * 3);
    EXPECT_LT(reserved, items.size() * 4); // the smallest power of two that holds them
    ExpectHolds(table, expected);
    insertFrom(100, items.size());
    EXPECT_EQ(table.Capacity(), reserved);
    table.Reserve(10);
    EXPECT_EQ(table.Capacity(), reserved);
    ExpectHolds(table, expected, {-1, int64_t(items.size()) * 3});
}

// A long run of inserts, replacements and removals over a small id range (so runs crowd and
// removals meet them), compared with a plain map after every step.
TEST(Id64Table, AgreesWithAMapOverAMixedRun)
{
    std::mt19937 random(20261215);
    std::vector<TItem> items(64);
    TId64Table<TItem> table;
    std::unordered_map<int64_t, TItem*> expected;
    for (int step = 0; step < 20000; ++step) {
        const int64_t id = int64_t(random() % 300) - 20; // negative ids are ids too
        TItem* item = &items[random() % items.size()];
        switch (random() % 4) {
        case 0:
        case 1: {
            const bool replace = random() % 2;
            if (id == 0) {
                EXPECT_FALSE(table.Insert(id, item, replace));
                break;
            }
            const auto [it, added] = expected.try_emplace(id, item);
            if (replace)
                it->second = item;
            EXPECT_EQ(table.Insert(id, item, replace), added || replace || it->second == item);
            break;
        }
        case 2: {
            const auto it = expected.find(id);
            const bool matches = it != expected.end() && (random() % 2 || it->second == item);
            const TItem* only = matches ? (it != expected.end() ? it->second : nullptr) : item;
            const bool erased = table.Erase(id, only);
            EXPECT_EQ(erased, it != expected.end() && it->second == only) << "step " << step;
            if (erased)
                expected.erase(it);
            break;
        }
        default: {
            const auto it = expected.find(id);
            EXPECT_EQ(table.Find(id), it == expected.end() ? nullptr : it->second) << "step " << step;
        }
        }
        ASSERT_EQ(table.Size(), expected.size()) << "step " << step;
    }
    ExpectHolds(table, expected);
}

} // namespace id64_table_test
