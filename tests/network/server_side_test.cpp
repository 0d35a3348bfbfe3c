// The server side in process: the objects manager's handles, the callback
// managers, the server frame routines against raw bytes, the settings file,
// the stored password hashes, and a server stopped with a session open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/password_hash.h"
#include "network/server_managers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace qx {
namespace {

using test::ErrorOf;
using test::Says;

// Handles are indexes into a table that keeps its holes. Freeing handle 1 of 0, 1 and 2 leaves a
// null entry and a count of 3, and the next agent lands in the hole instead of at 3. GetCount is
// thus the length of the table, not the number of live agents.
TEST(ObjectsManagerTest, HandlesReuseTheLowestFreeSlot) {
  RegisterServerClasses();
  TQXObjectsManager m(7);
  EXPECT_EQ(m.CreateAgent("TQXStoredObject")->Handle, 0);
  EXPECT_EQ(m.CreateAgent("TQXStoredObject")->Handle, 1);
  EXPECT_EQ(m.CreateAgent("TQXStoredObject")->Handle, 2);
  m.FreeAgent(1);
  EXPECT_EQ(m.GetObject(1), nullptr);
  EXPECT_EQ(m.GetCount(), 3);
  EXPECT_EQ(m.CreateAgent("TQXStoredObject")->Handle, 1);

  // A creation that raises must leave the table as it was, which the count of 3 below confirms.
  EXPECT_TRUE(Says(ErrorOf([&] { m.CreateAgent("TNoSuchAgent"); }), "Undefined class of objects: \"TNoSuchAgent\""));
  EXPECT_TRUE(Says(ErrorOf([&] { m.CreateAgent(""); }), kUndefinedClass));
  EXPECT_EQ(m.GetCount(), 3);
  // With three slots the valid handles are 0 to 2, so 3 is the first one past the end. A freed
  // slot inside the table answers null, but a handle outside it raises.
  for (int h : {-1, 3, 1000}) {
    SCOPED_TRACE(h);
    EXPECT_TRUE(Says(ErrorOf([&] { m.GetObject(h); }), kIndexOutOfBounds));
    EXPECT_TRUE(Says(ErrorOf([&] { m.FreeAgent(h); }), kIndexOutOfBounds));
  }
  m.Clear();
  EXPECT_EQ(m.GetCount(), 0);
}

TEST(ObjectsManagerTest, HandlesAreCheckedByClassBeforeUse) {
  RegisterServerClasses();
  TQXObjectsManager m(7);
  m.CreateAgent("TQXStoredObject");
  m.CreateAgent("TQXStoredObject");
  m.FreeAgent(1);
  EXPECT_EQ(m.GetObjectAs<TQXStoredObject>(0, "AddView").Handle, 0);
  // Another class, a freed slot, a handle outside the table.
  EXPECT_THROW(m.GetObjectAs<TQXObjectsManager>(0, "AddView"), platform::EInvalidCast);
  // Slot 1 lies inside the table of two but is empty, and here GetObjectAs raises where GetObject
  // would answer null. Handle 2 equals the count, so it fails on the bounds instead.
  EXPECT_TRUE(Says(ErrorOf([&] { m.GetObjectAs<TQXStoredObject>(1, "AddView"); }), kUndefinedObjectHandle));
  EXPECT_TRUE(Says(ErrorOf([&] { m.GetObjectAs<TQXStoredObject>(2, "AddView"); }), kIndexOutOfBounds));
}

TEST(ObjectsManagerTest, RPCManagersAreFoundByTrimmedUpperCaseName) {
  TQXObjectsManager m(1);
  TQXRPCCollection& c = *m.RPCCollection;
  // GetManager creates the manager on a miss and stores it under the trimmed upper-case name.
  // Asking for the stored form must give the same object, hence the comparison of addresses.
  TQXRPCManager& a = c.GetManager("  Test.Echo ");
  EXPECT_EQ(a.Name, "TEST.ECHO");
  EXPECT_EQ(&c.GetManager("TEST.ECHO"), &a);
  // Managers reached by name carry -1, which cannot collide with the handles CreateAgent counts
  // from 0.
  EXPECT_EQ(a.Handle, -1);
  EXPECT_NE(&c.GetManager("Test.Other"), &a);
  EXPECT_EQ(c.GetCount(), 2);
}

TEST(ObjectsManagerTest, CallbacksOnALostConnectionAnswerTheirFailureValues) {
  TQXServerSettings settings;
  TQXServerSocket socket;  // never connected
  TQXMessageAnalyser analyser;
  TQXObjectsManager m(3);
  // The manager holds plain pointers to these locals. They are declared before it, so they are
  // destroyed after it.
  m.ServerSettings = &settings;
  m.Socket = &socket;
  m.Analyser = &analyser;
  TQXRPCManager& rpc = m.RPCCollection->GetManager("p");
  // There is no single failure value: SendDialog and SendError answer -1, Confirm answers false,
  // but SendProgress answers true. A caller cannot learn of the lost connection from SendProgress.
  EXPECT_EQ(rpc.SendDialog("t", "c", 0), -1);
  EXPECT_EQ(rpc.SendError("t", 1), -1);
  EXPECT_TRUE(rpc.SendProgress(1));
  EXPECT_FALSE(m.Confirm("%s?", "x"));
}

// A connected pair: the server end as a TQXServerSocket, the other end raw.
class FramePair {
 public:
  // Port 0 lets the system pick a free port, which is then read back. One thread can connect first
  // and accept afterwards because the system completes the connection in the listener's backlog.
  // Closing the listener leaves the accepted connection open.
  FramePair() {
    auto listener = platform::SocketListen(platform::ParseIPv4Address("127.0.0.1"), 0, 1);
    auto port = platform::SocketLocalPort(listener);
    peer_ = platform::SocketCreate(platform::kAfInet, platform::kSockStream, 0);
    platform::SocketConnect(peer_, platform::ParseIPv4Address("127.0.0.1"), port, 5000);
    server.Attach(platform::SocketAccept(listener, 5000));
    // Bounds every wait of the server end, so a routine that expects more bytes than the test sent
    // fails after five seconds instead of hanging.
    server.Timeout = 5000;
    platform::SocketClose(listener);
  }
  ~FramePair() { platform::SocketClose(peer_); }
  void PeerSend(const std::string& bytes) { test::OnePeer::SendAll(peer_, bytes); }
  std::string PeerReceive(std::size_t n) { return test::OnePeer::ReadExactly(peer_, n); }

