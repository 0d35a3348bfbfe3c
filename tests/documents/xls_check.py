"""Independent reader of our XLS workbooks: python3-xlrd with formatting.

Usage: xls_check.py FILE
Prints one line per fact, for the tests to look up:
  log <text>                       a warning or note xlrd logged; none expected
  countries <user> <system>
  sheet <i> <name> <nrows> <ncols>
  cell <s> <r> <c> <ctype> <value> <format key> <format string>
  date <s> <r> <c> <y> <m> <d> <hh> <mm> <ss>
  merged <s> <rlo> <rhi> <clo> <chi>          (hi bounds exclusive)
  colwidth <s> <col> <width>
  cellfont <s> <r> <c> <name> <height> <weight> <italic> <underline> <colour index>
  cellfill <s> <r> <c> <pattern> <colour index> <horizontal alignment>
"""
import io
import sys

import xlrd


def main():
    log = io.StringIO()
    # Verbosity 1 makes xlrd also note inconsistencies (an XF whose attributes
    # differ from its parent style while its flags say they are inherited);
    # its other lines are progress messages. A sheet whose last rows hold only
    # empty cells states more rows than carry records, which xlrd notes too;
    # that is the sheet's size as the writer was told it, not a fault.
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log, verbosity=1)
    out = []
    for line in log.getvalue().splitlines():
        if ("WARNING" in line or "NOTE" in line or "ERROR" in line) and "DIMENSIONS" not in line:
            out.append("log " + line)
    out.append("countries %s %s" % tuple(book.countries))
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        out.append("sheet %d %s %d %d" % (si, sh.name, sh.nrows, sh.ncols))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key]
                out.append("cell %d %d %d %d %r %d %s" % (si, r, c, cell.ctype, cell.value, xf.format_key,
                                                          fmt.format_str))
                if cell.ctype == xlrd.XL_CELL_DATE:
                    t = xlrd.xldate_as_tuple(cell.value, book.datemode)
                    out.append("date %d %d %d %d %d %d %d %d %d" % ((si, r, c) + t))
                font = book.font_list[xf.font_index]
                out.append("cellfont %d %d %d %s %d %d %d %d %d" % (si, r, c, font.name, font.height, font.weight,
                                                                    font.italic, font.underline_type,
                                                                    font.colour_index))
                bg = xf.background
                out.append("cellfill %d %d %d %d %d %d" % (si, r, c, bg.fill_pattern, bg.pattern_colour_index,
                                                           xf.alignment.hor_align))
        for (rlo, rhi, clo, chi) in sh.merged_cells:
            out.append("merged %d %d %d %d %d" % (si, rlo, rhi, clo, chi))
        for col, info in sorted(sh.colinfo_map.items()):
            out.append("colwidth %d %d %d" % (si, col, info.width))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
