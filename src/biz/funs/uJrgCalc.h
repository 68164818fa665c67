// The calculator of day work (Jrg). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TJrgCalcor : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TJrgCalcor"); }
};
