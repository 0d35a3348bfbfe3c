// Byte streams with a position, as the component stream, layout files and
// other whole-blob formats read and write them: the abstract stream and the
// memory stream, which loads and saves whole files through the file layer
// (a save replaces the file in one step: old bytes or new, never torn).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"  // the seek origins are the file layer's
#include "platform/object.h"

namespace qx::platform {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream : public TObject {
 public:
  // Up to count bytes from the position; the number read.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Count bytes at the position; the number written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size() const = 0;
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, kSeekCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, kSeekBegin); }
  // All count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes (0: everything from the source's start) from source.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

  const std::uint8_t* Memory() const { return data_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  void Clear();
  // Replaces the contents with the file's bytes (position 0); raises
  // EReadError naming the file when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // Writes the contents as the whole file, replacing it in one step; raises
  // EWriteError naming the file on failure.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

}  // namespace qx::platform
