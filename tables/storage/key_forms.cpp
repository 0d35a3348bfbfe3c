// The key-form getters of TQXEditDataArray (see key_forms.h).
#include "tables/storage/key_forms.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// Turns a field's current value into the bytes an index key is built from, so that one caller can
// write any indexable type into a key buffer. The typed getters first pass through KeyTypeTest,
// which refuses a field of another type, and then through KeyForm, which does the conversion;
// IGetFieldKey skips the type list and turns away only blobs. KeyFormSize gives the bytes KeyForm
// writes for a fixed-width type, and 0 for strings, byte fields, blobs and types without a table
// row. The caller owns the output buffer and must make it that large, or len bytes for the string
// forms.
std::size_t KeyFormSize(TQXFieldType type) {
  switch (type) {
    case qftLongString:
    case qftWideString:
    case qftBytes:
      return 0;
    default:
      break;
  }
  if (IsBlobFieldType(type) || FieldTypeRow(type) < 0) return 0;
  // KeyForm writes a Boolean as a single byte, so the size is set here and not taken from the
  // stored size.
  if (type == qftBoolean) return 1;
  return FieldTypeStoredSize(type);
}

void TQXEditDataArray::KeyTypeTest(const char* method, int index, std::initializer_list<TQXFieldType> types) {
  CheckActive(method);
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  for (TQXFieldType t : types)
    if (f.FieldType == t) return;
  RaiseErrorFmt(method, kMsgTypeCast, {f.Name});
}

// Writes the whole width of the form even for an empty field, so no stale bytes stay in the
// caller's key. Only the string and byte types read len.
void TQXEditDataArray::KeyForm(const char* method, int index, void* out, std::uint16_t len) {
  CheckActive(method);
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  const std::uint8_t* v = ValueInUse(f);
  const bool empty = EmptyInUse(f);
  const TQXFieldType t = f.FieldType;
  // Tested before the empty flag and the type switch, so the sought number is used even while the
  // field itself is empty.
  if (IsAutoIncFieldType(t) && index == autoIncField_ && state_ == qdsSetKey) {
    // The key searched for in set-key state, cut to the field's width.
    std::memcpy(out, &setKeyAutoIncValue_, FieldTypeStoredSize(t));
    return;
  }
  switch (t) {
    case qftByte:
      // The shift by one puts a stored 0 (written as 1) after an empty field's 0; a stored 5
      // becomes 6.
      StoreLE<std::uint8_t>(out, empty ? 0 : static_cast<std::uint8_t>(v[0] + 1));
      return;
    case qftWord:
      StoreLE<std::uint16_t>(out, empty ? 0 : static_cast<std::uint16_t>(LoadLE<std::uint16_t>(v) + 1));
      return;
    case qftLongWord:
      StoreLE<std::uint32_t>(out, empty ? 0 : LoadLE<std::uint32_t>(v) + 1);
      return;
    case qftUInt64:
      StoreLE<std::uint64_t>(out, empty ? 0 : LoadLE<std::uint64_t>(v) + 1);
      return;
    case qftBoolean:
      // Any nonzero stored byte counts as True.
      StoreLE<std::uint8_t>(out, empty ? 0 : (v[0] != 0 ? 2 : 1));
      return;
    case qftGUID:
      if (empty)
        std::memset(out, 0, 16);
      else
        std::memcpy(out, v, 16);
      return;
    case qftDate:
      // The value buffer holds a double, while the key takes the packed integer made from it.
      StoreLE<std::uint32_t>(out, empty ? 0 : EncodePackedDate(LoadLE<double>(v)));
      return;
    case qftTime:
      StoreLE<std::uint32_t>(out, empty ? 0 : EncodePackedTime(LoadLE<double>(v)));
      return;
    case qftSmallTime:
      if (empty)
        std::memset(out, 0, 3);
      else
        StorePackedSmallTime(EncodePackedSmallTime(LoadLE<double>(v)), static_cast<std::uint8_t*>(out));
      return;
    case qftDateTime:
      if (empty)
        std::memset(out, 0, 7);
      else
        StorePackedDateTime(EncodePackedDateTime(LoadLE<double>(v)), static_cast<std::uint8_t*>(out));
      return;
    case qftSmallDateTime:
      if (empty)
        std::memset(out, 0, 6);
      else
        StorePackedSmallDateTime(EncodePackedSmallDateTime(LoadLE<double>(v)), static_cast<std::uint8_t*>(out));
      return;
    case qftLongString:
    case qftWideString:
    case qftBytes:
      // An empty field's buffer holds zeros: no test needed.
      std::memcpy(out, v, std::min<std::size_t>(len, f.ValueSize));
      // The tail is zeroed so that equal values give equal keys: with len 10 and a ValueSize of 6,
      // six bytes are copied and four zeros follow.
      if (len > f.ValueSize) std::memset(static_cast<std::uint8_t*>(out) + f.ValueSize, 0, len - f.ValueSize);
      return;
    default:
      break;
  }
  const std::size_t size = FieldTypeStoredSize(t);
  // These types are copied unshifted, so an empty field needs a marker value from the type's own
  // range.
  if (empty) {
    if (IsAutoIncFieldType(t)) {
      const std::int64_t marker = QXEmptyInt64;
      switch (t) {
        case qftAutoInc8: StoreLE<std::int8_t>(out, QXEmptyShortInt); break;
        case qftAutoInc16: StoreLE<std::int16_t>(out, QXEmptySmallInt); break;
        case qftAutoInc32: StoreLE<std::int32_t>(out, QXEmptyLongInt); break;
        default: StoreLE<std::int64_t>(out, marker); break;
      }
    } else if (t == qftDouble) {
      // Close to the lowest finite double, about -1.797e308, so it sorts before any value above
      // -1.7e308.
      StoreLE<double>(out, -1.7e308);
    } else {
      WriteEmptyMarker(out, t);
    }
    return;
  }
  std::memcpy(out, v, size);
}

