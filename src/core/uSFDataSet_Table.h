// Tables of the file-backed database: the record layout of a table's rows, the field lists
// derived from the field definitions (key, auto-filter, lookup, notify, calc, defaults), the
// table's record stream while the database is open, and the row record cache it owns.
#pragma once

#include "uSFDataSet_Cache.h"
#include "uSFDataSet_Field.h"
#include "uSFile.h"

class TSFDataSet;
class ISFCalcor;

enum TSFClassType : uint8_t { sfctGeneral, sfctIndependentor };
enum TSFPostStatusItem : uint8_t { psBuildRefFailed };
using TSFPostStatus = TByteSet<TSFPostStatusItem>;

using TSFPostEvent = std::function<void(TSFRowItem* row, TSFPostStatus status)>;
using TSFUndoRedoEvent = std::function<void(TSFRowItem* row, bool isUndo)>;
using TSFRefDataNotifyEvent = std::function<void(TSFRowItem* row)>;
using TSFOnCanHaveKeyEvent = std::function<bool(TSFRowItem* row)>;
using TSFBuildKeyEvent = std::function<QString(TSFRowItem* row, const QString& key)>;
using TSFOnNoReferEvent = std::function<void(TSFRowItem* row)>;
using TSFOnReferChangeEvent = std::function<void(TSFRowItem* row)>;
using TSFCanPostCalcOfParent = std::function<bool(TSFRowItem* row)>;
using TSFOnGetCalcTagEvent = std::function<void(TSFRowItem* senderParent, TSFRowItem* sender, uint8_t& tag)>;
// The value of one item of a calculation expression; false: the item has no value.
using TSFGetExprItemValue
    = std::function<bool(TSFRowItem* row, const QString& item, double& value, void* extData)>;
// The display text of one item of a calculation expression.
using TSFGetExprItemRetExpr = std::function<QString(TSFRowItem* row, const QString& item, void* extData)>;

// Size of the built-in area at the start of every row record, carried along uninterpreted.
constexpr int SFBuildInFieldSize = 12;
// Most tables a database holds; table numbers run 1..SFMaxClassCount.
constexpr int SFMaxClassCount = 500;
// Bounds of ChunkCapacity.
constexpr uint32_t SFMinChunkCapacity = 128;
constexpr uint32_t SFMaxChunkCapacity = 0x100000;

// The names of the database's auxiliary streams, by stream number; no table may bear one
// (letter case ignored).
extern const char* const SFReservedStreamNames[10];
bool IsReservedStreamName(const QString& name);

class TSFClass : public TSClass {
public:
    TSFClass();
    ~TSFClass() override;

    // A new table of `dataSet`: "Create Class Failed!" for no dataset, an invalid or taken name
    // or a reserved stream name; "Can not Create Class while DataSet Active!" when open.
    static TSFClass* CreateNew(TSFDataSet* dataSet, const QString& defName, const QString& caption = {});

    TSFDataSet* SFDataSet() const;
    TSFRowField* GetFieldByName(const QString& name) const;
    TSFRowField* GetSFields(int index) const { return static_cast<TSFRowField*>(Fields(index)); }
    TSFRowField* GetSCanEditFields(int index) const
    {
        return static_cast<TSFRowField*>(GetCanEditFields(index));
    }

