// Blob fields and cell formats of the file-backed database: blob contents in "BlobData", the
// formats of rows and tables in "RowFormat", their undo records, and the stored references
// read when a database is opened and handed to a save.
#include "uAnsiCodec.h"
#include "uDiagnostics.h"
#include "uSFDataSet_Storage.h"
#include "uSFDataSet_Undo.h"
#include "uSSException.h"

#include <QBuffer>
#include <cstring>
#include <unordered_set>

using namespace sfdb_format;

namespace {

// Stored formats are whole TCellFormat records laid end to end, so a valid format blob has a
// length that is a multiple of this size; the readers below reject anything else.
constexpr int32_t kFormatLen = int32_t(sizeof(TCellFormat));
// The undo log writes sizes in 32 bits: a larger blob cannot be logged.
constexpr int64_t kMaxLoggedBlob = 0x7FFF0000;

// Copies the records as they lie in memory, in list order. A null list and an empty one both give
// empty bytes, which ReplaceFormatBlob takes as "store nothing".
QByteArray FormatBytes(const TRowFormat* format)
{
    QByteArray bytes;
    if (!format)
        return bytes;
    bytes.reserve(format->Count() * kFormatLen);
    for (int i = 0; i < format->Count(); ++i)
        bytes.append(reinterpret_cast<const char*>(&format->Items(i)), kFormatLen);
    return bytes;
}

TCellFormat FormatAt(const uint8_t* data, int index)
{
    TCellFormat format;
    // Copied out instead of cast in place, since the bytes may not be aligned for TCellFormat. The
    // caller must keep the index within the blob.
    std::memcpy(&format, data + size_t(index) * kFormatLen, kFormatLen);
    return format;
}

// Whole content of a device: from its start when it can seek.
QByteArray ReadWhole(QIODevice& source)
{
    if (!source.isSequential())
        source.seek(0);
    return source.readAll();
}

// Points into the row's record itself, past the built-in area. Writing here marks nothing as
// changed; WriteBlob has to call MarkRowForWrite itself.
uint8_t* FieldBytes(TSFRowItem* row, const TSFRowField* field)
{
    return row->RecordData() + SFBuildInFieldSize + field->Shift();
}

// The active stored blob fields of a table.
template <class F> void ForEachBlobField(const TSFClass* cls, const F& fn)
{
    for (int i = 0; i < cls->BlobFieldCount(); ++i) {
        auto* field = static_cast<TSFBlobField*>(cls->GetBlobFields(i));
        if (field->FieldOption() == rfoData)
            fn(field);
    }
}

[[noreturn]] void BadFormatBlob(const QString& owner, int32_t recNo)
{
    throw EDamagedDatabase(QString::fromLatin1(kOthersStreams[orfRowFormat].StreamName),
        QStringLiteral("%1 names cell-format blob %2, which is damaged.").arg(owner).arg(recNo));
}

} // namespace

// ---- blob fields

TSFBlobField* TSFDataSet::CheckedBlobField(TSFRowItem* row, TSRowField* field) const
{
    // A null field also ends up here as a null blob, so it is refused with an empty name in the
    // message. The class must match exactly, because the field's shift only has meaning in the
    // record of its own table.
    auto* blob = dynamic_cast<TSFBlobField*>(field);
    TSClass* cls = row->ClassDef();
    if (!blob || blob->DefClass() != cls || !cls->Active() || !blob->Active()
        || blob->FieldOption() != rfoData)
        DataSetError(QStringLiteral("Field:%1 not exist in class: %2 or NOT active.")
                         .arg(field ? field->FieldName() : QString(), cls->DefName()));
    return blob;
}

// Returns nullopt when the row holds no blob, which the undo record keeps apart from content that
// was read. The field is checked first, so a wrong field throws and never looks like a missing
// blob.
std::optional<QByteArray> TSFDataSet::BlobContent(TSFRowItem* row, TSRowField* field)
{
    TSFBlobField* blob = CheckedBlobField(row, field);
    const int32_t ref = TSFBlobField::BlobRef(row->StoredFieldData(blob));
    if (ref <= 0)
        return std::nullopt;
    auto file = std::make_unique<TSMemoryFile>();
    // The stream takes ownership of the file, so this pointer is taken before the move and is good
    // only while dest lives.
    TSMemoryFile* memory = file.get();
    TSStream dest(std::move(file));
    OthersStream(orfBlobData).ReadBlobData(ref, dest, BlobIndexStream());
    return memory->toByteArray();
}

