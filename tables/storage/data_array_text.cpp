// Text and Variant access to field values: any field read or written as a
// text or a Variant, through the typed setters and getters with the
// library's value conversions or the runtime's strict parsers.
#include <cstring>

#include "foundation/value_conversions.h"
#include "platform/codepage.h"
#include "platform/number_text.h"
#include "tables/storage/data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// Field types that share one route through the setters and getters. The wide and narrow forms of a
// text fall in the same group, so code that cares about the difference must still look at
// FieldType.
enum class Group { Unsigned, Signed, DateTime, Float, Currency, Boolean, String, Memo, Bytes, Binary, GUID, Unknown };

// A field type that is not listed ends as Unknown, and the callers treat that differently: the
// strict text setter and the Variant getter raise, the lenient text setter and the Variant setter
// leave the field alone, and the text getter returns an empty text. A new field type therefore has
// to be added here before any of them can handle it.
Group GroupOf(TQXFieldType t) {
  switch (t) {
    case qftByte:
    case qftWord:
    case qftLongWord:
    case qftUInt64:
      return Group::Unsigned;
    case qftShortInt:
    case qftSmallInt:
    case qftLongInt:
    case qftInt64:
    // AutoInc fields go with the signed integers, since their slots hold signed values of the same
    // widths.
    case qftAutoInc64:
    case qftAutoInc32:
    case qftAutoInc16:
    case qftAutoInc8:
      return Group::Signed;
    case qftDate:
    case qftTime:
    case qftSmallTime:
    case qftDateTime:
    case qftSmallDateTime:
      return Group::DateTime;
    case qftSingle:
    case qftReal48:
    case qftDouble:
    case qftExtended:
    case qftComp:
      return Group::Float;
    case qftCurrency:
      return Group::Currency;
    case qftBoolean:
      return Group::Boolean;
    case qftLongString:
    case qftWideString:
      return Group::String;
    case qftLongMemo:
    case qftWideMemo:
      return Group::Memo;
    case qftBytes:
      return Group::Bytes;
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText:
      return Group::Binary;
    case qftGUID:
      return Group::GUID;
    default:
      return Group::Unknown;
  }
}

