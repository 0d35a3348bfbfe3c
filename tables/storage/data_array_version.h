// Header rewriting of a closed table (AlterTable, UpdateVersion,
// CopyStructure of TQXEditDataArray, declared in edit_data_array.h).
#pragma once

#include <cstdint>

namespace qx {

// The format version UpdateVersion brings a structure file to.
inline constexpr std::uint8_t kStructureMajor = 1, kStructureMinor = 5;

}  // namespace qx
