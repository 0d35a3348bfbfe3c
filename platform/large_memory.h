// Large blocks of memory for data gathered in bulk (a transaction's journal
// pages): aligned to kLargeBlockSize and, where the system offers them,
// backed by huge pages, so that filling a block takes one page fault rather
// than hundreds.
#pragma once

#include <cstddef>
#include <memory>

namespace qx::platform {

inline constexpr std::size_t kLargeBlockSize = std::size_t(2) << 20;

struct TLargeBlockFree {
  void operator()(char* block) const;
};
using TLargeBlock = std::unique_ptr<char[], TLargeBlockFree>;

// kLargeBlockSize bytes, contents undefined; raises std::bad_alloc when
// there is no room.
TLargeBlock AllocateLargeBlock();

}  // namespace qx::platform
