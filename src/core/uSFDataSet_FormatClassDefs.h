// Stored class definitions against declared ones: the check and upgrade plan of every stored
// class when a database opens (definitions compared, fields reordered, dropped or grown, new
// fields given their defaults), the record descriptors of a declared class, and in-memory
// definitions built from a stored file's directory and descriptors.
#pragma once

#include "uSFDataSet_Format.h"
#include "uSSDataSet.h"

#include <QStringList>

// One field of a class as the program declares it now.
struct TCurrentFieldDef {
    QString FieldName;
    uint16_t DataType = 0; // TSFieldType
    uint16_t DataSize = 0; // bytes in the record; 0 for fields that store nothing
    bool Active = true;
    bool IsData = true; // rfoData
    QByteArray DefaultBytes; // DataSize bytes a new field gets in existing records; empty: zeros
};

// One class as the program declares it now.
struct TCurrentClassDef {
    QString DefName;
    bool Active = true;
    uint8_t SFClassType = sfdb_format::classdef::kClassTypeGeneral;
    QString KeyFields;
    std::vector<TCurrentFieldDef> Fields; // in field-list order
};

// What opening decided for one stored class.
struct TClassDefLoad {
    TStoredClass Stored; // the directory record, markers replaced and changes applied
    int ClassIndex = -1; // index of the declared class
    bool TypeChanged = false; // SFClassType differed: references need rebuilding
    bool KeyFieldsChanged = false; // KeyFields differed: keys need rebuilding
    bool DirectoryChanged = false; // Stored.Rec must be written back
    QStringList StoredFieldOrder; // kept data fields in stored order: they go first in the field list
    std::vector<TFldUpgradeRec> Upgrades; // resized and dropped fields, ascending Shift
    QByteArray AppendedDefaults; // the new data fields' bytes, appended to every record
    // Whether the class stream must be copied with Upgrades and AppendedDefaults.
    bool NeedsUpgrade() const { return !Upgrades.empty() || !AppendedDefaults.isEmpty(); }
};

namespace sfdb_format {

// The problem text of a stored field that does not match its declaration.
QString FieldProblemText(const QString& className, const QString& fieldName, uint16_t storedSize);

// Raises EUnRecognized as LoadClassDefs does when the stored field descriptors `stored` (of
// records of dataLen bytes) do not fit the declared class `cls`, so that a class stream can be
// refused from its descriptors before its records are read.
void CheckStoredFields(
    const TCurrentClassDef& cls, const TFldDescs& stored, int32_t dataLen, bool enableDrop);

// Opens the class stream of a stored class (the class takes the stored ClassId, directory record
// and record information first) and answers its field descriptors and record data length.
using TOpenClassStream
    = std::function<TFldDescs(const TStoredClass& stored, int classIndex, int32_t& dataLen)>;

// Compares every stored class with the declared classes (matched by name, letter case ignored)
// and plans its upgrade. With enableDrop a stored field the program lost is dropped, unless it is
// an aggregation or blob field. Raises EUnRecognized ("文件格式不可识别，软件可能需要升级！\r\r" +
// problem) for an unknown or inactive class, a mismatched or unknown field or a stored data type
// out of range; the caller then detaches its classes. readOnlyUnpacked refuses every change with
// its message instead of planning it.
std::vector<TClassDefLoad> LoadClassDefs(const std::vector<TStoredClass>& directory,
    const std::vector<TCurrentClassDef>& classes, const TOpenClassStream& openClassStream, bool enableDrop,
    bool readOnlyUnpacked);

// Copies a class stream into a new record file with the plan's upgrades and defaults. The new
// file has `newDescs` and the old stream's chaining, index and encipherment. On failure the new
// file is dropped and "File Upgrade Failed!" is raised with the cause appended.
std::unique_ptr<TSDSRecordFile> UpgradeClassStream(TSDSRecordStream& oldStream, const TFldDescs& newDescs,
    const TClassDefLoad& plan, const QString& newFileName, bool delOnClose, bool inMemory);

// Stored bytes of a field of `type` with `length` characters (short strings), by the storage
// table of the typed fields; 0 for types that store nothing or are unknown.
uint16_t FieldDataSize(uint16_t type, int length);
// Whether a stored field may carry this data type (0 - 13 without 8 and 10).
bool IsStorableFieldType(uint16_t type);

// The record descriptors of a declared class: "__BuildInField" (type 1, size 12), then one per
// active data field in field order.
TFldDescs ClassStreamDescs(const TCurrentClassDef& cls);
// The declared class as the comparison sees it: active rfoData fields store
// sizeOf(field) bytes, other fields nothing. Type and key fields are those given.
TCurrentClassDef DescribeClass(const TSClass& cls, const std::function<uint16_t(const TSRowField&)>& sizeOf,
    uint8_t sfClassType = classdef::kClassTypeGeneral, const QString& keyFields = {});
// Puts the plan's kept fields first, in stored order, in the class's field list (the dataset
// must be closed).
void ApplyStoredFieldOrder(TSClass& cls, const TClassDefLoad& plan);

// A class read from a stored file, with its field descriptors.
struct TStoredClassDefinition {
    TStoredClass Stored;
    TFldDescs Descs; // as stored, the built-in first descriptor included
};
// Makes the classes and fields of a definition-less dataset, between BeginDefinition and
// EndDefinition: per class `newClass` (null: a plain TSClass) with name and caption, per stored
// field after the first `newField` (null: a plain TSRowField) with name, caption, data type and
// rfoData. Fields of a data type out of range raise EUnRecognized before anything is added.
using TNewClass = std::function<std::unique_ptr<TSClass>(const TStoredClassDefinition& def)>;
using TNewField = std::function<std::unique_ptr<TSRowField>(const TFldDesc& desc)>;
void BuildStoredDefinitions(TCustomSDataSet& dataSet, const std::vector<TStoredClassDefinition>& defs,
    const TNewClass& newClass = {}, const TNewField& newField = {});

} // namespace sfdb_format
