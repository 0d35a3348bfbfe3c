/*
 * Saves workbooks from memory and checks them twice: from outside, with python scripts that list
 * the archive, check its XML and dump the cells, and from inside, by loading them again. MapBook
 * feeds the writer from its sheets and turns each reading callback into one log line, so a whole
 * load is compared as a list of strings, order included. Archives built by hand give the reader
 * unusual, impossible and oversized parts. The last test covers cell references and the escaping
 * of control characters in both directions.
 */
#include "documents/xlsx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "doc_check_util.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using testing::Quote;
using testing::ReadWholeFile;
using testing::RunPythonCheck;
using testing::ScratchDir;

// The helpers below fill this by position, so the order of the members matters: Bool passes an
// empty text and two zeros to reach b.
struct Cell {
  std::uint8_t kind = qxdkNone;
  std::string text;
  double f = 0;
  std::int64_t i = 0;
  bool b = false;
};

// Unlike the cells, the size is not worked out: a test states rows and cols itself, and they
// should cover the cells it lists.
struct Sheet {
  std::string name;
  int rows = 0, cols = 0;
  std::map<std::pair<int, int>, Cell> cells;
};

// A workbook held in maps: answers the writing callbacks and records what
// the reading callbacks hand over.
class MapBook : public TQXXLSXStream {
 public:
  std::vector<Sheet> sheets;
  std::vector<std::string> log;

  Cell* Find(int s, int r, int c) {
    auto it = sheets[s].cells.find({r, c});
    return it == sheets[s].cells.end() ? nullptr : &it->second;
  }
  int GetSheetCount() override { return static_cast<int>(sheets.size()); }
  void GetSheetName(int s, std::string& name) override { name = sheets[s].name; }
  void GetSheetSize(int s, int& rows, int& cols) override {
    // A book without sheets reports a size of zero instead of indexing an empty vector.
    rows = sheets.empty() ? 0 : sheets[s].rows;
    cols = sheets.empty() ? 0 : sheets[s].cols;
  }
  void GetCellKind(int s, int r, int c, std::uint8_t& kind) override {
    Cell* x = Find(s, r, c);
    // A position without an entry counts as an empty cell, so tests list only the cells that hold
    // something.
    kind = x ? x->kind : static_cast<std::uint8_t>(qxdkEmpty);
  }
  // The four value getters use Find unchecked and so rely on being asked only about cells that
  // exist.
  void GetCellText(int s, int r, int c, std::string& t) override { t = Find(s, r, c)->text; }
  void GetCellBoolean(int s, int r, int c, bool& v) override { v = Find(s, r, c)->b; }
  void GetCellFloat(int s, int r, int c, double& v) override { v = Find(s, r, c)->f; }
  void GetCellInteger(int s, int r, int c, std::int64_t& v) override { v = Find(s, r, c)->i; }
  // A row counts as filled when a column below cols holds a kind from qxdkFloat upwards. Missing
  // cells and lower kinds leave it empty.
  void IsRowEmpty(int s, int r, bool& empty) override {
    empty = true;
    for (int c = 0; c < sheets[s].cols; ++c)
      if (Cell* x = Find(s, r, c); x && x->kind >= qxdkFloat) empty = false;
  }
  void GetSharedText(int s, int r, int c, bool& isText, std::string& t) override {
    Cell* x = Find(s, r, c);
    isText = x && x->kind == qxdkText;
    // The text is cleared for other cells, so nothing from an earlier call remains in it.
    t = isText ? x->text : "";
  }

