// The business-rule layer of a pricing project: the rule ids and row types, the registry of rule
// classes, the rule base classes with their shared row helpers, the per-project listener tables
// and the dispatchers the dataset events call after a row was copied, read, posted or lost a
// child. Also the mark sets of business rows and the controlled-row test.
#pragma once

#include "uAllMark.h"
#include "uException.h"
#include "uFileDatahandle.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TSFRowItem;
class TSFRowField;
class TSysDataHandler;
class IGljKeyInfo;

// The mark sets read from a row's Mark (or GljMark) field; empty for a row without one.
TFbMarks ReadFbMarks(TSFRowItem* row);
TQdMarks ReadQdMarks(TSFRowItem* row);
TDeMarks ReadDeMarks(TSFRowItem* row);
TFxGljMarks ReadFxGljMarks(TSFRowItem* row);

// A row whose content is controlled (generated and kept by the program): an analysed resource
// marked fgmControled, a norm dmControled, a bill qmControled, a division fmControled; false for
// any other row and for null.
bool IsControledRow(TSFRowItem* row);

// ---- ids, row types and small types

enum TBizID : uint8_t {
    BizID_NULL,
    BizID_RevertHl,
    BizID_ZjHs,
    BizID_WqdCl,
    BizID_CzXs,
    BizID_CgSz,
    BizID_FxLx,
    BizID_ZzCl,
    BizID_ZmXs,
    BizID_FybMb,
    BizID_TzSlYz,
    BizID_DeMc,
    BizID_GdCs,
    BizID_count
};

enum TRowType : uint8_t { rtUnknown, rtFxGlj, rtDe, rtQd, rtFb, rtFbFx, rtDwGc, rtDxGc, rtFyMbb, rtFyXm };
inline constexpr int RowTypeCount = 10;

enum TDialogOption : uint8_t { doSizeable, doMulitSelect };
using TDialogOptions = TEnumSet<TDialogOption, uint8_t>;

class TBizBase;
class TFileDataHandler;

// A window-control class is named, never linked: the pricing layer holds no widget type.
using TDlgClassName = QString;
using TSetbizParamsProc = std::function<bool(void* sender, TSFRowItem* row, void* params, void* extParams)>;
using TExecDlgProc = std::function<bool(const TDlgClassName& dlgClass, void* fd, void* data, const QString& caption,
    TDialogOptions options)>;
using TGetSetParamDlgEvent = std::function<void(TBizID id, TFileDataHandler* fd, TSFRowItem* row,
    TDlgClassName& dlgClass, QString& caption)>;
using TProgressStepFun = std::function<void(int stepVal, const QString& msg)>;

// The error of the business-rule layer; carries only its message.
class EBizException : public Exception {
public:
    using Exception::Exception;
};

// ---- rule classes and the registry

// What a rule class is: the deciding functions, asked before any instance exists, and the
// factory of the rule instance. A derived rule derives from both and overrides what it needs.
class TBizClassDesc {
public:
    virtual ~TBizClassDesc() = default;
    // The rule instance for one call on the project.
    virtual std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const;
    virtual bool CanExec(TSFRowItem* row, TFileDataHandler* fd) const;
    virtual bool CanApply(TSFRowItem* row, TFileDataHandler* fd) const;
    virtual bool CanApplyOfRemoveChild(TSFRowItem* parent, TSFRowItem* child, TFileDataHandler* fd) const;
    virtual bool CanApplyOfAfterReadData(TSFRowItem* row, TFileDataHandler* fd) const;
    virtual bool CanApplyOfAfterCopyData(TSFRowItem* row, TFileDataHandler* fd) const;
    virtual bool CanPro(TSFRowItem* row, TFileDataHandler* fd) const;
    virtual bool CanUpdateGljKeyInfo(TSFRowItem* parent, IGljKeyInfo* keyInfo, TFileDataHandler* fd) const;
    // True unless the project is filling data or running a rule (bsDataFill, bsBizRun).
    virtual bool CanDoOfStates(TFileDataHandler* fd) const;
    // Whether the rule applies to a nested norm (see ::CanApplyNestDe).
    virtual bool CanApplyNestDe(TSFRowItem* row) const;
};
using TBizClass = const TBizClassDesc*;

