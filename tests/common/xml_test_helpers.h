// Shared by the XML tests: the nodes a reader returns as short event texts, and a generator
// of random element trees with the writer that writes them.
#pragma once

#include "uVtXml.h"

#include <QRandomGenerator>
#include <QStringList>
#include <memory>
#include <ostream>
#include <vector>

#include "../support/qt_print.h"

namespace xmltest {

// "S:name[k=v,...]" (with "/" for a self-closed element), "E:name", "T:text", "C:comment",
// "D:name value" for a declaration, "Y:name|value" for a document type.
QStringList readEvents(TVtXmlReader& reader);
QStringList readEvents(const QString& text);
QStringList readEvents(const QByteArray& utf8);

struct Element {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text; // used when there are no children
    std::vector<std::unique_ptr<Element>> children;
};

// A random tree: Chinese and ASCII names, every escapable character in texts and attribute
// values, characters beyond 16 bits, empty elements, nesting down to `maxDepth`.
std::unique_ptr<Element> randomTree(QRandomGenerator& random, int maxDepth, int maxChildren);
// Writes `root` with the writer (texts through WriteEscapedString).
void writeTree(TVtXmlWriter& writer, const Element& root);
// The events a reader should return for `root`.
QStringList expectedEvents(const Element& root);
// A random text of `length` characters drawn from a mix that needs escaping.
QString randomText(QRandomGenerator& random, int length);

} // namespace xmltest
