// The calculator of bill items (Qd): sums the cost parts of a bill's norms and analysed
// resources, evaluates the bill's fee table and writes its costs, unit price and total. Road-works
// fee bills ("100" chapter) are priced from their own fee expression, in stages.
//
// A bill is computed in two tasks: the default task sums the children and queues the fee-table
// task (ctcElse), whose evaluation sets ZhDj and Zj (or only refreshes the fee rows when unit
// prices are built on norms).
#pragma once

#include "uAllMark.h"
#include "uCalcBase.h"

// The sums of one bill task.
struct TQdCalcRec {
    TSFRowItem* SumOf = nullptr; // not used by the bill calculator
    double Rgs = 0;
    double Rgf = 0;
    double Clf = 0;
    double Jxf = 0;
    double QtClf = 0;
    double QtJxf = 0;
    double Zcf = 0;
    double Sbf = 0;
    double Mmf = 0;
    double ZyClf = 0;
    double SlSbDj = 0; // water-works equipment unit price; no step of the bill calculator sets it
    double ZhHj = 0;
    double GlfLr = 0;
    double ZhDj = 0;
    double CsfJs = 0;
    double GlFcf = 0;
    double ZfGjj = 0;
    double GfFy = 0;
    double SjFy = 0;
    double YlBxf = 0;
    double SyBxf = 0;
    double YlBxf_ = 0;
    double GsBxf = 0;
    TExtFyRec ExtFyRec;
    double Temp = 0;
};

// The stage of a road-works fee-bill kind: the division and unit calculators write the matching
// totals only in tasks whose ext tag does not exceed it.
int FyQdStage(TGlFyQdKind kind);

class TQdCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQdCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TQdCalcRec& Record() const { return FRecord; }
    TGlFyQdKind IsFyQdKind() const { return FIsFyQd; }

protected:
    // The unit-price parts of a norm or analysed resource C with factor p (unit prices on norms).
    void AddQdUnitPriceParts(TSFRowItem* child, double p);
    // The main-material step: the amount in hand counts as main material when C is flagged.
    void AddQdZyCl(TSFRowItem* fxGlj);
    // Writes ZhHj as the bill's total with its unit price, management fee and measure-fee base;
    // `gfFy` and `sjFy` are the statutory fees and tax taken off for the base.
    void WriteQdResult(double gfFy, double sjFy);

private:
    void AddDe(TSFRowItem* de);
    void AddFxGlj(TSFRowItem* fxGlj);
    void EndFeeBill();
    void EndOrdinaryBill();
    void EndFeeTable();
    void EndAggFields();
    void QueueFeeTable();
    bool CanSetQdPrice(TSFRowItem* qd);

    TQdCalcRec FRecord;
    TGlFyQdKind FIsFyQd = fqkNone;
    // Facts of the project read once per task.
    bool FCalcMode1 = false;
    bool FZhDjOnDe = false;
};
