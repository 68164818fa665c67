// Node paths into outside XML documents: ancestors by name, ".\" steps up, first descendants,
// and the attribute-or-child rule of the last name.
#include "uXmlNodePath.h"

#include "uListHelpers.h"

namespace {

// The two prefixes never match the same path: "..\" has a second dot where ".\" has the backslash,
// so StripDotPrefixes leaves a path starting with "..\" untouched.
const QString kUpPrefix = QStringLiteral("..\\");
const QString kDotPrefix = QStringLiteral(".\\");

QStringList SplitPath(const QString& path)
{
    QStringList names;
    TStrArrayUtils::Fill(names, path, QLatin1Char('\\'));
    return names;
}

// The parent of the top element is the document node, which is not an element; climbing loops stop
// there through this test.
bool IsElement(const pugi::xml_node& node)
{
    return node.type() == pugi::node_element;
}

// The first element named `name` below `element`, depth first (a child and its subtree before
// the next child).
pugi::xml_node FirstDescendant(const pugi::xml_node& element, const QByteArray& name)
{
    return element.find_node([&](const pugi::xml_node& n) { return IsElement(n) && name == n.name(); });
}

} // namespace

QString TXmlPathNode::Text() const
{
    if (Attribute)
        return QString::fromUtf8(Attribute.value());
    // For a null result both handles are null and pugixml answers an empty text, so no check is
    // needed before the call.
    return QString::fromUtf8(Element.text().get());
}

pugi::xml_node FindAncestorByName(const pugi::xml_node& element, const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    for (pugi::xml_node node = element.parent(); node && IsElement(node); node = node.parent())
        if (utf8 == node.name())
            return node;
    return {};
}

pugi::xml_node StripDotPrefixes(const pugi::xml_node& element, QString& path)
{
    pugi::xml_node node = element;
    // `path` is shortened before the parent is checked, so after a null answer it has already lost
    // the failing prefix. From c in a/b/c, ".\.\x" gives a and leaves "x".
    while (path.startsWith(kDotPrefix)) {
        path.remove(0, kDotPrefix.size());
        node = node.parent();
        if (!node || !IsElement(node))
            return {};
    }
    return node;
}

TXmlPathNode FindAttrOrChild(const pugi::xml_node& element, const QString& name, bool prefixed)
{
    if (!element)
        return {};
    const QByteArray utf8 = name.toUtf8();
    if (const pugi::xml_attribute attr = element.attribute(utf8.constData()))
        return {element, attr};
    if (const pugi::xml_node child = element.child(utf8.constData()))
        return {child, {}};
    // With element "Item" and name "Code", the last attempt looks for a child "ItemCode".
    if (prefixed) {
        const QByteArray joined = QByteArray(element.name()) + utf8;
        if (const pugi::xml_node child = element.child(joined.constData()))
            return {child, {}};
    }
    return {};
}

TXmlPathNode FindNodeByNames(const pugi::xml_node& element, const QStringList& names)
{
    pugi::xml_node node = element;
    // For "A\B\c" the loop resolves A and B and leaves c to FindAttrOrChild. There is no
    // backtracking: when the first A holds no B, a later A is not tried.
    for (qsizetype i = 0; node && i + 1 < names.size(); ++i)
        node = FirstDescendant(node, names.at(i).toUtf8());
    if (!node || names.isEmpty())
        return {};
    return FindAttrOrChild(node, names.last(), false);
}

TXmlPathNode FindNodeByPath(const pugi::xml_node& context, const QString& path)
{
    if (!context)
        return {};
    if (path.isEmpty())
        return {context, {}};
    if (path.startsWith(kUpPrefix)) {
        const QStringList parts = SplitPath(path.mid(kUpPrefix.size()));
        if (parts.isEmpty())
            return {context, {}};
        const pugi::xml_node ancestor = FindAncestorByName(context, parts.first());
        if (!ancestor)
            return {};
        // A lone name answers the ancestor itself, so "..\A" is an element and never an attribute
        // of the context.
        if (parts.size() == 1)
            return {ancestor, {}};
        return FindNodeByNames(ancestor, parts.mid(1));
    }
    QString rest = path;
    // `rest` loses its prefixes here, so the split below sees names only.
    const pugi::xml_node start = StripDotPrefixes(context, rest);
    if (!start)
        return {};
    const QStringList names = SplitPath(rest);
    if (names.isEmpty())
        return {start, {}};
    return FindNodeByNames(start, names);
}
