// Files kept in a few cached pages that go out in large writes.
#include "uSFileBuffered.h"

#include <algorithm>
#include <cstring>

TSBufferedFile::TSBufferedFile(std::unique_ptr<platform::IFile> file, int64_t pageSize, size_t maxPages)
    : TSBufferedFile(*file, pageSize, maxPages)
{
    FOwned = std::move(file);
}

TSBufferedFile::TSBufferedFile(platform::IFile& file, int64_t pageSize, size_t maxPages)
    : FFile(&file)
    , FPageSize(pageSize)
    , FMaxPages(std::max<size_t>(maxPages, 1))
{
    FPages.reserve(FMaxPages);
    FFileSize = FSize = Keep([&] { return FFile->size(); });
}

TSBufferedFile::~TSBufferedFile() = default;

template <typename Operation> auto TSBufferedFile::Keep(Operation operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const platform::FileSystemError& e) {
        if (!FFailure)
            FFailure.emplace(e);
        throw;
    }
}

void TSBufferedFile::RaiseFailure() const
{
    if (FFailure)
        throw *FFailure;
}

int64_t TSBufferedFile::size()
{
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
    page.Loaded = false;
    page.Defined = page.DirtyFrom = page.DirtyTo = 0;
    if (FLast == &page)
        FLast = nullptr;
}

// The page `index` in memory: found, in a free slot, or in place of the page used longest ago,
// which goes out first when it was written.
TSBufferedFile::TPage& TSBufferedFile::Page(int64_t index)
{
    TPage* page = Cached(index);
    if (!page) {
        if (FPages.size() < FMaxPages) {
            FPages.emplace_back();
            FPages.back().Data = std::make_unique_for_overwrite<uint8_t[]>(size_t(FPageSize));
            page = &FPages.back();
        } else {
            page = &FPages.front();
            for (TPage& candidate : FPages)
                if (candidate.Used < page->Used)
                    page = &candidate;
            WriteOutWithNeighbours(*page);
            Forget(*page);
        }
        if (size_t(index) >= FSlotOf.size())
            FSlotOf.resize(size_t(index) + 1, 0);
        FSlotOf[size_t(index)] = int32_t(page - FPages.data()) + 1;
        page->Index = index;
    }
    page->Used = ++FClock;
    FLast = page;
    return *page;
}

// Reads what the file holds of the page around the bytes written; a gap between the file's end
// and them is zeros.
void TSBufferedFile::Load(TPage& page)
{
    if (page.Loaded)
        return;
    const int64_t start = page.Index * FPageSize;
    const int64_t stored = std::clamp<int64_t>(FFileSize - start, 0, FPageSize);
    const auto read = [&](int64_t from, int64_t to) {
        if (to <= from)
            return;
        ++FFileReads;
        Keep([&] { FFile->readExactAt(start + from, page.Data.get() + from, to - from); });
    };
    if (!page.Dirty()) {
        read(0, stored);
        page.Defined = stored;
    } else {
        read(0, std::min(page.DirtyFrom, stored));
        read(page.DirtyTo, stored);
        if (stored < page.DirtyFrom)
            std::memset(page.Data.get() + stored, 0, size_t(page.DirtyFrom - stored));
        page.Defined = std::max(stored, page.DirtyTo);
    }
    page.Loaded = true;
}

// Bytes of a loaded page before `end` that were never defined are a gap of the file: zeros.
void TSBufferedFile::Define(TPage& page, int64_t end)
{
    if (end <= page.Defined)
        return;
    std::memset(page.Data.get() + page.Defined, 0, size_t(end - page.Defined));
    page.Defined = end;
}

void TSBufferedFile::WriteOut(TPage& page)
{
    if (!page.Dirty())
        return;
    const int64_t start = page.Index * FPageSize;
    ++FFileWrites;
    Keep([&] {
        FFile->writeAllAt(
            start + page.DirtyFrom, page.Data.get() + page.DirtyFrom, page.DirtyTo - page.DirtyFrom);
    });
    const int64_t fileSize = FFileSize;
    FFileSize = std::max(FFileSize, start + page.DirtyTo);
    MarkWrittenOut(page, fileSize);
}