// One registry entry; present when ID is not BizID_NULL.
struct TBizRegItem {
    TBizID ID = BizID_NULL;
    TBizClass ObjClass = nullptr;
    QString Title;
    // "Class=Field,Field;Class=Field": the fields the rule listens to, per row class.
    QString EditNotify;
    TDlgClassName DlgID;
    QString Caption;
};

// The registry, indexed by rule id. The program registers nothing; listener tables are built
// from it when a project's extension data is made, so register before that.
const std::vector<TBizRegItem>& BizRegistry();
void RegisterBiz(const TBizRegItem& item);
void UnregisterBiz(TBizID id);
void ClearBizRegistry();
// The dialog callbacks that new rules receive (empty: no dialog runner).
TExecDlgProc& DefaultExecDlgProc();
TGetSetParamDlgEvent& DefaultGetSetParamDlg();

// ---- row helpers of the module

// The project of the row (the handler's own lookup; nil for rows of no project).
inline TFileDataHandler* FileDataOfRow(const TSFRowItem* row)
{
    return TFileDataHandler::FileDataOfRow(row);
}
// The library of the row: a project row's norm library unless `ownOnly`; nil otherwise (library
// datasets are not mapped back to their handlers).
TSysDataHandler* SysDataOfRow(TSFRowItem* row, bool ownOnly);
int RowIndexOf(TSFRowItem* row);
bool IsRowOfClass(TSFRowItem* row, TSFClass* cls);
bool IsRowOfClasses(TSFRowItem* row, std::span<TSFClass* const> classes);
bool IsRowOfDefName(TSFRowItem* row, const QString& defName);
TRowType RowTypeOfName(const QString& defName);
TRowType GetRowType(TSFRowItem* row);
const QString& RowTypeName(TRowType type);
TFileObjType GetClassObjType(TSFClass* cls);
TSFRowItem* FindChildByFieldValue(TSFRowItem* parent, TSFRowField* field, const TSVariant& value);
TSFRowItem* FindChildByFieldName(TSFRowItem* parent, const QString& fieldName, const TSVariant& value);
TSFRowItem* FindChildOfClass(TSFRowItem* parent, TSFClass* cls);
TSFRowItem* FindChildOfKind(TSFRowItem* parent, int kind);
bool DeleteRowFromParent(TSFRowItem* row);
TSFRowItem* GetAggObjByName(TSFRowItem* row, const QString& fieldName, bool create);
int GetRowKindVal(TSFRowItem* row);
double GetRowFloatValByName(TSFRowItem* row, const QString& fieldName);
int GetRowIntValByName(TSFRowItem* row, const QString& fieldName);
QString GetRowStrValByName(TSFRowItem* row, const QString& fieldName);
bool GetRowValByName(TSFRowItem* row, const QString& fieldName, TSVariant& value);
bool SetRowVal(TSFRowItem* row, TSFRowField* field, const TSVariant& value, bool checked);
bool SetRowValByName(TSFRowItem* row, const QString& fieldName, const TSVariant& value, bool checked);
inline TDeMarks DeMarksOf(TSFRowItem* row) { return ReadDeMarks(row); }
inline TFbMarks FbMarksOf(TSFRowItem* row) { return ReadFbMarks(row); }
inline TQdMarks QdMarksOf(TSFRowItem* row) { return ReadQdMarks(row); }
inline TFxGljMarks FxGljMarksOf(TSFRowItem* row) { return ReadFxGljMarks(row); }
// For inserting: from `index` (the last child when out of range) back over blank and controlled
// children; `index` ends at the first of them.
void SkipBlankRowsBack(TSFRowItem* parent, int& index);
// 1 when the texts are equal; else the 1-based position of the first occurrence of `item` that
// is a whole comma item of `list`; 0 when there is none.
int PosOfCommaItem(const QString& item, const QString& list);
// `list` without that item and one of its commas; unchanged when the item is not there.
QString DeleteMarkedPart(const QString& item, const QString& list);
// The sign of a - b at four decimals.
int CompareAt4Dec(double a, double b);
// The outermost norm of the chain of norms the row is in (the row itself counts); nil.
TSFRowItem* GetMasterDeRow(TSFRowItem* row);

