// Encoding pre-pass and guarded parse of outside XML documents through pugixml.
#include "uXmlDocLoader.h"

#include "uAnsiCodec.h"
#include "uFileSystem.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Where the first byte that `decoder`'s encoding cannot read lies in `bytes`, counted in the
// document as stored (`skipped` bytes of a byte-order mark before them). Only run once decoding
// has failed: the bytes are fed one at a time to a fresh decoder until it reports the fault.
qsizetype FirstUndecodable(QByteArrayView bytes, QStringDecoder&& decoder, qsizetype skipped)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString part = decoder(bytes.sliced(i, 1));
        Q_UNUSED(part);
        if (decoder.hasError())
            return skipped + i;
    }
    return skipped + bytes.size(); // a sequence the text ends inside
}

[[noreturn]] void ThrowUndecodable(const QString& what, qsizetype position)
{
    throw EXmlLoadError(QStringLiteral("%1（位置 %2）").arg(what).arg(position));
}

// The first surrogate of `text` that is not half of a pair, or -1. Qt's UTF-16 decoder passes
// them through, and UTF-8 cannot hold them: they would come out as "?".
qsizetype FirstLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            return i;
    }
    return -1;
}

QByteArray Utf16ToUtf8(QByteArrayView bytes, QStringConverter::Encoding encoding, qsizetype skipped)
{
    const QString invalid = QStringLiteral("XML 文本不是有效的 UTF-16");
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        ThrowUndecodable(invalid, FirstUndecodable(bytes, QStringDecoder(encoding), skipped));
    if (const qsizetype lone = FirstLoneSurrogate(text); lone >= 0)
        ThrowUndecodable(invalid, skipped + 2 * lone);
    return text.toUtf8();
}

// Whether the text is UTF-32, by its mark or by "<" as its first four bytes.
bool IsUtf32(const QByteArray& data)
{
    return data.startsWith(QByteArrayView("\xFF\xFE\0\0", 4))
        || data.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) || data.startsWith(QByteArrayView("<\0\0\0", 4))
        || data.startsWith(QByteArrayView("\0\0\0<", 4));
}

// pugixml's reasons in the user's words.
QString ParseFaultText(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_out_of_memory:
        return QStringLiteral("内存不足");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("无法识别的标记");
    case pugi::status_bad_pi:
        return QStringLiteral("声明或处理指令格式错误");
    case pugi::status_bad_comment:
        return QStringLiteral("注释格式错误");
    case pugi::status_bad_cdata:
        return QStringLiteral("CDATA 段格式错误");
    case pugi::status_bad_doctype:
        return QStringLiteral("文档类型声明格式错误");
    case pugi::status_bad_pcdata:
        return QStringLiteral("文本格式错误");
    case pugi::status_bad_start_element:
        return QStringLiteral("起始标记格式错误");
    case pugi::status_bad_attribute:
        return QStringLiteral("属性格式错误");
    case pugi::status_bad_end_element:
        return QStringLiteral("结束标记格式错误");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("结束标记与起始标记不匹配");
    case pugi::status_no_document_element:
        return QStringLiteral("没有根元素");
    default:
        return QStringLiteral("无法解析");
    }
}

QByteArray CheckedUtf8(QByteArrayView bytes, qsizetype skipped)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    if (decoder.hasError())
        ThrowUndecodable(QStringLiteral("XML 文本不是有效的 UTF-8"),
            FirstUndecodable(bytes, QStringDecoder(QStringConverter::Utf8), skipped));
    return bytes.toByteArray();
}

// The encoding named in the declaration, lower case; empty without one.
QString DeclaredEncoding(const QByteArray& data)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']\\s*([A-Za-z0-9._:-]+)\\s*[\"']"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(data.left(256)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

pugi::xml_node FirstElementChild(const pugi::xml_node& node)
{
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

pugi::xml_node NextElementSibling(const pugi::xml_node& node)
{
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element)
        next = next.next_sibling();
    return next;
}

} // namespace

QString XmlTooDeepText()
{
    return QStringLiteral("元素嵌套超过 %1 层").arg(XmlMaxElementDepth);
}

int XmlElementDepth(const pugi::xml_node& root, int limit)
{
    if (!root)
        return 0;
    int depth = 1;
    int deepest = 1;
    pugi::xml_node node = root;
    for (;;) {
        if (const pugi::xml_node child = FirstElementChild(node)) {
            node = child;
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return limit + 1;
            continue;
        }
        // Up until a following sibling is found, or back at the root.
        while (node != root && !NextElementSibling(node)) {
            node = node.parent();
            --depth;
        }
        if (node == root)
            return deepest;
        node = NextElementSibling(node);
    }
}

