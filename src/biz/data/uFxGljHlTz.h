// The content adjustment of a norm's analysed resources: the adjusted content TzHl of each
// resource from the norm's conversion coefficients (calculated level by level), its fixed pipe
// parameters and the labour, material and machine coefficients of the norm and of every norm
// above it; the quantity coefficients of the norm give the norm's own adjusted quantity.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <vector>

class TFxGljHlTz : public TFileDataImpBase, public IFxGljHlTz {
public:
    // Reads the norm's coefficients once; `deRow` must be a norm of the project.
    TFxGljHlTz(TFileDataHandler& fileData, TSFRowItem* deRow);

    bool CalcTzHl(TSFRowItem* fxGlj, double& hl) override;
    bool ApplyTzHl(TSFRowItem* row, bool flag) override;

    // The product of the kind's coefficient over the norm and the norms above it (1 for kinds
    // other than labour, material and machine).
    double KindXs(int kind) const;
    // Whether the norm has coefficient details to apply.
    bool HasHsMx() const { return FHasHsMxList; }

private:
    // One selected coefficient detail, read once.
    struct TMx {
        int JsCc = 0;
        int TzLb = 0;
        double Tzz = 0;
        QString MbDx;
        QString PcBj;
    };
    bool ApplyHsMx(TSFRowItem* fxGlj, double& hl) const;
    bool ApplyGdCs(TSFRowItem* fxGlj, double& hl) const;
    bool ApplyKindXs(TSFRowItem* fxGlj, double& hl) const;
    void ApplyGclXs(bool flag);
    // The level-by-level sum of the details that `applies` accepts, on base `base`; `other` is
    // the increment of a detail that neither multiplies nor adds.
    template <class Pred> double SumLevels(double base, bool otherIsBase, const Pred& applies) const;

    TSFRowItem* FDeRow;
    double FRgXs = 1, FClXs = 1, FJxXs = 1;
    TSFRowItem* FHsXsRootRow = nullptr;
    bool FHasHsMxList = false;
    std::vector<TMx> FHsMxList;
    bool FHasGdCs = false;
    TSFRowItem* FDictRow = nullptr;
    TSFRowItem* FJcRow = nullptr;
};
