// The calculator of provisional sums (ZlJe). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZlJeCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZlJeCalc"); }
};
