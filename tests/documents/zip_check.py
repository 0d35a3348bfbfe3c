"""Independent reader and writer of ZIP archives for the archive tests.

  zip_check.py list FILE      testzip result, then one line per entry:
                              name|flags|method|crc|size|compressed|y-m-d h:m:s
  zip_check.py cat FILE NAME  the entry's bytes on stdout
  zip_check.py stream FILE    writes an archive the way a non-seekable
                              writer does (sizes in data descriptors)
"""
import sys
import zipfile


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "list":
        with zipfile.ZipFile(path) as z:
            print("testzip:", z.testzip())
            for i in z.infolist():
                print("%s|%d|%d|%08x|%d|%d|%04d-%02d-%02d %02d:%02d:%02d" % (
                    i.filename, i.flag_bits, i.compress_type, i.CRC, i.file_size,
                    i.compress_size, *i.date_time))
    elif cmd == "cat":
        with zipfile.ZipFile(path) as z:
            sys.stdout.buffer.write(z.read(sys.argv[3]))
    elif cmd == "stream":
        with open(path, "wb") as f:
            with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
                info = zipfile.ZipInfo("dir/a.txt", (2021, 3, 4, 5, 6, 8))
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, b"hello stream " * 50)
                z.writestr(zipfile.ZipInfo("b.txt", (2021, 3, 4, 5, 6, 8)), b"second")
    else:
        sys.exit("unknown command")


main()
