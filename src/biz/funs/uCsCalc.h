// The calculator of measures (Cs). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TCsCalc"); }
};
