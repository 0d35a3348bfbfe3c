/*
 * Writes archives with TQXZIPArchive and has them judged by Python, unzip and the class's own
 * reader. Each archive lives in a scratch folder and follows one order: SetFileName, then
 * CreateArchive, AddFile and Close to write, or ReadDirectory and ReadFile to read. Further tests
 * patch or cut the bytes of a finished archive and expect reading to fail. The last ones check
 * that an existing target survives an abandoned or failed write, with no temporary file beside it.
 */
#include "documents/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "doc_check_util.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using testing::Quote;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::RunPythonCheck;
using testing::ScratchDir;
using testing::WriteWholeFile;

// 2024-05-06 07:08:10 as a date-time (days since 1899-12-30).
constexpr double kStamp = 45418 + (7 * 3600 + 8 * 60 + 10) / 86400.0;

bool AddText(TQXZIPArchive& zip, const std::string& name, const std::string& text) {
  return zip.AddFile(name, text.data(), kStamp, static_cast<std::uint32_t>(text.size()));
}

// Splits at line feeds. A final line feed adds no empty entry, so "a\nb\n" gives two lines, while
// an empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

TEST(ZipArchive, FoldersGetEntriesInOrderAndPythonAgrees) {
  ScratchDir dir;
  TQXZIPArchive zip;
  zip.SetFileName(dir / "a.zip");
  ASSERT_TRUE(zip.CreateArchive(true));
  std::string sheet(5000, 'x');
  // One call adds three entries here: xl/, xl/worksheets/ and the file. The next file finds xl/
  // already present, and the drive letter of the third is dropped. With data/, its file and the
  // empty one that makes seven entries, or eight lines with the testzip result.
  ASSERT_TRUE(AddText(zip, "xl\\worksheets\\sheet1.xml", sheet));
  ASSERT_TRUE(AddText(zip, "xl\\styles.xml", "<styles/>"));
  ASSERT_TRUE(AddText(zip, "C:\\data\\a.txt", "drive"));
  ASSERT_TRUE(AddText(zip, "empty.txt", ""));
  // The target appears only when the archive is complete.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.zip"));
  ASSERT_TRUE(zip.Close());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";

  auto r = RunPythonCheck("zip_check.py", "list " + Quote(dir / "a.zip"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 8u) << r.output;
  EXPECT_EQ(lines[0], "testzip: None");
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lx", crc32(0, reinterpret_cast<const Bytef*>(sheet.data()), 5000));
  const std::vector<std::string> expected = {
      // Flags 2: names in the OEM code page, "fast" deflate.
      "xl/|2|0|00000000|0|0|2024-05-06 07:08:10",
      "xl/worksheets/|2|0|00000000|0|0|2024-05-06 07:08:10",
      "xl/worksheets/sheet1.xml|2|8|" + std::string(crc) + "|5000|",
      "xl/styles.xml|2|8|",
      "data/|2|0|",
      "data/a.txt|2|8|",
      "empty.txt|2|8|00000000|0|2|2024-05-06 07:08:10",  // the raw empty deflate stream is 2 bytes
  };
  // The expected strings are prefixes, since the compressed size depends on deflate. The index is
  // shifted by one to pass over the testzip line.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i + 1].substr(0, expected[i].size()), expected[i]) << lines[i + 1];
  EXPECT_EQ(RunPythonCheck("zip_check.py", "cat " + Quote(dir / "a.zip") + " data/a.txt").output, "drive");

  auto t = RunCommand("unzip -t " + Quote(dir / "a.zip"));
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;
}

TEST(ZipArchive, RoundTripAndCaseInsensitiveLookup) {
  ScratchDir dir;
  std::string big;
  // 7919 leaves 15 when divided by 26, so the letters run a, p, e and repeat after 26. The largest
  // product, about 1.58 billion, still fits a 32-bit int.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  {
    TQXZIPArchive zip;
    zip.SetFileName(dir / "r.zip");
    ASSERT_TRUE(zip.CreateArchive(false));
    ASSERT_TRUE(AddText(zip, "xl\\worksheets\\sheet1.xml", big));
    ASSERT_TRUE(AddText(zip, "xl\\b.bin", std::string("\0\1\2", 3)));
    ASSERT_TRUE(zip.Close());
  }
  TQXZIPArchive zip;
  zip.SetFileName(dir / "r.zip");
  ASSERT_TRUE(zip.ReadDirectory());
  ASSERT_EQ(zip.Files.Count(), 4);
  EXPECT_EQ(zip.Files.Items(0)->Name, "xl\\");
  EXPECT_TRUE(zip.Files.Items(0)->IsDirectory);
  const TQXZIPFile* e = zip.Files.Items(2);
  EXPECT_EQ(e->Name, "xl\\worksheets\\sheet1.xml");
  EXPECT_EQ(e->UncompressedSize, big.size());
  EXPECT_NEAR(e->DateTime, kStamp, 1.0 / 86400);
  std::string data;
  // The last argument asks for one extra byte, so 200000 bytes of content come back as 200001 with
  // a zero at the end. The lookup ignores case.
  ASSERT_TRUE(zip.ReadFile("XL\\WORKSHEETS\\SHEET1.XML", data, 1));
  ASSERT_EQ(data.size(), big.size() + 1);
  EXPECT_EQ(data.back(), '\0');
  EXPECT_EQ(data.substr(0, big.size()), big);
  ASSERT_TRUE(zip.ReadFile("xl\\b.bin", data));
  EXPECT_EQ(data, std::string("\0\1\2", 3));
  EXPECT_FALSE(zip.ReadFile("missing.xml", data));
  EXPECT_FALSE(zip.Close()) << "closing a reading archive answers False";
  EXPECT_THROW(zip.ExtractEntry("Read", zip.Files.Items(2), 0, data), TQXException);
}

