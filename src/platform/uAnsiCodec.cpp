// GB18030 through glibc iconv, with an ASCII fast path. Each thread keeps its own pair of
// conversion descriptors, because iconv state is not shareable.
#include "uAnsiCodec.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace platform::AnsiCodec {
namespace {

struct Converter {
    iconv_t handle;
    Converter(const char* to, const char* from) : handle(iconv_open(to, from))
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
    if (b1 >= 0x30 && b1 <= 0x39 && avail >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39)
        return 4;
    return 0;
}

// Encodes one code point (1 or 2 UTF-16 units) and returns its byte count.
qsizetype encodedLength(const QChar* units, qsizetype count)
{
    Converter& c = encoder();
    c.reset();
    char out[8];
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(units));
    size_t inLeft = size_t(count) * 2;
    char* o = out;
    size_t outLeft = sizeof out;
    if (iconv(c.handle, &in, &inLeft, &o, &outLeft) == size_t(-1))
        return 1; // written as '?'
    return qsizetype(sizeof out - outLeft);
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
    Converter& c = encoder();
    c.reset();
    QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data()));
    size_t inLeft = size_t(text.size()) * 2;
    char* o = out.data();
    size_t outLeft = size_t(out.size());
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
    out.resize(o - out.data());
    return out;
}

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    Converter& c = decoder();
    c.reset();
    QString out(bytes.size() + 2, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* o = reinterpret_cast<char*>(out.data());
    char* const begin = o;
    size_t outLeft = size_t(out.size()) * 2;
    while (inLeft > 0) {
        if (iconv(c.handle, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG)
            throw std::runtime_error("GB18030 decoding overflow");
        // A malformed or incomplete sequence: one replacement character, skip one byte.
        const char16_t replacement = u'\uFFFD';
        std::memcpy(o, &replacement, 2);
        o += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        c.reset();
    }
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
        qsizetype units = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        qsizetype len = text[i].unicode() < 0x80 ? 1 : encodedLength(text.data() + i, units);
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
