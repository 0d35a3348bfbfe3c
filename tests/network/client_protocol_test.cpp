// The data client against scripted servers, for what the real server never
// sends: error texts of several lines, unexpected handles and reply types,
// transfers whose sizes do not add up, malformed callbacks; and the
// client's own rules: the first socket error, the Winsock names and the
// object check of the remote objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/raw_memory.h"
#include "net_test_support.h"
#include "network/client.h"
#include "platform/abort_error.h"
#include "platform/application.h"
#include "scripted_server.h"

namespace qx {
namespace {

using test::ScriptedServer;
using test::ScriptedSession;

// Unlike the object handles 3, 4 and 99 used below, so a client handle taken for an object handle
// shows up as a mismatch.
constexpr std::int32_t kProtocolClientHandle = 5;

using test::ErrorOf;
using test::Says;

class ClientProtocolTest : public ::testing::Test {
 protected:
  // Call this before Connect and after the server is built, since the port is read from the
  // running server. Errors must come as exceptions here: under the terminate policy a remote call
  // would answer False and leave ErrorOf no text to check.
  void Reach(const ScriptedServer& server) {
    client_.SetServerName("127.0.0.1");
    client_.SetServerPort(server.Port());
    client_.SetTimeOut(20000);
    client_.TerminateOnError = false;
  }
  TQXClient client_;
};

TEST_F(ClientProtocolTest, ErrorTextsJoinTheirLinesWithoutMarks) {
  ScriptedServer server([](ScriptedSession& s) {
    if (!s.Login(kProtocolClientHandle)) return;
    // Soft errors keep the connection, so one session serves both cases.
    if (!s.Read()) return;
    // The third argument is the object's handle. A remote call is made on no object, so the
    // client's own handle stands in both places.
    s.Send(kProtocolClientHandle, qnmSoftError, kProtocolClientHandle, ScriptedSession::Lines({"a", "b", "c"}));
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle, qnmSoftError, kProtocolClientHandle, ScriptedSession::Lines({"x!..y"}));
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle, qnmError, kProtocolClientHandle, ScriptedSession::Lines({"line one", "line two!.."}));
  });
  Reach(server);
  client_.Connect();
  EXPECT_EQ(client_.Handle, kProtocolClientHandle);
  TQXValues results;
  auto softText = [&] {
    try {
      client_.RemoteCall("M", "P", {}, results);
    } catch (const TQXSoftException& e) {
      return std::string(e.what());
    }
    return std::string("<none>");
  };
  EXPECT_EQ(softText(), "a\r\nb\r\nc");
  // The "!.." mark is taken out even from the middle of a line: "x!..y" becomes "xy".
  EXPECT_EQ(softText(), "xy");
  std::string text = ErrorOf([&] { client_.RemoteCall("M", "P", {}, results); });
  // A lone carriage return parts the method's name from the server's text, while the server's own
  // lines are joined by a carriage return and a line feed.
  EXPECT_NE(text.find("RemoteCall\rline one\r\nline two!.."), std::string::npos) << text;
  EXPECT_FALSE(client_.Connected());
}

TEST_F(ClientProtocolTest, AnErrorDuringLoginIsALoginException) {
  ScriptedServer server([](ScriptedSession& s) {
    if (!s.Greet() || !s.Read()) return;
    // No client handle has been given out before the login is answered, so both handles are -1.
    s.Send(-1, qnmError, -1, ScriptedSession::Lines({"Too many sessions"}));
  });
  Reach(server);
  // The type of the exception is under test as well as its text, so it is caught here by its
  // class.
  try {
    client_.Connect();
    ADD_FAILURE() << "no error";
  } catch (const TQXLoginException& e) {
    EXPECT_TRUE(Says(e.what(), "Too many sessions"));
  }
  EXPECT_TRUE(client_.ServerErrorReceived);
  EXPECT_FALSE(client_.SocketActive());
}

