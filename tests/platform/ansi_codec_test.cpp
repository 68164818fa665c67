// The fixed Chinese code page: bytes, lengths, truncation, bad input.
#include "uAnsiCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(AnsiCodec, EncodesChineseAsGbkBytes)
{
    EXPECT_EQ(AnsiCodec::encode(u"中"), QByteArray("\xD6\xD0"));
    EXPECT_EQ(AnsiCodec::encode(u"A中b"), QByteArray("A\xD6\xD0" "b"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\xD6\xD0")), QString::fromUtf16(u"中"));
    EXPECT_EQ(AnsiCodec::byteLength(u"筑衡施工招投标编制工具筑衡施工招投"), 34); // 17 characters
    EXPECT_EQ(AnsiCodec::encode(u""), QByteArray());
    EXPECT_EQ(AnsiCodec::decode(QByteArray()), QString());
}

TEST(AnsiCodec, CharactersOutsideGbkSurviveARoundTrip)
{
    const QString texts[] = {QString::fromUtf16(u"😀 emoji"), QString::fromUtf16(u"𠀀"), QString::fromUtf16(u"€ and ©"), QString::fromUtf16(u"\u0E01 Thai")};
    for (const QString& t : texts) {
        QByteArray bytes = AnsiCodec::encode(t);
        EXPECT_FALSE(bytes.contains('?')) << t.toStdString();
        EXPECT_EQ(AnsiCodec::decode(bytes), t) << t.toStdString();
    }
}

TEST(AnsiCodec, MalformedBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(AnsiCodec::decode(QByteArray("a\xD6")), QString::fromUtf16(u"a\uFFFD"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\xFF" "b")), QString::fromUtf16(u"\uFFFDb"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\x81\x30\xD6\xD0")).right(1), QString::fromUtf16(u"中"));
    // A lone surrogate cannot be encoded; it becomes '?' and the rest survives.
    QString lone = QString::fromUtf16(u"x") + QChar(0xD800) + QString::fromUtf16(u"中");
    EXPECT_EQ(AnsiCodec::encode(lone), QByteArray("x?\xD6\xD0"));
}

TEST(AnsiCodec, TruncationNeverSplitsACharacter)
{
    const QString text = QString::fromUtf16(u"ab中文😀c");
    struct Case {
        qsizetype max;
        const char16_t* expected;
    };
    const Case cases[] = {{0, u""}, {1, u"a"}, {2, u"ab"}, {3, u"ab"}, {4, u"ab中"}, {5, u"ab中"},
                          {6, u"ab中文"}, {9, u"ab中文"}, {10, u"ab中文😀"}, {11, u"ab中文😀c"}, {100, u"ab中文😀c"}};
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiCodec::truncateToBytes(text, c.max), QString::fromUtf16(c.expected)) << c.max;
        QByteArray cut = AnsiCodec::truncateBytes(AnsiCodec::encode(text), c.max);
        EXPECT_EQ(AnsiCodec::decode(cut), QString::fromUtf16(c.expected)) << c.max;
    }
}
