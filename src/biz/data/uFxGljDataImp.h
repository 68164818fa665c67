// The business object of analysed resources (FxGlj): the labour, material, machine and other rows
// of a norm, bill, division or analysed resource. Its constructor attaches the calculated fields
// of the table (costs, totals, contents, quantities, flags and fee values), their display texts,
// the Hl -> TzHl copy and the lookup key of the resource summary, and adds the five dynamic
// quantity-detail fields "GclMx_1" to "GclMx_5". The stored totals these fields read (Zj, JjZj,
// BuiltUpDj, BuiltUpJj and the fee values) are written by the analysed-resource calculator.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QStringList>
#include <array>

class TFxGljDataImp : public TFileDataImpBase, public IFxGljDataImp {
public:
    static constexpr int GclMxFieldCount = 5;

    // Attaches the handlers; the project's dataset must not be open yet.
    explicit TFxGljDataImp(TFileDataHandler& fileData);

    // Gives the i-th quantity-detail name of the file to the caption of the i-th dynamic field;
    // fields beyond the names get an empty caption.
    void UpdateGclMxFields() override;
    QList<TSFRowField*> GetGclMxFields() override;
    TSFRowField* GetGclMxField(const QString& caption) override;
    bool IsDynGclMxField(TSFRowField* field) override;

    // ---- operations on analysed resources (uFxGljDataImp_Ops.cpp)
    TSFRowItem* Insert(TSFRowItem* parent, const QString& fxBh, void* param, const TSetKeyInfoFun& callFun,
        int index) override;
    bool Replace(TSFRowItem* fxSrc, const QString& newBh, void* params, const TSetKeyInfoFun& callFun) override;
    bool ReplaceAsWqdCl(TSFRowItem* destFxGljRow, const QString& newClBh) override;
    bool Update(TSFRowItem* fxSrc, TSFRowItem* cmpRegion, void* params, const TSetKeyInfoFun& callFun) override;
    bool Delete(TSFRowItem* fxSrc) override;
    void CloneFrom(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz) override;
    void CloneChildrenFrom(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz) override;
    void BindGlj(TSFRowItem*& fxGljRow, TSFRowItem* gljRow) override;
    void ReadGljFxData(TSFRowItem* fxGljRow) override;
    bool TryFillAsSysGlj(TSFRowItem*& fxGljRow, TSFRowItem* srcRow) override;
    bool UpdateTzHl(TSFRowItem* fxGljRow) override;
    bool UpdateFyMb(TSFRowItem* fxGljRow, const QString& gcLx) override;
    void UpdateFlz(TSFRowItem* fxGljRow, const QString& flName, double flz) override;
    void UpdateMarkedFxGlj(TSFRowItem* fxGljRow) override;
    void UpdateMarkedFxGljs(TSFRowItem* row) override;
    void SetGljKind(TSFRowItem* fxGljRow, TDeGljKind kind, TSbKind sbKind) override;
    std::shared_ptr<IJglBackuper> CreateJglBackuper(TSFRowItem* fxGljRow) override;

    // Copies the stored fields of one analysed resource into another (the target in edit).
    virtual void CopyFxGljFields(TSFRowItem* source, TSFRowItem* target);

protected:
    // Called at the end of a copy in a settlement module; nothing here.
    virtual void AfterCloneFxGlj(TSFRowItem* source, TSFRowItem* target) { (void)source; (void)target; }
    // Called by Update when it found a matching resource row; nothing here.
    virtual void AfterUpdateGlj(TSFRowItem* fxGljRow, TSFRowItem* gljRow) { (void)fxGljRow; (void)gljRow; }

private:
    void AttachQuantities();
    void AttachPrices();
    void AttachCosts();
    void AttachFees();
    void AttachFlags();
    void AttachHooks();
    void CreateGclMxFields();

    std::array<TSFRowField*, GclMxFieldCount> FGclMxFields {};
    QStringList FGclMxCaptions;

    // The operations' workers (uFxGljDataImp_Ops.cpp).
    bool IsOwnFxGlj(TSFRowItem* row) const;
    void CheckOwnFxGlj(TSFRowItem* row) const;
    void AttachRowEvents();
    bool CloneOne(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz);
    void CloneChildren(TSFRowItem* source, TSFRowItem* target, bool keepNewZbCl, bool applyHlTz);
    void AfterBinding(TSFRowItem* source, TSFRowItem* target, bool applyHlTz);
    void UpdateMarkedFxGljsBelow(TSFRowItem* row);
    // The norm's content adjustment for one resource: computed (true when it computes one) and
    // applied (whether the content changed).
    bool CalcHlTz(TSFRowItem* de, TSFRowItem* fxGljRow, double& value);
    bool ApplyHlTz(TSFRowItem* de, TSFRowItem* fxGljRow);

    bool FFxGljBhChanged = false;
    bool FDataReading = false;
    // Set while a kind change rebinds a shared row: the record keeps the resource's kind.
    bool FKeepRecordKind = false;
    // The depth of nested operations: only the outermost begins an undo transaction.
    int FOpDepth = 0;
    QList<TSFRowItem*> FReplacingRows;
};
