// The document preview frame: creation, binding the document, loading its template, the refresh
// cycle with its error panel and run-line guard, value updates in place, page synchronisation at
// idle and the PDF export of the packages.
#include "uFraDocPreview.h"

#include "uDialogUtils.h"
#include "uException.h"
#include "uExprParser.h"
#include "uFileSystem.h"
#include "uFlagScope.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uPageSet.h"
#include "uPathService.h"
#include "uReportPdf.h"
#include "uReportXml.h"
#include "uRptFuncExt.h"
#include "uSFDataHelpers.h"
#include "uTextFile.h"

#include <QAction>
#include <QCollator>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Caption of the clickable label that DoRefreshReport shows; the details stay in ErrorPanelText
// until the label is clicked.
const QString ErrorHintCaption = QStringLiteral("文档模板上有错误！");
// The report engine's resource texts of the error box.
const QString ClErrorsText = QStringLiteral("报表中发现以下错误：");
const QString MbErrorText = QStringLiteral("错误");
const QString NoDataSetHint = QStringLiteral("* 该错误可能由于未配置数据源而导致 *");
// %1 takes the offending run-line keys joined by commas, %2 the limit; both are filled by one arg
// call in ErrorPanelText.
const QString EndLessMsg = QStringLiteral("脚本行[%1]被执行了超过%2次,可能无限递归！");
const QString NoIndexPageMsg = QStringLiteral("文档模板中没有目录索引页");
const QString ForeignTemplateMsg
    = QStringLiteral("本文档内嵌的页面模板由早期版本制作，无法读取。请选择一个模板；"
                     "文档中原有的页面修改不会被带入新模板。");
// The unit the run-line guard counts template functions under (their one-expression bodies
// are the template's only script lines).
const QString TemplateFunctionUnit = QStringLiteral("Functions");
// Caps the repeated preparations in RebuildOutline: filling the contents pages can change their
// number, which moves the pages again, and nothing guarantees that this settles.
constexpr int MaxOutlinePreparations = 5;

} // namespace

// The enum value is used as an index into the name table, so the range check has to come first. An
// unknown kind gives an empty word, which callers then put into folder and file names.
QString DocKindWord(TValueFileKind AKind)
{
    const int index = int(AKind);
    if (index < 0 || index >= ValueFileKindCount)
        return {};
    return QString::fromUtf16(ValueFileKindTemplateNames[size_t(index)]);
}

// Names come without the extension. A list file named after the document kind takes precedence and
// keeps its own order; without it the kind's template folder is scanned and the names are sorted.
QStringList SystemTemplateNames(IPathService& APaths, TValueFileKind AKind)
{
    const QString word = DocKindWord(AKind);
    IPathPtr work = APaths.AppWorkPath();
    const QString listFile = work->SubPath(QStringLiteral("Jsb"))
                                 ->SubPath(QStringLiteral("NewFile"))
                                 ->FileName(word + QStringLiteral("PDF模板库.txt"));
    QStringList names;
    // Once the list file exists its content is final: a file with only blank lines yields no
    // names, and the folder is not consulted.
    if (platform::fileSystem().exists(listFile)) {
        for (const QString& line : ReadTextLines(listFile)) {
            const QString name = line.trimmed();
            if (!name.isEmpty())
                names << name;
        }
        return names;
    }
    IPathPtr folder = work->SubPath(QStringLiteral("Jsb"))->SubPath(QStringLiteral("PDF模板"))->SubPath(word);
    if (!folder->Exists())
        return names;
    QStringList files;
    folder->GetFiles({QStringLiteral(".xml")}, false, files);
    // Drops the four characters of ".xml", so "a.xml" becomes "a"; TryLoadSingleTemplate appends
    // the extension again.
    for (const QString& file : files)
        names << file.left(file.size() - 4);
    std::sort(names.begin(), names.end());
    return names;
}

