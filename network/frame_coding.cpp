/*
 * Turns messages into frames and back, using state kept per connection: two flags, a substitution
 * table with its inverse, a deflater, an inflater and one scratch vector. SetFromAnswer or Choose
 * sets the flags and tables, and both ends must agree on them before coded frames flow. Outgoing
 * messages pass through WriteFrame and EncodeFrame to the send callback; incoming bytes go from
 * the socket through ReadFrame into DecodeBody, which leaves the message in the same buffer. Both
 * directions share scratch_, so one instance can code or decode only one frame at a time.
 */
#include "network/frame_coding.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "foundation/byte_order.h"
#include "network/sockets.h"
#include "network/zlib_stream.h"
#include "tables/storage/block_codec.h"

namespace qx {

bool ParseHello(const std::string& text, TQXHello& out) {
  // Exactly 32 characters keep each two-character read below inside the text.
  if (text.size() != 2 * kHelloSize) return false;
  for (int i = 0; i < kHelloSize; ++i) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, v, 16);
    // Checking p refuses a pair that is only partly hexadecimal: for "1g" from_chars succeeds with
    // 1 but stops at the g.
    if (ec != std::errc() || p != text.data() + 2 * i + 2) return false;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// Needs 256 readable bytes. With 256 entries and 256 possible values, no repeat already means that
// no value is missing.
bool IsPermutation(const std::uint8_t* table) {
  std::array<bool, 256> seen{};
  for (int i = 0; i < 256; ++i) {
    if (seen[table[i]]) return false;
    seen[table[i]] = true;
  }
  return true;
}

void TQXFrameCoding::Reset() {
  SubstituteBytes = false;
  CompressFrames = false;
}

bool TQXFrameCoding::SetFromAnswer(const TQXGreetingAnswer& answer) {
  if (!IsPermutation(answer.data() + 2)) return false;
  SubstituteBytes = answer[0] != 0;
  CompressFrames = answer[1] != 0;
  std::copy(answer.begin() + 2, answer.end(), SubstitutionTable.begin());
  // The inverse must be rebuilt whenever the table changes, since DecodeBody reads only the
  // inverse.
  InvertPermutation(SubstitutionTable.data(), InverseTable.data());
  return true;
}

// The table must be a permutation: the peer's SetFromAnswer refuses the answer otherwise.
void TQXFrameCoding::Choose(bool substitute, bool compress, const std::array<std::uint8_t, 256>& table) {
  SubstituteBytes = substitute;
  CompressFrames = compress;
  SubstitutionTable = table;
  InvertPermutation(SubstitutionTable.data(), InverseTable.data());
}

TQXGreetingAnswer TQXFrameCoding::Answer() const {
  TQXGreetingAnswer a{};
  a[0] = SubstituteBytes ? 1 : 0;
  a[1] = CompressFrames ? 1 : 0;
  std::copy(SubstitutionTable.begin(), SubstitutionTable.end(), a.begin() + 2);
  return a;
}

bool TQXFrameCoding::EncodeFrame(TQXDynamicBuffer& buffer, std::int64_t& frameLength) {
  std::int64_t n = buffer.GetPosition();
  if (CompressFrames) {
    deflater_.Compress(buffer.GetDataStart(), static_cast<std::size_t>(n), scratch_);
    n = static_cast<std::int64_t>(scratch_.size());
    buffer.SetSize(n);
    buffer.SetEndOffset(n);
    buffer.Write(scratch_.data(), n);
    // Only after the copy above, as this may free the bytes; n already holds the deflated size.
    TrimScratch();
  }
  if (SubstituteBytes) TranslateBytes(buffer.GetDataStart(), SubstitutionTable.data(), static_cast<std::size_t>(n));
  // The largest body is 4294967291 bytes, which with the prefix gives 4294967295. On false the
  // buffer has already been coded.
  if (n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()) - kFrameLengthSize) return false;
  frameLength = n + kFrameLengthSize;
  PutLE32(buffer.Block(), static_cast<std::uint32_t>(frameLength));
  return true;
}

void TQXFrameCoding::TrimScratch() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  if (scratch_.capacity() > static_cast<std::size_t>(kKeptFrameRoom)) std::vector<std::uint8_t>().swap(scratch_);
}

