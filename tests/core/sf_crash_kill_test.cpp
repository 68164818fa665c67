// A save killed outright: a child process saves a database over its old file on the real file
// system and is killed with SIGKILL at a chosen point of the write (before the temporary file,
// after k bytes, around fsync, around the rename). The file left behind must be the old file
// byte for byte or the complete new one, and it must open with the rows of that version.
#include "../support/uForwardingFileSystem.h"
#include "record_test_helpers.h"
#include "sf_test_helpers.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class KillPoint {
    None,
    BeforeCreate, // the temporary file is about to be created
    AfterBytes, // k bytes of the image have reached the temporary file
    BeforeSync,
    AfterSync,
    BeforeRename,
    AfterRename,
    AfterFolderSync,
};

// Forwards to the real file system and, once armed, kills the process at its kill point.
class KillingFileSystem final : public ForwardingFileSystem {
public:
    KillingFileSystem(KillPoint point, int64_t bytes)
        : FPoint(point)
        , FBytes(bytes)
    {
    }

    void Arm() { FArmed = true; }

    std::unique_ptr<platform::IFile> open(const QString& path, platform::OpenMode mode) override
    {
        if (mode != platform::OpenMode::ReadOnly)
            KillAt(KillPoint::BeforeCreate);
        return std::make_unique<File>(*this, ForwardingFileSystem::open(path, mode));
    }
    void rename(const QString& from, const QString& to) override
    {
        KillAt(KillPoint::BeforeRename);
        ForwardingFileSystem::rename(from, to);
        KillAt(KillPoint::AfterRename);
    }
    void syncDirectory(const QString& dir) override
    {
        ForwardingFileSystem::syncDirectory(dir);
        KillAt(KillPoint::AfterFolderSync);
    }

private:
    class File final : public platform::IFile {
    public:
        File(KillingFileSystem& fs, std::unique_ptr<platform::IFile> inner)
            : FFs(fs)
            , FInner(std::move(inner))
        {
        }
        int64_t readAt(int64_t pos, void* buffer, int64_t count) override
        {
            return FInner->readAt(pos, buffer, count);
        }
        int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override
        {
            if (FFs.FArmed && FFs.FPoint == KillPoint::AfterBytes && FFs.FWritten + count >= FFs.FBytes) {
                FInner->writeAllAt(pos, buffer, FFs.FBytes - FFs.FWritten);
                raise(SIGKILL);
            }
            const int64_t written = FInner->writeSomeAt(pos, buffer, count);
            FFs.FWritten += written;
            return written;
        }
        int64_t size() override { return FInner->size(); }
        void resize(int64_t newSize) override { FInner->resize(newSize); }
        void flush() override { FInner->flush(); }
        void sync() override
        {
            FFs.KillAt(KillPoint::BeforeSync);
            FInner->sync();
            FFs.KillAt(KillPoint::AfterSync);
        }
        QString path() const override { return FInner->path(); }

    private:
        KillingFileSystem& FFs;
        std::unique_ptr<platform::IFile> FInner;
    };

    void KillAt(KillPoint point)
    {
        if (FArmed && FPoint == point)
            raise(SIGKILL);
    }

    KillPoint FPoint;
    int64_t FBytes;
    int64_t FWritten = 0;
    bool FArmed = false;
};

QStringList Codes(TSFTestDb& db)
{
    QStringList codes;
    for (int i = 0; db.Ds.SFRoot() && i < db.Ds.SFRoot()->Count(); ++i)
        codes << db.Ds.SFRoot()->GetChildren(i)->GetPropAsString(db.Code);
    return codes;
}

const QStringList kOldRows {"A", "B", "C"};
const QStringList kNewRows {"A", "B", "C", "D", "E"};

// The child's work: opens the old file, adds rows D and E and saves over it; the file system
// kills it at its kill point. Exits 0 when the save finished, 1 when it failed.
[[noreturn]] void SaveInChild(const QString& path, KillPoint point, int64_t bytes)
{
    // A forked child draws the same random numbers as its parent: one draw ahead, its temporary
    // file name differs from the one the parent's next save takes.
    QRandomGenerator::global()->generate();
    int code = 1;
    try {
        recordtest::FixedKeySeed seed(7);
        KillingFileSystem fs(point, bytes);
        platform::ScopedFileSystem scope(fs);
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("E"), 5, 5);
        fs.Arm();
        code = db.Ds.Save() ? 0 : 1;
        db.Ds.Close();
    } catch (...) {
        code = 1;
    }
    _exit(code);
}

