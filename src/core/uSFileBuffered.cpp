// Private working files read through cached pages.
#include "uSFileBuffered.h"

#include <algorithm>
#include <cstring>

// ---- buffered private file

TSBufferedFile::TSBufferedFile(std::unique_ptr<platform::IFile> file)
    : FFile(std::move(file))
{
    FPages.reserve(kMaxPages);
}

TSBufferedFile::~TSBufferedFile() = default;

int64_t TSBufferedFile::size()
{
    if (FSize < 0)
        FSize = FFile->size();
    return FSize;
}

TSBufferedFile::TPage* TSBufferedFile::Cached(int64_t index)
{
    if (FLast && FLast->Index == index)
        return FLast;
    if (size_t(index) >= FSlotOf.size() || FSlotOf[size_t(index)] == 0)
        return nullptr;
    return &FPages[size_t(FSlotOf[size_t(index)] - 1)];
}

void TSBufferedFile::Forget(TPage& page)
{
    if (page.Index >= 0 && size_t(page.Index) < FSlotOf.size())
        FSlotOf[size_t(page.Index)] = 0;
    page.Index = -1;
    page.Valid = 0;
    if (FLast == &page)
        FLast = nullptr;
}

// The page `index` in memory holding at least its first `needed` bytes, or all the file has there.
TSBufferedFile::TPage& TSBufferedFile::PageFor(int64_t index, int64_t needed)
{
    const int64_t start = index * kPageSize;
    const int64_t stored = std::clamp<int64_t>(size() - start, 0, kPageSize);
    TPage* page = Cached(index);
    if (!page) {
        if (FPages.size() < kMaxPages) {
            FPages.emplace_back();
            FPages.back().Data = std::make_unique_for_overwrite<uint8_t[]>(size_t(kPageSize));
            page = &FPages.back();
        } else {
            page = &FPages.front();
            for (TPage& candidate : FPages)
                if (candidate.Used < page->Used)
                    page = &candidate;
            Forget(*page);
        }
        if (size_t(index) >= FSlotOf.size())
            FSlotOf.resize(size_t(index) + 1, 0);
        FSlotOf[size_t(index)] = int32_t(page - FPages.data()) + 1;
        page->Index = index;
        page->Valid = 0;
    }
    if (page->Valid < std::min(needed, stored)) {
        try {
            ++FFileReads;
            page->Valid = FFile->readAt(start, page->Data.get(), stored);
        } catch (...) {
            Forget(*page);
            throw;
        }
    }
    page->Used = ++FClock;
    FLast = page;
    return *page;
}

int64_t TSBufferedFile::readAt(int64_t pos, void* buffer, int64_t count)
{
    if (pos < 0 || count <= 0)
        return FFile->readAt(pos, buffer, count);
    count = std::min(count, std::max<int64_t>(size() - pos, 0));
    if (count >= kPageSize) {
        // A whole slice or more: read straight in, the pages stay for the small reads.
        ++FFileReads;
        return FFile->readAt(pos, buffer, count);
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t at = pos + done;
        const int64_t offset = at % kPageSize;
        const int64_t n = std::min(count - done, kPageSize - offset);
        const TPage& page = PageFor(at / kPageSize, offset + n);
        const int64_t got = std::clamp<int64_t>(page.Valid - offset, 0, n);
        std::memcpy(static_cast<uint8_t*>(buffer) + done, page.Data.get() + offset, size_t(got));
        done += got;
        if (got < n)
            break;
    }
    return done;
}

int64_t TSBufferedFile::writeSomeAt(int64_t pos, const void* buffer, int64_t count)
{
    int64_t written = 0;
    try {
        written = FFile->writeSomeAt(pos, buffer, count);
    } catch (...) {
        // What the file holds there is not known now: those pages are read again when asked.
        for (TPage& page : FPages)
            if (page.Index >= 0 && page.Index * kPageSize < pos + std::max<int64_t>(count, 0)
                && (page.Index + 1) * kPageSize > pos)
                Forget(page);
        FSize = -1;
        throw;
    }
    if (written <= 0)
        return written;
    for (int64_t index = pos / kPageSize; index <= (pos + written - 1) / kPageSize; ++index) {
        TPage* page = Cached(index);
        if (!page)
            continue;
        const int64_t start = index * kPageSize;
        const int64_t from = std::max(pos, start) - start;
        const int64_t to = std::min(pos + written, start + kPageSize) - start;
        if (from > page->Valid) {
            // A gap between what the page holds and the bytes written: read again when asked.
            Forget(*page);
            continue;
        }
        std::memcpy(page->Data.get() + from, static_cast<const uint8_t*>(buffer) + (start + from - pos),
            size_t(to - from));
        page->Valid = std::max(page->Valid, to);
    }
    if (FSize >= 0)
        FSize = std::max(FSize, pos + written);
    return written;
}

void TSBufferedFile::resize(int64_t newSize)
{
    for (TPage& page : FPages)
        Forget(page);
    FSize = -1;
    FFile->resize(newSize);
    FSize = newSize;
}
