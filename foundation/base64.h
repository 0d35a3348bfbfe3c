// Base64 text of byte strings (standard alphabet, "=" filling the last
// group).
#pragma once

#include <string>
#include <string_view>

namespace qx {

// The MIME form: a CR LF after every 76 characters, also after a last line
// of exactly 76.
std::string EncodeBase64(std::string_view s);
// One line without breaks, for header values such as the proxy's Basic
// authorisation, which a long user name and password must not split.
std::string EncodeBase64Line(std::string_view s);

}  // namespace qx
