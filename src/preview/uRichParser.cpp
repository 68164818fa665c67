// The rich-text editor's expression replacement: each expression goes to the document's
// expression parser alone, over the editor's variables.
#include "uRichParser.h"

#include "uExprParserIntf.h"
#include "uRichExpr.h"

TRichParser::TRichParser(IStrExprParser* AParser)
    : FParser(AParser)
{
}

void TRichParser::Parse(QTextDocument& AMemo, QStringList* /*AUsdedVarNames*/, QString& AErrMsg,
    IVarValueDict* AVarValueDict, const QString& AExprDelimiters)
{
    ReplaceRichExpressions(AMemo, AExprDelimiters, [&](const QString& AExpr) -> std::optional<QString> {
        QString value;
        QString error;
        if (FParser && FParser->ParseAsStr(AExpr, nullptr, value, error, AVarValueDict, QString()))
            return value;
        if (!error.isEmpty())
            AErrMsg = error;
        return std::nullopt;
    });
}
