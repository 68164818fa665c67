#!/usr/bin/python3
"""Writes the ".xls" fixtures of the sheet reader's tests with xls_writer.py (committed outputs):

values.xls / values.xlsx  one workbook saved both ways: texts, RK and NUMBER numbers, booleans,
                          errors, cached formula results, dates to 9999-12-31, a time of day,
                          an empty sheet and a sheet with a formatted empty cell far out
values_1904.xls / values_1904.xlsx  dates and a time of day in the 1904 date system
values_biff5.xls          the values workbook as Excel 95 (BIFF5) saves it, texts in code page 936
sheets_at_globals.xls     a workbook whose sheet records all point at the workbook globals
long_strings.xls          shared strings of 30,900 and 20,000 characters over CONTINUE records
                          with the strings after them, and a long formula text
damaged_row.xls           a sheet whose last ROW record runs past the end of the stream
overlapping_merges.xls    a sheet whose merged areas A1:B2 and B2:C3 overlap, beside D5:E5
encrypted.xls             a workbook with a FILEPASS record
encrypted.xlsx            an encrypted package: a compound document with "EncryptedPackage"

Run from this folder: /usr/bin/python3 make_xls_fixtures.py
With --rows N PATH it writes a sheet of N rows x 8 columns (the benchmark's workbook) instead;
with --merged-bill N PATH a bill of N rows whose columns C:D are merged on every row; with
--repeated-merge N PATH a sheet listing the merged area C2:D3 N times.
"""
import datetime
import struct
import sys

from xls_writer import (Book, Error, Formula, XF_DATE, XF_DATE_BUILTIN, XF_DATETIME_BUILTIN,
                        XF_DECIMAL, XF_TIME, save_xlsx, write_compound)


def serial(y, m, d, date1904=False):
    base = datetime.date(1904, 1, 1) if date1904 else datetime.date(1899, 12, 30)
    return (datetime.date(y, m, d) - base).days


def values_book(date1904=False, biff5=False):
    book = Book(date1904, biff5)
    s = book.add_sheet("值")
    for col, value in enumerate(["编码", 3, 12.5, 0.1, 1e20, -7, 123456.789, 1.5e-7]):
        s.set(0, col, value)
    for col, value in enumerate([True, False, Error("#DIV/0!"), Error("#N/A"), "", " 空格 "]):
        s.set(1, col, value)
    for col, value in enumerate([Formula(0), Formula(1e20), Formula("拼接"), Formula(Error("#DIV/0!")),
                                 Formula(True), Formula(""), Formula(2.5)]):
        s.set(2, col, value)
    dates = [(2024, 3, 15), (2100, 2, 28), (2100, 3, 1), (9999, 12, 31), (1900, 3, 1), (2000, 2, 29)]
    for col, (y, m, d) in enumerate(dates):
        s.set(3, col, serial(y, m, d, date1904), XF_DATE if col % 2 == 0 else XF_DATE_BUILTIN)
    s.set(4, 0, serial(2024, 3, 15, date1904) + 0.5, XF_DATETIME_BUILTIN)
    s.set(4, 1, serial(2024, 3, 15, date1904), XF_DATETIME_BUILTIN)
    s.set(4, 2, 12.5 / 24, XF_TIME)  # 12:30 alone
    s.set(4, 3, 3.25, XF_DECIMAL)
    s.set(6, 1, "最后一行")
    book.add_sheet("空")
    far = book.add_sheet("格式")
    for row in range(3):
        for col in range(10):
            far.set(row, col, row * 10 + col)
    far.blanks += [(1200, 25), (1200, 26), (5, 40)]
    book.active = 0
    return book


def long_strings_book():
    book = Book()
    s = book.add_sheet("长文字")
    texts = ["工程量清单" * 6180, "末尾", "c", "x" * 20000, "a" * 9000 + "中文" * 3, "尾"]
    for row, text in enumerate(texts):
        s.set(row, 0, text)
        s.set(row, 1, len(text))
    s.set(len(texts), 0, Formula("y" * 10000 + "尾"))
    s.set(len(texts), 1, "公式之后")
    return book


def big_book(rows):
    book = Book()
    s = book.add_sheet("清单")
    for r in range(rows):
        s.set(r, 0, "%06d" % r)
        s.set(r, 1, "清单项目%d" % (r % 500))
        for c in range(2, 8):
            s.set(r, c, r * 0.25 + c)
    return book


def merged_bill(rows):
    book = Book()
    s = book.add_sheet("清单")
    for r in range(rows):
        s.set(r, 0, "%06d" % r)
        s.set(r, 1, "清单项目%d" % (r % 500))
        s.set(r, 2, "项目特征%d" % (r % 50))
        s.set(r, 4, r * 0.25)
        s.merges.append((r, r, 2, 3))
    return book


def repeated_merge(count):
    book = Book()
    s = book.add_sheet("合并")
    s.set(1, 2, "合并")
    s.merges += [(1, 2, 2, 3)] * count
    return book


def main():
    writers = {"--rows": big_book, "--merged-bill": merged_bill, "--repeated-merge": repeated_merge}
    if len(sys.argv) == 4 and sys.argv[1] in writers:
        writers[sys.argv[1]](int(sys.argv[2])).save(sys.argv[3])
        return
    book = values_book()
    book.save("values.xls")
    save_xlsx(book, "values.xlsx")
    values_book(True).save("values_1904.xls")
    save_xlsx(values_book(True), "values_1904.xlsx")
    values_book(biff5=True).save("values_biff5.xls")

    data = bytearray(values_book().workbook_stream())
    pos = 0
    while pos < len(data):
        rtype, length = struct.unpack_from("<HH", data, pos)
        if rtype == 0x0085:  # BOUNDSHEET: its stream offset goes to the globals' BOF
            struct.pack_into("<I", data, pos + 4, 0)
        pos += 4 + length
    write_compound("sheets_at_globals.xls", {"Workbook": bytes(data)})
    long_strings_book().save("long_strings.xls")

    damaged = Book()
    damaged.add_sheet("表").set(0, 0, "甲")
    data = damaged.workbook_stream()
    assert data.endswith(struct.pack("<HH", 0x000A, 0))
    write_compound("damaged_row.xls", {"Workbook": data[:-4] + struct.pack("<HH", 0x0208, 16) + b"\0" * 6})

    overlapping = Book()
    merged = overlapping.add_sheet("合并")
    merged.set(0, 0, "甲")
    merged.merges += [(0, 1, 0, 1), (1, 2, 1, 2), (4, 4, 3, 4)]
    overlapping.save("overlapping_merges.xls")

    data = values_book().workbook_stream()
    bof_end = 4 + struct.unpack("<H", data[2:4])[0]
    filepass = struct.pack("<HH", 0x002F, 6) + struct.pack("<HHH", 0, 1, 1)
    write_compound("encrypted.xls", {"Workbook": data[:bof_end] + filepass + data[bof_end:]})

    write_compound("encrypted.xlsx", {"EncryptionInfo": b"\x04\x00\x04\x00\x40\x00\x00\x00" + b"\0" * 64,
                                      "EncryptedPackage": struct.pack("<Q", 5000) + b"\x5A" * 5000})


main()
