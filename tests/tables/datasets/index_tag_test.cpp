// Index tags: key expressions, the tag descriptor bytes in the QS file, key
// building, comparison, stepping and the tag list.
#include <cmath>
#include <cstring>
#include <ctime>
#include <span>
#include <fstream>
#include <limits>

#include "data_set_test_support.h"
#include "tables/datasets/messages.h"
#include "tables/storage/packed_datetime.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;

// Reads a value at a byte offset of a key. Elements lie packed without padding, so a number may
// start at an odd address (the date at 9 in one test below); memcpy avoids an unaligned read. The
// caller must keep offset + sizeof(T) within the key, as nothing checks it.
template <class T>
T At(std::span<const std::uint8_t> key, std::size_t offset) {
  T v;
  std::memcpy(&v, key.data() + offset, sizeof v);
  return v;
}

class IndexTagTest : public DataSetTest {
 protected:
  // The table is created but not opened: loading the field definitions is enough to decompose
  // expressions and to compare hand-made keys.
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    ds.ReadFieldsInfo();
  }
  // Takes the steps in the order they depend on: the tag enters the list, its expression is split
  // into elements, and then the buffers are allocated for the key length those elements add up to.
  // Names come from the tag count, so the first tag in an empty list is T0 and several in one test
  // do not clash.
  TQXBuiltInIndex& Tag(const std::string& expression, std::uint8_t options = 0) {
    TQXBuiltInIndex* tag = ds.GetTags().Add("PARTSX" + std::to_string(ds.GetTags().GetCount()),
                                       "T" + std::to_string(ds.GetTags().GetCount()), expression, options, {}, 0, 0);
    tag->DecomposeExpression(ds.GetFields());
    tag->AllocateKeyBuffers();
    return *tag;
  }
  std::string DecomposeError(const std::string& expression) {
    return RaisedText([&] { Tag(expression); });
  }
  TQXDataSet ds;
};

// The expected form of one key element. For a calculated element the text is the expression
// without its brackets and type mark.
struct ElementShape {
  std::string text;
  bool isField;
  TQXFieldType type;
  std::uint16_t size;
};

// Offsets are not listed by the caller but summed up here: each element must start where the one
// before ends, and the key length must equal the total. For sizes 1 and 8 that means offsets 0 and
// 1 and a length of 9.
void ExpectElements(const TQXBuiltInIndex& tag, const std::vector<ElementShape>& want) {
  ASSERT_EQ(tag.GetElementCount(), static_cast<int>(want.size())) << tag.GetExpression();
  std::int64_t offset = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const TQXIndexExprItem& e = tag.GetElement(static_cast<int>(i));
    EXPECT_EQ(e.Text, want[i].text);
    EXPECT_EQ(e.IsField, want[i].isField);
    EXPECT_EQ(e.FieldType, want[i].type);
    EXPECT_EQ(e.Size, want[i].size);
    EXPECT_EQ(e.Offset, offset);
    offset += e.Size;
  }
  EXPECT_EQ(tag.GetKeyLength(), offset);
}

TEST_F(IndexTagTest, TheApplicationsKeyExpressionsDecompose) {
  ExpectElements(Tag("ID; PRC_ID"), {{"ID", true, qftAutoInc32, 4}, {"PRC_ID", true, qftLongInt, 4}});
  // Blanks, empty parts and small letters make no difference: this gives the same two elements as
  // the line above.
  ExpectElements(Tag(" id;; prc_id ;"), {{"ID", true, qftAutoInc32, 4}, {"PRC_ID", true, qftLongInt, 4}});
  ExpectElements(Tag("[#B; NOT PARTNER]; SORT_PRICE"),
                 {{"NOT PARTNER", false, qftBoolean, 1}, {"SORT_PRICE", true, qftCurrency, 8}});
  // Braces serve as well as square brackets, and the type mark may follow the expression instead
  // of leading it.
  ExpectElements(Tag("{NOT PARTNER #B;}; SORT_PRICE"),
                 {{"NOT PARTNER", false, qftBoolean, 1}, {"SORT_PRICE", true, qftCurrency, 8}});
  ExpectElements(Tag("ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]"),
                 {{"ANALOG", true, qftLongInt, 4}, {"PARTNER", true, qftBoolean, 1},
                  {"10000 - SORT_PRICE", false, qftCurrency, 8}});
  ExpectElements(Tag("{#S20; INDEKS}"), {{"INDEKS", false, qftLongString, 20}});
  // The length after U counts characters of two bytes, so 20 becomes 40 bytes; after S it is the
  // byte count itself.
  ExpectElements(Tag("[#U20; NAME]"), {{"NAME", false, qftWideString, 40}});
  // Double quotes in the source come back as single quotes in the element's text.
  ExpectElements(Tag("[#S5; \"A\" + INDEKS]"), {{"'A' + INDEKS", false, qftLongString, 5}});
}

