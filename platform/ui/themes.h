// Themes services: whether controls draw themselves in the themed look,
// and the themed elements they draw, painted by the toolkit's style (the
// platform's visual styles). Controls that draw by hand ask ThemesEnabled
// and otherwise use the classic frame controls of the canvas.
#pragma once

#include "platform/ui/graphics.h"

namespace qx::platform {

class TThemeServices {
 public:
  // On unless turned off (a user who prefers the classic look, a test).
  bool ThemesEnabled() const { return enabled_; }
  void SetThemesEnabled(bool on) { enabled_ = on; }
  // Draws the element in r on the canvas; nothing without a surface.
  void DrawElement(TCanvas& canvas, TThemedComboBox element, const TRect& r) const;

 private:
  bool enabled_ = true;
};

TThemeServices& ThemeServices();

}  // namespace qx::platform
