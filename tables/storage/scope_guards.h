// Scope owners of the record store's "change, then restore" pairs: a
// setting switched for the length of an operation, a file position kept
// across a side trip, so that every path out of a function, a raised error
// included, puts things back without hand-written cleanup on each path.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/file.h"

namespace qx {

// Gives a variable a value for the life of the object; the old value comes
// back when the object goes.
template <class T>
class TQXScopedValue {
 public:
  TQXScopedValue(T& target, T value) : target_(target), saved_(std::move(target)) { target_ = std::move(value); }
  ~TQXScopedValue() { target_ = std::move(saved_); }
  TQXScopedValue(const TQXScopedValue&) = delete;
  TQXScopedValue& operator=(const TQXScopedValue&) = delete;
  const T& Saved() const { return saved_; }

 private:
  T& target_;
  T saved_;
};

// Remembers a variable's value and puts it back when the object goes; the
// variable may change meanwhile.
template <class T>
class TQXRestoredValue {
 public:
  explicit TQXRestoredValue(T& target) : target_(target), saved_(target) {}
  ~TQXRestoredValue() {
    if (armed_) target_ = saved_;
  }
  TQXRestoredValue(const TQXRestoredValue&) = delete;
  TQXRestoredValue& operator=(const TQXRestoredValue&) = delete;
  const T& Saved() const { return saved_; }
  // Keeps the value the variable has now.
  void Keep() { armed_ = false; }

 private:
  T& target_;
  T saved_;
  bool armed_ = true;
};

// Keeps a file's position across reads and writes elsewhere in the file.
class TQXFilePositionKeeper {
 public:
  explicit TQXFilePositionKeeper(TQXFile& file) : file_(file), position_(file.GetPosition()) {}
  ~TQXFilePositionKeeper() {
    try {
      file_.Seek(0, position_);
    } catch (...) {
      // A file that cannot even seek fails its next transfer as well; the
      // error on its way (if any) is the one to report.
    }
  }
  TQXFilePositionKeeper(const TQXFilePositionKeeper&) = delete;
  TQXFilePositionKeeper& operator=(const TQXFilePositionKeeper&) = delete;

 private:
  TQXFile& file_;
  std::int64_t position_;
};

}  // namespace qx