  TQXServerSocket server;
  TQXServerSettings settings;

 private:
  platform::TSocketHandle peer_ = platform::kInvalidSocket;
};

// The length is little-endian and counts its own four bytes: a body of six bytes is announced as
// 10.
std::string Prefix(std::uint32_t length) {
  std::string p;
  AppendLE32(p, length);
  return p;
}

TEST(ServerFrameTest, RefusedLengthsReadNothingMore) {
  // Each length breaks one rule. 3 is less than the prefix's own four bytes, 0xFFFFFFF0 is -16 as
  // a signed number, 5000 exceeds the maximum of 4096, and 30 is under the minimum of 40. 3000
  // passes the maximum, so only the large length of 1000 together with the limit of 2000 can
  // refuse it.
  struct Case {
    const char* name;
    std::uint32_t length;
    std::int64_t minLength;
    std::int64_t largeLength;
  } cases[] = {{"zero", 0, 0, 0},
               {"below the prefix", 3, 0, 0},
               {"negative", 0xFFFFFFF0u, 0, 0},
               {"above the maximum", 5000, 0, 0},
               {"below the minimum", 30, 40, 0},
               {"large and above the large limit", 3000, 0, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePair pair;
    pair.settings.MaxFrameLength = 4096;
    pair.settings.LargeFrameLimit = 2000;
    // The marker sits right behind the refused prefix. Reading it back whole from the same socket
    // proves that the refusal consumed the four bytes of the length and nothing else.
    pair.PeerSend(Prefix(c.length) + "MARK");
    TQXDynamicBuffer buffer(true, 4);
    EXPECT_EQ(ServerReadFrame(pair.settings, buffer, pair.server, c.minLength, c.largeLength), kFrameRefused);
    // A refused length must not size the buffer, or a peer could claim gigabytes with four bytes.
    EXPECT_LE(buffer.Size(), 4096);
    char mark[4];
    ASSERT_TRUE(pair.server.ReceiveBuffer(mark, 4));
    EXPECT_EQ(std::string(mark, 4), "MARK");
  }
  // A body cut short, and a peer that is gone before the length.
  FramePair pair;
  // The prefix promises 96 bytes of body and five arrive. The raw end stays open, so it is the
  // time-out that ends the read, and it is lowered to 200 ms to keep the test quick. The second
  // call gets no length at all, which is a different answer from a frame that was begun and cut.
  pair.PeerSend(Prefix(100) + "short");
  pair.server.Timeout = 200;
  TQXDynamicBuffer buffer(true, 4);
  EXPECT_EQ(ServerReadFrame(pair.settings, buffer, pair.server, 0, 0), kFrameRefused);
  EXPECT_EQ(ServerReadFrame(pair.settings, buffer, pair.server, 0, 0), kFrameConnectionGone);
}

TEST(ServerFrameTest, WrittenFramesReadBackUnderEveryCoding) {
  std::array<std::uint8_t, 256> table{};
  // 167 is odd, so multiplying by it modulo 256 gives each byte a different image: 0 becomes 13, 1
  // becomes 180, 2 becomes 91. A table that sent two bytes to the same value could not be undone
  // by the reader.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>((i * 167 + 13) & 0xFF);
  // Bit 0 feeds the first flag of Choose and bit 1 the second, so the four rounds cover neither
  // coding, each one alone, and both together.
  for (int coding = 0; coding < 4; ++coding) {
    SCOPED_TRACE(coding);
    FramePair writer;
    writer.server.Coding.Choose((coding & 1) != 0, (coding & 2) != 0, table);
    TQXMessageAnalyser out;
    out.Manager().BeginSend(9, qnmReply, 1);
    std::string text(3000, 'q');
    text += "tail";
    out.WriteAnsiString(text);
    // Copied before the write, so the comparison does not depend on what ServerWriteFrame does to
    // the buffer. The message is 21 + 5 + 3004 = 3030 bytes long.
    std::string message(reinterpret_cast<char*>(out.Buffer().GetDataStart()), 21 + 5 + text.size());
    ASSERT_TRUE(ServerWriteFrame(writer.settings, out.Buffer(), writer.server));
    std::string prefix = writer.PeerReceive(4);
    // The size on the wire has to come from the prefix, because a compressed frame is shorter than
    // the message. The prefix is readable as it stands under every coding, and 4 is taken off
    // because it counts itself.
    std::string frame = prefix + writer.PeerReceive(GetLE32(reinterpret_cast<const std::uint8_t*>(prefix.data())) - 4);

    FramePair reader;
    // The frame crosses to a second pair as raw bytes, so the two ends share nothing but the flags
    // and the table, which must be the same on both sides.
    reader.server.Coding.Choose((coding & 1) != 0, (coding & 2) != 0, table);
    reader.PeerSend(frame);
    TQXMessageAnalyser in;
    ASSERT_EQ(ServerReadFrame(reader.settings, in.Buffer(), reader.server, 0, 0), kFrameRead);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in.Buffer().GetDataStart()), message.size()), message);
    in.Manager().BeginReceive();
    EXPECT_EQ(in.ReadAnsiString(), text);
  }
}

