// Opening a data set with its tags, missing and outdated QI files, adding,
// dropping and rebuilding tags.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "data_set_test_support.h"
#include "platform/application.h"
#include "tables/storage/index_format.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;

// Overwrites byte 6 of a QD file, the one the tests read back as the index state flag. Opening for
// both input and output keeps the rest of the file; output alone would truncate it. Call it with
// the table closed, so that an open data set does not hold or rewrite the header.
void SetIndexFlagInFile(const std::string& qd, std::uint8_t value) {
  std::fstream f(qd, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(6);
  f.put(static_cast<char>(value));
}

// Fixture with PARTS open exclusively, an ascending tag and a descending one on a computed key.
// The tags exist before the rows, so their keys arrive one by one as rows are added and not
// through a build.
class TagsTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID; INDEKS", 0, {}, 0, 0);
    ds.AddIndex("PARTSSORT", "SORT", "[#B; NOT PARTNER]; SORT_PRICE", kTagDescending, {}, 0, 0);
    // PRC_ID 3 occurs twice, in records 2 and 4, to give the tags a repeated value. Records 1, 3
    // and 5 are partners, and the price passed in is 10000 times the record number.
    const std::int64_t prc[] = {5, 3, 9, 3, 1, 7};
    for (int i = 0; i < 6; ++i) AddPart(ds, prc[i], "P" + std::to_string(i), i % 2 == 0, 0, 10000 * (i + 1));
  }
  std::string Qi(const std::string& file) { return Dir() + "/" + file + ".QI"; }
  TQXDataSet ds;
};

TEST_F(TagsTest, TagsAreKeptInTheStructureFileAndOpenWithTheTable) {
  ds.CloseTable(true);
  TQXDataSet other;
  other.SetLocation(Dir());
  other.SetTableName("PARTS");
  EXPECT_EQ(other.GetTagCount(), 2);  // read from the QS file of a closed table
  // The primary key counts as index 0, which makes three with the two tags and shifts each tag up
  // by one: SORT is tag 1 but index 2.
  EXPECT_EQ(other.GetIndexesCount(), 3);
  EXPECT_EQ(other.IndexOfIndexes("ID"), 0);
  EXPECT_EQ(other.IndexOfIndexes("sort"), 2);
  other.SetIndexName("by_prc");
  other.SetExclusive(true);
  other.OpenTable();
  ASSERT_NE(other.CurrentTag(), nullptr);
  EXPECT_EQ(other.CurrentTag()->GetTagName(), "BY_PRC");
  std::vector<std::int64_t> prcIds;
  other.First();
  while (!other.GetEof()) {
    prcIds.push_back(Int(other, "PRC_ID"));
    other.Next();
  }
  EXPECT_EQ(prcIds, (std::vector<std::int64_t>{1, 3, 3, 5, 7, 9}));
  // Prices rise with the record number, so the non-partners 2, 4, 6 come out as 6, 4, 2 and the
  // partners 1, 3, 5 as 5, 3, 1.
  other.SetIndexName("SORT");
  // NOT PARTNER descending puts the non-partners first, then price down.
  EXPECT_EQ(Order(other), (std::vector<std::int64_t>{6, 4, 2, 5, 3, 1}));
  test::ExpectTagsConsistent(other);
}

TEST_F(TagsTest, IndexNumbersAndDescriptions) {
  TQXIndexInfo info;
  // Number 0 describes the primary key, which has no QI file and no tag object; hence the empty
  // file name and the nullptr from GetIndexByNumber(0). Valid numbers end at 2 here, so 3 raises.
  ds.GetQXIndexesInfo(0, info);
  EXPECT_EQ(info.TagName, "ID");
  EXPECT_EQ(info.Expression, "ID");
  EXPECT_EQ(info.FileName, "");
  EXPECT_EQ(info.Options, kTagUnique | kTagCodedKeys);
  EXPECT_EQ(info.BuildMode, 2);
  ds.GetQXIndexesInfo(2, info);
  EXPECT_EQ(info.TagName, "SORT");
  EXPECT_EQ(info.Options, kTagDescending);
  EXPECT_EQ(ds.GetIndexByNumber(0), nullptr);
  EXPECT_EQ(ds.GetIndexByNumber(1)->GetTagName(), "BY_PRC");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GetQXIndexesInfo(3, info); }), "Index out of bounds"));
}

