// One open pricing project: the project dataset with the whole project schema, its calculators
// and business objects, and the project-wide vocabulary every business object, calculator,
// check and exchange module asks for (standard, work kind, libraries, precision, business
// states and the bookkeeping of posted rows). It opens, upgrades and saves the project file
// (".kys"), keeps the cloud-cache side file and answers the non-public tender marker.
//
// The module is a library: whoever hosts the pricing layer creates a project with a system
// service (ISysService). Business objects reach each other only through the project.
#pragma once

#include "uAllMark.h"
#include "uCalcDiagnostics.h"
#include "uEnumSet.h"
#include "uFDDataFileAdapter.h"
#include "uFileData.h"
#include "uFileDataImpNulls.h"
#include "ubizDataFileClasses.h"
#include "uIntf_HostFile.h"
#include "uIntf_SysService.h"

#include <QHash>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TSysDataHandler;
class IDwGcExporter;

enum class TBizState : uint8_t { bsDataFill, bsBizRun, bsDataIsCopy, bsDataIsPaste };
using enum TBizState;
using TBizStates = TEnumSet<TBizState, uint8_t>;

// The changed-field snapshot of a row being posted: one edit flag per field edit index.
struct TFieldChangedData {
    static constexpr int MaxItems = 245;
    std::array<uint8_t, MaxItems> Items {};
    int Count = 0; // bytes filled
    TSFRowItem* Row = nullptr;
};
using PFieldChangedData = TFieldChangedData*;

class TFileDataHandler;
using TBizChangedEvent = std::function<void(TFileDataHandler& sender, int id)>;
using TBizChangingEvent = std::function<void(TFileDataHandler& sender, int id, TSFRowItem* row, bool& allow)>;
using TRowNotifyEvent = std::function<void(TFileDataHandler& sender, TSFRowItem* row)>;
using TNotifyEvent = std::function<void(TFileDataHandler& sender)>;
// The business rules of a posted row with its snapshot (installed by the business-rule layer).
using TBizFieldsChangedEvent = std::function<void(TFileDataHandler& sender, TSFRowItem* row,
    const TFieldChangedData& data)>;
// A named row-value function offered to expressions.
using TGetRowValFun = std::function<double(TSFRowItem* row)>;

// How a project is made.
struct TFileDataHandlerParams {
    QString FileName; // the project file, or the template to copy with IsTemplate
    bool IsTemplate = false;
    ISysServicePtr SysService;
    std::function<void(int percent)> OpenProgress;
    bool AsReadOnly = false;
    // The creators of the business objects; the process-wide registry when null.
    const TFileDataImpRegistry* Registry = nullptr;
    // Table streams in memory instead of a work folder (the file is still read and saved).
    bool InMemory = false;
};

class TFileDataHandler : public TdmlFileData {
public:
    // The version of new files and the level the after-open upgrade brings older ones to.
    static constexpr int NewFileVersionId = 21;
    static constexpr int CurrentVersionSubId = 700;

    // Steps 1 to 7 of creation: the data module, the business-key list, the data-file adapter,
    // the registries, the database name (unless a template), read-only, and the dataset events.
    // Use Create, which also runs AfterCreate and, when asked, InitData.
    explicit TFileDataHandler(const TFileDataHandlerParams& params);
    // Fires OnClosed, closes the dataset and releases every business object.
    ~TFileDataHandler() override;

    template <class T = TFileDataHandler>
    static std::unique_ptr<T> Create(const TFileDataHandlerParams& params, bool autoInit = true)
    {
        std::unique_ptr<T> handler = std::make_unique<T>(params);
        handler->AfterCreate();
        if (autoInit)
            handler->InitData(params.FileName, params.IsTemplate);
        return handler;
    }
    // A fresh database at `fileName`: an existing file is refused ("文件已存在：") unless
    // `overwrite` is given, in which case it is replaced at the first save. The new file has the
    // skeleton of TFileDataInitHelper and is open, writable and not saved yet.
    template <class T = TFileDataHandler>
    static std::unique_ptr<T> InnCreate(const TFileDataHandlerParams& params, bool overwrite = false)
    {
        CheckNewFileName(params.FileName, overwrite);
        std::unique_ptr<T> handler = std::make_unique<T>(params);
        handler->AfterCreate();
        handler->DoInnCreate(overwrite);
        return handler;
    }
    template <class T = TFileDataHandler>
    static std::unique_ptr<T> InnCreate(const QString& fileName, ISysServicePtr sysService, bool overwrite = false,
        const TFileDataImpRegistry* registry = nullptr)
    {
        TFileDataHandlerParams params;
        params.FileName = fileName;
        params.SysService = std::move(sysService);
        params.Registry = registry;
        return InnCreate<T>(params, overwrite);
    }

