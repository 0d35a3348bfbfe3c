// The canvas over bitmaps: what each drawing operation leaves, pixel by
// pixel, and text measured and laid out by the alignment flags.
#include <QPainter>

#include <algorithm>
#include <memory>

#include "platform/ui/graphics.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/themes.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartToolkit();
    bitmap.SetSize(20, 12);
    c = bitmap.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 20, 12));
  }
  // Bounding box of the pixels that are not white.
  TRect Inked() const {
    TRect box{100, 100, -1, -1};
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x)
        if (c->Pixel(x, y) != clWhite) box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                                              std::max(box.Bottom, y + 1)};
    return box;
  }
  TBitmap bitmap;
  TCanvas* c = nullptr;
};

TEST_F(CanvasTest, SystemColoursResolveThroughTheTable) {
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(c->Pixel(2, 2), GetSysColor(15));
  SetSysColor(15, 0x123456);
  c->FillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(c->Pixel(2, 2), 0x123456u);
  SetSysColor(15, 0xC8D0D4);
}

TEST_F(CanvasTest, FocusRectAndInversionUndoThemselves) {
  c->DrawFocusRect(Rect(2, 2, 10, 8));
  EXPECT_NE(Inked().Right, -1);
  c->DrawFocusRect(Rect(2, 2, 10, 8));
  EXPECT_EQ(Inked().Right, -1);
  c->InvertRect(Rect(1, 1, 3, 3));
  EXPECT_EQ(c->Pixel(1, 1), clBlack);
  EXPECT_EQ(c->Pixel(3, 3), clWhite);
  c->InvertRect(Rect(1, 1, 3, 3));
  EXPECT_EQ(Inked().Right, -1);
}

TEST_F(CanvasTest, Frame3DDrawsTwoColoursAndShrinksTheRectangle) {
  TRect r = Rect(0, 0, 6, 6);
  c->Frame3D(r, clRed, clBlue, 1);
  EXPECT_EQ(r, Rect(1, 1, 5, 5));
  EXPECT_EQ(c->Pixel(0, 0), clRed);
  EXPECT_EQ(c->Pixel(0, 4), clRed);
  EXPECT_EQ(c->Pixel(5, 5), clBlue);
  EXPECT_EQ(c->Pixel(5, 1), clBlue);
  EXPECT_EQ(c->Pixel(2, 2), clWhite);
}

// The 16 x 16 face of a combo box's button, drawn the classic way.
TEST(FrameControlTest, TheComboButtonShowsItsStateInEdgeAndArrow) {
  StartToolkit();
  auto draw = [](unsigned state) {
    auto bitmap = std::make_unique<TBitmap>(16, 16);
    EXPECT_TRUE(bitmap->Canvas()->DrawFrameControl(Rect(0, 0, 16, 16), DFC_SCROLL, DFCS_SCROLLCOMBOBOX | state));
    return bitmap;
  };
  auto normal = draw(0);
  TCanvas* c = normal->Canvas();
  EXPECT_EQ(c->Pixel(0, 0), ColorToRGB(clBtnHighlight));  // raised
  EXPECT_EQ(c->Pixel(15, 15), ColorToRGB(cl3DDkShadow));
  // The arrow points down: wide above its middle, one point below.
  EXPECT_EQ(c->Pixel(5, 7), ColorToRGB(clBtnText));
  EXPECT_EQ(c->Pixel(8, 9), ColorToRGB(clBtnText));
  EXPECT_EQ(c->Pixel(5, 9), ColorToRGB(clBtnFace));
  auto pushed = draw(DFCS_PUSHED);
  EXPECT_EQ(pushed->Canvas()->Pixel(0, 0), ColorToRGB(clBtnShadow));  // sunken
  EXPECT_EQ(pushed->Canvas()->Pixel(9, 10), ColorToRGB(clBtnText));   // and shifted
  auto flat = draw(DFCS_FLAT);
  EXPECT_EQ(flat->Canvas()->Pixel(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(flat->Canvas()->Pixel(1, 1), ColorToRGB(clBtnFace));
  auto inactive = draw(DFCS_INACTIVE);
  EXPECT_EQ(inactive->Canvas()->Pixel(8, 8), ColorToRGB(clBtnShadow));
  EXPECT_EQ(inactive->Canvas()->Pixel(5, 7), ColorToRGB(clBtnShadow));
  // Other kinds are not drawn.
  TBitmap other(16, 16);
  EXPECT_FALSE(other.Canvas()->DrawFrameControl(Rect(0, 0, 16, 16), 4, 0));
}

TEST(ThemesTest, TheDropDownButtonsStatesLookDifferent) {
  StartToolkit();
  EXPECT_TRUE(ThemeServices().ThemesEnabled());
  auto draw = [](TThemedComboBox element) {
    TBitmap bitmap(17, 20);
    bitmap.Canvas()->Brush()->SetColor(clFuchsia);
    bitmap.Canvas()->FillRect(Rect(0, 0, 17, 20));
    ThemeServices().DrawElement(*bitmap.Canvas(), element, Rect(0, 0, 17, 20));
    std::vector<TColor> pixels;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 17; ++x) pixels.push_back(bitmap.Canvas()->Pixel(x, y));
    return pixels;
  };
  std::vector<TColor> normal = draw(TThemedComboBox::tcDropDownButtonNormal);
  // The button covers its rectangle (the style may round its corners).
  EXPECT_LE(std::count(normal.begin(), normal.end(), clFuchsia), 4);
  for (int at : {10 * 17, 10 * 17 + 8, 10 * 17 + 16, 8, 19 * 17 + 8}) EXPECT_NE(normal[at], clFuchsia) << at;
  EXPECT_NE(draw(TThemedComboBox::tcDropDownButtonPressed), normal);
  EXPECT_NE(draw(TThemedComboBox::tcDropDownButtonDisabled), normal);
}

TEST_F(CanvasTest, TextIsMeasuredAndAlignedByTheFlags) {
  bitmap.SetSize(120, 40);
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 120, 40));
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-12);
  int w = c->TextWidth("WWW");
  EXPECT_GT(w, c->TextWidth("iii"));
  EXPECT_GT(c->TextHeight("W"), 10);
  TRect calc = Rect(0, 0, 0, 0);
  c->TextRect(calc, "WWW", tfCalcRect | tfSingleLine);
  EXPECT_EQ(calc.Width(), w);
  c->Brush()->SetStyle(bsClear);
  TRect right = Rect(0, 0, 120, 40);
  c->TextRect(right, "WWW", tfRight | tfBottom | tfSingleLine);
  TRect ink = Inked();
  EXPECT_GT(ink.Left, 120 - w - 3);
  EXPECT_LE(ink.Right, 120);
  EXPECT_GT(ink.Top, 20);
  // "&" underlines the next character unless the flags say otherwise; the
  // prefix character itself is never drawn.
  EXPECT_EQ(c->TextWidth("Save"), [&] {
    TRect r = Rect(0, 0, 0, 0);
    c->TextRect(r, "&Save", tfCalcRect | tfSingleLine);
    return r.Width();
  }());
}

