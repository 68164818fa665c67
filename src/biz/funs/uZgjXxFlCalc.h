// The calculator of provisional-price categories (ZgjXxFl). It calculates as the calculator base until its
// table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZgjXxFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZgjXxFlCalc"); }
};
