// The calculator of other items (QtXm). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TQtXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtXmCalc"); }
};
