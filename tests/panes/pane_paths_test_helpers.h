// A path service for the pane tests: the roaming data folder and the program folder in the
// fake file system.
#pragma once

#include "uPathService.h"

#include <memory>

namespace panestest {

// A path service whose roaming data folder is "/home/roaming" in the fake file system.
class TRoamingPaths final : public IPathService {
public:
    IPathPtr ComputeAppDataPath() override { return Path(QStringLiteral("/home/roaming")); }
    IPathPtr ComputeLocalAppDataPath() override { return Path(QStringLiteral("/home/local")); }
    IPathPtr ComputeTempPath() override { return Path(QStringLiteral("/home/tmp")); }
    IPathPtr ComputeMyDocPath() override { return Path(QStringLiteral("/home/docs")); }
    IPathPtr AppWorkPath() override { return Path(ProgramFolder); }
    IPathPtr AppConfigPath() override { return Path(ProgramFolder + QStringLiteral("/Config")); }
    IPathPtr AppDataPath() override { return Path(ProgramFolder + QStringLiteral("/Data")); }
    IPathPtr AppOtherPath() override { return Path(ProgramFolder + QStringLiteral("/Other")); }
    IPathPtr MyDataPath() override { return Path(QStringLiteral("/home/mydata")); }
    IPathPtr MyTempPath() override { return Path(QStringLiteral("/home/mytmp")); }
    IPathPtr MyDocPath() override { return Path(QStringLiteral("/home/mydocs")); }

    QString ProgramFolder = QStringLiteral("/prog");

private:
    static IPathPtr Path(const QString& name) { return std::make_shared<TPathProvider>(name); }
};

} // namespace panestest
