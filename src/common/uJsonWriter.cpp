// The ordered JSON writer.
#include "uJsonWriter.h"

#include "uException.h"

// Builds JSON text by appending to one buffer, with two parallel stacks that hold the kind of each
// open level and whether it is still empty. Each value and each opening bracket first passes
// through Next, which checks the place and writes the comma and the name; the closing calls pop
// both stacks together. Misuse raises an exception before the text or the stacks change. Quote
// serves names and string values alike, working on UTF-8 bytes, where the unsigned copy keeps
// bytes from 0x80 up from looking like control characters.
QByteArray TJSONWriter::Quote(const QString& aValue)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = aValue.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 15]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

void TJSONWriter::Next(const QString& aName)
{
    // Null and empty differ here: QString() means no name, while an empty text is written as the
    // name "".
    const bool hasName = !aName.isNull();
    if (FOpen.empty()) {
        // With no level open, text in the buffer means the root has been written, so a second root
        // is refused. A bare value is accepted as the root.
        if (!FText.isEmpty() || hasName)
            throw Exception(QStringLiteral("JSON writer: a value outside the root"));
        return;
    }
    const bool inObject = FOpen.back() == '{';
    if (inObject != hasName)
        throw Exception(inObject ? QStringLiteral("JSON writer: a member without a name")
                                 : QStringLiteral("JSON writer: a named list element"));
    // The comma is written ahead of each value but the first, so closing a level never has to take
    // one back.
    if (!FFirst.back())
        FText.append(',');
    FFirst.back() = false;
    if (inObject) {
        FText.append(Quote(aName));
        FText.append(':');
    }
}

TJSONWriter& TJSONWriter::BeginObject(const QString& aName)
{
    // Next must run before the push, because it judges the enclosing level. Pushing first would
    // test the name against the new object itself.
    Next(aName);
    FText.append('{');
    FOpen.push_back('{');
    FFirst.push_back(true);
    return *this;
}

TJSONWriter& TJSONWriter::EndObject()
{
    if (FOpen.empty() || FOpen.back() != '{')
        throw Exception(QStringLiteral("JSON writer: no object to close"));
    // The parent needs no update: its first-value flag was cleared when this object was opened, so
    // the next sibling gets its comma.
    FOpen.pop_back();
    FFirst.pop_back();
    FText.append('}');
    return *this;
}

TJSONWriter& TJSONWriter::BeginList(const QString& aName)
{
    Next(aName);
    FText.append('[');
    FOpen.push_back('[');
    FFirst.push_back(true);
    return *this;
}

TJSONWriter& TJSONWriter::EndList()
{
    // Checking the kind as well as the depth stops a list from closing an object, as in
    // BeginObject followed by EndList.
    if (FOpen.empty() || FOpen.back() != '[')
        throw Exception(QStringLiteral("JSON writer: no list to close"));
    FOpen.pop_back();
    FFirst.pop_back();
    FText.append(']');
    return *this;
}

TJSONWriter& TJSONWriter::Add(const QString& aName, const QString& aValue)
{
    Next(aName);
    FText.append(Quote(aValue));
    return *this;
}

TJSONWriter& TJSONWriter::Add(const QString& aName, qint64 aValue)
{
    Next(aName);
    FText.append(QByteArray::number(aValue));
    return *this;
}

TJSONWriter& TJSONWriter::Add(const QString& aName, bool aValue)
{
    Next(aName);
    FText.append(aValue ? "true" : "false");
    return *this;
}

TJSONWriter& TJSONWriter::AddNull(const QString& aName)
{
    Next(aName);
    FText.append("null");
    return *this;
}
