// The data server program against peers that do not play by the rules: a
// transfer that announces more than it sends, frames before the login
// that are large or inflate to much more, more connections than the
// server takes, strings far longer than their role needs, and a client
// that falls silent holding a table and a transaction. Each peer talks
// through the frame layer; the server's memory is read from /proc before
// and after, and other clients are still served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "data_server_process.h"
#include "net_test_support.h"
#include "foundation/raw_memory.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "network/table_client.h"
#include "network/zlib_stream.h"
#include "raw_peer.h"
#include "scratch_dir.h"

namespace qx {
namespace {

using platform::TVariant;
using test::ErrorOf;
using test::RawPeer;
using test::Says;

// Growth of the server's peak memory that the tests allow for what they
// send (a few frames of a megabyte and the server's own bookkeeping):
// far below any of the blocks the peers announce.
constexpr std::int64_t kAllowedGrowthKb = 48 * 1024;

class HostilePeerTest : public ::testing::Test {
 protected:
  void Start(const std::string& extra, bool compress = false) {
    test::ServerOptions options;
    options.compress = compress;
    options.extra = extra;
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
  }
  std::int64_t PeakKb() const { return test::ProcessMemoryKb(server_->Pid(), "VmHWM"); }
  // A data client logs in and has a call served.
  void ExpectServed(TQXClient& client) {
    server_->SetUp(client);
    client.Connect();
    ASSERT_TRUE(client.Connected());
    TQXValues results;
    ASSERT_TRUE(client.RemoteCall("Test", "Echo", {TVariant::String("still served")}, results));
    EXPECT_EQ(results[0].ToString(), "still served");
  }
  void ExpectServed() {
    TQXClient client;
    ExpectServed(client);
    client.Disconnect();
  }
  // The first message of a transfer of size bytes in chunks of chunkSize,
  // the tail (size mod chunkSize bytes) with it; the server's answer.
  static bool StartTransfer(RawPeer& peer, std::int64_t size, std::int64_t chunkSize) {
    const std::int64_t tail = size % chunkSize;
    std::vector<std::uint8_t> tailBytes(static_cast<std::size_t>(tail), 7);
    EXPECT_TRUE(peer.Send(qnmRemoteCall, qrmTransferStart, [&](TQXMessageManager& m) {
      for (const char* s : {"Test", "", "Echo"}) m.WriteAnsiString(s);
      m.WriteSmallInt(-1);
      m.WriteInt64(size);
      m.WriteInteger(static_cast<std::int32_t>(size / chunkSize));
      m.WriteInt64(chunkSize);
      m.WriteBuffer(tailBytes.data(), tail);
    }));
    EXPECT_TRUE(peer.Read());
    return peer.analyser.ReadBoolean();
  }

