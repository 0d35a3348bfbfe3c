// TQXClientSocket: the data client's connection. A proxy client (direct or
// through a proxy) that adds the greeting, the frames every message travels
// in with the connection's coding (frame_coding.h), and a throttle that
// imitates a slow line.
#pragma once

#include <cstdint>

#include "network/frame_coding.h"
#include "network/proxy_client.h"

namespace qx {

class TQXClientSocket : public TQXProxyIPClient {
 public:
  // Clears the coding, connects (through the proxy when one is set), then
  // switches TCP_NODELAY on so that small requests leave at once.
  void Open() override;
  void Close() override;
  void ResetCoding() { Coding.Reset(); }

  // Sleeps the time byteCount bytes take at LineSpeed bits per second.
  void Throttle(std::int64_t byteCount);
  // Throttled; every byte is sent (a partial send is continued).
  bool SendBuffer(const void* data, std::int64_t count);
  // Throttled exact-length receive.
  bool ReceiveBuffer(void* data, std::int64_t count);
  // Sends the message held in the buffer as one frame; the buffer then holds
  // the coded body.
  bool SendFrame(TQXDynamicBuffer& buffer);
  // Reads one frame and decodes it: the message stands at the data start,
  // position and end after its last byte. False when the connection fails,
  // the length is below 4 or above MaxFrameLength, or the inflated message
  // would pass MaxFrameLength.
  bool ReceiveFrame(TQXDynamicBuffer& buffer);
  // Sends the hello and takes the server's 258-byte answer as the coding.
  // False when either transfer fails or the answer's table is no permutation.
  bool Greet(const TQXHello& hello);

  std::int64_t LineSpeed = 0;
  std::int64_t MaxFrameLength = kDefaultMaxFrameLength;
  TQXFrameCoding Coding;
};

// Milliseconds byteCount bytes take at lineSpeed bits per second, rounded;
// 0 when lineSpeed is not above 0.
std::int64_t ThrottleDelayMs(std::int64_t byteCount, std::int64_t lineSpeed);

}  // namespace qx
