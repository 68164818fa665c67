// The file-level operations of a pricing project: the upgrade of files last edited by an older
// program version, the version stamps of create and save, the user's options in the project
// group, new single and unit projects from the host's project templates, the road-works bill
// file, the default project overview, measures from a template, exchange identities of copied
// rows, the reload of the fee templates of the whole project and the calculation dispatcher.
// One instance lives with each open project; it hooks no table events.
#pragma once

#include "uAllMark.h"
#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uIntf_SysService.h"
#include "uSFDataSet_Tasks.h"

#include <QString>

class TSBaseRowItem;

class TFileDataImp final : public TFileDataImpBase, public IFileDataImp {
public:
    // Keeps the project and its system service (`sysService`, else the project's) and installs
    // the calculation dispatcher on the project dataset.
    explicit TFileDataImp(TFileDataHandler& fileData, ISysServicePtr sysService = nullptr);
    ~TFileDataImp() override;

    // The name of a tender specialty as the project type of a new single project; empty for
    // ztbNone and out-of-range values.
    static QString ZtbZyGcLx(int ztbZy);
    // The fee-template category of a template group (QtGc.MbFl); empty for any other group.
    static QString GcMbOfMbFl(const QString& mbFl);

    // ---- IFileDataImp
    void HandleUpgrade() override;
    void InitAsGlQdFile() override;
    void InitFileOptions() override;
    bool LoadZjCsFromTemplate(TSFRowItem* zjCsRow, const QString& proKey) override;
    bool LoadDjCsFromTemplate(TSFRowItem* djCsRow, const QString& proKey) override;
    void ClearXhGuid(TSFRowItem* fromRow) override;
    void FillSysKindData(TSFRowItem* dwGcRow) override;
    TSFRowItem* NewDxGc(TSFRowItem* parent, int insertIdx, TZtbZy ztbZy, TDeGljKind qd, TDeGljKind zy) override;
    TSFRowItem* NewDwGc(TSFRowItem* parent, const QString& newGcParams, bool parentInited, int insertIdx) override;
    void InitDwGc(TSFRowItem* dwGcRow, const QString& wh, bool onlyDwGc) override;
    TSFRowItem* NewDwGcOf(TSFRowItem* parent, TDeGljKind qd, TDeGljKind zy, TZtbZy ztbZy, const QString& gcLx,
        bool parentInited, int insertIdx) override;
    TSFRowItem* CloneGcRow(TSFRowItem* parent, TSFRowItem* source, int insertIdx) override;
    void RecalcAllDwGc() override;
    void ReloadQtGcFyMb() override;
    void CoverDefaultGcGk() override;
    void ReloadAllGcFyMb() override;
    void MergeQd(TQdMergeRules rules, const QList<TSFRowItem*>& gcRows) override;
    void StampNewFile() override;
    void StampVersion() override;

    // ---- parts of the operations above, open to tests
    // The tender and highest-price overview categories with their items (bill mode only).
    void CheckGlZbGcGkItems();
    // Removes the tender overview category when none of its items has a value (norm mode).
    void RemoveZbGcGkItems();
    // The item `id` of an overview category, added at the end when missing, with the values.
    TSFRowItem* AddGcGkXm(TSFRowItem* category, const QString& id, const QString& mc, int bjKzXx, bool isMust,
        int min, int max);
    // The other-industry mark from the last attached tender XML file.
    void DetectQtHy();
    void WriteGlQdFyExpr();
    void InitDxGcFyMb(TSFRowItem* dxGcRow, bool keepRates);
    void InitDwGcFyMb(TSFRowItem* dwGcRow, const QString& wh, bool keepRates, bool onlyDwGc);
    // The calculation dispatcher of the project dataset.
    bool DoDispatchCalc(TSBaseRowItem* row, uint16_t dispatchTag, TCalcTaskClass calcClass, uint16_t calcTag,
        bool& postCalc);

private:
    bool LoadCsFromTemplate(TSFRowItem* row, const QString& proKey, bool zjCs);
    std::shared_ptr<IGcTemplates> Templates() const;
    void LoadZzCl(TSFRowItem* row);
    TSFRowItem* FindFyMbFl(int kind, const QString& wh, const QString& gcLx);

    ISysServicePtr FSys;
};
