// The calculator of specialty-work provisional prices (ZyGcZgj): its amount, rounded.
#pragma once

#include "uCsCalc.h"

class TZyGcZgjCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZyGcZgjCalc"); }

    void OnEndCalc(bool needDetail, int detailCount) override;
};
