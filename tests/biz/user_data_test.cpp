// The user library: new, reopened, held by another program (read-only temporary copy), damaged
// (rebuilt after a dated backup), imported twice, and the searches by code.
#include "uDiagnostics.h"
#include "uFileHelpers.h"
#include "uGljGsLbData.h"
#include "uSFDataSet.h"
#include "uTestPathService.h"
#include "uUserDataHandle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using UserId = user_schema::ClassId;

// Fixture for the library tests. Each test gets its own temporary directory, so files left by one
// can't affect another. `dir` has to be declared before `paths`, because members are built in
// declaration order and `paths` takes its path.
struct UserLibrary : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TTestPathService> paths = std::make_shared<TTestPathService>(dir.path());
    // No test hands this object to the library. The damaged-file test reads its entries to see
    // that a message arrived.
    platform::CollectingDiagnostics diagnostics;

    QString PathOf(const QString& name) const { return dir.filePath(name); }
    IPathPtr Temp() { return paths->ComputeTempPath(); }

    // Appends one row under `parent`, with its class looked up in the same library's schema, and
    // fills it between Edit and Post. The default `kind` of -1 leaves the Kind field unwritten,
    // while 0 is a real value and would be stored.
    static TSFRowItem* AddTo(TUserDataHandler& lib, TSFRowItem* parent, UserId id,
        std::initializer_list<std::pair<TSFRowField*, QString>> texts, int kind = -1)
    {
        TSFDataSet& ds = lib.sdUser();
        TSFRowItem* row = parent->Add(lib.Class(id));
        ds.Edit(row);
        for (const auto& [field, text] : texts)
            row->SetPropAsString(field, text);
        if (kind >= 0)
            row->SetPropAsInteger(row->GetFieldByName(QStringLiteral("Kind")), kind);
        ds.Post();
        return row;
    }

    // A saved library with one catalogue: a resource, and a norm with two analysis rows (one
    // of them a code that exists nowhere else).
    QString MakeLibrary(const QString& name, const QString& mlName = QStringLiteral("常用"))
    {
        // The library is a local, so it is released on return. Tests rely on this: they open the
        // returned path again as the writer, or read its bytes, with nobody holding the file.
        auto lib = TUserDataHandler::Create(PathOf(name), false, Temp());
        const user_schema::TFields& fs = lib->Fields();
        TSFRowItem* ml = AddTo(*lib, lib->ForceRoot(), UserId::Ml, {{fs.Ml.Mc, mlName}});
        AddTo(*lib, ml, UserId::Glj, {{fs.Glj.Bh, "C001"}, {fs.Glj.Mc, "水泥"}, {fs.Glj.Gg, "42.5"}}, int(dgkCl));
        TSFRowItem* de = AddTo(*lib, ml, UserId::De, {{fs.De.Bh, "B1-1"}, {fs.De.Mc, "补充定额"}}, int(dgkTj));
        // C001 is deliberately both a resource and an analysis row, while X900 is only an analysis
        // row. The code searches need both cases, and the import test counts these two rows.
        AddTo(*lib, de, UserId::DeFx, {{fs.DeFx.Bh, "C001"}}, int(dgkCl));
        AddTo(*lib, de, UserId::DeFx, {{fs.DeFx.Bh, "X900"}}, int(dgkCl));
        // EXPECT is used because the ASSERT macros contain a plain return, which doesn't compile
        // in a function that returns a value.
        EXPECT_TRUE(lib->SaveData());
        return PathOf(name);
    }

    // A file that can't be opened gives an empty array, just as an empty file does.
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList TempFiles() { return QDir(Temp()->GetFullName()).entryList(QDir::Files); }
};

} // namespace

