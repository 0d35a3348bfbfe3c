/*
 * Wraps a platform socket handle in an object that opens, closes, sends, receives and waits, and
 * adds IPv4 name resolution and a client connect on top. A failed call goes through Check,
 * HandleError and DoError to the OnError handler, which may raise, so state is updated with that
 * exit in mind. Exact-length reads go through ReceiveBuffer, which shares a read-ahead block
 * between calls; Receive, Peek and WaitForData look only at the system socket and miss bytes
 * waiting there. Opening or attaching a handle resets that block, the remembered time limit and
 * the counters. A client opens the socket first, then connects, and shuts down before the handle
 * is closed.
 */
#include "network/sockets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/conversion_error.h"
#include "platform/number_text.h"

namespace qx {

namespace {

// Winsock's address families in numeric order, with AF_NS and AF_OSI as
// second names of 6 and 7 and without 17.
constexpr std::array<int, TQXBaseSocket::kFamilyCount> kFamilies = {0,  1,  2,  3,  4,  5,  6,  6,  7,  7,  8,  9,
                                                                    10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22};
constexpr std::array<int, TQXBaseSocket::kSocketTypeCount> kSocketTypes = {
    platform::kSockStream, platform::kSockDgram, platform::kSockRaw, platform::kSockRdm, platform::kSockSeqPacket};

// A receive's failure that ends an exact-length read: everything but an
// interrupted call or a socket that has no data yet.
bool EndsReceive(int code) { return code != platform::WSAEINTR && code != platform::WSAEWOULDBLOCK; }

}  // namespace

// Family is an index into the table, not the system's number: index 2 gives 2, but index 7 gives 6
// and index 19 gives 18. An index past the end gives -1.
int TQXBaseSocket::FamilyValue(std::uint8_t index) { return index < kFamilyCount ? kFamilies[index] : -1; }
int TQXBaseSocket::SocketTypeValue(std::uint8_t index) { return index < kSocketTypeCount ? kSocketTypes[index] : -1; }

// The derived parts are already destroyed here, so a connected client gets its shutdown and
// OnDisconnect only from an explicit Close, not from destruction.
TQXBaseSocket::~TQXBaseSocket() {
  // Events may belong to objects already gone; a destructor closes quietly.
  OnClose = nullptr;
  OnError = nullptr;
  if (active_) {
    platform::SocketClose(handle_);
    handle_ = platform::kInvalidSocket;
    active_ = false;
  }
}

// The error code is read from the thread's last error, so no other socket call may come between
// the failed call and this one.
int TQXBaseSocket::Check(int result) {
  if (result == platform::kSocketError) HandleError();
  return result;
}

void TQXBaseSocket::HandleError() { DoError(platform::SocketLastError()); }

void TQXBaseSocket::DoError(int code) {
  if (OnError) OnError(*this, code);
}

// The socket may already be inactive here: an OnError handler told of a failed switch to
// non-blocking mode can have closed it.
void TQXBaseSocket::DoOpen() {
  if (OnOpen && active_) OnOpen(*this);
}

void TQXBaseSocket::DoClose() {
  if (OnClose) OnClose(*this);
}

// The handler runs first and may change count, so BytesReceived adds up what the caller is told,
// not necessarily what the system delivered. A receive of 0 bytes still counts as a call.
void TQXBaseSocket::DoDataReceived(void* buffer, int& count) {
  if (OnDataReceived) OnDataReceived(*this, buffer, count);
  BytesReceived += count;
  ++ReceiveCalls;
}

void TQXBaseSocket::DoDataSend(void* buffer, int& count) {
  if (OnDataSend) OnDataSend(*this, buffer, count);
}

void TQXBaseSocket::Open() {
  if (active_) return;
  // Bytes left from an earlier connection must not be handed out as data of the new one, and the
  // old time limit was set on a handle that is gone.
  readAheadStart_ = readAheadEnd_ = 0;
  receiveTimeout_ = -1;
  int h = Check(platform::SocketCreate(FamilyValue(Family), SocketTypeValue(SocketType), Protocol));
  if (h == platform::kInvalidSocket) return;
  handle_ = h;
  active_ = true;
  if (Mode == 1) Check(platform::SocketSetNonBlocking(handle_, true));
  BytesSent = BytesReceived = SendCalls = ReceiveCalls = 0;
  DoOpen();
}

void TQXBaseSocket::Close() {
  if (!active_) return;
  platform::TSocketHandle h = handle_;
  // The state is cleared before the system call and the events, so a handler that calls Close
  // again returns at once and the handle is not closed twice.
  handle_ = platform::kInvalidSocket;
  active_ = false;
  Check(platform::SocketClose(h));
  DoClose();
}

// The handle is already connected, so neither OnOpen nor the Mode setting is applied to it. An
// invalid handle leaves the socket closed.
void TQXBaseSocket::Attach(platform::TSocketHandle handle) {
  Close();
  readAheadStart_ = readAheadEnd_ = 0;
  receiveTimeout_ = -1;
  if (handle == platform::kInvalidSocket) return;
  handle_ = handle;
  active_ = true;
  BytesSent = BytesReceived = SendCalls = ReceiveCalls = 0;
}

int TQXBaseSocket::SetOption(int level, int option, std::int32_t value) {
  return Check(platform::SocketSetOption(handle_, level, option, value));
}

std::int32_t TQXBaseSocket::GetOption(int level, int option) {
  std::int32_t value = 0;
  if (Check(platform::SocketGetOption(handle_, level, option, value)) != 0) return -1;
  return value;
}

void TQXBaseSocket::SetNoDelay(bool on) { SetOption(platform::kIpProtoTcp, platform::kTcpNoDelay, on ? 1 : 0); }

// OnDataSend may change count before the call, and the system may accept fewer bytes than asked.
// The caller has to compare the result with its own length and send the rest itself.
int TQXBaseSocket::Send(const void* buffer, int count) {
  DoDataSend(const_cast<void*>(buffer), count);
  int sent = Check(platform::SocketSend(handle_, buffer, count));
  if (sent != platform::kSocketError) {
    BytesSent += sent;
    ++SendCalls;
  }
  return sent;
}

int TQXBaseSocket::Receive(void* buffer, int size, int flags) {
  int got = Check(platform::SocketReceive(handle_, buffer, size, flags));
  if (got != platform::kSocketError) DoDataReceived(buffer, got);
  return got;
}

int TQXBaseSocket::Peek(void* buffer, int size) {
  return Check(platform::SocketReceive(handle_, buffer, size, platform::kMsgPeek));
}

int TQXBaseSocket::GetBytesAvailable() { return Check(platform::SocketBytesAvailable(handle_)); }

bool TQXBaseSocket::Select(bool* readable, bool* writable, bool* failed, int timeoutMs) {
  if (!active_) return false;
  bool rd = false, wr = false, er = false;
  const int count = platform::SocketPoll(handle_, readable ? &rd : nullptr, writable ? &wr : nullptr,
                                         failed ? &er : nullptr, timeoutMs);
  if (count == platform::kSocketError) {
    // Reported like every failed call, but the wait answers false whatever
    // the error event does: an exception its handler raises (the data
    // client's does) goes no further than this report.
    try {
      HandleError();
    } catch (...) {
    }
  }
  if (readable) *readable = rd;
  if (writable) *writable = wr;
  if (failed) *failed = er;
  return count > 0;
}

// The peek leaves its byte in the socket for the next receive. Bytes already read ahead do not
// count here; ReadAheadBytes tells of those.
bool TQXBaseSocket::WaitForData(int timeoutMs) {
  bool readable = false, failed = false;
  if (!Select(&readable, nullptr, &failed, timeoutMs) || !readable || failed) return false;
  char byte = 0;
  return Peek(&byte, 1) == 1;
}

std::int64_t TQXBaseSocket::TakeReadAhead(std::uint8_t* p, std::int64_t size) {
  const std::int64_t n = std::min(size, ReadAheadBytes());
  if (n <= 0) return 0;
  std::memcpy(p, readAhead_.get() + readAheadStart_, static_cast<std::size_t>(n));
  readAheadStart_ += n;
  return n;
}

// The limit stays on the handle, so it is set again only when Timeout changes: with 5000, the
// first read sets it and later ones skip the system call. A negative Timeout becomes 0, which
// means no limit. If setting it fails, the wait falls back to polling.
bool TQXBaseSocket::WaitToReceive() {
  if (Mode == 0 && Timeout != 0) {
    const std::int32_t limit = Timeout < 0 ? 0 : Timeout;
    if (limit == receiveTimeout_ || platform::SocketSetReceiveTimeout(handle_, limit) == 0) {
      receiveTimeout_ = limit;
      return true;
    }
  }
  bool readable = false, failed = false;
  return Select(&readable, nullptr, &failed, Timeout) && readable && !failed;
}

int TQXBaseSocket::ReceiveInTime(void* buffer, int size) {
  int got = platform::SocketReceive(handle_, buffer, size, 0);
  if (got == platform::kSocketError) {
    // Check is skipped for a time-out, so OnError does not fire; ReceiveBuffer reads the same
    // error code again and answers false.
    return Mode == 0 && platform::SocketLastError() == platform::WSAEWOULDBLOCK ? got : Check(got);
  }
  DoDataReceived(buffer, got);
  return got;
}

// For a 4-byte length followed by a 100-byte body, the first call may receive all 104 bytes, hand
// out 4 and keep 100; the second call then takes its 100 from the block without a system call. The
// loop is entered only once the block is empty, so refilling it from the start loses nothing.
bool TQXBaseSocket::ReceiveBuffer(void* buffer, std::int64_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t left = size;
  const std::int64_t taken = TakeReadAhead(p, left);
  p += taken;
  left -= taken;
  while (left > 0) {
    if (!WaitToReceive()) return false;
    // A large rest goes straight to its place; a small one comes with
    // whatever else is ready.
    const bool ahead = left < kReadAheadSize;
    if (ahead && !readAhead_) readAhead_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAheadSize);
    int want = ahead ? kReadAheadSize : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
    int got = ReceiveInTime(ahead ? readAhead_.get() : p, want);
    if (ahead) {
      // Everything read ahead before was handed out: the block starts over.
      readAheadStart_ = 0;
      // A failed receive gives -1; clamped to 0 it leaves the block empty instead of with an end
      // before its start.
      readAheadEnd_ = std::clamp(got, 0, kReadAheadSize);
    }
    if (got == platform::kSocketError) {
      const int code = platform::SocketLastError();
      // On a blocking socket "would block" is the time limit running out.
      if (EndsReceive(code) || (Mode == 0 && code == platform::WSAEWOULDBLOCK)) return false;
      continue;
    }
    // Zero bytes means the peer closed its side, so the rest will not come.
    if (got == 0) return false;
    const std::int64_t n = ahead ? TakeReadAhead(p, left) : got;
    p += n;
    left -= n;
  }
  return true;
}

