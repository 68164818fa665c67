// Large blocks mapped on their own at 2 MiB boundaries and offered to the kernel's huge pages;
// elsewhere plain aligned heap blocks.
#include "uLargeBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TENVORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENVORA_ASAN 1
#endif
#endif
#ifdef TENVORA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

#ifdef TENVORA_ASAN
// Under the address sanitizer large blocks come from the heap, which it watches, and are never
// mapped on their own: an overrun past a block's end meets the heap's red zone, and a block
// that grew is a new one, so a pointer kept into the old one is caught as well. They are not
// aligned (the huge pages do not matter there) and come zeroed from calloc, which takes blocks
// this large fresh from the kernel, so only the pages a caller touches are ever cleared.
void* HeapBlock(size_t bytes)
{
    void* block = std::calloc(1, bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

#endif

#if defined(__linux__) && !defined(TENVORA_ASAN)
// A mapping of `bytes` starting at a granule boundary: a larger mapping is made and its ends
// beyond the aligned range given back.
void* MapAligned(size_t bytes)
{
    const size_t span = bytes + large_block::kGranule;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = uintptr_t(raw);
    const uintptr_t aligned = (start + large_block::kGranule - 1) & ~uintptr_t(large_block::kGranule - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    return reinterpret_cast<void*>(aligned);
}

void AdviseHuge(void* block, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    madvise(block, bytes, MADV_HUGEPAGE); // advice only: nothing changes where it is not followed
#else
    (void)block;
    (void)bytes;
#endif
}
#endif

} // namespace

size_t large_block::RoundUp(size_t bytes)
{
    return (std::max<size_t>(bytes, 1) + kGranule - 1) / kGranule * kGranule;
}

void* large_block::Allocate(size_t bytes)
{
#if defined(TENVORA_ASAN)
    return HeapBlock(bytes);
#elif defined(__linux__)
    void* block = MapAligned(bytes);
    AdviseHuge(block, bytes);
    return block;
#else
    void* block = std::aligned_alloc(kGranule, bytes);
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, bytes);
    return block;
#endif
}

void* large_block::Grow(void* block, size_t oldBytes, size_t newBytes)
{
    if (!block)
        return Allocate(newBytes);
    if (newBytes <= oldBytes)
        return block;
#if defined(TENVORA_ASAN)
    void* grown = HeapBlock(newBytes);
    ASAN_UNPOISON_MEMORY_REGION(block, oldBytes);
    std::memcpy(grown, block, oldBytes);
    std::free(block);
    return grown;
#elif defined(__linux__)
    // In place when the addresses after the block are free, else moved to a fresh aligned range
    // (mremap replaces that range's mapping with the block's pages).
    if (mremap(block, oldBytes, newBytes, 0) != MAP_FAILED) {
        AdviseHuge(block, newBytes);
        return block;
    }
    void* target = MapAligned(newBytes);
    void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        munmap(target, newBytes);
        throw std::bad_alloc();
    }
    AdviseHuge(moved, newBytes);
    return moved;
#else
    void* grown = Allocate(newBytes);
    std::memcpy(grown, block, oldBytes);
    std::free(block);
    return grown;
#endif
}

void large_block::Release(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
#if defined(TENVORA_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    std::free(block);
#elif defined(__linux__)
    munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

void large_block::MarkUsed(void* block, size_t used, size_t bytes) noexcept
{
#ifdef TENVORA_ASAN
    if (!block || used > bytes)
        return;
    ASAN_UNPOISON_MEMORY_REGION(block, used);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + used, bytes - used);
#else
    (void)block;
    (void)used;
    (void)bytes;
#endif
}

namespace {

small_slots::TPool& ProgramPool()
{
    static auto* pool = new small_slots::TPool; // never destroyed: slots may outlive statics
    return *pool;
}

#ifdef TENVORA_ASAN
// Each slot its own heap block, with red zones between neighbours that the sanitizer sees.
constexpr bool kOwnBlocks = true;
#else
constexpr bool kOwnBlocks = false;
#endif

} // namespace

small_slots::TPool::~TPool()
{
    for (void* block : FBlocks)
        large_block::Release(block, large_block::kGranule);
}

void* small_slots::TPool::Allocate(size_t bytes)
{
    const size_t index = (std::max<size_t>(bytes, 1) - 1) / kStep;
    const size_t slotSize = (index + 1) * kStep;
    const std::lock_guard<std::mutex> hold(FLock);
    TClass& cls = FClasses[index];
    if (void* slot = cls.Free) {
        cls.Free = *static_cast<void**>(slot);
        return slot;
    }
    if (size_t(cls.End - cls.Next) < slotSize) {
        FBlocks.reserve(FBlocks.size() + 1);
        cls.Next = static_cast<char*>(large_block::Allocate(large_block::kGranule));
        FBlocks.push_back(cls.Next);
        cls.End = cls.Next + large_block::kGranule / slotSize * slotSize;
    }
    void* slot = cls.Next;
    cls.Next += slotSize;
    return slot;
}

void small_slots::TPool::Release(void* slot, size_t bytes) noexcept
{
    if (!slot)
        return;
    const std::lock_guard<std::mutex> hold(FLock);
    TClass& cls = FClasses[(std::max<size_t>(bytes, 1) - 1) / kStep];
    *static_cast<void**>(slot) = cls.Free;
    cls.Free = slot;
}

void* small_slots::Allocate(size_t bytes)
{
    if (bytes > kLargest || kOwnBlocks)
        return ::operator new(bytes);
    return ProgramPool().Allocate(bytes);
}

void small_slots::Release(void* slot, size_t bytes) noexcept
{
    if (!slot)
        return;
    if (bytes > kLargest || kOwnBlocks) {
        ::operator delete(slot);
        return;
    }
    ProgramPool().Release(slot, bytes);
}
