#include "network/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "foundation/object.h"

namespace qx {

namespace {
constexpr char kInvalidData[] = "Invalid compressed data";
constexpr int kLevel = 9;
}  // namespace

std::vector<std::uint8_t> ZlibCompress(const void* data, std::size_t size) {
  z_stream z{};
  if (deflateInit(&z, kLevel) != Z_OK) RaiseQXErrorMsg("Compress", nullptr, "Compression failed");
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(size)));
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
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
    rc = deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  deflateEnd(&z);
  if (rc != Z_STREAM_END) RaiseQXErrorMsg("Compress", nullptr, "Compression failed");
  out.resize(produced);
  return out;
}

bool ZlibInflate(const void* data, std::size_t size, std::size_t maxSize, std::vector<std::uint8_t>& out) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) RaiseQXErrorMsg("Decompress", nullptr, kInvalidData);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  std::size_t inLeft = size;
  std::uint8_t chunk[64 * 1024];
  int rc = Z_OK;
  bool tooLarge = false;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
      inLeft -= z.avail_in;
    }
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t got = sizeof chunk - z.avail_out;
    if (got > maxSize - out.size()) {
      tooLarge = true;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
    // No progress with all input given: the stream is cut short.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  bool complete = rc == Z_STREAM_END && z.avail_in == 0 && inLeft == 0;
  inflateEnd(&z);
  if (tooLarge) {
    out.clear();
    return false;
  }
  if (!complete) {
    out.clear();
    RaiseQXErrorMsg("Decompress", nullptr, kInvalidData);
  }
  return true;
}

}  // namespace qx