// The machine form of a Variant's value in its own width: what a Bytes or
// binary blob field takes from it.
std::string MachineBytes(const platform::TVariant& v) {
  // The result is as long as the type of the argument, so the cast at each call decides how many
  // bytes are stored. A varSmallint of 258 gives two bytes, 02 01 on a little-endian machine,
  // while the same number as varInteger gives four.
  auto put = [](auto x) {
    std::string s(sizeof x, '\0');
    std::memcpy(s.data(), &x, sizeof x);
    return s;
  };
  switch (v.VarType()) {
    case platform::varSmallint:
      return put(static_cast<std::int16_t>(v.RawInt()));
    case platform::varInteger:
      return put(static_cast<std::int32_t>(v.RawInt()));
    case platform::varShortInt:
      return put(static_cast<std::int8_t>(v.RawInt()));
    case platform::varInt64:
      return put(static_cast<std::int64_t>(v.RawInt()));
    case platform::varByte:
      return put(static_cast<std::uint8_t>(v.RawInt()));
    case platform::varWord:
      return put(static_cast<std::uint16_t>(v.RawInt()));
    case platform::varLongWord:
      return put(static_cast<std::uint32_t>(v.RawInt()));
    case platform::varSingle:
      return put(static_cast<float>(v.RawReal()));
    case platform::varDouble:
    case platform::varDate:
      return put(v.RawReal());
    // A Currency goes out as its raw eight-byte integer, with no conversion to a real number.
    case platform::varCurrency:
      return put(static_cast<std::int64_t>(v.RawInt()));
    // Any nonzero raw value is stored as the single byte 1, so a True held as -1 and one held as 1
    // give the same bytes.
    case platform::varBoolean:
      return put(static_cast<std::uint8_t>(v.RawInt() != 0 ? 1 : 0));
    // Types without a fixed width listed above, strings among them, give their text.
    default:
      return v.ToString();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Memo values (the text forms of blob fields)

void TQXDataArray::SetMemoValue(int index, const std::string& text) {
  // The edit state is not checked here; SetFieldFromText and SetFieldAsVariant do that before they
  // call. An index outside the field list throws from at().
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if (f.FieldType == qftWideMemo) {
    // A wide memo is stored as 16-bit units, and the blob buffer takes its length in bytes, hence
    // the doubling: "abc" becomes 3 units and 6 bytes.
    std::u16string wide = platform::AnsiToWide(text);
    SetBlobBuffer(index, wide.data(), static_cast<std::int64_t>(wide.size() * 2));
  } else {
    SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
  }
}

namespace {
// The most times a blob's record is read again because commits came
// between the record's read and the chain's.
constexpr int kBlobRereads = 100;
}  // namespace

// Returns the raw bytes of the blob, so for a wide memo the caller has to turn them into 16-bit
// units itself. An empty field or an empty table gives an empty string without reading any chain.
std::string TQXDataArray::BlobValue(int index) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  // A value changed in the running edit exists only in EditBlob until it is posted. An unchanged
  // field goes on to the stored value even during an edit.
  if ((state_ == qdsEdit || state_ == qdsInsert) && f.Changed) return f.Blob->EditBlob;
  if (f.CurrentEmpty || IsEmpty()) return {};
  // A chain read after another user's commit may run through blocks that
  // commit freed or gave to another value: what it finds, even a link out
  // of the file, counts only once the record is known to be of the same
  // time as the chain.
  const auto load = [&] {
    // The lambda returns true when the loaded value may be used and false when record and chain
    // must both be read again. Errors that a reread cannot explain leave it as exceptions.
    try {
      LoadBlob(index, true);
    } catch (...) {
      // If the record still matches, no commit came between and the failure is a real one, so it
      // is passed on. Outside browse state there is no reread at all, and the error is passed on
      // as well.
      if (state_ != qdsBrowse || BlobsMatchRecord()) throw;
      // The failure came from an outdated chain, so it must not stay behind as the first error
      // once the retry succeeds.
      ClearFirstError();
      return false;
    }
    return state_ != qdsBrowse || BlobsMatchRecord();
  };
  // Each commit that came between costs one more read of both; a user
  // that cannot get past a stream of them is told that others hold the
  // table, never given a chain that may not be the record's.
  for (int again = 0; !load(); ++again) {
    // The test stands before the reread, so the limit of 100 allows 101 loads: the first one, and
    // one after each of 100 rereads. The raise comes when the load after the last reread fails
    // too.
    if (again == kBlobRereads) RecordRaise("LoadBlob", kMsgHeaderLocked);
    RereadCurrentRecord();
    // The reread decodes the record anew and updates this same field, and the other user may have
    // emptied the blob. Then there is no chain left to load.
    if (f.CurrentEmpty) return {};
  }
  return f.Blob->CurrentBlob;
}

// ---------------------------------------------------------------------------
// Setters

void TQXDataArray::SetFieldFromText(int index, const std::string& text, bool lenient, const char* method) {
  // The strict and the lenient setters share this body. The flag chooses the parser, lets Bytes
  // and binary blobs take the text as raw bytes, and turns an unknown field type into a silent
  // no-op. Text that does not parse raises in both modes.
  CheckEditMode(method);
  std::string name;
  TQXIntField& f = Designate(name, index, method);
  // This comes before any look at the field type, so an empty text clears even a field whose type
  // the strict mode would refuse below.
  if (text.empty()) {
    EmptyField(name, index);
    return;
  }
  Group g = GroupOf(f.FieldType);
  // The first switch finishes the groups that need no parsing and turns away the unsupported ones;
  // what passes it is handled by the second.
  switch (g) {
    case Group::String:
      SetFieldString(name, text, index);
      return;
    case Group::Memo:
      SetMemoValue(index, text);
      return;
    case Group::Unknown:
      if (lenient) return;
      RecordRaise(method, kMsgNotSupported);
    case Group::Bytes:
    case Group::Binary:
      if (!lenient) RecordRaise(method, kMsgNotSupported);
      break;
    default:
      break;
  }
  // Parse errors and refused values look the same to the caller; either
  // leaves the field as it was.
  const char* refusal = kMsgInvalidValue;
  // The refusal starts as an error and is cleared only by success: the Put functions return null
  // when they accept the value, and a failed parse never reaches them, so v is not read while
  // unset.
  switch (g) {
    case Group::Unsigned:
    case Group::Signed: {
      std::int64_t v;
      if (lenient ? TryParseInt64(text, v) : platform::TryStrToInt64(text, v))
        refusal = g == Group::Signed ? PutInteger(f, index, v) : PutCardinal(f, index, static_cast<std::uint64_t>(v));
      break;
    }
    case Group::DateTime: {
      TDateTime v;
      if (lenient ? TryParseDateTime(text, v) : TryStrToDateTimeMs(text, v)) refusal = PutDateTime(f, index, v);
      break;
    }
    case Group::Float: {
      TExtended v;
      if (lenient ? TryParseFloat(text, v) : platform::TryStrToFloat(text, v)) refusal = PutFloat(f, index, v);
      break;
    }
    case Group::Currency: {
      TCurrencyValue v;
      if (lenient ? TryParseCurrency(text, v) : platform::TryStrToCurr(text, v)) refusal = PutCurrency(f, index, v);
      break;
    }
    case Group::Boolean: {
      bool v;
      if (lenient ? TryParseBoolean(text, v) : platform::TryStrToBool(text, v)) {
        // This setter hands back no refusal, so the flag is cleared by hand; otherwise a stored
        // value would still be reported as invalid.
        SetFieldBoolean(name, v ? 1 : 0, index);
        refusal = nullptr;
      }
      break;
    }
    case Group::GUID: {
      TGUID v;
      if (TryStrToGUIDEx(text, v)) refusal = PutGUID(f, index, v);
      break;
    }
    case Group::Bytes:
      // The length parameter has 16 bits, so the size is capped before the cast. A text of 65540
      // bytes passes 65535 of them, where the bare cast would wrap to 4.
      SetFieldBytes(name, text.data(), static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 65535)), index);
      refusal = nullptr;
      break;
    case Group::Binary:
      SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
      refusal = nullptr;
      break;
    default:
      refusal = nullptr;
      break;
  }
  if (refusal) RecordRaise(method, kMsgInvalidValue);
}

