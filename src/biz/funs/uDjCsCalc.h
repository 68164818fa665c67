// The calculator of unit-price measures (DjCs). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TDjCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDjCsCalc"); }
};