    // Opens the file (or a new database copied from the template): binds the calculators,
    // creates the business objects, opens, locates the key rows, chooses the measure-item
    // object, runs AfterOpenData, tells the host and initialises the business objects. Raises
    // "文件打开失败！" when the open fails or the file lacks its root, data root, project group or
    // resource-category root; the database's own errors pass on.
    void InitData(const QString& fileName, bool isTemplate);
    // Saves atomically. False, with the file, the cloud tag and the names unchanged (apart from
    // a cloud move), when the save failed or was refused; the reason goes to the diagnostics.
    bool SaveFile();

    // ---- file identity
    virtual QString GetSaveFileFilter() const;
    virtual QString GetDefaultFileExt() const;
    QString GetDefaultFileName();
    // The cloud display name of a cloud-cached file, else the database name.
    QString FileName();
    QString Title();
    bool IsOpendFromSavedFile() const { return FIsOpendFromSavedFile; }
    bool IsNewFile() const { return FIsNewFile; }
    bool IsReadOnly() const { return sdFile().ReadOnly(); }
    const QString& FileParam() const { return FFileParam; }
    void SetFileParam(const QString& value) { FFileParam = value; }

    // ---- key rows
    TSFRowItem* Root() const { return const_cast<TSFDataSet&>(sdFile()).Active() ? const_cast<TSFDataSet&>(sdFile()).SFRoot() : nullptr; }
    TSFRowItem* QtGc() const { return FQtGc; }
    TSFRowItem* GljRoot() const { return FGljRoot; }
    TSFRowItem* CurPrjNode() const { return FCurPrjNode; }
    void SetCurPrjNode(TSFRowItem* row) { FCurPrjNode = row; }
    int CurPrjKind();
    void SetCurPrjKind(int kind) { FCurPrjKind = uint8_t(kind); }

    // ---- project-wide values of the project group (0 or the stated default without one)
    TJjGfKind JjGf();
    int JsFs(); // 1 without a project group
    TFileWorkKind WorkKind();
    TZhDjKind ZhDjKind();
    bool ZhDjOnDe();
    bool PrecControl(); // true when ZhDjOnDe, else the group's PrecControl
    bool FullPrecision(); // the group's NoAnyTrunc
    int SpecialZtbVer();
    int QdGf();
    // The norm standard: the group's DeGf in a jgk13Qd file (0 counting as jgk2kDe), else JjGf
    // with jgk18GlQd mapped to jgk18GlDe. (GetFileDeGf of the file-kind lookups differs.)
    TJjGfKind DeGf();
    int BsState();
    int JgState();
    int JsState();
    QString PrjTemplateGroupName();
    virtual QString WorkKindName();
    // DwGc.JfMs of the unit project above the row; 0 without one.
    int JfMs(TSFRowItem* row);
    // The file-kind facts the rules here need.
    bool IsQdMode(); // jgk13Qd or jgk18GlQd
    bool IsGlQdFile(); // jgk18GlQd
    bool IsQtHy();
    bool IsSlQdFile(); // a water-works bill file
    // 2 full precision, -1 precision control off, 0 or 1 by the resource price digits (2 or 3).
    int FindCalcMode();
    bool IsCalcMode1() { return FindCalcMode() == 1; }

    int ModulesID() const { return FModulesID; }
    bool IsJsMode() const { return FModulesID == 1; }
    const std::shared_ptr<IbizDataFile>& DataFileIntf() const { return FDataFileIntf; }

