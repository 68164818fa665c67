// The calculator of water-works equipment (SlSb). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TSlSbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSlSbCalc"); }
};
