// Declaring a file-backed dataset's classes and fields from a schema text (JSON): the data-file
// form of the definition builder for models of tens of classes and hundreds of fields. A schema
// is parsed and checked once, then declared on any number of datasets; doc/formats/schema-file.md
// describes the text.
#pragma once

#include "uSFDataSet.h"

#include <memory>
#include <unordered_map>
#include <vector>

// A schema text that does not describe a sound dataset. The message names the class and field
// and what is wrong with them.
class ESchemaError : public Exception {
public:
    using Exception::Exception;
};

// How the grid shows a field as a check box: not at all, on every row, or on non-blank rows only.
enum class TSchemaCheckBox : uint8_t { None, Always, NonBlank };

// One field as the schema declares it.
struct TSchemaField {
    QString Name;
    QString Caption;
    TSFieldType Type = sftInteger;
    uint16_t Length = 0; // text types: characters (stored, or the edit limit of a calculated text)
    TRowFieldOption Option = rfoData;
    QString AggClass; // aggregates: the class of the sub-rows; empty: the dataset's default class
    QString LookupClass; // lookups: the class and field read; both empty for a lookup aggregate
    QString LookupField;
    QString LookupKey; // lookups: this class's key fields
    bool CalcSender = false;
    bool NotifySender = false;
    bool CalcReceiver = false;
    bool RefCalcExpr = false;
    int8_t CalcTag = 0;
    // The calc and notify flags and the calc tag are set by the owner of the dataset after the
    // definition is built (ApplySetAtStart), not by Declare.
    bool SetAtStart = false;
    TSVariant Default; // Empty: none
    uint16_t ModuleId = 0; // fields of another module than 0 start inactive
    TSchemaCheckBox CheckBox = TSchemaCheckBox::None;
    bool CheckBoxSetByHandler = false; // the owner handles the user's click
    bool CalcByHandler = false; // the owner computes the calculated value
    // Declared after files of the model were written: left out of the record-size check, and
    // a stored file without it reads its default.
    bool Addition = false;

    // Bytes a row record holds for the field (0 for calculated, lookup and aggregate fields).
    uint16_t StoredSize() const;
};

// One class as the schema declares it.
struct TSchemaClass {
    QString Name;
    QString Caption;
    int RecordSize = 0; // declared bytes of the stored fields, additions left out
    QString KeyFields;
    QString SortFields;
    QString AutoFilterFields;
    TSFClassType ClassType = sfctGeneral;
    bool CalcRoot = false;
    bool SkipLog = false;
    bool GlobalChildrenOrderNo = false;
    uint32_t ChunkCapacity = 0; // 0: the database's default
    std::vector<TSchemaField> Fields; // in declaration order

    // The index of the field of that name (letter case ignored), or -1.
    int IndexOfField(const QString& name) const;
    // Sum of the stored sizes of the fields, with or without the additions.
    int StoredSize(bool withAdditions) const;
};

// The dataset's own attributes.
struct TSchemaDataSet {
    QString Name;
    QString Tag;
    int Id = 0;
    TSFDataSetOptions Options;
    TSFDataSet::TSFDataSetFiledHashSize FiledHashSize = TSFDataSet::shsMedium;
    double ViewZoomRatio = 1.0;
    QString DefaultAggClass; // empty: none
};

class TSFSchema {
public:
    // Parses and checks a schema text. Raises ESchemaError for malformed JSON, an unknown member
    // or type, a duplicate or invalid class or field name, an invalid caption or length, an
    // aggregate, lookup, key, sort or auto-filter field naming no class or field, a default
    // that does not fit its field, and a class whose stored fields do not add up to its
    // declared record size.
    static std::unique_ptr<TSFSchema> Parse(const QString& text);

    const TSchemaDataSet& DataSet() const { return FDataSet; }
    const std::vector<TSchemaClass>& Classes() const { return FClasses; }
    // The index of the class of that name (letter case ignored), or -1.
    int IndexOfClass(const QString& name) const;
    int FieldCount() const;

    // Declares every class and field on the closed dataset `ds`, which must have no classes yet,
    // through its definition builder, in schema order, and sets the dataset's attributes.
    // Raises the dataset's errors ("Can not Edit ClassList while DataSet Active!").
    void Declare(TSFDataSet& ds) const;
    // Sets the calc and notify flags and calc tags of the fields marked SetAtStart on a dataset
    // that Declare built.
    void ApplySetAtStart(TSFDataSet& ds) const;

private:
    TSchemaDataSet FDataSet;
    std::vector<TSchemaClass> FClasses;
    // The classes by a hash of their names that ignores letter case, for IndexOfClass.
    std::unordered_multimap<size_t, int> FClassesByName;
};
