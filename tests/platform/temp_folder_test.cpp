// The private temporary folder is the user's own and closed to others; the documents folder is
// one that exists.
#include "uTempFolder.h"

#include "../support/uScopedEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(TempFolder, PrivateFolderIsOwnedAndClosed)
{
    const QString path = platform::PrivateTempFolder();
    // A second call must give the same folder, not make a new one.
    EXPECT_EQ(path, platform::PrivateTempFolder());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Exactly the owner's three bits: a missing one fails here just as an extra one for others
    // does.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_FALSE(platform::DocumentsFolder().isEmpty());
}

TEST(TempFolder, DocumentsFolderIsTheHomeUntilTheUserHasOne)
{
    QTemporaryDir home;
    ScopedEnvironment homeVariable("HOME", home.path());
    // The desktop's own folder settings live under the config home, so it is moved too; otherwise
    // the real user's settings could decide the answer.
    ScopedEnvironment config("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    EXPECT_EQ(platform::DocumentsFolder(), home.path());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    // The same call now answers differently, so the folder is looked up each time rather than
    // remembered.
    EXPECT_EQ(platform::DocumentsFolder(), home.filePath(QStringLiteral("Documents")));
}