// False means a null row, a row of another database or no stored blob, and nothing has been
// written to dest then. A field that does not fit the row throws instead.
bool TSFDataSet::ReadBlob(QIODevice& dest, TSFRowItem* row, TSRowField* field)
{
    if (!row || row->Owner() != this)
        return false;
    const std::optional<QByteArray> bytes = BlobContent(row, field);
    if (!bytes)
        return false;
    if (dest.write(*bytes) != bytes->size())
        DataSetError(QStringLiteral("Stream write error"));
    return true;
}

bool TSFDataSet::ReadBlobString(QString& text, TSFRowItem* row, TSRowField* field)
{
    // Cleared first, so that a false result leaves empty text and not the caller's old value.
    text.clear();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!ReadBlob(buffer, row, field))
        return false;
    text = platform::AnsiCodec::decode(buffer.data());
    return true;
}

// A read-only database or a foreign row gives false, while an open edit or a wrong field throws.
// An empty source is valid and removes the blob, since WriteBlob then stores reference 0.
bool TSFDataSet::SaveBlob(QIODevice& source, TSFRowItem* row, TSRowField* field)
{
    if (ReadOnly() || !row || row->Owner() != this)
        return false;
    if (FSFState.Has(sfsInEditing))
        throw SSException(QStringLiteral("DataSet Is Editing!"), -105);
    TSFBlobField* blob = CheckedBlobField(row, field);
    WriteBlob(row, blob, ReadWhole(source), std::nullopt);
    return true;
}

bool TSFDataSet::SaveBlobString(const QString& text, TSFRowItem* row, TSRowField* field)
{
    QBuffer buffer;
    buffer.setData(platform::AnsiCodec::encode(text));
    buffer.open(QIODevice::ReadOnly);
    return SaveBlob(buffer, row, field);
}

int32_t TSFDataSet::NewBlobDataBlob(const QByteArray& bytes)
{
    TSStream source(std::make_unique<TSMemoryFile>(bytes));
    // Reference -1 asks for a new blob; FreeBlobDataBlob passes an existing reference with length
    // 0 to release one.
    const int32_t ref = OthersStream(orfBlobData).WriteBlobData(source, bytes.size(), -1, BlobIndexStream());
    if (ref > 0)
        return ref;
    // Its owner would read this reference as no blob: the blob would be lost in silence.
    FreeBlobDataBlob(ref);
    throw SSException(
        QStringLiteral(
            "A blob of %1 bytes could not be stored: BlobData numbered it %2, which reads as no blob.")
            .arg(bytes.size())
            .arg(ref),
        -107);
}

// Writes zero bytes over the reference. The row's field is not touched, so the caller must have
// replaced or cleared the reference it holds.
void TSFDataSet::FreeBlobDataBlob(int32_t ref)
{
    TSStream none(std::make_unique<TSMemoryFile>());
    OthersStream(orfBlobData).WriteBlobData(none, 0, ref, BlobIndexStream());
}

void TSFDataSet::WriteBlob(
    TSFRowItem* row, TSFBlobField* field, const QByteArray& bytes, std::optional<uint8_t> loggedState)
{
    // Read before the field is overwritten below; afterwards nothing else would know which blob to
    // free.
    const int32_t oldRef = TSFBlobField::BlobRef(row->StoredFieldData(field));
    // The new blob first: when it cannot be stored, the row, its old blob and the undo log stay
    // as they were.
    const int32_t newRef = bytes.isEmpty() ? 0 : NewBlobDataBlob(bytes);
    if (!IsUndoRedoing() && ValidForLog(row)) {
        try {
            // Must run while the row still holds the old reference, because the undo record reads
            // the old content through it.
            LogBlobEdit(row, field);
        } catch (...) {
            // The new blob has no owner yet. When logging fails it is released here, or it would
            // stay in BlobData with no row naming it.
            if (newRef > 0)
                FreeBlobDataBlob(newRef);
            throw;
        }
    }
    TSFBlobField::SetBlobRef(FieldBytes(row, field), newRef);
    MarkRowForWrite(row);
    MarkStoresEdited();
    // The old blob goes last, when the row already names the new one. With old reference 12 and
    // new reference 15, the field reads 15 before 12 is freed.
    if (oldRef > 0)
        FreeBlobDataBlob(oldRef);
    TRowStates state = row->RowState();
    // A row that receives a blob stops being blank. Only an undo or redo that empties the blob may
    // make it blank again, and only when the logged state had rsBlank. A plain SaveBlob passes no
    // logged state, so it always clears the flag.
    const bool blankAgain = IsUndoRedoing() && bytes.isEmpty() && loggedState
        && TRowStates::FromByte(*loggedState).Has(rsBlank);
    if (state.Has(rsBlank) != blankAgain) {
        state.Set(rsBlank, blankAgain);
        row->SetRowState(state);
    }
}

