// The document preview: the frame beside the data pane that renders the open document through
// its report template, keeps the pages current as values change, follows and is followed by the
// pane (highlighting, search, navigation) and writes the document's PDF for the export packages.
#pragma once

#include "uAppIntf.h"
#include "uDocFuncExt.h"
#include "uDocTableDataSet.h"
#include "uJsbFileHandlerIntf.h"
#include "uReportDesigner.h"
#include "uReportEngine.h"
#include "uReportOutline.h"
#include "uReportPreview.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QImage;
class QLabel;
class QMenu;
class QTimer;
class TExprParser;
class TPdfPageSet;
class TPDFPageView;

// The kind word of a document kind: "招标", "投标", "资格预审", "资格预审申请", "招标(资格预审)".
QString DocKindWord(TValueFileKind AKind);

// The system template list of a kind: the names (one a line, blank lines skipped) of the list
// file "<program>/Jsb/NewFile/<kind word>PDF模板库.txt" when it exists, read with its BOM, else
// as UTF-8, else as GB18030; otherwise the ".xml" files of the system folder, without their
// extension, sorted; empty when neither exists.
QStringList SystemTemplateNames(IPathService& APaths, TValueFileKind AKind);
// The default template of a kind: section "默认", key "PDF模板" of "<program>/Jsb/NewFile/<kind
// word>.ini"; "系统默认" when the file is missing or the value empty.
QString DefaultTemplateName(IPathService& APaths, TValueFileKind AKind);
// The chooser's preselected entry among the system names followed by the user names: the
// document's template name (a user name, the last one, ignoring case, before a system name), else
// the default among the system names; else the first entry; -1 for no entries.
int TemplateChooserIndex(const QStringList& ASysNames, const QStringList& AUserNames, const QString& ACurrent,
    const QString& ADefault);
// Why a template name cannot name its file (empty when it can): one file name, no separators,
// reserved or control characters, not "." or "..".
QString TemplateNameHint(const QString& AName);

// The value-file item that holds the document's own template, and the one naming it.
inline const QString DocTemplateCode = QStringLiteral("DocTemplate");
inline const QString DocTemplateNameCode = QStringLiteral("DocTemplateName");

// Where the PDF's Author comes from: the option store's section and key (empty by default).
inline const QString PdfAuthorSection = QStringLiteral("PDF");
inline const QString PdfAuthorKey = QStringLiteral("Author");

// The page groups of a prepared report: each a run of consecutive prepared pages made from one
// template page, captioned "第%d页~第%d页" (first and last page, 1-based) or "第%d页".
struct TPageGroups {
    QStringList Captions; // in page order
    QHash<QString, TReportPage*> Pages; // caption -> its template page
    QHash<QString, int> PageCounts; // caption -> prepared pages in the group
    QHash<QString, int> FirstPages; // caption -> its first page number
    QString Current; // the group holding the current page; empty when none does
};

// Lists the groups of `APages`, prepared from `AReport`. A prepared page whose name finds no
// page of the template belongs to the group before it (or to none before the first group).
// `ACurrPageNo` (1-based) picks the current group; with `AChecked` its caption is appended there.
TPageGroups ListPageGroups(
    const TReport& AReport, const TPreparedReport& APages, int ACurrPageNo, QStringList* AChecked = nullptr);

// The export dialog's title for a kind of document, and the file name it proposes: the project
// code, the kind's code ("ZB", "TB", "ZY", "YS", "ZB") and ".PDF".
QString ExportDocTitle(TValueFileKind AKind);
QString ExportDocFileName(const QString& AProjectCode, TValueFileKind AKind);
// The pages as they go on paper: embedded-PDF frames with nothing to show (the screen's logo and
// "(请插入PDF文件)" invitation) are left out.
TPreparedReport WithoutScreenPlaceholders(const TPreparedReport& APages);

// Fits a picture view of `AWidth` x `AHeight` pixels into the band from the view's top: natural
// size centred when the band is wide enough, else the band's width, never taller than the room
// left or the picture, with the picture's aspect kept.
void FitPictureView(TReportPictureView& AView, const TReportBand& ABand, int AWidth, int AHeight);

// ---- PDF pages (uFraDocPreview_Pdf.cpp)

