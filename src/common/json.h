// The JSON reader of the web-service replies: a validating parser that reads UTF-8 and builds a
// compact tree of TJSON nodes whose scalars keep their JSON text, with typed, defaulted and
// fail-soft accessors.
#pragma once

#include "uException.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <memory>
#include <new>

// Malformed JSON text: the message says what was expected and where (a character offset).
class EJSONParseError : public Exception {
public:
    using Exception::Exception;
};

// A member or element looked up by GetJSONByNameOrIndex that is not there.
class EJSONUnknownFieldOrIndex : public Exception {
public:
    using Exception::Exception;
};

// A value that cannot be converted to the type asked for ("Could not convert variant of type
// (String) into type (Integer)").
class EJSONConvertError : public Exception {
public:
    using Exception::Exception;
};

class TJSON;
struct TJSONDocument;

// The members of an object node, in the order written. A view of the object node itself: the
// nodes and their names live in the tree's arena, owned by the root.
class TJSONItems {
public:
    int Count() const;
    const QString& Name(int index) const;
    TJSON* Node(int index) const;
    // The member of that name; null when absent. Objects of more than a few members build a
    // name index on the first lookup.
    TJSON* Find(const QString& name) const;

private:
    friend class TJSON;
    TJSONItems() = default;
    const TJSON& Object() const;
};

// The elements of a list node, in order. A view of the list node itself; indexing and iterating
// give the element nodes.
class TJSONListItems {
public:
    class const_iterator {
    public:
        using value_type = TJSON*;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        explicit const_iterator(const TJSON* node)
            : FNode(node)
        {
        }
        TJSON* operator*() const { return const_cast<TJSON*>(FNode); }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const TJSON* FNode = nullptr;
    };

    size_t size() const;
    bool empty() const { return size() == 0; }
    TJSON* operator[](size_t index) const;
    const_iterator begin() const;
    const_iterator end() const;

private:
    friend class TJSON;
    TJSONListItems() = default;
    const TJSON& List() const;
};

// One node of a parsed JSON text: an object, a list or a scalar. A scalar keeps its JSON text
// (a string without quotes and with escapes decoded, a number or true/false as written), stored
// as UTF-8 in the tree and converted when asked; JSON null and a node without value have a null
// Value. The root returned by Parse owns every node of its tree (one arena, freed with the root);
// nodes are never freed one by one. Not thread-safe, not even for reading (lookups build their
// index on first use).
class TJSON : private TJSONItems, private TJSONListItems {
public:
    // Deepest nesting of objects and lists that Parse accepts.
    static constexpr int MaxDepth = 512;

    explicit TJSON(TJSON* aParent = nullptr)
        : FParent(aParent)
    {
    }

    // The root of `aJSON`; null when the text holds no object or list (empty, white space or
    // a lone scalar). Raises EJSONParseError for malformed text, duplicate member names
    // ("Duplicates not allowed"), a bad \u escape ("Invalid unicode \uXXXX") and nesting
    // deeper than MaxDepth. Offsets in the messages count the text's characters.
    static std::unique_ptr<TJSON> Parse(const QString& aJSON);
    // The same from UTF-8 bytes (a reply as received), without widening the text first.
    static std::unique_ptr<TJSON> ParseUtf8(QByteArrayView aJSON);

    // A root frees its whole tree; any other node is freed alone (the parser never hands out
    // nodes to free).
    void operator delete(TJSON* node, std::destroying_delete_t);

    TJSON* Parent() const { return FParent; }
    bool IsList() const { return FKind == KindList; }
    // Members of an object node, null otherwise.
    const TJSONItems* Items() const { return FKind == KindObject ? this : nullptr; }
    // Elements of a list node, null otherwise.
    const TJSONListItems* ListItems() const { return FKind == KindList ? this : nullptr; }
    // The scalar text, "{JSON_OBJECT}" or "{JSON_LIST}"; a null QVariant for JSON null.
    QVariant Value() const { return IsNull() ? QVariant() : QVariant(AsString()); }
    // JSON null, or a node that received no value.
    bool IsNull() const { return FKind == KindNull; }
    // The value was written as a string, or as true or false.
    bool IsString() const { return FKind == KindString; }
    bool IsBoolean() const { return FKind == KindTrue || FKind == KindFalse; }

