// The data client component against the real data server (a second
// process with its "Test" module), directly and through the real proxies
// the test fixture started (dante-server, microsocks, tinyproxy).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/com_client.h"
#include "foundation/raw_memory.h"
#include "network/data_server_process.h"
#include "network/net_test_support.h"
#include "platform/abort_error.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/streams.h"
#include "foundation/property_stream.h"
#include "test_paths.h"

namespace qx::components {
namespace {

using platform::TVariant;
using test::DataServerProcess;

// A loopback port nobody listens on: bound, then released.
std::string RefusedPort() {
  platform::TSocketHandle h = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 1);
  const std::uint16_t port = platform::SocketLocalPort(h);
  platform::SocketClose(h);
  return std::to_string(port);
}

// A book of three sheets with a name, a header and values of several kinds
// each, Cyrillic text among them.
void FillBook(TQXMemoryBook& book) {
  TQXMemorySheet* common = book.ForceSheetByName("Common");
  common->Header->GetCell(0)->SetAsString("VERSION");
  common->GetCell(0, 0)->SetAsString("2.5.0");
  common->GetCell(0, 1)->SetAsCurrency(415000);
  common->GetCell(0, 2)->SetAsDateTime(46000.5);
  TQXMemorySheet* parts = book.ForceSheetByName("Parts");
  parts->Header->GetCell(0)->SetAsString("INDEKS");
  parts->Header->GetCell(1)->SetAsString("MAN_NAME");
  for (int row = 0; row < 200; ++row) {
    parts->GetCell(row, 0)->SetAsString("P" + std::to_string(row));
    parts->GetCell(row, 1)->SetAsString(platform::Utf8ToAnsi("Фильтр масляный"));
    if (row % 3) parts->GetCell(row, 2)->SetAsDouble(row * 1.25);
    parts->GetCell(row, 3)->SetAsBoolean(row % 2 == 0);
  }
  TQXMemorySheet* empty = book.ForceSheetByName(platform::Utf8ToAnsi("Итоги"));
  empty->GetCell(3, 4)->SetAsInt64(-1234567890123LL);
}

// A book whose image is whatever bytes the test gives it, so that the
// server's echo sends them back as the answer block.
class RawBook : public TQXMemoryBook {
 public:
  explicit RawBook(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int64_t GetStreamSize() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t WriteToBuffer(void* p) const override {
    if (!bytes_.empty()) std::memcpy(p, bytes_.data(), bytes_.size());
    return GetStreamSize();
  }

 private:
  std::string bytes_;
};

// The component's events as a log.
struct Events {
  std::vector<std::string> log;
  void BeforeConnect(TObject*) { log.push_back("BeforeConnect"); }
  void AfterConnect(TObject*) { log.push_back("AfterConnect"); }
  void BeforeDisconnect(TObject*) { log.push_back("BeforeDisconnect"); }
  void AfterDisconnect(TObject*) { log.push_back("AfterDisconnect"); }
  void AfterQuery(TObject*) { log.push_back("AfterQuery"); }
  void Bind(TQXCustomClient& c) {
    c.OnBeforeConnect = {this, &Events::BeforeConnect};
    c.OnAfterConnect = {this, &Events::AfterConnect};
    c.OnBeforeDisconnect = {this, &Events::BeforeDisconnect};
    c.OnAfterDisconnect = {this, &Events::AfterDisconnect};
    c.OnAfterQuery = {this, &Events::AfterQuery};
  }
};

class ComClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << server_.Log();
    // The deployment settings the program reads from its settings.
    client_.NetClient().SetHello(server_.Hello());
    client_.NetClient().SetRefusalValue(server_.RefusalValue());
    client_.SetUserName(server_.User());
    client_.SetPassword(server_.Password());
    client_.SetSessionName("tests");
    client_.SetTimeOut(30000);
    client_.SetTerminateOnError(false);
    events_.Bind(client_);
  }

  std::string ServerLine() const { return "127.0.0.1:" + server_.Port(); }

  DataServerProcess server_;
  Events events_;  // outlives the client, whose destruction reports
  TQXComClient client_;
};

