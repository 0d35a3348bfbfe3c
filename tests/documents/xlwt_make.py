"""Writes a workbook with python3-xlwt, for our reader to read back.

Usage: xlwt_make.py FILE
Sheet "Данные": A1 text, B1 integer 42 (RK), C1 float 2.5, D1 date
2024-03-15 (format dd.mm.yyyy), E1 True, F1 a big float, A2 a Cyrillic
text, B2 -7 (RK), C2 0.01 (RK /100), A3:C3 merged with text, D2 blank with
a format, column B 5000 wide.
Sheet "Second": A1 repeated text (shared string).
"""
import datetime
import sys

import xlwt


def main():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Данные")
    ws.write(0, 0, "Hello")
    ws.write(0, 1, 42)
    ws.write(0, 2, 2.5)
    ws.write(0, 3, datetime.date(2024, 3, 15), xlwt.easyxf(num_format_str="dd.mm.yyyy"))
    ws.write(0, 4, True)
    ws.write(0, 5, 1234567.891)
    ws.write(1, 0, "Привет, мир")
    ws.write(1, 1, -7)
    ws.write(1, 2, 0.01)
    ws.write(1, 3, "", xlwt.easyxf("font: bold on"))
    ws.write_merge(2, 2, 0, 2, "Merged")
    ws.col(1).width = 5000
    ws2 = wb.add_sheet("Second")
    ws2.write(0, 0, "Hello")
    wb.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
