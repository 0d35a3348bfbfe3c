/*
 * Turns the structures of a table's QS, QD and QE files into their bytes on disk and back, with
 * numbers written little-endian at fixed places. Encoding a whole QS image derives its field
 * count, record size and password check from the contents, on a copy of the header. A QS image is
 * read strictly in order (header, password, fields, then tags), each reader moving a shared offset
 * on to the next part. Readers come in two kinds that share their checks: the plain ones raise on
 * unsound bytes, the Try ones return false and leave their outputs as they were.
 */
#include "tables/storage/table_files.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/object.h"

namespace qx {

namespace {

// Callers rely on this not returning and have no fallback value after it. Fail must therefore
// raise on every path; coming back from a noreturn function is undefined behaviour.
[[noreturn]] void Corrupt(const TQXByteReader& r, const char* what, const std::string& detail) {
  r.Fail("%s is corrupt: %s", {what, detail});
}

// Consumes the three tag bytes, which leaves the reader on the major version. The QS and QD
// readers compare the tag themselves, because their Try forms must report a mismatch without
// raising.
void CheckTag(TQXByteReader& r, const char* what) {
  if (std::memcmp(r.Bytes(3, what).data(), kQXLibraryTag, 3) != 0) Corrupt(r, what, "no library tag");
}

void PutTag(std::uint8_t* out) { std::memcpy(out, kQXLibraryTag, 3); }

// A reader over bytes standing at offset (a descriptor inside a whole image).
TQXByteReader ReaderAt(std::span<const std::uint8_t> bytes, std::size_t offset, const char* method,
                       const char* what) {
  // The reader covers the whole image and is moved to offset, rather than being given a shortened
  // span. Its Position is thus an offset into the image, which callers store straight back into
  // their own offset.
  TQXByteReader r(bytes, method);
  r.Seek(offset, what);
  return r;
}

}  // namespace

// --- QS header -----------------------------------------------------------------

TQSHeader TQSHeader::MakeNew(std::uint32_t creationDate, const TQXTableIdentity& identity, std::uint8_t codePage,
                             std::string_view storedPassword) {
  TQSHeader h;
  h.CreationDate = creationDate;
  h.Identity = identity;
  h.CodePage = codePage;
  std::uint8_t selectors[2];
  // The second argument is the array's size less one, here and for Filler below. Both selectors
  // are used afterwards and the array starts uninitialised, so both bytes must be filled by this
  // call.
  FillReservedBytes(selectors, 1);
  h.KeySelector = selectors[0];
  h.InversionSelector = selectors[1];
  MakeRandomPermutation(h.Permutation.data());
  // Computed over the stored form of the password, not the typed one, because PasswordMatches and
  // the encoders compute it over the stored form too.
  h.PasswordCheck = PasswordCheckByte(storedPassword);
  FillReservedBytes(h.Filler.data(), h.Filler.size() - 1);
  return h;
}

void TQSHeader::EncodeTo(std::uint8_t* out) const {
  // The layout has gaps between some fields, which the reader skips. Clearing the whole header
  // first gives them a fixed content instead of whatever the caller's buffer held.
  std::memset(out, 0, kQSHeaderSize);
  PutTag(out + qs_offset::Tag);
  out[qs_offset::Major] = Major;
  out[qs_offset::Minor] = Minor;
  PutLE32(out + qs_offset::CreationDate, CreationDate);
  PutLE32(out + qs_offset::ChangeDate, ChangeDate);
  PutLE64(out + qs_offset::RecordSize, static_cast<std::uint64_t>(RecordSize));
  PutLE16(out + qs_offset::FieldCount, FieldCount);
  PutLE32(out + qs_offset::BlobChangeDate, BlobChangeDate);
  out[qs_offset::TagCount] = TagCount;
  std::memcpy(out + qs_offset::Identity, Identity.data(), Identity.size());
  out[qs_offset::KeySelector] = KeySelector;
  out[qs_offset::InversionSelector] = InversionSelector;
  std::memcpy(out + qs_offset::Permutation, Permutation.data(), Permutation.size());
  out[qs_offset::PasswordCheck] = PasswordCheck;
  out[qs_offset::CodePage] = CodePage;
  std::memcpy(out + qs_offset::Filler, Filler.data(), Filler.size());
}

std::vector<std::uint8_t> TQSHeader::Encode() const {
  std::vector<std::uint8_t> out(kQSHeaderSize);
  EncodeTo(out.data());
  return out;
}

namespace {

constexpr const char* kQSHeaderWhat = "QS header";

// Reads a QS header through r, which holds the whole header; what makes it
// unsound, or nothing when it is sound.
std::string ReadQSHeaderFields(TQXByteReader& r, TQSHeader& h) {
  // Returns the fault as text instead of raising, so that Decode and TryDecode apply the same
  // checks. The reads depend on their order: each starts where the one before it ended, and the
  // skips stand for the gaps.
  static constexpr const char* kWhat = kQSHeaderWhat;
  if (std::memcmp(r.Bytes(3, kWhat).data(), kQXLibraryTag, 3) != 0) return "no library tag";
  h.Major = r.U8(kWhat);
  h.Minor = r.U8(kWhat);
  h.CreationDate = r.U32(kWhat);
  // The reader has passed three tag bytes, two version bytes and the four of CreationDate, so it
  // stands at 9. The skip is the distance from there to ChangeDate, and the 4 is the size of the
  // field just read.
  r.Skip(qs_offset::ChangeDate - qs_offset::CreationDate - 4, kWhat);
  h.ChangeDate = r.U32(kWhat);
  h.RecordSize = r.I64(kWhat);
  h.FieldCount = r.U16(kWhat);
  h.BlobChangeDate = r.U32(kWhat);
  h.TagCount = r.U8(kWhat);
  r.Skip(qs_offset::Identity - qs_offset::TagCount - 1, kWhat);
  std::memcpy(h.Identity.data(), r.Bytes(h.Identity.size(), kWhat).data(), h.Identity.size());
  h.KeySelector = r.U8(kWhat);
  h.InversionSelector = r.U8(kWhat);
  std::memcpy(h.Permutation.data(), r.Bytes(h.Permutation.size(), kWhat).data(), h.Permutation.size());
  h.PasswordCheck = r.U8(kWhat);
  h.CodePage = r.U8(kWhat);
  std::memcpy(h.Filler.data(), r.Bytes(h.Filler.size(), kWhat).data(), h.Filler.size());
  // A record without fields is still a prefix, so a size equal to the prefix passes. A zero or
  // negative size would make QDRecordOffset place records over each other or before the header.
  if (h.RecordSize < static_cast<std::int64_t>(kRecordPrefixSize)) return "record size " + std::to_string(h.RecordSize);
  // A table whose permutation is not one cannot be decoded: every record
  // would come out as garbage.
  bool seen[256] = {};
  // Looking for a repeat is enough: when 256 entries hold no value twice, each byte value occurs
  // exactly once and the mapping can be reversed.
  for (std::uint8_t v : h.Permutation) {
    if (seen[v]) return "invalid permutation";
    seen[v] = true;
  }
  return {};
}

}  // namespace

TQSHeader TQSHeader::Decode(std::span<const std::uint8_t> bytes) {
  TQXByteReader all(bytes, "ReadQSHeader");
  TQXByteReader r = all.Sub(kQSHeaderSize, kQSHeaderWhat);
  TQSHeader h;
  const std::string fault = ReadQSHeaderFields(r, h);
  if (!fault.empty()) Corrupt(r, kQSHeaderWhat, fault);
  return h;
}

bool TQSHeader::TryDecode(std::span<const std::uint8_t> bytes, TQSHeader& out) {
  // The reader raises on short input, which this form must not do, so the length is tested before
  // a reader is made. The fields go into a local header, and out changes only once all checks have
  // passed.
  if (bytes.size() < kQSHeaderSize) return false;
  TQXByteReader r(bytes.first(kQSHeaderSize), "ReadQSHeader");
  TQSHeader h;
  if (!ReadQSHeaderFields(r, h).empty()) return false;
  out = h;
  return true;
}

// --- Passwords and short strings ------------------------------------------------

std::string StorePassword(std::string_view password) {
  // A longer password is cut before it is encoded. PasswordMatches sends the typed password
  // through the same cut, so the full text still matches what was stored.
  return EncodePassword(password.substr(0, std::min(password.size(), kShortStringMax)));
}

std::uint8_t PasswordCheckByte(std::string_view storedPassword) {
  return XorChecksum(storedPassword.data(), storedPassword.size());
}

bool PasswordMatches(std::string_view storedPassword, std::uint8_t checkByte, std::string_view password) {
  // The check byte is compared first: when it disagrees with the stored password, the header and
  // the password do not belong together and even the right password is refused. With an empty
  // stored password the table asks for none, so the typed text is not looked at.
  if (PasswordCheckByte(storedPassword) != checkByte) return false;
  if (storedPassword.empty()) return true;
  return StorePassword(password) == storedPassword;
}

void AppendShortString(std::vector<std::uint8_t>& out, std::string_view text) {
  // The length is stored in a single byte. A text of 300 characters would be announced as 44 (300
  // - 256) while all 300 were written, and everything behind it would be misread.
  if (text.size() > kShortStringMax)
    RaiseQXError("WriteShortString", nullptr, "", "", "Text is longer than %d characters",
                 {static_cast<int>(kShortStringMax)});
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::string ReadShortString(std::span<const std::uint8_t> bytes, std::size_t& offset, const char* method) {
  TQXByteReader r = ReaderAt(bytes, offset, method, "Short string");
  std::string s = r.ShortString("Short string");
  offset = r.Position();
  return s;
}

bool TryReadShortString(std::span<const std::uint8_t> bytes, std::size_t& offset, std::string& out) {
  // The first test keeps both the subtraction and bytes[offset] inside the span. With 10 bytes and
  // offset 6, three bytes follow the length byte: a length of 3 is accepted, a length of 4
  // refused.
  if (offset >= bytes.size() || bytes.size() - offset - 1 < bytes[offset]) return false;
  out.assign(reinterpret_cast<const char*>(bytes.data() + offset + 1), bytes[offset]);
  offset += 1 + bytes[offset];
  return true;
}

// --- Field descriptors -------------------------------------------------------------

std::uint16_t TQSFieldDesc::SlotSize() const {
  // A blob field's Size is the block size of its chain in the QE file, not room in the record. The
  // record holds a reference of fixed size, so changing a blob's block size leaves the record size
  // alone.
  return IsBlobFieldType(FieldType()) ? static_cast<std::uint16_t>(kBlobRefSize) : Size;
}

void TQSFieldDesc::AppendTo(std::vector<std::uint8_t>& out) const {
  // AppendShortString makes the same test, but only after the fixed part has gone into out.
  // Testing here means that a refused name leaves out unchanged.
  if (Name.size() > kShortStringMax)
    RaiseQXError("WriteFieldDesc", nullptr, "", "", "Field name is longer than %d characters",
                 {static_cast<int>(kShortStringMax)});
  std::uint8_t d[kQSFieldDescSize] = {};
  d[0] = static_cast<std::uint8_t>(TypeCode);
  d[1] = Scrambled ? 1 : 0;
  PutLE16(d + 2, Size);
  d[4] = Required ? 1 : 0;
  PutLE16(d + 5, Precision);
  out.insert(out.end(), d, d + kQSFieldDescSize);
  AppendShortString(out, Name);
}

namespace {

constexpr const char* kFieldDescWhat = "Field descriptor";

// Reads one descriptor through r (which raises when the bytes run out);
// what makes it unsound, or nothing when it is sound.
std::string ReadFieldDescFields(TQXByteReader& r, TQSFieldDesc& f) {
  static constexpr const char* kWhat = kFieldDescWhat;
  // The fixed part gets a reader of its own, so r stands on the name's length byte afterwards,
  // however many of the fixed bytes are read below.
  TQXByteReader d = r.Sub(kQSFieldDescSize, kWhat);
  f.TypeCode = static_cast<char>(d.U8(kWhat));
  f.Scrambled = d.U8(kWhat) != 0;
  f.Size = d.U16(kWhat);
  f.Required = d.U8(kWhat) != 0;
  f.Precision = d.U16(kWhat);
  f.Name = r.ShortString("Short string");
  TQXFieldType type = f.FieldType();
  if (type == qftUnknown) return "unknown field type code " + std::to_string(static_cast<std::uint8_t>(f.TypeCode));
  if (IsBlobFieldType(type)) {
    // Each block carries an 8-byte link; a block size of 8 or less holds no
    // payload and a chain of it would never end.
    if (f.Size <= kQEBlockLinkSize) return "block size " + std::to_string(f.Size) + " of field " + f.Name;
  } else {
    // A type size of 0 sets no fixed size. A type stored in 4 bytes is refused with Size 2, a type
    // without a fixed size passes with Size 20, and Size 0 is refused for both, since the field
    // would have no room in the record.
    std::uint16_t typeSize = FieldTypeStoredSize(type);
    if ((typeSize != 0 && f.Size != typeSize) || f.Size == 0)
      return "size " + std::to_string(f.Size) + " of field " + f.Name;
  }
  return {};
}

}  // namespace

TQSFieldDesc TQSFieldDesc::ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset) {
  TQXByteReader r = ReaderAt(bytes, offset, "ReadFieldDesc", kFieldDescWhat);
  TQSFieldDesc f;
  const std::string fault = ReadFieldDescFields(r, f);
  if (!fault.empty()) Corrupt(r, kFieldDescWhat, fault);
  offset = r.Position();
  return f;
}

bool TQSFieldDesc::TryReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset, TQSFieldDesc& out) {
  // The whole descriptor and its name must be there before the reads,
  // which then cannot run short.
  if (offset > bytes.size() || bytes.size() - offset <= kQSFieldDescSize) return false;
  const std::size_t name = offset + kQSFieldDescSize;
  if (bytes.size() - name - 1 < bytes[name]) return false;
  TQXByteReader r = ReaderAt(bytes, offset, "ReadFieldDesc", kFieldDescWhat);
  TQSFieldDesc f;
  if (!ReadFieldDescFields(r, f).empty()) return false;
  offset = r.Position();
  out = std::move(f);
  return true;
}

