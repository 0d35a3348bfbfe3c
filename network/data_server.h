// The data server: the far end of every data client connection. It listens
// on a configured address (127.0.0.1 unless told otherwise), serves each
// connection on a thread of its own, greets the client (hello, coding),
// checks its login against the accepted credentials, and then serves its
// requests: server objects created and freed by class name and called by
// handle, and remote procedure calls into the modules registered in code.
//
// Everything a deployment chooses is in the settings file (ReadServerConfig):
// address and port, the client hello, the login refusal value, the
// accepted user names with their password hashes, frame and transfer
// limits, compression and substitution, the modules offered, location
// aliases and procedure libraries. Nothing of it is compiled in, and the
// credentials, the hello and the refusal value are never logged.
//
// What a peer sends is bounded before it costs memory: frames by the frame
// limits (small ones until the login is accepted), every string item the
// server reads by its role (class names, login fields, names, locations,
// procedure names: TQXTextRole), transfers by what has arrived; an error
// message quotes a peer's text by its first characters only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/utils.h"
#include "network/frame_coding.h"
#include "network/login_throttle.h"
#include "network/message_manager.h"
#include "network/server_managers.h"
#include "network/table_script.h"

namespace qx {

struct TQXServerAccount {
  std::string UserName;
  std::string PasswordHash;  // crypt(3) text (network/password_hash.h)
};

struct TQXServerConfig {
  std::string Address = "127.0.0.1";
  std::uint16_t Port = 0;  // 0: any free port (announced at start)
  TQXHello Hello{};
  std::int32_t RefusalValue = 0;
  // A login that succeeds answers the account's number (1 for the first).
  std::vector<TQXServerAccount> Accounts;
  bool CompressFrames = false;
  bool SubstituteBytes = false;
  std::int64_t MaxFrameLength = kDefaultMaxFrameLength;
  // Frames above LargeFrameLength (0: no such check) must also fit the
  // memory available and stay below LargeFrameLimit.
  std::int64_t LargeFrameLength = 0;
  std::uint32_t LargeFrameLimit = 0xFFFFFFFFu;
  // Until its login is accepted a peer is a stranger: every frame it sends,
  // raw and inflated, stays within this (a login takes a few hundred bytes).
  std::int64_t LoginFrameLength = 16 * 1024;
  // The largest block a transfer may announce. Memory follows what arrives,
  // chunk by chunk, not what was announced.
  std::int64_t MaxTransferSize = 64LL * 1024 * 1024;
  // The most bytes the large answers (over a megabyte) of remote calls
  // hold, over all sessions, until their clients have read them (a price
  // list of a large catalogue is some 14 MB, held for as long as its client
  // does not read it). An answer past it is refused with a soft error that
  // says so, the session goes on, and the client may ask again (0: no
  // bound).
  std::int64_t MaxAnswerMemory = 256LL * 1024 * 1024;
  // The most bytes the requests being read and decoded hold, over all
  // sessions: their frames, what those inflate to, the values and input
  // blocks copied out of them, what a procedure decodes from an input
  // block, and the blocks of transfers, whatever their size. A request
  // past it is received and dropped unread, and refused with a soft error
  // that says so; the session goes on, what was accepted before is served,
  // and the client may send it again (0: no bound). A copy of 64 KB or
  // less is counted but never refused (TQXAnswerHold), so small requests
  // are served while large ones fill the budget, and between requests a
  // session keeps no more than 64 KB of its message buffer and of its
  // coding room each (kKeptFrameRoom).
  std::int64_t MaxRequestMemory = 512LL * 1024 * 1024;
  // Sessions served at once, and of them those not logged in yet
  // (strangers), and the share of the strangers one peer address may hold
  // once they are at their cap. At the cap a new connection takes the
  // place of the oldest stranger that has said nothing of an address that
  // holds its share (its own address's first, then one past its share);
  // an address at its share gets only that. When every stranger works for its peer (its
  // hello or login has arrived, or its login is being checked), a
  // connection from an address below its share is let in past the cap, so
  // that a new address always finds a slot however many addresses a flood
  // of logins is spread over; any other is closed. Past the cap on
  // sessions a connection is closed as soon as it is accepted.
  std::int32_t MaxConnections = 256;
  std::int32_t MaxUnauthenticated = 16;
  std::int32_t MaxUnauthenticatedPerAddress = 4;
  // With a module offered whose sessions serve a customer that the client
  // logs in over the connection (TQXServerModule::ClaimsSessions: every
  // client holds the connection account, so that login alone proves
  // nothing): milliseconds from the connection's login for a procedure to
  // claim the session for its customer, after which a session that has
  // not is ended; and the sessions without a customer (strangers
  // included) one peer address may hold. Past that share, or past the cap
  // on sessions, a new connection takes the place of a session without a
  // customer that has been idle for a second or more (its own address's
  // first, then an address past its share, the oldest first), so that idle
  // sessions opened with the connection account keep no customer out.
  std::int32_t ClaimTimeout = 15000;
  std::int32_t MaxUnclaimedPerAddress = 32;
  // The sessions one customer may hold (claimed for him), and the claimed
  // sessions one peer address may hold over all its customers. A claim
  // past either takes the place of the longest-idle session of that
  // customer (of that address), so that one account, or one address, never
  // holds the server's sessions and a customer who opens one more is
  // always served.
  std::int32_t MaxSessionsPerCustomer = 8;
  std::int32_t MaxClaimedPerAddress = 64;
  // The connection login's throttle: an address whose connection logins
  // keep failing waits before its next try is checked (nothing for the
  // first few failures, then doubling up to the ceiling), and a try whose
  // wait would pass the greeting time-out is refused unchecked. An address
  // the account has logged in from before is never made to wait for
  // another's failures. Password hashes of connection logins run at most
  // this many at once (0: a quarter of the cores, at least 2).
  std::int32_t LoginFreeFailures = 10;
  std::int32_t LoginMaxDelay = 2000;
  std::int32_t LoginHashSlots = 0;
  // Milliseconds to wait for the hello and then for the login, and for
  // each request (-1: no limit). A client sends its hello and its login as
  // soon as it can: the greeting time-out is a few round trips over a slow
  // line, not a human's pause. A session silent for the request time-out
  // is ended and all it held is freed (its agents, their locks and
  // transactions), as when its client logs out.
  std::int32_t GreetingTimeout = 3000;
  std::int32_t RequestTimeout = 30 * 60 * 1000;
  // Seconds of silence after which the system probes a connection (every
  // 10 seconds), and drops it when three probes go unanswered: the peer's
  // machine or the line has gone (0: no probes).
  std::int32_t KeepAliveTime = 60;
  // The modules offered, by name; every other registered module is not.
  std::vector<std::string> Modules;
  std::vector<std::pair<std::string, std::string>> Aliases;
  // The folder every location a client names must lie under (aliases
  // aside); empty: clients may name aliases only.
  std::string DataFolder;
  std::vector<std::string> Libraries;
};

// Reads a settings file of "key = value" lines ("#" starts a comment line):
//   address = 127.0.0.1          port = 7100
//   hello = <32 hex digits>      refusal_value = <32-bit integer>
//   user = <name> <password hash>            (one line per account)
//   compress = yes|no            substitute = yes|no
//   max_frame_length = <bytes>   large_frame_length = <bytes>
//   large_frame_limit = <bytes>  max_transfer_size = <bytes>
//   login_frame_length = <bytes> (frames before the login is accepted)
//   max_answer_memory = <bytes, 0 none>
//   max_request_memory = <bytes, 0 none>
//   max_connections = <count>    max_unauthenticated = <count>
//   max_unauthenticated_per_address = <count>
//   claim_timeout = <ms>         max_unclaimed_per_address = <count>
//   max_sessions_per_customer = <count>
//   max_claimed_per_address = <count>
//   login_free_failures = <count> login_max_delay = <ms>
//   login_hash_slots = <count, 0 a quarter of the cores>
//   greeting_timeout = <ms>      request_timeout = <ms, -1 none>
//   keepalive = <seconds, 0 none>
//   module = <name>              alias = <name>=<location>
//   library = <file>             data_folder = <folder>
// A library is offered to clients under its file's name without the
// extension (the procedures a table names are looked up only there).
// Left out: max_frame_length 268435456, login_frame_length 16384,
// max_transfer_size 67108864, max_answer_memory 268435456,
// max_request_memory 536870912, max_connections 256, max_unauthenticated 16,
// max_unauthenticated_per_address 4, claim_timeout 15000,
// max_unclaimed_per_address 32, max_sessions_per_customer 8,
// max_claimed_per_address 64, login_free_failures 10, login_max_delay 2000,
// login_hash_slots 0, greeting_timeout 3000,
// request_timeout 1800000, keepalive 60.
// hello, refusal_value and at least one user are required. Anything it
// cannot read raises TQXException with the file and line (never the value).
TQXServerConfig ParseServerConfig(const std::string& text, const std::string& fileName);
TQXServerConfig ReadServerConfig(const std::string& fileName);

class TQXObjectsManager;
class TQXRPCManager;
struct TQXNWLoginRequest;

// One remote procedure call as a procedure sees it: the parameters and the
// input block in, the results or the output block out, and the callbacks
// that ask the client something while the call runs.
class TQXRPCCall {
 public:
  TQXRPCCall(TQXObjectsManager& objects, TQXRPCManager& manager) : Objects(objects), Manager(manager) {}

