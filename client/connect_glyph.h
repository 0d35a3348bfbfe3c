// The picture of the main window's connect button: a plug, drawn here as
// a pixel picture of the project's own.
#pragma once

#include "platform/ui/graphics.h"

namespace qx::client {

// 16 x 16; the ground (fuchsia) is the transparent colour.
void DrawConnectGlyph(platform::TBitmap& bitmap);

}  // namespace qx::client
