/*
 * Draws through Qt what callers ask of a canvas, and holds bitmaps and image lists as QImages. A
 * changed pen, brush or font fires OnChange, which becomes dirty bits in the canvas's
 * implementation; the next drawing call gets a painter with the state it needs applied. That
 * painter is either lent through Attach or opened on a bitmap's image, and the latter has to end
 * before the image's pixels are read or replaced. Plain text is measured and drawn as glyph runs,
 * other text by Qt's layout. Image lists cut bitmaps into equal pieces and stream them as raw
 * pixels.
 */
#include "platform/ui/graphics.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"

namespace qx::platform {

namespace {

// A local static, built at the first call, so that a class table set up during another file's
// static initialisation finds it ready and the returned reference lasts as long as the program.
const TEnumType& BrushStyleType() {
  static const TEnumType type("TBrushStyle", {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                                              "bsBDiagonal", "bsCross", "bsDiagCross"});
  return type;
}

const TEnumType& PenStyleType() {
  static const TEnumType type("TPenStyle",
                              {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"});
  return type;
}

const TEnumType& PenModeType() {
  static const TEnumType type("TPenMode", {"pmCopy", "pmNot", "pmXor", "pmNotXor", "pmMask", "pmMerge"});
  return type;
}

// The switch has no default, so a compiler can warn when a new style is not handled; a value
// outside the enumeration falls through to the solid pattern.
Qt::BrushStyle QtBrushStyle(TBrushStyle s) {
  switch (s) {
    case bsSolid: return Qt::SolidPattern;
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
  }
  return Qt::SolidPattern;
}

// The rectangle a shape call covers: right and bottom exclusive, outline
// and fill inside, as the platform draws them.
QRect ShapeRect(int left, int top, int right, int bottom) {
  // Corners may come in any order. A one pixel outline drawn by Qt covers one column and row more
  // than the rectangle's size, so both are cut by one: 0, 0, 10, 10 becomes a 9 by 9 rectangle
  // whose outline covers pixels 0 to 9. Equal sides give a size of 0, not -1.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return QRect(left, top, std::max(0, right - left - 1), std::max(0, bottom - top - 1));
}

}  // namespace

// ---------------------------------------------------------------------------

void TBrush::SetColor(TColor color) {
  // Setting the same value again fires nothing, so a painter that sets its colour for each cell
  // does not make the canvas apply its brush again.
  if (color == color_) return;
  color_ = color;
  OnChange(this);
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style == style_) return;
  style_ = style;
  OnChange(this);
}

void TBrush::Assign(const TPersistent& source) {
  // The fields are copied directly and not through the setters, so listeners hear of one change
  // instead of two. The event fires even when nothing differs, and the source's OnChange handler
  // is not copied. Any other class of source is left to the base class.
  if (auto* b = dynamic_cast<const TBrush*>(&source)) {
    color_ = b->color_;
    style_ = b->style_;
    OnChange(this);
    return;
  }
  TPersistent::Assign(source);
}

const TMetaClass& TBrush::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TBrush, TPersistent>("TBrush", [](auto& b) {
    b.Integer("Color", &TBrush::Color, &TBrush::SetColor).Idents(ColorIdents()).Default(clWhite);
    b.Enum("Style", BrushStyleType(), &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
  });
  return meta;
}

void TPen::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  OnChange(this);
}

void TPen::SetWidth(int width) {
  // Clamped before the comparison: a width of 0 set on a pen of width 1 is no change and fires
  // nothing.
  width = std::max(1, width);
  if (width == width_) return;
  width_ = width;
  OnChange(this);
}

void TPen::SetStyle(TPenStyle style) {
  if (style == style_) return;
  style_ = style;
  OnChange(this);
}

void TPen::SetMode(TPenMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  OnChange(this);
}

void TPen::Assign(const TPersistent& source) {
  // As with the brush, four fields change under one notification, and the receiver keeps its own
  // OnChange handler.
  if (auto* p = dynamic_cast<const TPen*>(&source)) {
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    OnChange(this);
    return;
  }
  TPersistent::Assign(source);
}

const TMetaClass& TPen::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TPen, TPersistent>("TPen", [](auto& b) {
    b.Integer("Color", &TPen::Color, &TPen::SetColor).Idents(ColorIdents()).Default(clBlack);
    b.Enum("Mode", PenModeType(), &TPen::Mode, &TPen::SetMode).Default(pmCopy);
    b.Enum("Style", PenStyleType(), &TPen::Style, &TPen::SetStyle).Default(psSolid);
    b.Integer("Width", &TPen::Width, &TPen::SetWidth).Default(1);
  });
  return meta;
}

// ---------------------------------------------------------------------------

TCanvasImpl::~TCanvasImpl() { EndImagePainting(); }

// The painter is borrowed, so the caller has to keep it alive until Detach. A new painter knows
// nothing of the canvas's pen, brush and font, hence everything is marked dirty. An area that is
// not valid stands for the whole device.
void TCanvasImpl::Attach(QPainter* painter, const QRect& area) {
  // Has to run before painter_ is set: when it ends the canvas's own painter it also clears
  // painter_.
  EndImagePainting();
  painter_ = painter;
  area_ = area;
  MarkDirty();
}

// The part of the device that drawing can reach now: the attached area, or the whole device, cut
// by the painter's clip rounded outwards to whole pixels. Empty when there is nothing to paint on.
QRect TCanvasImpl::PaintedArea() {
  QPainter* p = Painter();
  if (!p) return {};
  QRect r = area_.isValid() ? area_ : QRect(0, 0, p->device()->width(), p->device()->height());
  if (p->hasClipping()) r &= p->clipBoundingRect().toAlignedRect();
  return r;
}

void TCanvasImpl::Detach() {
  // Drops a lent painter only. One the canvas opened on its own image stays open until
  // EndImagePainting.
  if (painter_ && !own_) painter_ = nullptr;
}

void TCanvasImpl::SetImage(QImage* image) {
  // The painter still works on the old image, so it has to end before the pointer changes. The
  // image is not owned and must outlive its use here.
  EndImagePainting();
  image_ = image;
}

void TCanvasImpl::EndImagePainting() {
  // Does nothing to a lent painter. After it the image holds all that was drawn, and the next
  // drawing call opens a new painter in Prepared.
  if (own_) {
    own_->end();
    own_.reset();
    painter_ = nullptr;
  }
}

void TCanvasImpl::ObjectChanged(const TObject* sender) {
  // The sender is told apart by its address. The mode belongs to the pen, so a pen change sets
  // both bits; they are separate so that a plain fill can take the mode without building a QPen. A
  // font change also marks the cached face stale, and an unknown sender makes everything dirty.
  if (sender == owner_.Pen()) {
    dirty_ |= kPenDirty | kModeDirty;
  } else if (sender == owner_.Brush()) {
    dirty_ |= kBrushDirty;
  } else if (sender == owner_.Font()) {
    dirty_ |= kFontDirty;
    font_.stale = true;
  } else {
    MarkDirty();
  }
}

