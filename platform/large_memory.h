// Large blocks of memory for data gathered in bulk (a transaction's journal
// pages): aligned to kLargeBlockSize and, where the system offers them,
// backed by huge pages, so that filling a block takes one page fault rather
// than hundreds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qx::platform {

inline constexpr std::size_t kLargeBlockSize = std::size_t(2) << 20;

struct TLargeBlockFree {
  void operator()(char* block) const;
};
using TLargeBlock = std::unique_ptr<char[], TLargeBlockFree>;

// kLargeBlockSize bytes, contents undefined; raises std::bad_alloc when
// there is no room.
TLargeBlock AllocateLargeBlock();

// Asks for huge pages behind the whole pages of [block, block + bytes): a
// large image filled from its start then takes a page fault per huge page.
// Only a request: without huge pages the memory works the same.
void AdviseHugePages(void* block, std::size_t bytes);

// The physical memory free now, in bytes; 0 when the system does not say.
std::uint64_t AvailablePhysicalMemory();

// Room for count elements in an empty vector, behind huge pages when large.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  if (count * sizeof(T) >= kLargeBlockSize) AdviseHugePages(v.data(), count * sizeof(T));
}

}  // namespace qx::platform
