#include "client/table_routines.h"

#include "components/table.h"
#include "tables/storage/data_array.h"

namespace qx::client {

void ClearTable(components::TQXCustomTable* table) {
  if (table->Empty()) return;
  const std::int32_t level = table->DisableControls(false);
  try {
    table->CloseTable(components::qcmDiscard);
    table->EmptyTable();
    table->Open();
  } catch (...) {
    table->EnableControls(level);
    throw;
  }
  table->EnableControls(level);
}

void CancelOrRefresh(components::TQXCustomTable* table) {
  const std::uint8_t state = table->State();
  if (state == qdsEdit || state == qdsInsert)
    table->Cancel();
  else
    table->Refresh();
}

TIndexFor::TIndexFor(components::TQXCustomTable* table, const char* index)
    : table_(table), previous_(table->IndexName()) {
  if (previous_ != index) table_->SetIndexName(index);
}

TIndexFor::~TIndexFor() {
  try {
    if (table_->IndexName() != previous_) table_->SetIndexName(previous_);
  } catch (const std::exception&) {
    // The table could not take its index back (closed, or failing): the
    // look-up's index stays, which finds the same records.
  }
}

}  // namespace qx::client
