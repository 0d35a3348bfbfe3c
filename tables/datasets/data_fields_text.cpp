// The text, memo, bytes, var-bytes and GUID stored fields. Fixed-width
// texts and bytes are cut to the column by the data set unless Sizing asks
// the field to refuse a longer value; memo and var-bytes values live in the
// table's blob file and are read and written whole.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

namespace {

// size bytes of the value, zero-padded to the field's DataSize, never past
// capacity; answers the bytes written.
std::size_t PutPadded(void* buffer, std::size_t capacity, std::size_t dataSize, const void* bytes,
                      std::size_t size) {
  // Answered before the memset, which must not see a null buffer.
  if (buffer == nullptr) return 0;
  const std::size_t n = std::min(dataSize, capacity);
  // The answer counts the padding, not the text: with a DataSize of 10, a capacity of 6 and a
  // value of 4 bytes, n is 6, 4 bytes are copied and 2 stay zero. A value that fills the field
  // leaves no closing zero, so the reader must go by the length.
  std::memset(buffer, 0, n);
  const std::size_t copied = std::min(size, n);
  if (copied > 0) std::memcpy(buffer, bytes, copied);
  return n;
}

// Two bytes for each UTF-16 unit, in the host's byte order, with no terminator.
std::string BytesOf(const std::u16string& wide) {
  std::string bytes(wide.size() * 2, '\0');
  if (!wide.empty()) std::memcpy(bytes.data(), wide.data(), bytes.size());
  return bytes;
}

// The tag a filled (upper case) or empty (lower case) blob or bytes value
// shows; empty for a type that has none.
std::string TagOf(TQXFieldType type, bool empty) { return FieldValueToText({}, type, empty, -1); }

}  // namespace

// ---------------------------------------------------------------------------
// Strings

TQXCharacterDataField::TQXCharacterDataField(TQXFieldType classType) : TQXDataField(classType) {
  InvertValidChars = true;
}

// A string column without a width can hold nothing, so it does not count as defined.
bool TQXGenericStringDataField::IsDefined() const { return TQXDataField::IsDefined() && MaxLength != 0; }

// The permission to modify is checked on every call, the length only with Sizing on. With a
// MaxLength of 20 a length of 20 passes and 21 is refused. The length is in the caller's units:
// bytes for the narrow setters, UTF-16 units for the wide ones.
void TQXGenericStringDataField::CheckValueSize(const char* operation, std::int64_t length) const {
  CheckModify(operation);
  if (Sizing && length > MaxLength)
    RaiseErrorFmt(operation, dsmsg::kValueSizeRange, {Name(), Int64ToText(length), "0", Int64ToText(MaxLength)});
}

std::string TQXGenericStringDataField::GetAsString() {
  FieldCheck();
  std::string text;
  DataSetRef().GetFieldString(Name(), text, FieldNo);
  return text;
}

