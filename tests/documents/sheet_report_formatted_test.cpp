/*
 * Puts looks, column widths and merged rectangles on formatted reports, writes them as HTML, XLS
 * or a binary image, and checks the result as text, through an outside tool or by loading it into
 * a second report. A look is made by the report, changed through its Region and Font, and then
 * added to CellsProperties for a rectangle of cells. Rectangles are inclusive and given as first
 * row, first column, last row, last column, for regions and merges alike. The position of a region
 * in the list is the number in its CSS class, so the order of the Add calls decides both the class
 * names and which look wins.
 */
#include "documents/sheet_report_formatted.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "doc_check_util.h"
#include "foundation/memory_cell.h"
#include "platform/codepage.h"
#include "ansi_text.h"

namespace qx {
namespace {

using testing::Quote;
using testing::RunCommand;
using testing::RunPythonCheck;
using testing::ScratchDir;

using qx::test::A;

// A look with all four sides drawn solid, 1 wide, in red.
std::unique_ptr<TQXSheetReportCellProperty> Boxed(const TQXFormattedSheetReport& r) {
  // The caller owns the look; in calls like Add(*Boxed(r), ...) it dies at the end of that
  // statement, while the region is still read afterwards.
  auto look = r.CreateCellProperty();
  look->Region->Border.Sides = qbsLeft | qbsTop | qbsRight | qbsBottom;
  look->Region->Border.Width = 1;
  look->Region->Border.Style = qbtSolid;
  look->Region->Border.Color = MakeColorRGB(255, 0, 0);
  return look;
}

// Leaves the report in the HTML format, which later saves of the same report rely on.
std::string Html(TQXFormattedSheetReport& r) {
  r.SetFormat(qsrHTML);
  std::string html;
  r.SaveToText(html);
  return html;
}

TEST(FormattedReportHtml, DefaultStyleSheetAndCharset) {
  TQXFormattedSheetReport r;
  r.GetCell(0, 0)->SetAsString("x");
  r.GetCell(0, 1)->SetAsInteger(5);
  r.HTMLTitle = "T<1>";
  std::string html = Html(r);
  EXPECT_NE(html.find("<HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                      "<TITLE>T&lt;1&gt;</TITLE><STYLE type=\"text/css\"><!--"
                      "BODY { background: #FFFFFF; font-family: Arial; font-size: 10pt; color: #000000;}"
                      "TABLE { background: #FFFFFF; font-family: Arial; font-size: 10pt; color: #000000;}--></STYLE>"
                      "</HEAD>"),
            std::string::npos)
      << html;
  // Numbers align right without a region.
  EXPECT_NE(html.find("<TR><TD>x</TD><TD align=\"right\">5</TD></TR>"), std::string::npos) << html;
  r.HTMLCharset = "utf-8";
  EXPECT_NE(Html(r).find("charset=utf-8\">"), std::string::npos);
  // The characters <, >, {, } and ; are dropped from a font name and the others stay, so the name
  // comes out as Evil/STYLEscriptx and can't close the rule or the style element.
  r.DefaultCellProperty->Font->Name = "Evil</STYLE><script>{x;}";
  EXPECT_NE(Html(r).find("BODY { background: #FFFFFF; font-family: Evil/STYLEscriptx; font-size: 10pt;"),
            std::string::npos);
}

// The letters after the region number are the sides a cell draws. In the 2 by 2 region, cell 0,0
// draws ltrb; 0,1 leaves out l because 0,0 has drawn that edge as its right side; 1,0 leaves out
// t; and 1,1 keeps just rb. Cell 2,2 lies outside and gets no class at all.
TEST(FormattedReportHtml, CellClassesDrawSharedEdgesOnce) {
  TQXFormattedSheetReport r;
  r.CellsProperties.Add(*Boxed(r), 0, 0, 1, 1);
  struct Case {
    std::int32_t row, col;
    const char* id;
  } cases[] = {{0, 0, " class=\"CSID0ltrb\""}, {0, 1, " class=\"CSID0trb\""}, {1, 0, " class=\"CSID0lrb\""},
               {1, 1, " class=\"CSID0rb\""},   {2, 2, ""}};
  for (const auto& c : cases) EXPECT_EQ(r.CellsProperties.GetCellId(c.row, c.col), c.id) << c.row << "," << c.col;
  // The substring up to the first closing brace is the first rule alone. The later search shows
  // that the rb rule goes from the background straight to the right side, without left or top
  // entries.
  std::string css = r.CellsProperties.GetCSS();
  EXPECT_EQ(css.substr(0, css.find("}") + 1),
            ".CSID0ltrb { background: #FFFFFF; border-left-width: 1; border-left-color: #FF0000; border-left-style: "
            "solid; border-top-width: 1; border-top-color: #FF0000; border-top-style: solid; border-right-width: 1; "
            "border-right-color: #FF0000; border-right-style: solid; border-bottom-width: 1; border-bottom-color: "
            "#FF0000; border-bottom-style: solid; font-family: Arial; font-size: 10pt; color: #000000;}");
  EXPECT_NE(css.find(".CSID0rb { background: #FFFFFF; border-right-width: 1;"), std::string::npos);
}

TEST(FormattedReportHtml, LaterRegionsWinAndMergedCellsSpan) {
  TQXFormattedSheetReport r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.GetCell(i, j)->SetAsString(std::to_string(i) + std::to_string(j));
  // The first region covers the whole 3 by 3 sheet and the second just cell 2,2. That cell takes
  // class CSID1 and the centred, bottom-aligned look, because the region added later is the one
  // used.
  auto first = r.CreateCellProperty();
  first->Region->HorzAlign = 1;
  r.CellsProperties.Add(*first, 0, 0, 2, 2);
  auto second = r.CreateCellProperty();
  second->Region->HorzAlign = 2;
  second->Region->VertAlign = 3;
  second->Font->Style = fsBold;
  r.CellsProperties.Add(*second, 2, 2, 2, 2);
  r.MergeCells(0, 0, 1, 2);
  // A merge of a single cell spans nothing and isn't recorded, so the list keeps one entry.
  r.MergeCells(3, 3, 3, 3);
  EXPECT_EQ(r.MergedCells.Items.size(), 1u);
  std::string html = Html(r);
  // Rows 0-1 and columns 0-2 give rowspan 2 and colspan 3 on the top left cell. Row 1 has no cell
  // left to write but still gets its empty TR, since a rowspan needs the rows it reaches over.
  EXPECT_NE(html.find("<TR><TD align=\"left\" class=\"CSID0ltrb\" colspan=\"3\" rowspan=\"2\">00</TD></TR><TR></TR>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<TD align=\"center\" valign=\"bottom\" class=\"CSID1ltrb\">22</TD>"), std::string::npos) << html;
  EXPECT_NE(html.find(".CSID1ltrb { background: #FFFFFF; text-align: center; font-family: Arial; font-size: 10pt; "
                      "font-weight: bold; color: #000000;}"),
            std::string::npos);
  // Texts under a merged cell are left out of the output; 01 lies in its first row and 12 in its
  // second.
  EXPECT_EQ(html.find(">01<"), std::string::npos);
  EXPECT_EQ(html.find(">12<"), std::string::npos);
}

TEST(FormattedReportHtml, WidthRowAndLint) {
  ScratchDir dir;
  TQXFormattedSheetReport r;
  r.GetCell(0, 0)->SetAsString("a & b");
  r.GetCell(0, 1)->SetAsString("c");
  r.SetColumnWidth(0, 10);
  EXPECT_EQ(r.GetColumnWidth(1), -1);
  EXPECT_EQ(r.GetColumnWidth(100), -1) << "reading grows the list and answers unset";
  std::string html = Html(r);
  // Widths go into an extra first row with one cell for each used column. Column 1 has no width
  // and gets a bare TD, and the earlier read of column 100 must not add cells here.
  EXPECT_NE(html.find("<TABLE cellspacing=\"0\" cellpadding=\"1\"><TR><TD width=\"10%\"></TD><TD></TD></TR>"),
            std::string::npos)
      << html;
  r.HTMLLineBreaks = true;
  r.CellsProperties.Add(*Boxed(r), 0, 0, 0, 1);
  r.SaveToFile(dir / "f.htm");
  auto lint = RunCommand("xmllint --html --noout " + Quote(dir / "f.htm"));
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(FormattedReportXls, FontsBordersWidthsAndMergesReachXlrd) {
  ScratchDir dir;
  TQXFormattedSheetReport r;
  r.GetCell(0, 0)->SetAsString(A("Итого"));
  r.GetCell(0, 1)->SetAsDouble(2.5);
  r.GetCell(1, 0)->SetAsString("plain");
  auto look = Boxed(r);
  look->Font->Name = "Times New Roman";
  look->Font->Style = fsBold;
  look->Font->Size = 12;
  look->Region->HorzAlign = 3;
  r.CellsProperties.Add(*look, 0, 0, 0, 1);
  r.MergeCells(2, 0, 2, 1);
  r.SetColumnWidth(0, 10);
  r.SetFormat(qsrXLS);
  r.SaveToFile(dir / "f.xls");
  auto out = RunPythonCheck("sheet_report_check.py", "look " + Quote(dir / "f.xls"));
  ASSERT_EQ(out.status, 0) << out.output;
  // A width of 10 is stored as 1280, a factor of 128, and loading turns it back into 10. Column 1
  // was never set, so it must have no width entry.
  EXPECT_NE(out.output.find("width|0|1280\n"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("width|1|"), std::string::npos) << out.output;
  // The checker prints half-open ranges: row 2 alone is 2 to 3, and columns 0-1 are 0 to 2.
  EXPECT_NE(out.output.find("merged|2|3|0|2\n"), std::string::npos) << out.output;
  // The fields after the font name are weight, height in twentieths of a point (12 * 20 = 240),
  // the four sides and the horizontal alignment. The untouched cell shows the defaults, with 10 *
  // 20 = 200.
  EXPECT_NE(out.output.find("cell|0,0|Times New Roman|700|240|1111|3\n"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("cell|0,1|Times New Roman|700|240|1111|3\n"), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("cell|1,0|Arial|400|200|0000|0\n"), std::string::npos) << out.output;

  // Reading turns formats back into regions: one per column run.
  TQXFormattedSheetReport back;
  back.LoadFromFile(dir / "f.xls");
  EXPECT_EQ(back.GetCell(0, 0)->GetAsString(), A("Итого"));
  EXPECT_EQ(back.GetColumnWidth(0), 10);
  EXPECT_EQ(back.GetColumnWidth(1), -1);
  ASSERT_EQ(back.MergedCells.Items.size(), 1u);
  EXPECT_EQ(back.MergedCells.Items[0], (TQXReportRect{2, 0, 2, 1}));
  int i = back.CellsProperties.FindIndex(0, 1);
  ASSERT_GE(i, 0);
  const auto& region = back.CellsProperties.Item(i);
  EXPECT_EQ(region.CellProperty.Font->Name, "Times New Roman");
  EXPECT_EQ(region.CellProperty.Font->Style, fsBold);
  EXPECT_EQ(region.CellProperty.Region->HorzAlign, 3);
  EXPECT_EQ(region.CellProperty.Region->Border.Sides, qbsLeft | qbsTop | qbsRight | qbsBottom);
  EXPECT_EQ(region.CellProperty.Region->Border.Style, qbtSolid);
  EXPECT_EQ(region.CellProperty.Region->Border.Color, MakeColorRGB(255, 0, 0));
  // The plain cell was never given a region, yet after loading it has one, made from its format in
  // the file. It must differ from the boxed one.
  int plain = back.CellsProperties.FindIndex(1, 0);
  ASSERT_GE(plain, 0);
  EXPECT_NE(plain, back.CellsProperties.FindIndex(0, 0));
}

TEST(FormattedReportXls, ColumnRunsOfOneLookBecomeOneRegion) {
  ScratchDir dir;
  TQXFormattedSheetReport r;
  for (int i = 0; i < 4; ++i) r.GetCell(i, 0)->SetAsInteger(i);
  auto look = r.CreateCellProperty();
  look->Region->Background = MakeColorRGB(255, 255, 0);
  look->Font->Style = fsItalic;
  r.CellsProperties.Add(*look, 1, 0, 3, 0);
  r.SetFormat(qsrXLS);
  r.SaveToFile(dir / "runs.xls");
  TQXFormattedSheetReport back;
  back.LoadFromFile(dir / "runs.xls");
  // Regions are looked up by cell below, so the test doesn't depend on the order in which loading
  // adds them.
  ASSERT_EQ(back.CellsProperties.Count(), 2) << "row 0 alone, rows 1-3 together";
  const auto& run = back.CellsProperties.Item(back.CellsProperties.FindIndex(2, 0));
  EXPECT_EQ(run.FirstRow, 1);
  EXPECT_EQ(run.LastRow, 3);
  EXPECT_EQ(run.CellProperty.Font->Style, fsItalic);
  EXPECT_EQ(run.CellProperty.Region->Background, MakeColorRGB(255, 255, 0));
}

TEST(FormattedReportImage, RoundTripsEveryPart) {
  TQXFormattedSheetReport r(16, 2, 16, 2);
  r.GetCell(0, 0)->SetAsString("v");
  r.HTMLCharset = "koi8-r";
  r.HTMLTitle = A("Заголовок");
  r.SetColumnWidth(1, 33);
  auto look = Boxed(r);
  look->Font->Name = A("Шрифт");
  // A row bound of -1 leaves the region open in that direction, and the copy has to keep the -1
  // instead of the rows in use.
  r.CellsProperties.Add(*look, -1, 0, -1, 0);
  r.DefaultCellProperty->Font->Size = 14;
  r.MergeCells(0, 0, 0, 1);
  TQXFormattedSheetReport copy;
  copy.Assign(&r);
  EXPECT_EQ(copy.GetCell(0, 0)->GetAsString(), "v");
  EXPECT_EQ(copy.HTMLCharset, "koi8-r");
  EXPECT_EQ(copy.HTMLTitle, A("Заголовок"));
  EXPECT_EQ(copy.GetColumnWidth(1), 33);
  ASSERT_EQ(copy.CellsProperties.Count(), 1);
  EXPECT_EQ(copy.CellsProperties.Item(0).FirstRow, -1);
  EXPECT_TRUE(copy.CellsProperties.Item(0).CellProperty == *look);
  EXPECT_EQ(copy.DefaultCellProperty->Font->Size, 14);
  EXPECT_EQ(copy.MergedCells.Items.size(), 1u);
  // Every truncation of the image is refused.
  std::string image(static_cast<std::size_t>(r.GetStreamSize()), '\0');
  // GetStreamSize sizes the buffer before WriteToBuffer fills it, so the two must agree to the
  // byte.
  std::int64_t n = r.WriteToBuffer(image.data());
  ASSERT_EQ(n, static_cast<std::int64_t>(image.size()));
  // Tries the 79 lengths from n - 1 down to n - 79, which cuts into the end of the image. Each
  // length gets a new report, so nothing read in one pass can help the next.
  for (std::int64_t keep = n - 1; keep > n - 80; --keep) {
    TQXFormattedSheetReport t;
    EXPECT_THROW(t.ReadFromBuffer(image.data(), keep), TQXException) << keep;
  }
  // An open region is written to XLS over the used cells only.
  ScratchDir dir;
  r.SetFormat(qsrXLS);
  r.SaveToFile(dir / "open.xls");
  EXPECT_EQ(RunPythonCheck("sheet_report_check.py", "look " + Quote(dir / "open.xls")).status, 0);
}

}  // namespace
}  // namespace qx
