// The JSON writer of the web-service requests: builds one compact JSON text member by member,
// in the order written, as UTF-8. Names are not checked for repeats, so a request that must
// carry a member twice can. Strings are escaped, so any text gives valid JSON.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class TJSONWriter {
public:
    // Opens an object: the root (no name), a member (inside an object) or an element (inside
    // a list, no name).
    TJSONWriter& BeginObject(const QString& aName = {});
    TJSONWriter& EndObject();
    TJSONWriter& BeginList(const QString& aName = {});
    TJSONWriter& EndList();

    // A string member of the open object, or a string element of the open list (no name: a
    // null text).
    TJSONWriter& Add(const QString& aName, const QString& aValue);
    TJSONWriter& Add(const QString& aName, const char* aValue)
    {
        return Add(aName, QString::fromUtf8(aValue));
    }
    TJSONWriter& Add(const QString& aName, qint64 aValue);
    TJSONWriter& Add(const QString& aName, int aValue) { return Add(aName, qint64(aValue)); }
    TJSONWriter& Add(const QString& aName, bool aValue);
    TJSONWriter& AddNull(const QString& aName);

    // The text written so far. Complete once every object and list is closed.
    const QByteArray& Text() const { return FText; }
    bool Complete() const { return FOpen.empty() && !FText.isEmpty(); }

    // `aValue` as a JSON string, quotes included: '"' and '\' escaped, control characters as
    // \b \f \n \r \t or \u00XX, everything else as UTF-8.
    static QByteArray Quote(const QString& aValue);

private:
    // Separator and name of the next value; raises when no object or list is open (except for
    // the root), or a name is missing (a null text) or given where none belongs. An empty text
    // is a name.
    void Next(const QString& aName);

    QByteArray FText;
    std::vector<char> FOpen; // '{' or '[' per open level
    std::vector<bool> FFirst; // no value written yet at that level
};
