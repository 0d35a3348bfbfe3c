// TQXTableRebuild: the one way a table's files are replaced. Every
// structural change (adding, dropping and altering a field, a new code page,
// identity or password, packing, a format update) builds the new files
// beside the table under its base name with "###" appended and switches to
// them; no change ever rewrites a table file in place.
//
// The order on a disk device, each step durable before the next:
//   1. The rebuild mark "<base>###.QR" is created empty and held open
//      without sharing for the whole rebuild. While it is held, a second
//      process leaves the rebuild files alone.
//   2. The new QS, QD and QE files are written under the "###" name.
//   3. Each new file is flushed and held open without sharing (so that
//      nobody opens the table while its files are being switched), the
//      folder is flushed.
//   4. The mark gets one byte (bit 0: the new table has no QE file) and is
//      flushed, and so is the folder: from here on the rebuild counts as
//      done.
//   5. The new QD, QE and QS are renamed over the old ones (a rename
//      replaces in one step; QS last), an old QE the new table does not
//      need is deleted, the folder is flushed, the new files are closed and
//      the mark is deleted.
// Opening a table (RecoverTableRebuild) finishes steps 5 when it finds a
// mark with its byte that nobody holds, and deletes the "###" files of a
// rebuild that never got that far, so a killed process leaves exactly the
// old table or the new one.
//
// On the memory device there is no crash to survive: the new images are
// built in memory and replace the table's images at the switch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/scope_guards.h"
#include "tables/storage/table_files.h"

namespace qx {

class TQXDataArray;

inline constexpr const char* kRebuildSuffix = "###";
inline constexpr const char* kRebuildMarkExt = "QR";
// Bit 0 of the rebuild mark's byte: the new table has no blob field, so the
// old QE file goes when the switch is done.
inline constexpr std::uint8_t kRebuildDropsQE = 1;

// One blob field whose chains a record rewrite copies into the new QE file.
struct TQXChainCopy {
  std::string Name;              // for the damage message
  std::int64_t SlotOffset = 0;   // of the blob reference in the new record
  std::int64_t BlockSize = 0;    // QE block size of the field's chains
  bool Scrambled = false;
  // Given the payload bytes of each block (as stored), changes them in
  // place; empty copies the bytes unchanged.
  std::function<void(std::uint8_t* payload, std::uint32_t count)> Recode;
};

// How every record of the old QD file becomes a record of the new one.
struct TQXRecordRewrite {
  std::int64_t OldSize = 0;
  std::int64_t NewSize = 0;
  // Writes the new record (NewSize bytes) for an old one; recNo counts the
  // old records from 1 in file order. Empty copies the record unchanged
  // (OldSize equal to NewSize).
  std::function<void(const std::uint8_t* in, std::int64_t recNo, std::uint8_t* out)> Convert;
  // Records carrying the deletion mark are left out (packing).
  bool DropMarked = false;
  // Blob chains copied into a new QE file, with new references in the
  // records; when empty the records keep their references and the QE file
  // is not rewritten.
  std::vector<TQXChainCopy> Chains;
  // The table's codec (QS header), for the blob references in the records.
  TQXPermutation Permutation{};
  std::uint8_t Key = 0;
  bool Invert = false;
  void SetCodec(const TQSHeader& header) {
    Permutation = header.Permutation;
    Key = header.KeyByte();
    Invert = header.Inverted();
  }
};

class TQXTableRebuild {
 public:
  // Begins a rebuild of the table, which the caller holds without sharing:
  // what an earlier rebuild left behind is finished or discarded and the
  // rebuild mark taken. method names the errors raised through the table.
  TQXTableRebuild(TQXDataArray& table, const char* method);
  // Deletes the new files unless the switch ran.
  ~TQXTableRebuild();
  TQXTableRebuild(const TQXTableRebuild&) = delete;
  TQXTableRebuild& operator=(const TQXTableRebuild&) = delete;

  // The new file of an extension ("QS", "QD", "QE"), created empty on the
  // first call and open for writing until the switch.
  TQXFile& NewFile(const std::string& ext);
  // A whole new file.
  void WriteNewFile(const std::string& ext, const std::vector<std::uint8_t>& bytes);
  // The new QD file: the header, then the old records of oldQD through the
  // rewrite; with chains, the new QE file from oldQE as well. The header
  // takes the commit stamp one past oldQD's (table_files.h), whatever the
  // given one holds: a rebuild is a change a left journal must not be
  // replayed over, and its stamp must never go back.
  void RewriteRecords(TQXFile& oldQD, TQXFile* oldQE, const TQDHeader& header, const TQXRecordRewrite& rewrite);
  // A copy of the old QD file with a new header (the records unchanged),
  // its stamp moved on as above.
  void CopyRecords(TQXFile& oldQD, const TQDHeader& header, std::int64_t recordSize);
  // The stamp a new QD file replacing oldQD takes: one past oldQD's (0 when
  // it holds no readable header).
  static std::uint64_t NextStamp(TQXFile& oldQD);

  // A temporary table writes the new files itself (the typed conversion of
  // AlterField): it takes the rebuild's base name and device, and the
  // rebuild writes its first images through the table's own file objects.
  std::string NewTableName() const;
  void PlaceImage(TQXDataArray& temporary, const std::string& ext, const std::vector<std::uint8_t>& bytes);
  // Takes over what the closed temporary table wrote.
  void AdoptTable(TQXDataArray& temporary);

  // The new table has no QE file: the old one goes with the switch.
  void DropQE() { dropQE_ = true; }
  // Makes the new files the table's (see the header comment). The table's
  // own files must be closed.
  void Switch();

 private:
  class TOutput;
  struct NewFileEntry {
    std::string Ext;
    std::unique_ptr<TQXFile> File;
  };
  NewFileEntry* Find(const std::string& ext);
  void CopyChain(TQXFile& oldQE, TOutput& newQE, const TQXRecordRewrite& rw, const std::uint8_t* inverse,
                 const TQXChainCopy& chain, std::uint8_t* record, std::int64_t oldQESize,
                 std::vector<std::uint8_t>& block);
  [[noreturn]] void Fail();
  void SwitchOnDisk();
  void SwitchInMemory();
  void Discard();

  TQXDataArray& table_;
  const char* method_;
  std::string base_;     // folder and name of the table, no extension
  std::string newBase_;  // base_ + "###"
  bool memory_ = false;
  bool dropQE_ = false;
  bool switched_ = false;
  bool decided_ = false;
  TQXOwnedHandle mark_;
  std::vector<NewFileEntry> files_;
};

// Finishes (a complete mark) or discards (no mark, or one without its
// byte) what a rebuild of the table at base (folder and name, no extension)
// left; nothing while another process holds the mark.
void RecoverTableRebuild(const std::string& base);

}  // namespace qx
