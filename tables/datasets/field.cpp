/*
 * Works out the edit template of a field type and implements the common base of the field objects.
 * The base constructor, SetFieldType and outside callers reach the template through UpdateFormat,
 * which hands the field's own members to GetFieldTypeFormat for filling and then forces read-only
 * where the type demands it. The advanced mode of the data set feeds into both the template and
 * the read-only rule. Value access is left to derived classes: the base versions of those
 * operations raise an error under the operation's name. Before a write, CheckModify runs
 * FieldCheck first and CanModify second, so an incompletely bound field is reported as such and
 * not as read-only.
 */
#include "tables/datasets/field.h"

#include <algorithm>

#include "platform/locale_settings.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// Only ties the "\b" in the character strings below to code 8, through the static_assert in
// GetFieldTypeFormat.
constexpr char kBackspace = 8;

// The cast matters where char is signed: a byte above 7Fh must become a set member from 128 to
// 255, not a negative number.
void IncludeAll(TQXCharSet& set, std::string_view chars) {
  for (char c : chars) set.Include(static_cast<std::uint8_t>(c));
}

void IncludeDigits(TQXCharSet& set) { IncludeAll(set, "0123456789"); }

// The characters of a number: backspace, the signs asked for, the digits
// and the thousand separator when asked for.
TQXCharSet NumberChars(bool minus, bool thousands) {
  TQXCharSet set;
  IncludeAll(set, minus ? std::string_view("\b+-") : std::string_view("\b+"));
  IncludeDigits(set);
  if (thousands) set.Include(static_cast<std::uint8_t>(platform::FormatSettings().ThousandSeparator));
  return set;
}

// The width is the byte count of the format pattern, not of a formatted value: "dd/mm/yyyy" gives
// 10.
std::uint16_t TextWidth(const std::string& text) { return static_cast<std::uint16_t>(text.size()); }

}  // namespace

// The static is filled on the first call and kept, while GetFieldTypeFormat reads the separators
// and date patterns anew on each call. A later change of locale therefore reaches those but not
// this set.
const TQXCharSet& CurrencyChars() {
  static const TQXCharSet set = StrToCharSet(platform::FormatSettings().CurrencyString);
  return set;
}

const TQXCharSet& BooleanChars() {
  static const TQXCharSet set = StrToCharSet("TRUEtrueFALSEfalse");
  return set;
}

