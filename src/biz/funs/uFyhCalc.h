// The calculator of fee rows (Fyh). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFyhCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyhCalc"); }
};