// Answers the painter with the state in need brought up to date, or null when there is neither a
// painter nor an image to open one on. Only bits that are both dirty and needed are applied and
// cleared; the others wait. With pen and brush dirty and only the mode needed, nothing is applied
// and both bits stay set.
QPainter* TCanvasImpl::Prepared(unsigned need) {
  // The painter for an image is opened at the first drawing call, not when the image is set. It
  // starts with Qt's defaults, so all of the canvas's state has to be applied to it.
  if (!painter_ && image_ && !image_->isNull()) {
    own_ = std::make_unique<QPainter>(image_);
    painter_ = own_.get();
    MarkDirty();
  }
  const unsigned apply = dirty_ & need;
  if (!painter_ || !apply) return painter_;
  const TPen& pen = *owner_.Pen();
  if (apply & kPenDirty) {
    if (pen.Style() == psClear) {
      painter_->setPen(Qt::NoPen);
    } else {
      QPen p(qt::ToQColor(pen.Color()));
      p.setWidth(pen.Width());
      // A square cap covers the line's end point, which a flat one would leave out. LineTo counts
      // on that when it stops one pixel short.
      p.setCapStyle(Qt::SquareCap);
      p.setJoinStyle(Qt::MiterJoin);
      switch (pen.Style()) {
        case psDash: p.setStyle(Qt::DashLine); break;
        case psDot: p.setDashPattern({1, 1}); break;
        case psDashDot: p.setStyle(Qt::DashDotLine); break;
        case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
        // Also takes psInsideFrame, which therefore draws like a solid pen.
        default: p.setStyle(Qt::SolidLine); break;
      }
      painter_->setPen(p);
    }
  }
  // painterMode_ holds the mode the painter has now. A pen that changes only its colour sets the
  // mode bit too, and this comparison spares the painter a needless switch of composition mode.
  if ((apply & kModeDirty) && painterMode_ != pen.Mode()) {
    // A painter new to the canvas (or changed behind its back) takes the
    // canvas's base state with its first mode, whatever is drawn first.
    if (painterMode_ < 0) {
      painter_->setBackgroundMode(Qt::TransparentMode);
      painter_->setRenderHint(QPainter::Antialiasing, false);
    }
    switch (pen.Mode()) {
      // This mode inverts what is there and takes no account of the pen's colour; the ones below
      // combine the colour with it.
      case pmNot: painter_->setCompositionMode(QPainter::RasterOp_NotDestination); break;
      case pmXor: painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
      case pmNotXor: painter_->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
      case pmMask: painter_->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
      case pmMerge: painter_->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
      default: painter_->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
    painterMode_ = pen.Mode();
  }
  if (apply & kBrushDirty) {
    const TBrush& brush = *owner_.Brush();
    painter_->setBrush(QBrush(qt::ToQColor(brush.Color()), QtBrushStyle(brush.Style())));
  }
  if (apply & kFontDirty) {
    // A cell's font is often assigned again unchanged, or only its colour
    // changes: the painter is told only of another face.
    EnsureFont();
    if (painterFont_ != font_.serial) {
      painter_->setFont(font_.font);
      painterFont_ = font_.serial;
    }
  }
  dirty_ &= ~apply;
  return painter_;
}

void TCanvasImpl::EnsureFont() const {
  // Brings the cached face up to date; whatever reads font_ has to pass through here first. A
  // stale mark alone does not mean another face: when only the colour changed, SameFace holds and
  // the metrics and raw fonts are kept. For a new face every cached part is reset and the serial
  // goes up, which makes both the painter's font and the last text kept by PlainGlyphs out of
  // date.
  if (!font_.stale) return;
  font_.stale = false;
  const TFont& f = *owner_.Font();
  if (font_.made && f.SameFace(font_.described)) return;
  font_.made = true;
  font_.described = f;
  font_.font = qt::ToQFont(f);
  font_.metrics = QFontMetrics(font_.font);
  font_.symbol = qt::IsSymbolFace(f);
  font_.rawTried = false;
  font_.raw = QRawFont();
  font_.standInTried = false;
  font_.standIn = QRawFont();
  font_.lineMeasured = false;
  // A negative height means not measured yet; TextHeight fills it in when first asked.
  font_.cellHeight = -1;
  ++font_.serial;
}

const QFont& TCanvasImpl::CurrentFont() const {
  EnsureFont();
  return font_.font;
}

const QFontMetrics& TCanvasImpl::Metrics() const {
  EnsureFont();
  return font_.metrics;
}

QString TCanvasImpl::FaceText(const std::string& text) const {
  // Symbol faces need their characters mapped first. Callers pass a string through here once and
  // then measure and draw the result, so that both work on the same characters.
  EnsureFont();
  QString s = qt::ToQString(text);
  return font_.symbol ? qt::SymbolText(*owner_.Font(), s) : s;
}

const QRawFont* TCanvasImpl::RawFont() const {
  EnsureFont();
  // Tried once for each face, even when it fails: the invalid raw font then stays, null is
  // answered, and the text goes to the toolkit's layout. The pointer refers to the cache, so it
  // holds only until the face changes.
  if (!font_.rawTried) {
    font_.rawTried = true;
    font_.raw = QRawFont::fromFont(font_.font);
  }
  return font_.raw.isValid() ? &font_.raw : nullptr;
}

namespace {

// Characters of the scripts the windows show whose glyphs stand one per
// character with no shaping: Latin, Greek, Cyrillic, punctuation, currency
// and letter-like signs. Anything else (combining marks, other scripts,
// controls) goes through the toolkit's text layout.
bool PlainChar(char16_t c) {
  // Control characters and the soft hyphen are out, since they have no glyph of their own to
  // place.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xAD) return false;
  if (c < 0x0300) return true;
  // The gaps leave out combining marks: 0x0300 to 0x036F before Greek, and 0x0483 to 0x0489 within
  // Cyrillic.
  if ((c >= 0x0370 && c < 0x0483) || (c >= 0x048A && c < 0x0530)) return true;
  // Leaves out the line and paragraph separators and the direction controls from 0x2028 on, which
  // the layout has to interpret. Surrogates fail all these ranges, so in a plain text one UTF-16
  // unit is one character.
  if ((c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E)) return true;
  return (c >= 0x20A0 && c <= 0x20C0) || (c >= 0x2100 && c <= 0x214F);
}

}  // namespace

const QRawFont* TCanvasImpl::StandInFont(char16_t c) const {
  EnsureFont();
  if (!font_.standInTried) {
    font_.standInTried = true;
    QFont standIn = font_.font;
    standIn.setFamily(qt::StandInFamily(font_.font, c));
    // Its glyphs are smoothed as the toolkit draws that face elsewhere.
    standIn.setStyleStrategy(QFont::NoSubpixelAntialias);
    if (!standIn.family().isEmpty()) font_.standIn = QRawFont::fromFont(standIn);
  }
  return font_.standIn.isValid() ? &font_.standIn : nullptr;
}

// Prepares text as glyphs placed side by side and answers whether that is possible. On true,
// glyphs_, positions_, standIns_ and plainWidth_ describe this text until another text or face
// comes along; on false they must not be used. The last text is remembered with its face's serial,
// so measuring a text and then drawing it does the work once.
bool TCanvasImpl::PlainGlyphs(const QString& text) const {
  const QRawFont* raw = RawFont();
  if (!raw) return false;
  if (lastSerial_ == font_.serial && text == lastText_) return lastPlain_;
  lastSerial_ = font_.serial;
  lastText_ = text;
  // Set before the checks, so that each early return below leaves a remembered no: a text that
  // needs the layout is not examined again when it is drawn after being measured.
  lastPlain_ = false;
  standIns_.clear();
  for (QChar c : text)
    if (!PlainChar(c.unicode())) return false;
  const int n = static_cast<int>(text.size());
  glyphs_.resize(n);
  positions_.resize(n);
  int count = n;
  if (n > 0 && (!raw->glyphIndexesForChars(text.constData(), n, glyphs_.data(), &count) || count != n)) return false;
  // A character the face lacks would be drawn from another face by the
  // layout: leave that text to it.
  for (quint32 g : glyphs_)
    if (g == 0) return false;
  // For now positions_ receives each glyph's advance; the last loop turns the advances into
  // places.
  if (n > 0 && !raw->advancesForGlyphIndexes(glyphs_.data(), positions_.data(), n, QRawFont::KernedAdvances))
    return false;
  // Characters the face draws unreadably come from its stand-in, at their
  // advance there.
  for (int i = 0; i < n; ++i) {
    if (qt::StandInFamily(font_.font, text[i].unicode()).isEmpty()) continue;
    const QRawFont* standIn = StandInFont(text[i].unicode());
    quint32 glyph = 0;
    int one = 1;
    QPointF advance;
    if (!standIn || !standIn->glyphIndexesForChars(&text.constData()[i], 1, &glyph, &one) || glyph == 0 ||
        !standIn->advancesForGlyphIndexes(&glyph, &advance, 1))
      continue;
    // Filled only once a glyph is really replaced, so an empty standIns_ tells DrawText that a
    // single run will do.
    if (standIns_.empty()) standIns_.assign(static_cast<std::size_t>(n), false);
    standIns_[static_cast<std::size_t>(i)] = true;
    glyphs_[i] = glyph;
    positions_[i] = advance;
  }
  // Turns advances into pen positions in place: 7, 5 and 6 become 0, 7 and 12, and the total width
  // is 18. Each advance has to be read before its slot is overwritten.
  qreal pen = 0;
  for (QPointF& at : positions_) {
    const qreal advance = at.x();
    at = QPointF(pen, 0);
    pen += advance;
  }
  plainWidth_ = pen;
  lastPlain_ = true;
  return true;
}

qreal TCanvasImpl::PlainOverhang(const QString& text) const {
  // How far the last glyph's ink reaches past its advance, in whole pixels: ink ending at 8.3 with
  // an advance of 7 gives 2. It is 0 for an empty text, for a last glyph without ink such as a
  // space, and for text that is not plain.
  if (!PlainGlyphs(text) || glyphs_.isEmpty()) return 0;
  const QRectF ink = FaceOfGlyph(static_cast<int>(glyphs_.size()) - 1).boundingRect(glyphs_.last());
  const qreal advance = plainWidth_ - positions_.last().x();
  return ink.isEmpty() ? 0 : qMax<qreal>(0, qCeil(ink.right() - advance));
}

bool TCanvasImpl::PlainWidth(const QString& text, int& width) const {
  // When the answer is false, width is left as it was.
  if (!PlainGlyphs(text)) return false;
  width = qRound(plainWidth_);
  return true;
}

// Ascent and height of one line as the toolkit's layout would set it, measured once for each face
// on a sample letter. Both are set even when the answer is false; false means that the face has a
// positive leading, and callers then turn to the toolkit's layout or metrics.
bool TCanvasImpl::PlainLine(qreal& ascent, qreal& height) const {
  EnsureFont();
  if (!font_.lineMeasured) {
    font_.lineMeasured = true;
    // A negative leading (lines set closer than their height) raises even
    // a first line in the layout: the plain line follows it below.
    const int leading = font_.metrics.leading();
    font_.lineLeading = leading > 0;
    QTextLayout layout(QStringLiteral("x"), font_.font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // The layout aligns a line by its ascent and descent as they are, not
    // by the whole pixels its height is rounded up to.
    const qreal raised = std::min(leading, 0);
    // With an ascent of 11, a descent of 3 and a leading of -2, raised is -2, so the line's ascent
    // becomes 9 and its height 12. A positive leading leaves both as they are.
    font_.lineAscent = line.ascent() + raised;
    font_.lineHeight = line.ascent() + line.descent() + raised;
  }
  ascent = font_.lineAscent;
  height = font_.lineHeight;
  return !font_.lineLeading;
}

int TCanvasImpl::TextHeight() const {
  EnsureFont();
  // The height belongs to the face and not to a text, so it is worked out once; without a raw font
  // the metrics' height serves.
  if (font_.cellHeight < 0) {
    const QRawFont* raw = RawFont();
    font_.cellHeight = raw ? qt::CellHeightOf(*raw, font_.metrics.height()) : font_.metrics.height();
  }
  return font_.cellHeight;
}

int TCanvasImpl::TextWidth(const QString& text) const {
  int width = 0;
  return PlainWidth(text, width) ? width : Metrics().horizontalAdvance(text);
}

// Draws text with origin at the left end of its baseline, in the font's colour. The text must
// already have passed through FaceText. A null clip draws without clipping; otherwise the clip is
// added to the one the painter has.
void TCanvasImpl::DrawText(const QPointF& origin, const QString& text, const QRect* clip) {
  // Has to come first: the glyph members read below belong to this text only after this call
  // answered true.
  const bool plain = PlainGlyphs(text);
  // Glyph runs carry their face; only the toolkit's layout needs the font.
  QPainter* p = plain ? Surface() : Prepared(kFontDirty | kModeDirty);
  if (!p || text.isEmpty()) return;
  const TFont& f = *owner_.Font();
  bool clipped = false;
  if (clip) {
    // Clipping costs a save and restore of the painter's state: a text
    // known to lie inside the rectangle is drawn without it.
    const QFontMetrics& m = Metrics();
    // A QRect's bottom and right are the last row and column inside, hence the + 1: a rectangle
    // from row 0 with height 16 has bottom 15 and ends at 16. Italic text and text that is not
    // plain take the clip wherever they lie.
    bool inside = plain && !f.Italic() && origin.y() - m.ascent() >= clip->top() &&
                  origin.y() + m.descent() <= clip->bottom() + 1;
    if (inside && !glyphs_.isEmpty()) {
      // The ink, not the advance: a first glyph may start left of the pen
      // and a last one reach past its advance.
      const qreal left = origin.x() + qMin<qreal>(0, FaceOfGlyph(0).boundingRect(glyphs_.first()).left());
      // PlainOverhang asks PlainGlyphs about the same text, which is answered from what is
      // remembered, so the glyphs and positions in use here do not change.
      const qreal right = origin.x() + plainWidth_ + PlainOverhang(text);
      inside = left >= clip->left() && right <= clip->right() + 1;
    }
    if (!inside) {
      p->save();
      p->setClipRect(*clip, Qt::IntersectClip);
      clipped = true;
    }
  }
  p->setPen(qt::ToQColor(f.Color()));
  if (plain) {
    auto draw = [&](const QRawFont& face, const QList<quint32>& glyphs, const QList<QPointF>& positions) {
      QGlyphRun run;
      run.setRawFont(face);
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      run.setStrikeOut(f.StrikeOut());
      p->drawGlyphRun(origin, run);
    };
    const QRawFont& own = font_.raw;
    if (standIns_.empty()) {
      draw(own, glyphs_, positions_);
    } else {
      // One run per face.
      QList<quint32> ownGlyphs, other;
      QList<QPointF> ownAt, otherAt;
      for (qsizetype i = 0; i < glyphs_.size(); ++i) {
        const bool standIn = standIns_[static_cast<std::size_t>(i)];
        (standIn ? other : ownGlyphs).append(glyphs_[i]);
        (standIn ? otherAt : ownAt).append(positions_[i]);
      }
      if (!ownGlyphs.isEmpty()) draw(own, ownGlyphs, ownAt);
      draw(font_.standIn, other, otherAt);
    }
    // The toolkit leaves a glyph run's underline undrawn: it is drawn here,
    // where the face puts it, under the whole advance of the text.
    if (f.Underline() && !glyphs_.isEmpty()) {
      // Both values are rounded to whole pixels and kept to at least 1, so a thin line does not
      // vanish and the underline does not touch the baseline.
      const qreal thickness = std::max<qreal>(1, std::round(own.lineThickness()));
      const qreal below = std::max<qreal>(1, std::round(own.underlinePosition()));
      p->fillRect(QRectF(origin.x(), origin.y() + below, plainWidth_, thickness), qt::ToQColor(f.Color()));
    }
  } else {
    p->drawText(origin, text);
  }
  if (clipped) p->restore();
  // The pen holds the font's colour now.
  dirty_ |= kPenDirty;
}

// ---------------------------------------------------------------------------

TCanvas::TCanvas()
    : brush_(std::make_unique<TBrush>()),
      pen_(std::make_unique<TPen>()),
      font_(std::make_unique<TFont>()),
      impl_(std::make_unique<TCanvasImpl>(*this)) {
  // The three objects report to one handler, and the implementation finds out which of them
  // changed. Without these events a new colour or face would not reach the painter.
  brush_->OnChange = TNotifyEvent(this, &TCanvas::ObjectChanged);
  pen_->OnChange = TNotifyEvent(this, &TCanvas::ObjectChanged);
  font_->OnChange = TNotifyEvent(this, &TCanvas::ObjectChanged);
}

TCanvas::~TCanvas() = default;

void TCanvas::ObjectChanged(TObject* sender) { impl_->ObjectChanged(sender); }

bool TCanvas::CanDraw() const { return impl_->Painter() != nullptr; }

void TCanvas::LineTo(int x, int y) {
  if (QPainter* p = impl_->Painter()) {
    // The end point is not drawn: stop one pixel short along the line.
    int dx = x - penPos_.X, dy = y - penPos_.Y;
    // From (0, 0) to (10, 0) there are 10 steps and the line ends at (9, 0), which draws pixels 0
    // to 9. A diagonal is shortened along both axes: towards (10, 5) it ends at (9, 4.5). A line
    // to the current position draws nothing.
    int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps > 0) {
      QPointF end(x - static_cast<double>(dx) / steps, y - static_cast<double>(dy) / steps);
      p->drawLine(QPointF(penPos_.X, penPos_.Y), end);
    }
  }
  // The position moves even when there is nothing to draw on, so that later calls start from where
  // the caller expects.
  penPos_ = {x, y};
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  // Each segment leaves out its end point, which the next one draws as its start, so corners are
  // not drawn twice, as a mode like pmXor would show. The last point stays undrawn, and a single
  // point only moves the pen position.
  if (points.empty()) return;
  MoveTo(points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  // The painter joins the last point to the first, fills with the brush and outlines with the pen.
  // The canvas's pen position does not change.
  QPainter* p = impl_->Painter();
  if (!p || points.empty()) return;
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  p->drawPolygon(poly);
}

void TCanvas::FillRect(const TRect& r) {
  if (r.IsEmpty() || brush_->Style() == bsClear) return;
  if (brush_->Style() == bsSolid) {
    // A solid fill needs only the colour: the painter's brush is left for
    // the shapes, so that cells changing colour do not set it each time.
    if (QPainter* p = impl_->Surface()) p->fillRect(qt::ToQRect(r), qt::ToQColor(brush_->Color()));
    return;
  }
  // A pattern has to come from the painter's own brush, so this path needs the full state applied
  // and not just the surface.
  if (QPainter* p = impl_->Painter()) p->fillRect(qt::ToQRect(r), p->brush());
}

// Draws a frame one pixel wide inside r, in the brush's colour and not the pen's, whatever the
// brush's style. Right and bottom are exclusive: with Right at 10 the right side is column 9.
void TCanvas::FrameRect(const TRect& r) {
  QPainter* p = impl_->Surface();
  if (!p || r.IsEmpty()) return;
  QColor c = qt::ToQColor(brush_->Color());
  p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (QPainter* p = impl_->Painter()) p->drawRect(ShapeRect(left, top, right, bottom));
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  // The corner sizes are full widths and heights of the corner's ellipse, while Qt takes radii: a
  // size of 8 becomes 4.
  if (QPainter* p = impl_->Painter())
    p->drawRoundedRect(ShapeRect(left, top, right, bottom), cornerWidth / 2.0, cornerHeight / 2.0);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  if (QPainter* p = impl_->Painter()) p->drawEllipse(ShapeRect(left, top, right, bottom));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QString s = impl_->FaceText(text);
  const QFontMetrics& m = impl_->Metrics();
  // Measured even without a painter, because the pen position moves to the end of the text in
  // either case.
  const int width = impl_->TextWidth(s);
  if (QPainter* p = impl_->Surface()) {
    if (brush_->Style() != bsClear) p->fillRect(QRect(x, y, width, impl_->TextHeight()), qt::ToQColor(brush_->Color()));
    // y is the top of the text's cell, and DrawText wants the baseline, so the ascent is added.
    impl_->DrawText(x, y + m.ascent(), s, nullptr);
  }
  penPos_ = {x + width, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  QPainter* p = impl_->Surface();
  if (!p) return;
  const QString s = impl_->FaceText(text);
  const QRect clip = qt::ToQRect(r);
  // Unlike TextOut, the background covers the whole rectangle and not just the text, and the pen
  // position stays where it was.
  if (brush_->Style() != bsClear) p->fillRect(clip, qt::ToQColor(brush_->Color()));
  impl_->DrawText(x, y + impl_->Metrics().ascent(), s, &clip);
}

// Places text in r by the format flags. With tfCalcRect nothing is drawn and only r's right and
// bottom change. Right alignment wins over centring and bottom over vertical centring, and the
// vertical flags count only together with tfSingleLine.
void TCanvas::TextRect(TRect& r, const std::string& text, unsigned format) {
  QString s = impl_->FaceText(text);
  int flags = 0;
  flags |= (format & tfRight) ? Qt::AlignRight : (format & tfCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
  if (format & tfSingleLine)
    flags |= (format & tfBottom) ? Qt::AlignBottom : (format & tfVerticalCenter) ? Qt::AlignVCenter : Qt::AlignTop;
  else
    flags |= Qt::AlignTop;
  if (format & tfWordBreak) flags |= Qt::TextWordWrap;
  if (format & tfExpandTabs) flags |= Qt::TextExpandTabs;
  if (!(format & tfNoPrefix)) flags |= Qt::TextShowMnemonic;
  if (format & tfSingleLine) flags |= Qt::TextSingleLine;
  const QFontMetrics& m = impl_->Metrics();
  // One line of plain text that fits is placed here, as the toolkit's
  // layout would place it, and drawn as a glyph run like a grid's cells;
  // anything else goes through the layout.
  int width = 0;
  qreal ascent = 0, height = 0;
  const bool prefix = !(format & tfNoPrefix) && s.contains(u'&');
  // The order matters: PlainWidth and PlainLine set the width, ascent and height that are used
  // after them. Tabs and line breaks are not plain characters, so a text holding them goes on to
  // the layout, as does one too wide for r that has to be wrapped or shortened.
  if (!prefix && impl_->PlainWidth(s, width) && impl_->PlainLine(ascent, height) &&
      (!(format & (tfEndEllipsis | tfWordBreak)) || width <= r.Width())) {
    // Where the line starts within a box: the layout keeps half pixels of a
    // centred line, and a measured box covers the pixels it touches.
    auto offset = [&](qreal room, bool far, bool centre) { return far ? room : centre ? room / 2 : 0.0; };
    const bool single = format & tfSingleLine;
    // A measured box counts the last glyph's reach past its advance; the
    // line itself is aligned by its advance.
    const qreal lineWidth = width + impl_->PlainOverhang(s);
    if (format & tfCalcRect) {
      const qreal boxWidth = (format & tfWordBreak) ? r.Width() : 0x7FFF, boxHeight = 0x7FFF;
      const QRectF bound(r.Left + offset(boxWidth - lineWidth, format & tfRight, format & tfCenter),
                         r.Top + offset(boxHeight - height, single && (format & tfBottom),
                                        single && (format & tfVerticalCenter)),
                         lineWidth, height);
      const QRect aligned = bound.toAlignedRect();
      // Only the size is taken over; the top left corner stays, however far right or down the line
      // was placed in the large box.
      r.Right = r.Left + aligned.width();
      r.Bottom = r.Top + aligned.height();
      return;
    }
    // The room may be negative for a text wider than r: 40 pixels aligned right in a box of 30
    // start 10 pixels left of it, and the clip cuts them off unless tfNoClip is set.
    const QPointF origin(
        r.Left + offset(r.Width() - width, format & tfRight, format & tfCenter),
        r.Top + offset(r.Height() - height, single && (format & tfBottom), single && (format & tfVerticalCenter)) +
            ascent);
    const QRect clip = qt::ToQRect(r);
    impl_->DrawText(origin, s, (format & tfNoClip) ? nullptr : &clip);
    return;
  }
  // Shortened before measuring, so with tfCalcRect the box is that of the text with its ellipsis.
  if (format & tfEndEllipsis) s = m.elidedText(s, Qt::ElideRight, r.Width(), flags);
  if (format & tfCalcRect) {
    QRect bound = m.boundingRect(QRect(r.Left, r.Top, format & tfWordBreak ? r.Width() : 0x7FFF, 0x7FFF), flags, s);
    r.Right = r.Left + bound.width();
    r.Bottom = r.Top + bound.height();
    return;
  }
  QPainter* p = impl_->Painter();
  if (!p) return;
  // Restoring puts back the painter's pen and clip, so the canvas's record of what has been
  // applied stays true and no dirty bit is needed, unlike in DrawText.
  p->save();
  if (!(format & tfNoClip)) p->setClipRect(qt::ToQRect(r), Qt::IntersectClip);
  p->setPen(qt::ToQColor(font_->Color()));
  p->drawText(qt::ToQRect(r), flags, s);
  p->restore();
}

int TCanvas::TextWidth(const std::string& text) const { return TextExtent(text).cx; }
int TCanvas::TextHeight(const std::string& text) const { return TextExtent(text).cy; }

int TCanvas::TextAscent() const { return impl_->Metrics().ascent(); }

// The baseline's row, counted from the top of a box, for a line centred in it. For a box of 20, a
// height of 15 and an ascent of 12 this is 2.5 + 12 = 14.5, which gives row 15.
int TCanvas::CentredBaseline(int boxHeight) const {
  qreal ascent = 0, height = 0;
  if (!impl_->PlainLine(ascent, height)) {
    const QFontMetrics& m = impl_->Metrics();
    return (boxHeight - m.height()) / 2 + m.ascent();
  }
  // TextRect keeps the half pixel of a centred line; its glyphs land on the
  // nearer whole row, the lower one of two as near.
  return static_cast<int>(std::floor((boxHeight - height) / 2 + ascent + 0.5));
}

// The height is that of the face's cell whatever the text: an empty string is 0 wide but still a
// full cell high, and line breaks do not add to it.
TSize TCanvas::TextExtent(const std::string& text) const {
  return {impl_->TextWidth(impl_->FaceText(text)), impl_->TextHeight()};
}

void TCanvas::DrawFocusRect(const TRect& r) {
  QPainter* p = impl_->Surface();
  if (!p || r.IsEmpty()) return;
  p->save();
  // Every other pixel of the frame inverted, so a second call restores it.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  QColor white(Qt::white);
  auto dot = [&](int x, int y) { p->fillRect(QRect(x, y, 1, 1), white); };
  for (int x = r.Left; x < r.Right; x += 2) {
    dot(x, r.Top);
    // In a rectangle one row high the two edges are the same pixels, and a second dot would undo
    // the first. The check on the right side below does the same for one column.
    if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
  }
  // Starts two rows below the top and stops before the last row, because the corners belong to the
  // horizontal edges; inverting a pixel twice would make it vanish.
  for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
    dot(r.Left, y);
    if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
  }
  p->restore();
}

void TCanvas::InvertRect(const TRect& r) {
  QPainter* p = impl_->Surface();
  if (!p || r.IsEmpty()) return;
  p->save();
  // Combining with white flips every colour bit, so 102030 becomes EFDFCF in hexadecimal, and a
  // second call on the same rectangle restores the picture.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p->fillRect(qt::ToQRect(r), QColor(Qt::white));
  p->restore();
}

void TCanvas::Frame3D(TRect& r, TColor topColor, TColor bottomColor, int width) {
  QPainter* p = impl_->Surface();
  // Each pass draws one ring and shrinks r, also without a painter, so that a caller who goes on
  // inside r gets the same rectangle either way. It stops early once r is empty.
  for (int i = 0; i < width && !r.IsEmpty(); ++i) {
    if (p) {
      QColor top = qt::ToQColor(topColor), bottom = qt::ToQColor(bottomColor);
      // One pixel short, as is the left side: the top right and bottom left corners take the
      // bottom colour.
      p->fillRect(QRect(r.Left, r.Top, r.Width() - 1, 1), top);
      p->fillRect(QRect(r.Left, r.Top, 1, r.Height() - 1), top);
      p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), bottom);
      p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), bottom);
    }
    r = r.Inflate(-1, -1);
  }
}

