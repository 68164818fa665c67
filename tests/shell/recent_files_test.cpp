// The recent project-file list: its file keeps at most 100 paths in order, both menus show the
// first 15 existing files with the manager entry, and one file is one entry however it is named.
#include "uAppIntf.h"
#include "uDialogSeam.h"
#include "uRecentFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exercises TRecentFiles and its helper functions on real files in a temporary folder. Names come
// in through AddRecentFile, LoadRecentFiles or ApplyRecentFilesChanged, and the tests compare the
// list, the bytes of its file and both menus with what should follow. A second TRecentFiles on the
// same data folder shows that the stored form reads back alike. This option store keeps its values
// as text, so a test can plant a count that is not a number, and counts integer writes so that a
// needless one shows.
class TMemoryOption final : public ISysOption {
public:
    QMap<QString, QString> Values;
    int Writes = 0;

    void ReadSections(QStringList&) override { }
    void ReadSection(const QString&, QStringList&) override { }
    void DeleteKey(const QString& s, const QString& k) override { Values.remove(s + u'/' + k); }
    void EraseSection(const QString&) override { }
    int ReadInteger(const QString& s, const QString& k, int d) override
    {
        // Text that is no number, an empty one included, falls back to the default, as a missing
        // key does.
        bool ok = false;
        const int value = Values.value(s + u'/' + k).toInt(&ok);
        return ok ? value : d;
    }
    bool ReadBool(const QString&, const QString&, bool d) override { return d; }
    double ReadFloat(const QString&, const QString&, double d) override { return d; }
    QString ReadString(const QString& s, const QString& k, const QString& d) override
    {
        return Values.value(s + u'/' + k, d);
    }
    void WriteInteger(const QString& s, const QString& k, int v) override
    {
        ++Writes;
        Values[s + u'/' + k] = QString::number(v);
    }
    void WriteBool(const QString&, const QString&, bool) override { }
    void WriteFloat(const QString&, const QString&, double) override { }
    void WriteString(const QString& s, const QString& k, const QString& v) override
    {
        Values[s + u'/' + k] = v;
    }
};