// ---- field access on any row

class TCustomBiz {
public:
    virtual ~TCustomBiz() = default;
    static TSFRowItem* FindChild(TSFRowItem* parent, TSFRowField* field, const TSVariant& value);
    static TSFRowItem* FindChild(TSFRowItem* parent, const QString& fieldName, const TSVariant& value);
    static double GetRowFloatVal(TSFRowItem* row, const QString& fieldName);
    static int GetRowIntVal(TSFRowItem* row, const QString& fieldName);
    static QString GetRowStrVal(TSFRowItem* row, const QString& fieldName);
    static bool SetRowFieldVal(TSFRowItem* row, TSFRowField* field, const TSVariant& value, bool checked);
    static bool SetRowFieldVal(TSFRowItem* row, const QString& fieldName, const TSVariant& value, bool checked);
    static bool SetRowFieldVal(TSFRowItem* row, TSFRowField* destField, TSFRowField* srcField);

protected:
    TSFDataSet* FDataSet = nullptr;
};

// ---- the rule base

class TBizBase : public TCustomBiz {
public:
    TBizBase(TFileDataHandler* fd, TBizClass cls);
    ~TBizBase() override = default;

    // The class of the base rule (it decides nothing and does nothing).
    static TBizClass ClassDesc();
    TBizClass Class() const { return FClass; }

    // ---- work methods
    virtual TSFRowItem* FindOfBaseByProKind(const QString& code, int proKind, const QString& prefix, int deGf);
    virtual bool Exec(TSFRowItem* row, void* params);
    virtual bool ExecRows(std::span<TSFRowItem* const> rows, void* params);
    virtual bool DoApply(TSFRowItem* row, void* extParams);
    virtual bool ApplyRows(std::span<TSFRowItem* const> rows, void* extParams);
    virtual bool DoRemoveChild(TSFRowItem* parent, TSFRowItem* child);
    virtual bool DoAfterReadData(TSFRowItem* row);
    virtual bool DoAfterCopyData(TSFRowItem* row);
    virtual bool DoReferChanged(TSFRowItem* row);
    virtual bool DoUpdateGljKeyInfo(TSFRowItem* row, IGljKeyInfo* keyInfo);
    virtual void UpdateTotalStep(int total);
    virtual bool Apply(TSFRowItem* row, TFileDataHandler* fd, void* extParams);

