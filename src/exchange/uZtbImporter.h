// The tender and bid importer: rebuilds an exchange file's content inside an open pricing
// project. It reads the file into its own exchange data module and walks the rows from the
// top, creating the project's rows through the project's exchange entry point.
//
// Two roads: bid preparation from a tender list (ImportZbData: structure, codes and
// quantities, no prices) and the import of a complete priced file of any kind (ImportTbData).
#pragma once

#include "uAllMark.h"
#include "uZtbData.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

class TFileDataHandler;
class IFileDataHelperForZtb;

namespace exchange {

class IProjectMatchChooser;
class TZtbCsImporter;
class TZtbMatchState;
enum class TZtbCsListKind;

class TZtbImporter {
public:
    // The vendor text this system writes into "创建文件的软件厂商" (shared with the exporter).
    static QString VendorName();

    // Imports into `destFile` what `xml` holds (not owned; it must outlive the importer).
    TZtbImporter(TFileDataHandler& destFile, const TExchangeSource& xml);
    ~TZtbImporter();
    TZtbImporter(const TZtbImporter&) = delete;
    TZtbImporter& operator=(const TZtbImporter&) = delete;

    // The XML file of `from`. A file that is not a zip archive is read as it is. From an
    // archive: the first entry whose folder is exactly "工程量清单" (names read as UTF-8, else
    // GB18030; "/" and "\" alike) and whose file part is not empty, else the first entry when
    // it ends ".zbqd" or ".tbqd" (any case); otherwise, or for an archive without entries,
    // "无效的压缩文件！". The entry is read straight from the archive through a stream capped
    // at `cap` bytes (a zip bomb fails with TZipReadError); nothing of it is written to disk and
    // its name never becomes a path.
    static std::unique_ptr<TExchangeSource> GetXmlFile(const QString& from, qint64 cap);
    // The bill family of a file as a special tender version: 0 general, 3 water-works "1.1(2024)",
    // 2 older water-works, -1 anything else. Reads the document element only.
    static int GetQdGfFromXml(const QString& fileName);

    // The size cap and cipher key of the reads.
    void ApplySettings(const TExchangeSettings& settings);
    // Reads the XML file into the importer's data module (failures raise).
    bool ReadFromXml(const std::function<void(int)>& onReadProgress = {});
    // Who pairs the projects that could not be paired by name (null: nobody; they stay
    // unmatched). Not owned.
    void SetMatchChooser(IProjectMatchChooser* chooser) { FChooser = chooser; }
    // Bid preparation from a tender list. With a done file (the previous bid project) the new
    // levels, divisions and bills are paired with its rows and take over its prices and the rows
    // the bidder added. A done file of the other bill family is not matched (a hint says so).
    bool ImportZbData(TFileDataHandler* doneFile);
    // The complete-file road; `diffValue` is taken by the caller after recalculation (see
    // ImportedZzj).
    bool ImportTbData(double& diffValue);

    const QStringList& HintMessages() const { return FHintMessages; }
    const QString& XmlImportInfo() const { return FXmlImportInfo; }
    TdmlZtb& Db() const { return *FDb; }
    // The file's grand total ("总合计").
    double ImportedZzj() const { return FImportedZzj; }

