// Shared steps of the exchange tests: fixture paths, file bytes, and reading and writing a
// module through a scratch folder.
#pragma once

#include "uExchangeData.h"

#include <QDir>
#include <QTemporaryDir>

namespace exchange_test {

QString FixturePath(const QString& name);
QByteArray FileBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Reads `path` into a freshly initialised module (raising what ReadFromXml raises).
QString ReadInto(exchange::TExchangeData& module, const QString& path);
// Writes the module's content to `path` with indentation 2 and answers the file's bytes.
QByteArray WriteFrom(exchange::TExchangeData& module, const QString& path, bool wrap = false);
// The message ReadFromXml raises for `path`, empty when it reads.
QString ReadError(exchange::TExchangeData& module, const QString& path);

// `text` in UTF-16 or UTF-32 (`width` bytes a unit), after `mark` (a byte-order mark or nothing).
QByteArray WideText(const QString& text, const QByteArray& mark, int width, bool bigEndian);
// `plain` enciphered as another party's program does it with `key`: each 16-byte block on its
// own, the last one filled with zero bytes.
QByteArray Enciphered(const TAESKey128& key, QByteArray plain);

} // namespace exchange_test
