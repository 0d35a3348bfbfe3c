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

void AdviseHugePages(void* block, std::size_t bytes) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace qx::platform
