/*
 * Puts the C runtime's allocation and byte routines behind 64-bit counts. Blocks come from malloc
 * and go back through free, so a block made here must not be released by another allocator. Null
 * pointers and counts of 0 or less are answered before the C routine is reached, because a
 * negative count cast to size_t would become a huge length.
 */
#include "foundation/raw_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/large_memory.h"

namespace qx {

void* GetMemBlock(std::int64_t size) {
  if (size <= 0) return nullptr;
  // Where size_t has 32 bits, the cast below would cut a request for 2^32 + 16 bytes down to 16
  // and return a block far too short.
  if (static_cast<std::uint64_t>(size) > SIZE_MAX) throw std::bad_alloc();
  void* p = std::malloc(static_cast<std::size_t>(size));
  if (!p) throw std::bad_alloc();
  return p;
}

void AllocMemBlock(void*& p, std::int64_t size) {
  // Freeing first also sets p to null, so if the allocation then throws, p does not point at the
  // released block. The old content is not carried over.
  FreeMemBlock(p);
  p = GetMemBlock(size);
}

void FreeMemBlock(void*& p) {
  if (!p) return;
  std::free(p);
  p = nullptr;
}

void* GlobalAllocBlock(std::int64_t size) { return GetMemBlock(size); }

void GlobalFreeBlock(void*& p) { FreeMemBlock(p); }

void CopyMemBlock(const void* source, void* dest, std::int64_t count) {
  if (count <= 0 || !source || !dest || source == dest) return;
  std::memmove(dest, source, static_cast<std::size_t>(count));
}

int CompareMemBlock(const void* a, const void* b, std::int64_t count) {
  if (!a || !b || count <= 0) return 0;
  int r = std::memcmp(a, b, static_cast<std::size_t>(count));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareWordBlock(const void* a, const void* b, std::int64_t count) {
  if (!a || !b || count <= 0) return 0;
  auto* pa = static_cast<const unsigned char*>(a);
  auto* pb = static_cast<const unsigned char*>(b);
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint16_t wa, wb;
    // Here count is in words, so 2 * count bytes are read. Copying through memcpy lets the blocks
    // start at odd addresses. The words are in machine order: on a little-endian machine the bytes
    // 00 01 (256) rank above FF 00 (255), the opposite of CompareMemBlock.
    std::memcpy(&wa, pa + 2 * i, 2);
    std::memcpy(&wb, pb + 2 * i, 2);
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return 0;
}

void MoveBlockUp(void* p, std::int64_t delta, std::int64_t count) {
  if (!p || delta == 0 || count <= 0) return;
  auto* b = static_cast<unsigned char*>(p);
  std::memmove(b + delta, b, static_cast<std::size_t>(count));
}

void MoveBlockDown(void* p, std::int64_t delta, std::int64_t count) {
  if (!p || delta == 0 || count <= 0) return;
  auto* b = static_cast<unsigned char*>(p);
  std::memmove(b - delta, b, static_cast<std::size_t>(count));
}

void ZeroMemBlock(void* p, std::int64_t count) { FillMemBlock(p, count, 0); }

bool IsZeroMemBlock(const void* p, std::int64_t count) {
  if (!p || count <= 0) return true;
  auto* b = static_cast<const unsigned char*>(p);
  for (std::int64_t i = 0; i < count; ++i)
    if (b[i]) return false;
  return true;
}

void FillMemBlock(void* p, std::int64_t count, std::uint8_t value) {
  if (!p || count <= 0) return;
  std::memset(p, value, static_cast<std::size_t>(count));
}

void FillMemBlockFF(void* p, std::int64_t count) { FillMemBlock(p, count, 0xFF); }

void* FindByteInBlock(const void* p, std::int64_t count, std::uint8_t value) {
  if (!p || count <= 0) return nullptr;
  return const_cast<void*>(std::memchr(p, value, static_cast<std::size_t>(count)));
}

bool ReplaceByteInBlock(void* p, std::uint32_t count, std::uint8_t oldValue, std::uint8_t newValue) {
  if (!p || count == 0) return false;
  auto* b = static_cast<unsigned char*>(p);
  bool replaced = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (b[i] == oldValue) {
      b[i] = newValue;
      replaced = true;
    }
  }
  return replaced;
}

std::uint64_t GetAvailPhysMemory() { return platform::AvailablePhysicalMemory(); }

}  // namespace qx
