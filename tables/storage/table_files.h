// Byte layouts of the three files of one table: the structure file (QS:
// header, stored password, field descriptors, index-tag descriptors), the
// record file (QD: a short header, then fixed-size records) and the blob
// file (QE: a short header, then chained blocks). Each layout has a struct
// that writes its exact bytes and reads them back from a bounded view,
// raising the library's error when the bytes are short or impossible.
//
// All integers are little-endian. A short string is one length byte
// followed by that many characters. Opening, locking and transactions are
// the record store's business; this file only fixes the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/storage/block_codec.h"
#include "tables/storage/field_types.h"

namespace qx {

// The library tag at the start of every table, index and journal file.
inline constexpr char kQXLibraryTag[3] = {'Q', 'U', 'B'};

inline constexpr std::size_t kQSHeaderSize = 824;
inline constexpr std::size_t kQSFieldDescSize = 71;  // then the name as a short string
inline constexpr std::size_t kQSIndexDescSize = 84;  // then three short strings and the key text
inline constexpr std::size_t kQDHeaderSize = 38;
inline constexpr std::size_t kQEHeaderSize = 133;
inline constexpr std::size_t kQEBlockLinkSize = 8;
inline constexpr std::size_t kBlobRefSize = 16;
inline constexpr std::size_t kRecordPrefixSize = 2;  // mark byte and check byte
inline constexpr std::size_t kShortStringMax = 255;

inline constexpr std::uint8_t kQSMajorVersion = 1, kQSMinorVersion = 5;
inline constexpr std::uint8_t kQDMajorVersion = 1, kQDMinorVersion = 3;
inline constexpr std::uint8_t kQEMajorVersion = 1, kQEMinorVersion = 1;

// QE block links.
inline constexpr std::int64_t kQEEndOfChain = -1;  // last block of a chain
inline constexpr std::int64_t kQEFreeBlock = -2;   // a block no chain uses any more

// Offsets in the QS header.
namespace qs_offset {
inline constexpr std::size_t Tag = 0, Major = 3, Minor = 4, CreationDate = 5, ChangeDate = 13, RecordSize = 17,
                             FieldCount = 25, BlobChangeDate = 27, TagCount = 31, Identity = 36, KeySelector = 52,
                             InversionSelector = 53, Permutation = 54, PasswordCheck = 310, CodePage = 311,
                             Filler = 312;
}  // namespace qs_offset

// Offsets in a QS index-tag descriptor.
namespace qsi_offset {
inline constexpr std::size_t CreationDate = 0, KeySize = 4, Options = 12, KeyLength = 17, Setting1 = 19,
                             Setting2 = 20, Filler = 21;
}  // namespace qsi_offset

// Offsets in the QD header.
namespace qd_offset {
inline constexpr std::size_t Tag = 0, Major = 3, Minor = 4, TransactionFlag = 5, IndexUpdateFlag = 6,
                             Identity = 7, CommitStamp = 23, Rest = 31;
}  // namespace qd_offset

using TQXTableIdentity = std::array<std::uint8_t, 16>;

// Locks of the table's users on bytes of the QD file past any file's end
// (the share-mode bytes of the platform lie above them):
// - the writer lock, one byte, held by the user whose transaction runs from
//   its start until its commit or rollback has ended (its done mark
//   written), and by a user finishing what a dead one left while it does.
//   A transaction flag that is up while nobody holds it was left by a dead
//   writer; the system lets a dead process's locks go at once;
// - a finisher's write-back locks cover every file of the table from 0 to
//   kTableFileLockLength, as a commit's cover its files.
inline constexpr std::int64_t kQDWriterLockOffset = std::int64_t{1} << 62;
inline constexpr std::int64_t kTableFileLockLength = std::int64_t{1} << 61;

// The two QD header flags by number (the record store's header-flag
// operations take these).
inline constexpr int kQDTransactionFlag = 0;  // a file transaction on the table runs
inline constexpr int kQDIndexUpdateFlag = 1;  // a posted record is being carried into the indexes

// Values of the transaction flag. Older builds write 0 and 1 only, and take
// any other value for a transaction left behind, which it is.
inline constexpr std::uint8_t kQDNoTransaction = 0;
inline constexpr std::uint8_t kQDTransactionRuns = 1;
// A commit under a group journal is decided and its files are being
// written back: raised after the decision, before the first file is
// touched. Found with a journal that cannot be read whole, it says
// the files may be torn.
inline constexpr std::uint8_t kQDCommitDecided = 2;

// The QS header (824 bytes at offset 0 of the QS file).
struct TQSHeader {
  std::uint8_t Major = kQSMajorVersion;
  std::uint8_t Minor = kQSMinorVersion;
  std::uint32_t CreationDate = 0;    // packed date
  std::uint32_t ChangeDate = 0;      // packed date of the last structural change, 0 until one
  std::int64_t RecordSize = 2;       // 2 + the sum of the field slots
  std::uint16_t FieldCount = 0;
  std::uint32_t BlobChangeDate = 0;  // packed date a blob field was last added or removed
  std::uint8_t TagCount = 0;
  TQXTableIdentity Identity{};       // repeated in the QD header
  std::uint8_t KeySelector = 0;      // the key byte is Permutation[KeySelector]
  std::uint8_t InversionSelector = 0;  // invert when Permutation[InversionSelector] is odd
  TQXPermutation Permutation{};
  std::uint8_t PasswordCheck = 0;    // XOR of the stored password's characters
  std::uint8_t CodePage = 0;         // code page of the stored text (TQXCodePage ordinal)
  std::array<std::uint8_t, kQSHeaderSize - qs_offset::Filler> Filler{};  // not interpreted

