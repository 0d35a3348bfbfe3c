/*
 * Manages one heap block made of a reserved header and a data area, with position and end kept as
 * offsets into the data. SetSize prepares the block, SetEndOffset may narrow the usable part, and
 * Write, Read and Skip then advance through CheckedMove. Together they keep 0 <= position <= end
 * <= size.
 */
#include "foundation/dynamic_buffer.h"

#include "platform/os_error.h"

#include "foundation/memory_buffer.h"
#include "foundation/object.h"
#include "foundation/raw_memory.h"

namespace qx {

TQXDynamicBuffer::TQXDynamicBuffer(bool onlyGrow, std::int64_t reserve)
    : onlyGrow_(onlyGrow), reserve_(reserve < 0 ? 0 : reserve) {}

TQXDynamicBuffer::~TQXDynamicBuffer() { FreeBuffer(); }

void TQXDynamicBuffer::SetSize(std::int64_t newSize) {
  Rewind();
  if (newSize == size_) return;
  if (onlyGrow_ && size_ >= newSize) return;
  // The old block goes first, which leaves a valid empty buffer if the size sum overflows or the
  // allocation throws.
  FreeBuffer();
  if (newSize <= 0) return;
  std::int64_t total;
  if (__builtin_add_overflow(newSize, reserve_, &total)) throw platform::EIntOverflow();
  void* p = nullptr;
  AllocMemBlock(p, total);
  block_ = static_cast<std::uint8_t*>(p);
  size_ = newSize;
  ResetBounds();
}

void TQXDynamicBuffer::FreeBuffer() {
  void* p = block_;
  FreeMemBlock(p);
  block_ = nullptr;
  size_ = 0;
  ResetBounds();
}

void TQXDynamicBuffer::ResetBounds() {
  position_ = 0;
  endPos_ = size_;
}

void TQXDynamicBuffer::Rewind() { position_ = 0; }

void TQXDynamicBuffer::SetEndOffset(std::int64_t end) {
  endPos_ = end < 0 ? 0 : (end > size_ ? size_ : end);
  // Lowering the end below the position pulls the position back: at 50, an end of 20 makes both
  // 20.
  if (position_ > endPos_) position_ = endPos_;
}

// Computes the target without moving, so a raise leaves the position as it was: at 10 with the end
// at 20, 10 bytes pass and 11 raise.
std::int64_t TQXDynamicBuffer::CheckedMove(std::int64_t count) const {
  std::int64_t next;
  if (__builtin_add_overflow(position_, count, &next)) throw platform::EIntOverflow();
  if (next > endPos_ || next < 0) RaiseQXErrorMsg(nullptr, this, kMsgOutOfBuffer);
  return next;
}

std::uint8_t* TQXDynamicBuffer::Write(const void* source, std::int64_t count) {
  if (count <= 0) return Position();
  std::int64_t next = CheckedMove(count);
  CopyMemBlock(source, GetDataStart() + position_, count);
  position_ = next;
  return Position();
}

std::uint8_t* TQXDynamicBuffer::Read(void* dest, std::int64_t count) {
  if (count <= 0) return Position();
  std::int64_t next = CheckedMove(count);
  CopyMemBlock(GetDataStart() + position_, dest, count);
  position_ = next;
  return Position();
}

std::uint8_t* TQXDynamicBuffer::Skip(std::int64_t count) {
  if (count == 0) return Position();
  position_ = CheckedMove(count);
  return Position();
}

bool TQXDynamicBuffer::HasRoom(std::int64_t count) const {
  std::int64_t next;
  if (__builtin_add_overflow(position_, count, &next)) return false;
  return next <= endPos_;
}

// Not limited to the data area, unlike CheckedMove; with no block the result is null.
std::uint8_t* TQXDynamicBuffer::OffsetPointer(std::int64_t count) const {
  std::int64_t next;
  if (__builtin_add_overflow(position_, count, &next)) throw platform::EIntOverflow();
  std::uint8_t* start = GetDataStart();
  // Only the address is formed; callers compare it before dereferencing.
  return start ? reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(start) + next) : nullptr;
}

}  // namespace qx
