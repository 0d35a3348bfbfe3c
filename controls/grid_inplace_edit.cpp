#include "controls/grid_inplace_edit.h"

#include <cstdint>
#include <limits>

#include "components/table.h"
#include "foundation/value_conversions.h"
#include "platform/conversion_error.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"
#include "platform/ui/services.h"
#include "tables/storage/data_array.h"

namespace qx::controls {

using namespace platform;
using components::TQXComDataSource;
using components::TQXCustomField;

namespace {

// The range of each integer type a paste is checked against.
struct IntegerRange {
  bool Unsigned;
  std::int64_t Min;
  std::uint64_t Max;
};

bool RangeOf(TQXFieldType type, IntegerRange& range) {
  switch (type) {
    case qftByte: range = {true, 0, 255}; return true;
    case qftWord: range = {true, 0, 65535}; return true;
    case qftLongWord: range = {true, 0, 4294967295u}; return true;
    case qftUInt64: range = {true, 0, std::numeric_limits<std::uint64_t>::max()}; return true;
    case qftShortInt: range = {false, -128, 127}; return true;
    case qftSmallInt: range = {false, -32768, 32767}; return true;
    case qftLongInt: range = {false, -2147483648LL, 2147483647u}; return true;
    case qftInt64:
      range = {false, std::numeric_limits<std::int64_t>::min(),
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())};
      return true;
    default: return false;
  }
}

[[noreturn]] void OutOfRange(const std::string& text, const IntegerRange& range) {
  throw EConvertError("'" + text + "' is not a value between " +
                      (range.Unsigned ? std::string("0") : std::to_string(range.Min)) + " and " +
                      std::to_string(range.Max));
}

bool IsFloatType(TQXFieldType type) {
  return type == qftSingle || type == qftReal48 || type == qftDouble || type == qftExtended || type == qftComp;
}

bool IsDateType(TQXFieldType type) {
  return type == qftDate || type == qftTime || type == qftSmallTime || type == qftDateTime ||
         type == qftSmallDateTime;
}

std::int64_t RowIndexOf(const TQXCustomGrid* grid) { return grid->CurrentDataRow(); }

}  // namespace

bool IsCounterOrBinaryType(TQXFieldType type) {
  return type == qftUnknown || type == qftAutoInc64 || (type >= qftBytes && type <= qftFmtText) ||
         type == qftWideMemo || (type >= qftAutoInc32 && type <= qftAutoInc8);
}

std::string CheckedPasteText(TQXFieldType type, const std::string& text) {
  IntegerRange range{};
  const bool integer = RangeOf(type, range);
  if (integer || IsFloatType(type) || type == qftCurrency) {
    const char separator = FormatSettings().ThousandSeparator;
    std::string cleaned;
    for (char c : text)
      if (c != separator && c != ' ') cleaned += c;
    if (integer) {
      if (range.Unsigned) {
        // Digits only (a leading "+" allowed): anything else is no number,
        // a minus sign no unsigned value; and the value must fit the type.
        const std::size_t start = !cleaned.empty() && cleaned[0] == '+' ? 1 : 0;
        if (start >= cleaned.size() || cleaned.find_first_not_of("0123456789", start) != std::string::npos) {
          (void)StrToInt64(cleaned);
          OutOfRange(text, range);
        }
        std::uint64_t value = 0;
        for (std::size_t i = start; i < cleaned.size(); ++i) {
          const std::uint64_t digit = static_cast<std::uint64_t>(cleaned[i] - '0');
          if (value > (range.Max - digit) / 10) OutOfRange(text, range);
          value = value * 10 + digit;
        }
      } else {
        const std::int64_t value = StrToInt64(cleaned);
        if (value < range.Min || (value > 0 && static_cast<std::uint64_t>(value) > range.Max))
          OutOfRange(text, range);
      }
    } else if (type == qftCurrency) {
      (void)StrToCurr(cleaned);
    } else {
      (void)StrToFloat(cleaned);
    }
    return cleaned;
  }
  if (IsDateType(type)) {
    TDateTime value{};
    if (!TryStrToDateTimeMs(text, value)) throw EConvertError("'" + text + "' is not a valid date and time");
    return text;
  }
  if (type == qftBoolean) (void)StrToBool(text);
  return text;
}

