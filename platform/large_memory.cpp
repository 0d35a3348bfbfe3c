#include "platform/large_memory.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void GiveBackLargeBlocks(std::size_t bytes) {
#if defined(__GLIBC__)
  // Setting the threshold also stops the library from moving it, and the
  // trim threshold with it, as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

#if defined(__SANITIZE_ADDRESS__)
#define QX_ASAN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ASAN_ALLOCATOR 1
#endif
#endif
#ifdef QX_ASAN_ALLOCATOR
// The address sanitizer's allocator, which takes the place of the C
// library's in a sanitizer build (its runtime defines this).
extern "C" void __sanitizer_purge_allocator();
#endif

void GiveBackFreeMemory() {
#ifdef QX_ASAN_ALLOCATOR
  __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
  malloc_trim(0);
#endif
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
