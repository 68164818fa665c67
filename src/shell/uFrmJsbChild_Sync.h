// How the document window keeps its two panes in step: the data pane's selection moves the
// preview, the preview's page moves the pane at idle, values reach the shown pages. Written over
// narrow interfaces of the two panes so that tests can record what the window asks of them.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uJsbFileHandlerIntf.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDmlData;
class TDmlValue;
class TFraDocPreview;
namespace panes {
class TFraData;
}

// What the window uses of the data pane.
class IChildDataPane {
public:
    virtual ~IChildDataPane() = default;
    virtual TSFRowItem* SelectedRow() = 0;
    virtual QString CurrCode() = 0;
    virtual bool RowEditing() = 0;
    // The pane's in-place editor is open and holds text the user typed and has not written yet.
    virtual bool EditorHoldsTyping() = 0;
    // The switch that makes the pane follow the document (actAutoSyncByDoc).
    virtual bool AutoSyncByDoc() = 0;
    virtual bool LocateCode(const QString& ACode) = 0;
    virtual bool InnerLocateRow(TSFRowItem* ARow) = 0;
    virtual void InvaliteData() = 0;
    virtual void SetCurrentColumn(int ACol) = 0;
};

// What the window uses of the preview.
class IChildDocPreview {
public:
    virtual ~IChildDocPreview() = default;
    virtual int DocPageNo() = 0;
    virtual int DocPageCount() = 0;
    virtual void SetDocPageNo(int APageNo) = 0;
    virtual bool ExistsVarOnCurrPage(const QString& AVarName) = 0;
    virtual bool StartHintVarOnCurrPage(const QString& AVarName) = 0;
    virtual void ReHintingViews(const QString& AVarName) = 0;
    virtual bool LocateByFirstVar(const QString& AVarName) = 0;
    virtual bool LocateByOutlines(const QStringList& AOutlines) = 0;
    virtual QString FindFirstVarName() = 0;
    virtual int FindPages(const QStringList& AVarNames, QList<uint>& APages) = 0;
    virtual bool SearchNext(const QString& AText) = 0;
    virtual bool SearchPrev(const QString& AText) = 0;
    virtual void StartRefreshReport(bool ANeedBackToCurrPage) = 0;
    virtual void UpdatePropValue(const QString& AName, const TSVariant& AValue) = 0;
    virtual void InvalidatePreivew() = 0;
    // Asked while the preview's page event runs: the event tells of a refresh of the report,
    // not of a page the user turned to.
    virtual bool PageEventFromRefresh() = 0;
};

// The two interfaces over the real panes.
class TChildDataPaneOf final : public IChildDataPane {
public:
    explicit TChildDataPaneOf(panes::TFraData& APane)
        : FPane(APane)
    {
    }
    TSFRowItem* SelectedRow() override;
    QString CurrCode() override;
    bool RowEditing() override;
    bool EditorHoldsTyping() override;
    bool AutoSyncByDoc() override;
    bool LocateCode(const QString& ACode) override;
    bool InnerLocateRow(TSFRowItem* ARow) override;
    void InvaliteData() override;
    void SetCurrentColumn(int ACol) override;

private:
    panes::TFraData& FPane;
};

class TChildDocPreviewOf final : public IChildDocPreview {
public:
    explicit TChildDocPreviewOf(TFraDocPreview& APreview)
        : FPreview(APreview)
    {
    }
    int DocPageNo() override;
    int DocPageCount() override;
    void SetDocPageNo(int APageNo) override;
    bool ExistsVarOnCurrPage(const QString& AVarName) override;
    bool StartHintVarOnCurrPage(const QString& AVarName) override;
    void ReHintingViews(const QString& AVarName) override;
    bool LocateByFirstVar(const QString& AVarName) override;
    bool LocateByOutlines(const QStringList& AOutlines) override;
    QString FindFirstVarName() override;
    int FindPages(const QStringList& AVarNames, QList<uint>& APages) override;
    bool SearchNext(const QString& AText) override;
    bool SearchPrev(const QString& AText) override;
    void StartRefreshReport(bool ANeedBackToCurrPage) override;
    void UpdatePropValue(const QString& AName, const TSVariant& AValue) override;
    void InvalidatePreivew() override;
    bool PageEventFromRefresh() override;

private:
    TFraDocPreview& FPreview;
};

// The follow rules between the data pane and the preview of one document. The pane and preview
// interfaces and the file handler must outlive it. Nothing here raises for a missing row.
class TJsbChildSync {
public:
    TJsbChildSync(IJsbFileHandler& AFile, IChildDataPane& APane, IChildDocPreview& APreview);

    // The window's own events, fired as the pane and preview events demand.
    std::function<void()> OnDocPageChanged;
    std::function<void()> OnDataRowChanged;
    std::function<void()> OnDataValueChanged;

    // ---- the pane's events
    void DataImported();
    void AutoLocateChanged() { FNeedLocateData = true; }
    void DataRowChanged();
    void DataFieldChanged();
    bool CodeNeedBold(TSFRowItem* ARow) { return RowExistsOnCurrPage(ARow); }
    void RowValueChanged(const QList<TSFRowItem*>& ARows);
    void TableRowCountChanged() { FPreview.StartRefreshReport(true); }
    int FindCodePages(const QStringList& ACodes, QList<uint>& APages)
    {
        return FPreview.FindPages(ACodes, APages);
    }
    void GotoPage(int APageNo);
    // ---- the preview's events
    void PreviewDocPageChanged();
    void PreviewValueChanged() { FPane.InvaliteData(); }

    // ---- following
    void SyncDocToCurrRow();
    void LocateDocByItem(TSFRowItem* ARow);
    bool LocateDocByRow(TSFRowItem* ARow);
    bool RowExistsOnCurrPage(TSFRowItem* ARow);
    // Runs the pending re-location of the pane (clears the request).
    void LocateDataByPage();
    // The idle step: re-locates the pane when a page change asked for it. Answers false (no
    // further idle work of its own).
    bool DoIdle();
    bool NeedLocateData() const { return FNeedLocateData; }
    bool PageNoChanging() const { return FPageNoChanging; }

    // ---- commands
    bool PageDown();
    bool PageUp();
    bool SearchDocNext(const QString& AText);
    bool SearchDocPrev(const QString& AText);
    // After an undo or a redo: the selected row's values again, then the page event.
    void AfterUndoRedo();

    // ---- values and the recorded place
    void PushRowValues(const QList<TSFRowItem*>& ARows);
    void PushCurrRowValues();
    void InitAfterLoad();
    void SaveRecentCode();
    QString FindCurrHintMsg();

private:
    // The outline path of the chapters above ARow (with ARow when it is a chapter).
    QStringList ChapterOutline(TSFRowItem* ARow, bool AWithRow);
    QStringList TableVarFields(TSFRowItem* ATableRow);
    void FollowSwitchRule();

    IJsbFileHandler& FFile;
    TDmlData& FData;
    TDmlValue& FValueFile;
    IChildDataPane& FPane;
    IChildDocPreview& FPreview;
    bool FNeedLocateData = false;
    bool FPageNoChanging = false;
};
