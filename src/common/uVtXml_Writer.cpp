// The XML writer and the stream writer under it: start tags held open for attributes, a tag
// stack, optional indenting, and escaping of everything that comes from data.
#include "uVtXml.h"

#include <QFile>
#include <QStringEncoder>

// ---- Stream writer ----

TVtStreamWriter::TVtStreamWriter(const QString& path, bool append, const Encoding* aEncoding)
    : FStream(nullptr)
    , FReleaseStream(true)
    , FEncoding(aEncoding ? aEncoding : Encoding::Default())
{
    // The destructor does not run when a constructor throws, so the unique_ptr owns the file until
    // it is open; only then does FStream take it over.
    auto file = std::make_unique<QFile>(path);
    // Neither mode sets QIODevice::Text, so the CR LF of WriteLine reaches the file unchanged on
    // every platform.
    QIODevice::OpenMode mode = append && file->exists() ? QIODevice::WriteOnly | QIODevice::Append
                                                        : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file->open(mode))
        throw Exception(QStringLiteral("Cannot open file %1: %2").arg(path, file->errorString()));
    FStream = file.release();
}

TVtStreamWriter::TVtStreamWriter(QIODevice* output, const Encoding* aEncoding)
    : FStream(output)
    , FReleaseStream(false)
    , FEncoding(aEncoding ? aEncoding : Encoding::Default())
{
}

TVtStreamWriter::~TVtStreamWriter()
{
    // Deleting the QFile closes it and writes out what it still buffers, but a failure at that
    // point raises nothing. Call Flush or Close first to learn of one.
    if (FReleaseStream)
        delete FStream;
}

void TVtStreamWriter::Write(const QString& value)
{
    if (value.isEmpty())
        return;
    // Encodings are compared by address, so only the shared UTF-8 instance takes this path; others
    // go through GetBytes.
    if (FEncoding == Encoding::UTF8()) {
        // UTF-8 into a buffer kept between calls: the same bytes as GetBytes without a new
        // array for every piece.
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        // requiredSpace is an upper bound, so FBytes is usually larger than the result and only
        // its first n bytes are written. The encoder lives for one call: a surrogate pair must not
        // be split between two calls.
        FBytes.resize(encoder.requiredSpace(value.size()));
        const qsizetype n = encoder.appendToBuffer(FBytes.data(), value) - FBytes.data();
        if (FStream->write(FBytes.constData(), n) != n)
            throw Exception(QStringLiteral("Cannot write: %1").arg(FStream->errorString()));
        return;
    }
    QByteArray bytes = FEncoding->GetBytes(value);
    // A short write counts as a failure too, not only a result of -1.
    if (FStream->write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write: %1").arg(FStream->errorString()));
}

void TVtStreamWriter::WriteLine(const QString& value)
{
    Write(value + QLatin1String("\r\n"));
}

void TVtStreamWriter::Flush()
{
    // For a stream that is not a file the cast gives null and nothing happens; flushing such a
    // device is left to its owner.
    if (auto* file = qobject_cast<QFileDevice*>(FStream); file && !file->flush())
        throw Exception(QStringLiteral("Cannot write: %1").arg(file->errorString()));
}

// ---- XML writer ----

namespace {

// Appends `text` to `out` escaped for content or an attribute value: the entity routine's
// escapes, CR (and in attributes LF) as character references so that no reader normalises them
// away, and every character XML 1.0 cannot hold (control characters, lone surrogates) as U+FFFD.
void appendEscaped(QString& out, QStringView text, bool attribute)
{
    // Characters that need no change are not copied singly but gathered into runs. For "x", CR,
    // "y", the run "x" is appended at i = 1, plain becomes 2, the reference for CR follows, and
    // the line after the loop appends "y".
    qsizetype plain = 0; // start of the run not yet appended
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        char16_t u = c.unicode();
        // The common case: the character stays in the run. Surrogates and everything above them
        // need the closer tests below.
        if (u >= 0x20 && u < 0xD800 && XmlEntityOf(c).isEmpty())
            continue;
        // A complete pair stays in the run. Stepping over its low half keeps the next round from
        // taking that half for a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        QLatin1String entity = XmlEntityOf(c);
        if (entity.isEmpty() && (u == '\n' && !attribute))
            continue;
        // What passes this test without an entity is CR, LF in an attribute, or a character XML
        // cannot hold: another control character, a lone surrogate, U+FFFE or U+FFFF.
        if (entity.isEmpty() && u >= 0xE000 && u <= 0xFFFD)
            continue;
        out += text.mid(plain, i - plain);
        plain = i + 1;
        if (!entity.isEmpty())
            out += entity;
        else if (u == '\r')
            out += QLatin1String("&#xD;");
        else if (u == '\n')
            out += QLatin1String("&#xA;");
        else
            out += QChar(QChar::ReplacementCharacter);
    }
    out += text.mid(plain);
}

QString escaped(QStringView text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text, attribute);
    return out;
}

