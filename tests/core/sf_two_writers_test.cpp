// Two programs on one database file: one keeps it open and saves in a loop while a second
// process keeps trying to open it for writing. The second must be refused with "File in use: "
// every time, no row the first one saved may be lost, and the file (or set of files) must open
// afterwards. Both stored forms; real processes on the real file system.
#include "sf_test_helpers.h"
#include "uException.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds each form is raced; TENVORA_RACE_SECONDS makes a longer run.
int RaceSeconds()
{
    const int fromEnv = qEnvironmentVariableIntValue("TENVORA_RACE_SECONDS");
    return fromEnv > 0 ? fromEnv : 10;
}

QString RowCode(int i)
{
    return QStringLiteral("W%1").arg(i);
}

// What a child reports through its pipe.
struct TReport {
    int Saves = 0; // writer: rows saved
    int WritableOpens = 0; // intruder: opens that were not refused
    int Refusals = 0; // intruder: "File in use: " + the path
    int OtherErrors = 0;
    char FirstError[400] = {};
};

void NoteError(TReport& report, const QString& text)
{
    if (report.OtherErrors++ == 0)
        qstrncpy(report.FirstError, text.toUtf8().constData(), sizeof report.FirstError);
}

[[noreturn]] void Finish(int fd, const TReport& report)
{
    const ssize_t written = write(fd, &report, sizeof report);
    _exit(written == ssize_t(sizeof report) ? 0 : 3);
}

// A forked child draws the same random numbers as its parent and its sibling: a few draws
// of its own keep its temporary names apart from theirs.
void SeparateRandomNumbers()
{
    for (int i = 0; i < 1 + getpid() % 97; ++i)
        QRandomGenerator::global()->generate();
}