// The first character decides: a text starting with a digit is only checked as an address, never
// looked up as a name.
std::string TQXBaseSocket::ResolveHost(const std::string& host) {
  if (host.empty()) return "0.0.0.0";
  if (!std::isdigit(static_cast<unsigned char>(host[0]))) {
    auto address = platform::ResolveHostName(host);
    return address ? platform::FormatIPv4Address(*address) : std::string();
  }
  return platform::ParseIPv4Address(host) != platform::kInaddrNone ? host : std::string();
}

// The service lookup comes first, and only a text it does not know is read as a number; StrToInt64
// raises for one that is not numeric.
std::uint16_t TQXBaseSocket::ResolvePort(const std::string& service, const std::string& protocol) {
  if (service.empty()) return 0;
  if (auto port = platform::ResolveServiceName(service, protocol)) return *port;
  std::int64_t n = platform::StrToInt64(service);
  // A number outside the port range is refused, not cut to its low 16 bits:
  // 65616 must not quietly become port 80.
  if (n < 1 || n > 65535) throw platform::EConvertError("'" + service + "' is not a valid port number");
  return static_cast<std::uint16_t>(n);
}

TQXSocketAddress TQXBaseSocket::MakeAddress(const std::string& host, const std::string& port) {
  TQXSocketAddress a;
  a.address = platform::ParseIPv4Address(ResolveHost(host));
  a.port = ResolvePort(port);
  return a;
}

