/*
 * Implements the string operations of a family of string kinds, which work on std::string or
 * std::u16string text owned by the caller. A caller picks a kind by its Kind() accessor or by code
 * through StringKindOfCode, then calls it directly or through the typed adapters at the end. The
 * shared algorithms are written once in TQXStringKindOps for both character widths, with Require
 * at the head of optional operations. Positions are 1-based with 0 for "not found", and results
 * are usually built in a local and passed through Fit before they are assigned, so the output may
 * be the same object as an input.
 */
#include "foundation/string_kinds.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/byte_order.h"
#include "foundation/object.h"
#include "platform/abstract_error.h"
#include "platform/codepage.h"
#include "platform/os_error.h"

namespace qx {
namespace {

const char kImageTruncated[] = "String image is truncated";
const char kImageLength[] = "Invalid string image length %d";
const char kImageTooLong[] = "String image of %d bytes does not fit %s";

[[noreturn]] void Overflow() { throw platform::EIntOverflow(); }

// Narrows a 64-bit count to the 32-bit range used by the interface. Callers do their sums in 64
// bits first, so an excess raises EIntOverflow here instead of wrapping to a negative length.
std::int32_t CheckedInt32(std::int64_t v) {
  if (v > INT32_MAX || v < INT32_MIN) Overflow();
  return static_cast<std::int32_t>(v);
}

template <class Str>
std::int32_t Len(const Str& s) {
  return CheckedInt32(static_cast<std::int64_t>(s.size()));
}

// Character helpers over the two widths.
char Upper(char c) { return platform::AnsiUpper(c); }
char Lower(char c) { return platform::AnsiLower(c); }
char16_t Upper(char16_t c) { return platform::WideUpper(c); }
char16_t Lower(char16_t c) { return platform::WideLower(c); }

int Collate(const std::string& a, const std::string& b, bool ignoreCase) {
  return platform::CompareAnsiCollated(a, b, ignoreCase);
}
int Collate(const std::u16string& a, const std::u16string& b, bool ignoreCase) {
  return platform::CompareWideCollated(a, b, ignoreCase);
}

// The byte a character is tested by in a character set: wide characters by
// their ANSI byte, '?' when the code page lacks them (as WideCharToMultiByte
// substitutes its default character).
std::uint8_t SetByte(char c) { return static_cast<std::uint8_t>(c); }
std::uint8_t SetByte(char16_t c) {
  std::uint8_t b;
  platform::WideToByte(c, &b);
  return b;
}

// Turns the 16-bit code the interface passes into the kind's own character. For byte kinds only
// the low 8 bits survive, so 0x0141 becomes 0x41.
template <class Ch>
Ch FromCode(char16_t ch) {
  return static_cast<Ch>(ch);
}

template <class Ch>
std::size_t ZLen(const Ch* p) {
  std::size_t n = 0;
  while (p[n]) ++n;
  return n;
}

// Length of a zero-terminated text, at most maxLen characters.
template <class Ch>
std::size_t ZLenMax(const Ch* p, std::size_t maxLen) {
  std::size_t n = 0;
  while (n < maxLen && p[n]) ++n;
  return n;
}

// Byte text has no surrogates; this overload lets LastDelimiter compile unchanged for both widths.
bool IsTrailSurrogate(char c) { (void)c; return false; }
bool IsTrailSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Returns count copies of s, or empty text when count is zero or negative or s is empty. The total
// is checked before anything is reserved, so an oversized request raises without allocating.
template <class Str>
Str Repeat(const Str& s, std::int32_t count) {
  Str r;
  if (count <= 0 || s.empty()) return r;
  std::int64_t total = static_cast<std::int64_t>(s.size()) * count;
  CheckedInt32(total);
  r.reserve(static_cast<std::size_t>(total));
  for (std::int32_t i = 0; i < count; ++i) r += s;
  return r;
}

// 0-based offset of the first occurrence of delimiter in [p, end), or end.
template <class Ch>
const Ch* FindIn(const Ch* p, const Ch* end, const Ch* delim, std::size_t dlen) {
  // An empty delimiter would match everywhere and keep StrSplit on the same spot, so it counts as
  // not found.
  if (dlen == 0) return end;
  // The remaining length is tested before each comparison, so nothing at or past end is read. A
  // real match starts before end, which is why end can stand for "none".
  for (; end - p >= static_cast<std::ptrdiff_t>(dlen); ++p)
    if (std::equal(delim, delim + dlen, p)) return p;
  return end;
}

}  // namespace

// Root.

const TQXStringInterface& TQXStringInterface::Kind() {
  // Built on first use, which C++ makes thread-safe, and shared from then on. The kinds below
  // follow the same pattern, so a kind can be identified by its address.
  static const TQXStringInterface root;
  return root;
}

void TQXStringInterface::NotOffered() { throw platform::EAbstractError(); }

// Returns at the first code that matches this kind and raises otherwise; an empty list therefore
// raises for every kind.
void TQXStringInterface::CheckCompatible(std::initializer_list<int> kinds) const {
  for (int k : kinds)
    if (k == GetStringKind()) return;
  RaiseError(kMsgIncompatibleStringKind, {ClassName()});
}

// ReadFromBuffer goes straight on after its failed checks, so it depends on this call leaving by
// exception.
void TQXStringInterface::RaiseError(const std::string& msg, const TQXArgs& args) const {
  RaiseQXClassError(nullptr, ClassName(), msg, args);
}

// Converts bytes to characters, rounding up so that a partial character still gets room: with
// 2-byte characters, 5 bytes give (5 + 2 - 1) / 2 = 3. The sum is done in 64 bits so a count near
// INT32_MAX does not overflow.
std::int32_t TQXStringInterface::CharCount(std::int32_t bytes) const {
  std::int32_t size = CharSize();
  if (size <= 1) return bytes;  // byte kinds, and UTF-8, which counts bytes
  return static_cast<std::int32_t>((static_cast<std::int64_t>(bytes) + size - 1) / size);
}

std::int32_t TQXStringInterface::ByteCount(std::int32_t count) const {
  std::int32_t size = CharSize();
  // A kind may report a character size of 0; it is counted in bytes here, in line with the early
  // return in CharCount.
  if (size == 0) size = 1;
  return CheckedInt32(static_cast<std::int64_t>(count) * size);
}

std::int32_t TQXStringInterface::ByteLength(const std::string& s) const { return ByteCount(Length(s)); }
std::int32_t TQXStringInterface::ByteLength(const std::u16string& s) const { return ByteCount(Length(s)); }

namespace {
// Writes one image: a width flag in byte 0, the text's byte length as 32-bit little-endian in
// bytes 1 to 4, and the text from byte 5. The buffer's size is not known here, so the caller must
// supply ByteLength(s) plus kStringImageHeader bytes. Returns the bytes written, or 0 for a null
// buffer.
template <class Str>
std::int32_t WriteImage(const TQXStringInterface& kind, void* buffer, const Str& s) {
  if (!buffer) return 0;
  std::int32_t n = kind.ByteLength(s);
  auto* out = static_cast<std::uint8_t*>(buffer);
  // ReadFromBuffer compares this flag with its own IsWide to decide whether it can read the image.
  out[0] = kind.IsWide() ? 1 : 0;
  PutLE32(out + 1, static_cast<std::uint32_t>(n));
  // UTF-16 units are written little-endian whatever the host order.
  if constexpr (sizeof(typename Str::value_type) == 2) {
    for (std::size_t i = 0; i < s.size(); ++i) PutLE16(out + 5 + 2 * i, s[i]);
  } else if (n > 0) {
    std::memcpy(out + 5, s.data(), static_cast<std::size_t>(n));
  }
  return n + kStringImageHeader;
}
}  // namespace

std::int32_t TQXStringInterface::WriteToBuffer(void* buffer, const std::string& s) const {
  return WriteImage(*this, buffer, s);
}
std::int32_t TQXStringInterface::WriteToBuffer(void* buffer, const std::u16string& s) const {
  return WriteImage(*this, buffer, s);
}

// Gives the width flag of an image without reading its text. A null buffer gives 0, the same value
// as a byte-wide image, so callers that must tell them apart have to test the pointer.
std::uint8_t TQXStringInterface::GetBufferKind(const void* buffer) {
  return buffer ? *static_cast<const std::uint8_t*>(buffer) : 0;
}

// Shared operations.

template <class Str>
std::int32_t TQXStringKindOps<Str>::Length(const Str& s) const {
  return Len(s);
}

// Clamps count to 0 through MaxChars instead of raising. Text that grows is filled with zero
// characters.
template <class Str>
void TQXStringKindOps<Str>::SetLength(Str& s, std::int32_t count) const {
  if (count < 0) count = 0;
  if (count > MaxChars()) count = MaxChars();
  s.resize(static_cast<std::size_t>(count));
}

// Takes a size in bytes; an odd size for 2-byte text rounds up, so 5 bytes make 3 characters.
template <class Str>
void TQXStringKindOps<Str>::SetSize(Str& s, std::int32_t bytes) const {
  SetLength(s, CharCount(bytes));
}

// Copies exactly count characters, zeros included, cut to MaxChars. A null buffer or a count of
// zero or less clears s, so count is never taken as "up to the terminator".
template <class Str>
void TQXStringKindOps<Str>::SetString(Str& s, const void* buffer, std::int32_t count) const {
  if (count <= 0 || !buffer) {
    s.clear();
    return;
  }
  if (count > MaxChars()) count = MaxChars();
  s.assign(static_cast<const Ch*>(buffer), static_cast<std::size_t>(count));
}

template <class Str>
void TQXStringKindOps<Str>::LowerCase(const Str& s, Str& result) const {
  Require(kOffersCase);
  // Works on a copy, so s and result may be the same string. The mapping is character by character
  // and leaves the length as it was.
  Str r(s);
  for (auto& c : r) c = Lower(c);
  Fit(r);
  result = std::move(r);
}

template <class Str>
void TQXStringKindOps<Str>::UpperCase(const Str& s, Str& result) const {
  Require(kOffersCase);
  Str r(s);
  for (auto& c : r) c = Upper(c);
  Fit(r);
  result = std::move(r);
}

// Finds sub at or after the 1-based position from, where anything below 1 means the start. With
// sub "b", s "abcb" and from 3, the search starts at offset 2, hits offset 3 and returns 4. Empty
// sub, or from past the end, gives 0.
template <class Str>
std::int32_t TQXStringKindOps<Str>::Pos(const Str& sub, const Str& s, std::int32_t from) const {
  if (sub.empty()) return 0;
  std::size_t start = from <= 1 ? 0 : static_cast<std::size_t>(from) - 1;
  if (start >= s.size()) return 0;
  auto hit = s.find(sub, start);
  return hit == Str::npos ? 0 : CheckedInt32(static_cast<std::int64_t>(hit) + 1);
}

// Takes count characters from the 1-based index. A negative count means the rest of the text, zero
// gives empty text, and an index below 1 is moved to 1 without shortening count.
template <class Str>
void TQXStringKindOps<Str>::Copy(const Str& s, std::int32_t index, Str& result, std::int32_t count) const {
  if (index < 1) index = 1;
  std::size_t start = static_cast<std::size_t>(index) - 1;
  if (start >= s.size() || count == 0) {
    result.clear();
    return;
  }
  std::size_t n = count < 0 ? Str::npos : static_cast<std::size_t>(count);
  Str r = s.substr(start, n);
  Fit(r);
  result = std::move(r);
}

template <class Str>
void TQXStringKindOps<Str>::DupeString(const Str& s, std::int32_t count, Str& result) const {
  // Wide text is repeated as it is: going through the ANSI page would turn
  // every character the page lacks into '?'.
  Str r = Repeat(s, count);
  Fit(r);
  result = std::move(r);
}

template <class Str>
int TQXStringKindOps<Str>::CompareStr(const Str& s1, const Str& s2) const {
  return Collate(s1, s2, false);
}

template <class Str>
int TQXStringKindOps<Str>::CompareText(const Str& s1, const Str& s2) const {
  Require(kOffersCompareText);
  return Collate(s1, s2, true);
}

// Replaces the first occurrence, or every one with rfReplaceAll. Inserted text is not searched
// again, so a replacement that contains the pattern cannot loop. An empty pattern gives back the
// text unreplaced.
template <class Str>
void TQXStringKindOps<Str>::StringReplace(const Str& s, const Str& oldPattern, Str& result, std::uint32_t flags,
                                          const Str& newPattern) const {
  Require(kOffersTextOps);
  if (oldPattern.empty()) {
    Str r(s);
    Fit(r);
    result = std::move(r);
    return;
  }
  const bool ignoreCase = flags & rfIgnoreCase;
  // The search runs on these copies while the output is taken from s, so the kept parts retain
  // their case. That works because Upper maps one character to one, which keeps offsets in
  // searchIn and s equal. For "aXbx", replacing all "x" with "-" ignoring case gives "a-b-".
  Str searchIn(s), pattern(oldPattern);
  if (ignoreCase) {
    for (auto& c : searchIn) c = Upper(c);
    for (auto& c : pattern) c = Upper(c);
  }
  Str r;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto hit = searchIn.find(pattern, at);
    if (hit == Str::npos) break;
    r.append(s, at, hit - at);
    r += newPattern;
    at = hit + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  // Adds what follows the last replacement; with no match, at is still 0 and the whole text is
  // copied.
  if (at < s.size()) r.append(s, at, Str::npos);
  Fit(r);
  result = std::move(r);
}

// Scans from the end and returns the 1-based position of the last character that is in delimiters,
// or 0. For ",;" in "a,b;c" it returns 4. A zero character never counts as a delimiter, even when
// delimiters contains one.
template <class Str>
std::int32_t TQXStringKindOps<Str>::LastDelimiter(const Str& delimiters, const Str& s) const {
  Require(kOffersTextOps);
  for (std::int64_t i = static_cast<std::int64_t>(s.size()) - 1; i >= 0; --i) {
    Ch c = s[static_cast<std::size_t>(i)];
    if (c == 0 || delimiters.find(c) == Str::npos) continue;
    // A trailing surrogate is half of one character: skip it with its
    // leading half so no position falls inside a pair.
    if (IsTrailSurrogate(c)) {
      --i;
      continue;
    }
    return CheckedInt32(i + 1);
  }
  return 0;
}

// Inserts into s itself: an index below 1 means the front, one past the end means append. The
// combined length is checked first, so s is unchanged when the sum overflows.
template <class Str>
void TQXStringKindOps<Str>::Insert(const Str& source, Str& s, std::int32_t index) const {
  if (source.empty()) return;
  std::size_t at = index < 1 ? 0 : static_cast<std::size_t>(index) - 1;
  if (at > s.size()) at = s.size();
  CheckedInt32(static_cast<std::int64_t>(s.size()) + static_cast<std::int64_t>(source.size()));
  s.insert(at, source);
  Fit(s);
}

// Does nothing when index lies outside the text or count is not positive. A count that reaches
// past the end removes just what is there.
template <class Str>
void TQXStringKindOps<Str>::Delete(Str& s, std::int32_t index, std::int32_t count) const {
  if (index < 1 || count <= 0 || static_cast<std::size_t>(index) > s.size()) return;
  s.erase(static_cast<std::size_t>(index) - 1, static_cast<std::size_t>(count));
}

// Replaces count characters at start with subText. For "abcdef", start 3, count 2 and subText
// "XY", head is "ab", from is 5, tail is "ef" and the result is "abXYef". A negative count removes
// nothing.
template <class Str>
void TQXStringKindOps<Str>::StuffString(const Str& s, std::int32_t start, Str& result, const Str& subText,
                                        std::int32_t count) const {
  Str head, tail;
  // The count is held at 0 or above because Copy reads a negative count as "the rest of the text",
  // which would put all of s in front.
  Copy(s, 1, head, start - 1 < 0 ? 0 : start - 1);
  std::int64_t from = static_cast<std::int64_t>(start) + (count < 0 ? 0 : count);
  if (from < 1) from = 1;
  if (from <= static_cast<std::int64_t>(s.size())) tail = s.substr(static_cast<std::size_t>(from - 1));
  Str r = head + subText + tail;
  Fit(r);
  result = std::move(r);
}

// Strips characters with codes up to 32 from both ends, which covers control characters as well as
// blanks. The cast to unsigned matters for byte text: where char is signed, bytes from 0x80 up
// would be negative and be stripped too.
template <class Str>
void TQXStringKindOps<Str>::Trim(const Str& s, Str& result) const {
  Require(kOffersTextOps);
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<std::make_unsigned_t<Ch>>(s[b]) <= 32) ++b;
  while (e > b && static_cast<std::make_unsigned_t<Ch>>(s[e - 1]) <= 32) --e;
  result = s.substr(b, e - b);
  Fit(result);
}

