// The bid package export wizard.
#include "uFraExportTbFile.h"

#include "uDialogUtils.h"
#include "uExportUtils.h"
#include "uFrmExecuter.h"
#include "uJsbFileHandlerIntf.h"

#include <QFileInfo>
#include <QVBoxLayout>

// Collects the parts of a bid package in a three-step form and writes them into one .CTB file. The
// constructor builds the widgets and fills in proposals derived from the document's folder and
// project code; the buttons merely replace the texts of the edit fields. DoExport reads the fields
// back, checks them, asks about the target, then describes the contents as a TPackageContent and
// leaves the writing to the shared package functions. An empty result stands for a refusal or a
// declined question, a path for a written package.
TFraExportTbFile::TFraExportTbFile(
    QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
    : QWidget(AOwner)
    , grp1(new QGroupBox(QStringLiteral("第一步"), this))
    , lblFileName(new QLabel(QStringLiteral("确定施工电子投标文件名称(*.CTB)："), grp1))
    , edtFileName(PackageHintedEdit(grp1, QStringLiteral("请输入施工电子投标文件名称")))
    , btnSelectFileName(PackageDotsButton(grp1, QStringLiteral("点击选择导出的电子投标文件名称")))
    , grp2(new QGroupBox(QStringLiteral("第二步"), this))
    , lbl1(new QLabel(QStringLiteral("选择投标工程量清单数据文件(*.TBQD或*.XML)："), grp2))
    , edtTbQdFileName(PackageHintedEdit(grp2, QStringLiteral("投标工程量清单数据文件名称")))
    , btnSelectTbQdFileName(PackageDotsButton(grp2, QStringLiteral("点击选择导出的施工电子投标文件名称")))
    , grpOtherFiles(new QGroupBox(QStringLiteral("第三步 添加其他附件资料文件"), this))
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
    setObjectName(QStringLiteral("FraExportTbFile"));
    LayoutPackageFileStep(grp1, lblFileName, edtFileName, btnSelectFileName);
    LayoutPackageFileStep(grp2, lbl1, edtTbQdFileName, btnSelectTbQdFileName);
    (new QVBoxLayout(grpOtherFiles))->addWidget(FFraOtherFiles);
    grpOtherFiles->setMinimumHeight(170);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grp1);
    layout->addWidget(grp2);
    layout->addWidget(grpOtherFiles);
    layout->addWidget(ckbForceOtherDir);
    resize(560, 400);
    connect(btnSelectFileName, &QToolButton::clicked, this, [this] { btnSelectFileNameClick(); });
    connect(btnSelectTbQdFileName, &QToolButton::clicked, this, [this] { btnSelectTbQdFileNameClick(); });
    // Comes last because it writes into the edits and the attachment frame built above.
    FillDefaults();
}

TFraExportTbFile::~TFraExportTbFile() = default;

void TFraExportTbFile::FillDefaults()
{
    // Empty when the document has no file name; the proposals are then bare names. With folder
    // "/d/" and code "P1" the target becomes "/d/P1TB.CTB", without a folder "P1TB.CTB".
    const QString folder = PackageDocumentFolder(FValueFile);
    const QString code = FFileHandler->FindProjectCode();
    FSaveFileName = folder + code + QStringLiteral("TB.CTB");
    edtFileName->setText(FSaveFileName);
    // A name stored by an earlier export wins over the search below, even when that file has gone
    // since; DoExport tests for it.
    const QString stored = FValueFile->FindTBQDFileName();
    if (!stored.isEmpty())
        edtTbQdFileName->setText(stored);
    else
        for (const char* suffix : {"TB.TBQD", "TBQD.XML"})
            if (PackageFileExists(folder + code + QString::fromLatin1(suffix))) {
                // The first suffix that exists is taken. When neither does, the field stays empty
                // and DoExport asks for the file.
                edtTbQdFileName->setText(folder + code + QString::fromLatin1(suffix));
                break;
            }
    PickPackageAttachments(FFraOtherFiles, FData, FValueFile);
}

