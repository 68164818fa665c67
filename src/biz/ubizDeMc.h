// The norm-name rule: a norm shows its library name extended by the analysed resource that
// stands in for an open material, the graded material with the largest content and the
// adjusted mix ratio; the name it replaced is kept and comes back when nothing is left to show.
#pragma once

#include "ubizClasses.h"

class TbizDeMc : public TBizBase {
public:
    explicit TbizDeMc(TFileDataHandler* fd);

    static TBizClass ClassDesc();

    // Rebuilds the name of the norm the row belongs to; false for a nil row, a row without
    // parent, one whose parent is being deleted, or when no enabled norm is found.
    static bool Adjust(TSFRowItem* row);
    // Rebuilds the name of the norm on a fresh rule of its project; whether a built name was
    // written. EBizException for a row of no project.
    static bool UpdateMc(TSFRowItem* row);
    // The rules after which the dispatchers follow with Adjust.
    static bool CanAdjust(TBizID id);
    // The class functions: a norm, or a graded analysed resource of an outermost norm, outside
    // data filling and rule runs; after reading, a norm.
    static bool CanApplyRow(TSFRowItem* row, TFileDataHandler* fd);
    static bool CanApplyRowOfAfterReadData(TSFRowItem* row, TFileDataHandler* fd);
    // Whether an analysed resource is a graded material ("*" in its mark text, or in that of the
    // resource of its pre-response code when it carries a file mark).
    static bool IsJpClFxGlj(TSFRowItem* row, TFileDataHandler* fd);

    bool DoApply(TSFRowItem* row, void* extParams) override;
    bool DoAfterReadData(TSFRowItem* row) override;
    // Builds and writes the name; false when nothing was built, on a nested call, or for a row
    // that is not a norm.
    bool DoUpdateMc(TSFRowItem* row);

    bool FUpdating = false;
};