  std::unique_ptr<test::DataServerProcess> server_;
};

TEST_F(HostilePeerTest, ATransferTakesMemoryAsItsChunksArriveNotAsItsSizeIsAnnounced) {
  Start("max_transfer_size = 1073741824\n");
  RawPeer peer(server_->Port());
  ASSERT_TRUE(peer.Login(server_->Hello(), server_->User(), server_->Password()));
  const std::int64_t before = PeakKb();
  ASSERT_GT(before, 0);
  constexpr std::int64_t kChunk = 1 << 20;
  // 960 MB announced, in chunks of 1 MB; two of them sent.
  ASSERT_TRUE(StartTransfer(peer, 960 * kChunk, kChunk));
  std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(peer.Send(qnmRemoteCall, qrmTransferChunk, [&](TQXMessageManager& m) {
      m.WriteAnsiString("Test");
      m.WriteBuffer(chunk.data(), kChunk);
    }));
    ASSERT_TRUE(peer.Read());
    EXPECT_EQ(peer.analyser.Manager().MessageType(), qnmReply);
  }
  EXPECT_LT(PeakKb() - before, kAllowedGrowthKb);
  // The peer gives up: the transfer ends and the session goes on.
  ASSERT_TRUE(peer.Send(qnmRemoteCall, qrmTransferEnd, [](TQXMessageManager& m) {
    m.WriteAnsiString("Test");
    m.WriteBoolean(true);
  }));
  ASSERT_TRUE(peer.Read());
  EXPECT_FALSE(peer.analyser.ReadBoolean());
  ExpectServed();
}

TEST_F(HostilePeerTest, TheDefaultTransferLimitIsWhatTransfersOfThisSystemNeed) {
  Start("");
  RawPeer peer(server_->Port());
  ASSERT_TRUE(peer.Login(server_->Hello(), server_->User(), server_->Password()));
  EXPECT_FALSE(StartTransfer(peer, 1LL << 30, 1 << 20));
  EXPECT_TRUE(StartTransfer(peer, 64LL << 20, 1 << 20));
}

TEST_F(HostilePeerTest, BeforeTheLoginFramesAreSmallRawAndInflated) {
  Start("greeting_timeout = 60000\n", true);
  const std::int64_t before = PeakKb();
  {
    // A login whose user name inflates to 64 MB from a frame of some 64 KB.
    RawPeer bomb(server_->Port());
    ASSERT_TRUE(bomb.Greet(server_->Hello()));
    ASSERT_TRUE(bomb.socket.Coding.CompressFrames);
    const std::string huge(64 << 20, 'u');
    const TQXNWLoginRequest request{RawPeer::kTitle, RawPeer::kSession, huge, RawPeer::kTitle};
    ASSERT_TRUE(bomb.Send(qnmConnect, kPlainSubcode, [&](TQXMessageManager& m) { request.Write(m); }));
    EXPECT_TRUE(bomb.Closed());
  }
  {
    // A length prefix of 200 KB before the login: refused before its body.
    RawPeer large(server_->Port());
    ASSERT_TRUE(large.Greet(server_->Hello()));
    const std::uint8_t prefix[4] = {0x00, 0x20, 0x03, 0x00};
    ASSERT_TRUE(large.socket.SendAll(prefix, 4));
    EXPECT_TRUE(large.Closed());
  }
  EXPECT_LT(PeakKb() - before, kAllowedGrowthKb);
  EXPECT_TRUE(server_->WaitForLog("connection 2: login frame refused")) << server_->Log();
  EXPECT_NE(server_->Log().find("connection 1: login frame refused"), std::string::npos);
  ExpectServed();
}

TEST_F(HostilePeerTest, ConnectionsBeyondTheCapsAreClosedAndTheOthersServed) {
  Start("max_connections = 3\nmax_unauthenticated = 1\ngreeting_timeout = 60000\n");
  // One stranger at a time: a second takes the place of the first, which
  // has said nothing.
  RawPeer first(server_->Port());
  RawPeer second(server_->Port());
  EXPECT_TRUE(first.Closed());
  ASSERT_TRUE(second.Login(server_->Hello(), server_->User(), server_->Password()));
  // Logged in, it leaves room for others, up to three sessions.
  TQXClient a, b;
  ExpectServed(a);
  ExpectServed(b);
  RawPeer fourth(server_->Port());
  EXPECT_TRUE(fourth.Closed());
  TQXValues results;
  EXPECT_TRUE(a.RemoteCall("Test", "Echo", {TVariant::String("a")}, results));
  EXPECT_NE(server_->Log().find("refused: too many connections"), std::string::npos);
  a.Disconnect();
  b.Disconnect();
}

// Sockets that connect and say nothing cannot keep clients out: once the
// strangers are at their cap, each new connection takes the place of the
// oldest silent one, and a client that greets and logs in at once gets in
// while a hundred idle sockets from its own address, and more opened
// meanwhile, wait around it. The server holds no more of them than the cap.
TEST_F(HostilePeerTest, IdleSocketsFromOnePeerNeverKeepAClientThatLogsInAtOnceOut) {
  // Silent sockets are not merely timed out while the test runs.
  Start("greeting_timeout = 60000\n");
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawPeer>(server_->Port(), 200));
  for (int i = 0; i < 5; ++i) ExpectServed();
  int open = 0;
  for (auto& peer : idle) open += peer->Closed() ? 0 : 1;
  EXPECT_LE(open, 16);
  EXPECT_NE(server_->Log().find("room made for a new connection from 127.0.0.1"), std::string::npos);
}

// The greeting time-out is what a client that greets at once needs: a
// socket that says nothing is closed within it.
TEST_F(HostilePeerTest, TheDefaultGreetingTimeOutClosesASilentSocketSoon) {
  Start("");
  RawPeer silent(server_->Port(), 20000);
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(server_->WaitForLog("greeting refused")) << server_->Log();
  EXPECT_EQ(ParseServerConfig("hello = 00112233445566778899aabbccddeeff\nrefusal_value = -1\nuser = u $y$x\n", "t")
                .GreetingTimeout,
            3000);
}