// Records the content and row state from before the change, so it has to be called before the
// reference is altered. When there was no blob, Bytes stays nullopt and restoring it empties the
// field.
void TSFDataSet::LogBlobEdit(TSFRowItem* row, TSFBlobField* field)
{
    auto param = std::make_shared<TBlobEditParam>(this, cdsUndo);
    param->RowState = row->RowState().Bits();
    param->Id64 = row->Id64();
    param->FieldId = field->FieldId();
    param->Bytes = BlobContent(row, field);
    // Leaving out just this one step would let older steps be undone across a change that was
    // never recorded, so the whole history is cleared and the edit itself goes on.
    if (param->Bytes && param->Bytes->size() > kMaxLoggedBlob) {
        // Too large for a log record: the history could not restore it, so it goes.
        CmdMgr()->ClearUndoRedo();
        platform::reportWarning(
            QStringLiteral("The blob is too large to be undone; the undo history was cleared."));
        return;
    }
    param->SerializeCmd();
}

void TSFDataSet::BlobEdit_RestoreFrom(
    int64_t id64, int32_t fieldId, uint8_t loggedState, const std::optional<QByteArray>& bytes)
{
    TSFRowItem* row = SFObjectById64(id64);
    TSFRowField* field = TSFRowField::FieldById(fieldId);
    auto* blob = dynamic_cast<TSFBlobField*>(field);
    // The ids come from the log, so the field is checked against the row's present table before
    // its shift is used on the record.
    if (!row || !blob || blob->DefClass() != row->ClassDef())
        throw Exception(QStringLiteral("Restore BlobField Error!"));
    const bool hasBlob = TSFBlobField::BlobRef(row->StoredFieldData(blob)) > 0;
    // Skipped when there is no blob now and none to bring back. Otherwise missing bytes become
    // empty ones, which makes WriteBlob free the present blob.
    if (hasBlob || (bytes && !bytes->isEmpty()))
        WriteBlob(row, blob, bytes.value_or(QByteArray()), loggedState);
}

void TSFDataSet::DoReadBlob(QIODevice& dest, TSBaseRowItem* row, TSRowField* field)
{
    // A row of another kind casts to null, which ReadBlob answers with false; that result is
    // dropped here, so dest simply stays as it was.
    ReadBlob(dest, dynamic_cast<TSFRowItem*>(row), field);
}

void TSFDataSet::DoSaveBlob(QIODevice& source, TSBaseRowItem* row, TSRowField* field)
{
    SaveBlob(source, dynamic_cast<TSFRowItem*>(row), field);
}

// ---- cell formats

QByteArray TSFDataSet::RowFormatBytes(TSFRowItem* row)
{
    return FormatBytes(row->GetRowFormat(false));
}

// Puts the table's own format first under an empty name, then one format per field under the
// field's name. Names are set on copies, so the live formats keep theirs. A table of 5 fields
// gives at most 6 records, the limit LoadBlobStore reads with.
QByteArray TSFDataSet::ClassFormatBytes(TSFClass* cls)
{
    TRowFormat formats;
    TCellFormat own = cls->Format();
    own.SetName({});
    formats.SetCellFormat(own);
    for (int i = 0; i < cls->Count(); ++i) {
        TSFRowField* field = cls->GetSFields(i);
        TCellFormat format = field->Format();
        format.SetName(field->FieldName());
        formats.SetCellFormat(format);
    }
    return FormatBytes(&formats);
}

int32_t TSFDataSet::RowFormatRecNo(const TSFRowItem* row) const
{
    const auto it = FRowFormatRecNo.find(row->FOrgRecNo);
    return it == FRowFormatRecNo.end() ? -1 : it->second;
}

