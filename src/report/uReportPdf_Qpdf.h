// The qpdf half of the PDF export: the page-view sources opened by qpdf, and the finishing of the
// pages QPdfWriter drew (spliced vector pages, outline, document information, XMP).
//
// Its source file (pdf/) is built into the PDF component and compiled as C++17 with qpdf; this
// header holds only standard library types, so the rest of the export stays C++20 without
// seeing qpdf's headers (which some compilers cannot read in C++20 against the standard library
// of this platform). Outside the component only its types are used: the rest is reached
// through IPdfComponent (uPdfComponent.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace report_qpdf {

struct TDocument;

// The source PDFs of PDF page views, each opened by qpdf once and kept until the export ends.
// A source is named by an opaque key (its page set).
class TSources {
public:
    TSources();
    ~TSources();
    TSources(const TSources&) = delete;
    TSources& operator=(const TSources&) = delete;

    // Opens `AData` as the source `AKey` the first time it is named; answers its page count,
    // or -1 when qpdf cannot read it or it is encrypted.
    int Open(const void* AKey, const char* AData, size_t ASize);

private:
    friend bool Finish(const TDocument&, TSources&, std::vector<std::pair<const void*, int>>&,
        const std::function<void(const char*, size_t)>&);
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// How a page of a PDF stands before it is drawn or spliced.
enum class TPageCheck {
    Fine,
    Damaged, // a content stream of the page does not decode (qpdf would fail writing it)
    TooLarge, // its content decodes to more than the cap
    TooComplex, // drawing it runs more operators than the cap, the forms it draws expanded
    Unknown, // qpdf cannot read the file or has no such page
};

// What checking a page took.
struct TPageWork {
    size_t Decoded = 0; // bytes of content decoded (no more than the cap and one read past it)
    // Of those, the bytes that came out of a filter (what a few stored bytes can stand for);
    // the rest passed as stored.
    size_t Inflated = 0;
    // Operators the page runs with its forms, patterns, Type 3 glyphs and soft masks expanded
    // as the PDF library draws them (no more than the cap and one stream's worth past it).
    uint64_t Operators = 0;
};

// What the content streams of a page spliced from several may decode to: they are joined into
// one, decoded (a page of one content stream is copied as it is stored, whatever its size).
inline constexpr size_t JoinedContentCap = size_t(512) << 20;

// Reads `ALength` bytes at `AOffset` of a PDF into `AInto`; false when they cannot be had.
using TReadBytes = std::function<bool(uint64_t AOffset, char* AInto, size_t ALength)>;

// The pages of one PDF as qpdf reads them, checked one at a time; nothing decoded is kept.
// The data must outlive the inspector.
class TPageInspector {
public:
    TPageInspector(const char* AData, size_t ASize);
    // A PDF of `ASize` bytes that is not in memory: qpdf reads its parts through `ARead` as it
    // needs them, and fails where a read fails.
    TPageInspector(uint64_t ASize, TReadBytes ARead);
    ~TPageInspector();
    TPageInspector(const TPageInspector&) = delete;
    TPageInspector& operator=(const TPageInspector&) = delete;

    // What drawing page `APage` (1-based) would run, before the PDF library runs it: its content
    // streams, and the forms, glyph procedures, tiling patterns and soft masks it draws, are
    // decoded and read as the PDF library runs them, counting operators: a form drawn n times
    // counts n times what it runs, counted without running it again (a form run under the same
    // state is read once), so that a few kilobytes of forms drawing forms, or megabytes of tiny
    // operators, are found before anything draws them. TooLarge once that content decodes to
    // more than `ACap` bytes, TooComplex once it runs more than `AOperatorCap` operators; the
    // check stops there. Pictures are not decoded: the drawing's own limits stand for them.
    TPageCheck Check(int APage, size_t ACap, uint64_t AOperatorCap, TPageWork& AWork);
    // Whether page `APage` (1-based) can be copied as it stands: Damaged when one of its content
    // streams does not decode, TooLarge when it has several whose content decodes to more than
    // `ACap` (they are joined, decoded, when the page is spliced), Fine otherwise. Decoding stops
    // at the cap; a page of one content stream past it is Fine, as it is copied as stored.
    TPageCheck Copyable(int APage, size_t ACap, TPageWork& AWork);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// A page of a source placed as a vector page onto a drawn page.
struct TSplice {
    int Page = 0; // 0-based page of the drawn file
    // The view's rectangle in points, y up.
    double Llx = 0, Lly = 0, Urx = 0, Ury = 0;
    const void* Source = nullptr; // a key opened in TSources
    int SourcePage = 0; // 1-based
    bool Turn = false; // turned a quarter clockwise
};

struct TBookmark {
    std::string Title; // UTF-8
    int PageIndex = 0; // 0-based page, pointed at its top
    int Parent = -1; // the parent entry, -1 under the root; children follow their parents
};

// What the drawn file becomes.
struct TDocument {
    const char* Drawn = nullptr; // the PDF QPdfWriter wrote
    size_t DrawnSize = 0;
    size_t Pages = 0; // pages the drawn file must hold
    std::vector<TSplice> Splices; // by page
    std::vector<TBookmark> Bookmarks; // empty: no outline
    // /Info texts in UTF-8; empty ones are left out.
    std::string Title, Author, Subject, Creator, Producer;
    std::string Date; // "D:yyyyMMddHHmmssZ", the creation and modification date
    // PDF/A: the XMP packet becomes the catalog's metadata; otherwise any metadata is removed
    // and the file takes the highest version of its sources.
    bool PdfA = false;
    std::string Xmp;
};

// Writes the finished file to `AOut`, piece by piece, and answers true. Raises std::exception
// (qpdf's errors among them) when the drawn file does not read or does not hold `Pages` pages, or
// writing fails. A page of a source that qpdf cannot copy fails no export: it goes into
// `AFailedPages` (its source and 1-based page), and nothing is written (false) once any did, so
// that the caller can draw those pages instead.
bool Finish(const TDocument& ADocument, TSources& ASources,
    std::vector<std::pair<const void*, int>>& AFailedPages,
    const std::function<void(const char*, size_t)>& AOut);

// qpdf's version, for the producer entry.
std::string Version();

// The pages qpdf finds in a PDF; -1 when qpdf cannot read it.
int PageCount(const char* AData, size_t ASize);

// The PDF recompressed (object streams, streams compressed again); empty when qpdf cannot read
// it, its streams decode to more than `ACap` bytes in all (recompressing decodes every one), or
// the result is not smaller.
std::string Recompressed(const char* AData, size_t ASize, size_t ACap);

} // namespace report_qpdf
