// Checkers for the zip packages the program writes: the raw local and central headers read byte
// by byte, and python3's zipfile as an independent reader. Shared by the common and shell tests.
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
