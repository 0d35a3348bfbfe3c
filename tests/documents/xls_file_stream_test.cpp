/*
 * Builds workbooks with the library, saves them as BIFF8 streams inside compound files, and checks
 * the result from three sides: the raw records, Python readers such as xlrd, and the library's own
 * reader. Writer tests fill a TestBook, save it through CheckWithXlrd or StreamOf and then match
 * fact lines or the records that RecordsOf cuts out of the stream. Reader tests go the other way:
 * Biff strings records together by hand, Wrap puts them in a compound file, and ReadBack or
 * LoadFromBytes parses that. A stream has to be saved before its records can be examined, and a
 * hand-made one needs Globals, SheetStart, cells and EOF in that order.
 */
#include "documents/xls_file_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/codepage.h"
#include "xls_test_book.h"
#include "xls_test_support.h"
#include "ansi_text.h"

namespace qx {
namespace {

using xlstest::BookSheet;
using xlstest::ErrorOf;
using xlstest::ReadFileBytes;
using xlstest::ScratchPath;
using xlstest::TestBook;

using qx::test::A;

// One record cut from a stream. The body leaves out the 4-byte header, while the offset points at
// the header, because that is the position a BOUNDSHEET stores for its sheet's BOF.
struct Record {
  std::uint16_t id;
  size_t offset;  // of the header in the stream
  std::string body;
};

// Walks the stream by its headers: a 16-bit id, a 16-bit body size, both little-endian, then the
// body. The declared size is taken as it stands, so this suits complete streams such as those a
// book has just saved.
std::vector<Record> RecordsOf(const std::vector<std::uint8_t>& stream) {
  std::vector<Record> out;
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t id = GetLE16(stream.data() + pos);
    const std::uint16_t size = GetLE16(stream.data() + pos + 2);
    // An id of 0 ends the walk, so zero filling behind the last record does not turn into a row of
    // empty records.
    if (id == 0) break;
    out.push_back({id, pos, std::string(reinterpret_cast<const char*>(stream.data() + pos + 4), size)});
    // The step covers header and body: a BOF with 16 body bytes at offset 0 puts the next record
    // at offset 20.
    pos += 4 + size;
  }
  return out;
}

// Saves the book and reads it with xlrd; every fact line it prints, with no
// warning logged.
std::string CheckWithXlrd(TestBook& book, const std::string& name) {
  // The name stays set on the book after the call, so a test can open the same file again with
  // another reader.
  book.FileName = ScratchPath(name);
  EXPECT_TRUE(book.SaveToFile());
  auto r = xlstest::RunPython("xls_check.py", {book.FileName});
  EXPECT_EQ(r.status, 0) << r.output;
  // Two checks are needed for log lines: this one finds a line after a newline, the next one finds
  // a line at the very start of the output, which has no newline before it.
  EXPECT_EQ(r.output.find("\nlog "), std::string::npos) << r.output;
  EXPECT_NE(r.output.rfind("log ", 0), 0u) << r.output;
  return r.output;
}

// The workbook stream of a saved book; xlrd reads the file without warnings.
std::vector<std::uint8_t> StreamOf(TestBook& book) {
  // The counter gives each call its own scratch file within a run, so books saved one after
  // another do not overwrite each other.
  static int n = 0;
  CheckWithXlrd(book, "stream" + std::to_string(++n) + ".xls");
  return book.StreamData();
}

// Matches whole lines only. The newline put in front lets the first line match too, and the
// newline required behind keeps "cell 0 0 1 2 42.0 1 0" from matching a longer line that merely
// starts that way.
bool HasLine(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Reads an image back through a fresh book.
std::unique_ptr<TestBook> ReadBack(const std::string& image) {
  auto back = std::make_unique<TestBook>();
  back->LoadFromBytes({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
  return back;
}

// The client's configuration: country 7 and its three number formats.
void ClientDefaults(TestBook& book) {
  book.Country = 7;
  // The tests expect these three formats under the numbers 164, 165 and 166 in the order they are
  // added here. Another order would change the format numbers in the expected lines.
  book.CustomDataFormats.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");
  book.CustomDataFormats.AddFormat(qxdkDateTime, "dd/mm/yy\" \"h:mm;@");
  book.CustomDataFormats.AddFormat(qxdkTime, "[$-F400]h:mm:ss\" \"AM/PM");
}

// A price list as the client exports it: text, numbers, currency, dates,
// times and booleans, with the client's settings.
TEST(XLSWorkbook, ClientDefaultsReadBackWithTypesAndFormats) {
  TestBook book;
  ClientDefaults(book);
  BookSheet& s = book.AddSheet(A("Лист1"));
  s.Text(0, 0, A("Фильтр масляный"));
  s.Number(0, 1, qxdkInteger, 42);
  s.Number(0, 2, qxdkFloat, 3.25);
  s.Number(0, 3, qxdkCurrency, 1234.5);
  s.Number(0, 4, qxdkDate, 45366);  // 2024-03-15
  s.Number(0, 5, qxdkTime, 0.5);
  s.Number(0, 6, qxdkDateTime, 45366.75);
  s.Boolean(0, 7, true);
  s.Boolean(0, 8, false);
  s.Text(1, 0, "plain");
  const std::string out = CheckWithXlrd(book, "client.xls");

  EXPECT_TRUE(HasLine(out, "countries 7 7")) << out;
  // The last two numbers are the row and column counts, one more than the highest index used: rows
  // 0 and 1 give 2, columns 0 to 8 give 9.
  EXPECT_TRUE(HasLine(out, "sheet 0 Лист1 2 9")) << out;
  // The fields after "cell" are sheet, row, column, xlrd's cell type, value, format number and
  // format string. The types are 1 for text, 2 for a number, 3 for a date, 4 for a boolean and 6
  // for a blank.
  EXPECT_TRUE(HasLine(out, "cell 0 0 0 1 'Фильтр масляный' 49 @")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 1 2 42.0 1 0")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 2 2 3.25 0 General")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 3 2 1234.5 164 #\" \"##0.00\" \"")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 4 3 45366.0 14 m/d/yy")) << out;
  EXPECT_TRUE(HasLine(out, "date 0 0 4 2024 3 15 0 0 0")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 5 3 0.5 166 [$-F400]h:mm:ss\" \"AM/PM")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 6 3 45366.75 165 dd/mm/yy\" \"h:mm;@")) << out;
  // The fraction of a serial date is the part of the day that has passed: 0.75 * 24 gives 18
  // hours.
  EXPECT_TRUE(HasLine(out, "date 0 0 6 2024 3 15 18 0 0")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 7 4 1 0 General")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 8 4 0 0 General")) << out;
  // olefile, strict, sees exactly the Workbook stream.
  auto ole = xlstest::RunPython("compound_check.py", {book.FileName, book.FileName + ".stream"});
  EXPECT_EQ(ole.status, 0) << ole.output;
  EXPECT_EQ(ole.output, "Workbook\n");

  // Our own reader, with the same settings, gives the kinds back.
  TestBook back;
  ClientDefaults(back);
  back.FileName = book.FileName;
  ASSERT_TRUE(back.LoadFromFile());
  EXPECT_EQ(back.Country, 7);
  ASSERT_EQ(back.begun.size(), 1u);
  EXPECT_EQ(back.begun[0].second, A("Лист1"));
  struct Expect {
    std::uint16_t col;
    // Tells which value of the read cell is filled: 'I' integer, 'F' floating point, 'B' boolean,
    // 'T' text, 'E' empty.
    char how;
    TQXXLSDataKind kind;
    double number;
  };
  // Even the integer 42 is expected as 'F', since the book stores it as a double in a NUMBER
  // record. That it was an integer shows in the kind, which comes back with the cell's format.
  for (const Expect& e : {Expect{1, 'F', qxdkInteger, 42}, Expect{2, 'F', qxdkFloat, 3.25},
                          Expect{3, 'F', qxdkCurrency, 1234.5}, Expect{4, 'F', qxdkDate, 45366},
                          Expect{5, 'F', qxdkTime, 0.5}, Expect{6, 'F', qxdkDateTime, 45366.75}}) {
    const auto* c = back.Cell(0, 0, e.col);
    ASSERT_NE(c, nullptr) << e.col;
    EXPECT_EQ(c->how, e.how) << e.col;
    EXPECT_EQ(c->kind, e.kind) << e.col;
    EXPECT_EQ(c->number, e.number) << e.col;
    EXPECT_EQ(c->format.Kind, e.kind) << e.col;
  }
  ASSERT_NE(back.Cell(0, 0, 0), nullptr);
  EXPECT_EQ(back.Cell(0, 0, 0)->text, A("Фильтр масляный"));
  EXPECT_EQ(back.Cell(0, 0, 0)->kind, qxdkText);
  EXPECT_EQ(back.Cell(0, 0, 7)->how, 'B');
  EXPECT_TRUE(back.Cell(0, 0, 7)->boolean);
  EXPECT_FALSE(back.Cell(0, 0, 8)->boolean);
  EXPECT_EQ(back.Cell(0, 1, 0)->text, "plain");
  ASSERT_EQ(back.dimensions.size(), 1u);
  EXPECT_EQ(back.dimensions[0], std::make_pair(2u, std::uint16_t{9}));
}

// Pins the bytes of records that hold fixed settings, so that an unintended change in the writer
// shows up here. The expected strings are given with explicit lengths because they contain zero
// bytes, at which a plain literal would end.
TEST(XLSWorkbook, FixedRecordBodies) {
  TestBook book;
  book.AddSheet("S").Number(0, 0, qxdkFloat, 1);
  const auto records = RecordsOf(StreamOf(book));
  // Returns the body of the first record with this id, so for BOF it is the one of the globals.
  // The word "missing" equals none of the expected bodies, which makes an absent record fail the
  // comparison.
  auto first = [&](std::uint16_t id) {
    for (const auto& r : records)
      if (r.id == id) return r.body;
    return std::string("missing");
  };
  EXPECT_EQ(first(XLS_BOF), std::string("\x00\x06\x05\x00\xEC\x15\xCD\x07\xC1\xC0\x00\x00\x06\x03\x00\x00", 16));
  EXPECT_EQ(first(XLS_WINDOW1), std::string("\x00\x00\x5A\x00\x5B\x4A\xED\x30\x38\x00\x00\x00\x00\x00\x01\x00\x58\x02", 18));
  EXPECT_EQ(first(XLS_WINDOW2), std::string("\xB6\x06\x00\x00\x00\x00\x40\x00", 8) + std::string(10, '\0'));
  EXPECT_EQ(first(XLS_DELTA), std::string("\xFC\xA9\xF1\xD2\x4D\x62\x50\x3F", 8));
  // The name is stored as a 16-bit length of 4, an option byte and the 4 letters, then filled with
  // spaces: 7 + 105 gives a fixed body of 112 bytes.
  EXPECT_EQ(first(XLS_WRITEACCESS), std::string("\x04\x00\x00Home", 7) + std::string(105, ' '));
  EXPECT_EQ(first(XLS_CODEPAGE), std::string("\xB0\x04", 2));
  EXPECT_EQ(first(XLS_COUNTRY), std::string("\x01\x00\x01\x00", 4));
  EXPECT_EQ(first(XLS_SETUP).size(), 34u);
  EXPECT_EQ(first(XLS_SELECTION), std::string("\x03\x00\x00\x00\x00\x00\x00\x01\x00", 9) + std::string(6, '\0'));
  // The sheet's BOF says worksheet.
  int bofs = 0;
  for (const auto& r : records)
    if (r.id == XLS_BOF && ++bofs == 2) {
      // Bytes 2 and 3 of a BOF hold the substream type: 0005h in the globals checked above, 0010h
      // for a worksheet.
      EXPECT_EQ(r.body.substr(2, 2), std::string("\x10\x00", 2));
    }
  EXPECT_EQ(bofs, 2);
}

// One number cell: no SST, the globals end BOUNDSHEET, COUNTRY, EOF, and the
// BOUNDSHEET names the offset of the sheet's BOF.
TEST(XLSWorkbook, OneNumberCell) {
  TestBook book;
  book.AddSheet("Only").Number(0, 0, qxdkInteger, 7);
  const auto records = RecordsOf(StreamOf(book));
  size_t eof = 0;
  while (records[eof].id != XLS_EOF) ++eof;
  ASSERT_GE(eof, 3u);
  EXPECT_EQ(records[eof - 2].id, XLS_BOUNDSHEET);
  EXPECT_EQ(records[eof - 1].id, XLS_COUNTRY);
  for (const auto& r : records) EXPECT_NE(r.id, XLS_SST);
  // The first four bytes of the BOUNDSHEET body are the stream offset of the sheet. They must
  // equal the offset at which the walk met the BOF, or readers would look for the sheet in the
  // wrong place.
  const std::uint32_t position = GetLE32(reinterpret_cast<const std::uint8_t*>(records[eof - 2].body.data()));
  EXPECT_EQ(records[eof + 1].offset, position);
  EXPECT_EQ(records[eof + 1].id, XLS_BOF);
  // The cell's XF is the one of the integer data format (built-in format 1).
  for (const auto& r : records) {
    if (r.id != XLS_NUMBER) continue;
    const auto* b = reinterpret_cast<const std::uint8_t*>(r.body.data());
    // A NUMBER body holds the row at byte 0, the column at 2, the XF index at 4 and the double at
    // 6.
    EXPECT_EQ(GetLE16(b + 4), book.GetKindXFIndex(qxdkInteger));
    EXPECT_EQ(GetLEDouble(b + 6), 7.0);
  }
}

TEST(XLSWorkbook, SharedStringsAreUniqueAndCounted) {
  TestBook book;
  BookSheet& s = book.AddSheet("S");
  s.Text(0, 0, "same");
  s.Text(1, 0, "same");
  s.Text(2, 0, "other");
  s.Text(3, 0, "");  // an empty text is no shared string
  const auto records = RecordsOf(StreamOf(book));
  std::vector<std::uint32_t> indices;
  int blanks = 0;
  for (const auto& r : records) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(r.body.data());
    if (r.id == XLS_SST) {
      // The SST header counts uses first and distinct strings second. "same" twice and "other"
      // once give 3 and 2; the empty text counts in neither.
      EXPECT_EQ(GetLE32(b), 3u);
      EXPECT_EQ(GetLE32(b + 4), 2u);
    }
    // The string index follows the 6 bytes of row, column and XF.
    if (r.id == XLS_LABELSST) indices.push_back(GetLE32(b + 6));
    if (r.id == XLS_BLANK) ++blanks;
  }
  ASSERT_EQ(indices.size(), 3u);
  EXPECT_EQ(indices[0], indices[1]);
  EXPECT_NE(indices[0], indices[2]);
  // The empty text has no cell format of its own, so it leaves no BLANK behind either.
  EXPECT_EQ(blanks, 0);
}