void TQXDataArray::SetFieldAsString(int index, const std::string& text) {
  SetFieldFromText(index, text, false, "SetFieldAsString");
}

void TQXDataArray::SetFieldAsStringByName(const std::string& name, const std::string& text) {
  SetFieldAsString(FieldIndex(name), text);
}

// Despite the name this still raises for text that cannot be parsed or a value the field refuses.
void TQXDataArray::SetFieldAsStringSafe(int index, const std::string& text) {
  SetFieldFromText(index, text, true, "SetFieldAsStringSafe");
}

void TQXDataArray::SetFieldAsStringSafeByName(const std::string& name, const std::string& text) {
  SetFieldAsStringSafe(FieldIndex(name), text);
}

// The Variant is first reduced to a domain value, then converted to what the field's group needs,
// so the target field and not the Variant's own type picks the conversion. The typed setters do
// the storing.
void TQXDataArray::SetFieldAsVariant(int index, const platform::TVariant& value) {
  static constexpr const char* kMethod = "SetFieldAsVariant";
  CheckEditMode(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  const platform::TVarType vt = value.VarType();
  if (vt == platform::varEmpty || vt == platform::varNull) {
    EmptyField(name, index);
    return;
  }
  const TQXDomainValue d = DomainValueOfVariant(value);
  // A Variant with no domain value is refused before the field type is looked at, so this also
  // applies to Bytes and binary fields, which would not use the domain value.
  if (d.Domain == TQXDomainValue::dvNone) RecordRaise(kMethod, kMsgNotSupported);
  switch (GroupOf(f.FieldType)) {
    case Group::Unsigned:
      SetFieldCardinal(name, index, d.ToUInt64());
      break;
    case Group::Signed:
      SetFieldInteger(name, index, d.ToInt64());
      break;
    case Group::DateTime:
      SetFieldDateTime(name, index, d.ToDateTime());
      break;
    case Group::Float:
      SetFieldFloat(name, index, d.ToExtended());
      break;
    case Group::Currency:
      SetFieldCurrency(name, index, d.ToCurrency());
      break;
    case Group::Boolean:
      SetFieldBoolean(name, d.ToBoolean() ? 1 : 0, index);
      break;
    case Group::String:
      SetFieldString(name, d.ToString(), index);
      break;
    case Group::Memo:
      SetMemoValue(index, d.ToString());
      break;
    case Group::Bytes: {
      // The bytes come from the original Variant, because its width decides the result: the number
      // 5 as varByte fills one byte, as varInteger four.
      std::string bytes = MachineBytes(value);
      SetFieldBytes(name, bytes.data(), static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 65535)),
                    index);
      break;
    }
    case Group::Binary: {
      // A blob's length is passed with 64 bits, so unlike the Bytes case the value goes in whole.
      std::string bytes = MachineBytes(value);
      SetBlobBuffer(index, bytes.data(), static_cast<std::int64_t>(bytes.size()));
      break;
    }
    case Group::GUID: {
      // Only a text can name a GUID; keeping the old value for anything
      // else would pass for a stored change.
      if (d.Domain != TQXDomainValue::dvString) RecordRaise(kMethod, kMsgNotSupported);
      platform::TGUID g;
      // The parse comes before the setter, so a malformed text raises with the old GUID still in
      // place.
      if (!TryStrToGUIDEx(d.Text, g)) RecordRaise(kMethod, kMsgInvalidValue);
      SetFieldGUID(name, g, index);
      break;
    }
    default:  // a field of unknown type keeps its value
      break;
  }
}

