// Crafted compressed streams: a packed database whose table stream inflates to far more than
// its header declares, whose header declares more than the stream can hold, or whose records
// cannot hold the table's fields, is refused as soon as the inflated bytes contradict the header
// or the table, not after inflating all of it. And a damaged row state never costs a row.
#include "sf_crafted_helpers.h"
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Format.h"
#include "uSFileFormat.h"

#include <functional>
#include <limits>

using namespace sfdb_format;

namespace {

using namespace crafted;

// A saved packed database of a few rows and the bytes of its "Item" table stream.
struct CraftedFileTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    const QString path = QStringLiteral("/db/project.tvd");

    void SetUp() override
    {
        fs.makeDirectories(QStringLiteral("/db"));
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.AddItemsACThenB(db.Open());
        ASSERT_TRUE(db.Ds.Save());
    }

    // The database with the Item table's stored stream replaced by `compressed`.
    QByteArray WithItemStream(const QByteArray& compressed, QByteArray* itemStream = nullptr)
    {
        return WithTableStream(*fs.content(path), QStringLiteral("Item"), compressed, itemStream);
    }

    // The database with the row state byte of OrgData record `recNo` changed by `change`.
    QByteArray WithRowState(int32_t recNo, const std::function<uint8_t(uint8_t)>& change)
    {
        return WithRowTree(*fs.content(path), [&](TDatabaseInfoRec&, TSDSRecordStream& orgData) {
            TOrgDataRec rec = ReadOrgDataRec(orgData, recNo);
            rec.RowState = change(rec.RowState);
            WriteOrgDataRec(orgData, recNo, rec);
        });
    }

    // Opening `image`, writable and read-only, is refused as a damaged file whose text holds
    // `detail`.
    void ExpectRefused(const QByteArray& image, const QString& detail)
    {
        fs.setContent(path, image);
        for (bool readOnly : {false, true}) {
            TSFTestDb db;
            db.Ds.DatabaseName = path;
            db.Ds.SetReadOnly(readOnly);
            try {
                db.Ds.Open();
                ADD_FAILURE() << "opened, read-only " << readOnly;
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("文件不可识别或已损坏！"))) << e.what();
                EXPECT_TRUE(e.Message().contains(detail)) << e.what();
            }
            EXPECT_FALSE(db.Ds.Active());
        }
    }
};

} // namespace

TEST_F(CraftedFileTest, TableStreamInflatingFarPastItsHeaderIsRefusedEarly)
{
    QByteArray item;
    WithItemStream(QByteArray(), &item);
    ASSERT_GT(item.size(), sfile_format::kHeaderLen);
    const int slotSize = qFromLittleEndian<int32_t>(item.constData() + sfile_format::hdr::kRecordLen)
        + sfile_format::kRecDataShiftIndexed;
    // Slots claimed by the header for 1,200 MiB of zeros: all "free", each naming slot 0.
    QByteArray claimsZeros = item;
    Put32(claimsZeros, sfile_format::hdr::kCapacity, int32_t(1200 * kMiB / slotSize));
    Put32(claimsZeros, sfile_format::hdr::kFirstDelRec, 0);
    // Records of no data at all, 1,200 MiB of live slots: the table's fields cannot be stored
    // in them, which its descriptors tell before a slot is inflated.
    const QByteArray emptyRecords
        = EmptyRecordsHeader(item, int32_t(1200 * kMiB / sfile_format::kRecDataShiftIndexed));
    struct Case {
        const char* what;
        QByteArray prefix;
        int zeroMiB;
        char fill;
    } cases[] = {
        {"1,200 MiB of zeros after the table's last slot", item, 1200, '\0'},
        {"a header claiming 1,200 MiB of zero-filled slots", claimsZeros, 1200, '\0'},
        {"1,200 MiB of live slots of records without data", emptyRecords, 1200, '\xff'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray compressed = DeflateWithFill(c.prefix, c.zeroMiB, c.fill);
        EXPECT_LT(compressed.size(), 2 * kMiB);
        fs.setContent(path, WithItemStream(compressed));
        for (bool readOnly : {false, true}) {
            TSFTestDb db;
            db.Ds.DatabaseName = path;
            db.Ds.SetReadOnly(readOnly);
            try {
                db.Ds.Open();
                ADD_FAILURE() << "opened";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("文件不可识别或已损坏！"))
                    || e.Message().startsWith(QStringLiteral("文件格式不可识别")))
                    << e.what();
            }
        }
    }
}

