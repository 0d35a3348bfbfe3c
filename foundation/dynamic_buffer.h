// TQXDynamicBuffer: the message buffer of the network layer. One block holds
// a fixed header room (Reserve bytes) in front of a data area of Size bytes;
// a moving position and a hard end bound every read and write, so a message
// is written or read field by field and then sent or received in one piece.
//
// The sender stores the frame length in the header room at the start of
// Block() and sends from there, so the data never has to move to make room
// for the length prefix.
#pragma once

#include <cstdint>

#include "platform/object.h"

namespace qx {

class TQXDynamicBuffer : public platform::TObject {
 public:
  // The network layer creates its buffer with onlyGrow true and reserve 4.
  explicit TQXDynamicBuffer(bool onlyGrow = false, std::int64_t reserve = 0);
  ~TQXDynamicBuffer() override;
  TQXDynamicBuffer(const TQXDynamicBuffer&) = delete;
  TQXDynamicBuffer& operator=(const TQXDynamicBuffer&) = delete;

  // Rewinds, then gives the data area newSize bytes. The old content is
  // discarded unless the size is unchanged, or OnlyGrow is set and the block
  // is already large enough (then the larger size and end are kept).
  void SetSize(std::int64_t newSize);
  void FreeBuffer();
  // Position to the data start, end to data start + Size.
  void ResetBounds();
  // Position to the data start; the end stays.
  void Rewind();
  // Bounds reads and writes to the first end bytes of the data area (at most
  // Size): a buffer that only grows keeps its larger block, and a shorter
  // message received into it must not expose the bytes of an earlier one.
  void SetEndOffset(std::int64_t end);

  // Copy count bytes in or out at the position and advance it; past the end
  // they raise "Out of memory buffer" and change nothing. count <= 0 does
  // nothing. They return the new position.
  std::uint8_t* Write(const void* source, std::int64_t count);
  std::uint8_t* Read(void* dest, std::int64_t count);
  // Advances the position without copying; a negative count moves back, but
  // never before the data start.
  std::uint8_t* Skip(std::int64_t count);
  bool HasRoom(std::int64_t count) const;
  // Data bytes written or read so far.
  std::int64_t GetPosition() const { return position_; }
  std::uint8_t* GetDataStart() const { return block_ ? block_ + reserve_ : nullptr; }
  // The position count bytes on; throws platform::EIntOverflow when the 64-bit
  // sum overflows.
  std::uint8_t* OffsetPointer(std::int64_t count) const;

  std::uint8_t* Block() const { return block_; }
  std::int64_t Size() const { return size_; }
  bool OnlyGrow() const { return onlyGrow_; }
  std::int64_t Reserve() const { return reserve_; }
  std::uint8_t* Position() const { return GetDataStart() ? GetDataStart() + position_ : nullptr; }
  // Usable data bytes: the end as an offset from the data start.
  std::int64_t EndOffset() const { return endPos_; }

 private:
  // The new position offset for a move of count bytes, checked against the
  // data start and the end.
  std::int64_t CheckedMove(std::int64_t count) const;

  std::uint8_t* block_ = nullptr;
  std::int64_t size_ = 0;
  bool onlyGrow_;
  std::int64_t reserve_;
  // Position and end are kept as offsets from the data start, so that an
  // empty buffer (no block) has well-defined bounds of 0.
  std::int64_t position_ = 0;
  std::int64_t endPos_ = 0;
};

}  // namespace qx
