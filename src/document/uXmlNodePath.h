// Node paths into outside XML documents (bills of quantities): where the value of an item or a
// table column stands, relative to a context element. The routines only navigate.
#pragma once

#include <QString>
#include <QStringList>
#include <pugixml.hpp>

// A node found by a path: an element or one of its attributes. Both answer a value text.
struct TXmlPathNode {
    pugi::xml_node Element; // the element, or the owner of the attribute
    pugi::xml_attribute Attribute; // set when the node is an attribute

    explicit operator bool() const { return bool(Element); }
    bool IsAttribute() const { return bool(Attribute); }
    // The attribute's value, or the element's text (its first text child).
    QString Text() const;
};

// Resolves `path` from `context`: empty: the context; "..\name[\names]": the nearest ancestor
// of that name, then the names; otherwise each leading ".\" moves one level up, then the
// names. All names but the last: first descendant element of that name (depth first); the
// last: an attribute of the current element, else its direct child element. Null when any
// step fails. Names compare exactly.
TXmlPathNode FindNodeByPath(const pugi::xml_node& context, const QString& path);
// The nearest proper ancestor element named `name`, or null.
pugi::xml_node FindAncestorByName(const pugi::xml_node& element, const QString& name);
// Removes each leading ".\" from `path`, moving one level up per prefix; null when that runs
// past the top element.
pugi::xml_node StripDotPrefixes(const pugi::xml_node& element, QString& path);
// Descends by names (see FindNodeByPath); null for no names.
TXmlPathNode FindNodeByNames(const pugi::xml_node& element, const QStringList& names);
// The element's attribute `name`, else its direct child element `name`, else with
// `prefixed` its direct child element named by the element's own name followed by `name`.
TXmlPathNode FindAttrOrChild(const pugi::xml_node& element, const QString& name, bool prefixed);
