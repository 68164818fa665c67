// A pool of fixed-size memory blocks for the database's many small objects of equal size
// (hash-table entries): blocks come from whole pages, and a page is released once empty.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-size block allocation. Blocks are not cleared on reuse.
class ISMemoryPool {
public:
    virtual ~ISMemoryPool() = default;
    // The address of a free block of the pool's block size, aligned for any pointer or
    // 64-bit value. Throws std::bad_alloc when no page can be allocated.
    virtual void* GetBlock() = 0;
    // Gives a block taken from this pool back. Throws Exception for null, for a block of
    // another pool and for a block given back twice (the address must come from a pool).
    virtual void FreeBlock(void* ABlock) = 0;
    // Usable bytes of every block.
    virtual uint32_t BlockSize() const = 0;
};

// Pages hold `APageLength` blocks each. Taking and returning a block are constant-time
// list operations; a page whose blocks are all free again is released at once. Destroying
// the pool releases every page still held, so no block may outlive its pool.
class TSMemoryPool final : public ISMemoryPool {
public:
    // ABlockSize > 0 and APageLength > 0, else Exception.
    TSMemoryPool(uint32_t ABlockSize, uint16_t APageLength);
    ~TSMemoryPool() override;
    TSMemoryPool(const TSMemoryPool&) = delete;
    TSMemoryPool& operator=(const TSMemoryPool&) = delete;

    void* GetBlock() override;
    void FreeBlock(void* ABlock) override;

    uint32_t BlockSize() const override { return FBlockSize; }
    uint16_t PageLength() const { return FPageLength; }
    // Pages currently allocated.
    uint32_t PageCount() const { return FPageCount; }

    struct TPage;

private:
    void MakePage();
    void Unlink(TPage* APage);
    void UnlinkAvailable(TPage* APage);
    void AppendAvailable(TPage* APage);

    uint32_t FBlockSize;
    uint16_t FPageLength;
    size_t FStride; // bytes per block: its header word and the payload, rounded for alignment
    uint32_t FPageCount = 0;
    TPage* FHead = nullptr; // every page, in allocation order
    TPage* FLast = nullptr;
    TPage* FHeadAvl = nullptr; // the pages that have a free block
    TPage* FLastAvl = nullptr;
};