void TCanvas::DrawEdge(TRect& r, unsigned edge, unsigned flags) {
  QPainter* p = impl_->Surface();
  // Draws one ring on the sides named in flags, then moves r in on those sides only. The outer
  // rings are therefore asked for before the inner ones, and each ring lies just inside the one
  // before it.
  auto ring = [&](TColor topLeft, TColor bottomRight) {
    if (p) {
      QColor tl = qt::ToQColor(topLeft), br = qt::ToQColor(bottomRight);
      if (flags & BF_TOP) p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), tl);
      if (flags & BF_LEFT) p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), tl);
      if (flags & BF_BOTTOM) p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), br);
      if (flags & BF_RIGHT) p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), br);
    }
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
  };
  if (edge & BDR_RAISEDOUTER) ring(clBtnHighlight, cl3DDkShadow);
  if (edge & BDR_SUNKENOUTER) ring(clBtnShadow, clBtnHighlight);
  if (edge & BDR_RAISEDINNER) ring(cl3DLight, clBtnShadow);
  if (edge & BDR_SUNKENINNER) ring(cl3DDkShadow, cl3DLight);
  // Comes last, because r is by now what the rings have left free.
  if ((flags & BF_MIDDLE) && p && !r.IsEmpty()) p->fillRect(qt::ToQRect(r), qt::ToQColor(clBtnFace));
}

