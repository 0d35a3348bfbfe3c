#include "network/password_hash.h"

#include "foundation/object.h"
#include "platform/password_crypt.h"

namespace qx {

std::string HashPassword(const std::string& password) {
  const std::string setting = platform::NewPasswordSetting();
  const std::string hash = setting.empty() ? std::string() : platform::CryptPassword(password, setting);
  if (hash.empty()) RaiseQXClassError("HashPassword", "TQXDataServer", "Cannot make a password hash");
  return hash;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  const std::string mine = platform::CryptPassword(password, hash);
  if (mine.empty()) return false;
  if (mine.size() != hash.size()) return false;
  // Every byte is compared, so the time taken does not tell how much of a
  // guess was right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) diff |= static_cast<unsigned char>(mine[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace qx