TEST(ServerFrameTest, ABodyThatIsNoZlibStreamIsRefused) {
  FramePair pair;
  // Substitution is off and compression on, so the body reaches the decompressor unchanged. The
  // length of 10 is valid and all the bytes arrive, which leaves the failed decompression as the
  // only reason to refuse.
  pair.server.Coding.Choose(false, true, {});
  pair.PeerSend(Prefix(4 + 6) + "nozlib");
  TQXDynamicBuffer buffer(true, 4);
  EXPECT_EQ(ServerReadFrame(pair.settings, buffer, pair.server, 0, 0), kFrameRefused);
}

TEST(ServerSettingsTest, AccessorsCopyUnderTheLock) {
  TQXServerSettings s;
  s.EnvVariables.Add(u"DATA", u"/srv/data");
  s.MaxFrameLength = 1234;
  s.LargeFrameLimit = 99;
  auto vars = GetServerEnvVariables(s);
  // Clearing the source after the call shows that the accessor handed out a copy: it still holds
  // its one entry. The lookup that follows finds "DATA" as "data", so names ignore case.
  s.EnvVariables.Clear();
  EXPECT_EQ(vars->Count(), 1);
  EXPECT_EQ(vars->IndexOfName("data"), 0);
  EXPECT_EQ(GetServerMaxFrameLength(s), 1234);
  EXPECT_EQ(GetServerLargeFrameLimit(s), 99u);
  EXPECT_EQ(GetServerLibrarian(s)->Count(), 0);
}

