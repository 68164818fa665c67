// The calculator of the division-items row (FbFx) of a unit project: sums its top-level divisions,
// the labour cost of each tender specialty included, and rebuilds its total from the fee bases
// and the fee-bill totals unless the unit is charged by division.
#pragma once

#include "uCalcBase.h"

#include <array>

// The sums of one division-items task.
struct TFbFxCalcRec {
    double Rgs = 0;
    double Rgf = 0;
    double Clf = 0;
    double Jxf = 0;
    double QtClf = 0;
    double QtJxf = 0;
    double Zcf = 0;
    double Sbf = 0;
    double ScxSbf = 0;
    double Mmf = 0;
    double YtWyf = 0;
    double SsWyf = 0;
    double JxJccf = 0;
    double GbzZlf = 0;
    double TfNjWyf = 0;
    double Zj = 0;
    double FyJs = 0;
    double Jj = 0;
    // Labour cost by tender specialty (TZtbZy 0 to 18); only 1 to 13 have fields of their own.
    std::array<double, 19> ZtbRgf {};
    double CsfJs = 0;
    double D100Z = 0;
    double D200Z = 0;
    double D300Z = 0;
    double D400Z = 0;
    double D500Z = 0;
    double D600Z = 0;
    double D700Z = 0;
    double ZyGcZgj = 0;
    double ClZgj = 0;
    double ZyGcZgjExt = 0;
    double ZfGjj = 0;
    double GfFy = 0;
    double SjFy = 0;
    double YlBxf = 0;
    double SyBxf = 0;
    double YlBxf_ = 0;
    double GsBxf = 0;
    double Gdf = 0;
    double Fmf = 0;
    double FJASbf = 0;
    double SzDlXuf = 0;
    double QtFyQd = 0;
    double AqScf = 0;
    double Yqx = 0;
    double Szx = 0;
    TExtFyRec ExtFyRec;
};

class TFbFxCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFbFxCalc"); }

    double Element(int n, TSFRowItem* row) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TFbFxCalcRec& Record() const { return FRecord; }

private:
    TFbFxCalcRec FRecord;
};
