// The calculator of water-works equipment sections (SlSbFb). It calculates as the calculator base until its
// table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TSlSbFbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSlSbFbCalc"); }
};
