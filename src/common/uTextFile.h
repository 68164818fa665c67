// Small text files the program keeps for itself (lists, histories, options, layouts): one
// place that detects their encoding on reading and writes them back safely.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// How a text file was (or is to be) encoded. Ansi is the system's Chinese code page (GB18030).
enum class TTextEncoding { Utf8Bom, Utf8, Utf16LE, Utf16BE, Ansi };

// The largest file ReadTextFile accepts unless told otherwise.
constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// The text of file bytes and the encoding found: a byte-order mark (UTF-8, UTF-16 LE/BE) wins;
// otherwise bytes that are valid UTF-8 are UTF-8, and anything else is GB18030. Bytes that do
// not decode become U+FFFD. Empty bytes read as an empty text in Utf8Bom (the form new files take).
QString DecodeTextBytes(QByteArrayView bytes, TTextEncoding& encoding);
QString DecodeTextBytes(QByteArrayView bytes);
// The bytes of `text` in `encoding`, with its byte-order mark where it has one. An empty text
// gives no bytes at all.
QByteArray EncodeTextBytes(QStringView text, TTextEncoding encoding);

// The lines of a text split at CR LF, CR or LF; a line break at the end opens no further line.
QStringList SplitTextLines(QStringView text);

// The text of the file at `path`, read through the file-system seam. Throws Exception naming
// the file when it cannot be read or holds more than `maxBytes` bytes. `encoding`, when given,
// receives the encoding found.
QString ReadTextFile(
    const QString& path, TTextEncoding* encoding = nullptr, qint64 maxBytes = kMaxTextFileBytes);
// ReadTextFile split into lines.
QStringList ReadTextLines(const QString& path, TTextEncoding* encoding = nullptr);

// Saves `text` atomically through the file-system seam: a failed write (a full disk) leaves
// the previous file byte-identical and throws platform::FileSystemError, which names the file.
void WriteTextFile(const QString& path, QStringView text, TTextEncoding encoding = TTextEncoding::Utf8Bom);
// Saves the lines, each ended by CR LF.
void WriteTextLines(
    const QString& path, const QStringList& lines, TTextEncoding encoding = TTextEncoding::Utf8Bom);
