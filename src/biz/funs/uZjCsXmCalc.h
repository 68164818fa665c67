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

    // The amount a lump-sum measure item without children gets from its base: the rate of the
    // base expression's value, rounded as prices are; an invalid or refused base counts 0.
    double BasedAmount(TFileDataHandler& fd, TSFRowItem* xm);

    // Queues every lump-sum measure item at or below the single or group project `gcRow` whose
    // base reads another row's figures ("#QTGC.E1", "#DXGC.E10") and whose amount those figures
    // have moved since it was worked out. The project rows are summed after the items of the
    // units below them, so their calculators call this once they have written their figures: an
    // item of any unit, the edited one included, follows them and is never one edit behind.
    static void QueueItemsOnMovedBases(TFileDataHandler& fd, TSFRowItem* gcRow);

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
        // Whether the row's total, the sum of its fee table, holds its measures.
        bool Total();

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
