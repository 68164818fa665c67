// The business object of the bill-item table (`Qd`): where a bill may be inserted and what an
// inserted or copied bill takes from its source, the rescaling of the norms and resources under
// a bill, the row events of the table, and the quantity, library, code, fee-template and
// quantity-detail operations of IQdDataImp. One instance lives with each open project (the
// project's factory makes it before the data opens); it keeps no row data of its own.
#pragma once

#include "uFileDataImpBase.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QString>
#include <QStringList>

class TSVariant;

class TQdDataImp : public TFileDataImpBase, public IQdDataImp {
public:
    // Hooks the bill table's row events, the lookup key of its fee base, the calculated columns
    // and creates the five dynamic quantity-detail columns (the dataset must not be open yet).
    explicit TQdDataImp(TFileDataHandler& fileData);
    ~TQdDataImp() override;

    // The number of dynamic quantity-detail columns and the prefix of their names.
    static constexpr int GclMxFieldCount = 5;
    static QString GclMxFieldPrefix() { return QStringLiteral("GclMx_"); }

    // ---- row events and virtual hooks (in this order)
    // Captures the row's changed-field record and runs the project's pre-post bookkeeping.
    virtual void DoBeforePost(TSFRowItem* row);
    // A changed quantity refreshes the children; a road-works general-rules bill loses its
    // children; then the project's post bookkeeping.
    virtual void DoAfterPost(TSFRowItem* row);
    // Rounds a bill quantity to its precision.
    virtual void RoundQdSl(TSFRowItem* row, double& value);
    // Whether a norm row carries dmControled.
    virtual bool IsControlledDe(TSFRowItem* row);

    // ---- IQdDataImp: inserting and copying (uQdDataImp.cpp, uQdDataImp_Insert.cpp)
    void CopyChildren(TSFRowItem* srcRow, TSFRowItem* destRow, bool clearDestChildren) override;
    void AdjustChildrenGcl(TSFRowItem* qdRow, double newQdSl) override;
    TSFRowItem* Add(TSFRowItem* row, bool needEmptySub) override;
    TSFRowItem* AddTzNr(TSFRowItem* parent, TQdTzNrKind type, const QString& mc) override;
    bool GetTzNrItemPickValues(TSFRowItem* tzNrRow, QStringList& values, QList<TSFRowItem*>& rows) override;
    bool CanInsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow) override;
    TSFRowItem* InsertAt(TSFRowItem* qdParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl, int insertPos,
        bool ignoreChildren, bool reserveQdBh) override;
    void FillAsTemp(TSFRowItem* qdRow) override;
    bool CopyZbClHzRows(TSFRowItem* srcQdRow, TSFRowItem* qdDestRow) override;
    void UpdateFyMb(TSFRowItem* qdRow, const QString& gcLx, bool autoSyncChildren) override;
    void UpdateFlz(TSFRowItem* qdRow, const QString& flName, double flz) override;

    // ---- IQdDataImp: quantities, library, tender control, quantity details
    // (uQdDataImp_Sl.cpp)
    QString CalcSl(TSFRowItem* qdRow, const QString& expr, double& value, bool ignoreDwl) override;
    void RecalcSl(TSFRowItem* qdRow) override;
    void RecalcAllQdSl() override;
    TSFRowItem* FindSysQdRowByBh(const QString& qdBh) override;
    TSFRowItem* FindSysQdRow(TSFRowItem* fileRow) override;
    QString GetQdSysDw(TSFRowItem* qdRow) override;
    void SetGclMxItems(TSFRowItem* qdRow, const QStringList& items) override;
    bool IsControlledQd(TSFRowItem* qdRow) override;
    bool HasControlledQd(TSFRowItem* parentRow) override;
    void UpdateGclMxFields() override;
    QList<TSFRowField*> GetGclMxFields() override { return FGclMxFields; }
    TSFRowField* GetGclMxField(const QString& caption) override;
    bool IsDynGclMxField(const TSFRowField* field) override;
    bool VerifyFyJs(TSFRowItem* sender, const QString& expr, QString& dyBds) override;
    void ClearZBClMarks(TSFRowItem* qdRow) override;

    // ---- IQdDataImp: codes (uQdDataImp_Bh.cpp)
    int RebuildGlQdBh(TSFRowItem* rootRow) override;
    void RebuildAllQdBh(TSFRowItem* fromRow) override;
    void GetBhList(const QList<TSFRowItem*>& rows, QStringList& list) override;
    void ClearBhSeqs(const QStringList& bhList) override;
    void ClearBhSeq(const QString& bh) override;
    bool GetNextQdBh(QString& bh) override;
    void ClearBhSeqOf(TSFRowItem* parentRow) override;
    int ResetAllQdBh() override;
    bool NeedResetQdBh() override;

    // The quantity-detail names last given to the dynamic columns.
    const QStringList& GclMxCaptions() const { return FGclMxCaptions; }
    // The changed-field record of the bill being posted (Row null outside a post).
    const TFieldChangedData& ChangedData() const { return FChangedData; }

