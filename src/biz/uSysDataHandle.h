// A system library of the pricing layer: one library file of a pricing standard, opened by the
// host and handed to projects through the system service. Besides the keyed lookups it answers
// the norm catalogue (specialty, book, chapter, section), the resource categories and the
// increment-conversion configuration.
#pragma once

#include "uAllMark.h"
#include "uSysData.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>

class TSysDataHandler : public TdmlSysData {
public:
    using TOpenProgress = std::function<void(int percent)>;

    // Adopts a dataset made elsewhere (ad hoc test libraries); the catalogue lookups answer null.
    TSysDataHandler(std::unique_ptr<TSFDataSet> dataSet, TJjGfKind jjGf);
    ~TSysDataHandler() override;

    // Opens a library file. A writable open creates a missing file (with the library skeleton);
    // a read-only open of a missing file gives an empty library without a file name. Raises
    // "文件打开失败！" when the file cannot be opened as a library.
    static std::unique_ptr<TSysDataHandler> Create(const QString& fileName, bool readOnly, TJjGfKind jjGf,
        TOpenProgress openProgress = {}, bool packMode = true);
    // Creates a fresh writable library at `fileName`. An existing file is replaced only with
    // `overwrite`; otherwise it raises "文件已存在！" and leaves the file alone.
    static std::unique_ptr<TSysDataHandler> _InnCreate(
        const QString& fileName, TJjGfKind jjGf, bool packMode = true, bool overwrite = false);

    TSFDataSet& sdData() { return sdSys(); }
    TJjGfKind JjGf() const { return FJjGf; }
    // Whether `row` is a row of this library.
    bool Owns(const TSFRowItem* row) const;

    TSFRowItem* DataRoot() const { return FDataRoot; }
    // The sub-root of a kind of business data; null without one.
    TSFRowItem* FindRootRow(TSysDataSubRootKind kind);
    TSFRowItem* DeRoot() { return FindRootRow(sdskDeRoot); }
    TSFRowItem* GljRoot() { return FindRootRow(sdskGljRoot); }
    TSFRowItem* QdRoot() { return FindRootRow(sdskQdRoot); }
    // The specialty row of `proKind` (0: the building specialty) below the sub-root `dataKind`.
    TSFRowItem* LoadProMl(int proKind, TSysDataSubRootKind dataKind);
    // The first catalogue row named `dirName` within a specialty, searched level by level.
    TSFRowItem* GetDeMl(int proKind, const QString& dirName);
    // The catalogue row of a numbered id ("1-2-3" stands for "010203"): `mlRow` itself when it
    // matches, else the first match below its sub-root.
    TSFRowItem* MatchDeMlOfID(TSFRowItem* mlRow, const QString& dataId);
    TSFRowItem* MatchDeMlOfID(int proKind, const QString& dataId);
    // The normalised form of a numbered id.
    static QString NormaliseMlId(const QString& dataId);
    // Loads the catalogue below `parent` down to the rows that hold norms.
    void LoadToDeRow(TSFRowItem* parent);
    // The resource category with code `mlBh`; null when none.
    TSFRowItem* GljMlByBh(const QString& mlBh);
    // The increment-conversion configuration of a norm kind, its row for a norm and increment
    // norm, and all its rows for a norm.
    TSFRowItem* FindZjHsCfgRootRow(int deKind);
    TSFRowItem* FindZjHsCfgRow(int deKind, const QString& deBh, const QString& zjChildDeBh);
    QList<TSFRowItem*> FindZjHsCfgRows(int deKind, const QString& deBh);

private:
    TSysDataHandler(TJjGfKind jjGf, bool packMode);
    void HookOpenProgress(TOpenProgress progress);
    void BuildSkeleton();
    void InitAfterOpen();
    // The catalogue rows below `parent` in level order, stopping at the first that `match`
    // accepts.
    TSFRowItem* SearchMl(TSFRowItem* parent, const std::function<bool(TSFRowItem*)>& match);
    bool MlIdMatches(TSFRowItem* row, const QString& id) const;

    TOpenProgress FOpenProgress;
    TSFRowItem* FDataRoot = nullptr;
    std::unique_ptr<QHash<QString, TSFRowItem*>> FGljMlDict;
    TJjGfKind FJjGf;
};