  void BeginSheet(int index, const std::string& name) override {
    // Names and texts are logged as UTF-8, the encoding of the expected strings in this source,
    // while the stream itself works with ANSI strings.
    log.push_back("sheet " + std::to_string(index) + " " + platform::AnsiToUtf8(name));
  }
  void SetSheetDimensions(int rows, int cols) override {
    log.push_back("dim " + std::to_string(rows) + "x" + std::to_string(cols));
  }
  void PutText(int r, int c, std::uint8_t kind, const std::string& t) override {
    log.push_back(Where(r, c, kind) + "text " + platform::AnsiToUtf8(t));
  }
  void PutBoolean(int r, int c, std::uint8_t kind, bool v) override {
    log.push_back(Where(r, c, kind) + "bool " + (v ? "1" : "0"));
  }
  void PutFloat(int r, int c, std::uint8_t kind, double v) override {
    log.push_back(Where(r, c, kind) + "float " + FloatToXmlText(v));
  }
  void PutInteger(int r, int c, std::uint8_t kind, std::int64_t v) override {
    log.push_back(Where(r, c, kind) + "int " + std::to_string(v));
  }
  void PutEmpty(int r, int c, std::uint8_t kind) override { log.push_back(Where(r, c, kind) + "empty"); }

  // Builds the common start of a cell's log line from zero-based positions: row 1, column 5, kind
  // 6 gives "1,5 k6 ". to_string prints the kind as a number, where a stream would print the byte
  // as a character.
  static std::string Where(int r, int c, std::uint8_t kind) {
    return std::to_string(r) + "," + std::to_string(c) + " k" + std::to_string(kind) + " ";
  }
};

Cell Text(const std::string& utf8) { return Cell{qxdkText, platform::Utf8ToAnsi(utf8)}; }
Cell Float(std::uint8_t kind, double v) { return Cell{kind, "", v}; }
Cell Int(std::int64_t v, std::uint8_t kind = qxdkInteger) { return Cell{kind, "", 0, v}; }
Cell Bool(bool v) { return Cell{qxdkBoolean, "", 0, 0, v}; }

// The part is extracted by the python script, so these checks do not depend on the library's own
// ZIP reader.
std::string Part(const std::string& file, const std::string& name) {
  return RunPythonCheck("zip_check.py", "cat " + Quote(file) + " " + name).output;
}

