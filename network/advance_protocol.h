// The calls an application client makes to the "Advance" module of the data
// server, and the shapes both ends rely on. The module itself is named by
// the data client's session name; the procedure by the call kind; the
// request's name travels upper-cased as the last value, after the client
// handle (see server/advance_module.h for the values of each request and
// the answer sheets).
#pragma once

#include <cstdint>
#include <string>

namespace qx::advance {

// Procedures by call kind (1 to 5).
inline constexpr const char* kExecuteMemBook = "ExecuteMemBook";         // book in, book out
inline constexpr const char* kExecuteRepSheet = "ExecuteRepSheet";       // report sheet out
inline constexpr const char* kExecuteMemBuffer = "ExecuteMemBuffer";     // block in, block out
inline constexpr const char* kExecuteVarArray = "ExecuteVarArray";       // values in, values out
inline constexpr const char* kExecuteTransBuffer = "ExecuteTransBuffer";  // a large block, in chunks

// Request names as the caller spells them; they travel upper-cased.
inline constexpr const char* kGetDump = "RPC_AdvanceGetDump";
inline constexpr const char* kDeleteRecord = "RPC_AdvanceDeleteRecord";
inline constexpr const char* kPostFields = "RPC_AdvancePostFields";
inline constexpr const char* kReflection = "RPC_AdvanceReflection";

// The sheet of the book that carries a request's rows and its answer.
inline constexpr const char* kAdvanceSheet = "Advance";

// Page modes of a dump request as the server sees them.
enum TQXDumpMode : std::uint8_t {
  qdmAll = 1,       // every record (the table has no frame size)
  qdmFirst = 2,     // the first frame of the index order
  qdmLast = 3,      // the last frame
  qdmNext = 4,      // a frame starting at the key's record
  qdmPrior = 5,     // a frame ending at the key's record
  qdmRefresh = 6,   // a frame starting at the key's record, else the first
};

// The answer sheet of one table of a reflection: the reflection's request
// name followed by the table's alias.
inline std::string ReflectionSheetName(const std::string& alias) { return std::string(kReflection) + alias; }

}  // namespace qx::advance