TEST_F(IndexTagTest, BadKeyExpressionsAreRefusedWithTheirMessages) {
  struct Case {
    const char* expression;
    std::string message;
  } cases[] = {
      {"[#S0; INDEKS]", "Field size must be greater 0"},
      {"[#S65535; INDEKS]", "Field size must be less 65534"},
      {"[#U32768; NAME]", "Field size must be less 32767"},
      {"[#Q; PRC_ID]", "Expression has undefined type \"Q\""},
      {"[#O; NAME]", "Forbidden type in index: \"T0\""},
      {"PRC_ID; NOPE", "Field \"NOPE\" does not exists"},
      {"[#=; PRC_ID]", "Forbidden type: \"PRC_ID\""},
      {"[#0; PRC_ID]", "Forbidden type: \"PRC_ID\""},
      {"[# PRC_ID]", "Key element has no type"},
  };
  for (const Case& c : cases) {
    // A refused expression leaves its tag in the list, because Tag adds it before decomposing.
    // Clearing brings the count back to zero, so each case is named T0, the name one of the
    // messages must quote.
    ds.GetTags().Clear();
    EXPECT_TRUE(Mentions(DecomposeError(c.expression), c.message)) << c.expression << ": "
                                                                    << DecomposeError(c.expression);
  }
}

TEST_F(IndexTagTest, ABlobFieldCannotBeAKey) {
  TQXDataSet memo;
  Create(memo, "MEMO", {{"ID", qftLongInt}, {"TEXT", qftLongMemo, 512}});
  memo.ReadFieldsInfo();
  // The message has to name the tag, not the field at fault, hence a tag name that differs from
  // the field name TEXT.
  TQXBuiltInIndex* tag = memo.GetTags().Add("MEMOX", "BYTEXT", "ID; TEXT", 0, {}, 0, 0);
  EXPECT_TRUE(Mentions(RaisedText([&] { tag->DecomposeExpression(memo.GetFields()); }),
                       "Forbidden type in index: \"BYTEXT\""));
}

TEST_F(IndexTagTest, EqualKeysAreOrderedByRecordNumberAndZeroMatchesAny) {
  TQXBuiltInIndex& up = Tag("PRC_ID");
  TQXBuiltInIndex& down = Tag("PRC_ID", kTagDescending);
  // Both keys hold the integer 7 in little-endian bytes, so only the record numbers 3 and 5 can
  // decide the order.
  std::uint8_t a[4] = {7, 0, 0, 0}, b[4] = {7, 0, 0, 0};
  EXPECT_EQ(up.CompareKeysAndRecNo(a, b, 0, 3, 5), -1);
  // The descending tag turns the record number order round as well, not just the key order.
  EXPECT_EQ(down.CompareKeysAndRecNo(a, b, 0, 3, 5), 1);
  // The data set keeps the result of the latest comparison, here that of the descending tag.
  EXPECT_EQ(ds.GetLastCompare(), 1);
  EXPECT_EQ(up.CompareKeysAndRecNo(a, b, 0, 0, 5), 0);
  EXPECT_EQ(up.CompareKeysAndRecNo(a, b, 0, 3, 0), 0);
  EXPECT_EQ(up.ComparePartialKey(a, b, -1), 0);
}

