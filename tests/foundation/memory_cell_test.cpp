/*
 * Checks a cell that holds one typed value: the setters fix its type and bytes, the getters
 * convert it, and WriteToBuffer and ReadFromBuffer carry it as a type byte, a two-byte size with
 * the low byte first, and the value bytes. ImageOf produces that image, so tests can compare exact
 * layouts and round trips. The fixture holds the format settings that the expected number,
 * currency and date texts rely on. Further tests cover input that must be refused, reuse of the
 * memory block and the ordering given by CompareCells.
 */
#include "foundation/memory_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "foundation/object.h"
#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include <functional>
#include "platform/locale_settings.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The vector is sized by GetStreamSize and WriteToBuffer must report the same count, so each use
// also checks that the two agree.
Bytes ImageOf(const TQXMemoryCell& c) {
  Bytes b(static_cast<std::size_t>(c.GetStreamSize()));
  EXPECT_EQ(c.WriteToBuffer(b.data()), static_cast<std::int64_t>(b.size()));
  return b;
}

// Google Test builds a new fixture object for each test, so the settings are in place before the
// body starts and last until it ends.
struct MemoryCellTest : ::testing::Test {
  platform::ScopedFormatSettings locale{platform::DefaultFormatSettings()};
};

TEST_F(MemoryCellTest, NewCellIsEmptyAndWritesThreeZeroBytes) {
  TQXMemoryCell c;
  EXPECT_FALSE(c.HasValue());
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.GetAsString(), "");
  EXPECT_TRUE(c.GetAsVariant().IsNull());
  EXPECT_EQ(ImageOf(c), (Bytes{0, 0, 0}));
  // A null destination reports 0 bytes written, although the image of this cell takes three.
  EXPECT_EQ(c.WriteToBuffer(nullptr), 0);
}

TEST_F(MemoryCellTest, EmptyTextKeepsItsTypeAndGivesAnEmptyStringVariant) {
  TQXMemoryCell c;
  c.SetAsString("");
  EXPECT_EQ(c.ValueType, qmcAnsiString);
  EXPECT_EQ(c.Size, 0);
  // Type and value are separate: an empty text has a type but counts as having no value. The type
  // byte in the image is what tells it from a new cell.
  EXPECT_FALSE(c.HasValue());
  platform::TVariant v = c.GetAsVariant();
  EXPECT_EQ(v.VarType(), platform::varString);
  EXPECT_EQ(v.RawString(), "");
  EXPECT_EQ(ImageOf(c), (Bytes{0x10, 0, 0}));
}

