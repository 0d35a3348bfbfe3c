#include "network/data_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/login_message.h"
#include "network/password_hash.h"
#include "network/protocol.h"
#include "network/table_agent.h"
#include "network/table_reply.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/large_memory.h"

namespace qx {

namespace {

constexpr char kServerClass[] = "TQXDataServer";
constexpr char kNotSupported[] = "Not supported operation";
constexpr char kUndefinedProcedureFmt[] = "Undefined procedure \"%s\"";
constexpr char kNoTransfer[] = "No transfer in progress";
constexpr char kServerName[] = "QX data server";
constexpr char kAnswerMemory[] =
    "The server holds as many answers as it may until their clients read them; ask again in a while";
constexpr char kRequestMemory[] =
    "The server is reading as many large requests as it may; send this one again in a while";
// Answers up to this size never count against the answer memory: what
// every session may hold of them is bounded by the sessions' cap, and a
// change a request has made is never answered with a refusal for want of
// room for its small answer.
constexpr std::int64_t kCountedAnswer = 1 << 20;
// A frame's length travels in 32 bits, its own four bytes included.
constexpr std::int64_t kMaxMessage = std::numeric_limits<std::uint32_t>::max() - 4;
// Settings files are small; a larger one is a mistake.
constexpr std::int64_t kMaxSettingsFile = 1 << 20;

[[noreturn]] void ServerError(const char* operation, const std::string& message, const TQXArgs& args = {}) {
  RaiseQXClassError(operation, kServerClass, message, args);
}

// ---- settings file -----------------------------------------------------------

std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string LowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

bool ParseFlag(const std::string& text, bool& out) {
  std::string t = LowerText(text);
  if (t == "yes" || t == "true" || t == "on" || t == "1") {
    out = true;
    return true;
  }
  if (t == "no" || t == "false" || t == "off" || t == "0") {
    out = false;
    return true;
  }
  return false;
}

// The line-ending forms a text may use, split into lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool SameHello(const TQXHello& a, const TQXHello& b) {
  // Every byte is compared, whatever the first difference.
  unsigned diff = 0;
  for (int i = 0; i < kHelloSize; ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

std::array<std::uint8_t, 256> RandomPermutation() {
  std::array<std::uint8_t, 256> table{};
  std::iota(table.begin(), table.end(), 0);
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
  std::mt19937_64 generator(seed);
  std::shuffle(table.begin(), table.end(), generator);
  return table;
}

// The connection account is every client's, so its name and its pairs
// with addresses tell no guesser from a client: only an address's own
// failures make it wait, and not longer than a greeting may take.
TQXLoginThrottle::Policy ConnectionLoginPolicy(const TQXServerConfig& config) {
  TQXLoginThrottle::Policy p;
  p.FreeFailures = TQXLoginThrottle::kNoWait;
  p.NameFreeFailures = TQXLoginThrottle::kNoWait;
  p.AddressFreeFailures = config.LoginFreeFailures;
  p.MaxDelay = std::chrono::milliseconds(config.LoginMaxDelay);
  p.FirstDelay = std::min(p.FirstDelay, p.MaxDelay);
  p.MaxWait = std::chrono::milliseconds(config.GreetingTimeout > 0 ? config.GreetingTimeout : 3000);
  return p;
}

std::mutex& ModulesLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<TQXServerModule>>& Modules() {
  static std::map<std::string, std::shared_ptr<TQXServerModule>> modules;
  return modules;
}

}  // namespace

TQXServerConfig ParseServerConfig(const std::string& text, const std::string& fileName) {
  TQXServerConfig config;
  bool haveHello = false, haveRefusal = false;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    if (lineNo == 0) ServerError("ReadServerConfig", "Settings file \"%s\": %s", {fileName, what});
    ServerError("ReadServerConfig", "Settings file \"%s\", line %d: %s", {fileName, lineNo, what});
  };
  for (const std::string& raw : SplitLines(text)) {
    ++lineNo;
    std::string line = TrimText(raw);
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) fail("no \"=\"");
    std::string key = LowerText(TrimText(line.substr(0, eq)));
    std::string value = TrimText(line.substr(eq + 1));
    if (key == "address") {
      if (platform::ParseIPv4Address(value) == platform::kInaddrNone && value != "255.255.255.255") {
        fail("the address is no IPv4 address");
      }
      config.Address = value;
    } else if (key == "port") {
      if (!ParseNumber(value, config.Port)) fail("the port is no number from 0 to 65535");
    } else if (key == "hello") {
      if (!ParseHello(value, config.Hello)) fail("the hello is not 32 hexadecimal digits");
      haveHello = true;
    } else if (key == "refusal_value") {
      if (!ParseNumber(value, config.RefusalValue)) fail("the refusal value is no 32-bit integer");
      haveRefusal = true;
    } else if (key == "user") {
      auto space = value.find_first_of(" \t");
      if (space == std::string::npos) fail("a user line needs a name and a password hash");
      TQXServerAccount account{value.substr(0, space), TrimText(value.substr(space + 1))};
      if (account.PasswordHash.empty() || account.PasswordHash[0] != '$') fail("the password hash is malformed");
      config.Accounts.push_back(std::move(account));
    } else if (key == "compress") {
      if (!ParseFlag(value, config.CompressFrames)) fail("compress is yes or no");
    } else if (key == "substitute") {
      if (!ParseFlag(value, config.SubstituteBytes)) fail("substitute is yes or no");
    } else if (key == "max_frame_length") {
      if (!ParseNumber(value, config.MaxFrameLength) || config.MaxFrameLength < kFrameLengthSize + 21) {
        fail("the maximum frame length is no number of at least 25");
      }
    } else if (key == "large_frame_length") {
      if (!ParseNumber(value, config.LargeFrameLength) || config.LargeFrameLength < 0) {
        fail("the large frame length is no number");
      }
    } else if (key == "large_frame_limit") {
      if (!ParseNumber(value, config.LargeFrameLimit)) fail("the large-frame limit is no 32-bit number");
    } else if (key == "max_transfer_size") {
      if (!ParseNumber(value, config.MaxTransferSize) || config.MaxTransferSize < 0) {
        fail("the maximum transfer size is no number");
      }
    } else if (key == "max_answer_memory") {
      if (!ParseNumber(value, config.MaxAnswerMemory) || config.MaxAnswerMemory < 0) {
        fail("the answer memory bound is no number of bytes");
      }
    } else if (key == "max_request_memory") {
      if (!ParseNumber(value, config.MaxRequestMemory) || config.MaxRequestMemory < 0) {
        fail("the request memory bound is no number of bytes");
      }
    } else if (key == "login_frame_length") {
      if (!ParseNumber(value, config.LoginFrameLength) || config.LoginFrameLength < kFrameLengthSize + 21) {
        fail("the login frame length is no number of at least 25");
      }
    } else if (key == "max_connections" || key == "max_unauthenticated" || key == "max_unauthenticated_per_address" ||
               key == "max_unclaimed_per_address" || key == "max_sessions_per_customer" ||
               key == "max_claimed_per_address" || key == "login_free_failures") {
      std::int32_t count = 0;
      if (!ParseNumber(value, count) || count < 1) fail("a connection count is a number of at least 1");
      (key == "max_connections"                   ? config.MaxConnections
       : key == "max_unauthenticated"             ? config.MaxUnauthenticated
       : key == "max_unauthenticated_per_address" ? config.MaxUnauthenticatedPerAddress
       : key == "max_sessions_per_customer"       ? config.MaxSessionsPerCustomer
       : key == "max_claimed_per_address"         ? config.MaxClaimedPerAddress
       : key == "login_free_failures"             ? config.LoginFreeFailures
                                                  : config.MaxUnclaimedPerAddress) = count;
    } else if (key == "login_max_delay" || key == "login_hash_slots") {
      std::int32_t n = 0;
      if (!ParseNumber(value, n) || n < 0) fail("a login setting is a number of at least 0");
      (key == "login_max_delay" ? config.LoginMaxDelay : config.LoginHashSlots) = n;
    } else if (key == "claim_timeout") {
      if (!ParseNumber(value, config.ClaimTimeout) || config.ClaimTimeout < 1) {
        fail("the claim time-out is milliseconds, at least 1");
      }
    } else if (key == "keepalive") {
      if (!ParseNumber(value, config.KeepAliveTime) || config.KeepAliveTime < 0) {
        fail("keepalive is seconds or 0");
      }
    } else if (key == "greeting_timeout" || key == "request_timeout") {
      std::int32_t ms = 0;
      if (!ParseNumber(value, ms) || ms < -1) fail("a time-out is milliseconds or -1");
      (key == "greeting_timeout" ? config.GreetingTimeout : config.RequestTimeout) = ms;
    } else if (key == "module") {
      if (value.empty()) fail("a module line needs a name");
      config.Modules.push_back(value);
    } else if (key == "alias") {
      auto aliasEq = value.find('=');
      if (aliasEq == std::string::npos || aliasEq == 0) fail("an alias line is name=location");
      config.Aliases.emplace_back(TrimText(value.substr(0, aliasEq)), TrimText(value.substr(aliasEq + 1)));
    } else if (key == "data_folder") {
      if (value.empty()) fail("a data_folder line needs a folder");
      config.DataFolder = value;
    } else if (key == "library") {
      if (value.empty()) fail("a library line needs a file");
      config.Libraries.push_back(value);
    } else {
      fail("unknown setting \"" + key + "\"");
    }
  }
  lineNo = 0;
  if (!haveHello) fail("no hello");
  if (!haveRefusal) fail("no refusal_value");
  if (config.Accounts.empty()) fail("no user");
  // A login that succeeds answers the account's number: it must never be
  // the value that refuses.
  if (config.RefusalValue >= 1 && static_cast<std::size_t>(config.RefusalValue) <= config.Accounts.size()) {
    fail("the refusal value is the number of an account");
  }
  return config;
}

