// Deflating a large byte stream on a few threads into one zlib stream that any inflater reads:
// fixed blocks compressed apart, each primed with the 32 KiB before it, ended by sync flushes
// and joined in order, with the checksum combined from the blocks' own.
#pragma once

#include <cstdint>
#include <functional>

namespace parallel_deflate {

// Streams from this size are worth the threads; smaller ones are deflated serially by the caller.
constexpr int64_t kMinSize = int64_t(1) << 20;
// The bytes a thread compresses at a time. The blocks decide the output, so it is the same
// whatever the number of threads.
constexpr int64_t kBlockSize = int64_t(256) << 10;

// What is deflated: `Size` bytes at `Data`, or, when `Data` is null, read by `Read` (the `n`
// bytes at `pos` into `to`), always on the calling thread and in increasing positions.
// `Threads`: the workers to use; 0 for one per processor this process may run on, up to four.
// With one, the calling thread deflates the blocks itself and no worker is started.
struct TInput {
    int64_t Size = 0;
    const uint8_t* Data = nullptr;
    std::function<void(int64_t pos, int64_t n, uint8_t* to)> Read;
    int Threads = 0;
};

// Deflates the input at `level` as one zlib stream and hands the compressed bytes to `write`, in
// order and on the calling thread. A failure of a worker (the deflater's or memory) is raised
// here once every worker has stopped, as are the failures of `Read` and `write`; the deflater's
// own is raised as EStreamError "Stream write error". With ISA-L, zlib's `level` 1 is ISA-L's
// fast level 1 (0 its lightest, 2 to 9 its heavier 2 and 3).
void Deflate(const TInput& input, int level, const std::function<void(const uint8_t*, int64_t)>& write);

// The deflater the blocks go through, chosen when the program was built: "isa-l" (Intel's ISA-L,
// the faster) or "zlib". Either writes standard deflate blocks that zlib inflates.
const char* DeflaterName();

// For tests: called on the worker before it compresses each block (the block's index); what it
// throws fails the deflate as a worker's own failure would. Null: none.
using TBlockHook = void (*)(int64_t block);
void SetBlockHook(TBlockHook hook);

} // namespace parallel_deflate