    // ---- system libraries (null when the service has none)
    const ISysServicePtr& SysService() const { return FSysService; }
    // The library of a standard; null, reporting "<standard>计价规范数据库没有？", when there is none.
    std::shared_ptr<TSysDataHandler> GetSysDB(TJjGfKind jjGf);
    std::shared_ptr<TSysDataHandler> GetSysDBOfRow(TSFRowItem* row);
    virtual std::shared_ptr<TSysDataHandler> SysQdData();
    virtual std::shared_ptr<TSysDataHandler> SysDeData();
    std::shared_ptr<TSysDataHandler> SysData();
    std::shared_ptr<TSysDataHandler> CustomYsDeData();
    std::shared_ptr<TSysDataHandler> CustomGsDeData();
    std::shared_ptr<TUserDataHandler> UserData();
    std::shared_ptr<TSysDataHandler> FindSysDeData(int deKind);
    std::shared_ptr<TSysDataHandler> FindSysQdData(int deKind);
    std::shared_ptr<TSysDataHandler> GetDeDB(TSFRowItem* row);
    TJjGfKind GetDeGfOf(TSFRowItem* row);
    std::shared_ptr<TSysDataHandler> GetDeFxDB(TSFRowItem* row);
    std::shared_ptr<ISysDataReader> GetDeDBReader(TSFRowItem* row);
    std::shared_ptr<ISysDataReader> GetQdDataReader(TSFRowItem* srcDataRow);

    // The project that owns the row's dataset; null for a null row or a dataset of no project.
    static TFileDataHandler* FileDataOfRow(const TSFRowItem* row);
    // The failed expressions of the calculations of this project (see TCalcDiagnostics).
    TCalcDiagnostics& CalcDiagnostics() { return FCalcDiagnostics; }

    // ---- row lookups (nil-safe)
    TSFRowItem* FindSysRow(const QString& key);
    TSFRowItem* FindSysDeRow(int deKind, const QString& deBh);
    TSFRowItem* FindSysDeRow(TSFRowItem* row);
    TSFRowItem* FindSysDeRowOfBh(const QString& deBh);
    TSFRowItem* FindSysGljRow(int deKind, const QString& gljBh);
    TSFRowItem* FindSysGljRow(TSFRowItem* row);
    TSFRowItem* FindSysGljRowOfBh(const QString& gljBh);
    // The file's own resource, else the system resource of the code cut before its first ".".
    TSFRowItem* FindGljRow(const QString& gljBh);
    static TSFRowItem* FindChild(TSFRowItem* parent, TFileObjType type);
    static TSFRowItem* GetAggRow(TSFRowItem* row, const QString& fieldName);
    static TFileObjType FieldToType(const QString& fieldName);
    static TSFRowItem* GetParentFyb(TSFRowItem* row);
    TSFRowItem* GetDjCsRow(TSFRowItem* gc);
    // Up to five detail names of the file, then the service's; "数量" first, "合计" last.
    QStringList FindAllGclMxItems();
    bool IsValidRow(TSFRowItem* row, const QString& aggName = {});

    // ---- measure-fee bases
    double GetQtGcCsfJs(TSFRowItem* row);
    double GetDxGcCsfJs(TSFRowItem* row);
    double GetDwGcCsfJs(TSFRowItem* row);
    double GetFbFxCsfJs(TSFRowItem* row);
    double GetFbCsfJs(TSFRowItem* row);
    double GetQdCsfJs(TSFRowItem* row);
    double GetZmCsfJs(TSFRowItem* row);

    // ---- quantity helpers
    double GetDwSlOfGljAtQd(double qdSl, double gljSl);
    double GetGljSlAtQd(double qdSl, double gljSl);
    double GetDwSlOfZbGljAtQd(double qdSl, double gljSl);
    double GetZbGljSlAtQd(double qdSl, double gljSl);
    double FormatQdSl(double sl);

    // ---- precision (through FloatRound; full precision leaves every value as it is)
    double ValuePrecAsDeJg(double value);
    double ValuePrecAsDeSl(double value);
    double ValuePrecAsGljJg(double value);
    double ValuePrecAsGljSl(double value);
    double ValuePrecAsFxGljSl(double value);
    double ValuePrecAsMidValue(double value);
    double ValuePrecAsFbCalc(double value, bool isFbHj = false);
    double ValuePrecAsQdMidValue(double value);
    double ValuePrecAsQdRCJMidValue(double value);
    double ValuePrecAsOrig(double value) { return value; }
    double Ztb_FormatFl(double value);
    double Ztb_FormatGlOrQtHyZbClSl(double value);
    double Ztb_FormatGlQdSl(double value);
    double Ztb_FormatJg(double value, bool ignoreFullPrec = false);
    double Ztb_FormatSl(double value);

