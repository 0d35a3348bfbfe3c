// Small builders the client's windows make their areas with.
#pragma once

#include "platform/ui/extctrls.h"

namespace qx::client {

// A borderless, captionless panel named name on parent, aligned as given;
// size is its width when it lies at a side, its height when at the top or
// bottom, and unused when it fills the rest.
platform::TPanel* NewPanel(platform::TComponent* owner, platform::TWinControl* parent, const char* name,
                           platform::TAlign align, int size);

}  // namespace qx::client
