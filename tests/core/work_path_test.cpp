// Work folders of packed databases: naming, the low-space rule, stale clean-up, release.
#include "uSFDataSet_WorkPath.h"

#include "uDiagnostics.h"
#include "uException.h"
#include "uFakeFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::FakeFileSystem;

namespace {

constexpr int64_t MiB = 1024 * 1024;

struct WorkPathFixture : ::testing::Test {
    FakeFileSystem fs;
    std::map<QString, int64_t> freeByBase {{"/tmp/u", 1000 * MiB}, {"/home/u/Documents", 1000 * MiB}};

    std::unique_ptr<TSFWorkPath> make()
    {
        auto w = std::make_unique<TSFWorkPath>(fs);
        w->SetBaseFolders([] { return QStringList {"/tmp/u", "/home/u/Documents"}; });
        w->SetFreeSpace([this](const QString& path) {
            for (const auto& [base, bytes] : freeByBase)
                if (path.startsWith(base))
                    return bytes;
            return int64_t(0);
        });
        return w;
    }

    void SetUp() override
    {
        fs.makeDirectories("/tmp/u");
        fs.makeDirectories("/home/u/Documents");
    }
};

TEST_F(WorkPathFixture, FolderNameCarriesTheTagAndAGuid)
{
    auto w = make();
    QString path = w->CreateWorkPath("X", -1);
    EXPECT_TRUE(QRegularExpression(R"(^/tmp/u/~ssDatabase\.work/~X\{[0-9A-F-]{36}\}\.ss\.tmp$)").match(path).hasMatch())
        << path.toStdString();
    EXPECT_TRUE(fs.isDirectory(path));
    EXPECT_NE(TSFWorkPath::GetUniqueFileName(), TSFWorkPath::GetUniqueFileName());
    // A hostile tag cannot leave the parent folder.
    w->ReleaseWorkPath();
    path = w->CreateWorkPath("../../etc/x", -1);
    EXPECT_TRUE(path.startsWith("/tmp/u/~ssDatabase.work/~______etc_x{")) << path.toStdString();
}

TEST_F(WorkPathFixture, LowSpaceMovesToTheFirstFolderWithRoom)
{
    struct Case {
        int64_t tmpFree, docsFree, dbSize;
        const char* expectedBase;
    };
    const Case cases[] = {
        {399 * MiB, 1000 * MiB, -1, "/home/u/Documents"}, // below twice the reserve, no database
        {401 * MiB, 1000 * MiB, -1, "/tmp/u"},
        {401 * MiB, 1000 * MiB, 20 * MiB, "/home/u/Documents"}, // 401 - 300 < 200
        {399 * MiB, 100 * MiB, -1, "/tmp/u"},                   // nowhere better: keep the first
    };
    for (const auto& c : cases) {
        freeByBase = {{"/tmp/u", c.tmpFree}, {"/home/u/Documents", c.docsFree}};
        auto w = make();
        EXPECT_TRUE(w->CreateWorkPath({}, c.dbSize).startsWith(QString(c.expectedBase) + "/~ssDatabase.work/"))
            << c.tmpFree / MiB << " " << c.docsFree / MiB;
    }
}

TEST_F(WorkPathFixture, StaleFoldersGoAndLiveFoldersStay)
{
    auto live = make();
    const QString livePath = live->CreateWorkPath({}, -1);
    fs.setContent(livePath + "/main.work", "live data");
    // An ended program's folder: its lock file exists but nobody holds it.
    const QString stale = "/tmp/u/~ssDatabase.work/~{00000000-0000-0000-0000-000000000001}.ss.tmp";
    fs.setContent(stale + "/.lock", {});
    fs.setContent(stale + "/main.work", "left behind");
    fs.setContent("/tmp/u/~ssDatabase.work/unrelated.txt", "kept");

    auto next = make();
    next->CreateWorkPath({}, -1);
    EXPECT_FALSE(fs.exists(stale));
    EXPECT_EQ(*fs.content(livePath + "/main.work"), QByteArray("live data"));
    EXPECT_TRUE(fs.exists("/tmp/u/~ssDatabase.work/unrelated.txt"));
}

TEST_F(WorkPathFixture, ReleaseLeavesNothingBehind)
{
    auto w = make();
    const QString path = w->CreateWorkPath({}, -1);
    fs.setContent(path + "/a.work", "x");
    auto temp = w->CreateTempFileStream();
    temp->writeAllAt(0, "tmp", 3);
    w->ReleaseWorkPath();
    EXPECT_FALSE(fs.exists(path));
    EXPECT_FALSE(fs.exists("/tmp/u/~ssDatabase.work")); // the last folder takes the parent along
    EXPECT_FALSE(w->Held());
    EXPECT_NO_THROW(w->ReleaseWorkPath());
    w->CreateWorkPath({}, -1); // and the next one makes it again
    EXPECT_TRUE(fs.isDirectory("/tmp/u/~ssDatabase.work"));
}

TEST_F(WorkPathFixture, TheParentStaysWhileItHoldsAnythingElse)
{
    // What else may be in the parent when a folder is released; each keeps it in place.
    const QString parent = "/tmp/u/~ssDatabase.work";
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<void>()>>> others {
        {"another program's folder", [&]() -> std::shared_ptr<void> {
             auto neighbour = make();
             neighbour->CreateWorkPath({}, -1);
             return std::shared_ptr<void>(std::move(neighbour));
         }},
        {"a file of someone else's", [&]() -> std::shared_ptr<void> {
             fs.setContent(parent + "/unrelated.txt", "kept");
             return std::make_shared<QString>(parent + "/unrelated.txt");
         }},
    };
    for (const auto& [name, other] : others) {
        auto w = make();
        w->CreateWorkPath({}, -1);
        std::shared_ptr<void> held = other();
        w->ReleaseWorkPath();
        EXPECT_TRUE(fs.isDirectory(parent)) << name;
        held.reset();
        fs.remove(parent + "/unrelated.txt");
    }
}

TEST_F(WorkPathFixture, LowSpaceWarningNamesTheFreeMegabytes)
{
    freeByBase = {{"/tmp/u", 300 * MiB}, {"/home/u/Documents", 10 * MiB}};
    auto w = make();
    w->CreateWorkPath({}, -1);
    platform::CollectingDiagnostics diag;
    w->WarnLowDiskSpace(-1);
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].title, QStringLiteral("警告!"));
    EXPECT_EQ(diag.entries[0].text, QStringLiteral("磁盘工作空间（300M）太小！请及时迁移“我的文档”目录至其它分区！"));
}

