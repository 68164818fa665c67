// The steps of the tender and bid import that turn the measures, other items, statutory fees,
// taxes, tender materials and water-works equipment of an exchange file into rows of the target
// pricing project. The tender importer makes one TZtbCsImporter per import and calls its steps
// for every project level it reads; each step receives the target row of the level (or one of
// its lists) and the exchange row of the element. Target rows are made and found through the
// row operations of the project's exchange entry point (IFileDataHelperForZtb).
//
// Fee problems never stop the import: they become hint lines in the sink given at creation
// ("税金 费率为零！", "规费费率数据不完整！", "规费项目: <name> 费率为零！", "规费行计算式错误：<expr>").
// A target without an independent-quote division raises "目标文件中没有发现独立报价分部行！".
#pragma once

#include "uAllMark.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class IFileDataHelperForZtb;
class TFileDataHandler;
class TSFRowItem;

namespace exchange {

class TdmlZtb;

// The lists of a level whose rows may take prices from a previous bid project.
enum class TZtbCsListKind {
    AqWmCs, // total-price measures for safety
    QtCs, // other total-price measures
    DjCs, // the unit-price measure row (its divisions)
    Jrg, // day work
    ZcbFwf, // general-contract service fees
    GcSb, // the water-works project equipment
};

// What the steps ask of the tender importer that calls them. Every hook may be left empty.
struct TZtbCsImportHooks {
    // Imports one bill list of the unit-price measures ("单价措施项目专业工程清单") below the
    // unit-price measure row. Empty: such lists are passed over with a hint naming them.
    std::function<void(TSFRowItem* exList, TSFRowItem* djCsRow)> ImportQdList;
    // Imports one independent-quote bill item ("独立报价明细") into the division. Empty: passed
    // over with a hint naming it.
    std::function<void(TSFRowItem* exQd, TSFRowItem* fbRow)> ImportQdItem;
    // The code of the project resource for a provisional-price material (a "主要人材机明细" or
    // "材料暂估价明细" row), built when needed; `forceNew` asks for a resource of its own. Empty:
    // the entry point's Ztb_GetZgjClBh.
    std::function<QString(TSFRowItem* from, const QString& zbBh, bool forceNew)> GetZgjClBh;
    // Records one exchange row of a split group's continuing part instead of importing it.
    std::function<void(TSFRowItem* exRow)> RecordExtract;
    // Before the bill lists of the unit-price measures are imported below `newList` (DjCs only).
    std::function<void(TZtbCsListKind kind, TSFRowItem* newList)> ListStarts;
    // After the rows of a list were imported into `newList` (not in a continuing group part).
    std::function<void(TZtbCsListKind kind, TSFRowItem* newList)> ListImported;
};

// The road and the state of the level being imported.
struct TZtbCsImportOptions {
    // Bid preparation from a tender list: the file's prices and rates of measures, day work and
    // general-contractor services are not taken.
    bool ImportForTb = false;
    // The file is a bid list ("TBQD").
    bool FileIsTbqd = false;
    // The single project being read continues a split group: nothing is created; on the bid
    // road every row is recorded through RecordExtract.
    bool GroupContinues = false;
};

class TZtbCsImporter {
public:
    // `target` is the project being filled, `ztb` the exchange module read from the file and
    // `hints` the importer's hint lines (appended to, never cleared).
    TZtbCsImporter(TFileDataHandler& target, TdmlZtb& ztb, QStringList& hints, TZtbCsImportHooks hooks = {});

    TZtbCsImportOptions Options;

    // The tender-material list of the level being imported: set by ImportClZgj and
    // ImportMainMaterials, read by the importer when it links materials to bill items, and
    // reset by it at the end of every level.
    TSFRowItem* ClZgjFlOfCurrentGc() const { return FClZgjFlOfCurrentGc; }
    void ResetCurrentGc() { FClZgjFlOfCurrentGc = nullptr; }

    // All lists of one exchange level ("单位工程", "单项工程" or "工程量清单") into the project
    // level `gcRow` (a unit project, single project or the project row): its measures, other
    // items, statutory fees and taxes, and the project equipment of the project row. Other
    // children of the level are left to the caller.
    void ImportLevel(TSFRowItem* exLevel, TSFRowItem* gcRow);

