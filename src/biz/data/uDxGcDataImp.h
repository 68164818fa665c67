// The business object of single projects (`DxGc`): their totals over the unit projects, names
// and copies, the settings they take from a unit project or from the group, their fee templates
// and tax rate in the whole-single-project norm mode and the tender specialty.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uSVariant.h"

#include <initializer_list>
#include <utility>

class TSFRowField;

class TDxGcDataImp : public TFileDataImpBase, public IDxGcDataImp {
public:
    // Hooks the single-project table's post, undo/redo and key events and its calculated totals.
    explicit TDxGcDataImp(TFileDataHandler& fileData);

    bool UpdateZtbKind(TSFRowItem* row, int kind) override;
    int GetNewDxGcMc(QString& gcMc) override;
    void CopyDataFrom(TSFRowItem* dxGcRow, TSFRowItem* srcDxGcRow, bool ignoreChildren) override;
    virtual TSFRowItem* DoCopyAt(TSFRowItem* srcDxGcRow, int insertPos, bool ignoreChildren);
    TSFRowItem* CopyAt(TSFRowItem* srcDxGcRow, int insertPos, bool ignoreChildren) override
    {
        return DoCopyAt(srcDxGcRow, insertPos, ignoreChildren);
    }
    void ResetGcDataByDwGc(TSFRowItem* dxGcRow) override;
    void ResetGcDataByQtGc(TSFRowItem* dxGcRow) override;
    TSFRowItem* FindMatchedSysFyMbFl(TSFRowItem* dxGcRow, const QString& defWh) override;
    void LoadDxGcZtData(TSFRowItem* dxGcRow, bool forceResetFyMb) override;
    void LoadGcSjFlz(TSFRowItem* dxGcRow) override;
    void HandleForGzZcb(TSFRowItem* dxGcRow) override;

private:
    void HookEvents();
    void HookTotals();
    bool IsDxGc(const TSFRowItem* row) const;

    // Whether Fys changed in the edit being posted.
    bool FFysChanged = false;
};

// Row services the project-group and single-project objects share.
namespace gc_levels {
// Writes the values that differ in one edit of the row; true when something was written.
bool SetGcFields(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values);
// The aggregate's list, made when missing, with one row of class `firstId` when it was made.
TSFRowItem* EnsureAggWithRow(TFileDataHandler& fd, TSFRowItem* row, TSFRowField* agg, int firstId);
// The statutory-fee total of a project row: the applied template's first item named "规费",
// plus the children's sum; the children's sum alone in road-works bill files; else the stored
// value.
double GfFyTotal(TFileDataHandler& fd, TSFRowItem* row, double childrenSum, TSFRowField* stored);
// The sum over the row's children of class `childId` (each times `weight`), read from `field`.
double SumChildren(TFileDataHandler& fd, TSFRowItem* row, int childId, TSFRowField* field,
    double (*weight)(TFileDataHandler&, TSFRowItem*) = nullptr);
// The float of the named field of the row's aggregate `aggName`; 0 without either.
double AggFloat(TSFRowItem* row, const QString& aggName, const QString& fieldName);
// The first template of a project row's fee-template list; null.
TSFRowItem* FirstTemplate(TFileDataHandler& fd, TSFRowItem* gcRow);
// Sets the tax rate "F5" of the template to `rate` and refreshes the items that use it.
void ApplyTaxRate(TFileDataHandler& fd, TSFRowItem* tpl, double rate);
// Copies the measures (`csField`) and then the other items (`qtXmField`) of a project level
// through their objects, each only when the source has the list and the field is given.
void CopyMeasuresAndOtherItems(
    TFileDataHandler& fd, TSFRowItem* row, TSFRowItem* srcRow, TSFRowField* csField, TSFRowField* qtXmField);
// Raises the assertion failure of a module and line.
[[noreturn]] void AssertFailed(const char* module, int line);
} // namespace gc_levels