TEST_F(IndexTagTest, ElementsCompareByTheirTypes) {
  // Signed, float and packed elements must not compare as raw bytes.
  TQXBuiltInIndex& tag = Tag("PRC_ID; [#F; 1.5]; [#D; 0]");
  std::vector<std::uint8_t> a(static_cast<size_t>(tag.GetKeyLength())), b(a.size());
  auto put = [&](std::vector<std::uint8_t>& k, std::int32_t i, double f, std::uint32_t d) {
    std::memcpy(k.data(), &i, 4);
    std::memcpy(k.data() + 4, &f, 8);
    std::memcpy(k.data() + 12, &d, 4);
  };
  // As raw bytes -1 is FFFFFFFFh and would sort after 1; as a signed integer it comes first.
  put(a, -1, 0, 0);
  put(b, 1, 0, 0);
  EXPECT_EQ(tag.CompareKeyElement(a.data(), b.data(), 0), -1);
  put(a, 1, -2.5, 0);
  put(b, 1, 0.5, 0);
  EXPECT_EQ(tag.CompareKeyElement(a.data(), b.data(), 1), -1);
  put(a, 1, 0.5, EncodePackedDate(45000));  // later date
  put(b, 1, 0.5, EncodePackedDate(44000));
  EXPECT_EQ(tag.CompareKeyElement(a.data(), b.data(), 2), 1);
  // The last argument is the last element compared. The keys differ in the date alone, so stopping
  // at element 1 finds them equal and going on to element 2 does not.
  EXPECT_EQ(tag.ComparePartialKey(a.data(), b.data(), 1), 0);
  EXPECT_EQ(tag.ComparePartialKey(a.data(), b.data(), 2), 1);
}

TEST_F(IndexTagTest, TheTagListFindsNamesWithoutRegardToCase) {
  // The names are deliberately out of alphabetical order, and A is also the start of ANALOG: the
  // result must be the position in the list, found by the whole name.
  for (const char* name : {"CUR_POS", "ANALOG", "BY_NAME", "ZZ", "A"}) ds.GetTags().Add(std::string(name) + "F", name, "ID", 0, {}, 0, 0);
  EXPECT_EQ(ds.GetTags().IndexOfName("cur_pos"), 0);
  EXPECT_EQ(ds.GetTags().IndexOfName("a"), 4);
  EXPECT_EQ(ds.GetTags().IndexOfName("zz"), 3);
  // A name that is too long must not be cut and then matched; it begins with the existing CUR_POS.
  EXPECT_EQ(ds.GetTags().IndexOfName("CUR_POS_AND_A_NAME_LONGER_THAN_31"), -1);
  EXPECT_EQ(ds.GetTags().IndexOfName("NONE"), -1);
  ds.GetTags().Remove(ds.GetTags().GetItem(1));
  // Removal closes the gap, so BY_NAME moves from position 2 to 1. An index kept from before a
  // removal no longer fits.
  EXPECT_EQ(ds.GetTags().IndexOfName("BY_NAME"), 1);
  EXPECT_EQ(ds.GetTags().IndexOfName("ANALOG"), -1);
}

// ---------------------------------------------------------------------------
// Building keys on an open table

class KeyBuildingTest : public DataSetTest {
 protected:
  void SetUp() override {
    // Unlike the fixture above, this one opens the table, since keys are built here from the
    // values of a stored record.
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
  }
  TQXDataSet ds;
};

TEST_F(KeyBuildingTest, StrippedAndUpperCasedStringsCloseUpOverZeroBytes) {
  TQXCharSet strip;
  strip.Include('-');
  strip.Include(' ');
  ds.AddIndex("PARTSINDEKS", "BY_INDEKS", "INDEKS", kTagStripChars | kTagCaseInsensitive, strip, 0, 0);
  // "ab-c d" loses the hyphen and the blank, the rest moves together and becomes "ABCD", and the
  // 16 bytes left of the 20-byte field are zero.
  AddPart(ds, 1, "ab-c d", false, 0, 0);
  TQXBuiltInIndex& tag = *ds.FindIndexTag("BY_INDEKS");
  // With a null destination the key goes into the tag's own buffer, which GetKeyBuffer then shows.
  tag.BuildPartialKey(nullptr, tag.LastElement());
  const std::string key(tag.GetKeyBuffer().begin(), tag.GetKeyBuffer().end());
  EXPECT_EQ(key, std::string("ABCD") + std::string(16, '\0'));
}

