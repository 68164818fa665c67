// The BIFF8 (Excel 97 and later) and BIFF5 (Excel 95) records of an ".xls" workbook stream (the
// compound document opened through libgsf, loaded on the first read): workbook globals (BOUNDSHEET, CODEPAGE, WINDOW1,
// DATEMODE, FORMAT, XF, SST with its CONTINUE records), then each sheet's cells (LABELSST, LABEL,
// RSTRING, NUMBER, RK, MULRK, BOOLERR, FORMULA with the STRING after it) and layout (ROW, COLINFO,
// MERGEDCELLS). BIFF5 has no shared strings and keeps its texts as bytes of the workbook's code
// page. Every read is bounded by its record; a record that runs past the stream makes the
// workbook damaged.
#include "uSheetReader_XlsRecords.h"

#include "uSharedLibrary.h"
#include "uVtClasses.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>

// glib's headers use the word Qt turns into a keyword.
#undef signals
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

namespace sheet::detail {

namespace {

// Record types.
constexpr uint16_t kBiffFormula = 0x0006;
constexpr uint16_t kBiffEof = 0x000A;
constexpr uint16_t kBiffDateMode = 0x0022;
constexpr uint16_t kBiffFilePass = 0x002F;
constexpr uint16_t kBiffContinue = 0x003C;
constexpr uint16_t kBiffWindow1 = 0x003D;
constexpr uint16_t kBiffCodePage = 0x0042;
constexpr uint16_t kBiffColInfo = 0x007D;
constexpr uint16_t kBiffBoundSheet = 0x0085;
constexpr uint16_t kBiffMulRk = 0x00BD;
constexpr uint16_t kBiffRString = 0x00D6;
constexpr uint16_t kBiffXf = 0x00E0;
constexpr uint16_t kBiffMergedCells = 0x00E5;
constexpr uint16_t kBiffSst = 0x00FC;
constexpr uint16_t kBiffLabelSst = 0x00FD;
constexpr uint16_t kBiffNumber = 0x0203;
constexpr uint16_t kBiffLabel = 0x0204;
constexpr uint16_t kBiffBoolErr = 0x0205;
constexpr uint16_t kBiffString = 0x0207;
constexpr uint16_t kBiffRow = 0x0208;
constexpr uint16_t kBiffRk = 0x027E;
constexpr uint16_t kBiffFormat = 0x041E;
constexpr uint16_t kBiffShrFmla = 0x04BC;
constexpr uint16_t kBiffArray = 0x0221;
constexpr uint16_t kBiffTable = 0x0236;
constexpr uint16_t kBiffBof = 0x0809;

constexpr uint16_t kBiff8Version = 0x0600; // BOF vers
constexpr uint16_t kBiff5Version = 0x0500;
constexpr uint16_t kBofWorksheet = 0x0010; // BOF dt of a worksheet's substream
constexpr uint8_t kSheetTypeWorksheet = 0; // BOUNDSHEET dt
constexpr uint16_t kCodePageUtf16 = 1200; // CODEPAGE of BIFF8, whose texts are Unicode
constexpr uint16_t kCodePageMacRoman = 0x8000; // BIFF5's Apple Roman: code page 10000
constexpr uint16_t kCodePageWindowsAnsi = 0x8001; // BIFF5's "ANSI": Windows code page 1252

// XLUnicodeRichExtendedString option flags.
constexpr uint8_t kStrHighByte = 0x01; // characters are 16-bit
constexpr uint8_t kStrExt = 0x04; // phonetic data follows the runs
constexpr uint8_t kStrRich = 0x08; // formatting runs follow the characters

// The code page number a CODEPAGE record stands for.
int WindowsCodePage(uint16_t codePage)
{
    switch (codePage) {
    case kCodePageMacRoman:
        return 10000;
    case kCodePageWindowsAnsi:
        return 1252;
    default:
        return codePage;
    }
}

[[noreturn]] void Damaged(const QString& why)
{
    throw Exception(why);
}

// libgsf with GLib's object, I/O and XML libraries is a good part of the dynamic loader's work
// at start, yet only an ".xls" import needs it: it is loaded on the first ".xls" read. The soname
// is the one the Debian libgsf-1-114 package provides and our headers come from.
const char* gsfSoname = "libgsf-1.so.114";

// The libgsf and GLib functions this file calls, resolved once from the loaded library (GLib's
// through it).
struct GsfApi {
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&gsf_input_stdio_new) input_stdio_new = nullptr;
    decltype(&gsf_infile_msole_new) infile_msole_new = nullptr;
    decltype(&gsf_infile_child_by_name) infile_child_by_name = nullptr;
    decltype(&gsf_input_size) input_size = nullptr;
    decltype(&gsf_input_read) input_read = nullptr;
};

// Loads libgsf once for the whole process (thread-safe); null when it is missing or lacks a
// function, and then every ".xls" read fails alike.
const GsfApi* gsfApi()
{
    static GsfApi api;
    static const GsfApi* const loaded = platform::LoadSharedLibraryApi(gsfSoname, api, [](void* library, GsfApi& into) {
        using platform::ResolveFunction;
        return ResolveFunction(library, "g_object_unref", into.object_unref)
            && ResolveFunction(library, "g_error_free", into.error_free)
            && ResolveFunction(library, "gsf_input_stdio_new", into.input_stdio_new)
            && ResolveFunction(library, "gsf_infile_msole_new", into.infile_msole_new)
            && ResolveFunction(library, "gsf_infile_child_by_name", into.infile_child_by_name)
            && ResolveFunction(library, "gsf_input_size", into.input_size)
            && ResolveFunction(library, "gsf_input_read", into.input_read);
    });
    return loaded;
}

const GsfApi& gsf()
{
    if (const GsfApi* api = gsfApi())
        return *api;
    throw XlsLibraryError(QStringLiteral("无法加载系统的表格组件 %1。").arg(QString::fromLatin1(gsfSoname)));
}

struct TGObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            gsf().object_unref(p);
    }
};
template <class T> using TGsfPtr = std::unique_ptr<T, TGObjectUnref>;