int32_t TSFDataSet::ClassFormatRecNo(const TSFClass* cls) const
{
    const auto it = FClassFormats.find(cls);
    return it == FClassFormats.end() ? -1 : it->second.RecNo;
}

// Writes the new blob before releasing the old one and returns the new number, or -1 when bytes is
// empty. Record 0 counts as a real blob here, unlike in BlobData, hence the tests against 0
// inclusive. With empty bytes and record 7, blob 7 is freed and -1 comes back.
int32_t TSFDataSet::ReplaceFormatBlob(const QByteArray& bytes, int32_t recNo)
{
    TSDSRecordFile& stream = OthersStream(orfRowFormat);
    TSDSRecordStream* index = BlobIndexStream();
    int32_t newRecNo = -1;
    if (!bytes.isEmpty()) {
        TSStream source(std::make_unique<TSMemoryFile>(bytes));
        newRecNo = stream.WriteBlobData(source, bytes.size(), -1, index);
    }
    if (recNo >= 0) {
        TSStream none(std::make_unique<TSMemoryFile>());
        stream.WriteBlobData(none, 0, recNo, index);
    }
    MarkStoresEdited();
    return newRecNo;
}

QByteArray TSFDataSet::ReadFormatBlob(int32_t recNo, int64_t maxLen)
{
    if (recNo < 0)
        return {};
    auto file = std::make_unique<TSMemoryFile>();
    TSMemoryFile* memory = file.get();
    TSStream dest(std::move(file));
    const int64_t len = OthersStream(orfRowFormat).ReadBlobData(recNo, dest, BlobIndexStream(), maxLen);
    // A negative length means the read failed, and a remainder means the bytes cannot be split
    // into whole records.
    if (len < 0 || len % kFormatLen != 0)
        throw Exception(QStringLiteral("Bad Blob Data.\r文件不可识别或已损坏！"));
    return memory->toByteArray();
}

// A row is logged by its id with class 0, a table with id 0 and its class id.
// RowFormat_RestoreFrom tells the two apart by the row id alone.
void TSFDataSet::LogFormat(int64_t id64, int32_t classId, const QByteArray& old)
{
    auto param = std::make_shared<TRowFormatParam>(this, cdsUndo);
    param->Id64 = id64;
    param->ClassId = classId;
    param->Bytes = old;
    param->SerializeCmd();
}

void TSFDataSet::StoreRowFormat(TSFRowItem* row)
{
    // Formats are keyed by the row's original record number, so a row without one has no key, and
    // a cached copy must not store in its source's place.
    if (row->FOrgRecNo < 0 || row->IsCopyObj())
        return;
    const QByteArray bytes = RowFormatBytes(row);
    const int32_t recNo = RowFormatRecNo(row);
    // The old blob is read for the log before ReplaceFormatBlob frees it.
    if (!IsUndoRedoing() && ValidForLog(row))
        LogFormat(row->Id64(), 0, ReadFormatBlob(recNo, 0));
    const int32_t newRecNo = ReplaceFormatBlob(bytes, recNo);
    if (newRecNo >= 0)
        FRowFormatRecNo[row->FOrgRecNo] = newRecNo;
    else
        FRowFormatRecNo.erase(row->FOrgRecNo);
}

// Fills the row's format list from the given bytes, as undo does, or from its stored blob when
// data is null. Returns whether any format remained.
bool TSFDataSet::LoadRowFormat(TSFRowItem* row, const uint8_t* data, int len)
{
    if (!row || row->IsCopyObj() || !row->Owner())
        return false;
    // Called for its effect: it makes the row hold a node, without which FData on the next line
    // could be null.
    row->RecordData();
    uint8_t* node = row->FData;
    // Set before the lookup, so a row with no stored formats is marked as looked up too.
    rownode::SetFlags(node, rownode::Flags(node) | rownode::FormatsLooked);
    // Declared outside the branch because data points into it until the loop ends.
    QByteArray stored;
    if (!data) {
        const int32_t recNo = RowFormatRecNo(row);
        if (recNo < 0)
            return false;
        // At most one record per field and one for the row itself: with 5 fields, 6 records.
        stored = ReadFormatBlob(recNo, int64_t(row->SFClassDef()->Count() + 1) * kFormatLen);
        data = reinterpret_cast<const uint8_t*>(stored.constData());
        len = int(stored.size());
    }
    TRowFormat* formats = row->GetRowFormat(true);
    formats->Clear();
    for (int i = 0; i < len / kFormatLen; ++i) {
        const TCellFormat format = FormatAt(data, i);
        const QString name = format.Name();
        // An empty name is the row's own format. A name the table no longer has is dropped, so a
        // format cannot outlive its field.
        if (name.isEmpty() || row->GetFieldByName(name))
            formats->SetCellFormat(format);
    }
    return formats->Count() > 0;
}

