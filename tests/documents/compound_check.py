"""Independent reader of our compound files: olefile in strict mode.

Usage: compound_check.py FILE OUT
Lists the streams (one a line, path parts joined by '/') and copies the
Workbook stream's bytes to OUT. Any defect olefile notices is an error.
"""
import sys

import olefile


def main():
    path, out = sys.argv[1], sys.argv[2]
    if not olefile.isOleFile(path):
        print("not an OLE file")
        return 1
    # DEFECT_UNSURE makes every finding olefile reports raise.
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE)
    for entry in ole.listdir(streams=True, storages=True):
        print("/".join(entry))
    with ole.openstream("Workbook") as s, open(out, "wb") as f:
        f.write(s.read())
    if ole.parsing_issues:
        print("issues:", ole.parsing_issues)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
