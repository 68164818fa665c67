#!/usr/bin/python3
"""A small BIFF8 (".xls") writer from the published record layouts, for the sheet reader's
fixtures: shared strings split over CONTINUE records the way Excel splits them, formulas with
their cached results (and the STRING record after a text result), RK, MULRK, NUMBER, BOOLERR,
BLANK and MULBLANK cells, FORMAT and XF records for dates, DATEMODE, and the compound document
around the workbook stream. With biff5=True it writes the same book as Excel 95 does: a "Book"
stream, texts as LABEL records and byte strings in the workbook's code page, no shared strings
and no merged areas. Also writes an ".xlsx" of the same cells, by hand."""
import struct
import zipfile

MAX_BODY = 8224  # longest record body; longer data goes on in CONTINUE records
MERGES_PER_RECORD = 1026

T_FORMULA, T_EOF, T_DATEMODE, T_CONTINUE, T_WINDOW1 = 0x0006, 0x000A, 0x0022, 0x003C, 0x003D
T_CODEPAGE, T_BOUNDSHEET, T_MULRK, T_MULBLANK, T_XF = 0x0042, 0x0085, 0x00BD, 0x00BE, 0x00E0
T_MERGED, T_SST, T_LABELSST, T_DIMENSIONS, T_BLANK = 0x00E5, 0x00FC, 0x00FD, 0x0200, 0x0201
T_NUMBER, T_LABEL, T_BOOLERR, T_STRING, T_ROW, T_RK, T_FORMAT, T_BOF = (
    0x0203, 0x0204, 0x0205, 0x0207, 0x0208, 0x027E, 0x041E, 0x0809)

ERROR_CODES = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D,
               "#NUM!": 0x24, "#N/A": 0x2A}

# Cell formats: the index of each XF written, by name.
XF_GENERAL, XF_DATE, XF_DATE_BUILTIN, XF_DATETIME_BUILTIN, XF_TIME, XF_DECIMAL = 1, 2, 3, 4, 5, 6
CUSTOM_FORMATS = {164: "yyyy\\-mm\\-dd", 165: "hh:mm", 166: "0.00"}
XF_FORMATS = [0, 0, 164, 14, 22, 165, 166]  # XF 0 is the style XF


def record(rtype, body):
    assert len(body) <= MAX_BODY
    return struct.pack("<HH", rtype, len(body)) + body


def wide_needed(text):
    return any(ord(c) > 0xFF for c in text)


def chars(text, wide):
    return text.encode("utf-16-le") if wide else text.encode("latin-1")


