#include "tables/storage/index_disk_file.h"

#include "foundation/buffered_file.h"

namespace qx {

TQIDiskBlockFile::TQIDiskBlockFile(platform::TObject* owner) : File_(owner) {}

TQIDiskBlockFile::~TQIDiskBlockFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TQIDiskBlockFile::Create(const std::string& name) {
  File_.SetFullFileName(name);
  QXFileOpen(File_.Owner(), File_, false, false, kOpenReadWriteShared);
}

bool TQIDiskBlockFile::Open(const std::string& name, bool exclusive) {
  File_.SetFullFileName(name);
  // A memory-device index starts from the disk file of its name when there
  // is one.
  if (File_.IsMemory()) File_.LoadFromFile(name, false);
  QXFileOpen(File_.Owner(), File_, true, false, exclusive ? kOpenReadWriteExclusive : kOpenReadWriteShared);
  return !File_.ReadOnly();
}

void TQIDiskBlockFile::Close() {
  if (File_.IsOpen()) File_.CloseFile();
}

bool TQIDiskBlockFile::Exists(const std::string& name) const {
  return SafeFileExists(name);
}

void TQIDiskBlockFile::Delete(const std::string& name) {
  File_.SetFullFileName(name);
  File_.DeleteFile();
}

std::int64_t TQIDiskBlockFile::ReadAt(std::int64_t pos, void* buf, std::int64_t count) {
  File_.SetPosition(pos);
  return File_.ReadBuffer(buf, count);
}

std::int64_t TQIDiskBlockFile::WriteAt(std::int64_t pos, const void* buf, std::int64_t count) {
  File_.SetPosition(pos);
  return File_.WriteBuffer(buf, count);
}

std::int64_t TQIDiskBlockFile::Size() const { return File_.GetSize(); }

void TQIDiskBlockFile::Truncate(std::int64_t size) { File_.SetSize(size); }

bool TQIDiskBlockFile::Lock(std::int64_t pos, std::int64_t count) { return File_.Lock(pos, count); }

void TQIDiskBlockFile::Unlock(std::int64_t pos, std::int64_t count) { File_.Unlock(pos, count); }

void TQIDiskBlockFile::Commit() {
  if (File_.IsOpen() && !File_.ReadOnly()) File_.Flush();
}

void TQIDiskBlockFile::Refresh() {
  if (!File_.IsMemory()) File_.Refresh();
}

void TQIDiskBlockFile::SaveImage() {
  if (File_.IsMemory() && !File_.IsOpen() && File_.Modified()) File_.SaveToFile(File_.GetFullFileName(), true);
}

}  // namespace qx