// --- Index-tag descriptors -------------------------------------------------------------

std::size_t TQSIndexDesc::EncodedSize() const {
  // Must agree with what AppendTo writes. The 3 stands for the length bytes of the three short
  // strings; the key expression's length sits in the fixed part. Strings of 2, 2 and 0 characters
  // with an expression of 10 add 3 + 4 + 10 = 17 bytes to the fixed part.
  return kQSIndexDescSize + 3 + StripChars.size() + TagName.size() + FileName.size() + KeyExpression.size();
}

void TQSIndexDesc::AppendTo(std::vector<std::uint8_t>& out) const {
  if (KeyExpression.size() > 0xFFFF)
    RaiseQXError("WriteIndexDesc", nullptr, "", "", "Key expression is longer than %d characters", {0xFFFF});
  std::uint8_t d[kQSIndexDescSize] = {};
  PutLE32(d + qsi_offset::CreationDate, CreationDate);
  PutLE64(d + qsi_offset::KeySize, static_cast<std::uint64_t>(KeySize));
  // Each of the five low option bits takes a whole byte: options 5 become the bytes 1, 0, 1, 0, 0.
  // Higher bits are not stored and do not survive a save.
  for (int bit = 0; bit < 5; ++bit) d[qsi_offset::Options + bit] = (Options >> bit) & 1;
  PutLE16(d + qsi_offset::KeyLength, static_cast<std::uint16_t>(KeyExpression.size()));
  d[qsi_offset::Setting1] = Setting1;
  d[qsi_offset::Setting2] = Setting2;
  out.insert(out.end(), d, d + kQSIndexDescSize);
  AppendShortString(out, StripChars);
  AppendShortString(out, TagName);
  AppendShortString(out, FileName);
  out.insert(out.end(), KeyExpression.begin(), KeyExpression.end());
}

