// Fuzz target: the Chinese code page takes any bytes and any text. Decoding never fails, text
// decoded once survives encode and decode unchanged, every scalar value of a text survives, and
// truncation keeps to its byte limit on a character boundary.
#include "uAnsiCodec.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = AnsiCodec::decode(bytes);
    if (AnsiCodec::decode(AnsiCodec::encode(decoded)) != decoded)
        std::abort();

    // The same bytes as UTF-16 text; lone surrogates are the only units written as '?'.
    QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    QString expected = text;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i].isHighSurrogate() && i + 1 < expected.size() && expected[i + 1].isLowSurrogate())
            ++i;
        else if (expected[i].isSurrogate())
            expected[i] = QLatin1Char('?');
    }
    const QByteArray encoded = AnsiCodec::encode(text);
    if (AnsiCodec::decode(encoded) != expected || AnsiCodec::byteLength(text) != encoded.size())
        std::abort();

    const qsizetype limit = size ? data[0] : 0;
    const QString cut = AnsiCodec::truncateToBytes(text, limit);
    if (!text.startsWith(cut) || AnsiCodec::byteLength(cut) > limit)
        std::abort();
    const QByteArray cutBytes = AnsiCodec::truncateBytes(bytes, limit);
    if (!bytes.startsWith(cutBytes) || cutBytes.size() > limit)
        std::abort();
    return 0;
}
