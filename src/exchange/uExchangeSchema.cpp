// Declaring an exchange dataset from its schema tables.
#include "uExchangeSchema.h"

#include "uSCommDef_Text.h"

namespace exchange {

namespace {

// Only Long leaves the fixed-size types for a blob; the return after the switch serves a value
// outside the enumeration.
TSFieldType StoredType(TExFieldType type)
{
    switch (type) {
    case TExFieldType::Text:
        return sftShortString;
    case TExFieldType::Real:
        return sftFloat;
    case TExFieldType::Int:
        return sftInteger;
    case TExFieldType::UInt:
        return sftDWORD;
    case TExFieldType::Bool:
        return sftBoolean;
    case TExFieldType::Long:
        return sftBlob;
    }
    return sftShortString;
}

// Water2018 needs both flags, so OlderWording without Water does not bring such a field in.
bool Carries(TExVariant fieldVariant, const TExSchemaVariant& variant)
{
    switch (fieldVariant) {
    case TExVariant::All:
        return true;
    case TExVariant::Water:
        return variant.Water;
    case TExVariant::Water2018:
        return variant.Water && variant.OlderWording;
    case TExVariant::NotZb:
        return !variant.TenderList;
    }
    return true;
}

// Caption when it can hold the name, else StrTag.
void SetXmlName(TSClass& cls, const QString& name)
{
    if (IsValidCaption(name))
        cls.SetCaption(name);
    else
        cls.StrTag = name;
}

void SetXmlName(TSRowField& field, const QString& name)
{
    if (IsValidCaption(name))
        field.SetCaption(name);
    else
        field.SetStrTag(name);
}

QString Text(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

} // namespace

// Classes come first because each field finds its class by definition name. Both handle lists keep
// the positions of the schema's tables, so a caller can index them with the same numbers.
TExSchemaHandles DeclareExchangeSchema(
    TSFDataSet& ds, const TExSchema& schema, const TExSchemaVariant& variant)
{
    const bool older = variant.Water && variant.OlderWording;
    TExSchemaHandles handles;
    handles.Classes.reserve(schema.Classes.size());
    // Filled with null up front: a field skipped below keeps its null and the later ones do not
    // move up.
    handles.Fields.assign(schema.Fields.size(), nullptr);
    ds.BeginDefinition();
    for (const TExClassDecl& c : schema.Classes) {
        TSFClass* cls = TSFClass::CreateNew(&ds, QString::fromUtf8(c.DefName));
        // The most specific caption wins: with both flags set OldCaption is tried first, then
        // WaterCaption, then Caption, so a class with only a WaterCaption uses that in the older
        // wording too.
        const char16_t* caption = older && c.OldCaption ? c.OldCaption
            : variant.Water && c.WaterCaption           ? c.WaterCaption
                                                        : c.Caption;
        if (caption)
            SetXmlName(*cls, Text(caption));
        handles.Classes.push_back(cls);
    }
    for (size_t i = 0; i < schema.Fields.size(); ++i) {
        const TExFieldDecl& f = schema.Fields[i];
        if (!Carries(f.Variant, variant))
            continue;
        auto* cls = static_cast<TSFClass*>(ds.GetSClassByName(QString::fromUtf8(f.ClassName)));
        if (!cls) {
            // The definition is closed before raising, so that an unknown class does not leave the
            // dataset in the middle of being defined.
            ds.EndDefinition();
            DataSetError(QStringLiteral("UnKnown Class Name:") + QString::fromUtf8(f.ClassName));
        }
        TSFRowField* field = TSFRowField::CreateNew(
            cls, StoredType(f.Type), rfoData, QString::fromUtf8(f.FieldName), {}, f.Length);
        SetXmlName(*field, Text(older && f.OldXmlName ? f.OldXmlName : f.XmlName));
        field->SetTag(int(f.Form));
        // Length 0 means that no edit limit is set.
        if (f.Length > 0)
            field->SetEditLimit(f.Length);
        handles.Fields[i] = field;
    }
    ds.EndDefinition();
    return handles;
}

// StrTag has to be asked first: SetXmlName fills it just for names the caption cannot hold, and
// leaves the caption alone then.
const QString& XmlNameOf(const TSClass& cls)
{
    return cls.StrTag.isEmpty() ? cls.Caption() : cls.StrTag;
}

const QString& XmlNameOf(const TSRowField& field)
{
    return field.StrTag().isEmpty() ? field.Caption() : field.StrTag();
}

} // namespace exchange
