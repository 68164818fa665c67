// PDFs of the kinds a clerk attaches every day, made by the tests in a few lines each: CAD sheets
// of millions of line segments, a sheet labelled in a stroked Type 3 line font, books and sheets
// scanned as JPEG, a lossless grey scan. Each page carries words that pdftotext finds, so that a
// test can tell the page that reached an export from the source. Shared by tests and benchmarks.
#pragma once

#include "report_test_helpers.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <charconv>
#include <random>

namespace reporttest {

// A PDF written object by object into one buffer, so that a file of hundreds of megabytes is
// never held twice. Objects are numbered from 1 in the order they are reserved.
class TPdfBuilder {
public:
    TPdfBuilder() { FPdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"; }
    int Reserve()
    {
        FOffsets.push_back(-1);
        return int(FOffsets.size());
    }
    // Writes object `AId` (reserved) or a new one; answers its number.
    int Add(const QByteArray& AObject, int AId = 0)
    {
        const int id = AId ? AId : Reserve();
        FOffsets[size_t(id - 1)] = FPdf.size();
        FPdf += QByteArray::number(id) + " 0 obj\n" + AObject + "\nendobj\n";
        return id;
    }
    // A stream object of `AData` as it is stored, under the dictionary `ADict` (left open).
    int AddStream(const QByteArray& ADict, const QByteArray& AData, int AId = 0)
    {
        const int id = AId ? AId : Reserve();
        FOffsets[size_t(id - 1)] = FPdf.size();
        FPdf += QByteArray::number(id) + " 0 obj\n" + ADict + " /Length " + QByteArray::number(AData.size())
            + " >>\nstream\n";
        FPdf += AData;
        FPdf += "\nendstream\nendobj\n";
        return id;
    }
    int AddDeflated(const QByteArray& ADict, const QByteArray& AData, int AId = 0)
    {
        return AddStream(ADict + " /Filter /FlateDecode", qCompress(AData, 6).mid(4), AId);
    }
    static QByteArray Ref(int AId) { return QByteArray::number(AId) + " 0 R"; }
    // The file, with `ACatalog` as its root.
    QByteArray Finish(int ACatalog)
    {
        const qsizetype start = FPdf.size();
        FPdf += "xref\n0 " + QByteArray::number(qsizetype(FOffsets.size() + 1)) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : FOffsets)
            FPdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        FPdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(FOffsets.size() + 1)) + " /Root "
            + Ref(ACatalog) + " >>\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
        return std::move(FPdf);
    }
    // A document of pages made by `APage(index, pagesId)`, each answering its page object's id.
    template <class F> QByteArray Pages(int ACount, F APage)
    {
        const int catalog = Reserve(), pages = Reserve();
        QByteArray kids;
        for (int i = 0; i < ACount; ++i)
            kids += Ref(APage(i, pages)) + ' ';
        Add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(ACount) + " >>", pages);
        Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>", catalog);
        return Finish(catalog);
    }

private:
    QByteArray FPdf;
    std::vector<qsizetype> FOffsets;
};

// Page sizes in points.
inline constexpr int kA0Width = 2384, kA0Height = 3370;
inline constexpr int kA1Width = 1684, kA1Height = 2384;
inline constexpr int kA4Width = 595, kA4Height = 842;

// Decimal numbers appended fast: the sheets have millions of them.
class TContentText {
public:
    void Number(int AValue)
    {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, AValue).ptr;
        Text.append(digits, end - digits);
        Text += ' ';
    }
    // Tenths, as "123.4 ".
    void Tenths(int AValue)
    {
        Number(AValue / 10);
        Text.chop(1);
        Text += '.';
        Text += char('0' + AValue % 10);
        Text += ' ';
    }
    void Op(const char* AOperator)
    {
        Text += AOperator;
        Text += '\n';
    }
    QByteArray Text;
};

// The label words of a sheet: "<prefix>-00001" and so on, which pdftotext finds again.
inline QByteArray SheetLabel(const char* APrefix, int AIndex)
{
    return APrefix + QByteArray("-") + QByteArray::number(AIndex).rightJustified(5, '0');
}

