// Checkers for the zip packages the program writes: the raw local and central headers read byte
// by byte, and python3's zipfile as an independent reader; and archives written byte by byte,
// for the names, flags and declared sizes other programs write. Shared by the common and shell
// tests.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QtEndian>
#include <vector>
#include <zlib.h>

// One entry as its central header and its local header state it.
struct TRawZipEntry {
    QByteArray Name; // the raw bytes of the central header
    quint16 Flags = 0;
    quint16 Method = 0;
    quint16 DosTime = 0;
    quint16 DosDate = 0;
    quint32 Crc = 0;
    quint32 CompSize = 0;
    quint32 Size = 0;
    quint32 ExtAttr = 0;
    quint16 LocalFlags = 0;
    quint16 LocalMethod = 0;
    QByteArray LocalName;
};

inline quint16 rawU16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

inline quint32 rawU32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The entries in central-directory order; empty when the end record or a header is missing.
inline std::vector<TRawZipEntry> ReadRawZip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = file.readAll();
    const qsizetype eocd = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > b.size())
        return {};
    const int count = rawU16(b, eocd + 10);
    qsizetype at = rawU32(b, eocd + 16);
    std::vector<TRawZipEntry> entries;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > b.size() || rawU32(b, at) != 0x02014b50)
            return {};
        TRawZipEntry e;
        e.Flags = rawU16(b, at + 8);
        e.Method = rawU16(b, at + 10);
        e.DosTime = rawU16(b, at + 12);
        e.DosDate = rawU16(b, at + 14);
        e.Crc = rawU32(b, at + 16);
        e.CompSize = rawU32(b, at + 20);
        e.Size = rawU32(b, at + 24);
        const int nameLen = rawU16(b, at + 28);
        const int extraLen = rawU16(b, at + 30);
        const int commentLen = rawU16(b, at + 32);
        e.ExtAttr = rawU32(b, at + 38);
        const qsizetype local = rawU32(b, at + 42);
        e.Name = b.mid(at + 46, nameLen);
        if (local + 30 > b.size() || rawU32(b, local) != 0x04034b50)
            return {};
        e.LocalFlags = rawU16(b, local + 6);
        e.LocalMethod = rawU16(b, local + 8);
        e.LocalName = b.mid(local + 30, rawU16(b, local + 26));
        entries.push_back(e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

// What python3's zipfile reads: per entry its name, size, method, flags, external attributes
// and the SHA-256 of its bytes, plus "bad" (testzip's first broken entry, or null).
inline QJsonObject ReadZipWithPython(const QString& path)
{
    static const char* script = R"(
import hashlib, json, sys, zipfile
out = {"entries": [], "bad": None}
with zipfile.ZipFile(sys.argv[1]) as z:
    out["bad"] = z.testzip()
    for i in z.infolist():
        out["entries"].append({"name": i.filename, "size": i.file_size, "method": i.compress_type,
            "flags": i.flag_bits, "attr": i.external_attr,
            "sha": hashlib.sha256(z.read(i)).hexdigest()})
print(json.dumps(out))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

inline QString Sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// One entry of an archive written byte by byte: its name's bytes as given, its general-purpose
// flags, and its data stored, or deflated (Deflate, a raw deflate stream) declaring Size and Crc.
struct TRawZipWrite {
    QByteArray Name;
    QByteArray Data;
    quint16 Flags = 0;
    QByteArray Deflate;
    quint32 Size = 0;
    quint32 Crc = 0;
};

// Writes `entries` as an archive: local headers with their data, the central directory and its
// end record (no Zip64: each entry and the whole under 4 GiB as stored).
inline void WriteRawZip(const QString& path, const std::vector<TRawZipWrite>& entries)
{
    const auto u16 = [](QByteArray& out, quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray& out, quint32 v) {
        u16(out, quint16(v & 0xFFFF));
        u16(out, quint16(v >> 16));
    };
    QByteArray body, central;
    for (const TRawZipWrite& e : entries) {
        const bool deflated = !e.Deflate.isEmpty();
        const QByteArray& data = deflated ? e.Deflate : e.Data;
        const quint32 crc = deflated
            ? e.Crc
            : quint32(crc32(0, reinterpret_cast<const Bytef*>(e.Data.constData()), uInt(e.Data.size())));
        const quint32 size = deflated ? e.Size : quint32(e.Data.size());
        QByteArray common;
        u16(common, 20);
        u16(common, e.Flags);
        u16(common, deflated ? 8 : 0);
        u32(common, 0x21); // 1980-01-01 00:00
        u32(common, crc);
        u32(common, quint32(data.size()));
        u32(common, size);
        u16(common, quint16(e.Name.size()));
        u16(common, 0);
        const quint32 offset = quint32(body.size());
        u32(body, 0x04034b50);
        body += common + e.Name + data;
        u32(central, 0x02014b50);
        u16(central, 20);
        central += common;
        u16(central, 0); // comment
        u16(central, 0); // disk
        u16(central, 0); // internal attributes
        u32(central, 0); // external attributes
        u32(central, offset);
        central += e.Name;
    }
    QByteArray end;
    u32(end, 0x06054b50);
    u32(end, 0);
    u16(end, quint16(entries.size()));
    u16(end, quint16(entries.size()));
    u32(end, quint32(central.size()));
    u32(end, quint32(body.size()));
    u16(end, 0);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(body + central + end);
}

// A raw deflate stream of `head`, then `unit` repeated to `total` bytes all told, then `tail`, and
// the CRC-32 of what it inflates to. One megabyte of the repeats is compressed once, ending on a
// full flush so that it stands on its own, and its bytes are repeated: gigabytes of repeats take
// milliseconds to make and a few megabytes to hold.
inline QByteArray RepeatedDeflate(
    const QByteArray& head, const QByteArray& unit, qint64 total, const QByteArray& tail, quint32& crc)
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const auto compress = [&z](const QByteArray& in, int flush) {
        QByteArray out(int(deflateBound(&z, uLong(in.size())) + 64), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    const QByteArray chunk = unit.repeated(qsizetype((1 << 20) / unit.size()));
    const qint64 copies = std::max<qint64>(0, total - head.size() - tail.size()) / chunk.size();
    QByteArray stream = compress(head, Z_FULL_FLUSH);
    const QByteArray packed = compress(chunk, Z_FULL_FLUSH);
    const auto crcOf = [](const QByteArray& b) {
        return crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()));
    };
    uLong sum = crcOf(head);
    const uLong chunkCrc = crcOf(chunk);
    for (qint64 i = 0; i < copies; ++i) {
        stream += packed;
        sum = crc32_combine(sum, chunkCrc, z_off_t(chunk.size()));
    }
    stream += compress(tail, Z_FINISH);
    deflateEnd(&z);
    crc = quint32(crc32_combine(sum, crcOf(tail), z_off_t(tail.size())));
    return stream;
}
