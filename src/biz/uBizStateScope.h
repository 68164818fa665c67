// A business state of a project held for the length of a scope.
#pragma once

#include "uFileDatahandle.h"

// Enters a business state of the project (for a row, when given) and leaves it again on every
// exit of the scope, also when the scope raises. With `onlyWhenIdle` the state is entered only
// when the project does not hold it yet; `Entered` tells whether this scope holds it.
class TBizStateScope {
public:
    TBizStateScope(TFileDataHandler& fd, TBizState state, bool onlyWhenIdle = false, TSFRowItem* row = nullptr)
        : Entered(!onlyWhenIdle || !fd.BizStates().Contains(state))
        , FFd(fd)
        , FState(state)
        , FRow(row)
    {
        if (Entered)
            FFd.BeginBizState(FState, FRow);
    }
    ~TBizStateScope()
    {
        if (Entered)
            FFd.EndBizState(FState, FRow);
    }
    TBizStateScope(const TBizStateScope&) = delete;
    TBizStateScope& operator=(const TBizStateScope&) = delete;

    const bool Entered;

private:
    TFileDataHandler& FFd;
    TBizState FState;
    TSFRowItem* FRow;
};
