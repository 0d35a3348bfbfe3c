// Whole-block zlib streams (RFC 1950) for network frames and structure
// images: deflate at level 9 with zlib's default window and memory, and an
// inflate that stops at a limit, so that a small stream from a peer cannot
// make the receiver allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx {

// One complete stream of size bytes; raises the library error when zlib
// fails.
std::vector<std::uint8_t> ZlibCompress(const void* data, std::size_t size);

// Inflates one complete stream into out. Answers false, leaving out empty,
// when the inflated data would pass maxSize bytes; raises the library error
// ("Invalid compressed data") for bytes that are no complete zlib stream.
bool ZlibInflate(const void* data, std::size_t size, std::size_t maxSize, std::vector<std::uint8_t>& out);

}  // namespace qx