void TQXGenericStringDataField::SetAsString(const std::string& value) {
  // CheckValueSize brings the CheckModify call with it, so it has to stay ahead of the data set
  // call even where Sizing is off.
  CheckValueSize("SetAsString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldString(Name(), value, FieldNo);
  // Reached only when the data set call returned, so a failed write is not announced as done.
  Written();
}

std::string TQXGenericStringDataField::GetDisplayText() { return GetAsString(); }

std::size_t TQXGenericStringDataField::GetData(void* buffer, std::size_t capacity) {
  const std::string text = GetAsString();
  // Fills the whole column width, so a short text is followed by zeros up to DataSize.
  return PutPadded(buffer, capacity, DataSize, text.data(), text.size());
}

TQXLongStringDataField::TQXLongStringDataField() : TQXGenericStringDataField(qftLongString) {}

std::string TQXLongStringDataField::GetAsLongString() {
  FieldCheck();
  std::string text;
  DataSetRef().GetFieldLongString(Name(), text, FieldNo);
  return text;
}

void TQXLongStringDataField::SetAsLongString(const std::string& value) {
  CheckValueSize("SetAsLongString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldLongString(Name(), value, FieldNo);
  Written();
}

void TQXLongStringDataField::SetAsRawString(const std::string& value) {
  CheckValueSize("SetAsRawString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldRawString(Name(), value, FieldNo);
  Written();
}

// Goes through the typed setter, so a cell longer than MaxLength is refused as well when Sizing is
// on.
void TQXLongStringDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsLongString(cell.GetAsAnsiString());
}

// Clearing the cell for an empty field keeps the cell's earlier content from passing for this
// field's value.
void TQXLongStringDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    cell.SetAsAnsiString(GetAsLongString());
}

TQXWideStringDataField::TQXWideStringDataField() : TQXGenericStringDataField(qftWideString) {}

std::u16string TQXWideStringDataField::GetAsWideString() {
  FieldCheck();
  std::u16string text;
  DataSetRef().GetFieldWideString(Name(), text, FieldNo);
  return text;
}

void TQXWideStringDataField::SetAsWideString(const std::u16string& value) {
  // size() counts UTF-16 units, not bytes or characters, so a character outside the basic plane
  // counts as two against MaxLength.
  CheckValueSize("SetAsWideString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldWideString(Name(), value, FieldNo);
  Written();
}

void TQXWideStringDataField::SetAsUnicodeString(const std::u16string& value) {
  CheckValueSize("SetAsUnicodeString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldUnicodeString(Name(), value, FieldNo);
  Written();
}

std::size_t TQXWideStringDataField::GetData(void* buffer, std::size_t capacity) {
  const std::u16string text = GetAsWideString();
  // PutPadded works in bytes, hence the doubling: 5 units copy 10 bytes, and the rest up to
  // DataSize is zero.
  return PutPadded(buffer, capacity, DataSize, text.data(), text.size() * 2);
}

void TQXWideStringDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsWideString(cell.GetAsWideString());
}

void TQXWideStringDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    cell.SetAsWideString(GetAsWideString());
}

// ---------------------------------------------------------------------------
// Memos

std::string TQXGenericMemoDataField::GetAsString() {
  FieldCheck();
  std::string text;
  DataSetRef().GetFieldMemo(Name(), text, FieldNo);
  return text;
}

void TQXGenericMemoDataField::SetAsString(const std::string& value) {
  WriteValue("SetAsString", [&](TQXDataSet& ds) { ds.SetFieldMemo(Name(), value, FieldNo); });
}

std::int64_t TQXGenericMemoDataField::GetDataSize() {
  FieldCheck();
  // Asks the data set for the size alone, so a caller can size a buffer without fetching the
  // value.
  return DataSetRef().GetExtFieldDataSize(Name(), FieldNo);
}

// One byte counts as one character here; the wide memo overrides this because its units take two
// bytes.
std::int64_t TQXGenericMemoDataField::GetLength() { return GetDataSize(); }

std::string TQXGenericMemoDataField::GetDisplayText() {
  FieldCheck();
  // This asks the data set, not the field: an empty data set shows nothing at all, while an empty
  // memo in a record shows the lower-case tag.
  if (DataSetRef().IsEmpty()) return {};
  return TagOf(FieldType, IsEmpty());
}

std::size_t TQXGenericMemoDataField::GetData(void* buffer, std::size_t capacity) {
  // ValueBytes is the hook through which the narrow and wide memos supply their bytes. The value
  // is fetched whole before the capacity is looked at, and the answer is the number of bytes
  // copied, with no padding as for fixed-width fields.
  const std::string bytes = ValueBytes();
  const std::size_t n = std::min(bytes.size(), capacity);
  if (buffer == nullptr) return 0;
  if (n > 0) std::memcpy(buffer, bytes.data(), n);
  return n;
}

void TQXGenericMemoDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsString(cell.GetAsAnsiString());
}

TQXLongMemoDataField::TQXLongMemoDataField() : TQXGenericMemoDataField(qftLongMemo) {}

std::string TQXLongMemoDataField::ValueBytes() { return GetAsLongString(); }

std::string TQXLongMemoDataField::GetAsLongString() {
  FieldCheck();
  std::string text;
  DataSetRef().GetFieldLongMemo(Name(), text, FieldNo);
  return text;
}

void TQXLongMemoDataField::SetAsLongString(const std::string& value) {
  WriteValue("SetAsLongString", [&](TQXDataSet& ds) { ds.SetFieldLongMemo(Name(), value, FieldNo); });
}

// Memo raw access uses the data set's RawBytes calls, whereas the fixed-width fields use its
// RawString calls; the two pairs are not interchangeable.
std::string TQXLongMemoDataField::GetAsRawString() {
  FieldCheck();
  std::string raw;
  DataSetRef().GetFieldRawBytes(Name(), raw, FieldNo);
  return raw;
}

void TQXLongMemoDataField::SetAsRawString(const std::string& value) {
  WriteValue("SetAsRawString", [&](TQXDataSet& ds) { ds.SetFieldRawBytes(Name(), value, FieldNo); });
}

// A value beyond a cell's 65 535 bytes is refused by the cell, never cut.
void TQXLongMemoDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    cell.SetAsAnsiString(GetAsLongString());
}

TQXWideMemoDataField::TQXWideMemoDataField() : TQXGenericMemoDataField(qftWideMemo) {}