bool GetFieldTypeFormat(TQXFieldType type, TQXCharSet& validChars, std::uint8_t& alignment,
                        std::uint16_t& maxLength, std::string& mask, bool& visible, std::uint16_t& dataSize,
                        bool advancedMode) {
  static_assert(kBackspace == '\b');
  const platform::TFormatSettings& fs = platform::FormatSettings();
  const auto ts = static_cast<std::uint8_t>(fs.TimeSeparator);
  const auto ds = static_cast<std::uint8_t>(fs.DateSeparator);
  const std::uint16_t dateWidth = TextWidth(fs.ShortDateFormat);
  const std::uint16_t timeWidth = TextWidth(fs.LongTimeFormat);
  // A number's template: its characters, right-aligned, its width (the
  // text of its widest bound), its mask and its bytes.
  auto number = [&](TQXCharSet chars, std::uint16_t width, const char* numberMask, std::uint16_t bytes) {
    validChars = chars;
    alignment = taRightJustify;
    maxLength = width;
    mask = numberMask;
    dataSize = bytes;
  };
  // An auto-increment number: the signed template of its width in advanced
  // mode; otherwise nothing may be typed and there is no mask.
  auto autoInc = [&](bool thousands, std::uint16_t width, const char* advancedMask, std::uint16_t bytes) {
    // Only the characters and the mask depend on the mode. Width and byte count are passed on
    // either way, so the display width and the cell size stay the same.
    number(advancedMode ? NumberChars(true, thousands) : TQXCharSet{}, width, advancedMode ? advancedMask : "",
           bytes);
  };
  // The width and byte count are passed by value, so a case may hand in maxLength itself and get
  // it written back unchanged.
  auto text = [&](TQXCharSet chars, std::uint16_t width, const char* textMask, std::uint16_t bytes) {
    validChars = chars;
    alignment = taLeftJustify;
    maxLength = width;
    mask = textMask;
    dataSize = bytes;
  };
  // The signs come from NumberChars, so with E and e added an exponent such as 1.5E+10 can be
  // typed.
  auto floatChars = [&] {
    TQXCharSet set = NumberChars(true, true);
    IncludeAll(set, "Ee");
    set.Include(static_cast<std::uint8_t>(fs.DecimalSeparator));
    return set;
  };
  auto dateTimeChars = [&](bool spaceAndComma, bool date, bool time) {
    TQXCharSet set;
    IncludeAll(set, spaceAndComma ? std::string_view("\b ,") : std::string_view("\b"));
    IncludeDigits(set);
    if (date) set.Include(ds);
    if (time) set.Include(ts);
    return set;
  };

  switch (type) {
    // The widths count the longest text of the type: 255 needs 3 characters, -128 needs 4, -32768
    // needs 6 and -2147483648 needs 11.
    case qftByte: number(NumberChars(false, false), 3, "!999;0; ", 1); break;
    case qftWord: number(NumberChars(false, true), 5, "!99999;0; ", 2); break;
    case qftLongWord: number(NumberChars(false, true), 10, "!9999999999;0; ", 4); break;
    case qftShortInt: number(NumberChars(true, false), 4, "!999;0; ", 1); break;
    case qftSmallInt: number(NumberChars(true, true), 6, "!99999;0; ", 2); break;
    case qftLongInt: number(NumberChars(true, true), 11, "!9999999999;0; ", 4); break;
    // Both 64-bit types need 20 characters: -9223372036854775808 is a sign and 19 digits,
    // 18446744073709551615 is 20 digits.
    case qftInt64: number(NumberChars(true, true), 20, "", 8); break;
    case qftUInt64: number(NumberChars(false, true), 20, "", 8); break;
    case qftAutoInc64: autoInc(true, 20, "", 8); break;
    case qftAutoInc32: autoInc(true, 11, "!9999999999;0; ", 4); break;
    case qftAutoInc16: autoInc(true, 6, "!99999;0; ", 2); break;
    case qftAutoInc8: autoInc(false, 4, "!999;0; ", 1); break;
    case qftDate: text(dateTimeChars(false, true, false), dateWidth, "!99/99/00;1;_", 8); break;
    // Room for a comma, a space and three millisecond digits.
    case qftTime: text(dateTimeChars(true, false, true), timeWidth + 5, "!90:00:00;1;_", 8); break;
    case qftSmallTime:
      // At least 8, the positions of the mask 90:00:00, even when the locale's pattern is shorter,
      // as "h:nn:ss" with 7 is.
      text(dateTimeChars(false, false, true), std::max<std::uint16_t>(timeWidth, 8), "!90:00:00;1;_", 8);
      break;
    // Date, one space, time and the five millisecond characters: 10 + 1 + 8 + 5 = 24 for
    // "dd/mm/yyyy" and "hh:nn:ss". The small form below has no milliseconds and gets 19.
    case qftDateTime: text(dateTimeChars(true, true, true), dateWidth + 1 + timeWidth + 5, "", 8); break;
    case qftSmallDateTime: text(dateTimeChars(false, true, true), dateWidth + 1 + timeWidth, "", 8); break;
    // The float types share one width and character set; only the bytes of the native value
    // differ.
    case qftSingle: number(floatChars(), 22, "", 4); break;
    case qftReal48: number(floatChars(), 22, "", 6); break;
    case qftDouble: number(floatChars(), 22, "", 8); break;
    case qftExtended: number(floatChars(), 22, "", 10); break;
    case qftComp: number(floatChars(), 22, "", 8); break;
    case qftCurrency: {
      // Like the float characters but without E and e, so a currency amount cannot be typed with
      // an exponent.
      TQXCharSet set = NumberChars(true, true);
      set.Include(static_cast<std::uint8_t>(fs.DecimalSeparator));
      // The currency string's characters are merged in one at a time. The counter is an int
      // because an 8-bit one would wrap from 255 to 0 and never end the loop.
      for (int c = 0; c < 256; ++c)
        if (CurrencyChars().Contains(static_cast<std::uint8_t>(c))) set.Include(static_cast<std::uint8_t>(c));
      // The width fits -922337203685477.5808, the lowest 64-bit value scaled by 10 000: a sign, 15
      // digits, the point and 4 decimals make 21.
      number(set, 21, "!9999999999999999.9999;1; ", 8);
      break;
    }
    case qftBoolean: text(BooleanChars(), 5, "", 1); break;
    // The structure gives the length of these three.
    case qftLongString: text({}, maxLength, "", maxLength); break;
    case qftBytes: text({}, maxLength, "", maxLength); break;
    // Two bytes a character: a length of 20 gives 40 bytes. The result must fit 16 bits, which
    // holds up to 32767 characters (65534 bytes).
    case qftWideString: text({}, maxLength, "", static_cast<std::uint16_t>(2 * maxLength)); break;
    // These types have no characters, width or fixed byte count for an edit control, yet they are
    // known types: the answer is true, so UpdateFormat neither hides them nor makes them
    // read-only.
    case qftLongMemo:
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText:
    case qftWideMemo:
      text({}, 0, "", 0);
      break;
    case qftGUID: {
      TQXCharSet set;
      IncludeAll(set, "-{}ABCDEFabcdef");
      IncludeDigits(set);
      // 36 characters are 32 hexadecimal digits and 4 hyphens; the native value is 16 bytes.
      text(set, 36, "", 16);
      break;
    }
    default:
      text({}, 0, "", 0);
      visible = false;
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Definition

TQXField::TQXField() { UpdateFormat(); }

TQXField::~TQXField() = default;

// The constructors give a field its whole first state (each class its kind,
// type code and hooks); the virtual constructor only sets the handle, as
// resetting here would undo what the class's constructor set.
void TQXField::Create(int handle) { TQXObject::Create(handle); }

bool TQXField::IsDefined() const { return TQXBaseField::IsDefined() && dataSet_ != nullptr; }

// The hook fires after the pointer is stored, so a handler already sees the new data set. Null is
// accepted and unbinds the field.
void TQXField::SetDataSet(TQXDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  dataSet_ = dataSet;
  if (OnDefinitionChange) OnDefinitionChange();
}

// FieldType must be stored before UpdateFormat, which reads it. For LongString, Bytes and
// WideString the template also reads MaxLength, so set that first: with 20 in place, qftWideString
// gives a DataSize of 40. A MaxLength changed later needs another UpdateFormat to bring DataSize
// along.
void TQXField::SetFieldType(TQXFieldType type) {
  if (type == FieldType) return;
  FieldType = type;
  StdType = QXFieldTypeToDBType(type);
  UpdateFormat();
}

bool TQXField::GetAdvancedMode() const { return dataSet_ != nullptr && dataSet_->GetAdvancedMode(); }

void TQXField::SetReadOnly(bool value) {
  // For an auto-increment field outside advanced mode the argument is ignored. The test for
  // qftUnknown keeps a field without a type out of this rule, whatever IsAutoIncFieldType answers
  // for it.
  readOnly_ = (IsAutoIncFieldType(FieldType) && FieldType != qftUnknown && !GetAdvancedMode()) ? true : value;
}

// Read-only is only ever switched on here, never off. After a change to advanced mode the new
// characters and mask arrive with this call, but the field accepts edits only after
// SetReadOnly(false).
void TQXField::UpdateFormat() {
  if (!GetFieldTypeFormat(FieldType, ValidChars, Alignment, MaxLength, Mask, Visible, DataSize,
                          GetAdvancedMode())) {
    readOnly_ = true;
    Visible = false;
  }
  if (IsAutoIncFieldType(FieldType) && FieldType != qftUnknown && !GetAdvancedMode()) readOnly_ = true;
}

// Members are copied directly, so neither the definition-change hook of SetDataSet nor
// UpdateFormat runs, and a template adjusted by hand in the source survives. OnCanModify, OnChange
// and ProviderField are not copied and stay the target's own.
void TQXField::Assign(const TQXField& source) {
  TQXBaseField::Assign(source);
  if (&source == this) return;
  dataSet_ = source.dataSet_;
  FieldKind = source.FieldKind;
  FieldType = source.FieldType;
  StdType = source.StdType;
  MaxLength = source.MaxLength;
  ValidChars = source.ValidChars;
  Mask = source.Mask;
  Alignment = source.Alignment;
  Visible = source.Visible;
  readOnly_ = source.readOnly_;
  DefaultValue = source.DefaultValue;
  DataSize = source.DataSize;
  InvertValidChars = source.InvertValidChars;
}

// ---------------------------------------------------------------------------
// Checks

bool TQXField::CanModify() const {
  // While a search key is being entered, a read-only field takes a value too, since that value
  // goes into the key. OnCanModify is still asked in that state.
  if (readOnly_ && dataSet_ != nullptr && dataSet_->GetState() != qdsSetKey) return false;
  if (OnCanModify) {
    // A handler that does not touch the argument refuses the change.
    bool allow = false;
    OnCanModify(allow);
    return allow;
  }
  return true;
}

// The null test has to come first: the last test goes through the pointer, and DataSetRef later
// dereferences it without a test of its own.
void TQXField::FieldCheck() const {
  static constexpr const char* kMethod = "FieldCheck";
  if (dataSet_ == nullptr) RaiseError(kMethod, kMsgTableUnknown);
  if (FieldKind == qfkUnknown) RaiseError(kMethod, dsmsg::kFieldKindUnknown);
  if (FieldType == qftUnknown) RaiseError(kMethod, dsmsg::kFieldTypeUnknown);
  if (Name().empty()) RaiseError(kMethod, dsmsg::kFieldNameUnknown);
  if (!dataSet_->GetActive()) RaiseError(kMethod, kMsgNotActive);
}

void TQXField::CheckModify(const char* operation) const {
  FieldCheck();
  if (!CanModify()) RaiseError(operation, dsmsg::kReadOnlyField);
}

// ---------------------------------------------------------------------------
// Errors

// The compiler does not carry [[noreturn]] through a virtual call.
void TQXField::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  // Marks the end as unreachable for the compiler. An override of RaiseErrorFmt must therefore
  // throw; returning from it would be undefined behaviour here.
  __builtin_unreachable();
}

void TQXField::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  std::string location;
  std::string where = Name();
  if (dataSet_ != nullptr) {
    location = dataSet_->GetLocation();
    where = dataSet_->GetTableName() + "." + Name();
  }
  RaiseQXError(method, this, location, where, fmt, args);
}