TQSIndexDesc TQSIndexDesc::ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset, std::uint8_t qsMajor,
                                    std::uint8_t qsMinor) {
  static constexpr const char* kWhat = "Index descriptor";
  TQXByteReader r = ReaderAt(bytes, offset, "ReadIndexDesc", kWhat);
  TQXByteReader d = r.Sub(kQSIndexDescSize, kWhat);
  TQSIndexDesc t;
  t.CreationDate = d.U32(kWhat);
  t.KeySize = d.I64(kWhat);
  // Only a byte of exactly 1 sets its option, whereas a field descriptor's flags count as set for
  // every nonzero byte.
  for (int bit = 0; bit < 5; ++bit)
    if (d.U8(kWhat) == 1) t.Options |= static_cast<std::uint8_t>(1 << bit);
  std::size_t keyLength = d.U16(kWhat);
  t.Setting1 = d.U8(kWhat);
  const std::uint8_t setting2 = d.U8(kWhat);
  // The byte is read for every version, to keep the layout in step, but its value counts only from
  // version 1.5 on. A file marked 1.4 gets 0 whatever the byte holds; 1.5 and 2.0 keep it.
  t.Setting2 = (qsMajor == 1 && qsMinor < 5) ? 0 : setting2;
  if (t.KeySize < 0) Corrupt(r, kWhat, "key size " + std::to_string(t.KeySize));
  t.StripChars = r.ShortString("Short string");
  t.TagName = r.ShortString("Short string");
  t.FileName = r.ShortString("Short string");
  // The length came with the fixed part, yet the characters stand last, behind the three short
  // strings, so this read cannot move up.
  t.KeyExpression = std::string(r.Chars(keyLength, kWhat));
  offset = r.Position();
  return t;
}