// The name has to match the bytes the stream writer produces, because a reader chooses its decoder
// by it. An encoding that fits none of the tests is declared as GB18030.
QString xmlEncodingName(const Encoding* encoding)
{
    if (encoding == Encoding::UTF8())
        return QStringLiteral("utf-8");
    if (encoding == Encoding::Unicode())
        return QStringLiteral("UTF-16LE");
    if (encoding == Encoding::BigEndianUnicode())
        return QStringLiteral("UTF-16BE");
    if (const auto* codePage = dynamic_cast<const CodePageEncoding*>(encoding))
        return QString::fromLatin1(CodePageEncoding::IconvName(codePage->CodePage()));
    return QStringLiteral("GB18030");
}

} // namespace

TVtXmlWriter::TVtXmlWriter(TVtStreamWriter* w)
    : FWriter(w)
{
}

QString TVtXmlWriter::Indent() const
{
    return FFormatting == fmtIndented ? QString(qsizetype(FDepth) * FIndentation, FIndentChar) : QString();
}

void TVtXmlWriter::AppendIndent()
{
    if (FFormatting != fmtIndented)
        return;
    const qsizetype n = qsizetype(FDepth) * FIndentation;
    // The cached text is rebuilt when it is too short or the indent character has changed. The
    // test of n keeps front() from being called on an empty string. At depth 3 with indentation 2,
    // n is 6, cut from a cache of at least 64 characters.
    if (FIndentText.size() < n || (n > 0 && FIndentText.front() != FIndentChar))
        FIndentText = QString(std::max(n, qsizetype(64)), FIndentChar);
    FText += QStringView(FIndentText).left(n);
}

void TVtXmlWriter::AppendAttribute(const QString& qualifiedName, QStringView value)
{
    FText += QLatin1Char(' ');
    FText += qualifiedName;
    FText += QLatin1Char('=');
    FText += FQuoteChar;
    // Both kinds of quote are escaped, so the value cannot end early whichever of them FQuoteChar
    // is. The name, in contrast, is appended as given.
    appendEscaped(FText, value, true);
    FText += FQuoteChar;
}

// The header bypasses FText, so it must be written before any element; text already buffered would
// come out after it. When aData is given, aVersion and the encoding name are not used.
void TVtXmlWriter::WriteHeader(const QString& aVersion, const QString& aData)
{
    QString header = aData.isEmpty() ? QStringLiteral("<?xml version=\"%1\" encoding=\"%2\"?>")
                                           .arg(aVersion, xmlEncodingName(FWriter->GetEncoding()))
                                     : QStringLiteral("<?xml %1?>").arg(aData);
    FWriter->WriteLine(header);
}

// Does nothing unless a start tag is open. It leaves FWriteState as it was: callers still read the
// old state afterwards and must then set the new one, or the next call would append a second '>'.
void TVtXmlWriter::ClosePendingStartTag()
{
    if (FWriteState != wsAttribute && FWriteState != wsElement)
        return;
    if (!FPosStack.empty())
        FPosStack.pop_back();
    qsizetype end = FText.size();
    while (end > 0 && FText.at(end - 1).unicode() <= 32)
        --end;
    FText.truncate(end);
    FText += QLatin1Char('>');
}

void TVtXmlWriter::Flush()
{
    FWriter->Write(FText);
    // Reached only when Write did not raise, so a failed write leaves the text in the buffer.
    FText.truncate(0); // keeps the buffer for the next element
}

QString TVtXmlWriter::PopTag()
{
    if (FTagStack.isEmpty())
        throw XmlException(QStringLiteral("There was no XML start tag open"));
    return FTagStack.takeLast();
}

void TVtXmlWriter::WriteStartElement(const QString& localName)
{
    WriteStartElement(QString(), localName, QString());
}

void TVtXmlWriter::WriteStartElement(const QString& localName, const QString& ns)
{
    WriteStartElement(QString(), localName, ns);
}

QString TVtXmlWriter::NamespaceAttribute(const QString& prefix)
{
    return prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
}

void TVtXmlWriter::WriteStartElement(const QString& prefix, const QString& localName, const QString& ns)
{
    // Checked before anything is appended, so a refused call leaves the writer as it was.
    if (!prefix.isEmpty() && ns.isEmpty())
        throw XmlException(QStringLiteral("Cannot use a prefix with an empty namespace"));
    ClosePendingStartTag();
    // Finished content goes out before the new tag begins. A parent whose start tag was closed
    // just now has state wsElement or wsAttribute and stays buffered with its child.
    if (FWriteState == wsContent)
        Flush();
    if (FDepth > 0)
        FText += QLatin1String("\r\n");
    QString qualified = prefix.isEmpty() ? localName : prefix + QLatin1Char(':') + localName;
    // Indented before FDepth grows, so the width counts the ancestors only: the root gets none,
    // its child one step.
    AppendIndent();
    FText += QLatin1Char('<');
    FText += qualified;
    if (!ns.isEmpty())
        AppendAttribute(NamespaceAttribute(prefix), ns);
    ++FDepth;
    FPosStack.push_back(FText.size());
    FTagStack.append(qualified);
    FWriteState = wsElement;
}

