// The calculator of analysed resources (FxGlj). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFxGljCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFxGljCalc"); }
};
