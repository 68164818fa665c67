// Large blocks, the stable array over them and the small-object slots: contents kept across
// growth, alignment, element addresses that never move, slots that never overlap, faulting in
// ahead that stays within its range, and the allocator for long lists.
#include "uLargeBlock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LARGE_BLOCK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGE_BLOCK_TEST_ASAN 1
#endif
#endif
#ifdef LARGE_BLOCK_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Under the address sanitizer blocks are heap blocks, which need no alignment.
bool Aligned(const void* block)
{
#ifdef LARGE_BLOCK_TEST_ASAN
    (void)block;
    return true;
#else
    return uintptr_t(block) % large_block::kGranule == 0;
#endif
}

} // namespace

TEST(LargeBlock, GrowKeepsTheBytesAndTheAlignment)
{
    size_t bytes = large_block::kGranule;
    auto* block = static_cast<uint32_t*>(large_block::Allocate(bytes));
    ASSERT_TRUE(Aligned(block));
    EXPECT_EQ(block[0], 0u);
    EXPECT_EQ(block[bytes / 4 - 1], 0u);
    // A neighbour right after the block forces a move on some of the growths.
    std::vector<std::pair<void*, size_t>> neighbours;
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < bytes / 4; i += 97)
            block[i] = uint32_t(i * 2654435761u + unsigned(round));
        neighbours.emplace_back(large_block::Allocate(large_block::kGranule), large_block::kGranule);
        const size_t grown = bytes * 2 + large_block::kGranule;
        block = static_cast<uint32_t*>(large_block::Grow(block, bytes, grown));
        ASSERT_TRUE(Aligned(block));
        for (size_t i = 0; i < bytes / 4; i += 97)
            ASSERT_EQ(block[i], uint32_t(i * 2654435761u + unsigned(round))) << i;
        EXPECT_EQ(block[grown / 4 - 1], 0u);
        bytes = grown;
    }
    large_block::Release(block, bytes);
    for (const auto& [neighbour, size] : neighbours)
        large_block::Release(neighbour, size);
    EXPECT_EQ(large_block::RoundUp(1), large_block::kGranule);
    EXPECT_EQ(large_block::RoundUp(large_block::kGranule + 1), 2 * large_block::kGranule);
}

TEST(StableArray, MatchesAVectorAndNeverMovesItsElements)
{
    struct TItem {
        int32_t A = -1;
        int64_t B = 0;
    };
    std::mt19937 random(21);
    for (const size_t assigned : {size_t(0), size_t(5), size_t(1000), size_t(70000), size_t(200000)}) {
        TStableArray<TItem> array;
        std::vector<TItem> reference;
        array.assign(assigned, TItem {7, 8});
        reference.assign(assigned, TItem {7, 8});
        std::map<size_t, const TItem*> addresses;
        const size_t pushes = 1 + random() % 150000;
        for (size_t n = 0; n < pushes; ++n) {
            const TItem item {int32_t(random()), int64_t(random())};
            array.push_back(item);
            reference.push_back(item);
            if (random() % 1000 == 0)
                addresses[array.size() - 1] = &array[array.size() - 1];
            if (random() % 100 == 0) {
                const size_t at = random() % array.size();
                array[at].B = reference[at].B = int64_t(n);
            }
        }
        ASSERT_EQ(array.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(array[i].A, reference[i].A) << assigned << " " << i;
            ASSERT_EQ(array[i].B, reference[i].B) << assigned << " " << i;
        }
        for (const auto& [index, address] : addresses)
            EXPECT_EQ(&array[index], address) << assigned << " " << index;
        array.clear();
        EXPECT_TRUE(array.empty());
        array.push_back(TItem {1, 2});
        EXPECT_EQ(array[0].B, 2);
    }
}

