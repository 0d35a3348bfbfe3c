/*
 * Converts GUIDs between their fields, their 16-byte memory image and their braced text, and makes
 * random ones. The byte conversions use shifts, so the result doesn't depend on the host's byte
 * order. Parsing has one implementation, TryStringToGUID, which StringToGUID wraps to raise on
 * failure.
 */
#include "platform/guid.h"

#include <cstdio>
#include <random>

#include "platform/conversion_error.h"

namespace qx::platform {

std::array<std::uint8_t, 16> TGUID::ToBytes() const {
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(D1 >> (8 * i));
  b[4] = static_cast<std::uint8_t>(D2);
  b[5] = static_cast<std::uint8_t>(D2 >> 8);
  b[6] = static_cast<std::uint8_t>(D3);
  b[7] = static_cast<std::uint8_t>(D3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = D4[i];
  return b;
}

TGUID TGUID::FromBytes(const std::uint8_t* b) {
  TGUID g;
  // Each byte is widened to unsigned 32 bits first; otherwise b[3] << 24 would shift into the sign
  // bit of an int. The caller must supply 16 readable bytes, since no length is passed.
  g.D1 = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  g.D2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
  g.D3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

std::string GUIDToString(const TGUID& g) {
  // The text takes 38 characters and its terminating NUL, so it fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool TryStringToGUID(std::string_view text, TGUID& out) {
  // 38 is two braces, 32 digits and four dashes. This check keeps each later text[pos++] in range,
  // as the reads below cover exactly positions 1 to 36.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::size_t pos = 1;
  bool sound = true;
  // Reads the next digits from the shared pos, so the calls must follow the text's order. A bad
  // digit counts as 0 and clears sound, and parsing runs on to the single check at the end. "1F"
  // gives 1 << 4 | 15 = 31.
  auto hex = [&](int digits) -> std::uint64_t {
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
      int d = HexDigit(text[pos++]);
      if (d < 0) sound = false;
      v = v << 4 | static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    return v;
  };
  auto dash = [&] {
    if (text[pos++] != '-') sound = false;
  };
  TGUID g;
  g.D1 = static_cast<std::uint32_t>(hex(8));
  dash();
  g.D2 = static_cast<std::uint16_t>(hex(4));
  dash();
  g.D3 = static_cast<std::uint16_t>(hex(4));
  dash();
  g.D4[0] = static_cast<std::uint8_t>(hex(2));
  g.D4[1] = static_cast<std::uint8_t>(hex(2));
  dash();
  for (int i = 2; i < 8; ++i) g.D4[i] = static_cast<std::uint8_t>(hex(2));
  if (sound) out = g;
  return sound;
}

TGUID StringToGUID(std::string_view text) {
  TGUID g;
  if (!TryStringToGUID(text, g)) throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
  return g;
}

TGUID CreateGUID() {
  std::random_device random;
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  TGUID g = TGUID::FromBytes(b.data());
  // The top four bits of D3 hold the version: 0xABCD becomes 0x4BCD.
  g.D3 = static_cast<std::uint16_t>((g.D3 & 0x0FFF) | 0x4000);          // version 4
  // The top two bits become binary 10, so 0xFF turns into 0xBF.
  g.D4[0] = static_cast<std::uint8_t>((g.D4[0] & 0x3F) | 0x80);         // the RFC 4122 variant
  return g;
}

}  // namespace qx::platform
