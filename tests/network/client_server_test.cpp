// The data client against the data server program, started as a separate
// process on 127.0.0.1 for each test: login, agents, remote calls with every
// callback of the server's test module, the error policy, transfers with
// cancels both ways, every coding, frame limits, and the real proxies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data_server_process.h"
#include "foundation/raw_memory.h"
#include "net_test_support.h"
#include "network/client.h"
#include "network/server_managers.h"
#include "platform/abort_error.h"
#include "platform/application.h"

namespace qx {
namespace {

using platform::TVariant;

using test::ErrorOf;
using test::Says;

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
  return v;
}

void* BlockOf(const std::vector<std::uint8_t>& bytes) {
  void* p = GetMemBlock(static_cast<std::int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

std::vector<std::uint8_t> BytesOf(void* p, std::int64_t size) {
  auto* b = static_cast<std::uint8_t*>(p);
  return std::vector<std::uint8_t>(b, b + size);
}

// An application object with scripted message boxes, for the terminate
// policy and the boxes the client shows.
class ScriptedApplication {
 public:
  ScriptedApplication() {
    auto& app = platform::Application::Instance();
    app.SetExists(true);
    app.SetTitle("Orders");
    app.SetMessageBoxHandler(&boxes);
    app.ResetTerminated();
  }
  ~ScriptedApplication() {
    auto& app = platform::Application::Instance();
    app.SetMessageBoxHandler(nullptr);
    app.SetExists(false);
    app.ResetTerminated();
    ClearFirstError();
  }
  platform::ScriptedMessageBoxes boxes;
};

class ClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::DataServerProcess>(Options());
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
  }
  void TearDown() override {
    client_.OnRPCUpdate = nullptr;
    client_.Disconnect();
    // Whatever happened, the log holds no credential, hello or refusal value.
    std::string log = server_->Log();
    EXPECT_EQ(log.find(server_->Password()), std::string::npos);
    EXPECT_EQ(log.find(server_->User()), std::string::npos);
    EXPECT_EQ(log.find(server_->HelloHex()), std::string::npos);
    EXPECT_EQ(log.find(std::to_string(server_->RefusalValue())), std::string::npos);
  }
  virtual test::ServerOptions Options() const { return {}; }

  TQXValues Call(const std::string& procedure, const TQXValues& params, bool expected = true) {
    TQXValues results;
    EXPECT_EQ(client_.RemoteCall("Test", procedure, params, results), expected);
    return results;
  }

  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
};

TEST_F(ClientServerTest, LoginLogoutAndTheServerValues) {
  client_.Connect();
  ASSERT_TRUE(client_.Connected());
  EXPECT_GE(client_.Handle, 0);
  EXPECT_EQ(client_.LoginResult, 1);
  ASSERT_EQ(client_.ServerValues.size(), 2u);
  EXPECT_EQ(client_.ServerValues[0].ToString(), "QX data server");
  EXPECT_EQ(client_.ServerValues[1].VarType(), platform::varDate);

  // Connecting again while logged in sends nothing.
  std::int64_t sent = client_.Socket().BytesSent;
  client_.Connect();
  EXPECT_EQ(client_.Socket().BytesSent, sent);

  client_.Disconnect();
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(client_.Handle, -1);
  EXPECT_EQ(client_.LoginResult, server_->RefusalValue());
  EXPECT_EQ(client_.LastSocketError, 0u);

  // The second account logs in with its own password and number.
  client_.UserName = "second";
  client_.Password = "other " + server_->Password();
  client_.Connect();
  EXPECT_EQ(client_.LoginResult, 2);
  EXPECT_NE(server_->Log().find("login accepted"), std::string::npos);
}

TEST_F(ClientServerTest, ARefusedLoginIsAlwaysRaisedAndCloses) {
  ScriptedApplication app;
  client_.TerminateOnError = true;  // refusals are raised whatever the policy
  struct Case {
    const char* name;
    std::string user;
    std::string password;
  } cases[] = {{"wrong password", server_->User(), "wrong"},
               {"unknown user", "nobody", server_->Password()},
               {"another account's password", "second", server_->Password()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_.UserName = c.user;
    client_.Password = c.password;
    EXPECT_TRUE(Says(ErrorOf([&] { client_.Connect(); }), kAccessForbidden));
    EXPECT_EQ(client_.Handle, -1);
    EXPECT_FALSE(client_.SocketActive());
    EXPECT_EQ(client_.LoginResult, server_->RefusalValue());
  }
  EXPECT_TRUE(app.boxes.Shown().empty());
  EXPECT_FALSE(platform::Application::Instance().Terminated());
  EXPECT_NE(server_->Log().find("login refused"), std::string::npos);
}

TEST_F(ClientServerTest, AWrongHelloGetsNoAnswer) {
  TQXHello wrong = server_->Hello();
  wrong[5] ^= 0x40;
  client_.SetHello(wrong);
  EXPECT_TRUE(Says(ErrorOf([&] { client_.Connect(); }), kAccessForbidden));
  EXPECT_FALSE(client_.SocketActive());

  // Under the terminate policy the user sees the box, the application is
  // asked to end, and Connect stops without going on to a login.
  ScriptedApplication app;
  client_.TerminateOnError = true;
  EXPECT_THROW(client_.Connect(), platform::EAbort);
  ASSERT_EQ(app.boxes.Shown().size(), 1u);
  EXPECT_NE(app.boxes.Shown()[0].Text.find(std::string(kAccessForbidden) + "!.."), std::string::npos);
  EXPECT_EQ(app.boxes.Shown()[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_TRUE(platform::Application::Instance().Terminated());
  EXPECT_EQ(client_.Handle, -1);
}

TEST_F(ClientServerTest, ValueListsTravelBothWays) {
  client_.Connect();
  TQXValues params = {TVariant::Integer(-7),
                      TVariant::Int64(1LL << 40),
                      TVariant::Double(2.5),
                      TVariant::String("\xcf\xf0\xe8\xe2\xe5\xf2 %s %d"),
                      TVariant::OleStr(u"wide \u4e2d"),
                      TVariant::Boolean(true),
                      TVariant::Date(45000.25),
                      TVariant::Currency(123456),
                      TVariant::Null(),
                      TVariant(),
                      TVariant::Byte(200),
                      TVariant::SmallInt(-300)};
  TQXValues results = Call("Echo", params);
  ASSERT_EQ(results.size(), params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(results[i].IdenticalTo(params[i]));
  }
  EXPECT_TRUE(Call("Echo", {}).empty());
  // The server's success flag is passed on, with its results.
  results = Call("Fail", {TVariant::Integer(3)}, false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 3);
  // Procedure names are found without regard to case.
  EXPECT_EQ(Call("eCHO", {TVariant::Integer(9)})[0].ToInteger(), 9);
}

TEST_F(ClientServerTest, AServerErrorDropsTheConnectionAndKeepsItsText) {
  client_.Connect();
  std::string text = ErrorOf([&] { Call("Raise", {TVariant::String("bad 100% %d thing")}); });
  EXPECT_NE(text.find("TQXClient.RemoteCall"), std::string::npos);
  // The server's whole text, its lines joined, its markers gone.
  EXPECT_NE(text.find("TQXTestModule.Raise\r\nbad 100% %d thing\r\n\r\nSystem error: "), std::string::npos) << text;
  EXPECT_TRUE(client_.ServerErrorReceived);
  EXPECT_EQ(client_.Handle, -1);
  EXPECT_FALSE(client_.Connected());

  // An unknown procedure, and a module the server does not offer.
  client_.Connect();
  EXPECT_FALSE(client_.ServerErrorReceived);
  EXPECT_NE(ErrorOf([&] { Call("Nothing", {}); }).find("Undefined procedure \"Test.Nothing\""), std::string::npos);
  client_.Connect();
  TQXValues results;
  EXPECT_NE(ErrorOf([&] { client_.RemoteCall("KOrder", "BufferedExec", {}, results); })
                .find("Undefined procedure \"KOrder.BufferedExec\""),
            std::string::npos);
}

TEST_F(ClientServerTest, UnderTheTerminatePolicyAFailedCallAnswersFalse) {
  ScriptedApplication app;
  client_.TerminateOnError = true;
  client_.Connect();
  TQXValues results = {TVariant::Integer(42)};
  EXPECT_FALSE(client_.RemoteCall("Test", "Raise", {TVariant::String("boom")}, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 42);  // untouched
  ASSERT_EQ(app.boxes.Shown().size(), 1u);
  EXPECT_TRUE(Says(app.boxes.Shown()[0].Text, "boom")) << app.boxes.Shown()[0].Text;
  EXPECT_EQ(app.boxes.Shown()[0].Caption, "Orders");
  EXPECT_TRUE(platform::Application::Instance().Terminated());
  EXPECT_FALSE(client_.Connected());

  // Operations other than the remote calls end with the silent exception,
  // never as if they had succeeded.
  platform::Application::Instance().ResetTerminated();
  client_.Connect();
  TQXStoredObject object;
  EXPECT_THROW(client_.CreateAgent(object, "TNoSuchAgent"), platform::EAbort);
  EXPECT_EQ(object.Handle, -1);
  EXPECT_EQ(app.boxes.Shown().size(), 2u);
}

TEST_F(ClientServerTest, ASoftErrorKeepsTheConnection) {
  client_.Connect();
  std::int32_t handle = client_.Handle;
  try {
    Call("SoftError", {TVariant::String("Price: not 100% %s known")});
    ADD_FAILURE() << "no soft error";
  } catch (const TQXSoftException& e) {
    EXPECT_STREQ(e.what(), "not 100% %s known");
  }
  EXPECT_TRUE(client_.ServerErrorReceived);
  EXPECT_TRUE(client_.Connected());
  EXPECT_EQ(client_.Handle, handle);
  EXPECT_EQ(Call("Echo", {TVariant::Integer(1)}).size(), 1u);
}

TEST_F(ClientServerTest, ProgressStepsReachTheHandlerWhichMayStopTheCall) {
  client_.Connect();
  std::vector<int> maxima, steps;
  client_.OnRPCInitalize = [&](int max) { maxima.push_back(max); };
  client_.OnRPCUpdate = [&](bool& terminate, int step) {
    steps.push_back(step);
    terminate = step == 3;
  };
  TQXValues results = Call("Progress", {TVariant::Integer(5)}, false);
  EXPECT_EQ(maxima, std::vector<int>{100});
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 3);

  // Without a handler every step answers "go on".
  client_.OnRPCUpdate = nullptr;
  results = Call("Progress", {TVariant::Integer(5)});
  EXPECT_EQ(results[0].ToInteger(), 5);
}

TEST_F(ClientServerTest, AConfirmationPromptIsNeverAFormat) {
  ScriptedApplication app;
  client_.Connect();
  app.boxes.Answer(platform::IDOK);
  TQXValues results = Call("Confirm", {TVariant::String("Delete %s at 100% %d %n?"), TVariant::String("K-7")});
  EXPECT_TRUE(results[0].ToBoolean());
  app.boxes.Answer(platform::IDCANCEL);
  results = Call("Confirm", {TVariant::String("Delete %s?"), TVariant::String("K-8")});
  EXPECT_FALSE(results[0].ToBoolean());
  ASSERT_EQ(app.boxes.Shown().size(), 2u);
  EXPECT_EQ(app.boxes.Shown()[0].Text, "Delete K-7 at 100% %d %n?");
  EXPECT_EQ(app.boxes.Shown()[0].Caption, "Orders");
  EXPECT_EQ(app.boxes.Shown()[0].Flags, platform::MB_ICONWARNING | platform::MB_OKCANCEL);
  EXPECT_EQ(app.boxes.Shown()[1].Text, "Delete K-8?");
}

TEST_F(ClientServerTest, DialogAndProcedureErrorCallbacks) {
  ScriptedApplication app;
  client_.Connect();
  // Without a handler the dialog is the library's message box.
  app.boxes.Answer(platform::IDNO);
  TQXValues results = Call("Dialog", {TVariant::String("Replace?"), TVariant::String("Basket"),
                                      TVariant::Integer(platform::MB_YESNO | platform::MB_ICONQUESTION)});
  EXPECT_EQ(results[0].ToInteger(), platform::IDNO);
  ASSERT_EQ(app.boxes.Shown().size(), 1u);
  EXPECT_EQ(app.boxes.Shown()[0].Text, "Replace?");
  EXPECT_EQ(app.boxes.Shown()[0].Caption, "Basket");
  EXPECT_EQ(app.boxes.Shown()[0].Flags, platform::MB_YESNO | platform::MB_ICONQUESTION);

  std::string seen;
  client_.OnRPCDialog = [&](const std::string& text, const std::string& caption, int flags) {
    seen = text + "|" + caption + "|" + std::to_string(flags);
    return 77;
  };
  results = Call("Dialog", {TVariant::String("t"), TVariant::String("c"), TVariant::Integer(5)});
  EXPECT_EQ(results[0].ToInteger(), 77);
  EXPECT_EQ(seen, "t|c|5");

  // The procedure-error handler answers 0 when unassigned.
  EXPECT_EQ(Call("ProcError", {TVariant::String("stock"), TVariant::Integer(12)})[0].ToInteger(), 0);
  client_.OnRPCError = [&](const std::string& text, int code) {
    seen = text + "#" + std::to_string(code);
    return -4;
  };
  EXPECT_EQ(Call("ProcError", {TVariant::String("stock"), TVariant::Integer(12)})[0].ToInteger(), -4);
  EXPECT_EQ(seen, "stock#12");
  EXPECT_TRUE(client_.Connected());
}

// A table script run by a procedure reaches the client through its host:
// dialogs, procedure errors and progress as callbacks, the server's
// environment variables and the client's own address.
class ScriptHostTest : public ClientServerTest {
 protected:
  test::ServerOptions Options() const override { return {false, false, "alias = DATA=/srv/orders\n"}; }
};

TEST_F(ScriptHostTest, HostCallsReachTheClient) {
  client_.Connect();
  std::string seen;
  client_.OnRPCDialog = [&](const std::string& text, const std::string& caption, int flags) {
    seen = text + "|" + caption + "|" + std::to_string(flags);
    return 6;
  };
  client_.OnRPCError = [&](const std::string& text, int code) {
    seen = text + "#" + std::to_string(code);
    return 3;
  };
  int steps = 0;
  client_.OnRPCUpdate = [&](bool& terminate, int step) {
    steps += step;
    terminate = steps >= 2;
  };
  auto script = [&](TQXValues params) { return Call("Script", params)[0]; };
  EXPECT_EQ(script({TVariant::String("RPCDIALOG"), TVariant::String("Go?"), TVariant::String("Orders"),
                    TVariant::String("36")})
                .ToInteger(),
            6);
  EXPECT_EQ(seen, "Go?|Orders|36");
  EXPECT_EQ(script({TVariant::String("rpcerror"), TVariant::String("stock"), TVariant::Integer(12)}).ToInteger(), 3);
  EXPECT_EQ(seen, "stock#12");
  // The client asks to stop at its second step.
  EXPECT_FALSE(script({TVariant::String("RPCUPDATE"), TVariant::Boolean(false)}).ToBoolean());
  EXPECT_TRUE(script({TVariant::String("RPCUPDATE"), TVariant::Boolean(false)}).ToBoolean());
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(script({TVariant::String("RPCINITIALIZE"), TVariant::Integer(10)}).IsEmpty());
  EXPECT_EQ(script({TVariant::String("GETENVVAR"), TVariant::String("data")}).ToString(), "/srv/orders");
  EXPECT_EQ(script({TVariant::String("GETENVVAR"), TVariant::String("NONE")}).ToString(), "");
  EXPECT_EQ(script({TVariant::String("REMOTEHOST")}).ToString(), "127.0.0.1");
  // A method with the wrong number of arguments is no method.
  TQXValues results;
  EXPECT_FALSE(client_.RemoteCall("Test", "Script", {TVariant::String("RPCDIALOG")}, results));
  EXPECT_TRUE(client_.Connected());
}

TEST_F(ClientServerTest, TheServerClosingEndsTheSession) {
  client_.Connect();
  EXPECT_TRUE(Says(ErrorOf([&] { Call("Close", {}); }), kConnectionClosed));
  EXPECT_EQ(client_.Handle, -1);
  EXPECT_FALSE(client_.SocketActive());

  // With the terminate policy the application is asked to end and the call
  // answers False.
  ScriptedApplication app;
  client_.TerminateOnError = true;
  client_.Connect();
  TQXValues results;
  EXPECT_FALSE(client_.RemoteCall("Test", "Close", {}, results));
  EXPECT_TRUE(platform::Application::Instance().Terminated());
  EXPECT_EQ(client_.Handle, -1);
}

TEST_F(ClientServerTest, AReplyThatDoesNotComeInTimeClosesTheConnection) {
  client_.Connect();
  client_.SetTimeOut(200);
  EXPECT_TRUE(Says(ErrorOf([&] { Call("Slow", {TVariant::Integer(2000)}); }), kConnectionClosed));
  EXPECT_EQ(client_.Handle, -1);
  client_.SetTimeOut(30000);
  client_.Connect();
  EXPECT_EQ(Call("Slow", {TVariant::Integer(10)}).size(), 1u);
}

TEST_F(ClientServerTest, BufferCallsCarryOneBlockEachWay) {
  client_.Connect();
  std::vector<std::uint8_t> input = Pattern(100000);
  void* data = BlockOf(input);
  std::int64_t size = static_cast<std::int64_t>(input.size());
  ASSERT_TRUE(client_.RemoteCallBuffer("Test", "Reverse", {}, data, size));
  ASSERT_EQ(size, static_cast<std::int64_t>(input.size()));
  EXPECT_EQ(BytesOf(data, size), std::vector<std::uint8_t>(input.rbegin(), input.rend()));
  FreeMemBlock(data);

  // An empty block and a failing procedure.
  size = 0;
  EXPECT_TRUE(client_.RemoteCallBuffer("Test", "Echo", {TVariant::Integer(1)}, data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  data = BlockOf(Pattern(10));
  size = 10;
  EXPECT_FALSE(client_.RemoteCallBuffer("Test", "Fail", {}, data, size));
  EXPECT_EQ(BytesOf(data, size), Pattern(10));
  FreeMemBlock(data);

  // The input block belongs to the call even when it cannot be sent.
  client_.Disconnect();
  data = BlockOf(Pattern(10));
  size = 10;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCallBuffer("Test", "Echo", {}, data, size); }),
                   kUndefinedClientHandle));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
}

// Transfers of blocks around the chunk size, through a procedure that
// reverses them, so that every chunk and piece must land in its place.
struct TransferCase {
  const char* name;
  std::int64_t size;
  std::int64_t chunk;
  int progressMax;  // the sending phase's maximum
};

class TransferTest : public ClientServerTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, BlocksArriveWholeAndInOrder) {
  const TransferCase& c = GetParam();
  client_.Connect();
  std::vector<int> maxima, steps;
  client_.OnRPCInitalize = [&](int max) { maxima.push_back(max); };
  client_.OnRPCUpdate = [&](bool&, int step) { steps.push_back(step); };
  std::vector<std::uint8_t> input = Pattern(static_cast<std::size_t>(c.size), 3);
  void* data = BlockOf(input);
  std::int64_t size = c.size;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Reverse", {TVariant::Integer(1)}, data, size, c.chunk));
  ASSERT_EQ(size, c.size);
  EXPECT_TRUE(BytesOf(data, size) == std::vector<std::uint8_t>(input.rbegin(), input.rend()));
  FreeMemBlock(data);
  std::int64_t chunks = c.size / c.chunk;
  ASSERT_EQ(maxima.size(), 2u);
  EXPECT_EQ(maxima[0], c.progressMax);
  EXPECT_EQ(maxima[1], chunks + 1);  // the answer: its tail and its pieces
  // Sending: the first step (0 without full chunks), one per chunk; then
  // one per answer piece and one for the tail.
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(1 + chunks + chunks + 1));
  EXPECT_EQ(steps[0], chunks > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferTest,
                         ::testing::Values(TransferCase{"empty", 0, 256, 0},
                                           TransferCase{"smaller_than_a_chunk", 100, 256, 0},
                                           TransferCase{"whole_chunks", 1024, 256, 5},
                                           TransferCase{"chunks_and_a_tail", 1000, 256, 4},
                                           TransferCase{"megabytes", 5 << 20, 1 << 20, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientServerTest, ALargeAnswerComesInPiecesOfTheChunkSize) {
  client_.Connect();
  void* data = nullptr;
  std::int64_t size = 0;
  const std::int64_t total = 3 * 65536 + 1234;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Generate", {TVariant::Int64(total)}, data, size, 65536));
  ASSERT_EQ(size, total);
  auto* b = static_cast<std::uint8_t*>(data);
  bool same = true;
  for (std::int64_t i = 0; i < total; ++i) same = same && b[i] == static_cast<std::uint8_t>((i * 7 + 3) % 251);
  EXPECT_TRUE(same);
  FreeMemBlock(data);
}

TEST_F(ClientServerTest, TransfersCancelInEitherDirection) {
  client_.Connect();
  // Sending: stop after the second of five chunks.
  int updates = 0;
  client_.OnRPCUpdate = [&](bool& terminate, int) { terminate = ++updates == 3; };
  void* data = BlockOf(Pattern(5 * 100));
  std::int64_t size = 500;
  std::int64_t framesBefore = client_.Socket().SendCalls;
  EXPECT_FALSE(client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 100));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(updates, 3);
  // The start, two chunks and the cancel went out; no more.
  EXPECT_EQ(client_.Socket().SendCalls - framesBefore, 4);
  EXPECT_TRUE(client_.Connected());

  // Answering: stop after the tail and the first piece.
  updates = 0;
  client_.OnRPCUpdate = [&](bool& terminate, int) { terminate = ++updates == 3; };
  data = nullptr;
  size = 0;
  EXPECT_FALSE(client_.RemoteCallTransfer("Test", "Generate", {TVariant::Int64(1000)}, data, size, 100));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(updates, 3);

  // The server forgot both transfers: the connection serves the next one.
  client_.OnRPCUpdate = nullptr;
  data = BlockOf(Pattern(300));
  size = 300;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 128));
  EXPECT_EQ(BytesOf(data, size), Pattern(300));
  FreeMemBlock(data);
}

