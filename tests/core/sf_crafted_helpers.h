// Crafted packed databases for the tests and benchmarks of hostile files: zlib streams of a
// prefix and a long run of one byte made without deflating the run, and a saved database with
// one table's stored stream replaced.
#pragma once

#include "uSFDataSet_Format.h"

#include <QByteArray>
#include <QtEndian>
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
