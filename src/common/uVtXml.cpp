// The XML pull reader: block reading with its own UTF-8 decoding, node recognition, attribute
// tokenizing, and the entity routines shared with the writer.
#include "uVtXml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// ---- Entities ----

QLatin1String XmlEntityOf(QChar c)
{
    switch (c.unicode()) {
    case '&':
        return QLatin1String("&amp;");
    case '\'':
        return QLatin1String("&apos;");
    case '"':
        return QLatin1String("&quot;");
    case '<':
        return QLatin1String("&lt;");
    case '>':
        return QLatin1String("&gt;");
    case '\t':
        return QLatin1String("&#x9;");
    default:
        return QLatin1String();
    }
}

QString EncodeXmlText(QStringView s)
{
    QString out;
    out.reserve(s.size() + s.size() / 8);
    for (QChar c : s) {
        QLatin1String entity = XmlEntityOf(c);
        if (entity.isEmpty())
            out += c;
        else
            out += entity;
    }
    return out;
}

namespace {

// The character XML lets a reference name; 0 for any other value.
char32_t allowedCharacter(char32_t value)
{
    bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF)
        || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    return allowed ? value : 0;
}

// A lone surrogate at s[i]: one without its partner.
bool loneSurrogateAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate())
        return i + 1 >= s.size() || !s[i + 1].isLowSurrogate();
    return c.isLowSurrogate() && (i == 0 || !s[i - 1].isHighSurrogate());
}

// Whether the UTF-16 unit s[i] is one an XML document cannot hold.
bool forbiddenAt(QStringView s, qsizetype i)
{
    const char16_t u = s[i].unicode();
    if (u >= 0x20 && u < 0xD800)
        return false;
    if (QChar::isSurrogate(u))
        return loneSurrogateAt(s, i);
    return !IsXmlCharacter(u);
}

char16_t unitAt(QStringView s, qsizetype i)
{
    return s[i].unicode();
}

char16_t unitAt(QByteArrayView s, qsizetype i)
{
    return static_cast<unsigned char>(s[i]);
}

// The value of the character reference ("&#65;", "&#x41;", leading zeros allowed) that starts
// at s[amp], and the reference's length in `length`; nullopt when no reference starts there.
// The digits are bounded by value: a long run of zeros still decodes, and a value past U+10FFFF
// stays past it without overflowing.
template <class View> std::optional<char32_t> characterReferenceAt(View s, qsizetype amp, qsizetype& length)
{
    qsizetype i = amp + 1;
    if (i >= s.size() || unitAt(s, i) != '#')
        return std::nullopt;
    const bool hex = ++i < s.size() && unitAt(s, i) == 'x';
    if (hex)
        ++i;
    const qsizetype first = i;
    char32_t value = 0;
    for (; i < s.size(); ++i) {
        char16_t u = unitAt(s, i);
        int v;
        if (u >= '0' && u <= '9')
            v = u - '0';
        else if (hex && u >= 'a' && u <= 'f')
            v = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F')
            v = u - 'A' + 10;
        else
            break;
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + char32_t(v);
    }
    if (i == first || i >= s.size() || unitAt(s, i) != ';')
        return std::nullopt;
    length = i + 1 - amp;
    return value;
}

// The character of the named entity ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;") that starts at
// s[amp], and the entity's length in `length`; nullopt when none starts there. The character
// after the '&' picks the one name to compare, so a '&' that starts none costs one look.
std::optional<char16_t> namedEntityAt(QStringView s, qsizetype amp, qsizetype& length)
{
    if (amp + 3 >= s.size())
        return std::nullopt;
    std::string_view name;
    char16_t c = 0;
    switch (s[amp + 1].unicode()) {
    case 'a':
        name = s[amp + 2] == QLatin1Char('m') ? "amp;" : "apos;";
        c = name[1] == 'm' ? u'&' : u'\'';
        break;
    case 'l':
        name = "lt;";
        c = u'<';
        break;
    case 'g':
        name = "gt;";
        c = u'>';
        break;
    case 'q':
        name = "quot;";
        c = u'"';
        break;
    default:
        return std::nullopt;
    }
    const qsizetype size = qsizetype(name.size());
    if (amp + 1 + size > s.size())
        return std::nullopt;
    for (qsizetype i = 1; i < size; ++i)
        if (s[amp + 1 + i].unicode() != char16_t(name[size_t(i)]))
            return std::nullopt;
    length = size + 1;
    return c;
}

// Whether a reference's value names a character at all: a surrogate or a value past U+10FFFF
// does not, whatever the file's encoding.
bool namesCharacter(char32_t value)
{
    return value <= 0x10FFFF && !QChar::isSurrogate(value);
}

