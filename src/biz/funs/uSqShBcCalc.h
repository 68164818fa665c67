// The calculator of pre-construction compensation (SqShBc). It calculates as the calculator base until its
// table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TSqShBcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSqShBcCalc"); }
};