TFraDocPreview::TFraDocPreview(QWidget* AOwner, IJsbService* ASys)
    : QWidget(AOwner)
    , FSys(ASys)
    , FReport(std::make_unique<TReport>())
{
    // The dataset reads FOutlineItems through this pointer, so RebuildOutline clears and refills
    // that same list instead of handing over a new one.
    FOutlineDataSet = std::make_unique<TOutlineDataSet>(&FOutlineItems);
    FOutlineDataSet->SetUserName(OutlineDataSetName);

    FReport->Silent = true;
    // Resolves an embedded PDF by its exact file key, null when the document has no such file. The
    // lookup runs at call time, so page sets loaded later by LoadData are found too.
    FReport->OnFindPageSet = [this](const QString& AKey) -> std::shared_ptr<IPageSet> {
        for (const auto& set : FPdfPageSets)
            if (set->PdfFileKey() == AKey)
                return set;
        return nullptr;
    };
    // Built over the report's own script, so expressions evaluated for the table datasets see the
    // functions registered below.
    FExprParser = std::make_unique<TExprParser>(FReport->Script());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FRptPreview = new TReportPreviewControl(this);
    layout->addWidget(FRptPreview);
    // The control keeps the address of FPrepared. PrepareDocReport assigns into that same object,
    // so the pointer stays good across refreshes and only the destructor has to withdraw it.
    FRptPreview->SetPages(&FPrepared);
    connect(FRptPreview, &TReportPreviewControl::PageChanged, this,
        [this](int APage) { PreviewPageChanged(APage); });
    connect(
        FRptPreview, &TReportPreviewControl::ObjectClicked, this, [this](TPreviewObjectRef, Qt::MouseButton) {
            if (!hasFocus())
                setFocus();
        });

    FErrorHint = new QLabel(ErrorHintCaption, this);
    FErrorHint->setAutoFillBackground(true);
    FErrorHint->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffff00; color: #ff0000; text-decoration: underline; padding: 4px; }"));
    FErrorHint->setCursor(Qt::PointingHandCursor);
    FErrorHint->move(FRptPreview->OutlineWidth + 8, 8);
    FErrorHint->adjustSize();
    FErrorHint->hide();
    // A QLabel has no click signal; eventFilter turns the mouse release into opening the error
    // text.
    FErrorHint->installEventFilter(this);
    FErrorHint->setObjectName(QStringLiteral("pnlErrorHint"));

    // The script's run-line event: each call of a template function is one run of its line.
    FReport->Script().SetCallHook([this](const TScriptMethodInfo& AMethod) {
        // Only functions of the template category count towards the run-line guard; calls of the
        // functions registered below under other categories pass uncounted.
        if (AMethod.Category == QStringLiteral("模板"))
            RespScriptRunLine(TemplateFunctionUnit, AMethod.Name);
    });
    TRptFuncExt::Reg(FReport->Script());
    RegisterGetPropValue(*FReport);
    // Takes the address of the dictionary, which is still empty here. LoadData refills it in
    // place, so the functions need no new registration when a document is bound.
    FDocFuncExt = std::make_unique<TDocFuncExt>(&FTableDataSetDict);
    FDocFuncExt->Reg(FReport->Script());

    FHintTimer = new QTimer(this);
    FHintTimer->setInterval(1000);
    connect(FHintTimer, &QTimer::timeout, this, [this] { HintTimerTick(); });

    CreateActions();
    // The callback captures this frame, so the id is kept for the destructor to unregister it.
    FIdleId = platform::IdleHub::instance().add([this] { return DoIdle(); });
}

// Callbacks that reach back into the frame are cut first, then the preview lets go of its data,
// and last the datasets leave the report before they are destroyed.
TFraDocPreview::~TFraDocPreview()
{
    platform::IdleHub::instance().remove(FIdleId);
    FHintTimer->stop();
    // The preview control is a child widget and is deleted by the QWidget base after this class's
    // members are gone, so it must not keep pointers to FOutline and FPrepared.
    FRptPreview->SetOutline(nullptr);
    FRptPreview->SetPages(nullptr);
    FPdfPageSets.clear();
    FReport->Script().SetCallHook({});
    FReport->Terminated = true;
    // The datasets go before the report's expressions can reach them again.
    for (const auto& ds : FDataSets)
        FReport->RemoveDataSet(ds.get());
    FReport->RemoveDataSet(FOutlineDataSet.get());
    // The dictionary holds bare pointers to objects that FDataSets owns, so it is emptied before
    // the owners are.
    FTableDataSetDict.clear();
    FDataSets.clear();
}

void TFraDocPreview::CreateActions()
{
    FPopup = new QMenu(this);
    FActRefresh = new QAction(QStringLiteral("刷新"), this);
    FActRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(FActRefresh, &QAction::triggered, this, [this] {
        platform::gui::THourglass wait;
        StartRefreshReport(true);
    });
    FActSyncIndexPages = new QAction(QStringLiteral("同步目录索引页"), this);
    FActSyncIndexPages->setCheckable(true);
    // The check state is decided by the handler, not by the click itself.
    connect(FActSyncIndexPages, &QAction::triggered, this, [this](bool) { ActSyncIndexPages(); });
    FActAutoWidth = new QAction(QStringLiteral("自动宽度"), this);
    FActAutoWidth->setCheckable(true);
    // Bound to toggled, not triggered, so that SetAutoPageWidth, which sets the check state from
    // code, changes the zoom as well as a click does.
    connect(FActAutoWidth, &QAction::toggled, this, [this](bool AOn) {
        FRptPreview->SetZoomMode(AOn ? TReportPreviewControl::zmPageWidth : TReportPreviewControl::zmFixed);
    });
    FActLoadTemplate = new QAction(QStringLiteral("重新载入模板"), this);
    // DoIdle triggers this same action when no template could be loaded, so the owner's
    // OnChooseTemplate, if set, also takes over the automatic prompt.
    connect(FActLoadTemplate, &QAction::triggered, this, [this] {
        if (OnChooseTemplate)
            OnChooseTemplate();
        else
            ChooseTemplate();
    });
    FPopup->addAction(FActRefresh);
    FPopup->addAction(FActSyncIndexPages);
    FPopup->addAction(FActAutoWidth);
    CreatePageActions();
    CreateTemplateActions();
    CreatePdfActions();
    ConnectPreviewEditing();
    // Adding the action to the frame as well as to the popup lets F5 work while the menu is
    // closed.
    addAction(FActRefresh);
    FRptPreview->Workspace()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FRptPreview->Workspace(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { FPopup->popup(FRptPreview->Workspace()->mapToGlobal(APos)); });
}

