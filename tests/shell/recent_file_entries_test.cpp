// The recent-files manager's list: pin, unpin, up, down and remove keep the pinned area at the
// top, the pinned count within 0..10 and the entries, and a failure mark, together.
#include "uRecentFileEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs TRecentFileEntries on lists of one-letter names and checks the order, the pinned count and
// the returned index after each operation. The table test builds a new list per case, loads it,
// sets the pinned count and applies one operation. The later tests chain operations on one list,
// so each step starts from the order the step before left. The pinned entries are simply the first
// LockedCount() places, so pinning or unpinning has to move an entry and adjust the count
// together.
enum class TOp { Pin, Unpin, Up, Down, Remove };

// Names run a, b, c and so on, one letter each, so a whole list joined without separators still
// shows its order: names(4) reads "abcd".
QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString(QChar(u'a' + i));
    return list;
}

struct TCase {
    const char* what;
    int count;
    int locked;
    TOp op;
    int index;
    const char* order; // the names afterwards
    int lockedAfter;
    // Where the moved entry stands afterwards, as the operation returned it; -1 in the Remove
    // cases, which have no such entry.
    int currentAfter;
};

TEST(RecentFileEntries, ActionsMoveEntriesAndKeepThePinnedCount)
{
    const TCase cases[] = {
        {"pin the seventh with two pinned: it goes to the top, others shift", 8, 2, TOp::Pin, 6, "gabcdefh",
            3, 0},
        {"pin with ten pinned: moved, the count stays ten", 12, 10, TOp::Pin, 11, "labcdefghijk", 10, 0},
        {"pin the first with none pinned pins it", 3, 0, TOp::Pin, 0, "abc", 1, 0},
        {"pin the last pinned: moved to the top, count kept", 5, 3, TOp::Pin, 2, "cabde", 3, 0},
        {"pin below the pinned area is refused above it", 5, 3, TOp::Pin, 0, "abcde", 3, 0},
        {"unpin one of three in a list of three: it becomes last", 3, 3, TOp::Unpin, 0, "bca", 2, 2},
        {"unpin the middle pinned of four", 6, 4, TOp::Unpin, 1, "acdbef", 3, 3},
        {"unpin an unpinned entry does nothing", 4, 1, TOp::Unpin, 2, "abcd", 1, 2},
        {"up into the first place", 4, 0, TOp::Up, 1, "bacd", 0, 0},
        {"up from the first place does nothing", 4, 0, TOp::Up, 0, "abcd", 0, 0},
        {"down from the last pinned place unpins", 5, 2, TOp::Down, 1, "acbde", 1, 2},
        {"down inside the pinned area keeps the count", 5, 3, TOp::Down, 0, "bacde", 3, 1},
        {"down from the last place does nothing", 3, 0, TOp::Down, 2, "abc", 0, 2},
        {"remove a pinned entry lowers the count", 4, 2, TOp::Remove, 1, "acd", 1, -1},
        {"remove an unpinned entry keeps the count", 4, 2, TOp::Remove, 3, "abc", 2, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TRecentFileEntries entries;
        entries.LoadFiles(names(c.count));
        entries.SetLockedCount(c.locked);
        int current = c.index;
        switch (c.op) {
        case TOp::Pin:
            current = entries.MoveToFirst(c.index);
            break;
        case TOp::Unpin:
            // With six entries and four pinned, unpinning index 1 takes b to index 3, the first
            // place below the three still pinned, and gives "acdbef".
            current = entries.CancelLock(c.index);
            break;
        case TOp::Up:
            current = entries.MoveUp(c.index);
            break;
        case TOp::Down:
            current = entries.MoveDown(c.index);
            break;
        case TOp::Remove:
            entries.Delete({c.index});
            // Nothing is taken from Delete here; -1 is put in by hand to match the table.
            current = -1;
            break;
        }
        EXPECT_EQ(entries.SaveFiles().join(QString()), QString::fromLatin1(c.order));
        EXPECT_EQ(entries.LockedCount(), c.lockedAfter);
        EXPECT_EQ(current, c.currentAfter);
        // A change of order or of count alone is enough: pinning the first of three leaves "abc"
        // but raises the count from 0 to 1. The refused unpin with one entry pinned must stay
        // unmodified, so the SetLockedCount of the setup does not count as a change.
        EXPECT_EQ(entries.Modified(),
            entries.SaveFiles() != names(c.count) || c.lockedAfter != c.locked || c.op == TOp::Remove);
    }
}

TEST(RecentFileEntries, FailureMarkTravelsWithItsEntry)
{
    TRecentFileEntries entries;
    entries.LoadFiles(names(5));
    entries.SetLockedCount(1);
    entries.SetInvalid(3, true);
    // "abcde" becomes "dabce", so index 3 now holds c, which must not inherit the mark.
    EXPECT_EQ(entries.MoveToFirst(3), 0);
    EXPECT_EQ(entries.At(0).Name, QStringLiteral("d"));
    EXPECT_TRUE(entries.At(0).Invalid);
    EXPECT_FALSE(entries.At(3).Invalid) << "the entry that took its old place is not marked";
    // The pin raised the count to two, so this swaps d with a inside the pinned area.
    EXPECT_EQ(entries.MoveDown(0), 1);
    EXPECT_TRUE(entries.At(1).Invalid);
}

TEST(RecentFileEntries, MovedFirstNameFollowsPinAndUpAndIsForgottenOnRemoval)
{
    TRecentFileEntries entries;
    entries.LoadFiles(names(4));
    EXPECT_TRUE(entries.MovedFirstFileName().isEmpty());
    // The order goes abcd, acbd, then cabd after the second move up, and dcab once index 3 is
    // pinned.
    entries.MoveUp(2);
    EXPECT_TRUE(entries.MovedFirstFileName().isEmpty()) << "not into the first place";
    entries.MoveUp(1);
    EXPECT_EQ(entries.MovedFirstFileName(), QStringLiteral("c"));
    entries.MoveToFirst(3);
    EXPECT_EQ(entries.MovedFirstFileName(), QStringLiteral("d"));
    // From dcab this takes out a and d, the only pinned entry. The indexes come unsorted and 0
    // comes twice, yet 0 must remove one entry only.
    entries.Delete({2, 0, 0});
    EXPECT_TRUE(entries.MovedFirstFileName().isEmpty());
    EXPECT_EQ(entries.SaveFiles(), (QStringList {QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(entries.LockedCount(), 0);
}

TEST(RecentFileEntries, PinnedCountStaysWithinRangeWhateverIsDone)
{
    TRecentFileEntries entries;
    entries.LoadFiles(names(14));
    // One value below zero, one above both the limit of 10 and the 14 entries.
    for (const int bad : {-3, 15}) {
        entries.SetLockedCount(bad);
        EXPECT_GE(entries.LockedCount(), 0);
        EXPECT_LE(entries.LockedCount(), 10);
    }
    entries.SetLockedCount(0);
    // Each round pins the last entry. The first ten raise the count to 10, the other four only
    // move entries.
    for (int i = 0; i < 14; ++i)
        entries.MoveToFirst(13);
    EXPECT_EQ(entries.LockedCount(), 10);
    // Removes all ten pinned entries and two more, so the count has to fall with them.
    entries.Delete({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(entries.Count(), 2);
    EXPECT_EQ(entries.LockedCount(), 0);
    entries.SetLockedCount(2);
    // The last pinned entry is already next to the boundary, so unpinning keeps its index and only
    // lowers the count.
    EXPECT_EQ(entries.CancelLock(1), 1);
    EXPECT_EQ(entries.CancelLock(0), 0);
    EXPECT_EQ(entries.LockedCount(), 0);
}

TEST(RecentFileEntries, FirstLocalAndCloudFolders)
{
    QTemporaryDir dir;
    // Only the folder is made, not y.kjsb in it: the search goes by the folder's existence, and
    // passes over "gone".
    QDir().mkpath(dir.filePath(QStringLiteral("there")));
    TRecentFileEntries entries;
    entries.LoadFiles(
        {QStringLiteral("@Cloud"), QStringLiteral("@CloudA\\"), dir.filePath(QStringLiteral("gone/x.kjsb")),
            QStringLiteral("@Cloud\\proj\\x.kjsb"), dir.filePath(QStringLiteral("there/y.kjsb"))});
    EXPECT_EQ(entries.FindFirstLocalDir(), dir.filePath(QStringLiteral("there")));
    EXPECT_EQ(entries.FindFirstCloudDir(QStringLiteral("Cloud")), QStringLiteral("A\\"));
    EXPECT_EQ(entries.FindFirstCloudDir(QStringLiteral("CloudA")), QString());
    EXPECT_EQ(entries.FindFirstCloudDir(QStringLiteral("Other")), QString());

    TRecentFileEntries cloudOnly;
    cloudOnly.LoadFiles({QStringLiteral("@S"), QStringLiteral("@S\\proj\\x.kjsb")});
    // The bare "@S" has nothing after the server name and is passed over; the separator is not
    // part of the result.
    EXPECT_EQ(cloudOnly.FindFirstCloudDir(QStringLiteral("S")), QStringLiteral("proj\\x.kjsb"));
    EXPECT_TRUE(cloudOnly.FindFirstLocalDir().isEmpty()) << "cloud names have no local folder";
}

} // namespace
