// The calculator of lump-sum measure items (ZjCsXm): a rate of a base expression, or the sum of
// its sub-items.
#pragma once

#include "uCsCalc.h"

#include <set>
#include <vector>

class TZjCsXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsXmCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

protected:
    QString RefusedElement(TSFRowItem* row, TSFRowItem* elementRow, int n) override;

private:
    // Whether an element of a project row holds that row's measures total: the measures
    // elements themselves, or a total of the row's fee table whose items reach them through
    // elements, earlier rows (R<n>) or the sum of their children (RZ), at any depth.
    class TMeasuresReach {
    public:
        TMeasuresReach(TFileDataHandler& fd, TSFRowItem* gcRow);
        bool Element(int n);

    private:
        bool Item(TSFRowItem* fyXm);
        int RowNumber(TSFRowItem* fyXm) const;
        TFileDataHandler& FFd;
        std::vector<TSFRowItem*> FItems; // the fee template's items in row-number order
        std::set<int> FVisitedElements;
        std::set<TSFRowItem*> FVisitedItems;
    };

    double FHj = 0;
};
