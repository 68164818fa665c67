// The worked pricing example of the calculation tests: one bill with one norm of three analysed
// resources, priced through the bill's fee table, in a tender file of the 2013 bill standard.
//
//   unit (kind dgkTj, JfMs 2) -> FbFx -> division -> bill (Sl 7, "m3")
//     -> norm (kind dgkTj, "m3", SlExpr "7")
//        -> R1 labour "工日" 112.5, Hl 0.537; M1 material 333.33, Hl 1.0235; J1 machine 812.47, Hl 0.0468
//   bill template: F1 0.10, F2 0.09; 直接费 E1, 管理费和利润 "gl" R1*F1, 税金 "sj" (R1+R2)*F2,
//   合计 R1+R2+R3.
#pragma once

#include "uPricingProjectBuilder.h"

class TFileDataHandler;

// The three precision settings of the example.
enum class TGoldenPrecision {
    CalcMode0, // precision control, resource prices to 2 digits
    CalcMode1, // precision control, resource prices to 3 digits
    Full, // full precision
};

struct TGoldenPricingProject {
    TSFRowItem* DwGc = nullptr;
    TSFRowItem* Fb = nullptr;
    TSFRowItem* Qd = nullptr;
    TSFRowItem* De = nullptr;
    TSFRowItem* R1 = nullptr;
    TSFRowItem* M1 = nullptr;
    TSFRowItem* J1 = nullptr;
    TSFRowItem* FyMbb = nullptr;
};

// Sets the project group for `precision` and builds the example in the builder's project.
TGoldenPricingProject BuildGoldenPricingProject(
    TPricingProjectBuilder& b, TFileDataHandler& fileData, TGoldenPrecision precision);

// An analysed resource under `parent` priced at `dj` with content `hl`, its file resource made
// with the same price: `kind` is the TDeGljKind ordinal, `dw` its unit.
TSFRowItem* AddPricedFxGlj(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, int kind, double dj,
    double hl, const QString& dw = {}, const QString& bj = {});
