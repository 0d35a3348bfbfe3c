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

enum class Group { Unsigned, Signed, DateTime, Float, Currency, Boolean, String, Memo, Bytes, Binary, GUID, Unknown };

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

enum class Kind { Signed, Unsigned, Float, Currency, Date, Text, Boolean, EmptyOrNull, Other };

Kind KindOf(platform::TVarType t) {
  switch (t) {
    case platform::varSmallint:
    case platform::varInteger:
    case platform::varShortInt:
    case platform::varInt64:
      return Kind::Signed;
    case platform::varByte:
    case platform::varWord:
    case platform::varLongWord:
      return Kind::Unsigned;
    case platform::varSingle:
    case platform::varDouble:
      return Kind::Float;
    case platform::varCurrency:
      return Kind::Currency;
    case platform::varDate:
      return Kind::Date;
    case platform::varOleStr:
    case platform::varStrArg:
    case platform::varString:
      return Kind::Text;
    case platform::varBoolean:
      return Kind::Boolean;
    case platform::varEmpty:
    case platform::varNull:
      return Kind::EmptyOrNull;
    default:
      return Kind::Other;
  }
}

// The machine form of a Variant's value in its own width: what a Bytes or
// binary blob field takes from it.
std::string MachineBytes(const platform::TVariant& v) {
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
    case platform::varCurrency:
      return put(static_cast<std::int64_t>(v.RawInt()));
    case platform::varBoolean:
      return put(static_cast<std::uint8_t>(v.RawInt() != 0 ? 1 : 0));
    default:
      return v.ToString();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Memo values (the text forms of blob fields)

void TQXDataArray::SetMemoValue(int index, const std::string& text) {
  const TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if (f.FieldType == qftWideMemo) {
    std::u16string wide = platform::AnsiToWide(text);
    SetBlobBuffer(index, wide.data(), static_cast<std::int64_t>(wide.size() * 2));
  } else {
    SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
  }
}

std::string TQXDataArray::BlobValue(int index) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if ((state_ == qdsEdit || state_ == qdsInsert) && f.Changed) return f.Blob->EditBlob;
  if (f.CurrentEmpty || IsEmpty()) return {};
  LoadBlob(index, true);
  return f.Blob->CurrentBlob;
}

// ---------------------------------------------------------------------------
// Setters

