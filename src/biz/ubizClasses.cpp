// The business-rule layer: mark sets, row helpers, the rule base, the registry, the listener
// tables and the dispatchers.
#include "ubizClasses.h"

#include "ubizDeMc.h"
#include "uDiagnostics.h"
#include "uFileData.h"
#include "uFileDataHelper.h"
#include "uSysDataHandle.h"
#include "ubizRateList.h"

#include <cmath>

using file_schema::ClassId;

namespace {

// A null row, or a class without a "Mark" field, reads as 0, which is the empty set, so callers
// need no check of their own before they ask for a mark.
uint64_t MarkBitsOf(TSFRowItem* row)
{
    if (!row)
        return 0;
    TSFRowField* field = row->GetFieldByName(QStringLiteral("Mark"));
    return field ? uint64_t(row->GetPropAsInt64(field)) : 0;
}

// The different row kinds keep their marks in a field of the same name, so the bits mean something
// only together with the kind. A row of another kind therefore gives an empty set instead of
// having its bits read as the wrong marks.
template <class Set> Set MarksOfType(TSFRowItem* row, TFileObjType type)
{
    return TdmlFileData::RowToFileType(row) == type ? Set::FromBits(MarkBitsOf(row)) : Set();
}

// A programming error of a caller: reported, and the call goes on as the caller's code says.
void BizAssert(bool condition, const QString& text)
{
    if (!condition)
        platform::reportError(text + QStringLiteral(" (src/biz/ubizClasses)"));
}

// The vector is indexed by rule id. Being a local static it is built on first use, so a rule may
// register itself during static initialisation of another source file whatever the order.
std::vector<TBizRegItem>& Registry()
{
    static std::vector<TBizRegItem> registry;
    return registry;
}

// The pointer goes into the vector itself: RegisterBiz may move the entries, so it must not be
// kept over a registration. An id inside the range can still give a blank entry, which is why
// callers also test ObjClass.
const TBizRegItem* RegItemOf(TBizID id)
{
    const std::vector<TBizRegItem>& registry = Registry();
    return size_t(id) < registry.size() ? &registry[size_t(id)] : nullptr;
}

TBizClass ClassOfID(TBizID id)
{
    const TBizRegItem* item = RegItemOf(id);
    return item ? item->ObjClass : nullptr;
}

// The shared empty string lets a null row answer by reference without returning a dangling one.
const QString& DefNameOf(const TSFRowItem* row)
{
    static const QString empty;
    return row ? row->SFClassDef()->DefName() : empty;
}

bool IsDe(TSFRowItem* row)
{
    return TdmlFileData::RowToFileType(row) == fotDe;
}

// Marks the rule active on its project for one run and clears the mark however the run ends.
class TActiveBizGuard {
public:
    // `fd` is used unchecked here and in the destructor, so it must be non-null and outlive the
    // guard. The destructor passes false without looking at what the mark was before.
    TActiveBizGuard(TFileDataHandler* fd, TBizID id) : FFD(fd), FID(id) { FFD->SetBizActivated(int(FID), true); }
    ~TActiveBizGuard() { FFD->SetBizActivated(int(FID), false); }
    TActiveBizGuard(const TActiveBizGuard&) = delete;
    TActiveBizGuard& operator=(const TActiveBizGuard&) = delete;

private:
    TFileDataHandler* FFD;
    TBizID FID;
};

// Pairs BeginBizState with EndBizState, so the state also ends on an early return or an exception.
// `fd` must be non-null and outlive the guard.
class TBizStateGuard {
public:
    TBizStateGuard(TFileDataHandler* fd, TBizState state) : FFD(fd), FState(state) { FFD->BeginBizState(FState); }
    ~TBizStateGuard() { FFD->EndBizState(FState); }
    TBizStateGuard(const TBizStateGuard&) = delete;
    TBizStateGuard& operator=(const TBizStateGuard&) = delete;

private:
    TFileDataHandler* FFD;
    TBizState FState;
};

// Creates the rule of `id` for a plain run (no changed-field data, no parameters), marks it
// active, runs `work` on it and frees it.
template <class F> bool RunBiz(TBizID id, TFileDataHandler* fd, const F& work)
{
    // An id without a registered class ends here with false, before the project is touched. For
    // any other id `fd` must not be null, because the guard below uses it unchecked.
    std::unique_ptr<TBizBase> biz = CreateBizOfID(id, fd);
    if (!biz)
        return false;
    // Declared after `biz`, so it is destroyed first: the active mark is gone before the rule
    // object is freed.
    TActiveBizGuard active(fd, id);
    biz->FFieldChangeds = nullptr;
    biz->FExtParams = nullptr;
    return work(*biz);
}

// Whether the registry entry takes part: present and with a class.
bool IsPresent(const TBizRegItem& item)
{
    return item.ID != BizID_NULL && item.ObjClass;
}

// Answers true only when the value was written. With `checked`, an equal value is left alone and
// answers false, which avoids an edit and post, and the rule runs a post can set off, for nothing.
bool SetRowValue(TSFRowItem* row, TSFRowField* field, const TSVariant& value, bool checked)
{
    if (!row || !field)
        return false;
    if (checked && row->GetPropValue(field) == value)
        return false;
    TSFDataSet* ds = row->SFOwner();
    // When the row is already the one being edited, the value joins that edit and whoever opened
    // it posts it; posting here would end the caller's edit halfway. A row without a data set is
    // written directly.
    const bool ownEdit = ds && ds->EditingObj() != row;
    if (ownEdit)
        ds->Edit(row);
    row->SetPropValue(field, value);
    if (ownEdit)
        ds->Post();
    return true;
}

// The position in this list is the TRowType value: RowTypeOfName("De") finds index 2 and casts it.
// The order must stay in step with the enum, and slot 0 stays empty for the unknown type.
const QStringList& RowTypeNames()
{
    static const QStringList names = {QString(), QStringLiteral("FxGlj"), QStringLiteral("De"), QStringLiteral("Qd"),
        QStringLiteral("Fb"), QStringLiteral("FbFx"), QStringLiteral("DwGc"), QStringLiteral("DxGc"),
        QStringLiteral("FyMbb"), QStringLiteral("FyXm")};
    return names;
}

} // namespace

// ---- mark sets

TFbMarks ReadFbMarks(TSFRowItem* row)
{
    return MarksOfType<TFbMarks>(row, fotFb);
}

TQdMarks ReadQdMarks(TSFRowItem* row)
{
    return MarksOfType<TQdMarks>(row, fotQd);
}

TDeMarks ReadDeMarks(TSFRowItem* row)
{
    return MarksOfType<TDeMarks>(row, fotDe);
}

TFxGljMarks ReadFxGljMarks(TSFRowItem* row)
{
    return MarksOfType<TFxGljMarks>(row, fotFxGlj);
}

// Each kind has its own controlled mark in its own set, so the kind picks which one to test. Kinds
// not listed answer false.
bool IsControledRow(TSFRowItem* row)
{
    switch (TdmlFileData::RowToFileType(row)) {
    case fotFxGlj:
        return ReadFxGljMarks(row).Contains(fgmControled);
    case fotDe:
        return ReadDeMarks(row).Contains(dmControled);
    case fotQd:
        return ReadQdMarks(row).Contains(qmControled);
    case fotFb:
        return ReadFbMarks(row).Contains(fmControled);
    default:
        return false;
    }
}

// ---- registry

const std::vector<TBizRegItem>& BizRegistry()
{
    return Registry();
}

// Growing the vector fills skipped ids with blank entries: registering id 7 first makes eight
// entries, 0 to 6 blank. Registering the same id again replaces the earlier entry.
void RegisterBiz(const TBizRegItem& item)
{
    std::vector<TBizRegItem>& registry = Registry();
    if (registry.size() <= size_t(item.ID))
        registry.resize(size_t(item.ID) + 1);
    registry[size_t(item.ID)] = item;
}

// The entry is blanked, not erased: erasing would shift all higher entries down and break the rule
// that the index is the id.
void UnregisterBiz(TBizID id)
{
    std::vector<TBizRegItem>& registry = Registry();
    if (size_t(id) < registry.size())
        registry[size_t(id)] = TBizRegItem();
}

void ClearBizRegistry()
{
    Registry().clear();
}

// Returned by reference so the host can assign it. CreateBizOfID copies the value into each new
// rule, so a later change does not reach rules that already exist.
TExecDlgProc& DefaultExecDlgProc()
{
    static TExecDlgProc proc;
    return proc;
}

TGetSetParamDlgEvent& DefaultGetSetParamDlg()
{
    static TGetSetParamDlgEvent event;
    return event;
}

// ---- rule class descriptor of the base

std::unique_ptr<TBizBase> TBizClassDesc::Create(TFileDataHandler* fd) const
{
    // The rule gets this descriptor as its class and asks it again later through FClass, so the
    // descriptor must outlive the rules it creates.
    return std::make_unique<TBizBase>(fd, this);
}

// The base refuses, here and in most of the queries below, so a rule takes part in an event only
// when its own descriptor overrides the matching query.
bool TBizClassDesc::CanExec(TSFRowItem*, TFileDataHandler*) const
{
    return false;
}

bool TBizClassDesc::CanApply(TSFRowItem*, TFileDataHandler*) const
{
    return false;
}

bool TBizClassDesc::CanApplyOfRemoveChild(TSFRowItem*, TSFRowItem*, TFileDataHandler*) const
{
    return false;
}

bool TBizClassDesc::CanApplyOfAfterReadData(TSFRowItem*, TFileDataHandler*) const
{
    return false;
}

bool TBizClassDesc::CanApplyOfAfterCopyData(TSFRowItem*, TFileDataHandler*) const
{
    return false;
}

// Unlike the neighbouring queries this one allows by default; a descriptor overrides it to
// restrict.
bool TBizClassDesc::CanPro(TSFRowItem*, TFileDataHandler*) const
{
    return true;
}

bool TBizClassDesc::CanUpdateGljKeyInfo(TSFRowItem*, IGljKeyInfo*, TFileDataHandler*) const
{
    return false;
}

// Answers false while the project is being filled with data or is in the state bsBizRun, and also
// without a project.
bool TBizClassDesc::CanDoOfStates(TFileDataHandler* fd) const
{
    return fd && !fd->BizStates().Contains(bsDataFill) && !fd->BizStates().Contains(bsBizRun);
}

bool TBizClassDesc::CanApplyNestDe(TSFRowItem* row) const
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::CanApplyNestDe(row);
}

// ---- module row helpers

TSysDataHandler* SysDataOfRow(TSFRowItem* row, bool ownOnly)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd || ownOnly)
        return nullptr;
    // A bare pointer is handed out, which does not keep the library alive. It may be used only
    // while the project still holds the library.
    return fd->SysDeData().get();
}

int RowIndexOf(TSFRowItem* row)
{
    return row ? row->Index() : -1;
}

bool IsRowOfClass(TSFRowItem* row, TSFClass* cls)
{
    return row && cls && row->SFClassDef() == cls;
}

bool IsRowOfClasses(TSFRowItem* row, std::span<TSFClass* const> classes)
{
    if (!row)
        return false;
    for (TSFClass* cls : classes)
        if (row->SFClassDef() == cls)
            return true;
    return false;
}

bool IsRowOfDefName(TSFRowItem* row, const QString& defName)
{
    return FileDataOfRow(row) && DefNameOf(row) == defName;
}

// The search starts at 1 because slot 0 is the empty name, so an empty string comes out as
// rtUnknown by falling through. The comparison is exact, including case.
TRowType RowTypeOfName(const QString& defName)
{
    const QStringList& names = RowTypeNames();
    for (int i = 1; i < names.size(); ++i)
        if (names[i] == defName)
            return TRowType(i);
    return rtUnknown;
}

TRowType GetRowType(TSFRowItem* row)
{
    // The class's kind is cached on the class: no name comparison per call.
    switch (TdmlFileData::RowToFileType(row)) {
    case fotFxGlj:
        return rtFxGlj;
    case fotDe:
        return rtDe;
    case fotQd:
        return rtQd;
    case fotFb:
        return rtFb;
    case fotFbFx:
        return rtFbFx;
    case fotDwGc:
        return rtDwGc;
    case fotDxGc:
        return rtDxGc;
    case fotFyMbb:
        return rtFyMbb;
    case fotFyXm:
        return rtFyXm;
    default:
        return rtUnknown;
    }
}

const QString& RowTypeName(TRowType type)
{
    return RowTypeNames()[int(type) < RowTypeCount ? int(type) : 0];
}

TFileObjType GetClassObjType(TSFClass* cls)
{
    return cls ? TdmlFileData::RowToFileType(cls) : fotUnknown;
}

// Looks at direct children only and answers the first match. A field belongs to one class, so a
// child of another class is skipped before its value is read with that field.
TSFRowItem* FindChildByFieldValue(TSFRowItem* parent, TSFRowField* field, const TSVariant& value)
{
    if (!parent || !field)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (child->ClassDef() == field->DefClass() && child->GetPropValue(field) == value)
            return child;
    }
    return nullptr;
}

TSFRowItem* FindChildByFieldName(TSFRowItem* parent, const QString& fieldName, const TSVariant& value)
{
    if (!parent || parent->Count() == 0)
        return nullptr;
    // The field is looked up on the first child's class. Among mixed children only those of the
    // same class as the first can match; for others use FindChildByFieldValue with the right
    // field.
    return FindChildByFieldValue(parent, parent->GetChildren(0)->GetFieldByName(fieldName), value);
}

TSFRowItem* FindChildOfClass(TSFRowItem* parent, TSFClass* cls)
{
    if (!parent || !cls)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == cls)
            return parent->GetChildren(i);
    return nullptr;
}

TSFRowItem* FindChildOfKind(TSFRowItem* parent, int kind)
{
    return FindChildByFieldName(parent, QStringLiteral("Kind"), TSVariant(kind));
}

bool DeleteRowFromParent(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    if (!parent)
        return false;
    parent->DeleteItem(row->Index());
    return true;
}

// Plain fields have a negative AggIndex and are refused. `create` decides whether GetAggObj or
// QueryAggObj answers.
TSFRowItem* GetAggObjByName(TSFRowItem* row, const QString& fieldName, bool create)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    if (!field || field->AggIndex() < 0)
        return nullptr;
    return create ? row->GetAggObj(field) : row->QueryAggObj(field);
}

int GetRowKindVal(TSFRowItem* row)
{
    return GetRowIntValByName(row, QStringLiteral("Kind"));
}

// A missing row or field reads as 0, as a stored 0 does. Where the difference matters use
// GetRowValByName, which answers false and leaves `value` untouched.
double GetRowFloatValByName(TSFRowItem* row, const QString& fieldName)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    return field ? row->GetPropAsFloat(field) : 0;
}

int GetRowIntValByName(TSFRowItem* row, const QString& fieldName)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    return field ? row->GetPropAsInteger(field) : 0;
}

QString GetRowStrValByName(TSFRowItem* row, const QString& fieldName)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    return field ? row->GetPropAsString(field) : QString();
}

bool GetRowValByName(TSFRowItem* row, const QString& fieldName, TSVariant& value)
{
    TSFRowField* field = row ? row->GetFieldByName(fieldName) : nullptr;
    if (!field)
        return false;
    value = row->GetPropValue(field);
    return true;
}

bool SetRowVal(TSFRowItem* row, TSFRowField* field, const TSVariant& value, bool checked)
{
    return SetRowValue(row, field, value, checked);
}

bool SetRowValByName(TSFRowItem* row, const QString& fieldName, const TSVariant& value, bool checked)
{
    return SetRowValue(row, row ? row->GetFieldByName(fieldName) : nullptr, value, checked);
}

// Moves `index` to the start of the run of blank or controlled rows that ends at it; an index out
// of range starts from the last child. With five children, 3 and 4 blank, and index -1, the loop
// sets 4, then 3, and stops at row 2, leaving 3. When the starting row is an ordinary one, `index`
// keeps its value, even one out of range.
void SkipBlankRowsBack(TSFRowItem* parent, int& index)
{
    if (!parent || parent->Count() == 0)
        return;
    int i = index >= 0 && index < parent->Count() ? index : parent->Count() - 1;
    while (i >= 0) {
        TSFRowItem* child = parent->GetChildren(i);
        if (!child->RowState().Has(rsBlank) && !IsControledRow(child))
            break;
        index = i;
        --i;
    }
}

// Answers the 1-based character position of the item, not its number in the list, and 0 when
// absent. For "1" in "11,1" the hits at 0 and 1 fail the comma test, the hit at 3 passes, and the
// answer is 4.
int PosOfCommaItem(const QString& item, const QString& list)
{
    // Tested before the empty check, so an empty item in an empty list counts as found at 1, while
    // an empty item in any other list is absent.
    if (item == list)
        return 1;
    if (item.isEmpty())
        return 0;
    // Every occurrence is tried: an item that is also the tail of an earlier one ("1" in "11,1")
    // is still found.
    for (qsizetype pos = list.indexOf(item); pos >= 0; pos = list.indexOf(item, pos + 1)) {
        const qsizetype end = pos + item.size();
        const bool startOk = pos == 0 || list[pos - 1] == u',';
        const bool endOk = end == list.size() || list[end] == u',';
        if (startOk && endOk)
            return int(pos) + 1;
    }
    return 0;
}

// Removes the first occurrence together with one comma, so no double, leading or trailing comma is
// left behind. "2" from "1,2,3": position 3 gives start 2, moved to 1 with length 2, and ",2"
// goes, leaving "1,3". "1" from "1,2": start 0 and length 2 take "1," and leave "2".
QString DeleteMarkedPart(const QString& item, const QString& list)
{
    const int pos = PosOfCommaItem(item, list);
    if (pos == 0)
        return list;
    if (item == list)
        return QString();
    qsizetype start = pos - 1;
    qsizetype length = item.size();
    if (start > 0) {
        --start; // the comma before it
        ++length;
    } else {
        ++length; // the first item of a longer list: the comma after it
    }
    QString result = list;
    result.remove(start, length);
    return result;
}

