// The calculator of single projects (DxGc). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TDxGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDxGcCalc"); }
};
