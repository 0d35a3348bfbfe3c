// Typed field access: field lookup, field descriptions, empty flags and the
// setters and getters per kind of value, with the bounds that keep every
// accepted value distinct from its type's empty marker.
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/byte_order.h"
#include "platform/codepage.h"
#include "tables/storage/data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// The 80-bit extended format is the x87 long double; elsewhere the value
// passes through a double.
long double LoadExtended(const std::uint8_t* p) {
#if LDBL_MANT_DIG == 64
  // A long double takes more room in memory than the ten bytes copied, so it is zeroed first and
  // the padding does not hold leftover stack bytes.
  long double v = 0;
  std::memcpy(&v, p, 10);
  return v;
#else
  // A double has 53 bits of mantissa against the 64 of the stored format, so on such platforms the
  // lowest bits of an extended value are lost on reading.
  return ExtendedToDouble(p);
#endif
}

void StoreExtended(std::uint8_t* p, long double v) {
#if LDBL_MANT_DIG == 64
  std::memcpy(p, &v, 10);
#else
  DoubleToExtended(static_cast<double>(v), p);
#endif
}

// The marker is decoded by the same routine as stored values, so where extended passes through a
// double both sides of a comparison have been rounded the same way.
long double ExtendedMarker() { return LoadExtended(QXEmptyExtended.data()); }

