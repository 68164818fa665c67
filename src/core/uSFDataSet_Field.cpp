// Typed fields: definition setters, lookup resolution and the byte conversions of the nine
// storage classes (see uSFDataSet_Field.h).
#include "uSFDataSet_Field.h"

#include "uDiagnostics.h"
#include "uNumberText.h"
#include "uSCommDef_Text.h"
#include "uSFDataSet.h"

#include <QHash>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Defines the typed fields of a table and converts their values to and from the little-endian
// bytes of a record. NewOfType picks the storage class for a type, CreateNew attaches the field to
// its table, and the setters keep length, stored size, feature bits and the table's layout in
// step, holding back layout updates while a definition loads. Lookup names are resolved into field
// pointers separately, once the fields they name can be found. Every field enters a process-wide
// registry under a running id, which TFieldValuePair uses to find the field again when it reads a
// serialized value.
QHash<int32_t, TSFRowField*>& FieldRegistry()
{
    static QHash<int32_t, TSFRowField*> registry;
    return registry;
}
// Ids are handed out in order of construction, so they identify a field within this run and are no
// lasting key for a file.
int32_t gNextFieldId = 1;

// Works at any address, which matters because fields lie in the record without regard to
// alignment.
template <class T> T Load(const uint8_t* data)
{
    return qFromLittleEndian<T>(data);
}
template <class T> void Store(uint8_t* data, T value)
{
    qToLittleEndian<T>(value, data);
}

// Nearest integer, halves to even; values beyond 64 bits and NaN raise.
int64_t RoundToInt64(double value)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // The upper bound is exclusive because 2^63 itself does not fit. The test is written as a
    // negated range so that NaN, for which both comparisons are false, raises too.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EVariantError(QStringLiteral("Invalid floating point operation"));
    return int64_t(r);
}

// Raises instead of wrapping: 2147483648 is refused, 2147483647 passes.
int32_t CheckedInt32(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EVariantError(QStringLiteral("Integer overflow"));
    return int32_t(value);
}

// Variant to a whole number as the runtime coerces it: floats are rounded, halves to even.
int64_t VariantToInt64(const TSVariant& value)
{
    if (value.Kind() == TVarKind::Double || value.Kind() == TVarKind::DateTime)
        return RoundToInt64(value.ToDouble());
    return value.ToInt64();
}