  // True when the client asks to stop.
  bool Progress(std::int32_t step);
  // True when the user chose OK; prompt's "%s" shows argument.
  bool Confirm(const std::string& prompt, const std::string& argument);
  std::int32_t Dialog(const std::string& text, const std::string& caption, std::int32_t flags);
  std::int32_t ProcedureError(const std::string& text, std::int32_t code);
  // True once the client has gone, or the server has ended the session
  // (it is stopping): a procedure that waits on purpose stops waiting.
  bool PeerGone() const;
  // The server ends the session once the procedure returns: the client is
  // told so instead of getting a reply.
  void CloseConnection() { CloseRequested = true; }
  // The session now serves the module's customer of that number (see
  // TQXServerConfig::ClaimTimeout and MaxSessionsPerCustomer); it stays
  // claimed until it ends.
  void ClaimSession(std::int64_t customer) {
    if (OnClaim) OnClaim(customer);
  }
  std::function<void(std::int64_t customer)> OnClaim;
  // What the procedure builds from its input block (a decoded book) holds
  // bytes of the server's request memory until the request ends; past the
  // budget this raises the soft error that asks the client to send the
  // request again. A second call replaces the first's share.
  void HoldRequestMemory(std::int64_t bytes) {
    if (OnHoldMemory) OnHoldMemory(bytes);
  }
  std::function<void(std::int64_t bytes)> OnHoldMemory;

