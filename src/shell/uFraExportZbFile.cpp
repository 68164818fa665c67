// The tender package export and the package writing shared by the four exports.
#include "uFraExportZbFile.h"

#include "uAppIntf.h"
#include "uDialogUtils.h"
#include "uDmlData.h"
#include "uExportUtils.h"
#include "uFrmExecuter.h"
#include "uHourglass.h"
#include "uJsbFileHandler.h"
#include "uPathService.h"
#include "uXmlDocLoader.h"
#include "uZipFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Removes the work folder when the export ends, whatever happened; the zip is closed first. Their
// shared parent holds only the work folders of exports under way: the last one out removes it.
struct TWorkFolderGuard {
    // Empty means there is nothing to remove; WritePackage clears it when the folder could not be
    // made.
    QString Path;
    ~TWorkFolderGuard()
    {
        if (Path.isEmpty())
            return;
        DeleteFolder(Path);
        // rmdir removes only an empty folder, so it fails without effect while another export
        // still has its work folder in there.
        QDir().rmdir(QFileInfo(Path).absolutePath());
    }
};

constexpr int kAmendmentBoxHeight = 150;
const QString kOtherFilesFilter = QStringLiteral("PDF文件(*.PDF)|*.PDF|所有类型文件(*.*)|*.*");

} // namespace

void PickPackageAttachments(ui::TFraSelectFiles* AFiles, TDmlData* AData, TDmlValue* AValueFile)
{
    // Adapts the selection frame to the sink interface that PickAttachedFiles fills, so the frame
    // need not implement it. The sink lives only for this one call.
    struct TSelectorSink final : IAttachedFileSink {
        ui::TFraSelectFiles* Files;
        explicit TSelectorSink(ui::TFraSelectFiles* files)
            : Files(files)
        {
        }
        void AddFile(const QString& AFileName, const QByteArray& AFileData) override
        {
            Files->AddFile(AFileName, AFileData);
        }
    };
    TSelectorSink sink(AFiles);
    PickAttachedFiles(sink, AData, AValueFile);
}

// A folder does not count, since the callers want something that can be packed as a file. The
// answer holds only for the moment of the call, which is why WritePackage asks again for files
// that DoExport has already tested.
bool PackageFileExists(const QString& APath)
{
    const QFileInfo info(APath);
    return !APath.isEmpty() && info.exists() && !info.isDir();
}