TEST_F(TagsTest, AddingTagsChecksNamesFilesAndBrackets) {
  ds.AddIndex("PARTSLONG", "a_tag_name_of_forty_characters_0123456789", "NAME", 0, {}, 0, 0);
  EXPECT_NE(ds.FindIndexTag("A_TAG_NAME_OF_FORTY_CHARACTERS_"), nullptr);
  // Taken after the long tag went in. The five refused calls below must leave the structure file
  // the same byte for byte, whichever check stops them.
  const std::vector<std::uint8_t> before = test::ReadAll(Dir() + "/PARTS.QS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSX", "by_prc", "NAME", 0, {}, 0, 0); }),
                       "Tag duplicated: \"BY_PRC\""));
  // Reopening after an error gives the next call an open exclusive table, whatever state the
  // failure left behind.
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSSORT", "OTHER", "NAME", 0, {}, 0, 0); }),
                       "Index file name duplicated: \"PARTSSORT\""));
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSB", "B", "[#C; 1", 0, {}, 0, 0); }), "Brackets does not match"));
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSID", "id", "NAME", 0, {}, 0, 0); }),
                       "Tag \"ID\" is primary key (AutoInc field)"));
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSE", "E", "NAME; NOPE", 0, {}, 0, 0); }),
                       "Error \"Field \"NOPE\" does not exists\" in key expression of tag \"E\""));
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QS"), before);
  OpenExclusive(ds, "PARTS");
  EXPECT_EQ(ds.GetTagCount(), 3);
  ds.CloseTable(true);
  ds.SetExclusive(false);
  ds.OpenTable();
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSS", "S", "NAME", 0, {}, 0, 0); }),
                       "Table must be in exclusive mode"));
}

TEST_F(TagsTest, DroppingTagsRemovesDescriptorsAndFiles) {
  ds.SetIndexName("SORT");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.DropIndex("sort"); }), "Current index can not be removed"));
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.DropIndex("NONE"); }), "Tag \"NONE\" not found"));
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("");
  ds.DropIndex("by_prc");
  EXPECT_FALSE(std::filesystem::exists(Qi("PARTSBY_PRC")));
  EXPECT_EQ(ds.GetTagCount(), 1);
  ds.DropIndex("SORT");
  EXPECT_EQ(ds.GetTagCount(), 0);
  ds.CloseTable(true);
  // Byte 31 of the QS file reads 0 once no tag is left, and the index state flag in the QD file is
  // down after the close.
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QS")[31], 0);
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QD")[6], 0);
}

TEST_F(TagsTest, ReindexKeepsTheStripSetBlockKindAndBuildMode) {
  TQXCharSet strip;
  strip.Include('-');
  // The last two arguments are the block kind and the build mode. Unlike the zeros used in the
  // fixture, 1 and 2 would reveal a rebuild that fell back to zeros.
  ds.AddIndex("PARTSSTRIP", "STRIP", "INDEKS", kTagStripChars | kTagCaseInsensitive, strip, 1, 2);
  ds.SetIndexName("STRIP");
  ds.Reindex("strip");
  TQXIndexInfo info;
  ds.GetIndexInfo(ds.GetTags().IndexOf(ds.FindIndexTag("STRIP")), info);
  EXPECT_EQ(info.StripSet, strip);
  EXPECT_EQ(info.BlockKind, 1);
  EXPECT_EQ(info.BuildMode, 2);
  EXPECT_EQ(info.Options, kTagStripChars | kTagCaseInsensitive);
  EXPECT_EQ(ds.GetIndexName(), "STRIP");
  test::ExpectTagsConsistent(ds);
}

TEST_F(TagsTest, AMissingQIFileIsRebuiltWhenTheTableOpens) {
  ds.CloseTable(true);
  // The descriptor stays in the QS file, so the open still knows the tag and its expression and
  // can build the file anew.
  std::filesystem::remove(Qi("PARTSSORT"));
  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(std::filesystem::exists(Qi("PARTSSORT")));
  test::ExpectTagsConsistent(ds);
}

