// The named-value interface of the record store and the exchange of field
// values with the flat record buffers of the platform's dataset interface.
#include "tables/storage/edit_data_array.h"

#include <cmath>
#include <cstring>

#include "foundation/byte_order.h"
#include "tables/storage/storage_messages.h"

namespace qx {

TVariant TQXEditDataArray::GetFieldValue(std::int16_t index) {
  TVariant v;
  GetFieldAsVariant(index, v);
  return v;
}

void TQXEditDataArray::SetFieldValue(std::int16_t index, const TVariant& value) { SetFieldAsVariant(index, value); }

// Only the flags go: field values and pending blob texts stay as they are. GetBlobData tests
// Changed too, so after this call it reads a blob through its reference again until that field is
// written.
void TQXEditDataArray::ResetFieldChanges() {
  for (TQXIntField& f : fields_) f.Changed = false;
  modified_ = true;
}

// Takes the end of the last field as the size of the block, which holds only while the fields lie
// in rising FlatOffset order. A last field at offset 20 with 8 bytes gives 28; a table without
// fields gives 0.
std::int32_t TQXEditDataArray::GetDataSize() const {
  if (fields_.empty()) return 0;
  const int last = static_cast<int>(fields_.size()) - 1;
  return fields_.back().FlatOffset + GetFieldSize(last);
}

// Reads the field through its typed getter and stores it in the platform's width. A null field
// leaves its bytes in buffer as they were, so isNull must be tested before they are used. Types
// without a case, blobs among them, write nothing although isNull is false. Each width stored here
// must match the one SetStdFieldData loads for the same type, because the same buffers pass
// through both.
void TQXEditDataArray::GetStdFieldData(int fieldNo, bool& isNull, void* buffer) {
  isNull = FieldIsEmpty(fieldNo);
  if (isNull) return;
  const TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
  std::uint8_t* p = static_cast<std::uint8_t*>(buffer) + f.FlatOffset;
  const std::uint16_t size = GetFieldSize(fieldNo);
  switch (f.FieldType) {
    case qftByte:
    case qftWord: {
      std::uint64_t v = 0;
      GetFieldCardinal("", v, fieldNo);
      StoreLE(p, static_cast<std::uint16_t>(v));
      break;
    }
    // A LongWord takes the full 64 bits as well, so its values above the signed 32-bit range stay
    // positive.
    case qftLongWord:
    case qftUInt64: {
      std::uint64_t v = 0;
      GetFieldCardinal("", v, fieldNo);
      StoreLE(p, v);
      break;
    }
    case qftShortInt:
    case qftSmallInt: {
      std::int64_t v = 0;
      GetFieldInteger("", v, fieldNo);
      StoreLE(p, static_cast<std::int16_t>(v));
      break;
    }
    case qftLongInt:
    case qftAutoInc64:
    case qftAutoInc32:
    case qftAutoInc16:
    case qftAutoInc8: {
      std::int64_t v = 0;
      GetFieldInteger("", v, fieldNo);
      // The platform's integer field is 32 bits wide: larger AutoInc values
      // keep their low half.
      StoreLE(p, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
      break;
    }
    case qftInt64: {
      std::int64_t v = 0;
      GetFieldInteger("", v, fieldNo);
      StoreLE(p, v);
      break;
    }
    case qftSingle:
    case qftReal48:
    case qftDouble:
    case qftExtended:
    case qftComp: {
      long double v = 0;
      GetFieldFloat("", v, fieldNo);
      // Narrowing to double costs precision: whole numbers beyond 2^53 (9007199254740992) are no
      // longer all exact.
      StoreLE(p, static_cast<double>(v));
      break;
    }
    case qftCurrency: {
      std::int64_t scaled = 0;
      GetFieldCurrency("", scaled, fieldNo);
      // The stored integer counts ten-thousandths: 123400 goes out as 12.34.
      StoreLE(p, static_cast<double>(scaled) / 10000.0);
      break;
    }
    case qftBoolean: {
      std::uint8_t v = 0;
      GetFieldBoolean("", v, fieldNo);
      // True goes out as -1, all 16 bits set; on the way in any nonzero value counts as true.
      StoreLE(p, static_cast<std::int16_t>(v ? -1 : 0));
      break;
    }
    case qftDate:
    case qftTime:
    case qftSmallTime:
    case qftDateTime:
    case qftSmallDateTime: {
      double v = 0;
      GetFieldDateTime("", v, fieldNo);
      StoreLE(p, v);
      break;
    }
    case qftLongString: {
      std::string text;
      GetFieldLongString("", text, fieldNo);
      // The zero fill clears what an earlier, longer value left in the slot and ends a short text.
      // A text of size bytes or more fills the slot and has no terminator, so readers must stop at
      // size.
      std::memset(p, 0, size);
      std::memcpy(p, text.data(), std::min<std::size_t>(text.size(), size));
      break;
    }
    case qftWideString: {
      std::u16string text;
      GetFieldWideString("", text, fieldNo);
      std::memset(p, 0, size);
      std::memcpy(p, text.data(), std::min<std::size_t>(text.size() * 2, size));
      break;
    }
    case qftBytes:
      GetFieldBytes("", p, size, fieldNo);
      break;
    case qftGUID: {
      platform::TGUID g{};
      GetFieldGUID("", g, fieldNo);
      auto bytes = g.ToBytes();
      std::memcpy(p, bytes.data(), 16);
      break;
    }
    default:
      break;
  }
}

// Works from the given flag and buffer alone and never looks at the current record's values, so it
// can serve any record buffer in this layout. With dest null it only reports nullness; otherwise
// dest needs room for GetFieldSize bytes, and a null field leaves it untouched.
void TQXEditDataArray::ReadStdField(bool& isNull, const void* nullSource, const void* buffer, int fieldNo,
                                    void* dest) const {
  const std::uint8_t flag = *static_cast<const std::uint8_t*>(nullSource);
  isNull = flag != 0;
  if (dest && flag == 0) {
    const TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
    std::memcpy(dest, static_cast<const std::uint8_t*>(buffer) + f.FlatOffset, GetFieldSize(fieldNo));
  }
}

// Sets the value in the record through the typed setter first and then copies the caller's bytes
// into buffer, so the two stay in step. Blob fields are refused here and go through SetBlobData.
void TQXEditDataArray::SetStdFieldData(int fieldNo, bool& isNull, const void* value, void* buffer) {
  static constexpr const char* M = "SetStdFieldData";
  const TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
  if (f.StorageClass == qscBlob) RecordRaise(M, kMsgIncompatible, {f.Name});
  const std::uint16_t size = GetFieldSize(fieldNo);
  if (!value) {
    EmptyField("", fieldNo);
  } else {
    switch (f.FieldType) {
      case qftByte:
      case qftWord:
        SetFieldCardinal("", fieldNo, LoadLE<std::uint16_t>(value));
        break;
      case qftLongWord:
      case qftUInt64:
        SetFieldCardinal("", fieldNo, LoadLE<std::uint64_t>(value));
        break;
      case qftShortInt:
      case qftSmallInt:
        SetFieldInteger("", fieldNo, LoadLE<std::int16_t>(value));
        break;
      case qftLongInt:
      case qftAutoInc64:
      case qftAutoInc32:
      case qftAutoInc16:
      case qftAutoInc8:
        SetFieldInteger("", fieldNo, LoadLE<std::int32_t>(value));
        break;
      case qftInt64:
        SetFieldInteger("", fieldNo, LoadLE<std::int64_t>(value));
        break;
      case qftSingle:
      case qftReal48:
      case qftDouble:
      case qftExtended:
      case qftComp:
        SetFieldFloat("", fieldNo, LoadLE<double>(value));
        break;
      case qftCurrency:
        // Rounds instead of truncating, since a product that lands just under a whole number would
        // otherwise lose a ten-thousandth.
        SetFieldCurrency("", fieldNo, static_cast<std::int64_t>(std::llround(LoadLE<double>(value) * 10000.0)));
        break;
      case qftBoolean:
        SetFieldBoolean("", LoadLE<std::int16_t>(value) != 0 ? 1 : 0, fieldNo);
        break;
      case qftDate:
      case qftTime:
      case qftSmallTime:
      case qftDateTime:
      case qftSmallDateTime:
        SetFieldDateTime("", fieldNo, LoadLE<double>(value));
        break;
      case qftLongString: {
        // Zero-terminated, but never read beyond the field's buffer.
        const char* s = static_cast<const char*>(value);
        SetFieldLongString("", std::string(s, strnlen(s, size)), fieldNo);
        break;
      }
      case qftWideString: {
        std::u16string text;
        const std::uint8_t* s = static_cast<const std::uint8_t*>(value);
        // Stops at a zero character or at the last whole one: a size of 7 allows three characters
        // and leaves the odd byte unread.
        for (std::size_t i = 0; i + 1 < size; i += 2) {
          char16_t c = LoadLE<char16_t>(s + i);
          if (c == 0) break;
          text.push_back(c);
        }
        SetFieldWideString("", text, fieldNo);
        break;
      }
      case qftBytes:
        SetFieldBytes("", value, size, fieldNo);
        break;
      case qftGUID:
        SetFieldGUID("", platform::TGUID::FromBytes(static_cast<const std::uint8_t*>(value)), fieldNo);
        break;
      default:
        break;
    }
  }
  // Nullness is asked of the field after the setter has run, not taken from value. When the field
  // is empty, buffer keeps its old bytes and isNull is what counts.
  isNull = FieldIsEmpty(fieldNo);
  // Copies the full field size even when a string ends earlier, so value must point to at least
  // that many readable bytes.
  if (!isNull && value) std::memcpy(static_cast<std::uint8_t*>(buffer) + f.FlatOffset, value, size);
}

// The reference holds the chain's start in its first 8 bytes and the length in the next 8, as
// GetBlobData reads them. An empty field gives all zeros, which GetBlobData answers with 0 bytes.
void TQXEditDataArray::GetBlobRef(int fieldNo, bool& isEmpty, std::uint8_t* ref) {
  const TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
  isEmpty = FieldIsEmpty(fieldNo);
  if (isEmpty) {
    std::memset(ref, 0, kBlobRefSize);
    return;
  }
  if (f.StorageClass == qscBlob) std::memcpy(ref, f.Current.data(), kBlobRefSize);
}

std::int64_t TQXEditDataArray::GetBlobData(int fieldNo, const std::uint8_t* ref, std::int64_t offset,
                                           std::int64_t count, void* dest) {
  static constexpr const char* M = "GetBlobData";
  if (!GetActive() && fields_.empty()) RecordRaise(M, kMsgNotActive);
  TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
  if (f.StorageClass != qscBlob) RecordRaise(M, kMsgIncompatible, {f.Name});
  CheckActiveForRecord(M);
  const std::int64_t first = LoadLE<std::int64_t>(ref), length = LoadLE<std::int64_t>(ref + 8);
  if (first == 0 || length == 0) return 0;
  std::string value;
  // While the record is edited, a changed blob exists only as the pending EditBlob, so the stored
  // chain that ref names would give the old value.
  if ((state_ == qdsEdit || state_ == qdsInsert) && f.Changed) {
    if (!f.EditEmpty) value = f.Blob->EditBlob;
  } else {
    // LoadBlob takes no reference of its own, so ref stands in for the field's current one during
    // the call. The saved bytes must go back on the exception path too, or the record would keep
    // pointing at another blob.
    std::uint8_t saved[kBlobRefSize];
    std::memcpy(saved, f.Current.data(), kBlobRefSize);
    std::memcpy(f.Current.data(), ref, kBlobRefSize);
    try {
      LoadBlob(fieldNo, true);
    } catch (...) {
      std::memcpy(f.Current.data(), saved, kBlobRefSize);
      throw;
    }
    std::memcpy(f.Current.data(), saved, kBlobRefSize);
    value = f.Blob->CurrentBlob;
  }
  const std::int64_t l = static_cast<std::int64_t>(value.size());
  if (offset < 0 || offset >= l || count <= 0) return 0;
  // Clamps the slice to the end: 10 bytes with offset 8 and count 5 give 2. Subtracting, rather
  // than adding offset and count, cannot overflow with a huge count.
  const std::int64_t n = std::min(count, l - offset);
  std::memcpy(dest, value.data() + offset, static_cast<size_t>(n));
  return n;
}

// Replaces the whole blob; null data or a size of 0 or less empties it. The result is the size
// passed in, not a count of bytes stored: 7 bytes for a WideMemo set three characters and still
// return 7.
std::int64_t TQXEditDataArray::SetBlobData(int fieldNo, const void* data, bool& isNull, std::int64_t size) {
  static constexpr const char* M = "SetBlobData";
  const TQXIntField& f = fields_.at(static_cast<size_t>(fieldNo));
  if (f.StorageClass != qscBlob) RecordRaise(M, kMsgIncompatible, {f.Name});
  if (!data || size <= 0) {
    EmptyField("", fieldNo);
  } else {
    const char* bytes = static_cast<const char*>(data);
    switch (f.FieldType) {
      case qftLongMemo:
        SetFieldLongMemo("", std::string(bytes, static_cast<size_t>(size)), fieldNo);
        break;
      case qftWideMemo: {
        // Whole characters only: an odd last byte is not read.
        std::u16string text(static_cast<size_t>(size / 2), u'\0');
        std::memcpy(text.data(), bytes, text.size() * 2);
        SetFieldWideMemo("", text, fieldNo);
        break;
      }
      default:
        SetFieldVarBytes("", data, size, fieldNo);
        break;
    }
  }
  isNull = FieldIsEmpty(fieldNo);
  return size;
}

}  // namespace qx
