// Small helpers shared by the record-file tests: descriptors, records, byte patches.
#pragma once

#include "uSFile.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace recordtest {

// New streams draw this key seed while the object lives (byte-exact files).
class FixedKeySeed {
public:
    explicit FixedKeySeed(int32_t seed)
    {
        SetKeySeedSource([seed] { return seed; });
    }
    ~FixedKeySeed() { SetKeySeedSource({}); }
};

inline TFldDescs Fields(std::initializer_list<uint16_t> sizes)
{
    TFldDescs descs;
    int n = 0;
    for (uint16_t size : sizes) {
        TFldDesc d;
        d.FldName = QStringLiteral("F%1").arg(n++);
        d.DataSize = size;
        descs.push_back(d);
    }
    return descs;
}

// A record of `length` bytes whose content depends on `seed`.
inline QByteArray Record(int length, int seed)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        bytes[i] = char((seed * 131 + i * 7 + 1) & 0xff);
    return bytes;
}

inline QByteArray ReadRecord(TSDSRecordStream& stream, int32_t recNo)
{
    QByteArray bytes(stream.DataLength(), 0);
    stream.Read(recNo, bytes.data());
    return bytes;
}

inline int32_t Word(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + offset);
}

inline void SetWord(QByteArray& bytes, qsizetype offset, int32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// A memory record file of one stream, as the byte stream the database keeps in memory.
inline std::unique_ptr<TSDSRecordFile> MemoryFile(std::initializer_list<uint16_t> sizes, bool encrypt = false,
    bool chained = false, bool indexed = false, int32_t fixed = 0, bool fill = false)
{
    return TSDSRecordFile::CreateNew(
        QString(), false, Fields(sizes), encrypt, chained, indexed, fixed, fill, true);
}

// The bytes of a whole record file.
inline QByteArray Bytes(TSDSRecordFile& file)
{
    file.Flush();
    return file.Stream()->ReadAllBytes();
}

// Opens bytes as a memory record file.
inline std::unique_ptr<TSDSRecordFile> Open(const QByteArray& bytes, bool readOnly = false)
{
    TSStream source(std::make_unique<TSMemoryFile>(bytes));
    return TSDSRecordFile::CreateOpenFromStream(source, QString(), readOnly, {}, true);
}

inline QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/core/record/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Runs `op` and returns the message of the exception of type E it raises ("" when none).
template <class E, class F> QString MessageOf(F&& op)
{
    try {
        op();
    } catch (const E& e) {
        return e.Message();
    }
    return {};
}

// The first line of a record-stream message (without the context suffix).
inline QString FirstLine(const QString& message)
{
    return message.section(QLatin1Char('\r'), 0, 0);
}

} // namespace recordtest