TEST_F(MemoryCellTest, CurrencyImageHoldsTheScaledInteger) {
  TQXMemoryCell c;
  c.SetAsCurrency(15000);  // 1.5
  std::int64_t stored;
  std::memcpy(&stored, c.Data, 8);
  EXPECT_EQ(stored, 15000);
  // The amount is stored times 10000, so 1.5 is 15000 = 0x3A98, written as 98 3A and six zero
  // bytes after the type and the size 8.
  EXPECT_EQ(ImageOf(c), (Bytes{0x0D, 0x08, 0x00, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.GetAsString(), "1,50 \xF0.");
}

TEST_F(MemoryCellTest, BooleanIsMinusOneSignedAndOneUnsigned) {
  TQXMemoryCell c;
  c.SetAsBoolean(true);
  EXPECT_EQ(c.GetAsInt64(), -1);
  EXPECT_EQ(c.GetAsUInt64(), 1u);
  // Currency follows the signed reading of true: -1 * 10000.
  EXPECT_EQ(c.GetAsCurrency(), -10000);
  EXPECT_EQ(c.GetAsString(), "True");
}

TEST_F(MemoryCellTest, TextToCurrencyGoesThroughParseFloat) {
  TQXMemoryCell c;
  c.SetAsString("12,5");
  EXPECT_EQ(c.GetAsCurrency(), 125000);
  EXPECT_EQ(c.ConvertToCurrency(), 125000);
  // A currency symbol after the number is read by ParseCurrency only.
  c.SetAsString("1\xA0" "234,50 \xF0.");
  // Byte A0 acts as the thousands separator, and 1234.50 * 10000 gives 12345000. The literal is
  // split because a hex escape would otherwise take in the digits 234 that follow.
  EXPECT_EQ(c.ConvertToCurrency(), 12345000);
}

TEST_F(MemoryCellTest, TextsOfEveryType) {
  TQXMemoryCell c;
  // The value is above the signed 32-bit maximum, so a signed reading would give a negative text.
  c.SetAsLongWord(4000000000u);
  EXPECT_EQ(c.GetAsAnsiString(), "4000000000");
  c.SetAsShortInt(-5);
  EXPECT_EQ(c.GetAsAnsiString(), "-5");
  c.SetAsDouble(2.5);
  EXPECT_EQ(c.GetAsAnsiString(), "2,5");
  c.SetAsUInt64(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(c.GetAsAnsiString(), "18446744073709551615");
  EXPECT_EQ(c.GetAsVariant().VarType(), platform::varInt64);
  // The variant holds the same 64 bits as a signed number, so the largest unsigned value reads as
  // -1.
  EXPECT_EQ(c.GetAsVariant().RawInt(), -1);
  c.SetAsDateTime(45000.5);  // 15.03.2023 12:00
  EXPECT_EQ(c.GetAsAnsiString(), "15.03.2023 12:00:00");
  // A date drops the fraction of the day, while a time keeps nothing else: 0.75 of 24 hours is
  // 18:00.
  c.SetAsDate(45000.75);
  EXPECT_EQ(c.GetAsDateTime(), 45000.0);
  EXPECT_EQ(c.GetAsAnsiString(), "15.03.2023");
  c.SetAsTime(45000.75);
  EXPECT_EQ(c.GetAsDateTime(), 0.75);
  EXPECT_EQ(c.GetAsAnsiString(), "18:00:00");
  TGUID g = platform::StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  c.SetAsGUID(g);
  EXPECT_EQ(c.GetAsAnsiString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(c.GetAsGUID(), g);
  EXPECT_TRUE(c.GetAsVariant().IsNull());
  // The explicit length keeps both bytes whatever their values; raw bytes have no text form, so
  // the text is empty.
  c.SetAsBytes(std::string("\x01\x02", 2));
  EXPECT_EQ(c.GetAsAnsiString(), "");
  c.SetAsExtended(1.25L);
  EXPECT_EQ(c.Size, 10);
  // Exact equality holds because 1.25 has an exact binary form in both widths.
  EXPECT_EQ(c.GetAsDouble(), 1.25);
}

TEST_F(MemoryCellTest, Real48DecodesByItsLayout) {
  // 1.0: exponent 129, fraction 0; -0.75: exponent 128, fraction 0.5.
  std::uint8_t one[6] = {129, 0, 0, 0, 0, 0};
  // The value is (1 + fraction) * 2^(exponent - 129), so exponent 129 with fraction 0 gives 1.0.
  EXPECT_EQ(DecodeReal48(one), 1.0);
  std::uint8_t b[6];
  EncodeReal48(-0.75, b);
  EXPECT_EQ(b[0], 128);
  // -0.75 is -1.5 * 2^-1. The last byte joins the sign bit 0x80 with 0x40, the top fraction bit
  // worth 0.5.
  EXPECT_EQ(b[5], 0xC0);
  EXPECT_EQ(DecodeReal48(b), -0.75);
  TQXMemoryCell c;
  // SetValueType must come first, since it provides the six-byte block that the raw copy fills.
  c.SetValueType(qmcReal48, 6);
  std::memcpy(c.Data, b, 6);
  EXPECT_EQ(c.GetAsAnsiString(), "-0,75");
  EXPECT_EQ(c.GetAsVariant().VarType(), platform::varDouble);
}

TEST_F(MemoryCellTest, WideKindStoresTextAsUtf16) {
  TQXMemoryCell c;
  c.SetStringKind(qskWide);
  const std::string ansi = platform::Utf8ToAnsi("Привет");
  c.SetAsString(ansi);
  EXPECT_EQ(c.ValueType, qmcWideString);
  // Size counts bytes, not characters: six letters at two bytes each in UTF-16.
  EXPECT_EQ(c.Size, 12);
  EXPECT_EQ(c.GetAsString(), ansi);
  EXPECT_EQ(c.GetAsVariant().VarType(), platform::varOleStr);
  TQXMemoryCell target;
  target.Assign(&c);
  // Assign carries the string kind along with the value; the target was never set to wide itself.
  EXPECT_EQ(target.GetStringKind(), qskWide);
  EXPECT_EQ(target.GetAsString(), ansi);
}

TEST_F(MemoryCellTest, VariantsSetTheirTypes) {
  struct Case {
    platform::TVariant v;
    TQXMemoryCellType type;
  };
  const Case cases[] = {
      {platform::TVariant::SmallInt(-2), qmcSmallInt}, {platform::TVariant::Integer(7), qmcInteger},
      {platform::TVariant::Single(1.5f), qmcSingle},   {platform::TVariant::Double(2.5), qmcDouble},
      {platform::TVariant::Currency(5), qmcCurrency},  {platform::TVariant::Date(3.25), qmcDateTime},
      {platform::TVariant(u"w"), qmcWideString},       {platform::TVariant(true), qmcBoolean},
      {platform::TVariant::ShortInt(-1), qmcShortInt}, {platform::TVariant::Byte(1), qmcByte},
      {platform::TVariant::Word(1), qmcWord},          {platform::TVariant::LongWord(1), qmcLongWord},
      {platform::TVariant::Int64(1), qmcInt64},        {platform::TVariant("a"), qmcAnsiString},
      {platform::TVariant::StrArg("a"), qmcAnsiString},
  };
  for (const auto& k : cases) {
    TQXMemoryCell c;
    c.SetAsVariant(k.v);
    EXPECT_EQ(c.ValueType, k.type) << platform::VarTypeName(k.v.VarType());
  }
  TQXMemoryCell c;
  c.SetAsInteger(3);
  // A variant type the cell cannot hold is ignored and the old value 3 stays, whereas a Null
  // variant empties the cell.
  c.SetAsVariant(platform::TVariant::OfType(platform::varDispatch));
  EXPECT_EQ(c.GetAsInteger(), 3);
  c.SetAsVariant(platform::TVariant::Null());
  EXPECT_EQ(c.ValueType, qmcEmpty);
}

TEST_F(MemoryCellTest, ValuesReuseTheBlock) {
  TQXMemoryCell c;
  c.SetAsInt64(1);
  void* block = c.Data;
  c.SetAsInt64(2);
  EXPECT_EQ(c.Data, block);
  // Reset drops the value but keeps the block, which is why the pointer can still match after the
  // next setter.
  c.Reset();
  EXPECT_FALSE(c.HasValue());
  c.SetAsDouble(2.5);  // same size after a reset: the block is reused
  EXPECT_EQ(c.Data, block);
  EXPECT_EQ(c.GetAsDouble(), 2.5);
  c.SetAsInteger(3);
  EXPECT_EQ(c.Size, 4);
  EXPECT_EQ(c.GetAsInteger(), 3);
  c.SetAsString("");
  // An empty text has no bytes to store, so the cell is left without a block.
  EXPECT_EQ(c.Data, nullptr);
}

TEST_F(MemoryCellTest, OversizedTextRaisesInsteadOfWrapping) {
  TQXMemoryCell c;
  // The image keeps the size in two bytes, so 65535 is the largest value; the three leading bytes
  // bring the stream size to 65538.
  c.SetAsAnsiString(std::string(65535, 'x'));
  EXPECT_EQ(c.Size, 65535);
  EXPECT_EQ(c.GetStreamSize(), 65538);
  EXPECT_THROW(c.SetAsAnsiString(std::string(65536, 'x')), TQXException);
  // The limit applies to bytes: 40000 UTF-16 units take 80000.
  EXPECT_THROW(c.SetAsWideString(std::u16string(40000, u'x')), TQXException);
}

TEST_F(MemoryCellTest, ConversionsThatDoNotFitRaise) {
  TQXMemoryCell c;
  c.SetAsDouble(1e300);
  EXPECT_THROW(c.GetAsInt64(), platform::EConvertError);
  EXPECT_THROW(c.GetAsUInt64(), platform::EConvertError);
  EXPECT_THROW(c.GetAsCurrency(), platform::EConvertError);
  EXPECT_THROW(c.GetAsDateTime(), platform::EConvertError);
  c.SetAsUInt64(std::numeric_limits<std::uint64_t>::max());
  // The number fits in 64 bits by itself, but not once it is scaled by 10000.
  EXPECT_THROW(c.ConvertToCurrency(), platform::EConvertError);
  c.SetAsString("abc-def 12");
  EXPECT_THROW(c.GetAsInt64(), platform::EConvertError);
}

TEST_F(MemoryCellTest, ImageRoundTripOfEveryType) {
  // One source cell goes through all the setters, so each must also fully replace the type and
  // size left by the one before.
  TQXMemoryCell src;
  std::vector<std::function<void(TQXMemoryCell&)>> setters = {
      [](TQXMemoryCell& c) { c.SetAsByte(200); },          [](TQXMemoryCell& c) { c.SetAsWord(60000); },
      [](TQXMemoryCell& c) { c.SetAsInteger(-7); },        [](TQXMemoryCell& c) { c.SetAsInt64(1LL << 40); },
      [](TQXMemoryCell& c) { c.SetAsDouble(-0.125); },     [](TQXMemoryCell& c) { c.SetAsBoolean(true); },
      [](TQXMemoryCell& c) { c.SetAsAnsiString("abc"); },  [](TQXMemoryCell& c) { c.SetAsWideString(u"\u0416"); },
      [](TQXMemoryCell& c) { c.SetAsExtended(1.1L); },     [](TQXMemoryCell& c) { c.SetAsBytes("\x00\xFF"); },
  };
  for (auto& set : setters) {
    set(src);
    Bytes image = ImageOf(src);
    TQXMemoryCell dst;
    EXPECT_EQ(dst.ReadFromBuffer(image.data(), static_cast<std::int64_t>(image.size())),
              static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(ImageOf(dst), image);
    EXPECT_EQ(CompareCells(&src, &dst, true), 0);
  }
}

TEST_F(MemoryCellTest, ReaderRejectsBadImages) {
  const Bytes bad[] = {
      {0x06},                    // truncated type and size
      {0x06, 0x04},              // truncated size
      {0x06, 0x04, 0x00, 1, 2},  // value shorter than its size
      {0x17, 0x00, 0x00},        // unknown type 23
      {0x06, 0x02, 0x00, 1, 2},  // integer of 2 bytes
      {0x00, 0x01, 0x00, 0x00},  // empty type with a size
      {0x14, 0x03, 0x00, 1, 2, 3},  // wide text of odd length
  };
  for (const auto& b : bad) {
    TQXMemoryCell c;
    // The cell starts with a value to show that a failed read empties it instead of leaving the
    // old content.
    c.SetAsInteger(5);
    EXPECT_THROW(c.ReadFromBuffer(b.data(), static_cast<std::int64_t>(b.size())), TQXException);
    EXPECT_EQ(c.ValueType, qmcEmpty);
  }
  // A text type with size 0 reads back as an empty text.
  Bytes ok{0x10, 0, 0};
  TQXMemoryCell c;
  EXPECT_EQ(c.ReadFromBuffer(ok.data(), 3), 3);
  EXPECT_EQ(c.ValueType, qmcAnsiString);
  EXPECT_EQ(c.GetAsVariant().VarType(), platform::varString);
}

TEST_F(MemoryCellTest, CompareCellsOrdersNullsTypelessAndValues) {
  TQXMemoryCell a, b, typeless;
  a.SetAsAnsiString("abc");
  b.SetAsAnsiString("ABC");
  EXPECT_EQ(CompareCells(&a, nullptr, true), 1);
  // A missing cell orders before a present one, and two missing cells are equal.
  EXPECT_EQ(CompareCells(nullptr, &a, true), -1);
  EXPECT_EQ(CompareCells(nullptr, nullptr, true), 0);
  // The last argument makes text comparison case-sensitive; with false, "abc" equals "ABC".
  EXPECT_EQ(CompareCells(&a, &b, false), 0);
  EXPECT_NE(CompareCells(&a, &b, true), 0);
  EXPECT_EQ(CompareCells(&typeless, &a, true), -1);
  TQXMemoryCell one, two, text;
  one.SetAsInteger(1);
  two.SetAsDouble(2.0);
  text.SetAsAnsiString("x");
  // Cells of different numeric types are compared by value, here integer 1 with double 2.0.
  EXPECT_EQ(CompareCells(&one, &two, true), -1);
  EXPECT_EQ(CompareCells(&two, &one, true), 1);
  // A number against a text that is no number: unordered, not an error.
  EXPECT_EQ(CompareCells(&one, &text, true), 1);
  TQXMemoryCell s1, s2;
  s1.SetAsBytes("\x01");
  s2.SetAsBytes(std::string("\x00\x00", 2));
  // The shorter byte value orders first even though its first byte, 1, is greater than 0, so
  // length counts before content.
  EXPECT_EQ(CompareCells(&s1, &s2, true), -1);
}

}  // namespace
}  // namespace qx