// --- Whole QS file ----------------------------------------------------------------------

std::int64_t TQSFile::ComputeRecordSize() const {
  // Starts from the prefix that each record carries before its first field. Fields of 20 and 4
  // bytes and one blob give the prefix + 24 + kBlobRefSize, whatever the blob's block size is.
  std::int64_t size = kRecordPrefixSize;
  for (const TQSFieldDesc& f : Fields) size += f.SlotSize();
  return size;
}

std::vector<std::uint8_t> TQSFile::Encode() const {
  // The header keeps the field count in two bytes and the tag count in one. Without the test, 256
  // tags would be written with a count of 0 and ignored at the next read.
  if (Fields.size() > 0xFFFF || Tags.size() > 255)
    RaiseQXError("WriteStructure", nullptr, "", "", "Too many fields or index tags");
  TQSHeader h = Header;
  h.FieldCount = static_cast<std::uint16_t>(Fields.size());
  h.TagCount = static_cast<std::uint8_t>(Tags.size());
  h.RecordSize = ComputeRecordSize();
  h.PasswordCheck = PasswordCheckByte(StoredPassword);
  std::vector<std::uint8_t> out = h.Encode();
  AppendShortString(out, StoredPassword);
  for (const TQSFieldDesc& f : Fields) f.AppendTo(out);
  for (const TQSIndexDesc& t : Tags) t.AppendTo(out);
  return out;
}

