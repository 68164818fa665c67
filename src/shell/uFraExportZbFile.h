// The tender package export wizard, and the package writing the four package exports share:
// the work folder, the body files, the chosen files and attachment lists, placeholders, and a
// target that only changes when the whole package was written.
#pragma once

#include "uAppIntf.h"
#include "uDmlValue.h"
#include "uFraSelectFiles.h"
#include "uFrmExecuter.h"
#include "uFrmJsbChild.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

class IJsbFileHandler;

// One file of the body folder: written into the work folder by Write (answering an error
// text, empty when written) and added as BodyFolder + "\" + FileName. A data XML the other side
// imports (Imported) is held to the XML reader's limit as well.
struct TPackageBodyFile {
    QString FileName;
    std::function<QString(const QString& APath)> Write;
    bool Imported = false;
};

// A chosen file copied byte for byte as Folder + "\" + EntryName; an empty SourcePath or a
// missing file gives the placeholder Folder instead.
struct TPackageChosenFile {
    QString Folder;
    QString EntryName;
    QString SourcePath;
};

// An attachment list written under Folder when Enabled; with PlaceholderWhenNone, the
// placeholder Folder when it wrote nothing.
struct TPackageFileList {
    QString Folder;
    const ui::TFraSelectFiles* Files = nullptr;
    bool Enabled = true;
    bool PlaceholderWhenNone = false;
};

// What one package holds, in the order written.
struct TPackageContent {
    QString BodyFolder;
    // The tender writes the placeholder BodyFolder when the body folder cannot be made.
    bool BodyPlaceholder = false;
    std::vector<TPackageBodyFile> Body;
    std::vector<TPackageChosenFile> Files;
    std::vector<TPackageFileList> Lists;
};

// Writes the package to ATarget. The body files are written in a fresh work folder
// "<private temp>/科途技术标/{GUID}", removed afterwards in every case ("科途技术标" too when no
// other export is under way). A package the new-document load would refuse is not written: more
// entries than ACaps.MaxEntries, an entry over ACaps.EntryCap or all over ACaps.PackageCap stop
// the export before anything is packed (the chosen files and lists are counted before the body
// files are made). Throws Exception with the text to show on any failure, naming the package;
// the target then stays as it was (absent, or the old package).
void WritePackage(const QString& ATarget, const TPackageContent& AContent, IPathService* APaths,
    const TOrigDataCaps& ACaps = {});

// The typed target name trimmed, with AExt (".CZB") appended when its file-name part holds no
// "."; empty for an empty name.
QString PackageTargetName(const QString& ATyped, const QString& AExt);

// The start of the other side's document: a new value file over ADictTemplate (its load
// messages ignored), the data XML ASourceXml imported as a new document's source is, exported
// through AExportTemplate (standard codes only) into ADestFile. Answers an error text, empty
// when written.
QString DerivePackageFormatXml(IJsbService* ASys, const QString& ADictTemplate,
    const QString& AExportTemplate, const QString& ASourceXml, const QString& ADestFile);

// Exports the document's data XML through ATemplate (standard codes only); an error text or empty.
QString ExportPackageDataXml(
    IJsbFileHandler* AFileHandler, const QString& ATemplate, const QString& ADestFile);

// The program folder of the service, without a trailing separator.
QString PackageProgramFolder(IJsbService* ASys);
// A file (not a folder) exists at the path; false for an empty path.
bool PackageFileExists(const QString& APath);
// Asks before an existing target is replaced (AReplaceTitle) or its missing folder created
// (AFolderTitle); "创建导出目录失败" focuses AFileEdit. False to stop the export.
bool ConfirmPackageTarget(
    const QString& ATarget, const QString& AReplaceTitle, const QString& AFolderTitle, QWidget* AFileEdit);
// A line edit with its text hint, a "..." button with its hint, and the two side by side.
QLineEdit* PackageHintedEdit(QWidget* AOwner, const QString& AHint);
QToolButton* PackageDotsButton(QWidget* AOwner, const QString& AHint);
QHBoxLayout* PackageFileRow(QLineEdit* AEdit, QToolButton* AButton);
// The attachment selectors' open request from a filter of the "desc|*.x" form.
ui::TFileRequest PackageOtherFilesRequest(const QString& AFilter, const QString& ATitle = {});
// Shows AMessage and focuses AField (when given); answers the empty path of a stopped export.
QString RefusePackageExport(const QString& AMessage, QWidget* AField);
// The PDF body file through the exporter; "导出PDF文件失败" when it wrote nothing, followed on a
// line of its own by the exporter's reason when it gave one.
TPackageBodyFile PackagePdfFile(IDocExporter* AExporter, const QString& AFileName);
// The folder of the document's file with a trailing separator, empty for an unsaved one.
QString PackageDocumentFolder(TDmlValue* AValueFile);

