// Raw memory routines: the only way the library allocates, frees, copies,
// compares, shifts, fills and searches blocks of bytes.
//
// A block variable is either null or a live block; FreeMemBlock sets it back
// to null. Sizes are 64-bit counts; a size of 0 or less allocates nothing.
// Allocation failure throws std::bad_alloc (the platform's out-of-memory
// error).
#pragma once

#include <cstdint>

namespace qx {

// Frees the block in p (if any), then allocates size bytes into p when
// size > 0 (content undefined); otherwise p stays null.
void AllocMemBlock(void*& p, std::int64_t size);
// A new block of size bytes, or nullptr when size <= 0.
void* GetMemBlock(std::int64_t size);
// Frees the block in p when it is not null and sets p to null.
void FreeMemBlock(void*& p);

// The Windows global-heap pair. Blocks come from the same allocator as
// GetMemBlock here; they are kept apart only so callers can say which heap a
// block belongs to.
void* GlobalAllocBlock(std::int64_t size);
void GlobalFreeBlock(void*& p);

// Copies count bytes from source to dest; overlapping areas behave as a
// move. Note the order: source first.
void CopyMemBlock(const void* source, void* dest, std::int64_t count);
// -1, 0 or 1 from the first differing byte compared unsigned; 0 when a or b
// is null or count is 0.
int CompareMemBlock(const void* a, const void* b, std::int64_t count);
// The same over count unsigned 16-bit words.
int CompareWordBlock(const void* a, const void* b, std::int64_t count);
// Moves the count bytes at p to p + delta (MoveBlockUp) or p - delta
// (MoveBlockDown); overlapping areas are safe. Nothing happens when p, delta
// or count is 0.
void MoveBlockUp(void* p, std::int64_t delta, std::int64_t count);
void MoveBlockDown(void* p, std::int64_t delta, std::int64_t count);
// Fill routines do nothing for a null p or count <= 0.
void ZeroMemBlock(void* p, std::int64_t count);
// True when all count bytes are 00h; also true for count 0 or a null p.
bool IsZeroMemBlock(const void* p, std::int64_t count);
void FillMemBlock(void* p, std::int64_t count, std::uint8_t value);
void FillMemBlockFF(void* p, std::int64_t count);
// First byte equal to value among the count bytes, or nullptr.
void* FindByteInBlock(const void* p, std::int64_t count, std::uint8_t value);
// Replaces every byte equal to oldValue by newValue; true when one was.
bool ReplaceByteInBlock(void* p, std::uint32_t count, std::uint8_t oldValue, std::uint8_t newValue);
// Available physical memory in bytes.
std::uint64_t GetAvailPhysMemory();

}  // namespace qx