class Continued:
    """A record whose body may overflow into CONTINUE records. Text characters that cross a
    boundary start the next record with an option byte of their own width."""

    def __init__(self, rtype):
        self.rtype = rtype
        self.bodies = [bytearray()]

    def room(self):
        return MAX_BODY - len(self.bodies[-1])

    def new_record(self):
        self.bodies.append(bytearray())

    def raw(self, data, keep_whole=False):
        data = bytes(data)
        if keep_whole and len(data) > self.room():
            self.new_record()
        while data:
            if self.room() == 0:
                self.new_record()
            n = min(len(data), self.room())
            self.bodies[-1] += data[:n]
            data = data[n:]

    def text(self, text, header, first_wide_flag_at):
        """`header` ends with the option byte at `first_wide_flag_at`; the characters follow."""
        header = bytearray(header)
        # The header and at least one character stay in one record.
        if self.room() < len(header) + 2:
            self.new_record()
        pos = 0
        first = True
        while pos < len(text) or first:
            if not first:
                self.new_record()
            room = self.room() - (len(header) if first else 1)
            piece_wide = wide_needed(text[pos:pos + room])
            size = 2 if piece_wide else 1
            count = min(len(text) - pos, room // size)
            piece = text[pos:pos + count]
            piece_wide = wide_needed(piece)
            if first:
                header[first_wide_flag_at] = (header[first_wide_flag_at] & ~1) | int(piece_wide)
                self.bodies[-1] += header
            else:
                self.bodies[-1] += bytes([int(piece_wide)])
            self.bodies[-1] += chars(piece, piece_wide)
            pos += count
            first = False

    def bytes(self):
        out = record(self.rtype, bytes(self.bodies[0]))
        for body in self.bodies[1:]:
            out += record(T_CONTINUE, bytes(body))
        return out


def unicode_string_short(text):
    wide = wide_needed(text)
    return struct.pack("<BB", len(text), int(wide)) + chars(text, wide)


def unicode_string(text):
    wide = wide_needed(text)
    return struct.pack("<HB", len(text), int(wide)) + chars(text, wide)


def rk_of(value):
    """The RK form of `value`, or None when it has none."""
    if isinstance(value, int) and -(1 << 29) <= value < (1 << 29):
        return ((value << 2) | 2) & 0xFFFFFFFF
    bits = struct.unpack("<Q", struct.pack("<d", float(value)))[0]
    if bits & 0xFFFFFFFF == 0:
        return bits >> 32
    return None


class Formula:
    def __init__(self, result):
        self.result = result  # a number, a text, a bool or an error code name


class Error:
    def __init__(self, name):
        self.name = name


class Sheet:
    def __init__(self, name):
        self.name = name
        self.cells = {}  # (row, col) -> (value, xf)
        self.blanks = []  # (row, col) formatted empty cells
        self.merges = []
        self.row_records = {}  # row -> raw ROW body override (for damaged files)

    def set(self, row, col, value, xf=XF_GENERAL):
        self.cells[(row, col)] = (value, xf)


class Book:
    def __init__(self, date1904=False, biff5=False, codepage=936):
        self.sheets = []
        self.date1904 = date1904
        self.biff5 = biff5
        self.codepage = codepage  # of the byte strings of a BIFF5 book
        self.active = 0
        self.sst = []
        self.sst_index = {}
        self.truncate_last_record = 0  # bytes cut off the end of the stream

    def add_sheet(self, name):
        sheet = Sheet(name)
        self.sheets.append(sheet)
        return sheet

    def shared(self, text):
        if text not in self.sst_index:
            self.sst_index[text] = len(self.sst)
            self.sst.append(text)
        return self.sst_index[text]

    def bof(self, kind):
        if self.biff5:
            return record(T_BOF, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))
        return record(T_BOF, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0))

    def byte_string(self, text, length_format):
        """A BIFF5 string: its byte count, then its bytes in the workbook's code page."""
        data = text.encode("cp%d" % self.codepage)
        return struct.pack(length_format, len(data)) + data

    def sheet_stream(self, sheet):
        out = bytearray(self.bof(0x0010))
        rows = [r for r, _ in sheet.cells] + [r for r, _ in sheet.blanks]
        cols = [c for _, c in sheet.cells] + [c for _, c in sheet.blanks]
        last_row, last_col = max(rows, default=-1) + 1, max(cols, default=-1) + 1
        if self.biff5:
            out += record(T_DIMENSIONS, struct.pack("<HHHHH", 0, last_row, 0, last_col, 0))
        else:
            out += record(T_DIMENSIONS, struct.pack("<IIHHH", 0, last_row, 0, last_col, 0))
        for row, body in sorted(sheet.row_records.items()):
            out += record(T_ROW, body)
        by_row = {}
        for (row, col), cell in sheet.cells.items():
            by_row.setdefault(row, []).append((col, cell))
        for row in sorted(by_row):
            items = sorted(by_row[row])
            i = 0
            while i < len(items):
                col, (value, xf) = items[i]
                # Runs of RK numbers in adjacent columns go into one MULRK.
                j = i
                while (j < len(items) and items[j][0] == col + (j - i)
                       and type(items[j][1][0]) in (int, float) and not isinstance(items[j][1][0], bool)
                       and rk_of(items[j][1][0]) is not None):
                    j += 1
                if j - i >= 2:
                    body = struct.pack("<HH", row, col)
                    for k in range(i, j):
                        body += struct.pack("<HI", items[k][1][1], rk_of(items[k][1][0]))
                    out += record(T_MULRK, body + struct.pack("<H", items[j - 1][0]))
                    i = j
                    continue
                out += self.cell_records(row, col, value, xf)
                i += 1
        blank_rows = {}
        for row, col in sorted(sheet.blanks):
            blank_rows.setdefault(row, []).append(col)
        for row, cols in blank_rows.items():
            if len(cols) == 1:
                out += record(T_BLANK, struct.pack("<HHH", row, cols[0], XF_DECIMAL))
            else:
                out += record(T_MULBLANK, struct.pack("<HH", row, cols[0])
                              + struct.pack("<H", XF_DECIMAL) * len(cols) + struct.pack("<H", cols[-1]))
        # Excel writes at most 1,026 areas a record, in as many records as it takes.
        for first in range(0, len(sheet.merges) if not self.biff5 else 0, MERGES_PER_RECORD):
            areas = sheet.merges[first:first + MERGES_PER_RECORD]
            body = struct.pack("<H", len(areas))
            for r1, r2, c1, c2 in areas:
                body += struct.pack("<HHHH", r1, r2, c1, c2)
            out += record(T_MERGED, body)
        out += record(T_EOF, b"")
        return bytes(out)

    def cell_records(self, row, col, value, xf):
        head = struct.pack("<HHH", row, col, xf)
        if isinstance(value, Formula):
            r = value.result
            tokens = struct.pack("<H", 3) + bytes([0x1E]) + struct.pack("<H", 1)  # =1
            if isinstance(r, bool):
                result = bytes([1, 0, int(r), 0, 0, 0, 0xFF, 0xFF])
            elif isinstance(r, Error):
                result = bytes([2, 0, ERROR_CODES[r.name], 0, 0, 0, 0xFF, 0xFF])
            elif isinstance(r, str) and r == "":
                result = bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])
            elif isinstance(r, str):
                result = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
            else:
                result = struct.pack("<d", float(r))
            out = record(T_FORMULA, head + result + struct.pack("<HI", 0, 0) + tokens)
            if isinstance(r, str) and r != "" and self.biff5:
                out += record(T_STRING, self.byte_string(r, "<H"))
            elif isinstance(r, str) and r != "":
                string = Continued(T_STRING)
                string.text(r, struct.pack("<HB", len(r), 0), 2)
                out += string.bytes()
            return out
        if isinstance(value, bool):
            return record(T_BOOLERR, head + bytes([int(value), 0]))
        if isinstance(value, Error):
            return record(T_BOOLERR, head + bytes([ERROR_CODES[value.name], 1]))
        if isinstance(value, str) and self.biff5:
            return record(T_LABEL, head + self.byte_string(value, "<H"))
        if isinstance(value, str):
            return record(T_LABELSST, head + struct.pack("<I", self.shared(value)))
        rk = rk_of(value)
        if rk is not None:
            return record(T_RK, head + struct.pack("<I", rk))
        return record(T_NUMBER, head + struct.pack("<d", float(value)))

    def workbook_stream(self):
        sheet_streams = [self.sheet_stream(s) for s in self.sheets]  # fills the SST
        globals_ = bytearray(self.bof(0x0005))
        globals_ += record(T_CODEPAGE, struct.pack("<H", self.codepage if self.biff5 else 1200))
        globals_ += record(T_WINDOW1, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, self.active, 0, 1, 600))
        globals_ += record(T_DATEMODE, struct.pack("<H", int(self.date1904)))
        for fid, code in CUSTOM_FORMATS.items():
            text = self.byte_string(code, "<B") if self.biff5 else unicode_string(code)
            globals_ += record(T_FORMAT, struct.pack("<H", fid) + text)
        for i, fid in enumerate(XF_FORMATS):
            type_flags = 0xFFF5 if i == 0 else 0x0001
            if self.biff5:
                globals_ += record(T_XF, struct.pack("<HHHHII", 0, fid, type_flags, 0x20, 0, 0))
            else:
                globals_ += record(T_XF, struct.pack("<HHHBBBBIIH", 0, fid, type_flags, 0x20, 0, 0, 0, 0, 0, 0x20C0))
        if not self.biff5:
            sst = Continued(T_SST)
            sst.raw(struct.pack("<II", len(self.sst), len(self.sst)))
            for text in self.sst:
                sst.text(text, struct.pack("<HB", len(text), 0), 2)
            globals_ += sst.bytes()
        names = [self.byte_string(s.name, "<B") if self.biff5 else unicode_string_short(s.name)
                 for s in self.sheets]
        offset = len(globals_) + sum(4 + 6 + len(name) for name in names) + 4  # + EOF
        bounds = bytearray()
        for name, stream in zip(names, sheet_streams):
            bounds += record(T_BOUNDSHEET, struct.pack("<IBB", offset, 0, 0) + name)
            offset += len(stream)
        data = bytes(globals_ + bounds + record(T_EOF, b"") + b"".join(sheet_streams))
        if self.truncate_last_record:
            data = data[:-self.truncate_last_record]
        return data

    def save(self, path):
        write_compound(path, {"Book" if self.biff5 else "Workbook": self.workbook_stream()})


