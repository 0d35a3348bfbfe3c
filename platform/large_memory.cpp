#include "platform/large_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace qx::platform {

void TLargeBlockFree::operator()(char* block) const { std::free(block); }

TLargeBlock AllocateLargeBlock() {
  void* p = std::aligned_alloc(kLargeBlockSize, kLargeBlockSize);
  if (!p) throw std::bad_alloc();
  AdviseHugePages(p, kLargeBlockSize);
  return TLargeBlock(static_cast<char*>(p));
}

std::uint64_t AvailablePhysicalMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void AdviseHugePages(void* block, std::size_t bytes) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace qx::platform
