// Saves that stream the image to the temporary file: the saved bytes equal the in-memory image
// and the files this program wrote before the streaming save, for a set of fixture databases
// (packed saves), and a save that fails while streaming leaves the old file in place; a large
// table, deflated on several threads, reopens with its rows, also from a file whose blocks another
// deflater wrote, and a failing thread fails the save.
#include "record_test_helpers.h"
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uParallelDeflate.h"

#include <cerrno>

#include <QBuffer>
#include <QFile>

namespace {

const QString kSavePath = QStringLiteral("/db/stream.tvd");

// The fixtures: a root with `rows` items (every seventh with two children of its own), then
// every fifth item edited again, so the tables have rewritten records.
void FillFixture(TSFTestDb& db, int rows)
{
    TSFRowItem* root = db.Open();
    for (int i = 0; i < rows; ++i) {
        TSFRowItem* item
            = db.AddItem(root, QStringLiteral("C%1").arg(i, 5, 10, QLatin1Char('0')), i * 0.25, i % 97);
        if (i % 7 == 0)
            for (int k = 0; k < 2; ++k)
                db.AddItem(item, QStringLiteral("S%1.%2").arg(i).arg(k), k, k);
    }
    for (int i = 0; i < root->Count(); i += 5) {
        TSFRowItem* row = root->GetChildren(i);
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsString(db.Name, QStringLiteral("名称%1").arg(i));
        ASSERT_EQ(db.Ds.Post(), 0);
    }
}

} // namespace

TEST(SaveStream, SavedFilesAreByteIdenticalToTheImageAndToTheFilesOfTheFormerSave)
{
    const struct {
        int rows;
        const char* golden;
    } cases[] = {{0, "packed_empty.tvd"}, {40, "packed_40_items.tvd"}, {3000, "packed_3000_items.tvd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const recordtest::FixedKeySeed seed(12345); // the one drawn part of the format
        platform::FakeFileSystem fs;
        platform::ScopedFileSystem scope(fs);
        fs.makeDirectories(QStringLiteral("/db"));
        TSFTestDb db;
        db.Ds.DatabaseName = kSavePath;
        FillFixture(db, c.rows);
        ASSERT_TRUE(db.Ds.Save());
        const QByteArray saved = *fs.content(kSavePath);
        WriteSaveGoldenIfAsked(QLatin1String(c.golden), saved);
        EXPECT_TRUE(saved == SaveGolden(QLatin1String(c.golden))) << "differs from the former save";
        EXPECT_TRUE(saved == db.Ds.PackedImage()) << "differs from the image built in memory";
        QBuffer exported;
        exported.open(QIODevice::WriteOnly);
        ASSERT_TRUE(db.Ds.ExportTo(exported));
        EXPECT_TRUE(exported.data() == saved) << "the export differs from the saved file";
        EXPECT_EQ(fs.list(QStringLiteral("/db")).filter(QStringLiteral(".tmp")), QStringList())
            << "no temporary file left";
    }
}

// A tree of more than 65,536 rows: the save keeps its OrgData stream in a temporary file while it
// writes, and still writes the image built in memory, leaving no file behind. When the disk is
// full as that temporary file is written, the save says so in the user's words and names the
// file, which stays as it was.
TEST(SaveStream, ALargeTreeSavesTheImageBuiltInMemory)
{
    const recordtest::FixedKeySeed seed(12345);
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope(fs);
    fs.makeDirectories(QStringLiteral("/db"));
    TSFTestDb db;
    db.Ds.DatabaseName = kSavePath;
    FillFixture(db, 70000); // enough rows for the temporary file to be written before the image
    ASSERT_TRUE(db.Ds.Save());
    EXPECT_TRUE(*fs.content(kSavePath) == db.Ds.PackedImage());
    EXPECT_EQ(fs.list(QStringLiteral("/db")), (QStringList {".stream.tvd.lock", "stream.tvd"}));

    const QByteArray saved = *fs.content(kSavePath);
    db.AddItem(db.Ds.SFRoot(), QStringLiteral("full"));
    fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::ShortWrite); // full from the first write
    try {
        db.Ds.SaveToDatabase();
        ADD_FAILURE() << "saved";
    } catch (const platform::FileSystemError& e) {
        EXPECT_EQ(e.code(), ENOSPC);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("磁盘空间不足："))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("文件“/db/stream.tvd”未能保存"))) << e.what();
    }
    EXPECT_TRUE(*fs.content(kSavePath) == saved);
    fs.recoverFromCrash();
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_TRUE(*fs.content(kSavePath) == db.Ds.PackedImage());
}

