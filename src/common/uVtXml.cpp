// The XML pull reader: block reading with its own UTF-8 decoding, node recognition, attribute
// tokenizing, and the entity routines shared with the writer.
#include "uVtXml.h"

#include <cstring>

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

// The character of the reference ("&#65;", "&#x41;", leading zeros allowed) that starts at
// s[amp], and the reference's length in `length`; 0 when there is none XML can hold. The digits
// are bounded by value, so a long run of zeros still decodes and a huge number never overflows.
char32_t characterReferenceAt(QStringView s, qsizetype amp, qsizetype& length)
{
    qsizetype i = amp + 1;
    if (i >= s.size() || s[i] != QLatin1Char('#'))
        return 0;
    const bool hex = ++i < s.size() && s[i] == QLatin1Char('x');
    if (hex)
        ++i;
    const qsizetype first = i;
    char32_t value = 0;
    for (; i < s.size(); ++i) {
        char16_t u = s[i].unicode();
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
    if (i == first || i >= s.size() || s[i] != QLatin1Char(';'))
        return 0;
    length = i + 1 - amp;
    return allowedCharacter(value);
}

bool isBlankText(QStringView text)
{
    for (QChar c : text)
        if (!IsBlankChar(c))
            return false;
    return true;
}

// Index of the first blank of `text` at or after `from`; its size when there is none.
qsizetype nextBlank(QStringView text, qsizetype from)
{
    while (from < text.size() && !IsBlankChar(text[from]))
        ++from;
    return from;
}

} // namespace

