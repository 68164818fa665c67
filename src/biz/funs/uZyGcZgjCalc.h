// The calculator of specialist-work provisional prices (ZyGcZgj). It calculates as the calculator base until
// its table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZyGcZgjCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZyGcZgjCalc"); }
};