    // ---- row predicates
    virtual bool PriceLocked(TSFRowItem* row);
    virtual bool HasRemoved(TSFRowItem* row);
    virtual bool IsHtRow(TSFRowItem* row);
    bool IsZbCl(TSFRowItem* row);
    bool IsD100ZFb(TSFRowItem* row);
    bool IsGlZzRow(TSFRowItem* row);
    TGlFyQdKind IsFyQd(TSFRowItem* qd);
    bool PrecFxGljAsDe(TSFRowItem* fxGlj);
    // False unless jgk13Qd; then false only when the marker "非公开招投标.txt" is in the user
    // temporary folder.
    bool IsPublicZtb();
    virtual bool SupportUpdateGcFyMb(TSFRowItem* gcRow);
    virtual bool SupportZtb() { return false; }
    virtual bool SupportZbClHzView() { return false; }
    virtual bool SupportNewZbCl() { return false; }
    virtual bool NeedSumAllQtXM() { return false; }
    // An exporter of the unit project `dwGcRow` into `destFile`; null until the exporter's
    // module is registered.
    virtual std::shared_ptr<IDwGcExporter> CreateExporter(TSFRowItem* dwGcRow, TFileDataHandler& destFile);

    // ---- business notifications and states
    bool BizCanExec(int id, TSFRowItem* row);
    void BizChanged(int id);
    void BeginBizState(TBizState state, TSFRowItem* row = nullptr);
    void EndBizState(TBizState state, TSFRowItem* row = nullptr);
    void CancelState(TBizState state, TSFRowItem* row = nullptr);
    TBizStates BizStates() const { return FBizStates; }
    int BizStateCount(TBizState state) const { return FBizStateCount[size_t(state)]; }
    bool BizActivated(int id) const;
    void SetBizActivated(int id, bool value);
    // The activation of a named business (id 14 + its index in the key list, appended when new).
    bool BizActivatedOf(const QString& name);
    void SetBizActivatedOf(const QString& name, bool value);
    int BizIdOf(const QString& name);
    TSFRowItem* InputPostRow() const { return FInputPostRow; }
    void SetInputPostRow(TSFRowItem* row);
    void AfterLoadDataBlock(TSFRowItem* parent);
    void SaveGljToUserDB(const QString& groupName, TSFRowItem* gljRow);
    void SaveDeToUserDB(const QString& groupName, TSFRowItem* deRow);

    // ---- auxiliary fee rows
    // Numbers the fee rows below the fee table in pre-order from 0 and stores row n's id in
    // AssFyh row n / 32, field n % 32 of the table's Ass aggregate; drops surplus AssFyh rows.
    void BuildAssFyh(TSFRowItem* fyb);
    // The fee row of 1-based number `rowNo`; null when out of range or the id names no fee row.
    TSFRowItem* FyhByRowNo(TSFRowItem* ass, int rowNo);
    // Turns R<n> references of the template's expressions from top-level into whole-tree
    // numbering (see RenumberFyXmExpr).
    void DoUpgradeAFyMbbAsGRowNo(TSFRowItem* fyMbb);
    // The R<n> rewrite of one expression: R<n> becomes R<positions[n - 1]> for n within the
    // list; other identifiers and R followed by anything else stay.
    static QString RenumberFyXmExpr(const QString& expr, const std::vector<int>& positions);
    // Where the rewritten expression of a fee item is stored (the fee-item expression object
    // takes this over); writes Bds by default.
    std::function<void(TSFRowItem* fyXm, const QString& expr)> OnStoreFyXmExpr;
    // The store of every project without its own OnStoreFyXmExpr; the calculation engine sets it
    // while installed. Main thread only.
    static std::function<void(TSFRowItem* fyXm, const QString& expr)>& DefaultStoreFyXmExpr();

    // ---- the changed-field stack (called around every post by the dataset)
    void BeforeRowPost(TSFRowItem* row);
    void AfterRowPost(TSFRowItem* row);
    bool IsFieldPostting(const std::vector<TSFRowField*>& fields) const;
    static bool IsFieldChanged(const TSFRowField* field, const TFieldChangedData& data);
    static bool IsEditFlagSet(int pos, const TFieldChangedData& data);
    int ChangedDataDepth() const { return int(FChangedDatas.size()); }
    void OnFinishUndoRedo(void* extData);

