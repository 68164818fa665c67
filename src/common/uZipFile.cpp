// The zip module over libzip: an archive written in one go and a reader of all entries.
#include "uZipFile.h"

#include "uAnsiCodec.h"
#include "uException.h"
#include "uFileSystem.h"
#include "uSharedLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <zip.h>

namespace {

// libzip, with the crypto library it pulls in, is a good part of the dynamic loader's work at
// start, yet the empty main window never opens an archive: it is loaded when the first archive
// is opened or written. The soname is the one the Debian libzip4 package provides and our
// headers come from.
const char* zipSoname = "libzip.so.4";

// The libzip functions this file calls, resolved once from the loaded library.
struct ZipApi {
    decltype(&::zip_close) zip_close = nullptr;
    decltype(&::zip_discard) zip_discard = nullptr;
    decltype(&::zip_error_code_system) zip_error_code_system = nullptr;
    decltype(&::zip_error_code_zip) zip_error_code_zip = nullptr;
    decltype(&::zip_error_fini) zip_error_fini = nullptr;
    decltype(&::zip_error_init_with_code) zip_error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
    decltype(&::zip_error_system_type) zip_error_system_type = nullptr;
    decltype(&::zip_fclose) zip_fclose = nullptr;
    decltype(&::zip_file_add) zip_file_add = nullptr;
    decltype(&::zip_file_set_external_attributes) zip_file_set_external_attributes = nullptr;
    decltype(&::zip_file_set_mtime) zip_file_set_mtime = nullptr;
    decltype(&::zip_fopen) zip_fopen = nullptr;
    decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
    decltype(&::zip_fread) zip_fread = nullptr;
    decltype(&::zip_get_error) zip_get_error = nullptr;
    decltype(&::zip_get_name) zip_get_name = nullptr;
    decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
    decltype(&::zip_name_locate) zip_name_locate = nullptr;
    decltype(&::zip_open) zip_open = nullptr;
    decltype(&::zip_set_file_compression) zip_set_file_compression = nullptr;
    decltype(&::zip_source_buffer) zip_source_buffer = nullptr;
    decltype(&::zip_source_file) zip_source_file = nullptr;
    decltype(&::zip_source_free) zip_source_free = nullptr;
    decltype(&::zip_source_zip) zip_source_zip = nullptr;
    decltype(&::zip_stat) zip_stat = nullptr;
    decltype(&::zip_stat_index) zip_stat_index = nullptr;
    decltype(&::zip_stat_init) zip_stat_init = nullptr;
};

// Loads libzip once for the whole process (thread-safe); null when it is missing or lacks a
// function, and then every archive fails to open alike.
const ZipApi* zipApi()
{
    static ZipApi api;
    static const ZipApi* const loaded
        = platform::LoadSharedLibraryApi(zipSoname, api, [](void* library, ZipApi& into) {
              using platform::ResolveFunction;
              return ResolveFunction(library, "zip_close", into.zip_close)
                  && ResolveFunction(library, "zip_discard", into.zip_discard)
                  && ResolveFunction(library, "zip_error_code_system", into.zip_error_code_system)
                  && ResolveFunction(library, "zip_error_code_zip", into.zip_error_code_zip)
                  && ResolveFunction(library, "zip_error_fini", into.zip_error_fini)
                  && ResolveFunction(library, "zip_error_init_with_code", into.zip_error_init_with_code)
                  && ResolveFunction(library, "zip_error_strerror", into.zip_error_strerror)
                  && ResolveFunction(library, "zip_error_system_type", into.zip_error_system_type)
                  && ResolveFunction(library, "zip_fclose", into.zip_fclose)
                  && ResolveFunction(library, "zip_file_add", into.zip_file_add)
                  && ResolveFunction(
                      library, "zip_file_set_external_attributes", into.zip_file_set_external_attributes)
                  && ResolveFunction(library, "zip_file_set_mtime", into.zip_file_set_mtime)
                  && ResolveFunction(library, "zip_fopen", into.zip_fopen)
                  && ResolveFunction(library, "zip_fopen_index", into.zip_fopen_index)
                  && ResolveFunction(library, "zip_fread", into.zip_fread)
                  && ResolveFunction(library, "zip_get_error", into.zip_get_error)
                  && ResolveFunction(library, "zip_get_name", into.zip_get_name)
                  && ResolveFunction(library, "zip_get_num_entries", into.zip_get_num_entries)
                  && ResolveFunction(library, "zip_name_locate", into.zip_name_locate)
                  && ResolveFunction(library, "zip_open", into.zip_open)
                  && ResolveFunction(library, "zip_set_file_compression", into.zip_set_file_compression)
                  && ResolveFunction(library, "zip_source_buffer", into.zip_source_buffer)
                  && ResolveFunction(library, "zip_source_file", into.zip_source_file)
                  && ResolveFunction(library, "zip_source_free", into.zip_source_free)
                  && ResolveFunction(library, "zip_source_zip", into.zip_source_zip)
                  && ResolveFunction(library, "zip_stat", into.zip_stat)
                  && ResolveFunction(library, "zip_stat_index", into.zip_stat_index)
                  && ResolveFunction(library, "zip_stat_init", into.zip_stat_init);
          });
    return loaded;
}

QString zipMissingText()
{
    return QStringLiteral("无法加载系统的压缩组件 %1。").arg(QString::fromLatin1(zipSoname));
}

// The library of an archive already open (opening one loaded it).
const ZipApi& zipLib()
{
    if (const ZipApi* api = zipApi())
        return *api;
    throw Exception(zipMissingText());
}

// Loads the library before an archive is read; without it the read fails naming the file.
void loadZipForReading(const QString& path)
{
    if (!zipApi())
        throw Exception(QStringLiteral("文件“%1”无法读取：%2").arg(path, zipMissingText()));
}

// The system's reason, in the user's words for the faults a user can mend (rights, space).
QString zipSystemReason(int err)
{
    const QString reason = platform::UserReasonOf(err);
    return reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(err)) : reason;
}

