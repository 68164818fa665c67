// Workbooks of other programs' making whose one part declares 1,000 bytes and inflates to 3 GiB
// of one tiny node repeated: comments, processing instructions, empty cells, a cell listed again
// and again, empty and one-character shared strings, cell formats; and beside them the largest
// real table of shared strings, which the same bounds must let through. Shared by the sheet
// reader's tests and its benchmark.
#pragma once

#include "uZipFile.h"
#include "zip_test_helpers.h"

#include <QByteArray>
#include <QString>
#include <iterator>
#include <map>
#include <vector>

struct TSheetNodeBomb {
    const char* Title;
    QString Part; // the part that inflates far
    QByteArray Head, Unit, Tail; // its text: Head, Unit repeated, Tail
};

inline std::vector<TSheetNodeBomb> SheetNodeBombs()
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray sheetHead = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>";
    const QByteArray firstRow = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    const QByteArray sheetTail = "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>";
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    return {
        {"comments in the sheet data", sheet, sheetHead + firstRow, "<!---->", sheetTail},
        {"processing instructions in the sheet data", sheet, sheetHead + firstRow, "<?a?>", sheetTail},
        {"empty cells in one row", sheet, sheetHead + "<row r=\"1\">", "<c/>", "</row>" + sheetTail},
        {"rows of empty cells", sheet, sheetHead, "<row>" + QByteArray("<c/>").repeated(16384) + "</row>",
            sheetTail},
        {"one cell with a value listed again and again", sheet, sheetHead + "<row r=\"1\">",
            "<c r=\"A1\"><v>1</v></c>", "</row>" + sheetTail},
        {"empty shared strings", QStringLiteral("xl/sharedStrings.xml"),
            "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\"><si><t>plain</t></si>", "<si><t/></si>",
            "</sst>"},
        {"one-character shared strings", QStringLiteral("xl/sharedStrings.xml"),
            "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\"><si><t>plain</t></si>", "<si><t>a</t></si>",
            "</sst>"},
        {"cell formats", QStringLiteral("xl/styles.xml"),
            "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main + "\"><cellXfs>", "<xf/>",
            "</cellXfs></styleSheet>"},
    };
}

// Writes the workbook of one sheet "表" around `bomb` to `path`: every part stored but the
// bomb's, which is deflated and declares 1,000 bytes.
inline void WriteSheetNodeBomb(const QString& path, const TSheetNodeBomb& bomb)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray package = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::map<QString, QByteArray> parts;
    parts[QStringLiteral("_rels/.rels")] = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + package
        + "\"><Relationship Id=\"rId1\" Type=\"" + rels
        + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts[QStringLiteral("xl/workbook.xml")] = "<?xml version=\"1.0\"?><workbook xmlns=\"" + main
        + "\" xmlns:r=\"" + rels
        + "\"><sheets><sheet name=\"表\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")] = "<?xml version=\"1.0\"?><Relationships xmlns=\""
        + package + "\"><Relationship Id=\"rId1\" Type=\"" + rels
        + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rels
        + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rels
        + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    parts[QStringLiteral("xl/styles.xml")] = "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main
        + "\"><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>";
    parts[QStringLiteral("xl/sharedStrings.xml")]
        = "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\"><si><t>plain</t></si></sst>";
    parts[QStringLiteral("xl/worksheets/sheet1.xml")] = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main
        + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    std::vector<TRawZipWrite> entries;
    for (const auto& [name, data] : parts)
        if (name != bomb.Part)
            entries.push_back({name.toUtf8(), data});
    TRawZipWrite e {bomb.Part.toUtf8(), {}};
    e.Deflate = RepeatedDeflate(bomb.Head, bomb.Unit, qint64(3) << 30, bomb.Tail, e.Crc);
    e.Size = 1000;
    entries.push_back(e);
    WriteRawZip(path, entries);
}

// The shared strings of a full sheet column as a spreadsheet program in Chinese writes them:
// 1,048,576 different texts, each with its phonetic properties and the shortest there can be
// (the empty text, every ideograph of the basic block alone, then two of them), after units in
// rich text with a superscript run ("m" and a raised "2").
struct TLargestSharedStrings {
    static constexpr int Count = 1 << 20;
    static constexpr int Ideographs = 0x9FA5 - 0x4E00 + 1;
    static inline const char* const Units[] = {"m2", "m3", "km2", "cm3"};
    static constexpr int PlainFrom = int(std::size(Units)) + 1; // after the units and the empty text

