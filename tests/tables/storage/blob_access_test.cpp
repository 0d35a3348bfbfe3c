// Typed blob setters and getters and their chains in the QE file.
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/codepage.h"
#include "platform/files.h"
#include "tables/storage/mark_data_array.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

constexpr std::uint16_t kBlock = 40;  // 32 data bytes per block

class BlobAccessTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    MakeTable("B", {{"MEMO", qftLongMemo, kBlock},
                    {"BYTES", qftVarBytes, kBlock},
                    {"WIDE", qftWideMemo, kBlock},
                    {"FMT", qftFmtText, kBlock},
                    {"NAME", qftLongString, 10}});
    Open(da, "B");
  }
  std::int64_t QESize() { return static_cast<std::int64_t>(ReadAll(Base("B.QE")).size()); }
  std::vector<std::int64_t> Links() {
    auto qe = ReadAll(Base("B.QE"));
    std::vector<std::int64_t> links;
    for (size_t p = kQEHeaderSize; p + kBlock <= qe.size(); p += kBlock) {
      std::int64_t l;
      std::memcpy(&l, qe.data() + p, 8);
      links.push_back(l);
    }
    return links;
  }
  TQXMarkDataArray da;
};

TEST_F(BlobAccessTest, ChainLengthsFollowTheValue) {
  struct Case {
    std::size_t bytes;
    std::int64_t blocks;
  } cases[] = {{1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
  for (const Case& c : cases) {
    const std::int64_t before = QESize();
    da.Append();
    std::string v(c.bytes, 'v');
    da.SetFieldVarBytes("", v.data(), static_cast<std::int64_t>(v.size()), 1);
    da.Post();
    EXPECT_EQ(QESize() - before, c.blocks * kBlock) << c.bytes;
    std::string back(c.bytes + 5, '\0');
    EXPECT_EQ(da.GetFieldVarBytes("", back.data(), static_cast<std::int64_t>(back.size()), 1),
              static_cast<std::int64_t>(c.bytes));
    EXPECT_EQ(back.substr(0, c.bytes), v);
    EXPECT_EQ(da.GetExtFieldDataSize("", 1), static_cast<std::int64_t>(c.bytes));
  }
  // A smaller buffer takes what fits.
  char two[2];
  EXPECT_EQ(da.GetFieldVarBytes("BYTES", two, 2, -1), 2);
}

TEST_F(BlobAccessTest, ShorterLongerAndEmptyValues) {
  da.Append();
  da.SetFieldLongMemo("", std::string(96, 'a'), 0);  // 3 blocks
  da.Post();
  EXPECT_EQ(Links(), (std::vector<std::int64_t>{133 + 40, 133 + 80, -1}));
  da.Edit();
  da.SetFieldLongMemo("", std::string(40, 'b'), 0);  // 2 blocks: the third is freed
  da.Post();
  EXPECT_EQ(Links(), (std::vector<std::int64_t>{133 + 40, -1, -2}));
  da.Edit();
  da.SetFieldLongMemo("", std::string(100, 'c'), 0);  // 4 blocks: two appended
  da.Post();
  auto links = Links();
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[2], -2);
  std::string text;
  EXPECT_EQ(da.GetFieldLongMemo("", text, 0), 100);
  EXPECT_EQ(text, std::string(100, 'c'));
  da.Edit();
  da.SetFieldLongMemo("", "", 0);
  da.Post();
  EXPECT_TRUE(da.IsEmptyField("", 0));
  EXPECT_EQ(da.GetFieldLongMemo("", text, 0), 0);
  EXPECT_EQ(da.GetExtFieldDataSize("", 0), 0);
}

TEST_F(BlobAccessTest, EditBlobUntilPostOrCancel) {
  da.Append();
  da.SetFieldMemo("", "stored", 0);
  da.Post();
  da.Edit();
  std::string text;
  da.GetFieldMemo("", text, 0);
  EXPECT_EQ(text, "stored");
  da.SetFieldMemo("", "edited", 0);
  da.GetFieldMemo("", text, 0);
  EXPECT_EQ(text, "edited");
  EXPECT_EQ(da.GetExtFieldDataSize("", 0), 6);
  da.Cancel();
  da.GetFieldMemo("", text, 0);
  EXPECT_EQ(text, "stored");
}

TEST_F(BlobAccessTest, WideAndRawForms) {
  da.Append();
  const std::u16string wide = u"Привет, мир";
  da.SetFieldWideMemo("", wide, 2);
  da.SetFieldRawBytes("", std::string("\0\1\2", 3), 3);
  da.SetFieldMemo("WIDE", platform::Utf8ToAnsi("Ёлка"), -1);  // through the ANSI converter
  da.Post();
  std::u16string back;
  EXPECT_EQ(da.GetFieldUnicodeMemo("", back, 2), 8);
  EXPECT_EQ(back, u"Ёлка");
  std::string ansi;
  da.GetFieldMemo("", ansi, 2);
  EXPECT_EQ(ansi, platform::Utf8ToAnsi("Ёлка"));
  std::string raw;
  EXPECT_EQ(da.GetFieldRawBytes("", raw, 3), 3);
  EXPECT_EQ(raw, std::string("\0\1\2", 3));
  // An odd byte count still reads as a whole last character.
  da.Edit();
  da.SetFieldVarBytes("FMT", "abc", 3, -1);
  da.Post();
  EXPECT_EQ(da.GetFieldRawBytes("", raw, 3), 3);
}

TEST_F(BlobAccessTest, TypeAndStateErrors) {
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] {
         da.Append();
         da.SetFieldMemo("", "x", 3);
       },
       "Invalid type cast FMT"},
      {[&] { da.SetFieldLongMemo("", "x", 1); }, "Invalid type cast BYTES"},
      {[&] { da.SetFieldVarBytes("", "x", 1, 0); }, "Invalid type cast MEMO"},
      {[&] { da.GetExtFieldDataSize("", 4); }, "Field \"NAME\" and value has incompatible types"},
      {[&] {
         std::u16string w;
         da.GetFieldWideMemo("", w, 0);
       },
       "Invalid type cast MEMO"},
  };
  for (const Case& c : cases) EXPECT_NE(RaisedText(c.call).find(c.message), std::string::npos) << c.message;
  EXPECT_TRUE(da.GetActive());  // record errors leave the table open
  da.Cancel();
  // Setting outside edit or insert state is a closing error, the same for
  // the memo setter of either memo type as for the typed setters.
  const std::function<void()> setters[] = {[&] { da.SetFieldLongMemo("", "x", 0); },
                                           [&] { da.SetFieldMemo("", "x", 0); },
                                           [&] { da.SetFieldMemo("", "x", 2); }};
  for (const auto& set : setters) {
    if (!da.GetActive()) Open(da, "B");
    EXPECT_NE(RaisedText(set).find("Table is not in edit or insert mode"), std::string::npos);
    EXPECT_FALSE(da.GetActive());
  }
}