template <class Str>
void TQXStringKindOps<Str>::TrimLeft(const Str& s, Str& result) const {
  Require(kOffersTextOps);
  std::size_t b = 0;
  while (b < s.size() && static_cast<std::make_unsigned_t<Ch>>(s[b]) <= 32) ++b;
  result = s.substr(b);
  Fit(result);
}

template <class Str>
void TQXStringKindOps<Str>::TrimRight(const Str& s, Str& result) const {
  Require(kOffersTextOps);
  std::size_t e = s.size();
  while (e > 0 && static_cast<std::make_unsigned_t<Ch>>(s[e - 1]) <= 32) --e;
  result = s.substr(0, e);
  Fit(result);
}

// Counts occurrences that do not overlap, since the search resumes after each hit: "aa" in "aaaa"
// gives 2. An empty sub gives 0.
template <class Str>
std::int32_t TQXStringKindOps<Str>::CountSubStr(const Str& sub, const Str& s) const {
  if (sub.empty()) return 0;
  std::int32_t n = 0;
  for (std::size_t at = s.find(sub); at != Str::npos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

// Returns the 1-based part of s between delimiters. When the delimiter does not occur, or is
// empty, the whole text is returned whatever the index; otherwise an index outside 1 to n + 1
// gives empty text.
template <class Str>
void TQXStringKindOps<Str>::GetToken(const Str& s, const Str& delimiter, Str& result, std::int32_t index) const {
  std::int32_t n = CountSubStr(delimiter, s);
  Str r;
  if (n == 0) {
    r = s;
  } else if (index >= 1 && index <= n + 1) {
    std::size_t start = 0;
    // Skips index - 1 delimiters in the same steps as CountSubStr, so the range check above
    // ensures that each find succeeds. For "a;b;c" and index 2, start becomes 2, end is 3 and the
    // part is "b".
    for (std::int32_t part = 1; part < index; ++part) start = s.find(delimiter, start) + delimiter.size();
    std::size_t end = s.find(delimiter, start);
    r = s.substr(start, end == Str::npos ? Str::npos : end - start);
  }
  Fit(r);
  result = std::move(r);
}

// Reduces each run of ch to one character. The comparison is with the previous character of s, not
// of the output, so "a--b---c" with '-' gives "a-b-c".
template <class Str>
void TQXStringKindOps<Str>::CollapseChar(char16_t ch, const Str& s, Str& result) const {
  const Ch c = FromCode<Ch>(ch);
  Str r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == c && i > 0 && s[i - 1] == c)) r += s[i];
  Fit(r);
  result = std::move(r);
}

