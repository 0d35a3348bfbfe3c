// The common routines the client's windows run on its table components.
#pragma once

#include <string>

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

// An index of a table for the length of a look-up: the previous one comes
// back when it ends.
class TIndexFor {
 public:
  TIndexFor(components::TQXCustomTable* table, const char* index);
  ~TIndexFor();
  TIndexFor(const TIndexFor&) = delete;
  TIndexFor& operator=(const TIndexFor&) = delete;

 private:
  components::TQXCustomTable* table_;
  std::string previous_;
};

}  // namespace qx::client