TGsfPtr<GsfInfile> OpenCompound(const QString& fileName)
{
    const GsfApi& api = gsf();
    GError* error = nullptr;
    TGsfPtr<GsfInput> input(api.input_stdio_new(QFile::encodeName(fileName).constData(), &error));
    if (error)
        api.error_free(std::exchange(error, nullptr));
    if (!input)
        return nullptr;
    TGsfPtr<GsfInfile> ole(api.infile_msole_new(input.get(), &error));
    if (error)
        api.error_free(std::exchange(error, nullptr));
    return ole;
}

QByteArray ReadWorkbookStream(const QString& fileName, qint64 cap)
{
    TGsfPtr<GsfInfile> ole = OpenCompound(fileName);
    if (!ole)
        Damaged(QStringLiteral("复合文档无效"));
    const GsfApi& api = gsf();
    TGsfPtr<GsfInput> stream(api.infile_child_by_name(ole.get(), "Workbook"));
    if (!stream)
        stream.reset(api.infile_child_by_name(ole.get(), "Book"));
    if (!stream)
        Damaged(QStringLiteral("缺少工作簿数据流"));
    const gsf_off_t size = api.input_size(stream.get());
    if (size < 0 || size > cap)
        Damaged(QStringLiteral("工作簿数据流超过%1字节的限制").arg(cap));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !api.input_read(stream.get(), size_t(size), reinterpret_cast<guint8*>(data.data())))
        Damaged(QStringLiteral("工作簿数据流不完整"));
    return data;
}

uint16_t U16(const char* p)
{
    return uint16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
}

uint32_t U32(const char* p)
{
    return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16);
}

