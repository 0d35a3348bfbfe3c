// The byte-level file an index works on: positioned reads and writes,
// byte-range locks, size and truncation, open and create by name.
//
// The index reaches its QI file only through this interface, so the same tree
// and list code runs over a disk file with real locks and over the in-memory
// image the tests use. Reads and writes report how many bytes moved; the
// index turns a short count into its own error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class TQIBlockFile {
 public:
  virtual ~TQIBlockFile() = default;

  // Makes a new, empty file and leaves it open for reading and writing;
  // raises when it cannot.
  virtual void Create(const std::string& name) = 0;
  // Opens an existing file; true when it is open for writing, false when only
  // reading was allowed. Raises when the file cannot be opened at all.
  virtual bool Open(const std::string& name, bool exclusive) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Exists(const std::string& name) const = 0;
  virtual void Delete(const std::string& name) = 0;
  virtual std::string FullName() const = 0;

  virtual std::int64_t ReadAt(std::int64_t pos, void* buf, std::int64_t count) = 0;
  virtual std::int64_t WriteAt(std::int64_t pos, const void* buf, std::int64_t count) = 0;
  virtual std::int64_t Size() const = 0;
  virtual void Truncate(std::int64_t size) = 0;

  // The bytes [pos, pos + count) where the file holds them in memory in one
  // piece, for an index no one else writes: read through the pointer, and
  // with change changed through it as a write of them would (the file
  // counts them written). nullptr when the file holds them no such way;
  // then ReadAt and WriteAt. Finding them moves nothing, so pointers given
  // stay good until the next other call on the file.
  virtual std::uint8_t* Held(std::int64_t /*pos*/, std::int64_t /*count*/, bool /*change*/) { return nullptr; }

  // Byte-range lock; false when it cannot be had (the file layer has already
  // retried and asked the user by then).
  virtual bool Lock(std::int64_t pos, std::int64_t count) = 0;
  virtual void Unlock(std::int64_t pos, std::int64_t count) = 0;

  // Commits written data to the device.
  virtual void Commit() {}
  // Re-reads any cache the file keeps, so that other users' writes are seen.
  virtual void Refresh() {}
  // Growth step of an in-memory image; 0 keeps the device's own step.
  virtual std::int64_t GrowStep() const { return 0; }
  virtual void SetGrowStep(std::int64_t) {}

  virtual bool InTransaction() const { return false; }
};

// A block's lock for the length of one write: given back however the write
// ends, a failed write (a full disk) included; a lock kept after a write
// that raised would refuse every later change of the index, ours too.
class TQIBlockLock {
 public:
  TQIBlockLock(TQIBlockFile& file, std::int64_t pos, std::int64_t count)
      : file_(file), pos_(pos), count_(count), locked_(file.Lock(pos, count)) {}
  ~TQIBlockLock() {
    if (!locked_) return;
    try {
      file_.Unlock(pos_, count_);
    } catch (...) {
      // A file closed meanwhile holds no lock any more.
    }
  }
  TQIBlockLock(const TQIBlockLock&) = delete;
  TQIBlockLock& operator=(const TQIBlockLock&) = delete;

 private:
  TQIBlockFile& file_;
  std::int64_t pos_, count_;
  bool locked_;
};

// A file image held in process memory under a name. Several handles may open
// one image; locks taken through one handle refuse overlapping locks through
// another, as byte-range locks of separate processes do. An open handle keeps
// the image alive after the name is deleted.
class TQIMemoryBlockFile : public TQIBlockFile {
 public:
  TQIMemoryBlockFile() = default;
  ~TQIMemoryBlockFile() override;

  void Create(const std::string& name) override;
  bool Open(const std::string& name, bool exclusive) override;
  void Close() override;
  bool IsOpen() const override { return image_ != nullptr; }
  bool Exists(const std::string& name) const override;
  void Delete(const std::string& name) override;
  std::string FullName() const override { return name_; }

  std::int64_t ReadAt(std::int64_t pos, void* buf, std::int64_t count) override;
  std::int64_t WriteAt(std::int64_t pos, const void* buf, std::int64_t count) override;
  std::int64_t Size() const override;
  void Truncate(std::int64_t size) override;
  std::uint8_t* Held(std::int64_t pos, std::int64_t count, bool change) override;
  bool Lock(std::int64_t pos, std::int64_t count) override;
  void Unlock(std::int64_t pos, std::int64_t count) override;

  // Makes the image read-only for later opens (as a file without write access).
  static void SetReadOnlyImage(const std::string& name, bool value);
  // Direct access to a named image, for tests that damage or inspect files.
  static std::vector<std::uint8_t>* ImageOf(const std::string& name);
  static void ClearAll();

  // Makes the next Count lock requests of every handle fail (a refused lock).
  static void RefuseLocks(int count);

  struct Image;

 private:
  std::shared_ptr<Image> image_;
  std::string name_;
  bool writable_ = false;
  std::vector<std::pair<std::int64_t, std::int64_t>> held_;
};

}  // namespace qx
