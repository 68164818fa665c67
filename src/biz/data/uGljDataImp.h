// The rules of the project's resource table (工料机): the price written before a resource is
// posted, the calculated fields (name and model, prices with and without tax, main
// material, gradation analysis, the 20-character export code) and the operations other rules
// call through IGljDataImp: the next supplementary code number, the code compatibility of the
// 2016 norms, readable resource lists, the machine analysis of a machine and the attribution
// categories of the project.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TGljDataImp final : public TFileDataImpBase, public IGljDataImp {
public:
    // Attaches the resource table's post handler, key rule and calculated fields.
    explicit TGljDataImp(TFileDataHandler& fileData);

    // The name of the machine-analysis price file in the system service's data folder.
    static QString JxFxIniName() { return QStringLiteral("JxFx.ini"); }

    // ---- IGljDataImp
    QString GetNexBcGljSeq(const QString& startBh) override;
    bool IsMatchedGljBh(const QString& gljBh, const QString& newGljBh) override;
    QString GetGljMcListStr(const QStringList& gljBhs) override;
    void LoadJxFxData(TSFRowItem* jxGljRow) override;
    QString ForceGljGsLbGuid(const QString& gljGsLb) override;

    // ---- the calculated fields, also for callers that hold a row
    // The decimals of a resource price: the group's truncation digits for an unmarked resource
    // when the group truncates, else 2.
    int PriceDigits(TSFRowItem* gljRow);
    double CalcCsj(TSFRowItem* gljRow);
    double CalcHsDj(TSFRowItem* gljRow);
    bool CalcIsZyCl(TSFRowItem* gljRow);
    bool CalcNeedJpFx(TSFRowItem* gljRow);
    QString CalcBh20(TSFRowItem* gljRow);

private:
    void BeforePost(TSFRowItem* row);
    // Prices the second-class items of a machine analysis from the price file.
    void PriceFromJxFxIni(TSFRowItem* gljRow, const QList<TSFRowItem*>& items);
    // Prices them from the project's machine-cost price table (wins over the price file).
    void PriceFromJxFxFy(const QList<TSFRowItem*>& items);
};
