// The slice cache of a growing record stream: slots are read and written in whole slices of
// 2^n slots, at most a given number of slices in memory, least recently used evicted first.
#pragma once

#include "uSFileStream.h"

#include <cstdint>
#include <memory>
#include <vector>

class TStreamCache {
public:
    // sliceLen must be a power of two (else EArrayException "SliceLen of StreamCache must be
    // 2^n."); recordSize is the slot size S, basePos the slot base B.
    TStreamCache(
        TSStream* stream, int32_t sliceLen, int32_t recordSize, int32_t memCapacity, int64_t basePos);
    ~TStreamCache();
    TStreamCache(const TStreamCache&) = delete;
    TStreamCache& operator=(const TStreamCache&) = delete;

    // The slot bytes of record recNo in memory, loading its slice when needed. Valid until the
    // next Seek. A slice that cannot be read raises EArrayException "File Record Seek Error.
    // Seek Pos: <position>".
    uint8_t* Seek(int32_t recNo);
    // Marks the slice last sought as written.
    void MarkWritten();
    // Writes every written slice back whole.
    void WriteBack();
    // Writes back and forgets every slice (before the byte stream is changed directly).
    void Invalidate();
    void SetBasePos(int64_t basePos) { FBasePos = basePos; }

private:
    struct TSliceMemHead {
        int64_t FPos = 0;
        int64_t FIndex = -1;
        bool FWritten = false;
        TSliceMemHead* FNext = nullptr; // towards the most recently used
        TSliceMemHead* FPrior = nullptr;
        std::vector<uint8_t> FData;
    };

    void Unlink(TSliceMemHead* head);
    void LinkLast(TSliceMemHead* head);
    void WriteSlice(TSliceMemHead* head);
    TSliceMemHead* Load(int64_t slice);

    int32_t FSliceLen;
    int FLenShift = 0;
    int32_t FRecordSize;
    int64_t FBasePos;
    std::vector<TSliceMemHead*> FSlices; // slice number -> buffer in memory (null when not)
    std::vector<std::unique_ptr<TSliceMemHead>> FBuffers;
    TSliceMemHead* FMemFirst = nullptr; // least recently used
    TSliceMemHead* FMemLast = nullptr;
    int32_t FMemCapacity;
    int32_t FMemCount = 0;
    TSliceMemHead* FCurHead = nullptr;
    TSStream* FStream;
    bool FWritten = false;
};
