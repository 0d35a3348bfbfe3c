// The system's one-way password hashing (libcrypt, crypt(3) texts): a fresh
// setting with a random salt, and the hash of a password under a setting or
// a stored hash. What a hash means to the data server, and how a stored one
// is compared, is network/password_hash.h's.
#pragma once

#include <string>

namespace qx::platform {

// A new yescrypt setting ("$y$...") with a random salt; empty when the
// library cannot make one.
std::string NewPasswordSetting();
// The crypt(3) text of password under setting (a new setting, or a stored
// hash to check against); empty when the library refuses the setting.
std::string CryptPassword(const std::string& password, const std::string& setting);

}  // namespace qx::platform