double F64(const char* p)
{
    uint64_t bits = uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An RK number: a 30-bit integer or the top 30 bits of a double, optionally divided by 100.
double RkValue(uint32_t rk)
{
    double value;
    if (rk & 2) {
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 1 ? value / 100 : value;
}

// One record: its type and where its body lies in the stream.
struct TBiffRecord {
    uint16_t Type = 0;
    qsizetype Pos = 0; // of the header
    qsizetype Body = 0;
    qsizetype Length = 0;
    qsizetype Next() const { return Body + Length; }
};

// The record at `pos`; false at the end of the stream. A header or body that runs past the
// stream's end is damage.
bool RecordAt(const QByteArray& data, qsizetype pos, TBiffRecord& rec)
{
    if (pos == data.size())
        return false;
    if (pos < 0 || pos + 4 > data.size())
        Damaged(QStringLiteral("记录头超出数据流（位置%1）").arg(pos));
    rec.Pos = pos;
    rec.Type = U16(data.constData() + pos);
    rec.Length = U16(data.constData() + pos + 2);
    rec.Body = pos + 4;
    if (rec.Next() > data.size())
        Damaged(QStringLiteral("记录超出数据流（位置%1）").arg(pos));
    return true;
}

// A record body with the CONTINUE records that follow it, read as one run of bytes. Texts
// resume at a CONTINUE boundary with a fresh option byte, as the format writes them.
class TBiffReader {
public:
    // The record `rec` and its CONTINUE records; `next` is set past the last of them.
    TBiffReader(const QByteArray& data, const TBiffRecord& rec, qsizetype& next)
        : FData(data)
    {
        FSegments.push_back({rec.Body, rec.Length});
        TBiffRecord more;
        next = rec.Next();
        while (RecordAt(data, next, more) && more.Type == kBiffContinue) {
            FSegments.push_back({more.Body, more.Length});
            next = more.Next();
        }
    }
    bool AtEnd()
    {
        SkipEmptySegments();
        return FSegment >= FSegments.size();
    }
    uint8_t U8()
    {
        SkipEmptySegments();
        if (FSegment >= FSegments.size())
            Damaged(QStringLiteral("记录不完整"));
        const uint8_t value = uint8_t(FData[FSegments[FSegment].first + FOffset]);
        ++FOffset;
        return value;
    }
    uint16_t U16()
    {
        const uint16_t low = U8();
        return uint16_t(low | (U8() << 8));
    }
    uint32_t U32()
    {
        const uint32_t low = U16();
        return low | (uint32_t(U16()) << 16);
    }
    void Skip(qint64 count)
    {
        while (count > 0) {
            SkipEmptySegments();
            if (FSegment >= FSegments.size())
                Damaged(QStringLiteral("记录不完整"));
            const qint64 step = std::min<qint64>(count, SegmentLeft());
            FOffset += step;
            count -= step;
        }
    }
    // `count` bytes as they stand, for the byte strings of BIFF5.
    QByteArray Bytes(qint64 count)
    {
        QByteArray bytes;
        while (count > 0) {
            SkipEmptySegments();
            if (FSegment >= FSegments.size())
                Damaged(QStringLiteral("文字不完整"));
            const qint64 step = std::min<qint64>(count, SegmentLeft());
            bytes.append(FData.constData() + FSegments[FSegment].first + FOffset, qsizetype(step));
            FOffset += step;
            count -= step;
        }
        return bytes;
    }
    // `count` characters, 16-bit when `wide`; a CONTINUE boundary inside them starts with a new
    // option byte that says the width of the rest.
    QString Chars(qint64 count, bool wide)
    {
        QString text;
        text.reserve(qsizetype(std::min<qint64>(count, 1 << 16)));
        while (count > 0) {
            if (SegmentLeft() == 0) {
                ++FSegment;
                FOffset = 0;
                if (FSegment >= FSegments.size())
                    Damaged(QStringLiteral("文字不完整"));
                if (FSegments[FSegment].second == 0)
                    continue;
                wide = U8() & kStrHighByte;
                continue;
            }
            const char* p = FData.constData() + FSegments[FSegment].first + FOffset;
            const qint64 fit = std::min<qint64>(count, SegmentLeft() / (wide ? 2 : 1));
            if (fit == 0)
                Damaged(QStringLiteral("文字字符被记录截断"));
            for (qint64 i = 0; i < fit; ++i)
                text += QChar(wide ? sheet::detail::U16(p + 2 * i) : uint8_t(p[i]));
            FOffset += fit * (wide ? 2 : 1);
            count -= fit;
        }
        return text;
    }

private:
    qsizetype SegmentLeft() const { return FSegments[FSegment].second - FOffset; }
    void SkipEmptySegments()
    {
        while (FSegment < FSegments.size() && SegmentLeft() == 0) {
            ++FSegment;
            FOffset = 0;
        }
    }

    const QByteArray& FData;
    std::vector<std::pair<qsizetype, qsizetype>> FSegments; // body start, length
    size_t FSegment = 0;
    qsizetype FOffset = 0;
};

// The state of one workbook being read.
class TXlsParser {
public:
    TXlsParser(const QByteArray& data, const TSheetLimits& limits, const QString& fileName)
        : FData(data)
        , FMaxChars(limits.MaxStringChars)
        , FMaxMergeCost(limits.MaxMergeCostPerSheet)
        , FMaxCells(limits.MaxCellsPerSheet)
        , FFileName(fileName)
    {
    }
    TXlsWorkbook Read();

private:
    struct TBoundSheet {
        QString Name;
        qsizetype Pos;
        bool Worksheet;
    };

    void CheckLength(qint64 chars) const
    {
        if (chars > FMaxChars)
            Damaged(QStringLiteral("文字超过%1个字符的限制").arg(FMaxChars));
    }
    // A text with a count of `countBytes` (1 or 2) bytes before it: in BIFF8 an option byte and
    // 8- or 16-bit characters follow; in BIFF5 that many bytes of the workbook's code page.
    QString Text(TBiffReader& in, int countBytes)
    {
        const uint16_t count = countBytes == 1 ? in.U8() : in.U16();
        if (FVersion == kBiff5Version)
            return FCodePage->GetWideString(in.Bytes(count));
        const uint8_t flags = in.U8();
        return in.Chars(count, flags & kStrHighByte);
    }
    // The code page of BIFF5 texts from the CODEPAGE record; without one, the system's. BIFF8
    // says 1200 (its texts are UTF-16 whatever the record says); BIFF5 texts are 8-bit, so 1200
    // there names no way to read them.
    void UseCodePage(uint16_t codePage)
    {
        if (FVersion != kBiff5Version)
            return;
        if (codePage == kCodePageUtf16)
            Damaged(
                QStringLiteral("工作簿的文字编码无法读取：Excel 95工作簿不能使用代码页 %1").arg(codePage));
        try {
            FCodePage = Encoding::GetEncoding(WindowsCodePage(codePage));
        } catch (const EEncodingError& e) {
            Damaged(QStringLiteral("工作簿的文字编码无法读取：%1").arg(e.Message()));
        }
    }
    // XLUnicodeRichExtendedString (the shared strings, 16-bit count) or XLUnicodeString.
    QString RichString(TBiffReader& in)
    {
        const uint16_t count = in.U16();
        const uint8_t flags = in.U8();
        const uint16_t runs = flags & kStrRich ? in.U16() : 0;
        const uint32_t ext = flags & kStrExt ? in.U32() : 0;
        QString text = in.Chars(count, flags & kStrHighByte);
        in.Skip(qint64(runs) * 4);
        in.Skip(ext);
        return text;
    }
    uint32_t AddText(const QString& text)
    {
        CheckLength(text.size());
        FBook.Strings.push_back(text);
        return uint32_t(FBook.Strings.size() - 1);
    }
    // The body of record `rec` as a reader that ends with the record.
    TBiffReader Body(const TBiffRecord& rec)
    {
        TBiffRecord alone = rec;
        qsizetype next = 0;
        TBiffReader reader(FData, alone, next);
        return reader;
    }
    void ReadGlobals(std::vector<TBoundSheet>& sheets);
    void ReadSst(const TBiffRecord& rec, qsizetype& next);
    void ReadSheet(const TBoundSheet& bound, TXlsSheet& sheet);
    void AddNumber(TXlsSheet& sheet, int row, int col, uint16_t xf, double value);
    // Cell records are counted against the cap as they are read: a run of MULRK records takes
    // six bytes a cell in the file and five times as much here.
    void AddCell(TXlsSheet& sheet, TXlsCell cell)
    {
        if (qint64(sheet.Cells.size()) >= FMaxCells)
            throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”超过%3个单元格的限制。")
                                     .arg(FFileName, sheet.Name)
                                     .arg(FMaxCells));
        cell.Row += 1;
        cell.Col += 1;
        sheet.Cells.push_back(cell);
    }
    bool IsDateXf(uint16_t xf) const
    {
        if (xf >= FXfFormats.size())
            return false;
        const uint16_t format = FXfFormats[xf];
        const auto custom = FDateFormats.find(format);
        return custom != FDateFormats.end() ? custom->second : IsBuiltinDateFormat(format);
    }

    const QByteArray& FData;
    qint64 FMaxChars;
    qint64 FMaxMergeCost;
    qint64 FMaxCells;
    QString FFileName;
    uint16_t FVersion = kBiff8Version; // of the BOF records: BIFF8 or BIFF5
    const Encoding* FCodePage = Encoding::Default();
    TXlsWorkbook FBook;
    std::vector<uint16_t> FXfFormats; // number format of each XF
    std::map<uint16_t, bool> FDateFormats; // FORMAT records: whether each shows a date
    size_t FSstSize = 0; // the shared strings at the head of FBook.Strings
};

const char* const kBadBof = "工作簿的起始记录无效";

void TXlsParser::ReadGlobals(std::vector<TBoundSheet>& sheets)
{
    TBiffRecord rec;
    if (!RecordAt(FData, 0, rec) || rec.Type != kBiffBof || rec.Length < 4)
        Damaged(QString::fromUtf8(kBadBof));
    FVersion = U16(FData.constData() + rec.Body);
    if (FVersion != kBiff8Version && FVersion != kBiff5Version)
        Damaged(QStringLiteral("不支持Excel 95以前的格式，请在Excel中另存为.xls或.xlsx后再导入"));
    int activeTab = 0;
    qsizetype pos = rec.Next();
    while (RecordAt(FData, pos, rec)) {
        pos = rec.Next();
        const char* body = FData.constData() + rec.Body;
        switch (rec.Type) {
        case kBiffEof:
            break;
        case kBiffFilePass:
            throw XlsEncryptedError(QStringLiteral("工作簿已加密"));
        case kBiffCodePage:
            if (rec.Length >= 2)
                UseCodePage(U16(body));
            continue;
        case kBiffDateMode:
            FBook.Date1904 = rec.Length >= 2 && U16(body) == 1;
            continue;
        case kBiffWindow1:
            if (rec.Length >= 12)
                activeTab = U16(body + 10);
            continue;
        case kBiffXf:
            if (rec.Length >= 4)
                FXfFormats.push_back(U16(body + 2));
            continue;
        case kBiffFormat:
            if (rec.Length >= 2) {
                TBiffReader in = Body(rec);
                const uint16_t id = in.U16();
                FDateFormats[id] = IsDateFormatCode(Text(in, FVersion == kBiff5Version ? 1 : 2));
            }
            continue;
        case kBiffSst:
            if (FVersion == kBiff8Version)
                ReadSst(rec, pos);
            continue;
        case kBiffBoundSheet:
            if (rec.Length >= 8) {
                TBiffReader in = Body(rec);
                const qsizetype at = qsizetype(in.U32());
                in.U8(); // visibility
                const uint8_t type = in.U8();
                sheets.push_back({Text(in, 1), at, type == kSheetTypeWorksheet});
            }
            continue;
        default:
            continue;
        }
        break;
    }
    if (rec.Type != kBiffEof)
        Damaged(QStringLiteral("工作簿记录不完整"));
    int worksheetIndex = 0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (int(i) == activeTab)
            FBook.Active = sheets[i].Worksheet ? worksheetIndex : 0;
        worksheetIndex += sheets[i].Worksheet;
    }
}