TQXServerConfig ReadServerConfig(const std::string& fileName) {
  std::string text;
  auto result = platform::ReadWholeFile(fileName, text, kMaxSettingsFile);
  if (result != platform::WholeFileRead::kRead) {
    ServerError("ReadServerConfig", "Cannot read the settings file \"%s\"", {fileName});
  }
  return ParseServerConfig(text, fileName);
}

// ---- modules ------------------------------------------------------------------

void TQXServerModule::Add(const std::string& procedure, TQXServerProcedure body) {
  procedures_[UpperTrim(procedure)] = std::move(body);
}

const TQXServerProcedure* TQXServerModule::Find(const std::string& procedure) const {
  auto it = procedures_.find(UpperTrim(procedure));
  return it == procedures_.end() ? nullptr : &it->second;
}

void RegisterServerModule(std::shared_ptr<TQXServerModule> module) {
  std::lock_guard lock(ModulesLock());
  Modules()[UpperTrim(module->Name())] = std::move(module);
}

std::shared_ptr<const TQXServerModule> FindServerModule(const std::string& name) {
  std::lock_guard lock(ModulesLock());
  auto it = Modules().find(UpperTrim(name));
  return it == Modules().end() ? nullptr : it->second;
}

bool TQXRPCCall::Progress(std::int32_t step) { return Manager.SendProgress(step); }
bool TQXRPCCall::Confirm(const std::string& prompt, const std::string& argument) {
  return Objects.Confirm(prompt, argument);
}
std::int32_t TQXRPCCall::Dialog(const std::string& text, const std::string& caption, std::int32_t flags) {
  return Manager.SendDialog(text, caption, flags);
}
bool TQXRPCCall::PeerGone() const {
  // A call made in-process, with no connection, has no peer to lose.
  if (!Objects.Socket) return false;
  if (!Objects.Socket->Active()) return true;
  // The end of the stream, or a reset: readable with nothing to read. A
  // client that sent its next request already is still there.
  bool readable = false;
  const platform::TSocketHandle h = Objects.Socket->Handle();
  if (platform::SocketPoll(h, &readable, nullptr, nullptr, 0) < 0) return true;
  return readable && platform::SocketBytesAvailable(h) <= 0;
}

std::int32_t TQXRPCCall::ProcedureError(const std::string& text, std::int32_t code) {
  return Manager.SendError(text, code);
}

TQXRPCScriptHost::TQXRPCScriptHost(TQXRPCCall& call, TQXPTContext& context)
    : TQXPTHost(context, nullptr), call_(call), connection_{call.Objects.RemoteHost} {
  Connection = &connection_;
}

void TQXRPCScriptHost::ProgressUpdate(bool& terminate) {
  if (call_.Progress(1)) terminate = true;
}

std::int32_t TQXRPCScriptHost::Dialog(const std::string& text, const std::string& caption, std::int32_t flags) {
  return call_.Dialog(text, caption, flags);
}

std::int32_t TQXRPCScriptHost::Error(const std::string& text, std::int32_t code) {
  return call_.ProcedureError(text, code);
}

std::string TQXRPCScriptHost::EnvVariable(const std::string& name) {
  if (!call_.Objects.ServerSettings) return {};
  std::unique_ptr<TQXEnvVariables> variables = GetServerEnvVariables(*call_.Objects.ServerSettings);
  std::int16_t i = variables->IndexOfName(name);
  if (i < 0) return {};
  TQXEnvVariable variable;
  variables->GetItem(i, variable);
  return platform::WideToAnsi(variable.Value);
}

