// Text encodings (bytes of each family, ranges, shared instances, other code pages) and the
// small lists and tokenizers that share their module.
#include "text_test_helpers.h"
#include "uVtClasses.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

QStringList splitAll(IStrSplt& splitter)
{
    QStringList items;
    while (splitter.NextToken())
        items << splitter.Token();
    return items;
}

} // namespace

TEST(Encoding, BytesOfEachFamily)
{
    struct Case {
        const Encoding* encoding;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {Encoding::UTF8(), u(u"中"), hex("e4b8ad")},
        {Encoding::Default(), u(u"中"), hex("d6d0")},
        {Encoding::Unicode(), u(u"A"), hex("4100")},
        {Encoding::BigEndianUnicode(), u(u"A"), hex("0041")},
        {Encoding::UTF8(), u(u"a😀"), hex("61f09f9880")},
        {Encoding::BigEndianUnicode(), u(u"中😀"), hex("4e2dd83dde00")},
        {Encoding::GetEncoding(1252), u(u"é€"), hex("e980")},
    };
    // Each case is checked both ways. The emoji is a surrogate pair in the QString, d83d de00, and
    // must come out as one four-byte UTF-8 sequence, not as two of three bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(c.encoding->GetBytes(c.text), c.bytes) << c.encoding->ToString().toStdString();
        EXPECT_EQ(c.encoding->GetString(c.bytes), c.text) << c.encoding->ToString().toStdString();
        EXPECT_TRUE(c.encoding->GetBytes(QString()).isEmpty());
        EXPECT_TRUE(c.encoding->GetString(QByteArray()).isEmpty());
    }
}

TEST(Encoding, BigEndianDecodingGoesPastZeroUnits)
{
    QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(Encoding::BigEndianUnicode()->GetString(hex("006100000062")), text);
    // Offset and count are in bytes: 4 bytes from offset 2 are 0000 0062, the zero unit and b.
    EXPECT_EQ(Encoding::BigEndianUnicode()->GetString(hex("0061000000620063"), 2, 4),
        QChar(0) + QStringLiteral("b"));
    EXPECT_EQ(Encoding::Unicode()->GetString(hex("410042")), QStringLiteral("A")) << "odd last byte ignored";
}

TEST(Encoding, RangedBytesWriteAtTheByteIndex)
{
    const QString text = u(u"x中文y");
    // Code page 1252 has no Chinese characters, so there the two expected bytes are question
    // marks.
    for (const Encoding* e : {Encoding::UTF8(), Encoding::Default(), Encoding::Unicode(),
             Encoding::BigEndianUnicode(), Encoding::GetEncoding(1252)}) {
        // The two marks show that writing starts at byte index 2, keeps what is before it and
        // lengthens the array: UTF-8 adds 6 bytes here, UTF-16 adds 4.
        QByteArray bytes("##");
        int n = e->GetBytes(text, 1, 2, bytes, 2);
        QByteArray expected = e->GetBytes(text.mid(1, 2));
        EXPECT_EQ(n, expected.size()) << e->ToString().toStdString();
        EXPECT_EQ(bytes, "##" + expected) << e->ToString().toStdString();
        EXPECT_EQ(e->GetBytes(text, 1, 0, bytes, 0), 0);
        // The text has 4 characters, so a start of 3 with a count of 2 ends at 5, one too far;
        // below, 2 + 2 passes the 3 bytes.
        EXPECT_THROW(e->GetBytes(text, 3, 2, bytes, 0), EEncodingError);
        EXPECT_THROW(e->GetString(QByteArray("abc"), 2, 2), EEncodingError);
    }
    QByteArray bytes;
    EXPECT_EQ(Encoding::UTF8()->GetBytes(text, 1, 1, bytes, 0), 3);
    EXPECT_EQ(bytes, hex("e4b8ad"));
}

TEST(Encoding, AnsiStringsGoThroughTheChineseCodePage)
{
    const QByteArray ansi = hex("d6d0");
    // A QByteArray argument is taken as text in the default code page, decoded and then encoded
    // again: d6d0 becomes U+4E2D and then e4b8ad. GetAnsiString goes the other way.
    EXPECT_EQ(Encoding::UTF8()->GetBytes(ansi), hex("e4b8ad"));
    EXPECT_EQ(Encoding::Unicode()->GetBytes(ansi), hex("2d4e"));
    EXPECT_EQ(Encoding::Default()->GetBytes(ansi), ansi);
    EXPECT_EQ(Encoding::UTF8()->GetAnsiString(hex("e4b8ad")), ansi);
    EXPECT_EQ(Encoding::BigEndianUnicode()->GetAnsiString(hex("4e2d")), ansi);
}

TEST(Encoding, SharedInstancesAndCodePages)
{
    // These compare pointers: a code page has one shared instance, whichever way it is asked for.
    // Callers can therefore compare encodings by address and must not delete them.
    EXPECT_EQ(Encoding::GetEncoding(936), Encoding::GetEncoding(936));
    EXPECT_EQ(Encoding::GetEncoding(936), Encoding::Default());
    EXPECT_EQ(Encoding::ASCII(), Encoding::Default());
    EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
    EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
    EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
    const Encoding* western = Encoding::GetEncoding(1252);
    EXPECT_EQ(Encoding::GetEncoding(1252), western);
    EXPECT_EQ(western->ToString(), "CodePageEncoding");
    EXPECT_EQ(Encoding::UTF8()->ToString(), "utf-8");
    EXPECT_EQ(Encoding::GetEncoding(950)->GetString(hex("a4a4")), u(u"中"));
    EXPECT_EQ(western->GetBytes(u(u"a中b")), "a?b") << "characters outside the code page become '?'";
    try {
        Encoding::GetEncoding(4242);
        FAIL() << "unknown code page accepted";
    } catch (const EEncodingError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("不支持代码页 4242"));
    }
}