// Switching off only clears the check mark and leaves the pages as they are. Switching on needs a
// contents page in the template, and prepares again only when the outline is out of date.
void TFraDocPreview::ActSyncIndexPages()
{
    // The action toggled itself on the click; put the state the handler decides.
    const bool wasChecked = !FActSyncIndexPages->isChecked();
    if (wasChecked) {
        FActSyncIndexPages->setChecked(false);
        return;
    }
    if (!FHasIndexPage) {
        FActSyncIndexPages->setChecked(false);
        ui::TDialogUtils::Show(NoIndexPageMsg);
        return;
    }
    FActSyncIndexPages->setChecked(true);
    if (FOutlineInvalid) {
        platform::gui::THourglass wait;
        try {
            RebuildOutline();
            AfterReportRefreshed();
        } catch (const std::exception&) {
            FErrorHint->show();
            FErrorHint->raise();
        }
    }
}

// ---- binding the document

void TFraDocPreview::LoadData(IJsbFileHandler* AFile)
{
    FFileHandler = AFile;
    FData = AFile->Data();
    FValueFile = AFile->ValueFile();

    // The word for the document kind names the template subfolder, under the work path for the
    // system templates and under the user's data path for the custom ones.
    const QString word = DocKindWord(FValueFile->FileKind());
    if (FSys && FSys->PathService()) {
        IPathService* paths = FSys->PathService();
        FSysTemplateFolder = paths->AppWorkPath()
                                 ->SubPath(QStringLiteral("Jsb"))
                                 ->SubPath(QStringLiteral("PDF模板"))
                                 ->SubPath(word)
                                 ->GetFullName();
        if (IPathPtr my = paths->MyDataPath())
            FCustomTemplateFolder = my->SubPath(QStringLiteral("PDF模板"))->SubPath(word)->GetFullName();
    }

    FCodeVars.clear();
    FCodePropDict.clear();
    // The sorted list fixes the order in which FillReportVariables adds the variables; the set
    // made from it gives CollectMemoExprs a quick membership test.
    FData->PickAllPropCodes(FCodeVars, FCodePropDict);
    std::sort(FCodeVars.begin(), FCodeVars.end());
    FCodeVarSet = QSet<QString>(FCodeVars.begin(), FCodeVars.end());

    // Table datasets, one per table code in code order, then their master links.
    QHash<QString, TSFRowItem*> tables;
    QStringList codes;
    // Walks the dictionary with an explicit stack: chapters are descended into, tables are
    // collected. The first table met with a given code is kept, and siblings are met from last to
    // first, so of two tables "T" at positions 2 and 5 of one chapter, position 5 is kept.
    std::vector<TSFRowItem*> stack {FData->sd.SFRoot()};
    while (!stack.empty()) {
        TSFRowItem* parent = stack.back();
        stack.pop_back();
        for (int i = parent->Count() - 1; i >= 0; --i) {
            TSFRowItem* child = parent->GetChildren(i);
            if (FData->IsChapterRow(child))
                stack.push_back(child);
            else if (FData->IsTableRow(child)) {
                const QString code = FData->GetRowCode(child).trimmed();
                if (!code.isEmpty() && !tables.contains(code)) {
                    tables.insert(code, child);
                    codes << code;
                }
            }
        }
    }
    std::sort(codes.begin(), codes.end());
    // The datasets of the document bound before must leave the report while they still exist;
    // clearing FDataSets destroys them.
    for (const auto& ds : FDataSets)
        FReport->RemoveDataSet(ds.get());
    FTableDataSetDict.clear();
    FDataSets.clear();
    IVarContainer* vars = AFile->ValueSaver().get();
    for (const QString& code : codes) {
        // The one parser serves as both the text and the value parser. Each dataset gets the
        // address of the shared dictionary, so it can later find tables whose datasets are created
        // after it.
        auto ds = std::make_unique<TDocTableDataSet>(tables.value(code), FValueFile, FData, vars,
            FExprParser.get(), FExprParser.get(), &FTableDataSetDict);
        ds->SetUserName(code);
        FTableDataSetDict.insert(code, ds.get());
        FDataSets.push_back(std::move(ds));
    }
    // A second pass, because a master can sort after its detail: with detail "A1" and master "B1",
    // the dataset of "B1" does not exist yet when "A1" is created. A link that lacks a field name
    // or whose master is not in the dictionary is left out.
    for (const QString& code : codes) {
        QString masterCode, masterField, foreignField;
        if (FData->FindMasterTable(tables.value(code), masterCode, masterField, foreignField)
            && !masterCode.isEmpty() && !masterField.isEmpty() && !foreignField.isEmpty()
            && FTableDataSetDict.contains(masterCode))
            FTableDataSetDict.value(masterCode)
                ->AddDetailDataSet(FTableDataSetDict.value(code), masterField, foreignField);
    }
    BindDataSets(*FReport);

    // The embedded PDF files; missing or empty data is skipped.
    FPdfPageSets.clear();
    if (TSFRowItem* files = FValueFile->FindPDFFiles()) {
        for (int i = 0; i < files->Count(); ++i) {
            TSFRowItem* row = files->GetChildren(i);
            const QString key = row->GetPropAsString(FValueFile->sd_PDFFile_FileKey);
            const QString path = row->GetPropAsString(FValueFile->sd_PDFFile_FilePath);
            std::unique_ptr<QBuffer> data = FValueFile->ReadFileData(key);
            if (!data || data->size() == 0)
                continue;
            FPdfPageSets.push_back(std::make_shared<TPdfPageSet>(key, data->data(), path));
        }
    }

    // Comes last because a successful load prepares the report at once, which needs the datasets,
    // the property codes and the PDF page sets in place.
    LoadTemplate();
}

