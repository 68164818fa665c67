// The calculator of the project group (QtGc): the sum of its single projects, each counted as
// many times as its copies, the group's own measures and other items, its fee table, the bid
// total TbZj and the project variables the tender documents print (the highest-price limit, the
// bid total and the estimate total, as numbers and in Chinese capital numerals).
#pragma once

#include "uCalcBase.h"

#include <functional>

// The sums of one group task.
struct TQtGcCalcRec {
    double Rgs = 0;
    double DxGcHj = 0;
    double DxGcAqWmCsf = 0;
    double FbFxZjf = 0;
    double FbFxFy = 0;
    double DxGcGfFy = 0;
    double DxGcSjFy = 0;
    double DxGcSbFy = 0;
    double DxGcZfGjj = 0;
    double DxGcQtXmf = 0;
    double DxGcCsf = 0;
    double DxGcCsRgf = 0;
    double DxGcCsClf = 0;
    double DxGcCsJxf = 0;
    double SlGcSbf = 0;
    double CsfJs = 0;
    TExtFyRec ExtFyRec;
};

// The text of the diagnostic entry of a bid total beyond the currency range, whose capital
// numerals are those of the range's end.
inline const QString GcVariableClampedText = QStringLiteral("金额超出货币范围，大写金额按上限填写");
// The text of the diagnostic entry of a bid total that is not a number; both items keep their text.
inline const QString GcVariableNotFiniteText = QStringLiteral("金额不是有效数值，大写金额未填写");

class TQtGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtGcCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TQtGcCalcRec& Record() const { return FRecord; }

    // The number of copies of a single project: its Fys read as a number; 0, an empty text or a
    // text that is no number count as 1.
    static double CopiesOf(TSFRowItem* dxGc);
    // Writes the group's bid total J(TbZj) into the overview item `key` and its capital numerals
    // into `capKey`, then has the overview rules refresh their derived items.
    void SetGcVariable(const QString& key, const QString& capKey);

private:
    void EndDefault();
    void EndAggFields();
    void EndFeeTable();
    void ClearCsTotals(TSFRowItem* qtGc);
    void ClearQtXmTotals(TSFRowItem* qtGc);
    void UpdateGcFy();
    TSFRowItem* FindGcGkXm(const QString& key);
    double SumOverUnits(const std::function<double(TSFRowItem*)>& value);

    TQtGcCalcRec FRecord;
};