    // Text i of the table.
    static QString Text(int i)
    {
        if (i < int(std::size(Units)))
            return QString::fromLatin1(Units[i]);
        const auto ideograph = [](int n) { return QString(QChar(char16_t(0x4E00 + n))); };
        const int n = i - PlainFrom;
        if (n < 0)
            return QString();
        return n < Ideographs
            ? ideograph(n)
            : ideograph((n - Ideographs) / Ideographs) + ideograph((n - Ideographs) % Ideographs);
    }
    // Texts of each kind: the rich ones, the empty one, ideographs alone, pairs and the last.
    static std::vector<int> Picked()
    {
        return {0, PlainFrom - 2, PlainFrom - 1, PlainFrom, PlainFrom + Ideographs - 1,
            PlainFrom + Ideographs, Count / 2, Count - 1};
    }
    // The part "xl/sharedStrings.xml", the plain texts written straight as UTF-8 (three bytes an
    // ideograph): a million strings made one by one would take a sanitizer build longer than
    // reading them.
    static QByteArray Part()
    {
        const QByteArray phonetic = "<phoneticPr fontId=\"1\" type=\"noConversion\"/>";
        const QByteArray font
            = "<sz val=\"10\"/><rFont val=\"宋体\"/><family val=\"3\"/><charset val=\"134\"/>";
        QByteArray sst
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"1048576\" "
              "uniqueCount=\"1048576\">";
        sst.reserve(80 << 20);
        for (const char* unit : Units) {
            const QByteArray base = QByteArray(unit).chopped(1);
            sst += "<si><r><rPr>" + font + "</rPr><t>" + base
                + "</t></r><r><rPr><vertAlign val=\"superscript\"/>" + font + "</rPr><t>"
                + QByteArray(unit).right(1) + "</t></r>" + phonetic + "</si>";
        }
        sst += "<si><t/>" + phonetic + "</si>";
        const auto appendIdeograph = [&sst](int n) {
            const unsigned code = 0x4E00u + unsigned(n);
            sst.append(char(0xE0 | (code >> 12)))
                .append(char(0x80 | ((code >> 6) & 0x3F)))
                .append(char(0x80 | (code & 0x3F)));
        };
        for (int n = 0; n < Count - PlainFrom; ++n) {
            sst += "<si><t>";
            if (n < Ideographs) {
                appendIdeograph(n);
            } else {
                appendIdeograph((n - Ideographs) / Ideographs);
                appendIdeograph((n - Ideographs) % Ideographs);
            }
            sst += "</t>" + phonetic + "</si>";
        }
        return sst + "</sst>";
    }
};

// Writes the workbook of one sheet "表" whose first row refers to the texts Picked() of the
// largest table of shared strings, every part deflated.
inline void WriteLargestSharedStringsBook(const QString& path)
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray package = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::vector<int> picked = TLargestSharedStrings::Picked();
    QByteArray row = "<row r=\"1\">";
    for (size_t c = 0; c < picked.size(); ++c)
        row += "<c r=\"" + QByteArray(1, char('A' + int(c))) + "1\" t=\"s\"><v>"
            + QByteArray::number(picked[c]) + "</v></c>";
    TZipFile zip(path);
    zip.Add(QStringLiteral("_rels/.rels"),
        "<?xml version=\"1.0\"?><Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\""
            + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.Add(QStringLiteral("xl/workbook.xml"),
        "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rels
            + "\"><sheets><sheet name=\"表\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.Add(QStringLiteral("xl/_rels/workbook.xml.rels"),
        "<?xml version=\"1.0\"?><Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\""
            + rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rels
            + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    zip.Add(QStringLiteral("xl/worksheets/sheet1.xml"),
        "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>" + row
            + "</row></sheetData></worksheet>");
    zip.Add(QStringLiteral("xl/sharedStrings.xml"), TLargestSharedStrings::Part());
    zip.Commit();
}