// libzip's reason in Chinese; a system fault adds the system's reason.
QString zipErrorText(zip_error_t* error)
{
    static const char16_t* const kReasons[] = {u"没有错误", u"不支持分卷压缩文件", u"临时文件改名失败",
        u"关闭压缩文件失败", u"定位失败", u"读取失败", u"写入失败", u"校验和错误", u"压缩文件已关闭",
        u"文件不存在", u"文件已存在", u"无法打开文件", u"无法创建临时文件", u"压缩数据错误", u"内存不足",
        u"条目已更改", u"不支持的压缩方式", u"文件意外结束", u"参数无效", u"不是压缩文件", u"内部错误",
        u"压缩文件不一致", u"无法删除文件", u"条目已删除", u"不支持的加密方式", u"压缩文件只读",
        u"未提供密码", u"密码错误", u"不支持的操作", u"资源仍在使用", u"定位失败", u"压缩数据无效",
        u"操作已取消"};
    static_assert(std::size(kReasons) == ZIP_ER_CANCELLED + 1);
    const int code = zipLib().zip_error_code_zip(error);
    if (code < 0 || code >= int(std::size(kReasons)))
        return QString::fromLocal8Bit(zipLib().zip_error_strerror(error));
    QString text = QString::fromUtf16(kReasons[code]);
    if (zipLib().zip_error_system_type(error) == ZIP_ET_SYS && zipLib().zip_error_code_system(error) != 0)
        text += QStringLiteral("（%1）").arg(zipSystemReason(zipLib().zip_error_code_system(error)));
    return text;
}

// Whether a character took three or four bytes in UTF-8, as Chinese text does; code-page bytes
// that happen to read as UTF-8 give two-byte Latin, Greek or Hebrew letters instead.
bool holdsWideCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x800; });
}

// The bytes of an entry's name as stored, and whether the writer marked them UTF-8: general-purpose
// flag bit 11 or an Info-ZIP Unicode path field. libzip answers the same pointer for the strict and
// the raw form only when the name is so marked or plain ASCII.
struct TRawEntryName {
    QByteArrayView Bytes;
    bool Utf8 = false;
};

