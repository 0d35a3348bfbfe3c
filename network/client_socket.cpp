/*
 * Paces, greets and frames the traffic of one server connection. Open clears the coding before
 * connecting, Greet then exchanges unframed bytes and takes the coding from the answer, and
 * SendFrame and ReceiveFrame use that coding for the messages after it. Frames go out through the
 * throttled SendBuffer.
 */
#include "network/client_socket.h"

#include <algorithm>
#include <climits>

#include "foundation/byte_order.h"
#include "foundation/utils.h"

namespace qx {

std::int64_t ThrottleDelayMs(std::int64_t byteCount, std::int64_t lineSpeed) {
  if (lineSpeed <= 0 || byteCount <= 0) return 0;
  // 128-bit intermediate: byteCount x 8000 overflows 64 bits for counts
  // above about 10^15.
  __int128 numerator = static_cast<__int128>(byteCount) * 8000;
  // Adding half the divisor rounds to the nearest millisecond: 1000 bytes at 56000 bits per second
  // take 142.86 ms, and 16056000 / 112000 gives 143.
  __int128 ms = (2 * numerator + lineSpeed) / (2 * static_cast<__int128>(lineSpeed));
  return ms > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(ms);
}

void TQXClientSocket::Open() {
  ResetCoding();
  TQXProxyIPClient::Open();
  if (Connected()) SetNoDelay(true);
}

void TQXClientSocket::Close() {
  TQXProxyIPClient::Close();
  ResetCoding();
}

void TQXClientSocket::Throttle(std::int64_t byteCount) {
  std::int64_t ms = ThrottleDelayMs(byteCount, LineSpeed);
  while (ms > 0) {
    // The step is a 32-bit count of milliseconds, so a longer delay is slept in several steps.
    auto step = static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX));
    SleepRepeated(step, false, 1);
    ms -= step;
  }
}

bool TQXClientSocket::SendBuffer(const void* data, std::int64_t count) {
  Throttle(count);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    int want = static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
    int sent = Send(p, want);
    // On failure part of the block may already be sent, so the call cannot simply be repeated.
    if (sent <= 0 || !Active()) return false;
    p += sent;
    count -= sent;
  }
  return true;
}

bool TQXClientSocket::ReceiveBuffer(void* data, std::int64_t count) {
  Throttle(count);
  // The qualified name matters: an unqualified call would recurse endlessly.
  return TQXBaseSocket::ReceiveBuffer(data, count);
}

bool TQXClientSocket::SendFrame(TQXDynamicBuffer& buffer) {
  return Coding.WriteFrame(buffer, [this](const void* data, std::int64_t count) { return SendBuffer(data, count); });
}

bool TQXClientSocket::ReceiveFrame(TQXDynamicBuffer& buffer) {
  // The frame arrives unthrottled: the line speed paces what is sent.
  const TQXFrameReadResult result = Coding.ReadFrame(*this, buffer, MaxFrameLength);
  // The stream cannot be followed further; the caller drops the connection.
  if (result == TQXFrameReadResult::Invalid) RaiseInvalidCompressedData();
  return result == TQXFrameReadResult::Read;
}

bool TQXClientSocket::Greet(const TQXHello& hello) {
  if (!SendBuffer(hello.data(), kHelloSize)) return false;
  TQXGreetingAnswer answer{};
  if (!ReceiveBuffer(answer.data(), kGreetingAnswerSize)) return false;
  return Coding.SetFromAnswer(answer);
}

}  // namespace qx