TEST(XlsxWorkbook, OneSheetWorkedExample) {
  ScratchDir dir;
  MapBook book;
  // A2 and B2 have no entry, so the second row is expected to hold C2 alone.
  book.sheets.push_back({"S", 2, 3, {{{0, 0}, Int(1)}, {{0, 1}, Text("x")}, {{0, 2}, Bool(true)}, {{1, 2}, Int(2)}}});
  book.SetFileName(dir / "one.xlsx");
  ASSERT_TRUE(book.Save());
  const std::string file = dir / "one.xlsx";

  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  // The dimension names just the last cell. The text is stored as index 0 into the shared strings
  // with t="s", the boolean as 1 with t="b", and the integers have no type.
  EXPECT_NE(sheet.find(R"(<dimension ref="C2"/><sheetData><row r="1"><c r="A1"><v>1</v></c>)"
                       R"(<c r="B1" t="s"><v>0</v></c><c r="C1" t="b"><v>1</v></c></row>)"
                       R"(<row r="2"><c r="C2"><v>2</v></c></row></sheetData>)"),
            std::string::npos)
      << sheet;
  // rfind from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(sheet.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet ", 0), 0u);
  std::string sst = Part(file, "xl/sharedStrings.xml");
  EXPECT_NE(sst.find(R"(count="1" uniqueCount="1"><si><t>x</t></si></sst>)"), std::string::npos) << sst;

  auto order = RunPythonCheck("zip_check.py", "list " + Quote(file));
  std::vector<std::string> names;
  std::istringstream in(order.output);
  // Each line of the listing starts with the entry name up to a bar. The testzip line is a result
  // and not an entry.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("testzip", 0) != 0) names.push_back(line.substr(0, line.find('|')));
  // The order is part of the expectation: a folder entry precedes what lies in it, and the sheet
  // follows the shared strings.
  EXPECT_EQ(names, (std::vector<std::string>{"_rels/", "_rels/.rels", "xl/", "xl/_rels/", "xl/_rels/workbook.xml.rels",
                                             "[Content_Types].xml", "xl/workbook.xml", "xl/styles.xml",
                                             "xl/sharedStrings.xml", "xl/worksheets/", "xl/worksheets/sheet1.xml"}));
  // Python's testzip gives None when no entry has a wrong checksum.
  EXPECT_NE(order.output.find("testzip: None"), std::string::npos);
  EXPECT_NE(Part(file, "[Content_Types].xml")
                .find(R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"),
            std::string::npos);

  auto lint = RunPythonCheck("xlsx_check.py", "xmllint " + Quote(file));
  // Seven is the number of entries above that are not folders.
  EXPECT_EQ(lint.output, "ok 7\n");
  auto dump = RunPythonCheck("xlsx_check.py", "dump " + Quote(file));
  EXPECT_EQ(dump.output,
            "sheet|S|A1:C2\nA1|int|1|General\nB1|str|x|General\nC1|bool|True|General\nC2|int|2|General\n")
      << dump.output;
}

TEST(XlsxWorkbook, ValuesTypesAndFormatsReachOpenpyxl) {
  ScratchDir dir;
  MapBook book;
  book.DataFormats.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");
  book.DataFormats.AddFormat(qxdkDateTime, "dd/mm/yy\" \"h:mm;@");
  // The name has to survive both the code page and XML escaping of the angle brackets, ampersand
  // and quotes.
  Sheet s{platform::Utf8ToAnsi("Лист <1> & \"2\""), 4, 3, {}};
  s.cells[{0, 0}] = Float(qxdkFloat, 3.5);
  s.cells[{0, 1}] = Float(qxdkCurrency, 1234.5);
  s.cells[{0, 2}] = Float(qxdkDateTime, 45293.5);  // 2024-01-02 12:00
  s.cells[{1, 0}] = Float(qxdkDate, 45293);
  s.cells[{1, 1}] = Float(qxdkTime, 0.25);
  s.cells[{1, 2}] = Int(-5);
  // Row 2 is empty and left out; row 3 keeps its own number.
  s.cells[{3, 0}] = Text("  tab\there \x01 _x0041_ <&> ");
  // The 64 bits are handed over as a signed -1, and the kind makes the writer print them as
  // 18446744073709551615. The reader hands back the same bits, hence "int -1" with kind 4 in the
  // log below.
  s.cells[{3, 1}] = Int(static_cast<std::int64_t>(18446744073709551615ull), qxdkUnsigned);
  s.cells[{3, 2}] = Text("Кириллица");
  book.sheets.push_back(s);
  book.sheets.push_back({"E", 0, 0, {}});
  // A sheet without a name is named after its place, so the third becomes Sheet3.
  book.sheets.push_back({"", 0, 0, {}});
  // Characters a sheet name may not hold become underscores, and the name is cut to 31 characters:
  // 11 up to the backslash, then 20 more.
  book.sheets.push_back({"a/b:c[1]*?\\ and more than thirty-one", 0, 0, {}});
  book.SetFileName(dir / "v.xlsx");
  ASSERT_TRUE(book.Save());
  const std::string file = dir / "v.xlsx";

  // Three sheets more than in the first example add three parts to its seven.
  EXPECT_EQ(RunPythonCheck("xlsx_check.py", "xmllint " + Quote(file)).output, "ok 10\n");
  auto dump = RunPythonCheck("xlsx_check.py", "dump " + Quote(file));
  EXPECT_NE(dump.output.find("sheet|Лист <1> & \"2\"|A1:C4\nA1|float|3.5|General\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("B1|float|1234.5|#\" \"##0.00\" \"\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("C1|datetime|2024-01-02 12:00:00|dd/mm/yy\" \"h:mm;@\n"), std::string::npos);
  // No date format was added to DataFormats, so a built-in one is used, and likewise for the time
  // in B2, where 0.25 of a day is 06:00.
  EXPECT_NE(dump.output.find("A2|datetime|2024-01-02 00:00:00|mm-dd-yy\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("B2|time|06:00:00|h:mm:ss\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("C2|int|-5|General\n"), std::string::npos);
  // The empty third row must not appear in the dump at all.
  EXPECT_EQ(dump.output.find("A3|"), std::string::npos);
  // openpyxl keeps the escape of a control character as it stands.
  EXPECT_NE(dump.output.find("A4|str|  tab\there _x0001_ _x0041_ <&> |General\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("B4|int|18446744073709551615|General\n"), std::string::npos);
  EXPECT_NE(dump.output.find("C4|str|Кириллица|General\n"), std::string::npos);
  EXPECT_NE(dump.output.find("sheet|E|A1:A1\nsheet|Sheet3|A1:A1\nsheet|a_b_c_1____ and more than thirt|A1:A1\n"),
            std::string::npos)
      << dump.output;
  std::string sheet2 = Part(file, "xl/worksheets/sheet2.xml");
  // A sheet of size zero still states A1 as its dimension and has no rows.
  EXPECT_NE(sheet2.find(R"(<dimension ref="A1"/><sheetData/>)"), std::string::npos);

  // Our own reader gets the same back.
  MapBook back;
  back.SetFileName(file);
  ASSERT_TRUE(back.Load());
  const std::vector<std::string> log = {
      // A single dimension reference sets no size.
      "sheet 0 Лист <1> & \"2\"",
      // Without the user's formats a format without a currency symbol is a number.
      "0,0 k2 float 3.5",         "0,1 k2 float 1234.5",
      "0,2 k5 float 45293.5",     "1,0 k6 float 45293",
      "1,1 k7 float 0.25",        "1,2 k3 int -5",
      "3,0 k10 text   tab\there \x01 _x0041_ <&> ",
      "3,1 k4 int -1", "3,2 k10 text Кириллица",
      "sheet 1 E", "sheet 2 Sheet3", "sheet 3 a_b_c_1____ and more than thirt",
  };
  EXPECT_EQ(back.log, log);
  // With them, a cell in the user's currency format reads as a currency.
  MapBook own;
  // The formats have to be in place before Load, since the kind of a cell is settled while it is
  // read.
  own.DataFormats.Assign(book.DataFormats);
  own.SetFileName(file);
  ASSERT_TRUE(own.Load());
  // Entry 0 is the sheet and entry 1 is A1, so this is B1. Its kind was 2 without the user's
  // formats and is 8 with them.
  EXPECT_EQ(own.log[2], "0,1 k8 float 1234.5");
}

TEST(XlsxWorkbook, SharedStringsAreCountedOnceAndTextsCut) {
  ScratchDir dir;
  MapBook book;
  // Longer than the 32767 characters that a cell can hold, so the rest is cut off.
  std::string longText(40000, 'a');
  book.sheets.push_back({"S", 2, 2, {{{0, 0}, Text("b")}, {{0, 1}, Text("a")}, {{1, 0}, Text("b")}, {{1, 1}, Cell{qxdkText, longText}}}});
  book.SetFileName(dir / "s.xlsx");
  ASSERT_TRUE(book.Save());
  std::string sst = Part(dir / "s.xlsx", "xl/sharedStrings.xml");
  // count is the number of cells that use a string, 4 here, and uniqueCount the number of
  // different ones, 3. The strings stand in sorted order and not in the order of the cells, so "b"
  // comes last although A1 uses it.
  EXPECT_NE(sst.find(R"(count="4" uniqueCount="3"><si><t>a</t></si><si><t>)" + std::string(32767, 'a') +
                     "</t></si><si><t>b</t></si>"),
            std::string::npos);
  MapBook back;
  back.SetFileName(dir / "s.xlsx");
  ASSERT_TRUE(back.Load());
  // Entry 0 is the sheet, then follow A1, B1, A2 and B2, so this is the second use of "b".
  EXPECT_EQ(back.log[3], "1,0 k10 text b");
  EXPECT_EQ(back.log[4].size(), std::string("1,1 k10 text ").size() + 32767);
}

// Hand-made workbooks for the reader's rules and its errors.
class XlsxHandMade : public ::testing::Test {
 protected:
  // Writes a workbook whose single sheet part is sheetXml (and whose shared
  // strings part is sst unless that is empty).
  std::string Make(const std::string& sheetXml, const std::string& sst = "<sst><si><t>s0</t></si></sst>",
                   const std::string& styles = "<styleSheet/>") {
    // The counter gives each workbook its own name, so one test can make several in the same
    // folder.
    std::string file = dir_ / ("h" + std::to_string(n_++) + ".xlsx");
    TQXZIPArchive zip;
    zip.SetFileName(file);
    EXPECT_TRUE(zip.CreateArchive(true));
    auto add = [&](const std::string& name, const std::string& data) {
      EXPECT_TRUE(zip.AddFile(name, data.data(), 0, static_cast<std::uint32_t>(data.size())));
    };
    // An absolute target, as some writers give it.
    add("xl\\_rels\\workbook.xml.rels",
        R"(<Relationships><Relationship Type="t" Target="/xl/worksheets/sheet1.xml" Id="rId1"/></Relationships>)");
    // sheetId matches neither the sheet's position nor its relationship. The part has to be found
    // through r:id, and the tests expect the sheet to be reported with index 0.
    add("xl\\workbook.xml", R"(<workbook><sheets><sheet name="S" sheetId="7" r:id="rId1"/></sheets></workbook>)");
    if (!sst.empty()) add("xl\\sharedStrings.xml", sst);
    add("xl\\styles.xml", styles);
    // Parts are added with backslashes, yet the archive stores forward slashes, as the search
    // through the raw bytes further down relies on.
    add("xl\\worksheets\\sheet1.xml", "<worksheet><sheetData>" + sheetXml + "</sheetData></worksheet>");
    // The archive must be closed before a test loads the file.
    EXPECT_TRUE(zip.Close());
    return file;
  }
  // Writes a workbook whose single sheet part is head, then blanks (which
  // deflate to little) past the given size, then tail; streamed, so the
  // part is never held whole.
  void MakePadded(const std::string& file, const std::string& head, std::uint64_t blankBytes,
                  const std::string& tail) {
    // ASSERT macros return from the function they stand in, which must therefore be void. That
    // ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    TQXZIPArchive zip;
    zip.SetFileName(file);
    ASSERT_TRUE(zip.CreateArchive(true));
    auto add = [&](const std::string& name, const std::string& data) {
      ASSERT_TRUE(zip.AddFile(name, data.data(), 0, static_cast<std::uint32_t>(data.size())));
    };
    add("xl\\_rels\\workbook.xml.rels",
        R"(<Relationships><Relationship Target="worksheets/sheet1.xml" Id="rId1"/></Relationships>)");
    add("xl\\workbook.xml", R"(<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    // The sheet part stays open from here to EndFile, and all pieces written in between form one
    // entry.
    ASSERT_TRUE(zip.BeginFile("xl\\worksheets\\sheet1.xml", 0));
    ASSERT_TRUE(zip.WriteFileData(head.data(), head.size()));
    const std::string blanks(1 << 20, ' ');
    // Because of the <= the blanks always end up larger than blankBytes: 64 MB takes 65 blocks of
    // 1 MB.
    for (std::uint64_t written = 0; written <= blankBytes; written += blanks.size())
      ASSERT_TRUE(zip.WriteFileData(blanks.data(), blanks.size()));
    ASSERT_TRUE(zip.WriteFileData(tail.data(), tail.size()));
    ASSERT_TRUE(zip.EndFile());
    ASSERT_TRUE(zip.Close());
  }
  // The message Load raises, or empty when it raises nothing.
  static std::string LoadError(TQXXLSXStream& book) {
    // A Load that merely returns false also ends in an empty string, so this cannot tell a failed
    // load from a good one.
    try {
      book.Load();
    } catch (const TQXException& e) {
      return e.what();
    }
    return "";
  }
  ScratchDir dir_;
  int n_ = 0;
};

TEST_F(XlsxHandMade, CellsAreStoredByTypeAndStyle) {
  MapBook book;
  // The last cell has no reference and takes the column after J2, which is column 10 counted from
  // zero. Style 1 is the second xf, whose format 14 makes F2 a date and gives even the valueless
  // G2 a date kind. J2 uses the second shared string, whose runs are joined to "rich " while the
  // phonetic text is left out.
  book.SetFileName(Make(
      R"(<row r="2"><c r="B2"><v>3.5</v></c><c r="C2" t="e"><v>#N/A</v></c><c r="D2" t="str"><v>x</v></c>)"
      R"(<c r="E2" t="inlineStr"><is><t>in</t><t>line</t></is></c><c r="F2" s="1"><v>45293</v></c>)"
      R"(<c r="G2" s="1"/><c r="H2" t="n"><v>3.5</v></c><c r="I2" t="d"><v>2024-01-02T12:00:00</v></c>)"
      R"(<c r="J2" t="s"><v>1</v></c><c><v>-12</v></c></row>)",
      "<sst uniqueCount=\"2\"><si><t>s0</t></si><si><r><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
      "<rPh><t>phon</t></rPh></si></sst>",
      R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yy"/></numFmts>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs></styleSheet>)"));
  ASSERT_TRUE(book.Load());
  // The error value becomes the text #ERROR!, whatever error it was, and the ISO date in I2
  // becomes the serial number 45293.5.
  const std::vector<std::string> log = {
      // A formula's cached text (t="str") is its value.
      "sheet 0 S",           "1,1 k2 float 3.5",         "1,2 k10 text #ERROR!", "1,3 k10 text x",
      "1,4 k10 text inline", "1,5 k6 float 45293",       "1,6 k6 empty",         "1,7 k2 float 3.5",
      "1,8 k5 float 45293.5", "1,9 k10 text rich ",      "1,10 k3 int -12",
  };
  EXPECT_EQ(book.log, log);
  // Format 164 is used by no cell but is still taken into DataFormats, with the date kind found
  // from its text.
  ASSERT_EQ(book.DataFormats.Count(), 1);
  EXPECT_EQ(book.DataFormats.Item(0).Kind, qxdkDate);
}

TEST_F(XlsxHandMade, ImpossibleContentRaisesAndMissingPartsFail) {
  // In order: row 0, a negative string index, index 5 in a table of one string, a style that is
  // not defined, column 16385 where XFD is the last at 16384, and row 1048577, one past the last.
  for (const char* bad : {R"(<row><c r="A0"><v>1</v></c></row>)", R"(<row><c r="A1" t="s"><v>-1</v></c></row>)",
                          R"(<row><c r="A1" t="s"><v>5</v></c></row>)", R"(<row><c r="A1" s="40000"><v>1</v></c></row>)",
                          R"(<row><c r="XFE1"><v>1</v></c></row>)", R"(<row><c r="A1048577"><v>1</v></c></row>)"}) {
    MapBook book;
    book.SetFileName(Make(bad));
    EXPECT_THROW(book.Load(), TQXException) << bad;
    // The strings must not outlast a load that raised, or they would still be there when the same
    // object loads another file.
    EXPECT_TRUE(book.SharedStrings.empty()) << "cleared on the error path";
  }
  // A workbook without shared strings reads; a shared text then names no
  // string.
  MapBook book;
  book.SetFileName(Make(R"(<row><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>i</t></is></c></row>)", ""));
  EXPECT_TRUE(book.Load());
  // A whole number without a sign reads as kind 4, whereas -12 in the test above reads as kind 3.
  EXPECT_EQ(book.log, (std::vector<std::string>{"sheet 0 S", "0,0 k4 int 1", "0,1 k10 text i"}));
  MapBook shared;
  // Index 0 is out of range as well when the workbook has no strings.
  shared.SetFileName(Make(R"(<row><c r="A1" t="s"><v>0</v></c></row>)", ""));
  EXPECT_THROW(shared.Load(), TQXException);
  // A file that is not there makes Load return false; only impossible content raises.
  book.SetFileName(dir_ / "missing.xlsx");
  EXPECT_FALSE(book.Load());
}

// A sheet part that inflates beyond the cap on one entry: blanks, which
// deflate to a small file. Declared as it is, the part is refused by its
// size before a byte is inflated, with an error naming it; declared
// smaller than it is, inflating stops at the declared size and the
// workbook does not read.
TEST_F(XlsxHandMade, APartBeyondTheSizeCapIsRefusedBeforeItIsInflated) {
  const std::string file = dir_ / "big.xlsx";
  // The cap is passed as the number of blanks, and MakePadded goes past it, so the part is certain
  // to be too large.
  ASSERT_NO_FATAL_FAILURE(MakePadded(file, "<worksheet><sheetData>", kZipMaxEntrySize,
                                     R"(<row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>)"));
  std::string raw = ReadWholeFile(file);
  // The file itself stays under 2 MB, so the refusal comes from the declared size of the part and
  // not from the size of the file.
  EXPECT_LT(raw.size(), 2u << 20);
  MapBook book;
  book.SetFileName(file);
  const std::string error = LoadError(book);
  EXPECT_NE(error.find("Part \"xl\\worksheets\\sheet1.xml\" is too large to read"), std::string::npos) << error;
  // The sheet is announced before its part is refused, so the log has its name and no cells.
  EXPECT_EQ(book.log, (std::vector<std::string>{"sheet 0 S"}));
  // Both headers of the sheet part declare 4096 bytes.
  const std::string name = "xl/worksheets/sheet1.xml";
  // Visits each place where the name occurs and looks back for the nearest local and central
  // header signature. The one that lies closer is the header this name belongs to.
  for (std::size_t from = 0; (from = raw.find(name, from)) != std::string::npos; from += name.size()) {
    const std::size_t local = raw.rfind("PK\x03\x04", from);
    const std::size_t central = raw.rfind("PK\x01\x02", from);
    const bool isCentral = central != std::string::npos && (local == std::string::npos || central > local);
    const std::size_t header = isCentral ? central : local;
    // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central one.
    const std::size_t sizeAt = header + (isCentral ? 24 : 22);
    // In a real header the name starts right after the fixed part, at 30 or 46. Any other
    // occurrence is left unchanged, so that no unrelated bytes are overwritten.
    if (from != header + (isCentral ? 46 : 30)) continue;
    // The size is little-endian, so the bytes 00 10 00 00 give 0x1000, which is 4096.
    for (int i = 0; i < 4; ++i) raw[sizeAt + static_cast<std::size_t>(i)] = static_cast<char>(i == 1 ? 0x10 : 0);
  }
  testing::WriteWholeFile(file, raw);
  MapBook lying;
  lying.SetFileName(file);
  // A false declaration shows only while inflating and ends in a false result, whereas the honest
  // size above raises an error.
  EXPECT_FALSE(lying.Load());
  // The limit allows one piece more than the declared size, since data is inflated piece by piece.
  EXPECT_LE(lying.Archive.Inflated(), 4096 + kZipPieceSize);
}

// A sheet part within the caps is scanned as it inflates: a row the reader
// refuses near the start of a 64 MB part ends the load there, with no more
// than two pieces inflated; the part is never held whole.
TEST_F(XlsxHandMade, APartTheReaderRefusesIsInflatedNoFurther) {
  const std::string file = dir_ / "refused.xlsx";
  // The first row is valid and the second lies one past the last allowed row, so the reader stops
  // with nearly all of the part still ahead.
  ASSERT_NO_FATAL_FAILURE(MakePadded(file,
                                     R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row>)"
                                     R"(<row r="1048577"><c r="A1048577"><v>2</v></c></row>)",
                                     64u << 20, "</sheetData></worksheet>"));
  MapBook book;
  book.SetFileName(file);
  const std::string error = LoadError(book);
  EXPECT_NE(error.find("Index out of bounds"), std::string::npos) << error;
  // Something must have been inflated, which shows that the row was refused while scanning and not
  // the part because of its size.
  EXPECT_GT(book.Archive.Inflated(), 0u);
  EXPECT_LE(book.Archive.Inflated(), 2 * kZipPieceSize + 4096);
}

TEST(XlsxWorkbook, SheetsWithoutCellsStillDescribeThemselves) {
  // Size 0 by 0 gives A1 and a self-closing sheetData. When only one side is zero the reference is
  // empty and sheetData has two tags. Size 2 by 2 names B2 even though no row is written.
  struct Case {
    int rows, cols;
    const char* body;
  } cases[] = {
      {0, 0, R"(<dimension ref="A1"/><sheetData/></worksheet>)"},
      {3, 0, R"(<dimension ref=""/><sheetData></sheetData></worksheet>)"},
      {0, 2, R"(<dimension ref=""/><sheetData></sheetData></worksheet>)"},
      // Rows whose cells are all empty are left out.
      {2, 2, R"(<dimension ref="B2"/><sheetData></sheetData></worksheet>)"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    MapBook book;
    book.sheets.push_back({"S", c.rows, c.cols, {}});
    book.SetFileName(dir / "d.xlsx");
    ASSERT_TRUE(book.Save());
    std::string sheet = Part(dir / "d.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find(c.body), std::string::npos) << sheet;
  }
}

TEST(XlsxWorkbook, FailedSaveKeepsTheOldFile) {
  ScratchDir dir;
  testing::WriteWholeFile(dir / "old.xlsx", "previous");
  MapBook book;
  // One row over the limit makes Save raise.
  book.sheets.push_back({"S", kXlsxMaxRows + 1, 1, {}});
  book.SetFileName(dir / "old.xlsx");
  EXPECT_THROW(book.Save(), TQXException);
  EXPECT_EQ(ReadWholeFile(dir / "old.xlsx"), "previous");
  // The old file is the only entry in the folder, so the failed save has left no partial file next
  // to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(XlsxReferences, ColumnsAndCells) {
  // Positions count from zero and letters are base 26 without a zero digit: AA is 1*26+1 = 27 and
  // so column 26, ZZ is 26*26+26 = 702 and so column 701. XFD1048576 is the last cell of a sheet.
  struct Case {
    int row, col;
    const char* ref;
  } cases[] = {{0, 0, "A1"}, {0, 25, "Z1"}, {1, 26, "AA2"}, {9, 701, "ZZ10"}, {0, 702, "AAA1"}, {1048575, 16383, "XFD1048576"}};
  for (const auto& c : cases) {
    EXPECT_EQ(XlsxCellRef(c.row, c.col), c.ref);
    // Neither start value is a valid position, so an output left unset would fail the comparison.
    int r = -1, col = -1;
    ASSERT_TRUE(ParseXlsxCellRef(c.ref, std::strlen(c.ref), r, col)) << c.ref;
    EXPECT_EQ(r, c.row);
    EXPECT_EQ(col, c.col);
  }
  // A negative position gives an empty reference rather than a wrong one.
  EXPECT_EQ(XlsxCellRef(-1, 0), "");
  int r, c;
  // In order: row zero, no letters, no digits, nothing at all, a column past XFD, and a character
  // after the digits.
  for (const char* bad : {"A0", "1", "A", "", "XFE1", "A1x"}) EXPECT_FALSE(ParseXlsxCellRef(bad, std::strlen(bad), r, c)) << bad;
  // Text that already looks like an escape has its first underscore written as _x005F_. Otherwise
  // decoding would turn the literal _x0041_ into the letter A.
  EXPECT_EQ(EncodeXlsxControls("a\x01_x0041_\r"), "a_x0001__x005F_x0041__x000D_");
  EXPECT_EQ(DecodeXlsxControls("a_x0001__x005F_x0041__x000D_"), "a\x01_x0041_\r");
}

}  // namespace
}  // namespace qx