TRawEntryName rawEntryName(zip_t* archive, zip_uint64_t index)
{
    const char* raw = zipLib().zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return {};
    return {QByteArrayView(raw, qsizetype(std::strlen(raw))),
        zipLib().zip_get_name(archive, index, ZIP_FL_ENC_STRICT) == raw};
}

bool isUtf8(QByteArrayView bytes, QString* text = nullptr)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (text)
        *text = decoded;
    return !utf8.hasError();
}

// The code page maps every character both ways: only bytes that did not read fail to come back.
bool isAnsi(QByteArrayView bytes, const QString& decoded)
{
    return platform::AnsiCodec::encode(decoded) == bytes;
}

// Names stored without the UTF-8 mark are the Chinese code page (Windows tools) or UTF-8 left
// unmarked (Info-ZIP and other tools on systems with a UTF-8 locale). Mostly one tool wrote every
// name of an archive, and they are read one way for all: as UTF-8 when each is valid UTF-8 and one
// of them is no valid code-page text or holds a wide character; through the code page otherwise.
// A name holding a single two-byte character ("说明·ZB.pdf") is valid code-page text too, and
// only its neighbours tell how it was written. Where the names disagree, one of them no UTF-8 at
// all and another UTF-8 with a wide character (a file added to an Info-ZIP archive by a Windows
// tool), each name is read by itself: as UTF-8 when it holds a wide character, through the code
// page otherwise.
TZipReader::TUnflaggedNames unflaggedNamesReading(zip_t* archive)
{
    bool allUtf8 = true;
    bool evidence = false;
    bool wide = false;
    const zip_int64_t count = zipLib().zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const TRawEntryName name = rawEntryName(archive, zip_uint64_t(i));
        if (name.Utf8)
            continue;
        QString asUtf8;
        if (!isUtf8(name.Bytes, &asUtf8)) {
            allUtf8 = false;
            continue;
        }
        wide = wide || holdsWideCharacter(asUtf8);
        evidence = evidence || holdsWideCharacter(asUtf8)
            || !isAnsi(name.Bytes, platform::AnsiCodec::decode(name.Bytes));
    }
    if (allUtf8)
        return evidence ? TZipReader::TUnflaggedNames::Utf8 : TZipReader::TUnflaggedNames::Ansi;
    return wide ? TZipReader::TUnflaggedNames::EachByItself : TZipReader::TUnflaggedNames::Ansi;
}

QString decodeUnflagged(QByteArrayView bytes, TZipReader::TUnflaggedNames reading)
{
    QString asUtf8;
    const bool validUtf8 = isUtf8(bytes, &asUtf8);
    if (validUtf8 && reading == TZipReader::TUnflaggedNames::Utf8)
        return asUtf8;
    // Read by itself, a name in UTF-8 shows it by a wide character, as every Chinese character
    // is; code-page names often read as valid UTF-8 of two-byte letters ("图纸" as "ͼֽ").
    if (validUtf8 && reading == TZipReader::TUnflaggedNames::EachByItself && holdsWideCharacter(asUtf8))
        return asUtf8;
    // A code-page archive may still hold a name only UTF-8 reads; bytes that read neither way
    // become U+FFFD through the code page.
    const QString asAnsi = platform::AnsiCodec::decode(bytes);
    return validUtf8 && !isAnsi(bytes, asAnsi) ? asUtf8 : asAnsi;
}

// An entry's name as the writer meant it: UTF-8 when marked so, otherwise as the archive's
// unmarked names read.
QString zipEntryName(zip_t* archive, zip_uint64_t index, TZipReader::TUnflaggedNames reading)
{
    const TRawEntryName name = rawEntryName(archive, index);
    if (name.Utf8)
        return QString::fromUtf8(name.Bytes);
    return decodeUnflagged(name.Bytes, reading);
}

// Entries are written as regular files whatever their source says: a symbolic link read from
// another package keeps its target text as plain data and never becomes a link when unzipped.
void setRegularFileAttributes(zip_t* archive, zip_uint64_t index)
{
    constexpr zip_uint32_t kRegularFile = 0100644;
    zipLib().zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, kRegularFile << 16);
}