// The canvas keeps the font it made from the description: every change of
// the face must reach the text, a change of colour only its colour, and the
// ink must lie where the text was measured (a right-aligned column lines up
// only so).
TEST_F(CanvasTest, TextFollowsEveryChangeOfItsFontAndInksWhereItWasMeasured) {
  bitmap.SetSize(240, 40);
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-12);
  const std::string text = "\xC4\xE5\xF2\xE0\xEB\xFC VD-50001 \xB9 7";  // Cyrillic, digits, the number sign
  auto inkOf = [&](int& width) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 240, 40));
    c->Brush()->SetStyle(bsClear);
    width = c->TextWidth(text);
    // Right-aligned in a cell 200 pixels wide, as a grid's number column.
    c->TextRect(Rect(10, 5, 210, 35), 210 - width, 8, text);
    return Inked();
  };
  int small = 0;
  TRect ink = inkOf(small);
  EXPECT_GT(small, 60);
  EXPECT_GE(ink.Left, 210 - small - 1);
  EXPECT_LE(ink.Right, 210);
  EXPECT_GE(ink.Right, 210 - 3);

  c->Font()->SetHeight(-16);
  int large = 0;
  ink = inkOf(large);
  EXPECT_GT(large, small);
  EXPECT_LE(ink.Right, 210);
  c->Font()->SetStyle(fsBold);
  int bold = 0;
  inkOf(bold);
  EXPECT_GT(bold, large);
  c->Font()->SetStyle(0);
  int again = 0;
  inkOf(again);
  EXPECT_EQ(again, large);
  // A fixed-pitch face: every character as wide as the next.
  c->Font()->SetName("Courier New");
  EXPECT_EQ(c->TextWidth("iii"), c->TextWidth("WWW"));
  c->Font()->SetName("Arial");
  EXPECT_LT(c->TextWidth("iii"), c->TextWidth("WWW"));

  // The colour alone: the same width, the ink in the new colour.
  c->Font()->SetColor(clRed);
  int red = 0;
  ink = inkOf(red);
  EXPECT_EQ(red, large);
  bool sawRed = false;
  for (int y = ink.Top; y < ink.Bottom; ++y)
    for (int x = ink.Left; x < ink.Right; ++x) sawRed = sawRed || c->Pixel(x, y) == clRed;
  EXPECT_TRUE(sawRed);
  // The brush changed in between is still the brush of the next fill.
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(0, 0, 4, 4));
  EXPECT_EQ(c->Pixel(1, 1), clBlue);
  // Text wider than its rectangle is cut at the rectangle.
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 240, 40));
  c->Brush()->SetStyle(bsClear);
  c->TextRect(Rect(20, 5, 40, 35), 20, 8, text);
  ink = Inked();
  EXPECT_GE(ink.Left, 20);
  EXPECT_LE(ink.Right, 40);
}

