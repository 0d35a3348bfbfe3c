/*
 * Paints one of the style's message icons into an image of the list's size and adds it to the list
 * as a bitmap.
 */
#include "platform/ui/system_icons.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include "platform/ui/forms.h"
#include "platform/ui/qt/canvas.h"

namespace qx::platform {

int AddSystemIcon(TImageList& list, TSystemIcon icon) {
  TApplication::Instance().Initialize();
  QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
  switch (icon) {
    case TSystemIcon::Error: kind = QStyle::SP_MessageBoxCritical; break;
    case TSystemIcon::Warning: kind = QStyle::SP_MessageBoxWarning; break;
    case TSystemIcon::Question: kind = QStyle::SP_MessageBoxQuestion; break;
    case TSystemIcon::Information: break;
  }
  QImage image(list.Width(), list.Height(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the icon need not cover them all.
  image.fill(Qt::transparent);
  {
    // The painter's scope ends before the image is converted, so painting is finished by then.
    QPainter p(&image);
    QApplication::style()->standardIcon(kind).paint(&p, image.rect());
  }
  TBitmap bitmap;
  bitmap.Impl().Replace(image.convertToFormat(QImage::Format_ARGB32));
  return list.Add(bitmap);
}

}  // namespace qx::platform