[[noreturn]] void throwZipReadFault(TZipReader::TReadFault fault, const QString& name, qint64 cap)
{
    if (fault == TZipReader::TReadFault::TooLarge)
        throw TZipReadError(fault, name, QStringLiteral("“%1”解压后超过%2字节的限制").arg(name).arg(cap));
    throw TZipReadError(TZipReader::TReadFault::Damaged, name, QStringLiteral("“%1”已损坏").arg(name));
}

} // namespace

TZipFile::TZipFile(const QString& path)
    : FPath(path)
{
    if (!zipApi())
        throw Exception(QStringLiteral("无法创建文件“%1”：%2").arg(path, zipMissingText()));
    int code = 0;
    FZip = zipLib().zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!FZip) {
        zip_error_t error;
        zipLib().zip_error_init_with_code(&error, code);
        const QString text = zipErrorText(&error);
        zipLib().zip_error_fini(&error);
        throw Exception(QStringLiteral("无法创建文件“%1”：%2").arg(path, text));
    }
}

TZipFile::~TZipFile()
{
    if (FZip)
        zipLib().zip_discard(FZip);
}

zip_int64_t TZipFile::AddSource(const QString& name, zip_source_t* source)
{
    if (!source)
        throw Exception(
            QStringLiteral("无法写入“%1”：%2").arg(name, zipErrorText(zipLib().zip_get_error(FZip))));
    // A second entry of one name fails ("文件已存在") instead of replacing the first.
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = zipLib().zip_file_add(FZip, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zipLib().zip_source_free(source);
        throw Exception(
            QStringLiteral("无法写入“%1”：%2").arg(name, zipErrorText(zipLib().zip_get_error(FZip))));
    }
    return index;
}

