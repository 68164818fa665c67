// Post-event dispatch of a pricing project: business objects subscribe to the posting of rows
// of chosen table classes, outside and inside calculation.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

class TSFClass;
class TSFRowItem;

// Told before (`after` false) and after (`after` true) a row of a registered class is posted.
class ISFEventHandler {
public:
    virtual ~ISFEventHandler() = default;
    virtual void RowPosted(TSFRowItem* row, bool after) = 0;
};
using ISFEventHandlerPtr = std::shared_ptr<ISFEventHandler>;

// Told after a row of a registered class was posted during a calculation.
class ISFCalcEventHandler {
public:
    virtual ~ISFCalcEventHandler() = default;
    virtual void RowCalcPosted(TSFRowItem* row) = 0;
};
using ISFCalcEventHandlerPtr = std::shared_ptr<ISFCalcEventHandler>;

class ISFEvents {
public:
    virtual ~ISFEvents() = default;
    virtual void Register(ISFEventHandlerPtr event, const std::vector<TSFClass*>& classes) = 0;
    virtual void UnRegister(const ISFEventHandlerPtr& event) = 0;
    virtual void BeforePost(TSFRowItem* row) = 0;
    virtual void AfterPost(TSFRowItem* row) = 0;
};

class ISFCalcEvents {
public:
    virtual ~ISFCalcEvents() = default;
    virtual void Register(ISFCalcEventHandlerPtr event, const std::vector<TSFClass*>& classes) = 0;
    virtual void UnRegister(const ISFCalcEventHandlerPtr& event) = 0;
    virtual void AfterCalcPost(TSFRowItem* row) = 0;
};
