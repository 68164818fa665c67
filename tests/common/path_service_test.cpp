// Folder objects and the product's folders: names, listing rules, clearing and removing a
// tree (links never followed), and that making folder objects touches no disk.
#include "uException.h"
#include "uFakeFileSystem.h"
#include "uPathService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The default content is one byte, so a total size below equals the number of files counted. A
// failed ASSERT leaves this helper only; the calling test goes on.
void touchFile(const QString& path, const QByteArray& data = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// A real folder per test: links and dot-files need the real file system.
class PathProviderTest : public ::testing::Test {
protected:
    QString at(const QString& rel) const { return root.path() + u'/' + rel; }
    void makeDirs(const QStringList& rels)
    {
        for (const QString& rel : rels)
            ASSERT_TRUE(QDir().mkpath(at(rel)));
    }
    // The fixture is built anew for each test, and the folder is removed with it, so no test sees
    // another's files.
    QTemporaryDir root;
};

TEST(PathProvider, NamesFromEitherConstructor)
{
    // Full names end with a slash whichever constructor is used, and FileName relies on that when
    // it appends. A trailing slash in the input must not produce an empty last name, so both
    // spellings are tried below.
    TPathProvider byParts(QStringLiteral("/a/b"), QStringLiteral("c"));
    EXPECT_EQ(byParts.GetName(), QStringLiteral("c"));
    EXPECT_EQ(byParts.GetFullName(), QStringLiteral("/a/b/c/"));
    EXPECT_EQ(byParts.GetParent()->GetFullName(), QStringLiteral("/a/b/"));
    EXPECT_EQ(byParts.FileName(QStringLiteral("x.pdf")), QStringLiteral("/a/b/c/x.pdf"));

    for (const QString& whole : {QStringLiteral("/a/b/c"), QStringLiteral("/a/b/c/")}) {
        const TPathProvider byWhole(whole);
        EXPECT_EQ(byWhole.GetName(), QStringLiteral("c"));
        EXPECT_EQ(byWhole.GetFullName(), QStringLiteral("/a/b/c/"));
        EXPECT_EQ(byWhole.GetParent()->GetName(), QStringLiteral("b"));
    }
    EXPECT_EQ(byParts.ReservedPath(QStringLiteral("x")), nullptr);
}

TEST(PathProvider, FolderObjectsAndServiceTouchNoDisk)
{
    platform::FakeFileSystem fs;
    // Declared after the fake, so it is destroyed first, while the fake still exists.
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/data"));
    const TPathProvider data(QStringLiteral("/data"));
    const IPathPtr missing = data.SubPath(QStringLiteral("缺少"));
    EXPECT_FALSE(missing->Exists());
    EXPECT_TRUE(data.Exists());
    EXPECT_EQ(missing->GetParent()->GetFullName(), QStringLiteral("/data/"));
    // The program folder is static and outlives the service object. It is reset below so that
    // later tests do not inherit it.
    TPathService::SetProgramFolder(QStringLiteral("/opt/prog"));
    TPathService service(QStringLiteral("筑衡技术标"));
    EXPECT_EQ(service.AppConfigPath()->GetFullName(), QStringLiteral("/opt/prog/Config/"));
    EXPECT_EQ(service.AppDataPath()->GetFullName(), QStringLiteral("/opt/prog/Data/"));
    EXPECT_EQ(service.AppOtherPath()->GetFullName(), QStringLiteral("/opt/prog/Other/"));
    TPathService::SetProgramFolder({});
    // "/opt" is absent, so asking for the three program folders created nothing. The write count
    // stays 0 even after the makeDirectories call in the setup.
    EXPECT_EQ(fs.list(QStringLiteral("/")), QStringList {QStringLiteral("data")});
    EXPECT_TRUE(fs.list(QStringLiteral("/data")).isEmpty());
    EXPECT_EQ(fs.writeCount(), 0);
}

TEST(PathService, ProductFoldersUnderTheUserFolders)
{
    QTemporaryDir home;
    // Read before it is overwritten. An unset variable gives a null array and an empty one does
    // not, which lets the end of the test restore either state exactly.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    TPathService service(QStringLiteral("筑衡技术标"));
    const IPathPtr myData = service.MyDataPath();
    EXPECT_EQ(myData->GetFullName(), home.path() + QStringLiteral("/筑衡技术标/"));
    // This compares pointers, so an equal path in a new object would fail.
    EXPECT_EQ(service.MyDataPath(), myData) << "made once, then kept";
    EXPECT_EQ(service.ComputeAppDataPath()->GetFullName(), home.path() + u'/');
    EXPECT_TRUE(service.MyTempPath()->GetFullName().endsWith(QStringLiteral("/筑衡技术标/")));
    EXPECT_FALSE(QDir(home.path() + QStringLiteral("/筑衡技术标")).exists());

    // Without a product name there is no product folder to give, so these three return null.
    // ComputeAppDataPath does not use the name and still answers.
    TPathService anonymous {QString()};
    EXPECT_EQ(anonymous.MyDataPath(), nullptr);
    EXPECT_EQ(anonymous.MyTempPath(), nullptr);
    EXPECT_EQ(anonymous.MyDocPath(), nullptr);
    EXPECT_NE(anonymous.ComputeAppDataPath(), nullptr);
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST_F(PathProviderTest, ListingRules)
{
    // The link "one/linked" leads to "outside", whose file must not show up in a recursive listing
    // of "one". The dot-files and the dot-folder must stay out of every result.
    makeDirs({"one", "two", "three", ".hidden", "outside"});
    for (const char* name : {"A.PDF", "b.pdf", "c.doc", "noext", ".secret.pdf"})
        touchFile(at(name));
    touchFile(at("one/inner.pdf"));
    touchFile(at("outside/far.pdf"));
    ASSERT_TRUE(QFile::link(at("outside"), at("one/linked")));
    const TPathProvider folder(root.path());
    const TPathProvider one(at("one"));

    // GetFiles folds the case of the file's extension but takes the requested one as written:
    // ".pdf" lists A.PDF, ".PDF" lists nothing. HasFiles compares exactly, so ".PDF" finds A.PDF.
    // An empty list means every file to GetFiles and none to HasFiles.
    const struct {
        const char* what;
        const TPathProvider& in;
        QStringList exts;
        bool recursive;
        QStringList files;
        bool hasFiles;
    } cases[] = {
        {"capital extension listed, not found by HasFiles", folder, {".pdf"}, false, {"A.PDF", "b.pdf"},
            true},
        {"only capitals", folder, {".PDF"}, false, {}, true},
        {"empty list: every file / never", folder, {}, false, {"A.PDF", "b.pdf", "c.doc", "noext"}, false},
        {"no such extension", folder, {".xls"}, false, {}, false},
        {"link to a folder is not entered", one, {".pdf"}, true, {"inner.pdf"}, true},
        {"recursive through plain folders", folder, {".pdf"}, true,
            {"A.PDF", "b.pdf", "one/inner.pdf", "outside/far.pdf"}, true},
    };
    for (const auto& c : cases) {
        // The entry already present shows that GetFiles appends; its return value counts just the
        // files it added.
        QStringList files {QStringLiteral("kept")};
        EXPECT_EQ(c.in.GetFiles(c.exts, false, files, c.recursive), c.files.size()) << c.what;
        EXPECT_EQ(files, QStringList {QStringLiteral("kept")} + c.files) << c.what;
        EXPECT_EQ(c.in.HasFiles(c.exts, c.recursive), c.hasFiles) << c.what;
    }
    EXPECT_FALSE(TPathProvider(at("one")).HasFiles({QStringLiteral(".PDF")}, true));

    QStringList withPath;
    folder.GetFiles({QStringLiteral(".doc")}, true, withPath);
    EXPECT_EQ(withPath, QStringList {at("c.doc")});
    // One byte, so b.pdf alone is counted: unlike GetFiles, the size does not take in A.PDF for
    // ".pdf". The empty list sums the four visible files.
    EXPECT_EQ(folder.GetFilesSize({QStringLiteral(".pdf")}), 1);
    EXPECT_EQ(folder.GetFilesSize({}), 4);

    QList<IPathPtr> subs;
    EXPECT_EQ(folder.GetSubPaths(subs), 4) << "one, two, three, outside; not .hidden";
    // The same list is passed again. Nothing is added to it, so the four names from the first call
    // are what is checked next.
    EXPECT_EQ(one.GetSubPaths(subs), 0) << "the linked folder is no sub-folder";
    QStringList names;
    for (const IPathPtr& sub : subs)
        names << sub->GetName();
    // Sorted because the order in which sub-folders come is not part of the rule.
    names.sort();
    EXPECT_EQ(names, (QStringList {"one", "outside", "three", "two"}));
    QStringList none;
    EXPECT_EQ(TPathProvider(at("missing")).GetFiles({}, false, none), 0);
}

// The search text may stand anywhere in the file name and needs no extension; the answer is the
// full path. No match and a missing folder both give an empty string.
TEST_F(PathProviderTest, FindFileNeedsTheNameInside)
{
    for (const char* name : {"投标报价汇总表.pdf", "商务标.pdf", "技术标正文.docx"})
        touchFile(at(name));
    const TPathProvider folder(root.path());
    EXPECT_EQ(folder.FindFile(QStringLiteral("商务标")), at("商务标.pdf"));
    EXPECT_EQ(folder.FindFile(QStringLiteral("技术标")), at("技术标正文.docx"));
    EXPECT_EQ(folder.FindFile(QStringLiteral("施工组织设计")), QString());
    EXPECT_EQ(TPathProvider(at("missing")).FindFile(QStringLiteral("a")), QString());
}

TEST_F(PathProviderTest, ClearAndDeleteNeverFollowLinks)
{
    // The tree holds the cases a careless removal gets wrong: hidden entries, nested folders, a
    // link to a folder and a link to a file. Both links lead into "keep", which must survive every
    // step.
    makeDirs({"tree/a/b", "tree/.cache", "keep"});
    touchFile(at("tree/top.txt"));
    touchFile(at("tree/.dot"));
    touchFile(at("tree/a/b/deep.txt"));
    touchFile(at("keep/precious.txt"));
    ASSERT_TRUE(QFile::link(at("keep"), at("tree/a/toKeep")));
    ASSERT_TRUE(QFile::link(at("keep/precious.txt"), at("tree/fileLink")));

    TPathProvider tree(at("tree"));
    tree.Clear();
    EXPECT_TRUE(QDir(at("tree")).exists());
    // Hidden and System are needed here: without them a leftover dot-file or a broken link would
    // go unnoticed.
    EXPECT_TRUE(QDir(at("tree"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(at("keep/precious.txt")));

    makeDirs({"tree/again"});
    tree.Delete();
    EXPECT_FALSE(QDir(at("tree")).exists());
    EXPECT_TRUE(QFile::exists(at("keep/precious.txt")));

    // Here the link itself is the argument: it must go, and its target must stay.
    ASSERT_TRUE(QFile::link(at("keep"), at("alias")));
    DeleteFolder(at("alias"));
    // The exists check follows links and is false for a dangling one, so the link is asked about
    // separately.
    EXPECT_FALSE(QFileInfo(at("alias")).isSymLink() || QFileInfo::exists(at("alias")));
    EXPECT_TRUE(QFile::exists(at("keep/precious.txt")));

    // Deleting or clearing a missing folder must be a quiet no-op that does not create it either.
    const QStringList before = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    TPathProvider(at("missing")).Delete();
    ClearFolder(at("missing"));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(PathProviderTest, CreateRenameAndTheirFailures)
{
    TPathProvider deep(at("x/y/z"));
    // Starts with old text because success has to clear the message.
    QString message = QStringLiteral("old");
    EXPECT_TRUE(deep.ForceCreate(true, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(deep.Exists());

    makeDirs({"x/y/taken"});
    // The target name exists already. A refused rename must leave the object's own name unchanged,
    // or it would point at the other folder.
    EXPECT_FALSE(deep.Rename(QStringLiteral("taken")));
    EXPECT_EQ(deep.GetName(), QStringLiteral("z"));
    EXPECT_TRUE(deep.Rename(QStringLiteral("新名")));
    EXPECT_EQ(deep.GetFullName(), at("x/y/新名/"));
    EXPECT_TRUE(deep.Exists());
    EXPECT_FALSE(QDir(at("x/y/z")).exists());

    // A plain file stands where a parent folder is needed, so creation fails whatever rights the
    // test runs with.
    touchFile(at("blocker"));
    TPathProvider blocked(at("blocker/sub"));
    EXPECT_FALSE(blocked.ForceCreate(false, message));
    EXPECT_EQ(message, QStringLiteral("创建目录失败"));
    try {
        // With true as the first argument the same failure is thrown, and the folder is added to
        // the text after "\n\r", in that order.
        blocked.ForceCreate(true, message);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("创建目录失败\n\r") + at("blocker/sub/"));
    }
}

TEST_F(PathProviderTest, OpenFileGoesToTheInstalledOpener)
{
    TPathProvider folder(root.path());
    // With no handler installed the call reports false.
    EXPECT_FALSE(folder.OpenFile(QStringLiteral("a.pdf")));
    QStringList opened;
    SetOpenFileHandler([&](const QString& path) {
        opened << path;
        return true;
    });
    EXPECT_TRUE(folder.OpenFile(QStringLiteral("a.pdf")));
    // The handler holds a reference to the local list, so it must be removed before the test
    // returns.
    SetOpenFileHandler({});
    EXPECT_EQ(opened, QStringList {at("a.pdf")});
}

} // namespace
