// The platform's message icons (error, warning, information, question), as
// the toolkit's style draws them, for windows that show one beside a text.
#pragma once

#include "platform/ui/graphics.h"

namespace qx::platform {

enum class TSystemIcon { Error, Warning, Information, Question };

// Adds the icon at the list's size, see-through where the icon is; answers
// its index.
int AddSystemIcon(TImageList& list, TSystemIcon icon);

}  // namespace qx::platform