QString DecodeXmlText(QStringView s)
{
    qsizetype amp = s.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return s.toString();
    static const struct {
        QLatin1String name;
        QChar c;
    } named[] = {{QLatin1String("amp"), QLatin1Char('&')}, {QLatin1String("lt"), QLatin1Char('<')},
        {QLatin1String("gt"), QLatin1Char('>')}, {QLatin1String("quot"), QLatin1Char('"')},
        {QLatin1String("apos"), QLatin1Char('\'')}};
    QString out;
    out.reserve(s.size());
    qsizetype done = 0;
    while (amp >= 0) {
        out += s.mid(done, amp - done);
        done = amp + 1;
        QStringView rest = s.mid(amp + 1);
        for (const auto& n : named)
            if (rest.startsWith(n.name) && rest.mid(n.name.size()).startsWith(QLatin1Char(';'))) {
                out += n.c;
                done = amp + n.name.size() + 2;
                break;
            }
        qsizetype length = 0;
        if (done == amp + 1)
            if (char32_t c = characterReferenceAt(s, amp, length)) {
                out += QStringView(QChar::fromUcs4(c));
                done = amp + length;
            }
        if (done == amp + 1)
            out += QLatin1Char('&');
        amp = s.indexOf(QLatin1Char('&'), done);
    }
    out += s.mid(done);
    return out;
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

// ---- Reader: blocks and decoding ----

TVtXmlReader::TVtXmlReader(QIODevice* stream)
    : FStream(stream)
    , FStreamDone(false)
{
    if (!FStream->isSequential())
        FStream->seek(0);
    FFullSize = FStream->isSequential() ? FStream->bytesAvailable() : FStream->size();
    FTmpBlock.resize(BlockSize + 4);
    FBuf.reserve(BlockSize);
    FParser = std::make_unique<TVtXmlParser>(QString());
}

TVtXmlReader::TVtXmlReader(const QString& str)
    : FFullSize(str.size())
    , FBuf(str)
{
    FParser = std::make_unique<TVtXmlParser>(QString());
    if (FBuf.startsWith(QChar(0xFEFF)))
        FPos = 1;
    FPeakBuffered = FBuf.size();
}

void TVtXmlReader::Fail(const QString& message, qsizetype at)
{
    FState = Error;
    throw XmlException(message, FBufOffset + at);
}

bool TVtXmlReader::ReadBlock()
{
    if (FDecodeErrorOffset >= 0)
        Fail(QStringLiteral("Invalid UTF-8 sequence at byte offset %1").arg(FDecodeErrorOffset), FBuf.size());
    if (FStreamDone)
        return false;
    if (FBuf.size() - FPos > MaxNodeChars)
        Fail(QStringLiteral("XML node longer than %1 characters before byte offset %2")
                 .arg(MaxNodeChars)
                 .arg(FStreamPosition),
            FPos);
    qsizetype carry = FCarry.size();
    std::memcpy(FTmpBlock.data(), FCarry.constData(), size_t(carry));
    FCarry.clear();
    qint64 n = FStream->read(FTmpBlock.data() + carry, BlockSize);
    if (n < 0)
        Fail(QStringLiteral("Cannot read the XML stream: %1").arg(FStream->errorString()), FBuf.size());
    bool first = FStreamPosition == 0;
    FStreamPosition += n;
    if (n == 0) {
        FStreamDone = true;
        if (carry > 0)
            DecodeBlock(FTmpBlock.constData(), carry, true);
        return carry > 0 || FDecodeErrorOffset >= 0 ? ReadBlock() : false;
    }
    const char* data = FTmpBlock.constData();
    qsizetype size = carry + n;
    if (first && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    DecodeBlock(data, size, false);
    FPeakBuffered = std::max(FPeakBuffered, FBuf.size());
    return true;
}

// Appends the UTF-8 text of data[0, size) to the buffer. An incomplete sequence at the end is
// kept for the next block (an error when `last`); an invalid byte stops decoding and is
// reported by the next ReadBlock, so the nodes before it can still be read.
void TVtXmlReader::DecodeBlock(const char* data, qsizetype size, bool last)
{
    const int64_t baseOffset = FStreamPosition - size;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    qsizetype old = FBuf.size();
    if (FBuf.capacity() < old + size)
        FBuf.reserve(std::max(old + size, 2 * FBuf.capacity()));
    FBuf.resize(old + size);
    char16_t* out = reinterpret_cast<char16_t*>(FBuf.data()) + old;
    char16_t* const outStart = out;
    while (p < end) {
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = p[i];
            out += 8;
            p += 8;
        }
        if (p >= end)
            break;
        unsigned char b = *p;
        if (b < 0x80) {
            *out++ = b;
            ++p;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            FDecodeErrorOffset = baseOffset + (p - reinterpret_cast<const unsigned char*>(data));
            break;
        }
        if (end - p - 1 < need) {
            if (last)
                FDecodeErrorOffset = baseOffset + (p - reinterpret_cast<const unsigned char*>(data));
            else
                FCarry = QByteArray(reinterpret_cast<const char*>(p), end - p);
            break;
        }
        bool valid = p[1] >= lo && p[1] <= hi;
        for (int i = 2; valid && i <= need; ++i)
            valid = (p[i] & 0xC0) == 0x80;
        if (!valid) {
            FDecodeErrorOffset = baseOffset + (p - reinterpret_cast<const unsigned char*>(data));
            break;
        }
        for (int i = 1; i <= need; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        if (cp < 0x10000) {
            *out++ = char16_t(cp);
        } else {
            *out++ = QChar::highSurrogate(cp);
            *out++ = QChar::lowSurrogate(cp);
        }
        p += need + 1;
    }
    FBuf.truncate(old + (out - outStart));
}

void TVtXmlReader::Compact()
{
    if (FStream && FPos >= BlockSize) {
        FBuf.remove(0, FPos);
        FBufOffset += FPos;
        FPos = 0;
    }
}

qsizetype TVtXmlReader::FindChar(QChar c, qsizetype from)
{
    for (;;) {
        qsizetype at = FBuf.indexOf(c, from);
        if (at >= 0)
            return at;
        from = FBuf.size();
        if (!ReadBlock())
            return -1;
    }
}

qsizetype TVtXmlReader::FindText(QStringView text, qsizetype from)
{
    for (;;) {
        qsizetype at = FBuf.indexOf(text, from);
        if (at >= 0)
            return at;
        from = std::max(from, FBuf.size() - text.size() + 1);
        if (!ReadBlock())
            return -1;
    }
}

// Position of the '>' that ends a start tag; a '>' inside a quoted attribute value does not.
qsizetype TVtXmlReader::FindTagEnd(qsizetype from)
{
    QChar quote;
    QChar lastNonBlank;
    for (qsizetype i = from;; ++i) {
        while (i >= FBuf.size())
            if (!ReadBlock())
                return -1;
        QChar c = FBuf.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && lastNonBlank == QLatin1Char('=')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i;
        }
        if (!IsBlankChar(c))
            lastNonBlank = c;
    }
}

// Whether the text at `pos` is `text`; reads further blocks only while what is there matches,
// so a mismatch never reaches past the markup at hand.
bool TVtXmlReader::HasAt(qsizetype pos, QStringView text)
{
    for (;;) {
        qsizetype have = std::min(text.size(), FBuf.size() - pos);
        if (QStringView(FBuf).mid(pos, have) != text.left(have))
            return false;
        if (have == text.size())
            return true;
        if (!ReadBlock())
            return false;
    }
}

bool TVtXmlReader::Match(QStringView text)
{
    if (!HasAt(FPos, text))
        return false;
    FPos += text.size();
    return true;
}

// Whether the markup at `lt` is the end tag of `name` ("</name>", blanks allowed before '>').
bool TVtXmlReader::IsEndTagAt(qsizetype lt, const QString& name)
{
    if (!HasAt(lt, u"</") || !HasAt(lt + 2, name))
        return false;
    qsizetype gt = FindChar(QLatin1Char('>'), lt + 2 + name.size());
    return gt >= 0 && isBlankText(Slice(lt + 2 + name.size(), gt));
}

bool TVtXmlReader::Eof() const
{
    bool streamDone = !FStream || FStreamDone || (FStreamPosition >= FFullSize && !FStream->isSequential());
    return FPos >= FBuf.size() && FCarry.isEmpty() && streamDone;
}

// ---- Reader: nodes ----

bool TVtXmlReader::Read()
{
    if (FState == Error)
        return false;
    Compact();
    FAttrNames.clear();
    FAttrPrefix.clear();
    FAttrValues.clear();
    const bool openStart = FNodeType == ntElement && !FElementEnd;
    FName.clear();
    FValue.clear();
    FPrefix.clear();
    FElementEnd = false;

    qsizetype lt = FindChar(QLatin1Char('<'), FPos);
    qsizetype textEnd = lt < 0 ? FBuf.size() : lt;
    if (textEnd > FPos) {
        bool blank = isBlankText(Slice(FPos, textEnd));
        if (!blank && lt < 0)
            Fail(QStringLiteral("Root element missing"), FPos);
        if (FState == Interactive && (!blank || (openStart && lt >= 0 && IsEndTagAt(lt, FCurrElementName)))) {
            FValue = DecodeXmlText(Slice(FPos, textEnd));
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
    if (Match(u"?"))
        ReadDeclaration();
    else if (Match(u"!--"))
        ReadComment();
    else if (Match(u"![CDATA["))
        ReadCData();
    else if (Match(u"!DOCTYPE"))
        ReadDocumentType();
    else if (Match(u"/"))
        return ReadEndElement();
    else
        return ReadElement();
    return true;
}

bool TVtXmlReader::ReadElement()
{
    qsizetype gt = FindTagEnd(FPos);
    if (gt < 0) {
        FPos = FBuf.size();
        FNodeType = ntNone;
        return false;
    }
    FNodeType = ntElement;
    QStringView tag = Slice(FPos, gt);
    FElementEnd = tag.endsWith(QLatin1Char('/'));
    if (FElementEnd)
        tag.chop(1);
    qsizetype start = 0;
    while (start < tag.size() && IsBlankChar(tag[start]))
        ++start;
    qsizetype stop = nextBlank(tag, start);
    FName = tag.mid(start, stop - start).toString();
    FCurrElementName = FName;
    QStringView rest = tag.mid(stop);
    if (!isBlankText(rest))
        ParseAttributes(rest.toString());
    FPos = gt + 1;
    return true;
}

bool TVtXmlReader::ReadEndElement()
{
    qsizetype gt = FindChar(QLatin1Char('>'), FPos);
    if (gt < 0) {
        FPos = FBuf.size();
        FNodeType = ntNone;
        return false;
    }
    FNodeType = ntEndElement;
    FName = Slice(FPos, gt).trimmed().toString();
    FPos = gt + 1;
    return true;
}

void TVtXmlReader::ReadComment()
{
    qsizetype end = FindText(u"-->", FPos);
    if (end < 0)
        Fail(QStringLiteral("Invalid comment tag"), FNodeStart);
    FNodeType = ntComment;
    FValue = Slice(FPos, end).trimmed().toString();
    FPos = end + 3;
}

void TVtXmlReader::ReadDeclaration()
{
    qsizetype end = FindText(u"?>", FPos);
    if (end < 0)
        Fail(QStringLiteral("Invalid declaration tag"), FNodeStart);
    FNodeType = ntDeclaration;
    QStringView body = Slice(FPos, end);
    qsizetype stop = nextBlank(body, 0);
    FName = body.left(stop).toString();
    FValue = body.mid(stop).trimmed().toString();
    FPos = end + 2;
}

void TVtXmlReader::ReadCData()
{
    qsizetype end = FindText(u"]]>", FPos);
    if (end < 0)
        Fail(QStringLiteral("Invalid CDATA section"), FNodeStart);
    FNodeType = ntText;
    FValue = Slice(FPos, end).toString();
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
        const QChar c = FBuf.at(i);
        const bool inSubset = open >= 0 && close < 0;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = SkipQuoted(i);
        } else if (inSubset && HasAt(i, u"<!--")) {
            qsizetype end = FindText(u"-->", i + 4);
            i = end < 0 ? -1 : end + 3;
        } else if (inSubset && HasAt(i, u"<?")) {
            qsizetype end = FindText(u"?>", i + 2);
            i = end < 0 ? -1 : end + 2;
        } else if (c == QLatin1Char('[') && open < 0) {
            open = i++;
        } else if (c == QLatin1Char(']') && inSubset) {
            qsizetype gt = FindChar(QLatin1Char('>'), i + 1);
            if (gt >= 0 && isBlankText(Slice(i + 1, gt)))
                close = i;
            ++i;
        } else if (c == QLatin1Char('>') && !inSubset) {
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
        Fail(QStringLiteral("Invalid Document type tag"), FNodeStart);
    FNodeType = ntDocumentType;
    if (open < 0) {
        FName = Slice(FPos, gt).trimmed().toString();
    } else {
        FName = Slice(FPos, open).trimmed().toString();
        FValue = Slice(open + 1, close).trimmed().toString();
    }
    FPos = gt + 1;
}

void TVtXmlReader::ParseAttributes(const QString& text)
{
    FParser->SetText(text);
    QString lexem;
    try {
        int token = FParser->GetNextIdent(lexem);
        while (token != tcEnd && token != tokLess && token != tokGreater) {
            if (token != tcIdent) {
                token = FParser->GetNextIdent(lexem);
                continue;
            }
            QString name = lexem;
            QString prefix;
            token = FParser->GetNextIdent(lexem);
            if (token == tcIdent) {
                name = lexem;
                token = FParser->GetNextIdent(lexem);
            }
            if (token == tokColon) {
                if (FParser->GetNextIdent(lexem) != tcIdent)
                    Fail(QStringLiteral("Invalid XML"), FNodeStart);
                prefix = name;
                name = prefix + QLatin1Char(':') + lexem;
                token = FParser->GetNextIdent(lexem);
            }
            if (token == tokEquals) {
                QString value;
                int kind = FParser->GetNext(value);
                if (kind != tcIdent && kind != tcString)
                    Fail(QStringLiteral("Invalid XML"), FNodeStart);
                FAttrNames.append(name);
                FAttrValues.append(DecodeXmlText(value));
                FAttrPrefix.append(prefix);
                token = FParser->GetNextIdent(lexem);
            }
        }
    } catch (const XmlException&) {
        throw;
    } catch (const Exception& e) {
        // The scanner refuses a control character inside the tag.
        Fail(e.Message(), FNodeStart);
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
    return FAttrNames[CheckedAttribute(index)];
}

QString TVtXmlReader::Items(int index) const
{
    return FAttrValues[CheckedAttribute(index)];
}

QString TVtXmlReader::Items(const QString& attrName) const
{
    for (int i = 0; i < AttributeCount(); ++i)
        if (FAttrNames[i].compare(attrName, Qt::CaseInsensitive) == 0)
            return FAttrValues[i];
    return {};
}

void TVtXmlReader::MoveToAttribute(int i)
{
    CheckedAttribute(i);
    FName = FAttrNames[i];
    FValue = FAttrValues[i];
    FPrefix = FAttrPrefix[i];
}

bool TVtXmlReader::MoveToAttribute(const QString& name)
{
    for (int i = 0; i < AttributeCount(); ++i)
        if (FAttrNames[i].compare(name, Qt::CaseInsensitive) == 0) {
            MoveToAttribute(i);
            return true;
        }
    return false;
}
