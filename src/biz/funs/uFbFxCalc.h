// The calculator of division-item sections (FbFx). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TFbFxCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFbFxCalc"); }
};
