#!/usr/bin/python3
"""Prints every sheet of an ".xls" as xlrd reads it, in the sheet reader's text forms, as JSON:
[{"name", "rows", "cols", "cells": [[text, ...], ...]}]; error cells read "#ERR". The reference
the sheet reader's ".xls" test compares with. Usage: xlrd_dump.py FILE"""
import json
import sys

import xlrd


def number_text(value):
    text = "%.15G" % value
    if "E" in text:
        mantissa, exponent = text.split("E")
        text = "%sE%d" % (mantissa, int(exponent))
    return text


def date_text(value, datemode):
    try:
        y, m, d, hh, mm, ss = xlrd.xldate_as_tuple(value, datemode)
    except xlrd.xldate.XLDateAmbiguous:
        return None
    except xlrd.xldate.XLDateError:
        return number_text(value)
    time = "%02d:%02d:%02d" % (hh, mm, ss)
    if (y, m, d) == (0, 0, 0):
        return time
    date = "%04d-%02d-%02d" % (y, m, d)
    return date + " " + time if (hh, mm, ss) != (0, 0, 0) else date


def cell_text(cell, datemode):
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        return number_text(cell.value)
    if cell.ctype == xlrd.XL_CELL_DATE:
        return date_text(cell.value, datemode)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "True" if cell.value else "False"
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return "#ERR"
    return ""


book = xlrd.open_workbook(sys.argv[1])
out = []
for sheet in book.sheets():
    cells = [[cell_text(sheet.cell(r, c), book.datemode) for c in range(sheet.ncols)]
             for r in range(sheet.nrows)]
    out.append({"name": sheet.name, "rows": sheet.nrows, "cols": sheet.ncols, "cells": cells})
json.dump(out, sys.stdout, ensure_ascii=False)
