// The content and price-difference operations of the norm object.
#include "uDeBcTz.h"
#include "uDeDataImp.h"
#include "uFileDatahandle.h"
#include "uFxGljHlTz.h"
#include "uSFDataSet.h"

namespace {

// Holds a business state for the length of a scope.
class TDeAdjustStateScope {
public:
    TDeAdjustStateScope(TFileDataHandler& fd, TBizState state, TSFRowItem* row)
        : FFD(fd)
        , FState(state)
        , FRow(row)
    {
        FFD.BeginBizState(FState, FRow);
    }
    ~TDeAdjustStateScope() { FFD.EndBizState(FState, FRow); }
    TDeAdjustStateScope(const TDeAdjustStateScope&) = delete;
    TDeAdjustStateScope& operator=(const TDeAdjustStateScope&) = delete;

private:
    TFileDataHandler& FFD;
    TBizState FState;
    TSFRowItem* FRow;
};

// Applies the contents below `parent` depth first: the resources of a norm with that norm's
// adjuster (its coefficients include those of the norms above it), a norm below it with its
// own; answers how many rows were adjusted.
int ApplyFxHlBelow(TFileDataHandler& fd, TSFRowItem* parent, TFxGljHlTz& hlTz)
{
    TSFClass* deClass = fd.Class(file_schema::ClassId::De);
    int count = 0;
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (child->SFClassDef() == deClass) {
            TFxGljHlTz childTz(fd, child);
            if (childTz.ApplyTzHl(child, false))
                ++count;
            count += ApplyFxHlBelow(fd, child, childTz);
        } else if (hlTz.ApplyTzHl(child, false)) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::shared_ptr<IFxGljHlTz> TDeDataImp::CreateFxGljHlTz(TSFRowItem* de)
{
    if (!IsDe(de))
        return nullptr;
    return std::make_shared<TFxGljHlTz>(FFileData, de);
}

int TDeDataImp::UpdateAllFxHl(TSFRowItem* de, bool flag)
{
    if (!IsDe(de))
        return 0;
    TDeAdjustStateScope state(FFileData, TBizState::bsBizRun, de);
    TFxGljHlTz hlTz(FFileData, de);
    int count = hlTz.ApplyTzHl(de, flag) ? 1 : 0;
    count += ApplyFxHlBelow(FFileData, de, hlTz);
    return count;
}

void TDeDataImp::AdjustZhDj(TSFRowItem* de, double zhDj)
{
    if (!IsDe(de))
        return;
    const double target = zhDj * (1 - de->GetPropAsFloat(FFileData.Fields().De.ZhDjZkFl) / 100);
    TDeBcTz(FFileData, de).AdjustZhDj(target);
}

void TDeDataImp::AdjustZjf(TSFRowItem* de, double zjf, double rgf, double clf, double jxf)
{
    if (IsDe(de))
        TDeBcTz(FFileData, de).AdjustZjf(zjf, rgf, clf, jxf);
}

void TDeDataImp::AdjustKindDiff(TSFRowItem* de, TDeGljKind kind, double diff)
{
    if (IsDe(de))
        TDeBcTz(FFileData, de).AdjustKindDiff(kind, diff);
}
