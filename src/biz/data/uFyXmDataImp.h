// The business objects of fee items (FyXm), fee rows (Fyh), fee tables (Fyb) and auxiliary
// fee rows (AssFyh): the calculated fields of fee items, the rate of a template set into its
// items, the value of a fee item for a row, copying rates between template lists, reloading the
// templates of project rows from the library's categories, and the clone rule of fee rows.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uSVariant.h"

#include <QString>

class TSFRowItem;

class TFyXmDataImp final : public TFileDataImpBase, public IFyXmDataImp {
public:
    explicit TFyXmDataImp(TFileDataHandler& fileData);

    TSFRowItem* AddFyXm(TSFRowItem* row) override;
    double GetRowFyhJsz(TSFRowItem* row, TSFRowItem* fyXm) override;
    // Sets the template's rate and re-derives its items (with the engine's rules installed;
    // without them only the rate list and table change). False when the rate already has the value.
    bool UpdateFyXmFlz(TSFRowItem* fyMbb, const QString& flName, double fl) override;

    // The row variable of the item: "R" and its pre-order position in the template + 1.
    QString CalcFyBh(TSFRowItem* fyXm);
    // The export name: Mc, or the two fixed names of gf110 and gf120 in a tender file whose
    // template's basis document contains "105".
    QString CalcDcMc(TSFRowItem* fyXm);
    // The sum of the item's fee rows over the fee tables bound to its template, each rounded to 2.
    double CalcFyhHj(TSFRowItem* fyXm);
};

// Fee rows show what the fee item they stand for holds: the item at the same pre-order position
// in the template that applies to the fee table. A row without such an item reads null.
class TFyhDataImp final : public TFileDataImpBase, public IFyhDataImp {
public:
    explicit TFyhDataImp(TFileDataHandler& fileData);

    // The fee item the fee row stands for; null when the row has no fee table above it, the
    // table no template, or the template no item at the row's position.
    TSFRowItem* FyXmOf(TSFRowItem* fyh);
    // The row's position in its fee table + 1; without a table, its index among its siblings + 1.
    int CalcHh(TSFRowItem* fyh);
    // The item's formula (or, with `print`, its print form); for the fee table of a norm or bill
    // with custom rates and an item whose expression names a rate, the formula over the
    // template's rates overridden by the custom ones.
    TSVariant CalcJss(TSFRowItem* fyh, bool print);

private:
    // The custom rates of the row that owns the fee table: a norm's or bill's non-empty CustomFl.
    TSFRowItem* CustomRatesOf(TSFRowItem* fyh);
};

class TFybDataImp final : public TFileDataImpBase, public IFybDataImp {
public:
    explicit TFybDataImp(TFileDataHandler& fileData);

    void CopyRates(TSFRowItem* srcFyMbRoot, TSFRowItem* destFyMbRoot) override;
    void AutoLoadSubFyMb(TSFRowItem* gcRow, const QString& defWh) override;
    void ReloadQdGcFyMb(TSFRowItem* gcRow, TSFRowItem* category, bool keepRates) override;

private:
    TSFRowItem* AutoLoadDxGc(TSFRowItem* dxGc, const QString& defWh);
    void LoadScope(TSFRowItem* list, const QString& scope, const QString& code, TSFRowItem* category, int qdKind,
        bool keepRates);
};

class TAssFyhImp final : public TFileDataImpBase, public IAssFyhImp {
public:
    explicit TAssFyhImp(TFileDataHandler& fileData);
};
