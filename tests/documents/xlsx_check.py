"""Independent checks of an XLSX workbook for the workbook tests.

  xlsx_check.py dump FILE     every sheet through openpyxl: a line
                              "sheet|NAME|DIMENSIONS", then per non-empty cell
                              "REF|TYPE|VALUE|NUMBER_FORMAT"
  xlsx_check.py xmllint FILE  extracts every part and runs xmllint --noout on
                              it; prints "ok N" or the failures
"""
import os
import subprocess
import sys
import tempfile
import zipfile


def dump(path):
    import warnings
    import openpyxl
    # The styles part carries no named cell styles, which openpyxl notes.
    warnings.simplefilter("ignore")
    wb = openpyxl.load_workbook(path)
    for ws in wb.worksheets:
        print("sheet|%s|%s" % (ws.title, ws.dimensions))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                v = c.value
                if isinstance(v, float):
                    v = repr(v)
                print("%s|%s|%s|%s" % (c.coordinate, type(c.value).__name__, v, c.number_format))


def lint(path):
    bad = []
    n = 0
    with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as d:
        for info in z.infolist():
            if info.filename.endswith("/"):
                continue
            target = os.path.join(d, "part")
            with open(target, "wb") as f:
                f.write(z.read(info))
            r = subprocess.run(["xmllint", "--noout", target], capture_output=True, text=True)
            n += 1
            if r.returncode != 0:
                bad.append(info.filename + ": " + r.stderr)
    print("ok %d" % n if not bad else "\n".join(bad))


cmd, path = sys.argv[1], sys.argv[2]
{"dump": dump, "xmllint": lint}[cmd](path)
