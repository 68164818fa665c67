// The calculator of unit projects (DwGc). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TDwGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDwGcCalc"); }
};