void TSFDataSet::StoreClassFormat(TSFClass* cls)
{
    const QByteArray bytes = ClassFormatBytes(cls);
    TClassFormatBlob& stored = FClassFormats[cls];
    // Nothing is written or logged when the formats equal the stored ones, provided a blob exists
    // or none is needed.
    if (bytes == stored.Bytes && (stored.RecNo >= 0 || bytes.isEmpty()))
        return;
    if (!IsUndoRedoing() && EnableLog)
        LogFormat(0, cls->ClassId(), stored.Bytes);
    stored.RecNo = ReplaceFormatBlob(bytes, stored.RecNo);
    stored.Bytes = bytes;
}

void TSFDataSet::RowFormat_RestoreFrom(int64_t id64, int32_t classId, const QByteArray& bytes)
{
    if (bytes.size() % kFormatLen != 0)
        throw Exception(QStringLiteral("Restore RowFormat Error!"));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int count = int(bytes.size() / kFormatLen);
    if (id64 > 0) {
        TSFRowItem* row = SFObjectById64(id64);
        if (!row)
            throw Exception(QStringLiteral("Restore RowFormat Error!"));
        LoadRowFormat(row, data, int(bytes.size()));
        DoRowFormatChanged(row);
        return;
    }
    // The range is tested before the cast to 16 bits, which would otherwise turn a large id into
    // some other table's.
    TSFClass* cls = classId > 0 && classId <= SFMaxClassCount ? ClassOfId(uint16_t(classId)) : nullptr;
    if (!cls)
        throw Exception(QStringLiteral("Restore RowFormat Error!"));
    // All formats are reset first, so one that was not in the logged bytes does not keep its newer
    // value.
    InitCellFormat(cls->Format());
    for (int i = 0; i < cls->Count(); ++i)
        InitCellFormat(cls->GetSFields(i)->Format());
    for (int i = 0; i < count; ++i) {
        const TCellFormat format = FormatAt(data, i);
        if (TCellFormat* target = cls->FormatOf(format.Name()))
            *target = format;
    }
    // Stores the restored formats as well; StoreClassFormat does not log them again during undo or
    // redo.
    DoClassFormatChanged(cls);
}

void TSFDataSet::DoRowFormatChanged(TSBaseRowItem* base)
{
    auto* row = dynamic_cast<TSFRowItem*>(base);
    if (row && Active() && !ReadOnly())
        StoreRowFormat(row);
    UpdateRowHeight(base);
}

void TSFDataSet::DoClassFormatChanged(TSFClass* cls)
{
    // While the database is closed the change lives only in memory, and SaveBlobStore stores it
    // later.
    if (Active() && !ReadOnly())
        StoreClassFormat(cls);
    NotifyClassFontChanged(cls);
}

// ---- rows leaving the tree

void TSFDataSet::RemovingRowBlobsAndFormats(TSFRowItem* row)
{
    const bool copy = row->IsCopyObj();
    if (ReadOnly() || (!copy && row->FOrgRecNo < 0))
        return;
    // Logged like the row's undelete record (sub-rows included), so undo brings both back.
    const bool logged = !IsUndoRedoing() && row->SFParent() && ValidForLog(row);
    // The log entry needs the blob's bytes, so it is made before the blob is freed and the row's
    // entry erased.
    if (const int32_t recNo = RowFormatRecNo(row); recNo >= 0) {
        if (logged)
            LogFormat(row->Id64(), 0, ReadFormatBlob(recNo, 0));
        ReplaceFormatBlob({}, recNo);
        FRowFormatRecNo.erase(row->FOrgRecNo);
    }
    if (!row->SFClassDef()->HasBlobField())
        return;
    if (!copy && !row->HoldsRecord() && IdRecordClassRecNo(row->FOrgRecNo) == -1)
        return; // never written: no blob
    ForEachBlobField(row->SFClassDef(), [&](TSFBlobField* field) {
        const int32_t ref = TSFBlobField::BlobRef(row->StoredFieldData(field));
        if (ref <= 0)
            return;
        if (logged)
            LogBlobEdit(row, field);
        FreeBlobDataBlob(ref);
        // Zeroed once the blob is freed, so that a second pass over this record finds no reference
        // to free again.
        TSFBlobField::SetBlobRef(FieldBytes(row, field), 0);
        MarkStoresEdited();
    });
}

