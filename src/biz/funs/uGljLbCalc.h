// The calculator of resource categories (GljLb). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TGljLbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TGljLbCalc"); }
};
