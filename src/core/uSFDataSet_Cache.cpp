// The row record cache: ring geometry, node allocation and batch recycling.
#include "uSFDataSet_Cache.h"

#include "uLargeBlock.h"
#include "uSFDataSet.h"

#include <bit>

namespace {
// Pages stay below about this many bytes unless a page of 128 nodes is larger.
constexpr uint64_t MaxPageBytes = 1536000;
// Pages of at least this many bytes come from large blocks.
constexpr size_t LargePageBytes = size_t(256) << 10;
// Pages a large block is made for, at most.
constexpr size_t PagesPerBlock = 4;

// Room for one more element, grown geometrically.
template <typename T> void RoomForOne(std::vector<T>& list)
{
    // Called before a push_back so that the push itself cannot fail on allocation. Capacity goes
    // 8, 16, 32 and so on.
    if (list.size() == list.capacity())
        list.reserve(std::max<size_t>(8, list.capacity() * 2));
}
// Nodes recycled at once when the ring is full.
constexpr int RecycleBatch = 20;
} // namespace

TRowDataMemorier::TRowDataMemorier(TSFClass* cls)
    : FSFClass(cls)
{
}

TRowDataMemorier::~TRowDataMemorier()
{
    FreeAllPages();
}

void TRowDataMemorier::Reset()
{
    FreeAllPages();
    FRowDataSize = uint32_t(FSFClass->DataSize()) + rownode::HeaderSize + SFBuildInFieldSize;
    const uint32_t chunk = FSFClass->ChunkCapacity();
    uint32_t length = std::max<uint32_t>(chunk / 32, 128);
    // Wide rows get shorter pages, but never under 128 nodes. A chunk of 32768 starts at 1024
    // nodes; at 3000 bytes a node that is too much, so 1536000 / 3000 gives 512.
    if (uint64_t(FRowDataSize) * length > MaxPageBytes && length > 128)
        length = std::max<uint32_t>(uint32_t(MaxPageBytes / FRowDataSize), 128);
    // Rounds the length up to a power of two so that NodeAt can shift and mask: 512 gives
    // bit_width(511) = 9, and a chunk of 32768 then has 64 pages.
    FLogOfPageLength = uint16_t(std::bit_width(length - 1));
    FPageLength = 1u << FLogOfPageLength;
    FMaskOfPageLength = FPageLength - 1;
    FPageCapacity = chunk >> FLogOfPageLength;
}

void TRowDataMemorier::FreeAllPages()
{
    for (size_t p = 0; p < FPageList.size(); ++p) {
        for (uint32_t s = 0; s < FPageLength; ++s) {
            uint8_t* node = FPageList[p] + size_t(s) * FRowDataSize;
            // Nodes never used are zero-filled and have a null row. Released nodes are skipped
            // because their row may have taken another node since.
            if (TSFRowItem* row = rownode::Row(node); row && !(rownode::Flags(node) & rownode::Released))
                row->FData = nullptr;
        }
    }
    FPageList.clear();
    for (const TPageBlock& block : FBlocks) {
        if (block.Large)
            large_block::Release(block.Data, block.Bytes);
        else
            delete[] block.Data;
    }
    FBlocks.clear();
    FBlockUsed = 0;
    FFormats.clear();
    FFreeFormats.clear();
    FHead = 0;
    FTail = -1;
}

uint8_t* TRowDataMemorier::NodeAt(int32_t position) const
{
    const uint32_t pos = uint32_t(position);
    // With 128 nodes a page, position 300 is page 2, slot 44.
    return FPageList[pos >> FLogOfPageLength] + size_t(pos & FMaskOfPageLength) * FRowDataSize;
}

void TRowDataMemorier::AddPage()
{
    const size_t bytes = size_t(FPageLength) * FRowDataSize;
    // Room first, so that a block once allocated is always recorded.
    RoomForOne(FPageList);
    RoomForOne(FBlocks);
    if (bytes < LargePageBytes) {
        FBlocks.push_back(TPageBlock {new uint8_t[bytes](), bytes, false});
        FPageList.push_back(FBlocks.back().Data);
        return;
    }
    // The emptiness test must come first, since back() on an empty list is undefined. A new block
    // is made when the last one has no room for a whole page.
    if (FBlocks.empty() || !FBlocks.back().Large || FBlocks.back().Bytes - FBlockUsed < bytes) {
        const size_t pagesLeft = FPageCapacity - FPageList.size();
        const size_t blockBytes = large_block::RoundUp(bytes * std::min(pagesLeft, PagesPerBlock));
        FBlocks.push_back(TPageBlock {static_cast<uint8_t*>(large_block::Allocate(blockBytes)), blockBytes, true});
        FBlockUsed = 0;
    }
    TPageBlock& block = FBlocks.back();
    FPageList.push_back(block.Data + FBlockUsed);
    FBlockUsed += bytes;
    large_block::MarkUsed(block.Data, FBlockUsed, block.Bytes);
}

