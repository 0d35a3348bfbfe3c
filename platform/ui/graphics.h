// Drawing: brushes, pens, the canvas every control and bitmap paints
// through, bitmaps and image lists. Colours are the platform's (00BBGGRR or
// system colours, resolved through the one system-colour table when drawn);
// texts are ANSI; fonts are TFont descriptions mapped to installed fonts.
//
// A control's canvas draws only while the control paints (inside Paint);
// outside painting it still measures text. A bitmap's canvas draws at any
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/components.h"
#include "platform/font.h"
#include "platform/ui/types.h"

namespace qx::platform {

enum TBrushStyle : std::uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// How a pen combines with what is there (the raster operations the
// controls use).
enum TPenMode : std::uint8_t { pmCopy, pmNot, pmXor, pmNotXor, pmMask, pmMerge };

class TBrush : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);
  void Assign(const TPersistent& source) override;
  TNotifyEvent OnChange;
  QX_PUBLISHED();

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

class TPen : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int Width() const { return width_; }
  void SetWidth(int width);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode);
  void Assign(const TPersistent& source) override;
  TNotifyEvent OnChange;
  QX_PUBLISHED();

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

// Text layout flags of TextRect.
enum : unsigned {
  tfLeft = 0x0000,
  tfCenter = 0x0001,
  tfRight = 0x0002,
  tfVerticalCenter = 0x0004,
  tfBottom = 0x0008,
  tfWordBreak = 0x0010,
  tfSingleLine = 0x0020,
  tfExpandTabs = 0x0040,
  tfNoClip = 0x0100,
  tfCalcRect = 0x0400,
  tfNoPrefix = 0x0800,
  tfEndEllipsis = 0x8000,
};

// The horizontal flag of an alignment.
inline unsigned AlignmentTextFlags(TAlignment a) {
  return a == taCenter ? tfCenter : a == taRightJustify ? tfRight : tfLeft;
}

// Edges of DrawEdge.
enum : unsigned {
  BDR_RAISEDOUTER = 0x01,
  BDR_SUNKENOUTER = 0x02,
  BDR_RAISEDINNER = 0x04,
  BDR_SUNKENINNER = 0x08,
  EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
  EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
  EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
  EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
  BF_LEFT = 0x01,
  BF_TOP = 0x02,
  BF_RIGHT = 0x04,
  BF_BOTTOM = 0x08,
  BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM,
  BF_MIDDLE = 0x0800,
  BF_FLAT = 0x4000,
};

// Frame controls of DrawFrameControl: the kind, and the part with its
// state.
enum : unsigned {
  DFC_SCROLL = 3,
  DFCS_SCROLLUP = 0x0000,
  DFCS_SCROLLDOWN = 0x0001,
  DFCS_SCROLLLEFT = 0x0002,
  DFCS_SCROLLRIGHT = 0x0003,
  DFCS_SCROLLCOMBOBOX = 0x0005,
  DFCS_INACTIVE = 0x0100,
  DFCS_PUSHED = 0x0200,
  DFCS_FLAT = 0x4000,
};

// Elements of the themed look (ThemeServices, platform/ui/themes.h).
enum class TThemedComboBox : std::uint8_t {
  tcDropDownButtonNormal,
  tcDropDownButtonHot,
  tcDropDownButtonPressed,
  tcDropDownButtonDisabled,
};

class TBitmap;
class TCanvasImpl;

