// Shared steps of the import tests: a new bid project with the exchange entry point and the
// overview items an import fills, small tender files written from a description, and a
// canonical text of a project tree for golden comparisons.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder_Templates.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace exchange_test {

using ::TNoGcTemplates;

// A project-template service with one unit-project template: a unit project with its division
// items, its measures with their default categories and its other items with their groups.
struct TBidGcTemplates final : IGcTemplates {
    QString GetTemplateKey(const TGcTemplateSelector&) override { return QStringLiteral("DW"); }
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override;
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};

// A registry with the business objects and the exchange entry point.
TFileDataImpRegistry ImportRegistry();

// Adds the overview categories and items an import writes ("#GcBjh", "#GcMc", "#Bdh" and the
// nine tender items).
void AddImportOverview(TFileDataHandler& fd);
// The text of an overview item (empty when missing).
QString OverviewValue(TFileDataHandler& fd, const QString& key);

// A bill of a generated tender file.
struct TTenderQd {
    QString Bh;
    QString Mc = QStringLiteral("清单");
    double Gcl = 1;
    std::vector<std::pair<QString, QString>> Tz {}; // features: name, content
};
// A single project of a generated tender file: one unit project of `ZyLb` with one list.
struct TTenderDxGc {
    QString Mc;
    QString Guid = QStringLiteral("{6F1C2D3E-0001-4A5B-8C7D-000000000001}");
    QString ZyLb = QStringLiteral("房屋建筑与装饰工程");
    std::vector<TTenderQd> Qds {{QStringLiteral("010101001001")}};
    QString QdMc {}; // the list's name; empty: the specialty
    QString DwGcTail {}; // XML after the unit project's division items
    QString QdGuid {}; // the list's "序号GUID"; empty: none
};
struct TTenderFile {
    QString Kind = QStringLiteral("ZBQD");
    QString Version = QStringLiteral("1.2(2023)");
    QString Vendor = QStringLiteral("Keltostar");
    QString Zhj = QStringLiteral("0");
    bool Water = false;
    std::vector<TTenderDxGc> DxGcs {TTenderDxGc {QStringLiteral("教学楼")}};
};
QByteArray TenderXml(const TTenderFile& file);

// The project tree below the project group (single and unit projects, divisions, bills,
// features, work contents, equipment rows) and the overview values, one row a line with its
// class and the values that an import sets, in tree order.
QString DumpImportedProject(TFileDataHandler& fd);

// The names in a folder (none when it is missing).
QStringList FolderEntries(const QString& folder);

} // namespace exchange_test
