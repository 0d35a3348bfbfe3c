// The file class the rest of the system instantiates: a transaction file
// with opening under its own name, buffer and string transfers, size and
// position, existence, deletion and a byte-pattern search. Every transfer
// goes through the transaction file's Read, Write, Seek and SetEOF, so it
// works inside and outside a transaction alike.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/string_converters.h"
#include "foundation/transaction_file.h"

namespace qx {

// The converters new file objects take.
extern const TQXStringConverter* DefaultReadConverter;
extern const TQXStringConverter* DefaultWriteConverter;

class TQXFile : public TQXTransactionFile {
 public:
  explicit TQXFile(platform::TObject* owner = nullptr) : TQXTransactionFile(owner) {}

  // Conversions of ReadString and WriteString; null reads and writes the
  // bytes unchanged. Both default to the ANSI identity.
  const TQXStringConverter* ReadConverter = DefaultReadConverter;
  const TQXStringConverter* WriteConverter = DefaultWriteConverter;

  platform::TFileHandle CreateNamed(bool overwrite) { return CreateFile(GetFullFileName(), overwrite); }
  platform::TFileHandle OpenNamed(std::uint32_t mode) { return OpenFile(GetFullFileName(), mode); }

  using TQXTransactionFile::Lock;
  bool Lock(std::int64_t offset, std::int64_t length) { return Lock(false, offset, length); }

  std::int64_t ReadBuffer(void* buffer, std::int64_t count);
  std::int64_t WriteBuffer(const void* buffer, std::int64_t count);
  // A length byte and up to 255 characters; 1 + characters read.
  std::int64_t ReadShortString(std::string* s);
  std::int64_t WriteShortString(const std::string* s);
  // Count < 0: the present length of S (reading) or all of S (writing).
  std::int64_t ReadString(std::string& s, std::int64_t count = -1);
  std::int64_t WriteString(const std::string& s, std::int64_t count = -1);
  std::int64_t ReadRawString(std::string& s, std::int64_t count = -1);
  std::int64_t WriteRawString(const std::string& s, std::int64_t count = -1);

  std::int64_t GetSize();
  void SetSize(std::int64_t size);
  std::int64_t GetPosition() const { return TransactionPosition(); }
  void SetPosition(std::int64_t position) { Seek(platform::kSeekBegin, position); }
  bool Exists();
  void DeleteFile() { FileDelete(*this); }

  // Makes an old network redirector drop its cached copy of a range. No
  // system this runs on caches that way, so beyond the checks it does
  // nothing.
  void UpdateSystemCache(std::int64_t offset, std::int64_t count);

  // Offset of the first byte of the match nearest to the start point, or -1.
  // Origin 0 start, 1 position, 2 end. The position is kept.
  std::int64_t Find(const void* pattern, std::int64_t count, int origin, bool forward);
};

// Opens (Open) or creates the file under its own full name.
void QXFileOpen(platform::TObject* owner, TQXFile& file, bool open, bool overwrite, std::uint32_t mode);

}  // namespace qx