// Reads an image as laid out by WriteImage and returns the bytes consumed. A null buffer or an
// image of the other width gives 0, which lets the caller try another kind. Malformed images
// raise, and s is assigned only after all checks pass.
template <class Str>
std::int32_t TQXStringKindOps<Str>::ReadFromBuffer(const void* buffer, std::int64_t available, Str& s) const {
  if (!buffer) return 0;
  if (available < kStringImageHeader) RaiseError(kImageTruncated);
  auto* in = static_cast<const std::uint8_t*>(buffer);
  if ((in[0] != 0) != IsWide()) return 0;
  const std::int32_t n = GetLEI32(in + 1);
  if (n < 0) RaiseError(kImageLength, {n});
  // Wide text is whole UTF-16 units; an odd count cannot come from a writer.
  if (sizeof(Ch) == 2 && n % 2 != 0) RaiseError(kImageLength, {n});
  // The header is subtracted from available, already known to be at least that large, so the test
  // cannot overflow however big n claims to be. It must come before the allocation and the copy.
  if (n > available - kStringImageHeader) RaiseError(kImageTruncated);
  std::int32_t chars = CharCount(n);
  if (chars > MaxChars()) RaiseError(kImageTooLong, {n, ClassName()});
  Str r(static_cast<std::size_t>(chars), Ch(0));
  if constexpr (sizeof(Ch) == 2) {
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = GetLE16(in + 5 + 2 * i);
  } else if (n > 0) {
    std::memcpy(r.data(), in + 5, static_cast<std::size_t>(n));
  }
  s = std::move(r);
  return n + kStringImageHeader;
}