    // ---- cloud cache side file
    const std::shared_ptr<ICloudFileInfo>& CloudFileInfo() const { return FCloudFileInfo; }
    void SetCloudFileInfo(std::shared_ptr<ICloudFileInfo> info) { FCloudFileInfo = std::move(info); }
    bool SetCloudCacheEditTag(bool value);
    bool FindCloudCachedEditedTag();
    bool RemoveCloudCachedEditedTag();

    // ---- flags of business code
    bool DataIniting = false;
    bool InConverting = false;
    bool InReplacing = false;
    bool InDxGcSpliting = false;
    bool IsDeHisUndoing = false;
    bool GljHzInTc = false;
    bool Importting = false;
    bool DeleterRunning = false;
    bool InUpdating = false;
    uint16_t QdCalcTag = 0;
    QString StateTitle;

    // ---- events
    TNotifyEvent OnClosed;
    TNotifyEvent OnFinishCalc;
    TNotifyEvent OnInputPostRowChanged;
    TBizChangedEvent OnBizChanged;
    TBizChangingEvent OnBizChanging;
    TBizFieldsChangedEvent OnBizFieldsChanged;

    // ---- registries of the project
    TbizDataImpList& DataImpList() { return *FDataImpList; }
    TbizDataEditorList& DataEditorList() { return *FDataEditorList; }
    const std::shared_ptr<IbizDataEditCheck>& DataEditChecker() const { return FDataEditChecker; }
    IbizDataEditCheckContainer* DataEditCheckContainer() const;
    QHash<QString, TGetRowValFun>& ExprItemDict() { return FExprItemDict; }
    // Business extension data, owned by the project.
    std::shared_ptr<void> BizExtData;

