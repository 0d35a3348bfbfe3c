// The coding of frame bodies on one connection of the data protocol, shared
// by the client socket and the server: the greeting that sets it, and the
// transformation of a message into a frame body and back.
//
// Greeting (raw bytes, before any frame): the client sends its 16-byte
// hello; the server answers 258 bytes: substitute flag, compress flag, and a
// 256-byte substitution table that must be a permutation, since the
// receiver inverts it.
//
// Frame: a 32-bit little-endian total length (these 4 bytes included), then
// the body: the message, deflated when CompressFrames is set, then each byte
// replaced through SubstitutionTable when SubstituteBytes is set. The
// receiver undoes it in the opposite order. The length prefix is not coded.
// Each compressed body is a whole zlib stream of its own; the coding keeps
// one deflate and one inflate state for its connection and resets them
// between frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/dynamic_buffer.h"
#include "network/zlib_stream.h"

namespace qx {

inline constexpr int kHelloSize = 16;
inline constexpr int kGreetingAnswerSize = 258;
inline constexpr int kFrameLengthSize = 4;
// The largest frame accepted when no other limit is configured.
inline constexpr std::int64_t kDefaultMaxFrameLength = 256LL * 1024 * 1024;

class TQXBaseSocket;

// What reading one frame came to.
enum class TQXFrameReadResult {
  Read,
  // Not even the length prefix arrived.
  ConnectionGone,
  // The length was refused before anything was allocated, or the body was
  // cut short.
  Refused,
  // The body would inflate past the limit.
  TooLarge,
  // The body is no zlib stream: the peer does not speak the coding it was
  // given, and the stream cannot be followed further.
  Invalid,
  // The body was received and dropped unread, as decline asked for its
  // length, or received and not inflated, as mayHold refused the room: the
  // stream goes on with the next frame.
  Declined,
};

using TQXHello = std::array<std::uint8_t, kHelloSize>;
using TQXGreetingAnswer = std::array<std::uint8_t, kGreetingAnswerSize>;

// A hello written as 32 hexadecimal digits (settings files); false, with
// out unchanged or partly written, for any other text.
bool ParseHello(const std::string& text, TQXHello& out);

// What a connection keeps between frames of its message buffer and of the
// room a compressed frame is coded in: either one grown past this is given
// back once its frame is sent or read, so that a connection's footprint
// between requests is small and fixed whatever the sizes of the frames it
// has carried (a server holds hundreds of sessions). Frames this small are
// most of the traffic and reuse the kept room.
constexpr std::int64_t kKeptFrameRoom = 64 * 1024;

struct TQXFrameCoding {
  bool SubstituteBytes = false;
  bool CompressFrames = false;
  std::array<std::uint8_t, 256> SubstitutionTable{};
  std::array<std::uint8_t, 256> InverseTable{};

  // Clears both flags; the tables stay until the next greeting.
  void Reset();
  // Takes the server's answer. A table that is no permutation cannot be
  // inverted: the answer is refused (false) and nothing changes.
  bool SetFromAnswer(const TQXGreetingAnswer& answer);
  // The server side: flags and a table of its choice, and the answer that
  // announces them.
  void Choose(bool substitute, bool compress, const std::array<std::uint8_t, 256>& table);
  TQXGreetingAnswer Answer() const;

  // Codes the message held from the data start to the position into a frame
  // body (the buffer then holds the body, position after it) and writes the
  // length prefix into the 4 bytes of room in front of the data start.
  // Answers the whole frame's length; false when it does not fit 32 bits.
  bool EncodeFrame(TQXDynamicBuffer& buffer, std::int64_t& frameLength);
  // Decodes the body of bodyLength bytes at the data start in place. The
  // message then stands at the data start, the position and end after its
  // last byte. TooLarge when the inflated message would pass maxMessage
  // bytes, Invalid for a body that is no zlib stream; the buffer's content
  // is then undefined.
  // mayHold (when given) is asked before the inflated message takes room,
  // with all the frame is about to hold (the body, the inflated bytes and
  // their copy into the buffer); Refused when it answers false. The room
  // the inflation took is given back once the message stands in the
  // buffer, when it is large.
  TQXInflateResult DecodeBody(TQXDynamicBuffer& buffer, std::int64_t bodyLength, std::int64_t maxMessage,
                              const std::function<bool(std::int64_t)>& mayHold = {});

  // The frame reader of both sides. The length prefix is an unsigned 32-bit
  // count; it sizes the buffer, so it is checked first: below 4, above
  // maxLength or refused by admit (when given) it ends the read. A length
  // decline (when given) answers true for is received piece by piece into a
  // small buffer and dropped. Otherwise the body is received and decoded in
  // place, inflating to maxLength at most.
  TQXFrameReadResult ReadFrame(TQXBaseSocket& socket, TQXDynamicBuffer& buffer, std::int64_t maxLength,
                               const std::function<bool(std::int64_t)>& admit = {},
                               const std::function<bool(std::int64_t)>& decline = {},
                               const std::function<bool(std::int64_t)>& mayHold = {});
  // The frame writer of both sides: codes the message held (data start to
  // position) and hands the whole frame to send; false when it does not fit
  // the length prefix or send fails.
  bool WriteFrame(TQXDynamicBuffer& buffer, const std::function<bool(const void*, std::int64_t)>& send);

 private:
  TQXDeflater deflater_;
  TQXInflater inflater_;
  // The room a compressed frame is coded in; given back when it grew past
  // kKeptFrameRoom, so that a session that once sent or received a larger
  // frame does not keep its memory while it idles.
  void TrimScratch();
  std::vector<std::uint8_t> scratch_;
};

bool IsPermutation(const std::uint8_t* table);

}  // namespace qx