  std::uint8_t KeyByte() const { return Permutation[KeySelector]; }
  bool Inverted() const { return (Permutation[InversionSelector] & 1) != 0; }
  double Version() const { return VersionToFloat(Major, Minor); }

  // A header for a new table: version 1.5, the given creation date,
  // identity and code page, random selectors and permutation, the check
  // byte of the stored password and random filler.
  static TQSHeader MakeNew(std::uint32_t creationDate, const TQXTableIdentity& identity, std::uint8_t codePage,
                           std::string_view storedPassword);

  void EncodeTo(std::uint8_t* out) const;  // kQSHeaderSize bytes
  std::vector<std::uint8_t> Encode() const;
  // Raises when fewer than 824 bytes are given, the tag is not "QUB", the
  // record size is below 2 or the permutation is not one.
  static TQSHeader Decode(std::span<const std::uint8_t> bytes);
  // The same checks without raising: false (out untouched) when the bytes
  // hold no sound header.
  static bool TryDecode(std::span<const std::uint8_t> bytes, TQSHeader& out);
};

// A QS field descriptor (71 bytes, then the name as a short string).
struct TQSFieldDesc {
  char TypeCode = '\0';      // the one-character code of the field type
  bool Scrambled = false;    // the slot passes the codec's substitution
  std::uint16_t Size = 0;    // slot bytes; for a blob field its block size (above 8)
  bool Required = false;
  std::uint16_t Precision = 0;
  std::string Name;          // ANSI, at most 255 characters

  TQXFieldType FieldType() const { return FieldTypeOfCode(TypeCode); }
  // Bytes of the field's slot in a record: 16 for blob fields, else Size.
  std::uint16_t SlotSize() const;
  std::size_t EncodedSize() const { return kQSFieldDescSize + 1 + Name.size(); }

  // Appends the descriptor; raises when the name is longer than 255.
  void AppendTo(std::vector<std::uint8_t>& out) const;
  // Reads one descriptor at offset and advances offset past it. Raises when
  // the bytes run out, the type code is unknown, a fixed-size type's size
  // differs from the type's or a blob field's block size is 8 or less.
  static TQSFieldDesc ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset);
  // The same checks without raising: false (offset and out untouched) when
  // no sound descriptor stands at offset.
  static bool TryReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset, TQSFieldDesc& out);
};

