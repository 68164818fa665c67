// A database file used without opening it: its stored tables and fields loaded into an empty
// dataset (packed and unpacked files, too old and too new versions), and deleting a database with
// only the ".data" files of its own unpacked form.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Storage.h"
#include "uSFileFormat.h"

#include <QtEndian>

namespace {

// The packed file and the unpacked set live in separate folders, so a listing of "/set" shows just
// the unpacked form and whatever a test puts beside it.
const QString kPackedDefs = QStringLiteral("/db/project.tvd");
const QString kUnpackedDefs = QStringLiteral("/set/project.tvd");

// Each test starts from the same small database, saved packed and then unpacked into "/set", all
// in a fake file system. `scope` is declared after `fs` because it refers to it: members are
// destroyed in reverse order, so the scope ends before the file system goes.
struct DefinitionsTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override
    {
        fs.makeDirectories(QStringLiteral("/db"));
        TSFTestDb db;
        // Key field and class type are set before the database is opened, so that they are part of
        // what is saved and can be read back from the stored definitions.
        db.Item->SetKeyFields(QStringLiteral("Code"));
        db.Item->SetSFClassType(sfctIndependentor);
        db.Ds.DatabaseName = kPackedDefs;
        db.AddItem(db.Open(), QStringLiteral("A"), 1, 1);
        ASSERT_TRUE(db.Ds.Save());
        ASSERT_TRUE(db.Ds.DatabaseUnpackTo(QStringLiteral("/set")));
    }

    // Overwrites the version in the file header in place, little-endian, and leaves every other
    // byte alone. The file must already exist, since its content is dereferenced unchecked.
    void SetHeaderVersion(const QString& path, int32_t version)
    {
        QByteArray bytes = *fs.content(path);
        qToLittleEndian(version, bytes.data() + sfile_format::hdr::kVersion);
        fs.setContent(path, bytes);
    }
};

} // namespace

TEST_F(DefinitionsTest, StoredTablesAndFieldsAreLoadedClosedAndReadOnly)
{
    for (const QString& file : {kPackedDefs, kUnpackedDefs}) {
        SCOPED_TRACE(file.toStdString());
        TSFDataSet ds;
        ds.DatabaseName = file;
        ASSERT_TRUE(ds.LoadDefinitions());
        EXPECT_FALSE(ds.Active());
        EXPECT_TRUE(ds.ReadOnly());
        // The test sets nothing but the file name, so the dataset must find out from the file
        // itself which form it has.
        EXPECT_EQ(ds.PackedMode, file == kPackedDefs);
        ASSERT_EQ(ds.Classes().Count(), 2);
        auto* item = static_cast<TSFClass*>(ds.Classes().GetSClassByName(QStringLiteral("Item")));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->KeyFields(), QStringLiteral("Code"));
        EXPECT_EQ(item->SFClassType(), sfctIndependentor);
        const struct {
            const char* name;
            TSFieldType type;
            // A length of 0 means that the length is not compared.
            uint32_t length;
        } fields[] = {{"Code", sftShortString, 10}, {"Name", sftShortString, 20}, {"Qty", sftFloat, 0},
            {"Num", sftInteger, 0}};
        for (const auto& f : fields) {
            TSFRowField* field = item->GetFieldByName(QString::fromLatin1(f.name));
            ASSERT_NE(field, nullptr) << f.name;
            EXPECT_EQ(field->FieldType(), f.type) << f.name;
            if (f.length) {
                EXPECT_EQ(field->Length(), f.length) << f.name;
            }
        }
        // Only once, and only into an empty closed dataset.
        EXPECT_FALSE(ds.LoadDefinitions());
    }
    // A missing file is answered with false, while a version outside the range throws.
    TSFDataSet missing;
    missing.DatabaseName = QStringLiteral("/db/none.tvd");
    EXPECT_FALSE(missing.LoadDefinitions());
}

