#include "foundation/byte_image.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/large_memory.h"

namespace qx {

TQXByteImage::~TQXByteImage() { std::free(data_); }

void TQXByteImage::Reallocate(std::int64_t capacity) {
  if (capacity < 0 || static_cast<std::uint64_t>(capacity) > SIZE_MAX) throw std::bad_alloc();
  void* p = std::realloc(data_, static_cast<size_t>(capacity == 0 ? 1 : capacity));
  if (!p) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  capacity_ = capacity;
  // A large image is mostly written once from its start (a load, a built
  // index): huge pages spare a fault for every small page of it.
  if (static_cast<std::size_t>(capacity) >= platform::kLargeBlockSize)
    platform::AdviseHugePages(data_, static_cast<std::size_t>(capacity));
}

void TQXByteImage::Resize(std::int64_t size, bool zeroFill) {
  if (size < 0) throw std::bad_alloc();
  if (size > capacity_) {
    std::int64_t target = capacity_ > INT64_MAX / 2 ? INT64_MAX : capacity_ * 2;
    if (minimumStep_ > 0 && target - capacity_ < minimumStep_)
      target = capacity_ > INT64_MAX - minimumStep_ ? INT64_MAX : capacity_ + minimumStep_;
    if (target < size) target = size;
    Reallocate(target);
  } else if (size < capacity_ / 4 && capacity_ - size > minimumStep_) {
    // Give back what a shrunk file no longer needs, keeping room to grow.
    Reallocate(size * 2 > minimumStep_ ? size * 2 : minimumStep_);
  }
  if (zeroFill && size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(size - size_));
  size_ = size;
}

void TQXByteImage::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace qx
