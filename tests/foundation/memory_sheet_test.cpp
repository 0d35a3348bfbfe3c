/*
 * Checks a grid of cells with a header: deleting, moving, shifting, exchanging, copying, sorting
 * and locating its rows and columns. Fill writes each cell's own position into it, so the text
 * built by Grid or Headers after an operation shows where every cell came from. Both read through
 * Entry, which returns null for a missing cell, while GetCell creates the cell it is asked for.
 */
#include "foundation/memory_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/object.h"

namespace qx {
namespace {

// A sheet whose cell (r, c) holds the text "rc" for the given rows and
// columns, and header texts "h0", "h1", ...
void Fill(TQXMemorySheet& s, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    // Row and column digits are joined without a separator, so the texts stay unique only below
    // ten rows and columns: (1, 11) and (11, 1) would both be "111".
    for (int c = 0; c < cols; ++c) s.GetCell(r, c)->SetAsString(std::to_string(r) + std::to_string(c));
  }
  for (int c = 0; c < cols; ++c) s.Header->GetCell(c)->SetAsString("h" + std::to_string(c));
}

// The used grid as text: rows separated by "|", "-" for a missing cell,
// "()" for a typeless one.
std::string Grid(const TQXMemorySheet& s) {
  std::string out;
  // LastRow and LastCol are the last used indexes, not counts, so both loops include them.
  for (int r = 0; r <= s.LastRow; ++r) {
    if (r) out += '|';
    for (int c = 0; c <= s.LastCol; ++c) {
      if (c) out += ' ';
      const TQXMemoryCell* cell = s.Entry(r, c);
      out += !cell ? "-" : cell->ValueType == qmcEmpty ? "()" : cell->GetAsString();
    }
  }
  return out;
}

std::string Headers(const TQXMemorySheet& s) {
  std::string out;
  for (int c = 0; c <= s.LastCol; ++c) {
    if (c) out += ' ';
    const TQXMemoryCell* cell = s.Header->Entry(c);
    out += cell ? cell->GetAsString() : "-";
  }
  return out;
}

TEST(SheetRows, DeleteRowKeepsTheCount) {
  TQXMemorySheet s(8, 2, 8, 2);
  Fill(s, 3, 2);
  s.DeleteRow(0);
  EXPECT_EQ(Grid(s), "10 11|20 21|- -");
  EXPECT_EQ(s.GetRowCount(), 3);
  // Row 7 lies past the three used rows, so deleting it changes nothing.
  s.DeleteRow(7);
  EXPECT_EQ(Grid(s), "10 11|20 21|- -");
}

TEST(SheetRows, DeleteColumnMovesHeaders) {
  TQXMemorySheet s(2, 3, 1, 1);
  Fill(s, 1, 3);
  s.DeleteColumn(1);
  EXPECT_EQ(Grid(s), "00 02 -");
  EXPECT_EQ(Headers(s), "h0 h2 -");
  EXPECT_EQ(s.GetColCount(), 3);
}

TEST(SheetRows, MoveRowTable) {
  struct Case {
    int from, to;
    const char* order;
  };
  // The row is taken out and put back at the target, and the rows between slide by one: 3 to 0
  // pushes rows 0 to 2 down. Equal indexes, or a target past the last row such as 5, leave the
  // order alone.
  const Case cases[] = {{3, 0, "3 0 1 2 4"}, {0, 3, "1 2 3 0 4"}, {2, 2, "0 1 2 3 4"}, {0, 5, "0 1 2 3 4"}};
  for (const auto& k : cases) {
    TQXMemorySheet s(5, 1, 1, 1);
    for (int r = 0; r < 5; ++r) s.GetCell(r, 0)->SetAsInteger(r);
    // The pointer is taken before the move, so the later check can tell a moved cell from a copied
    // value.
    TQXMemoryCell* moved = s.Entry(k.from < 5 ? k.from : 0, 0);
    s.MoveRow(k.from, k.to);
    std::string order;
    for (int r = 0; r < 5; ++r) order += (r ? " " : "") + s.Entry(r, 0)->GetAsString();
    EXPECT_EQ(order, k.order) << k.from << " -> " << k.to;
    EXPECT_EQ(s.GetRowCount(), 5);
    if (k.from != k.to && k.to < 5) {
      EXPECT_EQ(s.Entry(k.to, 0), moved);  // pointer move
    }
  }
}

TEST(SheetRows, MoveColumnTakesItsHeader) {
  TQXMemorySheet s(1, 3, 1, 1);
  Fill(s, 1, 3);
  s.MoveColumn(0, 2);
  EXPECT_EQ(Grid(s), "01 02 00");
  EXPECT_EQ(Headers(s), "h1 h2 h0");
}

TEST(SheetRows, ShiftRowsAndColumns) {
  TQXMemorySheet s(5, 1, 1, 1);
  Fill(s, 5, 1);
  // The two bounds may come in either order: rows 1 to 3 move up by one, the content of row 1 is
  // lost, row 3 becomes empty and row 4 is untouched.
  s.ShiftRows(3, 1, true);
  EXPECT_EQ(Grid(s), "00|20|30|-|40");
  // Shifting the other way over rows 0 to 2 empties row 0 and drops the "30" that was in row 2.
  s.ShiftRows(0, 2, false);
  EXPECT_EQ(Grid(s), "-|00|20|-|40");
  TQXMemorySheet c(1, 4, 1, 1);
  Fill(c, 1, 4);
  c.ShiftColumns(0, 2, true);
  EXPECT_EQ(Grid(c), "01 02 - 03");
  EXPECT_EQ(Headers(c), "h1 h2 - h3");
}

TEST(SheetRows, ExchangeRowsWithAMissingCell) {
  TQXMemorySheet s(2, 3, 1, 1);
  s.GetCell(0, 2)->SetAsInteger(7);
  s.GetCell(1, 0)->SetAsInteger(1);
  // Entry reports the gap without filling it, so the cell is still missing when the rows are
  // exchanged.
  EXPECT_EQ(s.Entry(1, 2), nullptr);
  s.ExchangeRows(0, 1);
  // Positions that were missing come out as typeless cells, shown as "()", on both rows.
  EXPECT_EQ(Grid(s), "1 () ()|() () 7");
  TQXMemorySheet h(1, 2, 1, 1);
  Fill(h, 1, 2);
  h.ExchangeColumns(0, 1);
  EXPECT_EQ(Grid(h), "01 00");
  EXPECT_EQ(Headers(h), "h1 h0");
}

TEST(SheetRows, AssignRowAndColumnCopyValues) {
  TQXMemorySheet src(2, 2, 1, 1), dst(2, 2, 1, 1);
  Fill(src, 2, 2);
  dst.AssignRow(0, src, 1);
  EXPECT_EQ(Grid(dst), "10 11");
  // A source row beyond the used ones extends the source.
  dst.AssignRow(1, src, 4);
  // Reading source row 4 creates it, so the source grows from two rows to five.
  EXPECT_EQ(src.GetRowCount(), 5);
  dst.AssignColumn(0, src, 1);
  EXPECT_EQ(dst.Entry(0, 0)->GetAsString(), "01");
  // AssignColumn copies the cells alone and leaves the header, unlike the column moves above.
  EXPECT_EQ(dst.Header->Entry(0), nullptr);
}

// The first key that differs decides. Both lists must have the same length, since the loop is
// bounded by the first one; a missing cell reaches CompareCells as null.
int CompareKeys(const TQXMemoryCells& a, const TQXMemoryCells& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    int r = CompareCells(a[k].get(), b[k].get(), true);
    if (r) return r;
  }
  return 0;
}

