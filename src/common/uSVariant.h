// The variant value of the data model: Empty (never assigned) distinct from Null (no
// value), integers of 8 to 64 bits, double, Boolean, string and date-time, with every
// conversion and the one comparison rule of the system in one place.
#pragma once

#include "uException.h"

#include <QString>
#include <cstdint>

enum class TVarKind : uint8_t {
    Empty,
    Null,
    Byte,
    SmallInt, // 16-bit
    Integer, // 32-bit
    Int64,
    Double,
    Boolean,
    String,
    DateTime, // days since 1899-12-30, the fraction is the time of day
};

// A conversion the value cannot make ("abc" to a number, Null to a number).
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

class TSVariant {
public:
    TSVariant() = default; // Empty
    TSVariant(int value)
        : FKind(TVarKind::Integer)
        , FInt(value)
    {
    }
    TSVariant(int64_t value)
        : FKind(TVarKind::Int64)
        , FInt(value)
    {
    }
    TSVariant(double value)
        : FKind(TVarKind::Double)
        , FDouble(value)
    {
    }
    TSVariant(bool value)
        : FKind(TVarKind::Boolean)
        , FInt(value ? -1 : 0)
    {
    }
    TSVariant(const QString& value)
        : FKind(TVarKind::String)
        , FText(value)
    {
    }
    TSVariant(const char* utf8)
        : TSVariant(QString::fromUtf8(utf8))
    {
    }
    TSVariant(const char16_t* text)
        : TSVariant(QString::fromUtf16(text))
    {
    }

    static TSVariant Null();
    static TSVariant FromByte(uint8_t value);
    static TSVariant FromSmallInt(int16_t value);
    static TSVariant FromDateTime(double days);

    TVarKind Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == TVarKind::Empty; }
    bool IsNull() const { return FKind == TVarKind::Null; }
    // Empty or Null.
    bool IsClear() const { return FKind == TVarKind::Empty || FKind == TVarKind::Null; }
    // Every integer kind, Double, Boolean and DateTime.
    bool IsNumeric() const;
    // The integer kinds and Boolean: the values that count as whole numbers.
    bool IsOrdinal() const;
    bool IsString() const { return FKind == TVarKind::String; }

    // Conversions. Empty gives 0 / "" / false; Null and texts that are no number throw
    // EVariantError. A Boolean is -1 (true) or 0 as a number and "True"/"False" as text.
    // Numbers become text in the general number format. toInt64 of a double truncates
    // toward zero and throws when the value does not fit in 64 bits.
    int64_t ToInt64() const;
    int32_t ToInteger() const; // throws when the value does not fit in 32 bits
    double ToDouble() const;
    bool ToBoolean() const; // numbers: non-zero is true; texts "True"/"False" (any case) or a number
    QString ToString() const; // Null throws

    friend bool operator==(const TSVariant& a, const TSVariant& b);

private:
    TVarKind FKind = TVarKind::Empty;
    int64_t FInt = 0; // integer kinds and Boolean
    double FDouble = 0; // Double and DateTime
    QString FText; // String
};

// The total order of variants: Empty < Null < every number < every text. Numbers of any
// kind (integers, doubles, Booleans as -1/0, date-times as days) compare by value,
// exactly also for 64-bit integers against doubles; NaN sorts below every other number.
// Texts compare with CompareCollated. Answers -1, 0 or 1; 0 exactly when a == b.
int CompareVariants(const TSVariant& a, const TSVariant& b);