namespace {

// Every item below the root and their children as "code|name|qty", in tree order.
QStringList RowsOf(TSFTestDb& db)
{
    QStringList rows;
    const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            rows << row->GetPropAsString(db.Code) + u'|' + row->GetPropAsString(db.Name) + u'|'
                    + QString::number(row->GetPropAsFloat(db.Qty));
            walk(row);
        }
    };
    walk(db.Ds.SFRoot());
    return rows;
}

// A saved database whose item table is large enough to be deflated on several threads.
struct LargeTableSave : ::testing::Test {
    const recordtest::FixedKeySeed seed {12345};
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    TSFTestDb db;

    void SetUp() override
    {
        fs.makeDirectories(QStringLiteral("/db"));
        db.Ds.DatabaseName = kSavePath;
        FillFixture(db, 20000);
        ASSERT_TRUE(db.Ds.Save());
        ASSERT_GE(db.Item->WorkStream()->Stream()->Size(), parallel_deflate::kMinSize);
    }
    void TearDown() override { parallel_deflate::SetBlockHook(nullptr); }
};

} // namespace

TEST_F(LargeTableSave, ReopensWithEveryRow)
{
    const QStringList rows = RowsOf(db);
    EXPECT_TRUE(*fs.content(kSavePath) == db.Ds.PackedImage());
    db.Ds.Close();
    db.Ds.Open();
    EXPECT_EQ(RowsOf(db), rows);
}

TEST_F(LargeTableSave, AFailingDeflateWorkerLeavesTheOldFileAndTheNextSaveWorks)
{
    const QByteArray old = *fs.content(kSavePath);
    TSFRowItem* first = db.Ds.SFRoot()->GetChildren(0);
    ASSERT_TRUE(db.Ds.Edit(first));
    first->SetPropAsString(db.Name, QStringLiteral("changed"));
    ASSERT_EQ(db.Ds.Post(), 0);
    const QStringList rows = RowsOf(db);
    parallel_deflate::SetBlockHook([](int64_t block) {
        if (block == 3)
            throw std::bad_alloc();
    });
    EXPECT_THROW(db.Ds.SaveToDatabase(), std::bad_alloc);
    parallel_deflate::SetBlockHook(nullptr);
    EXPECT_TRUE(*fs.content(kSavePath) == old);
    EXPECT_EQ(fs.list(QStringLiteral("/db")), (QStringList {".stream.tvd.lock", "stream.tvd"}));
    EXPECT_TRUE(db.Ds.Edited());
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    db.Ds.Close();
    db.Ds.Open();
    EXPECT_EQ(RowsOf(db), rows);
}

// The large table's file as the zlib deflater wrote it (the golden, written by a build without
// ISA-L) and as this build writes it: both open with the same rows, and the old file, saved again
// after an edit, reopens with the edit.
TEST_F(LargeTableSave, FilesOfEitherDeflaterOpenWithTheSameRows)
{
    const QString golden = QStringLiteral("packed_20000_items_zlib.tvd");
    const QByteArray saved = *fs.content(kSavePath);
    if (QLatin1String(parallel_deflate::DeflaterName()) == QLatin1String("zlib")) {
        WriteSaveGoldenIfAsked(golden, saved);
        EXPECT_TRUE(saved == SaveGolden(golden)) << "the zlib deflater's bytes changed";
    } else {
        EXPECT_FALSE(saved == SaveGolden(golden)) << "both files should come from different deflaters";
    }
    const QByteArray old = SaveGolden(golden);
    ASSERT_FALSE(old.isEmpty());
    const QStringList rows = RowsOf(db);
    db.Ds.Close();
    const QString oldPath = QStringLiteral("/db/old.tvd");
    fs.setContent(oldPath, old);
    for (const QString& path : {kSavePath, oldPath}) {
        SCOPED_TRACE(path.toStdString());
        TSFTestDb reopened;
        reopened.Ds.DatabaseName = path;
        reopened.Ds.Open();
        EXPECT_EQ(RowsOf(reopened), rows);
        if (path != oldPath)
            continue;
        TSFRowItem* last = reopened.Ds.SFRoot()->GetChildren(reopened.Ds.SFRoot()->Count() - 1);
        ASSERT_TRUE(reopened.Ds.Edit(last));
        last->SetPropAsString(reopened.Name, QStringLiteral("edited"));
        ASSERT_EQ(reopened.Ds.Post(), 0);
        const QStringList edited = RowsOf(reopened);
        EXPECT_NE(edited, rows);
        ASSERT_EQ(reopened.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        reopened.Ds.Close();
        reopened.Ds.Open();
        EXPECT_EQ(RowsOf(reopened), edited);
    }
}