TQSFile TQSFile::Decode(std::span<const std::uint8_t> bytes) {
  TQSFile file;
  file.Header = TQSHeader::Decode(bytes);
  std::size_t at = kQSHeaderSize;
  file.StoredPassword = ReadShortString(bytes, at, "ReadQSHeader");
  file.Fields.reserve(file.Header.FieldCount);
  for (unsigned i = 0; i < file.Header.FieldCount; ++i) file.Fields.push_back(TQSFieldDesc::ReadFrom(bytes, at));
  // The size in the header places the records and the fields place the values inside them, so a
  // difference would shift every record after the first. With no fields there is nothing to
  // compare, and the header's size stands.
  if (!file.Fields.empty() && file.ComputeRecordSize() != file.Header.RecordSize)
    TQXByteReader(bytes, "ReadFieldDesc")
        .Fail("%s is corrupt: %s",
              {"QS file", "record size " + std::to_string(file.Header.RecordSize) + " does not match the fields"});
  for (unsigned i = 0; i < file.Header.TagCount; ++i)
    file.Tags.push_back(TQSIndexDesc::ReadFrom(bytes, at, file.Header.Major, file.Header.Minor));
  return file;
}

// An index at or past the field count gives the end of the last slot, which Encode uses as the
// record size. With fields of 8 and 4 bytes, indexes 0, 1 and 2 give the prefix plus 0, 8 and 12,
// and so does 5 with 12.
std::int64_t TQSFieldsImage::SlotOffset(std::size_t i) const {
  std::int64_t at = kRecordPrefixSize;
  for (std::size_t k = 0; k < i && k < Fields.size(); ++k) at += Fields[k].SlotSize();
  return at;
}

