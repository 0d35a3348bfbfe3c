#include "documents/compound_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "foundation/byte_order.h"
#include "xls_test_support.h"

namespace qx {
namespace {

using xlstest::ErrorOf;
using xlstest::ReadFileBytes;
using xlstest::ScratchPath;

class TestCompoundFile : public TQXCompoundFile {
 public:
  std::u16string GetStreamName() const override { return u"Workbook"; }
  bool IsStreamName(const std::u16string& name) const override { return name == u"Workbook"; }
};

std::vector<std::uint8_t> Pattern(size_t n) {
  std::vector<std::uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 512) & 0xFF);
  return v;
}

std::string Build(const std::vector<std::uint8_t>& stream) {
  TestCompoundFile cf;
  cf.StreamData() = stream;
  std::string image;
  EXPECT_TRUE(cf.WriteToBytes(image));
  return image;
}

std::uint32_t U32At(const std::string& s, size_t off) {
  return GetLE32(reinterpret_cast<const std::uint8_t*>(s.data()) + off);
}

// Sector counts of the writer's layout: stream sectors b give FAT sectors e
// and DIFAT sectors g, and the file is 512 x (2 + b + e + g) bytes.
struct LayoutCase {
  size_t streamBytes;
  std::uint32_t paddedSectors, fatSectors, difatSectors;
};

class CompoundLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CompoundLayout, WritesTheSectorFATAndDIFATCounts) {
  const LayoutCase c = GetParam();
  const std::string image = Build(Pattern(c.streamBytes));
  const std::uint32_t b = c.paddedSectors, e = c.fatSectors, g = c.difatSectors;
  ASSERT_EQ(image.size(), 512ull * (2 + b + e + g));
  EXPECT_EQ(U32At(image, 44), e);                                   // NumberFATSectors
  EXPECT_EQ(U32At(image, 72), g);                                   // NumberDIFATSectors
  EXPECT_EQ(U32At(image, 68), g ? b + 1 + e : kCFBEndOfChain);      // FirstDIFATSectorLocation
  EXPECT_EQ(U32At(image, 48), 0u);                                  // directory in sector 0
  EXPECT_EQ(U32At(image, 512 + 128 + 116), 1u);                     // stream starts in sector 1
  EXPECT_EQ(U32At(image, 512 + 128 + 120), 512u * b);               // stated (padded) size
  // Header slots: FAT sectors follow the stream; unused slots are free.
  for (std::uint32_t k = 0; k < 109; ++k)
    EXPECT_EQ(U32At(image, 76 + 4 * k), k < e ? b + 1 + k : kCFBFreeSect) << "slot " << k;
  // The FAT: stream chain, end of chain, FATSECT for the FAT, DIFSECT after,
  // and free slots up to the end of the last FAT sector.
  auto fatEntry = [&](std::uint32_t i) {
    const std::uint32_t sector = b + 1 + i / 128;  // FAT sectors are consecutive
    return U32At(image, 512 + 512ull * sector + 4 * (i % 128));
  };
  EXPECT_EQ(fatEntry(0), kCFBEndOfChain);
  EXPECT_EQ(fatEntry(1), b > 1 ? 2u : kCFBEndOfChain);
  EXPECT_EQ(fatEntry(b), kCFBEndOfChain);
  EXPECT_EQ(fatEntry(b + 1), kCFBFatSect);
  EXPECT_EQ(fatEntry(b + e), kCFBFatSect);
  if (g) {
    EXPECT_EQ(fatEntry(b + e + 1), kCFBDifSect);
  }
  for (std::uint32_t i = b + e + g + 1; i < 128 * e; ++i) ASSERT_EQ(fatEntry(i), kCFBFreeSect) << i;
  if (g) {
    // One DIFAT sector: the FAT sectors beyond the header's 109, free slots,
    // and ENDOFCHAIN in its last slot.
    const size_t difat = 512 + 512ull * (b + 1 + e);
    for (std::uint32_t l = 0; l < 127; ++l)
      EXPECT_EQ(U32At(image, difat + 4 * l), l < e - 109 ? b + 110 + l : kCFBFreeSect) << l;
    EXPECT_EQ(U32At(image, difat + 508), kCFBEndOfChain);
  }

