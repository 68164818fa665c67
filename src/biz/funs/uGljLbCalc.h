// The calculator of resource summary categories (GljLb): the totals of their summary rows and
// sub-categories by the category's kind.
#pragma once

#include "uCalcBase.h"

// The sums of one category task.
struct TGljLbCalcRec {
    double Rgf = 0;
    double Clf = 0;
    double Jxf = 0;
    double Zcf = 0;
    double Sbf = 0;
    double Mmf = 0;
    double Jgf = 0;
    double JsJc = 0;
    double ZgjClf = 0;
};

class TGljLbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TGljLbCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TGljLbCalcRec& Record() const { return FRecord; }

private:
    TGljLbCalcRec FRecord;
    int FKind = 0; // the destination category's kind (low 7 bits)
};