TEST(ServerSettingsTest, LocationsStayInsideTheDataFolder) {
  TQXServerSettings s;
  s.EnvVariables.Add(u"ORDERS", u"/srv/orders");
  // Without a data folder a client may name aliases only.
  EXPECT_EQ(ResolveServerLocation(s, "orders", "SetLocation"), "/srv/orders");
  EXPECT_TRUE(Says(ErrorOf([&] { ResolveServerLocation(s, "stock", "SetLocation"); }),
                   "Location \"stock\" is outside the data folder"));

  // The trailing slash must not show in the results: "stock" gives no double slash, and an empty
  // text gives the folder without it.
  s.DataFolder = "/srv/tables/";
  // An alias is answered as configured, even though /srv/orders lies outside /srv/tables. Any
  // other text is joined to the data folder part by part, with "." and empty parts dropped. A ".."
  // is refused outright and not resolved: "a/../b" would end up inside the folder and still fails.
  // Rooted paths, shares, drive letters and control characters such as a line feed are refused as
  // well.
  struct Case {
    const char* text;
    const char* folder;  // nullptr: refused
  } cases[] = {
      {"ORDERS", "/srv/orders"},             // an alias, as the settings give it
      {"stock", "/srv/tables/stock"},        // a bare name no alias has
      {"", "/srv/tables"},
      {"2025\\may", "/srv/tables/2025/may"},  // a backslash: a folder, never an alias
      {"a/./b//c", "/srv/tables/a/b/c"},
      {"orders\\", "/srv/tables/orders"},
      {"..", nullptr},
      {"a\\..\\..\\etc", nullptr},
      {"a/../b", nullptr},
      {"/etc", nullptr},
      {"\\\\host\\share", nullptr},
      {"C:\\data", nullptr},
      {"c:data", nullptr},
      {"a\nb", nullptr},
  };
  for (const Case& c : cases) {
    if (c.folder) {
      EXPECT_EQ(ResolveServerLocation(s, c.text, "SetLocation"), c.folder) << c.text;
    } else {
      std::string error = ErrorOf([&] { ResolveServerLocation(s, c.text, "SetLocation"); });
      EXPECT_TRUE(Says(error, "is outside the data folder")) << c.text << ": " << error;
    }
  }
}

