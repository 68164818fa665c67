// The document's expression parser: evaluates item, cell and text expressions on a script
// context, feeding the engine the document's variables through a variable dictionary and
// recording which variables were used and which nobody knew.
#pragma once

#include "uExprParserIntf.h"
#include "uScriptExpr.h"

#include <memory>

// Held through std::shared_ptr by its users. One parse at a time per context; a parse
// started from inside a running one (a variable lookup that evaluates an expression) joins it.
class TExprParser : public IExprParser, public IStrExprParser {
public:
    // Over a context the caller keeps alive for the parser's lifetime.
    explicit TExprParser(TScriptContext& AScript);
    // Over a context the parser owns.
    explicit TExprParser(std::unique_ptr<TScriptContext> AScript);
    TExprParser(const TExprParser&) = delete;
    TExprParser& operator=(const TExprParser&) = delete;

    bool Parse(const QString& AExpr, QStringList* AUsdedVarNames, TSVariant& AValue, QString& AErrMsg,
        IVarValueDict* AVarValueDict) override;
    bool ParseAsStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue, QString& AErrMsg,
        IVarValueDict* AVarValueDict, const QString& AExprDelimiters) override;

    // The names of the context's variables when the parser was made, sorted.
    QStringList GetAllVarNames() const { return FAllVarNames; }

private:
    class TRunScope;

    bool ParseOne(const QString& AExpr, TSVariant& AValue, QString& AErrMsg);
    bool ExpandEmbedded(
        const QString& AExpr, const QString& AExprDelimiters, QString& AValue, QString& AErrMsg);
    bool LookupVar(const QString& AName, TSVariant& AValue);
    bool GetValueHook(const QString& AName, TSVariant& AValue);
    bool CheckMissing(QString& AErrMsg) const;

    std::unique_ptr<TScriptContext> FOwnedReport;
    TScriptContext& FReport;
    QStringList FAllVarNames;
    QStringList* FParsingVarNames = nullptr;
    QStringList FNotExistsVarNames; // sorted, no duplicates
    IVarValueDict* FVarValueDict = nullptr;
    TScriptContext::TGetValueHook FOrigGetValueEvent;
    int FRuningCount = 0;
};
