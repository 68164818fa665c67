// Typed fields of the file-backed database: where a field's bytes sit in its table's row
// record, how stored bytes convert to and from the values callers read and write, and the
// lookup, calculation and notification roles a field plays when a row changes.
#pragma once

#include "uSSDataSet.h"

#include <QByteArray>
#include <QIODevice>

class TSFClass;
class TSFRowItem;
class TSFRowField;

using TSFBuildLookupKeyEvent
    = std::function<QString(TSFRowItem* sender, TSFRowField* field, const QString& key)>;
using TSFCalcFieldEvent = std::function<TSVariant(TSFRowItem* sender, TSFRowField* field)>;
using TSFFieldChangeEvent = std::function<void(TSFRowField* sender, TSFRowItem* row)>;

// Feature bits of a field (FFeatures); the edit ORs those of every written field together and
// posting decides from them which follow-up work a change needs.
enum TSFFieldFeature : uint32_t {
    sffData = 0x01, // an active data field that is neither aggregation nor blob
    sffLookupKey = 0x02,
    sffKey = 0x04,
    sffNotifySender = 0x08,
    sffCalcSender = 0x10,
    sffAutoFilter = 0x20,
    sffWordWrap = 0x40,
};

// The trimmed, non-empty names of a ";"-separated list (key fields, lookup fields).
QStringList SplitFieldNames(const QString& text);

// Longest text a short-string field holds, in UTF-16 code units.
constexpr int SFMaxFieldLength = 8192;

// A column of a file-backed table. The nine subclasses convert stored bytes; `data` always
// points at the field's own DataSize() bytes (a row record, an edit buffer or a scratch buffer).
// Getters and setters raise EVariantError for text or variants that do not convert, and then
// store nothing.
class TSFRowField : public TSRowField {
public:
    // Fields are created while their table's dataset is closed: through CreateNew, or with
    // NewOfType while a definition loads.
    TSFRowField();
    ~TSFRowField() override;

    // The field class that stores `type` (sftFloatWithExpr and values above sftBlob: none).
    static std::unique_ptr<TSFRowField> NewOfType(TSFieldType type);
    // A new field attached to `cls`: "Create Field Failed!" for an invalid or taken name or no
    // table, "Can not Create Field while DataSet Active!" when open. Then caption, type, name,
    // length (text types) and option are set in that order.
    static TSFRowField* CreateNew(TSFClass* cls, TSFieldType type, TRowFieldOption option,
        const QString& name, const QString& caption = {}, uint32_t length = 0);

    TSFClass* SFClass() const;
    // This process's identity of the field (undo records carry it); FieldById finds it again.
    int32_t FieldId() const { return FFieldId; }
    static TSFRowField* FieldById(int32_t fieldId);

    // ---- layout
    uint16_t Shift() const { return FShift; }
    uint16_t DataSize() const { return FDataSize; }
    uint16_t Length() const { return FLength; }
    // "Can not Set FieldLength while DataSet Active!" when open; for the text types 1..8192 is
    // taken (any value while the definition loads), other values and types are ignored.
    void SetLength(int value);
    void SetFieldType(TSFieldType value) override;
    // "Can not Set FieldLength while DataSet Active!" when open (the system's text).
    void SetFieldOption(TRowFieldOption value) override;
    void SetWordWrap(bool value) override;
    bool EnableFieldType(TSFieldType type) override;
    void CheckFieldName(const TSRowField& field, const TSClass& cls) const override;
    TSBaseRowItem* GetLookupObj(TSBaseRowItem* row) const override;
    bool GetIsCalcSender() const override { return FIsCalcSender; }

