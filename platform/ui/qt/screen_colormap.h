// Toolkit side only. Never included by a header outside platform/ui/qt/.
#pragma once

namespace qx::platform {

// Under X, gives every window the program creates on the screen's default
// visual the screen's default colormap. The toolkit makes a colormap of its
// own for that visual and puts every window on it; a reader of the screen
// that follows colormaps (xwd -root, xwd -id) then takes the program's
// windows for a second visual and reads some of them back black although
// the screen shows them drawn. Nothing changes for a window on another
// visual (a translucent or GL one) or on another platform. Called once, after
// the toolkit's application exists.
void UseScreenColormapForWindows();

}  // namespace qx::platform