// Plain one-line text is placed by the canvas itself and drawn as a glyph
// run: it must come out pixel for pixel where the toolkit's own layout puts
// it, for every alignment, and measure the same. The glyph run kerns by the
// face's kerning table, the layout by its positioning rules; where a face's
// two disagreed on a pair the widths would differ by a pixel and the
// comparison would say nothing about the placement, so such a text is left
// out (and most must be compared).
TEST_F(CanvasTest, PlainTextInARectangleLandsWhereTheToolkitsLayoutPutsIt) {
  struct Case {
    const char* text;
    unsigned format;
    int flags;
  };
  const Case cases[] = {
      {"\xCF\xEE\xF0\xF8\xE5\xED\xFC \xCD\xE8\xE2\xE0", tfSingleLine, Qt::AlignLeft | Qt::AlignTop},
      {"VD-50001-46", tfSingleLine | tfRight, Qt::AlignRight | Qt::AlignTop},
      {"768,98 \xF0.", tfSingleLine | tfCenter | tfVerticalCenter, Qt::AlignHCenter | Qt::AlignVCenter},
      {"\xCA\xE0\xEC\xC0\xC7 7", tfSingleLine | tfCenter | tfVerticalCenter, Qt::AlignHCenter | Qt::AlignVCenter},
      {" Found by analogue", tfSingleLine | tfVerticalCenter | tfNoPrefix, Qt::AlignLeft | Qt::AlignVCenter},
      {"Wy", tfSingleLine | tfBottom | tfRight, Qt::AlignRight | Qt::AlignBottom},
      {"Wrapped but short", tfWordBreak, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
      {"Cut with an ellipsis if long", tfEndEllipsis | tfSingleLine, Qt::AlignLeft | Qt::AlignTop},
  };
  const int heights[] = {-11, -12, -13, -16};
  int compared = 0, total = 0;
  for (int height : heights) {
    for (const Case& k : cases) {
      for (std::uint8_t style : {std::uint8_t{0}, std::uint8_t{fsBold}}) {
        for (int width : {150, 151, 230}) {
          const TRect r = Rect(3, 2, 3 + width, 2 + 23 + (width & 1));
          bitmap.SetSize(240, 30);
          c->Font()->SetName("MS Sans Serif");
          c->Font()->SetHeight(height);
          c->Font()->SetStyle(style);
          c->Font()->SetColor(clBlack);
          c->Brush()->SetStyle(bsSolid);
          c->Brush()->SetColor(clWhite);
          c->FillRect(Rect(0, 0, 240, 30));
          c->Brush()->SetStyle(bsClear);
          TRect box = r;
          c->TextRect(box, k.text, k.format);
          const QImage ours = bitmap.Impl().Image().convertToFormat(QImage::Format_RGB32);

          QImage theirs(240, 30, QImage::Format_RGB32);
          theirs.fill(Qt::white);
          const QFont font = qt::ToQFont(*c->Font());
          QString text = qt::ToQString(k.text);
          ++total;
          if (c->TextWidth(k.text) != QFontMetrics(font).horizontalAdvance(text)) continue;
          ++compared;
          {
            QPainter p(&theirs);
            p.setFont(font);
            p.setPen(Qt::black);
            p.setClipRect(qt::ToQRect(r));
            if (k.format & tfEndEllipsis) text = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.Width(), k.flags);
            p.drawText(qt::ToQRect(r), k.flags, text);
          }
          EXPECT_TRUE(ours == theirs) << k.text << " height " << height << " width " << width;
          if (k.format & (tfWordBreak | tfEndEllipsis)) continue;
          TRect calc = Rect(0, 0, 0, 0);
          c->TextRect(calc, k.text, k.format | tfCalcRect);
          const QRect bound = QFontMetrics(font).boundingRect(QRect(0, 0, 0x7FFF, 0x7FFF), k.flags, text);
          EXPECT_EQ(calc.Width(), bound.width()) << k.text << " height " << height;
          EXPECT_EQ(calc.Height(), bound.height()) << k.text << " height " << height;
        }
      }
    }
  }
  EXPECT_GE(compared, total * 9 / 10);
}

