/*
 * Saves and loads plain reports as tab text, CSV, HTML, binary, XLS and XLSX, and compares the
 * outcome with exact bytes, with what outside tools read, or with a second report that loads the
 * file. A new report has the binary format, and saving it under a known extension switches it to
 * that extension's format, which it then keeps. That is why tests set the format first, check it
 * afterwards or start with a new report. Files go into a ScratchDir of the test's own, but the
 * report defaults, the message box handler and the first error outlive a test, so whoever touches
 * them has to restore or clear them.
 */
#include "documents/sheet_report.h"
#include "documents/zip.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "doc_check_util.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "test_paths.h"
#include "ansi_text.h"

namespace qx {
namespace {

using testing::Quote;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::RunPythonCheck;
using testing::ScratchDir;
using testing::WriteWholeFile;

using qx::test::A;

// Fills rows of texts (UTF-8 in the source).
void FillTexts(TQXSheetReport& r, std::initializer_list<std::initializer_list<const char*>> rows) {
  std::int32_t i = 0;
  for (const auto& row : rows) {
    std::int32_t j = 0;
    // An empty text still fills a cell and moves on by one column, so a row of "a", "", "x" puts x
    // in column 2.
    for (const char* v : row) r.GetCell(i, j++)->SetAsString(A(v));
    ++i;
  }
}

// Turns a written CP1251 file into UTF-8 so that it can be compared with plain source literals. A
// failed conversion is reported here, and the caller still gets the tool's output.
std::string Iconv(const std::string& file) {
  auto r = RunCommand("iconv -f CP1251 -t UTF-8 " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// Counts the direct entries of the directory, subdirectories included, so a directory that stands
// in the way of a save counts as one.
std::size_t FileCount(const ScratchDir& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

// Restores the library's defaults after a test changes them.
class ReportDefaultsGuard {
 public:
  // Stores the defaults as they are at this moment, so the guard has to be built before the test
  // changes them.
  ReportDefaultsGuard() : saved_name_(ReportDefaults().SheetName), saved_country_(ReportDefaults().XLSCountry) {
    saved_formats_.Assign(ReportDefaults().DataFormats);
  }
  // Runs also when an ASSERT leaves the test early. The name, the country and the data formats are
  // put back; a test that changes another default has to add it here.
  ~ReportDefaultsGuard() {
    ReportDefaults().SheetName = saved_name_;
    ReportDefaults().XLSCountry = saved_country_;
    ReportDefaults().DataFormats.Assign(saved_formats_);
  }

 private:
  std::string saved_name_;
  std::uint16_t saved_country_;
  TQXXLSDataFormats saved_formats_;
};

// Case doesn't matter (A.XLSX gives 6, b.Csv gives 3), and the dot in dir.x/a belongs to the
// directory, so that name has no extension. A bare dot at the end counts as no extension either.
TEST(SheetReportNames, ExtensionsAndResolution) {
  struct Case {
    const char* name;
    int index;
  } ext[] = {{"a.txt", 2}, {"A.XLSX", 6}, {"a.html", 0}, {"a", 0}, {"a.", 0}, {"dir.x/a", 0}, {"r.qrs", 1}, {"b.Csv", 3}};
  for (const auto& c : ext) EXPECT_EQ(ExtensionIndex(c.name), c.index) << c.name;
  // The added extension is in capitals. "a." keeps its dot and becomes "a..TXT", and a name that
  // has an extension stays as it is even if it contradicts the format.
  EXPECT_EQ(EnsureExtension("a", qsrXLS), "a.XLS");
  EXPECT_EQ(EnsureExtension("a.", qsrTabText), "a..TXT");
  EXPECT_EQ(EnsureExtension("a.txt", qsrXLS), "a.txt");

  struct Resolve {
    const char* name;
    std::uint8_t code;
    const char* outName;
    std::uint8_t outCode;
  } res[] = {
      {"a.txt", qsrBinary, "a.txt", qsrTabText},  // a binary report takes the extension's format
      {"a.txt", qsrXLS, "a.txt", qsrXLS},         // other formats keep theirs
      {"a", qsrXLS, "a.XLS", qsrXLS},
      {"a.xls", qsrXLS, "a.xls", qsrXLS},
  };
  for (const auto& c : res) {
    // ResolveFileFormat may change both arguments, so it gets copies instead of the table's
    // entries.
    std::string name = c.name;
    std::uint8_t code = c.code;
    ResolveFileFormat(name, code);
    EXPECT_EQ(name, c.outName);
    EXPECT_EQ(code, c.outCode);
  }
}

TEST(SheetReportTabText, WorkedExampleByteForByteAndBack) {
  ScratchDir dir;
  TQXSheetReport r;
  FillTexts(r, {{"a", "b", "c"}, {"d", "e", "f"}});
  r.SetName("S");
  r.SaveToFile(dir / "t.txt");
  EXPECT_EQ(r.GetFormat(), qsrTabText);
  // A tab follows each cell, the last one of a row included, while the sheet name stands alone on
  // the last line without one.
  EXPECT_EQ(ReadWholeFile(dir / "t.txt"), "a\tb\tc\t\r\nd\te\tf\t\r\nS\r\n");

  TQXSheetReport back;
  back.LoadFromFile(dir / "t.txt");
  // Tab text doesn't mark the name line, so loading gives it back as an ordinary third row.
  EXPECT_EQ(back.GetRowCount(), 3);
  EXPECT_EQ(back.GetColCount(), 3);
  EXPECT_EQ(back.GetCell(2, 0)->GetAsString(), "S");
  EXPECT_EQ(back.GetCell(1, 2)->GetAsString(), "f");
}

TEST(SheetReportTabText, CyrillicThroughIconvAndCellsKeepTheirRows) {
  ScratchDir dir;
  TQXSheetReport r;
  r.Header->GetCell(0)->SetAsString(A("Код"));
  r.Header->GetCell(1)->SetAsString(A("Цена"));
  r.GetCell(0, 0)->SetAsString(A("Фильтр\tмасляный\r\nновый"));
  r.GetCell(0, 1)->SetAsDouble(12.5);
  r.GetCell(1, 0)->SetAsString(A("Свеча"));
  r.GetCell(1, 1)->SetAsInteger(7);
  r.SetName(A("Прайс"));
  r.SaveToFile(dir / "p.txt");
  // A tab, CR or LF inside a cell becomes one space each, so the CR LF pair leaves two and the row
  // stays on its line. Header texts are separated by tabs but not ended by one. The number is
  // taken from the cell itself, so the test doesn't fix how 12.5 is spelled.
  EXPECT_EQ(Iconv(dir / "p.txt"),
            "Код\tЦена\r\nФильтр масляный  новый\t" + r.GetCell(0, 1)->GetAsString() + "\t\r\nСвеча\t7\t\r\nПрайс\r\n");
}

TEST(SheetReportTabText, LoadKeepsALastLineWithoutBreakAndLongRows) {
  TQXSheetReport r;
  r.SetFormat(qsrTabText);
  // The blank third line counts as a row, which makes four. The widest line gives three columns,
  // since the tab after d ends that cell and doesn't open a fourth.
  r.LoadFromText("a\t\r\nb\tc\td\t\r\n\r\nlast\tx");
  EXPECT_EQ(r.GetRowCount(), 4);
  EXPECT_EQ(r.GetColCount(), 3);
  EXPECT_EQ(r.GetCell(1, 2)->GetAsString(), "d");
  EXPECT_EQ(r.GetCell(3, 0)->GetAsString(), "last");
  EXPECT_EQ(r.GetCell(3, 1)->GetAsString(), "x");
  // Loading replaces the sheet, so an empty text leaves no rows behind.
  r.LoadFromText("");
  EXPECT_EQ(r.GetRowCount(), 0);
}

// LinesPerFile counts the data rows and neither the header nor the name. With 2 per file, five
// rows give 0-1 after the header, 2-3, and then 4 with the name; without rows there is still one
// file that holds both.
TEST(SheetReportTabText, SplitsIntoNumberedPartsWithHeaderFirstAndFooterLast) {
  struct Case {
    int rows;
    std::vector<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {5, {{"r.txt", "H\r\n0\t\r\n1\t\r\n"}, {"r01.txt", "2\t\r\n3\t\r\n"}, {"r02.txt", "4\t\r\nS\r\n"}}},
      // The rows end at a split: the footer stays with the last rows.
      {4, {{"r.txt", "H\r\n0\t\r\n1\t\r\n"}, {"r01.txt", "2\t\r\n3\t\r\nS\r\n"}}},
      {0, {{"r.txt", "H\r\nS\r\n"}}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    TQXSheetReport r;
    r.LinesPerFile = 2;
    r.SetFormat(qsrTabText);
    r.TabSeparator = "\t";
    r.Header->GetCell(0)->SetAsString("H");
    for (int i = 0; i < c.rows; ++i) r.GetCell(i, 0)->SetAsString(std::to_string(i));
    r.SetName("S");
    r.SaveToFile(dir / "r.txt");
    // The count shows that no further part was written, which comparing the expected files alone
    // would miss.
    EXPECT_EQ(FileCount(dir), c.parts.size()) << c.rows;
    for (const auto& [name, content] : c.parts) EXPECT_EQ(ReadWholeFile(dir / name), content) << c.rows << name;
  }
}

// Every kind of cell, over many chunks and split into parts, is written as
// its text through FieldText: the bytes of one line per row built the plain
// way.
TEST(SheetReportTabText, EveryCellKindIsWrittenAsItsTextAcrossChunksAndParts) {
  auto fill = [](TQXSheetReport& r) {
    const int rows = 6000;
    for (int i = 0; i < rows; ++i) {
      r.GetCell(i, 0)->SetAsString(A("Фильтр\tмасляный\r\n") + std::to_string(i));
      // Every third row lies close to the lowest 64-bit value and so has the longest text, 20
      // characters with the sign; the others are shorter, so cell lengths vary from row to row.
      r.GetCell(i, 1)->SetAsInt64(i % 3 == 0 ? std::numeric_limits<std::int64_t>::min() + i : -i * 1000003LL);
      r.GetCell(i, 2)->SetAsInteger(i - 3000);
      r.GetCell(i, 3)->SetAsSmallInt(static_cast<std::int16_t>(-i));
      // The formula runs from -100 to 99, which stays inside the 8-bit range of -128 to 127.
      r.GetCell(i, 4)->SetAsShortInt(static_cast<std::int8_t>(i % 200 - 100));
      r.GetCell(i, 5)->SetAsWord(static_cast<std::uint16_t>(i));
      r.GetCell(i, 6)->SetAsDouble(i / 7.0);
      // Currency is counted in ten-thousandths, so a step of 125 is 0.0125 and the values use up
      // to four decimals.
      r.GetCell(i, 7)->SetAsCurrency(i * 125);
      r.GetCell(i, 8)->SetAsBoolean(i % 2 == 0);
      r.GetCell(i, 9)->SetAsDateTime(45000.5 + i);
      r.GetCell(i, 10)->SetAsWideString(u"\u0416\u0443\u043a " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
      // A text cell that writes its texts wide, an empty text, and no cell.
      TQXMemoryCell* wide = r.GetCell(i, 11);
      wide->SetStringKind(qskWide);
      wide->SetAsInt64(i);
      r.GetCell(i, 12)->SetAsString("");
      // Column 13 never gets a cell and column 14 has one in every fifth row, so the writer meets
      // missing cells in the middle and at the end of a row. The sheet is 15 columns wide all the
      // same.
      if (i % 5 == 0) r.GetCell(i, 14)->SetAsString("last");
    }
    r.SetName("S");
  };
  auto expected = [](TQXSheetReport& r) {
    TQXSheetReportTabTextReadWriter plain(&r);
    std::string text;
    for (std::int32_t i = 0; i < r.GetRowCount(); ++i) {
      for (std::int32_t j = 0; j < r.GetColCount(); ++j) {
        // Entry answers null for a cell that was never made, and such a cell counts as an empty
        // text followed by its tab. GetCell would hand back a cell to write to instead.
        TQXMemoryCell* cell = r.Entry(i, j);
        text += plain.FieldText(cell ? cell->GetAsString() : std::string()) + "\t";
      }
      text += "\r\n";
    }
    return text + "S\r\n";
  };
  {
    ScratchDir dir;
    TQXSheetReport r;
    fill(r);
    const std::string want = expected(r);
    // 4 << 16 is 262144 bytes. The check keeps the sample from shrinking until it no longer fills
    // several chunks.
    ASSERT_GT(want.size(), 4u << 16);
    r.SaveToFile(dir / "all.txt");
    EXPECT_EQ(ReadWholeFile(dir / "all.txt"), want);
    std::string text;
    // Works as tab text because the save to all.txt has just switched the report to that format.
    r.SaveToText(text);
    EXPECT_EQ(text, want);
  }
  {
    // Parts of 2500 lines: each holds its own rows whole.
    ScratchDir dir;
    TQXSheetReport r;
    fill(r);
    // 6000 rows at 2500 per file make parts of 2500, 2500 and 1000 rows, the last one with the
    // name.
    r.LinesPerFile = 2500;
    r.SetFormat(qsrTabText);
    const std::string want = expected(r);
    r.SaveToFile(dir / "r.txt");
    // There is no header, so the parts put together in order must equal the unsplit text.
    const std::string joined =
        ReadWholeFile(dir / "r.txt") + ReadWholeFile(dir / "r01.txt") + ReadWholeFile(dir / "r02.txt");
    EXPECT_EQ(joined, want);
    EXPECT_EQ(FileCount(dir), 3u);
    const std::string first = ReadWholeFile(dir / "r.txt");
    // Exactly 2500 line feeds also show that the breaks inside the texts of column 0 were
    // replaced.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2500);
  }
}

TEST(SheetReportTabText, EmptySheetStillGivesAFile) {
  ScratchDir dir;
  TQXSheetReport r;
  r.SaveToFile(dir / "e.txt");
  EXPECT_EQ(ReadWholeFile(dir / "e.txt"), "");
  // An empty text alone doesn't show that a file was made, so its existence is checked as well.
  EXPECT_TRUE(std::filesystem::exists(dir / "e.txt"));
}

TEST(SheetReportFiles, EmptySheetGivesAValidFileInEveryFormat) {
  // Each check is the start of a shell command, and the quoted file name is appended. An empty CSV
  // file may have no bytes, so it's tested with -f, while the binary file must not be empty and is
  // tested with -s.
  struct Case {
    const char* name;
    std::string check;
  } cases[] = {
      {"e.xls", std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR + "/documents/sheet_report_check.py xls "},
      {"e.xlsx", std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR + "/documents/sheet_report_check.py xlsx "},
      {"e.htm", "xmllint --html --noout "},
      {"e.csv", "test -f "},
      {"e.qrs", "test -s "},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // A new report for each file: once a save has switched the format away from binary, the next
    // extension would no longer be followed.
    TQXSheetReport r;
    r.SaveToFile(dir / c.name);
    auto out = RunCommand(c.check + Quote(dir / c.name));
    EXPECT_EQ(out.status, 0) << c.name << out.output;
    TQXSheetReport back;
    // HTML can't be loaded and would show an error box, so for that file the second report just
    // stays empty.
    if (ExtensionIndex(c.name) != qsrHTML) {
      EXPECT_NO_THROW(back.LoadFromFile(dir / c.name)) << c.name;
    }
    EXPECT_EQ(back.GetRowCount(), 0) << c.name;
  }
}

TEST(SheetReportCsv, QuotesAsRfc4180AndUnquotesOnLoad) {
  ScratchDir dir;
  TQXSheetReport r;
  FillTexts(r, {{"a;b", "say \"hi\"", "plain"}, {"two\r\nlines", "", "x"}});
  r.SaveToFile(dir / "c.csv");
  // A field with a semicolon, a quote or a line break is put in quotes, and quotes inside it are
  // doubled; others stay bare. A semicolon follows the last field too.
  EXPECT_EQ(ReadWholeFile(dir / "c.csv"), "\"a;b\";\"say \"\"hi\"\"\";plain;\r\n\"two\r\nlines\";;x;\r\n");
  TQXSheetReport back;
  back.LoadFromFile(dir / "c.csv");
  EXPECT_EQ(back.GetFormat(), qsrCSVText);
  ASSERT_EQ(back.GetRowCount(), 2);
  // The closing semicolon doesn't make a fourth column here, while Python's reader below reports
  // an empty fourth field for it.
  EXPECT_EQ(back.GetColCount(), 3);
  EXPECT_EQ(back.GetCell(0, 0)->GetAsString(), "a;b");
  EXPECT_EQ(back.GetCell(0, 1)->GetAsString(), "say \"hi\"");
  EXPECT_EQ(back.GetCell(1, 0)->GetAsString(), "two\r\nlines");
  EXPECT_EQ(back.GetCell(1, 2)->GetAsString(), "x");
  // Python's csv module reads the same fields.
  auto py = RunCommand(std::string(QX_PYTHON3) +
                       " -c \"import csv,sys; [print(repr(r)) for r in csv.reader(open(sys.argv[1],newline=''),"
                       "delimiter=';')]\" " +
                       Quote(dir / "c.csv"));
  EXPECT_EQ(py.output, "['a;b', 'say \"hi\"', 'plain', '']\n['two\\r\\nlines', '', 'x', '']\n");
}

TEST(SheetReportHtml, EscapesTextsDeclaresCharsetAndLeavesEmptyCellsEmpty) {
  TQXSheetReport r;
  FillTexts(r, {{"a<b>&\"c\"", ""}, {"Ж", "x"}});
  r.Header->GetCell(0)->SetAsString("H&");
  r.SetName("N<");
  r.SetFormat(qsrHTML);
  std::string html;
  r.SaveToText(html);
  // The header has one cell but the table two columns, so an empty TH fills the row, and the name
  // line spans both. The empty text gives a bare TD pair, without a placeholder.
  EXPECT_EQ(html,
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><HTML><HEAD>"
            "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></HEAD><BODY>"
            "<TABLE cellspacing=\"0\" cellpadding=\"1\"><TR><TH align=\"left\" valign=\"middle\">H&amp;</TH>"
            "<TH align=\"left\" valign=\"middle\"></TH></TR>"
            "<TR><TD>a&lt;b&gt;&amp;&quot;c&quot;</TD><TD></TD></TR><TR><TD>" +
                A("Ж") +
                "</TD><TD>x</TD></TR>"
                "<TR><TH align=\"left\" valign=\"middle\" colspan=\"2\">N&lt;</TH></TR></TABLE></BODY></HTML>");
  r.HTMLLineBreaks = true;
  html.clear();
  r.SaveToText(html);
  EXPECT_NE(html.find("\r\n<TR>\r\n<TD>"), std::string::npos);
  // The breaks lie between cells, never inside one.
  EXPECT_NE(html.find("<TD>x</TD>\r\n</TR>"), std::string::npos) << html;
  // The file parses as HTML.
  ScratchDir dir;
  r.SaveToFile(dir / "h.htm");
  auto lint = RunCommand("xmllint --html --noout " + Quote(dir / "h.htm"));
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(SheetReportHtml, LoadingShowsNotImplementedAndKeepsTheSheet) {
  platform::ScriptedMessageBoxes boxes;
  // The handler is a plain pointer to a local object, so it has to be taken out again before the
  // test ends. That happens ahead of the ASSERT, which could return early.
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  // An error box shows the thread's first error; earlier tests left one.
  ClearFirstError();
  TQXSheetReport r;
  r.GetCell(0, 0)->SetAsString("kept");
  r.SetFormat(qsrHTML);
  // Loading HTML doesn't throw: the error goes to a message box and the cells stay as they were.
  r.LoadFromText("<TABLE></TABLE>");
  r.SetFormat(qsrXLS);
  std::string text;
  // Cleared again so that the second box doesn't show the error of the first.
  ClearFirstError();
  // A workbook can't be given as text, so this call shows the second box and leaves the string
  // empty.
  r.SaveToText(text);
  platform::Application::Instance().SetMessageBoxHandler(nullptr);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_NE(boxes.Shown()[0].Text.find("Method is not yet implemented"), std::string::npos);
  EXPECT_EQ(r.GetCell(0, 0)->GetAsString(), "kept");
  EXPECT_TRUE(text.empty());
}

TEST(SheetReportBinary, ImageRoundTripsWithSettings) {
  ScratchDir dir;
  TQXSheetReport r;
  FillTexts(r, {{"a", "b"}});
  r.GetCell(1, 1)->SetAsCurrency(123450000);
  r.SetName("Q");
  r.TabSeparator = "|";
  r.HTMLLineBreaks = true;
  r.XLSCountry = 44;
  r.DataFormats.AddFormat(qxdkCurrency, "0.00");
  // The name has no extension, so the binary format stays and .QRS is added.
  r.SaveToFile(dir / "b");
  ASSERT_TRUE(std::filesystem::exists(dir / "b.QRS"));

  TQXSheetReport back;
  // Starts from another format to show that loading follows the extension whatever is set, unlike
  // saving, where a format other than binary is kept.
  back.SetFormat(qsrCSVText);
  back.LoadFromFile(dir / "b.QRS");
  EXPECT_EQ(back.GetFormat(), qsrBinary);
  EXPECT_EQ(back.GetCell(0, 1)->GetAsString(), "b");
  EXPECT_EQ(back.GetCell(1, 1)->GetAsCurrency(), 123450000);
  EXPECT_EQ(back.GetName(), "Q");
  EXPECT_EQ(back.TabSeparator, "|");
  EXPECT_TRUE(back.HTMLLineBreaks);
  EXPECT_EQ(back.XLSCountry, 44);
  ASSERT_EQ(back.DataFormats.Count(), r.DataFormats.Count());

  // A truncated image raises and the report is not half-changed in format.
  std::string image = ReadWholeFile(dir / "b.QRS");
  // Covers an empty image, a cut within the first bytes and one that lacks just the last byte.
  // Each length gets a new report.
  for (std::size_t keep : {std::size_t{0}, std::size_t{5}, image.size() - 1}) {
    TQXSheetReport t;
    EXPECT_THROW(t.ReadFromBuffer(image.data(), static_cast<std::int64_t>(keep)), TQXException) << keep;
  }
}

TEST(SheetReportBinary, AssignCopiesReportsOnly) {
  TQXSheetReport source;
  source.GetCell(0, 0)->SetAsString("x");
  source.SetFormat(qsrCSVText);
  TQXSheetReport r;
  r.GetCell(0, 0)->SetAsString("mine");
  TQXMemorySheet plain(4, 4, 4, 4);
  plain.GetCell(0, 0)->SetAsString("plain");
  // A plain sheet isn't a report, so Assign leaves the target untouched, whereas null further down
  // empties it.
  r.Assign(&plain);
  EXPECT_EQ(r.GetCell(0, 0)->GetAsString(), "mine");
  r.Assign(&source);
  EXPECT_EQ(r.GetCell(0, 0)->GetAsString(), "x");
  EXPECT_EQ(r.GetFormat(), qsrCSVText);
  r.Assign(nullptr);
  EXPECT_EQ(r.GetRowCount(), 0);
}

TEST(SheetReportFiles, FailuresAreReportedAndLeaveNoFile) {
  ScratchDir dir;
  TQXSheetReport r;
  r.GetCell(0, 0)->SetAsString("x");
  EXPECT_THROW(r.SaveToFile(dir / "missing/r.txt"), TQXException);
  // A target that cannot be replaced: the error is raised and nothing stays.
  std::filesystem::create_directory(dir / "taken.txt");
  EXPECT_THROW(r.SaveToFile(dir / "taken.txt"), TQXException);
  // The one entry is the directory taken.txt itself, so the failed save has left no partial or
  // temporary file next to it.
  EXPECT_EQ(FileCount(dir), 1u);
  EXPECT_THROW(r.LoadFromFile(dir / "none.txt"), TQXException);
  // Loading "x" without extension keeps the format and adds its extension.
  WriteWholeFile(dir / "x.TXT", "1\t2\t\r\n");
  r.SetFormat(qsrTabText);
  r.LoadFromFile(dir / "x");
  EXPECT_EQ(r.GetCell(0, 1)->GetAsString(), "2");
  // An unknown extension selects the binary format.
  WriteWholeFile(dir / "x.dat", "junk");
  EXPECT_THROW(r.LoadFromFile(dir / "x.dat"), TQXException);
  // The format is switched before the content is read, so it stays binary although the load has
  // thrown.
  EXPECT_EQ(r.GetFormat(), qsrBinary);
}

// Cells of every kind the workbooks carry.
void FillKinds(TQXSheetReport& r) {
  r.GetCell(0, 0)->SetAsString(A("Деталь"));
  r.GetCell(0, 1)->SetAsInteger(-42);
  r.GetCell(0, 2)->SetAsDouble(3.5);
  r.GetCell(0, 3)->SetAsBoolean(true);
  r.GetCell(1, 0)->SetAsCurrency(12345000);  // 1234.5
  r.GetCell(1, 1)->SetAsDateTime(45293.5);   // 2024-01-02 12:00
  r.GetCell(1, 2)->SetAsDate(45293);
  r.GetCell(1, 3)->SetAsTime(0.25);
  // Above 2147483647, the highest signed 32-bit value, so treating it as signed anywhere on the
  // way would turn it negative.
  r.GetCell(2, 0)->SetAsLongWord(4000000000u);
}

TEST(SheetReportXls, ClientExportReadsInXlrd) {
  // Has to stand before ApplyClientReportDefaults, or it would store the changed defaults and
  // restore those.
  ReportDefaultsGuard guard;
  ApplyClientReportDefaults();
  ScratchDir dir;
  TQXSheetReport r;
  FillKinds(r);
  r.SetFormat(qsrXLS);
  r.SaveToFile(dir / "e.xls");
  auto dump = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "e.xls"));
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The report was given no name, so the sheet name comes from the client defaults. The size is
  // 3x4 although the last row has one cell.
  EXPECT_NE(dump.output.find("sheet|Лист1|3x4\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("0,0|text|Деталь|"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("0,1|number|-42.0|"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("0,2|number|3.5|"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("0,3|bool|1|"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("1,0|number|1234.5|#\" \"##0.00\" \"\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("1,1|date|45293.5|dd/mm/yy\" \"h:mm;@\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("2,0|number|4000000000.0|"), std::string::npos) << dump.output;

  TQXSheetReport back;
  back.LoadFromFile(dir / "e.xls");
  EXPECT_EQ(back.GetFormat(), qsrXLS);
  EXPECT_EQ(back.GetName(), A("Лист1"));
  EXPECT_EQ(back.GetCell(0, 0)->GetAsString(), A("Деталь"));
  EXPECT_EQ(back.GetCell(0, 1)->ConvertToInt64(), -42);
  EXPECT_DOUBLE_EQ(static_cast<double>(back.GetCell(0, 2)->ConvertToExtended()), 3.5);
  EXPECT_TRUE(back.GetCell(0, 3)->GetAsBoolean());
  // An XLS cell holds a number and a display format, so loading has to tell currency and date-time
  // from the format. The stored 1234.5 comes back as 12345000 ten-thousandths.
  EXPECT_EQ(back.GetCell(1, 0)->ValueType, qmcCurrency);
  EXPECT_EQ(back.GetCell(1, 0)->GetAsCurrency(), 12345000);
  EXPECT_EQ(back.GetCell(1, 1)->ValueType, qmcDateTime);
  EXPECT_DOUBLE_EQ(back.GetCell(1, 1)->GetAsDateTime(), 45293.5);

  // A binary report saved as x.txt writes tab text; an XLS one saved as
  // x.txt writes a workbook into x.txt.
  r.SaveToFile(dir / "w.txt");
  EXPECT_EQ(RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "w.txt")).status, 0);
}

TEST(SheetReportXls, CurrencyKindKeepsWhatFitsAndFloatsTheRest) {
  TQXSheetReport r;
  TQXXLSInternal x(&r);
  x.BeginSheet(0, "S");
  // Currency is a 64-bit count of ten-thousandths. 1e14 becomes 1e18 and fits below about 9.22e18;
  // 1e20 would need 1e24, so it's kept as an extended float.
  x.PutFloat(0, 0, qxdkCurrency, 1e14);
  x.PutFloat(0, 1, qxdkCurrency, 1e20);
  x.PutFloat(0, 2, qxdkText, 2.5);
  // As an unsigned 32-bit value, -1 reads as 4294967295.
  x.PutInteger(0, 3, qxdkUnsigned, -1);
  x.PutEmpty(0, 4, qxdkText);
  EXPECT_EQ(r.GetCell(0, 0)->ValueType, qmcCurrency);
  EXPECT_EQ(r.GetCell(0, 0)->GetAsCurrency(), static_cast<std::int64_t>(1e18));
  EXPECT_EQ(r.GetCell(0, 1)->ValueType, qmcExtended);
  EXPECT_EQ(r.GetCell(0, 2)->ValueType, qmcAnsiString);
  EXPECT_EQ(r.GetCell(0, 3)->ValueType, qmcLongWord);
  EXPECT_EQ(r.GetCell(0, 3)->GetAsUInt64(), 4294967295u);
  EXPECT_EQ(r.GetCell(0, 4)->ValueType, qmcAnsiString);
  // A second sheet of the workbook does not overwrite a lone report.
  x.BeginSheet(1, "T");
  x.PutFloat(0, 0, qxdkFloat, 9);
  EXPECT_EQ(r.GetName(), "S");
  EXPECT_EQ(r.GetCell(0, 0)->GetAsCurrency(), static_cast<std::int64_t>(1e18));
}

TEST(SheetReportXlsx, BookSheetsWithHeadersReachOpenpyxlAndComeBack) {
  ScratchDir dir;
  TQXMemoryBook book(2);
  // The book makes plain sheets; the report is its first sheet.
  TQXSheetReport r;
  // With Book set, the save writes the book's sheets; this report has no cells of its own.
  r.Book = &book;
  TQXMemorySheet* s0 = book.GetSheet(0);
  s0->SetName(A("Остатки"));
  s0->Header->GetCell(0)->SetAsString(A("Код"));
  s0->Header->GetCell(1)->SetAsString(A("Кол-во"));
  s0->GetCell(0, 0)->SetAsString("A-1");
  s0->GetCell(0, 1)->SetAsInteger(5);
  s0->GetCell(2, 0)->SetAsString("B-2");
  s0->GetCell(2, 1)->SetAsDouble(0.5);
  TQXMemorySheet* s1 = book.GetSheet(1);
  s1->GetCell(0, 0)->SetAsBoolean(false);
  r.SaveToFile(dir / "b.xlsx");
  EXPECT_EQ(r.GetFormat(), qsrXLSX);
  auto dump = RunPythonCheck("sheet_report_check.py", "xlsx " + Quote(dir / "b.xlsx"));
  // The header takes the first row of the file and moves the data down by one, so cell 2,0 appears
  // as 3,0 and the size is 4x2. Row 1 of the data is empty and has no lines. The sheet without a
  // name becomes Sheet2 after its position.
  EXPECT_EQ(dump.output,
            "sheet|Остатки|4x2\n0,0|str|Код|General\n0,1|str|Кол-во|General\n1,0|str|A-1|General\n"
            "1,1|int|5|General\n3,0|str|B-2|General\n3,1|float|0.5|General\n"
            "sheet|Sheet2|1x1\n0,0|bool|False|General\n");

  TQXMemoryBook into(1);
  TQXSheetReport loader;
  loader.Book = &into;
  loader.LoadFromFile(dir / "b.xlsx");
  // The book started with one sheet, so loading has added the second.
  ASSERT_EQ(into.GetSheetCount(), 2);
  EXPECT_EQ(into.GetSheet(0)->GetName(), A("Остатки"));
  // The file doesn't mark the header, so it comes back as row 0 of the cells and the 5 from cell
  // 0,1 is now in 1,1.
  EXPECT_EQ(into.GetSheet(0)->GetCell(0, 0)->GetAsString(), A("Код"));
  EXPECT_EQ(into.GetSheet(0)->GetCell(1, 1)->ConvertToInt64(), 5);
  EXPECT_EQ(into.GetSheet(0)->GetCell(3, 1)->GetAsDouble(), 0.5);
  EXPECT_EQ(into.GetSheet(1)->GetName(), "Sheet2");
  EXPECT_FALSE(into.GetSheet(1)->GetCell(0, 0)->GetAsBoolean());
  EXPECT_EQ(into.GetSheet(1)->GetCell(0, 0)->ValueType, qmcBoolean);
}

TEST(SheetReportXlsx, LoneReportRoundTrip) {
  ScratchDir dir;
  TQXSheetReport r;
  FillKinds(r);
  // The highest unsigned 64-bit value. A double would round it to 18446744073709551616, so the
  // exact comparison below shows that it doesn't pass through one.
  r.GetCell(2, 1)->SetAsUInt64(18446744073709551615ull);
  r.SetFormat(qsrXLSX);
  r.SaveToFile(dir / "l");
  ASSERT_TRUE(std::filesystem::exists(dir / "l.XLSX"));
  TQXSheetReport back;
  back.LoadFromFile(dir / "l.XLSX");
  EXPECT_EQ(back.GetName(), "Sheet1");
  EXPECT_EQ(back.GetCell(0, 0)->GetAsString(), A("Деталь"));
  EXPECT_EQ(back.GetCell(0, 1)->ConvertToInt64(), -42);
  EXPECT_TRUE(back.GetCell(0, 3)->GetAsBoolean());
  // Date and time each come back as their own kind, not as a common date-time.
  EXPECT_EQ(back.GetCell(1, 2)->ValueType, qmcDate);
  EXPECT_EQ(back.GetCell(1, 3)->ValueType, qmcTime);
  EXPECT_EQ(back.GetCell(2, 1)->GetAsUInt64(), 18446744073709551615ull);
  EXPECT_EQ(back.GetCell(2, 0)->GetAsUInt64(), 4000000000u);
}

TEST(SheetReportXlsx, FarCellsOfAHostileWorkbookRaiseInsteadOfAllocating) {
  ScratchDir dir;
  // Builds the smallest workbook these loads need, so that sheet data and dimension can be set
  // freely. The parts are linked: r:id in workbook.xml names the relationship, whose Target is the
  // sheet part added last. Close has to come before the file is loaded.
  auto make = [&](const std::string& name, const std::string& sheetData, const std::string& dimension) {
    TQXZIPArchive zip;
    zip.SetFileName(dir / name);
    EXPECT_TRUE(zip.CreateArchive(true));
    auto add = [&](const std::string& part, const std::string& data) {
      EXPECT_TRUE(zip.AddFile(part, data.data(), 0, static_cast<std::uint32_t>(data.size())));
    };
    add("xl\\_rels\\workbook.xml.rels",
        R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)");
    add("xl\\workbook.xml", R"(<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    add("xl\\sharedStrings.xml", "<sst/>");
    add("xl\\styles.xml", "<styleSheet/>");
    add("xl\\worksheets\\sheet1.xml",
        "<worksheet><dimension ref=\"" + dimension + "\"/><sheetData>" + sheetData + "</sheetData></worksheet>");
    EXPECT_TRUE(zip.Close());
    return dir / name;
  };
  TQXSheetReport r;
  // XFD1048576 is the last cell of an XLSX sheet, and a grid up to it would hold 16384 * 1048576,
  // about 17 billion cells. The dimension claims just A1, so the error has to come from the cell's
  // own address.
  EXPECT_THROW(r.LoadFromFile(make("far.xlsx", R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)", "A1")),
               TQXException);
  // A huge dimension alone is only a hint and is not followed.
  r.LoadFromFile(make("dim.xlsx", R"(<row r="1"><c r="A1"><v>7</v></c></row>)", "A1:XFD1048576"));
  EXPECT_EQ(r.GetRowCount(), 1);
  EXPECT_EQ(r.GetCell(0, 0)->ConvertToInt64(), 7);
}

}  // namespace
}  // namespace qx
