// Filter and calculation procedures for the data server's tests, loaded by
// the server from its settings' library lines. They reach the values only
// through the fields' own (virtual) operations.
#include <cstdint>

#include "tables/datasets/field.h"

extern "C" {

// Accepts a record whose first field holds more than 5.
bool AcceptAboveFive(qx::TQXField* const* fields, std::int32_t count) {
  return count > 0 && fields[0]->GetAsInteger() > 5;
}

// The second field gets twice the first.
void TwiceFirst(qx::TQXField* const* fields, std::int32_t count) {
  if (count > 1) fields[1]->SetAsInteger(2 * fields[0]->GetAsInteger());
}

}  // extern "C"