// Decodes the entities and character references of `text` in place, in one pass that costs
// the same per character whatever number of '&' it holds. Every entity and reference is at
// least as long as what it stands for, so what is written never overtakes what is read.
void decodeXmlTextInPlace(QString& text)
{
    const qsizetype first = text.indexOf(QLatin1Char('&'));
    if (first < 0)
        return;
    QChar* const data = text.data();
    const QStringView s(data, text.size());
    QChar* o = data + first;
    for (qsizetype i = first; i < s.size();) {
        if (s[i] != QLatin1Char('&')) {
            *o++ = s[i++];
            continue;
        }
        qsizetype length = 1;
        if (const auto c = namedEntityAt(s, i, length)) {
            *o++ = QChar(*c);
            i += length;
            continue;
        }
        const auto r = i + 1 < s.size() && s[i + 1] == QLatin1Char('#') ? characterReferenceAt(s, i, length)
                                                                        : std::nullopt;
        if (r && namesCharacter(*r)) {
            if (QChar::requiresSurrogates(*r)) {
                *o++ = QChar(QChar::highSurrogate(*r));
                *o++ = QChar(QChar::lowSurrogate(*r));
            } else {
                *o++ = QChar(char16_t(*r));
            }
            i += length;
        } else {
            *o++ = QLatin1Char('&');
            ++i;
        }
    }
    text.truncate(o - data);
}

} // namespace

bool IsXmlCharacter(char32_t c)
{
    return c != 0 && allowedCharacter(c) == c;
}

qsizetype XmlForbiddenCount(QStringView s)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        count += forbiddenAt(s, i);
    return count;
}

QString WithoutXmlForbidden(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!forbiddenAt(s, i))
            out += s[i];
    return out;
}

QString DecodeXmlText(QStringView s)
{
    QString text = s.toString();
    decodeXmlTextInPlace(text);
    return text;
}

// ---- Attribute tokenizer ----

namespace {

const TIntValueStringList& xmlSymbols()
{
    static const TIntValueStringList table = [] {
        TIntValueStringList t;
        t.Add(QStringLiteral(":"), 16);
        t.Add(QStringLiteral("<"), 18);
        t.Add(QStringLiteral("="), 19);
        t.Add(QStringLiteral(">"), 20);
        t.Sort();
        return t;
    }();
    return table;
}

const TIntValueStringList& noKeywords()
{
    static const TIntValueStringList table;
    return table;
}

constexpr int tokColon = 16;
constexpr int tokLess = 18;
constexpr int tokEquals = 19;
constexpr int tokGreater = 20;

} // namespace

TVtXmlParser::TVtXmlParser(const QString& text)
    : TVtParser(text)
{
    SetTables(&xmlSymbols(), TCharSet {':', '<', '=', '>'}, &noKeywords());
    SetOmitKeywords(true);
}

bool TVtXmlParser::IsIdentChar(QChar c) const
{
    char16_t u = c.unicode();
    return IsAlpha(c) || IsDigit(c) || u == '-' || u == '.';
}

int TVtXmlParser::GetNextIdent(QString& lexem)
{
    int code = RawScan();
    lexem = code == tcIdent ? ScannedText() : QString();
    return code;
}

// ---- Reader: blocks and checking ----

namespace {

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool holdsByte(QByteArrayView bytes, char c)
{
    return !bytes.isEmpty() && std::memchr(bytes.data(), c, size_t(bytes.size()));
}

bool isBlankBytes(QByteArrayView bytes)
{
    for (char c : bytes)
        if (!isBlankByte(c))
            return false;
    return true;
}

// Index of the first blank of `bytes` at or after `from`; its size when there is none.
qsizetype nextBlankByte(QByteArrayView bytes, qsizetype from)
{
    while (from < bytes.size() && !isBlankByte(bytes[from]))
        ++from;
    return from;
}

// `bytes` without the blanks at either end.
QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    qsizetype from = 0, to = bytes.size();
    while (from < to && isBlankByte(bytes[from]))
        ++from;
    while (to > from && isBlankByte(bytes[to - 1]))
        --to;
    return bytes.sliced(from, to - from);
}

// The text of `bytes`, trimmed of white space as QString::trimmed does.
QString trimmedText(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(trimmedBytes(bytes));
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        text = text.trimmed();
    return text;
}