    // A bill code split into prefix and number. Water-works codes "SLA"/"SLB" + digits keep the
    // three letters as prefix (number 0 when the rest is no number); others split off their last
    // three characters, which must be digits (else false with `error` naming the code).
    static bool SplitQdBh(const QString& bh, bool water, QString& prefix, int& number, QString& error);
    // The split-group number of a single project's "序号GUID": characters 23-24 as hex, 255 as 0;
    // false when they are no hex digits.
    static bool GroupOfGuid(const QString& guid, int& group);

private:
    using F = TZtbField;
    using C = TZtbClass;
    bool DoImport(TFileDataHandler* doneFile, bool forTb);
    void ImportXmJbXx(TSFRowItem* xmJbXx);
    void ImportZbQdXx(TSFRowItem* zbQdXx);
    void ImportGclQd(TSFRowItem* gclQd);
    void ImportDxGc(TSFRowItem* dxGc);
    void RecordExtInfo(TSFRowItem* src, bool withMc, const QString& qdBh);
    void ImportDwGc(TSFRowItem* dwGc, TSFRowItem* destDxGc);
    void ImportZyQd(TSFRowItem* zyQd, TSFRowItem* destParent, TSFRowItem* destDwGc);
    void ImportQd(TSFRowItem* qdxZm, TSFRowItem* destFb, bool slSb);
    void LinkZbClToQd();
    void EndLevel(TSFRowItem* gcRow, TSFRowItem* doneGc);
    void CopyBidInfo(TFileDataHandler& done);
    // A list of a level (`cls` child of a unit project, else the aggregate `aggName`) of `fd`.
    static TSFRowItem* LevelList(TFileDataHandler& fd, TSFRowItem* gcRow, int cls, const char* aggName);
    // The done file's list of a kind at the done level `FDoneGc`; nil without one.
    TSFRowItem* DoneListOf(TZtbCsListKind kind) const;
    void OnListStarts(TZtbCsListKind kind, TSFRowItem* newList);
    void OnListImported(TZtbCsListKind kind, TSFRowItem* newList);
    TZtbZy FindZy(TSFRowItem* row) const;
    QString FirstQdBhPrefix(TSFRowItem* row) const;
    TSFRowItem* OverviewRow(const QString& key);
    void SetOverview(const QString& key, const QString& value);
    // Rows of `cls` below `under` (the whole file when null).
    int CountClass(TZtbClass cls, TSFRowItem* under = nullptr) const;
    // The measures, other items, fees and taxes of a project level.
    void ImportLevelLists(TSFRowItem* src, TSFRowItem* destGc, TSFRowItem* doneGc);
    // The bills of `row` (itself included) count as taken care of: imported, recorded for a
    // split single project or left out with a hint of their own.
    void MarkHandled(TSFRowItem* row);
    // Hints for the bills of the file no step took care of (ones placed where no list holds
    // them): none is dropped in silence.
    void HintUnhandledBills();
    // Hints for bill codes repeated within a unit project and "序号GUID"s repeated in the file.
    void HintRepeats();
    // Where a row of the file stands: the elements above it from the bill list down, with the
    // names of the levels and lists.
    QString PlaceOf(TSFRowItem* row) const;

    // Text, number and class helpers over the exchange rows.
    QString S(TSFRowItem* row, TZtbField field) const;
    double D(TSFRowItem* row, TZtbField field) const;
    bool IsClass(TSFRowItem* row, TZtbClass cls) const;
    TSFRowItem* FirstOf(TSFRowItem* row, TZtbClass cls) const;

    TFileDataHandler& FFileData;
    IFileDataHelperForZtb& FZtbHelper;
    std::unique_ptr<TdmlZtb> FDb;
    const TExchangeSource& FXml;
    // The measures, other items, fees, taxes and materials of the levels.
    std::unique_ptr<TZtbCsImporter> FCs;
    std::optional<TExchangeSettings> FSettings;
    QStringList FHintMessages;
    QString FXmlImportInfo;
    QString FZbWjRjCs;
    TSFRowItem* FGclQd = nullptr;
    bool FIsGroupInDxGc = false;
    int FLastGroup = 0;
    TSFRowItem* FDxGcGroup = nullptr;
    int FProgressBPos = 0;
    int FQdLoopCount = 0;
    int FQdTotal = 0;
    bool FImportForTb = false;
    TZtbZy FCurrentFbZy = ztbNone;
    TSFRowItem* FCurrGc = nullptr;
    TSFRowItem* FCurQd = nullptr;
    double FImportedZzj = 0;
    QString FImportWjLx;
    bool FWater = false;
    bool FFirstDxGcResets = false;
    // The previous bid project, the pairing with it and who chooses (all null without one).
    TFileDataHandler* FDoneFile = nullptr;
    std::unique_ptr<TZtbMatchState> FMatch;
    IProjectMatchChooser* FChooser = nullptr;
    // The done level whose lists pair with the lists being imported.
    TSFRowItem* FDoneGc = nullptr;
    // The bill items of the level being imported by their reduced "序号GUID".
    QHash<QString, TSFRowItem*> FQdOfImported;
    std::unordered_set<const TSFRowItem*> FHandledQd;
};

} // namespace exchange
