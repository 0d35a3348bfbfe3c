/*
 * These tests drive the string kinds through one shared interface, where each kind is a single
 * object that carries out the operations for byte strings or for 16-bit strings. Results mostly
 * arrive in a caller's string, and positions are 1-based with 0 for not found. Two sorts of
 * refusal are told apart: an operation a kind lacks raises EAbstractError, while incompatible
 * kinds and damaged images raise TQXException. Tests that provoke the second sort clear the
 * recorded first error around it. The free functions ending in A or W take the kind as their first
 * argument and reach the same operations for byte or wide text.
 */
#include "foundation/string_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/object.h"
#include "platform/abstract_error.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include "ansi_text.h"

namespace qx {
namespace {

const TQXStringInterface& Ansi = TQXAnsiString::Kind();
const TQXStringInterface& Wide = TQXWideString::Kind();

using qx::test::A;

TEST(StringKinds, CodesWidthsAndDefault) {
  struct Row {
    const TQXStringInterface* kind;
    int code;
    bool wide;
    int size;
    const char* name;
  };
  const Row rows[] = {
      {&TQXLongString::Kind(), 1, false, 1, "TQXLongString"},
      {&TQXAnsiString::Kind(), 2, false, 1, "TQXAnsiString"},
      {&TQXRawString::Kind(), 3, false, 1, "TQXRawString"},
      {&TQXWideString::Kind(), 4, true, 2, "TQXWideString"},
      {&TQXUnicodeString::Kind(), 5, true, 2, "TQXUnicodeString"},
      {&TQXShortString::Kind(), 6, false, 1, "TQXShortString"},
      {&TQXUTF8String::Kind(), 7, false, 0, "TQXUTF8String"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.kind->GetStringKind(), r.code);
    EXPECT_EQ(r.kind->IsWide(), r.wide) << r.name;
    // A size of 0 marks UTF-8, whose characters take a varying number of bytes, so code that
    // divides by this value must handle that kind apart.
    EXPECT_EQ(r.kind->CharSize(), r.size) << r.name;
    EXPECT_EQ(r.kind->ClassName(), r.name);
    // The lookup must give back the very same object, not an equal one, because kinds are compared
    // by address.
    EXPECT_EQ(StringKindOfCode(r.code), r.kind);
  }
  EXPECT_EQ(&DefaultStringClass(), &TQXAnsiString::Kind());
  // Code 0 belongs to the root kind, yet the lookup returns null for it, so the root can't be
  // reached by code.
  EXPECT_EQ(StringKindOfCode(0), nullptr);
  EXPECT_EQ(RootStringKind().GetStringKind(), 0);
  EXPECT_THROW(RootStringKind().IsWide(), platform::EAbstractError);
  std::string s;
  EXPECT_THROW(RootStringKind().Length(s), platform::EAbstractError);
}

TEST(StringKinds, CheckCompatibleNamesTheKind) {
  ClearFirstError();
  // The list holds the codes of the kinds accepted. Ansi has code 2 and passes {1, 2, 3}; Wide has
  // code 4 and is refused by {1, 2} below.
  EXPECT_NO_THROW(Ansi.CheckCompatible({1, 2, 3}));
  try {
    Wide.CheckCompatible({1, 2});
    // Without this line a check that raised nothing would let the test pass unnoticed.
    FAIL();
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("TQXWideString[Undefined Method]\rIncompatible type for TQXWideString!.."),
              std::string::npos)
        << e.what();
  }
  ClearFirstError();
}

TEST(StringKinds, SearchRoutines) {
  // The last argument is where the search begins: from 3 in "abcabc" the next "a" is at 4, and
  // from 5 there is none. A start of 0 behaves as 1, and a start past the end finds nothing.
  EXPECT_EQ(PosA(Ansi, "a", "abcabc", 3), 4);
  EXPECT_EQ(PosA(Ansi, "a", "abcabc", 0), 1);
  EXPECT_EQ(PosA(Ansi, "a", "abcabc", 1), 1);
  EXPECT_EQ(PosA(Ansi, "a", "abcabc", 5), 0);
  EXPECT_EQ(PosA(Ansi, "a", "abc", 9), 0);
  EXPECT_EQ(PosA(Ansi, "", "abc", 1), 0);

  // Occurrences are counted without overlap: in "aaaa" the matches start at 1 and 3, while in
  // "aaa" one character is left after the first match.
  EXPECT_EQ(CountSubStrA(Ansi, "aa", "aaaa"), 2);
  EXPECT_EQ(CountSubStrA(Ansi, "aa", "aaa"), 1);
  EXPECT_EQ(CountSubStrA(Ansi, "", "aaa"), 0);

  EXPECT_EQ(Ansi.LastPos(std::string("ab"), std::string("abac")), 1);
  EXPECT_EQ(Ansi.LastPos(std::string("ab"), std::string("xabab")), 4);
  EXPECT_EQ(Ansi.LastPos(std::string(""), std::string("xabab")), 0);
  // The last argument is not a start position, since larger values lead further back: 0 gives the
  // last match at 3, 1 gives the earlier one at 1, and 3 leaves none.
  EXPECT_EQ(Ansi.LastPosFrom(std::string("ab"), std::string("abab"), 1), 1);
  EXPECT_EQ(Ansi.LastPosFrom(std::string("ab"), std::string("abab"), 0), 3);
  EXPECT_EQ(Ansi.LastPosFrom(std::string("ab"), std::string("abab"), 3), 0);
  EXPECT_EQ(Ansi.LastPosFrom(std::string("ab"), std::string("abab"), 4), 0);

  // The wide kinds count 16-bit units.
  EXPECT_EQ(Wide.Pos(std::u16string(u"б"), std::u16string(u"аб😀б"), 3), 5);
  // The first text is a set of single characters, not a substring, so the later of the dots and
  // backslashes wins, here the dot at 11.
  EXPECT_EQ(LastDelimiterA(Ansi, ".\\", "c:\\dir\\a.b.c"), 11);
  EXPECT_EQ(LastDelimiterA(Ansi, "/", "abc"), 0);
  // A delimiter set holding the trailing surrogate of U+1F600 never matches
  // inside the pair.
  std::u16string emoji = u"a\U0001F600";
  std::u16string delims = {u'a', emoji[2]};
  // The pair fills units 2 and 3, so a plain unit-by-unit search would have answered 3.
  EXPECT_EQ(Wide.LastDelimiter(delims, emoji), 1);
}

TEST(StringKinds, TokensAndSplitting) {
  // Tokens count from 1; index 0 and an index past the last token both give an empty string.
  const char* expected[] = {"", "a", "b", "c", ""};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(GetTokenA(Ansi, "a;b;c", ";", i), expected[i]) << i;
  // When the delimiter doesn't occur, the index is ignored and the whole text comes back, even for
  // 0 and 4.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(GetTokenA(Ansi, "abc", ";", i), "abc") << i;
  EXPECT_EQ(GetTokenA(Ansi, "a;;c", ";", 2), "");
  EXPECT_EQ(GetTokenA(Ansi, "a<>b<>c", "<>", 3), "c");

  struct Parts {
    std::vector<std::string> seen;
    // Pieces are numbered from 0, so -1 matches none and the split runs to its end.
    int stopAt = -1;
    // A piece arrives as a start and an end pointer with no terminator of its own, so its length
    // comes from the two pointers.
    static void Take(void* data, const void* s, const void* e, bool& stop, std::int32_t index) {
      auto* self = static_cast<Parts*>(data);
      self->seen.emplace_back(static_cast<const char*>(s), static_cast<const char*>(e));
      // The piece is stored before the stop is asked for, so the one at stopAt is still among
      // those seen.
      if (index == self->stopAt) stop = true;
    }
  };
  Parts parts;
  // A length of 0 takes the whole text. The result is the index of the last piece, so four pieces
  // give 3, and the empty one between two line ends counts.
  EXPECT_EQ(StrSplitA(Ansi, "\r\n", "one\r\ntwo\r\n\r\nfour", 0, &Parts::Take, &parts), 3);
  EXPECT_EQ(parts.seen, (std::vector<std::string>{"one", "two", "", "four"}));
  // A partial match does not hide an occurrence that starts inside it.
  parts = {};
  // The match tried at the first "a" fails on its third character; the search has to resume one
  // character later, where "aab" does begin, leaving "xa" in front.
  EXPECT_EQ(StrSplitA(Ansi, "aab", "xaaab-y", 0, &Parts::Take, &parts), 1);
  EXPECT_EQ(parts.seen, (std::vector<std::string>{"xa", "-y"}));
  // Count limits the text; stopping returns the running index.
  parts = {};
  // This must follow the reset above, which puts stopAt back to -1.
  parts.stopAt = 1;
  EXPECT_EQ(StrSplitA(Ansi, ",", "a,b,c,d", 5, &Parts::Take, &parts), 1);
  EXPECT_EQ(parts.seen, (std::vector<std::string>{"a", "b"}));
  // With no callback the split only counts, and the result equals the number of delimiters.
  EXPECT_EQ(StrSplitA(Ansi, ",", "a,b,c,d", 0, nullptr, nullptr), 3);

  EXPECT_EQ(StrGetTokenA(Ansi, "a,b,c", ",", 2), "b");
  EXPECT_EQ(StrGetTokenA(Ansi, "a,b,c", ",", 3), "c");
  EXPECT_EQ(StrGetTokenA(Ansi, "a,b,c", ",", 4), "");
  EXPECT_EQ(StrGetTokenA(Ansi, "a,b,c", ",", 0), "");
}

TEST(StringKinds, EditingRoutines) {
  // A negative count takes everything to the end; a start of 0 is read as 1, and a count beyond
  // the text is cut to what is there.
  EXPECT_EQ(CopyA(Ansi, "abcdef", 3, -1), "cdef");
  EXPECT_EQ(CopyA(Ansi, "abcdef", 0, 2), "ab");
  EXPECT_EQ(CopyA(Ansi, "abcdef", 7, 2), "");
  EXPECT_EQ(CopyA(Ansi, "abcdef", 5, 100), "ef");

  std::string r;
  Ansi.PadLeft(std::string("7"), std::string("0"), r, 3);
  EXPECT_EQ(r, "007");
  Ansi.PadLeft(std::string("1234"), std::string("0"), r, 3);
  EXPECT_EQ(r, "1234");
  // A pad of several characters is repeated and then cut to fit: three places are free, so "ab"
  // becomes "aba".
  Ansi.PadLeft(std::string("7"), std::string("ab"), r, 4);
  EXPECT_EQ(r, "aba7");
  Ansi.CollapseChar(u' ', std::string("a   b  c"), r);
  EXPECT_EQ(r, "a b c");
  // The result parameter sits between the start and the inserted text. Two characters from
  // position 3, "cd", give way to "XY".
  Ansi.StuffString(std::string("abcdef"), 3, r, std::string("XY"), 2);
  EXPECT_EQ(r, "abXYef");
  Ansi.DupeString(std::string("ab"), 3, r);
  EXPECT_EQ(r, "ababab");
  Ansi.DupeString(std::string("ab"), 0, r);
  EXPECT_EQ(r, "");

  std::string s = "abcdef";
  Ansi.Delete(s, 2, 3);
  EXPECT_EQ(s, "aef");
  // A start past the end deletes nothing, whereas an insert past the end, below, appends.
  Ansi.Delete(s, 9, 1);
  EXPECT_EQ(s, "aef");
  Ansi.Insert(std::string("XY"), s, 2);
  EXPECT_EQ(s, "aXYef");
  Ansi.Insert(std::string("!"), s, 99);
  EXPECT_EQ(s, "aXYef!");

  // The length is given because the text holds a zero byte, which would otherwise end it. Zero and
  // control characters are trimmed like blanks, but the inner blank stays.
  EXPECT_EQ(TrimA(Ansi, std::string("\t\0 ab c \r\n", 10)), "ab c");
  EXPECT_EQ(TrimLeftA(Ansi, "  ab "), "ab ");
  Ansi.TrimRight(std::string("  ab "), r);
  EXPECT_EQ(r, "  ab");

  EXPECT_EQ(StringReplaceA(Ansi, "aXbxc", "x", "-", 0), "aXb-c");
  // Ignoring case moves the first match from the "x" at 4 to the "X" at 2; without rfReplaceAll
  // the later one is kept.
  EXPECT_EQ(StringReplaceA(Ansi, "aXbxc", "x", "-", rfIgnoreCase), "a-bxc");
  EXPECT_EQ(StringReplaceA(Ansi, "aXbxc", "x", "--", rfIgnoreCase | rfReplaceAll), "a--b--c");
  EXPECT_EQ(StringReplaceA(Ansi, A("ЯяЯ"), A("я"), "1", rfIgnoreCase | rfReplaceAll), "111");
  EXPECT_EQ(StringOfCharA(Ansi, '*', 3), "***");

  // Wide text is repeated and stuffed as UTF-16, keeping characters the
  // ANSI page lacks.
  std::u16string w;
  Wide.DupeString(std::u16string(u"€漢"), 2, w);
  EXPECT_EQ(w, u"€漢€漢");
  Wide.StuffString(std::u16string(u"漢字x"), 2, w, std::u16string(u"😀"), 1);
  EXPECT_EQ(w, u"漢😀x");
}

TEST(StringKinds, CaseAndComparison) {
  EXPECT_EQ(UpperCaseA(Ansi, A("абв ёabc")), A("АБВ ЁABC"));
  EXPECT_EQ(LowerCaseA(Ansi, A("АБВ Ё")), A("абв ё"));
  std::u16string w;
  Wide.UpperCase(std::u16string(u"straße ї"), w);
  // Case mapping goes character by character, so "ß" stays as it is and the length doesn't change.
  EXPECT_EQ(w, u"STRAßE Ї");
  EXPECT_LT(CompareStrA(Ansi, "a", "b"), 0);
  EXPECT_EQ(CompareTextA(Ansi, A("Ёлка"), A("ёЛКА")), 0);
  EXPECT_NE(CompareStrA(Ansi, A("Ёлка"), A("ёЛКА")), 0);
  EXPECT_EQ(CompareTextW(Wide, u"Ёлка", u"ёЛКА"), 0);
  // Cyrillic sorts after Latin in the fixed collation.
  EXPECT_GT(CompareStrW(Wide, u"а", u"z"), 0);

  // The wide StrLComp is ordinal; the byte one is collated.
  EXPECT_LT(Wide.StrLComp(u"abX", u"abc", 3), 0);
  EXPECT_EQ(Wide.StrLComp(u"abX", u"abc", 2), 0);
  // By byte value "X" (0x58) would come before "c" (0x63); the collation puts it after, which
  // turns the sign round from the wide result.
  EXPECT_GT(Ansi.StrLComp("abX", "abc", 3), 0);

  std::string s = "abc";
  Ansi.FilterString(std::string("a,b"), 1, s, TQXCharSet{});
  EXPECT_EQ(s, "A,B");
  Ansi.FilterString(std::string("a,b"), 0, s, TQXCharSet{});
  EXPECT_EQ(s, "a,b");
  // Mode 3 both upper-cases and drops the characters of the set, where mode 1 only upper-cases and
  // mode 0 copies.
  Ansi.FilterString(std::string("a,b.c"), 3, s, StrToCharSet(",."));
  EXPECT_EQ(s, "ABC");
}

TEST(StringKinds, WhatEachKindOffers) {
  std::string r;
  std::u16string w;
  const std::string a = "a";
  const TQXStringInterface& Long = TQXLongString::Kind();
  const TQXStringInterface& Raw = TQXRawString::Kind();
  const TQXStringInterface& Short = TQXShortString::Kind();
  const TQXStringInterface& Uni = TQXUnicodeString::Kind();
  // Kinds differ in what they offer: the long kind compares with case but not without it, and the
  // raw kind changes case but doesn't trim.
  EXPECT_THROW(Long.UpperCase(a, r), platform::EAbstractError);
  EXPECT_THROW(Long.CompareText(a, a), platform::EAbstractError);
  EXPECT_NO_THROW(Long.CompareStr(a, a));
  EXPECT_NO_THROW(Raw.UpperCase(a, r));
  EXPECT_THROW(Raw.Trim(a, r), platform::EAbstractError);
  EXPECT_THROW(TQXUTF8String::Kind().StringReplace(a, a, r, 0, a), platform::EAbstractError);
  EXPECT_THROW(Wide.StringOfChar(u'x', 2, w), platform::EAbstractError);
  Uni.StringOfChar(u'ж', 2, w);
  EXPECT_EQ(w, u"жж");
  EXPECT_THROW(Short.StrAlloc(4), platform::EAbstractError);
  EXPECT_THROW(Short.StringOfChar(u'x', 2, r), platform::EAbstractError);
  // A kind refuses the other representation.
  EXPECT_THROW(Ansi.Length(w), platform::EAbstractError);
  EXPECT_THROW(Wide.Length(r), platform::EAbstractError);

  // Short results are cut to 255 characters.
  Short.DupeString(std::string("abc"), 100, r);
  EXPECT_EQ(r.size(), 255u);
  std::string s;
  Short.SetLength(s, 300);
  EXPECT_EQ(LengthShort(Short, s), 255);
  // There is nothing to trim here, so the cut to 255 comes from storing the result, not from the
  // trimming.
  Short.Trim(std::string(300, 'x'), r);
  EXPECT_EQ(r.size(), 255u);
}

TEST(StringKinds, SizesAndOverflow) {
  // An odd byte count rounds up, so 5 bytes need 3 units.
  EXPECT_EQ(Wide.CharCount(5), 3);
  EXPECT_EQ(Wide.ByteCount(3), 6);
  EXPECT_EQ(Ansi.CharCount(5), 5);
  // UTF-8 has no character size; it counts bytes rather than dividing by 0.
  const TQXStringInterface& Utf8 = TQXUTF8String::Kind();
  EXPECT_EQ(Utf8.CharCount(7), 7);
  EXPECT_EQ(Utf8.ByteLength(std::string("\xD0\xB6z")), 3);
  std::string s;
  Utf8.SetSize(s, 4);
  EXPECT_EQ(s.size(), 4u);
  // The product is 2147483648, one more than a signed 32-bit integer holds.
  EXPECT_THROW(Wide.ByteCount(0x40000000), platform::EIntOverflow);
  std::string r;
  // 65536 times 65536 is 2 to the 32nd, which would wrap to 0 in 32 bits; the call raises instead
  // of returning a short string.
  EXPECT_THROW(Ansi.DupeString(std::string(1 << 16, 'x'), 1 << 16, r), platform::EIntOverflow);

  std::u16string w = u"xyz";
  SetLengthW(Wide, w, 2);
  EXPECT_EQ(w, u"xy");
  // SetSize takes bytes where SetLength takes characters: 7 bytes round up to 4 units, which is 8
  // bytes.
  SetSizeW(Wide, w, 7);
  EXPECT_EQ(LengthW(Wide, w), 4);
  EXPECT_EQ(ByteLengthW(Wide, w), 8);
  SetStringW(Wide, w, u"hello", 4);
  EXPECT_EQ(w, u"hell");
  SetStringW(Wide, w, u"hello", 0);
  EXPECT_EQ(w, u"");
  // An empty string gives a null pointer, not a pointer to a terminator, so callers must be ready
  // for null.
  EXPECT_EQ(GetPCharW(Wide, w), nullptr);
}

TEST(StringKinds, BufferRoutines) {
  EXPECT_EQ(StrLenA(Ansi, "abc"), 3);
  EXPECT_EQ(StrLenW(Wide, u"abcd"), 4);
  const char* text = "aab";
  EXPECT_EQ(Ansi.StrLPos(text, "ab", 3), text + 1);
  EXPECT_EQ(Ansi.StrLPos(text, "ab", 2), nullptr);  // would end past MaxLen
  // A limit of 0 means no limit: the text is read up to its terminator. The scan and the equality
  // test below treat 0 the same way.
  EXPECT_EQ(Ansi.StrLPos(text, "ab", 0), text + 1);
  EXPECT_EQ(Ansi.StrLPos(text, "", 0), nullptr);
  EXPECT_EQ(Ansi.StrLPos(nullptr, "a", 0), nullptr);
  EXPECT_EQ(StrLScanA(Ansi, 'b', text, 0), text + 2);
  EXPECT_EQ(StrLScanA(Ansi, 'b', text, 2), nullptr);
  EXPECT_TRUE(StrLEqualsA(Ansi, "abc", "abc", 0));
  EXPECT_FALSE(StrLEqualsA(Ansi, "abc", "abcd", 0));
  EXPECT_TRUE(StrLEqualsA(Ansi, "abcX", "abcY", 3));
  EXPECT_FALSE(StrLEqualsA(Ansi, "abcX", "abcY", 4));

  char buf[6] = "a,b.c";
  Ansi.StrRemoveChars(buf, StrToCharSet(",."), 5);
  // The kept characters close up in place and the freed tail is filled with zeros; the sixth byte
  // compared is the original terminator.
  EXPECT_EQ(std::memcmp(buf, "abc\0\0", 6), 0);
  // Wide characters are tested by their ANSI byte; the character stays wide.
  std::u16string w = u"д,€x";
  TQXCharSet set = StrToCharSet("," + A("€"));
  Wide.StrRemoveChars(w.data(), set, 4);
  EXPECT_EQ(w, (std::u16string{u'д', u'x', 0, 0}));

  char upper[4] = "abc";
  EXPECT_EQ(Ansi.StrUpperBuff(upper, 2), 2);
  EXPECT_STREQ(upper, "ABc");
  Ansi.StrLowerBuff(upper, 3);
  EXPECT_STREQ(upper, "abc");

  char* p = static_cast<char*>(Ansi.StrAlloc(8));
  EXPECT_EQ(p[0], 0);
  // The limit leaves out the terminator, so 7 characters fill the 8 allocated.
  Ansi.StrLCopy(p, "abcdefghij", 7);
  EXPECT_STREQ(p, "abcdefg");
  Ansi.StrDispose(p);
  char16_t* wp = static_cast<char16_t*>(Wide.StrAlloc(4));
  Wide.StrLCopy(wp, u"ab", 3);
  EXPECT_EQ(std::u16string(wp), u"ab");
  Wide.StrDispose(wp);
}

TEST(StringKinds, ImageRoundTripsAndRefusesBadBytes) {
  ClearFirstError();
  // "Ab" as bytes: flag 0, length 2, the bytes.
  std::string s = "Ab";
  std::vector<std::uint8_t> buf(Ansi.ImageSize(s));
  // One flag byte, four length bytes and two characters make 7; the wide text below has two units
  // and so takes 9.
  EXPECT_EQ(Ansi.WriteToBuffer(buf.data(), s), 7);
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{0, 2, 0, 0, 0, 'A', 'b'}));
  EXPECT_EQ(Ansi.WriteToBuffer(nullptr, s), 0);
  std::string back;
  EXPECT_EQ(Ansi.ReadFromBuffer(buf.data(), 7, back), 7);
  EXPECT_EQ(back, "Ab");

  // UTF-16 little-endian characters, N counting bytes.
  std::u16string w = u"Жx";
  std::vector<std::uint8_t> wbuf(Wide.ImageSize(w));
  EXPECT_EQ(Wide.WriteToBuffer(wbuf.data(), w), 9);
  EXPECT_EQ(wbuf, (std::vector<std::uint8_t>{1, 4, 0, 0, 0, 0x16, 0x04, 'x', 0}));
  EXPECT_EQ(TQXStringInterface::GetBufferKind(wbuf.data()), 1);
  std::u16string wback;
  EXPECT_EQ(Wide.ReadFromBuffer(wbuf.data(), 9, wback), 9);
  EXPECT_EQ(wback, w);

  // A wide image read by the byte kind reads nothing and leaves S alone.
  back = "keep";
  EXPECT_EQ(Ansi.ReadFromBuffer(wbuf.data(), 9, back), 0);
  EXPECT_EQ(back, "keep");
  EXPECT_EQ(Ansi.ReadFromBuffer(nullptr, 9, back), 0);

  // Short, negative or overlong lengths are library errors, not reads past
  // the bytes.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0, 2, 0},                             // header cut
      {0, 3, 0, 0, 0, 'a', 'b'},             // characters cut
      {0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},      // negative length
      {0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, // far beyond the bytes
  };
  for (const auto& b : bad) {
    ClearFirstError();
    // The text is set anew for each image so that a read which stored something before failing
    // would show.
    back = "keep";
    EXPECT_THROW(Ansi.ReadFromBuffer(b.data(), static_cast<std::int64_t>(b.size()), back), TQXException);
    EXPECT_EQ(back, "keep");
  }
  // Wide text comes in whole UTF-16 units: an odd byte count is refused.
  const std::vector<std::uint8_t> odd = {1, 3, 0, 0, 0, 'a', 0, 'b'};
  std::u16string wkeep = u"keep";
  ClearFirstError();
  EXPECT_THROW(Wide.ReadFromBuffer(odd.data(), static_cast<std::int64_t>(odd.size()), wkeep), TQXException);
  EXPECT_EQ(wkeep, u"keep");
  // The short kind refuses an image longer than it can hold.
  std::string longText(300, 'z');
  std::vector<std::uint8_t> lbuf(Ansi.ImageSize(longText));
  Ansi.WriteToBuffer(lbuf.data(), longText);
  ClearFirstError();
  // Unlike the editing routines, which cut to 255, reading 300 characters into the short kind is
  // an error, so stored text is never shortened silently.
  EXPECT_THROW(TQXShortString::Kind().ReadFromBuffer(lbuf.data(), static_cast<std::int64_t>(lbuf.size()), back),
               TQXException);
  ClearFirstError();
}

}  // namespace
}  // namespace qx
