#include "foundation/memory_sheet_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/object.h"

namespace qx {
namespace {

// One value of a row, put both ways: into a sheet cell, and through the
// writer (Text for texts, Put for the rest).
struct Value {
  std::function<void(TQXMemoryCell&)> Set;
  const std::string* Text = nullptr;
  // The writer's own path for a fixed value, when it has one.
  std::function<void(TQXSheetImageWriter&)> Fixed;
};

using Rows = std::vector<std::vector<Value>>;

Value Int(std::int32_t v) {
  return {[v](TQXMemoryCell& c) { c.SetAsInteger(v); }, nullptr, [v](TQXSheetImageWriter& w) { w.Fixed(qmcInteger, v); }};
}
Value Small(std::int16_t v) {
  return {[v](TQXMemoryCell& c) { c.SetAsSmallInt(v); }, nullptr, [v](TQXSheetImageWriter& w) { w.Fixed(qmcSmallInt, v); }};
}
Value Real(double v) {
  return {[v](TQXMemoryCell& c) { c.SetAsDouble(v); }, nullptr, [v](TQXSheetImageWriter& w) { w.Fixed(qmcDouble, v); }};
}
Value Money(std::int64_t v) {
  return {[v](TQXMemoryCell& c) { c.SetAsCurrency(v); }, nullptr, [v](TQXSheetImageWriter& w) { w.Fixed(qmcCurrency, v); }};
}
Value Flag(bool v) {
  return {[v](TQXMemoryCell& c) { c.SetAsBoolean(v); }, nullptr, {}};
}
Value Date(double v) {
  return {[v](TQXMemoryCell& c) { c.SetAsDate(v); }, nullptr, {}};
}
Value Text(const std::string& v) {
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(v));
  const std::string* s = kept.back().get();
  return {[s](TQXMemoryCell& c) { c.SetAsString(*s); }, s, {}};
}

// The value put through a cell (Put) even where the writer has a path of
// its own.
Value Celled(Value v) {
  v.Fixed = nullptr;
  return v;
}

// A sheet as an answer starts: a name, a header of cols names, the given
// kind, the capacity a book gives its sheets.
void Start(TQXMemorySheet& s, TQXStringKind kind, int cols) {
  s.SetStringKind(kind);
  s.SetName("Comp");
  for (int c = 0; c < cols; ++c) s.Header->GetCell(c)->SetAsString("COL" + std::to_string(c));
}

// The image of the rows put cell by cell into a sheet, and through the
// writer into another sheet started the same way.
std::pair<std::string, std::string> BothWays(TQXStringKind kind, int headerCols, const Rows& rows) {
  TQXMemorySheet cells(4096, 16, 1024, 2), written(4096, 16, 1024, 2);
  Start(cells, kind, headerCols);
  Start(written, kind, headerCols);
  TQXSheetImageWriter writer(written);
  std::int32_t row = 0;
  for (const auto& values : rows) {
    writer.Row();
    for (std::size_t c = 0; c < values.size(); ++c) {
      values[c].Set(*cells.GetCell(row, static_cast<std::int32_t>(c)));
      if (values[c].Text)
        writer.Text(*values[c].Text);
      else if (values[c].Fixed)
        values[c].Fixed(writer);
      else
        writer.Put(values[c].Set);
    }
    if (!values.empty()) ++row;
  }
  EXPECT_EQ(writer.GetRowCount(), cells.GetRowCount());
  EXPECT_EQ(writer.GetStreamSize(), cells.GetStreamSize());
  return {cells.SaveToString(), writer.SaveToString()};
}

TEST(SheetImageWriter, WritesTheBytesOfTheSameCellsPutIntoASheet) {
  const std::string longText(300, 'x');
  const std::string cyrillic = "\xCF\xF0\xEE\xE1\xE0";  // Windows-1251
  std::vector<Value> wide20;
  for (int c = 0; c < 20; ++c) wide20.push_back(Int(c));
  Rows many;
  for (int r = 0; r < 5000; ++r) many.push_back({Int(r), Text("n" + std::to_string(r))});
  struct Case {
    const char* What;
    TQXStringKind Kind;
    int HeaderCols;
    Rows Lines;
  } cases[] = {
      {"no rows", qskAnsi, 3, {}},
      {"every type the answers use", qskAnsi, 8,
       {{Int(7), Small(-3), Real(2.5), Money(123456), Flag(true), Date(46000), Text(cyrillic), Text("")},
        {Int(-1), Small(32767), Real(-0.0), Money(-1), Flag(false), Date(0), Text(longText), Text("a")}}},
      {"numbers through a cell", qskAnsi, 4,
       {{Celled(Int(-7)), Celled(Small(300)), Celled(Real(1e300)), Celled(Money(-5))}}},
      {"ragged rows pad to the widest", qskAnsi, 4,
       {{Int(1)}, {Int(2), Text("b"), Real(1)}, {Int(3), Text("c")}}},
      {"a row given nothing is no row", qskAnsi, 2, {{Int(1)}, {}, {}, {Int(2), Int(3)}}},
      {"more columns than the capacity", qskAnsi, 4, {wide20, {Int(1)}}},
      {"more rows than the capacity", qskAnsi, 2, many},
      {"a wide sheet converts its texts", qskWide, 2, {{Text(cyrillic), Text(longText)}, {Text(""), Int(5)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto [cells, written] = BothWays(c.Kind, c.HeaderCols, c.Lines);
    EXPECT_EQ(written, cells);
  }
}

// Cells taken from one writer (ImagesFrom) and put into another
// (PutImages) give the bytes of the same cells put one by one, the capacity
// included: a row wider than the capacity, rows past it, and rows put in
// pieces around cells of their own.
TEST(SheetImageWriter, CellsTakenFromOneWriterArePutIntoAnotherAsTheSameBytes) {
  TQXMemorySheet source(4096, 16, 1024, 2), cells(4096, 16, 1024, 2), written(4096, 16, 1024, 2);
  for (TQXMemorySheet* s : {&source, &cells, &written}) Start(*s, qskAnsi, 3);
  TQXSheetImageWriter from(source), to(written);
  from.Row();
  const std::size_t wideStart = from.ImageSize();
  for (std::int32_t c = 0; c < 20; ++c) from.Fixed(qmcInteger, c);
  const std::string wide = from.ImagesFrom(wideStart);
  const std::size_t pairStart = from.ImageSize();
  from.Text("\xCF\xE0\xF0\xE0");
  from.Fixed(qmcSmallInt, std::int16_t{-3});
  const std::string pair = from.ImagesFrom(pairStart);
  EXPECT_EQ(from.ImagesFrom(from.ImageSize()), "");
  auto putPair = [&](std::int32_t row, std::int32_t col) {
    cells.GetCell(row, col)->SetAsString("\xCF\xE0\xF0\xE0");
    cells.GetCell(row, col + 1)->SetAsSmallInt(-3);
    to.PutImages(pair, 2);
  };
  to.Row();
  for (std::int32_t c = 0; c < 20; ++c) cells.GetCell(0, c)->SetAsInteger(c);
  to.PutImages(wide, 20);
  to.Row();
  putPair(1, 0);
  cells.GetCell(1, 2)->SetAsInteger(7);
  to.Fixed(qmcInteger, std::int32_t{7});
  putPair(1, 3);
  for (std::int32_t row = 2; row < 3000; ++row) {
    to.Row();
    putPair(row, 0);
  }
  EXPECT_EQ(to.GetColCount(), 20);
  EXPECT_EQ(to.GetStreamSize(), cells.GetStreamSize());
  EXPECT_EQ(to.SaveToString(), cells.SaveToString());

  // Nothing to take past the end; images without cells; cells before a row.
  EXPECT_THROW(from.ImagesFrom(from.ImageSize() + 1), TQXException);
  EXPECT_THROW(to.PutImages(pair, 0), TQXException);
  TQXMemorySheet empty(16, 4, 4, 2);
  TQXSheetImageWriter fresh(empty);
  EXPECT_THROW(fresh.PutImages(pair, 2), TQXException);
  EXPECT_EQ(fresh.GetRowCount(), 0);
}

// Rows whose leading cells are copied from another writer's row images
// (then a number after them) give the image of the same cells put one by
// one: counts, padding and the capacity the header's image follows.
TEST(SheetImageWriter, CopiedRowImagesWriteTheBytesOfTheSameCells) {
  const std::string cyrillic = "\xCF\xF0\xEE\xE1\xE0";
  struct Case {
    const char* What;
    TQXStringKind Kind;
    std::vector<std::vector<std::string>> Texts;  // the copied cells of each row
  } cases[] = {
      {"texts then a number", qskAnsi, {{"A-1", cyrillic, "desc"}, {"", "b", ""}, {"x", "y", "z"}}},
      {"ragged copies", qskAnsi, {{"one"}, {"a", "b", "c", "d"}, {}, {"e", "f"}}},
      {"more columns than the capacity", qskAnsi, {std::vector<std::string>(20, "w"), {"s"}}},
      {"a wide sheet", qskWide, {{cyrillic, "k"}, {"", cyrillic}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXMemorySheet source(4096, 16, 1024, 2), cells(4096, 16, 1024, 2), written(4096, 16, 1024, 2);
    source.SetStringKind(c.Kind);
    Start(cells, c.Kind, 3);
    Start(written, c.Kind, 3);
    TQXSheetImageWriter texts(source), writer(written);
    for (const auto& row : c.Texts) {
      texts.Row();
      for (const std::string& t : row) texts.Text(t);
    }
    std::int32_t r = 0, copied = 0;
    for (const auto& row : c.Texts) {
      const auto at = static_cast<std::int32_t>(r);
      for (std::size_t col = 0; col < row.size(); ++col)
        cells.GetCell(at, static_cast<std::int32_t>(col))->SetAsString(row[col]);
      cells.GetCell(at, static_cast<std::int32_t>(row.size()))->SetAsCurrency(100 + r);
      writer.Row();
      if (!row.empty()) {
        const auto image = texts.RowImages(copied++);
        EXPECT_EQ(image.Cells, static_cast<std::int32_t>(row.size()));
        writer.PutImages(image);
      }
      writer.Fixed(qmcCurrency, static_cast<std::int64_t>(100 + r));
      ++r;
    }
    EXPECT_EQ(writer.GetStreamSize(), cells.GetStreamSize());
    EXPECT_EQ(writer.SaveToString(), cells.SaveToString());
  }
  TQXMemorySheet empty(16, 16, 16, 16);
  TQXSheetImageWriter none(empty);
  EXPECT_THROW(none.RowImages(0), TQXException);
}

TEST(SheetImageWriter, ABookWritesTheWriterRowsInPlaceOfItsSheet) {
  TQXMemoryBook cells, written;
  for (TQXMemoryBook* book : {&cells, &written}) {
    book->ForceSheetByName("Common")->GetCell(0, 0)->SetAsString("2.5.0");
    book->ForceSheetByName("Comp")->Header->GetCell(0)->SetAsString("ID");
    book->ForceSheetByName("Refer");
    book->GetSheet(4);  // sheet 3 missing: written as a default sheet
  }
  TQXSheetImageWriter comp(*written.FindSheetByName("Comp")), refer(*written.FindSheetByName("Refer"));
  for (int r = 0; r < 3; ++r) {
    cells.FindSheetByName("Comp")->GetCell(r, 0)->SetAsInteger(r);
    cells.FindSheetByName("Comp")->GetCell(r, 1)->SetAsString("p" + std::to_string(r));
    comp.Row();
    comp.Put([r](TQXMemoryCell& c) { c.SetAsInteger(r); });
    comp.Text("p" + std::to_string(r));
  }
  const std::vector<const TQXSheetImageWriter*> writers{&comp, &refer};
  const std::string image = cells.SaveToString();
  std::string composed(static_cast<std::size_t>(BookImageSize(written, writers)), '\0');
  EXPECT_EQ(WriteBookImage(written, writers, composed.data()), static_cast<std::int64_t>(composed.size()));
  EXPECT_EQ(composed, image);
  // Without its writers the book writes what its sheets hold.
  EXPECT_EQ(BookImageSize(written, {}), written.GetStreamSize());
  TQXMemoryBook back;
  back.LoadFromString(composed);
  EXPECT_EQ(back.FindSheetByName("Comp")->Entry(2, 1)->GetAsString(), "p2");
}

TEST(SheetImageWriter, RefusesWhatWouldLoseCells) {
  TQXMemorySheet filled(16, 4, 4, 2);
  filled.GetCell(0, 0)->SetAsInteger(1);
  EXPECT_THROW(TQXSheetImageWriter{filled}, TQXException);

  TQXMemorySheet sheet(16, 4, 4, 2);
  TQXSheetImageWriter writer(sheet);
  EXPECT_THROW(writer.Text("before any row"), TQXException);
  writer.Row();
  writer.Text("a");
  const std::string before = writer.SaveToString();
  // A cell put into the sheet behind the writer's back would be dropped.
  sheet.GetCell(0, 0)->SetAsInteger(1);
  EXPECT_THROW(writer.SaveToString(), TQXException);
  sheet.Clear();
  EXPECT_EQ(writer.SaveToString(), before);
  // A text too long for a cell raises as the cell raises, and a fixed value
  // of the wrong size for its type is refused: neither adds anything.
  EXPECT_THROW(writer.Text(std::string(70000, 'y')), TQXException);
  EXPECT_THROW(writer.Fixed(qmcInteger, std::int64_t{1}), TQXException);
  EXPECT_THROW(writer.Fixed(qmcAnsiString, std::int32_t{1}), TQXException);
  EXPECT_EQ(writer.SaveToString(), before);
}

}  // namespace
}  // namespace qx
