// The one home of every message text the table engine storage raises: the
// record store (data array and its layers), the table files, the field
// restructuring and the index files. Texts with "%s" are formats.
#pragma once

// The file layer's texts the storage raises too ("Uncertain file error",
// "Transaction started") have their home there.
#include "foundation/file_messages.h"

namespace qx {

// ---- the table and its state ----------------------------------------------------
inline constexpr const char* kMsgNotActive = "Table must be active";
// Names and texts are not built to one pattern, so read the text before using a constant.
// kMsgNotActive, kMsgActive and kMsgSetKeyMode name the state that was found, while
// kMsgExclusiveMode and kMsgBrowseMode name the state that is required.
inline constexpr const char* kMsgActive = "Table must not be active";
inline constexpr const char* kMsgReadOnly = "Cannot modify a read-only table";
inline constexpr const char* kMsgExclusiveMode = "Table must be in exclusive mode";
inline constexpr const char* kMsgBrowseMode = "Table must be in browse mode";
inline constexpr const char* kMsgNotEditMode = "Table is not in edit or insert mode";
inline constexpr const char* kMsgSetKeyMode = "Table must not be in \"SetKey\" mode";
inline constexpr const char* kMsgNotSetKeyMode = "Table is not in \"SetKey\" mode";
inline constexpr const char* kMsgEmptyEdit = "Cannot use edit mode for an empty table";
inline constexpr const char* kMsgPassword = "Password incorrect! Access denied";
inline constexpr const char* kMsgNotExists = "Table not exists";
inline constexpr const char* kMsgTableUnknown = "Table unknown";
inline constexpr const char* kMsgFieldsUnknown = "Table fields are unknown";
inline constexpr const char* kMsgDamaged = "Table structure is damaged";
// Put as a question, unlike the other texts here, so it reads properly only where an answer can be
// given.
inline constexpr const char* kMsgQENotPresent = "The QE file is not present. Do you wish to recreate an empty QE file?";

// ---- locks and transactions ------------------------------------------------------------
inline constexpr const char* kMsgHeaderLocked = "Table header is locked by another user";
// Speaks of one record, where the text above it speaks of the table's header; the user can tell
// from it whether another record could still be edited.
inline constexpr const char* kMsgRecordLocked = "Record is locked by another user";
inline constexpr const char* kMsgTransactionsConflict = "Transactions conflict";
inline constexpr const char* kMsgMustNotStart = "Transaction must not be started";
// What an open or a commit found and did about a change left half done.
inline constexpr const char* kMsgLeftChangeFinished = "A committed change left unfinished was finished";
// Announces rebuilt indexes, so it is true only on a path that does rebuild them, the case of a
// decided commit whose write-back may have been torn. The next text covers a journal of which
// nothing reached the files.
inline constexpr const char* kMsgMaybeDamaged =
    "A damaged journal of a change was dropped: the table may be damaged; its indexes are rebuilt";
inline constexpr const char* kMsgDamagedJournalDropped =
    "A damaged or foreign journal of a change was dropped: nothing of it was applied";
// The journal's age is told by the commit stamp it carries, compared with the table's. Replaying
// an older one would write over later changes, hence set aside rather than applied.
inline constexpr const char* kMsgStaleJournalSetAside =
    "A journal of a change older than the table's last commit was set aside: it was not applied";
// Past the decision the change counts as made even though its write-back failed. The text says
// committed first, so that the user does not enter the same change a second time.
inline constexpr const char* kMsgCommitLeftForOpen =
    "The change is committed; its files are finished by the next open of the table";
// For a user who cannot write and so cannot finish the change; one opening with write access is
// enough to clear the state.
inline constexpr const char* kMsgOpenForWritingOnce =
    "A committed change of the table is unfinished: open the table for writing once";

// ---- records -----------------------------------------------------------------------------
inline constexpr const char* kMsgRecordNotExists = "Record #%s not exists";
inline constexpr const char* kMsgRecordDeleted = "Record/key deleted";
inline constexpr const char* kMsgCheckSum = "Check sum error";
inline constexpr const char* kMsgAutoIncCorrupted = "AutoInc field corrupted";
inline constexpr const char* kMsgIntegerOverflow = "Integer overflow";
// The quotes around the name are part of the format, so the argument is the bare field name. The
// same holds for the other field texts here that have \"%s\".
inline constexpr const char* kMsgValueRequired = "Value required for field: \"%s\"";
inline constexpr const char* kMsgBlobDamaged = "Blob chain of field \"%s\" is damaged";
inline constexpr const char* kMsgInvalidCursor = "Invalid cursor data";

// ---- fields and values ---------------------------------------------------------------------
inline constexpr const char* kMsgTypeNotImplemented = "Field type not implemented";
inline constexpr const char* kMsgFieldNotExists = "Field \"%s\" does not exists";
inline constexpr const char* kMsgIndexOutOfBounds = "Index out of bounds";
inline constexpr const char* kMsgInvalidName = "Invalid name";
inline constexpr const char* kMsgInvalidValue = "Invalid value";
// The placeholder ends the sentence without quotes or a colon, so the argument must read on from
// it by itself.
inline constexpr const char* kMsgTypeCast = "Invalid type cast %s";
inline constexpr const char* kMsgBounds = "Value violates subrange bounds %s";
inline constexpr const char* kMsgIncompatible = "Field \"%s\" and value has incompatible types";
inline constexpr const char* kMsgNotSupported = "Not supported operation";
inline constexpr const char* kMsgAssignAutoInc = "Can not assign an autoincrement field";

// ---- restructuring ---------------------------------------------------------------------------
inline constexpr const char* kMsgParameters = "Field parameters are not defined";
// The argument is the first size refused, not the largest accepted: with 256 the text says that
// the size must be less than 256, so 255 still passes.
inline constexpr const char* kMsgSizeLess = "Field size must be less %s";
inline constexpr const char* kMsgSizeGreater = "Field size must be greater 0";
inline constexpr const char* kMsgFieldDuplicated = "Field duplicated: \"%s\"";
inline constexpr const char* kMsgAutoIncExists = "AutoInc field already exists";
// Takes two arguments, the value first and the record number second. Both are %s, so swapped
// arguments would still format and merely report the wrong record.
inline constexpr const char* kMsgInvalidAutoInc = "Invalid AutoInc value %s, record #\"%s\"";
inline constexpr const char* kMsgSpace = "Insufficient disk space for this operation";

// ---- index files --------------------------------------------------------------------------------
inline constexpr const char* kMsgIndexMustNotBeOpened = "Index must not be opened";
inline constexpr const char* kMsgIndexMustBeOpened = "Index must be opened";
inline constexpr const char* kMsgIndexMustBeEmpty = "Index must be empty";
inline constexpr const char* kMsgCompareNotAssigned = "Property \"xCompareKeysFunc\" is not assigned";
inline constexpr const char* kMsgIndexCorrupt = "Index file is corrupt";
// Kept apart from kMsgHeaderLocked, so that the user sees whether the table or one of its index
// files is held.
inline constexpr const char* kMsgIndexHeaderLocked = "Index header is locked by another user";
inline constexpr const char* kMsgInvalidKeySize = "Invalid key size";
inline constexpr const char* kMsgInvalidBlockSize = "Invalid block size";
inline constexpr const char* kMsgInvalidBalanceMode = "Invalid balance mode";
// This text and the next name the operation under way rather than a fault, so they do not explain
// a failure on their own.
inline constexpr const char* kMsgReadingData = "Reading data";
inline constexpr const char* kMsgWritingData = "Writing data";

}  // namespace qx
