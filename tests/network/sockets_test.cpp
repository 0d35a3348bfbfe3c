// Socket objects over loopback: resolution, exact-length receives, waits,
// events and the Winsock codes of failures.
#include <gtest/gtest.h>

#include <string>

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

TEST(SocketsTest, TimeoutEndsAWait) {
  OnePeer peer([](platform::TSocketHandle h) { OnePeer::ReadExactly(h, 1); });
  TQXCustomIPClient c;
  c.SetRemoteHost("127.0.0.1");
  c.SetRemotePort(peer.Port());
  c.Timeout = 200;
  ASSERT_TRUE(c.Connect());
  char b;
  EXPECT_FALSE(c.ReceiveBuffer(&b, 1));
  c.Send("x", 1);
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

}  // namespace
}  // namespace qx
