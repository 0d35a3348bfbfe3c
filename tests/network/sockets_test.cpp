// Socket objects over loopback: resolution, exact-length receives, waits,
// events and the Winsock codes of failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "network/sockets.h"
#include "platform/conversion_error.h"

namespace qx {
namespace {

using test::OnePeer;

TEST(SocketsTest, ResolveHostAndPort) {
  EXPECT_EQ(TQXBaseSocket::ResolveHost(""), "0.0.0.0");
  EXPECT_EQ(TQXBaseSocket::ResolveHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(TQXBaseSocket::ResolveHost("1nothing"), "");
  EXPECT_EQ(TQXBaseSocket::ResolveHost("localhost"), "127.0.0.1");
  EXPECT_EQ(TQXBaseSocket::ResolveHost("no-such-host.invalid"), "");

  EXPECT_EQ(TQXBaseSocket::ResolvePort(""), 0);
  EXPECT_EQ(TQXBaseSocket::ResolvePort("3050"), 3050);
  EXPECT_EQ(TQXBaseSocket::ResolvePort("65535"), 65535);
  // A number outside the port range is refused, never cut to 16 bits.
  EXPECT_THROW(TQXBaseSocket::ResolvePort("65616"), platform::EConvertError);
  EXPECT_THROW(TQXBaseSocket::ResolvePort("0"), platform::EConvertError);
  EXPECT_THROW(TQXBaseSocket::ResolvePort("-1"), platform::EConvertError);
  EXPECT_THROW(TQXBaseSocket::ResolvePort("no-such-service"), platform::EConvertError);
}

TEST(SocketsTest, KnownServiceNames) {
  // The services database of the machine (netbase) names this one.
  if (!platform::ResolveServiceName("http", "tcp")) GTEST_SKIP() << "no services database";
  EXPECT_EQ(TQXBaseSocket::ResolvePort("http"), 80);
}

TEST(SocketsTest, ReceiveBufferReadsExactlyOrReportsTheCut) {
  OnePeer peer([](platform::TSocketHandle h) {
    OnePeer::SendAll(h, "abc");
    OnePeer::SendAll(h, "defgh");
    OnePeer::SendAll(h, "half");  // of an eight-byte block, then close
  });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(peer.Port());
  c.Timeout = 10000;
  ASSERT_TRUE(c.Connect());
  EXPECT_TRUE(c.ReceiveBuffer(nullptr, 0));
  char buf[8] = {};
  ASSERT_TRUE(c.ReceiveBuffer(buf, 8));
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
  char rest[8] = {};
  EXPECT_FALSE(c.ReceiveBuffer(rest, 8));
  EXPECT_EQ(std::string(rest, 4), "half");
  EXPECT_EQ(c.BytesReceived, 12);
}

// A short read takes whatever is ready in one receive and hands the rest
// out to the next reads; a large rest goes straight to its place; a new
// connection never sees bytes the old one left unread.
TEST(SocketsTest, ShortReadsTakeWhatIsReadyAndKeepTheRest) {
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  OnePeer first([&](platform::TSocketHandle h) {
    OnePeer::SendAll(h, "abcdefgh" + big + "tail");
    OnePeer::ReadExactly(h, 1);
  });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(first.Port());
  c.Timeout = 10000;
  ASSERT_TRUE(c.Connect());
  // Until n bytes are ready, read ahead or not.
  auto waitFor = [&](int n) {
    for (int i = 0; i < 1000 && c.GetBytesAvailable() + c.ReadAheadBytes() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitFor(8);
  char four[4];
  ASSERT_TRUE(c.ReceiveBuffer(four, 4));
  EXPECT_EQ(std::string(four, 4), "abcd");
  ASSERT_TRUE(c.ReceiveBuffer(four, 4));
  EXPECT_EQ(std::string(four, 4), "efgh");
  EXPECT_EQ(c.ReceiveCalls, 1);
  std::string got(big.size(), '\0');
  ASSERT_TRUE(c.ReceiveBuffer(got.data(), static_cast<std::int64_t>(got.size())));
  EXPECT_TRUE(got == big);
  waitFor(4);
  char t = 0;
  ASSERT_TRUE(c.ReceiveBuffer(&t, 1));
  EXPECT_EQ(t, 't');
  EXPECT_EQ(c.ReadAheadBytes(), 3);
  c.Send("x", 1);
  c.Close();

  OnePeer second([](platform::TSocketHandle h) { OnePeer::SendAll(h, "xy"); });
  c.SetRemotePort(second.Port());
  ASSERT_TRUE(c.Connect());
  char two[2];
  ASSERT_TRUE(c.ReceiveBuffer(two, 2));
  EXPECT_EQ(std::string(two, 2), "xy");
}

// A time-out ends the read quietly (no error event) and leaves the
// connection usable; a changed Timeout holds for the next read. Blocking
// and non-blocking sockets wait differently, with the same outcome.
TEST(SocketsTest, TimeoutEndsAWait) {
  for (std::uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    OnePeer peer([](platform::TSocketHandle h) {
      OnePeer::ReadExactly(h, 1);
      // Later than the first limit: only the new one lets the read wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      OnePeer::SendAll(h, "ok");
    });
    TQXCustomIPClient c;
    c.Mode = mode;
    c.SetRemoteHost("127.0.0.1");
    c.SetRemotePort(peer.Port());
    int errors = 0;
    c.OnError = [&](TQXBaseSocket&, int) { ++errors; };
    c.Timeout = 200;
    ASSERT_TRUE(c.Connect() || mode == 1);
    if (mode == 1) {
      bool writable = false;
      ASSERT_TRUE(c.Select(nullptr, &writable, nullptr, 10000));
      errors = 0;
    }
    char b;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.ReceiveBuffer(&b, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(errors, 0);
    c.Timeout = -1;
    ASSERT_EQ(c.Send("x", 1), 1);
    char ok[2];
    ASSERT_TRUE(c.ReceiveBuffer(ok, 2));
    EXPECT_EQ(std::string(ok, 2), "ok");
  }
}

TEST(SocketsTest, EventsSeeAndChangeCounts) {
  OnePeer peer([](platform::TSocketHandle h) {
    std::string got = OnePeer::ReadExactly(h, 2);
    OnePeer::SendAll(h, got + "zz");
  });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(peer.Port());
  int opened = 0, connected = 0, closed = 0;
  c.OnOpen = [&](TQXBaseSocket&) { ++opened; };
  c.OnConnect = [&](TQXBaseSocket&) { ++connected; };
  c.OnClose = [&](TQXBaseSocket&) { ++closed; };
  c.OnDataSend = [](TQXBaseSocket&, void*, int& count) { count = 2; };
  c.OnDataReceived = [](TQXBaseSocket&, void*, int& count) { count -= 1; };
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ(c.Send("abcdef", 6), 2);
  char buf[4];
  ASSERT_TRUE(c.WaitForData(10000));
  int got = 0;
  while (got < 3) {
    int r = c.Receive(buf, 4);
    ASSERT_GT(r, -1);
    got += r + 1;
  }
  EXPECT_EQ(c.BytesSent, 2);
  EXPECT_EQ(c.SendCalls, 1);
  c.Close();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(closed, 1);
  bool readable = true;
  EXPECT_FALSE(c.Select(&readable, nullptr, nullptr, 0));
  EXPECT_TRUE(readable);  // untouched on a closed socket
}

TEST(SocketsTest, FailuresReportWinsockCodes) {
  // A port nobody listens on: connection refused.
  platform::TSocketHandle l = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 1);
  std::string port = std::to_string(platform::SocketLocalPort(l));
  platform::SocketClose(l);
  TQXCustomIPClient c;
  std::vector<int> codes;
  c.OnError = [&](TQXBaseSocket&, int code) { codes.push_back(code); };
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(port);
  EXPECT_FALSE(c.Connect());
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], platform::WSAECONNREFUSED);

  // A host that does not resolve fails through the error event too.
  c.Close();
  codes.clear();
  c.SetRemoteHost("no-such-host.invalid");
  EXPECT_FALSE(c.Connect());
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], platform::WSAHOST_NOT_FOUND);
}

TEST(SocketsTest, AFailedWaitIsReportedAndAnswersFalseEvenWhenTheHandlerRaises) {
  // A descriptor number far past any open one: the wait fails at once.
  TQXCustomIPClient c;
  c.Attach(100000);
  std::vector<int> codes;
  c.OnError = [&](TQXBaseSocket&, int code) {
    codes.push_back(code);
    throw std::runtime_error("raised by the handler");
  };
  bool readable = true, failed = true;
  EXPECT_FALSE(c.Select(&readable, nullptr, &failed, 0));
  EXPECT_FALSE(readable);
  EXPECT_FALSE(failed);
  EXPECT_EQ(codes, std::vector<int>{platform::WSAENOTSOCK});
  EXPECT_FALSE(c.WaitForData(0));
  EXPECT_EQ(codes.size(), 2u);
  // Let the made-up descriptor go without a report.
  c.OnError = nullptr;
  c.Attach(platform::kInvalidSocket);
}

TEST(SocketsTest, SendToAPeerThatLeftIsAnErrorNotASignal) {
  OnePeer peer([](platform::TSocketHandle h) { platform::SocketShutdown(h, platform::kSdBoth); });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(peer.Port());
  ASSERT_TRUE(c.Connect());
  peer.Join();
  std::vector<int> codes;
  c.OnError = [&](TQXBaseSocket&, int code) { codes.push_back(code); };
  std::string block(1 << 16, 'x');
  int result = 0;
  for (int i = 0; i < 100 && result != -1; ++i) result = c.Send(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(result, -1);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), platform::WSAECONNRESET);
}

