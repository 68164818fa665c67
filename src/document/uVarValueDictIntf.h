// The document's values as named variables: the one question an expression asks of them.
#pragma once

#include "uSVariant.h"

#include <QString>

class IVarValueDict {
public:
    virtual ~IVarValueDict() = default;
    // True with `AValue` set when `AName` is a variable of this dictionary; false leaves
    // `AValue` alone. May throw Exception; the expression that asked then fails with its message.
    virtual bool FindVarValue(const QString& AName, TSVariant& AValue) = 0;
};
