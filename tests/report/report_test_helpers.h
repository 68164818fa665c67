// Shared by the report layer tests: readable texts in failures, fixture paths, a dataset over
// rows held in memory.
#pragma once

#include "uPageSet.h"
#include "uReport.h"
#include "uReportEngine.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <ostream>
#include <vector>
#include <zlib.h>

#include "../support/qt_print.h"

namespace reporttest {

// A file of tests/data/report.
inline QString FixturePath(const QString& name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/report/") + name;
}

inline QByteArray ReadFixture(const QString& name)
{
    QFile file(FixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The object of that name as the class asked for; null when absent or of another class.
template <class T> T* FindObjectAs(TReport& report, const char16_t* name)
{
    return dynamic_cast<T*>(report.FindObject(QString::fromUtf16(name)));
}

// Rows of variants under field names; numbers are numeric fields.
class TMemoryDataSet : public TReportDataSet {
public:
    TMemoryDataSet(const QString& AName, QStringList AFields, std::vector<std::vector<TSVariant>> ARows)
        : Fields(std::move(AFields))
        , Rows(std::move(ARows))
    {
        SetUserName(AName);
    }
    QStringList Fields;
    std::vector<std::vector<TSVariant>> Rows;
    int Index = 0;

    void First() override { Index = 0; }
    void Next() override { ++Index; }
    void Prior() override { --Index; }
    bool Eof() override { return Index < 0 || Index >= int(Rows.size()); }
    int RecordCount() override { return int(Rows.size()); }
    int FieldsCount() override { return int(Fields.size()); }
    void GetFieldList(QStringList& AList) override { AList = Fields; }
    TSVariant GetValue(const QString& AFieldName) override
    {
        qsizetype column = -1;
        for (qsizetype i = 0; i < Fields.size() && column < 0; ++i)
            if (Fields[i].compare(AFieldName, Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0 || Eof())
            return TSVariant::Null();
        return Rows[size_t(Index)][size_t(column)];
    }
    int GetDisplayWidth(const QString&) override { return 100; }
    TReportFieldType GetFieldType(const QString&) override { return fftString; }
};

// A stream object of deflated data: `dict` is its dictionary left open ("<< /Type ..."), closed
// here with the filter and the length.
inline QByteArray DeflatedStreamObject(const QByteArray& dict, const QByteArray& packed)
{
    return dict + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n"
        + packed + "\nendstream";
}

// A PDF written by hand around `objects`, numbered from 1 in their order; the first is the
// catalog.
inline QByteArray HandWrittenPdf(const std::vector<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref
        = "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype start = pdf.size();
    return pdf + xref + "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1))
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
}

// `total` bytes of `unit` over and over, deflated as a zlib stream in pieces (never held whole).
inline QByteArray DeflatedRepeat(const QByteArray& unit, qint64 total)
{
    QByteArray piece;
    while (piece.size() < (1 << 20))
        piece += unit;
    QByteArray packed;
    z_stream z {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray out(1 << 16, Qt::Uninitialized);
    for (qint64 left = total;;) {
        const qint64 take = std::min<qint64>(left, piece.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        z.avail_in = uInt(take);
        left -= take;
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&z);
    return packed;
}

// A one-page PDF written by hand around the object of its content stream and the object its
// resources name /X.
inline QByteArray OnePagePdf(const QByteArray& contents, const QByteArray& xobject)
{
    return HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R /Resources << /XObject << /X "
        "5 0 R >> >> >>",
        contents, xobject});
}

// What of a one-page PDF decodes to `decoded` bytes from a few compressed ones: its content
// stream, an image it draws, or a form it draws (whose own content is the large part).
enum class TInflatingPart { Content, Image, Form };

// The PDF with a blue square on its page and the large part, every stream deflated.
inline QByteArray InflatingPdf(TInflatingPart part, qsizetype decoded)
{
    const auto stream = [](const QByteArray& dict, const QByteArray& data) {
        return DeflatedStreamObject(dict, qCompress(data, 9).mid(4)); // a zlib stream without Qt's length
    };
    QByteArray content = "0 0 1 rg 10 10 100 100 re f\n";
    QByteArray xobject = "<< >>";
    if (part == TInflatingPart::Content)
        content += QByteArray(decoded, ' ');
    else
        content += "q 100 0 0 100 150 150 cm /X Do Q\n";
    if (part == TInflatingPart::Image)
        xobject = stream("<< /Type /XObject /Subtype /Image /Width 1024 /Height "
                + QByteArray::number(decoded / 1024) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
            QByteArray(decoded / 1024 * 1024, '\x80'));
    if (part == TInflatingPart::Form)
        xobject = stream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f\n" + QByteArray(decoded, ' '));
    return OnePagePdf(stream("<<", content), xobject);
}

// A PDF written by hand of one page per content stream object in `contents`, no resources.
inline QByteArray PagesPdf(const std::vector<QByteArray>& contents)
{
    QByteArray kids;
    for (size_t p = 0; p < contents.size(); ++p)
        kids += QByteArray::number(qsizetype(3 + 2 * p)) + " 0 R ";
    std::vector<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(contents.size()))
            + " >>"};
    for (size_t p = 0; p < contents.size(); ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents "
            + QByteArray::number(qsizetype(4 + 2 * p)) + " 0 R >>");
        objects.push_back(contents[p]);
    }
    return HandWrittenPdf(objects);
}

// `count` pages each drawing a blue square, then `decoded` blanks, in its own deflated stream.
inline QByteArray InflatingPdfPages(int count, qsizetype decoded)
{
    const QByteArray content = "0 0 1 rg 10 10 100 100 re f\n" + QByteArray(decoded, ' ');
    return PagesPdf(
        std::vector<QByteArray>(size_t(count), DeflatedStreamObject("<<", qCompress(content, 9).mid(4))));
}

// A document of one A4 page per page of `set`, the page filling it, as the preview embeds a PDF.
inline TPreparedReport EmbeddingDocument(const std::shared_ptr<IPageSet>& set)
{
    TPreparedReport prepared;
    for (int pageNo = 1; pageNo <= set->GetCount(); ++pageNo) {
        TPreparedPage page;
        TPreparedObject view;
        view.Kind = pkPageSet;
        view.PageSet = set;
        view.PageNo = pageNo;
        view.Rect = QRectF(0, 0, 210 * ReportUnitsPerMM, 297 * ReportUnitsPerMM);
        page.Objects.push_back(view);
        prepared.Pages.push_back(page);
    }
    return prepared;
}

} // namespace reporttest
