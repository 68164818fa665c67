#!/usr/bin/python3
"""Writes the two ".xlsx" bombs of the sheet reader's benchmark: a workbook whose shared strings
and one whose sheet hold a run of blanks between two elements, inflating from about half a
megabyte to MEGABYTES megabytes (a part just under the reader's 512 MB cap on one part).
Usage: make_sheet_bombs.py MEGABYTES STRINGS_PATH SHEET_PATH"""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CHUNK = b" " * (1 << 20)


def write(path, megabytes, blanks_in):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="清单" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="%s">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                   '</Relationships>' % (PKG, REL, REL))
        parts = {
            "xl/sharedStrings.xml": ('<?xml version="1.0"?><sst xmlns="%s"><si><t>编码</t></si>' % MAIN,
                                     "<si><t>名称</t></si></sst>"),
            "xl/worksheets/sheet1.xml": ('<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>'
                                         '<row r="1"><c r="A1" t="s"><v>0</v></c></row>' % MAIN,
                                         '<row r="2"><c r="A2" t="s"><v>1</v></c></row></sheetData></worksheet>'),
        }
        for name, (head, tail) in parts.items():
            with z.open(name, "w", force_zip64=True) as f:
                f.write(head.encode())
                if name == blanks_in:
                    for _ in range(megabytes):
                        f.write(CHUNK)
                f.write(tail.encode())


megabytes = int(sys.argv[1])
write(sys.argv[2], megabytes, "xl/sharedStrings.xml")
write(sys.argv[3], megabytes, "xl/worksheets/sheet1.xml")
