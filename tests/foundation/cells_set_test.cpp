/*
 * Checks a growing, indexed set of cells: its binary image, sorting, searching, packing, moving
 * and copying. An entry can be missing altogether, be a cell without a type, or hold a value, and
 * many of the expectations turn on that difference. Fill builds the sets, Describe shows all three
 * states as text, and ImageOf gives the bytes for the round trip.
 */
#include "foundation/cells_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/object.h"
#include "foundation/string_kinds.h"

namespace qx {
namespace {

// The buffer is sized by GetStreamSize before writing, so the two must agree; the check on the
// returned length enforces it.
std::string ImageOf(const TQXMemoryCellsSet& s) {
  std::string b(static_cast<std::size_t>(s.GetStreamSize()), '\0');
  EXPECT_EQ(s.WriteToBuffer(b.data()), static_cast<std::int64_t>(b.size()));
  return b;
}

// The entries as texts: "-" for a missing entry, "()" for a typeless cell.
std::string Describe(const TQXMemoryCellsSet& s) {
  std::string out;
  for (std::int32_t i = 0; i < s.GetCount(); ++i) {
    if (i) out += ' ';
    const TQXMemoryCell* c = s.Entry(i);
    out += !c ? "-" : c->ValueType == qmcEmpty ? "()" : c->GetAsString();
  }
  return out;
}

void Fill(TQXMemoryCellsSet& s, const std::vector<int>& values) {
  // GetCell creates the cell when it is missing and enlarges the set as needed.
  for (std::size_t i = 0; i < values.size(); ++i) s.GetCell(static_cast<std::int32_t>(i))->SetAsInteger(values[i]);
}

TEST(CellsSet, ImagesOfNewAndGrownSets) {
  TQXMemoryCellsSet s;
  EXPECT_EQ(ImageOf(s), std::string(4, '\0'));
  s.GetCell(5);
  EXPECT_EQ(s.GetCount(), 6);
  EXPECT_EQ(s.Entry(0), nullptr);
  // 4 bytes of count and 6 entries of 3 bytes each: the typeless cell takes as much room as a
  // missing one.
  EXPECT_EQ(s.GetStreamSize(), 22);
  EXPECT_EQ(s.GetEmptyCellSize(), 3);
  EXPECT_EQ(s.HasValues(), false);
  s.GetCell(5)->SetAsInteger(1);
  EXPECT_TRUE(s.HasValues());
}

TEST(CellsSet, ReadLeavesEmptyImagesMissing) {
  TQXMemoryCellsSet s;
  s.GetCell(0)->SetAsInteger(1);
  s.GetCell(1)->SetAsString("b");
  s.GetCell(3)->SetAsDouble(2.5);
  const std::string image = ImageOf(s);
  TQXMemoryCellsSet t;
  // This cell must vanish: reading replaces the former contents instead of merging with them.
  t.GetCell(7)->SetAsInteger(9);
  EXPECT_EQ(t.ReadFromBuffer(image.data(), static_cast<std::int64_t>(image.size())),
            static_cast<std::int64_t>(image.size()));
  // Entry 2 was never created and comes back missing, not typeless.
  EXPECT_EQ(Describe(t), "1 b - 2,5");
  EXPECT_EQ(ImageOf(t), image);

  // Counts that the bytes cannot hold, truncated and impossible entries.
  std::string negative = image;
  // Setting the top byte of the little-endian count makes it negative, while 7Fh in the lowest
  // byte claims 127 entries.
  negative[3] = '\x80';
  std::string tooMany = image;
  tooMany[0] = '\x7F';
  const std::string bad[] = {negative, tooMany, image.substr(0, image.size() - 1), image.substr(0, 3),
                             std::string("\1\0\0\0\0\5\0", 7)};
  for (const auto& b : bad) {
    TQXMemoryCellsSet u;
    u.GetCell(0)->SetAsInteger(1);
    EXPECT_THROW(u.ReadFromBuffer(b.data(), static_cast<std::int64_t>(b.size())), TQXException);
    // A failed read leaves the set empty, so neither the old cell nor a half-read entry remains.
    EXPECT_EQ(u.GetCount(), 0);
  }
}

TEST(CellsSet, SortPutsMissingThenTypelessThenValues) {
  TQXMemoryCellsSet s;
  Fill(s, {5, 3, 9, 1});
  s.GetCell(5);  // typeless cell at 5, missing entry at 4
  s.SortByValue(0, s.GetCount() - 1);
  EXPECT_EQ(Describe(s), "- () 1 3 5 9");
  // Values move, cell objects stay at their indexes.
  TQXMemoryCellsSet t;
  Fill(t, {2, 1});
  // Pointers to cells stay valid through a sort, but the value behind them may change.
  TQXMemoryCell* first = t.Entry(0);
  t.SortByValue(0, 1);
  EXPECT_EQ(t.Entry(0), first);
  EXPECT_EQ(Describe(t), "1 2");
}

TEST(CellsSet, SortedSearchProbesAtOneThird) {
  TQXMemoryCellsSet s;
  const char* letters[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) s.GetCell(i)->SetAsString(letters[i]);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.IndexOfValue(0, 4, platform::TVariant(letters[i]), true), i);
    EXPECT_EQ(s.IndexOfValue(0, 4, platform::TVariant(letters[i]), false), i);
  }
  EXPECT_EQ(s.IndexOfValue(0, 4, platform::TVariant("bb"), true), -1);
  // The comparer counts its calls to expose the probing order. The first call passes a null value;
  // the second hits index 1, a third of the way through 0 to 4, where halving would start at 2.
  int probes = 0;
  bool found = false;
  std::string key = "b";
  std::int32_t at = s.FindPosition(0, 4, &key, found, [&](const void* k, const platform::TVariant& v) {
    ++probes;
    return CompareStrA(DefaultStringClass(), *static_cast<const std::string*>(k), v.ToString());
  });
  EXPECT_TRUE(found);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(probes, 2);  // the null result, then index 1 straight away
  auto compare = [](const void* k, const platform::TVariant& v) {
    return CompareStrA(DefaultStringClass(), *static_cast<const std::string*>(k), v.ToString());
  };
  key = "z";
  // When the key is absent, the result is the place to insert it: 5 is past the last entry, and
  // "cc" belongs at 3, before "d".
  EXPECT_EQ(s.FindPosition(0, 4, &key, found, compare), 5);
  EXPECT_FALSE(found);
  key = "cc";
  EXPECT_EQ(s.FindPosition(0, 4, &key, found, compare), 3);
  // A range whose end lies before its start gives -1.
  EXPECT_EQ(s.FindPosition(3, 2, &key, found, compare), -1);
}