// What the data server sets on each session: keepalive probes, and a send
// time limit that ends a send to a peer that reads nothing.
TEST(SocketsTest, KeepAliveAndASendTimeLimit) {
  std::atomic<bool> done{false};
  OnePeer peer([&](platform::TSocketHandle) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(peer.Port());
  ASSERT_TRUE(c.Connect());
  int idle = 0;
  EXPECT_FALSE(platform::SocketKeepAlive(c.Handle()));
  ASSERT_EQ(platform::SocketSetKeepAlive(c.Handle(), 45), 0);
  EXPECT_TRUE(platform::SocketKeepAlive(c.Handle(), &idle));
  EXPECT_EQ(idle, 45);
  ASSERT_EQ(platform::SocketSetKeepAlive(c.Handle(), 0), 0);
  EXPECT_FALSE(platform::SocketKeepAlive(c.Handle()));

  ASSERT_EQ(platform::SocketSetSendTimeout(c.Handle(), 200), 0);
  std::vector<int> codes;
  c.OnError = [&](TQXBaseSocket&, int code) { codes.push_back(code); };
  std::string block(1 << 16, 'x');
  int result = 0;
  // The peer reads nothing: once the buffers are full a send waits, and
  // ends with the time limit.
  for (int i = 0; i < 10000 && result != -1; ++i) result = c.Send(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(result, -1);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), platform::WSAEWOULDBLOCK);
  done = true;
}

}  // namespace
}  // namespace qx
