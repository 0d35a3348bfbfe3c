/*
 * Converts text between single-byte code pages, UTF-16 and UTF-8, and folds and compares it.
 * Single-byte work goes through Tables, which resolves page 0 to the current ANSI page and returns
 * lookup arrays that BuildTables fills from iconv on first use. Byte-to-byte conversions pivot
 * through UTF-16; the UTF-8 routines do their own bit work. Byte case folding is a table lookup
 * derived from MapCase, which wide text and collation call directly. Shared state is the atomic
 * ANSI page number and a mutex-guarded table cache.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qx::platform {
namespace {

// Read afresh by each call that passes page 0, so a change takes effect at the next call on any
// thread.
std::atomic<int> g_ansiCodePage{CP_WINDOWS_1251};

// The one list of supported pages: IsSupportedCodePage and BuildTables both rely on nullptr
// meaning "not carried". CP_UTF8 falls to the default, since a multi-byte encoding cannot fit a
// 256-entry table.
const char* IconvName(int codePage) {
  switch (codePage) {
    case CP_WINDOWS_1250: return "CP1250";
    case CP_WINDOWS_1251: return "CP1251";
    case CP_WINDOWS_1252: return "CP1252";
    case CP_WINDOWS_1257: return "CP1257";
    case CP_OEM_866: return "CP866";
    case CP_KOI8_R: return "KOI8-R";
    case CP_KOI8_U: return "KOI8-U";
    case CP_ISO_8859_1: return "ISO-8859-1";
    case CP_ISO_8859_2: return "ISO-8859-2";
    case CP_ISO_8859_4: return "ISO-8859-4";
    default: return nullptr;
  }
}

constexpr char16_t kUndefined = 0xFFFD;
// Lies outside 0..255, so it cannot be confused with a real byte; this is why fromWide holds
// 16-bit entries.
constexpr std::uint16_t kNoByte = 0xFFFF;

// Tables of one single-byte page, built once from iconv.
struct PageTables {
  std::array<char16_t, 256> toWide{};
  std::array<std::uint16_t, 65536> fromWide{};  // kNoByte where absent
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> lower{};
};

// Created once, on first use, and kept for the process. If creation fails, the null handle is kept
// too and MapCase falls back to ASCII letters.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char16_t MapCase(char16_t c, bool upper) {
  locale_t loc = Utf8Locale();
  // Half of a surrogate pair is no character by itself, so it passes through unchanged.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (loc == static_cast<locale_t>(0)) {
    if (upper && c >= u'a' && c <= u'z') return c - 32;
    if (!upper && c >= u'A' && c <= u'Z') return c + 32;
    return c;
  }
  wint_t r = upper ? towupper_l(c, loc) : towlower_l(c, loc);
  // A result that does not fit one UTF-16 unit is dropped in favour of the original character,
  // which keeps text length constant.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

std::unique_ptr<PageTables> BuildTables(int codePage) {
  const char* name = IconvName(codePage);
  if (!name) throw std::invalid_argument("unsupported code page " + std::to_string(codePage));
  // Naming the byte order explicitly keeps iconv from writing a byte order mark ahead of the
  // character.
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot open ") + name);
  auto t = std::make_unique<PageTables>();
  // Zero is a valid byte, so without this fill each absent character would seem to map to byte 0.
  t->fromWide.fill(kNoByte);
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Resets the conversion state, so a byte that failed to decode cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t w = kUndefined;
    // Accepts a byte only if it produced exactly one UTF-16 unit, two bytes of output; anything
    // else leaves it undefined.
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<size_t>(-1) && outLeft == sizeof out - 2) {
      // Low byte first, whatever the host order: byte 0xC0 of page 1251 yields 10 04, which
      // becomes U+0410.
      w = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    }
    t->toWide[b] = w;
    // If two bytes decode to the same character, the lower one wins the reverse mapping. U+FFFD is
    // never entered, so it has no byte.
    if (w != kUndefined && t->fromWide[w] == kNoByte) t->fromWide[w] = static_cast<std::uint16_t>(b);
  }
  iconv_close(cd);
  // Needs the finished fromWide, hence the second pass. In page 1251, 0xE0 is U+0430, its upper
  // case is U+0410, and that maps back to 0xC0. A byte whose case partner is missing from the page
  // keeps its own value, as ÿ does in ISO-8859-1, which has no Ÿ.
  for (int b = 0; b < 256; ++b) {
    t->upper[b] = t->lower[b] = static_cast<std::uint8_t>(b);
    char16_t w = t->toWide[b];
    if (w == kUndefined) continue;
    std::uint16_t u = t->fromWide[MapCase(w, true)];
    std::uint16_t l = t->fromWide[MapCase(w, false)];
    if (u != kNoByte) t->upper[b] = static_cast<std::uint8_t>(u);
    if (l != kNoByte) t->lower[b] = static_cast<std::uint8_t>(l);
  }
  return t;
}

const PageTables& Tables(int codePage) {
  // Resolved before the per-thread check, so that the check compares real page numbers and notices
  // a changed ANSI page.
  if (codePage == 0) codePage = g_ansiCodePage.load();
  // Case mapping runs per character (field names on every field access):
  // each thread remembers the page it used last, so the common call takes
  // no lock. Tables once built are never dropped, so the pointer stays good.
  thread_local int lastPage = -1;
  thread_local const PageTables* last = nullptr;
  if (codePage == lastPage) return *last;
  static std::mutex mu;
  static std::map<int, std::unique_ptr<PageTables>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(codePage);
  // Building under the lock keeps two threads from building the same page. If BuildTables throws,
  // nothing is cached and the thread's remembered page stays as it was.
  if (it == cache.end()) it = cache.emplace(codePage, BuildTables(codePage)).first;
  lastPage = codePage;
  last = it->second.get();
  return *last;
}

}  // namespace

int AnsiCodePage() { return g_ansiCodePage.load(); }

void SetAnsiCodePage(int codePage) {
  // Rejecting a bad page here keeps it from surfacing later in each call that uses page 0. Zero
  // itself is rejected too, as it has no iconv name.
  if (!IsSupportedCodePage(codePage)) throw std::invalid_argument("unsupported ANSI code page");
  g_ansiCodePage.store(codePage);
}

int OemCodePage() {
  // Only the Cyrillic pairing matters to this system; the Western pages pair
  // with 850 on Windows, which we do not carry, so they keep 866 as well.
  return CP_OEM_866;
}

bool IsSupportedCodePage(int codePage) { return IconvName(codePage) != nullptr; }

char16_t ByteToWide(std::uint8_t b, int codePage) { return Tables(codePage).toWide[b]; }

// Writes *out in both cases, so the return value is the sole sign that a substitution took place.
bool WideToByte(char16_t w, std::uint8_t* out, int codePage, char defaultChar) {
  std::uint16_t b = Tables(codePage).fromWide[w];
  if (b == kNoByte) {
    *out = static_cast<std::uint8_t>(defaultChar);
    return false;
  }
  *out = static_cast<std::uint8_t>(b);
  return true;
}

std::u16string AnsiToWide(std::string_view text, int codePage) {
  const PageTables& t = Tables(codePage);
  std::u16string r(text.size(), u'\0');
  // The cast matters where char is signed: 0xC0 would otherwise become index -64.
  for (size_t i = 0; i < text.size(); ++i) r[i] = t.toWide[static_cast<std::uint8_t>(text[i])];
  return r;
}

// Works by UTF-16 unit, so the output has as many bytes as the input has units; a surrogate pair
// becomes two default characters.
std::string WideToAnsi(std::u16string_view text, int codePage, char defaultChar) {
  const PageTables& t = Tables(codePage);
  std::string r(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    std::uint16_t b = t.fromWide[text[i]];
    r[i] = b == kNoByte ? defaultChar : static_cast<char>(b);
  }
  return r;
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string r;
  // Enough for any input, since no UTF-8 sequence gives more UTF-16 units than it has bytes.
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    // The lead byte gives the length and the top bits of the code point. For Ё, D0 81: D0 leaves
    // 0x10, and adding the six bits of 81 gives 0x401.
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { r.push_back(kUndefined); ++i; continue; }
    // A sequence cut off by the end of the text costs one U+FFFD per byte: a final E2 82 yields
    // two.
    if (i + len > s.size()) { r.push_back(kUndefined); ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point that needs each length. It rejects overlong forms such as C0 80, which
    // would decode to 0.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      r.push_back(kUndefined);
      // Skips just the lead byte, so a valid character right after it survives: E2 41 42 gives
      // U+FFFD, "A", "B".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Example: U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return r;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string r;
  r.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t cp = w[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      // Reverses the split in Utf8ToWide: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i consumes the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kUndefined;
    }
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

std::string Utf8ToAnsi(std::string_view text, int codePage) { return WideToAnsi(Utf8ToWide(text), codePage); }
std::string AnsiToUtf8(std::string_view text, int codePage) { return WideToUtf8(AnsiToWide(text, codePage)); }

// The result has the length of the input. A byte undefined in fromPage becomes U+FFFD on the way
// and so ends as defaultChar.
std::string ConvertCodePage(std::string_view text, int fromPage, int toPage, char defaultChar) {
  return WideToAnsi(AnsiToWide(text, fromPage), toPage, defaultChar);
}

char AnsiUpper(char c) { return static_cast<char>(Tables(0).upper[static_cast<std::uint8_t>(c)]); }
char AnsiLower(char c) { return static_cast<char>(Tables(0).lower[static_cast<std::uint8_t>(c)]); }

std::string AnsiUpperCase(std::string_view text) {
  // Fetched once, so the whole string is folded by one page even if the ANSI page changes
  // meanwhile.
  const PageTables& t = Tables(0);
  std::string r(text);
  for (auto& c : r) c = static_cast<char>(t.upper[static_cast<std::uint8_t>(c)]);
  return r;
}

std::string AnsiLowerCase(std::string_view text) {
  const PageTables& t = Tables(0);
  std::string r(text);
  for (auto& c : r) c = static_cast<char>(t.lower[static_cast<std::uint8_t>(c)]);
  return r;
}

bool SameIdent(std::string_view a, std::string_view b) {
  // A valid shortcut because folding maps one byte to one byte and never changes the length.
  if (a.size() != b.size()) return false;
  const PageTables& t = Tables(0);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (t.upper[static_cast<std::uint8_t>(a[i])] != t.upper[static_cast<std::uint8_t>(b[i])]) return false;
  return true;
}

char16_t WideUpper(char16_t c) { return MapCase(c, true); }
char16_t WideLower(char16_t c) { return MapCase(c, false); }

std::u16string WideUpperCase(std::u16string_view text) {
  std::u16string r(text);
  for (auto& c : r) c = MapCase(c, true);
  return r;
}

std::array<char16_t, 256> AnsiWideUnits(bool upperCase) {
  const PageTables& t = Tables(0);
  std::array<char16_t, 256> units{};
  // Folds the byte first and widens it afterwards, so a letter whose upper case is missing from
  // the page keeps its own unit.
  for (int b = 0; b < 256; ++b) units[static_cast<std::size_t>(b)] = t.toWide[upperCase ? t.upper[b] : b];
  return units;
}

std::string AnsiToOem(std::string_view text) { return ConvertCodePage(text, 0, OemCodePage()); }
std::string OemToAnsi(std::string_view text) { return ConvertCodePage(text, OemCodePage(), 0); }

namespace {

// Primary weight of one UTF-16 code unit (after folding to upper case).
// Classes: 0 controls/blanks/punctuation, 1 digits, 2 Latin, 3 Greek,
// 4 Cyrillic, 5 everything else.
std::uint32_t PrimaryWeight(char16_t c) {
  char16_t u = MapCase(c, true);
  // The class sits above bit 20, so it outranks any value v, which must stay below 0x100000.
  auto cls = [](std::uint32_t k, std::uint32_t v) { return (k << 20) | v; };
  if (u >= u'0' && u <= u'9') return cls(1, u);
  if (u >= u'A' && u <= u'Z') return cls(2, u);
  if ((u >= 0x00C0 && u <= 0x024F) && u != 0x00D7 && u != 0x00F7) {
    // Accented Latin letters sort with their base letter, after it.
    static const char kBase[] =
        "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";
    if (u <= 0x00FF) return cls(2, (static_cast<std::uint32_t>(kBase[u - 0xC0]) << 8) | (u & 0xFF));
    return cls(2, 0x7F00 | (u & 0xFF));
  }
  if (u >= 0x0370 && u <= 0x03FF) return cls(3, u);
  if (u >= 0x0400 && u <= 0x04FF) {
    // Alphabet order: letters of the Russian range by code point, with the
    // extra letters placed right after the letter they extend.
    auto after = [&](char16_t base, int k) { return cls(4, (static_cast<std::uint32_t>(base) << 4) | k); };
    switch (u) {
      case 0x0401: return after(0x0415, 1);  // Ё after Е
      case 0x0404: return after(0x0415, 2);  // Є after Е, Ё
      case 0x0490: return after(0x0413, 1);  // Ґ after Г
      case 0x0406: return after(0x0418, 1);  // І after И
      case 0x0407: return after(0x0418, 2);  // Ї after І
      case 0x040E: return after(0x0423, 1);  // Ў after У
      default: break;
    }
    if (u >= 0x0410 && u <= 0x042F) return after(u, 0);
    // 0xF000 puts the remaining Cyrillic letters after Я, whose value is 0x42F0.
    return cls(4, 0xF000 | u);
  }
  if (u < 0x0080 || (u >= 0x0080 && u < 0x00C0)) return cls(0, u);
  return cls(5, u);
}

// Compares in three stages: weights over the common length, then length, then case. Case thus
// decides only between texts that are otherwise equal: "Ab" sorts before "ac" despite its capital.
// One body serves bytes and UTF-16; toWide can run twice on a character, so it must be a pure
// mapping.
template <class View, class ToWide>
int CompareImpl(View a, View b, bool ignoreCase, ToWide toWide) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    std::uint32_t wa = PrimaryWeight(toWide(a[i])), wb = PrimaryWeight(toWide(b[i]));
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ignoreCase) return 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t ca = toWide(a[i]), cb = toWide(b[i]);
    if (ca == cb) continue;
    // A character counts as lower case if lowering leaves it unchanged, which also holds for
    // digits and punctuation.
    bool la = MapCase(ca, false) == ca, lb = MapCase(cb, false) == cb;
    if (la != lb) return la ? -1 : 1;  // lower case first
    return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace

int CompareWideCollated(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return CompareImpl(a, b, ignoreCase, [](char16_t c) { return c; });
}

int CompareAnsiCollated(std::string_view a, std::string_view b, bool ignoreCase) {
  const PageTables& t = Tables(0);
  return CompareImpl(a, b, ignoreCase, [&t](char c) { return t.toWide[static_cast<std::uint8_t>(c)]; });
}

}  // namespace qx::platform