void TXlsParser::ReadSst(const TBiffRecord& rec, qsizetype& next)
{
    TBiffReader in(FData, rec, next);
    in.U32(); // references in the workbook
    const uint32_t unique = in.U32();
    // Each string takes at least three bytes, so the stream bounds how many there can be.
    if (qint64(unique) * 3 > FData.size())
        Damaged(QStringLiteral("共享文字表的条数无效"));
    FBook.Strings.reserve(unique);
    for (uint32_t i = 0; i < unique; ++i)
        AddText(RichString(in));
}

void TXlsParser::AddNumber(TXlsSheet& sheet, int row, int col, uint16_t xf, double value)
{
    TXlsCell cell;
    cell.Row = row;
    cell.Col = col;
    cell.Kind = IsDateXf(xf) ? TXlsCellKind::Date : TXlsCellKind::Number;
    cell.Number = value;
    AddCell(sheet, cell);
}

void TXlsParser::ReadSheet(const TBoundSheet& bound, TXlsSheet& sheet)
{
    // The sheet's offset must lead to the start of a worksheet of this workbook's version: one
    // that leads anywhere else (the globals' own start included) would read another part of
    // the stream as the sheet.
    TBiffRecord rec;
    if (!RecordAt(FData, bound.Pos, rec) || rec.Type != kBiffBof || rec.Length < 4
        || U16(FData.constData() + rec.Body) != FVersion
        || U16(FData.constData() + rec.Body + 2) != kBofWorksheet)
        Damaged(QStringLiteral("工作表“%1”的起始记录无效（位置%2）").arg(bound.Name).arg(bound.Pos));
    int nested = 0; // BOF ... EOF of charts embedded in the sheet
    qsizetype pos = rec.Next();
    qsizetype pendingString = -1; // a formula cell whose text is in the STRING record to come
    while (RecordAt(FData, pos, rec)) {
        pos = rec.Next();
        const char* body = FData.constData() + rec.Body;
        if (rec.Type == kBiffBof) {
            ++nested;
            continue;
        }
        if (rec.Type == kBiffEof) {
            if (nested-- > 0)
                continue;
            return;
        }
        if (nested > 0)
            continue;
        const auto need = [&](qsizetype length) {
            if (rec.Length < length)
                Damaged(QStringLiteral("工作表“%1”的记录过短（位置%2）").arg(bound.Name).arg(rec.Pos));
        };
        switch (rec.Type) {
        case kBiffLabelSst: {
            need(10);
            const uint32_t index = U32(body + 6);
            if (index >= FSstSize)
                Damaged(QStringLiteral("工作表“%1”引用了不存在的共享文字").arg(bound.Name));
            TXlsCell cell {U16(body), U16(body + 2), TXlsCellKind::Text};
            cell.Text = index;
            AddCell(sheet, cell);
            break;
        }
        case kBiffLabel:
        case kBiffRString: {
            need(8);
            qsizetype next = 0;
            TBiffReader in(FData, rec, next);
            pos = next;
            const int row = in.U16();
            const int col = in.U16();
            in.U16(); // xf
            TXlsCell cell {row, col, TXlsCellKind::Text};
            cell.Text = AddText(Text(in, 2));
            AddCell(sheet, cell);
            break;
        }
        case kBiffNumber:
            need(14);
            AddNumber(sheet, U16(body), U16(body + 2), U16(body + 4), F64(body + 6));
            break;
        case kBiffRk:
            need(10);
            AddNumber(sheet, U16(body), U16(body + 2), U16(body + 4), RkValue(U32(body + 6)));
            break;
        case kBiffMulRk: {
            need(6);
            const int row = U16(body);
            const int first = U16(body + 2);
            const int count = int((rec.Length - 6) / 6);
            for (int i = 0; i < count; ++i) {
                const char* item = body + 4 + 6 * i;
                AddNumber(sheet, row, first + i, U16(item), RkValue(U32(item + 2)));
            }
            break;
        }
        case kBiffBoolErr: {
            need(8);
            TXlsCell cell {U16(body), U16(body + 2), body[7] ? TXlsCellKind::Error : TXlsCellKind::Bool};
            cell.Flag = body[6] != 0;
            AddCell(sheet, cell);
            break;
        }
        case kBiffFormula: {
            need(20);
            const int row = U16(body);
            const int col = U16(body + 2);
            const char* result = body + 6;
            if (U16(result + 6) != 0xFFFF) {
                AddNumber(sheet, row, col, U16(body + 4), F64(result));
                break;
            }
            TXlsCell cell {row, col, TXlsCellKind::Text};
            switch (uint8_t(result[0])) {
            case 0: // the text follows in a STRING record
                cell.Text = AddText(QString());
                AddCell(sheet, cell);
                pendingString = qsizetype(sheet.Cells.size()) - 1;
                continue;
            case 1:
                cell.Kind = TXlsCellKind::Bool;
                cell.Flag = result[2] != 0;
                break;
            case 2:
                cell.Kind = TXlsCellKind::Error;
                break;
            default: // 3: an empty text
                cell.Text = AddText(QString());
                break;
            }
            AddCell(sheet, cell);
            break;
        }
        case kBiffString: {
            qsizetype next = 0;
            TBiffReader in(FData, rec, next);
            pos = next;
            const QString text = Text(in, 2);
            if (pendingString >= 0)
                sheet.Cells[size_t(pendingString)].Text = AddText(text);
            break;
        }
        case kBiffRow:
            if (rec.Length >= 16) {
                const uint16_t flags = U16(body + 12);
                TSheetRowAttr attr {bool(flags & 0x20), (flags & 7) + 1};
                if (attr.Hidden || attr.Level > 1)
                    sheet.Rows[U16(body) + 1] = attr;
            }
            break;
        case kBiffColInfo:
            if (rec.Length >= 10) {
                const uint16_t flags = U16(body + 8);
                TSheetColAttr col;
                col.First = U16(body) + 1;
                col.Last = std::max<int>(col.First, U16(body + 2) + 1);
                col.Width = U16(body + 4) / 256.0;
                col.Hidden = flags & 1;
                col.Level = ((flags >> 8) & 7) + 1;
                sheet.Cols.push_back(col);
            }
            break;
        case kBiffMergedCells:
            if (rec.Length >= 2) {
                const int count = std::min<int>(U16(body), int((rec.Length - 2) / 8));
                for (int i = 0; i < count; ++i) {
                    const char* area = body + 2 + 8 * i;
                    sheet.Merges.Add({U16(area) + 1, U16(area + 4) + 1, U16(area + 2) + 1, U16(area + 6) + 1},
                        FMaxMergeCost);
                }
            }
            break;
        default:
            break;
        }
        // Only the record right after its formula (shared and array formula records aside)
        // holds the formula's text.
        if (rec.Type != kBiffFormula && rec.Type != kBiffShrFmla && rec.Type != kBiffArray
            && rec.Type != kBiffTable)
            pendingString = -1;
    }
    Damaged(QStringLiteral("工作表“%1”的记录不完整").arg(bound.Name));
}

