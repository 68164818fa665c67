// The business objects of divisions (`Fb`) and of the division-items root (`FbFx`): inserting
// divisions (empty, copied from a project, from the bill library's catalogue), copying them
// between projects, binding them to fee templates, the road-works chapter divisions, a
// division's quantity details and the calculated columns of both tables. One instance of each
// lives with each open project.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QList>
#include <QStringList>

class TBizProgress;

class TFbDataImp : public TFileDataImpBase, public IFbDataImp {
public:
    // Hooks the division table's insert event and calculated columns and creates the dynamic
    // quantity-detail columns (the dataset must not be open yet).
    explicit TFbDataImp(TFileDataHandler& fileData);
    ~TFbDataImp() override;

    static constexpr int GclMxFieldCount = 5;
    // The deepest nesting of catalogue rows below a catalogue division that is inserted.
    static constexpr int MaxCatalogueDepth = 16;
    static QString GclMxFieldPrefix() { return QStringLiteral("GclMx_"); }

    // Whether the division's price is locked; never, for a division.
    virtual bool PriceLocked(TSFRowItem* fbRow);

    // ---- IFbDataImp
    void UpdateGclMxFields() override;
    void SyncDataWithGc(TSFRowItem* gcRow, TSFRowItem* fbRow) override;
    int InitDefFyMb(TSFRowItem* fbParentRow) override;
    void CopyFbData(TSFRowItem* fbRow, TSFRowItem* srcFbRow) override;
    TSFRowItem* InsertAt(TSFRowItem* fbParentRow, TSFRowItem* srcDataRow, bool supportNewZbCl, int insertPos,
        bool ignoreChild, bool reserveQdBh) override;
    TSFRowItem* InsertGlZjFbRow(TSFRowItem* parentRow, const QString& zjBh) override;
    void CopyAllFb(TSFRowItem* fbParentRow, TSFRowItem* srcFbParentRow) override;
    void CopyChildren(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh) override;
    bool IsControlledFb(TSFRowItem* fbRow) override;
    bool HasControlledChild(TSFRowItem* fbRow) override;
    void RemoveFromFyMb(TSFRowItem* fbRow) override;
    void SetFyMbByMc(TSFRowItem* fbRow) override;
    void SetFyMb(TSFRowItem* fbRow, TSFRowItem* fyMbRow) override;
    bool UpdateFyMb(TSFRowItem* fbRow, const QString& gcLx, bool autoSyncChildren) override;
    QList<TSFRowField*> GetGclMxFields() override { return FGclMxFields; }
    TSFRowField* GetGclMxField(const QString& caption) override;
    bool IsDynGclMxField(const TSFRowField* field) override;
    void FillGclMxRows(TSFRowItem* gclMxHjRow, const QString& mc, const QString& code, const QString& xs,
        const QString& fbDw, double fbSl) override;
    TSFRowItem* GetGlZjRootFbRow(TSFRowItem* parentRow, const QString& bh) override;

    const QStringList& GclMxCaptions() const { return FGclMxCaptions; }

private:
    bool IsFb(const TSFRowItem* row) const;
    bool IsClass(const TSFRowItem* row, int classId) const;
    void HookClassEvents();
    void HookCalcFields();
    void CreateGclMxFields();
    TSFRowItem* GclMxRowOf(TSFRowItem* row, const TSFRowField* column) const;
    // Insertion paths.
    TSFRowItem* DoInsertAt(TSFRowItem* parent, TSFRowItem* source, bool supportNewZbCl, int insertPos,
        bool ignoreChild, bool reserveQdBh);
    TSFRowItem* InsertEmpty(TSFRowItem* parent, TSFRowItem* bindSource, int insertPos);
    TSFRowItem* InsertCopy(TSFRowItem* parent, TSFRowItem* source, TFileDataHandler& owner, bool supportNewZbCl,
        int insertPos, bool ignoreChild, bool reserveQdBh);
    TSFRowItem* InsertFromCatalogue(TSFRowItem* parent, TSFRowItem* source, int insertPos, bool ignoreChild);
    void BindFyMb(TSFRowItem* fbRow, TSFRowItem* source);
    // Copying contents.
    void CopyChildrenByName(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh, TBizProgress& progress);
    void CopyChildrenAsNew(TSFRowItem* fbRow, TSFRowItem* srcFbRow, bool reserveQdBh, TBizProgress& progress);
    void CopyAgg(TSFRowItem* fbRow, TSFRowItem* srcFbRow, TSFRowField* aggField);
    // The rows of the fee-template catalogue for a specialty and default template.
    TSFRowItem* FindFybMbFlRow(TSFRowItem* dwGc, int kind, const QString& defFyMb, const QString& defFlMb);

    QList<TSFRowField*> FGclMxFields;
    QStringList FGclMxCaptions;
};

class TFbFxDataImp : public TFileDataImpBase, public IFbFxDataImp {
public:
    // Hooks FbFx.GlfLr.
    explicit TFbFxDataImp(TFileDataHandler& fileData);
};
