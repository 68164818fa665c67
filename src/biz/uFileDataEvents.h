// The post and calculation-post dispatchers of a project: business objects register handlers
// for table classes; the project tells the dispatchers of every post (uFileDatahandle).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_SFEvents.h"

#include <map>
#include <vector>

class TFileDataEvents final : public TFileDataImpBase, public ISFEvents {
public:
    using TFileDataImpBase::TFileDataImpBase;

    // Adds the handler to each class's list; a handler already in a class's list is not added
    // again.
    void Register(ISFEventHandlerPtr event, const std::vector<TSFClass*>& classes) override;
    // Removes every occurrence of the handler; an unknown handler changes nothing.
    void UnRegister(const ISFEventHandlerPtr& event) override;
    // The handlers of the row's class in registration order, with false, respectively true.
    void BeforePost(TSFRowItem* row) override;
    void AfterPost(TSFRowItem* row) override;

private:
    void Dispatch(TSFRowItem* row, bool after);
    std::map<const TSFClass*, std::vector<ISFEventHandlerPtr>, std::less<>> FClassHandlers;
};

class TFileDataCalcEvents final : public TFileDataImpBase, public ISFCalcEvents {
public:
    using TFileDataImpBase::TFileDataImpBase;

    void Register(ISFCalcEventHandlerPtr event, const std::vector<TSFClass*>& classes) override;
    void UnRegister(const ISFCalcEventHandlerPtr& event) override;
    void AfterCalcPost(TSFRowItem* row) override;

private:
    std::map<const TSFClass*, std::vector<ISFCalcEventHandlerPtr>, std::less<>> FClassHandlers;
};