TEST(ServerSettingsTest, ClientsNameTheConfiguredLibrariesOnly) {
  TQXServerConfig config;
  config.Libraries = {"/srv/lib/filters.so", "/srv/lib/calc"};
  TQXDataServer server(config);
  auto librarian = GetServerLibrarian(server.Settings());
  ASSERT_EQ(librarian->Count(), 2);
  // Libraries are matched by bare name, without folder, extension or case, so "Filters.dll" finds
  // /srv/lib/filters.so. The index is the position in the configured list.
  EXPECT_EQ(librarian->IndexOfLibraryName("filters"), 0);
  EXPECT_EQ(librarian->IndexOfLibraryName("Filters.dll"), 0);
  EXPECT_EQ(librarian->IndexOfLibraryName("calc"), 1);
  EXPECT_EQ(librarian->IndexOfLibraryName("libc"), -1);
  // A library that is not on the list gives null even by its full path. FindProc must not fall
  // back to loading what the client names, or a client could call any function on the machine.
  EXPECT_EQ(librarian->FindProc("libc", "system"), nullptr);
  EXPECT_EQ(librarian->FindProc("/lib/x86_64-linux-gnu/libc.so.6", "system"), nullptr);
}

// The text also covers the awkward forms: a comment line, one line ending in CR LF, and an alias
// whose value holds a second "=", so a line is split at its first one.
const char kGoodConfig[] =
    "# comment\n"
    "address = 127.0.0.1\r\n"
    "port = 7100\n"
    "hello = 00112233445566778899aabbccddeeff\n"
    "refusal_value = -5\n"
    "user = alice $y$j9T$abc$def\n"
    "compress = yes\n"
    "substitute = no\n"
    "max_frame_length = 100000\n"
    "module = Test\n"
    "alias = DATA=/srv/data\n"
    "data_folder = /srv/tables\n";

TEST(ServerSettingsTest, TheSettingsFileIsReadWhole) {
  TQXServerConfig c = ParseServerConfig(kGoodConfig, "server.conf");
  EXPECT_EQ(c.Address, "127.0.0.1");
  EXPECT_EQ(c.Port, 7100);
  // The 32 hex digits make 16 bytes in the order written, so the first is 00 and the last FF.
  EXPECT_EQ(c.Hello[0], 0x00);
  EXPECT_EQ(c.Hello[15], 0xFF);
  EXPECT_EQ(c.RefusalValue, -5);
  ASSERT_EQ(c.Accounts.size(), 1u);
  EXPECT_EQ(c.Accounts[0].UserName, "alice");
  EXPECT_EQ(c.Accounts[0].PasswordHash, "$y$j9T$abc$def");
  EXPECT_TRUE(c.CompressFrames);
  EXPECT_FALSE(c.SubstituteBytes);
  EXPECT_EQ(c.MaxFrameLength, 100000);
  EXPECT_EQ(c.Modules, std::vector<std::string>{"Test"});
  ASSERT_EQ(c.Aliases.size(), 1u);
  EXPECT_EQ(c.Aliases[0].second, "/srv/data");
  EXPECT_EQ(c.DataFolder, "/srv/tables");

  // The caps on what one peer may hold: their defaults, and as set.
  EXPECT_EQ(c.MaxSessionsPerCustomer, 8);
  EXPECT_EQ(c.MaxClaimedPerAddress, 64);
  EXPECT_EQ(c.LoginFreeFailures, 10);
  EXPECT_EQ(c.LoginMaxDelay, 2000);
  EXPECT_EQ(c.LoginHashSlots, 0);
  // A delay of 0 is a legal setting, while the test of bad lines expects -1 to be refused. A
  // session count of 0 is refused there too.
  const TQXServerConfig caps = ParseServerConfig(std::string(kGoodConfig) +
                                                     "max_sessions_per_customer = 3\nmax_claimed_per_address = 5\n"
                                                     "login_free_failures = 7\nlogin_max_delay = 0\n"
                                                     "login_hash_slots = 4\n",
                                                 "server.conf");
  EXPECT_EQ(caps.MaxSessionsPerCustomer, 3);
  EXPECT_EQ(caps.MaxClaimedPerAddress, 5);
  EXPECT_EQ(caps.LoginFreeFailures, 7);
  EXPECT_EQ(caps.LoginMaxDelay, 0);
  EXPECT_EQ(caps.LoginHashSlots, 4);

  // Without settings a default server would let anybody in: nothing is
  // assumed.
  EXPECT_NE(ErrorOf([] { ParseServerConfig("", "empty.conf"); }).find("no hello"), std::string::npos);
}