TEST_F(ComClientTest, FailOverTriesTheServerNameThenTheListInOrder) {
  const std::string refused = RefusedPort();
  struct Case {
    const char* name;
    std::string serverName, serverPort;
    std::vector<std::string> servers;
    std::string portAfter;  // the address that logged in
  };
  const std::vector<Case> cases = {
      {"refused, then the server", "", "", {"127.0.0.1:" + refused, ServerLine()}, server_.Port()},
      {"a line without a port is skipped", "", "", {"127.0.0.1", " 127.0.0.1 : " + server_.Port() + " "}, server_.Port()},
      {"the server name and port come first", "127.0.0.1", server_.Port(), {"127.0.0.1:" + refused}, server_.Port()},
      {"refused server name, then the list", "127.0.0.1", refused, {ServerLine()}, server_.Port()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.log.clear();
    // The addresses go in while not wanted active, so that nothing connects
    // before the list is complete.
    client_.SetServers(c.servers);
    client_.SetServerName(c.serverName);
    client_.SetServerPort(c.serverPort);
    client_.SetActive(true);
    EXPECT_TRUE(client_.Active());
    EXPECT_EQ(client_.ServerName(), "127.0.0.1");
    EXPECT_EQ(client_.ServerPort(), c.portAfter);
    EXPECT_GT(client_.NetClient().Handle, -1);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"BeforeConnect", "AfterConnect"}));
    TQXValues results;
    EXPECT_TRUE(client_.RemoteCall("Test", "Echo", {TVariant::Integer(7)}, results));
    client_.SetActive(false);
    EXPECT_FALSE(client_.Active());
    client_.SetServers({});
    client_.SetServerName("");
    client_.SetServerPort("");
  }
}

TEST_F(ComClientTest, WhenEveryServerFailsAConnectErrorIsRaisedAndActiveStaysFalse) {
  const std::string a = RefusedPort(), b = RefusedPort();
  client_.SetServers({"127.0.0.1:" + a, "127.0.0.1:" + b});
  std::string error;
  try {
    client_.SetActive(true);
  } catch (const TQXConnectException& e) {
    error = e.what();
  }
  EXPECT_FALSE(error.empty()) << "no connect error";
  EXPECT_FALSE(client_.Active());
  // The address tried last is shown.
  EXPECT_EQ(client_.ServerPort(), b);
  EXPECT_EQ(events_.log, std::vector<std::string>{"BeforeConnect"});
  EXPECT_EQ(error.find(server_.Password()), std::string::npos);
  // The wanted flag fell back too: without servers Active reports it.
  client_.SetServers({});
  client_.SetServerName("");
  EXPECT_FALSE(client_.Active());

  // A direct connect's error propagates unchanged, and Active stays False.
  client_.SetServerName("127.0.0.1");
  EXPECT_THROW(client_.Connect(true), TQXException);
  EXPECT_FALSE(client_.Active());
}

TEST_F(ComClientTest, ARefusedLoginFailsOverAndNeverShowsTheCredentials) {
  const std::string secret = "not-" + server_.Password();
  client_.SetPassword(secret);
  client_.SetServers({ServerLine(), ServerLine()});
  std::string error = test::ErrorOf([&] { client_.SetActive(true); });
  EXPECT_NE(error, "<no error>");
  EXPECT_FALSE(client_.Active());
  EXPECT_EQ(error.find(secret), std::string::npos) << error;
  EXPECT_EQ(error.find(server_.User()), std::string::npos) << error;
  EXPECT_EQ(server_.Log().find(secret), std::string::npos);
  // The right password logs in through the same list.
  client_.SetPassword(server_.Password());
  client_.SetActive(true);
  EXPECT_TRUE(client_.Active());
}

