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

class TFileDataHandler;
class IFileDataHelperForZtb;

namespace exchange {

class IProjectMatchChooser;
class TZtbCsImporter;
class TZtbMatchState;
enum class TZtbCsListKind;

// The XML file an import reads: the file given, or the chosen entry of a zip archive copied
// through the capped stream into a nameless file of the private temporary folder. Nothing of
// the copy is left on disk once the object goes away (not even after a crash: the file never
// had a name).
class TZtbXmlFile {
public:
    TZtbXmlFile(const TZtbXmlFile&) = delete;
    TZtbXmlFile& operator=(const TZtbXmlFile&) = delete;
    ~TZtbXmlFile();
    // A path the reader can open.
    const QString& Path() const { return FPath; }
    // Whether the file was taken out of an archive.
    bool Extracted() const { return FFd >= 0; }

private:
    friend class TZtbImporter;
    TZtbXmlFile() = default;
    QString FPath;
    int FFd = -1;
};

class TZtbImporter {
public:
    // The vendor text this system writes into "创建文件的软件厂商" (shared with the exporter).
    static QString VendorName();

    TZtbImporter(TFileDataHandler& destFile, const QString& xmlFileName);
    ~TZtbImporter();
    TZtbImporter(const TZtbImporter&) = delete;
    TZtbImporter& operator=(const TZtbImporter&) = delete;

    // The XML file of `from`. A file that is not a zip archive is read as it is. From an
    // archive: the first entry whose folder is exactly "工程量清单" (names read as UTF-8, else
    // GB18030; "/" and "\" alike) and whose file part is not empty, else the first entry when
    // it ends ".zbqd" or ".tbqd" (any case); otherwise, or for an archive without entries,
    // "无效的压缩文件！". The entry is read through a stream capped at `cap` bytes (a zip bomb
    // fails with TZipReadError); its name never becomes a path.
    static std::unique_ptr<TZtbXmlFile> GetXmlFile(const QString& from, qint64 cap);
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
    int CountClass(TZtbClass cls) const;
    // The measures, other items, fees and taxes of a project level.
    void ImportLevelLists(TSFRowItem* src, TSFRowItem* destGc, TSFRowItem* doneGc);

    // Text, number and class helpers over the exchange rows.
    QString S(TSFRowItem* row, TZtbField field) const;
    double D(TSFRowItem* row, TZtbField field) const;
    bool IsClass(TSFRowItem* row, TZtbClass cls) const;
    TSFRowItem* FirstOf(TSFRowItem* row, TZtbClass cls) const;

    TFileDataHandler& FFileData;
    IFileDataHelperForZtb& FZtbHelper;
    std::unique_ptr<TdmlZtb> FDb;
    QString FXmlFileName;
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
};

} // namespace exchange
