// The calculator of project groups (QtGc). It calculates as the calculator base until its table's own
// calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TQtGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TQtGcCalc"); }
};
