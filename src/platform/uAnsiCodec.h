// The fixed "ANSI" code page of the system: Chinese, decoded and encoded as GB18030 (a
// superset of GBK, so GBK bytes read exactly and characters outside GBK survive). Never
// taken from the locale. Byte limits of short names, captions and keys are measured here.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform::AnsiCodec {

// Bytes of a text. A lone surrogate (not encodable) becomes '?'.
QByteArray encode(QStringView text);
// Text of bytes; a malformed or truncated sequence becomes U+FFFD and decoding goes on.
QString decode(QByteArrayView bytes);
// Byte length of `text` once encoded.
qsizetype byteLength(QStringView text);
// The longest prefix of `text` whose encoding fits in `maxBytes`, cut between characters
// (never inside a surrogate pair or a multi-byte character).
QString truncateToBytes(QStringView text, qsizetype maxBytes);
// The longest prefix of `bytes` that ends on a character boundary and holds at most
// `maxBytes` bytes.
QByteArray truncateBytes(QByteArrayView bytes, qsizetype maxBytes);
// Windows code page number of this encoding (936, Chinese simplified).
constexpr int codePage = 936;

} // namespace platform::AnsiCodec
