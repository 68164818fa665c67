// Slice cache of record streams (see uSFileCache.h).
#include "uSFileCache.h"

#include "uSFile.h"

#include <bit>
#include <cstring>

// Keeps recently used slices of fixed-size records in memory, so repeated record access avoids
// file reads. Seek finds a record's slice through FSlices or has Load read it, reusing the first
// buffer of the linked list once FMemCapacity is reached. MarkWritten flags the slice of the last
// Seek, and its bytes reach the file on eviction, WriteBack or Invalidate.
TStreamCache::TStreamCache(
    TSStream* stream, int32_t sliceLen, int32_t recordSize, int32_t memCapacity, int64_t basePos)
    : FSliceLen(sliceLen)
    , FRecordSize(recordSize)
    , FBasePos(basePos)
    , FMemCapacity(std::max(memCapacity, 1))
    , FStream(stream)
{
    if (sliceLen <= 0 || !std::has_single_bit(uint32_t(sliceLen)))
        throw EArrayException(QStringLiteral("SliceLen of StreamCache must be 2^n."));
    FLenShift = std::countr_zero(uint32_t(sliceLen));
}

TStreamCache::~TStreamCache() = default;

void TStreamCache::Unlink(TSliceMemHead* head)
{
    (head->FPrior ? head->FPrior->FNext : FMemFirst) = head->FNext;
    (head->FNext ? head->FNext->FPrior : FMemLast) = head->FPrior;
    head->FNext = head->FPrior = nullptr;
}

void TStreamCache::LinkLast(TSliceMemHead* head)
{
    head->FPrior = FMemLast;
    head->FNext = nullptr;
    (FMemLast ? FMemLast->FNext : FMemFirst) = head;
    FMemLast = head;
}

void TStreamCache::WriteSlice(TSliceMemHead* head)
{
    // FPos was fixed when the slice was loaded, so a later SetBasePos does not move where it is
    // written.
    FStream->File().writeAllAt(head->FPos, head->FData.data(), int64_t(head->FData.size()));
    head->FWritten = false;
}

TStreamCache::TSliceMemHead* TStreamCache::Load(int64_t slice)
{
    TSliceMemHead* head;
    if (FMemCount < FMemCapacity) {
        FBuffers.push_back(std::make_unique<TSliceMemHead>());
        head = FBuffers.back().get();
        head->FData.assign(size_t(FSliceLen) * size_t(FRecordSize), 0);
        ++FMemCount;
    } else {
        head = FMemFirst;
        // Changes must reach the file before this buffer is refilled with another slice.
        if (head->FWritten)
            WriteSlice(head);
        Unlink(head);
        FSlices[size_t(head->FIndex)] = nullptr;
    }
    head->FIndex = slice;
    head->FPos = FBasePos + slice * int64_t(FSliceLen) * FRecordSize;
    head->FWritten = false;
    try {
        const int64_t got
            = FStream->File().readAt(head->FPos, head->FData.data(), int64_t(head->FData.size()));
        // A slice reaching past the end of the file reads short; zeroing the rest clears what the
        // reused buffer held before.
        std::memset(head->FData.data() + got, 0, head->FData.size() - size_t(got));
    } catch (const std::exception&) {
        head->FIndex = -1;
        LinkLast(head);
        throw EArrayException(QStringLiteral("File Record Seek Error. Seek Pos: %1").arg(head->FPos));
    }
    if (size_t(slice) >= FSlices.size())
        FSlices.resize(size_t(slice) + 1, nullptr);
    FSlices[size_t(slice)] = head;
    LinkLast(head);
    return head;
}

uint8_t* TStreamCache::Seek(int32_t recNo)
{
    const int64_t slice = int64_t(recNo) >> FLenShift;
    TSliceMemHead* head = FCurHead;
    // Another record of the current slice needs neither lookup nor relinking.
    if (!head || head->FIndex != slice) {
        head = size_t(slice) < FSlices.size() ? FSlices[size_t(slice)] : nullptr;
        if (head) {
            Unlink(head);
            LinkLast(head);
        } else {
            head = Load(slice);
        }
        FCurHead = head;
    }
    // With 64 slots per slice, record 70 is in slice 1 (70 >> 6) at slot 6 (70 & 63).
    return head->FData.data() + size_t(recNo & (FSliceLen - 1)) * size_t(FRecordSize);
}

// Needs an earlier Seek, since FCurHead is null at first and after Invalidate.
void TStreamCache::MarkWritten()
{
    FCurHead->FWritten = true;
    FWritten = true;
}

void TStreamCache::WriteBack()
{
    if (!FWritten)
        return;
    for (TSliceMemHead* head = FMemFirst; head; head = head->FNext)
        if (head->FWritten && head->FIndex >= 0)
            WriteSlice(head);
    FWritten = false;
}

void TStreamCache::Invalidate()
{
    // Must come first, as clearing FBuffers frees the slices and any unwritten changes.
    WriteBack();
    FSlices.clear();
    FBuffers.clear();
    FMemFirst = FMemLast = FCurHead = nullptr;
    FMemCount = 0;
}