TEST(ServerSettingsTest, BadLinesNameTheLineButNotTheValue) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {{"colour = blue", "unknown setting \"colour\""},
               {"port = 70000", "port"},
               {"hello = 0011", "hello"},
               {"hello = zz112233445566778899aabbccddeeff", "hello"},
               {"refusal_value = 1", "refusal value is the number of an account"},
               {"refusal_value = 99999999999", "refusal value"},
               {"user = bob", "name and a password hash"},
               {"user = bob secret-in-clear", "password hash is malformed"},
               {"compress = maybe", "compress"},
               {"max_frame_length = 10", "maximum frame length"},
               {"request_timeout = -7", "time-out"},
               {"max_sessions_per_customer = 0", "connection count"},
               {"login_max_delay = -1", "login setting"},
               {"just some words", "no \"=\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = std::string(kGoodConfig) + c.line + "\n";
    std::string error = ErrorOf([&] { ParseServerConfig(text, "server.conf"); });
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // This value is well formed on its own and clashes only with the account list, so its error is
    // not required to name a line.
    if (std::string(c.line) != "refusal_value = 1") {
      // The bad line follows the good file's lines.
      std::string line = "line " + std::to_string(std::count(kGoodConfig, kGoodConfig + sizeof kGoodConfig, '\n') + 1);
      // The good text has 12 line ends, so the appended line is number 13. The closing zero that
      // sizeof includes is no line end and does not disturb the count.
      EXPECT_NE(error.find(line), std::string::npos) << error;
    }
    // A password typed where its hash belongs, or a mistyped hello, must not be repeated in the
    // error, because such messages end up on screens and in logs.
    EXPECT_EQ(error.find("secret-in-clear"), std::string::npos);
    EXPECT_EQ(error.find("zz1122"), std::string::npos);
  }
  EXPECT_NE(ErrorOf([] { ReadServerConfig("/nonexistent/server.conf"); }).find("Cannot read the settings file"),
            std::string::npos);
}

