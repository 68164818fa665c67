// The calculator of lump-sum measure categories (ZjCsFl). It calculates as the calculator base until its
// table's own calculation is built on it.
#pragma once

#include "uCalcBase.h"

class TZjCsFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsFlCalc"); }
};