TEST_F(KeyBuildingTest, APartialKeyIsFilledWithTheLowestOrHighestValues) {
  ds.AddIndex("PARTSUP", "UP", "INDEKS; PRC_ID", 0, {}, 0, 0);
  ds.AddIndex("PARTSDOWN", "DOWN", "INDEKS; PRC_ID", kTagDescending, {}, 0, 0);
  ds.AddIndex("PARTSCALC", "CALC", "INDEKS; [#I; PRC_ID * 2]", 0, {}, 0, 0);
  ds.AddIndex("PARTSCALCD", "CALCD", "INDEKS; [#I; PRC_ID * 2]", kTagDescending, {}, 0, 0);
  AddPart(ds, 42, "X", false, 0, 0);
  auto build = [&](const char* name) {
    TQXBuiltInIndex& tag = *ds.FindIndexTag(name);
    // The 55h filler makes any byte that the build leaves alone visible in the result.
    std::vector<std::uint8_t> key(static_cast<size_t>(tag.GetKeyLength()), 0x55);
    // Only element 0 is taken from the record, and the return value is its 20 bytes. The integer
    // at offset 20 is filler whose value depends on the tag's direction.
    EXPECT_EQ(tag.BuildPartialKey(key.data(), 0), 20);
    EXPECT_EQ(key[0], 'X');
    return At<std::int32_t>(key, 20);
  };
  EXPECT_EQ(build("UP"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(build("DOWN"), 2147483647);
  // A field element is filled with the true limit of its type, a calculated one with plain 00h or
  // FFh bytes. Read as a signed integer those are 0 and -1.
  EXPECT_EQ(build("CALC"), 0);
  EXPECT_EQ(build("CALCD"), -1);  // FFh bytes
  TQXBuiltInIndex& calc = *ds.FindIndexTag("CALC");
  // Built up to its last element, the same tag holds the calculated value instead of filler: 42 *
  // 2 = 84.
  calc.BuildPartialKey(nullptr, calc.LastElement());
  EXPECT_EQ(At<std::int32_t>(calc.GetKeyBuffer(), 20), 84);
}

TEST_F(KeyBuildingTest, CalculatedElementsTakeTheStoredFormOfTheirType) {
  // The elements take 8, 1, 4 and 4 bytes, which puts them at offsets 0, 8, 9 and 13.
  ds.AddIndex("PARTSK", "K", "[#C; 10000 - SORT_PRICE]; [#B; NOT PARTNER]; [#D; 45000]; [#S4; INDEKS]", 0, {}, 0,
              0);
  AddPart(ds, 1, "abcdef", true, 0, 25000);  // 2.5
  TQXBuiltInIndex& tag = *ds.FindIndexTag("K");
  tag.BuildPartialKey(nullptr, tag.LastElement());
  // Currency is stored as an integer count of ten-thousandths: 10000 - 2.5 = 9997.5 becomes
  // 99975000.
  EXPECT_EQ(At<std::int64_t>(tag.GetKeyBuffer(), 0), (10000 - 2.5) * 10000);
  EXPECT_EQ(tag.GetKeyBuffer()[8], 0);  // NOT True
  EXPECT_EQ(At<std::uint32_t>(tag.GetKeyBuffer(), 9), EncodePackedDate(45000));
  // The six characters of the field are cut to the four that S4 allows.
  EXPECT_EQ(std::string(tag.GetKeyBuffer().begin() + 13, tag.GetKeyBuffer().end()), "abcd");
}

TEST_F(KeyBuildingTest, AKeyForStorageIsZeroFilledWhereACalculatedElementHasNoValue) {
  // A key stored in a QI file never carries bytes of an earlier key, with
  // StrictSeek off as well.
  ds.AddIndex("PARTSE", "E", "[#I; SORT_PRICE]; PRC_ID", 0, {}, 0, 0);
  ds.SetStrictSeek(false);
  AddPart(ds, 1, "A", false, 0, 0);
  ds.Edit();
  ds.EmptyField("SORT_PRICE", -1);
  ds.Post();
  TQXBuiltInIndex& tag = *ds.FindIndexTag("E");
  // The 77h bytes play the part of an earlier key left in the buffer.
  std::vector<std::uint8_t> key(static_cast<size_t>(tag.GetKeyLength()), 0x77);
  // False says that the element has no value. For a key to be stored its four bytes are zeroed all
  // the same, so equal records give equal keys.
  EXPECT_FALSE(tag.BuildKeyElement(key.data(), 0));
  EXPECT_EQ(At<std::int32_t>(key, 0), 0);
  // A search key being entered keeps its bytes.
  std::memset(key.data(), 0x77, key.size());
  // The third argument marks a search key, where the missing value leaves the buffer as it was.
  EXPECT_FALSE(tag.BuildKeyElement(key.data(), 0, true));
  EXPECT_EQ(key[0], 0x77);
  test::ExpectTagsConsistent(ds);
}

TEST_F(KeyBuildingTest, AKeyElementThatFailsNamesTagRecordAndExpression) {
  // ANALOG is 5 in the record added below, so the divisor is 5 - 5 = 0 and the key fails while the
  // record is being stored.
  ds.AddIndex("PARTSDIV", "DIV", "[#I; 10 / (ANALOG - 5)]", 0, {}, 0, 0);
  const std::string error = RaisedText([&] { AddPart(ds, 1, "A", false, 5, 0); });
  EXPECT_TRUE(Mentions(error, "(tag: \"DIV\", record \"1\", expression: \"10 / (ANALOG - 5)\")")) << error;
}

TEST_F(KeyBuildingTest, StepsMoveOneValueAndStopAtTheBounds) {
  // In this tag the elements start at 0, 1, 3, 11, 15 and 23; the offsets written to below rest on
  // these sizes.
  ds.AddIndex("PARTSST", "ST", "[#Y; 1]; [#S2; 'a']; [#8; 1]; [#I; 1]; [#F; 1]; [#G; 1]", 0, {}, 0, 0);
  ds.AddIndex("PARTSSD", "SD", "[#8; 1]; [#*; 1]; [#F; 1]; [#D; 1]", kTagDescending, {}, 0, 0);
  TQXBuiltInIndex& up = *ds.FindIndexTag("ST");
  std::vector<std::uint8_t> k(static_cast<size_t>(up.GetKeyLength()), 0);
  // The byte element stops at 254, not at 255.
  k[0] = 254;
  up.StepKeyElement(k.data(), 0);
  EXPECT_EQ(k[0], 254);
  k[0] = 7;
  up.StepKeyElement(k.data(), 0);
  EXPECT_EQ(k[0], 8);
  // k[2] is the second and last byte of the S2 element. A string steps by its last byte, and FFh
  // stays where it is.
  k[2] = 0xFF;
  up.StepKeyElement(k.data(), 1);
  EXPECT_EQ(k[2], 0xFF);
  k[2] = 'a';
  up.StepKeyElement(k.data(), 1);
  EXPECT_EQ(k[2], 'b');
  // The largest 64-bit value must stay put; one more would wrap round to the smallest and sort the
  // key first.
  const std::int64_t big = 9223372036854775807ll;
  std::memcpy(k.data() + 3, &big, 8);
  up.StepKeyElement(k.data(), 2);
  EXPECT_EQ(At<std::int64_t>(k, 3), big);
  // A float moves to the next value of its own format, however large.
  const double d = 1e300;
  std::memcpy(k.data() + 15, &d, 8);
  up.StepKeyElement(k.data(), 4);
  EXPECT_EQ(At<double>(k, 15), std::nextafter(d, HUGE_VAL));
  const float f = 3.0e7f;
  std::memcpy(k.data() + 23, &f, 4);
  up.StepKeyElement(k.data(), 5);
  // Near 3.0e7 neighbouring floats lie 2 apart, so adding 1 would round back to the same value;
  // the next one is 30000002.
  EXPECT_EQ(At<float>(k, 23), std::nextafter(f, HUGE_VALF));

  TQXBuiltInIndex& down = *ds.FindIndexTag("SD");
  // Here the elements start at 0, 8, 9 and 17, and since the tag is descending each step goes to a
  // smaller value.
  std::vector<std::uint8_t> m(static_cast<size_t>(down.GetKeyLength()), 0);
  // The downward bound lies two above the smallest 64-bit value, and a key already there does not
  // move.
  const std::int64_t low = -9223372036854775806ll;
  std::memcpy(m.data(), &low, 8);
  down.StepKeyElement(m.data(), 0);
  EXPECT_EQ(At<std::int64_t>(m, 0), low);
  m[8] = 5;  // AutoInc8 in a descending tag steps down
  down.StepKeyElement(m.data(), 1);
  EXPECT_EQ(static_cast<std::int8_t>(m[8]), 4);
  const double one = 1.0;
  std::memcpy(m.data() + 9, &one, 8);
  down.StepKeyElement(m.data(), 2);
  EXPECT_EQ(At<double>(m, 9), std::nextafter(1.0, -HUGE_VAL));
  const std::uint32_t day = EncodePackedDate(45000);
  std::memcpy(m.data() + 17, &day, 4);
  down.StepKeyElement(m.data(), 3);
  // A packed date steps by a calendar day, from day number 45000 to 44999.
  EXPECT_EQ(At<std::uint32_t>(m, 17), EncodePackedDate(44999));
}

// ---------------------------------------------------------------------------
// The tag descriptor as the QS file stores it

std::uint32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Day in the low five bits, month in the next four, year from bit 9 up. tm_year counts from 1900
  // and tm_mon from 0, hence the additions; the second month, for example, adds 2 << 5 = 64.
  return static_cast<std::uint32_t>((local.tm_year + 1900) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

TEST_F(KeyBuildingTest, TheTagDescriptorHasItsEightyFourBytesThenNamesAndExpression) {
  TQXCharSet strip;
  strip.Include('-');
  strip.Include(' ');
  const std::string expr = "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]";
  ds.AddIndex("PARTSCUR_POS", "cur_pos", expr, kTagUnique | kTagStripChars, strip, 2, 1);
  ds.AddIndex("PARTSBY_ID", "BY_ID", "PRC_ID", kTagDescending | kTagCodedKeys, {}, 7, 2);
  // The file is read only after the table is closed, so that the descriptors have been written.
  ds.CloseTable(true);

  const std::vector<std::uint8_t> qs = test::ReadAll(Dir() + "/PARTS.QS");
  // The header, the stored (empty) password, then the fields: 71 bytes and
  // the name as a short string each.
  std::size_t at = 824 + 1;
  for (const test::FieldDef& f : test::PartFields()) at += 71 + 1 + f.name.size();
  ASSERT_EQ(qs[31], 2);  // the header's tag count
  const std::uint8_t* d = qs.data() + at;
  std::uint32_t created;
  std::memcpy(&created, d, 4);
  EXPECT_EQ(created, Today());
  std::int64_t keyLength;
  std::memcpy(&keyLength, d + 4, 8);
  EXPECT_EQ(keyLength, 4 + 1 + 8);
  // One byte for each option: unique and strip set two of the first three here, while descending
  // and coded keys set the last two in the second tag.
  EXPECT_EQ(std::vector<std::uint8_t>(d + 12, d + 17), (std::vector<std::uint8_t>{1, 0, 1, 0, 0}));
  // The expression is stored without a length of its own, so a reader needs this 16-bit
  // little-endian count to know where it ends.
  EXPECT_EQ(d[17] | d[18] << 8, static_cast<int>(expr.size()));
  EXPECT_EQ(d[19], 2);
  EXPECT_EQ(d[20], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(d + 21, d + 84), std::vector<std::uint8_t>(63, 0));
  std::size_t p = at + 84;
  // Reads a length byte and that many characters, then moves p past them. The calls below must
  // therefore follow the order of the file.
  auto shortString = [&] {
    std::string s(reinterpret_cast<const char*>(qs.data() + p + 1), qs[p]);
    p += 1 + s.size();
    return s;
  };
  // The set comes out in byte order, the blank (20h) before the hyphen (2Dh), although the hyphen
  // was included first.
  EXPECT_EQ(shortString(), " -");
  EXPECT_EQ(shortString(), "CUR_POS");
  EXPECT_EQ(shortString(), "PARTSCUR_POS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qs.data() + p), expr.size()), expr);
  p += expr.size();
  // The second descriptor starts right after the first tag's expression, with no padding between.
  const std::uint8_t* e = qs.data() + p;
  EXPECT_EQ(std::vector<std::uint8_t>(e + 12, e + 17), (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(e[19], 7);
  EXPECT_EQ(e[20], 2);
  p += 84;
  // An empty strip set still takes its length byte; leaving it out would shift both names.
  EXPECT_EQ(shortString(), "");
  EXPECT_EQ(shortString(), "BY_ID");
  EXPECT_EQ(shortString(), "PARTSBY_ID");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(qs.data() + p), 6), "PRC_ID");
  // The last expression ends the file, so nothing may follow the tag descriptors.
  EXPECT_EQ(p + 6, qs.size());
}

}  // namespace
}  // namespace qx