void TQXField::IncompatibleTypes(const char* operation) const {
  RaiseErrorFmt(operation, kMsgIncompatible, {Name()});
  __builtin_unreachable();
}

void TQXField::RangeError(const char* operation, const std::string& value, const std::string& low,
                          const std::string& high) const {
  RaiseErrorFmt(operation, dsmsg::kValueRange, {Name(), value, low, high});
  __builtin_unreachable();
}

// The limit follows from the scale of currency values, amount x 10 000, which holds four decimals.
// Only the upper end is tested: 5 raises, and -1 passes.
void TQXField::CheckDecimals(std::int8_t value) const {
  if (value > 4) RangeError("SetDecimals", Int64ToText(value), "-1", "4");
}

// ---------------------------------------------------------------------------
// Defaults, notification, cells

void TQXField::ApplyDefaultValue() {
  // A lookup field keeps no default, even when one is assigned. The value goes through the virtual
  // SetAsVariant, so a class that does not override it raises the incompatible-types error here.
  if (!HasDefaultValue()) return;
  if (FieldKind == qfkData || FieldKind == qfkCalculated) SetAsVariant(DefaultValue);
}

void TQXField::Changed() {
  if (OnChange) OnChange();
}

std::size_t TQXField::GetData(void*, std::size_t) { return 0; }