void TZipFile::Add(const QString& name, const QByteArray& data, bool deflate)
{
    if (!FZip)
        throw Exception(QStringLiteral("文件“%1”已经写完").arg(FPath));
    // libzip reads the buffer at Commit: a shared reference keeps the bytes alive until then.
    FKeep.push_back(data);
    const QByteArray& kept = FKeep.back();
    const zip_int64_t index = AddSource(name,
        zipLib().zip_source_buffer(
            FZip, kept.isEmpty() ? nullptr : kept.constData(), zip_uint64_t(kept.size()), 0));
    zipLib().zip_set_file_compression(FZip, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

void TZipFile::AddFile(const QString& name, const QString& filePath)
{
    if (!FZip)
        throw Exception(QStringLiteral("文件“%1”已经写完").arg(FPath));
    if (!QFileInfo(filePath).isFile())
        throw Exception(QStringLiteral("无法打开文件：%1").arg(filePath));
    const zip_int64_t index
        = AddSource(name, zipLib().zip_source_file(FZip, QFile::encodeName(filePath).constData(), 0, -1));
    zipLib().zip_set_file_compression(FZip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    setRegularFileAttributes(FZip, zip_uint64_t(index));
}

void TZipFile::AddFrom(const QString& name, const TZipReader& reader, int index)
{
    if (!FZip)
        throw Exception(QStringLiteral("文件“%1”已经写完").arg(FPath));
    const zip_int64_t added
        = AddSource(name, zipLib().zip_source_zip(FZip, reader.FZip, zip_uint64_t(index), 0, 0, -1));
    zipLib().zip_set_file_compression(FZip, zip_uint64_t(added), ZIP_CM_DEFLATE, 0);
    setRegularFileAttributes(FZip, zip_uint64_t(added));
}

void TZipFile::AddFolderEntry(const QString& name)
{
    if (!FZip)
        throw Exception(QStringLiteral("文件“%1”已经写完").arg(FPath));
    // libzip deflates the empty data into the two-byte empty stream: method 8, size 0.
    const zip_int64_t index = AddSource(name, zipLib().zip_source_buffer(FZip, nullptr, 0, 0));
    const zip_uint64_t at = zip_uint64_t(index);
    zipLib().zip_set_file_compression(FZip, at, ZIP_CM_DEFLATE, 0);
    zipLib().zip_file_set_external_attributes(FZip, at, 0, ZIP_OPSYS_DOS, 0x10);
    zipLib().zip_file_set_mtime(FZip, at, time(nullptr), 0);
}

void TZipFile::Commit()
{
    if (!FZip)
        return;
    if (zipLib().zip_close(FZip) != 0) {
        const QString text = zipErrorText(zipLib().zip_get_error(FZip));
        zipLib().zip_discard(FZip);
        FZip = nullptr;
        FKeep.clear();
        throw Exception(QStringLiteral("无法写入文件“%1”：%2").arg(FPath, text));
    }
    FZip = nullptr;
    FKeep.clear();
}

std::vector<TZipEntry> ReadZipEntries(const QString& path)
{
    loadZipForReading(path);
    int code = 0;
    zip_t* archive = zipLib().zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw Exception(QStringLiteral("文件不可识别或已损坏！"));
    std::vector<TZipEntry> entries;
    const TZipReader::TUnflaggedNames reading = unflaggedNamesReading(archive);
    const zip_int64_t count = zipLib().zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zipLib().zip_stat_init(&stat);
        zip_file_t* file = zipLib().zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0
            ? zipLib().zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
            : nullptr;
        if (!file || stat.size > static_cast<zip_uint64_t>(std::numeric_limits<int>::max() / 2)) {
            if (file)
                zipLib().zip_fclose(file);
            zipLib().zip_discard(archive);
            throw Exception(QStringLiteral("文件不可识别或已损坏！"));
        }
        TZipEntry entry;
        entry.Name = zipEntryName(archive, static_cast<zip_uint64_t>(i), reading);
        entry.Deflated = stat.comp_method == ZIP_CM_DEFLATE;
        entry.Data.resize(static_cast<qsizetype>(stat.size));
        const zip_int64_t got = zipLib().zip_fread(file, entry.Data.data(), stat.size);
        zipLib().zip_fclose(file);
        if (got != static_cast<zip_int64_t>(stat.size)) {
            zipLib().zip_discard(archive);
            throw Exception(QStringLiteral("文件不可识别或已损坏！"));
        }
        entries.push_back(std::move(entry));
    }
    zipLib().zip_discard(archive);
    return entries;
}

TZipReader::TZipReader(const QString& path)
    : FPath(path)
{
    loadZipForReading(path);
    int code = 0;
    FZip = zipLib().zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!FZip)
        throw Exception(QStringLiteral("文件不可识别或已损坏！"));
    FUnflagged = unflaggedNamesReading(FZip);
}

TZipReader::~TZipReader()
{
    if (FZip)
        zipLib().zip_discard(FZip);
}

QStringList TZipReader::Names() const
{
    QStringList names;
    const zip_int64_t count = zipLib().zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << zipEntryName(FZip, zip_uint64_t(i), FUnflagged);
    return names;
}

bool TZipReader::Contains(const QString& name) const
{
    return zipLib().zip_name_locate(FZip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

bool TZipReader::IsEncrypted(const QString& name) const
{
    zip_stat_t stat;
    zipLib().zip_stat_init(&stat);
    return zipLib().zip_stat(FZip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS, &stat) == 0
        && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
}

std::unique_ptr<TZipReader::TEntryDevice> TZipReader::OpenStream(const QString& name, qint64 cap) const
{
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zipLib().zip_stat_init(&stat);
    if (zipLib().zip_stat(FZip, utf8.constData(), ZIP_FL_ENC_GUESS, &stat) != 0)
        throw TZipReadError(TReadFault::Missing, name, QStringLiteral("缺少“%1”").arg(name));
    const qint64 size
        = (stat.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(stat.size, INT64_MAX)) : 0;
    if (size > cap)
        throwZipReadFault(TReadFault::TooLarge, name, cap);
    zip_file_t* file = zipLib().zip_fopen(FZip, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (!file)
        throw TZipReadError(TReadFault::Damaged, name,
            QStringLiteral("无法读取“%1”：%2").arg(name, zipErrorText(zipLib().zip_get_error(FZip))));
    auto device = std::make_unique<TEntryDevice>(file, cap, size);
    device->open(QIODevice::ReadOnly);
    return device;
}

QByteArray TZipReader::Read(const QString& name, qint64 cap) const
{
    std::unique_ptr<TEntryDevice> device = OpenStream(name, cap);
    return ReadDevice(*device, name, cap);
}

QByteArray TZipReader::ReadDevice(TEntryDevice& device, const QString& name, qint64 cap)
{
    QByteArray data;
    // The declared size only sizes the first allocation; the cap bounds it whatever it claims.
    data.reserve(qsizetype(std::min(device.size(), std::min<qint64>(cap, 64 << 20))));
    char buffer[65536];
    for (;;) {
        const qint64 got = device.read(buffer, sizeof buffer);
        if (got < 0)
            throwZipReadFault(device.Fault(), name, cap);
        if (got == 0)
            return data;
        data.append(buffer, qsizetype(got));
    }
}

int TZipReader::Count() const
{
    return int(std::min<zip_int64_t>(zipLib().zip_get_num_entries(FZip, 0), std::numeric_limits<int>::max()));
}

QString TZipReader::NameAt(int index) const
{
    return zipEntryName(FZip, zip_uint64_t(index), FUnflagged);
}

QByteArray TZipReader::RawNameAt(int index) const
{
    return rawEntryName(FZip, zip_uint64_t(index)).Bytes.toByteArray();
}

qint64 TZipReader::DeclaredSizeAt(int index) const
{
    zip_stat_t stat;
    zipLib().zip_stat_init(&stat);
    if (zipLib().zip_stat_index(FZip, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return qint64(std::min<zip_uint64_t>(stat.size, INT64_MAX));
}

std::unique_ptr<TZipReader::TEntryDevice> TZipReader::OpenStreamAt(int index, qint64 cap) const
{
    const QString name = NameAt(index);
    const qint64 size = DeclaredSizeAt(index);
    if (size > cap)
        throwZipReadFault(TReadFault::TooLarge, name, cap);
    zip_file_t* file = zipLib().zip_fopen_index(FZip, zip_uint64_t(index), 0);
    if (!file)
        throw TZipReadError(TReadFault::Damaged, name,
            QStringLiteral("无法读取“%1”：%2").arg(name, zipErrorText(zipLib().zip_get_error(FZip))));
    auto device = std::make_unique<TEntryDevice>(file, cap, size);
    device->open(QIODevice::ReadOnly);
    return device;
}

QByteArray TZipReader::ReadAt(int index, qint64 cap) const
{
    std::unique_ptr<TEntryDevice> device = OpenStreamAt(index, cap);
    return ReadDevice(*device, NameAt(index), cap);
}

qint64 TZipReader::VerifyAt(int index, qint64 cap) const
{
    std::unique_ptr<TEntryDevice> device = OpenStreamAt(index, cap);
    char buffer[65536];
    qint64 got;
    while ((got = device->read(buffer, sizeof buffer)) > 0) { }
    if (got < 0)
        throwZipReadFault(device->Fault(), NameAt(index), cap);
    return device->Inflated();
}

TZipReader::TEntryDevice::TEntryDevice(zip_file_t* file, qint64 cap, qint64 size)
    : FFile(file)
    , FCap(cap)
    , FSize(size)
{
}

TZipReader::TEntryDevice::~TEntryDevice()
{
    zipLib().zip_fclose(FFile);
}

qint64 TZipReader::TEntryDevice::readData(char* data, qint64 maxSize)
{
    if (FFault != TReadFault::None)
        return -1;
    // One byte past the cap is asked for, so an entry of exactly the cap still reads whole.
    const qint64 room = FCap - FInflated + 1;
    const zip_int64_t got = zipLib().zip_fread(FFile, data, zip_uint64_t(std::min(maxSize, room)));
    if (got < 0) {
        FFault = TReadFault::Damaged;
        setErrorString(QStringLiteral("damaged zip entry"));
        return -1;
    }
    FInflated += got;
    if (FInflated > FCap) {
        FFault = TReadFault::TooLarge;
        setErrorString(QStringLiteral("zip entry over its size cap"));
        return -1;
    }
    return got;
}

void SetZipLibraryName(const char* soname)
{
    zipSoname = soname;
}
