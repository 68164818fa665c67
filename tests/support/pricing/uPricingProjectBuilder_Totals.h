// The worked pricing example carried to the top of the project: every project level gets a fee
// template of its own ("-" scope), and the group the overview items of the project variables.
//
//   unit template:   F1 0.09; 分部分项 E10, 税金 "sj" R1*F1, 合计 R1+R2
//   single project:  合计 E99
//   group:           合计 E99
#pragma once

#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Golden.h"

#include <initializer_list>

// One fee item of a level template: code, name, formula.
struct TLevelFeeItem {
    const char* Bh;
    const char* Mc;
    const char* Bds;
};

// A "-" template in the level's list with `items`, named by the level's fee table.
TSFRowItem* AddLevelTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh,
    std::initializer_list<TLevelFeeItem> items, TPricingRates rates = {});

// The overview items of the project variables ("#ZgXj", "#TbZj", "#YsZzj" and their "Dx" items)
// in one overview category of the group; `without` names one key left out.
void AddGcVariableItems(TPricingProjectBuilder& b, const QString& without = {});
// The value text of the overview item `key`; empty when there is none.
QString GcVariableText(TPricingProjectBuilder& b, const QString& key);

struct TGoldenTotalsProject : TGoldenPricingProject {
    TSFRowItem* FbFx = nullptr;
    TSFRowItem* DxGc = nullptr;
    TSFRowItem* QtGc = nullptr;
};

// The example with the three level templates and the overview items (but `withoutItem`).
TGoldenTotalsProject BuildGoldenTotalsProject(TPricingProjectBuilder& b, TFileDataHandler& fileData,
    TGoldenPrecision precision, const QString& withoutItem = {});