TEST(SheetRows, SortRowsThenLocate) {
  TQXMemorySheet s(8, 2, 8, 2);
  const int keys[] = {5, 3, 8, 1, 9, 2};
  for (int r = 0; r < 6; ++r) {
    s.GetCell(r, 0)->SetAsInteger(keys[r]);
    s.GetCell(r, 1)->SetAsString("v" + std::to_string(keys[r]));
  }
  s.GetCell(6, 1)->SetAsString("nokey");  // a row whose key cell is missing
  s.SortRows(0, 6, {0}, CompareKeys);
  // Both row bounds are inclusive. The row without a key sorts first and now shows a typeless cell
  // in the key column.
  EXPECT_EQ(Grid(s), "() nokey|1 v1|2 v2|3 v3|5 v5|8 v8|9 v9");
  for (int key : keys) {
    std::int32_t row = s.LocateRow(0, 6, {0}, {platform::TVariant(key)}, true);
    ASSERT_GE(row, 0) << key;
    EXPECT_EQ(s.Entry(row, 1)->GetAsString(), "v" + std::to_string(key));
    // Either value of the last argument must find the same row, which can be demanded here because
    // the rows are sorted and the keys are distinct.
    EXPECT_EQ(s.LocateRow(0, 6, {0}, {platform::TVariant(key)}, false), row);
  }
  // 4 falls between the keys 3 and 5, so the search ends inside the range without a match and
  // gives -1.
  EXPECT_EQ(s.LocateRow(0, 6, {0}, {platform::TVariant(4)}, true), -1);
  EXPECT_EQ(s.LocateRow(0, 6, {0, 1}, {platform::TVariant(8), platform::TVariant("v8")}, false), 5);
  TQXMemorySheet empty(4, 1, 1, 1);
  // A last row of -1 makes the range empty, which is a plain miss and not an error.
  EXPECT_EQ(empty.LocateRow(0, -1, {0}, {platform::TVariant(1)}, true), -1);
  // Two key columns with a single value cannot be paired, so the call raises.
  EXPECT_THROW(empty.LocateRow(0, 0, {0, 1}, {platform::TVariant(1)}, true), TQXException);
}

}  // namespace
}  // namespace qx
