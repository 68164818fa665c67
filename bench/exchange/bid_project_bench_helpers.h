// The empty bid project the exchange import benchmarks import into.
#pragma once

#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"

#include <initializer_list>
#include <memory>

// A new bid project at `path` with the overview items a tender import fills.
inline std::unique_ptr<TFileDataHandler> NewBidProjectWithOverview(
    const QString& path, const std::shared_ptr<TPricingTestHost>& host, TFileDataImpRegistry& registry)
{
    auto fd = TFileDataHandler::InnCreate(path, host, false, &registry);
    TPricingGroupValues values;
    values.WorkKind = fwkTb;
    SetPricingGroup(*fd, values);
    TPricingProjectBuilder b(*fd);
    const auto items = [&](TSFRowItem* category, std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            b.Add(
                category, file_schema::ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromLatin1(id)}});
    };
    items(b.GcGkLb(1, QStringLiteral("工程概况")), {"#GcBjh", "#GcMc", "#Bdh"});
    items(b.GcGkLb(2, QStringLiteral("招标")),
        {"#ZbZbr", "#ZbZbDlr", "#ZbZbDl", "#ZbZbDlDlr", "#ZbZbBzr", "#ZbZbBzSj", "#ZbZbFhr", "#ZbZbFhSj",
            "#ZbZbFw"});
    return fd;
}
