// Folder helpers: trailing delimiters and creating folders through the file-system seam.
#include "uException.h"
#include "uFakeFileSystem.h"
#include "uSFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Compares the delimiter helpers with a table of paths, then checks folder creation by its result,
// its exceptions and the directories left behind. Two tests route the calls into a fake file
// system through a scope object; the one with a file in the way works on a real temporary
// directory.
TEST(Folders, TailDelimiters)
{
    struct Case {
        const char* path;
        const char* included;
        const char* excluded;
    } cases[] = {
        {"", "", ""},
        {"/a/b", "/a/b/", "/a/b"},
        {"/a/b/", "/a/b/", "/a/b"},
        {"a\\", "a\\", "a"},
        {"/", "/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IncludeTailBackslash(c.path), QString(c.included)) << c.path;
        EXPECT_EQ(ExcludeTailBackslash(c.path), QString(c.excluded)) << c.path;
    }
}

TEST(Folders, ForceFolderMakesParentsAndReportsFailure)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    EXPECT_TRUE(ForceFolder("/data/a/b/c", false));
    EXPECT_TRUE(fs.isDirectory("/data/a/b"));
    // The folder exists by now, and asking for it again still counts as success.
    EXPECT_TRUE(ForceFolder("/data/a/b/c", false));

    try {
        ForceFolder("", false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("目录创建失败！\r"));
    }
}

TEST(Folders, FolderUnderAFileIsRefused)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The second argument picks how failure is told: true returns false, while false throws for
    // the same path.
    EXPECT_FALSE(ForceFolder(dir.filePath("file/sub"), true));
    EXPECT_ANY_THROW(ForceFolder(dir.filePath("file/sub"), false));
}

TEST(Folders, SpecialFoldersAreCreatedOrEmpty)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    const QString documents = GetSpecialFolderPath(CSIDL_PERSONAL | CSIDL_FLAG_CREATE);
    ASSERT_FALSE(documents.isEmpty());
    EXPECT_FALSE(documents.endsWith('/'));
    EXPECT_TRUE(fs.isDirectory(documents));
    // No folder belongs to this id, which shows as an empty string and not as an exception.
    EXPECT_EQ(GetSpecialFolderPath(0x7F), QString());
}
