// Fee-item expressions. A fee template (FyMbb) is a tree of fee items (FyXm); each item's
// expression (Bds) uses fee elements E<n>, rates F<n>, earlier items R<n> and the sum of the
// item's children RZ. TExprFyXm derives the forms stored beside the expression: the formula
// Jss (rates replaced by their percentage), the print form DyBds (identifiers replaced by
// captions) and the rate value Fl. It verifies expressions through the bare calculator,
// repairs common typing slips and renumbers row variables when items come and go.
#pragma once

#include "ubizRateList.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TSFRowItem;
class TFileDataHandler;

// The rate lookup of one replacement run.
struct TGetVarRatioParams {
    const TRateList* Rates = nullptr; // the rates to use; null: the template's own
    double DefVal = 0;                // the value of a rate the list lacks
    double UserVal = 0;               // out: the value of the last rate replaced
    QString UserRate;                 // out: the name of the last rate replaced
};

// Asked for every variable of an expression: answers true with the replacement in `value`.
using TGetVarReplaceVal = std::function<bool(const QString& varName, QString& value, void* params)>;

class TExprFyXm {
public:
    // Results of UpdateExpr.
    static constexpr int32_t S_OK = 0;
    static constexpr int32_t S_FALSE = 1;

    // `fyMb` is a template or one of its fee items; `rates` (not owned, may be null) are new
    // rates being applied in place of the template's own.
    explicit TExprFyXm(TSFRowItem* fyMb, const TRateList* rates = nullptr);
    ~TExprFyXm();
    TExprFyXm(const TExprFyXm&) = delete;
    TExprFyXm& operator=(const TExprFyXm&) = delete;

    // The template of a template row or of a fee item at any depth; null for other rows.
    void SetFyb(TSFRowItem* fyMb);
    TSFRowItem* FyMb() const { return FFyMb; }
    TFileDataHandler* FileData() const { return FFD; }

    // ---- row numbers
    // The item's position from 1 in a depth-first walk of its template's items (each item
    // before its children); 0 for a row that is not a fee item of a template.
    static int RowNumber(TSFRowItem* fyXmRow);
    // "R" + RowNumber; empty for a row without template.
    static QString RowVarName(TSFRowItem* fyXmRow);
    // "R" + n for n >= 1, empty for 0; a negative number is a programming error and raises.
    static QString RowVarName(int rowNum);

    // ---- expression texts
    // One "name=position" entry (position of the identifier from 1) per identifier occurrence,
    // in order; answers their count. An expression that does not parse lists what was read.
    static int GetVarsOfExpr(const QString& expr, QStringList& varList);
    // The expression with every variable replaced for which `fun` answers true.
    QString ExprReplaceVar(const QString& expr, const TGetVarReplaceVal& fun, void* params);
    // The expression with every variable replaced by its caption, where that differs.
    QString ExprToCaption(const QString& expr, TSFRowItem* flh);
    // `subExpr` inserted before the first `varPlace` of `expr` (expr unchanged when it does not
    // occur), or appended without a place; `expr` unchanged for an empty `subExpr`.
    static QString JoinExpr(const QString& subExpr, const QString& varPlace, const QString& expr);
    // The first variable beginning with "F"; empty when none.
    static QString GetFlVarName(const QString& expr);

    // ---- captions and values
    QString CaptionOf(const QString& varName, TSFRowItem* curRow);
    // The print callback handed to verification.
    QString CallGetExprItemRetExpr(TSFRowItem* sender, const QString& expr, int extData);
    // R<n>: the Jsz of the template's n-th item in row-number order (0 when there is none);
    // anything else 0.
    double ValueOf(const QString& varName);
    static double VarValue(TSFRowItem* fyb, const QString& varName);
    static QString VarCaption(TSFRowItem* fyb, const QString& varName, TSFRowItem* flh);
    // The rate-name caption of `name` from the system library; `name` when it has none.
    static QString FlxCaption(TFileDataHandler* fileData, const QString& name);
    // Forgets the process-wide rate-name captions so that the next request reads them again.
    static void ResetFlxCaptions();

    // ---- checking and writing
    bool CheckExpr(TSFRowItem* fyXm, const QString& expr);
    // CheckExpr after repairing full-width parentheses, blanks around operators and "。";
    // `expr` is written only when a repaired text checks.
    bool CheckExprAdv(TSFRowItem* fyXm, QString& expr);
    // S_OK when written or when there was nothing to write; S_FALSE for an invalid formula
    // (nothing written).
    int32_t UpdateExpr(TSFRowItem* fyXm, const QString& expr, bool checkOrg, bool needTran, bool isNew,
        QStringList* usedVarNames);
    // UpdateExpr of the item's own Bds with every flag clear; true for S_OK.
    bool UpdateRowExpr(TSFRowItem* fyXm, QStringList* usedVarNames);
    QString BdsToJss(TSFRowItem* fyXm, const QString& bds);
    QString BdsToDyBds(TSFRowItem* fyXm, const QString& bds);
    // Renumbers the row variables after inserting (`increase`) or deleting the item at the
    // 0-based `optRowIndex` in row-number order; a reference to a deleted item becomes "0".
    static QString RebulidRowVar(const QString& expr, int optRowIndex, bool increase);

private:
    bool GetRatioValue(const QString& varName, QString& value, void* params);
    const TRateList& CurTplRates();
    QString Formula(TSFRowItem* fyXm, const QString& expr, TGetVarRatioParams& params);
    bool Verify(TSFRowItem* fyXm, const QString& jss, QString* dyBds);

    std::unique_ptr<TRateList> FCurTplRates;
    TFileDataHandler* FFD = nullptr;
    TSFRowItem* FFyMb = nullptr;
    const TRateList* FLRates = nullptr;
    QStringList* FUsedVarNames = nullptr;
};
