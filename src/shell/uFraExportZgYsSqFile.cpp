// The prequalification application package export wizard.
#include "uFraExportZgYsSqFile.h"

#include "uDialogUtils.h"
#include "uExportUtils.h"
#include "uFrmExecuter.h"
#include "uJsbFileHandlerIntf.h"

#include <QFileInfo>
#include <QVBoxLayout>

// Builds the wizard frame that writes a ".CYS" package from the file handler's project. The
// constructor lays out both steps and proposes a target name and attachments. DoExport later reads
// the widgets, checks template and target, and describes the content that WritePackageOrRefuse is
// to pack. Execute makes a frame for a single call and passes it to ExecutePackageExport. FData
// and FValueFile are fetched from the handler during construction, so the handler must not be
// null.
TFraExportZgYsSqFile::TFraExportZgYsSqFile(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
    : QWidget(AOwner)
    , grp1(new QGroupBox(QStringLiteral("第一步"), this))
    , lblFileName(new QLabel(QStringLiteral("确定施工电子资格预审申请文件名称(*.CYS)："), grp1))
    , edtFileName(PackageHintedEdit(grp1, QStringLiteral("请输入施工电子资格预审申请CYS文件名称")))
    , btnSelectFileName(PackageDotsButton(grp1, QStringLiteral("点击选择导出的施工电子资格预审申请文件名称")))
    , grpOtherFiles(new QGroupBox(QStringLiteral("第二步 添加其他附件资料文件"), this))
    , ckbForceOtherDir(new QCheckBox(QStringLiteral("含空目录"), this))
    , FFraOtherFiles(new ui::TFraSelectFiles(grpOtherFiles,
          PackageOtherFilesRequest(QStringLiteral("PDF文件(*.PDF)|*.PDF|所有类型文件(*.*)|*.*"),
              QStringLiteral("其他附件资料PDF文件")),
          QStringLiteral("附件资料文件")))
    , FSys(ASys)
    , FExporter(AExporter)
    , FFileHandler(AFileHandler)
    , FData(AFileHandler->Data())
    , FValueFile(AFileHandler->ValueFile())
{
    setObjectName(QStringLiteral("FraExportZgYsSqFile"));
    LayoutPackageFileStep(grp1, lblFileName, edtFileName, btnSelectFileName);
    (new QVBoxLayout(grpOtherFiles))->addWidget(FFraOtherFiles);
    grpOtherFiles->setMinimumHeight(170);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grp1);
    layout->addWidget(grpOtherFiles);
    layout->addWidget(ckbForceOtherDir);
    resize(560, 320);
    connect(btnSelectFileName, &QToolButton::clicked, this, [this] { btnSelectFileNameClick(); });

    // With project code "A01" the proposal ends in "A01YS.CYS". No separator is inserted here, so
    // PackageDocumentFolder has to supply a trailing one.
    FSaveFileName
        = PackageDocumentFolder(FValueFile) + FFileHandler->FindProjectCode() + QStringLiteral("YS.CYS");
    edtFileName->setText(FSaveFileName);
    PickPackageAttachments(FFraOtherFiles, FData, FValueFile);
}

TFraExportZgYsSqFile::~TFraExportZgYsSqFile() = default;

// DoExport takes its target from the edit box and not from FSaveFileName, so a name typed by hand
// counts as much as one picked here.
void TFraExportZgYsSqFile::btnSelectFileNameClick()
{
    SelectPackageTarget(QStringLiteral("导出施工电子资格预审申请文件(*.CYS)"),
        QStringLiteral("施工电子资格预审申请文件(*.CYS)|*.CYS"), QStringLiteral("CYS"), FSaveFileName,
        edtFileName);
}

// Returns the target name once WritePackageOrRefuse answers with a non-empty string. Template,
// name and confirmation are checked in that order, and no content is put together until all three
// have passed.
QString TFraExportZgYsSqFile::DoExport()
{
    // The template depends on the value file's kind, not on the user's input, so a missing one
    // ends the export before the name is looked at.
    const QString exportTemplate = ExportTemplateFileName(PackageProgramFolder(FSys), FValueFile->FileKind());
    if (!PackageFileExists(exportTemplate))
        return RefusePackageExport(QStringLiteral("未找到资格预审申请数据导出模板文件"), nullptr);
    const QString target = PackageTargetName(edtFileName->text(), QStringLiteral(".CYS"));
    if (target.isEmpty())
        return RefusePackageExport(
            QStringLiteral("请输入要导出的施工电子资格预审申请CYS文件名称"), edtFileName);
    if (!ConfirmPackageTarget(target, QStringLiteral("导出施工电子资格预审申请CYS文件"),
            QStringLiteral("导出施工电子资格预审文件"), edtFileName))
        return {};

    const QString code = FFileHandler->FindProjectCode();
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子资格预审申请正文");
    // The XML entry carries a callback that receives the path to write to. It captures the
    // template name by value, so it does not depend on the local variable. Code "A01" gives the
    // entries "A01YS.XML" and "A01YS.PDF".
    content.Body = {{code + QStringLiteral("YS.XML"),
                        [this, exportTemplate](const QString& path) {
                            return ExportPackageDataXml(FFileHandler, exportTemplate, path);
                        }},
        PackagePdfFile(FExporter, code + QStringLiteral("YS.PDF"))};
    content.Lists = PackageAttachmentLists(FFraOtherFiles, ckbForceOtherDir->isChecked(), nullptr, false);
    if (WritePackageOrRefuse(target, content, FSys).isEmpty())
        return {};
    return target;
}

QString TFraExportZgYsSqFile::Execute(
    IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
{
    // The frame has no parent and lives on the stack, so it and its child widgets are gone when
    // this call returns; only the returned string outlives it.
    TFraExportZgYsSqFile frame(nullptr, ASys, AExporter, AFileHandler);
    return ExecutePackageExport(
        ui::TModalHost::GetDefaultOwner(), QStringLiteral("导出施工电子资格预审申请CYS文件"), &frame);
}