int64_t TextToInt64(const QString& text)
{
    qint64 v = 0;
    if (!platform::TryTextToInt64(text, v))
        throw EVariantError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// A number that parses but needs more than 32 bits, such as 2147483648, raises the same message as
// text that is no number.
int32_t TextToInt32(const QString& text)
{
    const int64_t v = TextToInt64(text);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EVariantError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return int32_t(v);
}

double TextToFloat(const QString& text)
{
    double v = 0;
    if (!platform::TryTextToFloat(text, v))
        throw EVariantError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

[[noreturn]] void AbstractError()
{
    DataSetError(QStringLiteral("Abstract Error"));
}

bool IsTextType(TSFieldType type)
{
    return type == sftString || type == sftShortString;
}

} // namespace

// Empty parts are dropped and blanks trimmed: "A; B;;" gives "A" and "B".
QStringList SplitFieldNames(const QString& text)
{
    QStringList names;
    for (const QString& part : text.split(u';')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// ---- TSFRowField

TSFRowField::TSFRowField()
    : FFieldId(gNextFieldId++)
{
    // Runs before the derived part exists, so only the pointer is stored here; the destructor
    // takes it out again, which keeps FieldById from returning a dead field.
    FieldRegistry().insert(FFieldId, this);
}

TSFRowField::~TSFRowField()
{
    FieldRegistry().remove(FFieldId);
}

TSFRowField* TSFRowField::FieldById(int32_t fieldId)
{
    // An unknown id gives a null pointer, which the reading constructor of TFieldValuePair turns
    // into an exception.
    return FieldRegistry().value(fieldId);
}

// Types without a storage class of their own, sftFloatWithExpr among them, give null, and
// CreateNew then fails before the table has been touched.
std::unique_ptr<TSFRowField> TSFRowField::NewOfType(TSFieldType type)
{
    std::unique_ptr<TSFRowField> field;
    switch (type) {
    case sftInteger:
    case sftDWORD:
        field = std::make_unique<TSFIntegerField>();
        break;
    case sftSmallInt:
    case sftWORD:
        field = std::make_unique<TSFSmallIntField>();
        break;
    case sftByte:
    case sftChar:
    case sftBoolean:
        field = std::make_unique<TSFByteField>();
        break;
    case sftFloat:
        field = std::make_unique<TSFFloatField>();
        break;
    case sftInt64:
        field = std::make_unique<TSFInt64Field>();
        break;
    case sftString:
        return std::make_unique<TSFStringField>();
    case sftShortString:
        field = std::make_unique<TSFShortStringField>();
        break;
    case sftAggField:
        field = std::make_unique<TSFAggField>();
        break;
    case sftBlob:
        field = std::make_unique<TSFBlobField>();
        break;
    default:
        return nullptr;
    }
    field->SetFieldType(type);
    return field;
}

TSFRowField* TSFRowField::CreateNew(TSFClass* cls, TSFieldType type, TRowFieldOption option,
    const QString& name, const QString& caption, uint32_t length)
{
    if (!cls || !IsValidDefName(name) || cls->FieldList().IndexOfFieldName(name) >= 0)
        DataSetError(QStringLiteral("Create Field Failed!"));
    // A new field changes the record layout, which must not move under the rows of an open
    // database.
    if (cls->DataSet() && cls->DataSet()->Active())
        ActiveDataSetError(QStringLiteral("Create Field"));
    std::unique_ptr<TSFRowField> made = NewOfType(type);
    if (!made || !made->EnableFieldType(type))
        DataSetError(QStringLiteral("Create Field Failed!"));
    auto* field = static_cast<TSFRowField*>(cls->AddField(std::move(made)));
    field->SetCaption(caption);
    // The type is set again now that the field belongs to the table: while NewOfType set it there
    // was no table whose layout could follow.
    field->SetFieldType(type);
    field->SetFieldName(name);
    if (IsTextType(type))
        field->SetLength(uint16_t(length));
    // Comes last because it runs SetFieldType once more, which clears length and stored size for a
    // field that is not rfoData.
    field->SetFieldOption(option);
    return field;
}

TSFClass* TSFRowField::SFClass() const
{
    return dynamic_cast<TSFClass*>(DefClass());
}

bool TSFRowField::IsLoadingDefinition() const
{
    return DefClass() && DefClass()->DataSet() && DefClass()->DataSet()->Defining();
}

bool TSFRowField::DataSetOpen() const
{
    return DefClass() && DefClass()->DataSet() && DefClass()->DataSet()->Active();
}

// Skipped while a definition loads, where the fields are still incomplete; whoever ends the
// loading has to see to the layout.
void TSFRowField::UpdateLayoutOfTable()
{
    if (TSFClass* cls = SFClass(); cls && !IsLoadingDefinition())
        cls->UpdateSizeInfo();
}

bool TSFRowField::EnableFieldType(TSFieldType type)
{
    return type != sftFloatWithExpr && type != sftString && type <= sftBlob;
}

void TSFRowField::SetFieldType(TSFieldType value)
{
    // A type the field cannot take is ignored without an error, so a caller that must know has to
    // ask EnableFieldType first, as CreateNew does.
    if (!AcceptsType(value) || !EnableFieldType(value))
        return;
    // Only a stored text has a length. One that has none yet gets 16, and a length already set
    // survives a change between text types.
    if (FieldOption() != rfoData)
        FLength = 0;
    else if (IsTextType(value) && FLength == 0)
        FLength = 16;
    else if (!IsTextType(value))
        FLength = 0;
    TSRowField::SetFieldType(value);
    // Read after the base class has taken the new type. Fields that are not rfoData occupy no
    // bytes in the record.
    FDataSize = FieldOption() == rfoData ? StorageSize() : 0;
    if (value == sftShortString && FieldOption() == rfoData && !IsLoadingDefinition())
        SetEditLimit(FLength);
    UpdateLayoutOfTable();
}

void TSFRowField::SetLength(int value)
{
    if (DataSetOpen())
        ActiveDataSetError(QStringLiteral("Set FieldLength"));
    if (!IsTextType(FieldType()))
        return;
    // A definition being loaded may carry the length 0; otherwise the smallest is 1. Values out of
    // range are ignored, not clipped.
    const bool loading = IsLoadingDefinition();
    // Even a stored definition never takes more than the maximum: the record size follows it.
    if (value > SFMaxFieldLength || value < (loading ? 0 : 1))
        return;
    FLength = uint16_t(value);
    if (FieldOption() == rfoData && FieldType() == sftShortString)
        FDataSize = StorageSize();
    // During loading neither the edit limit, the layout nor the designer is told about each single
    // field.
    if (loading)
        return;
    SetEditLimit(FLength);
    UpdateLayoutOfTable();
    if (DefClass() && DefClass()->Designer())
        DefClass()->Designer()->Notify2();
}

void TSFRowField::SetFieldOption(TRowFieldOption value)
{
    if (DataSetOpen())
        ActiveDataSetError(QStringLiteral("Set FieldLength"));
    // A field is either a lookup or a reference expression. SetIsRefCalcExpr refuses the opposite
    // combination in the same silent way.
    if (value == rfoLookup && FIsRefCalcExpr)
        return;
    // Key names have a meaning only for a lookup, so they go before the option changes, and the
    // table's lookup list is rebuilt without them.
    if (value != rfoLookup && !FLookupKeyFields.isEmpty())
        SetLookupKeyFields({});
    TSRowField::SetFieldOption(value);
    // Setting the same type again makes length and size follow the new option. A short string of
    // length 20 drops to 0 as a lookup, and on its return to rfoData it gets the default of 16,
    // not its former 20.
    SetFieldType(FieldType());
    if (!IsLoadingDefinition() && DefClass() && DefClass()->Designer())
        DefClass()->Designer()->Notify2();
}

void TSFRowField::SetWordWrap(bool value)
{
    TSRowField::SetWordWrap(value);
    // Reads the property back instead of using the argument, so the feature bit follows what the
    // base class really kept.
    FFeatures = WordWrap() ? FFeatures | sffWordWrap : FFeatures & ~uint32_t(sffWordWrap);
}

void TSFRowField::CheckFieldName(const TSRowField& field, const TSClass& cls) const
{
    TSRowField::CheckFieldName(field, cls);
    const auto* f = dynamic_cast<const TSFRowField*>(&field);
    // The length limit applies to text fields in addition to the base class's name checks.
    if (f && IsTextType(f->FieldType()) && (f->FLength < 1 || f->FLength > SFMaxFieldLength))
        DataSetError(QStringLiteral("Invalid Field Length!"));
}

void TSFRowField::SetLookupKeyFields(const QString& value)
{
    // Names given while the field is not a lookup are discarded, so the option has to be set
    // before the keys.
    FLookupKeyFields = FieldOption() == rfoLookup ? value : QString();
    if (!IsLoadingDefinition() && SFClass())
        SFClass()->RebuildLookupList();
}

void TSFRowField::SetLookupResultFields(const QString& value)
{
    FLookupResultFields = value;
    if (!IsLoadingDefinition() && SFClass())
        UpdateLookupResults();
}

void TSFRowField::SetIsNotifySender(bool value)
{
    FIsNotifySender = value;
    if (SFClass())
        SFClass()->RebuildNotifySenders();
    FFeatures = value ? FFeatures | sffNotifySender : FFeatures & ~uint32_t(sffNotifySender);
}

void TSFRowField::SetIsCalcSender(bool value)
{
    FIsCalcSender = value;
    FFeatures = value ? FFeatures | sffCalcSender : FFeatures & ~uint32_t(sffCalcSender);
}

void TSFRowField::SetIsCalcReceiver(bool value)
{
    FIsCalcReceiver = value;
    if (SFClass())
        SFClass()->RebuildCalcReceivers();
}

// Returns the first resolved result field that belongs to the given table, or null when the lookup
// has none there.
TSFRowField* TSFRowField::FindLookupResultField(const TSClass* cls) const
{
    for (TSFRowField* f : FLookupResultFldRec)
        if (f->DefClass() == cls)
            return f;
    return nullptr;
}

// Appends to the table's lookup list without looking for duplicates, so that list has to be
// emptied before the fields are run through again.
void TSFRowField::UpdateLookupKeys()
{
    FLookupKeyRec.clear();
    TSFClass* cls = SFClass();
    if (!cls)
        return;
    if (FieldOption() == rfoLookup && !FLookupKeyFields.isEmpty()) {
        for (const QString& name : SplitFieldNames(FLookupKeyFields)) {
            const int index = cls->FieldList().IndexOfFieldName(name);
            if (index < 0) {
                // One wrong name voids the whole key: with "A;B" and no field B, the resolved A is
                // dropped as well and the lookup is not registered. A partial key would find the
                // wrong rows.
                FLookupKeyRec.clear();
                FLookupKeyFields.clear();
                platform::reportError(QStringLiteral("Class ") + cls->DefName() + QStringLiteral(" Field ")
                    + FieldName() + QStringLiteral(" Lookup KeyFieldName:") + name
                    + QStringLiteral(" is InValid!"));
                break;
            }
            auto* key = static_cast<TSFRowField*>(cls->Fields(index));
            FLookupKeyRec.push_back(key);
            key->FIsLookupKeyField = true;
        }
        if (!FLookupKeyRec.empty())
            cls->FLookupFieldList.push_back(this);
    } else if (FIsRefCalcExpr && FieldOption() != rfoLookup) {
        // A reference expression has no separate key fields: the field is its own key and enters
        // the same list as the lookups.
        FIsLookupKeyField = true;
        cls->FLookupFieldList.push_back(this);
    }
}

// Turns each "Table.Field" item into a field pointer. Unlike with the keys, a wrong item only ends
// the list, and the results resolved before it stay usable.
void TSFRowField::UpdateLookupResults()
{
    FLookupResultFldRec.clear();
    TSFClass* cls = SFClass();
    if (!cls || FieldOption() != rfoLookup || !cls->DataSet())
        return;
    for (const QString& item : SplitFieldNames(FLookupResultFields)) {
        // The dot must not come first, since the part before it is the table's name.
        const qsizetype dot = item.indexOf(u'.');
        TSClass* table = dot > 0 ? cls->DataSet()->GetSClassByName(item.left(dot)) : nullptr;
        const int index = table ? table->FieldList().IndexOfFieldName(item.mid(dot + 1)) : -1;
        auto* field = index >= 0 ? dynamic_cast<TSFRowField*>(table->Fields(index)) : nullptr;
        if (!field) {
            platform::reportError(
                QStringLiteral("LookupResultFields:") + item + QStringLiteral(" is InValid!"));
            break;
        }
        FLookupResultFldRec.push_back(field);
    }
}

void TSFRowField::UpdateFeatures()
{
    // These bits end up in the edit's Changes when the field is modified, so a field with 0 cannot
    // by itself cause a post to write anything.
    if (FieldOption() != rfoData || !Active() || FieldType() == sftAggField || FieldType() == sftBlob) {
        FFeatures = 0;
        return;
    }
    FFeatures = sffData;
    if (FIsKeyField)
        FFeatures |= sffKey;
    if (FIsLookupKeyField)
        FFeatures |= sffLookupKey;
    if (FIsNotifySender)
        FFeatures |= sffNotifySender;
    if (FIsCalcSender)
        FFeatures |= sffCalcSender;
    if (FIsAutoFilterField)
        FFeatures |= sffAutoFilter;
    if (WordWrap())
        FFeatures |= sffWordWrap;
}

TSBaseRowItem* TSFRowField::GetLookupObj(TSBaseRowItem* row) const
{
    auto* r = dynamic_cast<TSFRowItem*>(row);
    if (FieldOption() != rfoLookup || FLookupKeyRec.empty() || !r || !r->SFOwner())
        return nullptr;
    // The cast is needed only because GetLookupKey takes a field that is not const.
    return r->SFOwner()->FindObject(r->GetLookupKey(const_cast<TSFRowField*>(this)), true);
}

// Tries the conversion on a scratch buffer, leaving the row alone. It never returns false: a value
// that does not convert leaves by the exception SetValue throws.
bool TSFRowField::IsValidValue(const TSVariant& value) const
{
    std::vector<uint8_t> scratch(size_t(FDataSize) + 1);
    SetValue(scratch.data(), value);
    return true;
}

// ---- TSFIntegerField

TSVariant TSFIntegerField::NullValue() const
{
    return TSVariant::FromByte(0);
}
TSVariant TSFIntegerField::GetValue(const uint8_t* data) const
{
    return int(Load<int32_t>(data));
}
void TSFIntegerField::SetValue(uint8_t* data, const TSVariant& value) const
{
    // Variants are rounded and range-checked: 2.5 stores 2, and 2147483648 raises.
    Store<int32_t>(data, CheckedInt32(VariantToInt64(value)));
}
bool TSFIntegerField::GetAsBoolean(const uint8_t* data) const
{
    return Load<int32_t>(data) != 0;
}
double TSFIntegerField::GetAsFloat(const uint8_t* data) const
{
    return Load<int32_t>(data);
}
int64_t TSFIntegerField::GetAsInt64(const uint8_t* data) const
{
    return Load<int32_t>(data);
}
int TSFIntegerField::GetAsInteger(const uint8_t* data) const
{
    return Load<int32_t>(data);
}
QString TSFIntegerField::GetAsString(const uint8_t* data) const
{
    return QString::number(Load<int32_t>(data));
}
void TSFIntegerField::SetAsBoolean(uint8_t* data, bool value) const
{
    Store<int32_t>(data, value ? 1 : 0);
}
void TSFIntegerField::SetAsFloat(uint8_t* data, double value) const
{
    Store<int32_t>(data, CheckedInt32(RoundToInt64(value)));
}
void TSFIntegerField::SetAsInt64(uint8_t* data, int64_t value) const
{
    // No range check on this path, unlike SetValue: the low 32 bits are kept, so 4294967297 stores
    // 1.
    Store<uint32_t>(data, uint32_t(uint64_t(value)));
}
void TSFIntegerField::SetAsInteger(uint8_t* data, int value) const
{
    Store<int32_t>(data, value);
}
void TSFIntegerField::SetAsString(uint8_t* data, const QString& value) const
{
    Store<int32_t>(data, TextToInt32(value));
}

// ---- TSFSmallIntField

TSVariant TSFSmallIntField::NullValue() const
{
    return TSVariant::FromByte(0);
}
TSVariant TSFSmallIntField::GetValue(const uint8_t* data) const
{
    return TSVariant::FromSmallInt(Load<int16_t>(data));
}
void TSFSmallIntField::SetValue(uint8_t* data, const TSVariant& value) const
{
    // Raises only beyond 32 bits; within them the low 16 bits are kept, so 70000 stores 4464.
    Store<uint16_t>(data, uint16_t(CheckedInt32(VariantToInt64(value))));
}
bool TSFSmallIntField::GetAsBoolean(const uint8_t* data) const
{
    return Load<int16_t>(data) != 0;
}
double TSFSmallIntField::GetAsFloat(const uint8_t* data) const
{
    return Load<int16_t>(data);
}
int64_t TSFSmallIntField::GetAsInt64(const uint8_t* data) const
{
    return Load<int16_t>(data);
}
int TSFSmallIntField::GetAsInteger(const uint8_t* data) const
{
    return Load<int16_t>(data);
}
QString TSFSmallIntField::GetAsString(const uint8_t* data) const
{
    return QString::number(Load<int16_t>(data));
}
void TSFSmallIntField::SetAsBoolean(uint8_t* data, bool value) const
{
    Store<int16_t>(data, value ? 1 : 0);
}
void TSFSmallIntField::SetAsFloat(uint8_t* data, double value) const
{
    // Raises only for NaN or beyond 64 bits; the rounded number then keeps its low 16 bits.
    Store<uint16_t>(data, uint16_t(uint64_t(RoundToInt64(value))));
}
void TSFSmallIntField::SetAsInt64(uint8_t* data, int64_t value) const
{
    Store<uint16_t>(data, uint16_t(uint64_t(value)));
}
void TSFSmallIntField::SetAsInteger(uint8_t* data, int value) const
{
    Store<uint16_t>(data, uint16_t(uint32_t(value)));
}
void TSFSmallIntField::SetAsString(uint8_t* data, const QString& value) const
{
    Store<uint16_t>(data, uint16_t(uint32_t(TextToInt32(value))));
}

// ---- TSFByteField

TSVariant TSFByteField::NullValue() const
{
    return TSVariant::FromByte(0);
}
TSVariant TSFByteField::GetValue(const uint8_t* data) const
{
    // One class serves three types in a single byte; only sftBoolean reads as a truth value, the
    // others as a number.
    if (FieldType() == sftBoolean)
        return TSVariant(*data != 0);
    return TSVariant::FromByte(*data);
}
// A boolean is normalised to 0 or 1. Other types keep the low 8 bits of a number that fits 32
// bits, so 300 stores 44.
void TSFByteField::SetValue(uint8_t* data, const TSVariant& value) const
{
    if (FieldType() == sftBoolean)
        *data = value.ToBoolean() ? 1 : 0;
    else
        *data = uint8_t(CheckedInt32(VariantToInt64(value)));
}
bool TSFByteField::GetAsBoolean(const uint8_t* data) const
{
    return *data != 0;
}
double TSFByteField::GetAsFloat(const uint8_t* data) const
{
    return *data;
}
int64_t TSFByteField::GetAsInt64(const uint8_t* data) const
{
    return *data;
}
int TSFByteField::GetAsInteger(const uint8_t* data) const
{
    return *data;
}
QString TSFByteField::GetAsString(const uint8_t* data) const
{
    if (FieldType() == sftBoolean)
        return *data ? QStringLiteral("True") : QStringLiteral("False");
    return QString::number(*data);
}
void TSFByteField::SetAsBoolean(uint8_t* data, bool value) const
{
    *data = value ? 1 : 0;
}
// Goes through the unsigned 64-bit type, where wrapping is defined: -1.0 stores 255.
void TSFByteField::SetAsFloat(uint8_t* data, double value) const
{
    *data = uint8_t(uint64_t(RoundToInt64(value)));
}
void TSFByteField::SetAsInt64(uint8_t* data, int64_t value) const
{
    *data = uint8_t(uint64_t(value));
}
void TSFByteField::SetAsInteger(uint8_t* data, int value) const
{
    *data = uint8_t(uint32_t(value));
}
void TSFByteField::SetAsString(uint8_t* data, const QString& value) const
{
    // Boolean text is left to the variant's conversion, so it need not be a number; for the other
    // types it must parse as one.
    if (FieldType() == sftBoolean)
        *data = TSVariant(value).ToBoolean() ? 1 : 0;
    else
        *data = uint8_t(uint32_t(TextToInt32(value)));
}

// ---- TSFFloatField

TSVariant TSFFloatField::NullValue() const
{
    return TSVariant::FromByte(0);
}
TSVariant TSFFloatField::GetValue(const uint8_t* data) const
{
    return Load<double>(data);
}
void TSFFloatField::SetValue(uint8_t* data, const TSVariant& value) const
{
    Store<double>(data, value.ToDouble());
}
bool TSFFloatField::GetAsBoolean(const uint8_t* data) const
{
    return Load<double>(data) != 0.0;
}
double TSFFloatField::GetAsFloat(const uint8_t* data) const
{
    return Load<double>(data);
}
int64_t TSFFloatField::GetAsInt64(const uint8_t* data) const
{
    // Rounds instead of cutting off, so 2.5 reads as 2 and 3.5 as 4; a stored NaN raises.
    return RoundToInt64(Load<double>(data));
}
int TSFFloatField::GetAsInteger(const uint8_t* data) const
{
    // Rounds first and then keeps the low 32 bits: 4294967298.0 reads as 2.
    return int32_t(uint32_t(uint64_t(RoundToInt64(Load<double>(data)))));
}
QString TSFFloatField::GetAsString(const uint8_t* data) const
{
    return platform::FloatToText(Load<double>(data));
}
void TSFFloatField::SetAsBoolean(uint8_t* data, bool value) const
{
    Store<double>(data, value ? 1.0 : 0.0);
}
void TSFFloatField::SetAsFloat(uint8_t* data, double value) const
{
    Store<double>(data, value);
}
void TSFFloatField::SetAsInt64(uint8_t* data, int64_t value) const
{
    // A double holds whole numbers exactly only up to 2^53; 9007199254740993 is stored as
    // 9007199254740992.
    Store<double>(data, double(value));
}
void TSFFloatField::SetAsInteger(uint8_t* data, int value) const
{
    Store<double>(data, value);
}
void TSFFloatField::SetAsString(uint8_t* data, const QString& value) const
{
    Store<double>(data, TextToFloat(value));
}

// ---- TSFInt64Field

TSVariant TSFInt64Field::NullValue() const
{
    return TSVariant::FromByte(0);
}
TSVariant TSFInt64Field::GetValue(const uint8_t* data) const
{
    return TSVariant(int64_t(Load<int64_t>(data)));
}
void TSFInt64Field::SetValue(uint8_t* data, const TSVariant& value) const
{
    Store<int64_t>(data, VariantToInt64(value));
}
bool TSFInt64Field::GetAsBoolean(const uint8_t* data) const
{
    return Load<int64_t>(data) != 0;
}
double TSFInt64Field::GetAsFloat(const uint8_t* data) const
{
    return double(Load<int64_t>(data));
}
int64_t TSFInt64Field::GetAsInt64(const uint8_t* data) const
{
    return Load<int64_t>(data);
}
int TSFInt64Field::GetAsInteger(const uint8_t* data) const
{
    // Keeps the low 32 bits without raising, so callers that may meet larger values should use
    // GetAsInt64.
    return int32_t(uint32_t(uint64_t(Load<int64_t>(data))));
}
QString TSFInt64Field::GetAsString(const uint8_t* data) const
{
    return QString::number(Load<int64_t>(data));
}
void TSFInt64Field::SetAsBoolean(uint8_t* data, bool value) const
{
    Store<int64_t>(data, value ? 1 : 0);
}
void TSFInt64Field::SetAsFloat(uint8_t* data, double value) const
{
    Store<int64_t>(data, RoundToInt64(value));
}
void TSFInt64Field::SetAsInt64(uint8_t* data, int64_t value) const
{
    Store<int64_t>(data, value);
}
void TSFInt64Field::SetAsInteger(uint8_t* data, int value) const
{
    Store<int64_t>(data, value);
}
void TSFInt64Field::SetAsString(uint8_t* data, const QString& value) const
{
    Store<int64_t>(data, TextToInt64(value));
}

// ---- TSFShortStringField

TSVariant TSFShortStringField::NullValue() const
{
    return QString();
}
TSVariant TSFShortStringField::GetValue(const uint8_t* data) const
{
    return GetAsString(data);
}
void TSFShortStringField::SetValue(uint8_t* data, const TSVariant& value) const
{
    SetAsString(data, value.ToString());
}
bool TSFShortStringField::GetAsBoolean(const uint8_t* data) const
{
    // The text has to be a whole number, with everything but zero counting as true; SetAsBoolean
    // writes "1" and "0" to match.
    return TextToInt32(GetAsString(data)) != 0;
}
double TSFShortStringField::GetAsFloat(const uint8_t* data) const
{
    return TextToFloat(GetAsString(data));
}
int64_t TSFShortStringField::GetAsInt64(const uint8_t* data) const
{
    return TextToInt32(GetAsString(data));
}
int TSFShortStringField::GetAsInteger(const uint8_t* data) const
{
    return TextToInt32(GetAsString(data));
}
QString TSFShortStringField::GetAsString(const uint8_t* data) const
{
    // The record holds a 2-byte count followed by room for Length() UTF-16 units, 34 bytes for a
    // length of 16. Capping the stored count keeps a damaged one from reading past the field.
    const int count = std::min<int>(Load<uint16_t>(data), Length());
    QString text(count, Qt::Uninitialized);
    if (count > 0) // data() would give an empty text a block of its own
        qFromLittleEndian<quint16>(data + 2, count, text.data());
    return text;
}
void TSFShortStringField::SetAsBoolean(uint8_t* data, bool value) const
{
    SetAsString(data, value ? QStringLiteral("1") : QStringLiteral("0"));
}
void TSFShortStringField::SetAsFloat(uint8_t* data, double value) const
{
    SetAsString(data, platform::FloatToText(value));
}
void TSFShortStringField::SetAsInt64(uint8_t* data, int64_t value) const
{
    SetAsString(data, QString::number(value));
}
void TSFShortStringField::SetAsInteger(uint8_t* data, int value) const
{
    SetAsString(data, QString::number(value));
}
void TSFShortStringField::SetAsString(uint8_t* data, const QString& value) const
{
    const int capacity = Length();
    // Text that is too long is cut to the field's length without an error.
    int count = int(std::min<qsizetype>(value.size(), capacity));
    // A cut must not separate a surrogate pair. With a length of 4, three letters and an emoji
    // make 5 units; the cut at 4 would end on half the emoji, so only the 3 letters are stored.
    if (count < value.size() && count > 0 && value.at(count - 1).isHighSurrogate())
        --count;
    Store<uint16_t>(data, uint16_t(count));
    qToLittleEndian<quint16>(value.constData(), count, data + 2);
    // Clears the unused room, so no remains of a longer text stay in the record and equal texts
    // have equal bytes. With a length of 4, "ab" fills offsets 2 to 5 and the 4 bytes from offset
    // 6 become zero.
    std::memset(data + 2 + 2 * count, 0, size_t(capacity - count) * 2);
}

void TSFShortStringField::SetIsRefCalcExpr(bool value)
{
    // Switching the flag on is ignored for a lookup; switching it off always works.
    if (value && FieldOption() == rfoLookup)
        return;
    FIsRefCalcExpr = value;
    // Such a field is listed among the table's lookups, so the list has to follow the flag.
    if (!IsLoadingDefinition() && SFClass())
        SFClass()->RebuildLookupList();
}

// ---- TSFAggField, TSFBlobField

TSVariant TSFAggField::GetValue(const uint8_t*) const
{
    // A fixed placeholder for display; the field's bytes are not read.
    return QStringLiteral("(Agg Field)");
}
QString TSFAggField::GetAsString(const uint8_t*) const
{
    return QStringLiteral("(Agg Field)");
}

TSVariant TSFBlobField::GetValue(const uint8_t*) const
{
    return QStringLiteral("(Blob Field)");
}
QString TSFBlobField::GetAsString(const uint8_t*) const
{
    return QStringLiteral("(Blob Field)");
}
// A blob has no scalar value, so these conversions raise; the record holds only a number, reached
// through BlobRef and SetBlobRef.
bool TSFBlobField::GetAsBoolean(const uint8_t*) const
{
    AbstractError();
}
double TSFBlobField::GetAsFloat(const uint8_t*) const
{
    AbstractError();
}
int64_t TSFBlobField::GetAsInt64(const uint8_t*) const
{
    AbstractError();
}
int TSFBlobField::GetAsInteger(const uint8_t*) const
{
    AbstractError();
}
void TSFBlobField::SetAsBoolean(uint8_t*, bool) const
{
    AbstractError();
}
void TSFBlobField::SetAsFloat(uint8_t*, double) const
{
    AbstractError();
}
void TSFBlobField::SetAsInt64(uint8_t*, int64_t) const
{
    AbstractError();
}
void TSFBlobField::SetAsInteger(uint8_t*, int) const
{
    AbstractError();
}
void TSFBlobField::SetAsString(uint8_t*, const QString&) const
{
    AbstractError();
}
// The record's 4 bytes are a signed little-endian record number, not the blob's content.
int32_t TSFBlobField::BlobRef(const uint8_t* data)
{
    return Load<int32_t>(data);
}
void TSFBlobField::SetBlobRef(uint8_t* data, int32_t recNo)
{
    Store<int32_t>(data, recNo);
}

// ---- TFieldValuePair

TFieldValuePair::TFieldValuePair(TSFRowItem* row, TSFRowField* field)
    : FField(field)
    , FValue(reinterpret_cast<const char*>(row->StoredFieldData(field)), field->DataSize())
{
}

TFieldValuePair::TFieldValuePair(TSFRowField* field, const QString& value)
    : FField(field)
    , FValue(field->DataSize(), '\0')
{
    // Converts through the field itself, so the pair holds the same bytes a record would, and a
    // value that does not convert raises here.
    field->SetValue(reinterpret_cast<uint8_t*>(FValue.data()), TSVariant(value));
}

// Reads the layout Serialize writes: a 4-byte field id, then the value's bytes. The stream carries
// no length, so the field must be found before the value can be read.
TFieldValuePair::TFieldValuePair(QIODevice& stream)
{
    uint8_t id[4];
    if (stream.read(reinterpret_cast<char*>(id), 4) != 4)
        DataSetError(QStringLiteral("Stream read error"));
    // Resolves only fields that are alive in this run, so a pair cannot outlast the field it was
    // written for.
    FField = TSFRowField::FieldById(Load<int32_t>(id));
    if (!FField)
        DataSetError(QStringLiteral("Unknown field in value pair!"));
    FValue = stream.read(FField->DataSize());
    // A shortened value would be taken for a full field image later on, so a short read raises.
    if (FValue.size() != FField->DataSize())
        DataSetError(QStringLiteral("Stream read error"));
}

void TFieldValuePair::Serialize(QIODevice& stream) const
{
    uint8_t id[4];
    Store<int32_t>(id, FField->FieldId());
    stream.write(reinterpret_cast<const char*>(id), 4);
    // Written without a length, since the reader takes it from the field's DataSize; that size
    // must not change between writing and reading.
    stream.write(FValue);
}
