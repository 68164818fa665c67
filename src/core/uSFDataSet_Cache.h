// The row record cache of a table: a ring of fixed-size nodes in lazily allocated pages. A
// row that needs its stored record takes a node; when the ring is full the oldest nodes are
// recycled in batches (pending changes written first), which bounds the memory of big tables.
#pragma once

#include "uSSDataSet_Types.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class TSFClass;
class TSFRowItem;

// A node in memory: a 17-byte header, then the row record (built-in area and data area).
// Pointers live only in memory; nothing of a node is ever written to a file as it lies.
namespace rownode {
constexpr int RecNoOffset = 0; // int32: record number in the work stream, -1 none
constexpr int FormatOffset = 4; // int32: index + 1 of the row's formats in the cache, 0 none
constexpr int FlagsOffset = 8; // uint8: flags below
constexpr int RowOffset = 9; // pointer: the row, null once released or deleted
constexpr int HeaderSize = 17;

enum : uint8_t {
    InPendingList = 0x01, // listed in the database's pending writes
    Deleted = 0x02, // the row is deleted; its record is removed at the next write
    Detached = 0x04, // the row was taken out of memory while rows were unloaded
    Released = 0x08, // the node belongs to no row
    FormatsLooked = 0x10, // the row's cell formats were looked up in storage
};

inline int32_t RecNo(const uint8_t* node)
{
    int32_t v;
    std::memcpy(&v, node + RecNoOffset, 4);
    return v;
}
inline void SetRecNo(uint8_t* node, int32_t recNo)
{
    std::memcpy(node + RecNoOffset, &recNo, 4);
}
inline uint8_t Flags(const uint8_t* node)
{
    return node[FlagsOffset];
}
inline void SetFlags(uint8_t* node, uint8_t flags)
{
    node[FlagsOffset] = flags;
}
inline TSFRowItem* Row(const uint8_t* node)
{
    TSFRowItem* row;
    std::memcpy(&row, node + RowOffset, sizeof row);
    return row;
}
inline void SetRow(uint8_t* node, TSFRowItem* row)
{
    std::memcpy(node + RowOffset, &row, sizeof row);
}
inline uint8_t* Record(uint8_t* node)
{
    return node + HeaderSize;
}
} // namespace rownode
static_assert(sizeof(void*) <= 8, "a node keeps its row pointer in 8 bytes");

class TRowDataMemorier {
public:
    explicit TRowDataMemorier(TSFClass* cls);
    ~TRowDataMemorier();
    TRowDataMemorier(const TRowDataMemorier&) = delete;
    TRowDataMemorier& operator=(const TRowDataMemorier&) = delete;

    // Recomputes the geometry from the table's data size and chunk capacity; frees every page
    // (no row may hold a node then: the database is closed).
    void Reset();
    // Attaches a node to `row` (a private zero-filled block for cached and fetched copies) and
    // reads the row's stored record into it. "FileIn Failed!" when a stored row's record cannot
    // be read because the table has no active stream.
    uint8_t* AllocRowData(TSFRowItem* row);
    // Frees every page; rows still holding a node lose it. FTail := -1, FHead := 0.
    void FreeAllPages();

    // The row's cell formats kept with its node; null when none.
    TRowFormat* NodeFormat(const uint8_t* node) const;
    TRowFormat* CreateNodeFormat(uint8_t* node);

    // Node size: table data size + 29 (kept in 32 bits: a table of 65535 data bytes needs more
    // than 16).
    uint32_t RowDataSize() const { return FRowDataSize; }
    uint32_t PageLength() const { return FPageLength; }
    uint32_t PageCapacity() const { return FPageCapacity; }
    int PageCount() const { return int(FPageList.size()); }
    // Bytes of all pages allocated now.
    size_t AllocatedBytes() const { return FPageList.size() * size_t(FPageLength) * FRowDataSize; }
    int32_t Head() const { return FHead; }
    int32_t Tail() const { return FTail; }
    // The node at a ring position (its page must exist).
    uint8_t* NodeAt(int32_t position) const;

private:
    void AddPage();
    void RecycleHead();
    void FreeNodeFormat(uint8_t* node);

    TSFClass* FSFClass;
    uint32_t FRowDataSize = 0;
    uint32_t FPageLength = 128;
    uint16_t FLogOfPageLength = 7;
    uint32_t FMaskOfPageLength = 127;
    uint32_t FPageCapacity = 0;
    // Pages of a large table are carved, zero-filled, out of large blocks (touched a huge page
    // at a time as the ring fills); smaller pages come from the heap.
    std::vector<uint8_t*> FPageList;
    struct TPageBlock {
        uint8_t* Data;
        size_t Bytes;
        bool Large;
    };
    std::vector<TPageBlock> FBlocks;
    size_t FBlockUsed = 0; // bytes of the last large block carved into pages
    int32_t FHead = 0;
    int32_t FTail = -1;
    std::vector<std::unique_ptr<TRowFormat>> FFormats; // by node format index - 1
    std::vector<int32_t> FFreeFormats;
};
