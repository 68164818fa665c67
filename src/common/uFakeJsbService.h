// An application service for tests of code below the shell: it hands out whatever services
// the test gives it (none by default) and answers the version questions as told.
#pragma once

#include "uAppIntf.h"

class TFakeJsbService final : public IJsbService {
public:
    ISysOption* SysOption() override { return Options; }
    IKeyValues* KeyValues() override { return Histories; }
    IPathService* PathService() override { return Paths; }
    IAppIdleService* AppIdleService() override { return Idle; }
    bool VersionChecking() override { return Checking; }
    bool CanCheckVersion() override { return CanCheck; }
    bool HasNewVersion() override { return NewVersion; }
    bool CanCheckAppVersion() override { return CanCheckApp; }
    int GetAppVersionCheckStatus() override
    {
        ++StatusRequests;
        return CheckStatus;
    }

    ISysOption* Options = nullptr;
    IKeyValues* Histories = nullptr;
    IPathService* Paths = nullptr;
    IAppIdleService* Idle = nullptr;
    bool Checking = false;
    bool CanCheck = false;
    bool NewVersion = false;
    bool CanCheckApp = false;
    int CheckStatus = 2;
    int StatusRequests = 0;
};