TEST_F(ClientServerTest, BlockArgumentsAreCheckedBeforeAnythingIsSent) {
  client_.Connect();
  std::int64_t sent = client_.Socket().BytesSent;
  void* data = BlockOf(Pattern(10));
  std::int64_t size = 10;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 0); }),
                   "Chunk size must be above 0"));
  EXPECT_EQ(data, nullptr);
  // A chunk whose size does not fit the 32-bit item size.
  data = BlockOf(Pattern(10));
  size = 10;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 1LL << 33); }),
                   kBlockTooLarge));
  EXPECT_EQ(data, nullptr);
  // A block whose size does not fit the 32-bit buffer item: refused from its
  // size alone, before a byte of it is read.
  data = BlockOf(Pattern(10));
  size = 1LL << 33;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCallBuffer("Test", "Echo", {}, data, size); }), kBlockTooLarge));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(client_.Socket().BytesSent, sent);
  EXPECT_TRUE(client_.Connected());
}

TEST_F(ClientServerTest, AgentsTakeTheLowestFreeHandle) {
  client_.Connect();
  TQXStoredObject a, b, c, d;
  client_.CreateAgent(a, "TQXStoredObject");
  client_.CreateAgent(b, "TQXStoredObject");
  client_.CreateAgent(c, "TQXStoredObject");
  EXPECT_EQ(a.Handle, 0);
  EXPECT_EQ(b.Handle, 1);
  EXPECT_EQ(c.Handle, 2);
  client_.FreeAgent(b);
  EXPECT_EQ(b.Handle, -1);
  client_.CreateAgent(d, "TQXStoredObject");
  EXPECT_EQ(d.Handle, 1);

  // A handle whose object is gone is refused: nothing is called on it.
  client_.FreeAgent(d);
  d.Handle = 1;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.FreeAgent(d); }), kUndefinedObjectHandle));
  EXPECT_EQ(d.Handle, -1);
  EXPECT_FALSE(client_.Connected());
}