// The difference is rounded, not the two values: 1.00004 against 1 gives 0.4, rounds to 0 and
// counts as equal, while 1.00006 gives 0.6 and answers 1. Equality here does not carry over: 0
// equals 0.00004 and that equals 0.00008, yet 0 and 0.00008 differ. It is therefore no ordering
// for a sort.
int CompareAt4Dec(double a, double b)
{
    const double d = std::round((a - b) * 10000.0);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// Climbs in two steps: first to the nearest De row, the row itself included, then on as long as
// the direct parent is also a De row. A row of another kind between two De rows ends the second
// climb, so the inner one is the answer.
TSFRowItem* GetMasterDeRow(TSFRowItem* row)
{
    TSFRowItem* de = row;
    while (de && !IsDe(de))
        de = de->SFParent();
    if (!de)
        return nullptr;
    while (IsDe(de->SFParent()))
        de = de->SFParent();
    return de;
}

// ---- TCustomBiz

TSFRowItem* TCustomBiz::FindChild(TSFRowItem* parent, TSFRowField* field, const TSVariant& value)
{
    return FindChildByFieldValue(parent, field, value);
}

TSFRowItem* TCustomBiz::FindChild(TSFRowItem* parent, const QString& fieldName, const TSVariant& value)
{
    return FindChildByFieldName(parent, fieldName, value);
}

double TCustomBiz::GetRowFloatVal(TSFRowItem* row, const QString& fieldName)
{
    return GetRowFloatValByName(row, fieldName);
}

int TCustomBiz::GetRowIntVal(TSFRowItem* row, const QString& fieldName)
{
    return GetRowIntValByName(row, fieldName);
}

QString TCustomBiz::GetRowStrVal(TSFRowItem* row, const QString& fieldName)
{
    return GetRowStrValByName(row, fieldName);
}

bool TCustomBiz::SetRowFieldVal(TSFRowItem* row, TSFRowField* field, const TSVariant& value, bool checked)
{
    return SetRowValue(row, field, value, checked);
}

bool TCustomBiz::SetRowFieldVal(TSFRowItem* row, const QString& fieldName, const TSVariant& value, bool checked)
{
    return SetRowValByName(row, fieldName, value, checked);
}

// Copies one field to another within the same row. The write is checked, so it answers false when
// both already hold the same value.
bool TCustomBiz::SetRowFieldVal(TSFRowItem* row, TSFRowField* destField, TSFRowField* srcField)
{
    if (!row || !srcField)
        return false;
    return SetRowValue(row, destField, row->GetPropValue(srcField), true);
}

// ---- TBizBase

TBizBase::TBizBase(TFileDataHandler* fd, TBizClass cls) : FFileData(fd), FClass(cls ? cls : ClassDesc())
{
    // Points at the data set inside the project; the rule does not own it and must not outlive the
    // project.
    FDataSet = fd ? &fd->sdFile() : nullptr;
}

TBizClass TBizBase::ClassDesc()
{
    static const TBizClassDesc desc;
    return &desc;
}

TSFRowItem* TBizBase::FindOfBaseByProKind(const QString& code, int proKind, const QString& prefix, int deGf)
{
    // BizAssert only reports and returns, so the condition has to be tested again below to leave
    // the method.
    BizAssert(proKind != 0, QStringLiteral("需要传入专业"));
    if (proKind == 0)
        return nullptr;
    QString usedPrefix = prefix;
    // A prefix given by the caller wins. Otherwise the rule's own id picks it, which works only
    // for rules made by CreateBizOfID, since that is where FBizID is set.
    if (usedPrefix.isEmpty()) {
        if (FBizID == BizID_CzXs)
            usedPrefix = QStringLiteral("#2");
        else if (FBizID == BizID_ZmXs)
            usedPrefix = QStringLiteral("#1");
    }
    // The key is the number, the prefix and the code joined without separators: proKind 3 and code
    // "A1" in the rule BizID_CzXs give "3#2A1".
    const QString key = QString::number(proKind) + usedPrefix + code;
    // A deGf of 0 means the caller has no preference, and the project's own value is used.
    if (deGf == 0 && FFileData)
        deGf = int(FFileData->DeGf());
    return FindOfBase(key, deGf);
}

bool TBizBase::Exec(TSFRowItem*, void* params)
{
    FDwGcProKind = dgkUnknown;
    FExtParams = params;
    return false;
}

// The project is taken from the first row and used to test every row, so the rows must belong to
// one project. Rows the rule refuses are skipped, and the answer is true even for an empty list.
bool TBizBase::ExecRows(std::span<TSFRowItem* const> rows, void* params)
{
    TFileDataHandler* fd = rows.empty() ? nullptr : FileDataOfRow(rows.front());
    for (TSFRowItem* row : rows)
        if (FClass->CanExec(row, fd))
            Exec(row, params);
    return true;
}

bool TBizBase::DoApply(TSFRowItem*, void* extParams)
{
    FExtParams = extParams;
    return false;
}

// Here the rows are tested against the project the rule was created for, not the one the rows come
// from, as ExecRows does.
bool TBizBase::ApplyRows(std::span<TSFRowItem* const> rows, void* extParams)
{
    for (TSFRowItem* row : rows)
        if (FClass->CanApply(row, FFileData))
            DoApply(row, extParams);
    return true;
}

bool TBizBase::DoRemoveChild(TSFRowItem*, TSFRowItem*)
{
    return false;
}

// The defaults form a chain: after a copy the rule does what it does after reading, and after
// reading it applies itself without parameters. A rule that overrides only DoApply thus serves all
// three events, provided its descriptor allows them.
bool TBizBase::DoAfterReadData(TSFRowItem* row)
{
    return DoApply(row, nullptr);
}

bool TBizBase::DoAfterCopyData(TSFRowItem* row)
{
    return DoAfterReadData(row);
}

bool TBizBase::DoReferChanged(TSFRowItem*)
{
    return false;
}

bool TBizBase::DoUpdateGljKeyInfo(TSFRowItem*, IGljKeyInfo*)
{
    return false;
}

void TBizBase::UpdateTotalStep(int total)
{
    // Integer percent per step: a total of 3 gives 33, so three steps add up to 99, not 100. A
    // total of zero or less would divide by zero or go backwards and is replaced by a step of 1.
    FStepVal = total <= 0 ? 1 : 100 / total;
}

bool TBizBase::Apply(TSFRowItem* row, TFileDataHandler* fd, void* extParams)
{
    if (!FClass->CanApply(row, fd))
        return false;
    // Stored before the call because an override of DoApply need not call the base, which would
    // otherwise store it.
    FExtParams = extParams;
    return DoApply(row, extParams);
}

// The cast is unchecked: BizExtData must hold nothing but a TBizExtFileData, which is what
// EnsureBizExtData puts there.
TBizExtFileData* TBizBase::ExtData(TFileDataHandler* fd)
{
    return fd ? static_cast<TBizExtFileData*>(fd->BizExtData.get()) : nullptr;
}

TSFRowItem* TBizBase::GetDwGcOfRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    return fd ? row->GetAncestorOf(fd->Class(ClassId::DwGc), true) : nullptr;
}

// Goes up to the unit row and then down to its FbFx child, so it also works for rows outside the
// FbFx branch. GetFbFxRow, by contrast, only looks upwards unless it is given the unit row itself.
TSFRowItem* TBizBase::GetFbFxOfRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd)
        return nullptr;
    if (row->SFClassDef() == fd->Class(ClassId::FbFx))
        return row;
    return FindChildOfClass(GetDwGcOfRow(row), fd->Class(ClassId::FbFx));
}

TSFRowItem* TBizBase::GetGcOfRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd)
        return nullptr;
    // The order of the list decides, not nearness: a DwGc ancestor is answered before any DxGc or
    // QtGc one is looked for.
    for (ClassId id : {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc})
        if (TSFRowItem* gc = row->GetAncestorOf(fd->Class(id), true))
            return gc;
    return nullptr;
}

TSFRowItem* TBizBase::GetParentRow(TSFRowItem* row, TSFClass* cls, bool includeSelf)
{
    return row && cls ? row->GetAncestorOf(cls, includeSelf) : nullptr;
}

TSFRowItem* TBizBase::PrevRow(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    return parent && row->Index() > 0 ? parent->GetChildren(row->Index() - 1) : nullptr;
}

TSFRowItem* TBizBase::NextRow(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    return parent && row->Index() + 1 < parent->Count() ? parent->GetChildren(row->Index() + 1) : nullptr;
}

bool TBizBase::IsLastRowOfParent(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    return parent && row->Index() == parent->Count() - 1;
}

TSFRowItem* TBizBase::GetChildRowOfField(TSFRowItem* parent, TSFRowField* field, const TSVariant& value)
{
    return FindChildByFieldValue(parent, field, value);
}

TSFRowItem* TBizBase::GetChildRowOfField(TSFRowItem* parent, const QString& fieldName, const TSVariant& value)
{
    return FindChildByFieldName(parent, fieldName, value);
}

// The nearest non-zero kind on the way up to the root, starting with the row itself. Rows without
// a "Kind" field read as 0 and are passed over. GetRowProKind looks at the row alone.
int TBizBase::GetRowKind(TSFRowItem* row)
{
    for (TSFRowItem* r = row; r; r = r->SFParent())
        if (int kind = GetRowKindVal(r))
            return kind;
    return 0;
}

int TBizBase::GetRowProKind(TSFRowItem* row)
{
    return GetRowKindVal(row);
}

TJjGfKind TBizBase::GetJjKind() const
{
    return FFileData ? FFileData->JjGf() : TJjGfKind(0);
}

