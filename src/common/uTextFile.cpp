// Small text files: encoding detection on reading, atomic writing; see uTextFile.h.
#include "uTextFile.h"

#include "uAnsiCodec.h"
#include "uException.h"
#include "uFileSystem.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kUtf16LEBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BEBom = QByteArrayLiteral("\xFE\xFF");

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as malformed at once,
    // instead of being held back for a next call that never comes.
    return QStringDecoder(encoding, QStringConverter::Flag::Stateless).decode(bytes);
}

QByteArray encodeWith(QStringConverter::Encoding encoding, QStringView text)
{
    // The encoder writes no byte-order mark here; EncodeTextBytes puts it in front.
    return QStringEncoder(encoding, QStringConverter::Flag::Stateless).encode(text);
}

} // namespace

QString DecodeTextBytes(QByteArrayView bytes, TTextEncoding& encoding)
{
    if (bytes.startsWith(kUtf8Bom)) {
        encoding = TTextEncoding::Utf8Bom;
        return decodeWith(QStringConverter::Utf8, bytes.sliced(kUtf8Bom.size()));
    }
    if (bytes.startsWith(kUtf16LEBom)) {
        encoding = TTextEncoding::Utf16LE;
        return decodeWith(QStringConverter::Utf16LE, bytes.sliced(kUtf16LEBom.size()));
    }
    if (bytes.startsWith(kUtf16BEBom)) {
        encoding = TTextEncoding::Utf16BE;
        return decodeWith(QStringConverter::Utf16BE, bytes.sliced(kUtf16BEBom.size()));
    }
    // Stands before the UTF-8 test because empty bytes are valid UTF-8 and would be reported as
    // Utf8. A file holding only a mark has already returned above with that mark's encoding.
    if (bytes.isEmpty()) {
        encoding = TTextEncoding::Utf8Bom;
        return {};
    }
    // Plain ASCII also ends here, so it is reported as Utf8 and not as Ansi.
    if (bytes.isValidUtf8()) {
        encoding = TTextEncoding::Utf8;
        return QString::fromUtf8(bytes);
    }
    encoding = TTextEncoding::Ansi;
    return platform::AnsiCodec::decode(bytes);
}

QString DecodeTextBytes(QByteArrayView bytes)
{
    TTextEncoding ignored;
    return DecodeTextBytes(bytes, ignored);
}

QByteArray EncodeTextBytes(QStringView text, TTextEncoding encoding)
{
    // Returns before a mark is added, so an empty text saved as Utf16LE is read back as Utf8Bom.
    if (text.isEmpty())
        return {};
    switch (encoding) {
    case TTextEncoding::Utf8Bom:
        return kUtf8Bom + encodeWith(QStringConverter::Utf8, text);
    case TTextEncoding::Utf8:
        return encodeWith(QStringConverter::Utf8, text);
    case TTextEncoding::Utf16LE:
        return kUtf16LEBom + encodeWith(QStringConverter::Utf16LE, text);
    case TTextEncoding::Utf16BE:
        return kUtf16BEBom + encodeWith(QStringConverter::Utf16BE, text);
    case TTextEncoding::Ansi:
        break;
    }
    return platform::AnsiCodec::encode(text);
}

QStringList SplitTextLines(QStringView text)
{
    QStringList lines;
    qsizetype pos = 0;
    // Each pass takes one line and its break: "a\r\n\r\nb" gives "a", "" and "b", while "a\n"
    // gives just "a", because pos then equals the size.
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines.append(text.sliced(pos, end - pos).toString());
        if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n')
            ++end;
        pos = end + 1;
    }
    return lines;
}

QString ReadTextFile(const QString& path, TTextEncoding* encoding, qint64 maxBytes)
{
    platform::IFileSystem& fs = platform::fileSystem();
    QByteArray bytes;
    try {
        // The size is checked before the read, so an oversized file is not loaded into memory.
        if (fs.fileSize(path) > maxBytes)
            throw Exception(QStringLiteral("文件太大，无法读取：%1").arg(path));
        bytes = fs.readAll(path);
    } catch (const platform::FileSystemError& e) {
        throw Exception(QStringLiteral("无法读取文件：%1\r%2").arg(path, e.message()));
    }
    TTextEncoding found;
    QString text = DecodeTextBytes(bytes, found);
    // Reached only on success, so the caller's variable keeps its value when the read throws.
    if (encoding)
        *encoding = found;
    return text;
}

QStringList ReadTextLines(const QString& path, TTextEncoding* encoding)
{
    return SplitTextLines(ReadTextFile(path, encoding));
}

void WriteTextFile(const QString& path, QStringView text, TTextEncoding encoding)
{
    // A FileSystemError passes through unchanged here, while ReadTextFile turns it into an
    // Exception.
    platform::fileSystem().writeFileAtomically(path, EncodeTextBytes(text, encoding));
}

void WriteTextLines(const QString& path, const QStringList& lines, TTextEncoding encoding)
{
    // The lines "a" and "b" become "a\r\nb\r\n", which SplitTextLines turns back into the same two
    // lines. An empty list gives an empty file.
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    WriteTextFile(path, text, encoding);
}