TEST(CraftedStreamTest, HeaderDeclaringMoreThanTheDataCanHoldIsRefusedBeforeInflating)
{
    TFldDesc desc;
    desc.FldName = QStringLiteral("Data");
    desc.DataSize = 8;
    auto file = TSDSRecordFile::CreateNew(QString(), false, {desc}, false, false, false, 0, false, true);
    QByteArray image = file->Stream()->ReadAllBytes();
    // A billion 1 KiB slots from a few bytes of input: more than zlib can ever make of them.
    Put32(image, sfile_format::hdr::kRecordLen, 1024);
    Put32(image, sfile_format::hdr::kCapacity, 1 << 30);
    Put32(image, sfile_format::hdr::kCount, 1 << 30);
    const QByteArray compressed = DeflateWithFill(image, 4);
    TSStream source(std::make_unique<TSMemoryFile>(compressed));
    try {
        TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true);
        ADD_FAILURE() << "opened";
    } catch (const EArrayException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bad Compressed Data.\r文件不可识别或已损坏！"));
    }
}

// A row's state byte damaged in any one bit: the open refuses a state only copies have, and
// every other row is opened and kept by the next save, in its place.
TEST_F(CraftedFileTest, DamagedRowStateNeverDropsTheRowAtTheNextSave)
{
    // Records in tree order: the root, then A, B, C.
    constexpr int32_t kRowB = 2;
    const QByteArray saved = *fs.content(path);
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        fs.setContent(path, saved);
        fs.setContent(
            path, WithRowState(kRowB, [bit](uint8_t state) { return uint8_t(state ^ (1u << bit)); }));
        const bool copyState = bit == rsCachedObj || bit == rsGettedObj;
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        try {
            db.Ds.Open();
            EXPECT_FALSE(copyState) << "opened";
        } catch (const Exception& e) {
            EXPECT_TRUE(copyState) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Row 2 has the row state"))) << e.what();
            continue;
        }
        ASSERT_EQ(db.ChildCodes(), (QStringList {"A", "B", "C"}));
        EXPECT_TRUE(db.Ds.SFRoot()->GetChildren(1)->IsNormalObj());
        EXPECT_FALSE(db.Ds.SFRoot()->GetChildren(1)->IsExtChild());
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("D"), 4, 4);
        ASSERT_TRUE(db.Ds.Save());
        db.Ds.Close();
        TSFTestDb reopened;
        reopened.Ds.DatabaseName = path;
        reopened.Ds.Open();
        EXPECT_EQ(reopened.ChildCodes(), (QStringList {"A", "B", "C", "D"}));
    }
}

// Row ids a writer never makes: a stored id or next id out of range (one at INT64_MAX would
// overflow the counter), or one id on two rows (undo finds rows by id, and would find the other).
TEST_F(CraftedFileTest, RowIdsOutOfRangeOrOnTwoRowsAreRefused)
{
    // Records in tree order: the root, then A, B, C.
    constexpr int32_t kRowA = 1;
    constexpr int32_t kRowB = 2;
    const QByteArray saved = *fs.content(path);
    const auto withIdOfB = [&](int64_t id) {
        return WithRowTree(saved, [id](TDatabaseInfoRec&, TSDSRecordStream& orgData) {
            TOrgDataRec rec = ReadOrgDataRec(orgData, kRowB);
            rec.Id64 = id;
            WriteOrgDataRec(orgData, kRowB, rec);
        });
    };
    const auto withNextId = [&](int64_t id) {
        return WithRowTree(saved, [id](TDatabaseInfoRec& info, TSDSRecordStream&) { info.Id64Seed = id; });
    };
    const auto withIdOfAOnB = WithRowTree(saved, [](TDatabaseInfoRec&, TSDSRecordStream& orgData) {
        TOrgDataRec rec = ReadOrgDataRec(orgData, kRowB);
        rec.Id64 = ReadOrgDataRec(orgData, kRowA).Id64;
        WriteOrgDataRec(orgData, kRowB, rec);
    });
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct TCase {
        const char* what;
        QByteArray image;
        QString detail;
    };
    const TCase cases[] = {
        {"id INT64_MAX", withIdOfB(kMax), QStringLiteral("Row 2 has the id %1, out of range.").arg(kMax)},
        {"id at the limit", withIdOfB(orgdata::kId64Limit), QStringLiteral("out of range")},
        {"negative id", withIdOfB(-7), QStringLiteral("Row 2 has the id -7, out of range.")},
        {"next id INT64_MAX", withNextId(kMax), QStringLiteral("The next row id %1 is out of range.").arg(kMax)},
        {"negative next id", withNextId(-1), QStringLiteral("The next row id -1 is out of range.")},
        {"A's id on B", withIdOfAOnB, QStringLiteral("Two rows have the id")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.image, c.detail);
    }
}

