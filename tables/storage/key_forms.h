// Key forms of field values: the byte strings index keys are built from.
// Dates and times take their packed storage form; the other sortable
// types a form in which an empty field sorts lowest:
//   unsigned types      value + 1 in the field's width, 0 when empty
//   signed, float,      the value; the type's empty marker when empty
//   currency
//   Boolean             2 True, 1 False, 0 empty
//   GUID, dates, times  their bytes; all zero when empty
//   LongString,         the first Len bytes of the value buffer
//   WideString
// The getters are members of TQXEditDataArray (edit_data_array.h).
#pragma once

#include <cstddef>

#include "tables/storage/field_types.h"

namespace qx {

// Bytes of the key form of a type (0 for types without one; the string
// forms take their length from the caller).
std::size_t KeyFormSize(TQXFieldType type);

}  // namespace qx