TEST_F(ClientProtocolTest, ALoginReplyWithoutAHandleClosesTheConnection) {
  // The login itself is answered, but with -1, the value that stands for no handle.
  ScriptedServer server([](ScriptedSession& s) { s.Login(-1); });
  Reach(server);
  EXPECT_TRUE(Says(ErrorOf([&] { client_.Connect(); }), kUndefinedClientHandle));
  EXPECT_FALSE(client_.SocketActive());
  EXPECT_EQ(client_.Handle, -1);
}

TEST_F(ClientProtocolTest, FinalRepliesPassTheHandleChecks) {
  ScriptedServer server([](ScriptedSession& s) {
    if (!s.Login(kProtocolClientHandle)) return;
    // Type 4 is taken without the object check.
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle, qnmAccepted, 99);
    // Another object's handle.
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle, qnmReply, 99);
    // Another client's handle.
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle + 1, qnmReply, 3);
    // A reply of a request's type.
    if (!s.Read()) return;
    s.Send(kProtocolClientHandle, qnmObjectMethod, 3);
  });
  Reach(server);
  client_.Connect();
  // The handle is set directly instead of through CreateAgent, so the script has no agent request
  // to serve.
  TQXObject object(3);
  EXPECT_TRUE(client_.SendRequest(object, "GetView", qnmObjectMethod, 250));
  EXPECT_TRUE(Says(ErrorOf([&] { client_.SendRequest(object, "GetView", qnmObjectMethod, 250); }),
                   kUnexpectedObjectHandle));
  EXPECT_TRUE(Says(ErrorOf([&] { client_.SendRequest(object, "GetView", qnmObjectMethod, 250); }),
                   kUnexpectedManagerHandle));
  // The two wrong handles raised errors but left the session open, which lets the script go on to
  // its last reply. Only the wrong reply type ends it.
  EXPECT_TRUE(client_.Connected());
  EXPECT_TRUE(Says(ErrorOf([&] { client_.SendRequest(object, "GetView", qnmObjectMethod, 250); }),
                   kConnectionClosed));
  EXPECT_FALSE(client_.Connected());
  // No request goes out without a client handle.
  EXPECT_FALSE(client_.SendRequest(object, "GetView", qnmObjectMethod, 250));
  // The same missing handle that makes SendRequest answer False makes Transact raise.
  EXPECT_TRUE(Says(ErrorOf([&] { client_.Transact(&object, "GetView", false); }), kConnectionClosed));
}

TEST_F(ClientProtocolTest, AMalformedCallbackDropsTheConnection) {
  ScriptedServer server([](ScriptedSession& s) {
    if (!s.Login(kProtocolClientHandle) || !s.Read()) return;
    // A dialog without its flags.
    s.Send(kProtocolClientHandle, qnmDialog, kProtocolClientHandle, ScriptedSession::Lines({"text", "caption"}));
    // Waits on the client, so that the closing checked below is the client's own and not the end
    // of the script.
    s.Read();
  });
  Reach(server);
  client_.Connect();
  TQXValues results;
  // The client looks for the flags after the two strings and runs past the end of the message.
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCall("M", "P", {}, results); }), "Out of memory buffer"));
  EXPECT_FALSE(client_.SocketActive());
}

