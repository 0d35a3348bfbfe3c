#include "network/password_hash.h"

#include <crypt.h>

#include <array>
#include <memory>
#include <random>

#include "foundation/object.h"

namespace qx {

std::string HashPassword(const std::string& password) {
  std::random_device random;
  std::array<char, 16> salt{};
  for (char& c : salt) c = static_cast<char>(random() & 0xFF);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, salt.data(), static_cast<int>(salt.size()), setting, sizeof setting)) {
    RaiseQXClassError("HashPassword", "TQXDataServer", "Cannot make a password hash");
  }
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), setting, data.get());
  if (!hash || hash[0] == '*') RaiseQXClassError("HashPassword", "TQXDataServer", "Cannot make a password hash");
  return hash;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_r(password.c_str(), hash.c_str(), data.get());
  if (!computed || computed[0] == '*') return false;
  std::string mine(computed);
  if (mine.size() != hash.size()) return false;
  // Every byte is compared, so the time taken does not tell how much of a
  // guess was right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) diff |= static_cast<unsigned char>(mine[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace qx