// Runs SaveInChild in a child process; answers its wait status.
int RunChild(const QString& path, KillPoint point, int64_t bytes)
{
    const pid_t pid = fork();
    if (pid == 0)
        SaveInChild(path, point, bytes);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

QByteArray ReadFile(const QString& path)
{
    return platform::posixFileSystem().readAll(path);
}

struct CrashKillTest : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    QByteArray oldImage;
    QByteArray newImage;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("project.tvd"));
        {
            recordtest::FixedKeySeed seed(7);
            TSFTestDb db;
            db.Ds.DatabaseName = path;
            TSFRowItem* root = db.Open();
            for (const QString& code : kOldRows)
                db.AddItem(root, code, 1, 1);
            ASSERT_TRUE(db.Ds.Save());
        }
        oldImage = ReadFile(path);
        // The complete new file, from a save that is not killed.
        const int status = RunChild(path, KillPoint::None, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        newImage = ReadFile(path);
        ASSERT_NE(newImage, oldImage);
    }

    // Puts the old file back and removes what earlier children left beside it.
    void RestoreOld()
    {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            platform::posixFileSystem().remove(dir.filePath(name));
        platform::posixFileSystem().writeFileAtomically(path, oldImage);
    }
};

} // namespace

TEST_F(CrashKillTest, KilledSaveLeavesOldOrCompleteNewFile)
{
    // A second save of the same rows gives the same bytes: a kill can be compared with it.
    RestoreOld();
    ASSERT_EQ(WEXITSTATUS(RunChild(path, KillPoint::None, 0)), 0);
    ASSERT_EQ(ReadFile(path), newImage);

    struct Case {
        const char* what;
        KillPoint point;
        int64_t bytes;
        bool expectNew;
    };
    const int64_t size = newImage.size();
    const Case cases[] = {
        {"before the temporary file is created", KillPoint::BeforeCreate, 0, false},
        {"after 1 byte", KillPoint::AfterBytes, 1, false},
        {"after half the image", KillPoint::AfterBytes, size / 2, false},
        {"after all but the last byte", KillPoint::AfterBytes, size - 1, false},
        {"before fsync", KillPoint::BeforeSync, 0, false},
        {"after fsync", KillPoint::AfterSync, 0, false},
        {"before the rename", KillPoint::BeforeRename, 0, false},
        {"after the rename", KillPoint::AfterRename, 0, true},
        {"after the folder sync", KillPoint::AfterFolderSync, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreOld();
        const int status = RunChild(path, c.point, c.bytes);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        const QByteArray left = ReadFile(path);
        EXPECT_TRUE(left == oldImage || left == newImage) << left.size() << " bytes left";
        EXPECT_EQ(left == newImage, c.expectNew);

        // The file opens with the rows of its version, and a later save over it works.
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        ASSERT_NO_THROW(db.Ds.Open());
        EXPECT_EQ(Codes(db), c.expectNew ? kNewRows : kOldRows);
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("F"), 6, 6);
        EXPECT_TRUE(db.Ds.Save());
        db.Ds.Close();
        TSFTestDb reader;
        reader.Ds.DatabaseName = path;
        reader.Ds.Open();
        EXPECT_EQ(Codes(reader).size(), (c.expectNew ? kNewRows : kOldRows).size() + 1);
    }
}

// A save killed after creating its temporary file (".project.tvd.<random>.tmp") leaves it behind,
// and the writer's lock file (".project.tvd.lock"); the next writable open removes the temporary,
// since no save holds its lock any more, and takes the lock file, which its close removes,
// whether it saves or not.
TEST_F(CrashKillTest, KilledSaveLeavesNoStrayTemporaryFile)
{
    const auto entries = [this] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        RestoreOld();
        const int status = RunChild(path, KillPoint::BeforeRename, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        ASSERT_EQ(entries().filter(QStringLiteral(".tmp")).size(), 1) << entries().join(u' ').toStdString();
        {
            TSFTestDb db;
            db.Ds.DatabaseName = path;
            db.Ds.Open();
            EXPECT_EQ(entries(), (QStringList {".project.tvd.lock", "project.tvd"}));
            if (save) {
                db.AddItem(db.Ds.SFRoot(), QStringLiteral("F"), 6, 6);
                ASSERT_TRUE(db.Ds.Save());
            }
        }
        EXPECT_EQ(entries(), QStringList {"project.tvd"});
    }
}
