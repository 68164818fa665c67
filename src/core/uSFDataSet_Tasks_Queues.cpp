// The four task and notification queues of a database: their orderings and the references
// their nodes hold; see uSFDataSet_Tasks.h.
#include "uSFDataSet_Tasks.h"

#include <functional>

namespace {

// Gives -1, 0 or 1 using only the < operator, so it serves integers, bools and enums alike. The
// queues swap the arguments where the smaller value must be taken first.
template <class T> int Cmp(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Two rows of equal rank: the higher Id64 sorts greater (is taken first), then the address
// decides. 0 only for the same row.
int CompareRowIdentity(const TSBaseRowItem* a, const TSBaseRowItem* b)
{
    if (a == b)
        return 0;
    if (int r = Cmp(a->Id64(), b->Id64()))
        return r;
    // std::less gives a total order even for pointers into unrelated objects, which a plain < on
    // them does not promise.
    return std::less<const TSBaseRowItem*>()(a, b) ? -1 : 1;
}

// Tests the ancestry both ways, because either row may be the upper one.
bool Related(const TSBaseRowItem* a, const TSBaseRowItem* b)
{
    return a == b || a->IsDescendantOf(b, true) || b->IsDescendantOf(a, true);
}

void ReleaseRow(TSBaseRowItem* row)
{
    if (row)
        row->_Release();
}

} // namespace

// ---- calculations

TCalcTaskQueue::TCalcTaskQueue(TTaskQueueResumed onResumed)
    : TTaskQueue([](const TCalcTaskNode& n) { ReleaseRow(n.Dest); }, std::move(onResumed))
{
}

bool TCalcTaskQueue::AddTask(TSBaseRowItem* item, TCalcTaskClass calcClass, uint16_t tag)
{
    return AddHolding({item, tag, calcClass}, false, item);
}

int TCalcTaskQueue::CompareNode(const TCalcTaskNode& a, const TCalcTaskNode& b) const
{
    // The swapped arguments let the lower CalcLevel sort greater: for unrelated rows with levels 2
    // and 5, Cmp(5, 2) is 1, so the row of level 2 goes first.
    const uint16_t levelA = a.Dest->ClassDef()->CalcLevel(), levelB = b.Dest->ClassDef()->CalcLevel();
    // A row and its ancestor are ordered by depth alone; the ancestry walk is needed only
    // when the CalcLevels differ.
    if (levelA != levelB && !Related(a.Dest, b.Dest))
        return Cmp(levelB, levelA);
    // The greater Level wins, so a row is taken before its ancestors.
    if (int r = Cmp(a.Dest->Level(), b.Dest->Level()))
        return r;
    // Swapped again: at equal depth the lower CalcClass goes first, then the lower Tag. Both rank
    // before the row itself, so tasks of different rows can interleave.
    if (int r = Cmp(b.CalcClass, a.CalcClass))
        return r;
    if (int r = Cmp(b.Tag, a.Tag))
        return r;
    return CompareRowIdentity(a.Dest, b.Dest);
}

// ---- dispatches

TDispatchTaskQueue::TDispatchTaskQueue(TTaskQueueResumed onResumed)
    : TTaskQueue([](const TDispatchTaskNode& n) { ReleaseRow(n.Dest); }, std::move(onResumed))
{
}

bool TDispatchTaskQueue::AddTask(TSBaseRowItem* item, uint16_t dispatchTag, TCalcTaskClass calcClass)
{
    return AddHolding({item, dispatchTag, calcClass}, false, item);
}

int TDispatchTaskQueue::CompareNode(const TDispatchTaskNode& a, const TDispatchTaskNode& b) const
{
    if (int r = Cmp(a.Dest->Level(), b.Dest->Level()))
        return r;
    if (int r = Cmp(b.CalcClass, a.CalcClass))
        return r;
    // The row is compared before the tag, unlike in the calculation queue, so at one Level and
    // CalcClass a row's dispatches stay together, lowest DispatchTag first.
    if (int r = CompareRowIdentity(a.Dest, b.Dest))
        return r;
    return Cmp(b.DispatchTag, a.DispatchTag);
}

// ---- row notifications

TRowNotifyQueue::TRowNotifyQueue(TTaskQueueResumed onResumed)
    : TTaskQueue([](const TRowNotifyNode& n) { ReleaseRow(n.NotifyObj); }, std::move(onResumed))
{
}

bool TRowNotifyQueue::AddNotify(uint16_t tag, bool isWordWrap, bool isCalcSender, TSBaseRowItem* notifyTarget)
{
    // A deleted or invalid row is refused with false before a node is built. The null test only
    // protects the two calls.
    if (notifyTarget && (notifyTarget->Deleted() || notifyTarget->GetInvalid()))
        return false;
    return AddHolding({notifyTarget, tag, isWordWrap, isCalcSender}, false, notifyTarget);
}

int TRowNotifyQueue::CompareNode(const TRowNotifyNode& a, const TRowNotifyNode& b) const
{
    if (int r = Cmp(a.NotifyObj->Level(), b.NotifyObj->Level()))
        return r;
    if (int r = CompareRowIdentity(a.NotifyObj, b.NotifyObj))
        return r;
    // Not swapped here: for one row the higher Tag sorts greater, and true sorts above false in
    // the two flags.
    if (int r = Cmp(a.Tag, b.Tag))
        return r;
    if (int r = Cmp(a.IsWordWrap, b.IsWordWrap))
        return r;
    return Cmp(a.IsCalcSender, b.IsCalcSender);
}

// ---- independor notifications

TIndependorNotifyQueue::TIndependorNotifyQueue(TTaskQueueResumed onResumed)
    : TTaskQueue(
        [](const TIndependorNotifyNode& n) {
            if (n.NotifyObj)
                n.NotifyObj->_Release();
        },
        std::move(onResumed))
{
}

bool TIndependorNotifyQueue::AddNotify(
    uint16_t tag, bool isWordWrap, bool isCalcSender, IRefDataList* notifyTarget)
{
    return AddHolding({notifyTarget, tag, isWordWrap, isCalcSender}, true, notifyTarget);
}

int TIndependorNotifyQueue::CompareNode(const TIndependorNotifyNode& a, const TIndependorNotifyNode& b) const
{
    // These targets have no level or Id64 to rank by here, so the address alone groups the
    // notifications of one target. The result is 0 only when target, tag and both flags agree.
    if (a.NotifyObj != b.NotifyObj)
        return std::less<const IRefDataList*>()(a.NotifyObj, b.NotifyObj) ? -1 : 1;
    if (int r = Cmp(a.Tag, b.Tag))
        return r;
    if (int r = Cmp(a.IsWordWrap, b.IsWordWrap))
        return r;
    return Cmp(a.IsCalcSender, b.IsCalcSender);
}
