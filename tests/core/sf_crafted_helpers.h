// Crafted packed databases for the tests and benchmarks of hostile files: zlib streams of a
// prefix and a long run of one byte made without deflating the run, a saved database with one
// table's stored stream replaced or its row tree altered, and Id64s and keys chosen to pile up
// in the in-memory tables of a dataset that spread them without a secret seed.
#pragma once

#include "uSFDataSet_Format.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QtEndian>
#include <functional>
#include <zlib.h>

namespace crafted {

constexpr int64_t kMiB = 1 << 20;

// A zlib stream of `prefix` followed by `fillMiB` MiB of `fill` bytes, made without deflating
// them all: once the window holds only that byte, the compressed form of one more MiB of it is
// the same bytes every time, so it is repeated. The checksum at the end is that of the prefix
// alone, which no reader that refuses the data early ever gets to.
inline QByteArray DeflateWithFill(const QByteArray& prefix, int fillMiB, char fill = '\0')
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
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
    const QByteArray run(kMiB, fill);
    QByteArray result("\x78\xda", 2);
    result += segment(prefix, Z_SYNC_FLUSH);
    result += segment(run, Z_SYNC_FLUSH);
    const QByteArray repeated = segment(run, Z_SYNC_FLUSH);
    for (int i = 2; i < fillMiB; ++i)
        result += repeated;
    result += segment(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    const uLong adler = adler32(
        adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(prefix.constData()), uInt(prefix.size()));
    char trailer[4];
    qToBigEndian(uint32_t(adler), trailer);
    return result.append(trailer, 4);
}

inline void Put32(QByteArray& bytes, int offset, int32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// The packed database `image` with the stored stream of table `table` replaced by `compressed`;
// `tableStream` (when given) receives the inflated stream it held.
inline QByteArray WithTableStream(const QByteArray& image, const QString& table, const QByteArray& compressed,
    QByteArray* tableStream = nullptr)
{
    using namespace sfdb_format;
    TSStream source(std::make_unique<TSMemoryFile>(image));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
    TSDSRecordStream& dataBlock = *DataBlockStream(*main);
    for (const TStoredClass& stored : ReadClassDirectory(*main)) {
        if (stored.Rec.DefName != table)
            continue;
        TSStream temp(std::make_unique<TSMemoryFile>());
        if (tableStream)
            *tableStream = LoadFromDataBlock(dataBlock, stored.Rec.RecInfo, QString(), true, true, temp)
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

// The packed database `image` after `change` has altered its database information (record 517)
// and its stored row tree (the OrgData stream).
inline QByteArray WithRowTree(const QByteArray& image,
    const std::function<void(TDatabaseInfoRec& info, TSDSRecordStream& orgData)>& change)
{
    using namespace sfdb_format;
    TSStream source(std::make_unique<TSMemoryFile>(image));
    auto main = TSDSRecordFile::CreateOpenFromStream(source, QString(), false, {}, true);
    const TMainFileInfo read = ReadMainFileInfo(*main);
    TSDSRecordStream& dataBlock = *DataBlockStream(*main);
    TSStream temp(std::make_unique<TSMemoryFile>());
    auto orgData = LoadFromDataBlock(dataBlock, read.OthersRecInfo[orfOrgData], QString(), false, true, temp);
    TDatabaseInfoRec info = read.Info;
    change(info, *orgData);
    WriteDatabaseInfo(*main, info);
    WriteStreamInfo(*main, orfOrgData, StoreToDataBlock(dataBlock, *orgData, -1, true, temp));
    main->Flush();
    return main->Stream()->ReadAllBytes();
}

// `count` Id64s, all below the row-id limit, whose groups of 16 ids a spread by Fibonacci
// hashing without seed sends to the first group of slots at every table size up to 2^20 slots.
inline std::vector<int64_t> Id64sPilingUp(size_t count)
{
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    // The inverse of kGolden modulo 2^64 (Newton's iteration), so that the groups can be chosen
    // by where they land: group * kGolden = target.
    uint64_t inverse = kGolden;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - kGolden * inverse;
    std::vector<int64_t> ids;
    for (uint64_t target = 1; ids.size() < count; ++target) {
        const uint64_t group = target * inverse; // group * kGolden == target: top bits all zero
        if (group == 0 || group >= uint64_t(sfdb_format::orgdata::kId64Limit) >> 4)
            continue;
        for (uint64_t low = 0; low < 16 && ids.size() < count; ++low)
            ids.push_back(int64_t(group << 4 | low));
    }
    return ids;
}

// `count` keys ("K" + a number) whose hash under Qt's default seed 0, spread as a key dictionary
// without seed spreads it, starts in the first 1,024 slots of every table of 1,024 to 65,536.
inline QStringList KeysPilingUp(int count)
{
    QStringList keys;
    for (int n = 0; keys.size() < count; ++n) {
        const QString key = QStringLiteral("K%1").arg(n);
        const auto spread = uint32_t((uint64_t(qHash(key, 0)) * 0x9E3779B97F4A7C15ull) >> 32);
        if ((spread & 0xFFFF) < 1024)
            keys << key;
    }
    return keys;
}

// The header and field descriptors of a stored table stream, declaring `liveSlots` live records of
// no data at all.
inline QByteArray EmptyRecordsHeader(const QByteArray& tableStream, int32_t liveSlots)
{
    using namespace sfile_format;
    QByteArray header = tableStream;
    Put32(header, hdr::kRecordLen, 0);
    Put32(header, hdr::kDataLen, 0);
    Put32(header, hdr::kCapacity, liveSlots);
    Put32(header, hdr::kCount, liveSlots);
    Put32(header, hdr::kFirstDelRec, kFreeListEnd);
    header.truncate(qFromLittleEndian<int32_t>(tableStream.constData() + hdr::kHeaderLen)
        + qFromLittleEndian<int32_t>(tableStream.constData() + hdr::kFldCount) * kFldDescLen);
    return header;
}

} // namespace crafted
