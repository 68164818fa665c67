// The recent project-file list: its file, the pinned count option, and the two menus whose
// items follow the list's order.
#include "uRecentFiles.h"

#include "uAppIntf.h"
#include "uDialogSeam.h"
#include "uFrmJsbMain.h"
#include "uTextFile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

// Stores the recent project files as a text list and shows those that exist in two menus.
// FRecentlyFiles is the full list and FRecentlyMenuFiles the part shown; the file items come first
// in both menus, in the order of FRecentlyMenuFiles, so a menu position is also an index into it.
// Loading fills the list and then the menus, AddRecentFile moves or adds a single item, and
// ApplyRecentFilesChanged writes the list and builds both menus anew. Files are compared by
// resolved path, not by spelling.
QString canonicalName(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a missing file is compared by
    // its cleaned absolute path.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A path as a menu caption: "&" would otherwise mark a shortcut letter.
QString menuCaption(const QString& fileName)
{
    QString caption = fileName;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

int indexOfSameFile(const QStringList& files, const QString& fileName)
{
    const QString wanted = canonicalName(fileName);
    for (qsizetype i = 0; i < files.size(); ++i)
        if (canonicalName(files.at(i)) == wanted)
            return static_cast<int>(i);
    return -1;
}

} // namespace

QString RecentFilesFileName()
{
    return QStringLiteral("RecentlyFiles.txt");
}

bool SameFile(const QString& a, const QString& b)
{
    // Empty names are turned away first, so two unnamed documents never pass for one file.
    return !a.isEmpty() && !b.isEmpty() && canonicalName(a) == canonicalName(b);
}

bool HasFileExtension(const QString& fileName, const QString& extension)
{
    // The name must be longer than the extension: "a.kjsb" passes, ".kjsb" alone does not.
    return fileName.endsWith(extension, Qt::CaseInsensitive) && fileName.size() > extension.size();
}

int GetRecentLockedCount(ISysOption& option)
{
    const int count = option.ReadInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), 0);
    return std::clamp(count, 0, MaxLockedRecentFiles);
}

QStringList ReadRecentFileList(const QString& fileName)
{
    QStringList files;
    try {
        for (const QString& line : ReadTextLines(fileName)) {
            // Blank lines do not count towards the limit; other lines are kept untrimmed.
            if (line.trimmed().isEmpty())
                continue;
            files << line;
            if (files.size() == MaxRecentFiles)
                break;
        }
    } catch (...) {
        return {};
    }
    return files;
}

bool WriteRecentFileList(const QString& fileName, const QStringList& files, bool createFolder)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    // mkpath runs only for a missing folder, and only when createFolder allows it.
    if (!QFileInfo(folder).isDir() && !(createFolder && QDir().mkpath(folder)))
        return false;
    try {
        WriteTextLines(fileName, files.mid(0, MaxRecentFiles));
    } catch (...) {
        return false;
    }
    return true;
}

TRecentFiles::TRecentFiles(QString dataFolder, ISysOption* option, QObject* parent)
    : QObject(parent)
    , FDataFolder(std::move(dataFolder))
    , FOption(option)
    , FFileMenu(new QMenu(QStringLiteral("最近工程文件")))
    , FOpenButtonMenu(new QMenu())
{
    FFileMenu->menuAction()->setEnabled(false);
}

// The menus are made without a parent widget that would delete them, so they end here.
TRecentFiles::~TRecentFiles()
{
    delete FFileMenu;
    delete FOpenButtonMenu;
}

QString TRecentFiles::ListFileName() const
{
    return QDir(FDataFolder).filePath(RecentFilesFileName());
}

void TRecentFiles::LoadRecentFiles()
{
    if (!QFileInfo::exists(ListFileName()))
        return;
    FRecentlyFiles = ReadRecentFileList(ListFileName());
    BuildRecentFileMenus();
}

bool TRecentFiles::SaveRecentFiles()
{
    return WriteRecentFileList(ListFileName(), FRecentlyFiles, true);
}

void TRecentFiles::insertMenuItem(int index, const QString& fileName)
{
    for (QMenu* menu : {FFileMenu, FOpenButtonMenu}) {
        const QList<QAction*> actions = menu->actions();
        auto* action = new QAction(menuCaption(fileName), menu);
        // The position is looked up at the click, since AddRecentFile moves items after they are
        // made; a stored index would open the wrong file.
        connect(action, &QAction::triggered, this,
            [this, menu, action] { OpenRecentFile(static_cast<int>(menu->actions().indexOf(action))); });
        // A null position appends the item, which is how empty menus are filled in list order.
        menu->insertAction(index < actions.size() ? actions.at(index) : nullptr, action);
    }
}

