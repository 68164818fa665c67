// The business object of the norm table (`De`): the norm's row rules, its calculated columns,
// its five quantity-detail columns and the norm operations of IDeDataImp. One instance lives
// with each open project (the project's factory makes it before the data opens).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QStringList>
#include <memory>

class TSVariant;
class TDeFieldValues;

class TDeDataImp : public TFileDataImpBase, public IDeDataImp {
public:
    // Hooks the norm table's row events, key rules, field-change copies, the display text of
    // the quantity and the calculated columns, then creates the dynamic quantity-detail columns
    // (the dataset must not be open yet).
    explicit TDeDataImp(TFileDataHandler& fileData);
    ~TDeDataImp() override;

    // The number of dynamic quantity-detail columns and the prefix of their names.
    static constexpr int GclMxFieldCount = 5;
    static QString GclMxFieldPrefix() { return QStringLiteral("GclMx_"); }

    // The after-post rule of a norm: a posted adjusted or direct quantity passes its factor to
    // the children (outside calculations), then the project's post bookkeeping.
    virtual void DoAfterPost(TSFRowItem* row);
    // The calculation-mode rounding of an evaluated quantity (5 decimals in mode 1).
    virtual void RoundCalcSl(TSFRowItem* row, double& value);

    // ---- IDeDataImp
    void UpdateGclMxFields() override;
    bool CanInsertFrom(TSFRowItem* target, TSFRowItem* source) override;
    void CalcSlExpr(TSFRowItem* row, const QString& expr, QString& error, bool noDivision, double& value) override;
    double GetSlExprValue(TSFRowItem* row) override;
    void UpdateSlByExpr(TSFRowItem* row, bool clear) override;
    void SetGclMxItems(TSFRowItem* de, const QStringList& items) override;
    void FillGclMxRows(TSFRowItem* de) override;
    bool HasControledDe(TSFRowItem* row) override;
    bool HasAccessableWqdCl(TSFRowItem* row, bool includeUndetermined) override;
    TSFRowItem* FindSysDeRowByJjGf(TSFRowItem* de) override;
    double GetChildSlYz(TSFRowItem* row) override;
    void UpdateSlYz(TSFRowItem* row, bool onlyChildren) override;
    void ApplyCopyRules(TSFRowItem* row) override;
    QList<TSFRowField*> GetGclMxFields() override { return FGclMxFields; }
    TSFRowField* GetGclMxField(const QString& caption) override;
    bool IsDynGclMxField(const TSFRowField* field) override;
    bool UpdateFyMb(TSFRowItem* de, const QString& scope) override;
    void UpdateFlz(TSFRowItem* de, const QString& flName, double value) override;
    int RespondZbCl(TSFRowItem* row, TSFRowItem* zbCl) override;
    // Contents and price differences (uDeDataImp_Adjust.cpp).
    int UpdateAllFxHl(TSFRowItem* de, bool flag) override;
    std::shared_ptr<IFxGljHlTz> CreateFxGljHlTz(TSFRowItem* de) override;
    void AdjustZhDj(TSFRowItem* de, double zhDj) override;
    void AdjustZjf(TSFRowItem* de, double zjf, double rgf, double clf, double jxf) override;
    void AdjustKindDiff(TSFRowItem* de, TDeGljKind kind, double diff) override;

    // The quantity-detail names last given to the dynamic columns.
    const QStringList& GclMxCaptions() const { return FGclMxCaptions; }

private:
    bool IsDe(const TSFRowItem* row) const;
    bool IsFxGlj(const TSFRowItem* row) const;
    void HookClassEvents();
    void HookFieldChanges();
    void HookCalcFields();
    void CreateGclMxFields();
    // The quantity-detail row of the norm named by the column's caption; null when none.
    TSFRowItem* GclMxRowOf(TSFRowItem* row, const TSFRowField* column) const;
    TSFRowField* SlYzFieldOf(const TSFRowItem* row) const;
    // Whether the core evaluator accepts the text's grammar for the row (items not computed).
    bool IsValidSlExprText(TSFRowItem* row, const QString& text) const;
    void UpdateChildSlYz(TSFRowItem* row);
    void ApplyCopyRulesBelow(TSFRowItem* row);
    int RespondZbClBelow(TSFRowItem* row, TSFRowItem* zbCl, const QString& mc, const QString& gg, const QString& dw);

    std::unique_ptr<TDeFieldValues> FValues;
    QList<TSFRowField*> FGclMxFields;
    QStringList FGclMxCaptions;
};

// The calculated library name of a norm (De.OrigMc): the saved name of its name adjustment when
// the norm is adjusted and the adjustment row exists, else its shown name.
TSVariant DeOrigMcValue(TSFRowItem* de);
