// The QI file as a TQXFile: a disk, network or memory-device file with the
// file layer's byte-range locks, retries, cache and transactions under the
// index's block reads and writes.
#pragma once

#include <memory>
#include <string>

#include "foundation/file.h"
#include "tables/storage/index_block_io.h"

namespace qx {

class TQIDiskBlockFile : public TQIBlockFile {
 public:
  // Owner is the object the file layer names in its errors (the index).
  explicit TQIDiskBlockFile(platform::TObject* owner = nullptr);
  ~TQIDiskBlockFile() override;

  void Create(const std::string& name) override;
  bool Open(const std::string& name, bool exclusive) override;
  void Close() override;
  bool IsOpen() const override { return file_.IsOpen(); }
  bool Exists(const std::string& name) const override;
  void Delete(const std::string& name) override;
  std::string FullName() const override { return file_.GetFullFileName(); }

  std::int64_t ReadAt(std::int64_t pos, void* buf, std::int64_t count) override;
  std::int64_t WriteAt(std::int64_t pos, const void* buf, std::int64_t count) override;
  std::int64_t Size() const override;
  void Truncate(std::int64_t size) override;
  std::uint8_t* Held(std::int64_t pos, std::int64_t count, bool change) override {
    return file_.HeldBytes(pos, count, change);
  }
  bool Lock(std::int64_t pos, std::int64_t count) override;
  void Unlock(std::int64_t pos, std::int64_t count) override;
  void Commit() override;
  void Refresh() override;
  std::int64_t GrowStep() const override { return file_.MemoryGrowthStep(); }
  void SetGrowStep(std::int64_t step) override { file_.SetMemoryGrowthStep(step); }
  bool InTransaction() const override { return file_.InTransaction(); }

  // Writes a modified memory-device image over the disk file of its name.
  void SaveImage();
  // Switches the file's device; a memory image then starts again from the
  // disk file of its name at the next open.
  void SetDevice(TQXDeviceType device);

  TQXFile& File() { return file_; }

 private:
  mutable TQXFile file_;
  // The name whose index the memory-device image holds (created here, or
  // loaded from its disk file at the first open): opening that name again
  // keeps the image, which may hold more than the disk file (a rebuild, keys
  // not saved yet).
  std::string imageName_;
};

}  // namespace qx