TEST_F(ClientServerTest, UnknownClassesAndRequestsAreRefusedWithErrors) {
  client_.Connect();
  TQXStoredObject object;
  EXPECT_NE(ErrorOf([&] { client_.CreateAgent(object, "TNoSuchAgent"); })
                .find("Undefined class of objects: \"TNoSuchAgent\""),
            std::string::npos);
  EXPECT_EQ(object.Handle, -1);

  // An object that serves no methods, and a handle outside the table.
  client_.Connect();
  client_.CreateAgent(object, "TQXStoredObject");
  EXPECT_TRUE(Says(ErrorOf([&] { client_.SendRequest(object, "GetView", qnmObjectMethod, 250); }),
                   "Not supported operation"));
  client_.Connect();
  object.Handle = 99;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.SendStringRequest(object, "GetView", qnmObjectMethod, 250, "x"); }),
                   kIndexOutOfBounds));
  EXPECT_FALSE(client_.Connected());
}

// Every coding the server may choose, and the random table it draws for
// each connection.
class CodingTest : public ClientServerTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {
 protected:
  test::ServerOptions Options() const override { return {GetParam().first, GetParam().second, ""}; }
};

TEST_P(CodingTest, CallsAndTransfersWork) {
  client_.Connect();
  EXPECT_EQ(client_.Socket().Coding.CompressFrames, GetParam().first);
  EXPECT_EQ(client_.Socket().Coding.SubstituteBytes, GetParam().second);
  EXPECT_EQ(Call("Echo", {TVariant::String(std::string(5000, 'z'))})[0].ToString(), std::string(5000, 'z'));
  void* data = BlockOf(Pattern(70000));
  std::int64_t size = 70000;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Reverse", {}, data, size, 4096));
  std::vector<std::uint8_t> expected = Pattern(70000);
  EXPECT_EQ(BytesOf(data, size), std::vector<std::uint8_t>(expected.rbegin(), expected.rend()));
  FreeMemBlock(data);
  auto first = client_.Socket().Coding.SubstitutionTable;
  client_.Disconnect();
  client_.Connect();
  if (GetParam().second) {
    EXPECT_NE(client_.Socket().Coding.SubstitutionTable, first);
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, CodingTest,
                         ::testing::Values(std::make_pair(false, false), std::make_pair(true, false),
                                           std::make_pair(false, true), std::make_pair(true, true)),
                         [](const auto& info) {
                           return std::string(info.param.first ? "compressed" : "plain") +
                                  (info.param.second ? "_substituted" : "");
                         });

// Large requests share one memory budget over every session. While one
// session's 2 MB call is held in its procedure (a dialog to its client),
// another session's 2 MB call passes the 5 MB budget: it is dropped unread
// and refused with a soft error that says why, its connection goes on, the
// first call is answered whole, and the second, sent again once the first
// is done, is served. Without compression and with it, where a frame also
// counts the room it inflates into as that grows. The held call keeps its
// input block alone (its frame is given back once the block is copied
// out), and a second call's frame with its input block, or the room its
// frame inflates into, passes what is left.
class RequestMemoryTest : public ClientServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  test::ServerOptions Options() const override { return {GetParam(), false, "max_request_memory = 5000000\n"}; }
};

