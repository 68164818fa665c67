// The calculator of divisions (Fb). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFbCalc"); }
};
