// Delimited items, last positions, sort-field lists, name and caption checks, and property
// values read as variants.
#include "uSCommDef_Text.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QPoint>

namespace {

// Calls the text helpers with fixed inputs and compares the answers, including those at and past
// the limits. Item numbers and positions count from 1, and an item or name that does not exist
// comes back as an empty string. The last two tests read properties through propValue, which finds
// them by name on a TPropHolder whose field defaults are the values expected back.
TEST(TextRoutines, DelimitedItem)
{
    EXPECT_EQ(GetDelimitedItem(u"a,b,,c", u',', 3), u"");
    EXPECT_EQ(GetDelimitedItem(u"a,b,,c", u',', 4), u"c");
    EXPECT_EQ(GetDelimitedItem(u"a,b,,c", u',', 5), u"");
    EXPECT_EQ(GetDelimitedItem(u"a,b,,c", u',', 0), u"");
    EXPECT_EQ(GetDelimitedItem(u"abc", u',', 1), u"abc");
    EXPECT_EQ(GetDelimitedItem(u"", u',', 1), u"");
    EXPECT_EQ(GetDelimitedItem(u"a,", u',', 2), u"");
    EXPECT_EQ(GetDelimitedItem(u"x,y", u',', 255), u"");
}

TEST(TextRoutines, LastPosition)
{
    // The second ab starts at character 5; 0 means not found, which is also the answer for an
    // empty search text or one longer than the text.
    EXPECT_EQ(LastPos(u"ab", u"xabyab"), 5);
    EXPECT_EQ(LastPos(u"z", u"abc"), 0);
    // Overlapping matches count: aa is found at 1 and again at 2.
    EXPECT_EQ(LastPos(u"aa", u"aaa"), 2);
    EXPECT_EQ(LastPos(u"", u"abc"), 0);
    EXPECT_EQ(LastPos(u"abcd", u"abc"), 0);
    EXPECT_EQ(LastPos(u"abc", u"abc"), 1);
}

TEST(TextRoutines, SortFieldNames)
{
    // In and out: the position to search from, moved past the separator after each name. Code
    // takes 1 to 4 and the semicolon 5, so 6 comes back; 11 is one past the end and stays there.
    qsizetype pos = 1;
    EXPECT_EQ(NextSortFieldName(u"Code; Name", pos), u"Code");
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(NextSortFieldName(u"Code; Name", pos), u"Name");
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(NextSortFieldName(u"Code; Name", pos), u"");
    EXPECT_EQ(pos, 11);

    pos = 1;
    EXPECT_EQ(NextSortFieldName(u"a;;b", pos), u"a");
    // An empty name does not mean the end; only the position does, which passes the length of 4
    // once b has been read.
    EXPECT_EQ(NextSortFieldName(u"a;;b", pos), u"");
    EXPECT_EQ(NextSortFieldName(u"a;;b", pos), u"b");
    EXPECT_EQ(pos, 5);

    // A start below 1 counts as 1.
    pos = -4;
    EXPECT_EQ(NextSortFieldName(u"\t x \r;y", pos), u"x");
    EXPECT_EQ(pos, 7);
}

TEST(TextRoutines, DefinitionNames)
{
    const QString max32(32, u'n');
    for (const QString& good : {QStringLiteral("_a1"), QStringLiteral("Z"), max32})
        EXPECT_TRUE(IsValidDefName(good)) << good.toStdString();
    for (const QString& bad : {QStringLiteral("1a"), QStringLiteral("a-b"), QString(), max32 + u'n',
             QStringLiteral("名称"), QStringLiteral("a b")})
        EXPECT_FALSE(IsValidDefName(bad)) << bad.toStdString();
}

TEST(TextRoutines, CaptionsFitSixtyFourAnsiBytes)
{
    EXPECT_TRUE(IsValidCaption(QString(64, u'a')));
    EXPECT_FALSE(IsValidCaption(QString(65, u'a')));
    EXPECT_TRUE(IsValidCaption(QString(32, u'价')));
    EXPECT_FALSE(IsValidCaption(QString(33, u'价')));
    // 31 two-byte characters and two ASCII letters make 64 bytes, the longest caption allowed.
    EXPECT_TRUE(IsValidCaption(QString(31, u'价') + QStringLiteral("ab")));
    EXPECT_FALSE(IsValidCaption(QString(31, u'价') + QStringLiteral("abc")));
    EXPECT_TRUE(IsValidCaption(QString()));
    EXPECT_FALSE(IsValidCaption(QString(QChar(0xD800)))); // a lone surrogate does not survive
    // Short captions are judged without converting them: the same answers.
    const QString clef = QStringLiteral("\U0001D11E"); // four bytes in the code page
    EXPECT_TRUE(IsValidCaption(clef.repeated(16)));
    EXPECT_FALSE(IsValidCaption(clef.repeated(17)));
    EXPECT_TRUE(IsValidCaption(QString(15, u'价') + clef));
    EXPECT_FALSE(IsValidCaption(QStringLiteral("ab") + QChar(0xD834) + QStringLiteral("c")));
    EXPECT_FALSE(IsValidCaption(QString(QChar(0xDD1E)) + QStringLiteral("价")));
    EXPECT_FALSE(IsValidCaption(QStringLiteral("价") + QChar(0xD834)));
    EXPECT_FALSE(IsValidCaption(clef.right(1) + clef.left(1))); // the halves the wrong way round
    // The replacement character is accepted when the caption really holds it, so it is not taken
    // as the sign of a failed conversion.
    EXPECT_TRUE(IsValidCaption(QStringLiteral("\u20AC\u00A9\uFFFD\uE000")));
}

// Offers one property for each value type tried. MEMBER reads the fields directly, so there are no
// accessors, and Q_OBJECT in a source file needs the moc include at its end.
class TPropHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(uint Mask MEMBER FMask)
    Q_PROPERTY(bool Flag MEMBER FFlag)
    Q_PROPERTY(double Price MEMBER FPrice)
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(QByteArray AnsiName MEMBER FAnsiName)
    Q_PROPERTY(qint64 Id64 MEMBER FId64)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(Kind Kind MEMBER FKind)
    Q_PROPERTY(QVariant Any MEMBER FAny)
    Q_PROPERTY(QStringList Names MEMBER FNames)
    Q_PROPERTY(QObject* Owner MEMBER FOwner)
    Q_PROPERTY(QPoint Where MEMBER FWhere)

public:
    enum Kind { kNone, kFirst, kSecond };
    Q_ENUM(Kind)

