/*
 * Moves strings and buffers between memory and a file, sizes the file, and searches it for bytes,
 * all on top of the inherited Read, Write and Seek. The string methods pass through a converter
 * when one is set and fall back to the raw versions when it is null. Those transfers start at the
 * current position, so code that seeks for its own purposes, such as the size query and the
 * search, puts the position back. Opening by name checks existence first and then hands over to
 * the file object.
 */
#include "foundation/file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/object.h"

namespace qx {

// A file object copies these pointers when it is constructed, so assigning a new default affects
// only objects made afterwards.
const TQXStringConverter* DefaultReadConverter = &TQXAnsiToAnsiConverter::Instance();
const TQXStringConverter* DefaultWriteConverter = &TQXAnsiToAnsiConverter::Instance();

namespace {
// Bytes per character of a kind; UTF-8 counts bytes.
std::int64_t CharBytes(const TQXStringInterface& kind) { return std::max<std::int64_t>(1, kind.CharSize()); }
}  // namespace

std::int64_t TQXFile::ReadBuffer(void* buffer, std::int64_t count) {
  if (!buffer || count == 0) return 0;
  return Read(buffer, count);
}

std::int64_t TQXFile::WriteBuffer(const void* buffer, std::int64_t count) {
  if (!buffer || count == 0) return 0;
  return Write(buffer, count);
}

std::int64_t TQXFile::ReadShortString(std::string* s) {
  if (!s) return 0;
  std::uint8_t len = 0;
  // Without a length byte there is no string: s is emptied, and 0 tells this apart from an empty
  // string, which returns 1.
  if (Read(&len, 1) != 1) {
    s->clear();
    return 0;
  }
  s->assign(len, '\0');
  std::int64_t n = len > 0 ? Read(s->data(), len) : 0;
  if (n < 0) n = 0;
  // Cuts s to what arrived. A length byte of 5 followed by only 3 readable characters leaves 3 in
  // s and returns 4.
  s->resize(static_cast<size_t>(n));
  return 1 + n;
}

std::int64_t TQXFile::WriteShortString(const std::string* s) {
  if (!s) return 0;
  // A short string holds at most 255 characters.
  const std::size_t len = std::min<std::size_t>(s->size(), 255);
  // Length byte and characters go out in one Write. A 300-character string becomes the byte 255
  // and its first 255 characters, 256 bytes in all.
  std::string image(1, static_cast<char>(len));
  image.append(*s, 0, len);
  return Write(image.data(), static_cast<std::int64_t>(image.size()));
}

std::int64_t TQXFile::ReadRawString(std::string& s, std::int64_t count) {
  // Must come before the assign below, which overwrites the length that a negative count refers
  // to.
  if (count < 0) count = static_cast<std::int64_t>(s.size());
  s.assign(static_cast<size_t>(count), '\0');
  std::int64_t n = count > 0 ? Read(s.data(), count) : 0;
  if (n < 0) n = 0;
  s.resize(static_cast<size_t>(n));
  return n;
}

// A count beyond the end of s is lowered to its size, so Write is never given more bytes than s
// holds.
std::int64_t TQXFile::WriteRawString(const std::string& s, std::int64_t count) {
  const std::int64_t n = count < 0 ? static_cast<std::int64_t>(s.size())
                                   : std::min<std::int64_t>(count, static_cast<std::int64_t>(s.size()));
  return n > 0 ? Write(s.data(), n) : 0;
}

std::int64_t TQXFile::ReadString(std::string& s, std::int64_t count) {
  if (!ReadConverter) return ReadRawString(s, count);
  std::string raw;
  // Count is in raw bytes here, not characters. The negative case is resolved from s because raw
  // is still empty and would ask for 0 bytes.
  const std::int64_t n = ReadRawString(raw, count < 0 ? static_cast<std::int64_t>(s.size()) : count);
  if (n <= 0) {
    s.clear();
    return 0;
  }
  ReadConverter->FromRawBytes(raw, s);
  // Only whole source characters count: 7 bytes of a 2-byte kind give 3, and anything the
  // converter produced beyond that is cut off.
  const std::int64_t chars = n / CharBytes(ReadConverter->SourceClass());
  if (static_cast<std::int64_t>(s.size()) > chars) s.resize(static_cast<size_t>(chars));
  return chars;
}

std::int64_t TQXFile::WriteString(const std::string& s, std::int64_t count) {
  if (!WriteConverter) return WriteRawString(s, count);
  // Here count limits the characters of s before conversion, while the result is counted in
  // characters of the target kind: 10 bytes written in a 2-byte kind return 5.
  const std::size_t n = count < 0 ? s.size() : std::min<std::size_t>(static_cast<std::size_t>(count), s.size());
  std::string raw;
  WriteConverter->ToRawBytes(s.substr(0, n), raw);
  const std::int64_t written = raw.empty() ? 0 : Write(raw.data(), static_cast<std::int64_t>(raw.size()));
  return written / CharBytes(WriteConverter->TargetClass());
}

std::int64_t TQXFile::GetSize() {
  // The position has to be taken before the seek to the end, which both yields the size and moves
  // it.
  const std::int64_t pos = TransactionPosition();
  const std::int64_t size = Seek(platform::kSeekEnd, 0);
  Seek(platform::kSeekBegin, pos);
  return size;
}

// The end of file is set at the current position, hence the seek first. The position stays at the
// new end afterwards.
void TQXFile::SetSize(std::int64_t size) {
  Seek(platform::kSeekBegin, size);
  SetEOF();
}

bool TQXFile::Exists() {
  if (name_.empty()) return false;
  if (IsOpen() || IsMemory()) return true;
  // The disk is asked once and the answer reused while existsCached_ stays true. Open and memory
  // files are answered above without it.
  if (!existsCached_) {
    exists_ = SafeFileExists(GetFullFileName());
    existsCached_ = true;
  }
  return exists_;
}

void TQXFile::UpdateSystemCache(std::int64_t /*offset*/, std::int64_t /*count*/) {
  if (!IsOpen()) CloseAndRaise("UpdateSystemCache", "File must be opened");
}

namespace {
// Restores a file's position on every way out of a search.
class PositionKeeper {
 public:
  explicit PositionKeeper(TQXFile& f) : f_(f), pos_(f.GetPosition()) {}
  // An exception leaving a destructor would end the program, so a failed seek is swallowed here
  // and the search result still reaches the caller.
  ~PositionKeeper() {
    try {
      f_.Seek(platform::kSeekBegin, pos_);
    } catch (...) {
      ClearFirstError();
    }
  }