def write_compound(path, streams):
    """A compound document (version 3, 512-byte sectors) holding `streams` at its top level;
    each stream is padded to at least 4096 bytes so none goes into the mini stream."""
    SECTOR, FREE, END, FATSECT, NOSTREAM = 512, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    data = b""
    starts = []
    fat = []
    for name, content in streams.items():
        padded = content + b"\0" * (-len(content) % SECTOR)
        if len(padded) < 4096:
            padded += b"\0" * (4096 - len(padded))
        count = len(padded) // SECTOR
        first = len(fat)
        # Streams under 4096 bytes would belong in the mini stream: the padding counts then.
        starts.append((name, first, max(len(content), 4096)))
        fat += [first + i + 1 for i in range(count - 1)] + [END]
        data += padded
    dir_entries = 1 + len(streams)
    dir_sectors = (dir_entries * 128 + SECTOR - 1) // SECTOR
    fat_sectors = 1
    while (len(fat) + dir_sectors + fat_sectors) > fat_sectors * 128:
        fat_sectors += 1
    assert fat_sectors <= 109, "stream too large for this writer"
    first_dir = len(fat)
    fat += [first_dir + i + 1 for i in range(dir_sectors - 1)] + [END]
    fat_ids = list(range(len(fat), len(fat) + fat_sectors))
    fat += [FATSECT] * fat_sectors
    fat += [FREE] * (fat_sectors * 128 - len(fat))

    def entry(name, etype, child, right, start, size):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), etype, 1)
                + struct.pack("<III", NOSTREAM, right, child) + b"\0" * 16 + struct.pack("<I", 0)
                + b"\0" * 16 + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, 1, NOSTREAM, END, 0)
    for i, (name, start, size) in enumerate(starts):
        right = i + 2 if i + 1 < len(starts) else NOSTREAM
        directory += entry(name, 2, NOSTREAM, right, start, size)
    directory = directory.ljust(dir_sectors * SECTOR, b"\0")
    difat = fat_ids + [FREE] * (109 - len(fat_ids))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, fat_sectors, first_dir, 0, 4096, END, 0, END, 0)
              + struct.pack("<109I", *difat))
    assert len(header) == 512
    with open(path, "wb") as f:
        f.write(header + data + directory + struct.pack("<%dI" % len(fat), *fat))


