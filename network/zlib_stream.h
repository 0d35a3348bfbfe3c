// Whole-block zlib streams (RFC 1950) for network frames and structure
// images: deflate at level 9 with zlib's default window and memory, and an
// inflate that stops at a limit, so that a small stream from a peer cannot
// make the receiver allocate without bound.
//
// Every block is one complete stream of its own. A connection codes many
// small frames, so it keeps one deflater and one inflater and resets them
// between blocks: setting a level-9 state up costs far more than coding a
// short frame, and a reset gives the same bytes as a new state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <vector>

namespace qx {

enum class TQXInflateResult {
  Done,
  // The inflated data would pass the limit.
  TooLarge,
  // The bytes are no complete zlib stream.
  Invalid,
  // The room the inflated data needs was refused (mayGrow answered false).
  Refused,
};

class TQXDeflater {
 public:
  TQXDeflater();
  ~TQXDeflater();
  TQXDeflater(const TQXDeflater&) = delete;
  TQXDeflater& operator=(const TQXDeflater&) = delete;

  // One complete stream of size bytes into out (its size is the stream's);
  // raises the library error when zlib fails.
  void Compress(const void* data, std::size_t size, std::vector<std::uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class TQXInflater {
 public:
  TQXInflater();
  ~TQXInflater();
  TQXInflater(const TQXInflater&) = delete;
  TQXInflater& operator=(const TQXInflater&) = delete;

  // Inflates one complete stream into out (its size is the data's); out is
  // left empty unless the answer is Done. mayGrow (when given) is asked
  // before out takes room, with the bytes out is about to hold: the room
  // before and after a growth both, since the two live together while it
  // grows.
  TQXInflateResult Inflate(const void* data, std::size_t size, std::size_t maxSize, std::vector<std::uint8_t>& out,
                           const std::function<bool(std::size_t)>& mayGrow = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Raises the library error "Invalid compressed data".
[[noreturn]] void RaiseInvalidCompressedData();

// One complete stream of size bytes; raises the library error when zlib
// fails.
std::vector<std::uint8_t> ZlibCompress(const void* data, std::size_t size);

// Inflates one complete stream into out. Answers false, leaving out empty,
// when the inflated data would pass maxSize bytes; raises the library error
// ("Invalid compressed data") for bytes that are no complete zlib stream.
bool ZlibInflate(const void* data, std::size_t size, std::size_t maxSize, std::vector<std::uint8_t>& out);

}  // namespace qx
