// The two faces of the document's expression parser: one expression to a value, and a text
// with embedded expressions to a text. Both report the variables used and those missing.
#pragma once

#include "uSVariant.h"
#include "uVarValueDictIntf.h"

#include <QString>
#include <QStringList>

class IExprParser {
public:
    virtual ~IExprParser() = default;
    // Evaluates `AExpr`, asking `AVarValueDict` (may be null) for every name. Names found are
    // added once each to `AUsdedVarNames` (may be null). False with `AErrMsg` when the
    // evaluation fails or a variable is unknown ("变量未找到: %s"); `AValue` then holds what
    // the evaluation produced, if anything.
    virtual bool Parse(const QString& AExpr, QStringList* AUsdedVarNames, TSVariant& AValue, QString& AErrMsg,
        IVarValueDict* AVarValueDict)
        = 0;
};

class IStrExprParser {
public:
    virtual ~IStrExprParser() = default;
    // `AExprDelimiters` is "open,close" ("[,]"): every expression between them is replaced by
    // its value as text, a failing one by "?". With empty delimiters the whole text is one
    // expression, and a failure leaves `AValue` as it was. False with `AErrMsg` when any
    // expression failed or a variable is unknown; the text is returned even then.
    virtual bool ParseAsStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue,
        QString& AErrMsg, IVarValueDict* AVarValueDict, const QString& AExprDelimiters)
        = 0;
};
