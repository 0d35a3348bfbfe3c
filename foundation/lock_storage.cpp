/*
 * Keeps an array of half-open byte ranges in which freed entries are marked with -1 and reused, so
 * only Clear makes the array shorter. Ranges are neither merged nor checked for duplicates: one
 * added twice takes two entries and needs two removals.
 */
#include "foundation/lock_storage.h"

#include "platform/os_error.h"

namespace qx {

void TQXLockStorage::AddRange(std::int64_t offset, std::int64_t length) {
  const std::int64_t end = platform::CheckedAdd(offset, length);
  for (Range& r : ranges_)
    if (r.Start == -1 && r.End == -1) {
      r = {offset, end};
      return;
    }
  ranges_.push_back({offset, end});
  ranges_.push_back({});
}

void TQXLockStorage::RemoveRange(std::int64_t offset, std::int64_t length) {
  const std::int64_t end = platform::CheckedAdd(offset, length);
  for (Range& r : ranges_)
    if (r.Start == offset && r.End == end) {
      r = {};
      return;
    }
}

bool TQXLockStorage::IsLocked(std::int64_t offset, std::int64_t length) const {
  if (length <= 0) return false;
  const std::int64_t end = platform::CheckedAdd(offset, length);
  // Ranges that merely touch do not overlap: with [10, 20) locked, a read starting at 20 is not
  // locked.
  for (const Range& r : ranges_)
    if (r.End != -1 && offset < r.End && r.Start < end) return true;
  return false;
}

void TQXLockStorage::Truncate(std::int64_t newEnd) {
  for (Range& r : ranges_) {
    if (r.End == -1) continue;
    // With newEnd 15, [10, 20) becomes [10, 15) and [15, 30) is freed.
    if (r.Start >= newEnd)
      r = {};
    else if (r.End > newEnd)
      r.End = newEnd;
  }
}

std::size_t TQXLockStorage::Count() const {
  std::size_t n = 0;
  for (const Range& r : ranges_) n += r.End != -1;
  return n;
}

}  // namespace qx