void TRecentFiles::addManageItems()
{
    for (QMenu* menu : {FFileMenu, FOpenButtonMenu}) {
        menu->addSeparator();
        QAction* manage = menu->addAction(QStringLiteral("管理列表"));
        connect(manage, &QAction::triggered, this, [this] {
            if (OnManage)
                OnManage();
        });
    }
}

void TRecentFiles::clearMenus()
{
    // Every item is the menu's own, so clearing deletes it.
    for (QMenu* menu : {FFileMenu, FOpenButtonMenu})
        menu->clear();
    FRecentlyMenuFiles.clear();
    FFileMenu->menuAction()->setEnabled(false);
}

void TRecentFiles::BuildRecentFileMenus()
{
    // Missing files use up none of the 15 places: with the first 2 of 20 gone, the entries at 2 to
    // 16 are shown.
    for (const QString& fileName : FRecentlyFiles) {
        if (FRecentlyMenuFiles.size() == MaxRecentMenuItems)
            break;
        if (!QFileInfo(fileName).isFile())
            continue;
        insertMenuItem(static_cast<int>(FRecentlyMenuFiles.size()), fileName);
        FRecentlyMenuFiles << fileName;
    }
    if (FRecentlyMenuFiles.isEmpty())
        return;
    FFileMenu->menuAction()->setEnabled(true);
    addManageItems();
}

void TRecentFiles::AddRecentFile(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    // The old entry goes before the new one is prepended, so another spelling of the same path
    // does not stay behind.
    const int listIndex = indexOfSameFile(FRecentlyFiles, fileName);
    if (listIndex >= 0)
        FRecentlyFiles.removeAt(listIndex);
    FRecentlyFiles.prepend(fileName);

    const int menuIndex = indexOfSameFile(FRecentlyMenuFiles, fileName);
    if (menuIndex >= 0) {
        FRecentlyMenuFiles.removeAt(menuIndex);
        for (QMenu* menu : {FFileMenu, FOpenButtonMenu}) {
            // removeAction only detaches the item, so the same action goes back in front with its
            // connection intact. The caption is set again because the file may have come under
            // another spelling this time.
            QAction* action = menu->actions().at(menuIndex);
            menu->removeAction(action);
            action->setText(menuCaption(fileName));
            menu->insertAction(menu->actions().value(0), action);
        }
    } else {
        insertMenuItem(0, fileName);
    }
    FRecentlyMenuFiles.prepend(fileName);

    while (FRecentlyFiles.size() > MaxRecentFiles)
        FRecentlyFiles.removeLast();
    SaveRecentFiles();
    FFileMenu->menuAction()->setEnabled(true);
}

void TRecentFiles::ReplaceFiles(const QStringList& files)
{
    FRecentlyFiles = files.mid(0, MaxRecentFiles);
    SaveRecentFiles();
}

void TRecentFiles::OpenRecentFile(int index)
{
    if (index < 0 || index >= FRecentlyMenuFiles.size())
        return;
    const QString fileName = FRecentlyMenuFiles.at(index);
    // The file was there when its item was made but may have gone since.
    if (!QFileInfo(fileName).isFile()) {
        ui::dialogs().MessageBox(
            {QStringLiteral("该历史工程文件文件已经不存在！"), ApplicationTitle(), ui::MB_OK});
        return;
    }
    if (OnOpenFile)
        OnOpenFile(fileName);
}

void TRecentFiles::ApplyRecentFilesChanged(const QStringList& files, int lockedCount)
{
    FRecentlyFiles = files.mid(0, MaxRecentFiles);
    // The stored value is compared unclamped, so one outside 0 to 10 is also replaced when it
    // differs. Without an option store the count is not kept.
    if (FOption
        && FOption->ReadInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), 0)
            != lockedCount)
        FOption->WriteInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), lockedCount);
    WriteRecentFileList(ListFileName(), FRecentlyFiles, false);
    // Cleared first, as building only appends and counts the items already there towards the 15.
    clearMenus();
    BuildRecentFileMenus();
}
