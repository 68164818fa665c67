// Tables: creation, record layout, derived field lists, the table stream and row records
// (see uSFDataSet_Table.h).
#include "uSFDataSet_Table.h"

#include "uDiagnostics.h"
#include "uSCommDef_Text.h"
#include "uSFDataSet.h"

#include <bit>

const char* const SFReservedStreamNames[10] = {"OrgData", "RefData", "Hash", "HashItem", "BlobData",
    "RowFormat", "IdxOfBlob", "FullTextHash", "FullTextItem", "FullTextData"};

bool IsReservedStreamName(const QString& name)
{
    for (const char* reserved : SFReservedStreamNames)
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TSFClass::TSFClass()
    : FDataMemorier(std::make_unique<TRowDataMemorier>(this))
{
}

TSFClass::~TSFClass() = default;

// The name rules are checked before the open state, so a bad name on an open database gives the
// create error. The null test comes first because the later tests use the dataset.
TSFClass* TSFClass::CreateNew(TSFDataSet* dataSet, const QString& defName, const QString& caption)
{
    if (!dataSet || !IsValidDefName(defName) || dataSet->GetSClassByName(defName)
        || IsReservedStreamName(defName))
        DataSetError(QStringLiteral("Create Class Failed!"));
    if (dataSet->Active())
        ActiveDataSetError(QStringLiteral("Create Class"));
    // The dataset takes ownership here; the returned pointer is only a reference to the table it
    // now holds.
    auto* cls = static_cast<TSFClass*>(dataSet->AddClass(std::make_unique<TSFClass>()));
    cls->SetDefName(defName);
    cls->SetCaption(caption);
    return cls;
}

TSFDataSet* TSFClass::SFDataSet() const
{
    return static_cast<TSFDataSet*>(DataSet());
}

bool TSFClass::DataSetOpen() const
{
    return DataSet() && DataSet()->Active();
}

// A table without a database counts as not defining, so its setters resolve field names at once.
bool TSFClass::Defining() const
{
    return DataSet() && DataSet()->Defining();
}

// The cast is unchecked: fields of this table must be TSFRowField objects. A null result passes
// through as null.
TSFRowField* TSFClass::GetFieldByName(const QString& name) const
{
    return static_cast<TSFRowField*>(TSClass::GetFieldByName(name));
}

void TSFClass::SetSFClassType(TSFClassType value)
{
    if (DataSetOpen())
        ActiveDataSetError(QStringLiteral("Set SFClassType"));
    FSFClassType = value;
}

void TSFClass::SetKeyFields(const QString& value)
{
    if (DataSetOpen())
        ActiveDataSetError(QStringLiteral("Set KeyFields"));
    // While the definition loads, only the text is kept, as the named fields may not exist yet;
    // DefinitionChanged resolves it once loading is over.
    FKeyFields = value;
    if (!Defining())
        ApplyKeyFields(false);
}

void TSFClass::SetAutoFilterFields(const QString& value)
{
    if (DataSetOpen())
        ActiveDataSetError(QStringLiteral("Set AutoFilterFields"));
    FAutoFilterFields = value;
    if (!Defining())
        ApplyAutoFilterFields(false);
}

void TSFClass::SetChunkCapacity(uint32_t value)
{
    if (DataSetOpen())
        return;
    if (value > SFMaxChunkCapacity)
        DataSetError(QStringLiteral("The capacity high value is: $%1").arg(SFMaxChunkCapacity, 0, 16));
    // Capacity, shift and mask describe the same power of two and must change together. A value of
    // 300 gives 512, shift 9 and mask 511. The upper bound is itself a power of two, so rounding
    // up cannot pass it.
    FChunkCapacity = std::bit_ceil(std::max(value, SFMinChunkCapacity));
    FLogOfChunkCapacity = uint16_t(std::countr_zero(FChunkCapacity));
    FMaskOfChunkCapacity = FChunkCapacity - 1;
    FDataMemorier->Reset();
}

void TSFClass::ApplyFieldNames(QString& names, std::vector<TSFRowField*>& list, bool TSFRowField::*flag,
    const QString& prefix, bool silent)
{
    // Flags are cleared on every field, not just on those in the old list, so the flags are
    // rebuilt from nothing along with the list.
    for (int i = 0; i < Count(); ++i)
        GetSFields(i)->*flag = false;
    list.clear();
    for (const QString& name : SplitFieldNames(names)) {
        const int index = FieldList().IndexOfFieldName(name);
        if (index < 0) {
            // The flags follow the list, so no dropped field still counts.
            for (TSFRowField* dropped : list)
                dropped->*flag = false;
            // The reference is to the stored property itself, so an unknown name also erases the
            // saved text.
            names.clear();
            list.clear();
            if (silent)
                return;
            platform::reportError(prefix + name + QStringLiteral(" is InValid!"));
            continue;
        }
        TSFRowField* field = GetSFields(index);
        list.push_back(field);
        field->*flag = true;
    }
}

void TSFClass::ApplyKeyFields(bool silent)
{
    ApplyFieldNames(FKeyFields, FKeyFieldList, &TSFRowField::FIsKeyField,
        QStringLiteral("Class ") + DefName() + QStringLiteral(" Key FieldName:"), silent);
}

void TSFClass::ApplyAutoFilterFields(bool silent)
{
    ApplyFieldNames(FAutoFilterFields, FAutoFilterFieldList, &TSFRowField::FIsAutoFilterField,
        QStringLiteral("AutoFilter FieldName:"), silent);
}

void TSFClass::RebuildLookupList()
{
    // Clearing is finished for the whole table before the first field updates. In a single loop, a
    // mark that one field's update sets on a later field would be wiped again.
    for (int i = 0; i < Count(); ++i)
        GetSFields(i)->FIsLookupKeyField = false;
    FLookupFieldList.clear();
    for (int i = 0; i < Count(); ++i) {
        GetSFields(i)->UpdateLookupKeys();
        GetSFields(i)->UpdateLookupResults();
    }
}

void TSFClass::RebuildNotifySenders()
{
    // Emptied before the test, so while the definition loads the list is empty rather than stale.
    FNotifySenderList.clear();
    if (Defining())
        return;
    for (int i = 0; i < Count(); ++i)
        if (GetSFields(i)->IsNotifySender())
            FNotifySenderList.push_back(GetSFields(i));
}

void TSFClass::RebuildCalcReceivers()
{
    FCalcReceiverList.clear();
    if (Defining())
        return;
    for (int i = 0; i < Count(); ++i) {
        TSFRowField* f = GetSFields(i);
        // All three conditions must hold: a calc receiver that is not a lookup field of aggregate
        // type is left out.
        if (f->IsCalcReceiver() && f->FieldOption() == rfoLookup && f->FieldType() == sftAggField)
            FCalcReceiverList.push_back(f);
    }
}

void TSFClass::RebuildDefaultValues()
{
    FFldsWithDefValue.clear();
    if (Defining())
        return;
    for (int i = 0; i < Count(); ++i) {
        TSFRowField* f = GetSFields(i);
        // Defaults of fields that cannot be edited are not collected, even when they are set.
        if (f->CanEditField() && !f->DefaultValue().IsClear())
            FFldsWithDefValue.push_back(f);
    }
}

void TSFClass::DefinitionChanged(bool silent)
{
    if (Defining())
        return;
    ApplyKeyFields(silent);
    ApplyAutoFilterFields(silent);
    RebuildLookupList();
    RebuildNotifySenders();
    RebuildCalcReceivers();
    RebuildDefaultValues();
    // Runs last because the passes above settle the key, auto-filter and lookup flags; feature
    // bits computed earlier could rest on old flags.
    for (int i = 0; i < Count(); ++i)
        GetSFields(i)->UpdateFeatures();
}

void TSFClass::FieldListNotify(TSRowField* field, TFieldListAction action)
{
    TSClass::FieldListNotify(field, action);
    // Offsets may only move while the database is closed, since stored records rely on them.
    // During loading the update is skipped, so the layout has to be computed afterwards.
    if (!Defining() && !DataSetOpen() && dynamic_cast<TSFRowField*>(field))
        UpdateSizeInfo();
}

void TSFClass::UpdateSizeInfo(bool activeOnly)
{
    if (DataSetOpen())
        DataSetError(QStringLiteral("Can not UpdateSizeInfo when DataSet is active!"));
    // Offsets count from the start of the data area, after the built-in bytes, and are packed
    // without padding. Fields of 4, 20 and 2 bytes get 0, 4 and 24; the data size is 26 and the
    // record size 38.
    uint16_t size = 0;
    for (int i = 0; i < Count(); ++i) {
        auto* f = dynamic_cast<TSFRowField*>(Fields(i));
        // A skipped field keeps whatever offset it had before, so its FShift means nothing in the
        // new layout.
        if (!f || f->FieldOption() != rfoData || f->DataSize() == 0 || (activeOnly && !f->Active()))
            continue;
        f->FShift = size;
        // The sum is cut to 16 bits, so an overflow shows as a smaller number: 65000 + 1000
        // becomes 464, which is below 65000 and raises. A total of exactly 65535 still passes.
        const uint16_t next = uint16_t(size + f->DataSize());
        if (next < f->FShift)
            DataSetError(QStringLiteral("Max Class DataSize exceed: %1!").arg(DefName()));
        size = next;
    }
    FDataSize = size;
}

TFldDescs TSFClass::FieldDescs() const
{
    TFldDescs descs;
    TFldDesc builtIn;
    builtIn.FldName = QStringLiteral("__BuildInField");
    builtIn.DataType = 1;
    builtIn.DataSize = SFBuildInFieldSize;
    descs.push_back(builtIn);
    for (int i = 0; i < Count(); ++i) {
        const TSFRowField* f = GetSFields(i);
        // This filter and the field order must match UpdateSizeInfo with activeOnly, or the
        // descriptors would not describe the bytes at each FShift.
        if (f->FieldOption() != rfoData || !f->Active() || f->DataSize() == 0)
            continue;
        TFldDesc desc;
        desc.FldName = f->FieldName().left(32);
        desc.Caption = f->Caption().left(64);
        desc.DataType = f->FieldType();
        desc.DataSize = f->DataSize();
        descs.push_back(desc);
    }
    return descs;
}

QString TSFClass::DataFileName() const
{
    const QString path = SFDataSet() ? SFDataSet()->WorkPath : QString();
    return path + u'/' + DefName() + QStringLiteral(".data");
}

std::unique_ptr<TSDSRecordFile> TSFClass::CreateRecordFile(const QString& fileName, bool keepFormat) const
{
    // The table must belong to a database here; the pointer is used without a test.
    TSFDataSet* ds = SFDataSet();
    const bool memory = ds->Options.Has(sfoMemory);
    if (!memory && (fileName.isEmpty() || ds->WorkPath.isEmpty()))
        return nullptr;
    bool encrypt = !memory && ds->Options.Has(sfoCreateEncrypted);
    bool indexed = true;
    // Without a current stream, keepFormat has no effect and the database options decide.
    if (keepFormat && FWorkStream) {
        encrypt = FWorkStream->Encrypted();
        indexed = FWorkStream->Indexed();
    }
    const QString path = memory ? QString() : ds->WorkPath + u'/' + fileName;
    std::unique_ptr<TSDSRecordFile> file
        = TSDSRecordFile::CreateNew(path, true, FieldDescs(), encrypt, false, indexed, 0, false, memory);
    file->SetName(WorkStreamName());
    return file;
}

void TSFClass::ActivateClassStream()
{
    if (FFileActive)
        return;
    if (FWorkStream)
        DataSetError(QStringLiteral("Class File Stream Exist!"));
    FWorkFileName = DefName() + QStringLiteral(".work");
    FWorkStream = CreateRecordFile(FWorkFileName, false);
    // A null file is not an error here: the table simply stays inactive. A new stream counts as
    // edited from the start.
    FFileActive = FWorkStream != nullptr;
    FWorkFileEdited = FFileActive;
}

bool TSFClass::CloseClassStream()
{
    const bool existed = FWorkStream != nullptr;
    // Pending nodes are not written here, so changes worth keeping must go through FlushRowData
    // first. Pointers from StoredRecordInPlace end with the stream.
    FWorkStream.reset();
    FFileActive = false;
    return existed;
}

TCellFormat* TSFClass::FormatOf(const QString& fieldName)
{
    if (fieldName.isEmpty())
        return &Format();
    TSFRowField* field = GetFieldByName(fieldName);
    return field ? &field->Format() : nullptr;
}

void TSFClass::SetFormat(const TCellFormat& format)
{
    // The name inside the format picks the target; an empty one means the whole table.
    TCellFormat* target = FormatOf(format.Name());
    if (!target)
        return;
    *target = format;
    if (SFDataSet())
        SFDataSet()->DoClassFormatChanged(this);
}

bool TSFClass::GetFormat(const QString& fieldName, TCellFormat& format)
{
    const TCellFormat* source = FormatOf(fieldName);
    if (source)
        format = *source;
    return source != nullptr;
}

void TSFClass::DeleteFormat(const QString& fieldName)
{
    TCellFormat* target = FormatOf(fieldName);
    if (!target)
        return;
    // Colour values stay in place and only lose their defined marks, unlike DeleteAllFormat, which
    // reinitialises each format.
    target->ColorDefed = 0;
    target->FontColorDefed = 0;
    target->FontStyleDefed = 0;
    target->FontSize = 0;
    if (SFDataSet())
        SFDataSet()->DoClassFormatChanged(this);
}

void TSFClass::DeleteAllFormat()
{
    InitCellFormat(Format());
    for (int i = 0; i < Count(); ++i)
        InitCellFormat(GetSFields(i)->Format());
    // The database is told once, after all formats are reset, not once per field.
    if (SFDataSet())
        SFDataSet()->DoClassFormatChanged(this);
}

uint8_t* TSFClass::AllocRowData(TSFRowItem* row)
{
    return FDataMemorier->AllocRowData(row);
}

bool TSFClass::ReadRowData(int32_t recNo, TSFRowItem* row)
{
    // The row must already hold a node; none is allocated here.
    if (!FFileActive || !row->FData)
        return false;
    uint8_t* node = row->FData;
    FWorkStream->Read(recNo, rownode::Record(node));
    // Remembering the number makes a later flush rewrite this record instead of adding a second
    // one.
    rownode::SetRecNo(node, recNo);
    return true;
}

const uint8_t* TSFClass::StoredRecordInPlace(const TSFRowItem* row) const
{
    if (!FFileActive || !FWorkStream || row->FOrgRecNo == -1 || row->IsCopyObj())
        return nullptr;
    // FOrgRecNo is not a position in this table's stream; the database maps it to one, and -1
    // means no record is stored there yet.
    const int32_t recNo = SFDataSet()->IdRecordClassRecNo(row->FOrgRecNo);
    return recNo == -1 ? nullptr : FWorkStream->DataInPlace(recNo);
}

bool TSFClass::FlushRowData(uint8_t* node)
{
    const uint8_t flags = rownode::Flags(node);
    if (flags & rownode::Released)
        return false;
    // Deletion is handled before pending changes, so a row both edited and deleted is never
    // written. A row that never reached the stream has number -1 and needs no stream delete.
    if (flags & rownode::Deleted) {
        if (const int32_t recNo = rownode::RecNo(node); recNo != -1 && FWorkStream)
            FWorkStream->Delete(recNo);
        rownode::SetRecNo(node, -1);
        // The mark makes a second flush of this node return false instead of deleting again.
        rownode::SetFlags(node, flags | rownode::Released);
        rownode::SetRow(node, nullptr);
        FWorkFileEdited = true;
        return true;
    }
    TSFRowItem* row = rownode::Row(node);
    // Without a stream the row stays pending and the result is still true, so true does not prove
    // that anything was written.
    if (row && row->RuntimeStates().Has(rrtInPending) && FWorkStream) {
        int32_t recNo = rownode::RecNo(node);
        if (recNo == -1) {
            recNo = FWorkStream->Add(rownode::Record(node), -1, row->FOrgRecNo);
            rownode::SetRecNo(node, recNo);
            // The new number is recorded both in the node, for later rewrites, and in the
            // database's map, where StoredRecordInPlace looks it up.
            SFDataSet()->SetIdRecordClassRecNo(row->FOrgRecNo, recNo);
        } else {
            FWorkStream->Write(recNo, rownode::Record(node));
        }
        // Cleared only after the write returns, so an exception there leaves the row pending.
        row->RuntimeStatesRef().Exclude(rrtInPending);
        FWorkFileEdited = true;
    }
    return true;
}

void TSFClass::SetClassId(uint16_t id)
{
    FClassId = id;
    // An id outside the slots throws from at() instead of writing past them.
    if (SFDataSet())
        SFDataSet()->FClassSlots.at(id) = this;
}