void TVtXmlWriter::WriteAttributeString(const QString& localName, const QString& value)
{
    WriteAttributeString(QString(), localName, QString(), value);
}

// The open start tag is always the end of the buffer, so its attributes are appended there.
void TVtXmlWriter::WriteAttributeString(
    const QString& prefix, const QString& localName, const QString& ns, const QString& value)
{
    if (!prefix.isEmpty() && ns.isEmpty())
        throw XmlException(QStringLiteral("Cannot use a prefix with an empty namespace"));
    if ((FWriteState != wsAttribute && FWriteState != wsElement) || FPosStack.empty())
        throw XmlException(QStringLiteral(
            "Token WriteAttributeString in state Content would result in an invalid XML document"));
    AppendAttribute(prefix.isEmpty() ? localName : prefix + QLatin1Char(':') + localName, value);
    if (!ns.isEmpty())
        AppendAttribute(NamespaceAttribute(prefix), ns);
    FPosStack.back() = FText.size();
    FWriteState = wsAttribute;
}

void TVtXmlWriter::WriteString(const QString& text)
{
    ClosePendingStartTag();
    FText += text;
    FWriteState = wsContent;
    // Makes FullEndTag put the end tag directly behind the text; a line break there would become
    // part of the element's content.
    FLastWriteText = true;
}

void TVtXmlWriter::WriteEscapedString(const QString& text)
{
    WriteString(escaped(text, false));
}

void TVtXmlWriter::WriteElementString(const QString& localName, const QString& value)
{
    WriteElementString(localName, QString(), value);
}

// Writes the whole element at once without touching the tag stack, so no WriteEndElement belongs
// to it. An empty value still gives a start tag and an end tag.
void TVtXmlWriter::WriteElementString(const QString& localName, const QString& ns, const QString& value)
{
    ClosePendingStartTag();
    const bool nested = FWriteState == wsElement;
    if (nested)
        ++FDepth;
    FText += QLatin1String("\r\n");
    AppendIndent();
    FText += QLatin1Char('<');
    FText += localName;
    if (!ns.isEmpty())
        AppendAttribute(NamespaceAttribute(QString()), ns);
    FText += QLatin1Char('>');
    appendEscaped(FText, value, false);
    FText += QLatin1String("</");
    FText += localName;
    FText += QLatin1Char('>');
    if (nested)
        --FDepth;
    Flush();
    FWriteState = wsContent;
}

void TVtXmlWriter::WriteComment(const QString& value)
{
    if (value.contains(QLatin1String("--")) || value.endsWith(QLatin1Char('-')))
        throw XmlException(QStringLiteral("Invalid comment text"));
    ClosePendingStartTag();
    if (FDepth > 0)
        FText += QLatin1String("\r\n");
    QString text = value;
    // Entities are not recognised inside a comment, so these control characters cannot be escaped
    // and are replaced.
    for (QChar& c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            c = QChar(0xFFFD);
    FText += Indent() + QLatin1String("<!--") + text + QLatin1String("-->");
    FWriteState = wsComment;
}

// Both callers have already lowered FDepth, so the end tag is indented like its start tag.
void TVtXmlWriter::FullEndTag()
{
    ClosePendingStartTag();
    const QString tag = PopTag();
    qsizetype n = FText.size();
    // After a child was flushed n is 0 and the end tag gets its own line. The line break does not
    // depend on the formatting; only the indent does.
    if (!FLastWriteText
        && (n == 0
            || (n > 1 && FText.at(n - 1) != QLatin1Char('\n') && FText.at(n - 2) != QLatin1Char('\r')))) {
        FText += QLatin1String("\r\n");
        AppendIndent();
    }
    FText += QLatin1String("</");
    FText += tag;
    FText += QLatin1Char('>');
    FWriteState = wsContent;
}

void TVtXmlWriter::WriteEndElement()
{
    // Tested before FDepth is lowered, so that a surplus call does not disturb the depth.
    if (FTagStack.isEmpty())
        throw XmlException(QStringLiteral("There was no XML start tag open"));
    --FDepth;
    if (FWriteState == wsAttribute || FWriteState == wsElement) {
        FText += QLatin1String("/>");
        FPosStack.pop_back();
        PopTag();
        FWriteState = wsContent;
    } else {
        FullEndTag();
    }
    Flush();
    // The flag spoke for the element just ended; left set, it would make the parent's end tag
    // follow without a line break.
    FLastWriteText = false;
}

void TVtXmlWriter::WriteFullEndElement()
{
    if (FTagStack.isEmpty())
        throw XmlException(QStringLiteral("There was no XML start tag open"));
    --FDepth;
    FullEndTag();
    Flush();
    FLastWriteText = false;
}

// Open elements are not ended here, so each needs its WriteEndElement first; a start tag still
// open would go out without its '>'. The buffer must reach the stream writer before that is
// flushed.
void TVtXmlWriter::Close()
{
    Flush();
    FWriter->Flush();
}