void TQXField::AssignFromCell(const TQXMemoryCell&) {}

// The cell is given its type and size before GetData is called, because GetData writes into the
// cell's own buffer and takes the cell's size as its capacity.
void TQXField::AssignToCell(TQXMemoryCell& cell) {
  const auto cellType = static_cast<TQXMemoryCellType>(FieldTypeToCellType(FieldType));
  if (cellType == qmcEmpty) {
    cell.Clear();
    return;
  }
  cell.SetValueType(cellType, DataSize);
  if (cell.Size > 0) GetData(cell.Data, cell.Size);
}

// ---------------------------------------------------------------------------
// The value operations a family does not offer

void TQXField::Empty() { IncompatibleTypes("Empty"); }
// These bodies need no return statement: IncompatibleTypes is not virtual, so its [[noreturn]]
// holds at each call. The text passed is the operation name the error reports, so keep it equal to
// the method's name.
bool TQXField::IsEmpty() { IncompatibleTypes("IsEmpty"); }
std::string TQXField::GetAsString() { IncompatibleTypes("GetAsString"); }
void TQXField::SetAsString(const std::string&) { IncompatibleTypes("SetAsString"); }
platform::TVariant TQXField::GetAsVariant() { IncompatibleTypes("GetAsVariant"); }
void TQXField::SetAsVariant(const platform::TVariant&) { IncompatibleTypes("SetAsVariant"); }
std::uint64_t TQXField::GetAsCardinal() { IncompatibleTypes("GetAsCardinal"); }
void TQXField::SetAsCardinal(std::uint64_t) { IncompatibleTypes("SetAsCardinal"); }
std::int64_t TQXField::GetAsInteger() { IncompatibleTypes("GetAsInteger"); }
void TQXField::SetAsInteger(std::int64_t) { IncompatibleTypes("SetAsInteger"); }
TExtended TQXField::GetAsFloat() { IncompatibleTypes("GetAsFloat"); }
void TQXField::SetAsFloat(TExtended) { IncompatibleTypes("SetAsFloat"); }
TDateTime TQXField::GetAsDateTime() { IncompatibleTypes("GetAsDateTime"); }
void TQXField::SetAsDateTime(TDateTime) { IncompatibleTypes("SetAsDateTime"); }
bool TQXField::GetAsBoolean() { IncompatibleTypes("GetAsBoolean"); }
void TQXField::SetAsBoolean(bool) { IncompatibleTypes("SetAsBoolean"); }
TCurrencyValue TQXField::GetAsCurrency() { IncompatibleTypes("GetAsCurrency"); }
void TQXField::SetAsCurrency(TCurrencyValue) { IncompatibleTypes("SetAsCurrency"); }
void TQXField::SetDecimals(std::int8_t) { IncompatibleTypes("SetDecimals"); }
std::string TQXField::GetAsLongString() { IncompatibleTypes("GetAsLongString"); }
void TQXField::SetAsLongString(const std::string&) { IncompatibleTypes("SetAsLongString"); }
std::u16string TQXField::GetAsWideString() { IncompatibleTypes("GetAsWideString"); }
void TQXField::SetAsWideString(const std::u16string&) { IncompatibleTypes("SetAsWideString"); }
std::u16string TQXField::GetAsUnicodeString() { IncompatibleTypes("GetAsUnicodeString"); }
void TQXField::SetAsUnicodeString(const std::u16string&) { IncompatibleTypes("SetAsUnicodeString"); }
std::string TQXField::GetAsRawString() { IncompatibleTypes("GetAsRawString"); }
void TQXField::SetAsRawString(const std::string&) { IncompatibleTypes("SetAsRawString"); }
TGUID TQXField::GetAsGUID() { IncompatibleTypes("GetAsGUID"); }
void TQXField::SetAsGUID(const TGUID&) { IncompatibleTypes("SetAsGUID"); }
std::int64_t TQXField::GetBytes(void*, std::int64_t) { IncompatibleTypes("GetBytes"); }
void TQXField::SetBytes(const void*, std::int64_t) { IncompatibleTypes("SetBytes"); }
std::string TQXField::GetDisplayText() { IncompatibleTypes("GetDisplayText"); }

}  // namespace qx
