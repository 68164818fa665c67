// Shared fixture of the pricing project tests: a test folder, the fixture host, collected
// diagnostics, new, saved and reopened projects, and the comparison of two row dumps.
#pragma once

#include "uDiagnostics.h"
#include "uFileDatahandle.h"
#include "uPricingTestHost.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using file_schema::ClassId;

// Equal dumps (one row a line); otherwise the first lines that differ.
inline ::testing::AssertionResult SameDump(const QString& actual, const QString& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const QStringList a = actual.split(u'\n');
    const QStringList e = expected.split(u'\n');
    auto failure = ::testing::AssertionFailure();
    int shown = 0;
    for (qsizetype i = 0; i < std::max(a.size(), e.size()) && shown < 12; ++i) {
        const QString left = i < a.size() ? a[i] : QString();
        const QString right = i < e.size() ? e[i] : QString();
        if (left == right)
            continue;
        failure << "line " << i + 1 << "\n  now:  " << left.toStdString()
                << "\n  was:  " << right.toStdString() << "\n";
        ++shown;
    }
    return failure;
}

struct PricingProjectTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TPricingTestHost> host = std::make_shared<TPricingTestHost>(dir.path());
    platform::CollectingDiagnostics diagnostics;

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // A new project at `name` (not saved) with the group's values.
    std::unique_ptr<TFileDataHandler> NewProject(const QString& name = QStringLiteral("p.kys"),
        const TPricingGroupValues& values = {}, const TFileDataImpRegistry* registry = nullptr)
    {
        auto fileData = TFileDataHandler::InnCreate(PathOf(name), host, false, registry);
        SetPricingGroup(*fileData, values);
        return fileData;
    }

    TFileDataHandlerParams Params(const QString& path, const TFileDataImpRegistry* registry = nullptr) const
    {
        TFileDataHandlerParams params;
        params.FileName = path;
        params.SysService = host;
        params.Registry = registry;
        return params;
    }

    std::unique_ptr<TFileDataHandler> Open(const QString& path, const TFileDataImpRegistry* registry = nullptr)
    {
        return TFileDataHandler::Create(Params(path, registry));
    }

    // Saves and closes `fileData`; answers the file's path.
    static QString SaveAndClose(std::unique_ptr<TFileDataHandler>& fileData)
    {
        const QString path = fileData->sdFile().DatabaseName;
        EXPECT_TRUE(fileData->SaveFile());
        fileData.reset();
        return path;
    }

    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A posted row of `id` below `parent` with the given values.
    static TSFRowItem* AddRow(TFileDataHandler& fileData, TSFRowItem* parent, ClassId id,
        std::initializer_list<std::pair<TSFRowField*, TSVariant>> values = {})
    {
        TSFRowItem* row = parent->Add(fileData.Class(id));
        SetValues(fileData, row, values);
        return row;
    }

    static void SetValues(
        TFileDataHandler& fileData, TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
    {
        if (values.size() == 0)
            return;
        EXPECT_TRUE(fileData.sdFile().Edit(row));
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        EXPECT_EQ(fileData.sdFile().Post(), 0);
    }
};
