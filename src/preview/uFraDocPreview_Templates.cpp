// The preview's template library and template designer run: the system and user templates of the
// document's kind, the chooser, saving to and cleaning the user library, template files exchanged
// with the user, and the designer that edits a copy of the template.
#include "uFraDocPreview.h"

#include "uDesktop.h"
#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFraCheckList.h"
#include "uFraSelectFiles.h"
#include "uFraValueFrames.h"
#include "uHourglass.h"
#include "uIniFile.h"
#include "uPathService.h"
#include "uReportXml.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QMenu>

namespace {

// Stands in when the kind's INI file is missing, unreadable or holds an empty value.
const QString SystemDefaultTemplate = QStringLiteral("系统默认");
// Marks user templates in the chooser's rows only; the picked row is mapped back to the plain name
// by its index, so the mark gets into no file name.
const QString CustomSuffix = QStringLiteral(" [自]");
const QString TemplateExt = QStringLiteral(".xml");

// Runs an action; what it raises is shown in an error box and goes no further.
template <class F> void ShowingErrors(F&& AAction)
{
    try {
        AAction();
    } catch (const Exception& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
    } catch (const std::exception& e) {
        ui::TDialogUtils::Show(QString::fromUtf8(e.what()), ui::MB_OK | ui::MB_ICONERROR);
    }
}

// The report of a designer run: the datasets of the document are taken off again at the end.
struct TDesignReport {
    TReport Report;
    std::function<void(TReport&)> Release;
    ~TDesignReport()
    {
        // The destructor body runs before the Report member is destroyed, so Release still works
        // on a live report. It is empty when setting up the run failed before it was assigned.
        if (Release)
            Release(Report);
    }
};

// Reads the file as a template under the format's caps before anything changes; false, after
// the loader's reason, when it is none.
bool IsReadableTemplateFile(const QString& fileName)
{
    // Loading into a throwaway report keeps the preview's own report out of play. Only
    // EReportLoadError is answered here; any other exception goes on to the caller.
    TReport probe;
    try {
        LoadReportFromFile(probe, fileName);
        return true;
    } catch (const EReportLoadError& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
}

} // namespace

// Copies the report through its XML so that clearing the variables touches the copy alone; the
// report passed in keeps its own.
QByteArray TemplateXmlOf(TReport& AReport)
{
    TReport copy;
    LoadReportFromXml(copy, SaveReportToXml(AReport));
    copy.Variables().clear();
    return SaveReportToXml(copy);
}

QString DefaultTemplateName(IPathService& APaths, TValueFileKind AKind)
{
    const QString iniFile = APaths.AppWorkPath()
                                ->SubPath(QStringLiteral("Jsb"))
                                ->SubPath(QStringLiteral("NewFile"))
                                ->FileName(DocKindWord(AKind) + QStringLiteral(".ini"));
    if (!platform::fileSystem().exists(iniFile))
        return SystemDefaultTemplate;
    QString name;
    try {
        name = TIniFile::Load(iniFile).Value(u"默认", u"PDF模板").trimmed();
    } catch (const Exception&) {
        // An unreadable INI file names no default.
    }
    return name.isEmpty() ? SystemDefaultTemplate : name;
}

// Rows are the system names followed by the user names. A user template wins over a system one of
// the same name: with system [A, B], user [C, B] and current "b", the system search gives 1, the
// user search gives 1, and the result is 2 + 1 = 3. The result is -1 only when both lists are
// empty.
int TemplateChooserIndex(const QStringList& ASysNames, const QStringList& AUserNames, const QString& ACurrent,
    const QString& ADefault)
{
    // With ALast false the loop stops at the first match; with true it runs on and keeps the last.
    // Case is ignored, and -1 means not found.
    const auto indexOf = [](const QStringList& AList, const QString& AName, bool ALast) {
        int found = -1;
        for (int i = 0; i < AList.size() && (ALast || found < 0); ++i)
            if (AList[i].compare(AName, Qt::CaseInsensitive) == 0)
                found = i;
        return found;
    };
    int index = -1;
    // The default counts only while the document names no template. A named template found in
    // neither list falls to row 0, not to the default.
    if (ACurrent.isEmpty())
        index = indexOf(ASysNames, ADefault, false);
    else {
        index = indexOf(ASysNames, ACurrent, false);
        const int user = indexOf(AUserNames, ACurrent, true);
        if (user >= 0)
            index = int(ASysNames.size()) + user;
    }
    if (index < 0 && !(ASysNames.isEmpty() && AUserNames.isEmpty()))
        index = 0;
    return index;
}

QString TemplateNameHint(const QString& AName)
{
    return ui::EntryNameHint(AName);
}

void TFraDocPreview::CreateTemplateActions()
{
    auto add = [this](const QString& AText, void (TFraDocPreview::*AHandler)()) {
        auto* action = new QAction(AText, this);
        // Each handler added here runs inside ShowingErrors, so the handlers may throw, as
        // ForceCustomFolder does, without the exception reaching Qt's event loop.
        connect(action, &QAction::triggered, this,
            [this, AHandler] { ShowingErrors([&] { (this->*AHandler)(); }); });
        FPopup->addAction(action);
        return action;
    };
    FPopup->addSeparator();
    FActEditTemplate = add(QStringLiteral("打开模板编辑器"), &TFraDocPreview::EditTemplate);
    add(QStringLiteral("保存到模板库"), &TFraDocPreview::SaveAsTemplate);
    add(QStringLiteral("清理模板库"), &TFraDocPreview::DeleteTemplates);
    FPopup->addSeparator();
    FPopup->addAction(FActLoadTemplate);
    add(QStringLiteral("导入模板文件"), &TFraDocPreview::ImportTemplate);
    add(QStringLiteral("导出模板文件"), &TFraDocPreview::ExportTemplate);
    // The designer comes with the program that registers one.
    FActEditTemplate->setVisible(ReportDesignerRegistered());
    // Asked again each time the menu opens, so a designer registered after this frame was built
    // still gets its entry.
    connect(FPopup, &QMenu::aboutToShow, this,
        [this] { FActEditTemplate->setVisible(ReportDesignerRegistered()); });
}

// ---- the library on disk

QStringList TFraDocPreview::SysTemplateNames() const
{
    if (!FSys || !FSys->PathService() || !FValueFile)
        return {};
    return SystemTemplateNames(*FSys->PathService(), FValueFile->FileKind());
}

QStringList TFraDocPreview::CustomTemplateNames() const
{
    QStringList names;
    if (FCustomTemplateFolder.isEmpty())
        return names;
    TPathProvider folder(FCustomTemplateFolder);
    if (!folder.Exists())
        return names;
    QStringList files;
    folder.GetFiles({TemplateExt}, false, files);
    // The extension is cut off by length, so "a.b.xml" becomes "a.b"; the code that opens a
    // template adds TemplateExt back.
    for (const QString& file : files)
        names << file.left(file.size() - TemplateExt.size());
    return names;
}

void TFraDocPreview::ForceCustomFolder()
{
    // An empty folder must stop here: the callers join folder and file name, and would otherwise
    // write to a relative path.
    if (FCustomTemplateFolder.isEmpty())
        throw Exception(QStringLiteral("创建目录失败"));
    QString message;
    TPathProvider(FCustomTemplateFolder).ForceCreate(true, message);
}

// No document or no such row reads as an empty name, which TemplateChooserIndex takes as the cue
// to use the default.
QString TFraDocPreview::GetDocTemplateName()
{
    TSFRowItem* row
        = FValueFile ? FValueFile->FindPropRow(FValueFile->sd_StrProp_Code, DocTemplateNameCode) : nullptr;
    return row ? FValueFile->GetValue(row) : QString();
}

void TFraDocPreview::SetDocTemplateName(const QString& AName)
{
    // Needs FValueFile to be set; the getter alone copes with its absence.
    FValueFile->PostValue(FValueFile->GetPropRow(FValueFile->sd_StrProp_Code, DocTemplateNameCode), AName);
}

void TFraDocPreview::SaveEmbeddedTemplate(const QByteArray& AData)
{
    QBuffer buffer;
    // The data goes in before open(), because QBuffer ignores setData() while it is open.
    buffer.setData(AData);
    buffer.open(QIODevice::ReadOnly);
    FValueFile->SaveFileData(DocTemplateCode, buffer);
}

void TFraDocPreview::SaveTemplateToValueFile()
{
    SaveEmbeddedTemplate(TemplateXmlOf(*FReport));
}

// Loads first and embeds afterwards, so data that fails to load is never stored in the document.
// Callers record the template name only when this returns true.
bool TFraDocPreview::ApplyTemplateData(const QByteArray& AData)
{
    try {
        LoadReportFromXml(*FReport, AData);
    } catch (const EReportLoadError& e) {
        ui::TDialogUtils::Show(e.Message(), ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    FForeignTemplate = false;
    // Stores the caller's bytes as they came, not a fresh serialization of FReport.
    SaveEmbeddedTemplate(AData);
    AfterTemplateLoaded();
    return true;
}

// ---- the chooser

void TFraDocPreview::ChooseTemplate()
{
    if (!FValueFile)
        return;
    const QStringList sysNames = SysTemplateNames();
    const QStringList userNames = CustomTemplateNames();
    // The order, system names first and then user names, must match the one TemplateChooserIndex
    // counts by and the split on index below.
    QStringList shown = sysNames;
    for (const QString& name : userNames)
        shown << name + CustomSuffix;
    const QString defaultName = FSys && FSys->PathService()
        ? DefaultTemplateName(*FSys->PathService(), FValueFile->FileKind())
        : SystemDefaultTemplate;
    // Goes in as the preselected row and comes back as the picked one. It may be -1 when there are
    // no templates, hence the range check after the dialog.
    int index = TemplateChooserIndex(sysNames, userNames, GetDocTemplateName(), defaultName);
    if (!ui::TFraConfirmStr::Execute(QStringLiteral("选择文档模板"), QString(), shown, index, true)
        || index < 0 || index >= shown.size())
        return;
    const bool isSystem = index < sysNames.size();
    // With 3 system names, row 4 is userNames[1].
    const QString name = isSystem ? sysNames[index] : userNames[index - sysNames.size()];
    // The parts are joined without a separator, so both folder strings have to end in one.
    const QString fileName = (isSystem ? FSysTemplateFolder : FCustomTemplateFolder) + name + TemplateExt;
    if (!platform::fileSystem().exists(fileName)) {
        ui::TDialogUtils::Show(QStringLiteral("未找到此模板文件"));
        return;
    }
    platform::gui::THourglass wait;
    // The probe turns a bad file away before ApplyTemplateData loads anything into FReport.
    if (!IsReadableTemplateFile(fileName))
        return;
    if (ApplyTemplateData(platform::fileSystem().readAll(fileName)))
        SetDocTemplateName(name);
}

// ---- names

bool TFraDocPreview::ConfirmTemplateName(const QString& ATitle, QString& AName)
{
    const QStringList userNames = CustomTemplateNames();
    const QStringList pickList = SysTemplateNames() + userNames;
    // A copy, since AName is also the dialog's output and the overwrite check needs the name the
    // caller started with.
    const QString initial = AName;
    const auto accept = [](const QString& AValue, QString& AHint) {
        if (!AValue.isEmpty())
            AHint = TemplateNameHint(AValue);
    };
    const auto confirm = [&](const QString& AValue, QString& AMessage) {
        const QString name = AValue.trimmed();
        // The starting name is accepted without a question, in any case: starting from "A", typing
        // "a" passes, while typing an existing user template "B" asks first. System names never
        // raise the question, as saving goes to the user folder.
        if (name.compare(initial, Qt::CaseInsensitive) == 0 || !userNames.contains(name, Qt::CaseInsensitive))
            return;
        // A refusal is reported as a single space: the message is not empty, yet adds no text to
        // the question the user has just answered.
        if (ui::TDialogUtils::Show(QStringLiteral("模板[%1]已经存在, 即将被覆盖，是否继续？").arg(name),
                QStringLiteral("保存模板"), ui::MB_YESNO | ui::MB_ICONQUESTION)
            != ui::mrYes)
            AMessage = QStringLiteral(" ");
    };
    return ui::TFraConfirmStr::Execute(
        ATitle, QStringLiteral("模板名称="), AName, false, &pickList, accept, confirm);
}

// ---- the user library

void TFraDocPreview::SaveAsTemplate()
{
    QString name = GetDocTemplateName();
    if (!ConfirmTemplateName(QStringLiteral("保存到模块库"), name))
        return;
    SetDocTemplateName(name);
    platform::gui::THourglass wait;
    ForceCustomFolder();
    // Writes the report as it stands now to the library; the template embedded in the document is
    // left alone.
    platform::fileSystem().writeFileAtomically(
        FCustomTemplateFolder + name + TemplateExt, TemplateXmlOf(*FReport));
}

void TFraDocPreview::DeleteTemplates()
{
    const QStringList userNames = CustomTemplateNames();
    if (userNames.isEmpty()) {
        ui::TDialogUtils::Show(QStringLiteral("自定义模板库为空"));
        return;
    }
    QStringList checked;
    if (!ui::TFraCheckList::Execute(QStringLiteral("选择要删除的自定义模板"), userNames, checked, false)
        || checked.isEmpty())
        return;
    for (const QString& name : checked) {
        const QString fileName = FCustomTemplateFolder + name + TemplateExt;
        // A file that has gone since the list was read is skipped. The document's template name
        // and embedded template do not change, even if its own library file is deleted.
        if (platform::fileSystem().exists(fileName))
            platform::fileSystem().remove(fileName);
    }
}

// ---- template files

namespace {

// The title, filter and extension of the template files of a kind: "招标工程文档模板",
// "招标工程文档模板文件|*.ZBDOC", ".ZBDOC".
struct TTemplateFileKind {
    QString Title, Filter, Ext;
    explicit TTemplateFileKind(TValueFileKind AKind)
        : Title(DocKindWord(AKind) + QStringLiteral("工程文档模板"))
        , Ext(QStringLiteral(".%1DOC").arg(QString::fromUtf16(ValueFileKindCodes[size_t(AKind)])))
    {
        // Filled in the body because members are initialized in declaration order: in the
        // initializer list Filter would read Ext before it was constructed.
        Filter = QStringLiteral("%1文件|*%2").arg(Title, Ext);
    }
};

} // namespace

// Returns false with AReport null when no pages were chosen. Otherwise the caller owns the new
// report, while the datasets taken off it still belong to the frame.
bool TFraDocPreview::SelectExportPages(std::unique_ptr<TReport>& AReport)
{
    AReport = SelectPagesAsReport(QStringLiteral("选择要导出的页"), true);
    if (!AReport)
        return false;
    // Only the template is written: the document's datasets stay out of it.
    AReport->RemoveDataSet(FOutlineDataSet.get());
    for (const auto& ds : FDataSets)
        AReport->RemoveDataSet(ds.get());
    return true;
}

void TFraDocPreview::ExportTemplate()
{
    std::unique_ptr<TReport> chosen;
    if (!SelectExportPages(chosen))
        return;
    const TTemplateFileKind kind(FValueFile->FileKind());
    const QString title = QStringLiteral("导出%1").arg(kind.Title);
    QString fileName = GetDocTemplateName();
    if (!ui::Dialog::SaveFile(title, kind.Filter, fileName, QString(), kind.Ext))
        return;
    if (platform::fileSystem().exists(fileName)
        && ui::TDialogUtils::Show(
               QStringLiteral("选定的模板文件名称已经存在，即将被覆盖，是否继续？\n") + fileName, title,
               ui::MB_OKCANCEL | ui::MB_ICONQUESTION)
            != ui::mrOk)
        return;
    {
        // The inner block ends the wait state before the next question is asked.
        platform::gui::THourglass wait;
        platform::fileSystem().writeFileAtomically(fileName, TemplateXmlOf(chosen ? *chosen : *FReport));
    }
    if (ui::TDialogUtils::Show(
            QStringLiteral("导出成功，是否立即打开所在目录？"), title, ui::MB_YESNO | ui::MB_ICONQUESTION)
        == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(fileName);
}

void TFraDocPreview::ImportTemplate()
{
    const TTemplateFileKind kind(FValueFile->FileKind());
    QString fileName;
    if (!ui::Dialog::OpenFile(
            QStringLiteral("导入%1").arg(kind.Title), kind.Filter, fileName, kind.Ext, QString()))
        return;
    // The file is read as a template before anything is copied or embedded.
    QByteArray data;
    {
        platform::gui::THourglass wait;
        if (!IsReadableTemplateFile(fileName))
            return;
        // These same bytes go to both the library file and the document.
        data = platform::fileSystem().readAll(fileName);
    }
    // Drops only the last extension: "a.b.ZBDOC" proposes "a.b".
    QString name = QFileInfo(fileName).completeBaseName();
    if (!ConfirmTemplateName(QStringLiteral("导入为"), name))
        return;
    platform::gui::THourglass wait;
    ForceCustomFolder();
    // A failed copy is reported here with its own text and ends the import before the document is
    // touched.
    try {
        platform::fileSystem().writeFileAtomically(FCustomTemplateFolder + name + TemplateExt, data);
    } catch (const platform::FileSystemError& e) {
        ui::TDialogUtils::Show(
            QStringLiteral("复制模板文件失败！\n") + e.message(), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (!ApplyTemplateData(data))
        return;
    SetDocTemplateName(name);
    if (OnDocPageChanged)
        OnDocPageChanged(this);
}

// ---- the designer

void TFraDocPreview::EditTemplate()
{
    // The previous designer is destroyed before the new one is created, so two never exist
    // together.
    FDesigner.reset();
    FDesigner = CreateReportDesigner(TReportDesignerSettings {});
    if (!FDesigner)
        return;
    // Remembered by name, to open the designer on the page being previewed and to return to it
    // afterwards.
    const QString pageName = GetPreviewPageName(*FRptPreview);
    TDesignReport design;
    QByteArray designData; // the kept design
    bool saved = false;
    {
        platform::gui::THourglass wait;
        design.Report.OnFindPageSet = FReport->OnFindPageSet;
        LoadReportFromXml(design.Report, TemplateXmlOf(*FReport));
        // Set before PrepareReportExt, so the datasets come off even if that call throws.
        design.Release = [this](TReport& AReport) {
            AReport.RemoveDataSet(FOutlineDataSet.get());
            for (const auto& ds : FDataSets)
                AReport.RemoveDataSet(ds.get());
        };
        PrepareReportExt(design.Report);
    }
    // Saving only takes a snapshot; the document changes after the designer has returned. Several
    // saves leave the last snapshot, and clearing the modified flag spares the user the question
    // on closing.
    const auto keep = [&](IReportDesignerForm& AForm) {
        designData = TemplateXmlOf(AForm.Report());
        saved = true;
        AForm.SetModified(false);
    };
    TReportDesignerEvents events;
    events.OnShow = [&](IReportDesignerForm& AForm) {
        if (GetDocPageCount() > 0)
            if (TReportPage* page = FindReportPageByName(&AForm.Report(), pageName))
                AForm.SelectPage(page);
    };
    events.OnCloseQuery = [&](IReportDesignerForm& AForm) {
        // Has to come before the Modified() test, so that input still being typed counts as a
        // change.
        AForm.CommitPendingInput();
        if (!AForm.Modified())
            return true;
        // Yes keeps the design and closes, No closes without these last changes, Cancel leaves the
        // designer open. A snapshot from an earlier save is still applied after No.
        const int answer = ui::TDialogUtils::Show(QStringLiteral("模板已被修改，关闭前是否保存模板？"),
            QStringLiteral("提示"), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
        if (answer == ui::mrYes)
            keep(AForm);
        return answer == ui::mrYes || answer == ui::mrNo;
    };
    events.OnSaveReport = [&](IReportDesignerForm& AForm, bool ASaveAs) {
        if (!ASaveAs) {
            keep(AForm);
            return true;
        }
        QString name = GetDocTemplateName();
        if (!ConfirmTemplateName(QStringLiteral("另存为"), name))
            return false;
        bool ok = false;
        // ShowingErrors swallows the exception, so ok is the only sign that the file was written.
        // On failure neither the snapshot nor the template name changes.
        ShowingErrors([&] {
            platform::gui::THourglass wait;
            ForceCustomFolder();
            platform::fileSystem().writeFileAtomically(
                FCustomTemplateFolder + name + TemplateExt, TemplateXmlOf(AForm.Report()));
            ok = true;
        });
        if (!ok)
            return false;
        keep(AForm);
        AForm.SetFileName(name);
        SetDocTemplateName(name);
        return true;
    };
    // The handlers capture locals by reference and saved is read right after, so this call must
    // last until the designer has closed.
    FDesigner->DesignReport(design.Report, GetDocTemplateName(), events);
    if (!saved || designData.isEmpty())
        return;
    platform::gui::THourglass wait;
    if (ApplyTemplateData(designData) && !pageName.isEmpty())
        LocatePreviewPage(*FRptPreview, pageName);
}

void TFraDocPreview::CloseRtp()
{
    if (FDesigner)
        FDesigner->Close();
}