    // ---- rows of the project
    static TFileDataHandler* GetFDOfRow(TSFRowItem* row) { return FileDataOfRow(row); }
    static class TBizExtFileData* ExtData(TFileDataHandler* fd);
    static TSFRowItem* GetDwGcOfRow(TSFRowItem* row);
    static TSFRowItem* GetFbFxOfRow(TSFRowItem* row);
    static TSFRowItem* GetGcOfRow(TSFRowItem* row);
    static TSFRowItem* GetMasterDeRow(TSFRowItem* row) { return ::GetMasterDeRow(row); }
    static TSFRowItem* GetParentRow(TSFRowItem* row, TSFClass* cls, bool includeSelf);
    static TSFRowItem* PrevRow(TSFRowItem* row);
    static TSFRowItem* NextRow(TSFRowItem* row);
    static bool IsLastRowOfParent(TSFRowItem* row);
    static TSFRowItem* GetChildRowOfField(TSFRowItem* parent, TSFRowField* field, const TSVariant& value);
    static TSFRowItem* GetChildRowOfField(TSFRowItem* parent, const QString& fieldName, const TSVariant& value);
    static TSFRowItem* GetChildRowOfKind(TSFRowItem* parent, int kind) { return FindChildOfKind(parent, kind); }
    static TSFRowItem* GetChildRowOfType(TSFRowItem* parent, TSFClass* cls) { return FindChildOfClass(parent, cls); }
    static int GetRowKind(TSFRowItem* row);
    static int GetRowProKind(TSFRowItem* row);
    TJjGfKind GetJjKind() const;
    static TDeMarks MarksOfDe(TSFRowItem* row) { return ReadDeMarks(row); }
    static TFbMarks MarksOfFb(TSFRowItem* row) { return ReadFbMarks(row); }
    static TQdMarks MarksOfQd(TSFRowItem* row) { return ReadQdMarks(row); }
    static TFxGljMarks MarksOfFxGlj(TSFRowItem* row) { return ReadFxGljMarks(row); }
    static bool SetMarksOfDe(TSFRowItem* row, TDeMarks enter, TDeMarks leave);
    static bool SetMarksOfFxGlj(TSFRowItem* row, TFxGljMarks enter, TFxGljMarks leave);
    static bool HasDeTagKind(TSFRowItem* row, QChar tag);
    static bool IsNestDe(TSFRowItem* row);
    static bool IsFxDeRow(TSFRowItem* row);
    bool CanApplyDeFun(TSFRowItem* row) const;
    static bool CanIncludeDeChild(TSFRowItem* row);
    static void CopyRowFieldsValue(TSFRowItem* dest, TSFRowItem* src);
    static void CleanAggRowData(TSFRowItem* aggRow);
    // Cleans the aggregate fields, then nulls the plain data fields among `fields`.
    static void CleanRowDataOfFieldDefs(TSFRowItem* row, std::span<TSFRowField* const> fields);
    TSFRowItem* FindOfBase(const QString& key, int deGf);
    TSFRowItem* FindSubGroupOfBase(int kind, int deGf);
    TSFRowItem* FindSubGroupOfBaseWithChild(int kind, int subKind, int deGf);
    TSFRowItem* FindSubGroupOfBaseWithPro(int subKind, int proKind, int deGf);
    static QString GetDeKeyOf(const QString& bh, int proKind);
    // Inserts a norm under `parentRow` at `insertIdx` and lets the parent's norm reader fill
    // it from the library entry of `bh` (keyed by the kind of the parent); the new row (null
    // without a parent, a code or a reader).
    TSFRowItem* ImportDeOfBase(const QString& bh, TSFRowItem* parentRow, int insertIdx);
    void BeginState(TBizState state, TSFRowItem* row = nullptr);
    void EndState(TBizState state, TSFRowItem* row = nullptr);
    void UpdateProgressFun(int total, TProgressStepFun fun);
    bool ReferChanged(TSFRowItem* row) { return DoReferChanged(row); }
    // The division-items row of a unit project row (or the row itself, or its nearest FbFx
    // ancestor); raises EBizException for nil.
    static TSFRowItem* GetFbFxRow(TSFRowItem* row);
    static TSFRowItem* GetDjCsRow(TSFRowItem* row);
    bool IsChangedField(TSFRowField* field) const;

    // ---- state (public for the dispatchers and the tests)
    TDeGljKind FDwGcProKind = dgkUnknown;
    QString FDefaultDlgTitle;
    TDlgClassName FDefaultDlg;
    TFileDataHandler* FFileData = nullptr;
    TExecDlgProc FOnExecDlg;
    TSetbizParamsProc FOnSetParams;
    TGetSetParamDlgEvent FOnGetSetParamDlg;
    TBizID FBizID = BizID_NULL;
    int FErr = 0;
    void* FExtParams = nullptr;
    const TFieldChangedData* FFieldChangeds = nullptr;
    int FStepVal = 1;
    TProgressStepFun FLStepFun;

private:
    TBizClass FClass;
};

// The rule of `id` for the project: nil when the id is beyond the registry or has no class.
std::unique_ptr<TBizBase> CreateBizOfID(TBizID id, TFileDataHandler* fd);

// ---- listener tables

struct TChangeFields {
    static constexpr int MaxFields = 21;
    TBizID ID = BizID_NULL;
    std::array<int, MaxFields> Fields {};
    int Count = 0;
};