// The program's face, Tahoma, as Wine's free copy draws it: windows laid
// out for the face on its home platform must find the same figures here.
class DesignFaceTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    if (MapFontName("Tahoma") != "Tahoma") GTEST_SKIP() << "Wine's Tahoma (fonts-wine) is not installed";
    bitmap.SetSize(120, 20);
    c->Font()->SetName("Tahoma");
    c->Font()->SetHeight(-11);
  }
  // How many pixels a text inks, drawn black on white.
  int InkOf(const std::string& text) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(clBlack);
    c->TextOut(2, 2, text);
    int dark = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) dark += (c->Pixel(x, y) & 0xFF) < 0x80;
    return dark;
  }
};

// A line of 8-point Tahoma is 13 pixels high and one of 10-point Tahoma 16
// on the face's home platform (its text metrics count the internal leading
// above the letters); the toolkit's own figure for Wine's copy follows the
// face's typographic ascent and says 11. A one-line box or a grid row made
// from the smaller figure cuts its text.
TEST_F(DesignFaceTest, ALineIsAsHighAsThePlatformsTextMetricsSay) {
  const std::string sample = "\xC9Wy";
  EXPECT_EQ(c->TextHeight(sample), 13);
  c->Font()->SetStyle(fsBold);
  EXPECT_EQ(c->TextHeight(sample), 13);
  c->Font()->SetStyle(0);
  c->Font()->SetHeight(-13);
  EXPECT_EQ(c->TextHeight(sample), 16);
  // A face without such figures of its own keeps the toolkit's: DejaVu
  // Sans (for "Arial") at 11 pixels is 13 high both ways.
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-11);
  EXPECT_EQ(c->TextHeight(sample), 13);
}

// Wine's bold Tahoma carries the regular letters' outlines on the bold
// advances: drawn from them, "СОЮЗ" showed thin letters with
// wide gaps. At text sizes the face's bitmaps are its letters, and a bold
// stroke there is two pixels wide where the regular one is one.
TEST_F(DesignFaceTest, BoldTextIsDrawnInBoldLetters) {
  const std::string union_ = "\xD1\xCE\xDE\xC7";  // the maker's name in capitals
  const int regular = InkOf(union_);
  const int regularWidth = c->TextWidth(union_);
  c->Font()->SetStyle(fsBold);
  const int bold = InkOf(union_);
  EXPECT_GE(bold * 2, regular * 3) << "bold " << bold << ", regular " << regular;
  EXPECT_GT(c->TextWidth(union_), regularWidth);
  // The letters fill their advances: the ink spans the whole measured text
  // but the last letter's side bearing.
  TRect ink = Inked();
  EXPECT_GE(ink.Width(), c->TextWidth(union_) - 2);
  EXPECT_LE(ink.Width(), c->TextWidth(union_));
}

// The numero sign is an N with a raised, underlined o: wider than the N
// alone. Wine's Tahoma draws it as an N with a speck, no wider than a
// letter, so titles such as "№ производителя" could not be read.
TEST_F(DesignFaceTest, TheNumeroSignIsDrawnReadablyAndMeasuredAsDrawn) {
  const std::string numero = "\xB9";  // the numero sign in the Cyrillic code page
  EXPECT_GT(c->TextWidth(numero), c->TextWidth("N") + 2);
  InkOf("N");
  const int letter = Inked().Width();
  InkOf(numero);
  EXPECT_GE(Inked().Width(), letter + 3);
  // Measured as drawn, also within a title.
  const std::string title = numero + " \xEF\xF0\xEE\xE8\xE7\xE2\xEE\xE4\xE8\xF2\xE5\xEB\xFF";
  InkOf(title);
  const TRect ink = Inked();
  EXPECT_LE(ink.Right, 2 + c->TextWidth(title) + 1);
  EXPECT_GE(ink.Right, 2 + c->TextWidth(title) - 2);
  EXPECT_EQ(c->TextWidth(title), c->TextWidth(numero) + c->TextWidth(title.substr(1)));
}

TEST_F(CanvasTest, ImageListsDrawWithoutTheirMaskColour) {
  TBitmap strip(8, 4);
  strip.Canvas()->Brush()->SetColor(clFuchsia);
  strip.Canvas()->FillRect(Rect(0, 0, 8, 4));
  strip.Canvas()->Brush()->SetColor(clGreen);
  strip.Canvas()->FillRect(Rect(1, 1, 3, 3));  // image 0
  strip.Canvas()->FillRect(Rect(6, 0, 8, 4));  // image 1
  TImageList list;
  list.SetSize(4, 4);
  EXPECT_EQ(list.AddMasked(strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);
  list.Draw(*c, 10, 2, 0);
  EXPECT_EQ(c->Pixel(10, 2), clWhite);
  EXPECT_EQ(c->Pixel(11, 3), clGreen);
  EXPECT_EQ(c->Pixel(13, 5), clWhite);
  list.Draw(*c, 0, 0, 1);
  EXPECT_EQ(c->Pixel(1, 0), clWhite);
  EXPECT_EQ(c->Pixel(2, 0), clGreen);
}

}  // namespace
}  // namespace qx::platform::testing