    // '' for a null value, else the value's text.
    QString AsString() const;
    // Conversions of the value's text, independent of the locale. Raise EJSONConvertError for a
    // null value or a text that does not convert.
    int AsInteger() const;
    qint64 AsInt64() const;
    double AsFloat() const;
    // "true"/"false" in any case, or a number (0 is false).
    bool AsBoolean() const;
    // "yyyy-mm-dd" as that date at midnight, "hh:nn:ss" as that time of day on 1899-12-30,
    // anything else as an ISO 8601 date-time (optional fraction and zone) in local time.
    QDateTime AsDateTime() const;
    // AsString of every element of a list node, in order; empty for other nodes.
    QStringList AsStrings() const;

    // The member of that name; null when it is missing or the node has no members.
    TJSON* JSONByName(const QString& aName) const;
    // Follows the names from this node; null as soon as one is missing; a node on the way
    // without members ends the walk and is returned.
    TJSON* JSONByPath(const QStringList& aNames) const;

    // The member's converted value when it exists and is not null, else the default.
    QString GetAsStringDef(const QString& aName, const QString& aDefValue) const;
    int GetAsIntegerDef(const QString& aName, int aDefValue) const;
    qint64 GetAsInt64Def(const QString& aName, int aDefValue) const;
    double GetAsFloatDef(const QString& aName, double aDefValue) const;
    bool GetAsBooleanDef(const QString& aName, bool aDefValue) const;

    // `aValue` cleared; true with the member's AsString when the member exists (null gives '').
    bool TryGetAsString(const QString& aName, QString& aValue) const;
    // True with the converted value when the member exists and is not null; else false with
    // `aValue` untouched.
    bool TryGetAsInteger(const QString& aName, int& aValue) const;
    bool TryGetAsInt64(const QString& aName, qint64& aValue) const;
    bool TryGetAsFloat(const QString& aName, double& aValue) const;
    bool TryGetAsBoolean(const QString& aName, bool& aValue) const;

    // The matching TryGetAs value, else the default.
    QString AsStringDef(const QString& aName, const QString& aDefValue) const;
    int AsIntegerDef(const QString& aName, int aDefValue) const;
    qint64 AsInt64Def(const QString& aName, qint64 aDefValue) const;
    double AsFloatDef(const QString& aName, double aDefValue) const;
    bool AsBooleanDef(const QString& aName, bool aDefValue) const;

    // A list element by a signed integer (or unsigned 8-bit) index, a member by a text (or an
    // unsigned 16/32-bit number's decimal text). Raises EJSONUnknownFieldOrIndex "Unknown
    // index: N", "Unknown field: NAME" or "Unknown field variant type: KIND.".
    TJSON& GetJSONByNameOrIndex(const QVariant& aData) const;
    TJSON& operator[](const QVariant& aData) const { return GetJSONByNameOrIndex(aData); }
    TJSON& _(const QVariant& aData) const { return GetJSONByNameOrIndex(aData); }

    // The elements of a list node (none for other nodes).
    TJSONListItems::const_iterator begin() const;
    TJSONListItems::const_iterator end() const;

private:
    friend class TJSONParser;
    friend class TJSONItems;
    friend class TJSONListItems;

    enum : quint8 { KindNull, KindString, KindNumber, KindTrue, KindFalse, KindObject, KindList };

    // The member's node when it exists and its value is not null.
    const TJSON* ValuedMember(const QString& aName) const;
    // An object's member names, stored after its member nodes.
    const QString* const* Names() const { return reinterpret_cast<const QString* const*>(FChildren + FSize); }

    // Nodes are copied bit for bit while the parser places them; keep every field plain.
    TJSON* FParent;
    union {
        const char* FText = nullptr; // a scalar's UTF-8 text
        TJSON* FChildren; // an object's members or a list's elements, in a row
    };
    quint32 FSize = 0; // the text's bytes or the number of children
    quint8 FKind = KindNull;
    bool FRoot = false; // the root of a parsed tree: frees the tree
};
