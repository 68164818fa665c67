// The calculator of other-item categories (QtXmFl). It calculates as the calculator base until its table's
// own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TQtXmFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtXmFlCalc"); }
};
