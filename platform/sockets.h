// TCP sockets on POSIX with the behaviour and error codes of Winsock, as far
// as the network layer relies on them.
//
// Errors. Every call that fails answers -1 (kSocketError) and stores the
// failure as a Winsock error code (WSAECONNRESET = 10054, ...), read with
// SocketLastError: the data client reports those codes by their Winsock
// names, and a code must mean the same whatever system the peer runs. The
// value is kept per thread and survives later library calls, as
// WSAGetLastError does.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL): a peer that has gone away is an
// error code, not a signal that ends the process. Waits use poll, so a
// descriptor number above FD_SETSIZE is as good as any other.
//
// Addresses are IPv4 in network byte order, as inet_addr gives them, and
// ports are in host order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx::platform {

using TSocketHandle = int;
inline constexpr TSocketHandle kInvalidSocket = -1;
inline constexpr int kSocketError = -1;
// inet_addr's answer for a text that is no address.
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// Winsock error codes the layer reports.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETOOMANYREFS = 10059,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAELOOP = 10062,
  WSAENAMETOOLONG = 10063,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSANOTINITIALISED = 10093,
  WSAHOST_NOT_FOUND = 11001,
  WSANO_DATA = 11004,
};

// Winsock's numbering of address families, socket types and the flags and
// options the layer passes through.
enum : int { kAfInet = 2 };
enum : int { kSockStream = 1, kSockDgram = 2, kSockRaw = 3, kSockRdm = 4, kSockSeqPacket = 5 };
enum : int { kMsgPeek = 2 };
enum : int { kIpProtoTcp = 6, kTcpNoDelay = 1 };
enum : int { kSdReceive = 0, kSdSend = 1, kSdBoth = 2 };

// The Winsock code of a POSIX errno value.
int WinsockErrorOf(int posixError);
int SocketLastError();
void SetSocketLastError(int code);

// socket(): family, type and protocol in Winsock's numbering (only AF_INET
// is served; others fail with WSAEAFNOSUPPORT). The handle is close-on-exec.
TSocketHandle SocketCreate(int family, int type, int protocol);
int SocketClose(TSocketHandle h);
// connect() to address:port. A negative timeout waits as long as the system
// does; otherwise the attempt fails with WSAETIMEDOUT after timeoutMs.
int SocketConnect(TSocketHandle h, std::uint32_t address, std::uint16_t port, int timeoutMs);
// bind() to a local address:port before a connect, so that the connection
// leaves from that address (port 0: any free one).
int SocketBind(TSocketHandle h, std::uint32_t address, std::uint16_t port);
int SocketShutdown(TSocketHandle h, int how);
// One send() or recv() call; EINTR is retried inside, everything else is
// answered as an error. Flags: 0 or kMsgPeek (receive only).
int SocketSend(TSocketHandle h, const void* data, int count);
int SocketReceive(TSocketHandle h, void* data, int size, int flags);
int SocketSetNonBlocking(TSocketHandle h, bool on);
// FIONREAD: the bytes that can be read without waiting, or -1.
int SocketBytesAvailable(TSocketHandle h);
int SocketSetOption(TSocketHandle h, int level, int option, std::int32_t value);
// SO_RCVTIMEO: a receive on a blocking socket fails with WSAEWOULDBLOCK once
// timeoutMs passed without data; 0 or negative waits without limit.
int SocketSetReceiveTimeout(TSocketHandle h, int timeoutMs);
// SO_SNDTIMEO: a send that could not hand over a byte for timeoutMs (the
// peer reads nothing) fails with WSAEWOULDBLOCK; 0 or negative: no limit.
int SocketSetSendTimeout(TSocketHandle h, int timeoutMs);
// TCP keepalive: after idleSeconds of silence the system probes the peer
// every kKeepAliveInterval seconds and resets the connection when
// kKeepAliveProbes probes in a row go unanswered; 0 switches probes off.
inline constexpr int kKeepAliveInterval = 10;
inline constexpr int kKeepAliveProbes = 3;
int SocketSetKeepAlive(TSocketHandle h, int idleSeconds);
// Whether probes are on, and their idle time when idleSeconds is given.
bool SocketKeepAlive(TSocketHandle h, int* idleSeconds = nullptr);
int SocketGetOption(TSocketHandle h, int level, int option, std::int32_t& value);

// Waits until the socket is readable, writable or in error (each only when
// asked for by a non-null flag); a negative timeout waits without limit. The
// answer is the number of ready conditions (0 on time-out) or -1; the flags
// tell which conditions hold. A peer that closed or reset counts as
// readable, so that the next receive reports it.
int SocketPoll(TSocketHandle h, bool* readable, bool* writable, bool* failed, int timeoutMs);

// Listening side (the data server): a TCP socket bound to address:port
// (port 0 picks a free one) with SO_REUSEADDR, listening. Answers the handle
// or kInvalidSocket.
TSocketHandle SocketListen(std::uint32_t address, std::uint16_t port, int backlog);
// The local port of a bound socket, 0 on failure.
std::uint16_t SocketLocalPort(TSocketHandle h);
// accept(), waiting at most timeoutMs (negative: without limit); on a
// time-out kInvalidSocket with WSAETIMEDOUT.
TSocketHandle SocketAccept(TSocketHandle listener, int timeoutMs, std::uint32_t* peerAddress = nullptr);

// inet_addr: dotted IPv4 text to an address, kInaddrNone when it is none.
std::uint32_t ParseIPv4Address(const std::string& text);
// "a.b.c.d" of an address.
std::string FormatIPv4Address(std::uint32_t address);
// The first IPv4 address of a host name (the system's resolver: hosts file,
// DNS); nothing when the name is unknown.
std::optional<std::uint32_t> ResolveHostName(const std::string& name);
// The port of a service name for a protocol ("tcp", "udp" or empty for any)
// from the system's services database; nothing when it is unknown.
std::optional<std::uint16_t> ResolveServiceName(const std::string& name, const std::string& protocol);

}  // namespace qx::platform