bool TBizBase::SetMarksOfDe(TSFRowItem* row, TDeMarks enter, TDeMarks leave)
{
    if (!IsDe(row))
        return false;
    // Marks are added first and removed after, so a mark in both sets ends up cleared. Bits 0101
    // with enter 0010 and leave 0001 become 0111 and then 0110. The checked write makes the method
    // answer true only when the marks really changed.
    const uint64_t bits = (ReadDeMarks(row).ToBits() | enter.ToBits()) & ~uint64_t(leave.ToBits());
    return SetRowValByName(row, QStringLiteral("Mark"), TSVariant(int64_t(bits)), true);
}

bool TBizBase::SetMarksOfFxGlj(TSFRowItem* row, TFxGljMarks enter, TFxGljMarks leave)
{
    // The kind must be tested first: for another kind the read gives an empty set, and writing
    // that back would wipe the row's own marks.
    if (TdmlFileData::RowToFileType(row) != fotFxGlj)
        return false;
    const uint64_t bits = (ReadFxGljMarks(row).ToBits() | enter.ToBits()) & ~uint64_t(leave.ToBits());
    return SetRowValByName(row, QStringLiteral("Mark"), TSVariant(int64_t(bits)), true);
}

bool TBizBase::HasDeTagKind(TSFRowItem* row, QChar tag)
{
    return IsDe(row) && GetRowStrValByName(row, QStringLiteral("Bj")).contains(tag);
}

bool TBizBase::IsNestDe(TSFRowItem* row)
{
    return IsDe(row) && IsDe(row->SFParent());
}

// Any De ancestor counts, even with rows of other kinds in between, while IsNestDe looks at the
// direct parent only.
bool TBizBase::IsFxDeRow(TSFRowItem* row)
{
    if (!IsDe(row))
        return false;
    for (TSFRowItem* p = row->SFParent(); p; p = p->SFParent())
        if (IsDe(p))
            return true;
    return false;
}

// A De row that is not nested always passes; a nested one passes only if the rule's descriptor
// accepts it.
bool TBizBase::CanApplyDeFun(TSFRowItem* row) const
{
    if (!IsDe(row))
        return false;
    return !IsNestDe(row) || FClass->CanApplyNestDe(row);
}

bool TBizBase::CanIncludeDeChild(TSFRowItem* row)
{
    static const QStringList names = {QStringLiteral("QtGc"), QStringLiteral("DxGc"), QStringLiteral("DwGc"),
        QStringLiteral("FbFx"), QStringLiteral("Fb"), QStringLiteral("Qd"), QStringLiteral("De"), QStringLiteral("Cs"),
        QStringLiteral("DjCs")};
    return row && names.contains(DefNameOf(row));
}

void TBizBase::CopyRowFieldsValue(TSFRowItem* dest, TSFRowItem* src)
{
    if (!dest || !src)
        return;
    TSFDataSet* ds = dest->SFOwner();
    // The same rule as in SetRowValue: an edit the caller already opened on this row is used and
    // left open.
    const bool ownEdit = ds && ds->EditingObj() != dest;
    if (ownEdit)
        ds->Edit(dest);
    TSClass* cls = dest->ClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        // Only plain editable data fields are copied; aggregate objects are left out, as their
        // content is rows and not a value.
        if (field->FieldOption() != rfoData || field->AggIndex() >= 0 || field->EditIndex() < 0)
            continue;
        // Fields are paired by name, so the two rows may be of different classes. A field the
        // source lacks keeps its value in the destination.
        if (TSFRowField* srcField = src->GetFieldByName(field->FieldName()))
            dest->SetPropValue(field, src->GetPropValue(srcField));
    }
    if (ownEdit)
        ds->Post();
}

// Empties the object but keeps it: its child rows go and its editable data fields are set to an
// empty value. Null is accepted, so a query result can be passed in directly.
void TBizBase::CleanAggRowData(TSFRowItem* aggRow)
{
    if (!aggRow)
        return;
    aggRow->ClearItems();
    TSFDataSet* ds = aggRow->SFOwner();
    const bool ownEdit = ds && ds->EditingObj() != aggRow;
    if (ownEdit)
        ds->Edit(aggRow);
    TSClass* cls = aggRow->ClassDef();
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        if (field->FieldOption() == rfoData && field->AggIndex() < 0 && field->EditIndex() >= 0)
            aggRow->SetPropValue(field, TSVariant());
    }
    if (ownEdit)
        ds->Post();
}

void TBizBase::CleanRowDataOfFieldDefs(TSFRowItem* row, std::span<TSFRowField* const> fields)
{
    if (!row)
        return;
    TSFDataSet* ds = row->SFOwner();
    BizAssert(!ds || !ds->EditingObj(), QStringLiteral("不要在编辑状态调用，有AggField时无法正常清除"));
    // Aggregates are cleaned before the row's own edit is opened, because CleanAggRowData opens
    // and posts an edit of its own for each of them. The plain fields then follow together in a
    // single edit.
    for (TSFRowField* field : fields)
        if (field && field->AggIndex() >= 0 && field->FieldOption() == rfoData)
            CleanAggRowData(row->QueryAggObj(field));
    const bool ownEdit = ds && ds->EditingObj() != row;
    if (ownEdit)
        ds->Edit(row);
    for (TSFRowField* field : fields)
        if (field && field->AggIndex() < 0 && field->FieldOption() == rfoData && field->EditIndex() >= 0)
            row->SetPropValue(field, TSVariant());
    if (ownEdit)
        ds->Post();
}

TSFRowItem* TBizBase::FindOfBase(const QString& key, int deGf)
{
    BizAssert(!key.isEmpty(), QStringLiteral("没有传入Key"));
    if (key.isEmpty() || !FFileData)
        return nullptr;
    // In this mode the SysQdData library is asked first, and a hit there wins whatever deGf says.
    // A miss falls through to the libraries below.
    if (FFileData->IsQdMode())
        if (std::shared_ptr<TSysDataHandler> qdLib = FFileData->SysQdData())
            if (TSFRowItem* row = qdLib->FindRow(key))
                return row;
    // The local pointer holds the library only during the lookup. The row answered is a bare
    // pointer into it, so it stays valid only while something else still holds the library.
    std::shared_ptr<TSysDataHandler> lib;
    switch (TJjGfKind(deGf)) {
    case jgk2kDe:
    case jgk16De:
    case jgk18GlDe:
    case jgkGsZbDe:
    case jgk22GlDe:
        lib = FFileData->GetSysDB(TJjGfKind(deGf));
        break;
    // Only the values listed above have a library of their own to fetch; any other deGf is served
    // by the project's current one.
    default:
        lib = FFileData->SysDeData();
        break;
    }
    return lib ? lib->FindRow(key) : nullptr;
}

TSFRowItem* TBizBase::FindSubGroupOfBase(int kind, int deGf)
{
    return FindOfBase(TSysDataUtils::BuildSubGroupKey(kind), deGf);
}

TSFRowItem* TBizBase::FindSubGroupOfBaseWithChild(int kind, int subKind, int deGf)
{
    // A group that is not found comes through as a null parent, which FindChildOfKind answers with
    // null.
    return FindChildOfKind(FindSubGroupOfBase(kind, deGf), subKind);
}

