// The price-difference adjustment of a norm: brings the norm to a target price by adding
// price-difference resources (a labour, material or machine resource at 1 元 per unit whose
// content is the amount added). Made for one call on one norm and dropped after it. A call that
// fails leaves the norm and the project's resources as they were.
#pragma once

#include "uAllMark.h"
#include "uFileDataImpBase.h"

#include <QString>
#include <functional>
#include <vector>

class TDeBcTz : public TFileDataImpBase {
public:
    TDeBcTz(TFileDataHandler& fileData, TSFRowItem* deRow);

    // Brings the composite unit price to `newZhDj` (the discount already taken off): each part's
    // share of the change goes to its difference resource.
    void AdjustZhDj(double newZhDj);
    // Brings the direct cost to `newZjf`; a part given as 0 takes its share of the direct cost,
    // the rounding rest goes to the first part the norm has (material, machine, labour).
    void AdjustZjf(double newZjf, double newRgf, double newClf, double newJxf);
    // Adds `diff` to the difference resource of the kind.
    void AdjustKindDiff(TDeGljKind kind, double diff);

    // The resource code of the price difference of a kind: "R0069" labour, "J0021" machine,
    // "CB149" material, main material and any other kind.
    static QString BcCode(TDeGljKind kind);
    // The name of a difference resource: "人工费调整", "材料费调整" ...
    static QString BcName(TDeGljKind kind);
    // Differences are kept to 4 decimals; smaller than a cent they are not added.
    static constexpr double MinDiff = 0.01;

private:
    void DoAdjustZhDj(double newZhDj);
    void DoAdjustZjf(double newZjf, double newRgf, double newClf, double newJxf);
    TSFRowItem* FindBcFxRow(TDeGljKind kind);
    bool HasBfbCl();
    bool HasE5FeeRow();
    void AddBcDiff(TDeGljKind kind, bool mark, double amount, const QString& code);
    TSFRowItem* CreateBcFxRow(TDeGljKind kind, bool mark, double amount, const QString& code);
    TSFRowItem* ProjectGljOf(const QString& code, TDeGljKind kind);
    void AddPercentMark(TSFRowItem* glj);
    static double CalcPartDiff(double part, double newTotal, double oldTotal);
    // Runs an adjustment; when it raises, what it changed is taken back before the error goes on.
    template <class F> void Guarded(const F& adjust);
    static void RemoveRow(TSFRowItem* row);

    TSFRowItem* FDeRow;
    // How to take back each change of the running adjustment, newest last.
    std::vector<std::function<void()>> FUndo;
};
