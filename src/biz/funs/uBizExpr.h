// Quantity expressions: a quantity typed as an expression ("q*0.5", "d/10+2", "3。5") is
// computed by the database's evaluator over named items that this module supplies. TBizDeSlExpr
// is the project's quantity-expression service; it knows "q"/"Q" (the parent bill's quantity)
// and "d"/"D" (the parent norm's quantity).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

// One named item: (row, includeSelf, in-out value, in-out error). A non-empty error rejects it.
using TExprItemFunc = std::function<void(TSFRowItem* row, bool includeSelf, double& value, QString& errMsg)>;
using TExprItemDict = QHash<QString, TExprItemFunc>;

// One evaluation of a quantity expression over a dictionary of items (not owned).
class TBizCalcer {
public:
    TBizCalcer(const TExprItemDict& dict, bool onlyGrammar);
    // Evaluates `expr` for `row`; answers whether it is valid. A plain number (also with "。"
    // for ".") is read without the evaluator.
    bool CalcExpr(TSFRowItem* row, const QString& expr, bool includeSelf);
    double Value() const { return FValue; }
    bool IsValid() const { return FIsValid; }
    // The collected messages as comma text.
    QString GetErrMsg() const;

private:
    bool ItemValue(TSFRowItem* row, const QString& name, bool includeSelf, double& value);

    const TExprItemDict& FExprItemDict;
    bool FOnlyGrammar;
    double FValue = 0;
    bool FIsValid = false;
    QStringList FErrorMsgs;
};

// The generic quantity-expression object with its dictionary of named items. Make it with
// Create, which fills the dictionary right after construction.
class TBizExpr : public TFileDataImpBase, public ISFExpr {
public:
    template <class T = TBizExpr> static std::shared_ptr<T> Create(TFileDataHandler& fileData)
    {
        auto expr = std::make_shared<T>(fileData);
        static_cast<TBizExpr&>(*expr).FillExprItems();
        return expr;
    }
    explicit TBizExpr(TFileDataHandler& fileData);

    QString Calc(TSFRowItem* row, const QString& expr, double& value, bool includeSelf) override;
    QString Check(TSFRowItem* row, const QString& expr, bool onlyGrammar, bool includeSelf) override;

protected:
    virtual void FillExprItems() { }
    TExprItemDict FExprItemDict;
};

// The project's quantity expressions: items q, Q, d and D.
class TBizDeSlExpr : public TBizExpr {
public:
    using TBizExpr::TBizExpr;

protected:
    void FillExprItems() override;
};
