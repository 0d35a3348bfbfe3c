#include "documents/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/crc32.h"
#include "foundation/string_kinds.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace qx {

namespace {

// Record signatures and fixed sizes (the parts after the signature).
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kLocalFixed = 26;
constexpr std::size_t kCentralFixed = 42;  // version made by 2 + local 26 + 14
constexpr std::size_t kEndFixed = 18;
constexpr std::size_t kMaxEndComment = 0xFFFF;

// Version 2.0 on MS-DOS: the lowest version that knows deflate and folders.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagDescriptor = 1u << 3;
// Entries are deflated at level 1 (the fastest), and bit 1 of the flags is
// what that level records there.
constexpr int kDeflateLevel = 1;
constexpr std::uint16_t kFlagFast = 1u << 1;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint32_t kAttrDirectory = 0x30;
constexpr std::uint32_t kAttrFile = 0x20;


std::string TrimBlanks(const std::string& s) { return TrimA(DefaultStringClass(), s); }

// Index (0-based) where the path proper begins: after "X:" and one more
// character when the name has a drive, after a leading "\\", else 0.
std::size_t PathStart(const std::string& name) {
  std::size_t colon = name.find(':');
  if (colon != std::string::npos) return std::min(name.size(), colon + 2);
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return 2;
  return 0;
}

// 9999-12-31, the last day the date routines decode.
constexpr double kLastDecodableDay = 2958465.0;

}  // namespace

void DateTimeToDosWords(double dateTime, std::uint16_t& date, std::uint16_t& time) {
  // Before 1980 (and anything that is no date) is the first DOS date.
  if (!std::isfinite(dateTime) || dateTime < 29221.0) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // Far beyond 2107, the last DOS year; keeps the date within what the
  // date routines decode.
  if (dateTime > kLastDecodableDay) dateTime = kLastDecodableDay;
  // Round to whole seconds first so that 23:59:59.9996 does not become 24:00.
  double secondsTotal = std::floor(dateTime * 86400.0 + 0.5);
  std::int64_t days = static_cast<std::int64_t>(std::floor(secondsTotal / 86400.0));
  std::int64_t secs = static_cast<std::int64_t>(secondsTotal - static_cast<double>(days) * 86400.0);
  const platform::TDateParts parts = platform::DecodeDateTime(static_cast<double>(days));
  const int y = parts.Year;
  const unsigned m = static_cast<unsigned>(parts.Month), d = static_cast<unsigned>(parts.Day);
  if (y < 1980) {  // DOS dates start in 1980
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
    return;
  }
  if (y > 2107) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time = static_cast<std::uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
}

double DosWordsToDateTime(std::uint16_t date, std::uint16_t time) {
  int y = 1980 + (date >> 9);
  unsigned m = (date >> 5) & 0x0F, d = date & 0x1F;
  if (m < 1) m = 1;
  if (m > 12) m = 12;
  if (d < 1) d = 1;
  unsigned hh = time >> 11, mm = (time >> 5) & 0x3F, ss = (time & 0x1F) * 2;
  // A day past the month's end (the words come from a file) runs on into
  // the next month rather than being refused.
  return platform::EncodeDate(y, static_cast<int>(m), 1) + (d - 1) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

// ---------------------------------------------------------------- entries

void TQXZIPFile::SetName(const std::string& name) {
  Name = TrimBlanks(name);
  IsDirectory = !Name.empty() && Name.back() == '\\';
}

void TQXZIPFile::Clear() {
  Name.clear();
  IsDirectory = false;
  Comment.clear();
  CRC32 = CompressedSize = UncompressedSize = 0;
  DateTime = 0;
  Method = Flags = InternalAttributes = 0;
  ExternalAttributes = 0;
  HeaderOffset = 0;
  DataOffset = -1;
}

void TQXZIPFile::Assign(const TQXZIPFile* source) {
  if (!source) {
    Clear();
    return;
  }
  Name = source->Name;
  IsDirectory = source->IsDirectory;
  Comment = source->Comment;
  CRC32 = source->CRC32;
  CompressedSize = source->CompressedSize;
  UncompressedSize = source->UncompressedSize;
  DateTime = source->DateTime;
  Method = source->Method;
  Flags = source->Flags;
  InternalAttributes = source->InternalAttributes;
  ExternalAttributes = source->ExternalAttributes;
  HeaderOffset = source->HeaderOffset;
  DataOffset = source->DataOffset;
}

TQXZIPFile* TQXZIPFiles::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[index].get();
}

