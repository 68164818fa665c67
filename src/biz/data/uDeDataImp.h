// The business object of the norm table (`De`): the norm's row rules, its calculated columns,
// its five quantity-detail columns and the norm operations of IDeDataImp. One instance lives
// with each open project (the project's factory makes it before the data opens).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QStringList>
#include <QByteArrayView>
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>

class TSVariant;
class TDeFieldValues;
class TSysDataHandler;
class QJsonArray;
class QJsonObject;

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
    TSFRowItem* InsertAt(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag) override;
    void FillAsTemp(TSFRowItem* deRow, const QString& tempBh) override;
    void ExecuteZhDeTz(TSFRowItem* de, const QList<TSFRowItem*>& rows, bool revert) override;
    void SelectXsTz(TSFRowItem* deRow, int xsId, const QString& deMc) override;
    bool UpdateXsTzByDw(TSFRowItem* de) override;
    bool UpdateDwByXsTz(TSFRowItem* de) override;
    bool FillZjHs(TSFRowItem* de, TSFRowItem* aggRow) override;
    bool FillHsXs(TSFRowItem* de, TSFRowItem* aggRow) override;
    bool FillHhlPhb(TSFRowItem* de, TSFRowItem* aggRow) override;
    int CancelGclXsHs(TSFRowItem* de) override;
    bool UpdateZmXsMark(TSFRowItem* de) override;
    int UpdateDeZmAddiFxGlj(TSFRowItem* de) override;
    int UpdateDeZmReplaceFxGlj(TSFRowItem* de) override;
    bool UpdateDeHsMark(TSFRowItem* de) override;
    bool FormatMMDeMc(TSFRowItem* de) override;

    // Whether a norm's content differs from its library norm; the norm comparison answers when
    // this is not set (tests set it to stand for the library).
    std::function<bool(TSFRowItem* de)> OnHasDeHs;

    // The norm-pricing import: the deepest nesting and the most items one call accepts.
    static constexpr int JsonMaxDepth = 32;
    static constexpr int JsonMaxItems = 10000;
    // Checks an item tree without changing anything; raises naming the key and the item.
    void CheckJsonItems(const QJsonArray& items, bool fromLibrary);
    int InsertFromJson(TSFRowItem* row, const QJsonArray& items, int index, bool fromLibrary) override;
    // The same from the UTF-8 text of a reply: longer than `maxBytes` (0: no cap), malformed,
    // with duplicate member names or without a list at its root it is refused before anything
    // changes.
    int InsertFromJsonText(TSFRowItem* row, QByteArrayView text, int index, bool fromLibrary, qsizetype maxBytes);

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
    // Insertion workers.
    TSFRowItem* DoInsertAt(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool zbClFlag, bool flag);
    TSFRowItem* InsertBlankDe(TSFRowItem* parent, int index);
    TSFRowItem* NewFxGljAt(TSFRowItem* parent, int index);
    TSFRowItem* CopyProjectDe(TSFRowItem* parent, TSFRowItem* source, TFileDataHandler* owner, bool noChildren, int index, bool flag);
    TSFRowItem* CopyProjectGlj(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool zbClFlag, bool flag);
    TSFRowItem* InsertFromLibrary(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index);
    TSFRowItem* AsFromUser(TSFRowItem* parent, TSFRowItem* source, bool noChildren, int index, bool flag);
    // The user norm's increase/decrease conversions (norms marked "z") and chosen coefficient
    // groups (norms marked "x" whose user row has dmZmXs) copied onto the norm, with their rules.
    void CopyUserConversions(TSFRowItem* de, TSFRowItem* userDe, const TDeMarks& userMarks);
    void ApplyDefZhDeTz(TSFRowItem* de, TSFRowItem* libDe);
    void HandleAsSbWxDe(TSFRowItem* de);
    void BindFyMbByGcLx(TSFRowItem* row, const QString& gcLx);
    // Conversion and composite-norm workers.
    TSFRowItem* HsAggOf(TSFRowItem* de, TSFRowField* field, TSFRowItem* aggRow);
    void ExecuteZhDeTzMx(TSFRowItem* de, TSFRowItem* detail, bool revert, TSysDataHandler* lib, TSFRowItem*& last);
    TSFRowItem* FindSubDe(TSFRowItem* de, const QString& code);
    bool IsSysDeItem(TSFRowItem* de, const QString& code);
    int SubDePosition(TSFRowItem* de, const QString& code);
    void ChangeSubDe(TSFRowItem* de, const QString& code, double change, bool create, bool revert, TSysDataHandler* lib);
    void ReplaceInSubDe(TSFRowItem* de, const QString& subCode, const QString& find, const QString& target, double hl,
        bool revert, TSFRowItem*& last);
    // Norm-pricing import workers.
    QString JsonExprText(TSFRowItem* parent, double value, const QString& usage, const QString& unit);
    TSFRowItem* JsonGljRow(TSFRowItem* parent, int kind, const QString& code, const QString& unit, const QJsonObject& res,
        bool fromLibrary);
    int ImportJsonItems(TSFRowItem* target, TSFRowItem* parent, TSFRowItem* lookup, const QJsonArray& items, int index,
        bool fromLibrary, QList<int>& path, QList<TSFRowItem*>* made);
    static void DeInsertJsonPost(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values);
    int RespondZbClBelow(TSFRowItem* row, TSFRowItem* zbCl, const QString& mc, const QString& gg, const QString& dw);

    std::unique_ptr<TDeFieldValues> FValues;
    QList<TSFRowField*> FGclMxFields;
    QStringList FGclMxCaptions;
};

// The calculated library name of a norm (De.OrigMc): the saved name of its name adjustment when
// the norm is adjusted and the adjustment row exists, else its shown name.
TSVariant DeOrigMcValue(TSFRowItem* de);