// With the terminate policy a failed greeting shows the error box once and
// asks the application to end; the loop tries no further server, the call
// ends silently and the component is not active.
TEST_F(ComClientTest, UnderTheTerminatePolicyAFailureEndsTheLoopWithoutAConnect) {
  auto& app = platform::Application::Instance();
  const bool existed = app.Exists();
  platform::ScriptedMessageBoxes boxes;
  app.SetExists(true);
  app.SetMessageBoxHandler(&boxes);
  app.ResetTerminated();
  TQXHello wrong = server_.Hello();
  wrong[0] ^= 0xFF;
  client_.NetClient().SetHello(wrong);
  client_.SetTerminateOnError(true);
  client_.SetServers({"127.0.0.1:" + RefusedPort(), ServerLine(), ServerLine()});
  EXPECT_THROW(client_.SetActive(true), platform::EAbort);
  EXPECT_FALSE(client_.Active());
  EXPECT_TRUE(app.Terminated());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text.find(server_.Password()), std::string::npos);
  EXPECT_EQ(events_.log, std::vector<std::string>{"BeforeConnect"});
  // One greeting reached the server: the third address was never tried.
  ASSERT_TRUE(server_.WaitForLog("greeting refused"));
  const std::string log = server_.Log();
  EXPECT_EQ(log.find("greeting refused"), log.rfind("greeting refused"));
  app.SetMessageBoxHandler(nullptr);
  app.SetExists(existed);
  app.ResetTerminated();
  ClearFirstError();
}

TEST_F(ComClientTest, AProxyRefusingTheCredentialsIsAConnectErrorThatDoesNotShowThem) {
  std::map<std::string, std::string> env = test::ProxiesEnv();
  ASSERT_FALSE(env["TINYPROXY_PORT"].empty()) << "the proxies fixture (scripts/proxies.sh) has not run";
  for (auto [type, port] : {std::pair{qptHTTP, env["TINYPROXY_PORT"]}, std::pair{qptSOCKS5Name, env["MICROSOCKS_PORT"]}}) {
    SCOPED_TRACE(port);
    const std::string user = "someone-" + test::RandomHex(4), password = "wrong-" + test::RandomHex(8);
    client_.SetProxyType(type);
    client_.SetProxyName("127.0.0.1");
    client_.SetProxyPort(port);
    client_.SetProxyAuthentication(true);
    client_.SetProxyUser(user);
    client_.SetProxyPassword(password);
    client_.SetServers({ServerLine()});
    std::string error;
    try {
      client_.SetActive(true);
    } catch (const TQXConnectException& e) {
      error = e.what();
    }
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(client_.Active());
    EXPECT_EQ(error.find(password), std::string::npos) << error;
    EXPECT_EQ(error.find(user), std::string::npos) << error;
  }
}

TEST_F(ComClientTest, LoginAndProxySettingsCloseTheConnectionOnlyWhenTheyChange) {
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(server_.Port());
  client_.SetActive(true);
  ASSERT_TRUE(client_.Active());
  events_.log.clear();
  client_.SetUserName(server_.User());
  client_.SetPassword(server_.Password());
  client_.SetSessionName("tests");
  client_.SetProxyType(qptTransparent);
  client_.SetProxyName("");
  EXPECT_TRUE(client_.Active());
  EXPECT_TRUE(events_.log.empty());

  client_.SetSessionName("another");
  EXPECT_FALSE(client_.Active());
  EXPECT_EQ(events_.log, (std::vector<std::string>{"BeforeDisconnect", "AfterDisconnect"}));
  client_.SetActive(true);
  EXPECT_TRUE(client_.Active());
  client_.SetProxyUser("someone");
  EXPECT_FALSE(client_.Active());
}

TEST_F(ComClientTest, WithoutServersActiveIsOnlyTheWantedFlag) {
  client_.SetActive(true);
  EXPECT_TRUE(client_.Active());
  EXPECT_FALSE(client_.NetClient().Connected());
  EXPECT_TRUE(events_.log.empty());
  // Completing the address connects what was wanted.
  client_.SetServerName("127.0.0.1");
  EXPECT_FALSE(client_.NetClient().Connected());
  client_.SetServerPort(server_.Port());
  EXPECT_TRUE(client_.NetClient().Connected());
  EXPECT_TRUE(client_.Active());
}

