// A scripted data server for the answers the real one never gives: a thread
// accepts one connection on 127.0.0.1, greets it with a chosen coding, and
// runs a script of reads and replies through the server's own frame
// routines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/byte_reader.h"
#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "platform/sockets.h"

namespace qx::test {

// A client message as bytes, read without the message layer's readers: its
// type, subcode, target handle and items (kind, data).
struct TSeenRequest {
  std::uint8_t type = 0;
  std::uint16_t subcode = 0;
  std::int32_t target = -1;
  std::vector<std::pair<std::uint8_t, std::string>> items;
  std::vector<std::uint8_t> Kinds() const {
    std::vector<std::uint8_t> k;
    for (const auto& item : items) k.push_back(item.first);
    return k;
  }
};

class ScriptedSession {
 public:
  explicit ScriptedSession(platform::TSocketHandle h) : socket(h) { socket.Timeout = 20000; }

  // Reads the hello and answers with an identity table (and the flags).
  bool Greet(bool substitute = false, bool compress = false) {
    std::uint8_t hello[kHelloSize];
    if (!socket.ReceiveBuffer(hello, kHelloSize)) return false;
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    socket.Coding.Choose(substitute, compress, table);
    auto answer = socket.Coding.Answer();
    return socket.SendAll(answer.data(), kGreetingAnswerSize);
  }
  // The next client message, its header read.
  bool Read() {
    if (ServerReadFrame(settings, analyser.Buffer(), socket, 0, 0) != kFrameRead) return false;
    analyser.Manager().BeginReceive();
    return true;
  }
  // The message last read, as bytes.
  TSeenRequest Seen() {
    TQXByteReader reader(analyser.Manager().GetHeaderData(), static_cast<std::size_t>(analyser.Buffer().EndOffset()),
                         "Seen");
    const TQXNWMessageHeader header =
        TQXNWMessageHeader::Decode(reader.Bytes(TQXNWMessageHeader::kSize, "Message header"));
    TSeenRequest r;
    r.type = header.MessageType;
    r.subcode = header.Subcode;
    r.target = header.TargetHandle;
    // Items as far as they are whole; the message layer's own readers are
    // what the tests check a cut message against.
    for (int i = 0; i < header.ItemCount && reader.Remaining() >= TQXMessageManager::kItemHeaderSize; ++i) {
      const std::uint8_t kind = reader.U8("Item kind");
      const std::uint32_t size = reader.U32("Item size");
      if (size > reader.Remaining()) break;
      r.items.emplace_back(kind, std::string(reader.Chars(size, "Item")));
    }
    return r;
  }
  // Sends a message of the given header whose items items() writes (each
  // with the analyser's one-item writers or a register/write pair).
  bool Send(std::int32_t clientHandle, std::uint8_t type, std::int32_t target,
            const std::function<void(TQXMessageAnalyser&)>& items = nullptr) {
    analyser.Manager().BeginSend(clientHandle, type, kPlainSubcode);
    if (items) items(analyser);
    analyser.Manager().PrepareHeader();
    analyser.Manager().SetTargetHandle(target);
    return ServerWriteFrame(settings, analyser.Buffer(), socket);
  }
  // Greets, reads the login and accepts it with the client handle.
  bool Login(std::int32_t clientHandle, std::int64_t result = 1) {
    if (!Greet() || !Read()) return false;
    return Send(clientHandle, qnmReply, -1, [&](TQXMessageAnalyser& a) {
      a.Manager().RegisterInt64(result);
      a.Manager().RegisterSmallInt(-1);
      a.Manager().WriteInt64(result);
      a.Manager().WriteSmallInt(-1);
    });
  }
  // Writes items as a list of strings.
  static std::function<void(TQXMessageAnalyser&)> Lines(std::vector<std::string> lines) {
    return [lines](TQXMessageAnalyser& a) {
      for (const auto& l : lines) a.Manager().RegisterAnsiString(l);
      for (const auto& l : lines) a.Manager().WriteAnsiString(l);
    };
  }

  TQXServerSocket socket;
  TQXServerSettings settings;
  TQXMessageAnalyser analyser;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(ScriptedSession&)> script) {
    listener_ = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 4);
    port_ = platform::SocketLocalPort(listener_);
    thread_ = std::thread([this, script] {
      platform::TSocketHandle h = platform::SocketAccept(listener_, 30000);
      if (h == platform::kInvalidSocket) return;
      ScriptedSession session(h);
      script(session);
    });
  }
  ~ScriptedServer() {
    Join();
    platform::SocketClose(listener_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string Port() const { return std::to_string(port_); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  platform::TSocketHandle listener_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace qx::test
