// Names of the field restructuring (AddField, DropField, AlterField of
// TQXEditDataArray, field_restructuring.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// Field name as stored: its first 31 characters, upper case.
std::string NormalizeFieldName(const std::string& name);

}  // namespace qx
