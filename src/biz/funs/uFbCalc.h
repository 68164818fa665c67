// The calculator of divisions (Fb): sums sub-divisions, bills and the norms and analysed resources
// placed directly under a division, writes its costs, fee base, total and unit price, the
// road-works fee-bill totals by stage and the chapter totals "100" to "700", and evaluates the
// division's own fee table in a second task.
#pragma once

#include "uCalcBase.h"

// The sums of one division task.
struct TFbCalcRec {
    TSFRowItem* SumOf = nullptr; // not used by the division calculator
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
    double FyJs = 0;
    double Hj = 0;
    double Csf = 0;
    double SqBc = 0;
    double ShBc = 0;
    double CsfJs = 0;
    double Jj = 0;
    TExtFyRec ExtFyRec;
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
    double SzDlXlf = 0; // written into SzDlXuf
    double QtFy = 0;
    double AqScf = 0;
    double Yqx = 0;
    double Szx = 0;
    double Temp = 0;
};

class TFbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFbCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TFbCalcRec& Record() const { return FRecord; }

private:
    void AddSubFb(TSFRowItem* fb);
    void AddDe(TSFRowItem* de);
    void AddQd(TSFRowItem* qd);
    void AddFxGlj(TSFRowItem* fxGlj);
    void EndDefault();
    void EndAggFields();
    void EndFeeTable();
    void QueueFeeTable();

    TFbCalcRec FRecord;
    bool FCalcMode1 = false;
};