// A QS index-tag descriptor (84 bytes, the key-stripping characters, the
// tag name and the QI file name as short strings, then the key expression
// as many characters as the descriptor says, without a length byte).
struct TQSIndexDesc {
  std::uint32_t CreationDate = 0;  // packed date
  std::int64_t KeySize = 0;
  std::uint8_t Options = 0;        // bits 0..4, one stored byte each
  std::uint8_t Setting1 = 0;
  std::uint8_t Setting2 = 0;       // stored from format 1.5 on
  std::string StripChars;          // the key-stripping set, ascending
  std::string TagName;
  std::string FileName;
  std::string KeyExpression;       // at most 65535 characters

  std::size_t EncodedSize() const;
  void AppendTo(std::vector<std::uint8_t>& out) const;
  // qsMajor and qsMinor are the version of the QS file being read: before
  // 1.5 the second setting byte is taken as 0.
  static TQSIndexDesc ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset, std::uint8_t qsMajor,
                               std::uint8_t qsMinor);
};

// A whole QS file image.
struct TQSFile {
  TQSHeader Header;
  std::string StoredPassword;  // already encoded (StorePassword)
  std::vector<TQSFieldDesc> Fields;
  std::vector<TQSIndexDesc> Tags;

  // Writes the header with FieldCount, TagCount, RecordSize and the
  // password check byte made to agree with the lists.
  std::vector<std::uint8_t> Encode() const;
  // Reads the header, the stored password and as many descriptors as the
  // header counts; raises when any of them is short or impossible.
  static TQSFile Decode(std::span<const std::uint8_t> bytes);
  // Record size the field list gives: 2 + the sum of the slot sizes.
  std::int64_t ComputeRecordSize() const;
};

// A QS image as the structural operations edit it: the header, the stored
// password and the field descriptors decoded; the index-tag descriptors
// behind them (the dataset layer's) carried as they stand.
struct TQSFieldsImage {
  TQSHeader Header;
  std::string StoredPassword;  // already encoded (StorePassword)
  std::vector<TQSFieldDesc> Fields;
  std::vector<std::uint8_t> Tail;

  // Offset of field i's slot in a record: 2 + the slots before it.
  std::int64_t SlotOffset(std::size_t i) const;
  // Writes the header with FieldCount, RecordSize and the password check
  // byte made to agree with the lists.
  std::vector<std::uint8_t> Encode() const;
  static TQSFieldsImage Decode(std::span<const std::uint8_t> bytes);
};

// Stored form of a table password (ANSI text): encoded by the password
// substitution and cut to 255 characters.
std::string StorePassword(std::string_view password);
// XOR of the stored password's characters (0 for an empty one).
std::uint8_t PasswordCheckByte(std::string_view storedPassword);
// The password test of an opened table: the check byte must agree with
// the stored string; an empty stored password accepts any password; a
// non-empty one accepts the password whose stored form equals it exactly.
bool PasswordMatches(std::string_view storedPassword, std::uint8_t checkByte, std::string_view password);

// Short strings: one length byte and the characters.
void AppendShortString(std::vector<std::uint8_t>& out, std::string_view text);
// Raises "...truncated" when the bytes run out (method names the caller).
std::string ReadShortString(std::span<const std::uint8_t> bytes, std::size_t& offset, const char* method);
// The same without raising: false (offset and out untouched) when the bytes
// run out.
bool TryReadShortString(std::span<const std::uint8_t> bytes, std::size_t& offset, std::string& out);