  TQXObjectsManager& Objects;
  TQXRPCManager& Manager;
  std::string Qualifier;
  TQXValues Params;
  TQXValues Results;
  std::vector<std::uint8_t> Input;
  std::vector<std::uint8_t> Output;
  bool CloseRequested = false;
};

// The host of a table script that runs inside a remote procedure call:
// progress steps, dialogs and procedure errors go to the calling client
// (one step per progress update), environment variables are the server's,
// and the remote host is the client's address. The client fixes its own
// progress maximum when its call starts; the script's is kept here.
class TQXRPCScriptHost : public TQXPTHost {
 public:
  TQXRPCScriptHost(TQXRPCCall& call, TQXPTContext& context);

  void ProgressStart(std::int32_t progressMax) override { progressMax_ = progressMax; }
  void ProgressUpdate(bool& terminate) override;
  std::int32_t Dialog(const std::string& text, const std::string& caption, std::int32_t flags) override;
  std::int32_t Error(const std::string& text, std::int32_t code) override;
  std::string EnvVariable(const std::string& name) override;
  std::int32_t ProgressMax() const { return progressMax_; }

 private:
  TQXRPCCall& call_;
  TQXPTConnection connection_;
  std::int32_t progressMax_ = 0;
};

// A procedure answers the call's success flag; it may raise (TQXException:
// the client gets an error message and the connection ends;
// TQXSoftException: a soft error, the connection stays).
using TQXServerProcedure = std::function<bool(TQXRPCCall& call)>;

class TQXServerModule {
 public:
  explicit TQXServerModule(std::string name) : name_(std::move(name)) {}
  // Its clients log a customer in after the connection's login, and its
  // procedures claim the session for him (TQXRPCCall::ClaimSession): while
  // the server offers it, a session that claims no customer in time ends.
  bool ClaimsSessions = false;
  const std::string& Name() const { return name_; }
  void Add(const std::string& procedure, TQXServerProcedure body);
  // By name, without regard to case; nullptr when there is none.
  const TQXServerProcedure* Find(const std::string& procedure) const;

