// The calculator of general-contractor service fees (ZcbFwf). It calculates as the calculator base until its
// table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZcbFwfCalcor : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZcbFwfCalcor"); }
};
