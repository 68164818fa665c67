// The calculator of resource summary rows (GljHz): the quantities and amounts of the analysed
// resources and the lower projects' summary rows that refer to a summary row, with the contract
// bookkeeping of review files.
#pragma once

#include "uCalcBase.h"

#include <cstdint>

// The sums of one summary-row task.
struct TGljHzCalcRec {
    double GljSl = 0;
    double GljHj = 0;
    double HtwSl = 0; // outside the contract
    double HtnSl = 0; // inside the contract
    double SsSdSl = 0; // audited / settled quantity of the current review stage
    double YsHj = 0; // at the contract price
    double SsHj = 0; // settlement stages
    double SdHj = 0; // audit stage
    double JiaG = 0; // supplied by the client
    bool SumJiaG = false;
    uint8_t Marks = 0; // TGljHzMarks bits
};

class TGljHzCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TGljHzCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TGljHzCalcRec& Record() const { return FRecord; }
    TSFRowItem* TrunkParent() const { return FTrunkParent; }

    // The project row (unit, single or group) that holds a summary row: its nearest ancestor
    // that is neither a category nor a summary row.
    static TSFRowItem* TrunkOf(TSFRowItem* gljHz);
    // The nearest unit, single or group project of `row` (the row itself included).
    static TSFRowItem* ProjectOf(TSFRowItem* row);

private:
    void AddLowerSummary(TSFRowItem* hz);
    void AddFxGlj(TSFRowItem* fxGlj);
    bool Bookkeeping() const;

    TGljHzCalcRec FRecord;
    TSFRowItem* FTrunkParent = nullptr;
    int FStage = 0;
};
