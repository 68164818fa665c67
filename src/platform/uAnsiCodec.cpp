// GB18030 through glibc iconv, with an ASCII fast path and our own table for the codes whose
// mapping differs between editions of the standard and between glibc releases. Each thread
// keeps its own pair of conversion descriptors, because iconv state is not shareable.
#include "uAnsiCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <stdexcept>

namespace platform::AnsiCodec {
namespace {

struct Converter {
    iconv_t handle;
    Converter(const char* to, const char* from)
        : handle(iconv_open(to, from))
    {
        if (handle == iconv_t(-1))
            throw std::runtime_error("iconv cannot convert between GB18030 and UTF-16LE");
    }
    ~Converter() { iconv_close(handle); }
    void reset() { iconv(handle, nullptr, nullptr, nullptr, nullptr); }
};

Converter& encoder()
{
    thread_local Converter c("GB18030", "UTF-16LE");
    return c;
}

Converter& decoder()
{
    thread_local Converter c("UTF-16LE", "GB18030");
    return c;
}

// Codes whose meaning glibc has changed or never had, mapped here both ways so that every
// scalar value survives a round trip whatever table the installed C library carries. The
// two-byte codes A6D9..A6F3 and FE59..FEA0 hold the vertical forms and radicals Unicode added
// later; the private-use characters they used to stand for keep the four-byte codes those
// characters had before. FE51..FE91 keep their private-use meaning (glibc reads them as
// supplementary ideographs, which then have their own four-byte codes), as Windows reads them.
struct FixedCode {
    char32_t unicode;
    uint32_t bytes; // two-byte codes in the low 16 bits, four-byte codes in all 32
};

constexpr FixedCode kFixedCodes[] = {
    {0x9FB4, 0xFE59},
    {0x9FB5, 0xFE61},
    {0x9FB6, 0xFE66},
    {0x9FB7, 0xFE67},
    {0x9FB8, 0xFE6D},
    {0x9FB9, 0xFE7E},
    {0x9FBA, 0xFE90},
    {0x9FBB, 0xFEA0},
    {0xE78D, 0x84318236},
    {0xE78E, 0x84318238},
    {0xE78F, 0x84318237},
    {0xE790, 0x84318239},
    {0xE791, 0x84318330},
    {0xE792, 0x84318331},
    {0xE793, 0x84318332},
    {0xE794, 0x84318333},
    {0xE795, 0x84318334},
    {0xE796, 0x84318335},
    {0xE816, 0xFE51},
    {0xE817, 0xFE52},
    {0xE818, 0xFE53},
    {0xE81E, 0x82359037},
    {0xE826, 0x82359038},
    {0xE82B, 0x82359039},
    {0xE82C, 0x82359130},
    {0xE831, 0xFE6C},
    {0xE832, 0x82359131},
    {0xE83B, 0xFE76},
    {0xE843, 0x82359132},
    {0xE854, 0x82359133},
    {0xE855, 0xFE91},
    {0xE864, 0x82359134},
    {0xFE10, 0xA6D9},
    {0xFE11, 0xA6DB},
    {0xFE12, 0xA6DA},
    {0xFE13, 0xA6DC},
    {0xFE14, 0xA6DD},
    {0xFE15, 0xA6DE},
    {0xFE16, 0xA6DF},
    {0xFE17, 0xA6EC},
    {0xFE18, 0xA6ED},
    {0xFE19, 0xA6F3},
    {0x20087, 0x95329031},
    {0x20089, 0x95329033},
    {0x200CC, 0x95329730},
    {0x215D7, 0x9536B937},
    {0x2298F, 0x9630BA35},
    {0x241FE, 0x9635B630},
};

const FixedCode* fixedByUnicode(char32_t cp)
{
    if (cp < 0x9FB4 || (cp > 0x9FBB && cp < 0xE78D) || (cp > 0xE864 && cp < 0xFE10)
        || (cp > 0xFE19 && cp < 0x20087) || cp > 0x241FE)
        return nullptr;
    auto it = std::lower_bound(std::begin(kFixedCodes), std::end(kFixedCodes), cp,
        [](const FixedCode& f, char32_t c) { return f.unicode < c; });
    return it != std::end(kFixedCodes) && it->unicode == cp ? it : nullptr;
}

const FixedCode* fixedByBytes(uint32_t bytes)
{
    for (const FixedCode& f : kFixedCodes)
        if (f.bytes == bytes)
            return &f;
    return nullptr;
}

// The fixed code the sequence of `len` bytes at `p` stands for, if any. The four-byte codes of
// the supplementary ideographs are left to iconv, which reads them alike in every release.
const FixedCode* fixedAt(const unsigned char* p, qsizetype len)
{
    if (len == 2 && (p[0] == 0xA6 || p[0] == 0xFE))
        return fixedByBytes(uint32_t(p[0]) << 8 | p[1]);
    if (len == 4 && (p[0] == 0x82 || p[0] == 0x84))
        return fixedByBytes(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    return nullptr;
}

int appendBytes(char* out, uint32_t bytes)
{
    if (bytes <= 0xFFFF) {
        out[0] = char(bytes >> 8);
        out[1] = char(bytes);
        return 2;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = char(bytes >> (24 - 8 * i));
    return 4;
}

// The scalar value at `units[i]` and how many units it spans (a lone surrogate counts as one).
char32_t scalarAt(const QChar* units, qsizetype count, qsizetype i, qsizetype& span)
{
    span = 1;
    if (units[i].isHighSurrogate() && i + 1 < count && units[i + 1].isLowSurrogate()) {
        span = 2;
        return QChar::surrogateToUcs4(units[i], units[i + 1]);
    }
    return units[i].unicode();
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Length of the GB18030 sequence that starts at `p` (with `avail` bytes left), or 0 when
// the bytes there do not form a complete valid sequence.
qsizetype sequenceLength(const unsigned char* p, qsizetype avail)
{
    unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    if (b0 == 0x80 || b0 == 0xFF || avail < 2)
        return 0;
    unsigned char b1 = p[1];
    if ((b1 >= 0x40 && b1 <= 0x7E) || (b1 >= 0x80 && b1 <= 0xFE))
        return 2;
    if (b1 >= 0x30 && b1 <= 0x39 && avail >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30
        && p[3] <= 0x39)
        return 4;
    return 0;
}

// Appends the iconv encoding of `count` units at `units` to `o`, writing '?' for each unit
// iconv refuses (a lone surrogate).
void encodeRun(const QChar* units, qsizetype count, char*& o, size_t& outLeft)
{
    if (count == 0)
        return;
    Converter& c = encoder();
    c.reset();
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(units));
    size_t inLeft = size_t(count) * 2;
    while (inLeft > 0) {
        if (iconv(c.handle, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG)
            throw std::runtime_error("GB18030 encoding overflow");
        // EILSEQ or EINVAL: a lone surrogate. Write '?' and step over the unit.
        *o++ = '?';
        --outLeft;
        in += 2;
        inLeft -= 2;
        c.reset();
    }
}

// Appends the iconv decoding of `count` bytes at `bytes` to `o`, writing U+FFFD and skipping
// one byte for each malformed or incomplete sequence.
void decodeRun(const char* bytes, qsizetype count, char*& o, size_t& outLeft)
{
    if (count == 0)
        return;
    Converter& c = decoder();
    c.reset();
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size_t(count);
    while (inLeft > 0) {
        if (iconv(c.handle, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG)
            throw std::runtime_error("GB18030 decoding overflow");
        const char16_t replacement = u'\uFFFD';
        std::memcpy(o, &replacement, 2);
        o += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        c.reset();
    }
}

} // namespace

QByteArray encode(QStringView text)
{
    if (text.isEmpty())
        return {};
    if (isAscii(text)) {
        QByteArray out(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
        return out;
    }
    QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    const QChar* units = text.data();
    qsizetype runStart = 0, span = 1;
    for (qsizetype i = 0; i < text.size(); i += span) {
        const FixedCode* fixed = fixedByUnicode(scalarAt(units, text.size(), i, span));
        if (!fixed)
            continue;
        encodeRun(units + runStart, i - runStart, o, outLeft);
        int n = appendBytes(o, fixed->bytes);
        o += n;
        outLeft -= size_t(n);
        runStart = i + span;
    }
    encodeRun(units + runStart, text.size() - runStart, o, outLeft);
    out.resize(o - out.data());
    return out;
}

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out(bytes.size() + 2, Qt::Uninitialized);
    char* o = reinterpret_cast<char*>(out.data());
    char* const begin = o;
    size_t outLeft = size_t(out.size()) * 2;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype runStart = 0, len = 1;
    for (qsizetype i = 0; i < bytes.size(); i += len) {
        len = std::max<qsizetype>(sequenceLength(p + i, bytes.size() - i), 1);
        const FixedCode* fixed = fixedAt(p + i, len);
        if (!fixed)
            continue;
        decodeRun(bytes.data() + runStart, i - runStart, o, outLeft);
        const auto ucs = QChar::fromUcs4(fixed->unicode);
        const QStringView units = ucs;
        const size_t n = size_t(units.size()) * 2;
        std::memcpy(o, units.data(), n);
        o += n;
        outLeft -= n;
        runStart = i + len;
    }
    decodeRun(bytes.data() + runStart, bytes.size() - runStart, o, outLeft);
    out.resize((o - begin) / 2);
    return out;
}

qsizetype byteLength(QStringView text)
{
    if (isAscii(text))
        return text.size();
    return encode(text).size();
}

QString truncateToBytes(QStringView text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (text.size() <= maxBytes / 4 || byteLength(text) <= maxBytes)
        return text.toString();
    qsizetype used = 0, i = 0;
    while (i < text.size()) {
        qsizetype units
            = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        qsizetype len = text[i].unicode() < 0x80 ? 1 : encode(text.sliced(i, units)).size();
        if (used + len > maxBytes)
            break;
        used += len;
        i += units;
    }
    return text.left(i).toString();
}

QByteArray truncateBytes(QByteArrayView bytes, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (bytes.size() <= maxBytes)
        return bytes.toByteArray();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype pos = 0;
    while (pos < maxBytes) {
        qsizetype len = sequenceLength(p + pos, bytes.size() - pos);
        if (len == 0)
            len = 1; // a malformed byte counts as one character
        if (pos + len > maxBytes)
            break;
        pos += len;
    }
    return bytes.first(pos).toByteArray();
}

} // namespace platform::AnsiCodec
