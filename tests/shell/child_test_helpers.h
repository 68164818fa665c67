// Tests that must run in a process of their own (a file-size limit, another user than root):
// the parent starts one test of the same program with a variable set, the child drops root's
// rights where it must and its own assertions decide.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

namespace shelltest {

// The user a child becomes when root's rights would let it write anywhere.
constexpr uid_t kOtherUser = 65534;

// Runs the tests of this program that `test` (a GoogleTest filter) names, `count` of them, in a
// child process with `var` set to `value`; the child's own assertions decide. The child runs the
// whole of its filter: the shard this process belongs to (GoogleTest's sharding variables) is
// not passed on. `output`, when given, receives what the child wrote.
inline void RunTestInChild(const QString& test, const char* var, const QString& value, int timeoutMs = 120000,
    int count = 1, QByteArray* output = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(var), value);
    for (const char* shardVar : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        env.remove(QString::fromLatin1(shardVar));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForFinished(timeoutMs));
    const QByteArray written = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << written.toStdString();
    EXPECT_TRUE(written.contains(QByteArray("[  PASSED  ] ") + QByteArray::number(count) + " test"))
        << written.toStdString();
    if (output)
        *output = written;
}

// Gives up root's rights for kOtherUser; nothing when the process is not root.
inline void DropRootRights()
{
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::setgid(kOtherUser), 0);
    ASSERT_EQ(::setuid(kOtherUser), 0);
    // The leak check at exit inspects this process, which a change of user forbids.
    ::prctl(PR_SET_DUMPABLE, 1);
}

} // namespace shelltest
