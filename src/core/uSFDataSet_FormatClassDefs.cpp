// Stored class definitions against declared ones; see uSFDataSet_FormatClassDefs.h.
#include "uSFDataSet_FormatClassDefs.h"

#include <QSet>
#include <limits>

using namespace sfdb_format;

namespace {

// Key field lists count as equal when their first 255 characters agree; differences beyond that
// trigger no key change.
constexpr int kKeyFieldsCompareChars = 255;

// A linear search that ignores letter case and returns the first match, or -1, which LoadClassDefs
// treats as an unknown class.
int findClass(const std::vector<TCurrentClassDef>& classes, const QString& name)
{
    for (size_t i = 0; i < classes.size(); ++i) {
        if (classes[i].DefName.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The result points into cls.Fields, so it holds only while that vector is left alone. Inactive
// and non-data fields are found too; planFields has to reject those itself.
const TCurrentFieldDef* findField(const TCurrentClassDef& cls, const QString& name)
{
    for (const TCurrentFieldDef& field : cls.Fields) {
        if (field.FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

// Resolves the "not recorded" markers of an upgraded record and takes the declared type and key
// fields where they differ (refused read-only).
void checkClassRecord(TClassDefLoad& load, const TCurrentClassDef& cls, bool readOnlyUnpacked)
{
    // A reference into the plan's own copy of the directory record: every change below lands in
    // load.Stored, and the caller's directory stays as it was.
    TClassDefRec& rec = load.Stored.Rec;
    // Markers are filled in before the comparisons below. The filled value then equals the
    // declared one, so an unrecorded type or key list sets only DirectoryChanged: it neither asks
    // for a rebuild nor trips the read-only refusal.
    if (rec.SFClassType == classdef::kNotRecorded) {
        rec.SFClassType = cls.SFClassType;
        load.DirectoryChanged = true;
    }
    if (rec.KeyFieldsNotRecorded) {
        rec.KeyFieldsNotRecorded = false;
        rec.KeyFields = cls.KeyFields;
        load.DirectoryChanged = true;
    }
    if (rec.SFClassType != cls.SFClassType) {
        if (readOnlyUnpacked)
            throw Exception(QStringLiteral(" 不能只读打开一个需要升级（重建引用关系）的数据库文件。"));
        rec.SFClassType = cls.SFClassType;
        load.TypeChanged = load.DirectoryChanged = true;
    }
    // Unlike the name lookups, this comparison is case-sensitive, so a change of letter case alone
    // sets KeyFieldsChanged.
    if (rec.KeyFields.left(kKeyFieldsCompareChars) != cls.KeyFields.left(kKeyFieldsCompareChars)) {
        if (readOnlyUnpacked)
            throw Exception(QStringLiteral(" 不能只读打开一个需要升级（重建关键字）的数据库文件。"));
        rec.KeyFields = cls.KeyFields;
        load.KeyFieldsChanged = load.DirectoryChanged = true;
    }
}

// Steps 6 - 8 of loading one class: compare descriptors, plan the upgrade. Answers a problem
// text, empty when the class matches.
QString planFields(TClassDefLoad& load, const TCurrentClassDef& cls, const TFldDescs& stored, int32_t dataLen,
    bool enableDrop)
{
    const QString& className = cls.DefName;
    if (stored.empty())
        return FieldProblemText(className, QString::fromLatin1(kBuiltInFieldName), 0);
    // The descriptor sizes must add up to the record length exactly: 12 + 4 + 8 needs dataLen 24.
    // Otherwise the offsets computed below would not fit the records. The sum is 64-bit so that
    // many descriptors cannot overflow it.
    int64_t sum = 0;
    for (const TFldDesc& desc : stored)
        sum += desc.DataSize;
    if (sum != dataLen)
        return FieldProblemText(className, stored.front().FldName, stored.front().DataSize);

    // Lower-cased names of the stored fields matched so far. A second stored descriptor with the
    // same name fails the match, and the loop over declared fields uses the set to tell which ones
    // are new.
    QSet<QString> kept;
    // Offset of the current field in the old record, starting behind the built-in first
    // descriptor. It advances by stored sizes only, so earlier drops or growth never shift it.
    // With stored sizes 12, 4, 22, 8, dropping the second field and growing the third to 42 gives
    // the entries (12, 4, -4) and (16, 22, +20).
    int64_t position = stored.front().DataSize;
    for (size_t i = 1; i < stored.size(); ++i) {
        const TFldDesc& desc = stored[i];
        const TCurrentFieldDef* field = findField(cls, desc.FldName);
        const QString key = desc.FldName.toLower();
        // Dropping needs a name that is not declared at all. A field still declared but inactive
        // is not dropped; it fails the match below and becomes a problem.
        const bool dropped = !field && enableDrop && desc.DataType != kFieldTypeAgg
            && desc.DataType != kFieldTypeBlob && IsStorableFieldType(desc.DataType);
        // Type, activity and data option must all agree. A smaller declared size passes only with
        // enableDrop, because shrinking loses stored bytes just as dropping does.
        const bool matches = field && !kept.contains(key) && IsStorableFieldType(desc.DataType)
            && field->DataType == desc.DataType && field->Active && field->IsData
            && (enableDrop || field->DataSize >= desc.DataSize);
        if (!dropped && !matches)
            return FieldProblemText(className, desc.FldName, desc.DataSize);
        // The dropped case must be tested first, since field is null there.
        const int sizeDiff = dropped ? -int(desc.DataSize) : int(field->DataSize) - int(desc.DataSize);
        if (sizeDiff != 0) {
            // The upgrade record holds the offset in 16 unsigned bits and the change in 16 signed
            // bits, so an offset above 65535 or growth above 32767 is reported as a problem.
            // Fields of unchanged size need no entry and may lie beyond that offset.
            if (position > std::numeric_limits<uint16_t>::max()
                || sizeDiff > std::numeric_limits<int16_t>::max())
                return FieldProblemText(className, desc.FldName, desc.DataSize);
            load.Upgrades.push_back({uint16_t(position), desc.DataSize, int16_t(sizeDiff)});
        }
        if (!dropped) {
            kept.insert(key);
            // Keeps the declared spelling, which may differ from the stored one in letter case.
            load.StoredFieldOrder.push_back(field->FieldName);
        }
        position += desc.DataSize;
    }
    // What remains are the new fields. Their bytes are joined in declared order, which must also
    // be their order behind the kept fields in the new descriptors.
    for (const TCurrentFieldDef& field : cls.Fields) {
        if (!field.Active || !field.IsData || kept.contains(field.FieldName.toLower()))
            continue;
        // Starts as zeros, so a default shorter than the field leaves its tail zero: 2 default
        // bytes in a 4-byte field are followed by 2 zero bytes. Blob fields stay zero whatever
        // default is declared.
        QByteArray bytes(field.DataSize, '\0');
        if (field.DataType != kFieldTypeBlob && !field.DefaultBytes.isEmpty())
            bytes.replace(
                0, std::min<qsizetype>(field.DefaultBytes.size(), bytes.size()), field.DefaultBytes);
        load.AppendedDefaults += bytes;
    }
    return {};
}

} // namespace

QString sfdb_format::FieldProblemText(const QString& className, const QString& fieldName, uint16_t storedSize)
{
    // The size shown is that of the stored descriptor, not the declared one; planFields passes 0
    // when there are no descriptors.
    return QStringLiteral("Field: ") + className + QLatin1Char('.') + fieldName
        + QStringLiteral(" can NOT be recognized or Unexpected define or NOT Active!\r")
        + QStringLiteral("Expected datasize: ") + QString::number(storedSize);
}

void sfdb_format::CheckStoredFields(
    const TCurrentClassDef& cls, const TFldDescs& stored, int32_t dataLen, bool enableDrop)
{
    // Runs the same planning as LoadClassDefs and throws the plan away; only the problem text
    // counts. Whether the class itself is active is not checked here.
    TClassDefLoad scratch;
    if (const QString problem = planFields(scratch, cls, stored, dataLen, enableDrop); !problem.isEmpty())
        RaiseUnRecognized(problem);
}

std::vector<TClassDefLoad> sfdb_format::LoadClassDefs(const std::vector<TStoredClass>& directory,
    const std::vector<TCurrentClassDef>& classes, const TOpenClassStream& openClassStream, bool enableDrop,
    bool readOnlyUnpacked)
{
    std::vector<TClassDefLoad> loads;
    for (const TStoredClass& stored : directory) {
        TClassDefLoad load;
        load.Stored = stored;
        load.ClassIndex = findClass(classes, stored.Rec.DefName);
        if (load.ClassIndex < 0 || !classes[size_t(load.ClassIndex)].Active)
            RaiseUnRecognized(QStringLiteral("ClassName: ") + stored.Rec.DefName
                + QStringLiteral(" UnRecognized or NOT active!"));
        const TCurrentClassDef& cls = classes[size_t(load.ClassIndex)];
        // Must come before the stream is opened: openClassStream receives load.Stored with its
        // markers and changed values already resolved.
        checkClassRecord(load, cls, readOnlyUnpacked);
        int32_t dataLen = 0;
        const TFldDescs descs = openClassStream(load.Stored, load.ClassIndex, dataLen);
        const QString problem = planFields(load, cls, descs, dataLen, enableDrop);
        if (!problem.isEmpty())
            RaiseUnRecognized(problem);
        loads.push_back(std::move(load));
    }
    // Tested only after every class is planned, so an unrecognized class anywhere is reported
    // ahead of the read-only refusal. NeedsUpgrade covers stream contents alone; type and key
    // changes were already refused in checkClassRecord.
    const bool anyUpgrade
        = std::any_of(loads.begin(), loads.end(), [](const TClassDefLoad& l) { return l.NeedsUpgrade(); });
    if (anyUpgrade && readOnlyUnpacked)
        throw Exception(QStringLiteral("不能只读打开一个需要升级的数据库文件！"));
    return loads;
}

std::unique_ptr<TSDSRecordFile> sfdb_format::UpgradeClassStream(TSDSRecordStream& oldStream,
    const TFldDescs& newDescs, const TClassDefLoad& plan, const QString& newFileName, bool delOnClose,
    bool inMemory)
{
    // The new file is owned inside the try block, so when copying fails it is destroyed during
    // unwinding, before the handler raises the combined message.
    try {
        auto newFile = TSDSRecordFile::CreateNew(newFileName, delOnClose, newDescs, oldStream.Encrypted(),
            oldStream.ChainedRec(), oldStream.Indexed(), 0, false, inMemory);
        UpgradeRecordStream(oldStream, *newFile,
            reinterpret_cast<const uint8_t*>(plan.AppendedDefaults.constData()), plan.Upgrades);
        newFile->SetName(oldStream.Name());
        return newFile;
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("File Upgrade Failed!\r") + QString::fromUtf8(e.what()));
    }
}

bool sfdb_format::IsStorableFieldType(uint16_t type)
{
    return type <= kMaxFieldDataType && type != kFieldTypeFloatWithExpr && type != kFieldTypeString;
}

uint16_t sfdb_format::FieldDataSize(uint16_t type, int length)
{
    switch (type) {
    case sftInteger:
    case sftDWORD:
    case sftBlob:
        return 4;
    case sftSmallInt:
    case sftWORD:
        return 2;
    case sftByte:
    case sftChar:
    case sftBoolean:
        return 1;
    case sftFloat:
    case sftInt64:
        return 8;
    case sftShortString:
        // Two bytes per character plus 2, with the length held between 1 and 8192: length 10 gives
        // 22, length 0 gives 4, and the maximum of 16386 still fits the 16-bit result.
        return uint16_t(2 * std::clamp(length, 1, 8192) + 2);
    default:
        return 0;
    }
}

TFldDescs sfdb_format::ClassStreamDescs(const TCurrentClassDef& cls)
{
    // Index 0 is reserved for the built-in descriptor, which is why planFields and
    // BuildStoredDefinitions start their field loops at 1.
    TFldDescs descs(1);
    descs[0].FldName = QString::fromLatin1(kBuiltInFieldName);
    descs[0].DataType = kBuiltInFieldType;
    descs[0].DataSize = kBuiltInFieldSize;
    for (const TCurrentFieldDef& field : cls.Fields) {
        if (!field.Active || !field.IsData)
            continue;
        TFldDesc desc;
        desc.FldName = field.FieldName;
        desc.DataType = field.DataType;
        desc.DataSize = field.DataSize;
        descs.push_back(desc);
    }
    return descs;
}

TCurrentClassDef sfdb_format::DescribeClass(const TSClass& cls,
    const std::function<uint16_t(const TSRowField&)>& sizeOf, uint8_t sfClassType, const QString& keyFields)
{
    TCurrentClassDef def;
    def.DefName = cls.DefName();
    def.Active = cls.Active();
    def.SFClassType = sfClassType;
    def.KeyFields = keyFields;
    for (int i = 0; i < cls.Count(); ++i) {
        const TSRowField& field = *cls.Fields(i);
        TCurrentFieldDef f;
        f.FieldName = field.FieldName();
        f.DataType = field.FieldType();
        f.Active = field.Active();
        f.IsData = field.FieldOption() == rfoData;
        // Only the field option decides whether sizeOf is called, so inactive data fields get a
        // size as well; later steps skip them by Active. DefaultBytes stays empty, which means
        // zeros for a new field unless the caller fills it in.
        f.DataSize = f.IsData ? sizeOf(field) : 0;
        def.Fields.push_back(f);
    }
    return def;
}

void sfdb_format::ApplyStoredFieldOrder(TSClass& cls, const TClassDefLoad& plan)
{
    TSRowFieldList& list = cls.FieldList();
    // Targets are filled from the front, and each position is looked up afresh because earlier
    // moves shift the rest. With fields A, B, C and stored order C, A, the first step moves C to
    // the front and A then already stands at 1. Names not in the list are skipped.
    for (int target = 0; target < plan.StoredFieldOrder.size(); ++target) {
        const int current = list.IndexOfFieldName(plan.StoredFieldOrder[target]);
        if (current >= 0 && current != target)
            list.Move(current, target);
    }
}

void sfdb_format::BuildStoredDefinitions(TCustomSDataSet& dataSet,
    const std::vector<TStoredClassDefinition>& defs, const TNewClass& newClass, const TNewField& newField)
{
    // All definitions are checked before BeginDefinition, so a bad type raises while the dataset
    // is still untouched, and the cast to TSFieldType below sees only storable codes.
    for (const TStoredClassDefinition& def : defs) {
        for (size_t i = 1; i < def.Descs.size(); ++i) {
            if (!IsStorableFieldType(def.Descs[i].DataType))
                RaiseUnRecognized(
                    FieldProblemText(def.Stored.Rec.DefName, def.Descs[i].FldName, def.Descs[i].DataSize));
        }
    }
    dataSet.BeginDefinition();
    try {
        for (const TStoredClassDefinition& def : defs) {
            // The dataset takes ownership; the returned plain pointer is used just to fill in the
            // class.
            TSClass* cls = dataSet.AddClass(newClass ? newClass(def) : std::make_unique<TSClass>());
            cls->SetDefName(def.Stored.Rec.DefName);
            cls->SetCaption(def.Stored.Rec.Caption);
            for (size_t i = 1; i < def.Descs.size(); ++i) {
                const TFldDesc& desc = def.Descs[i];
                auto field = newField ? newField(desc) : std::make_unique<TSRowField>();
                field->SetFieldName(desc.FldName);
                field->SetCaption(desc.Caption);
                field->SetFieldType(TSFieldType(desc.DataType));
                field->SetFieldOption(rfoData);
                cls->AddField(std::move(field));
            }
        }
    } catch (...) {
        // BeginDefinition needs its EndDefinition on the failure path too, for instance when a
        // factory throws; the exception then continues unchanged.
        dataSet.EndDefinition();
        throw;
    }
    dataSet.EndDefinition();
}