// ---- one session ------------------------------------------------------------

TQXServerConnection::TQXServerConnection(const TQXServerConfig& config, TQXServerSettings& settings,
                                         TQXServerSocket& socket, std::int32_t clientHandle, TQXServerLog log)
    : config_(config), settings_(settings), socket_(socket), log_(std::move(log)), objects_(clientHandle) {
  objects_.ServerSettings = &settings_;
  objects_.Analyser = &analyser_;
  objects_.Socket = &socket_;
  objects_.RequestHold = &requestHold_;
}

void TQXServerConnection::Log(const std::string& line) const {
  if (log_) log_("connection " + std::to_string(objects_.Handle) + ": " + line);
}

void TQXServerConnection::Run() {
  // Whatever the session reaches on disk lies in the data folder or an
  // alias's folder, also where a symbolic link inside them points
  // elsewhere, and a table without a location is not looked for where the
  // server runs.
  platform::FileNameConfinement confinement(GetServerFolders(settings_));
  if (!Greet()) {
    Log("greeting refused");
    return;
  }
  if (!Login()) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point claimBy = Clock::now() + std::chrono::milliseconds(config_.ClaimTimeout);
  for (;;) {
    // Until a procedure claims the session for a customer, it waits for no
    // request past the claim time-out.
    bool claimWait = false;
    socket_.Timeout = config_.RequestTimeout;
    if (ClaimRequired && !claimed_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(claimBy - Clock::now()).count();
      if (left <= 0) {
        Log("no customer logged in within the claim time-out");
        break;
      }
      if (socket_.Timeout < 0 || left < socket_.Timeout) {
        socket_.Timeout = static_cast<std::int32_t>(left);
        claimWait = true;
      }
    }
    platform::SetSocketLastError(0);
    int read = ServerReadFrame(settings_, analyser_.Buffer(), socket_, 0, config_.LargeFrameLength, 0, &requestHold_);
    if (read == kFrameConnectionGone) {
      // A receive that ran out of time: the client is silent, or hangs.
      if (platform::SocketLastError() == platform::WSAEWOULDBLOCK) {
        Log(claimWait ? "no customer logged in within the claim time-out"
                      : "silent for longer than the request time-out");
      }
      break;
    }
    if (read == kFrameRefused) {
      Log("frame refused");
      break;
    }
    if (read == kFrameDeclined) {
      // Dropped unread for want of request memory: the client hears why and
      // may send it again.
      Log("large request dropped: the request memory is taken");
      ErrorReply(qnmSoftError, kRequestMemory, -1);
      if (!ServerWriteFrame(settings_, analyser_.Buffer(), socket_)) break;
      TrimBuffer();
      continue;
    }
    if (OnBusy) OnBusy(true);
    TQXServeAction action = Serve();
    if (OnBusy) OnBusy(false);
    requestHold_.Release();
    inputHold_.Release();
    decodedHold_.Release();
    const bool sent = ServerWriteFrame(settings_, analyser_.Buffer(), socket_);
    replyHold_.Release();
    TrimBuffer();
    if (!sent) break;
    if (action == TQXServeAction::kReplyAndClose) break;
  }
}

bool TQXServerConnection::Greet() {
  socket_.Timeout = config_.GreetingTimeout;
  TQXHello hello{};
  if (!socket_.ReceiveBuffer(hello.data(), kHelloSize)) return false;
  if (!SameHello(hello, config_.Hello)) return false;
  if (OnGreeted) OnGreeted();
  socket_.Coding.Choose(config_.SubstituteBytes, config_.CompressFrames, RandomPermutation());
  TQXGreetingAnswer answer = socket_.Coding.Answer();
  // The answer itself is not coded.
  return socket_.SendAll(answer.data(), kGreetingAnswerSize);
}

bool TQXServerConnection::Login() {
  int read = ServerReadFrame(settings_, analyser_.Buffer(), socket_, 0, 0, config_.LoginFrameLength);
  if (read != kFrameRead) {
    if (read == kFrameRefused) Log("login frame refused");
    return false;
  }
  if (OnLoginArrived) OnLoginArrived();
  TQXMessageManager& m = analyser_.Manager();
  std::int32_t target = -1;
  TQXNWLoginRequest request;
  try {
    m.BeginReceive();
    target = m.GetTargetHandle();
    if (m.MessageType() != qnmConnect) ServerError("Connect", kUndefinedClientHandle);
    request = TQXNWLoginRequest::Read(analyser_);
  } catch (const std::exception& e) {
    ErrorReply(qnmError, e.what(), target);
    ServerWriteFrame(settings_, analyser_.Buffer(), socket_);
    Log("login malformed");
    return false;
  }
  TQXNWLoginReply reply;
  reply.Result = config_.RefusalValue;
  std::int64_t account = 0;
  if (!CheckPassword(request, account)) {
    request.Password.assign(request.Password.size(), '\0');
    // Ended to make room while it waited: the peer is gone already.
    if (Ended && Ended()) return false;
  } else {
    reply.Result = account;
  }
  request.Password.assign(request.Password.size(), '\0');
  loggedIn_ = reply.Accepted(config_.RefusalValue);
  if (loggedIn_) {
    reply.Values = {platform::TVariant(std::string(kServerName)), platform::TVariant::Date(platform::Now())};
  }
  // The reply carries the new client handle even when it refuses, so that
  // the client reads the refusal rather than a missing handle.
  m.BeginSend(objects_.Handle, qnmReply, kPlainSubcode);
  m.WriteItems([&] { reply.Write(analyser_, config_.RefusalValue); });
  FinishReply(target);
  Log(loggedIn_ ? "login accepted" : "login refused");
  // Counted as logged in before the client hears it, so that the room it
  // leaves among the strangers is there when it acts on the answer.
  if (loggedIn_ && OnLogin) OnLogin();
  return ServerWriteFrame(settings_, analyser_.Buffer(), socket_) && loggedIn_;
}