TEST_P(RequestMemoryTest, ALargeRequestPastTheBudgetIsRefusedWithItsReasonAndNothingAcceptedIsLost) {
  client_.Connect();
  TQXClient second;
  server_->SetUp(second);
  second.Connect();
  const std::vector<std::uint8_t> block = Pattern(2'000'000);
  std::atomic<bool> inDialog{false}, release{false};
  client_.OnRPCDialog = [&](const std::string&, const std::string&, int) {
    inDialog = true;
    for (int i = 0; i < 12000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 7;
  };
  bool firstServed = false;
  std::int64_t firstSize = -1;
  std::thread first([&] {
    void* data = BlockOf(block);
    std::int64_t size = static_cast<std::int64_t>(block.size());
    firstServed = client_.RemoteCallBuffer("Test", "Dialog", {TVariant::String("t"), TVariant::String("c"),
                                                              TVariant::Integer(0)}, data, size);
    firstSize = size;
    FreeMemBlock(data);
  });
  for (int i = 0; i < 12000 && !inDialog; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(inDialog.load());
  auto reverse = [&] {
    void* data = BlockOf(block);
    std::int64_t size = static_cast<std::int64_t>(block.size());
    const bool ok = second.RemoteCallBuffer("Test", "Reverse", {}, data, size);
    std::vector<std::uint8_t> answer = BytesOf(data, size);
    FreeMemBlock(data);
    return ok ? answer : std::vector<std::uint8_t>{};
  };
  try {
    reverse();
    ADD_FAILURE() << "a request past the budget was served";
  } catch (const TQXSoftException& e) {
    EXPECT_NE(std::string(e.what()).find("large requests"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(second.Connected());
  release = true;
  first.join();
  EXPECT_TRUE(firstServed);
  EXPECT_EQ(firstSize, 0);
  EXPECT_EQ(reverse(), std::vector<std::uint8_t>(block.rbegin(), block.rend()));
  second.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Coding, RequestMemoryTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "compressed" : "plain"); });

class FrameLimitTest : public ClientServerTest {
 protected:
  test::ServerOptions Options() const override { return {false, false, "max_frame_length = 4096\n"}; }
};

TEST_F(FrameLimitTest, AFrameAboveTheServersLimitEndsTheConnection) {
  client_.Connect();
  void* data = BlockOf(Pattern(10000));
  std::int64_t size = 10000;
  // The server closes with the frame unread, which the system may turn
  // into a reset.
  std::string error = ErrorOf([&] { client_.RemoteCallBuffer("Test", "Echo", {}, data, size); });
  EXPECT_TRUE(Says(error, kConnectionClosed) || Says(error, "WSAECONNRESET")) << error;
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(data, nullptr);
  // The same block in chunks that fit.
  client_.Connect();
  data = BlockOf(Pattern(10000));
  size = 10000;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 1024));
  EXPECT_EQ(BytesOf(data, size), Pattern(10000));
  FreeMemBlock(data);
  EXPECT_NE(server_->Log().find("frame refused"), std::string::npos);
}

// The data server through each real proxy of the test fixture.
struct ProxyCase {
  const char* name;
  TQXProxyType type;
  const char* portKey;
  const char* userKey;
  const char* passwordKey;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class ProxiedClientTest : public ClientServerTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxiedClientTest, ReachesTheServer) {
  const ProxyCase& c = GetParam();
  auto env = test::ProxiesEnv();
  ASSERT_TRUE(test::UseProxy(client_, env, c.type, c.portKey, c.userKey, c.passwordKey));
  client_.Connect();
  ASSERT_TRUE(client_.Connected());
  EXPECT_TRUE(client_.Socket().Negotiated());
  EXPECT_EQ(Call("Echo", {TVariant::String(c.name)})[0].ToString(), c.name);
  void* data = BlockOf(Pattern(200000));
  std::int64_t size = 200000;
  ASSERT_TRUE(client_.RemoteCallTransfer("Test", "Echo", {}, data, size, 65536));
  EXPECT_EQ(BytesOf(data, size), Pattern(200000));
  FreeMemBlock(data);
  client_.Disconnect();
  EXPECT_FALSE(client_.SocketActive());
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxiedClientTest,
    ::testing::Values(ProxyCase{"dante_socks4", qptSOCKS4, "DANTE_PORT", nullptr, nullptr},
                      ProxyCase{"dante_socks5", qptSOCKS5IPv4, "DANTE_PORT", nullptr, nullptr},
                      ProxyCase{"microsocks_with_password", qptSOCKS5Name, "MICROSOCKS_PORT", "MICROSOCKS_USER",
                                "MICROSOCKS_PASSWORD"},
                      ProxyCase{"tinyproxy_http", qptHTTP, "TINYPROXY_PORT", "TINYPROXY_USER",
                                "TINYPROXY_PASSWORD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx
