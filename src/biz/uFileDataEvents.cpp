// The post dispatchers.
#include "uFileDataEvents.h"

#include "uSFDataSet.h"

#include <algorithm>

namespace {

// Keeps an ordered list of handlers per table class and calls the one for a posted row's class.
// Both dispatchers share the templates here: registering fills the map, and a post looks the row's
// class up in it by pointer, so only handlers registered for exactly that class are told. A null
// row, or a class without a list, reaches no handler.
template <class Handler>
void RegisterFor(std::map<const TSFClass*, std::vector<Handler>, std::less<>>& lists, const Handler& event,
    const std::vector<TSFClass*>& classes)
{
    if (!event)
        return;
    for (TSFClass* cls : classes) {
        if (!cls)
            continue;
        std::vector<Handler>& list = lists[cls];
        if (std::find(list.begin(), list.end(), event) == list.end())
            list.push_back(event);
    }
}

template <class Handler>
void UnRegisterFrom(std::map<const TSFClass*, std::vector<Handler>, std::less<>>& lists, const Handler& event)
{
    // One handler may stand in the lists of several classes, so every list is searched. A list
    // left empty stays in the map.
    for (auto& [cls, list] : lists)
        std::erase(list, event);
}

// A copy of the row class's handlers, so that a handler may register or unregister while told.
template <class Handler>
std::vector<Handler> HandlersOf(const std::map<const TSFClass*, std::vector<Handler>, std::less<>>& lists,
    TSFRowItem* row)
{
    if (!row)
        return {};
    auto it = lists.find(row->SFClassDef());
    return it == lists.end() ? std::vector<Handler>() : it->second;
}

} // namespace

void TFileDataEvents::Register(ISFEventHandlerPtr event, const std::vector<TSFClass*>& classes)
{
    RegisterFor(FClassHandlers, event, classes);
}

void TFileDataEvents::UnRegister(const ISFEventHandlerPtr& event)
{
    UnRegisterFrom(FClassHandlers, event);
}

void TFileDataEvents::Dispatch(TSFRowItem* row, bool after)
{
    // The loop runs over the copy: a handler removed by an earlier one is still told of this post,
    // and one added meanwhile waits for the next dispatch.
    for (const ISFEventHandlerPtr& handler : HandlersOf(FClassHandlers, row))
        handler->RowPosted(row, after);
}

void TFileDataEvents::BeforePost(TSFRowItem* row)
{
    Dispatch(row, false);
}

void TFileDataEvents::AfterPost(TSFRowItem* row)
{
    Dispatch(row, true);
}

void TFileDataCalcEvents::Register(ISFCalcEventHandlerPtr event, const std::vector<TSFClass*>& classes)
{
    RegisterFor(FClassHandlers, event, classes);
}

void TFileDataCalcEvents::UnRegister(const ISFCalcEventHandlerPtr& event)
{
    UnRegisterFrom(FClassHandlers, event);
}

void TFileDataCalcEvents::AfterCalcPost(TSFRowItem* row)
{
    for (const ISFCalcEventHandlerPtr& handler : HandlersOf(FClassHandlers, row))
        handler->RowCalcPosted(row);
}