// An A0 CAD sheet of `segments` line segments drawn as polylines of one to sixty segments, as CAD
// programs export contours and outlines, with `labels` labels in Helvetica ("CAD-00000" on):
// 3,000,000 segments make a sheet of 16 MB whose content decodes to 46 MB, 3.1 million operators.
inline QByteArray CadSheetPdf(int segments, int labels)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> step(-300, 300), run(1, 60), spot(200, 20000);
    TContentText content;
    content.Text.reserve(qsizetype(segments) * 16 + qsizetype(labels) * 48);
    content.Op("0.18 w 1 J 1 j 0 0 0.4 RG");
    int x = 12000, y = 17000;
    for (int drawn = 0; drawn < segments;) {
        if (drawn % 5000 < 60)
            x = spot(random), y = spot(random) * 3 / 2;
        content.Tenths(x);
        content.Tenths(y);
        content.Op("m");
        for (int n = std::min(run(random), segments - drawn); n > 0; --n, ++drawn) {
            x = std::clamp(x + step(random), 100, kA0Width * 10 - 100);
            y = std::clamp(y + step(random), 100, kA0Height * 10 - 100);
            content.Tenths(x);
            content.Tenths(y);
            content.Op("l");
        }
        content.Op("S");
    }
    content.Op("BT /F1 7 Tf 0 g");
    for (int i = 0; i < labels; ++i) {
        content.Text += "1 0 0 1 ";
        content.Number(40 + i % 40 * 58);
        content.Number(60 + i / 40 % 160 * 20);
        content.Text += "Tm (" + SheetLabel("CAD", i) + ") Tj\n";
    }
    content.Op("ET");
    TPdfBuilder pdf;
    return pdf.Pages(1, [&](int, int parent) {
        const int contents = pdf.AddDeflated("<<", content.Text);
        return pdf.Add("<< /Type /Page /Parent " + TPdfBuilder::Ref(parent) + " /MediaBox [0 0 "
            + QByteArray::number(kA0Width) + " " + QByteArray::number(kA0Height) + "] /Contents "
            + TPdfBuilder::Ref(contents)
            + " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
              "/Encoding /WinAnsiEncoding >> >> >> >>");
    });
}

// The strokes of a glyph of a CAD line font on a grid of 100 units: "L" is three points.
struct TLineGlyph {
    char Code;
    const char* Name;
    std::vector<std::vector<std::pair<int, int>>> Strokes;
};

inline const std::vector<TLineGlyph>& LineFontGlyphs()
{
    static const std::vector<TLineGlyph> glyphs {
        {'-', "hyphen", {{{100, 350}, {500, 350}}}},
        {'0', "zero", {{{100, 0}, {500, 0}, {500, 700}, {100, 700}, {100, 0}}, {{100, 0}, {500, 700}}}},
        {'1', "one", {{{200, 550}, {300, 700}, {300, 0}}, {{150, 0}, {450, 0}}}},
        {'2', "two", {{{100, 600}, {200, 700}, {400, 700}, {500, 600}, {500, 450}, {100, 0}, {500, 0}}}},
        {'3', "three",
            {{{100, 700}, {500, 700}, {300, 400}, {450, 400}, {500, 300}, {500, 100}, {400, 0}, {100, 0}}}},
        {'4', "four", {{{400, 0}, {400, 700}, {100, 200}, {500, 200}}}},
        {'5', "five",
            {{{500, 700}, {100, 700}, {100, 400}, {400, 400}, {500, 300}, {500, 100}, {400, 0}, {100, 0}}}},
        {'6', "six",
            {{{450, 700}, {200, 700}, {100, 550}, {100, 100}, {200, 0}, {400, 0}, {500, 100}, {500, 300},
                {400, 400}, {100, 400}}}},
        {'7', "seven", {{{100, 700}, {500, 700}, {200, 0}}}},
        {'8', "eight",
            {{{200, 400}, {100, 500}, {100, 600}, {200, 700}, {400, 700}, {500, 600}, {500, 500}, {400, 400},
                {200, 400}, {100, 300}, {100, 100}, {200, 0}, {400, 0}, {500, 100}, {500, 300}, {400, 400}}}},
        {'9', "nine",
            {{{500, 400}, {200, 400}, {100, 500}, {100, 600}, {200, 700}, {400, 700}, {500, 600}, {500, 150},
                {350, 0}, {150, 0}}}},
        {'A', "A", {{{100, 0}, {300, 700}, {500, 0}}, {{180, 250}, {420, 250}}}},
        {'B', "B",
            {{{100, 0}, {100, 700}, {400, 700}, {500, 600}, {500, 450}, {400, 380}, {100, 380}},
                {{400, 380}, {500, 300}, {500, 100}, {400, 0}, {100, 0}}}},
        {'C', "C",
            {{{500, 600}, {400, 700}, {200, 700}, {100, 600}, {100, 100}, {200, 0}, {400, 0}, {500, 100}}}},
        {'K', "K", {{{100, 0}, {100, 700}}, {{500, 700}, {100, 300}}, {{230, 430}, {500, 0}}}},
        {'L', "L", {{{100, 700}, {100, 0}, {500, 0}}}},
        {'S', "S",
            {{{500, 600}, {400, 700}, {200, 700}, {100, 600}, {100, 450}, {200, 370}, {400, 330}, {500, 250},
                {500, 100}, {400, 0}, {200, 0}, {100, 100}}}},
        {'W', "W", {{{100, 700}, {200, 0}, {300, 450}, {400, 0}, {500, 700}}}},
    };
    return glyphs;
}

