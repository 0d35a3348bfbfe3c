// ZIP archives as the XLSX workbook needs them: single disk, no ZIP64,
// files raw-deflated (zlib, level 1), a directory entry for every folder.
//
// Entry names are ANSI text with "\" as the separator; in the archive they are
// written with "/" and encoded as UTF-8 (general-purpose bit 11) or in the OEM
// code page. Entry times are DOS local date and time words.
//
// Writing goes to a temporary file beside the target, which Close renames
// over the target; an archive that is abandoned or fails leaves the target as
// it was. Reading distrusts the file: every record is read from a bounded
// view, and the entry count, the declared sizes and the inflated output are
// capped so that a hostile archive cannot exhaust memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "platform/files.h"

namespace qx {

// One directory entry.
class TQXZIPFile : public TObject {
 public:
  TQXZIPFile() { Clear(); }

  // Trims the name and derives IsDirectory (a name ending in "\").
  void SetName(const std::string& name);
  // Empties every field; the offsets become -1.
  void Clear();
  // Copies every field; no source clears.
  virtual void Assign(const TQXZIPFile* source);

  std::string Name;
  bool IsDirectory = false;
  std::string Comment;
  std::uint32_t CRC32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  double DateTime = 0;  // local date and time (days since 1899-12-30)
  std::uint16_t Method = 0;
  std::uint16_t Flags = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint32_t HeaderOffset = 0;
  // Writing: the local header's offset. Reading: the offset of the data.
  std::int64_t DataOffset = -1;
};

// Ordered list of owned entries.
class TQXZIPFiles : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // nullptr outside the list.
  TQXZIPFile* Items(int index) const;
  void Clear() { items_.clear(); }
  TQXZIPFile* Add(const std::string& name);
  // Case-insensitive (ANSI upper case) search of the trimmed name; -1 when
  // none or when the name is empty.
  int IndexOf(const std::string& name) const;
  // Appends a copy of every entry of other that IndexOf does not find.
  void Merge(const TQXZIPFiles& other);

 private:
  std::vector<std::unique_ptr<TQXZIPFile>> items_;
};

// Caps that keep a hostile archive from exhausting memory.
inline constexpr int kZipMaxEntries = 65535;
inline constexpr std::uint64_t kZipMaxEntrySize = 256ull << 20;    // one inflated entry
inline constexpr std::uint64_t kZipMaxTotalSize = 1024ull << 20;   // all entries together
// The most bytes an entry is read or inflated by at a time.
inline constexpr std::size_t kZipPieceSize = 1u << 20;

class TQXZIPArchive : public TQXObject {
 public:
  enum : std::uint8_t { qzmClosed = 0, qzmReading = 1, qzmWriting = 2 };

  TQXZIPArchive();
  ~TQXZIPArchive() override;
  TQXZIPArchive(const TQXZIPArchive&) = delete;
  TQXZIPArchive& operator=(const TQXZIPArchive&) = delete;

  // Sets the file name; on a closed file the mode becomes 0. Answers whether
  // the file is open.
  bool SetFileName(const std::string& name);
  const std::string& GetFileName() const { return fileName_; }

  // Writing. CreateArchive clears Files and opens a temporary file beside the
  // target; False when a file is open, no name is set, or the target exists
  // and overwrite is False.
  bool CreateArchive(bool overwrite);
  // Adds a file (and an entry for every folder of its path that the archive
  // does not hold yet). A dateTime of 0 means now. A file the archive holds
  // already is left as it is.
  bool AddFile(const std::string& name, const void* data, double dateTime, std::uint32_t size);
  bool AddEntry(TQXZIPFile& entry, const void* data, double dateTime, std::uint32_t size);
  // A file written in pieces, deflated as they come (AddFile is BeginFile,
  // one piece and EndFile). BeginFile is False for a file the archive holds.
  bool BeginFile(const std::string& name, double dateTime);
  bool WriteFileData(const void* data, std::size_t size);
  bool EndFile();
  // Writing: the central directory and the end record, then the temporary
  // file replaces the target. True and mode 0 only then; in any other mode
  // the file is closed and the answer is False.
  bool Close();
  // Writing: drops the temporary file; the target stays as it was.
  void Abort();

  // Reading.
  bool ReadDirectory();
  // The entry found by Files.IndexOf(name), inflated and checked; spare
  // zero bytes are appended after the data (not counted in the size).
  bool ReadFile(const std::string& name, std::string& buffer, std::size_t spare = 0);
  // Raises "File must be opened" when the archive file is not open. An
  // entry is inflated up to its declared size and no further: one that
  // yields more fails at the first byte beyond it.
  bool ExtractEntry(const char* method, const TQXZIPFile* entry, std::size_t spare, std::string& buffer);
  // The entry inflated piece by piece (at most kZipPieceSize bytes each),
  // as it is read, so that neither its bytes nor its output are ever held
  // whole here. It is checked as ExtractEntry checks it: inflating stops at
  // the first byte beyond the declared size, and the checksum is tested
  // after the last piece (so a sink sees the pieces before that test).
  // A sink that answers false stops inflating; the answer is then false.
  using TSink = std::function<bool(const char* data, std::size_t size)>;
  bool ExtractEntryTo(const char* method, const TQXZIPFile* entry, const TSink& sink);
  // The entry lies within the caps: its declared size within the one for
  // an entry, and within what the entries read so far leave of the total.
  bool WithinCaps(const TQXZIPFile& entry) const;
  // Bytes that entries gave out (inflated or stored) since ReadDirectory.
  std::uint64_t Inflated() const { return inflated_; }

  bool IsOpen() const { return reader_ != platform::kInvalidFileHandle || writer_.IsOpen(); }
  std::uint8_t Mode() const { return mode_; }

  TQXZIPFiles Files;
  bool Utf8Names = false;
  std::string ArchiveComment;
  std::int64_t CentralDirectoryOffset = -1;

  // ANSI name <-> bytes in the archive: UTF-8, or the OEM code page.
  static std::string EncodeZipName(const std::string& text, bool utf8);
  static std::string DecodeZipName(const std::string& bytes, bool utf8);

 private:
  struct Deflater;
  bool BeginEntry(TQXZIPFile& entry, double dateTime);
  bool WriteEntryData(const void* data, std::size_t size);
  bool Deflate(const void* data, std::size_t size, bool finish);
  bool EndEntry();
  bool WriteAll(const void* data, std::size_t count);
  bool ReadAt(std::int64_t offset, void* data, std::size_t count);
  std::int64_t Position() const { return position_; }
  void CloseFile();

  std::string fileName_;  // ANSI
  platform::TFileHandle reader_ = platform::kInvalidFileHandle;
  platform::ReplacingFile writer_;
  // The entry being written, the folder and file entries of its path, and
  // its deflate stream.
  TQXZIPFile* current_ = nullptr;
  TQXZIPFiles pending_;
  std::unique_ptr<Deflater> deflater_;
  std::int64_t dataStart_ = 0;  // where the open entry's data begins
  std::int64_t position_ = 0;  // write position
  std::int64_t fileSize_ = 0;  // size of a file open for reading
  std::uint64_t extracted_ = 0;
  std::uint64_t inflated_ = 0;
  std::uint8_t mode_ = qzmClosed;
};

// Reading inflates raw (ExtractEntryTo); writing deflates raw at level 1.

// DOS date and time words of a local date-time, and back.
void DateTimeToDosWords(double dateTime, std::uint16_t& date, std::uint16_t& time);
double DosWordsToDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace qx