    // ---- measures: `csList` is the level's measures (a unit project's Cs child, the Cs list of a
    // single project or of the project row); `ex` the exchange row of the element.
    void ImportMeasures(TSFRowItem* csList, TSFRowItem* exCsXm);
    void ImportZjCsXm(TSFRowItem* csList, TSFRowItem* exZjCsXm);
    void ImportAqWmCsXm(TSFRowItem* zjCsRow, TSFRowItem* exAqWmCsXm);
    void ImportQtCsXm(TSFRowItem* zjCsRow, TSFRowItem* exQtCsXm);
    // A total-price measure item with its nested items below `parent` (a category or item).
    void ImportZjCsZm(TSFRowItem* parent, TSFRowItem* exZjCsZm);
    void ImportDjCsXm(TSFRowItem* csList, TSFRowItem* exDjCsXm);

    // ---- other items: `qtXmList` is the level's other items (a unit project's QtXm child or the
    // QtXm list of a single project or of the project row).
    void ImportOtherItems(TSFRowItem* qtXmList, TSFRowItem* exQtXm);
    void ImportZlJe(TSFRowItem* qtXmList, TSFRowItem* exZlJe);
    void ImportZgjXx(TSFRowItem* qtXmList, TSFRowItem* exZgjXx);
    void ImportClZgj(TSFRowItem* zgjXxRow, TSFRowItem* exClZgj);
    void ImportZyGcZgj(TSFRowItem* zgjXxRow, TSFRowItem* exZyGcZgj);
    void ImportJrg(TSFRowItem* qtXmList, TSFRowItem* exJrg);
    void ImportZcbFwf(TSFRowItem* qtXmList, TSFRowItem* exZcbFwf);
    void ImportDlBj(TSFRowItem* qtXmList, TSFRowItem* exDlBj);

    // ---- fees of a level (`gcRow`: a unit project, single project or the project row)
    void ImportGfXm(TSFRowItem* gcRow, TSFRowItem* exGfXm);
    void ImportSjXm(TSFRowItem* gcRow, TSFRowItem* exSjXm);

    // ---- water-works projects
    // The project equipment list ("工程项目-工程设备") into the project row's SlSb list.
    void ImportGcSbXm(TSFRowItem* qtGc, TSFRowItem* exGcSbXm);
    // The main materials of a bill item's unit-price analysis into the tender-material list of
    // the level `gcRow`; `qdRow` is the bill item made for `exQd`.
    void ImportMainMaterials(TSFRowItem* gcRow, TSFRowItem* qdRow, TSFRowItem* exQd);

private:
    // The project's exchange entry point, whose row operations make and find the target rows.
    IFileDataHelperForZtb& Ztb() const;
    bool Continuing(TSFRowItem* exRow);
    void RecordTree(TSFRowItem* exRow);
    bool IsEx(TSFRowItem* exRow, int cls) const;
    QString ZgjClBh(TSFRowItem* from, const QString& zbBh, bool forceNew);
    TSFRowItem* ClZgjFlOf(TSFRowItem* qtXmListOrLevel);
    void LoadRates(TSFRowItem* fyMbb);
    void ListStarts(TZtbCsListKind kind, TSFRowItem* newList);
    void ListImported(TZtbCsListKind kind, TSFRowItem* newList);

    TFileDataHandler& FTarget;
    TdmlZtb& FZtb;
    QStringList& FHints;
    TZtbCsImportHooks FHooks;
    TSFRowItem* FClZgjFlOfCurrentGc = nullptr;
    // Material rows made by the main-material step, by bill GUID, name, model, unit and
    // price; the tender codes of its materials by name, model, unit and price.
    QHash<QString, TSFRowItem*> FMainClRows;
    QHash<QString, QString> FMainClCodes;
};

// The short name and fee expression of a tender specialty in statutory-fee rows; empty for
// ztbNone and values outside the list.
QString ZtbZyFeeName(TZtbZy specialty);
QString ZtbZyFeeExpr(TZtbZy specialty);
// The fee code, hint name and rate name of a statutory-fee kind; empty for gfNone.
QString GfKindHintName(TGfKind kind);
QString GfKindRateName(TGfKind kind);

} // namespace exchange
