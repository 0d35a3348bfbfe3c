/*
 * Pins the field type descriptors and the exact bytes that field values take in storage. The
 * descriptor tests go from type to row and back through the one-character code, while the byte
 * tests let a writer fill a small buffer and compare its hex dump with a literal. Empty markers,
 * key fill values and the Real48 and Extended conversions are tied together: the same marker bytes
 * turn up as the lowest key of several types. The tests share only the Hex helper and can run in
 * any order.
 */
#include "tables/storage/field_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace qx {
namespace {

// Prints bytes in memory order, high digit first, so a little-endian number reads backwards: the
// 32-bit value 0x80000001 comes out as "01000080".
std::string Hex(const void* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<const std::uint8_t*>(p)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(FieldTypes, DescriptorTableIsComplete) {
  std::set<char> codes;
  for (int t = 1; t <= kQXFieldTypeCount; ++t) {
    auto type = static_cast<TQXFieldType>(t);
    const TQXDescFieldType* d = FieldTypeDesc(type);
    ASSERT_NE(d, nullptr) << t;
    EXPECT_EQ(d->FieldType, type);
    // The codes must be unique because FieldTypeOfCode goes back from a code to its type; with a
    // shared code one of the two types could not be reached.
    EXPECT_TRUE(codes.insert(d->Code).second) << "duplicate code " << d->Code;
    EXPECT_EQ(FieldTypeOfCode(d->Code), type);
  }
  EXPECT_EQ(FieldTypeDesc(qftUnknown), nullptr);
  EXPECT_EQ(FieldTypeOfCode('?'), qftUnknown);
  EXPECT_EQ(FieldTypeRow(qftAutoInc64), 0);
  EXPECT_EQ(FieldTypeRow(qftGUID), 32);
  EXPECT_STREQ(FieldTypeName(qftSmallDateTime), "SmallDateTime");
  // A value without a name of its own still yields printable text, which the failure messages in
  // these tests rely on.
  EXPECT_STREQ(FieldTypeName(static_cast<TQXFieldType>(40)), "Unknown");
}

TEST(FieldTypes, RowsCarryCodesSizesAndClasses) {
  struct Row {
    TQXFieldType type;
    char code;
    std::uint16_t size, buffer;
    TQXStorageClass cls;
    std::uint16_t vt;
  };
  // The size in storage and the size in the buffer are separate: SmallTime takes 3 bytes stored
  // but 8 in the buffer, Extended 10 against 8, AutoInc64 8 against 4. LongString has 0 for both,
  // as its length is given per field.
  const Row rows[] = {
      {qftLongInt, 'I', 4, 4, qscFixed, kVtInteger},     {qftLongString, 'S', 0, 0, qscConverted, kVtString},
      {qftLongMemo, 'O', 16, 16, qscBlob, kVtString},    {qftAutoInc64, '+', 8, 4, qscFixed, kVtInt64},
      {qftSmallTime, 'T', 3, 8, qscConverted, kVtDate}, {qftDateTime, '@', 7, 8, qscConverted, kVtDate},
      {qftExtended, 'E', 10, 8, qscFixed, kVtDouble},    {qftGUID, '=', 16, 16, qscConverted, kVtNull},
      {qftAutoInc8, '*', 1, 4, qscFixed, kVtShortInt},  {qftBytes, '0', 0, 0, qscConverted, kVtNull},
  };
  for (const Row& r : rows) {
    const TQXDescFieldType* d = FieldTypeDesc(r.type);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Code, r.code) << FieldTypeName(r.type);
    EXPECT_EQ(d->Size, r.size) << FieldTypeName(r.type);
    EXPECT_EQ(d->BufferSize, r.buffer) << FieldTypeName(r.type);
    EXPECT_EQ(d->StorageClass, r.cls) << FieldTypeName(r.type);
    EXPECT_EQ(d->VarType, r.vt) << FieldTypeName(r.type);
  }
  EXPECT_EQ(QXFieldTypeToDBType(qftUnknown), platform::ftUnknown);
  EXPECT_EQ(QXFieldTypeToDBType(qftAutoInc64), platform::ftAutoInc);
}

// The stored form of zero in a record slot: every numeric type's empty
// marker, byte for byte.
TEST(FieldTypes, StoredFormOfZeroForEveryNumericType) {
  // The markers sit at the edge of each range. Unsigned types use all ones, ShortInt and SmallInt
  // their minimum (0x80 is -128), while LongInt and Int64 use the minimum plus one: "01000080" is
  // -2147483647.
  const struct {
    TQXFieldType type;
    const char* hex;
  } cases[] = {
      {qftByte, "FF"},
      {qftWord, "FFFF"},
      {qftLongWord, "FFFFFFFF"},
      {qftUInt64, "FFFFFFFFFFFFFFFF"},
      {qftShortInt, "80"},
      {qftSmallInt, "0080"},
      {qftLongInt, "01000080"},
      {qftInt64, "0100000000000080"},
      {qftSingle, "9EC97FFF"},
      {qftReal48, "FF673C9EC9FF"},
      {qftDouble, "763B7730D142EEFF"},
      {qftExtended, "E175587FED2AB1ECFEFF"},
      {qftComp, "000038B198923EE4"},  // -2e18
      {qftCurrency, "C03D000000000080"},
      {qftGUID, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    // Sixteen bytes hold the longest marker, the one for GUID.
    std::uint8_t buf[16] = {};
    // The returned length decides how much is dumped, so a marker of the wrong length fails the
    // comparison too.
    std::size_t n = WriteEmptyMarker(buf, c.type);
    EXPECT_EQ(Hex(buf, n), c.hex) << FieldTypeName(c.type);
    EXPECT_TRUE(IsEmptyMarker(buf, c.type)) << FieldTypeName(c.type);
  }
  // A return of 0 means the type has no marker. The buffer is all zeros, which is not the LongInt
  // marker, so a plain zero in a slot stays distinct from an empty value.
  std::uint8_t buf[16] = {};
  EXPECT_EQ(WriteEmptyMarker(buf, qftAutoInc32), 0u);
  EXPECT_EQ(WriteEmptyMarker(buf, qftBoolean), 0u);
  EXPECT_EQ(WriteEmptyMarker(buf, qftDate), 0u);
  EXPECT_FALSE(IsEmptyMarker(buf, qftLongInt));
  EXPECT_EQ(QXEmptySingle(), -3.4e38f);
  EXPECT_EQ(QXEmptyDouble(), -1.7e308);
  // This is the smallest positive double, not the most negative one.
  EXPECT_EQ(QXMinDouble(), 4.9406564584124654e-324);
}

TEST(FieldTypes, Real48AndExtendedForms) {
  std::uint8_t r[6];
  // The sign is the top bit of the last byte: the forms of -1.7e38 and 1.7e38 differ only in FF
  // against 7F there.
  DoubleToReal48(-1.7e38, r);
  EXPECT_EQ(Hex(r, 6), "FF673C9EC9FF");
  DoubleToReal48(1.7e38, r);
  EXPECT_EQ(Hex(r, 6), "FF673C9EC97F");
  DoubleToReal48(0, r);
  EXPECT_EQ(Hex(r, 6), "000000000000");
  // Real48 keeps 39 fraction bits, about 1e-12 relative precision, so the values come back close
  // but not equal.
  for (double v : {1.0, -2.5, 0.1, 123456.789, 1e-30, -3e37}) {
    DoubleToReal48(v, r);
    EXPECT_NEAR(Real48ToDouble(r), v, std::abs(v) * 1e-11) << v;
  }
  DoubleToReal48(1e300, r);  // beyond the form: clamped, never wrapped
  EXPECT_GT(Real48ToDouble(r), 1.7e38);

  std::uint8_t e[10];
  // Extended has a wider mantissa and exponent than double, so even the subnormal values must come
  // back exactly.
  for (double v : {0.0, 1.0, -2.5, 0.1, 1e300, -4.9406564584124654e-324, 1e-310}) {
    DoubleToExtended(v, e);
    EXPECT_EQ(ExtendedToDouble(e), v) << v;
#if defined(__x86_64__) || defined(__i386__)
    // On x86 long double is this same 80-bit format. Only 10 bytes are compared because the rest
    // of the variable is padding.
    long double ld = v;
    EXPECT_EQ(std::memcmp(e, &ld, 10), 0) << v;
#endif
  }
  // The marker's exponent lies far beyond the range of double, so the conversion gives minus
  // infinity.
  EXPECT_TRUE(std::isinf(ExtendedToDouble(QXEmptyExtended.data())));
  EXPECT_LT(ExtendedToDouble(QXEmptyExtended.data()), 0);
}

TEST(FieldTypes, Predicates) {
  // The unknown type passes the integer, float, date and binary tests alike, so a true result from
  // one of them does not prove that the type is known.
  EXPECT_TRUE(IsIntegerFieldType(qftUnknown));
  EXPECT_TRUE(IsFloatFieldType(qftUnknown));
  EXPECT_TRUE(IsDateTimeFieldType(qftUnknown));
  EXPECT_TRUE(IsBinaryFieldType(qftUnknown));
  EXPECT_FALSE(IsBlobFieldType(qftUnknown));
  // Currency belongs to the float category yet is not a float type; the two questions are not
  // interchangeable.
  EXPECT_FALSE(IsFloatFieldType(qftCurrency));
  EXPECT_EQ(FieldTypeCategory(qftCurrency), qvcFloat);
  EXPECT_TRUE(IsIntegerFieldType(qftAutoInc8));
  EXPECT_FALSE(IsIntegerFieldType(qftGUID));
  EXPECT_TRUE(IsIntegerOrGUIDFieldType(qftGUID));
  EXPECT_TRUE(IsUnsignedFieldType(qftUInt64));
  EXPECT_FALSE(IsUnsignedFieldType(qftShortInt));
  EXPECT_TRUE(IsBlobFieldType(qftWideMemo));
  EXPECT_FALSE(IsBlobFieldType(qftWideString));
  EXPECT_TRUE(IsDateTimeFieldType(qftSmallDateTime));
  EXPECT_EQ(FieldTypeCategory(qftGUID), qvcString);
  EXPECT_EQ(FieldTypeCategory(static_cast<TQXFieldType>(34)), qvcNone);
  EXPECT_EQ(VariantCategory(kVtString), qvcString);
  EXPECT_EQ(VariantCategory(kVtDate), qvcDateTime);
  EXPECT_EQ(VariantCategory(kVtNull), qvcNone);
  // The length counts characters for WideString, 10 * 2 = 20 bytes, and is ignored for Boolean.
  // AutoInc8 gives 8 here although its descriptor size is 1.
  EXPECT_EQ(FieldTypeDataSize(qftWideString, 10), 20u);
  EXPECT_EQ(FieldTypeDataSize(qftBoolean, 10), 1u);
  EXPECT_EQ(FieldTypeDataSize(qftAutoInc8, 0), 8u);
  EXPECT_EQ(FieldTypeDataSize(qftLongMemo, 5), 0u);
  EXPECT_EQ(FieldTypeToCellType(qftAutoInc16), 5);
  EXPECT_EQ(FieldTypeToCellType(qftGUID), 0);
}

TEST(FieldTypes, KeyFillValues) {
  std::uint8_t buf[12];
  auto fill = [&](bool max, TQXFieldType type, std::size_t size) {
    // The 0xAA pattern makes untouched bytes visible: the memo and unknown cases expect it back
    // unchanged.
    std::memset(buf, 0xAA, sizeof buf);
    max ? SetFieldMaxValue(buf, type, size) : SetFieldMinValue(buf, type, size);
    return Hex(buf, size);
  };
  // The highest Byte key is FE because FF is the empty marker. At the low end LongInt starts at
  // its marker, so empty values fall inside the key range.
  EXPECT_EQ(fill(true, qftByte, 1), "FE");
  EXPECT_EQ(fill(true, qftBoolean, 1), "02");
  EXPECT_EQ(fill(false, qftLongInt, 4), "01000080");
  EXPECT_EQ(fill(false, qftAutoInc32, 4), "01000080");
  EXPECT_EQ(fill(false, qftUInt64, 8), "0000000000000000");
  EXPECT_EQ(fill(true, qftInt64, 8), "FFFFFFFFFFFFFF7F");
  EXPECT_EQ(fill(true, qftCurrency, 8), Hex(&QXMaxCurrencyStored, 8));
  EXPECT_EQ(fill(false, qftReal48, 6), "FF673C9EC9FF");
  EXPECT_EQ(fill(true, qftDate, 4), "FFFFFFFF");
  EXPECT_EQ(fill(true, qftLongString, 5), "FFFFFFFFFF");
  EXPECT_EQ(fill(false, qftLongString, 5), "0000000000");
  EXPECT_EQ(fill(false, qftLongMemo, 4), "AAAAAAAA");  // blobs are never key parts
  EXPECT_EQ(fill(true, qftUnknown, 4), "AAAAAAAA");
}

TEST(FieldTypes, MarksPositionsAndVersion) {
  EXPECT_TRUE(IsRecordMarked(0x01, 1));
  EXPECT_FALSE(IsRecordMarked(0x01, 2));
  EXPECT_FALSE(IsRecordMarked(0x00, 1));
  EXPECT_EQ(SetRecordMark(0x00, 1, true), 0x01);
  EXPECT_EQ(SetRecordMark(0x01, 1, false), 0x00);
  // With 2 as the second argument nothing is marked and the byte comes back unchanged.
  EXPECT_EQ(SetRecordMark(0x00, 2, true), 0x00);
  TQXIndexPosition pos{5, 3};
  ClearIndexPosition(pos);
  EXPECT_EQ(pos.Block, -1);
  EXPECT_EQ(pos.Entry, -1);
  EXPECT_FALSE(pos.IsSet());
  EXPECT_DOUBLE_EQ(GetDWVersion(), 1.5);
  EXPECT_DOUBLE_EQ(VersionToFloat(1, 3), 1.3);
}

}  // namespace
}  // namespace qx