template <class Str>
std::int32_t TQXStringKindOps<Str>::LastPos(const Str& sub, const Str& s) const {
  if (sub.empty() || s.empty()) return 0;
  auto hit = s.rfind(sub);
  return hit == Str::npos ? 0 : CheckedInt32(static_cast<std::int64_t>(hit) + 1);
}

// Fills on the left up to width characters; text already that long, or an empty padText, gets no
// padding.
template <class Str>
void TQXStringKindOps<Str>::PadLeft(const Str& s, const Str& padText, Str& result, std::int32_t width) const {
  Require(kOffersTextOps);
  std::int64_t missing = static_cast<std::int64_t>(width) - static_cast<std::int64_t>(s.size());
  Str r;
  if (missing > 0) {
    // Repeating padText once per missing character always yields enough, and the surplus is cut.
    // For "7", padText "ab" and width 4, missing is 3, "ababab" is cut to "aba" and the result is
    // "aba7".
    r = Repeat(padText, static_cast<std::int32_t>(missing));
    if (static_cast<std::int64_t>(r.size()) > missing) r.resize(static_cast<std::size_t>(missing));
  }
  r += s;
  Fit(r);
  result = std::move(r);
}

// Points into s itself, so the pointer is valid only until s is changed or destroyed. Empty text
// gives null, not a pointer to a terminator.
template <class Str>
void* TQXStringKindOps<Str>::GetPChar(Str& s) const {
  return s.empty() ? nullptr : s.data();
}

