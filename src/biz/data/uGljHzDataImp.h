// The business object of the resource summary (工料机汇总): the summary rows (GljHz) under their
// categories (GljLb) in the "GljHz" aggregate of a bill, a division, a unit project, a single
// project or the project group. It keys the rows under their owner, links each row to the row of
// the same code one owner up, keeps the resource behind a row in step with an edit of the row,
// distributes owner supply (甲供) and settlement values over the levels, copies tender-material
// summaries and stores material attributions. The totals themselves are the calculator's.
//
// The owner-supply and settlement operations live in uGljHzDataImp_Jg.cpp.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uSVariant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class TSFRowField;

class TGljHzDataImp : public TFileDataImpBase, public IGljHzDataImp {
public:
    // The error text of UpdateFieldValue for a row that is not a summary row of this project.
    static const QString NotOwnRowText;

    explicit TGljHzDataImp(TFileDataHandler& fileData);

    // ---- IGljHzDataImp
    bool EnsureGljHzRow(TSFRowItem* row) override { return AddToUpLevelHz(row); }
    bool AddToUpLevelHz(TSFRowItem* row) override;
    // The batched build: the owners, codes and missing levels of all rows are gathered first
    // (plain containers, each resource and key looked up once), then the missing summary rows
    // are made in one pass, in the order and with the posts the row-by-row links would make.
    int BuildHzRows(const std::vector<TSFRowItem*>& rows) override;
    TSFRowItem* AddHzRow(TSFRowItem* gljRow, TSFRowItem* ownerRow, TSFRowItem* srcRow) override;
    TSFRowItem* FindHzRow(TSFRowItem* hzRootRow, const QString& bh) override;
    // Raises EBizException (NotOwnRowText) for a row that is not a summary row of this project;
    // nothing is changed then. `flag` is not used.
    TSFRowItem* UpdateFieldValue(TSFRowItem* gljHz, const QStringList& fields, const QList<QVariant>& values,
        bool flag) override;
    void CopyZbClHzRows(TSFRowItem* hzOwnerRow, TSFRowItem* srcHzRootRow) override;
    void RemoveNoReferedItems(TSFRowItem* hzRootRow) override;
    void CopyGljJgl(TSFRowItem* gljHzRow, TSFRowItem* srcGljHzRow) override;
    void SetAsAllJg(TSFRowItem* gljHz) override;
    void DispachJgl(TSFRowItem* gljHzRow, double value) override;
    void DispachJcVal(TSFRowItem* gljHzRow, const QStringList& fields, const QList<QVariant>& values) override;
    void RecalcJsJc(TSFRowItem* gljHzRow) override;
    int SaveToSysGljGsLbData(const QList<TSFRowItem*>& rows) override;
    void HandleAsPartJgl(TSFRowItem* gljHz, double quantity) override;
    void ClearZBClMarks(TSFRowItem* gljHzRootRow) override;
    void ClearQdZgXmMarks(TSFRowItem* gljHzRow) override;
    void ClearAllQdZBClMarks(TSFRowItem* gljHzRow) override;
    void RecalcSl(TSFRowItem* gljHzRow) override;

    // ---- the levels
    // The bill, division or project whose summary holds the row (categories and summary rows
    // walked over); null for a row outside any.
    static TSFRowItem* OwnerOf(TSFRowItem* row);
    // The row of the same code one level up for owner supply: the single project's summary for a
    // row of a unit project, the group's for a row of a single project; null otherwise.
    TSFRowItem* UpRowOf(TSFRowItem* gljHz);
    // The summary rows that refer to the row (one level down), in referrer order.
    std::vector<TSFRowItem*> HzReferrersOf(TSFRowItem* row);
    // Every row that refers to the row.
    std::vector<TSFRowItem*> ReferrersOf(TSFRowItem* row);
    // The 13-field key of owner-supply copying.
    static QString JglKeyOf(TFileDataHandler& fd, TSFRowItem* gljHz);
    // The category of a resource kind: kinds 4, 5 and 6 go to materials (2).
    static int CategoryKindOf(int kind);

private:
    using TFieldValues = std::vector<std::pair<TSFRowField*, TSVariant>>;

    bool IsHzRow(const TSFRowItem* row) const;
    // The category of a kind under a summary root, made at its sort position when missing.
    TSFRowItem* HzCategoryOf(TSFRowItem* root, int kind);
    // Opens a summary aggregate for adding: rows on file loaded, the categories sorted.
    static void PrepareHzRoot(TSFRowItem* root);
    // A new summary row of the resource at the end (or sort position) of the category.
    TSFRowItem* NewHzRow(TSFRowItem* lb, TSFRowItem* gljRow, TSFRowItem* srcRow);
    // The same with the resource's code and category text read already.
    TSFRowItem* NewHzRow(TSFRowItem* lb, const QString& bh, const QString& lbText, TSFRowItem* srcRow);
    bool IsLbRow(const TSFRowItem* row) const;
    bool IsOwnHzRow(TSFRowItem* row) const;
    bool IsMarked(TSFRowItem* gljHz);
    bool OwnerIsQd(TSFRowItem* gljHz);
    bool OwnerIsGroupOrDxGc(TSFRowItem* gljHz);
    bool OwnerIsDwOrDxGc(TSFRowItem* gljHz);
    // Writes the values that differ in one edit of the row (a row already under edit is written
    // in that edit); a failed post cancels the edit and passes the failure on. Whether anything
    // was written.
    bool SetFieldValues(TSFRowItem* row, const TFieldValues& values);
    bool SetJg(TSFRowItem* gljHz, int allJg, double jgl);
    void RemoveRow(TSFRowItem* row);
    bool Alive(TSFRowItem* row, const QString& key) const;
    void EnsureUpRow(TSFRowItem* gljHz);
    // Lines other than those below the summary row use the resource.
    bool UsedOutside(TSFRowItem* glj, TSFRowItem* gljHz);

    void AttachEvents();
    void AttachCalcFields();

    // UpdateFieldValue's steps.
    void PassCodeToReferrers(TSFRowItem* row, const QString& code, bool merge);
    void PassCodeToRows(const std::vector<TSFRowItem*>& rows, const QString& code, bool merge);
    bool MergeJgl(TSFRowItem* src, TSFRowItem* dest);
    QString NextZbCode(bool machine);

    void ResetParentAllJgl(TSFRowItem* gljHz);
    void SetParentHzRow(TSFRowItem* gljHz, double delta);
    void SetChildrenAllJg(TSFRowItem* gljHz);
    void SaveGsLbRow(TSFRowItem* gljHz, int& count);
    void CollectJglRows(TSFRowItem* node, TFileDataHandler& fd, bool any, std::vector<TSFRowItem*>& rows);

    // Calculated fields.
    double CalcHjZb(TSFRowItem* row);
    double CalcHjAfterFt(TSFRowItem* row);
    double CalcFormatedSl(TSFRowItem* row);
    double CalcFormatedSlHj(TSFRowItem* row);
    double CalcZbZSl(TSFRowItem* row);
    double CalcTbXySl(TSFRowItem* row);
    QString CalcLyBh(TSFRowItem* row);
    bool CalcVisible(TSFRowItem* row);
    double CalcShl(TSFRowItem* row);
    QString CalcBjSm(TSFRowItem* row);
    double CalcFtHj(TSFRowItem* lb);

    bool FGljHzBhChanged = false;
};
