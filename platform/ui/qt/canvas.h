// Toolkit side only: the canvas over a QPainter, and the images behind
// bitmaps and image lists.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace qx::platform {

class TCanvasImpl {
 public:
  explicit TCanvasImpl(TCanvas& owner) : owner_(owner) {}
  ~TCanvasImpl();

  // A painter of a widget being painted (not owned), for the paint's time;
  // area is the part being painted, in the canvas's coordinates.
  void Attach(QPainter* painter, const QRect& area = QRect());
  void Detach();
  // A canvas over an image paints through its own painter, begun at the
  // first drawing and ended before the image is read.
  void SetImage(QImage* image);
  void EndImagePainting();
  QImage* Image() const { return image_; }
  // The part of the surface being painted: the clip's bounds within the
  // painted area.
  QRect PaintedArea();

  // The painter with the canvas's pen, brush and font applied; nullptr when
  // there is no surface. Only what changed since the last call is applied
  // again.
  QPainter* Painter() { return Prepared(kAllDirty); }
  // The painter with only the pen's mode applied, for drawing in colours
  // given with each call.
  QPainter* Surface() { return Prepared(kModeDirty); }
  // The canvas's font as the toolkit's and its metrics, made again only
  // when the font's description changes (its colour is not part of it).
  const QFont& CurrentFont() const;
  const QFontMetrics& Metrics() const;
  // The text as the face shows it (symbol faces map their codes).
  QString FaceText(const std::string& text) const;
  // The advance of a one-line text in the canvas's font.
  int TextWidth(const QString& text) const;
  // The height of a line of text as the platform's text metrics give it:
  // the face's ascent and descent for the system, internal leading
  // included (see CellHeightOf).
  int TextHeight() const;
  // The advance of a text drawn as one glyph run (see PlainGlyphs); false
  // for a text that needs the toolkit's layout.
  bool PlainWidth(const QString& text, int& width) const;
  // How far the last glyph of a plain text reaches past its advance (a
  // bold "y"'s tail): the layout counts it in a line's width.
  qreal PlainOverhang(const QString& text) const;
  // One line of text as the toolkit's layout makes it in the canvas's
  // font: its ascent and height (fractions of a pixel kept); false where
  // the face has leading between lines.
  bool PlainLine(qreal& ascent, qreal& height) const;
  // Draws a one-line text with its baseline starting at (x, baseline) in
  // the font's colour; with a clip, nothing is drawn outside it.
  void DrawText(int x, int baseline, const QString& text, const QRect* clip) {
    DrawText(QPointF(x, baseline), text, clip);
  }
  void DrawText(const QPointF& origin, const QString& text, const QRect* clip);
  // The painter's state was changed behind the canvas's back.
  void MarkDirty() {
    dirty_ = kAllDirty;
    painterFont_ = -1;
    painterMode_ = -1;
  }
  // One of the canvas's pen, brush or font changed.
  void ObjectChanged(const TObject* sender);

 private:
  enum : unsigned { kPenDirty = 1, kBrushDirty = 2, kFontDirty = 4, kModeDirty = 8, kAllDirty = 15 };
  // The painter with what need names of the changed state applied.
  QPainter* Prepared(unsigned need);
  // Glyphs and pen positions of a text the font shows without shaping
  // (one glyph per character, all in the face); false otherwise.
  bool PlainGlyphs(const QString& text) const;

  TCanvas& owner_;
  QPainter* painter_ = nullptr;
  std::unique_ptr<QPainter> own_;
  QImage* image_ = nullptr;
  QRect area_;
  unsigned dirty_ = kAllDirty;

  // The font made from the canvas's description, with what identifies it.
  struct FontCache {
    bool stale = true;
    bool made = false;
    TFont described;  // the description the font was made from
    QFont font;
    QFontMetrics metrics{QFont()};
    bool symbol = false;
    bool rawTried = false;
    QRawFont raw;
    // The face that draws the characters the font's own face draws poorly
    // (qt::StandInFamily), made at the first such character.
    bool standInTried = false;
    QRawFont standIn;
    bool lineMeasured = false;
    bool lineLeading = false;
    qreal lineAscent = 0, lineHeight = 0;
    int cellHeight = -1;
    int serial = 0;
  };
  void EnsureFont() const;
  const QRawFont* RawFont() const;
  mutable FontCache font_;
  int painterFont_ = -1;  // the serial of the font the painter holds
  int painterMode_ = -1;  // the pen mode the painter's composition follows
  // The last text looked at, whether it was plain, and if so its glyphs,
  // positions and advance (a cell's text is measured, then drawn).
  mutable QString lastText_;
  mutable int lastSerial_ = -1;
  mutable bool lastPlain_ = false;
  mutable QList<quint32> glyphs_;
  mutable QList<QPointF> positions_;
  // Which of those glyphs come from the stand-in face (empty when none).
  mutable std::vector<bool> standIns_;
  // The stand-in face for a character (one per font: the faces that need
  // one need it for few characters).
  const QRawFont* StandInFont(char16_t c) const;
  // The face a glyph of the last plain text is drawn from.
  const QRawFont& FaceOfGlyph(int index) const {
    return !standIns_.empty() && standIns_[static_cast<std::size_t>(index)] ? font_.standIn : font_.raw;
  }
  mutable qreal plainWidth_ = 0;
};

class TBitmapImpl {
 public:
  explicit TBitmapImpl(TBitmap& owner);
  // The image, with any painting on it finished.
  QImage& Image();
  const QImage& Image() const { return const_cast<TBitmapImpl*>(this)->Image(); }
  // The image with the bitmap's transparent colour made transparent.
  QImage DrawableImage() const;
  TCanvas& Canvas() { return canvas_; }
  void Replace(QImage image);

 private:
  TBitmap& owner_;
  QImage image_;
  TCanvas canvas_;
};

class TImageListImpl {
 public:
  std::vector<QImage> images;  // ARGB32 premultiplied, list-sized
};

}  // namespace qx::platform