// The listeners of one row type.
class TRowObjListenerData {
public:
    explicit TRowObjListenerData(TSFClass* cls) : FClass(cls) { }
    // Adds the rule with the comma-separated fields that exist and can be edited.
    void Add(TBizID id, const QString& fieldList);
    // Whether a listened field is marked changed (any listened field without data).
    bool Exists(const TFieldChangedData* changed) const;
    // The item's rule id when one of its fields changed (always without data), else BizID_NULL.
    TBizID InChangeFields(int index, const TFieldChangedData* changed) const;
    int Count() const { return int(Items.size()); }

    std::vector<int> Fields; // listeners per edit index
    std::vector<TChangeFields> Items;

private:
    TSFClass* FClass;
};

class TFileDataNotifyData {
public:
    // Builds the tables from the registry; EBizException for a class the schema lacks or that
    // has no row type.
    explicit TFileDataNotifyData(TFileDataHandler* fd);
    TRowObjListenerData* Items(TRowType type) const { return FItems[size_t(type)].get(); }
    // No rule listens to any row type.
    bool IsEmpty() const
    {
        return std::all_of(FItems.begin(), FItems.end(), [](const auto& item) { return !item; });
    }

private:
    TFileDataHandler* FFD;
    std::array<std::unique_ptr<TRowObjListenerData>, RowTypeCount> FItems;
};

// What rules keep per project across calls; owned by the project.
class TBizExtFileData {
public:
    explicit TBizExtFileData(TFileDataHandler* owner);
    ~TBizExtFileData();

    TFileDataHandler* FOwner;
    std::pair<QString, QString> FFxLxFyClZmID;
    std::pair<QString, QString> FFxLxFyJxZmID;
    bool FFxLxFyZmIDLoaded = false;
    std::array<std::shared_ptr<void>, 37> FJyDyList;
    bool FJyDyMapInited = false;
    std::shared_ptr<void> ZzClXsSettingList;
    std::unique_ptr<TFileDataNotifyData> ListenerData;
};

// A list of rows.
class TRowItemList {
public:
    int Count() const { return int(FRows.size()); }
    TSFRowItem* GetRows(int index) const { return FRows.at(size_t(index)); }
    void Add(TSFRowItem* row) { FRows.push_back(row); }
    void Clear() { FRows.clear(); }
    void FillChildren(TSFRowItem* parent);
    void AppendFrom(std::span<TSFRowItem* const> rows);
    QString IDList() const;
    void RemoveOtherRows(const QString& fieldName, int value);
    void RemoveOtherRows(const QString& fieldName, const QString& value);
    std::span<TSFRowItem* const> Rows() const { return FRows; }

private:
    std::vector<TSFRowItem*> FRows;
};

// ---- gates and dispatchers

// Whether rules may run on the project: it has its extension data, is not undoing norm
// history and is not calculating.
bool CanRunBiz(TFileDataHandler* fd);
// Whether the row takes part: not being cloned and not a controlled norm, resource or division.
bool IsBizRowEnabled(TSFRowItem* row);
bool CanApplyNestDe(TSFRowItem* row);

bool BizAfterCopyRows(std::span<TSFRowItem* const> rows);
bool BizAfterCopyRow(TSFRowItem* row);
bool BizAfterReadRow(TSFRowItem* row);
bool BizAfterRemoveChild(TSFRowItem* parent, TSFRowItem* child);
bool BizOnFieldsChanged(TFileDataHandler* fd, TSFRowItem* row, const TFieldChangedData* changed);
bool BizApplyOnFieldChange(TBizID id, TFileDataHandler* fd, TSFRowItem* row, const TFieldChangedData* changed);
bool BizUpdateGljKeyInfo(TFileDataHandler* fd, TSFRowItem* row, IGljKeyInfo* keyInfo);
bool BizReferChanged(TBizID id, TSFRowItem* row);
bool BizApplyCgSzCzXs(TSFRowItem* row);
// Creates the project's extension data (and its listener tables) when it has none.
TBizExtFileData* EnsureBizExtData(TFileDataHandler* fd);
// Runs BizOnFieldsChanged after each post of the project.
void HookBizFieldsChanged(TFileDataHandler& fd);