private:
    // ---- the frame (uQdDataImp.cpp)
    void HookClassEvents();
    bool IsQd(const TSFRowItem* row) const;
    // The calculation tag of a bill row (3 for a deleted bill of the general-items division).
    void DoGetCalcTag(TSFRowItem* parent, TSFRowItem* row, int& tag);

    // ---- insertion workers (uQdDataImp_Insert.cpp)
    TSFRowItem* InsertEmptyQd(TSFRowItem* parent, int insertPos);
    TSFRowItem* CopyProjectQd(TSFRowItem* parent, TSFRowItem* source, TFileDataHandler& srcFile, bool supportNewZbCl,
        int insertPos, bool ignoreChildren, bool reserveQdBh);
    TSFRowItem* InsertLibraryQd(TSFRowItem* parent, TSFRowItem* source, int insertPos);
    void SetGlDyFx(TSFRowItem* qd, TSFRowItem* source);
    // The children-copy core: copies the source bill's children (of `srcFile`) under `destRow`
    // and rescales them to the destination's quantity.
    void DoCopyChildren(TFileDataHandler& srcFile, TSFRowItem* srcRow, bool zbClFlag, TSFRowItem* destRow);
    bool ShouldCopyChild(TFileDataHandler& srcFile, TSFRowItem* child, int index, bool zbClFlag);
    void RescaleCopiedRow(TSFRowItem* srcChild, TSFRowItem* newRow, double g);
    void RescaleSrSlLeaves(TSFRowItem* row, double factor);
    // Drops the rows of the bill's resource summary that nothing refers to.
    void RemoveNoReferedHzItems(TSFRowItem* qd);

    // ==== The calculated fields, quantities and codes (uQdDataImp_Fields.cpp, uQdDataImp_Sl.cpp,
    // uQdDataImp_Bh.cpp).
    // Hooks the calculated columns of Qd, the draw text and the lookup key of the fee base.
    void AttachCalcFields();
    // Creates the five dynamic quantity-detail columns into FGclMxFields.
    void CreateGclMxFields();
    // The temporary code of a bill kind (walking back through the kinds when that gives none);
    // `origBh` receives the prefix used.
    QString GetTempQdBh(int kind, QString& origBh);
    // The temporary code of a bill row (water-works bills draw under "SLA"/"SLB").
    QString GetTempQdBh(TSFRowItem* qdRow, QString& origBh);
    QString GetTempSlQdBhPrefx(TSFRowItem* row);
    // The bills whose codes need renumbering, in walk order.
    void PickupNeedResetBhQdRows(QList<TSFRowItem*>& list);
    // ==== end of the part defined with the calculated fields, quantities and codes

    QList<TSFRowField*> FGclMxFields;
    QStringList FGclMxCaptions;
    TFieldChangedData FChangedData;
};