// The QD header (38 bytes at offset 0 of the QD file).
struct TQDHeader {
  std::uint8_t Major = kQDMajorVersion;
  std::uint8_t Minor = kQDMinorVersion;
  std::uint8_t TransactionFlag = 0;  // 1 while a file transaction on the table runs
  std::uint8_t IndexUpdateFlag = 0;  // 1 while a posted record is carried into the indexes
  TQXTableIdentity Identity{};
  // The commit stamp: moves on (by one) with every commit into the table's
  // files, written with the commit's own bytes, and carried over by a
  // rebuild. A group journal carries the stamp its commit gives, so that
  // one older than the files is told from one to finish. Older builds left
  // these bytes zero and never move them.
  std::uint64_t CommitStamp = 0;
  std::array<std::uint8_t, kQDHeaderSize - qd_offset::Rest> Rest{};  // zero; preserved on rewrite

  double Version() const { return VersionToFloat(Major, Minor); }
  // From version 1.3 on the identity must equal the QS header's.
  bool CarriesIdentity() const { return Major > 1 || (Major == 1 && Minor >= 3); }
  // The identity test at open: a header of version 1.3 or later carries the
  // table's identity; an older one carries none and passes.
  bool IdentityMatches(const TQXTableIdentity& identity) const;
  // Version 1.3 with the given identity (a rewritten header).
  void SetCurrentVersion(const TQXTableIdentity& identity);
  // A header flag by number (kQDTransactionFlag, kQDIndexUpdateFlag); other
  // numbers read 0 and are not written.
  std::uint8_t Flag(int flag) const;
  void SetFlag(int flag, std::uint8_t value);
  static bool IsFlag(int flag) { return flag == kQDTransactionFlag || flag == kQDIndexUpdateFlag; }

  void EncodeTo(std::uint8_t* out) const;  // kQDHeaderSize bytes
  std::vector<std::uint8_t> Encode() const;
  // Raises when fewer than 38 bytes are given or the tag is not "QUB".
  static TQDHeader Decode(std::span<const std::uint8_t> bytes);
  // The same checks without raising: false (out untouched) when the bytes
  // hold no header.
  static bool TryDecode(std::span<const std::uint8_t> bytes, TQDHeader& out);
};

// Record n (from 1) of a QD file starts at 38 + (n - 1) * recordSize.
std::int64_t QDRecordOffset(std::int64_t recordNo, std::int64_t recordSize);
// (file size - 38) div record size; 0 for a file of 38 bytes or less.
std::int64_t QDRecordCount(std::int64_t fileSize, std::int64_t recordSize);

// The QE header (133 bytes at offset 0 of the QE file).
struct TQEHeader {
  std::uint8_t Major = kQEMajorVersion;
  std::uint8_t Minor = kQEMinorVersion;
  std::array<std::uint8_t, kQEHeaderSize - 5> Reserved{};  // not interpreted

  void EncodeTo(std::uint8_t* out) const;  // kQEHeaderSize bytes
  std::vector<std::uint8_t> Encode() const;
  static TQEHeader Decode(std::span<const std::uint8_t> bytes);
};

// The blob reference in a record slot: the first QE block and the value's
// length in bytes; all zero for an empty value.
struct TQXBlobRef {
  std::int64_t Position = 0;
  std::int64_t Length = 0;

  bool IsEmpty() const { return Position == 0 && Length == 0; }
  void EncodeTo(std::uint8_t* out) const;  // kBlobRefSize bytes
  // Raises when short, when the length is negative, or when a non-empty
  // value does not start at or after the QE header.
  static TQXBlobRef Decode(std::span<const std::uint8_t> bytes);
};

// Blocks a value of length bytes occupies with the given block size:
// ceil(length / (blockSize - 8)); 0 for an empty value. Raises for a block
// size of 8 or less.
std::int64_t BlobBlockCount(std::int64_t length, std::uint16_t blockSize);
// The link at the start of a QE block; raises when short or when the link
// is neither a chain end, a free mark nor a position after the QE header.
std::int64_t ReadQEBlockLink(std::span<const std::uint8_t> block);
void WriteQEBlockLink(std::uint8_t* block, std::int64_t link);

}  // namespace qx
