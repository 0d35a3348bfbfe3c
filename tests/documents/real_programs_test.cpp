// Our exports as real spreadsheet programs read them, and workbooks those
// programs write as our readers read them: LibreOffice (headless, each test
// with a user profile of its own, so tests run side by side), gnumeric's
// ssconvert, openpyxl, xlrd, xlwt and libxlsxwriter.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "doc_check_util.h"
#include "documents/sheet_report_formatted.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/codepage.h"
#include "ansi_text.h"

namespace qx {
namespace {

using testing::CommandResult;
using testing::Quote;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::RunPythonCheck;
using testing::ScratchDir;

using qx::test::A;

// LibreOffice, headless, with its own profile under dir; bounded in time.
CommandResult Soffice(const ScratchDir& dir, const std::string& args) {
  return RunCommand("timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile") +
                    " --headless --norestore --nologo --nodefault --nolockcheck " + args);
}

// Every sheet of a workbook as CSV files out-<sheet>.csv in dir/csv, values
// as the sheet shows them.
CommandResult SofficeCsv(const ScratchDir& dir, const std::string& file, const std::string& filter = "") {
  // Nothing is put between filter and --convert-to, so a caller's filter has to end with its own
  // space. The single quotes keep the shell from splitting the export filter at its spaces and
  // parentheses.
  return Soffice(dir, filter + "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' "
                           "--outdir " + Quote(dir / "csv") + " " + Quote(file));
}

std::string Csv(const ScratchDir& dir, const std::string& stem, const std::string& sheet) {
  // The stem is the converted file's name without its extension. A file that was not written reads
  // as empty text, so a check that something is absent from the result proves little without a
  // check that something else is present.
  return ReadWholeFile(dir / ("csv/" + stem + "-" + sheet + ".csv"));
}

std::string Bits(double v) {
  // Copying the bytes keeps the exact bit pattern, so two doubles match here only if they are
  // identical, with no rounding by decimal text. For example, -2.5 gives c004000000000000. The 16
  // digits are zero-padded and fit in buf with the terminator.
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(b));
  return buf;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Doubles whose shortest text needs all 17 digits, and some that need few.
std::vector<double> Doubles() {
  std::vector<double> v = {1.0 / 3, 0.1, 2.0 / 3 * 1e-7, 123456789.123456789, 1e20, -2.5, 45352.52083333334};
  // A fixed seed gives the same doubles on every run, so a failure can be repeated. The seed must
  // not be zero, since the shifts and XORs below would then yield zero for ever.
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 24; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The remainder divided by 997 lies between 0 and about 1003009. Odd i keeps it as it is; even
    // i scales it by -1e-3, giving values down to about -1003. With the seven listed above, the
    // result has 31 doubles.
    v.push_back(static_cast<double>(x % 1000000007) / 997.0 * (i % 2 ? 1 : -1e-3));
  }
  return v;
}