// Turns the text into bytes so that the shared GetData can copy it; a capacity that is odd cuts a
// unit in half.
std::string TQXWideMemoDataField::ValueBytes() { return BytesOf(GetAsWideString()); }

// Halves the byte count and rounds up, so an odd size still counts its last byte: 10 bytes give 5,
// 7 give 4 and 0 gives 0.
std::int64_t TQXWideMemoDataField::GetLength() { return (GetDataSize() + 1) / 2; }

std::u16string TQXWideMemoDataField::GetAsWideString() {
  FieldCheck();
  std::u16string text;
  DataSetRef().GetFieldWideMemo(Name(), text, FieldNo);
  return text;
}

void TQXWideMemoDataField::SetAsWideString(const std::u16string& value) {
  WriteValue("SetAsWideString", [&](TQXDataSet& ds) { ds.SetFieldWideMemo(Name(), value, FieldNo); });
}

std::u16string TQXWideMemoDataField::GetAsUnicodeString() {
  FieldCheck();
  std::u16string text;
  DataSetRef().GetFieldUnicodeMemo(Name(), text, FieldNo);
  return text;
}

void TQXWideMemoDataField::SetAsUnicodeString(const std::u16string& value) {
  WriteValue("SetAsUnicodeString", [&](TQXDataSet& ds) { ds.SetFieldUnicodeMemo(Name(), value, FieldNo); });
}

void TQXWideMemoDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    cell.SetAsWideString(GetAsWideString());
}

// ---------------------------------------------------------------------------
// Bytes

TQXAnyDataField::TQXAnyDataField(TQXFieldType classType) : TQXDataField(classType) { InvertValidChars = true; }

TQXBytesDataField::TQXBytesDataField() : TQXAnyDataField(qftBytes) {}

// As with strings, a width of zero leaves the column undefined.
bool TQXBytesDataField::IsDefined() const { return TQXDataField::IsDefined() && MaxLength != 0; }

// The same rule as for strings, counted in bytes: CheckModify on every call, the length limit only
// with Sizing on.
void TQXBytesDataField::CheckValueSize(const char* operation, std::int64_t count) const {
  CheckModify(operation);
  if (Sizing && count > MaxLength)
    RaiseErrorFmt(operation, dsmsg::kValueSizeRange, {Name(), Int64ToText(count), "0", Int64ToText(MaxLength)});
}

std::int64_t TQXBytesDataField::GetBytes(void* buffer, std::int64_t count) {
  FieldCheck();
  // The data set takes a 16-bit count, so the value is clamped before the cast: 70000 becomes
  // 65535, where a bare cast would wrap to 4464, and a negative count becomes 0.
  const auto n = static_cast<std::uint16_t>(std::clamp<std::int64_t>(count, 0, 65535));
  return DataSetRef().GetFieldBytes(Name(), buffer, n, FieldNo);
}

void TQXBytesDataField::SetBytes(const void* buffer, std::int64_t count) {
  // Tests the count as the caller gave it, before the clamp below, so that Sizing judges the real
  // length and not the shortened one.
  CheckValueSize("SetBytes", count);
  const auto n = static_cast<std::uint16_t>(std::clamp<std::int64_t>(count, 0, 65535));
  DataSetRef().SetFieldBytes(Name(), buffer, n, FieldNo);
  Written();
}

std::string TQXBytesDataField::GetAsRawString() {
  FieldCheck();
  std::string raw;
  DataSetRef().GetFieldRawString(Name(), raw, FieldNo);
  return raw;
}

void TQXBytesDataField::SetAsRawString(const std::string& value) {
  CheckValueSize("SetAsRawString", static_cast<std::int64_t>(value.size()));
  DataSetRef().SetFieldRawString(Name(), value, FieldNo);
  Written();
}

std::string TQXBytesDataField::GetDisplayText() {
  FieldCheck();
  return TagOf(FieldType, IsEmpty());
}

std::size_t TQXBytesDataField::GetData(void* buffer, std::size_t capacity) {
  if (buffer == nullptr) return 0;
  const std::size_t n = std::min<std::size_t>(DataSize, capacity);
  // GetBytes may deliver fewer bytes than n, so the buffer is zeroed first and the remainder reads
  // as padding. Its answer is dropped because n, padding included, is what this method reports.
  std::memset(buffer, 0, n);
  GetBytes(buffer, static_cast<std::int64_t>(n));
  return n;
}

void TQXBytesDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetBytes(cell.Data, cell.Size);
}

void TQXBytesDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty()) {
    cell.Clear();
    return;
  }
  // The cell gets the full column width, trailing zeros included: 3 bytes set in an 8-byte field
  // arrive as 8.
  std::string bytes(DataSize, '\0');
  GetData(bytes.data(), bytes.size());
  cell.SetAsBytes(bytes);
}

