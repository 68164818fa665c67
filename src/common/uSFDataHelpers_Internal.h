// Pieces shared by the row helper sources: the guarded pre-order walk over a row's children
// and the field-type tests of the comparers. Not for use outside uSFDataHelpers.
#pragma once

#include "uSFDataHelpers.h"

namespace sfdatahelpers {

// Walks the descendants of `row` in pre-order, starting at child `start` of the row. `visit`
// is called as visit(child, stop) and answers whether to enter the child's children; setting
// `stop` ends the walk. The walk holds a counted reference to the rows it stands on and
// re-reads each parent's children: a child that `visit` removed from the tree is not entered,
// and the walk continues with the row that follows it.
template <class Visit> void WalkChildren(TSBaseRowItem* row, int start, Visit visit)
{
    struct TFrame {
        TIntf<TSBaseRowItem> Parent;
        int Index;
    };
    std::vector<TFrame> stack;
    stack.push_back({row, std::max(start, 0)});
    while (!stack.empty()) {
        TFrame& top = stack.back();
        TSBaseRowItem* parent = top.Parent.Get();
        if (top.Index >= parent->Count()) {
            stack.pop_back();
            continue;
        }
        TIntf<TSBaseRowItem> child = parent->GetChildrenObj(top.Index);
        bool stop = false;
        const bool enter = visit(child.Get(), stop);
        if (stop)
            return;
        // `visit` may have moved siblings around; carry on after wherever the child is now.
        TFrame& frame = stack.back();
        const int at = parent->IndexOfItem(child.Get());
        frame.Index = at >= 0 ? at + 1 : frame.Index;
        if (at >= 0 && enter && child->Count() > 0)
            stack.push_back({child, 0});
    }
}

// Calls `visit(child)` for each direct child from `start`, re-reading the children as WalkChildren
// does. `visit` answers false to stop.
template <class Visit> void ForEachChild(TSBaseRowItem* row, int start, Visit visit)
{
    WalkChildren(row, start, [&](TSBaseRowItem* child, bool& stop) {
        stop = !visit(child);
        return false;
    });
}

// Integer-typed fields: integer, DWORD, byte, char, Boolean and 64-bit.
bool IsIntegerField(const TSRowField* field);
bool IsFloatField(const TSRowField* field);
// The one-byte ordinal types (byte, char, Boolean).
bool IsByteField(const TSRowField* field);

} // namespace sfdatahelpers