// The amendment box under AFrame: ticked, it shows (made with its selector the first time) and
// the dialog grows by its height; unticked, it hides and the dialog shrinks back.
void ToggleAmendmentBox(QWidget* AFrame, QCheckBox* ACheck, QGroupBox* ABox, ui::TFraSelectFiles*& AFiles);
// The attachment list and the amendment list of a package.
std::vector<TPackageFileList> PackageAttachmentLists(const ui::TFraSelectFiles* AOtherFiles,
    bool AForceOtherDir, const ui::TFraSelectFiles* AAmendments, bool AAmendmentsTicked);

// The data XML (ADataName through ADataTemplate) and the other side's format derived from it
// (AFormatName over AFormatDict and AFormatTemplate), in that order.
std::vector<TPackageBodyFile> PackageDataAndFormatFiles(IJsbService* ASys, IJsbFileHandler* AFileHandler,
    const QString& ADataName, const QString& ADataTemplate, const QString& AFormatName,
    const QString& AFormatDict, const QString& AFormatTemplate);

// Fills the attachment selector with the files stored in the document.
void PickPackageAttachments(ui::TFraSelectFiles* AFiles, TDmlData* AData, TDmlValue* AValueFile);

// Writes the package (WritePackage, with the caps of the service's options); the target, or empty
// after its message was shown. Attachments the lists renamed (RenameNotes) are then named in a
// message.
QString WritePackageOrRefuse(const QString& ATarget, const TPackageContent& AContent, IJsbService* ASys);
// The save dialog of a package: the chosen name goes to ASaveFileName and AEdit.
void SelectPackageTarget(const QString& ATitle, const QString& AFilter, const QString& ADefExt,
    QString& ASaveFileName, QLineEdit* AEdit);
// A step box holding a label over a file edit with its button.
void LayoutPackageFileStep(QGroupBox* ABox, QLabel* ALabel, QLineEdit* AEdit, QToolButton* AButton);

// Shows an export frame in the executor dialog (execute button "导出", nothing to accept): the
// execute event runs its DoExport and is done when the returned package exists. The package's
// path after OK, else empty.
template <class T> QString ExecutePackageExport(QWidget* AOwner, const QString& ATitle, T* AFrame)
{
    QString written;
    const bool ok = ui::TFrmExecuter::Execute<T>(
        AOwner, ATitle, QStringLiteral("导出"), AFrame, [](T*, bool&) {},
        [&written](T* content, QString&, bool& result) {
            written = content->DoExport();
            result = PackageFileExists(written);
        });
    return ok ? written : QString();
}

// The tender export: one frame per call.
class TFraExportZbFile : public QWidget {
public:
    TFraExportZbFile(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);
    ~TFraExportZbFile() override;

    // Shows the wizard; the written package's path, or empty.
    static QString Execute(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);

    // Checks the fields, asks where needed and writes the package; its path, or empty when a
    // check failed (its message shown) or a question was answered No.
    QString DoExport();
    void btnSelectFileNameClick();
    void btnSelectZbQdFileNameClick();
    void btnSelectZbZgXjPDFFileNameClick();
    void ckbBcClick();

    QGroupBox* grp1;
    QLabel* lblFileName;
    QLineEdit* edtFileName;
    QToolButton* btnSelectFileName;
    QGroupBox* grp2;
    QLabel* lbl1;
    QLineEdit* edtZbQdFileName;
    QToolButton* btnSelectZbQdFileName;
    QLabel* lbl2;
    QLineEdit* edtZbZgXjPDFFileName;
    QToolButton* btnSelectZbZgXjPDFFileName;
    QGroupBox* grpOtherFiles;
    QLabel* lblHint;
    QCheckBox* ckbForceOtherDir;
    QCheckBox* ckbBc;
    QGroupBox* grpBz;
    ui::TFraSelectFiles* FFraOtherFiles;
    ui::TFraSelectFiles* FFraBcFiles = nullptr;

private:
    void FillDefaults();

    IJsbService* FSys;
    IDocExporter* FExporter;
    IJsbFileHandler* FFileHandler;
    TDmlData* FData;
    TDmlValue* FValueFile;
    QString FSaveFileName; // the save dialog's file name
};