// One new report page of an embedding: its orientation, the pages of the file it shows as a
// visible-page list ("1-2,5-7"; empty for the whole file) and its band's row count.
struct TPdfEmbedPage {
    bool Landscape = false;
    QString VisibleList;
    int Rows = 0;
    bool operator==(const TPdfEmbedPage&) const = default;
};

// Plans the pages of an embedding. `ASizes` holds each page's size in points (an empty size:
// the page has no page object and is skipped); `AChecked` the chosen 1-based page numbers,
// empty for all. All pages of a file of one orientation (or all turned upright) make one page
// over the whole file; otherwise one page per run of equal orientation.
std::vector<TPdfEmbedPage> PlanPdfEmbedPages(
    const std::vector<QSizeF>& ASizes, const QList<int>& AChecked, bool AAllPortrait, double AFactor);

// Files larger than this are refused before they are read.
constexpr qint64 MaxInsertPdfFileSize = qint64(256) * 1024 * 1024;

// ---- editing from the preview (uFraDocPreview_Edit.cpp)

// The table code and field a memo's text refers to ("[T.\"F\"]" gives T and F); false when it
// names none. A reference inside angle brackets ("[<T.\"F\">]") is a variable, not a table.
bool ParseMemoTableRef(const QString& AText, QString& ATable, QString& AField);

// The template as it is kept in the library, in files and in the document: without the values of
// the document the report holds as variables (they are set anew at every refresh).
QByteArray TemplateXmlOf(TReport& AReport);

// Runs a menu command of the preview: its error is shown, never passed to the event loop.
void RunPreviewCommand(const std::function<void()>& ACommand);

// A template function evaluated this often within one refresh is taken for an endless loop.
constexpr int ScriptRunLineLimit = 10000;

