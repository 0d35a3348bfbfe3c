#include "components/table_request.h"

namespace qx::components {

namespace {
// Sheets start with one row of two columns and grow a row and a column at a
// time: the header holds a few flags and a request only a few rows.
constexpr std::int16_t kRequestSheets = 3;
}  // namespace

TQXTableRequest::TQXTableRequest() : book_(kRequestSheets) {
  book_.SheetRows = 1;
  book_.SheetCols = 2;
  book_.SheetRowDelta = 1;
  book_.SheetColDelta = 1;
  TQXTableRequest::Reset();
}

std::string TQXTableRequest::SaveToString() const { return book_.SaveToString(); }

void TQXTableRequest::LoadFromString(const std::string& text) {
  if (text.empty()) {
    Reset();
    return;
  }
  try {
    book_.LoadFromString(text);
  } catch (...) {
    // The book lost its sheets to the bad image; a reset request is the
    // state nothing depends on.
    TQXTableRequest::Reset();
    throw;
  }
}

bool TQXTableRequest::Flag(std::int32_t column) const {
  if (book_.GetSheetCount() < 1 || !book_.Sheets[0]) return false;
  const TQXMemoryCell* cell = book_.Sheets[0]->Entry(0, column);
  return cell && cell->HasValue() && cell->ConvertToBoolean();
}

void TQXTableRequest::SetFlag(std::int32_t column, bool value) { Header()->GetCell(0, column)->SetAsBoolean(value); }

void TQXTableRequest::SelectFirstSheet() {
  dataSheet_ = 1;
  SetSecondSheetFlag(false);
  SetFirstSheetFlag(true);
}

void TQXTableRequest::SelectSheet1() { dataSheet_ = 1; }

void TQXTableRequest::SelectSecondSheet() {
  dataSheet_ = 2;
  SetSecondSheetFlag(true);
  SetFirstSheetFlag(false);
}

void TQXTableRequest::MarkPresent() { SetPresent(true); }

void TQXTableRequest::Reset() {
  book_.ClearSheets();
  SetPresent(false);
  SetResetFlag(true);
  SetSecondSheetFlag(false);
  SetFirstSheetFlag(false);
}

void TQXClientTableRequest::MarkPresent() {
  TQXTableRequest::MarkPresent();
  RefreshTable();
}

void TQXClientTableRequest::Reset() {
  TQXTableRequest::Reset();
  RefreshTable();
}

void TQXClientTableRequest::RefreshTable() {
  if (!table_) return;
  const bool loading = table_->Loading();
  struct Restore {
    TQXRequestTable* table;
    bool loading;
    ~Restore() { table->SetLoading(loading); }
  } restore{table_, loading};
  table_->Refresh();
  table_->First();
}

void TQXValuesProperty::SetCount(std::int32_t n) { values_.resize(static_cast<std::size_t>(n < 0 ? 0 : n)); }

void TQXValuesProperty::SetValue(std::int32_t index, const platform::TVariant& value) {
  if (index < 0) return;
  if (index >= Count()) values_.resize(static_cast<std::size_t>(index) + 1);
  values_[static_cast<std::size_t>(index)] = value;
}

void AssignResults(TQXValuesProperty& target, const TQXValuesProperty& source) {
  if (!target.Locked()) target.AssignProperty(source);
}

}  // namespace qx::components
