// The calculator of fee tables (Fyb). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFybCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFybCalc"); }
};