    // ---- business objects (the factory's slots; null objects where no class is registered)
    const std::shared_ptr<IGclMxDataImp>& GclMxImp() const { return FGclMxImp; }
    const std::shared_ptr<IFbDataImp>& FbImp() const { return FFbImp; }
    const std::shared_ptr<IQdDataImp>& QdImp() const { return FQdImp; }
    const std::shared_ptr<ICommDataImp1>& CommImp1() const { return FCommImp1; }
    const std::shared_ptr<IFileDataHelperForZtb>& ZtbImp() const { return FZtbImp; }
    const std::shared_ptr<IDwGcDataImp>& DwGcImp() const { return FDwGcImp; }
    const std::shared_ptr<IQtXmDataImp>& QtXmImp() const { return FQtXmImp; }
    const std::shared_ptr<IGljHzDataImp>& GljHzImp() const { return FGljHzImp; }
    const std::shared_ptr<IDeDataImp>& DeImp() const { return FDeImp; }
    const std::shared_ptr<IGljDataImp>& GljImp() const { return FGljImp; }
    const std::shared_ptr<IFxGljDataImp>& FxGljImp() const { return FFxGljImp; }
    const std::shared_ptr<ICgXmDataImp>& CgXmImp() const { return FCgXmImp; }
    const std::shared_ptr<IDeFyXsMxDataImp>& DeFyXsMxImp() const { return FDeFyXsMxImp; }
    const std::shared_ptr<IFyMbbDataImp>& FyMbbImp() const { return FFyMbbImp; }
    const std::shared_ptr<IFyXmDataImp>& FyXmImp() const { return FFyXmImp; }
    const std::shared_ptr<IFyhDataImp>& FyhImp() const { return FFyhImp; }
    const std::shared_ptr<ISqShBcXmDataImp>& SqShBcXmImp() const { return FSqShBcXmImp; }
    const std::shared_ptr<IFybDataImp>& FybImp() const { return FFybImp; }
    const std::shared_ptr<ISysDataReader>& DeDataReader() const { return FDeDataReader; }
    const std::shared_ptr<ISysDataReader>& CustomYsDeDataReader() const { return FCustomYsDeKDataReader; }
    const std::shared_ptr<ISysDataReader>& CustomGsDeDataReader() const { return FCustomGsDeKDataReader; }
    const std::shared_ptr<ISysDataReader>& De2KDataReader() const { return FDe2KDataReader; }
    const std::shared_ptr<ISysDataReader>& De16DataReader() const { return FDe16DataReader; }
    const std::shared_ptr<ISysDataReader>& De18GlDataReader() const { return FDe18GlDataReader; }
    const std::shared_ptr<ISysDataReader>& De22GlDataReader() const { return FDe22GlDataReader; }
    const std::shared_ptr<ISysDataReader>& GsZbDeDataReader() const { return FGsZbDeDataReader; }
    const std::shared_ptr<ISysDataReader>& QdDataReader() const { return FQdDataReader; }
    const std::shared_ptr<ISysDataReader>& Qd13DataReader() const { return FQd13DataReader; }
    const std::shared_ptr<ISysDataReader>& Qd18DataReader() const { return FQd18DataReader; }
    const std::shared_ptr<IGljBuilder>& GljBuilder() const { return FGljBuilder; }
    const std::shared_ptr<IClZgjMxDataImp>& ClZgjMxImp() const { return FClZgjMxImp; }
    const std::shared_ptr<IDataSetImp>& DataSetImp() const { return FDataSetImp; }
    const std::shared_ptr<IFileDataImp>& FileDataImp() const { return FFileDataImp; }
    const std::shared_ptr<IQdSeq>& QdSeq() const { return FQdSeq; }
    const std::shared_ptr<IGcGkXmDataImp>& GcGkXmImp() const { return FGcGkXmImp; }
    const std::shared_ptr<IFbFxDataImp>& FbFxImp() const { return FFbFxImp; }
    const std::shared_ptr<ICsDataImp>& CsImp() const { return FCsImp; }
    const std::shared_ptr<IDjCsDataImp>& DjCsImp() const { return FDjCsImp; }
    const std::shared_ptr<IZjCsXmDataImp>& ZjCsXmImp() const { return FZjCsXmImp; }
    const std::shared_ptr<IDxGcDataImp>& DxGcImp() const { return FDxGcImp; }
    const std::shared_ptr<IZbClImp>& ZbClImp() const { return FZbClImp; }
    const std::shared_ptr<ISFExpr>& DeSlExpr() const { return FDeSlExpr; }
    const std::shared_ptr<ISFEvents>& PostEvents() const { return FPostEvents; }
    const std::shared_ptr<ISFCalcEvents>& PostCalcEvents() const { return FPostCalcEvents; }
    const std::shared_ptr<IQtGcDataImp>& QtGcImp() const { return FQtGcImp; }
    const std::shared_ptr<IGcFybDataImp>& GcZFybImp() const { return FGcZFybImp; }
    const std::shared_ptr<IGfXmDataImp>& GfXmImp() const { return FGfXmImp; }
    const std::shared_ptr<ISjXmDataImp>& SjXmImp() const { return FSjXmImp; }
    const std::shared_ptr<IGljLbDataImp>& GljLbImp() const { return FGljLbImp; }
    const std::shared_ptr<IAssFyhImp>& AssFyhImp() const { return FAssFyhImp; }
    const std::shared_ptr<IZjCsDataImp>& ZjCsImp() const { return FZjCsImp; }
    const std::shared_ptr<IDataChecker>& Checker() const { return FDataChecker; }
    const std::shared_ptr<IDataMerger>& Merger() const { return FDataMerger; }
    const std::shared_ptr<IDataComparer>& Comparer() const { return FDataComparer; }
    const std::shared_ptr<IThird>& Third() const { return FThird; }
    // The measure-item object of the project's pricing standard: the bill-mode object in
    // jgk13Qd and jgk18GlQd files, else the norm-mode one; the other is null. A new project takes
    // its standard after it was made, and the group's standard may be edited, so the object is
    // chosen again whenever it no longer fits the standard.
    const std::shared_ptr<IQdCsXmDataImp>& QdCsXmImp()
    {
        ChooseCsXmImpOfMode();
        return FQdCsXmImp;
    }
    const std::shared_ptr<IDeCsXmDataImp>& DeCsXmImp()
    {
        ChooseCsXmImpOfMode();
        return FDeCsXmImp;
    }