void TQXDataArray::SetFieldAsVariantByName(const std::string& name, const platform::TVariant& value) {
  SetFieldAsVariant(FieldIndex(name), value);
}

// ---------------------------------------------------------------------------
// Getters

void TQXDataArray::GetFieldAsString(int index, std::string& text) {
  static constexpr const char* kMethod = "GetFieldAsString";
  // Clearing first means that an empty field, or an exception from the checks below, leaves no
  // text of an earlier call in the caller's string.
  text.clear();
  CheckActiveForRecord(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  if (FieldIsEmpty(index) || IsEmpty()) return;
  switch (GroupOf(f.FieldType)) {
    case Group::Unsigned: {
      std::uint64_t v;
      GetFieldCardinal(name, v, index);
      text = ConvertUInt64ToString(v);
      break;
    }
    case Group::Signed: {
      std::int64_t v;
      GetFieldInteger(name, v, index);
      text = ConvertInt64ToString(v);
      break;
    }
    case Group::DateTime: {
      double v;
      GetFieldDateTime(name, v, index);
      text = ConvertDateTimeToString(v);
      break;
    }
    case Group::Float: {
      long double v;
      GetFieldFloat(name, v, index);
      text = ConvertExtendedToString(v);
      break;
    }
    case Group::Currency: {
      std::int64_t v;
      GetFieldCurrency(name, v, index);
      text = ConvertCurrencyToString(v);
      break;
    }
    case Group::Boolean: {
      std::uint8_t v;
      GetFieldBoolean(name, v, index);
      text = ConvertBooleanToString(v != 0);
      break;
    }
    case Group::String:
      GetFieldString(name, text, index);
      break;
    case Group::Memo: {
      std::string bytes = BlobValue(index);
      if (f.FieldType == qftWideMemo) {
        // The unit count is rounded up so that the copy fits when the byte count is odd: 5 bytes
        // need 3 units, and the upper half of the last one stays zero on a little-endian machine.
        std::u16string wide((bytes.size() + 1) / 2, u'\0');
        std::memcpy(wide.data(), bytes.data(), bytes.size());
        text = platform::WideToAnsi(wide);
      } else {
        text = std::move(bytes);
      }
      break;
    }
    case Group::Bytes:
      // The text gets the full slot length, so zero bytes that pad a shorter value are part of the
      // result.
      text.assign(f.SlotSize, '\0');
      GetFieldBytes(name, text.data(), f.SlotSize, index);
      break;
    case Group::Binary:
      text = BlobValue(index);
      break;
    case Group::GUID: {
      platform::TGUID g;
      GetFieldGUID(name, g, index);
      text = GUIDToStrEx(g, false);
      break;
    }
    default:
      break;
  }
}

void TQXDataArray::GetFieldAsStringByName(const std::string& name, std::string& text) {
  GetFieldAsString(FieldIndex(name), text);
}

void TQXDataArray::GetFieldAsVariant(int index, platform::TVariant& value) {
  static constexpr const char* kMethod = "GetFieldAsVariant";
  // Null is set before anything can fail, so it is what the caller sees for an empty field and
  // after an exception.
  value = platform::TVariant::Null();
  CheckActiveForRecord(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  if (FieldIsEmpty(index) || IsEmpty()) return;
  switch (GroupOf(f.FieldType)) {
    case Group::Unsigned: {
      std::uint64_t v;
      GetFieldCardinal(name, v, index);
      value = platform::TVariant::Int64(static_cast<std::int64_t>(v));
      break;
    }
    case Group::Signed: {
      std::int64_t v;
      GetFieldInteger(name, v, index);
      value = platform::TVariant::Int64(v);
      break;
    }
    case Group::DateTime: {
      double v;
      GetFieldDateTime(name, v, index);
      value = platform::TVariant::Date(v);
      break;
    }
    case Group::Float: {
      long double v;
      GetFieldFloat(name, v, index);
      // The Variant holds a double, so an Extended value loses whatever precision exceeds it.
      value = platform::TVariant::Double(static_cast<double>(v));
      break;
    }
    case Group::Currency: {
      std::int64_t v;
      GetFieldCurrency(name, v, index);
      value = platform::TVariant::Currency(v);
      break;
    }
    case Group::Boolean: {
      std::uint8_t v;
      GetFieldBoolean(name, v, index);
      value = platform::TVariant::Boolean(v != 0);
      break;
    }
    case Group::String:
    case Group::Memo: {
      std::string text;
      GetFieldAsString(index, text);
      // Wide fields are read again in their own form, because the text fetched above has gone
      // through the ANSI code page and may have lost characters.
      if (f.FieldType == qftWideString || f.FieldType == qftWideMemo) {
        if (f.FieldType == qftWideString) {
          std::u16string wide;
          GetFieldWideString(name, wide, index);
          value = platform::TVariant::OleStr(std::move(wide));
        } else {
          std::string bytes = BlobValue(index);
          std::u16string wide((bytes.size() + 1) / 2, u'\0');
          std::memcpy(wide.data(), bytes.data(), bytes.size());
          value = platform::TVariant::OleStr(std::move(wide));
        }
      } else {
        value = platform::TVariant::String(std::move(text));
      }
      break;
    }
    // Bytes, binary blobs and GUIDs end here along with unknown types. They can be read as text,
    // and set from a Variant, but not read as one.
    default:
      RecordRaise(kMethod, kMsgNotSupported);
  }
}

void TQXDataArray::GetFieldAsVariantByName(const std::string& name, platform::TVariant& value) {
  GetFieldAsVariant(FieldIndex(name), value);
}

}  // namespace qx
