// The calculator of bill items (Qd). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TQdCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQdCalc"); }
};