template <class Str>
void TQXStringKindOps<Str>::FilterString(const Str& s, std::uint32_t flags, Str& result,
                                         const TQXCharSet& charSet) const {
  Require(kOffersTextOps);
  Str r(s);
  if (flags & fsRemoveChars) {
    StrRemoveChars(r.data(), charSet, static_cast<std::int64_t>(r.size()));
    // StrRemoveChars zero-fills the space it frees, so the first zero marks the new end of the
    // text.
    r.resize(ZLenMax(r.data(), r.size()));
  }
  // Passing r as both source and result works because UpperCase builds its output in a copy. This
  // flag also needs the kind to offer kOffersCase.
  if (flags & fsUpperCase) UpperCase(r, r);
  Fit(r);
  result = std::move(r);
}

// Finds the last occurrence that leaves the final from characters untouched. For "abc" in
// "abcabc", from 0 gives 4; from 1 makes limit 5, so the match may start no later than offset 2
// and the result is 1.
template <class Str>
std::int32_t TQXStringKindOps<Str>::LastPosFrom(const Str& sub, const Str& s, std::int32_t from) const {
  if (sub.empty() || s.empty() || from >= Len(s)) return 0;
  if (from < 0) from = 0;
  std::size_t limit = s.size() - static_cast<std::size_t>(from);  // last position a match may cover
  if (sub.size() > limit) return 0;
  auto hit = s.rfind(sub, limit - sub.size());
  return hit == Str::npos ? 0 : CheckedInt32(static_cast<std::int64_t>(hit) + 1);
}

template <class Str>
void TQXStringKindOps<Str>::StringOfChar(char16_t ch, std::int32_t count, Str& result) const {
  Require(kOffersStringOfChar);
  Str r(count > 0 ? static_cast<std::size_t>(count) : 0, FromCode<Ch>(ch));
  Fit(r);
  result = std::move(r);
}

namespace {
// Collects the part StrGetToken wants.
template <class Ch>
struct TokenPick {
  std::int32_t want;
  const Ch* start = nullptr;
  const Ch* end = nullptr;
  // Callback for StrSplit, which numbers parts from 0. It notes the bounds of the wanted part and
  // stops the scan; start stays null when the text has too few parts.
  static void Take(void* data, const void* partStart, const void* partEnd, bool& stop, std::int32_t index) {
    auto* self = static_cast<TokenPick*>(data);
    if (index == self->want) {
      self->start = static_cast<const Ch*>(partStart);
      self->end = static_cast<const Ch*>(partEnd);
      stop = true;
    }
  }
};
}  // namespace

// Returns the 1-based part of a zero-terminated text. Unlike GetToken, an index above 1 gives
// empty text when the delimiter is absent, because the whole text is then part 0 only.
template <class Str>
void TQXStringKindOps<Str>::StrGetToken(const void* p, const void* delimiter, Str& result, std::int32_t index) const {
  Str r;
  if (p && index >= 1) {
    TokenPick<Ch> pick{index - 1};
    StrSplit(delimiter, p, 0, &TokenPick<Ch>::Take, &pick);
    if (pick.start) r.assign(pick.start, pick.end);
  }
  Fit(r);
  result = std::move(r);
}

template <class Str>
std::int32_t TQXStringKindOps<Str>::StrLen(const void* p) const {
  if (!p) return 0;
  return CheckedInt32(static_cast<std::int64_t>(ZLen(static_cast<const Ch*>(p))));
}

