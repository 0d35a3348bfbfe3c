#include "tables/storage/table_files.h"

#include <algorithm>
#include <cstring>

#include "foundation/object.h"

namespace qx {

namespace {

template <class T>
void Put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));  // the formats are little-endian, as the host
}

template <class T>
T Get(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

[[noreturn]] void Truncated(const char* method, const char* what) {
  RaiseQXError(method, nullptr, "", "", "%s is truncated", {what});
}

[[noreturn]] void Corrupt(const char* method, const char* what, const std::string& detail) {
  RaiseQXError(method, nullptr, "", "", "%s is corrupt: %s", {what, detail});
}

void Need(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count, const char* method,
          const char* what) {
  if (offset > bytes.size() || bytes.size() - offset < count) Truncated(method, what);
}

void CheckTag(std::span<const std::uint8_t> bytes, const char* method, const char* what) {
  if (std::memcmp(bytes.data(), kQXLibraryTag, 3) != 0) Corrupt(method, what, "no library tag");
}

void PutTag(std::uint8_t* out) { std::memcpy(out, kQXLibraryTag, 3); }

}  // namespace

// --- QS header -----------------------------------------------------------------

TQSHeader TQSHeader::MakeNew(std::uint32_t creationDate, const TQXTableIdentity& identity, std::uint8_t codePage,
                             std::string_view storedPassword) {
  TQSHeader h;
  h.CreationDate = creationDate;
  h.Identity = identity;
  h.CodePage = codePage;
  std::uint8_t selectors[2];
  FillReservedBytes(selectors, 1);
  h.KeySelector = selectors[0];
  h.InversionSelector = selectors[1];
  MakeRandomPermutation(h.Permutation.data());
  h.PasswordCheck = PasswordCheckByte(storedPassword);
  FillReservedBytes(h.Filler.data(), h.Filler.size() - 1);
  return h;
}

