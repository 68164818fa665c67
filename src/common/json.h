// The JSON reader of the web-service replies: a validating parser that builds a tree of TJSON
// nodes whose scalars keep their JSON text, with typed, defaulted and fail-soft accessors.
#pragma once

#include "uException.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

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

// The members of an object node, in the order written; owns its nodes.
class TJSONItems {
public:
    int Count() const { return int(FItems.size()); }
    const QString& Name(int index) const { return FItems.at(size_t(index)).first; }
    TJSON* Node(int index) const { return FItems.at(size_t(index)).second.get(); }
    // The member of that name; null when absent.
    TJSON* Find(const QString& name) const;
    // Adds a member; false (and nothing added) when the name is already present.
    bool Add(const QString& name, std::unique_ptr<TJSON> node);

private:
    std::vector<std::pair<QString, std::unique_ptr<TJSON>>> FItems;
    QHash<QString, int> FIndex; // built once the object is large enough for it to pay
};

// The elements of a list node; owns its nodes.
using TJSONListItems = std::vector<std::unique_ptr<TJSON>>;

// One node of a parsed JSON text: an object, a list or a scalar. A scalar keeps its JSON text
// (a string without quotes and with escapes decoded, a number or true/false as written);
// JSON null and a node without value have a null Value. Destroying a node destroys its members
// and elements. Not thread-safe.
class TJSON {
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
    // deeper than MaxDepth.
    static std::unique_ptr<TJSON> Parse(const QString& aJSON);

    TJSON* Parent() const { return FParent; }
    bool IsList() const { return FIsList; }
    // Members of an object node, null otherwise.
    const TJSONItems* Items() const { return FItems.get(); }
    // Elements of a list node, null otherwise.
    const TJSONListItems* ListItems() const { return FListItems.get(); }
    // The scalar text, "{JSON_OBJECT}" or "{JSON_LIST}"; a null QVariant for JSON null.
    QVariant Value() const { return FIsNull ? QVariant() : QVariant(FValue); }
    // JSON null, or a node that received no value.
    bool IsNull() const { return FIsNull; }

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
    void MakeObject();
    void MakeList();
    // The member's node when it exists and its value is not null.
    const TJSON* ValuedMember(const QString& aName) const;
    void SetValue(QString value)
    {
        FValue = std::move(value);
        FIsNull = false;
    }

    TJSON* FParent;
    bool FIsList = false;
    bool FIsNull = true;
    QString FValue;
    std::unique_ptr<TJSONItems> FItems;
    std::unique_ptr<TJSONListItems> FListItems;
};
