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
