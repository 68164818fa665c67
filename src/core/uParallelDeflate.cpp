// Deflating a large byte stream on a few threads into one zlib stream: each block is a raw
// deflate primed with the 32 KiB before it and ended by a sync flush (the last one finishes the
// stream), so the blocks join into one valid stream behind a zlib header.
#include "uParallelDeflate.h"

#include "uLargeBlock.h"
#include "uProcess.h"
#include "uSFileStream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>
#ifdef TENVORA_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

constexpr int64_t kDictionary = int64_t(32) << 10; // deflate's window
constexpr int kMaxThreads = 4;

std::atomic<parallel_deflate::TBlockHook> g_blockHook {nullptr};

[[noreturn]] void deflateFailed(int rc)
{
    if (rc == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw EStreamError(QStringLiteral("Stream write error"));
}

// One block on its way: its input (with the dictionary before it), its compressed bytes and the
// checksum of its input. The buffers are parts of the deflate's block of memory.
struct TDeflateJob {
    int64_t Index = 0;
    int64_t Length = 0;
    int64_t DictionaryLength = 0;
    const uint8_t* Input = nullptr; // DictionaryLength bytes before it belong to the job too
    bool Last = false;
    uint8_t* Copy = nullptr; // room for the input when it is not in memory
    uint8_t* Room = nullptr; // room for the output
    size_t RoomSize = 0;
    std::vector<uint8_t> Overflow; // the output when it outgrew its room (never seen)
    const uint8_t* Output = nullptr;
    int64_t OutputLength = 0;
    uLong Adler = 1;
    bool Done = false;
    std::exception_ptr Error;
};

// A worker's part of the deflate's memory, where the deflater keeps its state; what zlib wants
// beyond it comes from the heap.
struct TDeflaterRoom {
    uint8_t* Begin = nullptr;
    uint8_t* Next = nullptr;
    uint8_t* End = nullptr;

    static voidpf Alloc(voidpf opaque, uInt items, uInt size)
    {
        auto* room = static_cast<TDeflaterRoom*>(opaque);
        const size_t bytes = (size_t(items) * size + 63) & ~size_t(63);
        if (size_t(room->End - room->Next) >= bytes) {
            uint8_t* at = room->Next;
            room->Next += bytes;
            return at;
        }
        return std::malloc(bytes);
    }
    static void Free(voidpf opaque, voidpf address)
    {
        const auto* room = static_cast<TDeflaterRoom*>(opaque);
        const auto* at = static_cast<const uint8_t*>(address);
        if (at < room->Begin || at >= room->End)
            std::free(address);
    }
};

// Where a block's compressed bytes go: its room first, then a heap buffer twice as large each
// time the output outgrows what it has (never seen: the room holds a block that does not shrink).
class TBlockOutput {
public:
    explicit TBlockOutput(TDeflateJob& job)
        : FJob(job)
        , FOut(job.Room)
        , FCapacity(job.RoomSize)
    {
        job.OutputLength = 0;
    }
    uint8_t* Next() const { return FOut + FJob.OutputLength; }
    size_t Left() const { return FCapacity - size_t(FJob.OutputLength); }
    void Advance(size_t left) { FJob.OutputLength = int64_t(FCapacity - left); }
    void Grow()
    {
        if (FOut == FJob.Room)
            FJob.Overflow.assign(FOut, FOut + FJob.OutputLength);
        FCapacity *= 2;
        FJob.Overflow.resize(FCapacity);
        FOut = FJob.Overflow.data();
    }
    void Finish() { FJob.Output = FOut; }

private:
    TDeflateJob& FJob;
    uint8_t* FOut;
    size_t FCapacity;
};

#ifdef TENVORA_HAVE_ISAL

// ISA-L's stream and its level buffer in a worker's part of the deflate's memory.
constexpr size_t kIsalStreamRoom = (sizeof(isal_zstream) + 63) & ~size_t(63);
constexpr size_t kIsalLevelRoom
    = std::max({size_t(ISAL_DEF_LVL1_DEFAULT), size_t(ISAL_DEF_LVL2_DEFAULT), size_t(ISAL_DEF_LVL3_DEFAULT)});
constexpr size_t kDeflaterRoom = kIsalStreamRoom + kIsalLevelRoom;

// ISA-L's level for zlib's: its level 1 (its fast level, with Huffman codes made for each block,
// smaller output than zlib's level 1) for zlib's fastest, its heavier ones for the others.
uint32_t IsalLevelOf(int level)
{
    if (level == 0)
        return 0;
    if (level == 1)
        return 1;
    return level <= 6 ? 2 : 3; // zlib's default (-1) is its 6
}

// A raw deflate stream of one worker, reset for each block. Its streams are standard deflate;
// only the bytes differ from zlib's.
class TBlockDeflater {
public:
    TBlockDeflater(int level, TDeflaterRoom& room)
        : FS(new (room.Begin) isal_zstream)
    {
        isal_deflate_init(FS);
        FS->level = IsalLevelOf(level);
        if (FS->level > 0) {
            FS->level_buf = room.Begin + kIsalStreamRoom;
            FS->level_buf_size = uint32_t(kIsalLevelRoom);
        }
        FS->gzip_flag = IGZIP_DEFLATE;
    }
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;

    void Run(TDeflateJob& job)
    {
        if (const parallel_deflate::TBlockHook hook = g_blockHook.load())
            hook(job.Index);
        isal_deflate_reset(FS);
        if (job.DictionaryLength > 0
            && isal_deflate_set_dict(FS, const_cast<uint8_t*>(job.Input - job.DictionaryLength),
                   uint32_t(job.DictionaryLength))
                != COMP_OK)
            deflateFailed(Z_STREAM_ERROR);
        job.Adler = libdeflate_adler32(1, job.Input, size_t(job.Length));
        FS->next_in = const_cast<uint8_t*>(job.Input); // deflate only reads its input
        FS->avail_in = uint32_t(job.Length);
        FS->end_of_stream = job.Last ? 1 : 0;
        FS->flush = job.Last ? NO_FLUSH : SYNC_FLUSH;
        TBlockOutput out(job);
        for (;;) {
            FS->next_out = out.Next();
            FS->avail_out = uint32_t(out.Left());
            if (isal_deflate(FS) != COMP_OK)
                deflateFailed(Z_STREAM_ERROR);
            out.Advance(FS->avail_out);
            // Through once the final block is written, or, for a sync flush, once every input byte
            // is taken and output room is left (or the next block's header is due).
            const bool through = job.Last
                ? FS->internal_state.state == ZSTATE_END
                : FS->avail_in == 0 && (FS->avail_out > 0 || FS->internal_state.state == ZSTATE_NEW_HDR);
            if (through)
                break;
            if (FS->avail_out > 0)
                deflateFailed(Z_STREAM_ERROR);
            out.Grow();
        }
        out.Finish();
    }

private:
    isal_zstream* FS; // in the worker's room, which outlives it
};

#else

// zlib's state for a raw deflate of the default window and memory is about 262 KiB.
constexpr size_t kDeflaterRoom = size_t(320) << 10;

// A raw deflate stream of one worker, reset for each block.
class TBlockDeflater {
public:
    TBlockDeflater(int level, TDeflaterRoom& room)
    {
        FZ.zalloc = &TDeflaterRoom::Alloc;
        FZ.zfree = &TDeflaterRoom::Free;
        FZ.opaque = &room;
        const int rc = deflateInit2(&FZ, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            deflateFailed(rc);
    }
    ~TBlockDeflater() { deflateEnd(&FZ); }
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;

    void Run(TDeflateJob& job)
    {
        if (const parallel_deflate::TBlockHook hook = g_blockHook.load())
            hook(job.Index);
        int rc = deflateReset(&FZ);
        if (rc == Z_OK && job.DictionaryLength > 0)
            rc = deflateSetDictionary(&FZ, job.Input - job.DictionaryLength, uInt(job.DictionaryLength));
        if (rc != Z_OK)
            deflateFailed(rc);
        // The vectorised checksum: zlib's own costs about a tenth of the deflate at level 1.
        job.Adler = libdeflate_adler32(1, job.Input, size_t(job.Length));
        FZ.next_in = const_cast<Bytef*>(job.Input); // deflate only reads its input
        FZ.avail_in = uInt(job.Length);
        const int flush = job.Last ? Z_FINISH : Z_SYNC_FLUSH;
        TBlockOutput out(job);
        for (;;) {
            FZ.next_out = out.Next();
            FZ.avail_out = uInt(out.Left());
            rc = deflate(&FZ, flush);
            out.Advance(FZ.avail_out);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                deflateFailed(rc);
            // A sync flush is through when output room is left; anything else wants more room.
            if (FZ.avail_out > 0) {
                if (rc == Z_OK && !job.Last)
                    break;
                deflateFailed(Z_STREAM_ERROR);
            }
            out.Grow();
        }
        out.Finish();
    }

private:
    z_stream FZ {};
};

#endif

// The workers and the blocks they are given; the calling thread hands out blocks and writes
// the finished ones in order. Stopping (also on the way out of a failure) lets every worker end
// before the jobs go.
class TDeflateCrew {
public:
    // `copies`: the jobs need room for their input too. With one thread no worker is started:
    // the calling thread deflates each block as it is submitted.
    TDeflateCrew(int threads, size_t jobSlots, int level, bool copies)
        : FJobs(jobSlots)
        , FRooms(size_t(threads))
    {
        const size_t room = Aligned(size_t(compressBound(uLong(parallel_deflate::kBlockSize))) + 64);
        const size_t copy = copies ? size_t(kDictionary + parallel_deflate::kBlockSize) : 0;
        FArenaBytes = large_block::RoundUp(FRooms.size() * kDeflaterRoom + jobSlots * (room + copy));
        FArena.reset(static_cast<uint8_t*>(large_block::Allocate(FArenaBytes)));
        uint8_t* next = FArena.get();
        for (TDeflaterRoom& deflaterRoom : FRooms) {
            deflaterRoom.Begin = deflaterRoom.Next = next;
            deflaterRoom.End = next += kDeflaterRoom;
        }
        for (TDeflateJob& job : FJobs) {
            job.Room = next;
            job.RoomSize = room;
            next += room;
            if (copies) {
                job.Copy = next;
                next += copy;
            }
        }
        if (threads > 1) {
            FWorkers.reserve(size_t(threads));
            try {
                for (TDeflaterRoom& deflaterRoom : FRooms)
                    FWorkers.emplace_back([this, level, &deflaterRoom] { Work(level, deflaterRoom); });
            } catch (const std::system_error&) {
                // Fewer threads than asked for; with none at all the calling thread deflates.
            }
        }
        if (FWorkers.empty())
            FInline = std::make_unique<TBlockDeflater>(level, FRooms.front());
    }
    ~TDeflateCrew()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWorkReady.notify_all();
        for (std::thread& worker : FWorkers)
            worker.join();
    }
    TDeflateCrew(const TDeflateCrew&) = delete;
    TDeflateCrew& operator=(const TDeflateCrew&) = delete;

    // The job slot of block `index` (free once the block `index - slots` was taken back).
    TDeflateJob& Slot(int64_t index) { return FJobs[size_t(index) % FJobs.size()]; }
    size_t Slots() const { return FJobs.size(); }

    void Submit(TDeflateJob& job)
    {
        if (FInline) {
            job.Error = nullptr;
            FInline->Run(job);
            job.Done = true;
            return;
        }
        {
            std::lock_guard lock(FMutex);
            job.Done = false;
            job.Error = nullptr;
            FQueue.push_back(&job);
        }
        FWorkReady.notify_one();
    }

    // Waits for `job`; raises what its worker raised.
    void Wait(TDeflateJob& job)
    {
        std::unique_lock lock(FMutex);
        FJobDone.wait(lock, [&] { return job.Done; });
        if (job.Error)
            std::rethrow_exception(job.Error);
    }

private:
    static size_t Aligned(size_t bytes) { return (bytes + 63) & ~size_t(63); }

    void Work(int level, TDeflaterRoom& room)
    {
        std::unique_ptr<TBlockDeflater> deflater;
        std::exception_ptr setupError;
        try {
            deflater = std::make_unique<TBlockDeflater>(level, room);
        } catch (...) {
            setupError = std::current_exception();
        }
        for (;;) {
            TDeflateJob* job;
            {
                std::unique_lock lock(FMutex);
                FWorkReady.wait(lock, [&] { return FStop || FQueue.size() > FTaken; });
                if (FStop)
                    return;
                job = FQueue[FTaken++];
            }
            std::exception_ptr error = setupError;
            if (!error)
                try {
                    deflater->Run(*job);
                } catch (...) {
                    error = std::current_exception();
                }
            {
                std::lock_guard lock(FMutex);
                job->Error = error;
                job->Done = true;
            }
            FJobDone.notify_all();
        }
    }

    struct TArenaRelease {
        size_t* Bytes;
        void operator()(uint8_t* block) const { large_block::Release(block, *Bytes); }
    };

    size_t FArenaBytes = 0;
    std::unique_ptr<uint8_t, TArenaRelease> FArena {nullptr, TArenaRelease {&FArenaBytes}};
    std::vector<TDeflateJob> FJobs;
    std::vector<TDeflaterRoom> FRooms;
    std::vector<std::thread> FWorkers;
    std::unique_ptr<TBlockDeflater> FInline; // when no worker could be started
    std::mutex FMutex;
    std::condition_variable FWorkReady;
    std::condition_variable FJobDone;
    std::vector<TDeflateJob*> FQueue; // every job handed out, in order
    size_t FTaken = 0;
    bool FStop = false;
};

} // namespace

