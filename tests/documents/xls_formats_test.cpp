/*
 * Checks the palette, the classification of number formats, the format lists, the extended format
 * record and font matching, which reading and writing XLS cells depend on. Palette and
 * classification tests run tables of inputs through free functions. The cell format and font tests
 * go through a TQXXLSFileStream, because an extended format holds numbers that mean something only
 * against the stream's tables. Lists and records are also written out and read back, so a change
 * to one direction has to be matched in the other.
 */
#include "documents/xls_formats.h"

#include <gtest/gtest.h>

#include "documents/xls_file_stream.h"
#include "platform/codepage.h"

namespace qx {
namespace {

TEST(XLSPalette, ColoursAndIndices) {
  EXPECT_EQ(PaletteIndex(clWhite), 1);
  EXPECT_EQ(PaletteColor(1), clWhite);
  EXPECT_EQ(PaletteIndex(clBlack), 0);
  EXPECT_EQ(PaletteIndex(MakeColorRGB(0xC0, 0xC0, 0xC0)), 22);
  // A colour outside the palette gets the nearest entry.
  EXPECT_EQ(PaletteIndex(MakeColorRGB(0x12, 0x34, 0x56)), 56);  // 003366h
  EXPECT_EQ(PaletteIndex(MakeColorRGB(0xFE, 0x01, 0x02)), 2);
  // Nearest means smallest distance: F0F0F0 is 15 per channel from white and 48 from C0C0C0 (entry
  // 22), so it becomes white.
  EXPECT_EQ(PaletteIndex(MakeColorRGB(0xF0, 0xF0, 0xF0)), 1);
  EXPECT_EQ(PaletteIndex(MakeColorRGB(0x33, 0x33, 0x33)), 63);
  EXPECT_EQ(PaletteColor(23), MakeColorRGB(0x80, 0x80, 0x80));
  EXPECT_EQ(PaletteColor(2), MakeColorRGB(0xFF, 0, 0));
  // These indices give white while 65 gives black, so a caller that needs another colour for them,
  // as border lines do, has to choose it itself.
  for (std::uint32_t automatic : {64u, 77u, 81u, 0x7FFFu}) EXPECT_EQ(PaletteColor(automatic), clWhite) << automatic;
  EXPECT_EQ(PaletteColor(65), clBlack);
  EXPECT_EQ(PaletteIndex(clWindowText), 0);  // a system colour is no palette colour
}

TEST(XLSFormats, KindOfBuiltInAndCustomFormats) {
  TQXXLSDataFormats builtIn, custom;
  InitBuiltInDataFormats(builtIn);
  TQXXLSNumberFormats numbers;
  // The custom list numbers its own entries from 164, whereas the entries of numbers carry the
  // index they are added with.
  custom.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");  // 164
  numbers.AddFormat(170, "dd.mm.yyyy");
  // The text "@" at 171 comes out as qxdkFloat, although built-in format 49 is qxdkText.
  numbers.AddFormat(171, "@");
  struct Case {
    std::uint16_t index;
    TQXXLSDataKind kind;
  };
  // An index found nowhere, such as 200, gives qxdkNone instead of raising.
  for (const Case& c : {Case{0, qxdkFloat}, Case{1, qxdkInteger}, Case{2, qxdkCurrency}, Case{3, qxdkInteger},
                        Case{4, qxdkFloat}, Case{9, qxdkNone}, Case{11, qxdkNone}, Case{14, qxdkDate},
                        Case{15, qxdkDate}, Case{21, qxdkTime}, Case{22, qxdkDateTime}, Case{37, qxdkCurrency},
                        Case{41, qxdkCurrency}, Case{46, qxdkTime}, Case{49, qxdkText}, Case{30, qxdkNone},
                        Case{164, qxdkCurrency}, Case{170, qxdkDate}, Case{171, qxdkFloat}, Case{200, qxdkNone}})
    EXPECT_EQ(KindOfFormat(custom, builtIn, numbers, c.index), c.kind) << c.index;
}

TEST(XLSFormats, ClassifyFormatText) {
  struct Case {
    const char* text;
    TQXXLSDataKind kind;
  };
  // Letters count as date codes only outside quotes and colour brackets: "day" in quotes and the d
  // of [Red] leave an integer format. An m is read by its neighbours, a month in yyyy-mm-dd but
  // minutes in mm:ss. The texts are converted to ANSI first, so the Cyrillic currency signs are
  // compared in that code page.
  for (const Case& c :
       {Case{"dd/mm/yy h:mm", qxdkDateTime}, Case{"dd.mm.yyyy", qxdkDate}, Case{"hh:mm", qxdkTime},
        Case{"0", qxdkInteger}, Case{"#", qxdkFloat}, Case{"0.0", qxdkFloat}, Case{"d/m/YY", qxdkDate},
        Case{"[$-F400]h:mm:ss AM/PM", qxdkTime},
        // Dates and times by their codes, whatever separates them.
        Case{"yyyy-mm-dd hh:mm:ss", qxdkDateTime}, Case{"yyyy-mm-dd", qxdkDate}, Case{"mm:ss", qxdkTime},
        Case{"[h]:mm", qxdkTime}, Case{"mmm yy", qxdkDate}, Case{"d mmmm yyyy h:mm AM/PM", qxdkDateTime},
        Case{"\"day\" 0", qxdkInteger}, Case{"[Red]0", qxdkInteger},
        // Only a currency symbol makes a currency.
        Case{"# ##0,00", qxdkFloat}, Case{"0.00", qxdkFloat}, Case{"#,##0.00", qxdkFloat}, Case{"0.00%", qxdkFloat},
        Case{"0%", qxdkFloat}, Case{"0.00E+00", qxdkFloat}, Case{"#,##0.00 [$€-407]", qxdkCurrency},
        Case{"[$$-409]#,##0.00", qxdkCurrency}, Case{"$#,##0", qxdkCurrency},
        Case{"#,##0.00\"р.\"", qxdkCurrency}, Case{"#,##0 \"руб\"", qxdkCurrency}, Case{"0.00 грн", qxdkCurrency}})
    EXPECT_EQ(ClassifyFormat(platform::Utf8ToAnsi(c.text)), c.kind) << c.text;
}

// A format read from a workbook takes the kind of the user's format of the
// same text, so the client's currency (no symbol of its own) reads back as a
// currency; any other text is classified.
TEST(XLSFormats, KindOfAReadFormat) {
  TQXXLSDataFormats user;
  user.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");
  EXPECT_EQ(KindOfReadFormat(user, "#\" \"##0.00\" \""), qxdkCurrency);
  EXPECT_EQ(KindOfReadFormat(user, "#,##0.00"), qxdkFloat);
  EXPECT_EQ(KindOfReadFormat(user, "dd.mm.yyyy hh:mm"), qxdkDateTime);
}

TEST(XLSFormats, DataFormatLists) {
  TQXXLSDataFormats list;
  // The result is the position in the list, not the format number; the numbers are checked
  // separately below.
  EXPECT_EQ(list.AddFormat(qxdkCurrency, "0.00 \"x\""), 0);
  EXPECT_EQ(list.AddFormat(qxdkDate, "dd.mm.yy"), 1);
  EXPECT_EQ(list.AddFormat(qxdkCurrency, "0.00 \"x\""), 0);  // listed: nothing added
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).FormatIndex, 164);
  EXPECT_EQ(list.Item(1).FormatIndex, 165);
  // The two lookups report a miss differently, 0xFFFF by text and -1 by kind, so a caller must
  // test for the right one.
  EXPECT_EQ(list.IndexOfText("nope"), 0xFFFF);
  EXPECT_EQ(list.IndexOfKind(qxdkDate), 1);
  EXPECT_EQ(list.IndexOfKind(qxdkTime), -1);
  // A built-in entry keeps the number it is given, and adding it again returns the same position.
  EXPECT_EQ(list.AddBuiltIn(qxdkText, 49), 2);
  EXPECT_EQ(list.AddBuiltIn(qxdkText, 49), 2);