// SocketType stays at index 0, a stream socket, and protocol 0 lets the system pick the matching
// one.
TQXIPSocket::TQXIPSocket() {
  Family = 2;  // AF_INET
  Protocol = 0;
}

// Setting the same text again keeps the connection. Close is virtual, so a connected client shuts
// down first, and its handlers still see the old text because the field changes last.
void TQXIPSocket::SetAddressText(std::string& field, const std::string& text) {
  if (field == text) return;
  Close();
  field = text;
}

TQXSocketAddress TQXIPSocket::GetLocalAddress() { return MakeAddress(localHost_, localPort_); }

// The inherited open does nothing on an active socket, so calling this again after a failed
// connect retries on the same handle. Host and port are resolved anew at each attempt, and a bad
// port text raises from here with the socket left open.
void TQXCustomIPClient::Open() {
  TQXIPSocket::Open();
  if (!Active() || connected_) return;
  TQXSocketAddress a = GetRemoteAddress();
  int result;
  if (a.address == platform::kInaddrNone) {
    // The host did not resolve: connecting to the broadcast address that
    // stands for "no address" would only hide that.
    platform::SetSocketLastError(platform::WSAHOST_NOT_FOUND);
    result = platform::kSocketError;
  } else {
    result = platform::SocketConnect(Handle(), a.address, a.port, Timeout);
  }
  if (Check(result) == 0) {
    // Set before the event, so an OnConnect handler already finds Connected true.
    connected_ = true;
    DoConnect();
  }
}

void TQXCustomIPClient::Close() {
  if (connected_) {
    // Cleared first, so a handler that calls Close again does not shut down twice. The shutdown
    // needs the handle still open, which is why the inherited close comes last and OnDisconnect
    // fires before OnClose.
    connected_ = false;
    // A peer that has already gone makes shutdown fail with "not
    // connected"; that is no error of the close.
    if (platform::SocketShutdown(Handle(), platform::kSdBoth) != 0 &&
        platform::SocketLastError() != platform::WSAENOTCONN) {
      HandleError();
    }
    DoDisconnect();
  }
  TQXIPSocket::Close();
}

// Answers true as well when the connection already existed; a failure is reported through OnError
// on the way.
bool TQXCustomIPClient::Connect() {
  Open();
  return connected_;
}

void TQXCustomIPClient::DoConnect() {
  if (OnConnect) OnConnect(*this);
}

void TQXCustomIPClient::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(*this);
}

TQXSocketAddress TQXCustomIPClient::GetRemoteAddress() { return MakeAddress(RemoteHost(), RemotePort()); }

}  // namespace qx
