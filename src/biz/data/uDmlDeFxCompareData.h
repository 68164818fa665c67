// The comparison of a norm with its system-library norm: the norm's children are lined up
// against the library norm's analysis rows, each difference becomes a row of a small dataset of
// its own, and from those rows come the norm's conversion mark and its conversion-detail text
// ("添加 [...]", "删除 [...]", "[...] 含量值调整为..."). The text is shown on every paint of the norm
// grid, so a per-project cache keeps it per norm and checks on each read that nothing it was
// made from has changed.
#pragma once

#include "uSFDataHelpers.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TFileDataHandler;
class TSFClass;
class TSFDataSet;
class TSFRowField;
class TSFRowItem;
class TSysDataHandler;

// Everything the comparison reads of the project: the norm, the libraries it is compared in and
// its non-blank norm and analysed-resource children, as the comparison sees them. The cache
// fingerprints exactly this, so its text is the uncached one whenever this is unchanged.
struct TDeFxProjectItem {
    TSFRowItem* Row = nullptr;
    bool IsNorm = false; // else an analysed resource
    QString Bh;
    QString OrigBh; // a norm's own code
    QString OrigDeFxBh;
    QString WqdClBh;
    QString XyqBh;
    QString Mc; // the shown name: with the model and size, or a norm's name before adjustment
    QString SameMc; // the name the equality test compares
    QString Dw;
    bool NoHl = false; // the quantity is typed directly
    double Hl = 0; // a resource's adjusted content, a norm's evaluated expression
    double Sl = 0; // a norm's quantity
    int Kind = 0; // a norm's kind
    bool WqdMarked = false; // a resource marked "z" or with an undetermined-material code
};

struct TDeFxProjectFacts {
    TSFRowItem* Norm = nullptr;
    QString SysKey; // the key of the library norm
    int DeGf = 0; // the file's norm standard
    // The norm's library, the 2016 and 2000 libraries and the file's norm library.
    std::array<std::shared_ptr<TSysDataHandler>, 4> Libraries;
    TSFRowItem* SysDe = nullptr; // null: nothing to compare (the items are then not read)
    bool WqdFlag = false; // the norm's mark dmExistsWqdCl
    std::vector<TDeFxProjectItem> Items;
};

// Reads the facts of `norm`; false (facts empty) when it is not a norm of `fd`.
bool ReadDeFxProjectFacts(TFileDataHandler& fd, TSFRowItem* norm, TDeFxProjectFacts& facts);

// The comparison module: created, given FFD and FParentRow, Init, ResetData, asked, freed.
class TDmlDeFxCompareData {
public:
    TDmlDeFxCompareData();
    ~TDmlDeFxCompareData();
    TDmlDeFxCompareData(const TDmlDeFxCompareData&) = delete;
    TDmlDeFxCompareData& operator=(const TDmlDeFxCompareData&) = delete;

    TFileDataHandler* FFD = nullptr;
    TSFRowItem* FParentRow = nullptr;

    // Opens sdComp and adds its root row.
    void Init();
    // Rebuilds the difference rows for FParentRow (none unless it is a norm of FFD whose library
    // norm exists).
    void ResetData();
    // Rebuilds the rows from facts already read (the cache's path).
    void ResetData(const TDeFxProjectFacts& facts);
    // Whether a row shows a difference other than an undetermined material's own code.
    bool HasDeHs();
    // Appends one line per difference that has one.
    void FillDeHsMx(QStringList& mxItems);
    // The lines, numbered "1.<line>;" when there are several, each followed by a line break.
    void GetDeHsMxText(QString& text);