    // ---- roles
    const TSVariant& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const TSVariant& value) { FDefaultValue = value; }
    const QString& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const QString& value); // kept only for rfoLookup fields
    const QString& LookupResultFields() const { return FLookupResultFields; }
    void SetLookupResultFields(const QString& value);
    bool IsNotifySender() const { return FIsNotifySender; }
    void SetIsNotifySender(bool value);
    bool IsCalcSender() const { return FIsCalcSender; }
    void SetIsCalcSender(bool value);
    bool IsCalcReceiver() const { return FIsCalcReceiver; }
    void SetIsCalcReceiver(bool value);
    int8_t CalcTag() const { return FCalcTag; }
    void SetCalcTag(int8_t value) { FCalcTag = value; }
    bool IsKeyField() const { return FIsKeyField; }
    bool IsAutoFilterField() const { return FIsAutoFilterField; }
    bool IsLookupKeyField() const { return FIsLookupKeyField; }
    uint32_t Features() const { return FFeatures; }
    const std::vector<TSFRowField*>& LookupKeyRec() const { return FLookupKeyRec; }
    const std::vector<TSFRowField*>& LookupResultFldRec() const { return FLookupResultFldRec; }
    // The first lookup-result field that belongs to `cls`, or none.
    TSFRowField* FindLookupResultField(const TSClass* cls) const;
    // Always the empty string; kept so stored definitions load.
    QString NotifyToClass() const { return {}; }

    TSFBuildLookupKeyEvent OnBuildLookupKey;
    TSFCalcFieldEvent OnCalcField;
    TSFFieldChangeEvent OnFieldChange;

    // ---- conversions of stored bytes
    virtual TSVariant NullValue() const = 0;
    virtual TSVariant GetValue(const uint8_t* data) const = 0;
    virtual void SetValue(uint8_t* data, const TSVariant& value) const = 0;
    virtual bool GetAsBoolean(const uint8_t* data) const = 0;
    virtual double GetAsFloat(const uint8_t* data) const = 0;
    virtual int64_t GetAsInt64(const uint8_t* data) const = 0;
    virtual int GetAsInteger(const uint8_t* data) const = 0;
    virtual QString GetAsString(const uint8_t* data) const = 0;
    virtual void SetAsBoolean(uint8_t* data, bool value) const = 0;
    virtual void SetAsFloat(uint8_t* data, double value) const = 0;
    virtual void SetAsInt64(uint8_t* data, int64_t value) const = 0;
    virtual void SetAsInteger(uint8_t* data, int value) const = 0;
    virtual void SetAsString(uint8_t* data, const QString& value) const = 0;

    // Converts `value` into a scratch buffer: true, or the conversion error.
    bool IsValidValue(const TSVariant& value) const;

protected:
    // Whether this class stores `type`.
    virtual bool AcceptsType(TSFieldType type) const = 0;
    // Bytes a data field of `type` takes (text types: from Length).
    virtual uint16_t StorageSize() const = 0;
    bool IsLoadingDefinition() const;

private:
    friend class TSFClass;
    bool DataSetOpen() const;
    void UpdateLayoutOfTable();
    void UpdateLookupKeys();
    void UpdateLookupResults();
    void UpdateFeatures();

    QString FLookupKeyFields;
    QString FLookupResultFields;
    bool FIsNotifySender = false;
    bool FIsCalcSender = false;
    bool FIsCalcReceiver = false;
    int8_t FCalcTag = 0;
    uint16_t FShift = 0;
    uint16_t FDataSize = 0;
    uint16_t FLength = 0;
    bool FIsKeyField = false;
    TSVariant FDefaultValue;
    bool FIsAutoFilterField = false;
    uint32_t FFeatures = 0;
    std::vector<TSFRowField*> FLookupKeyRec;
    std::vector<TSFRowField*> FLookupResultFldRec;
    bool FIsLookupKeyField = false;
    int32_t FFieldId;

protected:
    bool FIsRefCalcExpr = false; // short strings only
};

