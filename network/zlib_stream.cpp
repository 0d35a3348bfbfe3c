/*
 * Codes whole blocks as zlib streams and back, on a state that is set up at first use and reset
 * for each later block. Both directions run the same loop: hand over input, make room in out, call
 * zlib and add what it wrote to produced. Compression raises an error on failure, while inflation
 * answers with a result code, which the one-shot ZlibInflate turns into true, false or an error.
 */
#include "network/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "foundation/object.h"

namespace qx {

namespace {
constexpr char kInvalidData[] = "Invalid compressed data";
constexpr int kLevel = 9;
// The first room given to an inflated block; it grows by doubling.
constexpr std::size_t kFirstInflateRoom = 16 * 1024;

[[noreturn]] void CompressionFailed() { RaiseQXErrorMsg("Compress", nullptr, "Compression failed"); }
}  // namespace

// zlib's internal state points back at its z_stream, so Z must keep one address; holding State on
// the heap ensures that. The zeroed Z selects zlib's default allocator.
struct TQXDeflater::State {
  z_stream Z{};
  // True only while Z holds memory from deflateInit, so that the memory is freed once and never
  // before it exists.
  bool Ready = false;
  ~State() {
    if (Ready) deflateEnd(&Z);
  }
};

TQXDeflater::TQXDeflater() : state_(std::make_unique<State>()) {}
// Defined here because deleting State needs its full type, which the header only declares.
TQXDeflater::~TQXDeflater() = default;

void TQXDeflater::Compress(const void* data, std::size_t size, std::vector<std::uint8_t>& out) {
  z_stream& z = state_->Z;
  if (!state_->Ready) {
    if (deflateInit(&z, kLevel) != Z_OK) CompressionFailed();
    state_->Ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    CompressionFailed();
  }
  // Room for the bound usually lets one pass finish; a larger capacity left by an earlier block is
  // used without a new allocation.
  out.resize(std::max<std::size_t>(out.capacity(), deflateBound(&z, static_cast<uLong>(size))));
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = 0;
  std::size_t produced = 0;
  // zlib counts in 32-bit units; larger blocks go in piece by piece, and the
  // result is the same single stream.
  std::size_t inLeft = size;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
      inLeft -= z.avail_in;
    }
    if (produced == out.size()) out.resize(out.size() * 2 + 64);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    uInt before = z.avail_out;
    // Z_FINISH starts with the call that gets the last piece and then stays, since inLeft never
    // rises again. With size 0 it is passed at once and gives a complete stream of no data.
    rc = deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += before - z.avail_out;
    // Z_BUF_ERROR is not fatal: this call could make no progress, and the next turn offers more
    // input or room.
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  if (rc != Z_STREAM_END) {
    // A state that failed midway is not reused.
    deflateEnd(&z);
    // The next call then starts with deflateInit, and the destructor does not free the state
    // twice.
    state_->Ready = false;
    out.clear();
    CompressionFailed();
  }
  out.resize(produced);
}

struct TQXInflater::State {
  z_stream Z{};
  bool Ready = false;
  ~State() {
    if (Ready) inflateEnd(&Z);
  }
};

TQXInflater::TQXInflater() : state_(std::make_unique<State>()) {}
TQXInflater::~TQXInflater() = default;

TQXInflateResult TQXInflater::Inflate(const void* data, std::size_t size, std::size_t maxSize,
                                      std::vector<std::uint8_t>& out,
                                      const std::function<bool(std::size_t)>& mayGrow) {
  z_stream& z = state_->Z;
  if (!state_->Ready) {
    if (inflateInit(&z) != Z_OK) {
      out.clear();
      return TQXInflateResult::Invalid;
    }
    state_->Ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    out.clear();
    return TQXInflateResult::Invalid;
  }
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = 0;
  std::size_t inLeft = size;
  // The room is bounded by the limit (plus one byte, to see it passed), so a
  // small stream from a peer cannot make it grow further.
  const std::size_t roomLimit = maxSize < SIZE_MAX ? maxSize + 1 : maxSize;
  // With maxSize 40000 and an empty out the room goes 16384, 32768, 40001; with maxSize 100 it is
  // 101 from the start.
  const std::size_t firstRoom = std::min(std::max(out.capacity(), kFirstInflateRoom), roomLimit);
  // Shrinking a vector keeps its memory, so a capacity above firstRoom is what counts here.
  if (mayGrow && !mayGrow(std::max(out.capacity(), firstRoom))) {
    out.clear();
    return TQXInflateResult::Refused;
  }
  out.resize(firstRoom);
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
      inLeft -= z.avail_in;
    }
    if (produced == out.size()) {
      if (out.size() >= roomLimit) break;
      const std::size_t room = std::min(out.size() * 2, roomLimit);
      if (mayGrow && !mayGrow(out.capacity() + room)) {
        // The stream is left half read, which does no harm because the next call resets it.
        out.clear();
        return TQXInflateResult::Refused;
      }
      out.resize(room);
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    // No progress with all input given: the stream is cut short.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  // Tested before rc: when the room ran out at the limit, rc is still Z_OK and the answer would
  // otherwise be Invalid.
  if (produced > maxSize) {
    out.clear();
    return TQXInflateResult::TooLarge;
  }
  // Bytes left over after the end of the stream make the block invalid too, even if the stream
  // itself was complete.
  if (rc != Z_STREAM_END || z.avail_in != 0 || inLeft != 0) {
    out.clear();
    return TQXInflateResult::Invalid;
  }
  out.resize(produced);
  return TQXInflateResult::Done;
}

void RaiseInvalidCompressedData() { RaiseQXErrorMsg("Decompress", nullptr, kInvalidData); }

std::vector<std::uint8_t> ZlibCompress(const void* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  TQXDeflater().Compress(data, size, out);
  return out;
}

bool ZlibInflate(const void* data, std::size_t size, std::size_t maxSize, std::vector<std::uint8_t>& out) {
  switch (TQXInflater().Inflate(data, size, maxSize, out)) {
    case TQXInflateResult::Done:
      return true;
    // Refused needs a mayGrow function and none is passed above, so in practice false means
    // TooLarge.
    case TQXInflateResult::TooLarge:
    case TQXInflateResult::Refused:
      return false;
    case TQXInflateResult::Invalid:
      break;
  }
  RaiseInvalidCompressedData();
}

}  // namespace qx
