/*
 * Paints a combo box's drop-down button on a canvas in the application's current style.
 * DrawElement turns the element into style state flags, draws the button face, then the arrow over
 * it. ThemeServices gives every caller the same object, so switching themes off in one place does
 * so for all of them.
 */
#include "platform/ui/themes.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"

namespace qx::platform {

TThemeServices& ThemeServices() {
  static TThemeServices services;
  return services;
}

void TThemeServices::DrawElement(TCanvas& canvas, TThemedComboBox element, const TRect& r) const {
  QPainter* p = canvas.Impl().Painter();
  if (!p || r.IsEmpty()) return;
  QStyle* style = QApplication::style();
  // A combo box's drop-down button: a button face and its down arrow.
  QStyleOptionButton face;
  face.rect = qt::ToQRect(r);
  face.palette = QApplication::palette();
  face.state = QStyle::State_Raised;
  switch (element) {
    case TThemedComboBox::tcDropDownButtonDisabled: break;
    case TThemedComboBox::tcDropDownButtonHot: face.state |= QStyle::State_Enabled | QStyle::State_MouseOver; break;
    case TThemedComboBox::tcDropDownButtonPressed:
      // Assigned, not added, so that Raised and Sunken are never set together.
      face.state = QStyle::State_Enabled | QStyle::State_Sunken;
      break;
    case TThemedComboBox::tcDropDownButtonNormal: face.state |= QStyle::State_Enabled; break;
  }
  if (!(face.state & QStyle::State_Enabled)) face.palette.setCurrentColorGroup(QPalette::Disabled);
  p->save();
  style->drawPrimitive(QStyle::PE_PanelButtonCommand, &face, p);
  // The copy keeps the face's state and palette, so the arrow matches it when pressed or disabled.
  QStyleOption arrow = face;
  // Half the shorter side, at least 4: a 17 by 21 button gets 8, a 6 by 6 one gets 4.
  int side = std::max(4, std::min(r.Width(), r.Height()) / 2);
  arrow.rect = QRect(0, 0, side, side);
  arrow.rect.moveCenter(face.rect.center());
  style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, p);
  p->restore();
  canvas.Impl().MarkDirty();
}

}  // namespace qx::platform
