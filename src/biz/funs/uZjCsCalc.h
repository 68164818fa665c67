// The calculator of lump-sum measures (ZjCs). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZjCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsCalc"); }
};