  // Formats read from a file go before the configured ones, in reading order.
  list.Insert(170, qxdkTime, "h:mm");
  list.Insert(171, qxdkDate, "yy");
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Item(0).FormatIndex, 170);
  EXPECT_EQ(list.Item(1).FormatIndex, 171);
  // Entry 164 has moved from position 0 to 2 and kept its number, so a position must not be stored
  // in place of a format number.
  EXPECT_EQ(list.Item(2).FormatIndex, 164);

  // The image round-trips through Assign-like reading; a cut image raises.
  TQXXLSDataFormats source;
  source.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");
  source.AddFormat(qxdkTime, "[$-F400]h:mm:ss\" \"AM/PM");
  std::string image;
  source.WriteToBuffer(image);
  // The announced size has to equal the bytes really written.
  EXPECT_EQ(static_cast<std::int32_t>(image.size()), source.GetStreamSize());
  TQXXLSDataFormats copy;
  // Reading returns the number of bytes it consumed, here the whole image.
  EXPECT_EQ(copy.ReadFromBuffer(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
            static_cast<std::int32_t>(image.size()));
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Item(1).Format, "[$-F400]h:mm:ss\" \"AM/PM");
  EXPECT_EQ(copy.Item(1).Kind, qxdkTime);
  EXPECT_EQ(copy.Item(1).FormatIndex, 165);
  // Three missing bytes cut into the image's end, and the reader has to notice that from the size
  // it is given.
  EXPECT_THROW(copy.ReadFromBuffer(reinterpret_cast<const std::uint8_t*>(image.data()), image.size() - 3),
               TQXException);
  // An error left pending would lend its text to the errors of later tests.
  ClearFirstError();
}

