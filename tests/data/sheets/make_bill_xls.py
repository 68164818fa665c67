#!/usr/bin/python3
# Makes bill.xls, the small ".xls" the sheet reader's tests read: two sheets, a merged heading,
# text, a number, a date, an empty cell, a hidden row, a hidden column and two outline levels.
# Needs Debian's python3-xlwt; run it from this folder.
import datetime
import xlwt

book = xlwt.Workbook(encoding="utf-8")
bill = book.add_sheet("清单")
bill.write_merge(0, 0, 0, 2, "分部分项工程量清单")
bill.write(1, 0, "编码")
bill.write(1, 1, "名称")
bill.write(1, 2, "数量")
bill.write(2, 0, "010101001001")
bill.write(2, 1, "平整场地")
bill.write(2, 2, 12.5)
bill.write(3, 0, "010101002001")
# (3, 1) stays empty
bill.write(3, 2, 3)
bill.write(4, 0, "签订日期")
bill.write(4, 1, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
bill.row(3).level = 1
bill.row(4).hidden = True
bill.row(4).level = 2
bill.col(3).hidden = True
bill.write(2, 3, "hidden")
notes = book.add_sheet("说明")
notes.write(0, 0, "说明")
book.save("bill.xls")
