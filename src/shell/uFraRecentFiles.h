// The recent-files manager: the recent list in a grid where the user opens a file or its folder,
// pins entries to the top (at most 10), moves and removes them, and searches the list. Nothing
// is written until the host takes the list back, so Cancel discards every change.
#pragma once

#include "uRecentFileEntries.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTableWidget;
class TRecentFiles;

namespace ui {
class TFraViewFind;
class TFrmExecuter;
} // namespace ui

// A file picture per extension: the Qt resource ":/res/<name>.png", or a 16 × 16 transparent
// picture when there is none.
QPixmap LoadResImage(const QString& name);
// Appends the picture of each name, sized to `size`, to `images`; with a pattern, the first
// "**" of a name is replaced by it first.
void AddResImages(
    QList<QPixmap>& images, const QSize& size, const QStringList& names, const QString& pattern);

class TFraRecentFiles : public QWidget {
    Q_OBJECT
public:
    // Answers whether the file could be opened (its folder shown).
    using TFileOpenFunc = std::function<bool(const QString& fileName)>;
    // With a filter, an entry is shown only when the filter accepts its name.
    using TFileFilter = std::function<bool(const QString& fileName)>;

    static constexpr int MenuItemCount = 15;
    static const QString HintText;

    explicit TFraRecentFiles(QWidget* owner, TFileFilter filter = {});
    ~TFraRecentFiles() override;

    void LoadFiles(const QStringList& files);
    void SaveFiles(QStringList& files) const;
    // Makes the entry with that name current; false when there is none.
    bool LocateFile(const QString& fileName);
    QString FindFirstLocalDir() const { return FEntries.FindFirstLocalDir(); }
    QString FindFirstCloudDir(const QString& serverName) const
    {
        return FEntries.FindFirstCloudDir(serverName);
    }

    bool Modified() const { return FEntries.Modified(); }
    QString MovedFirstFilename() const { return FEntries.MovedFirstFileName(); }
    // The current entry's name; empty when none.
    QString CurrFileName() const;
    int LockedCount() const { return FEntries.LockedCount(); }
    void SetLockedCount(int count);
    const TRecentFileEntries& Entries() const { return FEntries; }

    bool DblClickOpenFile = false;
    bool CloseAfterOpenFile = false;
    std::function<void()> OnFileChanged;
    TFileOpenFunc OnOpenFile;
    TFileOpenFunc OnOpenFileDir;

    // The current entry as an index into the list, or -1.
    int CurrentIndex() const;
    void SetCurrentIndex(int index);
    // The selected entries (the current one at least).
    QList<int> SelectedIndexes() const;
    void UpdateActions();

    // The actions, also reachable as the tests' and the pop-up menu's entry points.
    void actOpenExecute();
    void actOpenDirExecute();
    void actFindExecute();
    void actMoveToFirstExecute();
    void actCancelLockExecute();
    void actUpExecute();
    void actDownExecute();
    void actDeleteExecute();
    // Moves to the next entry the find frame matches (upwards when asked); false on a miss.
    bool FindNext();

    // Text and look of a shown row: the number cell, the name cell, and whether it is grey.
    QString RowNumberText(int index) const { return QString::number(index + 1); }
    QString NameText(int index) const;
    bool IsGrey(int index) const;

    QLabel* lblHint;
    QTableWidget* grdData;
    QMenu* PopupMenu1;
    QAction* actOpen;
    QAction* actOpenDir;
    QAction* actFind;
    QAction* actMoveToFirst;
    QAction* actCancelLock;
    QAction* actUp;
    QAction* actDown;
    QAction* actDelete;
    ui::TFraViewFind* FindFrame() const { return FFraViewFind.get(); }
    ui::TFrmExecuter* FindWindow() const { return FFrmFind.get(); }

private:
    void refreshGrid();
    int fileTypeImage(const QString& fileName);
    void openCurrent(bool markFailure);
    int rowOfIndex(int index) const;
    int indexOfRow(int row) const;

    TRecentFileEntries FEntries;
    TFileFilter FFilter;
    QStringList FFileTypes;
    QList<QPixmap> FFileTypeImages;
    // The find frame outlives its window, which hands it back when it goes.
    std::unique_ptr<ui::TFraViewFind> FFraViewFind;
    std::unique_ptr<ui::TFrmExecuter> FFrmFind;
};

// The "管理列表" item: the manager over the recent list in the executor host, titled
// "管理最近工程文件列表". On OK the list and pinned count are applied; when the user brought an
// existing file to the top, `showIfOpen` may show its window (true: it was open), else the user
// is asked "是否打开工程文件[%s]?" and `openFile` opens it.
void ExecuteRecentFilesManager(QWidget* owner, TRecentFiles& recent, int lockedCount,
    const std::function<bool(const QString&)>& showIfOpen,
    const std::function<void(const QString&)>& openFile);
