// The block pool: pages made and released as blocks come and go, and misuse refused.
#include "uException.h"
#include "uMemoryPool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

// These tests take blocks from TSMemoryPool and give them back, using PageCount to see when pages
// come and go. The constructor takes the block size and the number of blocks per page: with two
// per page, the third block needs a second page, and a page goes once both its blocks are free.
TEST(MemoryPool, PageOfTwoBlocksIsMadeAndReleased)
{
    TSMemoryPool pool(41, 2);
    void* a = pool.GetBlock();
    void* b = pool.GetBlock();
    EXPECT_EQ(pool.PageCount(), 1u);
    void* c = pool.GetBlock();
    EXPECT_EQ(pool.PageCount(), 2u);
    pool.FreeBlock(a);
    pool.FreeBlock(b);
    EXPECT_EQ(pool.PageCount(), 1u);
    pool.FreeBlock(c);
    EXPECT_EQ(pool.PageCount(), 0u);
}

TEST(MemoryPool, FreedBlockIsReusedFirst)
{
    TSMemoryPool pool(16, 4);
    void* a = pool.GetBlock();
    void* b = pool.GetBlock();
    pool.FreeBlock(a);
    EXPECT_EQ(pool.GetBlock(), a);
    // b is still in use, so the pool must not hand it out again.
    EXPECT_NE(pool.GetBlock(), b);
}

TEST(MemoryPool, BlocksAreAlignedAndDisjoint)
{
    // 13 is no multiple of the pointer size, so the pool must pad the blocks to keep them aligned.
    TSMemoryPool pool(13, 7);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 50; ++i) {
        auto* p = static_cast<unsigned char*>(pool.GetBlock());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u);
        std::memset(p, i, 13);
        blocks.push_back(p);
    }
    // Checked only after all 50 blocks are filled, so a later fill that ran into an earlier block
    // shows up.
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 13; ++j)
            ASSERT_EQ(blocks[i][j], i);
}

TEST(MemoryPool, RandomUseKeepsPagesInStepWithLiveBlocks)
{
    TSMemoryPool pool(24, 8);
    std::mt19937 rng(7);
    std::vector<void*> live;
    for (int step = 0; step < 20000; ++step) {
        // About two steps in three allocate, so the live set keeps growing while blocks are freed
        // in random order.
        if (live.empty() || rng() % 3 != 0) {
            live.push_back(pool.GetBlock());
        } else {
            size_t i = rng() % live.size();
            pool.FreeBlock(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_GE(pool.PageCount() * 8, live.size());
    }
    EXPECT_EQ(std::set<void*>(live.begin(), live.end()).size(), live.size());
    for (void* p : live)
        pool.FreeBlock(p);
    EXPECT_EQ(pool.PageCount(), 0u);
}

TEST(MemoryPool, MisuseIsRefused)
{
    TSMemoryPool pool(8, 4);
    TSMemoryPool other(8, 4);
    void* a = pool.GetBlock();
    pool.GetBlock(); // keeps the page alive after `a` is freed
    void* foreign = other.GetBlock();
    EXPECT_THROW(pool.FreeBlock(nullptr), Exception);
    EXPECT_THROW(pool.FreeBlock(foreign), Exception);
    pool.FreeBlock(a);
    // The page is still there, so this tests the block's own state, not a lookup of a released
    // page.
    EXPECT_THROW(pool.FreeBlock(a), Exception);
    EXPECT_THROW(TSMemoryPool(0, 4), Exception);
    EXPECT_THROW(TSMemoryPool(8, 0), Exception);
}
