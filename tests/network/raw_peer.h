// A raw peer of the data server for the tests that play a hostile or
// broken client: a TCP connection that greets, logs in and sends whatever
// frames the test builds through the frame layer, with nothing of the data
// client's checks in the way; and the memory figures of the server process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "network/login_message.h"
#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "platform/sockets.h"

namespace qx::test {

// A line "VmHWM:" or "VmRSS:" of /proc/<pid>/status, in kB (-1: none).
inline std::int64_t ProcessMemoryKb(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

// Starts the process's peak (VmHWM) again from its resident memory now, so
// that a peak read later is one of what came after (false: not possible).
inline bool ResetPeakMemory(int pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

class RawPeer {
 public:
  // source: the loopback address the connection leaves from (127.x.y.z;
  // empty: the system's choice, 127.0.0.1).
  RawPeer(const std::string& port, int timeoutMs = 30000, const std::string& source = "") {
    platform::TSocketHandle h = platform::SocketCreate(platform::kAfInet, platform::kSockStream, 0);
    if (h == platform::kInvalidSocket) return;
    if ((!source.empty() && platform::SocketBind(h, platform::ParseIPv4Address(source), 0) != 0) ||
        platform::SocketConnect(h, platform::ParseIPv4Address("127.0.0.1"), static_cast<std::uint16_t>(std::stoi(port)),
                                timeoutMs) != 0) {
      platform::SocketClose(h);
      return;
    }
    socket.Attach(h);
    socket.Timeout = timeoutMs;
    settings.MaxFrameLength = 1LL << 30;
  }

  bool Greet(const TQXHello& hello) {
    if (!socket.SendAll(hello.data(), kHelloSize)) return false;
    TQXGreetingAnswer answer{};
    if (!socket.ReceiveBuffer(answer.data(), kGreetingAnswerSize)) return false;
    return socket.Coding.SetFromAnswer(answer);
  }
  // One message: the header, the items items() writes (with the manager's
  // two-pass writers), coded as the greeting said.
  bool Send(std::uint8_t type, std::uint16_t subcode, const std::function<void(TQXMessageManager&)>& items,
            std::int32_t target = -1) {
    TQXMessageManager& m = analyser.Manager();
    m.BeginSend(handle, type, subcode);
    m.WriteItems([&] { items(m); });
    m.PrepareHeader();
    m.SetTargetHandle(target);
    return ServerWriteFrame(settings, analyser.Buffer(), socket);
  }
  // Frame bytes as they stand (the length prefix is added).
  bool SendFrameBody(const std::string& body) {
    std::string frame(4, '\0');
    const auto length = static_cast<std::uint32_t>(body.size() + 4);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    frame += body;
    return socket.SendAll(frame.data(), static_cast<std::int64_t>(frame.size()));
  }
  // The next message, its header read; false when none came.
  bool Read() {
    if (ServerReadFrame(settings, analyser.Buffer(), socket, 0, 0) != kFrameRead) return false;
    analyser.Manager().BeginReceive();
    return true;
  }
  // Greets and logs in; true when the login was accepted.
  bool Login(const TQXHello& hello, const std::string& user, const std::string& password) {
    if (!Greet(hello)) return false;
    const TQXNWLoginRequest request{kTitle, kSession, user, password};
    if (!Send(qnmConnect, kPlainSubcode, [&](TQXMessageManager& m) { request.Write(m); })) {
      return false;
    }
    if (!Read() || analyser.Manager().MessageType() != qnmReply) return false;
    handle = analyser.Manager().Handle();
    return analyser.ReadInt64() >= 1;
  }
  // The server closed the connection: a read finds its end or a reset,
  // not its time limit.
  bool Closed() {
    std::uint8_t byte = 0;
    platform::SetSocketLastError(0);
    return !socket.ReceiveBuffer(&byte, 1) && platform::SocketLastError() != platform::WSAEWOULDBLOCK;
  }

  inline static const std::string kTitle = "raw peer";
  inline static const std::string kSession = "tests";
  TQXServerSocket socket;
  TQXServerSettings settings;
  TQXMessageAnalyser analyser;
  std::int32_t handle = -1;
};

}  // namespace qx::test
