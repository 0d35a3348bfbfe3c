/*
 * Builds a text from a format string and typed arguments in one pass from left to right. Each
 * directive is parsed into index, alignment, width, precision and type; the type then selects
 * which argument kinds are accepted and how the value becomes text, and padding comes last. A
 * cursor into the arguments moves on with each value used, and an index in the directive resets
 * it. Any mismatch ends the call with an exception, so no partial text is returned.
 */
#include "foundation/format.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace qx {
namespace {

// Never returns, which is why the type branches below can call it in place of assigning a value.
[[noreturn]] void Invalid(std::string_view fmt) {
  throw std::invalid_argument("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Width is a minimum counted in bytes: longer text is kept whole, and left puts the spaces after
// it.
std::string Pad(std::string s, int width, bool left) {
  if (width > 0 && static_cast<int>(s.size()) < width) {
    std::string pad(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + pad : pad + s;
  }
  return s;
}

// Puts a comma wherever a multiple of three integer digits remains, leaving sign and fraction
// alone: -1234567.50 becomes -1,234,567.50.
std::string GroupThousands(const std::string& num) {
  size_t start = (num[0] == '-') ? 1 : 0;
  size_t dot = num.find('.');
  size_t intEnd = dot == std::string::npos ? num.size() : dot;
  std::string out = num.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    out.push_back(num[i]);
    size_t left = intEnd - i - 1;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  out += num.substr(intEnd);
  return out;
}

}  // namespace

// Arguments left over at the end are ignored; only a missing or unsuitable one raises.
std::string Format(std::string_view fmt, const TQXArgs& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == '%') {
      out.push_back('%');
      continue;
    }
    // [index:]
    size_t j = i;
    int number = 0;
    bool haveNumber = false;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
      number = number * 10 + (fmt[j] - '0');
      haveNumber = true;
      ++j;
    }
    if (haveNumber && j < fmt.size() && fmt[j] == ':') {
      // Indexes start at 0, and later directives go on from here: "%1:s %s" takes arguments 1 and
      // 2.
      next = static_cast<size_t>(number);
      i = j + 1;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    // A leading zero is just part of the width, so 42 under "%05d" is padded with spaces; "%.5d"
    // gives 00042.
    int width = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A dot without digits means precision 0, unlike no dot at all: "%.s" gives an empty text,
      // "%s" the whole string.
      prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) Invalid(fmt);
    // Setting this bit lowers an ASCII letter, so "%D" works like "%d".
    char type = static_cast<char>(fmt[i] | 0x20);
    if (next >= args.size()) Invalid(fmt);
    const TQXArg::Value& v = args[next++].value();
    std::string piece;
    char buf[128];
    switch (type) {
      case 'd': {
        std::int64_t n;
        // An unsigned value above the signed range shows as negative: the largest 64-bit one
        // prints as -1.
        if (auto p = std::get_if<std::int64_t>(&v)) n = *p;
        else if (auto q = std::get_if<std::uint64_t>(&v)) n = static_cast<std::int64_t>(*q);
        else Invalid(fmt);
        std::snprintf(buf, sizeof buf, "%" PRId64, n);
        piece = buf;
        if (prec > 0) {
          bool neg = piece[0] == '-';
          // Zeros go between sign and digits, and the sign is not counted: -42 under "%.5d" gives
          // -00042.
          std::string digits = neg ? piece.substr(1) : piece;
          if (static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
          piece = (neg ? "-" : "") + digits;
        }
        break;
      }
      case 'u':
      case 'x': {
        std::uint64_t n;
        // Signed arguments were widened to 64 bits when stored, so -1 under "%x" prints sixteen F
        // digits.
        if (auto p = std::get_if<std::int64_t>(&v)) n = static_cast<std::uint64_t>(*p);
        else if (auto q = std::get_if<std::uint64_t>(&v)) n = *q;
        else Invalid(fmt);
        std::snprintf(buf, sizeof buf, type == 'u' ? "%" PRIu64 : "%" PRIX64, n);
        piece = buf;
        if (prec > 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double d;
        // Integers are accepted too: 3 under "%f" gives 3.00.
        if (auto p = std::get_if<double>(&v)) d = *p;
        else if (auto q = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*q);
        else if (auto r = std::get_if<std::uint64_t>(&v)) d = static_cast<double>(*r);
        else Invalid(fmt);
        if (type == 'e') std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 15 : prec, d);
        else if (type == 'g') std::snprintf(buf, sizeof buf, "%.*G", prec < 0 ? 15 : prec, d);
        else std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : prec, d);
        piece = buf;
        if (type == 'n' || type == 'm') piece = GroupThousands(piece);
        break;
      }
      case 's': {
        if (auto p = std::get_if<std::string>(&v)) piece = *p;
        else Invalid(fmt);
        // For strings precision is a maximum in bytes: "%.3s" turns abcdef into abc.
        if (prec >= 0 && static_cast<int>(piece.size()) > prec) piece.resize(static_cast<size_t>(prec));
        break;
      }
      case 'c': {
        // An integer gives the character of its low byte; a string must hold exactly one
        // character.
        if (auto p = std::get_if<std::int64_t>(&v)) piece = std::string(1, static_cast<char>(*p));
        else if (auto q = std::get_if<std::string>(&v); q && q->size() == 1) piece = *q;
        else Invalid(fmt);
        break;
      }
      case 'p': {
        std::uintptr_t n;
        if (auto p = std::get_if<const void*>(&v)) n = reinterpret_cast<std::uintptr_t>(*p);
        else Invalid(fmt);
        std::snprintf(buf, sizeof buf, "%016" PRIXPTR, n);
        piece = buf;
        break;
      }
      default: Invalid(fmt);
    }
    // Padding follows precision and grouping, so the commas count towards the width.
    out += Pad(std::move(piece), width, left);
  }
  return out;
}

}  // namespace qx