// ---- the stored side

void TSFDataSet::LoadBlobStore()
{
    // Every stored reference is read once, so a damaged blob or two owners of one blob are
    // refused at opening instead of corrupting another's formats when written over.
    std::unordered_set<int32_t> seen;
    const auto take = [&](int32_t recNo, int64_t maxLen, const QString& owner) {
        if (recNo < 0)
            return QByteArray();
        QByteArray bytes;
        try {
            // A second owner of the same number fails the insert. The resulting EDamagedDatabase
            // passes through the first handler unchanged, while other read errors are turned into
            // one that names the owner.
            if (!seen.insert(recNo).second)
                BadFormatBlob(owner, recNo);
            bytes = ReadFormatBlob(recNo, maxLen);
        } catch (const EDamagedDatabase&) {
            throw;
        } catch (const Exception&) {
            BadFormatBlob(owner, recNo);
        }
        return bytes;
    };
    for (int i = 0; i < Classes().Count(); ++i) {
        TSFClass* cls = SFClasses(i);
        const int32_t recNo = StoredClassFormatRecNo(cls);
        const QByteArray bytes = take(recNo, int64_t(cls->Count() + 1) * kFormatLen, cls->DefName());
        if (recNo < 0)
            continue;
        // Reset only for a table with a stored blob; one without keeps the formats it has.
        InitCellFormat(cls->Format());
        for (int f = 0; f < cls->Count(); ++f)
            InitCellFormat(cls->GetSFields(f)->Format());
        for (int f = 0; f < int(bytes.size() / kFormatLen); ++f) {
            const TCellFormat format = FormatAt(reinterpret_cast<const uint8_t*>(bytes.constData()), f);
            if (TCellFormat* target = cls->FormatOf(format.Name()))
                *target = format;
        }
        FClassFormats[cls] = {recNo, bytes};
    }
    // Every stored row's formats, loaded or not (a row's id is its stored record number).
    if (FStubRowsWithFormat > 0)
        ForEachStubRecord([&](int32_t recNo, const TOrgDataRec& rec) {
            if (rec.FormatRecNo < 0)
                return;
            // The bytes are discarded: the read only proves that the blob is sound. The row's
            // formats are read again by LoadRowFormat when needed.
            take(rec.FormatRecNo, int64_t(ClassOfId(rec.ClassId)->Count() + 1) * kFormatLen,
                QStringLiteral("Row %1").arg(recNo));
            FRowFormatRecNo[recNo] = rec.FormatRecNo;
        });
}

void TSFDataSet::SaveBlobStore(TSaveContext& context)
{
    // Table formats changed while no stream could take them (before opening) are stored now.
    if (!ReadOnly())
        for (int i = 0; i < Classes().Count(); ++i) {
            TSFClass* cls = SFClasses(i);
            const QByteArray bytes = ClassFormatBytes(cls);
            const auto it = FClassFormats.find(cls);
            // Looked up with find, so a table without formats gains no entry. A known table is
            // stored again only when its bytes differ.
            if (it == FClassFormats.end() ? !bytes.isEmpty() : it->second.Bytes != bytes) {
                TClassFormatBlob& stored = FClassFormats[cls];
                stored.RecNo = ReplaceFormatBlob(bytes, stored.RecNo);
                stored.Bytes = bytes;
            }
        }
    for (const auto& [cls, stored] : FClassFormats)
        if (stored.RecNo >= 0)
            context.ClassFormatRecNo[cls] = stored.RecNo;
    if (FRowFormatRecNo.empty())
        return;
    // Hands the save a number for each loaded row that has stored formats; rows without any are
    // left out of the context.
    ForEachLoadedRow(SFRoot(), [&](TSFRowItem* row) {
        if (const int32_t recNo = RowFormatRecNo(row); recNo >= 0)
            context.FormatRecNo[row] = recNo;
    });
}

// Forgets the numbers held in memory only; the blobs in the streams stay.
void TSFDataSet::ReleaseBlobStore()
{
    FRowFormatRecNo.clear();
    FClassFormats.clear();
}
