// The calculator of resource summaries (GljHz). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TGljHzCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TGljHzCalc"); }
};
