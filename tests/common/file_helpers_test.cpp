// MD5 digests of bytes, streams and files, and the in-use test on a file another holder
// has locked: hashing it through a temporary copy leaves no copy behind.
#include "uFileHelpers.h"
#include "uFileSystem.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList entriesOf(const QString& folder)
{
    // Hidden entries are listed too, so a leftover copy cannot go unnoticed for being hidden.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(Md5, BytesAndStreams)
{
    EXPECT_EQ(MD5OfBytes({}), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(MD5OfBytes("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));

    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a lost or swapped
    // chunk would change the digest.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    QBuffer stream(&data);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_EQ(MD5OfStream(stream), MD5OfBytes(data)) << "several chunks";
    // Hashing starts at the current position and leaves the stream at its end; the next call
    // depends on that.
    ASSERT_TRUE(stream.seek(5));
    EXPECT_EQ(MD5OfStream(stream), MD5OfBytes(data.mid(5))) << "from the position on";
    EXPECT_EQ(MD5OfStream(stream), MD5OfBytes({})) << "at the end: nothing left";
}

class FileInUseTest : public ::testing::Test {
protected:
    FileInUseTest()
    {
        // The file object closes when the constructor ends, so each test starts with a file nobody
        // holds.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Must stay ahead of path and temp, which are initialised from it in declaration order; its
    // destructor removes the folder.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/投标文件.jsb");
    const QString temp = dir.path() + QStringLiteral("/tmp/hash");
    const QByteArray content = QByteArrayLiteral("project bytes");
};

TEST_F(FileInUseTest, LockedFileIsInUseAndIsHashedFromACopy)
{
    EXPECT_FALSE(IsFileInUse(path));
    EXPECT_EQ(MD5OfFile(path, temp), MD5OfBytes(content));
    EXPECT_FALSE(QDir(temp).exists()) << "a free file needs no copy";
    {
        // The lock lasts as long as this scope; the check after the brace relies on its release.
        auto lock = platform::fileSystem().lockFile(path, false);
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(IsFileInUse(path));
        EXPECT_EQ(MD5OfFile(path, temp), MD5OfBytes(content));
        // The folder made for the copy stays, the copy does not.
        EXPECT_TRUE(QDir(temp).exists());
        EXPECT_TRUE(entriesOf(temp).isEmpty());
        EXPECT_EQ(MD5OfFile(path), MD5OfBytes(content));
    }
    EXPECT_FALSE(IsFileInUse(path));
    // A missing file counts as in use, so true does not prove that somebody holds it.
    EXPECT_TRUE(IsFileInUse(dir.path() + QStringLiteral("/missing.jsb")));
}

TEST_F(FileInUseTest, UnreadableFileRaisesAndLeavesNoCopy)
{
    const QString missing = dir.path() + QStringLiteral("/missing.jsb");
    EXPECT_THROW(MD5OfFile(missing, temp), platform::FileSystemError);
    EXPECT_TRUE(entriesOf(temp).isEmpty());
    EXPECT_THROW(MD5OfFile(missing), platform::FileSystemError);
    EXPECT_FALSE(QFile::exists(missing)) << "the in-use test creates no file";
}

} // namespace