// Answers to a transfer whose sizes cannot describe one block.
struct BadAnswer {
  // Also the last part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // The announced size of the whole answer, which should equal the tail plus all full pieces.
  std::int64_t total;
  std::int32_t pieces;
  // The bytes sent along with the announcement. The script allocates this many, so it cannot be
  // negative.
  std::int64_t tail;
  std::int64_t piece;  // the length of the first full piece sent, if any
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class TransferAnswerTest : public ClientProtocolTest, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(TransferAnswerTest, IsRefusedBeforeAnyCopy) {
  const BadAnswer c = GetParam();
  ScriptedServer server([c](ScriptedSession& s) {
    if (!s.Login(kProtocolClientHandle) || !s.Read()) return;  // the start
    s.Send(kProtocolClientHandle, qnmReply, kProtocolClientHandle, [](TQXMessageAnalyser& a) { a.WriteBoolean(true); });
    if (!s.Read()) return;  // the end of the input
    // The tail really has the length its item states, so the message reads well and only the
    // announced figures contradict each other.
    std::string tail(static_cast<std::size_t>(c.tail), 't');
    s.Send(kProtocolClientHandle, qnmReply, kProtocolClientHandle, [&](TQXMessageAnalyser& a) {
      // Items are registered first and then written, in the same order and with the same sizes. A
      // change to one list needs the same change in the other.
      TQXMessageManager& m = a.Manager();
      m.RegisterBoolean(true);
      m.RegisterInt64(c.total);
      m.RegisterInteger(c.pieces);
      m.RegisterItem(c.tail);
      m.WriteBoolean(true);
      m.WriteInt64(c.total);
      m.WriteInteger(c.pieces);
      m.WriteItem(qikBuffer, tail.data(), c.tail);
    });
    // With -1 the refusal has to come from the announcement alone, so no piece is prepared.
    if (c.piece < 0 || !s.Read()) return;  // the acknowledgement of the tail
    std::string piece(static_cast<std::size_t>(c.piece), 'p');
    s.Send(kProtocolClientHandle, qnmReply, kProtocolClientHandle,
           [&](TQXMessageAnalyser& a) { a.WriteBuffer(piece.data(), c.piece); });
    s.Read();
  });
  Reach(server);
  // The cap is 1048576 bytes, and the first case announces 1048577.
  client_.MaxTransferSize = 1 << 20;
  client_.Connect();
  void* data = nullptr;
  std::int64_t size = 0;
  EXPECT_TRUE(Says(ErrorOf([&] { client_.RemoteCallTransfer("M", "P", {}, data, size, 16); }), kTransferMismatch));
  // A refused transfer hands over no block, so there is nothing to free.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(client_.Connected());
}

// Each case breaks one rule. With 100 bytes, 3 pieces and a tail of 9, the remaining 91 do not
// divide by 3. With 2 pieces and a tail of 10, the remaining 90 make 45 each, so a piece of 46 is
// wrong. With -1 pieces the tail already fills the block, leaving the count as the only fault.
INSTANTIATE_TEST_SUITE_P(
    Answers, TransferAnswerTest,
    ::testing::Values(BadAnswer{"above_the_cap", (1 << 20) + 1, 0, 0, -1},
                      BadAnswer{"negative_size", -5, 0, 0, -1}, BadAnswer{"negative_pieces", 10, -1, 10, -1},
                      BadAnswer{"tail_larger_than_the_block", 10, 0, 11, -1},
                      BadAnswer{"tail_short_of_the_block", 10, 0, 9, -1},
                      BadAnswer{"pieces_do_not_divide", 100, 3, 9, -1},
                      BadAnswer{"a_piece_of_the_wrong_length", 100, 2, 10, 46}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientSocketErrorTest, OnlyTheFirstErrorCountsAndNamedOnesAreReported) {
  TQXClient client;
  client.TerminateOnError = false;
  // A refused connection is recorded, without a report of its own.
  client.SetServerName("127.0.0.1");
  std::uint16_t closedPort = 0;
  {
    // Port 0 lets the system pick a free port. Closing the listener leaves a port number on which
    // nobody answers, so the connection is refused.
    auto h = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 1);
    closedPort = platform::SocketLocalPort(h);
    platform::SocketClose(h);
  }
  client.SetServerPort(std::to_string(closedPort));
  try {
    client.Connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (const TQXConnectException& e) {
    EXPECT_TRUE(Says(e.what(), kCannotConnect)) << e.what();
  }
  EXPECT_EQ(client.LastSocketError, static_cast<std::uint32_t>(platform::WSAECONNREFUSED));
  // A second error before the next Connect is ignored, named or not.
  client.SocketError(platform::WSAECONNRESET);
  EXPECT_EQ(client.LastSocketError, static_cast<std::uint32_t>(platform::WSAECONNREFUSED));

  // A new client is needed, because the first one already holds an error and would ignore this
  // one.
  TQXClient fresh;
  fresh.TerminateOnError = false;
  try {
    fresh.SocketError(platform::WSAECONNRESET);
    ADD_FAILURE() << "not reported";
  } catch (const TQXSocketException& e) {
    EXPECT_TRUE(Says(e.what(), "WSAECONNRESET"));
    EXPECT_NE(std::string(e.what()).find("TQXClient.SocketError"), std::string::npos);
  }
  TQXClient unnamed;
  // 12345 has no Winsock name, so it is recorded without an exception.
  unnamed.SocketError(12345);
  EXPECT_EQ(unnamed.LastSocketError, 12345u);
}

TEST(ClientSocketErrorTest, WinsockNames) {
  EXPECT_STREQ(WinsockErrorName(10004), "WSAEINTR");
  EXPECT_STREQ(WinsockErrorName(10060), "WSAETIMEDOUT");
  EXPECT_STREQ(WinsockErrorName(10093), "WSANOTINITIALISED");
  // 10061 is WSAECONNREFUSED. It has no name here, in line with the refused connection above,
  // which is recorded but not reported by SocketError.
  EXPECT_EQ(WinsockErrorName(10061), nullptr);
  int named = 0;
  // Each named code adds 1, so the total pins the size of the table: a name added or removed in
  // this range must change the 19.
  for (int code = 10000; code < 11100; ++code) named += WinsockErrorName(code) != nullptr;
  EXPECT_EQ(named, 19);
}

TEST(CheckClientObjectTest, TheGuardStopsFurtherChecksAfterOneError) {
  TQXObject object;
  bool guard = false;
  // Local-only objects never raise.
  EXPECT_FALSE(CheckClientObject(object, "Open", nullptr, guard, true));
  EXPECT_FALSE(guard);
  // No client: raised once, then False without a raise.
  EXPECT_TRUE(Says(ErrorOf([&] { CheckClientObject(object, "Open", nullptr, guard, false); }),
                   kUndefinedMessageClientManager));
  EXPECT_TRUE(guard);
  EXPECT_FALSE(CheckClientObject(object, "Open", nullptr, guard, false));
  // A client that is not connected answers False and sets nothing.
  TQXClient client;
  // Reset first, or the False below could come from the guard and would prove nothing about the
  // unconnected client.
  guard = false;
  EXPECT_FALSE(CheckClientObject(object, "Open", &client, guard, false));
  EXPECT_FALSE(guard);
}

TEST_F(ClientProtocolTest, TheObjectCheckWantsAnAgentHandle) {
  // The script serves no request after the login, so the object check must reach its answer
  // without asking the server.
  ScriptedServer server([](ScriptedSession& s) { s.Login(kProtocolClientHandle); });
  Reach(server);
  client_.Connect();
  TQXObject object;
  bool guard = false;
  EXPECT_TRUE(Says(ErrorOf([&] { CheckClientObject(object, "Open", &client_, guard, false); }),
                   kUndefinedObjectHandle));
  EXPECT_TRUE(guard);
  // The server never issued this handle. The check passes it all the same, as it only wants one to
  // be set.
  object.Handle = 4;
  // The object is in order by now, but the guard left by the earlier error still makes the answer
  // False.
  EXPECT_FALSE(CheckClientObject(object, "Open", &client_, guard, false));
  guard = false;
  EXPECT_TRUE(CheckClientObject(object, "Open", &client_, guard, false));
  // The last argument only holds back the exception: a good object on a connected client still
  // gets True.
  EXPECT_TRUE(CheckClientObject(object, "Open", &client_, guard, true));
}

}  // namespace
}  // namespace qx
