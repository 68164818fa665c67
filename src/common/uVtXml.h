// The system's own forward-only XML reader and sequential XML writer, the attribute tokenizer
// they share with the scanner, and the entity routines EncodeXmlText / DecodeXmlText. Used for
// fee-table templates and the database and building-model exchange files.
#pragma once

#include "uVtClasses.h"
#include "uVtParser.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class XmlException : public Exception {
public:
    explicit XmlException(QString message, int64_t offset = -1, int64_t byteOffset = -1)
        : Exception(std::move(message))
        , FOffset(offset)
        , FByteOffset(byteOffset)
    {
    }
    // Where a reader found the fault, in characters from the start of its input (a byte-order
    // mark of a string counts as one); -1 when the exception does not come from reading.
    int64_t Offset() const { return FOffset; }
    // The same in bytes of the input (of the UTF-8 form of a string); -1 likewise.
    int64_t ByteOffset() const { return FByteOffset; }

private:
    int64_t FOffset;
    int64_t FByteOffset;
};

// What one reader takes before it refuses its input. Each limit is checked the moment the
// input crosses it, so a hostile file costs at most about a limit (plus one block) in time
// and memory. Callers that read files of known shape set tighter limits.
struct TVtXmlLimits {
    // Longest node (a text, a comment, a declaration, a document type, an end tag), in bytes.
    qsizetype MaxNodeBytes = qsizetype(1) << 28;
    // Longest start tag with all its attributes, in bytes.
    qsizetype MaxTagBytes = qsizetype(16) << 20;
    // Most attributes one start tag may hold.
    int MaxAttributes = 10000;
    // Most bytes read from a stream in all; -1 for no limit.
    int64_t MaxTotalBytes = -1;
};

// Whether XML 1.0 can hold `c` in a document: TAB, LF, CR and every character from U+0020 but
// the surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(char32_t c);
// How many characters of `s` an XML document cannot hold (a lone surrogate counts as one).
qsizetype XmlForbiddenCount(QStringView s);
// `s` without the characters an XML document cannot hold.
QString WithoutXmlForbidden(QStringView s);

enum XmlNodeType {
    ntNone,
    ntElement,
    ntAttribute,
    ntEndElement,
    ntComment,
    ntDeclaration,
    ntDocumentType,
    ntText,
};

enum XmlReadState { Initial, Interactive, Error, EndOfFile, Closed };

// `s` with "&", "'", '"', "<", ">" and TAB replaced by "&amp;", "&apos;", "&quot;", "&lt;",
// "&gt;" and "&#x9;".
QString EncodeXmlText(QStringView s);
// The entity EncodeXmlText writes for `c`; empty when `c` is written as it is.
QLatin1String XmlEntityOf(QChar c);
// `s` with the five named entities and decimal ("&#65;") and hexadecimal ("&#x41;") character
// references decoded in one left-to-right pass, so "&amp;#x9;" gives "&#x9;". A reference to a
// character XML cannot hold (NUL, another control character, U+FFFE) gives that character, so
// that the caller treats it as the character written raw. Unknown entities and references that
// name no character (a surrogate, past U+10FFFF) stay as written; the reader refuses the latter.
QString DecodeXmlText(QStringView s);

// Splits the inside of a start tag into names, ":", "=" and values. Names follow the XML
// name rules (letters, digits, "_", "-", "." and every character above 127).
class TVtXmlParser : public TVtParser {
public:
    explicit TVtXmlParser(const QString& text);
    // One raw scan step without keyword lookup; `lexem` is the text of an identifier (code
    // -103) and empty for every other code.
    int GetNextIdent(QString& lexem);

protected:
    bool IsIdentChar(QChar c) const override;
};

// Forward-only pull reader over a stream or a string. The stream is read from its start in
// blocks of BlockSize bytes and checked to be UTF-8 (a leading byte-order mark is skipped); a
// string is read as its UTF-8 form. Markup is scanned as bytes and only the bytes the current
// node spans are held: names are compared as bytes and turned into text once per distinct
// name, and a text or attribute value becomes text only when a caller asks for it. Each Read
// returns one node: a start element with its attributes, an end element, a text (CDATA
// sections come as text), a comment, a declaration or processing instruction, or a document
// type. Whitespace between elements is dropped, except for an element that holds nothing but
// whitespace. Not thread-safe.
class TVtXmlReader {
public:
    static constexpr int BlockSize = 131072;

    // Reads `stream` (not owned; it must outlive the reader) from position 0.
    explicit TVtXmlReader(QIODevice* stream);
    // Reads a text.
    explicit TVtXmlReader(const QString& str);
    virtual ~TVtXmlReader();

    // The limits to read with; set before the first Read.
    void SetLimits(const TVtXmlLimits& limits) { FLimits = limits; }
    const TVtXmlLimits& Limits() const { return FLimits; }

    // Advances to the next node. Returns false at the end of the input and for a start or end
    // tag without its closing '>'. Raises XmlException (and enters state Error, after which
    // Read returns false) on malformed markup (a control character inside a tag included), on
    // bytes that are not UTF-8, on input past one of the limits and when the stream cannot be
    // read. Its message says in the user's words what is wrong and at which byte ("第N字节处：
    // ...", counted from 1); its offsets are where the node at fault starts, or where decoding
    // stopped.
    bool Read();