TEST(ZipArchive, NamesAreOemOrUtf8ByFlag) {
  ScratchDir dir;
  const std::string name = platform::Utf8ToAnsi("Отчёт\\лист.xml");
  for (bool utf8 : {false, true}) {
    std::string file = dir / (utf8 ? "u.zip" : "o.zip");
    {
      TQXZIPArchive zip;
      zip.Utf8Names = utf8;
      zip.SetFileName(file);
      ASSERT_TRUE(zip.CreateArchive(true));
      ASSERT_TRUE(AddText(zip, name, "x"));
      ASSERT_TRUE(zip.Close());
    }
    std::string raw = ReadWholeFile(file);
    // Stored names use "/" where the caller passed a backslash, and their bytes are UTF-8 or OEM
    // by the flag. Reading must undo both, as the lookup below uses the ANSI name.
    std::string stored = utf8 ? std::string("Отчёт/лист.xml") : platform::AnsiToOem(platform::Utf8ToAnsi("Отчёт/лист.xml"));
    EXPECT_NE(raw.find(stored), std::string::npos) << utf8;
    if (utf8) {
      auto r = RunPythonCheck("zip_check.py", "list " + Quote(file));
      EXPECT_NE(r.output.find("Отчёт/лист.xml|2050|8|"), std::string::npos) << r.output;  // bits 1 and 11
    }
    TQXZIPArchive zip;
    zip.SetFileName(file);
    ASSERT_TRUE(zip.ReadDirectory());
    EXPECT_GE(zip.Files.IndexOf(name), 0) << utf8;
  }
}

