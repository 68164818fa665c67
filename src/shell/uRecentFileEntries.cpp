// The recent-files manager's list operations: pinning is positional (the first LockedCount
// entries are pinned), and every move carries an entry's name and mark together.
#include "uRecentFileEntries.h"

#include <QFileInfo>
#include <algorithm>

// Keeps the recent-files list being edited, where an entry is pinned only by its index lying below
// FLockedCount. A move must therefore settle the count together with the order, or a neighbour
// would slip in or out of the pinned block. The Can... checks guard the moves, and a refused move
// answers the index it was given. Loading appends to the entries present and leaves the count and
// FModified alone.
void TRecentFileEntries::LoadFiles(const QStringList& files)
{
    for (const QString& name : files)
        FEntries.append({name, false});
}

QStringList TRecentFileEntries::SaveFiles() const
{
    QStringList files;
    for (const TRecentFileEntry& entry : FEntries)
        files << entry.Name;
    return files;
}

int TRecentFileEntries::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FEntries.at(i).Name == name)
            return i;
    return -1;
}

void TRecentFileEntries::SetLockedCount(int count)
{
    // Not bounded by the number of entries; CancelLock later brings it to at most Count() - 1.
    FLockedCount = std::clamp(count, 0, MaxLocked);
}

bool TRecentFileEntries::CanMoveToFirst(int index) const
{
    // Unpinned entries and the last pinned one qualify: with 3 pinned, index 2 and up, but not 0
    // or 1.
    return index >= 0 && index < Count() && index >= FLockedCount - 1;
}

bool TRecentFileEntries::CanCancelLock(int index) const
{
    return index < Count() && IsLocked(index);
}

bool TRecentFileEntries::CanMoveUp(int index) const
{
    return index > 0 && index < Count();
}

bool TRecentFileEntries::CanMoveDown(int index) const
{
    return index >= 0 && index < Count() - 1;
}

void TRecentFileEntries::move(int from, int to)
{
    FEntries.move(from, to);
    FModified = true;
}

int TRecentFileEntries::MoveToFirst(int index)
{
    if (!CanMoveToFirst(index))
        return index;
    // Read before the move, since the index decides it. Pinning one more when 10 are pinned leaves
    // the count, and the entry pushed from index 9 to 10 loses its pin.
    const bool wasLocked = IsLocked(index);
    FMovedFirstFileName = FEntries.at(index).Name;
    move(index, 0);
    if (!wasLocked && FLockedCount < MaxLocked)
        ++FLockedCount;
    return 0;
}

int TRecentFileEntries::CancelLock(int index)
{
    if (!CanCancelLock(index) || FLockedCount <= 0)
        return index;
    FLockedCount = std::min(Count() - 1, FLockedCount - 1);
    // The lowered count is the first unpinned index: unpinning index 0 of 3 pinned among 5 entries
    // moves it to 2, and the other two stay pinned at 0 and 1.
    const int target = std::clamp(FLockedCount, 0, Count() - 1);
    move(index, target);
    return target;
}

int TRecentFileEntries::MoveUp(int index)
{
    if (!CanMoveUp(index))
        return index;
    if (index == 1)
        FMovedFirstFileName = FEntries.at(index).Name;
    move(index, index - 1);
    return index - 1;
}

int TRecentFileEntries::MoveDown(int index)
{
    if (!CanMoveDown(index))
        return index;
    // Lowered along with the move, or the neighbour that rises into this place would become
    // pinned.
    if (FLockedCount > 0 && index == FLockedCount - 1)
        --FLockedCount;
    move(index, index + 1);
    return index + 1;
}

void TRecentFileEntries::Delete(QList<int> indices)
{
    // Highest first keeps the remaining indices valid; a repeated one would remove the entry that
    // slid into its place.
    std::sort(indices.begin(), indices.end(), std::greater<>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (const int index : indices) {
        if (index < 0 || index >= Count())
            continue;
        if (FEntries.at(index).Name == FMovedFirstFileName)
            FMovedFirstFileName.clear();
        if (IsLocked(index))
            --FLockedCount;
        FEntries.removeAt(index);
        FModified = true;
    }
}

QString TRecentFileEntries::FindFirstLocalDir() const
{
    for (const TRecentFileEntry& entry : FEntries) {
        // Cloud names ("@...") and relative names have no local folder of their own.
        if (entry.Name.startsWith(QLatin1Char('@')) || !QFileInfo(entry.Name).isAbsolute())
            continue;
        const QString folder = QFileInfo(entry.Name).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

QString TRecentFileEntries::FindFirstCloudDir(const QString& serverName) const
{
    const QString prefix = QLatin1Char('@') + serverName;
    for (const TRecentFileEntry& entry : FEntries) {
        if (!entry.Name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        QString remainder = entry.Name.mid(prefix.size());
        if (remainder.startsWith(QLatin1Char('\\')))
            remainder.remove(0, 1);
        if (!remainder.isEmpty())
            return remainder;
    }
    return {};
}