// Tries the template stored in the document, then the only system template for this kind, and
// otherwise leaves the choice to the user.
void TFraDocPreview::LoadTemplate()
{
    FForeignTemplate = false;
    if (std::unique_ptr<QBuffer> data = FValueFile->ReadFileData(DocTemplateCode); data && data->size() > 0) {
        if (LoadTemplateFromData(data->data()))
            return;
        // A template of the earlier program: treated as none; the blob stays as it is until
        // the user picks a template.
        FForeignTemplate = true;
    }
    if (TryLoadSingleTemplate())
        return;
    // The prompt is put off to DoIdle, so binding a document does not open a dialog in the middle
    // of loading.
    FNeedPopLoadTemplate = true;
}

// False means that the data is not a readable template and the caller may try another source.
// Other exceptions pass through. On success the report has already been prepared and shown.
bool TFraDocPreview::LoadTemplateFromData(const QByteArray& AData)
{
    try {
        LoadReportFromXml(*FReport, AData);
    } catch (const EReportLoadError&) {
        return false;
    }
    AfterTemplateLoaded();
    return true;
}

// Unlike LoadTemplateFromData this returns true on failure too, because the error is already
// reported through the hint label. For LoadTemplate that means no template prompt follows.
bool TFraDocPreview::LoadTemplateFromFile(const QString& AFileName)
{
    try {
        LoadReportFromFile(*FReport, AFileName);
    } catch (const Exception&) {
        // The panel explains: the report keeps what it held and the error is listed.
        FReport->Errors().append(QStringLiteral("模板文件不可识别或已损坏！%1").arg(AFileName));
        FErrorHint->show();
        FErrorHint->raise();
        return true;
    }
    AfterTemplateLoaded();
    return true;
}

// Loads without asking only when there is nothing to choose: exactly one system template and no
// custom one. False sends LoadTemplate on to the prompt.
bool TFraDocPreview::TryLoadSingleTemplate()
{
    if (!FSys || !FSys->PathService() || FSysTemplateFolder.isEmpty())
        return false;
    TPathProvider sysPath(FSysTemplateFolder);
    const bool hasCustom = !FCustomTemplateFolder.isEmpty();
    // Without a custom folder this provider merely points at the system folder; hasCustom is
    // tested before each use, so the stand-by path is not mistaken for custom templates.
    TPathProvider customPath(hasCustom ? FCustomTemplateFolder : FSysTemplateFolder);
    if (!sysPath.Exists() && !(hasCustom && customPath.Exists()))
        return false;
    const QStringList names = SystemTemplateNames(*FSys->PathService(), FValueFile->FileKind());
    if (names.size() != 1)
        return false;
    if (hasCustom && customPath.Exists() && customPath.HasFiles({QStringLiteral(".xml")}, false))
        return false;
    return LoadTemplateFromFile(sysPath.FileName(names.first() + QStringLiteral(".xml")));
}

// ---- after a template load

bool TFraDocPreview::HasIndexPageOf(TReport& AReport) const
{
    // Only the first master data band of each page decides. A page whose first such band runs over
    // a table does not count, even if a later band uses the outline dataset.
    for (int p = 0; p < AReport.PageCount(); ++p) {
        TReportPage* page = AReport.Page(p);
        for (int i = 0; i < page->ChildCount(); ++i) {
            auto* band = dynamic_cast<TReportBand*>(page->Child(i));
            if (band && band->Kind == bkMasterData) {
                if (band->DataSetName.compare(OutlineDataSetName, Qt::CaseInsensitive) == 0)
                    return true;
                break;
            }
        }
    }
    return false;
}

// The shared path after either way of loading. The index flag, the stale outline mark, the
// datasets and the memo list are set before the refresh, since that refresh and later value
// updates rely on them.
void TFraDocPreview::AfterTemplateLoaded()
{
    FHasIndexPage = HasIndexPageOf(*FReport);
    FOutlineInvalid = true;
    BindDataSets(*FReport);
    CollectMemoExprs();
    UpdateReportVars(*FReport);
    StartRefreshReport(true);
    if (AutoPageWidth())
        FRptPreview->SetZoomMode(TReportPreviewControl::zmPageWidth);
}

// Removing before adding makes the call repeatable: LoadData and AfterTemplateLoaded both run it
// on the same report without registering a dataset twice. The datasets stay the property of the
// frame.
void TFraDocPreview::BindDataSets(TReport& AReport)
{
    AReport.RemoveDataSet(FOutlineDataSet.get());
    for (const auto& ds : FDataSets)
        AReport.RemoveDataSet(ds.get());
    AReport.AddDataSet(FOutlineDataSet.get());
    for (const auto& ds : FDataSets)
        AReport.AddDataSet(ds.get());
}

// Clearing first drops the variables of codes that the current document no longer has. With no
// document bound the report is left without variables.
void TFraDocPreview::UpdateReportVars(TReport& AReport)
{
    AReport.Variables().clear();
    if (FData && FValueFile)
        FillReportVariables(&AReport, FData, FValueFile, FCodePropDict, FCodeVars);
}