// The same lookup as FindSubGroupOfBaseWithChild with the first two arguments swapped: here the
// child's kind comes first and the group's second. Both are plain ints, so the compiler will not
// catch a mix-up.
TSFRowItem* TBizBase::FindSubGroupOfBaseWithPro(int subKind, int proKind, int deGf)
{
    TSFRowItem* group = FindSubGroupOfBase(proKind, deGf);
    return group ? FindChildOfKind(group, subKind) : nullptr;
}

QString TBizBase::GetDeKeyOf(const QString& bh, int proKind)
{
    return DeGljKindName(TDeGljKind(proKind)) + bh;
}

TSFRowItem* TBizBase::ImportDeOfBase(const QString& bh, TSFRowItem* parentRow, int insertIdx)
{
    if (!FFileData || !parentRow || bh.isEmpty())
        return nullptr;
    // The reader is fetched before anything is inserted, so a project without one leaves no empty
    // row behind.
    std::shared_ptr<ISysDataReader> reader = FFileData->GetDeDBReader(parentRow);
    if (!reader)
        return nullptr;
    const QString key = GetDeKeyOf(bh, int(GetDeKindOfRow(*FFileData, parentRow)));
    // A negative index, or one past the end, appends: with four children both -1 and 9 become 4.
    const int index = insertIdx < 0 || insertIdx > parentRow->Count() ? parentRow->Count() : insertIdx;
    TSFRowItem* de = parentRow->Insert(index, FFileData->Class(ClassId::De));
    reader->ReadDataInto(key, de, true);
    return de;
}

// Must be matched by EndState with the same state and row. Unlike TBizStateGuard nothing ends the
// state when an exception leaves the rule in between.
void TBizBase::BeginState(TBizState state, TSFRowItem* row)
{
    if (FFileData)
        FFileData->BeginBizState(state, row);
}

void TBizBase::EndState(TBizState state, TSFRowItem* row)
{
    if (FFileData)
        FFileData->EndBizState(state, row);
}

void TBizBase::UpdateProgressFun(int total, TProgressStepFun fun)
{
    FLStepFun = std::move(fun);
    UpdateTotalStep(total);
}

TSFRowItem* TBizBase::GetFbFxRow(TSFRowItem* row)
{
    if (!row)
        throw EBizException(QStringLiteral("获取分部分项行，需要传入单位工程节点"));
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd)
        return nullptr;
    if (row->SFClassDef() == fd->Class(ClassId::DwGc))
        return FindChildOfClass(row, fd->Class(ClassId::FbFx));
    return row->GetAncestorOf(fd->Class(ClassId::FbFx), true);
}

// Starts from the row itself when it is a Cs row, otherwise from the "Cs" object of its unit. That
// object is only queried, and when it is absent the answer is null.
TSFRowItem* TBizBase::GetDjCsRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd)
        return nullptr;
    TSFRowItem* cs = row->SFClassDef() == fd->Class(ClassId::Cs) ? row : nullptr;
    if (!cs)
        if (TSFRowItem* dwGc = row->GetAncestorOf(fd->Class(ClassId::DwGc), true))
            cs = dwGc->QueryAggObjByName(QStringLiteral("Cs"));
    return FindChildOfClass(cs, fd->Class(ClassId::DjCs));
}

bool TBizBase::IsChangedField(TSFRowField* field) const
{
    // No change data means a plain run through RunBiz rather than a field edit, and then every
    // field counts as changed.
    return !FFieldChangeds || TFileDataHandler::IsFieldChanged(field, *FFieldChangeds);
}

std::unique_ptr<TBizBase> CreateBizOfID(TBizID id, TFileDataHandler* fd)
{
    const TBizRegItem* item = RegItemOf(id);
    if (!item || !item->ObjClass)
        return nullptr;
    std::unique_ptr<TBizBase> biz = item->ObjClass->Create(fd);
    // The id, the dialogs and the title are set only after construction, so a rule's constructor
    // cannot use them yet. Change data and parameters are not set here but by the callers.
    biz->FBizID = id;
    biz->FOnExecDlg = DefaultExecDlgProc();
    biz->FOnGetSetParamDlg = DefaultGetSetParamDlg();
    biz->FDefaultDlg = item->DlgID;
    biz->FDefaultDlgTitle = item->Caption;
    return biz;
}

// ---- listener tables

void TRowObjListenerData::Add(TBizID id, const QString& fieldList)
{
    // One counter per editable field, made at the first Add. It holds how many listed entries name
    // that field, so Exists can refuse a change without going through the rules.
    if (Fields.empty())
        Fields.assign(size_t(FClass->EditFieldCount()), 0);
    TChangeFields item;
    item.ID = id;
    for (const QString& part : fieldList.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        auto* field = static_cast<TSFRowField*>(FClass->GetFieldByName(name));
        // Unknown names and fields that cannot be edited are dropped without a report, whereas
        // fields beyond MaxFields are reported below.
        if (!field || field->EditIndex() < 0 || field->EditIndex() >= int(Fields.size()))
            continue;
        if (item.Count >= TChangeFields::MaxFields) {
            BizAssert(false, QStringLiteral("定义的监听字段超出最大数量"));
            continue;
        }
        ++Fields[size_t(field->EditIndex())];
        item.Fields[size_t(item.Count++)] = field->EditIndex();
    }
    // Added even when no field was accepted. Such a rule is not woken by an edit with change data,
    // but BizAfterReadRow still reaches it, as that goes through the items and not their fields.
    Items.push_back(item);
}

bool TRowObjListenerData::Exists(const TFieldChangedData* changed) const
{
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i] > 0 && (!changed || TFileDataHandler::IsEditFlagSet(int(i), *changed)))
            return true;
    return false;
}

// Answers the rule's id when at least one of its fields changed, BizID_NULL otherwise. Without
// change data the rule always counts as concerned. An index out of range throws.
TBizID TRowObjListenerData::InChangeFields(int index, const TFieldChangedData* changed) const
{
    const TChangeFields& item = Items.at(size_t(index));
    if (!changed)
        return item.ID;
    for (int i = 0; i < item.Count; ++i)
        if (TFileDataHandler::IsEditFlagSet(item.Fields[size_t(i)], *changed))
            return item.ID;
    return BizID_NULL;
}