TEST_F(WorkPathFixture, UncreatableFolderIsReported)
{
    fs.setContent("/tmp/u/~ssDatabase.work", "a file where the folder should be");
    auto w = make();
    try {
        w->CreateWorkPath({}, -1);
        FAIL() << "expected an error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Create Work Path Failed!\r\n/tmp/u/~ssDatabase.work/~{"))
            << e.Message().toStdString();
    }
}

TEST(WorkPathOnDisk, TwoHoldersShareTheParentAndCleanUp)
{
    QTemporaryDir dir;
    auto make = [&] {
        auto w = std::make_unique<TSFWorkPath>();
        w->SetBaseFolders([&] { return QStringList {dir.path()}; });
        w->SetFreeSpace([](const QString&) { return int64_t(1) << 40; });
        return w;
    };
    auto a = make();
    auto b = make();
    const QString pa = a->CreateWorkPath("A", -1);
    const QString pb = b->CreateWorkPath("B", -1);
    EXPECT_TRUE(QFileInfo(pa).isDir());
    EXPECT_TRUE(QFileInfo(pb).isDir()); // b's clean-up left a's live folder alone
    a.reset();
    EXPECT_TRUE(QFileInfo(dir.filePath("~ssDatabase.work")).isDir()); // b still works in it
    b.reset();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("~ssDatabase.work")));
}

} // namespace

namespace {

// One program's view of a fake file system that several programs share, each on a thread of its
// own: the calls of every view are made one at a time (the fake serves one thread), and a hook of
// the view runs before each call and after it, outside that turn, where a test makes another
// program act. The locks handed out take their turn too; files are not opened in these tests.
class TProgramView final : public platform::IFileSystem {
public:
    enum TOutcome { Before, Done, Refused, Failed };
    using THook = std::function<void(const char* call, const QString& path, TOutcome outcome)>;

    TProgramView(FakeFileSystem& fs, std::mutex& turn)
        : FFs(fs)
        , FTurn(turn)
    {
    }
    THook Hook;

