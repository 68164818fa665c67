// The business object of unit projects (`DwGc`): the unit project's key and calculated totals,
// the fee elements the calculators take from it, copies of a unit project within a project or
// from another open project, the fee templates loaded from the system library's categories, the
// response to the tender's materials, the formwork bills moved into the measures and the
// business rules of its specialty. One instance lives with each open project.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QString>

class TDwGcDataImp : public TFileDataImpBase, public IDwGcDataImp {
public:
    // Hooks the unit-project table's post and key events and its calculated totals.
    explicit TDwGcDataImp(TFileDataHandler& fileData);

    // ---- IDwGcDataImp
    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
    double CalcE79(TSFRowItem* dwGc) override;
    double CalcE110(TSFRowItem* dwGc) override;
    double CalcE111(TSFRowItem* dwGc) override;
    double CalcE112(TSFRowItem* dwGc) override;
    double CalcE113(TSFRowItem* dwGc) override;
    double CalcE114(TSFRowItem* dwGc) override;
    int GetRowJfMs(TSFRowItem* row) override;
    TDeGljKind GetRowGcKind(TSFRowItem* row) override;
    TDeGljKind GetRowQdKind(TSFRowItem* row) override;
    bool CopyGcData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, bool skipCgSz) override;
    void CopyAllData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow) override;
    TSFRowItem* CopyAt(TSFRowItem* dxRow, TSFRowItem* srcDwRow, int insertPos) override;
    int RespAllZbGlj(TSFRowItem* dwGc) override;
    int CalcNoRespedZbGlj(TSFRowItem* dwGc) override;
    int MoveTemplateQdToCs(TSFRowItem* dwGc) override;
    void ExecuteBiz(TSFRowItem* dwGcRow) override;
    TSFRowItem* FindMatchedSysFyMbFl(TSFRowItem* dwGcRow, const QString& defWh) override;
    void LoadDefaultGcFyMb(TSFRowItem* dwGcRow, const QString& wh) override;
    void LoadAllFyMb(TSFRowItem* dwGcRow, const QString& jfYj) override;
    bool LoadGlZzFyMb(TSFRowItem* dwGcRow) override;
    bool AdjustFb100GcLx(TSFRowItem* dwGcRow) override;
    void HandleForGzZcb(TSFRowItem* dwGcRow) override;

    // The name a copy of a unit project takes in the single project `dxRow`: a name ending in a
    // year (four digits above 1900) gets "-1", any other is numbered on past the names taken.
    QString GetNewDwGcMc(const QString& mc, TSFRowItem* dxRow);

private:
    bool IsDwGc(const TSFRowItem* row) const;
    void HookEvents();
    void HookCalcFields();
    // The unit project at or above the row; null.
    TSFRowItem* DwGcAt(TSFRowItem* row) const;
    void DoCopyAllData(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, TFileDataHandler& srcFile);
    bool ReplaceAgg(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow, TSFRowField* aggField);
    bool CopyFyMb(TSFRowItem* dwGcRow, TSFRowItem* srcDwRow);
    // Walks the bills two levels below the division items and hands each qualifying tender
    // material of their summaries to `visit`.
    template <class TVisit> void ForEachNoRespedZbGlj(TSFRowItem* dwGc, TVisit&& visit);
    void AddCategoryTemplates(TSFRowItem* dwGcRow, const QList<TSFRowItem*>& categories);
    // The batch rate settings of the category's rate table, added to the project group's.
    void ApplyBatchRates(TSFRowItem* category);
    TSFRowItem* TemplateOf(TSFRowItem* dwGcRow, const QString& field, const QString& value) const;
};
