// The one way the program reads XML documents that come from outside (templates, data
// exchange files, bills of quantities): an encoding pre-pass, then pugixml, with DOCTYPE
// refused and a size cap, so no document can expand entities or exhaust memory.
#pragma once

#include "uException.h"

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

// Raised for a document that cannot be read: its text names the cause (the parser's own
// description and byte offset for malformed XML).
class EXmlLoadError : public Exception {
public:
    using Exception::Exception;
};

// Largest document accepted by default (bytes as stored).
constexpr qsizetype XmlMaxDocumentBytes = 64 * 1024 * 1024;

// The bytes of a document as UTF-8. A byte-order mark decides first (UTF-8, UTF-16 LE/BE);
// otherwise UTF-16 without a mark is recognised by its zero bytes, and the declaration's
// encoding is read: GBK, GB2312, GB18030 and CP936 are decoded as GB18030; UTF-8 or no
// declaration must be valid UTF-8 (nothing is guessed). Any other encoding Qt knows is
// decoded through it. EXmlLoadError when the text cannot be decoded (a surrogate without its
// other half in UTF-16 included), naming the byte offset of the first byte that does not read
// in its encoding; nothing is replaced or guessed. UTF-32 text is refused as such.
QByteArray XmlBytesToUtf8(const QByteArray& data);

// Why pugixml could not parse a document, in Chinese, with the byte offset it stopped at.
QString XmlParseFault(const pugi::xml_parse_result& result);

// Parses `data` into `doc` (replacing its content). Element text keeps its whitespace.
// EXmlLoadError for data over `maxBytes`, an undecodable text, malformed XML or a DOCTYPE;
// `doc` is left empty then.
void LoadXmlDocument(
    pugi::xml_document& doc, const QByteArray& data, qsizetype maxBytes = XmlMaxDocumentBytes);

// The same for a file read through the file-system seam. A missing or unreadable file raises
// EXmlLoadError "无法读取文件：<path>"; the size is checked before anything is read.
void LoadXmlFile(pugi::xml_document& doc, const QString& fileName, qsizetype maxBytes = XmlMaxDocumentBytes);

// Deepest element nesting of documents from outside: readers that walk a document by recursion
// refuse anything deeper before they start.
constexpr int XmlMaxElementDepth = 64;

// Why a document nested deeper than XmlMaxElementDepth is refused: "元素嵌套超过 64 层".
QString XmlTooDeepText();

// How deep elements nest under `root` (`root` alone is 1), walked without recursion; the walk
// stops at the first element deeper than `limit` and answers limit + 1 then.
int XmlElementDepth(const pugi::xml_node& root, int limit = XmlMaxElementDepth);

// Texts of nodes as QString.
inline QString XmlText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
inline QString XmlName(const pugi::xml_node& node)
{
    return QString::fromUtf8(node.name());
}
