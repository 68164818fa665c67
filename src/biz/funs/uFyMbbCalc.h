// The calculator of fee templates (FyMbb). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFyMbbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyMbbCalc"); }
};