 private:
  std::string name_;
  std::map<std::string, TQXServerProcedure> procedures_;
};

// The process-wide module registry, filled at start-up before serving.
void RegisterServerModule(std::shared_ptr<TQXServerModule> module);
std::shared_ptr<const TQXServerModule> FindServerModule(const std::string& name);

using TQXServerLog = std::function<void(const std::string& line)>;

// What a served request leaves behind.
enum class TQXServeAction {
  kReply,          // send the reply and read the next request
  kReplyAndClose,  // send it, then end the session
};

// One session on an accepted connection.
class TQXServerConnection {
 public:
  TQXServerConnection(const TQXServerConfig& config, TQXServerSettings& settings, TQXServerSocket& socket,
                      std::int32_t clientHandle, TQXServerLog log = nullptr);
  TQXServerConnection(const TQXServerConnection&) = delete;
  TQXServerConnection& operator=(const TQXServerConnection&) = delete;

  // Greeting, login and requests until the client logs out or goes away,
  // a frame is refused, or the server ends the session. The calling
  // thread's file names are confined to the server's folders meanwhile
  // (platform::FileNameConfinement).
  void Run();
  // Reads the hello and, when it is the expected one, answers the coding
  // (a fresh random permutation). False: the client gets no answer.
  bool Greet();
  // Reads the login and answers it. False when the session cannot go on.
  bool Login();
  // Serves the client message held in the analyser and leaves the message
  // to send back in it (a reply, an error, or the close message).
  TQXServeAction Serve();

  // Called once the login is accepted.
  std::function<void()> OnLogin;
  // Called when a procedure has claimed the session for a customer, and
  // when a request starts and ends being served.
  std::function<void(std::int64_t customer)> OnClaimed;
  std::function<void(bool busy)> OnBusy;
  // The session must be claimed within the claim time-out.
  bool ClaimRequired = false;
  // Called when the expected hello has arrived, and when the login has
  // arrived whole: from then on the session works for its peer rather
  // than waits for it.
  std::function<void()> OnGreeted;
  std::function<void()> OnLoginArrived;
  // True once the server has ended the session to make room for another:
  // a login still waiting for its turn is not checked.
  std::function<bool()> Ended;
  // The connection logins' throttle and hash slots (none: every login is
  // checked at once).
  TQXLoginThrottle* Throttle = nullptr;
  TQXHashSlots* HashSlots = nullptr;

  TQXMessageAnalyser& Analyser() { return analyser_; }
  TQXObjectsManager& Objects() { return objects_; }
  bool LoggedIn() const { return loggedIn_; }

 private:
  TQXServeAction Dispatch(std::uint8_t type, std::int32_t target);
  TQXServeAction ServeRemoteCall(std::uint16_t mode, std::int32_t target);
  TQXServeAction ServeQuery(std::uint16_t subcode, std::int32_t target);
  TQXServeAction StartTransfer(std::int32_t target);
  TQXServeAction TransferChunk(std::int32_t target);
  TQXServeAction EndTransfer(std::int32_t target);
  void BeginReply();
  void FinishReply(std::int32_t target);
  TQXServeAction CloseMessage(std::int32_t target);
  void ErrorReply(std::uint8_t type, const std::string& text, std::int32_t target);
  TQXServerProcedure FindProcedure(const std::string& module, const std::string& procedure) const;
  TQXRPCManager& EnterCall(const std::string& module, const std::string& procedure, const std::string& qualifier);
  void EndTransferState();
  void Log(const std::string& line) const;

  // Marks the session claimed (TQXRPCCall::ClaimSession).
  void Claim(std::int64_t customer);
  // Checks the login's password, after its turn in the throttle.
  bool CheckPassword(const TQXNWLoginRequest& request, std::int64_t& account);
  // A request's frame is given back once its input block is copied out of
  // it: the reply is written afresh.
  void DropRequestFrame();
  // The message buffer is given back once it grew past the room a session
  // keeps (kKeptFrameRoom).
  void TrimBuffer();
  // The reply being sent, and a transfer's answer, each hold their share
  // of the server's answer memory until the client has read them.
  bool HoldAnswer(TQXAnswerHold& hold, std::int64_t bytes);
  // A call's hooks into this session: its claim and its decoded input's
  // share of the request memory.
  void Connect(TQXRPCCall& call);