// UTF-16 code units of the well-formed UTF-8 `bytes`: one per byte that is not a continuation
// byte, and one more for each four-byte sequence.
int64_t utf16Units(QByteArrayView bytes)
{
    int64_t units = 0;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

// Length of the longest start of p[0, size) that is well-formed UTF-8, with the UTF-16 code
// units it holds in `units`. `cut` tells whether it stops at a sequence that the end of the
// bytes cuts short, rather than at a bad byte.
qsizetype wellFormedUtf8(const unsigned char* p, qsizetype size, bool& cut, int64_t& units)
{
    cut = false;
    qsizetype i = 0;
    int64_t saved = 0; // bytes beyond the first of each sequence, less one per surrogate pair
    auto stop = [&](qsizetype at) {
        units = at - saved;
        return at;
    };
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // Sixteen ASCII bytes at once where they are, else up to sixteen one by one.
            uint64_t w[2];
            if (size - i >= 16) {
                std::memcpy(w, p + i, 16);
                if (!((w[0] | w[1]) & 0x8080808080808080ULL)) {
                    i += 16;
                    continue;
                }
            }
            const qsizetype stop = std::min(size, i + 16);
            do
                ++i;
            while (i < stop && p[i] < 0x80);
            continue;
        }
        // The common three-byte form (CJK among them; the leads that narrow the second byte
        // are left to the general case).
        if (size - i >= 3 && (c & 0xF0) == 0xE0 && c != 0xE0 && c != 0xED && (p[i + 1] & 0xC0) == 0x80
            && (p[i + 2] & 0xC0) == 0x80) {
            i += 3;
            saved += 2;
            continue;
        }
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return stop(i);
        }
        if (size - i - 1 < need) {
            cut = true;
            return stop(i);
        }
        if (p[i + 1] < lo || p[i + 1] > hi)
            return stop(i);
        for (int k = 2; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return stop(i);
        saved += need - (need == 3);
        i += need + 1;
    }
    return stop(i);
}

// Index of the first '>', '"' or '\'' of `buf` at or after `from`; its size when there is none.
qsizetype nextTagMark(const QByteArray& buf, qsizetype from)
{
    const char* p = buf.constData();
    const qsizetype size = buf.size();
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
    for (; size - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, dq)), _mm_cmpeq_epi8(v, sq)));
        if (mask)
            return i + std::countr_zero(unsigned(mask));
    }
#endif
    for (; i < size; ++i)
        if (p[i] == '>' || p[i] == '"' || p[i] == '\'')
            return i;
    return size;
}

// The refusal of a control character inside a tag.
QString controlCharacterText(char16_t c)
{
    return QStringLiteral("标记中有控制字符U+%1")
        .arg(QString::number(c, 16).rightJustified(4, QLatin1Char('0')).toUpper());
}

// A size limit as the user reads it: whole mebibytes or kibibytes where it is one, else bytes.
QString sizeText(int64_t bytes)
{
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= (1 << 10) && bytes % (1 << 10) == 0)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1字节").arg(bytes);
}

} // namespace

// The texts of recent names, looked up by their bytes, so that a name seen before costs no
// conversion and no allocation.
struct TVtXmlReader::NameCache {
    struct Slot {
        std::string bytes;
        QString text;
    };
    std::array<Slot, 256> entries;
};

TVtXmlReader::TVtXmlReader(QIODevice* stream)
    : FStream(stream)
    , FStreamDone(false)
    , FNames(std::make_unique<NameCache>())
{
    if (!FStream->isSequential())
        FStream->seek(0);
    FFullSize = FStream->isSequential() ? FStream->bytesAvailable() : FStream->size();
    FBuf.reserve(2 * BlockSize + 8);
}

TVtXmlReader::TVtXmlReader(const QString& str)
    : FFullSize(str.size())
    , FBuf(str.toUtf8())
    , FNames(std::make_unique<NameCache>())
{
    if (FBuf.startsWith("\xEF\xBB\xBF"))
        FPos = 3;
    FUnitsRead = utf16Units(FBuf);
    FPeakBuffered = FBuf.size();
}

TVtXmlReader::~TVtXmlReader() = default;

void TVtXmlReader::Fail(const QString& what, qsizetype at)
{
    FState = Error;
    const int64_t byteOffset = FBufStart + at;
    throw XmlException(QStringLiteral("第%1字节处：%2！").arg(byteOffset + 1).arg(what),
        FUnitsRead - utf16Units(Slice(at, FBuf.size())), byteOffset);
}

