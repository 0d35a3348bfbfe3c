// Field lookup by name: any case, Cyrillic included, exact names only.
#include "platform/codepage.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

class FieldLookupTest : public DataArrayTest {};

TEST_F(FieldLookupTest, NamesMatchInAnyCaseAndOnlyWhole) {
  // The lookup works on ANSI bytes, so the UTF-8 literals are converted first. The three spellings
  // differ only in case and must all reach field 4.
  const std::string cyr = platform::Utf8ToAnsi("ЦЕНА");
  const std::string cyrLower = platform::Utf8ToAnsi("цена");
  const std::string cyrMixed = platform::Utf8ToAnsi("Цена");
  MakeTable("L", {{"ID", qftLongInt},
                  {"NAME", qftLongString, 10},
                  {"NAMES", qftLongInt},
                  {"A", qftLongInt},
                  {cyr, qftCurrency},
                  {"ZZ", qftByte},
                  {"N", qftByte}});
  TQXDataArray da;
  Open(da, "L");
  // An index of -1 marks a name that must not be found: a prefix (NAM), a longer name (NAMESS), a
  // trailing space, an empty name. The name with a NUL inside is built with its length 3, since
  // the bare literal would end at "I".
  const struct {
    std::string name;
    std::int16_t index;
  } cases[] = {
      {"ID", 0},     {"id", 0},      {"Name", 1},     {"names", 2}, {"NAMEs", 2},       {"a", 3},
      {cyr, 4},      {cyrLower, 4},  {cyrMixed, 4},   {"zz", 5},    {"n", 6},           {"NAM", -1},
      {"NAMESS", -1}, {"B", -1},     {"ID ", -1},     {"", -1},     {std::string("I\0D", 3), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(da.IndexOfField(c.name), c.index);
    // FieldIndex throws for an unknown name where IndexOfField returns -1, so it is called here
    // only for names that exist.
    if (c.index >= 0) {
      EXPECT_EQ(da.FieldIndex(c.name), c.index);
    }
  }
  try {
    da.FieldIndex("price");
    FAIL() << "unknown name accepted";
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("Field \"price\" does not exists"), std::string::npos) << e.what();
  }
  da.SetActive(false);
}

}  // namespace
}  // namespace qx::test