// The label words of the Type 3 sheet, in the font's letters: "K123", "W456" and so on, as CAD
// drawings mark axes, rooms and levels.
inline QByteArray LineFontLabel(int AIndex)
{
    static const char letters[] = "KWBCSLA";
    return QByteArray(1, letters[AIndex % 7]) + QByteArray::number(AIndex % 1000).rightJustified(3, '0');
}

// An A1 sheet of `labels` labels in a stroked Type 3 line font, as CAD programs export their line
// fonts (each glyph a procedure of strokes), placed at random: 0.5 MB for 20,000 labels.
inline QByteArray LineFontSheetPdf(int labels)
{
    TPdfBuilder pdf;
    return pdf.Pages(1, [&](int, int parent) {
        QByteArray procedures, differences;
        for (const TLineGlyph& glyph : LineFontGlyphs()) {
            TContentText proc;
            proc.Op("600 0 50 -50 550 750 d1 60 w 1 J 1 j");
            for (const auto& stroke : glyph.Strokes) {
                for (size_t p = 0; p < stroke.size(); ++p) {
                    proc.Number(stroke[p].first);
                    proc.Number(stroke[p].second);
                    proc.Op(p == 0 ? "m" : "l");
                }
                proc.Op("S");
            }
            procedures += "/" + QByteArray(glyph.Name) + " "
                + TPdfBuilder::Ref(pdf.AddDeflated("<<", proc.Text)) + " ";
            differences += QByteArray::number(int(glyph.Code)) + " /" + glyph.Name + " ";
        }
        const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 -100 600 800] /FontMatrix "
                                 "[0.001 0 0 0.001 0 0] /CharProcs << "
            + procedures + ">> /Encoding << /Type /Encoding /Differences [" + differences
            + "] >> /FirstChar 45 /LastChar 87 /Widths [" +
            [] {
                QByteArray widths;
                for (int code = 45; code <= 87; ++code)
                    widths += "600 ";
                return widths;
            }()
            + "] /Resources << >> >>");
        TContentText content;
        content.Op("0 0 0.5 RG 0 0 0.5 rg BT /L 9 Tf");
        std::mt19937 random(1684);
        std::uniform_int_distribution<int> across(300, kA1Width * 10 - 600), down(300, kA1Height * 10 - 300);
        for (int i = 0; i < labels; ++i) {
            content.Text += "1 0 0 1 ";
            content.Tenths(across(random));
            content.Tenths(down(random));
            content.Text += "Tm (" + LineFontLabel(i) + ") Tj\n";
        }
        content.Op("ET");
        const int contents = pdf.AddDeflated("<<", content.Text);
        return pdf.Add("<< /Type /Page /Parent " + TPdfBuilder::Ref(parent) + " /MediaBox [0 0 "
            + QByteArray::number(kA1Width) + " " + QByteArray::number(kA1Height) + "] /Contents "
            + TPdfBuilder::Ref(contents) + " /Resources << /Font << /L " + TPdfBuilder::Ref(font)
            + " >> >> >>");
    });
}