TEST(UserLibraryNames, DatedBackupName)
{
    // Hour, minute and second are single digits, so the expected 09, 05 and 07 also check the zero
    // padding.
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 5, 7));
    // The stamp goes between base name and extension. Its colons are the full-width character,
    // since Windows doesn't allow an ASCII colon in a file name.
    EXPECT_EQ(TUserDataHandler::BackupNameOf(QStringLiteral("/d/用户库.usr"), at),
        QStringLiteral("/d/用户库 2026-12-15 09：05：07.usr"));
    // With no extension to keep, the stamp simply ends the name.
    EXPECT_EQ(TUserDataHandler::BackupNameOf(QStringLiteral("/d/lib"), at), QStringLiteral("/d/lib 2026-12-15 09：05：07"));
}

TEST_F(UserLibrary, SearchesByCode)
{
    const QString path = MakeLibrary("u.usr");
    auto lib = TUserDataHandler::Create(path, false, Temp());
    const user_schema::TFields& fs = lib->Fields();
    ASSERT_TRUE(lib->IsClass(lib->FindGlj("c001"), UserId::Glj)); // case is ignored
    // A code that is only an analysis row of a norm: not a resource of the library.
    EXPECT_EQ(lib->FindGlj("X900"), nullptr);
    // Passing false lifts the limit to resources, so the analysis row that the previous search
    // refused is now found.
    EXPECT_TRUE(lib->IsClass(lib->FindGlj("X900", false), UserId::DeFx));
    EXPECT_TRUE(lib->IsClass(lib->FindObject("X900"), UserId::DeFx));
    EXPECT_EQ(lib->FindObject("B1-1")->GetPropAsString(fs.De.Mc), QStringLiteral("补充定额"));
    // The set lists kinds to leave out, not kinds to look for: B1-1 was stored with dgkTj and
    // therefore disappears.
    EXPECT_EQ(lib->FindObject("B1-1", {dgkTj}, false, {}), nullptr); // norms of that kind are passed over
    EXPECT_EQ(lib->FindObject("X900", {dgkTj}, false, {}), nullptr); // ... with their rows
    // The last argument limits the search to the catalogue of that name. An empty one, as in the
    // calls above, sets no limit.
    EXPECT_NE(lib->FindObject("C001", {}, false, QStringLiteral("常用")), nullptr);
    EXPECT_EQ(lib->FindObject("C001", {}, false, QStringLiteral("别的")), nullptr);
    EXPECT_TRUE(lib->IsClass(lib->FindDe("b1-1"), UserId::De));
    EXPECT_EQ(lib->FindDe("B1-1", QStringLiteral("别的")), nullptr);
    // An empty code finds nothing, rather than matching some row without a code.
    EXPECT_EQ(lib->FindObject({}), nullptr);
    EXPECT_EQ(lib->FindObject("NONE"), nullptr);
}

TEST_F(UserLibrary, SavingRenewsTheVersionAndNewFilesOpenEmpty)
{
    auto lib = TUserDataHandler::Create(PathOf("new.usr"), false, Temp());
    ASSERT_NE(lib->sdUser().SFRoot(), nullptr);
    // Creating a library only builds it in memory. The file appears with the first save.
    EXPECT_FALSE(QFile::exists(PathOf("new.usr")));
    // The version is taken before saving, because SaveData replaces it even though no row was
    // changed.
    const QString before = lib->VersionID();
    EXPECT_TRUE(lib->SaveData());
    EXPECT_NE(lib->VersionID(), before);
    EXPECT_TRUE(QFile::exists(PathOf("new.usr")));
    // A read-only open of a missing file opens nothing and writes nothing.
    auto none = TUserDataHandler::Create(PathOf("none.usr"), true, Temp());
    // The object itself exists, but its data set is inactive. Searches must still answer null and
    // saving must report false.
    EXPECT_FALSE(none->sdUser().Active());
    EXPECT_EQ(none->FindObject("C001"), nullptr);
    EXPECT_FALSE(none->SaveData());
    EXPECT_FALSE(QFile::exists(PathOf("none.usr")));
}