TEST(ZipArchive, ReadsSizesFromDataDescriptors) {
  ScratchDir dir;
  auto r = RunPythonCheck("zip_check.py", "stream " + Quote(dir / "s.zip"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string raw = ReadWholeFile(dir / "s.zip");
  // Byte 6 is the low byte of the local header's flags; bit 3, value 8, says that CRC and sizes
  // follow the data. Without it this test would not reach the descriptor case.
  ASSERT_EQ(raw[6] & 8, 8) << "python wrote a descriptor";
  TQXZIPArchive zip;
  zip.SetFileName(dir / "s.zip");
  ASSERT_TRUE(zip.ReadDirectory());
  std::string data;
  ASSERT_TRUE(zip.ReadFile("dir\\a.txt", data));
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "hello stream ";
  EXPECT_EQ(data, expected);
  ASSERT_TRUE(zip.ReadFile("b.txt", data));
  EXPECT_EQ(data, "second");
  int i = zip.Files.IndexOf("b.txt");
  // The words spell 2021-03-04 05:06:08: the year counts from 1980 and seconds are kept in halves,
  // so 41 is 2021 and 4 is 8 seconds.
  EXPECT_NEAR(zip.Files.Items(i)->DateTime, DosWordsToDateTime((41 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4),
              1e-9);
}

TEST(ZipArchive, DosTimesAreLocalWordsBothWays) {
  // The date word packs year since 1980, month and day; the time word packs hour, minute and half
  // the seconds. The 10 seconds of kStamp become 5. All cases have even seconds, as an odd one
  // would not survive the way back.
  struct Case {
    double dateTime;
    std::uint16_t date, time;
  } cases[] = {
      {kStamp, (44 << 9) | (5 << 5) | 6, (7 << 11) | (8 << 5) | 5},
      {29221.0, (0 << 9) | (1 << 5) | 1, 0},                                                    // 1980-01-01
      {45291.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0, (43 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  // Dates DOS words cannot hold are pinned to their first or last date.
  std::uint16_t d, t;
  // NaN compares false with every number, so a plain "less than the first date" test would not
  // catch it.
  for (double early : {0.0, -5.0, std::nan("")}) {
    DateTimeToDosWords(early, d, t);
    EXPECT_EQ(d, (1 << 5) | 1);
    EXPECT_EQ(t, 0);
  }
  DateTimeToDosWords(1e300, d, t);
  EXPECT_EQ(d, (127 << 9) | (12 << 5) | 31);
  for (const auto& c : cases) {
    DateTimeToDosWords(c.dateTime, d, t);
    EXPECT_EQ(d, c.date);
    EXPECT_EQ(t, c.time);
    EXPECT_NEAR(DosWordsToDateTime(d, t), c.dateTime, 1e-9);
  }
}

// Fixture: a small archive whose bytes the hostile cases patch.
class ZipHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "h.zip";
    TQXZIPArchive zip;
    zip.SetFileName(file_);
    ASSERT_TRUE(zip.CreateArchive(true));
    ASSERT_TRUE(AddText(zip, "a.txt", std::string(100000, 'z')));
    ASSERT_TRUE(zip.Close());
    raw_ = ReadWholeFile(file_);
    central_ = raw_.find("PK\x01\x02");
    ASSERT_NE(central_, std::string::npos);
  }
  // Writes the value low byte first, the byte order of ZIP headers: 10 becomes 0A 00 00 00.
  void Patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) raw_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // Writes the patched bytes and tries to read a.txt.
  bool ReadPatched() {
    WriteWholeFile(file_, raw_);
    TQXZIPArchive zip;
    zip.SetFileName(file_);
    if (!zip.ReadDirectory()) return false;
    std::string data;
    return zip.ReadFile("a.txt", data);
  }
  ScratchDir dir_;
  std::string file_, raw_;
  std::size_t central_ = 0;
};

TEST_F(ZipHostile, IntactArchiveReads) { EXPECT_TRUE(ReadPatched()); }

TEST_F(ZipHostile, DeclaredSizeSmallerThanDataFails) {
  // Both headers claim 10 bytes: inflating stops at the declared size.
  Patch32(4 + 18, 10);
  // The uncompressed size lies at byte 22 of a local header and byte 24 of a central one; the 4 in
  // both sums is the signature. The local header starts at 0 because a.txt is the first entry and
  // has no folder.
  Patch32(central_ + 4 + 20, 10);
  EXPECT_FALSE(ReadPatched());
}

TEST_F(ZipHostile, HugeDeclaredSizeFailsWithoutAllocating) {
  Patch32(4 + 18, 0xFFFFFFF0u);
  Patch32(central_ + 4 + 20, 0xFFFFFFF0u);
  EXPECT_FALSE(ReadPatched());
}

TEST_F(ZipHostile, CorruptDataOrCrcFails) {
  // The fixed header takes 30 bytes and the name a.txt 5, so the data starts at 35 and this
  // changes its fourth byte. Either inflating fails or the CRC no longer matches.
  raw_[4 + 26 + 5 + 3] ^= 0x55;  // inside the deflate stream
  EXPECT_FALSE(ReadPatched());
}

TEST_F(ZipHostile, TruncatedFilesFail) {
  // The list is built before the loop, so its sizes come from the whole archive. The cuts leave
  // nothing, less than a signature, a bare local header, half the file, and all but the last byte
  // of the end record. raw_ is restored after each, since ReadPatched writes what it holds.
  for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{30}, raw_.size() / 2, raw_.size() - 1}) {
    std::string all = raw_;
    raw_.resize(keep);
    EXPECT_FALSE(ReadPatched()) << keep;
    raw_ = all;
  }
}

TEST_F(ZipHostile, DirectoryPointingOutsideTheFileFails) {
  std::size_t end = raw_.rfind("PK\x05\x06");
  // Byte 16 of the end record holds the directory's offset; the new value, almost 2 GiB, lies far
  // past this small file.
  Patch32(end + 16, 0x7FFFFFF0u);  // directory offset
  EXPECT_FALSE(ReadPatched());
}

TEST(ZipArchive, RefusesWhatItCannotDo) {
  ScratchDir dir;
  TQXZIPArchive zip;
  EXPECT_FALSE(zip.CreateArchive(true)) << "no name";
  EXPECT_FALSE(zip.ReadDirectory()) << "no name";
  WriteWholeFile(dir / "exists.zip", "old");
  zip.SetFileName(dir / "exists.zip");
  EXPECT_FALSE(zip.CreateArchive(false));
  EXPECT_EQ(ReadWholeFile(dir / "exists.zip"), "old");
  EXPECT_FALSE(zip.AddFile("a.txt", "x", kStamp, 1)) << "not open for writing";
  ASSERT_TRUE(zip.CreateArchive(true));
  EXPECT_FALSE(zip.AddFile("  ", "x", kStamp, 1));
  EXPECT_FALSE(zip.AddFile("\\", "x", kStamp, 1));
  EXPECT_TRUE(zip.AddFile("a.txt", "x", 0, 1)) << "time 0 means now";
  EXPECT_EQ(zip.Files.Count(), 1);
  EXPECT_TRUE(zip.AddFile("A.TXT", "y", kStamp, 1)) << "a name already held is not written again";
  EXPECT_EQ(zip.Files.Count(), 1);
  // Abandoning the archive keeps the old file.
  zip.~TQXZIPArchive();
  // The destructor was called by hand to drop the archive while still open. A new object must take
  // its place, because the one in zip is destroyed again at the end of the test.
  new (&zip) TQXZIPArchive();
  EXPECT_EQ(ReadWholeFile(dir / "exists.zip"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  WriteWholeFile(dir / "tiny.zip", "PK");
  zip.SetFileName(dir / "tiny.zip");
  EXPECT_FALSE(zip.ReadDirectory());
}

// A write that fails on the way (here: the file-size limit) leaves the old
// target, no temporary file and no descriptor behind.
TEST(ZipArchive, FailedWriteClosesAndKeepsTheOldFile) {
  ScratchDir dir;
  WriteWholeFile(dir / "limited.zip", "old");
  // Listing the folder opens a descriptor of its own, which is counted in both calls and so
  // cancels out.
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  // The size limit and the signal setting hold for a whole process, so they are set in a child,
  // whose return value tells the parent which step went wrong.
  test::ChildProcess child([&](test::ChildProcess&) {
    // By default this signal ends the process; once ignored, a write past the limit fails with an
    // error that the archive code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Bytes that deflate cannot shrink below the limit.
    std::string noise(64 * 1024, '\0');
    std::uint32_t x = 12345;
    // Takes the top byte of a linear congruential generator, whose low bits repeat after short
    // periods. The unsigned product wraps by design.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const auto before = openDescriptors();
    TQXZIPArchive zip;
    zip.SetFileName(dir / "limited.zip");
    if (!zip.CreateArchive(true)) return 2;
    // The result is left aside because buffering may delay the error; Close() must answer false in
    // either case.
    AddText(zip, "noise.bin", noise);
    if (zip.Close()) return 3;
    if (zip.IsOpen() || openDescriptors() != before) return 4;
    return 0;
  });
  EXPECT_EQ(child.Join(), 0) << "2: not created, 3: reported success, 4: descriptor left open";
  EXPECT_EQ(ReadWholeFile(dir / "limited.zip"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a temporary file is left";
}

}  // namespace
}  // namespace qx