// One exported file goes through three readers, each checked for something different: openpyxl for
// exact bits, cell types and warnings, gnumeric for style references, and LibreOffice for the text
// a user would see.
TEST(RealPrograms, XlsxNumbersErrorsStylesAndSheetNamesReachOpenpyxlGnumericAndLibreOffice) {
  ScratchDir dir;
  TQXMemoryBook book(3);
  TQXSheetReport report;
  // The report holds only a pointer to the book, which is declared first and therefore outlives
  // it.
  report.Book = &book;
  TQXMemorySheet& first = *book.GetSheet(0);
  first.SetName(A("Тексты"));
  const std::vector<double> doubles = Doubles();
  for (std::size_t i = 0; i < doubles.size(); ++i) first.GetCell(static_cast<std::int32_t>(i), 0)->SetAsDouble(doubles[i]);
  // A worksheet number cannot hold NaN or infinity, so both are expected back as #NUM! error
  // cells, in B1 and B2.
  first.GetCell(0, 1)->SetAsDouble(std::numeric_limits<double>::quiet_NaN());
  first.GetCell(1, 1)->SetAsDouble(std::numeric_limits<double>::infinity());
  first.GetCell(2, 1)->SetAsDate(45352);
  first.GetCell(3, 1)->SetAsString(A("Кириллица"));
  // This differs from the first sheet's name only in the case of its first letter. Spreadsheet
  // programs treat such names as equal, so the export has to add " (2)" to the later one.
  book.GetSheet(1)->SetName(A("тексты"));
  book.GetSheet(1)->GetCell(0, 0)->SetAsString("second");
  book.GetSheet(2)->GetCell(0, 0)->SetAsString("third");
  report.SetFormat(qsrXLSX);
  const std::string file = dir / "out.xlsx";
  report.SaveToFile(file);

  // openpyxl: every double as it was, the error cells, names made unique
  // without regard to case, and not one warning.
  auto py = RunPythonCheck("outside_workbooks.py", "read " + Quote(file));
  ASSERT_EQ(py.status, 0) << py.output;
  for (std::size_t i = 0; i < doubles.size(); ++i)
    EXPECT_TRUE(Has(py.output, "A" + std::to_string(i + 1) + "|float|" + Bits(doubles[i]) + "|"))
        << doubles[i] << "\n" << py.output;
  EXPECT_TRUE(Has(py.output, "B1|str|#NUM!|")) << py.output;
  EXPECT_TRUE(Has(py.output, "B2|str|#NUM!|")) << py.output;
  EXPECT_TRUE(Has(py.output, "B3|datetime|2024-03-01 00:00:00|")) << py.output;
  EXPECT_TRUE(Has(py.output, "sheet|Тексты|visible\n")) << py.output;
  // The expected text runs across the line break, which ties the A1 value to this sheet. Separate
  // searches would also pass if the two sheets' contents were swapped.
  EXPECT_TRUE(Has(py.output, "sheet|тексты (2)|visible\nA1|str|second|")) << py.output;
  EXPECT_TRUE(Has(py.output, "sheet|Sheet3|visible\nA1|str|third|")) << py.output;
  EXPECT_FALSE(Has(py.output, "warning|")) << py.output;

  // gnumeric finds every style it is pointed at.
  auto gnumeric = RunCommand("timeout 300 ssconvert --export-type=Gnumeric_stf:stf_csv " + Quote(file) + " " +
                             Quote(dir / "gnumeric.csv"));
  EXPECT_EQ(gnumeric.status, 0) << gnumeric.output;
  // A converter can complain and still exit with 0, so its messages are searched as well;
  // RunCommand puts stderr into the same output.
  EXPECT_FALSE(Has(gnumeric.output, "style")) << gnumeric.output;
  EXPECT_TRUE(Has(ReadWholeFile(dir / "gnumeric.csv"), "0.333333333333333")) << gnumeric.output;

  // LibreOffice keeps the three sheets apart and shows the error and the date.
  auto lo = SofficeCsv(dir, file);
  ASSERT_EQ(lo.status, 0) << lo.output;
  const std::string sheet1 = Csv(dir, "out", "Тексты");
  EXPECT_TRUE(Has(sheet1, "0.333333333333333,#NUM!")) << sheet1;
  EXPECT_TRUE(Has(sheet1, "#NUM!")) << sheet1;
  EXPECT_FALSE(Has(sheet1, "45352,")) << "the date reads as a date\n" << sheet1;
  EXPECT_TRUE(Has(sheet1, "Кириллица")) << sheet1;
  EXPECT_EQ(Csv(dir, "out", "тексты (2)"), "second\n");
  EXPECT_EQ(Csv(dir, "out", "Sheet3"), "third\n");
}

