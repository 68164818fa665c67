// What freexl does not give of an ".xls" file, read from the BIFF8 records of its workbook
// stream (the compound document opened through libgsf): the active sheet (WINDOW1), row
// attributes (ROW), column attributes (COLINFO) and merged areas (MERGEDCELLS). Every record is
// bounded by the stream's length.
#include "uSheetReader_XlsRecords.h"

#include <QFile>

// glib's headers use the word Qt turns into a keyword.
#undef signals
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

namespace sheet::detail {

namespace {

// BIFF8 record types.
constexpr uint16_t kBiffBof = 0x0809;
constexpr uint16_t kBiffEof = 0x000A;
constexpr uint16_t kBiffBoundSheet = 0x0085;
constexpr uint16_t kBiffWindow1 = 0x003D;
constexpr uint16_t kBiffRow = 0x0208;
constexpr uint16_t kBiffColInfo = 0x007D;
constexpr uint16_t kBiffMergedCells = 0x00E5;

struct TGObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using TGsfPtr = std::unique_ptr<T, TGObjectUnref>;

uint16_t BiffU16(const QByteArray& data, qsizetype at)
{
    return uint16_t(uint8_t(data[at]) | (uint8_t(data[at + 1]) << 8));
}

uint32_t BiffU32(const QByteArray& data, qsizetype at)
{
    return uint32_t(BiffU16(data, at)) | (uint32_t(BiffU16(data, at + 2)) << 16);
}

// One record: its type and where its body lies in the stream.
struct TBiffRecord {
    uint16_t Type = 0;
    qsizetype Body = 0;
    qsizetype Length = 0;
};

// The record at `pos`; false at the end or when its body would run past the stream.
bool BiffRecordAt(const QByteArray& data, qsizetype pos, TBiffRecord& rec)
{
    if (pos < 0 || pos + 4 > data.size())
        return false;
    rec.Type = BiffU16(data, pos);
    rec.Length = BiffU16(data, pos + 2);
    rec.Body = pos + 4;
    return rec.Body + rec.Length <= data.size();
}

// A sheet name of BOUNDSHEET: a short string of 8-bit or 16-bit characters.
QString BiffSheetName(const QByteArray& data, const TBiffRecord& rec)
{
    if (rec.Length < 8)
        return {};
    const int count = uint8_t(data[rec.Body + 6]);
    const bool wide = uint8_t(data[rec.Body + 7]) & 1;
    const qsizetype start = rec.Body + 8;
    const qsizetype bytes = qsizetype(count) * (wide ? 2 : 1);
    if (start + bytes > rec.Body + rec.Length)
        return {};
    QString name;
    for (int i = 0; i < count; ++i)
        name += QChar(wide ? BiffU16(data, start + 2 * i) : uint8_t(data[start + i]));
    return name;
}

void ReadBiffSheet(const QByteArray& data, qsizetype pos, TXlsSheetAttrs& sheet)
{
    TBiffRecord rec;
    if (!BiffRecordAt(data, pos, rec) || rec.Type != kBiffBof)
        throw Exception(QStringLiteral("工作表的起始记录无效"));
    for (pos = rec.Body + rec.Length; BiffRecordAt(data, pos, rec); pos = rec.Body + rec.Length) {
        if (rec.Type == kBiffEof)
            return;
        if (rec.Type == kBiffRow && rec.Length >= 16) {
            const uint16_t flags = BiffU16(data, rec.Body + 12);
            TXlsRowAttr attr {bool(flags & 0x20), (flags & 7) + 1};
            if (attr.Hidden || attr.Level > 1)
                sheet.Rows[BiffU16(data, rec.Body) + 1] = attr;
        } else if (rec.Type == kBiffColInfo && rec.Length >= 10) {
            const uint16_t flags = BiffU16(data, rec.Body + 8);
            TXlsColAttr col;
            col.First = BiffU16(data, rec.Body) + 1;
            col.Last = std::max<int>(col.First, BiffU16(data, rec.Body + 2) + 1);
            col.Width = BiffU16(data, rec.Body + 4) / 256.0;
            col.Hidden = flags & 1;
            col.Level = ((flags >> 8) & 7) + 1;
            sheet.Cols.push_back(col);
        } else if (rec.Type == kBiffMergedCells && rec.Length >= 2) {
            const int count = std::min<int>(BiffU16(data, rec.Body), int((rec.Length - 2) / 8));
            for (int i = 0; i < count; ++i) {
                const qsizetype at = rec.Body + 2 + 8 * i;
                sheet.Merges.push_back({BiffU16(data, at) + 1, BiffU16(data, at + 4) + 1,
                    BiffU16(data, at + 2) + 1, BiffU16(data, at + 6) + 1});
            }
        }
    }
    throw Exception(QStringLiteral("工作表记录不完整"));
}

QByteArray ReadWorkbookStream(const QString& fileName, qint64 cap)
{
    GError* error = nullptr;
    TGsfPtr<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(fileName).constData(), &error));
    if (error)
        g_error_free(std::exchange(error, nullptr));
    if (!input)
        throw Exception(QStringLiteral("无法打开文件"));
    TGsfPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
    if (error)
        g_error_free(std::exchange(error, nullptr));
    if (!ole)
        throw Exception(QStringLiteral("复合文档无效"));
    TGsfPtr<GsfInput> stream(gsf_infile_child_by_name(ole.get(), "Workbook"));
    if (!stream)
        stream.reset(gsf_infile_child_by_name(ole.get(), "Book"));
    if (!stream)
        throw Exception(QStringLiteral("缺少工作簿数据流"));
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size < 0 || size > cap)
        throw Exception(QStringLiteral("工作簿数据流超过%1字节的限制").arg(cap));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !gsf_input_read(stream.get(), size_t(size), reinterpret_cast<guint8*>(data.data())))
        throw Exception(QStringLiteral("工作簿数据流不完整"));
    return data;
}

} // namespace

TXlsBookAttrs ReadXlsBookAttrs(const QString& fileName, qint64 cap)
{
    const QByteArray data = ReadWorkbookStream(fileName, cap);
    TXlsBookAttrs book;
    std::vector<std::pair<QString, uint32_t>> sheets;
    int activeTab = 0;
    TBiffRecord rec;
    for (qsizetype pos = 0; BiffRecordAt(data, pos, rec); pos = rec.Body + rec.Length) {
        if (rec.Type == kBiffBoundSheet && rec.Length >= 8)
            sheets.emplace_back(BiffSheetName(data, rec), BiffU32(data, rec.Body));
        else if (rec.Type == kBiffWindow1 && rec.Length >= 12)
            activeTab = BiffU16(data, rec.Body + 10);
        else if (rec.Type == kBiffEof)
            break;
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        ReadBiffSheet(data, qsizetype(sheets[i].second), book.Sheets[sheets[i].first]);
        if (int(i) == activeTab)
            book.ActiveName = sheets[i].first;
    }
    return book;
}

} // namespace sheet::detail
