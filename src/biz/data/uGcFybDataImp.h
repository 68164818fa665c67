// The project fee table (GcFyb under QtGc.GcZFyb): its items' codes, bases and amounts, the
// dictionaries that index the items by code and by the codes their bases use, the checks of
// codes and bases, the recalculation after a change and the calculated texts of the items and
// of their rate and calculation tables.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataHelpers.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class TSFRowItem;

class TGcFybDataImp : public TFileDataImpBase, public IGcFybDataImp {
public:
    // How often one item is recalculated at most in one recalculation (and one amount chain).
    static constexpr int MaxVisits = 101;

    explicit TGcFybDataImp(TFileDataHandler& fileData);
    ~TGcFybDataImp() override;

    void InitDict() override;
    QString CheckBh(TSFRowItem* row, const QString& newBh) override;
    QString CheckBh(TSFRowItem* row) override;
    void UpdateBh(TSFRowItem* row, const QString& newBh) override;
    void UpdateJsFs(TSFRowItem* row, TGcFyXmJsFs jsFs) override;
    QString CheckJsJs(TSFRowItem* row, const QString& expr) override;
    QString CheckJsJs(TSFRowItem* row) override;
    void UpdateJsJs(TSFRowItem* row, const QString& expr) override;
    bool CalcJsJcExpr(TSFRowItem* row, const QString& expr, double& value) override;
    void UpdateGcFy() override;
    bool UpdateSl(TSFRowItem* row) override;
    bool UpdateJe(TSFRowItem* row, bool needCalcNext) override;
    QList<TSFRowItem*> FindNextNeedCalcRows(TSFRowItem* row) override;
    void DeleteRow(TSFRowItem* row) override;
    void LoadDataFrom(TSFRowItem* srcGcZFyb) override;

    // Recalculates what depends on the item after its amount changed; true when anything did.
    bool Recalc(TSFRowItem* row);
    // Whether evaluating the item needs the variable (the cycle search).
    bool IsUsed(const QString& varName, TSFRowItem* row);
    // The base print text: the item's base with codes replaced by the items' names.
    QString CalcDyBds(TSFRowItem* row);

    // Calculated fields of the items.
    QString CalcDyMc(TSFRowItem* row);
    bool CalcJsJsFs(TSFRowItem* row);
    double CalcSl(TSFRowItem* row);
    bool CalcMinSlValid(TSFRowItem* row);
    double CalcJeForCalc(TSFRowItem* row);
    double CalcJeForShow(TSFRowItem* row);
    QString CalcJsJsText(TSFRowItem* row);
    QString CalcJeJsGs(TSFRowItem* row);
    QString CalcAutoDyBds(TSFRowItem* row);
    QString CalcDyBdsField(TSFRowItem* row);

    // The band of a rate table for a base; null when none.
    TSFRowItem* FindBand(TSFRowItem* flb, double base);

    // The variable names the item's base uses (empty when none are registered).
    QStringList UsedVars(TSFRowItem* row) const;
    // The valid items whose base uses the variable.
    QList<TSFRowItem*> UsersOf(const QString& varName) const;

private:
    struct TVarList {
        TIntf<IBasicRow> Row;
        QStringList Names;
    };
    void ClearDicts();
    TSFRowItem* GcZFyb(bool create) const;
    bool IsItem(TSFRowItem* row) const;
    int JsFsOf(TSFRowItem* row) const;
    // Evaluates the expression for the item and answers the variables it met.
    bool Evaluate(TSFRowItem* row, const QString& expr, double& value, QStringList& names);
    // Evaluation with variable registration for the item.
    bool EvaluateAndRegister(TSFRowItem* row, const QString& expr, double& value);
    void RegisterVars(TSFRowItem* row, const QStringList& names);
    void ChangeVarName(const QString& oldBh, const QString& newBh);
    TSFRowItem* FirstValidItemOf(const QString& bh) const;
    double ComputeAmount(TSFRowItem* row, int jsFs, bool& computed);
    bool StoreJe(TSFRowItem* row);
    void WriteGcJsFy(double je);
    QString ChildrenList(TSFRowItem* row, bool printVariant);
    QString NamedSum(TSFRowItem* row, TSFRowField* field);
    QString SlText(TSFRowItem* row, const QString& base, bool testSl, const QString& pattern);
    void HookHelperTables();

    TBasicRowsDict FBh2RowsDict;
    QHash<IBasicRow*, TVarList> FRowUseVarsDict;
    QHash<QString, TBasicRows> FVarInRowsDict;
    TBasicRows FGcFyRows;
};