// A damaged QI file whose items name records the table does not hold: a
// walk along the tag stops with an error naming the record, whatever the
// number, and never computes a file offset from it.
TEST_F(TagsTest, ItemsNamingRecordsBeyondTheTableAreAClearError) {
  ds.CloseTable(true);
  const std::vector<std::uint8_t> intact = test::ReadAll(Qi("PARTSBY_PRC"));
  // The offset of the first leaf and the key size come from the file's own header, so the items
  // can be found without fixing either number in the test.
  const std::int64_t firstLeaf = GetLEI64(intact.data() + qi::kHdrFirstLeaf);
  const std::int64_t keySize = GetLEI64(intact.data() + qi::kHdrKeySize);
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The table has 6 records, so 7 is the nearest number too high. kMax / 30 can be multiplied by
  // 30 within 64 bits and one more cannot, which probes the edge of overflow; the last value is
  // the lowest 64-bit integer.
  for (std::int64_t bad : {std::int64_t{7}, kMax / 30, kMax / 30 + 1, kMax, std::int64_t{-5}, -kMax - 1}) {
    SCOPED_TRACE(bad);
    // The record numbers of the first two items: 16 bytes.
    std::vector<std::uint8_t> qi = intact;
    // Items follow one another at a fixed stride of kLeafEntryFixed plus the key size, and the
    // record number sits kLiRecNo bytes into each.
    for (int item = 0; item < 2; ++item)
      PutLE64(qi.data() + firstLeaf + qi::kLeafHeader + item * (qi::kLeafEntryFixed + keySize) + qi::kLiRecNo,
              static_cast<std::uint64_t>(bad));
    test::WriteAll(Qi("PARTSBY_PRC"), qi);
    const std::string error = RaisedText([&] {
      OpenExclusive(ds, "PARTS");
      ds.SetIndexName("BY_PRC");
      ds.First();
      // A Next that returns 0 ends the loop, so a cursor that cannot advance does not hang the
      // test.
      while (!ds.GetEof())
        if (ds.Next() == 0) break;
    });
    EXPECT_TRUE(Mentions(error, "Record #" + std::to_string(bad) + " not exists") ||
                Mentions(error, "Index is corrupted"))
        << error;
    // An error can leave the table open, and it has to be closed before the next round replaces
    // the file.
    if (ds.GetActive()) ds.CloseTable(false);
  }
  test::WriteAll(Qi("PARTSBY_PRC"), intact);
  OpenExclusive(ds, "PARTS");
  test::ExpectTagsConsistent(ds);
}

TEST_F(TagsTest, InAdvancedModeTheUserIsAskedOnceWhetherToUnmountMissingFiles) {
  ds.CloseTable(true);
  std::filesystem::remove(Qi("PARTSSORT"));
  std::filesystem::remove(Qi("PARTSBY_PRC"));
  platform::ScriptedMessageBoxes boxes;
  // One answer is scripted although two files are missing, since the question is put once for the
  // whole table.
  boxes.Answer(platform::IDYES);
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  ds.SetAdvancedMode(true);
  OpenExclusive(ds, "PARTS");
  // boxes is a local object, so the handler is taken away before it goes out of scope.
  platform::Application::Instance().SetMessageBoxHandler(nullptr);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(Mentions(boxes.Shown()[0].Text, "Some QI files are not present. Unmount QI files?"));
  EXPECT_EQ(ds.GetTagCount(), 0);
  ds.CloseTable(true);
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QS")[31], 0);
}

TEST_F(TagsTest, OpeningWithThePrimaryKeyOrAnUnknownPredefinedIndex) {
  TQXDataSet plain;
  Create(plain, "PLAIN", {{"ID", qftAutoInc32}, {"N", qftLongInt}});
  // The name + asks for the primary key. That is not a tag, so CurrentTag is nullptr while
  // GetUsePrimaryKey is true.
  plain.SetIndexName("+");
  OpenExclusive(plain, "PLAIN");
  EXPECT_TRUE(plain.GetUsePrimaryKey());
  EXPECT_EQ(plain.CurrentTag(), nullptr);
  plain.CloseTable(true);

  TQXDataSet noAutoInc;
  Create(noAutoInc, "NOAI", {{"N", qftLongInt}});
  // Without an AutoInc field there is no primary key to use: the open fails and leaves the table
  // inactive.
  noAutoInc.SetIndexName("+");
  EXPECT_TRUE(Mentions(RaisedText([&] { OpenExclusive(noAutoInc, "NOAI"); }), "Predefined index \"+\" does not exist"));
  EXPECT_FALSE(noAutoInc.GetActive());
}

