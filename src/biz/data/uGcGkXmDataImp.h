// The business object of the project overview items (GcGkXm below QtGc.GcGk): the indicators
// per area or road length, the amount in Chinese capital numerals and the per-unit indicators
// of the unit projects' totals by project type.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>

class TSFRowItem;

class TGcGkXmDataImp : public TFileDataImpBase, public IGcGkXmDataImp {
public:
    explicit TGcGkXmDataImp(TFileDataHandler& fileData);

    void UpdateGcGkXm() override { RecalcGcGk(); }
    void RecalcGcGk() override;

    // What follows a posted item.
    void ItemPosted(TSFRowItem* row);
    // The derived items of "#JzMj" or "#GcJsFy" from the posted item.
    void ApplyAmountRule(TSFRowItem* row);
    // Recalculates a type-2 item (project type and sibling row id in CalcParam).
    void CalcType2(TSFRowItem* row);

    // The overview item of the key anywhere in the file; null when none.
    TSFRowItem* FindItem(const QString& id) const;
    // The sibling (same category) of the key; null when none.
    TSFRowItem* FindSibling(TSFRowItem* row, const QString& id) const;
    // The number an item's value reads as; 0 for a text that is not a number.
    double ValueOf(TSFRowItem* row) const;

private:
    int FPostDepth = 0;
};
