// A project-template service for tests: one template for every unit project, which makes a unit
// project with the sub-roots the builder gives its own units (division items, measures with
// both parts).
#pragma once

#include "uIntf_SysService.h"

#include <QStringList>

class TBuilderGcTemplates final : public IGcTemplates {
public:
    // The key every question is answered with; empty: no template fits.
    QString Key = QStringLiteral("DW");
    // The keys handed to CreateDwGcs, in order.
    QStringList Created;

    QString GetTemplateKey(const TGcTemplateSelector& selector) override;
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override;
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};

// A project-template service without templates: new unit projects are built bare.
class TNoGcTemplates final : public IGcTemplates {
public:
    QString GetTemplateKey(const TGcTemplateSelector&) override { return {}; }
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString&, TSFRowItem*, int) override { return 0; }
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};