void TFraExportTbFile::btnSelectFileNameClick()
{
    SelectPackageTarget(QStringLiteral("导出施工电子投标文件(*.CTB)"),
        QStringLiteral("施工电子投标文件(*.CTB)|*.CTB"), QStringLiteral("CTB"), FSaveFileName, edtFileName);
}

void TFraExportTbFile::btnSelectTbQdFileNameClick()
{
    QString name;
    if (ui::Dialog::OpenFile(QStringLiteral("选择投标工程量清单数据文件"),
            QStringLiteral(
                "投标工程量清单数据文件(*.TBQD或*.XML)|*.TBQD;*XML|投标工程量清单ZBQD文件(*.TBQD)|*.TBQD|"
                "投标工程量清单XML文件(*.XML)|*.XML"),
            name, QStringLiteral("ZBQD"), {}))
        edtTbQdFileName->setText(name);
}

QString TFraExportTbFile::DoExport()
{
    // The template depends on the document's kind. It is checked before the fields, and without a
    // field to focus, because nothing typed in the form can supply it.
    const QString exportTemplate = ExportTemplateFileName(PackageProgramFolder(FSys), FValueFile->FileKind());
    if (!PackageFileExists(exportTemplate))
        return RefusePackageExport(QStringLiteral("未找到投标数据导出模板文件"), nullptr);
    const QString target = PackageTargetName(edtFileName->text(), QStringLiteral(".CTB"));
    if (target.isEmpty())
        return RefusePackageExport(QStringLiteral("请输入要导出的施工电子投标CTB文件名称"), edtFileName);
    // The trimmed name is what gets tested and packed, while the messages quote the field's text
    // unchanged.
    const QString bill = edtTbQdFileName->text().trimmed();
    if (bill.isEmpty())
        return RefusePackageExport(
            QStringLiteral("请选择投标工程量清单数据文件(*.TBQD或*.XML)"), edtTbQdFileName);
    if (!PackageFileExists(bill))
        return RefusePackageExport(
            QStringLiteral("请确认文件[%1]是否已经存在").arg(edtTbQdFileName->text()), edtTbQdFileName);
    const QString title = QStringLiteral("导出施工电子投标文件");
    // Asked after the checks, so nobody agrees to overwrite a file for an export that is then
    // refused over a missing bill.
    if (!ConfirmPackageTarget(target, title, title, edtFileName))
        return {};

    // The names inside the package come from the project code, not from the names of the chosen
    // files.
    const QString code = FFileHandler->FindProjectCode();
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子投标正文");
    content.Body = {{code + QStringLiteral("TB.XML"),
                        [this, exportTemplate](const QString& path) {
                            return ExportPackageDataXml(FFileHandler, exportTemplate, path);
                        }},
        PackagePdfFile(FExporter, code + QStringLiteral("TB.PDF"))};
    content.Files = {{QStringLiteral("工程量清单"), code + QStringLiteral("TBQD.XML"), bill}};
    // The list takes part even when no file was chosen; the tick then decides whether its empty
    // folder is written.
    content.Lists
        = {{QStringLiteral("其他附件资料文件"), FFraOtherFiles, true, ckbForceOtherDir->isChecked()}};
    // A failed write leaves here, before the bill's name is stored, so the document keeps its
    // former one.
    if (WritePackageOrRefuse(target, content, FSys).isEmpty())
        return {};
    // Kept as typed, so the next export proposes the same text.
    FValueFile->SetTBQDFileName(edtTbQdFileName->text());
    return target;
}

QString TFraExportTbFile::Execute(IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler)
{
    // Lives on the stack without an owner: a Qt parent still holding it at its own end would
    // delete it a second time.
    TFraExportTbFile frame(nullptr, ASys, AExporter, AFileHandler);
    return ExecutePackageExport(
        ui::TModalHost::GetDefaultOwner(), QStringLiteral("导出施工电子投标CTB文件"), &frame);
}