    int FCount = -3;
    uint FMask = 0xFFFFFFFFu;
    bool FFlag = true;
    double FPrice = 12.5;
    QString FName = QStringLiteral("清单");
    QByteArray FAnsiName = QByteArray("\xC7\xE5\xB5\xA5"); // "清单" in the ANSI code page
    qint64 FId64 = 1LL << 40;
    QChar FLetter = u'A';
    Kind FKind = kSecond;
    QVariant FAny = QVariant(7.25);
    QStringList FNames = {QStringLiteral("a"), QStringLiteral("b")};
    QObject* FOwner = this;
    QPoint FWhere;
};

QVariant propValue(const TPropHolder& holder, const char* name)
{
    const QMetaObject* meta = holder.metaObject();
    // An unknown name gives index -1 and an invalid property, which PropValueToVariant refuses
    // with EPropertyConvertError.
    return PropValueToVariant(&holder, meta->property(meta->indexOfProperty(name)));
}

TEST(TextRoutines, PropertyValuesAsVariants)
{
    const TPropHolder holder;
    EXPECT_EQ(propValue(holder, "Count"), QVariant(-3));
    // All 32 bits set come back as a signed -1.
    EXPECT_EQ(propValue(holder, "Mask"), QVariant(qint32(-1)));
    EXPECT_EQ(propValue(holder, "Flag"), QVariant(true));
    EXPECT_EQ(propValue(holder, "Price"), QVariant(12.5));
    EXPECT_EQ(propValue(holder, "Name"), QVariant(QStringLiteral("清单")));
    EXPECT_EQ(propValue(holder, "AnsiName"), QVariant(QStringLiteral("清单")));
    EXPECT_EQ(propValue(holder, "Id64"), QVariant(qint64(1) << 40));
    EXPECT_EQ(propValue(holder, "Letter"), QVariant(int('A')));
    EXPECT_EQ(propValue(holder, "Kind"), QVariant(2));
    EXPECT_EQ(propValue(holder, "Any"), QVariant(7.25));
    EXPECT_EQ(propValue(holder, "Names"), QVariant(QVariantList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(propValue(holder, "Owner").value<QObject*>(), &holder);
    // QVariant compares numbers of different types by value, so the type itself needs this check.
    EXPECT_EQ(propValue(holder, "Count").metaType().id(), QMetaType::Int);
}

TEST(TextRoutines, UnsupportedPropertyTypesRaiseTheConvertError)
{
    const TPropHolder holder;
    try {
        propValue(holder, "Where");
        FAIL() << "no error";
    } catch (const EPropertyConvertError& e) {
        EXPECT_EQ(e.Message(), u"Invalid property type: QPoint");
    }
    EXPECT_THROW(PropValueToVariant(&holder, QMetaProperty()), EPropertyConvertError);
    // Index 0 is QObject's objectName, so 1 is Count, a valid property; only the null object is at
    // fault.
    EXPECT_THROW(PropValueToVariant(nullptr, holder.metaObject()->property(1)), EPropertyConvertError);
}

} // namespace

#include "text_routines_test.moc"