TQXGridInplaceEdit::TQXGridInplaceEdit(TQXCustomGrid* grid) : TInplaceEditList(grid), grid_(grid) {
  SetName(grid->Name().empty() ? std::string() : grid->Name() + "InplaceEdit");
}

void TQXGridInplaceEdit::UpdateContents() {
  TInplaceEditList::UpdateContents();
  startText_ = Text();
  if (TQXGridColumn* column = grid_->CurrentColumn()) {
    SetColor(column->Color());
    Font()->Assign(*column->Font());
  }
}

void TQXGridInplaceEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE) {
    // The text the cell started with comes back, unposted; the grid then
    // gives up the edit it started.
    SetText(startText_);
    TInplaceEditList::KeyDown(key, shift);
    grid_->EditorEscaped();
    key = 0;
    return;
  }
  TInplaceEditList::KeyDown(key, shift);
}

void TQXGridInplaceEdit::KeyPress(char& key) {
  TQXGridColumn* column = grid_->CurrentColumn();
  const bool typing = static_cast<unsigned char>(key) >= ' ';
  if (typing && column && column->Field() && !column->Field()->IsValidChar(key)) {
    key = 0;
    return;
  }
  TInplaceEditList::KeyPress(key);
}

void TQXGridInplaceEdit::PasteFromClipboard() {
  TQXGridColumn* column = grid_->CurrentColumn();
  TQXCustomField* field = column ? column->Field() : nullptr;
  if (grid_->ReadOnly() || !column || column->ReadOnly() || !components::IsFieldReady(field) || field->ReadOnly())
    return;
  TQXComDataSource* source = field->DataSource();
  if (!components::IsDataSourceActive(source) || source->GetReadOnly() || field->FieldKind() != qfkData ||
      IsCounterOrBinaryType(field->FieldType()))
    return;
  if (!Clipboard().HasText()) return;
  const std::string text = Clipboard().AsText();
  const std::string kept = Text();
  const TQXFieldType type = field->FieldType();
  std::string checked;
  try {
    checked = CheckedPasteText(type, text);
  } catch (...) {
    SetText(kept);
    throw;
  }
  IntegerRange range{};
  if (RangeOf(type, range) || IsFloatType(type) || type == qftCurrency) {
    SetText(checked);
    SetSelStart(static_cast<int>(checked.size()));
    Change();  // the user's change, to be posted
    return;
  }
  TInplaceEditList::PasteFromClipboard();
}

void TQXGridInplaceEdit::Write(TQXComDataSource* source, const std::function<void()>& assign, bool reloadRow) {
  posting_ = true;
  components::ExecuteInTransaction(
      source, false,
      [&] {
        if (grid_->StartedEdit() && grid_->AutoSave()) {
          source->WithControlsDisabled([&] {
            components::StartEditing(*source);
            assign();
            source->Post();
          });
        } else {
          const bool started = components::StartEditing(*source);
          assign();
          if (started) source->Post();
          if (reloadRow) grid_->ReloadCurrentRow();
        }
      },
      nullptr, [&] { posting_ = false; });
}

void TQXGridInplaceEdit::PostText() {
  if (posting_) return;
  TQXGridColumn* column = grid_->CurrentColumn();
  if (!column || grid_->ReadOnly() || column->ReadOnly()) return;
  const std::string text = Text();
  const std::int64_t dataRow = RowIndexOf(grid_);
  TObject* object = dataRow >= 0 && dataRow < grid_->DataRowCount()
                        ? grid_->RowRecord(static_cast<int>(dataRow)).Object
                        : nullptr;
  TQXCustomField* field = column->Field();
  if (field) {
    TQXComDataSource* source = field->DataSource();
    const bool data = field->FieldKind() == qfkData;
    const bool calculated = field->FieldKind() == qfkCalculated && column->OnPutData;
    if (!components::IsFieldReady(field) || field->ReadOnly() || !components::IsDataSourceActive(source) ||
        source->GetReadOnly() || !(data || calculated))
      return;
    Write(
        source,
        [&] {
          if (data)
            components::SetFieldText(field, text);
          else
            column->OnPutData(grid_, column, text, object);
        },
        source != grid_->DataSource());
    return;
  }
  TQXComDataSource* source = grid_->DataSource();
  if (column->OnPutData && components::IsDataSourceActive(source) && !source->GetReadOnly())
    Write(source, [&] { column->OnPutData(grid_, column, text, object); }, true);
}

}  // namespace qx::controls
