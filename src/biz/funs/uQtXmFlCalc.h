// The calculator of other-item categories (QtXmFl): provisional sums, provisional prices, day
// work and the general contractor fee.
#pragma once

#include "uCsCalc.h"

// The sums of one other-item category task.
struct TQtXmFlCalcRec {
    double QtXmf = 0;
    double ZyGcZgj = 0;
    double Lw = 0;
    double Cl = 0;
    double Jx = 0;
    double ZlJe = 0;
    cscalc::TZtbArray ZtbZgj {};
    double BsSbl = 0;
};

class TQtXmFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtXmFlCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TQtXmFlCalcRec& Record() const { return FRecord; }
    // Whether the handler's answer to summing all other items is overridden (for tests: the
    // handler of this build never asks for it).
    void SetSumAllQtXmOverride(int value) { FSumAllOverride = value; }

private:
    bool SumAllQtXm() const;
    TQtXmFlCalcRec FRecord;
    int FSumAllOverride = -1; // -1 the handler's answer, 0 no, 1 yes
};