// Passes each part to callback as a pair of pointers into buffer with a 0-based index, copying
// nothing. "a;b;c" gives parts 0, 1 and 2 and returns 2, the number of delimiters. A delimiter at
// the end yields a final empty part. When the callback stops early, the index of that part is
// returned.
template <class Str>
std::int32_t TQXStringKindOps<Str>::StrSplit(const void* delimiter, const void* buffer, std::int32_t count,
                                             TQXSplitCallback callback, void* userData) const {
  if (!buffer) return 0;
  const Ch* text = static_cast<const Ch*>(buffer);
  // A positive count covers exactly that many characters, zeros included; otherwise the text runs
  // to its terminator.
  const Ch* end = text + (count > 0 ? static_cast<std::size_t>(count) : ZLen(text));
  const Ch* delim = static_cast<const Ch*>(delimiter);
  std::size_t dlen = delim ? ZLen(delim) : 0;
  std::int32_t found = 0;
  const Ch* partStart = text;
  // Every occurrence is found, overlapping prefixes included: after a partial
  // match the scan goes on from the next character, not from the one that
  // failed, so "aab" in "aaab" is not missed.
  for (const Ch* hit = FindIn(partStart, end, delim, dlen); hit != end; hit = FindIn(partStart, end, delim, dlen)) {
    if (callback) {
      bool stop = false;
      callback(userData, partStart, hit, stop, found);
      if (stop) return found;
    }
    ++found;
    partStart = hit + dlen;
  }
  if (callback) {
    bool stop = false;
    // The last part has no delimiter after it, so it is reported here; nothing follows, and its
    // stop value is ignored.
    callback(userData, partStart, end, stop, found);
  }
  return found;
}

// Compares at most maxLen characters, ending at a terminator. Wide text is compared by unit value,
// unlike CompareStr, while byte text uses the collated comparison. With a positive maxLen both
// pointers must be valid.
template <class Str>
int TQXStringKindOps<Str>::StrLComp(const void* p1, const void* p2, std::int32_t maxLen) const {
  if (maxLen <= 0) return 0;
  auto* a = static_cast<const Ch*>(p1);
  auto* b = static_cast<const Ch*>(p2);
  if constexpr (sizeof(Ch) == 2) {
    // Ordinal comparison of 16-bit units up to a zero unit.
    for (std::int32_t i = 0; i < maxLen; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      if (a[i] == 0) return 0;
    }
    return 0;
  } else {
    Str sa(a, ZLenMax(a, static_cast<std::size_t>(maxLen)));
    Str sb(b, ZLenMax(b, static_cast<std::size_t>(maxLen)));
    return Collate(sa, sb, false);
  }
}

// Copies up to maxLen characters and always adds a terminator, so dest needs room for maxLen + 1.
// A null source leaves dest as empty text.
template <class Str>
void* TQXStringKindOps<Str>::StrLCopy(void* dest, const void* source, std::int32_t maxLen) const {
  auto* d = static_cast<Ch*>(dest);
  auto* s = static_cast<const Ch*>(source);
  std::size_t n = (s && maxLen > 0) ? ZLenMax(s, static_cast<std::size_t>(maxLen)) : 0;
  // memmove allows source and dest to overlap. For a null source n is 0, and d is passed so that
  // the call still gets a valid pointer.
  std::memmove(d, s ? s : d, n * sizeof(Ch));
  d[n] = 0;
  return dest;
}

// Size counts characters, terminator included, and not bytes. The memory is zeroed, so it reads as
// empty text at once, and a size of zero or less still gives one character. Release it with
// StrDispose, which uses the matching free.
template <class Str>
void* TQXStringKindOps<Str>::StrAlloc(std::int32_t size) const {
  Require(kOffersStrAlloc);
  std::size_t chars = size > 0 ? static_cast<std::size_t>(size) : 1;
  void* p = std::calloc(chars, sizeof(Ch));
  if (!p) throw std::bad_alloc();
  return p;
}

template <class Str>
void TQXStringKindOps<Str>::StrDispose(void* p) const {
  Require(kOffersStrAlloc);
  std::free(p);
}

// Finds sub within the first maxLen characters of p, or in the whole text when maxLen is 0. The
// result points into p. A null argument, a negative maxLen, an empty sub or no match gives null.
template <class Str>
void* TQXStringKindOps<Str>::StrLPos(const void* p, const void* sub, std::int32_t maxLen) const {
  if (!p || !sub || maxLen < 0) return nullptr;
  auto* text = static_cast<const Ch*>(p);
  auto* pattern = static_cast<const Ch*>(sub);
  std::size_t slen = ZLen(pattern);
  std::size_t tlen = maxLen == 0 ? ZLen(text) : ZLenMax(text, static_cast<std::size_t>(maxLen));
  if (slen == 0 || slen > tlen) return nullptr;
  const Ch* hit = FindIn(text, text + tlen, pattern, slen);
  return hit == text + tlen ? nullptr : const_cast<Ch*>(hit);
}

// A count of 0 scans up to the terminator but does not include it, so searching for a zero
// character that way finds nothing. A positive count scans exactly that many characters, past
// zeros, so p must hold them all.
template <class Str>
void* TQXStringKindOps<Str>::StrLScan(char16_t ch, const void* p, std::int32_t count) const {
  if (!p || count < 0) return nullptr;
  auto* text = static_cast<const Ch*>(p);
  const Ch c = FromCode<Ch>(ch);
  std::size_t n = count == 0 ? ZLen(text) : static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == c) return const_cast<Ch*>(text + i);
  return nullptr;
}