TEST_F(DefinitionsTest, VersionsOutsideTheRangeAreRefusedWithNoTableLeft)
{
    // One version below the accepted range and one above it. The second round simply overwrites
    // the version patched in by the first, so the file needs no restoring in between.
    const struct {
        int32_t version;
        const char* message;
    } cases[] = {{0x30000, "数据库文件版本太低，不支持载入定义。"}, {0x41001, "不能载入高版本的数据库文件。"}};
    for (const auto& c : cases) {
        SetHeaderVersion(kPackedDefs, c.version);
        TSFDataSet ds;
        ds.DatabaseName = kPackedDefs;
        try {
            ds.LoadDefinitions();
            ADD_FAILURE() << "version " << c.version << " was loaded";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
        // The refusal must not leave a half-loaded dataset behind.
        EXPECT_EQ(ds.Classes().Count(), 0);
    }
}

// Other.data is a byte copy of a real table file, so being a valid record file is not enough to
// get it deleted.
TEST_F(DefinitionsTest, DeleteTakesOnlyTheDatabaseAndItsOwnDataFiles)
{
    // Another record file and a text file that happen to end in ".data" stay.
    fs.setContent(QStringLiteral("/set/Other.data"), *fs.content(QStringLiteral("/set/Item.data")));
    fs.setContent(QStringLiteral("/set/notes.data"), QByteArray("not a record file"));
    const QStringList before = fs.list(QStringLiteral("/set"));
    // Without these two files beforehand, the listing after the delete would prove nothing about
    // their removal.
    ASSERT_TRUE(before.contains(QStringLiteral("Item.data")));
    ASSERT_TRUE(before.contains(QStringLiteral("OrgData.data")));

    TSFDataSet readOnly;
    readOnly.DatabaseName = kUnpackedDefs;
    readOnly.SetReadOnly(true);
    EXPECT_THROW(readOnly.DeleteDataSet(), Exception);
    // The read-only refusal has to come before the first file is removed, not halfway through.
    EXPECT_EQ(fs.list(QStringLiteral("/set")), before);

    // The dataset is never opened: the delete works from the database name alone.
    TSFDataSet ds;
    ds.DatabaseName = kUnpackedDefs;
    ds.DeleteDataSet();
    EXPECT_EQ(fs.list(QStringLiteral("/set")), (QStringList {"Other.data", "notes.data"}));

    TSFDataSet packed;
    packed.DatabaseName = kPackedDefs;
    packed.DeleteDataSet();
    EXPECT_FALSE(fs.exists(kPackedDefs));
}

TEST_F(DefinitionsTest, TemplateOpensUnchangedAndTheFirstSaveWritesANewFile)
{
    const QByteArray templ = *fs.content(kPackedDefs);
    // The database is named after the new file from the start; the template's path is passed only
    // to OpenFromTemplate.
    const QString target = QStringLiteral("/db/new.tvd");
    {
        TSFTestDb db;
        db.Item->SetKeyFields(QStringLiteral("Code"));
        db.Item->SetSFClassType(sfctIndependentor);
        db.Ds.DatabaseName = target;
        ASSERT_TRUE(db.Ds.OpenFromTemplate(kPackedDefs));
        ASSERT_EQ(db.Ds.SFRoot()->Count(), 1);
        // The template is not held: another database may open it for writing meanwhile.
        auto lock = fs.lockFile(sfdb_storage::LockPath(kPackedDefs), false);
        EXPECT_NE(lock, nullptr);
        lock.reset();
        // Nothing has been changed yet, but the target file does not exist either, so the dataset
        // counts as edited and a save will write it.
        EXPECT_TRUE(db.Ds.Edited());
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("B"), 2, 2);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    }
    EXPECT_EQ(*fs.content(kPackedDefs), templ);
    TSFTestDb reopened;
    reopened.Ds.DatabaseName = target;
    reopened.Ds.Open();
    // Row A came from the template, row B was added before the first save.
    EXPECT_EQ(reopened.Ds.SFRoot()->Count(), 2);
}

TEST_F(DefinitionsTest, MissingFileWithoutCreateOptionFailsToOpen)
{
    TSFTestDb db;
    // Emptying the options takes away the one that would let Open create a missing file.
    db.Ds.Options = {};
    db.Ds.DatabaseName = QStringLiteral("/db/absent.tvd");
    try {
        db.Ds.Open();
        ADD_FAILURE() << "a missing file was opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Open DataSetFile Failed!"));
    }
    EXPECT_FALSE(db.Ds.Active());
    // The failed open must not leave an empty file under that name.
    EXPECT_FALSE(fs.exists(QStringLiteral("/db/absent.tvd")));
}
