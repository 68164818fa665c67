// The recent-files manager frame: a two-column grid (number, name) over the manager's list,
// its pop-up actions, the non-modal find window, and the main window's use of it.
#include "uFraRecentFiles.h"

#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uDialogUtils.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uRecentFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shows the recent-files list in a grid where entries can be opened, found, locked, reordered and
// removed. FEntries holds the list, and refreshGrid rebuilds the rows from it after a change. A
// filter can hide entries, so a row number is not an entry index; the name cell carries the index,
// and indexOfRow and rowOfIndex translate. Actions that move an entry take CurrentIndex, change
// FEntries, refresh, then select the index FEntries returned. ExecuteRecentFilesManager lets the
// user edit the frame's entries and applies them to the TRecentFiles object only on confirmation.
constexpr int NumberCol = 0;
constexpr int NameCol = 1;

// The nearest existing folder above a file, walking up the path; empty when the walk reaches
// the file system's root, which tells the user nothing about where the file was.
QString nearestExistingFolder(const QString& fileName)
{
    // A relative name would be resolved against the current directory, which says nothing about
    // where the file was.
    if (!QFileInfo(fileName).isAbsolute())
        return {};
    QString folder = QFileInfo(fileName).absolutePath();
    for (;;) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, so a parent that is no shorter marks the top. This is tested
        // before isDir, so the root is not returned. For "/a/b/c.txt" with only "/a" left, "/a/b"
        // fails, then "/a" is returned; "/c.txt" gives empty.
        if (parent.size() >= folder.size())
            return {};
        if (QFileInfo(folder).isDir())
            return folder;
        folder = parent;
    }
}

} // namespace

// A missing resource yields a transparent 16 by 16 image, so callers get a usable pixmap for
// unknown names too.
QPixmap LoadResImage(const QString& name)
{
    QPixmap image(QStringLiteral(":/res/%1.png").arg(name));
    if (!image.isNull())
        return image;
    image = QPixmap(16, 16);
    image.fill(Qt::transparent);
    return image;
}

