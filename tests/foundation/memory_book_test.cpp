/*
 * Pins down the binary images of memory sheets and books, and how both behave in memory. A book
 * image is a string kind byte, a 16-bit sheet count and the sheet images; a sheet image is a kind
 * byte, two 32-bit counts, the name cell, the header and the cells. Tests build an object, save
 * it, load the image into another and compare the bytes, so a change of format shows up here.
 * Damaged images must raise the library error and leave the target empty.
 */
#include "foundation/memory_book.h"

#include <gtest/gtest.h>

#include "foundation/object.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include <cstring>

namespace qx {
namespace {

// The 67 bytes are 1 kind byte, 4 + 4 for the row and column counts, 3 for the empty name cell, 4
// for the header count and 17 * 3 for the empty header cells. The header has one cell more than
// the 16 columns of capacity.
TEST(MemorySheetImage, NewSheetIs67Bytes) {
  TQXMemorySheet s(4096, 16, 1024, 2);
  std::string image = s.SaveToString();
  ASSERT_EQ(image.size(), 67u);
  std::string expected(9, '\0');
  expected += std::string(3, '\0');   // no name
  expected += std::string("\x11\0\0\0", 4);  // header count 17
  expected += std::string(51, '\0');  // 17 empty cells
  EXPECT_EQ(image, expected);
}

TEST(MemorySheetImage, GrowthTakesOneStepOrJumps) {
  TQXMemorySheet s(4096, 16, 1024, 2);
  s.GetCell(5, 20);
  // The last column starts at 15 and one step of 2 reaches just 17, so the capacity jumps straight
  // to the 20 asked for.
  EXPECT_EQ(s.MaxCol, 20);
  // The counts follow the highest cell used, not the capacity: row 5 and column 20 give 6 and 21.
  EXPECT_EQ(s.GetRowCount(), 6);
  EXPECT_EQ(s.GetColCount(), 21);
  s.GetCell(4096, 0);
  // Here one step is enough: the last row goes from 4095 to 4095 + 1024 = 5119.
  EXPECT_EQ(s.MaxRow, 5119);
  TQXMemorySheet small(1, 1, 1, 1);
  small.GetCell(1, 0);
  EXPECT_EQ(small.MaxRow, 1);
  EXPECT_EQ(small.MaxCol, 0);
  small.GetCell(3, 3);
  EXPECT_EQ(small.MaxRow, 3);
  EXPECT_EQ(small.MaxCol, 3);
  // Four columns of capacity plus the extra header cell.
  EXPECT_EQ(small.Header->GetCount(), 5);
  TQXMemorySheet huge(2, 1, 0x7FFFFFFF, 1);
  // Row 2 is past the last row, 1, and adding the huge step to that overflows 32 bits. This must
  // raise an error instead of wrapping to a negative capacity.
  EXPECT_THROW(huge.EnsureCapacity(2, 0), platform::EIntOverflow);
}

TEST(MemorySheetImage, RoundTripKeepsNameHeaderAndValuesButNotFlags) {
  TQXMemorySheet s(4, 2, 4, 2);
  s.SetName("Common");
  s.Header->GetCell(0)->SetAsString("ID");
  s.GetCell(0, 0)->SetAsInteger(42);
  s.GetCell(2, 1)->SetAsString("x");
  s.GetCell(2, 1)->SetLocked(true);
  std::string image = s.SaveToString();
  EXPECT_EQ(static_cast<std::int64_t>(image.size()), s.GetStreamSize());

  // Starts smaller than the image, so loading also has to grow the sheet.
  TQXMemorySheet t(1, 1, 1, 1);
  EXPECT_EQ(t.LoadFromString(image), static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(t.GetName(), "Common");
  EXPECT_EQ(t.GetRowCount(), 3);
  EXPECT_EQ(t.GetColCount(), 2);
  EXPECT_EQ(t.GetCell(0, 0)->GetAsInteger(), 42);
  EXPECT_EQ(t.Header->Entry(0)->GetAsString(), "ID");
  // Entry looks without creating and returns null for a cell that holds nothing, while GetCell
  // makes the cell.
  EXPECT_EQ(t.Entry(1, 0), nullptr);
  // The lock is state in memory and is not part of the image.
  EXPECT_FALSE(t.GetCell(2, 1)->IsLocked());
  EXPECT_EQ(t.SaveToString(), image);

  // Counts lowered and raised again: the cells come back.
  s.SetRowCount(1);
  // A lower row count hides the rows from the image but keeps their cells in memory.
  EXPECT_LT(s.SaveToString().size(), image.size());
  s.SetRowCount(3);
  EXPECT_EQ(s.SaveToString(), image);

  // An empty string changes nothing; Assign(null) keeps the name.
  EXPECT_EQ(t.LoadFromString(""), 0);
  EXPECT_EQ(t.GetRowCount(), 3);
  t.Assign(nullptr);
  EXPECT_EQ(t.GetRowCount(), 0);
  EXPECT_EQ(t.GetName(), "Common");
}

TEST(MemorySheetImage, WideSheetGivesItsCellsTheWideKind) {
  TQXMemorySheet s(2, 2, 1, 1);
  s.SetStringKind(qskWide);
  s.GetCell(0, 0)->SetAsString(platform::Utf8ToAnsi("Цена"));
  std::string image = s.SaveToString();
  // The first byte of the image is the string kind, 1 for wide. The reader takes it over, although
  // the target sheet was not set to wide.
  EXPECT_EQ(image[0], 1);
  TQXMemorySheet t(2, 2, 1, 1);
  t.LoadFromString(image);
  EXPECT_EQ(t.StringKind, qskWide);
  EXPECT_EQ(t.Entry(0, 0)->GetStringKind(), qskWide);
  EXPECT_EQ(t.Entry(0, 0)->ValueType, qmcWideString);
}

TEST(MemorySheetImage, NamelessImageRemovesTheName) {
  TQXMemorySheet nameless(1, 1, 1, 1);
  TQXMemorySheet t(1, 1, 1, 1);
  t.SetName("Old");
  t.LoadFromString(nameless.SaveToString());
  // Loading replaces the name as well: an image without one removes the old name cell instead of
  // keeping "Old".
  EXPECT_EQ(t.NameCell, nullptr);
  EXPECT_EQ(t.GetName(), "");
}

TEST(MemorySheetImage, LockedCellsRaiseOnlyWhenLockingIsOn) {
  TQXMemorySheet s(2, 2, 1, 1);
  s.GetCell(1, 1)->SetLocked(true);
  // A locked cell can still be fetched while the sheet's Locking is off; the flag on the cell
  // alone has no effect.
  EXPECT_NO_THROW(s.GetCell(1, 1));
  s.Locking = true;
  ClearFirstError();  // the error text starts from the thread's first error
  try {
    s.GetCell(1, 1);
    FAIL() << "no error";
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("The cell is locked: row: 1, col: 1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("CheckLocking"), std::string::npos);
  }
  ClearFirstError();
}

TEST(MemorySheetImage, ReaderRejectsHostileCounts) {
  TQXMemorySheet good(2, 2, 1, 1);
  good.GetCell(1, 1)->SetAsInteger(1);
  const std::string image = good.SaveToString();
  // Overwrites the row count at offset 1 and the column count at offset 5 and leaves the rest as
  // it was, so the counts no longer agree with the cells that follow.
  auto withCounts = [&](std::int32_t rows, std::int32_t cols) {
    std::string b = image;
    std::memcpy(&b[1], &rows, 4);
    std::memcpy(&b[5], &cols, 4);
    return b;
  };
  // The true image has 2 rows of 2 columns. Three rows would need 6 cells where 4 are stored, and
  // the largest counts must be refused before their product is used to reserve memory.
  const std::string bad[] = {
      withCounts(-1, 2), withCounts(2, -1), withCounts(0x7FFFFFFF, 0x7FFFFFFF), withCounts(1000, 0),
      withCounts(3, 2),  image.substr(0, image.size() - 1), std::string("\x05", 1) + image.substr(1),
      // Columns without rows need a header entry each; this header has 3.
      withCounts(0, 4),
  };
  for (const auto& b : bad) {
    TQXMemorySheet t(2, 2, 1, 1);
    // Gives the sheet old content, to prove that a refused image empties it rather than leaving a
    // mixture.
    t.GetCell(0, 0)->SetAsInteger(9);
    EXPECT_THROW(t.LoadFromString(b), TQXException);
    EXPECT_EQ(t.GetRowCount(), 0);
    EXPECT_EQ(t.Entry(0, 0), nullptr);
  }
  TQXMemorySheet t(2, 2, 1, 1);
  // Three columns without rows are accepted, because the header has three entries to match them.
  t.LoadFromString(withCounts(0, 3));
  EXPECT_EQ(t.GetColCount(), 3);
  EXPECT_EQ(t.GetRowCount(), 0);
  try {
    // The image ends with the 4-byte integer of cell (1, 1). Cutting two bytes leaves 2 of those
    // 4, which is what the message reports.
    t.LoadFromString(image.substr(0, image.size() - 2));
    ADD_FAILURE();
  } catch (const TQXException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("TQXMemoryCell.ReadFromBuffer"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid image: cell value needs 4 bytes, 2 remain"), std::string::npos) << text;
  }
  ClearFirstError();
}

// A sheet's grid is stored as its cells are made: the capacity costs
// nothing, so a book of many empty sheets stays small.
TEST(MemorySheetImage, AnEmptySheetHoldsNoGrid) {
  TQXMemorySheet s(4096, 16, 1024, 2);
  EXPECT_TRUE(s.Cells.empty());
  s.GetCell(3000, 2)->SetAsInteger(5);
  // Storage reaches just as far as the cell made: 3001 rows, of which row 3000 has 3 columns and
  // the others none. Entry has to treat positions beyond that as empty.
  ASSERT_EQ(s.Cells.size(), 3001u);
  EXPECT_TRUE(s.Cells[0].empty());
  EXPECT_EQ(s.Cells[3000].size(), 3u);
  EXPECT_EQ(s.Entry(3000, 15), nullptr);
  EXPECT_EQ(s.Entry(2999, 2), nullptr);
  s.FreeCell(10, 10);  // inside the capacity, never stored
  s.ClearColumn(2);
  EXPECT_EQ(s.Entry(3000, 2), nullptr);
  // Clearing a column drops its cells but does not lower the column count.
  EXPECT_EQ(s.GetColCount(), 3);

  // The count is stored low byte first: 0x1F40 is 8000.
  std::string image("\0\x40\x1F", 3);  // 8000 sheets
  // The smallest sheet image: 9 bytes of kind and counts, 3 for the empty name cell and 4 for a
  // header count of zero.
  const std::string empty("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  for (int i = 0; i < 8000; ++i) image += empty;
  TQXMemoryBook book;
  EXPECT_EQ(book.LoadFromString(image), static_cast<std::int64_t>(image.size()));
  ASSERT_EQ(book.GetSheetCount(), 8000);
  for (int i = 0; i < 8000; ++i) EXPECT_TRUE(book.GetSheet(i)->Cells.empty()) << i;
  EXPECT_EQ(book.SaveToString(), image);
}

TEST(MemoryBookImage, EmptyBookAndThreeDefaultSheets) {
  TQXMemoryBook book;
  EXPECT_EQ(book.SaveToString(), std::string(3, '\0'));
  // Asking for sheet 2 raises the count to 3 but creates just that sheet; the slots before it stay
  // null.
  book.GetSheet(2);
  EXPECT_EQ(book.GetSheetCount(), 3);
  EXPECT_EQ(book.Sheets[0], nullptr);
  std::string image = book.SaveToString();
  // 3 bytes for the book and 3 * 67 for its sheets. The slots that were never filled are written
  // as empty default sheets too.
  ASSERT_EQ(image.size(), 204u);
  EXPECT_EQ(image.substr(0, 3), std::string("\0\x03\0", 3));
  // These sizes have to match the ones a book gives its new sheets, or the images differ in header
  // length.
  TQXMemorySheet fresh(4096, 16, 1024, 2);
  const std::string sheetImage = fresh.SaveToString();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(image.substr(3 + 67 * i, 67), sheetImage);
}

TEST(MemoryBookImage, FindsSheetsByNameWithoutCaseOrBlanks) {
  TQXMemoryBook book;
  book.ForceSheetByName("Common");
  book.ForceSheetByName("Kit");
  TQXMemorySheet* twin = book.GetSheet(2);
  // SetName does not refuse a duplicate. With "Common" at 0 and "common" at 2, the lookup returns
  // the first.
  twin->SetName("common");
  EXPECT_EQ(book.IndexOfSheet(platform::TVariant("  common ")), 0);
  EXPECT_EQ(book.FindSheetByName(" KIT"), book.GetSheet(1));
  EXPECT_EQ(book.FindSheetByName("none"), nullptr);
  // Cyrillic names match by the ANSI upper-casing.
  book.ForceSheetByName(platform::Utf8ToAnsi("Итоги"));
  EXPECT_EQ(book.IndexOfSheet(platform::TVariant(platform::Utf8ToAnsi("итоги"))), 3);
  // An existing name gives back its sheet, so the count stays at 4.
  EXPECT_EQ(book.ForceSheetByName("KIT"), book.GetSheet(1));
  EXPECT_EQ(book.GetSheetCount(), 4);
  // Numeric names compare as values.
  book.ForceSheet(platform::TVariant(7));
  // The sheet named with the integer 7 is found by the double 7.0.
  EXPECT_EQ(book.IndexOfSheet(platform::TVariant(7.0)), 4);
}

TEST(MemoryBookImage, DeleteSheetMovesTheRestDown) {
  TQXMemoryBook book;
  TQXMemorySheet* a = book.ForceSheetByName("A");
  TQXMemorySheet* b = book.ForceSheetByName("B");
  TQXMemorySheet* c = book.ForceSheetByName("C");
  book.DeleteSheet(a);
  EXPECT_EQ(book.GetSheetCount(), 2);
  // The sheet objects themselves do not change when they move down, so pointers to the remaining
  // ones stay valid.
  EXPECT_EQ(book.GetSheet(0), b);
  EXPECT_EQ(book.GetSheet(1), c);
  book.DeleteSheet(nullptr);
  EXPECT_EQ(book.GetSheetCount(), 2);
  // The image holds the count in 16 signed bits.
  EXPECT_THROW(book.GetSheet(32767), TQXException);
  EXPECT_THROW(book.GetSheet(-1), TQXException);
}

TEST(MemoryBookImage, RoundTripAndSheetReuse) {
  TQXMemoryBook src;
  TQXMemorySheet* common = src.ForceSheetByName("Common");
  common->GetCell(0, 0)->SetAsString("2.5.0");
  common->GetCell(0, 1)->SetAsCurrency(415000);
  TQXMemorySheet* wide = src.ForceSheetByName("Wide");
  wide->SetStringKind(qskWide);
  wide->GetCell(1, 0)->SetAsString("w");
  const std::string image = src.SaveToString();

  TQXMemoryBook dst;
  // Makes three slots, one more than the image has, so that loading has a surplus sheet to deal
  // with.
  dst.GetSheet(2)->SetName("old");
  TQXMemorySheet* reused = dst.GetSheet(0);
  EXPECT_EQ(dst.LoadFromString(image), static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(dst.GetSheetCount(), 2);
  // Loading fills the existing sheet objects again, so a pointer taken before the load still
  // refers to sheet 0.
  EXPECT_EQ(dst.GetSheet(0), reused);
  EXPECT_EQ(dst.FindSheetByName("common")->GetCell(0, 1)->GetAsCurrency(), 415000);
  EXPECT_EQ(dst.GetSheet(1)->StringKind, qskWide);
  EXPECT_EQ(dst.SaveToString(), image);
  // The surplus sheet object stays, emptied, for later use.
  ASSERT_NE(dst.Sheets[2], nullptr);
  EXPECT_EQ(dst.Sheets[2]->GetRowCount(), 0);

  TQXMemoryBook one;
  one.ForceSheetByName("Only");
  // A shorter image lowers the count from 2 to 1; sheets of the earlier load must not show
  // through.
  dst.LoadFromString(one.SaveToString());
  EXPECT_EQ(dst.GetSheetCount(), 1);
}

TEST(MemoryBookImage, ReaderRejectsHostileImages) {
  TQXMemoryBook src;
  src.ForceSheetByName("S")->GetCell(0, 0)->SetAsInteger(1);
  const std::string image = src.SaveToString();
  const std::string bad[] = {
      std::string("\0\xFF\x7F", 3),              // 32767 sheets in no bytes
      std::string("\0\xFF\xFF", 3),              // negative count
      std::string("\x02\x00\x00", 3),            // unknown string kind
      image.substr(0, image.size() - 2),         // truncated
      image.substr(0, 2),
  };
  for (const auto& b : bad) {
    TQXMemoryBook book;
    // The book starts with a sheet, so a count of 0 after the error proves that it was emptied.
    book.ForceSheetByName("X");
    EXPECT_THROW(book.LoadFromString(b), TQXException);
    EXPECT_EQ(book.GetSheetCount(), 0);
  }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Every prefix of a real image is refused with the library error, and every
// single-byte change either reads or is refused: never a crash or an
// over-read (the sanitizer build checks the latter).
TEST(MemoryBookImage, EveryTruncationAndByteFlipIsHandled) {
  TQXMemoryBook src;
  // Small sheets keep the header at 3 cells instead of 17. The loops below parse the image again
  // for each prefix and each changed byte, so its length decides how long the test runs.
  src.SheetRows = 2;
  src.SheetCols = 2;
  TQXMemorySheet* a = src.ForceSheetByName("Common");
  a->Header->GetCell(0)->SetAsString("VER");
  a->GetCell(0, 0)->SetAsString("2.5.0");
  a->GetCell(0, 1)->SetAsCurrency(415000);
  a->GetCell(1, 0)->SetAsDateTime(45000.5);
  TQXMemorySheet* b = src.ForceSheetByName("W");
  b->SetStringKind(qskWide);
  b->GetCell(0, 0)->SetAsString("w");
  // The cells cover strings of both kinds, currency, a date and a GUID, so cuts and changes fall
  // inside values of different sizes.
  b->GetCell(0, 1)->SetAsGUID(TGUID{});
  const std::string image = src.SaveToString();
  for (std::size_t n = 0; n < image.size(); ++n) {
    TQXMemoryBook book;
    // The length is passed separately, so even zero bytes must raise here, unlike the sheet's
    // LoadFromString, which accepts an empty string.
    EXPECT_THROW(book.ReadFromBuffer(image.data(), static_cast<std::int64_t>(n)), TQXException) << n;
  }
  for (std::size_t i = 0; i < image.size(); ++i) {
    // These values sit at the edges of a byte. In the high byte of a count, 0x7F makes it huge and
    // 0x80 or 0xFF makes it negative.
    for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string bad = image;
      bad[i] = static_cast<char>(v);
      TQXMemoryBook book;
      try {
        std::int64_t n = book.LoadFromString(bad);
        EXPECT_LE(n, static_cast<std::int64_t>(bad.size()));
        // A changed image that is accepted must save back to the same bytes it was read from. Only
        // the first n are compared, since a lowered count can leave an unread tail.
        EXPECT_EQ(book.SaveToString(), bad.substr(0, static_cast<std::size_t>(n)));
      } catch (const TQXException&) {
        // A refused image must leave no sheets behind, even when the error comes after some were
        // read.
        EXPECT_EQ(book.GetSheetCount(), 0);
      }
    }
  }
  // The refused images left a first error on this thread, which would otherwise turn up in the
  // error texts of later tests.
  ClearFirstError();
}

}  // namespace
}  // namespace qx
