// One commit over several files of one folder (a table's data file and its
// index files): their changes are made durable as one decision, so that a
// crash leaves all of them in the old state or all of them in the new one.
//
// The files' own journals (block_manager.h) still carry each transaction
// while it runs: they keep other users out and give the reads their view.
// The commit then writes one group journal beside the first file
// ("<full file name>.QG"), in one write and one flush: every byte range the
// commit writes into every file, with a checksum over all of it. A journal
// whose checksum does not match was never decided: nothing was written into
// the files before it was whole on the disk, so it is dropped and the files'
// own journals roll back as always. A whole one is the decision: the next
// open writes every range again (idempotent) and removes the files' own
// journals before the group journal itself.
//
// Commit order, each step durable before the next begins:
//   1. the group journal is written and flushed, and its folder flushed;
//   2. each file gets its ranges and its size and is flushed;
//   3. the files' own journals and the group journal are removed (those of
//      files that wrote in place, whose rollback would cut the file, go
//      first, behind a folder flush of their own), and the folder flushed.
//
// Layout (little-endian, signed 64-bit unless stated):
//   0  3  tag "QUG"
//   3  1  version 1
//   4  8  the journal's length, checksum included
//  12     records: 'F', u16 name length, the file's name (no folder), the
//         size the file takes, the size it had when the commit began (a
//         file longer than that was grown by another user since: its
//         bytes stay); 'B', offset, count, the bytes (into the last 'F');
//         'E' ends them
//  end-4  4  CRC-32 of everything before it
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/base_file.h"
#include "platform/files.h"

namespace qx {

// Bounds of what a group journal may ask for: the largest file of a table,
// the longest file name and the most files one commit groups.
inline constexpr std::int64_t kMaxGroupFileSize = std::int64_t{1} << 38;
inline constexpr std::size_t kMaxGroupFileName = 255;
inline constexpr std::size_t kMaxGroupFiles = 1024;

class TQXGroupJournal {
 public:
  // For a group whose journal is journalName.
  explicit TQXGroupJournal(std::string journalName);
  ~TQXGroupJournal();
  TQXGroupJournal(const TQXGroupJournal&) = delete;
  TQXGroupJournal& operator=(const TQXGroupJournal&) = delete;

  static std::string NameFor(const std::string& firstFile) { return firstFile + ".QG"; }
  // The folder part of a full file name (with its separator): the files of
  // one group share it.
  static std::string FolderOf(const std::string& fullFileName);

  // A file of the group (full name, in the journal's folder) and what the
  // commit makes of it; AddBytes adds to the file added last.
  void AddFile(const std::string& fullFileName, std::int64_t newSize, std::int64_t sizeAtStart);
  void AddBytes(const void* bytes, std::int64_t count, std::int64_t offset);

  // Step 1. False when the journal's name is taken; raises when it cannot
  // be written or flushed, having removed what it made (nothing is decided).
  bool Decide();
  // Removes the decided journal; the folder is not flushed here.
  bool Remove();
  // Leaves the decided journal for the next open.
  void Keep();

  // What Recover or Inspect found.
  //   kNone      no journal;
  //   kHeld      its owner is alive and holds it;
  //   kUndecided not even its header reached the disk: the commit never
  //              decided and no file was touched;
  //   kDamaged   a header, but not a whole journal (cut short, checksum
  //              wrong, a field out of bounds, a file not the table's): it
  //              decides nothing, yet a decided journal damaged after its
  //              write-back began looks the same, so the files may be torn;
  //   kCommitted a whole journal: the decision.
  enum class TFound { kNone, kHeld, kUndecided, kDamaged, kCommitted };
  // Finishes a group journal a dead process left: a whole one is written
  // into its files (through the open file objects fileOf gives, or files
  // opened here) and removed with the files' own journals; any other is
  // removed. owns says whether a bare file name is one of the table's (a
  // journal naming another is damaged). Raises when a decided journal
  // cannot be finished (it stays for the next open). Memory stays bounded
  // whatever the journal's size.
  static TFound Recover(const std::string& journalName, const std::function<TQXBaseFile*(const std::string&)>& fileOf,
                        const std::function<bool(const std::string&)>& owns = {});
  // What Recover would find, touching nothing (for a reader that may not
  // write).
  static TFound Inspect(const std::string& journalName, const std::function<bool(const std::string&)>& owns = {});

 private:
  void PutRecord(char kind, const void* bytes, std::size_t count);
  std::string name_;
  std::string image_;
  platform::TFileHandle handle_ = platform::kInvalidFileHandle;
};

}  // namespace qx
