// The small value types of the dataset base: field types and kinds, row and dataset
// states, colours and fonts, the packed 46-byte cell format with the per-row format list,
// and the carrier of sort-key values into a search.
#pragma once

#include "uColor.h"
#include "uSSException.h"
#include "uSVariant.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

class TSBaseRowItem;
class TSRowField;
class TSClass;
class TCustomSDataSet;

enum TSFieldType : uint8_t {
    sftInteger,
    sftDWORD,
    sftSmallInt,
    sftWORD,
    sftByte,
    sftChar,
    sftBoolean,
    sftFloat,
    sftFloatWithExpr,
    sftInt64,
    sftString,
    sftShortString,
    sftAggField,
    sftBlob,
};

enum TSFieldKind : uint8_t { sfkOrd, sfkFloat, sfkString, sfkAggField, sfkBlob };
enum TRowFieldOption : uint8_t { rfoData, rfoLookup, rfoCalc };
enum TSSEditStyle : uint8_t { esSimple, esEllipsis, esPickList };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

TSFieldKind FieldTypeToKind(TSFieldType type);

// A set of up to eight enumeration values in one byte.
template <class E> class TByteSet {
public:
    constexpr TByteSet() = default;
    constexpr TByteSet(std::initializer_list<E> values)
    {
        for (E v : values)
            FBits |= uint8_t(1u << unsigned(v));
    }
    static constexpr TByteSet FromByte(uint8_t bits)
    {
        TByteSet s;
        s.FBits = bits;
        return s;
    }
    constexpr bool Has(E v) const { return FBits & (1u << unsigned(v)); }
    constexpr void Include(E v) { FBits |= uint8_t(1u << unsigned(v)); }
    constexpr void Exclude(E v) { FBits &= uint8_t(~(1u << unsigned(v))); }
    constexpr void Set(E v, bool on) { on ? Include(v) : Exclude(v); }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool Empty() const { return FBits == 0; }
    friend constexpr bool operator==(TByteSet, TByteSet) = default;

private:
    uint8_t FBits = 0;
};

// Row states, stored with each row by the file-backed row.
enum TRowState : uint8_t {
    rsIsExtChild, // an aggregated sub-row
    rsExpanded, // expanded in grids
    rsIsSorted, // the children are in sort order
    rsUtilityRow,
    rsCachedObj, // a temporary copy made for cached updates
    rsBlank, // the row is blank
    rsGettedObj,
    rsUnDefine1,
};
using TRowStates = TByteSet<TRowState>;

// Runtime states, never stored.
enum TRowRuntimeState : uint8_t {
    rrtDeleting,
    rrtClearing,
    rrtInPending,
    rrtChildrenLoaded,
    rrtAggFieldsLoaded,
    rrtDeleted,
    rrtEdited,
    rrtCloning,
};
using TRowRuntimeStates = TByteSet<TRowRuntimeState>;

enum TChildrenKind : uint8_t { ckChildren, ckAggFields };
using TChildrenKindSet = TByteSet<TChildrenKind>;

// What the dataset is doing; gates events, notifications, renumbering and logging.
enum TSDataSetState : uint8_t {
    sdsNormal,
    sdsIniting,
    sdsSerializing,
    sdsFinaling,
    sdsClosing,
    sdsUnloading,
    sdsCachingForUpdate,
};

// Font style bits.
enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the data model keeps it (the drawing side turns it into a real font).
struct TSFont {
    QString Name = QStringLiteral("宋体");
    int Size = 9;
    int Style = 0;
    TColor Color = clWindowText;
    friend bool operator==(const TSFont&, const TSFont&) = default;
};

#pragma pack(push, 1)
// One cell's own colours and font, 46 bytes, stored raw by the file-backed rows.
struct TCellFormat {
    uint8_t FieldName[33]; // length byte + up to 32 ANSI bytes; empty = the whole row
    uint8_t ColorDefed; // Color applies
    int32_t Color; // background colour, little-endian
    int8_t FontSize; // above 0: the font size applies
    uint8_t FontColorDefed; // FontColor applies
    int32_t FontColor;
    uint8_t FontStyleDefed; // FontStyle applies
    uint8_t FontStyle; // bit 0 bold, 1 italic, 2 underline, 3 strike-out

    // The name as text (decoded from the ANSI code page; a corrupt length byte is capped).
    QString Name() const;
    // Stores the name, cut at a character boundary to 32 ANSI bytes.
    void SetName(const QString& name);
    // True when the format defines anything.
    bool Defines() const { return ColorDefed || FontColorDefed || FontStyleDefed || FontSize != 0; }
};
#pragma pack(pop)
static_assert(sizeof(TCellFormat) == 46, "TCellFormat is a stored 46-byte record");

// All 46 bytes zero.
void InitCellFormat(TCellFormat& format);

// A row's cell formats, sorted by field name (ordinal, case-sensitive; the row-wide entry
// with the empty name first), one entry per name.
class TRowFormat {
public:
    // Binary search; on a miss `index` is the insertion point.
    bool Find(const QString& fieldName, int& index) const;
    // The stored format of the name; when absent and `useRowDefault`, the row-wide entry if
    // there is one. False leaves `format` untouched.
    bool GetCellFormat(const QString& fieldName, TCellFormat& format, bool useRowDefault) const;
    // Replaces an existing entry whatever it defines; inserts a new one only when it defines
    // something. Answers the index, or -1 when nothing was stored.
    int SetCellFormat(const TCellFormat& format);
    bool DeleteCellFormat(const QString& fieldName);
    void Clear() { FCellFormats.clear(); }
    // SetCellFormat of every entry of `other`; answers how many were stored.
    int Merge(const TRowFormat& other);
    int Count() const { return int(FCellFormats.size()); }
    const TCellFormat& Items(int index) const { return FCellFormats.at(size_t(index)); }

private:
    std::vector<TCellFormat> FCellFormats;
};

// Sort-key values carried into a search: one value, or an array (one per sort field).
class TVariantObject {
public:
    explicit TVariantObject(TSVariant value)
        : FValues {std::move(value)}
    {
    }
    explicit TVariantObject(QList<TSVariant> values)
        : FValues(std::move(values))
        , FIsArray(true)
    {
    }
    bool IsArray() const { return FIsArray; }
    const QList<TSVariant>& Values() const { return FValues; }
    // Upper bound of the values: 0 for a single value.
    int High() const { return FIsArray ? int(FValues.size()) - 1 : 0; }
    const TSVariant& Value(int index) const { return FValues.at(FIsArray ? index : 0); }

private:
    QList<TSVariant> FValues;
    bool FIsArray = false;
};

// The key of a comparison: a row or sort-key values.
struct TSortKey {
    TSBaseRowItem* Row = nullptr;
    const TVariantObject* Values = nullptr;
};

// Raises a general error of the dataset (error code 0).
[[noreturn]] void DataSetError(const QString& message);
// "Can not " + operation + " while DataSet Active!"
[[noreturn]] void ActiveDataSetError(const QString& operation);
