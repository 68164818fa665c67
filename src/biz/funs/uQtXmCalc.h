// The calculator of other items (QtXm): the totals of its categories.
#pragma once

#include "uCsCalc.h"

// The sums of one other-items task.
struct TQtXmCalcRec {
    double QtXmf = 0;
    double ZyGcZgj = 0;
    double JrgLw = 0;
    double JrgCl = 0;
    double JrgJx = 0;
    double Jrg = 0;
    double ZlJe = 0;
    cscalc::TZtbArray ZtbZgj {};
};

class TQtXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtXmCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TQtXmCalcRec& Record() const { return FRecord; }

private:
    TQtXmCalcRec FRecord;
};
