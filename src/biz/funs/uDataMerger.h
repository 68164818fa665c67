// Merging rows and pricing from another open pricing project (the source, only read) into this
// one (the destination): pair by pair, the destination rows are updated from their
// counterparts, rows without a counterpart are removed where allowed and missing ones appended.
// What may be removed and how counterparts are found depends on the table class, the pricing
// mode and the work kind of the destination.
#pragma once

#include "uDataComparer.h"
#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QString>
#include <initializer_list>

class TFileDataHandler;
class TSFRowItem;

// The project's merger; each call runs one short-lived TDataMerge inside one undo transaction
// of the destination: a call that fails half way leaves the destination as it was.
class TDataMerger final : public TFileDataImpBase, public IDataMerger {
public:
    using TFileDataImpBase::TFileDataImpBase;
    int Merge(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows,
        const TProgressEvent& progress) override;
    bool MergeAll(TSFRowItem* sourceQtGcRow, const TProgressEvent& progress) override;
    int MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow, int matchPercent) override;
};

// The worker of one merge call.
class TDataMerge : public TFileDataImpBase {
public:
    TDataMerge(TFileDataHandler& fileData, TFileDataHandler& srcFileData, TDataProgressEvent progress);

    bool Merge(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    int Merge(const QList<TSFRowItem*>& destRows, const QList<TSFRowItem*>& sourceRows);
    bool MergeAll(TSFRowItem* sourceQtGcRow);
    int MergeQdZj(TSFRowItem* destRow, TSFRowItem* sourceRow, int matchPercent);
    bool Cancelled() const { return FProgress.Cancelled(); }

    // Writes each listed field whose text differs from the source's value of the same name; the
    // number of fields written (the row is posted only then).
    int CopyChangedFields(TSFRowItem* destRow, TSFRowItem* sourceRow, std::initializer_list<const char16_t*> names);

    // Per-class rules.
    bool MergeAsFyMbb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeFyMbList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsZjCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsZjCsFl(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsZjCsXm(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    int MergeZjCsXmList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsDjCs(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsFbFx(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    int MergeChildList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend);
    bool MergeAsFb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend);
    int MergeFbQdList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool canAppend);
    // Norm mode: the division's own rows give way to the source's norms and resources; its
    // divisions with a tender id stay and meet their counterparts.
    int MergeFbDeGljList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    // The destination division below `destParent` that stands for `sourceFb`: by code and name,
    // then by name alone; by code alone for a division without a name.
    TSFRowItem* FindMachestFb(TSFRowItem* destParent, TSFRowItem* sourceFb) const;
    bool MergeAsQd(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsQtXm(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsQtXmFl(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsDwGc(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    bool MergeAsDxGc(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    int MergeSlSb(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath);
    // Divisions and bill items matched level by level by name likeness.
    int MergeFbQdZjList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, int minSimilarity);

private:
    bool IsClass(TSFRowItem* row, int classId) const;
    TSFRowItem* ChildOfClass(TSFRowItem* row, int classId) const;
    TSFRowItem* AggOf(TSFRowItem* row, const QString& fieldName, bool create);
    QString GuidOf(TSFRowItem* row) const;
    bool IsBlankRow(TSFRowItem* row) const;
    // A copy of `source` with its children and aggregate sub-rows at the end of `parent`, its
    // sequence and tender ids cleared.
    TSFRowItem* CloneToEnd(TSFRowItem* parent, TSFRowItem* source);
    void ClearXhGuid(TSFRowItem* row);
    // Answers the bill's tender materials again after its pricing was copied.
    void RespondZbCl(TSFRowItem* qdRow);
    // The unit project's fee templates, lists, measures and other items (after its own data).
    bool MergeDwGcParts(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, bool changed);
    void RemoveRow(TSFRowItem* row);
    // The ordered list merge of other items and lump-sum items.
    int MergeOrderedList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath,
        std::initializer_list<const char16_t*> fields, bool keepGuidRows);
    // A list of pairs by position without deletion; a missing destination row is appended.
    int MergePairList(TSFRowItem* destRow, TSFRowItem* sourceRow, const QString& stepPath, int classId,
        std::initializer_list<const char16_t*> fields);
    bool SameRow(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit);
    int IndexOfDiffChildren(TSFRowItem* destRow, TSFRowItem* sourceRow, bool forEdit);

    TFileDataHandler& FSrcFD;
    TDataWalkProgress FProgress;
    bool FQdMode;
    bool FGlQd;
    bool FTbFile;
    bool FTbOrDe;
    bool FDeMode;
};
