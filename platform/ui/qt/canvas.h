// Toolkit side only: the canvas over a QPainter, and the images behind
// bitmaps and image lists.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "platform/ui/graphics.h"

namespace qx::platform {

class TCanvasImpl {
 public:
  explicit TCanvasImpl(TCanvas& owner) : owner_(owner) {}
  ~TCanvasImpl();

  // A painter of a widget being painted (not owned), for the paint's time.
  void Attach(QPainter* painter);
  void Detach();
  // A canvas over an image paints through its own painter, begun at the
  // first drawing and ended before the image is read.
  void SetImage(QImage* image);
  void EndImagePainting();
  QImage* Image() const { return image_; }

  // The painter with the canvas's pen, brush and font applied; nullptr when
  // there is no surface.
  QPainter* Painter();
  QFontMetrics Metrics() const;
  QFont CurrentFont() const;
  void MarkDirty() { dirty_ = true; }

 private:
  TCanvas& owner_;
  QPainter* painter_ = nullptr;
  std::unique_ptr<QPainter> own_;
  QImage* image_ = nullptr;
  bool dirty_ = true;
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