TEST_F(ComClientTest, RemoteCallsAreTimedAndAFailingOneSkipsOnAfterQuery) {
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(server_.Port());
  client_.Connect();
  events_.log.clear();
  TQXValues results;
  ASSERT_TRUE(client_.RemoteCall("Test", "Slow", {TVariant::Integer(20)}, results));
  EXPECT_EQ(client_.ClientInfo().QueryName(), "Test.Slow");
  EXPECT_FALSE(client_.ClientInfo().Running());
  EXPECT_GE(client_.ClientInfo().Time(), 0.0);
  EXPECT_LT(client_.ClientInfo().Time(), 1.0);  // a span, in days
  EXPECT_EQ(events_.log, std::vector<std::string>{"AfterQuery"});

  events_.log.clear();
  EXPECT_THROW(client_.RemoteCall("Test", "SoftError", {TVariant::String("no")}, results), TQXSoftException);
  EXPECT_TRUE(events_.log.empty());
  EXPECT_TRUE(client_.ClientInfo().Running());
  EXPECT_TRUE(client_.ServerError());
  EXPECT_EQ(client_.ClientInfo().QueryName(), "Test.SoftError");
}

// The server's callbacks during a call reach the component's events.
struct RPCHandlers {
  std::vector<std::string> log;
  void Initalize(int max) { log.push_back("Initalize " + std::to_string(max)); }
  void Update(bool& terminate, int step) {
    log.push_back("Update " + std::to_string(step));
    terminate = step == 3;
  }
  int Error(const std::string& message, int code) {
    log.push_back("Error " + message + " " + std::to_string(code));
    return 41;
  }
  int Dialog(const std::string& text, const std::string& caption, int flags) {
    log.push_back("Dialog " + text + " " + caption + " " + std::to_string(flags));
    return 6;
  }
};

TEST_F(ComClientTest, TheServersCallbacksReachTheComponentsEvents) {
  RPCHandlers h;
  client_.OnRPCInitalize = {&h, &RPCHandlers::Initalize};
  client_.OnRPCUpdate = {&h, &RPCHandlers::Update};
  client_.OnRPCError = {&h, &RPCHandlers::Error};
  client_.OnRPCDialog = {&h, &RPCHandlers::Dialog};
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(server_.Port());
  client_.Connect();
  TQXValues results;
  EXPECT_FALSE(client_.RemoteCall("Test", "Progress", {TVariant::Integer(5)}, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 3);
  EXPECT_TRUE(client_.RemoteCall("Test", "Dialog", {TVariant::String("Sure?"), TVariant::String("Q"), TVariant::Integer(4)}, results));
  EXPECT_EQ(results[0].ToInteger(), 6);
  EXPECT_TRUE(client_.RemoteCall("Test", "ProcError", {TVariant::String("bad"), TVariant::Integer(9)}, results));
  EXPECT_EQ(results[0].ToInteger(), 41);
  EXPECT_EQ(h.log, (std::vector<std::string>{"Initalize 100", "Update 1", "Update 2", "Update 3", "Initalize 100",
                                             "Dialog Sure? Q 4", "Initalize 100", "Error bad 9"}));
}

// RemoteCallBook through every kind of proxy, with credentials where the
// proxy asks for them.
struct ProxyCase {
  const char* name;
  TQXProxyType type;
  const char* portKey;  // nullptr: no proxy; "": the test's SOCKS4a relay
  const char* userKey;
  const char* passwordKey;
  std::uint8_t replyCode;  // what the proxy answers a granted connect
};

class ComClientBookTest : public ComClientTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ComClientBookTest, RemoteCallBookRoundTripsAThreeSheetBook) {
  const ProxyCase& c = GetParam();
  std::map<std::string, std::string> env = test::ProxiesEnv();
  std::unique_ptr<test::Command> relay;
  if (c.portKey && !*c.portKey) {
    relay = std::make_unique<test::Command>(std::string("exec " QX_PYTHON3 " ") + QX_TEST_SOURCE_DIR + "/components/socks4a_relay.py");
    const std::string line = relay->ReadLine();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    env[""] = line.substr(5);
  }
  if (c.portKey) {
    ASSERT_TRUE(test::UseProxy(client_, env, c.type, c.portKey, c.userKey, c.passwordKey));
  }
  const std::string refused = RefusedPort();
  client_.SetServers({"127.0.0.1:" + refused, ServerLine()});
  client_.SetActive(true);
  ASSERT_TRUE(client_.Active());
  // The proxy's own answer to the connect request: the tunnel is its.
  EXPECT_EQ(client_.NetClient().Socket().ReplyCode(), c.replyCode);
  if (relay) {
    // The proxy was asked by host name, as SOCKS4a does, and refused the
    // first address before it reached the server.
    EXPECT_EQ(relay->ReadLine(), "CONNECT 127.0.0.1:" + refused + " 91");
    EXPECT_EQ(relay->ReadLine(), "CONNECT " + ServerLine() + " 90");
  }

