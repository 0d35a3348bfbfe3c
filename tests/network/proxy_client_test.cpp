// The proxy client against real proxies (dante-server, microsocks,
// tinyproxy, started by the test fixture) and against scripted ones for the
// answers real proxies never give; the target is a plain echo server.
#include <gtest/gtest.h>

#include <string>

#include "net_test_support.h"
#include "foundation/base64.h"
#include "network/proxy_client.h"

namespace qx {
namespace {

using test::FakeProxy;

// Common ground for the tests: SetUp reads the ports and accounts of the running proxies, Target
// and Proxy set up the one client, and ExpectEcho proves that a finished tunnel carries data both
// ways. googletest builds a new fixture for each test, so settings carry over between the steps of
// one test but not from one test to the next.
class ProxyClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = test::ProxiesEnv();
    // operator[] yields an empty string for a missing key, so an absent environment shows up here.
    // A fatal failure in SetUp also keeps the test body from running.
    ASSERT_FALSE(env_["ECHO_PORT"].empty()) << "the proxies fixture (scripts/proxies.sh) has not run";
    client_.Timeout = 20000;
  }

  void Target(const std::string& host, const std::string& port) {
    client_.SetRemoteHost(host);
    client_.SetRemotePort(port);
  }
  // Sets type, host and port only. Authentication, user and password keep their earlier values, so
  // a test that reuses client_ has to switch them itself.
  void Proxy(TQXProxyType type, const std::string& port) {
    client_.SetProxyType(type);
    client_.SetProxyHost("127.0.0.1");
    client_.SetProxyPort(port);
  }
  // A round trip through the tunnel: what goes out comes back from the echo
  // server unchanged.
  void ExpectEcho(const std::string& text) {
    // A short send fails here. The whole text goes out before any of it is read back, so a far
    // larger text could stall once the buffers on the way are full. The ASSERTs leave only this
    // helper; the calling test goes on.
    ASSERT_EQ(client_.Send(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    std::string back(text.size(), '\0');
    ASSERT_TRUE(client_.ReceiveBuffer(back.data(), static_cast<std::int64_t>(back.size())));
    EXPECT_EQ(back, text);
  }

  std::map<std::string, std::string> env_;
  TQXProxyIPClient client_;
};

TEST_F(ProxyClientTest, TransparentIsAPlainConnect) {
  Target("127.0.0.1", env_["ECHO_PORT"]);
  EXPECT_TRUE(client_.Connect());
  // No proxy type was set, so there is no proxy dialogue, yet a direct connection also has to
  // count as negotiated.
  EXPECT_TRUE(client_.Negotiated());
  ExpectEcho("direct");
}

// Each real proxy type, reaching the echo server by address or by name.
struct RealCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  TQXProxyType type;
  // This and the next two are keys into env_, not the values themselves.
  const char* proxyPortKey;
  // Null means no authentication. When it is set, passwordKey must be set too, because a
  // std::string key cannot be built from a null pointer.
  const char* userKey;
  const char* passwordKey;
  const char* targetHost;
  // The success code differs by protocol: 90 for SOCKS4, 0 for SOCKS5, 200 for HTTP.
  std::uint8_t replyCode;
};

// googletest finds this by argument-dependent lookup and shows the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealProxyTest : public ProxyClientTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealProxyTest, ReachesTheEchoServer) {
  const RealCase& c = GetParam();
  Proxy(c.type, env_[c.proxyPortKey]);
  if (c.userKey) {
    client_.SetProxyAuthentication(true);
    client_.SetProxyUser(env_[c.userKey]);
    client_.SetProxyPassword(env_[c.passwordKey]);
  }
  Target(c.targetHost, env_["ECHO_PORT"]);
  ASSERT_TRUE(client_.Connect()) << "reply code " << int(client_.ReplyCode());
  EXPECT_TRUE(client_.Negotiated());
  EXPECT_EQ(client_.ReplyCode(), c.replyCode);
  ExpectEcho(std::string("through ") + c.name);
  // Long enough to cross in many segments, so the receive has to go on until the full count has
  // arrived.
  ExpectEcho(std::string(100000, 'x'));
}

