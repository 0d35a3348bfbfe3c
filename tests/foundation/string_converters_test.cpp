/*
 * Checks the string converters and the length-prefixed text images built on them. Converters are
 * shared instances, reached by class or chosen by source and target character width, and the image
 * functions take such a width. The tests go from whole images to single conversions, in-place
 * conversions and raw byte forms, mostly against literal bytes, and one compares against Python's
 * own encoder. Unsupported conversions are expected to throw rather than return something.
 */
#include "foundation/string_converters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "child_process.h"
#include "foundation/object.h"
#include "platform/abstract_error.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include "ansi_text.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using qx::test::A;

// Two digits and the terminator fill the three-character buffer exactly. The bytes are unsigned,
// so a value such as 0xFF prints as ff with no sign extension.
std::string Hex(const Bytes& b) {
  std::string r;
  char two[3];
  for (auto c : b) {
    std::snprintf(two, sizeof two, "%02x", c);
    r += two;
  }
  return r;
}

// Runs a python3 expression over the bytes (as `b`) and returns what it
// prints.
std::string Python(const std::string& expr, const Bytes& input) {
  // The expression sits inside double quotes on the command line, so it must not contain any
  // itself. Empty input is passed as '' so that sys.argv[1] still exists.
  std::string cmd = std::string(QX_PYTHON3) + " -c \"import sys,struct; b=bytes.fromhex(sys.argv[1]); print(" +
                    expr + ")\" " + (input.empty() ? "''" : Hex(input));
  std::string out = test::RunCommand(cmd).Output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The first-error state is not tied to a test object, so it is cleared on both sides of each test
// that may raise.
struct ConverterTest : ::testing::Test {
  void SetUp() override { ClearFirstError(); }
  void TearDown() override { ClearFirstError(); }
};

TEST_F(ConverterTest, ImagesOfAChosenWidth) {
  // An image is one width byte, a four-byte little-endian count of text bytes, then the text: 1 +
  // 4 + 2 * 2 = 9.
  Bytes buf(GetStrBufferSize(1, "Ab"));
  ASSERT_EQ(buf.size(), 9u);
  EXPECT_EQ(WriteStrBuffer(1, buf.data(), "Ab"), 9);
  EXPECT_EQ(buf, (Bytes{1, 4, 0, 0, 0, 'A', 0, 'b', 0}));
  std::string s;
  EXPECT_EQ(ReadStrBuffer(1, buf.data(), 9, s), 9);
  EXPECT_EQ(s, "Ab");
  // Width 0 reads only byte-wide images.
  s = "keep";
  // A refused width is reported as 0 bytes read, and the target keeps its old value.
  EXPECT_EQ(ReadStrBuffer(0, buf.data(), 9, s), 0);
  EXPECT_EQ(s, "keep");

  Bytes empty(GetStrBufferSize(0, ""));
  EXPECT_EQ(WriteStrBuffer(0, empty.data(), ""), 5);
  EXPECT_EQ(empty, (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(WriteStrBuffer(0, nullptr, "x"), 0);
  // Width 1 reads a byte-wide image too.
  EXPECT_EQ(ReadStrBuffer(1, empty.data(), 5, s), 5);
  EXPECT_EQ(s, "");

  // Five header bytes plus ten characters: 5 + 20 when wide, 5 + 10 when byte-wide.
  EXPECT_EQ(GetBufferSize(TQXAnsiToWideConverter::Instance(), std::string(10, 'x')), 25);
  EXPECT_EQ(GetBufferSize(TQXAnsiToAnsiConverter::Instance(), std::string(10, 'x')), 15);
  // The UTF-8 kind has no character size; its buffer still fits what is
  // written.
  const auto& toUtf8 = TQXAnsiToUTF8Converter::Instance();
  Bytes u(GetBufferSize(toUtf8, "abc"));
  EXPECT_EQ(WriteBuffer(toUtf8, u.data(), "abc"), static_cast<std::int32_t>(u.size()));

  // Several texts in a row, each advancing offset and pointer.
  Bytes row(GetStrBufferSize(1, A("Жук")) + GetStrBufferSize(0, "z"));
  std::uint32_t offset = 0;
  std::uint8_t* p = row.data();
  WriteStrBufferAdvance(1, offset, p, A("Жук"));
  WriteStrBufferAdvance(0, offset, p, "z");
  // The wide image takes 5 + 6 bytes and the narrow one 5 + 1, so both steps together end at 17.
  EXPECT_EQ(offset, row.size());
  std::uint32_t roff = 0;
  const std::uint8_t* rp = row.data();
  std::string first, second;
  ReadStrBufferAdvance(1, roff, rp, static_cast<std::int64_t>(row.size()), first);
  // The limit is what remains from the current pointer, here 17 - 11 = 6, not the size of the
  // whole row.
  ReadStrBufferAdvance(1, roff, rp, static_cast<std::int64_t>(row.size() - roff), second);
  EXPECT_EQ(first, A("Жук"));
  EXPECT_EQ(second, "z");
  EXPECT_EQ(roff, row.size());
  // A cut image is refused, not read past its end.
  EXPECT_THROW(ReadStrBuffer(1, row.data(), 8, s), TQXException);
}

TEST_F(ConverterTest, WideImageMatchesPython) {
  // Every byte of Windows-1251 with a character, as a wide image.
  std::string text;
  // 0x98 has no character in this code page, and Python's strict decoding would fail on it. The
  // other 254 values give an image of 5 + 508 bytes.
  for (int c = 1; c < 256; ++c)
    if (c != 0x98) text += static_cast<char>(c);
  Bytes img(GetStrBufferSize(1, text));
  WriteStrBuffer(1, img.data(), text);
  Bytes raw(text.begin(), text.end());
  // The < in the format gives little-endian order without padding, so the count follows the width
  // byte directly, as in the image.
  std::string expected = Python(
      "(struct.pack('<Bi', 1, 2*len(b)) + b.decode('cp1251').encode('utf-16-le')).hex()", raw);
  EXPECT_EQ(Hex(img), expected);
  // And back through the Unicode-to-ANSI direction.
  std::string back;
  EXPECT_EQ(ReadStrBuffer(1, img.data(), static_cast<std::int64_t>(img.size()), back),
            static_cast<std::int32_t>(img.size()));
  EXPECT_EQ(back, text);
}

TEST_F(ConverterTest, ConversionsByClass) {
  std::u16string w;
  std::string a;
  TQXAnsiToWideConverter::Instance().Convert(A("Жук"), w);
  EXPECT_EQ(w, u"Жук");
  TQXWideToAnsiConverter::Instance().Convert(std::u16string(u"Жук漢"), a);
  // The Han character has no place in the ANSI page and becomes a question mark.
  EXPECT_EQ(a, A("Жук?"));
  // UTF-8 reaches UTF-16 directly: characters the ANSI page lacks survive,
  // and those it has come out unchanged.
  TQXUTF8ToUnicodeConverter::Instance().Convert(std::string("\xE6\xBC\xA2\xD0\x96"), w);
  EXPECT_EQ(w, u"漢Ж");
  TQXUnicodeToUTF8Converter::Instance().Convert(std::u16string(u"漢Ж"), a);
  EXPECT_EQ(a, "\xE6\xBC\xA2\xD0\x96");
  TQXUTF8ToAnsiConverter::Instance().Convert(std::string("\xE6\xBC\xA2\xD0\x96"), a);
  EXPECT_EQ(a, A("?Ж"));
  TQXAnsiToUTF8Converter::Instance().Convert(A("Ж"), a);
  EXPECT_EQ(a, "\xD0\x96");

  char16_t wc = 0;
  const char byte = A("Ж")[0];
  TQXAnsiToWideConverter::Instance().ConvertChar(&byte, &wc);
  EXPECT_EQ(wc, u'Ж');
  char out = 0;
  TQXWideToAnsiConverter::Instance().ConvertChar(&wc, &out);
  EXPECT_EQ(out, byte);
  // A UTF-8 character may take several bytes, so this converter offers no one-character
  // conversion.
  EXPECT_THROW(TQXUTF8ToAnsiConverter::Instance().ConvertChar(&byte, &out), platform::EAbstractError);
  // The wrong representation for a converter's kinds.
  EXPECT_THROW(TQXAnsiToWideConverter::Instance().Convert(std::string("x"), a), platform::EAbstractError);

  ConvertAnsiToWide(TQXAnsiToWideConverter::Instance(), "ab", w);
  EXPECT_EQ(w, u"ab");
  ConvertWideToAnsi(TQXWideToAnsiConverter::Instance(), u"ab", a);
  EXPECT_EQ(a, "ab");
  ConvertAnsi(TQXAnsiToAnsiConverter::Instance(), "ab", a);
  EXPECT_EQ(a, "ab");
  try {
    // The Wide and Unicode targets both hold UTF-16 but count as different kinds: this helper
    // takes the first and refuses the second with a library error.
    ConvertAnsiToWide(TQXAnsiToUnicodeConverter::Instance(), "ab", w);
    FAIL();
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("Incompatible type for TQXUnicodeString"), std::string::npos) << e.what();
  }
}

TEST_F(ConverterTest, ChoosingByWidth) {
  // The arguments are the source width, then the target width. Addresses are compared because each
  // converter class hands out one shared instance.
  EXPECT_EQ(&GetConverterClass(0, 0), &TQXAnsiToAnsiConverter::Instance());
  EXPECT_EQ(&GetConverterClass(0, 1), &TQXAnsiToWideConverter::Instance());
  EXPECT_EQ(&GetConverterClass(1, 0), &TQXWideToAnsiConverter::Instance());
  EXPECT_EQ(&GetConverterClass(1, 1), &TQXWideToWideConverter::Instance());
  // An unknown width does not fail at the choice itself. The base converter comes back, and its
  // first real use throws.
  const TQXStringConverter& none = GetConverterClass(2, 0);
  EXPECT_EQ(&none, &TQXStringConverter::Instance());
  std::string s;
  EXPECT_THROW(none.SourceClass(), platform::EAbstractError);
  EXPECT_THROW(WriteStrBuffer(2, &s, "x"), platform::EAbstractError);
}

TEST_F(ConverterTest, InPlaceConversions) {
  // ANSI text converted in place holds its UTF-16 bytes.
  std::string s = A("Жb");
  // The result is the byte length after conversion: two ANSI bytes become four, with U+0416 stored
  // as 16 04.
  EXPECT_EQ(TQXAnsiToWideConverter::Instance().ConvertSourceInPlace(s), 4);
  // The literal is split because b is a hex digit and would join the \x04 escape. The explicit
  // length keeps the closing zero byte.
  EXPECT_EQ(s, std::string("\x16\x04" "b\0", 4));
  std::string empty;
  EXPECT_EQ(TQXAnsiToWideConverter::Instance().ConvertSourceInPlace(empty), 0);
  // Wide text converted to ANSI in place: 3 bytes in 2 wide characters.
  std::u16string w = u"Жbc";
  // Three bytes need two 16-bit units, so the string's size rounds up and only the returned 3
  // tells where the text ends.
  EXPECT_EQ(TQXWideToAnsiConverter::Instance().ConvertSourceInPlace(w), 3);
  ASSERT_EQ(w.size(), 2u);
  // The first byte goes in the low half: 0xC6 and 'b' (0x62) make 0x62C6.
  EXPECT_EQ(w[0], static_cast<char16_t>(0xC6 | ('b' << 8)));
  // The copying converters only report the byte length.
  std::u16string copy = u"xyz";
  EXPECT_EQ(TQXWideToWideConverter::Instance().ConvertSourceInPlace(copy), 6);
  EXPECT_EQ(copy, u"xyz");
  EXPECT_THROW(TQXUTF8ToAnsiConverter::Instance().ConvertSourceInPlace(s), platform::EAbstractError);

  // The reverse: a target variable holding source-encoded bytes.
  std::string t(std::string("\x16\x04" "b\0", 4));
  // Here the result is the length of the source bytes found in the variable, 4, although the
  // converted text has only 2. ConvertSourceInPlace reports the length after conversion instead.
  EXPECT_EQ(TQXWideToAnsiConverter::Instance().ConvertTargetInPlace(t), 4);
  EXPECT_EQ(t, A("Жb"));
  std::u16string wt = {static_cast<char16_t>(0xC6 | ('b' << 8))};
  EXPECT_EQ(TQXAnsiToWideConverter::Instance().ConvertTargetInPlace(wt), 2);
  EXPECT_EQ(wt, u"Жb");
  EXPECT_THROW(TQXAnsiToAnsiConverter::Instance().ConvertTargetInPlace(t), platform::EAbstractError);
}

TEST_F(ConverterTest, RawForms) {
  const std::string text = A("Жb");
  const std::string utf16("\x16\x04" "b\0", 4);
  // The two raw forms are listed apart because they need not match: the wide-to-ANSI converter
  // writes ANSI bytes but reads UTF-16, while the UTF-8-to-ANSI one uses UTF-8 both ways.
  struct Row {
    const TQXStringConverter* conv;
    std::string toRaw;    // ToRawBytes(text)
    std::string fromRaw;  // the raw form FromRawBytes turns back into text
  } rows[] = {
      {&TQXAnsiToWideConverter::Instance(), utf16, utf16},
      {&TQXAnsiToUnicodeConverter::Instance(), utf16, utf16},
      {&TQXWideToAnsiConverter::Instance(), text, utf16},
      {&TQXUnicodeToAnsiConverter::Instance(), text, text},
      {&TQXAnsiToAnsiConverter::Instance(), text, text},
      {&TQXWideToWideConverter::Instance(), utf16, utf16},
      {&TQXUTF8ToAnsiConverter::Instance(), "\xD0\x96" "b", "\xD0\x96" "b"},
      {&TQXUnicodeToUTF8Converter::Instance(), "\xD0\x96" "b", "\xD0\x96" "b"},
  };
  for (const Row& r : rows) {
    std::string raw, back;
    r.conv->ToRawBytes(text, raw);
    // The class name in the failure message tells which row failed, since all rows share these
    // checks.
    EXPECT_EQ(raw, r.toRaw) << r.conv->ClassName();
    r.conv->FromRawBytes(r.fromRaw, back);
    EXPECT_EQ(back, text) << r.conv->ClassName();
  }
}

TEST_F(ConverterTest, OversizedTextOverflows) {
  // 2^30 characters as UTF-16 would not leave room for the header.
  std::string big(static_cast<std::size_t>(1) << 30, 'x');
  EXPECT_THROW(GetStrBufferSize(1, big), platform::EIntOverflow);
}

}  // namespace
}  // namespace qx