  const TQXServerConfig& config_;
  TQXServerSettings& settings_;
  TQXServerSocket& socket_;
  TQXServerLog log_;
  TQXMessageAnalyser analyser_;
  TQXObjectsManager objects_;
  TQXAnswerHold replyHold_{settings_};
  TQXAnswerHold transferHold_{settings_};
  // The request being served, the input block of its call, the block a
  // transfer gathers, and what a call decodes from its input, each hold
  // their share of the request memory.
  TQXAnswerHold requestHold_{settings_, TQXAnswerHold::kRequests};
  TQXAnswerHold inputHold_{settings_, TQXAnswerHold::kRequests};
  TQXAnswerHold transferInHold_{settings_, TQXAnswerHold::kRequests};
  // What a call builds from its input block (TQXRPCCall::HoldRequestMemory).
  TQXAnswerHold decodedHold_{settings_, TQXAnswerHold::kRequests};
  bool loggedIn_ = false;
  bool claimed_ = false;
  std::int64_t customer_ = 0;
};

class TQXDataServer {
 public:
  explicit TQXDataServer(TQXServerConfig config, TQXServerLog log = nullptr);
  ~TQXDataServer();
  TQXDataServer(const TQXDataServer&) = delete;
  TQXDataServer& operator=(const TQXDataServer&) = delete;

  // Binds, listens and starts accepting; answers the port. Raises
  // TQXException when the address cannot be bound.
  std::uint16_t Start();
  // Stops accepting, ends every session and waits for their threads.
  void Stop();

  const TQXServerConfig& Config() const { return config_; }
  TQXServerSettings& Settings() { return settings_; }

 private:
  // Where a session stands with its login (under sessionsLock_).
  enum class Stage { kAwaitHello, kAwaitLogin, kCheckingLogin, kLoggedIn, kEnded };
  struct Session {
    std::thread thread;
    std::atomic<bool> done{false};
    std::int32_t number = 0;
    std::uint32_t peer = 0;
    Stage stage = Stage::kAwaitHello;
    std::uint64_t accepted = 0;  // order of acceptance
    // Logged in and claimed for a customer; a request being served; when
    // the last one ended (or the login was accepted).
    bool claimed = false;
    bool busy = false;
    std::int64_t customer = 0;  // the customer it is claimed for
    std::chrono::steady_clock::time_point idleSince{};
  };
  void AcceptLoop();
  // Makes room among the strangers for a connection from peer, ending a
  // silent one when they are at their cap. False when there is no room.
  bool MakeRoomForStranger(std::uint32_t peer);
  // Makes room for a connection from peer when the sessions are at their
  // cap, or peer's sessions without a customer are at their share: ends an
  // idle session without a customer. False when there is no room.
  bool MakeRoomForConnection(std::uint32_t peer);
  // A session without a customer that may give way now.
  bool MayGiveWay(const Session& s, std::chrono::steady_clock::time_point now) const;
  void EndToMakeRoom(Session& victim, std::uint32_t peer);
  void SetStage(Session& session, Stage stage);
  void SetBusy(Session& session, bool busy);
  void SetClaimed(Session& session, std::int64_t customer);
  // A stranger that has said nothing: nothing of its peer's is at work.
  bool Silent(const Session& s) const;
  void ServeConnection(platform::TSocketHandle handle, std::uint32_t peer, std::int32_t number, Session& session);
  void ReapFinished();
  void Log(const std::string& line) const;

  TQXServerConfig config_;
  TQXServerLog log_;
  TQXServerSettings settings_;
  platform::TSocketHandle listener_ = -1;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int32_t> nextHandle_{1};
  std::mutex sessionsLock_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::map<std::int32_t, platform::TSocketHandle> open_;
  std::uint64_t accepted_ = 0;  // under sessionsLock_
  // An offered module claims its sessions (set at Start).
  bool claimRequired_ = false;
  TQXLoginThrottle loginThrottle_;
  TQXHashSlots loginHashSlots_;
};

}  // namespace qx