// Random slots of every size given out and back, each filled with a mark that must stay until it
// goes back: through a pool of the test's own, which carves its slots in every build, and through
// the program's Allocate and Release (under the address sanitizer each slot is a heap block of its
// own there, whose red zones the sanitizer watches).
TEST(SmallSlots, SlotsNeverOverlapAndAreReused)
{
    small_slots::TPool pool;
    struct TAllocator {
        const char* Name;
        std::function<void*(size_t)> Allocate;
        std::function<void(void*, size_t)> Release;
    };
    const TAllocator allocators[] = {
        {"a pool of its own", [&](size_t bytes) { return pool.Allocate(bytes); },
            [&](void* slot, size_t bytes) { pool.Release(slot, bytes); }},
        {"the program's", [](size_t bytes) { return small_slots::Allocate(bytes); },
            [](void* slot, size_t bytes) { small_slots::Release(slot, bytes); }},
    };
    for (const TAllocator& allocator : allocators) {
        SCOPED_TRACE(allocator.Name);
        const bool own = &allocator == &allocators[0];
        std::mt19937 random(7);
        struct TLive {
            uint8_t* Slot;
            size_t Bytes;
            uint8_t Mark;
        };
        std::vector<TLive> live;
        for (int n = 0; n < 40000; ++n) {
            if (!live.empty() && random() % 3 == 0) {
                const size_t at = random() % live.size();
                const TLive gone = live[at];
                for (size_t i = 0; i < gone.Bytes; ++i)
                    ASSERT_EQ(gone.Slot[i], gone.Mark) << n;
                allocator.Release(gone.Slot, gone.Bytes);
                live[at] = live.back();
                live.pop_back();
                continue;
            }
            // The slot sizes (the program's now and then one for the global allocator too).
            const size_t bytes = !own && random() % 50 == 0 ? small_slots::kLargest + 1 + random() % 100
                                                            : 1 + random() % small_slots::kLargest;
            auto* slot = static_cast<uint8_t*>(allocator.Allocate(bytes));
            ASSERT_EQ(uintptr_t(slot) % 16, 0u);
            const auto mark = uint8_t(random());
            std::memset(slot, mark, bytes);
            live.push_back({slot, bytes, mark});
        }
        for (const TLive& slot : live) {
            for (size_t i = 0; i < slot.Bytes; ++i)
                ASSERT_EQ(slot.Slot[i], slot.Mark);
            allocator.Release(slot.Slot, slot.Bytes);
        }
#ifdef LARGE_BLOCK_TEST_ASAN
        // The sanitizer keeps the heap blocks of the program's slots from reuse for a while.
        if (!own)
            continue;
#endif
        // The slot given back last is the next one of its size class.
        void* first = allocator.Allocate(48);
        allocator.Release(first, 48);
        void* again = allocator.Allocate(40);
        EXPECT_EQ(again, first);
        allocator.Release(again, 40);
    }
}

TEST(LargeBlock, AllocatorKeepsTheElementsAcrossTheLargeThreshold)
{
    using TList = std::vector<uint32_t, large_block::TAllocator<uint32_t>>;
    TList list;
    std::vector<uint32_t> reference;
    for (uint32_t i = 0; i < 300000; ++i) { // 1.2 MB: from the heap into large blocks
        list.push_back(i * 2654435761u);
        reference.push_back(i * 2654435761u);
    }
    EXPECT_TRUE(std::equal(list.begin(), list.end(), reference.begin(), reference.end()));
    EXPECT_TRUE(Aligned(list.data()));
    TList copy(list);
    list.clear();
    list.shrink_to_fit();
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), reference.begin(), reference.end()));
}

// In the sanitizer build an overrun past what a large block or a row's slot holds is caught: the
// byte after the used part of a list, after a whole block and after a slot is poisoned, the
// last used byte is not.
TEST(LargeBlock, SanitizerSeesPastTheUsedBytes)
{
#ifndef LARGE_BLOCK_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer is off";
#else
    std::vector<uint32_t, large_block::TAllocator<uint32_t>> list((size_t(300) << 10) / 4 + 3);
    const auto* listEnd = reinterpret_cast<const char*>(list.data() + list.capacity());
    EXPECT_FALSE(__asan_address_is_poisoned(listEnd - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(listEnd));

    auto* block = static_cast<char*>(large_block::Allocate(large_block::kGranule));
    EXPECT_FALSE(__asan_address_is_poisoned(block + large_block::kGranule - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(block + large_block::kGranule));
    block = static_cast<char*>(large_block::Grow(block, large_block::kGranule, 2 * large_block::kGranule));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 2 * large_block::kGranule));
    large_block::Release(block, 2 * large_block::kGranule);

    for (size_t bytes : {size_t(48), size_t(200)}) {
        auto* first = static_cast<char*>(small_slots::Allocate(bytes));
        auto* second = static_cast<char*>(small_slots::Allocate(bytes));
        for (char* slot : {first, second}) {
            EXPECT_FALSE(__asan_address_is_poisoned(slot + bytes - 1)) << bytes;
            EXPECT_TRUE(__asan_address_is_poisoned(slot + bytes)) << bytes;
        }
        small_slots::Release(first, bytes);
        small_slots::Release(second, bytes);
    }
#endif
}

// In the sanitizer build a block given back stays poisoned for a while, so a pointer kept into
// it is caught, and a fresh block costs only the pages that are touched: a large one read and
// written at a few places adds far less than its size to the resident memory.
TEST(LargeBlock, SanitizerBlocksAreWatchedAndClearedOnlyWhereTouched)
{
#ifndef LARGE_BLOCK_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer is off";
#else
    const auto residentBytes = [] {
        long pages = 0, resident = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        if (statm)
            std::fclose(statm);
        return int64_t(resident) * 4096;
    };
    const size_t bytes = 128 * large_block::kGranule;
    const int64_t before = residentBytes();
    auto* block = static_cast<uint8_t*>(large_block::Allocate(bytes));
    for (size_t at = 0; at < bytes; at += 16 * large_block::kGranule) {
        EXPECT_EQ(block[at], 0) << at;
        block[at] = 1;
    }
    EXPECT_LT(residentBytes() - before, int64_t(bytes / 8));
    large_block::Release(block, bytes);

    auto* small = static_cast<char*>(large_block::Allocate(large_block::kGranule));
    small[0] = 1;
    large_block::Release(small, large_block::kGranule);
    EXPECT_TRUE(__asan_address_is_poisoned(small));
#endif
}
