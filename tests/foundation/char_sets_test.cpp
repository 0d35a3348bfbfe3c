#include "foundation/char_sets.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qx {
namespace {

TEST(CharSets, BuildAndList) {
  EXPECT_EQ(StrToCharSet(""), TQXCharSet{});
  TQXCharSet s = StrToCharSet("aab");
  EXPECT_EQ(CharSetToStr(s), "ab");
  EXPECT_TRUE(ByteInSet('a', s));
  EXPECT_TRUE(CharInSet('b', s));
  EXPECT_FALSE(CharInSet('c', s));
  // Bytes above 7Fh are members by their unsigned value.
  s = StrToCharSet("\xB9\xFF");
  EXPECT_TRUE(CharInSet('\xFF', s));
  EXPECT_EQ(s.bits[0xB9 / 8], 1 << (0xB9 % 8));
  // Only the first Length mod 256 characters are taken.
  EXPECT_EQ(StrToCharSet(std::string(256, 'x')), TQXCharSet{});
}

TEST(CharSets, DefaultKeyStripSet) {
  const std::uint8_t expected[32] = {0x00, 0x26, 0x00, 0x04, 0xFF, 0xFF, 0x00, 0xFC, 0x01, 0x00, 0x00,
                                     0xF8, 0x01, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                     0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(DefaultKeyStripChars().bits[i], expected[i]) << i;
  EXPECT_EQ(KeyStripChars(), DefaultKeyStripChars());
  std::string members = CharSetToStr(KeyStripChars());
  ASSERT_EQ(members.size(), 40u);
  EXPECT_EQ(members.substr(0, 4), "\t\n\r\x1A");
  EXPECT_EQ(members.substr(37), "\x7F\xA0\xB9");
  // The numero sign of Windows-1251 is a member.
  EXPECT_TRUE(CharInSet(platform::Utf8ToAnsi("№")[0], KeyStripChars()));

  // The client replaces the set once; restore it for other tests.
  TQXCharSet saved = KeyStripChars();
  KeyStripChars() = StrToCharSet(platform::Utf8ToAnsi("№#\"[]{}()~^&*-=/\\|:;,. '"));
  EXPECT_EQ(CharSetToStr(KeyStripChars()).size(), 24u);
  KeyStripChars() = saved;
}

TEST(CharSets, RepresentationConversions) {
  EXPECT_EQ(AnsiToShort(std::string(300, 'q')), std::string(255, 'q'));
  EXPECT_EQ(AnsiToOem(""), "");
  EXPECT_EQ(AnsiToOem(platform::Utf8ToAnsi("Жж")), "\x86\xA6");
  EXPECT_EQ(OemToAnsi("\x86\xA6"), platform::Utf8ToAnsi("Жж"));
  // UTF-8 reaches UTF-16 directly: characters the ANSI page lacks survive.
  EXPECT_EQ(UTF8ToWide("\xE6\xBC\xA2\xD0\x96"), u"漢Ж");
  EXPECT_EQ(WideToUTF8(u"漢Ж😀"), "\xE6\xBC\xA2\xD0\x96\xF0\x9F\x98\x80");
  EXPECT_EQ(UTF8ToAnsi("\xE6\xBC\xA2\xD0\x96"), "?\xC6");
  EXPECT_EQ(AnsiToUTF8("\xC6"), "\xD0\x96");
  EXPECT_EQ(WideToAnsi(u"Ж漢"), "\xC6?");
  EXPECT_EQ(RawToWide("\xC6"), u"Ж");
  std::string empty;
  EXPECT_NE(GetStrData(empty), nullptr);
  EXPECT_EQ(*GetStrData(empty), '\0');
}

}  // namespace
}  // namespace qx
