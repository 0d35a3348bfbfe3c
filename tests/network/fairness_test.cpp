// The data server's fairness: for each resource a peer can hold, an
// attacker holds all of it it can, from one address and spread over 64
// (127.0.1.x), while the rightful customer logs in and reserves, from an
// address of his own (127.0.2.1) and from the attacker's own. Each case is
// a real qxdataserver with the orders module; every peer speaks the frame
// layer over its own socket, bound to its loopback address.
//
// The resources: the connections logging in (a flood of connection logins
// with a wrong password), the sessions (one customer's, and an address's
// without a customer), the request memory (large compressed input blocks),
// and the customer login's throttle (guesses of the customer's name, and
// made-up names sprayed from the attacker's addresses).
//
// What is asserted is counted, not timed: the customer is logged in and
// his reserve answered (not refused, not dropped) within a generous bound
// of 10 s, where the sound server takes well under the 2 s a customer
// waits at most; the server's memory stays within its request budget plus
// a fixed margin, and comes back to a small footprint once the requests
// are answered. The figures (each customer's time, the server's peak and
// idle memory, the attacker's counts) are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data_server_process.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "network/data_server.h"
#include "network/password_hash.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/sockets.h"
#include "raw_peer.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace qx {
namespace {

using platform::TVariant;
using test::RawPeer;
using Clock = std::chrono::steady_clock;

// What a customer may take, for the assertion (the sound server takes well
// under 2 s; a customer kept out takes the refusal, or far longer).
constexpr double kServedWithinMs = 10000;
// The customer's own address, and the attacker's: one, or 64 in a row.
const std::string kCustomerAddress = "127.0.2.1";
std::string AttackerAddress(int i) { return "127.0.1." + std::to_string(i + 2); }

// One request of the orders module over a raw peer's session: the answer
// book, false when no answer came.
bool OrdersCall(RawPeer& peer, std::int64_t clientId, const std::string& name, const TQXValues& values,
                const TQXMemoryBook* input, TQXMemoryBook& answer) {
  TQXValues params{TVariant::Int64(clientId), TVariant(name)};
  params.insert(params.end(), values.begin(), values.end());
  TQXMemoryBook empty;
  empty.GetSheet(0);
  const TQXMemoryBook& in = input ? *input : empty;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(const_cast<TQXMemoryBook&>(in).GetStreamSize()));
  const_cast<TQXMemoryBook&>(in).WriteToBuffer(bytes.data());
  if (!peer.Send(qnmRemoteCall, qrmBuffer, [&](TQXMessageManager& m) {
        for (const char* s : {"KOrder", "", "BufferedExec"}) m.WriteAnsiString(s);
        peer.analyser.WriteValues(params);
        m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      })) {
    return false;
  }
  if (!peer.Read() || peer.analyser.Manager().MessageType() != qnmReply) return false;
  if (!peer.analyser.ReadBoolean()) return false;
  std::int64_t size = 0;
  void* block = peer.analyser.ReadBuffer(size);
  bool ok = true;
  try {
    answer.ReadFromBuffer(block, size);
  } catch (const std::exception&) {
    ok = false;
  }
  if (block) FreeMemBlock(block);
  return ok;
}

std::string CellText(TQXMemoryBook& book, const char* sheet, int row, int col) {
  TQXMemorySheet* s = book.FindSheetByName(sheet);
  const TQXMemoryCell* c = s ? s->Entry(row, col) : nullptr;
  return c && c->HasValue() ? c->GetAsString() : "";
}
std::int64_t CellInt(TQXMemoryBook& book, const char* sheet, int row, int col) {
  TQXMemorySheet* s = book.FindSheetByName(sheet);
  const TQXMemoryCell* c = s ? s->Entry(row, col) : nullptr;
  return c && c->HasValue() ? c->ConvertToInt64() : 0;
}

