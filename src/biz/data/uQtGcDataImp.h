// The business object of the project group (`QtGc`): its totals over the single projects (each
// counted by its copies), copies of a group from another project, the defaults it takes from
// its single projects, its fee templates and tax rate, the whole-single-project norm mode and the
// group-wide settings (mix-proportion analysis, bill-quantity precisions, tender specialty).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TQtGcDataImp : public TFileDataImpBase, public IQtGcDataImp {
public:
    // Hooks the group table's post and key events and its calculated totals.
    explicit TQtGcDataImp(TFileDataHandler& fileData);

    // The effective copy count of a single project: Fys when above 0, else 1.
    static double CopiesOf(TFileDataHandler& fd, TSFRowItem* dxGc);

    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
    QString GetDefDeFl() override;
    bool IsDefGsDeFl() override;
    void ResetGcDataByDxGc(bool resetFyb) override;
    void LoadFyMbData() override;
    void CopyDataFrom(TSFRowItem* srcQtGcRow, bool ignoreChildren) override;
    void InitQdGf(int qdGf) override;
    TSFRowItem* FindMatchedSysFyMbFl(const QString& defWh) override;
    void OpenZtDxData() override;
    void CloseZtDxData() override;
    void LoadGcSjFlzFromChild() override;
    void SetGljJpFx(bool value) override;
    void ResetQdGclJdz(int maxDigit) override;

private:
    void HookEvents();
    void HookTotals();
};