bool TQXServerConnection::CheckPassword(const TQXNWLoginRequest& request, std::int64_t& account) {
  const TQXServerAccount* found = nullptr;
  for (std::size_t i = 0; i < config_.Accounts.size() && !found; ++i) {
    if (config_.Accounts[i].UserName == request.UserName) {
      found = &config_.Accounts[i];
      account = static_cast<std::int64_t>(i) + 1;
    }
  }
  std::optional<TQXLoginThrottle::Try> attempt;
  if (Throttle) {
    attempt.emplace(Throttle->Begin(request.UserName.substr(0, 64), objects_.RemoteHost));
    if (attempt->Refused()) {
      Log("login refused unchecked: the address's logins keep failing");
      return false;
    }
    // The wait is spent in short steps, so that a session ended meanwhile
    // to make room stops waiting at once.
    const auto until = std::chrono::steady_clock::now() + attempt->Wait();
    while (std::chrono::steady_clock::now() < until) {
      if (Ended && Ended()) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          until - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
    }
  }
  bool accepted = false;
  {
    std::optional<TQXHashSlots::Hold> hold;
    if (HashSlots) hold.emplace(*HashSlots, attempt && attempt->Known());
    if (Ended && Ended()) return false;
    accepted = found && VerifyPassword(request.Password, found->PasswordHash);
  }
  if (attempt) {
    if (accepted)
      attempt->Succeeded();
    else
      attempt->Failed();
  }
  return accepted;
}

void TQXServerConnection::Claim(std::int64_t customer) {
  if (claimed_ && customer == customer_) return;
  claimed_ = true;
  customer_ = customer;
  Log("claimed for a customer");
  if (OnClaimed) OnClaimed(customer);
}

void TQXServerConnection::DropRequestFrame() {
  // Everything of the request has been read: its frame is not needed for
  // the reply, which is written into the buffer afresh.
  TrimBuffer();
  requestHold_.Release();
}

void TQXServerConnection::TrimBuffer() {
  if (analyser_.Buffer().Size() > kKeptFrameRoom) analyser_.Buffer().FreeBuffer();
}

void TQXServerConnection::BeginReply() { analyser_.Manager().BeginSend(objects_.Handle, qnmReply, kPlainSubcode); }

void TQXServerConnection::FinishReply(std::int32_t target) {
  TQXMessageManager& m = analyser_.Manager();
  m.PrepareHeader();
  // Every reply carries the session's client handle, also those to the
  // requests that carry none (the server-level query).
  m.SetClientHandle(objects_.Handle);
  m.SetTargetHandle(target);
}

TQXServeAction TQXServerConnection::CloseMessage(std::int32_t target) {
  analyser_.Manager().BeginSend(objects_.Handle, qnmClose, kPlainSubcode);
  FinishReply(target);
  Log("closed by the server");
  return TQXServeAction::kReplyAndClose;
}

void TQXServerConnection::ErrorReply(std::uint8_t type, const std::string& text, std::int32_t target) {
  // One item per line of the whole text: the client joins them again and
  // takes the "!.." markers out, so a message that holds the marker itself
  // arrives whole.
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() > std::numeric_limits<std::uint16_t>::max()) lines.resize(std::numeric_limits<std::uint16_t>::max());
  TQXMessageManager& m = analyser_.Manager();
  m.BeginSend(objects_.Handle, type, kPlainSubcode);
  m.WriteItems([&] {
    for (const auto& line : lines) m.WriteAnsiString(line);
  });
  FinishReply(target);
}

TQXServeAction TQXServerConnection::Serve() {
  TQXMessageManager& m = analyser_.Manager();
  std::int32_t target = -1;
  try {
    m.BeginReceive();
    target = m.GetTargetHandle();
    std::uint8_t type = m.MessageType();
    // Every request carries the session's client handle, but the
    // server-level query, which carries none.
    if (type != qnmServerQuery && m.Handle() != objects_.Handle) ServerError("Serve", kUnexpectedManagerHandle);
    return Dispatch(type, target);
  } catch (const TQXSoftException& e) {
    ErrorReply(qnmSoftError, e.what(), target);
    return TQXServeAction::kReply;
  } catch (const std::exception& e) {
    EndTransferState();
    // The client drops the connection on an error message: so does the
    // server.
    ErrorReply(qnmError, e.what(), target);
    Log("request failed");
    return TQXServeAction::kReplyAndClose;
  }
}

TQXServeAction TQXServerConnection::Dispatch(std::uint8_t type, std::int32_t target) {
  TQXMessageManager& m = analyser_.Manager();
  switch (type) {
    case qnmDisconnect:
      BeginReply();
      FinishReply(target);
      Log("logged out");
      return TQXServeAction::kReplyAndClose;
    case qnmCreateAgent: {
      std::string className = analyser_.ReadString(TQXTextRole::kClassName);
      TQXObject* object = objects_.CreateAgent(className);
      BeginReply();
      FinishReply(object->Handle);
      return TQXServeAction::kReply;
    }
    case qnmFreeAgent:
      // A freed slot is no object: nothing is called on it.
      if (!objects_.GetObject(target)) ServerError("FreeAgent", kUndefinedObjectHandle);
      objects_.FreeAgent(target);
      BeginReply();
      FinishReply(-1);
      return TQXServeAction::kReply;
    case qnmObjectMethod: {
      TQXObject& object = objects_.GetObjectAs<TQXObject>(target, "ProcessRequest");
      object.ProcessRequest(&analyser_, &objects_);
      // An object that built no reply does not serve requests.
      if (!m.SendMode()) ServerError("ProcessRequest", kNotSupported);
      FinishReply(target);
      return TQXServeAction::kReply;
    }
    case qnmRemoteCall:
      return ServeRemoteCall(m.Subcode(), target);
    case qnmServerQuery:
      return ServeQuery(m.Subcode(), target);
    default:
      ServerError("Serve", kNotSupported);
  }
}

TQXServeAction TQXServerConnection::ServeQuery(std::uint16_t subcode, std::int32_t target) {
  // The property query of a table that no agent serves yet: a table agent
  // of its own answers it and is gone with the request.
  if (subcode != qtmUpdateProperties) ServerError("Serve", kNotSupported);
  TQXNWPropertiesQuery query = TQXNWPropertiesQuery::Read(analyser_);
  if (query.AgentClass != kTableAgentClass) ServerError("Serve", kUndefinedClassFmt, {QuotedText(query.AgentClass)});
  TQXTableAgent agent;
  agent.Create(-1);
  agent.ReplyProperties(analyser_, objects_, query);
  FinishReply(target);
  return TQXServeAction::kReply;
}

TQXServerProcedure TQXServerConnection::FindProcedure(const std::string& module,
                                                      const std::string& procedure) const {
  std::string wanted = UpperTrim(module);
  bool offered = std::any_of(config_.Modules.begin(), config_.Modules.end(),
                             [&](const std::string& name) { return UpperTrim(name) == wanted; });
  std::shared_ptr<const TQXServerModule> found = offered ? FindServerModule(module) : nullptr;
  const TQXServerProcedure* body = found ? found->Find(procedure) : nullptr;
  if (!body) ServerError("RemoteCall", kUndefinedProcedureFmt, {QuotedText(module + "." + procedure)});
  // A copy: a module registered again under the same name must not pull
  // the procedure from under a call that runs it.
  return *body;
}