class TFraDocPreview : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TFraDocPreview* ASender)>;

    // Keeps `ASys` (may be null in tests of the control alone); everything else is made here.
    TFraDocPreview(QWidget* AOwner, IJsbService* ASys);
    ~TFraDocPreview() override;

    // Binds the document (not owned; it must outlive the frame) and loads its template: its own
    // "DocTemplate", else the only template of the library, else the chooser at the next idle.
    void LoadData(IJsbFileHandler* AFile);
    // Prepares the document again; with ANeedBackToCurrPage the view stays on its page (or, when
    // the page count changed, goes to the first page of the template page it showed). Nothing
    // escapes: template and script errors show the error panel.
    void StartRefreshReport(bool ANeedBackToCurrPage);
    // Sets the report variable and re-evaluates the current page and its neighbours in place.
    void UpdatePropValue(const QString& AName, const TSVariant& AValue);
    void UpdateCurrPages();
    void InvalidatePreivew();
    // Prepares a copy of the document report and writes it as PDF; false when the copy cannot be
    // prepared or the file cannot be written (the caller reports).
    bool ExportToPDFFile(const QString& AFileName);
    // Writes prepared pages of `AReport` with its bookmarks (Author from the option store,
    // Subject "施工标").
    bool ExportToPDFFile(TReport& AReport, const TPreparedReport& APages, const QString& AFileName);
    // Why the last PDF or Word export failed, in the system's words (empty when it did not).
    QString LastExportError() const { return FLastExportError; }
    void Terminate();
    // Closes the template designer window when one is open.
    void CloseRtp();
    void ReverseZoomMode();

    int DocPageNo() const { return FPageNo; }
    // Takes effect at the next idle moment; a run of changes moves the preview once.
    void SetDocPageNo(int AValue);
    int GetDocPageCount() const;
    int DocPageCount() const { return GetDocPageCount(); }
    bool AutoPageWidth() const;
    void SetAutoPageWidth(bool AValue);

    // ---- highlighting, search and navigation (prepared pages only)
    bool ExistsVarOnCurrPage(const QString& AVarName);
    bool StartHintVarOnCurrPage(const QString& AVarName);
    void ReHintingViews(const QString& AVarName);
    bool LocateByFirstVar(const QString& AVarName);
    bool LocatePage(const QString& AOutlineText);
    bool LocateByOutlines(const QStringList& AOutlines);
    QString FindFirstVarName();
    int FindPages(const QStringList& AVarNames, QList<uint>& APages);
    bool SearchNext(const QString& ASearchText);
    bool SearchPrev(const QString& ASearchText);

    TNotifyEvent OnPrepared;
    TNotifyEvent OnDocPageChanged;
    // True while OnDocPageChanged is told of a refresh of the report (the pages prepared again
    // after a value, a table or the template changed), false when the user moved to another
    // page or changed the pages. A window that follows the shown page ignores the former.
    bool PageEventFromRefresh() const { return FPageEventFromRefresh; }
    TNotifyEvent OnValueChanged;
    // Runs in place of the library's chooser (the action "重新载入模板") when set.
    std::function<void()> OnChooseTemplate;

    // ---- template library and designer (uFraDocPreview_Templates.cpp)
    // "重新载入模板": picks a system or user template and makes it the document's.
    void ChooseTemplate();
    // "保存到模板库", "清理模板库", "导入模板文件", "导出模板文件", "打开模板编辑器".
    void SaveAsTemplate();
    void DeleteTemplates();
    void ImportTemplate();
    void ExportTemplate();
    void EditTemplate();
    // Asks for a template name in a dialog titled ATitle, starting from AName; true on OK with
    // the accepted name in AName.
    bool ConfirmTemplateName(const QString& ATitle, QString& AName);
    QString GetDocTemplateName();
    void SetDocTemplateName(const QString& AName);
    void SaveEmbeddedTemplate(const QByteArray& AData);
    void SaveTemplateToValueFile();
    // The user's templates of the document's kind: the ".xml" files of the user folder.
    QStringList CustomTemplateNames() const;
    QAction* ActionEditTemplate() const { return FActEditTemplate; }

    // ---- state for the pane, the tests and the later page operations
    TReport& Report() { return *FReport; }
    const TPreparedReport& Pages() const { return FPrepared; }
    TReportPreviewControl* Preview() const { return FRptPreview; }
    QLabel* ErrorPanel() const { return FErrorHint; }
    QMenu* PopupMenu() const { return FPopup; }
    QAction* ActionSyncIndexPages() const { return FActSyncIndexPages; }
    QAction* ActionRefresh() const { return FActRefresh; }
    QAction* ActionAutoWidth() const { return FActAutoWidth; }
    QAction* ActionLoadTemplate() const { return FActLoadTemplate; }
    const QHash<QString, QString>& MemoExprDict() const { return FMemoExprDict; }
    const QHash<QString, int>& PageDict() const { return FPageDict; }
    const std::vector<TOutlineItem>& OutlineItems() const { return FOutlineItems; }
    const QStringList& EndLessLines() const { return FEndLessLines; }
    bool HasIndexPage() const { return FHasIndexPage; }
    bool NeedPopLoadTemplate() const { return FNeedPopLoadTemplate; }
    const QString& SysTemplateFolder() const { return FSysTemplateFolder; }
    const QString& CustomTemplateFolder() const { return FCustomTemplateFolder; }
    // Preparations of the document report since the frame was made.
    int PrepareCount() const { return FPrepareCount; }
    // Prepared pages re-evaluated in place by the last UpdateCurrPages (0-based indexes).
    const QList<int>& LastUpdatedPages() const { return FLastUpdatedPages; }
    // The views being highlighted (page, object) and the blink timer.
    const std::vector<TPreviewObjectRef>& HintingViews() const { return FHintingViews; }
    QTimer* HintTimer() const { return FHintTimer; }
    // One tick of the blink timer (the timer calls it; tests may too).
    void HintTimerTick();
    // The idle handler: at most one pending job per call; true while more is pending.
    bool DoIdle();
    // The text the error panel's click shows; empty when there is nothing to explain.
    QString ErrorPanelText();
    // The error panel's click: shows that text in an error box.
    void ShowErrorPanelText();
    // The template has been replaced (by a load here or by the template library).
    void AfterTemplateLoaded();
    // The report prepared again from scratch, as every preparation of the document report runs.
    void PrepareDocReport();
    // Builds the outline again from the prepared pages, preparing again while the index pages
    // change their count (at most five more times).
    void RebuildOutline();
    // Gives a report the functions, variables and datasets of the document.
    void PrepareReportExt(TReport& AReport);

    // ---- page groups and page operations
    // A report for the frame's work on copies: the page-set lookup and the document's datasets.
    std::unique_ptr<TReport> NewReport();
    // Lets the user check page groups of the document (the current one, or all with
    // APreselectAll) and answers a new report of their template pages, with the template's
    // title and functions; null when cancelled.
    std::unique_ptr<TReport> SelectPagesAsReport(const QString& ATitle, bool APreselectAll);
    // Stores the template in the value file ("DocTemplate").
    void StoreDocTemplate();
    // The template-page index of the current page (see the insertion rules), and the index a
    // page goes to before or after the current page.
    int CurrTemplateIndex() const;
    int InsertIndex(bool AAfter) const;
    // Inserts a template page at AIndex holding one master band that fills the page below a
    // 5 mm top; AFill fills the band and answers whether the insertion is complete (then the
    // document is stored and prepared again). Answers the new page.
    using TFillBandEvent = std::function<bool(TReportBand* ABand)>;
    TReportPage* InsertPageAt(int AIndex, const TFillBandEvent& AFill);
    // A new empty template page (a deep copy of ASource when given) moved to AIndex.
    TReportPage* NewTemplatePageAt(int AIndex, const TReportPage* ASource = nullptr);
    // The common end of every insertion: store, prepare again, show the first page made from
    // APage at or after prepared page AIndex.
    void AfterPagesInserted(int AIndex, TReportPage* APage);
    // The menu commands.
    void DeletePages();
    void CopyPages();
    void AppendFromClipboard();
    void InsertBlankPage(bool AAfter);
    // Picture pages of the files in the order given, at the insertion index; false when a file
    // could not be read (pages made before it stay and are stored).
    bool InsertImagePages(const QStringList& AFiles, bool AAfter);
    void InsertImagePage(bool AAfter);
    void UpdatePageActions();
    // The export dialog: chosen page groups as PDF, or as RTF under ".doc"; every outcome is told.
    void ExportDoc();
    // Writes prepared pages of `AReport` as RTF, titled with its title; false when the file
    // cannot be written (an existing file is then left as it was).
    bool ExportToDocFile(TReport& AReport, const TPreparedReport& APages, const QString& AFileName);
    QAction* ActionExportDoc() const { return FActExportDoc; }
    QAction* ActionDeletePage() const { return FActDeletePage; }
    QAction* ActionCopyPage() const { return FActCopyPage; }
    QAction* ActionAppendFromClipbrd() const { return FActAppendFromClipbrd; }
    QAction* ActionInsertPage() const { return FActInsertPage; }
    QAction* ActionAppendPage() const { return FActAppendPage; }
    QAction* ActionInsertImagePage() const { return FActInsertImagePage; }
    QAction* ActionAppendImagePage() const { return FActAppendImagePage; }

    // ---- PDF pages and embedded PDF files (uFraDocPreview_Pdf.cpp)
    // Inserts chosen pages of a PDF file at template index AIndex, embedded or converted into
    // pictures as the user chooses; answers the pages inserted. A file that cannot be read, has
    // no pages or fails midway is told and leaves the document as it was (pages and a file
    // stored by this insertion are taken back).
    int InsertPdfPagesAt(int AIndex, const QString& AFileName);
    // "插入其他PDF文档页面": asks for the file, inserts before or after the current page.
    void InsertPdf(bool AAfter);
    // "删除内嵌Pdf文件": removes the checked files from the document; their views show empty.
    void DeletePdfFiles();
    void UpdatePdfActions();
    const std::vector<std::shared_ptr<TPdfPageSet>>& PdfPageSets() const { return FPdfPageSets; }
    // Lowers the size cap (tests).
    void SetMaxPdfFileSize(qint64 AValue) { FMaxPdfFileSize = AValue; }
    QAction* ActionInsertPDF() const { return FActInsertPDF; }
    QAction* ActionAppendPDF() const { return FActAppendPDF; }
    QAction* ActionDeletePdf() const { return FActDeletePdf; }

    // ---- editing from the preview (uFraDocPreview_Edit.cpp)
    // The preview's double-click on prepared object ARef: opens the editor of its kind (the
    // table editor for a memo bound to a document table) and shows the result; a kind that
    // cannot be edited is told. True when anything changed (the template is then stored).
    bool RespRptPreviewDblClick(const TPreviewObjectRef& ARef);
    // Called after an undo or redo of the document: when the stored "DocTemplate" differs from
    // the template shown, loads it and prepares again. True when it reloaded.
    bool ReloadDocTemplate();

