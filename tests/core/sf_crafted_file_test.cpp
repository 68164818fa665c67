// Crafted compressed streams: a packed database whose table stream inflates to far more than
// its header declares, or whose header declares more than the stream can hold, is refused as
// soon as the inflated bytes contradict the header, not after inflating all of it.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Format.h"
#include "uSFileFormat.h"

#include <QtEndian>
#include <zlib.h>

using namespace sfdb_format;

namespace {

constexpr int64_t kMiB = 1 << 20;

// A zlib stream of `prefix` followed by `zeroMiB` MiB of zeros, made without deflating them
// all: once the window holds only zeros, the compressed form of one more MiB of zeros is the
// same bytes every time, so it is repeated. The checksum at the end is that of the prefix
// alone, which no reader that refuses the data early ever gets to.
QByteArray DeflateWithZeros(const QByteArray& prefix, int zeroMiB)
{
    z_stream z {};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const auto segment = [&z](const QByteArray& input, int flush) {
        QByteArray out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        z.avail_in = uInt(input.size());
        char buffer[1 << 16];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    const QByteArray zeros(kMiB, '\0');
    QByteArray result("\x78\xda", 2);
    result += segment(prefix, Z_SYNC_FLUSH);
    result += segment(zeros, Z_SYNC_FLUSH);
    const QByteArray repeated = segment(zeros, Z_SYNC_FLUSH);
    for (int i = 2; i < zeroMiB; ++i)
        result += repeated;
    result += segment(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    const uLong adler = adler32(
        adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(prefix.constData()), uInt(prefix.size()));
    char trailer[4];
    qToBigEndian(uint32_t(adler), trailer);
    return result.append(trailer, 4);
}

void Put32(QByteArray& bytes, int offset, int32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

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
        TSStream source(std::make_unique<TSMemoryFile>(*fs.content(path)));
        auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
        TSDSRecordStream& dataBlock = *DataBlockStream(*main);
        for (const TStoredClass& stored : ReadClassDirectory(*main)) {
            if (stored.Rec.DefName != QStringLiteral("Item"))
                continue;
            TSStream temp(std::make_unique<TSMemoryFile>());
            if (itemStream)
                *itemStream = LoadFromDataBlock(dataBlock, stored.Rec.RecInfo, QString(), true, true, temp)
                                  ->Stream()
                                  ->ReadAllBytes();
            TSStream crafted(std::make_unique<TSMemoryFile>(compressed));
            TClassDefRec rec = stored.Rec;
            rec.RecInfo = dataBlock.WriteBlobData(crafted, crafted.Size(), -1, nullptr);
            WriteClassDefRec(*main, stored.RecNo, rec);
        }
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
    struct Case {
        const char* what;
        QByteArray prefix;
        int zeroMiB;
    } cases[] = {
        {"1,200 MiB of zeros after the table's last slot", item, 1200},
        {"a header claiming 1,200 MiB of zero-filled slots", claimsZeros, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray compressed = DeflateWithZeros(c.prefix, c.zeroMiB);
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
                EXPECT_TRUE(e.Message().contains(QStringLiteral("文件不可识别或已损坏！"))) << e.what();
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
    const QByteArray compressed = DeflateWithZeros(image, 4);
    TSStream source(std::make_unique<TSMemoryFile>(compressed));
    try {
        TSDSRecordFile::CreateOpenFromCompressStream(source, QString(), true, true);
        ADD_FAILURE() << "opened";
    } catch (const EArrayException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bad Compressed Data.\r文件不可识别或已损坏！"));
    }
}
