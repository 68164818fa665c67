// Opening, saving and closing project files: the value file's open with the conversion of a file
// a newer version wrote, the save and save-as commands, and the close query of a document window.
#include "uFrmJsbMain_Files.h"

#include "uActionLog.h"
#include "uDialogUtils.h"
#include "uDmlValue.h"
#include "uFileHelpers.h"
#include "uFileSystem.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uHourglass.h"
#include "uJsbDocWindow.h"
#include "uPathService.h"
#include "uRecentFiles.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Format.h"
#include "uSFDataSet_Storage.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QUuid>

namespace {

const QString kBadFileData = QStringLiteral("文件数据异常");
const QString kDamagedFile = QStringLiteral("文件不可识别或已损坏！");

// What the user reads when a project file cannot be opened: the system's words and the file.
// The dataset's own text (record and stream names, offsets) is for the log.
Exception DamagedFileError(const QString& AFileName, const QString& ATechnical)
{
    qWarning("%s", qPrintable(QStringLiteral("open %1: %2").arg(AFileName, ATechnical)));
    return Exception(kDamagedFile + QStringLiteral("\r\n文件：") + AFileName);
}
const QString kUpgradeProgram = QStringLiteral("请升级软件版本");
// Follows the file name in the caption of a document opened to read.
const QString kReadOnlyCaption = QStringLiteral(" [只读]");

// Declares on the closed ADataSet, over the classes it has, every class and field the stored file
// AFileName adds. The file records data fields only; aggregates come from the declared classes.
// Raises "文件数据异常" when the file's definitions cannot be read.
void DeclareStoredDefinitions(TSFDataSet& ADataSet, const QString& AFileName)
{
    TSFDataSet stored(QStringLiteral("sdStored"));
    stored.DatabaseName = AFileName;
    if (!stored.LoadDefinitions())
        throw Exception(kBadFileData);
    ADataSet.BeginDefinition();
    for (int i = 0; i < stored.Classes().Count(); ++i) {
        auto* from = static_cast<TSFClass*>(stored.Classes().GetSClass(i));
        auto* cls = static_cast<TSFClass*>(ADataSet.GetSClassByName(from->DefName()));
        if (!cls)
            cls = TSFClass::CreateNew(&ADataSet, from->DefName(), from->Caption());
        for (int f = 0; f < from->Count(); ++f) {
            auto* field = static_cast<TSFRowField*>(from->Fields(f));
            if (!cls->GetFieldByName(field->FieldName()))
                TSFRowField::CreateNew(
                    cls, field->FieldType(), rfoData, field->FieldName(), field->Caption(), field->Length());
        }
    }
    ADataSet.EndDefinition();
}

// Copies a newer version's file into a new value file of the current format saved as ACopyFile;
// raises whatever the copy or the save raises.
void WriteCurrentFormatCopy(TSFDataSet& ASource, TValueFileKind AKind, const QString& ACopyFile)
{
    // Rows of a stored file come as stubs; the copy needs the whole tree.
    ASource.SFRoot()->LoadStubs(true);
    TDmlValue copy;
    copy.OpenAsNew(AKind);
    TSFRowItemHelper::AssignFields(copy.Root(), ASource.SFRoot(), true, false);
    TSFRowItemHelper::CopyChildrenFrom(copy.Root(), ASource.SFRoot(), true, false);
    copy.sd.DatabaseName = ACopyFile;
    SaveJsbValueFile(copy, false);
}

// Opens AValueFile from AFileName over our own definitions, dropping the data fields a newer
// version added to tables we know: what a copy into the current format loses as well, without
// copying every row and stored file. False, with the dataset closed, when that is not enough
// (tables, aggregates or stored files we do not know, a file another program holds, damage):
// the copy then decides.
bool OpenDroppingNewerFields(TDmlValue& AValueFile, const QString& AFileName)
{
    AValueFile.sd.DatabaseName = AFileName;
    AValueFile.sd.FiledHashSize = TSFDataSet::shsMini;
    try {
        AValueFile.sd.Open(true);
    } catch (const std::exception&) {
        AValueFile.sd.Close();
        return false;
    }
    return true;
}

// Asks whether the file AVersion wrote is to be converted.
bool ConfirmConversion(const QString& AVersion)
{
    using namespace ui;
    return TDialogUtils::Show(QStringLiteral("该文件使用更高软件版本编辑过, 是否尝试进行转换后打开? \r("
                                             "如要确保数据准确，请下载安装版本[%1])")
                                  .arg(AVersion),
               QStringLiteral("打开文件"), MB_YESNO | MB_ICONQUESTION)
        == mrYes;
}

// The root's text of the field named like AField; empty when the root or the field is missing.
TSFRowField* SameNamedRootField(TSFDataSet& ADataSet, const TSFRowField* AField)
{
    TSFRowItem* root = ADataSet.SFRoot();
    return root ? root->GetFieldByName(AField->FieldName()) : nullptr;
}

// Whether another holder has the project file: its own lock, or the lock an open document
// holds beside it.
bool ProjectFileInUse(const QString& AFileName)
{
    if (IsFileInUse(AFileName))
        return true;
    try {
        sfdb_storage::LockDatabase(AFileName);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

bool OpenJsbValueFile(TDmlValue& AValueFile, const QString& AFileName)
{
    AValueFile.sd.DatabaseName = AFileName;
    AValueFile.sd.FiledHashSize = TSFDataSet::shsMini;
    try {
        AValueFile.sd.Open();
    } catch (const EUnRecognized&) {
        AValueFile.sd.Close();
        return false;
    }
    return true;
}

bool ConvertNewerVersionFile(
    const QString& AFileName, TDmlValue& AValueFile, const QString& ATempFolder, QString& ACopyFile)
{
    using namespace ui;
    ACopyFile.clear();
    if (OpenDroppingNewerFields(AValueFile, AFileName)) {
        TSFRowItem* root = AValueFile.sd.SFRoot();
        const QString version = root ? root->GetPropAsString(AValueFile.sd_Root_LastEditVersion) : QString();
        if (version.isEmpty()) {
            AValueFile.sd.Close();
            TDialogUtils::Show(kBadFileData);
            return false;
        }
        if (!ConfirmConversion(version)) {
            AValueFile.sd.Close();
            return false;
        }
        return true;
    }
    QString copyFile;
    {
        // The file read with its own definitions joined to ours.
        TDmlValue newer;
        TSFDataSet& source = newer.sd;
        source.DatabaseName = AFileName;
        TSFRowField* versionField = nullptr;
        TSFRowField* kindField = nullptr;
        try {
            DeclareStoredDefinitions(source, AFileName);
            source.SetReadOnly(true);
            source.FiledHashSize = TSFDataSet::shsMini;
            source.Open();
            versionField = SameNamedRootField(source, AValueFile.sd_Root_LastEditVersion);
            kindField = SameNamedRootField(source, AValueFile.sd_Root_Kind);
        } catch (const std::exception&) {
            versionField = nullptr;
        }
        const QString version = versionField ? source.SFRoot()->GetPropAsString(versionField) : QString();
        if (version.isEmpty()) {
            TDialogUtils::Show(kBadFileData);
            return false;
        }
        if (!ConfirmConversion(version))
            return false;
        if (!kindField) {
            TDialogUtils::Show(kBadFileData);
            return false;
        }
        if (ATempFolder.isEmpty() || !QDir().mkpath(ATempFolder)) {
            TDialogUtils::Show(kUpgradeProgram);
            return false;
        }
        copyFile = QDir(ATempFolder).filePath(QUuid::createUuid().toString());
        const int kind = source.SFRoot()->GetPropAsInteger(kindField);
        try {
            WriteCurrentFormatCopy(
                source, kind >= 0 && kind < ValueFileKindCount ? TValueFileKind(kind) : vfkZb, copyFile);
        } catch (const std::exception&) {
            QFile::remove(copyFile);
            TDialogUtils::Show(QStringLiteral("尝试打开高版本文件失败, 请升级软件版本"));
            return false;
        }
    }
    if (!QFileInfo::exists(copyFile)) {
        TDialogUtils::Show(kUpgradeProgram);
        return false;
    }
    try {
        if (!OpenJsbValueFile(AValueFile, copyFile))
            throw Exception(kUpgradeProgram);
    } catch (...) {
        QFile::remove(copyFile);
        throw;
    }
    AValueFile.sd.DatabaseName = AFileName;
    ACopyFile = copyFile;
    return true;
}

void SaveJsbValueFile(TDmlValue& AValueFile, bool AStampVersion)
{
    if (AStampVersion)
        AValueFile.SetCurrAppVersion(kJsbAppVersion);
    switch (AValueFile.sd.SaveToDatabase(true)) {
    case TSFDataSet::TSaveResult::Saved:
    case TSFDataSet::TSaveResult::NothingToSave:
        return;
    case TSFDataSet::TSaveResult::RefusedReadOnly:
        throw Exception(QStringLiteral("文件以只读方式打开，不能保存！"));
    case TSFDataSet::TSaveResult::RefusedPendingWork:
        throw Exception(QStringLiteral("数据正在处理中，请稍后再保存！"));
    case TSFDataSet::TSaveResult::NotActive:
        throw Exception(QStringLiteral("Dataset not active!"));
    }
}

QString ProjectFileNameOf(const QString& AChosen)
{
    const qsizetype slash = AChosen.lastIndexOf(u'/');
    const qsizetype dot = AChosen.lastIndexOf(u'.');
    const QString stem = dot > slash ? AChosen.left(dot) : AChosen;
    return stem + u'.' + kProjectFileExt;
}

// ---- the main window's part

namespace {

// Runs the main window's close query when a document's sub-window is asked to close.
class TChildCloseQuery final : public QObject {
public:
    TChildCloseQuery(TFrmJsbMain* AOwner, IJsbDocWindow* AChild, QObject* AParent)
        : QObject(AParent)
        , FOwner(AOwner)
        , FChild(AChild)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && !FOwner->SaveChildOnClose(FChild)) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TFrmJsbMain* FOwner;
    IJsbDocWindow* FChild;
};

// The document window's value file and the name it proposes for a first save.
TDmlValue* ValueFileOf(IJsbDocWindow* AChild)
{
    if (!AChild)
        return nullptr;
    if (TDmlValue* valueFile = AChild->DocValueFile())
        return valueFile;
    auto* child = dynamic_cast<TFrmJsbChild*>(AChild);
    return child ? child->ValueFile() : nullptr;
}

QString DefFileNameOf(IJsbDocWindow* AChild)
{
    QString name = AChild->DocDefFileName();
    auto* child = dynamic_cast<TFrmJsbChild*>(AChild);
    if (name.isEmpty() && child && child->FileHandler())
        name = child->FileHandler()->FindDefFileName();
    return name;
}

// Shows the text of an exception a command raised; false for the caller's result.
template <class F> bool ShowingErrors(F&& command)
{
    try {
        return command();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

void TFrmJsbMain::buildFileActions()
{
    ChildCreator = [this](std::unique_ptr<TDmlValue> valueFile) -> QWidget* {
        return new TFrmJsbChild(nullptr, false, std::move(valueFile), this);
    };
}

bool TFrmJsbMain::OpenReadCopy(
    TDmlValue& AValueFile, const QString& AFileName, QString& ACopyFile, bool& ANewer)
{
    ACopyFile.clear();
    ANewer = false;
    const IPathPtr tempPath = FPathService ? FPathService->MyTempPath() : nullptr;
    QFile source(AFileName);
    if (!tempPath || !source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    source.close();
    const QString folder = tempPath->GetFullName();
    const QString copy = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral(".kjsb"));
    try {
        platform::fileSystem().makeDirectories(folder);
        platform::fileSystem().writeFileAtomically(copy, bytes);
        // A newer version's file is converted from the copy, never from the original.
        ANewer = !OpenJsbValueFile(AValueFile, copy);
    } catch (const std::exception&) {
        AValueFile.sd.Close();
        QFile::remove(copy);
        return false;
    }
    ACopyFile = copy;
    return true;
}

bool TFrmJsbMain::OpenDocumentFile(const QString& fileName)
{
    auto valueFile = std::make_unique<TDmlValue>();
    bool newer = false;
    QString readCopy;
    {
        platform::gui::THourglass hourglass;
        try {
            newer = !OpenJsbValueFile(*valueFile, fileName);
        } catch (const std::exception& e) {
            const QString technical = QString::fromUtf8(e.what());
            // A sound file this session cannot write (read-only, in a read-only folder, held by
            // another program) opens to read; anything else is damage.
            valueFile = std::make_unique<TDmlValue>();
            if (!OpenReadCopy(*valueFile, fileName, readCopy, newer))
                throw DamagedFileError(fileName, technical);
        }
    }
    // Every copy made on the way goes with the window, or at once when no window comes.
    QStringList copies;
    if (!readCopy.isEmpty())
        copies << readCopy;
    const auto dropCopies = [&copies] {
        for (const QString& copy : std::as_const(copies))
            QFile::remove(copy);
    };
    FConvertedCopy.clear();
    if (newer) {
        bool converted = false;
        try {
            // A file opened to read is converted from its private copy: the original is never
            // written, not even by a conversion in place.
            converted = ConvertNewerVersionFile(readCopy.isEmpty() ? fileName : readCopy, valueFile.get());
        } catch (const std::exception& e) {
            dropCopies();
            // The conversion's own refusals are the system's texts already; the dataset's are not.
            const QString message = QString::fromUtf8(e.what());
            if (message == kBadFileData || message.contains(kUpgradeProgram))
                throw;
            throw DamagedFileError(fileName, message);
        }
        if (!converted) {
            dropCopies();
            return false;
        }
        if (!FConvertedCopy.isEmpty())
            copies << std::exchange(FConvertedCopy, QString());
    }
    // A document opened to read keeps the name it came from; saving asks for another.
    if (!readCopy.isEmpty())
        valueFile->sd.DatabaseName = fileName;
    QWidget* child = nullptr;
    try {
        platform::gui::THourglass hourglass;
        child = ChildCreator ? ChildCreator(std::move(valueFile)) : nullptr;
    } catch (...) {
        dropCopies();
        throw;
    }
    if (!child) {
        valueFile.reset();
        dropCopies();
        return false;
    }
    if (!copies.isEmpty())
        connect(child, &QObject::destroyed, [copies] {
            for (const QString& copy : copies)
                QFile::remove(copy);
        });
    child->setWindowTitle(fileName);
    if (!readCopy.isEmpty()) {
        const TDmlValue* opened = ValueFileOf(dynamic_cast<IJsbDocWindow*>(child));
        FReadCopies.insert(opened);
        connect(child, &QObject::destroyed, this, [this, opened] { FReadCopies.remove(opened); });
        child->setWindowTitle(fileName + kReadOnlyCaption);
    }
    TieChild(child);
    return true;
}

bool TFrmJsbMain::ConvertNewerVersionFile(const QString& fileName, TDmlValue* valueFile)
{
    const IPathPtr tempPath = FPathService->MyTempPath();
    const QString temp = tempPath ? tempPath->GetFullName() : QString();
    return ::ConvertNewerVersionFile(fileName, *valueFile, temp, FConvertedCopy);
}

QMdiSubWindow* TFrmJsbMain::TieChild(QWidget* child)
{
    QMdiSubWindow* sub = FMdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* doc = dynamic_cast<IJsbDocWindow*>(child))
        sub->installEventFilter(new TChildCloseQuery(this, doc, sub));
    if (auto* real = qobject_cast<TFrmJsbChild*>(child))
        TieChildEvents(real);
    // A closed document returns to the recent list's file at once.
    connect(sub, &QObject::destroyed, FRecentFiles, [recent = FRecentFiles] { recent->SaveRecentFiles(); });
    sub->showMaximized();
    return sub;
}

bool TFrmJsbMain::SaveChildFile(IJsbDocWindow* child)
{
    using namespace ui;
    TDmlValue* valueFile = ValueFileOf(child);
    if (!valueFile)
        return false;
    const bool readCopy = FReadCopies.contains(valueFile);
    const QString oldReadName = valueFile->sd.DatabaseName;
    const QString oldName = readCopy ? QString() : valueFile->sd.DatabaseName;
    if (oldName.isEmpty()) {
        // A document opened to read proposes its own name: the user picks another place.
        QString name = readCopy ? valueFile->sd.DatabaseName : DefFileNameOf(child);
        if (!Dialog::SaveFile(QString(), kProjectFileFilter, name, {}, kProjectFileExt))
            return false;
        name = ProjectFileNameOf(name);
        if (QFileInfo::exists(name)) {
            if (TDialogUtils::Show(
                    QStringLiteral("已选择的文件名称已经存在, 即将被覆盖，是否继续？\r\n") + name,
                    QStringLiteral("保存文件"), MB_YESNO | MB_ICONQUESTION)
                != mrYes)
                return false;
            if (ProjectFileInUse(name)) {
                TDialogUtils::Show(QStringLiteral("选定的文件已经存在且不能被覆盖\n\r") + name);
                return false;
            }
        }
        valueFile->sd.DatabaseName = name;
        child->AfterSaveAs();
    }
    const QString fileName = valueFile->sd.DatabaseName;
    try {
        child->SaveRecentCode();
        SaveJsbValueFile(*valueFile, true);
    } catch (...) {
        // A new document never written keeps asking for its name; one opened to read keeps
        // the name it came from.
        if (oldName.isEmpty()) {
            valueFile->sd.DatabaseName = readCopy ? oldReadName : QString();
            child->AfterSaveAs();
        }
        throw;
    }
    FReadCopies.remove(valueFile);
    AddRecentFile(fileName);
    PostActionLog(QStringLiteral("SaveFile"), QFileInfo(fileName).fileName());
    return true;
}

void TFrmJsbMain::actSaveExecute()
{
    ShowingErrors([this] {
        IJsbDocWindow* child = ActiveDocWindow();
        return ChildSaver ? child && ChildSaver(child) : SaveChildFile(child);
    });
}

void TFrmJsbMain::actSaveAsExecute()
{
    using namespace ui;
    ShowingErrors([this] {
        IJsbDocWindow* child = ActiveDocWindow();
        TDmlValue* valueFile = ValueFileOf(child);
        if (!valueFile)
            return false;
        QString name = valueFile->sd.DatabaseName;
        if (!Dialog::SaveFile(QString(), kProjectFileFilter, name, {}, kProjectFileExt))
            return false;
        name = ProjectFileNameOf(name);
        if (QFileInfo::exists(name)
            && TDialogUtils::Show(
                   QStringLiteral("已选择的文件名称已经存在, 即将被覆盖，是否继续？\r\n\r\n文件：") + name,
                   QStringLiteral("文件另存为"), MB_YESNO | MB_ICONQUESTION)
                != mrYes)
            return false;
        const QString oldName = std::exchange(valueFile->sd.DatabaseName, name);
        child->AfterSaveAs();
        try {
            child->SaveRecentCode();
            SaveJsbValueFile(*valueFile, false);
        } catch (...) {
            // The document stays the file it was.
            valueFile->sd.DatabaseName = oldName;
            child->AfterSaveAs();
            throw;
        }
        FReadCopies.remove(valueFile);
        AddRecentFile(name);
        return true;
    });
}

bool TFrmJsbMain::SaveChildOnClose(IJsbDocWindow* child)
{
    // A text that cannot be written keeps the window open, its error shown.
    if (!ShowingErrors([child] {
            child->PostEdits();
            return true;
        }))
        return false;
    if (!child->DocEdited())
        return true;
    switch (ui::TDialogUtils::Show(QStringLiteral("当前文件尚未保存，是否在关闭前先保存？"),
        QStringLiteral("关闭文件"), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION)) {
    case ui::mrYes:
        return ShowingErrors([&] { return SaveChildFile(child); });
    case ui::mrNo:
        return true;
    default:
        return false;
    }
}