  // Reading back gives the padded stream: the data, then zeros.
  TestCompoundFile back;
  ASSERT_TRUE(back.ReadFromBytes({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}));
  ASSERT_EQ(back.StreamData().size(), 512ull * b);
  const auto data = Pattern(c.streamBytes);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.StreamData().begin()));
  EXPECT_TRUE(std::all_of(back.StreamData().begin() + data.size(), back.StreamData().end(),
                          [](std::uint8_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CompoundLayout,
    ::testing::Values(LayoutCase{1, 8, 1, 0},                    // 5632-byte file
                      LayoutCase{4097, 9, 1, 0},                 // padded to 4608, not 8192
                      LayoutCase{126 * 512, 126, 1, 0},          // d = 127 fits one FAT sector
                      LayoutCase{127 * 512, 127, 2, 0},          // one more needs two
                      LayoutCase{(109 * 127 - 1) * 512ull, 109 * 127 - 1, 109, 0},
                      LayoutCase{109 * 127 * 512ull, 109 * 127, 110, 1},
                      LayoutCase{13969 * 512ull, 13969, 111, 1}),  // 110 FAT sectors are one short
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      return "stream_of_" + std::to_string(info.param.streamBytes) + "_bytes";
    });

TEST(CompoundFile, OneByteStreamIsTheFixedLayout) {
  const std::string image = Build({0x42});
  ASSERT_EQ(image.size(), 5632u);
  EXPECT_EQ(image.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  const auto* dir = reinterpret_cast<const std::uint8_t*>(image.data()) + 512;
  // Root entry: name, type 5, red, child 1, the workbook CLSID, no start.
  EXPECT_EQ(GetLE16(dir), u'R');
  EXPECT_EQ(GetLE16(dir + 64), 22);
  EXPECT_EQ(dir[66], 5);
  EXPECT_EQ(dir[67], 0);
  EXPECT_EQ(GetLE32(dir + 76), 1u);
  EXPECT_EQ(std::memcmp(dir + 80, "\x20\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16), 0);
  EXPECT_NE(GetLE64(dir + 108), 0u);
  EXPECT_EQ(GetLE32(dir + 116), kCFBNoStream);
  // Stream entry: "Workbook", type 2, black, 4096 bytes from sector 1.
  const auto* st = dir + 128;
  EXPECT_EQ(GetLE16(st + 64), 18);
  EXPECT_EQ(st[66], 2);
  EXPECT_EQ(st[67], 1);
  EXPECT_EQ(GetLE32(st + 68), kCFBNoStream);
  EXPECT_EQ(GetLE32(st + 120), 4096u);
  // Entries 2 and 3 are empty.
  EXPECT_EQ(GetLE16(dir + 256 + 64), 0);
  EXPECT_EQ(GetLE32(dir + 256 + 116), 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(image[1024]), 0x42);
}

TEST(CompoundFile, EmptyStreamWritesNothing) {
  TestCompoundFile cf;
  std::string image = "untouched";
  EXPECT_FALSE(cf.WriteToBytes(image));
  EXPECT_EQ(image, "untouched");
  cf.FileName = ScratchPath("empty.cfb");
  EXPECT_FALSE(cf.SaveToFile());
  EXPECT_FALSE(std::filesystem::exists(cf.FileName));
}

// olefile, strict, lists exactly the one stream and reads the same bytes, for
// the plain layout and for the one with a DIFAT sector.
TEST(CompoundFile, OlefileReadsWhatWeWrite) {
  for (size_t sectors : {size_t{1}, size_t{13969}}) {
    TestCompoundFile cf;
    cf.StreamData() = Pattern(sectors * 512 - 3);
    cf.FileName = ScratchPath("ole-" + std::to_string(sectors) + ".cfb");
    ASSERT_TRUE(cf.SaveToFile());
    const std::string out = cf.FileName + ".stream";
    auto r = xlstest::RunPython("compound_check.py", {cf.FileName, out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Workbook\n");
    auto expected = Pattern(sectors * 512 - 3);
    expected.resize(std::max<size_t>(sectors * 512, 4096), 0);
    EXPECT_EQ(ReadFileBytes(out), expected);
  }
}

TEST(CompoundFile, SaveAndLoadThroughFiles) {
  TestCompoundFile cf;
  cf.StreamData() = Pattern(5000);
  cf.FileName = ScratchPath("roundtrip.cfb");
  ASSERT_TRUE(cf.SaveToFile());
  TestCompoundFile back;
  back.FileName = cf.FileName;
  ASSERT_TRUE(back.LoadFromFile());
  EXPECT_EQ(back.StreamData().size(), 5120u);
  EXPECT_NE(back.GetReport().find("Header.NumberFATSectors: 1 [00000001]"), std::string::npos);
  TestCompoundFile none;
  EXPECT_FALSE(none.LoadFromFile());
  none.FileName = ScratchPath("missing.cfb");
  EXPECT_NE(ErrorOf([&] { none.LoadFromFile(); }).find("File does not exist"), std::string::npos);
  TestCompoundFile bad;
  bad.StreamData() = {1};
  bad.FileName = ScratchPath("no-such-dir/x.cfb");
  EXPECT_NE(ErrorOf([&] { bad.SaveToFile(); }).find("Directory does not exist"), std::string::npos);
}

// A save that cannot write every byte answers false and leaves the earlier
// file under the name as it was, with no partial companion left behind.
TEST(CompoundFile, FailedWriteKeepsTheOldFile) {
  const std::string path = ScratchPath("limited.cfb");
  xlstest::WriteFileBytes(path, "previous content");
  test::ChildProcess child([&](test::ChildProcess&) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &lim);
    TestCompoundFile cf;
    cf.StreamData() = Pattern(100000);
    cf.FileName = path;
    return cf.SaveToFile() ? 1 : 0;
  });
  EXPECT_EQ(child.Join(), 0) << "the save reported success";
  auto bytes = ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "previous content");
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_NE(e.path().filename().string().rfind("limited.cfb.~", 0), 0u) << "temporary left: " << e.path();
}

// Builds a compound file by hand: header, then sectors given in order.
struct HandMade {
  std::string image;
  explicit HandMade(TQXCompoundFileHeader h, const std::vector<std::string>& sectors) {
    std::uint8_t hb[512];
    h.EncodeTo(hb);
    image.assign(reinterpret_cast<char*>(hb), 512);
    for (const auto& s : sectors) {
      std::string sec = s;
      sec.resize(512, '\0');
      image += sec;
    }
  }
  std::span<const std::uint8_t> Bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
  }
};

std::string Sector32(std::initializer_list<std::uint32_t> entries, std::uint32_t fill = kCFBFreeSect) {
  std::string s(512, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(s.data());
  for (int i = 0; i < 128; ++i) PutLE32(p + 4 * i, fill);
  int i = 0;
  for (auto v : entries) PutLE32(p + 4 * i++, v);
  return s;
}

std::string DirSector(std::vector<TQXCompoundFileDirectory> entries) {
  std::string s(512, '\0');
  for (size_t i = 0; i < entries.size() && i < 4; ++i)
    entries[i].EncodeTo(reinterpret_cast<std::uint8_t*>(s.data()) + 128 * i);
  return s;
}

TQXCompoundFileDirectory Entry(const std::u16string& name, std::uint8_t type, std::uint32_t start,
                               std::uint32_t size) {
  TQXCompoundFileDirectory d;
  d.InitDefaults(name);
  d.ObjectType = type;
  d.StartingSectorLocation = start;
  d.StreamSize = size;
  return d;
}

TQXCompoundFileHeader BaseHeader(std::uint32_t fatSector) {
  TQXCompoundFileHeader h;
  h.InitDefaults();
  h.NumberFATSectors = 1;
  h.FAT[0] = fatSector;
  return h;
}

// A small stream lives in the mini stream. Its mini sectors (3 then 0) and
// the root's sectors (4 then 2) are out of order, so only reading along both
// chains gives the right bytes.
TEST(CompoundFile, ReadsASmallStreamAlongTheMiniChains) {
  // Sectors: 0 dir, 1 FAT, 2 root part 2, 3 MiniFAT, 4 root part 1.
  std::string rootPart1(512, '\0'), rootPart2(512, '\0');
  std::memset(rootPart1.data() + 0 * 64, 'B', 64);   // mini 0
  std::memset(rootPart1.data() + 3 * 64, 'x', 64);   // mini 3 (unused)
  std::memset(rootPart2.data() + 3 * 64, 'A', 64);   // mini 11 = sector 2, slot 3
  TQXCompoundFileHeader h = BaseHeader(1);
  h.FirstMiniFATSectorLocation = 3;
  h.NumberMiniFATSectors = 1;
  // Root chain 4 -> 2; the FAT marks itself and the MiniFAT.
  std::string fat = Sector32({kCFBEndOfChain, kCFBFatSect, kCFBEndOfChain, kCFBEndOfChain, 2});
  // Stream: mini 11 -> 0.
  std::vector<std::uint32_t> mini(12, kCFBFreeSect);
  mini[11] = 0;
  mini[0] = kCFBEndOfChain;
  std::string minifat = Sector32({});
  for (size_t i = 0; i < mini.size(); ++i) PutLE32(reinterpret_cast<std::uint8_t*>(minifat.data()) + 4 * i, mini[i]);
  auto root = Entry(u"Root Entry", 5, 4, 1024);
  auto stream = Entry(u"Workbook", 2, 11, 100);
  HandMade file(h, {DirSector({root, stream}), fat, rootPart2, minifat, rootPart1});
  TestCompoundFile cf;
  ASSERT_TRUE(cf.ReadFromBytes(file.Bytes()));
  ASSERT_EQ(cf.StreamData().size(), 100u);
  EXPECT_EQ(std::string(cf.StreamData().begin(), cf.StreamData().end()), std::string(64, 'A') + std::string(36, 'B'));
}

// A large stream whose sectors are not in file order is read along its chain.
TEST(CompoundFile, ReadsALargeStreamAlongTheFATChain) {
  // Sectors: 0 dir, 1 FAT, 2..10 stream in the order 10, 2, 3, ..., 9.
  std::vector<std::string> sectors = {"", Sector32({})};
  for (int i = 2; i <= 10; ++i) sectors.push_back(std::string(512, static_cast<char>('a' + i)));
  std::string fat = Sector32({kCFBEndOfChain, kCFBFatSect, 3, 4, 5, 6, 7, 8, 9, kCFBEndOfChain, 2});
  sectors[1] = fat;
  sectors[0] = DirSector({Entry(u"Root Entry", 5, kCFBEndOfChain, 0), Entry(u"Workbook", 2, 10, 4608)});
  HandMade file(BaseHeader(1), sectors);
  TestCompoundFile cf;
  ASSERT_TRUE(cf.ReadFromBytes(file.Bytes()));
  ASSERT_EQ(cf.StreamData().size(), 4608u);
  EXPECT_EQ(cf.StreamData()[0], 'a' + 10);
  EXPECT_EQ(cf.StreamData()[512], 'a' + 2);
  EXPECT_EQ(cf.StreamData()[4607], 'a' + 9);
}

TEST(CompoundFile, RefusesBadFiles) {
  struct Case {
    const char* what;
    std::string image;
    const char* message;  // empty: ReadFromBytes answers false
  };
  std::vector<Case> cases;
  cases.push_back({"100 bytes", std::string(100, '\0'), "Unknown format"});
  std::string good = Build(Pattern(10));
  std::string badSig = good;
  badSig[0] = 'X';
  cases.push_back({"signature", badSig, "Unknown format"});
  std::string v4 = good;
  v4[26] = 4;
  v4[30] = 12;
  cases.push_back({"version 4", v4, "Unsupported format"});
  // The stream entry moved to a second directory sector.
  {
    std::string dir2 = DirSector({Entry(u"Workbook", 2, 2, 4096)});
    std::string fat = Sector32({3, kCFBFatSect, 4, kCFBEndOfChain, kCFBEndOfChain});
    HandMade f(BaseHeader(1), {DirSector({Entry(u"Root Entry", 5, kCFBEndOfChain, 0)}), fat, std::string(512, 'z'),
                               dir2, std::string(512, 'z')});
    cases.push_back({"second directory sector", f.image, "Stream not found"});
  }
  // A FAT chain that loops back: 2 -> 3 -> 2.
  {
    std::string fat = Sector32({kCFBEndOfChain, kCFBFatSect, 3, 2});
    HandMade f(BaseHeader(1), {DirSector({Entry(u"Root Entry", 5, kCFBEndOfChain, 0), Entry(u"Workbook", 2, 2, 8192)}),
                               fat, std::string(512, 'p'), std::string(512, 'q')});
    cases.push_back({"looping chain", f.image, "Invalid sector chain"});
  }
  // A chain that ends before the stated size.
  {
    std::string fat = Sector32({kCFBEndOfChain, kCFBFatSect, kCFBEndOfChain});
    HandMade f(BaseHeader(1), {DirSector({Entry(u"Root Entry", 5, kCFBEndOfChain, 0), Entry(u"Workbook", 2, 2, 8192)}),
                               fat, std::string(512, 'p')});
    cases.push_back({"short chain", f.image, "Invalid sector chain"});
  }
  // A DIFAT chain that points at itself with a huge stated count ends.
  {
    TQXCompoundFileHeader h = BaseHeader(1);
    h.NumberFATSectors = 2;
    h.FirstDIFATSectorLocation = 2;
    h.NumberDIFATSectors = 1000000;
    std::string difat = Sector32({1});
    PutLE32(reinterpret_cast<std::uint8_t*>(difat.data()) + 508, 2);
    HandMade f(h, {DirSector({}), Sector32({kCFBEndOfChain, kCFBFatSect, kCFBDifSect}), difat});
    cases.push_back({"looping DIFAT", f.image, "Invalid sector chain"});
  }
  // A file cut short says so.
  cases.push_back({"truncated", good.substr(0, 512 * 4), "Compound file is truncated"});

  for (const auto& c : cases) {
    TestCompoundFile cf;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.image.data()), c.image.size());
    EXPECT_NE(ErrorOf([&] { cf.ReadFromBytes(bytes); }).find(c.message), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace qx