template <class Str>
bool TQXStringKindOps<Str>::StrLEquals(const void* p1, const void* p2, std::int32_t count) const {
  auto* a = static_cast<const Ch*>(p1);
  auto* b = static_cast<const Ch*>(p2);
  // Comes before the other checks, so two null pointers are equal whatever the count.
  if (a == b) return true;
  if (!a || !b || count < 0) return false;
  // Stop at a common terminator so nothing past either text is read.
  for (std::int64_t i = 0; count == 0 || i < count; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Moves the kept characters to the front and fills the rest with zeros. Removing '-' from the five
// characters "a-b-c" leaves "abc" and two zeros. Writing in place works because kept never runs
// ahead of i.
template <class Str>
void TQXStringKindOps<Str>::StrRemoveChars(void* buffer, const TQXCharSet& charSet, std::int64_t count) const {
  if (!buffer || count <= 0) return;
  auto* b = static_cast<Ch*>(buffer);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < count; ++i)
    if (!charSet.Contains(SetByte(b[i]))) b[kept++] = b[i];
  for (std::int64_t i = kept; i < count; ++i) b[i] = 0;
}

// Converts exactly count characters in place without stopping at a zero, so the buffer must hold
// them all. Returns count, or 0 when there was nothing to do.
template <class Str>
std::int32_t TQXStringKindOps<Str>::StrUpperBuff(void* buffer, std::int32_t count) const {
  Require(kOffersTextOps);
  if (!buffer || count <= 0) return 0;
  auto* b = static_cast<Ch*>(buffer);
  for (std::int32_t i = 0; i < count; ++i) b[i] = Upper(b[i]);
  return count;
}

template <class Str>
std::int32_t TQXStringKindOps<Str>::StrLowerBuff(void* buffer, std::int32_t count) const {
  Require(kOffersTextOps);
  if (!buffer || count <= 0) return 0;
  auto* b = static_cast<Ch*>(buffer);
  for (std::int32_t i = 0; i < count; ++i) b[i] = Lower(b[i]);
  return count;
}

// The template bodies are in this source file, so other files can link only against the widths
// instantiated here. A further string type needs its own line.
template class TQXStringKindOps<std::string>;
template class TQXStringKindOps<std::u16string>;

// Kinds.

const TQXLongString& TQXLongString::Kind() {
  static const TQXLongString kind;
  return kind;
}
const TQXAnsiString& TQXAnsiString::Kind() {
  static const TQXAnsiString kind;
  return kind;
}
const TQXRawString& TQXRawString::Kind() {
  static const TQXRawString kind;
  return kind;
}
const TQXUTF8String& TQXUTF8String::Kind() {
  static const TQXUTF8String kind;
  return kind;
}
const TQXWideString& TQXWideString::Kind() {
  static const TQXWideString kind;
  return kind;
}
const TQXUnicodeString& TQXUnicodeString::Kind() {
  static const TQXUnicodeString kind;
  return kind;
}
const TQXShortString& TQXShortString::Kind() {
  static const TQXShortString kind;
  return kind;
}

const TQXStringInterface& RootStringKind() { return TQXStringInterface::Kind(); }
const TQXStringInterface& DefaultStringClass() { return TQXAnsiString::Kind(); }

// Maps a kind code to its shared object, which the caller must not delete. An unknown code gives
// null, so the result has to be tested before use.
const TQXStringInterface* StringKindOfCode(int code) {
  switch (code) {
    case kStringKindLong: return &TQXLongString::Kind();
    case kStringKindAnsi: return &TQXAnsiString::Kind();
    case kStringKindRaw: return &TQXRawString::Kind();
    case kStringKindWide: return &TQXWideString::Kind();
    case kStringKindUnicode: return &TQXUnicodeString::Kind();
    case kStringKindShort: return &TQXShortString::Kind();
    case kStringKindUTF8: return &TQXUTF8String::Kind();
    default: return nullptr;
  }
}

// Typed adapters.

std::int32_t LengthA(TQXStringClass kind, const std::string& s) { return kind.Length(s); }
std::int32_t ByteLengthA(TQXStringClass kind, const std::string& s) { return kind.ByteLength(s); }
void SetLengthA(TQXStringClass kind, std::string& s, std::int32_t count) { kind.SetLength(s, count); }
void SetSizeA(TQXStringClass kind, std::string& s, std::int32_t bytes) { kind.SetSize(s, bytes); }
void SetStringA(TQXStringClass kind, std::string& s, const char* buffer, std::int32_t count) {
  kind.SetString(s, buffer, count);
}
std::int32_t PosA(TQXStringClass kind, const std::string& sub, const std::string& s, std::int32_t from) {
  return kind.Pos(sub, s, from);
}
std::string CopyA(TQXStringClass kind, const std::string& s, std::int32_t index, std::int32_t count) {
  std::string r;
  kind.Copy(s, index, r, count);
  return r;
}
int CompareStrA(TQXStringClass kind, const std::string& s1, const std::string& s2) { return kind.CompareStr(s1, s2); }
std::int32_t StrLenA(TQXStringClass kind, const char* p) { return kind.StrLen(p); }
std::int32_t CountSubStrA(TQXStringClass kind, const std::string& sub, const std::string& s) {
  return kind.CountSubStr(sub, s);
}
std::string GetTokenA(TQXStringClass kind, const std::string& s, const std::string& delimiter, std::int32_t index) {
  std::string r;
  kind.GetToken(s, delimiter, r, index);
  return r;
}
std::int32_t StrSplitA(TQXStringClass kind, const char* delimiter, const char* buffer, std::int32_t count,
                       TQXSplitCallback callback, void* userData) {
  return kind.StrSplit(delimiter, buffer, count, callback, userData);
}
std::string StrGetTokenA(TQXStringClass kind, const char* p, const char* delimiter, std::int32_t index) {
  std::string r;
  kind.StrGetToken(p, delimiter, r, index);
  return r;
}
char* StrLScanA(TQXStringClass kind, char ch, const char* p, std::int32_t count) {
  // The cast keeps the code within 0 to 255. Where char is signed, byte 0xE9 would otherwise be
  // passed on as 0xFFE9.
  return static_cast<char*>(kind.StrLScan(static_cast<std::uint8_t>(ch), p, count));
}
bool StrLEqualsA(TQXStringClass kind, const char* p1, const char* p2, std::int32_t count) {
  return kind.StrLEquals(p1, p2, count);
}
std::string LowerCaseA(TQXStringClass kind, const std::string& s) {
  std::string r;
  kind.LowerCase(s, r);
  return r;
}
std::string UpperCaseA(TQXStringClass kind, const std::string& s) {
  std::string r;
  kind.UpperCase(s, r);
  return r;
}
// The parameter order differs from the method's: here newPattern comes before flags, there flags
// comes first.
std::string StringReplaceA(TQXStringClass kind, const std::string& s, const std::string& oldPattern,
                           const std::string& newPattern, std::uint32_t flags) {
  std::string r;
  kind.StringReplace(s, oldPattern, r, flags, newPattern);
  return r;
}
std::int32_t LastDelimiterA(TQXStringClass kind, const std::string& delimiters, const std::string& s) {
  return kind.LastDelimiter(delimiters, s);
}
int CompareTextA(TQXStringClass kind, const std::string& s1, const std::string& s2) {
  return kind.CompareText(s1, s2);
}
std::string TrimA(TQXStringClass kind, const std::string& s) {
  std::string r;
  kind.Trim(s, r);
  return r;
}
std::string TrimLeftA(TQXStringClass kind, const std::string& s) {
  std::string r;
  kind.TrimLeft(s, r);
  return r;
}
std::string StringOfCharA(TQXStringClass kind, char ch, std::int32_t count) {
  std::string r;
  kind.StringOfChar(static_cast<std::uint8_t>(ch), count, r);
  return r;
}
std::int32_t LengthRaw(TQXStringClass kind, const std::string& s) { return kind.Length(s); }
std::int32_t ByteLengthRaw(TQXStringClass kind, const std::string& s) { return kind.ByteLength(s); }
void SetLengthRaw(TQXStringClass kind, std::string& s, std::int32_t count) { kind.SetLength(s, count); }
void SetSizeRaw(TQXStringClass kind, std::string& s, std::int32_t bytes) { kind.SetSize(s, bytes); }
void SetStringRaw(TQXStringClass kind, std::string& s, const char* buffer, std::int32_t count) {
  kind.SetString(s, buffer, count);
}
std::int32_t PosRaw(TQXStringClass kind, const std::string& sub, const std::string& s, std::int32_t from) {
  return kind.Pos(sub, s, from);
}

std::int32_t LengthW(TQXStringClass kind, const std::u16string& s) { return kind.Length(s); }
std::int32_t ByteLengthW(TQXStringClass kind, const std::u16string& s) { return kind.ByteLength(s); }
void SetLengthW(TQXStringClass kind, std::u16string& s, std::int32_t count) { kind.SetLength(s, count); }
void SetSizeW(TQXStringClass kind, std::u16string& s, std::int32_t bytes) { kind.SetSize(s, bytes); }
void SetStringW(TQXStringClass kind, std::u16string& s, const char16_t* buffer, std::int32_t count) {
  kind.SetString(s, buffer, count);
}
std::u16string CopyW(TQXStringClass kind, const std::u16string& s, std::int32_t index, std::int32_t count) {
  std::u16string r;
  kind.Copy(s, index, r, count);
  return r;
}
int CompareStrW(TQXStringClass kind, const std::u16string& s1, const std::u16string& s2) {
  return kind.CompareStr(s1, s2);
}
std::int32_t StrLenW(TQXStringClass kind, const char16_t* p) { return kind.StrLen(p); }
int CompareTextW(TQXStringClass kind, const std::u16string& s1, const std::u16string& s2) {
  return kind.CompareText(s1, s2);
}
// The pointer is the string's own storage, or null for empty text, as set out at GetPChar.
char16_t* GetPCharW(TQXStringClass kind, std::u16string& s) { return static_cast<char16_t*>(kind.GetPChar(s)); }

std::int32_t LengthShort(TQXStringClass kind, const std::string& s) { return kind.Length(s); }
void SetLengthShort(TQXStringClass kind, std::string& s, std::int32_t count) { kind.SetLength(s, count); }

}  // namespace qx
