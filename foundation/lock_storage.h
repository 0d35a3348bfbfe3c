// The byte ranges a file object has locked while its whole-file cache is in
// use: reads that touch one of them go to the disk, because another process
// may have changed those bytes before this one locked them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace qx {

class TQXLockStorage : public platform::TObject {
 public:
  struct Range {
    std::int64_t Start = -1;
    std::int64_t End = -1;  // one past the last locked byte; -1 marks a free entry
  };

  // Stores [Offset, Offset + Length) in the first free entry; a full array
  // grows by two entries, the second of which stays free. End values that
  // leave the 64-bit range raise EIntOverflow.
  void AddRange(std::int64_t offset, std::int64_t length);
  // Frees the first entry that is exactly this range; nothing else changes.
  void RemoveRange(std::int64_t offset, std::int64_t length);
  // True when [Offset, Offset + Length) shares at least one byte with a
  // recorded range. A read that contains a locked range entirely overlaps it
  // as much as one that starts inside it.
  bool IsLocked(std::int64_t offset, std::int64_t length) const;
  // The file was cut at NewEnd: ranges from there on are freed, ranges
  // across it end there.
  void Truncate(std::int64_t newEnd);
  void Clear() { ranges_.clear(); }

  // Entries of the array, free ones included, and the ones in use.
  std::size_t Capacity() const { return ranges_.size(); }
  std::size_t Count() const;
  const std::vector<Range>& Ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

}  // namespace qx
