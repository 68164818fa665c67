// The calculator of analysed resources (FxGlj): the labour, material, machine and other resources
// under a norm, a bill or a division. It prices a resource analysed into sub-resources (its
// secondary analysis), writes the resource's totals Zj and JjZj, answers the fee elements of a
// resource row, and evaluates the resource's own fee table where it carries one (directly under a
// division, or under a bill when unit prices are built on norms).
//
// A resource goes through two tasks: the default task (secondary analysis and totals) queues the
// fee-table task (ctcElse). The norm calculator, one level up, reads the totals written here.
#pragma once

#include "uCalcBase.h"

// The sums of one task, cleared when the task starts.
struct TFxGljCalcRec {
    double DjSum = 0; // sum over the sub-resources of M(NomHl x Dj)
    double JjSum = 0; // sum over the sub-resources of M(NomHl x Jj)
    TExtFyRec ExtFyRec;
};

class TFxGljCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFxGljCalc"); }

    double Element(int n, TSFRowItem* row) override;
    // The custom rate "F<n>" of the resource; else the rate of the bill or division above it.
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TFxGljCalcRec& Record() const { return FRecord; }

private:
    // Prices are written only for a resource that is not removed, in a task of ext tag 0.
    bool MayPrice(TSFRowItem* fxGlj);
    void CalcDefault(TSFRowItem* fxGlj, bool needDetail);
    void CalcFee(TSFRowItem* fxGlj);
    // The values of a resource without a fee calculation of its own.
    void WriteWithoutOwnFee(TSFRowItem* fxGlj, double q);

    TFxGljCalcRec FRecord;
};
