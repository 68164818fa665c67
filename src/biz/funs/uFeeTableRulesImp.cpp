// The engine's fee-table rules offered to the project's business objects.
#include "uFeeServices.h"

#include "uExprFyXm.h"
#include "uFeeTableRules.h"
#include "uFileDatahandle.h"
#include "ubizFyb.h"

namespace fee_rules_imp {

// Forwards the calls of the interface to TbizFyb or TExprFyXm and keeps no state of its own. Each
// helper object is built inside the call and ends with it, so one shared instance can serve
// several data files.
class TFeeTableRulesImp final : public IFeeTableRules {
public:
    void FillRatesOf(TFileDataHandler& fd, TRateList& rates, TSFRowItem* fyMbb) override
    {
        TbizFyb(&fd).FillRatesOf(rates, fyMbb);
    }
    void LoadRates(TFileDataHandler& fd, TSFRowItem* fyMbb, const TRateList* rates) override
    {
        TbizFyb(&fd).LoadRates(fyMbb, rates);
    }
    void LoadSysRates(TFileDataHandler& fd, TSFRowItem* fyMbb, const QString& flId) override
    {
        TbizFyb(&fd).LoadSysRates(fyMbb, flId);
    }
    void LoadTemplate(TFileDataHandler& fd, TSFRowItem* fyMbb, const QString& key, const QString& postfix,
        bool onlySmFw) override
    {
        TbizFyb(&fd).LoadTemplate(fyMbb, key, postfix, onlySmFw);
    }
    TSFRowItem* AddEmptyFybMb(TFileDataHandler& fd, TSFRowItem* settings, const QString& title, const QString& syFw,
        const QString& wh, const QString& gcLx, bool addBlankRow) override
    {
        return TbizFyb(&fd).AddEmptyFybMb(settings, title, syFw, wh, gcLx, addBlankRow);
    }
    void RelinkGcMb(TSFRowItem* gcRow, TSFRowItem* sourceRow) override { TbizFyb::RelinkGcMb(gcRow, sourceRow); }
    bool ReapplyItemExpr(TSFRowItem* fyMbb, TSFRowItem* fyXm, const TRateList* rates) override
    {
        TExprFyXm expr(fyMbb, rates);
        return expr.UpdateRowExpr(fyXm, nullptr);
    }
    bool StoreItemExpr(TSFRowItem* fyMbb, TSFRowItem* fyXm, const QString& bds) override
    {
        TExprFyXm expr(fyMbb);
        // Only S_OK counts as success. Every other result becomes false, so the caller learns that
        // the expression was refused but not why.
        return expr.UpdateExpr(fyXm, bds, false, false, false, nullptr) == TExprFyXm::S_OK;
    }
    QString BdsToJss(TSFRowItem* fyMbb, const TRateList& rates, TSFRowItem* fyXm, const QString& bds,
        bool print) override
    {
        TExprFyXm expr(fyMbb, &rates);
        // Both conversions start from the same rows and rates; print only selects which of the two
        // texts is built.
        return print ? expr.BdsToDyBds(fyXm, bds) : expr.BdsToJss(fyXm, bds);
    }
    QString RebuildRowVar(const QString& expr, int rowIndex, bool increase) override
    {
        return TExprFyXm::RebulidRowVar(expr, rowIndex, increase);
    }
};

} // namespace fee_rules_imp

// Has to run before business objects use these rules. A second call puts a new instance in place
// of the old one.
void InstallFeeTableRules()
{
    FeeTableRules() = std::make_shared<fee_rules_imp::TFeeTableRulesImp>();
}

// Leaves FeeTableRules() empty until the next install, so calls through it must have ended by
// then.
void ReleaseFeeTableRules()
{
    FeeTableRules().reset();
}