TXlsWorkbook TXlsParser::Read()
{
    std::vector<TBoundSheet> bounds;
    ReadGlobals(bounds);
    FSstSize = FBook.Strings.size();
    for (const TBoundSheet& bound : bounds) {
        if (!bound.Worksheet)
            continue;
        TXlsSheet sheet;
        sheet.Name = bound.Name;
        ReadSheet(bound, sheet);
        sheet.Merges.Build(FMaxMergeCost);
        // Later records for a cell win; cells in row order for the block reads.
        std::stable_sort(sheet.Cells.begin(), sheet.Cells.end(), [](const TXlsCell& a, const TXlsCell& b) {
            return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
        });
        const auto same
            = [](const TXlsCell& a, const TXlsCell& b) { return a.Row == b.Row && a.Col == b.Col; };
        std::vector<TXlsCell> unique;
        unique.reserve(sheet.Cells.size());
        for (const TXlsCell& cell : sheet.Cells) {
            if (!unique.empty() && same(unique.back(), cell))
                unique.back() = cell;
            else
                unique.push_back(cell);
            sheet.UsedRows = std::max(sheet.UsedRows, cell.Row);
            sheet.UsedCols = std::max(sheet.UsedCols, cell.Col);
        }
        sheet.Cells = std::move(unique);
        FBook.Sheets.push_back(std::move(sheet));
    }
    if (FBook.Sheets.empty())
        Damaged(QStringLiteral("工作簿中没有工作表"));
    FBook.Active = std::clamp(FBook.Active, 0, int(FBook.Sheets.size()) - 1);
    return std::move(FBook);
}

} // namespace

TXlsWorkbook ReadXlsWorkbook(const QString& fileName, const TSheetLimits& limits)
{
    const QByteArray data = ReadWorkbookStream(fileName, limits.MaxPartBytes);
    return TXlsParser(data, limits, fileName).Read();
}

bool CompoundHoldsStream(const QString& fileName, const char* streamName)
{
    if (!gsfApi())
        return false; // the read that follows says why
    TGsfPtr<GsfInfile> ole = OpenCompound(fileName);
    if (!ole)
        return false;
    TGsfPtr<GsfInput> stream(gsf().infile_child_by_name(ole.get(), streamName));
    return bool(stream);
}

void SetXlsLibraryName(const char* soname)
{
    gsfSoname = soname;
}

} // namespace sheet::detail