    // ---- stored properties
    TSFClassType SFClassType() const { return FSFClassType; }
    void SetSFClassType(TSFClassType value); // "Can not Set SFClassType while DataSet Active!"
    const QString& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const QString& value); // "Can not Set KeyFields while DataSet Active!"
    const QString& AutoFilterFields() const { return FAutoFilterFields; }
    void SetAutoFilterFields(const QString& value); // "... Set AutoFilterFields ..."
    bool IsCalcRoot = false;
    // The table's calculator, called by the database's task runner; none: its rows are not
    // calculated.
    std::shared_ptr<ISFCalcor> Calcor;
    uint32_t ChunkCapacity() const { return FChunkCapacity; }
    // Above 0x100000 raises "The capacity high value is: $100000"; below 129 becomes 128; rounded
    // up to a power of two. Ignored while the database is open.
    void SetChunkCapacity(uint32_t value);
    uint16_t LogOfChunkCapacity() const { return FLogOfChunkCapacity; }
    uint32_t MaskOfChunkCapacity() const { return FMaskOfChunkCapacity; }
    // Always false; kept so stored definitions load.
    bool MaintainOrderNo() const { return false; }

    // ---- layout and derived lists
    uint16_t ClassId() const { return FClassId; }
    uint16_t DataSize() const { return FDataSize; }
    // Bytes of a row record: the built-in area and the data area.
    int RecordSize() const { return SFBuildInFieldSize + FDataSize; }
    const std::vector<TSFRowField*>& KeyFieldList() const { return FKeyFieldList; }
    const std::vector<TSFRowField*>& AutoFilterFieldList() const { return FAutoFilterFieldList; }
    const std::vector<TSFRowField*>& LookupFieldList() const { return FLookupFieldList; }
    const std::vector<TSFRowField*>& NotifySenderList() const { return FNotifySenderList; }
    const std::vector<TSFRowField*>& CalcReceiverList() const { return FCalcReceiverList; }
    const std::vector<TSFRowField*>& FldsWithDefValue() const { return FFldsWithDefValue; }
    // Gives every data field with stored bytes its offset (FShift) in field-list order.
    // "Can not UpdateSizeInfo when DataSet is active!" when open; "Max Class DataSize exceed: %s!"
    // when the data area would pass 65535 bytes. With `activeOnly` inactive fields get no place
    // (the database's layout at open).
    void UpdateSizeInfo(bool activeOnly = false);
    // Rebuilds the key and auto-filter lists (reporting bad names unless `silent`), the lookup,
    // notify, calc-receiver and default-value lists and every field's feature bits. Nothing
    // while the definition loads.
    void DefinitionChanged(bool silent) override;
    void FieldListNotify(TSRowField* field, TFieldListAction action) override;
    // The descriptors the table's record file carries: "__BuildInField" (type 1, 12 bytes), then
    // one per active data field with stored bytes.
    TFldDescs FieldDescs() const;

    // ---- record stream (while the database is open)
    TSDSRecordFile* WorkStream() const { return FWorkStream.get(); }
    bool FileActive() const { return FFileActive; }
    bool WorkFileEdited() const { return FWorkFileEdited; }
    void SetWorkFileEdited(bool value) { FWorkFileEdited = value; }
    int32_t RowCount() const { return FWorkStream ? FWorkStream->Count() : 0; }
    // work path + "/" + table name + ".data"
    QString DataFileName() const;
    // Creates the table's record stream when none is active: in memory with the database's
    // sfoMemory option, else a delete-on-close file in the work folder. "Class File Stream
    // Exist!" when a stream is already there but not active.
    void ActivateClassStream();
    // A new record file with the table's descriptors; null when neither memory nor a work file
    // is possible. With keepFormat, encryption and indexing follow the current stream.
    std::unique_ptr<TSDSRecordFile> CreateRecordFile(const QString& fileName, bool keepFormat) const;
    // The name of the table's working stream, which messages give: DefName + "_Stream", at most
    // 32 characters.
    QString WorkStreamName() const { return (DefName() + QStringLiteral("_Stream")).left(32); }
    // Frees the stream; answers whether one existed.
    bool CloseClassStream();

    // ---- cell formats (empty name: the whole table)
    // Copies `format` into the table's or the named field's format (other names are ignored),
    // then hands the change to the database (DoClassFormatChanged).
    void SetFormat(const TCellFormat& format);
    // The table's or the field's format; false for a name that is no field.
    bool GetFormat(const QString& fieldName, TCellFormat& format);
    // Clears the defined flags and the font size of one format, then as SetFormat.
    void DeleteFormat(const QString& fieldName);
    void DeleteAllFormat();

    // ---- row records
    TRowDataMemorier& DataMemorier() { return *FDataMemorier; }
    // A node of the cache for `row` (a row of a database), with its stored record read.
    uint8_t* AllocRowData(TSFRowItem* row);
    // Reads record `recNo` of the work stream into the row's node; false without a stream.
    bool ReadRowData(int32_t recNo, TSFRowItem* row);
    // The stored record of `row` (a row of the stored tree holding no node) where the work stream
    // lies in memory unenciphered, for reading in place; null when the row must take a node to
    // read it. Valid until the stream changes.
    const uint8_t* StoredRecordInPlace(const TSFRowItem* row) const;
    // Writes a pending node back (adds or rewrites its record, or deletes the record of a
    // deleted row); false for a released node.
    bool FlushRowData(uint8_t* node);
    // Sets the table number and puts the table into the database's slot of that number.
    void SetClassId(uint16_t id);

    // The item-value and item-text handlers of calculation expressions over this table's rows.
    TSFGetExprItemValue OnGetExprItemValue;
    TSFGetExprItemRetExpr OnGetExprItemRetExpr;
    TSFPostEvent BeforePost;
    TSFPostEvent AfterPost;
    TSFUndoRedoEvent BeforeUndoRedoPost;
    TSFUndoRedoEvent AfterUndoRedoPost;
    TSFRefDataNotifyEvent OnRefedNotify;
    TSFOnCanHaveKeyEvent OnCanHaveKey;
    TSFBuildKeyEvent OnBuildKey;
    TSFOnNoReferEvent OnNoRefer;
    TSFOnReferChangeEvent OnReferChange;
    TSFCanPostCalcOfParent CanPostCalcOfParent;
    TSFOnGetCalcTagEvent OnGetCalcTag;

    // Table-level record info of the database file: the first record of the packed stream
    // (-1 none) or the record count of the unpacked form.
    int32_t RecInfo = -1;
    int32_t ClassDefRecNo = -1;

