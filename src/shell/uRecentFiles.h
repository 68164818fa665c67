// The recent project-file list of the main window: "RecentlyFiles.txt" in the user data folder
// (newest first, at most 100 paths), the stored number of pinned entries, and the two recent-file
// menus (the file menu's "最近工程文件" and the open button's drop-down) built from it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ISysOption;
class QMenu;

inline constexpr int MaxRecentFiles = 100;
inline constexpr int MaxRecentMenuItems = 15;
inline constexpr int MaxLockedRecentFiles = 10;

// "RecentlyFiles.txt".
QString RecentFilesFileName();

// Whether two names stand for one file: their canonical paths (links resolved, "." and ".."
// removed) compare exactly. Letter case counts, since it tells files apart here.
bool SameFile(const QString& a, const QString& b);
// Whether `fileName` ends in `extension` (".kjsb"), ignoring case.
bool HasFileExtension(const QString& fileName, const QString& extension);

// Option "RecentlyFiles"/"LockedCount", default 0, clamped to 0..10.
int GetRecentLockedCount(ISysOption& option);

// The paths of a list file: lines without the empty ones, the first 100. Encoding by the byte-order
// mark, else UTF-8 when the bytes are valid UTF-8, else the Chinese code page. A missing or
// unreadable file gives an empty list.
QStringList ReadRecentFileList(const QString& fileName);
// Writes at most 100 paths, each line ended by CR LF, as UTF-8 with a byte-order mark, replacing
// the file atomically. With `createFolder` the folder is made when missing. False (and the
// previous file untouched) when the folder is missing or the write fails.
bool WriteRecentFileList(const QString& fileName, const QStringList& files, bool createFolder);

// The list with its two menus. The owner supplies what opening a file and managing the list do.
class TRecentFiles : public QObject {
    Q_OBJECT
public:
    // `dataFolder`: the user data folder that holds the list file; `option` the option store.
    TRecentFiles(QString dataFolder, ISysOption* option, QObject* parent = nullptr);
    ~TRecentFiles() override;

    // The file menu's "最近工程文件" (its item disabled until it has entries) and the open
    // button's drop-down menu.
    QMenu* FileMenu() const { return FFileMenu; }
    QMenu* OpenButtonMenu() const { return FOpenButtonMenu; }

    const QStringList& Files() const { return FRecentlyFiles; }
    const QStringList& MenuFiles() const { return FRecentlyMenuFiles; }
    QString ListFileName() const;

    // Reads the list file, when it exists, and builds the menus.
    void LoadRecentFiles();
    // Writes the list, making the data folder when missing; false when nothing was written.
    bool SaveRecentFiles();
    // One item per existing file of the list, in order, up to 15; then "-" and "管理列表".
    void BuildRecentFileMenus();
    // Brings an existing file to the top of the list and of both menus (a new item when it had
    // none), keeps at most 100 entries and writes the list. An empty name or a missing file
    // changes nothing.
    void AddRecentFile(const QString& fileName);
    // The menu item `index` of either menu: opens its file, or says "该历史工程文件文件已经不存在！".
    void OpenRecentFile(int index);
    // Replaces the list (at most 100 kept) and writes it; the menus stay as they are.
    void ReplaceFiles(const QStringList& files);
    // After the manager: takes its list and pinned count, stores the count when it changed,
    // writes the list (without making the folder) and rebuilds both menus.
    void ApplyRecentFilesChanged(const QStringList& files, int lockedCount);

    // Opens a project file (the main window's OpenProjectFile).
    std::function<void(const QString&)> OnOpenFile;
    // The "管理列表" item.
    std::function<void()> OnManage;

private:
    void clearMenus();
    void insertMenuItem(int index, const QString& fileName);
    void addManageItems();

    QString FDataFolder;
    ISysOption* FOption;
    QStringList FRecentlyFiles;
    QStringList FRecentlyMenuFiles;
    QMenu* FFileMenu;
    QMenu* FOpenButtonMenu;
};
