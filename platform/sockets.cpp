/*
 * Wraps the system's socket calls so that callers work with Winsock numbers for families, types
 * and errors. Fail and FailWith set the thread's error value and answer -1; a success leaves the
 * value as it was, so it has meaning only after a failure. Calls with a time limit share PollOne,
 * which goes on after a signal with the time that is left. A handle is the plain descriptor:
 * SocketCreate, SocketListen and SocketAccept give it out, and the caller ends it with
 * SocketClose.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace qx::platform {
namespace {

thread_local int t_socketError = 0;

// Stores the Winsock form of errno and answers kSocketError.
int Fail() {
  // errno is read here, so a caller with clean-up to do first has to save it and put it back, as
  // SocketConnect and SocketListen do.
  t_socketError = WinsockErrorOf(errno);
  return kSocketError;
}

// For failures without an errno, such as a time-out, and for codes already in Winsock form.
int FailWith(int code) {
  t_socketError = code;
  return kSocketError;
}

sockaddr_in MakeSockAddr(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The address arrives in network byte order and is stored unchanged; only the port is converted.
  // Port 80 becomes the bytes 00 50.
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

// 0xFFFF is the socket level in Winsock's numbering; other levels pass unchanged.
int PosixLevel(int level) { return level == 0xFFFF ? SOL_SOCKET : level; }

int PosixOption(int level, int option) {
  if (level == kIpProtoTcp && option == kTcpNoDelay) return TCP_NODELAY;
  return option;
}

// Milliseconds left of a wait that started at start; negative timeouts stay
// negative (no limit).
int Remaining(int timeoutMs, std::chrono::steady_clock::time_point start) {
  if (timeoutMs < 0) return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // A used-up limit gives 0 and not a negative number, which poll would take as no limit. Of 1000
  // ms, 300 spent leaves 700 and 1200 spent leaves 0.
  return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// poll() for one descriptor, retried after signals with the time that is
// left.
int PollOne(int fd, short events, short& revents, int timeoutMs) {
  // The start is taken once, outside the loop, so repeated signals cannot stretch the wait.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, Remaining(timeoutMs, start));
    if (r >= 0) {
      revents = p.revents;
      return r;
    }
    if (errno != EINTR) return Fail();
  }
}

}  // namespace

int WinsockErrorOf(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A descriptor that is not open gets the code Winsock uses for a bad socket handle, so
    // WSAEBADF is not produced here.
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK has the same value as EAGAIN; a second label for it would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Windows reports a send on a connection the peer has reset or closed
    // as a reset.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // An errno without a counterpart still becomes an error code, so a failure cannot be read as
    // 0.
    default: return WSAEINVAL;
  }
}

int SocketLastError() { return t_socketError; }
void SetSocketLastError(int code) { t_socketError = code; }

TSocketHandle SocketCreate(int family, int type, int protocol) {
  if (family != kAfInet) return FailWith(WSAEAFNOSUPPORT);
  int posixType = 0;
  // Types are mapped by name because POSIX fixes no numbers for them. An unknown type fails before
  // a descriptor exists.
  switch (type) {
    case kSockStream: posixType = SOCK_STREAM; break;
    case kSockDgram: posixType = SOCK_DGRAM; break;
    case kSockRaw: posixType = SOCK_RAW; break;
    case kSockRdm: posixType = SOCK_RDM; break;
    case kSockSeqPacket: posixType = SOCK_SEQPACKET; break;
    default: return FailWith(WSAESOCKTNOSUPPORT);
  }
  int h = ::socket(AF_INET, posixType | SOCK_CLOEXEC, protocol);
  return h < 0 ? Fail() : h;
}

int SocketClose(TSocketHandle h) {
  // close() releases the descriptor even when it reports EINTR; retrying
  // could close a descriptor another thread has just been given.
  if (::close(h) != 0 && errno != EINTR) return Fail();
  return 0;
}

int SocketConnect(TSocketHandle h, std::uint32_t address, std::uint16_t port, int timeoutMs) {
  sockaddr_in sa = MakeSockAddr(address, port);
  // Without a limit connect itself does the waiting. With one, the attempt is started on a
  // non-blocking socket and PollOne waits for its end.
  if (timeoutMs < 0) {
    if (::connect(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    if (errno != EINTR) return Fail();
    // An interrupted connect goes on in the background; wait for it below.
  } else {
    int flags = ::fcntl(h, F_GETFL);
    if (flags < 0) return Fail();
    if (::fcntl(h, F_SETFL, flags | O_NONBLOCK) != 0) return Fail();
    int r = ::connect(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // Saved because the next fcntl may change errno. The old flags go back before the wait, so no
    // return further down has to restore them.
    int e = errno;
    ::fcntl(h, F_SETFL, flags);
    if (r == 0) return 0;
    if (e != EINPROGRESS && e != EINTR) {
      errno = e;
      return Fail();
    }
  }
  short revents = 0;
  int r = PollOne(h, POLLOUT, revents, timeoutMs);
  if (r < 0) return r;
  // The time-out does not cancel the attempt, which goes on in the system; a caller that gives up
  // has to close the handle.
  if (r == 0) return FailWith(WSAETIMEDOUT);
  // Writable means only that the attempt is over. SO_ERROR tells how: 0 for a connection,
  // otherwise the errno of the failure, such as ECONNREFUSED, reported as 10061.
  int soError = 0;
  socklen_t len = sizeof soError;
  if (::getsockopt(h, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return Fail();
  if (soError != 0) return FailWith(WinsockErrorOf(soError));
  return 0;
}

int SocketShutdown(TSocketHandle h, int how) {
  // Any value other than receive or send, not just kSdBoth, closes both directions.
  int posixHow = how == kSdReceive ? SHUT_RD : how == kSdSend ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(h, posixHow) == 0 ? 0 : Fail();
}

int SocketSend(TSocketHandle h, const void* data, int count) {
  // The cast below would turn a negative count into a huge size.
  if (count < 0) return FailWith(WSAEINVAL);
  for (;;) {
    ssize_t r = ::send(h, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    // This can be less than count, since one send may take only part of the data; sending the rest
    // is up to the caller.
    if (r >= 0) return static_cast<int>(r);
    if (errno != EINTR) return Fail();
  }
}

int SocketReceive(TSocketHandle h, void* data, int size, int flags) {
  if (size < 0) return FailWith(WSAEINVAL);
  // Flag bits other than kMsgPeek are dropped.
  int posixFlags = (flags & kMsgPeek) ? MSG_PEEK : 0;
  for (;;) {
    ssize_t r = ::recv(h, data, static_cast<std::size_t>(size), posixFlags);
    // On a stream socket 0 for a non-zero size means that the peer has finished sending; it is an
    // answer, not an error.
    if (r >= 0) return static_cast<int>(r);
    if (errno != EINTR) return Fail();
  }
}

int SocketSetNonBlocking(TSocketHandle h, bool on) {
  int flags = ::fcntl(h, F_GETFL);
  if (flags < 0) return Fail();
  // F_SETFL replaces the flags as a set, so the present ones are read first and only this bit
  // changes.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(h, F_SETFL, flags) == 0 ? 0 : Fail();
}

int SocketBytesAvailable(TSocketHandle h) {
  int n = 0;
  if (::ioctl(h, FIONREAD, &n) != 0) return Fail();
  // 0 does not tell a silent peer from one that has closed; a receive does.
  return n;
}

int SocketSetOption(TSocketHandle h, int level, int option, std::int32_t value) {
  int v = value;
  if (::setsockopt(h, PosixLevel(level), PosixOption(level, option), &v, sizeof v) != 0) return Fail();
  return 0;
}

namespace {

int SetTimeLimit(TSocketHandle h, int option, int timeoutMs) {
  timeval tv{};
  // The system takes a zero timeval as no limit, so 0 and negative values leave it zero. 2500 ms
  // gives 2 seconds and 500000 microseconds.
  if (timeoutMs > 0) {
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  }
  if (::setsockopt(h, SOL_SOCKET, option, &tv, sizeof tv) != 0) return Fail();
  return 0;
}

}  // namespace

int SocketSetReceiveTimeout(TSocketHandle h, int timeoutMs) { return SetTimeLimit(h, SO_RCVTIMEO, timeoutMs); }

int SocketSetSendTimeout(TSocketHandle h, int timeoutMs) { return SetTimeLimit(h, SO_SNDTIMEO, timeoutMs); }

int SocketSetKeepAlive(TSocketHandle h, int idleSeconds) {
  int on = idleSeconds > 0 ? 1 : 0;
  if (::setsockopt(h, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return Fail();
  // Switching off ends here: the timing options do not matter then, and the system refuses an idle
  // time of 0.
  if (!on) return 0;
  int interval = kKeepAliveInterval, count = kKeepAliveProbes;
  // A dead peer is noticed after the idle time plus 3 intervals of 10 seconds: with 60, after
  // about 90 seconds.
  if (::setsockopt(h, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
      ::setsockopt(h, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      ::setsockopt(h, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0) {
    return Fail();
  }
  return 0;
}

bool SocketKeepAlive(TSocketHandle h, int* idleSeconds) {
  int on = 0, idle = 0;
  socklen_t len = sizeof on;
  if (::getsockopt(h, SOL_SOCKET, SO_KEEPALIVE, &on, &len) != 0) return false;
  len = sizeof idle;
  // The idle time is filled in even while probes are off, and keeps the caller's value when this
  // query fails. Neither query sets the thread's error value.
  if (idleSeconds && ::getsockopt(h, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len) == 0) *idleSeconds = idle;
  return on != 0;
}

int SocketGetOption(TSocketHandle h, int level, int option, std::int32_t& value) {
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(h, PosixLevel(level), PosixOption(level, option), &v, &len) != 0) return Fail();
  value = v;
  return 0;
}

int SocketPoll(TSocketHandle h, bool* readable, bool* writable, bool* failed, int timeoutMs) {
  // poll reports errors, hang-ups and bad descriptors unasked, so the failed flag needs no bit
  // here.
  short events = 0;
  if (readable) events |= POLLIN;
  if (writable) events |= POLLOUT;
  short revents = 0;
  int r = PollOne(h, events, revents, timeoutMs);
  if (r < 0) return r;
  // poll counts a bad descriptor as a ready one, so it has to be turned into an error here.
  if (revents & POLLNVAL) return FailWith(WSAENOTSOCK);
  int ready = 0;
  // A hang-up or a pending error makes the next recv answer at once, so
  // both count as readable; the error flag reports a pending error only.
  bool rd = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  bool wr = (revents & POLLOUT) != 0;
  bool er = (revents & POLLERR) != 0;
  // Each condition that holds adds 1: with POLLIN, POLLOUT and POLLERR set and all three flags
  // given, the answer is 3. On a time-out revents is 0, so the given flags become false.
  if (readable) ready += (*readable = rd);
  if (writable) ready += (*writable = wr);
  if (failed) ready += (*failed = er);
  return ready;
}

int SocketBind(TSocketHandle h, std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa = MakeSockAddr(address, port);
  if (::bind(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail();
  return 0;
}

TSocketHandle SocketListen(std::uint32_t address, std::uint16_t port, int backlog) {
  int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (h < 0) return Fail();
  int on = 1;
  sockaddr_in sa = MakeSockAddr(address, port);
  // SO_REUSEADDR works only when set before bind. It lets a restarted server take its port while
  // old connections linger in TIME_WAIT.
  if (::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(h, backlog) != 0) {
    // close may overwrite errno, so the cause of the failure is carried across it.
    int e = errno;
    ::close(h);
    errno = e;
    return Fail();
  }
  return h;
}

std::uint16_t SocketLocalPort(TSocketHandle h) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(h, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    Fail();
    return 0;
  }
  // After SocketListen with port 0 this tells which port the system picked.
  return ntohs(sa.sin_port);
}

TSocketHandle SocketAccept(TSocketHandle listener, int timeoutMs, std::uint32_t* peerAddress) {
  short revents = 0;
  int r = PollOne(listener, POLLIN, revents, timeoutMs);
  if (r < 0) return kInvalidSocket;
  if (r == 0) return FailWith(WSAETIMEDOUT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  for (;;) {
    // An accepted descriptor does not inherit close-on-exec from the listener. Without the flag a
    // program started meanwhile would hold the connection open.
    int h = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (h >= 0) {
      if (peerAddress) *peerAddress = sa.sin_addr.s_addr;
      return h;
    }
    if (errno != EINTR) return Fail();
  }
}

std::uint32_t ParseIPv4Address(const std::string& text) { return ::inet_addr(text.c_str()); }

std::string FormatIPv4Address(std::uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::optional<std::uint32_t> ResolveHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a fixed type the resolver would list an address once for each socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (r != 0 || !list) {
    // Only EAI_NONAME counts as an unknown host; other failures, temporary ones included, are
    // reported as WSANO_DATA.
    t_socketError = r == EAI_NONAME ? WSAHOST_NOT_FOUND : WSANO_DATA;
    return std::nullopt;
  }
  // The hints ask for AF_INET only, which makes this cast valid. The address is copied before the
  // list is freed.
  std::uint32_t address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return address;
}

std::optional<std::uint16_t> ResolveServiceName(const std::string& name, const std::string& protocol) {
  servent entry{};
  servent* found = nullptr;
  char buf[1024];
  // The reentrant form keeps its result in entry and buf, so threads share no static record. An
  // unknown name can return 0 with found null, hence the second test.
  if (::getservbyname_r(name.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &entry, buf, sizeof buf,
                        &found) != 0 ||
      !found) {
    return std::nullopt;
  }
  return ntohs(static_cast<std::uint16_t>(found->s_port));
}

}  // namespace qx::platform