// Frees the 20 oldest nodes from the head on, so the next 19 allocations need no recycling.
void TRowDataMemorier::RecycleHead()
{
    for (int i = 0; i < RecycleBatch; ++i) {
        uint8_t* node = NodeAt(FHead);
        const uint8_t flags = rownode::Flags(node);
        if (!(flags & rownode::Released)) {
            // Pending changes are written while the node still belongs to its row; after release
            // the record would be overwritten.
            if (flags & rownode::InPendingList)
                FSFClass->FlushRowData(node);
            // The flags are read again, because the flush was given the node and may have changed
            // them.
            rownode::SetFlags(node, rownode::Flags(node) | rownode::Released);
            FreeNodeFormat(node);
            if (!(flags & (rownode::Deleted | rownode::Detached)))
                if (TSFRowItem* row = rownode::Row(node))
                    row->FData = nullptr;
        }
        FHead = int32_t(uint32_t(FHead + 1) & FSFClass->MaskOfChunkCapacity());
    }
}

uint8_t* TRowDataMemorier::AllocRowData(TSFRowItem* row)
{
    uint8_t* node;
    if (row->IsCopyObj()) {
        row->FPrivateData = std::make_unique<uint8_t[]>(FRowDataSize);
        node = row->FPrivateData.get();
    } else {
        FTail = int32_t(uint32_t(FTail + 1) & FSFClass->MaskOfChunkCapacity());
        const uint32_t page = uint32_t(FTail) >> FLogOfPageLength;
        const uint32_t slot = uint32_t(FTail) & FMaskOfPageLength;
        // Tested before the full-ring case: on the first allocation tail and head are both 0, yet
        // the ring is empty and needs a page, not recycling.
        if (slot == 0 && page >= FPageList.size() && FPageList.size() < FPageCapacity)
            AddPage();
        else if (FTail == FHead)
            RecycleHead();
        node = NodeAt(FTail);
        // Clears the record only. The header's format index is still needed by FreeNodeFormat on
        // the next line.
        std::memset(node + rownode::HeaderSize, 0, FRowDataSize - rownode::HeaderSize);
        FreeNodeFormat(node);
        // The pending mark survives reuse because it tells whether the node is listed; the other
        // marks belonged to the former row.
        rownode::SetFlags(node, rownode::Flags(node) & rownode::InPendingList);
    }
    rownode::SetRow(node, row);
    rownode::SetRecNo(node, -1);
    // Attached before the read, as ReadRowData is given the row and not the node.
    row->FData = node;
    if (row->FOrgRecNo != -1) {
        const int32_t recNo = row->SFOwner()->IdRecordClassRecNo(row->FOrgRecNo);
        if (recNo != -1 && !FSFClass->ReadRowData(recNo, row))
            DataSetError(QStringLiteral("FileIn Failed!"));
    }
    return node;
}

TRowFormat* TRowDataMemorier::NodeFormat(const uint8_t* node) const
{
    int32_t index;
    std::memcpy(&index, node + rownode::FormatOffset, 4);
    // Indexes are kept one higher than the position, so a zero-filled node has no formats: index 1
    // is FFormats[0].
    return index > 0 ? FFormats[size_t(index - 1)].get() : nullptr;
}

TRowFormat* TRowDataMemorier::CreateNodeFormat(uint8_t* node)
{
    if (TRowFormat* format = NodeFormat(node))
        return format;
    int32_t index;
    if (FFreeFormats.empty()) {
        FFormats.push_back(std::make_unique<TRowFormat>());
        // Taken after the push, so the new size already is position + 1.
        index = int32_t(FFormats.size());
    } else {
        index = FFreeFormats.back();
        FFreeFormats.pop_back();
        FFormats[size_t(index - 1)] = std::make_unique<TRowFormat>();
    }
    std::memcpy(node + rownode::FormatOffset, &index, 4);
    return FFormats[size_t(index - 1)].get();
}

void TRowDataMemorier::FreeNodeFormat(uint8_t* node)
{
    int32_t index;
    std::memcpy(&index, node + rownode::FormatOffset, 4);
    if (index > 0) {
        // The slot stays in the list and its index is reused, so indexes held by other nodes
        // remain valid.
        FFormats[size_t(index - 1)].reset();
        FFreeFormats.push_back(index);
    }
    const int32_t none = 0;
    std::memcpy(node + rownode::FormatOffset, &none, 4);
}