TEST(Encoding, ConvertBetweenEncodings)
{
    EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::Default(), hex("e4b8ad")), hex("d6d0"));
    EXPECT_EQ(Encoding::Convert(Encoding::Default(), Encoding::BigEndianUnicode(), hex("41d6d0"), 1, 2),
        hex("4e2d"));
    // ff is not valid UTF-8, yet it comes back unchanged: with the same encoding on both sides the
    // range is copied, not decoded.
    EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), QByteArray("\xff\x01", 2), 0, 1), "\xff");
    // The bound is three bytes for a UTF-16 unit, 4 x 3 = 12. A surrogate pair fits, as it needs 4
    // bytes for two units.
    EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(4), 12);
    EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(5), 2);
}

TEST(IntValueStringList, SortedListFindsAndRefusesDuplicates)
{
    TIntValueStringList list;
    list.Add("b", 2);
    list.Add("a", 1);
    int index = 0;
    EXPECT_TRUE(list.Find("a", index));
    EXPECT_EQ(index, 1) << "linear search before sorting";
    EXPECT_FALSE(list.Find("z", index));
    EXPECT_EQ(index, -1);
    // Sort also changes what follows: Add now inserts in order and refuses duplicates, and a
    // failed Find gives the insertion point instead of -1.
    list.Sort();
    EXPECT_EQ(list.Add("c", 3), 2);
    EXPECT_EQ(list.Add("B", 4), 0) << "ordinal: upper case sorts first";
    EXPECT_FALSE(list.Find("bb", index));
    EXPECT_EQ(index, 3) << "insertion point";
    try {
        list.Add("a", 9);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "String \"a\" is already in the list");
    }
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Values(list.IndexOf("a")), 1);
    TIntValueStringList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.Keys(3), "c");
}

TEST(IntegerList, CommaTextAndRemoval)
{
    TIntegerList list;
    EXPECT_EQ(list.CommaText(), "");
    list.SetCommaText("3,x,5");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.CommaText(), "3,5");
    list.SetCommaText("7");
    EXPECT_EQ(list.CommaText(), "7");
    list.SetCommaText("4,1,4,2");
    // AddOfOnly returns the index of a value already there, the 1 at index 1, and appends a new
    // one, the 9 at index 4.
    EXPECT_EQ(list.AddOfOnly(1), 1);
    EXPECT_EQ(list.AddOfOnly(9), 4);
    // Each listed number takes out one occurrence: of 4,1,4,2,9 the first 4 and the 9 go, the
    // second 4 stays. 8 and y match nothing and are not counted.
    EXPECT_EQ(list.RemoveItems("4,9,8,y"), 2);
    EXPECT_EQ(list.CommaText(), "1,4,2");
    list.Sort();
    EXPECT_EQ(list.CommaText(), "1,2,4");
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.Remove(2), -1);
}

TEST(DoubleValIntList, SortedKeysAndDuplicates)
{
    TDoubleValIntList list;
    list.Add(9, 0.9);
    list.Add(5, 0.5);
    list.Sort();
    EXPECT_EQ(list.Add(7, 0.7), 1);
    EXPECT_EQ(list.Keys(2), 9);
    try {
        list.Add(5, 1.5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "String \"5\" is already in the list");
    }
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ValueOf(7, -1), 0.7);
    EXPECT_EQ(list.ValueOf(8, -1), -1);
    EXPECT_EQ(list.Remove(5), 0);
    EXPECT_EQ(list.IndexOf(9), 1);
}

TEST(StrSplitter, IterationEndsAtTheFirstEmptyItem)
{
    // A comma at the start is passed over, but an empty item further on ends the iteration, so
    // a,,b never reaches b.
    struct Case {
        QString text;
        QStringList items;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {",a", {"a"}},
        {"a,,b", {"a"}},
        {"", {}},
        {"a,", {"a"}},
        {u(u"中,文"), {u(u"中"), u(u"文")}},
    };
    for (const Case& c : cases) {
        TStrSplitter owned(c.text, ',');
        EXPECT_EQ(splitAll(owned), c.items) << c.text.toStdString();
        TStrItemReader reader(c.text, ',');
        EXPECT_EQ(splitAll(reader), c.items) << c.text.toStdString();
    }
    // Without a length the reader of a raw pointer stops at the zero character and never sees z.
    // With a length of 2 it sees x; and gives x alone.
    const QString zeroEnded = QStringLiteral("x;y") + QChar(0) + QStringLiteral(";z");
    TStrSplitter untilZero(zeroEnded.constData(), ';');
    EXPECT_EQ(splitAll(untilZero), QStringList({"x", "y"}));
    TStrItemReader bounded(zeroEnded.constData(), ';', 2);
    EXPECT_EQ(splitAll(bounded), QStringList({"x"}));
    // New data restarts the reader and lifts the old length of 2, so q is reached.
    bounded.SetData(QStringLiteral("p;q"));
    EXPECT_EQ(splitAll(bounded), QStringList({"p", "q"}));
}