// The thirteen conversions every storing field class implements.
#define SF_FIELD_CONVERSIONS                                                                                 \
    TSVariant NullValue() const override;                                                                    \
    TSVariant GetValue(const uint8_t* data) const override;                                                  \
    void SetValue(uint8_t* data, const TSVariant& value) const override;                                     \
    bool GetAsBoolean(const uint8_t* data) const override;                                                   \
    double GetAsFloat(const uint8_t* data) const override;                                                   \
    int64_t GetAsInt64(const uint8_t* data) const override;                                                  \
    int GetAsInteger(const uint8_t* data) const override;                                                    \
    QString GetAsString(const uint8_t* data) const override;                                                 \
    void SetAsBoolean(uint8_t* data, bool value) const override;                                             \
    void SetAsFloat(uint8_t* data, double value) const override;                                             \
    void SetAsInt64(uint8_t* data, int64_t value) const override;                                            \
    void SetAsInteger(uint8_t* data, int value) const override;                                              \
    void SetAsString(uint8_t* data, const QString& value) const override;

// sftInteger and sftDWORD: signed 32-bit.
class TSFIntegerField final : public TSFRowField {
public:
    SF_FIELD_CONVERSIONS

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftInteger || type == sftDWORD; }
    uint16_t StorageSize() const override { return 4; }
};

// sftSmallInt and sftWORD: signed 16-bit (a WORD of 0xFFFF reads back as -1).
class TSFSmallIntField final : public TSFRowField {
public:
    SF_FIELD_CONVERSIONS

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftSmallInt || type == sftWORD; }
    uint16_t StorageSize() const override { return 2; }
};

// sftByte, sftChar and sftBoolean: one unsigned byte (Boolean: 0 false, anything else true).
class TSFByteField final : public TSFRowField {
public:
    SF_FIELD_CONVERSIONS

protected:
    bool AcceptsType(TSFieldType type) const override
    {
        return type == sftByte || type == sftChar || type == sftBoolean;
    }
    uint16_t StorageSize() const override { return 1; }
};

// sftFloat: an IEEE-754 double; text in the general number format.
class TSFFloatField final : public TSFRowField {
public:
    SF_FIELD_CONVERSIONS

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftFloat; }
    uint16_t StorageSize() const override { return 8; }
};

// sftInt64: signed 64-bit.
class TSFInt64Field final : public TSFRowField {
public:
    SF_FIELD_CONVERSIONS

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftInt64; }
    uint16_t StorageSize() const override { return 8; }
};

// sftShortString: a 16-bit count, then Length UTF-16 LE code units.
class TSFShortStringField final : public TSFRowField {
public:
    TSVariant NullValue() const override;
    TSVariant GetValue(const uint8_t* data) const override;
    void SetValue(uint8_t* data, const TSVariant& value) const override;
    bool GetAsBoolean(const uint8_t* data) const override;
    double GetAsFloat(const uint8_t* data) const override;
    int64_t GetAsInt64(const uint8_t* data) const override;
    int GetAsInteger(const uint8_t* data) const override;
    // The first min(count, Length) code units (a corrupt count never reads past the field).
    QString GetAsString(const uint8_t* data) const override;
    void SetAsBoolean(uint8_t* data, bool value) const override;
    void SetAsFloat(uint8_t* data, double value) const override;
    void SetAsInt64(uint8_t* data, int64_t value) const override;
    void SetAsInteger(uint8_t* data, int value) const override;
    // Keeps at most Length code units, never half a surrogate pair, and zero-fills the units
    // after the new count so that no earlier text lingers in the record.
    void SetAsString(uint8_t* data, const QString& value) const override;

    // The field's text is a calculation expression whose items name other rows' keys.
    bool IsRefCalcExpr() const { return FIsRefCalcExpr; }
    void SetIsRefCalcExpr(bool value); // ignored on an rfoLookup field

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftShortString; }
    uint16_t StorageSize() const override { return uint16_t(2 * Length() + 2); }
};