def save_xlsx(book, path):
    """The same cells as an ".xlsx": shared strings, numbers, booleans, errors and cached formula
    results, with the date formats as number formats."""
    def col_name(col):
        name = ""
        col += 1
        while col:
            col, rem = divmod(col - 1, 26)
            name = chr(65 + rem) + name
        return name

    def esc(text):
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

    strings = []
    sheets_xml = []
    for sheet in book.sheets:
        rows = {}
        for (r, c), (value, xf) in sheet.cells.items():
            rows.setdefault(r, []).append((c, value, xf))
        body = []
        for r in sorted(rows):
            cells = []
            for c, value, xf in sorted(rows[r], key=lambda t: t[0]):
                ref = "%s%d" % (col_name(c), r + 1)
                formula = ""
                if isinstance(value, Formula):
                    formula = "<f>1</f>"
                    value = value.result
                    if isinstance(value, str):
                        cells.append('<c r="%s" s="%d" t="str">%s<v>%s</v></c>' % (ref, xf, formula, esc(value)))
                        continue
                if isinstance(value, bool):
                    cells.append('<c r="%s" s="%d" t="b">%s<v>%d</v></c>' % (ref, xf, formula, int(value)))
                elif isinstance(value, Error):
                    cells.append('<c r="%s" s="%d" t="e">%s<v>%s</v></c>' % (ref, xf, formula, value.name))
                elif isinstance(value, str):
                    strings.append(value)
                    cells.append('<c r="%s" s="%d" t="s"><v>%d</v></c>' % (ref, xf, len(strings) - 1))
                else:
                    cells.append('<c r="%s" s="%d">%s<v>%r</v></c>' % (ref, xf, formula, float(value)))
            body.append('<row r="%d">%s</row>' % (r + 1, "".join(cells)))
        sheets_xml.append('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>' % "".join(body))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
        sheets = "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (esc(s.name), i + 1, i + 1) for i, s in enumerate(book.sheets))
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="%d"/><sheets>%s</sheets></workbook>' % (main, rel, int(book.date1904), sheets))
        rels = "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i + 1, rel, i + 1) for i in range(len(book.sheets)))
        n = len(book.sheets)
        rels += '<Relationship Id="rId%d" Type="%s/styles" Target="styles.xml"/>' % (n + 1, rel)
        rels += '<Relationship Id="rId%d" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % (n + 2, rel)
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % rels)
        fmts = "".join('<numFmt numFmtId="%d" formatCode="%s"/>' % (i, esc(c).replace('"', "&quot;")) for i, c in CUSTOM_FORMATS.items())
        xfs = "".join('<xf numFmtId="%d"/>' % f for f in XF_FORMATS)
        z.writestr("xl/styles.xml", '<?xml version="1.0"?><styleSheet xmlns="%s"><numFmts>%s</numFmts><cellXfs>%s</cellXfs></styleSheet>' % (main, fmts, xfs))
        sst = "".join('<si><t xml:space="preserve">%s</t></si>' % esc(s) for s in strings)
        z.writestr("xl/sharedStrings.xml", '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s">%s</sst>' % (main, sst))
        for i, xml in enumerate(sheets_xml):
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1), xml)