// A scanned page as an office scanner makes it, `width` × `height` pixels: paper with grain of
// up to `grain` levels, lines of "print" and a stamp, in colour or grey.
inline QImage ScannedPicture(int width, int height, bool colour, int grain)
{
    QImage image(width, height, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    // The grain from a table of one row's worth, shifted from row to row: cheap to make, and
    // as costly to compress as grain that never repeats.
    std::vector<uchar> noise(size_t(width) * 3 + 4096);
    quint32 seed = 7;
    for (uchar& level : noise) {
        seed = seed * 1664525 + 1013904223;
        level = uchar(grain > 0 ? (seed >> 24) % unsigned(2 * grain + 1) : grain);
    }
    const int channels = colour ? 3 : 1;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        const uchar* grainLine = noise.data() + (size_t(y) * 2654435761u) % 4096;
        const bool print = y % 70 > 20 && y % 70 < 48 && y > height / 12 && y < height * 11 / 12;
        for (int x = 0; x < width; ++x) {
            const bool ink = print && x > width / 10 && x < width * 9 / 10 && (x / 23 + y / 70) % 7 != 0
                && (x * 7 + y * 3) % 19 < 9;
            const int paper = (ink ? 40 : 236) - grain;
            for (int c = 0; c < channels; ++c)
                line[channels * x + c] = uchar(paper - 6 * c + grainLine[channels * x + c]);
        }
    }
    if (colour) {
        QPainter painter(&image);
        painter.setPen(QPen(QColor(200, 30, 30), width / 300));
        painter.drawEllipse(QRect(width * 6 / 10, height * 7 / 10, width / 4, width / 4));
    }
    return image;
}

inline QByteArray JpegBytes(const QImage& AImage, int AQuality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(AQuality);
    writer.write(AImage);
    return bytes;
}

// A page of `width` × `height` points covered by the picture `image` (its stream dictionary and
// stored bytes), with the invisible text layer of an OCR'd scan: "<prefix>-00001" and so on.
inline int ScannedPage(TPdfBuilder& APdf, int AParent, int AWidth, int AHeight, const QByteArray& AImageDict,
    const QByteArray& AImageData, const QByteArray& AWords)
{
    const int image = APdf.AddStream(AImageDict, AImageData);
    const QByteArray content = "q " + QByteArray::number(AWidth) + " 0 0 " + QByteArray::number(AHeight)
        + " 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 12 Tf 72 " + QByteArray::number(AHeight - 72) + " Td (" + AWords
        + ") Tj ET\n";
    const int contents = APdf.AddDeflated("<<", content);
    return APdf.Add("<< /Type /Page /Parent " + TPdfBuilder::Ref(AParent) + " /MediaBox [0 0 "
        + QByteArray::number(AWidth) + " " + QByteArray::number(AHeight) + "] /Contents "
        + TPdfBuilder::Ref(contents) + " /Resources << /XObject << /Im0 " + TPdfBuilder::Ref(image)
        + " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
}

inline QByteArray JpegDict(const QImage& AImage)
{
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(AImage.width()) + " /Height "
        + QByteArray::number(AImage.height())
        + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
}

// A book of `pages` A4 pages scanned in colour at 300 dpi as JPEG (2480 × 3508 pixels, about
// 1.45 MB a page: 200 pages make 290 MB), each page with its words "BOOK-00001" and so on.
inline QByteArray ScannedBookPdf(int pages)
{
    const QImage scan = ScannedPicture(2480, 3508, true, 6);
    const QByteArray jpeg = JpegBytes(scan, 66);
    TPdfBuilder pdf;
    return pdf.Pages(pages, [&](int i, int parent) {
        return ScannedPage(pdf, parent, kA4Width, kA4Height, JpegDict(scan), jpeg, SheetLabel("BOOK", i + 1));
    });
}

// One A1 sheet scanned in colour as a JPEG of `width` × `height` pixels at `quality` (600 dpi is
// 14043 × 19866 pixels), with its words "SCAN-00001".
inline QByteArray ScannedSheetPdf(int width, int height, int quality, int grain)
{
    const QImage scan = ScannedPicture(width, height, true, grain);
    const QByteArray jpeg = JpegBytes(scan, quality);
    TPdfBuilder pdf;
    return pdf.Pages(1, [&](int, int parent) {
        return ScannedPage(pdf, parent, kA1Width, kA1Height, JpegDict(scan), jpeg, SheetLabel("SCAN", 1));
    });
}

// `pages` A4 pages scanned in grey at 300 dpi without loss (Flate): 8.7 MB decoded a page, each
// page with its words "GREY-00001" and so on.
inline QByteArray GreyScanPdf(int pages)
{
    const QImage scan = ScannedPicture(2480, 3508, false, 1);
    QByteArray pixels;
    pixels.reserve(qsizetype(scan.width()) * scan.height());
    for (int y = 0; y < scan.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(scan.constScanLine(y)), scan.width());
    const QByteArray packed = qCompress(pixels, 6).mid(4);
    const QByteArray dict
        = "<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Filter /FlateDecode";
    TPdfBuilder pdf;
    return pdf.Pages(pages, [&](int i, int parent) {
        return ScannedPage(pdf, parent, kA4Width, kA4Height, dict, packed, SheetLabel("GREY", i + 1));
    });
}

} // namespace reporttest