 private:
  TQXFile& f_;
  std::int64_t pos_;
};
}  // namespace

// Reads the file in overlapping windows and compares the pattern at each offset, ascending when
// forward and descending when backward, so the first hit is the nearest. Unusable arguments, a
// pattern longer than the file and a short read all give -1, the same as no match.
std::int64_t TQXFile::Find(const void* pattern, std::int64_t count, int origin, bool forward) {
  if (!IsOpen()) CloseAndRaise("Find", "File must be opened");
  if (!pattern || count <= 0) return -1;
  if ((forward && origin == platform::kSeekEnd) || (!forward && origin == platform::kSeekBegin) ||
      (origin != platform::kSeekBegin && origin != platform::kSeekCurrent && origin != platform::kSeekEnd))
    return -1;
  PositionKeeper keep(*this);
  const std::int64_t size = GetSize();
  if (size <= 0 || count > size) return -1;
  // GetSize has restored the position by now, so GetPosition still gives the caller's starting
  // point.
  const std::int64_t start = origin == platform::kSeekBegin ? 0 : origin == platform::kSeekEnd ? size : GetPosition();
  if (forward && start > size - count) return -1;
  if (!forward && (start == 0 || start < count - 1)) return -1;
  // At least count, so that a pattern longer than a disk block still fits into one window.
  const std::int64_t chunk =
      std::max<std::int64_t>(std::min<std::int64_t>(GetDiskBlockSize(GetFullPath()), size), count);
  const auto* pat = static_cast<const unsigned char*>(pattern);
  // Each chunk is read with the count - 1 bytes before (or after) it, so a
  // match across chunk borders is seen whole, and every offset is tried:
  // no match that overlaps a failed partial match is skipped.
  std::vector<unsigned char> buf;
  if (forward) {
    // With chunk 4096 and count 4, the first window holds bytes 0 to 4098 and tries offsets 0 to
    // 4095; the next starts at 4096, so no offset is tried twice.
    for (std::int64_t at = start; at <= size - count; at += chunk) {
      const std::int64_t len = std::min(chunk + count - 1, size - at);
      buf.resize(static_cast<size_t>(len));
      Seek(platform::kSeekBegin, at);
      if (Read(buf.data(), len) != len) return -1;
      for (std::int64_t i = 0; i + count <= len; ++i)
        if (std::memcmp(buf.data() + i, pat, static_cast<size_t>(count)) == 0) return at + i;
    }
    return -1;
  }
  // Backwards the search covers the bytes up to and including the starting
  // one (the last byte when searching from the end).
  std::int64_t end = std::min(start == size ? size : start + 1, size);
  while (end >= count) {
    const std::int64_t from = std::max<std::int64_t>(0, end - chunk - (count - 1));
    const std::int64_t len = end - from;
    buf.resize(static_cast<size_t>(len));
    Seek(platform::kSeekBegin, from);
    if (Read(buf.data(), len) != len) return -1;
    for (std::int64_t i = len - count; i >= 0; --i)
      if (std::memcmp(buf.data() + i, pat, static_cast<size_t>(count)) == 0) return from + i;
    if (from == 0) break;
    // With end 10000, chunk 4096 and count 4, from is 5901 and offsets 9996 down to 5901 were
    // tried. The new end 5904 makes 5900 the next offset.
    end = from + count - 1;
  }
  return -1;
}

// Asks the disk directly instead of file.Exists(), whose answer may be a cached one. Memory files
// skip both checks. Overwrite matters only when creating, mode only when opening.
void QXFileOpen(platform::TObject* owner, TQXFile& file, bool open, bool overwrite, std::uint32_t mode) {
  const std::string name = file.GetFullFileName();
  const bool exists = SafeFileExists(name);
  if (open) {
    if (!file.IsMemory() && !exists)
      RaiseQXError("QXFileOpen", owner, file.GetFullPath(), file.GetFileName(), "File does not exist");
    file.OpenNamed(mode);
  } else {
    if (!file.IsMemory() && exists && !overwrite)
      RaiseQXError("QXFileOpen", owner, file.GetFullPath(), file.GetFileName(), "File already exists");
    file.CreateNamed(overwrite);
  }
}

}  // namespace qx
