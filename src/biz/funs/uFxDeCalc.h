// The calculator of norms (De): prices a norm from its analysed resources (sums by kind,
// percentage rows, fee-coefficient details, super-height amounts) and from its child norms
// (composite norms), writes its costs, unit price, base price and total, and evaluates its own
// fee table in a second task. Super-height norms (key kind 1) and fee-coefficient norms (key
// kind 2) are priced from the rows that refer to them (ctcMix).
#pragma once

#include "uAllMark.h"
#include "uCalcBase.h"

// The sums of one norm task.
struct TFxDeCalcRec {
    TSFRowItem* QtClRow = nullptr; // the last material marked "{" (other materials, percent)
    TSFRowItem* QtJxRow = nullptr; // the last machine marked "}" (other machines, percent)
    TSFRowItem* ClPctRow = nullptr; // the last material marked "a"
    TSFRowItem* RgPctRow = nullptr; // the last labour row marked "H"
    double Rgs = 0;
    double Rgf = 0;
    double Clf = 0;
    double Jxf = 0;
    double QtClf = 0;
    double QtJxf = 0;
    double RgPct = 0;
    double Zcf = 0;
    double Sbf = 0;
    double ScxSbf = 0;
    double Mmf = 0;
    double ZyClf = 0;
    double ClPctBase = 0;
    double JxPctBase = 0;
    double RgPctBase = 0;
    double CgRgf = 0;
    double CgJxf = 0;
    double CgRgs = 0;
    double CgJxs = 0;
    double XsRgfSum = 0;
    double XsClfSum = 0;
    double XsJxfSum = 0;
    double XsRgf = 0;
    double XsClf = 0;
    double XsJxf = 0;
    double YtWyf = 0;
    double SsWyf = 0;
    double JxJccf = 0;
    double GbzZlf = 0;
    double TfNjWyf = 0;
    double JjRgf = 0;
    double JjClf = 0;
    double JjJxf = 0;
    double JjSptWgClf = 0;
    double JjSbf = 0;
    double JjQtCl = 0;
    double JjQtJx = 0;
    double JjClPctBase = 0;
    double JjJxPctBase = 0;
    double GlFcf = 0;
    double Gdf = 0;
    double Fmf = 0;
    double FJASbf = 0;
    double SzDlXuf = 0;
    TExtFyRec ExtFyRec;
    double Temp1 = 0;
    double Temp2 = 0;
    // Percentage rows passed over because a later row of the same mark came (marks in order).
    QString DuplicatePctMarks;
};

// The diagnostic a norm gets for a second resource with the same percentage mark: only the
// last one is priced.
inline const QString DuplicatePctRowText = QStringLiteral("同一百分比标记有多条工料机，只计算最后一条");

class TFxDeCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFxDeCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TFxDeCalcRec& Record() const { return FRec; }

protected:
    // Prices may be written: the norm is neither price-locked nor removed and the task's ext tag
    // is 0.
    bool CanSetDePrice();
    // The amount of an analysed resource (its base-price amount with `jj`).
    double GetFxGljAmount(TSFRowItem* fxGlj, bool jj);
    // The unit project above the destination is of kind dgkFx and the norm of kind dgkTj.
    bool IsFxUnitTjDe(TSFRowItem* de);
    void PricePercentRow();
    void CalcDeFyXsMx();
    void AddCgAmounts(TSFRowItem* fxGlj);
    void AddMaterialBases(TSFRowItem* fxGlj, const QString& bj);
    // The fixed fees of a resource; none without marks.
    void AddFxGljFixedFees(TSFRowItem* fxGlj, bool hasMarks);
    // Writes the norm's prices from the record; the norm must be in edit.
    void WriteDePrices();

private:
    bool IsFxDe();
    void AddFxGlj(TSFRowItem* fxGlj);
    void AddChildDe(TSFRowItem* child);
    void AddMixItem(TSFRowItem* row);
    void AddZyCl(TSFRowItem* fxGlj, bool isZyCl);
    void KeepPctRow(TSFRowItem*& slot, TSFRowItem* row, QChar mark);
    void EndDefault(bool needDetail);
    void EndMix();
    void EndFeeTable();
    void Queue(TCalcTaskClass calcClass);

    TSFRowItem* FDwGc = nullptr;
    TDeGljKind FDwGcKind = dgkUnknown;
    TFxDeCalcRec FRec;
    // Facts of the project read once per task.
    bool FCalcMode1 = false;
    bool FPrec = false; // PrecControl or FullPrecision
    // In calc mode 1 a resource's amounts are its nominal content times its prices, asked for
    // by several bases of the same resource: the content is read once per resource.
    TSFRowItem* FAmountRow = nullptr;
    double FAmountNomHl = 0;
};
