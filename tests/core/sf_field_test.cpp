// Typed fields: conversions of every storage class, null values, short-string storage,
// and the definition setters (type, length, option, creation).
#include "sf_test_helpers.h"

#include <QBuffer>
#include <QtEndian>
#include <cstring>

namespace {

// One conversion: `Set` writes to the raw field bytes through one setter, then the same bytes are
// read back both as text and as a variant.
struct TFieldCase {
    TSFieldType Type;
    std::function<void(TSFRowField*, uint8_t*)> Set;
    QString Text; // GetAsString afterwards
    TSVariant Value; // GetValue afterwards
};

// Fields are made in a closed dataset and work on byte buffers that the tests supply, so most
// tests need no rows and no open database. `Next` numbers the fields F0, F1 and so on, because a
// class refuses a second field of the same name.
class SFFieldTest : public ::testing::Test {
protected:
    TSFDataSet Ds;
    TSFClass* Cls = TSFClass::CreateNew(&Ds, QStringLiteral("T"));
    int Next = 0;
    TSFRowField* Field(TSFieldType type, int length = 0)
    {
        return TSFRowField::CreateNew(
            Cls, type, rfoData, QStringLiteral("F%1").arg(Next++), {}, uint32_t(length));
    }
};

TEST_F(SFFieldTest, ConversionTablePerType)
{
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Integers too wide for
    // the field keep their low bits: 0x100000005 gives 5, 70000 - 65536 gives 4464 and 300 - 256
    // gives 44. WORD and DWORD read back signed, so 0xFFFF is -1. A float's text is rounded to
    // "0.3" while its value keeps every bit of 0.1 + 0.2.
    const std::vector<TFieldCase> cases = {
        {sftInteger, [](auto* f, auto* p) { f->SetAsFloat(p, 2.5); }, "2", 2},
        {sftInteger, [](auto* f, auto* p) { f->SetAsFloat(p, 3.5); }, "4", 4},
        {sftInteger, [](auto* f, auto* p) { f->SetAsInt64(p, 0x100000005LL); }, "5", 5},
        {sftDWORD, [](auto* f, auto* p) { f->SetAsString(p, "-7"); }, "-7", -7},
        {sftInteger, [](auto* f, auto* p) { f->SetValue(p, TSVariant(2.5)); }, "2", 2},
        {sftWORD, [](auto* f, auto* p) { f->SetAsInteger(p, 0xFFFF); }, "-1", TSVariant::FromSmallInt(-1)},
        {sftSmallInt, [](auto* f, auto* p) { f->SetAsFloat(p, 70000.0); }, "4464",
            TSVariant::FromSmallInt(4464)},
        {sftByte, [](auto* f, auto* p) { f->SetAsInteger(p, 300); }, "44", TSVariant::FromByte(44)},
        {sftBoolean, [](auto* f, auto* p) { f->SetAsString(p, "tRUE"); }, "True", true},
        {sftBoolean, [](auto* f, auto* p) { f->SetAsString(p, "0"); }, "False", false},
        {sftBoolean, [](auto* f, auto* p) { f->SetAsInteger(p, 2); }, "True", true},
        {sftFloat, [](auto* f, auto* p) { f->SetAsString(p, "1.5E-7"); }, "1.5E-7", 1.5e-7},
        {sftFloat, [](auto* f, auto* p) { f->SetAsFloat(p, 1e20); }, "1E20", 1e20},
        {sftFloat, [](auto* f, auto* p) { f->SetAsFloat(p, 0.1 + 0.2); }, "0.3", 0.1 + 0.2},
        {sftInt64, [](auto* f, auto* p) { f->SetAsString(p, "-9000000000"); }, "-9000000000",
            int64_t(-9000000000LL)},
        {sftInt64, [](auto* f, auto* p) { f->SetAsFloat(p, -2.5); }, "-2", int64_t(-2)},
        {sftShortString, [](auto* f, auto* p) { f->SetAsFloat(p, 2.25); }, "2.25", "2.25"},
        {sftShortString, [](auto* f, auto* p) { f->SetAsBoolean(p, true); }, "1", "1"},
    };
    for (const TFieldCase& c : cases) {
        TSFRowField* f = Field(c.Type);
        // One spare byte behind the field holds 0xEE; a setter that writes too far changes it.
        std::vector<uint8_t> data(f->DataSize() + 1, 0xEE);
        c.Set(f, data.data());
        EXPECT_EQ(f->GetAsString(data.data()), c.Text) << int(c.Type);
        EXPECT_EQ(f->GetValue(data.data()), c.Value) << int(c.Type);
        // The kind is compared too, so that a SmallInt -1 is told apart from an Integer -1.
        EXPECT_EQ(f->GetValue(data.data()).Kind(), c.Value.Kind()) << int(c.Type);
        EXPECT_EQ(data[f->DataSize()], 0xEE) << "wrote past the field, type " << int(c.Type);
    }
}

TEST_F(SFFieldTest, ReadingAcrossFormsAndBadInput)
{
    TSFRowField* word = Field(sftWORD);
    // A WORD is sign-extended when read into a wider type: 0xFFFF is -1, not 65535.
    uint8_t w[2] = {0xFF, 0xFF};
    EXPECT_EQ(word->GetAsInteger(w), -1);
    EXPECT_EQ(word->GetAsInt64(w), -1);
    EXPECT_TRUE(word->GetAsBoolean(w));

    TSFRowField* byte = Field(sftByte);
    // A byte, by contrast, is unsigned: 200 stays 200 and does not become -56.
    uint8_t b = 200;
    EXPECT_EQ(byte->GetAsInt64(&b), 200);
    EXPECT_EQ(byte->GetAsString(&b), QStringLiteral("200"));

    TSFRowField* flt = Field(sftFloat);
    uint8_t d[8];
    flt->SetAsFloat(d, 2.5);
    EXPECT_EQ(flt->GetAsInteger(d), 2);
    flt->SetAsFloat(d, 1e300);
    EXPECT_THROW(flt->GetAsInt64(d), Exception); // beyond 64 bits: an error, not undefined behaviour

    TSFRowField* integer = Field(sftInteger);
    // A recognisable pattern, read little-endian as 0x04030201, which shows below that failed
    // setters left the bytes alone.
    uint8_t i[4] = {1, 2, 3, 4};
    EXPECT_THROW(integer->SetAsString(i, QStringLiteral("12x")), EVariantError);
    // Text beyond the 32-bit range is an error, unlike SetAsInt64, which silently keeps the low 32
    // bits.
    EXPECT_THROW(integer->SetAsString(i, QStringLiteral("3000000000")), EVariantError);
    EXPECT_THROW(integer->SetValue(i, TSVariant::Null()), EVariantError);
    EXPECT_EQ(integer->GetAsInteger(i), 0x04030201); // nothing stored on failure
    // Text that cannot be converted makes IsValidValue throw rather than answer false.
    EXPECT_THROW(integer->IsValidValue(TSVariant("abc")), EVariantError);
    EXPECT_TRUE(integer->IsValidValue(TSVariant("42")));

    TSFRowField* text = Field(sftShortString);
    std::vector<uint8_t> s(text->DataSize());
    // Spaces around a number in a text field do not hinder its conversion.
    text->SetAsString(s.data(), QStringLiteral("  12 "));
    EXPECT_EQ(text->GetAsInteger(s.data()), 12);
    text->SetAsString(s.data(), QStringLiteral("abc"));
    EXPECT_THROW(text->GetAsFloat(s.data()), EVariantError);
}

TEST_F(SFFieldTest, NullValuesAndSpecialFields)
{
    // All these types share a Byte 0 as null value, whatever their own kind, so the comparison is
    // with a Byte and not with each type's zero.
    for (TSFieldType t : {sftInteger, sftSmallInt, sftByte, sftBoolean, sftFloat, sftInt64})
        EXPECT_EQ(Field(t)->NullValue(), TSVariant::FromByte(0)) << int(t);
    EXPECT_EQ(Field(sftShortString)->NullValue(), TSVariant(QString()));
    TSFRowField* agg = Field(sftAggField);
    EXPECT_EQ(agg->NullValue(), TSVariant::FromByte(1));
    EXPECT_EQ(agg->DataSize(), 0);
    // An aggregate field stores no bytes, so reading its text must not touch the data pointer, and
    // null is fine here.
    EXPECT_EQ(agg->GetAsString(nullptr), QStringLiteral("(Agg Field)"));
    TSFRowField* blob = Field(sftBlob);
    EXPECT_TRUE(blob->NullValue().IsNull());
    EXPECT_EQ(blob->DataSize(), 4);
    // A blob field keeps only four bytes in the record; its text is a fixed placeholder, and
    // number reads and text writes are refused.
    uint8_t ref[4] = {};
    EXPECT_EQ(blob->GetAsString(ref), QStringLiteral("(Blob Field)"));
    EXPECT_THROW(blob->GetAsInteger(ref), SSException);
    EXPECT_THROW(blob->SetAsString(ref, QStringLiteral("x")), SSException);
}

TEST_F(SFFieldTest, ShortStringKeepsLengthWritesUtf16AndZeroFillsTail)
{
    TSFRowField* f = Field(sftShortString, 10);
    // Two bytes of character count plus 10 UTF-16 units of two bytes each make 22.
    ASSERT_EQ(f->DataSize(), 22);
    // The buffer starts out filled with 0xAB, so bytes that a setter leaves unwritten can be seen.
    std::vector<uint8_t> data(22, 0xAB);
    f->SetAsString(data.data(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
    EXPECT_EQ(qFromLittleEndian<uint16_t>(data.data()), 10);
    EXPECT_EQ(data[2], 'A');
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(f->GetAsString(data.data()), QStringLiteral("ABCDEFGHIJ"));

    f->SetAsString(data.data(), QStringLiteral("中z"));
    // The count is 2, then U+4E2D follows as 2D 4E and 'z' as 7A 00, low byte first.
    const uint8_t expected[] = {2, 0, 0x2D, 0x4E, 'z', 0};
    EXPECT_EQ(std::memcmp(data.data(), expected, sizeof expected), 0);
    for (size_t i = sizeof expected; i < data.size(); ++i)
        EXPECT_EQ(data[i], 0) << "old text lingers at byte " << i;

    // A surrogate pair that does not fit whole is left out, never cut in two.
    const QString emoji = QStringLiteral("123456789") + QString::fromUcs4(U"\U0001F600");
    // Nine digits and a surrogate pair make 11 units against a limit of 10, so only the first half
    // of the pair would fit.
    f->SetAsString(data.data(), emoji);
    EXPECT_EQ(f->GetAsString(data.data()), QStringLiteral("123456789"));

    // A corrupt count larger than the length reads only Length characters.
    qToLittleEndian<uint16_t>(0xFFFF, data.data());
    EXPECT_EQ(f->GetAsString(data.data()).size(), 10);
}

TEST_F(SFFieldTest, DefinitionSetters)
{
    TSFRowField* f = Field(sftInteger);
    // Unsuitable types are ignored without an error here, while CreateNew throws for sftString
    // further down.
    f->SetFieldType(sftString);
    EXPECT_EQ(f->FieldType(), sftInteger);
    f->SetFieldType(sftShortString); // another class's type
    EXPECT_EQ(f->FieldType(), sftInteger);
    // DWORD is accepted because it shares its storage class with Integer, and the size stays at
    // four bytes.
    f->SetFieldType(sftDWORD);
    EXPECT_EQ(f->FieldType(), sftDWORD);
    EXPECT_EQ(f->DataSize(), 4);

    TSFRowField* s = Field(sftShortString);
    EXPECT_EQ(s->Length(), 16);
    // Both lengths lie outside the allowed range and are ignored, so the default of 16 remains.
    s->SetLength(0);
    s->SetLength(8193);
    EXPECT_EQ(s->Length(), 16);
    s->SetLength(5);
    // 2 + 5 * 2 = 12 bytes.
    EXPECT_EQ(s->DataSize(), 12);
    EXPECT_EQ(s->EditLimit(), 5);

    // A calculated field takes no room in the record, so its length drops to 0. Going back to a
    // data field gives the default of 16, not the 5 set before.
    s->SetFieldOption(rfoCalc);
    EXPECT_EQ(s->DataSize(), 0);
    EXPECT_EQ(s->Length(), 0);
    s->SetLookupKeyFields(QStringLiteral("F0"));
    EXPECT_TRUE(s->LookupKeyFields().isEmpty());
    s->SetFieldOption(rfoData);
    EXPECT_EQ(s->Length(), 16);

    // A name of 34 characters is too long, a name may not start with a digit, and "f0" clashes
    // with the existing F0 because case is ignored.
    for (const QString& bad :
        {QStringLiteral("A234567890123456789012345678901234"), QStringLiteral("1abc"), QStringLiteral("f0")})
        EXPECT_THROW(TSFRowField::CreateNew(Cls, sftInteger, rfoData, bad), SSException) << bad.toStdString();
    EXPECT_THROW(TSFRowField::CreateNew(Cls, sftFloatWithExpr, rfoData, QStringLiteral("X")), SSException);
    EXPECT_THROW(TSFRowField::CreateNew(Cls, sftString, rfoData, QStringLiteral("X")), SSException);

    // As a memory dataset it can be opened without a database name. From here on the definitions
    // are frozen, and a setter throws instead of ignoring the call.
    Ds.Options.Include(sfoMemory);
    Ds.Open();
    try {
        s->SetLength(4);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not Set FieldLength while DataSet Active!"));
    }
    EXPECT_THROW(TSFRowField::CreateNew(Cls, sftInteger, rfoData, QStringLiteral("Late")), SSException);
}

TEST_F(SFFieldTest, ValuePairRoundTripsThroughAStream)
{
    TSFRowField* f = Field(sftShortString, 4);
    // The pair stores its value in the field's own format, so the text is already cut to four
    // characters at this point.
    TFieldValuePair pair(f, QStringLiteral("abcdef"));
    EXPECT_EQ(pair.Value(), QStringLiteral("abcd"));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    pair.Serialize(buffer);
    // Four bytes ahead of the data lead back to the field; the data takes 2 + 4 * 2 = 10, which
    // makes 14 in all.
    EXPECT_EQ(buffer.size(), 4 + f->DataSize());
    buffer.seek(0);
    TFieldValuePair back(buffer);
    // The very same field object is found again, not a copy of its definition.
    EXPECT_EQ(back.Field(), f);
    EXPECT_EQ(back.Bytes(), pair.Bytes());

    QBuffer shortData;
    // Six bytes hold the leading four whole but only two of the ten data bytes, so the read must
    // fail rather than return a partly filled value. The data is set before opening because
    // QBuffer ignores setData while it is open.
    shortData.setData(buffer.data().left(6));
    shortData.open(QIODevice::ReadOnly);
    EXPECT_THROW(TFieldValuePair {shortData}, SSException);
}

} // namespace
