/*
 * Checks the conversions between single-byte pages, UTF-8 and UTF-16, along with the case mapping,
 * identifier comparison and collation for such text. One test compares the upper half of five
 * pages with Python's codecs in a child process, so it needs the interpreter named by QX_PYTHON3.
 * The others compare with fixed values. Literals are UTF-8, so Cyrillic text goes through
 * Utf8ToAnsi before it reaches a function that works on the ANSI page.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "child_process.h"

namespace qx::platform {
namespace {

// The 1251, 866 and KOI8-U tables must agree with an independent decoder:
// python3's codecs, byte by byte for the upper half.
TEST(CodePage, TablesMatchPythonCodecs) {
  struct Page { int cp; const char* py; };
  for (Page p : {Page{CP_WINDOWS_1251, "cp1251"}, Page{CP_OEM_866, "cp866"}, Page{CP_KOI8_U, "koi8_u"},
                 Page{CP_WINDOWS_1252, "cp1252"}, Page{CP_ISO_8859_2, "iso8859_2"}}) {
    // The script prints one code per line for bytes 128 to 255. A byte the page leaves undefined
    // prints 65533, which is U+FFFD, so ByteToWide has to answer that value for it as well.
    std::string cmd = std::string(QX_PYTHON3) +
                      " -c \"import sys\nfor b in range(128,256):\n try: print(ord(bytes([b]).decode('" + p.py +
                      "')))\n except UnicodeDecodeError: print(65533)\"";
    const test::CommandResult r = test::RunCommand(cmd);
    ASSERT_EQ(r.Status, 0) << p.py;
    std::istringstream out(r.Output);
    for (int b = 128; b < 256; ++b) {
      unsigned code = 0;
      ASSERT_TRUE(out >> code) << p.py << " byte " << b;
      EXPECT_EQ(ByteToWide(static_cast<std::uint8_t>(b), p.cp), code) << p.py << " byte " << b;
    }
  }
}

TEST(CodePage, RoundTripsAndDefaults) {
  std::string ansi = Utf8ToAnsi("Заказы");
  EXPECT_EQ(ansi, "\xC7\xE0\xEA\xE0\xE7\xFB");
  EXPECT_EQ(AnsiToUtf8(ansi), "Заказы");
  // The Chinese character has no place in the ANSI page and becomes a single question mark, while
  // its neighbours are kept.
  EXPECT_EQ(WideToAnsi(u"a\u4E2Db"), "a?b");
  // A character beyond U+FFFF takes two UTF-16 units, here D83D and DE00, and has to come back as
  // the same four UTF-8 bytes.
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong form refused
}

TEST(CodePage, CaseMappingOfAnsiAndWide) {
  EXPECT_EQ(AnsiToUtf8(AnsiUpperCase(Utf8ToAnsi("ёлка abc №"))), "ЁЛКА ABC №");
  EXPECT_EQ(AnsiToUtf8(AnsiLowerCase(Utf8ToAnsi("ЇЖАК"))), "їжак");
  // The mapping goes one character to one, so ß stays as it is and does not grow into two letters.
  EXPECT_EQ(WideUpperCase(u"straße ґ"), u"STRAßE Ґ");
}

TEST(CodePage, SameIdentIgnoresCaseOfThePageOnly) {
  EXPECT_TRUE(SameIdent("Form1", "FORM1"));
  EXPECT_TRUE(SameIdent(Utf8ToAnsi("Заказы"), Utf8ToAnsi("ЗАКАЗЫ")));
  EXPECT_TRUE(SameIdent("", ""));
  EXPECT_FALSE(SameIdent("Form1", "Form12"));
  // Only letter case is folded: е and ё remain different letters.
  EXPECT_FALSE(SameIdent(Utf8ToAnsi("елка"), Utf8ToAnsi("ЁЛКА")));
  // The same bytes as UTF-8 are no letters of the page: no folding.
  EXPECT_FALSE(SameIdent("ёлка", "ЁЛКА"));
  // As upper-casing both copies and comparing them, for every pair of bytes.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
      ASSERT_EQ(SameIdent(x, y), AnsiUpperCase(x) == AnsiUpperCase(y)) << a << " " << b;
    }
}

TEST(CodePage, OemConversion) {
  std::string oem = AnsiToOem(Utf8ToAnsi("Привет"));
  EXPECT_EQ(oem, "\x8F\xE0\xA8\xA2\xA5\xE2");
  EXPECT_EQ(AnsiToUtf8(OemToAnsi(oem)), "Привет");
}

TEST(CodePage, FixedCollation) {
  // The expected value is the exact sign, -1, 0 or 1. Case only breaks ties: "abc" comes before
  // "ABC" when case counts, yet "Б" still follows "а". The same table runs through the ANSI and
  // the wide comparison, so the two must agree.
  struct Case { const char* a; const char* b; bool ignoreCase; int expected; };
  const Case cases[] = {
      {"abc", "ABC", true, 0},   {"abc", "ABC", false, -1}, {"1", "a", true, -1},   {"z", "а", true, -1},
      {"е", "ё", true, -1},      {"ё", "ж", true, -1},      {"!", "0", true, -1},   {"ab", "abc", true, -1},
      {"Б", "а", false, 1},      {"і", "й", true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareAnsiCollated(Utf8ToAnsi(c.a), Utf8ToAnsi(c.b), c.ignoreCase), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(CompareWideCollated(Utf8ToWide(c.a), Utf8ToWide(c.b), c.ignoreCase), c.expected) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace qx::platform
