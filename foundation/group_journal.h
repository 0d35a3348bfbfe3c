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
// journals.
//
// The journal file is kept and written over by the next commit: creating
// and removing it would cost a flush of the folder each time. Its header
// carries a state: decided, or done once every file holds its ranges.
//
// Commit order:
//   1. the journal is written over the kept one (state decided) and
//      flushed; only a journal made new also flushes its folder (once for
//      the table's life). The commit holds it exclusively from here to 3;
//   2. each file gets its ranges and its size and is flushed;
//   3. the done mark is written into the header, not flushed; the files'
//      own journals are removed, their folder not flushed (those of files
//      that wrote in place, whose rollback would cut the file, go first,
//      behind a folder flush of their own).
// Why the done mark may wait for the disk:
//   - lost to a crash, it leaves a whole decided journal; writing its ranges
//     again puts back what the files hold already, as long as nothing wrote
//     over those ranges since. That is the rule that follows;
//   - the next commit's step 1 replaces the journal before any file is
//     touched: once it is on the disk the old decision is gone. A crash
//     that tears that write leaves a journal whose checksum fails, and none
//     of the new commit's bytes in the files: the old commit's bytes are on
//     the disk already (2 came before 3);
//   - any other write into the files (a post outside a transaction, a
//     commit through the files' own journals, a structural change) comes
//     after the done mark is on the disk: the writer finds the state done
//     but not known to be on the disk, flushes the journal once and marks
//     it so (Settle); a journal decided and not held is a dead writer's,
//     finished (Recover) before the write. Other users do this under the
//     table's header lock, the committing user before its next such write.
//     The transaction flag in the data file's header is the exception: a
//     hint that the files' own journals confirm, written again by a replay
//     to no harm, so a transaction's start and end wait for no disk for it;
//   - the mark that says the done mark is on the disk ('S') is written
//     after that flush and needs none: lost, it leaves the flushed 'F';
//   - files' own journals that outlive the done mark hold no decision and
//     no start size (the bytes a grouped commit writes in place are in the
//     group journal): rolling them back removes them and touches nothing.
// A journal of the first layout (version 1, no state: removed by its
// commit) that an older build left is finished and removed as before.
//
// Which time a journal belongs to: the commit gives the group's first file
// a stamp one past the one it held (the owner writes it with the file's
// own bytes; a table keeps it in its data file's header), and the journal
// carries that stamp. A journal is the decision still to finish only while
// the file holds the stamp before it (nothing of it written there yet) or
// its own (written, the done mark lost); one put back after later commits
// finds a later stamp, and is set aside (marked done, never replayed).
// Journals of older builds carry none and are taken as before.
//
// Layout (little-endian, signed 64-bit unless stated):
//   0  3  tag "QUG"
//   3  1  version 3
//   4  8  the journal's length, checksum included; bytes of the file past
//         it are left of a longer earlier journal and mean nothing
//  12  1  state: 'D' decided, 'F' done, 'S' done and known on the disk
//  13  8  unsigned: the stamp the commit gives the group's first file
//  21     records: 'F', u16 name length, the file's name (no folder), the
//         size the file takes, the size it had when the commit began (a
//         file longer than that was grown by another user since: its
//         bytes stay); 'B', offset, count, the bytes (into the last 'F');
//         'E' ends them
//  end-4  4  CRC-32 of every byte before it but the state
// Version 2 is the same without the stamp (records from 13); version 1
// without the state either, its length the file's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base_file.h"
#include "platform/files.h"

namespace qx {

// Bounds of what a group journal may ask for: the largest file of a table,
// the longest file name and the most files one commit groups.
inline constexpr std::int64_t kMaxGroupFileSize = std::int64_t{1} << 38;
inline constexpr std::size_t kMaxGroupFileName = 255;
inline constexpr std::size_t kMaxGroupFiles = 1024;

// What the owner of a group (a table) tells a left journal about itself.
struct TQXGroupOwner {
  // The smallest size a file the journal names (no folder) can have, its
  // header's; -1 when the file is not one of the group's. Unset: any plain
  // name of the folder, no smallest size.
  std::function<std::int64_t(const std::string& bareName)> HeaderSize;
  // The stamp the group's first file holds now (see above); unset, the
  // journal's time is not checked.
  std::function<std::uint64_t()> Stamp;
  // Called once a left journal's bytes are in every file and flushed,
  // before the journal is marked done: the owner takes back, on the disk,
  // whatever of its own says that a write-back runs (the journal's bytes
  // may have put it there). Raises when it cannot (the journal stays).
  std::function<void()> Written;
};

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
  // The stamp this commit gives the group's first file (written into it
  // with that file's bytes by the owner).
  void SetStamp(std::uint64_t stamp);

  // Step 1. False when the kept journal is not a done one (a decision the
  // open could not finish, a journal of an older build) or stays held by
  // another user; raises when it cannot be written or flushed, having
  // marked or removed what it wrote (nothing is decided).
  bool Decide();
  // Step 3: the done mark, not flushed; false when it cannot be written (the
  // decided journal stays for the next open). The journal stays held until
  // Keep or the destructor.
  bool Finish();
  // Lets go of the journal (decided or done).
  void Keep();
  // Makes a done mark durable before another write into the group's files:
  // flushed once, then marked as on the disk. False when the journal is not
  // done (decided and left, damaged, of an older build: Recover's) or is
  // held by another user past a short wait; raises when the flush fails.
  // True when there is no journal.
  static bool Settle(const std::string& journalName);

  // What Recover or Inspect found.
  //   kNone      no journal;
  //   kHeld      its owner is alive and holds it;
  //   kUndecided not even its header reached the disk: the commit never
  //              decided and no file was touched;
  //   kDamaged   a header, but not a whole journal (cut short, checksum
  //              wrong, a field out of bounds, a file not the table's, a
  //              size past what the commit could make or below a file's
  //              header): it decides nothing, yet a decided journal
  //              damaged after its write-back began looks the same, so the
  //              files may be torn;
  //   kStale     a whole journal of an earlier time than the files (its
  //              stamp is not theirs): replayed, it would write over later
  //              commits;
  //   kCommitted a whole journal of the files' time: the decision.
  // A done journal is kNone.
  enum class TFound { kNone, kHeld, kUndecided, kDamaged, kStale, kCommitted };
  // Finishes a group journal a dead process left: a whole one is written
  // into its files (through the open file objects fileOf gives, or files
  // opened here), the files' own journals removed and the journal marked
  // done on the disk (one of the first layout removed); a stale one is set
  // aside (marked done on the disk, nothing written); any other that is
  // not done is removed. A done one is settled (Settle) when settle says
  // so. owner bounds what the journal may name and size, and gives its
  // time. Raises when a decided journal cannot be finished (it stays for
  // the next open). Memory stays bounded whatever the journal's size.
  static TFound Recover(const std::string& journalName, const std::function<TQXBaseFile*(const std::string&)>& fileOf,
                        const TQXGroupOwner& owner = {}, bool settle = true);
  // The full names of the files a whole decided journal names (empty for
  // any other), read without holding it: a user about to finish it locks
  // them all first.
  static std::vector<std::string> NamedFiles(const std::string& journalName, const TQXGroupOwner& owner = {});
  // What Recover would find, touching nothing (for a reader that may not
  // write).
  static TFound Inspect(const std::string& journalName, const TQXGroupOwner& owner = {});

 private:
  void PutRecord(char kind, const void* bytes, std::size_t count);
  std::string name_;
  std::string image_;
  platform::TFileHandle handle_ = platform::kInvalidFileHandle;
};

}  // namespace qx
