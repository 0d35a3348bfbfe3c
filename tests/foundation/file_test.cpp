/*
 * Exercises TQXFile against real files in a scratch directory: string and buffer transfers,
 * character converters, size and position, pattern search, and the existence checks of QXFileOpen.
 * The tests work on one file object that the fixture names but does not create, so a test first
 * creates the file itself or calls Fill. Results are checked through the object and, for the
 * written formats, also by reading the bytes back from disk.
 */
#include "foundation/file.h"

#include "file_test_support.h"

namespace qx {
namespace {

using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

// The base SetUp runs first, so the short retry settings and the cleared error state are in place
// before f is used. As a member of the derived struct, f is destroyed before the scratch directory
// in the base.
struct FileTest : FileFixture {
  TQXFile f;
  void SetUp() override {
    FileFixture::SetUp();
    f.SetFullFileName(Path("F.QD"));
  }
  // Leaves the file open after the write, so a test that cares about the position sets it
  // afterwards.
  void Fill(const std::string& bytes) {
    f.CreateNamed(true);
    f.WriteRawString(bytes);
  }
};

TEST_F(FileTest, StringsAndBuffers) {
  f.CreateNamed(false);
  const std::string empty, text = "abc";
  EXPECT_EQ(f.WriteShortString(&empty), 1);
  // A short string is a length byte followed by its text: "abc" takes 1 + 3 = 4 bytes, an empty
  // string just the zero length, and a null pointer writes nothing at all.
  EXPECT_EQ(f.WriteShortString(&text), 4);
  EXPECT_EQ(f.WriteShortString(nullptr), 0);
  EXPECT_EQ(f.WriteString("hello", 3), 3);
  EXPECT_EQ(f.WriteString("xy"), 2);
  EXPECT_EQ(f.WriteBuffer(nullptr, 5), 0);
  EXPECT_EQ(f.GetSize(), 10);
  // The sizes add up as 1 + 4 + 3 + 2 = 10. The explicit length keeps the leading zero byte in the
  // expected string, and the octal \3 ends before the "a", which a hex escape would swallow.
  EXPECT_EQ(ReadBytes(Path("F.QD")), std::string("\0\3abchelxy", 10));
  f.SetPosition(0);
  std::string s = "junk";
  EXPECT_EQ(f.ReadShortString(&s), 1);
  EXPECT_EQ(s, "");
  EXPECT_EQ(f.ReadShortString(&s), 4);
  EXPECT_EQ(s, "abc");
  std::string r;
  EXPECT_EQ(f.ReadString(r, -1), 0);  // -1 on an empty string reads nothing
  EXPECT_EQ(f.ReadString(r, 10), 5);  // cut to what was there
  EXPECT_EQ(r, "helxy");
  // At the end of the file nothing is left, and the text of the previous read is cleared rather
  // than kept.
  EXPECT_EQ(f.ReadString(r, 4), 0);
  EXPECT_EQ(r, "");
}

TEST_F(FileTest, ConvertersCountCharactersOfTheirKinds) {
  f.CreateNamed(false);
  f.WriteConverter = &TQXAnsiToWideConverter::Instance();
  // The result counts the three source characters, while the file grows by six bytes, two for each
  // wide character.
  EXPECT_EQ(f.WriteString("abcd", 3), 3);
  EXPECT_EQ(f.GetSize(), 6);
  EXPECT_EQ(ReadBytes(Path("F.QD")), std::string("a\0b\0c\0", 6));
  f.SetPosition(0);
  f.ReadConverter = &TQXWideToAnsiConverter::Instance();
  std::string s(10, ' ');
  EXPECT_EQ(f.ReadString(s, 6), 3);
  EXPECT_EQ(s, "abc");
}

TEST_F(FileTest, SizePositionAndExistence) {
  TQXFile nameless;
  EXPECT_FALSE(nameless.Exists());
  EXPECT_FALSE(f.Exists());
  Fill("0123456789");
  EXPECT_TRUE(f.Exists());
  f.SetPosition(4);
  EXPECT_EQ(f.GetSize(), 10);
  EXPECT_EQ(f.GetPosition(), 4);
  f.SetSize(6);
  EXPECT_EQ(f.GetSize(), 6);
  f.CloseFile();
  EXPECT_TRUE(f.Exists());
  f.DeleteFile();
  EXPECT_FALSE(f.Exists());
  // The file is closed and deleted by now. The message joins the method, the full file name and
  // the reason with carriage returns.
  EXPECT_QX_ERROR(f.UpdateSystemCache(0, 10), "TQXFile.UpdateSystemCache\r" + Path("F.QD") + "\rFile must be opened");
}

TEST_F(FileTest, FindForwardAndBackward) {
  // The pattern "aab" overlaps a failed partial match at offset 1; one-byte
  // patterns sit at the first and last byte; a chunk border is crossed.
  std::string data = "xaaab" + std::string(5000, '.') + "q" + std::string(3000, '-') + "aab" + "z";
  Fill(data);
  const std::int64_t size = f.GetSize();
  f.SetPosition(7);
  struct Case {
    std::string pattern;
    int origin;
    bool forward;
    std::int64_t from;  // position for origin 1
    std::int64_t expected;
  };
  // The data is 5 + 5000 + 1 + 3000 + 3 + 1 = 8010 bytes long, which puts "q" at 5005, the second
  // "aab" at 8006 and "z" at 8009.
  const std::int64_t q = 5005, last = size - 1, aab2 = size - 4;
  // Origin 0 searches from the start, 1 from the current position and 2 from the end. Going
  // backwards, a start at 8007 passes over the match at 8006 and falls back to 2, while a start at
  // 8008 still takes it.
  const Case cases[] = {
      {"aab", 0, true, 0, 2},
      {"aab", 1, true, 3, aab2},
      {"aab", 2, false, 0, aab2},
      {"aab", 1, false, aab2 + 1, 2},   // the later match does not fit before the start point
      {"aab", 1, false, aab2 + 2, aab2},
      {"x", 0, true, 0, 0},
      {"x", 1, false, 0, -1},            // backwards from position 0
      {"x", 1, false, 1, 0},
      {"z", 2, false, 0, last},
      {"z", 1, true, last, last},
      {"q", 0, true, 0, q},
      {".q-", 2, false, 0, q - 1},
      {"aab", 2, true, 0, -1},           // forwards from the end
      {"aab", 0, false, 0, -1},          // backwards from the start
      {"nope", 0, true, 0, -1},
      {std::string(size + 1, 'a'), 0, true, 0, -1},
  };
  for (const Case& c : cases) {
    // For origins 0 and 2 the position is an unrelated 7, which must not affect the result.
    f.SetPosition(c.origin == 1 ? c.from : 7);
    const std::int64_t before = f.GetPosition();
    EXPECT_EQ(f.Find(c.pattern.data(), c.pattern.size(), c.origin, c.forward), c.expected)
        << c.pattern.substr(0, 5) << " " << c.origin << c.forward << " " << c.from;
    // Find puts the position back whether or not it found the pattern.
    EXPECT_EQ(f.GetPosition(), before);
  }
  EXPECT_EQ(f.Find(nullptr, 3, 0, true), -1);
  EXPECT_EQ(f.Find("a", 0, 0, true), -1);
  f.CloseFile();
  EXPECT_QX_ERROR(f.Find("a", 1, 0, true), "File must be opened");
}

TEST_F(FileTest, QXFileOpenChecksExistence) {
  // The third argument says whether the file has to exist. With true a missing file is an error;
  // with false the file is created and an existing one is the error, so the order of these calls
  // matters.
  EXPECT_QX_ERROR(QXFileOpen(nullptr, f, true, false, kOpenReadWriteShared), "QXFileOpen\r" + dir.Path() + "\rF.QD\rFile does not exist");
  QXFileOpen(nullptr, f, false, false, 0);
  f.CloseFile();
  EXPECT_QX_ERROR(QXFileOpen(nullptr, f, false, false, 0), "File already exists");
  QXFileOpen(nullptr, f, true, false, kOpenReadWriteShared);
  EXPECT_TRUE(f.IsOpen());
}

}  // namespace
}  // namespace qx
