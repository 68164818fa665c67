// Large blocks of memory mapped on their own and aligned to the 2 MiB huge page, so that the kernel
// may back them with huge pages: the memory files and big row tables touch one page fault per 2 MiB
// instead of one per 4 KiB, which is what a first open costs on a machine where faults are dear.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace large_block {

// The granule of every block, and its alignment (except under the address sanitizer, where
// blocks are plain heap blocks).
constexpr size_t kGranule = size_t(2) << 20;

// `bytes` rounded up to whole granules (at least one).
size_t RoundUp(size_t bytes);

// A fresh zero-filled block of `bytes` (a multiple of kGranule); throws std::bad_alloc.
void* Allocate(size_t bytes);

// Grows `block` of `oldBytes` to `newBytes` (multiples of kGranule): the pages move, the bytes are
// never copied, and the block stays aligned. Answers the block's new address; throws
// std::bad_alloc and leaves `block` as it was.
void* Grow(void* block, size_t oldBytes, size_t newBytes);

// Gives `block` of `bytes` back (nothing for null).
void Release(void* block, size_t bytes) noexcept;

// Tells the address sanitizer that only the first `used` of the `bytes` of `block` may be
// touched, so that an overrun into the rest of the block is caught; nothing in other builds.
// Under the sanitizer every block is a heap block with red zones of its own.
void MarkUsed(void* block, size_t used, size_t bytes) noexcept;

// An allocator for containers that may hold a great many elements (a save's lists of every row):
// from kFrom bytes up their storage is a large block, touched in huge pages, below that the heap.
template <typename T> struct TAllocator {
    using value_type = T;
    static constexpr size_t kFrom = size_t(256) << 10;

    TAllocator() = default;
    template <typename U> TAllocator(const TAllocator<U>&) noexcept { }

    T* allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < kFrom)
            return static_cast<T*>(::operator new(bytes));
        void* block = Allocate(RoundUp(bytes));
        MarkUsed(block, bytes, RoundUp(bytes));
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) noexcept
    {
        const size_t bytes = count * sizeof(T);
        if (bytes >= kFrom)
            Release(block, RoundUp(bytes));
        else
            ::operator delete(block);
    }
    template <typename U> bool operator==(const TAllocator<U>&) const noexcept { return true; }
};

} // namespace large_block

// Slots for small objects made by the hundred thousand (the rows of a database): carved out of
// large blocks in size classes of 16 bytes, so that loading many rows touches one huge page per
// 2 MiB instead of the allocator's fresh 4 KiB pages, and kept on a free list of their size for
// reuse (the blocks stay with the process). Sizes above kLargest go to the global allocator.
namespace small_slots {

constexpr size_t kLargest = 256;

// Room for an object of `bytes`; throws std::bad_alloc.
void* Allocate(size_t bytes);
// Gives back what Allocate answered for the same `bytes` (nothing for null).
void Release(void* slot, size_t bytes) noexcept;

// The size classes behind Allocate and Release: per class a free list and the newest large block
// being carved, under one lock. The program's pool serves the whole process and is never
// destroyed (slots may outlive statics); a pool of one's own gives its blocks back when
// destroyed, so that tests carve from one in every build (under the address sanitizer Allocate
// gives each slot a heap block of its own and leaves the program's pool unused).
class TPool {
public:
    TPool() = default;
    ~TPool();
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;

    // A slot for 1 to kLargest bytes, 16-byte aligned; throws std::bad_alloc.
    void* Allocate(size_t bytes);
    // Puts a slot of the same `bytes` on its class's free list (nothing for null).
    void Release(void* slot, size_t bytes) noexcept;

private:
    static constexpr size_t kStep = 16;
    struct TClass {
        void* Free = nullptr; // each free slot starts with the next one's address
        char* Next = nullptr; // the part of the newest block not handed out yet
        char* End = nullptr;
    };
    std::mutex FLock;
    std::array<TClass, kLargest / kStep> FClasses;
    std::vector<void*> FBlocks;
};

} // namespace small_slots

// An array that grows without moving its elements (references stay valid, like a deque's) and
// indexes in constant time: chunk k holds First << k elements, where First is the power of two
// chosen by the first assign (its whole count) or push_back (a few). Chunks of a granule or more
// are large blocks, smaller ones heap blocks, so a small array costs little and a big one is
// touched in huge pages.
template <typename T> class TStableArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TStableArray() = default;
    TStableArray(const TStableArray&) = delete;
    TStableArray& operator=(const TStableArray&) = delete;
    ~TStableArray() { clear(); }

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    T& operator[](size_t i) { return *Slot(i); }
    const T& operator[](size_t i) const { return *Slot(i); }

    void push_back(const T& value)
    {
        if (FSize == Capacity())
            AddChunk(kSmallest);
        ::new (Slot(FSize)) T(value);
        ++FSize;
    }

    // `count` copies of `value` in place of what was held.
    void assign(size_t count, const T& value)
    {
        clear();
        if (count == 0)
            return;
        AddChunk(count);
        for (size_t i = 0; i < count; ++i)
            ::new (Slot(i)) T(value);
        FSize = count;
    }

    void clear()
    {
        for (size_t k = 0; k < FChunkCount; ++k) {
            const size_t bytes = ChunkBytes(k);
            if (bytes >= large_block::kGranule)
                large_block::Release(FChunks[k], large_block::RoundUp(bytes));
            else
                std::free(FChunks[k]);
            FChunks[k] = nullptr;
        }
        FChunkCount = 0;
        FSize = 0;
        FShift = 0;
    }

private:
    static constexpr size_t kSmallest = 64;

    size_t Capacity() const { return FChunkCount == 0 ? 0 : ((size_t(1) << FChunkCount) - 1) << FShift; }
    size_t ChunkBytes(size_t k) const { return (size_t(1) << (FShift + k)) * sizeof(T); }

    T* Slot(size_t i) const
    {
        const size_t j = i + (size_t(1) << FShift);
        const size_t k = size_t(std::bit_width(j)) - 1 - FShift;
        return FChunks[k] + (j - (size_t(1) << (FShift + k)));
    }

    // One more chunk; the first holds at least `wanted` elements (a power of two).
    void AddChunk(size_t wanted)
    {
        if (FChunkCount == 0)
            FShift = size_t(std::bit_width(std::bit_ceil(std::max(wanted, kSmallest)))) - 1;
        if (FChunkCount == FChunks.size())
            throw std::bad_alloc();
        const size_t bytes = ChunkBytes(FChunkCount);
        void* chunk = bytes >= large_block::kGranule ? large_block::Allocate(large_block::RoundUp(bytes))
                                                     : std::malloc(bytes);
        if (!chunk)
            throw std::bad_alloc();
        if (bytes >= large_block::kGranule)
            large_block::MarkUsed(chunk, bytes, large_block::RoundUp(bytes));
        FChunks[FChunkCount++] = static_cast<T*>(chunk);
    }

    std::array<T*, 40> FChunks {};
    size_t FChunkCount = 0;
    size_t FShift = 0;
    size_t FSize = 0;
};