// Appends the next block of the stream to the buffer, up to its last whole, well-formed
// character. An incomplete sequence at the end is kept for the next block (an error at the end
// of the stream); a bad byte stops the block and is reported by the next ReadBlock, so the
// nodes before it can still be read.
bool TVtXmlReader::ReadBlock()
{
    if (FDecodeErrorOffset >= 0)
        Fail(QStringLiteral("不是有效的UTF-8编码"), FBuf.size());
    if (FStreamDone)
        return false;
    if (FTagStart >= 0 && FBuf.size() - FTagStart > FLimits.MaxTagBytes)
        Fail(QStringLiteral("开始标记超过%1的限制").arg(sizeText(FLimits.MaxTagBytes)), FTagStart);
    if (FBuf.size() - FNodeStart > FLimits.MaxNodeBytes)
        Fail(QStringLiteral("XML节点超过%1的限制").arg(sizeText(FLimits.MaxNodeBytes)), FNodeStart);
    const qsizetype old = FBuf.size();
    const qsizetype carry = FCarry.size();
    if (FBuf.capacity() < old + carry + BlockSize)
        FBuf.reserve(std::max(old + carry + BlockSize, 2 * FBuf.capacity()));
    FBuf.resize(old + carry + BlockSize);
    char* region = FBuf.data() + old;
    std::memcpy(region, FCarry.constData(), size_t(carry));
    FCarry.clear();
    qint64 n = FStream->read(region + carry, BlockSize);
    if (n < 0) {
        FBuf.truncate(old);
        Fail(QStringLiteral("无法读取XML数据：%1").arg(FStream->errorString()), FBuf.size());
    }
    const bool first = FStreamPosition == 0;
    FStreamPosition += n;
    if (FLimits.MaxTotalBytes >= 0 && FStreamPosition > FLimits.MaxTotalBytes) {
        FBuf.truncate(old);
        Fail(QStringLiteral("XML内容超过%1的限制").arg(sizeText(FLimits.MaxTotalBytes)), old);
    }
    qsizetype size = carry + qsizetype(n);
    if (n == 0)
        FStreamDone = true;
    if (first && size >= 3 && std::memcmp(region, "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(region, region + 3, size_t(size - 3));
        size -= 3;
    }
    bool cut = false;
    int64_t units = 0;
    const qsizetype valid = wellFormedUtf8(reinterpret_cast<const unsigned char*>(region), size, cut, units);
    FUnitsRead += units;
    FBufStart = FStreamPosition - size - old;
    if (valid < size) {
        if (cut && !FStreamDone)
            FCarry = QByteArray(region + valid, size - valid);
        else
            FDecodeErrorOffset = FStreamPosition - size + valid;
    }
    FBuf.truncate(old + valid);
    FPeakBuffered = std::max(FPeakBuffered, FBuf.size());
    if (FStreamDone)
        return valid > 0 || FDecodeErrorOffset >= 0 ? valid > 0 || ReadBlock() : false;
    return true;
}

void TVtXmlReader::Compact()
{
    if (FStream && FPos >= BlockSize) {
        FBuf.remove(0, FPos);
        FBufStart += FPos;
        FPos = 0;
    }
}

qsizetype TVtXmlReader::FindChar(char c, qsizetype from)
{
    for (;;) {
        if (from < FBuf.size())
            if (const void* at = std::memchr(FBuf.constData() + from, c, size_t(FBuf.size() - from)))
                return static_cast<const char*>(at) - FBuf.constData();
        from = FBuf.size();
        if (!ReadBlock())
            return -1;
    }
}

qsizetype TVtXmlReader::FindText(QByteArrayView text, qsizetype from)
{
    for (;;) {
        qsizetype at = QByteArrayView(FBuf).indexOf(text, from);
        if (at >= 0)
            return at;
        from = std::max(from, FBuf.size() - text.size() + 1);
        if (!ReadBlock())
            return -1;
    }
}

// Position of the '>' that ends a start tag; a '>' inside a quoted attribute value (a quote
// whose last non-blank before it is '=') does not.
qsizetype TVtXmlReader::FindTagEnd(qsizetype from)
{
    for (qsizetype i = from;;) {
        i = nextTagMark(FBuf, i);
        while (i >= FBuf.size()) {
            const qsizetype searched = FBuf.size();
            if (!ReadBlock())
                return -1;
            i = nextTagMark(FBuf, searched);
        }
        const char c = FBuf.at(i);
        if (c == '>')
            return i;
        qsizetype before = i - 1;
        while (before >= from && isBlankByte(FBuf.at(before)))
            --before;
        if (before >= from && FBuf.at(before) == '=') {
            i = FindChar(c, i + 1);
            if (i < 0)
                return -1;
        }
        ++i;
    }
}

// Whether the bytes at `pos` are `text`; reads further blocks only while what is there
// matches, so a mismatch never reaches past the markup at hand.
bool TVtXmlReader::HasAt(qsizetype pos, QByteArrayView text)
{
    for (;;) {
        qsizetype have = std::min(text.size(), FBuf.size() - pos);
        if (Slice(pos, pos + have) != text.first(have))
            return false;
        if (have == text.size())
            return true;
        if (!ReadBlock())
            return false;
    }
}

bool TVtXmlReader::Match(QByteArrayView text)
{
    if (!HasAt(FPos, text))
        return false;
    FPos += text.size();
    return true;
}

// Whether the markup at `lt` is the end tag of `name` ("</name>", blanks allowed before '>').
bool TVtXmlReader::IsEndTagAt(qsizetype lt, QByteArrayView name)
{
    if (!HasAt(lt, "</") || !HasAt(lt + 2, name))
        return false;
    qsizetype gt = FindChar('>', lt + 2 + name.size());
    return gt >= 0 && isBlankBytes(Slice(lt + 2 + name.size(), gt));
}

bool TVtXmlReader::Eof() const
{
    bool streamDone = !FStream || FStreamDone || (FStreamPosition >= FFullSize && !FStream->isSequential());
    return FPos >= FBuf.size() && FCarry.isEmpty() && streamDone;
}

namespace {

// Length of what was meant as a character reference at bytes[amp] ("&#" and what follows it)
// but is none: up to its ';', or up to what cannot be part of it.
qsizetype malformedReferenceLength(QByteArrayView bytes, qsizetype amp)
{
    qsizetype end = amp + 2;
    while (end < bytes.size()) {
        const char c = bytes[end];
        if (c == '\0' || std::strchr(" \t\r\n<&\"'", c))
            break;
        ++end;
        if (c == ';')
            break;
    }
    return end - amp;
}

// A reference as a message quotes it: its first 16 bytes (cut at a character's start), and an
// ellipsis for the rest.
QString shownReference(QByteArrayView reference)
{
    constexpr qsizetype shown = 16;
    if (reference.size() <= shown)
        return QString::fromUtf8(reference);
    qsizetype cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(reference[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(reference.first(cut)) + QChar(0x2026);
}

} // namespace

void TVtXmlReader::CheckReferences(qsizetype from, qsizetype to)
{
    const QByteArrayView bytes = Slice(from, to);
    // Entity names and a lone '&' are taken as written; "&#" starts a character reference. The
    // search goes by '#', so a text full of '&' costs one scan.
    for (qsizetype hash = bytes.indexOf('#', 1); hash > 0; hash = bytes.indexOf('#', hash + 1)) {
        if (bytes[hash - 1] != '&')
            continue;
        const qsizetype amp = hash - 1;
        qsizetype length = 0;
        const auto value = characterReferenceAt(bytes, amp, length);
        if (value && namesCharacter(*value))
            continue;
        if (!value)
            Fail(QStringLiteral("字符引用“%1”的写法不正确")
                     .arg(shownReference(bytes.sliced(amp, malformedReferenceLength(bytes, amp)))),
                from + amp);
        Fail(QStringLiteral("字符引用“%1”不是有效的字符").arg(shownReference(bytes.sliced(amp, length))),
            from + amp);
    }
}

QString TVtXmlReader::TextOf(QByteArrayView bytes, bool entities)
{
    QString text = QString::fromUtf8(bytes);
    if (entities)
        decodeXmlTextInPlace(text);
    return text;
}

const QString& TVtXmlReader::NameOf(QByteArrayView bytes) const
{
    uint32_t hash = 2166136261u;
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    NameCache::Slot& slot = FNames->entries[(hash ^ (hash >> 16)) % FNames->entries.size()];
    if (std::string_view(slot.bytes) != std::string_view(bytes.data(), size_t(bytes.size()))) {
        slot.bytes.assign(bytes.data(), size_t(bytes.size()));
        slot.text = QString::fromUtf8(bytes);
    }
    return slot.text;
}

const QString& TVtXmlReader::value() const
{
    if (FValuePending) {
        FValue = TextOf(Slice(FValueFrom, FValueFrom + FValueSize), FValueEntities);
        FValuePending = false;
    }
    return FValue;
}

// ---- Reader: nodes ----

bool TVtXmlReader::Read()
{
    if (!ReadNode())
        return false;
    // A node that the blocks already read held whole was never measured while reading.
    const qsizetype size = FPos - FNodeStart;
    if (FNodeType == ntElement && size > FLimits.MaxTagBytes)
        Fail(QStringLiteral("开始标记超过%1的限制").arg(sizeText(FLimits.MaxTagBytes)), FNodeStart);
    if (size > FLimits.MaxNodeBytes)
        Fail(QStringLiteral("XML节点超过%1的限制").arg(sizeText(FLimits.MaxNodeBytes)), FNodeStart);
    return true;
}

bool TVtXmlReader::ReadNode()
{
    if (FState == Error)
        return false;
    Compact();
    FAttrs.clear();
    const bool openStart = FNodeType == ntElement && !FElementEnd;
    FName.clear();
    FValue.clear();
    FValuePending = false;
    FPrefix.clear();
    FElementEnd = false;

    FNodeStart = FPos; // a text node, until markup is found
    qsizetype lt = FindChar('<', FPos);
    qsizetype textEnd = lt < 0 ? FBuf.size() : lt;
    if (textEnd > FPos) {
        bool blank = isBlankBytes(Slice(FPos, textEnd));
        if (!blank && lt < 0)
            Fail(QStringLiteral("有不在任何元素之内的文本"), FPos);
        if (FState == Interactive && (!blank || (openStart && lt >= 0 && IsEndTagAt(lt, FCurrElementName)))) {
            FValueFrom = FPos;
            FValueSize = textEnd - FPos;
            FValueEntities = holdsByte(Slice(FPos, textEnd), '&');
            if (FValueEntities)
                CheckReferences(FPos, textEnd);
            FValuePending = true;
            FNodeType = ntText;
            FPos = textEnd;
            return true;
        }
    }
    if (lt < 0) {
        FPos = FBuf.size();
        FNodeType = ntNone;
        return false;
    }
    FNodeStart = lt;
    FPos = lt + 1;
    FState = Interactive;
    if (FPos >= FBuf.size())
        ReadBlock();
    const char first = FPos < FBuf.size() ? FBuf.at(FPos) : '\0';
    if (first != '?' && first != '!' && first != '/')
        return ReadElement();
    if (Match("?"))
        ReadDeclaration();
    else if (Match("!--"))
        ReadComment();
    else if (Match("![CDATA["))
        ReadCData();
    else if (Match("!DOCTYPE"))
        ReadDocumentType();
    else if (Match("/"))
        return ReadEndElement();
    else
        return ReadElement();
    return true;
}

bool TVtXmlReader::ReadElement()
{
    FTagStart = FNodeStart;
    qsizetype gt = FindTagEnd(FPos);
    FTagStart = -1;
    if (gt < 0) {
        FPos = FBuf.size();
        FNodeType = ntNone;
        return false;
    }
    FNodeType = ntElement;
    qsizetype tagEnd = gt;
    FElementEnd = tagEnd > FPos && FBuf.at(tagEnd - 1) == '/';
    if (FElementEnd)
        --tagEnd;
    qsizetype start = FPos;
    while (start < tagEnd && isBlankByte(FBuf.at(start)))
        ++start;
    qsizetype stop = start + nextBlankByte(Slice(start, tagEnd), 0);
    QByteArrayView name = Slice(start, stop);
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Fail(controlCharacterText(char16_t(c)), FNodeStart);
    FName = NameOf(name);
    FCurrElementName.assign(name.data(), size_t(name.size()));
    if (!isBlankBytes(Slice(stop, tagEnd)))
        ParseAttributes(stop, tagEnd);
    FPos = gt + 1;
    return true;
}

bool TVtXmlReader::ReadEndElement()
{
    qsizetype gt = FindChar('>', FPos);
    if (gt < 0) {
        FPos = FBuf.size();
        FNodeType = ntNone;
        return false;
    }
    FNodeType = ntEndElement;
    FName = NameOf(trimmedBytes(Slice(FPos, gt)));
    if (!FName.isEmpty() && (FName.front().isSpace() || FName.back().isSpace()))
        FName = FName.trimmed();
    FPos = gt + 1;
    return true;
}

void TVtXmlReader::ReadComment()
{
    qsizetype end = FindText("-->", FPos);
    if (end < 0)
        Fail(QStringLiteral("注释没有以“-->”结束"), FNodeStart);
    FNodeType = ntComment;
    FValue = trimmedText(Slice(FPos, end));
    FPos = end + 3;
}

void TVtXmlReader::ReadDeclaration()
{
    qsizetype end = FindText("?>", FPos);
    if (end < 0)
        Fail(QStringLiteral("声明没有以“?>”结束"), FNodeStart);
    FNodeType = ntDeclaration;
    QByteArrayView body = Slice(FPos, end);
    qsizetype stop = nextBlankByte(body, 0);
    FName = QString::fromUtf8(body.first(stop));
    FValue = trimmedText(body.sliced(stop));
    FPos = end + 2;
}

void TVtXmlReader::ReadCData()
{
    qsizetype end = FindText("]]>", FPos);
    if (end < 0)
        Fail(QStringLiteral("CDATA段没有以“]]>”结束"), FNodeStart);
    FNodeType = ntText;
    FValue = QString::fromUtf8(Slice(FPos, end));
    FPos = end + 3;
}

// Position just after the literal whose opening quote is at `quote`; -1 when it never closes.
qsizetype TVtXmlReader::SkipQuoted(qsizetype quote)
{
    qsizetype close = FindChar(FBuf.at(quote), quote + 1);
    return close < 0 ? -1 : close + 1;
}

// Position of the '>' that ends the document type whose text starts at `from`, with the
// brackets of its internal subset in `open` and `close` (-1 when it has none); -1 when it never
// ends. Quoted literals, and comments and processing instructions inside the subset, are
// skipped, so a "]>" or '>' within them ends nothing.
qsizetype TVtXmlReader::FindDocumentTypeEnd(qsizetype from, qsizetype& open, qsizetype& close)
{
    open = close = -1;
    for (qsizetype i = from; i >= 0;) {
        while (i >= FBuf.size())
            if (!ReadBlock())
                return -1;
        const char c = FBuf.at(i);
        const bool inSubset = open >= 0 && close < 0;
        if (c == '"' || c == '\'') {
            i = SkipQuoted(i);
        } else if (inSubset && HasAt(i, "<!--")) {
            qsizetype end = FindText("-->", i + 4);
            i = end < 0 ? -1 : end + 3;
        } else if (inSubset && HasAt(i, "<?")) {
            qsizetype end = FindText("?>", i + 2);
            i = end < 0 ? -1 : end + 2;
        } else if (c == '[' && open < 0) {
            open = i++;
        } else if (c == ']' && inSubset) {
            qsizetype gt = FindChar('>', i + 1);
            if (gt >= 0 && isBlankBytes(Slice(i + 1, gt)))
                close = i;
            ++i;
        } else if (c == '>' && !inSubset) {
            return i;
        } else {
            ++i;
        }
    }
    return -1;
}

// "<!DOCTYPE name>" or "<!DOCTYPE name [subset]>": Name is the name part, value the subset.
void TVtXmlReader::ReadDocumentType()
{
    qsizetype open = -1, close = -1;
    qsizetype gt = FindDocumentTypeEnd(FPos, open, close);
    if (gt < 0)
        Fail(QStringLiteral("文档类型声明没有结束"), FNodeStart);
    FNodeType = ntDocumentType;
    if (open < 0) {
        FName = trimmedText(Slice(FPos, gt));
    } else {
        FName = trimmedText(Slice(FPos, open));
        FValue = trimmedText(Slice(open + 1, close));
    }
    FPos = gt + 1;
}

namespace {

// The tokens of the inside of a start tag, scanned as bytes with the rules of TVtXmlParser:
// names of letters (every byte above 127 included), digits, "_", "-" and "."; numbers; quoted
// strings; the symbols ':', '<', '=' and '>'; "//" and "/* */" comments; any other printable
// character as an unknown symbol; a control character is an error.
class TagScanner {
public:
    enum Token { End, Ident, Number, String, Colon, Less, Equals, Greater, Other };

    TagScanner(const char* data, qsizetype from, qsizetype to)
        : s(data)
        , pos(from)
        , end(to)
    {
    }

    // The next token, its bytes in [from, from + size). Sets `bad` to the control character
    // met, leaving `pos` on it.
    Token Next()
    {
        for (;;) {
            while (pos < end && isBlankByte(s[pos]))
                ++pos;
            if (pos >= end)
                return End;
            if (s[pos] == '/' && pos + 1 < end && s[pos + 1] == '/') {
                while (pos < end && s[pos] != '\r' && s[pos] != '\n')
                    ++pos;
                return Other;
            }
            if (s[pos] == '/' && pos + 1 < end && s[pos + 1] == '*') {
                pos += 2;
                qsizetype close = QByteArrayView(s + pos, end - pos).indexOf("*/");
                pos = close < 0 ? end : pos + close + 2;
                return Other;
            }
            break;
        }
        const auto c = static_cast<unsigned char>(s[pos]);
        from = pos;
        if (isAlpha(c)) {
            ++pos;
            while (pos < end && isIdentChar(static_cast<unsigned char>(s[pos])))
                ++pos;
            size = pos - from;
            return Ident;
        }
        if (isDigit(c)) {
            while (pos < end && isDigit(static_cast<unsigned char>(s[pos])))
                ++pos;
            if (pos + 1 < end && s[pos] == '.' && isDigit(static_cast<unsigned char>(s[pos + 1]))) {
                pos += 2;
                while (pos < end && isDigit(static_cast<unsigned char>(s[pos])))
                    ++pos;
            }
            size = pos - from;
            return Number;
        }
        if (c < 0x20 || c == 0x7F) {
            bad = char16_t(c);
            return End;
        }
        ++pos;
        size = 1;
        switch (c) {
        case '"':
        case '\'': {
            const void* close = std::memchr(s + pos, c, size_t(end - pos));
            const qsizetype stop = close ? static_cast<const char*>(close) - s : end;
            from = pos;
            size = stop - pos;
            pos = close ? stop + 1 : end;
            return String;
        }
        case ':':
            return Colon;
        case '<':
            return Less;
        case '=':
            return Equals;
        case '>':
            return Greater;
        default:
            return Other;
        }
    }

    qsizetype from = 0;
    qsizetype size = 0;
    char16_t bad = 0;

private:
    enum : uint8_t { Alpha = 1, Digit = 2, IdentChar = 4 };
    static constexpr std::array<uint8_t, 256> classes = [] {
        std::array<uint8_t, 256> t {};
        for (int c = 0; c < 256; ++c) {
            const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c > 127;
            const bool digit = c >= '0' && c <= '9';
            t[size_t(c)] = uint8_t((alpha ? Alpha : 0) | (digit ? Digit : 0)
                | (alpha || digit || c == '-' || c == '.' ? IdentChar : 0));
        }
        return t;
    }();
    static bool isAlpha(unsigned char c) { return classes[c] & Alpha; }
    static bool isDigit(unsigned char c) { return classes[c] & Digit; }
    static bool isIdentChar(unsigned char c) { return classes[c] & IdentChar; }

    const char* s;
    qsizetype pos;
    qsizetype end;
};

} // namespace

void TVtXmlReader::ParseAttributes(qsizetype from, qsizetype to)
{
    TagScanner scan(FBuf.constData(), from, to);
    auto next = [&] {
        TagScanner::Token token = scan.Next();
        if (scan.bad)
            Fail(controlCharacterText(scan.bad), FNodeStart);
        return token;
    };
    TagScanner::Token token = next();
    while (token != TagScanner::End && token != TagScanner::Less && token != TagScanner::Greater) {
        if (token != TagScanner::Ident) {
            token = next();
            continue;
        }
        AttrSpan attr {0, 0, scan.from, scan.size, 0, 0};
        token = next();
        if (token == TagScanner::Ident) {
            attr.localFrom = scan.from;
            attr.localSize = scan.size;
            token = next();
        }
        if (token == TagScanner::Colon) {
            if (next() != TagScanner::Ident)
                Fail(QStringLiteral("属性的写法不正确"), FNodeStart);
            attr.prefixFrom = attr.localFrom;
            attr.prefixSize = attr.localSize;
            attr.localFrom = scan.from;
            attr.localSize = scan.size;
            token = next();
        }
        if (token == TagScanner::Equals) {
            TagScanner::Token kind = next();
            if (kind != TagScanner::Ident && kind != TagScanner::String)
                Fail(QStringLiteral("属性的写法不正确"), FNodeStart);
            attr.valueFrom = scan.from;
            attr.valueSize = scan.size;
            CheckReferences(attr.valueFrom, attr.valueFrom + attr.valueSize);
            if (int(FAttrs.size()) >= FLimits.MaxAttributes)
                Fail(QStringLiteral("元素“%1”的属性超过%2个").arg(FName).arg(FLimits.MaxAttributes), FNodeStart);
            FAttrs.push_back(attr);
            token = next();
        }
    }
}

// ---- Reader: attributes ----

int TVtXmlReader::CheckedAttribute(int index) const
{
    if (index < 0 || index >= AttributeCount())
        throw XmlException(QStringLiteral("Attribute not found (%1)").arg(index));
    return index;
}

QString TVtXmlReader::Attrs(int index) const
{
    const AttrSpan& a = FAttrs[size_t(CheckedAttribute(index))];
    if (a.prefixSize == 0)
        return NameOf(Slice(a.localFrom, a.localFrom + a.localSize));
    if (a.localFrom == a.prefixFrom + a.prefixSize + 1)
        return NameOf(Slice(a.prefixFrom, a.localFrom + a.localSize));
    return NameOf(Slice(a.prefixFrom, a.prefixFrom + a.prefixSize)) + QLatin1Char(':')
        + NameOf(Slice(a.localFrom, a.localFrom + a.localSize));
}

QString TVtXmlReader::Items(int index) const
{
    const AttrSpan& a = FAttrs[size_t(CheckedAttribute(index))];
    QByteArrayView bytes = Slice(a.valueFrom, a.valueFrom + a.valueSize);
    return TextOf(bytes, holdsByte(bytes, '&'));
}

QString TVtXmlReader::Items(const QString& attrName) const
{
    for (int i = 0; i < AttributeCount(); ++i)
        if (Attrs(i).compare(attrName, Qt::CaseInsensitive) == 0)
            return Items(i);
    return {};
}

void TVtXmlReader::MoveToAttribute(int i)
{
    CheckedAttribute(i);
    const AttrSpan& a = FAttrs[size_t(i)];
    FName = Attrs(i);
    FValue = Items(i);
    FValuePending = false;
    FPrefix = QString::fromUtf8(Slice(a.prefixFrom, a.prefixFrom + a.prefixSize));
}

bool TVtXmlReader::MoveToAttribute(const QString& name)
{
    for (int i = 0; i < AttributeCount(); ++i)
        if (Attrs(i).compare(name, Qt::CaseInsensitive) == 0) {
            MoveToAttribute(i);
            return true;
        }
    return false;
}
