// Shared steps of the exchange tests.
#include "exchange_test_helpers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace exchange_test {

QString FixturePath(const QString& name)
{
    // TENVORA_TEST_DATA has to be a string literal, since it is joined to "/exchange/" at compile
    // time.
    return QStringLiteral(TENVORA_TEST_DATA "/exchange/") + name;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so callers cannot
    // tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A fatal assertion leaves only this function; the calling test runs on unless it checks for
    // the failure itself.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QString ReadInto(exchange::TExchangeData& module, const QString& path)
{
    module.Init();
    QString info;
    module.ReadFromXml(path, info);
    return info;
}

QByteArray WriteFrom(exchange::TExchangeData& module, const QString& path, bool wrap)
{
    QString info;
    module.WriteToXml(path, 2, info, wrap);
    return FileBytes(path);
}

QString ReadError(exchange::TExchangeData& module, const QString& path)
{
    try {
        ReadInto(module, path);
    } catch (const std::exception& e) {
        return exchange::ExceptionText(e);
    }
    return {};
}

QByteArray WideText(const QString& text, const QByteArray& mark, int width, bool bigEndian)
{
    // One unit per QChar, so a surrogate pair stays two units at width 2, while toUcs4 joins it
    // into one at width 4.
    QList<uint> units;
    for (QChar c : text)
        units.append(c.unicode());
    QByteArray bytes = mark;
    for (uint u : width == 2 ? units : text.toUcs4()) {
        QByteArray unit(width, '\0');
        // 'A' (0x0041) at width 2 becomes 41 00, or 00 41 when bigEndian.
        for (int i = 0; i < width; ++i)
            unit[bigEndian ? width - 1 - i : i] = char(u >> (8 * i) & 0xFF);
        bytes += unit;
    }
    return bytes;
}

QByteArray Enciphered(const TAESKey128& key, QByteArray plain)
{
    TAESExpandedKey128 schedule {};
    AesExpandKey(key, schedule);
    // 20 bytes get 12 zeros; 16 bytes, or none, get nothing because of the outer % 16.
    plain.append((16 - plain.size() % 16) % 16, '\0');
    AesEncryptBufferEcb(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), schedule);
    return plain;
}

} // namespace exchange_test
