#include "tables/storage/block_codec.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/codepage.h"

namespace qx {

namespace {

using Table128 = std::array<std::uint8_t, 128>;

// Windows-1251 to KOI8, the unified Cyrillic page of stored tables. It is
// fixed data rather than a conversion: where KOI8-R and KOI8-U disagree the
// table keeps the letters of both alphabets apart in one page.
constexpr Table128 kWin1251ToKoi8 = {
    0xB1, 0xB2, 0x82, 0xA2, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0xB9, 0x8B, 0xBA, 0xBC, 0xBB, 0xBF,
    0xA1, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA9, 0x9B, 0xAA, 0xAC, 0xAB, 0xAF,
    0xA0, 0xBE, 0xAE, 0xB8, 0x9F, 0xBD, 0xA6, 0xA7, 0xB3, 0x98, 0xB4, 0x9D, 0xAC, 0xAD, 0x9C, 0xB7,
    0xB0, 0xB1, 0xB6, 0xA6, 0xAD, 0xB5, 0xB6, 0x9E, 0xA3, 0xB0, 0xA4, 0x9B, 0xA8, 0xB5, 0xA5, 0xA7,
    0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
    0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xFF, 0xF9, 0xF8, 0xFC, 0xE0, 0xF1,
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1,
};

// Windows byte to the byte of the same character in the partner page; a
// character the partner lacks keeps its byte.
Table128 SameCharacterTable(int windowsPage, int partnerPage) {
  Table128 t{};
  for (int c = 0x80; c <= 0xFF; ++c) {
    std::uint8_t out = static_cast<std::uint8_t>(c);
    char16_t w = platform::ByteToWide(static_cast<std::uint8_t>(c), windowsPage);
    std::uint8_t mapped;
    if (w != 0xFFFD && platform::WideToByte(w, &mapped, partnerPage) && mapped >= 0x80) out = mapped;
    t[c - 0x80] = out;
  }
  return t;
}

Table128 IdentityTable() {
  Table128 t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint8_t>(0x80 + i);
  return t;
}

// Inverse of a forward table: the highest Windows byte mapping to each
// partner byte; a byte nothing maps to stays itself.
Table128 InverseTable(const Table128& forward) {
  Table128 inv{};
  for (int c = 0x80; c <= 0xFF; ++c) inv[forward[c - 0x80] - 0x80] = static_cast<std::uint8_t>(c);
  for (int i = 0; i < 128; ++i)
    if (inv[i] == 0) inv[i] = static_cast<std::uint8_t>(0x80 + i);
  return inv;
}

struct CodecTables {
  // Pairs: 0 = 1250/8859-2, 1 = 1251/KOI8, 2 = 1252/8859-1, 3 = 1257/8859-4.
  Table128 forward[4];
  Table128 inverse[4];
  CodecTables() {
    forward[0] = SameCharacterTable(platform::CP_WINDOWS_1250, platform::CP_ISO_8859_2);
    forward[1] = kWin1251ToKoi8;
    forward[2] = IdentityTable();
    forward[3] = SameCharacterTable(platform::CP_WINDOWS_1257, platform::CP_ISO_8859_4);
    forward[3][0xDB - 0x80] = 0xDB;
    for (int i = 0; i < 4; ++i) inverse[i] = InverseTable(forward[i]);
  }
};

// The translations as 256-entry tables (lower half the identity) per stored
// code page value, so a byte goes through one lookup with no range test.
using Table256 = std::array<std::uint8_t, 256>;
struct FullTables {
  Table256 encode[kCodecMaxCodePage + 2];
  Table256 decode[kCodecMaxCodePage + 2];
};

const CodecTables& Tables() {
  static const CodecTables tables;
  return tables;
}

// Pair index of a code page, -1 for the default page and unknown values.
int PairOf(std::uint8_t codePage) {
  switch (codePage) {
    case 3: case 4: return 0;
    case 1: case 2: return 1;
    case 5: case 6: return 2;
    case 7: case 8: return 3;
    default: return -1;
  }
}

bool IsWindowsPage(std::uint8_t codePage) { return codePage == 1 || codePage == 3 || codePage == 5 || codePage == 7; }

std::mt19937& Random() {
  thread_local std::mt19937 gen(std::random_device{}());
  return gen;
}

}  // namespace

const std::uint8_t* CodecEncodeTable(std::uint8_t codePage) {
  int pair = PairOf(codePage);
  if (pair < 0) return Tables().forward[2].data();
  return IsWindowsPage(codePage) ? Tables().inverse[pair].data() : Tables().forward[pair].data();
}

const std::uint8_t* CodecDecodeTable(std::uint8_t codePage) {
  int pair = PairOf(codePage);
  if (pair < 0) return Tables().forward[2].data();
  return Tables().inverse[pair].data();
}

namespace {

// The counter restarts at 1 every 255 bytes, so a block is walked in runs of
// at most 255 bytes where the counter is simply the position in the run plus
// one; the state (scramble, translate) is fixed per call, so each combination
// gets its own loop without per-byte tests.
constexpr std::uint32_t kCounterRun = 255;

template <bool Scramble, bool Translate>
std::uint8_t EncodeRuns(std::uint8_t* p, const std::uint8_t* permutation, const std::uint8_t* table,
                        std::uint32_t count, std::uint8_t pad) {
  std::uint8_t result = 0;
  for (std::uint32_t start = 0; start < count; start += kCounterRun) {
    const std::uint32_t n = std::min(kCounterRun, count - start);
    std::uint8_t* q = p + start;
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint8_t b = q[j];
      if constexpr (Translate) b = table[b];
      if constexpr (Scramble) b = static_cast<std::uint8_t>(permutation[b] ^ pad ^ static_cast<std::uint8_t>(j + 1));
      q[j] = b;
      result ^= b;
    }
  }
  return result;
}

template <bool Scramble, bool Translate>
std::uint8_t DecodeRuns(std::uint8_t* p, const std::uint8_t* inversePermutation, const std::uint8_t* table,
                        std::uint32_t count, std::uint8_t pad) {
  std::uint8_t result = 0;
  for (std::uint32_t start = 0; start < count; start += kCounterRun) {
    const std::uint32_t n = std::min(kCounterRun, count - start);
    std::uint8_t* q = p + start;
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint8_t b = q[j];
      result ^= b;
      if constexpr (Scramble) b = inversePermutation[static_cast<std::uint8_t>(b ^ pad ^ static_cast<std::uint8_t>(j + 1))];
      if constexpr (Translate) b = table[b];
      q[j] = b;
    }
  }
  return result;
}

}  // namespace

namespace {

Table256 Widen(const std::uint8_t* upper) {
  Table256 t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 128; ++i) t[128 + i] = upper[i];
  return t;
}

const FullTables& Full() {
  static const FullTables full = [] {
    FullTables f;
    // The last slot stands for every value above the known pages.
    for (int cp = 0; cp <= kCodecMaxCodePage + 1; ++cp) {
      f.encode[cp] = Widen(CodecEncodeTable(static_cast<std::uint8_t>(cp)));
      f.decode[cp] = Widen(CodecDecodeTable(static_cast<std::uint8_t>(cp)));
    }
    return f;
  }();
  return full;
}

const std::uint8_t* FullEncodeTable(std::uint8_t codePage) {
  return Full().encode[std::min<int>(codePage, kCodecMaxCodePage + 1)].data();
}

const std::uint8_t* FullDecodeTable(std::uint8_t codePage) {
  return Full().decode[std::min<int>(codePage, kCodecMaxCodePage + 1)].data();
}

}  // namespace

std::uint8_t EncodeBlock(void* buffer, const std::uint8_t* permutation, std::uint32_t count, std::uint8_t key,
                         bool invert, bool scramble, std::uint8_t codePage, bool translate) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (count == 0) return 0;
  // Inverting all bits after the key and counter is one more XOR with FFh.
  const std::uint8_t pad = ScramblePad(key, invert);
  const bool tr = translate && codePage != 0;
  const std::uint8_t* table = tr ? FullEncodeTable(codePage) : nullptr;
  if (scramble)
    return tr ? EncodeRuns<true, true>(p, permutation, table, count, pad)
              : EncodeRuns<true, false>(p, permutation, table, count, pad);
  return tr ? EncodeRuns<false, true>(p, permutation, table, count, pad) : XorChecksum(p, count);
}

