// Workbooks of other programs' making whose one part declares 1,000 bytes and inflates to 3 GiB
// of one tiny node repeated: comments, processing instructions, empty cells, a cell listed again
// and again, empty shared strings, cell formats. Shared by the sheet reader's tests and its
// benchmark.
#pragma once

#include "zip_test_helpers.h"

#include <QByteArray>
#include <QString>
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
