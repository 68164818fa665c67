// Application word, log, version comparison and CRC-32 helpers of the update assistant.
#include "uUtils.h"

#include "uException.h"
#include "uSpecialFolders.h"
#include "uTextFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace updater {

namespace {

// Reads the device from its current position to the end in 1 MiB chunks.
template <typename Consume> void readChunks(QIODevice& device, Consume consume)
{
    // The buffer lives on the heap, since 1 MiB is a lot for a stack frame. It also bounds each
    // `got`, so the callers' casts of the count to `uInt` cannot overflow.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = device.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0)
            throw Exception(QStringLiteral("读取文件失败。"));
        // Zero bytes means the end of the device. An empty device gets here on the first pass, so
        // `consume` is never called for it.
        if (got == 0)
            return;
        consume(buffer.data(), got);
    }
}

} // namespace

QString ReadAppWord(const QString& programPath)
{
    const QFileInfo program(programPath);
    // `completeBaseName` drops only the last extension: "tool.v2.exe" leads to
    // "tool.v2.AppIdentify".
    QFile file(program.absolutePath() + '/' + program.completeBaseName() + QStringLiteral(".AppIdentify"));
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromUtf16(DefaultAppWord);
    // At most 4096 bytes are read, so an oversized file cannot fill memory.
    const QString word = DecodeTextBytes(file.read(4096)).trimmed();
    // The word later selects a folder in GetLogDir, so text with a "/" in it must not get through.
    return IsPlainName(word) ? word : QString::fromUtf16(DefaultAppWord);
}

bool IsPlainName(const QString& name)
{
    // Refusing a leading dot also rules out "." and "..", which the character loop alone would
    // accept.
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        // `isLetterOrNumber` follows Unicode, so Chinese letters pass too. The loop sees UTF-16
        // units, so a character stored as a surrogate pair is refused.
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool IsDottedVersion(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    return pattern.match(version).hasMatch();
}

QString GetLogDir(const QString& appWord)
{
    const QString dir = platform::SpecialFolders::updaterFolder(appWord);
    // An empty path is the failure signal of `updaterFolder`; here it becomes an exception, which
    // WriteLog swallows.
    if (dir.isEmpty())
        throw Exception(QStringLiteral("无法创建目录：%1").arg(platform::SpecialFolders::localAppData()));
    return dir;
}

void WriteLog(const QString& appWord, const QString& message)
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QString path
            = GetLogDir(appWord) + now.toString(QStringLiteral("yyyy-MM")) + QStringLiteral(".log");
        const QByteArray line
            = (now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + '\t' + message + '\n').toUtf8();
        // O_APPEND moves to the end of the file as part of each write, so two processes do not
        // overwrite each other's lines. Mode 0600 applies only when the file is created, and
        // O_CLOEXEC keeps the descriptor out of programs started by exec.
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // One write per line: lines of the resident and a check process never interleave.
        (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
        ::close(fd);
    } catch (...) {
    }
}

int CompareVersion(const QString& a, const QString& b)
{
    const QStringList partsA = a.split(QLatin1Char('.'));
    const QStringList partsB = b.split(QLatin1Char('.'));
    const qsizetype shared = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < shared; ++i) {
        // Comparing numbers instead of text puts "2.0.10" above "2.0.9", because 10 > 9.
        const qint64 x = partsA[i].toLongLong();
        const qint64 y = partsB[i].toLongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Only the part count is left to decide: "2.0" against "2.0.0" gives 2 - 3 = -1, so the two
    // are not equal.
    return static_cast<int>(partsA.size() - partsB.size());
}

std::optional<uint32_t> ParseCrc32Text(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return 0u;
    bool ok = false;
    if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong hex = value.mid(2).toULongLong(&ok, 16);
        // `toULongLong` accepts a leading plus sign, so "0x+1F" has to be refused separately.
        if (ok && hex <= 0xFFFFFFFFull && !value.mid(2).startsWith(QLatin1Char('+')))
            return static_cast<uint32_t>(hex);
        return std::nullopt;
    }
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    // Hex goes first, so "12345678" is read as 0x12345678 although it is also valid decimal.
    if (hexDigits.match(value).hasMatch()) {
        const qulonglong hex = value.toULongLong(&ok, 16);
        if (ok && hex != 0)
            return static_cast<uint32_t>(hex);
    }
    static const QRegularExpression decimalDigits(QStringLiteral("^[0-9]{1,10}$"));
    // Reached by zeros, such as "0", and by texts of 9 or 10 digits, which are too long for the
    // hex pattern. "4294967295" is accepted, while "4294967296" exceeds 32 bits and gives nullopt.
    if (decimalDigits.match(value).hasMatch()) {
        const qulonglong decimal = value.toULongLong(&ok, 10);
        if (ok && decimal <= 0xFFFFFFFFull)
            return static_cast<uint32_t>(decimal);
    }
    return std::nullopt;
}

uint32_t StreamCRC32(QIODevice& stream)
{
    // Rewinding makes the result independent of where the caller left the device. Afterwards the
    // device stands at its end.
    if (!stream.seek(0))
        throw Exception(QStringLiteral("读取文件失败。"));
    // With a null buffer zlib returns its start value, which is also the result for an empty
    // device.
    uLong crc = crc32(0L, Z_NULL, 0);
    readChunks(stream, [&](const char* data, qint64 count) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(count));
    });
    return static_cast<uint32_t>(crc);
}

uint32_t FileCRC32(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法打开文件：%1").arg(fileName));
    return StreamCRC32(file);
}

TFileDigests FileDigests(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法打开文件：%1").arg(fileName));
    // The smart pointer frees the context even when `readChunks` throws halfway.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
        throw Exception(QStringLiteral("无法计算校验值。"));
    uLong crc = crc32(0L, Z_NULL, 0);
    // Both digests are fed from the same chunk, so they describe the same bytes even if the file
    // changes between two reads.
    readChunks(file, [&](const char* data, qint64 count) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(count));
        EVP_DigestUpdate(sha.get(), data, static_cast<size_t>(count));
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // `length` becomes 32 for SHA-256, which gives 64 hex digits; the rest of `digest` stays
    // unused.
    EVP_DigestFinal_ex(sha.get(), digest, &length);
    return {static_cast<uint32_t>(crc),
        QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex())};
}

bool VerifyEd25519(const QString& publicKeyBase64, const QByteArray& message, const QString& signatureBase64)
{
    // Without the abort option Qt skips characters outside the Base64 alphabet, and a damaged key
    // could still decode.
    const auto key
        = QByteArray::fromBase64Encoding(publicKeyBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto signature
        = QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The lengths must be checked here because the OpenSSL calls below are given 32 and 64 as
    // fixed sizes.
    if (!key || !signature || key.decoded.size() != 32 || signature.decoded.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.decoded.constData()), 32),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, because Ed25519 does its own hashing and OpenSSL requires a null type
    // here.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Ed25519 works only through this one-shot call, not in chunks. Failure can be 0 or negative,
    // so only a comparison with 1 is correct.
    return EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char*>(signature.decoded.constData()), 64,
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<size_t>(message.size()))
        == 1;
}

QString RedactUrl(const QString& url)
{
    QUrl parsed(url, QUrl::TolerantMode);
    // Text that cannot be parsed is replaced by a fixed phrase, since a password inside it could
    // not be located and removed.
    if (!parsed.isValid())
        return QStringLiteral("(无效地址)");
    parsed.setUserInfo(QString());
    return parsed.toString(QUrl::FullyEncoded);
}

} // namespace updater
