// The INI settings store: scopes, sorted sub-keys, deletion and concurrent writers.
#include "uRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::Registry;

TEST(RegistryTest, UserScopeOverSystemScopeWithSortedSubKeys)
{
    QTemporaryDir dir;
    const QString systemFile = dir.filePath(QStringLiteral("system.ini"));
    Registry system(QString(), systemFile); // a store without a user scope cannot write
    EXPECT_FALSE(system.writeString(QStringLiteral("\\K\\"), QStringLiteral("V"), QStringLiteral("x")));
    {
        QFile file(systemFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The system scope is written by hand, since the store above refuses to write it. The
        // section is the first part of the key path; the rest of the path and the value's name
        // form the entry, joined by backslashes.
        file.write("[SOFTWARE]\nW\\Updater\\ConfigFmt=https://sys/%s.xml\nW\\Updater\\Zeta\\Version=1.0\n");
    }
    // The folder user/ does not exist yet; the first write has to create it.
    Registry registry(dir.filePath(QStringLiteral("user/registry.ini")), systemFile);
    const QString key = QStringLiteral("\\SOFTWARE\\W\\Updater\\");
    ASSERT_TRUE(
        registry.writeString(key + QStringLiteral("Beta"), QStringLiteral("Version"), QStringLiteral("2.0")));
    ASSERT_TRUE(registry.writeString(
        key + QStringLiteral("Alpha"), QStringLiteral("Version"), QStringLiteral("3.0")));
    // Beta was written before Alpha, and Zeta exists only in the system file, so the list is both
    // merged from the two scopes and sorted.
    EXPECT_EQ(registry.subKeys(key),
        (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Zeta")}));
    // The user scope has no such value yet, so the system's shows through until the next write
    // covers it.
    EXPECT_EQ(registry.readString(key, QStringLiteral("ConfigFmt")), QStringLiteral("https://sys/%s.xml"));
    ASSERT_TRUE(
        registry.writeString(key, QStringLiteral("ConfigFmt"), QStringLiteral("https://user/%s.xml")));
    EXPECT_EQ(registry.readString(key, QStringLiteral("ConfigFmt")), QStringLiteral("https://user/%s.xml"));
    EXPECT_TRUE(registry.keyExists(key + QStringLiteral("Zeta")));
    EXPECT_FALSE(registry.keyExists(key + QStringLiteral("Missing")));
    EXPECT_FALSE(registry.readString(key + QStringLiteral("Alpha"), QStringLiteral("Cancel")).has_value());
    ASSERT_TRUE(
        registry.writeString(key + QStringLiteral("Alpha"), QStringLiteral("Cancel"), QStringLiteral("3.1")));
    ASSERT_TRUE(registry.deleteValue(key + QStringLiteral("Alpha"), QStringLiteral("Cancel")));
    // Deleting a value that is already gone counts as success, so callers need not look first.
    ASSERT_TRUE(registry.deleteValue(key + QStringLiteral("Alpha"), QStringLiteral("Cancel")));
    EXPECT_FALSE(registry.readString(key + QStringLiteral("Alpha"), QStringLiteral("Cancel")).has_value());
    // Only the named value went; its neighbour under the same key stays.
    EXPECT_EQ(
        registry.readString(key + QStringLiteral("Alpha"), QStringLiteral("Version")), QStringLiteral("3.0"));
}

TEST(RegistryTest, ConcurrentWritersLoseNoValue)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("registry.ini"));
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // The number is captured by value because the loop changes it while the threads run. The
        // path is captured by reference, which holds because it outlives the joins below.
        writers.emplace_back([&, w] {
            // Each thread has a store object of its own on the same file, so the writers can only
            // be kept apart through the file. A write that saved an outdated copy of it would drop
            // values of the other threads.
            Registry registry(file, QString());
            for (int i = 0; i < 5; ++i)
                registry.writeString(
                    QStringLiteral("\\K\\W%1").arg(w), QStringLiteral("V%1").arg(i), QString::number(i));
        });
    }
    // All writers must be done before the count: 3 writers with 5 values each leave 15 to find.
    for (auto& writer : writers)
        writer.join();
    // A new store, so the values come from the file and not from a writer's memory.
    Registry registry(file, QString());
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(registry.readString(QStringLiteral("\\K\\W%1").arg(w), QStringLiteral("V%1").arg(i)),
                QString::number(i));
    }
}

TEST(RegistryTest, KeyPathsMatchIgnoringAsciiCase)
{
    QTemporaryDir dir;
    Registry registry(dir.filePath(QStringLiteral("registry.ini")), QString());
    ASSERT_TRUE(registry.writeString(
        QStringLiteral("Software\\KeltoStar\\KeltoStar"), QStringLiteral("LastDir"), QStringLiteral("甲")));
    const QString other = QStringLiteral("SOFTWARE\\Keltostar\\KELTOSTAR");
    EXPECT_TRUE(registry.keyExists(other));
    EXPECT_EQ(registry.readString(other, QStringLiteral("lastdir")), QStringLiteral("甲"));
    // Writing under another spelling replaces the value in place. The key keeps the spelling it
    // was created with, as the list of sub-keys shows, and no second key appears beside it.
    ASSERT_TRUE(registry.writeString(other, QStringLiteral("LASTDIR"), QStringLiteral("乙")));
    EXPECT_EQ(
        registry.subKeys(QStringLiteral("software\\keltostar")), QStringList {QStringLiteral("KeltoStar")});
    EXPECT_EQ(
        registry.readString(QStringLiteral("Software\\KeltoStar\\KeltoStar"), QStringLiteral("LastDir")),
        QStringLiteral("乙"));
    // This was the key's only value, and a key without values or sub-keys no longer exists.
    ASSERT_TRUE(registry.deleteValue(other, QStringLiteral("lastDir")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\KeltoStar\\KeltoStar")));
    EXPECT_FALSE(
        registry.readString(QStringLiteral("Software\\Keltöstar\\KeltoStar"), QStringLiteral("LastDir")));
}
