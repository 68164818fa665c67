// The child window's coupling of the data pane and the preview, for tests: a fake pane with
// the state the window reads, and the window's handling of the pane's events and the preview's
// page changes, wired to a real preview frame. The pane tests reuse it with their own pane.
#pragma once

#include "uFraDocPreview.h"
#include "uIdleHub.h"
#include "uJsbFileHandler.h"

#include <QList>
#include <QStringList>

namespace previewdoc {

// What the child window reads of the data pane and calls on it.
struct TFakeDataPane {
    bool RowEditing = false;
    QString CurrCode;
    bool AutoSyncByDoc = true; // the checked state of actAutoSyncByDoc
    QStringList LocatedCodes; // LocateCode calls, in order
    int InvaliteDataCalls = 0;

    void LocateCode(const QString& ACode)
    {
        LocatedCodes << ACode;
        CurrCode = ACode;
    }
    void InvaliteData() { ++InvaliteDataCalls; }
};

// What the window reads of a pane, found by argument-dependent lookup for the real pane.
inline bool PaneRowEditing(const TFakeDataPane& APane)
{
    return APane.RowEditing;
}
inline QString PaneCurrCode(const TFakeDataPane& APane)
{
    return APane.CurrCode;
}
inline bool PaneAutoSyncByDoc(const TFakeDataPane& APane)
{
    return APane.AutoSyncByDoc;
}

template <class TPane> class TDocChildHarnessOf {
public:
    TDocChildHarnessOf(TFraDocPreview& APreview, IJsbFileHandler& AFile, TPane& APane)
        : FPreview(APreview)
        , FFile(AFile)
        , FData(*AFile.Data())
        , FPane(APane)
    {
        FPreview.OnDocPageChanged = [this](TFraDocPreview*) { DocPageChanged(); };
        FPreview.OnValueChanged = [this](TFraDocPreview*) { ++ValueChangedEvents; };
        FIdleId = platform::IdleHub::instance().add([this] { return DoIdle(); });
    }
    ~TDocChildHarnessOf()
    {
        platform::IdleHub::instance().remove(FIdleId);
        FPreview.OnDocPageChanged = nullptr;
        FPreview.OnValueChanged = nullptr;
    }
    TDocChildHarnessOf(const TDocChildHarnessOf&) = delete;
    TDocChildHarnessOf& operator=(const TDocChildHarnessOf&) = delete;

    int ValueChangedEvents = 0; // the window's own value-changed event
    int PageChangedEvents = 0; // the window's own page-changed event
    int RowChangedEvents = 0;

    // The value the preview gets for a changed row: integers as an integer, decimals as a
    // number (0 when not applicable), other items as their text, a table as its ValueStr
    // (empty when not applicable).
    TSVariant RowValue(TSFRowItem* ARow)
    {
        const bool disabled = FData.IsDisnabled(ARow);
        const TSFClass* cls = ARow->SFClassDef();
        if (cls == FData.sd_IntProp)
            return TSVariant(
                int64_t(disabled ? 0 : ARow->GetPropAsString(FData.sd_IntProp_SrcValue).toLongLong()));
        if (cls == FData.sd_FloatProp)
            return disabled ? TSVariant(0.0)
                            : TSVariant(ARow->GetPropAsString(FData.sd_FloatProp_SrcValue).toDouble());
        if (FData.IsTableRow(ARow))
            return disabled ? QString() : ARow->GetPropAsString(FData.sd_DataTable_ValueStr);
        return disabled ? QString() : FData.GetCodeValueStr(FData.GetRowCode(ARow));
    }

    // ---- the pane's events
    void OnRowValueChanged(const QList<TSFRowItem*>& ARows)
    {
        bool anyTable = false;
        for (TSFRowItem* row : ARows) {
            const QString code = FData.GetRowCode(row);
            FPreview.UpdatePropValue(code, RowValue(row));
            if (FData.IsTableRow(row)) {
                anyTable = true;
                if (!FData.IsDisnabled(row))
                    for (const QString& column : VarColumns(row)) {
                        TSVariant value;
                        FFile.ValueSaver()->FindVarValue(column, value);
                        FPreview.UpdatePropValue(column, value);
                    }
            }
        }
        if (anyTable)
            FPreview.StartRefreshReport(true);
        else
            FPreview.InvalidatePreivew();
        ++ValueChangedEvents;
    }
    void OnTableRowCountChanged() { FPreview.StartRefreshReport(true); }
    void OnDataImported(TSFRowItem* ASelectedRow)
    {
        FPreview.StartRefreshReport(true);
        if (ASelectedRow)
            FollowRow(ASelectedRow);
    }
    void OnDataRowChanged(TSFRowItem* ARow) { FollowRow(ARow); }
    void OnDataFieldChanged(TSFRowItem* ARow) { FollowRow(ARow); }
    bool OnCodeNeedBold(TSFRowItem* ARow)
    {
        if (FData.IsTableRow(ARow)) {
            for (const QString& column : VarColumns(ARow))
                if (FPreview.ExistsVarOnCurrPage(column))
                    return true;
            return false;
        }
        return FPreview.ExistsVarOnCurrPage(FData.GetRowCode(ARow));
    }
    int OnFindCodePages(const QStringList& ACodes, QList<uint>& APages)
    {
        return FPreview.FindPages(ACodes, APages);
    }
    void OnGotoPage(int APageNo)
    {
        FPreview.SetDocPageNo(APageNo);
        if (!PaneCurrCode(FPane).isEmpty())
            FPreview.ReHintingViews(PaneCurrCode(FPane));
    }
    void OnAutoLocateChanged() { FNeedSyncPane = true; }

private:
    QStringList VarColumns(TSFRowItem* ATableRow)
    {
        QStringList columns;
        FData.FindTableVarFields(ATableRow, columns);
        return columns;
    }

    // The preview follows the selected row.
    void FollowRow(TSFRowItem* ARow)
    {
        FChangingPage = true;
        if (FData.IsChapterRow(ARow)) {
            const QStringList path = FData.FindPath(ARow).split(u'\\');
            if (!FPreview.LocateByOutlines(path)) {
                for (int i = 0; i < ARow->Count(); ++i) {
                    TSFRowItem* child = ARow->GetChildren(i);
                    if (FData.IsItemRow(child) || FData.IsTableRow(child)) {
                        FPreview.LocateByFirstVar(FData.GetRowCode(child));
                        break;
                    }
                }
            }
        } else {
            const QString code = FData.GetRowCode(ARow);
            if (FPreview.ExistsVarOnCurrPage(code))
                FPreview.StartHintVarOnCurrPage(code);
            else if (!FPreview.LocateByFirstVar(code) && FData.IsTableRow(ARow)) {
                for (const QString& column : VarColumns(ARow))
                    if (FPreview.LocateByFirstVar(column))
                        break;
            }
        }
        FChangingPage = false;
        ++PageChangedEvents;
        ++RowChangedEvents;
    }

    void DocPageChanged()
    {
        if (FChangingPage)
            return;
        ++PageChangedEvents;
        if (!PaneRowEditing(FPane) && PaneAutoSyncByDoc(FPane))
            FNeedSyncPane = true;
    }

    bool DoIdle()
    {
        if (!FNeedSyncPane)
            return false;
        FNeedSyncPane = false;
        if (PaneCurrCode(FPane).isEmpty() || !FPreview.ExistsVarOnCurrPage(PaneCurrCode(FPane))) {
            const QString first = FPreview.FindFirstVarName();
            if (!first.isEmpty())
                FPane.LocateCode(first);
        }
        FPane.InvaliteData();
        return false;
    }

    TFraDocPreview& FPreview;
    IJsbFileHandler& FFile;
    TDmlData& FData;
    TPane& FPane;
    bool FChangingPage = false;
    bool FNeedSyncPane = false;
    int FIdleId = 0;
};

using TDocChildHarness = TDocChildHarnessOf<TFakeDataPane>;

} // namespace previewdoc