// A session of the orders module: the connection's login, then the
// customer's; Id is 0 when either was refused, Why says which.
struct OrdersPeer {
  OrdersPeer(const test::DataServerProcess& server, const std::string& source, int timeoutMs = 15000)
      : Peer(server.Port(), timeoutMs, source) {
    Connected = Peer.Login(server.Hello(), server.User(), server.Password());
  }
  std::int64_t Login(const std::string& name, const std::string& password) {
    Id = 0;
    if (!Connected) {
      Why = "the connection was refused";
      return 0;
    }
    TQXMemoryBook answer;
    if (!OrdersCall(Peer, 0, "USERLOGIN", {TVariant(name), TVariant(password)}, nullptr, answer)) {
      Why = "the login was not answered";
      return 0;
    }
    Id = CellInt(answer, "Common", 3, 0);
    if (Id == 0) Why = "the login was refused: " + CellText(answer, "Common", 0, 11);
    return Id;
  }
  RawPeer Peer;
  bool Connected = false;
  std::int64_t Id = 0;
  std::string Why;
};

// A reserve of one line of part 1 into package kit, answered without a
// refusal of the request (the line itself may be short of stock).
std::string Reserve(OrdersPeer& c, std::int32_t kit) {
  TQXMemoryBook lines;
  TQXMemorySheet& in = *lines.GetSheet(0);
  in.GetCell(0, 0)->SetAsInteger(1);
  in.GetCell(0, 2)->SetAsSmallInt(1);
  in.GetCell(0, 7)->SetAsInteger(0);
  in.GetCell(0, 9)->SetAsDouble(0);
  TQXMemoryBook answer;
  const TQXValues values = {TVariant(kit), TVariant::Date(platform::Date()), TVariant::Date(0.5),
                            TVariant::Boolean(true), TVariant::Boolean(false)};
  if (!OrdersCall(c.Peer, c.Id, "BASKETSAVE", values, &lines, answer)) return "the reserve was not answered";
  const std::string refusal = CellText(answer, "Comp", 0, 0);
  if (!refusal.empty()) return "the reserve was refused: " + refusal;
  TQXMemorySheet* statuses = answer.FindSheetByName("IDRefs");
  if (!statuses || statuses->GetRowCount() != 1) return "the reserve answered no line";
  return "";
}

enum class Resource { kConnectionLogins, kSessions, kRequestMemory, kMixedRequests, kGuessedName, kSprayedNames };

struct Case {
  const char* Name;
  Resource What;
  int Addresses;  // the attacker's: 1 or 64
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

// A request's frame coded once, as the peer's session sends it, and sent
// as it stands as often as wanted: a large block of zeros costs the
// attacker its coding once, and its memory only while it is coded (four
// codings at once at most).
// The image of a book of 200,000 one-byte cells: about 800 KB that
// compresses to a few KB and decodes to some 50 times its size.
std::vector<std::uint8_t> BookOfOneByteCells() {
  TQXMemoryBook book;
  TQXMemorySheet& sheet = *book.GetSheet(0);
  for (std::int32_t row = 0; row < 200000; ++row) sheet.GetCell(row, 0)->SetAsByte(1);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(book.GetStreamSize()));
  book.WriteToBuffer(image.data());
  return image;
}

std::string CodedFrame(RawPeer& peer, const std::function<void(TQXMessageManager&)>& items) {
  static std::counting_semaphore<4> coding(4);
  coding.acquire();
  struct Done {
    ~Done() { coding.release(); }
  } done;
  TQXMessageManager& m = peer.analyser.Manager();
  m.BeginSend(peer.handle, qnmRemoteCall, qrmBuffer);
  m.WriteItems([&] { items(m); });
  m.PrepareHeader();
  m.SetTargetHandle(-1);
  std::int64_t length = 0;
  if (!peer.socket.Coding.EncodeFrame(peer.analyser.Buffer(), length)) return {};
  std::string frame(reinterpret_cast<const char*>(peer.analyser.Buffer().Block()), static_cast<std::size_t>(length));
  peer.analyser.Buffer().FreeBuffer();
  return frame;
}