TEST(RealPrograms, XlsKeepsTheLookOfCellsWithColoursOutsideThePalette) {
  ScratchDir dir;
  TQXMemoryBook book(2);
  TQXFormattedSheetReport report;
  TQXFormattedSheetReport second;
  report.SetName(A("Тексты"));
  report.GetCell(0, 0)->SetAsDate(45352);
  report.GetCell(0, 1)->SetAsString("bold");
  auto look = report.CreateCellProperty();
  look->Region->Background = MakeColorRGB(0x12, 0x34, 0x56);  // no palette colour
  look->Font->Color = MakeColorRGB(0xFE, 0xFE, 0xF0);
  look->Font->Style = fsBold;
  // The region is first row, first column, last row, last column, so the look covers the date cell
  // and the "bold" cell beside it.
  report.CellsProperties.Add(*look, 0, 0, 0, 1);
  report.SetFormat(qsrXLS);
  const std::string file = dir / "look.xls";
  report.SaveToFile(file);

  // xlrd: the cells keep their own format (the date format, the bold font),
  // the fill being the nearest palette colour.
  auto xls = RunPythonCheck("sheet_report_check.py", "xls " + Quote(file));
  // The look brings a font and a fill but must not displace the date format the cell already had.
  // Without that format xlrd would report a plain number.
  EXPECT_TRUE(Has(xls.output, "0,0|date|45352.0|m/d/yy")) << xls.output;
  auto look2 = RunPythonCheck("sheet_report_check.py", "look " + Quote(file));
  EXPECT_TRUE(Has(look2.output, "cell|0,0|Arial|700|")) << look2.output;
  EXPECT_TRUE(Has(look2.output, "cell|0,1|Arial|700|")) << look2.output;
  // xlrd loads the format records only with formatting_info=True; without it the cell has no
  // xf_index to look up.
  auto fill = RunCommand(std::string(QX_PYTHON3) + " -c " +
                         Quote("import xlrd; b = xlrd.open_workbook('" + file +
                               "', formatting_info=True); s = b.sheet_by_index(0); "
                               "print(b.xf_list[s.cell(0, 0).xf_index].background.pattern_colour_index)"));
  // In the default XLS palette index 56 is 003366, which differs from the requested 123456 by 18,
  // 1 and 16 in red, green and blue. Comparing the whole output also fails on a Python traceback.
  EXPECT_EQ(fill.output, "56\n");

  // LibreOffice shows the date as a date, not as its number.
  auto lo = SofficeCsv(dir, file);
  ASSERT_EQ(lo.status, 0) << lo.output;
  const std::string csv = Csv(dir, "look", "Тексты");
  EXPECT_FALSE(Has(csv, "45352")) << csv;
  EXPECT_TRUE(Has(csv, "bold")) << csv;

  // Names that differ only in case are kept apart in XLS too.
  TQXSheetReport books;
  // This report takes its cells from the book, whereas the formatted report above was filled
  // through its own GetCell.
  books.Book = &book;
  book.GetSheet(0)->SetName("Data");
  book.GetSheet(0)->GetCell(0, 0)->SetAsString("one");
  book.GetSheet(1)->SetName("DATA");
  book.GetSheet(1)->GetCell(0, 0)->SetAsString("two");
  books.SetFormat(qsrXLS);
  books.SaveToFile(dir / "names.xls");
  auto names = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "names.xls"));
  EXPECT_TRUE(Has(names.output, "sheet|Data|1x1\n0,0|text|one|")) << names.output;
  EXPECT_TRUE(Has(names.output, "sheet|DATA (2)|1x1\n0,0|text|two|")) << names.output;
}

TEST(RealPrograms, HtmlIsValidAndReadsBackWithoutSpaces) {
  ScratchDir dir;
  TQXFormattedSheetReport report;
  // The three filled cells leave gaps at (0,1), (1,0) and (1,2), so the export has to write empty
  // cells in the middle and at both ends of a row.
  report.GetCell(0, 0)->SetAsString("a");
  report.GetCell(0, 2)->SetAsString("c");
  report.GetCell(1, 1)->SetAsString("b");
  auto look = report.CreateCellProperty();
  look->Region->Border.Sides = qbsLeft | qbsTop | qbsRight | qbsBottom;
  look->Region->Border.Width = 1;
  look->Region->Border.Style = qbtSolid;
  report.CellsProperties.Add(*look, 0, 0, 1, 2);
  report.HTMLLineBreaks = true;
  // The charset named in the page and the converter that produces its bytes must agree, or a
  // reader would decode the text wrongly.
  report.HTMLCharset = "utf-8";
  report.WriteConverter = &TQXAnsiToUTF8Converter::Instance();
  report.SetFormat(qsrHTML);
  const std::string file = dir / "t.htm";
  report.SaveToFile(file);

  auto lint = RunCommand("xmllint --html --noout " + Quote(file));
  EXPECT_EQ(lint.status, 0) << lint.output;
  // The HTML parser repairs many faults and can still exit with 0, so silence is required as well
  // as a zero status.
  EXPECT_EQ(lint.output, "") << "one id on many cells, or anything else libxml2 objects to";

  // The input filter makes LibreOffice import the page as a spreadsheet. By default it opens HTML
  // as a text document, which has no CSV export.
  auto lo = SofficeCsv(dir, file, "--infilter='HTML (StarCalc)' ");
  ASSERT_EQ(lo.status, 0) << lo.output;
  std::string csv;
  // The sheet name given by the HTML import is not assumed; whatever CSV files appear are joined,
  // and the exact comparison fails if a further sheet adds text.
  for (const auto& e : std::filesystem::directory_iterator(dir / "csv")) csv += ReadWholeFile(e.path().string());
  EXPECT_EQ(csv, "a,,c\n,b,\n") << "no cell gains a trailing space, an empty cell stays empty";
}

