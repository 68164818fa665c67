// The zip module over libzip: an archive written in one go and a reader of all entries.
#include "uZipFile.h"

#include "uException.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <zip.h>

namespace {

QString zipErrorText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

} // namespace

TZipFile::TZipFile(const QString& path)
    : FPath(path)
{
    int code = 0;
    FZip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!FZip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Exception(QStringLiteral("无法创建文件“%1”：%2").arg(path, text));
    }
}

TZipFile::~TZipFile()
{
    if (FZip)
        zip_discard(FZip);
}

void TZipFile::Add(const QString& name, const QByteArray& data, bool deflate)
{
    if (!FZip)
        throw Exception(QStringLiteral("文件“%1”已经写完").arg(FPath));
    // libzip reads the buffer at Commit, so the source keeps its own copy.
    void* copy = data.isEmpty() ? nullptr : malloc(static_cast<size_t>(data.size()));
    if (copy)
        memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
    zip_source_t* source = zip_source_buffer(FZip, copy, static_cast<zip_uint64_t>(data.size()), 1);
    if (!source) {
        free(copy);
        throw Exception(QStringLiteral("无法写入“%1”：%2").arg(name, zipErrorText(zip_get_error(FZip))));
    }
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index
        = zip_file_add(FZip, utf8.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw Exception(QStringLiteral("无法写入“%1”：%2").arg(name, zipErrorText(zip_get_error(FZip))));
    }
    zip_set_file_compression(
        FZip, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
}

void TZipFile::Commit()
{
    if (!FZip)
        return;
    if (zip_close(FZip) != 0) {
        const QString text = zipErrorText(zip_get_error(FZip));
        zip_discard(FZip);
        FZip = nullptr;
        throw Exception(QStringLiteral("无法写入文件“%1”：%2").arg(FPath, text));
    }
    FZip = nullptr;
}

std::vector<TZipEntry> ReadZipEntries(const QString& path)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw Exception(QStringLiteral("文件不可识别或已损坏！"));
    std::vector<TZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_file_t* file = zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0
            ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
            : nullptr;
        if (!file || stat.size > static_cast<zip_uint64_t>(std::numeric_limits<int>::max() / 2)) {
            if (file)
                zip_fclose(file);
            zip_discard(archive);
            throw Exception(QStringLiteral("文件不可识别或已损坏！"));
        }
        TZipEntry entry;
        entry.Name = QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        entry.Deflated = stat.comp_method == ZIP_CM_DEFLATE;
        entry.Data.resize(static_cast<qsizetype>(stat.size));
        const zip_int64_t got = zip_fread(file, entry.Data.data(), stat.size);
        zip_fclose(file);
        if (got != static_cast<zip_int64_t>(stat.size)) {
            zip_discard(archive);
            throw Exception(QStringLiteral("文件不可识别或已损坏！"));
        }
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

TZipReader::TZipReader(const QString& path)
    : FPath(path)
{
    int code = 0;
    FZip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!FZip)
        throw Exception(QStringLiteral("文件不可识别或已损坏！"));
}

TZipReader::~TZipReader()
{
    if (FZip)
        zip_discard(FZip);
}

QStringList TZipReader::Names() const
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << QString::fromUtf8(zip_get_name(FZip, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    return names;
}

bool TZipReader::Contains(const QString& name) const
{
    return zip_name_locate(FZip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

bool TZipReader::IsEncrypted(const QString& name) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    return zip_stat(FZip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS, &stat) == 0
        && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
}

std::unique_ptr<TZipReader::TEntryDevice> TZipReader::OpenStream(const QString& name, qint64 cap) const
{
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(FZip, utf8.constData(), ZIP_FL_ENC_GUESS, &stat) != 0)
        throw TZipReadError(TReadFault::Missing, name, QStringLiteral("缺少“%1”").arg(name));
    zip_file_t* file = zip_fopen(FZip, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (!file)
        throw TZipReadError(TReadFault::Damaged, name,
            QStringLiteral("无法读取“%1”：%2").arg(name, zipErrorText(zip_get_error(FZip))));
    const qint64 size
        = (stat.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(stat.size, INT64_MAX)) : 0;
    auto device = std::make_unique<TEntryDevice>(file, cap, size);
    device->open(QIODevice::ReadOnly);
    return device;
}

QByteArray TZipReader::Read(const QString& name, qint64 cap) const
{
    std::unique_ptr<TEntryDevice> device = OpenStream(name, cap);
    QByteArray data;
    // The declared size only sizes the first allocation; the cap bounds it whatever it claims.
    data.reserve(qsizetype(std::min(device->size(), std::min<qint64>(cap, 64 << 20))));
    char buffer[65536];
    for (;;) {
        const qint64 got = device->read(buffer, sizeof buffer);
        if (got < 0) {
            if (device->Fault() == TReadFault::TooLarge)
                throw TZipReadError(TReadFault::TooLarge, name,
                    QStringLiteral("“%1”解压后超过%2字节的限制").arg(name).arg(cap));
            throw TZipReadError(TReadFault::Damaged, name, QStringLiteral("“%1”已损坏").arg(name));
        }
        if (got == 0)
            return data;
        data.append(buffer, qsizetype(got));
    }
}

TZipReader::TEntryDevice::TEntryDevice(zip_file_t* file, qint64 cap, qint64 size)
    : FFile(file)
    , FCap(cap)
    , FSize(size)
{
}

TZipReader::TEntryDevice::~TEntryDevice()
{
    zip_fclose(FFile);
}

qint64 TZipReader::TEntryDevice::readData(char* data, qint64 maxSize)
{
    if (FFault != TReadFault::None)
        return -1;
    // One byte past the cap is asked for, so an entry of exactly the cap still reads whole.
    const qint64 room = FCap - FInflated + 1;
    const zip_int64_t got = zip_fread(FFile, data, zip_uint64_t(std::min(maxSize, room)));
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