// 5000 Cyrillic characters (16-bit): the SST holds the header, the string
// header and 4106 characters (8223 bytes); the CONTINUE starts with option
// byte 01h and holds the other 894 characters.
TEST(XLSWorkbook, LongTextsSplitAcrossContinueRecords) {
  std::string cyr;
  for (int i = 0; i < 5000; ++i) cyr += A(i % 2 ? "Ж" : "ф");
  // Exactly fills one record: 8 bytes of SST header, 3 of string header and 8213 8-bit characters
  // make 8224. One more character would need a CONTINUE.
  const std::string latin(8213, 'q');
  struct Case {
    std::string text;
    std::vector<size_t> sizes;
  };
  // For the Cyrillic text 8 + 3 + 4106 * 2 gives 8223. The one byte left under the limit of 8224
  // cannot take half a character, so the split comes early. The CONTINUE then has 1 + 894 * 2 =
  // 1789 bytes.
  for (const Case& c : {Case{cyr, {8223, 1789}}, Case{latin, {8224}}}) {
    TestBook book;
    book.AddSheet("S").Text(0, 0, c.text);
    const auto records = RecordsOf(StreamOf(book));
    std::vector<size_t> sizes;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].id == XLS_SST) {
        sizes.push_back(records[i].body.size());
        // The loop needs no bound of its own, because the EOF of the globals still follows the
        // string table and its CONTINUE records.
        for (size_t k = i + 1; records[k].id == XLS_CONTINUE; ++k) {
          sizes.push_back(records[k].body.size());
          // A string cut in the middle goes on with a fresh option byte; 01h says that the rest is
          // 16-bit.
          EXPECT_EQ(records[k].body[0], '\x01');
        }
      }
    }
    EXPECT_EQ(sizes, c.sizes);
    std::string image;
    ASSERT_TRUE(book.SaveToBytes(image));
    auto back = ReadBack(image);
    ASSERT_NE(back->Cell(0, 0, 0), nullptr);
    EXPECT_EQ(back->Cell(0, 0, 0)->text, c.text);
  }
  // Many strings of both widths spread over several records read back whole,
  // by xlrd and by our reader.
  TestBook book;
  BookSheet& s = book.AddSheet("Many");
  for (std::uint32_t r = 0; r < 400; ++r)
    s.Text(r, 0, (r % 3 ? A("Строка ") : std::string("Line ")) + std::to_string(r) + std::string(r % 97, 'x'));
  s.Text(400, 0, std::string(40000, 'L'));  // cut to 32767 characters
  // 15000 16-bit characters take 30000 bytes, so this one string runs through several CONTINUE
  // records.
  s.Text(401, 0, cyr + cyr + cyr);
  const std::string out = CheckWithXlrd(book, "many.xls");
  EXPECT_TRUE(HasLine(out, "cell 0 5 0 1 'Строка 5xxxxx' 49 @")) << out.substr(0, 2000);
  EXPECT_TRUE(HasLine(out, "cell 0 6 0 1 'Line 6xxxxxx' 49 @"));
  EXPECT_TRUE(HasLine(out, "cell 0 400 0 1 '" + std::string(32767, 'L') + "' 49 @"));
  TestBook back;
  back.FileName = book.FileName;
  ASSERT_TRUE(back.LoadFromFile());
  for (std::uint32_t r = 0; r < 402; ++r) {
    const auto* cell = back.Cell(0, r, 0);
    ASSERT_NE(cell, nullptr) << r;
    // Row 400 is compared with the cut text, since the sheet still holds the full 40000
    // characters; the other rows must equal what was put in.
    const std::string expected = r == 400 ? std::string(32767, 'L') : s.cells[{r, 0}].text;
    ASSERT_EQ(cell->text, expected) << r;
  }
}