void TQSHeader::EncodeTo(std::uint8_t* out) const {
  using namespace qs_offset;
  std::memset(out, 0, kQSHeaderSize);
  PutTag(out + Tag);
  out[qs_offset::Major] = Major;
  out[qs_offset::Minor] = Minor;
  Put<std::uint32_t>(out + qs_offset::CreationDate, CreationDate);
  Put<std::uint32_t>(out + qs_offset::ChangeDate, ChangeDate);
  Put<std::int64_t>(out + qs_offset::RecordSize, RecordSize);
  Put<std::uint16_t>(out + qs_offset::FieldCount, FieldCount);
  Put<std::uint32_t>(out + qs_offset::BlobChangeDate, BlobChangeDate);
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

TQSHeader TQSHeader::Decode(std::span<const std::uint8_t> bytes) {
  static constexpr const char* kMethod = "ReadQSHeader";
  Need(bytes, 0, kQSHeaderSize, kMethod, "QS header");
  CheckTag(bytes, kMethod, "QS header");
  const std::uint8_t* in = bytes.data();
  TQSHeader h;
  h.Major = in[qs_offset::Major];
  h.Minor = in[qs_offset::Minor];
  h.CreationDate = Get<std::uint32_t>(in + qs_offset::CreationDate);
  h.ChangeDate = Get<std::uint32_t>(in + qs_offset::ChangeDate);
  h.RecordSize = Get<std::int64_t>(in + qs_offset::RecordSize);
  h.FieldCount = Get<std::uint16_t>(in + qs_offset::FieldCount);
  h.BlobChangeDate = Get<std::uint32_t>(in + qs_offset::BlobChangeDate);
  h.TagCount = in[qs_offset::TagCount];
  std::memcpy(h.Identity.data(), in + qs_offset::Identity, h.Identity.size());
  h.KeySelector = in[qs_offset::KeySelector];
  h.InversionSelector = in[qs_offset::InversionSelector];
  std::memcpy(h.Permutation.data(), in + qs_offset::Permutation, h.Permutation.size());
  h.PasswordCheck = in[qs_offset::PasswordCheck];
  h.CodePage = in[qs_offset::CodePage];
  std::memcpy(h.Filler.data(), in + qs_offset::Filler, h.Filler.size());
  if (h.RecordSize < static_cast<std::int64_t>(kRecordPrefixSize))
    Corrupt(kMethod, "QS header", "record size " + std::to_string(h.RecordSize));
  // A table whose permutation is not one cannot be decoded: every record
  // would come out as garbage.
  bool seen[256] = {};
  for (std::uint8_t v : h.Permutation) {
    if (seen[v]) Corrupt(kMethod, "QS header", "invalid permutation");
    seen[v] = true;
  }
  return h;
}

// --- Passwords and short strings ------------------------------------------------

std::string StorePassword(std::string_view password) {
  return EncodePassword(password.substr(0, std::min(password.size(), kShortStringMax)));
}

std::uint8_t PasswordCheckByte(std::string_view storedPassword) {
  return XorChecksum(storedPassword.data(), storedPassword.size());
}

bool PasswordMatches(std::string_view storedPassword, std::uint8_t checkByte, std::string_view password) {
  if (PasswordCheckByte(storedPassword) != checkByte) return false;
  if (storedPassword.empty()) return true;
  return StorePassword(password) == storedPassword;
}

void AppendShortString(std::vector<std::uint8_t>& out, std::string_view text) {
  if (text.size() > kShortStringMax)
    RaiseQXError("WriteShortString", nullptr, "", "", "Text is longer than %d characters",
                 {static_cast<int>(kShortStringMax)});
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::string ReadShortString(std::span<const std::uint8_t> bytes, std::size_t& offset, const char* method) {
  Need(bytes, offset, 1, method, "Short string");
  std::size_t n = bytes[offset];
  Need(bytes, offset + 1, n, method, "Short string");
  std::string s(reinterpret_cast<const char*>(bytes.data() + offset + 1), n);
  offset += 1 + n;
  return s;
}

// --- Field descriptors -------------------------------------------------------------

std::uint16_t TQSFieldDesc::SlotSize() const {
  return IsBlobFieldType(FieldType()) ? static_cast<std::uint16_t>(kBlobRefSize) : Size;
}

void TQSFieldDesc::AppendTo(std::vector<std::uint8_t>& out) const {
  if (Name.size() > kShortStringMax)
    RaiseQXError("WriteFieldDesc", nullptr, "", "", "Field name is longer than %d characters",
                 {static_cast<int>(kShortStringMax)});
  std::uint8_t d[kQSFieldDescSize] = {};
  d[0] = static_cast<std::uint8_t>(TypeCode);
  d[1] = Scrambled ? 1 : 0;
  Put<std::uint16_t>(d + 2, Size);
  d[4] = Required ? 1 : 0;
  Put<std::uint16_t>(d + 5, Precision);
  out.insert(out.end(), d, d + kQSFieldDescSize);
  AppendShortString(out, Name);
}

TQSFieldDesc TQSFieldDesc::ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset) {
  static constexpr const char* kMethod = "ReadFieldDesc";
  Need(bytes, offset, kQSFieldDescSize, kMethod, "Field descriptor");
  const std::uint8_t* d = bytes.data() + offset;
  TQSFieldDesc f;
  f.TypeCode = static_cast<char>(d[0]);
  f.Scrambled = d[1] != 0;
  f.Size = Get<std::uint16_t>(d + 2);
  f.Required = d[4] != 0;
  f.Precision = Get<std::uint16_t>(d + 5);
  std::size_t at = offset + kQSFieldDescSize;
  f.Name = ReadShortString(bytes, at, kMethod);
  TQXFieldType type = f.FieldType();
  if (type == qftUnknown)
    Corrupt(kMethod, "Field descriptor", "unknown field type code " + std::to_string(d[0]));
  if (IsBlobFieldType(type)) {
    // Each block carries an 8-byte link; a block size of 8 or less holds no
    // payload and a chain of it would never end.
    if (f.Size <= kQEBlockLinkSize)
      Corrupt(kMethod, "Field descriptor", "block size " + std::to_string(f.Size) + " of field " + f.Name);
  } else {
    std::uint16_t typeSize = FieldTypeStoredSize(type);
    if ((typeSize != 0 && f.Size != typeSize) || f.Size == 0)
      Corrupt(kMethod, "Field descriptor", "size " + std::to_string(f.Size) + " of field " + f.Name);
  }
  offset = at;
  return f;
}

// --- Index-tag descriptors -------------------------------------------------------------

std::size_t TQSIndexDesc::EncodedSize() const {
  return kQSIndexDescSize + 3 + StripChars.size() + TagName.size() + FileName.size() + KeyExpression.size();
}

void TQSIndexDesc::AppendTo(std::vector<std::uint8_t>& out) const {
  if (KeyExpression.size() > 0xFFFF)
    RaiseQXError("WriteIndexDesc", nullptr, "", "", "Key expression is longer than %d characters", {0xFFFF});
  std::uint8_t d[kQSIndexDescSize] = {};
  Put<std::uint32_t>(d + 0, CreationDate);
  Put<std::int64_t>(d + 4, KeySize);
  for (int bit = 0; bit < 5; ++bit) d[12 + bit] = (Options >> bit) & 1;
  Put<std::uint16_t>(d + 17, static_cast<std::uint16_t>(KeyExpression.size()));
  d[19] = Setting1;
  d[20] = Setting2;
  out.insert(out.end(), d, d + kQSIndexDescSize);
  AppendShortString(out, StripChars);
  AppendShortString(out, TagName);
  AppendShortString(out, FileName);
  out.insert(out.end(), KeyExpression.begin(), KeyExpression.end());
}

TQSIndexDesc TQSIndexDesc::ReadFrom(std::span<const std::uint8_t> bytes, std::size_t& offset, std::uint8_t qsMajor,
                                    std::uint8_t qsMinor) {
  static constexpr const char* kMethod = "ReadIndexDesc";
  Need(bytes, offset, kQSIndexDescSize, kMethod, "Index descriptor");
  const std::uint8_t* d = bytes.data() + offset;
  TQSIndexDesc t;
  t.CreationDate = Get<std::uint32_t>(d + 0);
  t.KeySize = Get<std::int64_t>(d + 4);
  for (int bit = 0; bit < 5; ++bit)
    if (d[12 + bit] == 1) t.Options |= static_cast<std::uint8_t>(1 << bit);
  std::size_t keyLength = Get<std::uint16_t>(d + 17);
  t.Setting1 = d[19];
  t.Setting2 = (qsMajor == 1 && qsMinor < 5) ? 0 : d[20];
  if (t.KeySize < 0) Corrupt(kMethod, "Index descriptor", "key size " + std::to_string(t.KeySize));
  std::size_t at = offset + kQSIndexDescSize;
  t.StripChars = ReadShortString(bytes, at, kMethod);
  t.TagName = ReadShortString(bytes, at, kMethod);
  t.FileName = ReadShortString(bytes, at, kMethod);
  Need(bytes, at, keyLength, kMethod, "Index descriptor");
  t.KeyExpression.assign(reinterpret_cast<const char*>(bytes.data() + at), keyLength);
  offset = at + keyLength;
  return t;
}

// --- Whole QS file ----------------------------------------------------------------------

std::int64_t TQSFile::ComputeRecordSize() const {
  std::int64_t size = kRecordPrefixSize;
  for (const TQSFieldDesc& f : Fields) size += f.SlotSize();
  return size;
}

std::vector<std::uint8_t> TQSFile::Encode() const {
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
  if (!file.Fields.empty() && file.ComputeRecordSize() != file.Header.RecordSize)
    Corrupt("ReadFieldDesc", "QS file",
            "record size " + std::to_string(file.Header.RecordSize) + " does not match the fields");
  for (unsigned i = 0; i < file.Header.TagCount; ++i)
    file.Tags.push_back(TQSIndexDesc::ReadFrom(bytes, at, file.Header.Major, file.Header.Minor));
  return file;
}

// --- QD header and records ---------------------------------------------------------------

void TQDHeader::EncodeTo(std::uint8_t* out) const {
  PutTag(out + qd_offset::Tag);
  out[qd_offset::Major] = Major;
  out[qd_offset::Minor] = Minor;
  out[qd_offset::TransactionFlag] = TransactionFlag;
  out[qd_offset::IndexUpdateFlag] = IndexUpdateFlag;
  std::memcpy(out + qd_offset::Identity, Identity.data(), Identity.size());
  std::memcpy(out + qd_offset::Rest, Rest.data(), Rest.size());
}

std::vector<std::uint8_t> TQDHeader::Encode() const {
  std::vector<std::uint8_t> out(kQDHeaderSize);
  EncodeTo(out.data());
  return out;
}

TQDHeader TQDHeader::Decode(std::span<const std::uint8_t> bytes) {
  Need(bytes, 0, kQDHeaderSize, "ReadQDHeader", "QD header");
  CheckTag(bytes, "ReadQDHeader", "QD header");
  TQDHeader h;
  h.Major = bytes[qd_offset::Major];
  h.Minor = bytes[qd_offset::Minor];
  h.TransactionFlag = bytes[qd_offset::TransactionFlag];
  h.IndexUpdateFlag = bytes[qd_offset::IndexUpdateFlag];
  std::memcpy(h.Identity.data(), bytes.data() + qd_offset::Identity, h.Identity.size());
  std::memcpy(h.Rest.data(), bytes.data() + qd_offset::Rest, h.Rest.size());
  return h;
}

std::int64_t QDRecordOffset(std::int64_t recordNo, std::int64_t recordSize) {
  return static_cast<std::int64_t>(kQDHeaderSize) + (recordNo - 1) * recordSize;
}

std::int64_t QDRecordCount(std::int64_t fileSize, std::int64_t recordSize) {
  if (fileSize <= static_cast<std::int64_t>(kQDHeaderSize) || recordSize <= 0) return 0;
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
  Need(bytes, 0, kQEHeaderSize, "ReadQEHeader", "QE header");
  CheckTag(bytes, "ReadQEHeader", "QE header");
  TQEHeader h;
  h.Major = bytes[3];
  h.Minor = bytes[4];
  std::memcpy(h.Reserved.data(), bytes.data() + 5, h.Reserved.size());
  return h;
}

void TQXBlobRef::EncodeTo(std::uint8_t* out) const {
  Put<std::int64_t>(out, Position);
  Put<std::int64_t>(out + 8, Length);
}

TQXBlobRef TQXBlobRef::Decode(std::span<const std::uint8_t> bytes) {
  static constexpr const char* kMethod = "ReadBlobRef";
  Need(bytes, 0, kBlobRefSize, kMethod, "Blob reference");
  TQXBlobRef r;
  r.Position = Get<std::int64_t>(bytes.data());
  r.Length = Get<std::int64_t>(bytes.data() + 8);
  if (r.Length < 0 || (!r.IsEmpty() && r.Position < static_cast<std::int64_t>(kQEHeaderSize)))
    Corrupt(kMethod, "Blob reference",
            "position " + std::to_string(r.Position) + ", length " + std::to_string(r.Length));
  return r;
}

std::int64_t BlobBlockCount(std::int64_t length, std::uint16_t blockSize) {
  if (blockSize <= kQEBlockLinkSize)
    RaiseQXError("BlobBlockCount", nullptr, "", "", "Invalid blob block size %d", {static_cast<int>(blockSize)});
  if (length <= 0) return 0;
  std::int64_t payload = blockSize - static_cast<std::int64_t>(kQEBlockLinkSize);
  return (length + payload - 1) / payload;
}

std::int64_t ReadQEBlockLink(std::span<const std::uint8_t> block) {
  Need(block, 0, kQEBlockLinkSize, "ReadBlobBlock", "Blob block");
  std::int64_t link = Get<std::int64_t>(block.data());
  if (link != kQEEndOfChain && link != kQEFreeBlock && link < static_cast<std::int64_t>(kQEHeaderSize))
    Corrupt("ReadBlobBlock", "Blob block", "link " + std::to_string(link));
  return link;
}

void WriteQEBlockLink(std::uint8_t* block, std::int64_t link) { Put<std::int64_t>(block, link); }

}  // namespace qx