// sftAggField: stores nothing; the field's sub-row carries the data.
class TSFAggField final : public TSFRowField {
public:
    TSVariant NullValue() const override { return TSVariant::FromByte(1); }
    TSVariant GetValue(const uint8_t*) const override;
    void SetValue(uint8_t*, const TSVariant&) const override { }
    bool GetAsBoolean(const uint8_t*) const override { return false; }
    double GetAsFloat(const uint8_t*) const override { return 0; }
    int64_t GetAsInt64(const uint8_t*) const override { return 0; }
    int GetAsInteger(const uint8_t*) const override { return 0; }
    QString GetAsString(const uint8_t*) const override;
    void SetAsBoolean(uint8_t*, bool) const override { }
    void SetAsFloat(uint8_t*, double) const override { }
    void SetAsInt64(uint8_t*, int64_t) const override { }
    void SetAsInteger(uint8_t*, int) const override { }
    void SetAsString(uint8_t*, const QString&) const override { }

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftAggField; }
    uint16_t StorageSize() const override { return 0; }
};

// sftBlob: the 32-bit reference of the field's blob (0 or less: none). Contents go through
// the database's blob operations only; the typed conversions raise "Abstract Error".
class TSFBlobField final : public TSFRowField {
public:
    TSVariant NullValue() const override { return TSVariant::Null(); }
    TSVariant GetValue(const uint8_t*) const override;
    void SetValue(uint8_t*, const TSVariant&) const override { }
    bool GetAsBoolean(const uint8_t*) const override;
    double GetAsFloat(const uint8_t*) const override;
    int64_t GetAsInt64(const uint8_t*) const override;
    int GetAsInteger(const uint8_t*) const override;
    QString GetAsString(const uint8_t*) const override;
    void SetAsBoolean(uint8_t*, bool) const override;
    void SetAsFloat(uint8_t*, double) const override;
    void SetAsInt64(uint8_t*, int64_t) const override;
    void SetAsInteger(uint8_t*, int) const override;
    void SetAsString(uint8_t*, const QString&) const override;
    // The stored blob reference.
    static int32_t BlobRef(const uint8_t* data);
    static void SetBlobRef(uint8_t* data, int32_t recNo);

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftBlob; }
    uint16_t StorageSize() const override { return 4; }
};

// sftString: never usable as a field type (EnableFieldType refuses it); reads as nothing.
class TSFStringField final : public TSFRowField {
public:
    TSVariant NullValue() const override { return QString(); }
    TSVariant GetValue(const uint8_t*) const override { return QString(); }
    void SetValue(uint8_t*, const TSVariant&) const override { }
    bool GetAsBoolean(const uint8_t*) const override { return false; }
    double GetAsFloat(const uint8_t*) const override { return 0; }
    int64_t GetAsInt64(const uint8_t*) const override { return 0; }
    int GetAsInteger(const uint8_t*) const override { return 0; }
    QString GetAsString(const uint8_t*) const override { return {}; }
    void SetAsBoolean(uint8_t*, bool) const override { }
    void SetAsFloat(uint8_t*, double) const override { }
    void SetAsInt64(uint8_t*, int64_t) const override { }
    void SetAsInteger(uint8_t*, int) const override { }
    void SetAsString(uint8_t*, const QString&) const override { }

protected:
    bool AcceptsType(TSFieldType type) const override { return type == sftString; }
    uint16_t StorageSize() const override { return 4; }
};

// A field with a detached copy of its raw bytes: the unit in which edit commands keep values.
class TFieldValuePair {
public:
    // The field's bytes from the row's stored record (loaded first when absent), never from an
    // edit buffer.
    TFieldValuePair(TSFRowItem* row, TSFRowField* field);
    // `value` converted through the field's SetValue; the conversion error propagates.
    TFieldValuePair(TSFRowField* field, const QString& value);
    // Reads the 4-byte field identity and the field's bytes; "Unknown field in value pair!"
    // for an identity of no live field, the stream's read error for short data.
    explicit TFieldValuePair(QIODevice& stream);

    // Writes the field identity (4 bytes, little-endian) and the raw bytes.
    void Serialize(QIODevice& stream) const;
    TSFRowField* Field() const { return FField; }
    const QByteArray& Bytes() const { return FValue; }
    QString Value() const
    {
        return FField->GetAsString(reinterpret_cast<const uint8_t*>(FValue.constData()));
    }

private:
    TSFRowField* FField;
    QByteArray FValue;
};
