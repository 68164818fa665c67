// The list the recent-files manager edits: entries in order, the first `LockedCount` of them
// pinned, each with a mark for a file that failed to open. Pinning, unpinning, moving and
// removing live here, apart from the grid that shows them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TRecentFileEntry {
    QString Name;
    // Set when opening the entry failed; the entry is then shown grey.
    bool Invalid = false;
};

class TRecentFileEntries {
public:
    static constexpr int MaxLocked = 10;

    void LoadFiles(const QStringList& files);
    // The names in order.
    QStringList SaveFiles() const;

    int Count() const { return static_cast<int>(FEntries.size()); }
    const TRecentFileEntry& At(int index) const { return FEntries.at(index); }
    void SetInvalid(int index, bool invalid) { FEntries[index].Invalid = invalid; }
    bool IsLocked(int index) const { return index >= 0 && index < FLockedCount; }
    // The index of an entry with exactly that name, or -1.
    int IndexOf(const QString& name) const;

    int LockedCount() const { return FLockedCount; }
    // Clamped to 0..10.
    void SetLockedCount(int count);
    bool Modified() const { return FModified; }
    // The file last brought to the first place, by pinning or by moving up; empty after that
    // entry was removed.
    const QString& MovedFirstFileName() const { return FMovedFirstFileName; }

    // Whether each action applies to the entry at `index` (-1: none selected).
    bool CanMoveToFirst(int index) const;
    bool CanCancelLock(int index) const;
    bool CanMoveUp(int index) const;
    bool CanMoveDown(int index) const;

    // Pins the entry: it moves to the top, the entries above it shift down, and the pinned count
    // rises when the entry was not pinned and fewer than 10 are. Answers the entry's new index.
    int MoveToFirst(int index);
    // Unpins a pinned entry: the count drops by one (and never exceeds entries − 1), and the
    // entry moves to the first unpinned place. Answers its new index.
    int CancelLock(int index);
    // Exchanges the entry with the one above (below); moving the last pinned entry down
    // unpins it. Answer the entry's new index.
    int MoveUp(int index);
    int MoveDown(int index);
    // Removes the entries at these indices; each pinned one lowers the pinned count.
    void Delete(QList<int> indices);

    // The folder of the first entry whose folder exists, else empty.
    QString FindFirstLocalDir() const;
    // The first cloud entry ("@" + server name, optionally "\", then a remainder) with a
    // non-empty remainder; the remainder is answered unchanged. Empty when there is none.
    QString FindFirstCloudDir(const QString& serverName) const;

private:
    void move(int from, int to);

    QList<TRecentFileEntry> FEntries;
    int FLockedCount = 0;
    bool FModified = false;
    QString FMovedFirstFileName;
};