TQXRPCManager& TQXServerConnection::EnterCall(const std::string& module, const std::string& procedure,
                                              const std::string& qualifier) {
  TQXRPCManager& rpc = objects_.RPCCollection->GetManager(module + "." + procedure);
  rpc.Handle = objects_.Handle;
  rpc.Text = qualifier;
  rpc.Time = platform::Now();
  ++rpc.Calls;
  return rpc;
}

bool TQXServerConnection::HoldAnswer(TQXAnswerHold& hold, std::int64_t bytes) {
  if (bytes <= kCountedAnswer) {
    hold.Release();
    return true;
  }
  if (hold.Reserve(bytes)) return true;
  Log("answer of " + std::to_string(bytes) + " bytes refused: the answer memory is taken");
  return false;
}

void TQXServerConnection::Connect(TQXRPCCall& call) {
  call.OnClaim = [this](std::int64_t customer) { Claim(customer); };
  call.OnHoldMemory = [this](std::int64_t bytes) {
    if (decodedHold_.Reserve(bytes)) return;
    Log("large request refused: its decoded input does not fit the request memory");
    throw TQXSoftException(kRequestMemory);
  };
}

void TQXServerConnection::EndTransferState() {
  transferHold_.Release();
  transferInHold_.Release();
  TQXRPCCollection& rpcs = *objects_.RPCCollection;
  if (rpcs.Transferring) rpcs.Transferring->Transfer.reset();
  rpcs.Transferring = nullptr;
}

TQXServeAction TQXServerConnection::ServeRemoteCall(std::uint16_t mode, std::int32_t target) {
  switch (mode) {
    case qrmValues:
    case qrmBuffer: {
      std::string module = analyser_.ReadString(TQXTextRole::kProcedureName);
      std::string qualifier = analyser_.ReadString(TQXTextRole::kQualifier);
      std::string procedure = analyser_.ReadString(TQXTextRole::kProcedureName);
      // The values and the input block are copies out of the frame, and
      // count as the frame does.
      const std::int64_t valuesFrom = analyser_.Buffer().GetPosition();
      TQXValues params = analyser_.ReadValues();
      const std::int64_t valuesBytes = analyser_.Buffer().GetPosition() - valuesFrom;
      if (!inputHold_.Reserve(valuesBytes)) throw TQXSoftException(kRequestMemory);
      TQXServerProcedure body = FindProcedure(module, procedure);
      TQXRPCCall call(objects_, EnterCall(module, procedure, qualifier));
      Connect(call);
      call.Qualifier = qualifier;
      call.Params = std::move(params);
      if (mode == qrmBuffer) {
        analyser_.ReadBufferTo([&](std::int64_t size) -> void* {
          if (!inputHold_.Reserve(valuesBytes + size)) throw TQXSoftException(kRequestMemory);
          call.Input.resize(static_cast<std::size_t>(size));
          return call.Input.data();
        });
        DropRequestFrame();
      }
      bool success = body(call);
      if (call.CloseRequested) return CloseMessage(target);
      TQXMessageManager& m = analyser_.Manager();
      BeginReply();
      const auto size = static_cast<std::int64_t>(call.Output.size());
      if (mode != qrmValues && size > TQXMessageManager::kMaxItemSize) ServerError("RemoteCall", kBlockTooLarge);
      auto items = [&] {
        m.WriteBoolean(success);
        if (mode == qrmValues)
          analyser_.WriteValues(call.Results);
        else
          m.WriteItem(qikBuffer, call.Output.data(), size);
      };
      m.SizeItems(items);
      if (m.ReservedSize() > kMaxMessage) ServerError("RemoteCall", kBlockTooLarge);
      if (!HoldAnswer(replyHold_, m.ReservedSize())) throw TQXSoftException(kAnswerMemory);
      items();
      FinishReply(target);
      return TQXServeAction::kReply;
    }
    case qrmTransferStart: return StartTransfer(target);
    case qrmTransferChunk: return TransferChunk(target);
    case qrmTransferEnd: return EndTransfer(target);
    default: ServerError("RemoteCall", kNotSupported);
  }
}

TQXServeAction TQXServerConnection::StartTransfer(std::int32_t target) {
  EndTransferState();
  auto t = std::make_unique<TQXRPCTransfer>();
  t->Module = analyser_.ReadString(TQXTextRole::kProcedureName);
  t->Qualifier = analyser_.ReadString(TQXTextRole::kQualifier);
  t->Procedure = analyser_.ReadString(TQXTextRole::kProcedureName);
  std::int16_t high = analyser_.ReadSmallInt();
  std::int64_t size = analyser_.ReadInt64();
  t->Chunks = analyser_.ReadInteger();
  t->ChunkSize = analyser_.ReadInt64();
  if (high < -1) ServerError("RemoteCall", kTransferMismatch);
  t->Params.resize(static_cast<std::size_t>(high + 1));
  const std::int64_t valuesFrom = analyser_.Buffer().GetPosition();
  for (auto& v : t->Params) v = analyser_.ReadVariant();
  t->ValuesBytes = analyser_.Buffer().GetPosition() - valuesFrom;
  FindProcedure(t->Module, t->Procedure);
  // The sizes must describe one block: full chunks and a tail shorter than
  // a chunk. A block larger than this server takes is refused.
  if (size < 0 || t->ChunkSize <= 0 || t->Chunks < 0 || t->ChunkSize > TQXMessageManager::kMaxItemSize ||
      t->Chunks > size / t->ChunkSize || size - t->Chunks * t->ChunkSize >= t->ChunkSize) {
    ServerError("RemoteCall", kTransferMismatch);
  }
  bool accepted = size <= config_.MaxTransferSize && t->Chunks < std::numeric_limits<std::int32_t>::max();
  if (accepted) {
    std::int64_t tail = size - t->Chunks * t->ChunkSize;
    analyser_.ReadBufferTo([&](std::int64_t length) -> void* {
      if (length != tail) ServerError("RemoteCall", kTransferMismatch);
      // The values and the tail stay, between requests, until the
      // transfer ends: request memory, as the chunks that follow.
      if (!transferInHold_.Reserve(t->ValuesBytes + tail)) throw TQXSoftException(kRequestMemory);
      t->Tail.resize(static_cast<std::size_t>(tail));
      return t->Tail.data();
    });
    TQXRPCManager& rpc = EnterCall(t->Module, t->Procedure, t->Qualifier);
    rpc.Transfer = std::move(t);
    objects_.RPCCollection->Transferring = &rpc;
  }
  BeginReply();
  analyser_.WriteBoolean(accepted);
  FinishReply(target);
  return TQXServeAction::kReply;
}