// Cuts out the name between the first "<" and the first ">", or between square brackets when there
// is no "<": "[<A>]" and "x [A]" both give "A". In "a>b<c>" the first ">" stands before the "<",
// so the result is empty.
QString TFraDocPreview::VarNameOfText(const QString& AText) const
{
    const qsizetype lt = AText.indexOf(u'<');
    if (lt >= 0) {
        const qsizetype gt = AText.indexOf(u'>');
        return gt > lt ? AText.mid(lt + 1, gt - lt - 1) : QString();
    }
    const qsizetype open = AText.indexOf(u'[');
    const qsizetype close = AText.indexOf(u']');
    return open >= 0 && close > open ? AText.mid(open + 1, close - open - 1) : QString();
}

// Records the memos whose text refers to a property code of the document; ReevaluatePage later
// updates only those memos in place. Must run after the template is loaded and after LoadData has
// filled FCodeVarSet.
void TFraDocPreview::CollectMemoExprs()
{
    FMemoExprDict.clear();
    for (TReportComponent* object : FReport->AllObjects()) {
        auto* memo = dynamic_cast<TReportMemoView*>(object);
        if (!memo)
            continue;
        const QString text = memo->Text.trimmed();
        QString name;
        if (text.contains(u'<')) {
            const qsizetype lt = text.indexOf(u'<');
            const qsizetype gt = text.indexOf(u'>');
            if (gt > lt)
                name = text.mid(lt + 1, gt - lt - 1);
        } else if (text.startsWith(u'[') && text.endsWith(u']'))
            name = text.mid(1, text.size() - 2);
        // The membership test also rejects texts with several bracketed parts: "[A] / [B]" starts
        // and ends with brackets, giving the name "A] / [B", which is not a code.
        if (!name.isEmpty() && FCodeVarSet.contains(name))
            FMemoExprDict.insert(memo->Name(), text);
    }
}

// Registers a script function that returns a property's source value as text. The code is looked
// up when the function is called, so it follows a newly bound document. An empty or unknown code,
// and an item of a class not listed here, give an empty text.
void TFraDocPreview::RegisterGetPropValue(TReport& AReport)
{
    AReport.Script().AddMethod(QStringLiteral("function GetPropValue(const APropCode: string): string"),
        [this](TScriptContext&, TScriptArgs AArgs) -> TSVariant {
            const QString code = ScriptValueToText(AArgs[0]);
            TSFRowItem* row = code.isEmpty() ? nullptr : FCodePropDict.value(code);
            if (!row || !FData)
                return QString();
            TSFRowField* field = nullptr;
            const TSFClass* cls = row->SFClassDef();
            if (cls == FData->sd_StrProp)
                field = FData->sd_StrProp_SrcValue;
            else if (cls == FData->sd_BlobProp)
                field = FData->sd_BlobProp_SrcValue;
            else if (cls == FData->sd_IntProp)
                field = FData->sd_IntProp_SrcValue;
            else if (cls == FData->sd_FloatProp)
                field = FData->sd_FloatProp_SrcValue;
            else if (cls == FData->sd_DateTimeProp)
                field = FData->sd_DateTimeProp_SrcValue;
            else if (cls == FData->sd_DateProp)
                field = FData->sd_DateProp_SrcValue;
            return field ? row->GetPropAsString(field) : QString();
        },
        QStringLiteral("扩展"), {});
}

// Gives a second report the same functions, variables and datasets that FReport has. The run-line
// hook is not among them, so template functions called there are not counted. The caller must
// remove the datasets again before that report is destroyed.
void TFraDocPreview::PrepareReportExt(TReport& AReport)
{
    TRptFuncExt::Reg(AReport.Script());
    RegisterGetPropValue(AReport);
    FDocFuncExt->Reg(AReport.Script());
    UpdateReportVars(AReport);
    BindDataSets(AReport);
}

// ---- refresh

void TFraDocPreview::RespScriptRunLine(const QString& AUnitName, const QString& ASourcePos)
{
    if (ASourcePos.startsWith(QLatin1String("1:")))
        return;
    const QString key = QStringLiteral("%1_%2").arg(AUnitName, ASourcePos);
    // A reference into the hash, so the first call of a function creates its entry at zero.
    int& count = FScriptCountDict[key];
    // The count stops at the limit, so it cannot overflow however long the script goes on.
    if (count < ScriptRunLineLimit)
        ++count;
    // The call that brings the count up to the limit already trips the guard: it asks the report
    // to stop and notes the function once for the error text.
    if (count >= ScriptRunLineLimit) {
        FScriptRepeatEndLess = true;
        FReport->Terminated = true;
        if (!FEndLessLines.contains(key))
            FEndLessLines << key;
    }
}

// Terminated must be reset here, because the run-line guard or Terminate may have left it set by
// an earlier run. Assigning into FPrepared keeps the address the preview control holds.
void TFraDocPreview::PrepareDocReport()
{
    ++FPrepareCount;
    FReport->Terminated = false;
    FPrepared = PrepareReport(*FReport);
}

