// A typed argument list and the printf-like formatter the error texts and
// messages use. Directives: %[index:][-][width][.precision]type with types
// d (signed), u (unsigned), x (hex), e/f/g/n (floats; n groups thousands
// with the locale-free separator ','), s (string), p (pointer), c (char),
// and %% for a percent sign. Mismatched or missing arguments give an
// "Format '...' invalid or incompatible with argument" std::invalid_argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qx {

class TQXArg {
 public:
  using Value = std::variant<std::int64_t, std::uint64_t, double, std::string, const void*>;
  TQXArg(int v) : v_(static_cast<std::int64_t>(v)) {}
  TQXArg(long v) : v_(static_cast<std::int64_t>(v)) {}
  TQXArg(long long v) : v_(static_cast<std::int64_t>(v)) {}
  TQXArg(unsigned v) : v_(static_cast<std::uint64_t>(v)) {}
  TQXArg(unsigned long v) : v_(static_cast<std::uint64_t>(v)) {}
  TQXArg(unsigned long long v) : v_(static_cast<std::uint64_t>(v)) {}
  TQXArg(double v) : v_(v) {}
  TQXArg(const char* v) : v_(std::string(v ? v : "")) {}
  TQXArg(std::string v) : v_(std::move(v)) {}
  TQXArg(std::string_view v) : v_(std::string(v)) {}
  TQXArg(const void* v) : v_(v) {}
  const Value& value() const { return v_; }

 private:
  Value v_;
};

using TQXArgs = std::vector<TQXArg>;

// Fills fmt from args. An empty args list still interprets directives, so
// callers that want a text used unchanged must not call Format.
std::string Format(std::string_view fmt, const TQXArgs& args);

}  // namespace qx