TQXServeAction TQXServerConnection::TransferChunk(std::int32_t target) {
  TQXRPCManager* rpc = objects_.RPCCollection->Transferring;
  if (!rpc || !rpc->Transfer) ServerError("RemoteCall", kNoTransfer);
  TQXRPCTransfer& t = *rpc->Transfer;
  if (!t.Answering) {
    std::string module = analyser_.ReadString(TQXTextRole::kProcedureName);
    if (UpperTrim(module) != UpperTrim(t.Module) || t.ChunksReceived >= t.Chunks) {
      ServerError("RemoteCall", kTransferMismatch);
    }
    analyser_.ReadBufferTo([&](std::int64_t length) -> void* {
      if (length != t.ChunkSize) ServerError("RemoteCall", kTransferMismatch);
      // The block is request memory, taken as the chunks arrive (never as
      // announced); past the budget the transfer ends and the client hears
      // why. It grows by doubling, the old block and the new one held
      // together while it moves, and the last chunk gives it room for the
      // tail as well, so that joining the two copies nothing.
      const std::int64_t at = static_cast<std::int64_t>(t.Block.size());
      const std::int64_t room = static_cast<std::int64_t>(t.Block.capacity());
      const std::int64_t chunks = t.ChunkSize * t.Chunks;
      const std::int64_t whole = chunks + static_cast<std::int64_t>(t.Tail.size());
      const std::int64_t kept = t.ValuesBytes + static_cast<std::int64_t>(t.Tail.size());
      const std::int64_t grown = at + length == chunks ? whole : std::min(std::max(2 * room, at + length), whole);
      if (grown > room) {
        if (!transferInHold_.Reserve(kept + room + grown)) {
          EndTransferState();
          throw TQXSoftException(kRequestMemory);
        }
        t.Block.reserve(static_cast<std::size_t>(grown));
        transferInHold_.ShrinkTo(kept + grown);
      }
      t.Block.resize(static_cast<std::size_t>(at + length));
      return t.Block.data() + at;
    });
    ++t.ChunksReceived;
    BeginReply();
    FinishReply(target);
    return TQXServeAction::kReply;
  }
  bool terminate = analyser_.ReadBoolean();
  ++t.Acknowledged;
  BeginReply();
  if (terminate || t.Acknowledged > t.Pieces) {
    // The client stopped, or has every piece: the transfer is over.
    bool success = !terminate && t.Success;
    EndTransferState();
    analyser_.WriteBoolean(success);
  } else {
    analyser_.WriteBuffer(t.Block.data() + static_cast<std::int64_t>(t.Acknowledged - 1) * t.ChunkSize, t.ChunkSize);
  }
  FinishReply(target);
  return TQXServeAction::kReply;
}

TQXServeAction TQXServerConnection::EndTransfer(std::int32_t target) {
  TQXRPCManager* rpc = objects_.RPCCollection->Transferring;
  if (!rpc || !rpc->Transfer) ServerError("RemoteCall", kNoTransfer);
  TQXRPCTransfer& t = *rpc->Transfer;
  std::string module = analyser_.ReadString(TQXTextRole::kProcedureName);
  bool cancel = analyser_.ReadBoolean();
  if (UpperTrim(module) != UpperTrim(t.Module) || t.Answering) ServerError("RemoteCall", kTransferMismatch);
  TQXMessageManager& m = analyser_.Manager();
  if (cancel) {
    EndTransferState();
    BeginReply();
    analyser_.WriteBoolean(false);
    FinishReply(target);
    return TQXServeAction::kReply;
  }
  if (t.ChunksReceived != t.Chunks) ServerError("RemoteCall", kTransferMismatch);
  TQXServerProcedure body = FindProcedure(t.Module, t.Procedure);
  TQXRPCCall call(objects_, *rpc);
  Connect(call);
  call.Qualifier = t.Qualifier;
  call.Params = std::move(t.Params);
  // The block has room for its tail (or is none: the tail is the input).
  if (t.Block.empty())
    t.Block = std::move(t.Tail);
  else
    t.Block.insert(t.Block.end(), t.Tail.begin(), t.Tail.end());
  t.Tail = {};
  call.Input = std::move(t.Block);
  t.Success = body(call);
  call.Input = {};
  transferInHold_.Release();
  decodedHold_.Release();
  if (call.CloseRequested) {
    EndTransferState();
    return CloseMessage(target);
  }
  // The answer goes back in pieces of the client's chunk size: its tail
  // now, its full pieces one per acknowledgement.
  t.Block = std::move(call.Output);
  auto total = static_cast<std::int64_t>(t.Block.size());
  if (!HoldAnswer(transferHold_, total)) {
    EndTransferState();
    throw TQXSoftException(kAnswerMemory);
  }
  if (total / t.ChunkSize >= std::numeric_limits<std::int32_t>::max()) ServerError("RemoteCall", kBlockTooLarge);
  t.Pieces = static_cast<std::int32_t>(total / t.ChunkSize);
  std::int64_t tail = total - static_cast<std::int64_t>(t.Pieces) * t.ChunkSize;
  t.Answering = true;
  t.Acknowledged = 0;
  BeginReply();
  m.WriteItems([&] {
    m.WriteBoolean(t.Success);
    m.WriteInt64(total);
    m.WriteInteger(t.Pieces);
    m.WriteBuffer(t.Block.data() + (total - tail), tail);
  });
  FinishReply(target);
  return TQXServeAction::kReply;
}

// ---- the server --------------------------------------------------------------

TQXDataServer::TQXDataServer(TQXServerConfig config, TQXServerLog log)
    : config_(std::move(config)),
      log_(std::move(log)),
      loginThrottle_(ConnectionLoginPolicy(config_)),
      loginHashSlots_(config_.LoginHashSlots > 0
                          ? config_.LoginHashSlots
                          : std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4))) {
  std::unique_lock lock(settings_.Lock);
  settings_.MaxFrameLength = config_.MaxFrameLength;
  settings_.LargeFrameLimit = config_.LargeFrameLimit;
  settings_.DataFolder = config_.DataFolder;
  settings_.MaxAnswerMemory = config_.MaxAnswerMemory;
  settings_.MaxRequestMemory = config_.MaxRequestMemory;
  for (const auto& [name, location] : config_.Aliases) {
    settings_.EnvVariables.Add(platform::AnsiToWide(name), platform::AnsiToWide(location));
  }
  for (const auto& file : config_.Libraries) {
    auto library = std::make_unique<TQXLoadedLibrary>();
    library->FileName = platform::AnsiToWide(file);
    // Clients name a library as its Windows name: the file's name without
    // its extension, ".DLL" added (TQXSafeLibrarian adds it to the name
    // asked for when it is missing).
    std::string base = file.substr(file.find_last_of('/') + 1);
    std::string stem = base.substr(0, base.find_last_of('.'));
    library->LibraryName = platform::AnsiToWide(platform::AnsiUpperCase(stem.empty() ? base : stem) + ".DLL");
    // Loaded now: the agents find procedures through copies of the
    // librarian, which share the loaded modules but load none.
    if (!library->Load()) Log("library " + file + " cannot be loaded");
    settings_.Librarian.Add(std::move(library));
  }
}