TQXInflateResult TQXFrameCoding::DecodeBody(TQXDynamicBuffer& buffer, std::int64_t bodyLength,
                                            std::int64_t maxMessage,
                                            const std::function<bool(std::int64_t)>& mayHold) {
  if (SubstituteBytes) {
    TranslateBytes(buffer.GetDataStart(), InverseTable.data(), static_cast<std::size_t>(bodyLength));
  }
  // Without compression the message is as long as the body and takes no further room, so neither
  // maxMessage nor mayHold is consulted.
  if (!CompressFrames) {
    buffer.SetEndOffset(bodyLength);
    buffer.Rewind();
    buffer.Skip(bodyLength);
    return TQXInflateResult::Done;
  }
  // While it inflates the frame holds its body and the inflated room (twice
  // that room while it grows); then the copy into the buffer, whose old
  // block (the body) goes before the new one comes, beside the room.
  const std::int64_t body = buffer.Size();
  std::function<bool(std::size_t)> mayGrow;
  if (mayHold) mayGrow = [&](std::size_t room) { return mayHold(body + static_cast<std::int64_t>(room)); };
  const TQXInflateResult result = inflater_.Inflate(buffer.GetDataStart(), static_cast<std::size_t>(bodyLength),
                                                    static_cast<std::size_t>(maxMessage), scratch_, mayGrow);
  if (result != TQXInflateResult::Done) {
    TrimScratch();
    return result;
  }
  std::int64_t m = static_cast<std::int64_t>(scratch_.size());
  // A message no larger than the body needs no bigger buffer. Otherwise, with a body of 1000, a
  // message of 5000 and a scratch capacity of 8000, mayHold is asked for 13000.
  if (mayHold && m > body &&
      !mayHold(std::max(body, m) + static_cast<std::int64_t>(scratch_.capacity()))) {
    TrimScratch();
    return TQXInflateResult::Refused;
  }
  buffer.SetSize(m);
  buffer.SetEndOffset(m);
  buffer.Write(scratch_.data(), m);
  TrimScratch();
  return TQXInflateResult::Done;
}

TQXFrameReadResult TQXFrameCoding::ReadFrame(TQXBaseSocket& socket, TQXDynamicBuffer& buffer,
                                             std::int64_t maxLength,
                                             const std::function<bool(std::int64_t)>& admit,
                                             const std::function<bool(std::int64_t)>& decline,
                                             const std::function<bool(std::int64_t)>& mayHold) {
  std::uint8_t prefix[kFrameLengthSize];
  if (!socket.ReceiveBuffer(prefix, kFrameLengthSize)) return TQXFrameReadResult::ConnectionGone;
  // Held in 64 bits, so a prefix above 2147483647 does not turn negative and slip under maxLength.
  const std::int64_t length = GetLE32(prefix);
  // A length from the peer sizes the buffer: refuse it before allocating.
  if (length < kFrameLengthSize || length > maxLength) return TQXFrameReadResult::Refused;
  if (admit && !admit(length)) return TQXFrameReadResult::Refused;
  const std::int64_t n = length - kFrameLengthSize;
  if (decline && decline(length)) {
    std::uint8_t piece[64 * 1024];
    // The body must still be drained, or its bytes would be taken for the next prefix. A body of
    // 150000 bytes goes in pieces of 65536, 65536 and 18928.
    for (std::int64_t left = n; left > 0;) {
      const std::int64_t take = std::min<std::int64_t>(left, sizeof piece);
      if (!socket.ReceiveBuffer(piece, take)) return TQXFrameReadResult::Refused;
      left -= take;
    }
    return TQXFrameReadResult::Declined;
  }
  buffer.SetSize(n);
  buffer.SetEndOffset(n);
  if (!socket.ReceiveBuffer(buffer.GetDataStart(), n)) return TQXFrameReadResult::Refused;
  switch (DecodeBody(buffer, n, maxLength, mayHold)) {
    case TQXInflateResult::Done:
      return TQXFrameReadResult::Read;
    case TQXInflateResult::TooLarge:
      return TQXFrameReadResult::TooLarge;
    // Becomes Declined, not Refused: the whole body has left the socket, so the next frame can be
    // read.
    case TQXInflateResult::Refused:
      return TQXFrameReadResult::Declined;
    case TQXInflateResult::Invalid:
      break;
  }
  return TQXFrameReadResult::Invalid;
}

// Codes the buffer in place, so a second call on the same content would code it twice.
bool TQXFrameCoding::WriteFrame(TQXDynamicBuffer& buffer, const std::function<bool(const void*, std::int64_t)>& send) {
  std::int64_t frameLength = 0;
  if (!EncodeFrame(buffer, frameLength)) return false;
  return send(buffer.Block(), frameLength);
}

}  // namespace qx
