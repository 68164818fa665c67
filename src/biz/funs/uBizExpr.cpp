// Quantity expressions: the evaluation, the items of the project's quantity expressions, and
// their entries in the project's calculation diagnostics.
#include "uBizExpr.h"

#include "uCommaText.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "uSCalcExpr.h"

namespace {

const QChar IdeographicFullStop(0x3002);

// Tries the text as typed first, then with each "。" turned into ".", so "3。5" gives 3.5; text
// without that character fails after one attempt.
bool ReadNumber(const QString& text, double& value)
{
    if (platform::TryTextToFloat(text, value))
        return true;
    if (!text.contains(IdeographicFullStop))
        return false;
    QString dotted = text;
    dotted.replace(IdeographicFullStop, u'.');
    return platform::TryTextToFloat(dotted, value);
}

} // namespace

// ---- one evaluation

TBizCalcer::TBizCalcer(const TExprItemDict& dict, bool onlyGrammar)
    : FExprItemDict(dict)
    , FOnlyGrammar(onlyGrammar)
{
}

// The dictionary is asked before the text is tried as a number. A failure adds a message naming
// the identifier to FErrorMsgs, which GetErrMsg later joins.
bool TBizCalcer::ItemValue(TSFRowItem* row, const QString& name, bool includeSelf, double& value)
{
    if (auto it = FExprItemDict.constFind(name); it != FExprItemDict.cend()) {
        // The item's function is not called here, so a grammar check needs neither a matching
        // parent nor a row.
        if (FOnlyGrammar) {
            // Known items are only named here; 1 keeps a division by one of them valid.
            value = 1;
            return true;
        }
        QString errMsg;
        (*it)(row, includeSelf, value, errMsg);
        if (errMsg.isEmpty())
            return true;
        FErrorMsgs << QStringLiteral("[%1]: %2").arg(name, errMsg);
        return false;
    }
    if (ReadNumber(name, value))
        return true;
    FErrorMsgs << QStringLiteral("[%1]: 无法识别的标识符").arg(name);
    return false;
}

bool TBizCalcer::CalcExpr(TSFRowItem* row, const QString& expr, bool includeSelf)
{
    // Without this reset, a calcer used for a second expression would report the messages of the
    // first one again.
    FErrorMsgs.clear();
    FValue = 0;
    if (ReadNumber(expr, FValue)) {
        FIsValid = true;
        return true;
    }
    QString text = expr;
    // Covers numbers inside a longer expression: "q*3。5" reaches the evaluator as "q*3.5".
    text.replace(IdeographicFullStop, u'.');
    // Passes an identifier from the evaluator to ItemValue and reports failure through
    // param.Invalid; the 0.0 returned then is only a filler. It captures locals by reference, so
    // ext must not outlive this call.
    TCalcExprExtParam ext {[&](TGetValueParam& param) {
                               double value = 0;
                               param.Invalid = !ItemValue(row, param.Expr.toString(), includeSelf, value);
                               return param.Invalid ? 0.0 : value;
                           },
        nullptr};
    TCalcExprParam param {text, false, &ext, nullptr};
    FValue = EvaluateExpression(param);
    FIsValid = !param.Invalid;
    if (!FIsValid)
        FValue = 0;
    return FIsValid;
}

QString TBizCalcer::GetErrMsg() const
{
    return DelimitedText(FErrorMsgs, u',', true);
}

// ---- the expression objects

TBizExpr::TBizExpr(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

// Overwrites value in either case, with 0 when the expression is invalid. Given a row, it also
// records the outcome: a valid expression resolves the diagnostic for that row and expression, an
// invalid one adds it.
QString TBizExpr::Calc(TSFRowItem* row, const QString& expr, double& value, bool includeSelf)
{
    TBizCalcer calcer(FExprItemDict, false);
    const bool valid = calcer.CalcExpr(row, expr, includeSelf);
    value = calcer.Value();
    const QString errMsg = valid ? QString() : calcer.GetErrMsg();
    if (row) {
        TCalcDiagnostics& diagnostics = FFileData.CalcDiagnostics();
        if (valid)
            diagnostics.Resolve(row, expr);
        else
            diagnostics.Add(row, expr, errMsg.isEmpty() ? QStringLiteral("计算式无效") : errMsg);
    }
    return errMsg;
}

// Runs the same evaluation as Calc but leaves the project's diagnostics alone and drops the value.
QString TBizExpr::Check(TSFRowItem* row, const QString& expr, bool onlyGrammar, bool includeSelf)
{
    TBizCalcer calcer(FExprItemDict, onlyGrammar);
    return calcer.CalcExpr(row, expr, includeSelf) ? QString() : calcer.GetErrMsg();
}

void TBizDeSlExpr::FillExprItems()
{
    // The parent's quantity times its unit amount (an amount of 0 counts as 1).
    auto parentAmount = [](TFileObjType parentType, TSFRowField* quantity, TSFRowField* unit,
                            const QString& wrongParent) -> TExprItemFunc {
        // Captures by value because the function stays in the dictionary after FillExprItems has
        // returned.
        return
            [parentType, quantity, unit, wrongParent](TSFRowItem* row, bool, double& value, QString& errMsg) {
                TSFRowItem* parent = row ? row->SFParent() : nullptr;
                if (TdmlFileData::RowToFileType(parent) != parentType) {
                    errMsg = wrongParent;
                    return;
                }
                const double dwl = parent->GetPropAsFloat(unit);
                // A parent quantity of 12 with a unit amount of 10 gives 120, so "q*0.5" below it
                // evaluates to 60.
                value = parent->GetPropAsFloat(quantity) * (dwl == 0 ? 1 : dwl);
            };
    };
    const file_schema::TFields& fs = FFileData.Fields();
    const TExprItemFunc qdAmount
        = parentAmount(fotQd, fs.Qd.Sl, fs.Qd.Dwl, QStringLiteral("只能在清单下面的行使用"));
    const TExprItemFunc deAmount
        = parentAmount(fotDe, fs.De.Gcl, fs.De.Dwl, QStringLiteral("只能在定额下面的行使用"));
    // Hash keys are case-sensitive, so both spellings are entered.
    FExprItemDict.insert(QStringLiteral("q"), qdAmount);
    FExprItemDict.insert(QStringLiteral("Q"), qdAmount);
    FExprItemDict.insert(QStringLiteral("d"), deAmount);
    FExprItemDict.insert(QStringLiteral("D"), deAmount);
}
