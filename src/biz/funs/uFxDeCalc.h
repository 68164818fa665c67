// The calculator of norms (De). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFxDeCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFxDeCalc"); }
};
