// The resource builder of a pricing project: finds the resource row (class Glj below the
// resource root) that a record describes, or builds one with a code unique in the file, writes
// records into rows, fills records from project, system-library and user-library rows, and
// makes supplementary resources.
//
// Shape of the resource table it keeps: the first row of an origin code bears the code itself;
// further rows of that origin code that differ in some attribute are its children, coded
// "<code>.1", "<code>.2" ...; every row keeps its origin code in OrigBh and its number in ExtBh.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QSet>

class TFileDataHandler;
class TFileDataImpRegistry;

class TGljBuilder : public TFileDataImpBase, public IGljBuilder {
public:
    explicit TGljBuilder(TFileDataHandler& fileData);

    // ---- IGljBuilder
    bool MatchKeyInfo(TSFRowItem* row, const IGljKeyInfo& keyInfo) override;
    TSFRowItem* FindAndBuild(IGljKeyInfo& keyInfo, bool findNoRefered, bool forceNew) override;
    TSFRowItem* FindAndBuild(TSFRowItem* parentDeRow, TSFRowItem* srcRow) override;
    TSFRowItem* Build(IGljKeyInfo& keyInfo) override;
    TSFRowItem* Find(IGljKeyInfo& keyInfo) override;
    bool BuildKeyInfo(IGljKeyInfoPtr& outKey) override;
    bool BuildKeyInfoWith(TSFRowItem* parent, TSFRowItem* src, IGljKeyInfoPtr& outKey) override;
    bool BuildKeyInfoOfBase(TSFRowItem* parent, const QString& gljBh, IGljKeyInfoPtr& outKey) override;
    void FillGljData(TSFRowItem* gljRow, const IGljKeyInfo& keyInfo) override;
    TSFRowItem* FindGlj(const QString& mc, const QString& gg, TGljMarks marks, TDeGljKind kind, double zsl,
        double srDj, const QString& dw) override;
    QString BuildBcClBh() override;
    TSFRowItem* BuildBcCl(
        const QString& mc, const QString& gg, TDeGljKind kind, double dj, const QString& dw) override;
    void BuildAllGljs(TSFRowItem* sourceRow) override;

    // Gives a record without a code a generated one ("_ZBCL001", "_ZBJX001", "_BR001", "_BJ001",
    // "_BS001", "_BM001" or "_BC001", numbered on while taken); a generated code never counts
    // as given. Each series goes on from the code it gave last, so that numbering many records
    // does not test every taken code again.
    void BuildBhOfEmpty(IGljKeyInfo& keyInfo);
    // Fills a record from a resource, analysed-resource or summary row of the project `fileData`
    // (this one or another open project). Raises EFDImpException for any other row and for a
    // code without a resource row.
    virtual bool FillKeyInfoOfFileRow(TFileDataHandler& fileData, TSFRowItem* srcRow, IGljKeyInfo& keyInfo);

    // The origin code a record takes from a resource row: its OrigBh, or for a row that records
    // none the code it bears without the variant number (the first row of an origin code bears
    // the code itself). A record with an empty origin code counts as given and is never found
    // again, so every copy of a row using such a resource would build another resource.
    static QString OrigBhOf(TSFRowItem* gljRow, TSFRowField* origBhField, TSFRowField* bhField);

    // A new identifier: 32 upper-case hexadecimal digits.
    static QString BuildNewSimpleGuid();

    // Fits the record of a resource copied into `fileData` below `parent` (a row of either
    // project): a seedling carries gmCalMm unless its parent is a norm without dmCalMmDe;
    // outside water-works files there is no tender-material kind and no tender-machine mark.
    // The copy of an analysed resource binds the resource of the record so fitted; the resources
    // built for a copy beforehand are built from the same record, else the copy would find none
    // of them and build a variant beside each.
    static void FitCopiedKeyInfo(TFileDataHandler& fileData, IGljKeyInfo& keyInfo, TSFRowItem* parent);

protected:
    // Called at the end of FillGljData, with the row still in edit.
    virtual void AfterFillGljData(TSFRowItem* gljRow, const IGljKeyInfo& keyInfo);

private:
    // Per generated series (its first code), the code it gave last.
    QHash<QString, QString> FEmptyCodeCursor;
    bool IsGljRow(const TSFRowItem* row) const;
    // The resource row bearing the record's code as its key; null when none (or not a resource).
    TSFRowItem* CodeRow(const QString& code) const;
    // Depth first below `parent`: the first resource row that matches, searching into rows that
    // do not match; `skip` and its rows are left out.
    TSFRowItem* SearchTree(TSFRowItem* parent, const IGljKeyInfo& keyInfo, const TSFRowItem* skip);
};

namespace biz_data {
// Registers (or, with install false, removes) the creator of the resource builder's slot.
void RegisterGljBuilder(TFileDataImpRegistry& registry, bool install);
} // namespace biz_data