TEST(XLSWorkbook, EmptyAndBlankCells) {
  TestBook book;
  TQXCellFormat framed;
  book.ResetCellFormat(framed);
  framed.Border.Lines = {1, 1, 1, 1};
  framed.FillColor = MakeColorRGB(0xFF, 0xFF, 0x00);
  // The look of a cell carries its kind. A look of kind 1 (empty) is listed
  // with the General format and so also serves floating-point cells.
  framed.Kind = qxdkEmpty;
  TQXCellFormat framedText = framed, framedNumber = framed;
  framedText.Kind = qxdkText;
  framedNumber.Kind = qxdkFloat;
  // framedNumber is left out on purpose. The number cell that uses it has to find the listed look
  // of the empty kind, and the fill checked at the end shows that it does.
  book.cellFormats = {framed, framedText};
  BookSheet& s = book.AddSheet("S");
  s.Put(0, 0, qxdkEmpty);                    // no format: nothing written
  s.Put(0, 1, qxdkEmpty).format = framed;    // listed format: a BLANK
  s.Text(0, 2, "");                          // empty text: nothing
  s.Text(0, 3, "").format = framedText;      // empty formatted text: a BLANK
  s.Number(0, 4, qxdkFloat, 1.5).format = framedNumber;
  const auto records = RecordsOf(StreamOf(book));
  std::vector<std::uint16_t> blankCols;
  for (const auto& r : records)
    if (r.id == XLS_BLANK) blankCols.push_back(GetLE16(reinterpret_cast<const std::uint8_t*>(r.body.data()) + 2));
  // Columns 1 and 3 carry a listed look and need a BLANK to keep it. Columns 0 and 2 have neither
  // value nor look and leave no record.
  EXPECT_EQ(blankCols, (std::vector<std::uint16_t>{1, 3}));
  const std::string out = CheckWithXlrd(book, "blank.xls");
  EXPECT_TRUE(HasLine(out, "cell 0 0 1 6 '' 0 General")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 3 6 '' 49 @")) << out;
  EXPECT_TRUE(HasLine(out, "cell 0 0 4 2 1.5 0 General")) << out;
  EXPECT_TRUE(HasLine(out, "cellfill 0 0 4 1 5 0")) << out;  // solid yellow
}

// Fonts, cell formats, column widths and merged ranges reach xlrd; more
// merged ranges than one record holds are spread over several records.
TEST(XLSWorkbook, FormattingReachesOtherReaders) {
  TestBook book;
  TQXFont bold = book.DefaultFont;
  bold.SetName("Times New Roman");
  bold.SetSize(12);
  bold.SetStyle(fsBold | fsItalic);
  bold.SetColor(MakeColorRGB(0xFF, 0, 0));
  // The font and the look are listed in the book before the cell refers to them; the cell itself
  // only carries a copy of the look.
  book.fonts.push_back(bold);
  TQXCellFormat heading;
  book.ResetCellFormat(heading);
  heading.Font = bold;
  heading.HAlignment = 2;
  heading.Kind = qxdkText;
  heading.Merged = true;
  book.cellFormats.push_back(heading);
  BookSheet& s = book.AddSheet("Fmt");
  s.Text(0, 0, "Title").format = heading;
  // The fields are first column, last column and width, both ends included: the next entry gives
  // columns 2, 3 and 4 the width 1234, which is why column 3 is checked below.
  s.columns.push_back({0, 0, 8000});
  s.columns.push_back({2, 4, 1234});
  // Ranges are given as first row, last row, first column, last column, with the last ones
  // included.
  s.merged.push_back({0, 0, 0, 3});
  for (std::uint16_t i = 0; i < 2000; ++i) s.merged.push_back({static_cast<std::uint16_t>(2 + i),
                                                                static_cast<std::uint16_t>(2 + i), 0, 1});
  s.Number(2100, 5, qxdkFloat, 1);
  const auto records = RecordsOf(StreamOf(book));
  size_t mergeRecords = 0;
  for (const auto& r : records) {
    if (r.id != XLS_MERGECELLS) continue;
    ++mergeRecords;
    EXPECT_LE(r.body.size(), kXLSMaxRecordBody);
  }
  // With the range above there are 2001 ranges of 8 bytes. A record of at most 8224 bytes has room
  // for a 2-byte count and 1027 ranges, so the other 974 go into a second one.
  EXPECT_EQ(mergeRecords, 2u);
  const std::string out = CheckWithXlrd(book, "fmt.xls");
  // The size is in twentieths of a point: 12 * 20 gives 240. After it come the bold weight 700 and
  // 1 for italic.
  EXPECT_TRUE(HasLine(out, "cellfont 0 0 0 Times New Roman 240 700 1 0 2")) << out.substr(0, 3000);
  EXPECT_TRUE(HasLine(out, "cellfill 0 0 0 1 1 2"));
  EXPECT_TRUE(HasLine(out, "colwidth 0 0 8000"));
  EXPECT_TRUE(HasLine(out, "colwidth 0 3 1234"));
  // xlrd gives the ends as one past the last row and column, so rows 0 to 0 and columns 0 to 3
  // print as 0 1 0 4.
  EXPECT_TRUE(HasLine(out, "merged 0 0 1 0 4"));
  EXPECT_TRUE(HasLine(out, "merged 0 2001 2002 0 2"));

  TestBook back;
  back.FileName = book.FileName;
  ASSERT_TRUE(back.LoadFromFile());
  EXPECT_EQ(back.readMerged.size(), 2001u);
  EXPECT_EQ(back.readMerged.back(), (TQXXLSMergedRange{2001, 2001, 0, 1}));
  ASSERT_EQ(back.readColumns.size(), 2u);
  EXPECT_EQ(back.readColumns[1], std::make_tuple(std::uint16_t{2}, std::uint16_t{4}, std::uint16_t{1234}));
  const auto* title = back.Cell(0, 0, 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->format.Font.Name(), "Times New Roman");
  EXPECT_EQ(title->format.Font.Size(), 12);
  EXPECT_EQ(title->format.Font.Style(), fsBold | fsItalic);
  EXPECT_EQ(title->format.Font.Color(), MakeColorRGB(0xFF, 0, 0));
  EXPECT_EQ(title->format.HAlignment, 2);
  EXPECT_TRUE(title->format.Merged);
  EXPECT_EQ(title->format.FillColor, clWhite);
}

TEST(XLSWorkbook, SheetNamesAreMadeAcceptable) {
  TestBook book;
  book.AddSheet("a[b]:c*d?e/f\\g and a name that is much too long").Number(0, 0, qxdkFloat, 1);
  book.AddSheet(A("Лист2"));
  const std::string out = CheckWithXlrd(book, "names.xls");
  // Each forbidden character becomes an underscore, so "]:" turns into two, and the name is cut to
  // 31 characters. The cut falls just after "that ", and this trailing space is why two spaces
  // stand before the counts.
  EXPECT_TRUE(HasLine(out, "sheet 0 a_b__c_d_e_f_g and a name that  1 1")) << out;
  EXPECT_TRUE(HasLine(out, "sheet 1 Лист2 0 0")) << out;
}

TEST(XLSWorkbook, RefusedWorkbooksWriteNoFile) {
  {
    TestBook none;
    none.FileName = ScratchPath("none.xls");
    // A book without sheets is turned down by the return value alone, whereas the sizes below are
    // refused by raising an error.
    EXPECT_FALSE(none.SaveToFile());
    EXPECT_FALSE(std::filesystem::exists(none.FileName));
  }
  struct Case {
    std::uint32_t rows, cols;
    bool ok;
  };
  // Both limits are tested from both sides: 65536 rows and 16384 columns still pass, one more of
  // either does not.
  for (const Case& c : {Case{65536, 1, true}, Case{65537, 1, false}, Case{1, 16384, true}, Case{1, 16385, false}}) {
    TestBook book;
    BookSheet& s = book.AddSheet("Big");
    // Sets only the size the sheet reports; no cells are needed to reach the limits.
    s.rows = c.rows;
    s.cols = c.cols;
    book.FileName = ScratchPath("big.xls");
    // All four cases share one file name, so a file left by an accepted case has to go first, or
    // the check that a refused one wrote nothing would fail.
    std::filesystem::remove(book.FileName);
    // If the save raises an error, the expectation inside is never evaluated and the message comes
    // back from ErrorOf instead.
    const std::string error = ErrorOf([&] { EXPECT_TRUE(book.SaveToFile()); });
    // The end of writing must be signalled to the book for refused sizes as well, not just after a
    // successful save.
    EXPECT_TRUE(book.endWriteCalled);
    if (c.ok) {
      EXPECT_EQ(error, "") << c.rows;
    } else {
      EXPECT_NE(error.find("Index out of bounds"), std::string::npos) << c.rows << " " << error;
      EXPECT_FALSE(std::filesystem::exists(book.FileName));
    }
  }
}

// ---------------------------------------------------------------- reading foreign and damaged files

// A workbook written by xlwt reads into the same cells.
TEST(XLSReader, ReadsAnXlwtWorkbook) {
  const std::string path = ScratchPath("xlwt.xls");
  auto r = xlstest::RunPython("xlwt_make.py", {path});
  ASSERT_EQ(r.status, 0) << r.output;
  TestBook book;
  book.FileName = path;
  ASSERT_TRUE(book.LoadFromFile());
  ASSERT_EQ(book.begun.size(), 2u);
  EXPECT_EQ(book.begun[0].second, A("Данные"));
  EXPECT_EQ(book.begun[1].second, "Second");
  // Returns a copy, and an empty cell when nothing was read, so a missing cell fails the checks
  // without a null access. ASSERT_NE is not possible here, because it can only be used in
  // functions that return void.
  auto cell = [&](int sh, std::uint32_t row, std::uint16_t col) {
    const auto* c = book.Cell(sh, row, col);
    EXPECT_NE(c, nullptr) << sh << ":" << row << ":" << col;
    static const xlstest::ReadCell none;
    return c ? *c : none;
  };
  EXPECT_EQ(cell(0, 0, 0).text, "Hello");
  // Accepts a number in either form, since a compact record may deliver a whole number as an
  // integer or as a double.
  auto asNumber = [](const xlstest::ReadCell& c) { return c.how == 'I' ? c.integer : c.number; };
  EXPECT_EQ(asNumber(cell(0, 0, 1)), 42);
  EXPECT_EQ(asNumber(cell(0, 0, 2)), 2.5);
  EXPECT_EQ(asNumber(cell(0, 0, 3)), 45366);
  EXPECT_EQ(cell(0, 0, 3).kind, qxdkDate);
  EXPECT_EQ(cell(0, 0, 4).how, 'B');
  EXPECT_TRUE(cell(0, 0, 4).boolean);
  EXPECT_DOUBLE_EQ(asNumber(cell(0, 0, 5)), 1234567.891);
  EXPECT_EQ(cell(0, 1, 0).text, A("Привет, мир"));
  EXPECT_EQ(asNumber(cell(0, 1, 1)), -7);
  EXPECT_DOUBLE_EQ(asNumber(cell(0, 1, 2)), 0.01);
  EXPECT_EQ(cell(0, 1, 3).how, 'E');
  EXPECT_TRUE(cell(0, 1, 3).format.Font.Bold());
  EXPECT_EQ(cell(0, 2, 0).text, "Merged");
  EXPECT_EQ(cell(1, 0, 0).text, "Hello");
  ASSERT_EQ(book.readMerged.size(), 1u);
  EXPECT_EQ(book.readMerged[0], (TQXXLSMergedRange{2, 2, 0, 2}));
  bool width = false;
  // Looks for a range that covers column 1 with width 5000, whether the writer stored the column
  // alone or as part of a wider range.
  for (const auto& [first, last, w] : book.readColumns) width |= first <= 1 && last >= 1 && w == 5000;
  EXPECT_TRUE(width);
}

// A hand-made workbook stream: records appended in order.
struct Biff {
  std::string bytes;
  // Writes the header from the actual body size and returns the object so that calls can be
  // chained. The size field has 16 bits and nothing is split here, so a test must add its CONTINUE
  // records itself.
  Biff& Rec(std::uint16_t id, const std::string& body) {
    AppendLE16(bytes, id);
    AppendLE16(bytes, static_cast<std::uint16_t>(body.size()));
    bytes += body;
    return *this;
  }
  // Writes the whole globals substream for a single sheet named "S", with the extra records
  // between BOF and BOUNDSHEET. It has to come first, and SheetStart has to follow directly, since
  // the stored sheet position depends on both.
  Biff& Globals(const std::string& extra = "") {
    Rec(XLS_BOF, BuildBOFBody(kBOFWorkbookGlobals));
    bytes += extra;
    TQXSheetInformation s;
    s.SheetName = "S";
    std::string body = BuildBOUNDSHEETBody(s);
    // The sheet follows the BOUNDSHEET and the EOF.
    const std::uint32_t pos = static_cast<std::uint32_t>(bytes.size() + 4 + body.size() + 4);
    // The position overwrites the first four bytes of the finished body, so the body keeps the
    // length that the sum above was made with.
    PutLE32(reinterpret_cast<std::uint8_t*>(body.data()), pos);
    Rec(XLS_BOUNDSHEET, body);
    return Rec(XLS_EOF, "");
  }
  // Opens the worksheet substream and leaves it open: the caller adds the cells and the closing
  // EOF, or leaves the EOF out to test just that.
  Biff& SheetStart() {
    Rec(XLS_BOF, BuildBOFBody(kBOFWorksheet));
    return Rec(XLS_WSBOOL, std::string("\xC1\x04", 2));
  }
};

// Lets a test choose the name under which the stream is stored in the compound file, to check
// which names the reader accepts.
class RawBook : public TestBook {
 public:
  std::u16string name = u"Workbook";
  std::u16string GetStreamName() const override { return name; }
};

// Puts the given bytes into a compound file as they are. WriteToBytes writes the stream already
// held by the book, so damaged records reach the reader unchanged.
std::string Wrap(const std::string& stream, const std::u16string& name = u"Workbook") {
  RawBook raw;
  raw.name = name;
  raw.StreamData().assign(stream.begin(), stream.end());
  std::string image;
  EXPECT_TRUE(raw.WriteToBytes(image));
  return image;
}

// The 6 bytes that begin the single-cell records: row, column and XF index.
std::string CellHead(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  std::string s;
  AppendLE16(s, row);
  AppendLE16(s, col);
  AppendLE16(s, xf);
  return s;
}

std::string U32(std::uint32_t v) {
  std::string s;
  AppendLE32(s, v);
  return s;
}

// Height is in twentieths of a point and color is a palette index. The name follows the fixed 14
// bytes as an 8-bit string with a short length.
std::string FontBody(std::uint16_t height, std::uint16_t weight, std::uint16_t color) {
  std::string s;
  AppendLE16(s, height);
  AppendLE16(s, 0);
  AppendLE16(s, color);
  AppendLE16(s, weight);
  s += std::string(6, '\0');
  TQXXLUnicodeString::AppendShort(s, "Arial", false);
  return s;
}

TEST(XLSReader, CellRecordsOfOtherWriters) {
  Biff b;
  // Five fonts (readers skip index 4), the fifth one 600-weight at 210 twips.
  std::string globals;
  Biff g;
  g.Rec(XLS_FONT, FontBody(200, 400, 0x7FFF));
  g.Rec(XLS_FONT, FontBody(200, 700, 0x7FFF));
  g.Rec(XLS_FONT, FontBody(200, 400, 0x7FFF));
  g.Rec(XLS_FONT, FontBody(200, 400, 0x7FFF));
  g.Rec(XLS_FONT, FontBody(210, 600, 10));
  TQXExtendedFormat xf;
  xf.Init(0, 0, false);
  g.Rec(XLS_XF, BuildXFBody(xf));  // XF 0: font 0
  xf.FontIndex = 1;
  g.Rec(XLS_XF, BuildXFBody(xf));  // XF 1: bold font
  // Index 5 means the fifth font, because index 4 is skipped in the numbering: the fonts in the
  // file are 0, 1, 2, 3 and 5.
  xf.FontIndex = 5;
  g.Rec(XLS_XF, BuildXFBody(xf));  // XF 2: the fifth font
  // An 8-bit SST string holds code points: C0h is A-grave, not Cyrillic A.
  std::string sst = U32(2) + U32(2);
  TQXXLUnicodeString::AppendLong(sst, "ok", false);
  // Two 8-bit characters, C0h and B0h. The cell is expected to read "?" and B0h: A-grave has no
  // counterpart in the library's code page and is replaced, while the second character keeps its
  // value.
  sst += std::string("\x02\x00\x00\xC0\xB0", 5);
  g.Rec(XLS_SST, sst);
  g.Rec(0x0099, "ignored unknown record");
  b.Globals(g.bytes);
  b.SheetStart();
  // In an RK value bit 1 marks an integer, bit 0 a division by 100, and the upper 30 bits hold the
  // number. 0Ah is 1010b: an integer, 10 >> 2 = 2. 0Bh has the same 2 with the division, giving
  // 0.02. With both bits clear the 30 bits are the top of a double.
  b.Rec(XLS_RK, CellHead(0, 0, 0) + U32(0x0000000A));            // integer 2
  b.Rec(XLS_RK, CellHead(0, 1, 0) + U32(0x0000000B));            // 0.02
  b.Rec(XLS_RK, CellHead(0, 2, 0) + U32(0x3FF00000));            // 1.0 as IEEE high bits
  // The last byte tells an error code (1) from a boolean (0). An error is read as the text
  // "#ERROR!", whatever its code.
  b.Rec(XLS_BOOLERR, CellHead(0, 3, 0) + std::string("\x07\x01", 2));  // error
  b.Rec(XLS_BOOLERR, CellHead(0, 4, 1) + std::string("\x01\x00", 2));  // True, bold
  // The 8 bytes after the cell head are the stored result. All zero they are the double 0.0, and
  // the cell is expected as that number; the next formula has 6.5 there.
  std::string formula = CellHead(0, 5, 0) + std::string(8, '\0');
  AppendLE16(formula, 0x0002);
  formula += std::string(6, '\0');
  b.Rec(XLS_FORMULA, formula);
  std::string cached = CellHead(0, 6, 0);
  AppendLEDouble(cached, 6.5);
  AppendLE16(cached, 0);
  cached += std::string(6, '\0');
  b.Rec(XLS_FORMULA, cached);
  b.Rec(XLS_LABELSST, CellHead(0, 7, 2) + U32(1));
  // Layout: row, first column, a pair of XF index and RK value for each column, last column. 0Eh
  // >> 2 gives 3 and 12h >> 2 gives 4.
  std::string mulrk = std::string("\x01\x00\x02\x00", 4);
  for (std::uint32_t v : {0x0000000Eu, 0x00000012u}) mulrk += std::string("\x00\x00", 2) + U32(v);
  mulrk += std::string("\x03\x00", 2);
  b.Rec(XLS_MULRK, mulrk);  // row 1, columns 2 and 3: 3 and 4
  // The same layout without values: row 2, first column 0, two XF indexes, last column 1. It must
  // yield two empty cells.
  b.Rec(XLS_MULBLANK, std::string("\x02\x00\x00\x00\x00\x00\x01\x00\x01\x00", 10));  // row 2, cols 0-1
  std::string label = CellHead(3, 0, 0);
  TQXXLUnicodeString::AppendLong(label, A("Ключ"), true);
  b.Rec(XLS_LABEL, label);
  // A MERGECELLS whose count claims more ranges than its body holds.
  b.Rec(XLS_MERGECELLS, std::string("\x05\x00", 2) + std::string("\x04\x00\x05\x00\x00\x00\x01\x00", 8));
  b.Rec(XLS_EOF, "");

  auto book = ReadBack(Wrap(b.bytes));
  struct Expect {
    std::uint32_t row;
    std::uint16_t col;
    char how;
    double number;
    std::string text;
  };
  for (const Expect& e : {Expect{0, 0, 'I', 2, ""}, Expect{0, 1, 'F', 0.02, ""}, Expect{0, 2, 'F', 1, ""},
                          Expect{0, 3, 'T', 0, "#ERROR!"}, Expect{0, 4, 'B', 1, ""}, Expect{0, 5, 'F', 0, ""},
                          Expect{0, 6, 'F', 6.5, ""}, Expect{0, 7, 'T', 0, "?\xB0"}, Expect{1, 2, 'I', 3, ""},
                          Expect{1, 3, 'I', 4, ""}, Expect{2, 0, 'E', 0, ""}, Expect{2, 1, 'E', 0, ""},
                          Expect{3, 0, 'T', 0, A("Ключ")}}) {
    const auto* c = book->Cell(0, e.row, e.col);
    ASSERT_NE(c, nullptr) << e.row << ":" << e.col;
    EXPECT_EQ(c->how, e.how) << e.row << ":" << e.col;
    // Compares just the value that belongs to the letter. For 'E' there is no value, so the check
    // of the letter above is enough.
    switch (e.how) {
      case 'I':
        EXPECT_EQ(c->integer, e.number);
        break;
      case 'F':
        EXPECT_DOUBLE_EQ(c->number, e.number) << e.row << ":" << e.col;
        break;
      case 'B':
        EXPECT_TRUE(c->boolean);
        break;
      case 'T':
        EXPECT_EQ(c->text, e.text) << e.row << ":" << e.col;
        break;
    }
  }
  EXPECT_FALSE(book->Cell(0, 0, 0)->format.Font.Bold());
  EXPECT_TRUE(book->Cell(0, 0, 4)->format.Font.Bold());
  const TQXFont& fifth = book->Cell(0, 0, 7)->format.Font;
  // 210 / 20 is 10.5 points, and the size is a whole number, so 10 is expected.
  EXPECT_EQ(fifth.Size(), 10);      // 210 twips
  EXPECT_FALSE(fifth.Bold());     // weight 600
  EXPECT_EQ(fifth.Color(), MakeColorRGB(0xFF, 0, 0));
  EXPECT_EQ(book->Cell(0, 0, 0)->format.Font.Color(), clWindowText);  // automatic colour
  // The count says 5 but the body has bytes for one range, so just that one is read and no error
  // is raised.
  ASSERT_EQ(book->readMerged.size(), 1u);
  EXPECT_EQ(book->readMerged[0], (TQXXLSMergedRange{4, 5, 0, 1}));
}

// Each case pairs an image with a part of the message it must raise, so a workbook refused for
// some other reason fails the test.
TEST(XLSReader, RefusesDamagedWorkbooks) {
  struct Case {
    const char* what;
    std::string image;
    const char* message;
  };
  std::vector<Case> cases;
  {
    Biff b;
    b.Rec(XLS_WINDOW1, std::string(18, '\0'));
    cases.push_back({"no BOF", Wrap(b.bytes), "Incompatible type for BOF"});
  }
  {
    Biff b;
    b.Rec(XLS_BOF, BuildBOFBody(kBOFWorkbookGlobals)).Rec(XLS_CODEPAGE, std::string("\xE4\x04", 2)).Rec(XLS_EOF, "");
    cases.push_back({"code page 1252", Wrap(b.bytes), "Unknown number: [0042] CODEPAGE"});
  }
  {
    Biff b;
    std::string bof = BuildBOFBody(kBOFWorkbookGlobals);
    // The first two bytes of a BOF are the version, low byte first: 00 05 makes 0500h in place of
    // 0600h.
    bof[0] = 0;
    bof[1] = 5;  // BIFF5
    b.Rec(XLS_BOF, bof).Rec(XLS_EOF, "");
    cases.push_back({"BIFF5", Wrap(b.bytes), "Unsupported format"});
  }
  {
    Biff b;
    b.Globals().SheetStart();
    // The body has 6 + 3 = 9 bytes where a NUMBER needs 14.
    b.Rec(XLS_NUMBER, CellHead(0, 0, 0) + "abc");  // body shorter than its fields
    b.Rec(XLS_EOF, "");
    cases.push_back({"short NUMBER", Wrap(b.bytes), "NUMBER record is truncated"});
  }
  {
    Biff b;
    b.Globals().SheetStart();
    std::string label = CellHead(0, 0, 0);
    AppendLE16(label, 500);  // claims 500 characters
    // The literal is split because a hex escape takes in all hex digits that follow: joined,
    // "\x00abc" would be read as one number and not as a zero byte and three letters.
    label += std::string("\x00" "abc", 4);
    b.Rec(XLS_LABEL, label).Rec(XLS_EOF, "");
    cases.push_back({"LABEL past its record", Wrap(b.bytes), "LABEL record is truncated"});
  }
  {
    Biff b;
    b.Globals().SheetStart();
    b.Rec(XLS_LABELSST, CellHead(0, 0, 0) + U32(0)).Rec(XLS_EOF, "");
    cases.push_back({"LABELSST without SST", Wrap(b.bytes), "Unknown number: [00FD] LABELSST"});
  }
  {
    Biff b;
    // The table claims 5 strings but holds one. The expected error names LABELSST, so the short
    // table is accepted as far as it goes and index 1 is refused when a cell asks for it.
    std::string sst = U32(1) + U32(5);
    TQXXLUnicodeString::AppendLong(sst, "one", false);
    b.Globals(Biff().Rec(XLS_SST, sst).bytes).SheetStart();
    b.Rec(XLS_LABELSST, CellHead(0, 0, 0) + U32(1)).Rec(XLS_EOF, "");
    cases.push_back({"SST index past the strings", Wrap(b.bytes), "Unknown number: [00FD] LABELSST"});
  }
  {
    Biff b;
    b.Globals().SheetStart();
    b.Rec(XLS_NUMBER, CellHead(0, 0, 0) + std::string(8, '\0'));
    // The header promises 40h = 64 body bytes with none behind it. The reader treats this like the
    // end of the data, so the message is the same as for a missing EOF.
    b.bytes += std::string("\x03\x02\x40\x00", 4);  // a record whose body runs past the data
    cases.push_back({"truncated record", Wrap(b.bytes), "Incompatible type for EOF"});
  }
  {
    Biff b;
    b.Globals().SheetStart();
    cases.push_back({"substream without EOF", Wrap(b.bytes), "Incompatible type for EOF"});
  }
  {
    Biff b;
    b.Globals();
    cases.push_back({"stream named BOOKX", Wrap(b.bytes, u"BOOKX"), "Stream not found"});
  }
  for (const auto& c : cases) {
    TestBook book;
    const std::string error = ErrorOf([&] {
      // The image is loaded inside the lambda so that ErrorOf can turn the raised error into its
      // message.
      book.LoadFromBytes({reinterpret_cast<const std::uint8_t*>(c.image.data()), c.image.size()});
    });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // A stream named "book" in lower case is a workbook.
  Biff b;
  b.Globals().SheetStart();
  // The 8 bytes are the double 1.0, low byte first.
  b.Rec(XLS_NUMBER, CellHead(0, 0, 0) + std::string("\0\0\0\0\0\0\xF0\x3F", 8)).Rec(XLS_EOF, "");
  auto book = ReadBack(Wrap(b.bytes, u"book"));
  ASSERT_NE(book->Cell(0, 0, 0), nullptr);
  EXPECT_EQ(book->Cell(0, 0, 0)->number, 1.0);
}

// With TraceRecords set, loading writes a text file beside the workbook, named after it with
// ".TXT" added. A line holds the record name, its id in hex, the body size and the body bytes,
// separated by tabs and ended by CR LF.
TEST(XLSReader, TraceWritesOneLinePerRecord) {
  TestBook book;
  book.AddSheet("T").Number(0, 0, qxdkFloat, 1);
  book.FileName = ScratchPath("trace.xls");
  ASSERT_TRUE(book.SaveToFile());
  TestBook back;
  back.FileName = book.FileName;
  back.TraceRecords = true;
  ASSERT_TRUE(back.LoadFromFile());
  EXPECT_TRUE(back.read.empty());  // tracing replaces parsing
  auto trace = ReadFileBytes(book.FileName + ".TXT");
  const std::string text(trace.begin(), trace.end());
  // rfind with position 0 can match only at the start, so the BOF must be the first line of the
  // trace.
  EXPECT_EQ(text.rfind("BOF\t(0809h)\t16\t00 06 05 00 EC 15 CD 07 C1 C0 00 00 06 03 00 00 \r\n", 0), 0u) << text;
  EXPECT_NE(text.find("COUNTRY\t(008Ch)\t4\t01 00 01 00 \r\n"), std::string::npos);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Damaged copies of a real workbook (bytes changed in the stream and in the
// compound structures) either read or raise the library's error; nothing
// else escapes and nothing reads outside the data.
TEST(XLSReader, DamagedCopiesFailCleanly) {
  TestBook book;
  ClientDefaults(book);
  BookSheet& s = book.AddSheet(A("Лист1"));
  std::string cyr;
  for (int i = 0; i < 3000; ++i) cyr += A("Ю");
  for (std::uint32_t r = 0; r < 40; ++r) {
    // The texts grow by 100 characters a row up to 3000 at row 30; after that substr returns the
    // whole text. Together they spread the string table over several records, so the damage also
    // hits split strings.
    s.Text(r, 0, cyr.substr(0, 100 * r) + std::to_string(r));
    s.Number(r, 1, qxdkCurrency, r * 1.5);
    s.Boolean(r, 2, r % 2);
  }
  s.merged.push_back({0, 1, 0, 1});
  s.columns.push_back({0, 0, 9000});
  std::string image;
  ASSERT_TRUE(book.SaveToBytes(image));
  // A fixed seed makes the rounds the same in each run, so a failing round can be repeated. The
  // shift drops the low bits, which repeat after short periods in this kind of generator.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int raised = 0;
  for (int round = 0; round < 600; ++round) {
    std::string copy = image;
    const int changes = 1 + next() % 4;
    for (int k = 0; k < changes; ++k) {
      // Mostly the record stream, sometimes the header, directory or FAT.
      const size_t at = (round % 5 == 0) ? next() % copy.size() : 1024 + next() % (copy.size() - 1024 - 512);
      copy[at] = static_cast<char>(next() & 0xFF);
    }
    // Every seventh round also cuts the copy to a random length, which may be 0, so short and
    // empty input is tried as well.
    if (round % 7 == 0) copy.resize(next() % copy.size());
    TestBook back;
    ClientDefaults(back);
    // Both outcomes are accepted, a normal return and a TQXException. An exception of another type
    // is not caught here and fails the test.
    try {
      back.LoadFromBytes({reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()});
    } catch (const TQXException&) {
      // Clears the recorded error so that one round does not carry its state into the next.
      ClearFirstError();
      ++raised;
    }
  }
  // Makes sure that the damage reached the reader at all; without it the test would also pass if
  // no round raised anything.
  EXPECT_GT(raised, 0);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Shared strings as other writers split them: rich-text runs that run on into
// a CONTINUE, an 8-bit string whose rest comes back 16-bit after an option
// byte, extended data, and a CONTINUE after another record that is no part
// of the table.
TEST(XLSReader, SharedStringsAcrossContinueRecords) {
  // The header gives 4 uses and 3 distinct strings. More uses than the three cells below make no
  // difference to the reading.
  std::string sst = U32(4) + U32(3);
  // Option 08h announces rich text: 2 characters with 2 formatting runs of 4 bytes each. Of these
  // 8 bytes, 4 stand here and 4 open the first CONTINUE, with no option byte before them, since no
  // characters are being continued.
  sst += std::string("\x02\x00\x08\x02\x00", 5) + "AB" + std::string(4, '\x11');  // runs cut after 4 bytes
  // Behind the rest of the runs begins an 8-bit string of 5 characters, of which this record holds
  // "He".
  std::string cont1 = std::string(4, '\x22') + std::string("\x05\x00\x00", 3) + "He";
  // Option byte 01h switches the remaining "llo" to 16-bit, 2 bytes a character. Both parts must
  // join to "Hello".
  std::string cont2 = std::string("\x01", 1) + std::string("l\0l\0o\0", 6);
  // Option 04h announces extended data with a 32-bit size of 3 before the characters. The text is
  // "Z"; "ext" has to be skipped and not added to it.
  cont2 += std::string("\x01\x00\x04", 3) + U32(3) + "Z" + "ext";
  Biff g;
  g.Rec(XLS_SST, sst).Rec(XLS_CONTINUE, cont1).Rec(XLS_CONTINUE, cont2);
  // The COUNTRY record ends the string table, so the CONTINUE behind it must not be joined to the
  // strings. The country is checked at the end to show that the record itself is still read.
  g.Rec(XLS_COUNTRY, std::string("\x07\x00\x07\x00", 4)).Rec(XLS_CONTINUE, "stray");
  Biff b;
  b.Globals(g.bytes).SheetStart();
  for (std::uint16_t i = 0; i < 3; ++i) b.Rec(XLS_LABELSST, CellHead(i, 0, 0) + U32(i));
  b.Rec(XLS_EOF, "");
  auto book = ReadBack(Wrap(b.bytes));
  const char* expected[] = {"AB", "Hello", "Z"};
  for (std::uint16_t i = 0; i < 3; ++i) {
    ASSERT_NE(book->Cell(0, i, 0), nullptr) << i;
    EXPECT_EQ(book->Cell(0, i, 0)->text, expected[i]) << i;
  }
  EXPECT_EQ(book->Country, 7);
}

}  // namespace
}  // namespace qx
