"""Independent readers of the report sheet's files.

  sheet_report_check.py xls FILE    every sheet through xlrd: "sheet|NAME|ROWSxCOLS",
                                    then "R,C|TYPE|VALUE|FORMAT" per non-empty cell
  sheet_report_check.py xlsx FILE   the same through openpyxl
  sheet_report_check.py look FILE   the first sheet's look through xlrd: column
                                    widths, merged ranges, and per non-empty
                                    cell its font, weight, size, borders and
                                    horizontal alignment
"""
import sys
import warnings


def xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    names = {0: "empty", 1: "text", 2: "number", 3: "date", 4: "bool", 5: "error", 6: "blank"}
    for sheet in book.sheets():
        print("sheet|%s|%dx%d" % (sheet.name, sheet.nrows, sheet.ncols))
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (0, 6):
                    continue
                fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                v = cell.value
                if isinstance(v, float):
                    v = repr(v)
                print("%d,%d|%s|%s|%s" % (r, c, names[cell.ctype], v, fmt))


def xlsx(path):
    import openpyxl
    warnings.simplefilter("ignore")
    wb = openpyxl.load_workbook(path)
    for ws in wb.worksheets:
        print("sheet|%s|%dx%d" % (ws.title, ws.max_row, ws.max_column))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                v = c.value
                if isinstance(v, float):
                    v = repr(v)
                print("%d,%d|%s|%s|%s" % (c.row - 1, c.column - 1, type(c.value).__name__, v, c.number_format))


def look(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    for c in sorted(sheet.colinfo_map):
        print("width|%d|%d" % (c, sheet.colinfo_map[c].width))
    for r in sorted(sheet.merged_cells):
        print("merged|%d|%d|%d|%d" % r)
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (0, 6) and not sheet.merged_cells:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            b = xf.border
            print("cell|%d,%d|%s|%d|%d|%d%d%d%d|%d" % (r, c, font.name, font.weight, font.height,
                  b.left_line_style, b.top_line_style, b.right_line_style, b.bottom_line_style,
                  xf.alignment.hor_align))


cmd, path = sys.argv[1], sys.argv[2]
{"xls": xls, "xlsx": xlsx, "look": look}[cmd](path)
