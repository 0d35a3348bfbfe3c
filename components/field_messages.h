// The texts of the field components' and the field provider's own errors.
#pragma once

namespace qx::fieldmsg {

inline constexpr const char* kIncompleteDefinition = "Incomplete field definition";
inline constexpr const char* kAliasDuplicated = "Alias duplicated: \"%s\"";
inline constexpr const char* kLengthRange = "Field length %d is out of range 0..65535";

}  // namespace qx::fieldmsg
