// Pages of fixed-size blocks. Each block starts with a pointer-sized word: for a free block
// the next free block of its page, for a block in use its page with the lowest bit set,
// which lets FreeBlock refuse foreign addresses and blocks given back twice.
#include "uMemoryPool.h"

#include "uException.h"

#include <cstdlib>
#include <new>

struct TSMemoryPool::TPage {
    TSMemoryPool* Owner;
    TPage* Prev; // page list
    TPage* Next;
    TPage* PrevAvl; // available list
    TPage* NextAvl;
    uintptr_t* FirstFree; // header word of the first free block, null when full
    uint32_t UsedCount;
    bool InAvailable;
};

namespace {

constexpr size_t kWord = sizeof(uintptr_t);
constexpr uintptr_t kInUse = 1;
constexpr size_t kAlign = sizeof(uintptr_t); // payloads follow a word, so they share its alignment

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

size_t pageHeaderSize()
{
    return roundUp(sizeof(TSMemoryPool::TPage), kAlign);
}

} // namespace

TSMemoryPool::TSMemoryPool(uint32_t ABlockSize, uint16_t APageLength)
    : FBlockSize(ABlockSize)
    , FPageLength(APageLength)
    , FStride(kWord + roundUp(ABlockSize, kAlign))
{
    if (ABlockSize == 0 || APageLength == 0)
        throw Exception(QStringLiteral("Invalid memory pool block size or page length."));
}

TSMemoryPool::~TSMemoryPool()
{
    TPage* page = FHead;
    while (page) {
        TPage* next = page->Next;
        std::free(page);
        page = next;
    }
}

void TSMemoryPool::MakePage()
{
    // Not cleared: every header word is written here and blocks are not cleared on reuse
    // either, so zeroing would only fault the whole page in ahead of use.
    const size_t bytes = pageHeaderSize() + size_t(FPageLength) * FStride;
    void* memory = std::malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    auto* page = new (memory) TPage {this, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false};
    auto* first = reinterpret_cast<unsigned char*>(page) + pageHeaderSize();
    for (uint32_t i = 0; i + 1 < FPageLength; ++i)
        *reinterpret_cast<uintptr_t*>(first + i * FStride)
            = reinterpret_cast<uintptr_t>(first + (i + 1) * FStride);
    *reinterpret_cast<uintptr_t*>(first + (FPageLength - 1) * FStride) = 0;
    page->FirstFree = reinterpret_cast<uintptr_t*>(first);
    page->Prev = FLast;
    if (FLast)
        FLast->Next = page;
    else
        FHead = page;
    FLast = page;
    ++FPageCount;
    AppendAvailable(page);
}

void TSMemoryPool::AppendAvailable(TPage* APage)
{
    APage->PrevAvl = FLastAvl;
    APage->NextAvl = nullptr;
    if (FLastAvl)
        FLastAvl->NextAvl = APage;
    else
        FHeadAvl = APage;
    FLastAvl = APage;
    APage->InAvailable = true;
}

void TSMemoryPool::UnlinkAvailable(TPage* APage)
{
    if (APage->PrevAvl)
        APage->PrevAvl->NextAvl = APage->NextAvl;
    else
        FHeadAvl = APage->NextAvl;
    if (APage->NextAvl)
        APage->NextAvl->PrevAvl = APage->PrevAvl;
    else
        FLastAvl = APage->PrevAvl;
    APage->PrevAvl = APage->NextAvl = nullptr;
    APage->InAvailable = false;
}

void TSMemoryPool::Unlink(TPage* APage)
{
    if (APage->InAvailable)
        UnlinkAvailable(APage);
    if (APage->Prev)
        APage->Prev->Next = APage->Next;
    else
        FHead = APage->Next;
    if (APage->Next)
        APage->Next->Prev = APage->Prev;
    else
        FLast = APage->Prev;
    --FPageCount;
}

void* TSMemoryPool::GetBlock()
{
    if (!FHeadAvl)
        MakePage();
    TPage* page = FHeadAvl;
    uintptr_t* word = page->FirstFree;
    page->FirstFree = reinterpret_cast<uintptr_t*>(*word);
    if (!page->FirstFree)
        UnlinkAvailable(page);
    *word = reinterpret_cast<uintptr_t>(page) | kInUse;
    ++page->UsedCount;
    return word + 1;
}

void TSMemoryPool::FreeBlock(void* ABlock)
{
    if (!ABlock)
        throw Exception(QStringLiteral("Memory pool: null block freed."));
    uintptr_t* word = static_cast<uintptr_t*>(ABlock) - 1;
    if ((*word & kInUse) == 0)
        throw Exception(QStringLiteral("Memory pool: block freed twice."));
    auto* page = reinterpret_cast<TPage*>(*word & ~kInUse);
    if (page->Owner != this)
        throw Exception(QStringLiteral("Memory pool: block does not belong to this pool."));
    *word = reinterpret_cast<uintptr_t>(page->FirstFree);
    const bool wasFull = page->FirstFree == nullptr;
    page->FirstFree = word;
    if (wasFull)
        AppendAvailable(page);
    if (--page->UsedCount == 0) {
        Unlink(page);
        std::free(page);
    }
}
