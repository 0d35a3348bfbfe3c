// Scope owners of "change, then restore" pairs: a flag or setting switched
// for the length of an operation, a file position kept across a side trip,
// an undo that runs on every path out, so that a raised error puts things
// back as surely as a return does, without hand-written cleanup on each path.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/file.h"
#include "platform/files.h"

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

// Runs an action when the object goes, unless it was dismissed: the "undo
// on every path out" of an operation (a table opened for it closed again).
template <class Action>
class TQXScopeExit {
 public:
  explicit TQXScopeExit(Action action) : action_(std::move(action)) {}
  ~TQXScopeExit() {
    if (!armed_) return;
    try {
      action_();
    } catch (...) {
      // The error on its way out (if any) is the one to report.
    }
  }
  TQXScopeExit(const TQXScopeExit&) = delete;
  TQXScopeExit& operator=(const TQXScopeExit&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

// Owns a system file handle and closes it when the object goes.
class TQXOwnedHandle {
 public:
  TQXOwnedHandle() = default;
  explicit TQXOwnedHandle(platform::TFileHandle h) : handle_(h) {}
  ~TQXOwnedHandle() { Close(); }
  TQXOwnedHandle(const TQXOwnedHandle&) = delete;
  TQXOwnedHandle& operator=(const TQXOwnedHandle&) = delete;
  TQXOwnedHandle& operator=(platform::TFileHandle h) {
    Close();
    handle_ = h;
    return *this;
  }
  platform::TFileHandle Get() const { return handle_; }
  bool Valid() const { return handle_ != platform::kInvalidFileHandle; }
  void Close() {
    if (Valid()) platform::CloseFileHandle(handle_);
    handle_ = platform::kInvalidFileHandle;
  }

 private:
  platform::TFileHandle handle_ = platform::kInvalidFileHandle;
};

}  // namespace qx