// Orders name, taken in upper case, against a stored (upper-case) field
// name exactly as comparing the upper-cased copy would, without making the
// copy: field access by name happens on every read and write.
int CompareUpper(std::string_view name, const std::string& stored) {
  // The order built here has to be the one nameIndex_ is sorted in, or FindField would turn the
  // wrong way and miss names that exist.
  const std::size_t n = std::min(name.size(), stored.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Both bytes are compared unsigned: with a signed char, letters above 127 would sort before
    // the ASCII ones.
    const auto a = static_cast<std::uint8_t>(platform::AnsiUpper(name[i]));
    const auto b = static_cast<std::uint8_t>(stored[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // When the common part is equal the shorter name comes first: AB against a stored ABC gives -1,
  // ABC against AB gives 1.
  return name.size() < stored.size() ? -1 : name.size() > stored.size() ? 1 : 0;
}

// The field a name (any case) stands for, -1 if none: a search of the names
// in sorted order. Field names are unique, so where the search probes inside
// the range (a third of the way in) changes only the number of steps, never
// the field it finds.
std::int16_t FindField(const std::vector<TQXIntField>& fields, const std::vector<std::int16_t>& byName,
                       std::string_view name) {
  // Signed bounds are needed: with no fields hi starts at -1 and the loop is skipped, and a name
  // sorting before the first one moves hi from 0 to -1. An unsigned hi would wrap round instead.
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(byName.size()) - 1;
  while (lo <= hi) {
    // The probe stays between lo and hi, and both branches below leave it out of the next range,
    // so the loop ends. With nine names the first probe is 2; if the name sorts later, lo becomes
    // 3 and the next probe is 3 + 5 / 3 = 4.
    const std::int64_t mid = lo + (hi - lo) / 3;
    const std::int16_t at = byName[static_cast<size_t>(mid)];
    const int c = CompareUpper(name, fields[static_cast<size_t>(at)].Name);
    if (c == 0) return at;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup and descriptions

std::int16_t TQXDataArray::IndexOfField(const std::string& name) { return FindField(fields_, nameIndex_, name); }

std::int16_t TQXDataArray::IndexOfFields(const std::string& name) const { return FindField(fields_, nameIndex_, name); }

std::string TQXDataArray::GetFieldName(std::int16_t index) {
  TQXFieldInfo info;
  GetFieldInfo(index, info);
  return info.Name;
}

// The raising counterpart of IndexOfField, for callers that cannot go on without the field;
// IndexOfField answers -1 for an unknown name.
std::int16_t TQXDataArray::FieldIndex(const std::string& name) {
  std::int16_t i = FindField(fields_, nameIndex_, name);
  if (i < 0) RaiseErrorFmt("FieldIndex", kMsgFieldNotExists, {name});
  return i;
}

// Settles which field a call means. An index of zero or more wins and the name is not looked at,
// so the two may disagree unnoticed; a negative index asks for a search by name. The result goes
// back through index, which the caller then uses instead of the name.
void TQXDataArray::GetFieldIndex(std::string& name, int& index, const char* method) {
  if (index >= 0) {
    if (index >= static_cast<int>(fields_.size())) RaiseError(method, kMsgIndexOutOfBounds);
  } else {
    if (name.empty()) RaiseError(method, kMsgInvalidName);
    std::int16_t i = FindField(fields_, nameIndex_, name);
    if (i < 0) RaiseErrorFmt(method, kMsgFieldNotExists, {name});
    index = i;
  }
}

// The size a caller's buffer needs, which for text is more than the slot: one byte extra for the
// terminator of byte text, two for UTF-16. A slot of 20 gives 21 or 22. Other types take the size
// from the type table, and a field without a table entry answers 0. An index out of range throws
// std::out_of_range from at().
std::uint16_t TQXDataArray::GetFieldSize(int index) const {
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  switch (f.FieldType) {
    case qftLongString:
      return static_cast<std::uint16_t>(f.SlotSize + 1);
    case qftWideString:
      return static_cast<std::uint16_t>(f.SlotSize + 2);
    case qftBytes:
      return f.SlotSize;
    default:
      return f.TypeIndex >= 0 ? QXDescFieldTypes[static_cast<size_t>(f.TypeIndex)].BufferSize : 0;
  }
}

void TQXDataArray::GetFieldInfo(int index, TQXFieldInfo& info) {
  if (fields_.empty()) RaiseError("GetFieldInfo", kMsgFieldsUnknown);
  if (index < 0 || index >= static_cast<int>(fields_.size())) RaiseError("GetFieldInfo", kMsgIndexOutOfBounds);
  const TQXIntField& f = fields_[static_cast<size_t>(index)];
  info.Name = f.Name;
  info.FieldType = f.FieldType;
  info.Changed = f.Changed;
  info.Scrambled = f.Scrambled;
  // The flag comes from the buffer in use, so during an edit it describes the pending value rather
  // than the one last read.
  info.IsEmpty = EmptyInUse(f);
  info.FieldNo = static_cast<std::int16_t>(index);
  info.DBType = f.DBType;
  info.Size = f.DescSize;
  info.Required = f.Required;
  info.Precision = f.Precision;
  info.TypeIndex = static_cast<std::uint8_t>(f.TypeIndex);
  info.BufferSize = GetFieldSize(index);
  info.FlatOffset = f.FlatOffset;
  // SlotSize counts bytes. For byte text that is the character count as well; for wide text it is
  // halved, rounding up, so 20 gives 10 and 21 gives 11.
  if (f.FieldType == qftLongString)
    info.CharCount = f.SlotSize;
  else if (f.FieldType == qftWideString)
    info.CharCount = static_cast<std::uint16_t>((f.SlotSize + 1) / 2);
  else
    info.CharCount = f.DescSize;
}

// ---------------------------------------------------------------------------
// Buffers and flags


bool TQXDataArray::FieldIsEmpty(int index) const {
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  // While a search key is being set, the AutoInc value lives in setKeyAutoIncValue_ and not in the
  // field's buffers, so the field's own flags say nothing about it.
  if (state_ == qdsSetKey && index == autoIncField_) return setKeyAutoIncValue_ == QXEmptyInt64;
  return EmptyInUse(f);
}

void TQXDataArray::SetFieldEmptyFlag(int index, bool empty) {
  // The flag has to belong to the same buffer the value was written to. Setting the other one
  // would leave a new value marked empty, or an old one marked present.
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  (UsesEditBuffer() ? f.EditEmpty : f.CurrentEmpty) = empty;
}

// The closing step of a store. Post copies the edit value to the current one just for fields with
// Changed set, so a value stored without this call would be left out of the record. modified_ is
// assigned, not accumulated: in the set-key and calculating states it becomes false, since nothing
// there is waiting to be posted.
void TQXDataArray::FieldChanged(int index, bool empty) {
  SetFieldEmptyFlag(index, empty);
  fields_.at(static_cast<size_t>(index)).Changed = true;
  modified_ = state_ == qdsEdit || state_ == qdsInsert;
}

// A raw store that checks neither the editing state nor the field type; both are up to the caller,
// as is the empty flag, which is not derived from the data. Null data leaves the value zeroed.
void TQXDataArray::SetFieldBuffer(int index, const void* data, std::size_t size, bool empty) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  std::uint8_t* v = ValueInUse(f);
  // The caller's buffer may follow another layout's size: copy what both
  // hold and zero the rest, never more than the value buffer.
  std::size_t n = std::min<std::size_t>(size, f.ValueSize);
  std::memset(v, 0, f.ValueSize);
  if (data && n > 0) std::memcpy(v, data, n);
  FieldChanged(index, empty);
}

// The pointer leads into the edit or the current buffer, whichever the state selects now. After
// Edit, Post or Cancel the other buffer may be in use, so fetch the pointer again instead of
// keeping it.
const std::uint8_t* TQXDataArray::GetFieldData(int index) { return ValueInUse(fields_.at(static_cast<size_t>(index))); }

bool TQXDataArray::IsEmptyField(std::string name, int index) {
  CheckActiveForRecord("IsEmptyField");
  GetFieldIndex(name, index, "IsEmptyField");
  return FieldIsEmpty(index);
}

void TQXDataArray::EmptyField(std::string name, int index) {
  CheckActiveForRecord("EmptyField");
  TQXIntField& f = Designate(name, index, "EmptyField");
  // With both buffers already empty there is no value to clear. The field is still marked as
  // changed, so that emptying it counts as an assignment like any other.
  if (f.CurrentEmpty && f.EditEmpty) {
    if (index == autoIncField_) setKeyAutoIncValue_ = QXEmptyInt64;
    f.Changed = true;
    modified_ = state_ == qdsEdit || state_ == qdsInsert;
    return;
  }
  // Blob content is held apart from the value buffer and has its own routine; zeroing the buffer
  // here is for the other fields.
  if (f.Blob)
    EmptyBlob(index);
  else
    std::memset(ValueInUse(f), 0, f.ValueSize);
  if (index == autoIncField_) setKeyAutoIncValue_ = QXEmptyInt64;
  FieldChanged(index, true);
}

// Empties a field of the search key. It works on the edit buffer directly, and fields of fixed
// storage are then given their type's minimum in place of zeros, because zero is an ordinary
// number in the middle of a signed range. Unlike EmptyField it leaves Changed false, so the field
// does not count as assigned.
void TQXDataArray::IEmptyField(std::string name, int index) {
  CheckActiveForRecord("IEmptyField");
  if (state_ != qdsSetKey) RecordRaise("IEmptyField", kMsgNotSetKeyMode);
  TQXIntField& f = Designate(name, index, "IEmptyField");
  std::memset(f.Edit.data(), 0, f.ValueSize);
  if (f.StorageClass == qscFixed) SetFieldMinValue(f.Edit.data(), f.FieldType, f.ValueSize);
  f.EditEmpty = true;
  f.Changed = false;
  if (index == autoIncField_) setKeyAutoIncValue_ = QXEmptyInt64;
}

// Error texts show the name as the caller spelled it, or the stored name when the field was
// addressed by index. The result refers to one of the two arguments, so it must not outlive the
// name passed in.
const std::string& TQXDataArray::FieldLabel(const TQXIntField& f, const std::string& name) {
  return name.empty() ? f.Name : name;
}

// Callers have no return after this call and go on to use the buffer as the type they expected, so
// it must leave by raising.
void TQXDataArray::TypeCastError(const char* method, const TQXIntField& f, const std::string& name) {
  RecordRaise(method, kMsgTypeCast, {FieldLabel(f, name)});
}

// ---------------------------------------------------------------------------
// Setters

void TQXDataArray::SetFieldBytes(std::string name, const void* buffer, std::uint16_t size, int index) {
  CheckEditMode("SetFieldBytes");
  // Designate also fills in index when the field was given by name; FieldChanged at the end
  // depends on that, since a negative index would throw there.
  TQXIntField& f = Designate(name, index, "SetFieldBytes");
  if (f.FieldType != qftBytes) TypeCastError("SetFieldBytes", f, name);
  std::uint8_t* v = ValueInUse(f);
  // A null buffer counts as no bytes. With a value size of 8, a size of 12 stores the first 8
  // bytes, and a size of 3 stores 3 bytes followed by 5 zeros.
  std::size_t n = buffer ? std::min<std::size_t>(size, f.ValueSize) : 0;
  // The whole slot is written: bytes left from an earlier, longer value
  // would otherwise stay behind as part of the new one.
  std::memset(v, 0, f.ValueSize);
  if (n > 0) std::memcpy(v, buffer, n);
  // Emptiness follows the count and not the content: three zero bytes are a value, no bytes at all
  // make the field empty.
  FieldChanged(index, n == 0);
}

namespace {
// Copies text bytes into a zero-filled value buffer, cut to the slot;
// answers the count copied.
std::size_t PutText(std::uint8_t* v, std::size_t valueSize, std::size_t slotSize, const void* text,
                    std::size_t bytes) {
  std::memset(v, 0, valueSize);
  // Longer text is cut without an error: 25 bytes for a slot of 20 store the first 20. The slot
  // must not be larger than the value buffer, as the copy is limited by the slot alone.
  std::size_t n = std::min(bytes, slotSize);
  if (n > 0) std::memcpy(v, text, n);
  return n;
}
}  // namespace

void TQXDataArray::SetFieldLongString(std::string name, const std::string& text, int index) {
  CheckEditMode("SetFieldLongString");
  TQXIntField& f = Designate(name, index, "SetFieldLongString");
  if (f.FieldType != qftLongString) TypeCastError("SetFieldLongString", f, name);
  std::size_t n = PutText(ValueInUse(f), f.ValueSize, f.SlotSize, text.data(), text.size());
  // Text of length zero sets the empty flag, so an empty string and no value are the same thing
  // for a text field.
  FieldChanged(index, n == 0);
}

void TQXDataArray::SetFieldRawString(std::string name, const std::string& raw, int index) {
  CheckEditMode("SetFieldRawString");
  TQXIntField& f = Designate(name, index, "SetFieldRawString");
  if (f.FieldType == qftLongString) {
    // The bytes go through the code page in both directions, so what is stored is the text the
    // conversion yields, which need not match the raw bytes one for one.
    std::string text = platform::WideToAnsi(platform::AnsiToWide(raw));
    SetFieldLongString(name, text, index);
  } else if (f.FieldType == qftBytes) {
    // SetFieldBytes takes a 16-bit size. Without the cap, 65536 bytes would turn into a size of 0
    // and the field would be marked empty.
    SetFieldBytes(name, raw.data(), static_cast<std::uint16_t>(std::min<std::size_t>(raw.size(), 65535)), index);
  } else {
    TypeCastError("SetFieldRawString", f, name);
  }
}

void TQXDataArray::SetFieldWideString(std::string name, const std::u16string& text, int index) {
  SetWideText(std::move(name), text, index, "SetFieldWideString");
}

void TQXDataArray::SetFieldUnicodeString(std::string name, const std::u16string& text, int index) {
  SetWideText(std::move(name), text, index, "SetFieldUnicodeString");
}

// The shared body of the two wide setters, which differ in nothing but the method name that errors
// report.
void TQXDataArray::SetWideText(std::string name, const std::u16string& text, int index, const char* method) {
  CheckEditMode(method);
  TQXIntField& f = Designate(name, index, method);
  if (f.FieldType != qftWideString) TypeCastError(method, f, name);
  // The slot is measured in bytes, so the length is doubled: 12 characters are 24 bytes, and a
  // slot of 20 keeps the first 10 characters.
  std::size_t n = PutText(ValueInUse(f), f.ValueSize, f.SlotSize, text.data(), text.size() * 2);
  FieldChanged(index, n == 0);
}

void TQXDataArray::SetFieldString(std::string name, const std::string& text, int index) {
  CheckEditMode("SetFieldString");
  TQXIntField& f = Designate(name, index, "SetFieldString");
  if (f.FieldType == qftLongString)
    SetFieldLongString(name, text, index);
  else if (f.FieldType == qftWideString)
    SetFieldWideString(name, platform::AnsiToWide(text), index);
  else
    TypeCastError("SetFieldString", f, name);
}

void TQXDataArray::SetFieldBoolean(std::string name, std::uint8_t value, int index) {
  CheckEditMode("SetFieldBoolean");
  TQXIntField& f = Designate(name, index, "SetFieldBoolean");
  if (f.FieldType != qftBoolean) TypeCastError("SetFieldBoolean", f, name);
  ValueInUse(f)[0] = value;
  FieldChanged(index, false);
}

void TQXDataArray::SetFieldCurrency(std::string name, int index, std::int64_t scaled) {
  CheckEditMode("SetFieldCurrency");
  TQXIntField& f = Designate(name, index, "SetFieldCurrency");
  // The Put helpers do not raise. They answer null on success or the message to report, and the
  // setter adds the method name and the field label. Because they test before they store, a
  // refused value leaves the field and its flags as they were.
  if (const char* refusal = PutCurrency(f, index, scaled))
    RecordRaise("SetFieldCurrency", refusal, {FieldLabel(f, name)});
}

void TQXDataArray::SetFieldGUID(std::string name, const platform::TGUID& value, int index) {
  CheckEditMode("SetFieldGUID");
  TQXIntField& f = Designate(name, index, "SetFieldGUID");
  if (const char* refusal = PutGUID(f, index, value))
    RecordRaise("SetFieldGUID", refusal, {FieldLabel(f, name)});
}

void TQXDataArray::SetFieldCardinal(std::string name, int index, std::uint64_t value) {
  CheckEditMode("SetFieldCardinal");
  TQXIntField& f = Designate(name, index, "SetFieldCardinal");
  if (const char* refusal = PutCardinal(f, index, value))
    RecordRaise("SetFieldCardinal", refusal, {FieldLabel(f, name)});
}

void TQXDataArray::SetFieldInteger(std::string name, int index, std::int64_t value) {
  CheckEditMode("SetFieldInteger");
  TQXIntField& f = Designate(name, index, "SetFieldInteger");
  if (const char* refusal = PutInteger(f, index, value))
    RecordRaise("SetFieldInteger", refusal, {FieldLabel(f, name)});
}

void TQXDataArray::SetFieldDateTime(std::string name, int index, double value) {
  CheckEditMode("SetFieldDateTime");
  TQXIntField& f = Designate(name, index, "SetFieldDateTime");
  if (const char* refusal = PutDateTime(f, index, value))
    RecordRaise("SetFieldDateTime", refusal, {FieldLabel(f, name)});
}

void TQXDataArray::SetFieldFloat(std::string name, int index, long double value) {
  CheckEditMode("SetFieldFloat");
  TQXIntField& f = Designate(name, index, "SetFieldFloat");
  if (const char* refusal = PutFloat(f, index, value))
    RecordRaise("SetFieldFloat", refusal, {FieldLabel(f, name)});
}

const char* TQXDataArray::PutCurrency(TQXIntField& f, int index, std::int64_t scaled) {
  if (f.FieldType != qftCurrency) return kMsgTypeCast;
  // The limits are in whole currency units and the value is already scaled, so the limits are
  // scaled before comparing. Both limits are themselves accepted.
  if (scaled < QXMinCurrency * QXCurrencyScale || scaled > QXMaxCurrency * QXCurrencyScale) return kMsgBounds;
  StoreLE(ValueInUse(f), scaled);
  FieldChanged(index, false);
  return nullptr;
}

const char* TQXDataArray::PutGUID(TQXIntField& f, int index, const platform::TGUID& value) {
  if (f.FieldType != qftGUID) return kMsgTypeCast;
  auto bytes = value.ToBytes();
  // A GUID made up entirely of the marker byte would read back as empty, so it is refused; one
  // differing byte is enough to make it acceptable.
  bool allFF = true;
  for (std::uint8_t b : bytes) allFF = allFF && b == QXEmptyGUIDByte;
  if (allFF) return kMsgBounds;
  std::memcpy(ValueInUse(f), bytes.data(), 16);
  FieldChanged(index, false);
  return nullptr;
}

const char* TQXDataArray::PutCardinal(TQXIntField& f, int index, std::uint64_t value) {
  std::uint8_t* v = ValueInUse(f);
  // The bound is tested on the full 64-bit value, ahead of the cast. Casting first would let 300
  // into a Byte field as 44.
  switch (f.FieldType) {
    case qftByte:
      if (value > QXMaxByte) return kMsgBounds;
      StoreLE(v, static_cast<std::uint8_t>(value));
      break;
    case qftWord:
      if (value > QXMaxWord) return kMsgBounds;
      StoreLE(v, static_cast<std::uint16_t>(value));
      break;
    case qftLongWord:
      if (value > QXMaxLongWord) return kMsgBounds;
      StoreLE(v, static_cast<std::uint32_t>(value));
      break;
    case qftUInt64:
      if (value > QXMaxUInt64) return kMsgBounds;
      StoreLE(v, value);
      break;
    default:
      return kMsgTypeCast;
  }
  FieldChanged(index, false);
  return nullptr;
}

const char* TQXDataArray::PutInteger(TQXIntField& f, int index, std::int64_t value) {
  TQXFieldType type = f.FieldType;
  if (IsAutoIncFieldType(type)) {
    // A search value for the AutoInc field is kept at full width outside the record buffers, so no
    // range test applies and no field is marked as changed. FieldIsEmpty and GetFieldInteger look
    // for it in the same place.
    if (state_ == qdsSetKey) {
      setKeyAutoIncValue_ = value;
      return nullptr;
    }
    // The table hands out AutoInc numbers itself, so outside a search key a caller may assign one
    // in advanced mode alone.
    if (!advancedMode_) return kMsgAssignAutoInc;
    // From here an AutoInc field is handled as the plain integer of the same width and shares its
    // bounds and its store.
    type = type == qftAutoInc8    ? qftShortInt
           : type == qftAutoInc16 ? qftSmallInt
           : type == qftAutoInc32 ? qftLongInt
                                  : qftInt64;
  }
  std::uint8_t* v = ValueInUse(f);
  switch (type) {
    case qftShortInt:
      if (value < QXMinShortInt || value > QXMaxShortInt) return kMsgBounds;
      StoreLE(v, static_cast<std::int8_t>(value));
      break;
    case qftSmallInt:
      if (value < QXMinSmallInt || value > QXMaxSmallInt) return kMsgBounds;
      StoreLE(v, static_cast<std::int16_t>(value));
      break;
    case qftLongInt:
      if (value < QXMinLongInt || value > QXMaxLongInt) return kMsgBounds;
      StoreLE(v, static_cast<std::int32_t>(value));
      break;
    case qftInt64:
      // The argument cannot exceed the range of this type, so the empty marker is the one value
      // left to refuse.
      if (value == QXEmptyInt64) return kMsgBounds;
      StoreLE(v, value);
      break;
    default:
      return kMsgTypeCast;
  }
  FieldChanged(index, false);
  return nullptr;
}

const char* TQXDataArray::PutDateTime(TQXIntField& f, int index, double value) {
  if (!IsDateTimeFieldType(f.FieldType) || f.FieldType == qftUnknown) return kMsgTypeCast;
  bool empty = false;
  // Zero stands for no value: 1e-9 is stored in its place and the field is flagged empty. Other
  // values must be larger than that in magnitude, so 5e-10 is refused. The test is written as a
  // negated comparison so that a NaN, for which the comparison is false, is refused too.
  if (value == 0) {
    value = 1e-9;
    empty = true;
  } else if (!(std::fabs(static_cast<long double>(value)) > 1e-9L)) {
    return kMsgBounds;
  }
  StoreLE(ValueInUse(f), value);
  FieldChanged(index, empty);
  return nullptr;
}

const char* TQXDataArray::PutFloat(TQXIntField& f, int index, long double value) {
  std::uint8_t* v = ValueInUse(f);
  const long double mag = std::fabs(value);
  // The tests ask whether a value is acceptable and negate the answer, so a NaN, which fails such
  // comparisons, is refused for each type here. Where a type has a smallest magnitude, zero is let
  // through first, as it would otherwise fall below it.
  switch (f.FieldType) {
    case qftSingle:
      // The bound is taken as written; a negative value that would round to
      // the empty marker is refused, as it would read back as empty.
      if (value != 0 && !(mag >= QXMinSingle() && mag <= QXMaxSingleValue &&
                          static_cast<float>(value) > QXEmptySingle()))
        return kMsgBounds;
      StoreLE(v, static_cast<float>(value));
      break;
    case qftReal48: {
      if (value != 0 && !(value > QXEmptyReal48Value && mag <= QXMaxReal48Value)) return kMsgBounds;
      std::uint8_t r[6];
      DoubleToReal48(static_cast<double>(value), r);
      std::memcpy(v, r, 6);
      break;
    }
    case qftDouble:
      // Three limits work together: the value must lie above the empty marker, and its magnitude
      // between the smallest and the largest allowed. A value equal to the marker is refused.
      if (value != 0 && !(value > QXEmptyDouble() && mag >= QXMinDouble() && mag <= QXMaxDouble())) return kMsgBounds;
      StoreLE(v, static_cast<double>(value));
      break;
    case qftExtended:
      if (!(value > ExtendedMarker())) return kMsgBounds;
      StoreExtended(v, value);
      break;
    case qftComp:
      if (value != 0 && !(value > static_cast<long double>(QXEmptyComp) &&
                          mag <= static_cast<long double>(QXMaxComp)))
        return kMsgBounds;
      // Comp holds whole numbers. llrint rounds by the current rounding mode, by default to the
      // nearest with ties to even: 2.5 is stored as 2 and 3.5 as 4.
      StoreLE(v, static_cast<std::int64_t>(std::llrint(value)));
      break;
    default:
      return kMsgTypeCast;
  }
  FieldChanged(index, false);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Getters

// The common start of every getter: an active table, the field, the
// buffer in use and whether the field or the view holds no value.
#define QX_READ_FIELD(method)                                   \
  CheckActiveForRecord(method);                                 \
  TQXIntField& f = Designate(name, index, method);              \
  const std::uint8_t* v = ValueInUse(f);                        \
  const bool empty = EmptyInUse(f) || IsEmpty();

std::int64_t TQXDataArray::GetFieldBytes(std::string name, void* buffer, std::uint16_t size, int index) {
  QX_READ_FIELD("GetFieldBytes");
  if (f.FieldType != qftBytes) TypeCastError("GetFieldBytes", f, name);
  std::size_t n = buffer ? std::min<std::size_t>(size, f.ValueSize) : 0;
  // A zero answer does not prove the field empty: a null buffer or a size of 0 gives it as well,
  // and then the buffer is not touched.
  if (n == 0) return 0;
  if (empty) {
    std::memset(buffer, 0, n);
    return 0;
  }
  std::memcpy(buffer, v, n);
  // The answer is the count copied. If the caller asked for more than the value size, the rest of
  // its buffer keeps its old content.
  return static_cast<std::int64_t>(n);
}

// Text that fills its slot has no terminator, so the scan stops at a zero byte or at the slot's
// end: in a slot of 5, abc gives 3 and abcde gives 5. Text with a zero byte inside reads back cut
// at that byte. The empty flag is not looked at here; callers test it first.
std::int64_t TQXDataArray::TextRead(TQXIntField& f, const char* /*method*/, std::string& text) {
  const std::uint8_t* v = ValueInUse(f);
  std::size_t n = 0;
  while (n < f.SlotSize && v[n] != 0) ++n;
  text.assign(reinterpret_cast<const char*>(v), n);
  return static_cast<std::int64_t>(n);
}

std::int64_t TQXDataArray::GetFieldRawString(std::string name, std::string& raw, int index) {
  QX_READ_FIELD("GetFieldRawString");
  raw.clear();
  if (f.FieldType == qftLongString) {
    if (empty) return 0;
    return TextRead(f, "GetFieldRawString", raw);
  }
  if (f.FieldType != qftBytes) TypeCastError("GetFieldRawString", f, name);
  // An empty Bytes field reads as zeros of the stored size.
  raw.assign(f.SlotSize, '\0');
  if (empty) return 0;
  std::memcpy(raw.data(), v, f.SlotSize);
  // Bytes fields do not record how much was written, so the whole slot comes back: 3 bytes stored
  // in a slot of 8 read as 8, the last 5 being zeros.
  return f.SlotSize;
}

std::int64_t TQXDataArray::GetFieldLongString(std::string name, std::string& text, int index) {
  QX_READ_FIELD("GetFieldLongString");
  (void)v;
  text.clear();
  if (f.FieldType != qftLongString) TypeCastError("GetFieldLongString", f, name);
  if (empty) return 0;
  return TextRead(f, "GetFieldLongString", text);
}

// Reads text without copying it. False means the field is of another type, which is not an error
// here, so the caller can take another way; an empty field gives true and an empty view. Errors
// are reported under the name GetFieldString.
bool TQXDataArray::PeekFieldLongString(int index, std::string_view& text) {
  static constexpr const char* M = "GetFieldString";
  std::string name;
  QX_READ_FIELD(M);
  text = {};
  if (f.FieldType != qftLongString) return false;
  if (empty) return true;
  std::size_t n = 0;
  while (n < f.SlotSize && v[n] != 0) ++n;
  // The view points into the record buffer and holds good just until that buffer changes, by a
  // store to the field or a move to another record, for instance.
  text = std::string_view(reinterpret_cast<const char*>(v), n);
  return true;
}

std::int64_t TQXDataArray::GetFieldWideString(std::string name, std::u16string& text, int index) {
  QX_READ_FIELD("GetFieldWideString");
  text.clear();
  if (f.FieldType != qftWideString) TypeCastError("GetFieldWideString", f, name);
  if (empty) return 0;
  // The slot size is in bytes and the scan counts characters, hence the half here and the doubled
  // offset in the loop. The answer is a character count as well.
  std::size_t chars = f.SlotSize / 2, n = 0;
  while (n < chars && LoadLE<char16_t>(v + 2 * n) != 0) ++n;
  text.resize(n);
  if (n > 0) std::memcpy(text.data(), v, n * 2);
  return static_cast<std::int64_t>(n);
}

std::int64_t TQXDataArray::GetFieldUnicodeString(std::string name, std::u16string& text, int index) {
  return GetFieldWideString(std::move(name), text, index);
}

std::int64_t TQXDataArray::GetFieldString(std::string name, std::string& text, int index) {
  CheckActiveForRecord("GetFieldString");
  TQXIntField& f = Designate(name, index, "GetFieldString");
  text.clear();
  if (f.FieldType == qftLongString) return GetFieldLongString(name, text, index);
  if (f.FieldType != qftWideString) TypeCastError("GetFieldString", f, name);
  std::u16string wide;
  std::int64_t n = GetFieldWideString(name, wide, index);
  text = platform::WideToAnsi(wide);
  // For a wide field the count is that of the UTF-16 text. The converted text can have another
  // length under a multibyte code page, so use text.size() for its bytes.
  return n;
}

std::int64_t TQXDataArray::GetFieldBoolean(std::string name, std::uint8_t& value, int index) {
  QX_READ_FIELD("GetFieldBoolean");
  value = 0;
  if (f.FieldType != qftBoolean) TypeCastError("GetFieldBoolean", f, name);
  if (empty) return 0;
  value = v[0];
  return GetFieldSize(index);
}

std::int64_t TQXDataArray::GetFieldCurrency(std::string name, std::int64_t& scaled, int index) {
  QX_READ_FIELD("GetFieldCurrency");
  // The output is cleared before the type test, so it holds zero after a type error and for an
  // empty field. A stored zero is told from no value by the answer: the value size for the first,
  // 0 for the second.
  scaled = 0;
  if (f.FieldType != qftCurrency) TypeCastError("GetFieldCurrency", f, name);
  if (empty) return 0;
  scaled = LoadLE<std::int64_t>(v);
  return f.ValueSize;
}

std::int64_t TQXDataArray::GetFieldGUID(std::string name, platform::TGUID& value, int index) {
  QX_READ_FIELD("GetFieldGUID");
  value = platform::TGUID{};
  if (f.FieldType != qftGUID) TypeCastError("GetFieldGUID", f, name);
  if (empty) return 0;
  value = platform::TGUID::FromBytes(v);
  return 16;
}

std::int64_t TQXDataArray::GetFieldCardinal(std::string name, std::uint64_t& value, int index) {
  QX_READ_FIELD("GetFieldCardinal");
  value = 0;
  std::uint64_t r = 0;
  // The type is settled before emptiness is looked at, so a call for the wrong kind of field
  // raises even when the field is empty.
  switch (f.FieldType) {
    case qftByte:
      r = LoadLE<std::uint8_t>(v);
      break;
    case qftWord:
      r = LoadLE<std::uint16_t>(v);
      break;
    case qftLongWord:
      r = LoadLE<std::uint32_t>(v);
      break;
    case qftUInt64:
      r = LoadLE<std::uint64_t>(v);
      break;
    default:
      TypeCastError("GetFieldCardinal", f, name);
  }
  if (empty) return 0;
  value = r;
  return f.ValueSize;
}

std::int64_t TQXDataArray::GetFieldInteger(std::string name, std::int64_t& value, int index) {
  QX_READ_FIELD("GetFieldInteger");
  value = 0;
  std::int64_t r = 0;
  switch (f.FieldType) {
    case qftShortInt:
    case qftAutoInc8:
      // Loading through the signed type of the stored width extends the sign: the byte FF becomes
      // -1, not 255.
      r = LoadLE<std::int8_t>(v);
      break;
    case qftSmallInt:
    case qftAutoInc16:
      r = LoadLE<std::int16_t>(v);
      break;
    case qftLongInt:
    case qftAutoInc32:
      r = LoadLE<std::int32_t>(v);
      break;
    case qftInt64:
    case qftAutoInc64:
      r = LoadLE<std::int64_t>(v);
      break;
    default:
      TypeCastError("GetFieldInteger", f, name);
  }
  // This comes before the empty test because a search value can be present while the view has no
  // records. With no search value assigned the answer is QXEmptyInt64 and still the value size, so
  // ask FieldIsEmpty to tell the two apart.
  if (state_ == qdsSetKey && index == autoIncField_) {
    value = setKeyAutoIncValue_;
    return f.ValueSize;
  }
  if (empty) return 0;
  value = r;
  return f.ValueSize;
}

std::int64_t TQXDataArray::GetFieldDateTime(std::string name, double& value, int index) {
  QX_READ_FIELD("GetFieldDateTime");
  value = 0;
  if (!IsDateTimeFieldType(f.FieldType) || f.FieldType == qftUnknown) TypeCastError("GetFieldDateTime", f, name);
  // An empty date reads as 0 and not as the 1e-9 that PutDateTime leaves in the buffer, so setting
  // 0 and reading it back agree.
  if (empty) return 0;
  value = LoadLE<double>(v);
  return f.ValueSize;
}

std::int64_t TQXDataArray::GetFieldFloat(std::string name, long double& value, int index) {
  QX_READ_FIELD("GetFieldFloat");
  value = 0;
  long double r = 0;
  switch (f.FieldType) {
    case qftSingle:
      r = LoadLE<float>(v);
      break;
    case qftReal48:
      r = Real48ToDouble(v);
      break;
    case qftDouble:
      r = LoadLE<double>(v);
      break;
    case qftExtended:
      r = LoadExtended(v);
      break;
    case qftComp:
      // With a 64-bit mantissa each 64-bit integer converts exactly. Where long double is no wider
      // than a double, whole numbers beyond 2^53 may be rounded.
      r = static_cast<long double>(LoadLE<std::int64_t>(v));
      break;
    default:
      TypeCastError("GetFieldFloat", f, name);
  }
  if (empty) return 0;
  value = r;
  return f.ValueSize;
}

#undef QX_READ_FIELD

}  // namespace qx
