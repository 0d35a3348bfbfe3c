// TQXMemoryBuffer: a byte block that either owns its memory (allocates,
// resizes and frees it) or is a view on memory somebody else owns, with a
// current offset and indexed little-endian byte, word and 32-bit access.
// TQXSlidingMemoryBuffer adds a filled length and appending at its end,
// growing the block in whole steps; its cursor is the view on the first free
// byte. The document writers derive their records and sectors from the
// sliding buffer and react to Changed and LengthChanged.
//
// Notifications are virtual calls; those made while an object is being
// constructed reach only the base class's (empty) handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/format.h"
#include "platform/object.h"

namespace qx {

// A read or write that would pass a buffer's bytes.
inline constexpr const char* kMsgOutOfBuffer = "Out of memory buffer";

class TQXMemoryBuffer : public platform::TObject {
 public:
  explicit TQXMemoryBuffer(bool ownsMemory);
  ~TQXMemoryBuffer() override;
  TQXMemoryBuffer(const TQXMemoryBuffer&) = delete;
  TQXMemoryBuffer& operator=(const TQXMemoryBuffer&) = delete;

  virtual std::uint8_t* GetData() const { return data_; }
  virtual std::uint8_t* GetCurrent() const { return GetData() + Offset; }
  // After the block, its address or its size changed.
  virtual void Changed() {}
  // Owning only: a new block of newSize bytes (content undefined); nothing
  // when the size is unchanged.
  virtual void Allocate(std::uint32_t newSize);
  // Owning only: reallocates keeping the content up to the smaller size;
  // with ZeroFill the added bytes are 00h.
  virtual void Resize(std::uint32_t newSize);
  // Owning only.
  virtual void FreeBuffer();
  // Owning only; a count above Size raises platform::EIntOverflow.
  virtual void Shrink(std::uint32_t count);
  virtual void Grow(std::uint32_t count);

  // Attaches outside memory; refused by an owning buffer.
  void SetData(void* p);
  void SetSize(std::uint32_t newSize) { Resize(newSize); }
  // Copies count bytes to GetCurrent. An owning buffer refuses bytes that
  // would pass the end of its block with "Out of memory buffer".
  void WriteData(const void* source, std::uint32_t count);
  std::uint8_t* ByteAddress(std::uint32_t index) const;
  std::uint8_t* WordAddress(std::uint32_t index) const;
  std::uint8_t* LongAddress(std::uint32_t index) const;
  // Little-endian values at those addresses; an owning buffer checks them
  // against its block.
  std::uint8_t GetByte(std::uint32_t index) const;
  std::uint16_t GetWord(std::uint32_t index) const;
  std::uint32_t GetLong(std::uint32_t index) const;
  // Owning only.
  void SetLong(std::uint32_t index, std::uint32_t value);

  bool OwnsMemory() const { return ownsMemory_; }
  std::uint8_t* Data() const { return data_; }
  std::uint32_t Size() const { return size_; }

  // The current position relative to Data; derived classes move it.
  std::uint32_t Offset = 0;
  // Growing the block zero-fills the new part.
  bool ZeroFill = false;

 protected:
  void RequireOwner() const;
  // Raises "Out of memory buffer" when an owned block has no count bytes at
  // address.
  void CheckRoom(const std::uint8_t* address, std::uint64_t count) const;

 private:
  const bool ownsMemory_;
  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

class TQXSlidingMemoryBuffer;

// The view on the first free byte of a sliding buffer; never owns memory.
class TQXSlidingBufferCursor : public TQXMemoryBuffer {
 public:
  explicit TQXSlidingBufferCursor(TQXSlidingMemoryBuffer* owner);
  std::uint8_t* GetData() const override;
  // Writes at the owner's first free byte and extends the owner's length.
  void Append(const void* source, std::uint32_t count);
  TQXSlidingMemoryBuffer* Owner() const { return owner_; }

 private:
  TQXSlidingMemoryBuffer* owner_;
};

class TQXSlidingMemoryBuffer : public TQXMemoryBuffer {
 public:
  explicit TQXSlidingMemoryBuffer(bool ownsMemory);
  ~TQXSlidingMemoryBuffer() override;

  // As the base, then the length is 0 (Allocate keeps everything when the
  // size is unchanged).
  void Allocate(std::uint32_t newSize) override;
  void FreeBuffer() override;
  // After Length changed.
  virtual void LengthChanged() {}

  // An owning buffer refuses a length beyond its block.
  void SetLength(std::uint32_t n);
  // Grows by whole GrowSteps until the bytes fit, writes them at the end
  // and notifies LengthChanged (twice: once from SetLength, once after).
  void Append(const void* source, std::uint32_t count);

  // Filled bytes after GetCurrent.
  std::uint32_t Length() const { return length_; }
  TQXSlidingBufferCursor& Cursor() const { return *cursor_; }

  // Bytes the block grows by when an append needs room; 0: no growth.
  std::uint32_t GrowStep = 0;

 private:
  std::uint32_t length_ = 0;
  std::unique_ptr<TQXSlidingBufferCursor> cursor_;
};

}  // namespace qx