    // The calculator class names bound to the table classes, in binding order, with levels.
    struct TCalcorBinding {
        file_schema::ClassId Class;
        const char* CalcorName;
        uint16_t Level;
    };
    static const std::array<TCalcorBinding, 29>& CalcorBindings();

protected:
    // ---- overridable parts
    virtual void AfterCreate() { }
    virtual void AfterOpenData();
    virtual void AfterReadCustomId(int32_t customId) { (void)customId; }
    // The eight overridable factories: each makes its slot's object (from the registry, else
    // the null object); a subclass may put its own object in their place.
    virtual std::shared_ptr<IFxGljDataImp> CreateFxGljImp();
    virtual std::shared_ptr<IDeDataImp> CreateDeImp();
    virtual std::shared_ptr<IQdDataImp> CreateQdImp();
    virtual std::shared_ptr<IDwGcDataImp> CreateDwGcImp();
    virtual std::shared_ptr<IDxGcDataImp> CreateDxGcImp();
    virtual std::shared_ptr<IZjCsXmDataImp> CreateZjCsXmImp();
    virtual std::shared_ptr<ISFExpr> CreateDeSlExpr();
    virtual std::shared_ptr<IGljBuilder> CreateGljBuilder();

    // The slot's object from the registry, else its null object.
    template <TFileDataSlot S> std::shared_ptr<TFileDataSlotIntfT<S>> CreateSlot();

    void DoInnCreate(bool overwrite);
    static void CheckNewFileName(const QString& fileName, bool overwrite);

    // ---- the after-open upgrade (skipped for a read-only dataset)
    void UpgradeData();

private:
    friend class TFDDataFileAdapter;

    void HookDataSetEvents(const std::function<void(int)>& openProgress);
    void InitCalcAndImps();
    void BindCalculators();
    void CreateDataImps();
    void HookRowPosts();
    void CreateCsXmImp();
    void ChooseCsXmImpOfMode();
    void LocateKeyRows();
    void InitUtilityNode();
    void InitBizObjects();
    void NotifyHost(const std::function<void(IHostFileNotify&)>& notify);
    // Rounds to `decimals` when `applies`.
    static double PrecIf(bool applies, int decimals, double value);
    int RootVersionSubId();
    void SetRootVersionSubId(int value);
    // The steps of the upgrade.
    void UpgradeZjCsJsJc();
    void UpgradeFillFlb();
    // Renumbers the row references of the given fee templates (those the file brought).
    void UpgradeFyMbbRowNo(const std::vector<TSFRowItem*>& fyMbbRows);
    void UpgradeFyJs();
    // Rows keyed by their own rules (the project levels, the fee templates) that the key
    // dictionary on file lacks: their keys are entered and the whole project recalculated.
    void RecalcForKeysMissingOnFile();
    // Every fee template in the FyMb aggregates of the group, its single and unit projects.
    std::vector<TSFRowItem*> AllFyMbbRows();
    // The project group, its single projects and their unit projects, in tree order.
    std::vector<TSFRowItem*> ProjectNodes();
    TSFRowItem* ProjectAncestor(TSFRowItem* row, file_schema::ClassId id);
    int ProjectKindOf(TSFRowItem* row);
    QString CloudIniName() const;
    TSFRowField* QtGcFieldByName(const QString& name) const;
    int QtGcInt(TSFRowField* field, int defaultValue = 0);
    bool QtGcBool(TSFRowField* field);

    ISysServicePtr FSysService;
    const TFileDataImpRegistry* FRegistry;
    std::unique_ptr<TbizDataImpList> FDataImpList;
    std::shared_ptr<IbizDataFile> FDataFileIntf;

