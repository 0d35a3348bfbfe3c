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

// From now on, for the whole process, every block of more than bytes is
// mapped from the system on its own and given back to it when freed. The
// C library's own rule raises that size to the largest block freed so far
// (up to 32 MB) and lets each of its per-thread arenas keep freed memory
// of twice that: a server whose many session threads once carried large
// requests would keep gigabytes while it idles, however well it bounds
// what it holds. Only a request: an allocator that manages its memory
// otherwise (a sanitizer's) takes no note of it.
void GiveBackLargeBlocks(std::size_t bytes);

// Asks the allocator to give the memory freed within its pools back to the
// system: blocks below that size are carved from pools that keep what is
// freed in their middle. It walks every pool, so a caller does it now and
// then, not at every free.
void GiveBackFreeMemory();

// The physical memory free now, in bytes; 0 when the system does not say.
std::uint64_t AvailablePhysicalMemory();

// Room for count elements in an empty vector, behind huge pages when large.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  if (count * sizeof(T) >= kLargeBlockSize) AdviseHugePages(v.data(), count * sizeof(T));
}

}  // namespace qx::platform
