// The calculator of water-works equipment divisions (SlSbFb): the total of its equipment.
#pragma once

#include "uCsCalc.h"

class TSlSbFbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSlSbFbCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

private:
    double FSbf = 0;
};