TEST_F(TagsTest, AnIndexStateFlagLeftAtOneRebuildsTheTagsAtOpen) {
  ds.CloseTable(true);
  // The flag of a writer that died: keys of one tag are stale as well.
  std::filesystem::remove(Qi("PARTSSORT"));
  // Another tag's file under this name is present and well formed but holds the wrong keys. A
  // missing file would be rebuilt anyway; here it is the flag that has to bring the rebuild about.
  std::filesystem::copy_file(Qi("PARTSBY_PRC"), Qi("PARTSSORT"));
  SetIndexFlagInFile(Dir() + "/PARTS.QD", 1);
  OpenExclusive(ds, "PARTS");
  EXPECT_FALSE(ds.IndexesOutOfDate());
  test::ExpectTagsConsistent(ds);
  ds.CloseTable(true);
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QD")[6], 0);

  // Shared as well, when nobody else has the table open.
  SetIndexFlagInFile(Dir() + "/PARTS.QD", 1);
  OpenShared(ds, "PARTS");
  EXPECT_FALSE(ds.IndexesOutOfDate());
  test::ExpectTagsConsistent(ds);
}

TEST_F(TagsTest, InMemoryAndKeyByKeyBuildsGiveTheSameIndex) {
  ds.First();
  ds.Delete();  // a marked record is indexed too
  AddPart(ds, 3, "P1", false, 0, 1);
  // Seven records are indexed, three of them with PRC_ID 3, so both unique tags have to settle the
  // repeats in the same way.
  ds.AddIndex("PARTSMEM", "MEM", "PRC_ID", kTagUnique, {}, 0, kBuildInMemory);
  ds.AddIndex("PARTSKEY", "KEY", "PRC_ID", kTagUnique, {}, 0, kBuildKeyByKey);
  ds.AddIndex("PARTSMEMD", "MEMD", "PRC_ID; INDEKS", kTagDescending, {}, 0, kBuildInMemory);
  ds.AddIndex("PARTSKEYD", "KEYD", "PRC_ID; INDEKS", kTagDescending, {}, 0, kBuildKeyByKey);
  auto walk = [&](const char* name) { return test::TagItems(*ds.FindIndexTag(name)); };
  EXPECT_EQ(walk("MEM"), walk("KEY"));
  EXPECT_EQ(walk("MEMD"), walk("KEYD"));
  EXPECT_EQ(walk("MEMD").size(), 7u);
  test::ExpectTagsConsistent(ds);
}

// The in-memory build sorts most key kinds as bytes: for every kind, with
// negative, extreme, repeated and empty values, ascending, descending and
// unique, it must give the items adding the keys one by one gives.
TEST_F(TagsTest, InMemoryBuildsOfEveryKeyKindMatchKeyByKeyBuilds) {
  TQXDataSet kinds;
  Create(kinds, "KINDS",
         {{"S8", qftShortInt}, {"S16", qftSmallInt}, {"S32", qftLongInt}, {"S64", qftInt64},
          {"CUR", qftCurrency}, {"U8", qftByte}, {"U16", qftWord}, {"U32", qftLongWord},
          {"W", qftWideString, 8}, {"T", qftLongString, 6}, {"DBL", qftDouble}});
  OpenExclusive(kinds, "KINDS");
  // Scaled below, the values stay in range: 127 times 100 is 12700 for 16 bits, and 127 times
  // 10000000000000000 is about 1.27e18, under the 64-bit limit of about 9.22e18. Negative numbers
  // matter because their raw two's complement bytes do not sort in number order.
  const std::int64_t signedValues[] = {-100, 1, 0, -1, 100, -100, 7, 0, -127, 127};
  // 128, 200 and 254 have the top bit of a byte set, so a signed comparison of bytes would put
  // them below 0.
  const std::int64_t unsignedValues[] = {0, 1, 200, 5, 200, 9, 254, 0, 1, 128};
  // The empty string, a and b each occur twice, ab and abc share a prefix, and B differs from b by
  // case alone.
  const char* texts[] = {"b", "a", "", "ab", "a", "B", "zz", "", "abc", "b"};
  for (int i = 0; i < 10; ++i) {
    kinds.Append();
    for (const auto& [f, scale] : {std::pair<const char*, std::int64_t>{"S8", 1}, {"S16", 100}, {"S32", 1000000},
                                    {"S64", 10000000000000000}, {"CUR", 10000}})
      kinds.SetFieldAsVariant(kinds.IndexOfFields(f), TVariant::Int64(signedValues[i] * scale));
    for (const char* f : {"U8", "U16", "U32"})
      kinds.SetFieldAsVariant(kinds.IndexOfFields(f), TVariant::Int64(unsignedValues[i]));
    kinds.SetFieldAsStringByName("W", texts[i]);
    kinds.SetFieldAsStringByName("T", texts[i]);
    kinds.SetFieldAsVariant(kinds.IndexOfFields("DBL"), TVariant(static_cast<double>(signedValues[i]) / 3));
    kinds.Post();
  }
  for (int i = 0; i < 2; ++i) {  // records with every field empty
    kinds.Append();
    kinds.Post();
  }
  auto walk = [&](const std::string& name) { return test::TagItems(*kinds.FindIndexTag(name)); };
  int n = 0;
  for (const char* expression : {"S8", "S16", "S32", "S64", "CUR", "U8", "U16", "U32", "W", "T", "DBL", "S8;T", "U16;W"})
    for (std::uint32_t options : {0u, std::uint32_t(kTagDescending), std::uint32_t(kTagUnique),
                                  std::uint32_t(kTagUnique | kTagDescending)}) {
      SCOPED_TRACE(std::string(expression) + " options " + std::to_string(options));
      const std::string sorted = "M" + std::to_string(n), added = "K" + std::to_string(n++);
      kinds.AddIndex("KINDS" + sorted, sorted, expression, options, {}, 0, kBuildInMemory);
      kinds.AddIndex("KINDS" + added, added, expression, options, {}, 0, kBuildKeyByKey);
      const auto items = walk(sorted);
      EXPECT_EQ(items, walk(added));
      // Twelve records give twelve items unless the tag is unique. Each expression has a repeat to
      // lose: in U16;W the ten filled rows all differ, but the two empty records are equal.
      EXPECT_EQ(items.size() == 12u, (options & kTagUnique) == 0);
      kinds.DropIndex(sorted);
      kinds.DropIndex(added);
    }
  test::ExpectTagsConsistent(kinds);
}