TEST(PasswordHashTest, HashesVerifyOnlyTheirPassword) {
  std::string hash = HashPassword("correct horse");
  EXPECT_EQ(hash.rfind("$y$", 0), 0u);
  EXPECT_EQ(hash.find("correct"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("correct horse", hash));
  // The password is compared exactly, so a trailing space makes it another password.
  EXPECT_FALSE(VerifyPassword("correct horse ", hash));
  EXPECT_FALSE(VerifyPassword("", hash));
  // Two hashes of one password differ, so a login has to go through VerifyPassword and can never
  // compare stored texts.
  EXPECT_NE(HashPassword("correct horse"), hash);  // a fresh salt each time
  // A stored hash that is empty or malformed matches no password and answers false instead of
  // raising.
  EXPECT_FALSE(VerifyPassword("x", ""));
  EXPECT_FALSE(VerifyPassword("x", "plain"));
  EXPECT_FALSE(VerifyPassword("x", "$y$broken"));
}

TEST(DataServerTest, StopEndsOpenSessions) {
  // The name "InProcess" ties three places together: this module, the module line of the settings,
  // and the RemoteCall below.
  auto module = std::make_shared<TQXServerModule>("InProcess");
  module->Add("Ping", [](TQXRPCCall& call) {
    call.Results = {platform::TVariant::Integer(1)};
    return true;
  });
  RegisterServerModule(module);
  std::string password = "pw-in-process";
  TQXServerConfig config = ParseServerConfig(
      "hello = 0102030405060708090a0b0c0d0e0f10\nrefusal_value = -1\nmodule = InProcess\nuser = u " +
          HashPassword(password) + "\n",
      "in-process");
  std::vector<std::string> log;
  std::mutex logLock;
  // The callback can run on the server's threads, hence the lock. The log and its mutex are
  // declared before the server, so they outlive it and a line written during its shutdown still
  // has somewhere to go.
  TQXDataServer server(config, [&](const std::string& line) {
    std::lock_guard lock(logLock);
    log.push_back(line);
  });
  std::uint16_t port = server.Start();
  TQXClient client;
  client.TerminateOnError = false;
  client.SetServerName("127.0.0.1");
  client.SetServerPort(std::to_string(port));
  // The client must present the same hello and refusal value as the server's settings, here the
  // parsed hello and -1.
  client.SetHello(config.Hello);
  client.SetRefusalValue(-1);
  client.UserName = "u";
  client.Password = password;
  client.Connect();
  TQXValues results;
  // The successful call proves that a session is open and logged in before the stop. Without it
  // the failure below could come from a connection that never worked.
  EXPECT_TRUE(client.RemoteCall("InProcess", "Ping", {}, results));
  // The session waits for its next request; the stop ends it.
  server.Stop();
  // The closed connection shows as a closed stream or as a reset.
  std::string error = ErrorOf([&] { client.RemoteCall("InProcess", "Ping", {}, results); });
  EXPECT_TRUE(Says(error, kConnectionClosed) || Says(error, "WSAECONNRESET")) << error;
  EXPECT_FALSE(client.Connected());
  // Declared after the client and the server, this lock is released before either is destroyed, so
  // a line logged during their destruction does not wait on it forever.
  std::lock_guard lock(logLock);
  bool closed = false;
  for (const auto& line : log) {
    EXPECT_EQ(line.find(password), std::string::npos);
    closed = closed || line.find("closed") != std::string::npos;
  }
  EXPECT_TRUE(closed);
}


// A program run to its end: its standard output lines, its standard error
// and its exit code.
struct ProgramRun {
  std::vector<std::string> out;
  std::string err;
  // Stays -1 when the program does not start or does not end in time, which no test here accepts
  // as an exit code.
  int code = -1;
};

// Standard output is read to its end before the wait, because a child that fills the pipe would
// block and never exit. Standard error goes to a file, so only one stream needs draining. The file
// is read after the exit, when it is complete, and before the scratch folder goes.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  test::ScratchDir dir;
  ProgramRun run;
  platform::TChildProcess child;
  if (!child.Start(program, args, dir / "stderr")) return run;
  while (auto line = child.ReadLine(30000)) run.out.push_back(*line);
  run.code = child.Wait(30000).value_or(-1);
  platform::ReadWholeFile(dir / "stderr", run.err);
  return run;
}

TEST(ProgramsTest, HelpIsTheUsageAndErrorsAreSentences) {
  for (const char* program : {QX_DATA_SERVER, QX_ORDERS_PROGRAM}) {
    SCOPED_TRACE(program);
    // Asked for, the usage goes to standard output with code 0. After a mistake it goes to
    // standard error with code 2, so a script can tell the two apart.
    ProgramRun help = RunProgram(program, {"--help"});
    EXPECT_EQ(help.code, 0);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out[0].rfind("usage: ", 0), 0u) << help.out[0];
    // An unknown option is no settings file: the usage, and failure.
    ProgramRun wrong = RunProgram(program, {"--no-such-option"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_NE(wrong.err.find("usage: "), std::string::npos) << wrong.err;
  }
  // A settings file that cannot be read, told to a person.
  ProgramRun missing = RunProgram(QX_DATA_SERVER, {"/nonexistent/server.conf"});
  EXPECT_EQ(missing.code, 2);
  // The whole text is compared, so any change of wording, line order or closing line feed in this
  // error must be made here too.
  EXPECT_EQ(missing.err,
            "qxdataserver: Cannot read the settings file \"/nonexistent/server.conf\".\n"
            "Raised by TQXDataServer.ReadServerConfig.\nSystem error 2: No such file or directory.\n");
}

}  // namespace
}  // namespace qx