// Whether the parent closed its end of `stop`.
bool Stopped(int stop)
{
    pollfd fd {stop, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

// Opens the database for writing, tells the parent through `ready`, then adds a row and saves
// until the parent closes `stop`, at least once however late it gets to it; the database stays
// open all the while.
[[noreturn]] void Writer(const QString& path, int ready, int out, int stop)
{
    SeparateRandomNumbers();
    TReport report;
    try {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        const int existing = db.Ds.SFRoot()->Count();
        const char byte = 1;
        if (write(ready, &byte, 1) != 1)
            _exit(3);
        do {
            const int i = existing + report.Saves;
            db.AddItem(db.Ds.SFRoot(), RowCode(i), i, i);
            if (!db.Ds.Save())
                throw Exception(QStringLiteral("save refused"));
            ++report.Saves;
        } while (!Stopped(stop));
        db.Ds.Close();
    } catch (const std::exception& e) {
        NoteError(report, QString::fromUtf8(e.what()));
    }
    Finish(out, report);
}

// Tries writable opens until `until`, at least one however late it starts; an open that gets in
// adds a row and saves, as a user who opened the file twice would.
[[noreturn]] void Intruder(const QString& path, int out, Clock::time_point until)
{
    SeparateRandomNumbers();
    TReport report;
    const QString inUse = QStringLiteral("File in use: ") + path;
    do {
        try {
            TSFTestDb db;
            db.Ds.DatabaseName = path;
            db.Ds.Open();
            ++report.WritableOpens;
            db.AddItem(db.Ds.SFRoot(), QStringLiteral("X"), -1, -1);
            db.Ds.Save();
            db.Ds.Close();
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            if (text == inUse)
                ++report.Refusals;
            else
                NoteError(report, text);
        }
    } while (Clock::now() < until);
    Finish(out, report);
}

// Opens the database for writing, tells the parent through `ready` and keeps it open until
// the parent closes `release`.
[[noreturn]] void Holder(const QString& path, int ready, int release)
{
    SeparateRandomNumbers();
    try {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        const char byte = 1;
        if (write(ready, &byte, 1) != 1)
            _exit(3);
        char ignored;
        while (read(release, &ignored, 1) > 0) { }
        db.Ds.Close();
    } catch (const std::exception&) {
        _exit(4);
    }
    _exit(0);
}

// Opens the database for writing and tells the parent through `ready`; then for each byte read
// from `commands` adds a row, saves (which replaces the file) and answers through `ready`; closes
// at the end of `commands`.
[[noreturn]] void SavingHolder(const QString& path, int ready, int commands)
{
    SeparateRandomNumbers();
    const char byte = 1;
    try {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        if (write(ready, &byte, 1) != 1)
            _exit(3);
        char command;
        for (int i = 0; read(commands, &command, 1) > 0; ++i) {
            db.AddItem(db.Ds.SFRoot(), QStringLiteral("S%1").arg(i), i, i);
            if (!db.Ds.Save() || write(ready, &byte, 1) != 1)
                _exit(5);
        }
        db.Ds.Close();
    } catch (const std::exception&) {
        _exit(4);
    }
    _exit(0);
}

TReport ReadReport(int fd)
{
    TReport report;
    if (read(fd, &report, sizeof report) != ssize_t(sizeof report))
        report.OtherErrors = -1;
    return report;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

struct TwoWritersTest : ::testing::TestWithParam<bool> {
    QTemporaryDir dir;

    // A database with rows W0 and W1 in the form of the test; answers its path.
    QString MakeDatabase()
    {
        const QString packedPath = dir.filePath(QStringLiteral("project.tvd"));
        {
            TSFTestDb db;
            db.Ds.DatabaseName = packedPath;
            TSFRowItem* root = db.Open();
            for (int i = 0; i < 2; ++i)
                db.AddItem(root, RowCode(i), i, i);
            EXPECT_TRUE(db.Ds.Save());
            if (!GetParam()) {
                EXPECT_TRUE(db.Ds.DatabaseUnpackTo(dir.filePath(QStringLiteral("set"))));
                return dir.filePath(QStringLiteral("set/project.tvd"));
            }
        }
        return packedPath;
    }
};

} // namespace

TEST_P(TwoWritersTest, SecondProcessIsAlwaysRefusedAndNothingIsLost)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = MakeDatabase();
    int ready[2], writerOut[2], intruderOut[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(writerOut), 0);
    ASSERT_EQ(pipe(intruderOut), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        close(stop[1]);
        Writer(path, ready[1], writerOut[1], stop[0]);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer did not open the database";
    // The race is timed from the writer's open, which a loaded machine may make slow.
    const auto raceEnd = Clock::now() + std::chrono::seconds(RaceSeconds());
    const pid_t intruder = fork();
    if (intruder == 0) {
        close(stop[1]);
        Intruder(path, intruderOut[1], raceEnd);
    }
    // The writer keeps the database open until the intruder's last try is over, however long
    // a loaded machine makes that try: a try that ends after the writer closed would get in.
    const TReport intruded = ReadReport(intruderOut[0]);
    const int intruderStatus = WaitFor(intruder);
    close(stop[1]);
    const TReport written = ReadReport(writerOut[0]);
    const int writerStatus = WaitFor(writer);
    for (int fd : {ready[0], ready[1], writerOut[0], writerOut[1], intruderOut[0], intruderOut[1], stop[0]})
        close(fd);
    EXPECT_TRUE(WIFEXITED(intruderStatus) && WEXITSTATUS(intruderStatus) == 0) << intruderStatus;
    EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0) << writerStatus;

    // Each side made at least one try while the other held the database, however slowly a loaded
    // machine let them start: how many fit into the race is the machine's, not the lock's.
    EXPECT_EQ(written.OtherErrors, 0) << written.FirstError;
    EXPECT_GT(written.Saves, 0);
    EXPECT_EQ(intruded.WritableOpens, 0);
    EXPECT_EQ(intruded.OtherErrors, 0) << intruded.FirstError;
    EXPECT_GT(intruded.Refusals, 0);

    // Every row the writer saved, in order, and nothing else.
    TSFTestDb reopened;
    reopened.Ds.DatabaseName = path;
    ASSERT_NO_THROW(reopened.Ds.Open());
    QStringList expected;
    for (int i = 0; i < 2 + written.Saves; ++i)
        expected << RowCode(i);
    EXPECT_EQ(reopened.ChildCodes(), expected);
}

INSTANTIATE_TEST_SUITE_P(BothForms, TwoWritersTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Packed" : "Unpacked"; });

// Hard links of the database file made before the writer opens it, while it is open, and after
// its saves replaced the file: a save gives the writer's name a new file, so the links made
// earlier reach the old one, which another program could otherwise open and change beside the
// writer (packed: a copy split off; unpacked: the set's data files, shared by name). Writable
// opens through every one of them are refused while the writer holds the database.
TEST_P(TwoWritersTest, HardLinksMadeBeforeOrAfterTheOpenAreRefusedAcrossSaves)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = MakeDatabase();
    const QString folder = QFileInfo(path).absolutePath();
    const auto hardLink = [&](const char* name) {
        const QString linked = folder + u'/' + QLatin1String(name);
        EXPECT_EQ(link(path.toLocal8Bit().constData(), linked.toLocal8Bit().constData()), 0) << name;
        return linked;
    };
    QStringList links {hardLink("before.tvd")};
    int ready[2], commands[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(commands), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(commands[1]);
        SavingHolder(path, ready[1], commands[0]);
    }
    close(commands[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not open the database";
    links << hardLink("while_open.tvd");
    for (int save = 0; save < 2; ++save) {
        ASSERT_EQ(write(commands[1], &byte, 1), 1);
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not save";
    }
    links << hardLink("after_saves.tvd");
    for (const QString& name : links) {
        SCOPED_TRACE(name.toStdString());
        TSFTestDb db;
        db.Ds.DatabaseName = name;
        try {
            db.Ds.Open();
            ADD_FAILURE() << "a writable open got in";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("File in use: ") + name);
        }
        // Unpacked, a link made before the saves reaches an old main file, which no longer fits
        // the set's data files: only the packed links and the last one have a file to read.
        if (!GetParam() && name != links.back())
            continue;
        TSFTestDb reader;
        reader.Ds.DatabaseName = name;
        reader.Ds.SetReadOnly(true);
        EXPECT_NO_THROW(reader.Ds.Open());
    }
    close(commands[1]);
    const int status = WaitFor(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(ready[1]);
    TSFTestDb reopened;
    reopened.Ds.DatabaseName = path;
    reopened.Ds.Open();
    EXPECT_EQ(reopened.ChildCodes(), (QStringList {RowCode(0), RowCode(1), "S0", "S1"}));
}

// Every name of one file is one lock: while another process holds the database, writable opens
// through a symbolic link to it and through a hard link of it are refused as well. A save
// through the symbolic link afterwards replaces the file it names and leaves the link a link.
TEST(OtherNamesTest, LinksToAHeldDatabaseAreRefusedAndSavesKeepTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("project.tvd"));
    {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.AddItem(db.Open(), RowCode(0), 0, 0);
        ASSERT_TRUE(db.Ds.Save());
    }
    const QString symLink = dir.filePath(QStringLiteral("link.tvd"));
    const QString hardLink = dir.filePath(QStringLiteral("hard.tvd"));
    ASSERT_EQ(symlink(path.toLocal8Bit().constData(), symLink.toLocal8Bit().constData()), 0);
    ASSERT_EQ(link(path.toLocal8Bit().constData(), hardLink.toLocal8Bit().constData()), 0);

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(release[1]);
        Holder(path, ready[1], release[0]);
    }
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not open the database";
    for (const QString& name : {symLink, hardLink}) {
        SCOPED_TRACE(name.toStdString());
        for (int attempt = 0; attempt < 20; ++attempt) {
            TSFTestDb db;
            db.Ds.DatabaseName = name;
            try {
                db.Ds.Open();
                ADD_FAILURE() << "a writable open got in";
                break;
            } catch (const Exception& e) {
                ASSERT_EQ(e.Message(), QStringLiteral("File in use: ") + name);
            }
        }
        // A reader is never kept out.
        TSFTestDb reader;
        reader.Ds.DatabaseName = name;
        reader.Ds.SetReadOnly(true);
        ASSERT_NO_THROW(reader.Ds.Open());
        EXPECT_EQ(reader.ChildCodes(), QStringList {RowCode(0)});
    }
    close(release[1]);
    const int status = WaitFor(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(ready[1]);

    {
        TSFTestDb db;
        db.Ds.DatabaseName = symLink;
        db.Ds.Open();
        db.AddItem(db.Ds.SFRoot(), RowCode(1), 1, 1);
        ASSERT_TRUE(db.Ds.Save());
    }
    EXPECT_TRUE(QFileInfo(symLink).isSymLink());
    TSFTestDb reopened;
    reopened.Ds.DatabaseName = path;
    reopened.Ds.Open();
    EXPECT_EQ(reopened.ChildCodes(), (QStringList {RowCode(0), RowCode(1)}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".link.tvd.lock"))));
}