// The method's own name goes into its error messages through #Name. A len of 0 is enough because
// none of the types listed below reaches the string case.
#define QX_KEY_GETTER(Name, ...)                                \
  void TQXEditDataArray::Name(int index, void* out) {           \
    KeyTypeTest(#Name, index, {__VA_ARGS__});                   \
    KeyForm(#Name, index, out, 0);                              \
  }

QX_KEY_GETTER(IGetFieldByte, qftByte)
QX_KEY_GETTER(IGetFieldWord, qftWord)
QX_KEY_GETTER(IGetFieldLongWord, qftLongWord)
QX_KEY_GETTER(IGetFieldUInt64, qftUInt64)
QX_KEY_GETTER(IGetFieldShortInt, qftShortInt, qftAutoInc8)
QX_KEY_GETTER(IGetFieldSmallInt, qftSmallInt, qftAutoInc16)
QX_KEY_GETTER(IGetFieldLongInt, qftLongInt, qftAutoInc32)
QX_KEY_GETTER(IGetFieldInt64, qftInt64, qftAutoInc64)
QX_KEY_GETTER(IGetFieldBoolean, qftBoolean)
QX_KEY_GETTER(IGetFieldCurrency, qftCurrency)
QX_KEY_GETTER(IGetFieldSingle, qftSingle)
QX_KEY_GETTER(IGetFieldReal48, qftReal48)
QX_KEY_GETTER(IGetFieldDouble, qftDouble)
QX_KEY_GETTER(IGetFieldExtended, qftExtended)
QX_KEY_GETTER(IGetFieldComp, qftComp)
QX_KEY_GETTER(IGetFieldGUID, qftGUID)
QX_KEY_GETTER(IGetFieldQXDate, qftDate)
QX_KEY_GETTER(IGetFieldQXTime, qftTime)
QX_KEY_GETTER(IGetFieldQXSmallTime, qftSmallTime)
QX_KEY_GETTER(IGetFieldQXDateTime, qftDateTime)
QX_KEY_GETTER(IGetFieldQXSmallDateTime, qftSmallDateTime)

#undef QX_KEY_GETTER

void TQXEditDataArray::IGetFieldLongString(int index, void* out, std::uint16_t len) {
  KeyTypeTest("IGetFieldLongString", index, {qftLongString});
  KeyForm("IGetFieldLongString", index, out, len);
}

void TQXEditDataArray::IGetFieldWideString(int index, void* out, std::uint16_t len) {
  KeyTypeTest("IGetFieldWideString", index, {qftWideString});
  KeyForm("IGetFieldWideString", index, out, len);
}

// Serves callers that build keys without knowing the field type; len matters only for string and
// byte fields.
void TQXEditDataArray::IGetFieldKey(int index, void* out, std::uint16_t len) {
  CheckActive("IGetFieldKey");
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if (IsBlobFieldType(f.FieldType)) RaiseErrorFmt("IGetFieldKey", kMsgTypeCast, {f.Name});
  KeyForm("IGetFieldKey", index, out, len);
}

}  // namespace qx