class FairnessBase : public ::testing::Test {
 protected:
  // The request budget of every case, and what the server may hold past
  // it: its catalogue, threads and the sanitizer's own (measured with a
  // small quarantine, global and per thread, so that freed blocks show as
  // freed).
  static constexpr std::int64_t kBudget = 64 << 20;
  static constexpr std::int64_t kMarginKb = 96 * 1024;
  // The same past a start figure that holds the attacker's sessions: the
  // copies of 64 KB or less that are counted but never refused, the room
  // each session keeps (64 KB of message buffer and as much of coding
  // room), the password hashes of the customer's logins (16 MB each), and
  // the sanitizer's quarantine, shadow and allocator caches.
  static constexpr std::int64_t kSendersMarginKb = 48 * 1024;

  void SetUp() override {
    // The server started below inherits these: freed blocks are given back
    // soon, so that its memory figures show what it holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    savedAsan_ = asan ? asan : "";
    hadAsan_ = asan != nullptr;
    setenv("ASAN_OPTIONS",
           (savedAsan_ + (savedAsan_.empty() ? "" : ":") + "quarantine_size_mb=4:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=0")
               .c_str(),
           1);
    std::ofstream(data_.Path() + "/setup.conf")
        << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup " << HashPassword("unused")
        << "\ndata_folder = " << Catalogue() << "\n";
    password_ = test::RandomHex(8);
    attackerPassword_ = test::RandomHex(8);
    AddCustomer("alpha", password_);
    AddCustomer("second", attackerPassword_);
  }
  void TearDown() override {
    StopAttack();
    if (HasFailure() && server_) std::cerr << "server log (tail):\n" << Tail(server_->Log());
    server_.reset();
    if (hadAsan_)
      setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }
  static std::string Tail(const std::string& log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }
  std::string Catalogue() const { return data_.Path() + "/catalogue"; }
  void AddCustomer(const std::string& name, const std::string& password) {
    const auto r = test::RunCommand("echo " + password + " | " + QX_DATA_SERVER + " " + data_.Path() +
                                    "/setup.conf --add-customer " + name);
    ASSERT_EQ(r.Status, 0) << r.Output;
  }
  void Start(const std::string& extra) {
    test::ServerOptions options;
    options.compress = true;
    options.extra = "module = KOrder\ndata_folder = " + Catalogue() + "\nmax_request_memory = " +
                    std::to_string(kBudget) + "\n" + extra;
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
  }
  std::int64_t MemoryKb(const char* key) const { return test::ProcessMemoryKb(server_->Pid(), key); }

  // The customer from an address: logged in and a reserve answered; the
  // time it took, or the reason it was kept out.
  struct Outcome {
    bool Served = false;
    double Ms = 0;
    std::string Why;
  };
  // timeoutMs: what each of its reads waits at most (a customer measured
  // only is not waited for long).
  Outcome Customer(const std::string& source, int timeoutMs = 12000) {
    Outcome o;
    const auto t0 = Clock::now();
    OrdersPeer c(*server_, source, timeoutMs);
    if (c.Login("alpha", password_) > 0) {
      o.Why = Reserve(c, kit_);
      o.Served = o.Why.empty();
    } else {
      o.Why = c.Why;
    }
    o.Ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return o;
  }

  // Polls until done() holds or ms have passed; answers done().
  bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && !stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  // An attacker's connection, listed while it lives, so that stopping the
  // attack ends the reads it waits in.
  struct Listed {
    Listed(FairnessBase& owner, OrdersPeer& peer) : Owner(owner), Handle(peer.Peer.socket.Handle()) {
      std::lock_guard guard(Owner.listLock_);
      Owner.listed_.push_back(Handle);
    }
    ~Listed() {
      std::lock_guard guard(Owner.listLock_);
      std::erase(Owner.listed_, Handle);
    }
    FairnessBase& Owner;
    platform::TSocketHandle Handle;
  };
  void StopAttack() {
    stop_ = true;
    {
      std::lock_guard guard(listLock_);
      for (platform::TSocketHandle h : listed_) platform::SocketShutdown(h, platform::kSdBoth);
    }
    for (auto& t : attackers_) t.join();
    attackers_.clear();
  }

  // Attacker threads, one per address given, each running body until the
  // test stops them or body answers false.
  void Attack(int addresses, int threadsPerAddress, const std::function<bool(const std::string&)>& body) {
    for (int a = 0; a < addresses; ++a) {
      for (int t = 0; t < threadsPerAddress; ++t) {
        attackers_.emplace_back([this, a, body] {
          const std::string source = AttackerAddress(a);
          for (int round = 0; round < 100000 && !stop_; ++round)
            if (!body(source)) break;
        });
      }
    }
  }

  test::ScratchDir data_;
  std::string password_, attackerPassword_;
  std::unique_ptr<test::DataServerProcess> server_;
  std::int32_t kit_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> attackers_;
  std::atomic<long> attempts_{0}, refusals_{0};
  std::atomic<int> done_{0}, ready_{0}, settled_{0}, lost_{0};
  // Attacker threads of the session attack that hold what they could.
  std::atomic<int> sessionsHeld_{0};
  std::atomic<bool> go_{false};
  std::mutex listLock_;
  std::vector<platform::TSocketHandle> listed_;
  std::string savedAsan_;
  bool hadAsan_ = false;
};

class Fairness : public FairnessBase, public ::testing::WithParamInterface<Case> {};

TEST_P(Fairness, TheRightfulCustomerIsServedAndTheMemoryStaysWithinItsBudget) {
  const Case& c = GetParam();
  // Small caps where the resource is sessions, so that the attacker
  // reaches them within the test's time; claimed sessions never time out.
  Start(c.What == Resource::kSessions ? "max_connections = 20\nclaim_timeout = 600000\n"
                                      : "claim_timeout = 600000\n");
  const std::string own = AttackerAddress(0);
  // The customer has worked from both addresses before: his package is
  // made, and each is an address he has logged in from.
  {
    OrdersPeer first(*server_, kCustomerAddress);
    ASSERT_GT(first.Login("alpha", password_), 0) << first.Why;
    TQXMemoryBook answer;
    ASSERT_TRUE(OrdersCall(first.Peer, first.Id, "EXECUTEACTIVEKITS", {TVariant(-1), TVariant(-1), TVariant("")},
                           nullptr, answer));
    kit_ = static_cast<std::int32_t>(CellInt(answer, "Detail", 0, 0));
    ASSERT_GT(kit_, 0);
    OrdersPeer there(*server_, own);
    ASSERT_GT(there.Login("alpha", password_), 0) << there.Why;
  }
  std::int64_t baseKb = MemoryKb("VmRSS");
  const int addresses = c.Addresses;
  int senders = 0;  // the attacker's sessions that send large requests
  switch (c.What) {
    case Resource::kConnectionLogins:
      // Connect, hello, the connection login with a wrong password, close:
      // 16 threads from one address, or one from each of 64.
      Attack(addresses, addresses == 1 ? 16 : 1, [&](const std::string& source) {
        RawPeer p(server_->Port(), 5000, source);
        ++attempts_;
        if (!p.Login(server_->Hello(), server_->User(), "wrong " + server_->Password())) ++refusals_;
        return true;
      });
      break;
    case Resource::kSessions:
      // Sessions of the attacker's own customer account, opened and held:
      // more than the server's sessions (8 threads of 4 from one address,
      // or one from each of 64).
      Attack(addresses, addresses == 1 ? 8 : 1, [&](const std::string& source) {
        std::vector<std::unique_ptr<OrdersPeer>> held;
        // Each session is tried again (a few times) until it is held.
        for (int i = 0, tries = 0; i < (addresses == 1 ? 4 : 1) && tries < 40 && !stop_; ++tries) {
          auto p = std::make_unique<OrdersPeer>(*server_, source, 5000);
          Listed listed(*this, *p);
          ++attempts_;
          if (p->Login("second", attackerPassword_) == 0) {
            ++refusals_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
          }
          held.push_back(std::move(p));
          ++i;
        }
        ++sessionsHeld_;
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      });
      break;
    case Resource::kRequestMemory: {
      // Sessions each sending a large input block, twice and at once: 12
      // from one address, or one from each of 64. From 64 addresses each
      // sends 24 MB of zeros, which compresses to some 24 KB; from one, a
      // book of 200,000 one-byte cells, whose 800 KB image compresses to a
      // few KB and decodes to some 50 times its size. The server reads, inflates
      // and decodes a request before the module looks at whose it is: no
      // customer is needed.
      senders = addresses == 1 ? 12 : 64;
      static const std::vector<std::uint8_t> zeros(24 << 20, 0);
      static const std::vector<std::uint8_t> cells = BookOfOneByteCells();
      Attack(addresses, addresses == 1 ? 12 : 1, [&](const std::string& source) {
        OrdersPeer p(*server_, source, 60000);
        Listed listed(*this, p);
        const std::vector<std::uint8_t>& block = addresses == 1 ? cells : zeros;
        const std::string frame = CodedFrame(p.Peer, [&](TQXMessageManager& m) {
          for (const char* s : {"KOrder", "", "BufferedExec"}) m.WriteAnsiString(s);
          p.Peer.analyser.WriteValues({TVariant::Int64(p.Id), TVariant("BASKETSAVE")});
          m.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
        });
        for (int i = 0; i < 2 && !stop_ && !frame.empty(); ++i) {
          ++attempts_;
          if (!p.Peer.socket.SendAll(frame.data(), static_cast<std::int64_t>(frame.size())) || !p.Peer.Read())
            break;
          // Refused for want of request memory: a soft error, the session
          // goes on.
          if (p.Peer.analyser.Manager().MessageType() != qnmReply) ++refusals_;
        }
        // Its requests answered, the session idles until the test ends.
        ++done_;
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      });
      break;
    }
    case Resource::kMixedRequests: {
      // Requests of the sizes a budget that counts large copies only lets
      // through uncounted, and that a session kept the room of while it
      // idles: blocks just under a megabyte (zeros, whose tiny frame
      // inflates to them; noise, whose frame is as large; a book image
      // that decodes to many times its size), a block past the room a
      // session keeps (100 KB), and a transfer of just under a megabyte in
      // 256 KB chunks that every sender holds open at once before it
      // cancels. Each sender is connected and has had one small request
      // served before the start figure is taken, so that the figures show
      // what requests hold, not what a session is. Twice over: 24 sessions
      // from one address (below its share of sessions without a customer,
      // which would keep the customer out from there), or one from each of
      // 64.
      senders = addresses == 1 ? 24 : 64;
      constexpr std::int64_t kJustUnder = (1 << 20) - 1024;
      constexpr std::int64_t kPastKept = 100 << 10;
      constexpr std::int64_t kChunk = 256 << 10;
      static const std::vector<std::uint8_t> zeros(kJustUnder, 0);
      static const std::vector<std::uint8_t> noise = [] {
        std::mt19937 random(79);
        std::vector<std::uint8_t> bytes(kJustUnder);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
      }();
      static const std::vector<std::uint8_t> cells = BookOfOneByteCells();
      ASSERT_LT(static_cast<std::int64_t>(cells.size()), kJustUnder);
      Attack(addresses, addresses == 1 ? 24 : 1, [&](const std::string& source) {
        // Connected again while the server turns it away (one address's
        // connections logging in at once are a few).
        std::unique_ptr<OrdersPeer> held;
        for (int i = 0; i < 40 && !stop_ && !(held && held->Connected); ++i) {
          if (held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          held = std::make_unique<OrdersPeer>(*server_, source, 60000);
        }
        OrdersPeer& p = *held;
        Listed listed(*this, p);
        RawPeer& peer = p.Peer;
        // Answered: a reply, or a refusal for want of request memory.
        auto answered = [&] {
          if (!peer.Read()) return false;
          if (peer.analyser.Manager().MessageType() != qnmReply) ++refusals_;
          return true;
        };
        auto call = [&](const std::vector<std::uint8_t>& block, std::int64_t size) {
          ++attempts_;
          return peer.Send(qnmRemoteCall, qrmBuffer,
                           [&](TQXMessageManager& m) {
                             for (const char* s : {"KOrder", "", "BufferedExec"}) m.WriteAnsiString(s);
                             peer.analyser.WriteValues({TVariant::Int64(0), TVariant("BASKETSAVE")});
                             m.WriteBuffer(block.data(), size);
                           }) &&
                 answered();
        };
        // A transfer held open until every sender holds one (or was
        // refused), then cancelled.
        int settled = 0;  // the rounds this sender's transfer has settled
        auto transfer = [&] {
          ++attempts_;
          const std::int64_t tail = kJustUnder % kChunk;
          bool open = peer.Send(qnmRemoteCall, qrmTransferStart, [&](TQXMessageManager& m) {
            for (const char* s : {"KOrder", "", "BufferedExec"}) m.WriteAnsiString(s);
            // The values' highest index, the sizes, then the values.
            m.WriteSmallInt(1);
            m.WriteInt64(kJustUnder);
            m.WriteInteger(static_cast<std::int32_t>(kJustUnder / kChunk));
            m.WriteInt64(kChunk);
            m.WriteVariant(TVariant::Int64(0));
            m.WriteVariant(TVariant("BASKETSAVE"));
            m.WriteBuffer(noise.data(), tail);
          });
          if (!open || !peer.Read()) return false;
          open = peer.analyser.Manager().MessageType() == qnmReply && peer.analyser.ReadBoolean();
          if (!open) ++refusals_;
          for (std::int64_t at = tail; open && at < kJustUnder; at += kChunk) {
            if (!peer.Send(qnmRemoteCall, qrmTransferChunk, [&](TQXMessageManager& m) {
                  m.WriteAnsiString("KOrder");
                  m.WriteBuffer(noise.data() + at, kChunk);
                }) ||
                !peer.Read())
              return false;
            // Refused: the server has ended the transfer.
            if (peer.analyser.Manager().MessageType() != qnmReply) {
              ++refusals_;
              open = false;
            }
          }
          ++settled_;
          ++settled;
          WaitFor([&] { return settled_ >= senders * settled; }, 20000);
          if (!open) return true;
          return peer.Send(qnmRemoteCall, qrmTransferEnd,
                           [](TQXMessageManager& m) {
                             m.WriteAnsiString("KOrder");
                             m.WriteBoolean(true);
                           }) &&
                 peer.Read();
        };
        const std::vector<std::uint8_t> small(100, 0);
        bool ok = p.Connected && call(small, 100);
        ++ready_;
        WaitFor([&] { return go_.load(); }, 60000);
        for (int round = 0; round < 2 && ok && !stop_; ++round)
          ok = call(zeros, kJustUnder) && call(noise, kJustUnder) &&
               call(cells, static_cast<std::int64_t>(cells.size())) && call(noise, kPastKept) && transfer();
        // A sender that lost its session holds the others back no longer.
        if (!ok) ++lost_;
        settled_ += 2 - settled;
        // Its requests answered, the session idles until the test ends.
        ++done_;
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      });
      // Every sender connected and served once: what is held from here on
      // is what the requests hold.
      WaitFor([&] { return ready_ >= senders; }, 60000);
      ASSERT_EQ(ready_.load(), senders);
      baseKb = MemoryKb("VmRSS");
      ASSERT_TRUE(test::ResetPeakMemory(server_->Pid()));
      go_ = true;
      break;
    }
    case Resource::kGuessedName:
    case Resource::kSprayedNames:
      // Guesses of the customer's password, or made-up names each tried
      // twice: 8 connections from one address, or one from each of 64.
      Attack(addresses, addresses == 1 ? 8 : 1, [&](const std::string& source) {
        OrdersPeer p(*server_, source, 90000);
        Listed listed(*this, p);
        const std::string tooMany = platform::Utf8ToAnsi("Слишком много", 1251);
        for (int n = 0; n < 1000 && !stop_ && p.Connected; ++n) {
          ++attempts_;
          p.Login(c.What == Resource::kGuessedName ? "alpha" : "ghost" + source + "-" + std::to_string(n / 2),
                  "guess" + std::to_string(n));
          if (p.Why.find("not answered") != std::string::npos) break;
          if (p.Why.find(tooMany) != std::string::npos) ++refusals_;
        }
        return !stop_;
      });
      break;
  }
  // The attack takes hold: the server's strangers and throttle are at
  // their fullest after a few seconds of it; its sessions once every
  // attacker thread holds what it could (no more come and go); its
  // request memory once every sender has sent (the customer comes while
  // they are answered).
  WaitFor([&] { return attempts_ >= 64; }, 3000);
  switch (c.What) {
    case Resource::kSessions:
      WaitFor([&] { return sessionsHeld_ >= (addresses == 1 ? 8 : 64); }, 6000);
      break;
    case Resource::kRequestMemory:
    case Resource::kMixedRequests:
      WaitFor([&] { return attempts_ >= senders; }, 2500);
      break;
    default:
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  // From the attacker's address, where nothing tells the attacker's tries
  // from the customer's (below), the customer is measured once.
  const bool ownMeasuredOnly =
      c.Addresses == 1 && (c.What == Resource::kGuessedName || c.What == Resource::kConnectionLogins);
  std::vector<Outcome> outcomes;
  for (int i = 0; i < 4; ++i)
    if (i != 3 || !ownMeasuredOnly)
      outcomes.push_back(i % 2 ? Customer(own, ownMeasuredOnly ? 3000 : 12000) : Customer(kCustomerAddress));
  // Once the attacker's requests are answered its sessions, idle now,
  // hold no more than a small footprint each.
  // The server gives what they freed back to the system within a moment:
  // the reading is taken once it has (or after a few seconds).
  WaitFor([&] { return done_ >= senders; }, 30000);
  const std::int64_t peakKb = MemoryKb("VmHWM");
  const std::int64_t idleMarginKb = c.What == Resource::kMixedRequests ? kSendersMarginKb : kMarginKb;
  if (senders > 0) WaitFor([&] { return MemoryKb("VmRSS") - baseKb < idleMarginKb; }, 3000);
  const std::int64_t idleKb = MemoryKb("VmRSS");
  StopAttack();

  std::cout << "[fairness] " << c.Name << ": attacker " << attempts_.load() << " tries, " << refusals_.load()
            << " refused" << (lost_ ? ", " + std::to_string(lost_.load()) + " sessions lost" : "") << "; customer";
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    std::cout << (i % 2 ? " own address " : " other address ") << static_cast<long>(outcomes[i].Ms) << " ms"
              << (outcomes[i].Served ? "" : " (" + outcomes[i].Why + ")");
  std::cout << "; server memory at start " << baseKb / 1024 << " MB, peak " << peakKb / 1024 << " MB, idle after "
            << idleKb / 1024 << " MB" << std::endl;

  // From an address of his own the customer is always served. From the
  // attacker's address too, but where that one address guesses his own
  // name, or floods the connection login with as many connections as the
  // server takes strangers: nothing tells those tries from his (the
  // connection account is every client's), and they are measured only.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const bool ownAddress = i % 2 == 1;
    if (ownAddress && ownMeasuredOnly) continue;
    SCOPED_TRACE(ownAddress ? "from the attacker's address" : "from another address");
    EXPECT_TRUE(outcomes[i].Served) << outcomes[i].Why;
    EXPECT_LT(outcomes[i].Ms, kServedWithinMs);
  }
  EXPECT_LT(peakKb - baseKb, (kBudget >> 10) + kMarginKb);
  // The attacker's sessions that sent large requests idle now: each holds
  // a small fixed footprint, not the room of its last request.
  if (c.What == Resource::kRequestMemory) {
    EXPECT_LT(idleKb - baseKb, kMarginKb);
  }
  // Where the start figure holds the senders' sessions already, every
  // copy their requests made counted against the budget, and what they
  // keep idle is the small room each session keeps.
  if (c.What == Resource::kMixedRequests) {
    EXPECT_LT(peakKb - baseKb, (kBudget >> 10) + kSendersMarginKb);
    EXPECT_LT(idleKb - baseKb, kSendersMarginKb);
  }
}

// Right logins that arrive together are checked together: a customer's
// 16 connections from one address at once (an office starting up behind
// one router), while 4 connections there spray made-up names, and 16 more
// from an address never seen before; none waits for the others' tries.
TEST_F(FairnessBase, RightLoginsThatArriveTogetherAreAllAnsweredAtOnce) {
  Start("claim_timeout = 600000\n");
  std::atomic<bool> sprayWaits{false};
  const std::string office = "127.0.3.1", fresh = "127.0.3.2";
  {
    OrdersPeer first(*server_, office);
    ASSERT_GT(first.Login("alpha", password_), 0) << first.Why;
  }
  for (int t = 0; t < 4; ++t) {
    attackers_.emplace_back([&, t] {
      OrdersPeer p(*server_, office, 90000);
      Listed listed(*this, p);
      for (int n = 0; n < 1000 && !stop_ && p.Connected; ++n) {
        ++attempts_;
        const auto t0 = Clock::now();
        p.Login("ghost" + std::to_string(t) + "-" + std::to_string(n), "guess");
        if (p.Why.find("not answered") != std::string::npos) break;
        if (Clock::now() - t0 >= std::chrono::milliseconds(500)) sprayWaits = true;
      }
    });
  }
  // Until the office's tries wait for their turns: a sprayed name has
  // waited half a second.
  EXPECT_TRUE(WaitFor([&] { return sprayWaits.load(); }, 20000));
  for (const std::string& source : {office, fresh}) {
    std::vector<std::unique_ptr<OrdersPeer>> peers;
    for (int i = 0; i < 16; ++i) peers.push_back(std::make_unique<OrdersPeer>(*server_, source));
    std::vector<double> ms(peers.size());
    std::atomic<int> in{0};
    std::vector<std::thread> logins;
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      logins.emplace_back([&, i] {
        if (peers[i]->Login("alpha", password_) > 0) ++in;
        ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      });
    }
    for (auto& t : logins) t.join();
    const double slowest = *std::max_element(ms.begin(), ms.end());
    std::cout << "[fairness] 16 right logins together from " << (source == office ? "the office" : "a fresh address")
              << ": " << in.load() << " in, the slowest answered after " << static_cast<long>(slowest) << " ms ("
              << attempts_.load() << " sprayed names so far)" << std::endl;
    EXPECT_EQ(in.load(), 16) << source;
    EXPECT_LT(slowest, kServedWithinMs) << source;
  }
}

INSTANTIATE_TEST_SUITE_P(Resources, Fairness,
                         ::testing::Values(Case{"ConnectionLogins1", Resource::kConnectionLogins, 1},
                                           Case{"ConnectionLogins64", Resource::kConnectionLogins, 64},
                                           Case{"Sessions1", Resource::kSessions, 1},
                                           Case{"Sessions64", Resource::kSessions, 64},
                                           Case{"RequestMemory1", Resource::kRequestMemory, 1},
                                           Case{"RequestMemory64", Resource::kRequestMemory, 64},
                                           Case{"MixedRequests1", Resource::kMixedRequests, 1},
                                           Case{"MixedRequests64", Resource::kMixedRequests, 64},
                                           Case{"GuessedName1", Resource::kGuessedName, 1},
                                           Case{"GuessedName64", Resource::kGuessedName, 64},
                                           Case{"SprayedNames1", Resource::kSprayedNames, 1},
                                           Case{"SprayedNames64", Resource::kSprayedNames, 64}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qx