TEST_F(UserLibrary, HeldByAnotherProgramOpensAReadOnlyTemporaryCopy)
{
    const QString path = MakeLibrary("held.usr");
    auto writer = TUserDataHandler::Create(path, false, Temp());
    ASSERT_FALSE(writer->sdUser().ReadOnly());
    // Checks the precondition of the test: unless `writer` really holds the file, the second open
    // would have no reason to make a copy.
    ASSERT_TRUE(IsFileInUse(path));
    // The arguments are the same as for `writer`, with false for read-only. The read-only state
    // therefore comes from the file being held, not from the caller.
    auto second = TUserDataHandler::Create(path, false, Temp());
    EXPECT_TRUE(second->sdUser().ReadOnly());
    ASSERT_FALSE(second->TempFileName().isEmpty());
    EXPECT_TRUE(second->TempFileName().startsWith(Temp()->GetFullName()));
    EXPECT_TRUE(QFile::exists(second->TempFileName()));
    EXPECT_NE(second->FindGlj("C001"), nullptr);
    // The name is kept in a local because the object that supplies it is destroyed on the next
    // line, and that destruction must delete the copy.
    const QString copy = second->TempFileName();
    second.reset();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(u',').toStdString();
}

TEST_F(UserLibrary, DamagedFileIsBackedUpBeforeAnyWriteAndRebuilt)
{
    {
        // The inner scope closes the file, which flushes the junk to disk and frees the file
        // before it is read back and opened as a library.
        QFile junk(PathOf("bad.usr"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray("not a user library") + QByteArray(5000, '\x7f'));
    }
    const QByteArray original = Bytes(PathOf("bad.usr"));
    auto lib = TUserDataHandler::Create(PathOf("bad.usr"), false, Temp());
    // The backup exists now, before any save, with the original bytes.
    const QStringList backups = QDir(dir.path()).entryList({QStringLiteral("bad *.usr")}, QDir::Files);
    // The pattern has a space after "bad", so bad.usr itself isn't counted. This must be an
    // ASSERT, as `first()` below needs a non-empty list.
    ASSERT_EQ(backups.size(), 1) << QDir(dir.path()).entryList().join(u',').toStdString();
    EXPECT_TRUE(backups.first().contains(QStringLiteral("：")));
    EXPECT_EQ(Bytes(dir.filePath(backups.first())), original);
    // The backup was made on opening, so the following save must not make a second one.
    EXPECT_FALSE(lib->NeedBackupBeforeSave());
    // The host was told.
    ASSERT_FALSE(diagnostics.entries.empty());
    EXPECT_TRUE(diagnostics.entries.back().text.contains(QStringLiteral("已损坏")));
    // The rebuilt library works and saves under the file's name.
    ASSERT_NE(lib->sdUser().SFRoot(), nullptr);
    EXPECT_FALSE(lib->sdUser().ReadOnly());
    EXPECT_TRUE(lib->SaveData());
    // The library has to let go of the file first. Otherwise the next open would find it in use
    // and get a read-only copy, failing the checks below.
    lib.reset();
    auto reopened = TUserDataHandler::Create(PathOf("bad.usr"), false, Temp());
    EXPECT_NE(reopened->sdUser().SFRoot(), nullptr);
    EXPECT_FALSE(reopened->sdUser().ReadOnly());
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(u',').toStdString();
}

TEST_F(UserLibrary, ImportingTwiceAddsNothingTheSecondTime)
{
    const QString source = MakeLibrary("source.usr");
    const QByteArray sourceBytes = Bytes(source);
    auto lib = TUserDataHandler::Create(PathOf("mine.usr"), false, Temp());
    // The result counts what the import changed: above zero for new content, 0 when the same file
    // is imported again.
    const int first = lib->ImportFromFile(source);
    EXPECT_GT(first, 0);
    EXPECT_NE(lib->FindDe("B1-1"), nullptr);
    EXPECT_EQ(lib->FindDe("B1-1")->Count(), 2);
    EXPECT_EQ(lib->ImportFromFile(source), 0);
    // A repeated import must merge into the catalogue of the same name. A second catalogue would
    // make this count 2.
    EXPECT_EQ(lib->sdUser().SFRoot()->Count(), 1);
    EXPECT_EQ(Bytes(source), sourceBytes) << "the imported file was rewritten";
    EXPECT_TRUE(TempFiles().isEmpty());

    // A changed norm of the same name replaces the own one with its rows.
    {
        auto other = TUserDataHandler::Create(source, false, Temp());
        TSFRowItem* de = other->FindDe("B1-1");
        other->sdUser().Edit(de);
        de->SetPropAsString(other->Fields().De.Dw, QStringLiteral("m3"));
        other->sdUser().Post();
        // Two rows minus this one leaves one. If the import merged rows instead of replacing them,
        // the own norm would still have two.
        de->DeleteItem(1);
        ASSERT_TRUE(other->SaveData());
    }
    // The block above has ended, so `other` no longer holds the source. Only the norm differs, and
    // it counts as 1 together with its rows.
    EXPECT_EQ(lib->ImportFromFile(source), 1);
    EXPECT_EQ(lib->FindDe("B1-1")->GetPropAsString(lib->Fields().De.Dw), QStringLiteral("m3"));
    EXPECT_EQ(lib->FindDe("B1-1")->Count(), 1);
}

TEST(GljGsLbStore, FindOrAddChangesOnlyOnRealChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gslb.dat");
    {
        // The scope ends the store before the file is opened again below, so the last checks read
        // what was saved and not what was in memory.
        TdmGljGsLbData store(path);
        bool changed = false;
        TSFRowItem* item = store.GljGsLbFindOrAdd("钢材", "C001", "钢筋", "t", "010515001", "现浇构件钢筋", "t", changed);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(changed);
        // The resource code and the bill code together form the key, and the first argument of the
        // call is the value returned. Another bill code gives an empty string.
        EXPECT_EQ(store.GetGljGsLb("C001", "010515001"), QStringLiteral("钢材"));
        EXPECT_EQ(store.GetGljGsLb("C001", "010515002"), QString());
        // The same values again: nothing changes, and a true flag is not reset.
        changed = false;
        // The same pointer comes back, which shows that the existing item was found and no
        // duplicate was added.
        EXPECT_EQ(store.GljGsLbFindOrAdd("钢材", "C001", "钢筋", "t", "010515001", "现浇构件钢筋", "t", changed), item);
        EXPECT_FALSE(changed);
        changed = true;
        store.GljGsLbFindOrAdd("钢材", "C001", "钢筋", "t", "010515001", "现浇构件钢筋", "t", changed);
        EXPECT_TRUE(changed);
        // One field differs.
        changed = false;
        // Only the value differs and both codes stay the same, so the existing entry is updated
        // and the lookup now answers the new text.
        store.GljGsLbFindOrAdd("型钢", "C001", "钢筋", "t", "010515001", "现浇构件钢筋", "t", changed);
        EXPECT_TRUE(changed);
        EXPECT_EQ(store.GetGljGsLb("C001", "010515001"), QStringLiteral("型钢"));
        // The same resource under another bill is another item.
        changed = false;
        EXPECT_NE(store.GljGsLbFindOrAdd("钢材", "C001", "钢筋", "t", "010515002", "钢筋笼", "t", changed), item);
        EXPECT_TRUE(changed);
        int saves = 0;
        // GljGsLbStoreSave leaves the writing to this handler. Without the Save call here, the
        // reopened store below would not find the values.
        store.OnSave = [&] {
            ++saves;
            store.sd().Save();
        };
        store.GljGsLbStoreSave();
        EXPECT_EQ(saves, 1);
    }
    TdmGljGsLbData reopened(path);
    EXPECT_EQ(reopened.GetGljGsLb("C001", "010515001"), QStringLiteral("型钢"));
    EXPECT_EQ(reopened.GetGljGsLb("C001", "010515002"), QStringLiteral("钢材"));
}
