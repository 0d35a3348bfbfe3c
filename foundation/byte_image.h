// TQXByteImage: the bytes of a file held in memory (a memory-device file's
// image, a disk file's cache). Its capacity grows apart from its size, at
// least doubling each time, so appending a record at a time costs amortised
// constant work instead of copying the whole image on every step; the block
// is grown in place where the allocator can (large blocks are remapped, not
// copied). Bytes a resize adds are zero-filled only when the caller asks:
// an append writes them next anyway. The capacity stays within twice the
// largest size (or the minimum step), and is given back when the size falls
// to a quarter of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

class TQXByteImage {
 public:
  TQXByteImage() = default;
  ~TQXByteImage();
  TQXByteImage(const TQXByteImage&) = delete;
  TQXByteImage& operator=(const TQXByteImage&) = delete;

  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }
  std::int64_t Size() const { return size_; }
  std::int64_t Capacity() const { return capacity_; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_), static_cast<size_t>(size_)}; }

  // Growth is at least this many bytes (0: doubling alone decides).
  std::int64_t MinimumStep() const { return minimumStep_; }
  void SetMinimumStep(std::int64_t step) { minimumStep_ = step < 0 ? 0 : step; }

  // The new size; bytes between the old and the new size are 00h with
  // zeroFill, else left for the caller to write. Raises std::bad_alloc when
  // the memory cannot be had (the image is then unchanged).
  void Resize(std::int64_t size, bool zeroFill);
  // Frees the block.
  void Clear();

 private:
  void Reallocate(std::int64_t capacity);

  std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t capacity_ = 0;
  std::int64_t minimumStep_ = 0;
};

}  // namespace qx
