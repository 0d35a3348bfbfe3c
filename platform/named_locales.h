// The locales a deployment may name for the process's format settings
// (platform/locale_settings.h), by their Windows names.
#pragma once

#include <string>

#include "platform/locale_settings.h"

namespace qx::platform {

// The settings of a named locale, or false for a name it does not know:
// "ru-RU" the defaults; "ru-UA" Russian texts with the same number and date
// formats and no currency sign, for programs that show amounts of more than
// one currency and name the currency beside each. The time zone is left
// empty (the machine's).
bool NamedFormatSettings(const std::string& name, TFormatSettings& out);

}  // namespace qx::platform