// Large answers their clients do not read hold the server's memory only up
// to its bound: past it a large answer is refused with a soft error that
// says why, the session goes on, and once the unread answer has been read
// the same request is served. Small answers are never refused.
TEST_F(HostilePeerTest, UnreadLargeAnswersHoldNoMoreThanTheAnswerMemoryBound) {
  constexpr std::int64_t kAnswer = 32 << 20;
  Start("max_answer_memory = " + std::to_string(40 << 20) + "\n");
  // Asks for a large answer and reads none of it: far more than the
  // connection's buffers take, so the server's send waits with it.
  RawPeer sluggard(server_->Port());
  ASSERT_TRUE(sluggard.Login(server_->Hello(), server_->User(), server_->Password()));
  const std::int64_t before = test::ProcessMemoryKb(server_->Pid(), "VmRSS");
  ASSERT_TRUE(sluggard.Send(qnmRemoteCall, qrmBuffer, [&](TQXMessageManager& m) {
    for (const char* s : {"Test", "", "Generate"}) m.WriteAnsiString(s);
    sluggard.analyser.WriteValues({TVariant::Int64(kAnswer)});
    m.WriteBuffer(nullptr, 0);
  }));
  // Its answer is made (the server's memory holds it) before anyone else asks.
  for (int i = 0; i < 600 && test::ProcessMemoryKb(server_->Pid(), "VmRSS") - before < (kAnswer >> 10); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TQXClient other;
  server_->SetUp(other);
  other.Connect();
  ASSERT_TRUE(other.Connected());
  auto generate = [&](std::int64_t bytes) {
    void* data = nullptr;
    std::int64_t size = 0;
    const bool ok = other.RemoteCallBuffer("Test", "Generate", {TVariant::Int64(bytes)}, data, size);
    if (data) FreeMemBlock(data);
    return ok && size == bytes;
  };
  const std::string refusal = ErrorOf([&] { generate(kAnswer); });
  EXPECT_NE(refusal.find("The server holds as many answers as it may until their clients read them; ask again in "
                         "a while"),
            std::string::npos)
      << refusal;
  EXPECT_TRUE(generate(64 << 10));
  EXPECT_TRUE(server_->WaitForLog("answer of")) << server_->Log();
  // The unread answer, read whole, gives its memory back.
  ASSERT_TRUE(sluggard.Read());
  EXPECT_TRUE(sluggard.analyser.ReadBoolean());
  std::int64_t size = 0;
  void* block = sluggard.analyser.ReadBuffer(size);
  EXPECT_EQ(size, kAnswer);
  if (block) FreeMemBlock(block);
  EXPECT_TRUE(generate(kAnswer));
  other.Disconnect();
}

// The lines of the error message last read (type 1), joined by "|".
std::string ErrorLines(RawPeer& peer) {
  std::string text;
  if (peer.analyser.Manager().MessageType() != qnmError) return "<no error message>";
  for (int i = 0; i < peer.analyser.Manager().ItemCount(); ++i) text += (i ? "|" : "") + peer.analyser.ReadString();
  return text;
}

TEST_F(HostilePeerTest, LongStringsAreRefusedByTheirRoleAndErrorsQuoteShortPrefixes) {
  Start("");
  {
    // A login field of 1000 characters, well within the login frame.
    RawPeer peer(server_->Port());
    ASSERT_TRUE(peer.Greet(server_->Hello()));
    const std::string user(1000, 'u');
    const TQXNWLoginRequest request{RawPeer::kTitle, RawPeer::kSession, user, RawPeer::kTitle};
    ASSERT_TRUE(peer.Send(qnmConnect, kPlainSubcode, [&](TQXMessageManager& m) { request.Write(m); }));
    ASSERT_TRUE(peer.Read());
    std::string text = ErrorLines(peer);
    EXPECT_NE(text.find("Login text is longer than 256 characters"), std::string::npos) << text;
    EXPECT_EQ(text.find("uuuu"), std::string::npos);
    EXPECT_TRUE(peer.Closed());
  }
  {
    // A class name of 16 MB: refused before it is copied, never sent back.
    RawPeer peer(server_->Port());
    ASSERT_TRUE(peer.Login(server_->Hello(), server_->User(), server_->Password()));
    const std::int64_t before = PeakKb();
    const std::string name(16 << 20, 'X');
    ASSERT_TRUE(peer.Send(qnmCreateAgent, kPlainSubcode, [&](TQXMessageManager& m) { m.WriteAnsiString(name); }));
    ASSERT_TRUE(peer.Read());
    std::string text = ErrorLines(peer);
    EXPECT_NE(text.find("Class name is longer than 64 characters"), std::string::npos) << text.substr(0, 200);
    EXPECT_LT(text.size(), 200u);
    EXPECT_LT(PeakKb() - before, kAllowedGrowthKb);
  }
  // Names within their limits are quoted by their first characters only.
  TQXClient client;
  ExpectServed(client);
  TQXValues results;
  const std::string procedure = "P" + std::string(200, 'q');
  std::string text = ErrorOf([&] { client.RemoteCall("Test", procedure, {}, results); });
  EXPECT_TRUE(Says(text, "Undefined procedure \"Test.P" + std::string(kQuotedTextLength - 6, 'q') + "...\"")) << text;
  client.Connect();
  TQXStoredObject object;
  const std::string className = "TNo" + std::string(61, 'c');
  text = ErrorOf([&] { client.CreateAgent(object, className); });
  EXPECT_NE(text.find("Undefined class of objects: \"" + className + "\""), std::string::npos) << text;
  client.Connect();
  text = ErrorOf([&] { client.CreateAgent(object, className + "c"); });
  EXPECT_TRUE(Says(text, "Class name is longer than 64 characters")) << text;
}

// A client that falls silent inside a transaction, its table open.
TEST_F(HostilePeerTest, ASilentSessionEndsAfterTheIdleTimeAndFreesItsTableAndTransaction) {
  test::ScratchDir folder;
  Start("data_folder = " + folder.Path() + "\nalias = PARTS=" + folder.Path() + "\nrequest_timeout = 1500\n");
  // The silent client's socket probes are on.
  TQXClient silent;
  server_->SetUp(silent);
  silent.Connect();
  auto table = std::make_unique<TQXTableClient>();
  TQXTableClient& t = *table;
  t.SetClient(&silent);
  t.SetLocation("PARTS");
  t.SetTableName("PARTS");
  t.CreateTable(qcpWindows1251, "PARTS", "PARTS");
  t.AddField("ID", qftLongInt, 0, false, false, 0);
  t.AddField("QTY", qftLongInt, 0, false, false, 0);
  t.OpenTable();
  t.Append();
  t.SetFieldAsStringSafeByName("ID", "1");
  t.SetFieldAsStringSafeByName("QTY", "10");
  t.Post();
  ASSERT_TRUE(t.StartTransaction(true));
  t.First();
  t.Edit();
  t.SetFieldAsStringSafeByName("QTY", "99");
  t.Post();
  std::int64_t qty = 0;
  t.GetFieldInteger("QTY", qty, 1);
  ASSERT_EQ(qty, 99);
  // From here on the client says nothing.
  ASSERT_TRUE(server_->WaitForLog("connection 1: silent for longer than the request time-out")) << server_->Log();
  ASSERT_TRUE(server_->WaitForLog("connection 1 closed")) << server_->Log();

  // Another client takes the table for itself and finds the change undone.
  TQXClient other;
  server_->SetUp(other);
  other.Connect();
  {
    TQXTableClient o;
    o.SetClient(&other);
    o.SetLocation("PARTS");
    o.SetTableName("PARTS");
    o.SetExclusive(true);
    o.OpenTable();
    ASSERT_TRUE(o.GetActive());
    o.First();
    qty = 0;
    o.GetFieldInteger("QTY", qty, 1);
    EXPECT_EQ(qty, 10);
    EXPECT_TRUE(o.StartTransaction(true));
    o.RollbackTransaction();
    o.CloseTable();
  }
  other.Disconnect();
  // The silent client finds its session gone.
  TQXValues results;
  EXPECT_NE(ErrorOf([&] { silent.RemoteCall("Test", "Echo", {}, results); }), "<no error>");
  table.reset();
}

}  // namespace
}  // namespace qx