  TQXMemoryBook input;
  FillBook(input);
  TQXMemoryBook result;
  result.ForceSheetByName("Stale")->GetCell(9, 9)->SetAsString("old");
  events_.log.clear();
  ASSERT_TRUE(client_.RemoteCallBook("Test", "Echo", {TVariant::Integer(1)}, &result, &input));
  EXPECT_EQ(result.GetSheetCount(), 3);
  EXPECT_EQ(result.SaveToString(), input.SaveToString());
  EXPECT_EQ(result.FindSheetByName("stale"), nullptr);
  EXPECT_EQ(events_.log, std::vector<std::string>{"AfterQuery"});
  EXPECT_EQ(client_.ClientInfo().QueryName(), "Test.Echo");

  // No input book: an empty block goes, none comes back, and the result
  // book keeps what it had.
  EXPECT_TRUE(client_.RemoteCallBook("Test", "Echo", {}, &result, nullptr));
  EXPECT_EQ(result.GetSheetCount(), 3);
  // A procedure that answers False still delivers its block.
  TQXMemoryBook failed;
  EXPECT_FALSE(client_.RemoteCallBook("Test", "Fail", {}, &failed, &input));
  EXPECT_EQ(failed.SaveToString(), input.SaveToString());
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ComClientBookTest,
    ::testing::Values(ProxyCase{"direct", qptTransparent, nullptr, nullptr, nullptr, TQXProxyIPClient::kNoReply},
                      ProxyCase{"dante_socks4", qptSOCKS4, "DANTE_PORT", nullptr, nullptr, 90},
                      ProxyCase{"socks4a_relay", qptSOCKS4a, "", nullptr, nullptr, 90},
                      ProxyCase{"dante_socks5_ipv4", qptSOCKS5IPv4, "DANTE_PORT", nullptr, nullptr, 0},
                      ProxyCase{"dante_socks5_name", qptSOCKS5Name, "DANTE_PORT", nullptr, nullptr, 0},
                      ProxyCase{"microsocks_ipv4", qptSOCKS5IPv4, "MICROSOCKS_PORT", "MICROSOCKS_USER",
                                "MICROSOCKS_PASSWORD", 0},
                      ProxyCase{"microsocks_name", qptSOCKS5Name, "MICROSOCKS_PORT", "MICROSOCKS_USER",
                                "MICROSOCKS_PASSWORD", 0},
                      ProxyCase{"tinyproxy", qptHTTP, "TINYPROXY_PORT", "TINYPROXY_USER", "TINYPROXY_PASSWORD", 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComClientTest, AHostileAnswerBlockRaisesAndLeavesTheConnectionUsable) {
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(server_.Port());
  client_.Connect();
  TQXMemoryBook good;
  FillBook(good);
  const std::string image = good.SaveToString();

  std::vector<std::pair<std::string, std::string>> hostile;
  // Every truncation of a whole image (the empty block aside, which is no
  // answer at all).
  for (std::size_t n = 1; n < image.size(); n += (n < 64 ? 1 : 97)) hostile.push_back({"cut at " + std::to_string(n), image.substr(0, n)});
  // Counts far beyond the bytes that follow them.
  std::string manySheets = image;
  manySheets[1] = '\xFF';
  manySheets[2] = '\x7F';
  hostile.push_back({"32767 sheets", manySheets});
  std::string negative = image;
  negative[2] = '\x80';
  hostile.push_back({"a negative sheet count", negative});
  std::string manyRows = image;
  std::memcpy(&manyRows[3 + 1], "\xFF\xFF\xFF\x7F", 4);
  hostile.push_back({"2^31-1 rows", manyRows});
  std::string manyCols = image;
  std::memcpy(&manyCols[3 + 5], "\xFF\xFF\xFF\x7F", 4);
  hostile.push_back({"2^31-1 columns", manyCols});
  hostile.push_back({"reversed", std::string(image.rbegin(), image.rend())});

  for (const auto& [name, bytes] : hostile) {
    SCOPED_TRACE(name);
    RawBook input(bytes);
    TQXMemoryBook result;
    EXPECT_THROW(client_.RemoteCallBook("Test", "Echo", {}, &result, &input), TQXException);
    EXPECT_EQ(result.GetSheetCount(), 0);
  }
  // The exchanges themselves were whole: the connection carries on.
  EXPECT_TRUE(client_.Active());
  TQXMemoryBook result;
  ASSERT_TRUE(client_.RemoteCallBook("Test", "Echo", {}, &result, &good));
  EXPECT_EQ(result.SaveToString(), image);
}

TEST_F(ComClientTest, TheStreamNeverHoldsCredentialsAndAStreamedClientConnectsOnceLoaded) {
  client_.SetProxyType(qptSOCKS5Name);
  client_.SetProxyName("proxy.example");
  client_.SetProxyPort("1080");
  client_.SetProxyAuthentication(true);
  client_.SetProxyUser("proxy-" + server_.User());
  client_.SetProxyPassword("proxy-" + server_.Password());
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(RefusedPort());
  client_.SetServers({ServerLine()});
  platform::TMemoryStream stream;
  platform::WriteComponent(stream, client_);
  const std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_EQ(bytes.find(server_.User()), std::string::npos);
  EXPECT_EQ(bytes.find(server_.Password()), std::string::npos);
  EXPECT_NE(bytes.find("proxy.example"), std::string::npos);
  EXPECT_NE(bytes.find(ServerLine()), std::string::npos);

  EXPECT_EQ(bytes.find("proxy-"), std::string::npos);
}

TEST_F(ComClientTest, AStreamedClientConnectsOnlyOnceEveryPropertyIsIn) {
  // An active client saved with its address and its fail-over list.
  client_.SetServerName("127.0.0.1");
  client_.SetServerPort(server_.Port());
  client_.SetServers({ServerLine()});
  client_.SetActive(true);
  ASSERT_TRUE(client_.Active());
  platform::TMemoryStream saved;
  platform::WriteComponent(saved, client_);
  client_.SetActive(false);
  // The address it was saved with stops answering: the port text (the
  // first of the two, ServerPort's) is replaced by a refused one.
  std::string bytes(saved.Bytes().begin(), saved.Bytes().end());
  std::string refused = RefusedPort();
  while (refused.size() != server_.Port().size()) refused = RefusedPort();
  bytes.replace(bytes.find(server_.Port()), refused.size(), refused);
  platform::TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.Seek(0, platform::kSeekBegin);

  // The program's deployment settings are in before the form is read.
  Events events;
  TQXComClient loaded;
  loaded.NetClient().SetHello(server_.Hello());
  loaded.NetClient().SetRefusalValue(server_.RefusalValue());
  loaded.SetUserName(server_.User());
  loaded.SetPassword(server_.Password());
  loaded.SetTerminateOnError(false);
  events.Bind(loaded);
  platform::ReadComponent(stream, loaded);
  // Connecting on the port alone would have tried the refused address
  // directly and failed inside the reader; once loaded, the list is there.
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(loaded.ServerPort(), server_.Port());
  EXPECT_EQ(loaded.Servers(), std::vector<std::string>{ServerLine()});
  EXPECT_EQ(events.log, (std::vector<std::string>{"BeforeConnect", "AfterConnect"}));
}

// A database or table component as the client sees it.
class ClientUser : public TComponent, public TQXClientUser {
 public:
  using TComponent::TComponent;
  TQXCustomClient* GetClient() const override { return client_; }
  void SetClient(TQXCustomClient* client) override { client_ = client; }

 private:
  TQXCustomClient* client_ = nullptr;
};

TEST(ComClientOwner, AClientLeavingItsOwnerIsLetGoByTheComponentsBesideIt) {
  TComponent owner;
  auto* client = new TQXComClient(&owner);
  auto* other = new TQXComClient(&owner);
  auto* a = new ClientUser(&owner);
  auto* b = new ClientUser(&owner);
  a->SetClient(client);
  b->SetClient(other);
  owner.RemoveComponent(client);
  EXPECT_EQ(a->GetClient(), nullptr);
  EXPECT_EQ(b->GetClient(), other);
  delete client;
  delete other;
  EXPECT_EQ(b->GetClient(), nullptr);
}

}  // namespace
}  // namespace qx::components