// Project files go under "files" and the list under "data", so making a project file never makes
// the data folder.
class RecentFilesTest : public ::testing::Test {
protected:
    QString makeFile(const QString& name)
    {
        const QString path = FDir.filePath(QStringLiteral("files/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Only names the folder; whether it gets made is part of what the tests check.
    QString dataFolder() const { return FDir.filePath(QStringLiteral("data")); }
    QByteArray listBytes() const
    {
        QFile file(QDir(dataFolder()).filePath(QStringLiteral("RecentlyFiles.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Separators become "-", and texts are taken raw, so a doubled ampersand stays visible.
    static QStringList captions(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    QTemporaryDir FDir;
    TMemoryOption FOption;
};

TEST_F(RecentFilesTest, ListKeepsTheNewestHundredAsCrLfLines)
{
    TRecentFiles recent(dataFolder(), &FOption);
    QStringList added;
    for (int i = 0; i < 101; ++i) {
        // Prepending keeps `added` in the order the list should have, newest first: p100 at index
        // 0 and p0 at index 100, the one that must drop out.
        added.prepend(makeFile(QStringLiteral("p%1.kjsb").arg(i)));
        recent.AddRecentFile(added.first());
    }
    EXPECT_EQ(recent.Files(), added.mid(0, 100));
    const QByteArray bytes = listBytes();
    // The file starts with the UTF-8 byte order mark.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Equal counts of CR LF and of LF mean there is no bare LF, and 100 of them mean that the last
    // line is ended too.
    EXPECT_EQ(bytes.count("\r\n"), 100);
    EXPECT_EQ(bytes.count('\n'), 100);
    EXPECT_TRUE(bytes.contains(added.at(0).toUtf8() + "\r\n"));
    // Matches the first file only: in p10 and p100 the letter is not followed directly by
    // "0.kjsb".
    EXPECT_FALSE(bytes.contains("p0.kjsb"));
    EXPECT_TRUE(recent.FileMenu()->menuAction()->isEnabled());

    TRecentFiles reread(dataFolder(), &FOption);
    reread.LoadRecentFiles();
    EXPECT_EQ(reread.Files(), recent.Files());
}

TEST_F(RecentFilesTest, MenusShowFifteenExistingFilesThenTheManagerEntry)
{
    QStringList lines;
    for (int i = 0; i < 20; ++i) {
        // Missing files go in before e1, e5, e9, e13 and e17, which makes 25 lines. Fifteen
        // existing files are reached at e14, after 19 lines, so the menu has to skip four missing
        // ones and still fill up.
        if (i % 4 == 1)
            lines << FDir.filePath(QStringLiteral("files/gone%1.kjsb").arg(i));
        lines << makeFile(QStringLiteral("e%1 & co.kjsb").arg(i));
    }
    // The data folder does not exist yet, and the write must succeed all the same.
    ASSERT_TRUE(
        WriteRecentFileList(QDir(dataFolder()).filePath(QStringLiteral("RecentlyFiles.txt")), lines, true));

    TRecentFiles recent(dataFolder(), &FOption);
    QStringList opened;
    int manageCalls = 0;
    recent.OnOpenFile = [&](const QString& name) { opened << name; };
    recent.OnManage = [&] { ++manageCalls; };
    recent.LoadRecentFiles();
    EXPECT_EQ(recent.Files(), lines) << "missing files stay in the list";
    ASSERT_EQ(recent.MenuFiles().size(), 15);
    for (const QString& name : recent.MenuFiles())
        EXPECT_FALSE(name.contains(QStringLiteral("gone")));
    for (QMenu* menu : {recent.FileMenu(), recent.OpenButtonMenu()}) {
        const QStringList texts = captions(menu);
        // Fifteen files, the separator and the manager entry.
        ASSERT_EQ(texts.size(), 17);
        // Qt takes a single & in an action's text as the mark of a shortcut key, so it is doubled
        // in order to show.
        EXPECT_EQ(texts.at(0), QString(recent.MenuFiles().at(0)).replace(u'&', QStringLiteral("&&")));
        EXPECT_EQ(texts.at(15), QStringLiteral("-"));
        EXPECT_EQ(texts.at(16), QStringLiteral("管理列表"));
    }
    EXPECT_TRUE(recent.FileMenu()->menuAction()->isEnabled());

    recent.OpenButtonMenu()->actions().at(2)->trigger();
    recent.FileMenu()->actions().at(16)->trigger();
    // The callback receives the path itself, with its single &, not the caption.
    EXPECT_EQ(opened, QStringList {recent.MenuFiles().at(2)});
    EXPECT_EQ(manageCalls, 1);
}

TEST_F(RecentFilesTest, AddingMovesOneFileToTheTopOfListAndMenus)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString b = makeFile(QStringLiteral("b.kjsb"));
    const QString upper = makeFile(QStringLiteral("A.kjsb"));
    TRecentFiles recent(dataFolder(), &FOption);
    // With no entries there is nothing to open, so the submenu is off.
    EXPECT_FALSE(recent.FileMenu()->menuAction()->isEnabled());
    // An empty name and a missing file are both refused, and a refusal does not even create the
    // list file.
    recent.AddRecentFile(QString());
    recent.AddRecentFile(FDir.filePath(QStringLiteral("files/missing.kjsb")));
    EXPECT_TRUE(recent.Files().isEmpty());
    EXPECT_FALSE(QFile::exists(recent.ListFileName()));

    recent.AddRecentFile(a);
    recent.AddRecentFile(b);
    // Another spelling of a's path is the same file; a name differing in case is another file.
    recent.AddRecentFile(FDir.filePath(QStringLiteral("files/../files/./a.kjsb")));
    // The list goes a, then b a, then a b when a is added under its other spelling, and A a b
    // here. This needs a file system that tells a from A.
    recent.AddRecentFile(upper);
    ASSERT_EQ(recent.Files().size(), 3);
    EXPECT_EQ(recent.Files().at(0), upper);
    // Compared as files, since the stored text may be either spelling of the path.
    EXPECT_TRUE(SameFile(recent.Files().at(1), a));
    EXPECT_EQ(recent.Files().at(2), b);
    // Three files and nothing else: menus filled by AddRecentFile alone have no separator or
    // manager entry. Those come with the rebuild that LoadRecentFiles and ApplyRecentFilesChanged
    // do.
    EXPECT_EQ(captions(recent.OpenButtonMenu()).size(), 3);
    EXPECT_EQ(captions(recent.FileMenu()).at(2), b);

    QStringList opened;
    recent.OnOpenFile = [&](const QString& name) { opened << name; };
    recent.FileMenu()->actions().at(2)->trigger();
    EXPECT_EQ(opened, QStringList {b});
}

TEST_F(RecentFilesTest, SameFileAndExtensionRules)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString link = FDir.filePath(QStringLiteral("files/link.kjsb"));
    ASSERT_TRUE(QFile::link(a, link));
    struct Case {
        QString left, right;
        bool same;
    };
    // A link and its target are one file. The folder "sub" does not exist, so that path must be
    // tidied as text before it can match, and two missing files are compared by their tidied
    // paths. An empty name matches no file here.
    const Case cases[] = {
        {a, link, true},
        {a, FDir.filePath(QStringLiteral("files/sub/../a.kjsb")), true},
        {a, FDir.filePath(QStringLiteral("files/A.kjsb")), false},
        {a, QString(), false},
        {FDir.filePath(QStringLiteral("x/missing.kjsb")), FDir.filePath(QStringLiteral("x/./missing.kjsb")),
            true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameFile(c.left, c.right), c.same)
            << c.left.toStdString() << " | " << c.right.toStdString();

    // Case is ignored on both sides, but the extension must match to its end. A name that is
    // nothing but ".kjsb" has no extension.
    EXPECT_TRUE(HasFileExtension(QStringLiteral("/a/b.KJSB"), QStringLiteral(".kjsb")));
    EXPECT_TRUE(HasFileExtension(QStringLiteral("/a/b.czb"), QStringLiteral(".CZB")));
    EXPECT_FALSE(HasFileExtension(QStringLiteral("/a/b.kjsbx"), QStringLiteral(".kjsb")));
    EXPECT_FALSE(HasFileExtension(QStringLiteral(".kjsb"), QStringLiteral(".kjsb")));
}

TEST_F(RecentFilesTest, DeletedEntrySaysSoAndLeavesTheListAlone)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    TRecentFiles recent(dataFolder(), &FOption);
    recent.AddRecentFile(a);
    QStringList opened;
    recent.OnOpenFile = [&](const QString& name) { opened << name; };
    // Removed after the menu was built, so its entry can still be chosen.
    QFile::remove(a);
    ui::TScriptedDialogs dialogs;
    recent.FileMenu()->actions().at(0)->trigger();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("该历史工程文件文件已经不存在！"));
    EXPECT_TRUE(opened.isEmpty());
    // Choosing a missing file does not drop it; the entry stays in the list.
    EXPECT_EQ(recent.Files(), QStringList {a});
}

TEST_F(RecentFilesTest, ListFileInTheChineseCodePageWithoutMarkReads)
{
    const QString a = makeFile(QStringLiteral("投标文件.kjsb"));
    const QString missing = FDir.filePath(QStringLiteral("files/招标.kjsb"));
    QDir().mkpath(dataFolder());
    QFile file(QDir(dataFolder()).filePath(QStringLiteral("RecentlyFiles.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringEncoder gb18030("GB18030");
    // No byte order mark is written, so the reader has to find the encoding from the bytes. The
    // blank line between the names must not become an entry.
    file.write(gb18030.encode(a + QStringLiteral("\r\n\r\n") + missing + QStringLiteral("\r\n")));
    file.close();
    TRecentFiles recent(dataFolder(), &FOption);
    recent.LoadRecentFiles();
    EXPECT_EQ(recent.Files(), (QStringList {a, missing}));
    // The missing file is kept in the list and left out of the menu.
    EXPECT_EQ(recent.MenuFiles(), QStringList {a});
}

TEST_F(RecentFilesTest, LockedCountIsClampedWhenRead)
{
    // Numbers are forced into 0..10, so 15 gives 10 and -3 gives 0; text that is no number, or
    // empty, gives 0.
    const std::pair<QString, int> cases[] = {{QStringLiteral("15"), 10}, {QStringLiteral("-3"), 0},
        {QStringLiteral("4"), 4}, {QStringLiteral("x"), 0}, {QString(), 0}};
    for (const auto& [stored, expected] : cases) {
        // Planted directly, since WriteInteger could store neither "x" nor an empty text.
        FOption.Values[QStringLiteral("RecentlyFiles/LockedCount")] = stored;
        EXPECT_EQ(GetRecentLockedCount(FOption), expected) << stored.toStdString();
    }
}

TEST_F(RecentFilesTest, ApplyingTheManagersListStoresItAndRebuildsTheMenus)
{
    const QString a = makeFile(QStringLiteral("a.kjsb"));
    const QString b = makeFile(QStringLiteral("b.kjsb"));
    const QString c = makeFile(QStringLiteral("c.kjsb"));
    TRecentFiles recent(dataFolder(), &FOption);
    for (const QString& name : {a, b, c})
        recent.AddRecentFile(name);
    // Stores a count other than the one applied next, so that the change to 2 has to be written.
    FOption.Values[QStringLiteral("RecentlyFiles/LockedCount")] = QStringLiteral("1");

    // The given list replaces the old one, c b a, as a whole: c is gone and not merged back.
    recent.ApplyRecentFilesChanged({b, a}, 2);
    EXPECT_EQ(recent.Files(), (QStringList {b, a}));
    EXPECT_EQ(recent.MenuFiles(), (QStringList {b, a}));
    EXPECT_EQ(FOption.ReadInteger(QStringLiteral("RecentlyFiles"), QStringLiteral("LockedCount"), -1), 2);
    EXPECT_EQ(captions(recent.OpenButtonMenu()),
        (QStringList {b, a, QStringLiteral("-"), QStringLiteral("管理列表")}));
    TRecentFiles reread(dataFolder(), &FOption);
    reread.LoadRecentFiles();
    EXPECT_EQ(reread.Files(), (QStringList {b, a}));

    const int writes = FOption.Writes;
    // Same count, empty list: nothing is written to the options, and the menus lose the separator
    // and the manager entry along with the files.
    recent.ApplyRecentFilesChanged({}, 2);
    EXPECT_EQ(FOption.Writes, writes) << "an unchanged count is not written again";
    EXPECT_TRUE(captions(recent.FileMenu()).isEmpty());
    EXPECT_FALSE(recent.FileMenu()->menuAction()->isEnabled());

    // The manager's write never makes the data folder.
    TRecentFiles elsewhere(FDir.filePath(QStringLiteral("nowhere")), &FOption);
    elsewhere.ApplyRecentFilesChanged({a}, 0);
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("nowhere"))));
    // The list could not be stored, yet the menu still follows what was applied.
    EXPECT_EQ(elsewhere.MenuFiles(), QStringList {a});
}

} // namespace