QString XmlParseFault(const pugi::xml_parse_result& result)
{
    return QStringLiteral("XML 格式错误：%1（位置 %2）")
        .arg(ParseFaultText(result.status))
        .arg(result.offset);
}

QByteArray XmlBytesToUtf8(const QByteArray& data)
{
    if (IsUtf32(data))
        throw EXmlLoadError(QStringLiteral("不支持 UTF-32 编码的 XML 文本，请另存为 UTF-8 后再试"));
    if (data.startsWith("\xEF\xBB\xBF"))
        return CheckedUtf8(QByteArrayView(data).sliced(3), 3);
    if (data.startsWith("\xFF\xFE"))
        return Utf16ToUtf8(QByteArrayView(data).sliced(2), QStringConverter::Utf16LE, 2);
    if (data.startsWith("\xFE\xFF"))
        return Utf16ToUtf8(QByteArrayView(data).sliced(2), QStringConverter::Utf16BE, 2);
    if (data.size() >= 2 && data[0] == '<' && data[1] == '\0')
        return Utf16ToUtf8(data, QStringConverter::Utf16LE, 0);
    if (data.size() >= 2 && data[0] == '\0' && data[1] == '<')
        return Utf16ToUtf8(data, QStringConverter::Utf16BE, 0);
    const QString encoding = DeclaredEncoding(data);
    if (encoding.isEmpty() || encoding == u"utf-8" || encoding == u"utf8")
        return CheckedUtf8(data, 0);
    const QString mismatch = QStringLiteral("XML 文本不符合所声明的编码：%1").arg(encoding);
    if (encoding == u"gbk" || encoding == u"gb2312" || encoding == u"gb18030" || encoding == u"cp936") {
        // The code page maps every character both ways, so the text encodes back to the same
        // bytes unless a sequence did not read (and became U+FFFD): the first difference is it.
        const QString text = platform::AnsiCodec::decode(data);
        const QByteArray again = platform::AnsiCodec::encode(text);
        if (again != data) {
            qsizetype bad = 0;
            while (bad < data.size() && bad < again.size() && data[bad] == again[bad])
                ++bad;
            ThrowUndecodable(mismatch, bad);
        }
        return text.toUtf8();
    }
    if (encoding.startsWith(u"utf-16"))
        throw EXmlLoadError(QStringLiteral("XML 文本声明为 UTF-16 但不是 UTF-16"));
    QStringDecoder decoder(encoding.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw EXmlLoadError(QStringLiteral("不支持的 XML 编码：%1").arg(encoding));
    const QString text = decoder(data);
    if (decoder.hasError())
        ThrowUndecodable(
            mismatch, FirstUndecodable(data, QStringDecoder(encoding.toLatin1().constData()), 0));
    return text.toUtf8();
}

void LoadXmlDocument(pugi::xml_document& doc, const QByteArray& data, qsizetype maxBytes)
{
    doc.reset();
    if (data.size() > maxBytes)
        throw EXmlLoadError(QStringLiteral("XML 文件过大（超过 %1 字节）").arg(maxBytes));
    const QByteArray utf8 = XmlBytesToUtf8(data);
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result
        = doc.load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
    if (!result) {
        doc.reset();
        throw EXmlLoadError(XmlParseFault(result));
    }
    for (const pugi::xml_node& node : doc.children()) {
        if (node.type() == pugi::node_doctype) {
            doc.reset();
            throw EXmlLoadError(QStringLiteral("不允许 DOCTYPE"));
        }
    }
}

void LoadXmlFile(pugi::xml_document& doc, const QString& fileName, qsizetype maxBytes)
{
    QByteArray data;
    try {
        platform::IFileSystem& fs = platform::fileSystem();
        if (fs.fileSize(fileName) > maxBytes)
            throw EXmlLoadError(QStringLiteral("XML 文件过大（超过 %1 字节）").arg(maxBytes));
        data = fs.readAll(fileName);
    } catch (const platform::FileSystemError&) {
        doc.reset();
        throw EXmlLoadError(QStringLiteral("无法读取文件：%1").arg(fileName));
    }
    LoadXmlDocument(doc, data, maxBytes);
}