    std::unique_ptr<platform::IFile> open(const QString& path, platform::OpenMode mode) override
    {
        return Call("open", path, [&] { return FFs.open(path, mode); });
    }
    std::unique_ptr<platform::IFile> openTemporary(const QString& dir) override
    {
        return Call("openTemporary", dir, [&] { return FFs.openTemporary(dir); });
    }
    bool exists(const QString& path) override
    {
        return Call("exists", path, [&] { return FFs.exists(path); });
    }
    bool isDirectory(const QString& path) override
    {
        return Call("isDirectory", path, [&] { return FFs.isDirectory(path); });
    }
    int64_t fileSize(const QString& path) override
    {
        return Call("fileSize", path, [&] { return FFs.fileSize(path); });
    }
    void rename(const QString& from, const QString& to) override
    {
        Call("rename", from, [&] { return (FFs.rename(from, to), 0); });
    }
    void remove(const QString& path) override
    {
        Call("remove", path, [&] { return (FFs.remove(path), 0); });
    }
    void makeDirectories(const QString& path) override
    {
        Call("makeDirectories", path, [&] { return (FFs.makeDirectories(path), 0); });
    }
    void removeDirectory(const QString& path) override
    {
        Call("removeDirectory", path, [&] { return (FFs.removeDirectory(path), 0); });
    }
    QStringList list(const QString& dir) override
    {
        return Call("list", dir, [&] { return FFs.list(dir); });
    }
    void syncDirectory(const QString& dir) override
    {
        Call("syncDirectory", dir, [&] { return (FFs.syncDirectory(dir), 0); });
    }
    std::unique_ptr<platform::IFileLock> lockFile(const QString& path, bool wait) override
    {
        std::unique_ptr<platform::IFileLock> lock
            = Call("lockFile", path, [&]() -> std::unique_ptr<platform::IFileLock> {
                  auto held = FFs.lockFile(path, wait);
                  return held ? std::make_unique<TTurnLock>(std::move(held), FTurn) : nullptr;
              });
        return lock;
    }
    int64_t freeSpace(const QString& path) override
    {
        return Call("freeSpace", path, [&] { return FFs.freeSpace(path); });
    }

private:
    class TTurnLock final : public platform::IFileLock {
    public:
        TTurnLock(std::unique_ptr<platform::IFileLock> held, std::mutex& turn)
            : FHeld(std::move(held))
            , FTurn(turn)
        {
        }
        ~TTurnLock() override
        {
            const std::lock_guard<std::mutex> hold(FTurn);
            FHeld.reset();
        }
        bool inPlace() override
        {
            const std::lock_guard<std::mutex> hold(FTurn);
            return FHeld->inPlace();
        }
        bool named() override
        {
            const std::lock_guard<std::mutex> hold(FTurn);
            return FHeld->named();
        }
        void removeOnRelease() override
        {
            const std::lock_guard<std::mutex> hold(FTurn);
            FHeld->removeOnRelease();
        }

    private:
        std::unique_ptr<platform::IFileLock> FHeld;
        std::mutex& FTurn;
    };

    template <typename Fn> auto Call(const char* call, const QString& path, Fn fn) -> decltype(fn())
    {
        Notify(call, path, Before);
        try {
            std::unique_lock<std::mutex> hold(FTurn);
            auto result = fn();
            hold.unlock();
            if constexpr (std::is_same_v<decltype(result), std::unique_ptr<platform::IFileLock>>)
                Notify(call, path, result ? Done : Refused);
            else
                Notify(call, path, Done);
            return result;
        } catch (const platform::FileSystemError&) {
            Notify(call, path, Failed);
            throw;
        }
    }
    void Notify(const char* call, const QString& path, TOutcome outcome)
    {
        if (Hook)
            Hook(call, path, outcome);
    }

    FakeFileSystem& FFs;
    std::mutex& FTurn;
};

// Named steps that the threads of a scripted test wait for, each with a time-out so that a
// script the program does not follow fails instead of hanging.
class TScriptSteps {
public:
    void Reach(const std::string& step)
    {
        const std::lock_guard<std::mutex> hold(FLock);
        FReached.insert(step);
        FChanged.notify_all();
    }
    // Whether any of `steps` was reached within five seconds.
    bool WaitForAny(const std::vector<std::string>& steps)
    {
        std::unique_lock<std::mutex> hold(FLock);
        return FChanged.wait_for(hold, std::chrono::seconds(5), [&] {
            for (const std::string& step : steps)
                if (FReached.count(step))
                    return true;
            return false;
        });
    }
    bool Reached(const std::string& step)
    {
        const std::lock_guard<std::mutex> hold(FLock);
        return FReached.count(step) > 0;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::set<std::string> FReached;
};

struct WorkPathScriptTest : ::testing::Test {
    FakeFileSystem fs;
    std::mutex turn;
    const QString parent = QStringLiteral("/tmp/u/~ssDatabase.work");

