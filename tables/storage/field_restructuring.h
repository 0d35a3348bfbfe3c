// Helpers of the field restructuring (AddField, DropField, AlterField of
// TQXEditDataArray) that tests and the packing code share.
//
// A rebuilt table is written beside the old one under the table's base
// name with "###" appended (QS, QD and, when new blob chains are needed,
// QE), each file flushed. Then a one-byte ready mark "<base>###.QR" is
// written and flushed: from that moment the rebuild counts as done. The
// switch renames the new QD, QE and QS over the old ones (rename replaces
// atomically; the old file is never deleted first) and removes the mark.
// Opening a table finishes a switch whose ready mark exists, or deletes
// the "###" files of a rebuild that never got its mark, so an interrupted
// operation leaves exactly the old or the new table.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

inline constexpr const char* kRebuildSuffix = "###";
inline constexpr const char* kRebuildReadyExt = "QR";
// Bit 0 of the ready mark: the new table has no blob field, so the old QE
// file goes when the switch is done.
inline constexpr std::uint8_t kRebuildDropsQE = 1;

// Field name as stored: its first 31 characters, upper case.
std::string NormalizeFieldName(const std::string& name);

// Finishes (ready mark present) or discards the rebuild of the table whose
// full base name (folder and name, no extension) is given.
void RecoverTableRebuild(const std::string& base);
// Writes the ready mark and performs the switch.
void CommitTableRebuild(const std::string& base, std::uint8_t flags);
// Deletes the "###" files of an unfinished rebuild.
void DiscardTableRebuild(const std::string& base);

// Flushes a closed file to the disk (no-op when it does not exist).
bool FlushClosedFile(const std::string& fileName);

}  // namespace qx

namespace qx {

// Replaces a closed disk file's contents in one step: the bytes go to a
// sibling temporary file, which is flushed and renamed over the file.
// False when any step fails (the old file is then untouched).
bool ReplaceFileContents(const std::string& fileName, const void* data, std::size_t size);

}  // namespace qx