// Builds the tables from the registry as it is now; rules registered later are not heard for this
// project. Entries go in by rising id, which is also the order the rules of one row type run in.
TFileDataNotifyData::TFileDataNotifyData(TFileDataHandler* fd) : FFD(fd)
{
    const std::vector<TBizRegItem>& registry = BizRegistry();
    for (size_t i = 1; i < registry.size(); ++i) {
        const TBizRegItem& item = registry[i];
        if (item.ID == BizID_NULL && item.EditNotify.isEmpty())
            continue;
        // Pairs are split at semicolons, and the fields follow the equals sign: "De=A,B;Qd" makes
        // the rule listen to A and B of De rows and to Qd rows without any field.
        for (const QString& pair : item.EditNotify.split(u';', Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(u'=');
            const QString className = (eq < 0 ? pair : pair.left(eq)).trimmed();
            const QString fieldList = eq < 0 ? QString() : pair.mid(eq + 1);
            auto* cls = static_cast<TSFClass*>(FFD->sdFile().GetSClassByName(className));
            // A wrong class name in a registration is an error of the program, so it throws rather
            // than leave a rule silently deaf. The row type needs an entry in RowTypeNames as
            // well.
            if (!cls || cls->DefName() != className)
                throw EBizException(QStringLiteral("注册监听行对象错误，%1类在文件对象中未定义!").arg(className));
            const TRowType type = RowTypeOfName(className);
            if (type == rtUnknown)
                throw EBizException(QStringLiteral("注册监听行对象错误，%1 类型行TRowType未定义!").arg(className));
            std::unique_ptr<TRowObjListenerData>& data = FItems[size_t(type)];
            if (!data)
                data = std::make_unique<TRowObjListenerData>(cls);
            data->Add(item.ID, fieldList);
        }
    }
}

TBizExtFileData::TBizExtFileData(TFileDataHandler* owner)
    : FOwner(owner)
{
    ListenerData = std::make_unique<TFileDataNotifyData>(owner);
}

TBizExtFileData::~TBizExtFileData() = default;

// ---- TRowItemList

void TRowItemList::FillChildren(TSFRowItem* parent)
{
    // Cleared before the parent is checked, so a null parent leaves an empty list and not the
    // previous rows.
    FRows.clear();
    BizAssert(parent != nullptr, QStringLiteral("传入参数错误"));
    if (!parent)
        return;
    for (int i = 0; i < parent->Count(); ++i)
        FRows.push_back(parent->GetChildren(i));
}

void TRowItemList::AppendFrom(std::span<TSFRowItem* const> rows)
{
    FRows.insert(FRows.end(), rows.begin(), rows.end());
}

QString TRowItemList::IDList() const
{
    QStringList ids;
    // A null entry is written as 0, so the positions in the text still match the list, as in
    // "12,0,15".
    for (TSFRowItem* row : FRows)
        ids << QString::number(row ? row->Id() : 0);
    return ids.join(u',');
}

void TRowItemList::RemoveOtherRows(const QString& fieldName, int value)
{
    // Only the first row is asked whether the field exists; if it lacks it, the list stays as it
    // is. Later rows without the field read as 0 and go, unless 0 is the value looked for.
    if (FRows.empty() || !FRows.front() || !FRows.front()->GetFieldByName(fieldName))
        return;
    // Runs from the end so that erasing does not shift rows not yet visited. The unsigned index is
    // tested before it is lowered, so it stops correctly at 0.
    for (size_t i = FRows.size(); i-- > 0;)
        if (GetRowIntValByName(FRows[i], fieldName) != value)
            FRows.erase(FRows.begin() + std::ptrdiff_t(i));
}

void TRowItemList::RemoveOtherRows(const QString& fieldName, const QString& value)
{
    if (FRows.empty() || !FRows.front() || !FRows.front()->GetFieldByName(fieldName))
        return;
    for (size_t i = FRows.size(); i-- > 0;)
        if (GetRowStrValByName(FRows[i], fieldName) != value)
            FRows.erase(FRows.begin() + std::ptrdiff_t(i));
}

// ---- gates and dispatchers

bool CanRunBiz(TFileDataHandler* fd)
{
    // The common gate of the dispatchers: no rules without the extension data, during an undo, or
    // while the file is calculating.
    return fd && fd->BizExtData && !fd->IsDeHisUndoing && !fd->sdFile().Calculating();
}

// Rows still being cloned are refused whatever their kind. Of the controlled marks only those of
// De, FxGlj and Fb rows count here; a controlled Qd row passes, although IsControledRow answers
// true for it.
bool IsBizRowEnabled(TSFRowItem* row)
{
    if (!row || row->RuntimeStates().Has(rrtCloning))
        return false;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotDe:
        return !ReadDeMarks(row).Contains(dmControled);
    case fotFxGlj:
        return !ReadFxGljMarks(row).Contains(fgmControled);
    case fotFb:
        return !ReadFbMarks(row).Contains(fmControled);
    default:
        return true;
    }
}

bool CanApplyNestDe(TSFRowItem* row)
{
    const bool nested = IsDe(row) && TBizBase::IsNestDe(row);
    BizAssert(nested, QStringLiteral("外部使用需要判断是否是嵌套定额 IsNestDe(ARow)"));
    if (!nested)
        return false;
    TSFRowItem* parent = row->SFParent();
    // Exactly one level of nesting is accepted, and only below a parent marked dmZhDe. A De row
    // two levels down is refused because its parent is itself nested.
    return IsDe(parent) && !IsDe(parent->SFParent()) && ReadDeMarks(parent).Contains(dmZhDe);
}

bool BizAfterCopyRows(std::span<TSFRowItem* const> rows)
{
    // The first row that has a project decides it for the whole batch, and null rows are skipped.
    // Without any project nothing is run.
    TFileDataHandler* fd = nullptr;
    for (TSFRowItem* row : rows)
        if (row && (fd = FileDataOfRow(row)))
            break;
    if (!fd)
        return false;
    // Held over the whole batch, so the state also covers the time between rows; BizAfterCopyRow
    // begins it once more for each row.
    TBizStateGuard copying(fd, bsDataIsCopy);
    for (TSFRowItem* row : rows)
        if (row)
            BizAfterCopyRow(row);
    return true;
}

bool BizAfterCopyRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!CanRunBiz(fd) || !IsBizRowEnabled(row))
        return false;
    TBizStateGuard copying(fd, bsDataIsCopy);
    bool result = false;
    // A copy, so a rule that registers or removes others while running cannot invalidate the loop.
    // RunBiz looks in the live registry again, so an entry removed meanwhile is no longer run.
    const std::vector<TBizRegItem> registry = BizRegistry();
    for (const TBizRegItem& item : registry)
        if (IsPresent(item) && item.ObjClass->CanApplyOfAfterCopyData(row, fd))
            result = RunBiz(item.ID, fd, [row](TBizBase& biz) { return biz.DoAfterCopyData(row); });
    return result;
}

bool BizAfterReadRow(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!CanRunBiz(fd) || !IsBizRowEnabled(row))
        return false;
    TBizExtFileData* ext = TBizBase::ExtData(fd);
    // Reading asks the listener table of the row's type, not the whole registry as copying does. A
    // rule is offered the row only if its EditNotify names that type.
    TRowObjListenerData* listeners = ext && ext->ListenerData ? ext->ListenerData->Items(GetRowType(row)) : nullptr;
    if (!listeners)
        return false;
    bool result = false;
    for (int i = 0; i < listeners->Count(); ++i) {
        const TBizID id = listeners->Items[size_t(i)].ID;
        TBizClass cls = ClassOfID(id);
        if (cls && cls->CanApplyOfAfterReadData(row, fd))
            result = RunBiz(id, fd, [row](TBizBase& biz) { return biz.DoAfterReadData(row); });
    }
    return result;
}

