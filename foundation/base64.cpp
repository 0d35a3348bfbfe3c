/*
 * Turns byte strings into Base64 text, taking three input bytes at a time and giving four
 * characters. Both public functions run one encoder and differ only in whether it breaks lines.
 */
#include "foundation/base64.h"

#include <cstdint>

namespace qx {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMimeLine = 76;

std::string Encode(std::string_view s, bool mimeLines) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  std::size_t chars = (s.size() + 2) / 3 * 4;
  out.reserve(chars + (mimeLines ? chars / kMimeLine * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (mimeLines && ++column == kMimeLine) {
      out += "\r\n";
      column = 0;
    }
  };
  for (std::size_t i = 0; i < s.size(); i += 3) {
    // Absent bytes stay zero bits: the single byte 0x4D gives "TQ==".
    std::uint32_t n = static_cast<std::uint8_t>(s[i]) << 16;
    std::size_t have = s.size() - i;
    if (have > 1) n |= static_cast<std::uint8_t>(s[i + 1]) << 8;
    if (have > 2) n |= static_cast<std::uint8_t>(s[i + 2]);
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put(have > 1 ? kAlphabet[(n >> 6) & 63] : '=');
    put(have > 2 ? kAlphabet[n & 63] : '=');
  }
  return out;
}

}  // namespace

std::string EncodeBase64(std::string_view s) { return Encode(s, true); }
std::string EncodeBase64Line(std::string_view s) { return Encode(s, false); }

}  // namespace qx
