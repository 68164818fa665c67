// Event texts of a reader, random element trees and their expected events.
#include "xml_test_helpers.h"

#include <QBuffer>

namespace xmltest {

// Turns what a reader returns into a list of short strings, and builds random element trees whose
// expected list is worked out without a reader. A test draws a tree with randomTree, writes it
// with writeTree, reads the output back through readEvents and compares the result with
// expectedEvents. Both lists must therefore use the same text forms, so a change to one has to be
// made in the other.
QStringList readEvents(TVtXmlReader& reader)
{
    QStringList events;
    while (reader.Read()) {
        switch (reader.NodeType()) {
        case ntElement: {
            QStringList attributes;
            for (int i = 0; i < reader.AttributeCount(); ++i)
                attributes << reader.Attrs(i) + "=" + reader.Items(i);
            // A self-closed element ends in "/", as in "S:a[k=v]/"; expectedEvents adds no "E:"
            // after it.
            events << "S:" + reader.Name() + "[" + attributes.join(",") + "]"
                    + (reader.ElementEnd() ? "/" : "");
            break;
        }
        case ntEndElement:
            events << "E:" + reader.Name();
            break;
        case ntText:
            events << "T:" + reader.value();
            break;
        case ntComment:
            events << "C:" + reader.value();
            break;
        case ntDeclaration:
            events << "D:" + reader.Name() + " " + reader.value();
            break;
        case ntDocumentType:
            events << "Y:" + reader.Name() + "|" + reader.value();
            break;
        default:
            // An unlisted node type leaves a mark, so a comparison fails instead of missing the
            // node.
            events << "?";
        }
    }
    return events;
}

QStringList readEvents(const QString& text)
{
    TVtXmlReader reader(text);
    return readEvents(reader);
}

QStringList readEvents(const QByteArray& utf8)
{
    // QBuffer takes a pointer to a non-const array, hence the copy, which must outlive the buffer
    // and the reader.
    QByteArray copy = utf8;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TVtXmlReader reader(&buffer);
    return readEvents(reader);
}

QString randomText(QRandomGenerator& random, int length)
{
    // `length` counts pieces, not code units: "&amp;" adds five. That piece also shows whether an
    // ampersand of already escaped text is escaped again.
    static const QString pieces[] = {"a", "Z", "0", " ", "&", "<", ">", "\"", "'", "\t", "\n", "\r", ";", "#",
        QString::fromUtf16(u"中"), QString::fromUtf16(u"文"), QString::fromUtf16(u"😀"),
        QString::fromUtf16(u"𠀀"), "&amp;", "]]>", "-"};
    QString text;
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(int(std::size(pieces)))];
    return text;
}

namespace {

QString randomName(QRandomGenerator& random)
{
    static const QString names[] = {
        "a", "item", "data-x", "n.v", "_k", QString::fromUtf16(u"项目"), QString::fromUtf16(u"费用表"), "x1"};
    return names[random.bounded(int(std::size(names)))];
}

// A text that a reader returns as it was written: not empty, and not only white space
// (white space between elements is dropped by design).
QString contentText(QRandomGenerator& random)
{
    QString text = randomText(random, 1 + random.bounded(12));
    if (text.trimmed().isEmpty())
        text += "x";
    return text;
}

} // namespace

std::unique_ptr<Element> randomTree(QRandomGenerator& random, int maxDepth, int maxChildren)
{
    auto element = std::make_unique<Element>();
    element->name = randomName(random);
    int attributes = random.bounded(4);
    for (int i = 0; i < attributes; ++i) {
        // The index keeps names unique within an element, as XML requires: k0, k1-y, k2.
        QString name = QStringLiteral("k%1").arg(i) + (i % 2 ? "-y" : "");
        element->attributes.emplace_back(name, randomText(random, random.bounded(8)));
    }
    // bounded() excludes its limit, hence the + 1. At maxDepth 1 there are no children, which ends
    // the recursion.
    int children = maxDepth > 1 ? random.bounded(maxChildren + 1) : 0;
    for (int i = 0; i < children; ++i)
        element->children.push_back(randomTree(random, maxDepth - 1, maxChildren));
    // About one childless element in three stays without text, so the self-closed form is covered
    // too.
    if (children == 0 && random.bounded(3) > 0)
        element->text = contentText(random);
    return element;
}

void writeTree(TVtXmlWriter& writer, const Element& root)
{
    // Attributes must follow the start tag directly, because the writer refuses them once content
    // has begun.
    writer.WriteStartElement(root.name);
    for (const auto& [name, value] : root.attributes)
        writer.WriteAttributeString(name, value);
    if (!root.text.isEmpty())
        writer.WriteEscapedString(root.text);
    for (const auto& child : root.children)
        writeTree(writer, *child);
    writer.WriteEndElement();
}

QStringList expectedEvents(const Element& root)
{
    QStringList attributes;
    for (const auto& [name, value] : root.attributes)
        attributes << name + "=" + value;
    // Must match what writeTree leaves without content: "a" holding an empty "x1" gives "S:a[]",
    // "S:x1[]/", "E:a".
    bool empty = root.text.isEmpty() && root.children.empty();
    QStringList events {"S:" + root.name + "[" + attributes.join(",") + "]" + (empty ? "/" : "")};
    if (empty)
        return events;
    if (!root.text.isEmpty())
        events << "T:" + root.text;
    for (const auto& child : root.children)
        events << expectedEvents(*child);
    events << "E:" + root.name;
    return events;
}

} // namespace xmltest