TEST_F(TagsTest, ATableOnTheMemoryDeviceKeepsItsTags) {
  TQXDataSet mem;
  Create(mem, "MEMPARTS", test::PartFields(), qdtMemory);
  OpenExclusive(mem, "MEMPARTS", qdtMemory);
  mem.AddIndex("MEMPARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
  // i * 7 % 11 runs through all of 0 to 10 in mixed order, and twenty rows repeat nine of those
  // values.
  for (int i = 0; i < 20; ++i) AddPart(mem, (i * 7) % 11, "M", false, 0, 0);
  mem.SetIndexName("BY_PRC");
  std::vector<std::int64_t> order = Order(mem);
  ASSERT_EQ(order.size(), 20u);
  test::ExpectTagsConsistent(mem);
  EXPECT_FALSE(std::filesystem::exists(Qi("MEMPARTSBY_PRC")));
  // Saved with the table, the tag's image opens again from its file.
  mem.CloseTable(true);
  EXPECT_TRUE(std::filesystem::exists(Qi("MEMPARTSBY_PRC")));
  mem.OpenTable();
  mem.SetIndexName("BY_PRC");
  EXPECT_EQ(Order(mem), order);
  test::ExpectTagsConsistent(mem);
}

// A memory table whose files have disk copies: a tag closed and opened
// again keeps its memory image, so a rebuild in memory (the repair of a flag
// left up, here with one tag built key by key and one sorted in memory) is
// what the tags hold, not the disk copies of the QI files.
TEST_F(TagsTest, AMemoryTableWithDiskCopiesKeepsWhatItRebuilds) {
  TQXDataSet mem;
  Create(mem, "MEMPARTS", test::PartFields(), qdtMemory);
  OpenExclusive(mem, "MEMPARTS", qdtMemory);
  mem.AddIndex("MEMPARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, kBuildKeyByKey);
  mem.AddIndex("MEMPARTSBY_AN", "BY_AN", "ANALOG", 0, {}, 0, kBuildInMemory);
  for (int i = 0; i < 20; ++i) AddPart(mem, (i * 7) % 11, "M", false, i % 3, 0);
  mem.CloseTable(true);
  ASSERT_TRUE(std::filesystem::exists(Qi("MEMPARTSBY_PRC")));
  ASSERT_TRUE(std::filesystem::exists(Qi("MEMPARTSBY_AN")));
  mem.OpenTable();
  // Records only the memory images hold: the disk copies are stale.
  for (int i = 0; i < 5; ++i) AddPart(mem, 100 + i, "N", false, 7, 0);
  test::ExpectTagsConsistent(mem, "reopened");
  // The flag goes up while the table is open, so opening cannot be what repairs it. The edit and
  // post must do that, after which the flag reads 0 again.
  mem.SetHeaderFlag(1, 1);
  mem.First();
  EXPECT_EQ(RaisedText([&] {
              mem.Edit();
              mem.SetFieldInteger("PRC_ID", -1, 55);
              mem.Post();
            }),
            "");
  EXPECT_EQ(mem.GetHeaderFlag(1), 0);
  // The disk copies hold 20 rows, so 25 shows that the repair worked from the memory images.
  EXPECT_EQ(mem.GetFileRecordCount(true), 25);
  test::ExpectTagsConsistent(mem, "repaired");
  mem.SetIndexName("BY_AN");
  EXPECT_EQ(Order(mem).size(), 25u);
  // Saved, the rebuilt images are the disk copies.
  mem.CloseTable(true);
  mem.OpenTable();
  EXPECT_EQ(mem.GetFileRecordCount(true), 25);
  test::ExpectTagsConsistent(mem, "saved");
}

// A memory table whose files have disk copies: adding and rebuilding tags
// reopens the table, which must keep the memory images (records not saved
// yet, the tags built over them), not take the stale disk copies back.
TEST_F(TagsTest, AMemoryTableWithDiskCopiesKeepsUnsavedRecordsThroughTagChanges) {
  TQXDataSet mem;
  Create(mem, "MEMPARTS", test::PartFields(), qdtMemory);
  OpenExclusive(mem, "MEMPARTS", qdtMemory);
  mem.AddIndex("MEMPARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, kBuildKeyByKey);
  // The saved rows have PRC_ID values from 0 to 10. The unsaved ones below run from 100 down to
  // 95, so they belong at the end of BY_PRC although they are added in falling order.
  for (int i = 0; i < 10; ++i) AddPart(mem, (i * 7) % 11, "M", false, i % 3, 0);
  mem.CloseTable(true);
  ASSERT_TRUE(std::filesystem::exists(Dir() + "/MEMPARTS.QD"));
  ASSERT_TRUE(std::filesystem::exists(Qi("MEMPARTSBY_PRC")));
  mem.OpenTable();
  // Records only the memory images hold.
  for (int i = 0; i < 6; ++i) AddPart(mem, 100 - i, "N", false, 7, 0);
  ASSERT_EQ(mem.GetFileRecordCount(true), 16);
  EXPECT_EQ(RaisedText([&] { mem.AddIndex("MEMPARTSBY_AN", "BY_AN", "ANALOG; PRC_ID", kTagDescending, {}, 0, kBuildInMemory); }), "");
  // Ten rows are on disk, so a count of 10 instead of 16 would mean the reopen had read the old
  // files.
  EXPECT_EQ(mem.GetFileRecordCount(true), 16);
  test::ExpectTagsConsistent(mem, "added");
  mem.SetIndexName("BY_PRC");
  // The walk further down relies on BY_PRC still being the index in use after both rebuilds.
  EXPECT_EQ(RaisedText([&] { mem.Reindex("BY_PRC"); }), "");
  EXPECT_EQ(mem.GetFileRecordCount(true), 16);
  test::ExpectTagsConsistent(mem, "reindexed current");
  EXPECT_EQ(RaisedText([&] { mem.Reindex("BY_AN"); }), "");
  test::ExpectTagsConsistent(mem, "reindexed other");
  // Both tags list every record, in key order.
  std::vector<std::int64_t> prc;
  for (mem.First(); !mem.GetEof(); mem.Next()) prc.push_back(Int(mem, "PRC_ID"));
  ASSERT_EQ(prc.size(), 16u);
  EXPECT_TRUE(std::is_sorted(prc.begin(), prc.end()));
  // 100 belongs to the first unsaved row, so the tag covers rows that were not on disk.
  EXPECT_EQ(prc.back(), 100);
  mem.SetIndexName("BY_AN");
  EXPECT_EQ(Order(mem).size(), 16u);
  // Saved, the images are the disk copies.
  mem.CloseTable(true);
  mem.OpenTable();
  EXPECT_EQ(mem.GetFileRecordCount(true), 16);
  test::ExpectTagsConsistent(mem, "saved");
}

}  // namespace
}  // namespace qx