// The lambda at the end names the tests, giving for example
// Proxies/RealProxyTest.ReachesTheEchoServer/tinyproxy. A SOCKS4 request has room only for an IPv4
// address, so dante_socks4_by_name needs localhost resolved before the request is built.
INSTANTIATE_TEST_SUITE_P(
    Proxies, RealProxyTest,
    ::testing::Values(RealCase{"dante_socks4", qptSOCKS4, "DANTE_PORT", nullptr, nullptr, "127.0.0.1", 90},
                      RealCase{"dante_socks4_by_name", qptSOCKS4, "DANTE_PORT", nullptr, nullptr, "localhost", 90},
                      RealCase{"dante_socks5_ipv4", qptSOCKS5IPv4, "DANTE_PORT", nullptr, nullptr, "127.0.0.1", 0},
                      RealCase{"dante_socks5_name", qptSOCKS5Name, "DANTE_PORT", nullptr, nullptr, "localhost", 0},
                      RealCase{"microsocks_ipv4", qptSOCKS5IPv4, "MICROSOCKS_PORT", "MICROSOCKS_USER",
                               "MICROSOCKS_PASSWORD", "127.0.0.1", 0},
                      RealCase{"microsocks_name", qptSOCKS5Name, "MICROSOCKS_PORT", "MICROSOCKS_USER",
                               "MICROSOCKS_PASSWORD", "127.0.0.1", 0},
                      RealCase{"tinyproxy", qptHTTP, "TINYPROXY_PORT", "TINYPROXY_USER", "TINYPROXY_PASSWORD",
                               "127.0.0.1", 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyClientTest, RealProxiesRefuseWrongCredentialsAndTargets) {
  // microsocks: a wrong password closes the connection after the RFC 1929
  // answer.
  Proxy(qptSOCKS5Name, env_["MICROSOCKS_PORT"]);
  client_.SetProxyAuthentication(true);
  client_.SetProxyUser(env_["MICROSOCKS_USER"]);
  client_.SetProxyPassword("wrong");
  Target("127.0.0.1", env_["ECHO_PORT"]);
  EXPECT_FALSE(client_.Connect());
  EXPECT_FALSE(client_.Negotiated());
  EXPECT_FALSE(client_.Active());
  // The refusal comes during authentication, before any connect request could be answered, so
  // there is no code to report.
  EXPECT_EQ(client_.ReplyCode(), TQXProxyIPClient::kNoReply);

  // microsocks without credentials: no acceptable method (255).
  client_.SetProxyAuthentication(false);
  EXPECT_FALSE(client_.Connect());
  EXPECT_FALSE(client_.Active());

  // dante with the username method and an account it does not know.
  client_.SetProxyPort(env_["DANTE_AUTH_PORT"]);
  client_.SetProxyAuthentication(true);
  client_.SetProxyUser("nobody-here");
  client_.SetProxyPassword("wrong");
  EXPECT_FALSE(client_.Connect());
  EXPECT_FALSE(client_.Negotiated());

  // tinyproxy with a wrong password answers 407.
  client_.Close();
  Proxy(qptHTTP, env_["TINYPROXY_PORT"]);
  // Authentication is still on from the dante step; only the account changes.
  client_.SetProxyUser(env_["TINYPROXY_USER"]);
  client_.SetProxyPassword("wrong");
  EXPECT_FALSE(client_.Connect());
  // The HTTP status 407 is not passed on as a reply code.
  EXPECT_EQ(client_.ReplyCode(), TQXProxyIPClient::kNoReply);
  client_.Close();

  // dante refuses a target its rules block (SOCKS5 reply 2) and a closed
  // port (reply 5); SOCKS4 answers 91.
  Proxy(qptSOCKS5IPv4, env_["DANTE_PORT"]);
  client_.SetProxyAuthentication(false);
  Target("10.255.255.1", "9");
  EXPECT_FALSE(client_.Connect());
  EXPECT_EQ(client_.ReplyCode(), 2);
  // A refused target can leave the link to the proxy open, so it is closed before the next
  // attempt.
  client_.Close();
  Target("127.0.0.1", "1");
  EXPECT_FALSE(client_.Connect());
  EXPECT_EQ(client_.ReplyCode(), 5);
  client_.Close();
  Proxy(qptSOCKS4, env_["DANTE_PORT"]);
  // The target is still port 1 from the step before.
  EXPECT_FALSE(client_.Connect());
  EXPECT_EQ(client_.ReplyCode(), 91);
}

// Builds expected requests byte by byte. Zero bytes are kept, where a string made from a plain
// literal would end at the first one.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

TEST_F(ProxyClientTest, Socks4RequestsAreByteExact) {
  {
    FakeProxy fake("socks4-ok");
    Proxy(qptSOCKS4, fake.Port());
    Target("127.0.0.1", "1080");
    ASSERT_TRUE(client_.Connect());
    // Version 4, command 1, the port with its high byte first (1080 = 4 * 256 + 56, so 0x04 0x38),
    // the address, then an empty user ended by 0.
    EXPECT_EQ(fake.Request(), Bytes({4, 1, 0x04, 0x38, 127, 0, 0, 1, 0}));
    ExpectEcho("after socks4");
    client_.Close();
  }
  {
    FakeProxy fake("socks4-ok");
    Proxy(qptSOCKS4, fake.Port());
    client_.SetProxyAuthentication(true);
    client_.SetProxyUser("u");
    client_.SetProxyPassword("never sent");
    ASSERT_TRUE(client_.Connect());
    // SOCKS4 has a user field but none for a password, so only "u" appears.
    EXPECT_EQ(fake.Request(), Bytes({4, 1, 0x04, 0x38, 127, 0, 0, 1, 'u', 0}));
    client_.Close();
  }
  {
    FakeProxy fake("socks4-ok");
    Proxy(qptSOCKS4a, fake.Port());
    client_.SetProxyAuthentication(false);
    Target("db.example", "1080");
    ASSERT_TRUE(client_.Connect());
    EXPECT_EQ(fake.Request(), Bytes({4, 1, 0x04, 0x38, 0, 0, 0, 1, 0}) + "db.example" + std::string(1, '\0'));
    client_.Close();
  }
}

TEST_F(ProxyClientTest, Socks4Refusal) {
  FakeProxy fake("socks4-91");
  Proxy(qptSOCKS4, fake.Port());
  Target("127.0.0.1", "1080");
  EXPECT_FALSE(client_.Connect());
  EXPECT_EQ(client_.ReplyCode(), 91);
  EXPECT_FALSE(client_.Connected());
  // The connection to the proxy stays for the caller to close.
  EXPECT_TRUE(client_.Active());
}

TEST_F(ProxyClientTest, Socks5Dialogues) {
  {
    FakeProxy fake("socks5-255");
    Proxy(qptSOCKS5IPv4, fake.Port());
    Target("127.0.0.1", "1080");
    EXPECT_FALSE(client_.Connect());
    // Version 5, one method offered, method 0 (no authentication).
    EXPECT_EQ(fake.Request(), Bytes({5, 1, 0}));
    EXPECT_FALSE(client_.Active());
  }
  {
    // Authentication offered, the proxy picks "none": straight to connect.
    FakeProxy fake("socks5-noauth");
    Proxy(qptSOCKS5IPv4, fake.Port());
    client_.SetProxyAuthentication(true);
    client_.SetProxyUser("user");
    client_.SetProxyPassword("secret");
    ASSERT_TRUE(client_.Connect());
    // Greeting and connect request back to back: 5, 1, 2 offers only the username method, and the
    // connect follows at once. No user or password bytes stand between them.
    EXPECT_EQ(fake.Request(), Bytes({5, 1, 2, 5, 1, 0, 1, 127, 0, 0, 1, 0x04, 0x38}));
    ExpectEcho("after socks5");
    client_.Close();
  }
  {
    FakeProxy fake("socks5-domain");
    Proxy(qptSOCKS5Name, fake.Port());
    client_.SetProxyAuthentication(false);
    Target("db.example", "1080");
    ASSERT_TRUE(client_.Connect());
    // Address type 3 is a name with a length byte in front, here 10 for "db.example".
    EXPECT_EQ(fake.Request(), Bytes({5, 1, 0, 5, 1, 0, 3, 10}) + "db.example" + Bytes({0x04, 0x38}));
    // The domain-form bound address was consumed: the tunnel starts clean.
    ExpectEcho("clean");
    client_.Close();
  }
  {
    FakeProxy fake("socks5-5");
    Proxy(qptSOCKS5IPv4, fake.Port());
    Target("127.0.0.1", "1080");
    EXPECT_FALSE(client_.Connect());
    EXPECT_EQ(client_.ReplyCode(), 5);
  }
}

TEST_F(ProxyClientTest, HttpConnect) {
  {
    FakeProxy fake("http-407");
    Proxy(qptHTTP, fake.Port());
    Target("db.example", "3050");
    EXPECT_FALSE(client_.Connect());
    EXPECT_EQ(client_.ReplyCode(), TQXProxyIPClient::kNoReply);
    EXPECT_EQ(fake.Request(),
              "CONNECT db.example:3050 HTTP/1.0\r\nHost: db.example:3050\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    client_.Close();
  }
  {
    // A status line split over two sends is read whole.
    FakeProxy fake("http-split");
    Proxy(qptHTTP, fake.Port());
    client_.SetProxyAuthentication(true);
    // user:password is 201 bytes, which makes 268 base64 characters, well past the length at which
    // encoders that wrap their output break the line.
    std::string user(100, 'u'), password(100, 'p');
    client_.SetProxyUser(user);
    client_.SetProxyPassword(password);
    ASSERT_TRUE(client_.Connect());
    EXPECT_EQ(client_.ReplyCode(), 200);
    std::string request = fake.Request();
    // One header line however long user:password is.
    std::string header = "Proxy-Authorization: Basic " + EncodeBase64Line(user + ":" + password) + "\r\n";
    EXPECT_NE(request.find(header), std::string::npos) << request;
    ExpectEcho("after split");
    client_.Close();
  }
  {
    // Bytes right behind the header block belong to the tunnel.
    FakeProxy fake("http-body");
    Proxy(qptHTTP, fake.Port());
    client_.SetProxyAuthentication(false);
    ASSERT_TRUE(client_.Connect());
    std::string first(5, '\0');
    // A client that read ahead while looking for the end of the headers and dropped the surplus
    // would lose these five bytes.
    ASSERT_TRUE(client_.ReceiveBuffer(first.data(), 5));
    EXPECT_EQ(first, "HELLO");
    client_.Close();
  }
}

TEST_F(ProxyClientTest, OversizedOrBadRequestsAreNeverSent) {
  // Four cases build a message of 257 bytes, one more than 256: SOCKS4 8 + 248 + 1, SOCKS4a 8 +
  // 200 + 1 + 47 + 1, the SOCKS5 name request 4 + 1 + 250 + 2, and the SOCKS5 login 2 + 200 + 1 +
  // 54. The others have a port outside 1 to 65535, a zero byte that would end the user field
  // early, or a line break that would add a header.
  struct Case {
    TQXProxyType type;
    std::string user, password, host, port;
  } cases[] = {
      {qptSOCKS4, std::string(248, 'u'), "", "127.0.0.1", "1080"},
      {qptSOCKS4a, std::string(200, 'u'), "", std::string(47, 'h'), "1080"},
      {qptSOCKS4a, "", "", "host", "70000"},
      {qptSOCKS4a, "", "", "host", "0"},
      {qptSOCKS4, std::string("a\0b", 3), "", "127.0.0.1", "1080"},
      {qptSOCKS5Name, "", "", std::string(250, 'h'), "1080"},
      {qptSOCKS5Name, "", "", "host", "65536"},
      {qptSOCKS5IPv4, std::string(200, 'u'), std::string(54, 'p'), "127.0.0.1", "1080"},
      {qptHTTP, "", "", "host\r\nX-Injected: 1", "1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    test::OnePeer peer([](platform::TSocketHandle h) {
      // Whatever arrives before the client closes is what it sent.
      EXPECT_EQ(test::OnePeer::ReadExactly(h, 1), "") << "request bytes were sent";
    });
    // A fresh client for each case, so no setting carries over from the one before.
    TQXProxyIPClient client;
    client.Timeout = 5000;
    client.SetProxyType(c.type);
    client.SetProxyHost("127.0.0.1");
    client.SetProxyPort(peer.Port());
    client.SetProxyAuthentication(!c.user.empty());
    client.SetProxyUser(c.user);
    client.SetProxyPassword(c.password);
    client.SetRemoteHost(c.host);
    client.SetRemotePort(c.port);
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.ReplyCode(), TQXProxyIPClient::kNoReply);
    // Closing first ends the peer's one-byte read; Join then has a thread that can finish.
    client.Close();
    peer.Join();
  }
}

TEST_F(ProxyClientTest, ProxySettingsCloseTheConnectionOnlyWhenTheyMatter) {
  Target("127.0.0.1", env_["ECHO_PORT"]);
  ASSERT_TRUE(client_.Connect());
  client_.SetProxyHost("10.0.0.1");  // transparent: the proxy host is unused
  EXPECT_TRUE(client_.Connected());
  client_.SetRemoteHost("127.0.0.1");  // the same value
  EXPECT_TRUE(client_.Connected());
  client_.SetProxyType(qptSOCKS5IPv4);
  EXPECT_FALSE(client_.Active());
  client_.SetProxyType(qptTransparent);
  ASSERT_TRUE(client_.Connect());
  // The remote port matters without a proxy too, so a new value drops the connection.
  client_.SetRemotePort("1");
  EXPECT_FALSE(client_.Active());
}

}  // namespace
}  // namespace qx
