// A path service for tests: every folder is a sub-folder of one test folder.
#pragma once

#include "uPathService.h"

#include <memory>

// Answers path requests with names joined to the test's root folder, except the program folder,
// which is used exactly as the test gives it. The names held in public fields are read at each
// request, so a change affects later requests but not paths already handed out.
class TTestPathService final : public IPathService {
public:
    explicit TTestPathService(const QString& root)
        : FRoot(root)
    {
    }
    IPathPtr ComputeAppDataPath() override { return Sub(AppDataName); }
    IPathPtr ComputeLocalAppDataPath() override { return Sub(QStringLiteral("local")); }
    IPathPtr ComputeTempPath() override { return Sub(QStringLiteral("systmp")); }
    IPathPtr ComputeMyDocPath() override { return Sub(QStringLiteral("docs")); }
    IPathPtr AppWorkPath() override { return std::make_shared<TPathProvider>(ProgramFolder); }
    IPathPtr AppConfigPath() override { return Sub(QStringLiteral("prog/Config")); }
    IPathPtr AppDataPath() override { return Sub(QStringLiteral("prog/Data")); }
    IPathPtr AppOtherPath() override { return Sub(QStringLiteral("prog/Other")); }
    IPathPtr MyDataPath() override { return Sub(QStringLiteral("mydata")); }
    IPathPtr MyTempPath() override { return Sub(TempName); }
    IPathPtr MyDocPath() override { return Sub(QStringLiteral("mydocs")); }

    // Not placed under the root, and empty until a test sets it.
    QString ProgramFolder;
    QString TempName = QStringLiteral("tmp");
    QString AppDataName = QStringLiteral("roaming");

private:
    // Root "/t/x" and name "docs" give "/t/x/docs".
    IPathPtr Sub(const QString& name) { return std::make_shared<TPathProvider>(FRoot + u'/' + name); }
    QString FRoot;
};