protected:
    void wheelEvent(QWheelEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CreateActions();
    void CreateTemplateActions();
    QStringList SysTemplateNames() const;
    void ForceCustomFolder();
    // Loads template bytes as the document report and stores them as "DocTemplate"; false (the
    // loader's reason shown) when they are no template.
    bool ApplyTemplateData(const QByteArray& AData);
    // The report "导出模板文件" writes: the page groups the user checks; false when cancelled.
    bool SelectExportPages(std::unique_ptr<TReport>& AReport);
    void CreatePageActions();
    // True when the clipboard held a file list or a picture (inserted or refused).
    bool PasteClipboardPicture(int AIndex);
    void PasteClipboardPages(int AIndex);
    void RenameClashingNames(TReport& APasted);
    void LoadTemplate();
    bool LoadTemplateFromData(const QByteArray& AData);
    bool LoadTemplateFromFile(const QString& AFileName);
    bool TryLoadSingleTemplate();
    bool HasIndexPageOf(TReport& AReport) const;
    void BindDataSets(TReport& AReport);
    void UpdateReportVars(TReport& AReport);
    void CollectMemoExprs();
    void RegisterGetPropValue(TReport& AReport);
    void RespScriptRunLine(const QString& AUnitName, const QString& ASourcePos);
    void DoRefreshReport();
    void AfterReportRefreshed();
    void SyncPageNo();
    void PreviewPageChanged(int APageNo);
    void ReevaluatePage(int AIndex);
    void ActSyncIndexPages();

    // highlighting helpers
    bool HasReport() const;
    bool MemoShowsVar(const TPreparedObject& AObject, const QString& AVarName) const;
    bool ViewShowsVar(const TPreparedObject& AObject, const QString& AVarName) const;
    // Views (and, with ABands, the data bands' first views) of page AIndex showing AVarName.
    bool FindVarViews(
        int AIndex, const QString& AVarName, bool AWithBands, std::vector<TPreviewObjectRef>* AViews);
    bool PageShowsVar(int AIndex, const QString& AVarName);
    QString VarNameOfText(const QString& AText) const;
    void HintViews(const std::vector<TPreviewObjectRef>& AViews);
    void StopHinting();
    void ClearHinting();
    void Blink();
    void StartHintingOnIdle();
    // The page order of a search outwards from the current page, next before previous; every
    // page in order when no page is current.
    std::vector<int> NearPageOrder() const;
    void CollectSearchedViews();
    bool SearchStep(const QString& ASearchText, bool AForward);
    TPreparedObject* ObjectOf(const TPreviewObjectRef& ARef);

    IJsbService* FSys;
    QString FSysTemplateFolder;
    QString FCustomTemplateFolder;
    TDmlData* FData = nullptr;
    TDmlValue* FValueFile = nullptr;
    IJsbFileHandler* FFileHandler = nullptr;
    bool FNeedPopLoadTemplate = false;
    bool FForeignTemplate = false; // "DocTemplate" held a template this version cannot read
    std::unique_ptr<TReport> FReport;
    std::unique_ptr<TExprParser> FExprParser;
    std::vector<std::shared_ptr<TPdfPageSet>> FPdfPageSets;

    QString FSearchingText;
    std::vector<TPreviewObjectRef> FSearchedViews;

    QStringList FCodeVars;
    QSet<QString> FCodeVarSet;
    QHash<QString, TSFRowItem*> FCodePropDict;
    QHash<QString, QString> FMemoExprDict;

    bool FStartHintingViewOnIdle = false;
    std::vector<TPreviewObjectRef> FHintingViews;
    QHash<int, QHash<int, QString>> FViewColorDict; // page -> object -> fill colour before

    TPreparedReport FPrepared;
    TReportOutline FOutline;
    TReportPreviewControl* FRptPreview = nullptr;
    QHash<QString, int> FPageDict;
    int FPageNo = 0;
    bool FNeedSyncPageNo = false;
    bool FPageNoChanging = false;
    bool FPageEventFromRefresh = false;

    std::vector<std::unique_ptr<TDocTableDataSet>> FDataSets;
    TDocDataSetDict FTableDataSetDict;
    std::vector<TOutlineItem> FOutlineItems;
    std::unique_ptr<TOutlineDataSet> FOutlineDataSet;
    bool FHasIndexPage = false;
    bool FOutlineInvalid = true;
    std::unique_ptr<TDocFuncExt> FDocFuncExt;

    bool FDocPreparing = false;
    bool FNeedUpageCurrPages = false;
    QHash<QString, int> FScriptCountDict;
    QStringList FEndLessLines;
    bool FScriptRepeatEndLess = false;
    int FPrepareCount = 0;
    QList<int> FLastUpdatedPages;

    QLabel* FErrorHint = nullptr;
    QTimer* FHintTimer = nullptr;
    int FHintTag = 0;
    QMenu* FPopup = nullptr;
    QAction* FActRefresh = nullptr;
    QAction* FActSyncIndexPages = nullptr;
    QAction* FActAutoWidth = nullptr;
    QAction* FActLoadTemplate = nullptr;
    QAction* FActEditTemplate = nullptr;
    std::unique_ptr<IReportDesigner> FDesigner;
    QAction* FActExportDoc = nullptr;
    QAction* FActDeletePage = nullptr;
    QAction* FActCopyPage = nullptr;
    QAction* FActAppendFromClipbrd = nullptr;
    QAction* FActInsertPage = nullptr;
    QAction* FActAppendPage = nullptr;
    QAction* FActInsertImagePage = nullptr;
    QAction* FActAppendImagePage = nullptr;
    int FIdleId = 0;

    // ---- PDF pages and embedded PDF files
    void CreatePdfActions();
    // A new report page at AIndex (advanced) showing the file of AKey through a PDF page view.
    TReportPage* NewPdfPage(int& AIndex, const TPdfEmbedPage& APlan, const QString& AKey);
    // A new report page at AIndex (advanced) with page APageNo rendered as its background.
    TReportPage* NewConvertedPdfPage(
        int& AIndex, TPdfPageSet& ASet, int APageNo, double AFactor, bool AAllPortrait);
    void DropPdfPageSet(const QString& AKey);
    // The file dialog "选择要插入的PDF文档"; false when cancelled.
    bool ChoosePdfFile(QString& AFileName);
    // Reads a PDF file for an insertion or a binding: its page set, the embedded one when the
    // file is known (AKnown). Null, with the reason told, when the file cannot be used.
    std::shared_ptr<TPdfPageSet> ReadPdfFile(const QString& AFileName, QByteArray& AData, bool& AKnown);
    // Stores a new file under its key (recompressed by qpdf with AZip) and adds its page set.
    std::shared_ptr<TPdfPageSet> EmbedPdfFile(
        const QString& AKey, const QString& AFileName, const QByteArray& AData, bool AZip);
    qint64 FMaxPdfFileSize = MaxInsertPdfFileSize;

    // ---- editing from the preview
    void ConnectPreviewEditing();
    bool EditMemo(TPreparedObject& AObject, TReportMemoView* ATemplate);
    bool EditTable(TSFRowItem* ATableRow, const QString& ADefaultField);
    bool EditCheckBox(TPreparedObject& AObject, TReportCheckBoxView* ATemplate);
    bool EditRich(TPreparedObject& AObject, TReportRichView* ATemplate);
    bool BindPdfView(TPreparedObject& AObject, TPDFPageView* ATemplate);
    bool EditPicture(TPreparedObject& AObject, TReportPictureView* ATemplate);
    // Submits values an editor cached, lets dependent items follow and refills the report's
    // variables; false when there was nothing to submit.
    bool SubmitEditedValues(ICodeValuesCacher& ACacher);
    QAction* FActInsertPDF = nullptr;
    QAction* FActAppendPDF = nullptr;
    QAction* FActDeletePdf = nullptr;
    QString FLastExportError;
};
