// The project's design-number lookup: the overview row's "选择设计编号" window, opened through
// the window the shell installs (uOther_SjBhQuery.h).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TThird final : public TFileDataImpBase, public IThird {
public:
    explicit TThird(TFileDataHandler& fileData)
        : TFileDataImpBase(fileData)
    {
    }

    // Opens the lookup window for `row`; nothing without a row or without an installed window.
    // An error of the window's first query reaches the caller, and the window does not open.
    void ResetSjBh(TSFRowItem* row) override;
};