TEST(XLSFormats, ExtendedFormatBitsRoundTrip) {
  TQXExtendedFormat xf;
  // Many values fill their field or nearly so, for example 255 in the rotation, 127 in a colour
  // index and 63 in the fill pattern. A wrong shift or mask would then spill into a neighbour and
  // show in the comparison.
  xf.FontIndex = 0x1234;
  xf.FormatIndex = 0xABCD;
  xf.Locked = false;
  xf.Hidden = true;
  xf.Style = false;
  xf.Prefix123 = true;
  xf.ParentStyleIndex = 0xFFE;
  xf.HAlignment = 7;
  xf.WordWrap = true;
  xf.VAlignment = 4;
  xf.JustLast = true;
  xf.Rotation = 255;
  xf.Indent = 15;
  xf.ShrinkToFit = true;
  xf.MergeCell = true;
  xf.ReadOrder = 2;
  xf.LeftBorderLine = 13;
  xf.RightBorderLine = 1;
  xf.TopBorderLine = 7;
  xf.BottomBorderLine = 12;
  xf.LeftIndexColor = 127;
  xf.RightIndexColor = 8;
  xf.Diag = 3;
  xf.TopIndexColor = 99;
  xf.BottomIndexColor = 1;
  xf.DiagonalBorders = 64;
  xf.DiagBorderLine = 9;
  xf.HasXFExt = true;
  xf.FillPattern = 63;
  xf.ForegroundIndex = 65;
  xf.BackgroundIndex = 127;
  xf.ParentFont = xf.ParentProtection = true;
  xf.XFButton = true;
  TQXXFBody body;
  xf.EncodeTo(body);
  TQXExtendedFormat back;
  back.DecodeFrom(body);
  TQXXFBody again;
  back.EncodeTo(again);
  EXPECT_EQ(body, again);
  // Comparing the bytes alone would miss a field that encoding drops, since both bodies would lack
  // it. The report is compared with that of the original object.
  EXPECT_EQ(back.GetReport("0.XF"), xf.GetReport("0.XF"));
  EXPECT_NE(back.GetReport("0.XF").find("0.XF.HAlignment: Distributed\r\n"), std::string::npos);
  EXPECT_NE(back.GetReport("0.XF").find("0.XF.LeftBorderLine: SlantedDashDot\r\n"), std::string::npos);
  // The default cell XF: bottom aligned, automatic colours, no fill.
  const TQXXFBody xf15 = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  back.DecodeFrom(xf15);
  EXPECT_EQ(back.VAlignment, 2);
  EXPECT_EQ(back.ForegroundIndex, 64);
  EXPECT_EQ(back.BackgroundIndex, 65);
  EXPECT_EQ(back.FillPattern, 0);
  EXPECT_TRUE(back.Locked);
  EXPECT_FALSE(back.Style);
}

