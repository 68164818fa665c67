// Replaces every bracketed expression of a rich text by its value, keeping the formatting around
// it; a value that is itself RTF goes in formatted. The rich-text editor's preview over the
// document's expression parser, through the report layer's one replacement algorithm.
#pragma once

#include <QString>
#include <QStringList>

class IStrExprParser;
class IVarValueDict;
class QTextDocument;

class TRichParser {
public:
    explicit TRichParser(IStrExprParser* AParser);

    // `AExprDelimiters` is "open,close" ("[,]"). Every expression is evaluated alone; one that
    // fails is replaced by its own text (without its delimiters) and `AErrMsg` tells why. Values
    // are never evaluated again. `AUsdedVarNames` is not filled (kept for the callers' form).
    void Parse(QTextDocument& AMemo, QStringList* AUsdedVarNames, QString& AErrMsg,
        IVarValueDict* AVarValueDict, const QString& AExprDelimiters);

private:
    IStrExprParser* FParser;
};
