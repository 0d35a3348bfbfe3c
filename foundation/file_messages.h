// The texts of the file layer's errors: the file objects, their buffering
// and the transaction journal raise them, and the layers above report the
// same conditions in the same words.
#pragma once

namespace qx {

inline constexpr const char* kMsgMustBeClosed = "File must be closed";
inline constexpr const char* kMsgMustBeOpened = "File must be opened";
inline constexpr const char* kMsgCannotOpen = "Unable to open a file";
inline constexpr const char* kMsgCannotCreate = "Unable to create a file";
inline constexpr const char* kMsgUncertain = "Uncertain file error";
inline constexpr const char* kMsgTransactionStarted = "Transaction started";
inline constexpr const char* kMsgJournalDamaged = "Transaction journal is damaged";

}  // namespace qx