void TSBufferedFile::MarkWrittenOut(TPage& page, int64_t fileSizeBefore)
{
    // A page written from its start to its end, or past the file's end, holds all the file has
    // there: it needs no read later.
    const int64_t start = page.Index * FPageSize;
    if (!page.Loaded && page.DirtyFrom == 0 && (page.DirtyTo == FPageSize || start + page.DirtyTo >= fileSizeBefore)) {
        page.Loaded = true;
        page.Defined = page.DirtyTo;
    }
    page.DirtyFrom = page.DirtyTo = 0;
}

void TSBufferedFile::WriteOutAll()
{
    std::vector<TPage*> written;
    for (TPage& page : FPages)
        if (page.Index >= 0 && page.Dirty())
            written.push_back(&page);
    std::sort(written.begin(), written.end(), [](const TPage* a, const TPage* b) { return a->Index < b->Index; });
    WriteOutInRuns(written);
}

// The page to push out goes with the written pages before and after it that join it end to end:
// a file written front to back goes out a run at a time rather than a page at a time.
void TSBufferedFile::WriteOutWithNeighbours(TPage& page)
{
    if (!page.Dirty())
        return;
    const auto joins = [this](const TPage* before, const TPage* after) {
        return before && after && before->Dirty() && after->Dirty() && before->DirtyTo == FPageSize
            && after->DirtyFrom == 0;
    };
    std::vector<TPage*> run {&page};
    for (int64_t index = page.Index - 1; index >= 0 && joins(Cached(index), run.front()); --index)
        run.insert(run.begin(), Cached(index));
    for (int64_t index = page.Index + 1; joins(run.back(), Cached(index)); ++index)
        run.push_back(Cached(index));
    WriteOutInRuns(run);
}

// Pages written from end to end one after another go out together, gathered in a buffer of up
// to a MiB; `pages` are in file order.
void TSBufferedFile::WriteOutInRuns(const std::vector<TPage*>& pages)
{
    constexpr int64_t kRunBytes = int64_t(1) << 20;
    std::unique_ptr<uint8_t[]> gathered;
    for (size_t first = 0; first < pages.size();) {
        size_t end = first + 1;
        int64_t bytes = pages[first]->DirtyTo - pages[first]->DirtyFrom;
        while (end < pages.size() && pages[end]->Index == pages[end - 1]->Index + 1
            && pages[end - 1]->DirtyTo == FPageSize && pages[end]->DirtyFrom == 0
            && bytes + pages[end]->DirtyTo <= kRunBytes) {
            bytes += pages[end]->DirtyTo;
            ++end;
        }
        if (end == first + 1) {
            WriteOut(*pages[first++]);
            continue;
        }
        if (!gathered)
            gathered = std::make_unique_for_overwrite<uint8_t[]>(size_t(kRunBytes));
        int64_t at = 0;
        for (size_t i = first; i < end; ++i) {
            const TPage& page = *pages[i];
            std::memcpy(gathered.get() + at, page.Data.get() + page.DirtyFrom, size_t(page.DirtyTo - page.DirtyFrom));
            at += page.DirtyTo - page.DirtyFrom;
        }
        const int64_t start = pages[first]->Index * FPageSize + pages[first]->DirtyFrom;
        ++FFileWrites;
        Keep([&] { FFile->writeAllAt(start, gathered.get(), bytes); });
        const int64_t fileSize = FFileSize;
        FFileSize = std::max(FFileSize, start + bytes);
        for (size_t i = first; i < end; ++i)
            MarkWrittenOut(*pages[i], fileSize);
        first = end;
    }
}

void TSBufferedFile::WriteOutRange(int64_t pos, int64_t count, bool forget)
{
    for (TPage& page : FPages) {
        if (page.Index < 0 || page.Index * FPageSize >= pos + count || (page.Index + 1) * FPageSize <= pos)
            continue;
        WriteOut(page);
        if (forget)
            Forget(page);
    }
}

void TSBufferedFile::ReadPiece(TPage& page, int64_t offset, int64_t n, uint8_t* to)
{
    if (page.Loaded || offset < page.DirtyFrom || offset + n > page.DirtyTo) {
        Load(page);
        Define(page, offset + n);
    }
    std::memcpy(to, page.Data.get() + offset, size_t(n));
}

