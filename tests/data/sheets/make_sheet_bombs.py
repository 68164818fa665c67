#!/usr/bin/python3
"""Writes the ".xlsx" bombs of the sheet reader's benchmark, each a small file that inflates far.

make_sheet_bombs.py MEGABYTES STRINGS_PATH SHEET_PATH
    a workbook whose shared strings and one whose sheet hold a run of blanks between two
    elements, inflating from about half a megabyte to MEGABYTES megabytes (a part just under the
    reader's 512 MB cap on one part)
make_sheet_bombs.py --merges-repeated COUNT PATH
    a sheet listing the merged area A2:B1048575 COUNT times
make_sheet_bombs.py --merges-distinct COUNT PATH
    a sheet listing COUNT different merged areas A1:B1048575, A2:B1048575, ...
make_sheet_bombs.py --rows MEGABYTES PATH
    a sheet holding MEGABYTES megabytes of <row r="1"/>, whose headers declare one megabyte (as
    a file made by hand may: a reader that trusts the declared size reads on to its cap)
"""
import struct
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CHUNK = b" " * (1 << 20)
SHEET = "xl/worksheets/sheet1.xml"
SHEET_HEAD = ('<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>'
              '<row r="1"><c r="A1" t="s"><v>0</v></c></row>' % MAIN)
SHEET_TAIL = '<row r="2"><c r="A2" t="s"><v>1</v></c></row></sheetData>'


def write(path, parts):
    """The workbook around its parts: name -> (head, a generator of the middle's pieces, tail)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="清单" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="%s">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                   '</Relationships>' % (PKG, REL, REL))
        for name, (head, middle, tail) in parts.items():
            with z.open(name, "w", force_zip64=True) as f:
                f.write(head.encode())
                for piece in middle:
                    f.write(piece)
                f.write(tail.encode())


def declare_size(path, name, size):
    """Sets the uncompressed size of entry `name` to `size` in its local and central headers, in
    their own field or, where that holds 0xFFFFFFFF, in their Zip64 extra field."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        with zipfile.ZipFile(path) as z:
            local = z.getinfo(name).header_offset
        central = data.rfind(b"PK\x05\x06")
        central = struct.unpack_from("<I", data, central + 16)[0]
        while data[central + 46:central + 46 + len(name)] != name.encode():
            central += 46 + sum(struct.unpack_from("<HHH", data, central + 28))
        # (header, where its uncompressed size is, where its name's length is, fixed part)
        for header, size_at, name_at, fixed in ((local, 22, 26, 30), (central, 24, 28, 46)):
            if struct.unpack_from("<I", data, header + size_at)[0] != 0xFFFFFFFF:
                struct.pack_into("<I", data, header + size_at, size)
                continue
            name_length, extra_length = struct.unpack_from("<HH", data, header + name_at)
            extra = header + fixed + name_length
            end = extra + extra_length
            while extra < end:
                tag, length = struct.unpack_from("<HH", data, extra)
                if tag == 1:
                    struct.pack_into("<Q", data, extra + 4, size)
                extra += 4 + length
        f.seek(0)
        f.write(data)


def strings(middle=()):
    return ('<?xml version="1.0"?><sst xmlns="%s"><si><t>编码</t></si>' % MAIN, middle,
            "<si><t>名称</t></si></sst>")


def blanks(megabytes):
    return (CHUNK for _ in range(megabytes))


def pieces(item, count, per_piece=1 << 16):
    """`count` copies of `item` (bytes, or a function of the copy's number) in pieces."""
    for first in range(0, count, per_piece):
        last = min(count, first + per_piece)
        if callable(item):
            yield b"".join(item(i) for i in range(first, last))
        else:
            yield item * (last - first)


def merges(middle):
    return {"xl/sharedStrings.xml": strings(),
            SHEET: (SHEET_HEAD + SHEET_TAIL + "<mergeCells>", middle, "</mergeCells></worksheet>")}


if sys.argv[1] == "--merges-repeated":
    write(sys.argv[3], merges(pieces(b'<mergeCell ref="A2:B1048575"/>', int(sys.argv[2]))))
elif sys.argv[1] == "--merges-distinct":
    write(sys.argv[3], merges(pieces(lambda i: b'<mergeCell ref="A%d:B1048575"/>' % (i + 1), int(sys.argv[2]))))
elif sys.argv[1] == "--rows":
    row = b'<row r="1"/>'
    write(sys.argv[3], {"xl/sharedStrings.xml": strings(),
                        SHEET: (SHEET_HEAD, pieces(row, int(sys.argv[2]) * (1 << 20) // len(row)),
                                SHEET_TAIL + "</worksheet>")})
    declare_size(sys.argv[3], SHEET, 1 << 20)
else:
    megabytes = int(sys.argv[1])
    write(sys.argv[2], {"xl/sharedStrings.xml": strings(blanks(megabytes)),
                        SHEET: (SHEET_HEAD, (), SHEET_TAIL + "</worksheet>")})
    write(sys.argv[3], {"xl/sharedStrings.xml": strings(),
                        SHEET: (SHEET_HEAD, blanks(megabytes), SHEET_TAIL + "</worksheet>")})
