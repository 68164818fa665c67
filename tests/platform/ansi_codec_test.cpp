// The fixed Chinese code page: bytes, lengths, truncation, bad input.
#include "uAnsiCodec.h"

#include <gtest/gtest.h>

using namespace platform;

// Expected values are written out as raw bytes rather than computed, so a change of code page
// shows up here even if encode and decode still agree with each other.
TEST(AnsiCodec, EncodesChineseAsGbkBytes)
{
    EXPECT_EQ(AnsiCodec::encode(u"中"), QByteArray("\xD6\xD0"));
    // The byte literal is split before "b" because b is a hex digit: written in one piece, the
    // escape \xD0 would swallow it.
    EXPECT_EQ(AnsiCodec::encode(u"A中b"),
        QByteArray("A\xD6\xD0"
                   "b"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\xD6\xD0")), QString::fromUtf16(u"中"));
    // The length counts encoded bytes, not UTF-16 units: 17 characters of two bytes each give 34.
    EXPECT_EQ(AnsiCodec::byteLength(u"筑衡施工招投标编制工具筑衡施工招投"), 34); // 17 characters
    // Empty input gives empty output in both directions. Qt compares null and empty strings as
    // equal, so these two checks do not tell them apart.
    EXPECT_EQ(AnsiCodec::encode(u""), QByteArray());
    EXPECT_EQ(AnsiCodec::decode(QByteArray()), QString());
}

TEST(AnsiCodec, CharactersOutsideGbkSurviveARoundTrip)
{
    // The emoji and the rare ideograph are surrogate pairs in UTF-16, so encode has to join two
    // units into one code before it can look the character up.
    const QString texts[] = {QString::fromUtf16(u"😀 emoji"), QString::fromUtf16(u"𠀀"),
        QString::fromUtf16(u"€ and ©"), QString::fromUtf16(u"\u0E01 Thai")};
    for (const QString& t : texts) {
        QByteArray bytes = AnsiCodec::encode(t);
        // A '?' is what encode writes for something it cannot represent, and none of these texts
        // contains one, so finding it would mean a character was lost.
        EXPECT_FALSE(bytes.contains('?')) << t.toStdString();
        EXPECT_EQ(AnsiCodec::decode(bytes), t) << t.toStdString();
    }
}

TEST(AnsiCodec, MalformedBytesBecomeReplacementCharacters)
{
    // D6 is a lead byte with nothing after it. The dangling byte becomes one U+FFFD and is not
    // dropped.
    EXPECT_EQ(AnsiCodec::decode(QByteArray("a\xD6")), QString::fromUtf16(u"a\uFFFD"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\xFF"
                                           "b")),
        QString::fromUtf16(u"\uFFFDb"));
    // 81 30 D6 starts like a four-byte code, but D0 cannot be its last byte. The decoder has to
    // step back so that D6 D0 is still read as a character. Just the last character is compared,
    // which leaves open how many replacement characters come before it.
    EXPECT_EQ(AnsiCodec::decode(QByteArray("\x81\x30\xD6\xD0")).right(1), QString::fromUtf16(u"中"));
    // A lone surrogate cannot be encoded; it becomes '?' and the rest survives.
    QString lone = QString::fromUtf16(u"x") + QChar(0xD800) + QString::fromUtf16(u"中");
    EXPECT_EQ(AnsiCodec::encode(lone), QByteArray("x?\xD6\xD0"));
}

TEST(AnsiCodec, TruncationNeverSplitsACharacter)
{
    // The encoded length grows 1, 2, 4, 6, 10, 11 over the six characters. A limit of 3 falls
    // inside the first ideograph and gives "ab"; 9 is one byte short of the emoji's four and drops
    // it whole; 100 is past the end and keeps everything.
    const QString text = QString::fromUtf16(u"ab中文😀c");
    struct Case {
        qsizetype max;
        const char16_t* expected;
    };
    const Case cases[] = {{0, u""}, {1, u"a"}, {2, u"ab"}, {3, u"ab"}, {4, u"ab中"}, {5, u"ab中"},
        {6, u"ab中文"}, {9, u"ab中文"}, {10, u"ab中文😀"}, {11, u"ab中文😀c"}, {100, u"ab中文😀c"}};
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiCodec::truncateToBytes(text, c.max), QString::fromUtf16(c.expected)) << c.max;
        // The same limits go through the byte version, which sees only encoded bytes and must find
        // the character boundaries itself. Both versions have to cut at the same place.
        QByteArray cut = AnsiCodec::truncateBytes(AnsiCodec::encode(text), c.max);
        EXPECT_EQ(AnsiCodec::decode(cut), QString::fromUtf16(c.expected)) << c.max;
    }
}