// Refreshes and, if asked, returns to the page that was shown. An unchanged page count keeps the
// number. Otherwise the first page made from the same template page is taken: page 7 of 12 from
// "P3" becomes page 9 if the first "P3" page now has index 8. Without a match the old number
// stays.
void TFraDocPreview::StartRefreshReport(bool ANeedBackToCurrPage)
{
    const int oldPageNo = FRptPreview->PageNo();
    const int oldPageCount = GetDocPageCount();
    const QString pageName = ANeedBackToCurrPage ? GetPreviewPageName(*FRptPreview) : QString();
    DoRefreshReport();
    if (ANeedBackToCurrPage) {
        // The preview may report a page change while it refreshes, and PreviewPageChanged then
        // overwrites FPageNo; hence the saved number.
        FPageNo = oldPageNo;
        if (GetDocPageCount() != oldPageCount && !pageName.isEmpty()) {
            // Found: the preview moved there; the number is taken from it below.
            for (int i = 0; i < int(FPrepared.Pages.size()); ++i)
                if (FPrepared.Pages[size_t(i)].TemplateName == pageName) {
                    FPageNo = i + 1;
                    break;
                }
        }
    }
    AfterReportRefreshed();
}

// Resets the search, hint and error state, prepares the pages and builds the outline. A standard
// exception ends in the hint label instead of reaching the caller, so StartRefreshReport always
// goes on to its page handling after one.
void TFraDocPreview::DoRefreshReport()
{
    StopHinting();
    UpdateReportVars(*FReport);
    FSearchingText.clear();
    FSearchedViews.clear();
    ClearHinting();
    // Cleared once per refresh, not per preparation: the repeated preparations of RebuildOutline
    // go on adding to the same counts.
    FScriptCountDict.clear();
    FEndLessLines.clear();
    FErrorHint->hide();
    FScriptRepeatEndLess = false;
    // Keeps PreviewPageChanged from raising OnDocPageChanged for page moves during the refresh;
    // AfterReportRefreshed raises it once at the end.
    FDocPreparing = true;
    FReport->Errors().clear();
    try {
        // The variables were just read from the document again, so the new pages carry current
        // values and nothing is left to update in place.
        FNeedUpageCurrPages = false;
        PrepareDocReport();
        FOutline.Clear();
        // Contents rows are refilled only when synchronisation is on and the outline is stale.
        // Otherwise the outline is built from the pages as they are, and the null argument leaves
        // FOutlineItems untouched.
        if (FActSyncIndexPages->isChecked() && FOutlineInvalid)
            RebuildOutline();
        else {
            int tocPages = 0;
            QHash<QString, int> paths;
            BuildReportOutline(
                *FReport, FPrepared, FOutline, FOutlineDataSet.get(), tocPages, nullptr, &paths);
            FPageDict = paths;
        }
        FRptPreview->Refresh();
        FRptPreview->SetOutline(&FOutline);
        // A preparation can also fail without an exception, by listing errors or by tripping the
        // run-line guard.
        FErrorHint->setVisible(FScriptRepeatEndLess || !FReport->Errors().isEmpty());
    } catch (const std::exception&) {
        FRptPreview->Refresh();
        FErrorHint->show();
    }
    if (FErrorHint->isVisible())
        FErrorHint->raise();
    FDocPreparing = false;
}

// Repeats outline and preparation until the contents pages settle, since their length shifts the
// pages they refer to. With tocPages 1 on the first pass it prepares again; if the total goes from
// 20 to 22 and tocPages becomes 3, it prepares once more, and a total still at 22 ends the loop.
// Without contents pages tocPages equals the initial 0 and nothing is prepared.
void TFraDocPreview::RebuildOutline()
{
    int pageCount = GetDocPageCount();
    int lastTocPages = 0;
    for (int preparations = 0;;) {
        FPageDict.clear();
        FOutlineItems.clear();
        int tocPages = 0;
        BuildReportOutline(
            *FReport, FPrepared, FOutline, FOutlineDataSet.get(), tocPages, &FOutlineItems, &FPageDict);
        // The outline was built just above from the latest pages, so stopping here leaves the
        // outline and the pages in agreement, even when the cap is reached.
        if (tocPages == lastTocPages || preparations >= MaxOutlinePreparations)
            break;
        lastTocPages = tocPages;
        pageCount = GetDocPageCount();
        PrepareDocReport();
        ++preparations;
        if (GetDocPageCount() == pageCount) {
            // The pages did not move: the outline of the last preparation stands.
            FPageDict.clear();
            FOutlineItems.clear();
            int ignored = 0;
            BuildReportOutline(
                *FReport, FPrepared, FOutline, FOutlineDataSet.get(), ignored, &FOutlineItems, &FPageDict);
            break;
        }
    }
    FRptPreview->Refresh();
    FRptPreview->SetOutline(&FOutline);
    FOutlineInvalid = false;
}

void TFraDocPreview::AfterReportRefreshed()
{
    if (GetDocPageCount() > 0) {
        // Zero means that no page has been chosen yet, as on the first refresh.
        if (FPageNo == 0)
            FPageNo = 1;
        SyncPageNo();
    }
    if (OnDocPageChanged) {
        // The flag is raised only while the handler runs, which lets it be told apart from a page
        // change made by the user.
        platform::TFlagScope fromRefresh(FPageEventFromRefresh);
        OnDocPageChanged(this);
    }
    FRptPreview->RepaintPages();
}