// Workbooks written by libxlsxwriter, in both of its modes.
void WriteWithLibxlsxwriter(const std::string& file, bool constantMemory) {
  lxw_workbook_options options = {};
  // In constant-memory mode the library writes each row out as soon as a later one begins, so
  // cells must be added in row order, as below. It also stores strings inside the cells instead of
  // in the shared table, giving the reader a second form to handle.
  options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Lxw");
  lxw_format* when = workbook_add_format(wb);
  format_set_num_format(when, "yyyy-mm-dd hh:mm:ss");
  lxw_format* money = workbook_add_format(wb);
  // The bracketed euro sign is what sets this format apart from a plain #,##0.00, which the reader
  // is expected to treat as an ordinary number.
  format_set_num_format(money, "#,##0.00 [$\xE2\x82\xAC-407]");
  worksheet_write_string(ws, 0, 0, "text", nullptr);
  worksheet_write_number(ws, 0, 1, 2.5, nullptr);
  worksheet_write_number(ws, 0, 2, 45352.5, when);
  worksheet_write_number(ws, 0, 3, 12.25, money);
  worksheet_write_string(ws, 1, 0, "\xD0\x96", nullptr);  // Cyrillic Zhe
  worksheet_write_boolean(ws, 1, 1, 1, nullptr);
  // Closing writes the file and frees the workbook with its sheets and formats, so none of these
  // pointers may be used afterwards. A failed assertion leaves only this helper, not the calling
  // test.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

TEST(RealPrograms, WorkbooksOfOtherProgramsReadAsTheyShow) {
  ScratchDir dir;
  auto made = RunPythonCheck("outside_workbooks.py", "make " + Quote(dir.Path()));
  ASSERT_EQ(made.status, 0) << made.output;
  // LibreOffice opens openpyxl's workbook, works out its formulas and saves
  // it as XLS (FORMULA and STRING records, a hidden sheet) and as XLSX
  // (cached results, texts of formulas as t="str").
  std::filesystem::create_directories(dir / "lo");
  auto xls = Soffice(dir, "--convert-to xls --outdir " + Quote(dir / "lo") + " " + Quote(dir / "openpyxl.xlsx"));
  ASSERT_EQ(xls.status, 0) << xls.output;
  // The result has the same file name as its source, so the separate lo folder keeps the openpyxl
  // original from being overwritten; both are read below.
  auto xlsx = Soffice(dir, "--convert-to xlsx --outdir " + Quote(dir / "lo") + " " + Quote(dir / "openpyxl.xlsx"));
  ASSERT_EQ(xlsx.status, 0) << xlsx.output;
  WriteWithLibxlsxwriter(dir / "lxw.xlsx", false);
  WriteWithLibxlsxwriter(dir / "lxw_constant.xlsx", true);

  // The reader is gone when this returns, but the cells stay in the caller's book.
  auto load = [](const std::string& file, TQXMemoryBook& book) {
    TQXSheetReport reader;
    reader.Book = &book;
    reader.LoadFromFile(file);
  };
  auto cell = [](TQXMemoryBook& book, int sheet, int row, int col) { return book.GetSheet(sheet)->GetCell(row, col); };

  // Every sheet in its own sheet, hidden ones too; formulas as their results.
  for (const char* name : {"openpyxl.xlsx", "lo/openpyxl.xls", "lo/openpyxl.xlsx"}) {
    SCOPED_TRACE(name);
    TQXMemoryBook book(1);
    load(dir / name, book);
    // Loading has to grow the one-sheet book to three. The assertion stops the test before sheets
    // 1 and 2 are used if it did not.
    ASSERT_EQ(book.GetSheetCount(), 3);
    EXPECT_EQ(book.GetSheet(0)->GetName(), "Data");
    EXPECT_EQ(book.GetSheet(1)->GetName(), "Hidden");
    EXPECT_EQ(cell(book, 1, 0, 0)->ConvertToInt64(), 99);
    EXPECT_EQ(book.GetSheet(2)->GetName(), "After");
    EXPECT_EQ(cell(book, 2, 0, 0)->ConvertToInt64(), 7);
    EXPECT_EQ(cell(book, 2, 1, 1)->ConvertToInt64(), 8);
    EXPECT_EQ(book.GetSheet(0)->GetCell(0, 0)->GetAsDouble(), 0.1);
    EXPECT_EQ(cell(book, 0, 0, 1)->GetAsString(), "inline");
    EXPECT_EQ(cell(book, 0, 0, 2)->ValueType, qmcDateTime) << "yyyy-mm-dd hh:mm:ss is a date-time";
    // The tolerance of 1e-6 day is just under a tenth of a second.
    EXPECT_NEAR(cell(book, 0, 0, 2)->GetAsDouble(), 45352.520833333, 1e-6);
    EXPECT_EQ(cell(book, 0, 0, 3)->ValueType, qmcExtended) << "#,##0.00 is a number";
    // The format shows two decimals, yet the stored value must arrive unrounded.
    EXPECT_EQ(cell(book, 0, 0, 3)->GetAsDouble(), 0.123456);
    EXPECT_EQ(cell(book, 0, 0, 4)->ValueType, qmcExtended) << "0.00% is a number";
    EXPECT_EQ(cell(book, 0, 0, 5)->ValueType, qmcDate) << "a whole number in a date format is a date";
    if (std::string(name) != "openpyxl.xlsx") {  // openpyxl caches no results
      EXPECT_EQ(cell(book, 0, 1, 0)->ConvertToInt64(), 3);
      EXPECT_EQ(cell(book, 0, 1, 1)->GetAsString(), "ab");
      EXPECT_TRUE(cell(book, 0, 1, 2)->ConvertToBoolean());
      EXPECT_EQ(cell(book, 0, 1, 3)->GetAsString(), "#ERROR!");
    }
  }
  {
    TQXMemoryBook book(1);
    load(dir / "numbers.xlsx", book);
    EXPECT_EQ(cell(book, 0, 0, 0)->GetAsDouble(), 1.5);
    EXPECT_EQ(cell(book, 0, 0, 1)->ConvertToInt64(), -2);
  }
  {
    TQXMemoryBook book(1);
    load(dir / "xlwt.xls", book);
    ASSERT_EQ(book.GetSheetCount(), 3);
    EXPECT_EQ(book.GetSheet(0)->GetRowCount(), 3) << "the hidden sheet does not replace the sheet before it";
    EXPECT_EQ(cell(book, 0, 1, 0)->GetAsString(), "b");
    EXPECT_EQ(cell(book, 0, 2, 0)->ValueType, qmcDate) << "an RK integer in a date format";
    EXPECT_EQ(cell(book, 0, 2, 1)->ValueType, qmcCurrency) << "a currency symbol makes a currency";
    EXPECT_EQ(cell(book, 1, 0, 0)->GetAsString(), "hidden");
    EXPECT_EQ(cell(book, 2, 0, 0)->GetAsString(), "last");
  }
  // Both writing modes must read the same, whether the strings are shared or stored in the cells.
  for (const char* name : {"lxw.xlsx", "lxw_constant.xlsx"}) {
    SCOPED_TRACE(name);
    TQXMemoryBook book(1);
    load(dir / name, book);
    EXPECT_EQ(book.GetSheet(0)->GetName(), "Lxw");
    EXPECT_EQ(cell(book, 0, 0, 0)->GetAsString(), "text");
    EXPECT_EQ(cell(book, 0, 0, 1)->GetAsDouble(), 2.5);
    // The value 45352.5 has a time part, noon, so it is a date-time and not a bare date.
    EXPECT_EQ(cell(book, 0, 0, 2)->ValueType, qmcDateTime);
    EXPECT_EQ(cell(book, 0, 0, 3)->ValueType, qmcCurrency);
    EXPECT_EQ(cell(book, 0, 1, 0)->GetAsString(), A("Ж"));
    EXPECT_TRUE(cell(book, 0, 1, 1)->ConvertToBoolean());
  }
}

}  // namespace
}  // namespace qx
