// The prequalification package export wizard.
#include "uFraExportZgYsFile.h"

#include "uDialogUtils.h"
#include "uExportUtils.h"
#include "uFrmExecuter.h"
#include "uJsbFileHandlerIntf.h"

#include <QFileInfo>
#include <QVBoxLayout>

// Collects the target name, attachments and amendments for a .CZY package in a wizard frame, and
// writes the package from them and the open document. Execute shows the frame in the executor
// dialog, whose execute event calls DoExport; that fills a TPackageContent and leaves the writing
// to the shared package functions. The constructor reads the data and value file from AFileHandler
// at once, so the handler must not be null and must outlive the frame.
TFraExportZgYsFile::TFraExportZgYsFile(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
    : QWidget(AOwner)
    , grp1(new QGroupBox(QStringLiteral("第一步"), this))
    , lblFileName(new QLabel(QStringLiteral("确定施工电子资格预审文件名称(*.CZY)："), grp1))
    , edtFileName(PackageHintedEdit(grp1, QStringLiteral("请输入施工电子资格预审CZY文件名称")))
    , btnSelectFileName(PackageDotsButton(grp1, QStringLiteral("点击选择导出的施工电子资格预审文件名称")))
    , grpOtherFiles(new QGroupBox(QStringLiteral("第二步 添加其他附件资料文件"), this))
    , ckbForceOtherDir(new QCheckBox(QStringLiteral("含空目录"), this))
    , ckbBc(new QCheckBox(QStringLiteral("添加补正说明文件（如有）"), this))
    , grpBz(new QGroupBox(this))
    , FFraOtherFiles(new ui::TFraSelectFiles(grpOtherFiles,
          PackageOtherFilesRequest(
              QStringLiteral("PDF文件(*.PDF)|*.PDF"), QStringLiteral("其他附件资料PDF文件")),
          QStringLiteral("附件资料文件")))
    , FSys(ASys)
    , FExporter(AExporter)
    , FFileHandler(AFileHandler)
    , FData(AFileHandler->Data())
    , FValueFile(AFileHandler->ValueFile())
{
    setObjectName(QStringLiteral("FraExportZgYsFile"));
    FFraOtherFiles->setObjectName(QStringLiteral("FraOtherFiles"));
    LayoutPackageFileStep(grp1, lblFileName, edtFileName, btnSelectFileName);
    (new QVBoxLayout(grpOtherFiles))->addWidget(FFraOtherFiles);
    grpOtherFiles->setMinimumHeight(170);
    auto* checks = new QHBoxLayout;
    checks->addWidget(ckbForceOtherDir);
    checks->addWidget(ckbBc);
    checks->addStretch();
    // Only an empty layout for now: FFraBcFiles stays null until ckbBc is first ticked and
    // ToggleAmendmentBox makes the selector.
    new QVBoxLayout(grpBz);
    grpBz->setFixedHeight(150);
    grpBz->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grp1);
    layout->addWidget(grpOtherFiles);
    layout->addLayout(checks);
    layout->addWidget(grpBz);
    resize(560, 340);
    connect(btnSelectFileName, &QToolButton::clicked, this, [this] { btnSelectFileNameClick(); });
    // clicked fires on a user's click but not on setChecked, so ticking the box from code would
    // not show grpBz.
    connect(ckbBc, &QCheckBox::clicked, this, [this] { ckbBcClick(); });

    FSaveFileName
        = PackageDocumentFolder(FValueFile) + FFileHandler->FindProjectCode() + QStringLiteral("ZY.CZY");
    edtFileName->setText(FSaveFileName);
    PickPackageAttachments(FFraOtherFiles, FData, FValueFile);
}

TFraExportZgYsFile::~TFraExportZgYsFile() = default;

void TFraExportZgYsFile::btnSelectFileNameClick()
{
    SelectPackageTarget(QStringLiteral("导出施工电子资格预审文件(*.CZY)"),
        QStringLiteral("施工电子资格预审文件(*.CZY)|*.CZY"), QStringLiteral("CZY"), FSaveFileName,
        edtFileName);
}

void TFraExportZgYsFile::ckbBcClick()
{
    ToggleAmendmentBox(this, ckbBc, grpBz, FFraBcFiles);
}

QString TFraExportZgYsFile::DoExport()
{
    const QString program = PackageProgramFolder(FSys);
    const QString zyExport = ExportTemplateFileName(program, vfkZgYs);
    const QString ysExport = ExportTemplateFileName(program, vfkZgYsSq);
    const QString ysDict = DictTemplateFileName(program, vfkZgYsSq);
    // The templates are checked before any question is asked. No field can cure a missing one,
    // hence the null focus widget.
    if (!PackageFileExists(zyExport))
        return RefusePackageExport(QStringLiteral("未找到资格预审数据导出模板文件"), nullptr);
    if (!PackageFileExists(ysExport))
        return RefusePackageExport(QStringLiteral("未找到资格预审申请格式数据导出模板文件"), nullptr);
    if (!PackageFileExists(ysDict))
        return RefusePackageExport(QStringLiteral("未找到资格预审申请格式数据模板文件"), nullptr);
    // The edit's text counts here, not FSaveFileName, since the user may have typed over it: "A01"
    // becomes "A01.CZY", while "A01.x" keeps its own extension.
    const QString target = PackageTargetName(edtFileName->text(), QStringLiteral(".CZY"));
    if (target.isEmpty())
        return RefusePackageExport(QStringLiteral("请输入要导出的施工电子资格预审CZY文件名称"), edtFileName);
    if (!ConfirmPackageTarget(target, QStringLiteral("导出施工电子资格预审CZY文件"),
            QStringLiteral("导出施工电子资格预审文件"), edtFileName))
        return {};

    const QString code = FFileHandler->FindProjectCode();
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子资格预审正文");
    // The body names follow the project code, whatever the target is called: A01 gives A01ZY.XML
    // and A01YSGS.XML. The dictionary goes before the export template; both are QStrings, so a
    // swap would still compile.
    content.Body = PackageDataAndFormatFiles(FSys, FFileHandler, code + QStringLiteral("ZY.XML"), zyExport,
        code + QStringLiteral("YSGS.XML"), ysDict, ysExport);
    content.Body.push_back(PackagePdfFile(FExporter, code + QStringLiteral("ZY.PDF")));
    content.Lists = PackageAttachmentLists(
        FFraOtherFiles, ckbForceOtherDir->isChecked(), FFraBcFiles, ckbBc->isChecked());
    // An empty result means the message was already shown, so the export just stops.
    if (WritePackageOrRefuse(target, content, FSys).isEmpty())
        return {};
    return target;
}

QString TFraExportZgYsFile::Execute(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
{
    // The frame lives on the stack and so gets no parent that would delete it; AOwner goes to the
    // dialog instead.
    TFraExportZgYsFile frame(nullptr, ASys, AExporter, AFileHandler);
    return ExecutePackageExport(AOwner, QStringLiteral("导出施工电子资格预审CZY文件"), &frame);
}
