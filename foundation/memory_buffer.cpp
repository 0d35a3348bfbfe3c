/*
 * Provides a byte buffer that either owns a heap block or views memory supplied by others, and a
 * sliding variant that tracks a used length after its offset. Resizing and SetLong demand
 * ownership, and bounds are checked for owned blocks only. Appending to the sliding buffer grows
 * the block if a step is set, then passes the bytes to a cursor whose data starts at the end of
 * the used part. The cursor copies them and afterwards advances the owner's length.
 */
#include "foundation/memory_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/object.h"
#include "foundation/raw_memory.h"
#include "platform/os_error.h"

namespace qx {
namespace {
const char kIncompatibleType[] = "Incompatible type for this operation";
}  // namespace

TQXMemoryBuffer::TQXMemoryBuffer(bool ownsMemory) : ownsMemory_(ownsMemory) { Changed(); }

TQXMemoryBuffer::~TQXMemoryBuffer() {
  if (ownsMemory_) std::free(data_);
}

void TQXMemoryBuffer::RequireOwner() const {
  if (!ownsMemory_) RaiseQXErrorMsg(nullptr, this, kIncompatibleType);
}

void TQXMemoryBuffer::CheckRoom(const std::uint8_t* address, std::uint64_t count) const {
  if (!ownsMemory_ || count == 0) return;
  const std::uint8_t* start = GetData();
  auto a = reinterpret_cast<std::uintptr_t>(address), s = reinterpret_cast<std::uintptr_t>(start);
  // The test for an address below the start comes first, since the unsigned subtraction would
  // wrap. In a block of 10 bytes, 4 bytes at offset 8 end at 12 and raise the error.
  if (!start || a < s || a - s + count > size_) RaiseQXErrorMsg(nullptr, this, kMsgOutOfBuffer);
}

void TQXMemoryBuffer::SetData(void* p) {
  if (ownsMemory_) RaiseQXErrorMsg(nullptr, this, kIncompatibleType);
  data_ = static_cast<std::uint8_t*>(p);
  Changed();
}

void TQXMemoryBuffer::Allocate(std::uint32_t newSize) {
  RequireOwner();
  if (newSize == size_) return;
  // The old contents are dropped, unlike in Resize. Freeing first also leaves a consistent empty
  // buffer if the new block cannot be had; an unchanged size returns above with the contents
  // intact.
  FreeBuffer();
  if (newSize == 0) return;
  data_ = static_cast<std::uint8_t*>(GetMemBlock(newSize));
  size_ = newSize;
  Changed();
}

void TQXMemoryBuffer::Resize(std::uint32_t newSize) {
  RequireOwner();
  if (newSize == size_) return;
  if (newSize == 0) {
    std::free(data_);
    data_ = nullptr;
  } else {
    // The result goes to a local first: when realloc fails the old block is still valid, and data_
    // must keep pointing to it.
    void* p = std::realloc(data_, newSize);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    if (ZeroFill && newSize > size_) std::memset(data_ + size_, 0, newSize - size_);
  }
  size_ = newSize;
  Changed();
}

void TQXMemoryBuffer::FreeBuffer() {
  RequireOwner();
  if (size_ == 0) return;
  size_ = 0;
  std::free(data_);
  data_ = nullptr;
  Changed();
}

void TQXMemoryBuffer::Shrink(std::uint32_t count) {
  RequireOwner();
  if (count == 0) return;
  if (count > size_) throw platform::EIntOverflow();
  SetSize(size_ - count);
}

void TQXMemoryBuffer::Grow(std::uint32_t count) {
  RequireOwner();
  if (count == 0) return;
  // Written as a subtraction because size_ + count could wrap in 32 bits and pass the test.
  if (count > UINT32_MAX - size_) throw platform::EIntOverflow();
  SetSize(size_ + count);
}

void TQXMemoryBuffer::WriteData(const void* source, std::uint32_t count) {
  if (count == 0) return;
  std::uint8_t* at = GetCurrent();
  CheckRoom(at, count);
  // The source may overlap the destination, which memcpy would not allow.
  std::memmove(at, source, count);
}

std::uint8_t* TQXMemoryBuffer::ByteAddress(std::uint32_t index) const { return GetCurrent() + index; }

std::uint8_t* TQXMemoryBuffer::WordAddress(std::uint32_t index) const {
  // Keeps the byte offset within 32 bits: the highest index allowed, 0x7FFFFFFF, gives offset
  // 0xFFFFFFFE.
  if (index >= 0x80000000u) throw platform::EIntOverflow();
  return GetCurrent() + 2 * static_cast<std::uint64_t>(index);
}

std::uint8_t* TQXMemoryBuffer::LongAddress(std::uint32_t index) const {
  if (index >= 0x40000000u) throw platform::EIntOverflow();
  return GetCurrent() + 4 * static_cast<std::uint64_t>(index);
}

std::uint8_t TQXMemoryBuffer::GetByte(std::uint32_t index) const {
  const std::uint8_t* p = ByteAddress(index);
  CheckRoom(p, 1);
  return *p;
}

std::uint16_t TQXMemoryBuffer::GetWord(std::uint32_t index) const {
  const std::uint8_t* p = WordAddress(index);
  CheckRoom(p, 2);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t TQXMemoryBuffer::GetLong(std::uint32_t index) const {
  const std::uint8_t* p = LongAddress(index);
  CheckRoom(p, 4);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Stores the low byte first whatever the machine's byte order, matching GetLong.
void TQXMemoryBuffer::SetLong(std::uint32_t index, std::uint32_t value) {
  RequireOwner();
  std::uint8_t* p = LongAddress(index);
  CheckRoom(p, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Cursor.

TQXSlidingBufferCursor::TQXSlidingBufferCursor(TQXSlidingMemoryBuffer* owner)
    : TQXMemoryBuffer(false), owner_(owner) {}

// Computed anew on each call, so it stays right after the owner's block has moved or its length
// has changed.
std::uint8_t* TQXSlidingBufferCursor::GetData() const { return owner_->GetCurrent() + owner_->Length(); }

void TQXSlidingBufferCursor::Append(const void* source, std::uint32_t count) {
  if (count == 0) return;
  // The owner checks the room of an owned block before it moves the length.
  std::uint64_t length = static_cast<std::uint64_t>(owner_->Length()) + count;
  if (length > UINT32_MAX) throw platform::EIntOverflow();
  // The check has to be made here against the owner: the cursor owns no memory, so CheckRoom
  // inside WriteData lets everything through.
  if (owner_->OwnsMemory() &&
      static_cast<std::uint64_t>(owner_->Offset) + length > owner_->Size())
    RaiseQXErrorMsg(nullptr, owner_, kMsgOutOfBuffer);
  WriteData(source, count);
  owner_->SetLength(static_cast<std::uint32_t>(length));
}

// Sliding buffer.

TQXSlidingMemoryBuffer::TQXSlidingMemoryBuffer(bool ownsMemory)
    : TQXMemoryBuffer(ownsMemory), cursor_(std::make_unique<TQXSlidingBufferCursor>(this)) {
  LengthChanged();
}

TQXSlidingMemoryBuffer::~TQXSlidingMemoryBuffer() = default;

void TQXSlidingMemoryBuffer::Allocate(std::uint32_t newSize) {
  RequireOwner();
  // An unchanged size keeps the used length as well as the contents; any other size starts again
  // at length 0.
  if (newSize == Size()) return;
  TQXMemoryBuffer::Allocate(newSize);
  length_ = 0;
  LengthChanged();
}

void TQXSlidingMemoryBuffer::FreeBuffer() {
  TQXMemoryBuffer::FreeBuffer();
  length_ = 0;
  LengthChanged();
}

void TQXSlidingMemoryBuffer::SetLength(std::uint32_t n) {
  // The sum is widened to 64 bits so that a large offset plus n cannot wrap and appear to fit.
  if (OwnsMemory() && static_cast<std::uint64_t>(Offset) + n > Size()) RaiseQXErrorMsg(nullptr, this, kMsgOutOfBuffer);
  length_ = n;
  LengthChanged();
}

void TQXSlidingMemoryBuffer::Append(const void* source, std::uint32_t count) {
  const std::uint64_t needed = static_cast<std::uint64_t>(Offset) + length_ + count;
  if (GrowStep != 0) {
    // Grows by whole steps: with 90 bytes used at offset 0, 30 more need 120, so a size of 100
    // with step 50 becomes 150. With step 0 the size is fixed and an owned block that is too small
    // raises the error below.
    while (Size() < needed) {
      if (static_cast<std::uint64_t>(Size()) + GrowStep > UINT32_MAX) throw platform::EIntOverflow();
      SetSize(Size() + GrowStep);
    }
  }
  if (OwnsMemory() && Size() < needed) RaiseQXErrorMsg(nullptr, this, kMsgOutOfBuffer);
  cursor_->Append(source, count);
  LengthChanged();
}

}  // namespace qx