class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush* Brush() const { return brush_.get(); }
  TPen* Pen() const { return pen_.get(); }
  TFont* Font() const { return font_.get(); }
  // Whether drawing reaches a surface now.
  bool CanDraw() const;

  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  // A line from the pen position to (x, y), without the end point.
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);

  // Fills with the brush (no outline).
  void FillRect(const TRect& r);
  // A one-pixel frame in the brush colour.
  void FrameRect(const TRect& r);
  // Outlined with the pen, filled with the brush; right and bottom exclusive.
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
  void Ellipse(int left, int top, int right, int bottom);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }

  // Text with its cell's top-left corner at (x, y); with a solid brush the
  // cell is filled first.
  void TextOut(int x, int y, const std::string& text);
  // Text at (x, y) clipped to r; with a solid brush r is filled first.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  // Text laid out in r by tf* flags; with tfCalcRect nothing is drawn and r
  // becomes the rectangle the text needs. "&" marks the next character as
  // an accelerator (underlined) unless tfNoPrefix.
  void TextRect(TRect& r, const std::string& text, unsigned format);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  TSize TextExtent(const std::string& text) const;
  // The row a line of text stands on: below the top of its cell when drawn
  // at a point (TextOut, TextRect at x, y), and below the top of a box of
  // the given height when centred in it (tfVerticalCenter | tfSingleLine).
  int TextAscent() const;
  int CentredBaseline(int boxHeight) const;

  // A dotted frame that a second call erases (drawn by inversion).
  void DrawFocusRect(const TRect& r);
  void InvertRect(const TRect& r);
  // Lines of topColor on the left and top and bottomColor on the right and
  // bottom, width times inwards; r shrinks by width on each side.
  void Frame3D(TRect& r, TColor topColor, TColor bottomColor, int width);
  void DrawEdge(TRect& r, unsigned edge, unsigned flags);
  // The classic look of a small button of the system: a raised face
  // (sunken when pushed, a one-pixel shadow frame when flat) with its arrow,
  // etched grey when inactive. DFC_SCROLL parts only (the four arrows and
  // the combo box's); false for anything else.
  bool DrawFrameControl(const TRect& r, unsigned type, unsigned state);

  // A bitmap at (x, y); a transparent bitmap leaves its transparent colour
  // unpainted.
  void Draw(int x, int y, const TBitmap& bitmap);
  void StretchDraw(const TRect& r, const TBitmap& bitmap);
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

  // 00BBGGRR of a pixel (clNone outside the surface or without one).
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // The area drawing may reach.
  TRect ClipRect() const;

  // The toolkit side.
  TCanvasImpl& Impl() const { return *impl_; }

 private:
  void ObjectChanged(TObject* sender);

  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TFont> font_;
  TPoint penPos_;
  std::unique_ptr<TCanvasImpl> impl_;
};

class TBitmapImpl;

// A 32-bit image with a canvas.
class TBitmap : public TPersistent {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const;
  int Height() const;
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  bool Empty() const { return Width() == 0 || Height() == 0; }
  TCanvas* Canvas() const;

  // Drawn without the pixels of TransparentColor (by default the colour of
  // the bottom-left pixel).
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on) { transparent_ = on; }
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color) { transparentColor_ = color; }

  // BMP or PNG bytes or file; false when they are no picture.
  bool LoadFromBytes(const std::vector<std::uint8_t>& bytes);
  bool LoadFromFile(const std::string& fileName);
  // PNG.
  bool SaveToFile(const std::string& fileName) const;
  void Assign(const TPersistent& source) override;

  TNotifyEvent OnChange;

  TBitmapImpl& Impl() const { return *impl_; }

 private:
  std::unique_ptr<TBitmapImpl> impl_;
  bool transparent_ = false;
  TColor transparentColor_ = clDefault;
};

class TImageListImpl;

// Images of one size, drawn by index.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner = nullptr);
  ~TImageList() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size clears the list.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  // The pictures as the component stream stores them (empty for an empty
  // list), and the list set from such bytes: its size and images.
  std::string Pictures() const;
  void SetPictures(const std::string& bytes);
  // Raises the library error for bytes SetPictures would refuse.
  static void CheckPictures(const std::string& bytes);
  int Count() const;

  // Adds the bitmap cut into images of the list's width; mask pixels that
  // are white (or, for AddMasked, pixels of maskColor) are transparent.
  // Returns the index of the first image added.
  int Add(const TBitmap& image, const TBitmap* mask = nullptr);
  int AddMasked(const TBitmap& image, TColor maskColor);
  void Delete(int index);
  void Clear();
  // Copies image index into bitmap (sized to the list).
  void GetBitmap(int index, TBitmap& bitmap) const;
  // Disabled images are drawn greyed.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;

  TNotifyEvent OnChange;
  QX_PUBLISHED();

  TImageListImpl& Impl() const { return *impl_; }

 private:
  int width_ = 16;
  int height_ = 16;
  std::unique_ptr<TImageListImpl> impl_;
};

// The installed family that draws a face name (ANSI): the usual Windows
// faces map to the DejaVu families, installed names stay.
std::string MapFontName(const std::string& faceName);

}  // namespace qx::platform
