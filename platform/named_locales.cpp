/*
 * Maps an exactly matched locale name to a variation of the defaults; an unknown name leaves out
 * untouched.
 */
#include "platform/named_locales.h"

namespace qx::platform {

bool NamedFormatSettings(const std::string& name, TFormatSettings& out) {
  if (name == "ru-RU") {
    out = DefaultFormatSettings();
    return true;
  }
  if (name == "ru-UA") {
    out = DefaultFormatSettings();
    out.CurrencyString.clear();
    return true;
  }
  return false;
}

}  // namespace qx::platform
