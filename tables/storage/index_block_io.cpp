/*
 * Keeps file images as byte vectors in a process-wide map keyed by name, and gives each handle
 * positioned reads, writes and range locks on them. Create and Open attach a handle to a shared
 * Image and count it in Opened; both call Close first, so reusing a handle drops its locks and its
 * count on the earlier image. Bytes, locks and the exclusive mark live in the Image and are seen
 * through every handle on it, while writability is fixed per handle when it opens.
 */
#include "tables/storage/index_block_io.h"

#include <algorithm>
#include <cstring>

#include "foundation/object.h"

namespace qx {

struct TQIMemoryBlockFile::Image {
  std::vector<std::uint8_t> Bytes;
  bool ReadOnly = false;
  int Exclusive = 0;
  int Opened = 0;
  // Held ranges of every handle: (owner handle, pos, count).
  struct Range {
    const void* Holder;
    std::int64_t Pos;
    std::int64_t Count;
  };
  std::vector<Range> Locks;
};

namespace {

std::map<std::string, std::shared_ptr<TQIMemoryBlockFile::Image>>& Images() {
  static std::map<std::string, std::shared_ptr<TQIMemoryBlockFile::Image>> images;
  return images;
}

int g_refuseLocks = 0;

}  // namespace

TQIMemoryBlockFile::~TQIMemoryBlockFile() { Close(); }

void TQIMemoryBlockFile::Create(const std::string& name) {
  Close();
  if (Images().count(name)) RaiseQXError("FileCreate", nullptr, "", name, "File already exists");
  auto img = std::make_shared<Image>();
  Images()[name] = img;
  image_ = img;
  name_ = name;
  writable_ = true;
  ++img->Opened;
}

bool TQIMemoryBlockFile::Open(const std::string& name, bool exclusive) {
  Close();
  auto it = Images().find(name);
  if (it == Images().end()) RaiseQXError("FileOpen", nullptr, "", name, "File not found");
  // With one shared handle open, another shared open passes and an exclusive one raises. Close has
  // already run, so a refused handle is left closed.
  if (it->second->Exclusive || (exclusive && it->second->Opened))
    RaiseQXError("FileOpen", nullptr, "", name, "File is used by another process");
  image_ = it->second;
  name_ = name;
  writable_ = !image_->ReadOnly;
  ++image_->Opened;
  if (exclusive) image_->Exclusive = 1;
  return writable_;
}

void TQIMemoryBlockFile::Close() {
  if (!image_) return;
  auto& locks = image_->Locks;
  locks.erase(std::remove_if(locks.begin(), locks.end(), [this](const Image::Range& r) { return r.Holder == this; }),
              locks.end());
  --image_->Opened;
  // Exclusive is granted only while Opened is 0 and refuses every later open, so whoever closes an
  // exclusive image is its sole handle.
  image_->Exclusive = 0;
  image_.reset();
  held_.clear();
}

bool TQIMemoryBlockFile::Exists(const std::string& name) const { return Images().count(name) != 0; }

void TQIMemoryBlockFile::Delete(const std::string& name) { Images().erase(name); }

std::int64_t TQIMemoryBlockFile::ReadAt(std::int64_t pos, void* buf, std::int64_t count) {
  if (!image_ || pos < 0 || count <= 0) return 0;
  auto size = std::int64_t(image_->Bytes.size());
  if (pos >= size) return 0;
  // A read across the end is cut short: with 10 bytes in the image, 5 asked at position 8 give 2.
  std::int64_t n = std::min(count, size - pos);
  std::memcpy(buf, image_->Bytes.data() + pos, size_t(n));
  return n;
}

std::int64_t TQIMemoryBlockFile::WriteAt(std::int64_t pos, const void* buf, std::int64_t count) {
  if (!image_ || !writable_ || pos < 0 || count <= 0) return 0;
  auto& b = image_->Bytes;
  // Writing past the end fills the gap with zeros: 4 bytes at position 12 of a 10-byte image make
  // it 16 long, with bytes 10 and 11 zero.
  if (std::int64_t(b.size()) < pos + count) b.resize(size_t(pos + count));
  std::memcpy(b.data() + pos, buf, size_t(count));
  return count;
}

std::uint8_t* TQIMemoryBlockFile::Held(std::int64_t pos, std::int64_t count, bool change) {
  if (!image_ || pos < 0 || count <= 0 || (change && !writable_)) return nullptr;
  auto& b = image_->Bytes;
  if (count > std::int64_t(b.size()) - pos) return nullptr;
  return b.data() + pos;
}

std::int64_t TQIMemoryBlockFile::Size() const { return image_ ? std::int64_t(image_->Bytes.size()) : 0; }

void TQIMemoryBlockFile::Truncate(std::int64_t size) {
  if (image_ && writable_ && size >= 0) image_->Bytes.resize(size_t(size));
}

bool TQIMemoryBlockFile::Lock(std::int64_t pos, std::int64_t count) {
  if (!image_) return false;
  if (g_refuseLocks > 0) {
    --g_refuseLocks;
    return false;
  }
  // Ranges are half open: another handle's lock on 100 for 10 refuses a request at 109 but not one
  // at 110. A handle's own ranges never refuse it.
  for (const auto& r : image_->Locks)
    if (r.Holder != this && pos < r.Pos + r.Count && r.Pos < pos + count) return false;
  image_->Locks.push_back({this, pos, count});
  return true;
}

void TQIMemoryBlockFile::Unlock(std::int64_t pos, std::int64_t count) {
  if (!image_) return;
  auto& locks = image_->Locks;
  // Only an exact match of position and count is given back, one entry per call, so a range locked
  // twice needs two unlocks.
  for (auto it = locks.begin(); it != locks.end(); ++it)
    if (it->Holder == this && it->Pos == pos && it->Count == count) {
      locks.erase(it);
      return;
    }
}

void TQIMemoryBlockFile::SetReadOnlyImage(const std::string& name, bool value) {
  auto it = Images().find(name);
  if (it != Images().end()) it->second->ReadOnly = value;
}

std::vector<std::uint8_t>* TQIMemoryBlockFile::ImageOf(const std::string& name) {
  auto it = Images().find(name);
  return it == Images().end() ? nullptr : &it->second->Bytes;
}

void TQIMemoryBlockFile::ClearAll() {
  Images().clear();
  g_refuseLocks = 0;
}

void TQIMemoryBlockFile::RefuseLocks(int count) { g_refuseLocks = count; }

}  // namespace qx
