// A 16-byte GUID as Windows lays it out in memory: D1 little-endian 32-bit,
// D2 and D3 little-endian 16-bit, then the 8 bytes of D4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::platform {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  bool operator==(const TGUID&) const = default;

  // The 16 bytes of its memory image, and back.
  std::array<std::uint8_t, 16> ToBytes() const;
  static TGUID FromBytes(const std::uint8_t* bytes);
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string GUIDToString(const TGUID& g);
// Reads exactly that form (either case of hexadecimal digits); anything
// else raises EConvertError.
TGUID StringToGUID(std::string_view text);
// The same without raising: false (out untouched) for a text that is no
// GUID in that form.
bool TryStringToGUID(std::string_view text, TGUID& out);

// A new random GUID (version 4, RFC 4122 variant), from the system's
// random source, as CoCreateGuid makes them.
TGUID CreateGUID();

}  // namespace qx::platform
