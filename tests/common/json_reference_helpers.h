// The JSON reader of the web-service replies: a validating parser that builds a tree of RefJSON
// nodes whose scalars keep their JSON text, with typed, defaulted and fail-soft accessors.
#pragma once

#include "json.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace jsonref {

class RefJSON;

// The members of an object node, in the order written; owns its nodes.
class RefItems {
public:
    int Count() const { return int(FItems.size()); }
    const QString& Name(int index) const { return FItems.at(size_t(index)).first; }
    RefJSON* Node(int index) const { return FItems.at(size_t(index)).second.get(); }
    // The member of that name; null when absent.
    RefJSON* Find(const QString& name) const;
    // Adds a member; false (and nothing added) when the name is already present.
    bool Add(const QString& name, std::unique_ptr<RefJSON> node);

private:
    std::vector<std::pair<QString, std::unique_ptr<RefJSON>>> FItems;
    QHash<QString, int> FIndex; // built once the object is large enough for it to pay
};

// The elements of a list node; owns its nodes.
using RefListItems = std::vector<std::unique_ptr<RefJSON>>;

// One node of a parsed JSON text: an object, a list or a scalar. A scalar keeps its JSON text
// (a string without quotes and with escapes decoded, a number or true/false as written);
// JSON null and a node without value have a null Value. Destroying a node destroys its members
// and elements. Not thread-safe.
class RefJSON {
public:
    // Deepest nesting of objects and lists that Parse accepts.
    static constexpr int MaxDepth = 512;

    explicit RefJSON(RefJSON* aParent = nullptr)
        : FParent(aParent)
    {
    }

    // The root of `aJSON`; null when the text holds no object or list (empty, white space or
    // a lone scalar). Raises EJSONParseError for malformed text, duplicate member names
    // ("Duplicates not allowed"), a bad \u escape ("Invalid unicode \uXXXX") and nesting
    // deeper than MaxDepth.
    static std::unique_ptr<RefJSON> Parse(const QString& aJSON);

    RefJSON* Parent() const { return FParent; }
    bool IsList() const { return FIsList; }
    // Members of an object node, null otherwise.
    const RefItems* Items() const { return FItems.get(); }
    // Elements of a list node, null otherwise.
    const RefListItems* ListItems() const { return FListItems.get(); }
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
    RefJSON* JSONByName(const QString& aName) const;
    // Follows the names from this node; null as soon as one is missing; a node on the way
    // without members ends the walk and is returned.
    RefJSON* JSONByPath(const QStringList& aNames) const;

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
    RefJSON& GetJSONByNameOrIndex(const QVariant& aData) const;
    RefJSON& operator[](const QVariant& aData) const { return GetJSONByNameOrIndex(aData); }
    RefJSON& _(const QVariant& aData) const { return GetJSONByNameOrIndex(aData); }

    // The elements of a list node (none for other nodes).
    RefListItems::const_iterator begin() const;
    RefListItems::const_iterator end() const;

private:
    friend class RefParser;
    void MakeObject();
    void MakeList();
    // The member's node when it exists and its value is not null.
    const RefJSON* ValuedMember(const QString& aName) const;
    void SetValue(QString value)
    {
        FValue = std::move(value);
        FIsNull = false;
    }

    RefJSON* FParent;
    bool FIsList = false;
    bool FIsNull = true;
    QString FValue;
    std::unique_ptr<RefItems> FItems;
    std::unique_ptr<RefListItems> FListItems;
};

} // namespace jsonref
