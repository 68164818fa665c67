// The business object of analysed resources (FxGlj): the labour, material, machine and other rows
// of a norm, bill, division or analysed resource. Its constructor attaches the calculated fields
// of the table (costs, totals, contents, quantities, flags and fee values), their display texts,
// the Hl -> TzHl copy and the lookup key of the resource summary, and adds the five dynamic
// quantity-detail fields "GclMx_1" to "GclMx_5". The stored totals these fields read (Zj, JjZj,
// BuiltUpDj, BuiltUpJj and the fee values) are written by the analysed-resource calculator.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QStringList>
#include <array>

class TFxGljDataImp : public TFileDataImpBase, public IFxGljDataImp {
public:
    static constexpr int GclMxFieldCount = 5;

    // Attaches the handlers; the project's dataset must not be open yet.
    explicit TFxGljDataImp(TFileDataHandler& fileData);

    // Gives the i-th quantity-detail name of the file to the caption of the i-th dynamic field;
    // fields beyond the names get an empty caption.
    void UpdateGclMxFields() override;
    QList<TSFRowField*> GetGclMxFields() override;
    TSFRowField* GetGclMxField(const QString& caption) override;
    bool IsDynGclMxField(TSFRowField* field) override;

private:
    void AttachQuantities();
    void AttachPrices();
    void AttachCosts();
    void AttachFees();
    void AttachFlags();
    void AttachHooks();
    void CreateGclMxFields();

    std::array<TSFRowField*, GclMxFieldCount> FGclMxFields {};
    QStringList FGclMxCaptions;
};