QString PackageProgramFolder(IJsbService* ASys)
{
    // The service object, its path service and the path may each be null; the result is then an
    // empty folder name.
    IPathPtr work = ASys && ASys->PathService() ? ASys->PathService()->AppWorkPath() : nullptr;
    QString folder = work ? work->GetFullName() : QString();
    // Cuts all trailing slashes, so "/opt/app//" becomes "/opt/app"; a bare "/" ends up empty.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// The row has no parent yet, so the caller must add it to a layout, which then owns it. The
// stretch of 1 gives spare width to the edit and leaves the button at its own size.
QHBoxLayout* PackageFileRow(QLineEdit* AEdit, QToolButton* AButton)
{
    auto* row = new QHBoxLayout;
    row->addWidget(AEdit, 1);
    row->addWidget(AButton);
    return row;
}

QToolButton* PackageDotsButton(QWidget* AOwner, const QString& AHint)
{
    auto* button = new QToolButton(AOwner);
    button->setText(QStringLiteral("..."));
    button->setToolTip(AHint);
    return button;
}

QLineEdit* PackageHintedEdit(QWidget* AOwner, const QString& AHint)
{
    auto* edit = new QLineEdit(AOwner);
    edit->setPlaceholderText(AHint);
    return edit;
}

ui::TFileRequest PackageOtherFilesRequest(const QString& AFilter, const QString& ATitle)
{
    ui::TFileRequest request;
    request.DefExt = QStringLiteral("PDF");
    request.Filter = ui::QtFilterOf(AFilter);
    request.Title = ATitle;
    return request;
}

// Returns an empty string so that a check can refuse and leave in one statement. AField is null
// when no input of the form would help, as with a missing template.
QString RefusePackageExport(const QString& AMessage, QWidget* AField)
{
    ui::TDialogUtils::Show(AMessage);
    if (AField)
        AField->setFocus();
    return {};
}

TPackageBodyFile PackagePdfFile(IDocExporter* AExporter, const QString& AFileName)
{
    // This runs later, inside WritePackage, on a plain pointer, so the exporter must outlive the
    // package content. Success needs both a true answer and a file on disk, because the zip is
    // given that file next. A null exporter gives the failure text without a reason.
    return {AFileName, [AExporter](const QString& path) {
                if (AExporter && AExporter->ExportToPDFFile(path) && PackageFileExists(path))
                    return QString();
                // The exporter's reason follows the words (a missing PDF component, a full disk).
                const QString reason = AExporter ? AExporter->LastExportError() : QString();
                const QString failed = QStringLiteral("导出PDF文件失败");
                return reason.isEmpty() ? failed : failed + u'\n' + reason;
            }};
}

// Ends with a slash so that callers can append a name directly: "/d/a.x" gives "/d/". A document
// without a file name gives an empty string, not the current folder.
QString PackageDocumentFolder(TDmlValue* AValueFile)
{
    const QString file = AValueFile->sd.DatabaseName;
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath() + u'/';
}

void ToggleAmendmentBox(QWidget* AFrame, QCheckBox* ACheck, QGroupBox* ABox, ui::TFraSelectFiles*& AFiles)
{
    // A frame without a parent is its own window; then there is no surrounding form to resize and
    // only the box is shown or hidden.
    QWidget* form = AFrame->window();
    const bool resizable = form && form != AFrame;
    // The form's height before the box showed: hiding the box returns to exactly that,
    // whatever the form's layout did on its own meanwhile (the dialog is not resizable).
    const char* heightBefore = "heightBeforeAmendments";
    // The layouts' minimum sizes follow the box at once, so the resize is not clamped.
    const auto relayout = [&] {
        // Climbs from the box's parent to the form and makes each layout on the way compute anew.
        // Without this the form's old minimum height would still hold and shrinking would stop
        // short.
        for (QWidget* w = ABox->parentWidget(); w; w = w->parentWidget()) {
            if (w->layout()) {
                w->layout()->invalidate();
                w->layout()->activate();
            }
            if (w == form)
                break;
        }
    };
    if (!ACheck->isChecked()) {
        // isHidden tells the box's own state, whereas isVisible would also be false while the form
        // is not yet on screen. Together with the opposite test below it makes a repeated call
        // with the same tick harmless to the stored height.
        if (ABox->isHidden())
            return;
        ABox->hide();
        if (resizable) {
            relayout();
            form->resize(form->width(), ABox->property(heightBefore).toInt());
        }
        return;
    }
    if (!ABox->isHidden())
        return;
    // Built on the first tick and handed back through the reference. Hiding the box keeps the
    // frame, so files chosen earlier are there again at the next tick. The box owns it and must
    // already have a layout.
    if (!AFiles) {
        AFiles = new ui::TFraSelectFiles(
            ABox, PackageOtherFilesRequest(kOtherFilesFilter), QStringLiteral("选择补正说明文件"));
        AFiles->setObjectName(QStringLiteral("FraBcFiles"));
        ABox->layout()->addWidget(AFiles);
    }
    // Must be read before the box shows, since the layout may grow the form by itself. With a form
    // of 480 and a box of 150 the form is asked to become 630, and later 480 again.
    if (resizable)
        ABox->setProperty(heightBefore, form->height());
    ABox->show();
    if (resizable) {
        relayout();
        form->resize(form->width(), ABox->property(heightBefore).toInt() + ABox->height());
    }
}

// The two lists treat emptiness differently. Without other files their folder is still written
// when AForceOtherDir is set; without amendment files that list is switched off, even when ticked.
// AAmendments may be null, as its frame exists only after the first tick.
std::vector<TPackageFileList> PackageAttachmentLists(const ui::TFraSelectFiles* AOtherFiles,
    bool AForceOtherDir, const ui::TFraSelectFiles* AAmendments, bool AAmendmentsTicked)
{
    return {{QStringLiteral("其他附件资料文件"), AOtherFiles, true, AForceOtherDir},
        {QStringLiteral("补正说明文件"), AAmendments,
            AAmendmentsTicked && AAmendments && !AAmendments->Names().isEmpty(), true}};
}

bool ConfirmPackageTarget(
    const QString& ATarget, const QString& AReplaceTitle, const QString& AFolderTitle, QWidget* AFileEdit)
{
    using namespace ui;
    // An existing target needs only the overwrite question; its folder exists too, so the folder
    // test below is skipped.
    if (QFileInfo::exists(ATarget))
        return TDialogUtils::Show(QStringLiteral("文件已经存在, 即将被覆盖，是否继续导出？\r") + ATarget,
                   AReplaceTitle, MB_YESNO | MB_ICONQUESTION)
            == mrYes;
    // Accepts both separators: "/d/out/P1.CZB" gives "/d/out/". For a bare name both searches
    // yield -1, the length becomes 0, and the empty folder counts as present.
    const QString folder = ATarget.left(std::max(ATarget.lastIndexOf(u'/'), ATarget.lastIndexOf(u'\\')) + 1);
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    if (TDialogUtils::Show(QStringLiteral("目录%1不存在, 是否立即创建？").arg(folder), AFolderTitle,
            MB_YESNO | MB_ICONQUESTION)
        != mrYes)
        return false;
    // mkpath also creates missing parent folders, so one question covers a whole new path.
    if (QDir().mkpath(folder))
        return true;
    RefusePackageExport(QStringLiteral("创建导出目录失败"), AFileEdit);
    return false;
}

QString WritePackageOrRefuse(const QString& ATarget, const TPackageContent& AContent, IJsbService* ASys)
{
    try {
        // Missing services are passed on as null. Without a path service WritePackage finds no
        // temp folder and throws, which ends as a message here. Only the program's Exception type
        // is caught; others pass through.
        WritePackage(ATarget, AContent, ASys ? ASys->PathService() : nullptr,
            TOrigDataCaps::FromOptions(ASys ? ASys->SysOption() : nullptr));
    } catch (const Exception& e) {
        return RefusePackageExport(e.Message(), nullptr);
    }
    // Gathered once the package is written, so the renames are only reported and do not change the
    // result. Lists that were switched off are left out, as their files were not packed.
    QStringList notes;
    for (const TPackageFileList& list : AContent.Lists)
        if (list.Enabled && list.Files)
            notes << list.Files->RenameNotes();
    if (!notes.isEmpty())
        ui::TDialogUtils::Show(
            QStringLiteral("附件中有重名或Windows不能使用的文件名，打包时已改名：\n") + notes.join(u'\n'));
    return ATarget;
}

void SelectPackageTarget(const QString& ATitle, const QString& AFilter, const QString& ADefExt,
    QString& ASaveFileName, QLineEdit* AEdit)
{
    // Works on a copy, so a cancelled dialog leaves both the remembered name and the field alone.
    // The remembered name is where the next dialog starts.
    QString name = ASaveFileName;
    if (!ui::Dialog::SaveFile(ATitle, AFilter, name, {}, ADefExt))
        return;
    ASaveFileName = name;
    AEdit->setText(name);
}

void LayoutPackageFileStep(QGroupBox* ABox, QLabel* ALabel, QLineEdit* AEdit, QToolButton* AButton)
{
    auto* layout = new QVBoxLayout(ABox);
    layout->addWidget(ALabel);
    layout->addLayout(PackageFileRow(AEdit, AButton));
}

QString PackageTargetName(const QString& ATyped, const QString& AExt)
{
    const QString name = ATyped.trimmed();
    if (name.isEmpty())
        return {};
    // Only a dot after the last separator counts as an extension. With ".CZB", "/v1.2/P1" becomes
    // "/v1.2/P1.CZB", while "P1.zip" stays as typed.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(slash + 1).contains(u'.') ? name : name + AExt;
}

namespace {

// What goes into a package, counted against the caps the new-document load reads packages with.
class TPackageTally {
public:
    TPackageTally(const QString& target, const TOrigDataCaps& caps)
        : FTarget(target)
        , FCaps(caps)
    {
    }
    void Entries(qsizetype count)
    {
        // The count runs on over all calls, so chosen files, lists and body share one limit.
        // Reaching the limit is allowed; one more is refused.
        FEntries += count;
        if (FEntries > FCaps.MaxEntries)
            Refuse(QStringLiteral("文件超过%1个的限制").arg(FCaps.MaxEntries));
    }
    // Two limits apply: the caller's cap for this entry and the package cap for the running sum.
    // With a package cap of 100, entries of 60 and 40 pass and a further byte is refused.
    void File(const QString& entry, qint64 size, qint64 cap)
    {
        if (size > cap)
            Refuse(QStringLiteral("其中的“%1”超过%2字节的限制").arg(entry).arg(cap));
        FBytes += size;
        if (FBytes > FCaps.PackageCap)
            Refuse(QStringLiteral("文件总共超过%1字节的限制").arg(FCaps.PackageCap));
    }

private:
    // Throws rather than returns, so the callers need no test after each count and WritePackage
    // stops at the first breach.
    [[noreturn]] void Refuse(const QString& why) const
    {
        throw Exception(QStringLiteral("无法导出“%1”：%2").arg(FTarget, why));
    }
    QString FTarget;
    TOrigDataCaps FCaps;
    qint64 FEntries = 0;
    qint64 FBytes = 0;
};

// Counts the chosen files and the lists' entries (placeholders included) of the package.
void TallyChosenFiles(TPackageTally& tally, const TPackageContent& content, qint64 entryCap)
{
    for (const TPackageChosenFile& file : content.Files) {
        // One entry either way: the file itself, or its folder as a placeholder when the source is
        // missing.
        tally.Entries(1);
        if (PackageFileExists(file.SourcePath))
            tally.File(file.Folder + u'\\' + file.EntryName, QFileInfo(file.SourcePath).size(), entryCap);
    }
    for (const TPackageFileList& list : content.Lists) {
        if (!list.Enabled)
            continue;
        const QStringList names = list.Files ? list.Files->Names() : QStringList();
        // Three names count 3; no names count 1 when the empty folder will be written and 0 when
        // it will not. A null list has no names, so the loop below never touches it.
        tally.Entries(std::max<qsizetype>(names.size(), list.PlaceholderWhenNone ? 1 : 0));
        for (const QString& name : names)
            tally.File(list.Folder + u'\\' + name, list.Files->Data(name).size(), entryCap);
    }
}

} // namespace

void WritePackage(
    const QString& ATarget, const TPackageContent& AContent, IPathService* APaths, const TOrigDataCaps& ACaps)
{
    // Chosen files are measured before the work folder or the zip is made, so a package too large
    // by its attachments alone is refused at no cost. Body files can only be counted here; their
    // sizes are known after they are written.
    TPackageTally tally(ATarget, ACaps);
    TallyChosenFiles(tally, AContent, ACaps.EntryCap);
    tally.Entries(std::max<qsizetype>(qsizetype(AContent.Body.size()), AContent.BodyPlaceholder ? 1 : 0));
    IPathPtr temp = APaths ? APaths->ComputeTempPath() : nullptr;
    // Declared before the zip on purpose: locals are destroyed in reverse order, on an exception
    // too, so the zip lets go of the files before their folder is deleted.
    TWorkFolderGuard work;
    if (temp)
        work.Path = temp->GetFullName() + QStringLiteral("科途技术标/") + QUuid::createUuid().toString();
    // Another export ending meanwhile may remove the parent just made: it is made once more.
    if (work.Path.isEmpty() || !(QDir().mkpath(work.Path) || QDir().mkpath(work.Path))) {
        // Disarms the guard, which would otherwise try to delete a folder that was never made.
        work.Path.clear();
        throw Exception(QStringLiteral("无法访问临时目录"));
    }
    platform::gui::THourglass hourglass;
    TZipFile zip(ATarget);
    const QString body = work.Path + u'/' + AContent.BodyFolder;
    if (QDir().mkpath(body)) {
        for (const TPackageBodyFile& file : AContent.Body) {
            const QString path = body + u'/' + file.FileName;
            // An empty answer means success, any text is the reason for stopping. The files must
            // be written in list order, since a later one may read an earlier one.
            const QString error = file.Write(path);
            if (!error.isEmpty())
                throw Exception(error);
            const QString entry = AContent.BodyFolder + u'\\' + file.FileName;
            // Measured after writing and before packing. A file marked as imported is held to the
            // smaller of the entry cap and the XML document limit: caps of 100 and 40 allow 40.
            tally.File(entry, QFileInfo(path).size(),
                file.Imported ? std::min<qint64>(ACaps.EntryCap, XmlMaxDocumentBytes) : ACaps.EntryCap);
            zip.AddFile(entry, path);
        }
    } else if (AContent.BodyPlaceholder)
        zip.AddFolderEntry(AContent.BodyFolder);
    for (const TPackageChosenFile& file : AContent.Files) {
        // Tested again because the file may have gone since the counting. The placeholder takes
        // the same single entry, so the count still holds.
        if (PackageFileExists(file.SourcePath))
            zip.AddFile(file.Folder + u'\\' + file.EntryName, file.SourcePath);
        else
            zip.AddFolderEntry(file.Folder);
    }
    for (const TPackageFileList& list : AContent.Lists) {
        if (!list.Enabled)
            continue;
        // The placeholder depends on what was actually written, so a list that packed at least one
        // file gets no extra folder entry.
        const int written = list.Files ? list.Files->ExportTo(zip, list.Folder) : 0;
        if (written == 0 && list.PlaceholderWhenNone)
            zip.AddFolderEntry(list.Folder);
    }
    // libzip reads the work folder's files here, so the folder goes only after this.
    zip.Commit();
}

QString ExportPackageDataXml(
    IJsbFileHandler* AFileHandler, const QString& ATemplate, const QString& ADestFile)
{
    // Failure can arrive as a false result with a text or as an exception; both end in the same
    // message. An empty return means success, as the package writer expects from a body file.
    QString error;
    try {
        if (ExportDataXml(
                AFileHandler->Data(), AFileHandler->ValueFile(), ATemplate, false, ADestFile, error))
            return {};
    } catch (const Exception& e) {
        error = e.Message();
    }
    return QStringLiteral("导出数据文件失败：%1").arg(error);
}

QString DerivePackageFormatXml(IJsbService* ASys, const QString& ADictTemplate,
    const QString& AExportTemplate, const QString& ASourceXml, const QString& ADestFile)
{
    // Works on a temporary bid document, so the user's own document is not touched: the dictionary
    // template gives the structure, the data file is imported into it, and the result is exported
    // with the bid template.
    auto valueFile = std::make_unique<TDmlValue>();
    valueFile->OpenAsNew(vfkTb);
    TJsbFileHandler handler(ASys, std::move(valueFile));
    try {
        // The dictionary must be loaded before the import, which fills the same data object.
        handler.Data()->LoadFrom(ADictTemplate);
        QString error;
        if (!ImportDataXmlFile(
                handler.Data(), handler.ValueFile(), ASourceXml, OrigDataImportOptions(), error))
            return QStringLiteral("导出数据文件失败：%1").arg(error);
    } catch (const Exception& e) {
        return QStringLiteral("导出数据文件失败：%1").arg(e.Message());
    }
    // Stands outside the try block because this function turns its own exceptions into a text.
    return ExportPackageDataXml(&handler, AExportTemplate, ADestFile);
}

std::vector<TPackageBodyFile> PackageDataAndFormatFiles(IJsbService* ASys, IJsbFileHandler* AFileHandler,
    const QString& ADataName, const QString& ADataTemplate, const QString& AFormatName,
    const QString& AFormatDict, const QString& AFormatTemplate)
{
    // The format is derived from the data file written just before it.
    auto dataFile = std::make_shared<QString>();
    // The path is known only when the first file is written, after both functions were made, so
    // they share one string through the pointer. The data file must therefore come before the
    // format file in the body; otherwise the format would be derived from an empty path.
    return {{ADataName,
                [AFileHandler, ADataTemplate, dataFile](const QString& path) {
                    *dataFile = path;
                    return ExportPackageDataXml(AFileHandler, ADataTemplate, path);
                },
                true},
        {AFormatName, [ASys, AFormatDict, AFormatTemplate, dataFile](const QString& path) {
             return DerivePackageFormatXml(ASys, AFormatDict, AFormatTemplate, *dataFile, path);
         }}};
}

// AFileHandler must not be null, since its data and value file are fetched in the initialiser
// list, and it must outlive the frame, which keeps plain pointers to them. The group boxes have to
// be initialised before the widgets that take them as parents.
TFraExportZbFile::TFraExportZbFile(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
    : QWidget(AOwner)
    , grp1(new QGroupBox(QStringLiteral("第一步"), this))
    , lblFileName(new QLabel(QStringLiteral("确定施工电子招标文件名称(*.CZB)："), grp1))
    , edtFileName(PackageHintedEdit(grp1, QStringLiteral("请输入施工电子招标文件名称")))
    , btnSelectFileName(PackageDotsButton(grp1, QStringLiteral("点击选择导出的施工电子招标文件名称")))
    , grp2(new QGroupBox(QStringLiteral("第二步"), this))
    , lbl1(new QLabel(QStringLiteral("选择招标工程量清单数据文件(*.ZBQD或*.XML)："), grp2))
    , edtZbQdFileName(PackageHintedEdit(grp2, QStringLiteral("请输入招标工程量清单数据文件名称")))
    , btnSelectZbQdFileName(PackageDotsButton(grp2, QStringLiteral("点击选择招标工程量清单数据文件")))
    , lbl2(new QLabel(QStringLiteral("选择最高投标限价PDF文件："), grp2))
    , edtZbZgXjPDFFileName(PackageHintedEdit(grp2, QStringLiteral("请输入最高限价PDF文件名称")))
    , btnSelectZbZgXjPDFFileName(PackageDotsButton(grp2, QStringLiteral("点击选择最高限价PDF文件")))
    , grpOtherFiles(new QGroupBox(QStringLiteral("第三步 添加其他附件资料文件"), this))
    , lblHint(new QLabel(
          QStringLiteral("  （提示：请控制附件的文件大小，目前招投标平台网站限制上传CZB文件不能超过200M）"),
          this))
    , ckbForceOtherDir(new QCheckBox(QStringLiteral("含空目录"), this))
    , ckbBc(new QCheckBox(QStringLiteral("添加补正说明文件（如有）"), this))
    , grpBz(new QGroupBox(this))
    , FFraOtherFiles(new ui::TFraSelectFiles(
          grpOtherFiles, PackageOtherFilesRequest(kOtherFilesFilter), QStringLiteral("附件资料文件")))
    , FSys(ASys)
    , FExporter(AExporter)
    , FFileHandler(AFileHandler)
    , FData(AFileHandler->Data())
    , FValueFile(AFileHandler->ValueFile())
{
    setObjectName(QStringLiteral("FraExportZbFile"));
    FFraOtherFiles->setObjectName(QStringLiteral("FraOtherFiles"));
    LayoutPackageFileStep(grp1, lblFileName, edtFileName, btnSelectFileName);
    auto* step2 = new QVBoxLayout(grp2);
    step2->addWidget(lbl1);
    step2->addLayout(PackageFileRow(edtZbQdFileName, btnSelectZbQdFileName));
    step2->addWidget(lbl2);
    step2->addLayout(PackageFileRow(edtZbZgXjPDFFileName, btnSelectZbZgXjPDFFileName));
    auto* step3 = new QVBoxLayout(grpOtherFiles);
    step3->addWidget(FFraOtherFiles);
    grpOtherFiles->setMinimumHeight(170);
    auto* checks = new QHBoxLayout;
    checks->addWidget(ckbForceOtherDir);
    checks->addWidget(ckbBc);
    checks->addStretch();
    // Left empty here; ToggleAmendmentBox adds the file frame to this layout at the first tick and
    // relies on its being there.
    new QVBoxLayout(grpBz);
    grpBz->setFixedHeight(kAmendmentBoxHeight);
    // Hidden explicitly, so that the first tick finds the box marked hidden and opens it.
    grpBz->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grp1);
    layout->addWidget(grp2);
    layout->addWidget(grpOtherFiles);
    layout->addWidget(lblHint);
    layout->addLayout(checks);
    layout->addWidget(grpBz);
    resize(560, 480);

    connect(btnSelectFileName, &QToolButton::clicked, this, [this] { btnSelectFileNameClick(); });
    connect(btnSelectZbQdFileName, &QToolButton::clicked, this, [this] { btnSelectZbQdFileNameClick(); });
    connect(btnSelectZbZgXjPDFFileName, &QToolButton::clicked, this,
        [this] { btnSelectZbZgXjPDFFileNameClick(); });
    // clicked comes from the user's action only; setting the tick from code would not open or
    // close the box.
    connect(ckbBc, &QCheckBox::clicked, this, [this] { ckbBcClick(); });
    FillDefaults();
}

TFraExportZbFile::~TFraExportZbFile() = default;

void TFraExportZbFile::FillDefaults()
{
    const QString folder = PackageDocumentFolder(FValueFile);
    const QString code = FFileHandler->FindProjectCode();
    // Kept in the member as well as in the field, because the save dialog starts from it. Folder
    // "/d/" and code "P1" propose "/d/P1ZB.CZB".
    FSaveFileName = folder + code + QStringLiteral("ZB.CZB");
    edtFileName->setText(FSaveFileName);
    // The ZBQD form is tried first and the first hit ends the search. The price limit PDF gets no
    // proposal, so it has to be chosen before an export can pass.
    for (const char* suffix : {"ZB.ZBQD", "ZBQD.XML"})
        if (PackageFileExists(folder + code + QString::fromLatin1(suffix))) {
            edtZbQdFileName->setText(folder + code + QString::fromLatin1(suffix));
            break;
        }
    PickPackageAttachments(FFraOtherFiles, FData, FValueFile);
}

void TFraExportZbFile::btnSelectFileNameClick()
{
    SelectPackageTarget(QStringLiteral("导出施工电子招标文件(*.CZB)"),
        QStringLiteral("施工电子招标文件(*.CZB)|*.CZB"), QStringLiteral("CZB"), FSaveFileName, edtFileName);
}

void TFraExportZbFile::btnSelectZbQdFileNameClick()
{
    QString name;
    if (ui::Dialog::OpenFile(QStringLiteral("选择工程量清单数据文件"),
            QStringLiteral("工程量清单数据文件(*.ZBQD或*.XML)|*.ZBQD;*.XML|工程量清单ZBQD文件(*.ZBQD)|*.ZBQD|"
                           "工程量清单XML文件(*.XML)|*.XML"),
            name, QStringLiteral("ZBQD"), {}))
        edtZbQdFileName->setText(name);
}

void TFraExportZbFile::btnSelectZbZgXjPDFFileNameClick()
{
    QString name;
    if (ui::Dialog::OpenFile(QStringLiteral("选择最高限价PDF文件"),
            QStringLiteral("最高限价PDF文件(*.PDF)|*.PDF"), name, QStringLiteral("PDF"), {}))
        edtZbZgXjPDFFileName->setText(name);
}

void TFraExportZbFile::ckbBcClick()
{
    ToggleAmendmentBox(this, ckbBc, grpBz, FFraBcFiles);
}

QString TFraExportZbFile::DoExport()
{
    const auto refuse = RefusePackageExport;
    const QString program = PackageProgramFolder(FSys);
    // Three templates are needed because the package holds two data files: the tender's own data,
    // and a bid format file made with the bid's dictionary and export templates. A missing one
    // stops the export before any field is looked at.
    const QString zbExport = ExportTemplateFileName(program, vfkZb);
    const QString tbExport = ExportTemplateFileName(program, vfkTb);
    const QString tbDict = DictTemplateFileName(program, vfkTb);
    if (!PackageFileExists(zbExport))
        return refuse(QStringLiteral("未找到招标数据导出模板文件"), nullptr);
    if (!PackageFileExists(tbExport))
        return refuse(QStringLiteral("未找到投标格式数据导出模板文件"), nullptr);
    if (!PackageFileExists(tbDict))
        return refuse(QStringLiteral("未找到投标格式数据模板文件"), nullptr);

    const QString target = PackageTargetName(edtFileName->text(), QStringLiteral(".CZB"));
    if (target.isEmpty())
        return refuse(QStringLiteral("请输入要导出的施工电子招标CZB文件名称"), edtFileName);
    const QString bill = edtZbQdFileName->text().trimmed();
    if (bill.isEmpty())
        return refuse(QStringLiteral("请选择招标工程量清单数据文件(*.ZBQD或*.XML)"), edtZbQdFileName);
    if (!PackageFileExists(bill))
        return refuse(
            QStringLiteral("请确认文件[%1]是否已经存在").arg(edtZbQdFileName->text()), edtZbQdFileName);
    // Required just like the bill: an empty field and a missing file are refused with separate
    // messages, both putting the focus on this field.
    const QString pdf = edtZbZgXjPDFFileName->text().trimmed();
    if (pdf.isEmpty())
        return refuse(QStringLiteral("请选择最高投标限价PDF文件"), edtZbZgXjPDFFileName);
    if (!PackageFileExists(pdf))
        return refuse(QStringLiteral("请确认文件[%1]是否已经存在").arg(edtZbZgXjPDFFileName->text()),
            edtZbZgXjPDFFileName);
    // The last step that can still be declined; a folder it creates stays even if the writing
    // fails afterwards.
    if (!ConfirmPackageTarget(
            target, QStringLiteral("导出电子招标文件"), QStringLiteral("导出电子招标文件"), edtFileName))
        return {};

    const QString code = FFileHandler->FindProjectCode();
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子招标正文");
    content.BodyPlaceholder = true;
    // Gives the data file and then the format file derived from it; the PDF is appended after
    // them, so that order is kept.
    content.Body = PackageDataAndFormatFiles(FSys, FFileHandler, code + QStringLiteral("ZB.XML"), zbExport,
        code + QStringLiteral("TBGS.XML"), tbDict, tbExport);
    content.Body.push_back(PackagePdfFile(FExporter, code + QStringLiteral("ZB.PDF")));
    content.Files = {{QStringLiteral("工程量清单"), code + QStringLiteral("ZBQD.XML"), bill},
        {QStringLiteral("最高投标限价文件"), code + QStringLiteral("ZGXJ.PDF"), pdf}};
    // FFraBcFiles is still null when the amendment box was never ticked; the list is then switched
    // off.
    content.Lists = PackageAttachmentLists(
        FFraOtherFiles, ckbForceOtherDir->isChecked(), FFraBcFiles, ckbBc->isChecked());
    if (WritePackageOrRefuse(target, content, FSys).isEmpty())
        return {};
    return target;
}

QString TFraExportZbFile::Execute(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
{
    // The frame gets no parent and ends with this call, so the caller's window serves only as the
    // owner of the dialog.
    TFraExportZbFile frame(nullptr, ASys, AExporter, AFileHandler);
    return ExecutePackageExport(AOwner, QStringLiteral("导出施工电子招标CZB文件"), &frame);
}