TQXDataServer::~TQXDataServer() { Stop(); }

void TQXDataServer::Log(const std::string& line) const {
  if (log_) log_(line);
}

std::uint16_t TQXDataServer::Start() {
  RegisterServerClasses();
  // What a session holds past the room it keeps is given back to the
  // system once freed, so that the server's memory follows what its
  // sessions hold rather than what they once held.
  platform::GiveBackLargeBlocks(static_cast<std::size_t>(kKeptFrameRoom));
  std::uint32_t address = platform::ParseIPv4Address(config_.Address);
  listener_ = platform::SocketListen(address, config_.Port, 64);
  if (listener_ == platform::kInvalidSocket) {
    ServerError("Start", "Cannot listen on %s port %d", {config_.Address, static_cast<int>(config_.Port)});
  }
  std::uint16_t port = platform::SocketLocalPort(listener_);
  claimRequired_ = std::any_of(config_.Modules.begin(), config_.Modules.end(), [](const std::string& name) {
    std::shared_ptr<const TQXServerModule> module = FindServerModule(name);
    return module && module->ClaimsSessions;
  });
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  Log("listening on " + config_.Address + " port " + std::to_string(port));
  return port;
}

void TQXDataServer::AcceptLoop() {
  while (!stopping_) {
    std::uint32_t peer = 0;
    // A short wait, so that a stop request is noticed soon.
    platform::TSocketHandle h = platform::SocketAccept(listener_, 200, &peer);
    ReapFinished();
    // A large request or answer has ended: what it freed among the small
    // blocks the allocator keeps in pools goes back to the system, once
    // for however many ended since the last time.
    if (settings_.LargeShareFreed.exchange(false, std::memory_order_relaxed)) platform::GiveBackFreeMemory();
    if (h == platform::kInvalidSocket) continue;
    std::lock_guard lock(sessionsLock_);
    if (stopping_) {
      platform::SocketClose(h);
      break;
    }
    // Each session is a thread and a buffer: past the caps a peer gets
    // nothing but the closed connection, and the sessions served keep
    // theirs.
    if (!MakeRoomForConnection(peer) || !MakeRoomForStranger(peer)) {
      platform::SocketClose(h);
      Log("connection from " + platform::FormatIPv4Address(peer) + " refused: too many connections");
      continue;
    }
    std::int32_t number = nextHandle_++;
    open_[number] = h;
    auto session = std::make_unique<Session>();
    Session& s = *session;
    s.number = number;
    s.peer = peer;
    s.accepted = ++accepted_;
    s.thread = std::thread([this, h, peer, number, &s] { ServeConnection(h, peer, number, s); });
    sessions_.push_back(std::move(session));
  }
}

bool TQXDataServer::Silent(const Session& s) const {
  if (s.stage != Stage::kAwaitHello && s.stage != Stage::kAwaitLogin) return false;
  auto h = open_.find(s.number);
  return h != open_.end() && platform::SocketBytesAvailable(h->second) == 0;
}

bool TQXDataServer::MakeRoomForStranger(std::uint32_t peer) {
  // Strangers in all and by address, whatever they are doing: a login
  // being checked costs a password hash and holds its slot as long.
  std::int32_t all = 0;
  std::map<std::uint32_t, std::int32_t> held;
  for (const auto& s : sessions_) {
    if (s->stage == Stage::kAwaitHello || s->stage == Stage::kAwaitLogin || s->stage == Stage::kCheckingLogin) {
      ++all;
      ++held[s->peer];
    }
  }
  if (all < config_.MaxUnauthenticated) return true;
  // The cap is reached: the oldest silent stranger of an address at its
  // share goes, one waiting for its peer with nothing arrived that it has
  // not taken. An address at its share may replace only one of its own;
  // one past its share loses its own first, one that has not said hello
  // before one that has not sent its login. One whose hello or login has
  // arrived, or whose login is being checked, works for its peer and
  // stays: ending it would only make room for the next try of a peer that
  // floods the logins.
  // Only an address holding its share (its own, or the smaller cap) loses
  // a silent one: the strangers of an address below it are the few a
  // client opens, never evicted by another's flood of connections.
  const std::int32_t share = std::min(config_.MaxUnauthenticatedPerAddress, config_.MaxUnauthenticated);
  const std::int32_t own = held[peer];
  const bool ownShareFull = own >= share;
  const auto rank = [&](const Session& s) {
    return std::tuple(s.peer == peer ? 0 : 1, held[s.peer] > share ? 0 : 1, s.stage == Stage::kAwaitHello ? 0 : 1,
                      s.accepted);
  };
  Session* victim = nullptr;
  for (const auto& s : sessions_) {
    if (!Silent(*s) || held[s->peer] < share || (ownShareFull && s->peer != peer)) continue;
    if (!victim || rank(*s) < rank(*victim)) victim = s.get();
  }
  if (!victim) {
    // Every stranger works for its peer: an address below its share is
    // let in past the cap all the same, so that a new address always finds
    // a slot. A peer spread over many addresses holds at most its share at
    // each, and their password hashes take their turns with everyone's
    // (TQXServerConfig::LoginHashSlots).
    return !ownShareFull;
  }
  EndToMakeRoom(*victim, peer);
  return true;
}

bool TQXDataServer::MayGiveWay(const Session& s, std::chrono::steady_clock::time_point now) const {
  // A session that works for its peer stays: one whose login is being
  // checked, one serving a request, one with bytes arrived that it has not
  // taken, and one that logged in or was served within the last second (a
  // client sends its first request as soon as its login is answered).
  if (s.stage == Stage::kAwaitHello || s.stage == Stage::kAwaitLogin) {
  } else if (s.stage == Stage::kLoggedIn && claimRequired_ && !s.claimed && !s.busy) {
    if (now - s.idleSince < std::chrono::seconds(1)) return false;
  } else {
    return false;
  }
  auto h = open_.find(s.number);
  return h != open_.end() && platform::SocketBytesAvailable(h->second) == 0;
}