TQXZIPFile* TQXZIPFiles::Add(const std::string& name) {
  items_.push_back(std::make_unique<TQXZIPFile>());
  items_.back()->SetName(name);
  return items_.back().get();
}

int TQXZIPFiles::IndexOf(const std::string& name) const {
  std::string key = platform::AnsiUpperCase(TrimBlanks(name));
  if (key.empty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (platform::AnsiUpperCase(items_[i]->Name) == key) return i;
  return -1;
}

void TQXZIPFiles::Merge(const TQXZIPFiles& other) {
  for (int i = 0; i < other.Count(); ++i) {
    if (IndexOf(other.items_[i]->Name) >= 0) continue;
    items_.push_back(std::make_unique<TQXZIPFile>());
    items_.back()->Assign(other.items_[i].get());
  }
}

// ---------------------------------------------------------------- archive

TQXZIPArchive::TQXZIPArchive() = default;

TQXZIPArchive::~TQXZIPArchive() { CloseFile(); }

std::string TQXZIPArchive::EncodeZipName(const std::string& text, bool utf8) {
  return utf8 ? platform::AnsiToUtf8(text) : platform::AnsiToOem(text);
}

std::string TQXZIPArchive::DecodeZipName(const std::string& bytes, bool utf8) {
  return utf8 ? platform::Utf8ToAnsi(bytes) : platform::OemToAnsi(bytes);
}

bool TQXZIPArchive::SetFileName(const std::string& name) {
  fileName_ = name;
  if (!IsOpen()) mode_ = qzmClosed;
  return IsOpen();
}

void TQXZIPArchive::CloseFile() {
  if (reader_ != platform::kInvalidFileHandle) platform::CloseFileHandle(reader_);
  reader_ = platform::kInvalidFileHandle;
  writer_.Discard();
}

bool TQXZIPArchive::WriteAll(const void* data, std::size_t count) {
  if (!writer_.Write(data, static_cast<std::int64_t>(count))) return false;
  position_ += static_cast<std::int64_t>(count);
  return true;
}

bool TQXZIPArchive::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  if (count == 0) return true;
  if (offset < 0 || offset > fileSize_ || static_cast<std::uint64_t>(fileSize_ - offset) < count) return false;
  if (platform::SeekFileHandle(reader_, platform::kSeekBegin, offset) != offset) return false;
  return platform::ReadFileHandle(reader_, data, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
}

bool TQXZIPArchive::CreateArchive(bool overwrite) {
  mode_ = qzmClosed;
  Files.Clear();
  if (IsOpen() || fileName_.empty()) return false;
  if (!overwrite && platform::FileExistsName(fileName_)) return false;
  if (!writer_.Open(fileName_)) return false;
  position_ = 0;
  CentralDirectoryOffset = -1;
  mode_ = qzmWriting;
  return true;
}

namespace {

// The name as written: the path without its drive, a directory with a final
// separator, "/" as separator.
std::string ArchiveName(const TQXZIPFile& entry) {
  std::string name = entry.Name.substr(PathStart(entry.Name));
  if (entry.IsDirectory && (name.empty() || name.back() != '\\')) name.push_back('\\');
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// The 26 bytes shared by the local and the central header.
void PutCommonFields(std::string& out, const TQXZIPFile& entry, std::uint16_t flags, std::size_t nameLength) {
  std::uint16_t date, time;
  DateTimeToDosWords(entry.DateTime, date, time);
  AppendLE16(out, kVersion);
  AppendLE16(out, flags);
  AppendLE16(out, entry.IsDirectory ? kMethodStored : kMethodDeflated);
  AppendLE16(out, time);
  AppendLE16(out, date);
  AppendLE32(out, entry.CRC32);
  AppendLE32(out, entry.CompressedSize);
  AppendLE32(out, entry.UncompressedSize);
  AppendLE16(out, static_cast<std::uint16_t>(nameLength));
  AppendLE16(out, 0);  // no extra field
}

}  // namespace

// An entry is written as its local header (for a file with the checksum and
// sizes still 0), the deflated bytes as they come, and then the header's
// checksum and sizes filled in: the entry's bytes never need to be in memory
// at once.
struct TQXZIPArchive::Deflater {
  z_stream Stream{};
  bool Active = false;
  ~Deflater() {
    if (Active) deflateEnd(&Stream);
  }
};

bool TQXZIPArchive::BeginEntry(TQXZIPFile& entry, double dateTime) {
  if (mode_ != qzmWriting || !IsOpen() || entry.Name.empty() || current_) return false;
  if (Files.Count() >= kZipMaxEntries) return false;  // the end record counts entries in 16 bits
  entry.DateTime = dateTime;
  entry.Flags = static_cast<std::uint16_t>(kFlagFast | (Utf8Names ? kFlagUtf8 : 0));
  entry.CRC32 = entry.CompressedSize = entry.UncompressedSize = 0;
  entry.Method = entry.IsDirectory ? kMethodStored : kMethodDeflated;
  entry.ExternalAttributes = entry.IsDirectory ? kAttrDirectory : kAttrFile;
  if (position_ > 0xFFFFFFFFll) return false;  // offsets are 32-bit without ZIP64
  entry.DataOffset = position_;
  entry.HeaderOffset = static_cast<std::uint32_t>(position_);
  std::string name = EncodeZipName(ArchiveName(entry), Utf8Names);
  if (name.size() > 0xFFFF) return false;
  std::string header;
  AppendLE32(header, kLocalSignature);
  PutCommonFields(header, entry, entry.Flags, name.size());
  header += name;
  if (!WriteAll(header.data(), header.size())) return false;
  current_ = &entry;
  dataStart_ = position_;
  if (entry.IsDirectory) return true;
  deflater_ = std::make_unique<Deflater>();
  if (deflateInit2(&deflater_->Stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  deflater_->Active = true;
  return true;
}

bool TQXZIPArchive::Deflate(const void* data, std::size_t size, bool finish) {
  z_stream& zs = deflater_->Stream;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = static_cast<uInt>(size);
  std::uint8_t out[1 << 16];
  for (;;) {
    zs.next_out = out;
    zs.avail_out = sizeof out;
    const int rc = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    const std::size_t produced = sizeof out - zs.avail_out;
    if (produced > 0 && !WriteAll(out, produced)) return false;
    if (finish ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return true;
  }
}

bool TQXZIPArchive::WriteEntryData(const void* data, std::size_t size) {
  if (!current_ || !deflater_) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Pieces go to zlib in blocks its 32-bit counts can state.
  while (size > 0) {
    const std::size_t n = std::min<std::size_t>(size, 1u << 30);
    if (static_cast<std::uint64_t>(current_->UncompressedSize) + n > 0xFFFFFFFFull) return false;
    current_->CRC32 = UpdateCRC32(current_->CRC32, p, n);
    current_->UncompressedSize += static_cast<std::uint32_t>(n);
    if (!Deflate(p, n, false)) return false;
    p += n;
    size -= n;
  }
  return true;
}

bool TQXZIPArchive::EndEntry() {
  if (!current_) return false;
  TQXZIPFile& entry = *current_;
  current_ = nullptr;
  if (entry.IsDirectory) return true;
  const bool finished = Deflate(nullptr, 0, true);
  deflater_.reset();
  if (!finished) return false;
  const std::int64_t compressed = position_ - dataStart_;
  if (compressed > 0xFFFFFFFFll) return false;
  entry.CompressedSize = static_cast<std::uint32_t>(compressed);
  std::uint8_t sums[12];
  PutLE32(sums, entry.CRC32);
  PutLE32(sums + 4, entry.CompressedSize);
  PutLE32(sums + 8, entry.UncompressedSize);
  // CRC-32 and both sizes lie 14 bytes into the local header.
  const std::int64_t at = entry.DataOffset + 4 + 10;
  const platform::TFileHandle h = writer_.Handle();
  return platform::SeekFileHandle(h, platform::kSeekBegin, at) == at && writer_.Write(sums, sizeof sums) &&
         platform::SeekFileHandle(h, platform::kSeekBegin, position_) == position_;
}

bool TQXZIPArchive::AddEntry(TQXZIPFile& entry, const void* data, double dateTime, std::uint32_t size) {
  if (!BeginEntry(entry, dateTime)) return false;
  if (!entry.IsDirectory && !WriteEntryData(data, size)) return false;
  return EndEntry();
}

bool TQXZIPArchive::BeginFile(const std::string& rawName, double dateTime) {
  std::string name = TrimBlanks(rawName);
  if (name.empty() || name == "\\" || current_) return false;
  if (dateTime == 0) dateTime = platform::Now();  // local time
  pending_.Clear();
  std::size_t start = PathStart(name);
  // Every folder of the path gets its own entry, outermost first.
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] != '\\' || i == start) continue;
    std::string folder = name.substr(0, i + 1);
    if (Files.IndexOf(folder) < 0 && pending_.IndexOf(folder) < 0) pending_.Add(folder);
  }
  // A file the archive holds already is not written twice.
  if (Files.IndexOf(name) >= 0 || pending_.IndexOf(name) >= 0) return false;
  TQXZIPFile* file = pending_.Add(name);
  for (int i = 0; i < pending_.Count(); ++i) {
    TQXZIPFile& entry = *pending_.Items(i);
    if (&entry == file) return BeginEntry(entry, dateTime);
    if (!AddEntry(entry, nullptr, dateTime, 0)) return false;
  }
  return false;
}

bool TQXZIPArchive::WriteFileData(const void* data, std::size_t size) { return WriteEntryData(data, size); }

bool TQXZIPArchive::EndFile() {
  if (!EndEntry()) return false;
  Files.Merge(pending_);
  pending_.Clear();
  return true;
}

bool TQXZIPArchive::AddFile(const std::string& rawName, const void* data, double dateTime, std::uint32_t size) {
  std::string name = TrimBlanks(rawName);
  if (name.empty() || name == "\\") return false;
  if (Files.IndexOf(name) >= 0) return true;  // already there
  return BeginFile(name, dateTime) && WriteFileData(data, size) && EndFile();
}

bool TQXZIPArchive::Close() {
  if (current_) {  // an entry still open: the archive is incomplete
    Abort();
    return false;
  }
  if (mode_ != qzmWriting) {
    CloseFile();
    return false;
  }
  bool ok = IsOpen();
  CentralDirectoryOffset = position_;
  int count = 0;
  for (int i = 0; ok && i < Files.Count(); ++i) {
    const TQXZIPFile& entry = *Files.Items(i);
    if (entry.Name.empty()) continue;
    std::string name = EncodeZipName(ArchiveName(entry), Utf8Names);
    std::string comment = EncodeZipName(entry.Comment, Utf8Names);
    std::string header;
    AppendLE32(header, kCentralSignature);
    AppendLE16(header, kVersion);  // made by: 2.0, MS-DOS
    PutCommonFields(header, entry, entry.Flags, name.size());
    AppendLE16(header, static_cast<std::uint16_t>(std::min<std::size_t>(comment.size(), 0xFFFF)));
    AppendLE16(header, 0);  // disk number start
    AppendLE16(header, entry.InternalAttributes);
    AppendLE32(header, entry.IsDirectory ? kAttrDirectory : kAttrFile);
    AppendLE32(header, static_cast<std::uint32_t>(entry.DataOffset));
    header += name;
    header += comment.substr(0, 0xFFFF);
    ok = WriteAll(header.data(), header.size());
    ++count;
  }
  if (ok && CentralDirectoryOffset > 0xFFFFFFFFll) ok = false;
  if (ok) {
    std::string comment = platform::AnsiToOem(ArchiveComment).substr(0, kMaxEndComment);
    std::string end;
    AppendLE32(end, kEndSignature);
    AppendLE16(end, 0);
    AppendLE16(end, 0);
    AppendLE16(end, static_cast<std::uint16_t>(count));
    AppendLE16(end, static_cast<std::uint16_t>(count));
    AppendLE32(end, static_cast<std::uint32_t>(position_ - CentralDirectoryOffset));
    AppendLE32(end, static_cast<std::uint32_t>(CentralDirectoryOffset));
    AppendLE16(end, static_cast<std::uint16_t>(comment.size()));
    end += comment;
    ok = WriteAll(end.data(), end.size());
  }
  // The temporary file replaces the target only when complete; on every
  // other path it is closed and removed.
  if (ok) ok = writer_.Commit();
  CloseFile();
  mode_ = qzmClosed;
  return ok;
}

void TQXZIPArchive::Abort() {
  current_ = nullptr;
  deflater_.reset();
  pending_.Clear();
  CloseFile();
  mode_ = qzmClosed;
}

namespace {

// The path as the archive reads it: "\" for "/".
std::string PathFromArchive(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// The 26 bytes shared by the local and the central header, as read.
struct CommonFields {
  std::uint16_t Needed = 0, Flags = 0, Method = 0, Time = 0, Date = 0;
  std::uint32_t CRC = 0, CompressedSize = 0, UncompressedSize = 0;
  std::uint16_t NameLength = 0, ExtraLength = 0;

  void DecodeFrom(TQXByteReader& in) {
    Needed = in.U16("version needed");
    Flags = in.U16("flags");
    Method = in.U16("method");
    Time = in.U16("time");
    Date = in.U16("date");
    CRC = in.U32("CRC-32");
    CompressedSize = in.U32("compressed size");
    UncompressedSize = in.U32("uncompressed size");
    NameLength = in.U16("name length");
    ExtraLength = in.U16("extra length");
  }
  // Versions above 2.0 and methods other than stored and deflated are
  // beyond this reader.
  bool Readable() const {
    return (Needed & 0xFF) <= kVersion && (Method == kMethodStored || Method == kMethodDeflated);
  }
};

}  // namespace

bool TQXZIPArchive::ReadDirectory() {
  static const char* const kMethod = "ReadDirectory";
  mode_ = qzmClosed;
  ArchiveComment.clear();
  Files.Clear();
  extracted_ = 0;
  inflated_ = 0;
  if (fileName_.empty()) return false;
  if (writer_.IsOpen()) return false;
  if (reader_ == platform::kInvalidFileHandle) {
    reader_ = platform::OpenFileHandle(fileName_, platform::kAccessRead, platform::kShareDenyWrite);
    if (reader_ == platform::kInvalidFileHandle) return false;
  }
  fileSize_ = platform::FileHandleSize(reader_);
  if (fileSize_ <= 4) return false;
  mode_ = qzmReading;

  // The end record sits within the last 22 + 65535 bytes; search that tail
  // backwards for its signature. Every record below is decoded from a
  // bounded view whose size is checked first, so a record that does not fit
  // answers false.
  std::size_t tailSize = static_cast<std::size_t>(std::min<std::int64_t>(fileSize_, 4 + kEndFixed + kMaxEndComment));
  std::string tail(tailSize, '\0');
  if (!ReadAt(fileSize_ - static_cast<std::int64_t>(tailSize), tail.data(), tailSize)) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  std::int64_t endPos = -1;
  for (std::size_t i = tailSize >= 4 + kEndFixed ? tailSize - 4 - kEndFixed + 1 : 0; i-- > 0;) {
    if (GetLE32(t + i) == kEndSignature) {
      endPos = static_cast<std::int64_t>(i);
      break;
    }
  }
  if (endPos < 0) return false;
  TQXByteReader end(t + endPos + 4, tailSize - static_cast<std::size_t>(endPos) - 4, kMethod, this);
  end.Skip(6, "end record");  // disk numbers, entries on this disk
  const std::uint16_t total = end.U16("entry count");
  const std::uint32_t dirSize = end.U32("directory size");
  const std::uint32_t dirOffset = end.U32("directory offset");
  const std::uint16_t commentLength = end.U16("comment length");
  if (end.Remaining() < commentLength) return false;
  ArchiveComment = platform::OemToAnsi(std::string(end.Chars(commentLength, "archive comment")));
  if (total == 0) return true;
  std::int64_t endAbsolute = fileSize_ - static_cast<std::int64_t>(tailSize) + endPos;
  if (static_cast<std::int64_t>(dirOffset) + dirSize > endAbsolute) return false;

  // Central directory, read whole from its bounded range.
  std::string dirBytes(dirSize, '\0');
  if (!ReadAt(dirOffset, dirBytes.data(), dirSize)) return false;
  TQXByteReader dir(dirBytes.data(), dirBytes.size(), kMethod, this);
  std::uint64_t declaredTotal = 0;
  for (int i = 0; i < total; ++i) {
    if (dir.Remaining() < 4 + kCentralFixed || dir.U32("signature") != kCentralSignature) return false;
    dir.Skip(2, "version made by");
    CommonFields f;
    f.DecodeFrom(dir);
    const std::uint16_t commentLen = dir.U16("comment length");
    dir.Skip(2, "disk number");
    const std::uint16_t internal = dir.U16("internal attributes");
    const std::uint32_t external = dir.U32("external attributes");
    const std::uint32_t headerOffset = dir.U32("header offset");
    if (!f.Readable() || dir.Remaining() < static_cast<std::size_t>(f.NameLength) + f.ExtraLength + commentLen)
      return false;
    const bool utf8 = (f.Flags & kFlagUtf8) != 0;
    const std::string name = PathFromArchive(DecodeZipName(std::string(dir.Chars(f.NameLength, "name")), utf8));
    dir.Skip(f.ExtraLength, "extra field");
    TQXZIPFile* entry = Files.Add(name);
    entry->Flags = f.Flags;
    entry->Method = f.Method;
    entry->CRC32 = f.CRC;
    entry->CompressedSize = f.CompressedSize;
    entry->UncompressedSize = f.UncompressedSize;
    entry->InternalAttributes = internal;
    entry->ExternalAttributes = external;
    entry->HeaderOffset = headerOffset;
    entry->Comment = DecodeZipName(std::string(dir.Chars(commentLen, "comment")), utf8);
    declaredTotal += entry->UncompressedSize;
    if (declaredTotal > kZipMaxTotalSize) return false;
  }

  // Local headers: name, time and method, and where the data begins.
  for (int i = 0; i < Files.Count(); ++i) {
    TQXZIPFile* entry = Files.Items(i);
    unsigned char fixed[4 + kLocalFixed];
    if (!ReadAt(entry->HeaderOffset, fixed, sizeof fixed)) return false;
    TQXByteReader local(fixed, sizeof fixed, kMethod, this);
    if (local.U32("signature") != kLocalSignature) return false;
    CommonFields f;
    f.DecodeFrom(local);
    if (!f.Readable()) return false;
    std::string rawName(f.NameLength, '\0');
    std::int64_t namePos = static_cast<std::int64_t>(entry->HeaderOffset) + 4 + kLocalFixed;
    if (!ReadAt(namePos, rawName.data(), f.NameLength)) return false;
    std::int64_t dataPos = namePos + f.NameLength + f.ExtraLength;
    if (dataPos > fileSize_) return false;
    entry->SetName(PathFromArchive(DecodeZipName(rawName, (f.Flags & kFlagUtf8) != 0)));
    entry->Flags = f.Flags;
    entry->Method = f.Method;
    entry->DateTime = DosWordsToDateTime(f.Date, f.Time);
    entry->DataOffset = dataPos;
    if ((f.Flags & kFlagDescriptor) && f.CRC == 0 && f.CompressedSize == 0 && f.UncompressedSize == 0) {
      // The sizes follow the data in a descriptor. Its place is known from
      // the central directory's compressed size; without one, search for it.
      std::int64_t at = -1;
      if (entry->CompressedSize != 0) {
        at = dataPos + entry->CompressedSize;
      } else {
        std::string rest(static_cast<std::size_t>(std::min<std::int64_t>(fileSize_ - dataPos, 1 << 20)), '\0');
        if (!ReadAt(dataPos, rest.data(), rest.size())) return false;
        const std::size_t found = rest.find("PK\x07\x08");
        if (found == std::string::npos) return false;
        at = dataPos + static_cast<std::int64_t>(found);
      }
      // The descriptor's own signature is optional.
      unsigned char desc[16];
      if (!ReadAt(at, desc, 12)) return false;
      if (GetLE32(desc) == kDescriptorSignature) {
        if (!ReadAt(at + 4, desc, 12)) return false;
      }
      TQXByteReader d(desc, 12, kMethod, this);
      entry->CRC32 = d.U32("CRC-32");
      entry->CompressedSize = d.U32("compressed size");
      entry->UncompressedSize = d.U32("uncompressed size");
    } else {
      entry->CRC32 = f.CRC;
      entry->CompressedSize = f.CompressedSize;
      entry->UncompressedSize = f.UncompressedSize;
    }
    if (dataPos + static_cast<std::int64_t>(entry->CompressedSize) > fileSize_) return false;
  }
  return true;
}

bool TQXZIPArchive::ReadFile(const std::string& name, std::string& buffer, std::size_t spare) {
  if (mode_ != qzmReading) return false;
  int index = Files.IndexOf(name);
  if (index < 0) return false;
  return ExtractEntry("Read", Files.Items(index), spare, buffer);
}

bool TQXZIPArchive::ExtractEntry(const char* method, const TQXZIPFile* entry, std::size_t spare,
                                 std::string& buffer) {
  buffer.clear();
  if (!entry) return false;
  std::string out;
  // The declared size is within the caps once ExtractEntryTo starts: the
  // room is taken once, and its pages only as the output fills them.
  if (WithinCaps(*entry)) out.reserve(static_cast<std::size_t>(entry->UncompressedSize) + spare);
  const bool ok = ExtractEntryTo(method, entry, [&out](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  });
  if (!ok) return false;
  buffer = std::move(out);
  buffer.append(spare, '\0');
  return true;
}

bool TQXZIPArchive::ExtractEntryTo(const char* method, const TQXZIPFile* entry, const TSink& sink) {
  if (!entry) return false;
  if (!IsOpen()) RaiseQXError(method, this, "", "", "File must be opened");
  if (entry->Method != kMethodStored && entry->Method != kMethodDeflated) return false;
  if (!WithinCaps(*entry)) return false;
  const std::uint64_t declared = entry->UncompressedSize;
  std::uint64_t unread = entry->CompressedSize;
  std::int64_t at = entry->DataOffset;
  if (at < 0 && unread > 0) return false;
  std::string in(static_cast<std::size_t>(std::min<std::uint64_t>(unread, kZipPieceSize)), '\0');
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  // Hands a piece of output on; false once the output passes the declared
  // size (one byte beyond it is enough to know the entry lies) or the sink
  // says stop.
  auto deliver = [&](const char* data, std::size_t size) {
    if (size == 0) return true;
    produced += size;
    inflated_ += size;
    if (produced > declared) return false;
    crc = UpdateCRC32(crc, data, size);
    return sink(data, size);
  };
  auto readPiece = [&]() -> std::size_t {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(unread, in.size()));
    if (!ReadAt(at, in.data(), n)) return 0;
    at += static_cast<std::int64_t>(n);
    unread -= n;
    return n;
  };
  if (entry->Method == kMethodDeflated || entry->CompressedSize != entry->UncompressedSize) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    struct End {
      z_stream& zs;
      ~End() { inflateEnd(&zs); }
    } end{zs};
    std::string out(kZipPieceSize, '\0');
    for (;;) {
      if (zs.avail_in == 0 && unread > 0) {
        const std::size_t n = readPiece();
        if (n == 0) return false;
        zs.next_in = reinterpret_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
      const std::size_t made = out.size() - zs.avail_out;
      if (!deliver(out.data(), made)) return false;
      if (rc == Z_STREAM_END) break;
      // No progress with all input given: the stream ended early.
      if (made == 0 && zs.avail_in == 0 && unread == 0) return false;
    }
  } else {
    while (unread > 0) {
      const std::size_t n = readPiece();
      if (n == 0 || !deliver(in.data(), n)) return false;
    }
  }
  if (produced != declared || crc != entry->CRC32) return false;
  extracted_ += produced;
  return true;
}

bool TQXZIPArchive::WithinCaps(const TQXZIPFile& entry) const {
  return entry.UncompressedSize <= kZipMaxEntrySize && extracted_ + entry.UncompressedSize <= kZipMaxTotalSize;
}

}  // namespace qx
