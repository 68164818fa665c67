// Helpers of the update assistant: the application word, the log, version comparison,
// CRC-32 of streams and files, and the checks that keep outside names out of file paths.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <optional>

#include "uSpecialFolders.h"

namespace updater {

// The application word used when the ".AppIdentify" file is missing, empty or unusable: the
// one the document tool's about box looks under too.
inline constexpr const char16_t* DefaultAppWord = platform::SpecialFolders::AppWord;

// Reads the application word from the file beside `programPath` named after the program
// with the extension ".AppIdentify" (UTF-8 with or without BOM, else GB18030). The text is
// trimmed; when the file is missing, empty or not a plain name, the answer is the default.
QString ReadAppWord(const QString& programPath);

// True for a name that can stand as one file-name component: 1 to 64 characters, letters,
// digits, "_", "-" and "." only, not starting with ".".
bool IsPlainName(const QString& name);
// True for dotted digits ("2.0.10"): 1 to 8 parts of 1 to 9 digits.
bool IsDottedVersion(const QString& version);

// The folder of the update assistant for the application word (see
// platform::SpecialFolders::updaterFolder), with a trailing "/"; throws Exception when it
// cannot be created.
QString GetLogDir(const QString& appWord);
// Appends "<date time>\t<message>" to this month's log "YYYY-MM.log" in GetLogDir.
// Every error while writing is swallowed: the log never stops the program.
void WriteLog(const QString& appWord, const QString& message);

// Compares dotted versions part by part as integers (a part that is no number counts as
// 0); when the shared parts are equal, the longer one is newer. Negative, 0 or positive.
int CompareVersion(const QString& a, const QString& b);

// Reads the manifest's "CRC32" text: empty gives 0; "0x"/"0X" + hex; else hex, and when
// hex gives 0 or fails, decimal. Nullopt when the text is none of these (an error, never a
// silent "no check").
std::optional<uint32_t> ParseCrc32Text(const QString& text);

// CRC-32 (zlib, start value 0) of the whole device from position 0. Throws Exception when
// the device cannot be read.
uint32_t StreamCRC32(QIODevice& stream);
// CRC-32 of a file; throws Exception when it cannot be opened or read.
uint32_t FileCRC32(const QString& fileName);

// CRC-32 and SHA-256 (lower-case hex) of a file, read once. Throws Exception when the
// file cannot be opened or read.
struct TFileDigests {
    uint32_t Crc32 = 0;
    QString Sha256;
};
TFileDigests FileDigests(const QString& fileName);

// True when `signatureBase64` is a valid Ed25519 signature of `message` under the raw
// 32-byte public key `publicKeyBase64`; false for any malformed input.
bool VerifyEd25519(const QString& publicKeyBase64, const QByteArray& message, const QString& signatureBase64);

// An address fit for the log: user name and password removed.
QString RedactUrl(const QString& url);

} // namespace updater
