#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace qx::platform {

void TLargeBlockFree::operator()(char* block) const { std::free(block); }

TLargeBlock AllocateLargeBlock() {
  void* p = std::aligned_alloc(kLargeBlockSize, kLargeBlockSize);
  if (!p) throw std::bad_alloc();
  // Only a request: without huge pages the block works the same.
  madvise(p, kLargeBlockSize, MADV_HUGEPAGE);
  return TLargeBlock(static_cast<char*>(p));
}

}  // namespace qx::platform