TEST(CellsSet, RemoveDuplicatesThenPack) {
  TQXMemoryCellsSet s;
  Fill(s, {3, 1, 3, 2, 3});
  // The count stays 5: the survivors are sorted to the front and the freed places become missing
  // entries. SortAndPack is what removes those.
  s.RemoveDuplicates();
  EXPECT_EQ(s.GetCount(), 5);
  EXPECT_EQ(Describe(s), "1 2 3 - -");
  s.SortAndPack();
  EXPECT_EQ(Describe(s), "1 2 3");
  TQXMemoryCellsSet empty;
  empty.SetCount(3);
  // With no value at all, packing leaves the count alone.
  empty.SortAndPack();
  EXPECT_EQ(empty.GetCount(), 3);
}

TEST(CellsSet, MoveAndShift) {
  TQXMemoryCellsSet s;
  Fill(s, {0, 1, 2, 3, 4});
  // The entry is taken out and put in at the target, and those between slide by one.
  s.MoveCell(3, 0);
  EXPECT_EQ(Describe(s), "3 0 1 2 4");
  s.MoveCell(0, 3);
  EXPECT_EQ(Describe(s), "0 1 2 3 4");
  s.MoveCell(0, 9);
  EXPECT_EQ(Describe(s), "0 1 2 3 4");
  // True shifts towards the start: entry 1 is overwritten, 2 and 3 move down, and index 3 becomes
  // missing. False shifts the other way, so below the 3 at index 2 is lost and index 0 opens.
  s.ShiftCells(3, 1, true);
  EXPECT_EQ(Describe(s), "0 2 3 - 4");
  s.ShiftCells(0, 2, false);
  EXPECT_EQ(Describe(s), "- 0 2 - 4");
  // An index outside the set changes nothing, as with MoveCell above.
  s.ShiftCells(1, 7, true);
  EXPECT_EQ(Describe(s), "- 0 2 - 4");
}

TEST(CellsSet, AssignCopiesOrEmpties) {
  TQXMemoryCellsSet s, t;
  Fill(s, {7, 8});
  t.Assign(&s);
  EXPECT_EQ(Describe(t), "7 8");
  // A null source keeps the count and the cells but takes away their types.
  t.Assign(nullptr);
  EXPECT_EQ(t.GetCount(), 2);
  EXPECT_EQ(Describe(t), "() ()");
}

}  // namespace
}  // namespace qx