// The workbook stream is the context cell formats are matched in.
TEST(XLSFormats, CellFormatsAndExtendedFormats) {
  TQXXLSFileStream stream;
  // The font goes into the stream's table first, because an extended format stores a font number
  // and not the font.
  stream.Fonts().Add(&stream.DefaultFont);
  TQXCellFormat white;
  stream.ResetCellFormat(white);
  EXPECT_EQ(white.FillColor, clWhite);
  EXPECT_EQ(white.Kind, qxdkFloat);
  TQXXLSFileStreamExtendedFormats list;
  TQXExtendedFormat& xf = list.AddFromCellFormat(stream, white);
  // The fill colour is stored as the foreground: white is palette entry 1. The background stays at
  // 65.
  EXPECT_EQ(xf.ForegroundIndex, 1);
  EXPECT_EQ(xf.FillPattern, 1);
  EXPECT_EQ(xf.BackgroundIndex, 65);
  EXPECT_EQ(xf.FontIndex, 1);
  // The cell XF states its own attributes rather than inheriting the style's.
  TQXXFBody body;
  xf.EncodeTo(body);
  EXPECT_EQ(body[9], 0x7C);

  // A look that differs only by the empty kind is the same look.
  TQXCellFormat empty = white;
  empty.Kind = qxdkEmpty;
  EXPECT_TRUE(SameCellFormat(&white, &empty));
  // Position 0 means the existing extended format is reused instead of a second one being added
  // for the same look.
  EXPECT_EQ(list.IndexOfCellFormat(stream, empty), 0);
  TQXCellFormat text = white;
  text.Kind = qxdkText;
  EXPECT_FALSE(SameCellFormat(&white, &text));
  EXPECT_EQ(list.IndexOfCellFormat(stream, text), -1);
  TQXCellFormat red = white;
  red.FillColor = MakeColorRGB(0xFF, 0, 0);
  EXPECT_EQ(list.IndexOfCellFormat(stream, red), -1);
  EXPECT_FALSE(SameCellFormat(&white, nullptr));

  // Reading a line with an automatic colour shows it black.
  TQXExtendedFormat lined;
  lined.Init(0, 0, false);
  // Only the top side has a line. Both sides have colour 64, yet just the top turns black; the
  // bottom keeps the white that PaletteColor(64) gives.
  lined.TopBorderLine = 1;
  lined.TopIndexColor = 64;
  lined.BottomIndexColor = 64;
  TQXCellFormat out;
  CellFormatFromXF(stream, lined, out);
  EXPECT_EQ(out.Border.Colors.Top, clBlack);
  EXPECT_EQ(out.Border.Colors.Bottom, clWhite);
}

TEST(XLSFormats, FontsCompareByUpperCasedTrimmedName) {
  TQXFont a, b;
  a.SetName(" arial ");
  b.SetName("ARIAL");
  EXPECT_TRUE(SameFont(&a, &b));
  b.SetStyle(fsBold);
  EXPECT_FALSE(SameFont(&a, &b));
  EXPECT_FALSE(SameFont(&a, nullptr));
  TQXXLSFileStream stream;
  // Four fonts take the numbers before the gap, so b is the fifth.
  stream.Fonts().Add();
  stream.Fonts().Add();
  stream.Fonts().Add();
  stream.Fonts().Add();
  stream.Fonts().Add(&b);
  // BIFF numbers the fifth font 5: index 4 does not exist.
  EXPECT_EQ(stream.GetFontIndex(b), 5);
  EXPECT_TRUE(stream.GetFontByIndex(5).Bold());
  // The skipped number must not lead to the fifth font, which is the bold one.
  EXPECT_FALSE(stream.GetFontByIndex(4).Bold());
  // A number beyond the table gives the default font itself, as the compared addresses show, and
  // not a copy.
  EXPECT_EQ(&stream.GetFontByIndex(300), &stream.DefaultFont);
}

}  // namespace
}  // namespace qx