std::vector<std::uint8_t> TQSFieldsImage::Encode() const {
  if (Fields.size() > 0xFFFF) RaiseQXError("WriteStructure", nullptr, "", "", "Too many fields or index tags");
  // TagCount is left as it is in Header, because the tags are held in Tail as plain bytes and are
  // not counted here. Whoever adds or removes a tag in Tail must set the count as well.
  TQSHeader h = Header;
  h.FieldCount = static_cast<std::uint16_t>(Fields.size());
  h.RecordSize = SlotOffset(Fields.size());
  h.PasswordCheck = PasswordCheckByte(StoredPassword);
  std::vector<std::uint8_t> out = h.Encode();
  AppendShortString(out, StoredPassword);
  for (const TQSFieldDesc& f : Fields) f.AppendTo(out);
  out.insert(out.end(), Tail.begin(), Tail.end());
  return out;
}

TQSFieldsImage TQSFieldsImage::Decode(std::span<const std::uint8_t> bytes) {
  TQSFieldsImage image;
  image.Header = TQSHeader::Decode(bytes);
  std::size_t at = kQSHeaderSize;
  image.StoredPassword = ReadShortString(bytes, at, "ReadQSHeader");
  for (unsigned i = 0; i < image.Header.FieldCount; ++i) image.Fields.push_back(TQSFieldDesc::ReadFrom(bytes, at));
  // Everything behind the fields is kept byte for byte, so a change to the fields can be saved
  // without the tags being understood. The record size is not compared with the fields here, as
  // TQSFile::Decode does.
  image.Tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return image;
}

// --- QD header and records ---------------------------------------------------------------

void TQDHeader::EncodeTo(std::uint8_t* out) const {
  // The buffer is not cleared first, as it is for the QS header: the reader takes these fields one
  // after another without a skip, so there are no gaps between them.
  PutTag(out + qd_offset::Tag);
  out[qd_offset::Major] = Major;
  out[qd_offset::Minor] = Minor;
  out[qd_offset::TransactionFlag] = TransactionFlag;
  out[qd_offset::IndexUpdateFlag] = IndexUpdateFlag;
  std::memcpy(out + qd_offset::Identity, Identity.data(), Identity.size());
  PutLE64(out + qd_offset::CommitStamp, CommitStamp);
  std::memcpy(out + qd_offset::Rest, Rest.data(), Rest.size());
}