// Listed errors take precedence over the run-line message. When the document has no table
// datasets, a line suggesting that as the cause is added.
QString TFraDocPreview::ErrorPanelText()
{
    if (!FReport->Errors().isEmpty()) {
        QString text = ClErrorsText + QStringLiteral("\n") + FReport->Errors().join(QStringLiteral("\n"));
        if (FDataSets.empty())
            text += QStringLiteral("\n") + NoDataSetHint;
        return text;
    }
    // The two-argument arg fills both places in one pass, so a "%" in a function name is not taken
    // for a place marker.
    if (FScriptRepeatEndLess)
        return EndLessMsg.arg(FEndLessLines.join(u','), QString::number(ScriptRunLineLimit));
    return {};
}

void TFraDocPreview::ShowErrorPanelText()
{
    const QString text = ErrorPanelText();
    if (text.isEmpty())
        return;
    if (!FReport->Errors().isEmpty())
        ui::TDialogUtils::Show(text, MbErrorText, ui::MB_OK | ui::MB_ICONERROR);
    else
        ui::TDialogUtils::Show(text);
}

bool TFraDocPreview::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FErrorHint && AEvent->type() == QEvent::MouseButtonRelease) {
        // Exceptions must not leave a Qt event handler, so a failure to show the text is dropped
        // here.
        try {
            ShowErrorPanelText();
        } catch (const std::exception&) {
        }
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---- pages

int TFraDocPreview::GetDocPageCount() const
{
    return int(FPrepared.Pages.size());
}

// Only notes the wanted page; DoIdle moves the preview. Several calls in a row therefore cost one
// move, to the last page asked for.
void TFraDocPreview::SetDocPageNo(int AValue)
{
    if (AValue == FPageNo)
        return;
    FPageNo = AValue;
    FNeedSyncPageNo = true;
}

void TFraDocPreview::SyncPageNo()
{
    // Cleared before the range check, so a page number outside the document is dropped instead of
    // being tried again at each idle call.
    FNeedSyncPageNo = false;
    if (FPageNo >= 1 && FPageNo <= GetDocPageCount()) {
        // SetPageNo makes the preview report the change back; the flag stops that from being
        // passed on as a new page event.
        FPageNoChanging = true;
        FRptPreview->SetPageNo(FPageNo);
        FPageNoChanging = false;
    }
}

void TFraDocPreview::PreviewPageChanged(int APageNo)
{
    if (APageNo == FPageNo)
        return;
    // The flag stays set from UpdatePropValue until the next refresh, so after a value change each
    // newly visited page and its neighbours are brought up to date as they come into view.
    if (FNeedUpageCurrPages)
        UpdateCurrPages();
    FPageNo = APageNo;
    if (!FDocPreparing && !FPageNoChanging && APageNo != 0 && OnDocPageChanged)
        OnDocPageChanged(this);
}

// Does one waiting job per call, in order: the template prompt, the page move, the start of
// hinting. The result tells whether any of them is still waiting.
bool TFraDocPreview::DoIdle()
{
    try {
        if (FNeedPopLoadTemplate) {
            // Cleared before the dialogs open, so that an idle call made while one is open does
            // not prompt again.
            FNeedPopLoadTemplate = false;
            if (FForeignTemplate)
                ui::TDialogUtils::Show(ForeignTemplateMsg);
            FActLoadTemplate->trigger();
        } else if (FNeedSyncPageNo)
            SyncPageNo();
        else if (FStartHintingViewOnIdle && !FHintingViews.empty() && !FHintTimer->isActive())
            StartHintingOnIdle();
    } catch (const Exception& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
    }
    return FNeedPopLoadTemplate || FNeedSyncPageNo
        || (FStartHintingViewOnIdle && !FHintingViews.empty() && !FHintTimer->isActive());
}

void TFraDocPreview::wheelEvent(QWheelEvent* AEvent)
{
    QScrollBar* bar = FRptPreview->Workspace()->verticalScrollBar();
    // A wheel notch is 120 units, so a delta of 240 gives 2 notches and lowers the bar by two
    // single steps, scrolling up.
    const int notches = AEvent->angleDelta().y() / 120;
    bar->setValue(bar->value() - notches * bar->singleStep());
    AEvent->accept();
}

// ---- values

void TFraDocPreview::UpdatePropValue(const QString& AName, const TSVariant& AValue)
{
    // Changes the variable without preparing the report again; only the current page and its
    // neighbours are recalculated now, the others when they are visited.
    FReport->SetVariable(AName, AValue);
    FNeedUpageCurrPages = true;
    UpdateCurrPages();
}

// Takes a zero-based index that the caller keeps within the prepared pages. Memos are matched by
// their template name against the list from CollectMemoExprs, while check boxes are recalculated
// regardless of their expression. The layout is not recomputed.
void TFraDocPreview::ReevaluatePage(int AIndex)
{
    FLastUpdatedPages << AIndex;
    for (TPreparedObject& object : FPrepared.Pages[size_t(AIndex)].Objects) {
        if ((object.Kind == pkMemo && FMemoExprDict.contains(object.TemplateName))
            || object.Kind == pkCheckBox)
            ReevaluatePreparedObject(*FReport, object);
    }
}

void TFraDocPreview::UpdateCurrPages()
{
    FLastUpdatedPages.clear();
    const int count = GetDocPageCount();
    const int page = FRptPreview->PageNo();
    if (count == 0 || page < 1)
        return;
    try {
        ReevaluatePage(page - 1);
        // Adds the neighbours: page 1 of 5 updates indexes 0 and 1, page 5 updates 4 and 3, and
        // page 3 updates 2, 1 and 3.
        if (count >= 2) {
            if (page == 1)
                ReevaluatePage(1);
            else if (page == count)
                ReevaluatePage(count - 2);
            else {
                ReevaluatePage(page - 2);
                ReevaluatePage(page);
            }
        }
    } catch (const std::exception&) {
        FErrorHint->show();
        FErrorHint->raise();
    }
    FRptPreview->RepaintPages();
}

void TFraDocPreview::InvalidatePreivew()
{
    FRptPreview->RepaintPages();
}

// ---- export, zoom

bool TFraDocPreview::ExportToPDFFile(const QString& AFileName)
{
    // What goes out carries its contents pages filled and their page numbers current, whether
    // or not the screen keeps them in step.
    if (FOutlineInvalid || FHasIndexPage)
        RebuildOutline();
    // The export prepares a separate report made from the template's XML, so the pages on the
    // screen are not replaced by those going to the file.
    TReport copy;
    // A callback is not part of the XML, so it is passed on by hand; without it the embedded PDF
    // pages would not be found.
    copy.OnFindPageSet = FReport->OnFindPageSet;
    try {
        LoadReportFromXml(copy, SaveReportToXml(*FReport));
        PrepareReportExt(copy);
        const TPreparedReport pages = PrepareReport(copy);
        const bool ok = ExportToPDFFile(copy, pages, AFileName);
        // The datasets belong to the frame and outlive the copy, so they are detached before it is
        // destroyed; the catch block does the same before rethrowing.
        copy.RemoveDataSet(FOutlineDataSet.get());
        for (const auto& ds : FDataSets)
            copy.RemoveDataSet(ds.get());
        return ok;
    } catch (...) {
        copy.RemoveDataSet(FOutlineDataSet.get());
        for (const auto& ds : FDataSets)
            copy.RemoveDataSet(ds.get());
        throw;
    }
}

bool TFraDocPreview::ExportToPDFFile(
    TReport& AReport, const TPreparedReport& APages, const QString& AFileName)
{
    TPdfExportOptions options;
    options.Title = AReport.Title;
    if (FSys && FSys->SysOption())
        options.Author = FSys->SysOption()->ReadString(PdfAuthorSection, PdfAuthorKey, QString());
    options.Subject = QStringLiteral("施工标");
    options.PdfA = true;
    TReportOutline outline;
    QHash<QString, int> paths;
    std::vector<TOutlineItem> items;
    // The bookmarks are built from the pages being exported, not taken from FOutline, which
    // describes the pages on the screen.
    BuildOutline(AReport, APages, outline, paths, items);
    const TPdfExportResult result
        = ExportReportToPdf(WithoutScreenPlaceholders(APages), &outline, options, AFileName);
    // Kept so that the reason can still be asked for after the caller has received a plain false.
    FLastExportError = result.Error;
    return result.Ok;
}

// Works on a copy, so the pages passed in keep their placeholders.
TPreparedReport WithoutScreenPlaceholders(const TPreparedReport& APages)
{
    // An embedded-PDF frame with nothing inserted shows a logo and "(请插入PDF文件)" on the
    // screen, as an invitation to insert; on paper the place stays blank.
    TPreparedReport pages = APages;
    for (TPreparedPage& page : pages.Pages) {
        auto isPlaceholder = [](const TPreparedObject& AObject) {
            if (AObject.Kind != pkPageSet)
                return false;
            if (!AObject.PageSet)
                return true;
            // A file that failed to open is kept, so its error stays visible. For one that opened,
            // a page outside its range counts as nothing inserted: with 4 pages, numbers 0 and 5
            // are removed and 1 to 4 stay.
            return AObject.PageSet->OpenError().isEmpty()
                && (AObject.PageNo < 1 || AObject.PageNo > AObject.PageSet->GetCount());
        };
        page.Objects.erase(
            std::remove_if(page.Objects.begin(), page.Objects.end(), isPlaceholder), page.Objects.end());
    }
    return pages;
}

void TFraDocPreview::Terminate()
{
    // Affects the preparation under way; PrepareDocReport clears the flag before the next one.
    FReport->Terminated = true;
}

// Any mode other than page width switches to page width; from page width it returns to a fixed
// zoom of 100%.
void TFraDocPreview::ReverseZoomMode()
{
    if (FRptPreview->ZoomMode() != TReportPreviewControl::zmPageWidth)
        FRptPreview->SetZoomMode(TReportPreviewControl::zmPageWidth);
    else {
        FRptPreview->SetZoomMode(TReportPreviewControl::zmFixed);
        FRptPreview->SetZoom(1.0);
    }
}

// The check state of the action is the setting itself, so menu and property cannot disagree.
bool TFraDocPreview::AutoPageWidth() const
{
    return FActAutoWidth->isChecked();
}

void TFraDocPreview::SetAutoPageWidth(bool AValue)
{
    FActAutoWidth->setChecked(AValue);
}