    // Name and value of attribute `index` of the current start element; XmlException
    // "Attribute not found (index)" for a bad index.
    virtual QString Attrs(int index) const;
    virtual QString Items(int index) const;
    // Value of the attribute named `attrName`, compared ignoring case; empty when absent.
    QString Items(const QString& attrName) const;
    // Makes attribute `i` the current node data; raises XmlException "Attribute not found (i)".
    void MoveToAttribute(int i);
    // The same by name (ignoring case); false when absent.
    bool MoveToAttribute(const QString& name);

    const QString& Name() const { return FName; }
    const QString& Prefix() const { return FPrefix; }
    // The text of the current node, made on the first call for the node.
    const QString& value() const;
    XmlNodeType NodeType() const { return FNodeType; }
    // The current start element closed itself ("<b/>"): no end element follows.
    bool ElementEnd() const { return FElementEnd; }
    int AttributeCount() const { return int(FAttrs.size()); }
    bool HasAttributes() const { return AttributeCount() > 0; }
    int Depth() const { return 0; }
    XmlReadState ReadState() const { return FState; }
    // True when every character of the input has been consumed.
    bool Eof() const;
    // Size of the stream and how far it has been read, for progress display (0 for a string).
    int64_t StreamSize() const { return FFullSize; }
    int64_t StreamPosition() const { return FStreamPosition; }
    // Where the current node starts, in bytes of the input (its '<', or a text's first byte).
    int64_t NodeByteOffset() const { return FBufStart + FNodeStart; }
    // Most bytes of text held at any one time: a block plus the largest node read.
    qsizetype PeakBufferedChars() const { return FPeakBuffered; }

private:
    // Where one attribute's parts lie in the buffer: the prefix (empty when none), the local
    // name and the value (quotes left out).
    struct AttrSpan {
        qsizetype prefixFrom, prefixSize, localFrom, localSize, valueFrom, valueSize;
    };
    struct NameCache;

    // Enters state Error and raises XmlException "第N字节处：<what>！" for buffer position `at`.
    [[noreturn]] void Fail(const QString& what, qsizetype at);
    // `index` when it names an attribute; raises "Attribute not found (index)" otherwise.
    int CheckedAttribute(int index) const;
    bool ReadBlock();
    void Compact();
    qsizetype FindChar(char c, qsizetype from);
    qsizetype FindText(QByteArrayView text, qsizetype from);
    qsizetype FindTagEnd(qsizetype from);
    bool HasAt(qsizetype pos, QByteArrayView text);
    bool Match(QByteArrayView text);
    bool IsEndTagAt(qsizetype lt, QByteArrayView name);
    qsizetype SkipQuoted(qsizetype quote);
    qsizetype FindDocumentTypeEnd(qsizetype from, qsizetype& open, qsizetype& close);
    QByteArrayView Slice(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(FBuf.constData() + from, to - from);
    }
    // Fails at the first character reference in buffer bytes [from, to) that is malformed
    // ("&#;", "&#x;", "&#-1;", "&#xG1;", no ';') or names no character (a surrogate, a value
    // past U+10FFFF): no encoding holds one, and no value is made of it.
    void CheckReferences(qsizetype from, qsizetype to);
    // The text of the bytes, with entities decoded when `entities` is set.
    static QString TextOf(QByteArrayView bytes, bool entities);
    // The text of a name, shared between nodes that use the same name.
    const QString& NameOf(QByteArrayView bytes) const;
    // Read without the check of the finished node's size.
    bool ReadNode();
    bool ReadElement();
    bool ReadEndElement();
    void ReadComment();
    void ReadDeclaration();
    void ReadDocumentType();
    void ReadCData();
    void ParseAttributes(qsizetype from, qsizetype to);

    QString FPrefix;
    mutable QString FValue;
    QString FName;
    XmlNodeType FNodeType = ntNone;
    std::vector<AttrSpan> FAttrs;
    XmlReadState FState = Initial;
    std::string FCurrElementName;
    bool FElementEnd = false;
    // The current node's value is the text of bytes [FValueFrom, FValueFrom + FValueSize),
    // not yet made; FValueEntities when it is to be decoded.
    mutable bool FValuePending = false;
    bool FValueEntities = false;
    qsizetype FValueFrom = 0;
    qsizetype FValueSize = 0;

    TVtXmlLimits FLimits;
    QIODevice* FStream = nullptr;
    QByteArray FCarry;
    int64_t FStreamPosition = 0;
    int64_t FFullSize = 0;
    int64_t FDecodeErrorOffset = -1;
    bool FStreamDone = true;
    QByteArray FBuf; // well-formed UTF-8 only
    int64_t FBufStart = 0; // byte offset in the input of FBuf's first byte
    int64_t FUnitsRead = 0; // UTF-16 code units of all the text that entered FBuf
    qsizetype FPos = 0;
    qsizetype FNodeStart = 0; // where the node being read starts (the '<' of markup)
    qsizetype FTagStart = -1; // the '<' of the start tag being read, -1 outside one
    qsizetype FPeakBuffered = 0;
    std::unique_ptr<NameCache> FNames;
};