std::vector<std::uint8_t> TQDHeader::Encode() const {
  std::vector<std::uint8_t> out(kQDHeaderSize);
  EncodeTo(out.data());
  return out;
}

namespace {

constexpr const char* kQDHeaderWhat = "QD header";

// Reads a QD header through r, which holds the whole header; false when it
// carries no library tag.
bool ReadQDHeaderFields(TQXByteReader& r, TQDHeader& h) {
  static constexpr const char* kWhat = kQDHeaderWhat;
  if (std::memcmp(r.Bytes(3, kWhat).data(), kQXLibraryTag, 3) != 0) return false;
  h.Major = r.U8(kWhat);
  h.Minor = r.U8(kWhat);
  h.TransactionFlag = r.U8(kWhat);
  h.IndexUpdateFlag = r.U8(kWhat);
  std::memcpy(h.Identity.data(), r.Bytes(h.Identity.size(), kWhat).data(), h.Identity.size());
  h.CommitStamp = r.U64(kWhat);
  std::memcpy(h.Rest.data(), r.Bytes(h.Rest.size(), kWhat).data(), h.Rest.size());
  return true;
}

}  // namespace

TQDHeader TQDHeader::Decode(std::span<const std::uint8_t> bytes) {
  TQXByteReader all(bytes, "ReadQDHeader");
  TQXByteReader r = all.Sub(kQDHeaderSize, kQDHeaderWhat);
  TQDHeader h;
  if (!ReadQDHeaderFields(r, h)) Corrupt(r, kQDHeaderWhat, "no library tag");
  return h;
}

bool TQDHeader::TryDecode(std::span<const std::uint8_t> bytes, TQDHeader& out) {
  if (bytes.size() < kQDHeaderSize) return false;
  TQXByteReader r(bytes.first(kQDHeaderSize), "ReadQDHeader");
  TQDHeader h;
  if (!ReadQDHeaderFields(r, h)) return false;
  out = h;
  return true;
}

std::uint8_t TQDHeader::Flag(int flag) const {
  // A number that is neither of the two flags reads as 0, and SetFlag ignores it, so a wrong
  // number goes unnoticed in both directions.
  return flag == kQDTransactionFlag ? TransactionFlag : flag == kQDIndexUpdateFlag ? IndexUpdateFlag : 0;
}

void TQDHeader::SetFlag(int flag, std::uint8_t value) {
  if (flag == kQDTransactionFlag) TransactionFlag = value;
  if (flag == kQDIndexUpdateFlag) IndexUpdateFlag = value;
}

bool TQDHeader::IdentityMatches(const TQXTableIdentity& identity) const {
  // A header that carries no identity cannot contradict the table's and is accepted; only one that
  // carries it is compared.
  return !CarriesIdentity() || Identity == identity;
}

void TQDHeader::SetCurrentVersion(const TQXTableIdentity& identity) {
  // Version and identity change together, so the header does not claim the current version with
  // another table's identity. The flags and the commit stamp keep their values.
  Major = kQDMajorVersion;
  Minor = kQDMinorVersion;
  Identity = identity;
}

std::int64_t QDRecordOffset(std::int64_t recordNo, std::int64_t recordSize) {
  // Record numbers start at 1. With records of 40 bytes, record 3 starts 80 bytes behind the
  // header; a number of 0 would point before the first record, so callers must pass 1 or more.
  return static_cast<std::int64_t>(kQDHeaderSize) + (recordNo - 1) * recordSize;
}

std::int64_t QDRecordCount(std::int64_t fileSize, std::int64_t recordSize) {
  if (fileSize <= static_cast<std::int64_t>(kQDHeaderSize) || recordSize <= 0) return 0;
  // The division drops an incomplete record at the end: 100 bytes behind the header at 40 bytes a
  // record make 2 records. The test above also keeps a record size of 0 from dividing.
  return (fileSize - static_cast<std::int64_t>(kQDHeaderSize)) / recordSize;
}

