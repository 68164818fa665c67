// Steps of the BIM import tests: a tender-mode pricing project with the business objects, a
// unit-project template service, the overview items the import writes, BIM files written from
// short element texts, and a text dump of the whole project for before-and-after comparisons.
#pragma once

#include "biz/file_datahandle_test_helpers.h"
#include "uFileDataImpRegistry.h"
#include "uIntf_SysService.h"

#include <QStringList>

namespace bim_import_test {

// Unit projects made as the program's templates make them: a division list and measures (with
// their unit-price and lump-sum parts), each holding one row of the template. From call
// `FailFrom` (1-based) on it makes nothing.
struct TUnitTemplates final : IGcTemplates {
    int Calls = 0;
    int FailFrom = 0;
    QString GetTemplateKey(const TGcTemplateSelector&) override { return QStringLiteral("DW"); }
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override;
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};

const TFileDataImpRegistry& BizRegistry();

// Adds the overview items the tender import fills ("#GcBjh", "#GcMc", "#Bdh" and the four tender
// items) where the project lacks them; `except` is left out.
void AddOverviewItems(TFileDataHandler& fd, const QString& except = {});
// The SValue of an overview item; empty when missing.
QString OverviewValue(TFileDataHandler& fd, const QString& key);

// A BIM file's text: the data root of `kind` and `version` around `body` (the body element's
// content) and `tail` (elements after the body).
QString BimXml(const QString& kind, const QString& body, const QString& version = QStringLiteral("1.0(2018)"),
    const QString& tail = {});
// The body's first two elements (project and compilation information) and a bill list holding
// `singles`.
QString TenderBody(const QString& singles);
// A single project, a unit project and a specialty list as element texts.
QString Single(const QString& mc, const QString& units);
QString Unit(const QString& mc, const QString& zyLb, const QString& gcMx, const QString& fbFx, const QString& csXm = {});
QString ZyList(const QString& element, const QString& mc, const QString& bills);
// A bill item; `extra` goes after the name (features and contents).
QString Bill(const QString& code, const QString& mc, const QString& dw, const QString& gcl, const QString& bgl = {},
    const QString& extra = {});
// A contract-change list.
QString ChangeList(const QString& mc, const QString& gcMxOld, const QString& gcMx, const QString& bills);

// Writes `text` as UTF-8 to `path`; answers the path.
QString WriteText(const QString& path, const QString& text);

// The project below the group, one line per row (children and aggregated rows) with its stored
// values sorted by name; identities and times are left out.
QString DumpProject(TFileDataHandler& fd);

// Rows by class below `parent` (direct children only).
QList<TSFRowItem*> ChildrenOf(TFileDataHandler& fd, TSFRowItem* parent, file_schema::ClassId id);
QString Str(TSFRowItem* row, const char* field);
double Num(TSFRowItem* row, const char* field);

} // namespace bim_import_test