// ---------------------------------------------------------------------------
// Var-bytes (VarBytes, Bitmap, FmtText)

TQXVarBytesDataField::TQXVarBytesDataField() : TQXAnyDataField(qftVarBytes) {}

// One class stands for three field types that share the same storage calls; GetDisplayText shows a
// tag for these alone.
bool TQXVarBytesDataField::ServesType(TQXFieldType type) const {
  return type == qftVarBytes || type == qftBitmap || type == qftFmtText;
}

std::int64_t TQXVarBytesDataField::GetBytes(void* buffer, std::int64_t count) {
  FieldCheck();
  // The count goes through unclamped, unlike in TQXBytesDataField, because this data set call
  // takes the full 64-bit count.
  return DataSetRef().GetFieldVarBytes(Name(), buffer, count, FieldNo);
}

void TQXVarBytesDataField::SetBytes(const void* buffer, std::int64_t count) {
  WriteValue("SetBytes", [&](TQXDataSet& ds) { ds.SetFieldVarBytes(Name(), buffer, count, FieldNo); });
}

std::int64_t TQXVarBytesDataField::GetDataSize() {
  FieldCheck();
  return DataSetRef().GetExtFieldDataSize(Name(), FieldNo);
}

std::string TQXVarBytesDataField::GetAsRawString() {
  // Two steps: the string is made as long as the stored size, then cut to what GetBytes really
  // delivered, so no filler zeros stay at the end. Both calls do their own FieldCheck.
  std::string raw(static_cast<std::size_t>(GetDataSize()), '\0');
  raw.resize(static_cast<std::size_t>(GetBytes(raw.data(), static_cast<std::int64_t>(raw.size()))));
  return raw;
}

void TQXVarBytesDataField::SetAsRawString(const std::string& value) {
  WriteValue("SetAsRawString", [&](TQXDataSet& ds) {
    ds.SetFieldVarBytes(Name(), value.data(), static_cast<std::int64_t>(value.size()), FieldNo);
  });
}

std::string TQXVarBytesDataField::GetDisplayText() {
  FieldCheck();
  if (!ServesType(FieldType)) return {};
  return TagOf(FieldType, IsEmpty());
}

// Nothing is copied and the answer is 0; the value is reached through GetBytes or GetAsRawString.
std::size_t TQXVarBytesDataField::GetData(void*, std::size_t) { return 0; }

// The field keeps its value whatever the cell holds, even when the cell is empty.
void TQXVarBytesDataField::AssignFromCell(const TQXMemoryCell&) {}

// The cell is emptied even when the field has a value, so a copy by way of cells does not carry
// var-bytes along.
void TQXVarBytesDataField::AssignToCell(TQXMemoryCell& cell) { cell.Clear(); }

// ---------------------------------------------------------------------------
// GUID

TQXGUIDDataField::TQXGUIDDataField() : TQXAnyDataField(qftGUID) { InvertValidChars = false; }

TGUID TQXGUIDDataField::GetAsGUID() {
  FieldCheck();
  TGUID value;
  DataSetRef().GetFieldGUID(Name(), value, FieldNo);
  return value;
}

void TQXGUIDDataField::SetAsGUID(const TGUID& value) {
  WriteValue("SetAsGUID", [&](TQXDataSet& ds) { ds.SetFieldGUID(Name(), value, FieldNo); });
}

void TQXGUIDDataField::SetAsRawString(const std::string& value) {
  // Checked before the text is parsed, so a field that may not be modified reports that first,
  // whatever the text looks like.
  CheckModify("SetAsRawString");
  // The text is converted in full before the data set is called, so an error raised by the
  // conversion leaves the stored value alone.
  const TGUID guid = StrToGUIDEx(value);
  DataSetRef().SetFieldGUID(Name(), guid, FieldNo);
  Written();
}

std::string TQXGUIDDataField::GetDisplayText() {
  FieldCheck();
  // An unset field shows blank and not the text of a default GUID.
  if (IsEmpty()) return {};
  return GUIDToText(GetAsGUID());
}

std::size_t TQXGUIDDataField::GetData(void* buffer, std::size_t capacity) {
  // The native form is the binary GUID, not its text. A buffer that is too small gets the leading
  // bytes, and the answer tells how many.
  const auto bytes = GetAsGUID().ToBytes();
  const std::size_t n = std::min(bytes.size(), capacity);
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, bytes.data(), n);
  return n;
}

void TQXGUIDDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsGUID(cell.GetAsGUID());
}

// Passes the GUID in typed form, so no text is formatted and parsed again on the way to the cell.
void TQXGUIDDataField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    cell.SetAsGUID(GetAsGUID());
}

}  // namespace qx