namespace {

// Both ends are included. The step must not be zero, or the loop would not end.
QString scalarText(char32_t first, char32_t last, char32_t step = 1)
{
    QString text;
    for (char32_t cp = first; cp <= last; cp += step)
        if (cp < 0xD800 || cp > 0xDFFF)
            text += QStringView(QChar::fromUcs4(cp));
    return text;
}

// The first scalar value that differs between two texts, for a readable failure.
QString firstDifference(const QString& expected, const QString& actual)
{
    // Position and value are counted in UTF-16 units, so a difference inside a supplementary
    // character shows half of a surrogate pair. If the expected text ends first, the value shown
    // is U+0000.
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    return QStringLiteral("at unit %1: U+%2")
        .arg(i)
        .arg(i < expected.size() ? expected[i].unicode() : 0, 4, 16, QChar('0'));
}

} // namespace

TEST(AnsiCodec, EveryScalarValueSurvivesARoundTrip)
{
    // The first range is complete, while the higher planes are sampled to keep the test short.
    // Steps of 97 from 0x10000 last land on 0x10FFFA, so the final code point gets a text of its
    // own.
    const QString texts[] = {scalarText(0x80, 0xFFFF), scalarText(0x10000, 0x10FFFF, 97),
        scalarText(0x20000, 0x2A6DF, 7), scalarText(0x10FFFF, 0x10FFFF)};
    for (const QString& text : texts) {
        QString back = AnsiCodec::decode(AnsiCodec::encode(text));
        EXPECT_EQ(back, text) << firstDifference(text, back).toStdString();
    }
}

TEST(AnsiCodec, CodesThatChangedMeaningDecodeAlike)
{
    // The private-use characters of older input methods, the characters that took their
    // two-byte codes, and the supplementary ideographs whose look-alikes sit at FE51..FE91.
    struct Case {
        const char* bytes;
        char32_t unicode;
    };
    const Case cases[] = {
        {"\x84\x31\x82\x36", 0xE78D},
        {"\x84\x31\x82\x37", 0xE78F},
        {"\x84\x31\x82\x38", 0xE78E},
        {"\x84\x31\x82\x39", 0xE790},
        {"\x84\x31\x83\x30", 0xE791},
        {"\x84\x31\x83\x35", 0xE796},
        {"\x82\x35\x90\x37", 0xE81E},
        {"\x82\x35\x90\x38", 0xE826},
        {"\x82\x35\x90\x39", 0xE82B},
        {"\x82\x35\x91\x30", 0xE82C},
        {"\x82\x35\x91\x31", 0xE832},
        {"\x82\x35\x91\x32", 0xE843},
        {"\x82\x35\x91\x33", 0xE854},
        {"\x82\x35\x91\x34", 0xE864},
        {"\xFE\x51", 0xE816},
        {"\xFE\x52", 0xE817},
        {"\xFE\x53", 0xE818},
        {"\xFE\x6C", 0xE831},
        {"\xFE\x76", 0xE83B},
        {"\xFE\x91", 0xE855},
        {"\xA6\xD9", 0xFE10},
        {"\xA6\xDA", 0xFE12},
        {"\xA6\xF3", 0xFE19},
        {"\xFE\x59", 0x9FB4},
        {"\xFE\xA0", 0x9FBB},
        {"\x95\x32\x90\x31", 0x20087},
        {"\x96\x35\xB6\x30", 0x241FE},
    };
    for (const Case& c : cases) {
        // The length is taken up to the terminating zero, which works because none of these codes
        // contains a zero byte.
        const QByteArray bytes(c.bytes);
        const QString text = QStringView(QChar::fromUcs4(c.unicode)).toString();
        EXPECT_EQ(AnsiCodec::decode(bytes), text) << bytes.toHex().constData();
        // Checking encode as well as decode shows that each pair maps one to one, not merely that
        // the bytes are readable.
        EXPECT_EQ(AnsiCodec::encode(text), bytes) << bytes.toHex().constData();
        // Inside other text, and with a malformed byte before it.
        EXPECT_EQ(AnsiCodec::decode("\xD6\xD0" + bytes + "x\xFF" + bytes),
            QString::fromUtf16(u"中") + text + QString::fromUtf16(u"x\uFFFD") + text);
    }
    // The three characters take 1, 2 and 4 bytes, so a limit of 3 ends exactly after the second
    // and 7 holds all of them.
    EXPECT_EQ(AnsiCodec::truncateToBytes(u"a\uE816\uE78D", 3), QString::fromUtf16(u"a\uE816"));
    EXPECT_EQ(AnsiCodec::truncateToBytes(u"a\uE816\uE78D", 7), QString::fromUtf16(u"a\uE816\uE78D"));
}
