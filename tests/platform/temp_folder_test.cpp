// The private temporary folder is the user's own and closed to others.
#include "uTempFolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(TempFolder, PrivateFolderIsOwnedAndClosed)
{
    const QString path = platform::PrivateTempFolder();
    EXPECT_EQ(path, platform::PrivateTempFolder());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_FALSE(platform::DocumentsFolder().isEmpty());
}
