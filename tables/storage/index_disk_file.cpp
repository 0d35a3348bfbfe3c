/*
 * Forwards the index's block calls to one TQXFile and manages the image of a memory-device file.
 * imageName_ tells whose index the image holds: Create and Open set it once they have succeeded,
 * while Delete and a change of device clear it, which makes the next Open load from disk again.
 */
#include "tables/storage/index_disk_file.h"

#include "foundation/buffered_file.h"

namespace qx {

TQIDiskBlockFile::TQIDiskBlockFile(platform::TObject* owner) : file_(owner) {}

TQIDiskBlockFile::~TQIDiskBlockFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TQIDiskBlockFile::Create(const std::string& name) {
  file_.SetFullFileName(name);
  imageName_.clear();
  QXFileOpen(file_.Owner(), file_, false, false, kOpenReadWriteShared);
  if (file_.IsMemory()) imageName_ = file_.GetFullFileName();
}

bool TQIDiskBlockFile::Open(const std::string& name, bool exclusive) {
  file_.SetFullFileName(name);
  // A memory-device index starts from the disk file of its name when there
  // is one, once: its own image is the newer one afterwards.
  if (file_.IsMemory() && imageName_ != file_.GetFullFileName()) {
    // Cleared before the load, so that a load that raises leaves no name behind and the next Open
    // tries again.
    imageName_.clear();
    file_.LoadFromFile(name, false);
    imageName_ = file_.GetFullFileName();
  }
  QXFileOpen(file_.Owner(), file_, true, false, exclusive ? kOpenReadWriteExclusive : kOpenReadWriteShared);
  return !file_.ReadOnly();
}

void TQIDiskBlockFile::Close() {
  if (file_.IsOpen()) file_.CloseFile();
}

bool TQIDiskBlockFile::Exists(const std::string& name) const {
  return SafeFileExists(name);
}

void TQIDiskBlockFile::Delete(const std::string& name) {
  file_.SetFullFileName(name);
  imageName_.clear();
  file_.DeleteFile();
}

void TQIDiskBlockFile::SetDevice(TQXDeviceType device) {
  // Setting the device already in use keeps the image's name, and with it changes not yet saved.
  if (device != file_.Device()) imageName_.clear();
  file_.SetDevice(device);
}

std::int64_t TQIDiskBlockFile::ReadAt(std::int64_t pos, void* buf, std::int64_t count) {
  // The file layer reads at its current position, so each transfer sets its own and depends on no
  // earlier call.
  file_.SetPosition(pos);
  return file_.ReadBuffer(buf, count);
}

std::int64_t TQIDiskBlockFile::WriteAt(std::int64_t pos, const void* buf, std::int64_t count) {
  file_.SetPosition(pos);
  return file_.WriteBuffer(buf, count);
}

std::int64_t TQIDiskBlockFile::Size() const { return file_.GetSize(); }

void TQIDiskBlockFile::Truncate(std::int64_t size) { file_.SetSize(size); }

bool TQIDiskBlockFile::Lock(std::int64_t pos, std::int64_t count) { return file_.Lock(pos, count); }

void TQIDiskBlockFile::Unlock(std::int64_t pos, std::int64_t count) { file_.Unlock(pos, count); }

void TQIDiskBlockFile::Commit() {
  if (file_.IsOpen() && !file_.ReadOnly()) file_.Flush();
}

void TQIDiskBlockFile::Refresh() {
  if (!file_.IsMemory()) file_.Refresh();
}

void TQIDiskBlockFile::SaveImage() {
  // The file must be closed first, as CloseIndex and SaveToFile see to; an open or unmodified
  // image is skipped without an error.
  if (file_.IsMemory() && !file_.IsOpen() && file_.Modified()) file_.SaveToFile(file_.GetFullFileName(), true);
}

}  // namespace qx