enum XmlFormatting { fmtNone, fmtIndented };
enum XmlWriteState { wsAttribute, wsClosed, wsContent, wsElement, wsStart, wsComment };

// Turns text into bytes of an encoding on a file or a stream.
class TVtStreamWriter {
public:
    // Writes to the file at `path`: appended to when `append` is set and it exists, else
    // created or emptied. A null encoding means Encoding::Default(). Raises Exception
    // "Cannot open file <path>: <reason>" when the file cannot be opened.
    TVtStreamWriter(const QString& path, bool append, const Encoding* aEncoding);
    // Writes to `output` (not owned; must outlive the writer) in `aEncoding` (null: Default).
    TVtStreamWriter(QIODevice* output, const Encoding* aEncoding);
    ~TVtStreamWriter();

    // Writes the encoding's bytes of `value` (no byte-order mark). Raises Exception
    // "Cannot write: <reason>" when the output refuses bytes.
    void Write(const QString& value);
    // Write of `value` + CR LF.
    void WriteLine(const QString& value);
    // Hands buffered bytes of a file to the operating system; raises on failure.
    void Flush();
    void Close() { Flush(); }
    const Encoding* GetEncoding() const { return FEncoding; }

private:
    QIODevice* FStream;
    bool FReleaseStream;
    const Encoding* FEncoding;
    QByteArray FBytes; // the bytes of the last piece, kept for the next one
};

// Writes XML sequentially through a TVtStreamWriter. The open start tag stays in a buffer so
// attributes can still be added; each element end writes the buffer out. Attribute values,
// WriteElementString values and WriteEscapedString texts are escaped, with characters that
// XML 1.0 forbids replaced by U+FFFD; WriteString writes its text as given. Every failure
// raises XmlException and leaves what was written before the failing call.
class TVtXmlWriter {
public:
    // Writes through `w` (not owned).
    explicit TVtXmlWriter(TVtStreamWriter* w);

    // '<?xml version="V" encoding="E"?>' (or "<?xml DATA?>" when `aData` is given) and CR LF,
    // straight to the stream writer.
    void WriteHeader(const QString& aVersion = QStringLiteral("1.0"), const QString& aData = QString());
    void WriteStartElement(const QString& localName);
    void WriteStartElement(const QString& localName, const QString& ns);
    // Raises "Cannot use a prefix with an empty namespace" for a prefix without a namespace.
    void WriteStartElement(const QString& prefix, const QString& localName, const QString& ns);
    // Raises "Token WriteAttributeString in state Content would result in an invalid XML
    // document" unless a start tag is open.
    void WriteAttributeString(const QString& localName, const QString& value);
    void WriteAttributeString(
        const QString& prefix, const QString& localName, const QString& ns, const QString& value);
    // Appends `text` as it is: the caller has escaped it.
    void WriteString(const QString& text);
    // Appends `text` escaped: the form for text that comes from data.
    void WriteEscapedString(const QString& text);
    void WriteElementString(const QString& localName, const QString& value);
    void WriteElementString(const QString& localName, const QString& ns, const QString& value);
    // Raises XmlException "Invalid comment text" for a text holding "--" or ending in "-".
    void WriteComment(const QString& value);
    // Closes the innermost element: "/>" while its start tag is open, else a full end tag.
    // Raises "There was no XML start tag open" when no element is open.
    void WriteEndElement();
    // Closes the innermost element with a full end tag.
    void WriteFullEndElement();
    // Writes out the buffer.
    void Close();

    XmlFormatting Formatting() const { return FFormatting; }
    void SetFormatting(XmlFormatting value) { FFormatting = value; }
    int Indentation() const { return FIndentation; }
    void SetIndentation(int value) { FIndentation = value; }
    QChar IndentChar() const { return FIndentChar; }
    void SetIndentChar(QChar value) { FIndentChar = value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar value) { FQuoteChar = value; }
    XmlWriteState WriteState() const { return FWriteState; }
    const QStringList& TagStack() const { return FTagStack; }

private:
    QString Indent() const;
    // Appends the indentation of the current depth to the buffer.
    void AppendIndent();
    // Appends ' name="value"' with the value escaped.
    void AppendAttribute(const QString& qualifiedName, QStringView value);
    static QString NamespaceAttribute(const QString& prefix);
    void ClosePendingStartTag();
    void Flush();
    QString PopTag();
    void FullEndTag();

    bool FLastWriteText = false;
    QString FText;
    XmlFormatting FFormatting = fmtNone;
    int FIndentation = 2;
    QChar FIndentChar = QLatin1Char(' ');
    QChar FQuoteChar = QLatin1Char('"');
    XmlWriteState FWriteState = wsStart;
    int FDepth = 0;
    std::vector<qsizetype> FPosStack;
    QStringList FTagStack;
    TVtStreamWriter* FWriter;
    QString FIndentText; // indent characters, cut to the depth's width
};
