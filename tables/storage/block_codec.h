// The block codec of the table engine: turns the bytes of one field value,
// blob block or key element into their stored form and back, in place.
//
// Two independent steps: a translation of the upper-half bytes of text
// between a Windows code page and its partner page (used only when the
// table's stored code page and the one asked of it differ), and a
// scrambling of every byte through the table's permutation, its key byte
// and a position counter that runs 1..255 from the start of every call,
// optionally followed by inverting all bits. Both block operations return
// the XOR of the stored-form bytes, which the record store keeps as a check
// byte.
//
// Also here: the permutation generator and its inversion, plain XOR
// checksums, byte substitution through a table (the network layer's frame
// substitution), the password substitution and the reserved-byte filler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/byte_order.h"

namespace qx {

using TQXPermutation = std::array<std::uint8_t, 256>;

// Code page values as stored in table headers (the TQXCodePage ordinals):
// 0 default, 1 Windows-1251, 2 KOI8, 3 Windows-1250, 4 ISO 8859-2,
// 5 Windows-1252, 6 ISO 8859-1, 7 Windows-1257, 8 ISO 8859-4.
inline constexpr std::uint8_t kCodecMaxCodePage = 8;

// Stored form of count bytes at buffer. Returns the XOR of the output bytes
// (0 for a count of 0). Translation applies when translate is set, codePage
// is not 0 and the byte is 80h or above; scrambling when scramble is set.
std::uint8_t EncodeBlock(void* buffer, const std::uint8_t* permutation, std::uint32_t count, std::uint8_t key,
                         bool invert, bool scramble, std::uint8_t codePage, bool translate);
// Plain form of count stored bytes; the inverse of EncodeBlock for the same
// block boundaries. Returns the XOR of the input (stored) bytes.
std::uint8_t DecodeBlock(void* buffer, const std::uint8_t* inversePermutation, std::uint32_t count,
                         std::uint8_t key, bool invert, bool scramble, std::uint8_t codePage, bool translate);

// The 128-entry table (indexed by byte - 80h) that EncodeBlock and
// DecodeBlock translate through for a code page. For a partner page
// (KOI8, ISO 8859-2, -1, -4) encoding maps Windows bytes to the partner's
// and decoding maps back; a Windows page, standing for text that arrives in
// or must leave as the partner's bytes, maps partner bytes to Windows ones
// in both directions. Code page 0 and values above 8 give the identity.
const std::uint8_t* CodecEncodeTable(std::uint8_t codePage);
const std::uint8_t* CodecDecodeTable(std::uint8_t codePage);

// The byte every scrambled position is XORed with besides its counter.
inline std::uint8_t ScramblePad(std::uint8_t key, bool invert) {
  return static_cast<std::uint8_t>(key ^ (invert ? 0xFF : 0x00));
}

// DecodeBlock of a scrambled block without translation, from src to dst
// (which may be the same place), for the record reader's inner loop.
// Returns the XOR of the stored bytes; nonZero tells whether any plain byte
// is not 0 (so the reader need not read the plain bytes back).
inline std::uint8_t DecodeScrambled(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* inversePermutation,
                                    std::uint32_t count, std::uint8_t pad, bool& nonZero) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
  // The counters 1..8 of eight bytes in a row, lowest byte first.
  constexpr std::uint64_t kCounters = 0x0807060504030201ull;
  const std::uint64_t padWord = kEachByte * pad;
  std::uint64_t sumWord = 0, anyWord = 0;
  std::uint8_t result = 0, any = 0;
  // The counter restarts at 1 every 255 bytes.
  for (std::uint32_t start = 0; start < count; start += 255) {
    const std::uint32_t n = count - start < 255 ? count - start : 255;
    const std::uint8_t* s = src + start;
    std::uint8_t* d = dst + start;
    std::uint32_t j = 0;
    // Eight bytes at a time, their counters j + 1 .. j + 8 (below 256 in a
    // run) added to the eight lanes at once.
    for (; j + 8 <= n; j += 8) {
      const std::uint64_t stored = GetLE64(s + j);
      sumWord ^= stored;
      const std::uint64_t x = stored ^ padWord ^ (kCounters + kEachByte * j);
      std::uint64_t plain = 0;
      for (int k = 0; k < 8; ++k)
        plain |= static_cast<std::uint64_t>(inversePermutation[static_cast<std::uint8_t>(x >> (8 * k))]) << (8 * k);
      anyWord |= plain;
      PutLE64(d + j, plain);
    }
    for (; j < n; ++j) {
      const std::uint8_t b = s[j];
      result ^= b;
      const std::uint8_t plain = inversePermutation[static_cast<std::uint8_t>(b ^ pad ^ static_cast<std::uint8_t>(j + 1))];
      any |= plain;
      d[j] = plain;
    }
  }
  sumWord ^= sumWord >> 32;
  sumWord ^= sumWord >> 16;
  sumWord ^= sumWord >> 8;
  nonZero = any != 0 || anyWord != 0;
  return static_cast<std::uint8_t>(result ^ static_cast<std::uint8_t>(sumWord));
}

// A pseudo-random permutation of 0..255.
void MakeRandomPermutation(std::uint8_t* table);
// inverse[permutation[i]] = i for every i.
void InvertPermutation(const std::uint8_t* permutation, std::uint8_t* inverse);
// XOR of count bytes; 0 for a count of 0 or no buffer.
std::uint8_t XorChecksum(const void* buffer, std::size_t count);
// Every byte b becomes table[b]; nothing for a count of 0 or no buffer.
void TranslateBytes(void* buffer, const std::uint8_t* table, std::size_t count);

// The stored form of a table password (ANSI text): the same length, each
// character through a fixed substitution. The substitution is obfuscation
// only; a stored password must never be logged or shown.
std::string EncodePassword(std::string_view password);

// Writes lastIndex + 1 meaningless pseudo-random bytes (reserved header
// ranges; readers never interpret them).
void FillReservedBytes(void* buffer, std::size_t lastIndex);

}  // namespace qx