    std::shared_ptr<IFileDataImp> FFileDataImp;
    std::shared_ptr<IGclMxDataImp> FGclMxImp;
    std::shared_ptr<IFbDataImp> FFbImp;
    std::shared_ptr<IQdDataImp> FQdImp;
    std::shared_ptr<ICommDataImp1> FCommImp1;
    std::shared_ptr<IFileDataHelperForZtb> FZtbImp;
    std::shared_ptr<IDwGcDataImp> FDwGcImp;
    std::shared_ptr<IQtXmDataImp> FQtXmImp;
    std::shared_ptr<IGljHzDataImp> FGljHzImp;
    std::shared_ptr<IDeDataImp> FDeImp;
    std::shared_ptr<IGljDataImp> FGljImp;
    std::shared_ptr<IFxGljDataImp> FFxGljImp;
    std::shared_ptr<ICgXmDataImp> FCgXmImp;
    std::shared_ptr<IDeFyXsMxDataImp> FDeFyXsMxImp;
    std::shared_ptr<IFyMbbDataImp> FFyMbbImp;
    std::shared_ptr<IFyXmDataImp> FFyXmImp;
    std::shared_ptr<IFyhDataImp> FFyhImp;
    std::shared_ptr<ISqShBcXmDataImp> FSqShBcXmImp;
    std::shared_ptr<IFybDataImp> FFybImp;
    std::shared_ptr<ISysDataReader> FDeDataReader, FCustomYsDeKDataReader, FCustomGsDeKDataReader, FDe2KDataReader,
        FDe16DataReader, FDe18GlDataReader, FDe22GlDataReader, FGsZbDeDataReader, FQdDataReader, FQd13DataReader,
        FQd18DataReader;
    std::shared_ptr<IGljBuilder> FGljBuilder;
    std::shared_ptr<IClZgjMxDataImp> FClZgjMxImp;
    std::shared_ptr<IDataSetImp> FDataSetImp;
    std::shared_ptr<IQdSeq> FQdSeq;
    std::shared_ptr<IGcGkXmDataImp> FGcGkXmImp;
    std::shared_ptr<IFbFxDataImp> FFbFxImp;
    std::shared_ptr<ICsDataImp> FCsImp;
    std::shared_ptr<IDjCsDataImp> FDjCsImp;
    std::shared_ptr<IZjCsXmDataImp> FZjCsXmImp;
    std::shared_ptr<IDxGcDataImp> FDxGcImp;
    std::shared_ptr<IZbClImp> FZbClImp;
    std::shared_ptr<IQdCsXmDataImp> FQdCsXmImp;
    std::shared_ptr<IDeCsXmDataImp> FDeCsXmImp;
    std::shared_ptr<ISFExpr> FDeSlExpr;
    std::shared_ptr<ISFEvents> FPostEvents;
    std::shared_ptr<ISFCalcEvents> FPostCalcEvents;
    std::shared_ptr<IQtGcDataImp> FQtGcImp;
    std::shared_ptr<IGcFybDataImp> FGcZFybImp;
    std::shared_ptr<IGfXmDataImp> FGfXmImp;
    std::shared_ptr<ISjXmDataImp> FSjXmImp;
    std::shared_ptr<IGljLbDataImp> FGljLbImp;
    std::shared_ptr<IAssFyhImp> FAssFyhImp;
    std::shared_ptr<IZjCsDataImp> FZjCsImp;
    std::shared_ptr<IDataChecker> FDataChecker;
    std::shared_ptr<IDataMerger> FDataMerger;
    std::shared_ptr<IThird> FThird;
    std::shared_ptr<IDataComparer> FDataComparer;
    std::shared_ptr<IbizDataEditCheck> FDataEditChecker;
    std::unique_ptr<TbizDataEditorList> FDataEditorList;

    QHash<QString, TGetRowValFun> FExprItemDict;
    TCalcDiagnostics FCalcDiagnostics;
    bool FIsOpendFromSavedFile = false;
    std::shared_ptr<ICloudFileInfo> FCloudFileInfo;
    TSFRowItem* FQtGc = nullptr;
    TSFRowItem* FGljRoot = nullptr;
    std::vector<TFieldChangedData> FChangedDatas;
    QStringList FBizKeys;
    std::vector<int> FBizActivateds;
    bool FBizUpdating = false;
    TBizStates FBizStates;
    std::array<int, 4> FBizStateCount {};
    TSFRowItem* FCurPrjNode = nullptr;
    uint8_t FCurPrjKind = 0;
    TSFRowItem* FInputPostRow = nullptr;
    bool FIsNewFile = false;
    QString FFileParam;
    int FModulesID = 0;
    bool FImpsCreated = false;
};

template <TFileDataSlot S> std::shared_ptr<TFileDataSlotIntfT<S>> TFileDataHandler::CreateSlot()
{
    std::shared_ptr<TFileDataSlotIntfT<S>> imp = FRegistry->template Create<S>(*this);
    return imp ? imp : NullFileDataImp<S>();
}