void TSBufferedFile::WritePiece(TPage& page, int64_t offset, int64_t n, const uint8_t* from)
{
    // A page only written grows its range while the writes meet it; a write apart from it needs
    // the file's bytes between them first.
    if (!page.Loaded && page.Dirty() && (offset > page.DirtyTo || offset + n < page.DirtyFrom))
        Load(page);
    if (page.Loaded) {
        Define(page, offset);
        page.Defined = std::max(page.Defined, offset + n);
    }
    std::memcpy(page.Data.get() + offset, from, size_t(n));
    if (page.Dirty()) {
        page.DirtyFrom = std::min(page.DirtyFrom, offset);
        page.DirtyTo = std::max(page.DirtyTo, offset + n);
    } else {
        page.DirtyFrom = offset;
        page.DirtyTo = offset + n;
    }
}

int64_t TSBufferedFile::readAt(int64_t pos, void* buffer, int64_t count)
{
    if (pos < 0 || count <= 0)
        return Keep([&] { return FFile->readAt(pos, buffer, count); });
    count = std::min(count, std::max<int64_t>(FSize - pos, 0));
    auto* to = static_cast<uint8_t*>(buffer);
    if (count >= FPageSize) {
        // A page or more: read straight in once the pages written there are out. What the file
        // lacks before bytes still in later pages is a gap: zeros.
        WriteOutRange(pos, count, false);
        ++FFileReads;
        const int64_t got = Keep([&] { return FFile->readAt(pos, to, count); });
        std::memset(to + got, 0, size_t(count - got));
        return count;
    }
    for (int64_t done = 0; done < count;) {
        const int64_t at = pos + done;
        const int64_t offset = at % FPageSize;
        const int64_t n = std::min(count - done, FPageSize - offset);
        TPage* page = Cached(at / FPageSize);
        if (!page && !FWriteOutRefused) {
            try {
                page = &Page(at / FPageSize);
            } catch (const platform::FileSystemError&) {
                FWriteOutRefused = true;
            }
        }
        if (!page) {
            // A page not in memory holds no written bytes: the file has all it holds.
            ReadUncached(at, n, to + done);
            done += n;
            continue;
        }
        ReadPiece(*page, offset, n, to + done);
        done += n;
    }
    return count;
}

void TSBufferedFile::ReadUncached(int64_t pos, int64_t n, uint8_t* to)
{
    const int64_t stored = std::clamp<int64_t>(FFileSize - pos, 0, n);
    if (stored > 0) {
        ++FFileReads;
        Keep([&] { FFile->readExactAt(pos, to, stored); });
    }
    std::memset(to + stored, 0, size_t(n - stored));
}

int64_t TSBufferedFile::writeSomeAt(int64_t pos, const void* buffer, int64_t count)
{
    FWriteOutRefused = false;
    if (pos < 0 || count <= 0)
        return Keep([&] { return FFile->writeSomeAt(pos, buffer, count); });
    const auto* from = static_cast<const uint8_t*>(buffer);
    if (count >= FPageSize) {
        // Straight out, after the bytes written before into the same pages, which it replaces.
        WriteOutRange(pos, count, true);
        ++FFileWrites;
        try {
            Keep([&] { FFile->writeAllAt(pos, from, count); });
        } catch (const platform::FileSystemError&) {
            // Part of it may have gone out: the file is asked again what it holds.
            try {
                FFileSize = FFile->size();
                FSize = std::max(FSize, FFileSize);
            } catch (const platform::FileSystemError&) {
            }
            throw;
        }
        FFileSize = std::max(FFileSize, pos + count);
        FSize = std::max(FSize, pos + count);
        return count;
    }
    for (int64_t done = 0; done < count;) {
        const int64_t at = pos + done;
        const int64_t offset = at % FPageSize;
        const int64_t n = std::min(count - done, FPageSize - offset);
        WritePiece(Page(at / FPageSize), offset, n, from + done);
        done += n;
        FSize = std::max(FSize, at + n);
    }
    return count;
}

void TSBufferedFile::resize(int64_t newSize)
{
    FWriteOutRefused = false;
    WriteOutAll();
    for (TPage& page : FPages)
        Forget(page);
    Keep([&] { FFile->resize(newSize); });
    FFileSize = FSize = newSize;
}

void TSBufferedFile::flush()
{
    FWriteOutRefused = false;
    WriteOutAll();
    Keep([&] { FFile->flush(); });
}

void TSBufferedFile::sync()
{
    flush();
    Keep([&] { FFile->sync(); });
}