void TQXDataArray::SetFieldAsString(int index, const std::string& text) {
  static constexpr const char* kMethod = "SetFieldAsString";
  CheckEditMode(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  if (text.empty()) {
    EmptyField(name, index);
    return;
  }
  Group g = GroupOf(f.FieldType);
  switch (g) {
    case Group::String:
      SetFieldString(name, text, index);
      return;
    case Group::Memo:
      SetMemoValue(index, text);
      return;
    case Group::Bytes:
    case Group::Binary:
    case Group::Unknown:
      RecordRaise(kMethod, kMsgNotSupported);
    default:
      break;
  }
  // Parse errors and refused values look the same to the caller.
  try {
    switch (g) {
      case Group::Unsigned:
        SetFieldCardinal(name, index, static_cast<std::uint64_t>(platform::StrToInt64(text)));
        break;
      case Group::Signed:
        SetFieldInteger(name, index, platform::StrToInt64(text));
        break;
      case Group::DateTime:
        SetFieldDateTime(name, index, StrToDateTimeMs(text));
        break;
      case Group::Float:
        SetFieldFloat(name, index, platform::StrToFloat(text));
        break;
      case Group::Currency:
        SetFieldCurrency(name, index, platform::StrToCurr(text));
        break;
      case Group::Boolean:
        SetFieldBoolean(name, platform::StrToBool(text) ? 1 : 0, index);
        break;
      case Group::GUID:
        SetFieldGUID(name, StrToGUIDEx(text), index);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    ClearFirstError();
    RecordRaise(kMethod, kMsgInvalidValue);
  }
}

void TQXDataArray::SetFieldAsStringByName(const std::string& name, const std::string& text) {
  SetFieldAsString(FieldIndex(name), text);
}

void TQXDataArray::SetFieldAsStringSafe(int index, const std::string& text) {
  static constexpr const char* kMethod = "SetFieldAsStringSafe";
  CheckEditMode(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  if (text.empty()) {
    EmptyField(name, index);
    return;
  }
  Group g = GroupOf(f.FieldType);
  switch (g) {
    case Group::String:
      SetFieldString(name, text, index);
      return;
    case Group::Memo:
      SetMemoValue(index, text);
      return;
    case Group::Unknown:
      return;
    default:
      break;
  }
  try {
    switch (g) {
      case Group::Unsigned:
        SetFieldCardinal(name, index, static_cast<std::uint64_t>(ParseInt64(text)));
        break;
      case Group::Signed:
        SetFieldInteger(name, index, ParseInt64(text));
        break;
      case Group::DateTime:
        SetFieldDateTime(name, index, ParseDateTime(text));
        break;
      case Group::Float:
        SetFieldFloat(name, index, ParseFloat(text));
        break;
      case Group::Currency:
        SetFieldCurrency(name, index, ParseCurrency(text));
        break;
      case Group::Boolean:
        SetFieldBoolean(name, ParseBoolean(text) ? 1 : 0, index);
        break;
      case Group::GUID:
        SetFieldGUID(name, StrToGUIDEx(text), index);
        break;
      case Group::Bytes:
        SetFieldBytes(name, text.data(), static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 65535)),
                      index);
        break;
      case Group::Binary:
        SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    ClearFirstError();
    RecordRaise(kMethod, kMsgInvalidValue);
  }
}

void TQXDataArray::SetFieldAsStringSafeByName(const std::string& name, const std::string& text) {
  SetFieldAsStringSafe(FieldIndex(name), text);
}

void TQXDataArray::SetFieldAsVariant(int index, const platform::TVariant& value) {
  static constexpr const char* kMethod = "SetFieldAsVariant";
  CheckEditMode(kMethod);
  std::string name;
  TQXIntField& f = Designate(name, index, kMethod);
  Kind k = KindOf(value.VarType());
  if (k == Kind::EmptyOrNull) {
    EmptyField(name, index);
    return;
  }
  if (k == Kind::Other) RecordRaise(kMethod, kMsgNotSupported);
  const std::int64_t i = value.RawInt();
  const double r = value.RawReal();
  switch (GroupOf(f.FieldType)) {
    case Group::Unsigned: {
      std::uint64_t u = 0;
      switch (k) {
        case Kind::Signed: u = ConvertInt64ToUInt64(i); break;
        case Kind::Unsigned: u = static_cast<std::uint64_t>(i); break;
        case Kind::Float: u = ConvertExtendedToUInt64(r); break;
        case Kind::Currency: u = ConvertCurrencyToUInt64(i); break;
        case Kind::Date: u = ConvertDateTimeToUInt64(r); break;
        case Kind::Text: u = ConvertStringToUInt64(value.ToString()); break;
        default: u = ConvertBooleanToUInt64(i != 0); break;
      }
      SetFieldCardinal(name, index, u);
      break;
    }
    case Group::Signed: {
      std::int64_t s = 0;
      switch (k) {
        case Kind::Signed: s = i; break;
        case Kind::Unsigned: s = ConvertUInt64ToInt64(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: s = ConvertExtendedToInt64(r); break;
        case Kind::Currency: s = ConvertCurrencyToInt64(i); break;
        case Kind::Date: s = ConvertDateTimeToInt64(r); break;
        case Kind::Text: s = ConvertStringToInt64(value.ToString()); break;
        default: s = ConvertBooleanToInt64(i != 0); break;
      }
      SetFieldInteger(name, index, s);
      break;
    }
    case Group::DateTime: {
      TDateTime d = 0;
      switch (k) {
        case Kind::Signed: d = ConvertInt64ToDateTime(i); break;
        case Kind::Unsigned: d = ConvertUInt64ToDateTime(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: d = ConvertExtendedToDateTime(r); break;
        case Kind::Currency: d = ConvertCurrencyToDateTime(i); break;
        case Kind::Date: d = r; break;
        case Kind::Text: d = ConvertStringToDateTime(value.ToString()); break;
        default: d = ConvertBooleanToDateTime(i != 0); break;
      }
      SetFieldDateTime(name, index, d);
      break;
    }
    case Group::Float: {
      TExtended x = 0;
      switch (k) {
        case Kind::Signed: x = ConvertInt64ToExtended(i); break;
        case Kind::Unsigned: x = ConvertUInt64ToExtended(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: x = r; break;
        case Kind::Currency: x = ConvertCurrencyToExtended(i); break;
        case Kind::Date: x = ConvertDateTimeToExtended(r); break;
        case Kind::Text: x = ConvertStringToExtended(value.ToString()); break;
        default: x = ConvertBooleanToExtended(i != 0); break;
      }
      SetFieldFloat(name, index, x);
      break;
    }
    case Group::Currency: {
      TCurrencyValue c = 0;
      switch (k) {
        case Kind::Signed: c = ConvertInt64ToCurrency(i); break;
        case Kind::Unsigned: c = ConvertUInt64ToCurrency(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: c = ConvertExtendedToCurrency(r); break;
        case Kind::Currency: c = i; break;
        case Kind::Date: c = ConvertDateTimeToCurrency(r); break;
        case Kind::Text: c = ConvertStringToCurrency(value.ToString()); break;
        default: c = ConvertBooleanToCurrency(i != 0); break;
      }
      SetFieldCurrency(name, index, c);
      break;
    }
    case Group::Boolean: {
      bool b = false;
      switch (k) {
        case Kind::Signed: b = ConvertInt64ToBoolean(i); break;
        case Kind::Unsigned: b = ConvertUInt64ToBoolean(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: b = ConvertExtendedToBoolean(r); break;
        case Kind::Currency: b = ConvertCurrencyToBoolean(i); break;
        case Kind::Date: b = ConvertDateTimeToBoolean(r); break;
        case Kind::Text: b = ConvertStringToBoolean(value.ToString()); break;
        default: b = i != 0; break;
      }
      SetFieldBoolean(name, b ? 1 : 0, index);
      break;
    }
    case Group::String:
    case Group::Memo: {
      std::string s;
      switch (k) {
        case Kind::Signed: s = ConvertInt64ToString(i); break;
        case Kind::Unsigned: s = ConvertUInt64ToString(static_cast<std::uint64_t>(i)); break;
        case Kind::Float: s = ConvertExtendedToString(r); break;
        case Kind::Currency: s = ConvertCurrencyToString(i); break;
        case Kind::Date: s = ConvertDateTimeToString(r); break;
        case Kind::Text: s = value.ToString(); break;
        default: s = ConvertBooleanToString(i != 0); break;
      }
      if (GroupOf(f.FieldType) == Group::String)
        SetFieldString(name, s, index);
      else
        SetMemoValue(index, s);
      break;
    }
    case Group::Bytes: {
      std::string bytes = MachineBytes(value);
      SetFieldBytes(name, bytes.data(), static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 65535)),
                    index);
      break;
    }
    case Group::Binary: {
      std::string bytes = MachineBytes(value);
      SetBlobBuffer(index, bytes.data(), static_cast<std::int64_t>(bytes.size()));
      break;
    }
    case Group::GUID: {
      // Only a text can name a GUID; keeping the old value for anything
      // else would pass for a stored change.
      if (k != Kind::Text) RecordRaise(kMethod, kMsgNotSupported);
      platform::TGUID g;
      try {
        g = StrToGUIDEx(value.ToString());
      } catch (const std::exception&) {
        ClearFirstError();
        RecordRaise(kMethod, kMsgInvalidValue);
      }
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
  text.clear();
  if (!GetActive()) RecordRaise(kMethod, kMsgNotActive);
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
        std::u16string wide((bytes.size() + 1) / 2, u'\0');
        std::memcpy(wide.data(), bytes.data(), bytes.size());
        text = platform::WideToAnsi(wide);
      } else {
        text = std::move(bytes);
      }
      break;
    }
    case Group::Bytes:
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
  value = platform::TVariant::Null();
  if (!GetActive()) RecordRaise(kMethod, kMsgNotActive);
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
    default:
      RecordRaise(kMethod, kMsgNotSupported);
  }
}

void TQXDataArray::GetFieldAsVariantByName(const std::string& name, platform::TVariant& value) {
  GetFieldAsVariant(FieldIndex(name), value);
}

}  // namespace qx