// A blob reference read from a damaged record (a length or a first link
// anywhere up to 2^63) is checked against the QE file before anything is
// allocated or sought for it: a damaged chain error, never an overflow.
TEST_F(BlobAccessTest, ImpossibleReferencesAreDamageNotAnAllocation) {
  da.Append();
  da.SetFieldVarBytes("", "abc", 3, 1);
  da.Post();
  da.CloseTable(true);
  const std::string saved = Base("B.QD") + ".saved";
  std::filesystem::copy_file(Base("B.QD"), saved);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    std::int64_t first;  // 0: as stored
    std::int64_t length;
  } cases[] = {
      {"length 2^60", 0, std::int64_t{1} << 60},
      {"length 2^63 - 1", 0, kMax},
      {"length just below 2^63 - 1", 0, kMax - 3},
      {"first link 2^63 - 1", kMax, 3},
      {"first link just below 2^63 - 1", kMax - 100, 3},
      {"first link negative", std::numeric_limits<std::int64_t>::min(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(saved, Base("B.QD"), std::filesystem::copy_options::overwrite_existing);
    PatchStoredSlot(da, Base("B.QD"), 1, 1, [&](std::uint8_t* ref) {
      if (c.first != 0) std::memcpy(ref, &c.first, 8);
      std::memcpy(ref + 8, &c.length, 8);
    });
    da.OpenTable();
    std::string raw;
    EXPECT_NE(RaisedText([&] { da.GetFieldRawBytes("", raw, 1); }).find("damaged"), std::string::npos);
    EXPECT_NE(RaisedText([&] { da.GetExtFieldDataSize("", 1); }).find("damaged"), std::string::npos);
    if (da.GetActive()) da.CloseTable(false);
  }
}

// A post that fails while writing a blob chain keeps the edit, and the next
// Post writes it: nothing of the failed attempt may turn the retry into a
// post that reports success and writes nothing.
TEST_F(BlobAccessTest, APostWhoseBlobWriteFailsWritesOnRetry) {
  da.Append();
  da.SetFieldLongMemo("", "old", 0);
  da.Post();
  da.Edit();
  const std::string text(50, 'n');  // two blocks
  da.SetFieldLongMemo("", text, 0);
  platform::SetFileFaultHook([](const char* op, const std::string& name, std::int64_t) {
    platform::FileFault f;
    if (std::string(op) == "write" && name.size() > 3 && name.compare(name.size() - 3, 3, ".QE") == 0) f.Allow = 0;
    return f;
  });
  const std::string err = RaisedText([&] { da.Post(); });
  platform::SetFileFaultHook(nullptr);
  EXPECT_NE(err, "");
  da.Post();
  EXPECT_EQ(da.GetState(), qdsBrowse);
  TQXMarkDataArray other;
  Open(other, "B");
  other.First();
  std::string back;
  other.GetFieldLongMemo("", back, 0);
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace qx::test