// A link of the row tree damaged so that it ends its list early or skips a row: the rows no
// link reaches any more are not left out in silence (a save would drop them for good), the
// file is refused.
TEST_F(CraftedFileTest, RowsThatNoLinkReachesAreRefusedNotHidden)
{
    {
        TSFTestDb db;
        db.Ds.DatabaseName = path;
        db.Ds.Open();
        db.AddItem(db.Ds.SFRoot()->GetChildren(0), QStringLiteral("A1"), 1, 1);
        ASSERT_TRUE(db.Ds.Save());
    }
    const QByteArray saved = *fs.content(path);
    // Every link to a row with its sign bit flipped (the list ends there), and A's link to B
    // pointing at C instead.
    std::vector<std::pair<std::string, QByteArray>> cases;
    int32_t records = 0;
    WithRowTree(saved, [&](TDatabaseInfoRec&, TSDSRecordStream& orgData) { records = orgData.Count(); });
    ASSERT_EQ(records, 5);
    for (int32_t recNo = 0; recNo < records; ++recNo)
        for (int32_t TOrgDataRec::*link :
            {&TOrgDataRec::NextRecNo, &TOrgDataRec::FirstChildRecNo, &TOrgDataRec::FirstAggRecNo}) {
            bool linked = false;
            QByteArray image = WithRowTree(saved, [&](TDatabaseInfoRec&, TSDSRecordStream& orgData) {
                TOrgDataRec rec = ReadOrgDataRec(orgData, recNo);
                linked = rec.*link >= 0;
                rec.*link = int32_t(uint32_t(rec.*link) | 0x80000000u);
                WriteOrgDataRec(orgData, recNo, rec);
            });
            if (linked)
                cases.emplace_back("cut at " + std::to_string(recNo), image);
        }
    ASSERT_EQ(cases.size(), 4u); // root -> A, A -> B, B -> C, A -> A1
    cases.emplace_back("B skipped", WithRowTree(saved, [](TDatabaseInfoRec&, TSDSRecordStream& orgData) {
        TOrgDataRec a = ReadOrgDataRec(orgData, 1);
        a.NextRecNo = ReadOrgDataRec(orgData, a.NextRecNo).NextRecNo;
        WriteOrgDataRec(orgData, 1, a);
    }));
    for (const auto& [what, image] : cases) {
        SCOPED_TRACE(what);
        ExpectRefused(image, QStringLiteral("are not reached from the root."));
    }
}

// A table stream of well-formed live records, far more of them than the tree has rows, from a
// small file: refused from its header, before one record is inflated.
TEST_F(CraftedFileTest, TableClaimingMoreRecordsThanRowsIsRefusedBeforeInflating)
{
    QByteArray item;
    WithItemStream(QByteArray(), &item);
    using namespace sfile_format;
    const int32_t slot = qFromLittleEndian<int32_t>(item.constData() + hdr::kRecordLen) + kRecDataShiftIndexed;
    constexpr int kMiB64 = 64;
    QByteArray header = EmptyRecordsHeader(item, int32_t(kMiB64 * kMiB / slot));
    for (int at : {hdr::kRecordLen, hdr::kDataLen})
        Put32(header, at, qFromLittleEndian<int32_t>(item.constData() + at));
    const QByteArray image = WithItemStream(DeflateWithFill(header, kMiB64, '\xff'));
    EXPECT_LT(image.size(), kMiB);
    ExpectRefused(image, QStringLiteral("records where the tree has 4 rows."));
}
