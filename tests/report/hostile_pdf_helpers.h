// Small PDFs, written by hand, whose one page would take the PDF library's time or memory beyond
// reason: forms drawing forms, megabytes of tiny operators, procedures run by each paint, fills
// and transparency groups it draws slowly or in gigabytes. Shared by the tests and benchmarks.
#pragma once

#include "report_test_helpers.h"

namespace reporttest {

inline QByteArray Deflated(const QByteArray& dict, const QByteArray& data)
{
    return DeflatedStreamObject(dict, qCompress(data, 9).mid(4));
}

// One page of `content` (deflated, a stream of its own, then `more` as a second content stream
// when given) under `resources`, then `objects` numbered from 6 on.
inline QByteArray PagePdf(const QByteArray& content, const QByteArray& resources,
    const std::vector<QByteArray>& objects = {}, const QByteArray& more = {})
{
    std::vector<QByteArray> all {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents [4 0 R 5 0 R] /Resources " + resources
            + " >>",
        content, more.isEmpty() ? Deflated("<<", "\n") : more};
    all.insert(all.end(), objects.begin(), objects.end());
    return HandWrittenPdf(all);
}

inline QByteArray Repeated(const QByteArray& unit, int count)
{
    QByteArray text;
    text.reserve(unit.size() * count);
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// A second content stream that claims to be deflated and is not: the page's contents do not
// decode, so the export draws the page as a picture instead of splicing it.
inline const QByteArray DamagedStream
    = "<< /Filter /FlateDecode /Length 16 >>\nstream\nnot deflated at\nendstream";

// `mib` MiB of "100 100 1 1 re f" in one content stream (157 KB for 60 MiB).
inline QByteArray TinyOperators(int mib)
{
    return PagePdf(
        DeflatedStreamObject("<<", DeflatedRepeat("100 100 1 1 re f\n", qint64(mib) << 20)), "<< >>");
}

// The page draws /F `perLevel` times, and each form the one below it as often, `levels` forms
// deep; the last draws a blue square.
inline QByteArray FormBomb(int perLevel, int levels, const QByteArray& more = {})
{
    std::vector<QByteArray> forms;
    for (int level = 1; level <= levels; ++level) {
        const QByteArray box = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595]";
        if (level < levels)
            forms.push_back(Deflated(
                box + " /Resources << /XObject << /F " + QByteArray::number(6 + level) + " 0 R >> >>",
                Repeated("/F Do\n", perLevel)));
        else
            forms.push_back(Deflated(box, "0 0 1 rg 100 100 200 200 re f\n"));
    }
    return PagePdf(
        Deflated("<<", Repeated("/F Do\n", perLevel)), "<< /XObject << /F 6 0 R >> >>", forms, more);
}

// Forms A and B each draw the other 500 times; the page draws A once and B a thousand times. The
// PDF library does not run a form inside itself, but B drawn from the page runs A, and A runs B
// no more: each B from the page runs 250,500 operators.
inline QByteArray FormsDrawingEachOther()
{
    const QByteArray resources = " /Resources << /XObject << /A 6 0 R /B 7 0 R >> >>";
    const QByteArray box = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595]";
    return PagePdf(Deflated("<<", "/A Do\n" + Repeated("/B Do\n", 1000)),
        "<< /XObject << /A 6 0 R /B 7 0 R >> >>",
        {Deflated(box + resources, Repeated("/B Do\n", 500)),
            Deflated(box + resources, Repeated("/A Do\n", 500))});
}

// Procedures that paint with a cost beside each paint: a Type 3 glyph, a tiling pattern's cell and
// a soft mask's group each of 40,000 operators, used 5,000 times (200 million operators).
inline QByteArray LargeProcedure()
{
    return Repeated("0 0 1 1 re f\n", 20000);
}

inline QByteArray Type3Glyphs()
{
    return PagePdf(Deflated("<<", "BT /T 12 Tf 10 10 Td (" + QByteArray(5000, 'a') + ") Tj ET\n"),
        "<< /Font << /T 6 0 R >> >>",
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << "
         "/a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
            Deflated("<<", "1000 0 0 0 1000 1000 d1\n" + LargeProcedure())});
}

inline QByteArray PatternFills()
{
    return PagePdf(Deflated("<<", "/Pattern cs /P scn\n" + Repeated("10 10 100 100 re f\n", 5000)),
        "<< /Pattern << /P 6 0 R >> >>",
        {Deflated("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Resources << >>",
            LargeProcedure())});
}

inline QByteArray SoftMaskPaints()
{
    return PagePdf(Deflated("<<", "/M gs\n" + Repeated("10 10 100 100 re f\n", 5000)),
        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
        {Deflated("<< /Type /XObject /Subtype /Form /BBox [0 0 420 595] /Group << /S /Transparency >>",
            LargeProcedure())});
}

// The content of `fills` fills of curves across the page, which the PDF library draws slowly.
inline QByteArray CurveFillsContent(int fills)
{
    return Repeated("0 0 1 rg 0 0 m 420 0 l 420 595 l 200 650 0 650 0 595 c h f\n", fills);
}

// Few operators the PDF library draws slowly: twenty thousand fills of curves across the page,
// minutes of drawing at 96 dpi on any machine, so that no drawing of it ends within a limit of
// seconds however fast or busy the processor.
inline QByteArray CurveFills(const QByteArray& more = {})
{
    return PagePdf(Deflated("<<", CurveFillsContent(20000)), "<< >>", {}, more);
}

// Forty transparency groups, each inside the one before: the PDF library keeps a picture of the
// page for each (1.4 GB at 300 dpi).
inline QByteArray NestedGroups()
{
    std::vector<QByteArray> forms;
    for (int level = 0; level < 40; ++level) {
        const QByteArray box
            = "<< /Type /XObject /Subtype /Form /BBox [0 0 420 595] /Group << /S /Transparency "
              "/I true /K true >>";
        forms.push_back(level < 39
                ? Deflated(box + " /Resources << /XObject << /F " + QByteArray::number(7 + level)
                        + " 0 R >> /ExtGState << /G << /ca 0.9 >> >> >>",
                    "/G gs /F Do\n")
                : Deflated(box, "0 0 1 rg 0 0 420 595 re f\n"));
    }
    return PagePdf(Deflated("<<", "/F Do\n"), "<< /XObject << /F 6 0 R >> >>", forms);
}

} // namespace reporttest