    void SetUp() override { fs.makeDirectories(QStringLiteral("/tmp/u")); }

    std::unique_ptr<TSFWorkPath> Program(TProgramView& view)
    {
        auto w = std::make_unique<TSFWorkPath>(view);
        w->SetBaseFolders([] { return QStringList {QStringLiteral("/tmp/u")}; });
        w->SetFreeSpace([](const QString&) { return int64_t(1) << 40; });
        return w;
    }
};

// A creation that finds the parent gone when it comes to take the parent's lock (another
// program released the last folder just then) and the parent back right after (a third program
// made its folder) makes the parent and takes the lock again, and all three programs' folders
// are as they should be.
TEST_F(WorkPathScriptTest, CreationTriesAgainWhenTheParentGoesAndComesBack)
{
    TProgramView creatingView(fs, turn), releasingView(fs, turn), thirdView(fs, turn);
    auto releasing = Program(releasingView);
    const QString released = releasing->CreateWorkPath(QStringLiteral("B"), -1);
    auto third = Program(thirdView);
    int step = 0;
    const QString parentLock = parent + QStringLiteral("/.lock");
    creatingView.Hook = [&](const char* call, const QString& path, TProgramView::TOutcome outcome) {
        if (std::string(call) != "lockFile" || path != parentLock)
            return;
        if (step == 0 && outcome == TProgramView::Before) {
            ++step;
            releasing->ReleaseWorkPath();
            EXPECT_FALSE(fs.exists(parent)) << "the parent went with the last folder";
        } else if (step == 1 && outcome == TProgramView::Failed) {
            ++step;
            third->CreateWorkPath(QStringLiteral("C"), -1);
        }
    };
    auto creating = Program(creatingView);
    QString created;
    try {
        created = creating->CreateWorkPath(QStringLiteral("A"), -1);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    EXPECT_EQ(step, 2) << "the parent was not taken away and made again as scripted";
    EXPECT_TRUE(fs.isDirectory(created));
    EXPECT_TRUE(fs.isDirectory(third->Path()));
    EXPECT_FALSE(fs.exists(released));
    creating.reset();
    third.reset();
    EXPECT_FALSE(fs.exists(parent));
}

// A release and another program's creation at once: the creation's clean-up of stale folders
// comes right after the release removed its folder's lock file. It must not take the folder for
// stale (its lock file made anew inside it would keep the release from removing the folder);
// the creation waits for the release instead. The release wins its race with the creation's
// clean-up in the other order too.
TEST_F(WorkPathScriptTest, NoCleanUpMeetsAFolderHalfReleased)
{
    TProgramView releasingView(fs, turn), creatingView(fs, turn);
    auto releasing = Program(releasingView);
    const QString released = releasing->CreateWorkPath(QStringLiteral("B"), -1);
    fs.setContent(released + QStringLiteral("/main.work"), "working copy");
    TScriptSteps script;
    releasingView.Hook = [&](const char* call, const QString& path, TProgramView::TOutcome outcome) {
        if (std::string(call) == "remove" && path == released + QStringLiteral("/.lock")
            && outcome == TProgramView::Done) {
            script.Reach("lock file removed");
            script.WaitForAny(
                {"creation refused the parent", "creation in the released folder", "creation done"});
        }
    };
    creatingView.Hook = [&](const char* call, const QString& path, TProgramView::TOutcome outcome) {
        if (std::string(call) != "lockFile")
            return;
        if (path == parent + QStringLiteral("/.lock") && outcome == TProgramView::Refused)
            script.Reach("creation refused the parent");
        if (path.startsWith(released + u'/') && outcome == TProgramView::Done) {
            script.Reach("creation in the released folder");
            script.WaitForAny({"release done"});
        }
    };
    auto creating = Program(creatingView);
    std::string releaseError;
    std::thread release([&] {
        try {
            releasing->ReleaseWorkPath();
        } catch (const std::exception& e) {
            releaseError = e.what();
        }
        script.Reach("release done");
    });
    EXPECT_TRUE(script.WaitForAny({"lock file removed", "release done"}));
    QString created;
    try {
        created = creating->CreateWorkPath(QStringLiteral("C"), -1);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    script.Reach("creation done");
    release.join();
    EXPECT_TRUE(script.Reached("lock file removed"));
    EXPECT_FALSE(script.Reached("creation in the released folder"));
    EXPECT_EQ(releaseError, "");
    EXPECT_FALSE(fs.exists(released));
    EXPECT_TRUE(fs.isDirectory(created));
    creating.reset();
    EXPECT_FALSE(fs.exists(parent));
}

// A release while another program holds the parent's lock (making its own folder) empties its
// folder, waits for the lock with the folder's lock file in place, and then removes the folder
// and the parent.
TEST_F(WorkPathScriptTest, ReleaseWaitsForTheParentsLock)
{
    TProgramView releasingView(fs, turn), otherView(fs, turn);
    auto releasing = Program(releasingView);
    const QString released = releasing->CreateWorkPath(QStringLiteral("B"), -1);
    fs.setContent(released + QStringLiteral("/main.work"), "working copy");
    auto held = otherView.lockFile(parent + QStringLiteral("/.lock"), false);
    ASSERT_NE(held, nullptr);
    TScriptSteps script;
    releasingView.Hook = [&](const char* call, const QString& path, TProgramView::TOutcome outcome) {
        if (std::string(call) == "lockFile" && path == parent + QStringLiteral("/.lock")
            && outcome == TProgramView::Refused)
            script.Reach("release refused the parent");
    };
    std::thread release([&] {
        releasing->ReleaseWorkPath();
        script.Reach("release done");
    });
    EXPECT_TRUE(script.WaitForAny({"release refused the parent"}));
    EXPECT_FALSE(script.Reached("release done"));
    {
        const std::lock_guard<std::mutex> hold(turn);
        EXPECT_TRUE(fs.exists(released + QStringLiteral("/.lock")));
        EXPECT_FALSE(fs.exists(released + QStringLiteral("/main.work")));
    }
    held.reset();
    release.join();
    EXPECT_FALSE(fs.exists(released));
    EXPECT_FALSE(fs.exists(parent));
}

} // namespace

namespace {

// What one child of the race below reports through its pipe.
struct TWorkPathRaceReport {
    int Created = 0;
    int Failures = 0;
    char FirstFailure[600] = {};
};

// Creates a work folder under `base`, puts a file into it and releases it, again and again until
// `until` (at least once); reports the folders made and the first failure's text.
[[noreturn]] void CreateAndReleaseUntil(
    const QString& base, std::chrono::steady_clock::time_point until, int out)
{
    TWorkPathRaceReport report;
    do {
        try {
            TSFWorkPath w;
            w.SetBaseFolders([&] { return QStringList {base}; });
            w.SetFreeSpace([](const QString&) { return int64_t(1) << 40; });
            const QString path = w.CreateWorkPath(QStringLiteral("race"), -1);
            QFile file(path + QStringLiteral("/main.work"));
            if (!file.open(QIODevice::WriteOnly))
                throw Exception(QStringLiteral("cannot write into ") + path);
            file.close();
            ++report.Created;
            w.ReleaseWorkPath();
        } catch (const std::exception& e) {
            if (report.Failures++ == 0)
                qstrncpy(report.FirstFailure, e.what(), sizeof report.FirstFailure);
        }
    } while (std::chrono::steady_clock::now() < until);
    const ssize_t written = write(out, &report, sizeof report);
    _exit(written == ssize_t(sizeof report) ? 0 : 3);
}

} // namespace

// Eight programs make and release work folders in one shared parent on the real file system, as
// parallel test runs and several users' programs do in the temporary folder: none is refused,
// no release fails, and the last one takes the parent along. Each creation can find the parent
// removed by another program's release and made again by a third one's creation, and each
// release can meet another program's clean-up of stale folders. For TENVORA_RACE_SECONDS
// seconds (2 unless set).
TEST(WorkPathOnDisk, ManyProgramsCreateAndReleaseAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fromEnv = qEnvironmentVariableIntValue("TENVORA_RACE_SECONDS");
    const int seconds = fromEnv > 0 ? fromEnv : 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    constexpr int kChildren = 8;
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < kChildren; ++i) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            CreateAndReleaseUntil(dir.path(), until, out[1]);
        }
        if (pid < 0) {
            close(out[0]);
            close(out[1]);
            break; // the machine cannot start more programs now: the race runs with fewer
        }
        close(out[1]);
        children.emplace_back(pid, out[0]);
    }
    int created = 0;
    for (const auto& [pid, fd] : children) {
        TWorkPathRaceReport report;
        EXPECT_EQ(read(fd, &report, sizeof report), ssize_t(sizeof report));
        close(fd);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(report.Failures, 0) << report.FirstFailure;
        created += report.Created;
    }
    if (children.size() < 2)
        GTEST_SKIP() << "could start only " << children.size() << " programs, no race";
    EXPECT_GT(created, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("~ssDatabase.work"))));
}
