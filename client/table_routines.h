// The common routines the client's windows run on its table components.
#pragma once

namespace qx::components {
class TQXCustomTable;
}

namespace qx::client {

// Empties a memory table: nothing when it is already empty; otherwise its
// controls stay silent while it is closed (contents dropped), emptied and
// opened again, and hear of it once at the end, on every path.
void ClearTable(components::TQXCustomTable* table);
// A pending edit or insert is cancelled; otherwise the table is refreshed.
void CancelOrRefresh(components::TQXCustomTable* table);

}  // namespace qx::client
