// The calculator of water-works equipment (SlSb): its rounded price, quantity and amount.
#pragma once

#include "uCsCalc.h"

class TSlSbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSlSbCalc"); }

    void OnEndCalc(bool needDetail, int detailCount) override;
};