// --- QE header, blocks and blob references ---------------------------------------------------

void TQEHeader::EncodeTo(std::uint8_t* out) const {
  PutTag(out);
  out[3] = Major;
  out[4] = Minor;
  std::memcpy(out + 5, Reserved.data(), Reserved.size());
}

std::vector<std::uint8_t> TQEHeader::Encode() const {
  std::vector<std::uint8_t> out(kQEHeaderSize);
  EncodeTo(out.data());
  return out;
}

TQEHeader TQEHeader::Decode(std::span<const std::uint8_t> bytes) {
  static constexpr const char* kWhat = "QE header";
  TQXByteReader all(bytes, "ReadQEHeader");
  TQXByteReader r = all.Sub(kQEHeaderSize, kWhat);
  CheckTag(r, kWhat);
  TQEHeader h;
  h.Major = r.U8(kWhat);
  h.Minor = r.U8(kWhat);
  std::memcpy(h.Reserved.data(), r.Bytes(h.Reserved.size(), kWhat).data(), h.Reserved.size());
  return h;
}

void TQXBlobRef::EncodeTo(std::uint8_t* out) const {
  PutLE64(out, static_cast<std::uint64_t>(Position));
  PutLE64(out + 8, static_cast<std::uint64_t>(Length));
}

TQXBlobRef TQXBlobRef::Decode(std::span<const std::uint8_t> bytes) {
  static constexpr const char* kWhat = "Blob reference";
  TQXByteReader r(bytes, "ReadBlobRef");
  TQXBlobRef ref;
  ref.Position = r.I64(kWhat);
  ref.Length = r.I64(kWhat);
  // The first block of a chain cannot lie inside the QE header, so a smaller position is damage.
  // An empty reference has no chain, and its position is not looked at.
  if (ref.Length < 0 || (!ref.IsEmpty() && ref.Position < static_cast<std::int64_t>(kQEHeaderSize)))
    Corrupt(r, kWhat, "position " + std::to_string(ref.Position) + ", length " + std::to_string(ref.Length));
  return ref;
}

std::int64_t BlobBlockCount(std::int64_t length, std::uint16_t blockSize) {
  if (blockSize <= kQEBlockLinkSize)
    RaiseQXError("BlobBlockCount", nullptr, "", "", "Invalid blob block size %d", {static_cast<int>(blockSize)});
  if (length <= 0) return 0;
  // The link takes 8 bytes of each block, so blocks of 64 carry 56. A blob of 56 bytes needs 1
  // block, 57 need 2 and 112 still 2.
  const std::int64_t payload = blockSize - static_cast<std::int64_t>(kQEBlockLinkSize);
  // length / payload rounded up, without the overflow of length + payload - 1
  // for a length near 2^63.
  return length / payload + (length % payload != 0 ? 1 : 0);
}

std::int64_t ReadQEBlockLink(std::span<const std::uint8_t> block) {
  static constexpr const char* kWhat = "Blob block";
  TQXByteReader r(block, "ReadBlobBlock");
  const std::int64_t link = r.I64(kWhat);
  // A link is the end mark, the free mark or the position of another block, which must lie behind
  // the header. The file's size is not known here, so a position past its end is not caught.
  if (link != kQEEndOfChain && link != kQEFreeBlock && link < static_cast<std::int64_t>(kQEHeaderSize))
    Corrupt(r, kWhat, "link " + std::to_string(link));
  return link;
}

// Writes only the 8 link bytes at the start of the block; the payload behind them stays as it was.
void WriteQEBlockLink(std::uint8_t* block, std::int64_t link) { PutLE64(block, static_cast<std::uint64_t>(link)); }

}  // namespace qx
