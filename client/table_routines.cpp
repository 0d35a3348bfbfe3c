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

}  // namespace qx::client
