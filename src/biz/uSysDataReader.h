// Readers of the system libraries: they copy norms (with their analysis rows and nested norms)
// and bills (with their features and work contents) from a library into the project, fall back
// from one library to another, and answer the undetermined-material configuration and the
// choice of the fee-template category. The project holds one reader per library.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uSysDataHandle.h"

#include <functional>
#include <memory>

class TFileDataHandler;
class TUserDataHandler;

// What an analysis row gives the row read from it.
struct TSysReadRecord {
    double Hl = 0;
    int Kind = 0;
    double Dj = 0;
};

class TSysDataReader : public TFileDataImpBase, public ISysDataReader {
public:
    explicit TSysDataReader(TFileDataHandler& fileData);
    ~TSysDataReader() override;

    // The library this reader reads.
    virtual std::shared_ptr<TSysDataHandler> GetOwnSysData() = 0;
    // The reader of the fall-back library (this reader when none).
    virtual TSysDataReader* GetBaseReader() { return this; }
    // The reader of rows marked as new norms (this reader when none).
    virtual TSysDataReader* GetNewReader() { return this; }

    // ---- ISysDataReader
    std::shared_ptr<TSysDataHandler> GetSysData(TJjGfKind jjGf) override;
    bool Read(const QString& key, TSFRowItem*& dest) override;
    int ReadData(const QString& key, TSFRowItem* parent, int insIdx, bool asFx) override;
    int ReadDataInto(const QString& key, TSFRowItem*& dest, bool asFx) override;
    int ReadRowData(TSFRowItem* source, TSFRowItem* dest, bool ignoreChild) override;
    int ReadChildrenData(TSFRowItem* source, TSFRowItem* dest) override;
    int ReadAnalysisRowInto(TSFRowItem* fxRow, TSFRowItem*& dest, bool ignoreChild) override;
    TSFRowItem* FindWqdClCfgRow(const QString& wqdClBh) override;
    bool FillRowFields(const QString& key, TSFRowItem* dest) override;
    void FillMatchedFyMbFlRows(const QList<TDeGljKind>& kinds, QList<TSFRowItem*>& list, const QString& gcMb,
        const QString& wh, const QString& gcLx) override;
    TSFRowItem* FindMatchedFyMbFlRow(TDeGljKind kind, const QString& gcMb, const QString& wh, const QString& gcLx) override;

    // Reads the row of `key` under `parent` at `index`, or into `dest` (replaced when it cannot
    // take the row); the number of rows read.
    int ReadRow(const QString& key, TSFRowItem* parent, int index, TSFRowItem*& dest, const TSysReadRecord* record,
        bool asFx, bool asNew, bool ignoreChild = false);

protected:
    // A read from outside: in the project's filling state, then the rules listening after a
    // read run on the row read.
    int ReadFilling(const QString& key, TSFRowItem* parent, int index, TSFRowItem*& dest, bool asFx);
    int ReadRowDataWith(TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record, bool ignoreChild);

private:
    void CopyNorm(TSysDataHandler& lib, TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record);
    void CopyBill(TSysDataHandler& lib, TSFRowItem* source, TSFRowItem* dest);
    // Reads a resource (of a library, the user library or a project) into an analysed resource
    // `dest`, with the project resource it points at found, reused or made by the resource
    // builder; `jjGf` is the standard the rows take.
    void DoReadDataOfFxGlj(TSFRowItem* source, TSFRowItem* dest, const TSysReadRecord* record, int jjGf);
    // The variant of the project resource `gljRow` (or the resource itself) that suits the key best.
    TSFRowItem* FindMatchestGlj(TSFRowItem* gljRow, const IGljKeyInfo& key);
    // A copy of the machine analysis of `from` appended to that of `to`.
    void CopyJxFx(TSFRowItem* from, TSFRowItem* to);
    // A norm of the user library: its code, name and unit, marked as a custom norm.
    void CopyUserNorm(TSFRowItem* source, TSFRowItem* dest);
    int ReadUserChildren(TUserDataHandler& user, TSFRowItem* source, TSFRowItem* dest);
    // Reads what the analysis row `child` of a library norm names, under `parent` at `index` or
    // into `dest`; the number of rows read.
    int ReadLibraryFxRow(TSysDataHandler& lib, TSFRowItem* child, TSFRowItem* parent, int index, TSFRowItem*& dest,
        bool ignoreChild);
};

// A reader over a library the project picks with `pick`, with optional base and new readers
// made on first use and owned by this reader.
class TPickedSysDataReader : public TSysDataReader {
public:
    using TPick = std::function<std::shared_ptr<TSysDataHandler>(TFileDataHandler&)>;
    using TMake = std::function<std::unique_ptr<TSysDataReader>(TFileDataHandler&, TSysDataReader* creator)>;
    TPickedSysDataReader(TFileDataHandler& fileData, TPick pick, TMake makeBase = {}, TMake makeNew = {},
        TSysDataReader* baseOwner = nullptr, TSysDataReader* newOwner = nullptr);

    std::shared_ptr<TSysDataHandler> GetOwnSysData() override;
    TSysDataReader* GetBaseReader() override;
    TSysDataReader* GetNewReader() override;

private:
    TPick FPick;
    TMake FMakeBase;
    TMake FMakeNew;
    TSysDataReader* FBaseOwner; // a creator serving as the base reader
    TSysDataReader* FNewOwner; // a creator serving as the new reader
    std::unique_ptr<TSysDataReader> FBase;
    std::unique_ptr<TSysDataReader> FNew;
};

// The readers of the project's slots, by the library each reads.
namespace sys_readers {
std::shared_ptr<ISysDataReader> MakeDeDataReader(TFileDataHandler& fd); // the project's norm library
std::shared_ptr<ISysDataReader> MakeDe2KDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeDe16DataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeCustomYsDeDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeCustomGsDeDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeDe18GlDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeDe22GlDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeGsZbDeDataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeQdDataReader(TFileDataHandler& fd); // the project's bill library
std::shared_ptr<ISysDataReader> MakeQd13DataReader(TFileDataHandler& fd);
std::shared_ptr<ISysDataReader> MakeQd18DataReader(TFileDataHandler& fd);
} // namespace sys_readers