    struct TCompFields {
        TSFRowField* OrigBh = nullptr;
        TSFRowField* Bh = nullptr;
        TSFRowField* Mc = nullptr;
        TSFRowField* Dw = nullptr;
        TSFRowField* Hl = nullptr;
        TSFRowField* NoHl = nullptr;
        TSFRowField* SysBh = nullptr;
        TSFRowField* SysMc = nullptr;
        TSFRowField* SysDw = nullptr;
        TSFRowField* SysHl = nullptr;
        TSFRowField* IsWqdCl = nullptr;
        TSFRowField* Kind = nullptr;
    };
    TSFDataSet& sdComp() { return *FSdComp; }
    const TCompFields& Fields() const { return FFields; }
    // The root row whose children are the difference rows; null before Init.
    TSFRowItem* CompRoot() const { return FRoot; }
    TSFClass* CompClass() const { return FComp; }

private:
    std::unique_ptr<TSFDataSet> FSdComp;
    TSFClass* FComp = nullptr;
    TCompFields FFields;
    TSFRowItem* FRoot = nullptr;
};

// Orders library analysis rows by the position of their code among the project rows; rows
// whose codes are not both there keep their order among their siblings.
class TSysFxRowItemComparer final : public IRowComparer {
public:
    static TRowComparer Create(
        TFileDataHandler& fd, std::shared_ptr<TSysDataHandler> sd, const TSFRowItemArray& fxRows);
    static TRowComparer Create(
        std::shared_ptr<TSysDataHandler> sd, const std::vector<TDeFxProjectItem>& items);
    int Compare(TSBaseRowItem* a, TSBaseRowItem* b) override;

private:
    TSysFxRowItemComparer(std::shared_ptr<TSysDataHandler> sd, const std::vector<TDeFxProjectItem>& items);
    std::shared_ptr<TSysDataHandler> FSD;
    QHash<QString, int> FFxDict;
};

// The conversion-detail text and the difference test of a norm, each with a module of its own.
QString GetDeHsMxTextOf(TFileDataHandler& fd, TSFRowItem* norm);
bool HasDeHsOf(TFileDataHandler& fd, TSFRowItem* norm);

// The conversion-detail texts of one project, kept per norm. A read answers the kept text when
// the norm's facts (its codes, kind and marks, its children with their codes, names, units and
// contents, and the open libraries) are the ones it was made from; otherwise it makes the text
// again. The check first compares a signature of the stored bytes those facts come from and reads
// the facts themselves only when that differs or cannot vouch (a norm among the children, a row
// under edit). Main thread only, like every rule of the project.
class TDeHsMxTextCache {
public:
    explicit TDeHsMxTextCache(TFileDataHandler& fd);
    ~TDeHsMxTextCache();
    TDeHsMxTextCache(const TDeHsMxTextCache&) = delete;
    TDeHsMxTextCache& operator=(const TDeHsMxTextCache&) = delete;

    QString Text(TSFRowItem* norm);
    void Clear();
    int Count() const { return int(FEntries.size()); }
    // The bytes the kept texts and their bookkeeping take (an estimate of the heap in use).
    size_t MemoryUsed() const;
    // How many reads made their text again since the cache was made.
    int64_t Rebuilds() const { return FRebuilds; }

    // Above this many kept texts the cache starts afresh (rows removed from the project leave
    // their entries behind otherwise).
    static constexpr size_t MaxEntries = 1u << 20;

private:
    struct TEntry {
        uint64_t Fingerprint = 0; // of the facts
        uint64_t Quick = 0; // of the stored bytes they come from, when QuickValid
        bool QuickValid = false;
        int LibrarySet = -1;
        QString Text;
    };
    int LibrarySetOf(const std::array<std::shared_ptr<TSysDataHandler>, 4>& libraries);

    TFileDataHandler& FFD;
    std::unordered_map<int64_t, TEntry> FEntries;
    std::vector<std::array<std::weak_ptr<TSysDataHandler>, 4>> FLibrarySets;
    int64_t FRebuilds = 0;
};

// Gives the project's norm field DeHsMxNr its value through a cache of the project's own (the
// cache lives as long as the field's handler).
void AttachDeHsMxNrField(TFileDataHandler& fd);