bool BizAfterRemoveChild(TSFRowItem* parent, TSFRowItem* child)
{
    if (!parent || !child)
        return false;
    TFileDataHandler* fd = FileDataOfRow(parent);
    if (!CanRunBiz(fd) || !IsBizRowEnabled(parent))
        return false;
    // Nothing is run when the parent is itself being deleted or is a cached object, or when the
    // removed child was only a blank row.
    if (parent->RuntimeStates().Has(rrtDeleting) || parent->RuntimeStates().Has(rrtDeleted)
        || parent->RowState().Has(rsCachedObj) || child->RowState().Has(rsBlank))
        return false;
    const std::vector<TBizRegItem> registry = BizRegistry();
    for (const TBizRegItem& item : registry)
        if (IsPresent(item) && item.ObjClass->CanApplyOfRemoveChild(parent, child, fd))
            RunBiz(item.ID, fd, [parent, child](TBizBase& biz) { return biz.DoRemoveChild(parent, child); });
    // Holds only when the parent is a top De row: for a nested one GetMasterDeRow answers a row
    // further up, and no adjustment follows here.
    if (TdmlFileData::RowToFileType(child) == fotFxGlj && GetMasterDeRow(parent) == parent)
        TbizDeMc::Adjust(parent);
    return false;
}

bool BizOnFieldsChanged(TFileDataHandler* fd, TSFRowItem* row, const TFieldChangedData* changed)
{
    // Every post comes here: the listener table is asked first, it is the cheapest refusal.
    TBizExtFileData* ext = TBizBase::ExtData(fd);
    if (!ext || !ext->ListenerData || ext->ListenerData->IsEmpty() || !row)
        return false;
    const TRowType type = GetRowType(row);
    TRowObjListenerData* listeners = type == rtUnknown ? nullptr : ext->ListenerData->Items(type);
    if (!listeners || !CanRunBiz(fd) || !IsBizRowEnabled(row) || FileDataOfRow(row) != fd)
        return false;
    const bool nestDe = type == rtDe && TBizBase::IsNestDe(row);
    // Null change data lets the row through as soon as the type has any listened field.
    if (!listeners->Exists(changed))
        return false;
    std::array<bool, BizID_count> results {};
    for (int i = 0; i < listeners->Count(); ++i) {
        const TBizID id = listeners->InChangeFields(i, changed);
        TBizClass cls = id == BizID_NULL ? nullptr : ClassOfID(id);
        // Asked anew for each rule just before it would run, because an earlier rule in this loop
        // may have changed the row. A nested De row additionally needs the rule's consent.
        if (!cls || (nestDe && !cls->CanApplyNestDe(row)) || !cls->CanApply(row, fd) || !fd->BizCanExec(int(id), row))
            continue;
        const bool result = BizApplyOnFieldChange(id, fd, row, changed);
        if (size_t(id) < results.size())
            results[size_t(id)] = result;
    }
    // At most one closing Adjust, however many rules changed something: the loop stops at the
    // first that calls for it. It comes on top of the Adjust that BizApplyOnFieldChange does after
    // a single rule.
    for (size_t id = 0; id < results.size(); ++id)
        if (results[id] && TbizDeMc::CanAdjust(TBizID(id))) {
            TbizDeMc::Adjust(row);
            break;
        }
    // True says that the change concerned a listened field, not that a rule ran or altered the
    // row.
    return true;
}

bool BizApplyOnFieldChange(TBizID id, TFileDataHandler* fd, TSFRowItem* row, const TFieldChangedData* changed)
{
    // The active mark stops endless recursion: a rule's own write is posted, comes back through
    // BizOnFieldsChanged, and is refused here for that rule while other rules may still react to
    // it.
    if (!fd || fd->BizActivated(int(id)) || !CanRunBiz(fd) || !IsBizRowEnabled(row) || FileDataOfRow(row) != fd)
        return false;
    std::unique_ptr<TBizBase> biz = CreateBizOfID(id, fd);
    if (!biz)
        return false;
    bool result = false;
    {
        // The inner block ends the mark before Adjust is called below, so what Adjust writes can
        // reach this rule again.
        TActiveBizGuard active(fd, id);
        biz->FFieldChangeds = changed;
        biz->FExtParams = nullptr;
        result = biz->DoApply(row, nullptr);
    }
    biz.reset();
    // The rule BizID_DeMc is left out, so its own change does not call for another adjustment.
    if (result && id != BizID_DeMc && TbizDeMc::CanAdjust(id))
        TbizDeMc::Adjust(row);
    return result;
}

// Does not ask CanRunBiz, so it also works while the file is calculating. The answer is true even
// when no rule took part.
bool BizUpdateGljKeyInfo(TFileDataHandler* fd, TSFRowItem* row, IGljKeyInfo* keyInfo)
{
    const std::vector<TBizRegItem> registry = BizRegistry();
    for (const TBizRegItem& item : registry)
        if (IsPresent(item) && item.ObjClass->CanUpdateGljKeyInfo(row, keyInfo, fd))
            RunBiz(item.ID, fd, [row, keyInfo](TBizBase& biz) { return biz.DoUpdateGljKeyInfo(row, keyInfo); });
    return true;
}

bool BizReferChanged(TBizID id, TSFRowItem* row)
{
    if (!ClassOfID(id))
        return false;
    TFileDataHandler* fd = FileDataOfRow(row);
    // Neither gate is asked here; a caller that needs them asks first, as BizApplyCgSzCzXs does.
    // The row must belong to a project, since RunBiz marks the rule active on it.
    return RunBiz(id, fd, [row](TBizBase& biz) { return biz.ReferChanged(row); });
}

bool BizApplyCgSzCzXs(TSFRowItem* row)
{
    BizAssert(row != nullptr, QStringLiteral("传入参数错误"));
    if (!row)
        return false;
    if (!CanRunBiz(FileDataOfRow(row)) || !IsBizRowEnabled(row))
        return false;
    BizReferChanged(BizID_CgSz, row);
    BizReferChanged(BizID_CzXs, row);
    return true;
}

TBizExtFileData* EnsureBizExtData(TFileDataHandler* fd)
{
    if (!fd)
        return nullptr;
    // Made once per project and kept, so the registry must be filled before the first call. If
    // building the tables throws, BizExtData stays empty and the project runs without rules. The
    // pointer answered is owned by the project.
    if (!fd->BizExtData)
        fd->BizExtData = std::make_shared<TBizExtFileData>(fd);
    return TBizBase::ExtData(fd);
}

void HookBizFieldsChanged(TFileDataHandler& fd)
{
    // Captures nothing and works on the sender it is given, so the hook holds no reference that
    // could go stale. It does not create the extension data: until EnsureBizExtData was called,
    // BizOnFieldsChanged refuses every change.
    fd.OnBizFieldsChanged = [](TFileDataHandler& sender, TSFRowItem* row, const TFieldChangedData& data) {
        BizOnFieldsChanged(&sender, row, &data);
    };
}