void TQXDataServer::EndToMakeRoom(Session& victim, std::uint32_t peer) {
  // Its thread sees the connection end and finishes; it no longer counts.
  auto h = open_.find(victim.number);
  if (h != open_.end()) platform::SocketShutdown(h->second, platform::kSdBoth);
  victim.stage = Stage::kEnded;
  Log("connection " + std::to_string(victim.number) + " closed: room made for a new connection from " +
      platform::FormatIPv4Address(peer));
}

bool TQXDataServer::MakeRoomForConnection(std::uint32_t peer) {
  // Sessions served, and those without a customer by address (strangers
  // and, when a module claims its sessions, those logged in unclaimed).
  std::int32_t live = 0;
  std::map<std::uint32_t, std::int32_t> unclaimed;
  for (const auto& s : sessions_) {
    if (s->stage == Stage::kEnded) continue;
    ++live;
    if (claimRequired_ && !(s->stage == Stage::kLoggedIn && s->claimed)) ++unclaimed[s->peer];
  }
  const bool full = live >= config_.MaxConnections;
  const bool ownShareFull = claimRequired_ && unclaimed[peer] >= config_.MaxUnclaimedPerAddress;
  if (!full && !ownShareFull) return true;
  // The newcomer's own address first when it is at its share (then only
  // its own may go), then an address past its share, the oldest first.
  const auto rank = [&](const Session& s) {
    return std::tuple(s.peer == peer ? 0 : 1, unclaimed[s.peer] > config_.MaxUnclaimedPerAddress ? 0 : 1, s.accepted);
  };
  const auto now = std::chrono::steady_clock::now();
  Session* victim = nullptr;
  for (const auto& s : sessions_) {
    if (ownShareFull && s->peer != peer) continue;
    if (!MayGiveWay(*s, now)) continue;
    if (!victim || rank(*s) < rank(*victim)) victim = s.get();
  }
  if (!victim) return false;
  EndToMakeRoom(*victim, peer);
  return true;
}

void TQXDataServer::SetBusy(Session& session, bool busy) {
  std::lock_guard lock(sessionsLock_);
  session.busy = busy;
  if (!busy) session.idleSince = std::chrono::steady_clock::now();
}

void TQXDataServer::SetClaimed(Session& session, std::int64_t customer) {
  std::lock_guard lock(sessionsLock_);
  session.claimed = true;
  session.customer = customer;
  // Past the customer's cap (or its address's), the longest-idle other
  // session of the customer (of the address) gives way; one serving a
  // request stays, and the cap is passed for as long as it does.
  const auto giveWay = [&](auto same, std::int32_t cap, const char* whose) {
    std::int32_t held = 0;
    Session* victim = nullptr;
    for (const auto& s : sessions_) {
      if (s->stage != Stage::kLoggedIn || !s->claimed || !same(*s)) continue;
      ++held;
      if (s.get() == &session || s->busy) continue;
      if (!victim || s->idleSince < victim->idleSince) victim = s.get();
    }
    if (held <= cap || !victim) return;
    auto h = open_.find(victim->number);
    if (h != open_.end()) platform::SocketShutdown(h->second, platform::kSdBoth);
    victim->stage = Stage::kEnded;
    Log("connection " + std::to_string(victim->number) + " closed: its " + whose +
        " opened one session more than it may hold");
  };
  giveWay([&](const Session& s) { return s.customer == customer; }, config_.MaxSessionsPerCustomer, "customer");
  giveWay([&](const Session& s) { return s.peer == session.peer; }, config_.MaxClaimedPerAddress, "address");
}

void TQXDataServer::SetStage(Session& session, Stage stage) {
  std::lock_guard lock(sessionsLock_);
  // A session ended to make room stays ended, whatever its thread was doing.
  if (session.stage != Stage::kEnded) session.stage = stage;
  if (stage == Stage::kLoggedIn) session.idleSince = std::chrono::steady_clock::now();
}

void TQXDataServer::ServeConnection(platform::TSocketHandle handle, std::uint32_t peer, std::int32_t number,
                                    Session& session) {
  Log("connection " + std::to_string(number) + " from " + platform::FormatIPv4Address(peer));
  {
    TQXServerSocket socket(handle);
    // Replies are small and each goes out in one send: none waits for an
    // acknowledgement of the one before.
    socket.SetNoDelay(true);
    // A peer whose machine has gone is noticed by the probes; one that is
    // there but reads nothing blocks a send no longer than a receive.
    if (config_.KeepAliveTime > 0) platform::SocketSetKeepAlive(handle, config_.KeepAliveTime);
    if (config_.RequestTimeout > 0) platform::SocketSetSendTimeout(handle, config_.RequestTimeout);
    try {
      TQXServerConnection connection(config_, settings_, socket, number, log_);
      connection.Objects().RemoteHost = platform::FormatIPv4Address(peer);
      connection.OnGreeted = [&] { SetStage(session, Stage::kAwaitLogin); };
      connection.OnLoginArrived = [&] { SetStage(session, Stage::kCheckingLogin); };
      connection.OnLogin = [&] { SetStage(session, Stage::kLoggedIn); };
      connection.OnClaimed = [&](std::int64_t customer) { SetClaimed(session, customer); };
      connection.Ended = [&] {
        std::lock_guard lock(sessionsLock_);
        return session.stage == Stage::kEnded;
      };
      connection.Throttle = &loginThrottle_;
      connection.HashSlots = &loginHashSlots_;
      connection.OnBusy = [&](bool busy) { SetBusy(session, busy); };
      connection.ClaimRequired = claimRequired_;
      connection.Run();
    } catch (const std::exception&) {
      Log("connection " + std::to_string(number) + " ended by an error");
    }
    SetStage(session, Stage::kEnded);
    // Unlisted before the handle closes, so that a stop never shuts down a
    // number the system has given to something else.
    std::lock_guard lock(sessionsLock_);
    open_.erase(number);
  }
  Log("connection " + std::to_string(number) + " closed");
  session.done = true;
}

void TQXDataServer::ReapFinished() {
  std::vector<std::unique_ptr<Session>> finished;
  {
    std::lock_guard lock(sessionsLock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : finished) s->thread.join();
}

void TQXDataServer::Stop() {
  if (listener_ == platform::kInvalidSocket) return;
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::unique_ptr<Session>> sessions;
  {
    std::lock_guard lock(sessionsLock_);
    // Waiting reads end at once when their sockets are shut down.
    for (const auto& [number, h] : open_) platform::SocketShutdown(h, platform::kSdBoth);
    sessions.swap(sessions_);
  }
  for (auto& s : sessions) s->thread.join();
  platform::SocketClose(listener_);
  listener_ = platform::kInvalidSocket;
  Log("stopped");
}

}  // namespace qx