const char* parallel_deflate::DeflaterName()
{
#ifdef TENVORA_HAVE_ISAL
    return "isa-l";
#else
    return "zlib";
#endif
}

void parallel_deflate::SetBlockHook(TBlockHook hook)
{
    g_blockHook.store(hook);
}

void parallel_deflate::Deflate(
    const TInput& input, int level, const std::function<void(const uint8_t*, int64_t)>& write)
{
    const int64_t size = input.Size;
    const int64_t blocks = std::max<int64_t>(1, (size + kBlockSize - 1) / kBlockSize);
    // More workers than blocks, or than the processors this process may use, only add switching.
    const int64_t wanted = input.Threads > 0 ? input.Threads : platform::UsableCores();
    const int threads = int(std::clamp<int64_t>(std::min(wanted, blocks), 1, kMaxThreads));
    // One slot per worker would leave it idle while its block is written; inline, one is enough.
    TDeflateCrew crew(threads, threads > 1 ? size_t(threads) * 2 : 1, level, !input.Data);

    // The zlib header deflateInit writes for this level with the default window and memory.
    const int effective = level < 0 ? 6 : level;
    const int levelFlags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned header = 0x7800 | unsigned(levelFlags) << 6;
    header += 31 - header % 31;
    const uint8_t head[2] = {uint8_t(header >> 8), uint8_t(header)};
    write(head, 2);

    uLong adler = 1;
    int64_t submitted = 0;
    for (int64_t written = 0; written < blocks; ++written) {
        for (; submitted < blocks && submitted - written < int64_t(crew.Slots()); ++submitted) {
            TDeflateJob& job = crew.Slot(submitted);
            const int64_t pos = submitted * kBlockSize;
            job.Index = submitted;
            job.Length = std::min(kBlockSize, size - pos);
            job.DictionaryLength = std::min(kDictionary, pos);
            job.Last = submitted == blocks - 1;
            if (input.Data) {
                job.Input = input.Data + pos;
            } else {
                input.Read(pos - job.DictionaryLength, job.DictionaryLength + job.Length, job.Copy);
                job.Input = job.Copy + job.DictionaryLength;
            }
            crew.Submit(job);
        }
        TDeflateJob& job = crew.Slot(written);
        crew.Wait(job);
        adler = adler32_combine(adler, job.Adler, z_off_t(job.Length));
        write(job.Output, job.OutputLength);
    }
    const uint8_t trailer[4]
        = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    write(trailer, 4);
}
