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
        TSStream source(std::make_unique<TSMemoryFile>(*fs.content(path)));
        auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
        TSDSRecordStream& dataBlock = *DataBlockStream(*main);
        TSStream temp(std::make_unique<TSMemoryFile>());
        auto orgData = LoadFromDataBlock(
            dataBlock, ReadMainFileInfo(*main).OthersRecInfo[orfOrgData], QString(), false, true, temp);
        uint8_t rec[orgdata::kLen];
        orgData->Read(recNo, rec);
        rec[orgdata::kRowState] = change(rec[orgdata::kRowState]);
        orgData->Write(recNo, rec);
        WriteStreamInfo(*main, orfOrgData, StoreToDataBlock(dataBlock, *orgData, -1, true, temp));
        main->Flush();
        return main->Stream()->ReadAllBytes();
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