private:
    friend class TSFRowField;
    friend class TSFShortStringField;
    friend class TSFDataSet;
    bool DataSetOpen() const;
    bool Defining() const;
    // Resolves ";"-separated `names` into `list`, marking each field's `flag`; a name of no
    // field empties both (reported with `prefix` unless silent).
    void ApplyFieldNames(QString& names, std::vector<TSFRowField*>& list, bool TSFRowField::*flag,
        const QString& prefix, bool silent);
    void ApplyKeyFields(bool silent);
    // The table's format for an empty name, a field's for its name, else none.
    TCellFormat* FormatOf(const QString& fieldName);
    void ApplyAutoFilterFields(bool silent);
    void RebuildLookupList();
    void RebuildNotifySenders();
    void RebuildCalcReceivers();
    void RebuildDefaultValues();

    uint32_t FChunkCapacity = 256;
    uint16_t FLogOfChunkCapacity = 8;
    uint32_t FMaskOfChunkCapacity = 255;
    std::unique_ptr<TRowDataMemorier> FDataMemorier;
    TSFClassType FSFClassType = sfctGeneral;
    QString FKeyFields;
    QString FAutoFilterFields;
    std::vector<TSFRowField*> FKeyFieldList;
    std::vector<TSFRowField*> FAutoFilterFieldList;
    std::vector<TSFRowField*> FCalcReceiverList;
    std::vector<TSFRowField*> FNotifySenderList;
    std::vector<TSFRowField*> FFldsWithDefValue;
    std::vector<TSFRowField*> FLookupFieldList;
    uint16_t FClassId = 0;
    uint16_t FDataSize = 0;
    QString FWorkFileName;
    std::unique_ptr<TSDSRecordFile> FWorkStream;
    bool FFileActive = false;
    bool FWorkFileEdited = false;
};