// Appends to images without clearing it, in the order of names, so positions continue from what is
// already there. Only the first "**" of a name is replaced: "a**b" with pattern "24" loads "a24b".
// An empty pattern leaves the names as they are.
void AddResImages(QList<QPixmap>& images, const QSize& size, const QStringList& names, const QString& pattern)
{
    for (QString name : names) {
        if (!pattern.isEmpty()) {
            const qsizetype at = name.indexOf(QStringLiteral("**"));
            if (at >= 0)
                name.replace(at, 2, pattern);
        }
        images << LoadResImage(name).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

const QString TFraRecentFiles::HintText
    = QStringLiteral(" 提示：前15条将在最近打开文件菜单中显示；其中，*号代表已被固定在列表顶部(限10个)");

TFraRecentFiles::TFraRecentFiles(QWidget* owner, TFileFilter filter)
    : QWidget(owner)
    , lblHint(new QLabel(HintText, this))
    , grdData(new QTableWidget(this))
    , PopupMenu1(new QMenu(this))
    , FFilter(std::move(filter))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblHint);
    layout->addWidget(grdData, 1);

    grdData->setColumnCount(2);
    grdData->setHorizontalHeaderLabels({QString(), QStringLiteral("名称")});
    grdData->verticalHeader()->hide();
    grdData->verticalHeader()->setDefaultSectionSize(22);
    grdData->horizontalHeader()->setSectionResizeMode(NumberCol, QHeaderView::Fixed);
    grdData->horizontalHeader()->setSectionResizeMode(NameCol, QHeaderView::Stretch);
    grdData->setColumnWidth(NumberCol, 36);
    grdData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdData->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdData->setWordWrap(false);
    grdData->setTextElideMode(Qt::ElideMiddle);
    // Without this policy the grid would not emit customContextMenuRequested, which opens the menu
    // below.
    grdData->setContextMenuPolicy(Qt::CustomContextMenu);

    // Builds the menu in call order and returns the action, so that UpdateActions can enable or
    // disable it later.
    auto addAction = [this](const QString& caption, void (TFraRecentFiles::*run)()) {
        auto* action = new QAction(caption, this);
        connect(action, &QAction::triggered, this, run);
        PopupMenu1->addAction(action);
        return action;
    };
    actOpen = addAction(QStringLiteral("打开"), &TFraRecentFiles::actOpenExecute);
    actOpenDir = addAction(QStringLiteral("打开所在目录"), &TFraRecentFiles::actOpenDirExecute);
    PopupMenu1->addSeparator();
    actFind = addAction(QStringLiteral("查找"), &TFraRecentFiles::actFindExecute);
    PopupMenu1->addSeparator();
    actMoveToFirst = addAction(QStringLiteral("固定到顶部"), &TFraRecentFiles::actMoveToFirstExecute);
    actCancelLock = addAction(QStringLiteral("取消固定"), &TFraRecentFiles::actCancelLockExecute);
    PopupMenu1->addSeparator();
    actUp = addAction(QStringLiteral("移到上面"), &TFraRecentFiles::actUpExecute);
    actDown = addAction(QStringLiteral("移到下面"), &TFraRecentFiles::actDownExecute);
    PopupMenu1->addSeparator();
    actDelete = addAction(QStringLiteral("从最近文件列表移除"), &TFraRecentFiles::actDeleteExecute);

    connect(grdData, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        PopupMenu1->popup(grdData->viewport()->mapToGlobal(pos));
    });
    // The callback is looked up at click time, so an owner may set it after construction.
    connect(grdData, &QTableWidget::cellClicked, this, [this] {
        if (OnFileChanged)
            OnFileChanged();
    });
    // A failed double click passes false and leaves the entry unmarked, whereas the menu's open
    // action greys it.
    connect(grdData, &QTableWidget::cellDoubleClicked, this, [this] {
        if (DblClickOpenFile)
            openCurrent(false);
    });
    connect(grdData, &QTableWidget::itemSelectionChanged, this, &TFraRecentFiles::UpdateActions);
    resize(640, 420);
    UpdateActions();
}

TFraRecentFiles::~TFraRecentFiles() = default;

void TFraRecentFiles::LoadFiles(const QStringList& files)
{
    FEntries.LoadFiles(files);
    refreshGrid();
}

void TFraRecentFiles::SaveFiles(QStringList& files) const
{
    files = FEntries.SaveFiles();
}

void TFraRecentFiles::SetLockedCount(int count)
{
    FEntries.SetLockedCount(count);
    refreshGrid();
}

// Answers false both for an unknown file and for one the filter hides; the selection is then left
// as it was.
bool TFraRecentFiles::LocateFile(const QString& fileName)
{
    const int index = FEntries.IndexOf(fileName);
    if (index < 0 || rowOfIndex(index) < 0)
        return false;
    SetCurrentIndex(index);
    return true;
}

int TFraRecentFiles::rowOfIndex(int index) const
{
    for (int row = 0; row < grdData->rowCount(); ++row)
        if (indexOfRow(row) == index)
            return row;
    return -1;
}

