// The upgrade copy: a record stream copied slot by slot into a new record file whose fields
// have grown, shrunk or been appended, re-enciphering the record data on the way.
#include "uSFile.h"

#include "uSFileCache.h"

#include <QtEndian>
#include <cstring>

using namespace sfile_format;

namespace {

// The new record data from the old: resized fields, then the appended bytes.
void upgradeData(const uint8_t* oldData, int32_t oldLen, const std::vector<TFldUpgradeRec>& upgrades,
    const uint8_t* defaults, int64_t appended, std::vector<uint8_t>& out)
{
    out.clear();
    int32_t p = 0;
    for (const TFldUpgradeRec& u : upgrades) {
        const int32_t end = u.Shift + u.OrigSize;
        // Bytes from p to the field's end are kept, less the tail a shrinking field loses. With p
        // 0, Shift 10 and OrigSize 20, a SizeDiff of -5 keeps 25 bytes; +4 keeps 30 and adds 4
        // zeros. Either way p moves to 30.
        const int32_t keep = end - p - (u.SizeDiff < 0 ? std::min<int32_t>(-u.SizeDiff, u.OrigSize) : 0);
        out.insert(out.end(), oldData + p, oldData + p + keep);
        if (u.SizeDiff > 0)
            out.insert(out.end(), size_t(u.SizeDiff), 0);
        p = end;
    }
    out.insert(out.end(), oldData + p, oldData + oldLen);
    // defaults, when given, must hold at least `appended` bytes.
    if (defaults)
        out.insert(out.end(), defaults, defaults + appended);
    else
        out.insert(out.end(), size_t(appended), 0);
}

} // namespace

bool UpgradeRecordStream(TSDSRecordStream& oldStream, TSDSRecordFile& newFile, const uint8_t* defaults,
    const std::vector<TFldUpgradeRec>& upgrades)
{
    const int32_t oldLen = oldStream.FDataLen;
    int64_t sizeDiffs = 0;
    int32_t p = 0;
    for (const TFldUpgradeRec& u : upgrades) {
        // Upgrades must be in ascending order, must not overlap, must lie within the old data and
        // cannot shrink a field below nothing. upgradeData relies on this for its copy ranges.
        if (u.Shift < p || u.Shift + u.OrigSize > oldLen || u.SizeDiff < -int32_t(u.OrigSize))
            throw EArrayException(QStringLiteral("Invalid Field Upgrade Record!"));
        p = u.Shift + u.OrigSize;
        sizeDiffs += u.SizeDiff;
    }
    // Whatever the resized fields do not explain is appended. Old length 100, differences -5 and
    // +4 and new length 110 give 110 - 100 + 1 = 11 bytes.
    const int64_t appended = int64_t(newFile.FDataLen) - oldLen - sizeDiffs;
    // Chaining and indexing must match because the bytes ahead of the record data are copied
    // unchanged, using the old stream's shift for both files.
    if (appended < 0 || newFile.FChainedRec != oldStream.FChainedRec || newFile.FIndexed != oldStream.FIndexed
        || newFile.FCapacity != 0)
        throw EArrayException(QStringLiteral("Invalid Field Upgrade Record!"));
    if (oldStream.FCache)
        oldStream.FCache.reset(); // the old stream is read directly below; flushed by the caller

    const int shift = oldStream.FRecDataShift;
    std::vector<uint8_t> oldSlot(static_cast<size_t>(oldStream.FRecordSize));
    std::vector<uint8_t> plain(static_cast<size_t>(oldLen));
    std::vector<uint8_t> data;
    std::vector<uint8_t> newSlot(static_cast<size_t>(newFile.FRecordSize));
    std::vector<uint8_t> run;
    int64_t writePos = newFile.FRecordBaseOffset;
    auto flushRun = [&] {
        newFile.FStream->File().writeAllAt(writePos, run.data(), int64_t(run.size()));
        writePos += int64_t(run.size());
        run.clear();
    };
    // The loop runs over the capacity, not the count: deleted slots are copied too, so record
    // numbers and the free list stay valid.
    for (int32_t recNo = 0; recNo < oldStream.FCapacity; ++recNo) {
        oldStream.FStream->File().readExactAt(
            oldStream.SlotPos(recNo), oldSlot.data(), int64_t(oldSlot.size()));
        int32_t state;
        std::memcpy(&state, oldSlot.data(), 4);
        // Only live records are decoded and encoded again for the new file. Other slots keep their
        // raw data bytes, yet still pass through upgradeData to reach the new length.
        const bool live = qFromLittleEndian(state) == kLiveRecord;
        if (live)
            oldStream.DecodeData(oldSlot.data() + shift, plain.data());
        else
            std::memcpy(plain.data(), oldSlot.data() + shift, plain.size());
        upgradeData(plain.data(), oldLen, upgrades, defaults, appended, data);
        // Clearing keeps bytes of the previous record out of any part of the slot not written
        // below.
        std::fill(newSlot.begin(), newSlot.end(), 0);
        std::memcpy(newSlot.data(), oldSlot.data(), size_t(shift));
        if (live)
            newFile.EncodeData(data.data(), newSlot.data() + shift);
        else
            std::memcpy(newSlot.data() + shift, data.data(), data.size());
        run.insert(run.end(), newSlot.begin(), newSlot.end());
        if (run.size() >= (1u << 20))
            flushRun();
    }
    // This writes the last partial batch and leaves writePos just past the final slot, where the
    // tail copy starts.
    flushRun();
    // Bytes behind the old stream's last slot follow unchanged, in pieces of up to 1 MiB.
    const int64_t tailStart = oldStream.EndPosition();
    const int64_t tail = oldStream.FStream->Size() - tailStart;
    run.resize(1u << 20);
    for (int64_t done = 0; done < tail;) {
        const int64_t n = std::min<int64_t>(tail - done, int64_t(run.size()));
        oldStream.FStream->File().readExactAt(tailStart + done, run.data(), n);
        newFile.FStream->File().writeAllAt(writePos + done, run.data(), n);
        done += n;
    }
    std::memcpy(newFile.FHeaderRec.data() + hdr::kCreateVersion,
        oldStream.FHeaderRec.data() + hdr::kCreateVersion, 4);
    // Counts and header come last, after the slots they describe have been written.
    newFile.FCount = oldStream.FCount;
    newFile.FCapacity = oldStream.FCapacity;
    newFile.FFirstDel = oldStream.FFirstDel;
    newFile.SyncHeaderCounts();
    newFile.WriteHeader();
    return true;
}
