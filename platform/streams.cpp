/*
 * Gives streams reads and writes that either complete or throw, copying from one stream to
 * another, and a stream held in memory. The TStream methods rest on the Read and Write of the
 * stream at hand, which may handle fewer bytes than asked. TMemoryStream keeps a byte vector and
 * one position shared by reading and writing.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/system_error.h"

namespace qx::platform {

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // 0 means the whole source from its start; another count copies from the source's current
  // position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::int64_t left = count;
  // At most 64 KB are held at once: 150000 bytes go as 65536, 65536 and 18928. When a piece fails,
  // those before it stay written.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(left, 64 * 1024)));
  while (left > 0) {
    std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // This also keeps the subtraction below from going negative when the position lies past the end.
  if (count <= 0 || position_ >= Size()) return 0;
  std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t end = position_ + count;
  // Writing only ever lengthens the data: 4 bytes at position 2 of 10 leave the size at 10, at
  // position 8 they make it 12.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == kSeekBegin ? 0 : origin == kSeekCurrent ? position_ : Size();
  // A position past the end is allowed (a write there fills the gap with
  // zeros); a negative one is not.
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
  // Shrinking pulls the position back to the new end; growing adds zeros and leaves it.
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile(fileName, bytes) != WholeFileRead::kRead)
    throw EReadError("Cannot read file \"" + fileName + "\". " + SystemErrorMessage(LastSystemError()));
  // Reached only after a complete read, so a failed load keeps the old content and position.
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  ReplacingFile file;
  // The whole content is written, whatever the position, and Commit runs only after Open and Write
  // have succeeded.
  if (!file.Open(fileName) || !file.Write(data_.data(), Size()) || !file.Commit())
    throw EWriteError("Cannot write file \"" + fileName + "\". " + SystemErrorMessage(LastSystemError()));
}

}  // namespace qx::platform
