// Stored passwords as one-way hashes: the data server keeps the hash of
// each accepted password in its settings, never the password itself.
// Hashes are crypt(3) texts ("$y$..." for yescrypt with a fresh random salt);
// any method the system's libcrypt knows is accepted when verifying.
#pragma once

#include <string>

namespace qx {

// A new hash of password; raises TQXException when the system cannot make
// one.
std::string HashPassword(const std::string& password);
// True when password matches hash; false for a hash that is malformed or
// of an unknown method.
bool VerifyPassword(const std::string& password, const std::string& hash);

}  // namespace qx
