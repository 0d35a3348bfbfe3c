// The canvas over bitmaps: what each drawing operation leaves, pixel by
// pixel, and text measured and laid out by the alignment flags.
#include "platform/ui/graphics.h"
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