// Gives -1 for a row outside the grid or without a name cell, so callers may pass currentRow()
// unchecked.
int TFraRecentFiles::indexOfRow(int row) const
{
    const QTableWidgetItem* item
        = row >= 0 && row < grdData->rowCount() ? grdData->item(row, NameCol) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Qt keeps a current cell after the selection is cleared, so the row must also be selected to
// count. Without this test, actions would work on a row that is not highlighted.
int TFraRecentFiles::CurrentIndex() const
{
    const int row = grdData->currentRow();
    return grdData->selectionModel()->isRowSelected(row, {}) ? indexOfRow(row) : -1;
}

// An index that is hidden or -1 just clears the selection. The old one is dropped first, so that
// exactly the requested row ends up selected.
void TFraRecentFiles::SetCurrentIndex(int index)
{
    const int row = rowOfIndex(index);
    grdData->clearSelection();
    if (row >= 0) {
        grdData->setCurrentCell(row, NameCol);
        grdData->selectRow(row);
    }
    UpdateActions();
}

QList<int> TFraRecentFiles::SelectedIndexes() const
{
    QList<int> indexes;
    for (const QModelIndex& row : grdData->selectionModel()->selectedRows())
        indexes << indexOfRow(row.row());
    return indexes;
}

QString TFraRecentFiles::CurrFileName() const
{
    const int index = CurrentIndex();
    return index >= 0 ? FEntries.At(index).Name : QString();
}

// The grid text has one extra character in front, so code needing the real name must take it from
// FEntries and not from the cell.
QString TFraRecentFiles::NameText(int index) const
{
    return (FEntries.IsLocked(index) ? QStringLiteral("*") : QStringLiteral(" ")) + FEntries.At(index).Name;
}

// A name starting with "@" is not looked up on disk; it turns grey only when marked invalid.
bool TFraRecentFiles::IsGrey(int index) const
{
    const TRecentFileEntry& entry = FEntries.At(index);
    return entry.Invalid || (!entry.Name.startsWith(QLatin1Char('@')) && !QFileInfo::exists(entry.Name));
}

// FFileTypes and FFileTypeImages grow together, so one index serves both. The comparison respects
// case, so "PDF" and "pdf" take separate slots.
int TFraRecentFiles::fileTypeImage(const QString& fileName)
{
    const QString extension = QFileInfo(fileName).suffix();
    int index = static_cast<int>(FFileTypes.indexOf(extension));
    if (index < 0) {
        FFileTypes << extension;
        FFileTypeImages << LoadResImage(extension);
        index = static_cast<int>(FFileTypes.size()) - 1;
    }
    return index;
}

void TFraRecentFiles::refreshGrid()
{
    // Read before the rows go, since the index is stored in them.
    const int current = CurrentIndex();
    // Keeps itemSelectionChanged from running UpdateActions on a half-built grid. It holds until
    // the method returns.
    const QSignalBlocker blocker(grdData);
    grdData->clearContents();
    grdData->setRowCount(0);
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (int index = 0; index < FEntries.Count(); ++index) {
        const QString& name = FEntries.At(index).Name;
        // The filter is not asked about empty names, so these entries stay visible.
        if (FFilter && !name.isEmpty() && !FFilter(name))
            continue;
        // Numbers count visible rows. If the filter rejects entries 0 and 2, entry 1 shows as "1"
        // and entry 3 as "2", with their own indexes kept in UserRole.
        const int row = grdData->rowCount();
        grdData->insertRow(row);
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        // Blue goes by visible position and bold by lock state; rows from MenuItemCount on keep
        // the default look even when locked.
        if (row < MenuItemCount) {
            number->setForeground(QColor(0, 0, 255));
            QFont font = grdData->font();
            font.setBold(FEntries.IsLocked(index));
            number->setFont(font);
        }
        auto* nameItem = new QTableWidgetItem(NameText(index));
        nameItem->setData(Qt::UserRole, index);
        nameItem->setIcon(QIcon(FFileTypeImages.value(fileTypeImage(name))));
        nameItem->setToolTip(name);
        const bool isGrey = IsGrey(index);
        if (isGrey)
            nameItem->setForeground(grey);
        grdData->setItem(row, NumberCol, number);
        grdData->setItem(row, NameCol, nameItem);
    }
    // Restores by index, not by name, so after a move this may be a different file; the move
    // actions select the right one afterwards.
    if (current >= 0 && current < FEntries.Count())
        SetCurrentIndex(current);
    // Selection signals are still blocked, and without a previous selection nothing else has
    // updated the actions.
    UpdateActions();
}

// Opening a folder and finding need only a non-empty list, not a selection. The move tests receive
// -1 when nothing is selected, so FEntries has to accept that value.
void TFraRecentFiles::UpdateActions()
{
    const int index = CurrentIndex();
    const bool selected = index >= 0;
    actOpen->setEnabled(selected);
    actOpenDir->setEnabled(FEntries.Count() > 0);
    actFind->setEnabled(FEntries.Count() > 0);
    actMoveToFirst->setEnabled(FEntries.CanMoveToFirst(index));
    actCancelLock->setEnabled(selected && FEntries.CanCancelLock(index));
    actUp->setEnabled(FEntries.CanMoveUp(index));
    actDown->setEnabled(FEntries.CanMoveDown(index));
    actDelete->setEnabled(selected);
}

// Does nothing without a selection or an OnOpenFile callback. On failure the entry is marked
// invalid only if markFailure is set, and the grid is rebuilt to show it grey.
void TFraRecentFiles::openCurrent(bool markFailure)
{
    const int index = CurrentIndex();
    if (index < 0 || !OnOpenFile)
        return;
    const bool opened = OnOpenFile(FEntries.At(index).Name);
    if (!opened && markFailure) {
        FEntries.SetInvalid(index, true);
        refreshGrid();
    } else if (opened && CloseAfterOpenFile && window() != this) {
        // Reached only when the frame sits inside another window; a frame that is its own window
        // stays open.
        window()->close();
    }
}

void TFraRecentFiles::actOpenExecute()
{
    openCurrent(true);
}

void TFraRecentFiles::actOpenDirExecute()
{
    const QString name = CurrFileName();
    // The callback has the first say, even with an empty name when nothing is selected. Only if it
    // is unset or answers false does the lookup below run.
    if (OnOpenFileDir && OnOpenFileDir(name))
        return;
    if (!name.isEmpty() && QFileInfo::exists(name)) {
        platform::gui::ShowInFileManagerOrSay(name);
        return;
    }
    const QString folder = name.isEmpty() ? QString() : nearestExistingFolder(name);
    if (folder.isEmpty()) {
        ui::TDialogUtils::Show(QStringLiteral("无法定位到该文件所在目录"));
        return;
    }
    platform::gui::ShowInFileManagerOrSay(folder);
}

void TFraRecentFiles::actMoveToFirstExecute()
{
    const int index = CurrentIndex();
    if (!FEntries.CanMoveToFirst(index))
        return;
    // The entry's index changes with the move, so the returned one must be selected after the
    // refresh, which by itself would reselect the old position.
    const int current = FEntries.MoveToFirst(index);
    refreshGrid();
    SetCurrentIndex(current);
}

void TFraRecentFiles::actCancelLockExecute()
{
    const int index = CurrentIndex();
    if (!FEntries.CanCancelLock(index))
        return;
    const int current = FEntries.CancelLock(index);
    refreshGrid();
    SetCurrentIndex(current);
}

void TFraRecentFiles::actUpExecute()
{
    const int current = FEntries.MoveUp(CurrentIndex());
    refreshGrid();
    SetCurrentIndex(current);
}

void TFraRecentFiles::actDownExecute()
{
    const int current = FEntries.MoveDown(CurrentIndex());
    refreshGrid();
    SetCurrentIndex(current);
}

void TFraRecentFiles::actDeleteExecute()
{
    const QList<int> indexes = SelectedIndexes();
    if (indexes.isEmpty())
        return;
    // The smallest index is searched for because selectedRows() promises no list order. Deleting 2
    // and 4 of six entries selects the new entry 2; deleting 4 and 5 selects min(4, 3) = 3;
    // deleting all gives -1 and no selection.
    const int next = *std::min_element(indexes.begin(), indexes.end());
    FEntries.Delete(indexes);
    refreshGrid();
    SetCurrentIndex(std::min(next, FEntries.Count() - 1));
}

bool TFraRecentFiles::FindNext()
{
    if (!FFraViewFind)
        return false;
    const bool upwards = FFraViewFind->ckbToUp->isChecked();
    const int step = upwards ? -1 : 1;
    // Starts just outside the grid when there is no current row: of five rows, searching down
    // begins at row 0 and searching up at row 4.
    const int start
        = grdData->currentRow() < 0 ? (upwards ? grdData->rowCount() : -1) : grdData->currentRow();
    // Goes over visible rows only and stops at the end without wrapping. The match becomes the
    // current row, so the next call continues behind it.
    for (int row = start + step; row >= 0 && row < grdData->rowCount(); row += step) {
        const int index = indexOfRow(row);
        if (index >= 0 && FFraViewFind->IsMatched(FEntries.At(index).Name)) {
            SetCurrentIndex(index);
            return true;
        }
    }
    return false;
}

void TFraRecentFiles::actFindExecute()
{
    // The window and its frame are created together on first use and kept, so reopening shows the
    // earlier search settings.
    if (!FFrmFind) {
        FFraViewFind = std::make_unique<ui::TFraViewFind>();
        FFrmFind = ui::TFrmExecuter::CreateAs<ui::TFraViewFind>(this, QStringLiteral("下一个"),
            FFraViewFind.get(), {}, [this](ui::TFraViewFind*, QString&, bool& result) {
                if (!FindNext())
                    ui::TDialogUtils::Show(QStringLiteral("没有查找到匹配的"));
                // Reported as not done even after a match, so that the window stays for the next
                // search.
                result = false;
            });
        FFrmFind->setWindowTitle(QStringLiteral("查找"));
        FFrmFind->SetOkDefault(true);
        FFrmFind->setModal(false);
    }
    FFrmFind->show();
    FFrmFind->raise();
    FFraViewFind->cmbValue->setFocus();
}

// Edits made in the frame reach recent only on confirmation, but a file opened from the grid is
// opened at once, however the dialog ends.
void ExecuteRecentFilesManager(QWidget* owner, TRecentFiles& recent, int lockedCount,
    const std::function<bool(const QString&)>& showIfOpen,
    const std::function<void(const QString&)>& openFile)
{
    TFraRecentFiles frame(nullptr);
    frame.LoadFiles(recent.Files());
    frame.SetLockedCount(lockedCount);
    // Answering false for anything but an existing file lets the menu's open action mark the entry
    // grey.
    frame.OnOpenFile = [&openFile](const QString& fileName) {
        if (!QFileInfo(fileName).isFile())
            return false;
        openFile(fileName);
        return true;
    };
    frame.DblClickOpenFile = true;
    QStringList files;
    // The button's state depends on recent and not on the frame, so a list the user has just
    // emptied can still be confirmed.
    const bool confirmed = ui::TFrmExecuter::Execute<TFraRecentFiles>(
        owner, QStringLiteral("管理最近工程文件列表"), QStringLiteral("确定(&O)"), &frame,
        [&recent](TFraRecentFiles*, bool& enabled) { enabled = !recent.Files().isEmpty(); },
        [&files](TFraRecentFiles* content, QString&, bool& result) {
            content->SaveFiles(files);
            result = true;
        },
        true);
    if (!confirmed)
        return;
    // Must precede the test below, which compares the moved file with the first entry of the
    // updated list.
    recent.ApplyRecentFilesChanged(files, frame.LockedCount());
    const QString moved = frame.MovedFirstFilename();
    if (moved.isEmpty() || !QFileInfo(moved).isFile() || recent.Files().value(0) != moved)
        return;
    // If the callback reports that it has shown the file, there is nothing to open and the
    // question is skipped.
    if (showIfOpen && showIfOpen(moved))
        return;
    if (ui::dialogs().MessageBox({QStringLiteral("是否打开工程文件[%1]?").arg(moved), QString(),
            ui::MB_YESNO | ui::MB_ICONQUESTION})
        == ui::mrYes)
        openFile(moved);
}
