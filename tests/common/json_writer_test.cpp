// The ordered JSON writer: member order and repeated names kept, every string escaped so the
// reader gives the same text back, and misuse refused.
#include "json.h"
#include "uJsonWriter.h"

#include <gtest/gtest.h>

TEST(JsonWriter, KeepsOrderAndRepeatedMembers)
{
    // Each call returns the writer, so calls chain. BeginObject without a name opens the root, and
    // with a name it opens a member of the enclosing object.
    TJSONWriter json;
    json.BeginObject();
    // The second "b" below must come out as its own member after "a", neither merged into this one
    // nor replacing it.
    json.BeginObject(QStringLiteral("b")).Add(QStringLiteral("x"), QStringLiteral("1")).EndObject();
    json.BeginObject(QStringLiteral("a")).EndObject();
    json.BeginObject(QStringLiteral("b")).Add(QStringLiteral("y"), QStringLiteral("名称")).EndObject();
    // Elements of a list take an empty name; RefusesMisuse checks that a real name throws here.
    json.BeginList(QStringLiteral("l"))
        .Add({}, QStringLiteral("s"))
        .Add({}, 7)
        .Add({}, true)
        .AddNull({})
        .EndList();
    // The value does not fit in 32 bits, so it shows that the full 64-bit number is written.
    json.Add(QStringLiteral("n"), qint64(-12345678901LL));
    json.EndObject();
    EXPECT_TRUE(json.Complete());
    EXPECT_EQ(QString::fromUtf8(json.Text()),
        QStringLiteral(R"({"b":{"x":"1"},"a":{},"b":{"y":"名称"},"l":["s",7,true,null],"n":-12345678901})"));
}

TEST(JsonWriter, EveryStringReadsBackAsWritten)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral(R"(say "hi")"),
        QStringLiteral(R"(C:\path\to\"file")"),
        QStringLiteral("tab\there\nline\r\nend"),
        QString::fromUtf16(u"\u0001\u0008\u000C\u001F\u007F"),
        QStringLiteral("工程名称（一期）"),
        QString::fromUtf16(u"\U0001F600 surrogate pair"),
        QStringLiteral("</script>&<>'"),
    };
    for (const QString& text : texts) {
        TJSONWriter json;
        // The same text serves as value and as part of a name, so both escaping paths are checked.
        // The "k" prefix keeps the name from being empty for the null string and distinct from
        // "v".
        json.BeginObject()
            .Add(QStringLiteral("v"), text)
            .Add(QStringLiteral("k") + text, QStringLiteral("name"))
            .EndObject();
        const std::unique_ptr<TJSON> root = TJSON::ParseUtf8(json.Text());
        ASSERT_TRUE(root) << json.Text().constData();
        // The fallback "missing" tells an absent member apart from one holding an empty string.
        EXPECT_EQ(root->GetAsStringDef(QStringLiteral("v"), QStringLiteral("missing")), text);
        ASSERT_EQ(root->Items()->Count(), 2);
        EXPECT_EQ(root->Items()->Name(1), QStringLiteral("k") + text);
        EXPECT_FALSE(json.Text().contains('\n')); // control characters never go out raw
    }
    EXPECT_EQ(TJSONWriter::Quote(QString::fromUtf16(u"a\"b\\c\u0001")), QByteArray(R"("a\"b\\c\u0001")"));
}

TEST(JsonWriter, RefusesMisuse)
{
    {
        TJSONWriter json;
        json.BeginObject();
        EXPECT_THROW(json.Add({}, QStringLiteral("x")), Exception); // a member needs a name
        EXPECT_THROW(json.EndList(), Exception);
        EXPECT_FALSE(json.Complete());
    }
    {
        TJSONWriter json;
        json.BeginList();
        EXPECT_THROW(json.Add(QStringLiteral("n"), QStringLiteral("x")), Exception);
        json.EndList();
        EXPECT_THROW(json.BeginObject(), Exception); // a second root
        // The refused Add and the refused second root must leave no trace in the text.
        EXPECT_EQ(json.Text(), QByteArray("[]"));
    }
}
