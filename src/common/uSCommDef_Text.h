// Small text routines shared by definitions, lists and exporters: delimited items, sort-field
// lists, name and caption checks, property values as variants, and money in Chinese capitals.
#pragma once

#include "uException.h"

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <optional>

// The `Index`-th item (from 1) of `S` split at `Delim`; the last item runs to the end. Index 0,
// an index beyond the items, or an empty `S` give the empty text.
QString GetDelimitedItem(QStringView S, QChar Delim, uint8_t Index);

// 1-based position of the last occurrence of `SubStr` in `S`, overlapping occurrences
// included ("aa" in "aaa" is 2); 0 when there is none or `SubStr` is empty.
qsizetype LastPos(QStringView SubStr, QStringView S);

// The name from position `Pos` (1-based) up to the next ";" or the end, without leading and
// trailing blanks and control characters. `Pos` is left just behind that ";" (or at the
// length + 1). A `Pos` below 1 reads from the start; one beyond the text gives "".
QString NextSortFieldName(QStringView Text, qsizetype& Pos);

// True for a definition name of 1 to 32 characters: a letter A-Z/a-z or "_", then letters,
// digits 0-9 or "_".
bool IsValidDefName(QStringView Name);

// True when the caption fits 64 bytes in the system's ANSI code page and every character of
// it survives the round trip through that code page (so 32 Chinese characters fit, 33 do not).
bool IsValidCaption(QStringView Caption);

// Raised by PropValueToVariant for a property whose type has no variant form.
class EPropertyConvertError : public Exception {
public:
    using Exception::Exception;
};

// The current value of `Instance`'s property as a variant, by the property's type:
// integers, characters, enumerations and flag sets give their ordinal as a 32-bit integer
// (unsigned values keep their bit pattern); bool a Boolean; float and double a double;
// QString a string; QByteArray (an ANSI string) its text through the ANSI code page; 64-bit
// integers a qint64; QVariant the value itself; lists (QVariantList, QStringList) a
// QVariantList; a QObject pointer the pointer itself (compare such values with std::less,
// never by subtraction). Any other type, a null instance or an unreadable property raises
// EPropertyConvertError "Invalid property type: %s" with the type's name.
QVariant PropValueToVariant(const QObject* Instance, const QMetaProperty& PropInfo);

// A money amount as the currency type holds it: a 64-bit count of ten-thousandths.
struct TCurrencyValue {
    qint64 TenThousandths = 0;
};

// `Amount` as a currency value (rounded to the nearest ten-thousandth, halves away from
// zero); nothing when it is not finite or beyond the currency range (about +/-9.2E14).
std::optional<TCurrencyValue> CurrencyFromDouble(double Amount);

// The amount in Chinese capital money numerals, as written on bills and tender documents:
// rounded to fen (halves away from zero), up to 15 integer digits with their place units,
// then 角 and 分, "整" when both are zero; "零元" for an amount that rounds to zero; a negative
// amount in "(" and ")". Every currency value has a text.
QString CurrencyToChineseCapital(TCurrencyValue Amount);
// The same for a double; nothing (an error the caller reports) when CurrencyFromDouble fails,
// so an amount out of range is never printed as a plausible "零元".
std::optional<QString> CurrencyToChineseCapital(double Amount);
