// The template designer window: page tabs, the design area, the palette, the object inspector,
// the memo text editor and the data tree over one report, with save, save as and a close query
// through the designer events. TReportDesignerWindow runs it for the designer interface.
#pragma once

#include "uReport.h"
#include "uReportDesigner.h"

#include <QDialog>
#include <QHash>

class QAction;
class QActionGroup;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TReportDesignCanvas;
class TReportInspector;

class TFrmReportDesigner : public QDialog, public IReportDesignerForm {
    Q_OBJECT
public:
    TFrmReportDesigner(
        TReport& AReport, const TReportDesignerSettings& ASettings, QWidget* AParent = nullptr);
    ~TFrmReportDesigner() override;

    // IReportDesignerForm
    QWidget* Widget() override { return this; }
    TReport& Report() override { return FReport; }
    void SelectPage(TReportPage* APage) override;
    void CommitPendingInput() override;
    bool Modified() const override { return FModified; }
    void SetModified(bool AValue) override;
    QString FileName() const override { return FFileName; }
    void SetFileName(const QString& AValue) override;

    void SetEvents(const TReportDesignerEvents& AEvents) { FEvents = AEvents; }

    // "保存" and "另存为": the design is checked first (see CheckDesign); true when saved.
    bool Save(bool ASaveAs);
    // What keeps the design from loading again as it is: duplicate names, problems the loader
    // reports for the written template. Empty when it can be saved.
    QStringList CheckDesign();

    // Pages.
    TReportPage* CurrentPage() const;
    TReportPage* NewPage();
    void DeleteCurrentPage();
    void RenameCurrentPage();
    void MoveCurrentPage(int ADelta);
    // Paper, orientation, margins, outline text and tag of the current page; true on OK.
    bool EditPageSettings();
    TReportBand* AddBand(TReportBandKind AKind);
    // Clipboard: the selected views as a template text; paste checks the text as a template.
    void CopySelection();
    void CutSelection();
    void Paste();
    // Inserts the text for a data-tree entry into the memo being edited.
    void InsertFromDataTree(QTreeWidgetItem* AItem);
    // The template functions in their own editor.
    void EditFunctions();

    TReportDesignCanvas* Canvas() const { return FCanvas; }
    TReportInspector* Inspector() const { return FInspector; }
    QTreeWidget* DataTree() const { return FDataTree; }
    QPlainTextEdit* MemoEditor() const { return FMemoEditor; }
    QTabBar* PageTabs() const { return FTabs; }
    QMenuBar* MenuBar() const { return FMenuBar; }
    // An action by its text (menus and tool bar), null when none.
    QAction* ActionByText(const QString& AText) const;
    // Fills the data tree again from the report's variables, datasets and functions.
    void FillDataTree();

protected:
    void done(int AResult) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void BuildMenus();
    void BuildPalette(class QToolBar* AToolBar);
    void FillTabs();
    void OnTabChanged(int AIndex);
    void OnSelectionChanged();
    void OnDesignChanged();
    void OnMemoTextChanged();
    void UpdateCaption();
    // Zooms so that the page's width fits the design area (at most 100 %).
    void FitPageWidth();
    void CopyBands(TReportBandKind AKind, const QString& AType);

    TReport& FReport;
    TReportDesignerSettings FSettings;
    TReportDesignerEvents FEvents;
    QString FFileName;
    bool FModified = false;
    bool FFilling = false;
    bool FClosing = false;
    bool FShown = false;
    bool FAutoFit = true; // until the user picks a zoom

    QMenuBar* FMenuBar;
    QTabBar* FTabs;
    QScrollArea* FScroll;
    TReportDesignCanvas* FCanvas;
    TReportInspector* FInspector;
    QPlainTextEdit* FMemoEditor;
    QTreeWidget* FDataTree;
    QLabel* FStatus;
    QActionGroup* FPalette;
    QAction* FActSelect = nullptr;
};

// Runs the designer window modally through the dialog seam.
class TReportDesignerWindow : public IReportDesigner {
public:
    explicit TReportDesignerWindow(const TReportDesignerSettings& ASettings);
    void DesignReport(
        TReport& AReport, const QString& AFileName, const TReportDesignerEvents& AEvents) override;
    void Close() override;
    // The window while it runs.
    TFrmReportDesigner* Form() const { return FForm; }

private:
    TReportDesignerSettings FSettings;
    TFrmReportDesigner* FForm = nullptr;
};

// Makes this designer the program's report designer.
void RegisterTenvoraReportDesigner();
