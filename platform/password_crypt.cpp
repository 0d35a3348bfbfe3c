/*
 * Wraps libcrypt: one function makes a salted setting, the other hashes under it, and both report
 * failure as empty text.
 */
#include "platform/password_crypt.h"

#include <crypt.h>

#include <array>
#include <memory>
#include <random>

namespace qx::platform {

std::string NewPasswordSetting() {
  std::random_device random;
  std::array<char, 16> salt{};
  for (char& c : salt) c = static_cast<char>(random() & 0xFF);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 selects the library's default cost.
  if (!crypt_gensalt_rn("$y$", 0, salt.data(), static_cast<int>(salt.size()), setting, sizeof setting)) return {};
  return setting;
}

std::string CryptPassword(const std::string& password, const std::string& setting) {
  // Private zeroed working space lets calls run concurrently; its size suits the heap better than
  // the stack.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), setting.c_str(), data.get());
  // A refused setting gives a text starting with '*' (or nothing).
  if (!hash || hash[0] == '*') return {};
  return hash;
}

}  // namespace qx::platform
