// Error texts and peers for the network tests: a scripted fake proxy (python3, one
// connection), a one-connection TCP peer run by a thread of the test, and
// the ports and credentials of the real proxies the test fixture started.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "foundation/byte_order.h"
#include "foundation/object.h"
#include "platform/sockets.h"
#include "test_paths.h"

namespace qx::test {

// A record's state block as a table agent's reply carries it: state,
// record number (64 bits, little-endian) and two bytes of flags.
inline std::vector<std::uint8_t> Block(std::uint8_t state, std::int64_t recNo, std::uint8_t flags, std::uint8_t flags2) {
  std::vector<std::uint8_t> b(11);
  b[0] = state;
  PutLE64(b.data() + 1, static_cast<std::uint64_t>(recNo));
  b[9] = flags;
  b[10] = flags2;
  return b;
}

// Runs f and answers the text of the TQXException it raised.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TQXException& e) {
    return e.what();
  }
  return "<no error>";
}

// Whether an error text carries message as its message: a local error's
// message ends in the marker; a server's error arrives whole, its markers
// removed, so its message is followed by the server's system-error line.
inline bool Says(const std::string& text, const std::string& message) {
  return text.find(message + "!..") != std::string::npos ||
         text.find(message + "\r\n\r\nSystem error: ") != std::string::npos;
}

// The values of proxies.sh's ports.env.
inline std::map<std::string, std::string> ProxiesEnv() {
  std::map<std::string, std::string> env;
  std::ifstream in(QX_PROXIES_ENV);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// Sets a client up to go through one of the fixture's proxies, named by its
// ports.env keys (userKey nullptr: no credentials). The network client and
// the data client component name these settings alike. False, with a
// failure recorded, when the fixture has not run.
template <class Client, class Type>
bool UseProxy(Client& client, std::map<std::string, std::string>& env, Type type, const char* portKey,
              const char* userKey, const char* passwordKey) {
  if (env[portKey].empty()) {
    ADD_FAILURE() << "the proxies fixture (scripts/proxies.sh) has not run";
    return false;
  }
  client.SetProxyType(type);
  client.SetProxyName("127.0.0.1");
  client.SetProxyPort(env[portKey]);
  if (userKey) {
    client.SetProxyAuthentication(true);
    client.SetProxyUser(env[userKey]);
    client.SetProxyPassword(env[passwordKey]);
  }
  return true;
}

// python3 fake_proxy.py MODE: its port, and the request bytes it saw.
class FakeProxy {
 public:
  explicit FakeProxy(const std::string& mode)
      : process_(std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR + "/network/fake_proxy.py " + mode) {
    std::string line = ReadLine();
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }

  std::string Port() const { return std::to_string(port_); }
  // The bytes the client sent, once the proxy has answered.
  std::string Request() {
    std::string line = ReadLine();
    if (line.rfind("REQ ", 0) != 0) return "<none>";
    std::string hex = line.substr(4), bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  }

 private:
  std::string ReadLine() {
    std::string s = process_.ReadLine();
    while (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
  }
  Command process_;
  int port_ = 0;
};

// Listens on a free loopback port; the first connection is handed to body
// on a thread of its own. Join waits for the body.
class OnePeer {
 public:
  explicit OnePeer(std::function<void(platform::TSocketHandle)> body) {
    listener_ = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 4);
    port_ = platform::SocketLocalPort(listener_);
    thread_ = std::thread([this, body] {
      platform::TSocketHandle h = platform::SocketAccept(listener_, 30000);
      if (h == platform::kInvalidSocket) return;
      body(h);
      platform::SocketClose(h);
    });
  }
  ~OnePeer() {
    Join();
    platform::SocketClose(listener_);
  }
  OnePeer(const OnePeer&) = delete;
  OnePeer& operator=(const OnePeer&) = delete;

  std::string Port() const { return std::to_string(port_); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // Helpers for bodies.
  static std::string ReadExactly(platform::TSocketHandle h, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      int r = platform::SocketReceive(h, out.data() + got, static_cast<int>(n - got), 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  static void SendAll(platform::TSocketHandle h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      int r = platform::SocketSend(h, bytes.data() + done, static_cast<int>(bytes.size() - done));
      if (r <= 0) return;
      done += static_cast<std::size_t>(r);
    }
  }

 private:
  platform::TSocketHandle listener_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace qx::test
