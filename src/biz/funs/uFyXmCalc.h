// The calculator of fee items (FyXm). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFyXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyXmCalc"); }
};
