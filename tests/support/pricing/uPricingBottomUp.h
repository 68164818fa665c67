// Totals of a priced project worked out again from its entered rows alone, level by level from
// the bottom, with no task runner: resource prices and analysed contents give each norm's
// amounts by kind, norm quantities the bill's direct cost, the bill template its total, and the
// unit, single project and group templates the totals above. In full precision (no rounding but
// the group's total to the cent), for comparison with what the engine writes.
#pragma once

#include "uFileDatahandle.h"

#include <vector>

// A row's direct cost split by resource kind: labour, material, and machines (any other kind).
struct TKindAmounts {
    double Rgf = 0, Clf = 0, Jxf = 0;

    void Add(int kind, double amount);
    double Sum() const { return Rgf + Clf + Jxf; }
    TKindAmounts& operator+=(const TKindAmounts& other);
    TKindAmounts Times(double factor) const { return {Rgf * factor, Clf * factor, Jxf * factor}; }
};

// The bill template "E1; R1*F1; (R1+R2)*F2; R1+R2+R3": direct cost, overhead at F1 on it, tax at F2
// on both; answers the bill's total.
double BillTemplateTotal(double directCost, double overheadRate, double taxRate);

struct TBottomUpRates {
    double BillOverhead = 0.10; // bill template F1
    double BillTax = 0.09; // bill template F2
    double UnitTax = 0.09; // unit template "E10; R1*F1; R1+R2"
    double BillProfit = 0.05; // generated bill template F3
    double BillRisk = 0.01; // generated bill template F4
    double BillStatutory = 0.03; // generated bill template F5
    double BillSafety = 0.02; // generated bill template F6
};

// The ten-row bill template of a generated project: direct cost (E1), overhead at F1 on it,
// profit at F3 on both, risk at F4 on the direct cost, their subtotal, statutory fees at F5 and
// safety measures at F6 on the subtotal, the total before tax, tax at F2 on it, the total.
double GeneratedBillTotal(double directCost, const TBottomUpRates& rates);

struct TBottomUpTotals {
    std::vector<double> BillZj; // every bill in tree order
    std::vector<double> UnitZj; // every unit in tree order
    std::vector<double> DxGcZj; // every single project in tree order
    double GroupHj = 0; // the single projects' totals times their copy counts
    double GroupZj = 0; // the same to the cent
};

// Makes a generated project calculable as a priced one is: every resource is priced at its
// entered price, every analysed resource takes its kind from its code's letter (R labour, C
// material, otherwise machine) and a content of a quarter per place below its norm, adjusted
// alike, every norm is a construction norm with its quantity as the adjusted one; the bills of
// each unit are priced by the unit's default template of ten rows at the rates given
// (`GeneratedBillTotal`), each unit totals its divisions with its tax, single projects and the group
// their lower levels. Calculation tasks are not queued while it runs.
void MakeGeneratedProjectCalculable(TFileDataHandler& fd, const TBottomUpRates& rates = {});

// The totals of a project whose bills, units, single projects and group are priced as
// `MakeGeneratedProjectCalculable` prices them (each resource at its
// price `Dj`, analysed contents `TzHl`, norm quantities `TzSl`, the rates given).
TBottomUpTotals RecomputeBottomUp(TFileDataHandler& fd, const TBottomUpRates& rates = {});