// Draws scroll and combo box arrow buttons only; for anything else it answers false and draws
// nothing, so the caller can tell that the part is still missing.
bool TCanvas::DrawFrameControl(const TRect& r, unsigned type, unsigned state) {
  // The low byte picks the button, and the bits above it say how it looks.
  unsigned part = state & 0xFF;
  if (type != DFC_SCROLL || (part > DFCS_SCROLLRIGHT && part != DFCS_SCROLLCOMBOBOX)) return false;
  // The button is drawn with the canvas's own brush and pen, so what gets changed is kept here and
  // put back at the end.
  TColor brush = brush_->Color();
  TBrushStyle brushStyle = brush_->Style();
  TColor pen = pen_->Color();
  brush_->SetStyle(bsSolid);
  brush_->SetColor(clBtnFace);
  FillRect(r);
  // A copy, since DrawEdge shrinks the rectangle it is given and the arrow is placed by r.
  TRect face = r;
  bool pushed = (state & DFCS_PUSHED) != 0;
  if (state & DFCS_FLAT) {
    brush_->SetColor(clBtnShadow);
    FrameRect(face);
  } else {
    DrawEdge(face, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
  // The arrow: a triangle half as wide as the face, pointing its way.
  int size = std::max(2, std::min(r.Width(), r.Height()) / 4);
  // A pushed button moves its arrow one pixel right and down.
  int shift = pushed ? 1 : 0;
  int cx = r.Left + r.Width() / 2 + shift, cy = r.Top + r.Height() / 2 + shift;
  auto arrow = [&](int dx, int dy, TColor color) {
    brush_->SetColor(color);
    pen_->SetColor(color);
    int x = cx + dx, y = cy + dy;
    // On a 16 by 16 button at the origin, size is 4 and the centre is (8, 8), so the down arrow
    // has its corners at (4, 6), (12, 6) and (8, 10).
    switch (part) {
      case DFCS_SCROLLUP: Polygon({{x - size, y + size / 2}, {x + size, y + size / 2}, {x, y - size / 2}}); break;
      case DFCS_SCROLLLEFT: Polygon({{x + size / 2, y - size}, {x + size / 2, y + size}, {x - size / 2, y}}); break;
      case DFCS_SCROLLRIGHT: Polygon({{x - size / 2, y - size}, {x - size / 2, y + size}, {x + size / 2, y}}); break;
      // The scroll down button and the combo box button share this arrow.
      default: Polygon({{x - size, y - size / 2}, {x + size, y - size / 2}, {x, y + size / 2}}); break;
    }
  };
  if (state & DFCS_INACTIVE) {
    // The highlight copy, one pixel off, goes first so that the shadow arrow covers it except
    // along its lower right side.
    arrow(1, 1, clBtnHighlight);
    arrow(0, 0, clBtnShadow);
  } else {
    arrow(0, 0, clBtnText);
  }
  brush_->SetColor(brush);
  brush_->SetStyle(brushStyle);
  pen_->SetColor(pen);
  return true;
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  QPainter* p = impl_->Surface();
  if (!p || bitmap.Empty()) return;
  p->drawImage(QPoint(x, y), bitmap.Impl().DrawableImage());
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
  QPainter* p = impl_->Surface();
  if (!p || bitmap.Empty()) return;
  p->drawImage(qt::ToQRect(r), bitmap.Impl().DrawableImage());
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  QPainter* p = impl_->Surface();
  // Only a canvas that draws on an image, such as a bitmap's, can be a source; with one that has
  // just a lent painter nothing is copied.
  QImage* image = source.impl_->Image();
  if (!p || !image) return;
  source.impl_->EndImagePainting();
  p->drawImage(qt::ToQRect(dest), *image, qt::ToQRect(sourceRect));
}

TColor TCanvas::Pixel(int x, int y) const {
  // A canvas without an image, or a point outside it, answers clNone.
  QImage* image = impl_->Image();
  if (!image || !image->rect().contains(x, y)) return clNone;
  // What was drawn reaches the image once its painter ends.
  impl_->EndImagePainting();
  return qt::FromQColor(image->pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  QPainter* p = impl_->Surface();
  if (!p) return;
  // The colour is written as it is, whatever the pen's mode. The restore brings back the
  // composition mode that Prepared believes the painter has.
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(QRect(x, y, 1, 1), qt::ToQColor(color));
  p->restore();
}

TRect TCanvas::ClipRect() const { return qt::FromQRect(impl_->PaintedArea()); }

// ---------------------------------------------------------------------------

TBitmapImpl::TBitmapImpl(TBitmap& owner) : owner_(owner) { canvas_.Impl().SetImage(&image_); }

// Ends the canvas's painter first, so the image shows all that was drawn. The canvas may open a
// new painter on it at its next drawing call.
QImage& TBitmapImpl::Image() {
  canvas_.Impl().EndImagePainting();
  return image_;
}

// Takes over a new picture. The painter works on image_, so it has to end before the assignment.
// OnChange is not fired here; that is left to the caller.
void TBitmapImpl::Replace(QImage image) {
  canvas_.Impl().EndImagePainting();
  image_ = std::move(image);
  canvas_.Impl().SetImage(&image_);
}

QImage TBitmapImpl::DrawableImage() const {
  const QImage& image = Image();
  // An opaque bitmap is handed out as it is. A transparent one is copied, and each pixel of the
  // key colour, compared without its alpha, becomes fully transparent; the bitmap itself keeps its
  // pixels.
  if (!owner_.Transparent()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  QRgb key = qt::ToQColor(owner_.TransparentColor()).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return out;
}

TBitmap::TBitmap() : impl_(std::make_unique<TBitmapImpl>(*this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return impl_->Image().width(); }
int TBitmap::Height() const { return impl_->Image().height(); }

void TBitmap::SetSize(int width, int height) {
  // Negative sizes count as 0, and an unchanged size fires no event. Otherwise the old picture
  // stays at the top left, is cut where the new size is smaller, and has white around it where the
  // new size is larger.
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height()) return;
  // A new surface is white.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (!impl_->Image().isNull()) {
    // The block ends this painter before the image is moved into the bitmap.
    QPainter p(&image);
    p.drawImage(0, 0, impl_->Image());
  }
  impl_->Replace(std::move(image));
  OnChange(this);
}

TCanvas* TBitmap::Canvas() const { return &impl_->Canvas(); }

TColor TBitmap::TransparentColor() const {
  // clDefault means that the picture decides: its bottom left pixel gives the transparent colour.
  // An empty bitmap has none and answers clNone.
  if (transparentColor_ != clDefault) return transparentColor_;
  const QImage& image = impl_->Image();
  if (image.isNull()) return clNone;
  return qt::FromQColor(image.pixelColor(0, image.height() - 1));
}

bool TBitmap::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  QImage image;
  // Qt recognises the format from the data. When decoding fails, the bitmap keeps its old picture
  // and no event fires.
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return false;
  impl_->Replace(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
  OnChange(this);
  return true;
}

bool TBitmap::LoadFromFile(const std::string& fileName) {
  QImage image;
  // As with bytes, a failed load changes nothing.
  if (!image.load(qt::ToQString(fileName))) return false;
  impl_->Replace(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
  OnChange(this);
  return true;
}

bool TBitmap::SaveToFile(const std::string& fileName) const {
  // Written as PNG whatever the file name's extension says.
  return impl_->Image().save(qt::ToQString(fileName), "PNG");
}

void TBitmap::Assign(const TPersistent& source) {
  if (auto* b = dynamic_cast<const TBitmap*>(&source)) {
    // A deep copy, so that later drawing on either bitmap does not touch the other's pixels.
    impl_->Replace(b->impl_->Image().copy());
    transparent_ = b->transparent_;
    transparentColor_ = b->transparentColor_;
    OnChange(this);
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------

TImageList::TImageList(TComponent* owner) : TComponent(owner), impl_(std::make_unique<TImageListImpl>()) {}

TImageList::~TImageList() = default;

void TImageList::SetSize(int width, int height) {
  // All images share the list's size, so a new size drops them; Clear then fires OnChange. Sizes
  // below 1 are raised to 1, which keeps the division in Add from dividing by zero.
  if (width == width_ && height == height_) return;
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  Clear();
}

int TImageList::Count() const { return static_cast<int>(impl_->images.size()); }

int TImageList::Add(const TBitmap& image, const TBitmap* mask) {
  const QImage& src = image.Impl().Image();
  const QImage* maskImage = mask ? &mask->Impl().Image() : nullptr;
  int first = Count();
  // A wide bitmap is a strip of images: 48 pixels in a list of width 16 make 3, and 40 make 2 with
  // the last 8 columns left out. A bitmap narrower than the list still makes one image,
  // transparent where it has no pixels.
  int pieces = std::max(1, src.width() / width_);
  for (int i = 0; i < pieces; ++i) {
    QImage piece(width_, height_, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    QPainter p(&piece);
    p.drawImage(0, 0, src, i * width_, 0, width_, height_);
    // The painter has to end before the mask changes pixels of the same image directly.
    p.end();
    if (maskImage) {
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
          int mx = i * width_ + x;
          // White in the mask means transparent. Points outside a smaller mask leave the piece as
          // it is.
          if (maskImage->rect().contains(mx, y) && (maskImage->pixel(mx, y) & 0xFFFFFF) == 0xFFFFFF)
            piece.setPixel(x, y, 0);
        }
    }
    impl_->images.push_back(piece.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  OnChange(this);
  // The index of the first new image; the other pieces of a strip follow it.
  return first;
}

int TImageList::AddMasked(const TBitmap& image, TColor maskColor) {
  const QImage& src = image.Impl().Image();
  // Builds a mask by the convention of Add, white where the pixel has the mask colour and black
  // elsewhere, and lets Add cut both. Alpha is left out of the comparison.
  QRgb key = qt::ToQColor(maskColor).rgb() & 0xFFFFFF;
  TBitmap mask(src.width(), src.height());
  QImage maskImage(src.width(), src.height(), QImage::Format_RGB32);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x)
      maskImage.setPixel(x, y, (src.pixel(x, y) & 0xFFFFFF) == key ? 0xFFFFFFFF : 0xFF000000);
  mask.Impl().Replace(maskImage);
  return Add(image, &mask);
}

void TImageList::Delete(int index) {
  // A bad index throws here, while GetBitmap and Draw ignore one. Images after the deleted one
  // move down by one index.
  if (index < 0 || index >= Count()) throw EListError("Image list index out of bounds (" + std::to_string(index) + ")");
  impl_->images.erase(impl_->images.begin() + index);
  OnChange(this);
}

void TImageList::Clear() {
  impl_->images.clear();
  OnChange(this);
}

void TImageList::GetBitmap(int index, TBitmap& bitmap) const {
  // With a bad index the bitmap keeps what it had.
  if (index < 0 || index >= Count()) return;
  bitmap.Impl().Replace(impl_->images[static_cast<std::size_t>(index)].convertToFormat(QImage::Format_ARGB32));
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  QPainter* p = canvas.Impl().Painter();
  if (!p) return;
  const QImage& image = impl_->images[static_cast<std::size_t>(index)];
  if (enabled) {
    p->drawImage(QPoint(x, y), image);
    return;
  }
  // Greyed: the image's shape in the shadow colour over a highlight offset.
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int yy = 0; yy < grey.height(); ++yy) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(yy));
    for (int xx = 0; xx < grey.width(); ++xx) {
      int g = qGray(line[xx]);
      // Any visible pixel darker than 192 becomes solid shadow colour, and lighter or transparent
      // ones are left out. Pure red has a grey value of 87 and stays; a light grey of 200 goes, so
      // bright backgrounds do not turn into a solid block.
      line[xx] = qAlpha(line[xx]) && g < 192 ? qt::ToQColor(clBtnShadow).rgb() : 0;
    }
  }
  p->drawImage(QPoint(x, y), grey);
}

namespace {

// An image list's pictures in the component stream: the list's width and
// height (16-bit), the number of images (32-bit), then each image's rows
// top to bottom, each pixel a 32-bit premultiplied ARGB value (AARRGGBB);
// all little-endian. The byte count must match the header exactly.
struct TImageListPictures {
  static constexpr char kMethod[] = "TImageList.Pictures";
  // A side no image list of the program comes near; it bounds one image.
  static constexpr int kMaxSide = 1024;

  int width = 0;
  int height = 0;
  std::vector<QImage> images;

  static TImageListPictures Decode(const std::string& bytes) {
    TQXByteReader in(bytes.data(), bytes.size(), kMethod);
    TImageListPictures pictures;
    pictures.width = in.U16("Image width");
    pictures.height = in.U16("Image height");
    std::uint32_t count = in.U32("Image count");
    if (pictures.width < 1 || pictures.height < 1 || pictures.width > kMaxSide || pictures.height > kMaxSide)
      in.Fail("Invalid image size %dx%d", {pictures.width, pictures.height});
    // The size check above also keeps this from being 0, since the next step divides by it. Images
    // of 16 by 16 take 1024 bytes, so a count of 3 needs exactly 3072 bytes after the header.
    // Dividing the bytes, rather than multiplying the count, cannot overflow however large the
    // count is.
    std::size_t imageBytes = std::size_t{4} * static_cast<std::size_t>(pictures.width) * static_cast<std::size_t>(pictures.height);
    // Checked before any image is made: the images cost what the bytes hold.
    if (in.Remaining() / imageBytes != count || in.Remaining() % imageBytes != 0)
      in.Fail("%d images of %dx%d do not match %d bytes",
              {static_cast<std::uint64_t>(count), pictures.width, pictures.height,
               static_cast<std::uint64_t>(in.Remaining())});
    pictures.images.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      QImage image(pictures.width, pictures.height, QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < pictures.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pictures.width; ++x) {
          QRgb pixel = in.U32("Pixel");
          // A pixel of 80900000 in hexadecimal, for example, has alpha 128 but red 144 and is
          // refused.
          int alpha = qAlpha(pixel);
          // A premultiplied colour never exceeds its alpha.
          if (qRed(pixel) > alpha || qGreen(pixel) > alpha || qBlue(pixel) > alpha)
            in.Fail("Invalid pixel %d in image %d", {y * pictures.width + x, static_cast<std::uint64_t>(i)});
          line[x] = pixel;
        }
      }
      pictures.images.push_back(std::move(image));
    }
    return pictures;
  }

  std::string Encode() const {
    // The header takes 8 bytes, two for each side and four for the count. Two images of 16 by 16
    // thus make 8 + 2048 = 2056 bytes.
    std::string out(8, '\0');
    auto* head = reinterpret_cast<std::uint8_t*>(out.data());
    PutLE16(head, static_cast<std::uint16_t>(width));
    PutLE16(head + 2, static_cast<std::uint16_t>(height));
    PutLE32(head + 4, static_cast<std::uint32_t>(images.size()));
    // This may move the string's buffer and leave head pointing at the old one, so the header has
    // to be written before it.
    out.reserve(8 + images.size() * 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (const QImage& image : images)
      for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
          std::uint8_t b[4];
          // Written byte by byte in a fixed order, so the stream is the same whatever the
          // machine's own byte order.
          PutLE32(b, line[x]);
          out.append(reinterpret_cast<const char*>(b), 4);
        }
      }
    return out;
  }
};

}  // namespace

std::string TImageList::Pictures() const {
  // An empty list is an empty string, with no header; SetPictures takes that as a call to clear.
  if (impl_->images.empty()) return {};
  // A list larger than its stream layout holds is written as an error,
  // never as a header that does not match the pixels.
  if (width_ > TImageListPictures::kMaxSide || height_ > TImageListPictures::kMaxSide)
    RaiseQXErrorFmt(TImageListPictures::kMethod, this, "Invalid image size %dx%d", {width_, height_});
  TImageListPictures pictures{width_, height_, {}};
  for (const QImage& image : impl_->images)
    pictures.images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return pictures.Encode();
}

void TImageList::CheckPictures(const std::string& bytes) {
  // Decodes everything and drops the result: bad data raises the same error as SetPictures would,
  // with no list involved.
  if (!bytes.empty()) TImageListPictures::Decode(bytes);
}

void TImageList::SetPictures(const std::string& bytes) {
  if (bytes.empty()) {
    Clear();
    return;
  }
  // Decoded before the list is touched, so data that fails to decode leaves the old images in
  // place.
  TImageListPictures pictures = TImageListPictures::Decode(bytes);
  // Has to come before the images are stored, because a new size clears the list. With an
  // unchanged size it does nothing, and the assignment below replaces the old images.
  SetSize(pictures.width, pictures.height);
  impl_->images = std::move(pictures.images);
  OnChange(this);
}

const TMetaClass& TImageList::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TImageList, TComponent>("TImageList", [](TClassBuilder<TImageList>& b) {
    b.Integer("Height", &TImageList::Height, &TImageList::SetHeight).Default(16);
    b.Integer("Width", &TImageList::Width, &TImageList::SetWidth).Default(16);
    // After the size, which clears the list.
    b.Binary("Pictures", &TImageList::Pictures, &TImageList::SetPictures, &TImageList::CheckPictures);
  });
  return meta;
}

}  // namespace qx::platform