std::uint8_t DecodeBlock(void* buffer, const std::uint8_t* inversePermutation, std::uint32_t count,
                         std::uint8_t key, bool invert, bool scramble, std::uint8_t codePage, bool translate) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (count == 0) return 0;
  const std::uint8_t pad = ScramblePad(key, invert);
  const bool tr = translate && codePage != 0;
  const std::uint8_t* table = tr ? FullDecodeTable(codePage) : nullptr;
  if (scramble && !tr) {
    bool nonZero;
    return DecodeScrambled(p, p, inversePermutation, count, pad, nonZero);
  }
  if (scramble) return DecodeRuns<true, true>(p, inversePermutation, table, count, pad);
  return tr ? DecodeRuns<false, true>(p, inversePermutation, table, count, pad) : XorChecksum(p, count);
}

void MakeRandomPermutation(std::uint8_t* table) {
  std::memset(table, 0, 256);
  // Entries 0..254 take 1..255 in random order (a draw already present in
  // entries 0..j, or 0, is drawn again); the final exchange moves the 0 of
  // entry 255 to a random place.
  std::uniform_int_distribution<int> dist(0, 255);
  bool used[256] = {true};  // 0 is always refused: entry j itself is still 0
  for (int j = 0; j < 255; ++j) {
    int v;
    do v = dist(Random());
    while (used[v]);
    used[v] = true;
    table[j] = static_cast<std::uint8_t>(v);
  }
  int k = dist(Random());
  std::swap(table[k], table[255]);
}

void InvertPermutation(const std::uint8_t* permutation, std::uint8_t* inverse) {
  for (int i = 0; i < 256; ++i) inverse[permutation[i]] = static_cast<std::uint8_t>(i);
}

std::uint8_t XorChecksum(const void* buffer, std::size_t count) {
  if (!buffer) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::uint8_t result = 0;
  for (std::size_t i = 0; i < count; ++i) result ^= p[i];
  return result;
}

void TranslateBytes(void* buffer, const std::uint8_t* table, std::size_t count) {
  if (!buffer || !table) return;
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) p[i] = table[p[i]];
}

namespace {

// The password substitution. Printable ASCII (20h-7Fh), the Cyrillic block
// of Windows-1251 (C0h-FFh) and sixteen further letters of 80h-BFh map one
// to one onto this same set of 176 characters, shuffled by a fixed step;
// everything else (control characters, the rest of 80h-BFh) maps to 01h,
// which no accepted character maps to. Changing anything here makes every
// existing password-protected table unreadable.
constexpr std::uint8_t kExtraPasswordChars[16] = {0x80, 0x81, 0x83, 0x90, 0xA1, 0xA2, 0xA5, 0xA8,
                                                  0xAA, 0xAF, 0xB2, 0xB3, 0xB4, 0xB8, 0xBA, 0xBF};
constexpr std::uint8_t kPasswordOther = 0x01;

struct PasswordTable {
  std::array<std::uint8_t, 256> map{};
  PasswordTable() {
    std::uint8_t accepted[176];
    int n = 0;
    for (int c = 0x20; c <= 0x7F; ++c) accepted[n++] = static_cast<std::uint8_t>(c);
    for (std::uint8_t c : kExtraPasswordChars) accepted[n++] = c;
    for (int c = 0xC0; c <= 0xFF; ++c) accepted[n++] = static_cast<std::uint8_t>(c);
    map.fill(kPasswordOther);
    // 61 is prime to 176, so i -> (61 i + 97) mod 176 is a bijection.
    for (int i = 0; i < n; ++i) map[accepted[i]] = accepted[(61 * i + 97) % n];
  }
};

}  // namespace

std::string EncodePassword(std::string_view password) {
  static const PasswordTable table;
  std::string out(password.size(), '\0');
  for (std::size_t i = 0; i < password.size(); ++i)
    out[i] = static_cast<char>(table.map[static_cast<std::uint8_t>(password[i])]);
  return out;
}

void FillReservedBytes(void* buffer, std::size_t lastIndex) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uniform_int_distribution<int> dist(0, 255);
  for (std::size_t i = 0; i <= lastIndex; ++i) p[i] = static_cast<std::uint8_t>(dist(Random()));
}

}  // namespace qx
