"""Workbooks of other programs for our readers, and other programs' view of
our workbooks.

  outside_workbooks.py make DIR    writes DIR/openpyxl.xlsx (numbers, an
                                   inline text, a date-time in
                                   yyyy-mm-dd hh:mm:ss, #,##0.00 and 0.00%
                                   numbers, formulas, a hidden sheet between
                                   two visible ones; openpyxl writes no
                                   shared strings), DIR/numbers.xlsx (numbers
                                   only) and DIR/xlwt.xls (a hidden sheet
                                   between two visible ones, a date stored
                                   as a whole number, a currency)
  outside_workbooks.py read FILE   every sheet of an XLSX workbook through
                                   openpyxl: "sheet|NAME|STATE", then per cell
                                   "REF|TYPE|VALUE|FORMAT", a float as the hex
                                   of its 64 bits; "warning|TEXT" for every
                                   warning openpyxl gives
"""
import datetime
import os
import struct
import sys
import warnings


def make(d):
    import openpyxl
    import xlwt
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 0.1
    ws["B1"] = "inline"
    ws["C1"] = datetime.datetime(2024, 3, 1, 12, 30, 0)
    ws["C1"].number_format = "yyyy-mm-dd hh:mm:ss"
    ws["D1"] = 0.123456
    ws["D1"].number_format = "#,##0.00"
    ws["E1"] = 0.25
    ws["E1"].number_format = "0.00%"
    ws["F1"] = 45352
    ws["F1"].number_format = "dd.mm.yyyy"
    ws["A2"] = "=1+2"
    ws["B2"] = '="a"&"b"'
    ws["C2"] = "=1>0"
    ws["D2"] = "=1/0"
    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = 99
    hidden.sheet_state = "hidden"
    after = wb.create_sheet("After")
    after["A1"] = 7
    after["B2"] = 8
    wb.save(os.path.join(d, "openpyxl.xlsx"))

    numbers = openpyxl.Workbook()
    numbers.active["A1"] = 1.5
    numbers.active["B1"] = -2
    numbers.save(os.path.join(d, "numbers.xlsx"))

    book = xlwt.Workbook(encoding="utf-8")
    first = book.add_sheet("First")
    first.write(0, 0, "a")
    first.write(0, 1, 1)
    first.write(1, 0, "b")
    first.write(1, 1, 2)
    first.write(2, 0, 45352, xlwt.easyxf(num_format_str="dd.mm.yyyy"))
    first.write(2, 1, 12.5, xlwt.easyxf(num_format_str='#,##0.00 "р."'))
    secret = book.add_sheet("Secret")
    secret.write(0, 0, "hidden")
    secret.visibility = 1
    last = book.add_sheet("Last")
    last.write(0, 0, "last")
    book.save(os.path.join(d, "xlwt.xls"))


def read(path):
    import openpyxl
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb = openpyxl.load_workbook(path)
        for ws in wb.worksheets:
            print("sheet|%s|%s" % (ws.title, ws.sheet_state))
            for row in ws.iter_rows():
                for c in row:
                    if c.value is None:
                        continue
                    v = c.value
                    if isinstance(v, float):
                        v = "%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]
                    print("%s|%s|%s|%s" % (c.coordinate, type(c.value).__name__, v, c.number_format))
    for w in caught:
        print("warning|%s" % w.message)


if __name__ == "__main__":
    {"make": make, "read": read}[sys.argv[1]](sys.argv[2])
